// Decoding the browsers' item ids into patch-line sources, and choosing the line's action.
#include <cmath>

#include "tests/engine/connect_fixture.h"

namespace zm::test {
namespace {

// Filter value an action holding filter 0 is expected to carry after a connect that fixes it,
// compared exactly against actFilter.
constexpr float kFilter = 1.0f / 4096.0f;

// What a line's copy says about the live record it came from.
struct Decoded {
  // Copied from patchSrcType, or -1 when Describe meets a kind it does not handle, so an unknown
  // kind fails on this field first.
  int kind;
  int a;  // HID list position / MIDI port id / timer id / OSC id / Wii element / audio id /
          // serial input / video element
  int b;  // HID cookie / MIDI channel / Wii type / serial pin number / video range (else 0)
  // Stays 0 for HID, which has no id field on the line.
  int c;  // MIDI status / the kind's id field of the line
};

// Reads the record through the union member that matches patchSrcType, so it must only see lines
// whose source is filled; every known kind dereferences its pointer, and callers assert the line
// count first.
Decoded Describe(const PatchRecord& l) {
  switch (l.patchSrcType) {
    case kSrcHID: return {kSrcHID, l.patchSrc.hid->hsrcListID, l.patchSrc.hid->hsrcCookie, 0};
    case kSrcMIDI:
      return {kSrcMIDI, l.patchSrc.midi->msrcPortID, l.patchSrc.midi->msrcChannel,
              l.patchSrc.midi->msrcStatus};
    case kSrcTimer: return {kSrcTimer, l.patchSrc.timer->tsrcID, 0, l.patchSrcTimerID};
    case kSrcOSC: return {kSrcOSC, l.patchSrc.osc->osrcID, 0, l.patchSrcOSCMessageID};
    case kSrcWii:
      return {kSrcWii, l.patchSrc.wii->wsrcElemID, l.patchSrc.wii->wsrcType, l.patchSrcWiiElemID};
    case kSrcAudio: return {kSrcAudio, l.patchSrc.audio->asrcID, 0, l.patchSrcAudioID};
    case kSrcSerial:
      return {kSrcSerial, l.patchSrc.serial->ssrcElemIndex, l.patchSrc.serial->ssrcPinNumber,
              l.patchSrcSerialID};
    case kSrcVideo:
      return {kSrcVideo, l.patchSrc.video->vsrcElemIndex, l.patchSrc.video->vsrcRange,
              l.patchSrcVideoID};
    // An unknown kind gives -1 and zeros instead of touching the union.
    default: return {-1, 0, 0, 0};
  }
}

// Each item id must land in the line's own copy with the fields below. Timer item 2 gives tsrcID 1
// and OSC item 3 gives id 2, so those item ids are one-based and the stored ids zero-based. The
// HID cookies 23 and 10 and the MIDI port ids 1111 and 2222 are the fixture's values for those
// elements and ports.
TEST_F(ConnectTest, ItemIdsDecodeToTheLiveRecord) {
  struct Case {
    const char* what;
    int dragType;
    int item;
    Decoded want;
  } cases[] = {
      {"HID device 2 element 3", kSrcHID, HidItem(2, 3), {kSrcHID, 2, 23, 0}},
      {"HID device 1 element 0", kSrcHID, HidItem(1, 0), {kSrcHID, 1, 10, 0}},
      {"MIDI 0x40C", kSrcMIDI, 0x40C, {kSrcMIDI, 1111, 2, 0xB0}},
      {"MIDI port 1 ch 16 bend", kSrcMIDI, MidiItem(1, 15, 4), {kSrcMIDI, 2222, 15, 0xE0}},
      {"MIDI port 0 ch 1 note", kSrcMIDI, 0x401, {kSrcMIDI, 1111, 0, 0x90}},
      {"timer 2", kSrcTimer, 2, {kSrcTimer, 1, 0, 1}},
      {"OSC slot 3", kSrcOSC, 3, {kSrcOSC, 2, 0, 2}},
      {"Wii button 4", kSrcWii, WiiItem(1, 4), {kSrcWii, 4, 1, 4}},
      {"Wii axis 15", kSrcWii, WiiItem(1, 15), {kSrcWii, 15, 2, 15}},
      {"audio pitch of channel 2", kSrcAudio, 4, {kSrcAudio, 3, 0, 3}},
      {"serial digital pin 0", kSrcSerial, SerialItem(1, 6), {kSrcSerial, 6, 0, 6}},
      {"serial last input", kSrcSerial, SerialItem(1, 19), {kSrcSerial, 19, 13, 19}},
      {"video x centre", kSrcVideo, VideoItem(1, 2), {kSrcVideo, 2, 320, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineModel();
    // The reset also drops the timers, and timer items only decode while the timer list holds
    // them.
    AddTimers(kTestTimers);
    // The drag kind picks which decoder reads the item id; the same number means different things
    // per kind.
    gDragType = c.dragType;
    ConnectSourceToAction(0, c.item, 1);
    ASSERT_EQ(gMaxPatches[0], 1);
    const Decoded got = Describe(Line(0, 0));
    EXPECT_EQ(got.kind, c.want.kind);
    EXPECT_EQ(got.a, c.want.a);
    EXPECT_EQ(got.b, c.want.b);
    EXPECT_EQ(got.c, c.want.c);
    // A decodable item raises no alert.
    EXPECT_TRUE(alerts.shown.empty());
  }
}

// Item 0x40C decodes to a controller row on the stored channel 2, which the source name and the
// action name show one-based as channel 3.
TEST_F(ConnectTest, MidiControllerRowMakesAControllerSourceAndAction) {
  gDragType = kSrcMIDI;
  ConnectSourceToAction(0, 0x40C, 1);
  const PatchRecord& l = Line(0, 0);
  ASSERT_EQ(l.patchSrcType, kSrcMIDI);
  EXPECT_EQ(l.patchSrc.midi->msrcPortID, 1111);
  EXPECT_EQ(l.patchSrc.midi->msrcChannel, 2);
  EXPECT_EQ(l.patchSrc.midi->msrcStatus, 0xB0);
  EXPECT_EQ(l.patchSrc.midi->msrcNotFound, 0);
  EXPECT_EQ(FieldText(l.patchSrc.midi->msrcName, 64), "KeysIn/3/Cont. Ctrl.");
  // With no action in the list, the connect creates one and the line points at it.
  ASSERT_EQ(gMaxActions, 1);
  EXPECT_EQ(l.patchAction, ActionList[0]);
  EXPECT_EQ(ActionName(0), "Cont. Ctr. on channel 3");
  EXPECT_EQ(ActionList[0]->outEvent.outStatus, kOutMidiControl);
  EXPECT_EQ(ActionList[0]->outEvent.midiChannel, 2);
  // The MIDI line count is kept apart from the line total and must count this line.
  EXPECT_EQ(gMaxMidiPatches[0], 1);
}

// A 63-character source name fills a 64-byte field exactly: all 63 characters survive and byte 63
// holds the terminator.
TEST_F(ConnectTest, LongMidiSourceNameIsCutToTheField) {
  CopyToField(gMidiSourceStrings[0], 64, std::string(63, 'x'));
  // The per-kind connect returns 0 when the line was filled.
  EXPECT_EQ(ConnectMidi2Action(0, 0x401, 1), 0);
  const char* name = Line(0, 0).patchSrc.midi->msrcName;
  EXPECT_EQ(FieldText(name, 64), std::string(63, 'x'));
  EXPECT_EQ(name[63], '\0');
}

// No case resets the model, so an id that wrongly connected would also break every later case's
// count checks.
TEST_F(ConnectTest, ItemIdsThatNameNothingConnectNothing) {
  struct Case {
    int dragType;
    int item;
  } cases[] = {
      {kSrcHID, 0},
      {kSrcHID, HidItem(1, -1)},                 // a device row's own number range
      {kSrcHID, HidItem(1, kTestHidElements)},   // past the device's elements
      {kSrcHID, HidItem(3, 0)},                  // no third device
      {kSrcMIDI, 0x400},
      {kSrcMIDI, MidiItem(2, 0, 0)},             // third port not connected
      {kSrcTimer, 0},
      {kSrcTimer, kTestTimers + 1},
      {kSrcOSC, kTestOscSlots + 1},
      {kSrcWii, 1},                              // a remote row
      {kSrcWii, WiiItem(1, -1)},
      {kSrcWii, WiiItem(1, kTestWiiElements)},
      {kSrcWii, WiiItem(2, 0)},
      {kSrcAudio, 2 * kTestAudioChannels + 1},
      {kSrcSerial, SerialItem(1, -1)},
      {kSrcSerial, SerialItem(1, 20)},
      {kSrcSerial, SerialItem(2, 0)},
      {kSrcVideo, VideoItem(1, -1)},
      {kSrcVideo, VideoItem(1, 6)},
      {kSrcVideo, VideoItem(2, 0)},
      {8, 1},                                    // no such kind
      {-1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.dragType << " item " << c.item);
    gDragType = c.dragType;
    ConnectSourceToAction(0, c.item, 1);
    EXPECT_EQ(gMaxPatches[0], 0);
    EXPECT_EQ(Line(0, 0).patchSrc.any, nullptr);
    EXPECT_EQ(gMaxActions, 0);
  }
  // Ids that name nothing fail silently rather than alerting.
  EXPECT_TRUE(alerts.shown.empty());
}

// The action a dropped row gets, by mode and kind.
TEST_F(ConnectTest, ActionChoiceByModeAndKind) {
  // Mode 0 always keeps action 0. Mode 1 makes a new action when the state already has lines. On
  // an empty state it rewrites action 0 into a note for HID buttons, Wii axes and serial inputs,
  // or into a controller for video, and leaves it as it was for HID axes and MIDI.
  struct Case {
    const char* what;
    int dragType;
    int item;
    int mode;
    bool emptyState;    // else the state already has one line
    int wantActNr;
    int wantActions;    // actions afterwards (one existed)
    int wantStatus;     // output of the line's action
    const char* wantName;
    bool wantFilterFix;  // the line's action had filter 0 and got 1/4096
  } cases[] = {
      {"HID button, new action", kSrcHID, HidItem(1, 0), 1, false, 1, 2, kOutMidiNote,
       "Note 50 on channel 1", false},
      {"HID axis, new action", kSrcHID, HidItem(1, 2), 1, false, 1, 2, kOutMidiControl,
       "Controller 2 on channel 1", false},
      {"HID button, first action", kSrcHID, HidItem(1, 0), 0, false, 0, 1, kOutMidiControl,
       "Original", false},
      {"HID button, empty state: adapted", kSrcHID, HidItem(1, 0), 1, true, 0, 1, kOutMidiNote,
       "Note 48 on channel 1", false},
      {"HID button, empty state, option: unchanged", kSrcHID, HidItem(1, 0), 0, true, 0, 1,
       kOutMidiControl, "Original", false},
      {"HID axis, empty state: not adapted", kSrcHID, HidItem(1, 2), 1, true, 0, 1,
       kOutMidiControl, "Original", false},
      {"MIDI note row", kSrcMIDI, MidiItem(0, 4, 0), 1, false, 1, 2, kOutMidiNote,
       "Notes on channel 5", false},
      {"MIDI program row", kSrcMIDI, MidiItem(0, 0, 2), 1, false, 1, 2, kOutMidiProgram,
       "Prg. Change on channel 1", false},
      {"MIDI pressure row", kSrcMIDI, MidiItem(1, 9, 3), 1, false, 1, 2, kOutMidiPressure,
       "Aftertouch on channel 10", false},
      {"MIDI bend row", kSrcMIDI, MidiItem(0, 1, 4), 1, false, 1, 2, kOutMidiPitchBend,
       "Pitch Bend on channel 2", false},
      {"MIDI, empty state: not adapted", kSrcMIDI, MidiItem(0, 0, 0), 1, true, 0, 1,
       kOutMidiControl, "Original", false},
      {"timer, new action", kSrcTimer, 1, 1, false, 1, 2, kOutMidiControl,
       "Controller 2 on channel 1", false},
      {"timer, first action: filter fixed", kSrcTimer, 1, 0, false, 0, 1, kOutMidiControl,
       "Original", true},
      {"OSC, first action: no filter fix", kSrcOSC, 1, 0, false, 0, 1, kOutMidiControl,
       "Original", false},
      {"Wii button, new action", kSrcWii, WiiItem(1, 0), 1, false, 1, 2, kOutMidiNote,
       "Note 50 on channel 1", false},
      {"Wii axis, new action", kSrcWii, WiiItem(1, 12), 1, false, 1, 2, kOutMidiControl,
       "Controller 2 on channel 1", false},
      {"Wii axis, empty state: adapted", kSrcWii, WiiItem(1, 12), 1, true, 0, 1, kOutMidiNote,
       "Note 48 on channel 1", true},
      {"Wii, first action: filter fixed", kSrcWii, WiiItem(1, 0), 0, false, 0, 1,
       kOutMidiControl, "Original", true},
      {"audio, first action: filter fixed", kSrcAudio, 1, 0, false, 0, 1, kOutMidiControl,
       "Original", true},
      {"serial 1-bit input, new action", kSrcSerial, SerialItem(1, 6), 1, false, 1, 2,
       kOutMidiNote, "Note 50 on channel 1", false},
      {"serial 10-bit input, new action", kSrcSerial, SerialItem(1, 0), 1, false, 1, 2,
       kOutMidiControl, "Controller 2 on channel 1", false},
      {"serial, empty state: adapted", kSrcSerial, SerialItem(1, 0), 1, true, 0, 1,
       kOutMidiNote, "Note 48 on channel 1", true},
      {"video, new action", kSrcVideo, VideoItem(1, 0), 1, false, 1, 2, kOutMidiControl,
       "Controller 2 on channel 1", false},
      {"video, empty state: adapted", kSrcVideo, VideoItem(1, 2), 1, true, 0, 1,
       kOutMidiControl, "Control 1 on channel 1", true},
      {"video, empty state, option: unchanged", kSrcVideo, VideoItem(1, 2), 0, true, 0, 1,
       kOutMidiControl, "Original", true},
  };
  // Each case rebuilds the one starting action so its fields show whether the connect rewrote it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineModel();
    AddTimers(kTestTimers);
    _action* first = AddAction();
    CopyToField(first->actName, 32, "Original");
    // Starts at 0 so the 1/4096 fix is visible; the kinds that fix it here are timer, Wii, audio,
    // serial and video, never HID, MIDI or OSC.
    first->actFilter = 0.0f;
    // Channel 5 and data 7 are marks: adaptation sets them to 0 and 48, or to 0 and 1 for video.
    first->outEvent.midiChannel = 5;
    first->outEvent.midiDat1 = 7;
    if (!c.emptyState) FillTimerLines(0, 1);
    const int at = gMaxPatches[0];
    // Clears the recorded UI calls so only this connect's calls are compared.
    ui = RecordingConnectHooks{};

    gDragType = c.dragType;
    ConnectSourceToAction(at, c.item, c.mode);

    ASSERT_EQ(gMaxPatches[0], at + 1);
    const PatchRecord& l = Line(0, at);
    EXPECT_EQ(l.patchSrcType, c.dragType);
    EXPECT_EQ(l.patchActNr, c.wantActNr);
    ASSERT_EQ(gMaxActions, c.wantActions);
    ASSERT_EQ(l.patchAction, ActionList[c.wantActNr]);
    EXPECT_EQ(l.patchAction->outEvent.outStatus, c.wantStatus);
    EXPECT_EQ(ActionName(c.wantActNr), c.wantName);
    if (c.wantActNr == 0) {
      // Adaptation is read from the expected name, since every untouched case keeps the name
      // "Original".
      const bool adapted = std::string(c.wantName) != "Original";
      EXPECT_EQ(first->outEvent.midiChannel, adapted ? 0 : 5);
      EXPECT_EQ(first->outEvent.midiDat1, adapted ? (c.dragType == kSrcVideo ? 1 : 48) : 7);
      // Rows are recorded only when action 0 was rewritten.
      EXPECT_EQ(ui.rows.empty(), !adapted);
      EXPECT_EQ(first->actFilter, c.wantFilterFix ? kFilter : 0.0f);
      EXPECT_TRUE(ui.newActionMenus.empty());
    } else {
      // A newly made action is announced with its own index, here always 1.
      EXPECT_EQ(ui.newActionMenus, std::vector<int>{c.wantActNr});
    }
    EXPECT_EQ(ui.enableSettings, 1);
    // The line's action menu gets the action index plus one, e.g. action 1 selects item 2.
    EXPECT_EQ(ui.actionMenus, (std::vector<std::pair<int, int>>{{at, c.wantActNr + 1}}));
    // The Edit menu is refreshed exactly once per drop.
    EXPECT_EQ(ui.editMenus, 1);
  }
  EXPECT_TRUE(alerts.shown.empty());
}

}  // namespace
}  // namespace zm::test
