// Definitions of the patch-list, action-editor and configuration globals declared in needs.h,
// kept here until the user interface and the configuration store define them.
#include "engine/connect/needs.h"

namespace zm {

int gPageOffset = 0;
int gSelectedAction = 0;
int gActioNameEdit = 0;

}  // namespace zm
