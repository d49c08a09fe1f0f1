// Scene E19's attack programs on the module world: the blast's 104 frames,
// its hit band (1000 and 2000 hit, 1500 never) and its five models, each of
// which may be missing; the spin rays and the twenty homing fireballs from
// joint 0; the ember flare's stun and single hit; the twin glow's and the
// glint ribbon's sparks, which start unspun; the jitter sparks' owner test;
// and every class and program under random sends.
#include <algorithm>
#include <random>
#include <map>
#include <set>

#include "e19_world.h"
#include "long_runs.h"
#include "room_lib/room_lib.h"

namespace modulestest::e19test {
namespace {

using roomlibtest::kOpQuery;
using roomlibtest::kOpSend;
using roomlibtest::kOpStop;

const std::vector<uint32_t> kBlastKeys = {0xC54C0704u, 0xC58C0704u, 0xC5CC0704u, 0xC60C0704u, 0xC64C0704u};
FieldTexturedModel* const* const kBlastModels[] = {&g_SceneE19BlastModel0, &g_SceneE19BlastModel1,
                                                    &g_SceneE19BlastModel2, &g_SceneE19BlastModel3,
                                                    &g_SceneE19BlastModel4};
constexpr int32_t kBlastFrames = 104;
constexpr int32_t kExplosionFrom = 48, kExplosionTo = 79;

class E19ProgramsTest : public E19World {
protected:
    int32_t OwnerX() const { return roomlibtest::kOwnerPos[0] >> 16; }
    int32_t OwnerZ() const { return roomlibtest::kOwnerPos[2] >> 16; }
    // Frames after which task `id` was live, while the program ran to its
    // end.
    std::vector<int32_t> RunTracking(int id, int32_t limit = 600) {
        std::vector<int32_t> live;
        for (int32_t i = 0; i < limit && Running(); ++i) {
            const int32_t f = frame_;
            Step();
            for (const FieldFxTaskSlot& s : Owner()->tasks.slots)
                if (s.id == id) live.push_back(f);
        }
        return live;
    }
    void UseModels(const std::vector<uint32_t>& keys) {
        archive_ = roomlibtest::AttackArchive();
        archive_.Sounds({1507, 1508, 1509, 1510});
        archive_.Models(keys);
        UseArchive();
    }
    bool Stunned() { return (Core().stateFlags & COMBATANT_STUNNED) != 0; }
};

// The player 1500 from the blast stands in its safe band and is never hit;
// inside 1200 or out to 2400 the explosion hits once, on its first frame,
// whatever the explosion's other 31 frames test.
TEST_F(E19ProgramsTest, BlastHitsOutsideTheSafeBandOnce) {
    struct Case {
        int32_t distance;
        bool hit;
    };
    const Case cases[] = {{0, true},     {1000, true},  {1199, true},  {1200, false}, {1500, false},
                          {1699, false}, {1700, true},  {2000, true},  {2399, true},  {2400, false},
                          {3000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        BeginRun(7);
        PlacePlayer(OwnerX() + c.distance, OwnerZ());
        Launch(&g_SceneE19BlastProgram, {0, 0, 0, 0});
        const std::vector<int32_t> live = RunTracking(0);
        ASSERT_FALSE(live.empty());
        EXPECT_EQ(live.front(), 0);
        // Its 104th step, in frame 103, ends it.
        EXPECT_EQ(live.back(), kBlastFrames - 2);
        EXPECT_EQ(int32_t(live.size()), kBlastFrames - 1);
        EXPECT_EQ(hits_, c.hit ? std::vector<int32_t>{kExplosionFrom} : std::vector<int32_t>{});
        EndRun();
    }
}

// The counter lets one hit through per blast: a player whose counter only
// comes back to 1 late in the explosion is hit then, once; one whose counter
// comes back after the explosion is not hit at all.
TEST_F(E19ProgramsTest, BlastHitsWhenTheCounterAllows) {
    for (int32_t release : {kExplosionFrom + 10, kExplosionTo, kExplosionTo + 1}) {
        SCOPED_TRACE(release);
        BeginRun(9);
        PlacePlayer(OwnerX() + 2000, OwnerZ());
        Launch(&g_SceneE19BlastProgram, {0, 0, 0, 0});
        while (Running()) {
            // Held at 2 (the runtime lowers it to 1 at `release`).
            if (frame_ < release) owner_state_.core_flags = (owner_state_.core_flags & ~(0x3Fu << 24)) | (3u << 24);
            Step();
        }
        EXPECT_EQ(hits_, release <= kExplosionTo ? std::vector<int32_t>{release} : std::vector<int32_t>{});
        EndRun();
    }
}

// Its two sounds come on the gathering's second frame, and only with an
// archive.
TEST_F(E19ProgramsTest, BlastSoundsOnItsSecondFrame) {
    for (bool archive : {true, false}) {
        BeginRun(3);
        if (archive) UseModels(kBlastKeys);
        Launch(&g_SceneE19BlastProgram, {0, 0, 0, 0});
        RunTracking(0);
        std::vector<std::pair<int32_t, int32_t>> heard;
        for (const auto& s : sounds_) heard.push_back({s.id, s.frame});
        using Heard = std::vector<std::pair<int32_t, int32_t>>;
        const Heard expected = archive ? Heard{{1507, 1}, {1508, 1}} : Heard{};
        EXPECT_EQ(heard, expected);
        EndRun();
        g_GameState.loaded_scene_archive = nullptr;
    }
}

// Each of the five models may be missing from the archive: that model stays
// null and undrawn, the others are drawn, and the blast runs its 104 frames
// and hits as with all five.
TEST_F(E19ProgramsTest, BlastRunsOnWithAnyModelMissing) {
    for (int missing = -1; missing <= 5; ++missing) {
        SCOPED_TRACE(missing);
        std::vector<uint32_t> keys;
        for (int i = 0; i < 5; ++i)
            if (missing != 5 && i != missing) keys.push_back(kBlastKeys[size_t(i)]);
        UseModels(keys);
        BeginRun(11);
        PlacePlayer(OwnerX() + 1000, OwnerZ());
        Launch(&g_SceneE19BlastProgram, {0, 0, 0, 0});
        Step();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(*kBlastModels[i] == nullptr, missing == 5 || i == missing) << "model " << i;
        const std::vector<int32_t> live = RunTracking(0);
        EXPECT_EQ(live.back(), kBlastFrames - 2);
        EXPECT_EQ(hits_, std::vector<int32_t>{kExplosionFrom});
        EndRun();
        g_GameState.loaded_scene_archive = nullptr;
    }
}

// The homing program: the spin-ray burst from frame 11 for 48 frames, then
// the homing burst's twenty fireballs, one every other frame, fanned over
// five yaws by launch index; a far player gets fireballs 500 of pitch
// flatter than a near one; fireballs fly straight until their speed passes
// 39.
TEST_F(E19ProgramsTest, SpinRaysThenTwentyHomingFireballs) {
    for (int32_t distance : {1000, 2600}) {
        SCOPED_TRACE(distance);
        BeginRun(21);
        const auto launch = EnemyModel::JointPoint(0);
        PlacePlayer(launch[0] + distance, launch[2] - 500);
        Launch(&g_SceneE19HomingProgram, {0, 5, 6, 7});
        EXPECT_EQ(g_SceneE19HomingBurstParams[0], 5);
        EXPECT_EQ(g_SceneE19HomingBurstParams[1], 6);
        std::vector<int32_t> spin, homing;
        std::map<int, std::vector<int16_t>> pitches;  // launch index: pitch after each of its first steps
        std::set<int> indices;
        while (Running() && frame_ < 400) {
            const int32_t f = frame_;
            Step();
            for (const FieldFxTaskSlot& s : Owner()->tasks.slots) {
                if (s.id == 1) spin.push_back(f);
                if (s.id == 0) homing.push_back(f);
            }
            for (auto* p : Particles<SceneE19HomingParticle>(0)) {
                indices.insert(p->position.pad);
                if (p->state == 1 && p->timer <= 6) pitches[p->position.pad].push_back(p->angles.vx);
            }
        }
        ASSERT_FALSE(spin.empty());
        EXPECT_EQ(spin.front(), 11);
        EXPECT_EQ(int32_t(spin.size()), 47) << "its 48th step ends it";
        ASSERT_FALSE(homing.empty());
        EXPECT_EQ(homing.front(), 11 + 48);
        EXPECT_EQ(int32_t(indices.size()), 20);
        EXPECT_EQ(*indices.rbegin(), 19);
        for (const auto& [index, seen] : pitches) {
            ASSERT_FALSE(seen.empty());
            const int16_t first = seen.front();
            if (distance > 1899) {
                EXPECT_TRUE(first >= -390 && first <= 633) << first;
            } else {
                EXPECT_TRUE(first >= -890 && first <= 133) << first;
            }
            // Four flying steps straight; the fifth, at a speed of 40, turns.
            ASSERT_GE(seen.size(), 6u);
            for (size_t k = 1; k <= 4; ++k) EXPECT_EQ(seen[k], first) << "index " << index;
        }
        EndRun();
    }
}

// The spin-ray burst's particles: 26 blades on its first step, a ray every
// fourth frame (16 at most), a glow every other frame; all gone with it.
TEST_F(E19ProgramsTest, SpinRayBurstParticles) {
    BeginRun(5);
    Launch(&g_SceneE19HomingProgram, {0, 0, 0, 0});
    int32_t most_rays = 0, blades_first = -1;
    while (Running() && frame_ < 59) {
        Step();
        int32_t rays = 0, blades = 0;
        for (auto* p : Particles<SceneSpinRay>(1)) {
            rays += p->state == 0;
            blades += p->state == 1;
        }
        if (blades_first < 0 && blades > 0) blades_first = blades;
        most_rays = std::max(most_rays, rays);
    }
    EXPECT_EQ(blades_first, 26);
    EXPECT_EQ(most_rays, 11) << "rays at timers 4, 8, ..., 44 while the burst lives";
    EXPECT_TRUE(Particles<SceneSpinRay>(1).empty());
    EndRun();
}

// The ember flare stuns the player through its rise and eruption (48
// frames), then hits once on the strike's first frame, and only when the
// counter allows it then.
TEST_F(E19ProgramsTest, EmberFlareStunsThenHitsOnTheStrikesFirstFrame) {
    constexpr int32_t kSpawn = 16, kStrike = kSpawn + 16 + 32;
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        BeginRun(13);
        Core().stateFlags &= ~COMBATANT_STUNNED;
        Launch(&g_SceneE19EmberProgram, {0, 0, 0, 0});
        std::vector<int32_t> stunned;
        int32_t end = -1;
        while (Running() && frame_ < 400) {
            const int32_t f = frame_;
            if (!allowed && f == kStrike)
                owner_state_.core_flags = (owner_state_.core_flags & ~(0x3Fu << 24)) | (3u << 24);
            Step();
            if (Stunned()) stunned.push_back(f);
            if (Owner()->tasks.count == 0 && end < 0 && f > kSpawn) end = f;
        }
        ASSERT_FALSE(stunned.empty());
        EXPECT_EQ(stunned.front(), kSpawn);
        EXPECT_EQ(stunned.back(), kStrike - 2) << "the eruption's 32nd frame ends the stun";
        EXPECT_EQ(int32_t(stunned.size()), kStrike - 1 - kSpawn);
        EXPECT_EQ(hits_, allowed ? std::vector<int32_t>{kStrike} : std::vector<int32_t>{});
        EndRun();
    }
}

// The twin glow's 32 sparks come at once from the shock centre under joint
// 6: state 0 up to 128 off it on x and z, state 1 at it, all unspun however
// the list's records were left.
TEST_F(E19ProgramsTest, TwinGlowSparksStartAtTheShockUnspun) {
    BeginRun(17);
    Launch(&g_SceneE19TwinGlowProgram, {0, 0, 0, 0});
    const auto a = EnemyModel::JointPoint(6);
    int32_t made_at = -1;
    while (Running() && frame_ < 200) {
        const int32_t f = frame_;
        Step();
        const auto sparks = Particles<RoomDampedSpark>(0);
        if (made_at < 0 && !sparks.empty()) {
            made_at = f;
            EXPECT_EQ(sparks.size(), 32u);
            for (const RoomDampedSpark* s : sparks) {
                // One step since: moved by its velocity once.
                const int32_t x = s->x - s->vx, z = s->z - s->vz;
                if (s->state == 0) {
                    EXPECT_LE(std::abs(x - a[0]), 129);
                    EXPECT_LE(std::abs(z - (a[2] - 32)), 129);
                    EXPECT_EQ(s->w, 0);
                } else {
                    EXPECT_EQ(s->w, 20);
                }
            }
        }
    }
    EXPECT_EQ(made_at, 14);
    EndRun();
}

// The glint ribbon: sparks for 12 frames, two a frame, unspun; the ribbons'
// alpha falls by 16 from timer 13 and rests at 0 until the task ends with
// its last spark.
TEST_F(E19ProgramsTest, GlintRibbonFadesAndEndsWithItsSparks) {
    BeginRun(19);
    Launch(&g_SceneE19GlintRibbonProgram, {0, 0, 0, 0});
    std::vector<int16_t> alphas;
    int32_t most = 0;
    while (Running() && frame_ < 200) {
        Step();
        if (Owner()->tasks.count == 0) break;
        const auto* r = reinterpret_cast<const RoomGlintRibbon*>(Owner()->tasks.slots[0].start);
        alphas.push_back(r->alpha);
        const auto sparks = Particles<RoomDampedSpark>(0);
        most = std::max(most, int32_t(sparks.size()));
        for (const RoomDampedSpark* s : sparks) {
            if (s->timer == 1) EXPECT_EQ(s->w, s->state == 0 ? 0 : 32);
        }
    }
    EXPECT_EQ(most, 24);
    ASSERT_GE(alphas.size(), 24u);
    EXPECT_EQ(alphas[11], 128);
    EXPECT_EQ(alphas[12], 112);
    EXPECT_EQ(alphas[19], 0);
    EXPECT_EQ(alphas.back(), 0);
    // The last floor spark, made in frame 11, ends in frame 34, and the task
    // with its empty list in frame 35.
    EXPECT_EQ(alphas.size(), 35u);
    EndRun();
}

// The jitter sparks run only for the enemy in the first primary slot whose
// command value stays above 10.
TEST_F(E19ProgramsTest, JitterSparksNeedTheFirstSlotsEnemy) {
    struct Case {
        const char* what;
        bool first_slot;
        int32_t value;
        bool runs;
    };
    const Case cases[] = {{"the first slot's enemy", true, 11, true},
                          {"a command value of 10", true, 10, false},
                          {"another slot", false, kCommandValue, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BeginRun(23);
        owner_state_.control10 = c.value;
        int32_t other = -1;
        if (!c.first_slot) {
            BindProgram(150, &g_SceneE19OrbitProgram);
            other = Start(150);
        }
        Launch(&g_SceneE19JitterSparkProgram, {0, 0, 0, 0});
        EXPECT_EQ(slot_ == 0, c.first_slot);
        for (int i = 0; i < 3; ++i) Step();
        EXPECT_EQ(Owner()->tasks.count == 1, c.runs);
        if (c.runs) {
            owner_state_.control10 = 10;
            Step();
            EXPECT_EQ(Owner()->tasks.count, 0);
        }
        EndRun();
        if (other >= 0 && Slot(other)->state == PM_STATE_RUNNING) Op(kOpStop, {other});
        Frame();
        Frame();
        owner_state_.control10 = kCommandValue;
    }
}

// Every class and program of the scene under random sends (107) and
// queries (108) for 400 frames, with the blast's models present or missing,
// on an enemy model of 12 parts (most joints named are missing): nothing
// reads or writes out of bounds (the sanitizers watch), hits stay apart as
// their counters say, and the action byte is only ever 1, 2 or 4.
TEST_F(E19ProgramsTest, EverythingRunsOnRandomSends) {
    const FieldFxTaskProgram* const programs[] = {&g_SceneE19BlastProgram,       &g_SceneE19HomingProgram,
                                                  &g_SceneE19EmberProgram,       &g_SceneE19OrbitProgram,
                                                  &g_SceneE19GlintRibbonProgram, &g_SceneE19TwinGlowProgram,
                                                  &g_SceneE19JitterSparkProgram};
    std::mt19937 rng(0xE1955);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    auto value = [&] {
        switch (pick(0, 3)) {
        case 0: return 0;
        case 1: return pick(-8, 8);
        case 2: return pick(999990, 1000010);
        default: return pick(-40000, 40000);
        }
    };
    const int sets = vntest::LongRunCases(2, 20);
    for (int set = 0; set < sets; ++set) {
        for (int models = 0; models < 2; ++models) {
            for (int parts : {12, kEnemyJoints}) {
                SCOPED_TRACE("set " + std::to_string(set) + " models " + std::to_string(models) + " parts " +
                             std::to_string(parts));
                enemy_model_.Attach(owner_, parts);
                for (const FieldFxTaskProgram* program : programs) {
                    UseModels(models ? kBlastKeys : std::vector<uint32_t>{});
                    BeginRun(uint32_t(pick(0, 0x7FFFFFFF)));
                    owner_state_.control10 = value();
                    int32_t px = pick(-3000, 3000), pz = pick(-3000, 3000);
                    const int32_t dx = pick(-20, 20), dz = pick(-20, 20);
                    Launch(program, {0, value(), value(), value()});
                    for (int i = 0; i < 400 && Running(); ++i) {
                        if (pick(0, 30) == 0) Op(kOpSend, {slot_, pick(0, 2), value(), value(), value()});
                        if (pick(0, 30) == 0) Op(kOpQuery, {slot_, pick(0, 30), value(), value()});
                        if (pick(0, 40) == 0) owner_state_.control10 = value();
                        PlacePlayer(px, pz);
                        px += dx;
                        pz += dz;
                        Step();
                        ASSERT_TRUE(action_byte_ == 1 || action_byte_ == 2 || action_byte_ == 4);
                    }
                    for (size_t i = 1; i < hits_.size(); ++i) EXPECT_GE(hits_[i] - hits_[i - 1], 24);
                    EndRun();
                    g_GameState.loaded_scene_archive = nullptr;
                }
                // The grab with the enemy's modes, frames and command value at
                // random, links to a word that outlives it, and stops.
                int32_t word = 0;
                for (int run = 0; run < 3; ++run) {
                    g_CurrentEntity = &owner_;
                    Bind(kGrabId, &g_SceneE19GrabClass);
                    const int32_t slot = Start(kGrabId);
                    ASSERT_GE(slot, 0);
                    const uint8_t modes[] = {16, 16, 13, 13, 12, 2, 0};
                    const auto live = [&] {
                        return Slot(slot)->state == PM_STATE_NEW || Slot(slot)->state == PM_STATE_RUNNING;
                    };
                    for (int f = 0; f < 400 && live(); ++f) {
                        switch (pick(0, 14)) {
                        case 0: Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&word), 0, 0); break;
                        case 1: Pm_SendCmd(slot, 0, pick(0, 30), value(), value(), value()); break;
                        case 2: owner_.mode = modes[pick(0, 6)]; break;
                        case 3: Anim(owner_.mode, uint8_t(pick(0, 60)), pick(-2, 60), pick(-2, 60)); break;
                        case 4: owner_state_.control10 = value(); break;
                        case 5: Core().curHP = uint16_t(pick(0, 2) * 50); break;
                        case 6: PlacePlayer(pick(-1200, 400), pick(-800, 400)); break;
                        default: Advance(); break;
                        }
                        Frame();
                    }
                    if (live()) Op(kOpStop, {slot});
                    EXPECT_FALSE(Held());
                    Frame();
                    Frame();
                    Core().curHP = kPlayerHp;
                    owner_state_.control10 = kCommandValue;
                }
            }
        }
    }
    enemy_model_.Attach(owner_, kEnemyJoints);
}

}  // namespace
}  // namespace modulestest::e19test
