// What every file of a configuration package shares: the file names and root elements, the
// encoding of values in a value list, the comment block at a file's head, and the checks of the
// numbers a reader takes from a file.
//
// Texts are UTF-8 in memory and in the files; a text read back into a record's fixed-size field
// is cut at a character boundary to the field's size minus one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/nodesmith_api.h"

namespace zm {

struct SerialPref;

// ---- Files and root elements ------------------------------------------------------------------
inline constexpr std::string_view kPreferencesFileName = "zalMPreferences.xml";
inline constexpr std::string_view kVariablesFileName = "zalMVariables.xml";
inline constexpr std::string_view kTablesFileName = "zalMTables.xml";
inline constexpr std::string_view kTimersFileName = "zalMTimers.xml";
inline constexpr std::string_view kOSCMessagesFileName = "zalMOSCMessages.xml";
inline constexpr std::string_view kVideoFileName = "zalMVideo.xml";
// "zalMActionsFile%d.xml" and "zalMPatchesState%d.xml", numbered from 1.
std::string ActionsFileName(int number);
std::string PatchesStateFileName(int number);

inline constexpr std::string_view kCommentElement = "COMMENT";

// The query path of a root element: ".//" + root + "/".
std::string RootPath(std::string_view root);
// An item element name: prefix + number ("Action" and 3 give "Action3").
std::string ItemName(std::string_view prefix, int number);

// ---- Value encoding -------------------------------------------------------------------------------
std::string intToCFStr(long value);
std::string longToCFStr(long value);
std::string boolToCFStr(unsigned char value);
// A fraction stored as an integer: value times factor, truncated toward zero (saturating); a
// product within float precision of an integer is that integer (what a file gave comes back).
std::string fractionToCFStr(float value, double factor);

// The integer value of a value: leading blanks skipped, an optional sign and the digits that
// follow, clamped to the 32-bit range; 0 when the value does not begin with a number. An index
// beyond the list gives 0.
int arrayValueToInt(const ValueList& values, size_t index);
// False when value `index` is there but is not a decimal integer of at most 32 bits (blanks around
// it aside), so that arrayValueToInt would read a number the file does not hold.
bool arrayValueIsInt(const ValueList& values, size_t index);
long arrayValueToLong(const ValueList& values, size_t index);
// True when the value equals "true", letter case ignored.
bool arrayValueToBool(const ValueList& values, size_t index);
// The value as text (empty beyond the list).
std::string arrayValueToCStr(const ValueList& values, size_t index);
// Copies a value into a C-string field of `fieldSize` bytes, at most fieldSize - 1 bytes of text.
void arrayValueToField(const ValueList& values, size_t index, char* field, size_t fieldSize);

// ---- Comment blocks -----------------------------------------------------------------------------
// The line kinds of a comment block.
std::string CommentBanner(int width);
std::string CommentSeparator(int width);
std::string CommentBlank(int width);
std::string CommentIndexHeading(int indexWidth);
// " " + id (3 wide) + ":  " + name (nameWidth wide) + "(" + type + ")" (typeWidth wide).
std::string CommentIndexLine(std::string_view id, std::string_view name, std::string_view type, int nameWidth,
                             int typeWidth);
std::string CommentPadded(std::string_view text, int width);
// Writes the COMMENT collection with one comment per line and returns to the root.
void WriteCommentBlock(const std::vector<std::string>& lines);

// ---- Checked numbers ------------------------------------------------------------------------------
// Reports a value that was replaced by its default, in the error report (query: the element's
// query text) and on standard output.
void ReportValueProblem(const std::string& query, const std::string& problem);
// A value that was dealt with otherwise than by its default: `outcome` ("-> ...") says how.
void ReportValueProblem(const std::string& query, const std::string& problem, const std::string& outcome);
// `value` when lo <= value <= hi; otherwise `fallback` and a report naming the value.
int CheckedValue(int value, int lo, int hi, int fallback, const std::string& query, std::string_view what);

// ---- Counts the preferences file of a package gives ------------------------------------------------
inline constexpr int kDefaultActionsPerFile = 100;
// The number of actions the package says it holds, and the actions per file.
extern int gMaxActionsCreate;
extern int gMaxActionsFile;

// ---- What the readers need from the rest of the program ----------------------------------------------
// The program installs its implementation; tests install a fake. With none installed the defaults
// below apply.
class ConfigFileHooks {
 public:
  virtual ~ConfigFileHooks() = default;
  // A timer line names timer `count` - 1, which the list lacks: the preferred number of timers
  // becomes `count` and the missing timers are added.
  virtual void AddMissingTimers(int count) { (void)count; }
  // The serial board settings list.
  virtual int NumSerialPrefs() { return 0; }
  virtual SerialPref* SerialPrefAt(int index) {
    (void)index;
    return nullptr;
  }
  // The OSC input port (default of an OSC message's port).
  virtual int OSCInputPort() { return 6666; }

  // The tracked video objects (the video sources own them).
  // Removes every video object, browser row and tracker channel; gMaxVideoObjects becomes 0.
  virtual void RemoveVideoObjects() {}
  // Adds one tracker channel: with a filter count of 1 or more one with these settings, else a
  // default channel. Returns the new channel's index, or -1 when none was added.
  virtual int AddVideoChannel(int filterCount, const int16_t types[4], const bool flags[4], const int vars[9],
                              const char* name) {
    (void)filterCount;
    (void)types;
    (void)flags;
    (void)vars;
    (void)name;
    return -1;
  }
  // Adds default channels up to gMaxVideoObjects and rebuilds the object list and its browser.
  virtual void CreateVideoObjects() {}
  // Gives a channel the colours the preferences record stores for that object.
  virtual void SetObjectPrefColors(int channel) { (void)channel; }
  // The preferred number of video objects.
  virtual int PrefMaxVideoObjects() { return 0; }
  virtual void SetPrefMaxVideoObjects(int count) { (void)count; }
};
// Not owned; null restores the defaults.
void SetConfigFileHooks(ConfigFileHooks* hooks);
ConfigFileHooks& GetConfigFileHooks();

// Back to the start values (tests).
void ResetConfigFileState();

}  // namespace zm
