#include "engine/timer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/model.h"
#include "engine/number_fields.h"
#include "platform/pause.h"
#include "platform/tick.h"
#include "platform/alert_table.h"
#include "platform/hook_families.h"

namespace zm {

_tsrc* TimerList[kMaxTimers] = {};
int gMaxTimers = 0;
std::atomic<int> gExternalSyncInUse{0};
int gSelectedTimer = 0;
TimerEditBuffer gTimerEditBuf = {};

namespace {

TimerHooks* gTimerHooks = nullptr;
const HookFamilyRegistration kTimerHooksFamily{"TimerHooks", [] { return gTimerHooks != nullptr; }};

// 1/9999, the time one tick adds to a timer's elapsed time.
constexpr double kElapsedPerTick = 0.00010001000100010001;

// Whole 32-bit loads and stores of fields that another thread may touch at the same time.
template <class T>
inline T Ld(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <class T>
inline void St(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

inline int ListedTimers() {
  return gMaxTimers < 0 ? 0 : (gMaxTimers > kMaxTimers ? kMaxTimers : gMaxTimers);
}

inline int LinesOf(int state) {
  const int n = gMaxPatches[state];
  return n < 0 ? 0 : (n > kLinesPerState ? kLinesPerState : n);
}

// One step on the running fields alone; the caller is the timer's only stepper. All arithmetic
// in single precision.
inline void StepValues(int32_t repeats, float size, float& value, int32_t& count) {
  // The count of an endless timer grows without bound; it wraps instead of overflowing.
  const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
  if (repeats == -1) {
    value = value + size;
    if (value >= 1.0f) {
      count = next;
      value = 0.0f;
    }
  } else if (count < repeats) {
    value = value + size;
    if (value >= 1.0f) {
      count = next;
      // The last cycle ends with the value held at the top of the range (the last step may
      // overshoot it): the timer has finished.
      value = next < repeats ? 0.0f : 1.0f;
    }
  } else if (value < 1.0f) {
    // Finished, but something wrote the value: run on from the cycle the value stands for.
    const float product = value * static_cast<float>(repeats);
    count = static_cast<int32_t>(TruncToInt(product));
  }
}

inline void StepInPlace(_tsrc& t) {
  float value = Ld(t.tsrcValue);
  int32_t count = Ld(t.tsrcCount);
  const float before = value;
  const int32_t countBefore = count;
  StepValues(Ld(t.tsrcRepeats), Ld(t.tsrcStepSize), value, count);
  if (count != countBefore) St(t.tsrcCount, count);
  if (!(value == before) || count != countBefore) St(t.tsrcValue, value);
}

// Both return whether there was a synced timer to move.
inline bool StepSyncedTimers() {
  const int n = ListedTimers();
  bool any = false;
  for (int i = 0; i < n; ++i) {
    _tsrc* t = TimerList[i];
    if (t != nullptr && Ld(t->tsrcSyncMode) == 1) StepInPlace(*t), any = true;
  }
  return any;
}

inline bool StartSyncedTimers() {
  const int n = ListedTimers();
  bool any = false;
  for (int i = 0; i < n; ++i) {
    _tsrc* t = TimerList[i];
    if (t == nullptr || Ld(t->tsrcSyncMode) != 1) continue;
    St(t->tsrcValue, 0.0f);
    St(t->tsrcElapsed, 0.0f);
    St(t->tsrcCount, int32_t{0});
    any = true;
  }
  return any;
}

inline bool IsClockPacket(const MidiPacket& p) {
  return p.length == 1 && (p.data[0] == kMidiTimingClock || p.data[0] == kMidiStart);
}

// The timer a variable number refers to, or -1 when it refers to none.
inline int TimerOfNumber(int number) {
  if (number >= 10 && number < 20) return number - 10;
  if (number >= 20 && number < 210) return number - 20;
  if (number >= 210) return number - 210;
  return -1;
}

inline int ListedActions() {
  return gMaxActions < 0 ? 0 : (gMaxActions > kMaxActions ? kMaxActions : gMaxActions);
}

}  // namespace

void SetTimerHooks(TimerHooks* hooks) { gTimerHooks = hooks; }

void SetTimerRate(_tsrc* timer, int32_t rate) {
  if (timer == nullptr) return;
  St(timer->tsrcRate, rate);
  St(timer->tsrcRateF, TimerRateFraction(rate));
}

void SetTimerSteps(_tsrc* timer, int32_t steps) {
  if (timer == nullptr) return;
  St(timer->tsrcSteps, steps);
  St(timer->tsrcStepSize, TimerStepSize(steps));
}

void SetTimerRepeats(_tsrc* timer, int32_t repeats) {
  if (timer != nullptr) St(timer->tsrcRepeats, repeats);
}

void SetTimerSyncMode(_tsrc* timer, int32_t syncMode) {
  if (timer != nullptr) St(timer->tsrcSyncMode, syncMode);
}

void LoadTimerCopy(_tsrc* d, const _tsrc& s) {
  if (d == nullptr || d == &s) return;
  d->tsrcID = Ld(s.tsrcID);
  std::memcpy(d->tsrcName, s.tsrcName, sizeof d->tsrcName);
  d->tsrcRate = Ld(s.tsrcRate);
  d->tsrcElapsed = Ld(s.tsrcElapsed);
  d->tsrcRepeats = Ld(s.tsrcRepeats);
  d->tsrcSteps = Ld(s.tsrcSteps);
  d->tsrcCount = Ld(s.tsrcCount);
  d->tsrcStepSize = Ld(s.tsrcStepSize);
  d->tsrcValue = Ld(s.tsrcValue);
  d->tsrcLastValue = Ld(s.tsrcLastValue);
  d->tsrcShownValue = Ld(s.tsrcShownValue);
  d->tsrcRateF = Ld(s.tsrcRateF);
  d->tsrcSyncMode = Ld(s.tsrcSyncMode);
}

void StepTimer(_tsrc* timer) {
  if (timer != nullptr) StepInPlace(*timer);
}

void UpdateTimers() {
  const int n = ListedTimers();
  for (int i = 0; i < n; ++i) {
    _tsrc* t = TimerList[i];
    if (t == nullptr || Ld(t->tsrcSyncMode) == 1) continue;
    const float elapsed = Ld(t->tsrcElapsed);
    if (elapsed >= Ld(t->tsrcRateF)) {
      StepInPlace(*t);
      St(t->tsrcElapsed, 0.0f);
    } else {
      // Formed in double precision and stored back in single, so some periods come out one tick
      // longer than the rate as the float sum falls.
      St(t->tsrcElapsed, static_cast<float>(static_cast<double>(elapsed) + kElapsedPerTick));
    }
  }
}

void Check4ExternalSync(const MidiPacketList* packets) {
  if (packets == nullptr || gExternalSyncInUse.load(std::memory_order_relaxed) == 0) return;
  const uint32_t count = packets->numPackets < static_cast<uint32_t>(kMidiPacketListMax)
                             ? packets->numPackets
                             : static_cast<uint32_t>(kMidiPacketListMax);
  uint32_t first = 0;
  while (first < count && !IsClockPacket(packets->packet[first])) ++first;
  if (first == count) return;  // notes and the like never touch the pause handshake

  bool moved = false;
  {
    WalkGuard guard;
    if (!guard) return;
    for (uint32_t i = first; i < count; ++i) {
      const MidiPacket& p = packets->packet[i];
      if (p.length != 1) continue;
      if (p.data[0] == kMidiTimingClock)
        moved = StepSyncedTimers() || moved;
      else if (p.data[0] == kMidiStart)
        moved = StartSyncedTimers() || moved;
    }
  }
  // Timer lines of synced timers take the new values on the tick.
  if (moved) ResumeTickForChange();
}

void GetTimerData(_tsrc* copy) {
  if (copy == nullptr) return;
  const int n = ListedTimers();
  for (int i = 0; i < n; ++i) {
    const _tsrc* master = TimerList[i];
    if (master != nullptr && master->tsrcID == copy->tsrcID) {
      // The windows read the line's value while the tick writes it.
      St(copy->tsrcValue, Ld(master->tsrcValue));
      return;
    }
  }
}

int MakeTIMERConnections() {
  int unmatched = 0;
  const int states = gMaxStates < 0 ? 0 : (gMaxStates > kStateRows ? kStateRows : gMaxStates);
  const int timers = ListedTimers();
  for (int s = 0; s < states; ++s) {
    for (int l = 0; l < LinesOf(s); ++l) {
      PatchRecord& line = PatchData[s][l];
      if (line.patchSrcType != kSrcTimer || line.patchSrc.timer == nullptr) continue;
      // The id comes from the patch file: only a listed timer is taken.
      const int id = line.patchSrcTimerID;
      if (id < 0 || id >= timers || TimerList[id] == nullptr) {
        ++unmatched;
        continue;
      }
      LoadTimerCopy(line.patchSrc.timer, *TimerList[id]);
    }
  }
  if (unmatched > 0)
    std::fprintf(stderr, "zalMora: %d timer patch line(s) name no listed timer\n", unmatched);
  return unmatched;
}

void UpdateRunningTimers(const _tsrc* /*timer*/) {
  // The tick writes the copies' running fields; replace them only while it stands still.
  EnginePause pause;
  const int timers = ListedTimers();
  for (int s = 0; s < kStateRows; ++s) {
    for (int l = 0; l < LinesOf(s); ++l) {
      PatchRecord& line = PatchData[s][l];
      if (line.patchSrcType != kSrcTimer || line.patchSrc.timer == nullptr) continue;
      for (int i = 0; i < timers; ++i) {
        const _tsrc* t = TimerList[i];
        if (t != nullptr && t->tsrcID == line.patchSrcTimerID) LoadTimerCopy(line.patchSrc.timer, *t);
      }
    }
  }
}

int CheckTimersInActions(int n) {
  if (n < kMinTimers) n = kMinTimers;
  const int actions = ListedActions();
  for (int i = 0; i < actions; ++i) {
    _action* a = ActionList[i];
    if (a == nullptr) continue;
    NumberField fields[kNumberFields];
    NumberFieldsOf(a, fields);
    for (const NumberField& f : fields) {
      if (TimerOfNumber(*f.number) >= n) return Question(kQuestionTimerInUse) ? 1 : 0;
    }
  }
  return -1;
}

void AdjustTimersInActions(int n) {
  if (n < kMinTimers) n = kMinTimers;
  EnginePause pause;
  const int actions = ListedActions();
  for (int i = 0; i < actions; ++i) {
    _action* a = ActionList[i];
    if (a == nullptr) continue;
    NumberField fields[kNumberFields];
    NumberFieldsOf(a, fields);
    for (const NumberField& f : fields) {
      if (TimerOfNumber(*f.number) < n) continue;
      // The first timer's value; its field default should no first timer exist.
      int number = 10;
      float* p = ResolveVariableNumber(a, &number, f.acceptsOwnOutputs);
      *f.pointer = p;
      *f.number = number;
    }
  }
}

void CopyTimerData() {
  const int i = gSelectedTimer;
  if (i < 0 || i >= ListedTimers() || TimerList[i] == nullptr) return;
  // The running fields copied are where every tick would have left them.
  SettleSkippedTicks();
  LoadTimerCopy(&gTimerEditBuf.timer, *TimerList[i]);
  gTimerEditBuf.flag = 1;
  if (gTimerHooks != nullptr) gTimerHooks->EditMenusChanged();
}

void ResetTimers() {
  for (auto*& t : TimerList) {
    delete t;
    t = nullptr;
  }
  gMaxTimers = 0;
}

void ResetTimerState() {
  ResetTimers();
  gTimersOnScreen.store(0);
  gExternalSyncInUse.store(0);
  gSelectedTimer = 0;
  gTimerEditBuf = TimerEditBuffer{};
  gTimerHooks = nullptr;
}

// ---- Sleeping tick ----------------------------------------------------------------------------

std::atomic<uint32_t> gTimersOnScreen{0};

void SetTimersOnScreen(uint32_t what, bool shown) {
  // Values coming on screen are shown where every tick would have left them: what a sleeping
  // tick left out is accounted before they are read.
  if (shown) SettleSkippedTicks();
  const uint32_t before = shown ? gTimersOnScreen.fetch_or(what) : gTimersOnScreen.fetch_and(~what);
  // Shown values must move from now on: a sleeping tick runs.
  if (shown && before == 0) ResumeTickForChange();
}

namespace {

// One tick of elapsed time: it grows, or, once it has reached the period, the timer steps and it
// starts again from 0.
inline float ElapsedAfterTick(float elapsed, float rateF) {
  return elapsed >= rateF ? 0.0f
                          : static_cast<float>(static_cast<double>(elapsed) + kElapsedPerTick);
}

// Whether the elapsed time can be replayed in bounded time: the period is at most one tick
// count of 9999 and the elapsed time within two periods of it.
inline bool ElapsedReplayable(float elapsed, float rateF) {
  return rateF >= 0.0f && rateF <= 1.0f && elapsed >= -1.0f && elapsed <= 2.0f;
}

// The smallest step size the Timer window gives (9999 steps), a little below it.
constexpr float kSmallestReplayedStep = 1.0f / 10000.0f;

// Whether the steps of a running timer can be replayed in bounded time: a step size the Timer
// window gives, a value within one cycle of the range, and a count its repeats make sense of.
inline bool StepsReplayable(const _tsrc& t) {
  const float size = Ld(t.tsrcStepSize);
  const float value = Ld(t.tsrcValue);
  if (!(size >= kSmallestReplayedStep && size <= 1.0f)) return false;
  if (!(value >= 0.0f && value <= 2.0f)) return false;
  const int32_t repeats = Ld(t.tsrcRepeats);
  return repeats == -1 || (repeats >= 0 && Ld(t.tsrcCount) >= 0);
}

// The ticks from 0 to the timer's next step, and the steps from 0 to the value's return to 0,
// kept per timer for the period and step size they were counted for.
struct ReplayCycles {
  float rateF = -1.0f;
  uint64_t ticks = 0;
  float size = -1.0f;
  uint64_t steps = 0;
};
ReplayCycles gReplayCycles[kMaxTimers];

uint64_t TicksPerStep(ReplayCycles& c, float rateF) {
  if (!(c.rateF == rateF) || c.ticks == 0) {
    uint64_t n = 0;
    float x = 0.0f;
    do {
      x = ElapsedAfterTick(x, rateF);
      ++n;
    } while (x != 0.0f);
    c.rateF = rateF;
    c.ticks = n;
  }
  return c.ticks;
}

uint64_t StepsPerCycle(ReplayCycles& c, float size) {
  if (!(c.size == size) || c.steps == 0) {
    uint64_t n = 0;
    float x = 0.0f;
    do {
      x = x + size;
      ++n;
    } while (x < 1.0f);
    c.size = size;
    c.steps = n;
  }
  return c.steps;
}

// The elapsed time after `ticks` ticks, and the number of steps they made. The elapsed time is 0
// after a tick exactly when the timer stepped on it.
uint64_t ReplayElapsed(ReplayCycles& c, float& elapsed, float rateF, uint64_t ticks) {
  uint64_t steps = 0;
  // Up to the first step (at most about 30,000 ticks within the replayable range) ...
  while (ticks > 0 && elapsed != 0.0f) {
    elapsed = ElapsedAfterTick(elapsed, rateF);
    --ticks;
    if (elapsed == 0.0f) ++steps;
  }
  if (ticks == 0) return steps;
  // ... then whole periods from 0 repeat exactly, each ending in one step, and are left out; the
  // ticks that remain are fewer than a period and make no step.
  const uint64_t period = TicksPerStep(c, rateF);
  steps += ticks / period;
  ticks %= period;
  while (ticks-- > 0) elapsed = ElapsedAfterTick(elapsed, rateF);
  return steps;
}

// The value and count after `steps` steps of a running timer whose steps are replayable.
void ReplaySteps(ReplayCycles& c, _tsrc& t, uint64_t steps) {
  const int32_t repeats = Ld(t.tsrcRepeats);
  const float size = Ld(t.tsrcStepSize);
  float value = Ld(t.tsrcValue);
  int32_t count = Ld(t.tsrcCount);
  while (steps > 0) {
    const bool finished = repeats != -1 && count >= repeats;
    if (finished && value >= 1.0f) break;  // holds its last value from here on
    if (value == 0.0f && !finished) {
      // From 0, every cycle takes the same steps and ends back at 0, one count further; the last
      // cycle of a finite timer ends held at the top instead and is stepped through below.
      const uint64_t cycle = StepsPerCycle(c, size);
      uint64_t cycles = steps / cycle;
      if (repeats != -1) {
        const uint64_t back = static_cast<uint64_t>(repeats - count - 1);
        if (cycles > back) cycles = back;
      }
      if (cycles > 0) {
        count = static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(cycles));
        steps -= cycles * cycle;
        if (steps == 0) break;
      }
    }
    // Step by step up to the next return to 0 or the end: at most one cycle.
    StepValues(repeats, size, value, count);
    --steps;
  }
  St(t.tsrcCount, count);
  St(t.tsrcValue, value);
}

// Whether the next step (or a later one without an outside write) changes the count or value.
inline bool StepChangesTimer(const _tsrc& t) {
  const int32_t repeats = Ld(t.tsrcRepeats);
  const int32_t count = Ld(t.tsrcCount);
  const float value = Ld(t.tsrcValue);
  if (repeats == -1 || count < repeats) return true;
  if (value < 1.0f) {
    const int32_t product = TruncToInt(value * static_cast<float>(repeats));
    return count != product || product < repeats;
  }
  return false;
}

}  // namespace

bool TimerNeedsTick(const _tsrc* t, bool read) {
  if (t == nullptr || Ld(t->tsrcSyncMode) == 1) return false;
  if (!ElapsedReplayable(Ld(t->tsrcElapsed), Ld(t->tsrcRateF))) return true;
  if (!StepChangesTimer(*t)) return false;
  // A running timer that nothing reads between runs is replayed when the tick wakes.
  return read || gTimersOnScreen.load(std::memory_order_relaxed) != 0 || !StepsReplayable(*t);
}

void CatchUpTimers(uint64_t ticks) {
  if (ticks == 0) return;
  const int n = ListedTimers();
  for (int i = 0; i < n; ++i) {
    _tsrc* t = TimerList[i];
    if (t == nullptr || Ld(t->tsrcSyncMode) == 1) continue;
    float elapsed = Ld(t->tsrcElapsed);
    const float rateF = Ld(t->tsrcRateF);
    if (!ElapsedReplayable(elapsed, rateF)) continue;
    ReplayCycles& c = gReplayCycles[i];
    const uint64_t steps = ReplayElapsed(c, elapsed, rateF, ticks);
    St(t->tsrcElapsed, elapsed);
    if (steps > 0 && StepChangesTimer(*t) && StepsReplayable(*t)) ReplaySteps(c, *t, steps);
  }
}

float TimerValueFor(const _tsrc* copy) {
  if (copy == nullptr) return 0.0f;
  const int n = ListedTimers();
  for (int i = 0; i < n; ++i) {
    const _tsrc* master = TimerList[i];
    if (master != nullptr && master->tsrcID == copy->tsrcID) return Ld(master->tsrcValue);
  }
  return copy->tsrcValue;
}

}  // namespace zm
