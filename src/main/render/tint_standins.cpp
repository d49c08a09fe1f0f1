// Least bodies of the widescreen field layer until it is written: no span is
// sent.
#include "lumo/standin.h"
#include "render/render.h"

LUMO_STANDIN void Render_LinkFieldSubpixel(int32_t, OT_TYPE*) {}
LUMO_STANDIN void Render_CommitWidescreenPicture(int32_t, int32_t) {}
LUMO_STANDIN void Render_CentreWidescreenOverlay(int32_t, OT_TYPE*, int32_t) {}
LUMO_STANDIN void Render_AddWidescreenTile(int32_t, int32_t, int32_t, const RenderTilePacket*,
                                           const RenderTexturePagePacket*) {}
LUMO_STANDIN void Render_GetWidescreenPicture(int32_t, int32_t* left, int32_t* right) {
    *left = 0;
    *right = 320;
}
LUMO_STANDIN int Render_FieldSubpixelCommand(const uint64_t*, int, void*) { return 1; }
LUMO_STANDIN int Render_WidescreenCentredCommand(const uint64_t*, int, void*) { return 1; }
