// The energy-power screen on the real widget framework: which powers the
// player may use (against an independent model of the rule, with a mod that
// turns one off), the cast question and its answers.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "battle/battle.h"
#include "battle/battle_commands.h"
#include "battle/battle_records.h"
#include "command_fixture.h"
#include "cue_table.h"
#include "draw/resident_pack.h"
#include "entity/entity.h"
#include "fakes/menu_screen_fixture.h"
#include "fakes/mods_fake.h"
#include "fakes/save_screen_probe.h"
#include "host/vn_hooks.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "menu/equip_screen.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/widget.h"

namespace powerstest {
namespace {

using menuscreen::List;
using menuscreen::Panel;
using menuscreen::Press;

constexpr int32_t kHookOff = 3;  // the test mod's power
// Index of the equipment record that Weapon() fills. The inventory names the same record as 256 +
// 5 = 261, so both uses must move together.
constexpr int32_t kWeaponRecord = 5;

// Copies through memcpy, so p needs no alignment; only the low 16 bits of v are kept.
void Put16(uint8_t* p, int32_t v) {
    const uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(p, &h, 2);
}

// Power n costs 4 n + 3.
void InstallPack() {
    // With the pack cleared first, nonzero directory offsets can only come from the two savescreen
    // calls below, so dir must be copied after them.
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    auto* base = reinterpret_cast<uint8_t*>(&g_ResidentDataPack);
    savescreen::PutTextArea(base + savescreen::kPackTextArea);
    savescreen::PutPackTables(99);
    int32_t dir[12];
    std::memcpy(dir, &g_ResidentDataPack.directory, sizeof dir);
    for (int32_t n = 0; n < kMenuPowerCount; ++n) {
        // dir[8] is the offset of a table with four bytes per power: a halfword 200 + n, then the
        // cost. Power 5 has its record at dir[8] + 20, holding 205 and 23.
        Put16(base + dir[8] + 4 * n, 200 + n);
        Put16(base + dir[8] + 4 * n + 2, 4 * n + 3);
    }
    ResidentPack_Validate();
}

class PowersTest : public ::testing::Test {
protected:
    void SetUp() override {
        menuscreen::LayPanels({8, 8, 1, 6, 6, 80, 16, 0});
        MenuInput_InitQueue();
        InstallPack();
        world_.Listen(cues_);
        g_MenuCommandResult = 0;
        g_BattleCmdStackTop = 0;
        Menu_SetBattleEquipMode(0);
        g_MenuItemSelectFlag = 0;
        // The global is about to point at a member of this fixture, which dies with the test, so
        // TearDown puts the old pointer back.
        saved_player_ = g_PlayerEntity;
        // Aims the player's state at core_, so values written by Energy() and the tests are what
        // code reading through g_PlayerEntity finds.
        player_.state = reinterpret_cast<FieldActorState*>(&core_);
        g_PlayerEntity = &player_;
        IlkaSaveState& r = g_SaveRuntimeState.player.ilka;
        r.equipped_weapon_slot = -1;
        r.equipped_armor_slot = -1;
        // The handler only ever clears the enabled flag, and only for kHookOff; the answer for
        // other powers stays as the caller computed it.
        mods_.other = [](int32_t hook, void* payload) {
            if (hook == VN_HOOK_POWER_AVAILABLE) {
                auto* p = static_cast<VnHookPowerAvailable*>(payload);
                if (p->power == kHookOff) *p->enabled = 0;
            }
            return 0;
        };
        arena_.Reset();
    }
    void TearDown() override {
        g_PlayerEntity = saved_player_;
        g_MenuItemSelectFlag = 0;
        g_BattleCmdStackTop = 0;
        g_MenuCommandResult = 0;
        Menu_SetBattleEquipMode(0);
    }

    // Both values are stored as 16.16 fixed point: 30 becomes 30 << 16 = 1966080. Arguments must
    // therefore stay below 32768.
    void Energy(int32_t avail, int32_t max) {
        core_.currentVn = avail << 16;
        core_.maxVn = max << 16;
    }
    // A negative kind means no weapon. Otherwise record kWeaponRecord is rebuilt, inventory slot 0
    // is pointed at it and that slot is equipped.
    void Weapon(int32_t kind, int32_t ammo) {
        IlkaSaveState& r = g_SaveRuntimeState.player.ilka;
        if (kind < 0) {
            r.equipped_weapon_slot = -1;
            return;
        }
        ItemDataRecord& w = g_SaveRuntimeState.player.runtime.inventory.equipment[kWeaponRecord];
        // Starts from an empty record, because the model test calls this thousands of times and
        // fields of the previous case must not leak into the next.
        w = ItemDataRecord{};
        w.iconId = 1;
        w.kind = static_cast<uint8_t>(kind);
        w.ammo = static_cast<uint16_t>(ammo);
        r.inventory_items[0] = static_cast<int16_t>(256 + kWeaponRecord);
        r.equipped_weapon_slot = 0;
    }

    CueTable cues_;
    savescreen::DrawArena arena_;
    Combatant core_{};
    FieldActor player_{};
    FieldActor* saved_player_ = nullptr;
    fakes::ModsScript mods_;
    menuscreen::MenuWorld world_;
};

// Every power under random energy, maximum, HP, flags, weapons and
// ammunition against the model's rule; the mod's power is always off.
TEST_F(PowersTest, AvailabilityMatchesTheModel) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/menu/power_rule_model.py", &model));
    // The script prints one case per line: twelve inputs, then the expected answer. Its last
    // argument, 3000, is the number of lines that the final check counts.
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " 107 3000");
    ASSERT_TRUE(testcmd::Succeeded(o)) << o.output;
    std::istringstream lines(o.output);
    int32_t cases = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream w(line);
        int32_t power, avail, max, hp, maxHp, flag, escape, kind, ammo, loose[3], expected;
        w >> power >> avail >> max >> hp >> maxHp >> flag >> escape >> kind >> ammo >> loose[0] >> loose[1] >> loose[2] >>
            expected;
        Energy(avail, max);
        IlkaSaveState& r = g_SaveRuntimeState.player.ilka;
        r.current_hp = static_cast<uint16_t>(hp);
        r.max_hp = static_cast<uint16_t>(maxHp);
        g_MenuItemSelectFlag = flag;
        core_.stateFlags = escape != 0 ? 1 << 9 : 0;
        Weapon(kind, ammo);
        // Loose ammunition goes into entries 1 to 3 of the workspace; entry 0 is not touched.
        for (int32_t c = 0; c < 3; ++c) g_InventoryItemWorkspace.ammo[1 + c].ammo = static_cast<uint16_t>(loose[c]);
        // The whole input line is added to a failure, so the case can be set up again by hand.
        ASSERT_EQ(Menu_CheckItemAffordable(power), expected) << line;
        ++cases;
    }
    // Without this count, a script that printed nothing would let the test pass with no case
    // compared.
    EXPECT_EQ(cases, 3000);
}

TEST_F(PowersTest, EdgeCases) {
    g_SaveRuntimeState.player.ilka.max_hp = 100;
    // A third of 90 is 30.
    Energy(30, 90);
    EXPECT_EQ(Menu_CheckItemAffordable(5), 1);
    // Power 5 costs 4 * 5 + 3 = 23 in the test pack, so 29 would still pay for it. The refusal
    // comes from the rule of a third, not from the price.
    Energy(29, 90);
    EXPECT_EQ(Menu_CheckItemAffordable(5), 0);
    // The healing powers wait for HP below the maximum.
    Energy(90, 90);
    // The dearest of these, power 18, costs 75, so 90 units of energy pay for each one and only HP
    // decides.
    for (int32_t power : {0, 1, 2, 18}) {
        g_SaveRuntimeState.player.ilka.current_hp = 100;
        EXPECT_EQ(Menu_CheckItemAffordable(power), 0) << power;
        g_SaveRuntimeState.player.ilka.current_hp = 99;
        EXPECT_EQ(Menu_CheckItemAffordable(power), 1) << power;
    }
    // A category-2 gun never takes power 6.
    Weapon(6, 30);
    // Loose ammunition and 30 loaded rounds are present for both guns, and power 6 costs 27 of 90
    // energy, so the weapon's kind alone changes the answer.
    g_InventoryItemWorkspace.ammo[2].ammo = 50;
    EXPECT_EQ(Menu_CheckItemAffordable(6), 0);
    Weapon(7, 30);
    EXPECT_EQ(Menu_CheckItemAffordable(6), 1);
}

// The screen lists the learned powers; no leaves it open with nothing cast,
// yes in battle closes it and queues the power.
TEST_F(PowersTest, CastQuestion) {
    // Bits 4 and 9 mark two learned powers, hence a list of two rows. The cursor starts on the
    // first, so confirming selects power 4.
    g_SaveRuntimeState.player.ilka.vorlane_spell_flags = (1u << 4) | (1u << 9);
    g_SaveRuntimeState.player.ilka.current_hp = 10;
    g_SaveRuntimeState.player.ilka.max_hp = 100;
    Energy(90, 90);
    Menu_SetBattleEquipMode(1);
    Menu_CreateSkillActionScreen(nullptr);
    MenuWidgetNode* list = List(kMenuPowersPanel);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(g_InvPackedListCount, 2);
    EXPECT_EQ(Press(kMenuPadConfirm), (std::vector<int32_t>{kMenuCueConfirm}));
    ASSERT_NE(Panel(kMenuLabelDialogPanel), nullptr);
    EXPECT_EQ(g_MenuSelectedSpell, 4);
    Press(kMenuPadCancel);  // no
    EXPECT_EQ(Panel(kMenuLabelDialogPanel), nullptr);
    EXPECT_NE(Panel(kMenuPowersPanel), nullptr);
    EXPECT_EQ(g_BattleCmdStackTop, 0);
    EXPECT_EQ(g_MenuCommandResult, 0);

    Press(kMenuPadConfirm);
    MenuWidgetNode* dialog = Panel(kMenuLabelDialogPanel);
    ASSERT_NE(dialog, nullptr);
    MenuWidgetNode* answers = MenuWidget_GetChild(dialog, 0);
    ASSERT_NE(answers, nullptr);
    // The cursor is put on yes directly, so the test does not depend on how the pad moves between
    // answers.
    answers->cursor_y = 0;  // yes
    answers->cursor_x = 0;
    Press(kMenuPadConfirm);
    // The result carries the power as an offset from a base, so this also proves that power 4 was
    // the one queued.
    EXPECT_EQ(g_MenuCommandResult, kMenuResultPowerBase + 4);
    EXPECT_EQ(Panel(kMenuPowersPanel), nullptr);
}

}  // namespace
}  // namespace powerstest
