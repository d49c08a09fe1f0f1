// Recovery and cure items on the player, from the menus outside a battle and
// from the queued item actions inside one.
#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "battle/powers.h"
#include "boot/field/game_state.h"
#include "field/movement.h"
#include "host/vn_hooks.h"
#include "ilka/stats.h"

using namespace battle_flow;

namespace {

constexpr int32_t kSoundItem = 1204;
constexpr int32_t kSoundCureItem = 1205;  // ids above 12
constexpr uint32_t kMoveLockConfused = 0x10;

enum : int32_t {
    kMedicine1 = 6,
    kMedicine4 = 9,
    kFullRecover = 10,
    kSuperJunk = 11,
    kDuperJunk = 12,
    kCureP = 13,
    kCureD = 14,
    kCureC = 15,
    kCureM = 16,
    kFullCure = 17,
};

// A status pair of the player's state flags (0 clear, 1 or 2 afflicted,
// 3 protected).
int32_t Pair(const Combatant& c, int32_t shift) { return (c.stateFlags >> shift) & 3; }
void SetPair(Combatant& c, int32_t shift, int32_t value) {
    c.stateFlags = (c.stateFlags & ~(3 << shift)) | value << shift;
}

// A cure item on one pair: an affliction goes, a clear pair becomes protected.
void CurePair(Combatant& c, int32_t shift) {
    const int32_t v = Pair(c, shift);
    if (v == 1 || v == 2) {
        SetPair(c, shift, 0);
        if (shift == 2) g_FieldMoveLock &= ~kMoveLockConfused;
    } else if (v == 0) {
        SetPair(c, shift, 3);
    }
}

struct CureItem {
    int32_t item;
    int32_t shift;
    int32_t icon;
};
constexpr CureItem kCureItems[] = {{kCureP, 0, 7}, {kCureD, 4, 5}, {kCureC, 2, 4}, {kCureM, 6, 6}};

}  // namespace

void Battle_ApplyDamage(int32_t item) {
    // A mod may turn the item into another one before it takes effect.
    int32_t id = item;
    vn_hook_dispatch(VN_HOOK_ITEM_USE, &id);

    FieldActor* player = g_PlayerEntity;
    if (PlayerCore() == nullptr) return;
    const bool in_battle = g_GameStateBlock.flags & GSB_BATTLE;
    if (!in_battle) g_ActiveActor = PlayerCore();
    Asset_Find08Alt(id > kDuperJunk ? kSoundCureItem : kSoundItem, in_battle ? 0 : 1, player->pos_x >> 16,
                    player->pos_y >> 16, player->pos_z >> 16);

    Combatant& c = *g_ActiveActor;
    static constexpr int32_t kMedicineHP[] = {45, 90, 180, 400};
    int32_t hp = c.curHP;
    if (id >= kMedicine1 && id <= kMedicine4) {
        hp += kMedicineHP[id - kMedicine1];
    } else if (id == kFullRecover) {
        hp = c.maxHP;
    } else if (id == kSuperJunk) {
        c.currentVn += c.maxVn / 4;
    } else if (id == kDuperJunk) {
        c.currentVn += c.maxVn / 2;
    } else if (id == kFullCure) {
        Ilka_DeriveStats(&c.vnRecoveryStep, &c.vnRecoveryDivisor);
        Battle_CureAllStatus(c);
    } else {
        for (const CureItem& cure : kCureItems) {
            if (cure.item != id) continue;
            CurePair(c, cure.shift);
            if (in_battle) Draw_SetupSprites(player, 0, cure.icon);
        }
    }
    if (hp > c.maxHP) hp = c.maxHP;
    c.curHP = static_cast<uint16_t>(hp);
}
