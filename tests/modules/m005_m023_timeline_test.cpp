// Rooms 5 and 23's attack programs against an independent integer model of
// their timelines (theater_model.py): over random seeds, sends of the room
// script's command 1, players inside or away from the beacons' band and
// rooms with or without an archive, every frame's live tasks, the hit, the
// owner's counter, the sounds, the record words the room script reads, the
// live particles with their kinds and places (a drift ray's angles) and the
// frame the process ends must be the same.
#include <random>
#include <sstream>

#include "module_replay.h"
#include "long_runs.h"
#include "model_query.h"
#include "room_lib/room_lib.h"
#include "room_m005_theater/room_m005.h"
#include "room_m023_theater/room_m023.h"

namespace modulestest::theater {
namespace {

using roomlibtest::kOpSend;

constexpr char kModel[] = "tests/modules/theater_model.py";
constexpr int32_t kFrames = 400;

struct Program {
    const char* name;
    const FieldFxTaskProgram* program;
    // Where the player stands inside every beacon's band from its first
    // step: just ahead of the beacons' origins along -z.
    int32_t near_x, near_z;
};
const Program kPrograms[] = {
    {"m005", &g_RoomM005Effects, 1400, -2400},
    {"m023", &g_RoomM023Effects, 1320, -2550},
};

struct TheaterRun {
    uint32_t seed;
    int32_t send, near, archive;
};

class TheaterTimelineTest : public ModuleReplayWorld {
protected:
    // The live particles as kind:x:y:z: room 5's spark phase and position or
    // 9 and a drift ray's angles, room 23's ray (0) or pulse (1) with its
    // three words.
    std::string Kinds(bool m005) {
        return EachParticle([m005](int id, const void* data) {
            auto place = [](int kind, int16_t x, int16_t y, int16_t z) {
                return std::to_string(kind) + ":" + std::to_string(x) + ":" + std::to_string(y) + ":" +
                       std::to_string(z);
            };
            if (!m005) {
                const auto* p = static_cast<const RoomM023DriftPulse*>(data);
                return place(p->kind, p->x, p->y, p->z);
            }
            if (id == 2) {
                const auto* r = static_cast<const RoomM005DriftRay*>(data);
                return place(9, r->ax, r->ay, r->az);
            }
            const auto* o = static_cast<const RoomM005OrbitSpark*>(data);
            return place(o->phase, o->x, o->y, o->z);
        });
    }

    std::vector<std::string> RunCpp(const Program& p, const TheaterRun& r) {
        const bool m005 = p.program == &g_RoomM005Effects;
        archive_ = roomlibtest::AttackArchive();
        archive_.Sounds({1451, 1452, 1528, 1529, 1455});
        g_GameState.loaded_scene_archive = r.archive ? archive_.data() : nullptr;
        if (m005) RoomM005_ResetModule();
        else RoomM023_ResetModule();
        BeginRun(r.seed);
        if (r.near) PlacePlayer(p.near_x, p.near_z);
        else PlacePlayer(-2800, 2800);
        Launch(p.program, {0, 0, 0, 0});
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            const int32_t f = frame_;
            if (f == r.send) Op(kOpSend, {slot_, 1, 0, 0, 0});
            Step();
            const int16_t* w = g_RoomScriptRecordWords;
            std::ostringstream words;
            if (m005) {
                words << w[2] << ',' << w[3] << ',' << w[4] << ',' << w[6] << ',' << w[7] << ',' << w[8];
            } else {
                words << w[0] << ',' << w[1] << ',' << w[2];
            }
            // The owner's positioned sound goes another way: only table
            // sounds are compared.
            lines.push_back(LineHead(f, {1454}) + " w " + words.str() + " p " + Kinds(m005));
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        EndRun();
        return lines;
    }
};

TEST_F(TheaterTimelineTest, EveryFrameMatchesTheModel) {
    std::mt19937 rng(0x5023);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(6, 200);
    std::vector<std::pair<const Program*, TheaterRun>> cases;
    std::vector<std::string> queries;
    for (const Program& p : kPrograms) {
        for (int i = 0; i < runs; ++i) {
            // Now and then no command at all: room 5's sparks circle on.
            const TheaterRun r{uint32_t(pick(0, 0x7FFFFFFF)), pick(0, 5) == 0 ? -1 : pick(0, 90), pick(0, 1), pick(0, 1)};
            cases.push_back({&p, r});
            std::ostringstream q;
            q << p.name << ' ' << r.seed << ' ' << r.send << ' ' << r.near << ' ' << r.archive << ' ' << kFrames;
            queries.push_back(q.str());
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const auto& [p, r] : cases) {
        SCOPED_TRACE(std::string(p->name) + " seed " + std::to_string(r.seed) + " send " + std::to_string(r.send) +
                     " near " + std::to_string(r.near));
        ExpectModelLines(model, at, RunCpp(*p, r));
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace modulestest::theater
