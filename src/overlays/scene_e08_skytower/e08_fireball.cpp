// Event scene E08, class 3: the fireball attack. An arc crackles between two
// of the enemy's joints, spinning and expanding glows bloom in front of it,
// a long glow sweeps away along the floor, and two fireballs bounce to the
// floor and then weave sideways with a trail of fading layers; the sweep and
// the fireballs hurt the player they reach.
#include <algorithm>

#include "entity/entity.h"
#include "libgte/libgte.h"
#include "scene_e08_skytower/e08_parts.h"

namespace {

// Both reaches are compared in whole world units, after the positions have dropped their 16-bit
// fraction.
constexpr int32_t kTrailReach = 800;
constexpr int32_t kFireballReach = 200;
// Slot counter at which a fireball changes from falling, or resting on the floor, to weaving.
constexpr uint16_t kWeaveFrame = 50;

// Fixed-point sums wrap as the console's registers do: a fireball that
// weaves in place keeps its vertical speed for as long as it lives.
int32_t Wrap(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Raises one shared flag, so the sweep and both fireballs may ask in the same frame and still
// leave a single request. Without a context the request is dropped.
void RequestHit() {
    if (SceneE08Context* c = e08::Context()) c->hitRequest = 1;
}

}  // namespace

int32_t SceneE08_InitLayeredSpriteContext(FieldFxObject* object, FieldFxSlot*, void* data) {
    // Has to come first: it publishes the context from which the class's other handlers take the
    // owner, the sprite sheet and the hit flag.
    e08::StartController(object, data, true);
    e08::SetTemplate(&g_SceneE08TrailGlowSpriteRecord, 128, 64, 32, 64, 1, 2, -50, 128);
    e08::SetTemplate(&g_SceneE08TrailGlowFloorSprite, 32, 16, 5, 64, 1, 2, -100, 128);
    e08::SetTemplate(&g_SceneE08LayeredSpriteStorage, 128, 128, 128, 70, 3, 0, 1, 128);
    e08::SetTemplate(&g_SceneE08SpinningGlowStorage, 128, 128, 128, 0, 0, 0, -300, 128);
    e08::SetTemplate(&g_SceneE08ArmGlowSprite, 128, 64, 32, 68, 2, 0, -300, 128);
    e08::Sound(1540);
    return 0;
}

int32_t SceneE08_UpdateLayeredSpriteContext(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* c = static_cast<SceneE08Context*>(data);
    // The contact state lives in the context and not in the attack slots, so one timer and one
    // reload value cover the sweep and both fireballs together.
    RoomFx_TickContact(object, &c->hitTimer, &c->hitRequest, c->hitReload);
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t SceneE08_DrawLayeredSpriteContext(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// ---- Arm glow ----

int32_t SceneE08_InitArmGlow(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

int32_t SceneE08_UpdateArmGlow(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* a = static_cast<SceneArmGlow*>(data);
    // The test comes before the addition, so the scale climbs in steps of 50 until it is 3000 or
    // more; the intensity does the same in steps of 8 up to 128.
    if (a->scale < 3000) a->scale = int16_t(a->scale + 50);
    if (a->intensity < 128) a->intensity = uint16_t(a->intensity + 8);
    // Fresh offsets in each update make the arc crackle. With a non-negative draw the four side
    // points stray by -200 to 199 on each axis, the middle one by -150 to 149.
    for (int k = 0; k < 4; ++k)
        for (int16_t& v : a->offsets[k]) v = int16_t(RoomFx_Rand() % 400 - 200);
    for (int16_t& v : a->offsets[4]) v = int16_t(RoomFx_Rand() % 300 - 150);
    if (slot->counter > 35) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawArmGlow(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* a = static_cast<SceneArmGlow*>(data);
    e08::SpriteState(32, 32);
    g_FieldFxSpriteParams.depth = 500;
    const SceneE08Context* c = e08::Context();
    const FieldActor* owner = c != nullptr ? c->source : nullptr;
    // The joints are read anew in each draw, so the glows and the arc follow the enemy's pose,
    // unlike the effects placed with OwnerPoint.
    const GteShortVector pa = e08::JointPoint(owner, kSceneE08ArmJointA);
    const GteShortVector pb = e08::JointPoint(owner, kSceneE08ArmJointB);
    // The expanding glow draws with this same template, so each of the two writes its own depth
    // before drawing.
    g_SceneE08ArmGlowSprite.depth = a->intensity;
    for (const GteShortVector& p : {pa, pb}) {
        GteMatrix m = e08::Scaled(a->scale, a->scale, 4096, p.vx, p.vy, p.vz);
        FieldFx_DrawGlowSprite(&g_SceneE08ArmGlowSprite, &m, 1);
    }
    auto plus = [a](const GteShortVector& p, int k) {
        return GteShortVector{int16_t(p.vx + a->offsets[k][0]), int16_t(p.vy + a->offsets[k][1]),
                              int16_t(p.vz + a->offsets[k][2]), 0};
    };
    const GteShortVector mid{int16_t((pa.vx + pb.vx) >> 1), int16_t((pa.vy + pb.vy) >> 1),
                             int16_t((pa.vz + pb.vz) >> 1), 0};
    // Seven points make the six segments passed below. The ends stay exactly on the joints, where
    // the two glows sit; the five inner points are shaken.
    GteShortVector points[7] = {pa, plus(pa, 0), plus(pa, 1), plus(mid, 4), plus(pb, 2), plus(pb, 3), pb};
    FieldFx_DrawTexturedRibbon(points, 6, 300, 64, 128, 156, 16, e08::Page(0, 256), e08::Clut(471), 128,
                               &g_SceneE08ArmGlowHeadColor, &g_SceneE08ArmGlowTailColor, 1);
    return 0;
}

// ---- Trail glow ----

int32_t SceneE08_InitTrailGlow(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* t = static_cast<SceneE08TrailGlow*>(data);
    const GteShortVector at = e08::OwnerPoint();
    // Init fills entry 0, the current state; the update copies it down into entries 1 and 2. The x
    // scale starts at 0, so the glow has no width until frame 34.
    t->sample[0] = SceneE08PositionSample{at.vx - 350, at.vy + 120, at.vz, 0};
    t->rotation[0] = GteShortVector{0, 1024, 0, 0};
    t->scale[0] = GteShortVector{0, 2048, 0, 0};
    t->speed = 0;
    t->acceleration = 20;
    return 0;
}

int32_t SceneE08_UpdateTrailGlow(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* t = static_cast<SceneE08TrailGlow*>(data);
    // Copies from the oldest entry down; going upward would spread entry 0 over all three. It runs
    // before the movement, so entry 1 holds the state of the previous update.
    for (int k = 2; k > 0; --k) {
        t->sample[k] = t->sample[k - 1];
        t->rotation[k] = t->rotation[k - 1];
        t->scale[k] = t->scale[k - 1];
    }
    const uint16_t f = slot->counter;
    if (f > 50) {
        // The speed grows before it is applied, giving steps of 20, 40, 60 and so on: ten updates
        // cover 1100 units towards negative x.
        t->speed = uint16_t(t->speed + t->acceleration);
        t->sample[0].x -= t->speed;
    }
    // Nine frames of 300 each widen the glow from 0 to 2700.
    if (f >= 34 && f <= 42) t->scale[0].vx = int16_t(t->scale[0].vx + 300);
    if (f > 75) t->scale[0].vy = int16_t(t->scale[0].vy + 150);
    // Marking the slot done does not leave the function, so the hit test below still runs in the
    // last update.
    if (f >= 120) RoomFx_Done(slot);
    if (!RoomFx_InsideFloor(t->sample[0].x, t->sample[0].z)) RoomFx_Done(slot);
    const GteShortVector at{int16_t(t->sample[0].x), int16_t(t->sample[0].y), int16_t(t->sample[0].z), 0};
    if (FieldFx_IsPlayerWithinRadius(&at, kTrailReach)) RequestHit();
    return 0;
}

int32_t SceneE08_DrawTrailGlow(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* t = static_cast<SceneE08TrailGlow*>(data);
    e08::SpriteState(64, 32);
    // The current state is drawn strongest, the two older copies at a half and a third of its
    // depth.
    constexpr uint16_t kDepth[3] = {192, 96, 64};
    GteMatrix m{};
    for (int k = 0; k < 3; ++k) {
        const GteShortVector& s = t->scale[k];
        m = e08::Turned(t->rotation[k], s.vx, s.vy, s.vz, t->sample[k].x, t->sample[k].y, t->sample[k].z);
        g_SceneE08TrailGlowSpriteRecord.depth = kDepth[k];
        FieldFx_DrawGlowSprite(&g_SceneE08TrailGlowSpriteRecord, &m, 0);
    }
    // Only the translation is replaced. The floor glow keeps the rotation and scale of the oldest
    // entry, left in the matrix by the last loop turn, but stands under the newest position.
    m.t[0] = t->sample[0].x;
    m.t[1] = g_RoomFloorY;
    m.t[2] = t->sample[0].z;
    FieldFx_DrawGlowSprite(&g_SceneE08TrailGlowFloorSprite, &m, 0);
    return 0;
}

// ---- Spinning glow ----

int32_t SceneE08_InitSpinningGlow(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<SceneE08SpinningGlow*>(data);
    const GteShortVector at = e08::OwnerPoint();
    g->position[0] = at.vx - 200;
    g->position[1] = at.vy;
    g->position[2] = at.vz;
    g->rotation[0] = g->rotation[1] = g->rotation[2] = 0;
    g->scale = 3076;
    g->shrink = 0;
    g->intensity = 0;
    g->timer = 0;
    return 0;
}

int32_t SceneE08_UpdateSpinningGlow(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<SceneE08SpinningGlow*>(data);
    // Summed in 32 bits and capped at 200 because the field holds 8 bits: endless steps of 16
    // would wrap past 255 and replay the opening cells. The fourth update reaches 64, where the
    // spin begins.
    const int32_t timer = g->timer + 16;
    // The shrink itself grows by 11 per update, so the glow collapses ever faster: 40 is left
    // after 24 updates and 0 after 25. Without the floor at 0 the unsigned field would wrap to a
    // huge scale.
    g->scale = uint16_t(std::max(int32_t(g->scale) - int32_t(g->shrink), 0));
    g->shrink = uint16_t(g->shrink + 11);
    g->intensity = int16_t(std::min(g->intensity + 8, 128));
    if (timer > 200) {
        g->timer = 200;
        g->rotation[2] = int16_t(g->rotation[2] + 200);
    } else {
        g->timer = uint8_t(timer);
        if (g->timer >= 64) g->rotation[2] = int16_t(g->rotation[2] + 200);
    }
    if (slot->counter >= 120) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawSpinningGlow(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<SceneE08SpinningGlow*>(data);
    e08::SpriteState(64, 64);
    const GteShortVector r{g->rotation[0], g->rotation[1], g->rotation[2], 0};
    GteMatrix m = e08::Turned(r, g->scale, g->scale, 4096, g->position[0], g->position[1], g->position[2]);
    SceneE08PositionedSprite& t = g_SceneE08SpinningGlowStorage;
    const RenderColor c = e08::Ramp(g_SceneE08SpinningGlowRamp, slot->counter);
    t.r = c.r;
    t.g = c.g;
    t.b = c.b;
    // Steps through cells 0, 4, 8 and 12 as the timer passes 16, 32 and 48, then stays on 12.
    t.cell = uint8_t(g->timer < 64 ? (g->timer / 16) * 4 : 12);
    t.depth = uint16_t(g->intensity);
    const FieldGlowSprite sprite = e08::AsSprite(t);
    FieldFx_DrawGlowSprite(&sprite, &m, 1);
    return 0;
}

// ---- Expanding glow ----

int32_t SceneE08_InitExpandingGlow(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<SceneE08ExpandingGlow*>(data);
    const GteShortVector at = e08::OwnerPoint();
    g->position[0] = at.vx - 350;
    g->position[1] = at.vy;
    g->position[2] = at.vz;
    g->scale = 0;
    g->growth = 0;
    g->intensity = 255;
    return 0;
}

int32_t SceneE08_UpdateExpandingGlow(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<SceneE08ExpandingGlow*>(data);
    // The growth is added before it is raised, so the first update leaves the scale at 0 and n
    // updates give 5 * n * (n - 1): 17700 after 60, which still fits 16 bits.
    g->scale = int16_t(g->scale + g->growth);
    g->growth = int16_t(g->growth + 10);
    // Falls from 255 in steps of 8 and comes to rest at 7 after 31 updates, so it cannot go
    // negative.
    if (g->intensity > 8) g->intensity = int16_t(g->intensity - 8);
    if (slot->counter >= 60) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawExpandingGlow(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<SceneE08ExpandingGlow*>(data);
    e08::SpriteState(32, 32);
    GteMatrix m = e08::Scaled(g->scale, g->scale, 4096, g->position[0], g->position[1], g->position[2]);
    g_SceneE08ArmGlowSprite.depth = uint16_t(g->intensity);
    FieldFx_DrawGlowSprite(&g_SceneE08ArmGlowSprite, &m, 1);
    return 0;
}

// ---- Fireball ----

int32_t SceneE08_InitLayeredSprite(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* f = static_cast<SceneLayeredSpriteState*>(data);
    const GteShortVector at = e08::OwnerPoint();
    // Positions and velocities are 16.16 fixed point. The shift is done unsigned because the
    // coordinate may be negative.
    f->center[0] = int32_t(uint32_t(at.vx) << 16);
    f->center[1] = int32_t(uint32_t(at.vy) << 16);
    f->center[2] = int32_t(uint32_t(at.vz) << 16);
    f->initialSeed = RoomFxSeed8{};
    // The class 3 script sets registers 2 and 3 ahead of each fireball's start: 28 and 0 for the
    // first, 60 and 1 for the second. They give the weave's starting phase and the side to which
    // the fireball is thrown.
    f->phase = RoomFx_Reg(2);
    f->direction = uint8_t(RoomFx_Reg(3));
    f->drift = uint16_t(RoomFx_Var(1));
    f->velocity[0] = 500000;
    // Negative y is upward: about 10.7 units per frame, used up by the pull of 50000 after 14
    // updates.
    f->velocity[1] = -700000;
    f->velocity[2] = f->direction == 0 ? 1200000 : -1200000;
    return 0;
}

int32_t SceneE08_UpdateLayeredSprite(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* f = static_cast<SceneLayeredSpriteState*>(data);
    for (int k = 4; k > 0; --k) {
        f->layers[k] = f->layers[k - 1];
        f->layerSeeds[k] = f->layerSeeds[k - 1];
    }
    // Stored before the move, so the newest trail layer lies one step behind the ball.
    f->layers[0] = GteShortVector{int16_t(f->center[0] >> 16), int16_t(f->center[1] >> 16),
                                  int16_t(f->center[2] >> 16), 0};
    f->layerSeeds[0] = f->initialSeed;
    for (int i = 0; i < 3; ++i) f->center[i] = Wrap(f->center[i], f->velocity[i]);
    if (!RoomFx_InsideFloor(f->center[0] >> 16, f->center[2] >> 16)) RoomFx_Done(slot);
    RoomFxSeed8& r = f->initialSeed;
    r.z = int16_t(r.z + 624);
    r.x = 1024;
    if (slot->counter >= kWeaveFrame) {
        r.y = 0;
        ++f->phase;
        f->velocity[0] = Wrap(f->velocity[0], -int32_t(f->drift) * 8);
        // 64 angle units per frame make a full turn of 4096 last 64 frames, with a peak near 94
        // units per frame. The starting phases 28 and 60 are half a turn apart, so the two
        // fireballs weave in opposite directions.
        f->velocity[2] = rsin(f->phase * 64) * 1500;
    } else {
        r.y = int16_t((RoomFx_Rand() & 1023) - 512);
        if ((f->center[1] >> 16) < g_RoomFloorY) {
            f->velocity[1] += 50000;
        } else {
            // Landing stops the fireball on every axis and sets it exactly on the floor, so this
            // branch holds it there until frame 50. The weave then starts from rest.
            f->velocity[0] = f->velocity[1] = f->velocity[2] = 0;
            f->center[1] = int32_t(uint32_t(g_RoomFloorY) << 16);
        }
    }
    const GteShortVector at{int16_t(f->center[0] >> 16), int16_t(f->center[1] >> 16), int16_t(f->center[2] >> 16), 0};
    if (FieldFx_IsPlayerWithinRadius(&at, kFireballReach)) RequestHit();
    return 0;
}

int32_t SceneE08_DrawLayeredSprite(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* f = static_cast<SceneLayeredSpriteState*>(data);
    e08::SpriteState(32, 32);
    const int32_t s = g_SceneE08LayeredSpriteScale.vx;
    const GteShortVector rot{f->initialSeed.x, f->initialSeed.y, f->initialSeed.z, 0};
    const int32_t x = f->center[0] >> 16, y = f->center[1] >> 16, z = f->center[2] >> 16;
    // A local copy, so the colours and depths changed below do not reach the shared record.
    FieldGlowSprite ball = e08::AsSprite(g_SceneE08LayeredSpriteStorage);
    const bool odd = (slot->counter & 1) != 0;
    ball.r = odd ? 255 : 160;
    ball.g = odd ? 160 : 255;
    ball.b = 96;
    ball.depth = 128;
    GteMatrix m = e08::Turned(rot, s, s, s, x, y, z);
    FieldFx_DrawGlowSprite(&ball, &m, 0);
    // The same ball once more at floor height, at a quarter of the depth.
    ball.depth = 32;
    m = e08::Turned(rot, s, s, s, x, g_RoomFloorY, z);
    FieldFx_DrawGlowSprite(&ball, &m, 0);
    ball.r = 64;
    ball.g = 32;
    ball.b = 0;
    for (int k = 0; k < 5; ++k) {
        const RoomFxSeed8& seed = f->layerSeeds[k];
        const GteShortVector lr{seed.x, seed.y, seed.z, 0};
        m = e08::Turned(lr, s, s, s, f->layers[k].vx, f->layers[k].vy, f->layers[k].vz);
        // Fades the layers from newest to oldest: 155, 124, 93, 62, 31.
        ball.depth = uint16_t(155 - 31 * k);
        FieldFx_DrawGlowSprite(&ball, &m, 0);
    }
    return 0;
}
