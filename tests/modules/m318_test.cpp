// Room 318's module on the real process manager and task runtime: its
// bindings by the console addresses, the actor search on a scripted actor
// list (the player, actors with command values of 0 and below, a stateless
// actor, two candidates of the same ids), the miss reported on standard
// error only, the rising column's heights and its duration below 1, the
// flash gate, the fan sweep's trail points, the star flares' phase, the
// ribbons' stop, the player held by the shake programs, the spiral's model
// missing from the archive, and a smoke run of every program under the
// sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "attack_world.h"
#include "battle/battle_records.h"
#include "long_runs.h"
#include "module_replay.h"
#include "module_world.h"
#include "room_lib/room_lib.h"
#include "room_m318_skytower/room_m318.h"

namespace modulestest::m318 {
namespace {

using roomlibtest::AttackModel;
using roomlibtest::kOpSend;

const char kMiss[] = "ThGetLennaPos Error Type %d,Name %d\n";

std::string MissLine(int32_t first, int32_t second) {
    char line[96];
    std::snprintf(line, sizeof line, kMiss, first, second);
    return line;
}

class M318Test : public ModuleReplayWorld {
protected:
    void SetUp() override {
        ModuleReplayWorld::SetUp();
        RoomM318_ResetModule();
        PlacePlayer(-2800, 2800);
    }
    void TearDown() override {
        g_GameState.loaded_scene_archive = nullptr;
        RoomM318_ResetModule();
        ModuleReplayWorld::TearDown();
    }

    // The live task with callback id `id`, or null.
    template <typename T>
    T* Task(uint16_t id) {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == id) return reinterpret_cast<T*>(s.start);
        return nullptr;
    }
    static int32_t Live(const FieldFxCallbackList* list) {
        int32_t live = 0;
        auto* base = reinterpret_cast<const uint8_t*>(list) + sizeof *list;
        for (int32_t i = 0; i < list->count; ++i)
            live += reinterpret_cast<const FieldFxCallbackListEntry*>(base + i * list->stride)->active != 0;
        return live;
    }
    void Link() {
        // A combatant with hit points: the battle's holds act on it.
        AsCombatant(&player_state_)->curHP = 100;
    }
    bool PlayerHeld() { return (AsCombatant(&player_state_)->stateFlags & COMBATANT_STUNNED) != 0; }
};

// ---- Binding ----

TEST_F(M318Test, BoundByItsConsoleAddressesAndRefusedAtAnother) {
    struct Case {
        uint32_t slot, address;
        const FieldFxTaskProgram* program;
    };
    const Case cases[] = {
        {168, 0x801994EC, &g_RoomM318FanSweepEffects},    {169, 0x80199548, &g_RoomM318ShakeSweepEffects},
        {170, 0x80199624, &g_RoomM318ShakeBurstEffects},  {171, 0x8019969C, &g_RoomM318EmberBurstEffects},
        {172, 0x8019970C, &g_RoomM318RisingColumnEffects}, {173, 0x801998B8, &g_RoomM318EmberFountainEffects},
        {174, 0x801997C0, &g_RoomM318FlashEffects},       {175, 0x8019980C, &g_RoomM318TwinRibbonEffects},
    };
    SceneRoom_ResetBeforeBinding(318);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(SceneRoom_ResolveScriptDescriptor(318, c.slot, c.address), c.program);
        // Another address, another slot or another room names nothing.
        EXPECT_EQ(SceneRoom_ResolveScriptDescriptor(318, c.slot, c.address + 4), nullptr);
        EXPECT_EQ(SceneRoom_ResolveScriptDescriptor(318, c.slot == 175 ? 168 : c.slot + 1, c.address), nullptr);
        EXPECT_EQ(SceneRoom_ResolveScriptDescriptor(317, c.slot, c.address), nullptr);
        SceneRoom_BindTable(318, c.slot, c.program);
        EXPECT_EQ(g_FieldFxTaskPrograms[c.slot - kPmTaskClass], c.program);
    }
    // The room's directory names exactly these eight programs in its task slots.
    int programs = 0;
    for (const DirectoryEntry& e : RoomDirectory(318)) {
        if (e.slot < kPmTaskClass) continue;
        ++programs;
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                                [&](const Case& c) { return c.slot == e.slot && c.address == e.address; }))
            << e.slot;
    }
    EXPECT_EQ(programs, 8);
}

// ---- The actor search ----

class M318SearchTest : public M318Test {
protected:
    void SetUp() override {
        M318Test::SetUp();
        // Behind the owner: an actor of command value 0 and one of the same
        // ids after it with command value 2 (the hand and the orb), one whose
        // command value is negative, one without a state.
        Add(hand_, hand_state_, hand_model_, 20, 1, 0, {100, -110, 120});
        Add(orb_, orb_state_, orb_model_, 20, 1, 2, {200, -210, 220});
        Add(fallen_, fallen_state_, fallen_model_, 30, 2, -1, {300, -310, 320});
        Add(ghost_, ghost_state_, ghost_model_, 40, 0, 1, {400, -410, 420});
        ghost_.state = nullptr;
        player_.type_id = 5;
        player_.sub_id = 7;
        player_state_.control10 = 1;
    }
    void Add(FieldActor& actor, FieldActorState& state, AttackModel& model, uint8_t type, uint8_t sub,
             int32_t command, std::array<int16_t, 3> at) {
        FieldActor* last = &owner_;
        while (last->next != nullptr) last = last->next;
        TakeFromPool(actor, last);
        std::memset(static_cast<void*>(&state), 0, sizeof state);
        state.control10 = command;
        actor.state = &state;
        actor.type_id = type;
        actor.sub_id = sub;
        model.Attach(actor, 1);
        for (int i = 0; i < 3; ++i) model.joints[0].translation[i] = at[i];
    }

public:
    FieldActor& hand_ = g_EntityPool[2];
    FieldActor& orb_ = g_EntityPool[3];
    FieldActor& fallen_ = g_EntityPool[4];
    FieldActor& ghost_ = g_EntityPool[5];
    FieldActorState hand_state_{}, orb_state_{}, fallen_state_{}, ghost_state_{};
    AttackModel hand_model_, orb_model_, fallen_model_, ghost_model_;
};

TEST_F(M318SearchTest, FindsTheFirstActiveActorOfTheIdsAndReportsAMissOnStandardError) {
    struct Case {
        const char* what;
        int32_t first, second;  // sub id, type id
        FieldActor* (*expect)(M318SearchTest&);
        std::array<int16_t, 3> at;
    };
    const Case cases[] = {
        {"the owner", kOwnerSub, kOwnerType, [](M318SearchTest& t) { return &t.owner_; }, {1200, -300, -2400}},
        {"the orb past the hand's command value 0", 1, 20, [](M318SearchTest& t) { return &t.orb_; }, {200, -210, 220}},
        {"never the player", 7, 5, nullptr, {}},
        {"a negative command value", 2, 30, nullptr, {}},
        {"an actor without a state", 0, 40, nullptr, {}},
        {"type and sub id swapped", kOwnerType, kOwnerSub, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GteShortVector out{11, 22, 33, 44};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        FieldActor* found = RoomM318_FindActorPosition(c.first, c.second, &out);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        if (c.expect != nullptr) {
            EXPECT_EQ(found, c.expect(*this));
            EXPECT_EQ(err, "");
            EXPECT_EQ(out.vx, c.at[0]);
            EXPECT_EQ(out.vy, c.at[1]);
            EXPECT_EQ(out.vz, c.at[2]);
        } else {
            EXPECT_EQ(found, nullptr);
            // One line, the first value then the second.
            EXPECT_EQ(err, MissLine(c.first, c.second));
            EXPECT_EQ(out.vx, 11);
            EXPECT_EQ(out.vy, 22);
            EXPECT_EQ(out.vz, 33);
        }
    }
}

// The setters' words: a is the type id searched for, b the sub id. The burst
// set up with a = 3, b = 1 searches for type 3, sub 1 and, missing, reports 1
// first and 3 second (the fan sweep twice: its spiral drop searches again);
// set up with the owner's ids it stands on the owner.
TEST_F(M318SearchTest, TheBurstAndTheFanSweepSearchWithTheirSentIds) {
    struct Case {
        const FieldFxTaskProgram* program;
        int32_t a, b;
        bool found;
    };
    const Case cases[] = {
        {&g_RoomM318EmberBurstEffects, 3, 1, false},
        {&g_RoomM318EmberBurstEffects, kOwnerType, kOwnerSub, true},
        {&g_RoomM318FanSweepEffects, 3, 1, false},
        {&g_RoomM318FanSweepEffects, kOwnerType, kOwnerSub, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b));
        RoomM318_ResetModule();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Launch(c.program, {0, c.a, c.b});
        for (int i = 0; i < 12; ++i) Step();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const std::string miss = MissLine(c.b, c.a);
        size_t lines = 0;
        for (size_t at = err.find(miss); at != std::string::npos; at = err.find(miss, at + 1)) ++lines;
        // The fan sweep's spiral drop searches too.
        const size_t searches = c.program == &g_RoomM318FanSweepEffects ? 2 : 1;
        EXPECT_EQ(lines, c.found ? 0u : searches) << err;
        if (c.found && c.program == &g_RoomM318EmberBurstEffects) {
            const auto* r = Task<RoomEmberBurst>(0);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->x, 1200);
            EXPECT_EQ(r->y, -300);
            EXPECT_EQ(r->z, -2400);
        }
        if (c.found && c.program == &g_RoomM318FanSweepEffects) {
            // The sweep stands on the floor under its actor.
            EXPECT_EQ(g_RoomM318FanSweepAnchor.vx, 1200);
            EXPECT_EQ(g_RoomM318FanSweepAnchor.vy, roomlibtest::kFloorY);
            EXPECT_EQ(g_RoomM318FanSweepAnchor.vz, -2400);
        }
        EndRun();
    }
}

// ---- Rising column ----

// From floor - offset - height up to floor - offset over `duration` frames
// (descend 0), or down the other way; a duration below 1 acts as 1.
TEST_F(M318Test, TheColumnTravelsItsHeightOverItsDuration) {
    struct Case {
        int32_t descend, duration, height, offset;
        int32_t first_y, last_y;  // at timer 1 and at the column's duration
        int32_t duration_used;
    };
    const int32_t floor = roomlibtest::kFloorY;
    const Case cases[] = {
        {0, 10, 1000, 100, floor - 100 - 1000 + 100, floor - 100, 10},
        {1, 10, 1000, 100, floor - 100 - 100, floor - 100 - 1000, 10},
        {0, 3, -300, -50, floor + 50 + 300 - 100, floor + 50, 3},
        {0, 0, 1000, 100, floor - 100, floor - 100, 1},
        {1, -7, 1000, 100, floor - 1100, floor - 1100, 1},
        // The offset counts as 16 bits.
        {1, 4, 400, 70000, floor - 4464 - 100, floor - 4464 - 400, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.descend) + " " + std::to_string(c.duration) + " " + std::to_string(c.height));
        BeginRun(7);
        Launch(&g_RoomM318RisingColumnEffects, {0, c.duration, c.height, c.offset});
        Op(kOpSend, {slot_, 1, c.descend, 0, 0});
        std::vector<std::pair<int32_t, int32_t>> seen;  // timer, y
        int32_t embers_at_end = -1, flashes_at_end = -1;
        for (int i = 0; i < 60 && Running(); ++i) {
            Step();
            if (const auto* r = Task<RoomRisingColumn>(0)) {
                seen.push_back({r->timer, r->y});
                if (r->timer == c.duration_used) {
                    embers_at_end = flashes_at_end = 0;
                    for (auto* p : Particles<RoomOrbitTrailParticle>(0))
                        ++(p->state == kRoomM318ColumnEmber ? embers_at_end : flashes_at_end);
                }
            }
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), std::make_pair(1, c.first_y));
        const auto at_end = std::find_if(seen.begin(), seen.end(), [&](auto& s) { return s.first == c.duration_used; });
        ASSERT_NE(at_end, seen.end());
        EXPECT_EQ(at_end->second, c.last_y);
        // It ends once its timer passes the duration by 7; one ember a step
        // and a flash every fourth while the timer is within the duration.
        EXPECT_EQ(seen.back().first, c.duration_used + 7);
        EXPECT_EQ(embers_at_end, c.duration_used);
        EXPECT_EQ(flashes_at_end, c.duration_used / 4);
        EndRun();
    }
}

// ---- Flash ----

TEST_F(M318Test, TheFlashPlaysOnlyWhenThePlayerActsInTime) {
    struct Case {
        const char* what;
        int32_t limit, act;  // the frame before which the player acts, -1 never
        bool flash;
    };
    const Case cases[] = {
        {"a limit of 0 closes at once", 0, -1, false},
        {"acting too late", 5, 20, false},
        {"acting in time", 30, 12, true},
        {"a flag up before the gate is cleared by it", 30, 0, false},
    };
    archive_.Sounds({1511, 1512});
    UseArchive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BeginRun(3);
        player_state_.flags = 0;
        if (c.act == 0) player_state_.flags |= kRoomM318PlayerActed;
        Launch(&g_RoomM318FlashEffects, {0, c.limit});
        int32_t particles = 0;
        bool flash_task = false;
        for (int i = 0; i < 120 && Running(); ++i) {
            if (i == c.act) player_state_.flags |= kRoomM318PlayerActed;
            Step();
            particles += int32_t(Particles<RoomOrbitTrailParticle>(0).size() + Particles<RoomCrossFlashParticle>(1).size());
            flash_task = flash_task || Task<GteShortVector>(0) != nullptr || Task<RoomCrossFlash>(1) != nullptr;
        }
        EXPECT_FALSE(Running());
        EXPECT_EQ(Owner()->tasks.variables[0], 1);
        EXPECT_EQ(Owner()->tasks.variables[1], c.flash ? 1 : 0);
        // Without the player's action both flash callbacks end on their
        // first step: nothing drawn, heard or spawned.
        EXPECT_EQ(flash_task, c.flash);
        EXPECT_EQ(particles > 0, c.flash);
        EXPECT_EQ(SoundIds(), (c.flash ? std::vector<int32_t>{1511, 1512} : std::vector<int32_t>{}));
        EndRun();
    }
}

// ---- Fan sweep ----

// The sweep steps and draws its trail points itself: they go with it at age
// 70, younger than their 18 frames or not.
TEST_F(M318Test, TheFanSweepsTrailPointsEndWithTheSweep) {
    Launch(&g_RoomM318FanSweepEffects, {0, kOwnerType, kOwnerSub});
    int32_t last_live = -1, last_age = -1;
    for (int i = 0; i < 200 && Running(); ++i) {
        Step();
        for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
            if (s.id != 0) continue;
            last_live = Live(reinterpret_cast<RoomFanSweep*>(s.start)->pool);
            last_age = s.age;
        }
    }
    EXPECT_EQ(last_age, 70);  // stepped at ages 0 to 69
    EXPECT_GT(last_live, 0);
    EXPECT_FALSE(Running());
}

// ---- Shake burst ----

// Three flares 1365 apart round the owner; the next burst goes on from there.
TEST_F(M318Test, TheStarFlaresStand1365ApartAndTheirPhaseCarriesOver) {
    std::vector<int32_t> phases;
    for (int run = 0; run < 2; ++run) {
        BeginRun(9);
        Launch(&g_RoomM318ShakeBurstEffects);
        std::set<const void*> seen;
        for (int i = 0; i < 200 && Running(); ++i) {
            Step();
            for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
                if (s.id != 0 || s.age != 1) continue;
                const auto& f = *reinterpret_cast<const RenderSparkEmitter*>(s.start);
                phases.push_back(f.phase);
                EXPECT_EQ(f.position.vx, 1200 + rcos(f.phase) * 300 / 4096);
                EXPECT_EQ(f.position.vy, -400);
                EXPECT_EQ(f.position.vz, -2400 + rsin(f.phase) * 300 / 4096);
            }
        }
        EndRun();
    }
    EXPECT_EQ(phases, (std::vector<int32_t>{0, 1365, 2730, 4095, 5460, 6825}));
    EXPECT_EQ(g_RoomM318StarFlarePhase, 8190);
}

// ---- The holds ----

// The shake sweep holds the player from its start to age 42 and lets go at
// 43, a frame before its hit; the shake burst holds from its start to 38,
// lets go at 39 and hits at 40.
TEST_F(M318Test, TheShakeProgramsHoldThePlayerUntilJustBeforeTheirHit) {
    struct Case {
        const FieldFxTaskProgram* program;
        uint16_t task;
        int32_t release, hit;  // ages
    };
    const Case cases[] = {{&g_RoomM318ShakeSweepEffects, 0, 43, 44}, {&g_RoomM318ShakeBurstEffects, 1, 39, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task);
        BeginRun(5);
        Link();
        AsCombatant(&player_state_)->stateFlags = 0;
        Launch(c.program);
        int32_t start = -1;
        std::vector<int32_t> held;
        for (int i = 0; i < 120 && Running(); ++i) {
            Step();
            if (start < 0 && Task<void>(c.task) != nullptr) start = i;
            if (PlayerHeld()) held.push_back(i);
        }
        ASSERT_GE(start, 0);
        ASSERT_FALSE(held.empty());
        EXPECT_EQ(held.front(), start);
        EXPECT_EQ(held.back(), start + c.release - 1);
        EXPECT_EQ(int32_t(held.size()), c.release);
        EXPECT_EQ(hits_, std::vector<int32_t>{start + c.hit});
        // Each takes the stage once; its end lets the owner go.
        EXPECT_EQ(action_byte_, 4);
        EndRun();
    }
}

// ---- Twin ribbon ----

TEST_F(M318Test, TheRibbonsRunUntilStoppedThenEndWithTheirLastPulse) {
    // Stopped before their first step: they end at once, without a pulse.
    Launch(&g_RoomM318TwinRibbonEffects, {0, 1});
    Step();
    EXPECT_EQ(Task<RoomTwinRibbon>(0), nullptr);
    EXPECT_TRUE(Particles<RoomTwinRibbonPulse>().empty());
    EndRun();

    RoomM318_ResetModule();
    BeginRun(4);
    Launch(&g_RoomM318TwinRibbonEffects, {0, 0});
    for (int i = 0; i < 100; ++i) Step();
    ASSERT_TRUE(Running());
    const auto* r = Task<RoomTwinRibbon>(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->boneA, 6);
    EXPECT_EQ(r->boneB, 19);
    // One pulse a frame, each living five steps.
    EXPECT_EQ(Particles<RoomTwinRibbonPulse>().size(), 5u);
    Op(kOpSend, {slot_, 0, 1, 0, 0});
    const int32_t frames = RunToEnd(50);
    EXPECT_LE(frames, 8);
    EXPECT_FALSE(Running());
}

// ---- A model missing from the archive ----

// The spiral's model key missing from the archive leaves its pointer null:
// the model's calls are skipped and the rest of the spiral plays as with it.
TEST_F(M318Test, TheSpiralPlaysWithItsModelMissing) {
    std::vector<std::vector<int32_t>> hits;
    for (bool with_model : {true, false}) {
        SCOPED_TRACE(with_model);
        RoomM318_ResetModule();
        archive_ = roomlibtest::AttackArchive();
        archive_.Sounds({1517, 1518});
        if (with_model) archive_.Models({kRoomM318EmberSpiralModelKey});
        UseArchive();
        BeginRun(11);
        PlacePlayer(1200, -2400);
        Launch(&g_RoomM318EmberFountainEffects, {0, 0, 0, 0});
        for (int i = 0; i < 300 && Running(); ++i) Step();
        EXPECT_FALSE(Running());
        EXPECT_EQ(g_RoomM318EmberSpiralModel != nullptr, with_model);
        EXPECT_EQ(SoundIds(), (std::vector<int32_t>{1517, 1518}));
        EXPECT_EQ(action_byte_, 4);
        hits.push_back(hits_);
        EndRun();
    }
    // The spiral tests the player on every step until its last particle
    // ends: a second hit comes 24 frames after the first.
    ASSERT_EQ(hits[0].size(), 2u);
    EXPECT_EQ(hits[0][1] - hits[0][0], 24);
    EXPECT_EQ(hits[0], hits[1]);
}

// ---- Smoke ----

// Every program on random sends for 400 frames, the actors its searches name
// there or not, the spiral's model present or missing, the player wandering
// and acting at random: under the sanitizers nothing may fault, hits stay 24
// frames apart (the counter of 25) and the owner's action byte only 1, 2 or 4.
TEST_F(M318Test, EveryProgramRunsOnRandomSendsWithActorsAndModelsPresentOrMissing) {
    const FieldFxTaskProgram* const programs[] = {
        &g_RoomM318EmberBurstEffects, &g_RoomM318EmberFountainEffects, &g_RoomM318RisingColumnEffects,
        &g_RoomM318FlashEffects,      &g_RoomM318FanSweepEffects,      &g_RoomM318ShakeSweepEffects,
        &g_RoomM318ShakeBurstEffects, &g_RoomM318TwinRibbonEffects,
    };
    roomlibtest::AttackArchive with_model, without_model;
    const std::vector<int32_t> sounds = {1511, 1512, 1514, 1515, 1516, 1517, 1518, 1519,
                                         1520, 1521, 1522, 1523, 1524, 1525, 1526};
    with_model.Sounds(sounds);
    with_model.Models({kRoomM318EmberSpiralModelKey});
    without_model.Sounds(sounds);
    std::mt19937 rng(0x5318);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    auto value = [&] { return SmokeValue(pick); };
    Link();
    testing::internal::CaptureStderr();  // the searches' misses
    const int sets = vntest::LongRunCases(2, 20);
    for (size_t k = 0; k < std::size(programs); ++k) {
        const FieldFxTaskProgram* program = programs[k];
        for (int set = 0; set < sets; ++set) {
            for (int found = 0; found < 2; ++found) {
                for (int archive = 0; archive < 3; ++archive) {
                    SCOPED_TRACE(std::to_string(k) + " set " + std::to_string(set) + " found " +
                                 std::to_string(found) + " archive " + std::to_string(archive));
                    g_GameState.loaded_scene_archive =
                        archive == 0 ? nullptr : archive == 1 ? without_model.data() : with_model.data();
                    RoomM318_ResetModule();
                    BeginRun(uint32_t(pick(0, 0x7FFFFFFF)));
                    owner_.type_id = found ? kOwnerType : 99;
                    const int32_t px = pick(-3000, 3000), pz = pick(-3000, 3000);
                    const int32_t dx = pick(-20, 20), dz = pick(-20, 20);
                    Launch(program, {pick(0, 1), found ? kOwnerType : value(), found ? kOwnerSub : value(), value()});
                    SmokeFrames(pick, value, px, pz, dx, dz, 24, [&] {
                        if (pick(0, 40) == 0) player_state_.flags ^= kRoomM318PlayerActed;
                    });
                    if (HasFatalFailure()) break;
                }
            }
        }
    }
    owner_.type_id = kOwnerType;
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace modulestest::m318
