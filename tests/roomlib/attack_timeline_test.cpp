// Room attack programs against an independent integer model of their
// timelines (attack_timeline_model.py): over random seeds, player paths and
// archives, every frame's live tasks, live particles with their kinds and
// positions, hits and sounds sent, and the frame the process ends, must be
// the same.
#include <random>
#include <sstream>

#include "attack_world.h"
#include "long_runs.h"
#include "model_query.h"
#include "room_lib/room_lib.h"

namespace roomlibtest {
namespace {

constexpr char kTimelineModel[] = "tests/roomlib/attack_timeline_model.py";
constexpr int32_t kFrames = 400;

struct Modelled {
    const char* name;
    const FieldFxTaskProgram* program;
    size_t kind_at;     // byte of the particle's kind in its data
    size_t point_at = 0;  // byte of the position it shows
    // Where the player starts (x and z ranges) and how fast it may walk,
    // for the attacks that only hit near the owner; none: anywhere.
    struct Near {
        int32_t x0, x1, z0, z1, step;
    } near{0, 0, 0, 0, 0};
    size_t kind_at_task1 = 0;  // the second controller's particles, where they differ
};

constexpr Modelled::Near kNearOwner{1000, 1600, -2900, -1800, 4};
// Where the orb falls: in front of the hand, ahead along -z.
constexpr Modelled::Near kUnderOrb{1100, 1450, -3000, -2300, 2};
// Where the sweep's tip starts: ahead of the owner's joint 4.
constexpr Modelled::Near kUnderSweep{1200, 2000, -3300, -2400, 1};
// Where the rising spray flies: ahead of the owner's mouth.
constexpr Modelled::Near kBeforeMouth{1000, 1400, -3000, -2500, 2};
// Where the orbit flares fly: ahead of joints 0 and 25.
constexpr Modelled::Near kUnderFlares{1150, 1500, -3000, -2200, 1};
// Where the comets strike: 1500 to 2900 ahead of the owner.
constexpr Modelled::Near kUnderComets{800, 1600, -5200, -3900, 2};

const Modelled kTimelineModelled[] = {
    {"timed", &g_RoomTimedSpawnProgram, 8}, {"ring", &g_RoomSparkRingProgram, 16},
    {"lifted", &g_RoomSparkBarrageProgram127, 16}, {"orbit", &g_RoomOrbitTrailProgram, 16},
    {"jitter", &g_RoomJitterSparkProgram, 16}, {"barrage124", &g_RoomSparkBarrageProgram124, 16},
    {"beam", &g_RoomBeamSparkProgram, 16}, {"line", &g_RoomLineBurstProgram, 16},
    {"dropped", &g_RoomDroppedFlareProgram, 16}, {"burst", &g_RoomBurstSparkProgram, 16},
    {"flash", &g_RoomHomingFlashProgram, 16},
    // The sound burst's particles show their drawn point and brightness.
    {"sound", &g_RoomSoundBurstProgram, 14, 8, kNearOwner},
    {"spray", &g_RoomJointSprayProgram, 16, 0, kNearOwner},
    {"orb", &g_RoomBurstOrbProgram, 16, 0, kUnderOrb},
    {"barrage125", &g_RoomSparkBarrageProgram125, 16, 0, kUnderComets, 32},
    {"sweep", &g_RoomGroundSweepProgram, 8, 0, kUnderSweep},
    {"rising", &g_RoomRisingSprayProgram, 16, 0, kBeforeMouth},
    // The orbit flare's drifts show their radius.
    {"flare", &g_RoomOrbitFlareEffects, 8, 0, kUnderFlares},
};

struct TimelineRun {
    uint32_t seed;
    int32_t px, pz, dx, dz, archive;
};

class AttackTimelineTest : public AttackWorld {
protected:
    std::vector<std::string> RunCpp(const Modelled& m, const TimelineRun& r) {
        // A fresh archive each run: each listing adds its records behind the
        // last, and a long run's would reach into the sounds' bytes.
        archive_ = AttackArchive();
        archive_.Sounds({1381, 1403, 1414, 1416, 1419, 1421, 1418, 1427, 1428, 1430, 1432, 1433, 1438, 1441, 1448, 1460, 1461, 1462, 1463, 1530, 1531});
        g_GameState.loaded_scene_archive = r.archive ? archive_.data() : nullptr;
        RoomLib_ResetTableState(m.program);
        owner_state_.core_flags = 0;
        action_byte_ = 1;
        sounds_.clear();
        hits_.clear();
        frame_ = 0;
        Lumo_Srand(r.seed);
        if (m.program == &g_RoomBeamSparkProgram || m.program == &g_RoomLineBurstProgram) {
            // The burn's length, the test interval and the target, as the
            // model derives them from the run.
            Launch(m.program, {1, 0, int32_t(r.seed % 50) - 5, int32_t(r.seed % 13)});
            Op(kOpSend, {slot_, 0, 0, r.px + int32_t(r.seed % 1400) - 700, r.pz});
        } else if (m.program == &g_RoomDroppedFlareProgram) {
            // The speed and the lift, as the model derives them from the run.
            Launch(m.program, {0, 8 + int32_t(r.seed % 40), int32_t(r.seed % 9000), 0});
        } else if (m.program == &g_RoomBurstSparkProgram) {
            // The sparks' speed, as the model derives it from the run.
            Launch(m.program, {0, int32_t(r.seed % 60) - 10, 0, 0});
        } else if (m.program == &g_RoomHomingFlashProgram) {
            // The sparks' speed and turn rate and the side flashes' yaw, as
            // the model derives them from the run.
            Launch(m.program,
                   {0, int32_t(r.seed % 40), int32_t(r.seed % 1500), int32_t(r.seed % 700) - 350});
        } else if (m.program == &g_RoomSoundBurstProgram) {
            // The radial step, the arm's growth and the swing's step, as the
            // model derives them from the run.
            Launch(m.program,
                   {0, int32_t(r.seed % 41) - 8, int32_t(r.seed % 23) - 4, int32_t(r.seed % 70000)});
        } else if (m.program == &g_RoomJointSprayProgram) {
            // The sparks' speed and spread, as the model derives them from
            // the run (a spread below 1 now and then).
            Launch(m.program, {0, int32_t(r.seed % 60) - 10, int32_t(r.seed % 1200) - 300, 0});
        } else if (m.program == &g_RoomBurstOrbProgram) {
            // The orb's speed, as the model derives it from the run.
            Launch(m.program, {0, int32_t(r.seed % 80) - 20, 0, 0});
        } else if (m.program == &g_RoomGroundSweepProgram) {
            // The stroke length, as the model derives it from the run.
            Launch(m.program, {0, int32_t(r.seed % 700) - 50, 0, 0});
        } else if (m.program == &g_RoomRisingSprayProgram) {
            // The spray's speed and spread, as the model derives them from
            // the run (a spread below 1 now and then).
            Launch(m.program, {0, int32_t(r.seed % 50) - 5, int32_t(r.seed % 1500) - 300, 0});
        } else if (m.program == &g_RoomOrbitFlareEffects) {
            // The flight speed, the side angle and the charging joint, as
            // the model derives them from the run.
            Launch(m.program,
                   {0, int32_t(r.seed % 60) - 10, int32_t(r.seed % 800) - 400, r.seed % 3 == 0 ? 1 : 0});
        } else {
            Launch(m.program, {0, 0, 0, 0});
        }
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            const int32_t f = frame_;
            PlacePlayer(r.px + r.dx * f, r.pz + r.dz * f);
            Step();
            std::ostringstream line;
            line << "f " << f << " t " << int(Owner()->tasks.count) << " h "
                 << (!hits_.empty() && hits_.back() == f ? 1 : 0) << " s ";
            std::string ids;
            for (const SoundSent& s : sounds_)
                if (s.frame == f) ids += (ids.empty() ? "" : ",") + std::to_string(s.id);
            line << (ids.empty() ? "-" : ids) << " p";
            std::string particles;
            for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
                if (s.id == kFieldFxFreeTask || s.end == nullptr) continue;
                auto* list = reinterpret_cast<FieldFxCallbackList*>(s.end);
                auto* base = reinterpret_cast<uint8_t*>(list) + sizeof *list;
                for (int32_t i = 0; i < list->count; ++i) {
                    auto* e = reinterpret_cast<FieldFxCallbackListEntry*>(base + i * list->stride);
                    if (!e->active) continue;
                    const auto* d = reinterpret_cast<const int16_t*>(e + 1);
                    const int16_t kind = d[(s.id == 1 && m.kind_at_task1 != 0 ? m.kind_at_task1 : m.kind_at) / 2];
                    const int16_t* at = d + m.point_at / 2;
                    particles += " " + std::to_string(kind) + ":" + std::to_string(at[0]) + ":" +
                                 std::to_string(at[1]) + ":" + std::to_string(at[2]);
                }
            }
            line << (particles.empty() ? " " : particles);
            lines.push_back(line.str());
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        if (Running()) Op(kOpStop, {slot_});
        Frame();
        Frame();
        return lines;
    }
};

TEST_F(AttackTimelineTest, EveryFrameMatchesTheModel) {
    std::mt19937 rng(0x71AE);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(8, 200);
    std::vector<std::pair<const Modelled*, TimelineRun>> cases;
    std::vector<std::string> queries;
    for (const Modelled& m : kTimelineModelled) {
        for (int i = 0; i < runs; ++i) {
            const uint32_t seed = uint32_t(pick(0, 0x7FFFFFFF));
            const Modelled::Near& n = m.near;
            const TimelineRun r = n.step != 0 ? TimelineRun{seed, pick(n.x0, n.x1), pick(n.z0, n.z1), pick(-n.step, n.step),
                                                            pick(-n.step, n.step), pick(0, 1)}
                                              : TimelineRun{seed, pick(-2500, 2500), pick(-2500, 2500), pick(-12, 12),
                                                            pick(-12, 12), pick(0, 1)};
            cases.push_back({&m, r});
            std::ostringstream q;
            q << m.name << ' ' << r.seed << ' ' << r.px << ' ' << r.pz << ' ' << r.dx << ' ' << r.dz << ' '
              << r.archive << ' ' << kFrames;
            queries.push_back(q.str());
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kTimelineModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const auto& [m, r] : cases) {
        SCOPED_TRACE(std::string(m->name) + " seed " + std::to_string(r.seed));
        const std::vector<std::string> cpp = RunCpp(*m, r);
        for (const std::string& line : cpp) {
            ASSERT_LT(at, model.size());
            // Trailing blanks aside, line for line.
            auto trim = [](std::string s) {
                while (!s.empty() && s.back() == ' ') s.pop_back();
                return s;
            };
            ASSERT_EQ(trim(line), trim(model[at])) << "model line " << at;
            ++at;
        }
    }
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace roomlibtest
