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

// One step; the caller is the timer's only stepper. All arithmetic in single precision.
inline void StepInPlace(_tsrc& t) {
  const int32_t repeats = Ld(t.tsrcRepeats);
  const float size = Ld(t.tsrcStepSize);
  float value = Ld(t.tsrcValue);
  // The count of an endless timer grows without bound; it wraps instead of overflowing.
  const int32_t count = Ld(t.tsrcCount);
  const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
  if (repeats == -1) {
    value = value + size;
    if (value >= 1.0f) {
      St(t.tsrcCount, next);
      value = 0.0f;
    }
    St(t.tsrcValue, value);
  } else if (count < repeats) {
    value = value + size;
    if (value >= 1.0f) {
      St(t.tsrcCount, next);
      // The last cycle ends with the value held at the top of the range (the last step may
      // overshoot it): the timer has finished.
      value = next < repeats ? 0.0f : 1.0f;
    }
    St(t.tsrcValue, value);
  } else if (value < 1.0f) {
    // Finished, but something wrote the value: run on from the cycle the value stands for.
    const float product = value * static_cast<float>(repeats);
    St(t.tsrcCount, static_cast<int32_t>(TruncToInt(product)));
  }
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
  gExternalSyncInUse.store(0);
  gSelectedTimer = 0;
  gTimerEditBuf = TimerEditBuffer{};
  gTimerHooks = nullptr;
}

// ---- Sleeping tick ----------------------------------------------------------------------------

namespace {

// One tick of a timer that does not step: its elapsed time grows and starts again from 0.
inline float IdleElapsedAfterTick(float elapsed, float rateF) {
  return elapsed >= rateF ? 0.0f
                          : static_cast<float>(static_cast<double>(elapsed) + kElapsedPerTick);
}

// Whether the elapsed time can be replayed in bounded time: the period is at most one tick
// count of 9999 and the elapsed time within two periods of it.
inline bool ElapsedReplayable(float elapsed, float rateF) {
  return rateF >= 0.0f && rateF <= 1.0f && elapsed >= -1.0f && elapsed <= 2.0f;
}

float ReplayIdleElapsed(float elapsed, float rateF, uint64_t ticks) {
  // Up to the first start from 0 (at most about 30,000 ticks within the replayable range) ...
  while (ticks > 0 && elapsed != 0.0f) {
    elapsed = IdleElapsedAfterTick(elapsed, rateF);
    --ticks;
  }
  if (ticks == 0) return elapsed;
  // ... then whole cycles from 0 repeat exactly and are left out.
  uint64_t cycle = 0;
  float x = 0.0f;
  do {
    x = IdleElapsedAfterTick(x, rateF);
    ++cycle;
  } while (x != 0.0f);
  ticks %= cycle;
  while (ticks-- > 0) elapsed = IdleElapsedAfterTick(elapsed, rateF);
  return elapsed;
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

bool TimerNeedsTick(const _tsrc* t) {
  if (t == nullptr || Ld(t->tsrcSyncMode) == 1) return false;
  if (StepChangesTimer(*t)) return true;
  return !ElapsedReplayable(Ld(t->tsrcElapsed), Ld(t->tsrcRateF));
}

void CatchUpIdleTimers(uint64_t ticks) {
  if (ticks == 0) return;
  const int n = ListedTimers();
  for (int i = 0; i < n; ++i) {
    _tsrc* t = TimerList[i];
    if (t == nullptr || Ld(t->tsrcSyncMode) == 1) continue;
    // No timer stepped while the tick slept; one that steps now was started by the change that
    // woke it, after the ticks left out.
    const float elapsed = Ld(t->tsrcElapsed);
    const float rateF = Ld(t->tsrcRateF);
    if (ElapsedReplayable(elapsed, rateF))
      St(t->tsrcElapsed, ReplayIdleElapsed(elapsed, rateF, ticks));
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
