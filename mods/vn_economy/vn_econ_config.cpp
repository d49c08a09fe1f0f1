// Playstyle configurations: validation, the built-in playstyles, presets,
// comparison, apply, preview and the 160-byte stored form.
#include "vn_econ_config.h"

#include <cstring>

#include "host/vn_economy_policy.h"

namespace {

// A row holds only what differs between the playstyles; vn_econ_builtin fills in the rest, such as
// a payment chance of 10000.
struct Builtin {
    const char* key;
    const char* name;
    uint8_t engine;
    uint16_t flags;
    uint16_t income, boss_income, item_chance, item_guarantee;
};

// The position is the index that vn_econ_builtin takes and vn_econ_match_builtin returns. The
// flags 0x31 are extra income (0x01) and both redemptions (0x10 and 0x20).
constexpr Builtin s_builtin[] = {
    {"vn.enhanced", "Enhanced", 0, 0, 0, 0, 0, 0},
    {"vn.vanilla_drops", "Vanilla drops + inventory QoL", 1, 0, 0, 0, 0, 0},
    {"vn.light", "Light economy", 1, 0x31, 1, 3, 0, 0},
    {"vn.steady", "Steady Income", 1, 0x01, 3, 10, 0, 0},
    {"vn.treasure", "Treasure Hunter", 1, 0x02, 0, 0, 1000, 10},
};
constexpr int kBuiltins = sizeof s_builtin / sizeof s_builtin[0];

// Indexed by VnEconResult, so the texts must stay in the order of the enum, one for each value
// from 0 to 17.
const char* const kReasons[] = {
    "OK.",
    "Unknown reward engine.",
    "Unknown Junk routing.",
    "Unknown setting switched on.",
    "Base price must be 75, 100 or 125.",
    "A chance is above 100%.",
    "Super and Duper Junk chances add up to more than 100%.",
    "Extra income, empty-steal Junk and redemption need native Junk routed to the counter.",
    "Redemption needs a value above 0.",
    "Empty-steal Junk needs an amount above 0.",
    "The performance bonus needs extra income on.",
    "A reward is on but can never pay. Raise its amount or chance, or switch it off.",
    "These settings need a reward algorithm this version doesn't have.",
    "The preset key is malformed.",
    "This preset can't be used.",
    "The saved Economy settings are damaged.",
    "Settings can only change in free field.",
    "This save's companion can't hold the settings. Nothing changed.",
};

bool price_ok(unsigned price) { return price == 75 || price == 100 || price == 125; }

bool key_char(char c) {
    return c == '-' || c == '.' || c == '/' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

// The key ends within its 48 bytes with zeros after it; a non-empty key is
// made of the allowed characters and has a separator ("/", else ".") that
// is neither its first nor its last character.
bool key_ok(const char (&key)[VN_ECON_KEY]) {
    size_t n = 0;
    while (n < VN_ECON_KEY && key[n] != '\0') ++n;
    if (n == VN_ECON_KEY) return false;
    // The tail must be zero because vn_econ_apply compares whole configurations byte by byte;
    // stray bytes would make equal keys differ.
    for (size_t i = n; i < VN_ECON_KEY; ++i)
        if (key[i] != '\0') return false;
    // A configuration without a key is allowed.
    if (n == 0) return true;
    for (size_t i = 0; i < n; ++i)
        if (!key_char(key[i])) return false;
    // A slash takes precedence over a dot, so "/a.b" fails on its leading slash although its dot
    // is well placed.
    const char* sep = static_cast<const char*>(std::memchr(key, '/', n));
    if (sep == nullptr) sep = static_cast<const char*>(std::memchr(key, '.', n));
    if (sep == nullptr) return false;
    const size_t at = static_cast<size_t>(sep - key);
    return at != 0 && at != n - 1;
}

// The settings test, also applied to a stored state whose engine is off.
VnEconResult settings_valid(const VnEconConfig& c) {
    // The first failing test decides the reason shown, so the order of the tests matters when
    // several settings are wrong.
    if (c.route > 1) return VN_ECON_BAD_ROUTE;
    // The eight switches fill the low eight bits; 0x100 is the first value refused.
    if (c.flags >= 256) return VN_ECON_BAD_FLAGS;
    if (!price_ok(c.price_pct)) return VN_ECON_BAD_PRICE;
    if (c.payment_chance > 10000 || c.item_chance > 10000 || c.super_chance > 10000 || c.duper_chance > 10000)
        return VN_ECON_BAD_CHANCE;
    // The bundle drop splits one draw below 10000 into a Super range and a Duper range, so both
    // must fit: 6000 and 4000 pass, 6000 and 4001 don't.
    if (unsigned{c.super_chance} + c.duper_chance > 10000) return VN_ECON_BUNDLE_CHANCES;
    const unsigned f = c.flags;
    if (c.route == 1) {
        if (f & (VN_ECON_EXTRA_INCOME | VN_ECON_REDEEM_SUPER | VN_ECON_REDEEM_DUPER | VN_ECON_PERFORMANCE |
                 VN_ECON_EMPTY_STEAL))
            return VN_ECON_ROUTE_NEEDS_COUNTER;
    } else {
        // The amounts are tested only for switches that are on; a zero behind a switch that is off
        // is accepted.
        if (((f & VN_ECON_REDEEM_SUPER) && c.super_value == 0) || ((f & VN_ECON_REDEEM_DUPER) && c.duper_value == 0))
            return VN_ECON_REDEEM_ZERO;
        if ((f & VN_ECON_EMPTY_STEAL) && c.steal_junk == 0) return VN_ECON_STEAL_ZERO;
        if ((f & VN_ECON_PERFORMANCE) && !(f & VN_ECON_EXTRA_INCOME)) return VN_ECON_PERFORMANCE_NO_INCOME;
        // One of the two incomes may be zero, which leaves just boss battles or just ordinary ones
        // paying.
        if ((f & (VN_ECON_PERFORMANCE | VN_ECON_EXTRA_INCOME)) &&
            (c.payment_chance == 0 || (c.income == 0 && c.boss_income == 0)))
            return VN_ECON_NEVER_PAYS;
    }
    // Bonus items need a chance or a guarantee, not both: with chance 0 and guarantee 10 the dry
    // counter still brings an item.
    if (((f & VN_ECON_BONUS_ITEMS) && c.item_chance == 0 && c.item_guarantee == 0) ||
        ((f & VN_ECON_SUPER_DROPS) && c.super_chance == 0) || ((f & VN_ECON_DUPER_DROPS) && c.duper_chance == 0))
        return VN_ECON_NEVER_PAYS;
    if (c.route == 0 && (f & VN_ECON_PERFORMANCE) && c.performance_pct == 0) return VN_ECON_NEVER_PAYS;
    return VN_ECON_OK;
}

// The settings that matter: no price, no key; a switch that is off clears
// its numbers; an engine that is off clears everything.
VnEconConfig effective(const VnEconConfig& c) {
    VnEconConfig e = c;
    // Price and key are cleared so that the same rewards count as the same playstyle whatever
    // their price or name.
    e.price_pct = 0;
    std::memset(e.key, 0, sizeof e.key);
    if (e.engine == 0) {
        // With the engine off the leftover numbers mean nothing, so all such configurations become
        // equal.
        std::memset(&e, 0, sizeof e);
        return e;
    }
    // Numbers behind a switch that is off have no effect on payouts and must not make two
    // configurations differ.
    if (!(e.flags & VN_ECON_EXTRA_INCOME)) e.income = e.boss_income = e.payment_chance = 0;
    if (!(e.flags & VN_ECON_BONUS_ITEMS)) e.item_chance = e.item_guarantee = 0;
    if (!(e.flags & VN_ECON_SUPER_DROPS)) e.super_chance = 0;
    if (!(e.flags & VN_ECON_DUPER_DROPS)) e.duper_chance = 0;
    if (!(e.flags & VN_ECON_REDEEM_SUPER)) e.super_value = 0;
    if (!(e.flags & VN_ECON_REDEEM_DUPER)) e.duper_value = 0;
    if (!(e.flags & VN_ECON_PERFORMANCE)) e.performance_pct = 0;
    if (!(e.flags & VN_ECON_EMPTY_STEAL)) e.steal_junk = 0;
    return e;
}

void copy_key(char (&dst)[VN_ECON_KEY], const char* src) {
    // Clearing first and copying at most 47 characters leaves the terminator and the zero tail
    // that key_ok demands.
    std::memset(dst, 0, sizeof dst);
    std::strncpy(dst, src, VN_ECON_KEY - 1);
}

bool all_zero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    // Lowest byte first by shifting, so the stored form doesn't depend on the byte order of the
    // machine.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The 13 numbers from flags to steal_junk, in stored order.
uint16_t* numbers(VnEconConfig& c, int i) {
    // Encoding and decoding both walk this list, so its order is part of the stored form: index 0,
    // flags, lies at byte 2 and index 12, steal_junk, at byte 26. The index must be from 0 to 12.
    uint16_t* const list[] = {&c.flags,       &c.price_pct,    &c.income,         &c.boss_income, &c.payment_chance,
                              &c.item_chance, &c.item_guarantee, &c.super_chance, &c.duper_chance, &c.super_value,
                              &c.duper_value, &c.performance_pct, &c.steal_junk};
    return list[i];
}

VnEconResult pending_valid(const VnEconPending& p, int slot, uint32_t next_sequence) {
    // A free slot must be zero throughout; leftovers behind kind 0 count as damage.
    if (p.kind == 0) return all_zero(&p, sizeof p) ? VN_ECON_OK : VN_ECON_BAD_STATE;
    // Each slot has its own kinds: slot 0 the bonus item, effect or permit, slot 1 the Junk
    // bundle, slot 2 the waiting payment.
    const bool kind_ok = slot == 0 ? (p.kind >= 1 && p.kind <= 3) : slot == 1 ? p.kind == 4 : p.kind == 5;
    if (!kind_ok) return VN_ECON_BAD_STATE;
    // An entry takes the current number before the counter moves on, so its sequence lies below
    // the next one: with a next sequence of 5, only 1 to 4 are valid.
    if (p.flags != 0 || p.reserved != 0 || p.sequence == 0 || p.sequence >= next_sequence) return VN_ECON_BAD_STATE;
    if (p.kind == 5 && (p.amount < 1 || p.amount > 99999)) return VN_ECON_BAD_STATE;
    return VN_ECON_OK;
}

}  // namespace

int vn_econ_builtin_count() { return kBuiltins; }

const char* vn_econ_builtin_name(int i) { return i >= 0 && i < kBuiltins ? s_builtin[i].name : nullptr; }

VnEconResult vn_econ_builtin(int i, unsigned price, VnEconConfig* out) {
    if (i < 0 || i >= kBuiltins || out == nullptr) return VN_ECON_BAD_PRESET;
    // Tested here because vn_econ_validate returns before the price test when the engine is off,
    // as it is for the first row.
    if (!price_ok(price)) return VN_ECON_BAD_PRICE;
    const Builtin& b = s_builtin[i];
    std::memset(out, 0, sizeof *out);
    out->engine = b.engine;
    out->route = 0;
    out->algorithm = 1;
    out->flags = b.flags;
    out->price_pct = static_cast<uint16_t>(price);
    out->income = b.income;
    out->boss_income = b.boss_income;
    // Every payment falls due, and at 10000 the engine skips the draw altogether.
    out->payment_chance = 10000;
    out->item_chance = b.item_chance;
    out->item_guarantee = b.item_guarantee;
    // Set for every row, even without redemption; effective clears the values again when
    // configurations are compared.
    out->super_value = 10;
    out->duper_value = 20;
    copy_key(out->key, b.key);
    return vn_econ_validate(out);
}

VnEconResult vn_econ_from_preset(const char* key, const VnEconomyPreset* preset, unsigned price, VnEconConfig* out) {
    // A key of 48 characters or more is refused here, since copy_key would cut it short and could
    // make two keys equal.
    if (key == nullptr || preset == nullptr || out == nullptr || std::strlen(key) >= VN_ECON_KEY)
        return VN_ECON_BAD_PRESET;
    // The prefix belongs to the built-in playstyles, so a preset can't pass for one of them.
    if (std::strncmp(key, "vn.", 3) == 0) return VN_ECON_BAD_KEY;
    const VnEconomyPreset& p = *preset;
    std::memset(out, 0, sizeof *out);
    out->engine = 1;
    // The meaning is reversed: native_to_counter 0 becomes route 1, where the Junk stays in the
    // bag.
    out->route = p.native_to_counter == 0 ? 1 : 0;
    out->algorithm = p.algorithm;
    out->flags = static_cast<uint16_t>((p.extra_junk ? VN_ECON_EXTRA_INCOME : 0) |
                                       (p.rare_drops ? VN_ECON_BONUS_ITEMS : 0) |
                                       (p.super_drops ? VN_ECON_SUPER_DROPS : 0) |
                                       (p.duper_drops ? VN_ECON_DUPER_DROPS : 0) |
                                       (p.redeem_super ? VN_ECON_REDEEM_SUPER : 0) |
                                       (p.redeem_duper ? VN_ECON_REDEEM_DUPER : 0) |
                                       (p.performance_bonus ? VN_ECON_PERFORMANCE : 0) |
                                       (p.empty_steal ? VN_ECON_EMPTY_STEAL : 0));
    out->price_pct = static_cast<uint16_t>(price);
    out->income = p.battle_junk;
    out->boss_income = p.boss_junk;
    out->payment_chance = p.payment_chance_10000;
    out->item_chance = p.bonus_chance_10000;
    out->item_guarantee = p.bonus_guarantee;
    out->super_chance = p.super_chance_10000;
    out->duper_chance = p.duper_chance_10000;
    out->super_value = p.super_value;
    out->duper_value = p.duper_value;
    out->performance_pct = p.performance_pct;
    out->steal_junk = p.empty_steal_junk;
    copy_key(out->key, key);
    // The output is already filled when validation refuses it, so the result must be checked
    // before it is used.
    return vn_econ_validate(out);
}

VnEconResult vn_econ_validate(const VnEconConfig* config) {
    // A null configuration is reported as a bad engine.
    if (config == nullptr || config->engine >= 2) return VN_ECON_BAD_ENGINE;
    if (!key_ok(config->key)) return VN_ECON_BAD_KEY;
    // With the engine off only the key has been tested; vn_econ_state_validate tests the remaining
    // settings itself.
    if (config->engine == 0) return VN_ECON_OK;
    if (config->algorithm != 1 || config->reserved != 0) return VN_ECON_BAD_ALGORITHM;
    return settings_valid(*config);
}

const char* vn_econ_reason(int result) {
    if (result < 0 || result >= static_cast<int>(sizeof kReasons / sizeof kReasons[0])) return "Unknown result.";
    return kReasons[result];
}

int vn_econ_same_settings(const VnEconConfig* a, const VnEconConfig* b) {
    if (a == nullptr || b == nullptr) return 0;
    const VnEconConfig ea = effective(*a);
    const VnEconConfig eb = effective(*b);
    // The bytes can be compared directly because the struct has no padding: 4 single bytes, 13
    // numbers of 2 bytes and the 48-byte key make its 78 bytes.
    return std::memcmp(&ea, &eb, sizeof ea) == 0 ? 1 : 0;
}

int vn_econ_match_builtin(const VnEconConfig* config) {
    for (int i = 0; i < kBuiltins; ++i) {
        VnEconConfig b;
        // Any valid price would do, since the comparison ignores it; a Steady Income configuration
        // at 125 still matches index 3.
        vn_econ_builtin(i, 100, &b);
        if (vn_econ_same_settings(config, &b)) return i;
    }
    return -1;
}

VnEconResult vn_econ_apply(VnEconState* state, const VnEconConfig* target, int free_field, int (*enable_store)(void)) {
    // Each refusal comes before the first write to the state, so a failed apply leaves it as it
    // was.
    const VnEconResult valid = vn_econ_validate(target);
    if (valid != VN_ECON_OK) return valid;
    if (state == nullptr) return VN_ECON_BAD_STATE;
    if (state->config.engine == 1) {
        if (target->engine == 0) {
            if (!free_field) return VN_ECON_NOT_FREE_FIELD;
            // Only the engine byte changes. The other settings, the progress and the pending
            // entries stay, ready for a later return.
            state->config.engine = 0;
            return VN_ECON_OK;
        }
        // Applying the identical configuration succeeds even outside free field, because nothing
        // would change. A different price or key counts as a change here, unlike in
        // vn_econ_same_settings.
        if (std::memcmp(target, &state->config, sizeof *target) == 0) return VN_ECON_OK;
        if (!free_field) return VN_ECON_NOT_FREE_FIELD;
    } else {
        if (target->engine == 0) return VN_ECON_OK;
        if (!free_field) return VN_ECON_NOT_FREE_FIELD;
        // Asked last, after the other tests have passed, so the store isn't enabled for a change
        // that is then refused. Without a callback the change is refused too.
        if (enable_store == nullptr || enable_store() != 0) return VN_ECON_STORE_REFUSED;
    }
    state->config = *target;
    // Numbering starts at 1 on the first opt-in, since 0 is invalid; later returns carry on where
    // it stopped. The random streams aren't set here, and vn_econ_state_validate refuses a state
    // whose streams are still zero.
    if (state->initialized == 0) state->progress.next_sequence = 1;
    state->initialized = 1;
    return VN_ECON_OK;
}

void vn_econ_preview(const VnEconState* state, const VnEconConfig* target, const VnEconContext* context,
                     VnEconPreview* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    // On a failure the fields cleared above stay zero, so the transition reads as no change.
    out->result = vn_econ_validate(target);
    if (out->result != VN_ECON_OK) return;
    if (state == nullptr || context == nullptr) {
        out->result = VN_ECON_BAD_STATE;
        return;
    }
    if (state->config.engine == 1) {
        // The same byte comparison as in vn_econ_apply, so the preview announces a change exactly
        // when apply would make one.
        out->transition = target->engine == 0 ? VN_ECON_RETURN_ENHANCED
                          : std::memcmp(target, &state->config, sizeof *target) == 0 ? VN_ECON_NO_CHANGE
                                                                                      : VN_ECON_WITHIN_NEW;
    } else {
        out->transition = target->engine == 1 ? VN_ECON_ENTER_NEW : VN_ECON_NO_CHANGE;
    }
    // While the engine is off the price in force comes from the context, not from the stored
    // configuration, which may still hold an old one.
    out->price_from = state->config.engine == 1 ? state->config.price_pct : context->enhanced_price_pct;
    out->price_to = target->engine == 1 ? target->price_pct : context->enhanced_price_pct;
    if (out->transition != VN_ECON_NO_CHANGE && target->engine == 1) {
        out->redeem_super = (target->flags & VN_ECON_REDEEM_SUPER) ? context->held_super : 0;
        out->redeem_duper = (target->flags & VN_ECON_REDEEM_DUPER) ? context->held_duper : 0;
        // With 3 Super at 10 and 2 Duper at 20 this gives 70 Junk.
        out->redeem_junk = out->redeem_super * target->super_value + out->redeem_duper * target->duper_value;
    }
    if (out->transition == VN_ECON_ENTER_NEW) {
        out->freezes_legacy_carried = context->legacy_carried != 0 ? 1 : 0;
        out->first_opt_in = state->initialized == 0 ? 1 : 0;
    }
}

void vn_econ_encode(const VnEconState* state, uint8_t out[VN_ECON_ENCODED]) {
    std::memset(out, 0, VN_ECON_ENCODED);
    // A state never opted in is stored as 160 zero bytes, which vn_econ_decode turns back into an
    // empty state.
    if (state == nullptr || state->initialized == 0) return;
    VnEconConfig c = state->config;
    out[0] = c.engine;
    out[1] = c.route;
    for (int i = 0; i < 13; ++i) put16(out + 2 + 2 * i, *numbers(c, i));
    // The length repeats what the key itself tells, and decoding refuses the data when the two
    // disagree.
    out[28] = static_cast<uint8_t>(strnlen(c.key, VN_ECON_KEY));
    out[29] = c.algorithm;
    std::memcpy(out + 32, c.key, VN_ECON_KEY);
    const VnEconProgress& p = state->progress;
    put32(out + 80, p.rng_payment);
    put32(out + 84, p.rng_item);
    put32(out + 88, p.rng_bundle);
    put16(out + 92, p.dry);
    out[94] = p.effect_progress;
    out[95] = p.permit_progress;
    put32(out + 96, p.remainder);
    put32(out + 100, p.next_sequence);
    for (int i = 0; i < 3; ++i) {
        const VnEconPending& e = p.pending[i];
        // The three entries start at bytes 104, 120 and 136 and end where the marker at 152
        // begins.
        uint8_t* q = out + 104 + 16 * i;
        q[0] = e.kind;
        q[1] = e.origin;
        put16(q + 2, e.flags);
        put16(q + 4, e.content);
        put16(q + 6, e.reserved);
        put32(q + 8, e.amount);
        put32(q + 12, e.sequence);
    }
    // Decoding demands this marker. Being nonzero, it also keeps an initialized state from being
    // taken for an empty one.
    put32(out + 152, 1);
}

VnEconResult vn_econ_decode(const uint8_t in[VN_ECON_ENCODED], VnEconState* state) {
    if (in == nullptr || state == nullptr) return VN_ECON_BAD_STATE;
    if (all_zero(in, VN_ECON_ENCODED)) {
        vn_econ_state_reset(state);
        return VN_ECON_OK;
    }
    // Bytes 30, 31 and 156 to 159 are unused and must be zero, as the encoder leaves them.
    if (get32(in + 152) != 1 || get16(in + 30) != 0 || get32(in + 156) != 0) return VN_ECON_BAD_STATE;
    // Decoding fills a local state and copies it out only after validation, so damaged data leaves
    // the caller's state untouched.
    VnEconState s;
    std::memset(&s, 0, sizeof s);
    s.initialized = 1;
    VnEconConfig& c = s.config;
    c.engine = in[0];
    c.route = in[1];
    for (int i = 0; i < 13; ++i) *numbers(c, i) = get16(in + 2 + 2 * i);
    c.algorithm = in[29];
    std::memcpy(c.key, in + 32, VN_ECON_KEY);
    if (in[28] != strnlen(c.key, VN_ECON_KEY)) return VN_ECON_BAD_KEY;
    VnEconProgress& p = s.progress;
    p.rng_payment = get32(in + 80);
    p.rng_item = get32(in + 84);
    p.rng_bundle = get32(in + 88);
    p.dry = get16(in + 92);
    p.effect_progress = in[94];
    p.permit_progress = in[95];
    p.remainder = get32(in + 96);
    p.next_sequence = get32(in + 100);
    for (int i = 0; i < 3; ++i) {
        VnEconPending& e = p.pending[i];
        const uint8_t* q = in + 104 + 16 * i;
        e.kind = q[0];
        e.origin = q[1];
        e.flags = get16(q + 2);
        e.content = get16(q + 4);
        e.reserved = get16(q + 6);
        e.amount = get32(q + 8);
        e.sequence = get32(q + 12);
    }
    const VnEconResult valid = vn_econ_state_validate(&s);
    if (valid != VN_ECON_OK) return valid;
    *state = s;
    return VN_ECON_OK;
}

VnEconResult vn_econ_state_validate(const VnEconState* state) {
    if (state == nullptr || state->initialized >= 2) return VN_ECON_BAD_STATE;
    if (state->initialized == 0) {
        // Config and progress are tested separately because the bytes between and after them are
        // padding, whose content isn't fixed.
        return all_zero(&state->config, sizeof state->config) && all_zero(&state->progress, sizeof state->progress)
                   ? VN_ECON_OK
                   : VN_ECON_BAD_STATE;
    }
    const VnEconConfig& c = state->config;
    const VnEconResult valid = vn_econ_validate(&c);
    if (valid != VN_ECON_OK) return valid;
    // Repeated for a state whose engine is off, where vn_econ_validate stops early. Switching off
    // keeps the old settings, so they must still be valid.
    if (c.algorithm != 1 || c.reserved != 0) return VN_ECON_BAD_ALGORITHM;
    const VnEconResult settings = settings_valid(c);
    if (settings != VN_ECON_OK) return settings;
    const VnEconProgress& p = state->progress;
    // The remainder must stay below one whole Junk, and vn_econ_seed never leaves a stream at
    // zero.
    if (p.remainder >= VN_ECON_REMAINDER_LIMIT || p.next_sequence == 0 || p.rng_payment == 0 || p.rng_item == 0 ||
        p.rng_bundle == 0)
        return VN_ECON_BAD_STATE;
    for (int i = 0; i < 3; ++i)
        if (pending_valid(p.pending[i], i, p.next_sequence) != VN_ECON_OK) return VN_ECON_BAD_STATE;
    return VN_ECON_OK;
}

void vn_econ_state_reset(VnEconState* state) {
    if (state != nullptr) std::memset(state, 0, sizeof *state);
}
