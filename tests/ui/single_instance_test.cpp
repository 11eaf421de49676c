// One zalMora per user: a later start hands its packages to the running program over the
// per-user socket, and the running program opens them as documents sent by the desktop.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/single_instance.h"
// clang-format on

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/alert_table.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "sources/osc/osc_input.h"
#include "tests/sources/osc/osc_test_net.h"
#include "tests/ui/later_start.h"
#include "tests/ui/shell_sandbox.h"
#include "ui/interface.h"
#include "ui/shell.h"

namespace zm {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) oldRuntime = old;
    hadRuntime = old != nullptr;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
  }
  void TearDown() override {
    StopListening();
    if (hadRuntime) ::setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
  // Hands `paths` over from another thread, as a second program would, while this one runs its
  // event loop.
  static HandOver HandOverFromAnotherStart(const std::vector<std::string>& paths) {
    return test::HandOverFromALaterStart(paths);
  }

  QTemporaryDir runtime;
  std::string oldRuntime;
  bool hadRuntime = false;
};

TEST_F(SingleInstanceTest, PackagesReachTheRunningProgramOnceItListens) {
  EXPECT_EQ(HandToRunningInstance({"/tmp/a.zxml"}), HandOver::kNoneRunning);
  std::vector<std::vector<std::string>> received;
  ASSERT_TRUE(ListenForLaterStarts([&](const std::vector<std::string>& p) { received.push_back(p); }));
  const std::string socket = InstanceSocketPath();
  EXPECT_EQ(socket.rfind(runtime.path().toStdString() + "/zalMora/", 0), 0u) << socket;

  EXPECT_EQ(HandOverFromAnotherStart({"/tmp/a b.zxml", "relative.zxml"}), HandOver::kHandedOver);
  QTRY_COMPARE(received.size(), 1u);
  ASSERT_EQ(received[0].size(), 2u);
  EXPECT_EQ(received[0][0], "/tmp/a b.zxml");
  EXPECT_EQ(received[0][1], std::filesystem::absolute("relative.zxml").string());
  // A start without packages only brings the program forward.
  EXPECT_EQ(HandOverFromAnotherStart({}), HandOver::kHandedOver);
  QTRY_COMPARE(received.size(), 2u);
  EXPECT_TRUE(received[1].empty());

  StopListening();
  EXPECT_EQ(HandToRunningInstance({"/tmp/a.zxml"}), HandOver::kNoneRunning);
}

// Bytes that are not a whole message (a length beyond any list of paths, a list that does not
// read) are dropped without an answer; the program goes on listening.
TEST_F(SingleInstanceTest, DamagedMessagesAreDropped) {
  int calls = 0;
  ASSERT_TRUE(ListenForLaterStarts([&](const std::vector<std::string>&) { ++calls; }));
  const QString path = QString::fromStdString(InstanceSocketPath());
  const QByteArray damaged[] = {
      QByteArray::fromHex("ffffffff00"),                  // far too long
      QByteArray::fromHex("0000000800000002ffffffff"),     // two strings, the first cut short
  };
  for (const QByteArray& bytes : damaged) {
    std::atomic<bool> done{false};
    QByteArray answer;
    std::thread later([&] {
      QLocalSocket socket;
      socket.connectToServer(path);
      if (socket.waitForConnected(10000)) {
        socket.write(bytes);
        socket.waitForBytesWritten(10000);
        if (socket.waitForReadyRead(1500)) answer = socket.readAll();
      }
      done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!done.load() && waited.elapsed() < 20000) QTest::qWait(5);
    later.join();
    EXPECT_TRUE(answer.isEmpty()) << bytes.toHex().toStdString();
  }
  QTest::qWait(20);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(HandOverFromAnotherStart({"/tmp/a.zxml"}), HandOver::kHandedOver);
  QTRY_COMPARE(calls, 1);
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplacedAndAFolderOpenToOthersIsNotUsed) {
  const std::string socket = InstanceSocketPath();
  ASSERT_FALSE(socket.empty());
  std::ofstream(socket) << "left behind";
  EXPECT_EQ(HandToRunningInstance({}), HandOver::kNoneRunning);
  ASSERT_TRUE(ListenForLaterStarts([](const std::vector<std::string>&) {}));
  StopListening();

  const std::string folder = runtime.path().toStdString() + "/zalMora";
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(InstanceSocketPath(), "");
  EXPECT_FALSE(ListenForLaterStarts([](const std::vector<std::string>&) {}));
  EXPECT_EQ(HandToRunningInstance({}), HandOver::kNoneRunning);
  ::chmod(folder.c_str(), 0700);
}

// A connection to `path` made the way any program can (non-blocking); -1 when it cannot be made.
int RawConnect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the other end has closed the connection.
bool ClosedByPeer(int fd) {
  pollfd p {fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN);
}

// Connections that send nothing are few at a time and closed soon: they neither use up the
// program's descriptors nor keep a real start out, and a later start never takes the socket.
TEST_F(SingleInstanceTest, IdleConnectionsAreBoundedAndClosed) {
  int calls = 0;
  ASSERT_TRUE(ListenForLaterStarts([&](const std::vector<std::string>&) { ++calls; }));
  const std::string path = InstanceSocketPath();
  std::vector<int> idle;
  QElapsedTimer waited;
  waited.start();
  while (idle.size() < 300 && waited.elapsed() < 20000) {
    const int fd = RawConnect(path);
    if (fd >= 0) idle.push_back(fd);
    else QTest::qWait(1);  // the queue of connections is full until the program takes them
  }
  ASSERT_EQ(idle.size(), 300u);
  auto open = [&] {
    int n = 0;
    for (int fd : idle) n += ClosedByPeer(fd) ? 0 : 1;
    return n;
  };
  // Served a few at a time: the rest are closed as they come.
  QTRY_VERIFY_WITH_TIMEOUT(open() <= 16, 1500);
  // A real start while idle connections are held is heard; a second program does not listen.
  EXPECT_EQ(HandOverFromAnotherStart({"/tmp/a.zxml"}), HandOver::kHandedOver);
  QTRY_COMPARE(calls, 1);
  // The silent ones are closed after a short while.
  QTRY_COMPARE_WITH_TIMEOUT(open(), 0, 5000);
  for (int fd : idle) ::close(fd);
}

// A program that holds the socket but does not answer (hung, or its queue full) is never
// replaced: the later start gives up and the socket stays where it is.
TEST_F(SingleInstanceTest, AStartThatCannotHandOverLeavesTheRunningProgramsSocket) {
  const std::string path = InstanceSocketPath();
  ASSERT_FALSE(path.empty());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  // Taken into its queue but never answered; then its queue full.
  EXPECT_EQ(HandToRunningInstance({"/tmp/a.zxml"}, 300), HandOver::kNoAnswer);
  EXPECT_FALSE(ListenForLaterStarts([](const std::vector<std::string>&) {}));
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) {
    const int fd = RawConnect(path);
    if (fd < 0) break;
    held.push_back(fd);
  }
  EXPECT_EQ(HandToRunningInstance({"/tmp/a.zxml"}, 300), HandOver::kNoAnswer);
  EXPECT_FALSE(ListenForLaterStarts([](const std::vector<std::string>&) {}));

  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(S_ISSOCK(after.st_mode));
  for (int fd : held) ::close(fd);
  ::close(listener);
}

// Another user reaches nothing, even with the folder and the socket opened to everyone: the
// program hears only its own user's starts.
TEST_F(SingleInstanceTest, AnotherUsersStartIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  int calls = 0;
  ASSERT_TRUE(ListenForLaterStarts([&](const std::vector<std::string>&) { ++calls; }));
  const std::string path = InstanceSocketPath();
  const std::string folder = runtime.path().toStdString() + "/zalMora";
  ASSERT_EQ(::chmod(runtime.path().toLocal8Bit().constData(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  // What a start sends, made here (the other user's program would send the same bytes).
  QByteArray message;
  {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << QStringList{QStringLiteral("/tmp/theirs.zxml")};
    QDataStream head(&message, QIODevice::WriteOnly);
    head << static_cast<quint32>(payload.size());
    message += payload;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 2: could not connect; 1: answered (taken); 0: refused without an answer.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
    [[maybe_unused]] const ssize_t sent = ::send(fd, message.constData(), message.size(), MSG_NOSIGNAL);
    pollfd p {fd, POLLIN, 0};
    char answer = 0;
    const bool taken = ::poll(&p, 1, 3000) > 0 && ::recv(fd, &answer, 1, 0) == 1;
    ::_exit(taken ? 1 : 0);
  }
  int status = -1;
  QElapsedTimer waited;
  waited.start();
  bool reaped = false;
  while (!(reaped = ::waitpid(child, &status, WNOHANG) == child) && waited.elapsed() < 60000) QTest::qWait(5);
  // A child that is still there (not reaped: its pid is still its own) is ended and reaped.
  if (!reaped) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ::chmod(folder.c_str(), 0700);
  ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
  ASSERT_TRUE(reaped) << "the other user's start did not end within 60 s";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user's package was taken";
  QTest::qWait(50);
  EXPECT_EQ(calls, 0);
  // The user's own start is still heard.
  EXPECT_EQ(HandOverFromAnotherStart({"/tmp/a.zxml"}), HandOver::kHandedOver);
  QTRY_COMPARE(calls, 1);
}

// The program's own handling: the running shell opens the handed-over package as a document
// sent by the desktop (here a plain file, which it refuses with its alert).
TEST_F(SingleInstanceTest, TheRunningProgramOpensTheHandedOverPackage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  test::EnterShellSandbox(dir.path().toStdString());
  LoopbackMidiSystem midi;
  StartupOptions options;
  options.midi = &midi;
  options.installTick = false;
  options.deviceInputs = false;
  options.oscInputPort = osctest::FreeUdpPort();
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped(&alerts);
  ASSERT_TRUE(LoadInterface());
  StartShell(options, 1000000);
  MainProcessCallback(gJustStarted);
  ASSERT_TRUE(ListenForLaterStartsOfTheProgram());

  AlertEntry refused;
  ASSERT_TRUE(LookUpAlert(kAlertFileOpen, &refused));
  auto refusals = [&] {
    int n = 0;
    for (const AlertSpec& a : alerts.shown) n += a.title == refused.title ? 1 : 0;
    return n;
  };
  const std::string file = dir.path().toStdString() + "/notes.zxml";
  std::ofstream(file) << "not a package";

  // A hand-over (with or without packages, as a second start) brings a minimized main window
  // back to the front.
  mainWindow->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
  for (const bool withPackage : {false, true}) {
    SCOPED_TRACE(withPackage);
    mainWindow->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(mainWindow->isMinimized(), 5000);
    EXPECT_EQ(HandOverFromAnotherStart(withPackage ? std::vector<std::string>{file} : std::vector<std::string>{}),
              HandOver::kHandedOver);
    QTRY_VERIFY_WITH_TIMEOUT(!mainWindow->isMinimized() && mainWindow->isVisible(), 5000);
    if (withPackage) {
      QTRY_VERIFY_WITH_TIMEOUT(
          [&] {
            MainProcessCallback(TickCount());
            return refusals() == 1;
          }(),
          10000);
      alerts.shown.clear();
    }
  }

  // Under a modal dialog (a Save As panel, say) nothing is opened: it would load beneath the
  // dialog. It is opened once the dialog closes.
  QDialog panel;
  panel.setModal(true);
  panel.show();
  ASSERT_NE(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(HandOverFromAnotherStart({file}), HandOver::kHandedOver);
  for (int i = 0; i < 10; ++i) {
    MainProcessCallback(TickCount());
    QTest::qWait(10);
  }
  EXPECT_EQ(refusals(), 0);
  panel.close();
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        MainProcessCallback(TickCount());
        return refusals() == 1;
      }(),
      10000);

  // A start that hands over 20,000 paths where nothing is gets one alert that says so.
  std::vector<std::string> missing;
  for (int i = 0; i < 20000; ++i) missing.push_back(dir.path().toStdString() + "/m" + std::to_string(i));
  EXPECT_EQ(HandOverFromAnotherStart(missing), HandOver::kHandedOver);
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        MainProcessCallback(TickCount());
        return refusals() == 2;
      }(),
      10000);
  for (int i = 0; i < 10; ++i) {
    MainProcessCallback(TickCount());
    QTest::qWait(10);
  }
  EXPECT_EQ(refusals(), 2);
  EXPECT_NE(alerts.shown.back().text.find("not found"), std::string::npos) << alerts.shown.back().text;
  EXPECT_TRUE(DocumentsToOpen().empty());

  StopListening();
  StopShell();
  ResetShellState();
  ReleaseInterface();
  test::LeaveShellSandbox();
  gOSCError.store(0);
  gDontRun.store(false);
}

}  // namespace
}  // namespace zm
