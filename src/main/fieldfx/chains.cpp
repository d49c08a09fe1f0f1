// Chains of links: laying the links out from a start frame (the first two
// tilted by their own angles, the next four bending away from the side the
// player stands on), drawing a textured strip through them, and the strip's
// collision step, which lights one more link a call, fades the lit ones and
// tells whether the player stands on one.
#include <cstdint>

#include "entity/entity.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/glow_sprite_draw.h"
#include "fieldfx/glow_sprites.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/pgxp.h"

namespace {

constexpr int32_t kStripQuadBytes = static_cast<int32_t>(sizeof(POLY_FT4));
constexpr int kLastBentLink = 5;
constexpr int16_t kLinkActive = 2;
constexpr int16_t kFadeStep = 12;
constexpr int16_t kCollisionSignalStep = 100;

// The loaded frame applied to (x, y, z): rotation, then translation.
GteShortVector Apply(int32_t x, int32_t y, int32_t z) {
    const GteShortVector in{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 0};
    GteVector out{};
    int32_t flag = 0;
    RotTrans(&in, &out, &flag);
    return {static_cast<int16_t>(out.vx), static_cast<int16_t>(out.vy), static_cast<int16_t>(out.vz), 0};
}

// The player's integer ground position; the origin when there is no player.
void PlayerXZ(int32_t* x, int32_t* z) {
    const FieldActor* player = g_PlayerEntity;
    *x = player != nullptr ? player->pos_x >> 16 : 0;
    *z = player != nullptr ? player->pos_z >> 16 : 0;
}

// Yaw of link i >= 2: a random 64-575 away from the side of the line through
// the two links before it that the player stands on.
int32_t BendYaw(const FieldTexturedChainNode* links, int i) {
    const GteMatrix& a = links[i - 2].matrix;
    const GteMatrix& b = links[i - 1].matrix;
    int32_t px = 0, pz = 0;
    PlayerXZ(&px, &pz);
    const GteVector step{b.t[0] - a.t[0], 0, b.t[2] - a.t[2], 0};
    const GteVector toward{px - a.t[0], 0, pz - a.t[2], 0};
    GteVector side{};
    OuterProduct0(&step, &toward, &side);
    const int32_t yaw = 64 + Lumo_Rand() % 512;
    return side.vy >= 1 ? yaw : -yaw;
}

}  // namespace

void FieldFx_BuildParticleChain(FieldChainRecord* chain) {
    if (chain == nullptr) return;
    chain->field0E = 0;
    GteMatrix frame = chain->matrix;
    for (int i = 0; i < chain->count; ++i) {
        FieldTexturedChainNode& link = chain->links[i];
        SetRotMatrix(&frame);
        SetTransMatrix(&frame);
        link.edgeA = Apply(-chain->length, 0, 0);
        link.edgeB = Apply(chain->length, 0, 0);
        const GteShortVector moved = Apply(0, 0, -chain->depth);

        bool turns = true;
        GteShortVector angles{};
        if (i < 2) {
            angles = {link.tiltX, link.tiltY, 0, 0};
            chain->bend = 0;
        } else {
            chain->bend = 1;
            // Every link from the third draws its bend; only the next four
            // use it.
            const int32_t yaw = BendYaw(chain->links, i);
            angles = {0, static_cast<int16_t>(yaw), 0, 0};
            turns = i <= kLastBentLink;
        }
        GteMatrix next = frame;
        if (turns) {
            GteMatrix turn{};
            RotMatrix(&angles, &turn);
            MulMatrix0(&frame, &turn, &next);
        }
        next.t[0] = moved.vx;
        next.t[1] = moved.vy;
        next.t[2] = moved.vz;
        link.matrix = next;
        frame = next;
    }
}

void FieldFx_DrawTexturedStrip(const FieldTexturedStrip* strip) {
    // A strip needs two links to span a quad.
    if (strip == nullptr || strip->nodes == nullptr || strip->count < 2) return;
    const int32_t quads = strip->count - 1;
    uint8_t* packets = FieldFx_ReservePackets(kStripQuadBytes * quads);
    if (packets == nullptr) return;
    const FieldTexturedChainNode* n = strip->nodes;
    for (int32_t i = 0; i < quads; ++i) {
        if (!FieldFx_LoadCameraView()) return;
        auto* q = static_cast<POLY_FT4*>(static_cast<void*>(packets + kStripQuadBytes * i));
        int32_t p = 0, flag = 0;
        Lumo_GteSetPgxpEffectMode(1);
        const int32_t otz = RotTransPers4(&n[i].edgeA, &n[i].edgeB, &n[i + 1].edgeA, &n[i + 1].edgeB,
                                          reinterpret_cast<int32_t*>(&q->x0), reinterpret_cast<int32_t*>(&q->x1),
                                          reinterpret_cast<int32_t*>(&q->x2), reinterpret_cast<int32_t*>(&q->x3), &p,
                                          &flag);
        Lumo_GteSetPgxpEffectMode(0);
        RenderColor color{};
        FieldFx_ScaleColor(n[i].brightness, reinterpret_cast<const RenderColor*>(n[i].rgb), &color);
        const auto cell = static_cast<uint8_t>(n[i].cellStep + strip->cell);
        FieldFx_SetSpriteQuad(q, color, FieldFx_CellTexture(cell, strip->clut, 0), 0);
        if (otz < 1 || otz >= kFieldFxOrderingEntries || n[i].visible == 0) continue;
        OT_TYPE* slot = FieldFx_OrderingEntry(otz);
        if (slot != nullptr) AddPrim(slot, q);
    }
}

int32_t FieldFx_UpdateStripCollision(FieldTexturedStrip* strip, void* /*unused*/, int32_t* hit) {
    if (hit != nullptr) *hit = 0;
    if (strip == nullptr || strip->nodes == nullptr) return 0;
    FieldTexturedChainNode* n = strip->nodes;
    if (strip->collision_step < strip->count) n[strip->collision_step].visible = kLinkActive;
    if (strip->count != 1) {
        for (int i = 0; i < strip->count - 1; ++i) {
            n[i].cellStep = static_cast<uint8_t>(Lumo_Rand() % 4);
            if (n[i].visible == 0) continue;
            const GteShortVector first[3] = {n[i].edgeA, n[i].edgeB, n[i + 1].edgeA};
            const GteShortVector second[3] = {n[i].edgeB, n[i + 1].edgeA, n[i + 1].edgeB};
            if ((FieldFx_IsPlayerInTriangleXZ(first) || FieldFx_IsPlayerInTriangleXZ(second)) && hit != nullptr) {
                *hit = 1;
            }
            const int16_t was = n[i].brightness;
            n[i].brightness = static_cast<int16_t>(was - kFadeStep);
            if (was < kFadeStep + 1) {
                n[i].visible = 0;
                n[i].brightness = 0;
            }
        }
    }
    const int16_t old = strip->collision_step;
    strip->collision_step = static_cast<int16_t>(old + 1);
    return old == kCollisionSignalStep ? 1 : 0;
}
