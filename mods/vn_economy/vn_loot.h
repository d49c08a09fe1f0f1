// The economy mod's Junk wallet: Junk (item 20) kept in a counter of 0 to
// 99999 beside the inventory. Every road by which Junk would enter the bag
// pays it into the counter, the workshop character's hand-in is served from
// it, and the services "junk" and "wallet" let other mods spend and earn it.
#pragma once

#include <cstdint>

#include "vn_econ_config.h"
#include "vn_junk.h"

inline constexpr uint32_t VN_JUNK_MAX = 99999;
inline constexpr int VN_ITEM_JUNK = 20;
inline constexpr int VN_ITEM_SUPER_JUNK = 11;
inline constexpr int VN_ITEM_DUPER_JUNK = 12;

// The payload of the save record "vn_economy.loot" version 1.
struct VnLootPersistent {
    uint32_t junk;
    uint16_t steal_bank;
    uint16_t hits[7];
    uint16_t rare_dry;
    uint16_t rare_carry;
    uint32_t rng;
    uint16_t charm_left;
    uint8_t preset;  // legacy difficulty: 0 Relaxed, 1 Normal, 2 Grind
    uint8_t disabled;
    uint8_t econ_since;
    uint8_t permit_since;
    uint8_t zero[2];
};
static_assert(sizeof(VnLootPersistent) == 36);

// The battle rewards mod's view of its fields in the record.
struct VnRewardState {
    uint16_t hits[7];
    uint16_t rare_dry;
    uint16_t rare_carry;
    uint16_t pad;
    uint32_t rng;
    uint16_t charm_left;
    uint8_t econ_since;
    uint8_t permit_since;
};
static_assert(sizeof(VnRewardState) == 28);

struct VnWalletApi {
    uint32_t struct_size;  // 64; users refuse a smaller table
    void (*get_rewards)(VnRewardState* out);
    void (*put_rewards)(const VnRewardState* in);
    int (*preset)();
    void (*battle_junk)(uint32_t n);
    const VnEconState* (*policy)();
    void (*policy_commit)(const VnEconProgress* progress);
    uint32_t (*room)();
};
static_assert(sizeof(VnWalletApi) == 64);

// Registers the Economy rows, the services, the hooks and the save record.
int vn_loot_register(const char* mod_id);

int vn_loot_enabled();
uint32_t vn_loot_junk();
int vn_loot_spend_junk(uint32_t n);
void vn_loot_give_junk(uint32_t n);
int vn_loot_armor_has(int effect);
uint32_t vn_loot_price(uint32_t base);
int vn_loot_hollis_waiting();
int vn_loot_handin_blocked();
void vn_loot_econ_context(VnEconContext* out);
void vn_loot_tick();

// Hook handlers (each returns 0).
int vn_on_rewards_early(void* ctx, void* user);
int vn_on_rewards_late(void* ctx, void* user);
int vn_on_slot_row(void* ctx, void* user);
int vn_on_steal(void* ctx, void* user);
int vn_on_item_add(void* ctx, void* user);
int vn_on_item_count(void* ctx, void* user);
int vn_on_inv_command(void* ctx, void* user);
int vn_on_save_read(void* ctx, void* user);

// Actions of the rows.
void vn_take_out_junk();
void vn_give_100();
void vn_give_1000();

// Save record callbacks (null: the module's own record).
int vn_save_check(void* data);
void vn_save_reset(void* data);
int vn_save_upgrade(void* data, const uint8_t* old, uint32_t old_size, uint32_t old_version);

// Legacy tail records carry their fields under check words masked with
// these two constants; a test puts its own in through the seam.
struct VnLootLegacyMasks {
    uint32_t main;
    uint32_t extension;
};
extern const VnLootLegacyMasks kVnLootLegacyMasks;
void vn_loot_set_legacy_masks_for_test(const VnLootLegacyMasks* masks);  // null: the named constants

// The module's record and the switch, for tests.
VnLootPersistent* vn_loot_state();
void vn_loot_set_enabled(int on);
// Back to the state of a fresh start (tests run the host several times).
void vn_loot_reset_for_test();
