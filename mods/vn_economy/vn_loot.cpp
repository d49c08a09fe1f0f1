// The Junk wallet and the loot hooks: battle rewards, steals, added items,
// the workshop character's hand-in, the per-frame sweep of the bag and the
// trunk, the Economy rows and the save record "vn_economy.loot".
#include "vn_loot.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "battle/battle.h"
#include "battle/battle_state.h"
#include "draw/resident_pack.h"
#include "host/ui/vn_toast.h"
#include "host/vn_api_native.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_mod_menu.h"
#include "host/vn_save.h"
#include "host/vn_services.h"
#include "item/inventory.h"
#include "item/random_bytes.h"
#include "menu/save_state.h"
#include "vn_econ_store.h"

// Masks of the legacy check words (any fixed values serve: they only tell a
// written record from damaged bytes).
const VnLootLegacyMasks kVnLootLegacyMasks = {0x4A554E4Bu, 0x5045524Du};

namespace {


constexpr int kTrunkSlots = 100;
constexpr int kRewardSlots = 10;
// Cap on one hand-in: vn_on_item_count limits the All Junk amount to this, so filling s_scratch
// stays inside the array.
constexpr int kScratch = 999;
constexpr int kHollisGoal = 300;
constexpr int32_t kRemoveItem = 1112;
constexpr uint8_t kTextBlank = 0x0F, kTextX = 0x47, kTextEnd = 0xFF;
constexpr int kArmorBargain = 17;
// Used by sweep only while no economy config is active; with one, the bundle values come from the
// config.
constexpr uint32_t kSuperJunkValue = 75, kDuperJunkValue = 150;

const char* const s_preset_names[] = {"Relaxed", "Normal", "Grind"};
const char* const s_handin_names[] = {"Next gun", "All Junk"};
// Percent of the base price, indexed by the saved preset; 100 leaves a price unchanged.
constexpr unsigned s_preset_price[] = {75, 100, 125};

// The battle's Junk pile while it stands as one entry in the reward list: its real amount, whether
// a list was seen open since, and how much Junk the bag held before, so that a newly taken Junk
// can be told from older ones. An amount of 0 means no pile is pending.
struct Found {
    uint32_t junk_shown;
    int junk_list_seen;
    uint32_t bag_junk_before;
};

const char* s_mod_id = "vn_economy";
VnLootPersistent s_st;
int s_enabled = 1;
// -1 until the first tick, so switch_change records the starting state without treating it as a
// flip of the switch.
int s_was_enabled = -1;
int s_handin_mode = 0;
int s_tune_empty_steal = 2;
uint32_t s_frames;
// Consecutive ticks in the free field; a single tick elsewhere sets it back to 0.
uint32_t s_free_frames;
int s_in_battle;
// Junk handed in through the wallet service, held here until vn_on_rewards_late pays it.
uint32_t s_battle_extra;
// Junk entries that vn_on_rewards_early took off the reward list, also paid by the late hook.
uint32_t s_battle_vanilla;
Found s_found;
int s_handin_active;
// Units of the current hand-in that may still be placed in the bag, one for each removal command.
uint32_t s_handin_left;
uint32_t s_last_count_frame;
int s_list_redirected;
// The game's slot limit from before the redirect. restore_list leaves it set, since
// vn_on_inv_command still reads it afterwards.
int32_t s_saved_limit;
int16_t s_scratch[kScratch];
int s_hollis_check;
int s_hollis_waiting;
int s_hollis_dropped;
uint16_t s_hollis_prev;
int s_next_add_is_steal;
uint16_t s_steal_item;
uint32_t s_steal_frame;
uint8_t s_junk_label[32];
VnLootLegacyMasks s_masks = kVnLootLegacyMasks;

// Takes 64 bits so that callers can add 32-bit amounts without wrapping before the cap is applied.
uint32_t saturate(uint64_t v) { return v > VN_JUNK_MAX ? VN_JUNK_MAX : static_cast<uint32_t>(v); }
void add_junk(uint32_t n) { s_st.junk = saturate(uint64_t{s_st.junk} + n); }

InventoryRuntime* inventory() { return &g_SaveRuntimeState.player.runtime.inventory; }
int loaded() { return vn_game_loaded(); }

// Clamped to 0 to kBagSlots, so loops that use it as a bound stay within the slots array.
int bag_limit() {
    const int n = Inv_GetIlkaSlotLimit();
    return n < 0 ? 0 : n > kBagSlots ? kBagSlots : n;
}

// Position 0-49 the bag, 50-149 the trunk.
int16_t* position(int i) {
    // No range check here: callers keep i below kBagSlots + kTrunkSlots. Position 50, for example,
    // is storage[0].
    InventoryRuntime* inv = inventory();
    return i < kBagSlots ? &inv->slots[i] : &inv->storage[i - kBagSlots];
}

// Returns -1 when each slot below the limit is taken, and also when the limit is 0.
int first_empty_bag_slot(int limit) {
    InventoryRuntime* inv = inventory();
    if (inv == nullptr) return -1;
    if (limit > kBagSlots) limit = kBagSlots;
    for (int i = 0; i < limit; ++i)
        if (inv->slots[i] == 0) return i;
    return -1;
}

uint32_t bag_junk_count() {
    InventoryRuntime* inv = inventory();
    uint32_t n = 0;
    if (inv == nullptr) return 0;
    for (int i = 0; i < kBagSlots; ++i)
        if (inv->slots[i] == VN_ITEM_JUNK) ++n;
    return n;
}

// Null means no economy config is in force; callers then fall back to the preset prices and the
// fixed Junk values.
const VnEconConfig* active() { return vn_econ_store_active(); }
// With route 1, Junk stays an ordinary item: the reward, item-add and sweep code leaves it in the
// list or bag.
bool routes_to_bag() {
    const VnEconConfig* c = active();
    return c != nullptr && c->route == 1;
}

// A preset outside 0 to 2 counts as Normal, both here and in preset_of, so a damaged value cannot
// index past the tables.
unsigned legacy_price(uint8_t preset) { return preset > 2 ? 100 : s_preset_price[preset]; }
int preset_of(uint8_t preset) { return preset > 2 ? 1 : preset; }

void toastf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void toastf(const char* fmt, ...) {
    char text[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    vn_toast(text);
}

// Gives the game its own bag list and slot limit back after a hand-in redirect. The flag makes
// repeated calls harmless, so each path that may end a redirect can call it.
void restore_list() {
    if (!s_list_redirected) return;
    g_InvItemPtr = inventory()->slots;
    g_InvSlotLimit = s_saved_limit;
    s_list_redirected = 0;
}

// The override must also be the list the game is reading now; an override that is merely set does
// not count.
bool reward_list_open() { return g_InvActiveListOverride != nullptr && g_InvActiveListOverride == g_InvItemPtr; }

// Text up to its 0xFF end, at most `max` bytes.
size_t text_length(const uint8_t* t, size_t max) {
    size_t n = 0;
    while (n < max && t[n] != kTextEnd) ++n;
    return n;
}

// ---- Services -----------------------------------------------------------------

void get_rewards(VnRewardState* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->hits, s_st.hits, sizeof out->hits);
    out->rare_dry = s_st.rare_dry;
    out->rare_carry = s_st.rare_carry;
    out->rng = s_st.rng;
    out->charm_left = s_st.charm_left;
    out->econ_since = s_st.econ_since;
    out->permit_since = s_st.permit_since;
}

void put_rewards(const VnRewardState* in) {
    if (in == nullptr) return;
    std::memcpy(s_st.hits, in->hits, sizeof s_st.hits);
    s_st.rare_dry = in->rare_dry;
    s_st.rare_carry = in->rare_carry;
    s_st.rng = in->rng;
    s_st.charm_left = in->charm_left;
    s_st.econ_since = in->econ_since;
    s_st.permit_since = in->permit_since;
}

int wallet_preset() { return preset_of(s_st.preset); }
// Goes to a battle total, not straight to the counter, so that the late reward hook can show it
// together with the other Junk as one entry.
void battle_junk(uint32_t n) { s_battle_extra = saturate(uint64_t{s_battle_extra} + n); }
const VnEconState* policy() { return active() != nullptr ? vn_econ_store_state() : nullptr; }
void policy_commit(const VnEconProgress* progress) { vn_econ_store_commit(progress); }
// How much more Junk can be awarded before the cap, counting amounts not yet paid. With the
// counter 10 below the maximum, 3 extra, 2 from the list and 1 in the steal bank, 4 is left.
uint32_t room() {
    const uint64_t sum = uint64_t{s_battle_extra} + s_st.junk + s_battle_vanilla + s_st.steal_bank;
    return sum >= VN_JUNK_MAX ? 0 : static_cast<uint32_t>(VN_JUNK_MAX - sum);
}

const VnJunkApi kJunkApi = {vn_loot_enabled,   vn_loot_junk,  vn_loot_spend_junk,     vn_loot_give_junk,
                            vn_loot_armor_has, vn_loot_price, vn_loot_hollis_waiting, vn_loot_handin_blocked};
const VnWalletApi kWalletApi = {sizeof(VnWalletApi), get_rewards, put_rewards, wallet_preset,
                                battle_junk,         policy,      policy_commit, room};

// ---- Rows ------------------------------------------------------------------------

void junk_text(char* out, unsigned size) {
    if (loaded())
        std::snprintf(out, size, "%u", s_st.junk);
    else
        std::snprintf(out, size, "load a game");
}
int get_preset() { return preset_of(s_st.preset); }
int set_preset(int v) {
    if (v < 0 || v > 2) return -1;
    s_st.preset = static_cast<uint8_t>(v);
    return 0;
}
int get_junk() { return static_cast<int>(s_st.junk); }
int vn_set_junk_debug(int v) {
    // The sign is tested first, because a negative value cast to unsigned would turn into a huge
    // one.
    if (v < 0 || static_cast<uint32_t>(v) > VN_JUNK_MAX) return -1;
    s_st.junk = static_cast<uint32_t>(v);
    return 0;
}

void gift(uint32_t n) {
    add_junk(n);
    toastf("+%u Junk (total %u)", n, s_st.junk);
}

// ---- The tick's steps --------------------------------------------------------------

void switch_change() {
    // Acts only when the switch differs from the last tick's. A flip drops the pending pile, the
    // steal bank and the running hand-in, so nothing begun under one setting is finished under the
    // other.
    if (s_enabled == s_was_enabled) return;
    if (s_was_enabled != -1) {
        // Must happen here: with the economy off the tick returns before its own restore step, and
        // the game would keep reading s_scratch.
        restore_list();
        s_handin_active = 0;
        s_st.steal_bank = 0;
        s_found.junk_shown = 0;
        if (s_enabled) {
            // When turned on in mid-battle, the tick must not take the running battle for one that
            // has just begun.
            s_in_battle = loaded() && vn_in_battle() ? 1 : 0;
            if (loaded()) vn_toast("Junk economy on: Junk in the bag and trunk joins the counter");
        } else {
            s_in_battle = 0;
            if (loaded()) toastf("Junk economy off: %u Junk kept (Workshop > Take out Junk)", s_st.junk);
        }
    }
    s_was_enabled = s_enabled;
    // Stored inverted, so that a zeroed record means the economy is on.
    s_st.disabled = s_enabled ? 0 : 1;
}

void steal_highlight() {
    // Marks the stolen item's name in the item message by putting a two-byte pair before and after
    // it. It waits up to 30 ticks for that message to be the current text, then makes one attempt.
    if (!loaded() || s_steal_item == 0) return;
    // The unsigned difference stays correct even when the tick counter wraps.
    if (s_frames - s_steal_frame > 30) {
        s_steal_item = 0;
        return;
    }
    if (g_CurItemEffectData != g_InvItemMessageBuffer) return;
    uint8_t message[32];
    // The message is copied first because the marked text is written back over the same buffer.
    const size_t e = text_length(g_InvItemMessageBuffer, 32);
    std::memcpy(message, g_InvItemMessageBuffer, e);
    const uint8_t* name = Text_LookupTable8(s_steal_item - 1);
    s_steal_item = 0;
    if (name == nullptr) return;
    const size_t w = text_length(name, 32);
    // Four added bytes and the end byte must fit in the 32 used here, so 27 letters is the longest
    // message that can be marked.
    if (w < 1 || e + 5 > 32 || w > e) return;
    for (size_t at = 0; at + w <= e; ++at) {
        if (std::memcmp(message + at, name, w) != 0) continue;
        uint8_t* out = g_InvItemMessageBuffer;
        size_t k = 0;
        std::memcpy(out + k, message, at);
        k += at;
        out[k++] = 0xFB;
        out[k++] = 0x04;
        std::memcpy(out + k, name, w);
        k += w;
        out[k++] = 0xFB;
        out[k++] = 0x05;
        // The rest of the message after the name. With 20 letters and a 5-letter name at offset 9,
        // the parts are 9 + 2 + 5 + 2 + 6 = 24 bytes, and the end byte goes to index 24.
        std::memcpy(out + k, message + at + w, e - at - w);
        k += e - at - w;
        out[k] = kTextEnd;
        return;
    }
}

// The reward list's first Junk entry moves behind its last entry.
void junk_entry_last() {
    // Works only on the game's own reward list. For entries A, Junk, B, C the result is A, B, C,
    // Junk; once Junk is last the function returns early, so running it on each tick changes
    // nothing more.
    if (g_InvActiveListOverride == nullptr || g_InvActiveListOverride != g_InvActiveListItems) return;
    int16_t* list = g_InvActiveListItems;
    int first_junk = -1, last = -1;
    for (int i = 0; i < kRewardSlots; ++i) {
        if (list[i] == 0) continue;
        last = i;
        if (first_junk < 0 && list[i] == VN_ITEM_JUNK) first_junk = i;
    }
    if (first_junk < 0 || first_junk >= last) return;
    for (int i = first_junk; i < last; ++i) list[i] = list[i + 1];
    list[last] = VN_ITEM_JUNK;
}

// The format must take exactly one %u. Clearing s_found after paying is what keeps the same pile
// from being paid again on the next tick.
void pay_found(const char* tag, const char* fmt) {
    vn_log(tag, fmt, s_found.junk_shown);
    add_junk(s_found.junk_shown);
    s_found = {};
}

// Steps 6 and 7: true when the tick goes on at step 8 directly.
bool reward_entry() {
    // With no empty bag slot, the Junk entry is removed from the open reward list and its amount
    // goes straight to the counter.
    if (g_InvActiveListOverride != nullptr && g_InvActiveListOverride == g_InvActiveListItems &&
        first_empty_bag_slot(bag_limit()) < 0) {
        int entry = -1;
        for (int i = 0; i < kRewardSlots && entry < 0; ++i)
            if (g_InvActiveListItems[i] == VN_ITEM_JUNK) entry = i;
        // Only a Junk entry is paid: a full bag over a list without one must
        // not add a Junk on every frame the list stays open.
        if (!routes_to_bag() && entry >= 0) {
            g_InvActiveListItems[entry] = 0;
            // A Junk entry with no pile behind it is worth just the one Junk it shows.
            const uint32_t n = s_found.junk_shown != 0 ? s_found.junk_shown : 1;
            vn_log("junk_take", "n=%u no_room=1", n);
            s_found = {};
            add_junk(n);
        }
        return true;
    }
    if (s_found.junk_shown == 0) return false;
    const uint32_t k = bag_junk_count();
    // More Junk in the bag than when the pile was shown means the entry was taken as a real item.
    // With 2 before and 3 now, one is removed and the whole pile is paid. Which Junk slot is
    // emptied does not matter, as they are alike.
    if (k > s_found.bag_junk_before) {
        uint32_t clear = k - s_found.bag_junk_before;
        bool any = false;
        for (int i = 0; i < kBagSlots && clear > 0; ++i) {
            if (inventory()->slots[i] != VN_ITEM_JUNK) continue;
            inventory()->slots[i] = 0;
            --clear;
            any = true;
        }
        if (any) pay_found("junk_take", "n=%u");
    } else if (g_InvActiveListOverride == nullptr && s_found.junk_list_seen) {
        // The list was open and is now closed without the Junk having reached the bag; the pile is
        // paid anyway, so leaving the list loses nothing.
        pay_found("junk_left", "n=%u paid=1");
    } else if (g_InvActiveListOverride != nullptr) {
        // Remembers that a list has been open; without this, the ticks before it opens would look
        // like a list already left.
        s_found.junk_list_seen = 1;
    }
    return false;
}

// Step 13: Junk and bundles lying in the bag and trunk join the counter.
void sweep() {
    // Walks the bag and then the trunk, empties each slot whose item counts as Junk and adds its
    // value. The active config decides which items qualify and what they are worth.
    const VnEconConfig* c = active();
    for (int i = 0; i < kBagSlots + kTrunkSlots; ++i) {
        int16_t* slot = position(i);
        const int16_t code = *slot;
        uint32_t value = 0;
        if (c == nullptr) {
            if (code == VN_ITEM_SUPER_JUNK)
                value = kSuperJunkValue;
            else if (code == VN_ITEM_DUPER_JUNK)
                value = kDuperJunkValue;
            else if (code == VN_ITEM_JUNK)
                value = 1;
            else
                continue;
        } else {
            if (code == VN_ITEM_JUNK && c->route == 0)
                value = 1;
            else if (code == VN_ITEM_SUPER_JUNK && (c->flags & VN_ECON_REDEEM_SUPER))
                value = c->super_value;
            else if (code == VN_ITEM_DUPER_JUNK && (c->flags & VN_ECON_REDEEM_DUPER))
                value = c->duper_value;
            // Zero covers other items, bundles whose redeem flag is off, and Junk that is routed
            // to the bag; all of these stay in their slot.
            if (value == 0) continue;
            // An item that would push the counter past its cap stays where it is, so its value is
            // not cut. The subtraction relies on the counter being at most VN_JUNK_MAX, which
            // add_junk and vn_save_check keep.
            if (value > VN_JUNK_MAX - s_st.junk) continue;
        }
        *slot = 0;
        if (code != VN_ITEM_JUNK) vn_log("bundle", "item=0x%02X junk=%u", static_cast<unsigned>(code), value);
        add_junk(value);
    }
}

}  // namespace

// ---- Services' functions -------------------------------------------------------------

int vn_loot_enabled() { return s_enabled; }
uint32_t vn_loot_junk() { return s_st.junk; }

int vn_loot_spend_junk(uint32_t n) {
    // All or nothing: with too little Junk the counter stays untouched and the caller gets 0.
    if (s_st.junk < n) return 0;
    s_st.junk -= n;
    return 1;
}

void vn_loot_give_junk(uint32_t n) { add_junk(n); }

int vn_loot_armor_has(int effect) {
    const ItemDataRecord* armor = vn_equipped(1);
    return armor != nullptr && vn_rec_has_effect(armor, effect) ? 1 : 0;
}

uint32_t vn_loot_price(uint32_t base) {
    // A base of 0 stays free; any other base ends up costing at least 1, even when the percentage
    // rounds it down to 0.
    if (base == 0) return 0;
    uint64_t multiplier = legacy_price(s_st.preset);
    // An active config's percentage replaces the preset's; the two are not combined.
    if (const VnEconConfig* c = active()) multiplier = c->price_pct;
    // The cut is taken from the percentage and rounds down, then the price rounds to nearest. On
    // Grind, 125 becomes 106, and a base of 50 gives (5300 + 50) / 100 = 53.
    if (vn_loot_armor_has(kArmorBargain)) multiplier = multiplier * 85 / 100;
    const uint64_t price = (uint64_t{base} * multiplier + 50) / 100;
    return price < 1 ? 1 : price > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(price);
}

// Asks for the count again, because the flag is only cleared by the tick and may be older than the
// last change.
int vn_loot_hollis_waiting() { return s_enabled && s_hollis_waiting && vn_hollis_count() >= kHollisGoal ? 1 : 0; }

int vn_loot_handin_blocked() {
    // Each unit handed in passes through an empty bag slot, see vn_on_inv_command, so a full bag
    // blocks the counter's Junk.
    return s_enabled && loaded() && s_st.junk != 0 && first_empty_bag_slot(bag_limit()) < 0 ? 1 : 0;
}

void vn_loot_econ_context(VnEconContext* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    // Without a loaded save the slots are not read and the held counts stay 0.
    if (vn_save_loaded()) {
        for (int i = 0; i < kBagSlots + kTrunkSlots; ++i) {
            const int16_t code = *position(i);
            if (code == VN_ITEM_SUPER_JUNK) ++out->held_super;
            if (code == VN_ITEM_DUPER_JUNK) ++out->held_duper;
        }
    }
    // Reports the preset's own price, not the active config's percentage that vn_loot_price would
    // use.
    out->enhanced_price_pct = static_cast<uint16_t>(legacy_price(s_st.preset));
    out->legacy_carried = s_st.rare_carry;
}

// ---- Hooks ------------------------------------------------------------------------------

int vn_on_rewards_early(void* ctx, void*) {
    // Cleared before the enabled check, so figures from an earlier battle cannot leak into this
    // one.
    s_battle_vanilla = 0;
    s_found.junk_shown = 0;
    s_found.junk_list_seen = 0;
    auto* r = static_cast<VnHookRewards*>(ctx);
    if (!s_enabled || r == nullptr || r->list == nullptr || routes_to_bag()) return 0;
    BattleRewardSlot* list = r->list;
    int n = 0;
    while (n < kRewardSlots && list[n].id != 0) ++n;
    int kept = 0;
    // Takes the Junk out and closes the gaps, then blanks the tail. Junk, A, Junk, B becomes A, B
    // and two empty entries, with s_battle_vanilla at 2; this also frees an entry for the late
    // hook.
    for (int i = 0; i < n; ++i) {
        if (list[i].id == VN_ITEM_JUNK) {
            ++s_battle_vanilla;
            continue;
        }
        list[kept++] = list[i];
    }
    for (int i = kept; i < n; ++i) list[i] = {0, -1};
    return 0;
}

int vn_on_rewards_late(void* ctx, void*) {
    // Adds up the three sources, then clears the battle totals before the enabled check, so a
    // battle fought with the economy off leaves nothing for the next.
    const uint32_t total = saturate(uint64_t{s_battle_extra} + s_battle_vanilla + s_st.steal_bank);
    s_battle_extra = 0;
    s_battle_vanilla = 0;
    if (!s_enabled) return 0;
    auto* r = static_cast<VnHookRewards*>(ctx);
    if (total != 0 && r != nullptr && r->list != nullptr) {
        for (int i = 0; i < kRewardSlots; ++i) {
            if (r->list[i].id != 0) continue;
            // One entry stands for the whole total; its real amount is kept in s_found and shown
            // by vn_on_slot_row.
            r->list[i] = {VN_ITEM_JUNK, -1};
            s_found.junk_shown = total;
            // The baseline that reward_entry compares with, taken before the player can pick
            // anything from the list.
            s_found.bag_junk_before = bag_junk_count();
            s_st.steal_bank = 0;
            return 0;
        }
    }
    s_st.steal_bank = 0;
    // Reached when no entry was free or the total is 0: Junk that could not be shown is paid at
    // once.
    if (s_found.junk_shown == 0) add_junk(total);
    return 0;
}

int vn_on_slot_row(void* ctx, void*) {
    auto** label = static_cast<const uint8_t**>(ctx);
    // Replaces the label only while a pile is pending and the reward list is the one being read,
    // so Junk rows elsewhere keep their plain name.
    if (s_found.junk_shown == 0 || label == nullptr || *label == nullptr || !reward_list_open()) return 0;
    const uint8_t* name = Text_LookupTable8(VN_ITEM_JUNK - 1);
    if (name == nullptr) return 0;
    const size_t whole = text_length(name, 256);
    // Measuring one letter past the name's length rejects a longer label that merely starts with
    // the same letters.
    if (text_length(*label, whole + 1) != whole || std::memcmp(*label, name, whole) != 0) return 0;
    // At most 16 letters, a blank, the x and 10 digits make 28, which with the end byte fits the
    // 32-byte label. The label is static because the caller goes on using the pointer after this
    // returns.
    size_t n = text_length(name, 16);
    std::memcpy(s_junk_label, name, n);
    s_junk_label[n++] = kTextBlank;
    s_junk_label[n++] = kTextX;
    char digits[12];
    const int d = std::snprintf(digits, sizeof digits, "%u", s_found.junk_shown);
    // Digits are stored as the values 0 to 9, so a pile of 12 ends in the bytes 1 and 2.
    for (int i = 0; i < d && n < sizeof s_junk_label - 1; ++i) s_junk_label[n++] = static_cast<uint8_t>(digits[i] - '0');
    s_junk_label[n] = kTextEnd;
    *label = s_junk_label;
    return 0;
}

int vn_on_steal(void*, void*) {
    // Only leaves a mark; the next item-add call tells what the steal brought.
    s_next_add_is_steal = 1;
    return 0;
}

int vn_on_item_add(void* ctx, void*) {
    auto* code = static_cast<int32_t*>(ctx);
    const int from_steal = s_next_add_is_steal;
    // Used up by the first add after the steal, even when that call then returns early, so a later
    // find is not taken for stolen goods.
    s_next_add_is_steal = 0;
    if (code == nullptr) return 0;
    // Noted before the economy switch is tested, because steal_highlight also runs with the
    // economy off.
    if (from_steal && *code != 0) {
        s_steal_item = static_cast<uint16_t>(*code);
        s_steal_frame = s_frames;
    }
    // The steal brought nothing: the consolation amount goes to the bank, which the late reward
    // hook pays. With a config whose empty-steal flag is off, the amount is 0.
    if (from_steal && *code == 0) {
        if (!s_enabled || !loaded()) return 0;
        const VnEconConfig* c = active();
        const uint32_t amount = c == nullptr                        ? static_cast<uint32_t>(s_tune_empty_steal)
                                : (c->flags & VN_ECON_EMPTY_STEAL) ? c->steal_junk
                                                                    : 0;
        const uint32_t bank = uint32_t{s_st.steal_bank} + amount;
        // The bank is a 16-bit field of the save record; the sum is made in 32 bits and capped, so
        // it cannot wrap to a small number.
        s_st.steal_bank = static_cast<uint16_t>(bank > 65535 ? 65535 : bank);
        return 0;
    }
    // Past this test the Junk belongs to the counter: the code is zeroed through the hook's
    // pointer, so the game is left with no item to add.
    if (!s_enabled || !loaded() || *code != VN_ITEM_JUNK || routes_to_bag()) return 0;
    *code = 0;
    // This Junk is the reward entry standing for the pile, so its full amount is paid. Zeroing
    // junk_shown keeps reward_entry from paying it a second time.
    if (s_found.junk_shown != 0 && g_InvActiveListOverride != nullptr) {
        vn_log("junk_take", "n=%u", s_found.junk_shown);
        add_junk(s_found.junk_shown);
        s_found.junk_shown = 0;
    } else if (from_steal) {
        // Stolen Junk waits for the battle's rewards; the tick empties the bank if the battle ends
        // without paying it.
        if (s_st.steal_bank != 65535) ++s_st.steal_bank;
    } else {
        add_junk(1);
    }
    return 0;
}

int vn_on_item_count(void* ctx, void*) {
    auto** cells = static_cast<int32_t**>(ctx);
    if (!s_enabled || !loaded() || cells == nullptr || cells[0] == nullptr || *cells[0] != VN_ITEM_JUNK) return 0;
    // A hand-in is still running while units remain or the last count or removal is at most 120
    // ticks old. Further counts only renew that time and do not start another hand-in.
    if (s_handin_active && (s_handin_left != 0 || s_frames - s_last_count_frame <= 120)) {
        s_last_count_frame = s_frames;
        return 0;
    }
    s_handin_active = 1;
    s_last_count_frame = s_frames;
    s_handin_left = 0;
    s_hollis_dropped = 0;
    // Starting point for the tick, which watches for the count falling during or after the
    // hand-in.
    s_hollis_prev = static_cast<uint16_t>(vn_hollis_count());
    InventoryRuntime* inv = inventory();
    // Only a count over the real bag is redirected, and only when the counter has something to
    // give.
    if (g_InvItemPtr != inv->slots || s_st.junk == 0) return 0;
    const int limit = g_InvSlotLimit > kBagSlots ? kBagSlots : g_InvSlotLimit;
    // Real Junk in the bag goes first; the game then counts and removes it without help from the
    // counter.
    for (int i = 0; i < limit; ++i)
        if (inv->slots[i] == VN_ITEM_JUNK) return 0;
    uint32_t n;
    if (s_handin_mode == 1) {
        n = s_st.junk < kScratch ? s_st.junk : kScratch;
    } else {
        const int count = vn_hollis_count();
        // Enough to reach the goal: at a count of 280 this is 20, or 7 if the counter holds only
        // 7. At 300 or more, a single Junk is offered.
        n = count < kHollisGoal ? static_cast<uint32_t>(kHollisGoal - count) : 1;
        if (n > s_st.junk) n = s_st.junk;
    }
    if (first_empty_bag_slot(limit) < 0) return 0;
    // The game's list is pointed at n Junk entries with the limit set to n, so its own count finds
    // the counter's Junk. The real limit must be saved before it is overwritten.
    for (uint32_t i = 0; i < n; ++i) s_scratch[i] = VN_ITEM_JUNK;
    s_saved_limit = g_InvSlotLimit;
    g_InvItemPtr = s_scratch;
    g_InvSlotLimit = static_cast<int32_t>(n);
    s_list_redirected = 1;
    s_handin_left = n;
    return 0;
}

int vn_on_inv_command(void* ctx, void*) {
    auto* c = static_cast<VnHookInvCommand*>(ctx);
    if (c == nullptr || c->command != kRemoveItem || c->value != VN_ITEM_JUNK) return 0;
    // The list goes back first, so the removal that follows works on the real bag and not on
    // s_scratch.
    restore_list();
    if (s_handin_left == 0 || s_st.junk == 0) return 0;
    const int limit = s_saved_limit != 0 ? s_saved_limit : g_InvSlotLimit;
    const int slot = first_empty_bag_slot(limit);
    // Only a Junk actually placed may leave the counter: with no empty slot
    // the game's removal finds nothing of ours to take.
    if (slot < 0) return 0;
    // One Junk moves from the counter to an empty slot for the game's removal to take, which
    // leaves the rest of the bag as it was.
    inventory()->slots[slot] = VN_ITEM_JUNK;
    --s_st.junk;
    --s_handin_left;
    s_last_count_frame = s_frames;
    return 0;
}

int vn_on_save_read(void*, void*) {
    // The switch is part of the save. If this changes it, s_was_enabled still holds the old state
    // and the next tick's switch_change does the cleaning up.
    s_enabled = s_st.disabled & 1 ? 0 : 1;
    vn_mod_log(s_mod_id, "save loaded: Junk %u, preset %s, economy %s", s_st.junk,
               s_preset_names[preset_of(s_st.preset)], s_enabled ? "on" : "off");
    return 0;
}

// ---- The tick ---------------------------------------------------------------------------------

void vn_loot_tick() {
    // Counts also with no game loaded, since the timeouts here are differences of this number.
    ++s_frames;
    switch_change();
    steal_highlight();
    if (!s_enabled || !loaded()) {
        s_in_battle = 0;
        return;
    }
    // Before reward_entry, and before the battle check, because the reward list can be open while
    // the battle state is still set.
    junk_entry_last();
    reward_entry();
    if (vn_in_battle()) {
        // First tick of a battle: leftovers of the previous one go. A pile set later in the same
        // battle survives, as s_in_battle is 1 by then.
        if (!s_in_battle) {
            s_found.junk_shown = 0;
            s_st.steal_bank = 0;
            s_in_battle = 1;
        }
        return;
    }
    if (s_in_battle) s_st.steal_bank = 0;
    s_in_battle = 0;
    if (vn_hollis_count() < kHollisGoal) s_hollis_waiting = 0;
    // Ends a redirect that was counted but not followed by a removal: the real bag is back on the
    // third tick after the count.
    if (s_list_redirected && s_frames - s_last_count_frame > 2) restore_list();
    s_free_frames = vn_free_field() ? s_free_frames + 1 : 0;
    // More than 60 ticks of free field mean the hand-in is over, so its remaining units are
    // cancelled and stay in the counter.
    if (s_free_frames > 60) s_handin_left = 0;
    if (s_handin_active || s_hollis_check) {
        const int count = vn_hollis_count();
        // Any fall of the count is remembered and keeps s_hollis_waiting from being set below.
        if (count < s_hollis_prev) s_hollis_dropped = 1;
        s_hollis_prev = static_cast<uint16_t>(count);
        if (s_handin_active) {
            // Returning here also holds back the sweep, which would otherwise pull a Junk just
            // placed for removal back into the counter.
            if (s_handin_left != 0 || s_frames - s_last_count_frame <= 120) return;
            s_handin_active = 0;
            // The hand-in has gone quiet, but the count is still watched until the player has been
            // in the free field long enough.
            s_hollis_check = 1;
        }
        if (s_free_frames > 60) {
            s_hollis_check = 0;
            // The goal is reached and the count did not fall, so something is still waiting with
            // Hollis. The flag drops once the count is below the goal.
            if (!s_hollis_dropped && count >= kHollisGoal) s_hollis_waiting = 1;
        }
    }
    // Not while a pile is pending: reward_entry compares the bag's Junk with an earlier count, and
    // a sweep in between would hide the Junk taken.
    if (vn_free_field() && s_found.junk_shown == 0) sweep();
}

// ---- Actions ----------------------------------------------------------------------------------

void vn_take_out_junk() {
    if (!loaded()) {
        vn_toast("Load a game first");
        return;
    }
    // With the economy on, sweep would collect the Junk again.
    if (s_enabled) {
        vn_toast("Turn Junk economy off first (it would go back)");
        return;
    }
    uint32_t moved = 0;
    InventoryRuntime* inv = inventory();
    const int limit = bag_limit();
    // One Junk for each empty slot, the bag first and then the trunk. With 20 and 30 empty slots
    // and 80 Junk, 50 are moved and 30 stay in the counter.
    for (int i = 0; i < limit && s_st.junk > 0; ++i) {
        if (inv->slots[i] != 0) continue;
        inv->slots[i] = VN_ITEM_JUNK;
        --s_st.junk;
        ++moved;
    }
    for (int i = 0; i < kTrunkSlots && s_st.junk > 0; ++i) {
        if (inv->storage[i] != 0) continue;
        inv->storage[i] = VN_ITEM_JUNK;
        --s_st.junk;
        ++moved;
    }
    toastf("%u Junk to the bag and trunk, %u left in the counter", moved, s_st.junk);
}

void vn_give_100() { gift(100); }
void vn_give_1000() { gift(1000); }

// ---- Save record ------------------------------------------------------------------------------

int vn_save_check(void* data) {
    auto* st = data != nullptr ? static_cast<VnLootPersistent*>(data) : &s_st;
    // A counter above the cap refuses the record; a bad preset or switch is mended in place
    // instead. The steal bank, hits and rng are cleared, so they do not carry over a load.
    if (st->junk > VN_JUNK_MAX) return 1;
    if (st->preset > 2) st->preset = 1;
    st->disabled &= 1;
    st->steal_bank = 0;
    std::memset(st->hits, 0, sizeof st->hits);
    st->rng = 0;
    return 0;
}

void vn_save_reset(void* data) {
    auto* st = data != nullptr ? static_cast<VnLootPersistent*>(data) : &s_st;
    // A reset keeps the chosen preset and the current switch, and clears everything else.
    const uint8_t preset = st->preset >= 3 ? 1 : st->preset;
    std::memset(st, 0, sizeof *st);
    st->preset = preset;
    st->disabled = s_enabled ? 0 : 1;
}

namespace {
uint32_t word(const uint8_t* p) {
    // Built byte by byte, lowest first, so the result does not depend on alignment or the
    // machine's byte order.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
}  // namespace

int vn_save_upgrade(void* data, const uint8_t* old, uint32_t old_size, uint32_t old_version) {
    // Accepts only version 0 data, and at least 32 bytes because layout 4 reads the word at offset
    // 28.
    if (old_version != 0 || old == nullptr || old_size < 32) return 1;
    auto* st = data != nullptr ? static_cast<VnLootPersistent*>(data) : &s_st;
    // Defaults go in first, so fields that an older layout does not carry are already set.
    vn_save_reset(st);
    if (std::memcmp(old, "VNLT", 4) != 0) return 1;
    const uint32_t layout = word(old + 4);
    const uint32_t junk = word(old + 8);
    if (junk > VN_JUNK_MAX) return 1;
    bool main_ok = false;
    bool known = true;
    switch (layout) {
    case 1:
        main_ok = word(old + 12) == (junk ^ s_masks.main);
        if (main_ok) st->junk = junk;
        break;
    case 2: {
        const uint32_t packed = word(old + 12);
        // The check word is the XOR of the data words and the mask, and fields are copied only if
        // it agrees. The packed word holds two 16-bit values: 0x00050003 gives rare_dry 3 and
        // rare_carry 5.
        main_ok = word(old + 16) == (junk ^ packed ^ s_masks.main);
        if (main_ok) {
            st->junk = junk;
            st->rare_dry = static_cast<uint16_t>(packed);
            st->rare_carry = static_cast<uint16_t>(packed >> 16);
        }
        break;
    }
    case 3:
    case 4: {
        const uint32_t packed = word(old + 12);
        // Low 16 bits charm_left, the next 8 the preset, then one bit for the switch. 0x01020010
        // gives 16, preset 2 and economy off.
        const uint32_t extra = word(old + 16);
        main_ok = word(old + 20) == (junk ^ extra ^ packed ^ s_masks.main);
        if (main_ok) {
            st->junk = junk;
            st->rare_dry = static_cast<uint16_t>(packed);
            st->rare_carry = static_cast<uint16_t>(packed >> 16);
            st->charm_left = static_cast<uint16_t>(extra);
            const uint8_t preset = static_cast<uint8_t>(extra >> 16);
            st->preset = preset >= 3 ? 1 : preset;
            st->disabled = static_cast<uint8_t>((extra >> 24) & 1);
        }
        if (main_ok && layout == 4) {
            const uint32_t ext = word(old + 24);
            // Layout 4 has a second check for its last word. If it fails, the whole record is
            // refused, and the reset below undoes the fields already copied.
            if (word(old + 28) != (ext ^ s_masks.extension)) {
                main_ok = false;
                break;
            }
            st->econ_since = static_cast<uint8_t>(ext);
            st->permit_since = static_cast<uint8_t>(ext >> 8);
        }
        break;
    }
    default: known = false; break;
    }
    if (!known) return 0;
    // A record whose check fails is damaged, not empty: refusing it lets the
    // host keep its bytes and carry them into later saves.
    if (!main_ok) {
        vn_mod_log(s_mod_id, "legacy loot record refused: layout %u, check failed", layout);
        vn_save_reset(st);
        return 1;
    }
    return 0;
}

// ---- Registration -------------------------------------------------------------------------------

int vn_loot_register(const char* mod_id) {
    s_mod_id = mod_id;
    // Static, so the record description outlives this call. Data saved as version 0 goes through
    // vn_save_upgrade.
    static const VnSaveRecord kRecord = {"vn_economy.loot", 1, &s_st, sizeof s_st, vn_save_check,
                                         vn_save_upgrade,   vn_save_reset, nullptr};
    vn_menu_begin("Economy");
    vn_menu_register_info(nullptr, "Junk", "Earned in battles and chests; spent in the Workshop.", junk_text);
    vn_menu_register_live_choice("Advanced Legacy", "Difficulty",
                                 "Enhanced only: Junk earned, rare luck and prices together.", s_preset_names, 3,
                                 get_preset, set_preset);
    vn_menu_register_choice(nullptr, "Hollis hand-in", "How much Junk Hollis's Discard junk gives him.",
                            &s_handin_mode, s_handin_names, 2);
    // The tick doubles as the toggle's callback, so switch_change can act on the flip without
    // waiting for the next frame.
    vn_menu_register_toggle(nullptr, "Junk economy", "Off: Junk goes back in the bag, as in the original game.",
                            &s_enabled, vn_loot_tick);
    vn_menu_register_action(nullptr, "Take out Junk", "With the economy off: move counter Junk to the bag and trunk.",
                            vn_take_out_junk);
    vn_menu_begin("Debug");
    vn_menu_register_int("Loot tuning", "Empty steal Junk", "Junk for stealing from an empty enemy.",
                         &s_tune_empty_steal, 0, 20, 1);
    vn_menu_register_action("Loot tuning", "Give 100 Junk", "Debug: add 100 Junk.", vn_give_100);
    vn_menu_register_action("Loot tuning", "Give 1000 Junk", "Debug: add 1000 Junk.", vn_give_1000);
    vn_menu_register_live_int("Loot tuning", "Set Junk", "Debug: change the Junk counter.", 0, 99999, 10, get_junk,
                              vn_set_junk_debug);
    vn_menu_begin(nullptr);
    vn_service_publish("junk", 1, &kJunkApi, mod_id);
    vn_service_publish("wallet", 1, &kWalletApi, mod_id);
    // Early and late sit far apart in order, so reward handlers between them can add Junk with
    // battle_junk and still have it in the late total.
    vn_hook_add(VN_HOOK_BATTLE_REWARDS, vn_on_rewards_early, nullptr, -100, mod_id);
    vn_hook_add(VN_HOOK_BATTLE_REWARDS, vn_on_rewards_late, nullptr, 100, mod_id);
    vn_hook_add(VN_HOOK_SLOT_ROW, vn_on_slot_row, nullptr, 0, mod_id);
    vn_hook_add(VN_HOOK_STEAL, vn_on_steal, nullptr, 0, mod_id);
    vn_hook_add(VN_HOOK_ITEM_ADD, vn_on_item_add, nullptr, 100, mod_id);
    vn_hook_add(VN_HOOK_ITEM_COUNT, vn_on_item_count, nullptr, 0, mod_id);
    vn_hook_add(VN_HOOK_INV_COMMAND, vn_on_inv_command, nullptr, 0, mod_id);
    vn_save_register(&kRecord);
    vn_hook_add(VN_HOOK_SAVE_READ, vn_on_save_read, nullptr, 0, mod_id);
    return 0;
}

// ---- Test seams ---------------------------------------------------------------------------------

void vn_loot_set_legacy_masks_for_test(const VnLootLegacyMasks* masks) {
    s_masks = masks != nullptr ? *masks : kVnLootLegacyMasks;
}

// The live record itself, not a copy: writes through it change the counter at once and skip the
// cap.
VnLootPersistent* vn_loot_state() { return &s_st; }
void vn_loot_set_enabled(int on) { s_enabled = on ? 1 : 0; }

void vn_loot_reset_for_test() {
    std::memset(&s_st, 0, sizeof s_st);
    s_enabled = 1;
    // Back to the state before the first tick, so the next switch_change does not see a flip.
    s_was_enabled = -1;
    s_handin_mode = 0;
    s_tune_empty_steal = 2;
    s_frames = s_free_frames = 0;
    s_in_battle = 0;
    s_battle_extra = s_battle_vanilla = 0;
    s_found = {};
    s_handin_active = 0;
    s_handin_left = 0;
    s_last_count_frame = 0;
    s_list_redirected = 0;
    s_saved_limit = 0;
    s_hollis_check = s_hollis_waiting = s_hollis_dropped = 0;
    s_hollis_prev = 0;
    s_next_add_is_steal = 0;
    s_steal_item = 0;
    s_steal_frame = 0;
    s_masks = kVnLootLegacyMasks;
}
