// The equipment sync: when the equipped gun or armour changes outside the
// game's own menus (a mod granted, edited or destroyed it), the player's
// weapon action, armour attributes and slot stats are rebuilt, as the equip
// screen would have done.
#include <cstring>

#include "battle/battle.h"
#include "battle/battle_commands.h"
#include "battle/battle_records.h"
#include "host/vn_api_native.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_inventory_api.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "menu/save_state.h"

namespace {

constexpr int kBagSlots = 50;

struct Signature {
    int8_t gun_slot;
    int8_t armor_slot;
    ItemDataRecord gun;
    ItemDataRecord armor;
};

Signature s_seen;
bool s_known;

Signature Now() {
    Signature s{};
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    s.gun_slot = ilka.equipped_weapon_slot;
    s.armor_slot = ilka.equipped_armor_slot;
    if (const ItemDataRecord* gun = vn_equipped(0)) s.gun = *gun;
    if (const ItemDataRecord* armor = vn_equipped(1)) s.armor = *armor;
    return s;
}

int OnForget(void*, void*) {
    s_known = false;
    return 0;
}

// The armour's bag bonus may only shrink when the slots it gives up are empty:
// items are never pushed past the bag's end. The bonus kept.
int KeepBonusWhileOccupied(int old_bonus) {
    const int now = g_InvBonusSlotCount;
    if (now >= old_bonus) return now;
    const int base = g_SaveRuntimeState.player.ilka.inventory_slot_count;
    const int16_t* bag = g_SaveRuntimeState.player.runtime.inventory.slots;
    for (int slot = base + now; slot < base + old_bonus && slot < kBagSlots; ++slot) {
        if (slot >= 0 && bag[slot] != 0) {
            g_InvBonusSlotCount = old_bonus;
            return old_bonus;
        }
    }
    return now;
}

}  // namespace

int vn_equip_sync_frame(void*, void*) {
    const Combatant* core = vn_ilka_core();
    if (core == nullptr || !vn_game_loaded() || !vn_free_field() || vn_in_battle()) return 0;
    if (core->action != &g_SavedBattleStateTail || core->attributes != &g_BattleEquipStateBlock) return 0;
    const Signature now = Now();
    if (!s_known) {
        s_seen = now;
        s_known = true;
        return 0;
    }
    if (std::memcmp(&now, &s_seen, sizeof now) == 0) return 0;
    const int old_bonus = g_InvBonusSlotCount;
    BattleCmd_LoadWeaponModifiers();
    const int keep = KeepBonusWhileOccupied(old_bonus);
    Inv_RecalcSlotStats();
    Inv_BuildWeaponList(0, &g_SavedBattleStateTail);
    Inv_BuildArmorList(&g_BattleEquipStateBlock);
    // Building the armour attributes reloads the modifiers once more, which
    // would give the kept slots up again.
    if (g_InvBonusSlotCount < keep) g_InvBonusSlotCount = keep;
    s_seen = now;
    vn_log("equip_sync", "weapon_slot=%d armor_slot=%d", now.gun_slot, now.armor_slot);
    return 0;
}

void vn_equip_sync_init() {
    s_known = false;
    vn_hook_add(VN_HOOK_FRAME, vn_equip_sync_frame, nullptr, 150, "host");
    vn_hook_add(VN_HOOK_SCENE_START, OnForget, nullptr, 0, "host");
    vn_hook_add(VN_HOOK_SAVE_READ, OnForget, nullptr, 0, "host");
}
