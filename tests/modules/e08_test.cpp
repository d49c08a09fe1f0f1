// Event scene E08's classes on the object-script world: the reset, the
// edges of each class (the burst's fixed sparks, the volley's seven orbs and
// its one contact test per orb on the landing point, the strike's decision,
// hold and release, the glyphs' first respawns, the fireballs' landing and
// weave, the trail glow's width), the strike without its glow model, owner
// models smaller than the joints the classes name, and random sends.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "e08_world.h"
#include "module_world.h"
#include "long_runs.h"
#include "room_lib/room_fx.h"

namespace modulestest::e08 {
namespace {

// Adds nothing to the world but a suite name. Tests with several cases call TearDown and then
// SetUp before each, which gives every case a fresh world and stays paired with the framework's
// own calls.
class E08Test : public E08World {};

// ---- Reset ----

TEST_F(E08Test, TheResetClearsRecordsAndWritesBackRampsScalesAndColours) {
    // Each kind of storage is made dirty first. Otherwise a reset that left something out would
    // still pass, since the value would be right already.
    static FieldTexturedModel model{};
    g_SceneE08GlowModel = &model;
    g_SceneE08GlowRingsSprite.cell = 9;
    g_SceneE08LayeredSpriteStorage.origin = 77;
    g_SceneE08SpinningGlowStorage.origin = -5;
    g_SceneE08RingSpritesRings[1].mode = 8;
    g_SceneE08RingEffectSource[100].vx = 3;
    g_SceneE08LimbBeamAngles[9] = 4;
    g_SceneE08LimbBeamOffsets[3].swing = 11;
    g_SceneE08PlayerOrbPointScale.vx = 1;
    g_SceneE08RingSpritesRotation.vx = 0;
    g_SceneE08ScreenFadeColor = RenderColor{1, 2, 3};
    // Only entry 0 of each ramp is spoiled here, and the table below checks that entry against its
    // stored colour and length.
    for (RenderColorRampEntry* ramp :
         {g_SceneE08GlowRingsGlowRamp, g_SceneE08GlowRingsRingRamp, g_SceneE08PlayerOrbRamp,
          g_SceneE08RadialRibbonsRamp, g_SceneE08SpiralRibbonsRamp, g_SceneE08OrbitParticlesRamp,
          g_SceneE08LimbBeamsHeadRamp, g_SceneE08LimbBeamsTailRamp, g_SceneE08SpinningGlowRamp})
        ramp[0] = RenderColorRampEntry{1, 1, 1, 1};

    SceneE08_ResetModule();

    EXPECT_EQ(g_SceneE08GlowModel, nullptr);
    EXPECT_EQ(g_SceneE08GlowRingsSprite.cell, 0);
    EXPECT_EQ(g_SceneE08LayeredSpriteStorage.origin, 0);
    EXPECT_EQ(g_SceneE08SpinningGlowStorage.origin, 0);
    EXPECT_EQ(g_SceneE08RingSpritesRings[1].mode, 0);
    EXPECT_EQ(g_SceneE08RingEffectSource[100].vx, 0);
    EXPECT_EQ(g_SceneE08LimbBeamAngles[9], 0);
    EXPECT_EQ(g_SceneE08LimbBeamOffsets[3].swing, 0);
    EXPECT_EQ(g_SceneE08PlayerOrbPointScale.vx, 400);
    EXPECT_EQ(g_SceneE08RingSpritesFlashScale.vy, 1800);
    EXPECT_EQ(g_SceneE08RingSpritesGlowScale.vz, 2400);
    EXPECT_EQ(g_SceneE08LayeredSpriteScale.vx, 1224);
    EXPECT_EQ(g_SceneE08LayeredSpriteScale.pad, 0);
    EXPECT_EQ(g_SceneE08RingSpritesRotation.vx, 1024);
    EXPECT_EQ(g_SceneE08ScreenFadeColor.g, 255);
    EXPECT_EQ(g_SceneE08ArmGlowHeadColor.b, 128);
    EXPECT_EQ(g_SceneE08ArmGlowTailColor.r, 64);
    EXPECT_EQ(g_SceneE08PlayerOrbTrailBColor.g, 16);
    // Each ramp's first entry, as stored.
    const struct {
        const RenderColorRampEntry* ramp;
        RenderColorRampEntry first;
    } ramps[] = {
        {g_SceneE08GlowRingsGlowRamp, {128, 200, 64, 10}}, {g_SceneE08GlowRingsRingRamp, {64, 200, 64, 10}},
        {g_SceneE08PlayerOrbRamp, {255, 255, 0, 14}},      {g_SceneE08RadialRibbonsRamp, {136, 32, 255, 7}},
        {g_SceneE08SpiralRibbonsRamp, {136, 32, 255, 8}},  {g_SceneE08OrbitParticlesRamp, {0, 0, 0, 10}},
        {g_SceneE08LimbBeamsHeadRamp, {64, 128, 255, 1}},  {g_SceneE08LimbBeamsTailRamp, {0, 0, 0, 1}},
        {g_SceneE08SpinningGlowRamp, {50, 64, 0, 14}},
    };
    for (const auto& r : ramps) {
        EXPECT_EQ(r.ramp[0].r, r.first.r);
        EXPECT_EQ(r.ramp[0].g, r.first.g);
        EXPECT_EQ(r.ramp[0].b, r.first.b);
        EXPECT_EQ(r.ramp[0].frames, r.first.frames);
    }
    // The spinning glow's ramp ends in grey, the others in black.
    RenderColor end{};
    FieldFx_InterpolateColorRamp(g_SceneE08SpinningGlowRamp, 1000, &end);
    EXPECT_EQ(end.r, 64);
    FieldFx_InterpolateColorRamp(g_SceneE08PlayerOrbRamp, 1000, &end);
    EXPECT_EQ(end.b, 0);
}

// Map 418 resets the module before its directory is bound, then binds the
// four classes to slots 46 to 49 (besides its actor-control classes).
TEST_F(E08Test, Map418ResetsTheModuleAndBindsItsFourClasses) {
    static FieldTexturedModel model{};
    g_SceneE08GlowModel = &model;
    // Entry 1 is spoiled this time, which shows that the reset writes back more than a ramp's
    // first entry.
    g_SceneE08SpiralRibbonsRamp[1].g = 1;
    SceneRoom_ResetBeforeBinding(418);
    EXPECT_EQ(g_SceneE08GlowModel, nullptr);
    EXPECT_EQ(g_SceneE08SpiralRibbonsRamp[1].g, 178);
    const std::vector<DirectoryEntry> directory = RoomDirectory(418);
    int classes = 0;
    for (const DirectoryEntry& e : directory) {
        const void* table = SceneRoom_ResolveScriptDescriptor(418, e.slot, e.address);
        ASSERT_NE(table, nullptr) << e.slot;
        SceneRoom_BindTable(418, e.slot, table);
        // The map's other classes are resolved and bound as well, but only slots 46 to 49 are
        // compared and counted: slot 46 must hold class 0 and slot 49 class 3.
        if (e.slot < 46 || e.slot > 49) continue;
        EXPECT_EQ(g_PmCmdHandlerArray[e.slot], &g_SceneE08Classes[e.slot - 46]) << e.slot;
        ++classes;
    }
    EXPECT_EQ(classes, 4);
    // Binding a class resets nothing more: a value set since stays.
    g_SceneE08GlowModel = &model;
    SceneRoom_BindTable(418, 46, &g_SceneE08Classes[0]);
    EXPECT_EQ(g_SceneE08GlowModel, &model);
}

// ---- Class 0 ----

TEST_F(E08Test, TheBurstsSparksStandAroundTheWorldOriginWhereverTheOwnerIs) {
    // At 3000 on x and z the owner is far outside the ranges checked below, so sparks placed
    // around the owner could not pass.
    const int32_t far[3] = {3000, -300, 3000};
    owner_model_.Attach(owner_, 40, far, kE08OwnerStep);
    StartE08(0);
    // The script starts handler 2 on frame 11, so twelve frames, 0 to 11, are the fewest after
    // which the cluster can be found.
    for (int f = 0; f < 12; ++f) Frame();
    auto* p = Find<SceneE08ParticleCluster>(2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 30);
    for (const GteShortVector& at : p->position) {
        EXPECT_GE(at.vx, -200);
        EXPECT_LT(at.vx, 600);
        EXPECT_EQ(at.vy, 0);
        EXPECT_GE(at.vz, -300);
        EXPECT_LT(at.vz, 300);
    }
    // Its glow rings sit at the owner.
    EXPECT_EQ(Controller()->rootMatrix.translation[0], 3000);
    EXPECT_GE(RunToClose(200), 0);
}

// ---- Class 1 ----

TEST_F(E08Test, TheVolleyStartsSevenOrbsTheLastAtFrame46AndEndsItsScriptAt50WhileOrbsFly) {
    StartE08(1);
    int starts[8] = {};
    std::vector<int> orb_frames;
    for (int f = 0; f <= 50; ++f) {
        Frame();
        const int before = starts[2];
        CountStarts(starts);
        if (starts[2] != before) orb_frames.push_back(f);
        // Halting stops the script, not the slots. The orb started on frame 46 launches on 52 and
        // lands on 62, so it is still live when the script ends on 50.
        EXPECT_EQ(Object()->state.halted, f >= 50 ? 1 : 0) << f;
    }
    EXPECT_EQ(orb_frames, (std::vector<int>{34, 36, 38, 40, 42, 44, 46}));
    EXPECT_EQ(starts[2], 7);
    EXPECT_GT(Count(2), 0);
    EXPECT_TRUE(Running());
}

TEST_F(E08Test, TheOrbsYawOffsetsTurnTheLandingPointAboutTheOwner) {
    // With the player straight along +z from the owner, an unturned orb has angle 0, since atan2
    // is given x first and z second.
    PlacePlayer(kE08OwnerBase[0], kE08OwnerBase[2] + 2000);
    StartE08(1);
    std::vector<ScenePlayerOrb> orbs;
    int starts[8] = {};
    for (int f = 0; f <= 46; ++f) {
        Frame();
        const int before = starts[2];
        CountStarts(starts);
        // Only a frame in which a new orb started is looked at, and counter 0 then picks that orb
        // out from the older ones. Its data is copied, because the slot goes on changing.
        if (starts[2] == before) continue;
        for (const FieldFxSlot& s : Object()->slots)
            if (s.flag == FIELDFX_SLOT_LIVE && s.handler_id == 2 && s.counter == 0)
                orbs.push_back(*DataOf<ScenePlayerOrb>(s));
    }
    ASSERT_EQ(orbs.size(), 7u);
    // The same order in which the script loads r2 before its starts. A full turn is 4096, so 100
    // is about 0.153 radians.
    const int32_t yaws[7] = {0, 100, -100, 200, -200, 300, -300};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(orbs[i].delay, 6);
        EXPECT_EQ(orbs[i].anchor.vx, kE08OwnerBase[0]);
        // 2000 ahead, scattered by up to 150 and turned by the yaw.
        const double angle = std::atan2(orbs[i].position.vx - kE08OwnerBase[0], orbs[i].position.vz - kE08OwnerBase[2]);
        // The scatter can turn the angle by about atan(150 / 1850) = 0.081, so 0.1 leaves room for
        // it.
        EXPECT_NEAR(angle, yaws[i] * 2 * M_PI / 4096, 0.1);
    }
}

TEST_F(E08Test, AnOrbWithoutDelayNeverLaunchesNorEnds) {
    StartE08(1);
    Frame();
    // The orb is started by hand outside the script, and its start values come from the current
    // script object's registers, so that object has to be this one.
    ASSERT_EQ(g_FieldFxScriptObject, Object());
    // Register 1 becomes the orb's delay. The script sets it just once, in word 0 before its loop,
    // so unless 6 is put back below, the seven scripted orbs would start without a delay too.
    Object()->state.regs[1] = 0;
    auto* orb = static_cast<ScenePlayerOrb*>(
        FieldFx_StartSlot(Object(), 2, g_SceneE08OrbSpawnLayout, g_SceneE08OrbInitList));
    ASSERT_NE(orb, nullptr);
    // The script's own orbs take register 1 as the script set it.
    Object()->state.regs[1] = 6;
    EXPECT_EQ(RunToClose(300), -1);
    EXPECT_EQ(orb->active, 0);
    EXPECT_EQ(orb->fade, 0);
    // A slot keeps the offset of its data rather than a pointer, so the hand-started orb is found
    // again by its distance from the start of the object's data.
    const auto at = int16_t(reinterpret_cast<uint8_t*>(orb) - Object()->data);
    const bool live = std::any_of(std::begin(Object()->slots), std::end(Object()->slots), [at](const FieldFxSlot& s) {
        return s.flag == FIELDFX_SLOT_LIVE && s.handler_id == 2 && s.data_offset == at;
    });
    EXPECT_TRUE(live);
    // The script's own orbs have all landed.
    EXPECT_EQ(Count(2), 1);
    Op(roomlibtest::kOpStop, {slot_});
}

TEST_F(E08Test, EachOrbTestsThePlayerOnceOnTheLandingPointWhenItsImpactStarts) {
    // The player stands 2000 ahead of the owner, where the unturned orb comes down; the second
    // point is halfway along its flight.
    const int32_t px = kE08OwnerBase[0], pz = kE08OwnerBase[2] + 2000;
    const int32_t midx = px, midz = kE08OwnerBase[2] + 1000;
    struct Case {
        const char* name;
        bool leave;  // after the last orb started, stand on the flight path
        std::vector<int> hits;
    };
    const Case cases[] = {
        // The straight orb lands at the player (the turned ones far aside):
        // one hit, in the frame after its impact started (frame 50).
        {"stays", false, {51}},
        // The trails pass the player on their way; the landings miss him.
        {"on the path", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        PlacePlayer(px, pz);
        StartE08(1);
        std::vector<int> hits;
        for (int f = 0; f < 120 && Running(); ++f) {
            // The last orb starts on frame 46 and takes its landing point then. Moving the player
            // on frame 47 leaves all seven landing points where they were and puts him under the
            // flight path.
            if (c.leave && f == 47) PlacePlayer(midx, midz);
            Frame();
            if (TakeHit()) hits.push_back(f);
        }
        EXPECT_EQ(hits, c.hits);
    }
}

TEST_F(E08Test, BothEndsOfAFlyingTrailTakeTheSameRampColour) {
    StartE08(1);
    int checked = 0;
    for (int f = 0; f < 80; ++f) {
        Frame();
        for (const FieldFxSlot& s : Object()->slots) {
            if (s.flag == FIELDFX_SLOT_FREE || s.handler_id != 2) continue;
            const auto* o = DataOf<ScenePlayerOrb>(s);
            // Orbs in an earlier state are passed over; from 3 on, both end colours are compared
            // with the ramp.
            if (o->active < 3) continue;
            // The draw ran before this frame's update moved `fade` on by one.
            RenderColor want{};
            FieldFx_InterpolateColorRamp(g_SceneE08PlayerOrbRamp, uint32_t(o->fade - 1), &want);
            EXPECT_EQ(o->head.r, want.r);
            EXPECT_EQ(o->head.g, want.g);
            EXPECT_EQ(o->head.b, want.b);
            EXPECT_EQ(o->tail.r, o->head.r);
            EXPECT_EQ(o->tail.g, o->head.g);
            EXPECT_EQ(o->tail.b, o->head.b);
            ++checked;
        }
    }
    // Without a lower bound the test would also pass if no orb ever reached state 3 and nothing
    // was compared.
    EXPECT_GT(checked, 20);
}

// ---- Class 2 ----

TEST_F(E08Test, TheStrikeChanceDecidesWhetherTheStrikeGoesOn) {
    struct Case {
        int32_t chance;
        bool strikes;
    };
    // The chances lie at or beyond both ends, so the outcome must not depend on the seed: 0 and -5
    // never strike, 256 and 300 strike under each of the four seeds.
    const Case cases[] = {{0, false}, {256, true}, {300, true}, {-5, false}};
    for (const Case& c : cases) {
        for (uint32_t seed : {1u, 77u, 4242u, 90001u}) {
            SCOPED_TRACE("chance " + std::to_string(c.chance) + " seed " + std::to_string(seed));
            TearDown();
            SetUp();
            Lumo_Srand(seed);
            StartE08(2, 0, c.chance);
            int starts[10] = {};
            bool frozen = false;
            int halted_at = -1;
            int closed = -1;
            std::vector<int> hits;
            for (int f = 0; f < 400 && closed < 0; ++f) {
                Frame();
                if (TakeHit()) hits.push_back(f);
                if (Running()) CountStarts(starts);
                // Kept once set, so a hold in any frame counts, although the player must be free
                // again by the end.
                frozen = frozen || Frozen();
                if (halted_at < 0 && Object()->state.halted) halted_at = f;
                if (!Running()) closed = f;
            }
            EXPECT_EQ(starts[3], c.strikes ? 1 : 0);
            EXPECT_EQ(starts[9], 1);
            EXPECT_EQ(halted_at, c.strikes ? 281 : 31);
            EXPECT_EQ(frozen, c.strikes);
            // The strike's slot runs one frame behind the process: its frame 240 is the loop's
            // frame 241. Without a strike there must be no hit at all.
            EXPECT_EQ(hits, c.strikes ? std::vector<int>{241} : std::vector<int>{});
            EXPECT_FALSE(Frozen());
            // The process closes later than the script halts, because slots still live have to
            // finish first.
            EXPECT_GT(closed, halted_at);
        }
    }
}

TEST_F(E08Test, TheStrikeHoldsThePlayerUntilSlotFrame240AndReleasesOnlyAnActiveOwner) {
    for (bool active : {true, false}) {
        SCOPED_TRACE(active ? "active owner" : "owner no longer active");
        TearDown();
        SetUp();
        StartE08(2, 0, 256);
        // This frame starts the controller's slot. The 240 frames of the loop are then its slot
        // frames 0 to 239, in each of which the player must be held and not yet hit.
        Frame();
        for (int f = 1; f <= 240; ++f) {
            Frame();
            ASSERT_TRUE(Frozen()) << f;
            ASSERT_FALSE(TakeHit()) << f;
        }
        // The owner is made inactive only now, right before the releasing frame, so the whole hold
        // ran as usual. The hit, the flag 0x4000 and the release must then all stay away.
        if (!active) owner_state_.control10 = 0;
        Frame();  // the controller's slot frame 240
        EXPECT_EQ((player_state_.flags & 0x4000) != 0, active);
        EXPECT_EQ(TakeHit(), active);
        EXPECT_EQ(Frozen(), !active);
        // One frame more shows that the result lasts: a released player stays free, and one who
        // was not released stays held.
        Frame();
        EXPECT_EQ(Frozen(), !active);
    }
}

TEST_F(E08Test, TheGlyphsFirstRespawnOnFrames1_11_21And31) {
    // Only the first time a glyph's life reads 8192 is kept, so later respawns change nothing. The
    // particles start on frame 31 and the last glyph is due 31 elapsed frames on, well within the
    // 80 frames run.
    StartE08(2, 0, 256);
    std::map<int, int> first;  // glyph -> elapsed frame of its first respawn
    for (int f = 0; f < 80; ++f) {
        Frame();
        auto* p = Find<SceneE08ParticleSlots>(3);
        if (p == nullptr) continue;
        for (int i = 0; i < 4; ++i)
            if (p->life[i] == 8192 && !first.count(i)) first[i] = p->elapsed;
    }
    EXPECT_EQ(first, (std::map<int, int>{{0, 1}, {1, 11}, {2, 21}, {3, 31}}));
}

TEST_F(E08Test, TheStrikeWithoutItsGlowModelRunsTheSameTimeline) {
    std::vector<std::string> runs[2];
    for (int present = 0; present < 2; ++present) {
        TearDown();
        SetUp();
        WithModel(present == 1);
        // The same seed for both runs gives them the same random numbers, so any difference in the
        // live slots would come from the model.
        Lumo_Srand(0xE08);
        StartE08(2, 0, 256);
        for (int f = 0; f < 400 && Running(); ++f) {
            Frame();
            runs[present].push_back(LiveText());
        }
        // Confirms that the two runs really differed: the pointer is set only in the run that had
        // the model.
        EXPECT_EQ(g_SceneE08GlowModel != nullptr, present == 1);
    }
    EXPECT_EQ(runs[0], runs[1]);
    // Two empty or cut-off runs would compare equal, so the run must also last beyond frame 281,
    // where the script of a strike halts.
    EXPECT_GT(runs[0].size(), 281u);
}

// ---- Class 3 ----

TEST_F(E08Test, AFireballLandsStaysUntilFrame50AndWeavesInPlaceWithoutDrift) {
    PlacePlayer(-3900, -3900);
    StartE08(3, 0);
    std::vector<SceneLayeredSpriteState> course;  // the first fireball by its slot frame
    int fireball = -1;
    for (int f = 0; f < 160; ++f) {
        Frame();
        if (fireball < 0) {
            // Two fireballs start in the same frame; the lowest slot is taken and its index kept,
            // so every later frame reads the same one.
            for (int i = 0; i < kFieldFxObjectSlots; ++i)
                if (Object()->slots[i].flag != FIELDFX_SLOT_FREE && Object()->slots[i].handler_id == 2) {
                    fireball = i;
                    break;
                }
        }
        if (fireball >= 0 && Object()->slots[fireball].flag != FIELDFX_SLOT_FREE)
            course.push_back(*DataOf<SceneLayeredSpriteState>(Object()->slots[fireball]));
    }
    // The fireballs start on frame 20 of the 160, so the course can hold up to 140 entries. This
    // bound also keeps the fixed indexes used below inside it.
    ASSERT_GT(course.size(), 120u);
    // Landed before frame 50: still on the floor, still in place.
    int landed = -1;
    // Centres are kept in 16.16, so the floor height is multiplied by 65536. The first slot frame
    // exactly on the floor counts as the landing.
    for (int k = 0; k < 50 && landed < 0; ++k)
        if (course[k].center[1] == roomlibtest::kFloorY * 65536) landed = k;
    ASSERT_GE(landed, 0);
    for (int k = landed; k < 50; ++k) {
        EXPECT_EQ(course[k].center[1], roomlibtest::kFloorY * 65536) << k;
        EXPECT_EQ(course[k].center[0], course[landed].center[0]) << k;
        EXPECT_EQ(course[k].center[2], course[landed].center[2]) << k;
    }
    // From frame 50 on: x stays, z weaves.
    std::set<int32_t> zs;
    for (size_t k = 50; k < course.size(); ++k) {
        EXPECT_EQ(course[k].center[0], course[landed].center[0]) << k;
        EXPECT_EQ(course[k].center[1], roomlibtest::kFloorY * 65536) << k;
        zs.insert(course[k].center[2]);
    }
    // Many different z values show that the fireball really moves; the checks on x and y alone
    // would pass for one standing still.
    EXPECT_GT(zs.size(), 20u);
    // The script halted on frame 110, so by frame 160 only live slots keep the process going and
    // it has to be stopped by hand.
    EXPECT_TRUE(Running());
    Op(roomlibtest::kOpStop, {slot_});
}

TEST_F(E08Test, TheTrailGlowHasNoWidthUntilSlotFrame34AndReaches2700At42) {
    PlacePlayer(-3900, -3900);
    StartE08(3);
    std::map<int, int> width;  // slot frame -> scale x after its update
    for (int f = 0; f < 60; ++f) {
        Frame();
        const FieldFxSlot* s = SlotOf(1);
        // The counter has already moved on when the frame is over, so the width just written
        // belongs to the counter less one.
        if (s != nullptr) width[s->counter - 1] = DataOf<SceneE08TrailGlow>(*s)->scale[0].vx;
    }
    for (int k = 0; k < 34; ++k) EXPECT_EQ(width[k], 0) << k;
    // 300 on frame 34 and 2700 on frame 42 fit nine equal steps of 300, counting frame 34 as the
    // first; frame 50 shows that the growth has stopped.
    EXPECT_EQ(width[34], 300);
    EXPECT_EQ(width[42], 2700);
    EXPECT_EQ(width[50], 2700);
}

// ---- Owner models smaller than the joints the classes name ----

TEST_F(E08Test, OwnerModelsOf12And38PartsRunEveryClass) {
    // Nothing is compared here: the test passes if every class runs through without a crash or a
    // sanitizer report while joints it names are absent from the owner's model.
    for (int parts : {12, 38}) {
        for (int cls = 0; cls < 4; ++cls) {
            SCOPED_TRACE("parts " + std::to_string(parts) + " class " + std::to_string(cls));
            TearDown();
            SetUp();
            OwnerParts(parts);
            PlacePlayer(kE08OwnerBase[0] - 400, kE08OwnerBase[2]);
            // A chance of 256 makes class 2 go on with its strike, so its later handlers run on
            // the small models too.
            StartE08(cls, 40, 256);
            for (int f = 0; f < 300 && Running(); ++f) Frame();
            if (Running()) Op(roomlibtest::kOpStop, {slot_});
            Frame();
        }
    }
}

// ---- Random sends ----

TEST_F(E08Test, EveryClassRunsOnRandomSendsWithTheModelPresentOrMissing) {
    std::mt19937 rng(0x5E08);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    // One value in four comes from the full 32-bit range, so the sums and products made from a
    // sent value meet its extremes too.
    auto value = [&]() -> int32_t {
        switch (pick(0, 3)) {
        case 0: return pick(-2, 2);
        case 1: return pick(0, 300);
        case 2: return pick(-70000, 70000);
        default: return pick(INT32_MIN, INT32_MAX);
        }
    };
    const int sets = vntest::LongRunCases(3, 20);
    for (int cls = 0; cls < 4; ++cls) {
        for (int set = 0; set < sets; ++set) {
            for (int present = 0; present < 2; ++present) {
                SCOPED_TRACE("class " + std::to_string(cls) + " set " + std::to_string(set) + " model " +
                             std::to_string(present));
                TearDown();
                SetUp();
                WithModel(present == 1);
                OwnerParts(std::vector<int>{1, 12, 30, 38, 40}[pick(0, 4)]);
                Lumo_Srand(uint32_t(pick(0, 0x7FFFFFFF)));
                int32_t px = pick(-3500, 3500), pz = pick(-3500, 3500);
                const int32_t dx = pick(-25, 25), dz = pick(-25, 25);
                StartE08(cls, value(), value());
                // Hits are kept by frame number, 0 to 399. The gap of 400 asked of class 2 cannot
                // occur between two of them, so a second strike hit fails whenever it comes.
                std::vector<int> hits;
                for (int f = 0; f < 400 && Running(); ++f) {
                    if (pick(0, 25) == 0) Send(pick(0, 8), value());
                    // Only the placed position is clamped. px itself runs on, at most to 3500 + 25
                    // x 399 = 13475, so a player who reaches the edge stays there for the rest of
                    // the run.
                    PlacePlayer(std::clamp(px, -3900, 3900), std::clamp(pz, -3900, 3900));
                    px += dx;
                    pz += dz;
                    Frame();
                    if (TakeHit()) hits.push_back(f);
                    // Whatever was sent, the action byte must be 2 or 4 after each frame; the
                    // assertion ends the test at the first other value and prints it.
                    ASSERT_TRUE(action_ == 2 || action_ == 4) << int(action_);
                }
                // The contact cooldown keeps the volley's and the fireballs'
                // hits 30 frames apart; the strike hits once.
                for (size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i] - hits[i - 1], cls == 2 ? 400 : 30);
                if (Running()) Op(roomlibtest::kOpStop, {slot_});
                Frame();
                Frame();
            }
        }
    }
}

}  // namespace
}  // namespace modulestest::e08
