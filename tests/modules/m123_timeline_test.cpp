// Room 123's programs against an independent integer model of their
// timelines (precinct_model.py): over random seeds, players on the beam or
// away, values sent with the initialize command and rooms with or without
// an archive, every frame's live tasks, the hit, the owner's counter, the
// table sounds, record word 0, the live particles with their kinds and
// places (outline positions, angles and radii, positions) and the frame the
// process ends must be the same.
#include <random>
#include <sstream>

#include "module_replay.h"
#include "creature_model.h"
#include "long_runs.h"
#include "model_query.h"
#include "room_m123_precinct/room_m123.h"

namespace modulestest::precinct {
namespace {

using roomlibtest::AttackModel;

constexpr char kModel[] = "tests/modules/precinct_model.py";
constexpr int32_t kFrames = 400;

struct PrecinctRun {
    std::string name;
    uint32_t seed;
    int32_t archive, near, a;
};

class PrecinctTimelineTest : public ModuleReplayWorld {
protected:
    void SetUp() override {
        ModuleReplayWorld::SetUp();
        creature_.Attach(owner_);
    }
    void TearDown() override {
        RoomM123_ResetModule();
        ModuleReplayWorld::TearDown();
    }

    // The live particles: a triangle's kind (a runner with its outline
    // position), a glow-burst or swirl particle's angle and radius, a ring's
    // or wave's position.
    std::string Kinds() {
        return EachParticle([this](int id, const void* data) -> std::string {
            auto join = [](std::initializer_list<int16_t> values) {
                std::string out;
                for (int16_t v : values) out += ":" + std::to_string(v);
                return out;
            };
            if (program_ != &g_RoomM123JointEffects) {
                const auto* r = static_cast<const RoomM123Ring*>(data);
                return (program_ == &g_RoomM123PulseRingEffects ? "R" : "W") + join({r->x, r->y, r->z});
            }
            if (id == 0) {
                const auto* t = static_cast<const RoomM123TriangleParticle*>(data);
                return t->kind == kRoomM123Runner ? "T1" + join({t->position}) : "T" + std::to_string(t->kind);
            }
            const auto* o = static_cast<const RoomM123Orbiter*>(data);
            return (id == 1 ? "G" : "S") + join({o->angle, o->radius});
        });
    }

    // Halfway along the beacon's beam: joint 23's point ahead along joint
    // 0's look.
    static std::pair<int32_t, int32_t> OnTheBeam() {
        const auto j = AttackModel::JointPoint(23);
        GteShortVector angles{0, 2048, 0, 0}, along{};
        FieldFx_AnglesToVector(&angles, 1000, &along);
        return {j[0] + along.vx, j[2] - 70 + along.vz};
    }

    std::vector<std::string> RunCpp(const PrecinctRun& r) {
        archive_ = roomlibtest::AttackArchive();
        archive_.Sounds({1410, 1457, 1469});
        g_GameState.loaded_scene_archive = r.archive ? archive_.data() : nullptr;
        RoomM123_ResetModule();
        BeginRun(r.seed);
        if (r.near) {
            const auto [x, z] = OnTheBeam();
            PlacePlayer(x, z);
        } else {
            PlacePlayer(-2800, 2800);
        }
        program_ = r.name == "joint"   ? &g_RoomM123JointEffects
                   : r.name == "pulse" ? &g_RoomM123PulseRingEffects
                                       : &g_RoomM123WaveBurstEffects;
        Launch(program_, {0, r.a, 0, 0});
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            const int32_t f = frame_;
            Step();
            // The owner's positioned sounds (1408, 1409) go another way.
            lines.push_back(LineHead(f, {1408, 1409}) + " w " + std::to_string(g_RoomScriptRecordWords[0]) + " p " +
                            Kinds());
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        EndRun();
        return lines;
    }

    CreatureModel creature_;
    const FieldFxTaskProgram* program_ = nullptr;
};

TEST_F(PrecinctTimelineTest, EveryFrameMatchesTheModel) {
    std::mt19937 rng(0x0123);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(6, 200);
    std::vector<PrecinctRun> cases;
    std::vector<std::string> queries;
    for (const char* name : {"joint", "pulse", "wave"}) {
        for (int i = 0; i < runs; ++i) {
            const PrecinctRun r{name, uint32_t(pick(0, 0x7FFFFFFF)), pick(0, 1), pick(0, 1), pick(-1, 2)};
            cases.push_back(r);
            std::ostringstream q;
            q << r.name << ' ' << r.seed << ' ' << r.archive << ' ' << r.near << ' ' << r.a << ' ' << kFrames;
            queries.push_back(q.str());
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const PrecinctRun& r : cases) {
        SCOPED_TRACE(r.name + " seed " + std::to_string(r.seed) + " near " + std::to_string(r.near));
        ExpectModelLines(model, at, RunCpp(r));
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace modulestest::precinct
