#include "ui/prefs_window.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/prefs.h"
#include "engine/midi_in.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/table.h"
#include "engine/table_descriptor.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "platform/text.h"
#include "sources/audio/audio_input.h"
#include "sources/hid/hid_sources.h"
#include "sources/osc/osc_sources.h"
#include "sources/serial/serial_sources.h"
#include "sources/video/video_sources.h"
#include "sources/wii/wii_sources.h"
#include "tracker/tracker.h"
#include "ui/action_editor.h"
#include "platform/alert_table.h"
#include "platform/synth/synth.h"
#include "ui/timer_editor.h"

namespace zm {

int gPrefChosenAudioDevice = 0;
int gPrefChosenFrameSize = 512;
// The camera the user picked in the popup since the window opened; -1: none, so a preferred
// camera that is not plugged in (which the popup cannot show) is kept.
int gPrefChosenCamera = -1;

// ---- Default actions ----------------------------------------------------------------------------

void PrefWindowActions::RebuildHidDevices() { RebuilDeviceList(); }
void PrefWindowActions::KillSynth() { KillQuickSynth(); }
int PrefWindowActions::NumWiiConnected() { return gNumWiiConnected; }
int PrefWindowActions::MaxWiiRemotes() { return gMaxWiiRemotes; }
void PrefWindowActions::SetMaxWiiRemotes(int count) { gMaxWiiRemotes = count; }
int PrefWindowActions::SearchedWii() { return gSearchedWii; }
void PrefWindowActions::StopWiiInquiry() { StopCurrentWiiInquiry(); }
void PrefWindowActions::SearchNextWii() { SetNextWiiToSearch(); }
void PrefWindowActions::SetWiiEnabled(bool on) {
  gWiiEnabled.store(on);
  ResumeTickForChange();
}
int PrefWindowActions::FollowSerialSwitch() { return FollowSerialPreferences(); }
int PrefWindowActions::RescanSerialBoards() {
  RebuildSerialDeviceList();
  return gSerialEnabled.load();
}
// Capture starts or stops with the switch, on the device and frame size in use.
void PrefWindowActions::SetAudioEnabled(int on) {
  PrefsHooks& h = GetPrefsHooks();
  AudioPrefSettings audio = h.CurrentAudio();
  audio.enabled = on != 0 ? 1 : 0;
  h.ApplyAudio(audio);
  PrefList.PrefAudioEnabled = audio.enabled;
}
void PrefWindowActions::SetVideoEnabled(int on) {
  SwitchVideoInput(on);
  PrefList.PrefVideoEnabled = gVideoEnabled.load();
}
void PrefWindowActions::SetVideoResolution(int r) {
  gVideoInResolution.store(r);
  ChangeVideoResolution(r);
}
void PrefWindowActions::UpdateGUIRange() { zm::UpdateGUIRange(); }
void PrefWindowActions::ApplyOSCDestinations() { SetOSCOutPorts(); }
void PrefWindowActions::ApplyOSCInputPort() { ChangeOSCInputPort(); }
bool PrefWindowActions::OSCInputOffForFailure() { return zm::OSCInputOffForFailure(); }
void PrefWindowActions::ApplyTimers() { ChangeTimers(); }
void PrefWindowActions::ApplyOSCMessages() { ChangeOSCInputs(); }
void PrefWindowActions::ApplyVideoObjects() { ChangeVideoObjects(); }

namespace {

PrefWindowActions gDefaultActions;
PrefWindowActions* gActions = &gDefaultActions;

constexpr int kOSCFieldBase = 399;
constexpr int kOSCInPortEdit = 103;
// The largest range the preferences record and the package keep: one limit everywhere.
constexpr int kMaxCustomRange = kPrefMaxDataRange;
constexpr size_t kRangeTextChars = 16;
constexpr int kElementLimits[5] = {20, 50, 100, 200, 500};

PrefsHooks& H() { return GetPrefsHooks(); }

void ShowSlider(int slider, int text, int value) {
  H().SetControlValue(slider, value);
  H().SetControlText(text, PrefSliderText(slider, value));
}

void ShowField(int control, const char* stored) {
  H().SetControlText(control, std::string(FieldText(stored, kPrefOSCFieldBytes)));
}

const char* OSCName(const v4Prefs& p, int i) {
  const char* f[5] = {p.PrefOSCLocalName, p.PrefOSClient1Name, p.PrefOSClient2Name,
                      p.PrefOSClient3Name, p.PrefOSClient4Name};
  return f[i];
}
const char* OSCAddress(const v4Prefs& p, int c) {
  const char* f[4] = {p.PrefOSCAdress1Name, p.PrefOSCAdress2Name, p.PrefOSCAdress3Name,
                      p.PrefOSCAdress4Name};
  return f[c];
}
int32_t OSCPort(const v4Prefs& p, int i) {
  const int32_t f[5] = {p.PrefOSCLocalPort, p.PrefOSClient1Port, p.PrefOSClient2Port,
                        p.PrefOSClient3Port, p.PrefOSClient4Port};
  return f[i];
}

bool SameOSCDestinations(const v4Prefs& a, const v4Prefs& b) {
  for (int i = 0; i < 5; ++i) {
    if (std::strncmp(OSCName(a, i), OSCName(b, i), kPrefOSCFieldBytes) != 0) return false;
    if (OSCPort(a, i) != OSCPort(b, i)) return false;
  }
  for (int c = 0; c < kPrefOSCClients; ++c)
    if (std::strncmp(OSCAddress(a, c), OSCAddress(b, c), kPrefOSCFieldBytes) != 0) return false;
  return true;
}

// Radio 600 and field 601 as the record's range: 127 the first radio, any other the custom one.
void ShowDataRange() {
  if (PrefList.PrefDataRange == 127) {
    H().SetControlValue(kPrefDataRangeRadio, 1);
    H().EnableControl(kPrefDataRangeField, false);
  } else {
    H().SetControlValue(kPrefDataRangeRadio, 2);
    H().EnableControl(kPrefDataRangeField, true);
    H().SetControlText(kPrefDataRangeField, FormatInt(PrefList.PrefDataRange));
  }
}

// Item 3 of the thru-output and default-output popups follows the synthesizer; a popup that
// showed it moves to item 1.
void SynthItemsOfPopups(bool on) {
  for (int popup : {kPrefThruOutPopup, kPrefDefaultOutPopup}) {
    H().EnableControlItem(popup, kPrefSynthItem, on);
    if (!on && H().ControlValue(popup) == kPrefSynthItem) H().SetControlValue(popup, 1);
  }
}

// The synthesizer is switched off: nothing may reach it any more before it closes. Thru stops
// sending to it and every action that played on it plays on output 1.
void SwitchSynthOff() {
  {
    EnginePause pause;
    QTSelected.store(0);
    for (int i = 0; i < gMaxActions && i < kMaxActions; ++i) {
      if (ActionList[i] != nullptr && ActionList[i]->outEvent.midiPortSelect == kMidiPortSynth)
        ActionList[i]->outEvent.midiPortSelect = 1;
    }
  }
  gActions->KillSynth();
  H().SetSynthAvailable(false);
  H().EnableActionSynthItem(false);
  SynthItemsOfPopups(false);
}

void ApplyThruOutput(int n) {
  PrefsHooks& h = H();
  if (n == kPrefSynthItem) {
    h.SetThruOutput(ThruOutput::kSynth, -1);
  } else if (n == 1 || n == 2) {
    h.SetThruOutput(ThruOutput::kVirtual, n - 1);
  } else if (n >= 4) {
    h.SetThruOutput(ThruOutput::kDestination, n - 1);
  }
}

int ElementLimitItem(int32_t limit) {
  for (int i = 0; i < 5; ++i)
    if (kElementLimits[i] == limit) return i + 1;
  return 3;  // the limit a record out of range stands for
}

int FrameSizeItem(int32_t frameSize) {
  for (size_t i = 0; i < kPrefFrameSizes.size(); ++i)
    if (kPrefFrameSizes[i] != 0 && kPrefFrameSizes[i] == frameSize) return static_cast<int>(i) + 1;
  return 0;
}

}  // namespace

void ShowPrefControls() {
  PrefsHooks& h = H();
  h.SetControlValue(kPrefMaxElementsPopup, ElementLimitItem(PrefList.PrefMaxElements));
  h.SetControlValue(kPrefAllDevicesBox, PrefList.PrefAllDevices != 0 ? 1 : 0);
  h.SetControlValue(kPrefSynthBox, PrefList.PrefQuickSynth != 0 ? 1 : 0);
  // A record that never chose a thru input (0) shows "None".
  h.SetControlValue(kPrefThruInPopup, PrefList.PrefMidiIn >= 1 ? PrefList.PrefMidiIn : 1);
  h.SetControlValue(kPrefThruOutPopup, PrefList.PrefMidiOut);
  h.SetControlValue(kPrefDefaultOutPopup, PrefList.PrefDefaultOut);
  const bool synthItem = PrefList.PrefQuickSynth != 0;
  h.EnableControlItem(kPrefDefaultOutPopup, kPrefSynthItem, synthItem);
  h.EnableControlItem(kPrefThruOutPopup, kPrefSynthItem, synthItem && h.SynthAvailable());
  ShowSlider(kPrefTimerSlider, kPrefTimerText, PrefList.PrefMaxTimers);
  ShowSlider(kPrefPollingSlider, kPrefPollingText, PrefList.PrefPollingInterval);
  ShowSlider(kPrefOSCMessagesSlider, kPrefOSCMessagesText, PrefList.PrefMaxOSCMessages);
  for (int i = 0; i < 5; ++i) {
    ShowField(kPrefOSCNameFirst + i, OSCName(PrefList, i));
    h.SetControlText(kPrefOSCPortFirst + i, FormatInt(OSCPort(PrefList, i)));
  }
  for (int c = 0; c < kPrefOSCClients; ++c)
    ShowField(kPrefOSCAddressFirst + c, OSCAddress(PrefList, c));
  h.SetControlText(kPrefOSCInPortField, FormatInt(PrefList.PrefOSCInPort));
  ShowDataRange();

  // Audio: the input in use; OK changes only what the user then picks.
  const AudioPrefSettings audio = h.CurrentAudio();
  gPrefChosenAudioDevice = audio.device;
  gPrefChosenFrameSize = audio.frameSize;
  h.SetControlValue(kPrefAudioDevicePopup, audio.device + 1);
  const int frameItem = FrameSizeItem(audio.frameSize);
  if (frameItem != 0) h.SetControlValue(kPrefAudioFramePopup, frameItem);
  h.SetControlValue(kPrefAudioBox, audio.enabled != 0 ? 1 : 0);

  h.SetControlValue(kPrefWiiPopup, PrefList.PrefMaxWiiRemotes + 1);

  const bool serialOn = h.SerialEnabled();
  h.SetControlValue(kPrefSerialBox, serialOn ? 1 : 0);
  const int32_t baud = PrefList.PrefSerialBaudrate;
  h.SetControlValue(kPrefSerialBaudPopup, baud >= 0 && baud < kPrefSerialBaudItems ? baud + 1 : 1);

  // Video: the camera, capture size and objects in use.
  h.SetControlValue(kPrefCameraPopup, h.VideoInDevice() + 1);
  h.SetControlValue(kPrefResolutionPopup, gVideoInResolution.load());
  h.SetControlValue(kPrefVideoBox, gVideoEnabled.load() != 0 ? 1 : 0);
  ShowSlider(kPrefVideoSlider, kPrefVideoText, gMaxVideoObjects);
}

void SetPrefWindowActions(PrefWindowActions* actions) {
  gActions = actions != nullptr ? actions : &gDefaultActions;
}
PrefWindowActions& GetPrefWindowActions() { return *gActions; }

void TakeOldPrefs() {
  OldPrefs = PrefList;
  // The audio popups start from what is in use: OK changes only what the user chose.
  const AudioPrefSettings audio = H().CurrentAudio();
  gPrefChosenAudioDevice = audio.device;
  gPrefChosenFrameSize = audio.frameSize;
  gPrefChosenCamera = -1;
}

std::string PrefSliderText(int slider, int value) {
  switch (slider) {
    case kPrefTimerSlider: return FormatInt(value) + " Timers";
    case kPrefPollingSlider: return FormatInt(value) + " ms";
    case kPrefOSCMessagesSlider: return FormatInt(value) + " OSC messages";
    case kPrefVideoSlider: return FormatInt(value) + " Objects";
    default: return {};
  }
}

void PrefSliderMoved(int slider, int value) {
  switch (slider) {
    case kPrefTimerSlider: H().SetControlText(kPrefTimerText, PrefSliderText(slider, value)); break;
    case kPrefPollingSlider:
      H().SetControlText(kPrefPollingText, PrefSliderText(slider, value));
      break;
    case kPrefOSCMessagesSlider:
      H().SetControlText(kPrefOSCMessagesText, PrefSliderText(slider, value));
      break;
    case kPrefVideoSlider: H().SetControlText(kPrefVideoText, PrefSliderText(slider, value)); break;
    default: break;
  }
}

void CommitPendingOSCEdit() {
  if (gOSCNameEdit != 0) {
    ChangeOSCPortName(gOSCNameEdit);
  } else if (gOSCAdressEdit != 0) {
    SetOSCPortAdress(gOSCAdressEdit);
  } else if (gOSCPortEdit != 0) {
    SetOSCPortID(gOSCPortEdit);
  }
}

void PrefWindowTab() { CommitPendingOSCEdit(); }

std::optional<int> ParseCustomDataRange(const std::string& text) {
  const std::optional<int64_t> v = ParseInt(CutUtf8Chars(text, kRangeTextChars));
  if (!v || *v < 1 || *v > kMaxCustomRange) return std::nullopt;
  return static_cast<int>(*v);
}

namespace {
bool gOkTaken = true;
}  // namespace

bool PrefOkTaken() { return gOkTaken; }

bool PrefWindowCommand(CommandCode command) {
  PrefsHooks& h = H();
  const auto pending = [](int* flag, int value) {
    CommitPendingOSCEdit();
    *flag = value;
  };
  switch (command) {
    case FourCC("Oclo"): pending(&gOSCNameEdit, 1); return true;
    case FourCC("Ocn1"): pending(&gOSCNameEdit, 2); return true;
    case FourCC("Ocn2"): pending(&gOSCNameEdit, 3); return true;
    case FourCC("Ocn3"): pending(&gOSCNameEdit, 4); return true;
    case FourCC("Ocn4"): pending(&gOSCNameEdit, 5); return true;
    case FourCC("Oca1"): pending(&gOSCAdressEdit, 12); return true;
    case FourCC("Oca2"): pending(&gOSCAdressEdit, 13); return true;
    case FourCC("Oca3"): pending(&gOSCAdressEdit, 14); return true;
    case FourCC("Oca4"): pending(&gOSCAdressEdit, 15); return true;
    case FourCC("Ocp0"): pending(&gOSCPortEdit, 21); return true;
    case FourCC("Ocp1"): pending(&gOSCPortEdit, 22); return true;
    case FourCC("Ocp2"): pending(&gOSCPortEdit, 23); return true;
    case FourCC("Ocp3"): pending(&gOSCPortEdit, 24); return true;
    case FourCC("Ocp4"): pending(&gOSCPortEdit, 25); return true;
    case FourCC("Oiid"): pending(&gOSCPortEdit, kOSCInPortEdit); return true;
    case FourCC("Pqsy"): SynthItemsOfPopups(h.ControlValue(kPrefSynthBox) != 0); return true;
    case FourCC("DrMi"):
      h.EnableControl(kPrefDataRangeField, h.ControlValue(kPrefDataRangeRadio) == 2);
      return true;
    case FourCC("Aena"): gActions->SetAudioEnabled(h.ControlValue(kPrefAudioBox) != 0 ? 1 : 0); return true;
    case FourCC("Adev"): gPrefChosenAudioDevice = h.ControlValue(kPrefAudioDevicePopup) - 1; return true;
    case FourCC("Avec"): {
      const int item = h.ControlValue(kPrefAudioFramePopup);
      if (item >= 1 && item <= static_cast<int>(kPrefFrameSizes.size()) &&
          kPrefFrameSizes[item - 1] != 0)
        gPrefChosenFrameSize = kPrefFrameSizes[item - 1];
      return true;
    }
    case FourCC("Vena"): gActions->SetVideoEnabled(h.ControlValue(kPrefVideoBox) != 0 ? 1 : 0); return true;
    case FourCC("Vdev"): gPrefChosenCamera = h.ControlValue(kPrefCameraPopup) - 1; return true;
    case FourCC("Sbau"): PrefList.PrefSerialBaudrate = h.ControlValue(kPrefSerialBaudPopup) - 1; return true;
    case FourCC("Sena"): {
      PrefList.PrefSerialEnabled = h.ControlValue(kPrefSerialBox) != 0 ? 1 : 0;
      if (PrefList.PrefSerialEnabled == 0) {
        // Off at once: the boards stop streaming and are released, the serial lines read nothing.
        gActions->FollowSerialSwitch();
        h.EnableSerialMenuItem(false);
        for (int item = 1; item <= kPrefSerialBaudItems; ++item)
          h.EnableControlItem(kPrefSerialBaudPopup, item, true);
        return true;
      }
      gActions->SetBusyCursor(true);
      PrefList.PrefSerialEnabled = gActions->RescanSerialBoards() != 0 ? 1 : 0;
      gActions->SetBusyCursor(false);
      if (PrefList.PrefSerialEnabled != 0) {
        for (int item = 1; item <= kPrefSerialBaudItems; ++item)
          h.EnableControlItem(kPrefSerialBaudPopup, item, false);
      } else {
        // No board answered: the box goes off again and the board list stays out of reach.
        h.SetControlValue(kPrefSerialBox, 0);
        h.EnableSerialMenuItem(false);
      }
      return true;
    }
    case FourCC("ok  "):
      // A field still being typed in is taken as if Tab had been pressed.
      CommitPendingOSCEdit();
      gOkTaken = SetZalMoraPrefs();
      return true;
    case FourCC("not!"):
      gOSCNameEdit = gOSCAdressEdit = gOSCPortEdit = 0;
      RestorePreferences();
      return true;
    default: return false;
  }
}

std::vector<std::string> ValuesChangedByRange(float from, float to, int* unused) {
  // Each value with the default a new action gives it, in 127ths (a new action holds it as shown
  // at the data range it was made at).
  struct Field {
    float _action::*member;
    const char* label;
    float newActionValue;
  };
  static constexpr Field kFields[] = {
      {&_action::actChangeValue, "Change value", 1.0f / 127.0f},
      {&_action::actContValue, "Continue X", 64.0f / 127.0f},
      {&_action::actCont2Value, "Continue Y", 96.0f / 127.0f},
      {&_action::actStoreValue, "Store value", 0.0f},
      {&_action::actGenOutValue, "Generate output X", 98.0f / 127.0f},
      {&_action::actGenOut2Value, "Generate output Y", 112.0f / 127.0f},
  };
  const auto Becomes = [from, to](float v) {
    return FormatFixed(static_cast<double>(v) * from, 2) + " becomes " +
           FormatFixed(static_cast<double>(ShownValue(v, to)) * to, 2);
  };
  std::vector<std::string> lines;
  int others = 0;
  for (int i = 0; i < gMaxActions && i < kMaxActions; ++i) {
    const _action* a = ActionList[i];
    if (a == nullptr) continue;
    for (const Field& f : kFields) {
      const float v = a->*f.member;
      if (ShownValue(v, to) == v) continue;
      // A value of a setting not in use that still holds a new action's default is only counted;
      // one the user set is named like the rest, so that none of theirs changes unseen.
      const bool inUse = ActionValueInUse(a, f.member);
      if (!inUse && v == ShownValue(f.newActionValue, from)) {
        ++others;
        continue;
      }
      lines.push_back("Action " + FormatInt(i + 1) + " \"" + std::string(FieldText(a->actName, sizeof a->actName)) +
                      "\", " + f.label + (inUse ? "" : " (not in use now)") + ": " + Becomes(v));
    }
  }
  for (int i = 0; i < gMaxVariables && i < kMaxVariables; ++i) {
    const Variable* v = VariableList[i];
    if (v == nullptr || ShownValue(v->varInitValue, to) == v->varInitValue) continue;
    lines.push_back("Variable " + FormatInt(i + 1) + " \"" + std::string(FieldText(v->varName, sizeof v->varName)) +
                    "\": " + Becomes(v->varInitValue));
  }
  if (unused != nullptr) *unused = others;
  return lines;
}

bool SetZalMoraPrefs() {
  PrefsHooks& h = H();

  // The data range first: a text that is no range refuses the whole OK, so that the user sees the
  // range in force and may type another.
  int range = 127;
  if (h.ControlValue(kPrefDataRangeRadio) != 1) {
    const std::string typed = h.ControlText(kPrefDataRangeField);
    const std::optional<int> custom = ParseCustomDataRange(typed);
    if (!custom) {
      ShowDataRange();
      h.SetControlText(kPrefDataRangeField, FormatInt(PrefList.PrefDataRange));
      MyAlert("Not a data range!", "\"" + std::string(CutUtf8Chars(typed, 32)) +
                                       "\" is not a data range: a data range is a whole number from 1 to " +
                                       FormatInt(kMaxCustomRange) + ". The data range stays " +
                                       FormatInt(PrefList.PrefDataRange) + ".");
      return false;
    }
    range = *custom;
  }
  // Another data range reshapes the curves of the tables with logarithmic or exponential
  // segments, and moves the values set in the windows to the nearest number shown at the new
  // range: the user is told which, and may go back to the window with the range in force.
  if (const float inForce = gDataRange.load(); static_cast<float>(range) != inForce) {
    std::vector<std::string> reshaped;
    for (int t = 0; t < gMaxTables && t < kMaxTables; ++t)
      if (const _tab* table = TableList[t]; table != nullptr && RangeChangeReshapes(table, inForce, static_cast<float>(range)))
        reshaped.emplace_back(table->tabName, strnlen(table->tabName, sizeof table->tabName));
    int unused = 0;
    const std::vector<std::string> changed = ValuesChangedByRange(inForce, static_cast<float>(range), &unused);
    if ((!reshaped.empty() || !changed.empty()) &&
        DataRangeChangeAlert(TruncToInt(inForce), range, reshaped, changed, unused) != 1) {
      ShowDataRange();
      h.SetControlText(kPrefDataRangeField, FormatInt(PrefList.PrefDataRange));
      return false;
    }
  }

  // 1-2. HID element limit and device filter: the device list is rebuilt only when one changed.
  bool rebuildHid = false;
  const int elementItem = h.ControlValue(kPrefMaxElementsPopup);
  if (elementItem >= 1 && elementItem <= 5) {
    const int limit = kElementLimits[elementItem - 1];
    if (limit != PrefList.PrefMaxElements || limit != gMaxElements) rebuildHid = true;
    gMaxElements = limit;
    PrefList.PrefMaxElements = limit;
  }
  const int allDevices = h.ControlValue(kPrefAllDevicesBox) != 0 ? 1 : 0;
  if (allDevices != (PrefList.PrefAllDevices != 0 ? 1 : 0)) {
    gDevices = allDevices != 0 ? 0 : kHidJoysticksOnly;
    PrefList.PrefAllDevices = allDevices;
    rebuildHid = true;
  }
  if (rebuildHid) gActions->RebuildHidDevices();

  // 3. Synthesizer.
  const int synth = h.ControlValue(kPrefSynthBox) != 0 ? 1 : 0;
  if (synth != (PrefList.PrefQuickSynth != 0 ? 1 : 0)) {
    PrefList.PrefQuickSynth = synth;
    if (synth != 0) {
      const bool running = h.SynthAvailable() || h.InitQuickSynth() != 0;
      h.SetSynthAvailable(running);
      if (running) {
        h.EnableActionSynthItem(true);
        SynthItemsOfPopups(true);
      } else {
        h.SetControlValue(kPrefSynthBox, 0);
        PrefList.PrefQuickSynth = 0;
        SynthItemsOfPopups(false);
        WarnAlert(kAlertSynthInit, SynthFailureDetail());
      }
    } else {
      SwitchSynthOff();
    }
  }

  // 4. Thru input.
  const int thruIn = h.ControlValue(kPrefThruInPopup);
  // "None" on a record that never chose a thru input (0) is no choice either: the record stays.
  if (thruIn >= 2 || (thruIn == 1 && PrefList.PrefMidiIn != 0)) PrefList.PrefMidiIn = thruIn;
  if (thruIn >= 2 && thruIn - 2 < h.MidiSourceCount()) {
    h.SetThruPortID(h.MidiSourceUniqueID(thruIn - 2));
    CopyToField(PrefList.PrefPortName, kPrefPortNameBytes,
                CutUtf8Chars(h.MidiSourceName(thruIn - 2), kPrefPortNameChars));
  } else {
    h.SetThruPortID(0);
  }

  // 5. Thru output.
  const int thruOut = h.ControlValue(kPrefThruOutPopup);
  if (thruOut > 0 && thruOut != PrefList.PrefMidiOut) {
    PrefList.PrefMidiOut = thruOut;
    ApplyThruOutput(thruOut);
  }

  // 6. Default output of new actions.
  const int defaultOut = h.ControlValue(kPrefDefaultOutPopup);
  if (defaultOut > 0 && defaultOut != PrefList.PrefDefaultOut) PrefList.PrefDefaultOut = defaultOut;

  // 7. Data range (read above).
  PrefList.PrefDataRange = range;
  const float oldRange = gDataRange.load();
  if (static_cast<float>(range) != oldRange) {
    {
      EnginePause pause;
      gDataRange.store(static_cast<float>(range));
      for (int t = 0; t < gMaxTables && t < kMaxTables; ++t)
        if (TableList[t] != nullptr) ChangeTableDescriptor2NewRange(TableList[t], oldRange);
      // Actions follow it, as a save and reopen at the new range would give: those at the data
      // range take its slider range, and every value in data units becomes the number the window
      // shows at the new range, which the engine then uses.
      for (int i = 0; i < gMaxActions && i < kMaxActions; ++i) FollowDataRange(ActionList[i]);
      // So do the variables' initial values, and their current values where they held them.
      for (int i = 0; i < gMaxVariables && i < kMaxVariables; ++i)
        KeepShownInitValue(VariableList[i], static_cast<float>(range));
    }
    gActions->UpdateGUIRange();
  }

  // 8. Wii Remotes.
  const int wii = h.ControlValue(kPrefWiiPopup) - 1;
  if (wii >= 0) {
    if (wii < PrefList.PrefMaxWiiRemotes && gActions->NumWiiConnected() != 0) {
      WarnAlert(kAlertWiiReduce);
      h.SetControlValue(kPrefWiiPopup, PrefList.PrefMaxWiiRemotes + 1);
    } else {
      PrefList.PrefMaxWiiRemotes = wii;
      if (wii < gActions->MaxWiiRemotes()) {
        gActions->StopWiiInquiry();
        gActions->SetMaxWiiRemotes(wii);
        if (wii > 0) gActions->SearchNextWii();
        else gActions->SetWiiEnabled(false);
      } else if (wii > gActions->MaxWiiRemotes()) {
        gActions->SetMaxWiiRemotes(wii);
        if (gActions->SearchedWii() == -1) gActions->SearchNextWii();
        gActions->SetWiiEnabled(true);
      }
    }
  }

  // Audio input: the device and frame size chosen in the popups take effect now.
  AudioPrefSettings audio = h.CurrentAudio();
  if ((gPrefChosenAudioDevice >= 0 && gPrefChosenAudioDevice != audio.device) ||
      (gPrefChosenFrameSize > 0 && gPrefChosenFrameSize != audio.frameSize)) {
    if (gPrefChosenAudioDevice >= 0) audio.device = gPrefChosenAudioDevice;
    if (gPrefChosenFrameSize > 0) audio.frameSize = gPrefChosenFrameSize;
    h.ApplyAudio(audio);
    audio = h.CurrentAudio();
    PrefList.PrefAudioInDevice = audio.device;
    PrefList.PrefAudioFrameSize = audio.frameSize;
  }

  // Video: the camera and the capture size chosen in the popups.
  const int camera = gPrefChosenCamera;
  if (camera >= 0 && camera < gOcuvel.cameraCount && camera != h.VideoInDevice()) {
    h.ChangeVideoCamera(camera);
    PrefList.PrefVideoInDevice = camera;
  }
  const int resolution = h.ControlValue(kPrefResolutionPopup);
  if (resolution >= 1 && resolution <= 3 && resolution != gVideoInResolution.load()) {
    gActions->SetVideoResolution(resolution);
    PrefList.PrefVideoResolution = resolution;
  }

  // The OSC destinations committed in the fields reach the senders now, not at the next start.
  if (!SameOSCDestinations(PrefList, OldPrefs)) gActions->ApplyOSCDestinations();
  // A new input port is applied; so is the same one while the input is off because it was
  // taken, so that OK tries it again once it is free.
  if (PrefList.PrefOSCInPort != OldPrefs.PrefOSCInPort || gActions->OSCInputOffForFailure())
    gActions->ApplyOSCInputPort();

  // The sliders' counts are taken over here.
  const int timers = h.ControlValue(kPrefTimerSlider);
  if (timers > 0 && timers != PrefList.PrefMaxTimers) {
    PrefList.PrefMaxTimers = timers;
    gActions->ApplyTimers();
  }
  const int polling = h.ControlValue(kPrefPollingSlider);
  if (polling >= 1 && polling <= kPrefMaxPollingInterval) {
    PrefList.PrefPollingInterval = polling;
    gMaxPollingInterval.store(polling);
  }
  const int messages = h.ControlValue(kPrefOSCMessagesSlider);
  if (messages >= 0 && messages <= kPrefMaxOSCMessagesLimit &&
      messages != PrefList.PrefMaxOSCMessages) {
    PrefList.PrefMaxOSCMessages = messages;
    gActions->ApplyOSCMessages();
  }
  const int objects = h.ControlValue(kPrefVideoSlider);
  if (objects >= 0 && objects <= kPrefMaxVideoObjectsLimit && objects != gMaxVideoObjects) {
    PrefList.PrefMaxVideoObjects = objects;
    gMaxVideoObjects = objects;
    gActions->ApplyVideoObjects();
    // The package keeps the objects: another count is an edit even where the record held it
    // already (video unavailable at start-up left no objects).
    gConfigChanged = 1;
  }

  // 9. Only a change is one of the configuration: OK on what was shown leaves it as it was.
  if (!(PrefList == OldPrefs)) gConfigChanged = 1;
  return true;
}

void RestorePreferences() {
  // The switches that act at once (audio, video, serial boards) are not undone: the record keeps
  // saying what is in force.
  const int32_t audioOn = PrefList.PrefAudioEnabled;
  const int32_t videoOn = PrefList.PrefVideoEnabled;
  const int32_t serialOn = PrefList.PrefSerialEnabled;
  PrefList = OldPrefs;
  PrefList.PrefAudioEnabled = audioOn;
  PrefList.PrefVideoEnabled = videoOn;
  PrefList.PrefSerialEnabled = serialOn;
  // Every control shows again what is in force, so that a later OK applies nothing cancelled.
  ShowPrefControls();
}

void ResetPrefWindowState() {
  gOkTaken = true;
  gOSCNameEdit = gOSCAdressEdit = gOSCPortEdit = 0;
  gPrefChosenAudioDevice = 0;
  gPrefChosenFrameSize = 512;
  gActions = &gDefaultActions;
}

}  // namespace zm
