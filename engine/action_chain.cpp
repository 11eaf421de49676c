#include "engine/action_chain.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/output.h"

namespace zm {

namespace {

// A variable field may be a timer's value, which the MIDI thread steps while the tick reads or
// stores it: every access is one whole relaxed load or store.
inline float Read(const float* p) {
  return p != nullptr ? std::atomic_ref<float>(*const_cast<float*>(p)).load(std::memory_order_relaxed)
                      : 0.0f;
}
inline void Write(float* p, float v) {
  if (p != nullptr) std::atomic_ref<float>(*p).store(v, std::memory_order_relaxed);
}

// 0..1; NaN becomes 0.
inline float Clamp01(float v) {
  if (!(v > 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

// An index into an array of n entries (n >= 1) from a position; NaN and negatives give 0.
inline int ClampIndex(float position, int n) {
  if (!(position >= 0.0f)) return 0;
  if (position >= static_cast<float>(n)) return n - 1;
  const int i = static_cast<int>(position);
  return i < n ? i : n - 1;
}

inline int TablePoints(const _tab* t) {
  const int n = t->tabPoints;
  return n < 1 ? 1 : (n > kTablePoints ? kTablePoints : n);
}

// Writes one value into table points [start, end). A long run (the end of a run may write out up
// to 65,536 points per table, most of them beyond the nearer caches) goes through the x86 string
// store, which the processor carries out in whole cache lines and which measured about a third
// faster here than vector stores; a short one, and every run on other processors, four floats at
// a time from one vector register (a plain loop is left scalar at -O2).
__attribute__((noinline)) void WriteTablePoints(_tab* t, int start, int end, float value) {
  int i = start;
#if defined(__x86_64__)
  constexpr int kStringStoreFrom = 1024;
  if (end - i >= kStringStoreFrom) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    void* to = &t->tabValues[i];
    size_t count = static_cast<size_t>(end - i);
    asm volatile("rep stosl" : "+D"(to), "+c"(count) : "a"(bits) : "memory");
    return;
  }
#endif
  using Float4 = float __attribute__((vector_size(16)));
  const Float4 four = {value, value, value, value};
  for (; i + 16 <= end; i += 16) {
    std::memcpy(&t->tabValues[i], &four, sizeof four);
    std::memcpy(&t->tabValues[i + 4], &four, sizeof four);
    std::memcpy(&t->tabValues[i + 8], &four, sizeof four);
    std::memcpy(&t->tabValues[i + 12], &four, sizeof four);
  }
  for (; i < end; ++i) t->tabValues[i] = value;
}

// ---- Table stores of one engine run ----------------------------------------------------------
// A store of a number-list table of one number fills up to 65,536 points, and a busy tick may
// run 625 of them. Inside a run (a tick or an input run) a store is kept as a pending fill of
// its table instead: each table holds disjoint fills in point order, a newer store cuts away
// what it covers of the older ones, and reads of the run answer from the fills first. The end of
// the run writes the fills out, so each point stored in a run is written once, and every reader
// outside the run (editor, saving, generators, copy and paste) sees written points only.

struct PendingFill {
  int start;
  int end;  // one past the last point
  float value;
};

// Enough for every store of a busy tick into one table in the usual layouts; when a table's
// fills would overflow, they are written out and the table starts again from the new store.
constexpr int kMaxPendingFills = 128;

struct PendingTable {
  _tab* table;
  int count;
  PendingFill fills[kMaxPendingFills];
};

// The run is open on the thread that runs the engine only: a pipeline run on any other thread
// (tests, tools) writes its stores at once. The fills are touched by the thread whose run is open.
thread_local bool tStoreRunOpen = false;
PendingTable gPending[kMaxTables];
// The tables of gPending in the same order, side by side: the lookup of every store and every
// table read of the run scans these few pointers, not the fill lists between them.
const _tab* gPendingKeys[kMaxTables];
int gPendingTables = 0;
// For each table number, the entry of gPending last found for a table looked up by that number
// in this run (null: none): a pipeline names its tables by number, so a lookup tries that entry
// first and checks it holds the same table before it scans. Cleared whenever gPendingTables
// goes back to 0, so an entry is always one of the run's.
PendingTable* gPendingOfNumber[kMaxTables];

PendingTable* FindPending(const _tab* t) {
  for (int k = 0; k < gPendingTables; ++k)
    if (gPendingKeys[k] == t) return &gPending[k];
  return nullptr;
}

// The pending fills of table t, named `number` by the pipeline, else null.
inline PendingTable* FindPending(const _tab* t, int number) {
  if (number >= 0 && number < kMaxTables) {
    PendingTable* pt = gPendingOfNumber[number];
    if (pt != nullptr && pt->table == t) return pt;
    pt = FindPending(t);
    if (pt != nullptr) gPendingOfNumber[number] = pt;
    return pt;
  }
  return FindPending(t);
}

void ForgetPendingNumbers() {
  for (PendingTable*& pt : gPendingOfNumber) pt = nullptr;
}

void WriteOutFills(PendingTable& pt) {
  for (int k = 0; k < pt.count; ++k)
    WriteTablePoints(pt.table, pt.fills[k].start, pt.fills[k].end, pt.fills[k].value);
  pt.count = 0;
}

// Places the fill [start, end) = value among the table's pending fills, in place, from fill i
// (the first that ends after `start`): the fills it overlaps give way to it and to what lies
// outside it of the first and the last of them. Out of line: the hop's usual store is the
// replacement in AddFill.
__attribute__((noinline)) void SpliceFill(PendingTable& pt, int i, int start, int end, float value) {
  PendingFill* f = pt.fills;
  const int count = pt.count;
  const PendingFill fresh{start, end, value};
  // The fills are disjoint and in point order, so their ends are in order as well: [i, j) are
  // the ones that overlap the new fill. Only the first may start before it, only the last may
  // end after it.
  int j = i;
  while (j < count && f[j].start < end) ++j;
  const bool left = i < j && f[i].start < start;
  const bool right = i < j && f[j - 1].end > end;
  const int placed = 1 + (left ? 1 : 0) + (right ? 1 : 0);
  const int n = count - (j - i) + placed;
  if (n > kMaxPendingFills) {
    WriteOutFills(pt);
    pt.fills[0] = fresh;
    pt.count = 1;
    return;
  }
  const PendingFill leftPart = left ? PendingFill{f[i].start, start, f[i].value} : fresh;
  const PendingFill rightPart = right ? PendingFill{end, f[j - 1].end, f[j - 1].value} : fresh;
  if (j - i != placed && j < count)
    std::memmove(&f[i + placed], &f[j], sizeof(PendingFill) * static_cast<size_t>(count - j));
  int k = i;
  if (left) f[k++] = leftPart;
  f[k++] = fresh;
  if (right) f[k++] = rightPart;
  pt.count = n;
}

// Adds the fill [start, end) = value on top of the table's pending fills.
inline void AddFill(PendingTable& pt, int start, int end, float value) {
  PendingFill* f = pt.fills;
  const int count = pt.count;
  int i = 0;
  while (i < count && f[i].end <= start) ++i;
  if (i < count && f[i].start == start && f[i].end == end) {
    // The same points stored again: the newer value replaces the older one.
    f[i].value = value;
    return;
  }
  SpliceFill(pt, i, start, end, value);
}

// One point of table t (named `number` by the pipeline, -1: unknown) as the run sees it: the
// pending fill that holds it, else the stored point.
inline float RunTablePoint(const _tab* t, int number, int index) {
  if (tStoreRunOpen && gPendingTables > 0) {
    if (const PendingTable* pt = FindPending(t, number)) {
      // The last fill that starts at or before the point.
      int lo = 0;
      int hi = pt->count;
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (pt->fills[mid].start <= index) lo = mid + 1;
        else hi = mid;
      }
      if (lo > 0 && index < pt->fills[lo - 1].end) return pt->fills[lo - 1].value;
    }
  }
  return t->tabValues[index];
}

// Store commands 2 and 8: one value into a run of table points at position p (0..1) of table t,
// named `number` by the action.
void StoreIntoTable(_tab* t, int number, float p, float value) {
  if (t == nullptr) return;
  p = Clamp01(p);
  int start;
  int count;
  if (t->tabType == 1 && t->tabNumberCount > 0) {
    count = kTablePoints / t->tabNumberCount;
    start = static_cast<int>(p * 65536.0f);  // p is 0..1
  } else {
    count = 512;
    start = static_cast<int>(p * 127.0f) * 512;
  }
  if (start < 0) start = 0;
  int end = start + count;
  if (end > kTablePoints) end = kTablePoints;
  if (start >= end) return;
  if (!tStoreRunOpen) {
    WriteTablePoints(t, start, end, value);
    return;
  }
  PendingTable* pt = FindPending(t, number);
  if (pt == nullptr) {
    if (gPendingTables == kMaxTables) {
      // More tables than the list holds: this one is written at once (it has no fills pending).
      WriteTablePoints(t, start, end, value);
      return;
    }
    gPendingKeys[gPendingTables] = t;
    pt = &gPending[gPendingTables++];
    if (number >= 0 && number < kMaxTables) gPendingOfNumber[number] = pt;
    pt->table = t;
    pt->count = 0;
  }
  AddFill(*pt, start, end, value);
}

constexpr float kStoreWrap = 1.00787f;  // about 128/127

}  // namespace

ActionResult* ContinuePatchActivity(_action* a, int patchIndex) {
  if (a == nullptr) return nullptr;
  const float v = a->actValue;
  a->actEntryValue = v;

  // Change.
  float G = v;
  switch (a->actChangeCmd) {
    case 1:
      if (_tab* t = a->actChangeTab) {
        // The table editor shows these while the tick writes them: each is read and written whole.
        std::atomic_ref<float> inputMin(t->tabInputMin), inputMax(t->tabInputMax);
        if (v < inputMin.load(std::memory_order_relaxed)) inputMin.store(v, std::memory_order_relaxed);
        if (v > inputMax.load(std::memory_order_relaxed)) inputMax.store(v, std::memory_order_relaxed);
        std::atomic_ref<float>(t->tabLastInput).store(v, std::memory_order_relaxed);
        const int points = TablePoints(t);
        G = RunTablePoint(t, a->actChangeTabNr, ClampIndex(static_cast<float>(points) * v, points));
      }
      break;
    case 2:
    case 3: {
      const float operand = a->actChangeFixed == 1 ? Read(a->actChangeVar) : a->actChangeValue;
      if (a->actChangeCmd == 2) {
        G = v + operand;
        if (G > 1.0f) G = 1.0f;
      } else {
        G = v - operand;
        if (G < 0.0f) G = 0.0f;
      }
      break;
    }
    default:
      break;
  }
  a->actChangeResult = G;

  // Continue. A zero divisor of the scaled value passes G unchanged.
  a->actContResult = -1.0f;
  const short cmd = a->actContCmd;
  // Command 0 passes every value unscaled; the operands (variables among them) are read only
  // by the commands that compare with them.
  const float P = a->actPrevValue;
  bool pass = true;
  float s = G;
  if (cmd != 0) {
    const float X = (cmd >= 12 && cmd <= 15) ? a->actContValue
                    : (a->actContFixed != 0 ? Read(a->actContVar) : a->actContValue);
    const float Y = a->actCont2Value;
    const float V = Read(a->actContIfVar);
    const float D = std::fabs(G - P);
    const auto ratio = [G](float num, float den) { return den != 0.0f ? num / den : G; };
    pass = false;
    switch (cmd) {
      case 1: pass = G < X; s = ratio(G, X); break;
      case 2: pass = G > X; s = ratio(G - X, 1.0f - X); break;
      case 3: pass = To14Bit(G) == To14Bit(X); break;
      case 4: pass = G != P; break;
      case 5: pass = V < X; s = ratio(G, X); break;
      case 6: pass = V > X; s = ratio(G - X, 1.0f - X); break;
      case 7: pass = To14Bit(V) == To14Bit(X); break;
      case 8: pass = D > X; s = ratio(G - X, 1.0f - X); break;
      case 9: pass = D < X; s = ratio(G, X); break;
      case 10: pass = To14Bit(G) != To14Bit(X); break;
      case 11: pass = To14Bit(V) != To14Bit(X); break;
      case 12: {
        const int g = To14Bit(G);
        pass = To14Bit(X) <= g && g < To14Bit(Y);
        s = ratio(G - X, Y - X);
        break;
      }
      case 13: {
        const int q = To14Bit(V);
        pass = To14Bit(X) <= q && q <= To14Bit(Y);
        break;
      }
      case 14: {
        const int g = To14Bit(G);
        pass = g < To14Bit(X) || g >= To14Bit(Y);
        s = ratio(G - X, Y - X);
        break;
      }
      case 15: {
        const int q = To14Bit(V);
        pass = q < To14Bit(X) || q > To14Bit(Y);
        break;
      }
      default:
        break;
    }
  }
  if (!pass) return nullptr;  // blocked: nothing stored, actPrevValue kept, no output
  a->actContResult = G;
  a->actContScaled = s;

  // Store.
  const float R = a->actContResult;
  switch (a->actStoreCmd) {
    case 1:
      Write(a->actStoreVar, R);
      break;
    case 2:
      StoreIntoTable(a->actStoreTab, a->actStoreTabNr, Read(a->actStoreTabIndexVar), R);
      break;
    case 3:
      Write(a->actStoreVar, std::fabs(R - P));
      break;
    case 4:
      if (a->actStoreVar2) Write(a->actStoreVar2, Read(a->actStoreVar));
      break;
    case 5:
      Write(a->actStoreVar2, a->actStoreValue);
      break;
    case 6:
      if (a->actStoreVar2) {
        float r = Read(a->actStoreVar2) + a->actStoreValue;
        if (r > 1.0f) r = a->actStoreWrap != 0 ? r - kStoreWrap : 1.0f;
        Write(a->actStoreVar2, Clamp01(r));
      }
      break;
    case 7:
      if (a->actStoreVar2) {
        float r = Read(a->actStoreVar2) - a->actStoreValue;
        if (r < 0.0f) r = a->actStoreWrap != 0 ? r + kStoreWrap : 0.0f;
        Write(a->actStoreVar2, Clamp01(r));
      }
      break;
    case 8:
      StoreIntoTable(a->actStoreTab, a->actStoreTabNr, Read(a->actStoreTabIndexVar),
                     Read(a->actStoreVar));
      break;
    default:
      break;
  }
  a->actPrevValue = G;

  // Generate output. Command 1 always sends the scaled value as it is; the others read their
  // operands.
  const short gen = a->actGenOutCmd;
  const float cs = a->actContScaled;
  float scaled = cs;
  if (gen != 1) {
    const float Gp = Read(a->actGenOutVar);
    const float Xp = (gen == 5 || gen == 7) ? a->actGenOutValue
                     : (a->actGenOutCmdFixed != 0 ? Read(a->actGenOutValueVar) : a->actGenOutValue);
    const float Yp = a->actGenOut2Value;
    switch (gen) {
      case 2: pass = Gp < Xp; scaled = Xp != 0.0f ? cs / Xp : cs; break;
      case 3: pass = Gp > Xp; scaled = (1.0f - Xp) != 0.0f ? (cs - Xp) / (1.0f - Xp) : cs; break;
      case 4: pass = To14Bit(Gp) == To14Bit(Xp); break;
      case 5: pass = Xp <= Gp && Gp <= Yp; break;
      case 6: pass = To14Bit(Gp) != To14Bit(Xp); break;
      case 7: pass = Gp < Xp || Gp > Yp; break;  // outside [X', Y'], the partner of 5
      default: pass = false; break;              // 0 never, above 7 never
    }
  }
  if (!pass) return nullptr;
  a->actOutValue = a->actContResult;
  a->actOutScaled = scaled;
  return PrepareOutputData(patchIndex, a);
}

namespace {
// Behaviour modes 1..3 of a chained action (inlined into every hop).
inline int Behaviour(_action* a, float* value) {
  switch (a->actBehaveMode) {
    case 1:
      if (*value == 0.0f) {
        a->outEvent.midiLastDat2 = 0;
        a->actLastValue = 0.0f;
        return 0;
      }
      return 1;
    case 2:
      if (*value != 0.0f) {
        a->outEvent.midiLastDat2 = TruncToInt(*value);
        a->actLastValue = *value;
        return 0;
      }
      return 1;
    case 3:
      if (*value == 0.0f) {
        a->actLastValue = 0.0f;
        return 0;
      }
      if (a->actBehaToggleState == 1) {
        a->actBehaToggleState = 0;
        *value = 0.0f;
      } else {
        a->actBehaToggleState = 1;
      }
      return 1;
    default:
      return 1;
  }
}
}  // namespace

int CheckActionBehaviour(_action* a, float* value) { return Behaviour(a, value); }

ActionResult* CheckActionActivity(_action* a, int patchIndex) {
  if (a == nullptr) return nullptr;
  if (a->actUseVariable != 0) a->actValue = Read(a->actBehaSelVar);
  float L = a->actLastValue;
  const float d = std::fabs(a->actValue - L);
  if (d < a->actFilter) return nullptr;
  // Behaviour mode 0 passes the value as it is.
  if (a->actBehaveMode != 0) {
    if (Behaviour(a, &a->actValue) == 0) return nullptr;
    const float k = a->actBehaValue;
    switch (a->actBehaveMode) {
      case 5:
        a->actValue += d / 20.0f;
        if (a->actValue > 1.0f) a->actValue = 1.0f;
        break;
      case 6:
        if (a->actIdleTicks > a->actBehaDeltaTime) L = a->actValue;
        a->actValue = std::fabs(a->actValue - L);
        break;
      case 7:
        a->actValue = (1.0f - k) * a->actValue + k * a->actSmoothState;
        a->actSmoothState = a->actValue;
        break;
      default:
        break;
    }
  }
  a->actValue = Clamp01(a->actValue);
  a->actLastValue = a->actValue;
  ActionResult* result = ContinuePatchActivity(a, patchIndex);
  a->actIdleTicks = 0;
  return result;
}

ActionResult* ExtendActionProcessing(ActionResult* result) {
  if (result == nullptr || result->nextAction == nullptr) return nullptr;
  // Copy first: the hop may overwrite the shared record.
  _action* a = result->nextAction;
  const int index = result->patchIndex;
  ActionResult* next = CheckActionActivity(a, index);
  a->actIdleTicks = 0;
  return next;
}

void CheckActivityProcesss(_action* a, int patchIndex) {
  if (a == nullptr || !(a->actValue > 0.0f)) return;
  float t = a->actBehaActValue;
  if (a->actBehaFixed != 0) {
    if (a->actBehaActVar == nullptr) return;
    t = Read(a->actBehaActVar);
  }
  a->actBehaActTime += 1;
  int j = TruncToInt(t * 127.0 + 0.5);
  if (j < 0) j = 0;
  if (j >= kActivityTimesCount) j = kActivityTimesCount - 1;
  if (a->actBehaActTime < ActivityTimes[j]) return;
  a->actBehaActTime = 0;
  a->actValue -= 0.007874016f;
  if (a->actValue < 0.0f) a->actValue = 0.0f;
  if (a->actValue == a->actEntryValue) return;
  // A next action set up here gets its value, but no chain runs for the decay.
  (void)ContinuePatchActivity(a, patchIndex);
}

float ReadTablePoint(const _tab* t, int index) { return RunTablePoint(t, -1, index); }

TableStoreRun::TableStoreRun() {
  nested_ = tStoreRunOpen;
  if (nested_) return;
  gPendingTables = 0;
  ForgetPendingNumbers();
  tStoreRunOpen = true;
}

TableStoreRun::~TableStoreRun() {
  if (!nested_) FlushTableStores();
}

void FlushTableStores() {
  for (int k = 0; k < gPendingTables; ++k) WriteOutFills(gPending[k]);
  gPendingTables = 0;
  ForgetPendingNumbers();
  tStoreRunOpen = false;
}

float CalcScaledRange(_action* a) {
  const float X = a->actContFixed != 0 ? Read(a->actContVar) : a->actContValue;
  const float Xp = a->actGenOutCmdFixed != 0 ? Read(a->actGenOutValueVar) : a->actGenOutValue;
  if (a->actContCmd == 1 && a->actGenOutCmd == 3) return X - Xp;
  if (a->actContCmd == 2 && a->actGenOutCmd == 2) return Xp - X;
  return a->actGenOutCmd == 3 ? 0.0f : 1.0f;
}

}  // namespace zm
