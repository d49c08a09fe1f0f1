// The script opcodes on the field's mode word (g_GameStateBlock.flags).
#include "boot/field/game_state.h"
#include "script/opcodes.h"
#include "script/opcodes_internal.h"

using script_opcodes::Unsigned;

// One shared bit is enough: flags 0x5 tested with mask 0x6 store 1.
int Scene_TestGlobalFlags(const ScriptOperand* ops) {
    *ops[1] = (g_GameStateBlock.flags & Unsigned(ops[0])) != 0;
    return 1;
}

int Scene_SetGlobalFlags(const ScriptOperand* ops) {
    g_GameStateBlock.flags |= Unsigned(ops[0]);
    return 1;
}

int Scene_ClearGlobalFlags(const ScriptOperand* ops) {
    // Bits outside the mask keep their values, so other mode bits survive.
    g_GameStateBlock.flags &= ~Unsigned(ops[0]);
    return 1;
}
