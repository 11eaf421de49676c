// The zalMora program.

#include <QApplication>
#include <QCursor>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/alerts.h"
#include "ui/alert_presenter.h"
#include "platform/alert_table.h"
#include "ui/interface.h"
#include "ui/shell.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("zalMora");
  // Closing a window never ends the program behind the user's back: quitting asks first.
  QApplication::setQuitOnLastWindowClosed(false);

  zm::QtAlertPresenter presenter;
  zm::ScopedAlertPresenter alerts(&presenter);
  zm::SetCursorResetHook([] {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  });

  // Without its windows and menus the program cannot run: it ends silently.
  if (!zm::LoadInterface()) return 1;

  // Configuration packages named on the command line are opened once start-up is complete.
  std::vector<std::string> documents;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) documents.push_back(arguments[i].toStdString());
  zm::KeepDocumentsToOpen(std::move(documents));

  zm::EndOnSignals();
  zm::StartShell();
  const int result = zm::EndAsked() ? 0 : app.exec();
  zm::StopShell();

  zm::ResetShellState();
  zm::ReleaseInterface();
  zm::SetCursorResetHook({});
  return result;
}
