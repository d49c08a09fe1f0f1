// Shared ground of the card block's tests: a small resident pack with a save
// icon and location names, card paths mapped without touching the disk, the
// save screens' call record, and a running game that can be filled with
// random state, snapshotted and put back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "card_folder_fixture.h"
#include "asset/resident.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "command_fixture.h"
#include "draw/resident_pack.h"
#include "field/movement.h"
#include "log_fake.h"
#include "lumo/os.h"
#include "menu/input_queue.h"
#include "modcard_fake.h"
#include "menu/widget.h"
#include "mods_fake.h"
#include "save_screen_probe.h"
#include "render/camera.h"
#include "save/save.h"
#include "script/script.h"
#include "text/scene_code.h"
#include "time/game_time.h"

namespace blocktest {

using Bytes = std::vector<uint8_t>;

inline constexpr int kIconBytes = 192;
inline uint8_t IconByte(int i) { return uint8_t(i * 7 + 3); }
inline constexpr int kMapsInPack = 1000;      // every three-digit map number
inline constexpr int kEveryMapLocation = 2;  // the location of every map

// The pack: the save icon (byte i = IconByte(i)), every map at location 2,
// location 2 named `name2` and location 15 (the map -1) named `name15`. The
// other tables are as small as their readers allow.
inline void InstallPack(const Bytes& name2, const Bytes& name15, bool with_icon = true) {
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    auto* base = reinterpret_cast<uint8_t*>(&g_ResidentDataPack);
    const int32_t text = int32_t(sizeof(ResidentTableDirectory));
    // Distinct system texts, so that the boxes a load opens tell their messages.
    const int32_t glyphs = text + savescreen::PutTextArea(base + text);
    const int32_t growth = glyphs;
    const int32_t level = growth + kStatGrowthCategories * kStatGrowthThresholds * 4;
    const int32_t exp = level + kIlkaLevelRows * int32_t(sizeof(IlkaLevelStats));
    const int32_t icon = exp + kIlkaLevelRows * 4;
    const int32_t spells = icon + (with_icon ? kIconBytes : 0);
    const int32_t maps = spells + kVorlaneSpellCount * int32_t(sizeof(VorlaneSpellEntry));
    const int32_t metrics = maps + kMapsInPack;
    const int32_t names = metrics;
    const int32_t dir[RESIDENT_TABLE_COUNT] = {0, text, glyphs, glyphs, growth, level,
                                               exp, icon, spells, maps, metrics, names};
    std::memcpy(&g_ResidentDataPack.directory, dir, sizeof dir);
    for (int i = 0; with_icon && i < kIconBytes; ++i) base[icon + i] = IconByte(i);
    std::memset(base + maps, kEveryMapLocation, kMapsInPack);
    // Name n follows the n-th zero; the rest of the pack is zero.
    uint8_t* p = base + names;
    for (int n = 0; n < 16; ++n) {
        const Bytes& name = n == kEveryMapLocation ? name2 : n == kNoLocationMapLocation ? name15 : Bytes{'L'};
        if (n > 0) {
            std::memcpy(p, name.data(), name.size());
            p += name.size();
        }
        *p++ = 0;
    }
    ResidentPack_Validate();
}

inline Bytes B(const char* s) { return Bytes(s, s + std::strlen(s)); }

// "ＥＸ館" in Shift-JIS: the name of location 15 in these tests.
inline const Bytes kName15 = {0x82, 0x64, 0x82, 0x77, 0x8A, 0xD9};
inline const char* const kName15Utf8 = "ＥＸ館";

using savetest::MapCardPath;

// The card path of port 0, style character '0' and the slot letter.
inline std::string CardPath(char slot_letter) {
    char path[64];
    std::snprintf(path, sizeof path, g_MemCardFilenameFormatPtr, 0, '0', slot_letter);
    return path;
}


// Everything a load may change: the record, the script variables, the field
// flags and move lock, the scene code, the run-wide state, the tint and the
// player's battle state with its two records.
struct GameSnapshot {
    Bytes record, variables, battle, action, armour, game_state;
    uint32_t field_flags = 0, move_lock = 0;
    int32_t scene = 0;
    uint8_t fade = 0;

    static Bytes Of(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return Bytes(b, b + n);
    }
    static GameSnapshot Take() {
        GameSnapshot s;
        s.record = Of(&g_SaveRuntimeState, sizeof g_SaveRuntimeState);
        s.variables = Of(g_ScriptVariableBank, sizeof g_ScriptVariableBank);
        s.battle = Of(&g_IlkaBattleState, sizeof g_IlkaBattleState);
        s.action = Of(&g_SavedBattleStateTail, sizeof g_SavedBattleStateTail);
        s.armour = Of(&g_BattleEquipStateBlock, sizeof g_BattleEquipStateBlock);
        s.game_state = Of(&g_GameState, sizeof g_GameState);
        s.field_flags = g_GameStateBlock.flags;
        s.move_lock = g_FieldMoveLock;
        s.scene = g_SceneDispatchToken;
        s.fade = g_GeomScroll.position.tint.fadeMode;
        return s;
    }
    void Put() const {
        std::memcpy(&g_SaveRuntimeState, record.data(), record.size());
        std::memcpy(g_ScriptVariableBank, variables.data(), variables.size());
        std::memcpy(&g_IlkaBattleState, battle.data(), battle.size());
        std::memcpy(&g_SavedBattleStateTail, action.data(), action.size());
        std::memcpy(&g_BattleEquipStateBlock, armour.data(), armour.size());
        std::memcpy(&g_GameState, game_state.data(), game_state.size());
        g_GameStateBlock.flags = field_flags;
        g_FieldMoveLock = move_lock;
        g_SceneDispatchToken = scene;
        g_GeomScroll.position.tint.fadeMode = fade;
    }
    bool operator==(const GameSnapshot&) const = default;
};

// A running game of random state whose inventory a load accepts: the bag
// holds base items only and nothing is equipped.
inline void FillGame(uint32_t seed) {
    std::mt19937 rng(seed);
    auto fill = [&rng](void* p, size_t n) {
        auto* b = static_cast<uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(rng());
    };
    SaveRuntimeState& r = g_SaveRuntimeState;
    std::memset(&r, 0, sizeof r);
    auto* bytes = reinterpret_cast<uint8_t*>(&r);
    fill(bytes, 0x2C);                                 // header and the first player stats
    fill(bytes + 0x10CC, 12);                          // loose ammunition counts
    fill(bytes + 0x1244, sizeof r - 0x1244);           // unused bytes and item-name windows
    r.player.ilka.inventory_slot_count = uint8_t(1 + rng() % 50);
    r.player.ilka.equipped_weapon_slot = -1;
    r.player.ilka.equipped_armor_slot = -1;
    for (int16_t& slot : r.player.runtime.inventory.slots) slot = int16_t(rng() % 256);
    fill(g_ScriptVariableBank, sizeof g_ScriptVariableBank);
    fill(g_IlkaBattleState.words, sizeof g_IlkaBattleState.words);
    g_IlkaBattleState.action = rng() % 2 ? &g_SavedBattleStateTail : nullptr;
    g_IlkaBattleState.attributes = rng() % 2 ? &g_BattleEquipStateBlock : nullptr;
    fill(&g_SavedBattleStateTail, sizeof g_SavedBattleStateTail);
    fill(&g_BattleEquipStateBlock, sizeof g_BattleEquipStateBlock);
    fill(reinterpret_cast<uint8_t*>(&g_GameState) + 4, 11);
    g_GameStateBlock.flags = uint32_t(rng());
    g_FieldMoveLock = uint32_t(rng());
    g_SceneDispatchToken = int32_t(Text_ParseBase32Id("ab0123"));
    g_GeomScroll.position.tint.fadeMode = uint8_t(rng());
}

// The block's CRC word recomputed the way a writer would (word zeroed).
inline void ResealBlock() {
    std::memset(g_MemCardFileBuffer + kSaveCrcOffset, 0, 4);
    const uint32_t crc = Save_CalcCrc16(kSaveBlockSize, g_MemCardFileBuffer);
    std::memcpy(g_MemCardFileBuffer + kSaveCrcOffset, &crc, 4);
}

// Keeps the globals these tests change and puts them back afterwards.
class BlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        kept_ = GameSnapshot::Take();
        kept_timers_ = GameSnapshot::Of(g_GameTimers, sizeof g_GameTimers);
        kept_workspace_ = GameSnapshot::Of(&g_InventoryItemWorkspace, sizeof g_InventoryItemWorkspace);
        kept_names_ = GameSnapshot::Of(&g_TextboxNameGlyphs, sizeof g_TextboxNameGlyphs);
        kept_context_ = g_MenuItemContextFlag;
        kept_style_ = g_SaveTitleStyleFlag;
        kept_path_cb_ = Lumo_AdjustPathGetCB();
        Lumo_AdjustPathCB(MapCardPath);
        InstallPack(B("X"), kName15);
        fakes::ResetModCard();
        fakes::ClearLog();
        // No menu panel is open; a load opens its boxes on the real framework.
        MenuWidget_InitPool();
        g_SaveTitleStyleFlag = 0;
    }
    void TearDown() override {
        Lumo_AdjustPathCB(kept_path_cb_);
        ResidentPack_Reset();
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        fakes::ResetModCard();
        fakes::ClearLog();
        kept_.Put();
        std::memcpy(g_GameTimers, kept_timers_.data(), kept_timers_.size());
        std::memcpy(&g_InventoryItemWorkspace, kept_workspace_.data(), kept_workspace_.size());
        std::memcpy(&g_TextboxNameGlyphs, kept_names_.data(), kept_names_.size());
        g_MenuItemContextFlag = kept_context_;
        g_SaveTitleStyleFlag = kept_style_;
        g_MemCardLoadSucceeded = 0;
        MenuWidget_InitPool();
        g_MenuDeferredCallback = nullptr;
    }

private:
    GameSnapshot kept_;
    Bytes kept_timers_, kept_workspace_, kept_names_;
    int32_t kept_context_ = 0, kept_style_ = 0;
    LumoAdjustPathCallback kept_path_cb_ = nullptr;
};

// Decodes each Shift-JIS byte string with Python's strict codec: the UTF-8
// text, or "!error" when a byte sequence is not Shift-JIS (a split character).
inline std::vector<std::string> DecodeSjis(const std::vector<Bytes>& texts) {
    std::string command =
        "/usr/bin/python3 -c 'import sys\n"
        "for h in sys.argv[1:]:\n"
        "    b = bytes.fromhex(h[1:])\n"
        "    try:\n"
        "        t = b.decode(\"shift_jis\")\n"
        "    except UnicodeDecodeError:\n"
        "        t = \"!error\"\n"
        "    sys.stdout.buffer.write(t.encode(\"utf-8\") + b\"\\n\")\n"
        "'";
    for (const Bytes& t : texts) {
        std::string hex = "x";
        char two[3];
        for (uint8_t c : t) {
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        command += " " + hex;
    }
    const testcmd::Outcome o = testcmd::Run(command);
    EXPECT_TRUE(testcmd::Succeeded(o));
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = o.output.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(o.output.substr(at, nl - at));
    EXPECT_EQ(lines.size(), texts.size()) << o.output;
    lines.resize(texts.size());
    return lines;
}

}  // namespace blocktest
