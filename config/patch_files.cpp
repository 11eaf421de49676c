/*
 * Writes and reads the patch lines of each state, one file per state, each file headed by the
 * comment block that PatchCommentLines builds. A line is a Patch value list of seven ids. HID,
 * MIDI, Wii, serial and video lines follow it with their own source element. Timer, OSC and audio
 * lines instead copy the listed timer, OSC message or audio input their id names. Reading frees a
 * state's lines and rebuilds each one through a LineReader, which links the line's action and
 * makes its source record; the kept lines are packed to the front of PatchData. The links rely on
 * ActionList, TimerList and OSCMessageList as they stand when the states are read.
 */
#include "config/patch_files.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "config/package_layout.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/timer.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace zm {

namespace {

// Column widths of the comment block: the full line, the index part, and the name and type columns
// inside it.
constexpr int kCommentWidth = 61;
constexpr int kIndexWidth = 37;
constexpr int kNameWidth = 21;
constexpr int kTypeWidth = 9;
// Wii element indices are checked against 0 to 22 when a line is read.
constexpr int kWiiElementsPerRemote = 23;

std::string I(long v) { return intToCFStr(v); }
template <size_t N>
std::string S(const char (&field)[N]) {
  return std::string(FieldText(field, N));
}

// State 0 lives under the root "State1", and so on up.
std::string StateRoot(int state) { return ItemName("State", state + 1); }

void Line(std::vector<std::string>& lines, const char* text) { lines.emplace_back(text); }

}  // namespace

// Builds the fixed explanation of the line formats. Each example is followed by a separator and
// blank lines, and an index then maps the placeholders a1 to d4 to the record fields and their
// types.
std::vector<std::string> PatchCommentLines() {
  const char* open = " <ExamplePatch>                                              ";
  const char* close = " </ExamplePatch>                                             ";
  std::vector<std::string> l;
  const std::string separator = CommentSeparator(kCommentWidth);
  const std::string blank = CommentBlank(kCommentWidth);
  l.push_back(CommentBanner(kCommentWidth));
  Line(l, " HID Patch  :         ");
  Line(l, open);
  Line(l, "     <Patch>a1(=0) | a2 | a3 | a4</Patch>                    ");
  Line(l, "     <HIDSource>                                             ");
  Line(l, "         <DevID>b1 | b2 | b3 | b4 | b5</DevID>               ");
  Line(l, "         <General>c1 | c2 | c3 | c4 | c5 | c6 | c7</General> ");
  Line(l, "     </HIDSource>                                            ");
  Line(l, close);
  l.push_back(separator);
  l.push_back(blank);
  Line(l, " Midi Event Patch  :  ");
  Line(l, open);
  Line(l, "     <Patch>a1(=1) | a2 | a3 | a4</Patch>                    ");
  Line(l, "     <MIDISource>d1 | d2 | d3 | d4</MIDISource>              ");
  Line(l, close);
  l.push_back(separator);
  l.push_back(blank);
  Line(l, " Timer Patch  :       ");
  Line(l, open);
  Line(l, "     <Patch>a1(=2) | a2 | a3 | a4</Patch>                    ");
  Line(l, close);
  l.push_back(separator);
  l.push_back(blank);
  Line(l, " OSCMessage Patch  :  ");
  Line(l, open);
  Line(l, "     <Patch>a1(=3) | a2 | a3 | a4</Patch>                    ");
  Line(l, close);
  l.push_back(separator);
  l.push_back(blank);
  Line(l, " WiiRemote Patch  :  ");
  Line(l, open);
  Line(l, "     <Patch>a1(=4) | a2 | a3 | a4 | a5</Patch>               ");
  Line(l, close);
  l.push_back(separator);
  l.push_back(blank);
  l.push_back(blank);
  Line(l, " Audio input Patch  :  ");
  Line(l, open);
  Line(l, "     <Patch>a1(=4) | a2 | a3 | a4 | a6</Patch>               ");
  Line(l, close);
  l.push_back(separator);
  l.push_back(blank);
  l.push_back(CommentIndexHeading(kIndexWidth));
  const auto index = [&](const char* id, const char* name, const char* type) {
    l.push_back(CommentIndexLine(id, name, type, kNameWidth, kTypeWidth));
  };
  index("a1", "patchSrcType", "int");
  Line(l, "       0 = HID;   1 = Midi Event;    ");
  Line(l, "       2 = Timer; 3 = OSCMsg;        ");
  Line(l, "       4 = Wii Remote sensor         ");
  Line(l, "       5 = Audio input sensor        ");
  index("a2", "patchSrcTimerID", "int");
  index("a3", "patchSrcOSCMessageID", "int");
  index("a4", "patchActNr", "int");
  // This line has always carried a tab in place of its padding.
  l.push_back(" a5 :  patchSrcWiiElemID\t       " + CommentPadded("(int)", kTypeWidth));
  index("a6", "patchSrcAudioID", "int");
  l.push_back(CommentSeparator(kIndexWidth));
  index("b1", "devVendorID", "long");
  index("b2", "devProdunctID", "long");
  index("b3", "devLocID", "long");
  index("b4", "devProduct", "string");
  index("b5", "hsrcCookie", "int");
  l.push_back(CommentSeparator(kIndexWidth));
  index("c1", "hsrcName", "string");
  index("c2", "hsrcListID", "int");
  index("c3", "hsrcUsage", "long");
  index("c4", "hsrcUsagePage", "long");
  index("c5", "hsrcQuend", "int");
  index("c6", "hsrcQuendID", "int");
  index("c7", "hsrcIdentical", "int");
  l.push_back(CommentSeparator(kIndexWidth));
  index("d1", "msrcName", "string");
  index("d2", "msrcChannel", "int");
  index("d3", "msrcStatus", "int");
  index("d4", "msrcPortID", "int");
  l.push_back(CommentBanner(kCommentWidth));
  l.push_back(blank);
  l.push_back(CommentPadded(" CONFIGURATION PATCHES:", kCommentWidth));
  l.push_back(blank);
  return l;
}

void CreatePatchCommentNodes() { WriteCommentBlock(PatchCommentLines()); }

// ---- Writing ------------------------------------------------------------------------------------

bool WriteHIDSrcAsXML(const _sens* s) {
  // A null source writes nothing and returns false. Otherwise DevID and General go inside a
  // HIDSource collection, in the value order ReadHIDSrcFromXML reads them; XmlParent then leaves
  // the collection again.
  if (!s) return false;
  XmlCollChild("HIDSource");
  XmlValuesChild("DevID", {longToCFStr(s->devVendorID), longToCFStr(s->devProdunctID),
                           longToCFStr(s->devLocID), S(s->devProduct), I(s->hsrcCookie)});
  XmlValuesChild("General",
                 {S(s->hsrcName), I(s->hsrcListID), longToCFStr(s->hsrcUsage), longToCFStr(s->hsrcUsagePage),
                  I(s->hsrcQuend), I(s->hsrcQuendID), I(s->hsrcIdentical)});
  XmlParent();
  return true;
}

bool WriteMIDISrcAsXML(const _msrc* s) {
  if (!s) return false;
  XmlValuesChild("MIDISource", {S(s->msrcName), I(s->msrcChannel), I(s->msrcStatus), I(s->msrcPortID)});
  return true;
}

bool WriteWiiSrcAsXML(const _wsrc* s) {
  if (!s) return false;
  XmlValuesChild("WiiSource", {I(s->wsrcInfo.wiiIndex), S(s->wsrcName), I(s->wsrcElemID), I(s->wsrcType)});
  return true;
}

bool WriteSerialSrcAsXML(const _ssrc* s) {
  if (!s) return false;
  // A line whose board was found stores that board's index. Otherwise it stores the index kept at
  // reading, which was saved as index + 1, so a kept 0 is written as -1.
  const int settings = s->ssrcPref ? s->ssrcPref->serPrefIndex : s->ssrcReadPrefIndex1 - 1;
  std::string pin;
  // A NUL pin type is written as an empty value, which the reader turns back into '\0'.
  if (s->ssrcPinType != '\0') pin.push_back(s->ssrcPinType);
  XmlValuesChild("SERIALSource",
                 {I(settings), S(s->ssrcName), I(s->ssrcElemIndex), pin, I(s->ssrcPinNumber)});
  return true;
}

bool WriteVideoSrcAsXML(const _vsrc* s) {
  if (!s) return false;
  XmlValuesChild("VIDEOSource", {I(s->vsrcObjectIndex), S(s->vsrcName), I(s->vsrcElemIndex)});
  return true;
}

namespace {

void WriteSourceElement(const PatchRecord& line) {
  switch (line.patchSrcType) {
    case kSrcHID:
      WriteHIDSrcAsXML(line.patchSrc.hid);
      break;
    case kSrcMIDI:
      WriteMIDISrcAsXML(line.patchSrc.midi);
      break;
    case kSrcWii:
      WriteWiiSrcAsXML(line.patchSrc.wii);
      break;
    case kSrcSerial:
      WriteSerialSrcAsXML(line.patchSrc.serial);
      break;
    case kSrcVideo:
      WriteVideoSrcAsXML(line.patchSrc.video);
      break;
    default:
      break;  // timer, OSC message and audio lines are found by their ids
  }
}

// The lines the engine runs: those in use up to the first empty one.
int LinesInUse(int state) {
  int count = gMaxPatches[state];
  if (count > kLinesPerState) count = kLinesPerState;
  for (int p = 0; p < count; ++p)
    if (PatchData[state][p].patchSrc.any == nullptr) return p;
  return count < 0 ? 0 : count;
}

}  // namespace

// Writes at most kMaxStates files, and only the first holds gMaxStates. Each state builds its own
// tree and releases it after saving. The result is that of the last file created, and a tree that
// cannot be started ends the loop with false.
bool WritePatchesXMLDoc() {
  if (!NodesmithBound()) return false;
  const int states = gMaxStates < kMaxStates ? gMaxStates : kMaxStates;
  bool result = false;
  for (int s = 0; s < states; ++s) {
    if (!XmlInitTree(StateRoot(s))) return false;
    CreatePatchCommentNodes();
    if (s == 0) XmlIntChild("gMaxStates", states);
    const int lines = LinesInUse(s);
    XmlIntChild("gMaxPatches_i", lines);
    for (int p = 0; p < lines; ++p) {
      const PatchRecord& line = PatchData[s][p];
      // Each line gets its own collection (Patch1, Patch2, ...) holding a value list also named
      // Patch, with the seven ids in the order the reader takes them.
      XmlCollChild(ItemName("Patch", p + 1));
      XmlValuesChild("Patch", {I(line.patchSrcType), I(line.patchSrcTimerID), I(line.patchSrcOSCMessageID),
                               I(line.patchActNr), I(line.patchSrcWiiElemID), I(line.patchSrcAudioID),
                               I(line.patchSrcVideoID)});
      WriteSourceElement(line);
      XmlParent();
    }
    result = XmlCreateFile(PatchesStateFileName(s + 1));
    XmlRelease();
  }
  return result;
}

// ---- Reading ------------------------------------------------------------------------------------

bool ReadHIDSrcFromXML(_sens* s, const std::string& path, int n) {
  const bool in = XmlNextSib("HIDSource", path);
  const std::string hidPath = path + "HIDSource/";
  const ValueList dev = XmlNextValues("DevID", hidPath, {I(n), I(n), I(n), "Default", "0"});
  const ValueList gen =
      XmlNextSibValues("General", hidPath, {"HID #" + FormatInt(n + 1), "0", I(n), "0", "0", I(n), "0"});
  if (in) XmlReturnToLevel(3);
  s->devVendorID = static_cast<int32_t>(arrayValueToLong(dev, 0));
  s->devProdunctID = static_cast<int32_t>(arrayValueToLong(dev, 1));
  s->devLocID = static_cast<int32_t>(arrayValueToLong(dev, 2));
  arrayValueToField(dev, 3, s->devProduct, sizeof s->devProduct);
  s->hsrcCookie = arrayValueToInt(dev, 4);
  arrayValueToField(gen, 0, s->hsrcName, sizeof s->hsrcName);
  s->hsrcListID = arrayValueToInt(gen, 1);
  s->hsrcUsage = static_cast<int32_t>(arrayValueToLong(gen, 2));
  s->hsrcUsagePage = static_cast<int32_t>(arrayValueToLong(gen, 3));
  s->hsrcQuend = arrayValueToInt(gen, 4);
  s->hsrcQuendID = arrayValueToInt(gen, 5);
  s->hsrcIdentical = arrayValueToInt(gen, 6);
  return true;
}

bool ReadMIDISrcFromXML(_msrc* s, const std::string& path, int n) {
  const ValueList v =
      XmlNextSibValues("MIDISource", path, {"Default Midi " + FormatInt(n + 1), "0", "0", "-1"});
  arrayValueToField(v, 0, s->msrcName, sizeof s->msrcName);
  s->msrcChannel = arrayValueToInt(v, 1);
  s->msrcStatus = arrayValueToInt(v, 2);
  s->msrcPortID = arrayValueToInt(v, 3);
  return true;
}

bool ReadWiiSrcFromXML(_wsrc* s, const std::string& path, int n) {
  const ValueList v =
      XmlNextSibValues("WiiSource", path, {"0", "Default WiiElem # " + FormatInt(n + 1), I(n), "1"});
  const int remote = arrayValueToInt(v, 0);
  // A remote index outside the slots leaves the line without a remote; its element index is still
  // read and checked. Every source read here has wsrcNotFound set.
  if (remote >= 0 && remote < kWiiRemoteSlots) {
    s->wsrcInfo = WiiInfo{remote, 0, -1};
  } else {
    // No such remote: the line has none.
    ReportValueProblem(path + "WiiSource", "remote index " + FormatInt(remote) + " is out of range");
    s->wsrcInfo = WiiInfo{-1, 0, -1};
  }
  arrayValueToField(v, 1, s->wsrcName, sizeof s->wsrcName);
  // An element index outside 0 to 22 is reported and replaced by 0.
  s->wsrcElemID = CheckedValue(arrayValueToInt(v, 2), 0, kWiiElementsPerRemote - 1, 0, path + "WiiSource",
                               "element index");
  s->wsrcType = arrayValueToInt(v, 3);
  s->wsrcNotFound = 1;
  return true;
}

bool ReadSerialSrcFromXML(_ssrc* s, const std::string& path, int n) {
  const ValueList v = XmlNextSibValues("SERIALSource", path,
                                       {"0", "Default SerialElem # " + FormatInt(n + 1), I(n), "a", "0"});
  ConfigFileHooks& hooks = GetConfigFileHooks();
  const int settings = arrayValueToInt(v, 0);
  s->ssrcPref = nullptr;
  // Only an index inside the installed hooks' list yields a board. With the default hooks
  // NumSerialPrefs is 0, so every serial line takes the missing-board branch and is warned about.
  if (settings >= 0 && settings < hooks.NumSerialPrefs()) s->ssrcPref = hooks.SerialPrefAt(settings);
  // The index is stored plus one so that 0 can mean none. Settings 3 with no board stores 4, and
  // the writer gives 4 - 1 = 3 again. An index outside the preference capacity stays 0 and is
  // saved as -1.
  s->ssrcReadPrefIndex1 = 0;
  if (!s->ssrcPref) {
    // The board is not here: its index is kept as read for the next save.
    if (settings >= 0 && settings < kMaxSerialPrefs) s->ssrcReadPrefIndex1 = settings + 1;
    XmlValueWarning(path + "SERIALSource", "board settings " + FormatInt(settings) + " are not in the list");
  }
  arrayValueToField(v, 1, s->ssrcName, sizeof s->ssrcName);
  s->ssrcElemIndex = CheckedValue(arrayValueToInt(v, 2), 0, kSerialDeviceElements - 1, 0,
                                  path + "SERIALSource", "element index");
  const std::string pin = arrayValueToCStr(v, 3);
  // Only the first character of the pin value is kept, so "ab" gives 'a'.
  s->ssrcPinType = pin.empty() ? '\0' : pin[0];
  s->ssrcPinNumber = arrayValueToInt(v, 4);
  s->ssrcNotFound = 1;
  return true;
}

bool ReadVideoSrcFromXML(_vsrc* s, const std::string& path, int n) {
  const ValueList v =
      XmlNextSibValues("VIDEOSource", path, {"0", "Default Video Elem # " + FormatInt(n + 1), I(n)});
  // Out-of-range object and element indices are each reported and replaced by 0.
  s->vsrcObjectIndex =
      CheckedValue(arrayValueToInt(v, 0), 0, kMaxVideoObjects - 1, 0, path + "VIDEOSource", "object index");
  arrayValueToField(v, 1, s->vsrcName, sizeof s->vsrcName);
  s->vsrcElemIndex = CheckedValue(arrayValueToInt(v, 2), 0, kVideoObjectElements - 1, 0, path + "VIDEOSource",
                                  "element index");
  s->vsrcUnbound = 1;
  return true;
}

namespace {

// Holds one line's state, its number in the file and its query path. It also records whether a
// timer line asked for missing timers, which ReadPatchesXMLDoc gathers per state.
struct LineReader {
  int state;         // from 0
  int number;        // line number in the file, from 1
  std::string path;  // ".//State%d/Patch%d/"
  bool timersAdded = false;

  // The line's action: the one at patchActNr, else a default action appended for it.
  bool LinkAction(PatchRecord& line) {
    const int wanted = line.patchActNr;
    if (wanted >= 0 && wanted < gMaxActions && ActionList[wanted]) {
      line.patchAction = ActionList[wanted];
      return true;
    }
    const std::string name = "Default action state " + FormatInt(state + 1) + " patch " + FormatInt(number);
    // The code takes ActionList[gMaxActions - 1] as the created action. With 10 actions, a wanted
    // 10 gets the new action 10 and no report, while a wanted 25 also gets 10 but is reported.
    // With the list full, action 0 stands in; with no action at all, the line is dropped.
    if (gMaxActions < kMaxActions && CreateAction(nullptr, 3) != 0) {
      _action* a = ActionList[gMaxActions - 1];
      CopyToField(a->actName, sizeof a->actName, name);
      line.patchActNr = gMaxActions - 1;
      // A number beyond the end gets the new action at the end, which is not the number stored.
      if (line.patchActNr != wanted)
        ReportValueProblem(path + "Patch", "action " + FormatInt(wanted) + " is out of range");
    } else if (gMaxActions > 0 && ActionList[0]) {
      ReportValueProblem(path + "Patch", "action " + FormatInt(wanted) + " is out of range");
      line.patchActNr = 0;
    } else {
      return false;
    }
    line.patchAction = ActionList[line.patchActNr];
    return true;
  }

  // An id outside 0 to kMaxTimers - 1 is reported and becomes 0, both here and in the line. The
  // line owns a new timer record: a copy of the listed timer, or a blank one carrying only its id.
  // In the second case the load's result turns false.
  _tsrc* TimerSource(PatchRecord& line) {
    int id = line.patchSrcTimerID;
    if (id < 0 || id >= kMaxTimers) {
      ReportValueProblem(path + "Patch", "timer " + FormatInt(id) + " is out of range");
      id = 0;
      line.patchSrcTimerID = 0;
    }
    _tsrc* t = new (std::nothrow) _tsrc{};
    if (!t) return nullptr;
    if (id < gMaxTimers && TimerList[id]) {
      LoadTimerCopy(t, *TimerList[id]);
    } else {
      // The list lacks the timer: ask for it; the line's copy is refreshed at set-up.
      t->tsrcID = id;
      GetConfigFileHooks().AddMissingTimers(id + 1);
      timersAdded = true;
    }
    return t;
  }

  // A message missing from the list is reported but not added. The line keeps a blank record
  // carrying only its id.
  _osrc* OSCSource(PatchRecord& line) {
    int id = line.patchSrcOSCMessageID;
    if (id < 0 || id >= kMaxOSCMessages) {
      ReportValueProblem(path + "Patch", "OSC message " + FormatInt(id) + " is out of range");
      id = 0;
      line.patchSrcOSCMessageID = 0;
    }
    _osrc* o = new (std::nothrow) _osrc{};
    if (!o) return nullptr;
    if (id < gMaxOSCMessages && OSCMessageList[id]) {
      *o = *OSCMessageList[id];
      o->osrcTaken = 0;  // a loaded line: its first value passes the filter
    } else {
      ReportValueProblem(path + "Patch", "OSC message " + FormatInt(id) + " is not in the list");
      o->osrcID = id;
    }
    return o;
  }

  // An out-of-range audio id is reported and becomes 0. Unlike timers and OSC messages, a missing
  // audio input is neither reported nor added.
  _asrc* AudioSource(PatchRecord& line) {
    int id = line.patchSrcAudioID;
    if (id < 0 || id >= kMaxAudioMessages) {
      ReportValueProblem(path + "Patch", "audio input " + FormatInt(id) + " is out of range");
      id = 0;
      line.patchSrcAudioID = 0;
    }
    _asrc* a = new (std::nothrow) _asrc{};
    if (!a) return nullptr;
    // The audio inputs are listed only while audio input runs; otherwise the id is kept for later.
    if (id < 2 * gMaxAudioMessages && AudioMessageList[id])
      *a = *AudioMessageList[id];
    else
      a->asrcID = id;
    return a;
  }

  // The line's own source record by kind; null when memory ran out.
  void* MakeSource(PatchRecord& line) {
    const int n = state + 250 * (number - 1);
    switch (line.patchSrcType) {
      case kSrcHID: {
        _sens* s = new (std::nothrow) _sens{};
        if (s) ReadHIDSrcFromXML(s, path, n);
        return s;
      }
      case kSrcMIDI: {
        _msrc* s = new (std::nothrow) _msrc{};
        if (s) ReadMIDISrcFromXML(s, path, n);
        return s;
      }
      case kSrcTimer:
        return TimerSource(line);
      case kSrcOSC:
        return OSCSource(line);
      case kSrcWii: {
        _wsrc* s = new (std::nothrow) _wsrc{};
        if (s) ReadWiiSrcFromXML(s, path, line.patchSrcWiiElemID);
        return s;
      }
      case kSrcAudio:
        return AudioSource(line);
      case kSrcSerial: {
        _ssrc* s = new (std::nothrow) _ssrc{};
        if (s) ReadSerialSrcFromXML(s, path, n);
        return s;
      }
      case kSrcVideo: {
        _vsrc* s = new (std::nothrow) _vsrc{};
        if (s) ReadVideoSrcFromXML(s, path, n);
        return s;
      }
      default:
        return nullptr;
    }
  }
};

// Covers the whole PatchData row, not only the counted lines, and resets each record, so reading
// fills a state from empty lines.
void FreeStateLines(int state) {
  for (PatchRecord& line : PatchData[state]) {
    FreeSourceCopy(&line);
    line = PatchRecord{};
  }
  gMaxPatches[state] = 0;
}

}  // namespace

// `statesOnDisk` is the number of state files found. It stands in for gMaxStates when the first
// file is missing or its count is no number.
bool ReadPatchesXMLDoc(int statesOnDisk) {
  // Brings gMaxStates into 1 to kMaxStates before the loop, whose bound the first file may still
  // change.
  if (gMaxStates < 1 || gMaxStates > kMaxStates) gMaxStates = gMaxStates < 1 ? 1 : kMaxStates;
  bool result = false;
  bool timersAdded = false;
  for (int s = 0; s < gMaxStates; ++s) {
    result = XmlGetDoc(PatchesStateFileName(s + 1));
    timersAdded = false;
    if (!result) {
      // The number of states is in the first file: without it, the files that are there count.
      if (s == 0 && statesOnDisk > gMaxStates) gMaxStates = std::min(statesOnDisk, kMaxStates);
      continue;  // the state keeps what it has
    }
    const std::string statePath = RootPath(StateRoot(s));
    XmlNext(std::string(kCommentElement), statePath);
    if (s == 0) {
      // A count that is no number: the state files that are there count.
      const int states = XmlNextSibInt("gMaxStates", statePath, std::clamp(statesOnDisk, 1, kMaxStates));
      // An out-of-range count is reported and replaced: a count above kMaxStates by kMaxStates,
      // anything else by 1. The new gMaxStates sets how many files this loop reads.
      gMaxStates = CheckedValue(states, 1, kMaxStates, states > kMaxStates ? kMaxStates : 1,
                                statePath + "gMaxStates", "gMaxStates");
    }
    // A count that is missing or no number: the lines there are, up to the first one missing.
    int count = XmlNextSibInt("gMaxPatches_i", statePath, -1);
    const bool counted = count != -1;
    if (!counted) count = kLinesPerState;
    // A written -1 cannot be told from a missing count. Any other negative count becomes 0, and a
    // count above kLinesPerState becomes kLinesPerState.
    if (count < 0 || count > kLinesPerState) {
      ReportValueProblem(statePath + "gMaxPatches_i",
                         "gMaxPatches_i " + FormatInt(count) + " is out of range");
      count = count < 0 ? 0 : kLinesPerState;
    }
    // A state's old lines are freed only once its file has been opened. From here on, kept lines
    // fill PatchData[s] from index 0, so `kept` may end below `count`.
    FreeStateLines(s);
    int kept = 0;
    for (int p = 1; p <= count; ++p) {
      const std::string name = ItemName("Patch", p);
      // A missing line is left out (the report has it); the lines after it move up.
      if (!XmlNextSib(name, statePath)) {
        if (!counted) break;
        continue;
      }
      LineReader reader{s, p, statePath + name + "/"};
      // A source kind that is no number leaves the line out, as an unknown kind does.
      const ValueList v =
          XmlNextValues("Patch", reader.path, {"0", "0", "0", "0", "0", "0"}, {"-1", "0", "0", "0", "0", "0"});
      PatchRecord line{};
      line.patchSrcType = arrayValueToInt(v, 0);
      line.patchSrcTimerID = arrayValueToInt(v, 1);
      line.patchSrcOSCMessageID = arrayValueToInt(v, 2);
      line.patchActNr = arrayValueToInt(v, 3);
      line.patchSrcWiiElemID = arrayValueToInt(v, 4);
      line.patchSrcAudioID = arrayValueToInt(v, 5);
      // Files written before video lines hold six values.
      line.patchSrcVideoID = v.size() > 6 && arrayValueIsInt(v, 6) ? arrayValueToInt(v, 6) : 0;
      if (v.size() > 6 && !arrayValueIsInt(v, 6))
        ReportValueProblem(reader.path + "Patch", "value 7 \"" + v[6] + "\" is not a number, 0 used");
      // The kind is checked before LinkAction, so no default action is created for a line that is
      // dropped.
      if (line.patchSrcType < 0 || line.patchSrcType >= kSourceKinds) {
        ReportValueProblem(reader.path + "Patch", "source kind " + FormatInt(line.patchSrcType) +
                                                      " is unknown; the line is left out");
        // Every way out of a line returns the reader to level 2, the state's root, before the next
        // PatchN sibling is looked up.
        XmlReturnToLevel(2);
        continue;
      }
      // The line is dropped when no action exists and none can be created.
      if (!reader.LinkAction(line)) {
        XmlReturnToLevel(2);
        continue;
      }
      line.patchSrc.any = reader.MakeSource(line);
      timersAdded = timersAdded || reader.timersAdded;
      XmlReturnToLevel(2);
      // A default action made for this line stays in the list even though the line is dropped.
      if (!line.patchSrc.any) continue;  // memory ran out
      PatchData[s][kept++] = line;
    }
    gMaxPatches[s] = kept;
    XmlRelease();
  }
  UpdateMaxMidiPatches();
  // Both parts describe the last state only: result and timersAdded are set again for each state,
  // so earlier failures do not change the return value.
  return result && !timersAdded;
}

}  // namespace zm
