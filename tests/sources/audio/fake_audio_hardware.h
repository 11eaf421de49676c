// An in-memory audio hardware for the tests: devices with scripted properties and failures; a
// started device receives its input from Deliver on the caller's thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sources/audio/audio_hardware.h"

namespace zm::test {

// Scripted state that FakeAudioHardware's overrides read and write. Clearing a …Readable or
// …Settable flag makes the matching call return false, and the fields after "Recorded." are filled
// in by the calls themselves.
struct FakeAudioDevice {
  int id = 0;
  std::string name;
  std::string uid;
  bool configReadable = true;
  std::vector<AudioBufferConfig> config;  // empty: no input
  std::vector<AudioStreamFormat> formats;
  bool formatSettable = true;
  bool frameSizeReadable = true;
  bool rangeReadable = true;
  int frameSize = 512;
  // SetBufferFrameSize accepts only rangeMin..rangeMax inclusive: with these defaults 16 and 4096
  // pass, while 8 or 8192 fail and leave frameSize unchanged.
  int rangeMin = 16;
  int rangeMax = 4096;
  bool startFails = false;
  // Lose sets this to 0, and StartDevice then refuses the device.
  int alive = 1;
  // GetInputStreamFormat reports this rate with the channel count of the requested buffer.
  double rate = 44100.0;  // the rate the input runs at

  // Recorded.
  std::vector<AudioStreamFormat> formatsSet;
  // Set by AddIOProc and cleared by RemoveIOProc. Deliver calls it only while running is true.
  AudioIOProc proc = nullptr;
  AudioAliveListener listener = nullptr;
  bool running = false;
  // Counts successful StartDevice calls only.
  int starts = 0;
};

// Every override looks up the devices map and returns false for an unknown id. It checks count
// before indexing, so a failed lookup never inserts a device.
class FakeAudioHardware : public AudioHardware {
 public:
  // Reuses an existing entry for a repeated id but appends the id to order again, so GetDeviceList
  // would list it twice. The returned reference stays valid because std::map does not move its
  // nodes.
  FakeAudioDevice& Add(int id, std::string name, std::vector<AudioBufferConfig> config) {
    FakeAudioDevice& d = devices[id];
    d.id = id;
    d.name = name;
    d.uid = "uid-" + name;
    d.config = std::move(config);
    order.push_back(id);
    return d;
  }
  // std::map::at throws std::out_of_range for an id that was never added.
  FakeAudioDevice& Dev(int id) { return devices.at(id); }

  // One cycle of input on a running device.
  void Deliver(int id, const AudioInputBufferList& list) {
    FakeAudioDevice& d = Dev(id);
    if (d.running && d.proc != nullptr) d.proc(&list, nullptr);
  }
  // The device goes away: its alive listener is told.
  void Lose(int id) {
    FakeAudioDevice& d = Dev(id);
    // alive is cleared before the listener runs, so a GetDeviceIsAlive call from the listener
    // already sees 0.
    d.alive = 0;
    if (d.listener != nullptr) d.listener(id, nullptr);
  }

  bool GetDeviceList(std::vector<int>& ids) override {
    // The ids are copied even when listReadable is false; only the return value reports the
    // failure.
    ids = order;
    return listReadable;
  }
  bool GetDeviceName(int id, std::string& name) override {
    if (!devices.count(id)) return false;
    name = devices[id].name;
    return true;
  }
  bool GetDeviceUID(int id, std::string& uid) override {
    if (!devices.count(id)) return false;
    uid = devices[id].uid;
    return true;
  }
  bool GetInputStreamConfiguration(int id, std::vector<AudioBufferConfig>& buffers) override {
    if (!devices.count(id) || !devices[id].configReadable) return false;
    buffers = devices[id].config;
    return true;
  }
  bool GetPhysicalFormats(int id, std::vector<AudioStreamFormat>& formats) override {
    if (!devices.count(id)) return false;
    formats = devices[id].formats;
    return true;
  }
  bool SetPhysicalFormat(int id, const AudioStreamFormat& format) override {
    if (!devices.count(id) || !devices[id].formatSettable) return false;
    devices[id].formatsSet.push_back(format);
    return true;
  }
  bool GetInputStreamFormat(int id, int buffer, AudioStreamFormat& format) override {
    // The buffer index must lie within the device's config, so a device with an empty config has
    // no readable format.
    if (!devices.count(id) || buffer < 0 || buffer >= static_cast<int>(devices[id].config.size()))
      return false;
    format = {devices[id].rate, true, 32, devices[id].config[buffer].mNumberChannels};
    return true;
  }
  bool GetBufferFrameSize(int id, int& frames) override {
    if (!devices.count(id) || !devices[id].frameSizeReadable) return false;
    frames = devices[id].frameSize;
    return true;
  }
  bool SetBufferFrameSize(int id, int frames) override {
    if (!devices.count(id)) return false;
    FakeAudioDevice& d = devices[id];
    if (frames < d.rangeMin || frames > d.rangeMax) return false;
    d.frameSize = frames;
    return true;
  }
  bool GetBufferFrameSizeRange(int id, int& minimum, int& maximum) override {
    if (!devices.count(id) || !devices[id].rangeReadable) return false;
    minimum = devices[id].rangeMin;
    maximum = devices[id].rangeMax;
    return true;
  }
  // The context argument is not kept; only the last proc per device is stored.
  bool AddIOProc(int id, AudioIOProc proc, void*) override {
    if (!devices.count(id)) return false;
    devices[id].proc = proc;
    return true;
  }
  bool RemoveIOProc(int id) override {
    if (!devices.count(id)) return false;
    devices[id].proc = nullptr;
    return true;
  }
  bool StartDevice(int id) override {
    // A lost device (alive == 0) cannot be restarted, even if startFails is false.
    if (!devices.count(id) || devices[id].startFails || devices[id].alive == 0) return false;
    devices[id].running = true;
    ++devices[id].starts;
    return true;
  }
  bool StopDevice(int id) override {
    // Succeeds for any known device, whether or not it is running.
    if (!devices.count(id)) return false;
    devices[id].running = false;
    return true;
  }
  // A later call replaces the earlier listener.
  bool AddAliveListener(int id, AudioAliveListener listener, void*) override {
    if (!devices.count(id)) return false;
    devices[id].listener = listener;
    return true;
  }
  bool GetDeviceIsAlive(int id, int& alive) override {
    if (!devices.count(id)) return false;
    alive = devices[id].alive;
    return true;
  }

  bool listReadable = true;
  // The ids in the order Add was called, duplicates included, which is what GetDeviceList returns.
  std::vector<int> order;
  std::map<int, FakeAudioDevice> devices;
};

}  // namespace zm::test
