// Script opcodes the process manager owns: commands to a process slot, its
// state, and its stop with the running actor as the owner.
#include <cstdint>

#include "pm/process_manager.h"
#include "script/opcodes.h"
#include "script/opcodes_internal.h"

using script_opcodes::Actor;

int Pm_ScriptSendCommand0(const ScriptOperand* ops) {
    Pm_SendCmd(*ops[0], 0, *ops[1], *ops[2], *ops[3], *ops[4]);
    return 1;
}

int Pm_ScriptSendCommand1(const ScriptOperand* ops) {
    // The process gets the cells themselves, to answer into.
    int32_t* a3 = ops[2];
    int32_t* a4 = ops[3];
    int32_t* a5 = ops[4];
    Pm_SendCmd(*ops[0], 1, *ops[1], reinterpret_cast<intptr_t>(a3), reinterpret_cast<intptr_t>(a4),
               reinterpret_cast<intptr_t>(a5));
    return 1;
}

int Pm_ScriptSetState(const ScriptOperand* ops) {
    if (*ops[1] >= 0 && *ops[1] <= 5) Pm_SetGetState(*ops[0], 0, *ops[1]);
    return 1;
}

int Pm_ScriptGetState(const ScriptOperand* ops) {
    *ops[1] = Pm_SetGetState(*ops[0], 1, 0);
    return 1;
}

int Pm_ScriptStopCurrentEntity(const ScriptOperand* ops) {
    Pm_Stop(*ops[0], Actor(), 0);
    return 1;
}
