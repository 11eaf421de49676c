// The camera's own settings: the V4L2 walk over a scripted driver, and the scripted grabber's
// settings, listed and set with their values checked first.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tracker/capture_backend.h"
#include "tracker/fake_capture.h"
#include "tracker/v4l2_controls.h"

namespace zm {
namespace {

// A driver answering the control ioctls from a table.
struct ScriptedDriver {
  // One control as the driver reports it: the query block returned by VIDIOC_QUERYCTRL, the
  // current value read and written by G_CTRL and S_CTRL, and the entries returned by
  // VIDIOC_QUERYMENU.
  struct Control {
    v4l2_queryctrl query{};
    int32_t value = 0;
    std::map<uint32_t, std::string> menu;  // index -> name (missing indexes are holes)
  };
  std::vector<Control> controls;
  // When false, a query carrying V4L2_CTRL_FLAG_NEXT_CTRL fails with -EINVAL, so the listing must
  // ask id by id instead; the first test runs both ways.
  bool walks = true;              // answers V4L2_CTRL_FLAG_NEXT_CTRL
  bool gone = false;              // every call fails with ENODEV
  // Each successful S_CTRL as (id, value), in order; tests compare its length before and after a
  // call to see whether a set reached the device.
  std::vector<std::pair<uint32_t, int32_t>> sets;
  // Counts every request, failed ones included, so a test can bound how many calls a listing made.
  int calls = 0;

  // Step is fixed at 1 for every control, and snprintf cuts the name to the query's name field and
  // terminates it.
  void Add(uint32_t id, uint32_t type, const char* name, int32_t min, int32_t max, int32_t def, int32_t value,
           uint32_t flags = 0, std::map<uint32_t, std::string> menu = {}) {
    Control c;
    c.query.id = id;
    c.query.type = type;
    std::snprintf(reinterpret_cast<char*>(c.query.name), sizeof c.query.name, "%s", name);
    c.query.minimum = min;
    c.query.maximum = max;
    c.query.step = 1;
    c.query.default_value = def;
    c.query.flags = flags;
    c.value = value;
    c.menu = std::move(menu);
    controls.push_back(c);
  }
  Control* Find(uint32_t id) {
    for (Control& c : controls)
      if (c.query.id == id) return &c;
    return nullptr;
  }

  // Answers like an ioctl wrapper: 0 on success, a negative errno on failure, and -ENOTTY for any
  // request the script does not handle.
  int operator()(unsigned long request, void* arg) {
    ++calls;
    if (gone) return -ENODEV;
    if (request == VIDIOC_QUERYCTRL) {
      auto* q = static_cast<v4l2_queryctrl*>(arg);
      // Walk step: clear the flag and answer the control with the smallest id strictly above it,
      // whatever order Add was called in; past the largest id it answers -EINVAL, the usual end of
      // a V4L2 walk.
      if (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) {
        if (!walks) return -EINVAL;
        const uint32_t after = q->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
        const Control* next = nullptr;
        for (const Control& c : controls)
          if (c.query.id > after && (next == nullptr || c.query.id < next->query.id)) next = &c;
        if (next == nullptr) return -EINVAL;
        *q = next->query;
        return 0;
      }
      const Control* c = Find(q->id);
      if (c == nullptr) return -EINVAL;
      *q = c->query;
      return 0;
    }
    if (request == VIDIOC_QUERYMENU) {
      auto* m = static_cast<v4l2_querymenu*>(arg);
      const Control* c = Find(m->id);
      if (c == nullptr) return -EINVAL;
      // A menu index missing from the map answers -EINVAL, which is how the hole at index 1 of the
      // power line menu shows up.
      const auto it = c->menu.find(m->index);
      if (it == c->menu.end()) return -EINVAL;
      std::snprintf(reinterpret_cast<char*>(m->name), sizeof m->name, "%s", it->second.c_str());
      return 0;
    }
    if (request == VIDIOC_G_CTRL || request == VIDIOC_S_CTRL) {
      auto* v = static_cast<v4l2_control*>(arg);
      Control* c = Find(v->id);
      if (c == nullptr) return -EINVAL;
      if (request == VIDIOC_G_CTRL) {
        v->value = c->value;
      } else {
        c->value = v->value;
        sets.emplace_back(v->id, v->value);
      }
      return 0;
    }
    return -ENOTTY;
  }
};

// A camera as a UVC driver lists it: a class, numbers, a switch, a menu with a hole, and settings
// the dialog leaves out or shows as ruled by another.
ScriptedDriver Webcam() {
  ScriptedDriver d;
  // The class id itself is listed as a CTRL_CLASS control; together with disabled Contrast,
  // read-only Hue and the button, four of the eight entries should be left out.
  d.Add(V4L2_CTRL_CLASS_USER | 1, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0, 0, 0);
  d.Add(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 0, 10);
  d.Add(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 95, 32, 40, V4L2_CTRL_FLAG_DISABLED);
  d.Add(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1);
  d.Add(V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER, "White Balance Temperature", 2800, 6500,
        4600, 4600, V4L2_CTRL_FLAG_INACTIVE);
  d.Add(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 2, 0,
        {{0, "Disabled"}, {2, "60 Hz"}});
  d.Add(V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, "Hue", -40, 40, 0, 0, V4L2_CTRL_FLAG_READ_ONLY);
  d.Add(V4L2_CID_DO_WHITE_BALANCE, V4L2_CTRL_TYPE_BUTTON, "Do White Balance", 0, 0, 0, 0);
  return d;
}

TEST(V4L2Controls, WalkListsWhatCanBeSetWithMenusAndValues) {
  // The walk and the id-by-id fallback must produce the same four controls in the same order.
  for (bool walks : {true, false}) {
    SCOPED_TRACE(walks ? "walk" : "one id at a time");
    ScriptedDriver d = Webcam();
    d.walks = walks;
    std::vector<OVCameraControl> controls;
    ASSERT_EQ(V4L2ListControls(d, &controls), 0);
    ASSERT_EQ(controls.size(), 4u);  // no class, disabled, read-only or button control
    EXPECT_EQ(controls[0].name, "Brightness");
    EXPECT_EQ(controls[0].type, OVCameraControlType::kInteger);
    EXPECT_EQ(controls[0].minimum, -64);
    EXPECT_EQ(controls[0].value, 10);
    EXPECT_EQ(controls[1].type, OVCameraControlType::kBoolean);
    EXPECT_TRUE(controls[1].active);
    EXPECT_EQ(controls[3].id, static_cast<uint32_t>(V4L2_CID_WHITE_BALANCE_TEMPERATURE));
    // The temperature control carries V4L2_CTRL_FLAG_INACTIVE: it is still listed, only marked not
    // active.
    EXPECT_FALSE(controls[3].active);
    const OVCameraControl& menu = controls[2];
    EXPECT_EQ(menu.type, OVCameraControlType::kMenu);
    // Only indexes the driver names become entries, so the values skip 1.
    EXPECT_EQ(menu.menuValues, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(menu.menuNames, (std::vector<std::string>{"Disabled", "60 Hz"}));
    EXPECT_EQ(menu.value, 2);
  }
}

TEST(V4L2Controls, DriverThatRepeatsItselfOrVanishesStops) {
  // A broken walk answers the same control again and again.
  ScriptedDriver d = Webcam();
  // Answers every QUERYCTRL, walk or single id, with Brightness and passes other requests on to
  // the script; the listing must notice the repeat, keep one control and stop within ten calls.
  struct Stuck {
    ScriptedDriver* d;
    int operator()(unsigned long request, void* arg) {
      if (request == VIDIOC_QUERYCTRL) {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        *q = d->Find(V4L2_CID_BRIGHTNESS)->query;
        return 0;
      }
      return (*d)(request, arg);
    }
  } stuck{&d};
  std::vector<OVCameraControl> controls;
  EXPECT_EQ(V4L2ListControls(stuck, &controls), 0);
  EXPECT_EQ(controls.size(), 1u);
  EXPECT_LT(d.calls, 10);

  ScriptedDriver gone = Webcam();
  gone.gone = true;
  // Every call fails with ENODEV: the listing returns that error and leaves the vector empty,
  // although it still held Brightness from the stuck driver.
  EXPECT_EQ(V4L2ListControls(gone, &controls), -ENODEV);
  EXPECT_TRUE(controls.empty());
}

TEST(V4L2Controls, ValuesOutsideWhatTheDriverSaysAreRefusedBeforeTheDevice) {
  ScriptedDriver d = Webcam();
  struct Case {
    uint32_t id;
    int32_t value;
    int result;
  };
  // Limits come from the query: Brightness spans -64..64, so 64 passes while 65 and -65 give
  // -ERANGE; the boolean takes 0 and 1; the menu takes only named indexes.
  const Case cases[] = {
      {V4L2_CID_BRIGHTNESS, 64, 0},
      {V4L2_CID_BRIGHTNESS, 65, -ERANGE},
      {V4L2_CID_BRIGHTNESS, -65, -ERANGE},
      {V4L2_CID_AUTO_WHITE_BALANCE, 0, 0},
      {V4L2_CID_AUTO_WHITE_BALANCE, 2, -ERANGE},
      {V4L2_CID_POWER_LINE_FREQUENCY, 0, 0},
      {V4L2_CID_POWER_LINE_FREQUENCY, 1, -ERANGE},  // the menu's hole
      {V4L2_CID_CONTRAST, 40, -EINVAL},             // disabled
      {V4L2_CID_HUE, 0, -EINVAL},                   // read-only
      {V4L2_CTRL_CLASS_USER | 1, 0, -EINVAL},
      {V4L2_CID_GAIN, 1, -EINVAL},                  // the camera has none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " = " + std::to_string(c.value));
    const size_t before = d.sets.size();
    EXPECT_EQ(V4L2SetControl(d, c.id, c.value), c.result);
    // A refused value must never reach the driver: sets grows by one only when the result is 0.
    EXPECT_EQ(d.sets.size(), before + (c.result == 0 ? 1 : 0));
  }
  // Brightness stays at 64 because the later out-of-range attempts never reached S_CTRL.
  EXPECT_EQ(d.Find(V4L2_CID_BRIGHTNESS)->value, 64);
}

TEST(FakeCaptureControls, ListedOnAnOpenChannelAndSetWithinRange) {
  ResetFakeCapture();
  OVFakeCaptureScript& s = FakeCaptureScript();
  s.devices.push_back({true, "in", "Cam"});
  OVCameraControl gain;
  gain.id = 7;
  gain.name = "Gain";
  gain.minimum = 0;
  gain.maximum = 100;
  gain.value = 20;
  s.controls.push_back(gain);
  std::unique_ptr<OVCaptureBackend> grabber = MakeFakeCapture();
  int error = 0;
  std::unique_ptr<OVCaptureChannel> channel = grabber->NewVideoChannel(&error);
  std::vector<OVCameraControl> listed;
  // Before SetDevice the channel has no camera, so listing fails with -ENODEV.
  EXPECT_EQ(channel->ListControls(&listed), -ENODEV);  // no device yet
  ASSERT_EQ(channel->SetDevice("Cam"), 0);
  ASSERT_EQ(channel->ListControls(&listed), 0);
  ASSERT_EQ(listed.size(), 1u);
  // 101 is one over the maximum of 100; id 8 is no control; only the valid set is recorded in
  // controlSets and changes the scripted value.
  EXPECT_EQ(channel->SetControl(7, 101), -ERANGE);
  EXPECT_EQ(channel->SetControl(8, 1), -EINVAL);
  EXPECT_EQ(channel->SetControl(7, 55), 0);
  EXPECT_EQ(s.controlSets, (std::vector<std::pair<uint32_t, int32_t>>{{7, 55}}));
  EXPECT_EQ(s.controls[0].value, 55);
  // The channel is dropped before its grabber, and ResetFakeCapture clears the shared script so
  // later tests start from nothing.
  channel.reset();
  grabber.reset();
  ResetFakeCapture();
}

}  // namespace
}  // namespace zm
