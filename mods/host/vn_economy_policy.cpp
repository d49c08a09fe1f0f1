/*
 * Validates payout policies, submits them to the registry's content domain, and runs them for a
 * payout. Registered definitions are found again by key or by kind, and both the preview and the
 * notification walk the domain in its canonical order. The preview sums what the modifiers
 * contribute and turns it into whole Junk plus a carried fraction, keeping no state. The
 * notification passes a finished result to the observers and remembers the last operation, so
 * operations must increase within a registry generation.
 */
#include "host/vn_economy_policy.h"

#include <cstring>

namespace {

constexpr uint32_t kMaxAddJunk = 65535;
constexpr uint32_t kMaxFactor = 40000;
constexpr uint64_t kUnit = 10000;               // factors and the nominal payout
constexpr uint64_t kJunk = 100000000;           // one Junk in the combined scale
constexpr uint32_t kMaxRemainder = 99999999;
constexpr uint32_t kMaxJunk = 99999;
// One unit short of 99999 * kJunk, so a larger total has reached the cap.
constexpr uint64_t kLastBelowMax = 9999899999999ull;  // below 99999 Junk
constexpr uint16_t kMaxChance = 10000;
constexpr const char* kBuiltInPrefix = "vn.";

// The last notified operation and the generation it belongs to.
uint64_t s_last_operation;
uint32_t s_generation;

bool Flag(uint8_t v) { return v <= 1; }

VnRegResult CheckPreset(const VnEconomyPolicyDef& d) {
    const VnEconomyPreset& p = d.preset;
    if (!vn_api_header_ok(p.api, sizeof(VnEconomyPreset))) return VN_REG_BAD_VERSION;
    // Super and duper share one range of 10000: 6000 with 4000 passes, 6000 with 4001 does not.
    if (p.bonus_chance_10000 > kMaxChance || p.payment_chance_10000 > kMaxChance ||
        uint32_t{p.super_chance_10000} + p.duper_chance_10000 > kMaxChance)
        return VN_REG_BAD_ARGUMENT;
    const uint8_t flags[] = {p.rare_drops,   p.extra_junk,   p.super_drops,       p.duper_drops,      p.redeem_super,
                             p.redeem_duper, p.empty_steal, p.performance_bonus, p.native_to_counter};
    for (uint8_t f : flags)
        if (!Flag(f)) return VN_REG_BAD_ARGUMENT;
    if (p.algorithm != VN_ECON_ALGORITHM_1) return VN_REG_BAD_ARGUMENT;
    // Only presets are refused this key prefix; modifiers and observers do not pass through this
    // check.
    if (std::strncmp(d.key, kBuiltInPrefix, std::strlen(kBuiltInPrefix)) == 0) return VN_REG_BAD_ARGUMENT;
    return VN_REG_OK;
}

// The function pointers must match the kind exactly: one for a modifier or an observer, none for a
// preset.
VnRegResult CheckPolicy(const VnEconomyPolicyDef& d) {
    switch (d.kind) {
        case VN_POLICY_MODIFIER:
            return d.modifier && !d.observer ? VN_REG_OK : VN_REG_BAD_ARGUMENT;
        case VN_POLICY_OBSERVER:
            return d.observer && !d.modifier ? VN_REG_OK : VN_REG_BAD_ARGUMENT;
        case VN_POLICY_PRESET:
            if (d.modifier || d.observer) return VN_REG_BAD_ARGUMENT;
            return CheckPreset(d);
        default:
            return VN_REG_BAD_ARGUMENT;
    }
}

// The header is checked before any other field is read. The result is only tested for null,
// because preview writes it while notify reads it.
VnRegResult CheckContext(const VnPayoutContext* c, const void* result) {
    const VnRegResult access = vn_reg_access();
    if (access != VN_REG_OK) return access;
    if (c == nullptr) return VN_REG_BAD_ARGUMENT;
    if (!vn_api_header_ok(c->api, sizeof(VnPayoutContext))) return VN_REG_BAD_VERSION;
    if (c->generation != vn_reg_generation()) return VN_REG_STALE_GENERATION;
    if (c->operation == 0 || c->configurable != 1) return VN_REG_BAD_ARGUMENT;
    if (c->boss > 1 || c->remainder > kMaxRemainder || result == nullptr) return VN_REG_BAD_ARGUMENT;
    return VN_REG_OK;
}

}  // namespace

VnRegResult vn_economy_policy_register(const char* batch, const VnEconomyPolicyDef* def) {
    if (def == nullptr) return VN_REG_BAD_ARGUMENT;
    if (!vn_api_header_ok(def->api, sizeof(VnEconomyPolicyDef))) return VN_REG_BAD_VERSION;
    if (!vn_def_text_ok(def->key, VN_DEF_KEY) || !vn_def_text_ok(def->name, VN_DEF_NAME)) return VN_REG_BAD_ARGUMENT;
    const VnRegResult r = CheckPolicy(*def);
    if (r != VN_REG_OK) return r;
    VnRegEntry e{};
    e.domain = VN_REG_CONTENT;
    e.key = def->key;
    e.data = def;
    e.size = sizeof(VnEconomyPolicyDef);
    e.schema = VN_SCHEMA_POLICY;
    return vn_reg_submit(batch, &e);
}

// Tests the function pointer again, so callers that select by kind can call it without a null
// check.
const VnEconomyPolicyDef* vn_economy_policy_find(const char* key) {
    if (key == nullptr) return nullptr;
    const auto* d = static_cast<const VnEconomyPolicyDef*>(
        vn_reg_find_typed(VN_REG_CONTENT, key, VN_SCHEMA_POLICY, sizeof(VnEconomyPolicyDef)));
    if (d == nullptr || !vn_api_header_ok(d->api, sizeof(VnEconomyPolicyDef))) return nullptr;
    if (d->kind == VN_POLICY_MODIFIER && !d->modifier) return nullptr;
    if (d->kind == VN_POLICY_OBSERVER && !d->observer) return nullptr;
    return d;
}

namespace {

// The content domain's i-th entry in canonical order when it is a policy of
// that kind.
const VnEconomyPolicyDef* OfKind(int i, int kind) {
    const VnEconomyPolicyDef* d = vn_economy_policy_find(vn_reg_key(VN_REG_CONTENT, i));
    return d && d->kind == kind ? d : nullptr;
}

}  // namespace

const VnEconomyPolicyDef* vn_economy_policy_at(int kind, int index) {
    if (kind < VN_POLICY_MODIFIER || kind > VN_POLICY_PRESET || index < 0) return nullptr;
    const int n = vn_reg_count(VN_REG_CONTENT);
    int seen = 0;
    for (int i = 0; i < n; ++i) {
        const VnEconomyPolicyDef* d = OfKind(i, kind);
        if (d == nullptr) continue;
        if (seen++ == index) return d;
    }
    return nullptr;
}

// Each step rescans the domain from its start. An invalid kind gives 0, because the first lookup
// already returns null.
int vn_economy_policy_count(int kind) {
    int n = 0;
    while (vn_economy_policy_at(kind, n)) ++n;
    return n;
}

VnRegResult vn_economy_policy_preview(const VnPayoutContext* context, VnPayoutResult* result) {
    const VnRegResult checked = CheckContext(context, result);
    if (checked != VN_REG_OK) return checked;
    if (!vn_reg_readonly_begin()) return VN_REG_WRONG_PHASE;
    uint64_t n = context->nominal_10000;
    // Signed: modifiers below 10000 take the factor down, and below zero the
    // payout would be negative.
    int64_t f = static_cast<int64_t>(kUnit);
    const int entries = vn_reg_count(VN_REG_CONTENT);
    for (int i = 0; i < entries; ++i) {
        const VnEconomyPolicyDef* d = OfKind(i, VN_POLICY_MODIFIER);
        if (d == nullptr) continue;
        // Each modifier gets its own copy of the context and a neutral contribution, so it cannot
        // see or change what the others did.
        VnPayoutContext copy = *context;
        VnPayoutContribution c{0, static_cast<uint32_t>(kUnit)};
        const VnRegResult r = d->modifier(&copy, &c);
        // One failing modifier ends the whole preview with its code. The window must be closed on
        // this path too, and the caller's result is left unwritten.
        if (r != VN_REG_OK) {
            vn_reg_readonly_end();
            return r;
        }
        if (c.add_junk > kMaxAddJunk || c.factor_10000 > kMaxFactor) {
            vn_reg_readonly_end();
            return VN_REG_BAD_ARGUMENT;
        }
        n += uint64_t{c.add_junk} * kUnit;
        // Factors add up instead of multiplying: 15000 and 12000 give 10000 + 5000 + 2000 = 17000.
        // Two factors of 0 give -10000, which is refused below.
        f += static_cast<int64_t>(c.factor_10000) - static_cast<int64_t>(kUnit);
    }
    vn_reg_readonly_end();
    if (f < 0) return VN_REG_CONFLICT;
    const uint64_t remainder = context->remainder;
    if (f == 0) {
        *result = VnPayoutResult{0, context->remainder};
        return VN_REG_OK;
    }
    uint64_t m = 0;
    uint64_t t = 0;
    // Both operands are in 1/10000, so the product is in 1/100,000,000 Junk. For example, 25000 *
    // 15000 = 375,000,000, and a remainder of 50,000,000 makes 425,000,000: 4 Junk with 25,000,000
    // carried.
    if (__builtin_mul_overflow(n, static_cast<uint64_t>(f), &m) || __builtin_add_overflow(m, remainder, &t))
        return VN_REG_CONFLICT;
    const uint64_t F = context->final_factor_10000;
    if (F != 0) {
        // Keeps the main product within half the remaining range, which leaves room for the small
        // last term added below.
        if (m / kUnit > (UINT64_MAX - remainder) / 2 / F) return VN_REG_CONFLICT;
        // Splitting m avoids forming the full m * F. The carried remainder is not scaled: m =
        // 375,000,000 and F = 5000 give 187,500,000 before it is added.
        t = F * (m / kUnit) + remainder + F * (m % kUnit) / kUnit;
    }
    // At the cap the fraction is dropped, so nothing carries over to the next payout.
    if (t > kLastBelowMax) {
        *result = VnPayoutResult{kMaxJunk, 0};
    } else {
        *result = VnPayoutResult{static_cast<uint32_t>(t / kJunk), static_cast<uint32_t>(t % kJunk)};
    }
    return VN_REG_OK;
}

VnRegResult vn_economy_policy_notify(const VnPayoutContext* context, const VnPayoutResult* result) {
    const VnRegResult checked = CheckContext(context, result);
    if (checked != VN_REG_OK) return checked;
    if (result->junk > kMaxJunk || result->remainder > kMaxRemainder) return VN_REG_BAD_ARGUMENT;
    // A new generation restarts the sequence. Within one, after operation 7 another 7 or a 5 is a
    // conflict, while 8 is accepted.
    if (context->generation != s_generation) {
        s_generation = context->generation;
        s_last_operation = 0;
    } else if (context->operation <= s_last_operation) {
        return VN_REG_CONFLICT;
    }
    if (!vn_reg_readonly_begin()) return VN_REG_WRONG_PHASE;
    // Recorded only once the window is open, so a call refused for its phase can be repeated with
    // the same operation.
    s_last_operation = context->operation;
    const int entries = vn_reg_count(VN_REG_CONTENT);
    for (int i = 0; i < entries; ++i) {
        const VnEconomyPolicyDef* d = OfKind(i, VN_POLICY_OBSERVER);
        if (d == nullptr) continue;
        const VnPayoutContext copy = *context;
        const VnPayoutResult out = *result;
        d->observer(&copy, &out);
    }
    vn_reg_readonly_end();
    return VN_REG_OK;
}

// Without registry access the old state stays. Otherwise the next non-zero operation of the
// current generation is accepted.
void vn_economy_policy_reset() {
    if (vn_reg_access() != VN_REG_OK) return;
    s_last_operation = 0;
    s_generation = vn_reg_generation();
}
