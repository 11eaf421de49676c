// The zalMora program.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QSocketNotifier>
#include <QStringList>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/alerts.h"
#include "ui/alert_presenter.h"
#include "platform/alert_table.h"
#include "ui/interface.h"
#include "ui/shell.h"
#include "ui/single_instance.h"

namespace {

// SIGTERM, SIGINT and SIGHUP end the event loop like the end of a session, so that the
// preferences are saved and the devices and MIDI ports released. The handler only writes one
// byte; the GUI thread reads it.
int gSignalPipe[2] = {-1, -1};
bool gEndAsked = false;  // a signal came, perhaps before the event loop started

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

void EndLoopOnSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0)
    return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char buffer[16];
    while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    gEndAsked = true;
    // An alert waiting for its answer (during start-up, say) is closed first.
    while (QWidget* modal = QApplication::activeModalWidget()) {
      if (!modal->close()) break;
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("zalMora");
  // The icon and the desktop entry that scripts/run installs.
  QApplication::setDesktopFileName(QStringLiteral("zalmora"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zalmora")));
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

  EndLoopOnSignals();
  zm::StartShell();
  const int result = gEndAsked ? 0 : app.exec();
  zm::StopShell();
  zm::StopListening();

  zm::ResetShellState();
  zm::ReleaseInterface();
  zm::SetCursorResetHook({});
  return result;
}
