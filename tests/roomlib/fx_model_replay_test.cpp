// Ten of the object-script effect classes replayed against the independent
// model (fx_classes_model.py): random variables, seeds and player places,
// frame by frame the live slots by handler id, the frames the owner's attack
// connects, the controller's cooldown, the owner's core flags and action
// byte, and the frame the class asks to close must be the model's.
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

// One replay: the inputs of a run and the lines it must reproduce. The replay lasts as many frames
// as expect has lines, and a variable the text does not name stays 0.
struct Case {
    std::string cls;
    uint32_t seed = 0;
    int frames = 0;
    int32_t px = 0, pz = 0;
    int32_t vars[9] = {};
    std::vector<std::string> expect;
};

// The first word of a line decides its use: "case" opens a new Case, and the "var" and "frame"
// lines after it go to the latest one. Other lines are skipped, so the caller has to check the
// number of cases.
std::vector<Case> Parse(const std::string& text) {
    std::vector<Case> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string tag;
        l >> tag;
        if (tag == "case") {
            out.emplace_back();
            l >> out.back().cls >> out.back().seed >> out.back().frames >> out.back().px >> out.back().pz;
        } else if (out.empty()) {
            // Before the first case, out.back() would have no element to refer to.
            continue;
        } else if (tag == "var") {
            int k = 0;
            l >> k;
            // "var 3 500" sets vars[3] to 500; an index outside 0 to 8 is dropped.
            if (k >= 0 && k < 9) l >> out.back().vars[k];
        } else if (tag == "frame") {
            // The whole line is kept, tag included, because the test builds its own line with the
            // same "frame" prefix.
            out.back().expect.push_back(line);
        }
    }
    return out;
}

struct ClassOf {
    const char* name;
    const PmCommand* table;
    int cooldown_at;  // the cooldown's byte in the controller's record; -1 none
};
// Looked up by name, so each name must equal the class word in the model's case lines.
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
    // Catches output that ended early, which Parse accepts: a count of 12 needs 120 cases.
    ASSERT_EQ(int(cases.size()), count * int(std::size(kClasses)));
    int failures = 0;
    for (size_t n = 0; n < cases.size() && failures < 5; ++n) {
        const Case& c = cases[n];
        const ClassOf* k = nullptr;
        for (const ClassOf& each : kClasses)
            if (c.cls == each.name) k = &each;
        ASSERT_NE(k, nullptr) << c.cls;
        // SetUp has already run once. Without TearDown first, it would save the fixture's own
        // polygon and archive pointers as the ones to restore.
        TearDown();
        SetUp();
        // Seed and player place come after SetUp, which puts the player at (-3900, -3900), and
        // before the class starts.
        Lumo_Srand(c.seed);
        PlacePlayer(c.px, c.pz);
        ASSERT_EQ(StartClass(k->table), 0);
        for (int v = 0; v < 9; ++v) Send(v, c.vars[v]);
        int closed = 0;
        for (size_t f = 0; f < c.expect.size(); ++f) {
            Frame();
            const bool hit = (player_state_.flags & 0x4000) != 0;
            // Cleared by hand so that a hit counts for one frame; TakeHit would also clear the top
            // bit of core_flags, which is compared below.
            player_state_.flags &= ~0x4000;
            // Latched: once set, it stays 1 for the rest of the case.
            if (!Running()) closed = 1;
            std::string live;
            bool controller = false;
            // Ids are joined in slot order, so two live slots in swapped places are a mismatch
            // too.
            for (const FieldFxSlot& s : Object()->slots) {
                if (s.flag == FIELDFX_SLOT_FREE) continue;
                live += (live.empty() ? "" : ",") + std::to_string(s.handler_id);
                controller = controller || s.handler_id == 0;
            }
            int cooldown = -1;
            const auto* context = static_cast<const uint8_t*>(Object()->state.current_context);
            // Without a live controller (handler 0) the cooldown is reported as -1.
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
                // Later frames would only repeat the first divergence, so a case counts as one
                // failure.
                break;
            }
        }
        // This class does not close itself, so it is stopped here to free its slot.
        if (c.cls == "sequence" && Running()) Op(kOpStop, {slot_});
    }
}

}  // namespace fx_replay
}  // namespace roomlibtest
