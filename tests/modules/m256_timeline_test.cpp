// Room 256's scatter and trail programs against an independent integer
// model of their timelines (museum_model.py): over random seeds, turn
// scales, player places, owners turned about y or lacking the joints the
// effects name, floors small enough that the drops leave them, large enough
// that they skid to their end or none at all, and rooms with or without an
// archive, every frame's
// live tasks, the hit, the owner's counter, the table sounds, the live
// particles with their kinds and positions (the pulse's by counter, angle
// and radius) and the frame the process ends must be the same.
#include <random>
#include <sstream>

#include "long_runs.h"
#include "model_query.h"
#include "module_replay.h"
#include "room_m256_museum/room_m256.h"

namespace modulestest::museum {
namespace {

constexpr char kModel[] = "tests/modules/museum_model.py";
constexpr int32_t kFrames = 400;

struct MuseumRun {
    std::string name;
    uint32_t seed;
    int32_t archive, px, pz, turn, yaw, half, parts;
};

std::string Place(const char* tag, int32_t kind, int16_t x, int16_t y, int16_t z) {
    return tag + std::to_string(kind) + ":" + std::to_string(x) + ":" + std::to_string(y) + ":" + std::to_string(z);
}

class MuseumTimelineTest : public ModuleReplayWorld {
protected:
    void TearDown() override {
        RoomM256_ResetModule();
        ModuleReplayWorld::TearDown();
    }

    std::string Particles(bool scatter) {
        return EachParticle([scatter](int id, const void* data) -> std::string {
            if (scatter && id == 0) {
                const auto* d = static_cast<const RoomM256Drop*>(data);
                return Place("d", d->type, d->x, d->y, d->z);
            }
            if (scatter) {
                const auto* s = static_cast<const RoomM256SwirlSpark*>(data);
                return Place("s", s->state, s->x, s->y, s->z);
            }
            if (id == 0) {
                const auto* t = static_cast<const RoomM256TrailEffect*>(data);
                return Place("t", t->kind, t->x, t->y, t->z);
            }
            const auto* p = static_cast<const RoomM256PulseParticle*>(data);
            return "q" + std::to_string(p->counter) + ":" + std::to_string(p->angle) + ":" +
                   std::to_string(p->radius);
        });
    }

    // Every joint of the owner turned by `yaw` about y, in place.
    void TurnOwner(int32_t yaw) {
        const int32_t s = rsin(yaw), c = rcos(yaw);
        for (RenderMatrix& m : owner_model_.joints) {
            m.rotation[0][0] = int16_t(c);
            m.rotation[0][2] = int16_t(s);
            m.rotation[2][0] = int16_t(-s);
            m.rotation[2][2] = int16_t(c);
        }
    }

    std::vector<std::string> RunCpp(const MuseumRun& r) {
        archive_ = roomlibtest::AttackArchive();
        archive_.Sounds({1447, 1470, 1471});
        archive_.Models({kRoomM256PulseModelKey, kRoomM256SpineModelKey});
        g_GameState.loaded_scene_archive = r.archive ? archive_.data() : nullptr;
        RoomM256_ResetModule();
        BeginRun(r.seed);
        PlacePlayer(r.px, r.pz);
        TurnOwner(r.yaw);
        owner_model_.header.part_count = uint16_t(r.parts);
        const auto half = int16_t(r.half);
        if (half == 0) {
            SetPolygon({});
        } else {
            SetPolygon({{int16_t(-half), int16_t(-half)}, {half, int16_t(-half)}, {half, half}, {int16_t(-half), half}});
        }
        const bool scatter = r.name == "scatter";
        Launch(scatter ? &g_RoomM256ScatterEffects : &g_RoomM256TrailEffects, {1, r.turn, 0, 0});
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            const int32_t f = frame_;
            Step();
            // The launch's sound at the owner (1446) goes another way.
            lines.push_back(LineHead(f, {1446}) + " p " + Particles(scatter));
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        EndRun();
        TurnOwner(0);
        owner_model_.header.part_count = roomlibtest::kAttackJoints;
        return lines;
    }
};

TEST_F(MuseumTimelineTest, EveryFrameMatchesTheModel) {
    std::mt19937 rng(0x0256);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(6, 200);
    std::vector<MuseumRun> cases;
    std::vector<std::string> queries;
    for (const char* name : {"scatter", "trail"}) {
        for (int i = 0; i < runs; ++i) {
            // Mostly near the creature, where the drops fly off ahead of it
            // and the trails come down; now and then far away.
            const bool near = pick(0, 4) != 0;
            const MuseumRun r{name,
                              uint32_t(pick(0, 0x7FFFFFFF)),
                              pick(0, 1),
                              near ? pick(700, 1800) : pick(-2900, 2900),
                              near ? pick(-3400, -1800) : pick(-2900, 2900),
                              pick(0, 3) == 0 ? pick(0, 511) : pick(512, 20000),
                              pick(0, 2) == 0 ? 0 : pick(-4096, 4096),
                              pick(0, 2) == 0 ? 0 : pick(0, 1) == 0 ? 3000 : 12000,
                              pick(0, 3) == 0 ? pick(1, 5) : roomlibtest::kAttackJoints};
            cases.push_back(r);
            std::ostringstream q;
            q << r.name << ' ' << r.seed << ' ' << r.archive << ' ' << r.px << ' ' << r.pz << ' ' << r.turn << ' '
              << r.yaw << ' ' << r.half << ' ' << r.parts << ' ' << kFrames;
            queries.push_back(q.str());
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const MuseumRun& r : cases) {
        SCOPED_TRACE(r.name + " seed " + std::to_string(r.seed) + " player " + std::to_string(r.px) + "," +
                     std::to_string(r.pz) + " turn " + std::to_string(r.turn) + " yaw " + std::to_string(r.yaw) + " floor " +
                     std::to_string(r.half));
        ExpectModelLines(model, at, RunCpp(r));
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace modulestest::museum
