// Room 350's boss attacks against an independent integer model of their
// timelines (cruiser_model.py): over random seeds, random byte tables,
// player places and modes, the owner's mode and action length and the
// initialize sends (the hand and orb actors found or missing), every
// frame's live tasks, the hit, the owner's counter, action byte, facing,
// animation frame and field position, the live particles of each task and
// the frame the attack ends must be the same. The hand sweep's trap, the
// wedge and the rush's bar test the player by the quad test; the model
// tests them in exact integer geometry.
#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "long_runs.h"
#include "model_query.h"
#include "module_replay.h"
#include "module_world.h"
#include "room_m350_cruiser/room_m350.h"

namespace modulestest::cruiser {
namespace {

constexpr char kModel[] = "tests/modules/cruiser_model.py";
constexpr int32_t kFrames = 400;

struct CruiserRun {
    std::string name;
    const FieldFxTaskProgram* program;
    uint32_t seed, rbseed;
    int32_t px, pz, pmode, mode, last, a, b, c, actor;
};

class CruiserTimelineTest : public ModuleReplayWorld {
protected:
    void SetUp() override {
        ModuleReplayWorld::SetUp();
        std::memcpy(saved_table_, g_ItemDropRngTable, sizeof saved_table_);
        saved_index_ = g_ItemDropRngIndex;
    }
    void TearDown() override {
        RoomM350_ResetModule();
        std::memcpy(g_ItemDropRngTable, saved_table_, sizeof saved_table_);
        g_ItemDropRngIndex = saved_index_;
        ModuleReplayWorld::TearDown();
    }

    std::string Lists() {
        std::string out;
        for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
            if (s.id == kFieldFxFreeTask || s.end == nullptr) continue;
            auto* list = reinterpret_cast<FieldFxCallbackList*>(s.end);
            if (list->count == 0) continue;
            auto* base = reinterpret_cast<uint8_t*>(list) + sizeof *list;
            int live = 0;
            for (int32_t i = 0; i < list->count; ++i)
                live += reinterpret_cast<FieldFxCallbackListEntry*>(base + i * list->stride)->active != 0;
            out += (out.empty() ? "" : ",") + std::to_string(s.id) + ":" + std::to_string(live);
        }
        return out.empty() ? "-" : out;
    }

    std::vector<std::string> RunCpp(const CruiserRun& r) {
        RoomM350_ResetModule();
        BeginRun(r.seed);
        FillRandomBytes(r.rbseed);
        owner_.mode = uint8_t(r.mode);
        owner_.action = uint8_t(r.last);
        owner_.anim.fixed = 0;
        owner_.anim_prev = 0;
        owner_.rot_y = 0;
        owner_.pos_x = roomlibtest::kOwnerPos[0];
        owner_.pos_y = roomlibtest::kOwnerPos[1];
        owner_.pos_z = roomlibtest::kOwnerPos[2];
        player_.mode = uint8_t(r.pmode);
        PlacePlayer(r.px, r.pz);
        if (r.name == "body") {
            Launch(r.program);
        } else if (r.name == "hand" || r.name == "orb") {
            const int32_t type = r.actor != 0 ? kOwnerType : 99, sub = r.actor != 0 ? kOwnerSub : 99;
            Launch(r.program, {1, type, sub, 0});
        } else {
            Launch(r.program, {1, r.a, r.b, r.c});
        }
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            const int32_t f = frame_;
            owner_.anim_prev = owner_.anim.fixed;
            owner_.anim.fixed = int32_t(uint32_t(owner_.anim.fixed) + 0x10000u) & 0xFFFF0000;
            Step();
            std::ostringstream line;
            line << LineHead(f) << " a " << int(action_byte_) << " r " << owner_.rot_y << " fr "
                 << uint16_t(uint32_t(owner_.anim.fixed) >> 16) << " l " << Lists() << " o " << (owner_.pos_x >> 16)
                 << ':' << (owner_.pos_y >> 16) << ':' << (owner_.pos_z >> 16);
            lines.push_back(line.str());
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        EndRun();
        return lines;
    }

    uint8_t saved_table_[kItemDropRngBytes]{};
    int32_t saved_index_ = 0;
};

TEST_F(CruiserTimelineTest, EveryFrameMatchesTheModel) {
    std::mt19937 rng(0x3500);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    struct Kind {
        const char* name;
        const FieldFxTaskProgram* program;
        int32_t mode;  // the attack's mode
    };
    const Kind kinds[] = {{"hand", &g_RoomM350HandEffects, 11}, {"orb", &g_RoomM350OrbEffects, 13},
                          {"area", &g_RoomM350AreaEffects, 9},  {"drop", &g_RoomM350DropEffects, 7},
                          {"rush", &g_RoomM350RushEffects, 9},  {"body", &g_RoomM350BodyEffects, 2}};
    const int runs = vntest::LongRunCases(5, 200);
    std::vector<CruiserRun> cases;
    std::vector<std::string> queries;
    for (const Kind& k : kinds) {
        for (int i = 0; i < runs; ++i) {
            CruiserRun r{k.name, k.program, uint32_t(pick(0, 0x7FFFFFFF)), uint32_t(pick(1, 0x7FFFFFFF)), 0, 0, 0, 0,
                         0, 0, 0, 0, 0};
            // Mostly the attack's mode; sometimes another (the drop's wind-up
            // mode 6 among them).
            r.mode = pick(0, 4) == 0 ? pick(0, 14) : k.mode;
            r.last = pick(20, 80);
            r.pmode = pick(0, 3) == 0 ? pick(0, 3) : pick(4, 9);
            r.actor = pick(0, 5) != 0;
            // The player near the boss (the hand's beams, the orbs, the
            // drops and the wedge reach about there) or far off.
            r.px = 1200 + pick(-900, 900);
            r.pz = -2400 + pick(-1400, 900);
            if (r.name == "area") {
                r.a = pick(0, 2) == 0 ? 0 : pick(1, 300);
                r.b = pick(-4096, 4096);
                r.c = pick(-50, 50);
            } else if (r.name == "drop") {
                r.a = pick(-1, 4);
                if (pick(0, 2) == 0) r.mode = 6;
            } else if (r.name == "rush") {
                r.a = pick(-1, 3);
            }
            cases.push_back(r);
            std::ostringstream q;
            q << r.name << ' ' << r.seed << ' ' << r.rbseed << ' ' << r.px << ' ' << r.pz << ' ' << r.pmode << ' '
              << r.mode << ' ' << r.last << ' ' << r.a << ' ' << r.b << ' ' << r.c << ' ' << r.actor << ' '
              << kFrames;
            queries.push_back(q.str());
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const CruiserRun& r : cases) {
        SCOPED_TRACE(r.name + " seed " + std::to_string(r.seed) + " rb " + std::to_string(r.rbseed) + " mode " +
                     std::to_string(r.mode) + " last " + std::to_string(r.last) + " a " + std::to_string(r.a));
        ExpectModelLines(model, at, RunCpp(r));
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(at, model.size());
    // The course shows hits.
    EXPECT_TRUE(std::any_of(model.begin(), model.end(),
                            [](const std::string& l) { return l.find(" h 1 ") != std::string::npos; }));
}

}  // namespace
}  // namespace modulestest::cruiser
