// The running-task globals: the task runtime sets them around every callback,
// and the drawing, geometry and sound routines of the effects read them.
#include "fieldfx/task_runtime.h"

FieldFxObjectPrefix* g_FieldFxOwner;
FieldFxTaskContext* g_FieldFxTaskContext;
FieldFxTaskSlot* g_FieldFxActiveTaskSlot;
int32_t g_FieldFxCurrentAge;
int32_t g_FieldFxAltPaletteFlag;
