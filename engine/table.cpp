#include "engine/table.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "engine/model.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace zm {

_tab* TableList[kMaxTables] = {};
int gMaxTables = 0;

_tab* AllocateTable() {
  _tab* t = new (std::nothrow) _tab;
  if (t == nullptr) return nullptr;
  std::memset(t, 0, sizeof *t);
  t->tabPoints = kTablePoints;
  return t;
}

void ResetTables() {
  for (auto*& t : TableList) {
    delete t;
    t = nullptr;
  }
  gMaxTables = 0;
}

int CheckIRange(int v, int max) {
  if (v < 0) return 0;
  if (v >= max) return max;
  return v;
}

float CheckFRange(float v, float max) {
  if (v < 0.0f || std::isnan(v)) return 0.0f;
  if (v > max) return max;
  return v;
}

float UsableRange(float range) {
  if (std::isfinite(range) && range > 0.0f) return range;
  const float pref = gDataRange.load(std::memory_order_relaxed);
  if (std::isfinite(pref) && pref > 0.0f) return pref;
  return 127.0f;
}

void ResetLearnedRange(_tab* tab) {
  tab->tabInputMin = kResetInputMin;
  tab->tabInputMax = kResetInputMax;
}

namespace {

void ClearRecord(_tab* tab) {
  std::memset(tab, 0, sizeof *tab);
  tab->tabPoints = kTablePoints;
}

void SetName(_tab* tab, const std::string& name) {
  CopyToField(tab->tabName, sizeof tab->tabName, name);
}

void SetInput(_tab* tab, const std::string& text) {
  CopyToField(tab->tabInput, sizeof tab->tabInput, text);
}

void FillIdentity(_tab* tab) {
  for (int i = 0; i < kTablePoints; ++i)
    tab->tabValues[i] = static_cast<float>(i) / static_cast<float>(kTablePoints);
}

std::string RisingDescriptor(float range) {
  const std::string r = FormatFixed(range, 2);
  return "lin," + r + ",0.00," + r + ";";
}

}  // namespace

void InitNewTable(_tab* tab, int number, float range) {
  ClearRecord(tab);
  SetName(tab, "Table " + FormatInt(number));
  SetInput(tab, RisingDescriptor(range));
  FillIdentity(tab);
  tab->tabInputMin = 1.0f;
}

bool InitScaledTable(_tab* tab, int kind, int line, int timerSteps, float range) {
  const char* prefix = nullptr;
  switch (kind) {
    case kSrcHID: prefix = "HIs "; break;
    case kSrcMIDI: prefix = "MIs "; break;
    case kSrcTimer: prefix = "TIs "; break;
    case kSrcOSC: prefix = "OIs "; break;
    case kSrcWii: prefix = "WIs "; break;
    case kSrcAudio:
    case kSrcVideo: prefix = "AIs "; break;
    case kSrcSerial: prefix = "SIs "; break;
    default: return false;
  }
  ClearRecord(tab);
  SetName(tab, prefix + FormatInt(static_cast<int64_t>(line) + 1) + " scale tab");
  SetInput(tab, RisingDescriptor(range));
  if (kind == kSrcTimer) {
    // A staircase of s steps of 65536 div s points, step m at m / s; points after the last full
    // step stay 0, and no steps leave every point 0.
    if (timerSteps > 0) {
      const int run = kTablePoints / timerSteps;
      for (int m = 0; m < timerSteps && run > 0; ++m) {
        const float v = static_cast<float>(m) / static_cast<float>(timerSteps);
        for (int i = m * run; i < (m + 1) * run; ++i) tab->tabValues[i] = v;
      }
    }
  } else {
    FillIdentity(tab);
  }
  tab->tabInputMin = 1.0f;
  return true;
}

void InitFirstTable(_tab* tab, float range) {
  ClearRecord(tab);
  SetName(tab, "Invert");
  const std::string r = FormatFixed(range, 2);
  SetInput(tab, "lin," + r + "," + r + ",0.00;");
  tab->tabValues[0] = 1.0f;
  for (int i = 1; i < kTablePoints - 1; ++i)
    tab->tabValues[i] = 1.0f - static_cast<float>(i) / static_cast<float>(kTablePoints);
  tab->tabValues[kTablePoints - 1] = 0.0f;
  tab->tabInputMin = 1.0f;
}

void InitReadTable(_tab* tab, int index) {
  ClearRecord(tab);
  SetName(tab, "Default Table " + FormatInt(static_cast<int64_t>(index) + 1));
  SetInput(tab, "lin,127.00,0.00,127.00;");
  ResetLearnedRange(tab);
}

}  // namespace zm
