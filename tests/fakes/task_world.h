// What every test that runs field-effect tasks on the real process manager
// puts back between tests: the class bindings and task programs it bound,
// and the run-wide state the manager and the task runtime keep.
#pragma once

#include <cstring>

#include "boot/field/game_state.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/task_runtime.h"
#include "pm/process_manager.h"

namespace taskworld {

// The class bindings and task programs as they were when it was made.
class Bindings {
public:
    Bindings() {
        std::memcpy(handlers_, g_PmCmdHandlerArray, sizeof handlers_);
        std::memcpy(programs_, g_FieldFxTaskPrograms, sizeof programs_);
    }
    void Restore() const {
        std::memcpy(g_PmCmdHandlerArray, handlers_, sizeof handlers_);
        std::memcpy(g_FieldFxTaskPrograms, programs_, sizeof programs_);
    }

private:
    const PmCommand* handlers_[kPmHandlerCount];
    const FieldFxTaskProgram* programs_[kFieldFxTaskProgramCount];
};

// The game state, the process tables and the task runtime's current owner,
// context and slot, all cleared.
inline void ClearRunState() {
    std::memset(static_cast<void*>(&g_GameState), 0, sizeof g_GameState);
    g_GameStateBlock = GameStateBlock{};
    g_PmTables = PmTables{};
    g_FieldFxOwner = nullptr;
    g_FieldFxTaskContext = nullptr;
    g_FieldFxActiveTaskSlot = nullptr;
}

}  // namespace taskworld
