// The preferences window's rules without Qt: the commands of its controls, OK (SetZalMoraPrefs),
// Cancel (RestorePreferences), the live texts of its sliders and Tab committing a pending OSC
// field edit. The controls (signature 'Fprf') are reached through PrefsHooks (config/prefs.h);
// what OK and the immediate commands change outside the record goes through PrefWindowActions,
// whose defaults act on the program and which tests replace to watch them.
// GUI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/command_code.h"

namespace zm {

// Controls of the preferences window.
inline constexpr int kPrefMaxElementsPopup = 199;
inline constexpr int kPrefAllDevicesBox = 200;
inline constexpr int kPrefSynthBox = 201;
inline constexpr int kPrefThruInPopup = 202;
inline constexpr int kPrefThruOutPopup = 203;
inline constexpr int kPrefDefaultOutPopup = 204;
inline constexpr int kPrefTimerSlider = 300;
inline constexpr int kPrefTimerText = 301;
inline constexpr int kPrefOSCNameFirst = 400;     // 400 local, 401..404 clients
inline constexpr int kPrefOSCAddressFirst = 411;  // 411..414 clients
inline constexpr int kPrefOSCPortFirst = 420;     // 420 local, 421..424 clients
inline constexpr int kPrefOSCMessagesSlider = 500;
inline constexpr int kPrefOSCMessagesText = 501;
inline constexpr int kPrefOSCInPortField = 502;
inline constexpr int kPrefDataRangeRadio = 600;  // 1: 127, 2: custom
inline constexpr int kPrefDataRangeField = 601;
inline constexpr int kPrefAudioDevicePopup = 700;
inline constexpr int kPrefAudioFramePopup = 701;
inline constexpr int kPrefAudioBox = 702;
inline constexpr int kPrefWiiPopup = 800;
inline constexpr int kPrefSerialBox = 803;
inline constexpr int kPrefSerialBaudPopup = 804;
inline constexpr int kPrefCameraPopup = 900;
inline constexpr int kPrefResolutionPopup = 901;
inline constexpr int kPrefVideoBox = 902;
inline constexpr int kPrefVideoSlider = 903;
inline constexpr int kPrefVideoText = 904;
inline constexpr int kPrefPollingSlider = 1100;
inline constexpr int kPrefPollingText = 1101;

inline constexpr int kPrefSynthItem = 3;  // item of the MIDI output popups naming the synthesizer
inline constexpr int kPrefSerialBaudItems = 4;
inline constexpr int kPrefFileMenuSerialItem = 8;

// What the window changes outside the preferences record. The defaults act on the program.
class PrefWindowActions {
 public:
  virtual ~PrefWindowActions() = default;
  virtual void RebuildHidDevices();
  // Closes the synthesizer (its flags are cleared by the caller first).
  virtual void KillSynth();
  virtual int NumWiiConnected();
  virtual int MaxWiiRemotes();
  virtual void SetMaxWiiRemotes(int count);
  virtual int SearchedWii();
  virtual void StopWiiInquiry();
  virtual void SearchNextWii();
  virtual void SetWiiEnabled(bool on);
  // Rescans the serial boards; returns whether serial input is on afterwards.
  virtual int RescanSerialBoards();
  // Serial input follows the preference at once (boards released when it is off). Returns
  // whether serial input is on.
  virtual int FollowSerialSwitch();
  virtual void SetAudioEnabled(int on);
  // Video on: the camera opened (the tracker started if needed) and the video lines bound; off:
  // the camera closed.
  virtual void SetVideoEnabled(int on);
  // Capture size 1 full, 2 half, 3 quarter.
  virtual void SetVideoResolution(int r);
  // The action editor's read-outs in user units after a new data range.
  virtual void UpdateGUIRange();
  virtual void SetBusyCursor(bool busy) { (void)busy; }
  // Re-points the five OSC senders to PrefList's hosts and ports and names the action editor's
  // OSC popup after them; the engine is paused around the swap.
  virtual void ApplyOSCDestinations();
  virtual void ApplyOSCInputPort();
  // The OSC input has messages to listen for but could not open its port.
  virtual bool OSCInputOffForFailure();
  // PrefMaxTimers, PrefMaxOSCMessages and gMaxVideoObjects applied to their lists.
  virtual void ApplyTimers();
  virtual void ApplyOSCMessages();
  virtual void ApplyVideoObjects();
};
// Not owned; null restores the defaults.
void SetPrefWindowActions(PrefWindowActions* actions);
PrefWindowActions& GetPrefWindowActions();

// The audio device and frame size chosen with 'Adev' and 'Avec' (taken from the input in use when
// the window is shown, applied by OK).
extern int gPrefChosenAudioDevice;
extern int gPrefChosenFrameSize;

// The Preferences command: OldPrefs := PrefList (the window is shown by the caller).
void TakeOldPrefs();
// The live text of a slider: 301 "%d Timers", 1101 "%d ms", 501 "%d OSC messages",
// 904 "%d Objects"; "" for another control.
std::string PrefSliderText(int slider, int value);
// A slider moved: its text follows.
void PrefSliderMoved(int slider, int value);
// Commits the first pending OSC field edit (names, then addresses, then ports).
void CommitPendingOSCEdit();
// Tab pressed in the window.
void PrefWindowTab();
// The window's commands; false for a command it does not take. 'ok  ' and 'not!' leave the
// hiding of the window to the caller.
bool PrefWindowCommand(CommandCode command);

// The values set in the windows that a change of the data range from `from` to `to` moves to
// another number, one line each ("Action 2 "Kick", Continue X: 470.55 becomes 47.06", "Variable
// 1 "X": ..."): the action values their settings use and every variable's initial value. The
// action values that change while their settings do not use them are counted in `unused`.
std::vector<std::string> ValuesChangedByRange(float from, float to, int* unused);
// OK. Refused (false, nothing applied) with a message when the custom data range is not one; the
// data range controls then show the range in force. A change of the data range that reshapes
// tables or changes values is told first, and Go Back refuses it in the same way.
bool SetZalMoraPrefs();
// Cancel: the record as the window found it, and every control showing it again.
void RestorePreferences();
// Every control shows the record and the settings in force (the input devices, the capture size,
// the tracked objects): called as the window opens and by Cancel.
void ShowPrefControls();

// The custom data range typed into field 601: at most 16 characters, a whole number from 1 to the
// largest range the record keeps (blanks around it allowed); nothing for any other text.
std::optional<int> ParseCustomDataRange(const std::string& text);
// False when the last OK was refused (a data range the program cannot take): nothing was applied
// and the window stays open.
bool PrefOkTaken();

// Tests: the pending edits, the remembered choices and the actions back to the start.
void ResetPrefWindowState();

}  // namespace zm
