// The zalMora program.

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QStringList>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/alerts.h"
#include "ui/alert_presenter.h"
#include "platform/alert_table.h"
#include "ui/interface.h"
#include "ui/program_icon.h"
#include "ui/shell.h"
#include "ui/single_instance.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("zalMora");
  // The desktop entry that scripts/run installs, and the program's own icon on every window.
  QApplication::setDesktopFileName(QStringLiteral("zalmora"));
  QApplication::setWindowIcon(zm::ProgramIcon());
  // Closing a window never ends the program behind the user's back: quitting asks first.
  QApplication::setQuitOnLastWindowClosed(false);

  zm::QtAlertPresenter presenter;
  zm::ScopedAlertPresenter alerts(&presenter);
  zm::SetCursorResetHook([] {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  });

  std::vector<std::string> documents;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) documents.push_back(arguments[i].toStdString());

  // One zalMora per user: while one runs, a later start (a package opened from the file manager)
  // hands its packages to it and ends.
  switch (zm::HandToRunningInstance(documents)) {
    case zm::HandOver::kHandedOver:
      return 0;
    case zm::HandOver::kNoAnswer:
      std::fprintf(stderr, "zalMora: another zalMora runs but does not answer; end it first\n");
      return 1;
    case zm::HandOver::kNoneRunning:
      break;
  }

  // Without its windows and menus the program cannot run: it ends silently.
  if (!zm::LoadInterface()) return 1;

  // Configuration packages named on the command line are opened once start-up is complete.
  zm::KeepDocumentsToOpen(std::move(documents));
  if (!zm::ListenForLaterStartsOfTheProgram())
    std::fprintf(stderr, "zalMora: packages opened later start another zalMora\n");

  zm::EndOnSignals();
  zm::StartShell();
  const int result = zm::EndAsked() ? 0 : app.exec();
  zm::StopShell();
  zm::StopListening();

  zm::ResetShellState();
  zm::ReleaseInterface();
  zm::SetCursorResetHook({});
  return result;
}
