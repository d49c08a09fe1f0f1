// The payout engine: three xorshift streams, a currency step priced by the
// host's policies, a bonus item with its pity counters, and a bundle drop.
#include "vn_econ_engine.h"

#include <cstring>

namespace {

// Percent chances by the number of tools held, from 0 to 4.
constexpr uint8_t s_tool_chance[5] = {85, 65, 40, 20, 10};
constexpr uint32_t s_econ_weight[4] = {1, 2, 4, 3};
// The bases lie four apart to leave room for grades 0 to 3: base 29 covers 29 to 32.
constexpr uint16_t kBoosterBase[6] = {29, 33, 37, 41, 45, 49};
constexpr uint16_t kSuperToolKit = 54, kModPermit = 55, kTool = 22, kSuperJunk = 11, kDuperJunk = 12;
constexpr uint32_t kScavengerFactor = 15000;
constexpr uint8_t kPityCap = 250;

// The largest multiple of n in reach, so that the remainders below it are evenly spread:
// 4294960000 for n = 10000. n must not be zero.
uint32_t limit_of(uint32_t n) { return 0xFFFFFFFFu - (0xFFFFFFFFu % n); }

// A draw below a fixed n (10000, 100, 6): one step, and one more when the
// first is at or above the limit, taken as it is.
uint32_t draw(uint32_t* stream, uint32_t n) {
    uint32_t v = vn_econ_xorshift(*stream);
    if (v >= limit_of(n)) v = vn_econ_xorshift(v);
    *stream = v;
    return v % n;
}

// The weighted pick's draw: steps until the value is below the limit.
uint32_t draw_repeating(uint32_t* stream, uint32_t n) {
    const uint32_t limit = limit_of(n);
    uint32_t v = *stream;
    do {
        v = vn_econ_xorshift(v);
    } while (v >= limit);
    *stream = v;
    return v % n;
}

void pity_up(uint8_t* counter) {
    // Stopping at the cap keeps the byte from wrapping to 0 and losing the pity gathered.
    if (*counter < kPityCap) ++*counter;
}

void currency(const VnEconConfig& c, VnEconProgress& p, const VnEconBattleIn& in, VnEconBattleOut& out) {
    VnEconPending& waiting = p.pending[2];
    // A waiting payment comes first and is paid whole or not at all; either way this battle earns
    // no new income.
    if (waiting.kind == VN_ECON_PENDING_PAYMENT) {
        if (in.wallet_room < waiting.amount) {
            out.paused = 1;
        } else {
            out.junk = waiting.amount;
            std::memset(&waiting, 0, sizeof waiting);
        }
        return;
    }
    const uint32_t income = in.boss ? c.boss_income : c.income;
    if (!(c.flags & VN_ECON_EXTRA_INCOME) || income == 0 || p.next_sequence == VN_ECON_SEQUENCE_STOP ||
        in.preview == nullptr)
        return;
    // Drawn on a copy, so a failed preview leaves the stored stream unmoved and the next battle
    // repeats the same roll.
    uint32_t stream = p.rng_payment;
    if (c.payment_chance < 10000 && draw(&stream, 10000) >= c.payment_chance) {
        p.rng_payment = stream;
        return;
    }
    // In 64 bits: a performance bonus of up to 65535 per cent on an income of
    // up to 65535 passes 32 bits long before the cap.
    uint64_t nominal = uint64_t{income} * 10000;
    // Each hit below four adds a quarter of the bonus. Income 100, bonus 50 and 1 hit give 1000000
    // + 50 * 3 * 100 * 25 = 1375000, which is 137.5 Junk.
    if ((c.flags & VN_ECON_PERFORMANCE) && in.hits < 4)
        nominal += uint64_t{c.performance_pct} * (4 - in.hits) * income * 25;
    if (nominal > 0xFFFFFFFFu) nominal = 0xFFFFFFFFu;
    VnPayoutContext& ctx = out.context;
    ctx.api = {1, sizeof(VnPayoutContext)};
    ctx.generation = in.generation;
    ctx.operation = p.next_sequence;
    ctx.nominal_10000 = static_cast<uint32_t>(nominal);
    ctx.remainder = p.remainder;
    ctx.final_factor_10000 = in.scavenger ? kScavengerFactor : 0;
    ctx.configurable = 1;
    ctx.boss = in.boss ? 1 : 0;
    if (in.preview(&ctx, &out.result) != 0) {
        out.preview_failed = 1;
        return;
    }
    p.rng_payment = stream;
    // Kept even when no whole Junk comes out, so that small fractions add up over several battles.
    p.remainder = out.result.remainder;
    if (out.result.junk == 0) return;
    if (in.wallet_room < out.result.junk) {
        waiting = {VN_ECON_PENDING_PAYMENT, 0, 0, 0, 0, out.result.junk, p.next_sequence};
        out.paused = 1;
    } else {
        out.junk = out.result.junk;
    }
    // Moved on only after the waiting entry took the old number, which keeps its sequence below
    // the next one.
    ++p.next_sequence;
    out.notify = 1;
}

uint16_t pick_effect(VnEconProgress& p, uint8_t missing) {
    uint32_t sum = 0;
    // At least one of the four low bits must be set, or the sum would be zero and limit_of would
    // divide by it.
    for (int i = 0; i < 4; ++i)
        if (missing & (1u << i)) sum += s_econ_weight[i];
    uint32_t v = draw_repeating(&p.rng_item, sum);
    // With bits 1 and 3 set the sum is 5: draws 0 and 1 pick effect 1, draws 2 to 4 pick effect 3.
    for (uint16_t i = 0; i < 4; ++i) {
        if (!(missing & (1u << i))) continue;
        if (v < s_econ_weight[i]) return i;
        v -= s_econ_weight[i];
    }
    return 3;  // not reached: the weights of the set bits sum above v
}

void bonus_item(const VnEconConfig& c, VnEconProgress& p, const VnEconBattleIn& in) {
    // While an earlier item is still pending nothing is drawn and the dry counter stands still.
    if (p.pending[0].kind != 0 || !(c.flags & VN_ECON_BONUS_ITEMS) || !in.has_list ||
        p.next_sequence == VN_ECON_SEQUENCE_STOP)
        return;
    // With a guarantee of 10 the hit comes at the latest when dry is 9, and then without a draw. A
    // lucky find counts a miss twice and so shortens the wait.
    bool hit = c.item_guarantee != 0 && uint32_t{p.dry} + 1 >= c.item_guarantee;
    if (!hit && c.item_chance != 0) hit = draw(&p.rng_item, 10000) < c.item_chance;
    if (!hit) {
        const uint32_t dry = uint32_t{p.dry} + (in.lucky_find ? 2 : 1);
        p.dry = static_cast<uint16_t>(dry > 65535 ? 65535 : dry);
        return;
    }
    p.dry = 0;
    auto chance = [&p](uint32_t pct) { return draw(&p.rng_item, 100) < pct; };
    enum { kEffect, kSuperTool, kPermit, kToolItem, kBooster } choice = kBooster;
    // The first choice that succeeds wins, and the booster is what remains. Conditions before a
    // chance skip its draw, so reordering them would change all later rolls of the stream.
    if (in.econ_missing != 0 && ((in.econ_guarantee != 0 && uint32_t{p.effect_progress} + 1 >= in.econ_guarantee) ||
                                 chance(15))) {
        choice = kEffect;
    } else if (in.held_super_tool == 0 && chance(6)) {
        choice = kSuperTool;
    } else if (in.held_permits < 2 &&
               ((in.permit_guarantee != 0 && uint32_t{p.permit_progress} + 1 >= in.permit_guarantee) || chance(15))) {
        choice = kPermit;
    } else if (!in.tool_kit && in.held_tools <= 4 && chance(s_tool_chance[in.held_tools])) {
        choice = kToolItem;
    }
    // Pity grows only while an effect is still missing, and each item of another sort adds one.
    if (in.econ_missing != 0) {
        if (choice == kEffect)
            p.effect_progress = 0;
        else
            pity_up(&p.effect_progress);
    }
    if (in.held_permits < 2) {
        if (choice == kPermit)
            p.permit_progress = 0;
        else
            pity_up(&p.permit_progress);
    }
    VnEconPending e{};
    e.amount = 1;
    e.sequence = p.next_sequence;
    switch (choice) {
    case kEffect:
        e.kind = VN_ECON_PENDING_EFFECT;
        // For an effect the content is its index from 0 to 3, not an item number as in the other
        // cases.
        e.content = pick_effect(p, in.econ_missing);
        break;
    case kSuperTool:
        e.kind = VN_ECON_PENDING_ITEM;
        e.content = kSuperToolKit;
        break;
    case kPermit:
        e.kind = VN_ECON_PENDING_PERMIT;
        e.content = kModPermit;
        break;
    case kToolItem:
        e.kind = VN_ECON_PENDING_ITEM;
        e.content = kTool;
        break;
    case kBooster: {
        // Experience 59 gives grade 1, so base 29 becomes item 30; 60 gives grade 2.
        const uint16_t grade = in.exp < 20 ? 0 : in.exp < 60 ? 1 : in.exp < 150 ? 2 : 3;
        e.kind = VN_ECON_PENDING_ITEM;
        e.content = static_cast<uint16_t>(kBoosterBase[draw(&p.rng_item, 6)] + grade);
        break;
    }
    }
    p.pending[0] = e;
    ++p.next_sequence;
}

void bundle(const VnEconConfig& c, VnEconProgress& p, const VnEconBattleIn& in) {
    const bool super_on = (c.flags & VN_ECON_SUPER_DROPS) != 0;
    const bool duper_on = (c.flags & VN_ECON_DUPER_DROPS) != 0;
    if (!super_on && !duper_on) return;
    const uint32_t super = super_on ? c.super_chance : 0;
    const uint32_t duper = duper_on ? c.duper_chance : 0;
    if (p.pending[1].kind != 0 || super + duper == 0 || !in.has_list || p.next_sequence == VN_ECON_SEQUENCE_STOP)
        return;
    // One draw decides both: with Super 300 and Duper 100, 0 to 299 is Super, 300 to 399 Duper and
    // the rest nothing.
    const uint32_t r = draw(&p.rng_bundle, 10000);
    uint16_t content = 0;
    if (r < super)
        content = kSuperJunk;
    else if (r < super + duper)
        content = kDuperJunk;
    if (content == 0) return;
    p.pending[1] = {VN_ECON_PENDING_BUNDLE, 0, 0, content, 0, 1, p.next_sequence};
    ++p.next_sequence;
}

}  // namespace

uint32_t vn_econ_xorshift(uint32_t x) {
    // Zero would map to itself forever, so it is replaced before the shifts.
    if (x == 0) x = 1;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

void vn_econ_battle(const VnEconConfig* config, VnEconProgress* progress, const VnEconBattleIn* in,
                    VnEconBattleOut* out) {
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    if (config == nullptr || progress == nullptr || in == nullptr || out == nullptr) return;
    // The order fixes who gets the lower sequence numbers. Each step has its own stream, so one
    // step's draws don't shift another's.
    currency(*config, *progress, *in, *out);
    bonus_item(*config, *progress, *in);
    bundle(*config, *progress, *in);
}

void vn_econ_seed(VnEconProgress* progress, uint32_t seed) {
    if (progress == nullptr) return;
    uint32_t* streams[3] = {&progress->rng_payment, &progress->rng_item, &progress->rng_bundle};
    for (uint32_t i = 1; i <= 3; ++i) {
        // The different offsets and the mixing turn one seed into three separate streams; a result
        // of zero is replaced below because the state check refuses it.
        uint32_t v = seed + i * 0x9E3779B9u;
        v ^= v >> 16;
        v *= 0x85EBCA6Bu;
        v ^= v >> 13;
        v *= 0xC2B2AE35u;
        v ^= v >> 16;
        *streams[i - 1] = v == 0 ? 0x6D2B79F5u : v;
    }
}
