// The preferences window's rules without widgets: OK, Cancel, the immediate commands, the pending
// OSC field edits and the slider texts, over fake controls.
#include "ui/prefs_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "engine/midi_out.h"
#include "engine/source_lists.h"
#include "platform/alerts.h"
#include "platform/text.h"
#include "sources/hid/hid_sources.h"
#include "tests/engine/engine_fixture.h"
#include "tests/ui/shown_numbers.h"

namespace zm {
namespace {

class FakeControls : public PrefsHooks {
 public:
  // Stores what the window under test writes, so a test can later read the control back through
  // ControlValue or the values map.
  void SetControlValue(int control, int value) override { values[control] = value; }
  // A control that was never set reads as 0 and is not added to the map; ControlText below instead
  // adds an empty entry through operator[].
  int ControlValue(int control) override { return values.count(control) ? values[control] : 0; }
  void SetControlText(int control, const std::string& text) override { texts[control] = text; }
  std::string ControlText(int control) override { return texts[control]; }
  void EnableControl(int control, bool enabled) override { enabledControls[control] = enabled; }
  // Disabled menu items are kept as (control, item) pairs: enabling an item removes its pair and
  // disabling it adds one, so a pair in the set means that item is disabled now.
  void EnableControlItem(int control, int item, bool enabled) override {
    if (enabled) disabledItems.erase({control, item});
    else disabledItems.insert({control, item});
  }
  void EnableActionSynthItem(bool enabled) override { actionSynthItem = enabled; }
  void EnableSerialMenuItem(bool enabled) override { serialMenu = enabled; }
  // The window reads this as the result of starting the synthesizer; a test sets synthStarts to 0
  // to make the start fail.
  int InitQuickSynth() override { return synthStarts; }
  bool SynthAvailable() override { return synth; }
  void SetSynthAvailable(bool available) override { synth = available; }
  void SetThruPortID(int32_t id) override { thruPort = id; }
  void SetThruOutput(ThruOutput output, int destIndex) override {
    thruOutput = output;
    thruDest = destIndex;
  }

  std::map<int, int> values;
  std::map<int, std::string> texts;
  std::map<int, bool> enabledControls;
  std::set<std::pair<int, int>> disabledItems;
  // These flags start true and thruDest starts at -99, so an assertion on them shows whether the
  // window called the matching hook and with what value.
  bool actionSynthItem = true;
  bool serialMenu = true;
  int synthStarts = 1;
  bool synth = true;
  int32_t thruPort = -1;
  ThruOutput thruOutput = ThruOutput::kVirtual;
  int thruDest = -99;
};

// Records the commands the window issues in place of the real engine, each as a counter or as the
// last value it was given.
class CountingActions : public PrefWindowActions {
 public:
  void RebuildHidDevices() override { ++hidRebuilds; }
  void KillSynth() override { ++synthKills; }
  int NumWiiConnected() override { return wiiConnected; }
  int MaxWiiRemotes() override { return maxWii; }
  void SetMaxWiiRemotes(int n) override { maxWii = n; }
  // Reports -1 in every test, so no test here depends on which remote is being searched.
  int SearchedWii() override { return -1; }
  void StopWiiInquiry() override { ++wiiStops; }
  void SearchNextWii() override { ++wiiSearches; }
  void SetWiiEnabled(bool on) override { wiiEnabled = on; }
  int RescanSerialBoards() override { return boardsFound; }
  void SetAudioEnabled(int on) override { audio = on; }
  void SetVideoEnabled(int on) override { video = on; }
  void UpdateGUIRange() override { ++rangeUpdates; }
  void ApplyOSCDestinations() override { ++oscApplied; }
  void ApplyOSCInputPort() override { ++oscInApplied; }
  void ApplyTimers() override { ++timersApplied; }
  void ApplyOSCMessages() override { ++oscMessagesApplied; }
  void ApplyVideoObjects() override { ++videoApplied; }

  // maxWii starts at 1, but ShowRecord overwrites it with the record's remote count so the fake
  // and the record agree.
  int hidRebuilds = 0, synthKills = 0, wiiConnected = 0, maxWii = 1, wiiStops = 0, wiiSearches = 0;
  bool wiiEnabled = true;
  // audio and video start at -1, so a 0 or 1 here shows that SetAudioEnabled or SetVideoEnabled
  // was called.
  int boardsFound = 0, audio = -1, video = -1, rangeUpdates = 0, oscApplied = 0, oscInApplied = 0;
  int timersApplied = 0, oscMessagesApplied = 0, videoApplied = 0;
};

class PrefsWindowTest : public test::EngineTest {
 protected:
  // Each test starts from default preferences, with every control showing the record and OldPrefs
  // taken after that, so OK with nothing touched finds no difference.
  void SetUp() override {
    test::EngineTest::SetUp();
    ResetPrefsState();
    ResetPrefWindowState();
    SetPrefsHooks(&controls);
    SetPrefWindowActions(&actions);
    SetDefaultPrefValues();
    // 127 matches the data range radio at 1 that ShowRecord sets, and the two limits copy the
    // record, so none of them reads as a change on OK.
    gDataRange.store(127.0f);
    gMaxElements = PrefList.PrefMaxElements;
    gMaxVideoObjects = PrefList.PrefMaxVideoObjects;
    gConfigChanged = 0;
    ShowRecord();
    TakeOldPrefs();
  }
  // The hooks are global pointers to this fixture's members, so they are cleared before the state
  // resets and before the next test installs its own.
  void TearDown() override {
    SetPrefWindowActions(nullptr);
    SetPrefsHooks(nullptr);
    ResetPrefWindowState();
    ResetPrefsState();
    test::EngineTest::TearDown();
  }

  // The controls as the window shows the record.
  void ShowRecord() {
    auto& v = controls.values;
    v[kPrefMaxElementsPopup] = 2;  // 50
    v[kPrefAllDevicesBox] = PrefList.PrefAllDevices;
    v[kPrefSynthBox] = PrefList.PrefQuickSynth;
    v[kPrefThruInPopup] = 1;
    // The record is set to match the thru-in popup at 1, and not the other way round; this happens
    // before TakeOldPrefs, so the snapshot includes it.
    PrefList.PrefMidiIn = 1;
    v[kPrefThruOutPopup] = PrefList.PrefMidiOut;
    v[kPrefDefaultOutPopup] = PrefList.PrefDefaultOut;
    v[kPrefDataRangeRadio] = 1;
    // The Wii popup is one more than the remote count, so popup 1 means none, 2 means one and 3
    // means two, as the Wii test below relies on.
    v[kPrefWiiPopup] = PrefList.PrefMaxWiiRemotes + 1;
    v[kPrefTimerSlider] = PrefList.PrefMaxTimers;
    v[kPrefPollingSlider] = PrefList.PrefPollingInterval;
    v[kPrefOSCMessagesSlider] = PrefList.PrefMaxOSCMessages;
    v[kPrefVideoSlider] = PrefList.PrefMaxVideoObjects;
    actions.maxWii = PrefList.PrefMaxWiiRemotes;
  }

  FakeControls controls;
  CountingActions actions;
};

TEST_F(PrefsWindowTest, OkWithoutChangeRebuildsNothingAndLeavesTheConfigurationUnchanged) {
  // A table holding the text "0 127" shows whether OK rewrote the tables for a new range.
  _tab* table = AddTable();
  CopyToField(table->tabInput, sizeof table->tabInput, "0 127");
  const std::string before = table->tabInput;

  EXPECT_TRUE(PrefWindowCommand(FourCC("ok  ")));

  EXPECT_EQ(actions.hidRebuilds, 0);
  EXPECT_EQ(actions.rangeUpdates, 0);
  EXPECT_EQ(actions.synthKills, 0);
  EXPECT_EQ(actions.oscApplied, 0);
  EXPECT_EQ(actions.oscInApplied, 0);
  EXPECT_EQ(actions.timersApplied + actions.oscMessagesApplied + actions.videoApplied, 0);
  EXPECT_EQ(actions.wiiStops + actions.wiiSearches, 0);
  EXPECT_EQ(std::string(table->tabInput), before);
  EXPECT_EQ(gConfigChanged, 0);
  EXPECT_EQ(gDataRange.load(), 127.0f);
  EXPECT_TRUE(PrefOkTaken());

  // A change is one.
  controls.values[kPrefDefaultOutPopup] = 2;
  EXPECT_TRUE(PrefWindowCommand(FourCC("ok  ")));
  EXPECT_EQ(gConfigChanged, 1);
}

TEST_F(PrefsWindowTest, ElementLimitOrDeviceFilterRebuildsTheHidList) {
  // Popup 5 stands for 500 elements, while the setup's popup 2 stands for 50.
  controls.values[kPrefMaxElementsPopup] = 5;
  SetZalMoraPrefs();
  EXPECT_EQ(gMaxElements, 500);
  EXPECT_EQ(PrefList.PrefMaxElements, 500);
  EXPECT_EQ(actions.hidRebuilds, 1);

  // The rebuild count is cumulative: the element limit gave 1, and clearing the all-devices box
  // gives 2.
  controls.values[kPrefAllDevicesBox] = 0;
  SetZalMoraPrefs();
  EXPECT_EQ(gDevices, kHidJoysticksOnly);
  EXPECT_EQ(PrefList.PrefAllDevices, 0);
  EXPECT_EQ(actions.hidRebuilds, 2);
}

TEST_F(PrefsWindowTest, ACustomDataRangeIsAWholeNumberTheRecordKeepsAndRerangesTheTables) {
  struct Case {
    const char* text;
    std::optional<int> range;
  };
  // 65535 is the largest range the preferences record and file keep.
  for (const Case& c : {Case{"70000", {}}, Case{"abc", {}}, Case{"0", {}}, Case{"-40", {}}, Case{"-100", {}},
                        Case{"", {}}, Case{"2.5", {}}, Case{"12abc", {}}, Case{"99999999999999999999", {}},
                        Case{"65536", {}}, Case{" 300", 300}, Case{"300 ", 300}, Case{"+7", 7}, Case{"1", 1},
                        Case{"65535", 65535}}) {
    EXPECT_EQ(ParseCustomDataRange(c.text), c.range) << c.text;
  }

  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped(&alerts);
  _tab* table = AddTable();
  CopyToField(table->tabInput, sizeof table->tabInput, "0 127");
  // Radio 2 selects the custom range, which is read from the text field.
  controls.values[kPrefDataRangeRadio] = 2;
  controls.texts[kPrefDataRangeField] = "1000";
  EXPECT_TRUE(SetZalMoraPrefs());
  EXPECT_EQ(PrefList.PrefDataRange, 1000);
  EXPECT_EQ(gDataRange.load(), 1000.0f);
  EXPECT_EQ(actions.rangeUpdates, 1);
  EXPECT_NE(std::string(table->tabInput), "0 127");  // rewritten for the new range
  EXPECT_TRUE(alerts.shown.empty());

  // Refused: told, nothing of OK applied, the controls show the range in force.
  const std::string reranged = table->tabInput;
  // OK here carries a default-output change along with the bad range, to show that a refused range
  // blocks the whole of OK and not just the range.
  controls.values[kPrefDefaultOutPopup] = 2;
  controls.texts[kPrefDataRangeField] = "-100";
  // The command still returns true because it was handled; PrefOkTaken is what shows whether OK
  // was applied.
  EXPECT_TRUE(PrefWindowCommand(FourCC("ok  ")));
  EXPECT_FALSE(PrefOkTaken());
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_NE(alerts.shown[0].text.find("The data range stays 1000."), std::string::npos) << alerts.shown[0].text;
  EXPECT_EQ(PrefList.PrefDataRange, 1000);
  EXPECT_EQ(gDataRange.load(), 1000.0f);
  EXPECT_EQ(PrefList.PrefDefaultOut, 1);
  EXPECT_EQ(actions.rangeUpdates, 1);
  EXPECT_EQ(std::string(table->tabInput), reranged);
  EXPECT_EQ(controls.values[kPrefDataRangeRadio], 2);
  EXPECT_EQ(controls.texts[kPrefDataRangeField], "1000");

  // The radio back on 127 disables the field at once.
  controls.values[kPrefDataRangeRadio] = 1;
  // Setting the radio alone changes nothing here; the command sent after it is what disables the
  // field at once.
  PrefWindowCommand(FourCC("DrMi"));
  EXPECT_FALSE(controls.enabledControls[kPrefDataRangeField]);
  EXPECT_TRUE(PrefWindowCommand(FourCC("ok  ")));
  EXPECT_TRUE(PrefOkTaken());
  EXPECT_EQ(PrefList.PrefDataRange, 127);
}

// A change of the data range over every pair of the ranges 1, 100, 127, 1000, 9999 and the
// largest custom one, with values that survive it and values that do not: the alert names each
// value it changes (the action values in use and the variables' initial values) with the number it
// becomes, names as well a value of a setting not in use that the user set, and only counts those
// not in use that still hold a new action's default; Go Back leaves every value, the range and the
// record as they were; OK gives each value the number the window shows at the new range, and a
// variable's current value goes with its initial value only when it held it.
TEST_F(PrefsWindowTest, ADataRangeChangeNamesEveryValueItChangesAndGoBackKeepsThem) {
  FakeAlertPresenter alerts;
  ScopedAlertPresenter scoped(&alerts);
  // Formats a stored fraction as the window shows it at a range, with two decimals: 0.5 at range
  // 1000 gives "500.00".
  const auto Shown = [](float v, int range) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v) * range);
    return std::string(text);
  };
  const int ranges[] = {1, 100, 127, 1000, 9999, 65535};
  for (int from : ranges) {
    for (int to : ranges) {
      if (from == to) continue;
      SCOPED_TRACE(testing::Message() << from << " to " << to);
      // Each pair starts from an empty engine model, with both the global range and the record set
      // to `from`.
      ResetEngineModel();
      gDataRange.store(static_cast<float>(from));
      PrefList.PrefDataRange = from;
      // unit is the range counted in hundredths, so unit / 2 is half the range and unit * 47055 /
      // 100000 is 470.55 hundredths per 1000; At turns such a count into a stored value through
      // the shared helper.
      const int64_t unit = 100LL * from;
      const auto At = [from](int64_t h) { return test::ValueOfHundredthsAt(h, from); };
      _action* a = AddAction();
      CopyToField(a->actName, sizeof a->actName, "Kick");
      a->actContCmd = 2;  // value > X, a fixed X
      a->actContFixed = 0;
      a->actContValue = At(unit * 47055 / 100000);
      a->actGenOutCmd = 5;  // X <= variable <= Y
      a->actGenOutValue = At(1);
      a->actGenOut2Value = At(unit / 2);
      a->actChangeCmd = 0;  // no change: its operand is not in use, and left at its default
      // The value is built from 1/127 and 96/127 at the current range through ShownValue, so these
      // two fields hold a new action's defaults and are only counted in the alert, never named.
      a->actChangeValue = ShownValue(1.0f / 127.0f, static_cast<float>(from));
      a->actCont2Value = ShownValue(96.0f / 127.0f, static_cast<float>(from));  // not in use, default
      // A zero command puts the store operand out of use, but its value was set by the user, so
      // the alert still names it with "(not in use now)".
      a->actStoreCmd = 0;  // not in use, but set by the user
      a->actStoreValue = At(unit / 3);
      AddVariables(3);
      const char* names[] = {"X", "Half", "Fine"};
      const float inits[] = {At(unit * 4724 / 10000), At(unit / 2), At(1)};
      // X's current value equals its initial value, so it must follow that value on OK; Half and
      // Fine hold other values and must keep them.
      const float stored[] = {inits[0], 0.3f, 0.9f};  // the last two written by actions since
      for (int i = 0; i < 3; ++i) {
        CopyToField(VariableList[i]->varName, sizeof VariableList[i]->varName, names[i]);
        VariableList[i]->varInitValue = inits[i];
        VariableList[i]->varValue = stored[i];
      }

      // What the windows show at `to` for each value, worked out from the numbers.
      struct Value {
        std::string line;  // as the alert names it, without the numbers
        float* field;
        bool named;  // in use, or set by the user; else a new action's default, only counted
      };
      std::vector<Value> values = {
          {"Action 1 \"Kick\", Change value: ", &a->actChangeValue, false},
          {"Action 1 \"Kick\", Continue X: ", &a->actContValue, true},
          {"Action 1 \"Kick\", Continue Y: ", &a->actCont2Value, false},
          {"Action 1 \"Kick\", Store value (not in use now): ", &a->actStoreValue, true},
          {"Action 1 \"Kick\", Generate output X: ", &a->actGenOutValue, true},
          {"Action 1 \"Kick\", Generate output Y: ", &a->actGenOut2Value, true},
      };
      for (int i = 0; i < 3; ++i)
        values.push_back({"Variable " + std::to_string(i + 1) + " \"" + names[i] + "\": ",
                          &VariableList[i]->varInitValue, true});
      std::vector<std::string> named;
      std::vector<float> after;
      int others = 0;
      // For each value, the text it would show at `to` is parsed back into a stored value; if that
      // equals the current value, the value survives the change and is neither named nor counted.
      for (const Value& v : values) {
        const std::string then = Shown(*v.field, to);
        after.push_back(test::ValueOfShownNumber(then, to));
        if (after.back() == *v.field) continue;
        if (v.named) named.push_back(v.line + Shown(*v.field, from) + " becomes " + then);
        else ++others;
      }
      std::vector<float> before;
      for (const Value& v : values) before.push_back(*v.field);

      // Range 127 is picked with the radio at 1; any other range uses radio 2 and the text field.
      controls.values[kPrefDataRangeRadio] = to == 127 ? 1 : 2;
      controls.texts[kPrefDataRangeField] = std::to_string(to);
      const size_t asked = alerts.shown.size();
      alerts.answers = {2};
      const bool taken = SetZalMoraPrefs();
      // With no named value changing, no alert is shown even when default-only values change, and
      // those values stay exactly as they were.
      if (named.empty()) {
        // Nothing the user set changes: nothing is asked and the range changes.
        EXPECT_EQ(alerts.shown.size(), asked);
        EXPECT_TRUE(taken);
        EXPECT_EQ(gDataRange.load(), static_cast<float>(to));
        for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(*values[k].field, before[k]) << values[k].line;
        continue;
      }
      ASSERT_EQ(alerts.shown.size(), asked + 1);
      const AlertSpec alert = alerts.shown.back();
      EXPECT_EQ(alert.title, "Values change!");
      EXPECT_EQ(alert.button1, "OK");
      EXPECT_EQ(alert.button2, "Go Back");
      std::vector<std::string> lines;
      // Splits the alert text on newlines and keeps only the lines that begin with "Action " or
      // "Variable ", so any other lines of the alert are left out of the comparison.
      for (size_t at = 0, end; at < alert.text.size(); at = end + 1) {
        end = alert.text.find('\n', at);
        if (end == std::string::npos) end = alert.text.size();
        const std::string line = alert.text.substr(at, end - at);
        if (line.rfind("Action ", 0) == 0 || line.rfind("Variable ", 0) == 0) lines.push_back(line);
      }
      EXPECT_EQ(lines, named) << alert.text;
      // The phrase "other value" must appear exactly when at least one unnamed default value
      // changes.
      EXPECT_EQ(alert.text.find("other value") != std::string::npos, others > 0) << alert.text;
      // Go Back: nothing changed.
      EXPECT_FALSE(taken);
      EXPECT_EQ(gDataRange.load(), static_cast<float>(from));
      EXPECT_EQ(PrefList.PrefDataRange, from);
      for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(*values[k].field, before[k]) << values[k].line;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(VariableList[i]->varValue, stored[i]) << names[i];

      // Go Back showed the range in force in the controls; typed again, OK: asked again, and
      // every value is the number shown at the new range.
      EXPECT_EQ(controls.texts[kPrefDataRangeField], std::to_string(from));
      controls.values[kPrefDataRangeRadio] = to == 127 ? 1 : 2;
      controls.texts[kPrefDataRangeField] = std::to_string(to);
      alerts.answers = {1};
      ASSERT_TRUE(SetZalMoraPrefs());
      ASSERT_EQ(alerts.shown.size(), asked + 2);
      // The second alert must match the first word for word, because the values and both ranges
      // are the same as before.
      EXPECT_EQ(alerts.shown.back().text, alert.text);
      EXPECT_EQ(gDataRange.load(), static_cast<float>(to));
      for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(*values[k].field, after[k]) << values[k].line;
      // Only the variable whose current value equalled its initial value moves with it; 0.3 and
      // 0.9 stay because they no longer held their initial values.
      EXPECT_EQ(VariableList[0]->varValue, VariableList[0]->varInitValue);
      EXPECT_EQ(VariableList[1]->varValue, 0.3f);
      EXPECT_EQ(VariableList[2]->varValue, 0.9f);
    }
  }
}

TEST_F(PrefsWindowTest, SynthesizerOffMovesItsActionsAndPopupsToOutputOne) {
  _action* onSynth = AddAction();
  _action* onPort2 = AddAction();
  // One action sends to the synthesizer and the other to port 2, so the test can show that only
  // the synthesizer's actions are moved.
  onSynth->outEvent.midiPortSelect = kMidiPortSynth;
  onPort2->outEvent.midiPortSelect = 2;
  controls.values[kPrefThruOutPopup] = kPrefSynthItem;
  controls.values[kPrefDefaultOutPopup] = kPrefSynthItem;
  PrefList.PrefMidiOut = kPrefSynthItem;
  // OldPrefs is taken again so that the synthesizer output counts as the starting state rather
  // than as a change.
  OldPrefs = PrefList;
  QTSelected.store(1);

  controls.values[kPrefSynthBox] = 0;
  PrefWindowCommand(FourCC("Pqsy"));
  // As soon as the box is cleared the popups leave the synthesizer.
  EXPECT_EQ(controls.values[kPrefThruOutPopup], 1);
  EXPECT_EQ(controls.values[kPrefDefaultOutPopup], 1);
  // The synthesizer item is disabled in both output popups, not only deselected.
  EXPECT_TRUE(controls.disabledItems.count({kPrefThruOutPopup, kPrefSynthItem}));
  EXPECT_TRUE(controls.disabledItems.count({kPrefDefaultOutPopup, kPrefSynthItem}));

  SetZalMoraPrefs();
  EXPECT_EQ(actions.synthKills, 1);
  EXPECT_EQ(QTSelected.load(), 0);
  EXPECT_EQ(onSynth->outEvent.midiPortSelect, 1);
  EXPECT_EQ(onPort2->outEvent.midiPortSelect, 2);
  EXPECT_FALSE(controls.synth);
  EXPECT_FALSE(controls.actionSynthItem);
  EXPECT_EQ(PrefList.PrefQuickSynth, 0);
  EXPECT_EQ(PrefList.PrefMidiOut, 1);
  EXPECT_EQ(controls.thruOutput, ThruOutput::kVirtual);
  // The thru output moves to destination 0 of the virtual kind; the starting -99 shows that
  // SetThruOutput was called.
  EXPECT_EQ(controls.thruDest, 0);
  EXPECT_EQ(PrefList.PrefDefaultOut, 1);
}

TEST_F(PrefsWindowTest, SynthesizerCanBeSwitchedOnAgainOrFailsWithAlert16) {
  PrefList.PrefQuickSynth = 0;
  controls.synth = false;
  OldPrefs = PrefList;
  controls.values[kPrefSynthBox] = 1;
  // A result of 0 from InitQuickSynth makes the start fail: one alert is shown, the box is cleared
  // again and the record still says off.
  controls.synthStarts = 0;
  SetZalMoraPrefs();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(controls.values[kPrefSynthBox], 0);
  EXPECT_EQ(PrefList.PrefQuickSynth, 0);

  controls.values[kPrefSynthBox] = 1;
  controls.synthStarts = 1;
  SetZalMoraPrefs();
  // The alert count stays at 1, so a successful start adds no alert, and it enables the
  // synthesizer item in the thru popup again.
  EXPECT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(PrefList.PrefQuickSynth, 1);
  EXPECT_TRUE(controls.synth);
  EXPECT_TRUE(controls.actionSynthItem);
  EXPECT_FALSE(controls.disabledItems.count({kPrefThruOutPopup, kPrefSynthItem}));
}

TEST_F(PrefsWindowTest, FewerWiiRemotesWhileOneIsConnectedRaisesAlert31) {
  PrefList.PrefMaxWiiRemotes = 2;
  actions.maxWii = 2;
  actions.wiiConnected = 1;
  // Popup 2 asks for one remote while one is connected out of two allowed; the request is refused,
  // the popup goes back to 3 (two), and both the record and the engine keep 2.
  controls.values[kPrefWiiPopup] = 2;  // one remote
  SetZalMoraPrefs();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(controls.values[kPrefWiiPopup], 3);
  EXPECT_EQ(PrefList.PrefMaxWiiRemotes, 2);
  EXPECT_EQ(actions.maxWii, 2);

  // None connected: the count goes down and the search stops; none at all switches Wii off.
  actions.wiiConnected = 0;
  // Popup 1 means no remotes: the inquiry stops once and Wii is switched off; popup 3 then raises
  // the count to two, starts one search and switches Wii on.
  controls.values[kPrefWiiPopup] = 1;
  SetZalMoraPrefs();
  EXPECT_EQ(PrefList.PrefMaxWiiRemotes, 0);
  EXPECT_EQ(actions.maxWii, 0);
  EXPECT_EQ(actions.wiiStops, 1);
  EXPECT_FALSE(actions.wiiEnabled);
  controls.values[kPrefWiiPopup] = 3;
  SetZalMoraPrefs();
  EXPECT_EQ(actions.maxWii, 2);
  EXPECT_EQ(actions.wiiSearches, 1);
  EXPECT_TRUE(actions.wiiEnabled);
}

TEST_F(PrefsWindowTest, TabStoresTheAddressAndCancelRestoresTheRecord) {
  const std::string old = PrefList.PrefOSCAdress1Name;
  // The typed text is 40 characters long, and both the record and the control keep only its first
  // 31.
  const std::string typed = "host-" + std::string(35, 'a');
  PrefWindowCommand(FourCC("Oca1"));
  EXPECT_EQ(gOSCAdressEdit, 12);
  // Control 411 is the field that this test edits after the first command, and the gOSCAdressEdit
  // value 12 records that field as pending.
  controls.texts[411] = typed;
  PrefWindowTab();
  EXPECT_EQ(std::string(PrefList.PrefOSCAdress1Name), typed.substr(0, 31));
  EXPECT_EQ(controls.texts[411], typed.substr(0, 31));
  EXPECT_EQ(gOSCAdressEdit, 0);

  // Entering the next field commits a pending port edit first.
  PrefWindowCommand(FourCC("Ocp2"));
  controls.texts[kPrefOSCPortFirst + 2] = "9100";
  // Entering the third name field first commits the pending port 2 text into the record, and the
  // name field becomes the pending edit (4).
  PrefWindowCommand(FourCC("Ocn3"));
  EXPECT_EQ(PrefList.PrefOSClient2Port, 9100);
  EXPECT_EQ(gOSCNameEdit, 4);

  // Cancel restores both the committed address and the committed port from OldPrefs in the record
  // and in the fields, clears the pending edit and applies no OSC destinations.
  PrefWindowCommand(FourCC("not!"));
  EXPECT_EQ(std::string(PrefList.PrefOSCAdress1Name), old);
  EXPECT_EQ(controls.texts[411], old);
  EXPECT_EQ(PrefList.PrefOSClient2Port, OldPrefs.PrefOSClient2Port);
  EXPECT_EQ(controls.texts[kPrefOSCPortFirst + 2], std::to_string(OldPrefs.PrefOSClient2Port));
  EXPECT_EQ(gOSCNameEdit, 0);
  EXPECT_EQ(actions.oscApplied, 0);
}

TEST_F(PrefsWindowTest, OkAppliesTheCommittedOSCDestinations) {
  // The port is typed but never committed with a tab; OK commits the open field itself and then
  // applies the destinations once.
  PrefWindowCommand(FourCC("Ocp1"));
  controls.texts[kPrefOSCPortFirst + 1] = "9001";
  // OK takes the field still being typed in.
  PrefWindowCommand(FourCC("ok  "));
  EXPECT_EQ(PrefList.PrefOSClient1Port, 9001);
  EXPECT_EQ(actions.oscApplied, 1);

  // The input port is committed with a tab, and only SetZalMoraPrefs calls ApplyOSCInputPort.
  PrefWindowCommand(FourCC("Oiid"));
  controls.texts[kPrefOSCInPortField] = "7001";
  PrefWindowTab();
  EXPECT_EQ(PrefList.PrefOSCInPort, 7001);
  SetZalMoraPrefs();
  EXPECT_EQ(actions.oscInApplied, 1);
}

TEST_F(PrefsWindowTest, SliderTextsFollowAndOkTakesTheCounts) {
  // Moving a slider rewrites its label at once, with the unit words shown below.
  PrefSliderMoved(kPrefTimerSlider, 7);
  PrefSliderMoved(kPrefPollingSlider, 12);
  PrefSliderMoved(kPrefOSCMessagesSlider, 30);
  PrefSliderMoved(kPrefVideoSlider, 4);
  EXPECT_EQ(controls.texts[kPrefTimerText], "7 Timers");
  EXPECT_EQ(controls.texts[kPrefPollingText], "12 ms");
  EXPECT_EQ(controls.texts[kPrefOSCMessagesText], "30 OSC messages");
  EXPECT_EQ(controls.texts[kPrefVideoText], "4 Objects");

  // The fake does not move the slider values when the labels change, so the test sets them itself;
  // SetZalMoraPrefs reads these values and applies each count once.
  controls.values[kPrefTimerSlider] = 7;
  controls.values[kPrefPollingSlider] = 12;
  controls.values[kPrefOSCMessagesSlider] = 30;
  controls.values[kPrefVideoSlider] = 4;
  SetZalMoraPrefs();
  EXPECT_EQ(PrefList.PrefMaxTimers, 7);
  EXPECT_EQ(gMaxPollingInterval.load(), 12);
  EXPECT_EQ(PrefList.PrefMaxOSCMessages, 30);
  EXPECT_EQ(gMaxVideoObjects, 4);
  EXPECT_EQ(actions.timersApplied, 1);
  EXPECT_EQ(actions.oscMessagesApplied, 1);
  EXPECT_EQ(actions.videoApplied, 1);

  // Cancel puts the sliders and their texts back.
  PrefWindowCommand(FourCC("not!"));
  EXPECT_EQ(controls.values[kPrefTimerSlider], 5);
  EXPECT_EQ(controls.texts[kPrefTimerText], "5 Timers");
  EXPECT_EQ(controls.texts[kPrefPollingText], "1 ms");
}

TEST_F(PrefsWindowTest, OkAppliesTheAudioInputChosenInThePopups) {
  SetZalMoraPrefs();
  // With no popup chosen, SetZalMoraPrefs leaves the 512 frame size as it is.
  EXPECT_EQ(controls.CurrentAudio().frameSize, 512);  // nothing chosen: nothing changes
  // Frame popup 5 gives 1024 and device popup 2 gives device 1; the two commands only record the
  // choice, and OK applies it.
  controls.values[kPrefAudioFramePopup] = 5;
  controls.values[kPrefAudioDevicePopup] = 2;
  PrefWindowCommand(FourCC("Avec"));
  PrefWindowCommand(FourCC("Adev"));
  EXPECT_EQ(controls.CurrentAudio().frameSize, 512);  // remembered until OK
  PrefWindowCommand(FourCC("ok  "));
  EXPECT_EQ(controls.CurrentAudio().frameSize, 1024);
  EXPECT_EQ(controls.CurrentAudio().device, 1);
  EXPECT_EQ(PrefList.PrefAudioFrameSize, 1024);
  EXPECT_EQ(PrefList.PrefAudioInDevice, 1);
}

TEST_F(PrefsWindowTest, ImmediateCommands) {
  controls.values[kPrefAudioBox] = 1;
  controls.values[kPrefVideoBox] = 1;
  controls.values[kPrefAudioFramePopup] = 5;
  controls.values[kPrefSerialBaudPopup] = 3;
  PrefWindowCommand(FourCC("Aena"));
  PrefWindowCommand(FourCC("Vena"));
  PrefWindowCommand(FourCC("Avec"));
  // Baud popup 3 is stored as baud rate 2 in the record, at once and without OK.
  PrefWindowCommand(FourCC("Sbau"));
  EXPECT_EQ(actions.audio, 1);
  EXPECT_EQ(actions.video, 1);
  EXPECT_EQ(gPrefChosenFrameSize, 1024);
  EXPECT_EQ(PrefList.PrefSerialBaudrate, 2);
  // An unknown command returns false.
  EXPECT_FALSE(PrefWindowCommand(FourCC("zzzz")));

  // Serial on with no board answering: the box and the menu item go off again.
  controls.values[kPrefSerialBox] = 1;
  // RescanSerialBoards reports 0 boards, so serial is turned off again, the box is cleared and the
  // serial menu item is disabled.
  PrefWindowCommand(FourCC("Sena"));
  EXPECT_EQ(PrefList.PrefSerialEnabled, 0);
  EXPECT_EQ(controls.values[kPrefSerialBox], 0);
  EXPECT_FALSE(controls.serialMenu);
  // A board found: the speed can no longer be chosen.
  actions.boardsFound = 1;
  controls.values[kPrefSerialBox] = 1;
  PrefWindowCommand(FourCC("Sena"));
  EXPECT_EQ(PrefList.PrefSerialEnabled, 1);
  // With a board found, the first speed item is disabled; clearing the box and sending the same
  // command enables it again.
  EXPECT_TRUE(controls.disabledItems.count({kPrefSerialBaudPopup, 1}));
  controls.values[kPrefSerialBox] = 0;
  PrefWindowCommand(FourCC("Sena"));
  EXPECT_FALSE(controls.disabledItems.count({kPrefSerialBaudPopup, 1}));
}

}  // namespace
}  // namespace zm
