// The Smoke Grenade: its two-press purchase, the usability flags patched
// every frame (restored at shutdown), the escape or refund on use, and its
// name and description.
#include "vn_smoke.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "host/ui/vn_toast.h"
#include "host/vn_api_native.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_l10n.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mods.h"
#include "host/vn_services.h"
#include "item/inventory.h"
#include "menu/save_state.h"
#include "vn_junk_counter.h"
#include "vn_loot.h"

namespace {

// The id that bag slots hold for this item. The game's text tables are asked with id - 1, so its
// texts sit at index 23.
constexpr int kSmoke = 24;
constexpr uint32_t kBasePrice = 15;
constexpr uint32_t kBusyFlags = 0x2004;  // menu over the field, scene change
constexpr uint8_t kUsableFlags = 0x3;    // bit 0 field, bit 1 battle
constexpr uint32_t kBossBit = 1u << 18;
constexpr int32_t kEscape = 4;

uint8_t s_name[20];
uint8_t s_description[40];
// The item record being patched, with its flags from before the first patch and the flags written
// last. vn_smoke_shutdown needs all three to undo the patch.
ItemDataRecord* s_record;
uint8_t s_old_flags;
uint8_t s_our_flags;
// The bag slot and price of the offer made by the first press, or -1 when nothing is armed.
// vn_smoke_tick clears it on each run, so a confirmation counts only if no tick came between the
// two presses.
int s_armed_slot = -1;
uint32_t s_armed_price;
char s_result[80];

void disarm() { s_armed_slot = -1; }

void result(const char* text) {
    std::snprintf(s_result, sizeof s_result, "%s", text);
    vn_toast(text);
}

InventoryRuntime& inventory() { return g_SaveRuntimeState.player.runtime.inventory; }

// Slot value 0 means empty. The cap keeps the search within the first 50 slots whatever limit the
// game reports, and a limit of 0 gives -1, as a full bag does.
int first_empty_bag_slot() {
    int limit = Inv_GetIlkaSlotLimit();
    if (limit > 50) limit = 50;
    for (int i = 0; i < limit; ++i)
        if (inventory().slots[i] == 0) return i;
    return -1;
}

// A boss counts only while its slot is active and its HP is above 0, so once it falls the grenade
// works against whatever is left.
bool living_boss() {
    for (const BattleEnemySlot& slot : g_BattleEnemySlots)
        if (slot.active != 0 && slot.combatant.hpAlive > 0 && (slot.combatant.statusFlags2 & kBossBit)) return true;
    return false;
}

// Serves the price row only. vn_buy_smoke asks the "junk" service itself and refuses without it,
// so the fallback here never decides what is paid.
uint32_t price() {
    const auto* junk = static_cast<const VnJunkApi*>(vn_service_get("junk", 1));
    return junk != nullptr ? junk->price(kBasePrice) : vn_loot_price(kBasePrice);
}

void price_text(char* out, unsigned size) { std::snprintf(out, size, vn_l10n_ui("%u Junk"), price()); }

void result_text(char* out, unsigned size) {
    std::snprintf(out, size, "%s", s_result[0] != '\0' ? s_result : vn_l10n_ui("Escape item for ordinary fights"));
}

}  // namespace

// Letters are shifted by 49: 'A' (65) becomes 16 and 'a' (97) becomes 48, while '0' to '9' become
// 0 to 9. The loop stops at size - 1 to leave room for the end byte, and a null text gives just
// that byte.
void vn_encode(unsigned char* out, int size, const char* text) {
    if (out == nullptr || size <= 0) return;
    int n = 0;
    for (; text != nullptr && text[n] != '\0' && n < size - 1; ++n) {
        const char c = text[n];
        out[n] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 49)
                 : c >= '0' && c <= '9'                             ? static_cast<uint8_t>(c - '0')
                                                                    : 15;
    }
    out[n] = 0xFF;
}

const char* vn_smoke_result() { return s_result; }

// Each refusal disarms, so after one the player must press twice again. Nothing is paid or placed
// until all checks have passed in the confirming press itself.
void vn_buy_smoke() {
    if (!vn_game_loaded() || vn_in_battle() || (g_GameStateBlock.flags & kBusyFlags)) {
        disarm();
        result("Buy in the field, outside battle and game menus");
        return;
    }
    const auto* junk = static_cast<const VnJunkApi*>(vn_service_get("junk", 1));
    if (junk == nullptr || !junk->enabled()) {
        disarm();
        result("Turn on Junk economy first");
        return;
    }
    const int slot = first_empty_bag_slot();
    if (slot < 0) {
        disarm();
        result("Bag full");
        return;
    }
    const uint32_t cost = junk->price(kBasePrice);
    if (junk->junk() < cost) {
        disarm();
        result("Not enough Junk");
        return;
    }
    // Slot and price must both match the armed offer. If 15 was shown and a discount has since
    // made it 12, this press only arms the new price. An unarmed -1 never equals a found slot, so
    // a first press always ends here.
    if (slot != s_armed_slot || cost != s_armed_price) {
        s_armed_slot = slot;
        s_armed_price = cost;
        result("Press Buy again to spend Junk");
        return;
    }
    // Disarmed before paying, so a further press has to be confirmed anew whether or not the
    // payment succeeds.
    disarm();
    // The payment comes before the slot is written, so a refused payment leaves the bag as it was.
    if (!junk->spend(cost)) {
        result("Not enough Junk");
        return;
    }
    inventory().slots[slot] = kSmoke;
    vn_log("shop", "item=0x18 price=%u", cost);
    result("Bought Smoke Grenade");
}

void vn_smoke_tick() {
    disarm();
    if (!vn_game_loaded()) return;
    ItemDataRecord* record = vn_base_item(kSmoke);
    if (record == nullptr) return;
    // The original flags are taken only when the record is a new one. Taken on every tick, they
    // would soon be this module's own patched value.
    if (record != s_record) {
        s_record = record;
        s_old_flags = record->flags;
    }
    // Both use bits are cleared, then the battle bit is set unless a boss lives. Flags 0x13 become
    // 0x12, or 0x10 in a boss battle; the other bits are kept.
    uint8_t flags = static_cast<uint8_t>(record->flags & ~kUsableFlags);
    if (!(vn_in_battle() && living_boss())) flags |= 0x2;
    record->flags = flags;
    s_our_flags = flags;
}

int vn_smoke_use(void* ctx, void*) {
    const auto* id = static_cast<const int32_t*>(ctx);
    if (id == nullptr || *id != kSmoke || !vn_game_loaded() || !vn_in_battle()) return 0;
    if (!living_boss()) {
        g_BattleModeState = kEscape;
        vn_log("smoke", "escape=1");
        return 0;
    }
    // The refund goes into the first empty slot, which need not be the one the grenade was used
    // from. With a full bag nothing is written.
    const int slot = first_empty_bag_slot();
    if (slot >= 0) {
        inventory().slots[slot] = kSmoke;
        vn_toast(vn_l10n_ui("Cannot escape. Smoke Grenade returned"));
    } else {
        vn_toast(vn_l10n_ui("Cannot escape. No room to return Smoke Grenade"));
    }
    return 0;
}

// Answers only for index 23, in table 8 (name) and table 12 (description). The texts live in
// static buffers because the pointer handed out is read after this returns.
int vn_smoke_text(void* ctx, void*) {
    auto* lookup = static_cast<VnHookTextLookup*>(ctx);
    if (lookup == nullptr || lookup->index != kSmoke - 1 || lookup->text == nullptr) return 0;
    if (lookup->table == 8) {
        vn_econ_game_text(s_name, sizeof s_name, "Smoke Grenade");
        *lookup->text = s_name;
    } else if (lookup->table == 12) {
        vn_econ_game_text(s_description, sizeof s_description, "Sure Escape from Battle");
        *lookup->text = s_description;
    }
    return 0;
}

int vn_smoke_register(const char* mod_id) {
    vn_encode(s_name, sizeof s_name, "Smoke Grenade");
    vn_encode(s_description, sizeof s_description, "Sure Escape from Battle");
    // Cleared so that a second registration in the same process captures the record's flags
    // afresh.
    s_record = nullptr;
    s_armed_slot = -1;
    s_result[0] = '\0';
    vn_hook_add(VN_HOOK_ITEM_USE, vn_smoke_use, nullptr, 0, mod_id);
    vn_hook_add(VN_HOOK_TEXT_LOOKUP, vn_smoke_text, nullptr, 100, mod_id);
    vn_menu_register_tick(vn_smoke_tick);
    vn_menu_begin("Combat");
    vn_menu_register_info("Smoke Grenades", "Price", "15 Junk before difficulty and Bargain discounts.", price_text);
    vn_menu_register_info("Smoke Grenades", "Result", "The last purchase result or confirmation.", result_text);
    vn_menu_register_action("Smoke Grenades", "Buy Smoke Grenade", "Press twice. Uses Junk and one free bag slot.",
                            vn_buy_smoke);
    vn_menu_begin(nullptr);
    return 0;
}

void vn_smoke_shutdown(void) {
    // The old flags go back only if the record still holds what the tick wrote last. A value that
    // other code has put there since is left alone.
    if (s_record != nullptr && s_record->flags == s_our_flags) s_record->flags = s_old_flags;
    s_record = nullptr;
}
