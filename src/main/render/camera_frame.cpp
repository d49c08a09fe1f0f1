// The camera and background at room start and every field frame, and the
// camera basis that turns pad directions into world directions.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "render/background.h"
#include "render/camera.h"
#include "render/camera_view.h"
#include "render/render.h"

namespace {

constexpr int32_t kErrRoomStart = -2;
constexpr int32_t kDarkening = 0x400;  // the background darkening runs
constexpr int32_t kDimming = 0x1000;   // the background dimming is to be applied
constexpr int32_t kOne = 4096;         // 1.0 in 4.12
constexpr int32_t kHalfTurn = 2048;

// Bytes every layer's tile packets need in the background work buffer. Layers
// may share tile data, so their counts are summed without wrapping.
uint64_t BackgroundBytes(const uint8_t* block) {
    GeomState header;
    std::memcpy(&header, block, sizeof header);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < header.entry_count06; ++i) {
        uint16_t prims;
        std::memcpy(&prims, block + header.entry_offset + i * sizeof(GeomEntry) + offsetof(GeomScrollEntry, prim_count),
                    sizeof prims);
        bytes += uint64_t(prims) * kRenderBytesPerTile;
    }
    return bytes;
}

// The basis for yaw `a` through the geometry unit: the right row is the x
// unit vector turned by the inverse yaw (MVMVA of the rotation registers
// times V0); the back row is right x up and the vertical row back x right
// (two outer products, scaled by 1/4096). Rows (c, 0, s), (0, (c c + s s)
// >> 12, 0), (-s, 0, c) for c = rcos a, s = rsin a: the vertical row carries
// the unit's rounding of the table's values. The unit's rotation and
// translation are left as they were.
void BuildBasis(int32_t a, GteMatrix* out) {
    PushMatrix();
    MATRIX yaw{};
    yaw.m[0][0] = yaw.m[1][1] = yaw.m[2][2] = kOne;
    RotMatrixY(-(a & 0xFFF), &yaw);  // rows (c, 0, -s), (0, 4096, 0), (s, 0, c)
    SetRotMatrix(&yaw);
    const SVECTOR unit_x{kOne, 0, 0, 0};
    Lumo_GteLdv0(&unit_x);
    Lumo_GteRtv0();  // MVMVA: rotation x V0 >> 12, no translation
    VECTOR right;
    Lumo_GteStlvnl(&right);
    const VECTOR up{0, kOne, 0, 0};
    VECTOR back, vertical;
    OuterProduct12(&right, &up, &back);
    OuterProduct12(&back, &right, &vertical);
    PopMatrix();
    const VECTOR* rows[3] = {&right, &vertical, &back};
    for (int r = 0; r < 3; ++r) {
        out->m[r][0] = static_cast<int16_t>(rows[r]->vx);
        out->m[r][1] = static_cast<int16_t>(rows[r]->vy);
        out->m[r][2] = static_cast<int16_t>(rows[r]->vz);
    }
    out->t[0] = out->t[1] = out->t[2] = 0;
}

}  // namespace

int Render_PrepareFrame() {
    const auto* block = static_cast<const uint8_t*>(g_GameState.geometry_state);
    uint8_t* buffer = g_GameState.render_buffers.load_buffers[0];
    if (!block || !buffer || BackgroundBytes(block) > kRenderBackgroundBufferBytes) return kErrRoomStart;

    Render_InitViewState(&g_EntityRenderScratch.view, &g_EntityRenderScratch.projection_distance);
    uint8_t* end = nullptr;
    if (Render_DrawMeshList(buffer, &end) != 0) return kErrRoomStart;
    SetGeomScreen(g_EntityRenderScratch.projection_distance);
    Render_ResetAllEntries();

    // The follow's smoothing starts from the player's point on screen.
    int32_t x = 0, y = 0, z = 0;
    if (const FieldActor* player = g_PlayerEntity) {
        x = player->pos_x >> 16;
        y = player->pos_y >> 16;
        z = player->pos_z >> 16;
    }
    int32_t sx, sy;
    camera_view::Project(x, y, z, &sx, &sy);
    g_GeomScroll.position.cameraOffsetX = static_cast<int16_t>(sx);
    g_GeomScroll.position.cameraOffsetY = static_cast<int16_t>(sy);
    return 0;
}

int Render_Update() {
    Render_DrawSprite();
    Render_StepGroupAnimations();
    Render_ScrollEntries();
    Render_BuildMeshList();
    // The darkening and the dimming step only while their flag is set; the
    // flags are tested here so that holds whether or not the background's
    // steps test them again.
    if (g_GeomScroll.flags & kDarkening) Render_StepFade();
    if (g_GeomScroll.flags & kDimming) Render_ApplyScreenTint();
    return 0;
}

void Render_DrawSprite() {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    // An analog controller reports kind 0x7n in its frame header.
    const bool analog = ((g_PadPackets[0].header >> 12) & 0xF) == 7;
    int32_t a = analog ? c.baseAngleAnalog : c.baseAngleDigital;
    // Scrambled controls turn the basis half a turn and by the quarter turns
    // the player's state holds in bits 17-18.
    if (g_PlayerEntity && (g_FieldMoveLock & FIELD_MOVE_SCRAMBLED)) {
        const int32_t state = g_PlayerEntity->state ? g_PlayerEntity->state->flags : 0;
        a += kHalfTurn + ((state >> 7) & 0xC00);
    }
    BuildBasis(a, &c.cameraBasis);
}
