// Least body of the display offset until the viewport code is written.
#include "lumo/standin.h"
#include "render/display_offset.h"

LUMO_STANDIN int32_t Draw_SetBaseY(int32_t, int32_t) { return 0; }
