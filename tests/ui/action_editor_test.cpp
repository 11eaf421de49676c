/*
 * Tests the action editor's rules by driving its GUI handler through a fake control surface that
 * keeps every control's value, text, shown and enabled state and popup items in maps. The fixture
 * resets the engine model, the editor and the pause state, then installs the surface and the links
 * before each test. Edit mimics a user edit: it writes the control's value into the fake first,
 * because the handler reads it back from the surface. The tests then check the fields in
 * ActionList, what the surface now shows, the alerts the fake presenter collected, and the undo
 * record gActionEditBuf.
 */
#include "ui/action_editor.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>

#include "engine/connect/needs.h"
#include "platform/pause.h"
#include "platform/alert_table.h"

namespace zm {
namespace {

// The controls as plain values: what the rules set, shown and enabled states, popup items.
class FakeSurface : public ActionEditorSurface {
 public:
  // A control that was never set reads 0, as a fresh popup or checkbox would.
  int Value(int n) const override {
    auto it = values.find(n);
    return it != values.end() ? it->second : 0;
  }
  void SetValue(int n, int v) override { values[n] = v; }
  // A control whose text was never set reads as the empty string.
  std::string Text(int n) const override {
    auto it = texts.find(n);
    return it != texts.end() ? it->second : std::string();
  }
  void SetText(int n, const std::string& t) override { texts[n] = t; }
  void Show(int n, bool on) override { shown[n] = on; }
  void Enable(int n, bool on) override { enabled[n] = on; }
  void SetPopupItems(int n, const std::vector<PopupEntry>& i) override { items[n] = i; }
  int ItemCount(int n) const override {
    auto it = items.find(n);
    return it != items.end() ? static_cast<int>(it->second.size()) : 0;
  }
  // Items are numbered from 1 as in the popups; a number outside the list is ignored. A control
  // with no list gets an empty one through operator[].
  void SetItemText(int n, int item, const std::string& t) override {
    auto& list = items[n];
    if (item >= 1 && item <= static_cast<int>(list.size())) list[item - 1].text = t;
  }
  void ChangeUndoMenu(int mode) override { undoMenu = mode; }

  // A control counts as shown unless a rule explicitly hid it. Tests that check hidden controls
  // must therefore clear `shown` first, or a hide left from an earlier step still counts.
  bool IsShown(int n) const {
    auto it = shown.find(n);
    return it == shown.end() || it->second;
  }

  std::map<int, int> values;
  std::map<int, std::string> texts;
  std::map<int, bool> shown;
  std::map<int, bool> enabled;
  std::map<int, std::vector<PopupEntry>> items;
  // Stays -1 until the editor first calls ChangeUndoMenu.
  int undoMenu = -1;
};

class ActionEditorTest : public ::testing::Test {
 protected:
  // Every reset runs before the surface and links are installed. The data range of 127 is the one
  // the value / 127 expectations and the "63.50"-style texts below are worked out with.
  void SetUp() override {
    ResetEngineModel();
    ResetActionEditor();
    ResetPauseState();
    InitActivityTimes();
    SetActionEditorSurface(&surface);
    SetActionEditorLinks(&links);
    gSelectedAction = 0;
    gConfigChanged = 0;
    gDataRange.store(127.0f);
  }
  // Detaches the surface and links, which are members of this fixture, before the editor and model
  // are reset.
  void TearDown() override {
    SetActionEditorSurface(nullptr);
    SetActionEditorLinks(nullptr);
    ResetActionEditor();
    ResetEngineModel();
  }
  void Actions(int n) {
    // CreateAction returns 1 on success. An ASSERT inside this helper ends only the helper, not
    // the calling test.
    for (int i = 0; i < n; ++i) ASSERT_EQ(CreateAction(nullptr, 2), 1);
  }
  void Variables(int n) {
    for (int i = 0; i < n; ++i) {
      // Each variable is allocated, named "Var i" and appended at gMaxVariables, which the popups
      // count from.
      auto* v = new Variable{};
      std::snprintf(v->varName, sizeof v->varName, "Var %d", i);
      VariableList[gMaxVariables++] = v;
    }
  }
  void Timers(int n) {
    for (int i = 0; i < n; ++i) {
      auto* t = new _tsrc{};
      std::snprintf(t->tsrcName, sizeof t->tsrcName, "Timer %d", i);
      // A timer's ID is its index in TimerList.
      t->tsrcID = gMaxTimers;
      TimerList[gMaxTimers++] = t;
    }
  }
  // A user edit: the control shows `value`, then its command arrives.
  void Edit(int n, int value, int submenu = 0) {
    // The value goes in before the handler runs, because the handler reads it from the surface.
    // `submenu` picks an entry inside an item's submenu, as with the timer choices below.
    surface.values[n] = value;
    ActionGUIHandler(n, submenu);
  }

  FakeSurface surface;
  EditorLinks links;
  FakeAlertPresenter alerts;
  ScopedAlertPresenter alertScope{&alerts};
};

// The byte span of one _action member, used to prove that an edit wrote no byte outside the
// members it owns.
struct Field {
  std::size_t offset;
  std::size_t size;
};
// sizeof through a null pointer is unevaluated, so it only yields the member's size.
#define FIELD(f) Field{offsetof(_action, f), sizeof(static_cast<_action*>(nullptr)->f)}

// For each control, a fresh action is snapshotted byte for byte, edited once, and then checked
// three ways: gConfigChanged is set, the value is converted as `check` expects, and no byte
// outside the listed fields changed. Popup items map to stored numbers through the editor's
// tables, e.g. 300 item 5 → mode 4, 500 item 3 → command 1, 600 item 6 → command 8. Control 105
// item 2 writes two fields: the setting 1 and the range 9999.
TEST_F(ActionEditorTest, EachControlWritesExactlyItsFields) {
  struct Case {
    int control;
    int value;
    std::vector<Field> fields;
    std::function<bool(const _action&)> check;
  };
  const std::vector<Case> cases = {
      {101, 1, {FIELD(actUseVariable)}, [](const _action& a) { return a.actUseVariable == 1; }},
      {105, 2, {FIELD(actSlideRSetting), FIELD(actSliderangeValue)},
       [](const _action& a) { return a.actSlideRSetting == 1 && a.actSliderangeValue == 9999; }},
      {202, 1, {FIELD(actCalibrate)}, [](const _action& a) { return a.actCalibrate == 1; }},
      {210, 3, {FIELD(actFilter)}, [](const _action& a) { return a.actFilter == 3.0f / 4096.0f; }},
      {215, 2, {FIELD(actFilterTrigSelect)}, [](const _action& a) { return a.actFilterTrigSelect == 1; }},
      {300, 5, {FIELD(actBehaveMode)}, [](const _action& a) { return a.actBehaveMode == 4; }},
      {302, 50, {FIELD(actBehaValue)}, [](const _action& a) { return a.actBehaValue == 0.5f; }},
      {304, 2, {FIELD(actBehaFixed)}, [](const _action& a) { return a.actBehaFixed == 1; }},
      {305, 12, {FIELD(actBehaActValue)}, [](const _action& a) { return a.actBehaActValue == 12.0f / 127.0f; }},
      {400, 3, {FIELD(actChangeCmd)}, [](const _action& a) { return a.actChangeCmd == 2; }},
      {405, 10, {FIELD(actChangeValue)}, [](const _action& a) { return a.actChangeValue == 10.0f / 127.0f; }},
      {407, 2, {FIELD(actChangeFixed)}, [](const _action& a) { return a.actChangeFixed == 1; }},
      {500, 3, {FIELD(actContCmd)}, [](const _action& a) { return a.actContCmd == 1; }},
      {501, 2, {FIELD(actContFixed)}, [](const _action& a) { return a.actContFixed == 1; }},
      {502, 32, {FIELD(actContValue)}, [](const _action& a) { return a.actContValue == 32.0f / 127.0f; }},
      {505, 10, {FIELD(actCont2Value)}, [](const _action& a) { return a.actCont2Value == 10.0f / 127.0f; }},
      {600, 6, {FIELD(actStoreCmd)}, [](const _action& a) { return a.actStoreCmd == 8; }},
      {606, 20, {FIELD(actStoreValue), FIELD(actStoreIncDec)},
       [](const _action& a) { return a.actStoreValue == 20.0f / 127.0f && a.actStoreIncDec == 20; }},
      {616, 1, {FIELD(actStoreWrap)}, [](const _action& a) { return a.actStoreWrap == 1; }},
      {700, 4, {FIELD(actGenOutCmd)}, [](const _action& a) { return a.actGenOutCmd == 2; }},
      {703, 2, {FIELD(actGenOutCmdFixed)}, [](const _action& a) { return a.actGenOutCmdFixed == 1; }},
      {704, 10, {FIELD(actGenOutValue)}, [](const _action& a) { return a.actGenOutValue == 10.0f / 127.0f; }},
      {709, 11, {FIELD(actGenOut2Value)}, [](const _action& a) { return a.actGenOut2Value == 11.0f / 127.0f; }},
      {801, 1, {FIELD(outEvent.outStatus)}, [](const _action& a) { return a.outEvent.outStatus == 0x90; }},
      {802, 2, {FIELD(outEvent.midiChanMode)}, [](const _action& a) { return a.outEvent.midiChanMode == 1; }},
      {803, 5, {FIELD(outEvent.midiChannel)}, [](const _action& a) { return a.outEvent.midiChannel == 5; }},
      {812, 2, {FIELD(outEvent.midiDat1Mode)}, [](const _action& a) { return a.outEvent.midiDat1Mode == 1; }},
      {813, 40, {FIELD(outEvent.midiDat1)}, [](const _action& a) { return a.outEvent.midiDat1 == 40; }},
      {821, 1, {FIELD(outEvent.midiDat2Mode)}, [](const _action& a) { return a.outEvent.midiDat2Mode == 0; }},
      {822, 99, {FIELD(outEvent.midiDat2)}, [](const _action& a) { return a.outEvent.midiDat2 == 99; }},
      {830, 5, {FIELD(outEvent.midiPortSelect)}, [](const _action& a) { return a.outEvent.midiPortSelect == 5; }},
      {851, 2, {FIELD(actStateFixed)}, [](const _action& a) { return a.actStateFixed == 1; }},
      {852, 2, {FIELD(actStateValue)}, [](const _action& a) { return a.actStateValue == 2; }},
      {860, 1, {FIELD(actOutOnlyChanges)}, [](const _action& a) { return a.actOutOnlyChanges == 1; }},
      {862, 1, {FIELD(actOutMultiNotes)}, [](const _action& a) { return a.actOutMultiNotes == 1; }},
      {872, 2, {FIELD(outEvent.oscDat1Mode)}, [](const _action& a) { return a.outEvent.oscDat1Mode == 1; }},
      {873, 7, {FIELD(outEvent.oscDat1)}, [](const _action& a) { return a.outEvent.oscDat1 == 7; }},
      {881, 1, {FIELD(outEvent.oscDat2Mode)}, [](const _action& a) { return a.outEvent.oscDat2Mode == 0; }},
      {882, 64, {FIELD(outEvent.oscDat2)}, [](const _action& a) { return a.outEvent.oscDat2 == 64.0f / 127.0f; }},
      {890, 3, {FIELD(outEvent.oscAdress)}, [](const _action& a) { return a.outEvent.oscAdress == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // The model and editor are reset per case, so every case starts from the same freshly created
    // action and an empty undo record.
    ResetEngineModel();
    ResetActionEditor();
    Actions(1);
    // The snapshot is raw bytes, so padding and all nested members are compared too.
    unsigned char before[sizeof(_action)];
    std::memcpy(before, ActionList[0], sizeof before);
    gConfigChanged = 0;
    Edit(c.control, c.value);
    EXPECT_EQ(gConfigChanged, 1);
    EXPECT_TRUE(c.check(*ActionList[0]));
    const auto* after = reinterpret_cast<const unsigned char*>(ActionList[0]);
    for (std::size_t i = 0; i < sizeof(_action); ++i) {
      bool inField = false;
      // The spans are half-open: a byte at offset + size belongs to the next member.
      for (const Field& f : c.fields) inField = inField || (i >= f.offset && i < f.offset + f.size);
      if (!inField && after[i] != before[i]) {
        ADD_FAILURE() << "byte " << i << " changed outside the control's fields";
        // Only the first stray byte is reported for each case.
        break;
      }
    }
  }
}

// XRangeValue maps a slider position 0..127 onto the chosen range, and the expected values are the
// truncated products: 64 × 9999 / 127 = 5038.87 gives 5038, and 64 × 255 / 127 = 128.5 gives 128.
TEST_F(ActionEditorTest, XRangeQuantisesToTheSliderRange) {
  EXPECT_EQ(XRangeValue(64, 127), 64.0f / 127.0f);
  EXPECT_EQ(XRangeValue(64, 9999), 5038.0f / 9999.0f);
  EXPECT_EQ(XRangeValue(64, 255), 128.0f / 255.0f);
  Actions(1);
  // Item 2 of control 105 selects the 9999 range, as in the case table above.
  Edit(105, 2);
  // From position 0 (the slider is let go where it shows the stored value: nothing changes).
  ActionList[0]->actContValue = 0;
  Edit(502, 64);
  // Position 64 stores 5038 / 9999, 63.988 data units at the data range 127: held as the number
  // the window shows, 63.99.
  EXPECT_EQ(ActionList[0]->actContValue, 6399.0f / 12700.0f);
  const float moved = ActionList[0]->actContValue;
  // Releasing the slider again at the same position must leave the already quantised value exactly
  // as it is.
  Edit(502, 64);
  EXPECT_EQ(ActionList[0]->actContValue, moved);
}

// Each Menus table maps a command to its 1-based popup item, and each Modes table maps item - 1
// back to a command. These loops check both directions for all 16 continuous, 8 output and 9 store
// commands.
TEST_F(ActionEditorTest, ModeTablesRoundTripThroughTheirInverses) {
  for (int c = 0; c < 16; ++c) EXPECT_EQ(actContModes[actContMenus[c] - 1], c) << c;
  for (int c = 0; c < 8; ++c) EXPECT_EQ(actGenOutModes[actGenOutMenus[c] - 1], c) << c;
  for (int c = 0; c < 9; ++c) EXPECT_EQ(actStoreModes[actStoreMenus[c] - 1], c) << c;
  // Every item that is not a separator is the menu item of its own command.
  for (int item = 1; item <= 19; ++item)
    if (item != 2 && item != 9 && item != 16) { EXPECT_EQ(actContMenus[actContModes[item - 1]], item); }
  // The output popup has 9 items, and item 3 is its separator.
  for (int item = 1; item <= 9; ++item)
    if (item != 3) { EXPECT_EQ(actGenOutMenus[actGenOutModes[item - 1]], item); }
}

// For each output status, ShowSelectedAction must show and hide the listed control groups and set
// the captions of 811 and 820. Popup 801 shows (status - 0x80) / 16, e.g. 0x90 → 1, 0x100 → 8,
// 0x170 → 15.
TEST_F(ActionEditorTest, OutputKindShowsItsGroupsAndCaptions) {
  Actions(1);
  struct Case {
    int status;
    std::vector<int> shown;
    std::vector<int> hidden;
    const char* caption811;
    const char* caption820;
  };
  const Case cases[] = {
      {0x90, {840, 810, 860, 862, 804}, {850, 870, 900, 910, 861}, "note nr", "velocity"},
      {0xA0, {840, 810}, {861, 862, 870}, "note nr", "pressure"},
      {0xB0, {840, 810, 861}, {862, 850}, "ctrl nr", "value"},
      {0xC0, {840}, {810, 861, 862}, nullptr, "preset"},
      {0xD0, {840}, {810, 861, 862}, nullptr, "press."},
      {0xE0, {840, 810, 861}, {862}, "LSB", "MSB"},
      {0x100, {850}, {840, 860, 861, 862, 870, 900, 910}, nullptr, nullptr},
      {0x120, {870}, {840, 850, 900, 910, 804}, nullptr, nullptr},
      {0x130, {870}, {840, 850}, nullptr, nullptr},
      {0x150, {900}, {840, 850, 870, 910}, nullptr, nullptr},
      {0x170, {910}, {840, 850, 870, 900}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Both maps are cleared so that a hide or a caption left from the previous status cannot
    // satisfy or fail this case.
    surface.shown.clear();
    surface.texts.clear();
    ActionList[0]->outEvent.outStatus = c.status;
    ShowSelectedAction(0);
    for (int n : c.shown) EXPECT_TRUE(surface.IsShown(n)) << n;
    for (int n : c.hidden) EXPECT_FALSE(surface.IsShown(n)) << n;
    // A null caption means this case does not check that text.
    if (c.caption811) { EXPECT_EQ(surface.Text(811), c.caption811); }
    if (c.caption820) { EXPECT_EQ(surface.Text(820), c.caption820); }
    EXPECT_EQ(surface.Value(801), (c.status - 0x80) / 16);
  }
  // The switch-type output's own captions sit on 871 and 880.
  ActionList[0]->outEvent.outStatus = 0x120;
  ShowSelectedAction(0);
  EXPECT_EQ(surface.Text(871), "switch nr");
  EXPECT_EQ(surface.Text(880), "value");
}

// Mode 4 shows 301 with the caption "sens." and puts 0.85 on slider 302 as 85. Mode 6 hides 304,
// and its delta time of 120 appears as slider 305 at 12 with the text "0.120".
TEST_F(ActionEditorTest, BehaviourModeShowsItsControls) {
  Actions(1);
  _action& a = *ActionList[0];
  a.actBehaveMode = 4;
  a.actBehaValue = 0.85f;
  ShowSelectedAction(0);
  EXPECT_TRUE(surface.IsShown(301));
  EXPECT_FALSE(surface.IsShown(303));
  EXPECT_EQ(surface.Text(310), "sens.");
  EXPECT_EQ(surface.Value(302), 85);

  a.actBehaveMode = 6;
  a.actBehaDeltaTime = 120;
  ShowSelectedAction(0);
  EXPECT_TRUE(surface.IsShown(303));
  EXPECT_FALSE(surface.IsShown(304));
  EXPECT_EQ(surface.Value(305), 12);
  EXPECT_EQ(surface.Text(306), "0.120");

  // From 6 to 5 the fixed-or-variable popup comes back.
  Edit(300, 6);
  // Popup item 6 is mode 5, one above the mode number, as with 300 item 5 → mode 4 in the case
  // table.
  EXPECT_TRUE(surface.IsShown(304));
  EXPECT_TRUE(surface.IsShown(305));
  EXPECT_FALSE(surface.IsShown(308));

  // Mode 7's caption begins with a space.
  a.actBehaveMode = 7;
  ShowSelectedAction(0);
  EXPECT_EQ(surface.Text(310), " lag");
  a.actBehaveMode = 2;
  ShowSelectedAction(0);
  EXPECT_FALSE(surface.IsShown(301));
  EXPECT_FALSE(surface.IsShown(303));
}

// The live text shown during a drag only formats the position; it must not write into the action.
// The same position 12 reads "0.120" in mode 6 and "0.013" in mode 5. Channel 0 shows as "1" and
// state 2 as "3".
TEST_F(ActionEditorTest, LiveSliderTextsNeverWriteAField) {
  Actions(1);
  _action& a = *ActionList[0];
  const _action before = a;
  a.actBehaveMode = 6;
  ActionSliderLiveText(305, 12);
  EXPECT_EQ(surface.Text(306), "0.120");
  a.actBehaveMode = 5;
  ActionSliderLiveText(305, 12);
  EXPECT_EQ(surface.Text(306), "0.013");
  ActionSliderLiveText(803, 0);
  EXPECT_EQ(surface.Text(804), "1");
  ActionSliderLiveText(852, 2);
  EXPECT_EQ(surface.Text(853), "3");
  ActionSliderLiveText(502, 127);
  EXPECT_EQ(surface.Text(503), "127.00");
  // With pitch bend and double precision, data 1 is held at 31: position 50 returns 31 and puts 31
  // on both the slider and its text.
  a.outEvent.outStatus = 0xE0;
  a.outEvent.midiDoubleRez = 1;
  EXPECT_EQ(ActionSliderLiveText(813, 50), 31);
  EXPECT_EQ(surface.Value(813), 31);
  EXPECT_EQ(surface.Text(814), "31");
  // Only the three fields the test set by hand are put back, then the whole record must equal the
  // copy.
  a.actBehaveMode = before.actBehaveMode;
  a.outEvent.outStatus = before.outEvent.outStatus;
  a.outEvent.midiDoubleRez = before.outEvent.midiDoubleRez;
  EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
}

// For a controller, double precision is refused for controller 40: an alert is shown and the
// checkbox is set back to 0. It is accepted for controller 7.
TEST_F(ActionEditorTest, DoublePrecisionOnlyForLowControllers) {
  Actions(1);
  _ome& e = ActionList[0]->outEvent;
  e.outStatus = 0xB0;
  e.midiDat1 = 40;
  Edit(861, 1);
  EXPECT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(e.midiDoubleRez, 0);
  EXPECT_EQ(surface.Value(861), 0);

  alerts.shown.clear();
  e.midiDat1 = 7;
  Edit(861, 1);
  EXPECT_TRUE(alerts.shown.empty());
  EXPECT_EQ(e.midiDoubleRez, 1);

  // The keyboard or wheel moves data 1 through the setter: held at 31 there too.
  Edit(813, 40);
  EXPECT_EQ(e.midiDat1, 31);
  EXPECT_EQ(surface.Value(813), 31);

  // Data 1 from a variable: a warning, and the setting turns on.
  Edit(861, 0);
  EXPECT_EQ(e.midiDoubleRez, 0);
  e.midiDat1Mode = 1;
  Edit(861, 1);
  EXPECT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(e.midiDoubleRez, 1);
}

// The first edit opens an undo record (mode 1, menu 1). Each recall on the same action swaps the
// stored and live values and flips the menu between 1 and 2, so undo and redo alternate.
TEST_F(ActionEditorTest, UndoAndRedoAlternateOnTheEditedAction) {
  Actions(2);
  Edit(803, 9);
  EXPECT_EQ(gActionEditBuf.mode, 1);
  EXPECT_EQ(surface.undoMenu, 1);
  RecallActionUndo(0);
  EXPECT_EQ(ActionList[0]->outEvent.midiChannel, 0);
  EXPECT_EQ(surface.undoMenu, 2);
  RecallActionUndo(0);  // the redo
  EXPECT_EQ(ActionList[0]->outEvent.midiChannel, 9);
  EXPECT_EQ(surface.undoMenu, 1);

  // Another action selected: nothing happens.
  RecallActionUndo(1);
  EXPECT_EQ(ActionList[0]->outEvent.midiChannel, 9);

  // The restore keeps a pause already in force.
  gDontRun.store(true);
  RecallActionUndo(0);
  EXPECT_TRUE(gDontRun.load());
  gDontRun.store(false);
  // The own-output pointers point into the live record, not into the copy.
  EXPECT_EQ(ActionList[0]->outEvent.midiD1Var, &ActionList[0]->actOutValue);
}

// The undo record, taken before the 803 edit, still names variable 2. After the variable is
// removed, the recall must neither restore that number nor a pointer into the freed variable.
TEST_F(ActionEditorTest, UndoAfterARemovedVariableRestoresNoDanglingPointer) {
  Actions(1);
  Variables(3);
  RebuildVariablePopups();
  // Choose variable 2 for the change operand, then remove variable 2 as the variables editor does.
  Edit(402, VariablePopupItem(2, 3, gMaxTimers));
  ASSERT_EQ(ActionList[0]->actChangeVar, &VariableList[2]->varValue);
  Edit(803, 4);
  {
    // The removal happens under an EnginePause, as in the variables editor, and repoints the
    // action to variable 0 itself.
    EnginePause pause;
    delete VariableList[2];
    VariableList[2] = nullptr;
    --gMaxVariables;
    ActionList[0]->actChangeVarNr = 0;
    ActionList[0]->actChangeVar = &VariableList[0]->varValue;
  }
  RecallActionUndo(0);
  // The record named a variable that is gone: nothing restored, the record dropped.
  EXPECT_EQ(gActionEditBuf.mode, 0);
  EXPECT_EQ(ActionList[0]->actChangeVar, &VariableList[0]->varValue);
  // The channel keeps the edited 4, which shows that no part of the record was applied.
  EXPECT_EQ(ActionList[0]->outEvent.midiChannel, 4);
}

// The record follows its action: removing an earlier action moves its index from 2 to 1, so a
// recall with action 1 selected restores the channel to 0. Removing the record's own action drops
// the record.
TEST_F(ActionEditorTest, ActionRemovalReindexesOrDropsTheRecord) {
  Actions(3);
  gSelectedAction = 2;
  Edit(803, 3);
  ASSERT_EQ(gActionEditBuf.actionIndex, 2);
  {
    // Action 0 leaves the list as the action list removes it.
    EnginePause pause;
    delete ActionList[0];
    ActionList[0] = ActionList[1];
    ActionList[1] = ActionList[2];
    ActionList[2] = nullptr;
    --gMaxActions;
  }
  ActionEditorActionRemoved(0);
  EXPECT_EQ(gActionEditBuf.actionIndex, 1);
  gSelectedAction = 1;
  RecallActionUndo(1);
  EXPECT_EQ(ActionList[1]->outEvent.midiChannel, 0);

  ActionEditorActionRemoved(1);
  EXPECT_EQ(gActionEditBuf.mode, 0);
}

// The popups put k leading items first, then timer t at item k + t, then a separator at k +
// timers, then variable v at k + timers + 1 + v. Timer choices 1..3 encode as t + 10, t + 20 and t
// + 210, and every item must decode back to its number.
TEST_F(ActionEditorTest, PopupItemsAndNumbersRoundTrip) {
  for (int timers : {0, 1, 2, 10}) {
    for (int vars : {1, 3, 10}) {
      for (int k : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "T " << timers << " V " << vars << " k " << k);
        for (int v = 0; v < vars; ++v) {
          const int item = VariablePopupItem(v, k, timers);
          EXPECT_EQ(item, k + timers + 1 + v);
          int n = -99;
          ASSERT_TRUE(VariableNumberOfItem(item, 0, k, timers, &n));
          EXPECT_EQ(n, v);
        }
        for (int t = 0; t < timers; ++t) {
          for (int choice = 1; choice <= 3; ++choice) {
            const int number = t + (choice == 1 ? 10 : choice == 2 ? 20 : 210);
            int n = -99;
            ASSERT_TRUE(VariableNumberOfItem(VariablePopupItem(number, k, timers), choice, k, timers, &n));
            EXPECT_EQ(n, number);
          }
        }
        // With k = 4, the own-output numbers -3 and -2 are items 1 and 2.
        if (k == 4) {
          EXPECT_EQ(VariablePopupItem(-3, 4, timers), 1);
          EXPECT_EQ(VariablePopupItem(-2, 4, timers), 2);
        }
        int n = 0;
        EXPECT_FALSE(VariableNumberOfItem(k - 1, 1, k, timers, &n));           // separator
        EXPECT_FALSE(VariableNumberOfItem(k + timers, 1, k, timers, &n));      // separator
      }
    }
  }
  // 25 is timer 5 under choice 2, so with k = 3 it is item 3 + 5 = 8.
  EXPECT_EQ(VariablePopupItem(25, 3, 10), 8);
}

// With 2 timers and k = 3, item 6 is variable 0. Item 4 with submenu 3 is timer 1's third choice,
// stored as 211, pointing at its tsrcElapsed, and its item text gains " sync". Choosing a variable
// again restores the plain name.
TEST_F(ActionEditorTest, ChoosingInVariablePopupsWritesPointerAndNumber) {
  Actions(1);
  Timers(2);
  Variables(3);
  RebuildVariablePopups();
  _action& a = *ActionList[0];
  Edit(402, 6);
  EXPECT_EQ(a.actChangeVarNr, 0);
  EXPECT_EQ(a.actChangeVar, &VariableList[0]->varValue);
  Edit(402, 4, 3);  // second timer, "sync"
  EXPECT_EQ(a.actChangeVarNr, 211);
  EXPECT_EQ(a.actChangeVar, &TimerList[1]->tsrcElapsed);
  EXPECT_EQ(surface.items[402][3].text, "Timer 1 sync");
  Edit(402, 7);  // back to a variable: the timer item gets its plain name
  EXPECT_EQ(a.actChangeVarNr, 1);
  EXPECT_EQ(surface.items[402][3].text, "Timer 1");

  // Popup 815 has k = 4, so item 2 is -2, the action's own actOutScaled, and item 7 is variable 0.
  Edit(815, 2);
  EXPECT_EQ(a.outEvent.midiD1VarNr, -2);
  EXPECT_EQ(a.outEvent.midiD1Var, &a.actOutScaled);
  Edit(815, 7);
  EXPECT_EQ(a.outEvent.midiD1VarNr, 0);
  EXPECT_EQ(a.outEvent.midiD1Var, &VariableList[0]->varValue);

  // The "new variable" item: the variables editor appends one, the field takes it.
  links.createVariable = [this] {
    Variables(1);
    return gMaxVariables - 1;
  };
  Edit(402, 1);
  EXPECT_EQ(a.actChangeVarNr, 3);
  EXPECT_EQ(a.actChangeVar, &VariableList[3]->varValue);
  EXPECT_EQ(surface.Value(402), VariablePopupItem(3, 3, 2));
  // A separator changes nothing.
  Edit(402, 2);
  EXPECT_EQ(a.actChangeVarNr, 3);
}

// Popup 901 item i chooses action i - 3. The chosen action's actActionSourceNr stores the feeder's
// index + 1. A feeder must clear only the mark it set itself.
TEST_F(ActionEditorTest, NextActionKeepsOnlyItsOwnBackReference) {
  Actions(3);
  gSelectedAction = 1;
  Edit(901, 3);  // action 1 -> action 0
  EXPECT_EQ(ActionList[1]->actOutNextAction, 0);
  EXPECT_EQ(ActionList[0]->actActionSourceNr, 2);
  // Action 2's first choice must not clear the mark that action 1 set on action 0.
  gSelectedAction = 2;
  Edit(901, 4);
  EXPECT_EQ(ActionList[2]->actOutNextAction, 1);
  EXPECT_EQ(ActionList[1]->actActionSourceNr, 3);
  EXPECT_EQ(ActionList[0]->actActionSourceNr, 2);
  // Action 1 chooses action 2: its previous next action (0) loses the mark.
  gSelectedAction = 1;
  Edit(901, 5);
  EXPECT_EQ(ActionList[0]->actActionSourceNr, 0);
  EXPECT_EQ(ActionList[2]->actActionSourceNr, 2);

  // The jumps follow the references.
  int selectedRow = -1;
  // Control 61 jumps to the feeder named by the back reference. Control 902 jumps to the action
  // chosen in 901, read from the surface.
  links.selectActionRow = [&](int i) { selectedRow = i; };
  gSelectedAction = 2;
  Edit(61, 0);
  EXPECT_EQ(selectedRow, 1);
  EXPECT_EQ(gSelectedAction, 1);
  surface.values[901] = 5;
  Edit(902, 0);
  EXPECT_EQ(gSelectedAction, 2);
}

// Undoing a next-action choice also moves the back references: the mark returns to action 0,
// action 2's mark goes, and popup 901 shows item 3 again.
TEST_F(ActionEditorTest, UndoOfANextActionChoiceMovesTheBackReferencesBack) {
  Actions(3);
  gSelectedAction = 1;
  Edit(901, 3);  // action 1 -> action 0
  Edit(901, 5);  // action 1 -> action 2
  ASSERT_EQ(ActionList[0]->actActionSourceNr, 0);
  ASSERT_EQ(ActionList[2]->actActionSourceNr, 2);
  RecallActionUndo(1);
  EXPECT_EQ(ActionList[1]->actOutNextAction, 0);
  EXPECT_EQ(ActionList[0]->actActionSourceNr, 2);
  EXPECT_EQ(ActionList[2]->actActionSourceNr, 0);
  EXPECT_EQ(surface.values[901], 3);
  RecallActionUndo(1);  // redo
  EXPECT_EQ(ActionList[1]->actOutNextAction, 2);
  EXPECT_EQ(ActionList[0]->actActionSourceNr, 0);
  EXPECT_EQ(ActionList[2]->actActionSourceNr, 2);
  // An undo of another field leaves the references alone.
  Edit(202, 1);
  RecallActionUndo(1);
  EXPECT_EQ(ActionList[2]->actActionSourceNr, 2);
  EXPECT_EQ(ActionList[0]->actActionSourceNr, 0);
}

TEST_F(ActionEditorTest, SourceDescriptions) {
  Actions(2);
  std::strcpy(ActionList[0]->actName, "Feeder");
  // No line, fed by action 0.
  ActionList[1]->actActionSourceNr = 1;
  ActionList[0]->actOutValue = 0.5f;
  ShowSelectedAction(1);
  EXPECT_EQ(surface.Text(100), "Feeder");
  ShowSensValue();
  EXPECT_EQ(surface.Text(103), "63.50");

  gMaxStates = 2;
  gMaxPatches[0] = 1;
  gMaxPatches[1] = 1;
  auto* m = new _msrc{};
  m->msrcChannel = 2;
  m->msrcStatus = 0xB0;
  // The port ID 77 is matched against gMidiSourceIDs to find the name "Keys"; channel 2 then shows
  // as 3.
  m->msrcPortID = 77;
  gMaxMidinPorts = 1;
  gMidiSourceIDs[0].store(77);
  std::strcpy(gMidiSourceStrings[0], "Keys");
  PatchData[1][0] = PatchRecord{};
  PatchData[1][0].patchSrcType = kSrcMIDI;
  PatchData[1][0].patchSrc.midi = m;
  PatchData[1][0].patchAction = ActionList[0];
  EXPECT_EQ(ShowSensInfo(1, 1, 0), 2);
  EXPECT_EQ(surface.Text(100), "2: Keys 3-Cont. Ctr");
  // The not-found flag replaces the whole description.
  m->msrcNotFound = 1;
  ShowSensInfo(1, 1, 0);
  EXPECT_EQ(surface.Text(100), "MIDI Port not connected");
  EXPECT_EQ(ShowSensInfo(1, 2, 0), 2);
  EXPECT_EQ(surface.Text(100), "Multiple sensors");
  EXPECT_EQ(ShowSensInfo(0, 0, 0), 0);
  EXPECT_EQ(surface.Text(100), "No sensor yet");

  // The action shown with its MIDI line: the trigger group is offered.
  m->msrcNotFound = 0;
  ShowSelectedAction(0);
  EXPECT_TRUE(surface.IsShown(220));
  EXPECT_FALSE(surface.enabled[100]);

  auto* t = new _tsrc{};
  std::strcpy(t->tsrcName, "Clock");
  PatchData[0][0] = PatchRecord{};
  PatchData[0][0].patchSrcType = kSrcTimer;
  PatchData[0][0].patchSrc.timer = t;
  EXPECT_EQ(ShowSensInfo(0, 1, 0), 3);
  EXPECT_EQ(surface.Text(100), "Clock");

  auto* w = new _wsrc{};
  w->wsrcInfo.wiiIndex = 1;
  w->wsrcInfo.wiiState = 2;
  w->wsrcNotFound = 1;
  PatchData[0][0].patchSrcType = kSrcWii;
  PatchData[0][0].patchSrc.wii = w;
  // With the not-found flag set, the text is built from the index and state and ends in "not
  // connected".
  EXPECT_EQ(ShowSensInfo(0, 1, 0), 5);
  EXPECT_EQ(surface.Text(100), "Wii 2 Nunc not connected");
  delete t;

  _sens hid{};
  // An HID source that is not found reads "HIDSource not connected".
  EXPECT_EQ(HidSourceText(0, hid), "HIDSource not connected");
}

// NumSliderSpanOf(12700, v) starts a drag at v × 12700 hundredths (0.5 → 6350) and allows 99
// hundredths above it. The loop checks that every hundredth maps back to itself, so a drag never
// starts one below the stored value.
TEST_F(ActionEditorTest, NumberFieldMovesInHundredthsAboveItsValue) {
  const NumSliderSpan s = NumSliderSpanOf(12700.0f, 0.5f);
  EXPECT_EQ(s.step, 99);
  EXPECT_EQ(s.start, 6350);
  EXPECT_EQ(s.high, 6350 + 99);
  // A drag starts at the hundredth a stored value stands for, not one below it.
  for (int p = 0; p <= 12700; ++p)
    ASSERT_EQ(NumSliderSpanOf(12700.0f, static_cast<float>(p) / 12700.0f).start, p) << p;
  EXPECT_EQ(NumSliderSpanOf(12700.0f, 64.0f / 127.0f).start, 6400);

  Actions(1);
  _action& a = *ActionList[0];
  a.actContValue = 0.5f;
  // Clicking the number field starts a drag. Negative moves go up in hundredths, 6350 + 10 shows
  // "63.60", and the value stops at the span's top of 6449. The end of the drag stores that value
  // and opens an undo record.
  Edit(503, 0);
  ASSERT_TRUE(NumSliderActive());
  NumSliderMove(-10);  // up
  EXPECT_EQ(surface.Text(503), "63.60");
  NumSliderMove(-500);  // held at the top of the span
  NumSliderEnd();
  EXPECT_FLOAT_EQ(a.actContValue, 6449.0f / 12700.0f);
  RecallActionUndo(0);
  EXPECT_EQ(a.actContValue, 0.5f);

  // Data range 2: step 1, nothing happens.
  gDataRange.store(2.0f);
  Edit(503, 0);
  EXPECT_FALSE(NumSliderActive());
}

TEST_F(ActionEditorTest, ModeSettersShowTheirSections) {
  Actions(1);
  Variables(2);
  RebuildVariablePopups();
  Edit(500, 7);  // 12: two fixed bounds
  for (int n : {502, 503, 505, 506, 507, 508}) EXPECT_TRUE(surface.IsShown(n)) << n;
  EXPECT_FALSE(surface.IsShown(501));
  EXPECT_FALSE(surface.IsShown(509));
  Edit(500, 10);  // 5: tested variable and a threshold
  EXPECT_TRUE(surface.IsShown(501));
  EXPECT_TRUE(surface.IsShown(509));
  EXPECT_FALSE(surface.IsShown(505));

  Edit(600, 6);  // 8: variable into table
  EXPECT_TRUE(surface.IsShown(620));
  EXPECT_TRUE(surface.IsShown(610));
  EXPECT_FALSE(surface.IsShown(601));
  Edit(600, 8);  // 6: increment
  EXPECT_EQ(surface.Text(608), "Incr");
  EXPECT_TRUE(surface.IsShown(616));

  Edit(700, 1);  // never: no output group
  EXPECT_FALSE(surface.IsShown(800));
  Edit(700, 8);  // 5: two bounds
  for (int n : {800, 701, 704, 705, 709, 710, 711, 712}) EXPECT_TRUE(surface.IsShown(n)) << n;
  EXPECT_FALSE(surface.IsShown(703));

  Edit(400, 3);  // add, fixed operand
  EXPECT_EQ(surface.Text(404), "Incr");
  EXPECT_TRUE(surface.IsShown(403));
  Edit(407, 2);
  EXPECT_FALSE(surface.IsShown(403));
  EXPECT_TRUE(surface.IsShown(402));

  Edit(802, 2);
  EXPECT_FALSE(surface.IsShown(803));
  EXPECT_FALSE(surface.IsShown(804));
  EXPECT_TRUE(surface.IsShown(805));
}

// Values read from files lie outside the popups and tables. ShowSelectedAction resets the source
// and next action to 0, must pass through the command numbers 40 and -1, and still shows a
// behaviour text of "0.480" for 7.0.
TEST_F(ActionEditorTest, OutOfRangeNumbersFromFilesAreGuarded) {
  Actions(2);
  ActionList[0]->actActionSourceNr = 99;
  ActionList[0]->actOutNextAction = -4;
  ActionList[0]->actContCmd = 40;
  ActionList[0]->actStoreCmd = -1;
  ActionList[0]->actBehaveMode = 5;
  ActionList[0]->actBehaActValue = 7.0f;
  ShowSelectedAction(0);
  EXPECT_EQ(ActionList[0]->actActionSourceNr, 0);
  EXPECT_EQ(ActionList[0]->actOutNextAction, 0);
  EXPECT_EQ(surface.Text(306), "0.480");
}

}  // namespace
}  // namespace zm

namespace zm {
namespace {

// Item 1 of 901 creates action 1 and chains it: next 1, back reference 0 + 1, selected. The popup
// then holds 4 items: new, separator and the two actions.
TEST_F(ActionEditorTest, NewActionItemCreatesAndChainsTheAction) {
  Actions(1);
  Edit(901, 1);
  ASSERT_EQ(gMaxActions, 2);
  EXPECT_EQ(ActionList[0]->actOutNextAction, 1);
  EXPECT_EQ(ActionList[1]->actActionSourceNr, 1);
  EXPECT_EQ(gSelectedAction, 1);
  EXPECT_EQ(surface.ItemCount(901), 4);
}

// Table items start at 3, so with 2 tables the popup has 4 items and item 4 is table 1. Item 1
// asks the link to create a table for action 0; the new table 2 is stored and shown as item 5.
TEST_F(ActionEditorTest, TablePopupsPickOrCreateATable) {
  Actions(1);
  TableList[gMaxTables++] = AllocateTable();
  TableList[gMaxTables++] = AllocateTable();
  RebuildTablePopups();
  EXPECT_EQ(surface.ItemCount(401), 4);
  Edit(401, 4);
  EXPECT_EQ(ActionList[0]->actChangeTabNr, 1);
  EXPECT_EQ(ActionList[0]->actChangeTab, TableList[1]);
  Edit(401, 2);  // the separator
  EXPECT_EQ(ActionList[0]->actChangeTabNr, 1);
  int askedFor = -1;
  links.createAndJump2Table = [&](int a) {
    askedFor = a;
    TableList[gMaxTables++] = AllocateTable();
    return gMaxTables - 1;
  };
  Edit(602, 1);
  EXPECT_EQ(askedFor, 0);
  EXPECT_EQ(ActionList[0]->actStoreTabNr, 2);
  EXPECT_EQ(ActionList[0]->actStoreTab, TableList[2]);
  EXPECT_EQ(surface.Value(602), 5);
}

}  // namespace
}  // namespace zm
