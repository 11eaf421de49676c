// Which lines a drop fills: replacing sources, the end of the state, whole sources, a full action
// list.
#include "tests/engine/connect_fixture.h"

namespace zm::test {
namespace {

TEST_F(ConnectTest, ReplacingASourceOfAnotherKindKeepsTheAction) {
  AddAction();
  _action* second = AddAction();
  second->actFilter = 0.0f;
  gDragType = kSrcHID;
  ConnectSourceToAction(0, HidItem(1, 2), 1);
  ASSERT_EQ(Line(0, 0).patchSrcType, kSrcHID);
  PatchData[0][0].patchAction = second;
  PatchData[0][0].patchActNr = 1;
  const int actions = gMaxActions;

  // The HID copy is freed (the leak checker of the sanitizer build would see it otherwise).
  gDragType = kSrcTimer;
  ConnectSourceToAction(0, 2, 1);
  const PatchRecord& l = Line(0, 0);
  EXPECT_EQ(l.patchSrcType, kSrcTimer);
  EXPECT_EQ(l.patchSrcTimerID, 1);
  EXPECT_EQ(l.patchSrc.timer->tsrcID, 1);
  EXPECT_EQ(l.patchAction, second);
  EXPECT_EQ(l.patchActNr, 1);
  EXPECT_EQ(gMaxActions, actions);
  EXPECT_EQ(gMaxPatches[0], 1);
  // A timer fixes the filter of the kept action too.
  EXPECT_EQ(second->actFilter, 1.0f / 4096.0f);

  // MIDI over the timer: the line is redrawn and counted as a MIDI line.
  ui = RecordingConnectHooks{};
  gDragType = kSrcMIDI;
  ConnectSourceToAction(0, 0x40C, 1);
  EXPECT_EQ(Line(0, 0).patchSrcType, kSrcMIDI);
  EXPECT_EQ(Line(0, 0).patchAction, second);
  EXPECT_EQ(ui.redrawn, std::vector<int>{0});
  EXPECT_EQ(gMaxMidiPatches[0], 1);
  EXPECT_EQ(gMaxActions, actions);

  // Same kind: overwritten in place.
  const _msrc* before = Line(0, 0).patchSrc.midi;
  ConnectSourceToAction(0, MidiItem(1, 0, 0), 1);
  EXPECT_EQ(Line(0, 0).patchSrc.midi, before);
  EXPECT_EQ(before->msrcPortID, 2222);
  EXPECT_EQ(before->msrcStatus, 0x90);
  EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(ConnectTest, NoMemoryForTheCopyKeepsTheLineAsItWas) {
  AddAction();
  FillTimerLines(0, 1);
  _tsrc* old = Line(0, 0).patchSrc.timer;

  // Another kind over the timer: the new record cannot be had, the timer stays.
  RefuseSourceAllocationsForTests(1);
  gDragType = kSrcOSC;
  ConnectSourceToAction(0, 1, 1);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Memory Allocation Error!");
  EXPECT_EQ(Line(0, 0).patchSrcType, kSrcTimer);
  EXPECT_EQ(Line(0, 0).patchSrc.timer, old);
  EXPECT_EQ(Line(0, 0).patchAction, ActionList[0]);

  // An empty line stays empty and no action is made.
  RefuseSourceAllocationsForTests(1);
  ConnectSourceToAction(1, 1, 1);
  EXPECT_EQ(alerts.shown.size(), 2u);
  EXPECT_EQ(Line(0, 1).patchSrc.any, nullptr);
  EXPECT_EQ(gMaxPatches[0], 1);
  EXPECT_EQ(gMaxActions, 1);
}

TEST_F(ConnectTest, WholeDeviceOntoLine23FillsTwoLinesThenReportsAFullList) {
  AddAction();
  FillTimerLines(0, 23);
  ConnectDeviceToActions(23, 1, 1);

  EXPECT_EQ(gMaxPatches[0], 25);
  for (int l : {23, 24}) {
    ASSERT_EQ(Line(0, l).patchSrcType, kSrcHID) << l;
    EXPECT_EQ(Line(0, l).patchSrc.hid->hsrcCookie, 10 + l - 23);
  }
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Patch List full!");
  EXPECT_EQ(gMaxActions, 3);
  // Nothing spilled into the next state.
  EXPECT_EQ(Line(1, 0).patchSrc.any, nullptr);
  EXPECT_EQ(gMaxPatches[1], 0);
  // The names of the visible lines only; the Edit menu is refreshed once.
  ASSERT_EQ(hidUi.texts.size(), 2u);
  EXPECT_EQ(hidUi.texts[0].first, 23);
  EXPECT_EQ(hidUi.texts[1].first, 24);
  EXPECT_EQ(ui.editMenus, 1);
}

TEST_F(ConnectTest, AFullStateLeavesTheNextStateUntouched) {
  AddAction();
  FillTimerLines(0, 25);
  FillTimerLines(1, 1);
  _tsrc* nextStateSource = Line(1, 0).patchSrc.timer;

  // A drop of several rows at the end of the page goes past line 24.
  gDragType = kSrcOSC;
  ConnectSourceToAction(24, 1, 1);  // replaces line 24
  ConnectSourceToAction(25, 2, 1);
  ConnectSourceToAction(26, 3, 1);
  EXPECT_EQ(Line(0, 24).patchSrcType, kSrcOSC);
  EXPECT_EQ(alerts.shown.size(), 2u);
  for (const auto& a : alerts.shown) EXPECT_EQ(a.title, "Patch List full!");
  EXPECT_EQ(Line(1, 0).patchSrc.timer, nextStateSource);
  EXPECT_EQ(Line(1, 0).patchSrcType, kSrcTimer);
  EXPECT_EQ(gMaxPatches[1], 1);
  EXPECT_EQ(gMaxActions, 1);

  // The last state row: a line past the end touches nothing beyond the array.
  gCurrentState.store(kStateRows - 1);
  FillTimerLines(kStateRows - 1, 25);
  alerts.shown.clear();
  EXPECT_EQ(ConnectOSC2Action(25, 1, 1), kConnectNoLine);
  EXPECT_EQ(ConnectOSC2Action(-1, 1, 1), kConnectNoLine);
  // A page offset past the state's lines is the same.
  gCurrentState.store(0);
  gPageOffset = 25;
  EXPECT_EQ(ConnectOSC2Action(0, 1, 1), kConnectNoLine);
}

TEST_F(ConnectTest, ActionListFullRaisesAlert39OnceForAWholeSource) {
  for (int i = 0; i < kMaxActions; ++i) AddAction();
  FillTimerLines(0, 1);
  ConnectDeviceToActions(1, 2, 1);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Maximum amount of Actions reached!");
  EXPECT_EQ(gMaxPatches[0], 1);
  EXPECT_EQ(Line(0, 1).patchSrc.any, nullptr);

  // One row: the line stays empty and no further alert comes from the connect.
  alerts.shown.clear();
  gDragType = kSrcSerial;
  ConnectSourceToAction(1, SerialItem(1, 0), 1);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Maximum amount of Actions reached!");
  EXPECT_EQ(gMaxPatches[0], 1);
  EXPECT_EQ(Line(0, 1).patchSrc.any, nullptr);
  EXPECT_EQ(Line(0, 1).patchSrcType, 0);

  // The first action can still be used.
  alerts.shown.clear();
  ConnectSourceToAction(1, SerialItem(1, 0), 0);
  EXPECT_TRUE(alerts.shown.empty());
  EXPECT_EQ(Line(0, 1).patchAction, ActionList[0]);
}

// Every kind of whole source onto an empty state with a single action: the first element adapts
// that action, the others get new actions.
TEST_F(ConnectTest, WholeSourcesFillConsecutiveLines) {
  struct Case {
    const char* what;
    void (*connect)(int, int, int);
    int kind;
    int elements;
    char nameHook;  // 0: the HID names
  } cases[] = {
      {"HID device", &ConnectDeviceToActions, kSrcHID, kTestHidElements, 0},
      {"Wii Remote", &ConnectWiiToActions, kSrcWii, kTestWiiElements, 'W'},
      {"serial board", &ConnectSerialToActions, kSrcSerial, kTestSerialInputs, 'S'},
      {"video object", &ConnectVideoToActions, kSrcVideo, kVideoObjectElements, 'V'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineModel();
    AddAction();
    ui = RecordingConnectHooks{};
    hidUi.texts.clear();

    c.connect(0, 0, 1);            // no source 0
    c.connect(0, c.kind == kSrcHID ? kTestHidDevices + 1 : 2, 1);  // past the list
    EXPECT_EQ(gMaxPatches[0], 0);

    c.connect(0, 1, 1);
    ASSERT_EQ(gMaxPatches[0], c.elements);
    for (int k = 0; k < c.elements; ++k) {
      ASSERT_EQ(Line(0, k).patchSrcType, c.kind);
      EXPECT_EQ(Line(0, k).patchActNr, k);
    }
    EXPECT_EQ(gMaxActions, c.elements);
    if (c.kind == kSrcHID) {
      // Element 0 is a button: the single action was adapted.
      EXPECT_EQ(ActionName(0), "Note 48 on channel 1");
      EXPECT_EQ(hidUi.texts.size(), static_cast<size_t>(c.elements));
    } else if (c.kind == kSrcVideo) {
      EXPECT_EQ(ActionName(0), "Control 1 on channel 1");
      ASSERT_EQ(ui.names.size(), static_cast<size_t>(c.elements));
      EXPECT_EQ(ui.names[5], std::make_tuple('V', 0, 0, 5));
    } else {
      EXPECT_EQ(ActionName(0), "Note 48 on channel 1");
      ASSERT_EQ(ui.names.size(), 1u);
      EXPECT_EQ(ui.names[0], std::make_tuple(c.nameHook, 0, 0, -1));
    }
    EXPECT_TRUE(alerts.shown.empty());
  }
}

TEST_F(ConnectTest, ConnectedCopiesAreFoundAndOwnedByTheLine) {
  AddAction();
  FillTimerLines(0, 1);
  gDragType = kSrcWii;
  ConnectSourceToAction(1, WiiItem(1, 3), 1);
  gDragType = kSrcSerial;
  ConnectSourceToAction(2, SerialItem(1, 3), 1);
  gDragType = kSrcVideo;
  ConnectSourceToAction(3, VideoItem(1, 3), 1);

  EXPECT_NE(Line(0, 1).patchSrc.wii, WiiRemoteList[0]->wreElements[3]);
  EXPECT_EQ(Line(0, 1).patchSrc.wii->wsrcNotFound, 0);
  EXPECT_EQ(WiiRemoteList[0]->wreElements[3]->wsrcNotFound, 1);
  EXPECT_EQ(Line(0, 2).patchSrc.serial->ssrcNotFound, 0);
  EXPECT_EQ(SerialDeviceList[0]->serDevElements[3]->ssrcNotFound, 1);
  EXPECT_EQ(Line(0, 3).patchSrc.video->vsrcUnbound, 0);
  EXPECT_EQ(VideoObjectList[0]->voElements[3]->vsrcUnbound, 1);
  EXPECT_EQ(gMaxPatches[0], 4);
}

}  // namespace
}  // namespace zm::test
