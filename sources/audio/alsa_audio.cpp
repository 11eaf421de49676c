/*
 * Exposes ALSA capture PCMs as AudioHardware devices, each addressed by its position in devices_.
 * The list is built on the first GetDeviceList, either from the given names or from "default" plus
 * every capture device of each card. Queries and setters go through Probe, which opens the PCM
 * once to read its ranges and pick default settings; the setters refuse while a device runs.
 * StartDevice opens and configures the PCM and runs CaptureLoop on its own thread, which turns
 * each full frame into interleaved float for the IO proc. StopDevice joins that thread before it
 * closes the PCM.
 */
#include "sources/audio/alsa_audio.h"

#include <alsa/asoundlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/numbers.h"
#include "sources/audio/audio_input.h"

namespace zm {

namespace {

// Sample formats we read, with their significant bits; in the order the offered formats list them.
struct SampleFormat {
  snd_pcm_format_t format;
  int bits;
};
// Probe tests formats in this order, so Device::formats keeps it, and SetPhysicalFormat takes the
// later entry of a width: S24_LE over S24_3LE, and FLOAT_LE over S32_LE.
constexpr SampleFormat kSampleFormats[] = {
    {SND_PCM_FORMAT_S16_LE, 16}, {SND_PCM_FORMAT_S24_3LE, 24},  {SND_PCM_FORMAT_S24_LE, 24},
    {SND_PCM_FORMAT_S32_LE, 32}, {SND_PCM_FORMAT_FLOAT_LE, 32},
};
// Preference when no format was chosen: float first, the fewest conversions.
constexpr snd_pcm_format_t kFallbackOrder[] = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE,
                                               SND_PCM_FORMAT_S24_LE, SND_PCM_FORMAT_S24_3LE,
                                               SND_PCM_FORMAT_S16_LE};
// GetPhysicalFormats lists only these rates, and only those inside the probed rate range.
constexpr unsigned kOfferedRates[] = {44100, 48000};
// This is the timeout of each snd_pcm_wait, so the capture thread sees a stop request within about
// this long; it is also the pause between resume tries.
constexpr int kWaitMillis = 50;

// Converts one little-endian sample to float by dividing by 2 to the power of its bits minus one,
// giving about -1 to 1. For example, S16 bytes 00 80 give -32768 / 32768 = -1.0. Any other format
// gives 0.
float SampleAt(const uint8_t* p, snd_pcm_format_t format) {
  switch (format) {
    case SND_PCM_FORMAT_S16_LE: {
      const int16_t v = static_cast<int16_t>(p[0] | (p[1] << 8));
      return static_cast<float>(v) / 32768.0f;
    }
    case SND_PCM_FORMAT_S24_3LE:
    case SND_PCM_FORMAT_S24_LE: {
      uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16);
      // Sign-extends bit 23, so 0xFFFFFF becomes -1.
      if (u & 0x800000u) u |= 0xFF000000u;
      return static_cast<float>(static_cast<int32_t>(u)) / 8388608.0f;
    }
    case SND_PCM_FORMAT_S32_LE: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
    case SND_PCM_FORMAT_FLOAT_LE: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0.0f;
  }
}

}  // namespace

bool AlsaOfferedChannels(bool hardware, unsigned minimum, unsigned maximum, int* lo, int* hi) {
  // A plug-in (the sound server's, a rate or format converter) takes any count it is given and
  // converts; what it accepts is not what the device has. It is offered as mono and stereo.
  if (!hardware) maximum = std::max<unsigned>(minimum, static_cast<unsigned>(kAlsaUnboundedChannels));
  // With the line above, a plug-in reporting 1..10000 offers 1..2 and one reporting 4..8 offers
  // only 4. Any range starting at 0 or passing kMaxAudioChannels is refused.
  if (minimum < 1 || minimum > maximum || maximum > static_cast<unsigned>(kMaxAudioChannels)) return false;
  *lo = static_cast<int>(minimum);
  *hi = static_cast<int>(maximum);
  return true;
}

bool AlsaSoundServerRunning() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  // Only the runtime directory is checked: an unset or empty variable, or neither path being a
  // socket, means no server.
  if (dir == nullptr || dir[0] == '\0') return false;
  const std::string base(dir);
  struct stat st {};
  for (const char* socket : {"/pipewire-0", "/pulse/native"}) {
    if (::stat((base + socket).c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
  }
  return false;
}

// Holds a device's identity from Enumerate, the ranges Probe reads once, the settings Configure
// and CaptureLoop use, and the run state shared with the capture thread.
struct AlsaAudioHardware::Device {
  int index = 0;  // the device id
  std::string name;
  std::string uid;  // the PCM name

  // What the PCM offers (valid when probed).
  bool probed = false;
  int channelsMin = 0, channelsMax = 0;
  unsigned rateMin = 0, rateMax = 0;
  std::vector<snd_pcm_format_t> formats;
  // These stay 0 when the period range could not be read, and a periodMax of 0 then lifts the
  // frame-size limits.
  long periodMin = 0, periodMax = 0;

  // What it will run with.
  int channels = 0;
  unsigned rate = 44100;
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  int frameSize = kDefaultAudioFrameSize;

  AudioIOProc proc = nullptr;
  void* procData = nullptr;
  AudioAliveListener listener = nullptr;
  void* listenerData = nullptr;

  snd_pcm_t* pcm = nullptr;
  std::thread thread;
  // StopDevice sets this before joining; if the loop ends without it, the end came from an error.
  std::atomic<bool> stop{false};
  // Set to 1 while the device is usable; the capture thread stores 0 when it ends on an
  // unrecoverable error, and StartDevice restores 1.
  std::atomic<int> alive{1};
  bool running = false;

  bool Supports(snd_pcm_format_t f) const {
    return std::find(formats.begin(), formats.end(), f) != formats.end();
  }
};

namespace {

using Device = AlsaAudioHardware::Device;

// Opens non-blocking so that CaptureLoop can wait with a timeout. With a parsed configuration, the
// name is resolved there instead of in the system's configuration.
int OpenPcm(snd_pcm_t** pcm, const std::string& name, void* config) {
  if (config != nullptr) {
    return snd_pcm_open_lconf(pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK,
                              static_cast<snd_config_t*>(config));
  }
  return snd_pcm_open(pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
}

// Reads what the PCM offers. false when it cannot be opened for capture.
bool Probe(Device& d, void* config) {
  if (d.probed) return true;
  if (d.running) return false;
  snd_pcm_t* pcm = nullptr;
  if (OpenPcm(&pcm, d.uid, config) < 0) return false;
  snd_pcm_hw_params_t* hw = nullptr;
  bool ok = snd_pcm_hw_params_malloc(&hw) == 0 && snd_pcm_hw_params_any(pcm, hw) >= 0;
  if (ok) {
    unsigned cmin = 0, cmax = 0;
    int dir = 0;
    snd_pcm_uframes_t pmin = 0, pmax = 0;
    ok = snd_pcm_hw_params_get_channels_min(hw, &cmin) == 0 &&
         snd_pcm_hw_params_get_channels_max(hw, &cmax) == 0 &&
         snd_pcm_hw_params_get_rate_min(hw, &d.rateMin, &dir) == 0 &&
         snd_pcm_hw_params_get_rate_max(hw, &d.rateMax, &dir) == 0;
    // A failed period query does not fail the probe; the period fields just keep their earlier
    // values.
    if (snd_pcm_hw_params_get_period_size_min(hw, &pmin, &dir) == 0 &&
        snd_pcm_hw_params_get_period_size_max(hw, &pmax, &dir) == 0) {
      d.periodMin = static_cast<long>(std::min<snd_pcm_uframes_t>(pmin, 1L << 30));
      d.periodMax = static_cast<long>(std::min<snd_pcm_uframes_t>(pmax, 1L << 30));
    }
    int lo = 0, hi = 0;
    if (!AlsaOfferedChannels(snd_pcm_type(pcm) == SND_PCM_TYPE_HW, cmin, cmax, &lo, &hi)) ok = false;
    d.channelsMin = lo;
    d.channelsMax = hi;
    d.formats.clear();
    for (const auto& f : kSampleFormats) {
      if (snd_pcm_hw_params_test_format(pcm, hw, f.format) == 0) d.formats.push_back(f.format);
    }
    if (d.formats.empty()) ok = false;
  }
  // The PCM is closed again after probing, so the device stays free until StartDevice.
  if (hw != nullptr) snd_pcm_hw_params_free(hw);
  snd_pcm_close(pcm);
  if (!ok) return false;
  // Defaults are stereo clamped into the channel range (1..1 gives 1, 4..8 gives 4) and 44100
  // clamped into the rate range (a 48000-only PCM gives 48000). The format is the first supported
  // one in kFallbackOrder, always found because that list holds the same five formats as
  // kSampleFormats.
  d.channels = std::clamp(2, d.channelsMin, d.channelsMax);
  d.format = SND_PCM_FORMAT_UNKNOWN;
  for (auto f : kFallbackOrder) {
    if (d.Supports(f)) {
      d.format = f;
      break;
    }
  }
  d.rate = std::clamp(44100u, d.rateMin, d.rateMax);
  d.probed = true;
  return true;
}

// True when the error was recovered from; false when the device is gone.
bool Recover(snd_pcm_t* pcm, long err) {
  switch (err) {
    case -EINTR:
    case -EAGAIN:
      return true;
    case -EPIPE:  // overrun
      // After an overrun, the PCM has to be prepared and started again before reads return data.
      if (snd_pcm_prepare(pcm) < 0) return false;
      snd_pcm_start(pcm);
      return true;
    case -ESTRPIPE: {  // suspended
      int r = 0;
      // Resume returns -EAGAIN while the device is still waking, so it is tried up to 20 times 50
      // ms apart, about one second. If it still fails, the PCM is prepared instead.
      for (int tries = 0; tries < 20 && (r = snd_pcm_resume(pcm)) == -EAGAIN; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMillis));
      }
      if (r < 0 && snd_pcm_prepare(pcm) < 0) return false;
      snd_pcm_start(pcm);
      return true;
    }
    default:
      return false;
  }
}

// Runs on the device's own thread. Reads fill raw across calls until frameSize frames are in; then
// every sample is converted and the proc gets one interleaved float buffer.
void CaptureLoop(Device* d) {
  const int channels = d->channels;
  const int frames = d->frameSize;
  // Uses the physical width, so S24_LE takes 4 bytes and S24_3LE takes 3. For example, stereo S16
  // with 512 frames gives frameBytes 4 and a raw buffer of 2048 bytes.
  const size_t width = static_cast<size_t>(snd_pcm_format_physical_width(d->format) / 8);
  const size_t frameBytes = width * static_cast<size_t>(channels);
  std::vector<uint8_t> raw(frameBytes * static_cast<size_t>(frames));
  std::vector<float> samples(static_cast<size_t>(frames) * static_cast<size_t>(channels));
  AudioInputBuffer buffer;
  buffer.mNumberChannels = channels;
  buffer.mDataByteSize = static_cast<int>(samples.size() * sizeof(float));
  buffer.mData = samples.data();
  // The list and buffer point into samples, which lives for the whole loop, so the proc sees the
  // same memory on every call.
  const AudioInputBufferList list{1, &buffer};
  int got = 0;
  while (!d->stop.load(std::memory_order_acquire)) {
    const int w = snd_pcm_wait(d->pcm, kWaitMillis);
    if (w == 0) continue;
    if (w < 0) {
      if (Recover(d->pcm, w)) continue;
      break;
    }
    const snd_pcm_sframes_t r =
        snd_pcm_readi(d->pcm, raw.data() + static_cast<size_t>(got) * frameBytes,
                      static_cast<snd_pcm_uframes_t>(frames - got));
    if (r < 0) {
      if (Recover(d->pcm, r)) continue;
      break;
    }
    got += static_cast<int>(std::min<snd_pcm_sframes_t>(r, frames - got));
    if (got < frames) continue;
    got = 0;
    const size_t n = samples.size();
    for (size_t i = 0; i < n; ++i) samples[i] = SampleAt(raw.data() + i * width, d->format);
    d->proc(&list, d->procData);
  }
  // Stop is unset here only after an error that Recover could not handle. A requested stop neither
  // clears alive nor calls the listener.
  if (!d->stop.load(std::memory_order_acquire)) {
    d->alive.store(0);
    if (d->listener != nullptr) d->listener(d->index, d->listenerData);
  }
}

// Sets up the opened PCM for capture at the device's settings.
bool Configure(Device& d) {
  snd_pcm_hw_params_t* hw = nullptr;
  if (snd_pcm_hw_params_malloc(&hw) != 0) return false;
  unsigned rate = d.rate;
  snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(d.frameSize);
  // Asks for a buffer of four periods, for example 2048 frames for a period of 512.
  snd_pcm_uframes_t bufferSize = period * 4;
  bool ok = snd_pcm_hw_params_any(d.pcm, hw) >= 0 &&
            snd_pcm_hw_params_set_access(d.pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
            snd_pcm_hw_params_set_format(d.pcm, hw, d.format) == 0 &&
            snd_pcm_hw_params_set_channels(d.pcm, hw, static_cast<unsigned>(d.channels)) == 0 &&
            snd_pcm_hw_params_set_rate_near(d.pcm, hw, &rate, nullptr) == 0;
  if (ok) {
    // The period and buffer sizes are wishes; reads always collect a whole frame.
    snd_pcm_hw_params_set_period_size_near(d.pcm, hw, &period, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(d.pcm, hw, &bufferSize);
    ok = snd_pcm_hw_params(d.pcm, hw) == 0 && snd_pcm_prepare(d.pcm) == 0;
    // The rate the PCM opened at, which may differ from the one asked for.
    if (ok) d.rate = rate;
  }
  snd_pcm_hw_params_free(hw);
  return ok;
}

}  // namespace

AlsaAudioHardware::AlsaAudioHardware(std::vector<std::string> pcmNames, std::string configText)
    : names_(std::move(pcmNames)), configText_(std::move(configText)) {
  // The text is parsed into a fresh top-level tree. On any failure the tree is deleted and config_
  // stays null, so the PCMs open through the system's configuration.
  if (!configText_.empty()) {
    snd_config_t* top = nullptr;
    snd_input_t* in = nullptr;
    if (snd_config_top(&top) == 0) {
      if (snd_input_buffer_open(&in, configText_.data(),
                                static_cast<ssize_t>(configText_.size())) == 0 &&
          snd_config_load(top, in) == 0) {
        config_ = top;
      } else {
        snd_config_delete(top);
      }
      if (in != nullptr) snd_input_close(in);
    }
  }
}

AlsaAudioHardware::~AlsaAudioHardware() {
  // Running devices are stopped before config_ is deleted, since their PCMs may have been opened
  // through it.
  for (auto& d : devices_) {
    if (d->running) StopDevice(d->index);
  }
  if (config_ != nullptr) snd_config_delete(static_cast<snd_config_t*>(config_));
}

void AlsaAudioHardware::Enumerate() {
  enumerated_ = true;
  devices_.clear();
  auto add = [this](std::string uid, std::string name) {
    auto d = std::make_unique<Device>();
    // The index equals the device's position in devices_, which is how Find looks it up.
    d->index = static_cast<int>(devices_.size());
    d->uid = std::move(uid);
    d->name = std::move(name);
    devices_.push_back(std::move(d));
  };
  if (!names_.empty()) {
    // Each given name serves as both the PCM name and the display name, and no cards are scanned.
    for (const auto& n : names_) add(n, n);
    return;
  }
  // With a sound server running, "default" is the server's input and the hardware devices are
  // usually held by it: they are marked so that the user picks the server's input.
  const bool server = AlsaSoundServerRunning();
  add("default", server ? "Sound server input" : "Default input");
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, ("hw:" + FormatInt(card)).c_str(), 0) < 0) continue;
    snd_ctl_card_info_t* info = nullptr;
    snd_pcm_info_t* pcmInfo = nullptr;
    if (snd_ctl_card_info_malloc(&info) == 0 && snd_pcm_info_malloc(&pcmInfo) == 0 &&
        snd_ctl_card_info(ctl, info) == 0) {
      const std::string cardID = snd_ctl_card_info_get_id(info);
      const std::string cardName = snd_ctl_card_info_get_name(info);
      int dev = -1;
      while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
        snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(dev));
        snd_pcm_info_set_subdevice(pcmInfo, 0);
        snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
        if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;  // no capture on this device
        add("hw:CARD=" + cardID + ",DEV=" + FormatInt(dev),
            cardName + ": " + snd_pcm_info_get_name(pcmInfo) + (server ? " (hardware)" : ""));
      }
    }
    if (pcmInfo != nullptr) snd_pcm_info_free(pcmInfo);
    if (info != nullptr) snd_ctl_card_info_free(info);
    snd_ctl_close(ctl);
  }
}

AlsaAudioHardware::Device* AlsaAudioHardware::Find(int device) {
  // Any index outside 0..size-1 gives null, and so does every index before the first
  // GetDeviceList.
  if (device < 0 || device >= static_cast<int>(devices_.size())) return nullptr;
  return devices_[static_cast<size_t>(device)].get();
}

bool AlsaAudioHardware::GetDeviceList(std::vector<int>& devices) {
  if (!enumerated_) Enumerate();
  devices.clear();
  for (size_t i = 0; i < devices_.size(); ++i) devices.push_back(static_cast<int>(i));
  return true;
}

bool AlsaAudioHardware::GetDeviceName(int device, std::string& name) {
  Device* d = Find(device);
  if (d == nullptr) return false;
  name = d->name;
  return true;
}

bool AlsaAudioHardware::GetDeviceUID(int device, std::string& uid) {
  Device* d = Find(device);
  if (d == nullptr) return false;
  uid = d->uid;
  return true;
}

bool AlsaAudioHardware::GetInputStreamConfiguration(int device,
                                                    std::vector<AudioBufferConfig>& buffers) {
  Device* d = Find(device);
  if (d == nullptr || !Probe(*d, config_)) return false;
  buffers.assign(1, AudioBufferConfig{
                        d->channels, d->frameSize * d->channels * static_cast<int>(sizeof(float))});
  return true;
}

bool AlsaAudioHardware::GetPhysicalFormats(int device, std::vector<AudioStreamFormat>& formats) {
  Device* d = Find(device);
  if (d == nullptr || !Probe(*d, config_)) return false;
  formats.clear();
  // Lists every channel count in range, times each offered rate inside the rate range, times each
  // supported format. For example, channels 1..2, rates 44100-48000, and S16 plus S32 give 8
  // entries.
  for (int c = d->channelsMin; c <= d->channelsMax; ++c) {
    for (unsigned rate : kOfferedRates) {
      if (rate < d->rateMin || rate > d->rateMax) continue;
      for (const auto& f : kSampleFormats) {
        if (d->Supports(f.format)) formats.push_back({static_cast<double>(rate), true, f.bits, c});
      }
    }
  }
  return true;
}

bool AlsaAudioHardware::SetPhysicalFormat(int device, const AudioStreamFormat& format) {
  Device* d = Find(device);
  if (d == nullptr || d->running || !Probe(*d, config_) || !format.mLinearPCM) return false;
  const unsigned rate = static_cast<unsigned>(format.mSampleRate);
  // The rate must be a whole number inside the range, so 44100.5 is refused, and the channel count
  // must lie within the probed range.
  if (static_cast<double>(rate) != format.mSampleRate || rate < d->rateMin || rate > d->rateMax ||
      format.mChannelsPerFrame < d->channelsMin || format.mChannelsPerFrame > d->channelsMax) {
    return false;
  }
  // The last supported sample format of that width, as the offered list orders them.
  snd_pcm_format_t chosen = SND_PCM_FORMAT_UNKNOWN;
  for (const auto& f : kSampleFormats) {
    // For example, 32 bits picks FLOAT_LE over S32_LE when both are supported.
    if (f.bits == format.mBitsPerChannel && d->Supports(f.format)) chosen = f.format;
  }
  if (chosen == SND_PCM_FORMAT_UNKNOWN) return false;
  d->format = chosen;
  d->rate = rate;
  d->channels = format.mChannelsPerFrame;
  return true;
}

bool AlsaAudioHardware::GetInputStreamFormat(int device, int buffer, AudioStreamFormat& format) {
  Device* d = Find(device);
  if (d == nullptr || buffer != 0 || !Probe(*d, config_)) return false;
  // Always reports 32-bit float, because CaptureLoop converts every format before the proc sees
  // it.
  format = AudioStreamFormat{static_cast<double>(d->rate), true, 32, d->channels};
  return true;
}

bool AlsaAudioHardware::GetBufferFrameSize(int device, int& frames) {
  Device* d = Find(device);
  if (d == nullptr) return false;
  frames = d->frameSize;
  return true;
}

bool AlsaAudioHardware::SetBufferFrameSize(int device, int frames) {
  Device* d = Find(device);
  if (d == nullptr || d->running || !Probe(*d, config_) || frames < 1) return false;
  // A periodMax of 0 means no period range was read, and then any positive size is accepted.
  if (d->periodMax > 0 && (frames < d->periodMin || frames > d->periodMax)) return false;
  d->frameSize = frames;
  return true;
}

bool AlsaAudioHardware::GetBufferFrameSizeRange(int device, int& minimum, int& maximum) {
  Device* d = Find(device);
  if (d == nullptr || !Probe(*d, config_) || d->periodMax <= 0) return false;
  minimum = static_cast<int>(d->periodMin);
  maximum = static_cast<int>(std::min<long>(d->periodMax, 1 << 30));
  return true;
}

bool AlsaAudioHardware::AddIOProc(int device, AudioIOProc proc, void* clientData) {
  Device* d = Find(device);
  // CaptureLoop reads the proc, so it can only change while the device is stopped.
  if (d == nullptr || d->running || proc == nullptr) return false;
  d->proc = proc;
  d->procData = clientData;
  return true;
}

bool AlsaAudioHardware::RemoveIOProc(int device) {
  Device* d = Find(device);
  if (d == nullptr || d->running) return false;
  d->proc = nullptr;
  d->procData = nullptr;
  return true;
}

bool AlsaAudioHardware::StartDevice(int device) {
  Device* d = Find(device);
  // Probe runs first so that the default settings exist; a device that is already running returns
  // true without reopening.
  if (d == nullptr || d->proc == nullptr || !Probe(*d, config_)) return false;
  if (d->running) return true;
  if (OpenPcm(&d->pcm, d->uid, config_) < 0) {
    d->pcm = nullptr;
    return false;
  }
  if (!Configure(*d)) {
    snd_pcm_close(d->pcm);
    d->pcm = nullptr;
    return false;
  }
  snd_pcm_start(d->pcm);
  // alive and stop are reset before the thread starts, because it checks stop from its first
  // iteration.
  d->alive.store(1);
  d->stop.store(false);
  d->thread = std::thread(CaptureLoop, d);
  d->running = true;
  return true;
}

bool AlsaAudioHardware::StopDevice(int device) {
  Device* d = Find(device);
  if (d == nullptr) return false;
  if (!d->running) return true;
  // The thread is joined before the drop and close, so it no longer uses the PCM; with stop set,
  // it exits without marking the device dead.
  d->stop.store(true, std::memory_order_release);
  if (d->thread.joinable()) d->thread.join();
  snd_pcm_drop(d->pcm);
  snd_pcm_close(d->pcm);
  d->pcm = nullptr;
  d->running = false;
  return true;
}

bool AlsaAudioHardware::AddAliveListener(int device, AudioAliveListener listener,
                                         void* clientData) {
  Device* d = Find(device);
  // The capture thread reads the listener: it is set while the device is stopped.
  if (d == nullptr || d->running) return false;
  d->listener = listener;
  d->listenerData = clientData;
  return true;
}

bool AlsaAudioHardware::GetDeviceIsAlive(int device, int& alive) {
  Device* d = Find(device);
  if (d == nullptr) return false;
  // Reads 0 after the capture thread ended on an error, until the next StartDevice.
  alive = d->alive.load();
  return true;
}

}  // namespace zm
