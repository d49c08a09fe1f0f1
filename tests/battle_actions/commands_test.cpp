// Menu results, the command menu's undo stack, the energy left for powers,
// equipment changes and the write-back of HP and ammunition.
#include "commands_fixture.h"

namespace commandstest {
namespace {

// Checks what the battle menus hand back and what the command stack can take back. The tests call
// the inventory, command and dispatch functions directly, then read the globals these share: the
// menu result, the player's action and attribute blocks, the menu's record and the save data.
// Stack tests take an entry from BattleCmd_AllocSlot, fill in its opcode and payload, then undo it
// or read the energy it reserves. Because this state is global, a value left by one step carries
// into the next unless the test clears it.
constexpr int kWeaponSlot = 2;
constexpr int kArmourSlot = 4;

// Adds an equipped weapon and armour whose numbers differ, so that a value found later in a record
// shows which field it came from.
class CommandsResultTest : public CommandsTest {
protected:
    void SetUp() override {
        // Has to come first: the base set-up empties the battle blocks and the bag list that the
        // records below are placed in.
        CommandsTest::SetUp();
        ItemDataRecord gun{};
        gun.kind = 4;
        gun.baseStats[0] = 40;
        gun.baseStats[1] = 100;
        // The capacity a reload fills up to; the 12 rounds below are what is loaded.
        gun.baseStats[2] = 30;
        gun.ammo = 12;
        gun.tailCount = 1;
        gun.tailData[0] = 2;  // three shots
        weapon_ = Record(kWeaponSlot, gun);
        ItemDataRecord vest{};
        vest.kind = 9;
        vest.baseStats[0] = 7;
        vest.baseStats[1] = 9;
        vest.tailCount = 1;
        vest.tailData[0] = 8;  // one bag slot more
        armour_ = Record(kArmourSlot, vest);
        game_.Equip(kWeaponSlot, kArmourSlot);
    }
    // Clears the log first, so MenusClosed sees this call alone. The old g_MenuCommandResult is
    // not cleared: a mode that sets no result returns whatever was there, so callers zero it
    // between cases.
    int32_t Set(int32_t mode, void* pointer = nullptr) {
        fakes::ClearLog();
        Inv_SetActiveList(mode, pointer);
        return g_MenuCommandResult;
    }
    // Reads the closing of the menus from the widget pool's reset in the fakes' log.
    bool MenusClosed() { return !Log({"MenuWidget_InitPool"}).empty(); }

    ItemDataRecord* weapon_ = nullptr;
    ItemDataRecord* armour_ = nullptr;
};

// Modes 0 and 1 turn the chosen value into a command: an item code plus 3 (12 gives 15) and a
// power number plus 387 (19 gives 406). The highest item code here, 383, gives 386, so the two
// ranges meet without overlapping.
TEST_F(CommandsResultTest, ResultsOfTheMenus) {
    struct Case {
        int32_t mode;
        int16_t value;
        bool core;
        int32_t result;
    };
    // Without a player core only the modes that name a result act.
    const Case cases[] = {
        {0, 12, true, 15},     {0, 383, false, 386}, {1, 0, true, 387},   {1, 19, false, 406},
        {8, 0, true, 409},     {9, 0, false, -1},    {10, 0, true, 1000}, {11, 0, false, 1},
        {12, 0, true, 2},      {12, 0, false, 2},    {4, 3, true, 0},     {6, 3, true, 0},
        {7, 3, true, 0},       {13, 3, true, 0},     {2, 0, false, 0},    {3, 0, false, 0},
        {5, 0, false, 0},
    };
    for (const Case& c : cases) {
        g_MenuCommandResult = 0;
        // A null player entity is how the code finds no core.
        g_PlayerEntity = c.core ? player() : nullptr;
        int16_t value = c.value;
        EXPECT_EQ(Set(c.mode, &value), c.result) << c.mode << " " << c.value;
        // Every result closes the menus; nothing chosen leaves them open.
        EXPECT_EQ(MenusClosed(), c.result != 0) << c.mode;
    }
    // Mode 12 re-applies the armour: its bonus bag slot comes back.
    g_InvBonusSlotCount = 0;
    // The last case left g_PlayerEntity null, so this also shows that the bonus slot does not
    // depend on a player core.
    Set(12);
    EXPECT_EQ(g_InvBonusSlotCount, 1);
}

// No pointer is passed for mode 2, so the new values can only come from the weapon equipped in the
// save data.
TEST_F(CommandsResultTest, WeaponChangeInsideAndOutsideABattle) {
    g_SavedBattleStateTail.attackWord = 5;
    g_SavedBattleStateTail.actionCode = 1;
    // In a battle's item menus: the menu's record gets the new weapon, the
    // player's action stays until the command cycle applies it.
    g_MenuBattleEquipMode = 1;
    game_.Battle(true);
    g_MenuActiveListTarget = &g_BattleMenuActionRecord;
    EXPECT_EQ(Set(2), 407);
    EXPECT_EQ(g_BattleMenuActionRecord.actionCode, 4);
    EXPECT_EQ(g_BattleMenuActionRecord.powerBonus, 40);
    // The record stores the count less one: a tail value of 2 reads back as 3 actions.
    EXPECT_EQ(BattleTurnActions(g_BattleMenuActionRecord), 3u);
    EXPECT_EQ(action().actionCode, 1);
    EXPECT_TRUE(MenusClosed());

    // Outside: applied at once, with the equipment pose; no result.
    g_MenuBattleEquipMode = 0;
    game_.Battle(false);
    g_MenuCommandResult = 0;
    // Emptied so that the values checked below cannot be a copy of what the first half left in the
    // menu's record.
    g_BattleMenuActionRecord = BattleAction{};
    core().stat22 = 100;
    EXPECT_EQ(Set(2), 0);
    EXPECT_EQ(action().actionCode, 4);
    EXPECT_EQ(action().powerBonus, 40);
    EXPECT_EQ(action().hitTrigger, 4);  // kind 4's animation set
    EXPECT_EQ(core().scaledOffense, 80);
    EXPECT_EQ(core().actionMode12, 13);
    EXPECT_EQ(g_ActiveActor, &core());
    EXPECT_FALSE(MenusClosed());
}

// Between the two halves only g_MenuBattleEquipMode and the cleared result change, so that mode
// alone decides whether the menu's record or the player's block is written.
TEST_F(CommandsResultTest, ArmourChangeInsideAndOutsideABattle) {
    g_MenuBattleEquipMode = 1;
    g_MenuActiveListTarget = &g_BattleMenuActionRecord;
    g_BattleEquipStateBlock.parameterWord = 0x30000000;
    EXPECT_EQ(Set(3), 408);
    BattleAttributes copied;
    // The menu's record is declared as a BattleAction but holds armour attributes after mode 3;
    // copying the bytes reads them without a cast between unrelated types.
    std::memcpy(&copied, &g_BattleMenuActionRecord, sizeof copied);
    EXPECT_EQ(copied.first(), 7u);
    EXPECT_EQ(copied.second(), 9u);
    EXPECT_EQ(copied.parameterWord >> 28, 3u);  // the player's kept bits
    EXPECT_EQ(g_BattleEquipStateBlock.first(), 0u);

    g_MenuBattleEquipMode = 0;
    g_MenuCommandResult = 0;
    EXPECT_EQ(Set(3), 0);
    EXPECT_EQ(g_BattleEquipStateBlock.first(), 7u);
    EXPECT_EQ(g_BattleEquipStateBlock.second(), 9u);
}

// The attack word packs the loaded count in bits 0-9, the capacity in bits 10-19 and the category
// in bits 20-21. A choice replaces the first and last and has to leave the capacity of 30 alone.
TEST_F(CommandsResultTest, AmmunitionChoiceLoadsItsCountAndCategory) {
    action().attackWord = 12u | 30u << 10 | 1u << 20;
    struct Case {
        uint8_t kind;
        uint16_t ammo;
        uint32_t category;
    };
    // 1030 does not fit ten bits and is cut to 6 instead of spilling into the capacity. The word
    // is not reset between cases, so going from category 3 to 0 at the end shows that the old bits
    // are cleared, not merged.
    const Case cases[] = {{19, 50, 1}, {20, 1030, 2}, {6, 7, 2}, {7, 0, 3}, {21, 9, 3}, {22, 9, 0}};
    for (const Case& c : cases) {
        ItemDataRecord ammo{};
        ammo.kind = c.kind;
        ammo.ammo = c.ammo;
        EXPECT_EQ(Set(5, &ammo), 0);
        EXPECT_EQ(action().attackWord & 0x3FF, c.ammo & 0x3FFu) << int(c.kind);
        EXPECT_EQ((action().attackWord >> 20) & 3, c.category) << int(c.kind);
        EXPECT_EQ((action().attackWord >> 10) & 0x3FF, 30u) << int(c.kind);
    }
}

// The stack holds four entries. On the fifth push the others move down one place, so amounts 1 to
// 5 leave 2 to 5, and the dropped 1 no longer counts as reserved: 100 - 14 = 86.
TEST_F(CommandsResultTest, AFifthPushDropsTheOldest) {
    for (int i = 1; i <= 5; ++i) {
        BattleCmdEntry* e = BattleCmd_AllocSlot();
        ASSERT_NE(e, nullptr);
        e->opcode = 1;
        e->payload.ammo_spend.amount = i;
    }
    EXPECT_EQ(g_BattleCmdStackTop, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_BattleCmdStack[i].payload.ammo_spend.amount, i + 2);
    core().currentVn = 100 << 16;
    EXPECT_EQ(BattleCmd_GetRemainingAmmo(nullptr), 100 - (2 + 3 + 4 + 5));
    for (int i = 0; i < 4; ++i) BattleCmd_UndoPending();
    EXPECT_EQ(g_BattleCmdStackTop, 0);
    BattleCmd_UndoPending();  // nothing left: the first push is gone for good
    EXPECT_EQ(g_BattleCmdStackTop, 0);
    EXPECT_EQ(BattleCmd_GetRemainingAmmo(nullptr), 100);
}

// Energy is 16.16 fixed point and the fraction is dropped: 50.5 reads as 50. Reserved costs are
// subtracted when the value is read, while currentVn itself keeps its amount until something pays.
TEST_F(CommandsResultTest, RemainingEnergyCountsWhatTheStackReserves) {
    core().currentVn = (50 << 16) + 0x8000;
    core().maxVn = (80 << 16) + 0xFFFF;
    int32_t max = -1;
    EXPECT_EQ(BattleCmd_GetRemainingAmmo(&max), 50);
    EXPECT_EQ(max, 80);
    BattleCmdEntry* first = BattleCmd_AllocSlot();
    first->opcode = 1;
    first->payload.ammo_spend.amount = 12;
    // The second power chosen sees the first's cost; a bag entry costs none.
    EXPECT_EQ(BattleCmd_GetRemainingAmmo(nullptr), 38);
    BattleCmdEntry* bag = BattleCmd_AllocSlot();
    bag->opcode = 0;
    bag->payload.inventory_restore.item_id = 5;
    bag->payload.inventory_restore.slot_index = 9;
    BattleCmdEntry* second = BattleCmd_AllocSlot();
    second->opcode = 1;
    second->payload.ammo_spend.amount = 20;
    EXPECT_EQ(BattleCmd_GetRemainingAmmo(nullptr), 18);
    // Takes back the newest entry, the cost of 20; the bag entry and the first cost of 12 stay.
    BattleCmd_UndoPending();
    EXPECT_EQ(BattleCmd_GetRemainingAmmo(nullptr), 38);
    // Empties the stack in one go, so the 12 still reserved is free again: 38 becomes 50.
    BattleCmd_ResetTableCursor();
    EXPECT_EQ(BattleCmd_GetRemainingAmmo(nullptr), 50);
    g_PlayerEntity = nullptr;
    // Without a player the maximum is still written, as 0; max held 80 before the call.
    EXPECT_EQ(BattleCmd_GetRemainingAmmo(&max), 0);
    EXPECT_EQ(max, 0);
}

TEST_F(CommandsResultTest, UndoingABagEntry) {
    ItemDataRecord potion{};
    potion.kind = 10;
    game_.BaseItem(5, potion);
    struct Case {
        const char* what;
        int16_t filled_meanwhile;
        int expect_index;
    };
    // Bag entries 0-4 are taken by the fixture's records and 9 by the item.
    const Case cases[] = {{"back into its place", 0, 9}, {"its place was filled: the first free place", 7, 0}};
    for (const Case& c : cases) {
        // Run again by hand so that the second case does not start with the bag of the first.
        SetUp();
        game_.BaseItem(5, potion);
        // The two equipment slots keep their codes and the others get item 6, which makes slot 5
        // the first free one.
        for (int i = 0; i < 5; ++i) game_.Bag(i, i == kWeaponSlot || i == kArmourSlot ? 256 + i : 6);
        game_.Bag(9, c.filled_meanwhile);
        BattleCmdEntry* e = BattleCmd_AllocSlot();
        e->opcode = 0;
        e->payload.inventory_restore.item_id = 5;
        e->payload.inventory_restore.slot_index = 9;
        BattleCmd_UndoPending();
        // expect_index is only compared with 9 here; in the other case the item lands in slot 5.
        const int first_free = c.expect_index == 9 ? 9 : 5;
        EXPECT_EQ(Ilka().inventory_items[first_free], 5) << c.what;
        EXPECT_EQ(Ilka().inventory_items[9], c.filled_meanwhile == 0 ? 5 : c.filled_meanwhile) << c.what;
    }
}

// Opcodes 2, 3 and 4 bring back the weapon, the armour and ammunition counts. A null armour record
// stands for none worn and comes back as slot -1.
TEST_F(CommandsResultTest, UndoingEquipmentAndAReload) {
    ItemDataRecord other{};
    other.kind = 1;
    Record(7, other);
    game_.Equip(7, -1);
    BattleCmdEntry* w = BattleCmd_AllocSlot();
    w->opcode = 2;
    BattleCmd_SetEquipRecord(*w, weapon_);
    BattleCmdEntry* a = BattleCmd_AllocSlot();
    a->opcode = 3;
    BattleCmd_SetEquipRecord(*a, nullptr);
    BattleCmdEntry* r = BattleCmd_AllocSlot();
    r->opcode = 4;
    ItemDataRecord loose{};
    loose.ammo = 1;
    // Pairs three records with the counts to put back. The third record is null, so its 99 goes
    // nowhere. The undo writes through these addresses, so the records must outlive the entry.
    BattleCmd_SetAmmoRestore(*r, BattleCmdAmmoRestore{{weapon_, &loose, nullptr}, {3, 44, 99}});
    weapon_->ammo = 30;
    BattleCmd_UndoAllPending();
    EXPECT_EQ(g_BattleCmdStackTop, 0);
    EXPECT_EQ(weapon_->ammo, 3);
    EXPECT_EQ(loose.ammo, 44);
    EXPECT_EQ(Ilka().equipped_armor_slot, -1);
    EXPECT_EQ(Ilka().equipped_weapon_slot, kWeaponSlot);
    // A third record is restored too when there is one.
    BattleCmdEntry* r3 = BattleCmd_AllocSlot();
    r3->opcode = 4;
    BattleCmd_SetAmmoRestore(*r3, BattleCmdAmmoRestore{{weapon_, &loose, armour_}, {1, 2, 3}});
    BattleCmd_UndoPending();
    EXPECT_EQ(armour_->ammo, 3);
}

TEST_F(CommandsResultTest, WriteBacksKeepTheListSelection) {
    int16_t storage[3] = {1, 2, 3};
    // Stands for a list that a menu has open: the write-backs work on the equipment and must leave
    // g_InvItemPtr where it was.
    Inv_SetActiveListOverride(storage, 3);
    Inv_SelectActiveList(1);
    core().curHP = 77;
    // A count of 1023 beside a capacity field of 7: the sync writes the count as it stands,
    // without limiting it.
    action().attackWord = 0x3FFu | 0x7u << 10;
    BattleCmd_SyncActiveAmmo();
    EXPECT_EQ(Ilka().current_hp, 77);
    EXPECT_EQ(weapon_->ammo, 0x3FF);
    EXPECT_EQ(g_InvItemPtr, storage);

    // The reload fills the weapon to its capacity (stat 2) from the loose
    // rounds of its category and rebuilds the action around it.
    action().attackWord = 5;
    g_InventoryItemWorkspace.ammo[1].ammo = 100;
    BattleAction rebuilt{};
    // Counts from the 5 rounds in the action word, not the 1023 just written to the weapon: 30 - 5
    // = 25 move, which is also the return value, and the loose rounds fall from 100 to 75.
    EXPECT_EQ(BattleCmd_CommitAmmoAndUpdate(&rebuilt), 25);
    EXPECT_EQ(weapon_->ammo, 30);
    EXPECT_EQ(rebuilt.attackWord & 0x3FF, 30u);
    EXPECT_EQ(g_InventoryItemWorkspace.ammo[1].ammo, 75);
    EXPECT_EQ(g_InvItemPtr, storage);

    BattleCmd_SetCurrentHP(12);
    EXPECT_EQ(core().curHP, 12);
    EXPECT_EQ(Ilka().current_hp, 12);
    BattleCmd_SetCurrentMP(33);
    EXPECT_EQ(core().currentVn, 33 << 16);
    g_PlayerEntity = nullptr;
    // With no core the save data still takes the new value. The core keeps 12, so the sync below
    // would show up as a 12 if it wrote.
    BattleCmd_SetCurrentHP(9);
    EXPECT_EQ(Ilka().current_hp, 9);
    BattleCmd_SyncActiveAmmo();  // no core: nothing to write
    EXPECT_EQ(Ilka().current_hp, 9);
}

// Results 407 and 408 both read the menu's record, the first as an action and the second as
// attributes, and copy it into the player's matching block.
TEST_F(CommandsResultTest, EquipmentDispatch) {
    g_BattleMenuActionRecord.actionCode = 8;
    g_BattleMenuActionRecord.powerBonus = 321;
    BattleAttributes attributes{0x12345, 0x10};
    // 407 and 408 inside a battle: no pose from the set-up, the pose of the change.
    game_.Battle(true);
    Battle_DispatchSpecialAction(407);
    EXPECT_EQ(action().powerBonus, 321);
    EXPECT_EQ(action().hitTrigger, 5);
    EXPECT_EQ(core().actionMode12, 13);
    EXPECT_EQ(g_ActiveActor, nullptr);
    std::memcpy(&g_BattleMenuActionRecord, &attributes, sizeof attributes);
    Battle_DispatchSpecialAction(408);
    EXPECT_EQ(g_BattleEquipStateBlock.parameterWord, 0x12345u);
    EXPECT_EQ(g_BattleEquipStateBlock.effectFlags, 0x10u);

    // The unused start-up form acts only outside a battle, without the pose.
    action() = BattleAction{};
    Battle_DispatchInit(407);
    EXPECT_EQ(action().actionCode, 0);
    game_.Battle(false);
    // Still holds the attribute bytes copied in for 408, so it is emptied before it serves as an
    // action again.
    g_BattleMenuActionRecord = BattleAction{};
    g_BattleMenuActionRecord.actionCode = 2;
    // Was 13 from the battle half; cleared so that the 4 below has to come from this call.
    core().actionMode12 = 0;
    Battle_DispatchInit(407);
    EXPECT_EQ(action().actionCode, 2);
    EXPECT_EQ(core().actionMode12, 4);
    EXPECT_EQ(g_ActiveActor, &core());
}

}  // namespace
}  // namespace commandstest
