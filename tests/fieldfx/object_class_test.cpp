// An object-script class on the real process manager, written the way every
// such class is: initialize resets the object and plants the script, send
// stores a variable, start is the draw pass, execute the update pass and the
// script, whose -1 requests the stop. The effect waits for its starter's
// command, runs a slot and closes.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "object_fixture.h"
#include "pm/process_manager.h"

namespace objtest {
namespace {

constexpr uint8_t kClassId = 20;

// Polls variable 0 until the starter sends 1, then starts the slot and ends.
const uint32_t kScript[] = {
    Load(0, 0),    // 0
    Bne(0, 1, 1),  // 1: no command yet: to 3
    Jmp(2),        // 2: to 5
    Wait(0),       // 3
    Jmp(-5),       // 4: to 0
    Start(0),      // 5
    kEnd,          // 6
};
const uint16_t kSizes[kHandlerIds] = {24, 0, 0, 0, 0, 0, 0, 0};
const HandlerLists& Lists() {
    static const HandlerLists lists;
    return lists;
}

FieldFxObject* Obj(PmSlotHeader* h) { return reinterpret_cast<FieldFxObject*>(h); }

const PmCommand kClass = {
    nullptr,
    [](PmSlotHeader* h) {
        *FieldFx_GetSlot(Obj(h)) = kScript;
        Obj(h)->command_count = static_cast<uint16_t>(std::size(kScript));
    },
    [](PmSlotHeader* h, int32_t op, int32_t a0, intptr_t a1, intptr_t a2, intptr_t a3) {
        return FieldFx_Spawn6(Obj(h), op, a0, a1, a2, a3);
    },
    [](PmSlotHeader* h) { return FieldFx_Register(Obj(h), Lists().draw); },
    [](PmSlotHeader* h) {
        const int32_t r = FieldFx_UpdateSlots(Obj(h), Lists().update) | FieldFx_RunScript(Obj(h), Lists().init, kSizes);
        if (r == -1) h->state = PM_STATE_END_REQUESTED;
        return r;
    },
    [](PmSlotHeader* h) {
        h->state = PM_STATE_END_REQUESTED;
        return 0;
    },
    nullptr,
};

class ObjectClass : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_, g_PmCmdHandlerArray, sizeof saved_);
        Reset();
        for (auto& h : g_PmCmdHandlerArray) h = nullptr;
        g_PmCmdHandlerArray[kClassId] = &kClass;
        g_PmTables.handlers = g_PmCmdHandlerArray;
        g_GameState.scene_process_slots = &banks_;
        Pm_InitScene();
        std::memset(static_cast<void*>(&actor_), 0, sizeof actor_);
        std::memset(static_cast<void*>(&state_), 0, sizeof state_);
        actor_.state = &state_;
        state_.control10 = 3;
        state_.action_state = &action_;
        for (uint32_t k = 0; k < 8; ++k) *FieldActorState_PhaseByte(&state_, k) = 1;
        g_calls.clear();
        g_onCall = nullptr;
    }
    void TearDown() override {
        std::memcpy(g_PmCmdHandlerArray, saved_, sizeof saved_);
        Reset();
        g_calls.clear();
        g_onCall = nullptr;
        ClearCurrentObject();
    }
    static void Reset() {
        g_GameState = Vn1GameState{};
        g_GameStateBlock = GameStateBlock{};
        g_PmTables = PmTables{};
        g_PlayerEntity = nullptr;
    }

    int Start() {
        const int32_t slot = Scene_LoadRoomAssets(kClassId, &actor_);
        EXPECT_EQ(slot, 0);
        return slot;
    }
    // Frames until the slot is free again (at most `limit`); the header's
    // state after each.
    std::vector<int> RunUntilFree(int slot, int limit) {
        std::vector<int> states;
        for (int i = 0; i < limit && Pm_SlotHeader(slot)->state != PM_STATE_FREE; ++i) {
            Pm_RunPrimary();
            states.push_back(Pm_SlotHeader(slot)->state);
        }
        return states;
    }

    alignas(16) PmSlotBanks banks_;
    const PmCommand* saved_[kPmHandlerCount];
    FieldActor actor_;
    FieldActorState state_;
    uint8_t action_ = 1;
};

TEST_F(ObjectClass, WaitsForItsCommandRunsItsSlotAndCloses) {
    state_.core_flags = 0x3F000000u;
    const int slot = Start();
    FieldFxObject* o = Obj(Pm_SlotHeader(slot));
    EXPECT_EQ(o->state.commands, kScript);
    EXPECT_EQ(o->prefix.asset_type, kClassId);
    EXPECT_EQ(o->prefix.actor, &actor_);
    EXPECT_EQ(state_.core_flags, 0x01000000u);  // held by its effect
    // Its update marks the slot done on its third update.
    g_onCall = [](const std::string& kind, FieldFxObject*, FieldFxSlot* s, void*) {
        if (kind == "update" && s->counter == 2) s->flag = FIELDFX_SLOT_DONE;
    };

    for (int frame = 0; frame < 4; ++frame) Pm_RunPrimary();  // polling
    EXPECT_EQ(action_, 2);                                      // the action is acknowledged
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Pm_SlotHeader(slot)->state, PM_STATE_RUNNING);
    EXPECT_EQ(o->state.pc, 4);

    EXPECT_EQ(Pm_SendCmd(slot, 0, 9, 1, 0, 0), -1);  // no variable 9
    EXPECT_EQ(Pm_SendCmd(slot, 7, 0, 1, 0, 0), 0);
    EXPECT_EQ(o->state.vars[0], 1);

    const std::vector<int> states = RunUntilFree(slot, 20);
    // Starts the slot, updates it three times (the third ends it and the
    // effect), then the process manager's stop and free.
    EXPECT_EQ(states, (std::vector<int>{PM_STATE_RUNNING, PM_STATE_RUNNING, PM_STATE_RUNNING,
                                        PM_STATE_END_REQUESTED, PM_STATE_ENDING, PM_STATE_FREE}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"init:0:0:0", "draw:0:0:0", "update:0:0:0", "draw:0:0:0",
                                                 "update:0:0:0", "draw:0:0:0", "update:0:0:0"}));
    EXPECT_EQ(Pm_SlotHeader(slot)->command, 0xFF);
}

// A hurt owner whose current phase's byte drops to 0 closes its effect at
// once, with its slot still live and the script still waiting.
TEST_F(ObjectClass, AnInterruptedOwnerClosesItsEffect) {
    const int slot = Start();
    Pm_SendCmd(slot, 0, 0, 1, 0, 0);
    Pm_RunPrimary();
    Pm_RunPrimary();
    ASSERT_EQ(Obj(Pm_SlotHeader(slot))->state.slot_count, 1);
    state_.core_flags = 5u << 21 | 0x800;  // stunned in phase 5
    Pm_RunPrimary();
    EXPECT_EQ(Pm_SlotHeader(slot)->state, PM_STATE_RUNNING);  // phase byte still set
    *FieldActorState_PhaseByte(&state_, 5) = 0;
    const std::vector<int> states = RunUntilFree(slot, 20);
    EXPECT_EQ(states, (std::vector<int>{PM_STATE_END_REQUESTED, PM_STATE_ENDING, PM_STATE_FREE}));
}

}  // namespace
}  // namespace objtest
