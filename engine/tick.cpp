#include "engine/tick.h"

#include "engine/action_chain.h"
#include "engine/front_end.h"
#include "engine/midi_events.h"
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

void WalkCurrentState(int midiRingIndex) {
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
    int isLast = 0;
    if (kind == kSrcMIDI) isLast = (++midiSeen == midiLines) ? 1 : 0;
    ActionResult* result = RunActivityCheck(line, i, midiRingIndex, isLast);
    if (kind == kSrcHID && line.patchSrc.hid != nullptr)
      line.patchDisplayValue =
          line.patchSrc.hid->hsrcScaledValue * gDataRange.load(std::memory_order_relaxed);

    // The chain: at most gMaxActions hops for this line in this tick.
    for (int hops = 0; result != nullptr && hops < gMaxActions; ++hops)
      result = ExtendActionProcessing(result);
  }
}

}  // namespace

void SrcProcessTask() {
  const int r = MidiInputBuffer.readIndex.load(std::memory_order_relaxed);
  WalkGuard guard;
  if (!guard) return;
  UpdateTimers();
  WalkCurrentState(r);
  AdvanceOSCInputRing();
  // The reader stays on the newest entry and moves at most one entry per tick. Standing on the
  // writer's position (nothing written yet) it waits there instead of running ahead of it.
  const int w = MidiInputBuffer.PublishedWriteIndex();
  const int next = MidiEventBuffer::Next(r);
  if (r != w && next != w) MidiInputBuffer.readIndex.store(next, std::memory_order_release);
}

bool InstallEngineTick() {
  return gEngineTick.Start([] { SrcProcessTask(); }, int64_t{kTickPeriodMicros} * 1000,
                           int64_t{kTickFirstDelayMicros} * 1000);
}

void RemoveEngineTick() { gEngineTick.Stop(); }

}  // namespace zm
