// Room 256's module on the real process manager and task runtime: the
// swing class against an independent model of it (swing_model.py), with
// its edges (an actor that never reaches mode 11, the completion word, a
// stop, segment lengths of 0), the turn scale's floor, the drops (every
// other one can hurt; off the floor they vanish at once), the homing
// trails' histories, and every model missing or present.
#include <algorithm>
#include <random>
#include <sstream>

#include "attack_world.h"
#include "long_runs.h"
#include "model_query.h"
#include "room_lib/room_lib.h"
#include "room_m256_museum/room_m256.h"

namespace modulestest::m256 {
namespace {

using roomlibtest::AttackWorld;

constexpr uint32_t kSwingClass = 76;
constexpr char kSwingModel[] = "tests/modules/swing_model.py";

// One swing case. Commands 256 and 257 carry a, b and the three lengths; mode_at and stop_at are
// frame numbers counted from 0, so -1 matches no frame and means never.
struct SwingRun {
    int32_t a, b, d0, d1, d2, mode_at, link, stop_at, action, anim_step, frames;
};

class M256Test : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        RoomM256_ResetModule();
        PlacePlayer(-2800, 2800);
    }
    void TearDown() override {
        // The global points into archive_, a member of this fixture, so it must be cleared before
        // the fixture goes away.
        g_GameState.loaded_scene_archive = nullptr;
        RoomM256_ResetModule();
        AttackWorld::TearDown();
    }

    // Every run shares the same owner_, so mode, action, animation and the bone override are put
    // back first; otherwise the last run's pose would show up in this run's lines. Both commands,
    // and the link if asked for, are sent before any frame runs.
    int32_t StartSwing(const SwingRun& r) {
        Bind(kSwingClass, &g_RoomM256SwingClass);
        owner_.mode = 0;
        owner_.action = uint8_t(r.action);
        owner_.anim.fixed = 0;
        owner_.render_object.rotation_overrides[0] = RenderRotationOverride{};
        g_CurrentEntity = &owner_;
        const int32_t slot = Start(kSwingClass);
        EXPECT_GE(slot, 0);
        Pm_SendCmd(slot, 0, 256, r.a, r.b, 0);
        Pm_SendCmd(slot, 0, 257, r.d0, r.d1, r.d2);
        word_ = 0;
        // Command 25 hands the process the address of word_. Without the link nothing is sent and
        // the word should stay 0 in every line; with it, the word reads 1 until the swing ends.
        if (r.link) Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&word_), 0, 0);
        return slot;
    }

    // Plays one case and returns one text line per frame. The order inside a frame is part of what
    // the model must match: mode 11 is set before the frame, a stop comes after it but before the
    // line is written, and the animation frame advances last, so the next frame is the first to
    // see it.
    std::vector<std::string> RunSwing(const SwingRun& r) {
        const int32_t slot = StartSwing(r);
        std::vector<std::string> lines;
        for (int f = 0; f < r.frames; ++f) {
            if (f == r.mode_at) owner_.mode = 11;
            Frame();
            // The swing may have ended by itself before stop_at, so only a process that is still
            // running is stopped.
            if (f == r.stop_at && Slot(slot)->state == PM_STATE_RUNNING) Pm_Stop(slot, nullptr, 1);
            const RenderRotationOverride& o = owner_.render_object.rotation_overrides[0];
            const uint8_t state = Slot(slot)->state;
            // The state is folded to two values: 2 while the process is new or running, 4 for
            // anything else.
            std::ostringstream line;
            line << "f " << f << " y " << o.y << " m " << int(o.matrix_index) << " g " << int(o.flags) << " w "
                 << word_ << " s " << (state == PM_STATE_RUNNING || state == PM_STATE_NEW ? 2 : 4) << " a "
                 << owner_.anim.parts.frame;
            lines.push_back(line.str());
            owner_.anim.parts.frame = int16_t(owner_.anim.parts.frame + r.anim_step);
        }
        // A swing still waiting would drive the next run's actor.
        if (Slot(slot)->state == PM_STATE_RUNNING) Pm_Stop(slot, nullptr, 1);
        Frame();
        Frame();
        return lines;
    }

    template <typename Rec>
    std::vector<Rec*> Records(int id) {
        std::vector<Rec*> out;
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == id) out.push_back(reinterpret_cast<Rec*>(s.start));
        return out;
    }

    // A running swing holds this word's address, so it has to outlive the process; RunSwing stops
    // whatever is still running before it returns.
    int32_t word_ = 0;
};

TEST_F(M256Test, TheSwingMatchesTheModelFrameByFrame) {
    // The fixed seed gives the same cases each time. Values are drawn in the order of the fields,
    // so adding or moving a pick changes every case after it.
    std::mt19937 rng(0x256);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(12, 200);
    std::vector<SwingRun> cases;
    std::vector<std::string> queries;
    for (int i = 0; i < runs; ++i) {
        // Lengths of 0 now and then (the mend), actors that never reach
        // mode 11, stops before the end.
        auto length = [&] { return pick(0, 4) == 0 ? 0 : pick(1, 40); };
        const SwingRun r{pick(-4096, 4096), pick(-4096, 4096), length(),      length(),
                         length(),          pick(0, 6) == 0 ? -1 : pick(0, 20), pick(0, 1),
                         pick(0, 3) == 0 ? pick(0, 60) : -1,  pick(1, 60),    pick(0, 3),
                         140};
        cases.push_back(r);
        std::ostringstream q;
        q << r.a << ' ' << r.b << ' ' << r.d0 << ' ' << r.d1 << ' ' << r.d2 << ' ' << r.mode_at << ' ' << r.link
          << ' ' << r.stop_at << ' ' << r.action << ' ' << r.anim_step << ' ' << r.frames;
        queries.push_back(q.str());
    }
    // All cases are asked in one go and the answers come back as one flat list. The index at walks
    // through it across the runs, so cases and queries must stay in the same order.
    const std::vector<std::string> model = testcmd::AskModelLines(kSwingModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const SwingRun& r : cases) {
        SCOPED_TRACE("swing " + std::to_string(r.a) + " " + std::to_string(r.b) + " lengths " +
                     std::to_string(r.d0) + "," + std::to_string(r.d1) + "," + std::to_string(r.d2));
        for (const std::string& line : RunSwing(r)) {
            ASSERT_LT(at, model.size());
            // Stops at the first difference, since later frames of a swing that has gone astray
            // would mostly differ too.
            ASSERT_EQ(line, model[at]) << "model line " << at;
            ++at;
        }
    }
    EXPECT_EQ(at, model.size());
}

TEST_F(M256Test, AnActorThatNeverReachesMode11NeverMovesTheBone) {
    // The lengths add up to only 15 frames, yet after 60 the bone is still unturned, the word
    // still 1 and the process still running: the waiting time is not counted.
    const std::vector<std::string> lines = RunSwing({1000, 2000, 5, 5, 5, -1, 1, -1, 50, 1, 60});
    for (const std::string& l : lines) EXPECT_NE(l.find("y 0 m 0 g 0 w 1 s 2"), std::string::npos) << l;
}

TEST_F(M256Test, TheCompletionWordReadsOneUntilTheThirdSegmentEnds) {
    const std::vector<std::string> lines = RunSwing({1000, 2000, 3, 4, 5, 0, 1, -1, 50, 0, 20});
    // Mode 11 before frame 0: the swing steps from frame 1, 3 + 4 + 5 frames.
    for (int f = 0; f < 12; ++f) EXPECT_NE(lines[f].find(" w 1 "), std::string::npos) << lines[f];
    // The 12 steps fall on frames 1 to 12, so the last step clears the word and ends the process
    // in that same frame.
    EXPECT_NE(lines[12].find(" w 0 s 4"), std::string::npos) << lines[12];
}

TEST_F(M256Test, LengthsOf0TakeOneFrameEach) {
    const std::vector<std::string> lines = RunSwing({1000, 2000, 0, 0, 0, 0, 1, -1, 50, 0, 6});
    // With one frame per segment each line shows a segment's end: a (1000), then b (2000), then 0
    // with the matrix index and flags cleared as well.
    EXPECT_NE(lines[1].find("y 1000 m 3 g 2 w 1 s 2"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("y 2000 m 3 g 2 w 1 s 2"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("y 0 m 0 g 0 w 0 s 4"), std::string::npos) << lines[3];
}

TEST_F(M256Test, ATurnScaleBelow512IsRaisedTo512) {
    for (const auto& [sent, kept] : std::vector<std::pair<int32_t, int32_t>>{{0, 512}, {-9, 512}, {511, 512},
                                                                              {512, 512}, {3000, 3000}}) {
        EXPECT_EQ(RoomM256_SetTrailTurnScale(0, sent, 0, 0), reinterpret_cast<intptr_t>(&g_RoomM256TrailConfig));
        EXPECT_EQ(g_RoomM256TrailTurnScale, kept) << sent;
    }
    // Sending 5, 6 and 7 must leave the scatter config at 0; only its address comes back.
    EXPECT_EQ(RoomM256_ScatterConfigure(1, 5, 6, 7), reinterpret_cast<intptr_t>(&g_RoomM256ScatterConfig));
    EXPECT_EQ(g_RoomM256ScatterConfig, 0);
}

TEST_F(M256Test, OnlyEveryOtherDropCanHit) {
    Launch(&g_RoomM256ScatterEffects, {0, 0, 0, 0});
    std::vector<int16_t> flags;
    for (int f = 0; f < 120 && Running(); ++f) {
        Step();
        // Taking a drop only when its counter is 1 is meant to list it once, so the flags should
        // read 0, 1, 0, 1 in the order the drops appear.
        for (RoomM256Drop* d : Particles<RoomM256Drop>(0))
            if (d->type == kRoomM256Falling && d->counter == 1) flags.push_back(d->can_hit);
    }
    ASSERT_GE(flags.size(), 6u);
    for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i], int16_t(i & 1)) << i;
}

TEST_F(M256Test, DropsLeavingTheFloorVanishAtOnce) {
    // A floor that joint 4 stands outside of: every drop ends on its first
    // step (what it splashed on the way lives on), and the emitter with them.
    SetPolygon({{-3000, 500}, {3000, 500}, {3000, 3000}, {-3000, 3000}});
    Launch(&g_RoomM256ScatterEffects, {0, 0, 0, 0});
    size_t most = 0;
    for (int f = 0; f < 200 && Running(); ++f) {
        Step();
        size_t drops = 0;
        // Splashes share task 0 with the drops, so only the falling and skidding types are
        // counted.
        for (RoomM256Drop* d : Particles<RoomM256Drop>(0))
            drops += d->type == kRoomM256Falling || d->type == kRoomM256Skidding;
        most = std::max(most, drops);
    }
    EXPECT_EQ(most, 0u);
    EXPECT_FALSE(Running());
}

TEST_F(M256Test, TrailsFillTheirOwnHistories) {
    Launch(&g_RoomM256TrailEffects, {0, 700, 0, 0});
    EXPECT_EQ(g_RoomM256TrailTurnScale, 700);
    // 54 steps here and 20 more below. A nonzero x in point 0 is the sign of a filled history,
    // which relies on the reset leaving the histories at zero.
    for (int f = 0; f < 33 + 1 + 16 + 4; ++f) Step();
    // The first trail (variable 0 = 0) has launched: history 0 filled,
    // history 2 not yet, history 1 never.
    EXPECT_NE(g_RoomM256TrailHistory[0].points[0].vx, 0);
    EXPECT_EQ(g_RoomM256TrailHistory[1].points[0].vx, 0);
    for (int f = 0; f < 20; ++f) Step();
    EXPECT_NE(g_RoomM256TrailHistory[2].points[0].vx, 0);
    EXPECT_EQ(g_RoomM256TrailHistory[1].points[0].vx, 0);
    RunToEnd();
}

TEST_F(M256Test, AMissingModelSkipsOnlyThatModel) {
    const std::vector<std::vector<uint32_t>> archives = {
        {}, {kRoomM256PulseModelKey}, {kRoomM256SpineModelKey}, {kRoomM256PulseModelKey, kRoomM256SpineModelKey}};
    for (const auto& keys : archives) {
        SCOPED_TRACE(keys.size());
        // A fresh archive and a module reset each round keep models found in an earlier round from
        // counting in this one.
        archive_ = roomlibtest::AttackArchive();
        archive_.Models(keys);
        UseArchive();
        RoomM256_ResetModule();
        Launch(&g_RoomM256TrailEffects, {0, 600, 0, 0});
        EXPECT_LT(RunToEnd(), 600);
        EXPECT_EQ(g_RoomM256PulseModel != nullptr, std::count(keys.begin(), keys.end(), kRoomM256PulseModelKey) != 0);
        // The spine key is the one that fills the trail model pointer.
        EXPECT_EQ(g_RoomM256TrailModel != nullptr, std::count(keys.begin(), keys.end(), kRoomM256SpineModelKey) != 0);
        Frame();
    }
}

}  // namespace
}  // namespace modulestest::m256
