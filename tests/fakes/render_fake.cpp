/*
 * Takes the place of the drawing code: nothing is drawn, and a call leaves a log entry, its last
 * arguments, a forwarded call to RenderMock, or no trace at all. Tests read the g_Last variables,
 * which hold the latest call only, and steer Render_CheckModel through g_CheckModelResult and
 * g_CheckModelBlockBytes. These variables keep their values until written again, so one test's
 * settings can reach the next. Where order matters, the log is the place to check it, since it is
 * shared by the functions that record.
 */
#include "render_fake.h"

#include <string>

#include "render/model_pipeline.h"

// The dialogue frame drawing (draw/textbox.cpp) is recorded; the box table
// the scripts open and close is the real one.
uint8_t g_TextboxDrawnThisFrame;

FAKE_RET(RenderMock, int, Render_PrepareFrame, (), (), 0)
FAKE_VOID(RenderMock, Render_SetupFogLayer, (const uint8_t* source, uint32_t bytes), (source, bytes))
int Render_Update() {
    // Logged by name with a fixed answer of 0, so a test can see where the update falls among the
    // frame's other entries.
    fakes::Record("Render_Update");
    return 0;
}
int Render_BeginSceneLoad() {
    fakes::Record("Render_BeginSceneLoad");
    return 0;
}
// Leaves no log entry, so a test cannot tell from the log whether it was called.
void Render_Noop() {}
FAKE_VOID(RenderMock, Menu_SetEquipSlotIndex, (int32_t v), (v))
void Render_SetGteScreenOffset() { fakes::Record("Render_SetGteScreenOffset"); }
void Render_ResetGteScreenOffset() { fakes::Record("Render_ResetGteScreenOffset"); }
void CdRom_InitScreenState() { fakes::Record("CdRom_InitScreenState"); }
void Render_SetCDDCSlot() { fakes::Record("Render_SetCDDCSlot"); }
FAKE_VOID(RenderMock, Render_SetFadeColour, (int32_t frames), (frames))
FAKE_VOID(RenderMock, Menu_DrawTextboxEntries, (), ())
void Render_LinkFieldSubpixel(int32_t, OT_TYPE*) { fakes::Record("Render_LinkFieldSubpixel"); }
FAKE_VOID(RenderMock, Render_CommitWidescreenPicture, (int32_t slot, int32_t y), (slot, y))
FAKE_VOID(RenderMock, Render_CentreWidescreenOverlay, (int32_t slot, OT_TYPE* ot, int32_t top), (slot, ot, top))
// The rest of the widescreen field layer: no cover is measured and the
// picture is the screen's.
void Render_AddWidescreenTile(int32_t, int32_t, int32_t, const RenderTilePacket*, const RenderTexturePagePacket*) {}
// Gives the span 0 to 320 for any slot. Both results are written without a check, so neither
// pointer may be null.
void Render_GetWidescreenPicture(int32_t, int32_t* left, int32_t* right) {
    *left = 0;
    *right = 320;
}
const WidescreenCover* Render_GetWidescreenCover(int32_t) {
    // Static and zero-initialised, so the returned pointer stays valid after the call and each
    // caller sees the same empty cover.
    static const WidescreenCover kNone{};
    return &kNone;
}
// Answers 1 without reading the command words, so a test may pass packets that are not well
// formed.
int Render_FieldSubpixelCommand(const uint64_t*, int, void*) { return 1; }
int Render_WidescreenCentredCommand(const uint64_t*, int, void*) { return 1; }
void Render_SetCameraSubpixelSourceForTest(RenderCameraSubpixelSource) {}

namespace fakes {
// Null until the first set-up. Each later call overwrites both pointers, so a test that sets up
// several entities sees the last one's model and block.
void* g_LastEntityPrimsModel;
void* g_LastEntityPrimsBlock;
}

int32_t Render_SetupEntityPrims(RenderObjectEntity*, void* model, void* block, int32_t x, int32_t y, int32_t, int32_t row,
                                int32_t, void*, int32_t) {
    // Only the addresses are kept. They show which buffers were passed, but must not be followed
    // once the caller has freed them.
    fakes::g_LastEntityPrimsModel = model;
    fakes::g_LastEntityPrimsBlock = block;
    // Logs x, y and row, separated from the name by a space and not in parentheses:
    // "Render_SetupEntityPrims 10,20,3". The other numbers are dropped, so a test cannot check
    // them here.
    fakes::Record(("Render_SetupEntityPrims " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(row))
                      .c_str());
    return 0;
}
namespace fakes {
// Returned by Render_CheckModel as it stands; the size reported beside it does not depend on it.
int32_t g_CheckModelResult = 1;
// Negative means the size is worked out from the model's header. Zero and above are reported as
// they are, so 0 is a real answer and not a way to switch this off.
int64_t g_CheckModelBlockBytes = -1;
CheckModelCall g_LastCheckModel;
}  // namespace fakes
// Accepts every model unless a test says otherwise; the block is what a full
// set-up of the header's counts writes, unless a test says otherwise.
int32_t Render_CheckModel(const void* model, uint32_t bytes, uint32_t* block_bytes) {
    fakes::Record("Render_CheckModel");
    // Stored before the size is worked out, and also when the caller passes no block_bytes.
    fakes::g_LastCheckModel = {model, bytes};
    if (block_bytes) {
        // The header is read only when no fixed size is set, so with one set a test can pass bytes
        // that hold no valid header. Otherwise each count is multiplied by its size: two packet34,
        // one packet24 and one part give 2 x 128 + 96 + 32 = 384 bytes.
        const auto* h = static_cast<const RenderObjectHeader*>(model);
        *block_bytes = fakes::g_CheckModelBlockBytes >= 0
                           ? static_cast<uint32_t>(fakes::g_CheckModelBlockBytes)
                           : 128u * h->packet34_count + 112u * h->packet28_count + 96u * h->packet24_count +
                                 80u * h->packet1c_count + 12u * h->animation_entry_count + 32u * h->part_count;
    }
    // The size has been written by now whatever this result is, so a test that makes the check
    // answer differently still gets block_bytes filled in.
    return fakes::g_CheckModelResult;
}
// This and the model passes below log the bare name, without the entity. With several entities a
// test can check the order and number of passes, but not which entity each belonged to.
void Render_InitRoomPrimState(RenderObjectEntity*) { fakes::Record("Render_InitRoomPrimState"); }
void Render_DrawWithAnim(RenderObjectEntity*, void*, int32_t, const RenderLightingState*) { fakes::Record("Render_DrawWithAnim"); }
void Render_TransformVertices(RenderObjectEntity*) { fakes::Record("Render_TransformVertices"); }
void Render_TransformMorphVertices(RenderObjectEntity*, RenderMatrix*) { fakes::Record("Render_TransformMorphVertices"); }
void Render_DrawEntity(RenderObjectEntity*, RenderMatrix*) { fakes::Record("Render_DrawEntity"); }
void Render_DrawReversedPrimitives(RenderObjectEntity*) { fakes::Record("Render_DrawReversedPrimitives"); }

// Camera follow and the per-actor model passes of the field frame.
namespace fakes {
// The focus point of the last Render_SetViewport call, copied by value so that it outlives the
// caller's array.
int32_t g_LastViewportFocus[3];
}
int32_t Render_StepCameraTransition() {
    fakes::Record("Render_StepCameraTransition");
    return 0;
}
int32_t Render_SetViewport(const int32_t* focus) {
    fakes::Record("Render_SetViewport");
    // A null focus is stored as 0,0,0, so a test cannot tell it from a focus at the origin.
    // Otherwise three values are read, so the array must hold at least three.
    for (int i = 0; i < 3; ++i) fakes::g_LastViewportFocus[i] = focus ? focus[i] : 0;
    return 0;
}
namespace fakes {
// Overwritten by each Anim_BuildRotationMatrices call; a test that poses several models has to
// look at it between the calls.
PoseCall g_LastPose;
}
void Anim_BuildRotationMatrices(RenderObjectEntity* obj, void* animation, int32_t frame) {
    // No matrices are built, so code that reads them after this call finds whatever was there
    // before.
    fakes::Record("Anim_BuildRotationMatrices");
    fakes::g_LastPose = {obj, animation, frame};
}
void Render_TransformSkinnedVertices(RenderObjectEntity*, RenderMatrix*) {
    fakes::Record("Render_TransformSkinnedVertices");
}
FAKE_VOID(RenderMock, Render_DrawActorShadow, (FieldActor * actor), (actor))
FAKE_VOID(RenderMock, Pgxp_StoreModelMatrix, (RenderMatrix * m, int32_t rx, int32_t ry, int32_t rz, int32_t scale),
          (m, rx, ry, rz, scale))
FAKE_VOID(RenderMock, Pgxp_StoreModelPosition16, (RenderMatrix * m, int32_t x, int32_t y, int32_t z), (m, x, y, z))
FAKE_RET(RenderMock, int32_t, Render_SetObjectAnim, (RenderObjectEntity* obj, RenderObjectEntity* source, int32_t id),
         (obj, source, id), 0)
FAKE_VOID(RenderMock, Render_InitObjectFromTable, (RenderObjectEntity* obj, RenderObjectEntity* owner, int32_t index),
          (obj, owner, index))
FAKE_VOID(RenderMock, Render_ClearObjectAnim, (RenderObjectEntity* obj), (obj))
// A model's named points: none unless a test's mock has them.
FAKE_RET(RenderMock, int32_t, Render_FindAnimEntry, (const RenderObjectEntity* obj, int32_t id, int32_t out[3]),
         (obj, id, out), 0)

// Model fades and lighting.
void Render_FadeEntityColor(RenderObjectEntity* obj, int32_t r, int32_t g, int32_t b) {
    // The colour is part of the entry, as in "Render_FadeEntityColor(128,64,0)", so a fade can be
    // checked without a mock. The object is not in the text and reaches a test only through the
    // mock.
    fakes::Record(("Render_FadeEntityColor(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")")
                      .c_str());
    // Called after the entry is logged, so the entry is there with or without a mock, and an
    // action on the mock records behind it.
    if (fakes::RenderMock::current) fakes::RenderMock::current->Render_FadeEntityColor(obj, r, g, b);
}
FAKE_RET(RenderMock, int32_t, Anim_SetInterpRate, (RenderObjectEntity * obj, int32_t frames), (obj, frames), 0)
FAKE_VOID(RenderMock, Render_DrawObject, (RenderObjectEntity * obj, const RenderLightingState* lights), (obj, lights))
FAKE_VOID(RenderMock, Render_UpdateClutTable, (RenderObjectEntity * obj, int32_t all, int32_t buffer),
          (obj, all, buffer))

// Camera scrolls and views, screen tint fades.
FAKE_RET(RenderMock, int32_t, Render_SetScrollMode, (int32_t x, int32_t y, int32_t frames, int32_t mode),
         (x, y, frames, mode), 0)
FAKE_RET(RenderMock, int32_t, Render_UpdateScrollPosition, (const int32_t* position, int32_t frames, int32_t mode),
         (position, frames, mode), 0)
FAKE_VOID(RenderMock, CdRom_SetScreenPos, (int32_t frames, int32_t r, int32_t g, int32_t b, int32_t blend),
          (frames, r, g, b, blend))
FAKE_VOID(RenderMock, CdRom_SetSeekPos, (int32_t frames), (frames))

// Background layers and animation controllers.
FAKE_VOID(RenderMock, Render_SetEntryVisible, (int32_t index, int32_t on), (index, on))
FAKE_VOID(RenderMock, Render_SetEntryScrolled, (int32_t index, int32_t on, int32_t sx, int32_t sy),
          (index, on, sx, sy))
FAKE_VOID(RenderMock, Render_SetEntryMirrored, (int32_t index, int32_t on, int32_t fx, int32_t fy),
          (index, on, fx, fy))
FAKE_VOID(RenderMock, Render_SetEntryPosition, (int32_t index, int32_t x, int32_t y), (index, x, y))
FAKE_VOID(RenderMock, Render_TransformPoint, (GeomScrollEntry * entry, int32_t x, int32_t y, int32_t depth),
          (entry, x, y, depth))
FAKE_VOID(RenderMock, Render_ClipPoint, (int32_t x, int32_t y, int32_t z), (x, y, z))
FAKE_VOID(RenderMock, Render_SetEntryLimit, (int32_t index, int32_t slot), (index, slot))
FAKE_VOID(RenderMock, Render_SetFlagSlot, (int32_t index, int32_t on), (index, on))
FAKE_RET(RenderMock, int32_t, Render_GetEntryField6, (int32_t index), (index), 0)
FAKE_VOID(RenderMock, Render_SetEntryField8, (int32_t index, int32_t value), (index, value))
FAKE_VOID(RenderMock, Render_FillEntrySlotValues, (int32_t index, int32_t value), (index, value))
FAKE_VOID(RenderMock, Render_SetEntrySlotValue, (int32_t index, int32_t slot, int32_t value), (index, slot, value))
FAKE_VOID(RenderMock, Render_SetEntryFlags, (int32_t index, int32_t bits), (index, bits))
FAKE_VOID(RenderMock, Render_ClearEntryFlags, (int32_t index, int32_t bits), (index, bits))
FAKE_VOID(RenderMock, Menu_SetSlotEntry, (int32_t index, int32_t start, int32_t stop), (index, start, stop))
// The background's room start and frame steps: nothing is built or drawn.
int32_t Render_DrawMeshList(uint8_t* buffer, uint8_t** end) {
    *end = buffer;
    // The list is empty: end was set to the start of buffer, so a caller that measures end minus
    // buffer gets 0 bytes and the buffer's contents are left alone.
    return 0;
}
// This and the three steps after it do nothing and leave no entry, so a field frame can run them
// without adding to the expected log.
void Render_ResetAllEntries() {}
void Render_StepGroupAnimations() {}
void Render_ScrollEntries() {}
void Render_BuildMeshList() {}
// Logs the length of the fade, as in "Render_StartFadeIn(30)". No fade state is kept, so the steps
// below have nothing to advance.
void Render_StartFadeIn(int32_t frames) { fakes::Record(("Render_StartFadeIn(" + std::to_string(frames) + ")").c_str()); }
void Render_StepFade() {}
void Render_ApplyScreenTint() {}
