#include "engine/table.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "engine/model.h"
#include "engine/table_descriptor.h"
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

// The points are those a reload of the package rebuilds from the descriptor (the record is
// zeroed, as a table being read is), so a new table answers the same before and after a Save and
// Open.
void SetInputAndPoints(_tab* tab, const std::string& text, float range) {
  SetInput(tab, text);
  RunDescriptor(text, 0, tab->tabValues, range);
}

std::string RisingDescriptor(float range) {
  const std::string r = FormatFixed(range, 2);
  return "lin," + r + ",0.00," + r + ";";
}

}  // namespace

void InitNewTable(_tab* tab, int number, float range) {
  ClearRecord(tab);
  SetName(tab, "Table " + FormatInt(number));
  SetInputAndPoints(tab, RisingDescriptor(range), range);
  tab->tabInputMin = 1.0f;
}

bool InitScaledTable(_tab* tab, int kind, int line, float range) {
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
  // The rising line of its descriptor for every kind, a timer line's too: a curve the
  // descriptor does not describe would be gone after the next Open.
  SetInputAndPoints(tab, RisingDescriptor(range), range);
  tab->tabInputMin = 1.0f;
  return true;
}

void InitFirstTable(_tab* tab, float range) {
  ClearRecord(tab);
  SetName(tab, "Invert");
  const std::string r = FormatFixed(range, 2);
  SetInputAndPoints(tab, "lin," + r + "," + r + ",0.00;", range);
  tab->tabInputMin = 1.0f;
}

void InitReadTable(_tab* tab, int index) {
  ClearRecord(tab);
  SetName(tab, "Default Table " + FormatInt(static_cast<int64_t>(index) + 1));
  SetInput(tab, "lin,127.00,0.00,127.00;");
  ResetLearnedRange(tab);
}

}  // namespace zm
