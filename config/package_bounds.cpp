#include "config/package_bounds.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "config/actions_file.h"
#include "config/package_layout.h"
#include "config/prefs.h"
#include "engine/capacities.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/src_hid.h"
#include "engine/src_midi.h"
#include "engine/src_osc.h"
#include "engine/src_serial.h"
#include "engine/src_video.h"
#include "engine/src_wii.h"
#include "engine/table.h"
#include "engine/timer.h"
#include "tracker/tracker.h"

namespace zm {

namespace {

// One value of a value list at its longest, with the separator " | ": a number written "%ld"
// ("-9223372036854775808"; "false" is shorter).
constexpr long kNumber = 20 + 3;
// A text field of `bytes` bytes holds at most bytes - 1 bytes of text, and a byte takes at most
// five in the file ('&' is written "&amp;", a control character "&#NN;").
constexpr long Text(size_t bytes) { return static_cast<long>(bytes - 1) * 5 + 3; }
// An element's start and end tags (names are shorter than 32 characters), its indentation (at most
// four levels of four blanks) and its line break.
constexpr long kElement = 2 * 32 + 5 + 4 * 4 + 1;
// The declaration, the root element, the comment block and the counts of a file.
constexpr long kFrame = 16 * 1024;
// Room for a file laid out otherwise than ours (wider indentation, line breaks of two bytes).
constexpr long kMargin = 2;

constexpr long Bound(long items, long itemBytes) { return kMargin * (kFrame + items * itemBytes); }

// An action: its collection, eight value elements, the OUTEvent collection and its three value
// elements; 72 values, one of them the name.
constexpr long kAction = 13 * kElement + 71 * kNumber + Text(sizeof(_action::actName));

constexpr long kPreferences =
    9 * (kElement + kNumber) +                                   // the counts
    kElement + 19 * kNumber + Text(sizeof(v4Prefs::PrefPortName)) +  // General
    2 * (kElement + 5 * kNumber) +                               // the two window places
    kElement + 5 * Text(kPrefOSCFieldBytes) +                    // OSCNames
    kElement + 4 * Text(kPrefOSCFieldBytes) +                    // OSCAdresses
    2 * (kElement + 5 * kNumber) +                               // OSCPorts, written twice
    kElement + kMaxSerialPrefs * (kElement + Text(sizeof(SerialPref::serPrefName)) + 20 * kNumber);

constexpr long kVariable = kElement + kNumber + Text(sizeof(Variable::varName));
constexpr long kTable = kElement + 2 * kNumber + Text(sizeof(_tab::tabName)) + Text(kTableInputSize);
constexpr long kTimer = kElement + 6 * kNumber + Text(sizeof(_tsrc::tsrcName));
constexpr long kOSCMessage = kElement + 7 * kNumber + Text(sizeof(_osrc::osrcName)) + Text(sizeof(_osrc::osrcAdress));
constexpr long kVideoObject = 4 * kElement + 18 * kNumber + Text(kOVNameSize);

// A patch line: its collection, its Patch element and the largest source element (an HID
// element's collection with DevID and General).
constexpr long kSourceElement = std::max({
    3 * kElement + 10 * kNumber + Text(sizeof(_sens::devProduct)) + Text(sizeof(_sens::hsrcName)),
    kElement + 3 * kNumber + Text(sizeof(_msrc::msrcName)),
    kElement + 3 * kNumber + Text(sizeof(_wsrc::wsrcName)),
    kElement + 4 * kNumber + Text(sizeof(_ssrc::ssrcName)),
    kElement + 2 * kNumber + Text(sizeof(_vsrc::vsrcName)),
});
constexpr long kPatchLine = 2 * kElement + 7 * kNumber + kSourceElement;

// `name` is prefix + a number from 1 + ".xml".
bool Numbered(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kXml = ".xml";
  if (name.size() <= prefix.size() + kXml.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - kXml.size()) != kXml)
    return false;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - kXml.size());
  return digits.front() != '0' && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

long PackageFileByteBound(std::string_view fileName) {
  if (fileName == kPreferencesFileName) return Bound(1, kPreferences);
  if (fileName == kVariablesFileName) return Bound(kMaxVariables, kVariable);
  if (fileName == kTablesFileName) return Bound(kMaxTables, kTable);
  if (fileName == kTimersFileName) return Bound(kMaxTimers, kTimer);
  if (fileName == kOSCMessagesFileName) return Bound(kMaxOSCMessages, kOSCMessage);
  if (fileName == kVideoFileName) return Bound(kMaxVideoObjects, kVideoObject);
  // A file holds at most 100 actions, whatever the list of this program takes.
  if (Numbered(fileName, "zalMActionsFile")) return Bound(kActionsPerFile, kAction);
  if (Numbered(fileName, "zalMPatchesState")) return Bound(kLinesPerState, kPatchLine);
  return 0;
}

}  // namespace zm
