// Least bodies of the battle's enemies, display and script interface until
// they are written.
// None may hold a battle mode: an enemy reports nothing pending.
#include "battle/battle_parts.h"
#include "lumo/standin.h"

LUMO_STANDIN void Battle_UpdateEnemy(FieldActor*) {}
LUMO_STANDIN int32_t Battle_ProcessActionSlot(FieldActor*) { return 1; }

LUMO_STANDIN int32_t g_BattleStatusPanelSlot;
LUMO_STANDIN int32_t g_BattleAttackAnimFrame;
LUMO_STANDIN int32_t g_BattleSpritePrimCountdown;
LUMO_STANDIN void Battle_DrawStatusPanel(int32_t, BattleStatusPanel*) {}
LUMO_STANDIN void Draw_QueuePrimitive() {}
LUMO_STANDIN void Battle_FlashGauges(int32_t) {}
LUMO_STANDIN void Battle_ResetGaugeColors() {}
LUMO_STANDIN void Battle_DrawStatusOverlay(const RenderObjectEntity*, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Draw_SetupSprites(FieldActor*, int32_t, int32_t) {}
LUMO_STANDIN void Render_AnimationFrame() {}

LUMO_STANDIN void Battle_HaltOnPositiveX() {}
