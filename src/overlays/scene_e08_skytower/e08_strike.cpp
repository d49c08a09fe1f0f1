// Event scene E08, class 2: the ground strike. Beams crackle over the
// player's body while the limb beams decide, with the chance the scene's
// script sent, whether the strike goes on; if it does, the player is held
// while glyphs turn, ribbons shoot and wind, rings spread, a glowing model
// rises with its halo and the screen flashes white, and at the controller's
// slot frame 240 the strike connects and the hold ends.
#include <algorithm>

#include "battle/battle_parts.h"
#include "entity/entity.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "room_lib/room_attack.h"
#include "room_lib/room_module.h"
#include "scene_e08_skytower/e08_parts.h"

namespace {

// Stages the strike from a controller slot and a set of effect slots that share two things, the
// strike centre and the decision variable. The controller's init stores the player's x and z as
// the centre, so it has to run before the slots that place themselves on it; the limb beams follow
// the player's joints instead. The limb beams' init rolls the decision, and the controller's
// update reads it to hold the player and to land the strike. Each effect slot keeps its own state
// and ends itself by its own count or when its intensity runs out.
constexpr uint16_t kStrikeFrame = 240;
constexpr uint32_t kPlayerWasHit = 0x4000;
constexpr uint32_t kOwnerHit = 0x80000000u;

// The decision variable the limb beams write and the script reads.
constexpr int32_t kDecisionVar = 1;
constexpr int32_t kChanceVar = 2;

// The value 1 means the strike goes on. It is read anew on each call, so the controller picks up
// the roll whenever the beams' init makes it.
int32_t Decision() { return RoomFx_Var(kDecisionVar); }

// dx and dz are offsets from the centre, but y is an absolute height.
GteShortVector OnCentre(int32_t dx, int32_t y, int32_t dz) {
    return GteShortVector{int16_t(e08::CentreX() + dx), int16_t(y), int16_t(e08::CentreZ() + dz), 0};
}

// A point `radius` out from the strike centre along `angle`, also lifted by
// the same cosine (the ribbons lean).
GteShortVector Out(int32_t angle, int32_t radius) {
    // A full turn is 4096 units and 4096 also stands for one, hence the shift. Angle 0 with radius
    // 1000 gives y 1000 and z 1000 past the centre; angle 2048 gives -1000 for both. A negative
    // radius lands on the opposite side.
    const int32_t s = rsin(angle) * radius >> 12, c = rcos(angle) * radius >> 12;
    return OnCentre(s, c, c);
}

GteShortVector Mid(const GteShortVector& a, const GteShortVector& b) {
    return GteShortVector{int16_t((a.vx + b.vx) >> 1), int16_t((a.vy + b.vy) >> 1), int16_t((a.vz + b.vz) >> 1), 0};
}

// The same amount goes on all three axes, so a jitter moves the point along one fixed diagonal.
GteShortVector Plus(const GteShortVector& a, int32_t d) {
    return GteShortVector{int16_t(a.vx + d), int16_t(a.vy + d), int16_t(a.vz + d), 0};
}

}  // namespace

// ---- Controller: decision and freeze ----

int32_t SceneE08_InitSlotsContext(FieldFxObject* object, FieldFxSlot*, void* data) {
    // No contact cooldown is needed: this class hits once, through the flags its update sets.
    e08::StartController(object, data, false);
    // The strike centre: where the player stands when the strike begins.
    const GteShortVector player = e08::PlayerPoint();
    // The centre lives in the last word of two template records, x in one and z in the other. It
    // is taken once, so the effects stay put if the player moves afterwards.
    g_SceneE08LayeredSpriteStorage.origin = player.vx;
    g_SceneE08SpinningGlowStorage.origin = player.vz;
    g_SceneE08GlowModel = RoomLib_ModuleModel(kSceneE08GlowModelKey);
    e08::SetTemplate(&g_SceneE08CentreGlowSpriteRecord, 128, 128, 128, 68, 2, 0, -400, 128);
    e08::SetTemplate(&g_SceneE08GlowModelHaloSprite, 128, 128, 128, 96, 64, 0, -500, 128);
    e08::Sound(1539);
    return 0;
}

int32_t SceneE08_UpdateSlotsContext(FieldFxObject* object, FieldFxSlot* slot, void*) {
    if (Decision() == 1) {
        // The halt is requested again on each update before frame 240 and no longer from then on.
        if (slot->counter < kStrikeFrame) {
            // The equality lets the strike connect on one update only. The status must be 3 on
            // that very frame, or the hit is dropped rather than postponed. With a decision other
            // than 1 there is neither hold nor hit.
            Battle_HaltOnPositiveX();
        } else if (slot->counter == kStrikeFrame && FieldFx_GetStatus(&object->prefix) == 3) {
            FieldActor* player = g_PlayerEntity;
            // The bits are or-ed in, so the other flags survive. Player and owner are checked
            // apart, so one of them missing does not stop the other's mark.
            if (player != nullptr && player->state != nullptr) player->state->flags |= kPlayerWasHit;
            FieldActor* owner = RoomFx_Owner(object);
            if (owner != nullptr && owner->state != nullptr) owner->state->core_flags |= kOwnerHit;
            Battle_InitEntityColors();
        }
    }
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t SceneE08_DrawSlotsContext(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// ---- Limb beams ----

int32_t SceneE08_InitLimbBeams(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* b = static_cast<SceneE08LimbBeams*>(data);
    for (int i = 0; i < kSceneE08LimbBeams; ++i) {
        // The base angles, like the offsets the update rolls, are globals and not slot data, so
        // two limb beam slots running at once would share them.
        g_SceneE08LimbBeamAngles[i] = uint16_t(RoomFx_Rand() & 4095);
        b->age[i] = 0;
        b->active[i] = 0;
    }
    const intptr_t chance = RoomFx_Var(kChanceVar);
    // A roll of 0 to 255 is compared with the chance: 0 never passes, 128 passes half the time and
    // 256 always does. It is made at init, so the outcome is settled before the first beam shows.
    // Without a variable pointer the earlier decision stays.
    if (intptr_t* decision = FieldFx_VarPtr(kDecisionVar)) *decision = (RoomFx_Rand() & 255) < chance ? 1 : 0;
    return 0;
}

int32_t SceneE08_UpdateLimbBeams(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* b = static_cast<SceneE08LimbBeams*>(data);
    for (int i = 0; i < kSceneE08LimbBeams; ++i) {
        // An idle beam has a one in twenty chance of starting on each update. Once started it
        // stays active until the slot ends after frame 60, so the beams add up.
        if (!b->active[i] && RoomFx_Rand() % 20 == 0) b->active[i] = 1;
        if (!b->active[i]) continue;
        ++b->age[i];
        SceneLimbBeamShape& s = g_SceneE08LimbBeamOffsets[i];
        // New offsets on each update make the beams crackle: -80 to 79 on the points, -256 to 255
        // on the angle. They are stored unsigned, so the draw has to cast them back to int16_t;
        // 65456 stands for -80.
        s.rise = uint16_t(RoomFx_Rand() % 160 - 80);
        s.bend = uint16_t(RoomFx_Rand() % 160 - 80);
        s.reach = uint16_t(RoomFx_Rand() % 160 - 80);
        s.swing = uint16_t((RoomFx_Rand() & 511) - 256);
    }
    if (slot->counter > 60) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawLimbBeams(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* b = static_cast<SceneE08LimbBeams*>(data);
    e08::SpriteState(32, 32);
    // The sprite parameters are shared, so each ribbon draw sets its own depth: 500 here and for
    // the radial ribbons, 0 for the spirals.
    g_FieldFxSpriteParams.depth = 500;
    const FieldActor* player = g_PlayerEntity;
    const GteShortVector j = e08::JointPoint(player, kSceneE08BeamRootJoint);
    int32_t joint = kSceneE08BeamRootJoint;
    for (int i = 0; i < kSceneE08LimbBeams; ++i) {
        if (!b->active[i]) continue;
        // Beams 0 to 4 have a table joint each. A later beam reuses the joint of the last active
        // one among those five, because an inactive beam is skipped before `joint` changes; with
        // none of them active it stays on the root joint.
        if (i < 5) joint = kSceneE08BeamJoints[i];
        const GteShortVector t = e08::JointPoint(player, joint);
        const SceneLimbBeamShape& s = g_SceneE08LimbBeamOffsets[i];
        const int32_t a = g_SceneE08LimbBeamAngles[i] + int16_t(s.swing);
        // The ribbon starts on a circle of radius 128 (4096 >> 5) round the root joint, passes
        // near the root, the midpoint and the limb joint, and ends exactly on that joint. The
        // swing shifts its start by up to a sixteenth of a turn.
        GteShortVector points[5] = {
            {int16_t(j.vx + (rsin(a) >> 5)), j.vy, int16_t(j.vz + (rcos(a) >> 5)), 0},
            Plus(j, int16_t(s.rise)),
            Plus(Mid(j, t), int16_t(s.bend)),
            Plus(t, int16_t(s.reach)),
            t,
        };
        const RenderColor head = e08::Ramp(g_SceneE08LimbBeamsHeadRamp, b->age[i]);
        const RenderColor tail = e08::Ramp(g_SceneE08LimbBeamsTailRamp, b->age[i]);
        FieldFx_DrawTexturedRibbon(points, 4, 100, 64, 128, 156, 16, e08::Page(0, 256), e08::Clut(471), 128, &head,
                                   &tail, 1);
    }
    return 0;
}

// ---- Particle slots: four turning glyphs ----

int32_t SceneE08_InitParticleSlots(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<SceneE08ParticleSlots*>(data);
    for (int i = 0; i < 4; ++i) {
        p->rotation[i] = GteShortVector{};
        // Lives of 0, 2048, 4096 and 6144 set the glyphs a quarter of a cycle apart. The first one
        // drops below 0 on the first update and restarts at once.
        p->life[i] = i * 2048;
        p->intensity[i] = 0;
        p->spin[i] = int16_t(RoomFx_Rand() % 10 + 10);
    }
    p->grow = 0;
    p->elapsed = 0;
    return 0;
}

int32_t SceneE08_UpdateParticleSlots(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<SceneE08ParticleSlots*>(data);
    ++p->elapsed;
    // The common scale of all four glyphs. It passes 4095 on the 21st update and stays at 4200, so
    // the group swells from nothing.
    if (p->grow <= 4095) p->grow = int16_t(p->grow + 200);
    for (int i = 0; i < 4; ++i) {
        // The life doubles as the size, so a glyph shrinks towards the centre. From 8192 it is
        // down to 192 after forty updates, and the next one restarts it within the same pass, so
        // the draw does not meet a negative size.
        p->life[i] -= 200;
        p->rotation[i].vz = int16_t(p->rotation[i].vz + p->spin[i]);
        if (p->intensity[i] < 128) p->intensity[i] = int16_t(p->intensity[i] + 8);
        if (p->life[i] < 0) {
            p->life[i] = 8192;
            p->intensity[i] = 0;
            p->rotation[i].vz = int16_t(RoomFx_Rand() & 4095);
            // A restarted glyph turns faster, 20 to 29 units an update against 10 to 19 at the
            // start.
            p->spin[i] = int16_t(RoomFx_Rand() % 10 + 20);
        }
    }
    if (p->elapsed > 180) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawParticleSlots(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<SceneE08ParticleSlots*>(data);
    const GteShortVector at = OnCentre(0, 0, 0);
    RoomAttack_SpriteBlock(64, 4, 3, 0, 3, 0, 1000, 64, 64);
    for (int i = 0; i < 4; ++i) {
        // With `grow` at 4200 and a life of 8192 the size comes to 8400.
        const int32_t s = p->grow * p->life[i] >> 12;
        // This layer turns at twice the angle of the second one below, which has the same size, so
        // the two slide past each other.
        const GteRotation turn = RoomAttack_Turn(2 * p->rotation[i].vz);
        RoomAttack_Quads(at, s, s, 0, RoomAttack_Clut(0), 1, p->intensity[i], &turn);
    }
    RoomAttack_SpriteBlock(64, 4, -1, -1, -1, 5, 0, 64, 64);
    for (int i = 0; i < 4; ++i) {
        const int32_t s = p->grow * p->life[i] >> 12;
        const GteRotation turn = RoomAttack_Turn(p->rotation[i].vz);
        RoomAttack_Quads(at, s, s, 128, RoomAttack_Clut(128), 2, p->intensity[i], &turn);
    }
    return 0;
}

// ---- Radial ribbons ----

int32_t SceneE08_InitRadialRibbons(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* r = static_cast<SceneMovingSlots*>(data);
    // Clearing `active` is enough, because the update fills the other fields when it starts a
    // ribbon.
    for (int16_t& a : r->active) a = 0;
    return 0;
}

int32_t SceneE08_UpdateRadialRibbons(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* r = static_cast<SceneMovingSlots*>(data);
    for (int i = 0; i < kSceneE08Ribbons; ++i) {
        // Starts are not limited by the counter, so ribbons still alive when the slot ends are cut
        // off with it.
        if (!r->active[i] && RoomFx_Rand() % 3 == 0) {
            r->life[i] = 90;
            r->active[i] = 1;
            r->intensity[i] = 128;
            r->angle[i] = int16_t(RoomFx_Rand() & 4095);
            r->age[i] = 0;
            r->width[i] = int16_t(RoomFx_Rand() % 200 + 100);
            r->radius[i] = int16_t(RoomFx_Rand() % 1500 + 300);
            // The inner point is set once, and angle and radius do not change after the start
            // either. The ribbon therefore stands still while its age moves its colour along the
            // ramp.
            r->points[i][0] = OnCentre(0, 0, 0);
        }
        if (!r->active[i]) continue;
        ++r->age[i];
        // The starting update already takes one life, so the 90th update retires the ribbon. Its
        // place can be filled again from the next update on.
        if (--r->life[i] <= 0) r->active[i] = 0;
        r->points[i][2] = Out(r->angle[i], r->radius[i]);
        r->points[i][1] = Mid(r->points[i][0], r->points[i][2]);
    }
    if (slot->counter > 180) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawRadialRibbons(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* r = static_cast<SceneMovingSlots*>(data);
    e08::SpriteState(32, 32);
    g_FieldFxSpriteParams.depth = 500;
    for (int i = 0; i < kSceneE08Ribbons; ++i) {
        if (!r->active[i]) continue;
        const RenderColor head = e08::Ramp(g_SceneE08RadialRibbonsRamp, uint32_t(r->age[i]));
        // One end takes the ramp's colour and the other black, so the ribbon fades out along its
        // length.
        FieldFx_DrawTexturedRibbon(r->points[i], 2, r->width[i], 64, 128, 156, 16, e08::Page(0, 256), e08::Clut(471),
                                   r->intensity[i], &head, &g_FieldFxBlackColor, 1);
    }
    return 0;
}

// ---- Spiral ribbons ----

int32_t SceneE08_InitSpiralRibbons(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* r = static_cast<SceneE08SpiralRibbons*>(data);
    for (int16_t& a : r->slots.active) a = 0;
    return 0;
}

// A ribbon is drawn in from outside in two phases. In state 1 its inner end closes in by 100 an
// update while its length shrinks by 20; in state 2 the inner end rests on the centre and the
// length runs out by 120, the far end's earlier speed. State 1 lasts 25 updates and state 2
// another 14.
int32_t SceneE08_UpdateSpiralRibbons(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* sp = static_cast<SceneE08SpiralRibbons*>(data);
    SceneMovingSlots& r = sp->slots;
    for (int i = 0; i < kSceneE08Ribbons; ++i) {
        int16_t& state = r.active[i];
        // `radius` holds the length beyond `inner` here, not a distance from the centre: the far
        // point lies at inner + outer. The three names are references, so writing to them changes
        // the slot's data.
        int16_t& outer = r.radius[i];
        int16_t& inner = sp->inner[i];
        // No ribbon starts from frame 120 on, and one lasts 39 updates, so the last are gone
        // before the slot ends after 180.
        if (state == 0 && slot->counter < 120 && RoomFx_Rand() % 15 == 0) {
            r.intensity[i] = 128;
            state = 1;
            r.angle[i] = int16_t(RoomFx_Rand() & 4095);
            outer = 2000;
            inner = 2400;
            r.width[i] = int16_t(RoomFx_Rand() % 600 + 100);
            r.age[i] = 0;
        }
        if (state != 1 && state != 2) continue;
        // The turning speed comes from the width: 100 gives 6 units an update and 699 gives 43, so
        // broad ribbons wind faster.
        r.angle[i] = int16_t(r.angle[i] + (r.width[i] >> 4));
        if (state == 1) {
            // The test sees the value from before this update's step. The switch therefore comes
            // with `inner` at 0 and leaves it at -100 for one frame, until state 2 sets it back to
            // 0.
            if (inner < 20) state = 2;
            outer = int16_t(outer - 20);
            inner = int16_t(inner - 100);
        } else {
            if (outer < 0) state = 0;
            inner = 0;
            outer = int16_t(outer - 120);
        }
        ++r.age[i];
        r.points[i][0] = Out(r.angle[i], inner);
        r.points[i][2] = Out(r.angle[i], inner + outer);
        r.points[i][1] = Mid(r.points[i][0], r.points[i][2]);
    }
    if (slot->counter > 180) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawSpiralRibbons(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* sp = static_cast<SceneE08SpiralRibbons*>(data);
    const SceneMovingSlots& r = sp->slots;
    e08::SpriteState(32, 32);
    g_FieldFxSpriteParams.depth = 0;
    for (int i = 0; i < kSceneE08Ribbons; ++i) {
        if (r.active[i] == 0) continue;
        const RenderColor head = e08::Ramp(g_SceneE08SpiralRibbonsRamp, uint32_t(r.age[i]));
        FieldFx_DrawTexturedRibbon(r.points[i], 2, r.width[i], 32, 144, 81, 16, e08::Page(1, 256), e08::Clut(473),
                                   r.intensity[i], &head, &g_FieldFxBlackColor, 1);
    }
    return 0;
}

// ---- Ring effect ----

int32_t SceneE08_InitRingEffect(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* e = static_cast<SceneE08RingEffect*>(data);
    e->rotation[0] = e->rotation[1] = e->rotation[2] = 0;
    e->firstScale = 0;
    e->secondScale = 0;
    // A ring takes two vertices per segment, so 32 segments fill 64 entries and the second ring
    // starts at index 64.
    g_SceneE08RingEffectRings[0] = e08::Ring(&g_SceneE08RingEffectSource[0], 32, 2400, 0, 500, RenderColor{0, 0, 0},
                                             RenderColor{240, 200, 120});
    g_SceneE08RingEffectRings[1] = e08::Ring(&g_SceneE08RingEffectSource[64], 32, 2400, 0, 1500,
                                             RenderColor{255, 255, 255}, RenderColor{0, 0, 0});
    return 0;
}

// The first ring grows by 40 for sixty updates. The second waits until the counter passes 60, then
// gains 400 an update and is capped on the thirteenth, where the sum would be 5200.
int32_t SceneE08_UpdateRingEffect(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* e = static_cast<SceneE08RingEffect*>(data);
    if (e->firstScale < 2400) e->firstScale = int16_t(e->firstScale + 40);
    if (slot->counter > 60) e->secondScale = int16_t(std::min(e->secondScale + 400, 5192));
    if (slot->counter > 105) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawRingEffect(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* e = static_cast<SceneE08RingEffect*>(data);
    const int32_t x = e08::CentreX(), z = e08::CentreZ();
    FieldFx_SetSpriteBlendMode(3);
    if (g_SceneE08RingEffectRings[0].source != nullptr) {
        e->rotation[0] = e->rotation[1] = e->rotation[2] = 0;
        const GteShortVector flat{0, 0, 0, 0};
        GteMatrix m = RoomFx_At(x, 0, z);
        // The rotation has to come before the scale, because RotMatrixYXZ rewrites the whole 3x3
        // part and would wipe out a scale set earlier.
        RotMatrixYXZ(&flat, &m);
        RoomFx_Scale(&m, e->firstScale, e->firstScale, e->firstScale);
        FieldFx_DrawShadedRing(&g_SceneE08RingEffectRings[0], &m, 1);
    }
    // The limit matches the update's, so the second ring is not drawn while its scale is still 0.
    if (slot->counter > 60 && g_SceneE08RingEffectRings[1].source != nullptr) {
        FieldFx_SetSpriteBlendMode(2);
        e->rotation[0] = 1024;
        e->rotation[1] = 1024;
        e->rotation[2] = 0;
        // 1024 is a quarter turn, so this ring is tipped on x and y where the first lies
        // unrotated.
        const GteShortVector tilt{1024, 1024, 0, 0};
        GteMatrix m = RoomFx_At(x, 0, z);
        RotMatrixYXZ(&tilt, &m);
        RoomFx_Scale(&m, e->secondScale, e->secondScale, e->secondScale);
        FieldFx_DrawShadedRing(&g_SceneE08RingEffectRings[1], &m, 0);
    }
    return 0;
}

// ---- Glow model ----

int32_t SceneE08_InitGlowModel(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<SceneE08GlowModelState*>(data);
    g->height = -4096;
    g->rotation = RoomFxSeed8{};
    // With 4096 as full scale, the model starts as a thin column: about 15 percent on x and z,
    // full on y.
    g->scale[0] = 624;
    g->scale[1] = 4096;
    g->scale[2] = 624;
    g->intensity = 1;
    return 0;
}

int32_t SceneE08_UpdateGlowModel(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<SceneE08GlowModelState*>(data);
    g->rotation.y = int16_t(g->rotation.y + 200);
    // Up to counter 15 the offset from the floor closes by 256 an update while the model brightens
    // by 8. After that it widens on x and z and dims by 4, which takes a little over thirty
    // updates.
    if (slot->counter <= 15) {
        g->height = int16_t(g->height + 256);
        g->intensity = uint16_t(g->intensity + 8);
    } else {
        g->scale[0] = int16_t(g->scale[0] + 80);
        g->scale[2] = int16_t(g->scale[2] + 80);
        g->intensity = uint16_t(g->intensity - 4);
    }
    // The intensity falls by 4 from an odd value: it passes 0 and is read
    // signed, or the model would glow on for ever.
    if (int16_t(g->intensity) <= 0) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawGlowModel(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<SceneE08GlowModelState*>(data);
    const int32_t x = e08::CentreX(), z = e08::CentreZ();
    // A room archive without the model's key leaves it undrawn; the halo
    // and the rest of the strike go on.
    if (FieldTexturedModel* model = g_SceneE08GlowModel) {
        const GteShortVector r{g->rotation.x, g->rotation.y, g->rotation.z, 0};
        GteMatrix m = e08::Turned(r, g->scale[0], g->scale[1], g->scale[2], x, g_RoomFloorY + g->height, z);
        FieldFx_ModelScrollUv(model, 0, 0);
        // Sheet 1 has its own CLUT row, 475 against 471. Both branches ask for a 4-bit page with
        // additive blending.
        if (e08::Sheet() == 1)
            FieldFx_ModelSetTexture(GetTPage(0, 1, 832, 352), GetClut(0, 475));
        else
            FieldFx_ModelSetTexture(GetTPage(0, 1, 832, 256), GetClut(0, 471));
        FieldFx_ModelSetSemiTrans(1);
        RoomFx_DrawModelTinted(model, &m, int16_t(g->intensity));
    }
    if (slot->counter > 10) {
        RoomFx_SpriteState(3, 256, 2, 32, 32);
        // The halo starts at 512 on counter 11 and gains 512 a frame. The cap keeps the scale
        // below 32767, the most a signed 16-bit matrix entry holds.
        const int32_t s = std::min((slot->counter - 10) * 512, 32000);
        GteMatrix m = e08::Scaled(s, s, s, x, 0, z);
        FieldFx_DrawGlowSprite(&g_SceneE08GlowModelHaloSprite, &m, 1);
    }
    return 0;
}

// ---- Screen fade ----

int32_t SceneE08_InitScreenFade(FieldFxObject*, FieldFxSlot*, void* data) {
    static_cast<SceneE08ScreenFade*>(data)->level = 0;
    return 0;
}

int32_t SceneE08_UpdateScreenFade(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* f = static_cast<SceneE08ScreenFade*>(data);
    // The level reaches 120 in fifteen updates and stops at 127 on the next. It holds until the
    // counter passes 60 and is back at 0 sixteen updates later; the slot then idles until it ends
    // after 120.
    if (slot->counter <= 60)
        f->level = int16_t(std::min(f->level + 8, 127));
    else
        f->level = int16_t(std::max(f->level - 8, 0));
    if (slot->counter > 120) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawScreenFade(FieldFxObject*, FieldFxSlot*, void* data) {
    FieldFx_DrawScreenTint(&g_SceneE08ScreenFadeColor, static_cast<SceneE08ScreenFade*>(data)->level, 1, 8);
    return 0;
}

// ---- Centre glow and orbit particles (the script never starts them) ----

int32_t SceneE08_InitCentreGlow(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<SceneE08CentreGlow*>(data);
    g->offset[0] = g->offset[1] = g->offset[2] = 0;
    g->scale = 1024;
    return 0;
}

int32_t SceneE08_UpdateCentreGlow(FieldFxObject*, FieldFxSlot* slot, void*) {
    if (slot->counter > 120) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawCentreGlow(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<SceneE08CentreGlow*>(data);
    e08::SpriteState(32, 32);
    // Only x and y take the glow's scale; 4096 leaves z at one.
    GteMatrix m = e08::Scaled(g->scale, g->scale, 4096, e08::CentreX() + g->offset[0], g->offset[1],
                              e08::CentreZ() + g->offset[2]);
    FieldFx_DrawGlowSprite(&g_SceneE08CentreGlowSpriteRecord, &m, 1);
    return 0;
}

int32_t SceneE08_InitOrbitParticles(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<SceneE08OrbitParticles*>(data);
    for (uint8_t& a : p->active) a = 0;
    return 0;
}

int32_t SceneE08_UpdateOrbitParticles(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<SceneE08OrbitParticles*>(data);
    for (int i = 0; i < kSceneE08OrbitParticles; ++i) {
        // Starts end at counter 50 and a particle lasts 46 updates, so the last are gone before
        // the slot ends after 120.
        if (!p->active[i] && slot->counter < 50 && RoomFx_Rand() % 30 == 0) {
            p->active[i] = 1;
            p->frame[i] = 0;
            p->angle[i] = int16_t(RoomFx_Rand() & 4095);
            p->radius[i] = 2024;
            p->size[i] = 2024;
            p->radialSpeed[i] = 0;
            p->angularSpeed[i] = uint8_t(RoomFx_Rand() % 20 + 40);
        }
        if (!p->active[i]) continue;
        ++p->frame[i];
        p->angle[i] = int16_t(p->angle[i] + p->angularSpeed[i]);
        // The radius drops before the speed rises, so the steps are 0, 2, 4 and so on. After 45
        // updates 1980 of the 2024 are gone, and the 46th takes the radius below 0 and retires the
        // particle.
        p->radius[i] = int16_t(p->radius[i] - p->radialSpeed[i]);
        p->radialSpeed[i] = uint8_t(p->radialSpeed[i] + 2);
        p->size[i] = int16_t(std::max(p->size[i] - 40, 0));
        if (p->radius[i] < 0) p->active[i] = 0;
    }
    if (slot->counter > 120) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawOrbitParticles(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<SceneE08OrbitParticles*>(data);
    e08::SpriteState(32, 32);
    for (int i = 0; i < kSceneE08OrbitParticles; ++i) {
        if (!p->active[i]) continue;
        const RenderColor c = e08::Ramp(g_SceneE08OrbitParticlesRamp, p->frame[i]);
        // The colour is written into the record the centre glow draws with as well, and it stays
        // there until something sets it again.
        FieldGlowSprite& t = g_SceneE08CentreGlowSpriteRecord;
        t.r = c.r;
        t.g = c.g;
        t.b = c.b;
        // Angle 0 places the particle on the centre's +z side and 1024 on its +x side.
        GteMatrix m = e08::Scaled(p->size[i], p->size[i], 4096,
                                  e08::CentreX() + (p->radius[i] * rsin(p->angle[i]) >> 12), 0,
                                  e08::CentreZ() + (p->radius[i] * rcos(p->angle[i]) >> 12));
        FieldFx_DrawGlowSprite(&t, &m, 1);
    }
    return 0;
}
