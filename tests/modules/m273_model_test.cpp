// Room 273's boss against an independent integer model (m273_model.py): the
// weighted choice for every set, band edge, quarter and random byte; the
// hover's height frame by frame; and, over random players, facings and
// arguments, every frame of the hand-trail, sweep and sway attacks: the
// boss's height, facing and animation frame, the hits, the live particles
// of each task, the flying projectiles and the frame the program ends.
#include <random>
#include <sstream>

#include "long_runs.h"
#include "m273_world.h"
#include "model_query.h"

namespace modulestest::m273test {
namespace {

constexpr char kModel[] = "tests/modules/m273_model.py";
constexpr int32_t kFrames = 400;

std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class M273ModelTest : public M273World {
protected:
    struct Run {
        const char* kind;
        const FieldFxTaskProgram* program;
        uint32_t seed;
        int32_t px, pz, dx, dz;
        int32_t a, b;  // the program's arguments
        int32_t pmode;
        int32_t rot;
        uint8_t mode, last;
    };

    std::string Query(const Run& r) const {
        std::ostringstream q;
        const std::string kind = r.kind;
        q << r.kind << ' ' << r.seed << ' ' << r.px << ' ' << r.pz << ' ' << r.dx << ' ' << r.dz << ' ' << r.a;
        if (kind == "trail") q << ' ' << r.pmode;
        if (kind == "sweep") q << ' ' << r.b;
        q << ' ' << r.rot << ' ' << int(r.last);
        return q.str();
    }

    std::vector<std::string> RunCpp(const Run& r) {
        RoomM273_ResetModule();
        FillRandomBytes(r.seed);
        owner_.rot_y = int16_t(r.rot);
        owner_.pos_y = kBossY << 16;
        owner_state_.core_flags = 0;
        action_byte_[0] = 1;
        player_.mode = uint8_t(r.pmode);
        Animate(r.mode, r.last);
        PlacePlayer(r.px, r.pz);
        // The trail's pattern goes in a; the sweep's repeats and side in a
        // and b; the sway's repeats in a.
        Launch(r.program, r.a, r.b, 0);
        std::vector<std::string> lines;
        for (int32_t f = 0; f < kFrames; ++f) {
            PlacePlayer(r.px + r.dx * f, r.pz + r.dz * f);
            player_state_.flags &= ~0x4000;
            Frame();
            const bool hit = (player_state_.flags & 0x4000) != 0;
            std::ostringstream line;
            line << "f " << f << " y " << owner_.pos_y << " r " << owner_.rot_y << " a " << owner_.anim.parts.frame
                 << " h " << (hit ? 1 : 0) << " t";
            std::string tasks, points;
            for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
                if (s.id == kFieldFxFreeTask || s.end == nullptr) continue;
                auto* list = reinterpret_cast<FieldFxCallbackList*>(s.end);
                auto* base = reinterpret_cast<uint8_t*>(list) + sizeof *list;
                int32_t live = 0;
                for (int32_t i = 0; i < list->count; ++i) {
                    auto* e = reinterpret_cast<FieldFxCallbackListEntry*>(base + i * list->stride);
                    if (!e->active) continue;
                    ++live;
                    if (s.id == 0) {
                        const auto* p = reinterpret_cast<const int16_t*>(e + 1);
                        points += " " + std::to_string(p[0]) + ":" + std::to_string(p[1]) + ":" + std::to_string(p[2]);
                    }
                }
                tasks += " " + std::to_string(s.id) + ":" + std::to_string(live);
            }
            line << (tasks.empty() ? " -" : tasks) << " p" << (points.empty() ? " -" : points);
            lines.push_back(line.str());
            owner_.anim_prev = owner_.anim.fixed;
            owner_.anim.fixed += 0x10000;
            if (!Running()) {
                lines.push_back("end " + std::to_string(f));
                return lines;
            }
        }
        lines.push_back("end -1");
        Op(roomlibtest::kOpStop, {slot_});
        Frame();
        return lines;
    }
};

TEST_F(M273ModelTest, ChoiceMatchesTheModel) {
    struct Asked {
        int32_t set, angle, distance, byte;
    };
    std::vector<Asked> asked;
    std::vector<std::string> queries;
    for (int32_t set = -1; set <= 8; ++set)
        for (int32_t distance : {0, 639, 640, 1000, 1535, 1536, 9000})
            for (int32_t quarter = 0; quarter < 4; ++quarter)
                for (int32_t byte = 0; byte < 256; ++byte) {
                    const int32_t angle = quarter * 1024 + (byte * 7) % 1024;
                    asked.push_back({set, angle, distance, byte});
                    queries.push_back("choice " + std::to_string(set) + " " + std::to_string(angle) + " " +
                                      std::to_string(distance) + " " + std::to_string(byte));
                }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_EQ(model.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        const Asked& a = asked[i];
        int32_t angle = a.angle, distance = a.distance;
        const RoomLibertyChoiceInputs in{&angle, &distance};
        g_ItemDropRngIndex = 10;
        g_ItemDropRngTable[11] = uint8_t(a.byte);
        ASSERT_EQ(std::to_string(RoomM273_ChooseWeightedAction(a.set, &in)), model[i])
            << "set " << a.set << " angle " << a.angle << " distance " << a.distance << " byte " << a.byte;
    }
}

TEST_F(M273ModelTest, HoverHeightsMatchTheModel) {
    struct Bob {
        int32_t amplitude, period, base;
    };
    const Bob bobs[] = {{512, 40, -500 << 16}, {300, 59, -64 << 16}, {-256, 7, 100 << 16}, {4095, 1, 0}, {1, 3000, 7}};
    std::vector<std::string> queries;
    for (const Bob& b : bobs)
        queries.push_back("hover " + std::to_string(b.amplitude) + " " + std::to_string(b.period) + " " +
                          std::to_string(b.base) + " 120");
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_EQ(model.size(), std::size(bobs));
    for (size_t i = 0; i < std::size(bobs); ++i) {
        Bind(82, &g_RoomM273OscillationClass);
        g_CurrentEntity = &owner_;
        const int32_t slot = Start(82);
        Op(kOpSend, {slot, 1, bobs[i].amplitude, bobs[i].period, bobs[i].base});
        Op(kOpSend, {slot, 0, 1, 1});
        std::string heights;
        for (int32_t f = 0; f < 120; ++f) {
            Frame();
            heights += (f ? " " : "") + std::to_string(owner_.pos_y);
        }
        EXPECT_EQ(heights, model[i]) << "bob " << i;
        Op(roomlibtest::kOpStop, {slot});
        Frame();
    }
}

TEST_F(M273ModelTest, AttackTimelinesMatchTheModel) {
    std::mt19937 rng(0x273B);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(8, 200);
    std::vector<Run> cases;
    for (int i = 0; i < runs; ++i) {
        const uint32_t seed = uint32_t(pick(1, 0x7FFFFFFF));
        const int32_t rot = pick(0, 4095);
        const int32_t dx = pick(-6, 6), dz = pick(-6, 6);
        // Players where each attack's projectiles come down, walking slowly:
        // around the hands, anywhere the arm sweeps, under the limbs.
        cases.push_back({"trail", &g_RoomM273HandTrailEffects, seed, pick(-800, 400), pick(-800, 500), dx, dz,
                         pick(0, 3), 0, pick(3, 5), rot, 11, uint8_t(pick(36, 60))});
        cases.push_back({"sweep", &g_RoomM273SweepEffects, seed, pick(-1500, 1500), pick(-1500, 900), dx, dz,
                         pick(-1, 3), pick(0, 2), 4, rot, 13, uint8_t(pick(120, 140))});
        cases.push_back({"sway", &g_RoomM273SwayEffects, seed, pick(-800, 900), pick(-1200, 400), dx, dz, pick(-1, 3),
                         0, 4, rot, 15, uint8_t(pick(23, 40))});
    }
    std::vector<std::string> queries;
    for (const Run& r : cases) queries.push_back(Query(r));
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const Run& r : cases) {
        SCOPED_TRACE(Query(r));
        for (const std::string& line : RunCpp(r)) {
            ASSERT_LT(at, model.size());
            ASSERT_EQ(Trim(line), Trim(model[at])) << "model line " << at;
            ++at;
        }
    }
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace modulestest::m273test
