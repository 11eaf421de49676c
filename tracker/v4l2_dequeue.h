// Taking the newest frame from a V4L2 streaming queue: every buffer the driver has filled is
// dequeued (a cheap call that copies nothing), the older ones go straight back to the driver, and
// only the newest is handed on, to be converted and used. Kept apart from the device so that the
// order of the queue calls can be checked without a camera.
#pragma once

#include <linux/videodev2.h>

#include <cerrno>
#include <cstdint>

namespace zm {

// Dequeue(buf): 0 with buf filled, -EAGAIN when no filled buffer is waiting, or another negative
// errno (-ENODEV: the device is gone). Queue(index): 0 or a negative errno. Use(buf): the newest
// filled buffer (not flagged as an error), before it is queued again.
template <typename Dequeue, typename Queue, typename Use>
int V4L2TakeNewest(uint32_t bufferCount, Dequeue&& dequeue, Queue&& queue, Use&& use) {
  bool have = false;
  v4l2_buffer newest{};
  for (uint32_t n = 0; n <= bufferCount; ++n) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    const int r = dequeue(&buf);
    if (r == -EAGAIN) break;
    if (r != 0 || buf.index >= bufferCount) {
      if (have) queue(newest.index);
      return r != 0 ? r : -EIO;
    }
    // An older frame that is already overtaken goes back unconverted.
    if (have) {
      const int q = queue(newest.index);
      if (q != 0) return q;
    }
    newest = buf;
    have = true;
  }
  if (!have) return 0;
  if ((newest.flags & V4L2_BUF_FLAG_ERROR) == 0) use(newest);
  return queue(newest.index);
}

}  // namespace zm
