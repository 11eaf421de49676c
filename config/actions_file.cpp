#include "config/actions_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "config/package_layout.h"
#include "config/prefs_vars_files.h"
#include "engine/hooks.h"
#include "engine/model.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace zm {

namespace {

constexpr int kCommentWidth = 77;
constexpr int kIndexWidth = 37;
constexpr int kNameWidth = 21;
constexpr int kTypeWidth = 9;
constexpr char kRoot[] = "Actions";

struct IndexEntry {
  const char* id;
  const char* name;
  const char* type;
};

// The index of the comment block, group by group.
const std::vector<std::vector<IndexEntry>>& IndexGroups() {
  static const std::vector<std::vector<IndexEntry>> groups = {
      {{"a1", "actName", "string"},
       {"a2", "actUseVariable", "int"},
       {"a3", "actFilter", "int"},
       {"a4", "actCalibrate", "bool"},
       {"a5", "actFilterTrigSelect", "int"},
       {"a6", "actSlideRSetting", "int"},
       {"a7", "actSliderangeValue", "int"},
       {"a8", "actActionSourceNr", "int"}},
      {{"b1", "actBehaveMode", "int"},
       {"b2", "actBehaValue", "int"},
       {"b3", "actBehaToggleState", "bool"},
       {"b4", "actBehaFixed", "int"},
       {"b5", "actBehaActVarNr", "int"},
       {"b6", "actBehaActValue", "int"},
       {"b7", "actBehaActTime", "int"},
       {"b8", "actBehaActStarted", "int"},
       {"b9", "actBehaSelVarNr", "int"},
       {"b10", "actBehaDeltaTime", "int"}},
      {{"c1", "actChangeCmd", "int"},
       {"c2", "actChangeTabNr", "int"},
       {"c3", "actChangeVarNr", "int"},
       {"c4", "actChangeValue", "int"},
       {"c5", "actChangeWrap", "int"},
       {"c6", "actChangeFixed", "int"}},
      {{"d1", "actContCmd", "int"},
       {"d2", "actContFixed", "bool"},
       {"d3", "actContValue", "int"},
       {"d4", "actContVarNr", "int"},
       {"d5", "actContIfVarNr", "int"},
       {"d6", "actCont2Value", "int"}},
      {{"e1", "actStoreCmd", "int"},
       {"e2", "actStoreTabNr", "int"},
       {"e3", "actStoreVarNr", "int"},
       {"e4", "actStoreTabIndexVarNr", "int"},
       {"e5", "actStoreVar2Nr", "int"},
       {"e6", "actStoreWrap", "int"},
       {"e7", "actStoreIncDec", "int"},
       {"e8", "actStoreIntValue", "int"},
       {"e9", "actStoreValue", "int"}},
      {{"f1", "actGenOutCmd", "int"},
       {"f2", "actGenOutCmdFixed", "bool"},
       {"f3", "actGenOutVarNr", "int"},
       {"f4", "actGenOutValue", "int"},
       {"f5", "actGenOutValueVarNr", "int"},
       {"f6", "actGenOut2Value", "int"}},
      {{"g1", "actStateFixed", "int"}, {"g2", "actStateValue", "int"}, {"g3", "actStateVarNr", "int"}},
      {{"h1", "actOutOnlyChanges", "int"},
       {"h2", "actOutMultiNotes", "int"},
       {"h3", "actOutNextAction", "int"}},
      {{"i1", "outStatus", "int"}},
      {{"j1", "midiChanMode", "bool"},
       {"j2", "midiChannel", "int"},
       {"j3", "midiChVarNr", "int"},
       {"j4", "midiDat1Mode", "bool"},
       {"j5", "midiDat1", "int"},
       {"j6", "midiD1VarNr", "int"},
       {"j7", "midiDat2Mode", "bool"},
       {"j8", "midiDat2", "int"},
       {"j9", "midiD2VarNr", "bool"},
       {"j10", "midiPortSelect", "int"},
       {"j11", "midiDoubleRez", "int"}},
      {{"k1", "oscType", "int"},
       {"k2", "oscAdress", "int"},
       {"k3", "oscDat1Mode", "bool"},
       {"k4", "oscDat1", "int"},
       {"k5", "oscDat1VarNr", "int"},
       {"k6", "oscDat2Mode", "bool"},
       {"k7", "oscDat2", "int"},
       {"k8", "oscDat2VarNr", "int"}},
  };
  return groups;
}

std::string I(long v) { return intToCFStr(v); }
std::string B(unsigned char v) { return boolToCFStr(v); }
std::string F(float v, double factor) { return fractionToCFStr(v, factor); }
// A value in data units, stored against the range written in a7 (65536): rounded to the nearest
// 65536th, so that a reader that knows only these values comes as near to it as they allow.
std::string R(float v) {
  const double x = static_cast<double>(v) * kSliderRangeWritten;
  if (!(x == x)) return "0";
  return I(static_cast<long>(std::clamp(std::nearbyint(x), -2147483648.0, 2147483647.0)));
}
// The same value exactly: the hundredths of a data unit the window shows for it, which General's
// ninth value divides (ExactDivisor). 65536ths cannot hold them at most data ranges.
float WrittenDataRange() { return gDataRange.load(std::memory_order_relaxed); }
std::string H(float v) { return I(static_cast<long>(ShownHundredths(v, WrittenDataRange()))); }
long ExactDivisor() { return static_cast<long>(ShownHundredths(1.0f, WrittenDataRange())); }

// A value in data units from a package that has only its 65536ths, as older versions wrote them:
// cut off below, so the value saved lay from n up to (but not at) n + 1 65536ths, or a hair below
// n (up to n / 2^20), which some took for n. Of the numbers the window shows at the package's data
// range, a whole data unit in that interval is the value saved (a slider at the data range stands
// on whole units; of two, near the largest ranges, the lower, since the upper one would have been
// written as n + 1); else the hundredth nearest to the middle of the interval.
float SavedValueOfOlderPackage(int n, float range) {
  const double r = range > 0.0f && std::isfinite(range) ? range : 127.0;
  const double low = (n - std::fabs(static_cast<double>(n)) * 0x1p-20 - 1e-9) / kSliderRangeWritten * r;
  const double high = (n + 1.0) / kSliderRangeWritten * r;
  const double unit = std::ceil(low);
  if (unit < high) return ValueOfHundredths(static_cast<int64_t>(unit) * 100, range);
  const double middle = (n + 0.5) / kSliderRangeWritten * r * 100.0;
  return ValueOfHundredths(static_cast<int64_t>(std::nearbyint(middle)), range);
}

// The exact fixed OSC value: rounded at 127 x 65536, so the editor's steps of 1/127 come back
// exactly and any other value to 23 bits.
std::string OSCValue(float v) {
  const double x = static_cast<double>(v) * kOSCValueFactor;
  return fractionToCFStr(static_cast<float>(x < 0 ? x - 0.5 : x + 0.5), 1);
}

short Low16(int v) { return static_cast<short>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu)); }

std::string DefaultActionName(int number) { return "Default Action (No " + FormatInt(number) + ")"; }

// Appends a kind-3 default action with that name; false when it could not be made.
bool AppendDefaultAction(const std::string& name) {
  if (gMaxActions >= kMaxActions) return false;
  if (CreateAction(nullptr, 3) == 0) return false;
  CopyToField(ActionList[gMaxActions - 1]->actName, sizeof ActionList[gMaxActions - 1]->actName, name);
  return true;
}

// The reader's view of one action being read: where its values come from, for reports.
struct ActionReadContext {
  _action* a;
  std::string path;  // ".//Actions/Action%d/"
  int declared;      // number of actions the package holds, at most the list's capacity
};

// A variable number that selects nothing that exists becomes the field's default, reported.
void CheckVariableNumber(const ActionReadContext& c, const char* element, const char* field, int* number,
                         bool acceptsOwnOutputs) {
  int n = *number;
  bool corrected = false;
  ResolveVariableNumber(c.a, &n, acceptsOwnOutputs, &corrected);
  if (!corrected || n == *number) return;  // 0 with no variable at all stays 0, unreported
  ReportValueProblem(c.path + element, std::string(field) + " " + FormatInt(*number) + " is out of range");
  *number = n;
}

// `value` when lo <= value <= hi; otherwise `fallback`, which is not the value's default, named in
// the report with the number used.
int CheckedTo(int value, int lo, int hi, int fallback, const std::string& query, const char* what) {
  if (value >= lo && value <= hi) return value;
  ReportValueProblem(query, std::string(what) + " " + FormatInt(value) + " is out of range",
                     "-> The value is set to " + FormatInt(fallback));
  return fallback;
}

void CheckTableNumber(const ActionReadContext& c, const char* element, const char* field, int* number) {
  const int limit = gMaxTables < kMaxTables ? gMaxTables : kMaxTables;
  if (*number == 0 || (*number > 0 && *number < limit)) return;
  ReportValueProblem(c.path + element, std::string(field) + " " + FormatInt(*number) + " is out of range");
  *number = 0;
}

// The output kinds an action can have: the MIDI statuses without channel, state change, the two
// OSC kinds, next action and the kind that sends nothing.
bool IsOutputKind(int kind) {
  switch (kind) {
    case kOutMidiNoteOff: case kOutMidiNote: case 0xA0: case kOutMidiControl: case kOutMidiProgram:
    case kOutMidiPressure: case kOutMidiPitchBend: case kOutStateChange: case kOutOSCSwitch:
    case kOutOSCControl: case kOutNextAction: case kOutOther:
      return true;
    default:
      return false;
  }
}

// ---- The six values in data units -------------------------------------------------------------
// Each is stored twice: as 65536ths (the value every version reads, rounded since the hundredths
// are written beside them) and as the hundredths of a data unit the window shows, which General's
// ninth value divides. A hand-edited package can break either, or their divisor, or hold a number
// no window could set: each such value is read as well as it can be, held to its range, and
// named in the report with what was used.
struct DataUnitField {
  const char* element;
  const char* name;
  size_t coarse;       // index of its 65536ths
  size_t hundredths;   // index of its hundredths
  bool hasNumberField;  // the window also fine-tunes it with a drag-a-number field
  float _action::*member;
};
constexpr DataUnitField kDataUnitFields[] = {
    {"Change", "actChangeValue", 3, 6, false, &_action::actChangeValue},
    {"Continue", "actContValue", 2, 6, true, &_action::actContValue},
    {"Continue", "actCont2Value", 5, 7, true, &_action::actCont2Value},
    {"Store", "actStoreValue", 8, 9, true, &_action::actStoreValue},
    {"GenerateOutput", "actGenOutValue", 3, 6, true, &_action::actGenOutValue},
    {"GenerateOutput", "actGenOut2Value", 5, 7, true, &_action::actGenOut2Value},
};

// A number of hundredths as the window shows it ("%.2f" of the number of data units), exactly.
std::string HundredthsText(int64_t h) {
  const uint64_t magnitude = h < 0 ? 0 - static_cast<uint64_t>(h) : static_cast<uint64_t>(h);
  const uint64_t cents = magnitude % 100;
  return std::string(h < 0 ? "-" : "") + FormatInt(static_cast<int64_t>(magnitude / 100)) + "." +
         (cents < 10 ? "0" : "") + FormatInt(static_cast<int64_t>(cents));
}

// Whether hundredths h of `divisor` and the stored 65536ths n of `range` can be two roundings of
// one value: each lies within half its own step of it.
bool HundredthsAgree(int h, double divisor, int n, double range) {
  const double exact = h / divisor;
  const double tolerance = 0.5 / divisor + 0.5 / range + std::max(1.0, std::fabs(exact)) * 0x1p-22;
  return std::fabs(exact - n / range) <= tolerance;
}

// One value's numbers as the file gives them.
struct DataUnitNumbers {
  const ValueList* list;
  const DataUnitField* field;
  bool coarseIsNumber() const { return arrayValueIsInt(*list, field->coarse); }
  bool hasHundredths() const { return list->size() > field->hundredths; }
  bool hundredthsAreNumber() const { return hasHundredths() && arrayValueIsInt(*list, field->hundredths); }
  int coarse() const { return arrayValueToInt(*list, field->coarse); }
  int hundredths() const { return arrayValueToInt(*list, field->hundredths); }
};

}  // namespace

std::vector<std::string> ActionCommentLines() {
  std::vector<std::string> lines;
  lines.push_back(CommentBanner(kCommentWidth));
  lines.push_back(" <ExampleAction>");
  for (const char* l : {
           "     <General>a1 | a2 | a3 | a4 | a5 | a6 | a7 | a8</General>                ",
           "     <Behavior>b1 | b2 | b3 | b4 | b5 | b6 | b7 | b8 | b9 | b10</Behavior>   ",
           "     <Change>c1 | c2 | c3 | c4 | c5 | c6</Change>                            ",
           "     <Continue>d1 | d2 | d3 | d4 | d5 | d6</Continue>                        ",
           "     <Store>e1 | e2 | e3 | e4 | e5 | e6 | e7 | e8 | e9</Store>               ",
           "     <GeneralOutput>f1 | f2 | f3 | f4 | f5 | f6</GeneralOutput>              ",
           "     <State>g1 | g2 | g3</State>                                             ",
           "     <OutputEvent>h1 | h2 | h3</OutputEvent>                                 ",
           "     <Output>                                                                ",
           "         <outStatus>i1</outStatus>                                           ",
           "         <Midi>j1 | j2 | j3 | j4 | j5 | j6 | j7 | j8 | j9 | j10 | j11</Midi> ",
           "         <OSC>k1 | k2 | k3 | k4 | k5 | k6 | k7 | k8</OSC>                    ",
           "     </Output>                                                               ",
           " </ExampleAction>                                                            ",
       })
    lines.emplace_back(l);
  lines.push_back(CommentSeparator(kCommentWidth));
  lines.push_back(CommentBlank(kCommentWidth));
  lines.push_back(CommentIndexHeading(kIndexWidth));
  for (const auto& group : IndexGroups()) {
    for (const IndexEntry& e : group) {
      if (std::string_view(e.id) == "d6") {
        // This line has always carried a tab in place of its padding.
        lines.push_back(" d6 :  actCont2Value\t       " + CommentPadded("(int)", kTypeWidth));
      } else {
        lines.push_back(CommentIndexLine(e.id, e.name, e.type, kNameWidth, kTypeWidth));
      }
    }
    lines.push_back(CommentSeparator(kIndexWidth));
  }
  lines.push_back(CommentBlank(kIndexWidth));
  lines.push_back(CommentBanner(kCommentWidth));
  lines.push_back(CommentBlank(kCommentWidth));
  lines.push_back(CommentPadded(" CONFIGURATION ACTIONS:", kCommentWidth));
  lines.push_back(CommentBlank(kCommentWidth));
  return lines;
}

void CreateActionCommentNodes() { WriteCommentBlock(ActionCommentLines()); }

void WriteActionWithNum(const _action* action, int index) {
  static const _action kEmpty{};
  const _action& a = action ? *action : kEmpty;
  const _ome& o = a.outEvent;
  XmlCollChild(ItemName("Action", index + 1));
  XmlValuesChild("General", {std::string(FieldText(a.actName, sizeof a.actName)), I(a.actUseVariable),
                             F(a.actFilter, 4096), B(a.actCalibrate), I(a.actFilterTrigSelect),
                             I(a.actSlideRSetting), I(kSliderRangeWritten), I(a.actActionSourceNr),
                             I(ExactDivisor())});
  XmlValuesChild("Behavior",
                 {I(a.actBehaveMode), F(a.actBehaValue, 100), B(a.actBehaToggleState), I(a.actBehaFixed),
                  I(a.actBehaActVarNr), F(a.actBehaActValue, 127), I(a.actBehaActTime),
                  I(a.actBehaActStarted), I(a.actBehaSelVarNr), I(a.actBehaDeltaTime)});
  XmlValuesChild("Change", {I(a.actChangeCmd), I(a.actChangeTabNr), I(a.actChangeVarNr), R(a.actChangeValue),
                            I(a.actChangeWrap), I(a.actChangeFixed), H(a.actChangeValue)});
  XmlValuesChild("Continue", {I(a.actContCmd), B(a.actContFixed), R(a.actContValue), I(a.actContVarNr),
                              I(a.actContIfVarNr), R(a.actCont2Value), H(a.actContValue), H(a.actCont2Value)});
  XmlValuesChild("Store", {I(a.actStoreCmd), I(a.actStoreTabNr), I(a.actStoreVarNr),
                           I(a.actStoreTabIndexVarNr), I(a.actStoreVar2Nr), I(a.actStoreWrap),
                           I(a.actStoreIncDec), I(a.actStoreIntValue), R(a.actStoreValue), H(a.actStoreValue)});
  XmlValuesChild("GenerateOutput", {I(a.actGenOutCmd), B(a.actGenOutCmdFixed), I(a.actGenOutVarNr),
                                    R(a.actGenOutValue), I(a.actGenOutValueVarNr), R(a.actGenOut2Value),
                                    H(a.actGenOutValue), H(a.actGenOut2Value)});
  XmlValuesChild("State", {I(a.actStateFixed), I(a.actStateValue), I(a.actStateVarNr)});
  XmlValuesChild("OutputEvent", {I(a.actOutOnlyChanges), I(a.actOutMultiNotes), I(a.actOutNextAction)});
  XmlCollChild("OUTEvent");
  XmlValuesChild("outStatus", {I(o.outStatus)});
  XmlValuesChild("Midi", {B(o.midiChanMode), I(o.midiChannel), I(o.midiChVarNr), B(o.midiDat1Mode),
                          I(o.midiDat1), I(o.midiD1VarNr), B(o.midiDat2Mode), I(o.midiDat2), I(o.midiD2VarNr),
                          I(o.midiPortSelect), I(o.midiDoubleRez)});
  XmlValuesChild("OSC", {I(o.oscType), I(o.oscAdress), B(o.oscDat1Mode), I(o.oscDat1), I(o.oscDat1VarNr),
                         B(o.oscDat2Mode), F(o.oscDat2, 1), I(o.oscDat2VarNr), OSCValue(o.oscDat2)});
  XmlParent();
  XmlParent();
}

bool WriteActionsXMLDoc() {
  if (!NodesmithBound()) return false;
  const int n = gMaxActions < kMaxActions ? (gMaxActions < 0 ? 0 : gMaxActions) : kMaxActions;
  // An empty list is written as one file that says so: a package always has its actions file.
  const int files = n == 0 ? 1 : (n + kActionsPerFile - 1) / kActionsPerFile;
  bool result = false;
  for (int f = 1; f <= files; ++f) {
    const int first = (f - 1) * kActionsPerFile;
    const int count = f < files ? kActionsPerFile : n - first;
    if (!XmlInitTree(kRoot)) return false;
    CreateActionCommentNodes();
    if (f == 1) XmlIntChild("gMaxActions", n);
    XmlIntChild("maxActionsFile", count);
    for (int i = first; i < first + count; ++i) WriteActionWithNum(ActionList[i], i);
    result = XmlCreateFile(ActionsFileName(f));
    XmlRelease();
  }
  return result;
}

namespace {

// Number of actions the reader works towards (the package's count within the list's capacity).
int gReadDeclared = kMaxActions;

}  // namespace

bool ReadActionWithNum(_action* record, int index) {
  const std::string root = RootPath(kRoot);
  const std::string itemName = ItemName("Action", index + 1);
  if (!XmlNextSib(itemName, root)) {
    AppendDefaultAction(DefaultActionName(index + 1));
    return false;
  }
  _action& a = *record;
  _ome& o = a.outEvent;
  const int k = index;
  const std::string path = root + itemName + "/";
  ActionReadContext c{record, path, gReadDeclared};
  EngineHooks& hooks = GetEngineHooks();

  const ValueList g =
      XmlNextValues("General", path,
                    {DefaultActionName(index + 1), "0", "0",
                     hooks.PrefAutoConfigure() != 0 ? "true" : "false", "0", "0", "127", "0"},
                    // A range that is no number is the one every save writes, so that the values
                    // scaled by it keep theirs.
                    {"", "0", "0", "false", "0", "0", I(kSliderRangeWritten), "0"});
  const ValueList b =
      XmlNextSibValues("Behavior", path, {"0", "1", "false", "0", "0", "0", "0", "0", "0", "0"});
  // The 65536ths of the values in data units are checked below, with their hundredths.
  const ValueList ch =
      XmlNextSibValues("Change", path, {"0", "0", "0", "0", "0", "0"}, {"0", "0", "0", "", "0", "0"});
  const ValueList d =
      XmlNextSibValues("Continue", path, {"0", "false", "0", "0", "0", "0"}, {"0", "false", "", "0", "0", ""});
  const ValueList e = XmlNextSibValues("Store", path, {"0", "0", "0", "0", "0", "0", "0", "0", "0"},
                                       {"0", "0", "0", "0", "0", "0", "0", "0", ""});
  const ValueList f = XmlNextSibValues("GenerateOutput", path, {"1", "false", "0", "0", "0", "0"},
                                       {"1", "false", "0", "", "0", ""});
  const ValueList st = XmlNextSibValues("State", path, {"0", "0", "-3"});
  const ValueList h = XmlNextSibValues("OutputEvent", path, {"0", "0", "0"});
  const std::string outPath = path + "OUTEvent/";
  XmlNextSib("OUTEvent", path);
  const ValueList os = XmlNextValues("outStatus", outPath, {"144"});
  const ValueList m = XmlNextSibValues("Midi", outPath,
                                       {"false", I(k / 48), "-3", "false", I(k % 48 + 48), "-3", "true", "0",
                                        "-3", I(hooks.PrefDefaultOut()), "0"});
  const ValueList oc =
      XmlNextSibValues("OSC", outPath, {"0", "0", "false", I(k % 127), "-3", "true", "0", "-3"});
  XmlReturnToLevel(2);  // back to Action%d, whichever elements were found

  // General.
  arrayValueToField(g, 0, a.actName, sizeof a.actName);
  a.actUseVariable = arrayValueToInt(g, 1);
  a.actFilter = static_cast<float>(arrayValueToInt(g, 2)) / 4096.0f;
  a.actCalibrate = arrayValueToBool(g, 3) ? 1 : 0;
  a.actFilterTrigSelect = arrayValueToInt(g, 4);
  a.actSlideRSetting = arrayValueToInt(g, 5);
  int range = arrayValueToInt(g, 6);
  if (range <= 0) {
    ReportValueProblem(path + "General", "actSliderangeValue " + FormatInt(range) + " is out of range");
    range = 127;
  }
  a.actSliderangeValue = range;
  const double rangeD = range;
  int source = arrayValueToInt(g, 7);
  if (source < 0) {
    ReportValueProblem(path + "General", "actActionSourceNr " + FormatInt(source) + " is out of range");
    source = 0;
  } else if (source > c.declared) {
    source = CheckedTo(source, 0, c.declared, c.declared, path + "General", "actActionSourceNr");
  }
  a.actActionSourceNr = source;

  // Behavior.
  a.actBehaveMode = arrayValueToInt(b, 0);
  a.actBehaValue = static_cast<float>(arrayValueToInt(b, 1)) / 100.0f;
  a.actBehaToggleState = arrayValueToBool(b, 2) ? 1 : 0;
  a.actBehaFixed = arrayValueToInt(b, 3);
  a.actBehaActVarNr = arrayValueToInt(b, 4);
  a.actBehaActValue = static_cast<float>(arrayValueToInt(b, 5)) / 127.0f;
  a.actBehaActTime = arrayValueToInt(b, 6);
  a.actBehaActStarted = arrayValueToInt(b, 7);
  a.actBehaSelVarNr = arrayValueToInt(b, 8);
  a.actBehaDeltaTime = arrayValueToInt(b, 9);

  // Change.
  a.actChangeCmd = Low16(arrayValueToInt(ch, 0));
  a.actChangeTabNr = arrayValueToInt(ch, 1);
  a.actChangeVarNr = arrayValueToInt(ch, 2);
  a.actChangeWrap = arrayValueToInt(ch, 4);
  a.actChangeFixed = arrayValueToInt(ch, 5);

  // Continue.
  a.actContCmd = Low16(arrayValueToInt(d, 0));
  a.actContFixed = arrayValueToBool(d, 1) ? 1 : 0;
  a.actContVarNr = arrayValueToInt(d, 3);
  a.actContIfVarNr = arrayValueToInt(d, 4);

  // Store.
  a.actStoreCmd = Low16(arrayValueToInt(e, 0));
  a.actStoreTabNr = arrayValueToInt(e, 1);
  a.actStoreVarNr = arrayValueToInt(e, 2);
  a.actStoreTabIndexVarNr = arrayValueToInt(e, 3);
  a.actStoreVar2Nr = arrayValueToInt(e, 4);
  a.actStoreWrap = arrayValueToInt(e, 5);
  a.actStoreIncDec = arrayValueToInt(e, 6);
  a.actStoreIntValue = arrayValueToInt(e, 7);

  // GenerateOutput.
  a.actGenOutCmd = Low16(arrayValueToInt(f, 0));
  a.actGenOutCmdFixed = arrayValueToBool(f, 1) ? 1 : 0;
  a.actGenOutVarNr = arrayValueToInt(f, 2);
  a.actGenOutValueVarNr = arrayValueToInt(f, 4);

  // The values in data units.
  const ValueList* lists[] = {&ch, &d, &d, &e, &f, &f};
  DataUnitNumbers numbers[6];
  bool anyHundredths = false;
  for (size_t k = 0; k < 6; ++k) {
    numbers[k] = {lists[k], &kDataUnitFields[k]};
    anyHundredths = anyHundredths || numbers[k].hasHundredths();
  }
  const float packageRange = PackageDataRange();
  const int64_t fits = ShownHundredths(1.0f, packageRange);  // 100 x the package's data range
  const bool hasDivisor = g.size() > 8;
  // The hundredths are hundredths of the package's data unit: their divisor is 100 x its data
  // range. A divisor that says otherwise is named; where the hundredths agree with the 65536ths
  // only when divided by it (the data range of the preferences file changed by hand), it stays.
  double divisor = static_cast<double>(fits);
  {
    std::string problem;
    int given = 0;
    if (hasDivisor && !arrayValueIsInt(g, 8)) {
      problem = "value 9 \"" + g[8] + "\", the divisor of the hundredths, is not a number";
    } else if (hasDivisor) {
      given = arrayValueToInt(g, 8);
      if (given != fits)
        problem = "value 9 " + FormatInt(given) + ", the divisor of the hundredths, is not 100 x the data range " +
                  FormatDouble(packageRange) + " (" + FormatInt(fits) + ")";
    } else if (anyHundredths) {
      problem = "value 9, the divisor of the hundredths, is missing";
    }
    if (!problem.empty()) {
      const auto allAgree = [&](double by) {
        for (const DataUnitNumbers& v : numbers)
          if (v.hundredthsAreNumber() && v.coarseIsNumber() && !HundredthsAgree(v.hundredths(), by, v.coarse(), rangeD))
            return false;
        return true;
      };
      if (given > 0 && !allAgree(divisor) && allAgree(given)) divisor = given;
      ReportValueProblem(path + "General", problem,
                         divisor == static_cast<double>(fits)
                             ? "-> The hundredths are divided by " + FormatInt(fits) + " (100 x the data range " +
                                   FormatDouble(packageRange) + ")"
                             : "-> The hundredths are divided by " + FormatInt(given) +
                                   ", with which they agree with the 65536ths");
    }
  }
  // 65536ths: until the hundredths were written beside them they were cut off below.
  const bool olderPackage = !hasDivisor && !anyHundredths;
  const auto coarseValue = [&](int n) {
    if (olderPackage && range == kSliderRangeWritten) return SavedValueOfOlderPackage(n, packageRange);
    return static_cast<float>(n / rangeD);
  };
  const auto shown = [&](float v) { return HundredthsText(ShownHundredths(v, packageRange)); };
  for (const DataUnitNumbers& v : numbers) {
    const DataUnitField& field = *v.field;
    const std::string coarseNumber = FormatInt(static_cast<long>(field.coarse) + 1);
    const std::string exactNumber = FormatInt(static_cast<long>(field.hundredths) + 1);
    std::vector<std::string> problems;
    float value = 0.0f;
    std::string used;  // the value of the file that is used; empty: none (the default)
    if (v.hundredthsAreNumber()) {
      value = static_cast<float>(v.hundredths() / divisor);
      used = exactNumber;
      if (!v.coarseIsNumber()) {
        problems.push_back("value " + coarseNumber + " \"" + (*v.list)[field.coarse] + "\" is not a number");
      } else if (!HundredthsAgree(v.hundredths(), divisor, v.coarse(), rangeD)) {
        // Which one was edited cannot be told; the 65536ths are the value every version reads.
        const float coarse = coarseValue(v.coarse());
        problems.push_back("value " + exactNumber + ", " + FormatInt(v.hundredths()) + " hundredths (" +
                           shown(value) + "), disagrees with value " + coarseNumber + ", " +
                           FormatInt(v.coarse()) + " (" + shown(coarse) + ")");
        value = coarse;
        used = coarseNumber;
      }
    } else {
      if (v.hasHundredths())
        problems.push_back("value " + exactNumber + " \"" + (*v.list)[field.hundredths] + "\" is not a number");
      if (v.coarseIsNumber()) {
        value = coarseValue(v.coarse());
        used = coarseNumber;
      } else {
        problems.push_back("value " + coarseNumber + " \"" + (*v.list)[field.coarse] + "\" is not a number");
      }
    }
    // Held to what the window can set.
    const int64_t asShown = ShownHundredths(value, packageRange);
    const int64_t top = TopHundredths(packageRange, field.hasNumberField);
    bool held = false;
    if (asShown < 0 || asShown > top) {
      problems.push_back(HundredthsText(asShown) + (asShown < 0 ? " is below" : " is above") +
                         " its range 0.00 to " + HundredthsText(top));
      value = ValueOfHundredths(asShown < 0 ? 0 : top, packageRange);
      held = true;
    }
    a.*field.member = value;
    if (problems.empty()) continue;
    std::string problem = std::string(field.name) + ":";
    for (size_t p = 0; p < problems.size(); ++p) problem += (p == 0 ? " " : "; ") + problems[p];
    const std::string outcome =
        used.empty() ? "-> The value is set to default: " + shown(value)
                     : "-> Value " + used + " is used" + (held ? ", held to its range: " : ": ") + shown(value);
    ReportValueProblem(path + field.element, problem, outcome);
  }

  // State and OutputEvent.
  a.actStateFixed = arrayValueToInt(st, 0);
  a.actStateValue = arrayValueToInt(st, 1);
  a.actStateVarNr = arrayValueToInt(st, 2);
  a.actOutOnlyChanges = arrayValueToInt(h, 0);
  a.actOutMultiNotes = arrayValueToInt(h, 1);
  a.actOutNextAction = arrayValueToInt(h, 2);

  // OUTEvent.
  o.outStatus = arrayValueToInt(os, 0);
  o.midiChanMode = arrayValueToBool(m, 0) ? 1 : 0;
  o.midiChannel = arrayValueToInt(m, 1);
  o.midiChVarNr = arrayValueToInt(m, 2);
  o.midiDat1Mode = arrayValueToBool(m, 3) ? 1 : 0;
  o.midiDat1 = arrayValueToInt(m, 4);
  o.midiD1VarNr = arrayValueToInt(m, 5);
  o.midiDat2Mode = arrayValueToBool(m, 6) ? 1 : 0;
  o.midiDat2 = arrayValueToInt(m, 7);
  o.midiD2VarNr = arrayValueToInt(m, 8);
  o.midiPortSelect = arrayValueToInt(m, 9);
  o.midiDoubleRez = arrayValueToInt(m, 10);
  o.oscType = arrayValueToInt(oc, 0);
  o.oscAdress = arrayValueToInt(oc, 1);
  o.oscDat1Mode = arrayValueToBool(oc, 2) ? 1 : 0;
  o.oscDat1 = arrayValueToInt(oc, 3);
  o.oscDat1VarNr = arrayValueToInt(oc, 4);
  o.oscDat2Mode = arrayValueToBool(oc, 5) ? 1 : 0;
  // The exact value when the file has it, else the integer part older files hold.
  const bool exact = oc.size() > 8 && arrayValueIsInt(oc, 8);
  if (oc.size() > 8 && !exact)
    ReportValueProblem(outPath + "OSC", "value 9 \"" + oc[8] + "\" is not a number, value 7 used");
  o.oscDat2 = exact ? static_cast<float>(static_cast<double>(arrayValueToInt(oc, 8)) / kOSCValueFactor)
                    : static_cast<float>(arrayValueToInt(oc, 6));
  o.oscDat2VarNr = arrayValueToInt(oc, 7);

  // Numbers that select something are checked here, against what the package has given so far
  // (variables, tables and timers are read before the actions).
  CheckVariableNumber(c, "Behavior", "actBehaActVarNr", &a.actBehaActVarNr, false);
  CheckVariableNumber(c, "Behavior", "actBehaSelVarNr", &a.actBehaSelVarNr, false);
  CheckTableNumber(c, "Change", "actChangeTabNr", &a.actChangeTabNr);
  CheckVariableNumber(c, "Change", "actChangeVarNr", &a.actChangeVarNr, false);
  CheckVariableNumber(c, "Continue", "actContVarNr", &a.actContVarNr, false);
  CheckVariableNumber(c, "Continue", "actContIfVarNr", &a.actContIfVarNr, false);
  CheckTableNumber(c, "Store", "actStoreTabNr", &a.actStoreTabNr);
  CheckVariableNumber(c, "Store", "actStoreVarNr", &a.actStoreVarNr, false);
  CheckVariableNumber(c, "Store", "actStoreTabIndexVarNr", &a.actStoreTabIndexVarNr, false);
  CheckVariableNumber(c, "Store", "actStoreVar2Nr", &a.actStoreVar2Nr, false);
  CheckVariableNumber(c, "GenerateOutput", "actGenOutVarNr", &a.actGenOutVarNr, false);
  CheckVariableNumber(c, "GenerateOutput", "actGenOutValueVarNr", &a.actGenOutValueVarNr, false);
  CheckVariableNumber(c, "State", "actStateVarNr", &a.actStateVarNr, true);
  a.actOutNextAction = CheckedValue(a.actOutNextAction, 0, c.declared > 0 ? c.declared - 1 : 0, 0,
                                    path + "OutputEvent", "actOutNextAction");
  o.midiChannel = CheckedTo(o.midiChannel, 0, 15, 0, outPath + "Midi", "midiChannel");
  CheckVariableNumber(c, "OUTEvent/Midi", "midiChVarNr", &o.midiChVarNr, true);
  CheckVariableNumber(c, "OUTEvent/Midi", "midiD1VarNr", &o.midiD1VarNr, true);
  CheckVariableNumber(c, "OUTEvent/Midi", "midiD2VarNr", &o.midiD2VarNr, true);
  o.oscAdress = CheckedValue(o.oscAdress, 0, 4, 0, outPath + "OSC", "oscAdress");
  a.actSlideRSetting = CheckedValue(a.actSlideRSetting, 0, 4, 0, path + "General", "actSlideRSetting");
  a.actStateValue = CheckedValue(a.actStateValue, 0, kMaxStates - 1, 0, path + "State", "actStateValue");
  if (!IsOutputKind(o.outStatus)) {
    ReportValueProblem(outPath + "outStatus", "outStatus " + FormatInt(o.outStatus) + " is out of range");
    o.outStatus = kOutMidiNote;
  }
  // Switches read as "0 or else" (or "1 or else") that the editor shows as popup items: a number
  // beyond the items becomes one of the same meaning.
  constexpr int kSwitchLimit = 0xFFFF;
  for (int* onOff : {&a.actFilterTrigSelect, &a.actBehaFixed, &a.actStateFixed})
    if (*onOff < 0 || *onOff > kSwitchLimit) *onOff = 1;
  if (a.actChangeFixed < 0 || a.actChangeFixed > kSwitchLimit) a.actChangeFixed = 0;
  CheckVariableNumber(c, "OUTEvent/OSC", "oscDat1VarNr", &o.oscDat1VarNr, true);
  CheckVariableNumber(c, "OUTEvent/OSC", "oscDat2VarNr", &o.oscDat2VarNr, true);
  return true;
}

bool ReadActionsXMLDoc() {
  // The list is replaced.
  for (auto*& a : ActionList) {
    delete a;
    a = nullptr;
  }
  gMaxActions = 0;

  int total = gMaxActionsCreate;
  if (total < 0 || total > kMaxActions) {
    std::printf("zalMora: the package holds %d actions, the list takes %d\n", total, kMaxActions);
    total = total < 0 ? 0 : kMaxActions;
  }
  int perFile = gMaxActionsFile;
  if (perFile < 1 || perFile > kActionsPerFile) {
    std::printf("zalMora: %d actions per file is out of range, %d taken\n", perFile, kActionsPerFile);
    perFile = kActionsPerFile;
  }
  gReadDeclared = total;

  const std::string root = RootPath(kRoot);
  bool result = false;
  bool full = false;  // the list's capacity or memory ran out: nothing more can be read
  int k = 0;
  for (int f = 1; k < total && !full; ++f) {
    result = XmlGetDoc(ActionsFileName(f));
    if (result) {
      XmlNext(std::string(kCommentElement), root);
      if (f == 1) {
        const int declared = XmlNextSibInt("gMaxActions", root, total);
        if (declared < 0) {
          // The count the preferences file gave stands.
          CheckedTo(declared, 0, kMaxActions, total, root + "gMaxActions", "gMaxActions");
        } else if (declared > kMaxActions) {
          ReportValueProblem(root + "gMaxActions",
                             "gMaxActions " + FormatInt(declared) + " is more than the " + FormatInt(kMaxActions) +
                                 " actions the list holds",
                             "-> The value is set to " + FormatInt(kMaxActions));
          total = kMaxActions;
        } else {
          total = declared;
        }
        gReadDeclared = total;
      }
      // A count out of range stands for the actions still to come, at most a file's worth.
      const int remaining = total - k < perFile ? total - k : perFile;
      const int m = CheckedTo(XmlNextSibInt("maxActionsFile", root, remaining > 0 ? remaining : 1), 1,
                              kActionsPerFile, remaining > 0 ? remaining : 1, root + "maxActionsFile",
                              "maxActionsFile");
      for (int i = k; i < k + m; ++i) {
        if (i >= kMaxActions) {
          ReportValueProblem(root + ItemName("Action", i + 1),
                             "is beyond the " + FormatInt(kMaxActions) + " actions the list holds",
                             "-> The action and those after it are not read");
          full = true;
          break;
        }
        _action* record = new (std::nothrow) _action{};
        if (!record) {
          full = true;
          break;
        }
        if (ReadActionWithNum(record, i)) {
          ActionList[i] = record;
          gMaxActions = i + 1;
        } else {
          delete record;  // a default action took its place
          if (gMaxActions != i + 1) {
            full = true;
            break;
          }
        }
      }
      k += m;
      XmlRelease();
    } else {
      const int m = perFile < total - k ? perFile : total - k;
      for (int i = k; i < k + m; ++i) {
        if (!AppendDefaultAction(DefaultActionName(i + 1))) {
          full = true;
          break;
        }
      }
      k += m;
    }
  }
  return result;
}

}  // namespace zm
