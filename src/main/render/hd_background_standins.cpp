// Least bodies of the HD backgrounds until they are written: no pack is ever
// active, so nothing is prepared or linked and there is no HD span.
#include "lumo/standin.h"
#include "render/hd_background.h"

LUMO_STANDIN void Render_PrepareHdBackgrounds() {}
LUMO_STANDIN void Render_LinkHdUnderlayBackdrop(int32_t, OT_TYPE*) {}
LUMO_STANDIN void Render_LinkHdWidescreenBackdrop(int32_t, OT_TYPE*) {}
LUMO_STANDIN int32_t Render_GetHdWidescreenPicture(int32_t*, int32_t*) { return 0; }
