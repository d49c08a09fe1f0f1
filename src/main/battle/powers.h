// The energy powers and recovery items the player uses in and out of battle:
// the power table, the model loader seam of the transformation and the
// cross-flash signal it raises.
#pragma once

#include <cstdint>

inline constexpr int kBattlePowerCount = 20;

// Per power: the task program of its effect process, the first record of
// its two-record sound in the resident sound table, and its energy cost in
// whole units before the armour's saving.
extern const uint16_t g_BattleActionEffectIds[kBattlePowerCount];
extern const uint16_t g_BattleActionSoundIds[kBattlePowerCount];
extern const uint16_t g_BattlePowerCosts[kBattlePowerCount];

// Set to 1 to make the running cross-flash effect finish; the effect and a
// room's asset load clear it.
extern uint16_t g_BattleCrossFlashStop;

// The player model rebuild the transformation steps (1 switches to the
// transformed model, 0 restores the normal one): 1 while it runs, 0 when done.
using BattlePlayerModelLoader = int (*)(int32_t resume);
// Tests step the rebuild themselves; null puts the real loader back.
void Battle_SetPlayerModelLoaderForTest(BattlePlayerModelLoader loader);

struct Combatant;
// Clears every status pair of the player that is not protected (with the
// confusion's movement lock) and state bit 0x1000.
void Battle_CureAllStatus(Combatant& c);
// After an item or power action: the scripts stay frozen only when the next
// queued entry is another item or power and the player is not hit.
void Battle_ReleaseScriptsUnlessNextActs();
