// Event scene E08, class 1: the orb volley. Each orb waits its delay,
// flashes at the enemy as it leaves, flies along a trail with its shadow on
// the floor and bursts into a flash with two flat rings where it lands; the
// landing hurts the player standing within reach of it.
#include "entity/entity.h"
#include "libgte/libgte.h"
#include "scene_e08_skytower/e08_parts.h"

namespace {

// Runs the volley as separate slots on one object: a controller, launch glows, orbs and impacts.
// The controller fills the global sprite templates that the draws read, so it has to start first.
// An orb fixes its landing point once at init; after that its `active` counter drives the flight,
// and its update starts the glows at launch and the impact on landing. A hit travels back only as
// the `hitRequest` flag in the shared context, which the controller's update hands to
// RoomFx_TickContact.
constexpr int32_t kImpactReach = 200;
// The launch update sets the counter to 1 and raises it to 2 at once, so the landing comes ten
// updates after the launch.
constexpr uint8_t kImpactAt = 12;  // the orb's `active` when it lands

}  // namespace

int32_t SceneE08_InitOrbContext(FieldFxObject* object, FieldFxSlot*, void* data) {
    // This class hits through the contact request, so it asks for the cooldown; the ground strike
    // passes false.
    e08::StartController(object, data, true);
    e08::SetTemplate(&g_SceneE08GlowSpritesSprite, 240, 64, 64, 70, 3, 0, -400, 128);
    e08::SetTemplate(&g_SceneE08PlayerOrbPointSprite, 160, 128, 240, 76, 5, 0, -30, 128);
    e08::SetTemplate(&g_SceneE08RingSpritesFlashSprite, 160, 128, 240, 164, 10, 0, -30, 128);
    e08::SetTemplate(&g_SceneE08RingSpritesGlowSprite, 160, 128, 240, 68, 2, 0, -30, 128);
    return 0;
}

int32_t SceneE08_UpdateOrbContext(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* c = static_cast<SceneE08Context*>(data);
    // Orbs that land on the same frame set the same flag, so together they make one request.
    RoomFx_TickContact(object, &c->hitTimer, &c->hitRequest, c->hitReload);
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t SceneE08_DrawOrbContext(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// ---- Launch glows ----

int32_t SceneE08_InitFadeSlots(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<SceneEmitterSlots*>(data);
    const GteShortVector at = e08::OwnerPoint();
    for (int i = 0; i < 4; ++i) {
        g->position[i].vx = int16_t(at.vx + RoomFx_Rand() % 200 - 100);
        g->position[i].vy = at.vy;
        g->position[i].vz = int16_t(at.vz + RoomFx_Rand() % 200 - 100);
        g->position[i].pad = 0;
        // The delay of 1 to 5 updates staggers the glows. It must not be 0, because a glow is
        // activated only on the step from 1 to 0.
        g->delay[i] = uint8_t(RoomFx_Rand() % 5 + 1);
        g->scale[i] = int16_t(1024 + (RoomFx_Rand() & 255));
        g->cell[i] = 72;
        g->row[i] = 4;
        g->intensity[i] = 64;
        g->frame[i] = 0;
        g->active[i] = 0;
    }
    g->count = 4;
    return 0;
}

// A glow lasts nine updates from its activation. Its intensity goes from 64 to 48, 32 and 16 and
// stays there, and the ninth update retires it before it is drawn again.
int32_t SceneE08_UpdateFadeSlots(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<SceneEmitterSlots*>(data);
    for (int i = 0; i < 4; ++i) {
        if (g->delay[i] != 0 && --g->delay[i] == 0) g->active[i] = 1;
        if (!g->active[i]) continue;
        if (g->intensity[i] > 16) g->intensity[i] = int16_t(g->intensity[i] - 16);
        if (++g->frame[i] > 8) {
            g->active[i] = 0;
            // A spent glow's delay is already 0, so it cannot restart and is counted down once.
            if (g->count > 0) --g->count;
        }
    }
    if (g->count == 0) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawFadeSlots(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<SceneEmitterSlots*>(data);
    e08::SpriteState(16, 16);
    for (int i = 0; i < 4; ++i) {
        if (!g->active[i]) continue;
        // All glows share this one template, so the changing fields are written right before each
        // draw. The `depth` field carries the intensity.
        FieldGlowSprite& t = g_SceneE08GlowSpritesSprite;
        t.depth = uint16_t(g->intensity[i]);
        // The cell advances on every second frame: frame 1 shows 72, frames 2 and 3 show 73, and
        // frame 8 shows 76.
        t.cell = uint8_t(g->cell[i] + g->frame[i] / 2);
        t.clut = g->row[i];
        GteMatrix m = e08::Scaled(g->scale[i], g->scale[i], g->scale[i], g->position[i].vx, g->position[i].vy,
                                  g->position[i].vz);
        FieldFx_DrawGlowSprite(&t, &m, 1);
    }
    return 0;
}

// ---- Player orb ----

int32_t SceneE08_InitPlayerOrb(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* o = static_cast<ScenePlayerOrb*>(data);
    o->count = 3;
    o->anchor = o->start = e08::OwnerPoint();
    const GteShortVector player = e08::PlayerPoint();
    // The scatter reaches 150 on x and on z. A corner of that square is about 212 from the player,
    // so even without a yaw offset such a landing lies just outside kImpactReach.
    GteShortVector aim{int16_t(player.vx + RoomFx_Rand() % 300 - 150), player.vy,
                       int16_t(player.vz + RoomFx_Rand() % 300 - 150), 0};
    // The yaw offset turns the landing point about the vertical through the
    // owner point.
    const GteShortVector yaw{0, int16_t(RoomFx_Reg(2)), 0, 0};
    GteMatrix turn = RoomFx_At(0, 0, 0);
    RotMatrix(&yaw, &turn);
    const GteShortVector rel{int16_t(aim.vx - o->anchor.vx), int16_t(aim.vy - o->anchor.vy),
                             int16_t(aim.vz - o->anchor.vz), 0};
    GteShortVector turned{};
    ApplyMatrixSV(&turn, &rel, &turned);
    o->position = GteShortVector{int16_t(o->anchor.vx + turned.vx), int16_t(o->anchor.vy + turned.vy),
                                 int16_t(o->anchor.vz + turned.vz), 0};
    o->head = RenderColor{128, 128, 240};
    o->tail = RenderColor{32, 32, 240};
    o->alpha = 255;
    o->fade = 0;
    o->active = 0;
    // The wait in updates, cut to the low byte of the register. It has to be non-zero: the launch
    // happens on the step from 1 to 0.
    o->delay = uint8_t(RoomFx_Reg(1));
    // The sound plays at setup, ahead of the wait, not at the launch.
    e08::Sound(1542);
    return 0;
}

int32_t SceneE08_UpdatePlayerOrb(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* o = static_cast<ScenePlayerOrb*>(data);
    if (o->delay != 0 && --o->delay == 0) {
        o->active = 1;
        FieldFx_StartSlot(object, 1, g_SceneE08OrbSpawnLayout, g_SceneE08OrbInitList);
    }
    if (o->active != 0) {
        ++o->fade;
        if (++o->active == kImpactAt) {
            // The one contact test of the orb: the landing point, on the
            // frame its impact starts.
            auto* impact = static_cast<SceneRingSpritesState*>(
                FieldFx_StartSlot(object, 3, g_SceneE08OrbSpawnLayout, g_SceneE08OrbInitList));
            // The impact's init leaves x, y and z unset, so they are written here after the start.
            // When no slot is returned, the orb still ends, with neither flash nor contact test.
            if (impact != nullptr) {
                impact->x = o->position.vx;
                impact->y = o->position.vy;
                impact->z = o->position.vz;
                SceneE08Context* c = e08::Context();
                if (c != nullptr && FieldFx_IsPlayerWithinRadius(&o->position, kImpactReach)) c->hitRequest = 1;
            }
            RoomFx_Done(slot);
        }
    }
    const int32_t n = o->active;
    // One step is a sixteenth of the flight. The trail's rear end moves one step an update and its
    // front end two, so the ribbon stretches: at `active` 2 it spans steps 0 to 1, at 9 steps 7 to
    // 15. During the wait the points are computed too, but the draw skips them.
    const int32_t step[3] = {(o->position.vx - o->anchor.vx) >> 4, (o->position.vy - o->anchor.vy) >> 4,
                             (o->position.vz - o->anchor.vz) >> 4};
    const int32_t anchor[3] = {o->anchor.vx, o->anchor.vy, o->anchor.vz};
    int32_t far[3], near[3];
    for (int i = 0; i < 3; ++i) {
        far[i] = anchor[i] + (n - 2) * step[i];
        near[i] = far[i] + (n - 1) * step[i];
    }
    auto point = [](const int32_t p[3]) { return GteShortVector{int16_t(p[0]), int16_t(p[1]), int16_t(p[2]), 0}; };
    const int32_t mid[3] = {(far[0] + near[0]) >> 1, (far[1] + near[1]) >> 1, (far[2] + near[2]) >> 1};
    o->trailA[0] = point(near);
    o->trailA[1] = point(mid);
    o->trailA[2] = point(far);
    for (int i = 0; i < 3; ++i) {
        o->trailB[i] = o->trailA[i];
        o->trailB[i].vy = int16_t(g_RoomFloorY);
    }
    for (GteShortVector& p : o->points) {
        // The points are scattered anew on each update, in a square 100 wide centred four steps
        // behind the trail's rear end.
        p.vx = int16_t(far[0] + RoomFx_Rand() % 100 - 4 * step[0] - 50);
        p.vy = int16_t(far[1]);
        p.vz = int16_t(far[2] + RoomFx_Rand() % 100 - 4 * step[2] - 50);
        p.pad = 0;
    }
    return 0;
}

int32_t SceneE08_DrawPlayerOrb(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* o = static_cast<ScenePlayerOrb*>(data);
    e08::SpriteState(16, 16);
    if (o->active == 0) return 0;
    o->head = o->tail = e08::Ramp(g_SceneE08PlayerOrbRamp, uint32_t(o->fade));
    const int32_t page = e08::Page(1, 256), clut = e08::Clut(473);
    // The call takes one less than the number of points, so 2 for a trail of three.
    FieldFx_DrawTexturedRibbon(o->trailA, int16_t(o->count - 1), 60, 32, 144, 81, 16, page, clut, o->alpha, &o->head,
                               &o->tail, 1);
    FieldFx_DrawTexturedRibbon(o->trailB, int16_t(o->count - 1), 60, 32, 144, 81, 16, page, clut, o->alpha,
                               &g_SceneE08PlayerOrbTrailBColor, &g_SceneE08PlayerOrbTrailBColor, 2);
    const GteVector& s = g_SceneE08PlayerOrbPointScale;
    for (const GteShortVector& p : o->points) {
        GteMatrix m = e08::Turned(g_SceneE08PlayerOrbRotationSeed, s.vx, s.vy, s.vz, p.vx, p.vy, p.vz);
        FieldFx_DrawGlowSprite(&g_SceneE08PlayerOrbPointSprite, &m, 1);
    }
    return 0;
}

// ---- Impact ----

int32_t SceneE08_InitRingSprites(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* s = static_cast<SceneRingSpritesState*>(data);
    s->size = 300;
    s->depth = 128;
    s->ticks = 0;
    const RenderColor gold{120, 100, 30};
    // Eight segments take sixteen vertices, so the second ring's begin at 16. The two bands share
    // the extent 1200 and the gold, which joins them.
    g_SceneE08RingSpritesRings[0] =
        e08::Ring(&g_SceneE08RingSpritesSource[0], 8, 1800, 1200, 0, RenderColor{0, 0, 0}, gold);
    g_SceneE08RingSpritesRings[1] =
        e08::Ring(&g_SceneE08RingSpritesSource[16], 8, 1200, 800, 0, gold, RenderColor{20, 20, 0});
    return 0;
}

// The growth follows a cosine, 64 a frame at counter 0 and easing to 0 at counter 32, a quarter
// turn. The depth needs 32 updates to fall from 128 to 0, so the rings stop growing as they
// vanish, at a size of about 1600.
int32_t SceneE08_UpdateRingSprites(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* s = static_cast<SceneRingSpritesState*>(data);
    s->size = int16_t(s->size + (rcos(slot->counter * 32) >> 6));
    s->depth = int16_t(s->depth - 4);
    ++s->ticks;
    if (s->depth < 0) s->depth = 0;
    if (s->depth == 0) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawRingSprites(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* s = static_cast<SceneRingSpritesState*>(data);
    e08::SpriteState(32, 32);
    if (s->ticks < 12) {
        const GteVector& k = g_SceneE08RingSpritesFlashScale;
        GteMatrix m = e08::Scaled(k.vx, k.vy, k.vz, s->x, s->y, s->z);
        g_SceneE08RingSpritesFlashSprite.depth = uint16_t(s->depth);
        // The cell moves two at a time: tick 1 gives 164, ticks 2 and 3 give 166, ticks 10 and 11
        // give 174.
        g_SceneE08RingSpritesFlashSprite.cell = uint8_t(164 + (s->ticks & ~1));
        FieldFx_DrawGlowSprite(&g_SceneE08RingSpritesFlashSprite, &m, 1);
    }
    const GteVector& k = g_SceneE08RingSpritesGlowScale;
    GteMatrix glow = e08::Scaled(k.vx, k.vy, k.vz, s->x, s->y, s->z);
    // The glow fades with the flash at a quarter of its strength: 124 gives 31.
    g_SceneE08RingSpritesGlowSprite.depth = uint16_t(s->depth >> 2);
    FieldFx_DrawGlowSprite(&g_SceneE08RingSpritesGlowSprite, &glow, 1);
    for (FieldRingGeometry& ring : g_SceneE08RingSpritesRings) {
        if (ring.source == nullptr) continue;
        // Every live impact shares the rings' vertices and sets its own
        // intensity before its draw.
        GteMatrix m = e08::Turned(g_SceneE08RingSpritesRotation, s->size, s->size, s->size, s->x, s->y, s->z);
        ring.intensity = s->depth;
        FieldFx_DrawShadedRing(&ring, &m, 0);
    }
    return 0;
}
