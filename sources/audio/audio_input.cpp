#include "sources/audio/audio_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "engine/front_end.h"
#include "engine/sources.h"
#include "platform/display_news.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/hook_families.h"

namespace zm {

AudioDevice devList[kMaxAudioDevices];
int gAudioInputs[kMaxAudioDevices] = {};
int gMaxAudioDevices = 0;
int gAudioInDevice = 0;
int gCurrentInFrameSize = kDefaultAudioFrameSize;
int FrameSizes[kFrameSizeEntries] = {};
int gAudinEnabled = 0;
float InputBuffers[kMaxAudioChannels][kAudioBufferSamples] = {};
int8_t gCorrBuffer[kCorrBufferBytes] = {};

namespace {

AudioHardware* gHardware = nullptr;
AudioHooks gDefaultHooks;
AudioHooks* gHooks = &gDefaultHooks;
const HookFamilyRegistration kAudioHooksFamily{"AudioHooks", [] { return gHooks != &gDefaultHooks; }};

// The bytes of gCorrBuffer widened for the sums (capture thread only).
int16_t gCorrWide[kAudioBufferSamples];

// Set by the alive listener on the capture thread, taken by the GUI thread.
std::atomic<int> gDeviceLossPending{0};

// The sample rate of the running input, which the pitch is measured in: set by the GUI thread
// when the device starts, read by the capture thread.
std::atomic<int> gPitchSampleRate{kAudioSampleRate};

// The rate input buffer 0 of the device runs at, or the usual rate when it gives none.
int DeviceSampleRate(const AudioDevice& dev) {
  AudioStreamFormat f;
  if (gHardware == nullptr || !gHardware->GetInputStreamFormat(dev.devID, 0, f)) return kAudioSampleRate;
  if (!(f.mSampleRate >= 1000.0 && f.mSampleRate <= 1000000.0)) return kAudioSampleRate;
  return static_cast<int>(std::lround(f.mSampleRate));
}

constexpr int kDefaultFrameSizes[kFrameSizeEntries] = {64, 128, 256, 512, 1024, 2048, 0, 0, 0, 0};

void Report(const std::string& text) { std::fprintf(stderr, "zalMora audio: %s\n", text.c_str()); }

bool ValidInput(int input) { return input >= 0 && input < gMaxAudioDevices; }

AudioDevice* InputDevice(int input) {
  if (!ValidInput(input)) return nullptr;
  const int d = gAudioInputs[input];
  if (d < 0 || d >= kMaxAudioDevices) return nullptr;
  return &devList[d];
}

int RecordCount() { return std::clamp(2 * gMaxAudioMessages, 0, kMaxAudioMessages); }

// A frame size as the buffers allow it.
int UsableFrameSize(int size) { return std::clamp(size, 0, kAudioBufferSamples); }

int ChannelCount(const AudioDevice& dev) {
  long sum = 0;
  for (const auto& b : dev.devInputConfig) sum += std::max(b.mNumberChannels, 0);
  if (sum > kMaxAudioChannels) {
    Report("device offers " + FormatInt(sum) + " input channels; the first " +
           FormatInt(kMaxAudioChannels) + " are used");
    sum = kMaxAudioChannels;
  }
  return static_cast<int>(sum);
}

int FrameSizePopupValue(int size) {
  for (int i = 0; i < kFrameSizeEntries; ++i) {
    if (FrameSizes[i] == size) return i + 1;
  }
  return kFrameSizeEntries + 1;
}

void FreeRecords() {
  for (auto*& r : AudioMessageList) {
    delete r;
    r = nullptr;
  }
  gMaxAudioMessages = 0;
}

// 2 x channels zeroed records, named per channel; fewer when memory runs short.
void CreateRecords(int channels) {
  channels = std::clamp(channels, 0, kMaxAudioChannels);
  int made = 0;
  for (int c = 0; c < channels; ++c) {
    auto* level = new (std::nothrow) _asrc{};
    auto* pitch = new (std::nothrow) _asrc{};
    if (level == nullptr || pitch == nullptr) {
      delete level;
      delete pitch;
      Report("out of memory creating the audio sources");
      break;
    }
    const std::string n = FormatInt(c + 1);
    level->asrcID = 2 * c;
    CopyToField(level->asrcName, sizeof level->asrcName, "Input " + n + " level");
    pitch->asrcID = 2 * c + 1;
    CopyToField(pitch->asrcName, sizeof pitch->asrcName, "Input " + n + " pitch");
    AudioMessageList[2 * c] = level;
    AudioMessageList[2 * c + 1] = pitch;
    made = c + 1;
  }
  gMaxAudioMessages = made;
}

void ClearDevice(AudioDevice& dev) {
  dev.devID = 0;
  std::memset(dev.devUID, 0, sizeof dev.devUID);
  dev.devRunning = 0;
  dev.devHasInput = 0;
  dev.devInputConfig.clear();
  dev.devStreamFormats.clear();
}

// Stops the selected device whatever gAudinEnabled says (before its records are replaced).
void StopDeviceNow() {
  AudioDevice* dev = InputDevice(gAudioInDevice);
  if (dev == nullptr || dev->devRunning == 0 || gHardware == nullptr) return;
  const bool stopped = gHardware->StopDevice(dev->devID);
  const bool removed = gHardware->RemoveIOProc(dev->devID);
  if (stopped && removed) dev->devRunning = 0;
}

SourceValueView AudioView(_asrc* s) {
  SourceValueView v;
  v.value = &s->asrcValue;
  v.last = &s->asrcLastValue;
  v.fields[0] = &s->asrcValue;
  v.fieldCount = 1;
  return v;
}

}  // namespace

void SetAudioHardware(AudioHardware* hardware) { gHardware = hardware; }
AudioHardware* GetAudioHardware() { return gHardware; }

void SetAudioHooks(AudioHooks* hooks) { gHooks = hooks != nullptr ? hooks : &gDefaultHooks; }
AudioHooks& GetAudioHooks() { return *gHooks; }

float LoadAudioValue(const _asrc& record) {
  return std::atomic_ref<float>(const_cast<float&>(record.asrcValue))
      .load(std::memory_order_relaxed);
}

void StoreAudioValue(_asrc& record, float value) {
  std::atomic_ref<float>(record.asrcValue).store(value, std::memory_order_relaxed);
}

namespace {
// The live record's smoothing state: written by the capture thread, copied by the GUI thread.
float LoadLastValue(const _asrc& record) {
  return std::atomic_ref<float>(const_cast<float&>(record.asrcLastValue))
      .load(std::memory_order_relaxed);
}
void StoreLastValue(_asrc& record, float value) {
  std::atomic_ref<float>(record.asrcLastValue).store(value, std::memory_order_relaxed);
}
}  // namespace

// ---- Devices and formats ------------------------------------------------------------------------

void InitAudioInputs() {
  std::copy(std::begin(kDefaultFrameSizes), std::end(kDefaultFrameSizes), FrameSizes);
  GetCADevices();
  InitDefaultDevice();
  SetSourceCheck(static_cast<AudioCheck>(&CheckAUDIOActivity));
  StartAudioInputs();
}

void GetCADevices() {
  // A running input is stopped before the table that knows it is rebuilt.
  StopDeviceNow();
  for (auto& dev : devList) ClearDevice(dev);
  gMaxAudioDevices = 0;
  std::vector<int> ids;
  if (gHardware == nullptr || !gHardware->GetDeviceList(ids) || ids.empty()) return;
  if (ids.size() > static_cast<size_t>(kMaxAudioDevices)) {
    Report("the hardware lists " + FormatInt(static_cast<int64_t>(ids.size())) +
           " audio devices; the first " + FormatInt(kMaxAudioDevices) + " are used");
    ids.resize(kMaxAudioDevices);
  }
  const int count = static_cast<int>(ids.size());
  std::vector<bool> hasConfig(count, false);
  for (int d = 0; d < count; ++d) {
    devList[d].devID = ids[d];
    hasConfig[d] = gHardware->GetInputStreamConfiguration(ids[d], devList[d].devInputConfig);
    if (!hasConfig[d]) devList[d].devInputConfig.clear();
  }
  for (int d = 0; d < count; ++d) {
    AudioDevice& dev = devList[d];
    if (!hasConfig[d] || dev.devInputConfig.empty()) continue;
    dev.devHasInput = 2;
    std::vector<AudioStreamFormat> formats;
    if (gHardware->GetPhysicalFormats(dev.devID, formats) &&
        SetProperCAFormat(d, formats.data(), static_cast<int>(formats.size()), 1)) {
      // The chosen format may change the channels of the input: read them again.
      std::vector<AudioBufferConfig> config;
      if (gHardware->GetInputStreamConfiguration(dev.devID, config) && !config.empty()) {
        dev.devInputConfig = config;
      }
    }
    dev.devStreamFormats.assign(dev.devInputConfig.size(), AudioStreamFormat{});
    for (size_t k = 0; k < dev.devInputConfig.size(); ++k) {
      AudioStreamFormat f;
      if (gHardware->GetInputStreamFormat(dev.devID, static_cast<int>(k), f)) {
        dev.devStreamFormats[k] = f;
      }
    }
  }
  for (int d = 0; d < count; ++d) {
    if (devList[d].devHasInput == 2) gAudioInputs[gMaxAudioDevices++] = d;
  }
  CreateAudioInputMenus();
}

bool SetProperCAFormat(int device, const AudioStreamFormat* formats, int count, int isInput) {
  (void)isInput;
  if (device < 0 || device >= kMaxAudioDevices || formats == nullptr || count <= 0) return false;
  auto pick = [&](int bits) {
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
      const AudioStreamFormat& f = formats[i];
      if (f.mSampleRate == 44100.0 && f.mLinearPCM && f.mBitsPerChannel == bits &&
          f.mChannelsPerFrame > 1) {
        chosen = i;
      }
    }
    return chosen;
  };
  int chosen = pick(24);
  if (chosen < 0) chosen = pick(16);
  if (chosen < 0 || gHardware == nullptr) return false;
  return gHardware->SetPhysicalFormat(devList[device].devID, formats[chosen]);
}

void CreateAudioInputMenus() {
  std::vector<std::string> names;
  for (int i = 0; i < gMaxAudioDevices; ++i) {
    AudioDevice* dev = InputDevice(i);
    std::string uid, name;
    if (gHardware != nullptr) {
      gHardware->GetDeviceUID(dev->devID, uid);
      gHardware->GetDeviceName(dev->devID, name);
    }
    CopyToField(dev->devUID, sizeof dev->devUID, uid);
    names.push_back(name);
  }
  gHooks->SetAudioDeviceMenu(names);
}

void InitDefaultDevice() {
  // Before the hardware is listed (no device known yet) the preferred input is kept: falling back
  // to the first one here would lose the preference at every start.
  if (gMaxAudioDevices > 0 && !ValidInput(gAudioInDevice)) gAudioInDevice = 0;
  StopDeviceNow();
  {
    EnginePause pause;
    FreeRecords();
  }
  AudioDevice* dev = InputDevice(gAudioInDevice);
  const int channels = dev != nullptr ? ChannelCount(*dev) : 0;
  if (dev != nullptr) {
    SetFrameSize(gAudioInDevice, gCurrentInFrameSize);
    CheckBufSize(gAudioInDevice);
  }
  gHooks->SetAudioDevicePopup(gAudioInDevice + 1);
  gHooks->SetAudioEnabledCheckbox(gAudinEnabled);
  gHooks->SetFrameSizePopup(FrameSizePopupValue(gCurrentInFrameSize));
  EnginePause pause;
  CreateRecords(channels);
}

bool SetFrameSize(int input, int size) {
  AudioDevice* dev = InputDevice(input);
  if (dev == nullptr || gHardware == nullptr) return false;
  // The capture buffers hold at most kAudioBufferSamples per channel.
  if (size < 1 || size > kAudioBufferSamples) {
    Report("frame size " + FormatInt(size) + " refused");
    return false;
  }
  if (!gHardware->SetBufferFrameSize(dev->devID, size)) return false;
  gCurrentInFrameSize = size;
  return true;
}

void CheckBufSize(int input) {
  AudioDevice* dev = InputDevice(input);
  if (dev == nullptr || gHardware == nullptr) return;
  int frames = 0;
  int size = -1;
  if (gHardware->GetBufferFrameSize(dev->devID, frames)) {
    size = frames;
  } else if (!dev->devInputConfig.empty() && dev->devInputConfig[0].mNumberChannels > 0) {
    size = dev->devInputConfig[0].mDataByteSize / (dev->devInputConfig[0].mNumberChannels * 4);
  }
  if (size > kAudioBufferSamples) {
    Report("device frame size " + FormatInt(size) + " is used as " +
           FormatInt(kAudioBufferSamples));
    size = kAudioBufferSamples;
  }
  if (size > 0) gCurrentInFrameSize = size;
  gHooks->SetFrameSizePopup(FrameSizePopupValue(gCurrentInFrameSize));
  int lo = 0, hi = 0;
  if (gHardware->GetBufferFrameSizeRange(dev->devID, lo, hi)) {
    for (int i = 0; i < kFrameSizeEntries; ++i) {
      const int f = FrameSizes[i];
      gHooks->SetFrameSizeItemEnabled(i + 1, f != 0 && f >= lo && f <= hi);
    }
  }
}

void ChangeAudioInput(int input, int frameSize) {
  if (!ValidInput(input)) {
    Report("audio input " + FormatInt(input) + " does not exist");
    return;
  }
  StopDeviceNow();
  {
    EnginePause pause;
    FreeRecords();
    // Channels the new device never fills must not show the old device's samples.
    std::memset(InputBuffers, 0, sizeof InputBuffers);
    SetFrameSize(input, frameSize);
    gAudioInDevice = input;
    CreateRecords(ChannelCount(*InputDevice(input)));
  }
  gHooks->SetAudioBrowserRows(RecordCount());
}

void ApplyAudioSettings(int input, int frameSize, int enabled) {
  StopDeviceNow();
  if (ValidInput(input) && (input != gAudioInDevice || frameSize != gCurrentInFrameSize)) {
    ChangeAudioInput(input, frameSize);
    CheckBufSize(input);
  }
  gAudinEnabled = enabled != 0 ? 1 : 0;
  gHooks->SetAudioEnabledCheckbox(gAudinEnabled);
  StartAudioInputs();
}

// ---- Running ------------------------------------------------------------------------------------

void StartAudioInputs() {
  if (gAudinEnabled == 0) {
    gHooks->SetAudioSourceItemEnabled(false);
    if (gHooks->SourcePopupItem() == 6) gHooks->ShowSourceBrowser(1);
    return;
  }
  gHooks->SetAudioSourceItemEnabled(true);
  AudioDevice* dev = InputDevice(gAudioInDevice);
  if (dev == nullptr || gHardware == nullptr || dev->devRunning != 0) return;
  gDeviceLossPending.store(0);
  // The listener goes on before the device starts, so that a loss right after the start is seen.
  gHardware->AddAliveListener(dev->devID, &deviceListenerProc, nullptr);
  if (gHardware->AddIOProc(dev->devID, &AudioInputHandler, nullptr)) {
    gPitchSampleRate.store(DeviceSampleRate(*dev));
    if (gHardware->StartDevice(dev->devID)) {
      // The device may have opened at a rate other than the one asked for.
      gPitchSampleRate.store(DeviceSampleRate(*dev));
      dev->devRunning = 1;
    } else {
      gHardware->RemoveIOProc(dev->devID);
      Report("the audio input device could not be started");
    }
  }
}

void StopAudioInputs() {
  if (gAudinEnabled == 0) return;
  StopDeviceNow();
}

void deviceListenerProc(int device, void* clientData) {
  (void)device;
  (void)clientData;
  gDeviceLossPending.store(1);
  gHooks->AudioDeviceLossPending();
  RaiseDisplayNews();
}

void HandleAudioDeviceLoss() {
  if (gDeviceLossPending.exchange(0) == 0) return;
  AudioDevice* dev = InputDevice(gAudioInDevice);
  if (dev == nullptr || gHardware == nullptr) return;
  int alive = 1;
  if (!gHardware->GetDeviceIsAlive(dev->devID, alive) || alive != 0) return;
  StopDeviceNow();
  if (gMaxAudioDevices <= 1) {
    std::puts("Input is gone");
    std::fflush(stdout);
    return;
  }
  const int next = gAudioInDevice == 0 ? 1 : 0;
  ChangeAudioInput(next, gCurrentInFrameSize);
  StartAudioInputs();
}

// ---- Capture thread -----------------------------------------------------------------------------

void AudioInputHandler(const AudioInputBufferList* input, void* clientData) {
  (void)clientData;
  if (input == nullptr || input->mNumberBuffers < 1 || input->mBuffers == nullptr) return;
  const int n = UsableFrameSize(gCurrentInFrameSize);
  const int buffers = input->mNumberBuffers;
  if (input->mBuffers[0].mNumberChannels == 1) {
    for (int k = 0; k < buffers && k < kMaxAudioChannels; ++k) {
      const AudioInputBuffer& b = input->mBuffers[k];
      if (b.mData == nullptr || b.mDataByteSize <= 0) continue;
      const int count = std::min(n, b.mDataByteSize / static_cast<int>(sizeof(float)));
      std::memcpy(InputBuffers[k], b.mData, static_cast<size_t>(count) * sizeof(float));
    }
  } else {
    // Every channel of every buffer, the count continuing across buffers: an odd last channel
    // is a channel of the device like the others, and its records read it.
    int channel = 0;
    for (int k = 0; k < buffers; ++k) {
      const AudioInputBuffer& b = input->mBuffers[k];
      const int m = b.mNumberChannels;
      if (b.mData == nullptr || m < 1 || b.mDataByteSize <= 0) continue;
      const int frames = std::min(n, b.mDataByteSize / (m * static_cast<int>(sizeof(float))));
      for (int j = 0; j < m && channel < kMaxAudioChannels; ++j, ++channel) {
        float* out = InputBuffers[channel];
        const float* src = b.mData + j;
        for (int s = 0; s < frames; ++s) out[s] = src[s * m];
      }
    }
  }
  GetAudioInputData();
  RaiseDisplayNews();  // the levels in the audio browser
}

void GetAudioInputData() {
  const int n = UsableFrameSize(gCurrentInFrameSize);
  const int channels = std::min(gMaxAudioMessages, kMaxAudioChannels);
  for (int c = 0; c < channels; ++c) {
    _asrc* levelRec = AudioMessageList[2 * c];
    _asrc* pitchRec = AudioMessageList[2 * c + 1];
    const float* x = InputBuffers[c];
    float level = 0.0f;
    for (int s = 0; s < n; ++s) {
      if (x[s] > level) level = x[s];
    }
    if (levelRec != nullptr) {
      StoreAudioValue(*levelRec, level);
      StoreLastValue(*levelRec, level);
    }
    const float scaled = std::min(level * 256.0f, 32767.0f);
    const int f = Correlate(x, n, static_cast<short>(scaled));
    if (pitchRec != nullptr && f > kPitchLowHz && f < kPitchHighHz) {
      const float p =
          (static_cast<float>(f - kPitchLowHz) / 1920.0f) * 0.1f + LoadLastValue(*pitchRec) * 0.9f;
      StoreAudioValue(*pitchRec, p);
      StoreLastValue(*pitchRec, p);
    }
  }
}

namespace {

// The sum of products of the signal with itself shifted by `lag`. The fuzzing build leaves this
// loop out of its coverage tracing: its one comparison per product otherwise cost most of a
// fuzz run, and it has no branch worth exploring.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
int LaggedProductSum(const int16_t* s, int n, int lag) {
  int sum = 0;
  const int16_t* shifted = s + lag;
  const int count = n - lag;
  for (int k = 0; k < count; ++k) sum += shifted[k] * s[k];
  return sum;
}

}  // namespace

int Correlate(const float* x, int n, short level) {
  if (level <= 1 || x == nullptr || n < 1) return 0;
  n = std::min(n, kAudioBufferSamples);
  // Quiet input takes 256 steps per unit; input whose peak would pass the byte's range is scaled
  // down to fit it, so that a loud tone keeps its shape (clipping it would add harmonics and move
  // the period found) and reads the pitch of a quiet one.
  float peak = 0.0f;
  for (int k = 0; k < n; ++k) {
    const float a = std::fabs(x[k]);
    if (a > peak && a <= std::numeric_limits<float>::max()) peak = a;
  }
  const float gain = peak * 256.0f > 127.0f ? 127.0f / peak : 256.0f;
  for (int k = 0; k < n; ++k) {
    // TruncToInt is defined for every float (NaN and overflow included); only values no device
    // sends (NaN, infinities) still reach the byte's limits.
    gCorrBuffer[k] = static_cast<int8_t>(std::clamp(TruncToInt(x[k] * gain), -128, 127));
  }
  // The products are summed from 16-bit copies of the bytes, which vectorise well.
  int16_t* s = gCorrWide;
  for (int k = 0; k < n; ++k) s[k] = gCorrBuffer[k];
  auto R = [s, n](int lag) { return LaggedProductSum(s, n, lag); };
  int prev = R(0);
  bool climbing = false;
  int bestValue = 0;
  int bestLag = 0;
  auto offer = [&](int lag, int value) {
    if (value > bestValue) {
      bestValue = value;
      bestLag = lag;
    }
  };
  for (int l = 1; l < n; ++l) {
    const int r = R(l);
    if (!climbing) {
      if (r >= prev) climbing = true;
    } else if (r < prev) {
      offer(l, r);
      climbing = false;
    }
    prev = r;
  }
  offer(n, prev);
  return bestLag > 0 ? gPitchSampleRate.load(std::memory_order_relaxed) / bestLag : 0;
}

// ---- Engine side --------------------------------------------------------------------------------

void GetAudioData(_asrc* patchCopy) {
  if (patchCopy == nullptr) return;
  const int records = RecordCount();
  for (int k = 0; k < records; ++k) {
    const _asrc* live = AudioMessageList[k];
    if (live != nullptr && live->asrcID == patchCopy->asrcID) {
      patchCopy->asrcValue = LoadAudioValue(*live);
      return;
    }
  }
}

int CheckAUDIOBehaviour(_asrc* source, _action* action) {
  return CheckSourceBehaviour(action, AudioView(source));
}

ActionResult* CheckAUDIOActivity(_asrc* source, _action* action, int patchIndex) {
  if (source == nullptr || action == nullptr) return nullptr;
  GetAudioData(source);
  return FinishSourceCheck(action, patchIndex, AudioView(source), FrontEndOptions{});
}

void MakeAUDIOConnections() {
  const int records = RecordCount();
  for (int state = 0; state < kStateRows; ++state) {
    for (int i = 0; i < kLinesPerState; ++i) {
      PatchRecord& line = PatchData[state][i];
      if (line.patchSrcType != kSrcAudio || line.patchSrc.audio == nullptr) continue;
      const int id = line.patchSrcAudioID;
      if (id < 0 || id >= records || AudioMessageList[id] == nullptr) continue;
      const _asrc& live = *AudioMessageList[id];
      _asrc* copy = line.patchSrc.audio;
      std::memcpy(copy->asrcName, live.asrcName, sizeof copy->asrcName);
      copy->asrcID = live.asrcID;
      copy->asrcValue = LoadAudioValue(live);
      copy->asrcLastValue = LoadLastValue(live);
      copy->asrcDisplayValue = live.asrcDisplayValue;
      copy->asrcShownValue = live.asrcShownValue;
    }
  }
}

void ResetAudioInputs() {
  StopDeviceNow();
  FreeRecords();
  for (auto& dev : devList) ClearDevice(dev);
  std::fill(std::begin(gAudioInputs), std::end(gAudioInputs), 0);
  gMaxAudioDevices = 0;
  gAudioInDevice = 0;
  gCurrentInFrameSize = kDefaultAudioFrameSize;
  std::fill(std::begin(FrameSizes), std::end(FrameSizes), 0);
  gAudinEnabled = 0;
  std::memset(InputBuffers, 0, sizeof InputBuffers);
  std::memset(gCorrBuffer, 0, sizeof gCorrBuffer);
  gDeviceLossPending.store(0);
  gPitchSampleRate.store(kAudioSampleRate);
  gHooks = &gDefaultHooks;
}

int AudioInputSampleRate() { return gPitchSampleRate.load(); }

}  // namespace zm
