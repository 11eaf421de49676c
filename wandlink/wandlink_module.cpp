// WandLink.so: the whole receiver core is linked in; its C interface (wandlink.h) is the module's
// only export.
#include "wandlink/wandlink.h"
