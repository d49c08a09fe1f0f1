// Task owners on the real process manager: one test program whose eight
// callbacks record every call (mode, index, age, record) and return what the
// test scripts, an initialize callback that records its values, and the
// frame's passes through Pm_RunPrimary.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <functional>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/task_runtime.h"
#include "pm/process_manager.h"
#include "task_world.h"
#include "render/camera.h"

namespace tasktest {

// The program index the tests bind (class 120, a room's program).
inline constexpr int32_t kProgramIndex = 35;
inline constexpr uint32_t kProgramClass = kPmTaskClass + kProgramIndex;

struct Call {
    int32_t mode;
    int32_t index;
    int32_t age;  // g_FieldFxCurrentAge during the call
    uint8_t* record;
    intptr_t argument;
};

// What a callback returns: per index, from (mode, record, age).
using Behaviour = std::function<int32_t(int32_t mode, uint8_t* record, int32_t age)>;

struct Recorder {
    static inline std::vector<Call> calls;
    static inline Behaviour behaviour[kFieldFxTaskCallbacks];

    template <int I>
    static int32_t Callback(int32_t mode, void* record, intptr_t argument, int32_t index) {
        auto* r = static_cast<uint8_t*>(record);
        calls.push_back({mode, index, g_FieldFxCurrentAge, r, argument});
        EXPECT_EQ(index, I);
        return behaviour[I] ? behaviour[I](mode, r, g_FieldFxCurrentAge) : 0;
    }

    static constexpr FieldFxTaskCallback kTable[kFieldFxTaskCallbacks] = {
        Callback<0>, Callback<1>, Callback<2>, Callback<3>, Callback<4>, Callback<5>, Callback<6>, Callback<7>,
    };
};

// A script as the words of its instructions.
using Script = std::vector<uint16_t>;
inline Script Ins(std::initializer_list<std::array<int16_t, 3>> instructions) {
    Script s;
    for (const auto& i : instructions)
        for (int16_t w : i) s.push_back(uint16_t(w));
    return s;
}

class TaskFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_bindings_ = taskworld::Bindings();
        saved_scroll_ = g_GeomScroll;
        Arrange();
    }

    void TearDown() override {
        saved_bindings_.Restore();
        g_GeomScroll = saved_scroll_;
        ResetGlobals();
    }

    static void ResetGlobals() {
        taskworld::ClearRunState();
        g_FieldFxCurrentAge = 0;
        g_FieldFxAltPaletteFlag = 0;
        Recorder::calls.clear();
        for (Behaviour& b : Recorder::behaviour) b = nullptr;
        initialized_.clear();
        on_initialize_ = nullptr;
    }

    // Fresh process banks (bodies filled with 0xAB) with the real task class
    // and the test program, every callback recorded, records of 16 bytes.
    void Arrange() {
        ResetGlobals();
        g_PmCmdHandlerArray[kPmTaskClass] = &g_FieldFxTaskClass;
        g_PmTables.handlers = g_PmCmdHandlerArray;
        std::memset(&banks_, 0xAB, sizeof banks_);
        g_GameState.scene_process_slots = &banks_;
        Pm_InitScene();
        program_ = {};
        for (int i = 0; i < kFieldFxTaskCallbacks; ++i) {
            program_.table.callbacks[i] = Recorder::kTable[i];
            program_.table.sizes[i] = 16;
        }
        program_.initialize = Initialize;
        script_ = Ins({{0, 0, 0}});
        program_.script = script_.data();
        g_FieldFxTaskPrograms[kProgramIndex] = &program_;
        g_GeomScroll.position.matrixWords = nullptr;
    }

    void SetScript(Script s) {
        script_ = std::move(s);
        program_.script = script_.data();
    }

    // Starts the test program owned by `actor`: its slot.
    int32_t Start(FieldActor* actor = nullptr) {
        const int32_t slot = Scene_LoadRoomAssets(kProgramClass, actor);
        EXPECT_GE(slot, 0);
        return slot;
    }

    static FieldFxTaskOwner& Owner(int32_t slot) { return *reinterpret_cast<FieldFxTaskOwner*>(Pm_SlotHeader(slot)); }
    static FieldFxTaskContext& Tasks(int32_t slot) { return Owner(slot).tasks; }
    static uint8_t State(int32_t slot) { return Pm_SlotHeader(slot)->state; }
    // Index of the next script instruction.
    int32_t Pc(int32_t slot) const { return int32_t(Tasks(slot).pc - program_.script) / 3; }

    // Makes the owner current as a send of op 0 does (the initialize
    // callback returns 0).
    static void MakeCurrent(int32_t slot) { EXPECT_EQ(Pm_SendCmd(slot, 0, 0, 0, 0, 0), 0); }

    // One frame of the primary processes: draw passes, then update passes.
    static void Frame() { Pm_RunPrimary(); }

    // The calls since the last take, as "C0" (create), "S0:age" (step) and
    // "D0:age" (draw), blank-separated.
    static std::string Take() {
        std::string out;
        for (const Call& c : Recorder::calls) {
            if (!out.empty()) out += ' ';
            out += "CSD"[c.mode];
            out += std::to_string(c.index);
            if (c.mode != FIELDFX_TASK_CREATE) out += ":" + std::to_string(c.age);
        }
        Recorder::calls.clear();
        return out;
    }

    static intptr_t Initialize(int32_t a, intptr_t b, intptr_t c, intptr_t d) {
        initialized_.push_back({a, b, c, d});
        if (on_initialize_) on_initialize_(a);
        return intptr_t(a) * 1000 + b;
    }

    static inline std::vector<std::array<intptr_t, 4>> initialized_;
    static inline std::function<void(int32_t)> on_initialize_;
    FieldFxTaskProgram program_{};
    Script script_;
    alignas(16) static inline PmSlotBanks banks_;

private:
    taskworld::Bindings saved_bindings_;
    GeomScrollRecord saved_scroll_;
};

}  // namespace tasktest
