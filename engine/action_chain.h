// The action pipeline (change, continue, store, generate output), the hop to a next action and
// the decay step of behaviour mode 5. Everything here runs on the tick.
#pragma once

#include "engine/model.h"

namespace zm {

// Runs an action's pipeline on its actValue; returns the next-action record of a next-action
// output, else null. patchIndex: the patch line that started the work.
ActionResult* ContinuePatchActivity(_action* action, int patchIndex);
// One hop of the chain: runs the result's next action as a chained action.
ActionResult* ExtendActionProcessing(ActionResult* result);
// The front end of a chained action (its actValue was set by the sender).
ActionResult* CheckActionActivity(_action* action, int patchIndex);
// Behaviour modes 1..3 of a chained action; 0 stops, 1 goes on.
int CheckActionBehaviour(_action* action, float* value);
// The mode-5 decay step, run before a line's check when its action is in mode 5.
void CheckActivityProcesss(_action* action, int patchIndex);
// Table stores of one engine run (a tick or an input run): while one of these lives, the stores
// of store commands 2 and 8 are kept as pending fills and the table lookups of the pipeline see
// them; its destructor writes them out, so that everything outside the run sees written points.
// Outside a run a store writes its points at once. One made while another lives is part of it:
// the outer one writes out what both kept. Engine thread only.
class TableStoreRun {
 public:
  TableStoreRun();
  ~TableStoreRun();
  TableStoreRun(const TableStoreRun&) = delete;
  TableStoreRun& operator=(const TableStoreRun&) = delete;

 private:
  bool nested_ = false;
};
// Writes out the pending fills of the run and closes it.
void FlushTableStores();
// One point of a table as the run sees it: a pending fill that holds it, else the stored point.
// index: 0 .. kTablePoints - 1.
float ReadTablePoint(const _tab* table, int index);
// The width of the span that a scaled output covers.
float CalcScaledRange(_action* action);

}  // namespace zm
