// The field camera record, the room's view selection (which view of the
// room's view table the models are seen through) and the scroll bounds.
#define LUMO_LOG_FILE "src/main/render/camera"

#include "render/camera.h"

#include <cstddef>
#include <cstring>

#include "boot/field/game_state.h"
#include "lumo/log.h"
#include "render/background.h"
#include "render/camera_view.h"

namespace {

// An identity basis: pad-relative velocities are world velocities until the
// camera builds its own, so the player can walk before the first room starts.
constexpr GeomScrollRecord IdentityBasis() {
    GeomScrollRecord r{};
    for (int i = 0; i < 3; ++i) r.position.cameraBasis.m[i][i] = 4096;
    return r;
}

constexpr int32_t kInitialFlags = 0x70;  // camera active (0x40), with 0x10 and 0x20
constexpr int32_t kCameraActive = 0x40;
constexpr int32_t kViewChanged = 0x80;   // a cut: the follow smoothing restarts
constexpr int8_t kInitialMeshTint = 96;
constexpr int16_t kInitialFocusHeight = 384;

// Header bytes 10-11 of the room geometry block: the number of views.
constexpr size_t kViewCountOffset = 10;

// The number of views the loaded block's table holds; -1 without a block.
int32_t ViewCount() {
    const auto* block = static_cast<const uint8_t*>(g_GameState.geometry_state);
    if (!block) return -1;
    uint16_t count;
    std::memcpy(&count, block + kViewCountOffset, sizeof count);
    return count;
}

// The last view a script asked for that the room does not hold, so that a
// script asking every frame leaves one warning, not one a frame.
struct MissingView {
    const void* block;
    int32_t index;
};
MissingView s_warnedView{nullptr, 0};

void WarnMissingView(int32_t index, int32_t count) {
    const void* block = g_GameState.geometry_state;
    if (s_warnedView.block == block && s_warnedView.index == index) return;
    s_warnedView = {block, index};
    LUMO_LOGW("Camera view %d is not in the room's view table (%d views): the camera keeps its view", index, count);
}

// The view's bounds as Render_SaveAndOpenBounds found them.
uint32_t s_savedBoundsX, s_savedBoundsY;

int32_t Clamp(int32_t v, int32_t low, int32_t high) {
    if (v < low) return low;
    if (v > high) return high;
    return v;
}

}  // namespace

namespace camera_view {

bool Read(int32_t index, CameraViewport* out) {
    const auto* block = static_cast<const uint8_t*>(g_GameState.geometry_state);
    if (!block || index < 0 || index >= ViewCount()) return false;
    GeomState header;
    std::memcpy(&header, block, sizeof header);
    uint32_t bytes;  // the loaded block's length
    std::memcpy(&bytes, header.pad00, sizeof bytes);
    const int64_t at = int64_t(header.entry_offset_1C) + int64_t(index) * int64_t(sizeof(CameraViewport));
    if (header.entry_offset_1C < 0 || at + int64_t(sizeof(CameraViewport)) > int64_t(bytes)) return false;
    std::memcpy(out, block + at, sizeof *out);
    return true;
}

}  // namespace camera_view

constinit GeomScrollRecord g_GeomScroll = IdentityBasis();
EntityRenderScratch g_EntityRenderScratch;

int32_t Render_InitViewState(MATRIX* matrix, int32_t* screen) {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    g_GeomScroll.flags = kInitialFlags;
    c.x = c.y = 0;
    c.savedX = c.savedY = 0;
    c.screenOffsetX = c.screenOffsetY = 0;
    c.startX = c.startY = 0;
    c.targetX = c.targetY = 0;
    c.elapsed = c.duration = 0;
    c.boundsMinX = c.boundsMaxX = c.boundsMinY = c.boundsMaxY = 0;
    c.cameraOffsetX = c.cameraOffsetY = 0;
    c.meshTintLevel = kInitialMeshTint;
    c.groupSelect = 0;
    c.focusHeight = kInitialFocusHeight;
    c.matrixWords = reinterpret_cast<uint32_t*>(matrix);
    c.projectionDistance = screen;
    c.baseAngleDigital = c.baseAngleAnalog = 0;
    c.otZ = 0;
    c.lightTint[0] = c.lightTint[1] = c.lightTint[2] = 255;
    c.originX = c.originY = 0;
    return 0;
}

int32_t Render_LoadGeomState(int32_t index) {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    const int32_t count = ViewCount();
    if (count >= 0 && (index < 0 || index >= count)) WarnMissingView(index, count);
    CameraViewport view;
    // Without the view storage there is nothing to select into.
    if (!c.matrixWords || !c.projectionDistance || !camera_view::Read(index, &view)) return 0;
    const GeomViewportGpuPrefix& gpu = view.prefix.gpu;
    *c.projectionDistance = gpu.geom_screen;
    SetGeomScreen(gpu.geom_screen);
    auto* matrix = reinterpret_cast<MATRIX*>(c.matrixWords);
    for (int i = 0; i < 9; ++i) matrix->m[i / 3][i % 3] = static_cast<int16_t>(gpu.rotation[i]);
    matrix->t[0] = gpu.word14;
    matrix->t[1] = gpu.word18;
    matrix->t[2] = gpu.word1C;
    g_GeomScroll.flags |= kViewChanged;
    c.groupSelect = static_cast<uint8_t>(index);
    return 0;
}

int32_t Render_ClampCameraPosition(int32_t x, int32_t y) {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    if (g_GeomScroll.flags & kCameraActive) {
        c.x = static_cast<int16_t>(Clamp(x, c.boundsMinX, c.boundsMaxX));
        c.y = static_cast<int16_t>(Clamp(y, c.boundsMinY, c.boundsMaxY));
    }
    return 0;
}

int32_t Render_SaveAndOpenBounds() {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    s_savedBoundsX = g_GeomScroll.words.savedBoundsX;
    s_savedBoundsY = g_GeomScroll.words.savedBoundsY;
    c.boundsMinX = c.boundsMinY = INT16_MIN;
    c.boundsMaxX = c.boundsMaxY = INT16_MAX;
    return 0;
}

int32_t Render_RestoreBounds() {
    g_GeomScroll.words.savedBoundsX = s_savedBoundsX;
    g_GeomScroll.words.savedBoundsY = s_savedBoundsY;
    return 0;
}
