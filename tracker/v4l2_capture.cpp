// V4L2 grabber. The device streams in its own format; libv4lconvert picks that format for packed
// RGB and converts the one frame that is used, after the queue was emptied to the newest.
#include "tracker/v4l2_capture.h"

#include <fcntl.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/numbers.h"
#include "tracker/v4l2_controls.h"
#include "tracker/v4l2_dequeue.h"

namespace zm {

namespace {

// The directory searched for "video<N>" nodes, kept in a function-local static so it exists on
// first use. MakeV4L2Capture copies it into each new grabber, so changing it later affects only
// grabbers made afterwards.
std::string& DeviceDirectory() {
  static std::string directory = "/dev";
  return directory;
}

// Repeats the ioctl while a signal interrupts it (EINTR). Any other failure returns -1 and leaves
// errno set for ErrnoResult.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

// Turns the current errno into a negative result. When errno is 0 it gives -EIO, so a failed call
// can never read as 0, which means success.
int ErrnoResult() { return errno != 0 ? -errno : -EIO; }

// A fixed-size name field of a V4L2 record as text (the field need not be terminated).
std::string FieldName(const uint8_t* field, size_t size) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, size));
}

// Milliseconds on the monotonic clock. V4L2 monotonic buffer timestamps use the same clock, so
// DequeueNewest can subtract one from the other.
int64_t MonotonicMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// "video<N>" device nodes of the directory, ordered by N.
std::vector<std::pair<long, std::string>> VideoNodes(const std::string& directory) {
  // Each entry is (N, full path), for example "video12" gives (12, "/dev/video12"). Sorting the
  // pairs orders by number, so video2 comes before video10. A directory error ends the scan and
  // returns whatever was collected.
  std::vector<std::pair<long, std::string>> nodes;
  std::error_code ec;
  std::filesystem::directory_iterator it(directory, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test rejects a bare "video". The digit check that follows rejects names like
    // "video0-meta".
    if (name.size() <= 5 || name.compare(0, 5, "video") != 0) continue;
    const std::string digits = name.substr(5);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const std::optional<int64_t> n = ParseInt(digits);
    if (!n) continue;
    nodes.emplace_back(static_cast<long>(*n), it->path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

struct Listed {
  std::string path;
  OVCameraInfo info;
  std::string card;  // the name as the device reports it
};

// One ioctl on a device: 0 or a negative errno.
struct DeviceIo {
  // Binds a file descriptor so the control helpers can issue requests without knowing the channel.
  int fd;
  int operator()(unsigned long request, void* arg) const { return Ioctl(fd, request, arg) == 0 ? 0 : ErrnoResult(); }
};

class V4L2Grabber;

class V4L2Channel : public OVCaptureChannel {
 public:
  explicit V4L2Channel(V4L2Grabber* grabber) : grabber_(grabber) {}
  ~V4L2Channel() override;

  // A negative width or height is refused. Zero falls back to the default, so bounds (0,0,640,480)
  // give 640x480 and an empty rectangle gives the defaults. The size is only used by the next
  // SetDevice.
  int SetBounds(const OVRect& bounds) override {
    const int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    if (w < 0 || h < 0) return -EINVAL;
    width_ = w > 0 ? w : kOVV4L2DefaultWidth;
    height_ = h > 0 ? h : kOVV4L2DefaultHeight;
    return 0;
  }
  int SetDevice(std::string_view deviceName) override;
  int32_t TimeScale() const override { return 1000; }
  double FramesPerSecond() const override { return fps_; }
  int GetImageDescription(OVImageDescription* d) const override {
    if (fd_ < 0) return -ENODEV;
    *d = description_;
    return 0;
  }
  int ListControls(std::vector<OVCameraControl>* controls) override {
    controls->clear();
    if (fd_ < 0) return -ENODEV;
    return V4L2ListControls(Io(), controls);
  }
  int SetControl(uint32_t id, int32_t value) override {
    if (fd_ < 0) return -ENODEV;
    return V4L2SetControl(Io(), id, value);
  }

  int StartStreaming();
  void StopStreaming();
  // Dequeues every ready buffer and hands the newest to `deliver`; -EAGAIN-free.
  template <typename Deliver>
  int DequeueNewest(Deliver deliver);
  // Called by the grabber's destructor so that a channel outliving its grabber does not call
  // ChannelGone on it.
  void ForgetGrabber() { grabber_ = nullptr; }

 private:
  struct Buffer {
    // MAP_FAILED marks a slot that was never mapped, so Close unmaps only real mappings.
    void* start = MAP_FAILED;
    size_t length = 0;
  };
  void Close();
  int Requeue(uint32_t index);
  DeviceIo Io() const { return DeviceIo{fd_}; }

  V4L2Grabber* grabber_;
  int fd_ = -1;
  int width_ = kOVV4L2DefaultWidth, height_ = kOVV4L2DefaultHeight;
  double fps_ = 0.0;
  OVImageDescription description_;
  // The least number of bytes a converted frame must fill to be delivered: full rows plus the
  // picture bytes of the last row.
  size_t frameBytes_ = 0;
  std::vector<Buffer> buffers_;
  v4lconvert_data* convert_ = nullptr;
  v4l2_format source_{};       // what the device sends
  v4l2_format destination_{};  // packed RGB of the same size
  std::vector<uint8_t> converted_;
  bool streaming_ = false;
  bool monotonicStamps_ = false;
  // Monotonic time at STREAMON; frame times are delivered relative to it.
  int64_t startMillis_ = 0;
};

class V4L2Grabber : public OVCaptureBackend {
 public:
  explicit V4L2Grabber(std::string directory) : directory_(std::move(directory)) {}
  // Streaming stops before the channels are told to forget the grabber, because their later
  // destructors must not reach it.
  ~V4L2Grabber() override {
    if (active_) active_->StopStreaming();
    for (V4L2Channel* c : channels_) c->ForgetGrabber();
  }
  int Initialize() override { return 0; }
  // Opens every node without blocking and asks for its capabilities. When V4L2_CAP_DEVICE_CAPS is
  // set, device_caps describes this node rather than the whole device. Only input 0 is queried,
  // and PathOf accepts only entries where that query succeeded.
  int ListDevices(std::vector<OVCameraInfo>* devices) override {
    listed_.clear();
    for (const auto& node : VideoNodes(directory_)) {
      const int fd = ::open(node.second.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      v4l2_capability cap{};
      if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        // Only nodes that capture video by streaming are cameras for us.
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
          Listed l;
          l.path = node.second;
          l.card = FieldName(cap.card, sizeof cap.card);
          l.info.deviceName = l.card;
          v4l2_input input{};
          input.index = 0;
          if (Ioctl(fd, VIDIOC_ENUMINPUT, &input) == 0) {
            l.info.hasInput = true;
            l.info.inputName = FieldName(input.name, sizeof input.name);
          }
          listed_.push_back(std::move(l));
        }
      }
      ::close(fd);
    }
    // Identical cameras report the same card name; the later ones get " #2", " #3", ... so that
    // each can be chosen (and opened) by its name.
    for (size_t i = 0; i < listed_.size(); ++i) {
      int same = 1;
      for (size_t j = 0; j < i; ++j)
        if (listed_[j].card == listed_[i].card) ++same;
      if (same > 1) listed_[i].info.deviceName += " #" + FormatInt(same);
    }
    devices->clear();
    for (const Listed& l : listed_) devices->push_back(l.info);
    return 0;
  }
  // Registering the channel lets StartRecord accept only channels this grabber made that are still
  // alive.
  std::unique_ptr<OVCaptureChannel> NewVideoChannel(int* /*error*/) override {
    auto channel = std::make_unique<V4L2Channel>(this);
    channels_.insert(channel.get());
    return channel;
  }
  void SetDataProc(OVGrabberDataProc proc, OVDataHolder* holder) override {
    proc_ = proc;
    holder_ = holder;
  }
  // At most one channel streams at a time. active_ is cleared before starting, so a failed start
  // leaves no channel active.
  int StartRecord(OVCaptureChannel* channel) override {
    auto* c = static_cast<V4L2Channel*>(channel);
    if (!c || channels_.count(c) == 0) return -ENODEV;
    if (active_ && active_ != c) active_->StopStreaming();
    active_ = nullptr;
    const int r = c->StartStreaming();
    if (r == 0) active_ = c;
    return r;
  }
  int Stop() override {
    if (active_) active_->StopStreaming();
    active_ = nullptr;
    return 0;
  }
  // Returns -EPIPE while nothing records. Frames are still dequeued when no data procedure is set;
  // they are then dropped. Times are in milliseconds, matching TimeScale 1000.
  int Idle() override {
    if (!active_) return -EPIPE;
    V4L2Channel* channel = active_;
    return channel->DequeueNewest([&](const uint8_t* data, size_t length, int32_t time) {
      if (!proc_) return;
      long offset = 0;
      proc_(channel, data, length, &offset, 0, time, 0, holder_);
    });
  }
  int32_t TimeBase() const override { return 0; }

  // The device node of a listed device name (the first of that name); empty when unknown.
  std::string PathOf(std::string_view deviceName) {
    if (listed_.empty()) {
      std::vector<OVCameraInfo> unused;
      ListDevices(&unused);
    }
    for (const Listed& l : listed_)
      if (l.info.hasInput && l.info.deviceName == deviceName) return l.path;
    return {};
  }
  // Keeps the grabber from holding a pointer to a destroyed channel, whether registered or active.
  void ChannelGone(V4L2Channel* c) {
    channels_.erase(c);
    if (active_ == c) active_ = nullptr;
  }

 private:
  std::string directory_;
  std::vector<Listed> listed_;
  std::set<V4L2Channel*> channels_;
  V4L2Channel* active_ = nullptr;
  OVGrabberDataProc proc_ = nullptr;
  OVDataHolder* holder_ = nullptr;
};

// Unregisters before closing, while the grabber pointer is still usable.
V4L2Channel::~V4L2Channel() {
  if (grabber_) grabber_->ChannelGone(this);
  Close();
}

// Streaming is stopped before unmapping. REQBUFS with count 0 then releases the driver's buffers
// before the descriptor closes. Each step checks its own state, so calling Close on a closed
// channel only resets fields.
void V4L2Channel::Close() {
  StopStreaming();
  for (Buffer& b : buffers_)
    if (b.start != MAP_FAILED) ::munmap(b.start, b.length);
  buffers_.clear();
  if (convert_ != nullptr) v4lconvert_destroy(convert_);
  convert_ = nullptr;
  converted_.clear();
  if (fd_ >= 0) {
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    Ioctl(fd_, VIDIOC_REQBUFS, &req);
    ::close(fd_);
  }
  fd_ = -1;
}

// Any device already open is closed first. After the open succeeds, every failure goes through
// fail, which closes everything and leaves fd_ at -1.
int V4L2Channel::SetDevice(std::string_view deviceName) {
  Close();
  if (!grabber_) return -ENODEV;
  const std::string path = grabber_->PathOf(deviceName);
  if (path.empty()) return -ENODEV;
  fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int r = ErrnoResult();
    fd_ = -1;
    return r;
  }
  auto fail = [this](int r) {
    Close();
    return r;
  };
  int input = 0;
  Ioctl(fd_, VIDIOC_S_INPUT, &input);  // devices with a single input may refuse; that is fine

  // The converter is bound to this descriptor and picks the native format and the conversions.
  convert_ = v4lconvert_create(fd_);
  if (convert_ == nullptr) return fail(-ENOMEM);
  // The device's own format that converts best into packed RGB of the asked size.
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = static_cast<uint32_t>(width_);
  fmt.fmt.pix.height = static_cast<uint32_t>(height_);
  fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
  fmt.fmt.pix.field = V4L2_FIELD_ANY;
  v4l2_format src{};
  // fmt asks for RGB24 at width_ x height_. src receives the device format that converts best into
  // it, and that format is what the device is set to.
  if (v4lconvert_try_format(convert_, &fmt, &src) != 0) return fail(-EINVAL);
  if (Ioctl(fd_, VIDIOC_S_FMT, &src) != 0) return fail(ErrnoResult());
  // The device may have changed the size; the picture is converted at the size it sends.
  source_ = src;
  // The destination takes the size the device agreed to. For example, asking 640x480 and getting
  // 640x360 gives RGB24 640x360, with 1920 bytes per line and 691200 bytes.
  fmt.fmt.pix.width = src.fmt.pix.width;
  fmt.fmt.pix.height = src.fmt.pix.height;
  fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
  fmt.fmt.pix.bytesperline = src.fmt.pix.width * 3;
  fmt.fmt.pix.sizeimage = src.fmt.pix.width * 3 * src.fmt.pix.height;
  destination_ = fmt;
  // Whatever it agreed to must be a sound RGB picture.
  const v4l2_pix_format& pix = fmt.fmt.pix;
  if (pix.pixelformat != V4L2_PIX_FMT_RGB24 || pix.width == 0 || pix.height == 0 || pix.width > 8192 ||
      pix.height > 8192)
    return fail(-EINVAL);
  const uint32_t minLine = pix.width * 3;
  const uint32_t line = pix.bytesperline == 0 ? minLine : pix.bytesperline;
  // A bytesperline of 0 means tightly packed rows. Up to 4096 bytes of padding per row are
  // accepted.
  if (line < minLine || line > minLine + 4096) return fail(-EINVAL);
  description_ = OVImageDescription{static_cast<int32_t>(pix.width), static_cast<int32_t>(pix.height),
                                    static_cast<int32_t>(line)};
  // The last row needs only its picture bytes. For example, 640x480 with 1920-byte lines gives
  // 1920 * 479 + 1920 = 921600.
  frameBytes_ = static_cast<size_t>(line) * (pix.height - 1) + minLine;
  converted_.assign(static_cast<size_t>(pix.sizeimage), 0);

  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fps_ = 0.0;
  // The frame rate is the inverse of the time per frame, so 1/30 s gives 30.0. It stays 0 when the
  // driver does not report it.
  if (Ioctl(fd_, VIDIOC_G_PARM, &parm) == 0 && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) &&
      parm.parm.capture.timeperframe.numerator > 0)
    fps_ = static_cast<double>(parm.parm.capture.timeperframe.denominator) /
           parm.parm.capture.timeperframe.numerator;

  v4l2_requestbuffers req{};
  req.count = kOVV4L2Buffers;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Ioctl(fd_, VIDIOC_REQBUFS, &req) != 0) return fail(ErrnoResult());
  if (req.count == 0) return fail(-ENOMEM);
  // The driver may grant a different count than asked; at most 32 buffers are kept.
  const uint32_t count = std::min<uint32_t>(req.count, 32);
  buffers_.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (Ioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0) return fail(ErrnoResult());
    if (buf.length == 0) return fail(-EINVAL);
    // Each buffer is mapped at the offset QUERYBUF returned and unmapped in Close.
    void* start = ::mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
    if (start == MAP_FAILED) return fail(ErrnoResult());
    buffers_[i].start = start;
    buffers_[i].length = buf.length;
  }
  return 0;
}

// Every buffer is queued before STREAMON so the driver has somewhere to write. A channel that is
// already streaming returns 0 without requeueing.
int V4L2Channel::StartStreaming() {
  if (fd_ < 0 || buffers_.empty()) return -ENODEV;
  if (streaming_) return 0;
  for (uint32_t i = 0; i < buffers_.size(); ++i) {
    const int r = Requeue(i);
    if (r != 0) return r;
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) return ErrnoResult();
  streaming_ = true;
  startMillis_ = MonotonicMillis();
  return 0;
}

// Sets streaming_ to false even when STREAMOFF fails, so a later StartStreaming queues the buffers
// again.
void V4L2Channel::StopStreaming() {
  if (!streaming_ || fd_ < 0) return;
  // Stopping the stream also takes every buffer back from the driver.
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  Ioctl(fd_, VIDIOC_STREAMOFF, &type);
  streaming_ = false;
}

int V4L2Channel::Requeue(uint32_t index) {
  v4l2_buffer buf{};
  buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buf.memory = V4L2_MEMORY_MMAP;
  buf.index = index;
  return Ioctl(fd_, VIDIOC_QBUF, &buf) == 0 ? 0 : ErrnoResult();
}

template <typename Deliver>
int V4L2Channel::DequeueNewest(Deliver deliver) {
  if (!streaming_) return -EPIPE;
  const int r = V4L2TakeNewest(
      static_cast<uint32_t>(buffers_.size()),
      [this](v4l2_buffer* buf) { return Ioctl(fd_, VIDIOC_DQBUF, buf) == 0 ? 0 : ErrnoResult(); },
      [this](uint32_t index) { return Requeue(index); },
      [&](const v4l2_buffer& newest) {
        const Buffer& b = buffers_[newest.index];
        // bytesused is capped at the mapping length so the conversion never reads past the buffer.
        const size_t used = std::min<size_t>(newest.bytesused, b.length);
        const int n = v4lconvert_convert(convert_, &source_, &destination_,
                                         static_cast<unsigned char*>(b.start), static_cast<int>(used),
                                         converted_.data(), static_cast<int>(converted_.size()));
        // A frame that does not convert (cut short, a broken compressed picture) is skipped.
        if (n < static_cast<int>(frameBytes_)) return;
        int64_t stamp = MonotonicMillis();
        // The driver stamp is used only when it is monotonic and nonzero; otherwise the dequeue
        // time stands in. The clamp turns a stamp earlier than STREAMON into 0.
        if ((newest.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC &&
            (newest.timestamp.tv_sec != 0 || newest.timestamp.tv_usec != 0))
          stamp = static_cast<int64_t>(newest.timestamp.tv_sec) * 1000 + newest.timestamp.tv_usec / 1000;
        const int64_t time = std::clamp<int64_t>(stamp - startMillis_, 0, INT32_MAX);
        deliver(converted_.data(), static_cast<size_t>(n), static_cast<int32_t>(time));
      });
  // A camera unplugged while streaming answers ENODEV from now on: it is closed here, and the
  // capture layer tells the user and looks for it again.
  if (r == -ENODEV) Close();
  return r;
}

}  // namespace

// The grabber gets a copy of the directory as it is at this moment.
std::unique_ptr<OVCaptureBackend> MakeV4L2Capture() {
  return std::make_unique<V4L2Grabber>(DeviceDirectory());
}

// Affects only grabbers made after this call.
void OVSetV4L2DeviceDirectory(const std::string& directory) { DeviceDirectory() = directory; }
const std::string& OVGetV4L2DeviceDirectory() { return DeviceDirectory(); }

}  // namespace zm
