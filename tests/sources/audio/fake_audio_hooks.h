// Records what the audio input asks of the user interface.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "sources/audio/audio_input.h"

namespace zm::test {

// Each override stores its argument in the public field of the same purpose, so a test reads back
// what was asked. Fields starting at -1 show that the call never happened.
class RecordingAudioHooks : public AudioHooks {
 public:
  void SetAudioDeviceMenu(const std::vector<std::string>& names) override { deviceMenu = names; }
  void SetAudioDevicePopup(int value) override { devicePopup = value; }
  void SetAudioEnabledCheckbox(int value) override { enabledCheckbox = value; }
  void SetFrameSizePopup(int value) override { frameSizePopup = value; }
  void SetFrameSizeItemEnabled(int item, bool enabled) override { frameSizeItems[item] = enabled; }
  // Stored as 1 or 0 so that -1 still means never called.
  void SetAudioSourceItemEnabled(bool enabled) override { audioItemEnabled = enabled ? 1 : 0; }
  // Returns whatever ShowSourceBrowser stored last, or 1 before any call.
  int SourcePopupItem() override { return sourceItem; }
  void ShowSourceBrowser(int item) override { sourceItem = item; }
  bool FindAudioBrowser() override { return browserExists; }
  void InstallAudioBrowserCallbacks() override { ++callbacksInstalled; }
  // Appends on every call, keeping the full sequence rather than only the last value.
  void SetAudioBrowserRows(int count) override { rowSets.push_back(count); }
  void UpdateAudioBrowserRows(const std::vector<int>& ids) override { redrawn.push_back(ids); }
  void AudioDeviceLossPending() override { ++lossPosts; }

  std::vector<std::string> deviceMenu;
  int devicePopup = -1;
  int enabledCheckbox = -1;
  int frameSizePopup = -1;
  std::map<int, bool> frameSizeItems;
  int audioItemEnabled = -1;
  int sourceItem = 1;
  bool browserExists = true;
  int callbacksInstalled = 0;
  std::vector<int> rowSets;
  std::vector<std::vector<int>> redrawn;
  // Atomic, so it can be incremented and read on different threads without a data race.
  std::atomic<int> lossPosts{0};
};

}  // namespace zm::test
