// Two inventory operations that run inside one menu frame, so each must take
// under 1 % of the console's 33.4 ms field frame (334 us):
// - sorting the workshop storage beside a full bag, as the storage screen
//   does when the player asks for it: 100 storage entries by item order with
//   the weapon and armour runs by stat, then the 50-entry bag in its mode,
//   then the transfer list;
// - rebuilding the selectable masks of a full bag and a 128-entry override
//   list, which every move and every list change does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "asset/resident.h"
#include "draw/resident_pack.h"
#include "item/inventory_commands.h"
#include "item/item_actions.h"
#include "menu/save_state.h"

namespace {

constexpr double kFieldFrameSeconds = 33.4e-3;

// A pack holding only the base item records.
void LoadItemOnlyPack() {
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    constexpr int32_t kFirst = sizeof(ResidentTableDirectory);
    constexpr int32_t kAfterItems = kFirst + 255 * int32_t(sizeof(ItemDataRecord));
    ResidentTableDirectory& d = g_ResidentDataPack.directory;
    d.text = d.glyphDescriptors = d.itemBaseData = kFirst;
    d.statGrowth = d.levelStats = d.levelExp = d.saveIcon = d.vorlaneSpells = d.mapLocationIds = d.glyphMetrics =
        d.locationNames = kAfterItems;
    ResidentPack_Validate();
}

// Random base items and equipment records, and random codes naming them.
class RandomItems {
public:
    RandomItems() : rng_(7) {
        for (int32_t id = 1; id <= 255; ++id) Fill(*Item_LookupBaseData(id - 1), id);
        InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
        for (int32_t n = 0; n < kEquipmentRecords; ++n) Fill(inv.equipment[n], 1 + n);
    }
    int16_t Code() {
        return static_cast<int16_t>(std::uniform_int_distribution<int>(0, 1)(rng_) != 0
                                        ? std::uniform_int_distribution<int>(1, 255)(rng_)
                                        : 256 + std::uniform_int_distribution<int>(0, 127)(rng_));
    }

private:
    void Fill(ItemDataRecord& r, int32_t id) {
        r = ItemDataRecord{};
        r.iconId = 1;
        r.itemId = static_cast<uint8_t>(id);
        r.kind = static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 21)(rng_));
        r.flags = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 3)(rng_));
        for (uint8_t& s : r.baseStats) s = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 200)(rng_));
    }
    std::mt19937 rng_;
};

void Report(benchmark::State& state, std::chrono::steady_clock::duration elapsed, const char* what) {
    const double seconds = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
    state.counters["percent_of_field_frame"] = 100 * seconds / kFieldFrameSeconds;
    char label[96];
    std::snprintf(label, sizeof label, "%.3f us %s, %.4f %% of the 33.4 ms field frame (goal 1 %%)", seconds * 1e6,
                  what, 100 * seconds / kFieldFrameSeconds);
    state.SetLabel(label);
}

void BM_SortWorkshopStorageAndBag(benchmark::State& state) {
    LoadItemOnlyPack();
    std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
    RandomItems items;
    InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
    g_SaveRuntimeState.player.ilka.inventory_slot_count = kBagSlots;
    auto code = [&items] { return items.Code(); };
    std::array<int16_t, kWorkshopStorageSlots> storage{};
    std::array<int16_t, kBagSlots> bag{};
    for (int16_t& e : storage) e = code();
    for (int16_t& e : bag) e = code();
    Inv_ResetActiveList();

    int32_t choice = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Every frame starts from the same unsorted lists.
        std::copy(storage.begin(), storage.end(), inv.storage);
        std::copy(bag.begin(), bag.end(), inv.slots);
        g_SaveRuntimeState.player.ilka.equipped_weapon_slot = 3;
        g_SaveRuntimeState.player.ilka.equipped_armor_slot = 7;
        Inv_SortContainerItems(choice);
        choice ^= 1;
        benchmark::ClobberMemory();
    }
    Report(state, std::chrono::steady_clock::now() - started, "a sort");
    ResidentPack_Reset();
}
BENCHMARK(BM_SortWorkshopStorageAndBag)->Unit(benchmark::kMicrosecond);

void BM_RebuildSelectableMaskWith128EntryOverride(benchmark::State& state) {
    LoadItemOnlyPack();
    std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
    RandomItems items;
    g_SaveRuntimeState.player.ilka.inventory_slot_count = kBagSlots;
    for (int16_t& e : g_SaveRuntimeState.player.runtime.inventory.slots) e = items.Code();
    std::array<int16_t, kOverrideListMax> override{};
    for (int16_t& e : override) e = items.Code();
    Inv_SetActiveListOverride(override.data(), kOverrideListMax);
    Inv_SelectActiveList(0);

    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Inv_RebuildSelectableMask();
        benchmark::ClobberMemory();
    }
    Report(state, std::chrono::steady_clock::now() - started, "a rebuild");
    Inv_ResetActiveList();
    ResidentPack_Reset();
}
BENCHMARK(BM_RebuildSelectableMaskWith128EntryOverride)->Unit(benchmark::kMicrosecond);

}  // namespace
