// The sixteen variable-number fields of an action, each with the value pointer it selects, for the
// operations that check or re-point them when variables or timers are removed or renumbered.
#pragma once

#include "engine/model.h"

namespace zm {

struct NumberField {
  float** pointer;
  int* number;
  bool acceptsOwnOutputs;  // -3 and -2 (the action's own outputs) are valid numbers here
};

inline constexpr int kNumberFields = 16;

inline void NumberFieldsOf(_action* a, NumberField (&f)[kNumberFields]) {
  int i = 0;
  const auto add = [&](float** p, int* n, bool own) { f[i++] = NumberField{p, n, own}; };
  add(&a->actBehaActVar, &a->actBehaActVarNr, false);
  add(&a->actBehaSelVar, &a->actBehaSelVarNr, false);
  add(&a->actChangeVar, &a->actChangeVarNr, false);
  add(&a->actContVar, &a->actContVarNr, false);
  add(&a->actContIfVar, &a->actContIfVarNr, false);
  add(&a->actStoreVar, &a->actStoreVarNr, false);
  add(&a->actStoreTabIndexVar, &a->actStoreTabIndexVarNr, false);
  add(&a->actStoreVar2, &a->actStoreVar2Nr, false);
  add(&a->actGenOutVar, &a->actGenOutVarNr, false);
  add(&a->actGenOutValueVar, &a->actGenOutValueVarNr, false);
  add(&a->actStateVar, &a->actStateVarNr, true);
  add(&a->outEvent.midiChVar, &a->outEvent.midiChVarNr, true);
  add(&a->outEvent.midiD1Var, &a->outEvent.midiD1VarNr, true);
  add(&a->outEvent.midiD2Var, &a->outEvent.midiD2VarNr, true);
  add(&a->outEvent.oscDat1Var, &a->outEvent.oscDat1VarNr, true);
  add(&a->outEvent.oscDat2Var, &a->outEvent.oscDat2VarNr, true);
}

}  // namespace zm
