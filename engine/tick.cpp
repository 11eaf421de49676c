#include "engine/tick.h"

#include "engine/action_chain.h"
#include "engine/front_end.h"
#include "engine/midi_events.h"
#include "engine/midi_in.h"
#include "engine/model.h"
#include "engine/sources.h"
#include "engine/timer.h"
#include "platform/capacities.h"
#include "platform/pause.h"
#include "platform/tick.h"

namespace zm {

namespace {

TickDriver gEngineTick;

inline int StateRow(int s) { return s < 0 ? 0 : (s >= kStateRows ? kStateRows - 1 : s); }

// The chain: at most gMaxActions hops for this line in this tick.
inline void RunChain(ActionResult* result) {
  for (int hops = 0; result != nullptr && hops < gMaxActions; ++hops)
    result = ExtendActionProcessing(result);
}

void WalkCurrentState(const MidiOffer& midi) {
  BeginDividerWalk();
  const bool solo = gSoloEnabled.load(std::memory_order_relaxed) != 0;
  const bool wii = gWiiEnabled.load(std::memory_order_relaxed);
  const int midiLines = gMaxMidiPatches[StateRow(gCurrentState.load(std::memory_order_relaxed))];
  int midiSeen = 0;
  for (int i = 0; i < kLinesPerState; ++i) {
    // Read again for every line: an action may have changed the state during the walk.
    PatchRecord& line = PatchData[StateRow(gCurrentState.load(std::memory_order_relaxed))][i];
    if (line.patchSrc.any == nullptr) break;
    if (solo && line.patchSelected == 0) continue;
    _action* a = line.patchAction;
    if (a == nullptr) continue;
    const int kind = line.patchSrcType;
    if (kind == kSrcWii && !wii) continue;

    if (a->actBehaveMode == 5) CheckActivityProcesss(a, i);
    if (kind == kSrcMIDI) {
      // Each entry of this tick that matches the line's source, oldest first.
      const int isLast = (++midiSeen == midiLines) ? 1 : 0;
      int slots[kMaxMidiEntriesPerLine];
      const int n = MidiOfferMatches(line.patchSrc.midi, midi, slots, kMaxMidiEntriesPerLine);
      for (int k = 0; k < n; ++k) RunChain(CheckMIDIActivity(line.patchSrc.midi, a, i, slots[k], isLast));
      continue;
    }
    ActionResult* result = RunActivityCheck(line, i, -1, 0);
    if (kind == kSrcHID && line.patchSrc.hid != nullptr)
      line.patchDisplayValue =
          line.patchSrc.hid->hsrcScaledValue * gDataRange.load(std::memory_order_relaxed);
    RunChain(result);
  }
}

}  // namespace

void SrcProcessTask() {
  WalkGuard guard;
  if (!guard) return;
  // Input that arrived since the last tick is acted on in this one: every MIDI entry is offered
  // to the walk, and every OSC entry updates its message sources before the walk, so a burst
  // leaves no backlog and each line sees the newest value of its own source.
  const MidiOffer midi = BeginMidiOffer();
  DrainOSCInputRing();
  UpdateTimers();
  WalkCurrentState(midi);
  EndMidiOffer(midi);
}

bool InstallEngineTick() {
  return gEngineTick.Start([] { SrcProcessTask(); }, int64_t{kTickPeriodMicros} * 1000,
                           int64_t{kTickFirstDelayMicros} * 1000);
}

void RemoveEngineTick() { gEngineTick.Stop(); }

}  // namespace zm
