// File > Open of the same package again and again, through the program's menus and open panel:
// whatever a load replaces in the windows (menus, popup items, list rows) is freed, so the program
// holds as many objects after the tenth Open as after the second.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/shell.h"
// clang-format on

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QMenu>
#include <QWidget>
#include <map>
#include <string>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "engine/timer.h"
#include "platform/pause.h"
#include "tests/ui/program_journey_fixture.h"
#include "tests/ui/queued_file_panels.h"
#include "ui/commands.h"
#include "ui/interface.h"

namespace zm {
namespace {

class RepeatedOpenTest : public test::ProgramJourneyTest {
 protected:
  void AddAudioInputs() override { audio.Add(7, "Mic", {{2, 4096}}); }

  // Every object of the program's windows, by class: the top-level widgets and all they hold.
  static std::map<std::string, int> LiveObjects() {
    // Objects a load let go of with deleteLater go now, as the event loop would let them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::map<std::string, int> counts;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      ++counts[top->metaObject()->className()];
      for (QObject* o : top->findChildren<QObject*>()) ++counts[o->metaObject()->className()];
    }
    return counts;
  }
  static int Total(const std::map<std::string, int>& counts) {
    int n = 0;
    for (const auto& [name, count] : counts) n += count;
    return n;
  }
  // The classes whose count differs, with both counts.
  static std::string Differences(const std::map<std::string, int>& a, const std::map<std::string, int>& b) {
    std::string out;
    std::map<std::string, std::pair<int, int>> both;
    for (const auto& [name, n] : a) both[name].first = n;
    for (const auto& [name, n] : b) both[name].second = n;
    for (const auto& [name, n] : both)
      if (n.first != n.second)
        out += name + " " + std::to_string(n.first) + " -> " + std::to_string(n.second) + "\n";
    return out;
  }
};

TEST_F(RepeatedOpenTest, EachOpenOfTheSamePackageLeavesAsManyObjectsAsTheOneBefore) {
  SetNodesmithBinder(&BindStaticNodesmith);
  test::QueuedFilePanels panels;
  SetFilePanelService(&panels);
  // Timers give the action editor's variable popups their "Timer data" submenus.
  ASSERT_GT(gMaxTimers, 0);
  const std::string package = root + "/show.zxml";
  panels.answers.push_back(package);
  ASSERT_TRUE(zalmoraEventHandler(FourCC("svas")));

  const auto open = [&] {
    panels.answers.push_back(package);
    MenuCommand("open");
    ASSERT_EQ(gCurrXMLConfigPath.value_or(""), package);
    ASSERT_EQ(gConfigChanged, 0);
  };
  // The first two Opens may make what the windows keep from then on.
  open();
  open();
  const std::map<std::string, int> before = LiveObjects();
  ASSERT_GT(before.count("QMenu"), 0u);
  for (int i = 0; i < 8; ++i) open();
  const std::map<std::string, int> after = LiveObjects();
  EXPECT_EQ(Total(after), Total(before)) << Differences(before, after);
  SetFilePanelService(nullptr);
}

}  // namespace
}  // namespace zm
