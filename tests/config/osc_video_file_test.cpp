// The OSC-message and video files: round trips, defaults for a missing file or element, checks.
#include "config/osc_video_files.h"
#include "files_fixture.h"
#include "tracker/tracker.h"

namespace zm::test {
namespace {

// Video hooks over the real tracker, as the video sources provide them.
class TrackerHooks : public FakeConfigHooks {
 public:
  // Removes channels from the highest count down until none are left, then zeroes
  // gMaxVideoObjects. removes counts the calls, so a test can see that a load cleared the old
  // objects exactly once.
  void RemoveVideoObjects() override {
    ++removes;
    while (gOcuvel.channelCount.load() > 0) OVChannelRemove(&gOcuvel, gOcuvel.channelCount.load());
    gMaxVideoObjects = 0;
  }
  // Fills the next free slot, at index channelCount. With at least one filter the channel is built
  // from the given filters, names and vars; otherwise it is a default channel. added records
  // filterCount for each call, so {2, 0} means one filtered channel and then one default. Returns
  // the slot index, or -1 when OVChannelAdd returns nonzero.
  int AddVideoChannel(int filterCount, const int16_t types[4], const bool flags[4], const int vars[9],
                      const char* name) override {
    const int index = gOcuvel.channelCount.load();
    OVChannel* ch = &gOcuvel.channels[index];
    const int r = filterCount >= 1 ? OVChannelAdd(&gOcuvel, ch, filterCount, types, flags, vars, name)
                                   : OVChannelAdd(&gOcuvel, ch);
    added.push_back(filterCount);
    return r == 0 ? index : -1;
  }
  // Adds default channels until channelCount reaches gMaxVideoObjects. This tops up any objects a
  // file leaves out.
  void CreateVideoObjects() override {
    while (gOcuvel.channelCount.load() < gMaxVideoObjects)
      AddVideoChannel(0, nullptr, nullptr, nullptr, nullptr);
    ++creates;
  }
  // Colours and the preferred count are only recorded, for the tests to compare.
  void SetObjectPrefColors(int channel) override { colored.push_back(channel); }
  int PrefMaxVideoObjects() override { return prefMax; }
  void SetPrefMaxVideoObjects(int count) override { prefMax = count; }

  int removes = 0;
  int creates = 0;
  int prefMax = 0;
  std::vector<int> added;
  std::vector<int> colored;
};

class OSCVideoFileTest : public ConfigFilesTest {
 protected:
  // Each test starts from a reset tracker with its channels allocated, and with these video hooks
  // in place of the fixture's plain ones.
  void SetUp() override {
    ConfigFilesTest::SetUp();
    SetConfigFileHooks(&video);
    OVResetTracker();
    ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
  }
  void TearDown() override {
    OVResetTracker();
    ConfigFilesTest::TearDown();
  }

  // Builds a message whose every field follows from n. For n = 1: range -10..127, so osrcRange is
  // 137; port 7001; address /fader/1; type 1. The name contains a non-ASCII letter, so the round
  // trip also carries it. The caller owns the result.
  static _osrc* Message(int n) {
    auto* m = new _osrc{};
    CopyToField(m->osrcName, sizeof m->osrcName, "Fader ä " + std::to_string(n));
    m->osrcID = n;
    m->osrcRangeMin = -10 * n;
    m->osrcRangeMax = 127;
    m->osrcRange = static_cast<float>(m->osrcRangeMax - m->osrcRangeMin);
    m->osrcPortID = 7000 + n;
    CopyToField(m->osrcAdress, sizeof m->osrcAdress, "/fader/" + std::to_string(n));
    m->osrcType = n % 2;
    m->oscrParmIndex = n;
    m->oscrMaxParms = 3;
    return m;
  }

  // Each reader opens the package, reads its one document and releases the package whatever the
  // read returned. It returns false without reading when Open fails.
  bool ReadOSC() {
    if (!Open()) return false;
    const bool ok = ReadOSCMessagesXMLDoc();
    ReleaseXMLConfigPackage();
    return ok;
  }
  bool ReadVideo() {
    if (!Open()) return false;
    const bool ok = ReadVideoChannelsXMLDoc();
    ReleaseXMLConfigPackage();
    return ok;
  }

  TrackerHooks video;
};

TEST_F(OSCVideoFileTest, OSCMessagesSurviveASaveAndALoad) {
  // The list takes ownership of the three messages.
  for (int n = 0; n < 3; ++n) OSCMessageList[n] = Message(n);
  gMaxOSCMessages = 3;
  ASSERT_TRUE(Save([] { return WriteOSCMessagesXMLDoc(); }));
  ResetSourceLists();
  ASSERT_TRUE(ReadOSC());
  ASSERT_EQ(gMaxOSCMessages, 3);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    // unique_ptr frees the expected copy after each comparison.
    std::unique_ptr<_osrc> want(Message(n));
    const _osrc& m = *OSCMessageList[n];
    EXPECT_STREQ(m.osrcName, want->osrcName);
    EXPECT_EQ(m.osrcID, want->osrcID);
    EXPECT_EQ(m.osrcRangeMin, want->osrcRangeMin);
    EXPECT_EQ(m.osrcRangeMax, want->osrcRangeMax);
    EXPECT_FLOAT_EQ(m.osrcRange, want->osrcRange) << "derived on reading";
    EXPECT_EQ(m.osrcPortID, want->osrcPortID);
    EXPECT_STREQ(m.osrcAdress, want->osrcAdress);
    EXPECT_EQ(m.osrcType, want->osrcType);
    EXPECT_EQ(m.oscrParmIndex, want->oscrParmIndex);
    EXPECT_EQ(m.oscrMaxParms, want->oscrMaxParms);
  }
  // The stored line holds name, ID, min, max, port, address, type, parameter index and maximum
  // parameters, joined by " | ". osrcRange is not stored; reading derives it from min and max.
  const std::string text = FileText("zalMOSCMessages.xml");
  EXPECT_NE(text.find("<OSCMessage2>Fader ä 1 | 1 | -10 | 127 | 7001 | /fader/1 | 1 | 1 | 3</OSCMessage2>"),
            std::string::npos);
  pugi::xml_document doc;
  // parse_comments keeps the comment nodes under COMMENT, so each child's value is one stored
  // comment line.
  ASSERT_TRUE(doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_comments));
  std::vector<std::string> lines;
  for (pugi::xml_node c : doc.document_element().child("COMMENT").children()) lines.push_back(c.value());
  EXPECT_EQ(lines, OSCMessageCommentLines());
  EXPECT_EQ(lines[1].size(), 83u);
  EXPECT_EQ(lines[5], " a1 :  osrcName       (string) ");
  EXPECT_TRUE(ReportTexts().empty());
}

TEST_F(OSCVideoFileTest, AShortOrMissingOSCMessageTakesItsDefaults) {
  // Both hook objects give port 9000, so a message missing from the file takes it as its port.
  hooks.oscPort = 9000;
  video.oscPort = 9000;
  // Message 1 gives min 0 and max 127, so its range is 127. Message 2 has only seven entries and
  // is reported; its missing parameter fields read as 1 and 1. Message 3 is absent, so it is made
  // with the default name and address, port 9000 and its index 2 as ID.
  PutFile("zalMOSCMessages.xml",
          "<?xml version=\"1.0\"?><OSCMessages><COMMENT/><gMaxOSCMessages>3</gMaxOSCMessages>"
          "<OSCMessage1>A | 0 | 0 | 127 | 1 | /a | 1 | 0 | 0</OSCMessage1>"
          "<OSCMessage2>B | 1 | 0 | 10 | 1 | /b | 0</OSCMessage2></OSCMessages>");
  ASSERT_TRUE(ReadOSC());
  ASSERT_EQ(gMaxOSCMessages, 3);
  EXPECT_FLOAT_EQ(OSCMessageList[0]->osrcRange, 127.0f);
  EXPECT_EQ(OSCMessageList[1]->oscrParmIndex, 1);
  EXPECT_EQ(OSCMessageList[1]->oscrMaxParms, 1);
  EXPECT_TRUE(ReportHas("Warning:XML Node .//OSCMessages/OSCMessage2 does not have 9 entries!"));
  const _osrc& third = *OSCMessageList[2];
  EXPECT_STREQ(third.osrcName, "Default OSCMessage #3");
  EXPECT_STREQ(third.osrcAdress, "/zMcontrol/3");
  EXPECT_EQ(third.osrcPortID, 9000);
  EXPECT_EQ(third.osrcID, 2);
}

TEST_F(OSCVideoFileTest, WithoutAnOSCMessagesFileThePreferredNumberOfDefaultsIsMade) {
  // Only the preferences file exists. The OSC read fails, yet the preferred four default messages
  // are made, and slot 4 stays null.
  PutFile("zalMPreferences.xml", "<?xml version=\"1.0\"?><Preferences/>");
  gMaxOSCMessages = 4;
  EXPECT_FALSE(ReadOSC());
  ASSERT_EQ(gMaxOSCMessages, 4);
  for (int n = 0; n < 4; ++n) {
    EXPECT_STREQ(OSCMessageList[n]->osrcName, ("Default OSCMessage #" + std::to_string(n + 1)).c_str());
    EXPECT_FLOAT_EQ(OSCMessageList[n]->osrcRange, 1.0f);
    EXPECT_EQ(OSCMessageList[n]->osrcType, 1);
    // Argument position 0, as a message made in the program reads.
    EXPECT_EQ(OSCMessageList[n]->oscrParmIndex, 0);
    EXPECT_EQ(OSCMessageList[n]->oscrMaxParms, 0);
  }
  EXPECT_EQ(OSCMessageList[4], nullptr);
}

TEST_F(OSCVideoFileTest, OSCCountsAndPositionsAreChecked) {
  std::string body;
  // 120 messages exceed kMaxOSCMessages, so the count is clamped and reported. Message 1 carries
  // parameter index 16 and maximum -2; both are reported and read as 1. Message 2 carries -1.
  for (int n = 1; n <= 120; ++n)
    body += "<OSCMessage" + std::to_string(n) + ">M | " + std::to_string(n - 1) + " | 0 | 1 | 1 | /m | 1 | " +
            (n == 1 ? "16" : "0") + " | " + (n == 1 ? "-2" : n == 2 ? "-1" : "0") + "</OSCMessage" +
            std::to_string(n) + ">";
  PutFile("zalMOSCMessages.xml",
          "<?xml version=\"1.0\"?><OSCMessages><COMMENT/><gMaxOSCMessages>120</gMaxOSCMessages>" + body +
              "</OSCMessages>");
  ASSERT_TRUE(ReadOSC());
  EXPECT_EQ(gMaxOSCMessages, kMaxOSCMessages);
  EXPECT_EQ(OSCMessageList[0]->oscrParmIndex, 1);
  EXPECT_EQ(OSCMessageList[0]->oscrMaxParms, 1);
  EXPECT_TRUE(ReportContains("gMaxOSCMessages 120 is out of range"));
  EXPECT_TRUE(ReportContains("oscrParmIndex 16 is out of range"));
  EXPECT_TRUE(ReportContains("oscrMaxParms -2 is out of range"));
  // -1 is what learning a message without arguments stores: it reads back as it was, unreported.
  EXPECT_EQ(OSCMessageList[1]->oscrMaxParms, -1);
  EXPECT_FALSE(ReportContains("oscrMaxParms -1"));
}

// A range without a span would send 1 for every value above its minimum: it is reported and the
// default range 0..1 is used; a range with a span reads back as it was.
TEST_F(OSCVideoFileTest, AnOSCRangeWithoutASpanIsReportedAndTheDefaultUsed) {
  // Each case gives the stored min and max, the range expected after reading and whether it is
  // reported. For example, {10, -10} has a span of -20, so it becomes 0..1 and is reported, while
  // {-10, 10} has a span of 20 and stays.
  const struct {
    int min, max;
    int expectMin, expectMax;
    bool reported;
  } cases[] = {{0, 0, 0, 1, true}, {5, 5, 0, 1, true}, {10, -10, 0, 1, true}, {-10, 10, -10, 10, false},
               {0, 1, 0, 1, false}};
  std::string body;
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    body += "<OSCMessage" + std::to_string(n) + ">M | " + std::to_string(n - 1) + " | " + std::to_string(c.min) +
            " | " + std::to_string(c.max) + " | 1 | /m | 1 | 0 | 0</OSCMessage" + std::to_string(n) + ">";
  }
  PutFile("zalMOSCMessages.xml", "<?xml version=\"1.0\"?><OSCMessages><COMMENT/><gMaxOSCMessages>" +
                                     std::to_string(n) + "</gMaxOSCMessages>" + body + "</OSCMessages>");
  ASSERT_TRUE(ReadOSC());
  ASSERT_EQ(gMaxOSCMessages, n);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const _osrc& m = *OSCMessageList[i];
    EXPECT_EQ(m.osrcRangeMin, cases[i].expectMin);
    EXPECT_EQ(m.osrcRangeMax, cases[i].expectMax);
    // osrcRange follows the range actually used: 1 for the default 0..1, 20 for -10..10.
    EXPECT_FLOAT_EQ(m.osrcRange, static_cast<float>(cases[i].expectMax - cases[i].expectMin));
    // Only messages whose range was replaced are named in the report.
    EXPECT_EQ(ReportContains("OSCMessage" + std::to_string(i + 1) + " osrcRangeMin"), cases[i].reported);
  }
}

TEST_F(OSCVideoFileTest, VideoChannelsSurviveASaveAndALoad) {
  // Channel 0 has two filters and nine vars. Channel 1 is a default channel given only a name.
  const int16_t types[4] = {kOVFilterThreshold, kOVFilterDespeckle, 0, 0};
  const bool flags[4] = {true, false, true, false};
  const int vars[9] = {30, 220, 40, 3, 7, 2, 3, 25, 180};
  ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[0], 2, types, flags, vars, "Ball"), 0);
  ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[1]), 0);
  CopyToField(gOcuvel.channels[1].name, sizeof gOcuvel.channels[1].name, "Hand");
  ASSERT_TRUE(Save([] { return WriteVideoChannelsXMLDoc(); }));

  // The tracker is reset and reallocated, so everything after the read comes from the file.
  OVResetTracker();
  ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
  ASSERT_TRUE(ReadVideo());
  EXPECT_EQ(gMaxVideoObjects, 2);
  EXPECT_EQ(video.prefMax, 2);
  // One read removes the old objects once, creates once and stores the count 2 as the preferred
  // number.
  EXPECT_EQ(video.removes, 1);
  EXPECT_EQ(video.creates, 1);
  ASSERT_EQ(gOcuvel.channelCount.load(), 2);
  const OVChannel& ball = gOcuvel.channels[0];
  EXPECT_STREQ(ball.name, "Ball");
  EXPECT_EQ(ball.filterCount.load(), 2);
  EXPECT_EQ(ball.filterTypes[0], kOVFilterThreshold);
  EXPECT_EQ(ball.filterTypes[1], kOVFilterDespeckle);
  // The four flags true, false, true, false come back as these four fields, in order, as 1, 0, 1,
  // 0.
  EXPECT_EQ(ball.thresholdBW, 1);
  EXPECT_EQ(ball.difSSUse, 0);
  EXPECT_EQ(ball.difSSAuto, 1);
  EXPECT_EQ(ball.colorTableBlend, 0);
  // Only the first seven vars are filter vars. The last two, 25 and 180, come back as the minimum
  // and maximum object size.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(ball.filterVars[k], vars[k]) << k;
  EXPECT_EQ(ball.minObjectSize, 25u);
  EXPECT_EQ(ball.maxObjectSize, 180u);
  // A channel stored without filters comes back as a default channel.
  EXPECT_EQ(video.added, (std::vector<int>{2, 0}));
  EXPECT_EQ(video.colored, (std::vector<int>{0, 1})) << "every stored object gets its colours";
  const std::string text = FileText("zalMVideo.xml");
  EXPECT_NE(text.find("<General>Ball | 2 | 1 | 4 | 0 | 0</General>"), std::string::npos);
  EXPECT_NE(text.find("<Flags>true | false | true | false</Flags>"), std::string::npos);
  // Unlike the OSC file, the video file has no COMMENT element.
  EXPECT_EQ(text.find("COMMENT"), std::string::npos);
  EXPECT_TRUE(ReportTexts().empty());
}

TEST_F(OSCVideoFileTest, WithoutAVideoFileThePreferredNumberOfDefaultChannelsIsMade) {
  // Without a video file the read fails and reports the missing path, but the two preferred
  // objects are made as default channels.
  PutFile("zalMPreferences.xml", "<?xml version=\"1.0\"?><Preferences/>");
  gMaxVideoObjects = 2;
  EXPECT_FALSE(ReadVideo());
  EXPECT_EQ(gMaxVideoObjects, 2);
  EXPECT_EQ(gOcuvel.channelCount.load(), 2);
  EXPECT_EQ(video.added, (std::vector<int>{0, 0}));
  EXPECT_TRUE(ReportHas("Can not find file " + package + "/zalMVideo.xml"));
}

TEST_F(OSCVideoFileTest, VideoCountsAreCheckedAndMissingObjectsBecomeDefaultChannels) {
  // A count of 14 is above kMaxVideoObjects, so it is clamped and reported. Object 1's filter
  // count of 9 is out of range, so it becomes a default channel. Object 2 onward are missing and
  // reported, and they are still made as default channels up to the clamped count.
  PutFile("zalMVideo.xml",
          "<?xml version=\"1.0\"?><Video><VideoChannelCount>14</VideoChannelCount>"
          "<Object1><General>A | 9 | 1 | 0 | 0 | 0</General></Object1></Video>");
  ASSERT_TRUE(ReadVideo());
  EXPECT_EQ(gMaxVideoObjects, kMaxVideoObjects);
  EXPECT_EQ(gOcuvel.channelCount.load(), kMaxVideoObjects);
  EXPECT_EQ(video.added.front(), 0) << "a filter count of 9 is out of range: a default channel";
  EXPECT_TRUE(ReportContains("VideoChannelCount 14 is out of range"));
  EXPECT_TRUE(ReportContains("filterCount 9 is out of range"));
  EXPECT_TRUE(ReportHas("XML Node .//Video/Object2 could not be found."));
}

}  // namespace
}  // namespace zm::test

#include "config/actions_file.h"
#include "config/patch_files.h"

namespace zm::test {
namespace {

// All the files of this folder in one package, read back in the order a load reads them: the
// lists the patch lines name first, then the actions, then the lines.
TEST_F(OSCVideoFileTest, OnePackageHoldsEveryFileAndALoadRelinksTheLines) {
  AddVariables(1);
  AddTables(1);
  AddTimers(1);
  CreateAction(nullptr, 1);
  CreateAction(nullptr, 2);
  ActionList[1]->actOutNextAction = 0;
  ActionList[1]->outEvent.outStatus = kOutNextAction;
  OSCMessageList[0] = Message(0);
  gMaxOSCMessages = 1;
  ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[0]), 0);
  auto* osc = new _osrc(*OSCMessageList[0]);
  PatchData[0][0] = PatchRecord{kSrcOSC, {osc}, ActionList[1], 1, 0, 0, 0, 0, 0, 0, 0, 0.0f};
  auto* video = new _vsrc{};
  video->vsrcElemIndex = 3;
  PatchData[0][1] = PatchRecord{kSrcVideo, {video}, ActionList[0], 0, 0, 0, 0, 0, 0, 0, 0, 0.0f};
  gMaxPatches[0] = 2;
  // All four writes share one Save, and && stops at the first write that fails.
  ASSERT_TRUE(Save([] {
    return WriteActionsXMLDoc() && WriteOSCMessagesXMLDoc() && WriteVideoChannelsXMLDoc() &&
           WritePatchesXMLDoc();
  }));
  for (const char* f :
       {"zalMActionsFile1.xml", "zalMOSCMessages.xml", "zalMVideo.xml", "zalMPatchesState1.xml"})
    EXPECT_TRUE(HasFile(f)) << f;

  // A fresh model as the load leaves it after the preferences, variables, tables and timers.
  ResetEngineModel();
  ResetSourceLists();
  OVResetTracker();
  ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
  AddVariables(1);
  AddTables(1);
  AddTimers(1);
  // The action and video counts are preset as the earlier reads of a load leave them.
  gMaxActionsCreate = 2;
  gMaxVideoObjects = 1;
  ASSERT_TRUE(Open());
  EXPECT_TRUE(ReadOSCMessagesXMLDoc());
  EXPECT_TRUE(ReadVideoChannelsXMLDoc());
  EXPECT_TRUE(ReadActionsXMLDoc());
  EXPECT_TRUE(ReadPatchesXMLDoc());
  ReleaseXMLConfigPackage();

  EXPECT_EQ(ResolveValuePointers(), 0);
  ASSERT_EQ(gMaxPatches[0], 2);
  EXPECT_EQ(PatchData[0][0].patchAction, ActionList[1]);
  EXPECT_EQ(ActionList[1]->outEvent.outStatus, kOutNextAction);
  EXPECT_STREQ(PatchData[0][0].patchSrc.osc->osrcAdress, "/fader/0");
  EXPECT_EQ(PatchData[0][1].patchSrc.video->vsrcElemIndex, 3);
  EXPECT_EQ(gOcuvel.channelCount.load(), 1);
  EXPECT_TRUE(ReportTexts().empty());
}

// Every number of a video object given text, a number beyond what a field can hold and nothing:
// the report names the file's element and the value, and a save afterwards differs from the one
// before in that value only (it took its default).
TEST_F(OSCVideoFileTest, EveryNumberOfAVideoObjectThatCannotBeHeldIsNamedAndOnlyItTakesItsDefault) {
  const int16_t types[4] = {kOVFilterThreshold, kOVFilterDespeckle, 0, 0};
  const bool flags[4] = {true, false, true, false};
  const int vars[9] = {30, 220, 40, 3, 7, 2, 3, 25, 180};
  ASSERT_EQ(OVChannelAdd(&gOcuvel, &gOcuvel.channels[0], 2, types, flags, vars, "Ball"), 0);
  ASSERT_TRUE(Save([] { return WriteVideoChannelsXMLDoc(); }));
  const std::string saved = FileText("zalMVideo.xml");
  // Finds the element inside Object1 and returns where its text starts and how long it is. For
  // "<General>", from lies 9 characters past the match: the 7-letter name plus both brackets.
  const auto valuesOf = [](const std::string& text, const std::string& element) {
    const size_t at = text.find("<" + element + ">", text.find("<Object1>"));
    const size_t from = at + element.size() + 2;
    return std::pair{from, text.find("</" + element + ">", from) - from};
  };
  // Splits on " | " and keeps empty parts, so an emptied value still holds its position.
  const auto split = [](const std::string& list) {
    std::vector<std::string> v;
    size_t start = 0;
    for (size_t at; (at = list.find(" | ", start)) != std::string::npos; start = at + 3)
      v.push_back(list.substr(start, at - start));
    v.push_back(list.substr(start));
    return v;
  };
  for (const std::string element : {"General", "Variables"}) {
    const auto [from, length] = valuesOf(saved, element);
    const std::vector<std::string> values = split(saved.substr(from, length));
    // General starts at position 1 because value 0 is the name, a string. Every number is tried as
    // text, as nothing, and as an 11-digit value beyond an int.
    for (size_t i = element == "General" ? 1 : 0; i < values.size(); ++i) {
      for (const std::string bad : {"abc", "", "99999999999"}) {
        SCOPED_TRACE(element + " value " + std::to_string(i + 1) + " \"" + bad + "\"");
        std::vector<std::string> damaged = values;
        damaged[i] = bad;
        std::string list;
        for (size_t k = 0; k < damaged.size(); ++k) list += (k ? " | " : "") + damaged[k];
        PutFile("zalMVideo.xml", std::string(saved).replace(from, length, list));
        // State is reset before each read, so the report holds only this case's warning and the
        // tracker starts empty.
        ResetNodesmithState();
        OVResetTracker();
        ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
        ASSERT_TRUE(ReadVideo());
        // The warning names the file's element, the 1-based position and the bad text as it was
        // found.
        EXPECT_TRUE(ReportContains("Warning:XML Node .//Video/Object1/" + element + " value " +
                                   std::to_string(i + 1) + " \"" + bad + "\""));
        ASSERT_TRUE(Save([] { return WriteVideoChannelsXMLDoc(); }));
        const std::string again = FileText("zalMVideo.xml");
        const auto [from2, length2] = valuesOf(again, element);
        std::vector<std::string> now = split(again.substr(from2, length2));
        ASSERT_EQ(now.size(), values.size());
        // Putting the original value back must give the original list, so only the damaged value
        // changed. The rest of the file outside this element must match the first save exactly.
        now[i] = values[i];
        EXPECT_EQ(now, values);
        EXPECT_EQ(std::string(again).replace(from2, length2, ""), std::string(saved).replace(from, length, ""));
      }
    }
  }
}

}  // namespace
}  // namespace zm::test
