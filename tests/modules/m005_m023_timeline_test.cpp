// Rooms 5 and 23's attack programs against an independent integer model of
// their timelines (theater_model.py): over random seeds, sends of the room
// script's command 1, players inside or away from the beacons' band and
// rooms with or without an archive, every frame's live tasks, the hit, the
// owner's counter, the sounds, the record words the room script reads, the
// live particles by kind and the frame the process ends must be the same.
#include <random>
#include <sstream>

#include "attack_world.h"
#include "long_runs.h"
#include "model_query.h"
#include "room_lib/room_lib.h"
#include "room_m005_theater/room_m005.h"
#include "room_m023_theater/room_m023.h"

namespace modulestest::theater {
namespace {

using roomlibtest::AttackWorld;
using roomlibtest::kOpSend;
using roomlibtest::kOpStop;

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

class TheaterTimelineTest : public AttackWorld {
protected:
    void TearDown() override {
        g_GameState.loaded_scene_archive = nullptr;
        AttackWorld::TearDown();
    }

    // The live particles' kinds: room 5's spark phase or 9 for a drift ray,
    // room 23's ray (0) or pulse (1).
    std::string Kinds(bool m005) {
        std::string out;
        for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
            if (s.id == kFieldFxFreeTask || s.end == nullptr) continue;
            auto* list = reinterpret_cast<FieldFxCallbackList*>(s.end);
            auto* base = reinterpret_cast<uint8_t*>(list) + sizeof *list;
            for (int32_t i = 0; i < list->count; ++i) {
                auto* e = reinterpret_cast<FieldFxCallbackListEntry*>(base + i * list->stride);
                if (!e->active) continue;
                int kind = 0;
                if (m005) {
                    kind = s.id == 2 ? 9 : reinterpret_cast<const RoomM005OrbitSpark*>(e + 1)->phase;
                } else {
                    kind = reinterpret_cast<const RoomM023DriftPulse*>(e + 1)->kind;
                }
                out += (out.empty() ? "" : " ") + std::to_string(kind);
            }
        }
        return out;
    }

    std::vector<std::string> RunCpp(const Program& p, const TheaterRun& r) {
        const bool m005 = p.program == &g_RoomM005Effects;
        archive_ = roomlibtest::AttackArchive();
        archive_.Sounds({1451, 1452, 1528, 1529, 1455});
        g_GameState.loaded_scene_archive = r.archive ? archive_.data() : nullptr;
        if (m005) RoomM005_ResetModule();
        else RoomM023_ResetModule();
        owner_state_.core_flags = 0;
        action_byte_ = 1;
        owner_.mode = 2;
        sounds_.clear();
        hits_.clear();
        frame_ = 0;
        Lumo_Srand(r.seed);
        if (r.near) PlacePlayer(p.near_x, p.near_z);
        else PlacePlayer(-2800, 2800);
        Launch(p.program, {0, 0, 0, 0});
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            const int32_t f = frame_;
            if (f == r.send) Op(kOpSend, {slot_, 1, 0, 0, 0});
            Step();
            std::ostringstream line;
            std::string ids;
            for (const FieldFxTaskSlot& s : Owner()->tasks.slots)
                if (s.id != kFieldFxFreeTask) ids += (ids.empty() ? "" : ",") + std::to_string(s.id);
            std::string sounds;
            // The owner's positioned sound goes another way: only table
            // sounds are compared.
            for (const roomlibtest::SoundSent& s : sounds_)
                if (s.frame == f && s.id != 1454) sounds += (sounds.empty() ? "" : ",") + std::to_string(s.id);
            const int16_t* w = g_RoomScriptRecordWords;
            std::ostringstream words;
            if (m005) {
                words << w[2] << ',' << w[3] << ',' << w[4] << ',' << w[6] << ',' << w[7] << ',' << w[8];
            } else {
                words << w[0] << ',' << w[1] << ',' << w[2];
            }
            line << "f " << f << " t " << (ids.empty() ? "-" : ids) << " h "
                 << (!hits_.empty() && hits_.back() == f ? 1 : 0) << " c " << Counter() << " s "
                 << (sounds.empty() ? "-" : sounds) << " w " << words.str() << " p " << Kinds(m005);
            lines.push_back(line.str());
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        if (Running()) Op(kOpStop, {slot_});
        Frame();
        Frame();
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
    auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    for (const auto& [p, r] : cases) {
        SCOPED_TRACE(std::string(p->name) + " seed " + std::to_string(r.seed) + " send " + std::to_string(r.send) +
                     " near " + std::to_string(r.near));
        for (const std::string& line : RunCpp(*p, r)) {
            ASSERT_LT(at, model.size());
            ASSERT_EQ(trim(line), trim(model[at])) << "model line " << at;
            ++at;
        }
    }
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace modulestest::theater
