// A V4L2 device's own settings (brightness, contrast, exposure, ...): listing them with their
// current values and setting one. Kept apart from the device so that the driver's answers can be
// scripted in tests. `io(request, arg)` is one ioctl on the device: 0, or a negative errno.
#pragma once

#include <linux/videodev2.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tracker/capture_backend.h"

namespace zm {

// Most settings and menu items read from one device; a driver that answers without end stops here.
inline constexpr int kOVV4L2MaxControls = 256;
inline constexpr int kOVV4L2MaxMenuItems = 256;

namespace v4l2_controls_detail {

inline std::string Text(const uint8_t* field, size_t size) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, size));
}

// The control of a QUERYCTRL answer, with its menu items; false for controls the dialog leaves out
// (disabled, read-only, write-only, buttons, classes, 64-bit and string controls, broken ranges).
template <typename Io>
bool Describe(Io& io, const v4l2_queryctrl& q, OVCameraControl* c) {
  constexpr uint32_t kLeftOut =
      V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
  if ((q.flags & kLeftOut) != 0 || q.minimum > q.maximum) return false;
  c->id = q.id;
  c->name = Text(q.name, sizeof q.name);
  c->minimum = q.minimum;
  c->maximum = q.maximum;
  c->step = q.step > 0 ? q.step : 1;
  c->defaultValue = q.default_value;
  c->active = (q.flags & (V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_GRABBED)) == 0;
  c->menuValues.clear();
  c->menuNames.clear();
  switch (q.type) {
    case V4L2_CTRL_TYPE_INTEGER:
      c->type = OVCameraControlType::kInteger;
      return true;
    case V4L2_CTRL_TYPE_BOOLEAN:
      c->type = OVCameraControlType::kBoolean;
      c->minimum = 0;
      c->maximum = 1;
      return true;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU: {
      c->type = OVCameraControlType::kMenu;
      for (int64_t i = q.minimum; i <= q.maximum && c->menuValues.size() < kOVV4L2MaxMenuItems; ++i) {
        v4l2_querymenu m{};
        m.id = q.id;
        m.index = static_cast<uint32_t>(i);
        if (io(VIDIOC_QUERYMENU, &m) != 0) continue;  // values the driver leaves out
        c->menuValues.push_back(static_cast<int32_t>(i));
        c->menuNames.push_back(q.type == V4L2_CTRL_TYPE_MENU ? Text(m.name, sizeof m.name)
                                                             : std::to_string(m.value));
      }
      return !c->menuValues.empty();
    }
    default:
      return false;
  }
}

template <typename Io>
int Add(Io& io, const v4l2_queryctrl& q, std::vector<OVCameraControl>* controls) {
  OVCameraControl c;
  if (!Describe(io, q, &c)) return 0;
  v4l2_control value{};
  value.id = q.id;
  const int r = io(VIDIOC_G_CTRL, &value);
  if (r == -ENODEV) return r;
  if (r != 0) return 0;  // a value that cannot be read cannot be shown
  c.value = value.value;
  controls->push_back(std::move(c));
  return 0;
}

}  // namespace v4l2_controls_detail

// Lists the device's settings in the driver's order.
template <typename Io>
int V4L2ListControls(Io&& io, std::vector<OVCameraControl>* controls) {
  controls->clear();
  v4l2_queryctrl q{};
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  int r = io(VIDIOC_QUERYCTRL, &q);
  if (r == 0) {
    for (int n = 0; r == 0 && n < kOVV4L2MaxControls; ++n) {
      const uint32_t id = q.id;
      if (q.type != V4L2_CTRL_TYPE_CTRL_CLASS) {
        const int a = v4l2_controls_detail::Add(io, q, controls);
        if (a != 0) return a;
      }
      q = v4l2_queryctrl{};
      q.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
      r = io(VIDIOC_QUERYCTRL, &q);
      // The ids must grow, or a broken driver would be asked about the same control forever.
      if (r == 0 && (q.id & ~V4L2_CTRL_FLAG_NEXT_CTRL) <= id) break;
    }
    return r == -ENODEV ? r : 0;
  }
  if (r == -ENODEV) return r;
  // Drivers without the walk over all controls: ask about each user control by its id.
  for (uint32_t id = V4L2_CID_BASE; id < V4L2_CID_LASTP1; ++id) {
    q = v4l2_queryctrl{};
    q.id = id;
    r = io(VIDIOC_QUERYCTRL, &q);
    if (r == -ENODEV) return r;
    if (r != 0) continue;
    const int a = v4l2_controls_detail::Add(io, q, controls);
    if (a != 0) return a;
  }
  return 0;
}

// Sets one setting after checking the value against what the driver says of it now.
template <typename Io>
int V4L2SetControl(Io&& io, uint32_t id, int32_t value) {
  v4l2_queryctrl q{};
  q.id = id;
  const int r = io(VIDIOC_QUERYCTRL, &q);
  if (r != 0) return r;
  if (q.id != id) return -EINVAL;
  OVCameraControl c;
  if (q.type == V4L2_CTRL_TYPE_CTRL_CLASS || !v4l2_controls_detail::Describe(io, q, &c)) return -EINVAL;
  if (!OVCameraControlAccepts(c, value)) return -ERANGE;
  v4l2_control set{};
  set.id = id;
  set.value = value;
  return io(VIDIOC_S_CTRL, &set);
}

}  // namespace zm
