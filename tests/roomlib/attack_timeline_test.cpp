// Room attack programs against an independent integer model of their
// timelines (attack_timeline_model.py): over random seeds, player paths and
// archives, every frame's live tasks, live particles with their kinds and
// positions, hits and sounds sent, and the frame the process ends, must be
// the same.
#include <algorithm>
#include <random>
#include <sstream>

#include "attack_world.h"
#include "battle/battle.h"
#include "long_runs.h"
#include "model_query.h"
#include "room_lib/homing_attacks.h"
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
    // The trails' particles show their kind; the bursts' streaks (no kind)
    // their spare word and angles.
    {"scatter", &g_RoomScatterTrailProgram, 20, 0, {}, 6},
    {"seeking", &g_RoomSeekingTrailProgram, 20, 0, {}, 6},
    // The bounce sparks: a point on the floor and a spare word.
    {"homing", &g_RoomHomingProgram, 6},
};

// How a homing projectile's run goes, as the model derives it from the
// run's seed: the launch values, the owner's turn and HP, the frames it
// lifts the object (mode 8) before it throws (mode 9), its animation's
// length, a frame it is hurt or loses its action byte (-1: none) and the
// floor.
struct HomingKnobs {
    int32_t speed, drag, damping, lift, gravity, bounce, arg0, arg1;
    int16_t rot_y;
    int32_t lifting, length, hp, hurt, no_action, polygon;

    explicit HomingKnobs(uint32_t seed) {
        speed = int32_t(seed % 70 + 5) * 65536 + int32_t((seed >> 7) % 65536);
        drag = int32_t((seed >> 9) % 3) * 65536 + int32_t((seed >> 4) % 40000);
        damping = int32_t((seed >> 11) % 17);
        const bool rolling = (seed >> 13) % 4 == 0;
        lift = rolling ? 0 : int32_t((seed >> 15) % 30) * 65536;
        gravity = rolling ? 0 : int32_t((seed >> 17) % 3 + 1) * 32768;
        bounce = int32_t((seed >> 19) % 17);
        arg0 = int32_t(seed % 1000);
        arg1 = int32_t((seed >> 10) % 1000);
        rot_y = int16_t((seed >> 5) % 4096);
        lifting = int32_t((seed >> 21) % 14);
        length = 30 + int32_t((seed >> 23) % 30);
        hp = seed % 11 == 0 ? 0 : 100;
        hurt = (seed >> 25) % 4 == 0 ? int32_t((seed >> 8) % 60) : -1;
        polygon = int32_t((seed >> 29) % 3);
        no_action = hurt < 0 && (seed >> 27) % 8 == 0 ? int32_t((seed >> 12) % 20) : -1;
    }
};

// The floors the projectile flies in: the room's square, one of slanted
// edges, and one that leaves the owner's hand outside.
const std::vector<std::pair<int16_t, int16_t>> kHomingFloors[3] = {
    {{-3000, -3000}, {3000, -3000}, {3000, 3000}, {-3000, 3000}},
    {{-2600, -3000}, {3000, -2600}, {2800, 2900}, {-3000, 2600}},
    {{-3000, -2000}, {3000, -1800}, {2600, 3000}, {-3000, 3000}},
};

// Class 37 as the projectile finds it: records the five initialize
// commands of each report.
std::vector<intptr_t> g_HomingReport;
int32_t RecordHomingReport(PmSlotHeader*, int32_t op, int32_t, intptr_t value, intptr_t, intptr_t) {
    if (op == 0) g_HomingReport.push_back(value);
    return 0;
}
void HomingReportNothing() {}
void HomingReportStarted(PmSlotHeader*) {}
const PmCommand kHomingReportClass = {HomingReportNothing, HomingReportStarted, RecordHomingReport, nullptr,
                                      nullptr,             nullptr,             HomingReportNothing};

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
        archive_.Sounds({1381, 1403, 1413, 1414, 1416, 1419, 1421, 1418, 1427, 1428, 1430, 1432, 1433, 1438, 1441, 1444,
                         1448, 1460, 1461, 1462, 1463, 1530, 1531});
        g_GameState.loaded_scene_archive = r.archive ? archive_.data() : nullptr;
        RoomLib_ResetTableState(m.program);
        owner_state_.core_flags = 0;
        action_byte_ = 1;
        // The owner as the fixture leaves it: no turn, no animation.
        owner_.mode = 2;
        owner_.rot_y = 0;
        owner_.anim.parts.frame = 0;
        owner_.anim_step = 0;
        owner_.action = 0;
        SetPolygon(kHomingFloors[0]);
        const bool homing = m.program == &g_RoomHomingProgram;
        const HomingKnobs k(r.seed);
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
        } else if (homing) {
            Bind(kRoomHomingReportClass, &kHomingReportClass);
            Entity_WriteFieldByCmd(&owner_, 44, k.hp);
            owner_.rot_y = k.rot_y;
            owner_.action = uint8_t(k.length);
            SetPolygon(kHomingFloors[k.polygon]);
            Launch(m.program, {0, k.speed, k.drag, k.damping});
            Op(kOpSend, {slot_, 1, k.lift, k.gravity, k.bounce});
            Op(kOpSend, {slot_, 2, k.arg0, k.arg1, 0});
        } else {
            Launch(m.program, {0, 0, 0, 0});
        }
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            const int32_t f = frame_;
            PlacePlayer(r.px + r.dx * f, r.pz + r.dz * f);
            const size_t stops = Stops().size();
            g_HomingReport.clear();
            if (homing) DriveHomingOwner(k, f);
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
            if (homing) {
                for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
                    if (s.id != 7) continue;
                    const auto* o = reinterpret_cast<const RoomHomingModel*>(s.start);
                    line << " o " << o->x << ":" << o->y << ":" << o->z << ":" << o->state << ":" << o->angle << ":"
                         << o->speed;
                }
                if (!g_HomingReport.empty()) {
                    line << " r";
                    for (size_t i = 0; i < g_HomingReport.size(); ++i) line << (i ? "," : " ") << g_HomingReport[i];
                }
                if (Stops().size() != stops) line << " k";
            }
            lines.push_back(line.str());
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        if (Running()) Op(kOpStop, {slot_});
        Frame();
        Frame();
        if (homing) {
            // The report processes stay in their slots: free them for the
            // next run.
            for (int32_t i = 0; i < kPmSlots; ++i) {
                PmSlotHeader* h = Slot(i);
                if (h != nullptr && h->state != PM_STATE_FREE && h->command == kRoomHomingReportClass) Pm_FreeSlot(i);
            }
        }
        return lines;
    }

    // The owner before frame f of a homing run: lifting the object (mode 8,
    // animation frame f), then throwing (mode 9, its animation advancing by
    // its step, which the throw turns); hurt, or its action byte lost, where
    // the run says.
    void DriveHomingOwner(const HomingKnobs& k, int32_t f) {
        if (f < k.lifting) {
            owner_.mode = 8;
            owner_.anim.parts.frame = int16_t(f);
        } else if (f == k.lifting) {
            owner_.mode = 9;
            owner_.anim.parts.frame = 0;
            owner_.anim_step = 1;
        } else {
            owner_.anim.parts.frame = int16_t(std::clamp(owner_.anim.parts.frame + owner_.anim_step, -100, 200));
        }
        if (f == k.hurt) owner_state_.core_flags |= 0x2;
        if (f == k.no_action) action_byte_ = 0;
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
