// Audio input sources: every channel of the selected input device yields its level (the positive
// peak of each frame) and its pitch (an autocorrelation estimate mapped from 80..2000 Hz to 0..1
// and smoothed). The live records are AudioMessageList (record 2c the level of channel c, 2c + 1
// its pitch); a patch line of source type 5 holds its own copy, refreshed by id on every tick.
//
// Threads: the device handling, the records' creation and the browser run on the GUI thread. The
// input callback (AudioInputHandler, GetAudioInputData, Correlate) runs on the capture thread and
// is the only writer of InputBuffers, gCorrBuffer and the live records' values; the tick reads
// those values one whole float at a time (atomic). Records are replaced only while the device is
// stopped and the engine is paused.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/model.h"
#include "engine/source_lists.h"
#include "sources/audio/audio_hardware.h"

namespace zm {

// ---- Capacities ---------------------------------------------------------------------------------
inline constexpr int kMaxAudioDevices = 50;       // entries of devList and gAudioInputs
inline constexpr int kAudioBufferSamples = 4096;  // samples per channel of InputBuffers
inline constexpr int kCorrBufferBytes = 8192;     // gCorrBuffer
inline constexpr int kFrameSizeEntries = 10;      // FrameSizes
inline constexpr int kAudioDeviceUIDSize = 256;   // devUID
inline constexpr int kDefaultAudioFrameSize = 512;
inline constexpr int kAudioSampleRate = 44100;  // the usual rate, and the pitch's until a device runs

// Pitch range mapped onto 0..1.
inline constexpr int kPitchLowHz = 80;
inline constexpr int kPitchHighHz = 2000;

// ---- Device table -------------------------------------------------------------------------------
struct AudioDevice {
  int devID;                                        // the hardware's id of the device
  char devUID[kAudioDeviceUIDSize];                 // unique id text (input devices)
  int devRunning;                                   // 1 while the input callback runs on it
  int16_t devHasInput;                              // 2 when the device has input channels
  std::vector<AudioBufferConfig> devInputConfig;    // its input buffers
  std::vector<AudioStreamFormat> devStreamFormats;  // one per input buffer
};

extern AudioDevice devList[kMaxAudioDevices];
extern int gAudioInputs[kMaxAudioDevices];  // devList indexes of the devices with input, in order
extern int gMaxAudioDevices;                // their number
extern int gAudioInDevice;                  // index into gAudioInputs of the selected device
extern int gCurrentInFrameSize;             // samples per frame (1..kAudioBufferSamples)
extern int FrameSizes[kFrameSizeEntries];   // 64 .. 2048, then 0 four times
extern int gAudinEnabled;                   // audio input on (preferences checkbox 702)

// Written by the capture thread only.
extern float InputBuffers[kMaxAudioChannels][kAudioBufferSamples];
extern int8_t gCorrBuffer[kCorrBufferBytes];

// ---- What the audio input asks of the user interface --------------------------------------------
// The program installs its implementation; tests install a fake. All calls on the GUI thread except
// AudioDeviceLossPending.
class AudioHooks {
 public:
  virtual ~AudioHooks() = default;
  // Preferences popup 700: one item per input device, in order (maximum = their number).
  virtual void SetAudioDeviceMenu(const std::vector<std::string>& names) { (void)names; }
  // Popup 700's value (device index + 1).
  virtual void SetAudioDevicePopup(int value) { (void)value; }
  // Checkbox 702.
  virtual void SetAudioEnabledCheckbox(int value) { (void)value; }
  // Popup 701: the mark of its current item removed, the value set and the popup redrawn.
  virtual void SetFrameSizePopup(int value) { (void)value; }
  // Enables or disables item `item` (1..10) of popup 701.
  virtual void SetFrameSizeItemEnabled(int item, bool enabled) {
    (void)item;
    (void)enabled;
  }
  // Item 6 (Audio) of the Sensors drawer's source popup.
  virtual void SetAudioSourceItemEnabled(bool enabled) { (void)enabled; }
  // The item the source popup shows, and switching it (with the browser it shows).
  virtual int SourcePopupItem() { return 1; }
  virtual void ShowSourceBrowser(int item) { (void)item; }
  // The audio browser of the Sensors drawer: whether it exists, binding its item data, notification
  // and drag procedures, replacing its rows by 1 .. count at the root with the last one selected,
  // and redrawing rows.
  virtual bool FindAudioBrowser() { return true; }
  virtual void InstallAudioBrowserCallbacks() {}
  virtual void SetAudioBrowserRows(int count) { (void)count; }
  virtual void UpdateAudioBrowserRows(const std::vector<int>& itemIDs) { (void)itemIDs; }
  // Called on the capture thread when the selected device may have gone away. It must only post:
  // the GUI thread then calls HandleAudioDeviceLoss.
  virtual void AudioDeviceLossPending() {}
};

// Not owned; null restores the do-nothing hooks.
void SetAudioHooks(AudioHooks* hooks);
AudioHooks& GetAudioHooks();

// ---- Devices and formats (GUI thread) -----------------------------------------------------------
// FrameSizes, GetCADevices, InitDefaultDevice, the activity check, then StartAudioInputs.
void InitAudioInputs();
// Reads the device list into devList and gAudioInputs; fills the device popup.
void GetCADevices();
// Chooses among `formats` the last one at 44100 Hz, linear PCM, 24 bits and more than one channel,
// else the last such with 16 bits, and sets it as the device's input format. Returns true when a
// format was chosen and set.
bool SetProperCAFormat(int device, const AudioStreamFormat* formats, int count, int isInput);
void CreateAudioInputMenus();
// Selects gAudioInDevice (0 when not valid), counts its channels, sets the frame size, shows the
// preferences, and creates the records.
void InitDefaultDevice();
// Reads the device's frame size into gCurrentInFrameSize and its range into popup 701.
void CheckBufSize(int input);
// Sets the device's frame size; true and gCurrentInFrameSize = size on success.
bool SetFrameSize(int input, int size);
// Switches to input `input` with `frameSize`: new records, new browser rows. Stops the input if it
// runs and pauses the engine while the records are replaced; the caller starts it again.
void ChangeAudioInput(int input, int frameSize);
// The preferences' choices applied together: stop, switch device or frame size, on/off, start.
void ApplyAudioSettings(int input, int frameSize, int enabled);

// ---- Running (GUI thread) -----------------------------------------------------------------------
void StartAudioInputs();
void StopAudioInputs();
// The alive listener: called on the capture thread; marks the loss and posts it.
void deviceListenerProc(int device, void* clientData);
// The GUI thread's part of a device loss: switches to another input, or stops with "Input is gone".
// Does nothing when no loss is pending or the device is still alive.
void HandleAudioDeviceLoss();

// ---- Capture thread -----------------------------------------------------------------------------
void AudioInputHandler(const AudioInputBufferList* input, void* clientData);
void GetAudioInputData();
// Autocorrelation pitch of `n` samples: an integer frequency in Hz, or 0. Samples are taken at
// 1/256 resolution; input whose peak passes 127/256 is scaled down to fit the byte range instead
// (a loud tone reads the pitch of a quiet one). The period is converted at the rate of the
// running input (AudioInputSampleRate).
int Correlate(const float* samples, int n, short level);
// The sample rate the running input opened at (kAudioSampleRate before any start).
int AudioInputSampleRate();

// ---- Engine side (tick) -------------------------------------------------------------------------
// Copies the live value of the record with the copy's id into the copy.
void GetAudioData(_asrc* patchCopy);
ActionResult* CheckAUDIOActivity(_asrc* source, _action* action, int patchIndex);
int CheckAUDIOBehaviour(_asrc* source, _action* action);
// Copies the live record over the copy of every audio line of every state (GUI thread, engine
// paused).
void MakeAUDIOConnections();

// Thread-safe whole-float access to a record's value.
float LoadAudioValue(const _asrc& record);
void StoreAudioValue(_asrc& record, float value);

// Stops the input, frees the records and devices, and restores every global and the hooks to their
// start values (tests). The installed hardware is left as it is.
void ResetAudioInputs();

}  // namespace zm
