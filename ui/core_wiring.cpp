#include "ui/core_wiring.h"

#include <algorithm>
#include <memory>

#include "config/package_layout.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/hooks.h"
#include "engine/midi_in.h"
#include "engine/source_lists.h"
#include "engine/timer.h"
#include "sources/audio/alsa_audio.h"
#include "sources/audio/audio_hardware.h"
#include "sources/audio/audio_input.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_sources.h"
#include "sources/serial/serial_sources.h"
#include "sources/video/video_sources.h"
#include "sources/wii/wii_sources.h"
#include "tracker/capture.h"
#include "tracker/tracker.h"
#include "tracker/v4l2_capture.h"

namespace zm {

namespace {

// New actions take the preferences' calibrate switch and MIDI destination.
class ProgramEngineHooks : public EngineHooks {
 public:
  int PrefAutoConfigure() override { return PrefList.AutoConfigure; }
  int PrefDefaultOut() override { return PrefList.PrefDefaultOut; }
};

// The package readers reach the timers, the serial board settings, the OSC input port and the
// tracked video objects of the running program.
class ProgramConfigFileHooks : public ConfigFileHooks {
 public:
  void AddMissingTimers(int count) override { AddDefaultTimers(count); }
  int NumSerialPrefs() override { return std::clamp<int>(gNumSerialPrefs, 0, kMaxSerialPrefs); }
  SerialPref* SerialPrefAt(int index) override {
    if (index < 0 || index >= kMaxSerialPrefs) return nullptr;
    return SerialPrefList[index];
  }
  // During a load the preferences already hold the package's port, which set-up puts in force.
  int OSCInputPort() override {
    const int port = PrefList.PrefOSCInPort;
    return port >= 1 && port <= 65535 ? port : gOSCInputPort;
  }
  void RemoveVideoObjects() override { zm::RemoveVideoObjects(); }
  int AddVideoChannel(int filterCount, const int16_t types[4], const bool flags[4], const int vars[9],
                      const char* name) override {
    if (zm::AddVideoChannel(filterCount, types, flags, vars, name) != 0) return -1;
    return gOcuvel.channelCount.load() - 1;
  }
  void CreateVideoObjects() override { zm::CreateVideoObjects(); }
  void SetObjectPrefColors(int channel) override {
    if (gOcuvel.channels == nullptr || channel < 0 || channel >= gOcuvel.channelCount.load()) return;
    zm::SetObjectPrefColors(&gOcuvel.channels[channel], channel);
  }
  int PrefMaxVideoObjects() override { return PrefList.PrefMaxVideoObjects; }
  void SetPrefMaxVideoObjects(int count) override { PrefList.PrefMaxVideoObjects = count; }
};

// The package's Wii Remote count reaches the Wii sources.
class ProgramPrefsFilesHooks : public PrefsFilesHooks {
 public:
  int MaxWiiRemotes() override { return gMaxWiiRemotes; }
  void SetMaxWiiRemotes(int count) override { gMaxWiiRemotes = std::clamp(count, 0, kMaxWiiRemotes); }
  int SearchedWii() override { return gSearchedWii; }
  void StopCurrentWiiInquiry() override { zm::StopCurrentWiiInquiry(); }
  void SetNextWiiToSearch() override { zm::SetNextWiiToSearch(); }
};

struct CoreHooks {
  ProgramEngineHooks engine;
  ProgramConfigFileHooks files;
  ProgramPrefsFilesHooks prefsFiles;
};
std::unique_ptr<CoreHooks> gCoreHooks;

std::unique_ptr<AlsaAudioHardware> gSystemAudio;
bool gAudioStarted = false;
bool gVideoStarted = false;

}  // namespace

void InstallCoreHooks() {
  RemoveCoreHooks();
  gCoreHooks = std::make_unique<CoreHooks>();
  SetEngineHooks(&gCoreHooks->engine);
  SetConfigFileHooks(&gCoreHooks->files);
  SetPrefsFilesHooks(&gCoreHooks->prefsFiles);
}

void RemoveCoreHooks() {
  if (!gCoreHooks) return;
  SetEngineHooks(nullptr);
  SetConfigFileHooks(nullptr);
  SetPrefsFilesHooks(nullptr);
  gCoreHooks.reset();
}

bool CoreHooksInstalled() { return gCoreHooks != nullptr; }

void StartAudioInputs(AudioHardware* hardware) {
  if (hardware == nullptr) {
    if (!gSystemAudio) gSystemAudio = std::make_unique<AlsaAudioHardware>();
    hardware = gSystemAudio.get();
  }
  SetAudioHardware(hardware);
  InitAudioInputs();
  gAudioStarted = true;
}

void StartVideoSources() {
  // The camera runs only when the preferences turn video on.
  if (gVideoEnabled.load() == 0) return;
  if (OVGetCaptureFactory() == nullptr) OVSetCaptureFactory(&MakeV4L2Capture);
  InstallVideoSourceCheck();
  // The Sensors drawer's video list may have started the tracker and opened the camera already:
  // the camera is opened once. Without a camera the tracker's channels still hold the
  // configuration's objects, so that a package's video objects are kept and saved again.
  const bool started = gOcuvel.sequenceGrabber && gOcuvel.channels != nullptr;
  if (!started && InitVideo() != 0) CreateVideoObjects();
  gVideoStarted = true;
}

void RelinkLoadedSources() {
  MakeMIDIConnections();
  MakeAUDIOConnections();
  MakeSERIALConnections();
  MakeVIDEOConnections();
}

void FollowLoadedInputs() {
  SyncOSCReceiver();
  if (gAudioStarted) StartAudioInputs();
}

void ApplyAudioPreferences(const AudioPrefSettings& settings) {
  if (gAudioStarted) {
    ApplyAudioSettings(settings.device, settings.frameSize, settings.enabled);
    return;
  }
  gAudioInDevice = settings.device < 0 ? 0 : settings.device;
  if (settings.frameSize >= 1 && settings.frameSize <= kAudioBufferSamples)
    gCurrentInFrameSize = settings.frameSize;
  gAudinEnabled = settings.enabled != 0 ? 1 : 0;
}

AudioPrefSettings CurrentAudioPreferences() {
  AudioPrefSettings s;
  s.enabled = gAudinEnabled;
  s.device = gAudioInDevice;
  s.frameSize = gCurrentInFrameSize;
  return s;
}

void StopInputs() {
  if (gAudioStarted) {
    StopAudioInputs();
    SetAudioHardware(nullptr);
    gAudioStarted = false;
  }
  gSystemAudio.reset();
  if (gVideoStarted) OVDispose(&gOcuvel);  // the grabber stopped, its timers removed
  gVideoStarted = false;
}

}  // namespace zm
