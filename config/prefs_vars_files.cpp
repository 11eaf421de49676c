#include "config/prefs_vars_files.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "config/nodesmith_api.h"
#include "config/package_layout.h"
#include "config/prefs.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/table.h"
#include "engine/table_descriptor.h"
#include "engine/timer.h"
#include "platform/numbers.h"
#include "platform/tick.h"
#include "platform/text.h"
#include "tracker/tracker.h"
#include "platform/hook_families.h"

namespace zm {

int tempTables = 1;
int tempVariables = 1;
int tempOSCMessages = 1;
int tempTimers = 1;

namespace {

PrefsFilesHooks gDefaultFilesHooks;
PrefsFilesHooks* gFilesHooks = nullptr;
const HookFamilyRegistration kPrefsFilesHooksFamily{"PrefsFilesHooks", [] { return gFilesHooks != nullptr; }};

constexpr char kPrefsRoot[] = "Preferences";
constexpr char kVariablesRoot[] = "Variables";
constexpr char kTablesRoot[] = "Tables";
constexpr char kTimersRoot[] = "Timers";

// Bytes of text the name fields take from a file (the record fields are larger).
constexpr size_t kVarNameBytes = 27;
constexpr size_t kTabNameBytes = 31;

// The data range of the preferences file last read: the variables of the same package are stored
// in its units, whatever range is in force while the package loads. 0: none read yet.
float gPackageDataRange = 0.0f;
// The units the default table descriptor is written in.
constexpr float kDefaultTableRange = 127.0f;
constexpr char kDefaultTableInput[] = "lin,127.00,0.00,127.00;";

std::string I(long v) { return intToCFStr(v); }

// A text of at most `chars` characters into a UTF-8 field.
void TextToField(const ValueList& values, size_t index, char* field, size_t fieldSize, size_t chars) {
  const std::string text = arrayValueToCStr(values, index);
  CopyToField(field, fieldSize, CutUtf8Chars(text, chars));
}

int16_t Checked16(int value, int fallback, const std::string& query, std::string_view what) {
  return static_cast<int16_t>(CheckedValue(value, -32768, 32767, fallback, query, what));
}

// A count from a file: within lo..hi; more than hi is taken as hi, less than lo is the fallback.
int CappedCount(int value, int lo, int hi, int fallback, const std::string& query, std::string_view what) {
  if (value > hi) {
    ReportValueProblem(query, std::string(what) + " " + FormatInt(value) + " is more than the " +
                                  FormatInt(hi) + " the list holds");
    return hi;
  }
  return CheckedValue(value, lo, hi, fallback, query, what);
}

// ---- Serial board settings ---------------------------------------------------------------------
// A package keeps the settings records of its boards in `SerialInputs`, one `Input%d` element
// (numbered from 0) per record: the board's name, then its six analog and fourteen digital
// pin-enabled flags. A patch line names its board by the record's number in this list; the reader
// puts the package's records at those numbers in SerialPrefList, matched to the running program's
// records by board name, so the line finds the same board whatever order the scan found the boards
// in, and a board that is not plugged in keeps its record for the next save.

constexpr size_t kSerialPinFlags = 6 + 14;

ValueList SerialRecordValues(const SerialPref& p) {
  ValueList v;
  v.reserve(1 + kSerialPinFlags);
  v.emplace_back(FieldText(p.serPrefName, sizeof p.serPrefName));
  for (char f : p.AnalogPinEnabled) v.push_back(boolToCFStr(static_cast<unsigned char>(f)));
  for (char f : p.DigitalPinEnabled) v.push_back(boolToCFStr(static_cast<unsigned char>(f)));
  return v;
}

// Records taken out of SerialPrefList by a load: a board scan of this run may still point at one,
// so they are kept, never reused.
std::vector<std::unique_ptr<SerialPref>>& SetAsideSerialPrefs() {
  static std::vector<std::unique_ptr<SerialPref>> kept;
  return kept;
}

// The settings records `count` of the package at the cursor (just after the OSC ports) into
// SerialPrefList. A record the package lacks (files written before the records were kept) keeps
// the running program's record at that number, as those files meant.
void ReadSerialRecords(const std::string& root, int count) {
  const int live = gNumSerialPrefs < 0 ? 0 : (gNumSerialPrefs > kMaxSerialPrefs ? kMaxSerialPrefs : gNumSerialPrefs);
  std::vector<SerialPref*> old(SerialPrefList, SerialPrefList + live);
  std::vector<bool> taken(old.size(), false);
  std::vector<SerialPref*> list;
  const auto TakeNamed = [&](std::string_view name) -> SerialPref* {
    for (size_t k = 0; k < old.size(); ++k)
      if (!taken[k] && old[k] != nullptr && FieldText(old[k]->serPrefName, sizeof old[k]->serPrefName) == name) {
        taken[k] = true;
        return old[k];
      }
    return nullptr;
  };
  bool inList = count > 0 && XmlNextSib("SerialInputs", root);
  const std::string path = root + "SerialInputs/";
  ValueList defaults(1 + kSerialPinFlags, "false");
  defaults[0] = "";
  for (int k = 0; k < count; ++k) {
    const std::string element = "Input" + FormatInt(k);
    if (inList) {
      const ValueList v = k == 0 ? XmlNextValues(element, path, defaults) : XmlNextSibValues(element, path, defaults);
      const std::string name = arrayValueToCStr(v, 0);
      SerialPref* rec = TakeNamed(name);
      if (rec == nullptr) {
        rec = new SerialPref{};
        CopyToField(rec->serPrefName, sizeof rec->serPrefName, name);
        rec->serPrefDeviceIndex = -1;
        rec->serPrefPortIndex = -1;
      }
      for (size_t i = 0; i < 6; ++i) rec->AnalogPinEnabled[i] = arrayValueToBool(v, 1 + i) ? 1 : 0;
      for (size_t i = 0; i < 14; ++i) rec->DigitalPinEnabled[i] = arrayValueToBool(v, 7 + i) ? 1 : 0;
      list.push_back(rec);
      continue;
    }
    // No record in the file: the running record at that number, or an empty one.
    SerialPref* rec = k < live && !taken[k] ? old[k] : nullptr;
    if (rec != nullptr) taken[k] = true;
    else {
      rec = new SerialPref{};
      rec->serPrefDeviceIndex = -1;
      rec->serPrefPortIndex = -1;
    }
    list.push_back(rec);
  }
  // Records of boards plugged in now that the package does not name stay after the package's;
  // the others belonged to the configuration being replaced.
  for (size_t k = 0; k < old.size(); ++k) {
    if (taken[k] || old[k] == nullptr) continue;
    if (old[k]->serPrefConnected != 0 && list.size() < static_cast<size_t>(kMaxSerialPrefs)) list.push_back(old[k]);
    else SetAsideSerialPrefs().emplace_back(old[k]);
  }
  for (int k = 0; k < kMaxSerialPrefs; ++k) {
    SerialPref* rec = k < static_cast<int>(list.size()) ? list[static_cast<size_t>(k)] : nullptr;
    if (rec == nullptr && SerialPrefList[k] != nullptr && k >= live) {
      // Unused entries past the live count stay as they were.
      continue;
    }
    SerialPrefList[k] = rec;
    if (rec != nullptr) rec->serPrefIndex = k;
  }
  gNumSerialPrefs = static_cast<int32_t>(list.size());
}

std::string DefaultTimerName(int index) { return "Default Timer # " + FormatInt(index + 1); }

// The derived fields of a timer read or made by the reader, and its entry in the popups.
void FinishTimer(_tsrc* t, int index) {
  t->tsrcRateF = TimerRateFraction(t->tsrcRate);
  t->tsrcStepSize = TimerStepSize(t->tsrcSteps);
  if (t->tsrcSyncMode != 0) gExternalSyncInUse.store(1);
  GetPrefsFilesHooks().ChangeTimerVarMenus(index, -5);
}

void DefaultTimer(_tsrc* t, int n) {
  CopyToField(t->tsrcName, sizeof t->tsrcName, DefaultTimerName(n));
  t->tsrcID = n;
  t->tsrcRate = 201 * n + 50;
  t->tsrcRepeats = 2 * n - 1;
  t->tsrcSteps = 16 * n + 128;
  t->tsrcCount = 1;
  t->tsrcSyncMode = 0;
}

void FreeVariables() {
  for (auto*& v : VariableList) {
    delete v;
    v = nullptr;
  }
}

void FreeTimers() {
  for (auto*& t : TimerList) {
    delete t;
    t = nullptr;
  }
}

void FreeTables() {
  for (auto*& t : TableList) {
    delete t;
    t = nullptr;
  }
}

// The audio input settings a package held for a device this machine does not have. They are
// written back as read, not replaced by this machine's settings, as long as the live settings
// stay as they were when the package was read.
struct KeptAudio {
  bool kept = false;
  int device = 0;
  int frameSize = 0;
  AudioPrefSettings liveAtRead;
} gKeptAudio;

void KeepReadAudio(PrefsHooks& hooks, int device, int frameSize) {
  gKeptAudio.kept = !hooks.AudioDevicePresent(device);
  gKeptAudio.device = device;
  gKeptAudio.frameSize = frameSize;
  gKeptAudio.liveAtRead = hooks.CurrentAudio();
}

AudioPrefSettings WrittenAudio(PrefsHooks& hooks) {
  AudioPrefSettings audio = hooks.CurrentAudio();
  const AudioPrefSettings& then = gKeptAudio.liveAtRead;
  if (gKeptAudio.kept && !hooks.AudioDevicePresent(gKeptAudio.device) &&
      audio.device == then.device && audio.frameSize == then.frameSize) {
    audio.device = gKeptAudio.device;
    audio.frameSize = gKeptAudio.frameSize;
  }
  return audio;
}

}  // namespace

void SettleKeptAudio() {
  if (gKeptAudio.kept) gKeptAudio.liveAtRead = GetPrefsHooks().CurrentAudio();
}

void ForgetKeptAudio() { gKeptAudio = KeptAudio{}; }

void ForgetAbsentSerialPrefs() {
  const int live = gNumSerialPrefs < 0 ? 0 : (gNumSerialPrefs > kMaxSerialPrefs ? kMaxSerialPrefs : gNumSerialPrefs);
  std::vector<SerialPref*> kept;
  for (int k = 0; k < live; ++k) {
    SerialPref* rec = SerialPrefList[k];
    if (rec == nullptr) continue;
    if (rec->serPrefConnected != 0) kept.push_back(rec);
    else SetAsideSerialPrefs().emplace_back(rec);  // a board scan of this run may still point at it
    SerialPrefList[k] = nullptr;
  }
  for (size_t k = 0; k < kept.size(); ++k) {
    SerialPrefList[k] = kept[k];
    kept[k]->serPrefIndex = static_cast<int32_t>(k);
  }
  gNumSerialPrefs = static_cast<int32_t>(kept.size());
}

float PackageDataRange() {
  if (!(gPackageDataRange > 0)) return gDataRange.load();
  return gPackageDataRange <= static_cast<float>(kPrefMaxDataRange) ? gPackageDataRange : 127.0f;
}

void SetPrefsFilesHooks(PrefsFilesHooks* hooks) { gFilesHooks = hooks; }
PrefsFilesHooks& GetPrefsFilesHooks() { return gFilesHooks ? *gFilesHooks : gDefaultFilesHooks; }

void ResetPrefsFilesState() {
  tempTables = tempVariables = tempOSCMessages = tempTimers = 1;
  gPackageDataRange = 0.0f;
  gFilesHooks = nullptr;
  gDefaultFilesHooks = PrefsFilesHooks();
  gKeptAudio = KeptAudio();
}

// ---- Comment blocks ---------------------------------------------------------------------------------

std::vector<std::string> PrefCommentLines() {
  constexpr int W = 81, kIndex = 35, kName = 20, kType = 8;
  std::vector<std::string> l;
  l.push_back(CommentBanner(W));
  l.push_back(" <ExamplePreferences>");
  for (const char* s : {
           "     <General>a1 | a2 | a3 | a4 | a5 | a6 | a7 | a8 | a9 | a10 | a11 | a12</General>   ",
           "     <ConfigWindow>b1 | b2 | b3 | b4 | b5</ConfigWindow>                         ",
           "     <StatusWindow>c1 | c2 | c3 | c4 | c5</StatusWindow>                         ",
           "     <OSCNames>d1 | d2 | d3 | d4 | d5</OSCNames>                                 ",
           "     <OSCAdresses>e1 | e2 | e3 | e4</OSCAdresses                                 ",
           "     <OSCPorts>f1 | f2 | f3 | f4 | f5</OSCPorts>                                 ",
           "     <SerialInputs>                                                              ",
           "         <Input0>name| a0 | a1 | a2 | a3 |  a4 | a5 | d0 | d1 | ..... | d13 </Input0>  ",
           "     </SerialInputs>                                                             ",
           " </ExamplePreferences>                                                           ",
       })
    l.emplace_back(s);
  l.push_back(CommentSeparator(W));
  l.push_back(CommentBlank(W));
  l.push_back(CommentIndexHeading(kIndex));
  const char* general[] = {"PrefAllDevices", "PrefQuickSynth",  "PrefMidiIn",         "PrefMidiOut",
                           "AutoConfigure",  "PrefDefaultOut",  "PrefPortName",       "PrefMaxElements",
                           "PrefMaxTimers",  "PrefMaxOSCMessages", "PrefOSCInPort",   "PrefDataRange"};
  for (int i = 0; i < 12; ++i) l.push_back(CommentIndexLine("a" + FormatInt(i + 1), general[i], "int", kName, kType));
  l.push_back(CommentSeparator(kIndex));
  for (const char* s : {" b1/c1 : WindFlag          (int)   ", " b2/c2 : WindBounds.top    (int)   ",
                        " b3/c3 : WindBounds.left   (int)   ", " b4/c4 : WindoBounds.bottom(int)   ",
                        " b5/c5 : WindBounds.right  (int)   "})
    l.emplace_back(s);
  l.push_back(CommentSeparator(kIndex));
  const char* names[] = {"PrefOSCLocalName", "PrefOSClient1Name", "PrefOSClient2Name", "PrefOSClient3Name",
                         "PrefOSClient4Name"};
  for (int i = 0; i < 5; ++i) l.push_back(CommentIndexLine("d" + FormatInt(i + 1), names[i], "string", kName, kType));
  l.push_back(CommentSeparator(kIndex));
  const char* addresses[] = {"PrefOSCAdress1Name", "PrefOSCAdress2Name", "PrefOSCAdress3Name",
                             "PrefOSCAdress4Name"};
  for (int i = 0; i < 4; ++i)
    l.push_back(CommentIndexLine("e" + FormatInt(i + 1), addresses[i], "string", kName, kType));
  l.push_back(CommentSeparator(kIndex));
  const char* ports[] = {"PrefOSCLocalPort", "PrefOSClient1Port", "PrefOSClient2Port", "PrefOSClient3Port",
                         "PrefOSClient4Port"};
  for (int i = 0; i < 5; ++i) l.push_back(CommentIndexLine("f" + FormatInt(i + 1), ports[i], "int", kName, kType));
  l.push_back(CommentSeparator(kIndex));
  for (const char* s : {"name:   name of serial device   (string)   ", "a0-a5:  AnalogPinEnabled        (bool)     ",
                        "d0-d13: DigitalPinEnabled       (bool)     "})
    l.emplace_back(s);
  l.push_back(CommentBanner(W));
  l.push_back(CommentBlank(W));
  l.push_back(CommentPadded(" CONFIGURATION PREFERENCES:", W));
  l.push_back(CommentBlank(W));
  return l;
}

namespace {

struct SmallIndex {
  const char* name;
  const char* type;
};

std::vector<std::string> SmallComment(int W, int kIndex, int kName, int kType, const char* example,
                                      const std::vector<SmallIndex>& index, const char* heading) {
  std::vector<std::string> l;
  l.push_back(CommentBanner(W));
  l.emplace_back(example);
  l.push_back(CommentSeparator(W));
  l.push_back(CommentBlank(W));
  l.push_back(CommentIndexHeading(kIndex));
  for (size_t i = 0; i < index.size(); ++i)
    l.push_back(CommentIndexLine("a" + FormatInt(static_cast<long>(i + 1)), index[i].name, index[i].type, kName,
                                 kType));
  l.push_back(CommentBanner(W));
  l.push_back(CommentBlank(W));
  l.push_back(CommentPadded(heading, W));
  l.push_back(CommentBlank(W));
  return l;
}

}  // namespace

std::vector<std::string> VariableCommentLines() {
  return SmallComment(51, 29, 12, 10, " <ExampleVariable>a1 | a2</ExampleVariable>        ",
                      {{"Name", "string"}, {"InitValue", "int"}}, " CONFIGURATION VARIABLES:");
}

std::vector<std::string> TableCommentLines() {
  return SmallComment(55, 29, 12, 10, " <ExampleTable>a1 | a2 | a3 | a4</ExampleTable>        ",
                      {{"Name", "string"}, {"Data Range", "int"}, {"Input", "string"}, {"Type", "int"}},
                      " CONFIGURATION TABLES:");
}

std::vector<std::string> TimerCommentLines() {
  // The timers file has always carried the tables heading.
  return SmallComment(63, 29, 15, 9, " <ExampleTimer>a1 | a2 | a3 | a4 | a5 | a6 | a7</ExampleTimer> ",
                      {{"tsrcName", "string"},
                       {"tsrcID", "int"},
                       {"tsrcRate", "int"},
                       {"tsrcRepeats", "int"},
                       {"tsrcSteps", "int"},
                       {"tsrcCount", "int"},
                       {"tsrcSyncMode", "int"}},
                      " CONFIGURATION TABLES:");
}

void CreatePrefCommentNodes() { WriteCommentBlock(PrefCommentLines()); }
void CreateVariableCommentNodes() { WriteCommentBlock(VariableCommentLines()); }
void CreateTableCommentNodes() { WriteCommentBlock(TableCommentLines()); }
void CreateTimerCommentNodes() { WriteCommentBlock(TimerCommentLines()); }

// ---- Preferences ----------------------------------------------------------------------------------

bool WritePreferencesXMLDoc() {
  if (!NodesmithBound()) return false;
  if (!XmlInitTree(kPrefsRoot)) return false;
  CreatePrefCommentNodes();
  const v4Prefs& p = PrefList;
  PrefsHooks& prefsHooks = GetPrefsHooks();
  XmlIntChild("gMaxActions", gMaxActions);
  // The actions writer always fills its files with this many actions.
  XmlIntChild("gMaxActionsFile", kDefaultActionsPerFile);
  XmlIntChild("gMaxTables", gMaxTables);
  XmlIntChild("gMaxVariables", gMaxVariables);
  XmlIntChild("gMaxOSCMessages", gMaxOSCMessages);
  XmlIntChild("gMaxTimers", gMaxTimers);
  XmlIntChild("gMaxWiiRemotes", GetPrefsFilesHooks().MaxWiiRemotes());
  XmlIntChild("gNumSerialPrefs", gNumSerialPrefs < 0 ? 0 : (gNumSerialPrefs > kMaxSerialPrefs ? kMaxSerialPrefs : gNumSerialPrefs));
  XmlIntChild("gMaxVideoObjects", gMaxVideoObjects);
  const AudioPrefSettings audio = WrittenAudio(prefsHooks);
  XmlValuesChild("General", {I(p.PrefAllDevices), I(p.PrefQuickSynth), I(p.PrefMidiIn), I(p.PrefMidiOut),
                             I(p.AutoConfigure), I(p.PrefDefaultOut),
                             std::string(FieldText(p.PrefPortName, sizeof p.PrefPortName)),
                             I(p.PrefMaxElements), I(p.PrefMaxTimers), I(p.PrefMaxOSCMessages),
                             I(p.PrefOSCInPort), I(p.PrefDataRange), I(audio.device), I(audio.frameSize),
                             I(audio.enabled), I(p.PrefMaxWiiRemotes), I(gVideoEnabled.load()),
                             I(prefsHooks.VideoInDevice()), I(gVideoInResolution.load()),
                             I(gMaxPollingInterval.load())});
  for (const PrefWindow* w : {&p.ConfigWindow, &p.StatusWindow})
    XmlValuesChild(w == &p.ConfigWindow ? "ConfigWindow" : "StatusWindow",
                   {I(w->WindFlag), I(w->WindBounds.top), I(w->WindBounds.left), I(w->WindBounds.bottom),
                    I(w->WindBounds.right)});
  const auto T = [](const char* field) { return std::string(FieldText(field, kPrefOSCFieldBytes)); };
  XmlValuesChild("OSCNames", {T(p.PrefOSCLocalName), T(p.PrefOSClient1Name), T(p.PrefOSClient2Name),
                              T(p.PrefOSClient3Name), T(p.PrefOSClient4Name)});
  XmlValuesChild("OSCAdresses", {T(p.PrefOSCAdress1Name), T(p.PrefOSCAdress2Name), T(p.PrefOSCAdress3Name),
                                 T(p.PrefOSCAdress4Name)});
  const ValueList ports = {I(p.PrefOSCLocalPort), I(p.PrefOSClient1Port), I(p.PrefOSClient2Port),
                           I(p.PrefOSClient3Port), I(p.PrefOSClient4Port)};
  // Written twice, as files always had it; readers take the first.
  XmlValuesChild("OSCPorts", ports);
  XmlValuesChild("OSCPorts", ports);
  XmlCollChild("SerialInputs");
  const int serialRecords = gNumSerialPrefs < 0 ? 0 : (gNumSerialPrefs > kMaxSerialPrefs ? kMaxSerialPrefs : gNumSerialPrefs);
  for (int k = 0; k < serialRecords; ++k) {
    static const SerialPref kNone{};
    const SerialPref* rec = SerialPrefList[k] != nullptr ? SerialPrefList[k] : &kNone;
    XmlValuesChild("Input" + FormatInt(k), SerialRecordValues(*rec));
  }
  XmlParent();
  const bool result = XmlCreateFile(std::string(kPreferencesFileName));
  XmlRelease();
  return result;
}

int ReadPreferencesXMLDoc() {
  // A file that is missing or cannot be parsed loses only itself: every value takes its default,
  // as from a file without elements, and the other files of the package still load.
  const bool present = XmlGetDoc(std::string(kPreferencesFileName));
  if (!present) XmlRelease();
  const std::string root = RootPath(kPrefsRoot);
  XmlNext(std::string(kCommentElement), root);
  const auto Count = [&root](const char* name, int def) { return XmlNextSibInt(name, root, def); };

  gMaxActionsCreate = CappedCount(Count("gMaxActions", 1), 0, kMaxActions, 1, root + "gMaxActions", "gMaxActions");
  gMaxActionsFile = CheckedValue(Count("gMaxActionsFile", kDefaultActionsPerFile), 1, kDefaultActionsPerFile,
                                 kDefaultActionsPerFile, root + "gMaxActionsFile", "gMaxActionsFile");
  // The list is never empty while a configuration is open.
  tempTables = CappedCount(Count("gMaxTables", 1), 1, kMaxTables, 1, root + "gMaxTables", "gMaxTables");
  tempVariables =
      CappedCount(Count("gMaxVariables", 1), 0, kMaxVariables, 1, root + "gMaxVariables", "gMaxVariables");
  tempOSCMessages = CappedCount(Count("gMaxOSCMessages", 1), 0, kMaxOSCMessages, 1, root + "gMaxOSCMessages",
                                "gMaxOSCMessages");
  tempTimers = CappedCount(Count("gMaxTimers", 1), kMinTimers, kMaxTimers, 1, root + "gMaxTimers", "gMaxTimers");
  PrefsFilesHooks& hooks = GetPrefsFilesHooks();
  const int wii = Count("gMaxWiiRemotes", 1);
  // 0 is a valid setting: no Wii Remote is searched for.
  hooks.SetMaxWiiRemotes(CheckedValue(wii, 0, kPrefMaxWiiRemotesLimit, hooks.MaxWiiRemotes(),
                                      root + "gMaxWiiRemotes", "gMaxWiiRemotes"));
  // The serial settings records themselves come after the OSC ports.
  const int serialRecords =
      CappedCount(Count("gNumSerialPrefs", 0), 0, kMaxSerialPrefs, 0, root + "gNumSerialPrefs", "gNumSerialPrefs");
  gMaxVideoObjects = CappedCount(Count("gMaxVideoObjects", 0), 0, kMaxVideoObjects, 0, root + "gMaxVideoObjects",
                                 "gMaxVideoObjects");

  v4Prefs p = PrefList;
  const ValueList g =
      XmlNextSibValues("General", root,
                       {"1", "1", "0", "1", "0", "1", "Default Port", "50", "5", "5", "6666", "127", "0", "512", "0",
                        "1", "0", "0", "3", "1"});
  p.PrefAllDevices = arrayValueToInt(g, 0);
  p.PrefQuickSynth = arrayValueToInt(g, 1);
  p.PrefMidiIn = arrayValueToInt(g, 2);
  p.PrefMidiOut = arrayValueToInt(g, 3);
  p.AutoConfigure = arrayValueToInt(g, 4);
  p.PrefDefaultOut = arrayValueToInt(g, 5);
  TextToField(g, 6, p.PrefPortName, sizeof p.PrefPortName, kPrefPortNameChars);
  p.PrefMaxElements = arrayValueToInt(g, 7);
  p.PrefMaxTimers = arrayValueToInt(g, 8);
  p.PrefMaxOSCMessages = arrayValueToInt(g, 9);
  p.PrefOSCInPort = arrayValueToInt(g, 10);
  p.PrefDataRange = arrayValueToInt(g, 11);
  p.PrefAudioInDevice = arrayValueToInt(g, 12);
  p.PrefAudioFrameSize = arrayValueToInt(g, 13);
  KeepReadAudio(GetPrefsHooks(), p.PrefAudioInDevice, p.PrefAudioFrameSize);
  // Value 14, audio on or off, is not applied.
  const int w = arrayValueToInt(g, 15);
  // Value 16, video on or off, is not applied: the record's own setting stands.
  gVideoEnabled.store(p.PrefVideoEnabled);
  p.PrefVideoInDevice = arrayValueToInt(g, 17);
  p.PrefVideoResolution = arrayValueToInt(g, 18);
  p.PrefPollingInterval = arrayValueToInt(g, 19);

  // The Wii Remote count changes only to 1 or 2, and never below the running count while a remote
  // is connected.
  if ((w == 1 || w == 2) && (w >= PrefList.PrefMaxWiiRemotes || gNumWiiConnected == 0)) {
    p.PrefMaxWiiRemotes = w;
    if (w < hooks.MaxWiiRemotes()) {
      hooks.StopCurrentWiiInquiry();
      hooks.SetMaxWiiRemotes(w);
      hooks.SetNextWiiToSearch();
    } else {
      hooks.SetMaxWiiRemotes(w);
      if (hooks.SearchedWii() == -1) hooks.SetNextWiiToSearch();
      gWiiEnabled.store(true);
    }
  }

  const ValueList cw = XmlNextSibValues("ConfigWindow", root, {"1", "0", "0", "100", "100"});
  const ValueList sw = XmlNextSibValues("StatusWindow", root, {"0", "0", "0", "100", "100"});
  const auto Window = [&root](const ValueList& v, const char* name, PrefWindow* out) {
    const std::string q = root + name;
    const int d[5] = {0, 0, 0, 100, 100};
    out->WindFlag = arrayValueToInt(v, 0);
    out->WindBounds.top = Checked16(arrayValueToInt(v, 1), d[1], q, "top");
    out->WindBounds.left = Checked16(arrayValueToInt(v, 2), d[2], q, "left");
    out->WindBounds.bottom = Checked16(arrayValueToInt(v, 3), d[3], q, "bottom");
    out->WindBounds.right = Checked16(arrayValueToInt(v, 4), d[4], q, "right");
  };
  Window(cw, "ConfigWindow", &p.ConfigWindow);
  Window(sw, "StatusWindow", &p.StatusWindow);
  const ValueList names =
      XmlNextSibValues("OSCNames", root, {"localhost", "osc out1", "osc out2", "osc out3", "osc out4"});
  // The client hosts of a new preferences record.
  const std::string host = kPrefOSCFallbackHost;
  const ValueList addresses = XmlNextSibValues("OSCAdresses", root, {host, host, host, host});
  const ValueList ports = XmlNextSibValues("OSCPorts", root, {"5555", "5555", "5555", "5555", "5555"});
  char* nameFields[] = {p.PrefOSCLocalName, p.PrefOSClient1Name, p.PrefOSClient2Name, p.PrefOSClient3Name,
                        p.PrefOSClient4Name};
  for (size_t i = 0; i < 5; ++i) TextToField(names, i, nameFields[i], kPrefOSCFieldBytes, kPrefOSCFieldChars);
  char* addressFields[] = {p.PrefOSCAdress1Name, p.PrefOSCAdress2Name, p.PrefOSCAdress3Name, p.PrefOSCAdress4Name};
  for (size_t i = 0; i < 4; ++i)
    TextToField(addresses, i, addressFields[i], kPrefOSCFieldBytes, kPrefOSCFieldChars);
  int32_t* portFields[] = {&p.PrefOSCLocalPort, &p.PrefOSClient1Port, &p.PrefOSClient2Port, &p.PrefOSClient3Port,
                           &p.PrefOSClient4Port};
  for (size_t i = 0; i < 5; ++i) *portFields[i] = arrayValueToInt(ports, i);
  ReadSerialRecords(root, serialRecords);
  XmlRelease();

  // Counts, indexes and ports out of range fall back to their defaults, reported.
  CheckPrefsRecord(&p, [&root](const char* name, int32_t value, int32_t fallback) {
    const std::string_view field(name);
    const char* element = field.rfind("OSC port", 0) == 0 ? "OSCPorts" : "General";
    ReportValueProblem(root + element, std::string(name) + " " + FormatInt(value) + " is out of range, " +
                                           FormatInt(fallback) + " used");
  });
  PrefList = p;
  gPackageDataRange = static_cast<float>(PrefList.PrefDataRange);
  int polling = PrefList.PrefPollingInterval;
  if (polling < 1) polling = 1;
  gMaxPollingInterval.store(polling);
  return present ? 1 : 0;
}

// ---- Variables ------------------------------------------------------------------------------------

int computeInitValue(float value) {
  // The hundredths the Variables window shows ("%.2f" rounds to the nearest, ties to even).
  return TruncToInt(static_cast<double>(ShownHundredths(value, gDataRange.load())));
}

float normalizeInitValue(int stored) { return normalizeInitValue(stored, gDataRange.load()); }

float normalizeInitValue(int stored, float range) {
  const double scale = static_cast<double>(UsableRange(range)) * 100.0;
  return static_cast<float>(static_cast<double>(stored) / scale);
}

bool WriteVariablesXMLDoc() {
  if (!NodesmithBound()) return false;
  if (!XmlInitTree(kVariablesRoot)) return false;
  CreateVariableCommentNodes();
  const int n = gMaxVariables < 0 ? 0 : (gMaxVariables > kMaxVariables ? kMaxVariables : gMaxVariables);
  XmlIntChild("gMaxVariables", n);
  // The initial value is the number the Variables window shows: its hundredths of a data unit,
  // as every version writes them, then their divisor (100 x the data range), which makes the
  // value exact whatever range reads it; readers that know two values read the hundredths alone.
  const float range = gDataRange.load();
  for (int i = 0; i < n; ++i) {
    const Variable* v = VariableList[i];
    if (!v) continue;
    XmlValuesChild(ItemName("Variable", i + 1),
                   {std::string(FieldText(v->varName, sizeof v->varName)),
                    I(computeInitValue(v->varInitValue)), I(static_cast<long>(ShownHundredths(1.0f, range)))});
  }
  const bool result = XmlCreateFile(std::string(kVariablesFileName));
  XmlRelease();
  return result;
}

namespace {

// The initial value of `Variable%d` (its values `v`, reported under `query`), held as the number
// the Variables window shows at the package's data range: its hundredths divided by their
// divisor where the file has one (value 3), else by 100 x the package's data range, as older
// versions wrote them. A divisor that does not fit that range, and a value below 0 or above 1,
// are named with the number used.
float ReadInitValue(const ValueList& v, const std::string& query) {
  const float range = PackageDataRange();
  const int64_t unit = ShownHundredths(1.0f, range);
  int64_t divisor = unit;
  if (v.size() > 2) {
    if (!arrayValueIsInt(v, 2) || arrayValueToInt(v, 2) <= 0)
      ReportValueProblem(query, "value 3 \"" + v[2] + "\" is no divisor",
                         "-> The hundredths are divided by " + FormatInt(unit) + " (100 x the data range)");
    else
      divisor = arrayValueToInt(v, 2);
  }
  const int64_t stored = arrayValueToInt(v, 1);
  const int64_t hundredths =
      divisor == unit ? stored
                      : static_cast<int64_t>(std::nearbyint(static_cast<double>(stored) * static_cast<double>(unit) /
                                                            static_cast<double>(divisor)));
  const int64_t used = std::clamp<int64_t>(hundredths, 0, unit);
  const std::string shown = FormatFixed(static_cast<double>(used) / 100.0, 2);
  if (divisor != unit)
    ReportValueProblem(query,
                       "divisor " + FormatInt(divisor) + " does not fit the data range " + FormatInt(unit / 100) +
                           " of the package (" + FormatInt(unit) + "): " + FormatInt(stored) + " / " +
                           FormatInt(divisor) + (used == hundredths ? " is " + shown : " is out of range"),
                       used == hundredths ? "-> The value is used: " + shown
                                          : "-> The value is held to its range: " + shown);
  else if (used != hundredths)
    ReportValueProblem(query, "InitValue " + FormatInt(stored) + " is out of range 0 to " + FormatInt(divisor),
                       "-> The value is held to its range: " + shown);
  return ValueOfHundredths(used, range);
}

}  // namespace

bool ReadVariableFromXML(Variable* record, int index) {
  const std::string name = ItemName("Variable", index + 1);
  // Values beyond the two every version writes are taken when there (no warning when absent).
  const ValueList v =
      XmlNextSibValues(name, RootPath(kVariablesRoot), {"Default Variable " + FormatInt(index + 1), "0"});
  TextToField(v, 0, record->varName, kVarNameBytes + 1 <= sizeof record->varName ? kVarNameBytes + 1
                                                                               : sizeof record->varName,
              kVarNameBytes);
  record->varInitValue = ReadInitValue(v, RootPath(kVariablesRoot) + name);
  return true;
}

bool ReadVariablesXMLDoc() {
  // The count the preferences file gave: it stands for a count of this file that is no number.
  const int preferred = gMaxVariables < 1 ? 1 : gMaxVariables;
  FreeVariables();
  const std::string root = RootPath(kVariablesRoot);
  if (!XmlGetDoc(std::string(kVariablesFileName))) {
    const int n = gMaxVariables < 0 ? 0 : (gMaxVariables > kMaxVariables ? kMaxVariables : gMaxVariables);
    int made = 0;
    for (int i = 0; i < n; ++i) {
      Variable* v = new (std::nothrow) Variable{};
      if (!v) break;
      CopyToField(v->varName, sizeof v->varName, "Default Variable #" + FormatInt(i + 1));
      VariableList[i] = v;
      made = i + 1;
    }
    gMaxVariables = made;
    return false;
  }
  XmlNext(std::string(kCommentElement), root);
  const int n = CappedCount(XmlNextSibInt("gMaxVariables", root, preferred), 0, kMaxVariables, 1,
                            root + "gMaxVariables", "gMaxVariables");
  int made = 0;
  for (int i = 0; i < n; ++i) {
    Variable* v = new (std::nothrow) Variable{};
    if (!v) break;
    ReadVariableFromXML(v, i);
    VariableList[i] = v;
    made = i + 1;
  }
  gMaxVariables = made;
  XmlRelease();
  return true;
}

// ---- Tables ---------------------------------------------------------------------------------------

bool WriteTablesXMLDoc() {
  if (!NodesmithBound()) return false;
  if (!XmlInitTree(kTablesRoot)) return false;
  CreateTableCommentNodes();
  const int n = gMaxTables < 0 ? 0 : (gMaxTables > kMaxTables ? kMaxTables : gMaxTables);
  XmlIntChild("gMaxTables", n);
  for (int i = 0; i < n; ++i) {
    const _tab* t = TableList[i];
    if (!t) continue;
    XmlValuesChild(ItemName("Table", i + 1),
                   {std::string(FieldText(t->tabName, sizeof t->tabName)), I(PrefList.PrefDataRange),
                    std::string(FieldText(t->tabInput, sizeof t->tabInput)), I(t->tabType)});
  }
  const bool result = XmlCreateFile(std::string(kTablesFileName));
  XmlRelease();
  return result;
}

bool ReadTableFromXML(_tab* table, int index) {
  InitReadTable(table, index);
  // The default descriptor is written in units of 127, so its default range is 127 whatever the
  // configuration's data range: a table the file lacks is the identity curve.
  const ValueList v = XmlNextSibValues(ItemName("Table", index + 1), RootPath(kTablesRoot),
                                       {"Default Table " + FormatInt(index + 1), "127", kDefaultTableInput, "0"});
  TextToField(v, 0, table->tabName, kTabNameBytes + 1, kTabNameBytes);
  const int range = arrayValueToInt(v, 1);
  const std::string input = arrayValueToCStr(v, 2);
  if (!DescriptorFits(input))
    ReportValueProblem(RootPath(kTablesRoot) + ItemName("Table", index + 1),
                       "the descriptor is too long and was cut");
  CopyToField(table->tabInput, sizeof table->tabInput, input);
  table->tabType = arrayValueToInt(v, 3);
  std::string bad;
  if (table->tabType != 1) {
    bad = FirstBadDescriptorNumber(FieldText(table->tabInput, sizeof table->tabInput));
  } else {
    // A number list holds numbers only.
    DescriptorTokens tokens;
    SplitDescriptor(FieldText(table->tabInput, sizeof table->tabInput), &tokens);
    for (std::string_view token : tokens.tokens) {
      size_t used = 0;
      const auto number = ParseDoublePrefix(token, &used);
      if (!number || !std::isfinite(*number)) {
        bad.assign(token);
        break;
      }
    }
  }
  if (!bad.empty())
    ReportValueProblem(RootPath(kTablesRoot) + ItemName("Table", index + 1),
                       "the table parameter \"" + bad + "\" is not a number");
  table->tabPoints = kTablePoints;
  // A range that is not positive rebuilds in the configuration's data range.
  RegenerateTable(table, static_cast<float>(range));
  return true;
}

bool ReadTablesXMLDoc() {
  // The count the preferences file gave: it stands for a count of this file that is no number.
  const int preferred = gMaxTables < 1 ? 1 : gMaxTables;
  FreeTables();
  const std::string root = RootPath(kTablesRoot);
  int n = 0;
  const bool present = XmlGetDoc(std::string(kTablesFileName));
  if (present) {
    XmlNext(std::string(kCommentElement), root);
    // The table list is never empty while a configuration is open.
    n = CappedCount(XmlNextSibInt("gMaxTables", root, preferred), 1, kMaxTables, 1, root + "gMaxTables", "gMaxTables");
  } else {
    n = gMaxTables < 0 ? 0 : (gMaxTables > kMaxTables ? kMaxTables : gMaxTables);
  }
  int made = 0;
  for (int i = 0; i < n; ++i) {
    _tab* t = AllocateTable();
    if (!t) break;
    if (present) {
      ReadTableFromXML(t, i);
    } else {
      InitReadTable(t, i);
      RegenerateTable(t, kDefaultTableRange);
    }
    TableList[i] = t;
    made = i + 1;
  }
  gMaxTables = made;
  if (present) XmlRelease();
  return present;
}

// ---- Timers ---------------------------------------------------------------------------------------

void WriteTimerAsXML(const _tsrc* timer, int index) {
  static const _tsrc kEmpty{};
  const _tsrc& t = timer ? *timer : kEmpty;
  XmlValuesChild(ItemName("Timer", index + 1),
                 {std::string(FieldText(t.tsrcName, sizeof t.tsrcName)), I(t.tsrcID), I(t.tsrcRate),
                  I(t.tsrcRepeats), I(t.tsrcSteps), I(t.tsrcCount), I(t.tsrcSyncMode)});
}

bool WriteTimersXMLDoc() {
  if (!NodesmithBound()) return false;
  // The counts written are those every tick would have given: a sleeping tick's left-out ticks
  // are accounted first.
  SettleSkippedTicks();
  if (!XmlInitTree(kTimersRoot)) return false;
  CreateTimerCommentNodes();
  const int n = gMaxTimers < 0 ? 0 : (gMaxTimers > kMaxTimers ? kMaxTimers : gMaxTimers);
  XmlIntChild("gMaxTimers", n);
  for (int i = 0; i < n; ++i) {
    _tsrc copy{};
    if (TimerList[i]) LoadTimerCopy(&copy, *TimerList[i]);
    WriteTimerAsXML(&copy, i);
  }
  const bool result = XmlCreateFile(std::string(kTimersFileName));
  XmlRelease();
  return result;
}

bool ReadTimerFromXML(_tsrc* timer, const std::string& path, int index) {
  const int n = index;
  DefaultTimer(timer, n);
  const std::string item = ItemName("Timer", index + 1);
  const ValueList v = XmlNextSibValues(item, path,
                                       {DefaultTimerName(n), I(n), I(201 * n + 50), I(2 * n - 1),
                                        I(16 * n + 128), "1", "0"});
  TextToField(v, 0, timer->tsrcName, sizeof timer->tsrcName, sizeof timer->tsrcName - 1);
  timer->tsrcID = arrayValueToInt(v, 1);
  timer->tsrcRate = CheckedValue(arrayValueToInt(v, 2), 0, 9999, 201 * n + 50 <= 9999 ? 201 * n + 50 : 9999,
                                 path + item, "tsrcRate");
  timer->tsrcRepeats = arrayValueToInt(v, 3);
  timer->tsrcSteps = arrayValueToInt(v, 4);
  timer->tsrcCount = arrayValueToInt(v, 5);
  timer->tsrcSyncMode = arrayValueToInt(v, 6);
  return true;
}

bool ReadTimersXMLDoc() {
  // The count the preferences file gave: it stands for a count of this file that is no number.
  const int preferred = gMaxTimers < 1 ? 1 : gMaxTimers;
  FreeTimers();
  const std::string root = RootPath(kTimersRoot);
  const bool present = XmlGetDoc(std::string(kTimersFileName));
  int n = 0;
  if (present) {
    XmlNext(std::string(kCommentElement), root);
    // At least one timer, as the preferences file and the timer editor hold it: a package with
    // none is repaired (and reported) rather than written back with a count it cannot read.
    n = CappedCount(XmlNextSibInt("gMaxTimers", root, preferred), kMinTimers, kMaxTimers, 1, root + "gMaxTimers",
                    "gMaxTimers");
  } else {
    n = gMaxTimers < 0 ? 0 : (gMaxTimers > kMaxTimers ? kMaxTimers : gMaxTimers);
  }
  int made = 0;
  for (int i = 0; i < n; ++i) {
    _tsrc* t = new (std::nothrow) _tsrc{};
    if (!t) break;
    if (present)
      ReadTimerFromXML(t, root, i);
    else
      DefaultTimer(t, i);
    TimerList[i] = t;
    made = i + 1;
  }
  gMaxTimers = made;
  if (present) XmlRelease();
  for (int i = 0; i < made; ++i) FinishTimer(TimerList[i], i);
  return present;
}

void AddDefaultTimers(int count) {
  if (count > kMaxTimers) count = kMaxTimers;
  if (gMaxTimers < 0) gMaxTimers = 0;
  if (count <= gMaxTimers) return;
  PrefList.PrefMaxTimers = count;
  for (int i = gMaxTimers; i < count; ++i) {
    if (!TimerList[i]) {
      TimerList[i] = new (std::nothrow) _tsrc{};
      if (!TimerList[i]) break;
      DefaultTimer(TimerList[i], i);
      FinishTimer(TimerList[i], i);
    }
    gMaxTimers = i + 1;
  }
}

}  // namespace zm
