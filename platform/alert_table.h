// The table of alerts, the yes/no questions, the save question and the file-error texts.
//
// Every user-facing problem is reported by an alert code. These functions run on the GUI thread,
// build the alert and hand it to the alert presenter (platform/alerts.h); they return the item the
// user hit: 1 the default button, 2 the cancel button, 3 the other button, or kAlertNotAnswered
// when nobody answered (the program is ending).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/alerts.h"

namespace zm {

enum AlertCode : int {
  kAlertNoInputDevice = 1,
  kAlertUnknownFileFormat = 2,
  kAlertOSVersion = 3,
  kAlertFileOpen = 4,
  kAlertWrongExtension = 6,
  kAlertTableSettings = 7,
  kAlertTableTooLarge = 8,
  kAlertPatchListFull = 9,
  kAlertLastAction = 10,
  kAlertLastTable = 11,
  kAlertLastVariable = 12,
  kAlertSensorsMissing = 13,
  kAlertPatchListOverflow = 14,
  kAlertMemory = 15,
  kAlertSynthInit = 16,
  kAlertDoublePrecision = 17,
  kAlertConvertedV21 = 18,
  kAlertNoNumbers = 19,
  kAlertConvertedV25 = 20,
  kAlertOtherProcessor = 23,
  kAlertOldFileFormat = 24,
  kAlertReplaceOneSensor = 25,
  kAlertReplaceHIDOnly = 26,
  kAlertOSCInit = 27,
  kAlertWiiBattery = 28,
  kAlertWiiConnect = 29,
  kAlertWiiFramework = 30,
  kAlertWiiReduce = 31,
  kAlertWiiCount = 32,
  kAlertWiiInquiryZero = 33,
  kAlertXML = 34,
  kAlertNumberFormat = 35,
  kAlertAudioDisabled = 36,
  kAlertPipeCharacter = 38,
  kAlertMaxActions = 39,
};

struct AlertEntry {
  std::string title;
  std::string text;
  std::string button;
};

// The entry of a code, or false when the code has none. Alert 32 reads the number of Wii Remotes
// to search through the provider below.
bool LookUpAlert(int code, AlertEntry* out);

// Where alert 32 reads the number of Wii Remotes to search (gMaxWiiRemotes); 0 when unset.
void SetWiiRemoteCountProvider(std::function<int()> provider);

// Shows the alert of `code`; returns the item hit, or the code itself when it has no entry.
int WarnAlert(int code);
// The same with `detail` (the object concerned and the reason) after the entry's text.
int WarnAlert(int code, std::string_view detail);
// A caution alert with one button; "OK" when `button` is empty.
int MyAlert(std::string_view title, std::string_view text, std::string_view button = {});
// A caution alert with a default and a cancel button; returns 1 or 2.
int ConfirmAlert(std::string_view title, std::string_view text, std::string_view defaultText,
                 std::string_view cancelText);
// The yes/no questions 1..9; true tells the caller: question 1, "Yes" was hit; questions 2..9,
// "No" was hit or nobody answered (abandon the operation). Any other code returns false and shows
// nothing.
bool Question(int code);
// A note alert with "Save" (1), "Cancel" (2) and "Don't save" (3).
int AskAlert(std::string_view title, std::string_view text);
// Before a change of the data range from `oldRange` to `newRange` reshapes the curves of
// `tables` (their names) or changes `values` set in the windows (a line each, saying which and
// what it becomes; `otherValues` more of settings not in use change too): a caution alert that
// names them, with "OK" (1), which changes the range, and "Go Back" (2), which keeps the range
// in force. At most kRangeAlertValueLines values are listed, and how many more there are.
inline constexpr int kRangeAlertValueLines = 20;
int DataRangeChangeAlert(int oldRange, int newRange, const std::vector<std::string>& tables,
                         const std::vector<std::string>& values, int otherValues);
// "File Error!" with the text of a file-system error code (the classic negative codes).
int FileAlert(int error);
// The text FileAlert shows for an error code.
std::string FileErrorText(int error);
// The classic error code that stands for an errno value (0 for 0, -36 "I/O Error" for the rest).
int FileErrorFromErrno(int errnum);

// The keys the alert key filter looks at; everything else is left to the system.
enum class AlertKey { Return, Enter, Escape, Period, D, Other };

// The item a key chooses in an alert: Return or Enter item 1; Esc, or Command (Ctrl) with '.',
// item 2; Command (Ctrl) with 'd' item 3. Returns 0 when the key chooses nothing or when the
// alert has no such item (the key is then left to the system).
int AlertKeyItem(AlertKey key, bool command, const AlertSpec& spec);

// Resets the mouse cursor to the arrow before a question; the UI installs it, cores leave it.
void SetCursorResetHook(std::function<void()> hook);

}  // namespace zm
