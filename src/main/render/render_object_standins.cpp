// Least bodies of the model instance services until the model renderer is
// written: nothing is built, posed or drawn.
#include "lumo/standin.h"
#include "render/render_object.h"

// Every function here ignores its arguments and leaves the model instance as the caller passed it;
// those with a result return 0. Parameter types must match render_object.h exactly, since a
// differing list would define a separate overload and leave the declared one without this body.
LUMO_STANDIN int32_t Render_SetupEntityPrims(RenderObjectEntity*, void*, void*, int32_t, int32_t, int32_t, int32_t,
                                             int32_t, void*, int32_t) {
    return 0;
}
LUMO_STANDIN void Render_InitRoomPrimState(RenderObjectEntity*) {}
LUMO_STANDIN void Render_DrawWithAnim(RenderObjectEntity*, void*, int32_t, const RenderLightingState*) {}
LUMO_STANDIN void Render_TransformVertices(RenderObjectEntity*) {}
LUMO_STANDIN void Render_TransformMorphVertices(RenderObjectEntity*, RenderMatrix*) {}
LUMO_STANDIN void Render_DrawEntity(RenderObjectEntity*, RenderMatrix*) {}
LUMO_STANDIN void Anim_BuildRotationMatrices(RenderObjectEntity*, void*, int32_t) {}
LUMO_STANDIN void Render_TransformSkinnedVertices(RenderObjectEntity*, RenderMatrix*) {}
LUMO_STANDIN void Render_DrawActorShadow(FieldActor*) {}
// With this body no precise copy is stored, so Pgxp_LoadBoneMatrix converts the integer matrix
// unless an earlier copy still matches its bytes.
LUMO_STANDIN void Pgxp_StoreModelMatrix(RenderMatrix*, int32_t, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Pgxp_StoreModelPosition16(RenderMatrix*, int32_t, int32_t, int32_t) {}
LUMO_STANDIN int32_t Anim_SetInterpRate(RenderObjectEntity*, int32_t) { return 0; }
LUMO_STANDIN void Render_DrawObject(RenderObjectEntity*, const RenderLightingState*) {}
LUMO_STANDIN void Render_UpdateClutTable(RenderObjectEntity*, int32_t, int32_t) {}
LUMO_STANDIN int32_t Render_SetObjectAnim(RenderObjectEntity*, RenderObjectEntity*, int32_t) { return 0; }
LUMO_STANDIN void Render_InitObjectFromTable(RenderObjectEntity*, RenderObjectEntity*, int32_t) {}
LUMO_STANDIN void Render_ClearObjectAnim(RenderObjectEntity*) {}
// Static storage starts at zero, so all 240 normals are (0, 0, 0) until something fills them.
LUMO_STANDIN SVECTOR g_RenderNormalTable[kRenderNormalCount];
