// The audio hardware layer that the audio input works through: the device list, each device's
// input configuration and formats, its buffer frame size, and running an input callback on it.
//
// The program installs the ALSA implementation (alsa_audio.h); tests install a fake. Devices are
// named by the ids that GetDeviceList returns. Every call is made on the GUI thread, except that
// the input callback and the alive listener are called on the device's capture thread.
#pragma once

#include <string>
#include <vector>

namespace zm {

// One stream format: sample rate, linear PCM or not, significant bits per sample and channels per
// frame.
struct AudioStreamFormat {
  double mSampleRate = 0.0;
  bool mLinearPCM = false;
  int mBitsPerChannel = 0;
  int mChannelsPerFrame = 0;
};

// One buffer of a device's input configuration: its channels and the bytes of one frame's worth
// of float samples.
struct AudioBufferConfig {
  int mNumberChannels = 0;
  int mDataByteSize = 0;
};

// The input of one cycle as the callback receives it: buffers of interleaved 32-bit float samples.
struct AudioInputBuffer {
  int mNumberChannels = 0;
  int mDataByteSize = 0;
  const float* mData = nullptr;
};
struct AudioInputBufferList {
  int mNumberBuffers = 0;
  const AudioInputBuffer* mBuffers = nullptr;
};

using AudioIOProc = void (*)(const AudioInputBufferList* input, void* clientData);
// Called when the device's alive state may have changed (the device went away).
using AudioAliveListener = void (*)(int device, void* clientData);

class AudioHardware {
 public:
  virtual ~AudioHardware() = default;
  // The devices present, in order. false when the list cannot be read.
  virtual bool GetDeviceList(std::vector<int>& devices) = 0;
  virtual bool GetDeviceName(int device, std::string& name) = 0;
  // The device's unique id text (stable across runs).
  virtual bool GetDeviceUID(int device, std::string& uid) = 0;
  // The buffers of the device's input; an empty list for a device without input.
  virtual bool GetInputStreamConfiguration(int device, std::vector<AudioBufferConfig>& buffers) = 0;
  // The physical formats the device's input offers.
  virtual bool GetPhysicalFormats(int device, std::vector<AudioStreamFormat>& formats) = 0;
  // Sets the physical format of the device's input. false when it cannot be set.
  virtual bool SetPhysicalFormat(int device, const AudioStreamFormat& format) = 0;
  // The format of input buffer `buffer` as the callback sees it.
  virtual bool GetInputStreamFormat(int device, int buffer, AudioStreamFormat& format) = 0;
  // Samples per channel and callback.
  virtual bool GetBufferFrameSize(int device, int& frames) = 0;
  virtual bool SetBufferFrameSize(int device, int frames) = 0;
  virtual bool GetBufferFrameSizeRange(int device, int& minimum, int& maximum) = 0;
  // One callback per device; AddIOProc replaces an earlier one.
  virtual bool AddIOProc(int device, AudioIOProc proc, void* clientData) = 0;
  virtual bool RemoveIOProc(int device) = 0;
  virtual bool StartDevice(int device) = 0;
  // Stops the device; when it returns, the callback is not running and will not run again.
  virtual bool StopDevice(int device) = 0;
  virtual bool AddAliveListener(int device, AudioAliveListener listener, void* clientData) = 0;
  // alive: 1 while the device is usable, 0 once it went away.
  virtual bool GetDeviceIsAlive(int device, int& alive) = 0;
};

// Not owned; null: no audio hardware (no devices).
void SetAudioHardware(AudioHardware* hardware);
AudioHardware* GetAudioHardware();

}  // namespace zm
