// The field harness's flag for a fuzz program that does not link the harness
// (it brings in the renderer): no host drives the field, so a disc error is
// logged and never ends the process.
#include "field/harness.h"

int32_t g_BootHostActive;
