// Applying the preferences to the engine, the sources and the preferences window's controls.
#include <cstring>

#include "platform/numbers.h"
#include "platform/text.h"
#include "prefs_fixture.h"
#include "sources/osc/osc_out.h"
#include "platform/alert_table.h"

namespace zm::test {
namespace {

using PrefsApplyTest = PrefsFixture;

// The call with 0 starts from the defaults and pushes them to the engine globals, the controls and
// the module hooks. The call with 1 then re-applies the record; with PrefAllDevices cleared, the
// HID scan narrows to joysticks only and control 200 drops to 0.
TEST_F(PrefsApplyTest, DefaultsApplyWhenNothingWasLoaded) {
  PrefList.ConfigWindow.WindBounds = {40, 40, 400, 600};  // rectangles keep their values
  UseLoadedPrefs(0);
  EXPECT_EQ(PrefList.ConfigWindow.WindBounds, (PrefRect{40, 40, 400, 600}));
  EXPECT_EQ(PrefList.PrefMaxElements, 50);
  EXPECT_EQ(gMaxElements, 50);
  // Control 199 shows popup item 2 for the default limit of 50, the same pairing the element-limit
  // cases below use.
  EXPECT_EQ(hooks_.values[199], 2);
  EXPECT_EQ(hooks_.values[200], 1);
  EXPECT_EQ(gDevices, 0);
  EXPECT_EQ(gMaxTimers, 5);
  EXPECT_EQ(hooks_.texts[301], "5 Timers");
  EXPECT_EQ(gMaxPollingInterval.load(), 1);
  EXPECT_EQ(hooks_.texts[1101], "1 ms");
  EXPECT_EQ(gMaxOSCMessages, 0);
  EXPECT_EQ(hooks_.texts[501], "0 OSC messages");
  EXPECT_EQ(hooks_.wiiRemotes, 1);
  // The Wii popup shows the count plus one: the default of 1 remote is item 2, and 3 remotes are
  // item 4 further down.
  EXPECT_EQ(hooks_.values[800], 2);
  EXPECT_EQ(gOSCInputPort, 6666);
  EXPECT_EQ(hooks_.texts[502], "6666");
  EXPECT_EQ(gDataRange.load(), 127.0f);
  EXPECT_EQ(hooks_.values[204], 1);
  EXPECT_EQ(hooks_.oscPopup[0], "localhost");
  EXPECT_EQ(hooks_.oscPopup[4], "osc out4");
  EXPECT_EQ(gVideoInResolution.load(), 3);
  EXPECT_EQ(gMaxVideoObjects, 1);
  EXPECT_EQ(hooks_.texts[904], "1 Objects");
  EXPECT_EQ(hooks_.CurrentAudio().frameSize, 512);
  EXPECT_EQ(hooks_.values[701], 4);
  EXPECT_FALSE(hooks_.serialMenuItem);
  // With serial off, the first baud item of control 804 stays enabled. With serial on, all four
  // are disabled.
  EXPECT_TRUE((hooks_.items[{804, 1}]));
  hooks_.SetDataShown(false);
  PrefList.PrefAllDevices = 0;
  // The call with 1 goes through the path a configuration load takes, so it reacts to the
  // preference changed just above.
  UseLoadedPrefs(1);
  EXPECT_EQ(gDevices, kHidJoysticksOnly);
  EXPECT_EQ(hooks_.values[200], 0);
}

// The first call starts the synthesizer once, marks it available, checks control 201 and enables
// item 3 of control 203. No alert is shown.
TEST_F(PrefsApplyTest, TheSynthesizerStartsOrItsPreferenceIsSwitchedOff) {
  UseLoadedPrefs(0);
  EXPECT_EQ(hooks_.synthStarts, 1);
  EXPECT_TRUE(hooks_.synthAvailable);
  EXPECT_EQ(hooks_.values[201], 1);
  EXPECT_TRUE(hooks_.actionSynthItem);
  EXPECT_TRUE((hooks_.items[{203, 3}]));
  EXPECT_TRUE(alerts_.shown.empty());
  // A configuration load does not start the running synthesizer again.
  UseLoadedPrefs(1);
  EXPECT_EQ(hooks_.synthStarts, 1);
  EXPECT_EQ(hooks_.values[201], 1);

  hooks_.synthAvailable = false;  // closed meanwhile
  // The synthesizer is now unavailable and its start fails. The load therefore calls
  // InitQuickSynth a second time, clears PrefQuickSynth, disables item 3 of controls 203 and 204,
  // and shows the synth-init alert.
  hooks_.synthWorks = false;
  PrefList.PrefQuickSynth = 1;
  UseLoadedPrefs(1);
  EXPECT_EQ(PrefList.PrefQuickSynth, 0);
  EXPECT_FALSE(hooks_.synthAvailable);
  EXPECT_EQ(hooks_.values[201], 0);
  EXPECT_FALSE((hooks_.items[{203, 3}]));
  EXPECT_FALSE((hooks_.items[{204, 3}]));
  AlertEntry synthAlert;
  // The expected title is looked up from the alert table, so the check follows whatever text that
  // entry holds.
  ASSERT_TRUE(LookUpAlert(kAlertSynthInit, &synthAlert));
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].title, synthAlert.title);
  // Switched off, it is not tried again.
  UseLoadedPrefs(1);
  // The count stays at 2. With PrefQuickSynth now 0, no third start is made.
  EXPECT_EQ(hooks_.synthStarts, 2);
}

// Index 0 leaves the thru input alone and index 1 sends ID 0. Larger indexes name a source two
// places lower, so 3 picks "Pads" (ID 1002) when the saved name matches. In every case PrefMidiIn
// and the saved name stay exactly as read, even when control 202 falls back to 1.
TEST_F(PrefsApplyTest, ThruInputIsTheSavedSourceOnlyWhileItHasItsNameAndThePreferenceIsKept) {
  hooks_.sources = {{"USB Keys", 1001}, {"Pads", 1002}};
  struct Case {
    int32_t midiIn;
    const char* portName;
    std::vector<int32_t> ids;
    int32_t shown;  // thru off while the source is absent; the preference stays as read
  };
  const Case cases[] = {
      {0, "", {}, 0},           // leave as is
      {1, "", {0}, 1},          // none
      {3, "Pads", {1002}, 3},   // source 1, same name
      {3, "USB Keys", {0}, 1},  // another source there now
      {9, "Pads", {0}, 1},      // no such source
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.midiIn);
    UseLoadedPrefs(0);
    // The reset pass may itself set a thru ID, so the record is cleared and only the load's calls
    // are compared.
    hooks_.thruPortIDs.clear();
    PrefList.PrefMidiIn = c.midiIn;
    CopyToField(PrefList.PrefPortName, sizeof PrefList.PrefPortName, c.portName);
    UseLoadedPrefs(1);
    EXPECT_EQ(hooks_.thruPortIDs, c.ids);
    EXPECT_EQ(PrefList.PrefMidiIn, c.midiIn);
    EXPECT_EQ(FieldText(PrefList.PrefPortName, sizeof PrefList.PrefPortName), c.portName);
    EXPECT_EQ(hooks_.values[202], c.shown);
  }
  // Names are compared over their first 63 characters.
  const std::string longName(70, 'n');
  // PrefMidiIn 2 points at the single source, index 0. The saved 63-character prefix still matches
  // its 70-character name, so ID 7 is chosen.
  hooks_.sources = {{longName, 7}};
  UseLoadedPrefs(0);
  hooks_.thruPortIDs.clear();
  PrefList.PrefMidiIn = 2;
  CopyToField(PrefList.PrefPortName, sizeof PrefList.PrefPortName, longName.substr(0, 63));
  UseLoadedPrefs(1);
  EXPECT_EQ(hooks_.thruPortIDs, std::vector<int32_t>{7});
}

// Index 1 and 2 select virtual sources 0 and 1, and 3 selects the synthesizer with destination -1.
// Index 5 selects destination 4, so 6 would be destination 5, past the five-entry table. It falls
// back to virtual source 0 and control 203 shows 1, while PrefMidiOut keeps 6.
TEST_F(PrefsApplyTest, ThruOutputSelectsVirtualSourceSynthesizerOrDestinationAndAnAbsentOneIsKept) {
  hooks_.destinations = 5;
  using Out = std::vector<std::pair<ThruOutput, int>>;
  struct Case {
    int32_t midiOut;
    Out outputs;
    int32_t shown;  // a destination gone from the table: port 1 while the preference stays
  };
  const Case cases[] = {
      {0, {}, 0},
      {1, {{ThruOutput::kVirtual, 0}}, 1},
      {2, {{ThruOutput::kVirtual, 1}}, 2},
      {3, {{ThruOutput::kSynth, -1}}, 3},
      {5, {{ThruOutput::kDestination, 4}}, 5},
      {6, {{ThruOutput::kVirtual, 0}}, 1},  // gone from the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.midiOut);
    UseLoadedPrefs(0);
    hooks_.thruOutputs.clear();
    PrefList.PrefMidiOut = c.midiOut;
    UseLoadedPrefs(1);
    EXPECT_EQ(hooks_.thruOutputs, c.outputs);
    EXPECT_EQ(PrefList.PrefMidiOut, c.midiOut);
    EXPECT_EQ(hooks_.values[203], c.shown);
  }
  // Without a destination table nothing is selected and the preference stays.
  hooks_.destinations = 0;
  hooks_.thruOutputs.clear();
  PrefList.PrefMidiOut = 6;
  UseLoadedPrefs(1);
  EXPECT_TRUE(hooks_.thruOutputs.empty());
  EXPECT_EQ(PrefList.PrefMidiOut, 6);
}

// The popup offers 20, 50, 100, 200 and 500 as items 1 to 5. Any other value, such as 64, 0 or
// -20, takes item 3 and the limit 100.
TEST_F(PrefsApplyTest, ElementLimitsOutsideThePopupBecome100) {
  const std::pair<int32_t, int> cases[] = {{20, 1},  {50, 2}, {100, 3}, {200, 4},
                                           {500, 5}, {64, 3}, {0, 3},   {-20, 3}};
  for (const auto& [limit, item] : cases) {
    SCOPED_TRACE(limit);
    UseLoadedPrefs(0);
    PrefList.PrefMaxElements = limit;
    UseLoadedPrefs(1);
    EXPECT_EQ(hooks_.values[199], item);
    // The preference is rewritten to the limit actually used, so the global and the record always
    // agree afterwards.
    EXPECT_EQ(gMaxElements, PrefList.PrefMaxElements);
    EXPECT_EQ(gMaxElements, item == 3 ? 100 : limit);
  }
}

TEST_F(PrefsApplyTest, OSCNamesAddressesAndPortsFillTheirGapsAndRepointTheSenders) {
  UseLoadedPrefs(0);
  PrefList.PrefOSCLocalName[0] = '\0';
  PrefList.PrefOSClient1Name[0] = '\0';
  CopyToField(PrefList.PrefOSClient2Name, sizeof PrefList.PrefOSClient2Name, "Lights");
  PrefList.PrefOSCAdress1Name[0] = '\0';
  CopyToField(PrefList.PrefOSCAdress2Name, sizeof PrefList.PrefOSCAdress2Name, "127.0.0.2");
  // Port 0 counts as unset and becomes 7777, while 9123 is kept as given. The input port 7000
  // reaches gOSCInputPort directly.
  PrefList.PrefOSClient1Port = 0;
  PrefList.PrefOSClient2Port = 9123;
  PrefList.PrefOSCInPort = 7000;
  UseLoadedPrefs(1);
  EXPECT_STREQ(PrefList.PrefOSCLocalName, "OSC local");
  EXPECT_STREQ(PrefList.PrefOSClient1Name, "OSC client 1");
  EXPECT_EQ(hooks_.texts[400], "OSC local");
  EXPECT_EQ(hooks_.texts[401], "OSC client 1");
  EXPECT_EQ(hooks_.texts[402], "Lights");
  // Popup entries 1 and 2 follow the client names; entry 0 stays "localhost" as in the defaults
  // test.
  EXPECT_EQ(hooks_.oscPopup[1], "OSC client 1");
  EXPECT_EQ(hooks_.oscPopup[2], "Lights");
  EXPECT_STREQ(PrefList.PrefOSCAdress1Name, kPrefOSCFallbackHost);
  EXPECT_EQ(hooks_.texts[411], kPrefOSCFallbackHost);
  EXPECT_EQ(hooks_.texts[412], "127.0.0.2");
  EXPECT_EQ(PrefList.PrefOSClient1Port, 7777);
  EXPECT_EQ(hooks_.texts[421], "7777");
  EXPECT_EQ(hooks_.texts[422], "9123");
  EXPECT_EQ(gOSCInputPort, 7000);
  EXPECT_EQ(gOSClient1.port(), 7777);
  EXPECT_EQ(gOSClient1.host(), kPrefOSCFallbackHost);
  EXPECT_EQ(gOSClient2.port(), 9123);
  EXPECT_EQ(gOSClient2.host(), "127.0.0.2");
  // The local sender keeps localhost:5555 although its name was emptied, because only the name is
  // filled with a default.
  EXPECT_EQ(gOSCLocal.host(), "localhost");
  EXPECT_EQ(gOSCLocal.port(), 5555);
  EXPECT_FALSE(gDontRun.load());  // the pause around the re-pointing is given back
}

// 1 and 65535 are the bounds of the accepted range. A stored 127 cannot be told apart from the
// fallback: both show popup item 1 with text field 601 disabled. Other values show item 2, enable
// the field and write the number into it.
TEST_F(PrefsApplyTest, DataRangeOutsideOneTo65535Becomes127) {
  const std::pair<int32_t, int32_t> cases[] = {{127, 127}, {0, 127},     {65536, 127},
                                               {-5, 127},  {1000, 1000}, {65535, 65535}};
  for (const auto& [stored, used] : cases) {
    SCOPED_TRACE(stored);
    UseLoadedPrefs(0);
    // The old text is erased so that the check further down sees only what this load wrote.
    hooks_.texts.erase(601);
    PrefList.PrefDataRange = stored;
    UseLoadedPrefs(1);
    EXPECT_EQ(PrefList.PrefDataRange, used);
    EXPECT_EQ(gDataRange.load(), static_cast<float>(used));
    EXPECT_EQ(hooks_.values[600], used == 127 ? 1 : 2);
    EXPECT_EQ(hooks_.enabled_[601], used != 127);
    if (used != 127) {
      EXPECT_EQ(hooks_.texts[601], FormatInt(used));
    }
  }
}

TEST_F(PrefsApplyTest, AudioVideoWiiAndSerialSettingsReachTheirModulesAndControls) {
  UseLoadedPrefs(0);
  PrefList.PrefAudioEnabled = 1;
  PrefList.PrefAudioInDevice = 2;
  // The unoffered size 100 still reaches the audio settings unchanged; only the popup falls back
  // to item 11.
  PrefList.PrefAudioFrameSize = 100;  // not offered by the popup
  PrefList.PrefVideoEnabled = 1;
  PrefList.PrefVideoInDevice = 1;
  PrefList.PrefVideoResolution = 2;
  PrefList.PrefMaxVideoObjects = 4;
  PrefList.PrefMaxWiiRemotes = 3;
  PrefList.PrefSerialEnabled = 1;
  PrefList.PrefSerialBaudrate = 2;
  UseLoadedPrefs(1);
  EXPECT_EQ(hooks_.CurrentAudio().enabled, 1);
  EXPECT_EQ(hooks_.CurrentAudio().device, 2);
  EXPECT_EQ(hooks_.CurrentAudio().frameSize, 100);
  EXPECT_EQ(hooks_.values[700], 3);
  EXPECT_EQ(hooks_.values[701], 11);
  EXPECT_EQ(hooks_.values[702], 1);
  EXPECT_EQ(gVideoEnabled.load(), 1);
  EXPECT_EQ(gVideoInResolution.load(), 2);
  EXPECT_EQ(gMaxVideoObjects, 4);
  EXPECT_EQ(hooks_.VideoInDevice(), 1);
  // Video resolution 2 is shown as item 2 of control 900, and four objects are shown both as value
  // 4 and as the text "4 Objects".
  EXPECT_EQ(hooks_.values[900], 2);
  EXPECT_EQ(hooks_.values[903], 4);
  EXPECT_EQ(hooks_.texts[904], "4 Objects");
  EXPECT_EQ(hooks_.wiiRemotes, 3);
  EXPECT_EQ(hooks_.values[800], 4);
  EXPECT_EQ(hooks_.values[804], 3);
  EXPECT_TRUE(hooks_.serialMenuItem);
  for (int item = 1; item <= 4; ++item) EXPECT_FALSE((hooks_.items[{804, item}])) << item;

  // Any other speed is 115200 baud, shown as the popup's first item.
  PrefList.PrefSerialBaudrate = 9;
  UseLoadedPrefs(1);
  EXPECT_EQ(hooks_.values[804], 1);
  // Only the popup falls back; the stored index 9 is not rewritten.
  EXPECT_EQ(PrefList.PrefSerialBaudrate, 9);
}

// At start-up the preferences set the counts. On a configuration load, the counts already in the
// globals win and are copied back into the preferences and the controls.
TEST_F(PrefsApplyTest, AfterAConfigurationLoadTheListsKeepTheirCounts) {
  UseLoadedPrefs(0);  // start-up: the counts size the lists that are built next
  EXPECT_EQ(gMaxTimers, 5);
  // A configuration was loaded with three timers and twelve OSC messages; its preferences say
  // otherwise.
  gMaxTimers = 3;
  gMaxOSCMessages = 12;
  PrefList.PrefMaxTimers = 8;
  PrefList.PrefMaxOSCMessages = 40;
  UseLoadedPrefs(1);
  EXPECT_EQ(gMaxTimers, 3);
  EXPECT_EQ(gMaxOSCMessages, 12);
  EXPECT_EQ(PrefList.PrefMaxTimers, 3);
  EXPECT_EQ(PrefList.PrefMaxOSCMessages, 12);
  EXPECT_EQ(hooks_.values[300], 3);
  EXPECT_EQ(hooks_.texts[501], "12 OSC messages");
}

// Each case runs against the fake's single or double desktop. A rectangle that only needs moving
// keeps its size: "below the desktop" stays 200 by 400, its bottom now 768. "beyond the right
// edge" stays 200 by 300, its right edge now 1024. With no display, nothing is changed.
TEST_F(PrefsApplyTest, SavedRectanglesAreMovedOntoTheScreenAndLimitedToIt) {
  struct Case {
    const char* what;
    int displays;
    PrefRect in;
    PrefRect out;
  };
  const Case cases[] = {
      {"below the desktop", 1, {700, 100, 900, 500}, {568, 100, 768, 500}},
      {"top too high", 1, {10, 100, 300, 500}, {35, 100, 325, 500}},
      {"beyond the right edge", 1, {100, 900, 300, 1200}, {100, 724, 300, 1024}},
      {"negative corner", 1, {-50, -20, 300, 400}, {35, 0, 335, 400}},
      {"no display", 0, {-50, -20, 3000, 4000}, {-50, -20, 3000, 4000}},
      {"two displays: the top, the width", 2, {10, -900, 2000, 3000}, {35, -900, 2025, 2940}},
      {"two displays, fine", 2, {100, 2000, 400, 2600}, {100, 2000, 400, 2600}},
      {"moved past the field's range", 2, {-32768, 0, 32767, 100}, {35, 0, 2200, 100}},
      {"larger than the screen", 1, {100, 100, 19198, 25552}, {35, 0, 768, 1024}},
      {"wholly above and left of it", 1, {-32768, -32768, -30000, -31000}, {35, 0, 768, 1024}},
      {"as large as the screen", 1, {35, 0, 768, 1024}, {35, 0, 768, 1024}},
      {"larger than both displays", 2, {40, 0, 25000, 30000}, {40, 0, 2205, 3840}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hooks_.displays = c.displays;
    PrefRect r = c.in;
    CheckDisplayBounds(&r);
    EXPECT_EQ(r, c.out);
  }
  // A null rectangle must return without effect; the test only needs the call to complete.
  CheckDisplayBounds(nullptr);
}

// A zero rectangle is never placed, so the only recorded placement is the status window's. Its
// rectangle is moved as in the "below the desktop" case and written back into PrefList.
TEST_F(PrefsApplyTest, AnEmptyRectangleLeavesTheWindowWhereItIs) {
  hooks_.displays = 1;
  v4Prefs p = DefaultRecord();
  p.ConfigWindow = {1, {0, 0, 0, 0}};
  p.StatusWindow = {1, {700, 100, 900, 500}};
  PrefsImage image;
  EncodePrefsImage(p, &image);
  WriteFile("ZalMora4 Preferences", image.bytes, kPrefsFileSize);
  ASSERT_EQ(LoadPrefs(), 1);
  ASSERT_EQ(hooks_.placed.size(), 1u);
  EXPECT_EQ(hooks_.placed[0].first, kPrefStatusWindow);
  EXPECT_EQ(hooks_.placed[0].second, (PrefRect{568, 100, 768, 500}));
  EXPECT_EQ(PrefList.StatusWindow.WindBounds, (PrefRect{568, 100, 768, 500}));
  EXPECT_TRUE(hooks_.StatusShown());
}

// List 1 with two entries goes to channel 1, which then counts two colours and finds red in its
// colour table. List 0 is empty, 10 and -1 are out of range, and null has no channel, so these
// calls leave channel 0 at zero colours.
TEST_F(PrefsApplyTest, StoredColourListsGoToTrackerChannelsAndComeBack) {
  ASSERT_EQ(OVAllocateChannels(&gOcuvel), 0);
  gOcuvel.channelCount.store(2);
  PrefList.PrefObjectColors[1][0] = {0x00FF0000u, 1, {0, 0, 0}};
  PrefList.PrefObjectColors[1][1] = {0x0000FF00u, 0, {0, 0, 0}};
  PrefList.PrefObjectColorCounts[1] = 2;
  OVChannel& channel = gOcuvel.channels[1];
  channel.filterVars[kOVVarColorRadius] = 5;
  SetObjectPrefColors(&channel, 1);
  EXPECT_EQ(channel.colorValueCount, 2u);
  EXPECT_EQ(channel.colorValues[1].colorRGB, 0x0000FF00u);
  EXPECT_TRUE(OVColorTableHas(&channel, 0x00FF0000u));
  // An empty list, a list number out of range and no channel change nothing.
  SetObjectPrefColors(&gOcuvel.channels[0], 0);
  SetObjectPrefColors(&gOcuvel.channels[0], 10);
  SetObjectPrefColors(&gOcuvel.channels[0], -1);
  SetObjectPrefColors(nullptr, 1);
  EXPECT_EQ(gOcuvel.channels[0].colorValueCount, 0u);

  // At quit every existing channel's list goes into the file, in channel order.
  gOcuvel.channels[0].colorValues[0] = {0x00010203u, 1, {0, 0, 0}};
  gOcuvel.channels[0].colorValueCount = 1;
  channel.colorValueCount = 1;
  PrefsImage image;
  // Colours start at byte 548, each list holding 128 entries of 8 bytes; counts start at byte
  // 10788, 4 bytes per channel. Channel 1's first colour therefore sits at 548 + 128 × 8 = 1572
  // and its count at 10792.
  ConvertPrefsToBig(&image);
  EXPECT_EQ(BE32(image.bytes, 548), 0x00010203);
  EXPECT_EQ(BE32(image.bytes, 10788), 1);
  EXPECT_EQ(BE32(image.bytes, 548 + 128 * 8), 0x00FF0000);
  EXPECT_EQ(BE32(image.bytes, 10788 + 4), 1);
}

// Applying an image directly resets the data range to 127, in the record and in gDataRange,
// although 1000 was stored; LoadPrefs in the file tests keeps 1000. Frame size 64 falls back to
// 512, serial is switched off with its baud index kept, and colour counts are cleared.
TEST_F(PrefsApplyTest, AnImageAppliedToTheRecordResetsTheDataRangeAndLeavesColoursAndSerial) {
  UseLoadedPrefs(0);
  v4Prefs p = DefaultRecord();
  p.PrefDataRange = 1000;
  p.PrefMaxElements = 500;
  p.PrefAudioFrameSize = 64;
  p.PrefVideoResolution = 1;
  p.PrefSerialEnabled = 1;
  p.PrefSerialBaudrate = 3;
  p.PrefObjectColorCounts[0] = 4;
  PrefsImage image;
  EncodePrefsImage(p, &image);
  gDataRange.store(1000.0f);
  ConvertPrefsToHost(image);
  EXPECT_EQ(PrefList.PrefDataRange, 127);
  EXPECT_EQ(gDataRange.load(), 127.0f);
  EXPECT_EQ(PrefList.PrefMaxElements, 500);
  EXPECT_EQ(PrefList.PrefAudioFrameSize, 512);
  EXPECT_EQ(PrefList.PrefVideoResolution, 1);
  EXPECT_EQ(PrefList.PrefSerialBaudrate, 3);
  EXPECT_EQ(PrefList.PrefSerialEnabled, 0);
  EXPECT_EQ(PrefList.PrefObjectColorCounts[0], 0);
}

// The scan's request is applied at once to both the preference and control 200.
TEST_F(PrefsApplyTest, TheHidScanTakingEveryDeviceSetsThePreference) {
  UseLoadedPrefs(0);
  PrefList.PrefAllDevices = 0;
  hooks_.values[200] = 0;
  PrefsUseAllHidDevices();
  EXPECT_EQ(PrefList.PrefAllDevices, 1);
  EXPECT_EQ(hooks_.values[200], 1);
}

}  // namespace
}  // namespace zm::test
