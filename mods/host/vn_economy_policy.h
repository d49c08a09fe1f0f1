// Payout policies: mods change a battle's Junk payout (modifiers), hear the
// final payout (observers) or describe a playstyle (presets). The payout is
// combined in exact fixed point: Junk in 1/10000 before the factors and in
// 1/100,000,000 after, with the fraction carried from one payout to the next.
//
// Used only after the registry seal; every call into a mod's function runs
// inside the registry's read-only window.
#pragma once

#include <cstdint>

#include "vn_content_api.h"
#include "vn_registry.h"

inline constexpr uint8_t VN_POLICY_MODIFIER = 1;
inline constexpr uint8_t VN_POLICY_OBSERVER = 2;
inline constexpr uint8_t VN_POLICY_PRESET = 3;
inline constexpr uint8_t VN_ECON_ALGORITHM_1 = 1;

// One payout, as the caller hands it to the policies.
struct VnPayoutContext {
    VnApiHeader api;
    uint32_t generation;          // the registry generation the caller read
    uint64_t operation;           // non-zero, increasing within a generation
    uint32_t nominal_10000;       // the payout before policies, 1/10000 Junk
    uint32_t remainder;           // carried fraction, 1/100,000,000 Junk
    uint32_t final_factor_10000;  // a last factor, 0 for none
    uint8_t configurable;         // must be 1
    uint8_t boss;                 // 0 or 1
};
static_assert(sizeof(VnPayoutContext) == 40);

// What a modifier adds: whole Junk, and a factor (10000 unchanged).
struct VnPayoutContribution {
    uint32_t add_junk;      // at most 65535
    uint32_t factor_10000;  // at most 40000
};
static_assert(sizeof(VnPayoutContribution) == 8);

struct VnPayoutResult {
    uint32_t junk;       // whole Junk, at most 99999
    uint32_t remainder;  // 1/100,000,000 Junk
};
static_assert(sizeof(VnPayoutResult) == 8);

// A playstyle; its meaning is the economy mod's.
struct VnEconomyPreset {
    VnApiHeader api;
    uint16_t battle_junk;
    uint16_t boss_junk;
    uint16_t super_value;
    uint16_t duper_value;
    uint16_t bonus_chance_10000;
    uint16_t bonus_guarantee;
    uint16_t payment_chance_10000;
    uint16_t super_chance_10000;
    uint16_t duper_chance_10000;
    uint16_t performance_pct;
    uint16_t empty_steal_junk;
    uint8_t rare_drops;
    uint8_t extra_junk;
    uint8_t super_drops;
    uint8_t duper_drops;
    uint8_t redeem_super;
    uint8_t redeem_duper;
    uint8_t performance_bonus;
    uint8_t empty_steal;
    uint8_t native_to_counter;
    uint8_t algorithm;  // VN_ECON_ALGORITHM_1
};
static_assert(sizeof(VnEconomyPreset) == 40);

using VnPayoutModifier = VnRegResult (*)(const VnPayoutContext*, VnPayoutContribution*);
using VnPayoutObserver = void (*)(const VnPayoutContext*, const VnPayoutResult*);

struct VnEconomyPolicyDef {
    VnApiHeader api;
    char key[VN_DEF_KEY];
    char name[VN_DEF_NAME];
    uint8_t kind;  // VN_POLICY_MODIFIER, _OBSERVER or _PRESET
    VnPayoutModifier modifier;
    VnPayoutObserver observer;
    VnEconomyPreset preset;
};
static_assert(sizeof(VnEconomyPolicyDef) == 184);

VnRegResult vn_economy_policy_register(const char* batch, const VnEconomyPolicyDef* def);
const VnEconomyPolicyDef* vn_economy_policy_find(const char* key);
// Policies of one kind (1-3) in canonical order.
int vn_economy_policy_count(int kind);
const VnEconomyPolicyDef* vn_economy_policy_at(int kind, int index);
// The payout every modifier together gives, without side effects.
VnRegResult vn_economy_policy_preview(const VnPayoutContext* context, VnPayoutResult* result);
// Tells the observers the final payout, once per operation and generation.
VnRegResult vn_economy_policy_notify(const VnPayoutContext* context, const VnPayoutResult* result);
// SAVE_READ and NEW_GAME: forgets the last notified operation.
void vn_economy_policy_reset();
