// The MIDI source browser: rows and notifications, item data, the display of data bytes, the
// value refresh from the monitor ring, and the drag onto a patch line.
#include <string>
#include <vector>

#include "tests/sources/midi/midi_browser_fixture.h"

namespace zm::test {
namespace {

std::string Text(int id, uint32_t property) {
  MidiItemValue v;
  EXPECT_EQ(MidiGetSetItemData(id, property, false, &v), kMidiItemDataDone) << id;
  return v.text;
}

std::vector<int> Range(int first, int count, int step = 1) {
  std::vector<int> ids;
  for (int i = 0; i < count; ++i) ids.push_back(first + i * step);
  return ids;
}

TEST_F(MidiBrowserTest, SetUpAndEventTables) {
  MidiEventStatus[1] = 0;
  MidiEventStrings[4][0] = 'X';
  LastCTR[0][0][0] = 5;
  InitMidiBrowser();
  EXPECT_EQ(browser.installs, 1);
  EXPECT_EQ(browser.column, kMidiColumnName);
  EXPECT_EQ(browser.target, kMidiRootItem);
  const int status[] = {0x90, 0xB0, 0xC0, 0xD0, 0xE0};
  const char* names[] = {"Note", "Cont. Ctrl.", "Prg. change", "Aftertouch", "Pitch Bend"};
  for (int t = 0; t < kMidiEventKinds; ++t) {
    EXPECT_EQ(MidiEventStatus[t], status[t]);
    EXPECT_STREQ(MidiEventStrings[t], names[t]);
    EXPECT_EQ(MidiEventKindOfStatus(status[t]), t);
  }
  EXPECT_EQ(MidiEventKindOfStatus(0x80), 0);
  for (int other : {0, 0xA0, 0xF0, 0x93, 0x1B0}) EXPECT_EQ(MidiEventKindOfStatus(other), -1);
  EXPECT_EQ(LastCTR[0][0][0], kMidiNothingReceived);

  // Without a browser nothing is installed, but the tables are filled all the same.
  browser = RecordingBrowserHooks{};
  browser.found = false;
  MidiEventStatus[0] = 0;
  InitMidiBrowser();
  EXPECT_EQ(browser.installs, 0);
  EXPECT_EQ(MidiEventStatus[0], 0x90);
}

TEST_F(MidiBrowserTest, OpeningRowsAddsTheirChildren) {
  struct Case {
    int id;
    int container;  // -1: nothing added
    std::vector<int> ids;
  };
  const Case cases[] = {
      {kMidiRootItem, kMidiTopLevel, {1, 2}},
      {1, 1, Range(0xF1, 16)},
      {2, 2, Range(0xF1 + 16, 16)},
      {0xF1 + 16 + 2, 0xF1 + 16 + 2, Range(0x401 + 80 + 10, 5)},  // source 2, channel 3
      {0xF1 + 15, 0xF1 + 15, Range(0x401 + 75, 5)},               // source 1, channel 16
      {3, -1, {}},                                                // no third source
      {19, -1, {}},
      {0xF1 + 32, -1, {}},  // a channel of the third source
      {0x401, -1, {}},      // event rows hold nothing
      {0, -1, {}},
      {-5, -1, {}},
      {0x3FF, -1, {}},
  };
  for (const auto& c : cases) {
    browser.added.clear();
    MidiItemNotification(c.id, MidiNotification::kContainerOpened);
    if (c.container < 0) {
      EXPECT_TRUE(browser.added.empty()) << c.id;
      continue;
    }
    ASSERT_EQ(browser.added.size(), 1u) << c.id;
    EXPECT_EQ(browser.added[0].first, c.container) << c.id;
    EXPECT_EQ(browser.added[0].second, c.ids) << c.id;
  }
  browser.added.clear();
  MidiItemNotification(1, MidiNotification::kOther);
  EXPECT_TRUE(browser.added.empty());
}

TEST_F(MidiBrowserTest, RootAndNineteenthSourceStayApart) {
  gMaxMidinPorts = kMaxMidiSources;
  for (int p = 0; p < kMaxMidiSources; ++p) gMidiSourceIDs[p] = 1000 + p;
  MidiItemNotification(19, MidiNotification::kContainerOpened);
  MidiItemNotification(kMidiRootItem, MidiNotification::kContainerOpened);
  ASSERT_EQ(browser.added.size(), 2u);
  EXPECT_EQ(browser.added[0].first, 19);
  EXPECT_EQ(browser.added[0].second, Range(0xF1 + 16 * 18, 16));
  EXPECT_EQ(browser.added[1].first, kMidiTopLevel);
  EXPECT_EQ(browser.added[1].second, Range(1, 19));
  // The last row of all: source 19, channel 16, pitch bend.
  EXPECT_EQ(Text(0x401 + 80 * 18 + 5 * 15 + 4, kMidiColumnName), "Pitch Bend");
  MidiItemValue v;
  EXPECT_EQ(MidiGetSetItemData(0x401 + 80 * 19, kMidiColumnName, false, &v),
            kMidiPropertyNotSupported);
}

TEST_F(MidiBrowserTest, ItemDataOfEveryRowKind) {
  // Second source, channel 3: a controller 7 = 100 and a program change 10; first source,
  // channel 1: a note-off and a pitch bend.
  ASSERT_TRUE(loop.InjectBytes(pads, {0xB2, 7, 100}));
  ASSERT_TRUE(UpdateMidiList());
  ASSERT_TRUE(loop.InjectBytes(pads, {0xC2, 10}));
  ASSERT_TRUE(UpdateMidiList());
  ASSERT_TRUE(loop.InjectBytes(keys, {0x80, 60, 64}));
  ASSERT_TRUE(UpdateMidiList());
  ASSERT_TRUE(loop.InjectBytes(keys, {0xE0, 0, 64}));
  ASSERT_TRUE(UpdateMidiList());
  ASSERT_TRUE(loop.InjectBytes(keys, {0xD0, 127}));
  ASSERT_TRUE(UpdateMidiList());

  struct Case {
    int id;
    std::string name, data1, data2;
  };
  const Case cases[] = {
      {0x401 + 80 + 10 + 1, "Cont. Ctrl.", "7", "100"},
      {0x401 + 80 + 10 + 2, "Prg. change", "10", ""},
      {0x401 + 80 + 10 + 0, "Note", "   ", "   "},  // never received
      {0x401 + 80 + 10 + 4, "Pitch Bend", "   ", "   "},
      {0x401 + 0, "Note", "60", "0"},  // a note-off is a note with data 2 of 0
      {0x401 + 4, "Pitch Bend", "0", "64"},
      {0x401 + 3, "Aftertouch", "127", ""},
      {0x401 + 5 + 1, "Cont. Ctrl.", "   ", "   "},  // other channel
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(c.id, kMidiColumnName), c.name) << c.id;
    EXPECT_EQ(Text(c.id, kMidiColumnData1), c.data1) << c.id;
    EXPECT_EQ(Text(c.id, kMidiColumnData2), c.data2) << c.id;
  }

  // Names: the system's full name of a source, "Channel n" of a channel row.
  EXPECT_EQ(Text(2, kMidiColumnName), "Drum Pads In");
  EXPECT_EQ(Text(1, kMidiColumnName), "Keys Out");
  EXPECT_EQ(Text(0xF1 + 16 + 2, kMidiColumnName), "Channel 3");
  EXPECT_EQ(Text(0xF1 + 15, kMidiColumnName), "Channel 16");

  // Containers: root, sources and channels; events are leaves. Every row answers editable.
  struct Flag {
    int id;
    bool container;
  };
  for (const Flag& f : {Flag{kMidiRootItem, true}, Flag{2, true}, Flag{0xF1, true},
                        Flag{0x401, false}, Flag{0x401 + 159, false}}) {
    MidiItemValue v;
    EXPECT_EQ(MidiGetSetItemData(f.id, kMidiPropertyIsContainer, false, &v), kMidiItemDataDone);
    EXPECT_EQ(v.flag, f.container) << f.id;
    v.flag = false;
    EXPECT_EQ(MidiGetSetItemData(f.id, kMidiPropertyIsEditable, false, &v), kMidiItemDataDone);
    EXPECT_TRUE(v.flag) << f.id;
  }

  // Refused: setting, data columns of non-event rows, unknown properties, rows of no source.
  struct Refused {
    int id;
    uint32_t property;
    bool set;
  };
  const Refused refused[] = {
      {0x401, kMidiColumnName, true},
      {0x401, kMidiColumnData1, true},
      {2, kMidiColumnData1, false},
      {0xF1, kMidiColumnData2, false},
      {0x401, 0x78787878, false},
      {kMidiRootItem, kMidiColumnName, false},
      {3, kMidiColumnName, false},
      {0x401 + 160, kMidiColumnName, false},
      {0xF1 + 32, kMidiPropertyIsContainer, false},
  };
  for (const auto& r : refused) {
    MidiItemValue v;
    EXPECT_EQ(MidiGetSetItemData(r.id, r.property, r.set, &v), kMidiPropertyNotSupported) << r.id;
    EXPECT_TRUE(v.text.empty());
  }
  EXPECT_EQ(MidiGetSetItemData(0x401, kMidiColumnName, false, nullptr), kMidiPropertyNotSupported);
}

TEST_F(MidiBrowserTest, DataBytesInUserUnits) {
  struct Case {
    float range;
    int byte;
    std::string text;
  };
  const Case cases[] = {
      {127, 0, "0"},       {127, 127, "127"},   {127, 64, "64"},   {1000, 127, "1000"},
      {1000, 64, "503"},   {1000, 0, "0"},      {1, 126, "0"},     {1, 127, "1"},
      {100, 64, "50"},     {-127, 127, "-127"}, {1000, -1, "   "}, {127, -1, "   "},
      {3e38f, 127, "   "},  // no number an int holds
  };
  for (const auto& c : cases) {
    gDataRange.store(c.range);
    EXPECT_EQ(MidiDataText(c.byte), c.text) << c.range << " " << c.byte;
  }
  // Through the browser: a controller value of 64 with the data range 1000.
  gDataRange.store(1000.0f);
  ASSERT_TRUE(loop.InjectBytes(keys, {0xB0, 127, 64}));
  ASSERT_TRUE(UpdateMidiList());
  EXPECT_EQ(Text(0x402, kMidiColumnData1), "1000");
  EXPECT_EQ(Text(0x402, kMidiColumnData2), "503");
}

TEST_F(MidiBrowserTest, RefreshTakesOnlyTheNewestEntry) {
  EXPECT_FALSE(UpdateMidiList());  // nothing arrived
  EXPECT_TRUE(browser.updated.empty());

  // One list of three events: only the last counts, its row of its channel is redrawn.
  MidiPacketList list;
  const uint8_t a[] = {0xB0, 1, 10}, b[] = {0x95, 60, 90}, c[] = {0xB3, 74, 33};
  list.Add(a, 3);
  list.Add(b, 3);
  list.Add(c, 3);
  ASSERT_TRUE(loop.Inject(pads, list));
  EXPECT_TRUE(UpdateMidiList());
  ASSERT_EQ(browser.updated.size(), 1u);
  EXPECT_EQ(browser.updated[0].first, 0xF1 + 16 + 3);
  EXPECT_EQ(browser.updated[0].second, std::vector<int>{0x401 + 80 + 15 + 1});
  EXPECT_EQ(LastCTR[1][3][0], 74);
  EXPECT_EQ(LastCTR[1][3][1], 33);
  EXPECT_EQ(LastCTR[1][0][0], kMidiNothingReceived);  // skipped
  EXPECT_EQ(LastNON[1][5][0], kMidiNothingReceived);
  EXPECT_EQ(MonitorBuffer.readIndex.load(), 3);

  // Seen once: the next refresh finds nothing new.
  EXPECT_FALSE(UpdateMidiList());
  EXPECT_EQ(browser.updated.size(), 1u);
}

TEST_F(MidiBrowserTest, RefreshAtTheWrapAndOfUnlistedEntries) {
  // The write index back at 0: the newest entry is in slot 1022.
  MonitorBuffer.entries[kInputRingLastSlot] = {keysID, 0xE0, 9, 1, 127};
  MonitorBuffer.readIndex.store(kInputRingLastSlot);
  MonitorBuffer.Publish(0);
  EXPECT_TRUE(UpdateMidiList());
  EXPECT_EQ(LastPBD[0][9][0], 1);
  EXPECT_EQ(LastPBD[0][9][1], 127);
  EXPECT_EQ(MonitorBuffer.readIndex.load(), 0);

  // Entries no row belongs to are passed over, and the position still moves on.
  const MidiEventEntry bad[] = {
      {12345, 0xB0, 0, 1, 2},   // a source that is not (or no longer) listed
      {keysID, 0xA0, 0, 1, 2},  // no kind of the browser
      {keysID, 0xB0, 16, 1, 2},  {keysID, 0xB0, -1, 1, 2}, {keysID, 0xB0, 0, 128, 2},
      {keysID, 0xB0, 0, 1, 200}, {keysID, 0x90, 0, -3, 2},
  };
  int w = 0;
  for (const auto& e : bad) {
    MonitorBuffer.entries[w] = e;
    w = MidiEventBuffer::Next(w);
    MonitorBuffer.Publish(w);
    browser.updated.clear();
    EXPECT_FALSE(UpdateMidiList()) << e.evPort << " " << e.evStatus << " " << e.evChannel;
    EXPECT_TRUE(browser.updated.empty());
    EXPECT_EQ(MonitorBuffer.readIndex.load(), w);
  }
  EXPECT_EQ(LastCTR[0][0][0], kMidiNothingReceived);
  // Program change and pressure do not look at data 2, whatever the slot held before.
  MonitorBuffer.entries[w] = {keysID, 0xC0, 0, 5, 999};
  MonitorBuffer.Publish(MidiEventBuffer::Next(w));
  EXPECT_TRUE(UpdateMidiList());
  EXPECT_EQ(LastPGC[0][0], 5);
}

TEST_F(MidiBrowserTest, DragOfEventRowsOnly) {
  for (int id : {0, 1, 2, kMidiRootItem, 0xF1, 0xF1 + 20, 0x400, 0x401 + 160, 3000, -1}) {
    gItemDragged = -7;
    gDragType = 5;
    gWiiDragged = 1;
    std::string text = "untouched";
    EXPECT_FALSE(MidiAddDragItem(id, &text)) << id;
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(gItemDragged, -7);
    EXPECT_EQ(gDragType, 5);
    EXPECT_EQ(gWiiDragged, 1);
  }

  gDeviceDragged = gWiiDragged = gSerialDragged = gVideoDragged = 1;
  const int id = 0x401 + 80 + 5 * 2 + 1;  // second source, channel 3, controller
  std::string text;
  ASSERT_TRUE(MidiAddDragItem(id, &text));
  EXPECT_EQ(text, "Druds In/3/Cont. Ctrl.");  // the listed (start-up) name
  EXPECT_EQ(gItemDragged, id);
  EXPECT_EQ(gDragType, kSrcMIDI);
  EXPECT_EQ(gDeviceDragged + gWiiDragged + gSerialDragged + gVideoDragged, 0);

  // The drop makes a line with the same name that matches that source, channel and kind.
  ConnectSourceToAction(0, gItemDragged, 1);
  const PatchRecord& line = PatchData[0][0];
  ASSERT_EQ(line.patchSrcType, kSrcMIDI);
  ASSERT_NE(line.patchSrc.midi, nullptr);
  EXPECT_EQ(FieldText(line.patchSrc.midi->msrcName, 64), text);
  EXPECT_EQ(line.patchSrc.midi->msrcPortID, padsID);
  EXPECT_EQ(line.patchSrc.midi->msrcChannel, 2);
  EXPECT_EQ(line.patchSrc.midi->msrcStatus, 0xB0);
}

TEST_F(MidiBrowserTest, ChangedSourcesStartAfresh) {
  ASSERT_TRUE(loop.InjectBytes(keys, {0xB0, 1, 2}));
  ASSERT_TRUE(UpdateMidiList());
  ASSERT_EQ(LastCTR[0][0][0], 1);
  MidiSourcesChanged();
  EXPECT_EQ(LastCTR[0][0][0], kMidiNothingReceived);
  EXPECT_EQ(browser.removedAll, 1);
  ASSERT_EQ(browser.added.size(), 1u);
  EXPECT_EQ(browser.added[0].first, kMidiTopLevel);
  EXPECT_EQ(browser.added[0].second, (std::vector<int>{1, 2}));

  // A source row whose position the system no longer has shows the listed name.
  loop.RemoveEndpoint(keys);
  EXPECT_EQ(MidiSourceRowName(0), "Keys Out");
  EXPECT_EQ(MidiSourceRowName(1), "Druds In");  // the system has one source left
  EXPECT_EQ(MidiSourceRowName(2), "");
}

}  // namespace
}  // namespace zm::test
