// Pieces of the engine's data the benchmarks build their mappings on: every variable and every
// table filled, and the OSC source "/fader" with the codes of the OSC rate harness as its range.
#pragma once

#include "bench/common/osc_rate.h"
#include "engine/model.h"
#include "engine/source_lists.h"
#include "engine/src_osc.h"
#include "engine/table.h"
#include "platform/text.h"

namespace zm::bench {

// Every variable (variable v holds 0.1 * v) and every table (a ramp from 0 to 1 over its points);
// with `numberLists`, each table is a number list of one number.
inline void FillVariablesAndTables(bool numberLists) {
  for (int v = 0; v < kMaxVariables; ++v) {
    VariableList[v] = new Variable{};
    VariableList[v]->varValue = 0.1f * v;
  }
  gMaxVariables = kMaxVariables;
  for (int t = 0; t < kMaxTables; ++t) {
    TableList[t] = AllocateTable();
    for (int i = 0; i < kTablePoints; ++i) TableList[t]->tabValues[i] = static_cast<float>(i) / kTablePoints;
    if (numberLists) {
      TableList[t]->tabType = 1;
      TableList[t]->tabNumberCount = 1;
    }
  }
  gMaxTables = kMaxTables;
}

// The one OSC source "Fader" on "/fader" at `inPort`, its range the harness's codes; returned so that
// the lines on it can take copies.
inline _osrc* AddFaderSource(int inPort) {
  auto* src = new _osrc{};
  CopyToField(src->osrcName, sizeof src->osrcName, "Fader");
  CopyToField(src->osrcAdress, sizeof src->osrcAdress, "/fader");
  src->osrcRangeMax = kOscCodes - 1;
  src->osrcRange = float(kOscCodes - 1);
  src->osrcPortID = inPort;
  OSCMessageList[0] = src;
  gMaxOSCMessages = 1;
  return src;
}

}  // namespace zm::bench
