// The drop of source rows onto patch lines over a fake connect layer.
#include "ui/source_drop_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/alert_table.h"

namespace zm {
namespace {

// One recorded connect call; the defaulted equality lets whole vectors of calls be compared
// against each case's expected list.
struct Connect {
  int kind, line, id, mode;
  bool whole;
  bool operator==(const Connect&) const = default;
};

// A state of 25 visible lines; connects fill lines, a whole item fills as many lines as it has
// elements; every call is recorded.
class FakeLayer : public DropConnectLayer {
 public:
  FakeLayer(int state, int lines, int wholeElements = 12) : state_(state), elements_(wholeElements) {
    for (int i = 0; i < lines; ++i) used[static_cast<size_t>(i)] = true;
  }
  // Lines outside 0..24 never hold a source, so a drop at -1 or 25 finds nothing there.
  bool LineHasSource(int line) override {
    return line >= 0 && line < 25 && used[static_cast<size_t>(line)];
  }
  int LinesInState() override {
    int n = 0;
    for (bool u : used) n += u ? 1 : 0;
    return n;
  }
  int CurrentState() override { return state_; }
  void StoreUndo() override { ++undos; }
  // Pause and resume must alternate: a second pause, or a resume without a pause, fails the
  // running test.
  void PauseEngine() override {
    EXPECT_FALSE(paused);
    paused = true;
  }
  void ResumeEngine() override {
    EXPECT_TRUE(paused);
    paused = false;
  }
  void ConnectWhole(int kind, int line, int number, int mode) override {
    EXPECT_TRUE(paused);
    connects.push_back({kind, line, number, mode, true});
    for (int k = 0; k < elements_ && line + k < 25; ++k) used[static_cast<size_t>(line + k)] = true;
  }
  // Every attempt is recorded, even a refused one, so a test can see where each row was tried.
  void ConnectRow(int kind, int line, int itemId, int mode) override {
    EXPECT_TRUE(paused);
    connects.push_back({kind, line, itemId, mode, false});
    // A refused row leaves its line free, so the next row is tried on the same line.
    if (refuse) return;
    used[static_cast<size_t>(line)] = true;
  }
  void RaiseAlert(int code) override { alerts.push_back(code); }
  void AddState(int state) override { added.push_back(state); }
  void Finish() override { ++finished; }

  std::array<bool, 25> used{};
  int undos = 0;
  bool paused = false;
  std::vector<Connect> connects;
  std::vector<int> alerts;
  std::vector<int> added;
  int finished = 0;
  bool refuse = false;  // connects fail (the list is full)

 private:
  int state_;
  int elements_;
};

// A valid drop on the Patches tab with the given line, kind and ids; tests clear single fields to
// make refused variants.
SourceDrop Drop(int line, int kind, std::vector<int> ids, bool whole = false,
                unsigned modifiers = 0) {
  SourceDrop d;
  d.patchesTab = true;
  d.line = line;
  d.modifiers = modifiers;
  d.valid = true;
  d.kind = kind;
  d.whole = whole;
  d.ids = std::move(ids);
  return d;
}

// `lines` sets up the fake before the drop; the vectors and `undos` are what the fake must hold
// afterwards.
struct DropCase {
  std::string name;
  int state;
  int lines;  // lines of the state before the drop
  SourceDrop drop;
  int result;
  std::vector<Connect> connects;
  std::vector<int> alerts;
  std::vector<int> added;
  int undos;
};

TEST(SourceDropTest, Table) {
  SourceDrop foreign = Drop(0, 0, {513});
  foreign.valid = false;
  SourceDrop otherTab = Drop(0, 0, {513});
  otherTab.patchesTab = false;
  const std::vector<DropCase> cases = {
      {"element on line 7 of 3 lines goes to line 4", 0, 3, Drop(6, 0, {513}), kDropTaken,
       {{0, 3, 513, 1, false}}, {}, {}, 1},
      {"drop on a used line stays there", 0, 3, Drop(1, 0, {513}), kDropTaken,
       {{0, 1, 513, 1, false}}, {}, {}, 1},
      {"whole device of 12 elements on an empty state", 0, 0, Drop(5, 0, {1}, true), kDropTaken,
       {{0, 0, 1, 1, true}}, {}, {}, 1},
      {"three timers: the last dragged on the first line", 0, 0, Drop(0, 2, {1, 2, 3}),
       kDropTaken, {{2, 0, 3, 1, false}, {2, 1, 2, 1, false}, {2, 2, 1, 1, false}}, {}, {}, 1},
      {"alt takes the first action", 0, 1, Drop(4, 3, {2}, false, kDropAltKey), kDropTaken,
       {{3, 1, 2, 0, false}}, {}, {}, 1},
      {"control replaces one sensor", 0, 1, Drop(0, 0, {514}, false, kDropControlKey),
       kDropTaken, {{0, 0, 514, -2, false}}, {}, {}, 1},
      {"control with shift is a plain drop", 0, 1,
       Drop(0, 1, {0x401}, false, kDropControlKey | kDropShiftKey), kDropTaken,
       {{1, 0, 0x401, 1, false}}, {}, {}, 1},
      {"control with two rows raises alert 25", 0, 2,
       Drop(0, 0, {513, 514}, false, kDropControlKey), kDropTaken, {}, {kAlertReplaceOneSensor},
       {}, 1},
      {"the empty state after the last is created", 2, 0, Drop(3, 3, {1}), kDropTaken,
       {{3, 0, 1, 1, false}}, {}, {2}, 1},
      {"state 0 is never added", 0, 0, Drop(0, 3, {1}), kDropTaken, {{3, 0, 1, 1, false}}, {},
       {}, 1},
      {"outside the Patches tab", 0, 0, otherTab, kDropRefused, {}, {}, {}, 0},
      {"a foreign drag", 0, 0, foreign, kDropRefused, {}, {}, {}, 0},
      {"not on a source text", 0, 0, Drop(-1, 0, {513}), kDropRefused, {}, {}, {}, 0},
      {"beyond the page", 0, 0, Drop(25, 0, {513}), kDropRefused, {}, {}, {}, 0},
      {"rows stop at the page's end", 0, 24, Drop(24, 2, {1, 2, 3}), kDropTaken,
       {{2, 24, 3, 1, false}}, {}, {}, 1},
  };
  // Each case gets a fresh fake, so no lines or calls carry over; every case must end resumed, and
  // only a taken drop calls Finish, once.
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLayer layer(c.state, c.lines);
    EXPECT_EQ(SensorReleaseItem(c.drop, layer), c.result);
    EXPECT_EQ(layer.connects, c.connects);
    EXPECT_EQ(layer.alerts, c.alerts);
    EXPECT_EQ(layer.added, c.added);
    EXPECT_EQ(layer.undos, c.undos);
    EXPECT_FALSE(layer.paused);
    EXPECT_EQ(layer.finished, c.result == kDropTaken ? 1 : 0);
  }
}

TEST(SourceDropTest, WholeDeviceFillsTwelveLines) {
  FakeLayer layer(0, 0, 12);
  ASSERT_EQ(SensorReleaseItem(Drop(9, 0, {1}, true), layer), kDropTaken);
  EXPECT_EQ(layer.LinesInState(), 12);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(layer.LineHasSource(i), i < 12) << i;
}

TEST(SourceDropTest, ARowThatDidNotConnectLeavesNoGap) {
  FakeLayer layer(0, 0);
  layer.refuse = true;
  ASSERT_EQ(SensorReleaseItem(Drop(0, 2, {1, 2}), layer), kDropTaken);
  EXPECT_EQ(layer.connects, (std::vector<Connect>{{2, 0, 2, 1, false}, {2, 0, 1, 1, false}}));
  EXPECT_FALSE(layer.paused);
  EXPECT_TRUE(layer.added.empty());
}

TEST(SourceDropTest, ModeOfModifiers) {
  EXPECT_EQ(DropModeForModifiers(0), 1);
  EXPECT_EQ(DropModeForModifiers(kDropAltKey), 0);
  EXPECT_EQ(DropModeForModifiers(kDropControlKey), -2);
  // Alt and Control together give the plain mode 1, as do Shift or Meta alone; only Alt alone (0)
  // or Control alone (-2) change it.
  EXPECT_EQ(DropModeForModifiers(kDropAltKey | kDropControlKey), 1);
  EXPECT_EQ(DropModeForModifiers(kDropShiftKey), 1);
  EXPECT_EQ(DropModeForModifiers(kDropMetaKey), 1);
}

}  // namespace
}  // namespace zm
