// The edges of event scenes E18 and E20 and the faults they mend: hits at
// most once, the fourth pulse ring's reach and its 25 steps, emitters that
// find their list full, joints taken within the owner's model of any size,
// the orb's command slots, its wait without a slot, glides of duration 0,
// the strike's cooldown and rules, and the sparks' bounce.
#include <algorithm>

#include "fieldfx/effect_packets.h"
#include "libgpu/libgpu.h"
#include "scene_world.h"

namespace modulestest::scenes {
namespace {

using roomlibtest::kOpSend;

class SceneEdgesTest : public SceneWorld {
protected:
    // Steps until task `id` of the process is live (at most `limit` frames).
    FieldFxTaskSlot* RunUntilTask(uint16_t id, int32_t limit = 200) {
        for (int32_t i = 0; i < limit && Running(); ++i) {
            for (FieldFxTaskSlot& s : Owner()->tasks.slots)
                if (s.id == id) return &s;
            Step();
        }
        return nullptr;
    }
    static FieldFxCallbackList* ListOf(FieldFxTaskSlot* s) { return reinterpret_cast<FieldFxCallbackList*>(s->end); }
    static FieldFxCallbackListEntry* Entry(FieldFxCallbackList* list, int32_t i) {
        return reinterpret_cast<FieldFxCallbackListEntry*>(reinterpret_cast<uint8_t*>(list) + sizeof *list +
                                                           i * list->stride);
    }
    static int32_t Live(FieldFxCallbackList* list) {
        int32_t n = 0;
        for (int32_t i = 0; i < list->count; ++i) n += Entry(list, i)->active != 0;
        return n;
    }

    // The orb's record, or null once it has ended.
    SceneE20TrailEffect* Orb() {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == 0) return reinterpret_cast<SceneE20TrailEffect*>(s.start);
        return nullptr;
    }
    void Send(int32_t command, int32_t index, int32_t value, int32_t z) {
        Op(kOpSend, {slot_, command, index, value, z});
    }
    // Runs until the orb's phase is `phase` at the start of its timer.
    bool RunUntilPhase(int16_t phase, int32_t limit = 400) {
        for (int32_t i = 0; i < limit && Running(); ++i) {
            if (Orb() != nullptr && Orb()->phase == phase && Orb()->timer == 0) return true;
            Step();
        }
        return false;
    }
};

// ---- E18 ----

// A blade and a pulse ring hit once each, though the player stays in range.
TEST_F(SceneEdgesTest, ABladeAndAPulseRingHitAtMostOnce) {
    for (const FieldFxTaskProgram* program : {&g_SceneE18ShellProgram, &g_SceneE18PulseProgram}) {
        SCOPED_TRACE(program == &g_SceneE18ShellProgram ? "blades" : "pulse");
        BeginRun(7);
        StandNear(true);
        owner_.mode = 7;  // the shell ends once the animation reaches frame 11
        owner_.anim.fixed = 0;
        Launch(program);
        for (int32_t f = 0; f < 300 && Running(); ++f) {
            owner_.anim.fixed += 1 << 16;
            Step();
        }
        EXPECT_FALSE(Running());
        EXPECT_EQ(hits_.size(), 1u);
        EndRun();
    }
}

// The fourth ring tests the player in its first 25 steps, its reach
// (3 x rsin(24 x step)) >> 3 growing: a player just inside the first
// step's reach is hit in that step, one just inside the 25th step's in the
// 25th, one at exactly that reach never (the ring's size falls below 64 in
// that step, after its test).
TEST_F(SceneEdgesTest, TheFourthPulseRingReachesOnlyInItsFirst25Steps) {
    auto reach = [](int32_t step) { return (3 * rsin(24 * step)) >> 3; };
    constexpr int32_t kFirstStepFrame = 37;  // wait 30, then a ring every two frames
    struct Case {
        int32_t distance;
        int32_t hit_frame;  // -1: never
    };
    const Case cases[] = {
        {reach(1) - 1, kFirstStepFrame},
        {reach(10) - 1, kFirstStepFrame + 9},
        {reach(25) - 1, kFirstStepFrame + 24},
        {reach(25), -1},
        {reach(30), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("distance " + std::to_string(c.distance));
        BeginRun(3);
        StandPlayer(kOwnerField[0], kOwnerField[1] + c.distance);
        Launch(&g_SceneE18PulseProgram);
        RunToEnd();
        EXPECT_EQ(hits_, c.hit_frame < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.hit_frame});
        EXPECT_EQ(action_byte_, 4);  // the fourth ring's end marks the action done
        EndRun();
    }
}

// An emitter whose list is full makes its particle in a later step: while
// every record is taken nothing is made, and the first step after a record
// is free makes it; the emitter still makes all of its particles.
TEST_F(SceneEdgesTest, AnEmitterWithAFullListMakesItsParticleLater) {
    struct Case {
        const char* what;
        const FieldFxTaskProgram* program;
        uint16_t task;
        int32_t total;  // particles the emitter makes in all
        void (*fill)(void* record);
    };
    const Case cases[] = {
        {"blades", &g_SceneE18ShellProgram, 1, 4,
         [](void* r) {
             *static_cast<SceneE18FlankParticle*>(r) =
                 SceneE18FlankParticle{g_PlayerEntity->render_object.model_matrix.translation, 0, 0, 0, 0, 0, 0,
                                       30000, 0};
         }},
        {"expanding rings", &g_SceneE18ShellProgram, 2, 4,
         [](void* r) { *static_cast<Effect*>(r) = Effect{{}, {}, 0, 0, 30000, 0}; }},
        {"pulse rings", &g_SceneE18PulseProgram, 0, 4,
         [](void* r) { *static_cast<SceneE18PulseRing*>(r) = SceneE18PulseRing{30000, 0, 0, 0, 0}; }},
        {"rising sparks", &g_SceneE18WaveProgram, 0, -1,
         [](void* r) { *static_cast<SceneE18RisingParticle*>(r) = SceneE18RisingParticle{{0, 0, 0, 0}, 0, 0}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BeginRun(11);
        StandNear(false);
        owner_.mode = 7;  // the shell ends at once; its blades and rings run on
        owner_.anim.fixed = 20 << 16;
        Launch(c.program);
        FieldFxTaskSlot* slot = RunUntilTask(c.task);
        ASSERT_NE(slot, nullptr);
        FieldFxCallbackList* list = ListOf(slot);
        auto made = [&] { return static_cast<const int16_t*>(static_cast<const void*>(slot->start))[0]; };
        // Take every free record for 80 frames (past the rising sparks'
        // first one at step 61); the blockers live on.
        std::vector<int32_t> blocked;
        for (int32_t i = 0; i < list->count; ++i) {
            FieldFxCallbackListEntry* e = Entry(list, i);
            if (e->active != 0) continue;
            e->active = 1;
            e->age = -30000;
            c.fill(e + 1);
            blocked.push_back(i);
        }
        const int16_t before = made();
        for (int32_t f = 0; f < 80; ++f) Step();
        EXPECT_EQ(made(), before) << "a particle was made with every record taken";
        for (int32_t i : blocked) Entry(list, i)->active = 0;
        Step();
        EXPECT_EQ(made(), before + 1) << "the first step with a free record makes the particle";
        EXPECT_EQ(Live(list), 1);
        if (c.total > 0) {
            for (int32_t f = 0; f < 200 && Running(); ++f) Step();
            EXPECT_FALSE(Running());
            EXPECT_EQ(made(), c.total);
        }
        EndRun();
    }
}

// Joints are taken modulo the owner's part count: on models of 12 and 38
// parts (each exactly that many matrices, so that a read past them fails
// under ASan) every spark and wave ring starts from a joint of the model;
// without a model from the model position.
TEST_F(SceneEdgesTest, JointsComeFromTheOwnersModelWhateverItsSize) {
    for (int32_t parts : {12, 38, 0}) {
        SCOPED_TRACE(std::to_string(parts) + " parts");
        BeginRun(5);
        FillRandomBytes(uint32_t(parts) * 77u + 1u);
        parts_.Attach(owner_, parts);
        StandNear(false);
        Launch(&g_SceneE18WaveProgram);
        std::vector<int32_t> xs, zs;
        for (int32_t k = 0; k < parts; ++k) {
            const auto p = roomlibtest::AttackModel::JointPoint(k);
            xs.push_back(p[0]);
            zs.push_back(p[2]);
        }
        if (parts == 0) {
            xs.push_back(kOwnerModel[0]);
            zs.push_back(kOwnerModel[2]);
        }
        int32_t rings = 0;
        for (int32_t f = 0; f < 600 && Running(); ++f) {
            Step();
            for (auto* w : Particles<SceneE18WaveParticle>(1)) {
                EXPECT_NE(std::find(xs.begin(), xs.end(), w->position.vx), xs.end()) << w->position.vx;
                EXPECT_NE(std::find(zs.begin(), zs.end(), w->position.vz), zs.end()) << w->position.vz;
                ++rings;
            }
        }
        EXPECT_FALSE(Running());
        EXPECT_GT(rings, 0);
        EXPECT_EQ(g_SceneE18RisingStop, 1);
        EndRun();
    }
}

// ---- E20 ----

// What each initialize command does to its slot: command 1 stores a
// destination without calling the orb, 2 and 4 call it with what is
// stored, 3 stores a new destination and calls it; an index above 3 (as an
// unsigned number) gives no slot and changes nothing.
TEST_F(SceneEdgesTest, TheCommandsFillTheirSlots) {
    Lumo_Srand(99);
    SceneEffectSlot& s = g_SceneE20EffectSlots[2];
    const auto at = reinterpret_cast<intptr_t>(&s);
    EXPECT_EQ(SceneE20_CommandEffectSlot(1, 2, 300, -400), at);
    EXPECT_EQ(s.pending, 0);
    EXPECT_EQ(s.target.vx, 300);
    EXPECT_EQ(s.target.vz, -400);
    EXPECT_LE(s.target.vy, g_RoomFloorY - 600);
    EXPECT_GE(s.target.vy, g_RoomFloorY - 600 - 511);
    const GteShortVector stored = s.target;
    EXPECT_EQ(SceneE20_CommandEffectSlot(2, 2, -50, 60), at);
    EXPECT_EQ(s.pending, 1);
    EXPECT_EQ(s.position.vx, -50);
    EXPECT_EQ(s.position.vy, g_RoomFloorY);
    EXPECT_EQ(s.position.vz, 60);
    EXPECT_EQ(s.target.vy, stored.vy);
    s.pending = 0;
    EXPECT_EQ(SceneE20_CommandEffectSlot(4, 2, 17, 0), at);
    EXPECT_EQ(s.pending, 1);
    EXPECT_EQ(s.duration, 17);
    EXPECT_EQ(s.target.vx, stored.vx);
    s.pending = 0;
    EXPECT_EQ(SceneE20_CommandEffectSlot(3, 2, 900, 901), at);
    EXPECT_EQ(s.pending, 1);
    EXPECT_EQ(s.target.vx, 900);
    EXPECT_EQ(s.target.vz, 901);
    s.pending = 0;
    EXPECT_EQ(SceneE20_CommandEffectSlot(7, 2, 1, 1), at);  // any other command only calls the orb
    EXPECT_EQ(s.pending, 1);

    const SceneEffectSlot before[4] = {g_SceneE20EffectSlots[0], g_SceneE20EffectSlots[1], g_SceneE20EffectSlots[2],
                                       g_SceneE20EffectSlots[3]};
    for (intptr_t index : {intptr_t(4), intptr_t(-1), intptr_t(1) << 40}) {
        EXPECT_EQ(SceneE20_CommandEffectSlot(4, index, 5, 5), 0);
        EXPECT_EQ(std::memcmp(before, g_SceneE20EffectSlots, sizeof before), 0);
    }
}

// Without a slot (no initialize command yet, or one for index 4) the orb
// stays in phase 0 where it started, aiming at the player and drawing no
// random number; the first valid command sets it wandering.
TEST_F(SceneEdgesTest, TheOrbWaitsWithoutASlotUntilAValidCommand) {
    BeginRun(21);
    StandPlayer(kOrbSpot[0], kOrbSpot[1]);
    Launch(&g_SceneE20HoverOrbProgram, {0, 4, 0, 0});
    for (int32_t f = 0; f < 60; ++f) {
        if (f == 30) Send(2, 4, 0, 0);  // index 4 again: still no slot
        Step();
    }
    ASSERT_NE(Orb(), nullptr);
    EXPECT_EQ(Orb()->phase, kSceneE20Wander);
    EXPECT_EQ(Orb()->position.vx, roomlibtest::kOwnerTarget[0]);
    EXPECT_EQ(Orb()->position.vz, roomlibtest::kOwnerTarget[2]);
    EXPECT_EQ(Orb()->endpoint.vx, kOrbSpot[0]);
    EXPECT_EQ(Orb()->endpoint.vz, kOrbSpot[1]);
    const int32_t next = Lumo_Rand();
    Lumo_Srand(21);
    EXPECT_EQ(next, Lumo_Rand()) << "the orb drew random numbers while it had no slot";
    Lumo_Srand(21);
    Send(2, 1, kOrbSpot[0], kOrbSpot[1]);
    Step();
    EXPECT_EQ(Orb()->phase, kSceneE20Glide);
    EndRun();
}

// A commanded glide whose duration was never set (0) or is negative takes
// one step: the orb stands at its destination after it.
TEST_F(SceneEdgesTest, AGlideOfDurationBelowOneTakesOneStep) {
    for (int32_t duration : {0, -5, 1}) {
        SCOPED_TRACE(duration);
        SceneE20_ResetModule();
        BeginRun(13);
        StandPlayer(kOrbSpot[0], kOrbSpot[1]);
        Launch(&g_SceneE20HoverOrbProgram, {3, 0, 700, -700});
        for (int32_t f = 0; f < 60; ++f) {
            if (duration != 0) Send(4, 0, duration, 0);
            else Send(0, 0, 0, 0);  // calls the orb, the duration as the reset left it
            if (Orb() != nullptr && Orb()->phase == kSceneE20Commanded) break;
            Step();
        }
        ASSERT_TRUE(Orb() != nullptr && Orb()->phase == kSceneE20Commanded);
        Step();
        EXPECT_EQ(Orb()->phase, kSceneE20Fire);
        EXPECT_EQ(Orb()->position.vx, 700);
        EXPECT_EQ(Orb()->position.vz, -700);
        EndRun();
    }
}

// The strike: with hits enabled and the owner's counter at 1 the player is
// flagged and the counter becomes 47; otherwise only the owner's phase
// status byte (phases 0-5) and the cooldown change. The cooldown is set to
// 116 and lowered in the same step.
TEST_F(SceneEdgesTest, TheStrikeFlagsThePlayerOnlyWhenTheHitCounts) {
    struct Case {
        const char* what;
        bool enabled;
        uint32_t counter;
        uint32_t phase;
        bool flagged;
    };
    const Case cases[] = {
        {"hits enabled, counter 1", true, 1, 3, true},
        {"hits not enabled", false, 1, 3, false},
        {"counter 5", true, 5, 3, false},
        {"phase 6", true, 1, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneE20_ResetModule();
        BeginRun(17);
        std::memset(FieldActorState_PhaseByte(&owner_state_, 0), 0, 16 * 8);
        StandPlayer(kOrbSpot[0], kOrbSpot[1]);
        Launch(&g_SceneE20HoverOrbProgram, {2, 1, kOrbSpot[0], kOrbSpot[1]});
        for (int32_t f = 0; f < 40 && !(Orb() != nullptr && Orb()->phase == kSceneE20Commanded); ++f) {
            Send(4, 1, 3, 0);
            Step();
        }
        ASSERT_TRUE(RunUntilPhase(kSceneE20Strike));
        if (!c.enabled) Owner()->tasks.flags = 0;
        // The runtime lowers a counter above 1 once before the step.
        const uint32_t counter = c.counter > 1 ? c.counter + 1 : c.counter;
        owner_state_.core_flags = counter << kFieldActorHoldShift | c.phase << kFieldActorPhaseShift;
        player_state_.flags = 0;
        Frame();
        EXPECT_EQ((player_state_.flags & 0x4000) != 0, c.flagged);
        EXPECT_EQ(Counter(), c.flagged ? 47u : c.counter);
        EXPECT_EQ((owner_state_.core_flags >> 31) != 0, c.flagged);
        EXPECT_EQ(g_SceneE20HoverOrbHitCooldown, 115);
        for (uint32_t k = 0; k < 8; ++k) {
            EXPECT_EQ(*FieldActorState_PhaseByte(&owner_state_, k), k == c.phase && k <= 5 ? 2 : 0) << k;
        }
        Owner()->tasks.flags = 1;
        EndRun();
    }
}

// After a strike the orb strikes again no sooner than 116 steps later,
// though it attacks the player's spot all the while.
TEST_F(SceneEdgesTest, StrikesComeAtLeast116StepsApart) {
    BeginRun(23);
    StandPlayer(kOrbSpot[0], kOrbSpot[1]);
    Launch(&g_SceneE20HoverOrbProgram, {2, 0, kOrbSpot[0], kOrbSpot[1]});
    std::vector<int32_t> strikes;
    for (int32_t f = 0; f < 600; ++f) {
        Send(4, 0, 2, 0);
        const int32_t before = g_SceneE20HoverOrbHitCooldown;
        Step();
        if (before == 0 && g_SceneE20HoverOrbHitCooldown == 115) strikes.push_back(f);
    }
    ASSERT_GE(strikes.size(), 3u);
    for (size_t i = 1; i < strikes.size(); ++i) EXPECT_GE(strikes[i] - strikes[i - 1], 116);
    EXPECT_EQ(hits_.size(), strikes.size());
    EndRun();
}

// The beam takes the odd ages' flash colour on odd ages and the even ages'
// on even ones: every frame it changes.
TEST_F(SceneEdgesTest, TheBeamsFlashColourAlternatesEveryFrame) {
    std::vector<uint8_t> packets(static_cast<size_t>(kFieldFxPacketBufferBytes));
    uint8_t* const saved_buffer = g_GameState.render_buffers.animation[0];
    g_GameState.render_buffers.animation[0] = packets.data();
    auto end = [](int e) { return 0xE0000000ull + uint64_t(e); };
    SceneE20TrailEffect r{};
    r.phase = kSceneE20Fire;
    r.timer = 2;
    r.endpoint = GteShortVector{0, 0, 600, 0};
    for (int32_t age : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(age);
        for (int e = 0; e < kOrderingTableEntries; ++e) stage_->ot[size_t(e)] = OT_TYPE{end(e), 0};
        g_DrawPacketOffset = 0;
        g_FieldFxCurrentAge = age;
        SceneE20_HoverOrbController(FIELDFX_TASK_DRAW, &r, 0, 0);
        std::vector<RenderColor> lines;
        for (int e = 0; e < kOrderingTableEntries; ++e) {
            for (uint64_t at = stage_->ot[size_t(e)].tag; at != end(e); at = *reinterpret_cast<const uint64_t*>(at)) {
                const auto* line = reinterpret_cast<const LINE_G2*>(at);
                if ((line->code & 0xFC) == 0x50) lines.push_back(RenderColor{line->r0, line->g0, line->b0});
            }
        }
        const RenderColor want = (age & 1) != 0 ? g_SceneE20OrbFlashColorOdd : g_SceneE20OrbFlashColorEven;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].r, want.r);
        EXPECT_EQ(lines[0].g, want.g);
        EXPECT_EQ(lines[0].b, want.b);
    }
    g_GameState.render_buffers.animation[0] = saved_buffer;
    g_DrawPacketOffset = 0;
}

// A spark bounces in the step whose new height is at or below the floor:
// its vertical speed v becomes -(v + 1); above the floor it grows by 1.
TEST_F(SceneEdgesTest, SparksBounceOffTheFloorHeight) {
    const int16_t floor = int16_t(g_RoomFloorY);
    struct Case {
        int16_t y, vy;
        int16_t next_y, next_vy;
    };
    const Case cases[] = {
        {int16_t(floor - 10), 5, int16_t(floor - 5), 6},
        {int16_t(floor - 5), 5, floor, -6},
        {int16_t(floor - 3), 5, int16_t(floor + 2), -6},
        {int16_t(floor + 2), -6, int16_t(floor - 4), -5},
    };
    for (const Case& c : cases) {
        SceneE20Particle p{{100, c.y, 200, 0}, {60, c.vy, -60, 0}, kSceneE20Spark, 0};
        EXPECT_EQ(SceneE20_FlareParticle(FIELDFX_TASK_STEP, &p, 0), 0);
        EXPECT_EQ(p.position.vy, c.next_y);
        EXPECT_EQ(p.velocity.vy, c.next_vy) << "from y " << c.y;
        EXPECT_EQ(p.velocity.vx, 59);
        EXPECT_EQ(p.velocity.vz, -59);
        EXPECT_EQ(p.timer, 1);
    }
    SceneE20Particle old{{0, 0, 0, 0}, {0, 0, 0, 0}, kSceneE20Spark, 19};
    EXPECT_EQ(SceneE20_FlareParticle(FIELDFX_TASK_STEP, &old, 0), 1);  // its 20th step ends it
}

}  // namespace
}  // namespace modulestest::scenes
