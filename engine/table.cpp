#include "engine/table.h"

#include <new>

namespace zm {

_tab* TableList[kMaxTables] = {};
int gMaxTables = 0;

_tab* AllocateTable() {
  _tab* t = new (std::nothrow) _tab{};
  if (t != nullptr) t->tabPoints = kTablePoints;
  return t;
}

void ResetTables() {
  for (auto*& t : TableList) {
    delete t;
    t = nullptr;
  }
  gMaxTables = 0;
}

}  // namespace zm
