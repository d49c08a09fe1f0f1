// What an enemy's attack does to the player besides its damage (statuses,
// HP cuts, thefts, with the armour's resistances and the protection pairs),
// and the player's poison tick.
#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "battle/battle_state.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "host/vn_hooks.h"
#include "item/inventory.h"
#include "item/random_bytes.h"
#include "libetc/libetc.h"

namespace {

// The two-bit status pairs of `stateFlags`: the value 3 is a protection that
// absorbs the next attack of its kind.
constexpr uint32_t kPairPoison = 0, kPairConfusion = 2, kPairDarkness = 4, kPairSlow = 6;
constexpr int32_t kPairProtected = 3;
constexpr uint16_t kStatusFrames = 9000;

// Armour `effectFlags` bits: each lets the armour resist one kind of status
// attack. The theft bit works the other way round: without it no thief ever
// takes anything.
constexpr uint32_t kArmourPoison = 0x1, kArmourConfusion = 0x2, kArmourDarkness = 0x4, kArmourSlow = 0x8;
constexpr uint32_t kArmourTheft = 0x10;

constexpr int32_t kBuffBits = 0xF00;  // haste, barrier, power 11, automatic revive
constexpr int32_t kConfusionDrift = 0x3 << 17;
constexpr uint32_t kMoveLockConfused = 0x10;
constexpr uint32_t kHpLossSourcePoison = 3;
constexpr uint32_t kHpLossSourceAttackEffect = 4;
constexpr int32_t kTheftNeeds = 60;  // a roll modulo 100 at least this takes

constexpr uint8_t kPanelShown = 30;
constexpr uint8_t kPanelStylePoison = 3;

int32_t Pair(int32_t flags, uint32_t shift) { return (flags >> shift) & 3; }
void SetPair(Combatant& p, uint32_t shift, int32_t value) {
    p.stateFlags = (p.stateFlags & ~(3 << shift)) | (value << shift);
}

// A status attack on a pair: false when the pair is already at `afflicted`
// (or at `also_immune`), or when its protection absorbs the attack (cleared)
// or the armour resists it (`percent` of the rolls when it has `armour_bit`).
bool StatusLands(Combatant& p, uint32_t shift, int32_t afflicted, int32_t also_immune, uint32_t armour,
                 uint32_t armour_bit, int32_t percent) {
    const int32_t now = Pair(p.stateFlags, shift);
    if (now == afflicted || now == also_immune) return false;
    if (now == kPairProtected) {
        SetPair(p, shift, 0);
        return false;
    }
    if ((armour & armour_bit) && Lumo_Rand() % 100 < percent) return false;
    SetPair(p, shift, afflicted);
    return true;
}

// The player loses `loss` HP after a mod has had its say; HP stays within
// its 16 bits rather than wrapping round.
uint16_t LessHp(uint16_t hp, int32_t loss) {
    const int32_t left = int32_t(hp) - loss;
    return uint16_t(left < 0 ? 0 : left > 0xFFFF ? 0xFFFF : left);
}
int32_t AskHpLoss(Combatant& p, int32_t loss, uint32_t source) {
    VnHookHpLoss payload{&p, p.curHP, &loss, source};
    vn_hook_dispatch(VN_HOOK_HP_LOSS, &payload);
    return loss;
}
void LoseHp(Combatant& p, int32_t loss) {
    if (loss <= 0) return;
    p.curHP = LessHp(p.curHP, AskHpLoss(p, loss, kHpLossSourceAttackEffect));
}

void DropBuffs(Combatant& p) {
    p.stateFlags &= ~kBuffBits;
    g_ActorEffectFlag100Timer = 0;
}

void ShowInStrip(int32_t item) {
    g_BattleSaveOverlayActive = 1;
    g_CurItemEffectData = Inv_GetItemEffectData(item, 0);
}

// A theft's roll when it takes (-1 when not): only when the armour leaves
// the bag within reach.
int32_t TheftRoll(uint32_t armour) {
    if (!(armour & kArmourTheft)) return -1;
    const int32_t roll = Lumo_Rand();
    return roll % 100 >= kTheftNeeds ? roll : -1;
}

}  // namespace

void Battle_ApplyEnemyAttack(FieldActor* enemy) {
    Combatant* player = g_ActiveActor;
    if (!player || !enemy || !enemy->state) return;
    EnemyCombatant& e = *AsEnemyCombatant(enemy->state);
    EnemyActionEffect* record = e.effect;
    if (!record) return;
    Combatant& p = *player;
    const uint32_t armour = p.attributes ? p.attributes->effectFlags : 0;

    switch (record->effectType) {
    case 1:
        if (!StatusLands(p, kPairPoison, 1, 1, armour, kArmourPoison, 70)) break;
        p.statusTimer40 = kStatusFrames;
        p.subActionStep = e.effectLevel;
        p.subActionCounter = 0;
        p.subActionPeriod = e.effectDuration;
        break;
    case 2:
        DropBuffs(p);
        break;
    case 3:
        if (!StatusLands(p, kPairConfusion, 1, 1, armour, kArmourConfusion, 60)) break;
        g_FieldMoveLock |= kMoveLockConfused;
        p.stateFlags = (p.stateFlags & ~kConfusionDrift) | ((Lumo_Rand() & 3) << 17);
        p.statusTimer42 = kStatusFrames;
        break;
    case 4:
        if (!StatusLands(p, kPairDarkness, 1, 1, armour, kArmourDarkness, 60)) break;
        p.statusTimer44 = kStatusFrames;
        break;
    case 5:
    case 6: {
        const bool heavy = record->effectType == 5;
        if (!StatusLands(p, kPairSlow, heavy ? 2 : 1, 2, armour, kArmourSlow, heavy ? 50 : 70)) break;
        p.stateFlags &= ~COMBATANT_HASTE;
        p.statusTimer46 = kStatusFrames;
        break;
    }
    case 7:
        p.stateFlags |= COMBATANT_STATUS_1000;
        break;
    case 8:
    case 16: {
        // One HP is never halved away: a cut to zero is type 9's.
        if ((p.stateFlags & COMBATANT_ENERGY_SHIELD) || p.curHP < 2) break;
        const int32_t hp = p.curHP;
        LoseHp(p, record->effectType == 8 ? hp - hp / 2 : hp - 3 * hp / 4);
        break;
    }
    case 9:
        DropBuffs(p);
        if (p.curHP > 1) LoseHp(p, p.curHP - 1);
        else if (p.curHP == 1) LoseHp(p, 2);
        break;
    case 10:
    case 11: {
        const int32_t roll = TheftRoll(armour);
        if (roll < 0) break;
        // The record takes once: it has no effect afterwards.
        const int32_t item = Inv_PickRandomItem(roll / 100);
        e.lootItemId = int16_t(item);
        record->effectType = 0;
        Inv_FindItemById(item);
        ShowInStrip(item);
        break;
    }
    case 12:
    case 13: {
        if (TheftRoll(armour) < 0) break;
        Inv_RollRandomItemType(&e.lootItemId, &e.lootItemAux);
        record->effectType = 0;
        // The loose ammunition of category k goes by the name of the k-th
        // ammunition item; nothing taken shows the "nothing" message.
        const int32_t category = e.lootItemId;
        ShowInStrip(category >= 1 && category <= 3 ? g_InvCategoryBaseItemId + category - 1 : 0);
        break;
    }
    default:
        break;
    }
}

void Battle_SubActionStep() {
    Combatant* player = g_ActiveActor;
    if (!player) return;
    Combatant& p = *player;
    if (p.subActionCounter < p.subActionPeriod) {
        ++p.subActionCounter;
        return;
    }
    if (p.curHP == 0 || p.subActionStep == 0) return;
    const int32_t loss = AskHpLoss(p, p.subActionStep, kHpLossSourcePoison);
    p.curHP = LessHp(p.curHP, loss);
    p.hpMirror = LessHp(p.hpMirror, loss);
    p.subActionCounter = 1;
    p.panelAux.value = int16_t(p.subActionStep);
    if (const FieldActor* actor = g_PlayerEntity) {
        p.panelAux.x = uint16_t(actor->render_object.projected_x);
        p.panelAux.y = uint16_t(actor->render_object.projected_y);
    }
    p.panelAux.timer = kPanelShown;
    p.panelAux.style = kPanelStylePoison;
}
