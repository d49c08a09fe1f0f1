// The boot's script opcodes: the wait for a camera mode switch to settle, and
// the battle entry that saves the field's state, loads the battle's textures
// and starts the encounter over several frames.
#include "asset/tim.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "cdrom/cd_stream.h"
#include "menu/menu.h"
#include "render/camera.h"
#include "script/opcodes.h"
#include "script/script.h"

// Both opcodes are polled: they return Script_WaitHere's value while something is pending and 1
// when done. The battle entry keeps its place between calls in g_GameState.memcard_init_phase,
// which goes 0, '7', '8', '9', ':', ';' and back to 0; steps that need no wait run on within the
// same call.
int Boot_CheckModeSwitch(const ScriptOperand*) { return (g_GeomScroll.flags & 3) ? Script_WaitHere(0) : 1; }

int Boot_MemCardStepInit(const ScriptOperand* ops) {
    uint8_t& phase = g_GameState.memcard_init_phase;
    for (;;) {
        switch (phase) {
        case 0:
            // While either low bit of story_day_flags is set the phase stays 0, so the next call
            // tests again.
            if (!(g_GameState.story_day_flags & 3)) phase = '7';
            g_GameState.flags |= 0x800000;
            return Script_WaitHere(1);
        case '7':
            if (!(g_GameState.flags & 0x400000)) MemCard_InitSlotState();
            phase = '8';
            break;
        case '8': {
            const int32_t r = CdRom_StepReadState(1);
            // A negative result goes to the caller with the phase unchanged; 1 means the read is
            // still busy.
            if (r < 0) return r;
            if (r == 1) return Script_WaitHere(1);
            if (!(g_GameState.flags & 0x400000)) Menu_SaveBgStartFadeOut();
            phase = '9';
            break;
        }
        case '9': {
            const int32_t r = Asset_LoadTimTextures(1);
            if (r < 0) return r;
            if (r == 1) return Script_WaitHere(1);
            phase = ':';
            break;
        }
        case ':':
            g_GameStateBlock.flags |= GSB_BATTLE;
            Battle_StartEncounter(*ops[0]);
            phase = ';';
            return Script_WaitHere(1);
        case ';':
            if (g_GameState.story_day_flags & 3) return Script_WaitHere(1);
            g_GameState.flags &= ~0x800000u;
            phase = 0;
            return 1;
        default:
            Script_FailOperand("battle entry phase", phase);
        }
    }
}
