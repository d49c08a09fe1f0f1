// Script opcodes that read and set the battle mode word.
#include <cstdint>

#include "battle/battle.h"
#include "script/opcodes.h"

// One handler copies the shared word out through its first operand; the others ignore their
// operands and store a fixed value.
int Menu_GetModeState(const ScriptOperand* ops) {
    *ops[0] = g_BattleModeState;
    return 1;
}

int Menu_ClearModeState(const ScriptOperand*) {
    g_BattleModeState = 0;
    return 1;
}

// Replaces the whole word, so an earlier 5 or 6 is lost, not combined.
int Menu_SetModeState8(const ScriptOperand*) {
    g_BattleModeState = 8;
    return 1;
}

int Menu_SetModeState6(const ScriptOperand*) {
    g_BattleModeState = 6;
    return 1;
}

int Menu_SetModeState5(const ScriptOperand*) {
    g_BattleModeState = 5;
    return 1;
}
