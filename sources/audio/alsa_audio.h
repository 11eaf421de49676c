// The audio hardware on ALSA PCM capture. Each device is a capture PCM: by default "default" and
// every hardware capture device ("hw:CARD=<id>,DEV=<n>"); or the PCM names given, opened through an
// ALSA configuration text of our own (tests use a "file" PCM this way).
//
// A started device has its own capture thread: it waits on the PCM, reads one frame of the buffer
// frame size with snd_pcm_readi, converts it to float and calls the input callback. An overrun
// re-prepares the PCM; an error that means the device went away ends the thread, marks the device
// not alive and calls the alive listener.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sources/audio/audio_hardware.h"

namespace zm {

// Channels offered by a PCM without a real limit (a plug-in or virtual device).
inline constexpr int kAlsaUnboundedChannels = 2;

// The channel counts offered for a PCM whose hardware parameters allow minimum..maximum: a
// hardware device's own counts; a plug-in's converted range cut to stereo. false when there is no
// usable count.
bool AlsaOfferedChannels(bool hardware, unsigned minimum, unsigned maximum, int* lo, int* hi);

// A desktop sound server (PipeWire or PulseAudio) has its socket in XDG_RUNTIME_DIR.
bool AlsaSoundServerRunning();

class AlsaAudioHardware : public AudioHardware {
 public:
  // Empty `pcmNames`: the system's devices, found at the first GetDeviceList. `configText`: an ALSA
  // configuration used instead of the system's to open the PCMs (empty: the system's).
  explicit AlsaAudioHardware(std::vector<std::string> pcmNames = {}, std::string configText = {});
  ~AlsaAudioHardware() override;
  AlsaAudioHardware(const AlsaAudioHardware&) = delete;
  AlsaAudioHardware& operator=(const AlsaAudioHardware&) = delete;

  bool GetDeviceList(std::vector<int>& devices) override;
  bool GetDeviceName(int device, std::string& name) override;
  bool GetDeviceUID(int device, std::string& uid) override;
  bool GetInputStreamConfiguration(int device, std::vector<AudioBufferConfig>& buffers) override;
  bool GetPhysicalFormats(int device, std::vector<AudioStreamFormat>& formats) override;
  bool SetPhysicalFormat(int device, const AudioStreamFormat& format) override;
  bool GetInputStreamFormat(int device, int buffer, AudioStreamFormat& format) override;
  bool GetBufferFrameSize(int device, int& frames) override;
  bool SetBufferFrameSize(int device, int frames) override;
  bool GetBufferFrameSizeRange(int device, int& minimum, int& maximum) override;
  bool AddIOProc(int device, AudioIOProc proc, void* clientData) override;
  bool RemoveIOProc(int device) override;
  bool StartDevice(int device) override;
  bool StopDevice(int device) override;
  bool AddAliveListener(int device, AudioAliveListener listener, void* clientData) override;
  bool GetDeviceIsAlive(int device, int& alive) override;

  struct Device;

 private:
  Device* Find(int device);
  void Enumerate();

  std::vector<std::string> names_;
  std::string configText_;
  void* config_ = nullptr;  // snd_config_t* of configText_
  bool enumerated_ = false;
  std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace zm
