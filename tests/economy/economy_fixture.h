// The economy mod started alone on the real host over the game double, with
// a loaded game, the Normal legacy difficulty and the module state of a
// fresh start; and the hex helpers of the model tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game_double.h"
#include "host/ui/vn_toast_testing.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_mods.h"
#include "host/vn_save_state.h"
#include "scratch_dir.h"
#include "vn_economy/vn_loot.h"

namespace economytest {

// Brings up the real host with a module table that holds just the economy mod, over a game double.
// SetUp first clears what earlier tests left in globals, then hands the host its table, toggles
// and scratch directory, and starts it before the game counts as loaded. TearDown takes the table
// away from the host before the members that own it are destroyed. Unhex and Hex turn text into
// raw bytes and back.
class EconomyHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        vn_loot_reset_for_test();
        vn_toast_recorded_clear();
        const VnMod* economy = nullptr;
        for (int i = 0; g_vn_mods[i] != nullptr; ++i)
            if (std::strcmp(g_vn_mods[i]->id, "vn_economy") == 0) economy = g_vn_mods[i];
        ASSERT_NE(economy, nullptr);
        table_ = std::make_unique<gamedouble::TestModTable>(
            std::vector<gamedouble::TestMod>{gamedouble::FromMod(*economy)});
        gamedouble::ResetHost(table_.get(), gamedouble::Toggles().AllMods(true), dir_.path());
        vn_hooks_reset();
        vn_save_reset_state();
        // Set after the resets, so that none of them can overwrite it, and before the host starts.
        vn_loot_state()->preset = 1;  // Normal: prices as given
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
        game_.Loaded();
    }
    void TearDown() override {
        gamedouble::ResetHost(nullptr, gamedouble::Toggles::None());
        vn_hooks_reset();
        vn_save_reset_state();
        vn_loot_reset_for_test();
        vn_toast_recorded_clear();
    }
    // Index 0 is the newest toast; the empty string stands for none recorded.
    static std::string LastToast() { return vn_toast_recorded_count() > 0 ? vn_toast_recorded(0) : ""; }

    testenv::ScratchDir dir_{"vn-economy"};
    gamedouble::GameDouble game_;
    std::unique_ptr<gamedouble::TestModTable> table_;
};

// Takes two digits a byte, so "0aff" with size 2 gives 0x0a, 0xff; a string of another length
// returns false with nothing written.
inline bool Unhex(const std::string& hex, void* out, size_t size) {
    if (hex.size() != 2 * size) return false;
    auto* b = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return true;
}

// Writes the high nibble first in lower case, so 0x0b becomes "0b", which Unhex reads back.
inline std::string Hex(const void* data, size_t size) {
    static const char* kDigits = "0123456789abcdef";
    std::string s;
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        s += kDigits[b[i] >> 4];
        s += kDigits[b[i] & 15];
    }
    return s;
}

}  // namespace economytest
