// Script opcodes that read and set the battle mode word.
#include <cstdint>

#include "battle/battle.h"
#include "script/opcodes.h"

int Menu_GetModeState(int32_t** ops) {
    *ops[0] = g_BattleModeState;
    return 1;
}

int Menu_ClearModeState(int32_t**) {
    g_BattleModeState = 0;
    return 1;
}

int Menu_SetModeState8(int32_t**) {
    g_BattleModeState = 8;
    return 1;
}

int Menu_SetModeState6(int32_t**) {
    g_BattleModeState = 6;
    return 1;
}

int Menu_SetModeState5(int32_t**) {
    g_BattleModeState = 5;
    return 1;
}
