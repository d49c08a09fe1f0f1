// The life cycle of the player's battle record and of the seven enemy slots:
// the boot-time reset, binding the record to the player actor at a map load,
// the cores handed to enemies a script spawns, and the learned powers.
#include <bit>
#include <cstddef>

#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "ilka/stats.h"
#include "menu/save_state.h"

namespace {

// An actor with this flag takes a slot but is no opponent of its own: it
// starts no action and is not counted as a live enemy.
constexpr uint32_t kActorNoSlotLink = 0x2000;
constexpr int32_t kEnemyBaseAction = 2;
constexpr int32_t kNormalAnimStep = 65536;
constexpr int kContactIdsCleared = 8;  // the first two groups start empty
constexpr uint32_t kDefaultAffinities = 0x500000;
constexpr int32_t kPowerCount = 32;

// The core an enemy a script spawns starts with.
EnemyCombatant DefaultEnemy() {
    EnemyCombatant e{};
    for (EnemyActionEffect& r : e.records) {
        r.enterStep = kNormalAnimStep;
        r.exitStep = kNormalAnimStep;
    }
    e.low = kEnemyBaseAction;
    for (int i = 0; i < kContactIdsCleared; ++i) e.contactActionIds[i] = -1;
    e.lootItemAux = -1;
    e.deathAssetEnabled = 1;
    e.deathPersist = 1;
    e.resumePhase = 1;
    e.savedAnimStep = kNormalAnimStep;
    e.statusFlags2 = kDefaultAffinities;
    return e;
}

IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }

}  // namespace

static_assert(std::endian::native == std::endian::little, "the record's words are written little-endian");

// The player's battle record as a new game starts it, as words of the
// little-endian record: the idle action 4 and the stance action 5 (bytes
// 0x12, 0x13), the aiming actions 6, 8, 10 for a target below, level with and
// above the player (0x14-0x16) and their follow-up shots 7, 9, 11 (0x17-0x19).
IlkaBattleState g_IlkaBattleStateInitial = {
    {0, 0, 0, 0, 0x05040000, 0x070A0806, 0x00000B09}, nullptr, nullptr};
BattleAction g_SavedBattleStateTailInitial = {};

void Battle_SaveIlkaState() {
    g_IlkaBattleState = g_IlkaBattleStateInitial;
    g_SavedBattleStateTail = g_SavedBattleStateTailInitial;
    g_BattleEquipStateBlock = BattleAttributes{};
}

void Save_InitSystem() {
    Battle_SaveIlkaState();
    g_BattleLiveEnemyCount = 0;
    g_EntityInstanceCounter = 0;
    Battle_ClearMotionTable();
    Save_ResetGlobalFlags();
}

void Battle_InitEquipLists(FieldActorState** core) {
    // The record is 240 bytes; the battle reads it through the 248-byte core
    // view and never touches the last, unused pointer.
    *core = reinterpret_cast<FieldActorState*>(&g_IlkaBattleState);
    g_IlkaBattleState.attributes = &g_BattleEquipStateBlock;
    g_IlkaBattleState.action = &g_SavedBattleStateTail;
    // A record never bound before (a new game: the boot reset left it empty)
    // takes its HP from the save record; a bound or loaded one keeps its own,
    // which is newer than the save record's between battles.
    Combatant& player = *AsCombatant(*core);
    const bool fresh = player.maxHP == 0 && player.curHP == 0;
    Inv_RecalcSlotStats();
    if (fresh) {
        const uint16_t hp = Ilka().current_hp < player.maxHP ? Ilka().current_hp : player.maxHP;
        player.curHP = hp;
        player.hpMirror = hp;
    }
    Inv_BuildWeaponList(0, &g_SavedBattleStateTail);
    Inv_BuildArmorList(&g_BattleEquipStateBlock);
}

void Entity_AllocSlot(FieldActor* actor) {
    for (int i = 0; i < kBattleEnemySlots; ++i) {
        BattleEnemySlot& slot = g_BattleEnemySlots[i];
        if (slot.active != 0) continue;
        EnemyCombatant& e = slot.combatant;
        e = DefaultEnemy();
        slot.active = 1;
        actor->state = reinterpret_cast<FieldActorState*>(&e);
        ++g_EntityInstanceCounter;
        e.entityId = g_EntityInstanceCounter;
        e.slotBit = int32_t(1) << i;
        if (!(actor->flags & kActorNoSlotLink)) {
            e.effect = &e.records[0];
            Entity_SetActionMode(actor, kEnemyBaseAction);
            ++g_BattleLiveEnemyCount;
            e.liveCounted = 1;
        }
        return;
    }
}

void Battle_SlotFree(FieldActor* actor) {
    const auto* core = reinterpret_cast<const EnemyCombatant*>(actor->state);
    for (BattleEnemySlot& slot : g_BattleEnemySlots) {
        if (core == &slot.combatant) slot.active = 0;
    }
    actor->state = nullptr;
}

void Battle_ClearMotionTable() {
    for (BattleEnemySlot& slot : g_BattleEnemySlots) slot.active = 0;
}

int32_t Ilka_HasVorlaneSpell(int32_t power) {
    if (power < 0 || power >= kPowerCount) return 0;
    return int32_t((Ilka().vorlane_spell_flags >> power) & 1u);
}

uint32_t Ilka_UnlockVorlaneSpell(int32_t power) {
    if (power < 0 || power >= kPowerCount) return 0;
    const uint32_t mask = 1u << power;
    Ilka().vorlane_spell_flags |= mask;
    return mask;
}
