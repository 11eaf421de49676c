// The Nodesmith functions of the statically linked XML core (tests, tools).
#pragma once

#include "config/nodesmith_api.h"

namespace zm {

// Every entry points at the linked core's C function of the same name.
NodesmithFunctions StaticNodesmithFunctions();

struct NodesmithPackageFunctions;
// Binds the statically linked core in place of the plug-in: a NodesmithBinder for tests and tools.
bool BindStaticNodesmith(NodesmithFunctions* files, NodesmithPackageFunctions* package);

}  // namespace zm
