/*
 * Holds the replace window's state and performs the port swap. ShowReplace fills the source popup
 * from the connected sources and the used-port popup from BuildUsedPortsList, then resets both
 * choices. replaceWindowEventHandler stores the popup choices as 0-based indices and, on 'ok  ',
 * passes them to ReplaceMidiPort. oldIndex indexes gUsedPortsList, so it refers to the list as
 * built by the last ShowReplace or BuildUsedPortsList.
 */
#include "sources/midi/midi_replace.h"

#include <string_view>

#include "engine/connect/connect.h"
#include "engine/connect/needs.h"
#include "engine/midi_browser.h"
#include "engine/model.h"
#include "platform/numbers.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/command_code.h"
#include "platform/hook_families.h"

namespace zm {

UsedMidiPort gUsedPortsList[kMaxUsedMidiPorts];
int gAssignedMidiPorts = 0;
// Both indices start at 0, the first item of each popup. ShowReplace resets them, so a choice left
// from an earlier opening is not reused.
int mpNew = 0;
int mpOld = 0;

namespace {

ReplaceWindowHooks gNoHooks;
// gHooks never holds null, because SetReplaceWindowHooks maps null to gNoHooks. The registration
// reports hooks as installed only when something other than gNoHooks is set.
ReplaceWindowHooks* gHooks = &gNoHooks;
const HookFamilyRegistration kReplaceWindowHooksFamily{"ReplaceWindowHooks", [] { return gHooks != &gNoHooks; }};

// Characters of a line's name listed when it has no "/".
constexpr size_t kNameCharsWithoutSlash = 10;

// Clamps gMaxMidinPorts to 0..kMaxMidiSources, so a negative count lists nothing and a larger
// count cannot index past gMidiSourceStrings or gMidiSourceIDs.
int ListedSources() {
  const int n = gMaxMidinPorts;
  if (n < 0) return 0;
  return n < kMaxMidiSources ? n : kMaxMidiSources;
}

// Clamps a state's line count to 0..kLinesPerState in the same way before PatchData is indexed.
int LinesOf(int state) {
  const int n = gMaxPatches[state];
  if (n < 0) return 0;
  return n < kLinesPerState ? n : kLinesPerState;
}

// The MIDI source of a line, or null for lines of other kinds and empty lines.
_msrc* MidiSourceOf(PatchRecord& line) {
  return line.patchSrcType == kSrcMIDI ? line.patchSrc.midi : nullptr;
}

// The port part of a line's name: up to its first "/", else its first characters.
std::string PortName(const _msrc& m) {
  // E.g. "Port A/1/Note" gives "Port A". A name with no "/" keeps at most its first 10 UTF-8
  // characters.
  const std::string_view name = FieldText(m.msrcName, sizeof m.msrcName);
  const size_t slash = name.find('/');
  if (slash != std::string_view::npos) return std::string(name.substr(0, slash));
  return std::string(CutUtf8Chars(name, kNameCharsWithoutSlash));
}

}  // namespace

void SetReplaceWindowHooks(ReplaceWindowHooks* hooks) {
  gHooks = hooks != nullptr ? hooks : &gNoHooks;
}
ReplaceWindowHooks& GetReplaceWindowHooks() { return *gHooks; }

// States and lines are walked in order, so each port's entry takes the name and missing flag of
// its first line. Later lines with the same id are skipped even when their missing flag differs.
// Ports found after the list is full are not listed.
void BuildUsedPortsList() {
  gAssignedMidiPorts = 0;
  for (int s = 0; s < kStateRows; ++s) {
    for (int l = 0; l < LinesOf(s); ++l) {
      const _msrc* m = MidiSourceOf(PatchData[s][l]);
      if (m == nullptr) continue;
      bool listed = false;
      for (int k = 0; k < gAssignedMidiPorts && !listed; ++k)
        listed = gUsedPortsList[k].portID == m->msrcPortID;
      if (listed || gAssignedMidiPorts >= kMaxUsedMidiPorts) continue;
      UsedMidiPort& entry = gUsedPortsList[gAssignedMidiPorts++];
      // Cleared before filling, so no bytes of an earlier entry remain after the copied name.
      entry = UsedMidiPort{};
      entry.portID = m->msrcPortID;
      CopyToField(entry.name, sizeof entry.name, PortName(*m));
      entry.missing = m->msrcNotFound != 0 ? 1 : 0;
    }
  }
}

void ShowReplace() {
  std::vector<ReplacePopupItem> sources;
  for (int p = 0; p < ListedSources(); ++p)
    sources.push_back(
        {std::string(FieldText(gMidiSourceStrings[p], sizeof gMidiSourceStrings[p])), false});
  gHooks->SetReplacePopup(kReplaceNewPortPopup, sources, 1);

  BuildUsedPortsList();
  std::vector<ReplacePopupItem> used;
  for (int k = 0; k < gAssignedMidiPorts; ++k) {
    const UsedMidiPort& entry = gUsedPortsList[k];
    used.push_back({std::string(FieldText(entry.name, sizeof entry.name)), entry.missing != 0});
  }
  gHooks->SetReplacePopup(kReplaceUsedPortPopup, used, 1);

  mpNew = 0;
  mpOld = 0;
  gHooks->ShowReplaceWindow();
}

int replaceWindowEventHandler(const ReplaceWindowEvent& event) {
  if (event.kind != ReplaceWindowEventKind::kCommand) return kReplaceEventNotHandled;
  if (event.command == FourCC("Cmpf")) {
    // Popup values are 1-based. An empty popup gives 0, so the stored choice becomes -1, which
    // ReplaceMidiPort rejects.
    mpNew = gHooks->ReplacePopupValue(kReplaceNewPortPopup) - 1;
  } else if (event.command == FourCC("Cmpa")) {
    mpOld = gHooks->ReplacePopupValue(kReplaceUsedPortPopup) - 1;
  } else if (event.command == FourCC("not!")) {
    gHooks->HideReplaceWindow();
  } else if (event.command == FourCC("ok  ")) {
    gHooks->HideReplaceWindow();
    // With no used ports the old-port popup is empty and mpOld names nothing.
    if (gAssignedMidiPorts > 0) ReplaceMidiPort(mpOld, mpNew);
  }
  return kReplaceEventNotHandled;
}

int ReplaceMidiPort(int oldIndex, int newIndex) {
  // With no connected source the new-port popup is empty: there is nothing to move the lines to.
  if (oldIndex < 0 || oldIndex >= gAssignedMidiPorts || oldIndex >= kMaxUsedMidiPorts) return -1;
  if (newIndex < 0 || newIndex >= ListedSources()) return -1;
  const int oldID = gUsedPortsList[oldIndex].portID;
  const int newID = gMidiSourceIDs[newIndex].load(std::memory_order_relaxed);
  const std::string sourceName(
      FieldText(gMidiSourceStrings[newIndex], sizeof gMidiSourceStrings[newIndex]));

  // Read before the pause; used only to decide which changed lines are on screen.
  const int current = gCurrentState.load(std::memory_order_relaxed);
  std::vector<int> redraw;
  int changed = 0;
  {
    // The tick reads the port id and the missing flag of every MIDI line.
    EnginePause pause;
    for (int s = 0; s < kStateRows; ++s) {
      for (int l = 0; l < LinesOf(s); ++l) {
        _msrc* m = MidiSourceOf(PatchData[s][l]);
        if (m == nullptr || m->msrcPortID != oldID) continue;
        int event = MidiEventKindOfStatus(m->msrcStatus);
        if (event < 0) event = 0;  // any other status is named a note
        std::string name = sourceName;
        name += '/';
        // msrcChannel is stored 0-based and shown 1-based: a stored 9 appears as "10". The
        // widening to int64_t keeps the + 1 from overflowing.
        name += FormatInt(int64_t{m->msrcChannel} + 1);
        name += '/';
        name += FieldText(MidiEventStrings[event], sizeof MidiEventStrings[event]);
        m->msrcPortID = newID;
        CopyToField(m->msrcName, sizeof m->msrcName, name);
        m->msrcNotFound = 0;
        ++changed;
        if (s == current && l >= gPageOffset && l < gPageOffset + kLinesPerState)
          redraw.push_back(l - gPageOffset);
      }
    }
  }
  // Redrawing happens after the pause's scope ends, so the engine runs again before the lines are
  // drawn.
  for (int line : redraw) GetConnectHooks().ShowPatchLine(line);
  // The lines now name another port: a save must not be skipped at quit.
  if (changed > 0) gConfigChanged = 1;
  return changed;
}

void ResetReplaceWindow() {
  for (auto& entry : gUsedPortsList) entry = UsedMidiPort{};
  gAssignedMidiPorts = 0;
  mpNew = 0;
  mpOld = 0;
  // Restores the do-nothing hooks, so later calls do not reach a fake installed by a previous
  // test.
  gHooks = &gNoHooks;
}

}  // namespace zm
