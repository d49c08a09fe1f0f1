// Least body of the save header's window index until the save header code
// is written: the first text variant.
#include "lumo/standin.h"
#include "menu/draw_frame.h"

LUMO_STANDIN int32_t g_SaveMetadataWindowIndex;
