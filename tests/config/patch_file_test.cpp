// The patch-state files: layout, round trip of every source kind, defaults for what is missing,
// and the checks of counts and indexes.
#include "config/patch_files.h"
#include "files_fixture.h"

namespace zm::test {
namespace {

// Builds patch states in the engine's global lists, writes them with WritePatchesXMLDoc and reads
// them back with ReadPatchesXMLDoc, or loads hand-written state files through PutState and
// PatchXml. Each test builds its lines after the lists they refer to, because a load resolves a
// line's numbers against those lists. The fixture's serialPrefs are the board settings that serial
// lines are resolved against.
class PatchFileTest : public ConfigFilesTest {
 protected:
  void SetUp() override {
    ConfigFilesTest::SetUp();
    // Two board settings whose serPrefIndex equals their position, so a serial line pointing at
    // entry 1 is written as index 1 and resolves back to the same entry.
    hooks.serialPrefs.resize(2);
    for (int i = 0; i < 2; ++i) hooks.serialPrefs[static_cast<size_t>(i)].serPrefIndex = i;
  }

  // The actions, timers, OSC messages and audio inputs the lines refer to.
  static void Lists() {
    // Three actions and three timers. The round trip expects timer 3 to be named "Timer 3" with
    // rate 102, so AddTimers names timers counting from 1.
    for (int i = 0; i < 3; ++i) CreateAction(nullptr, 2);
    AddTimers(3);
    for (int i = 0; i < 2; ++i) {
      OSCMessageList[i] = new _osrc{};
      OSCMessageList[i]->osrcID = i;
      CopyToField(OSCMessageList[i]->osrcAdress, sizeof OSCMessageList[i]->osrcAdress,
                  "/osc/" + std::to_string(i));
    }
    // Only these two OSC messages count. An OSC line whose number is at or beyond this count is
    // reported as not in the list.
    gMaxOSCMessages = 2;
    for (int i = 0; i < 4; ++i) {
      AudioMessageList[i] = new _asrc{};
      AudioMessageList[i]->asrcID = i;
      CopyToField(AudioMessageList[i]->asrcName, sizeof AudioMessageList[i]->asrcName,
                  "In " + std::to_string(i));
    }
    // Four audio records exist but the count is two. The round trip still expects audio ID 3 to
    // resolve to "In 3", and only ID 100 is reported out of range, so the load checks audio IDs
    // against the list's capacity rather than this count.
    gMaxAudioMessages = 2;
  }

  // Appends at gMaxPatches[state] and raises that count, so lines fill a state without gaps. The
  // action must already exist for ActionList[action] to be meaningful. The source is stored
  // untyped through the any member. The reference is returned so callers can set the ID field that
  // matches `kind`.
  static PatchRecord& AddLine(int state, int kind, int action, void* source) {
    PatchRecord& line = PatchData[state][gMaxPatches[state]++];
    line.patchSrcType = kind;
    line.patchActNr = action;
    line.patchAction = ActionList[action];
    line.patchSrc.any = source;
    return line;
  }

  // One line of every kind in state 1, two lines in state 2.
  void Configuration() {
    Lists();
    gMaxStates = 2;
    // Extreme values test the conversions: a negative product ID checks signed reading, and
    // non-ASCII guillemets in the product name check that UTF-8 text survives the file.
    auto* hid = new _sens{};
    hid->devVendorID = 0x046d;
    hid->devProdunctID = -5;
    hid->devLocID = 0x14200000;
    CopyToField(hid->devProduct, sizeof hid->devProduct, "Logitech Extreme 3D «Pro»");
    hid->hsrcCookie = 17;
    CopyToField(hid->hsrcName, sizeof hid->hsrcName, "X-Axis");
    hid->hsrcListID = 3;
    hid->hsrcUsage = 0x30;
    hid->hsrcUsagePage = 1;
    hid->hsrcQuend = 1;
    hid->hsrcQuendID = 2;
    hid->hsrcIdentical = 1;
    AddLine(0, kSrcHID, 0, hid);
    auto* midi = new _msrc{};
    CopyToField(midi->msrcName, sizeof midi->msrcName, "Keys/10/Note");
    midi->msrcChannel = 9;
    midi->msrcStatus = 0x90;
    midi->msrcPortID = 123456;
    AddLine(0, kSrcMIDI, 1, midi);
    auto* timer = new _tsrc{};
    // A timer line carries only its ID. The load replaces this empty record with timer 2 from the
    // list, whose name is "Timer 3".
    AddLine(0, kSrcTimer, 2, timer).patchSrcTimerID = 2;
    auto* osc = new _osrc{};
    AddLine(0, kSrcOSC, 0, osc).patchSrcOSCMessageID = 1;
    auto* wii = new _wsrc{};
    wii->wsrcInfo = WiiInfo{2, 3, 1};
    CopyToField(wii->wsrcName, sizeof wii->wsrcName, "Button A");
    wii->wsrcElemID = 4;
    wii->wsrcType = 1;
    AddLine(0, kSrcWii, 1, wii).patchSrcWiiElemID = 4;
    auto* audio = new _asrc{};
    AddLine(0, kSrcAudio, 1, audio).patchSrcAudioID = 3;
    auto* serial = new _ssrc{};
    // The line points into the fixture's board settings. The file stores the index of that entry
    // (1), as the last serial test shows with "<SERIALSource>1 | A3".
    serial->ssrcPref = &hooks.serialPrefs[1];
    CopyToField(serial->ssrcName, sizeof serial->ssrcName, "A3");
    serial->ssrcElemIndex = 3;
    serial->ssrcPinType = 'a';
    serial->ssrcPinNumber = 3;
    AddLine(0, kSrcSerial, 2, serial);
    auto* video = new _vsrc{};
    video->vsrcObjectIndex = 1;
    CopyToField(video->vsrcName, sizeof video->vsrcName, "Ball x");
    video->vsrcElemIndex = 2;
    AddLine(0, kSrcVideo, 0, video).patchSrcVideoID = 8;
    AddLine(1, kSrcTimer, 1, new _tsrc{}).patchSrcTimerID = 0;
    auto* midi2 = new _msrc{};
    CopyToField(midi2->msrcName, sizeof midi2->msrcName, "Pad/1/Control");
    midi2->msrcStatus = 0xB0;
    AddLine(1, kSrcMIDI, 2, midi2);
    // Counts the MIDI lines of each state. After the load, the round trip expects one MIDI line in
    // each of the two states.
    UpdateMaxMidiPatches();
  }

  bool SavePatches() {
    return Save([] { return WritePatchesXMLDoc(); });
  }
  // The package is released whether or not the read succeeded, so the next Open in the same test
  // starts from a closed package.
  bool LoadPatches() {
    if (!Open()) return false;
    const bool ok = ReadPatchesXMLDoc();
    ReleaseXMLConfigPackage();
    return ok;
  }
  // The lists a load has read before the patch states.
  static void FreshModel() {
    // Clears everything and then rebuilds the same lists as before the save, so the numbers in the
    // file resolve exactly as they were saved.
    ResetEngineModel();
    ResetSourceLists();
    Lists();
  }

  // Writes a state file by hand: root StateN, an empty COMMENT, then the count elements and the
  // line elements as given. Omitting or corrupting a count lets a test drive the load's checks.
  void PutState(int number, const std::string& counts, const std::string& body) {
    const std::string root = "State" + std::to_string(number);
    PutFile(PatchesStateFileName(number), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
                                              "><COMMENT/>" + counts + body + "</" + root + ">");
  }
  // The values field reads kind | timer | OSC | action | Wii element | audio | video, and kinds 0
  // to 7 are HID, MIDI, timer, OSC, Wii, audio, serial and video. For example, PatchXml(2, "2 | 1
  // | 0 | 0 | 0 | 0") is a timer line for timer 1 in <Patch2>.
  static std::string PatchXml(int number, const std::string& values, const std::string& source = "") {
    const std::string n = std::to_string(number);
    return "<Patch" + n + "><Patch>" + values + "</Patch>" + source + "</Patch" + n + ">";
  }
};

TEST_F(PatchFileTest, EveryKindOfLineSurvivesASaveAndALoadIntoAFreshModel) {
  Configuration();
  ASSERT_TRUE(SavePatches());
  FreshModel();
  ASSERT_TRUE(LoadPatches());

  EXPECT_EQ(gMaxStates, 2);
  // State 1 was built with one line of each of the eight kinds, so all eight must come back, in
  // the same order.
  ASSERT_EQ(gMaxPatches[0], 8);
  ASSERT_EQ(gMaxPatches[1], 2);
  EXPECT_EQ(gMaxMidiPatches[0], 1);
  EXPECT_EQ(gMaxMidiPatches[1], 1);
  const int kinds[] = {kSrcHID, kSrcMIDI, kSrcTimer, kSrcOSC, kSrcWii, kSrcAudio, kSrcSerial, kSrcVideo};
  const int actions[] = {0, 1, 2, 0, 1, 1, 2, 0};
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(PatchData[0][p].patchSrcType, kinds[p]) << p;
    EXPECT_EQ(PatchData[0][p].patchActNr, actions[p]) << p;
    // The loaded line's action pointer is set again from the new ActionList by the saved number,
    // not kept from the old model.
    EXPECT_EQ(PatchData[0][p].patchAction, ActionList[actions[p]]) << p;
    EXPECT_EQ(PatchData[0][p].patchSelected, 0);
  }
  // Every saved action number (0 to 2) is below the three actions present, so the load needed no
  // default action.
  EXPECT_EQ(gMaxActions, 3) << "no default action was needed";

  const _sens& hid = *PatchData[0][0].patchSrc.hid;
  EXPECT_EQ(hid.devVendorID, 0x046d);
  EXPECT_EQ(hid.devProdunctID, -5);
  EXPECT_EQ(hid.devLocID, 0x14200000);
  EXPECT_STREQ(hid.devProduct, "Logitech Extreme 3D «Pro»");
  EXPECT_EQ(hid.hsrcCookie, 17);
  EXPECT_STREQ(hid.hsrcName, "X-Axis");
  EXPECT_EQ(hid.hsrcListID, 3);
  EXPECT_EQ(hid.hsrcUsage, 0x30);
  EXPECT_EQ(hid.hsrcUsagePage, 1);
  EXPECT_EQ(hid.hsrcQuend, 1);
  EXPECT_EQ(hid.hsrcQuendID, 2);
  EXPECT_EQ(hid.hsrcIdentical, 1);
  // No device is bound by the load. The line keeps only the identifying fields of the HID element.
  EXPECT_EQ(hid.hsrcDevice, nullptr);

  const _msrc& midi = *PatchData[0][1].patchSrc.midi;
  EXPECT_STREQ(midi.msrcName, "Keys/10/Note");
  EXPECT_EQ(midi.msrcChannel, 9);
  EXPECT_EQ(midi.msrcStatus, 0x90);
  EXPECT_EQ(midi.msrcPortID, 123456);

  const _tsrc& timer = *PatchData[0][2].patchSrc.timer;
  EXPECT_EQ(PatchData[0][2].patchSrcTimerID, 2);
  EXPECT_EQ(timer.tsrcID, 2);
  EXPECT_STREQ(timer.tsrcName, "Timer 3");
  EXPECT_EQ(timer.tsrcRate, 102);

  EXPECT_EQ(PatchData[0][3].patchSrcOSCMessageID, 1);
  EXPECT_STREQ(PatchData[0][3].patchSrc.osc->osrcAdress, "/osc/1");
  EXPECT_NE(PatchData[0][3].patchSrc.osc, OSCMessageList[1]) << "the line has its own copy";

  const _wsrc& wii = *PatchData[0][4].patchSrc.wii;
  EXPECT_EQ(PatchData[0][4].patchSrcWiiElemID, 4);
  EXPECT_EQ(wii.wsrcInfo.wiiIndex, 2);
  EXPECT_STREQ(wii.wsrcName, "Button A");
  EXPECT_EQ(wii.wsrcElemID, 4);
  EXPECT_EQ(wii.wsrcType, 1);
  // The saved record had this flag at zero, so the load itself marks a loaded Wii source as not
  // found. The serial and video sources below get the same treatment.
  EXPECT_EQ(wii.wsrcNotFound, 1);

  EXPECT_EQ(PatchData[0][5].patchSrcAudioID, 3);
  EXPECT_STREQ(PatchData[0][5].patchSrc.audio->asrcName, "In 3");

  const _ssrc& serial = *PatchData[0][6].patchSrc.serial;
  // Index 1 from the file resolves back to the fixture's second board settings entry.
  EXPECT_EQ(serial.ssrcPref, &hooks.serialPrefs[1]);
  EXPECT_STREQ(serial.ssrcName, "A3");
  EXPECT_EQ(serial.ssrcElemIndex, 3);
  EXPECT_EQ(serial.ssrcPinType, 'a');
  EXPECT_EQ(serial.ssrcPinNumber, 3);
  EXPECT_EQ(serial.ssrcNotFound, 1);

  const _vsrc& video = *PatchData[0][7].patchSrc.video;
  EXPECT_EQ(PatchData[0][7].patchSrcVideoID, 8);
  EXPECT_EQ(video.vsrcObjectIndex, 1);
  EXPECT_STREQ(video.vsrcName, "Ball x");
  EXPECT_EQ(video.vsrcElemIndex, 2);
  EXPECT_EQ(video.vsrcUnbound, 1);

  EXPECT_EQ(PatchData[1][0].patchSrcType, kSrcTimer);
  EXPECT_STREQ(PatchData[1][0].patchSrc.timer->tsrcName, "Timer 1");
  EXPECT_STREQ(PatchData[1][1].patchSrc.midi->msrcName, "Pad/1/Control");
  // The slot after the last line read stays null: the load allocates only as many lines as it
  // finds.
  EXPECT_EQ(PatchData[1][2].patchSrc.any, nullptr);
  EXPECT_TRUE(ReportTexts().empty());
  // Timer 2 exists among the three timers, so the load asked for no more timers.
  EXPECT_TRUE(hooks.timerRequests.empty());
}

TEST_F(PatchFileTest, AStateFileHoldsItsCountsAndOneCollectionPerLine) {
  Lists();
  auto* hid = new _sens{};
  AddLine(0, kSrcHID, 0, hid);
  AddLine(0, kSrcTimer, 1, new _tsrc{});
  auto* wii = new _wsrc{};
  AddLine(0, kSrcWii, 2, wii);
  ASSERT_TRUE(SavePatches());
  // With one state, no file for state 2 is written.
  EXPECT_FALSE(HasFile(PatchesStateFileName(2)));

  pugi::xml_document doc;
  // parse_comments is needed because the COMMENT element's legend is stored as XML comments, which
  // pugixml would otherwise drop.
  ASSERT_TRUE(
      doc.load_string(FileText(PatchesStateFileName(1)).c_str(), pugi::parse_default | pugi::parse_comments));
  const pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.name(), "State1");
  const auto names = [](pugi::xml_node n) {
    std::vector<std::string> out;
    for (pugi::xml_node c : n.children()) out.push_back(c.name());
    return out;
  };
  // The order is the comment, then the two counts, then one PatchN element per line. A timer line
  // has no source collection, only its Patch values.
  EXPECT_EQ(names(root), (std::vector<std::string>{"COMMENT", "gMaxStates", "gMaxPatches_i", "Patch1",
                                                   "Patch2", "Patch3"}));
  EXPECT_STREQ(root.child("gMaxStates").text().get(), "1");
  EXPECT_STREQ(root.child("gMaxPatches_i").text().get(), "3");
  EXPECT_EQ(names(root.child("Patch1")), (std::vector<std::string>{"Patch", "HIDSource"}));
  EXPECT_EQ(names(root.child("Patch1").child("HIDSource")), (std::vector<std::string>{"DevID", "General"}));
  EXPECT_EQ(names(root.child("Patch2")), (std::vector<std::string>{"Patch"}));
  EXPECT_EQ(names(root.child("Patch3")), (std::vector<std::string>{"Patch", "WiiSource"}));
  // Seven values for the Wii line: kind 4 and action 2, with zeros for the other numbers.
  EXPECT_STREQ(root.child("Patch3").child("Patch").text().get(), "4 | 0 | 0 | 2 | 0 | 0 | 0");

  std::vector<std::string> lines;
  for (pugi::xml_node c : root.child("COMMENT").children()) lines.push_back(c.value());
  EXPECT_EQ(lines, PatchCommentLines());
  EXPECT_EQ(lines.front(), std::string(61, '*'));
  // The banner is 61 characters wide. " CONFIGURATION PATCHES:" is 23 characters, so 38 spaces pad
  // it to the banner's width.
  EXPECT_EQ(lines[lines.size() - 2], " CONFIGURATION PATCHES:" + std::string(61 - 23, ' '));
  EXPECT_NE(std::find(lines.begin(), lines.end(), " a5 :  patchSrcWiiElemID\t       (int)    "), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), " b2 :  devProdunctID        (long)   "), lines.end());
}

// A six-value element lacks the trailing video ID. It reads as 0 and is treated as complete, while
// a seventh value (6) is taken as the video ID.
TEST_F(PatchFileTest, ASixValuePatchElementReadsVideoIdZero) {
  Lists();
  PutState(1, "<gMaxStates>1</gMaxStates><gMaxPatches_i>2</gMaxPatches_i>",
           PatchXml(1, "2 | 1 | 0 | 0 | 0 | 0") + PatchXml(2, "2 | 1 | 0 | 0 | 0 | 0 | 6"));
  ASSERT_TRUE(LoadPatches());
  EXPECT_EQ(PatchData[0][0].patchSrcVideoID, 0);
  EXPECT_EQ(PatchData[0][1].patchSrcVideoID, 6);
  EXPECT_FALSE(ReportContains("does not have")) << "six values are complete";
}

// Timer 5 with only three timers fails the load and asks the hook for 6 timers, one more than the
// ID. The line keeps ID 5 and gets an empty record carrying that ID until the timers are set up.
TEST_F(PatchFileTest, ATimerLineForAMissingTimerAsksForTheTimers) {
  Lists();  // 3 timers
  PutState(1, "<gMaxStates>1</gMaxStates><gMaxPatches_i>1</gMaxPatches_i>",
           PatchXml(1, "2 | 5 | 0 | 0 | 0 | 0 | 0"));
  EXPECT_FALSE(LoadPatches());
  EXPECT_EQ(hooks.timerRequests, (std::vector<int>{6}));
  ASSERT_EQ(gMaxPatches[0], 1);
  EXPECT_EQ(PatchData[0][0].patchSrcTimerID, 5);
  EXPECT_EQ(PatchData[0][0].patchSrc.timer->tsrcID, 5);
  EXPECT_EQ(PatchData[0][0].patchSrc.timer->tsrcRate, 0) << "an empty timer record until set-up";
}

TEST_F(PatchFileTest, ALineWhoseActionIsMissingGetsADefaultAction) {
  Lists();  // 3 actions
  PutState(1, "<gMaxStates>1</gMaxStates><gMaxPatches_i>3</gMaxPatches_i>",
           PatchXml(1, "2 | 0 | 0 | 1 | 0 | 0") + PatchXml(2, "2 | 0 | 0 | 3 | 0 | 0") +
               PatchXml(3, "2 | 0 | 0 | 9 | 0 | 0"));
  // The list grows from 3 to 5: one default action for number 3 and one for number 9. Number 1
  // exists already.
  ASSERT_TRUE(LoadPatches());
  ASSERT_EQ(gMaxActions, 5);
  // The number equal to the count: the new action takes that number.
  EXPECT_EQ(PatchData[0][1].patchActNr, 3);
  EXPECT_STREQ(ActionList[3]->actName, "Default action state 1 patch 2");
  EXPECT_EQ(ActionList[3]->outEvent.outStatus, kOutMidiNote);
  EXPECT_FALSE(ReportContains("action 3 is out of range"));
  // A number beyond the list: the new action goes to the end, and the line follows it.
  EXPECT_EQ(PatchData[0][2].patchActNr, 4);
  EXPECT_EQ(PatchData[0][2].patchAction, ActionList[4]);
  EXPECT_STREQ(ActionList[4]->actName, "Default action state 1 patch 3");
  EXPECT_TRUE(ReportContains("action 9 is out of range"));

  // A full list: the line takes action 0.
  ResetEngineModel();
  ResetNodesmithState();
  // The action list is full, so no default action can be added for the line.
  for (int i = 0; i < kMaxActions; ++i) CreateAction(nullptr, 2);
  PutState(1, "<gMaxStates>1</gMaxStates><gMaxPatches_i>1</gMaxPatches_i>",
           PatchXml(1, "1 | 0 | 0 | 30 | 0 | 0"));
  ASSERT_TRUE(LoadPatches());
  EXPECT_EQ(PatchData[0][0].patchActNr, 0);
  EXPECT_EQ(PatchData[0][0].patchAction, ActionList[0]);
  EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(PatchFileTest, AMissingSourceElementGivesDefaultsShapedByStateAndLine) {
  Lists();
  gMaxStates = 2;
  // Only state 1 carries gMaxStates. The state 2 file below has just its line count.
  PutState(1, "<gMaxStates>2</gMaxStates><gMaxPatches_i>0</gMaxPatches_i>", "");
  PutState(2, "<gMaxPatches_i>3</gMaxPatches_i>",
           PatchXml(1, "1 | 0 | 0 | 0 | 0 | 0") + PatchXml(2, "6 | 0 | 0 | 0 | 0 | 0") +
               PatchXml(3, "0 | 0 | 0 | 0 | 0 | 0"));
  // No board settings exist, so the default serial line cannot point at any.
  hooks.serialPrefs.clear();
  ASSERT_TRUE(LoadPatches());
  ASSERT_EQ(gMaxPatches[1], 3);
  // n = state + 250 x (line - 1), state from 0 and line from 1.
  const _msrc& midi = *PatchData[1][0].patchSrc.midi;
  EXPECT_STREQ(midi.msrcName, "Default Midi 2");
  EXPECT_EQ(midi.msrcPortID, -1);
  const _ssrc& serial = *PatchData[1][1].patchSrc.serial;
  EXPECT_STREQ(serial.ssrcName, "Default SerialElem # 252");
  EXPECT_EQ(serial.ssrcPinType, 'a');
  EXPECT_EQ(serial.ssrcPref, nullptr) << "no board settings";
  EXPECT_EQ(serial.ssrcElemIndex, 0) << "the default index 251 is beyond a board's inputs";
  const _sens& hid = *PatchData[1][2].patchSrc.hid;
  EXPECT_EQ(hid.devVendorID, 501);
  EXPECT_EQ(hid.devLocID, 501);
  EXPECT_STREQ(hid.devProduct, "Default");
  EXPECT_STREQ(hid.hsrcName, "HID #502");
  EXPECT_EQ(hid.hsrcUsage, 501);
  EXPECT_EQ(hid.hsrcQuendID, 501);
  EXPECT_TRUE(ReportHas("XML Node .//State2/Patch3/HIDSource could not be found."));
  EXPECT_TRUE(ReportHas("XML Node .//State2/Patch3/HIDSource/DevID could not be found."));
}

// Each case loads one hand-written state 1 into a fresh model. It then checks how the bad count or
// index was clamped, dropped or kept, and that the report names it.
TEST_F(PatchFileTest, CountsAndIndexesFromTheFileAreCheckedWhereTheyEnter) {
  const struct {
    const char* name;
    std::string counts;
    std::string body;
    std::function<void()> check;
    const char* report;
  } cases[] = {
      {"unknown source kind: the line is left out and the next moves up",
       "<gMaxStates>1</gMaxStates><gMaxPatches_i>2</gMaxPatches_i>",
       PatchXml(1, "9 | 0 | 0 | 0 | 0 | 0") + PatchXml(2, "2 | 1 | 0 | 0 | 0 | 0"),
       [] {
         EXPECT_EQ(gMaxPatches[0], 1);
         EXPECT_EQ(PatchData[0][0].patchSrcType, kSrcTimer);
       },
       "source kind 9 is unknown"},
      {"more lines than a state holds", "<gMaxStates>1</gMaxStates><gMaxPatches_i>40</gMaxPatches_i>",
       PatchXml(1, "2 | 0 | 0 | 0 | 0 | 0"), [] { EXPECT_EQ(gMaxPatches[0], 1); },
       "gMaxPatches_i 40 is out of range"},
      {"more states than the list holds", "<gMaxStates>99</gMaxStates><gMaxPatches_i>0</gMaxPatches_i>", "",
       [] { EXPECT_EQ(gMaxStates, kMaxStates); }, "gMaxStates 99 is out of range"},
      {"no states", "<gMaxStates>0</gMaxStates><gMaxPatches_i>0</gMaxPatches_i>", "",
       [] { EXPECT_EQ(gMaxStates, 1); }, "gMaxStates 0 is out of range"},
      {"a missing line: the lines after it move up",
       "<gMaxStates>1</gMaxStates><gMaxPatches_i>3</gMaxPatches_i>",
       PatchXml(1, "2 | 0 | 0 | 0 | 0 | 0") + PatchXml(3, "2 | 2 | 0 | 0 | 0 | 0"),
       [] {
         EXPECT_EQ(gMaxPatches[0], 2);
         EXPECT_EQ(PatchData[0][1].patchSrcTimerID, 2);
       },
       "XML Node .//State1/Patch2 could not be found."},
      {"timer id beyond the list's capacity", "<gMaxStates>1</gMaxStates><gMaxPatches_i>1</gMaxPatches_i>",
       PatchXml(1, "2 | 4000 | 0 | 0 | 0 | 0"), [] { EXPECT_EQ(PatchData[0][0].patchSrcTimerID, 0); },
       "timer 4000 is out of range"},
      {"OSC message not in the list", "<gMaxStates>1</gMaxStates><gMaxPatches_i>1</gMaxPatches_i>",
       PatchXml(1, "3 | 0 | 7 | 0 | 0 | 0"),
       [] {
         // A number not in the list keeps its ID in an empty record. A negative number, in the
         // next case, falls back to message 0.
         EXPECT_EQ(PatchData[0][0].patchSrc.osc->osrcID, 7);
         EXPECT_STREQ(PatchData[0][0].patchSrc.osc->osrcAdress, "");
       },
       "OSC message 7 is not in the list"},
      {"OSC message index negative", "<gMaxStates>1</gMaxStates><gMaxPatches_i>1</gMaxPatches_i>",
       PatchXml(1, "3 | 0 | -2 | 0 | 0 | 0"),
       [] { EXPECT_STREQ(PatchData[0][0].patchSrc.osc->osrcAdress, "/osc/0"); },
       "OSC message -2 is out of range"},
      {"audio input beyond the list's capacity", "<gMaxStates>1</gMaxStates><gMaxPatches_i>1</gMaxPatches_i>",
       PatchXml(1, "5 | 0 | 0 | 0 | 0 | 100"), [] { EXPECT_EQ(PatchData[0][0].patchSrcAudioID, 0); },
       "audio input 100 is out of range"},
      {"Wii remote index beyond the four remotes",
       "<gMaxStates>1</gMaxStates><gMaxPatches_i>1</gMaxPatches_i>",
       PatchXml(1, "4 | 0 | 0 | 0 | 3 | 0", "<WiiSource>4 | B | 3 | 1</WiiSource>"),
       [] {
         // A remote index beyond the four remotes becomes −1, while the element ID is kept. An
         // element index beyond a remote's elements, in the next case, becomes 0.
         EXPECT_EQ(PatchData[0][0].patchSrc.wii->wsrcInfo.wiiIndex, -1);
         EXPECT_EQ(PatchData[0][0].patchSrc.wii->wsrcElemID, 3);
       },
       "remote index 4 is out of range"},
      {"Wii element beyond a remote's elements", "<gMaxStates>1</gMaxStates><gMaxPatches_i>1</gMaxPatches_i>",
       PatchXml(1, "4 | 0 | 0 | 0 | 3 | 0", "<WiiSource>1 | B | 23 | 1</WiiSource>"),
       [] { EXPECT_EQ(PatchData[0][0].patchSrc.wii->wsrcElemID, 0); }, "element index 23 is out of range"},
      {"serial settings not in the list", "<gMaxStates>1</gMaxStates><gMaxPatches_i>1</gMaxPatches_i>",
       PatchXml(1, "6 | 0 | 0 | 0 | 0 | 0", "<SERIALSource>2 | A0 | 0 |  | 0</SERIALSource>"),
       [] {
         // Settings index 2 is beyond the two entries, so the line points at none. The empty pin
         // field reads as '\0'.
         EXPECT_EQ(PatchData[0][0].patchSrc.serial->ssrcPref, nullptr);
         EXPECT_EQ(PatchData[0][0].patchSrc.serial->ssrcPinType, '\0');
       },
       "board settings 2 are not in the list"},
      {"video object beyond the tracker's channels",
       "<gMaxStates>1</gMaxStates><gMaxPatches_i>1</gMaxPatches_i>",
       PatchXml(1, "7 | 0 | 0 | 0 | 0 | 0", "<VIDEOSource>12 | Ball | 6</VIDEOSource>"),
       [] {
         EXPECT_EQ(PatchData[0][0].patchSrc.video->vsrcObjectIndex, 0);
         EXPECT_EQ(PatchData[0][0].patchSrc.video->vsrcElemIndex, 0);
       },
       "object index 12 is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshModel();
    ResetNodesmithState();
    PutState(1, c.counts, c.body);
    // The result is not checked because some cases fail the load. The model and the report are
    // what each case checks.
    LoadPatches();
    c.check();
    EXPECT_TRUE(ReportContains(c.report));
  }
}

TEST_F(PatchFileTest, AMissingStateFileLeavesItsStateEmpty) {
  Configuration();
  ASSERT_TRUE(SavePatches());
  std::filesystem::remove(std::filesystem::path(package) / PatchesStateFileName(2));
  FreshModel();
  // A missing state file fails the load, yet the state count from file 1 stands and state 2 is
  // left empty.
  EXPECT_FALSE(LoadPatches());
  EXPECT_EQ(gMaxStates, 2);
  EXPECT_EQ(gMaxPatches[0], 8);
  EXPECT_EQ(gMaxPatches[1], 0);
  EXPECT_TRUE(ReportHas("Can not find file " + package + "/zalMPatchesState2.xml"));
}

TEST_F(PatchFileTest, ADamagedFirstStateFileCostsOnlyItsOwnLines) {
  Configuration();
  ASSERT_TRUE(SavePatches());
  const std::string second = FileText(PatchesStateFileName(2));
  // An emptied file gives no gMaxStates, so the state count is passed in and state 2 can still be
  // read.
  PutFile(PatchesStateFileName(1), "");  // emptied
  FreshModel();
  Open();
  ReadPatchesXMLDoc(2);  // the load counts the state files of the package
  ReleaseXMLConfigPackage();
  EXPECT_EQ(gMaxStates, 2);
  EXPECT_EQ(gMaxPatches[0], 0);
  EXPECT_EQ(gMaxPatches[1], 2);  // state 2 is intact
  // A save writes state 2 back as it was.
  ASSERT_TRUE(SavePatches());
  // The save rewrites state 2 byte for byte, since its lines were read intact.
  EXPECT_EQ(FileText(PatchesStateFileName(2)), second);
}

TEST_F(PatchFileTest, TheBoardSettingsOfAnAbsentBoardAreWrittenBackAsRead) {
  Lists();
  auto* serial = new _ssrc{};
  serial->ssrcPref = &hooks.serialPrefs[1];
  CopyToField(serial->ssrcName, sizeof serial->ssrcName, "A3");
  AddLine(0, kSrcSerial, 0, serial);
  UpdateMaxMidiPatches();
  ASSERT_TRUE(SavePatches());
  const std::string written = FileText(PatchesStateFileName(1));
  // This machine holds no board settings: the line keeps the index it was saved with.
  hooks.serialPrefs.clear();
  FreshModel();
  // The result is not checked because the board settings are absent. The test checks only what the
  // line kept and what is written back.
  LoadPatches();
  ASSERT_EQ(gMaxPatches[0], 1);
  EXPECT_EQ(PatchData[0][0].patchSrc.serial->ssrcPref, nullptr);
  ASSERT_TRUE(SavePatches());
  EXPECT_EQ(FileText(PatchesStateFileName(1)), written);
  EXPECT_NE(written.find("<SERIALSource>1 | A3"), std::string::npos) << written;
}

TEST_F(PatchFileTest, WritingSkipsPastTheFirstEmptyLine) {
  Lists();
  AddLine(0, kSrcTimer, 0, new _tsrc{});
  gMaxPatches[0] = 3;  // line 1 is empty: the engine's list ends there
  ASSERT_TRUE(SavePatches());
  EXPECT_NE(FileText(PatchesStateFileName(1)).find("<gMaxPatches_i>1</gMaxPatches_i>"), std::string::npos);
}

}  // namespace
}  // namespace zm::test
