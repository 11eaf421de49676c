// New, Save As and Open with the timers made as the program makes them: the package written after
// New opens again without anything reported.
#include <deque>
#include <optional>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "files_fixture.h"
#include "nodesmith/nodesmith.h"
#include "platform/pause.h"
#include "platform/alert_table.h"
#include "ui/timer_editor.h"

namespace zm::test {
namespace {

// A file panel whose Open and Save panels both answer with the one path held in path, whatever
// filters or default name they are given.
class OnePanel : public FilePanelService {
 public:
  std::optional<std::string> RunOpenPanel(const std::vector<std::string>&) override { return path; }
  std::optional<std::string> RunSavePanel(const std::string&, const std::string&) override { return path; }
  std::optional<std::string> path;
};

// The windows' part of New as the timer list does it: the preferred number of timers.
class TimerWindowHooks : public LifecycleHooks {
 public:
  // Timers change to the preferred number only when nothing was loaded (loaded == 0). The other
  // hooks do nothing, so only the timer list's part of New runs.
  void ConfigureGUIAgain(int loaded) override {
    if (loaded == 0) ChangeTimers();
  }
  void SetWiiToNotFound(int) override {}
  void RebuilDeviceList() override {}
  void MakeWiiConnections() override {}
  void UseLoadedPrefs() override {}
};


class LifecycleTimersTest : public LifecycleFilesTest {
 protected:
  // The base fixture is set up first. Then the timer editor is reset before the static Nodesmith
  // binder, the hooks and the panel are installed. TearDown removes the panel and resets the
  // editor before the base tears down.
  void SetUp() override {
    LifecycleFilesTest::SetUp();
    ResetTimerEditorState();
    SetNodesmithBinder(&BindStaticNodesmith);
    SetLifecycleHooks(&hooks);
    SetFilePanelService(&panel);
  }
  void TearDown() override {
    SetFilePanelService(nullptr);
    ResetTimerEditorState();
    LifecycleFilesTest::TearDown();
  }

  TimerWindowHooks hooks;
  OnePanel panel;
};

TEST_F(LifecycleTimersTest, NewSaveAsOpenReportsNothing) {
  // Everything below depends on the preferred count being 5.
  ASSERT_EQ(PrefList.PrefMaxTimers, 5);
  // Starts from the preferred count with the timers initialised, then clears gConfigChanged so the
  // next check shows that New itself leaves it at 0.
  gMaxTimers = PrefList.PrefMaxTimers;
  InitTimers(1);
  gConfigChanged = 0;
  NewConfiguration();
  ASSERT_EQ(gMaxTimers, 5);
  EXPECT_EQ(gConfigChanged, 0);
  // Each timer New made has its index as ID and a rate of 50 + 10 * i, so timer 4 has rate 90. The
  // reload below must give the same value back.
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(TimerList[i], nullptr);
    EXPECT_EQ(TimerList[i]->tsrcID, i);
    EXPECT_EQ(TimerList[i]->tsrcRate, 50 + 10 * i);
  }

  // Save As takes its path from the panel, so the package is written exactly where
  // ReadXMLConfiguration reads it back.
  panel.path = package;
  ASSERT_TRUE(SaveConfigurationAsXML());
  ASSERT_TRUE(ReadXMLConfiguration(package));
  // No report shown and no alert raised: the reopened package gave no cause for either.
  EXPECT_EQ(reportShows, 0);
  EXPECT_TRUE(alerts.shown.empty());
  ASSERT_EQ(gMaxTimers, 5);
  EXPECT_STREQ(TimerList[4]->tsrcName, "Timer #5");
  EXPECT_EQ(TimerList[4]->tsrcRate, 90);
  EXPECT_EQ(TimerList[4]->tsrcSteps, 192);
  EXPECT_EQ(TimerList[4]->tsrcRepeats, -1);
}

}  // namespace
}  // namespace zm::test
