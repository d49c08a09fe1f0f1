// Ten of the object-script effect classes replayed against the independent
// model (fx_classes_model.py): random variables, seeds and player places,
// frame by frame the live slots by handler id, the frames the owner's attack
// connects, the controller's cooldown, the owner's core flags and action
// byte, and the frame the class asks to close must be the model's. Then two
// classes one owner starts in one frame, against the model's run of both
// over one owner record: the rooms' pairs and others, at random class ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "fx_class_world.h"
#include "long_runs.h"
#include "room_lib/room_lib.h"

namespace roomlibtest {
namespace fx_replay {

struct Case {
    std::string cls;
    uint32_t seed = 0;
    int frames = 0;
    int32_t px = 0, pz = 0;
    int32_t vars[9] = {};
    std::vector<std::string> expect;
};

// The model's cases: a line tagged `head` opens one; `read(case, tag, rest,
// line)` takes each line of it, the head's too; lines before the first are
// skipped.
template <class C, class Read>
std::vector<C> ParseCases(const std::string& text, const std::string& head, Read read) {
    std::vector<C> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream rest(line);
        std::string tag;
        rest >> tag;
        if (tag == head) out.emplace_back();
        if (!out.empty()) read(out.back(), tag, rest, line);
    }
    return out;
}

std::vector<Case> Parse(const std::string& text) {
    return ParseCases<Case>(text, "case", [](Case& c, const std::string& tag, std::istringstream& l,
                                             const std::string& line) {
        if (tag == "case") {
            l >> c.cls >> c.seed >> c.frames >> c.px >> c.pz;
        } else if (tag == "var") {
            int k = 0;
            l >> k;
            if (k >= 0 && k < 9) l >> c.vars[k];
        } else if (tag == "frame") {
            c.expect.push_back(line);
        }
    });
}

struct ClassOf {
    const char* name;
    const PmCommand* table;
    int cooldown_at;  // the cooldown's byte in the controller's record; -1 none
};
const ClassOf kClasses[] = {
    {"paired", &g_RoomPairedGlowHandlers, 46},  {"orbit", &g_RoomOrbitSetHandlers, -1},
    {"eruption", &g_RoomGroundEruptionHandlers, 46}, {"falling", &g_RoomFallingBurstHandlers, 10},
    {"three", &g_RoomThreeParticleHandlers, 42}, {"twelve", &g_RoomTwelveElementHandlers, 46},
    {"sequence", &g_RoomEffectSequenceHandlers, -1}, {"motion", &g_RoomMotionHandlers, 106},
    {"glow", &g_RoomGlowOrbHandlers, -1},    {"drop", &g_RoomDropFieldHandlers, 78},
};

using FxModelReplay = FxClassWorld;

TEST_F(FxModelReplay, ModelledClassesMatchTheModelFrameByFrame) {
    std::string tool;
    ASSERT_TRUE(testcmd::SourceTool("tests/roomlib/fx_classes_model.py", &tool));
    const int count = vntest::LongRunCases(12, 200);
    const std::string command = std::string(testcmd::kPython) + " " + tool + " 95 " + std::to_string(count);
    const testcmd::Outcome run = testcmd::Run(command);
    ASSERT_TRUE(run.ok()) << command << ": " << run.output;
    const std::vector<Case> cases = Parse(run.output);
    ASSERT_EQ(int(cases.size()), count * int(std::size(kClasses)));
    int failures = 0;
    for (size_t n = 0; n < cases.size() && failures < 5; ++n) {
        const Case& c = cases[n];
        const ClassOf* k = nullptr;
        for (const ClassOf& each : kClasses)
            if (c.cls == each.name) k = &each;
        ASSERT_NE(k, nullptr) << c.cls;
        TearDown();
        SetUp();
        Lumo_Srand(c.seed);
        PlacePlayer(c.px, c.pz);
        ASSERT_EQ(StartClass(k->table), 0);
        for (int v = 0; v < 9; ++v) Send(v, c.vars[v]);
        int closed = 0;
        for (size_t f = 0; f < c.expect.size(); ++f) {
            Frame();
            const bool hit = (player_state_.flags & 0x4000) != 0;
            player_state_.flags &= ~0x4000;
            if (!Running()) closed = 1;
            std::string live;
            bool controller = false;
            for (const FieldFxSlot& s : Object()->slots) {
                if (s.flag == FIELDFX_SLOT_FREE) continue;
                live += (live.empty() ? "" : ",") + std::to_string(s.handler_id);
                controller = controller || s.handler_id == 0;
            }
            int cooldown = -1;
            const auto* context = static_cast<const uint8_t*>(Object()->state.current_context);
            if (controller && k->cooldown_at >= 0 && context != nullptr) {
                int16_t value = 0;
                std::memcpy(&value, context + k->cooldown_at, sizeof value);
                cooldown = value;
            }
            char got[160];
            std::snprintf(got, sizeof got, "frame %zu live=%s hit=%d cooldown=%d core=%08x action=%d closed=%d", f,
                          live.empty() ? "-" : live.c_str(), int(hit), cooldown, owner_state_.core_flags,
                          int(action_), closed);
            if (c.expect[f] != got) {
                ++failures;
                ADD_FAILURE() << "case " << n << " (" << c.cls << ", seed " << c.seed << ")\n  model: " << c.expect[f]
                              << "\n  game:  " << got;
                break;
            }
        }
        if (c.cls == "sequence" && Running()) Op(kOpStop, {slot_});
    }
}

struct PairCase {
    std::string cls[2];
    uint32_t id[2] = {};
    uint32_t seed = 0;
    int32_t px = 0, pz = 0;
    int32_t vars[2][9] = {};
    std::vector<int> acts;
    std::vector<std::string> expect;
};

std::vector<PairCase> ParsePairs(const std::string& text) {
    return ParseCases<PairCase>(text, "pair", [](PairCase& c, const std::string& tag, std::istringstream& l,
                                                 const std::string& line) {
        if (tag == "pair") {
            int frames = 0;
            l >> c.cls[0] >> c.id[0] >> c.cls[1] >> c.id[1] >> c.seed >> frames >> c.px >> c.pz;
        } else if (tag == "var") {
            int i = 0, k = 0;
            l >> i >> k;
            if (i >= 0 && i < 2 && k >= 0 && k < 9) l >> c.vars[i][k];
        } else if (tag == "act") {
            int f = 0;
            l >> f;
            c.acts.push_back(f);
        } else if (tag == "frame") {
            c.expect.push_back(line);
        }
    });
}

const PmCommand* TableOf(const std::string& name) {
    for (const ClassOf& each : kClasses)
        if (name == each.name) return each.table;
    return nullptr;
}

class FxPairReplay : public FxClassWorld {
protected:
    bool RunningAt(int32_t slot) { return Slot(slot)->state != PM_STATE_END_REQUESTED && Slot(slot)->state != 0; }
    std::string LiveAt(int32_t slot) {
        std::string live;
        for (const FieldFxSlot& s : reinterpret_cast<FieldFxObject*>(Slot(slot))->slots)
            if (s.flag != FIELDFX_SLOT_FREE) live += (live.empty() ? "" : ",") + std::to_string(s.handler_id);
        return live.empty() ? "-" : live;
    }
};

TEST_F(FxPairReplay, TwoClassesOfOneOwnerMatchTheModelFrameByFrame) {
    std::string tool;
    ASSERT_TRUE(testcmd::SourceTool("tests/roomlib/fx_classes_model.py", &tool));
    const int count = vntest::LongRunCases(24, 200);
    const std::string command = std::string(testcmd::kPython) + " " + tool + " pairs 96 " + std::to_string(count);
    const testcmd::Outcome run = testcmd::Run(command);
    ASSERT_TRUE(run.ok()) << command << ": " << run.output;
    const std::vector<PairCase> cases = ParsePairs(run.output);
    ASSERT_EQ(int(cases.size()), count);
    int failures = 0;
    for (size_t n = 0; n < cases.size() && failures < 5; ++n) {
        const PairCase& c = cases[n];
        TearDown();
        SetUp();
        Lumo_Srand(c.seed);
        PlacePlayer(c.px, c.pz);
        // The battle has not started the owner's action yet.
        action_ = 0;
        int32_t slots[2] = {};
        for (int i = 0; i < 2; ++i) {
            const PmCommand* table = TableOf(c.cls[i]);
            ASSERT_NE(table, nullptr) << c.cls[i];
            RoomLib_ResetTableState(table);
            Bind(c.id[i], table);
        }
        for (int i = 0; i < 2; ++i) {
            slots[i] = Start(c.id[i]);
            ASSERT_GE(slots[i], 0) << c.cls[i];
            for (int v = 0; v < 9; ++v) Op(kOpSend, {slots[i], v, c.vars[i][v], 0, 0});
        }
        int closed[2] = {};
        for (size_t f = 0; f < c.expect.size(); ++f) {
            // The battle's contact step takes the last frame's hit; it may
            // start the action before the classes run.
            owner_state_.core_flags &= ~0x80000000u;
            player_state_.flags &= ~0x4000;
            for (int at : c.acts)
                if (at == int(f)) action_ = 1;
            Frame();
            for (int i = 0; i < 2; ++i)
                if (!RunningAt(slots[i])) closed[i] = 1;
            char got[200];
            std::snprintf(got, sizeof got, "frame %zu hit=%d core=%08x action=%d closed=%d,%d live=%s|%s", f,
                          int((owner_state_.core_flags & 0x80000000u) != 0), owner_state_.core_flags, int(action_),
                          closed[0], closed[1], LiveAt(slots[0]).c_str(), LiveAt(slots[1]).c_str());
            if (c.expect[f] != got) {
                ++failures;
                ADD_FAILURE() << "case " << n << " (" << c.cls[0] << " at " << c.id[0] << ", " << c.cls[1] << " at "
                              << c.id[1] << ", seed " << c.seed << ")\n  model: " << c.expect[f] << "\n  game:  " << got;
                break;
            }
        }
        for (int i = 0; i < 2; ++i)
            if (RunningAt(slots[i])) Op(kOpStop, {slots[i]});
    }
}

}  // namespace fx_replay
}  // namespace roomlibtest
