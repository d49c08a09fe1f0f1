// Playstyles of the economy mod: the payout engine's configuration, the five
// built-in playstyles, presets of other mods turned into configurations,
// validation with its reasons, comparison, apply and preview, and the stored
// state with its 160-byte encoding.
#pragma once

#include <cstddef>
#include <cstdint>

struct VnEconomyPreset;

enum VnEconResult : int {
    VN_ECON_OK = 0,
    VN_ECON_BAD_ENGINE = 1,
    VN_ECON_BAD_ROUTE = 2,
    VN_ECON_BAD_FLAGS = 3,
    VN_ECON_BAD_PRICE = 4,
    VN_ECON_BAD_CHANCE = 5,
    VN_ECON_BUNDLE_CHANCES = 6,
    VN_ECON_ROUTE_NEEDS_COUNTER = 7,
    VN_ECON_REDEEM_ZERO = 8,
    VN_ECON_STEAL_ZERO = 9,
    VN_ECON_PERFORMANCE_NO_INCOME = 10,
    VN_ECON_NEVER_PAYS = 11,
    VN_ECON_BAD_ALGORITHM = 12,
    VN_ECON_BAD_KEY = 13,
    VN_ECON_BAD_PRESET = 14,
    VN_ECON_BAD_STATE = 15,
    VN_ECON_NOT_FREE_FIELD = 16,
    VN_ECON_STORE_REFUSED = 17,
};

enum VnEconTransition : int {
    VN_ECON_NO_CHANGE = 0,
    VN_ECON_ENTER_NEW = 1,
    VN_ECON_WITHIN_NEW = 2,
    VN_ECON_RETURN_ENHANCED = 3,
};

// Switches of a configuration.
inline constexpr uint16_t VN_ECON_EXTRA_INCOME = 0x01;
inline constexpr uint16_t VN_ECON_BONUS_ITEMS = 0x02;
inline constexpr uint16_t VN_ECON_SUPER_DROPS = 0x04;
inline constexpr uint16_t VN_ECON_DUPER_DROPS = 0x08;
inline constexpr uint16_t VN_ECON_REDEEM_SUPER = 0x10;
inline constexpr uint16_t VN_ECON_REDEEM_DUPER = 0x20;
inline constexpr uint16_t VN_ECON_PERFORMANCE = 0x40;
inline constexpr uint16_t VN_ECON_EMPTY_STEAL = 0x80;

inline constexpr size_t VN_ECON_KEY = 48;
inline constexpr size_t VN_ECON_ENCODED = 160;

struct VnEconConfig {
    uint8_t engine;     // 0 off ("Enhanced"), 1 the payout engine
    uint8_t route;      // 0 the game's Junk to the counter, 1 it stays in the bag
    uint8_t algorithm;  // 1 the only one
    uint8_t reserved;
    uint16_t flags;
    uint16_t price_pct;
    uint16_t income;
    uint16_t boss_income;
    uint16_t payment_chance;  // 1/10000
    uint16_t item_chance;     // 1/10000
    uint16_t item_guarantee;
    uint16_t super_chance;  // 1/10000
    uint16_t duper_chance;  // 1/10000
    uint16_t super_value;
    uint16_t duper_value;
    uint16_t performance_pct;
    uint16_t steal_junk;
    char key[VN_ECON_KEY];
};
static_assert(sizeof(VnEconConfig) == 78);

struct VnEconPending {
    uint8_t kind;  // 1 item, 2 economy effect, 3 Mod Permit, 4 Junk bundle, 5 waiting payment
    uint8_t origin;
    uint16_t flags;
    uint16_t content;
    uint16_t reserved;
    uint32_t amount;
    uint32_t sequence;
};
static_assert(sizeof(VnEconPending) == 16);

struct VnEconProgress {
    uint32_t rng_payment;
    uint32_t rng_item;
    uint32_t rng_bundle;
    uint16_t dry;
    uint8_t effect_progress;
    uint8_t permit_progress;
    uint32_t remainder;      // 1/100,000,000 Junk
    uint32_t next_sequence;  // 0xFFFFFFFF stops all payouts
    VnEconPending pending[3];
};
static_assert(sizeof(VnEconProgress) == 72);

struct VnEconState {
    VnEconConfig config;
    VnEconProgress progress;
    uint8_t initialized;
};
static_assert(sizeof(VnEconState) == 156);

// What the settings page's preview is told of the held bundles and the
// legacy difficulty (filled by the loot module).
struct VnEconContext {
    uint32_t held_super;
    uint32_t held_duper;
    uint16_t enhanced_price_pct;
    uint16_t legacy_carried;
};
static_assert(sizeof(VnEconContext) == 12);

struct VnEconPreview {
    VnEconResult result;
    VnEconTransition transition;
    uint32_t redeem_super;
    uint32_t redeem_duper;
    uint32_t redeem_junk;
    uint16_t price_from;
    uint16_t price_to;
    uint8_t freezes_legacy_carried;
    uint8_t first_opt_in;
};
static_assert(sizeof(VnEconPreview) == 28);

inline constexpr uint32_t VN_ECON_SEQUENCE_STOP = 0xFFFFFFFFu;
inline constexpr uint32_t VN_ECON_REMAINDER_LIMIT = 100000000u;

int vn_econ_builtin_count();
const char* vn_econ_builtin_name(int i);
VnEconResult vn_econ_builtin(int i, unsigned price, VnEconConfig* out);
VnEconResult vn_econ_from_preset(const char* key, const VnEconomyPreset* preset, unsigned price, VnEconConfig* out);
VnEconResult vn_econ_validate(const VnEconConfig* config);
const char* vn_econ_reason(int result);
int vn_econ_same_settings(const VnEconConfig* a, const VnEconConfig* b);
int vn_econ_match_builtin(const VnEconConfig* config);
VnEconResult vn_econ_apply(VnEconState* state, const VnEconConfig* target, int free_field, int (*enable_store)(void));
void vn_econ_preview(const VnEconState* state, const VnEconConfig* target, const VnEconContext* context,
                     VnEconPreview* out);
void vn_econ_encode(const VnEconState* state, uint8_t out[VN_ECON_ENCODED]);
VnEconResult vn_econ_decode(const uint8_t in[VN_ECON_ENCODED], VnEconState* state);
VnEconResult vn_econ_state_validate(const VnEconState* state);
void vn_econ_state_reset(VnEconState* state);
