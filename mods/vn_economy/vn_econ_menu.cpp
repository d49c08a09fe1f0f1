// The Economy page's rows over a draft configuration, its preview texts and
// the apply action.
#include "vn_econ_menu.h"

#include <cstdio>
#include <cstring>

#include "host/ui/vn_toast.h"
#include "host/vn_api_native.h"
#include "host/vn_economy_policy.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_mod_menu.h"
#include "vn_econ_store.h"
#include "vn_loot.h"

namespace {

// The pick row is registered with this maximum and pick_count() cuts its result to it, so both
// must change together.
constexpr unsigned kMaxPicks = 16;
// The index is the stored value: get_flag() returns 0 or 1 to choose the text, and the chosen
// index comes back as set_flag()'s argument.
const char* const s_off_on[] = {"Off", "On"};
const char* const s_routes[] = {"Counter", "Bag"};

const char* s_mod_id = "vn_economy";
// What the page shows and edits. Nothing here reaches the save until apply_now() hands a copy to
// the store; a sync overwrites it with the stored configuration.
VnEconConfig s_draft;
// The player's own values, kept apart from the draft so that browsing other playstyles doesn't
// lose them. Sync and end_edit() leave its key empty.
VnEconConfig s_custom;
// Set while "Custom" itself is picked. Its values can equal those of a built-in, and pick_of()
// would then show the built-in's name instead.
int s_chose_custom;

unsigned preset_count() {
    const int n = vn_economy_policy_count(VN_POLICY_PRESET);
    // A negative count becomes 0, because cast to unsigned it would turn into a huge number of
    // presets.
    return n < 0 ? 0u : static_cast<unsigned>(n);
}

// Pick indexes run built-ins, then presets, then "Custom". With 3 built-ins and 2 presets, the
// presets are 3 and 4 and "Custom" is 5. It is computed at each call, so it follows the number of
// registered presets.
unsigned custom_index() { return static_cast<unsigned>(vn_econ_builtin_count()) + preset_count(); }

// The price level in force: the active configuration's, or Enhanced's from the loot context when
// none is active. New drafts and previews are built with it, so a change to an engine 1 playstyle
// carries the present price along.
unsigned current_price() {
    if (const VnEconConfig* c = vn_econ_store_active()) return c->price_pct;
    VnEconContext ctx;
    vn_loot_econ_context(&ctx);
    return ctx.enhanced_price_pct;
}

// Finds the pick index of a configuration. Engine 0 is index 0 whatever else the configuration
// holds. A key is looked up among the registered presets first; if it isn't found, the values
// decide, as they do for a configuration without a key.
unsigned pick_of(const VnEconConfig& c) {
    if (c.engine == 0) return 0;
    if (c.key[0] != '\0') {
        for (unsigned i = 0; i < preset_count(); ++i) {
            const VnEconomyPolicyDef* def = vn_economy_policy_at(VN_POLICY_PRESET, static_cast<int>(i));
            if (def != nullptr && std::strncmp(def->key, c.key, VN_ECON_KEY) == 0)
                return static_cast<unsigned>(vn_econ_builtin_count()) + i;
        }
    }
    // Reached also when a preset's key is no longer registered: the configuration then shows as
    // the built-in it equals, or as "Custom" when it equals none.
    const int builtin = vn_econ_match_builtin(&c);
    return builtin >= 0 ? static_cast<unsigned>(builtin) : custom_index();
}

unsigned pick_count() {
    const unsigned n = custom_index() + 1;
    return n > kMaxPicks ? kMaxPicks : n;
}

// Accepts any index: one past the presets gives "Custom", and a preset that can't be fetched gives
// "?" rather than a null name.
const char* pick_name(unsigned i) {
    const unsigned builtins = static_cast<unsigned>(vn_econ_builtin_count());
    if (i < builtins) return vn_econ_builtin_name(static_cast<int>(i));
    if (i < custom_index()) {
        const VnEconomyPolicyDef* def = vn_economy_policy_at(VN_POLICY_PRESET, static_cast<int>(i - builtins));
        return def != nullptr ? def->name : "?";
    }
    return "Custom";
}

int get_pick() { return static_cast<int>(s_chose_custom ? custom_index() : pick_of(s_draft)); }

// Builds the chosen configuration in a local and copies it to the draft only at the end, so a
// refused pick (-1) leaves the draft as it was. s_custom is only read here, which lets the player
// look at other playstyles and come back to "Custom" with its values intact.
int set_pick(int v) {
    if (v < 0 || static_cast<unsigned>(v) > custom_index()) return -1;
    const unsigned i = static_cast<unsigned>(v);
    const unsigned builtins = static_cast<unsigned>(vn_econ_builtin_count());
    VnEconConfig next;
    if (i < builtins) {
        if (vn_econ_builtin(static_cast<int>(i), current_price(), &next) != VN_ECON_OK) return -1;
    } else if (i < custom_index()) {
        const VnEconomyPolicyDef* def = vn_economy_policy_at(VN_POLICY_PRESET, static_cast<int>(i - builtins));
        if (def == nullptr) return -1;
        vn_econ_from_preset(def->key, &def->preset, current_price(), &next);
    } else {
        next = s_custom;
    }
    s_draft = next;
    s_chose_custom = i == custom_index() ? 1 : 0;
    return 0;
}

// A field row works on the draft while its engine is on, else shows
// "Custom"'s value and, when set, starts the draft from "Custom".
const VnEconConfig& shown() { return s_draft.engine == 1 ? s_draft : s_custom; }

// Setters call this before they write their field; called afterwards, the copy could overwrite the
// new value. With the engine already on, it leaves the draft alone and earlier edits stay.
void begin_edit() {
    if (s_draft.engine == 0) std::memcpy(&s_draft, &s_custom, 32);
}

// Closes each field edit. The key goes because a changed preset is no longer that preset, and it
// must go before the copy so that s_custom gets none either. With s_chose_custom cleared,
// pick_of() names the draft by its values: editing a field back to a built-in's value shows the
// built-in's name again.
void end_edit() {
    std::memset(s_draft.key, 0, sizeof s_draft.key);
    s_chose_custom = 0;
    s_custom = s_draft;
}

template <uint16_t Bit>
int get_flag() {
    // Gives 1 rather than the masked bit, since the result indexes a list of two texts; a bit of
    // 0x04 would otherwise give 4.
    return (shown().flags & Bit) ? 1 : 0;
}
template <uint16_t Bit>
int set_flag(int v) {
    begin_edit();
    // The operators work in int, hence the cast back. Flags of 0x05 with a Bit of 0x04 become 0x01
    // for v = 0 and stay 0x05 for v = 1.
    s_draft.flags = static_cast<uint16_t>(v ? (s_draft.flags | Bit) : (s_draft.flags & ~Bit));
    end_edit();
    return 0;
}

// Scale is the number of stored units per step shown. Chances use 100: a stored 2500 shows as 25.
// The division drops a remainder, so 250 shows as 2, but the stored value changes only when the
// row is set.
template <uint16_t VnEconConfig::*Field, int Scale>
int get_number() {
    return shown().*Field / Scale;
}
// Must use the same Scale as the getter of its row. It doesn't check v: the largest product of the
// registered ranges is 100 * 100 = 10000, which fits 16 bits, and a wider range or scale has to
// keep below 65536.
template <uint16_t VnEconConfig::*Field, int Scale>
int set_number(int v) {
    begin_edit();
    s_draft.*Field = static_cast<uint16_t>(v * Scale);
    end_edit();
    return 0;
}

int get_route() { return shown().route; }
int set_route(int v) {
    begin_edit();
    // Any nonzero value is stored as 1, so that get_route() returns a valid index into the two
    // route names.
    s_draft.route = v ? 1 : 0;
    end_edit();
    return 0;
}

// Asks what applying the draft would do, without changing the draft or the store. Each text row
// calls it anew, so the rows follow every edit. target_out receives the exact configuration that
// was previewed, price included, for apply_now() to apply.
VnEconPreview preview_now(VnEconConfig* target_out = nullptr) {
    VnEconConfig target = s_draft;
    // The draft may hold a price from when it was picked or loaded; the level in force now
    // replaces it. An engine 0 target keeps the price it has.
    if (target.engine == 1) target.price_pct = static_cast<uint16_t>(current_price());
    VnEconContext ctx;
    vn_loot_econ_context(&ctx);
    VnEconPreview p;
    vn_econ_preview(vn_econ_store_state(), &target, &ctx, &p);
    if (target_out != nullptr) *target_out = target;
    return p;
}

// Guard of the preview rows: true means "-" has been written and the caller must return at once,
// as there is no save to compare with.
bool none(char* out, unsigned size) {
    if (vn_game_loaded()) return false;
    std::snprintf(out, size, "-");
    return true;
}

void current_text(char* out, unsigned size) {
    if (!vn_game_loaded()) {
        std::snprintf(out, size, "load a game");
        return;
    }
    // The status comes before the configuration, because a damaged section leaves a reset state
    // that says nothing about what the save held.
    if (vn_econ_store_status() == VN_ECON_STORE_DAMAGED) {
        std::snprintf(out, size, "Enhanced (damaged)");
        return;
    }
    if (vn_econ_store_status() == VN_ECON_STORE_UNSUPPORTED) {
        std::snprintf(out, size, "Enhanced (locked)");
        return;
    }
    // Names the stored configuration, not the draft, so browsing doesn't change this row.
    const char* name = pick_name(pick_of(vn_econ_store_state()->config));
    if (vn_econ_store_active() != nullptr && !vn_loot_enabled())
        std::snprintf(out, size, "%s (paused)", name);
    else
        std::snprintf(out, size, "%s", name);
}

void summary_text(char* out, unsigned size) {
    if (none(out, size)) return;
    const VnEconConfig* c = vn_econ_store_active();
    if (c == nullptr) {
        std::snprintf(out, size, "Battle Junk + rares");
        return;
    }
    if (!vn_loot_enabled()) {
        std::snprintf(out, size, "Paused");
        return;
    }
    // The same four bits decide in apply_now() whether to warn that the rewards mod is off; keep
    // both masks alike.
    if ((c->flags & 0x0F) == 0) {
        std::snprintf(out, size, "Normal drops only");
        return;
    }
    // A space goes before a word only when text already holds one. The longest result, "Junk Rares
    // Bundles", takes 18 characters and the terminator; check the size when adding words.
    char text[64] = "";
    if (c->flags & VN_ECON_EXTRA_INCOME) std::strcat(text, "Junk");
    if (c->flags & VN_ECON_BONUS_ITEMS) std::strcat(text, text[0] ? " Rares" : "Rares");
    if (c->flags & (VN_ECON_SUPER_DROPS | VN_ECON_DUPER_DROPS)) std::strcat(text, text[0] ? " Bundles" : "Bundles");
    std::snprintf(out, size, "%s", text);
}

void change_text(char* out, unsigned size) {
    if (none(out, size)) return;
    const VnEconPreview p = preview_now();
    // Indexed by the transition's value, so the order must match the enum, and a new transition
    // needs its text here or the index runs past the end.
    static const char* const kChange[] = {"No change", "Leaves Enhanced", "Progress kept", "Back to Enhanced"};
    // An unchanged playstyle still reads "No change" with Junk economy off; only a real change
    // needs the switch, the same rule as in apply_now().
    if (p.result != VN_ECON_OK || (p.transition != VN_ECON_NO_CHANGE && !vn_loot_enabled()))
        std::snprintf(out, size, "Can't apply");
    else
        std::snprintf(out, size, "%s", kChange[p.transition]);
}

void redeem_text(char* out, unsigned size) {
    if (none(out, size)) return;
    const VnEconPreview p = preview_now();
    // Both kinds are summed into one count: 2 Super and 1 Duper redeemed read "3 for", followed by
    // their total in Junk.
    if (p.redeem_super + p.redeem_duper != 0)
        std::snprintf(out, size, "%u for %u Junk", p.redeem_super + p.redeem_duper, p.redeem_junk);
    else
        std::snprintf(out, size, "None");
}

void price_text(char* out, unsigned size) {
    if (none(out, size)) return;
    const VnEconPreview p = preview_now();
    // One price when nothing changes, as in "100%", else both, as in "100% to 120%". The braces
    // make the arguments unsigned int, as %u expects, and refuse a type that would narrow.
    if (p.price_from == p.price_to)
        std::snprintf(out, size, "%u%%", unsigned{p.price_from});
    else
        std::snprintf(out, size, "%u%% to %u%%", unsigned{p.price_from}, unsigned{p.price_to});
}

void carried_text(char* out, unsigned size) {
    if (none(out, size)) return;
    std::snprintf(out, size, "%s", preview_now().freezes_legacy_carried ? "Waits for Enhanced" : "Not affected");
}

// Runs through the refusals in order and calls the store last, so each early return leaves the
// save and the draft unchanged and tells the player why. The store's status comes first, since a
// preview would be made against a state that can't be changed.
void apply_now() {
    if (!vn_game_loaded()) {
        vn_toast("Load a game first");
        return;
    }
    if (vn_econ_store_status() == VN_ECON_STORE_DAMAGED) {
        vn_toast(vn_econ_reason(VN_ECON_BAD_STATE));
        return;
    }
    if (vn_econ_store_status() == VN_ECON_STORE_UNSUPPORTED) {
        vn_toast(vn_econ_reason(VN_ECON_STORE_REFUSED));
        return;
    }
    VnEconConfig target;
    const VnEconPreview p = preview_now(&target);
    if (p.result != VN_ECON_OK) {
        vn_toast(vn_econ_reason(p.result));
        return;
    }
    // Tested before the switch, so that a player who picked the playstyle in use isn't told to
    // turn Junk economy on for nothing.
    if (p.transition == VN_ECON_NO_CHANGE) {
        vn_toast("Already in use");
        return;
    }
    if (!vn_loot_enabled()) {
        vn_toast("Turn Junk economy on first");
        return;
    }
    // Applies the previewed target, not s_draft, whose price may be out of date.
    const VnEconResult r = vn_econ_store_apply(&target);
    if (r != VN_ECON_OK) {
        vn_toast(vn_econ_reason(r));
        return;
    }
    // Must come before the sync, which clears s_chose_custom: "Custom" with a built-in's values
    // would then be logged under the built-in's name.
    vn_mod_log(s_mod_id, "applied %s", pick_name(static_cast<unsigned>(get_pick())));
    vn_econ_menu_sync();
    // The store has changed only memory so far, hence the request to save. The warning replaces
    // that text when the playstyle has battle rewards and the mod paying them isn't active.
    if (target.engine == 1 && (target.flags & 0x0F) && !vn_mod_active("vn_rewards"))
        vn_toast("Applied. Battle rewards need the rewards mod, which is off.");
    else
        vn_toast("Economy settings applied. Save your game to keep them.");
}

// Serves both loading and a new game. Edits that weren't applied are dropped, because they were
// made against the previous save.
int on_save_changed(void*, void*) {
    vn_econ_menu_sync();
    if (vn_econ_store_active() != nullptr && !vn_loot_enabled())
        vn_toast("Junk economy is off, so this playstyle's rewards are paused.");
    return 0;
}

// The count is fixed at 2, so names must have at least two entries.
void live_choice(const char* sub, const char* label, const char* help, const char* const* names, VnMenuGet get,
                 VnMenuSet set) {
    vn_menu_register_live_choice(sub, label, help, names, 2, get, set);
}

}  // namespace

// Resets the page to the stored state. At registration it runs before economy_init() calls
// vn_loot_register(), so the loot context read by current_price() must work that early.
void vn_econ_menu_sync() {
    s_chose_custom = 0;
    s_draft = vn_econ_store_state()->config;
    s_custom = s_draft;
    // A save that never had a playstyle, or a configuration with algorithm 0, has no usable
    // values; "Custom" then starts from built-in 1.
    if (vn_econ_store_state()->initialized == 0 || s_custom.algorithm == 0)
        vn_econ_builtin(1, current_price(), &s_custom);
    // "Custom" always stands for a switched-on engine without a preset's name, even when its
    // values were copied from a configuration with engine 0 or a key.
    s_custom.engine = 1;
    std::memset(s_custom.key, 0, sizeof s_custom.key);
    // Comes last, since s_custom has to take the stored values before the draft is replaced by
    // built-in 0.
    if (s_draft.engine == 0) vn_econ_builtin(0, current_price(), &s_draft);
}

const VnEconConfig* vn_econ_menu_draft() { return &s_draft; }
const VnEconConfig* vn_econ_menu_custom() { return &s_custom; }
unsigned vn_econ_menu_pick_count() { return pick_count(); }
const char* vn_econ_menu_pick_name(unsigned index) { return pick_name(index); }

// Keeps the mod_id pointer for later log lines, so the string must outlive the call. Each row gets
// functions instead of values and so reads the draft or the store when asked.
int vn_econ_menu_register(const char* mod_id) {
    s_mod_id = mod_id;
    vn_menu_begin("Economy");
    vn_menu_register_info(nullptr, "Current playstyle", "What this save uses. Its rewards pause while Junk economy is off.",
                          current_text);
    vn_menu_register_info(nullptr, "Added rewards",
                          "The rewards this playstyle adds. Normal enemy drops are never removed.", summary_text);
    // Count and names are functions because other mods' presets may be registered after this page.
    vn_menu_register_live_dynamic_choice(nullptr, "Choose playstyle", "Browse freely. Nothing changes until Apply.",
                                         kMaxPicks, pick_count, pick_name, get_pick, set_pick);
    vn_menu_register_info(nullptr, "Apply would", "What Apply does to this save's reward progress.", change_text);
    vn_menu_register_info(nullptr, "Bundles redeemed",
                          "Held Super and Duper Junk, in the bag and trunk, that become Junk after Apply.",
                          redeem_text);
    vn_menu_register_info(nullptr, "Shop prices", "Base price level. Bargain still applies on top.", price_text);
    vn_menu_register_info(nullptr, "Enhanced's held rare",
                          "A rare drop that didn't fit waits for Enhanced. It isn't lost or paid here.", carried_text);
    vn_menu_register_action(nullptr, "Apply playstyle", "Use the playstyle chosen above. Only works in free field.",
                            apply_now);
    vn_menu_register_live_choice("Junk Storage", "Normal Junk goes to",
                                 "Bag keeps Junk as items. Extra income and redemption need Counter.", s_routes, 2,
                                 get_route, set_route);
    const char* income = "Battle Income";
    live_choice(income, "Extra battle Junk", "Junk on top of normal drops for won battles.", s_off_on,
                get_flag<VN_ECON_EXTRA_INCOME>, set_flag<VN_ECON_EXTRA_INCOME>);
    vn_menu_register_live_int(income, "Junk per battle", "Paid for an ordinary won battle.", 0, 100, 1,
                              get_number<&VnEconConfig::income, 1>, set_number<&VnEconConfig::income, 1>);
    vn_menu_register_live_int(income, "Junk per boss", "Paid for a won boss battle.", 0, 200, 1,
                              get_number<&VnEconConfig::boss_income, 1>, set_number<&VnEconConfig::boss_income, 1>);
    vn_menu_register_live_int(income, "Payment chance %", "Chance per won battle of getting that payment.", 0, 100, 1,
                              get_number<&VnEconConfig::payment_chance, 100>,
                              set_number<&VnEconConfig::payment_chance, 100>);
    live_choice(income, "Few-hits bonus", "Pays more when Ilka took fewer than 4 hits.", s_off_on,
                get_flag<VN_ECON_PERFORMANCE>, set_flag<VN_ECON_PERFORMANCE>);
    // Stored in whole percent, with a scale of 1, unlike the chances, which are stored in
    // hundredths.
    vn_menu_register_live_int(income, "Bonus per hit avoided (%)", "Added to the payment for each hit under 4.", 0,
                              100, 5, get_number<&VnEconConfig::performance_pct, 1>,
                              set_number<&VnEconConfig::performance_pct, 1>);
    live_choice(income, "Empty steal Junk", "Pays when stealing from an enemy with nothing to steal.", s_off_on,
                get_flag<VN_ECON_EMPTY_STEAL>, set_flag<VN_ECON_EMPTY_STEAL>);
    vn_menu_register_live_int(income, "Empty steal amount", "Junk for each empty steal.", 0, 20, 1,
                              get_number<&VnEconConfig::steal_junk, 1>, set_number<&VnEconConfig::steal_junk, 1>);
    const char* drops = "Bonus Drops";
    live_choice(drops, "Bonus rare items", "Extra rewards. Off doesn't remove normal enemy drops.", s_off_on,
                get_flag<VN_ECON_BONUS_ITEMS>, set_flag<VN_ECON_BONUS_ITEMS>);
    vn_menu_register_live_int(drops, "Rare chance %", "Chance per won battle.", 0, 100, 1,
                              get_number<&VnEconConfig::item_chance, 100>, set_number<&VnEconConfig::item_chance, 100>);
    vn_menu_register_live_int(drops, "Rare guarantee", "Won battles until one is certain. 0: never guaranteed.", 0, 200,
                              1, get_number<&VnEconConfig::item_guarantee, 1>,
                              set_number<&VnEconConfig::item_guarantee, 1>);
    live_choice(drops, "Super Junk drops", "Separate from rare items.", s_off_on, get_flag<VN_ECON_SUPER_DROPS>,
                set_flag<VN_ECON_SUPER_DROPS>);
    vn_menu_register_live_int(drops, "Super Junk chance %", "Chance per won battle. With Duper, at most 100%.", 0, 100,
                              1, get_number<&VnEconConfig::super_chance, 100>,
                              set_number<&VnEconConfig::super_chance, 100>);
    live_choice(drops, "Duper Junk drops", "Separate from rare items.", s_off_on, get_flag<VN_ECON_DUPER_DROPS>,
                set_flag<VN_ECON_DUPER_DROPS>);
    vn_menu_register_live_int(drops, "Duper Junk chance %", "Chance per won battle. With Super, at most 100%.", 0, 100,
                              1, get_number<&VnEconConfig::duper_chance, 100>,
                              set_number<&VnEconConfig::duper_chance, 100>);
    const char* redeem = "Bundle Redemption";
    live_choice(redeem, "Redeem Super Junk", "Bundles in the bag and trunk, Hollis's too, become Junk. Off keeps the item.",
                s_off_on, get_flag<VN_ECON_REDEEM_SUPER>, set_flag<VN_ECON_REDEEM_SUPER>);
    // The value outlives the switch because set_flag() changes only the flag bits.
    vn_menu_register_live_int(redeem, "Super Junk value", "Kept while redemption is off.", 0, 500, 5,
                              get_number<&VnEconConfig::super_value, 1>, set_number<&VnEconConfig::super_value, 1>);
    live_choice(redeem, "Redeem Duper Junk", "Bundles in the bag and trunk, Hollis's too, become Junk. Off keeps the item.",
                s_off_on, get_flag<VN_ECON_REDEEM_DUPER>, set_flag<VN_ECON_REDEEM_DUPER>);
    vn_menu_register_live_int(redeem, "Duper Junk value", "Kept while redemption is off.", 0, 500, 5,
                              get_number<&VnEconConfig::duper_value, 1>, set_number<&VnEconConfig::duper_value, 1>);
    vn_menu_begin(nullptr);
    vn_econ_menu_sync();
    // The page reads what the store's own handlers for these two events rebuild, so those must run
    // first; they are added with 0, these with 100.
    vn_hook_add(VN_HOOK_SAVE_READ, on_save_changed, nullptr, 100, mod_id);
    vn_hook_add(VN_HOOK_NEW_GAME, on_save_changed, nullptr, 100, mod_id);
    return 0;
}
