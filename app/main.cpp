// The zalMora program.
#include <QApplication>
#include <QCursor>

#include "platform/alerts.h"
#include "ui/alert_presenter.h"
#include "ui/alerts.h"
#include "ui/interface.h"
#include "ui/shell.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("zalMora");

  zm::QtAlertPresenter presenter;
  zm::ScopedAlertPresenter alerts(&presenter);
  zm::SetCursorResetHook([] {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  });

  // Without its windows and menus the program cannot run: it ends silently.
  if (!zm::LoadInterface()) return 1;
  zm::StartShell();

  const int result = app.exec();

  zm::ResetShellState();
  zm::ReleaseInterface();
  zm::SetCursorResetHook({});
  return result;
}
