// The battle payout engine: once per won battle under an active playstyle it
// decides the extra Junk, one bonus item and one Junk bundle, changing only
// the progress and its output. The extra Junk is priced by the host's payout
// policies through the function in the input.
#pragma once

#include <cstdint>

#include "host/vn_economy_policy.h"
#include "vn_econ_config.h"

using VnEconPricing = int (*)(const VnPayoutContext* context, VnPayoutResult* result);

struct VnEconBattleIn {
    uint32_t exp;
    uint32_t wallet_room;  // Junk the counter can still take
    uint32_t generation;   // the content registry's generation
    uint32_t hits;
    uint32_t held_super_tool;
    uint32_t held_permits;
    uint32_t held_tools;
    uint8_t boss;
    uint8_t has_list;
    uint8_t scavenger;
    uint8_t lucky_find;
    uint8_t tool_kit;
    uint8_t econ_missing;  // bit i: economy effect i not yet unlocked
    uint8_t econ_guarantee;
    uint8_t permit_guarantee;
    VnEconPricing preview;
};
static_assert(sizeof(VnEconBattleIn) == 48);

struct VnEconBattleOut {
    uint32_t junk;  // paid now
    uint8_t notify;
    uint8_t paused;
    uint8_t preview_failed;
    VnPayoutContext context;
    VnPayoutResult result;
};
static_assert(sizeof(VnEconBattleOut) == 56);

// Pending kinds and the slots they go to.
inline constexpr uint8_t VN_ECON_PENDING_ITEM = 1;
inline constexpr uint8_t VN_ECON_PENDING_EFFECT = 2;
inline constexpr uint8_t VN_ECON_PENDING_PERMIT = 3;
inline constexpr uint8_t VN_ECON_PENDING_BUNDLE = 4;
inline constexpr uint8_t VN_ECON_PENDING_PAYMENT = 5;

void vn_econ_battle(const VnEconConfig* config, VnEconProgress* progress, const VnEconBattleIn* in,
                    VnEconBattleOut* out);
void vn_econ_seed(VnEconProgress* progress, uint32_t seed);
// One xorshift step (a state of 0 taken as 1); the new state.
uint32_t vn_econ_xorshift(uint32_t x);
