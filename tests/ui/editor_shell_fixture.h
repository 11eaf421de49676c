// The real shell on the offscreen platform with loopback MIDI and no tick thread, for the tests of
// the editor windows: started on an empty sandbox, its first main-loop calls run and the main
// window on screen; stopped and every editor and model reset after each test.
#pragma once

// The sandbox first: it brings the HID kit, whose records use a name that Qt defines as a macro.
#include "tests/ui/shell_sandbox.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>

#include "engine/model.h"
#include "platform/alerts.h"
#include "platform/midi/loopback_midi.h"
#include "ui/interface.h"
#include "ui/patch_editor.h"
#include "ui/startup_sequence.h"

namespace zm::test {

class EditorShellTest : public ::testing::Test {
 protected:
  // A non-empty `windowSize` is given to the main window before it is waited for on screen.
  explicit EditorShellTest(QSize windowSize = {}) : windowSize_(windowSize) {}

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    test::EnterShellSandbox(dir.path().toStdString());
    options.midi = &midi;
    options.installTick = false;
    options.oscInputPort = 0;
    ASSERT_TRUE(LoadInterface());
    StartShell(options, 1000000);
    for (std::int64_t t = gJustStarted; t < gJustStarted + 3; ++t) MainProcessCallback(t);
    ASSERT_TRUE(mainWindow->isVisible());
    if (!windowSize_.isEmpty()) mainWindow->resize(windowSize_);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow));
  }
  void TearDown() override {
    StopShell();
    ResetShellState();
    ReleaseInterface();
    ResetPatchEditor();
    test::LeaveShellSandbox();
    gDontRun.store(false);
    ResetEngineModel();
  }

  QTemporaryDir dir;
  LoopbackMidiSystem midi;
  StartupOptions options;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped{&alerts};

 private:
  QSize windowSize_;
};

}  // namespace zm::test
