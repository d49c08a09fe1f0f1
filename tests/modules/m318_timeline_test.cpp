// Room 318's eight effect programs against an independent integer model of
// their timelines (skytower_model.py): over random seeds, players on the
// owner or far from it, rooms with or without an archive, the column's
// durations, heights, offsets and directions, the flash's time limits and
// the player's action, the ribbons' stop and the star flares' phase, every
// frame's live tasks, hit, owner's counter, table sounds, action byte,
// particles by kind, what each program shows besides, and the frame the
// process ends must be the same.
#include <random>
#include <sstream>

#include "long_runs.h"
#include "model_query.h"
#include "module_replay.h"
#include "room_lib/room_lib.h"
#include "room_m318_skytower/room_m318.h"

namespace modulestest::skytower {
namespace {

using roomlibtest::kOpSend;

constexpr char kModel[] = "tests/modules/skytower_model.py";
// Both sides use this limit: every query carries it to the model, and RunCpp stops stepping at it.
// A program still running then ends its lines with "end -1".
constexpr int32_t kFrames = 400;

enum class Kind { Burst, Fountain, Column, Flash, Fan, Shake, ShakeBurst, Ribbon };

struct Program {
    const char* name;
    const FieldFxTaskProgram* program;
    Kind kind;
};
// The name is the first word of a query, so it has to be the word the model knows the program by.
// The kind picks the launch values, the event and how the task and particle records are read.
const Program kPrograms[] = {
    {"burst", &g_RoomM318EmberBurstEffects, Kind::Burst},
    {"fountain", &g_RoomM318EmberFountainEffects, Kind::Fountain},
    {"column", &g_RoomM318RisingColumnEffects, Kind::Column},
    {"flash", &g_RoomM318FlashEffects, Kind::Flash},
    {"fan", &g_RoomM318FanSweepEffects, Kind::Fan},
    {"shake", &g_RoomM318ShakeSweepEffects, Kind::Shake},
    {"shakeburst", &g_RoomM318ShakeBurstEffects, Kind::ShakeBurst},
    {"ribbon", &g_RoomM318TwinRibbonEffects, Kind::Ribbon},
};

// The meaning of a to d depends on the kind: the column launches with a, b and c and is sent d
// afterwards, the flash launches with a, and the shake burst takes a as its star flare phase. The
// event is the frame before whose step the flash's player acts or the ribbons are told to stop; -1
// matches no frame.
struct SkyRun {
    uint32_t seed;
    int32_t near, archive;
    int32_t a, b, c, d;
    int32_t event;
};

class SkytowerTimelineTest : public ModuleReplayWorld {
protected:
    void TearDown() override {
        RoomM318_ResetModule();
        ModuleReplayWorld::TearDown();
    }

    // The particles' states; particles without one show 0.
    std::string Kinds(Kind kind) {
        // The data has no type of its own, so the kind, and for some programs the id too, must
        // select the right record. In a flash, id 0 is an orbit trail particle and the others are
        // cross flash particles.
        return EachParticle([kind](int id, const void* data) {
            switch (kind) {
            case Kind::Burst:
            case Kind::Fountain:
            case Kind::Column: return std::to_string(static_cast<const RoomOrbitTrailParticle*>(data)->state);
            case Kind::Flash:
                return std::to_string(id == 0 ? static_cast<const RoomOrbitTrailParticle*>(data)->state
                                              : static_cast<const RoomCrossFlashParticle*>(data)->state);
            case Kind::Fan:
                return std::to_string(id == 0 ? static_cast<const RoomFanSweepSpark*>(data)->state : 0);
            case Kind::Shake:
                return std::to_string(id == 0 ? static_cast<const RoomShakeSweepParticle*>(data)->state : 0);
            default: return std::string("0");
            }
        });
    }

    // A burst gives state and timer for each live task, a column the height of each task whose
    // timer is above 0, both joined by commas in slot order. "-" stands for nothing to show.
    std::string Extra(Kind kind) {
        std::string out;
        for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
            if (s.id == kFieldFxFreeTask) continue;
            if (kind == Kind::Burst) {
                const auto* r = reinterpret_cast<const RoomEmberBurst*>(s.start);
                out += (out.empty() ? "" : ",") + std::to_string(r->state) + "," + std::to_string(r->timer);
            } else if (kind == Kind::Column && reinterpret_cast<const RoomRisingColumn*>(s.start)->timer > 0) {
                out += (out.empty() ? "" : ",") + std::to_string(reinterpret_cast<const RoomRisingColumn*>(s.start)->y);
            } else if (kind == Kind::Fan && s.id == 0) {
                const auto* pool = reinterpret_cast<const RoomFanSweep*>(s.start)->pool;
                int live = 0;
                // The entries lie directly behind the pool's header, and the stride counts bytes,
                // hence the byte pointer: entry 2 starts at base + 2 * stride.
                auto* base = reinterpret_cast<const uint8_t*>(pool) + sizeof *pool;
                for (int32_t i = 0; i < pool->count; ++i)
                    live += reinterpret_cast<const FieldFxCallbackListEntry*>(base + i * pool->stride)->active != 0;
                out = std::to_string(live);
            }
        }
        switch (kind) {
        case Kind::Flash:
            return std::to_string(Owner()->tasks.variables[0]) + "," + std::to_string(Owner()->tasks.variables[1]);
        case Kind::Fan: return out.empty() ? "0" : out;
        case Kind::ShakeBurst: return std::to_string(g_RoomM318StarFlarePhase);
        default: return out.empty() ? "-" : out;
        }
    }

    // Plays one case from a reset module and returns one line per frame plus a closing "end" line,
    // in the form the model answers.
    std::vector<std::string> RunCpp(const Program& p, const SkyRun& r) {
        archive_ = roomlibtest::AttackArchive();
        archive_.Sounds({1511, 1512, 1517, 1518, 1519, 1520, 1521, 1522});
        archive_.Models({kRoomM318EmberSpiralModelKey});
        g_GameState.loaded_scene_archive = r.archive ? archive_.data() : nullptr;
        RoomM318_ResetModule();
        BeginRun(r.seed);
        player_state_.flags = 0;
        if (r.near) PlacePlayer(1200, -2400);
        else PlacePlayer(-2800, 2800);
        // The owner is the actor the searches name.
        switch (p.kind) {
        case Kind::Column: Launch(p.program, {0, r.a, r.b, r.c}); break;
        case Kind::Flash: Launch(p.program, {0, r.a}); break;
        case Kind::ShakeBurst:
            Launch(p.program);
            // Set after the module reset and the launch, so neither can replace the chosen phase
            // before the first step.
            g_RoomM318StarFlarePhase = r.a;
            break;
        case Kind::Burst:
        case Kind::Fan: Launch(p.program, {0, kOwnerType, kOwnerSub}); break;
        default: Launch(p.program, {0, 0, 0, 0}); break;
        }
        if (p.kind == Kind::Column) Op(kOpSend, {slot_, 1, r.d, 0, 0});
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            // Kept because Step moves frame_ on, while the line must carry the number of the frame
            // just played.
            const int32_t f = frame_;
            // Events come before the step, so frame f itself already runs with them.
            if (f == r.event && p.kind == Kind::Flash) player_state_.flags |= kRoomM318PlayerActed;
            if (f == r.event && p.kind == Kind::Ribbon) Op(kOpSend, {slot_, 0, 1, 0, 0});
            Step();
            // The owner's positioned sounds go another way: only table
            // sounds are compared.
            lines.push_back(LineHead(f, {1514, 1515, 1516, 1523, 1524, 1525, 1526}) + " a " +
                            std::to_string(action_byte_) + " p " + Kinds(p.kind) + " x " + Extra(p.kind));
        }
        // The frame in which the process ends still gets its line. If it ends during frame 57,
        // frame_ is 58 here and the line reads "end 57".
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        EndRun();
        return lines;
    }
};

TEST_F(SkytowerTimelineTest, EveryFrameMatchesTheModel) {
    // The fixed seed repeats the same cases on each run with the same standard library. An added
    // or removed pick shifts all the cases after it.
    std::mt19937 rng(0x318);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(4, 200);
    std::vector<std::pair<const Program*, SkyRun>> cases;
    std::vector<std::string> queries;
    for (const Program& p : kPrograms) {
        for (int i = 0; i < runs; ++i) {
            // The braces evaluate the picks from left to right; as arguments of a function call
            // their order would be unspecified.
            SkyRun r{uint32_t(pick(0, 0x7FFFFFFF)), pick(0, 1), pick(0, 1), 0, 0, 0, 0, -1};
            switch (p.kind) {
            case Kind::Column:
                // Durations of 0 and below among the usual ones.
                r.a = pick(0, 3) == 0 ? pick(-3, 0) : pick(1, 120);
                r.b = pick(-2000, 4000);
                r.c = pick(-40000, 40000);
                r.d = pick(0, 1) == 0 ? 0 : pick(-5, 5);
                break;
            case Kind::Flash:
                r.a = pick(0, 4) == 0 ? 0 : pick(1, 60);
                // A quarter of the runs have no action. The others reach frame 70, past the
                // longest limit of 60, so the action can also come too late.
                r.event = pick(0, 3) == 0 ? -1 : pick(0, 70);
                break;
            case Kind::ShakeBurst: r.a = pick(0, 1) == 0 ? 0 : pick(-5000, 5000); break;
            // One run in five stops at frame 0. Of the rest one in six never stops, and the others
            // stop by frame 300, well inside the 400 played.
            case Kind::Ribbon: r.event = pick(0, 4) == 0 ? 0 : pick(0, 5) == 0 ? -1 : pick(1, 300); break;
            default: break;
            }
            cases.push_back({&p, r});
            std::ostringstream q;
            // The order of these fields is the contract with the model's script; change both
            // together.
            q << p.name << ' ' << r.seed << ' ' << r.near << ' ' << r.archive << ' ' << kFrames << ' ' << r.a << ' '
              << r.b << ' ' << r.c << ' ' << r.d << ' ' << r.event;
            queries.push_back(q.str());
        }
    }
    // One call answers all the queries in a single flat list, in the order of the cases.
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const auto& [p, r] : cases) {
        SCOPED_TRACE(std::string(p->name) + " seed " + std::to_string(r.seed) + " near " + std::to_string(r.near) +
                     " archive " + std::to_string(r.archive) + " values " + std::to_string(r.a) + "," +
                     std::to_string(r.b) + "," + std::to_string(r.c) + "," + std::to_string(r.d) + " event " +
                     std::to_string(r.event));
        ExpectModelLines(model, at, RunCpp(*p, r));
        // After a fatal mismatch the position in the model's list can't be relied on, so the
        // remaining cases would only fail in its wake.
        if (HasFatalFailure()) return;
    }
    // Catches lines the model gave beyond those the runs used up.
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace modulestest::skytower
