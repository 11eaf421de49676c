// The live preferences: defaults, reading the file at start-up, applying the record, and building
// and writing the file image at quit.
#include "config/prefs.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "config/prefs_file.h"
#include "engine/midi_out.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/timer.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "sources/hid/hid_sources.h"
#include "sources/osc/osc_input.h"
#include "sources/osc/osc_out.h"
#include "platform/alert_table.h"
#include "platform/synth/synth.h"
#include "platform/hook_families.h"

namespace zm {

// The live preferences record. LoadPrefs fills it from the file. UseLoadedPrefs range-checks it
// and applies it to the globals and controls. ConvertPrefsToBig copies it back into the file image
// at quit.
v4Prefs PrefList;
v4Prefs OldPrefs;
// The image of the file as LoadPrefs read it. ConvertPrefsToBig decodes it, overwrites the fields
// it knows from the live settings and encodes it again, so any field it does not set keeps the
// value the file was read with.
PrefsImage temPrefs;

namespace {

// Stands in whenever no hooks are installed, so GetPrefsHooks always returns a usable object.
PrefsHooks gDefaultPrefsHooks;
PrefsHooks* gPrefsHooks = nullptr;
// Reports to the hook family registry whether a set of PrefsHooks has been installed with
// SetPrefsHooks.
const HookFamilyRegistration kPrefsHooksFamily{"PrefsHooks", [] { return gPrefsHooks != nullptr; }};
// The timer and OSC-message counts of the record size the lists only until the lists exist: at
// start-up the lists are built from them; after a configuration load the package has built the
// lists and they win (the record takes their counts).
bool gListCountsApplied = false;

// Controls of the preferences window.
constexpr int kCtlAllDevices = 200;
constexpr int kCtlQuickSynth = 201;
constexpr int kCtlMidiIn = 202;
constexpr int kCtlMidiOut = 203;
constexpr int kCtlDefaultOut = 204;
constexpr int kCtlMaxElements = 199;
constexpr int kCtlTimerSlider = 300;
constexpr int kCtlTimerText = 301;
constexpr int kCtlPollingSlider = 1100;
constexpr int kCtlPollingText = 1101;
constexpr int kCtlWiiPopup = 800;
constexpr int kCtlOSCSlider = 500;
constexpr int kCtlOSCText = 501;
constexpr int kCtlOSCInPort = 502;
constexpr int kCtlOSCNameFirst = 400;     // 400 local, 401..404 clients
constexpr int kCtlOSCAddressFirst = 411;  // 411..414
constexpr int kCtlOSCPortFirst = 420;     // 420 local, 421..424 clients
constexpr int kCtlDataRangeRadio = 600;
constexpr int kCtlDataRangeField = 601;
constexpr int kCtlAudioDevice = 700;
constexpr int kCtlAudioFrameSize = 701;
constexpr int kCtlAudioEnabled = 702;
constexpr int kCtlSerialBaud = 804;
constexpr int kSerialBaudItems = 4;
constexpr int kCtlVideoDevice = 900;
constexpr int kCtlVideoResolution = 901;
constexpr int kCtlVideoEnabled = 902;
constexpr int kCtlVideoSlider = 903;
constexpr int kCtlVideoText = 904;

constexpr int kDefaultOSCPort = 5555;
constexpr int kEmptyOSCPort = 7777;
constexpr int kDefaultOSCInPort = 6666;
constexpr int kDefaultDataRange = 127;

// Index 0 is the local destination and 1 to 4 are the clients, in the same order as OSCPortField.
// The index is not checked, so it must be 0 to 4.
char* OSCNameField(v4Prefs& p, int i) {
  char* f[5] = {p.PrefOSCLocalName, p.PrefOSClient1Name, p.PrefOSClient2Name, p.PrefOSClient3Name,
                p.PrefOSClient4Name};
  return f[i];
}
char* OSCAddressField(v4Prefs& p, int client) {  // client 0..3
  char* f[4] = {p.PrefOSCAdress1Name, p.PrefOSCAdress2Name, p.PrefOSCAdress3Name,
                p.PrefOSCAdress4Name};
  return f[client];
}
// Returns a reference so callers can assign the port in place, as ApplyOSC and SetOSCPortID do.
int32_t& OSCPortField(v4Prefs& p, int i) {
  int32_t* f[5] = {&p.PrefOSCLocalPort, &p.PrefOSClient1Port, &p.PrefOSClient2Port,
                   &p.PrefOSClient3Port, &p.PrefOSClient4Port};
  return *f[i];
}
// The const overloads only read; they cast const away just to reuse the same field tables.
const char* OSCNameField(const v4Prefs& p, int i) {
  return OSCNameField(const_cast<v4Prefs&>(p), i);
}
const char* OSCAddressField(const v4Prefs& p, int c) {
  return OSCAddressField(const_cast<v4Prefs&>(p), c);
}
int32_t OSCPortField(const v4Prefs& p, int i) { return OSCPortField(const_cast<v4Prefs&>(p), i); }

// The names, client addresses and ports of the five OSC destinations.
void CopyOSCOutFields(v4Prefs& to, const v4Prefs& from) {
  // Names and ports exist for all five destinations. Addresses exist only for the clients, so they
  // take a separate loop of kPrefOSCClients.
  for (int i = 0; i < 5; ++i) {
    std::memcpy(OSCNameField(to, i), OSCNameField(from, i), kPrefOSCFieldBytes);
    OSCPortField(to, i) = OSCPortField(from, i);
  }
  for (int c = 0; c < kPrefOSCClients; ++c) {
    std::memcpy(OSCAddressField(to, c), OSCAddressField(from, c), kPrefOSCFieldBytes);
  }
}

// The five OSC destinations as PrefList holds them.
OSCOutSettings SettingsFromPrefs() {
  // Host 0, the local destination, is always "localhost". Hosts 1 to 4 come from the client
  // address fields, each read no further than kPrefOSCFieldBytes.
  OSCOutSettings settings;
  settings.hosts[0] = "localhost";
  for (int i = 0; i < 5; ++i) {
    settings.names[i] = std::string(FieldText(OSCNameField(PrefList, i), kPrefOSCFieldBytes));
    settings.ports[i] = OSCPortField(PrefList, i);
  }
  for (int c = 0; c < kPrefOSCClients; ++c)
    settings.hosts[c + 1] = std::string(FieldText(OSCAddressField(PrefList, c), kPrefOSCFieldBytes));
  return settings;
}

// N comes from the array type, so the copy can never be given a wrong field size.
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
  CopyToField(field, N, text);
}
// The template requires both arrays to have the same N, so the memcpy copies exactly one whole
// field.
template <size_t N>
void CopyField(char (&to)[N], const char (&from)[N]) {
  std::memcpy(to, from, N);
}

// Step 3 of reading: the view flags and the two window rectangles.
void ApplyWindows(const v4Prefs& file) {
  // A nonzero WindFlag shows the window. Index 0 is the configuration window and 1 the status
  // window, both for the arrays and for PlaceWindow.
  PrefsHooks& h = GetPrefsHooks();
  h.SetDataShown(file.ConfigWindow.WindFlag != 0);
  h.SetStatusShown(file.StatusWindow.WindFlag != 0);
  const PrefWindow* from[2] = {&file.ConfigWindow, &file.StatusWindow};
  PrefWindow* to[2] = {&PrefList.ConfigWindow, &PrefList.StatusWindow};
  for (int w = 0; w < 2; ++w) {
    PrefRect r = from[w]->WindBounds;
    CheckDisplayBounds(&r);
    to[w]->WindFlag = from[w]->WindFlag;
    to[w]->WindBounds = r;
    // A rectangle whose bottom or right is zero, as in a record never filled, leaves the window
    // where it is; it is still stored.
    if (r.bottom != 0 && r.right != 0) h.PlaceWindow(w, r);
  }
}

// The fields of step 4 of reading that every file version holds, audio excepted.
void CopyCommonFields(const v4Prefs& f) {
  // Copies the counts without checking them. UseLoadedPrefs range-checks each of them before use.
  PrefList.PrefAllDevices = f.PrefAllDevices;
  PrefList.PrefQuickSynth = f.PrefQuickSynth;
  PrefList.PrefMidiIn = f.PrefMidiIn;
  PrefList.PrefMidiOut = f.PrefMidiOut;
  PrefList.AutoConfigure = f.AutoConfigure;
  PrefList.PrefDefaultOut = f.PrefDefaultOut;
  PrefList.PrefMaxElements = f.PrefMaxElements;
  PrefList.PrefMaxTimers = f.PrefMaxTimers;
  CopyField(PrefList.PrefPortName, f.PrefPortName);
  CopyOSCOutFields(PrefList, f);
  PrefList.PrefMaxOSCMessages = f.PrefMaxOSCMessages;
  PrefList.PrefOSCInPort = f.PrefOSCInPort;
  PrefList.PrefDataRange = f.PrefDataRange;
  PrefList.PrefPollingInterval = f.PrefPollingInterval;
  PrefList.PrefMaxWiiRemotes = f.PrefMaxWiiRemotes;
}

// An earlier version's file ends before the video, serial and polling fields: they take the values
// such a file stands for.
void FillMissingOfOldFile(v4Prefs* f) {
  // Resolution 1 here differs from the default of 3 set by SetDefaultPrefValues.
  f->PrefVideoEnabled = 0;
  f->PrefVideoInDevice = 0;
  f->PrefVideoResolution = 1;
  f->PrefMaxVideoObjects = 1;
  for (auto& count : f->PrefObjectColorCounts) count = 0;
  f->PrefSerialEnabled = 0;
  f->PrefSerialBaudrate = 0;
  f->PrefPollingInterval = 1;
}

// Maps the count to its popup item, 1 to 5. For example, 200 gives item 4. Any other count, such
// as 75, is rewritten to 100 and gives item 3.
int MaxElementsItem(int32_t* maxElements) {
  constexpr int32_t kChoices[5] = {20, 50, 100, 200, 500};
  for (int i = 0; i < 5; ++i) {
    if (*maxElements == kChoices[i]) return i + 1;
  }
  *maxElements = 100;
  return 3;
}

// For example, WithCount(5, " Timers") gives "5 Timers".
std::string WithCount(int value, const char* unit) { return FormatInt(value) + unit; }

// Radio item 1 means the default range of 127 with the field disabled. Item 2 is a custom range,
// shown in the enabled field.
void ShowDataRange(PrefsHooks& h) {
  if (PrefList.PrefDataRange == kDefaultDataRange) {
    h.SetControlValue(kCtlDataRangeRadio, 1);
    h.EnableControl(kCtlDataRangeField, false);
  } else {
    h.SetControlValue(kCtlDataRangeRadio, 2);
    h.EnableControl(kCtlDataRangeField, true);
    h.SetControlText(kCtlDataRangeField, FormatInt(PrefList.PrefDataRange));
  }
}

// Thru input (popup 202): 0 leave as is, 1 none, n >= 2 MIDI source n - 2 when it still has the
// saved name.
void ApplyThruInput(PrefsHooks& h) {
  // Traced: n = 4 gives index 2. The subtraction is done in int64_t so it cannot overflow. The
  // device name is cut to 63 UTF-8 characters before it is compared with the saved port name. A
  // negative n sets no thru port; the popup is just set to that value.
  const int32_t n = PrefList.PrefMidiIn;
  if (n == 1) {
    h.SetThruPortID(0);
  } else if (n >= 2) {
    const int64_t index = int64_t{n} - 2;
    bool found = false;
    if (index < h.MidiSourceCount()) {
      const std::string name(CutUtf8Chars(h.MidiSourceName(static_cast<int>(index)), 63));
      found = name == FieldText(PrefList.PrefPortName, sizeof PrefList.PrefPortName);
      if (found) h.SetThruPortID(h.MidiSourceUniqueID(static_cast<int>(index)));
    }
    if (!found) {
      // Thru is off while the device is absent; the preference stays as read, for a start with
      // the device present again.
      h.SetThruPortID(0);
      h.SetControlValue(kCtlMidiIn, 1);
      return;
    }
  }
  h.SetControlValue(kCtlMidiIn, PrefList.PrefMidiIn);
}

// Thru output (popup 203): 1 or 2 a virtual source, 3 the synthesizer, 4 and up a destination of
// the table; 0 leaves it as is. An entry the table no longer has falls back to "ZalMora Port 1".
void ApplyThruOutput(PrefsHooks& h, bool synthAvailable) {
  // Item 3 of both popups is the synthesizer, and it is enabled only while the synthesizer runs.
  h.EnableControlItem(kCtlMidiOut, 3, synthAvailable);
  h.EnableControlItem(kCtlDefaultOut, 3, synthAvailable);
  int32_t n = PrefList.PrefMidiOut;
  if (n != 0 && n != 3) {
    const int dests = h.MidiDestinationCount();
    // Traced with 5 destinations: n = 7 gives 6 >= 5, so it is absent and falls back to virtual
    // port 0 with popup item 1. With an empty table, even n = 1 fails (0 >= 0), so n becomes 0 and
    // nothing is selected.
    if (n < 0 || int64_t{n} - 1 >= dests) {
      if (dests > 0) {
        // The preference stays as read, for a start with the destination present again.
        h.ReportProblem("preferences: MIDI thru output " + FormatInt(n) +
                        " is not present, \"" + kVirtualPortNames[0] + "\" used");
        h.SetThruOutput(ThruOutput::kVirtual, 0);
        h.SetControlValue(kCtlMidiOut, 1);
        return;
      } else {
        n = 0;  // no destination table: nothing to select, the preference stays
      }
    }
  }
  if (n == 1 || n == 2) {
    h.SetThruOutput(ThruOutput::kVirtual, n - 1);
  } else if (n == 3) {
    h.SetThruOutput(ThruOutput::kSynth, -1);
  } else if (n >= 4) {
    // For example, n = 4 passes destination index 3.
    h.SetThruOutput(ThruOutput::kDestination, n - 1);
  }
  // The popup shows the stored preference, not the n corrected above.
  h.SetControlValue(kCtlMidiOut, PrefList.PrefMidiOut);
}

void ApplyOSC(PrefsHooks& h) {
  // Fills in what is missing, shows the fields, checks the input port and rebuilds the port menu.
  // Empty names get these labels, ports outside 1 to 65535 become 7777, and empty client addresses
  // become kPrefOSCFallbackHost.
  static const char* const kEmptyNames[5] = {"OSC local", "OSC client 1", "OSC client 2",
                                             "OSC client 3", "OSC client 4"};
  for (int i = 0; i < 5; ++i) {
    char* name = OSCNameField(PrefList, i);
    if (name[0] == '\0') CopyToField(name, kPrefOSCFieldBytes, kEmptyNames[i]);
    int32_t& port = OSCPortField(PrefList, i);
    if (port <= 0 || port > 65535) port = kEmptyOSCPort;
  }
  for (int c = 0; c < kPrefOSCClients; ++c) {
    char* address = OSCAddressField(PrefList, c);
    if (address[0] == '\0') CopyToField(address, kPrefOSCFieldBytes, kPrefOSCFallbackHost);
  }
  const OSCOutSettings settings = SettingsFromPrefs();
  for (int i = 0; i < 5; ++i) {
    h.SetControlText(kCtlOSCNameFirst + i, settings.names[i]);
    h.SetControlText(kCtlOSCPortFirst + i, FormatInt(settings.ports[i]));
  }
  for (int c = 0; c < kPrefOSCClients; ++c) h.SetControlText(kCtlOSCAddressFirst + c, settings.hosts[c + 1]);
  if (PrefList.PrefOSCInPort <= 0 || PrefList.PrefOSCInPort > 65535) {
    PrefList.PrefOSCInPort = kDefaultOSCInPort;
  }
  gOSCInputPort = PrefList.PrefOSCInPort;
  h.SetControlText(kCtlOSCInPort, FormatInt(gOSCInputPort));
  ChangeOSCPortMenu();
  // Host names are resolved while the engine runs; only the swap of the sockets pauses it.
  OSCPreparedDestinations prepared = PrepareOSCPortAdresses(settings);
  // The pause lasts until the function returns, so only AdoptOSCPortAdresses runs with the engine
  // stopped.
  EnginePause pause;
  AdoptOSCPortAdresses(prepared);
}

void ApplyListCounts(PrefsHooks& h) {
  // OSC messages: more than 100 (as an unsigned number) becomes 5.
  if (static_cast<uint32_t>(PrefList.PrefMaxOSCMessages) > kPrefMaxOSCMessagesLimit) {
    PrefList.PrefMaxOSCMessages = 5;
  }
  // Timers outside 1 to kPrefMaxTimersLimit become 5. The OSC message count may be 0, but timers
  // may not.
  if (PrefList.PrefMaxTimers < 1 || PrefList.PrefMaxTimers > kPrefMaxTimersLimit) {
    PrefList.PrefMaxTimers = 5;
  }
  // The first call sizes the lists from the record. Every later call copies the lists' counts back
  // into the record, until ResetPrefsState clears the flag.
  if (!gListCountsApplied) {
    gMaxTimers = PrefList.PrefMaxTimers;
    gMaxOSCMessages = PrefList.PrefMaxOSCMessages;
    gListCountsApplied = true;
  } else {
    PrefList.PrefMaxTimers = gMaxTimers;
    PrefList.PrefMaxOSCMessages = gMaxOSCMessages;
  }
  h.SetControlValue(kCtlTimerSlider, PrefList.PrefMaxTimers);
  h.SetControlText(kCtlTimerText, WithCount(PrefList.PrefMaxTimers, " Timers"));
  h.SetControlValue(kCtlOSCSlider, PrefList.PrefMaxOSCMessages);
  h.SetControlText(kCtlOSCText, WithCount(PrefList.PrefMaxOSCMessages, " OSC messages"));
}

// The audio settings the preferences held for an input device this machine does not have: the
// file keeps them, not this machine's stand-in, as long as the live settings stay as they were
// when the preferences were applied (a change by the user is written as made).
struct AbsentAudio {
  // kept is true only when the wanted device was absent at apply. liveAtApply holds the settings
  // the hooks reported right after ApplyAudio.
  bool kept = false;
  int device = 0;
  int frameSize = 0;
  AudioPrefSettings liveAtApply;
} gAbsentAudio;

void KeepAbsentAudio(PrefsHooks& h, const AudioPrefSettings& wanted) {
  // Cleared first, so that a device present at this apply drops a value kept at an earlier one.
  gAbsentAudio = AbsentAudio{};
  if (h.AudioDevicePresent(wanted.device)) return;
  gAbsentAudio.kept = true;
  gAbsentAudio.device = wanted.device;
  gAbsentAudio.frameSize = wanted.frameSize;
  gAbsentAudio.liveAtApply = h.CurrentAudio();
}

// Traced: the wanted device 3 is absent and the hooks fall back to device 0, frame 512. If the
// live settings are still 0 and 512 at quit, device 3 and its wanted frame size are written. If
// the user picked device 1, device 1 is written.
AudioPrefSettings AudioToWrite(PrefsHooks& h) {
  AudioPrefSettings audio = h.CurrentAudio();
  const AudioPrefSettings& then = gAbsentAudio.liveAtApply;
  if (gAbsentAudio.kept && !h.AudioDevicePresent(gAbsentAudio.device) && audio.device == then.device &&
      audio.frameSize == then.frameSize) {
    audio.device = gAbsentAudio.device;
    audio.frameSize = gAbsentAudio.frameSize;
  }
  return audio;
}

}  // namespace

// Takes the current live audio as the new baseline that AudioToWrite compares against. It does
// this only while an absent device is kept.
void SettleAbsentAudio() {
  if (gAbsentAudio.kept) gAbsentAudio.liveAtApply = GetPrefsHooks().CurrentAudio();
}

// ---- Hooks
// -----------------------------------------------------------------------------------------

bool PrefsHooks::SerialEnabled() { return PrefList.PrefSerialEnabled != 0; }

// The default reporter writes one line to stderr.
void PrefsHooks::ReportProblem(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
}

// Passing null goes back to gDefaultPrefsHooks.
void SetPrefsHooks(PrefsHooks* hooks) { gPrefsHooks = hooks; }
PrefsHooks& GetPrefsHooks() { return gPrefsHooks != nullptr ? *gPrefsHooks : gDefaultPrefsHooks; }

// ---- Operations
// ------------------------------------------------------------------------------------

void SetDefaultPrefValues() {
  // Also sets gOSCInputPort and gMaxPollingInterval, so the engine matches the record even before
  // UseLoadedPrefs runs.
  v4Prefs& p = PrefList;
  p.PrefAllDevices = 1;
  p.PrefQuickSynth = 1;
  p.PrefMidiIn = 0;
  p.PrefMidiOut = 1;
  p.ConfigWindow.WindFlag = 1;
  p.StatusWindow.WindFlag = 0;
  p.AutoConfigure = 0;
  p.PrefDefaultOut = 1;
  p.PrefMaxElements = 50;
  p.PrefMaxTimers = 5;
  SetField(p.PrefOSCLocalName, "localhost");
  SetField(p.PrefOSClient1Name, "osc out1");
  SetField(p.PrefOSClient2Name, "osc out2");
  SetField(p.PrefOSClient3Name, "osc out3");
  SetField(p.PrefOSClient4Name, "osc out4");
  for (int c = 0; c < kPrefOSCClients; ++c) {
    CopyToField(OSCAddressField(p, c), kPrefOSCFieldBytes, kPrefOSCFallbackHost);
  }
  for (int i = 0; i < 5; ++i) OSCPortField(p, i) = kDefaultOSCPort;
  // Zero OSC messages passes ApplyListCounts, because only values above the limit are replaced.
  p.PrefMaxOSCMessages = 0;
  p.PrefOSCInPort = kDefaultOSCInPort;
  p.PrefDataRange = kDefaultDataRange;
  p.PrefAudioInDevice = 0;
  p.PrefAudioFrameSize = 512;
  p.PrefAudioEnabled = 0;
  p.PrefMaxWiiRemotes = 1;
  p.PrefVideoEnabled = 0;
  p.PrefVideoInDevice = 0;
  p.PrefVideoResolution = 3;
  p.PrefMaxVideoObjects = 1;
  p.PrefPollingInterval = 1;
  gOSCInputPort = kDefaultOSCInPort;
  gMaxPollingInterval.store(1);
}

// Returns 1 when a file was read and 0 otherwise; on 0 it only shows the data window. The order
// matters: decode, fill the fields an old file lacks, check the record, keep the raw image in
// temPrefs, then apply.
int LoadPrefs() {
  PrefsHooks& h = GetPrefsHooks();
  PrefsImage image;
  size_t size = 0;
  if (!ReadPrefsFile(PrefsDirectory(), &image, &size)) {
    h.SetDataShown(true);
    return 0;
  }
  v4Prefs file;
  DecodePrefsImage(image.bytes, size, &file);  // size is a full or an earlier file's
  // A file shorter than kPrefsFileSize is from an earlier version and lacks the video, serial and
  // polling fields.
  const bool current = size >= kPrefsFileSize;
  if (!current) FillMissingOfOldFile(&file);
  CheckPrefsRecord(&file);
  temPrefs = image;

  ApplyWindows(file);
  CopyCommonFields(file);
  // The interval is stored here before any range check. UseLoadedPrefs limits it and stores it
  // again.
  gMaxPollingInterval.store(PrefList.PrefPollingInterval);
  PrefList.PrefAudioInDevice = file.PrefAudioInDevice;
  PrefList.PrefAudioFrameSize = file.PrefAudioFrameSize;
  PrefList.PrefAudioEnabled = file.PrefAudioEnabled;
  PrefList.PrefVideoEnabled = file.PrefVideoEnabled;
  PrefList.PrefVideoInDevice = file.PrefVideoInDevice;
  PrefList.PrefVideoResolution = file.PrefVideoResolution;
  PrefList.PrefMaxVideoObjects = file.PrefMaxVideoObjects;
  std::memcpy(PrefList.PrefObjectColors, file.PrefObjectColors, sizeof file.PrefObjectColors);
  std::memcpy(PrefList.PrefObjectColorCounts, file.PrefObjectColorCounts,
              sizeof file.PrefObjectColorCounts);
  PrefList.PrefSerialEnabled = file.PrefSerialEnabled;
  PrefList.PrefSerialBaudrate = file.PrefSerialBaudrate;
  return 1;
}

// Expects LoadPrefs' result: 0 loads the defaults first. Each setting is then range-checked,
// written to its global and shown in its control. The synthesizer comes before the thru output
// because popup item 3 depends on SynthAvailable.
void UseLoadedPrefs(int loaded) {
  PrefsHooks& h = GetPrefsHooks();
  if (loaded == 0) SetDefaultPrefValues();

  // HID scan: every device or joysticks only.
  h.SetControlValue(kCtlAllDevices, PrefList.PrefAllDevices != 0 ? 1 : 0);
  // 0 scans every HID device; kHidJoysticksOnly limits the scan to joysticks.
  gDevices = PrefList.PrefAllDevices != 0 ? 0 : kHidJoysticksOnly;

  // Software synthesizer: started unless it already runs.
  if (PrefList.PrefQuickSynth != 0) {
    // InitQuickSynth is called only when the synthesizer is not already available; a nonzero
    // result counts as started.
    const bool running = h.SynthAvailable() || h.InitQuickSynth() != 0;
    h.SetSynthAvailable(running);
    if (!running) {
      PrefList.PrefQuickSynth = 0;
      h.SetControlValue(kCtlQuickSynth, 0);
      WarnAlert(kAlertSynthInit, SynthFailureDetail());
    } else {
      h.SetControlValue(kCtlQuickSynth, 1);
      h.EnableActionSynthItem(true);
    }
  }
  const bool synthAvailable = h.SynthAvailable();

  ApplyThruInput(h);
  ApplyThruOutput(h, synthAvailable);

  // A default output of 0 or below becomes item 1.
  if (PrefList.PrefDefaultOut <= 0) PrefList.PrefDefaultOut = 1;
  h.SetControlValue(kCtlDefaultOut, PrefList.PrefDefaultOut);

  h.SetControlValue(kCtlMaxElements, MaxElementsItem(&PrefList.PrefMaxElements));
  gMaxElements = PrefList.PrefMaxElements;

  // An interval outside 1 to kPrefMaxPollingInterval milliseconds becomes 1.
  if (PrefList.PrefPollingInterval < 1 || PrefList.PrefPollingInterval > kPrefMaxPollingInterval) {
    PrefList.PrefPollingInterval = 1;
  }
  gMaxPollingInterval.store(PrefList.PrefPollingInterval);
  h.SetControlValue(kCtlPollingSlider, PrefList.PrefPollingInterval);
  h.SetControlText(kCtlPollingText, WithCount(PrefList.PrefPollingInterval, " ms"));
  ApplyListCounts(h);

  // Valid counts are 0 to the limit, otherwise 1. The popup item is count + 1, so 0 remotes shows
  // as item 1.
  if (PrefList.PrefMaxWiiRemotes < 0 || PrefList.PrefMaxWiiRemotes > kPrefMaxWiiRemotesLimit) {
    PrefList.PrefMaxWiiRemotes = 1;
  }
  h.SetMaxWiiRemotes(PrefList.PrefMaxWiiRemotes);
  h.SetControlValue(kCtlWiiPopup, PrefList.PrefMaxWiiRemotes + 1);

  ApplyOSC(h);

  // Data range: 0 or more than 65535 (as an unsigned number) becomes 127.
  if (PrefList.PrefDataRange == 0 ||
      static_cast<uint32_t>(PrefList.PrefDataRange) > static_cast<uint32_t>(kPrefMaxDataRange)) {
    PrefList.PrefDataRange = kDefaultDataRange;
  }
  gDataRange.store(static_cast<float>(PrefList.PrefDataRange));
  ShowDataRange(h);

  // Audio input.
  AudioPrefSettings audio;
  audio.enabled = PrefList.PrefAudioEnabled;
  const int32_t audioDevice = PrefList.PrefAudioInDevice;
  // A device outside 0 to kPrefMaxInputDevice becomes 0, and a frame size of 0 becomes 512. The
  // device popup item is the device + 1.
  audio.device = audioDevice < 0 || audioDevice > kPrefMaxInputDevice ? 0 : audioDevice;
  audio.frameSize = PrefList.PrefAudioFrameSize == 0 ? 512 : PrefList.PrefAudioFrameSize;
  h.ApplyAudio(audio);
  KeepAbsentAudio(h, audio);
  h.SetControlValue(kCtlAudioEnabled, audio.enabled != 0 ? 1 : 0);
  h.SetControlValue(kCtlAudioDevice, audio.device + 1);
  // Item 11 is shown when the frame size is not in kPrefFrameSizes. Otherwise the item is its
  // index + 1; for example, a match at index 3 gives item 4.
  int frameItem = 11;
  for (size_t i = 0; i < kPrefFrameSizes.size(); ++i) {
    if (kPrefFrameSizes[i] == audio.frameSize) {
      frameItem = static_cast<int>(i) + 1;
      break;
    }
  }
  h.SetControlValue(kCtlAudioFrameSize, frameItem);

  // Video input.
  if (PrefList.PrefVideoResolution < 1 || PrefList.PrefVideoResolution > 3) {
    PrefList.PrefVideoResolution = 3;
  }
  if (PrefList.PrefMaxVideoObjects < 0 ||
      PrefList.PrefMaxVideoObjects > kPrefMaxVideoObjectsLimit) {
    PrefList.PrefMaxVideoObjects = 1;
  }
  if (PrefList.PrefVideoInDevice < 0 || PrefList.PrefVideoInDevice > kPrefMaxInputDevice) {
    PrefList.PrefVideoInDevice = 0;
  }
  gVideoEnabled.store(PrefList.PrefVideoEnabled != 0 ? 1 : 0);
  h.SetControlValue(kCtlVideoEnabled, PrefList.PrefVideoEnabled != 0 ? 1 : 0);
  h.SetControlValue(kCtlVideoDevice, PrefList.PrefVideoInDevice + 1);
  gVideoInResolution.store(PrefList.PrefVideoResolution);
  h.SetControlValue(kCtlVideoResolution, PrefList.PrefVideoResolution);
  gMaxVideoObjects = PrefList.PrefMaxVideoObjects;
  h.SetControlValue(kCtlVideoSlider, PrefList.PrefMaxVideoObjects);
  h.SetControlText(kCtlVideoText, WithCount(PrefList.PrefMaxVideoObjects, " Objects"));
  h.ChangeVideoCamera(PrefList.PrefVideoInDevice);

  // Serial boards: the speed popup shows choices 0..3; any other value (115200 baud, like 0)
  // shows as item 1.
  const int32_t baud = PrefList.PrefSerialBaudrate;
  h.SetControlValue(kCtlSerialBaud, baud >= 0 && baud < kSerialBaudItems ? baud + 1 : 1);
  const bool serialOn = h.SerialEnabled();
  h.EnableSerialMenuItem(serialOn);
  // The speed choices are editable only while serial input is off.
  for (int item = 1; item <= kSerialBaudItems; ++item) {
    h.EnableControlItem(kCtlSerialBaud, item, !serialOn);
  }
}

// Builds the image written at quit. It decodes the image, overwrites it with the live values and
// encodes it again. Window bounds and visibility come from the hooks, audio from AudioToWrite,
// video from the globals, and colours from the running channels.
void ConvertPrefsToBig(PrefsImage* image) {
  if (image == nullptr) return;
  PrefsHooks& h = GetPrefsHooks();
  v4Prefs file;
  DecodePrefsImage(image->bytes, kPrefsFileSize, &file);

  PrefRect r;
  // A window that reports no bounds keeps the rectangle already in PrefList.
  if (h.WindowBounds(kPrefMainWindow, &r)) PrefList.ConfigWindow.WindBounds = r;
  if (h.WindowBounds(kPrefStatusWindow, &r)) PrefList.StatusWindow.WindBounds = r;
  PrefList.ConfigWindow.WindFlag = h.DataShown() ? 1 : 0;
  PrefList.StatusWindow.WindFlag = h.StatusShown() ? 1 : 0;
  file.ConfigWindow = PrefList.ConfigWindow;
  file.StatusWindow = PrefList.StatusWindow;

  file.PrefAllDevices = PrefList.PrefAllDevices;
  file.PrefQuickSynth = PrefList.PrefQuickSynth;
  file.PrefMidiIn = PrefList.PrefMidiIn;
  file.PrefMidiOut = PrefList.PrefMidiOut;
  file.AutoConfigure = PrefList.AutoConfigure;
  file.PrefDefaultOut = PrefList.PrefDefaultOut;
  CopyField(file.PrefPortName, PrefList.PrefPortName);
  file.PrefMaxElements = PrefList.PrefMaxElements;
  file.PrefMaxTimers = PrefList.PrefMaxTimers;
  file.PrefPollingInterval = PrefList.PrefPollingInterval;
  // Also stores the interval in the engine, raised to at least 1.
  gMaxPollingInterval.store(PrefList.PrefPollingInterval < 1 ? 1 : PrefList.PrefPollingInterval);
  CopyOSCOutFields(file, PrefList);
  file.PrefMaxOSCMessages = PrefList.PrefMaxOSCMessages;
  file.PrefOSCInPort = PrefList.PrefOSCInPort;
  file.PrefDataRange = PrefList.PrefDataRange;

  const AudioPrefSettings audio = AudioToWrite(h);
  file.PrefAudioInDevice = audio.device;
  file.PrefAudioFrameSize = audio.frameSize;
  file.PrefAudioEnabled = audio.enabled;
  file.PrefMaxWiiRemotes = PrefList.PrefMaxWiiRemotes;

  file.PrefVideoEnabled = gVideoEnabled.load();
  file.PrefVideoInDevice = h.VideoInDevice();
  file.PrefVideoResolution = gVideoInResolution.load();
  file.PrefMaxVideoObjects = gMaxVideoObjects;
  // Colours are copied only while channels exist, and the channel count is clamped to the lists
  // the file holds. The whole colour row is copied, but the stored count is capped at
  // kPrefColorsPerList.
  if (gOcuvel.channels != nullptr) {
    const int channels =
        std::clamp<int>(gOcuvel.channelCount.load(), 0, std::min(kPrefObjectLists, kOVMaxChannels));
    for (int k = 0; k < channels; ++k) {
      const OVChannel& ch = gOcuvel.channels[k];
      const uint32_t count = std::min<uint32_t>(ch.colorValueCount, kPrefColorsPerList);
      std::memcpy(file.PrefObjectColors[k], ch.colorValues, sizeof file.PrefObjectColors[k]);
      file.PrefObjectColorCounts[k] = static_cast<int32_t>(count);
    }
  }
  file.PrefSerialBaudrate = PrefList.PrefSerialBaudrate;
  file.PrefSerialEnabled = h.SerialEnabled() ? 1 : 0;
  EncodePrefsImage(file, image);
}

// Applies an image like LoadPrefs, but sets no audio, colours, serial switch or polling global,
// and it always resets the data range to 127.
void ConvertPrefsToHost(const PrefsImage& image) {
  v4Prefs file;
  DecodePrefsImage(image.bytes, kPrefsFileSize, &file);
  CheckPrefsRecord(&file);
  ApplyWindows(file);
  CopyCommonFields(file);
  PrefList.PrefDataRange = kDefaultDataRange;
  gDataRange.store(static_cast<float>(kDefaultDataRange));
  PrefList.PrefVideoEnabled = file.PrefVideoEnabled;
  PrefList.PrefVideoInDevice = file.PrefVideoInDevice;
  PrefList.PrefVideoResolution = file.PrefVideoResolution;
  PrefList.PrefMaxVideoObjects = file.PrefMaxVideoObjects;
  PrefList.PrefSerialBaudrate = file.PrefSerialBaudrate;
}

// Writes the image whose base is the file LoadPrefs read, if any, with the live values written
// over it.
bool SavePrefs() {
  ConvertPrefsToBig(&temPrefs);
  return WritePrefsFile(PrefsDirectory(), temPrefs);
}

// A null pointer or no displays leaves the rectangle unchanged. Otherwise the size is capped to
// the desk. With one display the window is also moved inside the usable desk, and in every case
// its top is pushed down to at least 35.
void CheckDisplayBounds(PrefRect* bounds) {
  if (bounds == nullptr) return;
  PrefsHooks& h = GetPrefsHooks();
  const int displays = h.DisplayCount();
  if (displays <= 0) return;
  int top = bounds->top, left = bounds->left, bottom = bounds->bottom, right = bounds->right;
  // No larger than the desk, whatever the file says: a window of tens of thousands of pixels
  // holds gigabytes for its backing store. The height leaves room for the menu bar at the top.
  const PrefRect whole = displays == 1 ? h.UsableDesk() : h.WholeDesk();
  const int maxWidth = std::max(1, whole.right - whole.left);
  const int maxHeight = std::max(1, whole.bottom - std::max<int>(whole.top, 35));
  if (right - left > maxWidth) right = left + maxWidth;
  // Traced with one display and a usable desk of 1440 by 900: rectangle top -50, left 100, bottom
  // 300, right 600. The height cap is 865, so the rectangle is not shrunk. The top becomes 0, then
  // 35 from the rule at 34, and the bottom becomes 335.
  if (bottom - top > maxHeight) bottom = top + maxHeight;
  if (displays == 1) {
    const PrefRect desk = h.UsableDesk();
    const int height = bottom - top, width = right - left;
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    // A rectangle wholly above or left of the screen keeps its size rather than vanishing.
    if (bottom <= top && height > 0) bottom = top + height;
    if (right <= left && width > 0) right = left + width;
    if (bottom > desk.bottom) {
      const int over = bottom - desk.bottom;
      top -= over;
      bottom -= over;
    }
    if (right > desk.right) {
      const int over = right - desk.right;
      left -= over;
      right -= over;
    }
  }
  if (top <= 34) {
    const int down = 35 - top;
    top += down;
    bottom += down;
  }
  // Values are clamped to the int16_t range before narrowing, so a far-off value cannot wrap
  // around to the other side.
  auto to16 = [](int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
  *bounds = {to16(top), to16(left), to16(bottom), to16(right)};
}

// n must be 0 to kPrefObjectLists - 1. A count of 0 or less leaves the channel's colours as they
// are; a larger count is capped at kPrefColorsPerList.
void SetObjectPrefColors(OVChannel* channel, int n) {
  if (channel == nullptr || n < 0 || n >= kPrefObjectLists) return;
  const int32_t count = PrefList.PrefObjectColorCounts[n];
  if (count <= 0) return;
  const uint32_t used = static_cast<uint32_t>(std::min<int32_t>(count, kPrefColorsPerList));
  OVFilterSetColorValues(channel, PrefList.PrefObjectColors[n], used);
}

// Also ticks the control, so the window agrees with the record.
void PrefsUseAllHidDevices() {
  PrefList.PrefAllDevices = 1;
  GetPrefsHooks().SetControlValue(kCtlAllDevices, 1);
}

// Returns to the start-up state. Clearing gListCountsApplied makes the next ApplyListCounts size
// the lists from the record again.
void ResetPrefsState() {
  gAbsentAudio = AbsentAudio{};
  PrefList = v4Prefs();
  OldPrefs = v4Prefs();
  temPrefs = PrefsImage();
  gDefaultPrefsHooks = PrefsHooks();
  gPrefsHooks = nullptr;
  gListCountsApplied = false;
  SetPrefsDirectory({});
}

// ---- OSC output fields ---------------------------------------------------------------------------

int gOSCNameEdit = 0;
// The commit functions below clear these flags after handling their field.
int gOSCAdressEdit = 0;
int gOSCPortEdit = 0;

namespace {

// The control is 399 + field. Names 1 to 5 map to 400 to 404, addresses 12 to 15 to 411 to 414,
// ports 21 to 25 to 420 to 424, and the input port 103 to 502.
constexpr int kOSCFieldBase = 399;
constexpr size_t kCommittedTextBytes = 128;

// Overlong text is cut to 128 bytes at a UTF-8 boundary before any check runs.
std::string FieldTextOf(int control) {
  std::string text = GetPrefsHooks().ControlText(control);
  if (text.size() > kCommittedTextBytes) text = std::string(CutUtf8(text, kCommittedTextBytes));
  return text;
}

// Trims only spaces and tabs; other whitespace stays and fails the later checks.
std::string_view TrimBlanks(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

namespace {

// Four numbers from 0 to 255 joined by dots, each without a leading zero (which some resolvers
// read as octal).
bool IsDottedIPv4(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (i <= text.size()) {
    const size_t dot = std::min(text.find('.', i), text.size());
    const std::string_view part = text.substr(i, dot - i);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (char c : part) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    i = dot + 1;
    if (dot == text.size()) break;
  }
  return parts == 4;
}

// An IPv6 address as inet_pton reads it, with a zone ("fe80::1%eth0") when it names one.
bool IsIPv6Literal(std::string_view text) {
  // Whatever follows the first '%' is the zone, as in "fe80::1%eth0". inet_pton checks only the
  // part before it.
  const size_t percent = text.find('%');
  const std::string address(text.substr(0, percent));
  in6_addr parsed{};
  if (address.empty() || inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  if (percent == std::string_view::npos) return true;
  const std::string_view zone = text.substr(percent + 1);
  if (zone.empty()) return false;
  for (char c : zone)
    if (!IsDigit(c) && !IsAsciiLetter(c) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

// A name a resolver looks up: labels of 1 to 63 letters, digits, hyphens and underscores (which
// hosts files and container names use), none beginning or ending with a hyphen, joined by dots,
// at most 253 characters; one dot may end it (a name given in full).
bool IsHostName(std::string_view text) {
  // One trailing dot is dropped. A further dot, as in "a..b" or "host..", leaves an empty label,
  // which fails.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text.size() > 253) return false;
  size_t i = 0;
  while (i <= text.size()) {
    const size_t dot = std::min(text.find('.', i), text.size());
    const std::string_view label = text.substr(i, dot - i);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!IsDigit(c) && !IsAsciiLetter(c) && c != '-' && c != '_') return false;
    i = dot + 1;
    if (dot == text.size()) break;
  }
  return true;
}

}  // namespace

// 254 allows the 253 characters of a name plus its trailing dot. Traced: "123" is all digits, so
// it is tested as IPv4 and fails. Any text with ':' is tested only as IPv6.
bool IsOSCHostAddress(std::string_view text) {
  if (text.empty() || text.size() > 254) return false;
  // Digits and dots only: a dotted IPv4 address and nothing else (no name is all numbers).
  if (text.find_first_not_of("0123456789.") == std::string_view::npos) return IsDottedIPv4(text);
  if (text.find(':') != std::string_view::npos) return IsIPv6Literal(text);
  return IsHostName(text);
}

namespace {

// Commits a name or an address field into `stored`. A text that is refused (a pipe character,
// nothing at all, an address that is no host address) is told with a message and the field shows
// the text in force again. True when the stored text changed.
bool CommitOSCText(int control, char* stored, bool address) {
  // The text is cut to kPrefOSCFieldChars characters. Addresses are trimmed of blanks; names keep
  // them but must not be all blanks. A pipe is refused first, with its own alert.
  std::string text(CutUtf8Chars(FieldTextOf(control), kPrefOSCFieldChars));
  if (address) text = std::string(TrimBlanks(text));
  const std::string inForce(FieldText(stored, kPrefOSCFieldBytes));
  const auto refuse = [&](std::string_view title, const std::string& why) {
    GetPrefsHooks().SetControlText(control, inForce);
    MyAlert(title, why);
    return false;
  };
  if (text.find('|') != std::string::npos) {
    GetPrefsHooks().SetControlText(control, inForce);
    WarnAlert(kAlertPipeCharacter);
    return false;
  }
  if (address && !IsOSCHostAddress(text)) {
    return refuse("Not a host address!",
                  "\"" + text +
                      "\" is not a host address: an address is four numbers from 0 to 255 joined by dots, an "
                      "IPv6 address, or a host name of letters, digits, hyphens and underscores in parts "
                      "joined by dots. The address stays \"" + inForce + "\".");
  }
  if (!address && TrimBlanks(text).empty())
    return refuse("No name!", "An OSC destination needs a name. The name stays \"" + inForce + "\".");
  CopyToField(stored, kPrefOSCFieldBytes, text);
  GetPrefsHooks().SetControlText(control, text);
  // The comparison uses the stored field after the copy, because CopyToField may cut the text
  // further. Text that is committed unchanged returns false.
  return std::string_view(FieldText(stored, kPrefOSCFieldBytes)) != inForce;
}

}  // namespace

// Fields 1 to 5 are destinations 0 to 4. Only a real change marks the configuration as changed.
void ChangeOSCPortName(int field) {
  if (field < 1 || field > 5) return;
  if (CommitOSCText(kOSCFieldBase + field, OSCNameField(PrefList, field - 1), false)) gConfigChanged = 1;
  gOSCNameEdit = 0;
}

// Fields 12 to 15 are clients 0 to 3.
void SetOSCPortAdress(int field) {
  if (field < 12 || field > 15) return;
  if (CommitOSCText(kOSCFieldBase + field, OSCAddressField(PrefList, field - 12), true)) gConfigChanged = 1;
  gOSCAdressEdit = 0;
}

// The text may have blanks around it, and the rest must be 1 to 5 digits with no sign. The 5-digit
// limit keeps the value within int32_t. Traced: " 8000 " gives 8000, while "0" and "70000" fail
// the 1 to 65535 check.
bool ParsePortField(std::string_view text, int32_t* port) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e || e - b > 5) return false;
  int32_t value = 0;
  for (size_t i = b; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

// Fields 21 to 25 are the five destination ports, and field 103 is the OSC input port; any other
// field is ignored. The edit flag is cleared before parsing, so both outcomes clear it.
void SetOSCPortID(int field) {
  int32_t* stored = nullptr;
  if (field >= 21 && field <= 25) stored = &OSCPortField(PrefList, field - 21);
  else if (field == 103) stored = &PrefList.PrefOSCInPort;
  if (stored == nullptr) return;
  const int control = kOSCFieldBase + field;
  const std::string text = FieldTextOf(control);
  int32_t port = 0;
  gOSCPortEdit = 0;
  if (!ParsePortField(text, &port)) {
    // Refused: the field shows the port in force again, and nothing changes.
    GetPrefsHooks().SetControlText(control, FormatInt(*stored));
    MyAlert("Not a UDP port!",
            "\"" + std::string(CutUtf8Chars(text, 32)) +
                "\" is not a port number: a port is a whole number from 1 to 65535. The port stays " +
                FormatInt(*stored) + ".");
    return;
  }
  // The field shows the number in its canonical form, so "08000" is shown as "8000".
  GetPrefsHooks().SetControlText(control, FormatInt(port));
  if (port == *stored) return;
  *stored = port;
  gConfigChanged = 1;
}

// Gives the port popup the five destination names as stored.
void ChangeOSCPortMenu() {
  const OSCOutSettings settings = SettingsFromPrefs();
  std::array<std::string, 5> names;
  std::copy(std::begin(settings.names), std::end(settings.names), names.begin());
  GetPrefsHooks().SetOSCPortPopupNames(names);
}

// Applies the stored destinations at once and marks the configuration as changed.
void ChangeOSCPortAdresses() {
  ChangeOSCPortAdresses(SettingsFromPrefs());
  gConfigChanged = 1;
}

// Commits every field in order: addresses, names, the menu, then ports. It then resolves the hosts
// outside the pause and swaps the sockets inside it. The configuration is marked as changed even
// when no field changed.
void SetOSCOutPorts() {
  for (int f = 12; f <= 15; ++f) SetOSCPortAdress(f);
  for (int f = 1; f <= 5; ++f) ChangeOSCPortName(f);
  ChangeOSCPortMenu();
  for (int f = 21; f <= 25; ++f) SetOSCPortID(f);
  // Host names are resolved while the engine runs; only the swap of the sockets pauses it.
  OSCPreparedDestinations prepared = PrepareOSCPortAdresses(SettingsFromPrefs());
  EnginePause pause;
  AdoptOSCPortAdresses(prepared);
  gConfigChanged = 1;
}

}  // namespace zm
