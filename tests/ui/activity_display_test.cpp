// The output displays: texts of each output kind, the fresh marks, the log wrap, and that the
// display only reads what the tick writes.
#include "ui/activity_display.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/prefs.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/timer.h"
#include "platform/capacities.h"
#include "platform/text.h"
#include "sources/audio/audio_input.h"
#include "ui/startup_sequence.h"

namespace zm {
namespace {

// Each display call is recorded in order so a test can check what was written, to which row and
// with which colour; LineVisible and SelectedAction are the only answers the display reads back
// from the hooks.
struct FakeActivity : ActivityHooks {
  int firstVisible = 0;  // lines firstVisible .. firstVisible + 24 are on the page
  _action* selected = nullptr;
  std::vector<std::pair<int, std::string>> lineTexts;
  std::vector<std::string> midiReadouts, oscReadouts, states;
  std::vector<std::pair<std::string, StatusColour>> outputs;
  std::vector<std::pair<int, int>> rows;
  bool LineVisible(int line) override { return line >= firstVisible && line < firstVisible + 25; }
  _action* SelectedAction() override { return selected; }
  void SetLineDataText(int row, const std::string& t) override { lineTexts.emplace_back(row, t); }
  void SetActionMidiReadout(const std::string& t) override { midiReadouts.push_back(t); }
  void SetActionOSCReadout(const std::string& t) override { oscReadouts.push_back(t); }
  void DrawStatusOutput(const std::string& t, StatusColour c) override { outputs.emplace_back(t, c); }
  void DrawStatusState(const std::string& t) override { states.push_back(t); }
  // The container is dropped: only (kind, row) pairs are kept, which is what the timer test
  // compares.
  void RefreshSourceRow(int kind, int container, int row) override {
    (void)container;
    rows.emplace_back(kind, row);
  }
};

class ActivityDisplayTest : public ::testing::Test {
 protected:
  // Every display log and name table is reset first, so each test starts with no fresh marks and
  // no log entries. The names set here are what the texts are built from: midin_arr gives the
  // three-letter kinds, port name 0 is what the port-5 case prints, and the OSC names give both
  // the three-letter line prefix ("Loc", "Lig") and the ten-character status prefix ("Lighting
  // d").
  void SetUp() override {
    ResetMidiOutput();
    ResetEngineModel();
    ResetPrefsState();
    ResetActivityDisplay();
    static const char* const kNames[] = {"NOF", "NON", "PKP", "CTR", "PGC", "PRS", "PBD"};
    for (int i = 0; i < 7; ++i) CopyToField(midin_arr[i], sizeof midin_arr[i], kNames[i]);
    CopyToField(gRealMidiPortNames[0], sizeof gRealMidiPortNames[0], "IAC Bus");
    CopyToField(PrefList.PrefOSCLocalName, kPrefOSCFieldBytes, "Localhost");
    CopyToField(PrefList.PrefOSClient2Name, kPrefOSCFieldBytes, "Lighting desk");
    gCurrentState.store(0);
    gMaxPatches[0] = kLinesPerState;
    gLastTabSelect = kPatchesTab;
    // The hooks are installed after the resets, so no call made during reset reaches the fake.
    SetActivityHooks(&fake);
  }
  void TearDown() override { ResetActivityDisplay(); }

  // What the tick does when a message went out.
  void SendMidi(int line, int port, std::vector<uint8_t> bytes, _action* a = nullptr) {
    // The packet is zeroed, and length comes from the byte list, so a two-byte program change or
    // aftertouch carries length 2 and no stale third byte. The fixture's action is used unless
    // another is given, which lets a test send from an action that is not selected.
    MidiPacket p{};
    p.length = static_cast<uint16_t>(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) p.data[i] = bytes[i];
    StoreMidiData(a ? a : &action, line, port, &p);
  }
  // The destination and the OSC kind travel in the action's outEvent, so they must be set before
  // StoreOSCData reads them.
  void SendOSC(int line, int dest, int kind, int number, float value) {
    action.outEvent.oscAdress = dest;
    action.outEvent.outStatus = kind;
    StoreOSCData(&action, line, number, value);
  }

  FakeActivity fake;
  _action action{};
};

// In the expected texts the status byte's high nibble picks the kind name and the low nibble plus
// one is the channel: 0xB3 gives channel 4 CTR, 0xCF gives 16 PGC. Port 0 prints "QT"/"QuickTime",
// ports 1 to 4 "ZMPn"/"ZM Port n", and port 19 prints an empty prefix.
TEST_F(ActivityDisplayTest, MidiTextsForEachPortAndKind) {
  struct Case {
    int port;
    std::vector<uint8_t> bytes;
    std::string line;
    std::string status;
  };
  const Case cases[] = {
      {0, {0x90, 60, 100}, "QT/   1 NON  60 100", "QuickTime:    1 NON  60 100"},
      {2, {0xB3, 7, 5}, "ZMP2/ 4 CTR   7   5", "ZM Port 2:    4 CTR   7   5"},
      {5, {0xCF, 12}, "IAC Bus/16 PGC  12", "IAC Bus:   16 PGC  12"},
      {4, {0xD0, 127}, "ZMP4/ 1 PRS 127", "ZM Port 4:    1 PRS 127"},
      {19, {0xE0, 0, 64}, "/ 1 PBD   0  64", ":    1 PBD   0  64"},  // beyond the names: no name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The fake is cleared each round, so exactly one line text means this case wrote once; the
    // status line of a MIDI output is drawn red.
    fake = FakeActivity{};
    SendMidi(3, c.port, c.bytes);
    ShowSendOutData();
    ShowLastOutData(1);
    ASSERT_EQ(fake.lineTexts.size(), 1u);
    EXPECT_EQ(fake.lineTexts[0], std::make_pair(3, c.line));
    ASSERT_FALSE(fake.outputs.empty());
    EXPECT_EQ(fake.outputs.back().first, c.status);
    EXPECT_EQ(fake.outputs.back().second, StatusColour::kRed);
  }
}

// OSC values are printed with three decimals on the line and in the status (0.123456 gives 0.123).
// The status draws only the newest of the two entries, in green, with the destination's longer
// name.
TEST_F(ActivityDisplayTest, OSCTextsOnLineEditorAndStatus) {
  SendOSC(1, 0, kOSCSwitchKind, 7, 1.0f);
  SendOSC(2, 2, kOSCControlKind, 12, 0.123456f);
  ShowSendOutData();
  ShowLastOutData(1);
  ASSERT_EQ(fake.lineTexts.size(), 2u);
  EXPECT_EQ(fake.lineTexts[0], std::make_pair(1, std::string("Loc/zMswitch 7 1.000")));
  EXPECT_EQ(fake.lineTexts[1], std::make_pair(2, std::string("Lig/zMcontrol 12 0.123")));
  ASSERT_EQ(fake.outputs.size(), 1u);  // only the newest
  EXPECT_EQ(fake.outputs[0].first, "Lighting d: /zMcontrol/12/0.123");
  EXPECT_EQ(fake.outputs[0].second, StatusColour::kGreen);

  // Actions tab: only the selected action's read-out, without prefix, four decimals.
  gLastTabSelect = kActionsTab;
  fake.selected = &action;
  _action other{};
  SendOSC(4, 1, kOSCControlKind, 3, 0.5f);
  SendMidi(5, 0, {0x90, 1, 2}, &other);
  ShowSendOutData();
  EXPECT_EQ(fake.oscReadouts, std::vector<std::string>{"/zMcontrol 3 0.5000"});
  EXPECT_TRUE(fake.midiReadouts.empty());
  SendMidi(5, 0, {0x91, 1, 2});
  ShowSendOutData();
  EXPECT_EQ(fake.midiReadouts, std::vector<std::string>{" 2 NON   1   2"});
}

TEST_F(ActivityDisplayTest, FreshMarksShowOnlyTheLastMessageOnceAndMidiFirst) {
  for (int v = 0; v < 100; ++v) SendMidi(0, 0, {0xB0, 1, static_cast<uint8_t>(v)});
  SendOSC(0, 0, kOSCSwitchKind, 1, 1.0f);
  fake.firstVisible = 25;  // line 30 visible as row 5; line 0 not
  gMaxPatches[0] = kLinesPerState;
  ShowSendOutData();
  EXPECT_TRUE(fake.lineTexts.empty());  // not on the page, but the mark is cleared
  EXPECT_EQ(MidiDisplayBuffer[0].dispFresh.load(), 0);
  EXPECT_EQ(OSCDisplayBuffer[0].dispFresh.load(), 1);  // the OSC entry waits for the next run
  fake.firstVisible = 0;
  ShowSendOutData();
  ASSERT_EQ(fake.lineTexts.size(), 1u);
  EXPECT_EQ(fake.lineTexts[0].second, "Loc/zMswitch 1 1.000");
  ShowSendOutData();
  EXPECT_EQ(fake.lineTexts.size(), 1u);  // nothing fresh: nothing written

  SendMidi(0, 0, {0xB0, 1, 99});
  fake.lineTexts.clear();
  ShowSendOutData();
  ASSERT_EQ(fake.lineTexts.size(), 1u);
  EXPECT_EQ(fake.lineTexts[0].second, "QT/   1 CTR   1  99");
}

// The first send is read at tick 1. The loop then writes kOutputLogEntries - 1 more entries, so
// writeIndex wraps to 0. The newest note is 1023 % 128 = 127. Once readIndex has caught up with
// writeIndex at 0, tick 3 finds nothing new to draw.
TEST_F(ActivityDisplayTest, NewestEntryFoundAfterTheLogWraps) {
  SendMidi(0, 1, {0x90, 0, 1});
  ShowLastOutData(1);
  for (int i = 1; i < kOutputLogEntries; ++i) {
    SendMidi(0, 1, {0x90, static_cast<uint8_t>(i % 128), 1});
  }
  ASSERT_EQ(LastMidiOutBuffer.writeIndex.load(), 0);
  ShowLastOutData(2);
  ASSERT_EQ(fake.outputs.size(), 2u);
  EXPECT_EQ(fake.outputs[1].first, "ZM Port 1:    1 NON 127   1");  // entry 1023
  EXPECT_EQ(LastMidiOutBuffer.readIndex.load(), 0);
  ShowLastOutData(3);
  EXPECT_EQ(fake.outputs.size(), 2u);  // unchanged log: no redraw
}

TEST_F(ActivityDisplayTest, StatusStateAndForcedRedraw) {
  // States are shown one-based: gCurrentState 0 reads "1" and 2 reads "3".
  ShowLastOutData(1);
  EXPECT_TRUE(fake.outputs.empty());  // nothing sent yet
  EXPECT_EQ(fake.states, std::vector<std::string>{"1"});
  EXPECT_EQ(gNewState, -1);  // the state the patch list shows is the patch list's own

  gCurrentState.store(2);
  ShowLastOutData(2);
  EXPECT_EQ(fake.states.back(), "3");

  // A view switch with nothing sent redraws only the state.
  gStatus2Update = 10;
  ShowLastOutData(5);
  EXPECT_EQ(fake.states.size(), 2u);  // not yet due
  ShowLastOutData(10);
  EXPECT_EQ(fake.states.size(), 3u);
  EXPECT_TRUE(fake.outputs.empty());
  EXPECT_EQ(gStatus2Update, 0);

  // Tick 11 draws the new output. The forced redraw at tick 12 draws it again, so a forced redraw
  // also repeats the last output once something was sent.
  SendMidi(0, 0, {0x90, 60, 1});
  ShowLastOutData(11);
  gStatus2Update = 12;
  ShowLastOutData(12);
  ASSERT_EQ(fake.outputs.size(), 2u);
  EXPECT_EQ(fake.outputs[1].first, "QuickTime:    1 NON  60   1");
}

// Two display passes and a status pass must leave the write indices, the log entry and the
// per-line records as the sender left them, including the action pointer.
TEST_F(ActivityDisplayTest, DisplayNeverWritesWhatTheTickOwns) {
  SendMidi(2, 0, {0x90, 60, 100});
  SendOSC(3, 0, kOSCControlKind, 1, 0.25f);
  const int mw = LastMidiOutBuffer.writeIndex.load();
  const int ow = LastOSCOutBuffer.writeIndex.load();
  const MidiEventEntry before = ReadMidiOutLog(0);
  ShowSendOutData();
  ShowSendOutData();
  ShowLastOutData(1);
  EXPECT_EQ(LastMidiOutBuffer.writeIndex.load(), mw);
  EXPECT_EQ(LastOSCOutBuffer.writeIndex.load(), ow);
  const MidiEventEntry after = ReadMidiOutLog(0);
  EXPECT_EQ(before.evData1, after.evData1);
  EXPECT_EQ(MidiDisplayBuffer[2].dispData1.load(), 60);
  EXPECT_EQ(OSCDisplayBuffer[3].dispValue.load(), 0.25f);
  EXPECT_EQ(MidiDisplayBuffer[2].dispAction.load(), &action);
}

// Only timer 1 differs from its shown value (0.5 against 0), so one row is refreshed, numbered 2.
// That pass stores 0.5 as the shown value, so the second pass refreshes nothing.
TEST_F(ActivityDisplayTest, TimerRowsRefreshOnlyWhenChanged) {
  _tsrc timers[2]{};
  TimerList[0] = &timers[0];
  TimerList[1] = &timers[1];
  gMaxTimers = 2;
  timers[1].tsrcValue = 0.5f;
  gSourceSelect = kSourceSelectTimers;
  ShowActivity();
  EXPECT_EQ(fake.rows, (std::vector<std::pair<int, int>>{{kSourceSelectTimers, 2}}));
  ShowActivity();
  EXPECT_EQ(fake.rows.size(), 1u);
  EXPECT_EQ(timers[1].tsrcShownValue, 0.5f);
  // The timers are locals, so the list entries are cleared before they go out of scope.
  TimerList[0] = TimerList[1] = nullptr;
  gMaxTimers = 0;
}

struct FakeAudio : AudioHooks {
  std::vector<std::vector<int>> updates;
  void UpdateAudioBrowserRows(const std::vector<int>& ids) override { updates.push_back(ids); }
};

// Selections 0, 9 and -1 refresh nothing, and HID refreshes its whole browser. Audio refreshes per
// record and only within gMaxAudioMessages (1), so record 0 is reported once, as id 1. The second
// audio pass sees the stored shown value and stays quiet.
TEST_F(ActivityDisplayTest, SourceKindChoosesTheBrowserRefreshed) {
  _asrc audio[2]{};
  AudioMessageList[0] = &audio[0];
  AudioMessageList[1] = &audio[1];
  gMaxAudioMessages = 1;
  audio[0].asrcValue = 0.5f;
  FakeAudio audioHooks;
  SetAudioHooks(&audioHooks);

  // FakeActivity has no RefreshSourceBrowser, so this subclass adds one to see which browser is
  // redrawn.
  struct BrowserHook : FakeActivity {
    std::vector<int> browsers;
    void RefreshSourceBrowser(int kind) override { browsers.push_back(kind); }
  } hooks;
  SetActivityHooks(&hooks);
  for (int select : {0, 9, -1, kSourceSelectHID, kSourceSelectAudio, kSourceSelectAudio}) {
    gSourceSelect = select;
    ShowActivity();
  }
  EXPECT_EQ(hooks.browsers, std::vector<int>{kSourceSelectHID});
  // Only the changed record, only once; the shown value is range-scaled.
  ASSERT_EQ(audioHooks.updates.size(), 1u);
  EXPECT_EQ(audioHooks.updates[0], std::vector<int>{1});
  EXPECT_FLOAT_EQ(audio[0].asrcShownValue, 0.5f * gDataRange.load());
  EXPECT_TRUE(hooks.rows.empty());

  // The audio records are locals, so the hooks and list pointers are cleared before the test
  // returns.
  SetAudioHooks(nullptr);
  AudioMessageList[0] = AudioMessageList[1] = nullptr;
  gMaxAudioMessages = 0;
}

}  // namespace
}  // namespace zm
