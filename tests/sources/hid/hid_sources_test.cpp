// The HID sources over the real kit: a fake sysfs tree, socket pairs in place of hidraw nodes.
#include "sources/hid/hid_sources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/pause.h"
#include "tests/sources/hid/hid_fixtures.h"

namespace zm {
namespace {

using testing::FakeDevice;
using testing::FakeHidHooks;
using testing::FakeHidSystem;
using testing::SourceFor;
using testing::WaitFor;

// Each test starts from a cleared pause state and source list with this fixture's fake hooks
// installed, and leaves the hooks unset and both the sources and the kit reset, so devices listed
// by one test never reach the next.
class HidSources : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPauseState();
    ResetHidSources();
    SetHidHooks(&hooks);
  }
  // The hooks are unset before the resets run, because the hooks object is a member that is
  // destroyed with the fixture.
  void TearDown() override {
    SetHidHooks(nullptr);
    ResetHidSources();
    ResetHIDKit();
  }
  // Product and bcdDevice default to 0xC215 and 0x0100, so devices built without ids share a
  // product; two of them with the same name then count as identical in the identical-device tests.
  static FakeDevice Dev(const testing::Bytes& d, std::string name, uint32_t product = 0xC215,
                        uint32_t version = 0x0100) {
    FakeDevice f;
    f.descriptor = d;
    f.name = std::move(name);
    f.product = product;
    f.bcdDevice = version;
    return f;
  }

  FakeHidSystem sys;
  FakeHidHooks hooks;
};

// With the joystick filter, the boot keyboard is dropped and only input elements of the joystick
// are kept. A joystick was found, so useAll stays 0 and gDevices keeps the filter.
TEST_F(HidSources, ScanReadsSysfsAndKeepsInputElements) {
  FakeDevice joy = Dev(testing::kJoystick, "Extreme 3D", 0xC215, 0x0204);
  joy.usbName = "3-1.4";
  sys.Add(0, joy);
  sys.Add(1, Dev(testing::kBootKeyboard, "Keys"));  // not a joystick: filtered out
  gDevices = kHidJoysticksOnly;
  ScanForDevices();
  ASSERT_EQ(gMaxDevices, 1);
  const DevInfo& info = DevInfoList[0];
  const HIDDeviceRecord* d = info.devRecord;
  EXPECT_EQ(d->vendorID, 0x046D);
  EXPECT_EQ(d->productID, 0xC215);
  EXPECT_EQ(d->version, 0x0204);
  EXPECT_STREQ(d->product, "Extreme 3D");
  // The USB name "3-1.4" gives bus 3 in the top byte followed by ports 1 and 4 as nibbles, which
  // makes 0x03140000 (see LocationIds).
  EXPECT_EQ(d->locationID, 0x03140000);
  EXPECT_EQ(info.devNumElements, 7);  // X, Y, hat, 4 buttons
  EXPECT_EQ(info.devQuend, 0);
  EXPECT_EQ(info.devIdentical, 0);
  EXPECT_STREQ(info.devElements[0]->name, "X-Axis");
  EXPECT_EQ(info.devElements[0]->cookie, 3);
  EXPECT_EQ(info.devElements[0]->userMin, 0);
  EXPECT_EQ(info.devElements[0]->userMax, 255);
  EXPECT_STREQ(info.devElements[6]->name, "Button #4");
  // useAll counts how often the scan fell back from the joystick filter to every device; it did
  // not fall back here.
  EXPECT_EQ(hooks.useAll, 0);
  EXPECT_EQ(gDevices, kHidJoysticksOnly);
}

// On bus 0x05 the device has no USB parent. The ids come from the HID device, version and location
// stay 0, and the product is the HID name, maker prefix included.
TEST_F(HidSources, BluetoothDeviceTakesItsIdsFromTheHidDevice) {
  FakeDevice pad = Dev(testing::kReportIds, "Wireless Pad", 0x05C4, 0x0100);
  pad.bus = 0x05;
  sys.Add(0, pad);
  gDevices = 0;
  ScanForDevices();
  ASSERT_EQ(gMaxDevices, 1);
  const HIDDeviceRecord* d = DevInfoList[0].devRecord;
  EXPECT_EQ(d->vendorID, 0x046D);
  EXPECT_EQ(d->productID, 0x05C4);
  EXPECT_EQ(d->version, 0);
  EXPECT_EQ(d->locationID, 0);
  EXPECT_STREQ(d->product, "Maker Wireless Pad");  // HID_NAME
}

// A filter that matches nothing falls back to every device: the mouse is listed, gDevices becomes
// 0 and useAll counts one fallback. A second scan over a system with no devices falls back again,
// so useAll reaches 2 and the list is empty.
TEST_F(HidSources, JoystickFilterFallsBackToEveryDevice) {
  sys.Add(0, Dev(testing::kBootMouse, "Mouse"));
  gDevices = kHidJoysticksOnly;
  ScanForDevices();
  EXPECT_EQ(gMaxDevices, 1);
  EXPECT_EQ(gDevices, 0);
  EXPECT_EQ(hooks.useAll, 1);

  // Nothing at all: an empty list.
  ResetHIDKit();
  // This newest system is the one scanned: the count is 0 even though the fixture's sys still
  // holds the mouse.
  FakeHidSystem empty;
  gDevices = kHidJoysticksOnly;
  ScanForDevices();
  EXPECT_EQ(gMaxDevices, 0);
  EXPECT_EQ(hooks.useAll, 2);
}

// Twelve nodes are added and node 3 is refused. The kit counts 11 devices and 1 unopened one,
// while the source list stops at kHidMaxDevices. The list follows node order, so with node 3
// missing, index 3 holds "Stick 4" and index 9 holds "Stick 10".
TEST_F(HidSources, ScanLimitsDevicesAndElements) {
  for (int n = 0; n < 11; ++n) sys.Add(n, Dev(testing::kJoystick, "Stick " + std::to_string(n)));
  sys.Add(11, Dev(testing::ManyButtons(600), "Buttons"));
  sys.Refuse(3);  // no permission for this node: not listed
  gDevices = 0;
  ScanForDevices();
  EXPECT_EQ(HIDCountDevices(), 11);
  EXPECT_EQ(HIDCountUnopenedDevices(), 1);
  ASSERT_EQ(gMaxDevices, kHidMaxDevices);
  EXPECT_STREQ(DevInfoList[3].devRecord->product, "Stick 4");  // kit order: by node number
  EXPECT_STREQ(DevInfoList[9].devRecord->product, "Stick 10");

  // Each case pairs a gMaxElements setting with how many of the 600 button elements stay listed.
  // kHidStartMaxElements keeps kHidMaxKeptElements, and 0 keeps none rather than all.
  struct Case {
    int32_t maxElements;
    int kept;
  } cases[] = {{20, 20}, {500, 500}, {kHidStartMaxElements, kHidMaxKeptElements}, {0, 0}};
  for (const Case& c : cases) {
    ResetHIDKit();
    FakeHidSystem one;
    one.Add(0, Dev(testing::ManyButtons(600), "Buttons"));
    gMaxElements = c.maxElements;
    ScanForDevices();
    ASSERT_EQ(gMaxDevices, 1);
    EXPECT_EQ(DevInfoList[0].devNumElements, c.kept) << c.maxElements;
    EXPECT_EQ(DevInfoList[0].devElements.size(), static_cast<size_t>(c.kept));
  }
}

// devIdentical holds the 1-based list position of a device that shares both name and product with
// another device, and 0 otherwise. The twins at indexes 0 and 2 get 1 and 3; "Other Stick" has the
// same product but a different name, so it gets 0.
TEST_F(HidSources, IdenticalDevicesAndMakersBoxes) {
  sys.Add(0, Dev(testing::kJoystick, "Twin Stick"));
  sys.Add(1, Dev(testing::kQuendBox, "Quend Sensor Box", 0x0001, 0x0003));
  sys.Add(2, Dev(testing::kJoystick, "Twin Stick"));
  sys.Add(3, Dev(testing::kJoystick, "Other Stick"));
  gDevices = 0;
  ScanForDevices();
  ASSERT_EQ(gMaxDevices, 4);
  EXPECT_EQ(DevInfoList[0].devIdentical, 1);
  EXPECT_EQ(DevInfoList[1].devIdentical, 0);
  EXPECT_EQ(DevInfoList[2].devIdentical, 3);
  EXPECT_EQ(DevInfoList[3].devIdentical, 0);

  // The box's bcdDevice 0x0003 becomes its number. Its 18 elements on kQuendUsagePage are 8
  // Analog, 2 Usound and 8 Switch entries.
  const DevInfo& box = DevInfoList[1];
  EXPECT_EQ(box.devQuend, 1);
  ASSERT_EQ(box.devNumElements, 18);
  const char* names[] = {"Analog #1", "Analog #8", "Usound #1", "Usound #2", "Switch #1", "Switch #8"};
  // The indexes of the first and last Analog, both Usound, and the first and last Switch elements.
  const int at[] = {0, 7, 8, 9, 10, 17};
  for (int i = 0; i < 6; ++i) {
    const HIDElementRecord* e = box.devElements[at[i]];
    EXPECT_EQ(e->usagePage, kQuendUsagePage);
    EXPECT_EQ(HIDUsageName(e->usagePage, e->usage), names[i]);
  }
  // HIDSourceText joins the device label and the element name. The box label uses its number,
  // "Quend  3", not its position. A twin label is "n:" plus the name, cut to 8 characters in total
  // and followed by ":". Element 3 of the stick is its first button.
  EXPECT_EQ(HIDSourceText(1, 0), "Quend  3: Analog #1");
  EXPECT_EQ(HIDSourceText(0, 0), "1:Twin S: X-Axis");
  EXPECT_EQ(HIDSourceText(2, 3), "3:Twin S: Button #1");
}

// FindDeviceForSource matches on vendor and product name, then picks among twins by the saved
// identical index and among boxes by box number. It returns the list index, or -1 when no device
// fits.
TEST_F(HidSources, MatchingTable) {
  sys.Add(0, Dev(testing::kJoystick, "Twin Stick"));
  sys.Add(1, Dev(testing::kQuendBox, "Quend Box", 0x0001, 0x0003));
  sys.Add(2, Dev(testing::kJoystick, "Twin Stick"));
  sys.Add(3, Dev(testing::kQuendBox, "Quend Box", 0x0001, 0x0007));
  sys.Add(4, Dev(testing::kBootMouse, "Mouse", 0x0002));
  gDevices = 0;
  ScanForDevices();
  ASSERT_EQ(gMaxDevices, 5);

  // Copies the source that SourceFor builds for a listed device element and lets edit change one
  // key, so each case differs from a real device in one field.
  auto with = [](int device, int element, auto edit) {
    _sens s = SourceFor(device, element);
    edit(s);
    return s;
  };
  struct Case {
    const char* what;
    _sens source;
    int device;  // expected listed device, -1 none
  } cases[] = {
      {"bound to the second twin", SourceFor(2, 1), 2},
      {"bound to the first twin", SourceFor(0, 1), 0},
      {"saved alone of its model: first twin", with(2, 1, [](_sens& s) { s.hsrcIdentical = 0; }), 0},
      {"box by its number", SourceFor(3, 0), 3},
      {"box number not present", with(3, 0, [](_sens& s) { s.hsrcQuendID = 9; }), -1},
      {"device alone of its model", SourceFor(4, 0), 4},
      {"other product name", with(4, 0, [](_sens& s) { s.devProduct[0] = 'X'; }), -1},
      {"other vendor", with(4, 0, [](_sens& s) { s.devVendorID = 1; }), -1},
      {"twin index not present", with(0, 1, [](_sens& s) { s.hsrcIdentical = 4; }), -1},
  };
  // With identical 0 a twin source resolves to the first twin; an unknown twin index or box number
  // resolves to -1.
  for (const Case& c : cases) EXPECT_EQ(FindDeviceForSource(c.source), c.device) << c.what;

  // MakeTheConnections over the same table: unresolved devices make the result 1.
  hooks.lines.clear();
  // MakeTheConnections works on the lines the hooks hand it and writes the results back into
  // hooks.lines.
  for (const Case& c : cases) hooks.lines.push_back(c.source);
  EXPECT_EQ(MakeTheConnections(), 1);
  EXPECT_EQ(hooks.relinks, 1);
  // Matched lines get the device record, a 1-based hsrcListID and a fresh hsrcIdentical. For
  // example, the "saved alone" case saved identical 0 but comes back with device 0 and identical
  // 1.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const _sens& s = hooks.lines[i];
    if (cases[i].device < 0) {
      EXPECT_EQ(s.hsrcDisconnected, 1) << cases[i].what;
      EXPECT_EQ(s.hsrcDevice, nullptr) << cases[i].what;
      continue;
    }
    EXPECT_EQ(s.hsrcDisconnected, 0) << cases[i].what;
    EXPECT_EQ(s.hsrcDevice, DevInfoList[cases[i].device].devRecord) << cases[i].what;
    EXPECT_EQ(s.hsrcListID, cases[i].device + 1) << cases[i].what;
    EXPECT_EQ(s.hsrcIdentical, DevInfoList[cases[i].device].devIdentical) << cases[i].what;
  }

  // A present device without the saved element: disconnected, result unchanged.
  hooks.lines = {with(4, 0, [](_sens& s) { s.hsrcCookie = 99; }), SourceFor(4, 1)};
  // Only the line whose cookie is missing is disconnected. The device itself was found, so the
  // result stays 0, and the second line is bound to element 1 of device 4.
  EXPECT_EQ(MakeTheConnections(), 0);
  EXPECT_EQ(hooks.lines[0].hsrcDisconnected, 1);
  EXPECT_EQ(hooks.lines[1].hsrcDisconnected, 0);
  EXPECT_EQ(hooks.lines[1].hsrcElement, DevInfoList[4].devElements[1]);
}

// FillHidSource copies the keys of list device 0, element 9, into the source. The box's bcdDevice
// 0x0005 becomes hsrcQuendID 5, and hsrcListID is the 1-based position. It fails for element 18
// (the box has elements 0 to 17), for an unlisted device and for a null target.
TEST_F(HidSources, FillHidSourceCopiesTheKeys) {
  sys.Add(0, Dev(testing::kQuendBox, "Quend Box", 0x0001, 0x0005));
  gDevices = 0;
  ScanForDevices();
  _sens s;
  ASSERT_TRUE(FillHidSource(0, 9, &s));
  EXPECT_EQ(s.hsrcDevice, DevInfoList[0].devRecord);
  EXPECT_EQ(s.hsrcElement, DevInfoList[0].devElements[9]);
  EXPECT_EQ(s.devVendorID, 0x046D);
  EXPECT_EQ(s.devProdunctID, 0x0001);
  EXPECT_STREQ(s.devProduct, "Quend Box");
  EXPECT_STREQ(s.hsrcName, "Hatswitch");  // the kit's name, from the page the box reports
  EXPECT_EQ(s.hsrcCookie, 11);
  EXPECT_EQ(s.hsrcUsagePage, kQuendUsagePage);
  EXPECT_EQ(s.hsrcUsage, 0x39);
  EXPECT_EQ(s.hsrcQuend, 1);
  EXPECT_EQ(s.hsrcQuendID, 5);
  EXPECT_EQ(s.hsrcListID, 1);
  EXPECT_EQ(s.hsrcDisconnected, 0);
  EXPECT_FALSE(FillHidSource(0, 18, &s));
  EXPECT_FALSE(FillHidSource(1, 0, &s));
  EXPECT_FALSE(FillHidSource(0, 0, nullptr));
}

TEST_F(HidSources, EngineReadNormalisesByTheSpan) {
  sys.Add(0, Dev(testing::kJoystick, "Stick"));
  sys.Add(1, Dev(testing::kBootMouse, "Mouse", 0x0002));
  sys.Add(2, Dev(testing::AxisWithRange({0x15, 0x05, 0x25, 0x05}), "Flat", 0x0003));
  gDevices = 0;
  ScanForDevices();
  ASSERT_EQ(gMaxDevices, 3);
  hooks.lines = {SourceFor(0, 0), SourceFor(1, 3), SourceFor(2, 0)};
  ASSERT_EQ(MakeTheConnections(), 0);
  _sens& stick = hooks.lines[0];
  _sens& mouse = hooks.lines[1];
  _sens& flat = hooks.lines[2];

  // The reports reach the elements asynchronously, so each value is waited for before it is read.
  // In the mouse report, the second byte 0x81 is X, which is -127 as a signed byte.
  ASSERT_TRUE(sys.Send(0, {0xFF, 0xFF, 0x00, 0x00}));
  ASSERT_TRUE(sys.Send(1, {0x00, 0x81, 0x00}));
  ASSERT_TRUE(sys.Send(2, {0x05}));
  ASSERT_TRUE(WaitFor([&] { return HIDGetElementValue(stick.hsrcDevice, stick.hsrcElement) == 255; }));
  ASSERT_TRUE(WaitFor([&] { return HIDGetElementValue(mouse.hsrcDevice, mouse.hsrcElement) == -127; }));
  ASSERT_TRUE(WaitFor([&] { return HIDGetElementValue(flat.hsrcDevice, flat.hsrcElement) == 5; }));

  EXPECT_EQ(GetRawData(&stick), 1);
  EXPECT_EQ(stick.hsrcValue, 1.0f);  // 255 / 255
  EXPECT_EQ(stick.hsrcScaledValue, 1.0f);
  EXPECT_EQ(stick.hsrcCalibratedValue, 1.0f);
  EXPECT_EQ(GetRawData(&stick), 0);  // unchanged
  EXPECT_EQ(GetRawData(&mouse), 1);
  EXPECT_EQ(mouse.hsrcValue, -0.5f);  // -127 / 254: the minimum is not subtracted
  EXPECT_EQ(GetRawData(&flat), 0);    // span 0 reads 0
  EXPECT_EQ(flat.hsrcValue, 0.0f);

  // Nothing is read while the list is edited or the line is disconnected.
  ASSERT_TRUE(sys.Send(0, {0x00, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(WaitFor([&] { return HIDGetElementValue(stick.hsrcDevice, stick.hsrcElement) == 0; }));
  gDontGetRawData = 1;
  EXPECT_EQ(GetRawData(&stick), 0);
  gDontGetRawData = 0;
  stick.hsrcDisconnected = 1;
  EXPECT_EQ(GetRawData(&stick), 0);
  stick.hsrcDisconnected = 0;
  // With both blocks lifted, the pending change to 0 is read and the call returns 1.
  EXPECT_EQ(GetRawData(&stick), 1);
  EXPECT_EQ(stick.hsrcValue, 0.0f);
  EXPECT_EQ(GetRawData(nullptr), 0);
}

// ShowRawData polls the devices marked devExpanded and fills RawData scaled to 127. Stick X is
// 255/255 × 127, the hat is 7/7 × 127, and a pressed button gives 127. The mouse's relative X gets
// half of 127 × (-127/254). polls counts hook polls, and gDontRun skips them.
TEST_F(HidSources, PollFillsRawDataOfOpenDevices) {
  sys.Add(0, Dev(testing::kJoystick, "Stick"));
  sys.Add(1, Dev(testing::kBootMouse, "Mouse", 0x0002));
  gDevices = 0;
  ScanForDevices();
  DevInfoList[0].devExpanded = 1;
  DevInfoList[1].devExpanded = 1;
  ASSERT_TRUE(sys.Send(0, {0xFF, 0x00, 0x07, 0x01}));
  ASSERT_TRUE(sys.Send(1, {0x00, 0x81, 0x00}));
  ASSERT_TRUE(WaitFor([&] { return DevInfoList[0].devElements[3]->value->load() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return DevInfoList[1].devElements[3]->value->load() == -127; }));
  ShowRawData();
  EXPECT_FLOAT_EQ(RawData[0][0], 127.0f);            // 255 / 255 x 127
  EXPECT_FLOAT_EQ(RawData[0][2], 127.0f);            // hat 7 / 7
  EXPECT_FLOAT_EQ(RawData[0][3], 127.0f);            // button 1
  EXPECT_FLOAT_EQ(RawData[1][3], 0.5f * 127.0f * (-127.0f / 254.0f));  // relative X
  EXPECT_EQ(hooks.polls, 1);

  // Paused engine: no poll.
  gDontRun = true;
  ShowRawData();
  EXPECT_EQ(hooks.polls, 1);
  gDontRun = false;
}

// After the stick is unplugged, its record is marked gone and its line reads nothing, with
// gDeviceRemoved set to 1. The list and the line stay unchanged until ShowRawData takes the
// hand-over. It then clears the flag, drops the stick from the list, removes its GUI item,
// updates, and disconnects only the stick's line.
TEST_F(HidSources, LossThroughTheEngineHandOver) {
  sys.Add(0, Dev(testing::kJoystick, "Stick"));
  sys.Add(1, Dev(testing::kBootMouse, "Mouse", 0x0002));
  gDevices = 0;
  ScanForDevices();
  hooks.lines = {SourceFor(0, 0), SourceFor(1, 0)};
  ASSERT_EQ(MakeTheConnections(), 0);
  HIDDeviceRecord* stick = DevInfoList[0].devRecord;

  sys.Unplug(0);
  ASSERT_TRUE(WaitFor([&] { return stick->gone.load(); }));
  EXPECT_EQ(GetRawData(&hooks.lines[0]), 0);
  EXPECT_EQ(gDeviceRemoved.load(), 1);
  EXPECT_EQ(gMaxDevices, 2);  // the tick leaves the list alone
  EXPECT_EQ(hooks.lines[0].hsrcDisconnected, 0);

  const int updatesBefore = hooks.updates;
  ShowRawData();
  EXPECT_EQ(gDeviceRemoved.load(), 0);
  ASSERT_EQ(gMaxDevices, 1);
  EXPECT_STREQ(DevInfoList[0].devRecord->product, "Mouse");
  // The slot after the last listed device is cleared.
  EXPECT_EQ(DevInfoList[1].devRecord, nullptr);
  EXPECT_EQ(hooks.removedItems, std::vector<int>{10});
  EXPECT_GT(hooks.updates, updatesBefore);
  EXPECT_EQ(hooks.lines[0].hsrcDisconnected, 1);
  EXPECT_EQ(hooks.lines[0].hsrcDevice, nullptr);
  EXPECT_EQ(hooks.lines[1].hsrcDisconnected, 0);
}

// A gDeviceRemoved flag left over from before a rebuild must not drop a device that is still
// present. The rebuild re-adds row 1 and reopens item 1, and after the next ShowRawData the
// stick's line is still bound to the same record.
TEST_F(HidSources, StaleHandOverDoesNotRemoveAPresentDevice) {
  sys.Add(0, Dev(testing::kJoystick, "Stick"));
  gDevices = 0;
  ScanForDevices();
  hooks.lines = {SourceFor(0, 0)};
  MakeTheConnections();
  gDeviceRemoved = 1;  // a hand-over from before the rebuild
  RebuilDeviceList();
  EXPECT_EQ(hooks.addedRows, std::vector<int>{1});
  EXPECT_EQ(hooks.openedItems, std::vector<int>{1});
  ShowRawData();
  EXPECT_EQ(gMaxDevices, 1);
  EXPECT_EQ(hooks.lines[0].hsrcDisconnected, 0);
  EXPECT_EQ(hooks.lines[0].hsrcDevice, DevInfoList[0].devRecord);
}

// Here the node also leaves sysfs. After the probe's rebuild, the mouse moves to list id 1 and
// gDeviceRemoved stays 1 until the next ShowRawData. That call clears it and is the first to poll.
TEST_F(HidSources, LossThroughTheGuiProbe) {
  sys.Add(0, Dev(testing::kJoystick, "Stick"));
  sys.Add(1, Dev(testing::kBootMouse, "Mouse", 0x0002));
  gDevices = 0;
  ScanForDevices();
  hooks.lines = {SourceFor(0, 0), SourceFor(1, 0)};
  MakeTheConnections();
  HIDDeviceRecord* stick = DevInfoList[0].devRecord;

  // The closed device's probe finds it gone and rebuilds; the rebuild no longer sees it.
  sys.Unplug(0);
  sys.RemoveFromSysfs(0);
  ASSERT_TRUE(WaitFor([&] { return stick->gone.load(); }));
  gDontRun = false;
  ShowRawData();
  EXPECT_FALSE(gDontRun.load());  // given back after the rebuild
  EXPECT_EQ(gDeviceRemoved.load(), 1);
  ASSERT_EQ(gMaxDevices, 1);
  EXPECT_STREQ(DevInfoList[0].devRecord->product, "Mouse");
  EXPECT_EQ(hooks.lines[0].hsrcDisconnected, 1);
  EXPECT_EQ(hooks.lines[1].hsrcDisconnected, 0);
  EXPECT_EQ(hooks.lines[1].hsrcListID, 1);
  EXPECT_EQ(hooks.polls, 0);  // the rest of that poll is skipped
  ShowRawData();
  EXPECT_EQ(gDeviceRemoved.load(), 0);
  EXPECT_EQ(hooks.polls, 1);
}

// NewHIDGetElementValue returns false on success. Each read widens the element's calibration
// range, so reading 0x40 and then 0x10 gives calMin 0x10 and calMax 0x40. A null element or a gone
// device returns true, and the kit call on a gone device reports kHIDErrorNotAttached.
TEST_F(HidSources, ProbeReportsGoneAndWidensCalibration) {
  sys.Add(0, Dev(testing::kJoystick, "Stick"));
  gDevices = 0;
  ScanForDevices();
  HIDDeviceRecord* d = DevInfoList[0].devRecord;
  HIDElementRecord* x = DevInfoList[0].devElements[0];
  int32_t v = -1;
  ASSERT_TRUE(sys.Send(0, {0x40, 0, 0, 0}));
  ASSERT_TRUE(WaitFor([&] { return x->value->load() == 0x40; }));
  EXPECT_FALSE(NewHIDGetElementValue(d, x, &v));
  EXPECT_EQ(v, 0x40);
  ASSERT_TRUE(sys.Send(0, {0x10, 0, 0, 0}));
  ASSERT_TRUE(WaitFor([&] { return x->value->load() == 0x10; }));
  EXPECT_FALSE(NewHIDGetElementValue(d, x, &v));
  EXPECT_EQ(x->calMin, 0x10);
  EXPECT_EQ(x->calMax, 0x40);
  // An element of another device is not valid for this one.
  EXPECT_TRUE(NewHIDGetElementValue(d, nullptr, &v));
  EXPECT_EQ(v, 0);
  sys.Unplug(0);
  ASSERT_TRUE(WaitFor([&] { return d->gone.load(); }));
  EXPECT_TRUE(NewHIDGetElementValue(d, x, &v));
  int32_t raw = 0;
  EXPECT_EQ(HIDDeviceGetElementValue(d, x->cookie, &raw), kHIDErrorNotAttached);
}

// RebuilDeviceList leaves gDontRun as it was on entry, whether false or true, and lists the stick
// each time.
TEST_F(HidSources, RebuildKeepsThePauseFlagItFound) {
  sys.Add(0, Dev(testing::kJoystick, "Stick"));
  gDevices = 0;
  for (bool before : {false, true}) {
    gDontRun = before;
    RebuilDeviceList();
    EXPECT_EQ(gDontRun.load(), before);
    EXPECT_EQ(gMaxDevices, 1);
  }
  gDontRun = false;
}

// SetElementNames writes "device element" texts into consecutive rows starting at row 22. Only
// rows 22 to 24 are written although the pad has seven elements. An unlisted device writes
// nothing.
TEST_F(HidSources, SetElementNamesStopsAtTheLastVisibleLine) {
  sys.Add(0, Dev(testing::kJoystick, "Pad"));
  gDevices = 0;
  ScanForDevices();
  SetElementNames(22, 0);
  const std::map<int, std::string> expected = {
      {22, "Pad X-Axis"}, {23, "Pad Y-Axis"}, {24, "Pad Hatswitch"}};
  EXPECT_EQ(hooks.sourceTexts, expected);
  hooks.sourceTexts.clear();
  SetElementNames(0, 5);  // no such device
  EXPECT_TRUE(hooks.sourceTexts.empty());
}

// A second thread keeps reading the line, and only reads when the WalkGuard tests true. Meanwhile
// the main thread unplugs the stick and runs ShowRawData. In the end no device is listed and the
// line is disconnected.
TEST_F(HidSources, TickReadsWhileTheGuiRemovesTheDevice) {
  sys.Add(0, Dev(testing::kJoystick, "Stick"));
  gDevices = 0;
  ScanForDevices();
  hooks.lines = {SourceFor(0, 0)};
  MakeTheConnections();
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};
  std::thread tick([&] {
    while (!stop.load()) {
      WalkGuard walk;
      if (walk && GetRawData(&hooks.lines[0]) == 1) changes.fetch_add(1);
    }
  });
  // The X value 0x80 changes the reading, so at least one read returns 1 before the unplug.
  ASSERT_TRUE(sys.Send(0, {0x80, 0, 0, 0}));
  EXPECT_TRUE(WaitFor([&] { return changes.load() > 0; }));
  sys.Unplug(0);
  EXPECT_TRUE(WaitFor([&] { return gDeviceRemoved.load() == 1; }));
  ShowRawData();
  // The thread stops only after ShowRawData, so the removal runs while reads are still going on.
  stop = true;
  tick.join();
  EXPECT_EQ(gMaxDevices, 0);
  EXPECT_EQ(hooks.lines[0].hsrcDisconnected, 1);
}

// --- names and labels --------------------------------------------------------------------------

TEST(HidNames, UsageNameTable) {
  // Page -1 selects the box names: usages 0x30 to 0x37 give Analog #1 to #8, 0x38 and 0x39 give
  // Usound #1 and #2, and any other usage gives Switch and the usage in decimal (0x120 gives 288).
  // A known page with an unlisted usage adds the usage in lowercase hex to the page name. An
  // unknown page, 0xFF00 included, falls back to "Page: ..., Usage: ...".
  struct Case {
    long page, usage;
    const char* name;
  } cases[] = {
      {1, 0x30, "X-Axis"}, {1, 0x05, "GamePad"}, {1, 0x08, "Multi-Axis Controller"},
      {1, 0x39, "Hatswitch"}, {1, 0x80, "System Control"},
      {1, 0x3F, "Generic Desktop Usage 0x3f"}, {0, 5, "Undef: Usage 0x5"},
      {2, 0xBB, "Simulation Usage 0xbb"}, {7, 0x04, "Key #0x4"}, {8, 0x48, "Red LED"},
      {8, 0x01, "LED Usage 0x1"}, {9, 12, "Button #12"}, {10, 0x1F, "Ordinal Instance 1f"},
      {0x0C, 0xE9, "Consumer Usage 0xe9"}, {0x0F, 0x21, "Set Effect Report"},
      {0x84, 0x30, "Voltage"}, {0x85, 0x66, "Remaining Capacity"},
      {0x91, 2, "Arcade Usage 0x2"}, {0x12, 5, "Page: 0x12, Usage: 0x5"},
      {0xFF00, 1, "Page: 0xff00, Usage: 0x1"}, {0xFF01, 0x2A, "Vendor Defined Usage 0x2a"},
      {-1, 0x30, "Analog #1"}, {-1, 0x37, "Analog #8"}, {-1, 0x38, "Usound #1"},
      {-1, 0x39, "Usound #2"}, {-1, 0x05, "Switch #5"}, {-1, 0x120, "Switch #288"},
  };
  for (const Case& c : cases) {
    char buf[256];
    NewHIDGetUsageName(c.page, c.usage, buf);
    EXPECT_STREQ(buf, c.name) << c.page << "/" << c.usage;
  }
  char tiny[6];
  // With a size of 6 the name is cut to 5 characters plus the terminator.
  NewHIDGetUsageName(1, 0x08, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "Multi");
}

// A label of 8 characters or more is cut to 8 and gets ":", while shorter ones are kept bare. The
// "n:" prefix of identical devices counts toward the 8, so "1:Twin Stick" becomes "1:Twin S:".
// Length is counted in characters, so "Gerät" is kept whole and "Gerätebox" becomes "Gerätebo:".
// Position does not appear in any label.
TEST(HidNames, LabelTable) {
  struct DeviceCase {
    const char* product;
    bool quend;
    int32_t version, identical;
    int position;
    const char* label;
  } devices[] = {
      {"Pad", false, 0, 0, 1, "Pad"},
      {"Gamepad", false, 0, 0, 1, "Gamepad"},           // 7 characters: kept
      {"Joystick", false, 0, 0, 1, "Joystick:"},        // 8: cut to 8 and ":"
      {"Logitech Extreme 3D", false, 0, 0, 4, "Logitech:"},
      {"Pad", false, 0, 2, 2, "2:Pad"},
      {"Twin Stick", false, 0, 1, 1, "1:Twin S:"},
      {"Quend Box", true, 3, 0, 1, "Quend  3:"},
      {"Quend Box", true, 3, 2, 2, "Quend  3:"},        // the box number, not the position
      {"Gerät", false, 0, 0, 1, "Gerät"},               // characters, not bytes
      {"Gerätebox", false, 0, 0, 1, "Gerätebo:"},
      {"", false, 0, 0, 1, ""},
  };
  for (const DeviceCase& c : devices)
    EXPECT_EQ(HIDDeviceLabelFor(c.product, c.quend, c.version, c.identical, c.position), c.label)
        << c.product;

  // HIDElementLabel drops the word "Usage " and keeps results of up to 21 characters. A longer
  // result becomes "..." plus its last 20 characters; for example, the 24-character page form
  // keeps ": 0xff00, Usage: 0x1". An empty name becomes "Unnamed Sensor".
  struct ElementCase {
    const char* name;
    const char* label;
  } elements[] = {
      {"X-Axis", "X-Axis"},
      {"", "Unnamed Sensor"},
      {"Generic Desktop Usage 0x3f", "Generic Desktop 0x3f"},
      {"Page: 0xff00, Usage: 0x1", "...: 0xff00, Usage: 0x1"},  // "Usage:" is not "Usage "
      {"Battery System Usage 0x1234", "Battery System 0x1234"},      // 21 characters: kept
      {"Smart Battery Selector Presets", "...ery Selector Presets"},  // 30: "..." and the last 20
      {"Vendor Defined Usage 0x2a", "Vendor Defined 0x2a"},
      {"Multi-Axis Controller", "Multi-Axis Controller"},
  };
  for (const ElementCase& c : elements) EXPECT_EQ(HIDElementLabel(c.name), c.label) << c.name;
}

// Only the listed codes map to a number: 0xE00002BC gives 700 (0x2BC) and 0xE00002F0 gives 752.
// Neighbouring codes and 0 give 0.
TEST(HidNames, IoResultCodes) {
  struct Case {
    uint32_t code;
    int number;
  } cases[] = {{0xE0000001u, 1},   {0xE00002BCu, 700}, {0xE00002C7u, 711}, {0xE00002D9u, 729},
               {0xE00002F0u, 752}, {0xE00002CBu, 0},   {0xE00002DCu, 0},   {0xE00002F1u, 0},
               {0xE00002BBu, 0},   {0u, 0},            {0xE0000002u, 0}};
  // Codes above 0x7FFFFFFF become negative when cast to int32_t, which is the type CheckIOErrors
  // takes.
  for (const Case& c : cases) EXPECT_EQ(CheckIOErrors(static_cast<int32_t>(c.code)), c.number) << std::hex << c.code;
}

// The bus goes in the top byte and each port in the next nibble. A name without the bus-port form,
// a non-digit port, or a bus above 255 gives 0.
TEST(HidKit, LocationIds) {
  EXPECT_EQ(HIDLocationFromUsbName("3-1.4"), 0x03140000);
  EXPECT_EQ(HIDLocationFromUsbName("1-2"), 0x01200000);
  EXPECT_EQ(HIDLocationFromUsbName("usb1"), 0);
  EXPECT_EQ(HIDLocationFromUsbName("1-x"), 0);
  EXPECT_EQ(HIDLocationFromUsbName("999-1"), 0);
}

}  // namespace
}  // namespace zm

namespace zm {
namespace {

// A joystick with X as input and one signed 8-bit feature (usage Y) behind `reportId` (0: the
// device does not number its reports).
testing::Bytes FeatureStick(uint8_t reportId) {
  testing::Bytes d = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01};
  if (reportId != 0) d.insert(d.end(), {0x85, reportId});
  d.insert(d.end(), {0x09, 0x30, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
                     0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0xB1, 0x02, 0xC0});
  return d;
}

// Feature reports as the drivers hand them over: the report number is in front of a numbered
// report; an unnumbered one comes bare or behind a 0 byte.
TEST(HidFeatureReports, ValueIsReadWhereTheReportDataBegins) {
  // In all three forms the first data byte, 0xFB, must be read as the signed value -5.
  struct Case {
    const char* what;
    uint8_t reportId;
    testing::Bytes answer;  // what the node fills in
    int32_t expected;
  };
  const Case cases[] = {
      {"numbered", 3, {3, 0xFB, 9}, -5},
      {"unnumbered, bare", 0, {0xFB, 9}, -5},
      {"unnumbered, behind a 0 byte", 0, {0, 0xFB, 9}, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeHidSystem sys;
    FakeDevice dev;
    dev.descriptor = FeatureStick(c.reportId);
    sys.Add(0, dev);
    // asked starts at 0xEE, so the check proves the getter saw the report number, 0 when
    // unnumbered, in the first byte of its buffer.
    uint8_t asked = 0xEE;
    size_t room = 0;
    // The getter captures c, asked and room by reference. It is replaced within the same iteration
    // by a getter that captures nothing, so no reference outlives the loop.
    SetHIDFeatureGetter([&](int, uint8_t* buf, size_t size) {
      asked = buf[0];
      room = size;
      std::copy(c.answer.begin(), c.answer.end(), buf);
      return int(c.answer.size());
    });
    ASSERT_TRUE(HIDBuildDeviceList(0, 0));
    HIDDeviceRecord* d = HIDGetFirstDevice();
    ASSERT_NE(d, nullptr);
    // The only feature element here is the Y value.
    HIDElementRecord* f = HIDGetFirstDeviceElement(d, kHIDElementTypeMaskFeature);
    ASSERT_NE(f, nullptr);
    int32_t value = 99;
    EXPECT_EQ(HIDDeviceQueryElementValue(d, f->cookie, &value), kHIDSuccess);
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(asked, c.reportId);
    EXPECT_EQ(room, 3u);  // two data bytes and the report number

    // A getter that fails with -ENODEV makes the query report kHIDErrorNotAttached.
    SetHIDFeatureGetter([](int, uint8_t*, size_t) { return -ENODEV; });
    EXPECT_EQ(HIDDeviceQueryElementValue(d, f->cookie, &value), kHIDErrorNotAttached);
  }
}

}  // namespace
}  // namespace zm
