// Shared set-up of the game record tests: every global the record, the name
// windows and the save tail touch is kept and put back around each test, and
// a small resident pack gives the default name and a few item names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../text_pack_fixture.h"
#include "asset/resident.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/window.h"
#include "field/movement.h"
#include "log_fake.h"
#include "menu/input_queue.h"
#include "menu/widget.h"
#include "render/camera.h"
#include "save/save.h"
#include "script/script.h"
#include "time/game_time.h"

namespace recordtest {

// The bytes of one global, put back when the keeper ends.
class Kept {
public:
    template <typename T>
    explicit Kept(T& global)
        : at_(reinterpret_cast<uint8_t*>(&global)),
          bytes_(reinterpret_cast<uint8_t*>(&global), reinterpret_cast<uint8_t*>(&global) + sizeof(T)) {}
    ~Kept() { std::memcpy(at_, bytes_.data(), bytes_.size()); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

private:
    uint8_t* at_;
    std::vector<uint8_t> bytes_;
};

// Game text of plain letters.
inline std::vector<uint8_t> Text(const std::string& letters) {
    std::vector<uint8_t> t(letters.begin(), letters.end());
    t.push_back(0xFF);
    return t;
}

// A window's bytes as a string up to and including its terminator, or the
// whole room when there is none.
inline std::vector<uint8_t> WindowText(const uint8_t* w, int room) {
    std::vector<uint8_t> out;
    for (int i = 0; i < room; ++i) {
        out.push_back(w[i]);
        if (w[i] == 0xFF) break;
    }
    return out;
}

inline constexpr const char* kDefaultName = "Rhen";  // system text 30 of the test pack

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        kept_.clear();
        Keep(g_SaveRuntimeState);
        Keep(g_SaveMetadataWindowIndex);
        Keep(g_SaveMetadataCursor);
        Keep(g_SaveMetadataWindowLength);
        Keep(g_SaveMetadataSourceRecord);
        Keep(g_TextboxNameGlyphs);
        Keep(g_GameTimers);
        Keep(g_InventoryItemWorkspace);
        Keep(g_ScriptVariableBank);
        Keep(g_FieldMoveLock);
        Keep(g_SceneDispatchToken);
        Keep(g_GameStateBlock);
        Keep(g_GameState);
        Keep(g_GeomScroll);
        Keep(g_IlkaBattleState);
        Keep(g_SavedBattleStateTail);
        Keep(g_BattleEquipStateBlock);
        Keep(g_MenuItemContextFlag);
        Keep(g_MenuWidgetColumnLayoutMode);
        Keep(g_SaveIoCursor);
        Keep(g_MemCardFileBuffer);
        Keep(g_ResidentDataPack);
        saved_colour_ = Draw_GetBlendColor();
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        LoadPack();
    }

    void TearDown() override {
        Draw_BlendColor(saved_colour_);
        kept_.clear();  // the pack bytes come back before it is checked again
        ResidentPack_Reset();
        fakes::ClearLog();
    }

    template <typename T>
    void Keep(T& global) {
        kept_.push_back(std::make_unique<Kept>(global));
    }

    // A pack with only texts: system texts 0..30 (30 the default name) and
    // item names 0..3.
    static void LoadPack() {
        std::vector<std::vector<std::string>> tables(kResidentTextTables);
        for (int i = 0; i < 30; ++i) tables[1].push_back("S" + std::to_string(i));
        tables[1].push_back(kDefaultName);
        tables[2] = {"Rope", "Blade", "Coat", "Kit"};
        texttest::InstallTextOnlyPack(tables);  // the empty tables are refused; the texts stand
        fakes::ClearLog();
        ASSERT_TRUE(Text_LookupEditableName(4, kSaveDefaultNameText));
        ASSERT_TRUE(Text_LookupEditableName(8, 3));
    }

    std::vector<std::unique_ptr<Kept>> kept_;
    uint32_t saved_colour_ = 0;
};

}  // namespace recordtest
