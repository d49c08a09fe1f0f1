// A small field for the room library's classes: the real process manager
// with its own slot banks and handler table, an owner actor with a state
// record and a model target, the player, a square floor at a known height,
// a seeded random generator, and the script opcodes that start, command,
// query and stop processes, run through the interpreter's opcode table with
// the owner as the running actor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/object_script.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "pm/process_manager.h"
#include "room_lib/room_lib.h"
#include "script/opcodes.h"
#include "script/script.h"

namespace roomlibtest {

inline constexpr int32_t kFloorY = -64;
inline constexpr uint32_t kRandSeed = 0x5EED;
// The owner's model target and field position.
inline constexpr int16_t kOwnerTarget[3] = {1200, -300, -2400};
inline constexpr int32_t kOwnerPos[3] = {1200 << 16, kFloorY << 16, -2400 << 16};
inline constexpr int16_t kPlayerTarget[3] = {-700, -280, 900};

// A square floor polygon (x, z corners, counter-clockwise) around the origin
// at kFloorY, which walking classes keep their actors on.
struct FloorSquare {
    int32_t half = 4096;
    int32_t x[4] = {-4096, 4096, 4096, -4096};
    int32_t z[4] = {-4096, -4096, 4096, 4096};
    bool Inside(int32_t px, int32_t pz) const { return px >= -half && px <= half && pz >= -half && pz <= half; }
};

// Script opcodes of the process manager.
enum : int {
    kOpStart = 106,
    kOpSend = 107,
    kOpQuery = 108,
    kOpSetState = 109,
    kOpGetState = 110,
    kOpStop = 151,
};

class FxWorld : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_handlers_, g_PmCmdHandlerArray, sizeof saved_handlers_);
        std::memcpy(saved_programs_, g_FieldFxTaskPrograms, sizeof saved_programs_);
        saved_floor_ = g_RoomFloorY;
        ResetGlobals();
        g_PmTables.handlers = g_PmCmdHandlerArray;
        std::memset(static_cast<void*>(&banks_), 0xAB, sizeof banks_);
        g_GameState.scene_process_slots = &banks_;
        Pm_InitScene();

        std::memset(static_cast<void*>(&owner_), 0, sizeof owner_);
        std::memset(static_cast<void*>(&owner_state_), 0, sizeof owner_state_);
        std::memset(static_cast<void*>(&player_), 0, sizeof player_);
        std::memset(static_cast<void*>(&player_state_), 0, sizeof player_state_);
        owner_.state = &owner_state_;
        owner_state_.control10 = 1;  // an active battle actor: owner status 3
        owner_.mode = 2;
        owner_.pos_x = kOwnerPos[0];
        owner_.pos_y = kOwnerPos[1];
        owner_.pos_z = kOwnerPos[2];
        owner_.render_object.target_x = kOwnerTarget[0];
        owner_.render_object.target_y = kOwnerTarget[1];
        owner_.render_object.target_z = kOwnerTarget[2];
        player_.state = &player_state_;
        player_.render_object.target_x = kPlayerTarget[0];
        player_.render_object.target_y = kPlayerTarget[1];
        player_.render_object.target_z = kPlayerTarget[2];
        g_PlayerEntity = &player_;
        g_CurrentEntity = &owner_;
        g_RoomFloorY = kFloorY;
        Lumo_Srand(kRandSeed);
    }

    void TearDown() override {
        std::memcpy(g_PmCmdHandlerArray, saved_handlers_, sizeof saved_handlers_);
        std::memcpy(g_FieldFxTaskPrograms, saved_programs_, sizeof saved_programs_);
        g_RoomFloorY = saved_floor_;
        ResetGlobals();
    }

    static void ResetGlobals() {
        std::memset(static_cast<void*>(&g_GameState), 0, sizeof g_GameState);
        g_GameStateBlock = GameStateBlock{};
        g_PmTables = PmTables{};
        g_FieldFxOwner = nullptr;
        g_FieldFxTaskContext = nullptr;
        g_FieldFxActiveTaskSlot = nullptr;
        g_PlayerEntity = nullptr;
        g_CurrentEntity = nullptr;
        g_FieldFxScriptState = nullptr;
        g_FieldFxScriptObject = nullptr;
        g_FieldFxScriptData = nullptr;
        g_FieldFxCommandTable = nullptr;
        g_FieldFxSlotTable = nullptr;
    }

    // Binds `table` to class id `id` (8-84) as the room loader does.
    static void Bind(uint32_t id, const PmCommand* table) { g_PmCmdHandlerArray[id] = table; }
    // Binds `program` to task class `id` (86-188).
    static void BindProgram(uint32_t id, const FieldFxTaskProgram* program) {
        g_FieldFxTaskPrograms[id - kPmTaskClass] = program;
    }

    // Runs script opcode `op` with one cell per operand; the cells come back
    // as the opcode left them.
    static std::vector<int32_t> Op(int op, std::initializer_list<int32_t> values) {
        std::vector<int32_t> cells(values);
        cells.resize(kScriptMaxOperands, 0);
        ScriptOperand ops[kScriptMaxOperands];
        for (size_t i = 0; i < cells.size(); ++i) ops[i] = &cells[i];
        EXPECT_GT(g_ScriptQueueOpcodeHandlers[op](ops), 0) << "opcode " << op;
        return cells;
    }

    // Opcode 106: starts class `id` owned by the running actor; the slot.
    static int32_t Start(uint32_t id) { return Op(kOpStart, {int32_t(id), 0})[1]; }

    // One field frame of the process manager: the secondary slots before
    // the actors, the primary slots after them.
    static void Frame() {
        Pm_RunBatch();
        Pm_RunPrimary();
    }

    static PmSlotHeader* Slot(int32_t slot) { return Pm_SlotHeader(slot); }

public:
    // The world's parts, open to the tables of cases that get the fixture.
    PmSlotBanks banks_;
    FieldActor owner_;
    FieldActorState owner_state_;
    FieldActor player_;
    FieldActorState player_state_;
    FloorSquare floor_;

private:
    const PmCommand* saved_handlers_[kPmHandlerCount];
    const FieldFxTaskProgram* saved_programs_[kFieldFxTaskProgramCount];
    int32_t saved_floor_ = 0;
};

}  // namespace roomlibtest
