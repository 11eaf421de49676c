// The application preferences: the record `v4Prefs`, its live copy `PrefList`, the binary
// preferences file read at start-up and written at quit, and `UseLoadedPrefs`, which applies the
// record to the engine, the sources and the preferences window's controls.
//
// The file keeps the classic 11084-byte layout: every integer big-endian, strings NUL-terminated
// 8-bit Mac OS Roman. In memory the strings are UTF-8; they are converted where the file is read
// and written. Files of earlier versions hold the first 4112 bytes of the same layout.
//
// Everything here runs on the GUI thread. What the preferences reach outside the engine and the
// source modules (windows, controls, MIDI thru, the synthesizer, audio, Wii, serial, the camera)
// goes through PrefsHooks, which the program implements and tests fake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tracker/tracker.h"

namespace zm {

// ---- Sizes and limits ---------------------------------------------------------------------------
inline constexpr size_t kPrefsFileSize = 11084;    // current file
inline constexpr size_t kPrefsOldFileSize = 4112;  // files of earlier versions
inline constexpr int kPrefObjectLists = 10;        // colour lists of tracked video objects
inline constexpr int kPrefColorsPerList = 128;     // entries of one colour list
// Characters the name fields hold in the file (the terminator takes the last byte).
inline constexpr size_t kPrefPortNameChars = 63;
inline constexpr size_t kPrefOSCFieldChars = 31;
// In memory the same characters as UTF-8: at most three bytes each, plus the terminator.
inline constexpr size_t kPrefPortNameBytes = kPrefPortNameChars * 3 + 1;
inline constexpr size_t kPrefOSCFieldBytes = kPrefOSCFieldChars * 3 + 1;
inline constexpr int kPrefOSCClients = 4;
// Largest counts a file may hold; larger ones fall back to their defaults.
inline constexpr int32_t kPrefMaxTimersLimit = 10;        // the timer list's capacity
inline constexpr int32_t kPrefMaxOSCMessagesLimit = 100;  // OSC message slots
inline constexpr int32_t kPrefMaxWiiRemotesLimit = 4;     // remotes the Wii source serves
inline constexpr int32_t kPrefMaxVideoObjectsLimit = 10;  // tracker channels
inline constexpr int32_t kPrefMaxPollingInterval = 1000;  // ticks (1 s)
inline constexpr int32_t kPrefMaxInputDevice = 1023;     // index of an audio or video input
inline constexpr int32_t kPrefMaxDataRange = 65535;
// Frame sizes the audio input offers, as its popup lists them (items 1..10).
inline constexpr std::array<int32_t, 10> kPrefFrameSizes = {
    64, 128, 256, 512, 1024, 2048, 0, 0, 0, 0};

// The fallback host of an OSC client whose address is empty, and the default of a new record.
inline constexpr const char* kPrefOSCFallbackHost = "127.0.0.1";

// A window rectangle in global coordinates.
struct PrefRect {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
  bool operator==(const PrefRect&) const = default;
};

struct PrefWindow {
  int32_t WindFlag = 0;  // this window is the shown view
  PrefRect WindBounds;   // content bounds
  bool operator==(const PrefWindow&) const = default;
};

// The preferences record. Field order follows the file; offsets are those of the file.
struct v4Prefs {
  int32_t PrefAllDevices = 0;                        // 0
  int32_t PrefQuickSynth = 0;                        // 4
  int32_t PrefMidiIn = 0;                            // 8
  int32_t PrefMidiOut = 0;                           // 12
  uint8_t PrefReserved0[68] = {};                    // 16, kept as read
  PrefWindow ConfigWindow;                           // 84
  PrefWindow StatusWindow;                           // 96
  int32_t AutoConfigure = 0;                         // 108
  int32_t PrefReserved1 = 0;                         // 112, kept as read
  int32_t PrefDefaultOut = 0;                        // 116
  int32_t PrefReserved2 = 0;                         // 120, kept as read
  char PrefPortName[kPrefPortNameBytes] = {};        // 124 (64 bytes in the file)
  int32_t PrefMaxElements = 0;                       // 188
  int32_t PrefMaxTimers = 0;                         // 192
  char PrefOSCLocalName[kPrefOSCFieldBytes] = {};    // 196 (32 bytes each in the file)
  char PrefOSClient1Name[kPrefOSCFieldBytes] = {};   // 228
  char PrefOSClient2Name[kPrefOSCFieldBytes] = {};   // 260
  char PrefOSClient3Name[kPrefOSCFieldBytes] = {};   // 292
  char PrefOSClient4Name[kPrefOSCFieldBytes] = {};   // 324
  char PrefOSCAdress1Name[kPrefOSCFieldBytes] = {};  // 356
  char PrefOSCAdress2Name[kPrefOSCFieldBytes] = {};  // 388
  char PrefOSCAdress3Name[kPrefOSCFieldBytes] = {};  // 420
  char PrefOSCAdress4Name[kPrefOSCFieldBytes] = {};  // 452
  int32_t PrefOSCLocalPort = 0;                      // 484
  int32_t PrefOSClient1Port = 0;                     // 488
  int32_t PrefOSClient2Port = 0;                     // 492
  int32_t PrefOSClient3Port = 0;                     // 496
  int32_t PrefOSClient4Port = 0;                     // 500
  int32_t PrefMaxOSCMessages = 0;                    // 504
  int32_t PrefOSCInPort = 0;                         // 508
  int32_t PrefDataRange = 0;                         // 512
  int32_t PrefAudioInDevice = 0;                     // 516
  int32_t PrefAudioFrameSize = 0;                    // 520
  int32_t PrefAudioEnabled = 0;                      // 524
  int32_t PrefMaxWiiRemotes = 0;                     // 528
  int32_t PrefVideoEnabled = 0;                      // 532
  int32_t PrefVideoInDevice = 0;                     // 536
  int32_t PrefVideoResolution = 0;                   // 540
  int32_t PrefMaxVideoObjects = 0;                   // 544
  OVColorValue PrefObjectColors[kPrefObjectLists][kPrefColorsPerList] = {};  // 548
  int32_t PrefObjectColorCounts[kPrefObjectLists] = {};                      // 10788
  int32_t PrefSerialEnabled = 0;                                             // 10828
  int32_t PrefSerialBaudrate = 0;                                            // 10832
  int32_t PrefPollingInterval = 0;                                           // 10836
  uint8_t PrefReservedTail[244] = {};                                        // 10840, kept as read
  bool operator==(const v4Prefs&) const = default;
};

// The file image: the bytes as they stand in the file.
struct PrefsImage {
  uint8_t bytes[kPrefsFileSize] = {};
};

// ---- Globals ------------------------------------------------------------------------------------
extern v4Prefs PrefList;     // the live record
extern v4Prefs OldPrefs;     // taken when the preferences window opens (for Cancel)
extern PrefsImage temPrefs;  // the file image: read at start-up, rebuilt and written at quit

// ---- What the preferences reach outside the engine and the source modules ----------------------
// Windows whose rectangles the record keeps.
enum PrefWindowKind : int { kPrefMainWindow = 0, kPrefStatusWindow = 1 };
// Where MIDI thru output goes.
enum class ThruOutput : int { kVirtual, kSynth, kDestination };

struct AudioPrefSettings {
  int32_t enabled = 0;
  int32_t device = 0;
  int32_t frameSize = 512;
};

class PrefsHooks {
 public:
  virtual ~PrefsHooks() = default;

  // Preferences window (controls of signature 'Fprf').
  virtual void SetControlValue(int control, int value) { (void)control, (void)value; }
  virtual void SetControlText(int control, const std::string& text) { (void)control, (void)text; }
  // The text of a text field (at most 128 bytes are used).
  virtual std::string ControlText(int control) {
    (void)control;
    return {};
  }
  virtual void EnableControl(int control, bool enabled) { (void)control, (void)enabled; }
  // The value a control shows: a checkbox 0 or 1, a popup its 1-based item, a slider its
  // position, the data-range radio group 1 or 2; 0 for a control that is not there.
  virtual int ControlValue(int control) {
    (void)control;
    return 0;
  }
  virtual void EnableControlItem(int control, int item, bool enabled) {
    (void)control, (void)item, (void)enabled;
  }
  // The action editor's MIDI port popup: item 3, the synthesizer.
  virtual void EnableActionSynthItem(bool enabled) { (void)enabled; }
  // The main window's OSC port popup: items 1..5 named local, client 1..4.
  virtual void SetOSCPortPopupNames(const std::array<std::string, 5>& names) { (void)names; }
  // The file menu's item 8 (serial boards).
  virtual void EnableSerialMenuItem(bool enabled) { (void)enabled; }

  // Windows: which one is the shown view (gDataShown, gStatusShown of the shell). The defaults
  // keep the flags here.
  virtual void SetDataShown(bool shown) { dataShown_ = shown; }
  virtual void SetStatusShown(bool shown) { statusShown_ = shown; }
  virtual bool DataShown() { return dataShown_; }
  virtual bool StatusShown() { return statusShown_; }
  // The content bounds of a window as it is now; false when unknown (the record keeps its own).
  virtual bool WindowBounds(int window, PrefRect* bounds) {
    (void)window, (void)bounds;
    return false;
  }
  // Give a window these content bounds and move it there.
  virtual void PlaceWindow(int window, const PrefRect& bounds) { (void)window, (void)bounds; }
  virtual int DisplayCount() { return 0; }
  virtual PrefRect UsableDesk() { return {22, 0, 768, 1024}; }
  // The usable area of all displays together (the bounds of their union).
  virtual PrefRect WholeDesk() { return UsableDesk(); }

  // MIDI: the software synthesizer and thru.
  virtual int InitQuickSynth() { return 0; }  // 1 when it started
  // QTSynthAvailable: the synthesizer is open (a running one is not started again).
  virtual bool SynthAvailable() { return false; }
  virtual void SetSynthAvailable(bool available) { (void)available; }
  virtual int MidiSourceCount() { return 0; }
  virtual std::string MidiSourceName(int index) {
    (void)index;
    return {};
  }
  virtual int32_t MidiSourceUniqueID(int index) {
    (void)index;
    return 0;
  }
  virtual void SetThruPortID(int32_t uniqueID) { (void)uniqueID; }
  // Entries of the destination table (the two virtual sources first).
  virtual int MidiDestinationCount() { return 0; }
  // destIndex: the entry of the destination table for kVirtual and kDestination.
  virtual void SetThruOutput(ThruOutput output, int destIndex) { (void)output, (void)destIndex; }

  // Audio input: applies the settings; CurrentAudio reports them (default: as last applied).
  virtual void ApplyAudio(const AudioPrefSettings& settings) { audio_ = settings; }
  virtual AudioPrefSettings CurrentAudio() { return audio_; }
  // Whether audio input device `device` is on this machine (default: every device is).
  virtual bool AudioDevicePresent(int device) {
    (void)device;
    return true;
  }
  // Wii Remotes to search for.
  virtual void SetMaxWiiRemotes(int count) { (void)count; }
  // Video: the preferred camera; switches the tracker to it.
  virtual void ChangeVideoCamera(int camera) { camera_ = camera; }
  virtual int VideoInDevice() { return camera_; }
  // Serial boards on (default: as the record says).
  virtual bool SerialEnabled();

  // A value of the file that was out of range and replaced by its default.
  virtual void ReportProblem(const std::string& message);

 private:
  AudioPrefSettings audio_;
  int camera_ = 0;
  bool dataShown_ = true;
  bool statusShown_ = false;
};

// Not owned; null restores the defaults.
void SetPrefsHooks(PrefsHooks* hooks);
PrefsHooks& GetPrefsHooks();

// ---- OSC output fields of the preferences window ----------------------------------------------
// Pending edits of the OSC name, address and port fields (the field number, 0 for none).
extern int gOSCNameEdit;
extern int gOSCAdressEdit;
extern int gOSCPortEdit;
// Commit the text of field 399 + field: names 1..5 and addresses 12..15 keep at most 31 characters
// (a text with "|" is refused with alert 38 and the field shows the stored text again); a name
// needs a character other than blanks and an address must be a host address (blanks around it
// are dropped); ports 21..25 and the input port 103 take a port number, 1 to 65535 (blanks around
// it allowed). Any other text is refused with a message, the field shows the stored text again
// and the record keeps it. Each ends the pending edit; an accepted text is written back into the
// field and stored in PrefList, and sets gConfigChanged when it differs from the stored one.
// Other field numbers do nothing.
void ChangeOSCPortName(int field);
void SetOSCPortAdress(int field);
void SetOSCPortID(int field);
// A port field's text as a UDP port: 1 to 65535 written in decimal digits, blanks around them
// allowed; false for anything else.
bool ParsePortField(std::string_view text, int32_t* port);
// An OSC client's host: what a resolver could take, decided without asking one. A dotted IPv4
// address (four numbers from 0 to 255, no leading zeros), an IPv6 address (with a zone, such as
// "fe80::1%eth0", when it names one), or a host name: labels of letters, digits, hyphens and
// underscores, 1 to 63 characters, none beginning or ending with a hyphen, joined by dots, at most
// 253 characters, one final dot allowed. Anything else (blanks, control characters, other
// punctuation, letters beyond ASCII, a text of digits and dots that is no IPv4 address) is not.
bool IsOSCHostAddress(std::string_view text);
// Names items 1..5 of the action editor's OSC destination popup after the stored names.
void ChangeOSCPortMenu();
// Re-points the five senders to the stored hosts and ports and sets gConfigChanged (engine paused
// by the caller).
void ChangeOSCPortAdresses();
// Commits every OSC output field at once, names the popup and re-points the senders (the input
// port is not part of it). Pauses the engine around the re-pointing.
void SetOSCOutPorts();

// ---- Operations ---------------------------------------------------------------------------------
// The defaults of a new record, except the window rectangles, PrefPortName, the colour lists and
// counts, the serial fields and the reserved bytes, which keep their values; the OSC input port
// becomes 6666 and the polling interval 1.
void SetDefaultPrefValues();
// Reads the file at start-up; 1 when one was read, 0 when none (the defaults then apply).
int LoadPrefs();
// Applies PrefList; loaded = 0 sets the defaults first.
void UseLoadedPrefs(int loaded);
// Once the audio inputs have started on the applied preferences: the live audio settings they
// left are those a later change by the user is told from. Until such a change, the settings the
// preferences held for an input device this machine lacks are written back as read.
void SettleAbsentAudio();
// Writes the file at quit; false when it could not be written (the program ends normally).
bool SavePrefs();
// Fills the image from PrefList and the live state; bytes the program does not use keep theirs.
void ConvertPrefsToBig(PrefsImage* image);
// Applies an image to PrefList and the windows (the data range becomes 127).
void ConvertPrefsToHost(const PrefsImage& image);
// Moves a saved window rectangle onto the screen, no larger than the desk.
void CheckDisplayBounds(PrefRect* bounds);
// Gives tracker channel `channel` the stored colour list n (nothing when the channel does not
// exist or the list is empty).
void SetObjectPrefColors(OVChannel* channel, int n);
// The HID scan found no joystick and takes every device: the preference and its checkbox follow.
void PrefsUseAllHidDevices();

// ---- The file
// ------------------------------------------------------------------------------------
inline constexpr const char* kPrefsFileName = "ZalMora4 Preferences";
inline constexpr const char* kPrefsOldFileNames[2] = {"ZalMora2_5 Preferences",
                                                      "zalMora3 Preferences"};
// ${XDG_CONFIG_HOME:-~/.config}/zalMora, unless a directory was set for tests.
std::string PrefsDirectory();
// Empty restores the default directory.
void SetPrefsDirectory(std::string_view directory);

// Decodes `size` bytes of a file image (a current file when size >= kPrefsFileSize, an earlier
// version's when size >= kPrefsOldFileSize; the fields beyond an earlier file read as zero).
// False when the image is too short. Converts the strings to UTF-8; checks nothing else.
bool DecodePrefsImage(const uint8_t* data, size_t size, v4Prefs* out);
// Encodes every field of `prefs` into `image` (strings converted to Mac OS Roman).
void EncodePrefsImage(const v4Prefs& prefs, PrefsImage* image);
// Puts every count, index and port of a record read from a file back to its default when it is out
// of range, and reports each through `report` (its field's name, the value and the default used),
// or through the hooks when none is given. Returns the number of values replaced.
using PrefsValueReporter = std::function<void(const char* name, int32_t value, int32_t fallback)>;
int CheckPrefsRecord(v4Prefs* prefs, const PrefsValueReporter& report = {});

// Back to the start-up state: zeroed records and image, default directory, no hooks (tests).
void ResetPrefsState();

}  // namespace zm
