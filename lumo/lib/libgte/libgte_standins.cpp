// Least bodies of the geometry library until it is written.
#include "libgte/libgte.h"
#include "lumo/standin.h"

LUMO_STANDIN void InitGeom() {}
LUMO_STANDIN void SetGeomOffset(int32_t, int32_t) {}
LUMO_STANDIN void SetGeomScreen(int32_t) {}
