#include "engine/tick.h"

#include <atomic>
#include <cmath>
#include <optional>

#include "engine/action_chain.h"
#include "engine/front_end.h"
#include "engine/midi_events.h"
#include "engine/midi_in.h"
#include "engine/model.h"
#include "engine/sources.h"
#include "engine/timer.h"
#include "platform/capacities.h"
#include "platform/input_echo.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "platform/work_saving.h"

namespace zm {

namespace {

TickDriver gEngineTick;

inline int StateRow(int s) { return s < 0 ? 0 : (s >= kStateRows ? kStateRows - 1 : s); }

// The chain: at most gMaxActions hops for this line in this tick.
inline void RunChain(ActionResult* result) {
  for (int hops = 0; result != nullptr && hops < gMaxActions; ++hops)
    result = ExtendActionProcessing(result);
}

int CurrentState() { return gCurrentState.load(std::memory_order_relaxed); }

// The state whose lines the last run walked (runs only; runs never overlap).
int gWalkedState = -1;

// The state of the line the walk is on, -1 between walks: what the line sends is marked as its own.
std::atomic<int> gLineStateOfWalk{-1};

// A state that has become current: the MIDI and OSC lines of its state take their next value as
// their first, which no filter holds back. While the state was not walked its lines heard
// nothing, so the last value they passed (a press whose release went to another state) says
// nothing about the value that comes now.
void EnterWalkedState(int state) {
  if (state == gWalkedState) return;
  gWalkedState = state;
  for (int i = 0; i < kLinesPerState; ++i) {
    PatchRecord& line = PatchData[state][i];
    if (line.patchSrc.any == nullptr) break;
    if (line.patchSrcType == kSrcMIDI) line.patchSrc.midi->msrcTakenSlot = 0;
    else if (line.patchSrcType == kSrcOSC) line.patchSrc.osc->osrcTaken = 0;
  }
}

// Runs a line once per entry, oldest first. When acting on an entry changes the state, the line
// stops (it no longer belongs to the current state) and the rest of the walk is offered only the
// entries newer than that one: the message that made the change is not taken again by the new
// state's lines.
template <class Check>
void RunEntries(const int* slots, int n, InputOffer* offer, Check check) {
  for (int k = 0; k < n; ++k) {
    const int before = CurrentState();
    RunChain(check(slots[k]));
    if (CurrentState() != before) {
      offer->DropThrough(slots[k]);
      return;
    }
  }
}

// The walk's own copies of the offers: a state change narrows them for the rest of the walk.
// An input-only walk runs only the MIDI and OSC lines and leaves the polling dividers, the decay
// and every other kind to the tick.
void WalkCurrentState(InputOffer midi, InputOffer osc, bool inputOnly) {
  if (!inputOnly) BeginDividerWalk();
  const bool solo = gSoloEnabled.load(std::memory_order_relaxed) != 0;
  const bool wii = gWiiEnabled.load(std::memory_order_relaxed);
  const int midiLines = gMaxMidiPatches[StateRow(CurrentState())];
  const OSCInput& oscInput = GetOSCInput();
  const bool oscEntries = oscInput.matches != nullptr && oscInput.check != nullptr;
  int midiSeen = 0;
  for (int i = 0; i < kLinesPerState; ++i) {
    // Read again for every line: an action may have changed the state during the walk.
    const int state = StateRow(CurrentState());
    EnterWalkedState(state);
    gLineStateOfWalk.store(state, std::memory_order_relaxed);
    PatchRecord& line = PatchData[state][i];
    if (line.patchSrc.any == nullptr) break;
    if (solo && line.patchSelected == 0) continue;
    _action* a = line.patchAction;
    if (a == nullptr) continue;
    const int kind = line.patchSrcType;
    if (kind == kSrcWii && !wii) continue;
    if (inputOnly && kind != kSrcMIDI && !(kind == kSrcOSC && oscEntries)) continue;

    if (a->actBehaveMode == 5 && !inputOnly) CheckActivityProcesss(a, i);
    if (kind == kSrcMIDI) {
      // Each entry of this tick that matches the line's source, oldest first.
      const int isLast = (++midiSeen == midiLines) ? 1 : 0;
      int slots[kMaxEntriesPerLine];
      _msrc* src = line.patchSrc.midi;
      const int n = MidiOfferMatches(src, midi, slots, kMaxEntriesPerLine);
      RunEntries(slots, n, &midi,
                 [&](int slot) { return CheckMIDIActivity(src, a, i, slot, isLast); });
      continue;
    }
    if (kind == kSrcOSC && oscEntries) {
      int slots[kMaxEntriesPerLine];
      _osrc* src = line.patchSrc.osc;
      const int n = oscInput.matches(src, osc, slots, kMaxEntriesPerLine);
      RunEntries(slots, n, &osc, [&](int slot) { return oscInput.check(src, a, i, slot); });
      continue;
    }
    ActionResult* result = RunActivityCheck(line, i, -1, 0);
    if (kind == kSrcHID && line.patchSrc.hid != nullptr)
      line.patchDisplayValue =
          line.patchSrc.hid->hsrcScaledValue * gDataRange.load(std::memory_order_relaxed);
    RunChain(result);
  }
  gLineStateOfWalk.store(-1, std::memory_order_relaxed);
}

// The input a run takes: an offer on each ring.
struct RunInput {
  MidiOffer midi;
  InputOffer osc;
  bool Any() const noexcept { return midi.offered > 0 || osc.offered > 0; }
};

// Runs take input that may be the program's own output coming back at most one run a period.
// Without the engine's tick thread (tests that run the engine by hand) nothing is paced.
bool PacingLoops() { return PaceInputLoops() && gEngineTick.Running(); }

// Input heard before the configuration it was meant for was replaced (ring position up to which
// it lies, -1: none), dropped by the next run.
std::atomic<int> gMidiDropUpTo{-1};
std::atomic<int> gOSCDropUpTo{-1};

std::atomic<uint64_t> gEchoHolds{0};

bool IsNoteOff(const MidiEventEntry& e) { return e.evStatus == 0x90 && e.evData2 == 0; }

// Under the run: the entries heard before the configuration was replaced are taken unread, but
// for the note-offs, which end notes whatever configuration plays.
void DropInputOfReplacedConfiguration() {
  if (const int upTo = gMidiDropUpTo.exchange(-1, std::memory_order_acq_rel); upTo >= 0) {
    for (int i = MidiInputBuffer.readIndex.load(std::memory_order_relaxed); i != upTo;
         i = MidiEventBuffer::Next(i))
      if (!IsNoteOff(MidiInputBuffer.entries[i])) MidiInputBuffer.state[i] = kSlotTaken;
  }
  if (const int upTo = gOSCDropUpTo.exchange(-1, std::memory_order_acq_rel); upTo >= 0) {
    InputRingIndexes* ring = GetOSCInput().ring;
    if (ring != nullptr)
      for (int i = ring->readIndex.load(std::memory_order_relaxed); i != upTo;
           i = InputRingIndexes::Next(i))
        ring->state[i] = kSlotTaken;
  }
}

// Opens the offers of a run for the kinds asked: the oldest entry of both rings, by arrival.
// `takeEchoes` false: a loop's returns of the program's own output are held back, and the
// entries of their controls that came after them.
RunInput BeginInput(uint32_t kinds, bool takeEchoes) {
  RunInput in;
  const OSCInput& osc = GetOSCInput();
  const bool oscOn = (kinds & kInputKindOSC) != 0 && osc.ring != nullptr && osc.matches != nullptr &&
                     osc.check != nullptr;
  const bool midiOn = (kinds & kInputKindMidi) != 0;
  uint32_t m = 0;
  uint32_t o = 0;
  const bool hasMidi = midiOn && MidiInputBuffer.NextArrival(takeEchoes, &m);
  const bool hasOSC = oscOn && osc.ring->NextArrival(takeEchoes, &o);
  if (hasMidi && (!hasOSC || static_cast<int32_t>(m - o) <= 0)) {
    in.midi = BeginMidiOffer(true, takeEchoes);
  } else if (hasOSC) {
    in.osc = osc.ring->BeginOffer(true, takeEchoes);
  } else if (!takeEchoes) {
    // Nothing to take but entries held back: an offer of none of them marks them held back, so
    // that their paced run is asked for when it ends.
    if (midiOn && !MidiInputBuffer.Empty()) in.midi = BeginMidiOffer(true, false);
    if (oscOn && !osc.ring->Empty()) in.osc = osc.ring->BeginOffer(true, false);
  }
  if (in.osc.offered > 0 && osc.prepare != nullptr) osc.prepare(in.osc);
  return in;
}

// Closes the offers; returns of the program's output taken start the next period of pacing.
// Returns the kinds of input of which entries were held back (none without pacing).
uint32_t EndInput(const RunInput& in, int64_t now) {
  if (!in.osc.Empty()) GetOSCInput().ring->EndOffer(in.osc);
  EndMidiOffer(in.midi);
  if (!PacingLoops()) return 0;
  if (in.midi.tookEcho || in.osc.tookEcho) gEngineTick.NoteEchoRun(now);
  return (in.midi.heldEcho ? kInputKindMidi : 0u) | (in.osc.heldEcho ? kInputKindOSC : 0u);
}

// Echoes a run held back come back on the tick thread when their time has come.
void AskForEchoTurn(uint32_t held) {
  if (held == 0) return;
  gEchoHolds.fetch_add(1, std::memory_order_relaxed);
  gEngineTick.WakeAt(held, gEngineTick.NextEchoTurn());
}

// A walk over the offers of `in`: what it sends is made from a return of the program's own
// output when the entry it acts on is one (a loop's next return is then paced).
void WalkInput(const RunInput& in, bool inputOnly) {
  const bool fromReturn = in.midi.tookEcho || in.osc.tookEcho;
  if (fromReturn) SetOutputFromReturn(true);
  WalkCurrentState(in.midi, in.osc, inputOnly);
  if (fromReturn) SetOutputFromReturn(false);
}

// One walk for input only, over the offers of `in`; returns what EndInput returns.
uint32_t RunInputWalk(const RunInput& in, int64_t now) {
  TableStoreRun stores;
  if (in.Any()) WalkInput(in, true);
  return EndInput(in, now);
}

// Every entry waiting acts in a walk of its own, in the order they came, as one message a run
// would have it: each line sees the state, the variables, the tables and its action as the
// messages before left them, and the outputs follow the order of the input across lines. Bounded
// by what a ring holds, so that a reader that keeps writing cannot keep the run going. Returns
// the kinds of input of which entries were held back.
uint32_t RunInputOneByOne(uint32_t kinds, bool takeEchoes, int64_t now) {
  uint32_t held = 0;
  for (int k = 0; k < 2 * kInputRingSlots; ++k) {
    const RunInput in = BeginInput(kinds, takeEchoes);
    const bool any = in.Any();
    held |= RunInputWalk(in, now);
    if (!any) break;
  }
  return held;
}

// Note-offs that found the input ring full and still wait beside it act once the ring holds no
// entry this run would take (they came after all of them; entries held back are passed as newer
// entries of other controls pass them, but not those of a note-off's own source and channel: that
// note-off waits for their paced run, which takes it after them), each in an input walk of its
// own, in every mode. Bounded by how many can wait.
void RunWaitingNoteOffs(bool takeEchoes) {
  if (!NoteOffsMayWait()) return;
  uint32_t arrival = 0;
  if (MidiInputBuffer.NextArrival(takeEchoes, &arrival)) return;
  static const HeldKeys kNone;
  const HeldKeys& held = takeEchoes ? kNone : MidiInputBuffer.HeldBackKeys();
  for (int k = 0; k < kMaxWaitingNoteOffs; ++k) {
    const MidiOffer offer = TakeWaitingNoteOff(held);
    if (offer.Empty()) return;
    TableStoreRun stores;
    WalkCurrentState(offer, InputOffer{}, true);
  }
}

// A timer line that would take a value on the next tick: filtered values and behaviour modes
// that only write what is already there change nothing.
bool TimerLineWouldAct(const PatchRecord& line, const _action* a) {
  const _tsrc* copy = line.patchSrc.timer;
  if (copy == nullptr) return false;
  const float v = a->actUseVariable != 0 ? (a->actBehaSelVar != nullptr ? *a->actBehaSelVar : 0.0f)
                                         : TimerValueFor(copy);
  if (!(copy->tsrcValue == v)) return true;
  const float L = copy->tsrcLastValue;
  if (std::fabs(v - L) < a->actFilter) return false;
  switch (a->actBehaveMode) {
    case 1: return !(v == 0.0f && L == 0.0f && a->outEvent.midiLastDat2 == 0);
    case 2: return !(v != 0.0f && L == v && a->outEvent.midiLastDat2 == TruncToInt(v));
    case 3: return !(v == 0.0f && L == 0.0f);
    default: return true;
  }
}

// A timer line whose action takes a variable in place of its own timer's value reads that
// variable on every tick. When it is a timer's field, that timer is read as the line's own is: a
// running timer's value needs every tick (`timersRead`), and so does the elapsed time of a timer
// the tick steps, which moves on every tick, running or not. A step length changes only when
// something stores into it, and whatever stores wakes the tick.
bool VariableInputNeedsTick(const _action* a, uint32_t* timersRead) {
  if (a->actUseVariable == 0 || a->actBehaSelVar == nullptr) return false;
  const float* read = a->actBehaSelVar;
  const int timers = gMaxTimers < 0 ? 0 : (gMaxTimers > kMaxTimers ? kMaxTimers : gMaxTimers);
  for (int t = 0; t < timers; ++t) {
    const _tsrc* timer = TimerList[t];
    if (timer == nullptr) continue;
    if (read == &timer->tsrcValue) {
      *timersRead |= 1u << t;
      return false;
    }
    if (read == &timer->tsrcElapsed)
      return std::atomic_ref<int32_t>(const_cast<int32_t&>(timer->tsrcSyncMode))
                 .load(std::memory_order_relaxed) != 1;
  }
  return false;
}

// The mode-5 decay steps on every tick while the value is above 0 and its period is known.
bool DecayInProgress(const _action* a) {
  return a->actBehaveMode == 5 && a->actValue > 0.0f &&
         (a->actBehaFixed == 0 || a->actBehaActVar != nullptr);
}

}  // namespace

bool EngineTickNeeded() {
  WalkGuard guard;
  if (!guard) return false;
  // The timers a line of the current state reads on every tick.
  uint32_t timersRead = 0;
  // The walk's own rules for which lines run.
  const bool solo = gSoloEnabled.load(std::memory_order_relaxed) != 0;
  const bool wii = gWiiEnabled.load(std::memory_order_relaxed);
  const OSCInput& oscInput = GetOSCInput();
  const bool oscEntries = oscInput.matches != nullptr && oscInput.check != nullptr;
  const int state = StateRow(CurrentState());
  for (int i = 0; i < kLinesPerState; ++i) {
    const PatchRecord& line = PatchData[state][i];
    if (line.patchSrc.any == nullptr) break;
    if (solo && line.patchSelected == 0) continue;
    const _action* a = line.patchAction;
    if (a == nullptr) continue;
    const int kind = line.patchSrcType;
    if (kind == kSrcWii && !wii) continue;
    if (DecayInProgress(a)) return true;
    switch (kind) {
      case kSrcMIDI: break;
      case kSrcOSC:
        if (!oscEntries) return true;
        break;
      case kSrcTimer:
        if (TimerLineWouldAct(line, a)) return true;
        if (VariableInputNeedsTick(a, &timersRead)) return true;
        if (const _tsrc* copy = line.patchSrc.timer; copy->tsrcID >= 0 && copy->tsrcID < kMaxTimers)
          timersRead |= 1u << copy->tsrcID;
        break;
      case kSrcHID:
      case kSrcWii:
      case kSrcAudio:
      case kSrcSerial:
      case kSrcVideo: return true;
      default: break;  // no activity check: nothing runs
    }
  }
  const int timers = gMaxTimers < 0 ? 0 : (gMaxTimers > kMaxTimers ? kMaxTimers : gMaxTimers);
  for (int t = 0; t < timers; ++t)
    if (TimerNeedsTick(TimerList[t], (timersRead >> t & 1u) != 0)) return true;
  return false;
}

void CatchUpSkippedTicks(uint64_t ticks) {
  WalkGuard guard;
  if (!guard || ticks == 0) return;
  CatchUpTimers(ticks);
}

void SrcProcessTask() {
  // Input that comes while the engine is paused waits in the rings for the first run after it.
  WalkGuard guard;
  if (!guard) return;
  DropInputOfReplacedConfiguration();
  const int64_t now = MonotonicNs();
  const bool takeEchoes = !PacingLoops() || gEngineTick.EchoTurnOpen(now);
  if (GetOSCInput().ring == nullptr) DrainOSCInputRing();
  // Merged, the walks of the whole run keep their table stores pending together (each walk's
  // lookups see them) and write them out once, at the end; one message a run, each walk writes
  // out its own.
  std::optional<TableStoreRun> batch;
  if (MergeInputRuns()) batch.emplace();
  uint32_t held = 0;
  {
    // Table stores of the walk are written out when this ends, before the guard lets a pause in.
    TableStoreRun stores;
    // The oldest entry that arrived since the last run is acted on with the timers; the others
    // get walks of their own after it, as they would one message a run.
    const RunInput in = BeginInput(kInputKindMidi | kInputKindOSC, takeEchoes);
    UpdateTimers();
    WalkInput(in, false);
    held = EndInput(in, now);
  }
  held |= RunInputOneByOne(kInputKindMidi | kInputKindOSC, takeEchoes, now);
  AskForEchoTurn(held);
  RunWaitingNoteOffs(takeEchoes);
}

void SrcProcessInput(uint32_t kinds) {
  WalkGuard guard;
  if (!guard) return;
  DropInputOfReplacedConfiguration();
  const int64_t now = MonotonicNs();
  const bool takeEchoes = !PacingLoops() || gEngineTick.EchoTurnOpen(now);
  std::optional<TableStoreRun> batch;
  if (MergeInputRuns()) batch.emplace();
  AskForEchoTurn(RunInputOneByOne(kinds, takeEchoes, now));
  if ((kinds & kInputKindMidi) != 0) RunWaitingNoteOffs(takeEchoes);
}

uint64_t InputRunsHoldingEchoes() { return gEchoHolds.load(std::memory_order_relaxed); }

void DropInputForNewConfiguration() {
  gMidiDropUpTo.store(MidiInputBuffer.PublishedWriteIndex(), std::memory_order_release);
  if (InputRingIndexes* ring = GetOSCInput().ring)
    gOSCDropUpTo.store(ring->PublishedWriteIndex(), std::memory_order_release);
}

namespace {
// InstallEngineTickManual: the driver's test backend in place of its thread.
bool gManualTick = false;
}  // namespace

bool InstallEngineTick() {
  if (gEngineTick.Running()) return false;
  gEngineTick.SetWakeBody([](uint32_t kinds) {
    // While the tick sleeps, an input run first accounts the ticks left out, and resumes the
    // tick when it has left it something to do (a decay begun, a state with polled lines, a
    // timer started).
    const bool asleep = gEngineTick.Asleep();
    if (asleep) CatchUpSkippedTicks(gEngineTick.TakeSkippedPeriods(MonotonicNs()));
    SrcProcessInput(kinds);
    if (asleep && EngineTickNeeded()) gEngineTick.Resume();
  });
  // In the plain mode the tick never sleeps: every period runs.
  gEngineTick.SetIdleCheck([] { return TickMaySleep() && !EngineTickNeeded(); });
  gEngineTick.SetCatchUp([](uint64_t ticks) { CatchUpSkippedTicks(ticks); });
  // The MIDI reader and the OSC receiver act on what they wrote themselves when the engine is
  // between runs: they are awake already, and handing over to the sleeping tick thread would cost
  // the wake of its processor.
  gEngineTick.SetWakesRunOnCaller(true);
  const bool started =
      gManualTick ? gEngineTick.StartManual([] { SrcProcessTask(); }, int64_t{kTickPeriodMicros} * 1000)
                  : gEngineTick.Start([] { SrcProcessTask(); }, int64_t{kTickPeriodMicros} * 1000,
                                      int64_t{kTickFirstDelayMicros} * 1000);
  if (!started) return false;
  SetInputWakeTarget(&gEngineTick);
  return true;
}

bool InstallEngineTickManual() {
  gManualTick = true;
  const bool installed = InstallEngineTick();
  gManualTick = false;
  return installed;
}

void AdvanceEngineTick(int64_t untilNs) { gEngineTick.AdvanceManual(untilNs); }

const TickDriver& EngineTickDriver() { return gEngineTick; }

void RunUnderEngineLock(void (*fn)(void*), void* arg) { gEngineTick.RunLocked(fn, arg); }

void RemoveEngineTick() {
  SetInputWakeTarget(nullptr);
  gEngineTick.Stop();
}

int LineStateOfWalk() { return gLineStateOfWalk.load(std::memory_order_relaxed); }

}  // namespace zm
