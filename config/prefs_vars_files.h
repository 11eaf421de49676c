// The configuration-wide files of a package: "zalMPreferences.xml" (the counts of every list and
// the preference values that travel with a configuration), "zalMVariables.xml", "zalMTables.xml"
// and "zalMTimers.xml".
//
// The preferences file is read first: its counts size the lists read after it. The counts of the
// tables, variables, OSC messages and timers wait in tempTables, tempVariables, tempOSCMessages
// and tempTimers until the load has cleared the old configuration. Every count taken from a file
// is checked against its list's capacity and reported when it is replaced.
//
// GUI thread only, inside a save or a load (the load pauses the engine).
#pragma once

#include <string>
#include <vector>

namespace zm {

struct Variable;
struct _tab;
struct _tsrc;

// ---- What the readers reach outside the engine -------------------------------------------------
// The Wii source and the action editor's variable popups; the program installs its
// implementation, tests a fake. With none installed the defaults keep the Wii values here.
class PrefsFilesHooks {
 public:
  virtual ~PrefsFilesHooks() = default;
  // gMaxWiiRemotes: how many remotes are searched for.
  virtual int MaxWiiRemotes() { return maxWiiRemotes_; }
  virtual void SetMaxWiiRemotes(int count) { maxWiiRemotes_ = count; }
  // gSearchedWii: the remote being searched, -1 none.
  virtual int SearchedWii() { return -1; }
  virtual void StopCurrentWiiInquiry() {}
  virtual void SetNextWiiToSearch() {}
  // Adds timer `index` to the variable popups of the action editor (mode -5).
  virtual void ChangeTimerVarMenus(int index, int mode) {
    (void)index;
    (void)mode;
  }

 private:
  int maxWiiRemotes_ = 1;
};
// Not owned; null restores the defaults.
void SetPrefsFilesHooks(PrefsFilesHooks* hooks);
PrefsFilesHooks& GetPrefsFilesHooks();

// ---- Counts the preferences file gives, applied by the load ---------------------------------------
extern int tempTables;
extern int tempVariables;
extern int tempOSCMessages;
extern int tempTimers;

// ---- Preferences --------------------------------------------------------------------------------
// The data range of the package being read, as its set-up will put it in force: that of the
// preferences file last read (a range the preferences refuse counts as 127), or the data range in
// force when none has been read.
float PackageDataRange();
bool WritePreferencesXMLDoc();
// 1 when the file was read; 0 when it is missing or not parsable: then every value, count and
// preference it holds takes its default, as from a file without elements.
int ReadPreferencesXMLDoc();
// After a load's set-up, which may have applied the package's audio settings: the live audio
// settings it left are those a later change by the user is told from. Until such a change, audio
// settings the package held for a device this machine lacks are written back as read.
void SettleKeptAudio();
// A new configuration has no package: the audio settings kept from the last one are dropped.
void ForgetKeptAudio();
// A new configuration keeps the settings records of the serial boards plugged in now (renumbered
// from 0) and forgets those of absent boards, which belonged to the configuration it replaces.
void ForgetAbsentSerialPrefs();

// ---- Variables ------------------------------------------------------------------------------------
// The initial value stored as an integer: the hundredths of a data unit the Variables window shows
// for it at gDataRange (value x gDataRange x 100, rounded to the nearest); and back. The file
// writes their divisor (100 x gDataRange) beside them.
int computeInitValue(float value);
float normalizeInitValue(int stored);
// The same for a value stored in units of `range` (the range of the package being read).
float normalizeInitValue(int stored, float range);
bool WriteVariablesXMLDoc();
bool ReadVariablesXMLDoc();
// Reads `Variable%d` (index + 1) into `record`; always true (a missing element gives defaults).
bool ReadVariableFromXML(Variable* record, int index);

// ---- Tables ---------------------------------------------------------------------------------------
bool WriteTablesXMLDoc();
bool ReadTablesXMLDoc();
// Reads `Table%d` (index + 1) into `table` and rebuilds its points; always true.
bool ReadTableFromXML(_tab* table, int index);

// ---- Timers ---------------------------------------------------------------------------------------
bool WriteTimersXMLDoc();
bool ReadTimersXMLDoc();
void WriteTimerAsXML(const _tsrc* timer, int index);
// Appends default timers until the list holds `count` (at most kMaxTimers); the preferred number
// of timers becomes `count`. For patch lines that name timers the list lacks.
void AddDefaultTimers(int count);
// Reads `Timer%d` (index + 1) under `path` into `timer`; false when the element was missing (the
// defaults of timer `index` then stand).
bool ReadTimerFromXML(_tsrc* timer, const std::string& path, int index);

// ---- Comment blocks -------------------------------------------------------------------------------
std::vector<std::string> PrefCommentLines();
std::vector<std::string> VariableCommentLines();
std::vector<std::string> TableCommentLines();
std::vector<std::string> TimerCommentLines();
void CreatePrefCommentNodes();
void CreateVariableCommentNodes();
void CreateTableCommentNodes();
void CreateTimerCommentNodes();

// Back to the start values, no hooks (tests).
void ResetPrefsFilesState();

}  // namespace zm
