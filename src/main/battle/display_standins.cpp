// Least bodies of the battle display until it is written: nothing is drawn.
#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "lumo/standin.h"
#include "menu/input_queue.h"

// Gives the battle code symbols to link against and call: three zero-initialised globals, and
// functions that ignore their arguments and keep no state.
LUMO_STANDIN int32_t g_BattleStatusPanelSlot;
LUMO_STANDIN int32_t g_BattleAttackAnimFrame;
LUMO_STANDIN int32_t g_BattleSpritePrimCountdown;

LUMO_STANDIN void Battle_DrawHPBar() {}
LUMO_STANDIN void Battle_DrawActiveStatus() {}
LUMO_STANDIN void Battle_SetWindowBoundsByMode(int32_t) {}
LUMO_STANDIN int32_t Menu_GetActiveMode() { return 0; }
// The enemies' update counts the panel's timer down itself after this call, so a damage number
// still runs out.
LUMO_STANDIN void Battle_DrawStatusPanel(int32_t, BattleStatusPanel*) {}
LUMO_STANDIN void Draw_QueuePrimitive() {}
LUMO_STANDIN void Battle_FlashGauges(int32_t) {}
LUMO_STANDIN void Battle_ResetGaugeColors() {}
LUMO_STANDIN void Battle_DrawStatusOverlay(const RenderObjectEntity*, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Draw_SetupSprites(FieldActor*, int32_t, int32_t) {}
LUMO_STANDIN void Render_AnimationFrame() {}
