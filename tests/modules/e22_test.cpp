// Event scene E22's programs on their edges: the swirl bolt's aim, radius,
// single hit, descent and shake; the link beams' chains and fading ribbons;
// the ember column's wobble; the player gate that clears and tests the
// touch-attack flag; and the effect models missing from the scene archive.
#include <algorithm>
#include <cmath>

#include "e22_world.h"

namespace modulestest::e22test {
namespace {


class E22Test : public E22World {
protected:
    void SetUp() override {
        E22World::SetUp();
        UseScene(2);
        PlacePlayer(kAimX, kAimZ);
    }

    // The record of the live task with callback `id`, or null.
    template <typename T>
    T* Task(int id) {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == id) return reinterpret_cast<T*>(s.start);
        return nullptr;
    }
    int32_t LiveTask(int id) { return Task<uint8_t>(id) != nullptr ? 1 : 0; }

    // Starts the swirl bolt aimed at the player, with `radius` sent unless
    // it is null.
    void StartSwirl(const int32_t* radius) {
        Launch(&g_SceneE22SwirlBoltProgram, {1, 0, 0, 0}, kProgramId);
        if (radius != nullptr) Op(roomlibtest::kOpSend, {slot_, 0, *radius, 0, 0});
    }
};

TEST_F(E22Test, TheBlastTargetTakesThePlayersAimAndARadiusOfAtLeastOne) {
    struct Case {
        intptr_t sent;
        int32_t stored;
    };
    const Case cases[] = {{-70000, 1}, {-3, 1}, {0, 1}, {1, 1}, {250, 250}, {40000, 40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        SceneE22_ResetModule();
        PlacePlayer(kAimX, kAimZ);
        const intptr_t at = SceneE22_ConfigureBlastTarget(1, 999, 0, 0);
        EXPECT_EQ(at, reinterpret_cast<intptr_t>(&g_SceneE22BlastTarget));
        EXPECT_EQ(g_SceneE22BlastTarget.x, kAimX);
        EXPECT_EQ(g_SceneE22BlastTarget.y, roomlibtest::kFloorY);
        EXPECT_EQ(g_SceneE22BlastTarget.z, kAimZ);
        EXPECT_EQ(g_SceneE22BlastTarget.radius, 0) << "an aim leaves the radius";
        // Any command but 1 sets the radius and leaves the aim.
        PlacePlayer(100, 100);
        EXPECT_EQ(SceneE22_ConfigureBlastTarget(7, c.sent, 0, 0), at);
        EXPECT_EQ(g_SceneE22BlastTarget.radius, c.stored);
        EXPECT_EQ(g_SceneE22BlastTarget.x, kAimX);
    }
    // The other initialize callbacks store nothing and give the anchor.
    for (auto init : {SceneE22_GetBurstAnchor, SceneE22_EmberColumnConfigure, SceneE22_EmberDriftConfigure}) {
        EXPECT_EQ(init(1, 5, 6, 7), reinterpret_cast<intptr_t>(&g_SceneE22BurstAnchor));
        EXPECT_EQ(g_SceneE22BlastTarget.radius, 40000);
    }
}

// The quake tests the player once, on its sixth frame: inside the radius
// then means one hit; outside then means none, wherever the player goes
// later. With no radius sent only the player's own collision radius counts.
TEST_F(E22Test, TheSwirlBoltHitsOnlyWhenThePlayerIsInsideOnTheQuakesSixthFrame) {
    struct Case {
        const char* what;
        bool send_radius;
        int32_t radius;
        int32_t own;           // the player's collision radius
        int32_t dx;            // the player's offset from the aim on the sixth frame
        int32_t later_dx;      // and after it
        int32_t hits;
    };
    const Case cases[] = {
        {"inside", true, 300, 0, 200, 200, 1},
        {"just outside", true, 300, 0, 300, 300, 0},
        {"outside, then inside", true, 300, 0, 900, 0, 0},
        {"inside, then outside", true, 300, 0, 0, 3000, 1},
        {"radius 0 stored as 1, on the aim", true, 0, 0, 0, 0, 1},
        {"no radius sent, on the aim", false, 0, 0, 0, 0, 0},
        {"no radius sent, own radius reaches", false, 0, 120, 100, 100, 1},
        {"no radius sent, own radius short", false, 0, 120, 130, 130, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneE22_ResetModule();
        BeginRun(77);
        ClearPlayer();
        player_.render_object.hit_cylinder.radius = int16_t(c.own);
        PlacePlayer(kAimX, kAimZ);
        StartSwirl(c.send_radius ? &c.radius : nullptr);
        int32_t quake_frame = -1;
        while (Running() && frame_ < 400) {
            auto* quake = Task<SceneE22QuakeBlast>(3);
            if (quake != nullptr && quake_frame < 0) quake_frame = frame_ - quake->timer;
            // The quake's step that takes its timer to 6 tests the player.
            const bool before = quake == nullptr || quake->timer < 6;
            PlacePlayer(kAimX + (before ? c.dx : c.later_dx), kAimZ);
            Step();
        }
        EXPECT_FALSE(Running());
        ASSERT_EQ(int(hits_.size()), c.hits);
        if (c.hits == 1) {
            EXPECT_EQ(hits_[0], quake_frame + 5) << "the quake's sixth step";
            EXPECT_EQ(Counter(), 0u);
        }
        EndRun();
        player_.render_object.hit_cylinder.radius = 0;
    }
}

// A swirl bolt that never received a send has no argument: its stages aim
// where the module's target stands (here a target a room load left at the
// origin, then one an earlier aim set) instead of reading through nothing.
TEST_F(E22Test, ASwirlBoltWithoutASendAimsAtTheModulesTarget) {
    for (bool aimed : {false, true}) {
        SCOPED_TRACE(aimed ? "aimed before" : "reset target");
        SceneE22_ResetModule();
        if (aimed) {
            SceneE22_ConfigureBlastTarget(1, 0, 0, 0);
            SceneE22_ConfigureBlastTarget(0, 250, 0, 0);
        }
        BeginRun(4);
        ClearPlayer();
        Launch(&g_SceneE22SwirlBoltProgram, {}, kProgramId);
        SceneE22SweepBolt* bolt = nullptr;
        while (Running() && frame_ < 400) {
            Step();
            if (bolt == nullptr) bolt = Task<SceneE22SweepBolt>(2);
        }
        EXPECT_FALSE(Running());
        ASSERT_NE(bolt, nullptr);
        EXPECT_EQ(bolt->origin.vx, aimed ? kAimX : 0);
        EXPECT_EQ(bolt->origin.vz, aimed ? kAimZ : 0);
        // The player stands on the aim: only a target there with a radius hits.
        EXPECT_EQ(hits_.size(), aimed ? 1u : 0u);
        EndRun();
    }
}

// The sweep bolt's tip comes down from 4800 short of the target and lands
// on it exactly at its sixteenth step, its body 320 short; the impact then
// stuns the player on every step and shakes the picture on steps 1 to 8
// only, the sign flipping from step to step.
TEST_F(E22Test, TheSweepBoltLandsOnTheTargetThenStunsAndShakes) {
    const int32_t radius = 300;
    BeginRun(5);
    ClearPlayer();
    StartSwirl(&radius);
    while (Task<SceneE22SweepBolt>(2) == nullptr) Step();
    const GteShortVector target{g_SceneE22BlastTarget.x, g_SceneE22BlastTarget.y, g_SceneE22BlastTarget.z, 0};
    auto distance = [&](int32_t x, int32_t y, int32_t z) {
        const double dx = x - target.vx, dy = y - target.vy, dz = z - target.vz;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    auto newest_trail = [&]() -> const RoomOrbitTrailParticle* {
        const RoomOrbitTrailParticle* last = nullptr;
        for (auto* p : Particles<RoomOrbitTrailParticle>(2))
            if (p->state == kSceneE22Trail && p->timer == 1) last = p;
        return last;
    };
    // Created this frame and stepped once: the first trail point.
    auto* bolt = Task<SceneE22SweepBolt>(2);
    ASSERT_EQ(bolt->sweep, 1);
    const RoomOrbitTrailParticle* first = newest_trail();
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(distance(first->x, first->y, first->z), 4800, 2);
    EXPECT_LT(first->y, target.vy) << "it comes down from above";
    while (bolt->sweep < 16) {
        EXPECT_FALSE(Stunned());
        Step();
    }
    const RoomOrbitTrailParticle* landing = newest_trail();
    ASSERT_NE(landing, nullptr);
    // On the target to the unit: the body's point and the tip's offset are
    // turned separately, each rounded.
    EXPECT_NEAR(landing->x, target.vx, 1);
    EXPECT_NEAR(landing->y, target.vy, 1);
    EXPECT_NEAR(landing->z, target.vz, 1);
    EXPECT_NEAR(distance(bolt->position.vx, bolt->position.vy, bolt->position.vz), 320, 2);
    EXPECT_EQ(bolt->state, 1);
    // The impact: 24 steps, the last one ending the task and the stun.
    std::vector<int32_t> shakes;
    for (int step = 1; step <= 24; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(LiveTask(2), 1);
        const bool shook = StepShake() != 0;
        EXPECT_EQ(shook, step <= 8);
        if (shook) shakes.push_back(ShakeY());
        EXPECT_EQ(Stunned(), step < 24);
    }
    EXPECT_EQ(LiveTask(2), 0);
    ASSERT_EQ(shakes.size(), 8u);
    for (int k = 1; k <= 8; ++k) {
        const int32_t size = 2 * rcos(k * 1024 / 8) / 4096;
        EXPECT_EQ(shakes[k - 1], (k & 1) != 0 ? size : -size) << "step " << k;
    }
    EXPECT_EQ(shakes[0], 1);
    EXPECT_EQ(shakes[1], -1);
    // The cracks lasted until the sweep bolt ended: nothing sets their stop.
    EXPECT_EQ(g_SceneE22TwistBeamStop, 0);
}

// A model missing from the scene archive, or no archive at all, leaves that
// model's pointer null and its draws out; every stage runs on, the quake
// still hits, and the run ends on the same frame as with every model there.
TEST_F(E22Test, MissingModelsAreLeftUndrawnAndTheStagesRunOn) {
    struct Case {
        const char* what;
        std::vector<uint32_t> keys;  // the models the archive holds
        bool archive;
    };
    const Case cases[] = {
        {"every model", kSceneModels, true},
        {"no bolt model", {kSceneE22QuakeModel0Key, kSceneE22QuakeModel1Key}, true},
        {"no quake model 0", {kSceneE22BoltModelKey, kSceneE22QuakeModel1Key}, true},
        {"no quake model 1", {kSceneE22BoltModelKey, kSceneE22QuakeModel0Key}, true},
        {"no models", {}, true},
        {"no archive", {}, false},
    };
    const int32_t radius = 300;
    int32_t end_frame = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        roomlibtest::AttackArchive archive;
        archive.Sounds(kSceneSounds);
        if (!c.keys.empty()) archive.Models(c.keys);
        g_GameState.loaded_scene_archive = c.archive ? archive.data() : nullptr;
        SceneE22_ResetModule();
        BeginRun(11);
        ClearPlayer();
        StartSwirl(&radius);
        bool quake_seen = false;
        while (Running() && frame_ < 400) {
            Step();
            if (Task<SceneE22QuakeBlast>(3) != nullptr) quake_seen = true;
        }
        ASSERT_FALSE(Running());
        EXPECT_TRUE(quake_seen);
        EXPECT_EQ(hits_.size(), 1u);
        if (end_frame < 0) end_frame = frame_;
        EXPECT_EQ(frame_, end_frame);
        auto has = [&](uint32_t key) {
            return c.archive && std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end();
        };
        EXPECT_EQ(g_SceneE22BoltModel != nullptr, has(kSceneE22BoltModelKey));
        EXPECT_EQ(g_SceneE22QuakeModel0 != nullptr, has(kSceneE22QuakeModel0Key));
        EXPECT_EQ(g_SceneE22QuakeModel1 != nullptr, has(kSceneE22QuakeModel1Key));
        EndRun();
    }
    g_GameState.loaded_scene_archive = nullptr;
}

// Program A lays joint set 0's beam first and set 1's 17 frames later;
// program B the other way round. A beam sparks for 32 steps, then fades its
// ribbons by 16 a step and ends with its last spark, never hitting.
TEST_F(E22Test, LinkBeamsDrawTheirChainsInTurnAndFade) {
    struct Case {
        const FieldFxTaskProgram* program;
        int16_t first, second;
    };
    for (const Case& c : {Case{&g_SceneE22LinkBeamProgramA, 0, 1}, Case{&g_SceneE22LinkBeamProgramB, 1, 0}}) {
        BeginRun(3);
        Launch(c.program, {0, 0, 0, 0}, kProgramId);
        std::vector<std::pair<int32_t, int16_t>> starts;  // frame, joint set
        std::vector<int16_t> alphas;                      // the first beam's, step by step
        SceneE22LinkBeam* first = nullptr;
        while (Running() && frame_ < 200) {
            Step();
            for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
                if (s.id != 1) continue;
                auto* beam = reinterpret_cast<SceneE22LinkBeam*>(s.start);
                if (beam->timer == 1) starts.emplace_back(frame_ - 1, beam->jointSet);
                if (first == nullptr) first = beam;
                // No task is spawned after the second beam: the first's
                // record is never taken again.
                if (beam == first) alphas.push_back(beam->alpha);
            }
        }
        EXPECT_FALSE(Running());
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_EQ(starts[0].second, c.first);
        EXPECT_EQ(starts[1].second, c.second);
        EXPECT_EQ(starts[1].first - starts[0].first, 17);
        // 128 for 32 steps, then 112 down to 16; the step that takes it to 0
        // is the one its list runs empty on.
        ASSERT_EQ(alphas.size(), 39u);
        for (size_t i = 0; i < 32; ++i) EXPECT_EQ(alphas[i], 128) << i;
        for (size_t i = 32; i < 39; ++i) EXPECT_EQ(alphas[i], 128 - 16 * int(i - 31)) << i;
        EXPECT_TRUE(hits_.empty()) << "link beams never hit";
        EndRun();
    }
}

// Ribbons at alpha 0 are still drawn: each draw takes a new pair into both
// histories.
TEST_F(E22Test, LinkBeamRibbonsAreStillDrawnAtAlphaZero) {
    BeginRun(3);
    Launch(&g_SceneE22LinkBeamProgramA, {0, 0, 0, 0}, kProgramId);
    Step();
    auto* beam = reinterpret_cast<SceneE22LinkBeam*>(Owner()->tasks.slots[0].start);
    ASSERT_EQ(Owner()->tasks.slots[0].id, 1);
    for (int i = 0; i < 5; ++i) {
        beam->alpha = 0;
        beam->trailA[0].head.pad = beam->trailB[0].head.pad = 0;
        Step();
        EXPECT_EQ(beam->trailA[0].head.pad, 1) << i;
        EXPECT_EQ(beam->trailB[0].head.pad, 1) << i;
    }
    // Below 0 nothing is drawn.
    beam->alpha = -1;
    beam->trailA[0].head.pad = beam->trailB[0].head.pad = 0;
    Step();
    EXPECT_EQ(beam->trailA[0].head.pad, 0);
    EXPECT_EQ(beam->trailB[0].head.pad, 0);
    EndRun();
}

// A wobbling spark whose drift is stopped circles in the x-y plane and is
// back where it began after 16 frames; z never moves.
TEST_F(E22Test, TheEmberColumnsWobblingSparksCircleEverySixteenFrames) {
    BeginRun(9);
    Launch(&g_SceneE22EmberColumnProgram, {0, 0, 0, 0}, kProgramId);
    RoomOrbitTrailParticle* spark = nullptr;
    while (spark == nullptr && frame_ < 60) {
        Step();
        for (auto* p : Particles<RoomOrbitTrailParticle>(0))
            if (p->state == kSceneE22Wobble && p->timer == 1) spark = p;
    }
    ASSERT_NE(spark, nullptr);
    spark->heading[0] = spark->heading[1] = spark->heading[2] = 0;
    spark->y = int16_t(roomlibtest::kFloorY - 2000);
    const RoomOrbitTrailParticle start = *spark;
    int32_t min_x = start.x, max_x = start.x, min_y = start.y, max_y = start.y;
    for (int i = 0; i < 16; ++i) {
        Step();
        EXPECT_EQ(spark->z, start.z);
        min_x = std::min<int32_t>(min_x, spark->x);
        max_x = std::max<int32_t>(max_x, spark->x);
        min_y = std::min<int32_t>(min_y, spark->y);
        max_y = std::max<int32_t>(max_y, spark->y);
    }
    EXPECT_NEAR(spark->x, start.x, 3);
    EXPECT_NEAR(spark->y, start.y, 3);
    // A circle of radius about 40 x 16 / (2 pi): some 100 across.
    EXPECT_GT(max_x - min_x, 150);
    EXPECT_GT(max_y - min_y, 150);
    EndRun();
}

// The gate clears the touch-attack flag when it starts, so only a touch
// that lands while it waits plays the burst (28 frames); after 100 frames
// without one the burst ends on its first step and draws nothing.
TEST_F(E22Test, TheRingBurstPlaysOnlyForATouchLandingWhileTheGateWaits) {
    struct Case {
        const char* what;
        int32_t land;  // the frame before which the flag goes up; -2 before the start, -1 never
        bool plays;
    };
    const Case cases[] = {
        {"a touch during the wait", 30, true},
        {"a touch on the gate's last frame", 99, true},
        {"a flag left from before", -2, false},
        {"no touch", -1, false},
    };
    const GteShortVector untouched{1111, 2222, 3333, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BeginRun(21);
        ClearPlayer();
        g_SceneE22BurstAnchor = untouched;
        if (c.land == -2) player_state_.flags |= kSceneE22TouchLanded;
        Launch(&g_SceneE22RingBurstProgram, {0, 0, 0, 0}, kProgramId);
        int32_t burst_frames = 0, burst_start = -1;
        while (Running() && frame_ < 300) {
            if (frame_ == c.land) player_state_.flags |= kSceneE22TouchLanded;
            Step();
            if (frame_ == 1) {
                EXPECT_EQ(player_state_.flags & kSceneE22TouchLanded, 0) << "the gate clears the flag";
            }
            if (LiveTask(0)) {
                if (burst_start < 0) burst_start = frame_ - 1;
                ++burst_frames;
            }
        }
        EXPECT_FALSE(Running());
        if (c.plays) {
            EXPECT_EQ(burst_start, c.land + 1) << "the burst starts the frame after the gate opens";
            EXPECT_EQ(burst_frames, 28) << "ages 0 to 27, the step at 28 ending it";
            EXPECT_EQ(g_SceneE22BurstAnchor.vx, kAimX);
            EXPECT_EQ(g_SceneE22BurstAnchor.vz, kAimZ);
        } else {
            EXPECT_EQ(burst_frames, 0);
            EXPECT_EQ(frame_, 103) << "the gate's 100 frames, the burst's one step, the script's end";
            EXPECT_EQ(g_SceneE22BurstAnchor.vx, untouched.vx) << "nothing drawn";
            EXPECT_EQ(g_SceneE22BurstAnchor.vz, untouched.vz);
        }
        EXPECT_TRUE(hits_.empty()) << "the ring burst never hits";
        EndRun();
    }
}

}  // namespace
}  // namespace modulestest::e22test
