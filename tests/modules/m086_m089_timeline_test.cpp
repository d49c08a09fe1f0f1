// Rooms 86 and 89's programs against an independent integer model of their
// timelines (park_model.py): over random seeds, setter values, hand
// heights, player places and rooms with or without an archive, every
// frame's live tasks, the hit, the owner's counter, the table sounds, the
// live particles (room 86's with their kinds and positions, room 89's
// spirals by phase and head, swirl sprites by kind and position or a ray's
// rotation) and the frame the process ends must be the same.
#include <random>
#include <sstream>

#include "module_replay.h"
#include "long_runs.h"
#include "model_query.h"
#include "room_m086_central_park/room_m086.h"
#include "room_m089_central_park/room_m089.h"

namespace modulestest::park {
namespace {

using roomlibtest::AttackModel;
using roomlibtest::kOpSend;

constexpr char kModel[] = "tests/modules/park_model.py";
constexpr int32_t kFrames = 400;

struct ParkRun {
    std::string name;
    uint32_t seed;
    int32_t archive, px, pz, a, b, c, d, e;
};

class ParkTimelineTest : public ModuleReplayWorld {
protected:
    void TearDown() override {
        RoomM086_ResetModule();
        RoomM089_ResetModule();
        ModuleReplayWorld::TearDown();
    }

    std::string Particles(const std::string& name) {
        return EachParticle([&name](int id, const void* data) {
            auto place = [](int16_t x, int16_t y, int16_t z) {
                return ":" + std::to_string(x) + ":" + std::to_string(y) + ":" + std::to_string(z);
            };
            if (name == "pulse" && id == 0) {
                const auto* s = static_cast<const RoomM089Spiral*>(data);
                return "s" + std::to_string(s->phase) + place(s->head.vx, s->head.vy, s->head.vz);
            }
            if (name == "pulse") {
                const auto* r = static_cast<const RoomM089SwirlSprite*>(data);
                return "r" + std::to_string(r->kind) + place(r->x, r->y, r->z);
            }
            // Glints and seeker particles share the place of their position
            // and kind.
            const auto* g = static_cast<const RoomM086Glint*>(data);
            return std::to_string(g->kind) + ":" + std::to_string(g->x) + ":" + std::to_string(g->y) + ":" +
                   std::to_string(g->z);
        });
    }

    std::vector<std::string> RunCpp(const ParkRun& r) {
        archive_ = roomlibtest::AttackArchive();
        archive_.Sounds({1467, 1468});
        g_GameState.loaded_scene_archive = r.archive ? archive_.data() : nullptr;
        RoomM086_ResetModule();
        RoomM089_ResetModule();
        BeginRun(r.seed);
        owner_model_.joints[7].translation[1] = r.name == "seeker" ? r.e : AttackModel::JointPoint(7)[1];
        PlacePlayer(r.px, r.pz);
        if (r.name == "glint") {
            Launch(&g_RoomM086GlintProgram, {1, 0, 0, 0});
        } else if (r.name == "seeker") {
            Launch(&g_RoomM086SeekerProgram, {1, r.a, r.b, r.c});
            if (r.d >= 0) Op(kOpSend, {slot_, 2, r.d, 0, 0});
        } else {
            Launch(&g_RoomM089Program, {1, r.a, r.b, r.c});
        }
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            const int32_t f = frame_;
            Step();
            // The owner's positioned sounds (1399, 1401) go another way.
            lines.push_back(LineHead(f, {1399, 1401}) + " p " + Particles(r.name));
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        EndRun();
        owner_model_.joints[7].translation[1] = AttackModel::JointPoint(7)[1];
        return lines;
    }
};

TEST_F(ParkTimelineTest, EveryFrameMatchesTheModel) {
    std::mt19937 rng(0x8689);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(6, 200);
    std::vector<ParkRun> cases;
    std::vector<std::string> queries;
    for (const char* name : {"glint", "seeker", "pulse"}) {
        for (int i = 0; i < runs; ++i) {
            ParkRun r{name, uint32_t(pick(0, 0x7FFFFFFF)), pick(0, 1), 0, 0, 0, 0, 0, 0, 0};
            if (r.name == "seeker") {
                // The fan lands ahead of the hand, along -z.
                r.px = pick(900, 1700);
                r.pz = pick(-4200, -2300);
                r.a = pick(0, 9) == 0 ? 0 : pick(512, 16000);
                r.b = pick(0, 9) == 0 ? 0 : pick(8, 90);
                r.c = pick(-400, 600);
                r.d = pick(-1, 8);
                r.e = pick(-2500, -100);
            } else if (r.name == "pulse") {
                r.a = pick(-2000, 2000);
                r.b = pick(-800, 0);
                r.c = pick(-2000, 2000);
                r.px = r.a + pick(-400, 400);
                r.pz = r.c + pick(-400, 400);
            } else {
                r.px = pick(-2000, 2000);
                r.pz = pick(-2000, 2000);
            }
            cases.push_back(r);
            std::ostringstream q;
            q << r.name << ' ' << r.seed << ' ' << r.archive << ' ' << r.px << ' ' << r.pz << ' ' << r.a << ' '
              << r.b << ' ' << r.c << ' ' << r.d << ' ' << r.e << ' ' << kFrames;
            queries.push_back(q.str());
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const ParkRun& r : cases) {
        SCOPED_TRACE(r.name + " seed " + std::to_string(r.seed));
        ExpectModelLines(model, at, RunCpp(r));
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace modulestest::park
