// Sorting the workshop storage beside a full bag, as the storage screen does
// when the player asks for it: 100 storage entries by item order with the
// weapon and armour runs by stat, then the 50-entry bag in its mode, then
// the transfer list. It runs inside one menu frame, so the goal is under 1 %
// of the console's 33.4 ms field frame (334 us).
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

void BM_SortWorkshopStorageAndBag(benchmark::State& state) {
    LoadItemOnlyPack();
    std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
    std::mt19937 rng(7);
    auto fill = [&rng](ItemDataRecord& r, int32_t id) {
        r = ItemDataRecord{};
        r.iconId = 1;
        r.itemId = static_cast<uint8_t>(id);
        r.kind = static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 21)(rng));
        for (uint8_t& s : r.baseStats) s = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 200)(rng));
    };
    for (int32_t id = 1; id <= 255; ++id) fill(*Item_LookupBaseData(id - 1), id);
    InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
    for (int32_t n = 0; n < kEquipmentRecords; ++n) fill(inv.equipment[n], 1 + n);
    g_SaveRuntimeState.player.ilka.inventory_slot_count = kBagSlots;
    auto code = [&rng]() {
        return static_cast<int16_t>(std::uniform_int_distribution<int>(0, 1)(rng) != 0
                                        ? std::uniform_int_distribution<int>(1, 255)(rng)
                                        : 256 + std::uniform_int_distribution<int>(0, 127)(rng));
    };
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
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const double seconds = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
    state.counters["percent_of_field_frame"] = 100 * seconds / kFieldFrameSeconds;
    char label[96];
    std::snprintf(label, sizeof label, "%.3f us a sort, %.4f %% of the 33.4 ms field frame (goal 1 %%)", seconds * 1e6,
                  100 * seconds / kFieldFrameSeconds);
    state.SetLabel(label);
    ResidentPack_Reset();
}
BENCHMARK(BM_SortWorkshopStorageAndBag)->Unit(benchmark::kMicrosecond);

}  // namespace
