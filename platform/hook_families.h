// Every hooks interface a core offers to the rest of the program registers itself here, with a
// test of whether something other than its do-nothing default is installed. The program's wiring
// test starts the real program and checks every family, so that a hooks interface the program
// forgets to implement cannot go unnoticed.
#pragma once

#include <vector>

namespace zm {

struct HookFamily {
  const char* name;
  bool (*installed)();
};

// One object per family, at namespace scope in the file that holds the family's Set/Get pair.
struct HookFamilyRegistration {
  HookFamilyRegistration(const char* name, bool (*installed)());
};

// Every registered family, in registration order.
const std::vector<HookFamily>& HookFamilies();

}  // namespace zm
