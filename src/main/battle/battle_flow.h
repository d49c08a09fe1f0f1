// Helpers the encounter flow and the end sequences share: the player's core,
// animation tests, stopping actors, sounds and model fades.
#pragma once

#include <cstdint>

#include "asset/resident.h"
#include "battle/battle.h"
#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "libgpu/libgpu.h"
#include "scene/field_sound.h"

namespace battle_flow {

// Actor flags the battle gives its own meaning.
inline constexpr uint32_t kActorActing = 0x100;         // the player: an action or hit reaction plays
inline constexpr uint32_t kActorNotOpponent = 0x40;     // not an opponent unless 0x2000 too
inline constexpr uint32_t kActorScriptsHeld = 0x1000;   // an enemy: acting / held at the end
inline constexpr uint32_t kActorLosesCore = 0x40000000;  // at the end of a battle: core dropped, removed

// Model fade flags (`flags_9C`).
inline constexpr uint16_t kFadeToNormal = 0x2;
inline constexpr uint16_t kFadeToFlat = 0x4;
inline constexpr uint16_t kFadeEndHighlight = 0x20;

inline constexpr int32_t kEnemyKindPart = 1;

// The player actor's battle core, or null without a player or a core.
inline Combatant* PlayerCore() {
    FieldActor* p = g_PlayerEntity;
    return p != nullptr && p->state != nullptr ? AsCombatant(p->state) : nullptr;
}

// The animation has ended: the frame shown last was the last frame.
inline bool AnimEnded(const FieldActor* a) { return (a->anim_prev >> 16) == int32_t(a->action); }
// The animation position has reached the last frame.
inline bool AnimAtLastFrame(const FieldActor* a) { return a->anim.parts.frame == int32_t(a->action); }

inline void Stop(FieldActor* a) { a->motion_x = a->motion_y = a->motion_z = 0; }

// Resident sound `id` at the actor, panned and attenuated from the camera.
inline void SoundAt(const FieldActor* a, int32_t id) {
    Asset_Find08Alt(id, 0, a->pos_x >> 16, a->pos_y >> 16, a->pos_z >> 16);
}
// Resident sound `id` centred at full volume.
inline void Cue(int32_t id) { Orka_SendTableCommand(g_GameState.sound_table_handles[0], id, 0, 128, 127); }

inline bool FadeRunning(const RenderObjectEntity& obj) { return (obj.flags_9C & (kFadeToNormal | kFadeToFlat)) != 0; }

// Every actor but the player.
template <class F>
void ForOthers(F&& f) {
    for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next) {
        if (a != g_PlayerEntity) f(a);
    }
}

// Starts the player's hit reaction that waited for the running animation to
// end, where it was interrupted, and clears it.
inline void StartPendingHitReaction(FieldActor* player) {
    if (g_BattleHitActionPending != 1) player->flags |= kActorActing;
    Entity_SetActionMode(player, g_BattleHitActionMode);
    player->anim.fixed = g_BattleHitActionParam;
    player->anim_prev = g_BattleHitActionParam - 65536;
    g_BattleHitActionPending = 0;
}

inline int32_t EnemyKind(const FieldActor* a) { return AsEnemyCombatant(a->state)->identity.kind; }

}  // namespace battle_flow

// Mode 3: the player is down (revive or game over).
void Battle_RunPlayerDown();
// The game-over end panel of each draw buffer, linked at ordering-table
// entry 4 of the buffer being built.
extern POLY_FT4 g_BattleEndPanels[2];
// Builds the game-over end panels of both draw buffers (nothing shown).
void Battle_ResetEndPanels();
