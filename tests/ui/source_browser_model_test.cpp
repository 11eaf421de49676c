// The Sensors drawer's browser models over fake sources of every kind: the model tester, the
// rows' texts, value refresh of changed rows only, and the drags they start.
// The HID kit first: its records use a name that Qt defines as a macro.
#include "sources/hid/hid_kit.h"
// clang-format off
#include "ui/parts/source_browser_model.h"
// clang-format on

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <cstring>
#include <memory>

#include "engine/connect/connect.h"
#include "engine/midi_in.h"
#include "engine/source_lists.h"
#include "platform/text.h"
#include "sources/hid/hid_sources.h"
#include "sources/midi/midi_source_browser.h"
#include "sources/osc/osc_sources.h"
#include "ui/source_browsers.h"
#include "ui/source_drag.h"

namespace zm {
namespace {

// One source or more of every kind, built straight into the lists.
class SourceBrowserModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // HID: one device with three elements, the second an 8-bit axis.
    device = std::make_unique<HIDDeviceRecord>();
    CopyToField(device->product, sizeof device->product, "Pad");
    for (int e = 0; e < 3; ++e) {
      auto el = std::make_unique<HIDElementRecord>();
      el->usagePage = 1;
      el->usage = 0x30 + e;  // X, Y, Z
      el->scaledMax = e == 1 ? 255 : 1;
      el->device = device.get();
      el->index = e;
      device->elements.push_back(std::move(el));
    }
    DevInfoList[0].devRecord = device.get();
    for (auto& el : device->elements) DevInfoList[0].devElements.push_back(el.get());
    DevInfoList[0].devNumElements = 3;
    gMaxDevices = 1;

    // MIDI: two sources.
    gMaxMidinPorts = 2;
    std::strcpy(gMidiSourceStrings[0], "Keys");
    std::strcpy(gMidiSourceStrings[1], "Knobs");
    ResetMidiBrowser();

    // OSC: three messages.
    gMaxOSCMessages = 3;
    for (int i = 0; i < 3; ++i) {
      OSCMessageList[i] = new _osrc{};
      SetOSCSourceDefaults(OSCMessageList[i], i);
    }

    // Wii: one remote with four elements.
    auto* remote = new WiiRemoteEntry{};
    std::strcpy(remote->wreName, "Wii Remote No: 1");
    remote->wreNumElements = 4;
    for (int e = 0; e < 4; ++e) {
      remote->wreElements[e] = new _wsrc{};
      std::snprintf(remote->wreElements[e]->wsrcName, 64, "Button %d", e);
    }
    WiiRemoteList[0] = remote;
    gNumWiiConnected = 1;

    // Audio: one channel (level and pitch).
    gMaxAudioMessages = 1;
    for (int k = 0; k < 2; ++k) {
      AudioMessageList[k] = new _asrc{};
      std::strcpy(AudioMessageList[k]->asrcName, k == 0 ? "In 1 Level" : "In 1 Pitch");
    }

    // Serial: one board with two inputs.
    auto* board = new SerialDevice{};
    std::strcpy(board->serDevName, "ttyACM0");
    board->serDevNumElements = 2;
    for (int i = 0; i < 2; ++i) {
      board->serDevElements[i] = new _ssrc{};
      std::snprintf(board->serDevElements[i]->ssrcName, 64, "Analog %d", i);
      board->serDevElements[i]->ssrcPinType = 'a';
    }
    SerialDeviceList[0] = board;
    gMaxSerialDevices = 1;

    // Video: one object of six values.
    auto* object = new VideoObject{};
    std::strcpy(object->voName, "Red");
    object->voNumElements = kVideoObjectElements;
    for (int e = 0; e < kVideoObjectElements; ++e) {
      object->voElements[e] = new _vsrc{};
      std::snprintf(object->voElements[e]->vsrcName, 32, "V%d", e);
    }
    VideoObjectList[0] = object;
    gMaxVideoObjects = 1;
  }
  void TearDown() override {
    ResetSourceLists();
    ResetHidSources();
    gMaxMidinPorts = 0;
    ResetMidiBrowser();
    ResetConnectState();
  }

  std::unique_ptr<HIDDeviceRecord> device;
};

TEST_F(SourceBrowserModelTest, EveryBrowserPassesTheModelTester) {
  for (int item : {1, 2, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(item);
    SourceBrowserModel model(BrowserKindForItem(item));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_GT(model.rowCount(), 0);
    // Rows going away and coming back rebuild the model under the tester's eyes.
    model.SetOpen(model.IdOf(model.index(0, 0)), true);
    EXPECT_FALSE(model.Sync());
  }
  SourceBrowserModel osc(BrowserKindForItem(4));
  QAbstractItemModelTester tester(&osc, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(osc.rowCount(), 3);
  delete OSCMessageList[2];
  OSCMessageList[2] = nullptr;
  gMaxOSCMessages = 2;
  EXPECT_TRUE(osc.Sync());
  EXPECT_EQ(osc.rowCount(), 2);
}

TEST_F(SourceBrowserModelTest, RowsFollowEachBrowsersNumbering) {
  struct Case {
    int item;
    int topRows;
    int firstChild;   // id of the first row under the first top row, 0 for flat lists
    int children;
  } cases[] = {{1, 1, 513, 3}, {2, 2, 0xF1, 16}, {4, 3, 0, 0}, {5, 1, 51, 4},
               {6, 2, 0, 0},   {7, 1, 13, 6},    {8, 1, 26, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    SourceBrowserModel model(BrowserKindForItem(c.item));
    ASSERT_EQ(model.rowCount(), c.topRows);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(model.IdOf(top), 1);
    EXPECT_EQ(model.rowCount(top), c.children);
    if (c.children > 0) {
      EXPECT_EQ(model.IdOf(model.index(0, 0, top)), c.firstChild);
    }
  }
}

TEST_F(SourceBrowserModelTest, HidRowsShowNamesValuesAndTheRangeTag) {
  SourceBrowserModel model(BrowserKindForItem(1));
  const QModelIndex dev = model.index(0, 0);
  EXPECT_EQ(dev.data().toString(), "1    Pad");
  EXPECT_EQ(model.index(0, 1).data().toString(), "");
  const QModelIndex y = model.index(1, 0, dev);
  EXPECT_EQ(model.IdOf(y), 512 + 2);
  EXPECT_FALSE(y.data().toString().isEmpty());
  EXPECT_EQ(model.index(1, 1, dev).data().toString(), "0.00");
  EXPECT_EQ(y.data(Qt::ToolTipRole).toString(), "Range: 256 values (8-bit)");
}

TEST_F(SourceBrowserModelTest, RefreshRedrawsOnlyChangedRowsOfOpenContainers) {
  SourceBrowserModel model(BrowserKindForItem(1));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  RawData[0][1] = 42.5f;
  int redrawn = -1;
  model.Sync(&redrawn);
  EXPECT_EQ(redrawn, 0);  // the device row is closed
  model.SetOpen(1, true);  // opening shows what changed meanwhile
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(model.IdOf(changed.at(0).at(0).toModelIndex()), 512 + 2);
  EXPECT_EQ(model.index(1, 1, model.index(0, 0)).data().toString(), "42.50");
  EXPECT_EQ(DevInfoList[0].devExpanded, 1);
  changed.clear();
  model.Sync(&redrawn);
  EXPECT_EQ(redrawn, 0);
  RawData[0][2] = 1.0f;
  model.Sync(&redrawn);
  EXPECT_EQ(redrawn, 1);
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(SourceBrowserModelTest, MidiRowsShowTheLastValues) {
  SourceBrowserModel model(BrowserKindForItem(2));
  const QModelIndex source = model.index(1, 0);
  EXPECT_EQ(source.data().toString(), "Knobs");
  model.SetOpen(model.IdOf(source), true);
  const QModelIndex channel = model.index(2, 0, source);
  EXPECT_EQ(channel.data().toString(), "Channel 3");
  model.SetOpen(model.IdOf(channel), true);
  const QModelIndex ctrl = model.index(1, 0, channel);
  EXPECT_EQ(model.IdOf(ctrl), 0x401 + 80 + 10 + 1);
  EXPECT_EQ(model.index(1, 1, channel).data().toString(), "   ");
  LastCTR[1][2][0] = 7;
  LastCTR[1][2][1] = 100;
  int redrawn = 0;
  model.Sync(&redrawn);
  EXPECT_EQ(redrawn, 1);
  EXPECT_EQ(model.index(1, 1, channel).data().toString(), "7");
  EXPECT_EQ(model.index(1, 2, channel).data().toString(), "100");
  // Only event rows start a drag.
  EXPECT_FALSE(model.flags(channel) & Qt::ItemIsDragEnabled);
  EXPECT_TRUE(model.flags(ctrl) & Qt::ItemIsDragEnabled);
}

TEST_F(SourceBrowserModelTest, DragsCarryKindWholeFlagAndIdsInRowOrder) {
  SourceBrowserModel hid(BrowserKindForItem(1));
  const QModelIndex dev = hid.index(0, 0);
  hid.SetOpen(1, true);
  // Elements: in the order of the rows whatever the selection order.
  std::unique_ptr<QMimeData> rows(hid.mimeData({hid.index(2, 0, dev), hid.index(0, 0, dev)}));
  ASSERT_TRUE(rows);
  SourceDragPayload p;
  ASSERT_TRUE(DecodeSourceDrag(rows.get(), &p));
  EXPECT_EQ(p.kind, 0);
  EXPECT_FALSE(p.whole);
  EXPECT_EQ(p.ids, (std::vector<int>{513, 515}));
  EXPECT_EQ(gDeviceDragged, 0);
  // A device row goes alone, as a whole item.
  std::unique_ptr<QMimeData> whole(hid.mimeData({hid.index(0, 0, dev), dev}));
  ASSERT_TRUE(DecodeSourceDrag(whole.get(), &p));
  EXPECT_TRUE(p.whole);
  EXPECT_EQ(p.ids, std::vector<int>{1});
  EXPECT_EQ(gDeviceDragged, 1);
  EXPECT_TRUE(whole->text().startsWith("Pad "));

  // A serial board row is whole; a later timer... the flags of other kinds are cleared.
  SourceBrowserModel serial(BrowserKindForItem(8));
  std::unique_ptr<QMimeData> board(serial.mimeData({serial.index(0, 0)}));
  ASSERT_TRUE(DecodeSourceDrag(board.get(), &p));
  EXPECT_EQ(p.kind, 6);
  EXPECT_TRUE(p.whole);
  EXPECT_EQ(gSerialDragged, 1);
  EXPECT_EQ(gDeviceDragged, 0);
  SourceBrowserModel osc(BrowserKindForItem(4));
  std::unique_ptr<QMimeData> msg(osc.mimeData({osc.index(1, 0)}));
  ASSERT_TRUE(DecodeSourceDrag(msg.get(), &p));
  EXPECT_EQ(p.kind, 3);
  EXPECT_EQ(p.ids, std::vector<int>{2});
  EXPECT_EQ(gSerialDragged, 0);
  EXPECT_EQ(msg->text(), "OSC Message #2");

  // MIDI source rows start no drag.
  SourceBrowserModel midi(BrowserKindForItem(2));
  EXPECT_EQ(midi.mimeData({midi.index(0, 0)}), nullptr);
}

}  // namespace
}  // namespace zm
