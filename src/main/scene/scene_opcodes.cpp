// The script opcodes on the field's mode word (g_GameStateBlock.flags).
#include "boot/field/game_state.h"
#include "script/opcodes.h"
#include "script/opcodes_internal.h"

using script_opcodes::Unsigned;

int Scene_TestGlobalFlags(int32_t** ops) {
    *ops[1] = (g_GameStateBlock.flags & Unsigned(ops[0])) != 0;
    return 1;
}

int Scene_SetGlobalFlags(int32_t** ops) {
    g_GameStateBlock.flags |= Unsigned(ops[0]);
    return 1;
}

int Scene_ClearGlobalFlags(int32_t** ops) {
    g_GameStateBlock.flags &= ~Unsigned(ops[0]);
    return 1;
}
