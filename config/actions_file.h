// The actions of a configuration in its package: files "zalMActionsFile%d.xml" of at most 100
// actions each, numbered from 1; the actions are numbered from 1 across all files.
//
// Each action is a collection `Action%d` of the value elements General, Behavior, Change,
// Continue, Store, GenerateOutput, State and OutputEvent and the collection OUTEvent (outStatus,
// Midi, OSC). Fractions are stored as integers: the filter times 4096, the behaviour factor times
// 100, the activity time times 127, and the slider-range values times 65536 (rounded), with 65536
// written as the action's slider range so that the reader divides by the range found in the file.
//
// The six slider-range values are values in data units, held as the hundredths of a data unit the
// window shows (ShownHundredths): 65536ths cannot carry those at most data ranges. So each is also
// written as its hundredths after the values every reader knows (Change 7, Continue 7 and 8,
// Store 10, GenerateOutput 7 and 8), and General's ninth value is their divisor (100 times the
// data range); the reader prefers them. Packages without them (older versions cut the 65536ths
// off below) give the number the window showed at the package's data range, a whole data unit
// where one lies within the 65536th.
//
// A hand-edited package is read as well as it can be, and every value it does not hold as this
// program writes it is named in the Error Alerts window with what was used: a divisor that is not
// 100 x the package's data range (the hundredths are then divided by that, unless they agree with
// the 65536ths only when divided by the divisor given); hundredths that disagree with the 65536ths
// beside them (the 65536ths, which every version reads, are used); a number that is no number
// (the other one is used); and a value beyond what the window can set, from 0 to the data range
// (the change operand) or to one drag of the number field above it (the values that have one,
// TopHundredths), which is held to that range.
//
// The fixed OSC value is written twice: its integer part in its own place, as files always had it,
// and, as a ninth OSC value, times kOSCValueFactor, which the reader prefers when present (older
// files hold only the integer part, which is read as the value).
#pragma once

#include <string>
#include <vector>

namespace zm {

struct _action;

inline constexpr int kActionsPerFile = 100;
inline constexpr int kSliderRangeWritten = 65536;
inline constexpr double kOSCValueFactor = 127.0 * 65536.0;

// Writes every actions file into the package in memory; the result is the last file's
// CreateXMLFile result (false when there is no action or the XML functions are not bound).
bool WriteActionsXMLDoc();
// Appends `Action%d` (index + 1) at the active node with all its children and returns to it.
void WriteActionWithNum(const _action* action, int index);

// Reads every actions file of the package into ActionList and gMaxActions, for the
// gMaxActionsCreate actions the package says it holds (at most the list's capacity; more is
// reported). The list is expected empty (a load clears it first); whatever it holds is freed.
// Missing files and elements give default actions. The result is the last GetXMLDoc result.
bool ReadActionsXMLDoc();
// Reads `Action%d` (index + 1) into `record`; false when the element is missing, in which case a
// default action is appended with CreateAction (it takes place `index` when gMaxActions == index)
// and `record` is left untouched.
bool ReadActionWithNum(_action* record, int index);

// The comment block of an actions file, one entry per line.
std::vector<std::string> ActionCommentLines();
void CreateActionCommentNodes();

}  // namespace zm
