// Rooms 404 and 349's programs against an independent integer model of
// their timelines (boss_model.py): over random seeds, drop speeds, floor
// sizes, ring sends and player places, every frame's live tasks, the hit,
// the owner's counter and the live particles (kind and position) and the
// frame the process ends must be the same.
#include <algorithm>
#include <random>
#include <sstream>

#include "long_runs.h"
#include "model_query.h"
#include "module_replay.h"
#include "room_lib/room_lib.h"
#include "room_m349_cruiser/room_m349.h"
#include "room_m404_skytower/room_m404.h"

namespace modulestest::bosses {
namespace {

using roomlibtest::kOpSend;

constexpr char kModel[] = "tests/modules/boss_model.py";
constexpr int32_t kFrames = 400;

struct BossRun {
    std::string name;
    uint32_t seed;
    int32_t px, pz, a, b, c, d, e;
};

class BossTimelineTest : public ModuleReplayWorld {
protected:
    void TearDown() override {
        RoomM404_ResetModule();
        RoomM349_ResetModule();
        ModuleReplayWorld::TearDown();
    }

    std::string Particles() {
        return EachParticle([](int, const void* data) {
            const auto* p = static_cast<const RoomAttackParticle*>(data);
            return std::to_string(p->state) + ":" + std::to_string(p->x) + ":" + std::to_string(p->y) + ":" +
                   std::to_string(p->z);
        });
    }

    std::vector<std::string> RunCpp(const BossRun& r) {
        RoomM404_ResetModule();
        RoomM349_ResetModule();
        BeginRun(r.seed);
        PlacePlayer(r.px, r.pz);
        if (r.name == "sink") {
            const int16_t h = int16_t(r.b);
            SetPolygon({{int16_t(-h), int16_t(-h)}, {h, int16_t(-h)}, {h, h}, {int16_t(-h), h}});
            Launch(&g_RoomM404SinkingDropEffects, {1, r.a, 0, 0});
        } else if (r.name == "debris") {
            Launch(&g_RoomM404DebrisBurstEffects);
        } else {
            Launch(&g_RoomM349FlareEffects, {1, r.a, 0, r.b});
            Op(kOpSend, {slot_, 0, r.c, 0, 0});
            Op(kOpSend, {slot_, 2, r.d, r.e, 0});
        }
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            const int32_t f = frame_;
            Step();
            lines.push_back(LineHead(f, {1465, 1472, 1473}) + " p " + Particles());
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        EndRun();
        SetPolygon({{-3000, -3000}, {3000, -3000}, {3000, 3000}, {-3000, 3000}});
        return lines;
    }
};

TEST_F(BossTimelineTest, EveryFrameMatchesTheModel) {
    std::mt19937 rng(0x4049);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(6, 200);
    std::vector<BossRun> cases;
    std::vector<std::string> queries;
    for (const char* name : {"sink", "debris", "flare"}) {
        for (int i = 0; i < runs; ++i) {
            BossRun r{name, uint32_t(pick(0, 0x7FFFFFFF)), 0, 0, 0, 0, 0, 0, 0};
            if (r.name == "sink") {
                // The drop falls from joint 3 (1230, -360, -2385) along -z
                // and lands about five frames later: the player stands near
                // there. The floor ends near the drop or far away.
                r.a = pick(0, 9) == 0 ? 0 : pick(4, 70);
                r.px = 1230 + pick(-250, 250);
                r.pz = -2385 - 5 * r.a + pick(-250, 250);
                r.b = pick(0, 2) == 0 ? pick(1250, 1500) : pick(2700, 4000);
            } else if (r.name == "flare") {
                r.a = pick(-2000, 2000);
                r.b = pick(-2000, 2000);
                r.c = pick(-3, 14);
                r.d = pick(0, 3) == 0 ? 0 : pick(1, 900);
                r.e = pick(0, 4) == 0 ? pick(-5, 15) : pick(16, 260);
                r.px = pick(-2000, 2000);
                r.pz = pick(-2000, 2000);
            } else {
                r.px = pick(-2000, 2000);
                r.pz = pick(-2000, 2000);
            }
            cases.push_back(r);
            std::ostringstream q;
            q << r.name << ' ' << r.seed << " 0 " << r.px << ' ' << r.pz << ' ' << r.a << ' ' << r.b << ' ' << r.c
              << ' ' << r.d << ' ' << r.e << ' ' << kFrames;
            queries.push_back(q.str());
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const BossRun& r : cases) {
        SCOPED_TRACE(r.name + " seed " + std::to_string(r.seed) + " a " + std::to_string(r.a) + " b " +
                     std::to_string(r.b));
        ExpectModelLines(model, at, RunCpp(r));
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(at, model.size());
    // The course shows hits: the drop, the slide or the puddles reach the
    // player in some runs.
    EXPECT_TRUE(std::any_of(model.begin(), model.end(),
                            [](const std::string& l) { return l.find(" h 1 ") != std::string::npos; }));
}

}  // namespace
}  // namespace modulestest::bosses
