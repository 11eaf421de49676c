// One zalMora per user: a later start hands its packages to the running program over the
// per-user socket, and the running program opens them as documents sent by the desktop.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/single_instance.h"
// clang-format on

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/alert_table.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "platform/pause.h"
#include "sources/osc/osc_input.h"
#include "tests/sources/osc/osc_test_net.h"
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
  HandOver HandOverFromAnotherStart(const std::vector<std::string>& paths) {
    std::atomic<bool> done{false};
    HandOver result = HandOver::kNoAnswer;
    std::thread later([&] {
      result = HandToRunningInstance(paths, 10000);
      done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!done.load() && waited.elapsed() < 20000) QTest::qWait(5);
    later.join();
    return result;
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

  const std::string file = dir.path().toStdString() + "/notes.zxml";
  std::ofstream(file) << "not a package";
  const std::size_t before = alerts.shown.size();
  EXPECT_EQ(HandOverFromAnotherStart({file}), HandOver::kHandedOver);
  AlertEntry refused;
  ASSERT_TRUE(LookUpAlert(kAlertFileOpen, &refused));
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        MainProcessCallback(TickCount());
        for (std::size_t i = before; i < alerts.shown.size(); ++i)
          if (alerts.shown[i].title == refused.title) return true;
        return false;
      }(),
      10000);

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
