// The OSC message sources without a receiver: normalisation, the tick's read of the input ring,
// the count change and the removal of patch lines, the browser and the OSC window.
#include <cmath>
#include <cstring>
#include <limits>

#include "sources/osc/osc_receiver.h"
#include "tests/sources/osc/osc_sources_fixture.h"
#include "platform/alert_table.h"
#include "platform/command_code.h"

namespace zm::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(OSCNormalise, ArgumentsMapThroughTheRange) {
  struct Case {
    const char* name;
    int32_t min, max;
    Arg arg;
    float previous;
    float expected;
  };
  const Case cases[] = {
      {"int at max", 0, 127, I(127), 0.3f, 1.0f},
      {"int inside", 0, 127, I(64), 0.3f, 64.0f / 127.0f},
      {"int below", 0, 127, I(-5), 0.3f, 0.0f},
      {"int above", 0, 127, I(200), 0.3f, 1.0f},
      {"empty range at the value", 10, 10, I(10), 0.3f, 1.0f},
      {"empty range below", 10, 10, I(9), 0.3f, 0.0f},
      {"float inside", 0, 1, F(0.25f), 0.3f, 0.25f},
      {"NaN keeps the value", 0, 1, F(kNaN), 0.3f, 0.3f},
      {"+inf", 0, 1, F(kInf), 0.3f, 1.0f},
      {"-inf", 0, 1, F(-kInf), 0.3f, 0.0f},
      {"min above max, between", 10, 5, I(7), 0.3f, 0.0f},
      {"min above max, above both", 10, 5, I(12), 0.3f, 1.0f},
      {"widest range", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
       I(0), 0.3f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    _osrc s{};
    SetOSCSourceDefaults(&s, 0);
    s.osrcRangeMin = c.min;
    s.osrcRangeMax = c.max;
    CheckOSCSource(&s);  // range kept in step, without overflow
    const float v = NormaliseOSCArgument(s, MakeEntry("/a", {c.arg}), c.previous);
    EXPECT_FLOAT_EQ(v, c.expected);
  }
}

TEST(OSCNormalise, PositionCountsFromTheLastArgumentAndARangeOutOfStepStaysInside) {
  _osrc s{};
  SetOSCSourceDefaults(&s, 0);
  s.osrcRangeMax = 100;
  s.osrcRange = 100.0f;
  const OSCInputEntry e = MakeEntry("/a", {I(10), I(20), I(30)});
  s.oscrParmIndex = 0;
  EXPECT_FLOAT_EQ(NormaliseOSCArgument(s, e, 0.0f), 0.30f);
  s.oscrParmIndex = 2;
  EXPECT_FLOAT_EQ(NormaliseOSCArgument(s, e, 0.0f), 0.10f);
  s.oscrParmIndex = 5;  // beyond what the message carried
  EXPECT_FLOAT_EQ(NormaliseOSCArgument(s, e, 0.7f), 0.0f);
  s.oscrParmIndex = 99;  // never stored like this, read as position 0
  EXPECT_FLOAT_EQ(NormaliseOSCArgument(s, e, 0.0f), 0.30f);

  // A mixed message: each position read by its own argument's type.
  s.osrcRange = 100.0f;
  const OSCInputEntry mixed = MakeEntry("/a", {F(1.5f), I(7)});
  s.oscrParmIndex = 0;
  EXPECT_FLOAT_EQ(NormaliseOSCArgument(s, mixed, 0.0f), 0.07f);
  s.oscrParmIndex = 1;
  EXPECT_FLOAT_EQ(NormaliseOSCArgument(s, mixed, 0.0f), 0.015f);
  const OSCInputEntry mixed2 = MakeEntry("/a", {I(50), F(25.0f)});
  s.oscrParmIndex = 0;
  EXPECT_FLOAT_EQ(NormaliseOSCArgument(s, mixed2, 0.0f), 0.25f);

  s.oscrParmIndex = 0;
  for (float range : {0.0f, -4.0f, 10.0f}) {
    SCOPED_TRACE(range);
    s.osrcRange = range;
    const float v = NormaliseOSCArgument(s, e, 0.0f);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(OSCSourceRecord, DefaultsAndCheckOfARecordFromAFile) {
  _osrc s{};
  gOSCInputPort = 9000;
  SetOSCSourceDefaults(&s, 6);
  EXPECT_STREQ(s.osrcName, "OSC Message #7");
  EXPECT_STREQ(s.osrcAdress, "/zMcontrol/7");
  EXPECT_EQ(s.osrcID, 6);
  EXPECT_EQ(s.osrcRangeMin, 0);
  EXPECT_EQ(s.osrcRangeMax, 1);
  EXPECT_FLOAT_EQ(s.osrcRange, 1.0f);
  EXPECT_EQ(s.osrcPortID, 9000);
  EXPECT_EQ(s.osrcType, 1);
  EXPECT_EQ(CheckOSCSource(&s), 0);
  ResetOSCInputState();

  _osrc bad{};
  std::memset(bad.osrcName, 'x', sizeof bad.osrcName);
  std::memset(bad.osrcAdress, '/', sizeof bad.osrcAdress);
  bad.oscrParmIndex = 16;
  bad.oscrMaxParms = 400;
  bad.osrcType = -7;
  bad.osrcRangeMin = -3;
  bad.osrcRangeMax = 5;
  EXPECT_EQ(CheckOSCSource(&bad), 3);
  EXPECT_EQ(std::strlen(bad.osrcName), sizeof bad.osrcName - 1);
  EXPECT_EQ(std::strlen(bad.osrcAdress), sizeof bad.osrcAdress - 1);
  EXPECT_EQ(bad.oscrParmIndex, 0);
  EXPECT_EQ(bad.oscrMaxParms, 15);
  EXPECT_EQ(bad.osrcType, 1);
  EXPECT_FLOAT_EQ(bad.osrcRange, 8.0f);
}

// ---- The tick ---------------------------------------------------------------------------------------

TEST_F(OSCSourcesTest, SourcesWithOneAddressAllTakeTheEntryAndEachLineItsOwnValue) {
  MakeSources(3);
  SetAddress(0, "/fader");
  SetAddress(2, "/fader");
  SetRange(0, 0, 127);
  SetRange(2, 0, 254);
  _action* a = AddAction();
  a->actFilter = 0.0f;
  PatchRecord& l0 = OscLine(0, 0, 0);
  PatchRecord& l1 = OscLine(0, 2, 0);

  Push("/fader", {I(127)});
  SrcProcessTask();
  EXPECT_FLOAT_EQ(Src(0).osrcValue, 1.0f);
  EXPECT_FLOAT_EQ(Src(2).osrcValue, 0.5f);
  EXPECT_FLOAT_EQ(Src(1).osrcValue, 0.0f);
  EXPECT_EQ(Src(0).osrcType, kOSCTypeInt);
  EXPECT_FLOAT_EQ(l0.patchSrc.osc->osrcValue, 1.0f);
  EXPECT_FLOAT_EQ(l1.patchSrc.osc->osrcValue, 0.5f);
  ASSERT_EQ(out.sent.size(), 2u);
  EXPECT_FLOAT_EQ(out.sent[0].value, 1.0f);
  EXPECT_FLOAT_EQ(out.sent[1].value, 0.5f);
  EXPECT_EQ(OSCInputBuffer.readIndex.load(), 1);
}

TEST_F(OSCSourcesTest, ALineActsOnlyOnMessagesToItsOwnAddressInTheTickAfterThem) {
  MakeSources(2);
  SetAddress(0, "/x");
  SetAddress(1, "/y");
  // An action for each line: lines that share one act on the messages one at a time.
  for (int i = 0; i < 2; ++i) AddAction()->actFilter = 0.0f;
  OscLine(0, 0, 0);
  OscLine(0, 1, 1);
  Src(0).osrcValue = 0.0f;

  SrcProcessTask();  // nothing pending: no line runs
  EXPECT_TRUE(out.sent.empty());

  Push("/nobody", {F(0.9f)});  // no source has it: no line runs
  Push("/y", {F(0.4f)});       // only the line of /y runs
  SrcProcessTask();
  ASSERT_EQ(out.sent.size(), 1u);
  EXPECT_EQ(out.sent[0].patchIndex, 1);
  EXPECT_FLOAT_EQ(out.sent[0].value, 0.4f);
  out.sent.clear();

  // Everything that came since the last tick is taken in one tick: each message acts on the
  // lines of its own source, in the order they came, and nothing is left for later ticks.
  Push("/x", {F(0.1f)});
  Push("/y", {F(0.2f)});
  Push("/x", {F(0.25f)});
  Push("/y", {F(0.75f)});
  SrcProcessTask();
  EXPECT_EQ(out.Values(), (std::vector<float>{0.1f, 0.2f, 0.25f, 0.75f}));
  EXPECT_TRUE(OSCInputBuffer.Empty());
  out.sent.clear();
  SrcProcessTask();  // nothing new: no line runs
  EXPECT_TRUE(out.sent.empty());

  // A line added after a message came does not act on it.
  Push("/x", {F(0.6f)});
  SrcProcessTask();
  out.sent.clear();
  OscLine(0, 0, 0);
  Ticks(3);
  EXPECT_TRUE(out.sent.empty());
}

// One address on a line of each of two states, each changing to the other state: one message
// switches once.
TEST_F(OSCSourcesTest, OneMessageTogglesATwoStateAddressOnce) {
  MakeSources(2);
  SetAddress(0, "/pad");
  SetAddress(1, "/other");
  for (int target : {1, 0}) {
    _action* a = AddAction();
    a->outEvent.outStatus = kOutStateChange;
    a->actStateFixed = 0;
    a->actStateValue = target;
    a->actBehaveMode = 1;  // non-zero values only
    a->actFilter = 0.0f;
  }
  OscLine(0, 0, 0);  // line 0 of state 0: to state 1
  OscLine(1, 1, 0);  // line 0 of state 1: another address
  OscLine(1, 0, 1);  // line 1 of state 1, reached later in the same walk: to state 0
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "press and release" : "press only");
    gCurrentState = 0;
    for (int press = 1; press <= 4; ++press) {
      Push("/pad", {F(1.0f)});
      if (release) Push("/pad", {F(0.0f)});
      Ticks(5);
      EXPECT_EQ(gCurrentState.load(), press % 2) << "press " << press;
    }
  }
}

// A line whose action counts gets every value of its address in a tick, oldest first. A message
// that reaches it has a run of its own: the line beside it that sends the value on sends each one
// after the count, as one message a run would.
TEST_F(OSCSourcesTest, EveryValueOfATickReachesACountingAction) {
  MakeSources(1);
  SetAddress(0, "/c");
  AddVariables(1);
  _action* count = AddAction();
  count->actFilter = 0.0f;
  count->actStoreCmd = 6;  // variable 0 += step
  count->actStoreVar2Nr = 0;
  count->actStoreValue = 0.01f;
  _action* send = AddAction();
  send->actFilter = 0.0f;
  ResolveValuePointers();
  OscLine(0, 0, 0);
  OscLine(0, 0, 1);
  for (float v : {0.25f, 0.5f, 0.75f}) Push("/c", {F(v)});
  SrcProcessTask();
  EXPECT_EQ(out.Values(), (std::vector<float>{0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f}));
  EXPECT_NEAR(Var(0), 0.03f, 1e-6);
}

// A polling interval paces the polled sources; an OSC message is input that acts once, whether a
// tick or an input run takes it, and none is lost to a tick that holds its kind back.
TEST_F(OSCSourcesTest, APollingIntervalLosesNoMessage) {
  MakeSources(1);
  SetAddress(0, "/p");
  _action* send = AddAction();
  send->actFilter = 0.0f;
  OscLine(0, 0, 0);
  gMaxPollingInterval = 3;
  std::vector<float> sent;
  for (int i = 1; i <= 12; ++i) {
    const float v = float(i) / 16.0f;
    sent.push_back(v);
    Push("/p", {F(v)});
    if (i % 2 != 0)
      SrcProcessTask();
    else
      SrcProcessInput(kInputKindOSC);
  }
  gMaxPollingInterval = 1;
  EXPECT_EQ(out.Values(), sent);
}

TEST_F(OSCSourcesTest, TheFilterDecidesAndANaNNeverReachesTheAction) {
  MakeSources(1);
  SetAddress(0, "/x");
  _action* a = AddAction();
  a->actFilter = 0.1f;
  OscLine(0, 0, 0);

  for (float v : {0.5f, 0.55f /* moved less than the filter */, kNaN, kInf}) {
    Push("/x", {F(v)});
    SrcProcessTask();
  }
  EXPECT_EQ(out.Values(), (std::vector<float>{0.5f, 1.0f}));
  EXPECT_FALSE(std::isnan(a->actValue));
}

TEST_F(OSCSourcesTest, TheRingIndexWrapsAfterTheLastSlot) {
  MakeSources(1);
  SetAddress(0, "/x");
  OSCInputBuffer.readIndex = OSCInputRing::kLastSlot;
  OSCInputBuffer.writeIndex = OSCInputRing::kLastSlot;
  Push("/x", {F(0.5f)});
  EXPECT_EQ(OSCInputBuffer.writeIndex.load(), 0);
  DrainOSCInput();
  EXPECT_EQ(GetRawOSCData(nullptr), 1);
  EXPECT_FLOAT_EQ(Src(0).osrcValue, 0.5f);
  EXPECT_EQ(OSCInputBuffer.readIndex.load(), 0);
  DrainOSCInput();  // nothing pending: stays
  EXPECT_EQ(GetRawOSCData(nullptr), 0);
  EXPECT_EQ(OSCInputBuffer.readIndex.load(), 0);
}

TEST_F(OSCSourcesTest, BehaviourGateAndPausedEngine) {
  MakeSources(1);
  SetAddress(0, "/b");
  _action* a = AddAction();
  a->actFilter = 0.0f;
  a->actBehaveMode = 1;  // non-zero values only
  OscLine(0, 0, 0);
  Push("/b", {F(0.0f)});
  SrcProcessTask();
  Push("/b", {F(0.6f)});
  SrcProcessTask();
  EXPECT_EQ(out.Values(), (std::vector<float>{0.6f}));

  // While paused (an edit) the tick reads nothing; what was heard waits and acts after the pause.
  Push("/b", {F(0.2f)});
  gDontRun = true;
  SrcProcessTask();
  EXPECT_FALSE(OSCInputBuffer.Empty());
  gDontRun = false;
  SrcProcessTask();
  EXPECT_TRUE(OSCInputBuffer.Empty());
  EXPECT_EQ(out.Values(), (std::vector<float>{0.6f, 0.2f}));
  Push("/b", {F(0.3f)});
  SrcProcessTask();
  EXPECT_EQ(out.Values(), (std::vector<float>{0.6f, 0.2f, 0.3f}));
}

// ---- Count changes and removing lines ------------------------------------------------------------

TEST_F(OSCSourcesTest, GrowingKeepsTheSourcesAndAddsDefaults) {
  MakeSources(3);
  SetAddress(1, "/kept");
  SetRange(1, 5, 50);
  osc.prefMax = 5;
  EXPECT_TRUE(ChangeOSCInputs());
  EXPECT_EQ(gMaxOSCMessages, 5);
  EXPECT_STREQ(Src(1).osrcAdress, "/kept");
  EXPECT_EQ(Src(1).osrcRangeMax, 50);
  EXPECT_STREQ(Src(3).osrcName, "OSC Message #4");
  EXPECT_STREQ(Src(4).osrcName, "OSC Message #5");
  EXPECT_EQ(Src(4).osrcID, 4);
  EXPECT_EQ(osc.rows, 5);
  EXPECT_EQ(osc.selectedRow, 5);
  EXPECT_EQ(osc.kindEnabled, 1);
  EXPECT_EQ(gConfigChanged, 1);
}

TEST_F(OSCSourcesTest, ShrinkingToNoneDisablesTheKind) {
  for (bool patchesTab : {false, true}) {
    SCOPED_TRACE(patchesTab);
    ResetOSCSources();
    SetOSCSourceHooks(&osc);
    MakeSources(3);
    osc.patchesTab = patchesTab;
    osc.inputBrowserShown = 0;
    osc.prefMax = 0;
    EXPECT_TRUE(ChangeOSCInputs());
    EXPECT_EQ(gMaxOSCMessages, 0);
    for (auto* s : OSCMessageList) EXPECT_EQ(s, nullptr);
    EXPECT_EQ(osc.kindEnabled, 0);
    EXPECT_EQ(osc.popupItem, 1);
    EXPECT_EQ(osc.rows, 0);
    EXPECT_EQ(osc.inputBrowserShown, patchesTab ? 1 : 0);
  }
}

TEST_F(OSCSourcesTest, ShrinkingAsksWhenLinesUseTheSourcesAndKeepsThemOnNo) {
  MakeSources(5);
  AddAction();
  OscLine(0, 4, 0);
  osc.prefMax = 3;
  alerts.answers = {2};  // "No"
  EXPECT_FALSE(ChangeOSCInputs());
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "OSC Messages have been assigned");
  EXPECT_EQ(gMaxOSCMessages, 5);
  EXPECT_EQ(osc.prefMax, 5);
  EXPECT_EQ(gMaxPatches[0], 1);

  // Unused sources go without a question.
  osc.prefMax = 4;
  alerts.shown.clear();
  ResetEngineModel();
  EXPECT_TRUE(ChangeOSCInputs());
  EXPECT_TRUE(alerts.shown.empty());
  EXPECT_EQ(gMaxOSCMessages, 4);
}

TEST_F(OSCSourcesTest, ShrinkingRemovesTheLinesOfRemovedSourcesInEveryState) {
  MakeSources(5);
  AddAction();
  OscLine(0, 3, 0);  // state 0 loses all its lines
  OscLine(1, 4, 0);  // so does state 1
  OscLine(2, 0, 0);
  OscLine(2, 4, 0);
  OscLine(2, 1, 0);
  PatchData[2][0].patchSelected = 1;  // the user's selection does not survive
  osc.prefMax = 3;
  alerts.answers = {1};  // "Yes"
  EXPECT_TRUE(ChangeOSCInputs());
  EXPECT_EQ(gMaxStates, 1);
  EXPECT_EQ(gMaxPatches[0], 2);
  EXPECT_EQ(PatchData[0][0].patchSrcOSCMessageID, 0);
  EXPECT_EQ(PatchData[0][1].patchSrcOSCMessageID, 1);
  EXPECT_EQ(PatchData[0][0].patchSelected, 0);
  EXPECT_EQ(PatchData[0][2].patchSrc.any, nullptr);
  for (int s = 1; s < kStateRows; ++s) EXPECT_EQ(gMaxPatches[s], 0) << s;
  EXPECT_EQ(gMaxOSCMessages, 3);
}

TEST_F(OSCSourcesTest, RemoveOSCPatchesFromTheListedCountOnly) {
  MakeSources(2);
  AddAction();
  OscLine(0, 1, 0);
  AddLine(0, kSrcTimer, 0);
  EXPECT_EQ(RemoveOSCPatches(2), 0);
  EXPECT_EQ(RemoveOSCPatches(7), 0);
  EXPECT_EQ(gMaxPatches[0], 2);
  EXPECT_EQ(RemoveOSCPatches(1), 1);
  EXPECT_EQ(gMaxPatches[0], 1);
  EXPECT_EQ(PatchData[0][0].patchSrcType, kSrcTimer);
}

TEST_F(OSCSourcesTest, StartingWithNoSourcesDisablesTheKindAndStartsNothing) {
  InitOSCBrowser();
  EXPECT_EQ(osc.kindEnabled, 0);
  EXPECT_EQ(osc.rows, 0);
  EXPECT_EQ(osc.selectedRow, -1);
  EXPECT_FALSE(OSCInputRunning());
}

// ---- Port ---------------------------------------------------------------------------------------

TEST_F(OSCSourcesTest, PortChangeWithoutAReceiver) {
  struct Case {
    int sources;
    int port;
    bool ok;
    int expectedPort;
  };
  const Case cases[] = {
      {0, 6666, true, 6666},   // unchanged: nothing to do
      {0, 7001, true, 7001},   // no sources: taken for the next start
      {0, 0, false, 6666},     // impossible ports are refused
      {2, 70000, false, 6666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    ResetOSCSources();
    ResetOSCInputState();
    SetOSCSourceHooks(&osc);
    MakeSources(c.sources);
    alerts.shown.clear();
    osc.kindEnabled = -1;
    osc.prefPort = c.port;
    EXPECT_EQ(ChangeOSCInputPort(), c.ok);
    EXPECT_EQ(gOSCInputPort, c.expectedPort);
    EXPECT_EQ(alerts.shown.size(), c.ok ? 0u : 1u);
    if (!c.ok) {
      EXPECT_EQ(alerts.shown[0].title, "OSC Initialization error!");
      EXPECT_EQ(osc.kindEnabled, 0);
    }
  }
}

// ---- Browser --------------------------------------------------------------------------------------

TEST_F(OSCSourcesTest, BrowserItemData) {
  MakeSources(2);
  Src(1).osrcShownValue = 0.5f;
  struct Case {
    int item;
    uint32_t property;
    bool set;
    int result;
    std::string text;
  };
  const Case cases[] = {
      {2, kOSCColumnValue, false, 0, "63.50"},
      {1, kOSCColumnValue, false, 0, "0.00"},
      {2, kOSCColumnName, false, 0, "OSC Message #2"},
      {2, kOSCColumnName, true, kBrowserPropertyNotSupported, "-"},
      {0, kOSCColumnName, false, 0, "-"},
      {3, kOSCColumnName, false, 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    std::string text = "-";
    EXPECT_EQ(OSCGetSetItemData(c.item, c.property, c.set, &text), c.result);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(OSCSourcesTest, DragAfterAWholeBoardConnectsTheMessage) {
  MakeSources(2);
  AddAction();
  gSerialDragged = gDeviceDragged = gWiiDragged = gVideoDragged = 1;
  gDragType = kSrcSerial;
  std::string text;
  EXPECT_FALSE(OSCAddDragItem(0, &text));
  EXPECT_FALSE(OSCAddDragItem(3, &text));
  ASSERT_TRUE(OSCAddDragItem(2, &text));
  EXPECT_EQ(text, "OSC Message #2");
  EXPECT_EQ(gDragType, kSrcOSC);
  EXPECT_EQ(gItemDragged, 2);
  EXPECT_EQ(gSerialDragged + gDeviceDragged + gWiiDragged + gVideoDragged, 0);

  ConnectSourceToAction(0, gItemDragged, 0);
  ASSERT_EQ(gMaxPatches[0], 1);
  EXPECT_EQ(PatchData[0][0].patchSrcType, kSrcOSC);
  EXPECT_EQ(PatchData[0][0].patchSrcOSCMessageID, 1);
}

TEST_F(OSCSourcesTest, RefreshRedrawsChangedRowsOnceAndFillsTheReceivedField) {
  MakeSources(3);
  SetAddress(0, "/f");
  SetAddress(2, "/f");
  UpdateOSCList();  // nothing received yet
  EXPECT_TRUE(osc.updates.empty());

  Push("/f", {F(0.5f), I(7)});
  UpdateOSCList();
  ASSERT_EQ(osc.updates.size(), 1u);
  EXPECT_EQ(osc.updates[0], (std::vector<int>{1, 3}));
  // Position 0 holds the int 7, read as an int although the first argument is a float.
  EXPECT_FLOAT_EQ(Src(0).osrcShownValue, 1.0f);
  EXPECT_EQ(Src(0).osrcType, kOSCTypeFloat);  // the first argument's type
  EXPECT_EQ(OSCInputBuffer.readIndex.load(), 0);  // the GUI only looks
  UpdateOSCList();
  EXPECT_EQ(osc.updates.size(), 1u);
  EXPECT_FALSE(osc.fields.count(kOSCFieldReceived));  // the window is hidden

  // Open the window on row 2, receive, learn.
  OSCItemNotification(2, kBrowserItemDoubleClicked);
  EXPECT_TRUE(osc.windowShown);
  EXPECT_EQ(gSelectedOSC, 1);
  Push("/pad/3", {F(0.1f), F(0.2f), F(0.3f)});
  UpdateOSCList();
  EXPECT_EQ(osc.fields[kOSCFieldReceived], "/pad/3 0.100 0.200 0.300");
  EXPECT_EQ(gOSCMessageLength, 3);
  EXPECT_EQ(oscWindowEventHandler({OSCWindowEventKind::kCommand, 0, FourCC("Ocln")}), kEventNotHandled);
  EXPECT_STREQ(Src(1).osrcAdress, "/pad/3");
  EXPECT_STREQ(Src(1).osrcName, "/pad/3");
  EXPECT_EQ(Src(1).oscrMaxParms, 2);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(osc.popupEnabled[k], k <= 3) << k;
  EXPECT_EQ(gConfigChanged, 1);
}

// ---- Window -------------------------------------------------------------------------------------

TEST_F(OSCSourcesTest, ShowingASourceFillsTheWindowAndAnEmptySlotBeeps) {
  MakeSources(2);
  SetRange(1, -3, 90);
  Src(1).oscrParmIndex = 2;
  Src(1).oscrMaxParms = 3;
  ShowSelectedOSCMessage(1);
  EXPECT_EQ(gSelectedOSC, 1);
  EXPECT_EQ(osc.fields[kOSCFieldName], "OSC Message #2");
  EXPECT_EQ(osc.fields[kOSCFieldMin], "-3");
  EXPECT_EQ(osc.fields[kOSCFieldMax], "90");
  EXPECT_EQ(osc.fields[kOSCFieldPort], "6666");
  EXPECT_EQ(osc.fields[kOSCFieldAddress], "/zMcontrol/2");
  EXPECT_EQ(osc.popupValue, 3);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(osc.popupEnabled[k], k <= 4) << k;

  for (int slot : {-1, 2, 99}) ShowSelectedOSCMessage(slot);
  EXPECT_EQ(osc.beeps, 3);
  EXPECT_EQ(gSelectedOSC, 1);
}

TEST_F(OSCSourcesTest, CommittingTheWindowsFields) {
  struct Case {
    const char* name;
    std::string nameField, minField, maxField, addressField;
    std::string expectName, expectAddress;
    int32_t expectMin, expectMax;
    size_t alertsShown;  // a pipe character, a range field that is not a whole number, no span
  };
  const std::string longText(40, 'n');
  // The range in force before each case is the new source's 0 to 1.
  const Case cases[] = {
      {"plain", "Fader", "10", "20", "/mix/1", "Fader", "/mix/1", 10, 20, 0},
      {"not numbers", "Fader", "abc", "12x", "/mix/1", "Fader", "/mix/1", 0, 1, 1},
      {"minimum not a number", "Fader", "abc", "2", "/mix/1", "Fader", "/mix/1", 0, 1, 1},
      {"decimal maximum", "Fader", "0", "2.5", "/mix/1", "Fader", "/mix/1", 0, 1, 1},
      {"empty minimum", "Fader", "", "5", "/a", "Fader", "/a", 0, 1, 1},
      {"too large", "Fader", "0", "99999999999", "/a", "Fader", "/a", 0, 1, 1},
      {"cut to 32 characters", longText, " -5", "+7", "/" + longText, std::string(32, 'n'),
       "/" + std::string(31, 'n'), -5, 7, 0},
      {"pipe refused", "a|b", "1", "2", "/x|y", "OSC Message #1", "/zMcontrol/1", 1, 2, 1},
      {"pipe and a bad range", "a|b", "1", "x", "/a", "OSC Message #1", "/a", 0, 1, 2},
      // A range without a span is refused too.
      {"range 0..0", "Fader", "0", "0", "/a", "Fader", "/a", 0, 1, 1},
      {"maximum below minimum", "Fader", "50", "-3", "/a", "Fader", "/a", 0, 1, 1},
      {"maximum not a number below minimum", "Fader", "200", "x", "/a", "Fader", "/a", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetOSCSources();
    SetOSCSourceHooks(&osc);
    MakeSources(1);
    alerts.shown.clear();
    connect.redrawn.clear();
    osc.updates.clear();
    gConfigChanged = 0;
    ResetEngineModel();
    AddAction();
    OscLine(0, 0, 0);
    AddLine(0, kSrcTimer, 0);
    OscLine(0, 0, 0);

    ShowSelectedOSCMessage(0);
    osc.fields[kOSCFieldName] = c.nameField;
    osc.fields[kOSCFieldMin] = c.minField;
    osc.fields[kOSCFieldMax] = c.maxField;
    osc.fields[kOSCFieldAddress] = c.addressField;
    osc.fields[kOSCFieldPort] = "1";  // not read back
    EXPECT_EQ(oscWindowEventHandler({OSCWindowEventKind::kCommand, 0, FourCC("Ocmx")}), kEventNotHandled);
    EXPECT_EQ(gOSCMessageEdit, 1);
    EXPECT_EQ(oscWindowEventHandler({OSCWindowEventKind::kKeyDown, 13, 0}), kEventHandled);

    EXPECT_STREQ(Src(0).osrcName, c.expectName.c_str());
    EXPECT_STREQ(Src(0).osrcAdress, c.expectAddress.c_str());
    EXPECT_EQ(Src(0).osrcRangeMin, c.expectMin);
    EXPECT_EQ(Src(0).osrcRangeMax, c.expectMax);
    EXPECT_FLOAT_EQ(Src(0).osrcRange, static_cast<float>(c.expectMax - c.expectMin));
    EXPECT_EQ(Src(0).osrcPortID, 6666);
    EXPECT_EQ(osc.fields[kOSCFieldName], c.expectName);
    EXPECT_EQ(osc.fields[kOSCFieldAddress], c.expectAddress);
    EXPECT_EQ(osc.fields[kOSCFieldMin], std::to_string(c.expectMin));
    EXPECT_EQ(osc.fields[kOSCFieldMax], std::to_string(c.expectMax));
    EXPECT_EQ(alerts.shown.size(), c.alertsShown);
    EXPECT_EQ(gOSCMessageEdit, 0);
    EXPECT_EQ(gConfigChanged, 1);
    EXPECT_EQ(osc.updates, (std::vector<std::vector<int>>{{1}}));
    EXPECT_EQ(connect.redrawn, (std::vector<int>{0, 2}));
    // The line's own copy keeps its settings.
    EXPECT_STREQ(PatchData[0][0].patchSrc.osc->osrcAdress, "/zMcontrol/1");
  }
}

TEST_F(OSCSourcesTest, WindowEvents) {
  MakeSources(1);
  OSCItemNotification(1, kBrowserItemDoubleClicked);
  ASSERT_TRUE(osc.windowShown);
  EXPECT_EQ(gOSCMessageShown, 1);

  // Keys other than Return and Enter, and Return without a pending edit.
  EXPECT_EQ(oscWindowEventHandler({OSCWindowEventKind::kKeyDown, 'a', 0}), kEventNotHandled);
  EXPECT_EQ(oscWindowEventHandler({OSCWindowEventKind::kKeyDown, 3, 0}), kEventHandled);
  EXPECT_EQ(gConfigChanged, 0);

  // A mouse-down commits a pending edit and is passed on.
  gOSCMessageEdit = 1;
  osc.fields[kOSCFieldMax] = "64";
  EXPECT_EQ(oscWindowEventHandler({OSCWindowEventKind::kMouseDown, 0, 0}), kEventNotHandled);
  EXPECT_EQ(Src(0).osrcRangeMax, 64);

  // The parameter popup.
  osc.popupValue = 4;
  oscWindowEventHandler({OSCWindowEventKind::kCommand, 0, FourCC("Osel")});
  EXPECT_EQ(Src(0).oscrParmIndex, 3);
  osc.popupValue = 40;  // no such item
  oscWindowEventHandler({OSCWindowEventKind::kCommand, 0, FourCC("Osel")});
  EXPECT_EQ(Src(0).oscrParmIndex, 3);

  // Learning with nothing received beeps.
  osc.beeps = 0;
  oscWindowEventHandler({OSCWindowEventKind::kCommand, 0, FourCC("Ocln")});
  EXPECT_EQ(osc.beeps, 1);

  EXPECT_EQ(oscWindowEventHandler({OSCWindowEventKind::kClose, 0, 0}), kEventHandled);
  EXPECT_FALSE(osc.windowShown);
  EXPECT_EQ(gOSCMessageShown, 0);
  // A plain selection does not open the window.
  OSCItemNotification(1, kBrowserItemSelected);
  EXPECT_FALSE(osc.windowShown);
}

TEST_F(OSCSourcesTest, LearningAPipeOrAnOverlongCountIsSafe) {
  MakeSources(1);
  ShowSelectedOSCMessage(0);
  osc.fields[kOSCFieldReceived] = "/a|b 1";
  gOSCMessageLength = 1;
  LearnOSCMessage();
  EXPECT_STREQ(Src(0).osrcAdress, "/zMcontrol/1");
  EXPECT_EQ(alerts.shown.size(), 1u);

  osc.fields[kOSCFieldReceived] = "/many 1 2 3";
  gOSCMessageLength = 500;
  LearnOSCMessage();
  EXPECT_STREQ(Src(0).osrcAdress, "/many");
  EXPECT_EQ(Src(0).oscrMaxParms, kOSCMaxParmIndex);
}

TEST_F(OSCSourcesTest, ShrinkingWhileTheWindowShowsARemovedSlot) {
  MakeSources(4);
  OSCItemNotification(4, kBrowserItemDoubleClicked);
  gOSCMessageEdit = 1;
  osc.prefMax = 2;
  ASSERT_TRUE(ChangeOSCInputs());
  EXPECT_EQ(gSelectedOSC, 1);
  EXPECT_EQ(gOSCMessageEdit, 0);
  EXPECT_EQ(osc.fields[kOSCFieldName], "OSC Message #2");
  osc.prefMax = 0;
  ASSERT_TRUE(ChangeOSCInputs());
  EXPECT_FALSE(osc.windowShown);
  ChangeOSCMessage();  // nothing to commit to
  EXPECT_EQ(gMaxOSCMessages, 0);
}

}  // namespace
}  // namespace zm::test
