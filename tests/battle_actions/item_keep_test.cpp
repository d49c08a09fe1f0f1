// An item chosen in the battle's command menu whose removal from the bag a mod
// answers: the command cycle queues it, and back (the command stack's undo)
// or the cancel of the queue (the flush) give back only what was taken.
#include "commands_fixture.h"
#include "host/vn_hooks.h"
#include "item/item_actions.h"

namespace commandstest {
namespace {

constexpr int16_t kPotion = 5;
constexpr int kPotionSlot = 9;
constexpr uint32_t kBack = 0x400;

enum class Mod { None, GuardKeeps, Keeps, TakesFromItsStack };

// What the test mod answers and counts.
struct ModState {
    Mod mod = Mod::None;
    int stack = 3;  // the mod's own stack of potions
};

class ItemKeepTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        ItemDataRecord potion{};
        potion.kind = 10;
        potion.itemId = kPotion;
        potion.flags = ITEM_FLAG_BATTLE_USE;
        game_.BaseItem(kPotion, potion);
        for (int16_t& code : Ilka().inventory_items) code = 0;
        game_.Bag(kPotionSlot, kPotion);
        game_.Battle(true);
        g_ActiveActor = &core();
        action().turnWord = 1 | 2u << 4;  // one shot, two command slots
        Save_ResetGlobalFlags();
        g_BattleItemMenuState = 1;
        g_MenuFrameCommand = 0;
        Battle_Init();
        vn_hooks_reset();
    }
    void TearDown() override {
        vn_hooks_reset();
        Save_ResetGlobalFlags();
        g_MenuFrameCommand = 0;
        g_MenuBattleEquipMode = 0;
        g_FieldPadPressed = 0;
        CommandsTest::TearDown();
    }

    void InstallMod(ModState* state) {
        ASSERT_EQ(vn_hook_add(VN_HOOK_ITEM_REMOVE, [](void* payload, void* user) {
            auto* s = static_cast<ModState*>(user);
            auto* removal = static_cast<VnHookItemRemove*>(payload);
            if (s->mod == Mod::Keeps) return 1;  // result 0: nothing removed
            if (s->mod != Mod::TakesFromItsStack) return 0;
            --s->stack;
            removal->result = kPotion;
            return 1;
        }, state, 0, "vn_test"), 0);
        ASSERT_EQ(vn_hook_add(VN_HOOK_EQUIPMENT_GUARD, [](void*, void* user) {
            return static_cast<ModState*>(user)->mod == Mod::GuardKeeps ? 1 : 0;
        }, state, 0, "vn_test"), 0);
        ASSERT_EQ(vn_hook_add(VN_HOOK_ITEM_ADD, [](void* payload, void* user) {
            auto* s = static_cast<ModState*>(user);
            if (s->mod != Mod::TakesFromItsStack || *static_cast<int32_t*>(payload) != kPotion) return 0;
            ++s->stack;
            return 1;
        }, state, 0, "vn_test"), 0);
        vn_hooks_activate();
    }

    // The potion chosen in the battle's item list and queued by the cycle.
    void ChooseThePotion() {
        g_MenuBattleEquipMode = 1;
        Inv_BuildEquipSlotDisplay(kPotionSlot);
        g_MenuFrameCommand = static_cast<int16_t>(g_MenuCommandResult);
        EXPECT_EQ(g_MenuFrameCommand, kPotion + 3);
        EXPECT_EQ(Battle_HandleItemMenu(), BATTLE_MODE_COMMAND);
        g_MenuFrameCommand = 0;
        ASSERT_EQ(g_BattleActionQueueCount, 1);
        EXPECT_EQ(g_BattleActionQueue[0].command, kPotion + 3);
    }

    static int Potions() {
        int n = 0;
        for (int16_t code : Ilka().inventory_items) n += code == kPotion;
        return n;
    }
};

TEST_F(ItemKeepTest, BackAndCancelGiveBackOnlyWhatWasTaken) {
    struct Case {
        const char* what;
        Mod mod;
        int while_queued;  // potions in the bag while it is queued
        int stack_while_queued;
    };
    const Case cases[] = {
        {"no mod: taken", Mod::None, 0, 3},
        {"the equipment guard keeps it", Mod::GuardKeeps, 1, 3},
        {"a mod keeps it", Mod::Keeps, 1, 3},
        {"a mod takes one of its stack", Mod::TakesFromItsStack, 1, 2},
    };
    for (const Case& c : cases) {
        for (bool by_back : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (by_back ? ", back" : ", the queue cancelled"));
            SetUp();
            ModState state;
            state.mod = c.mod;
            InstallMod(&state);
            ChooseThePotion();
            EXPECT_EQ(Potions(), c.while_queued);
            EXPECT_EQ(state.stack, c.stack_while_queued);

            if (by_back) {
                g_FieldPadPressed = kBack;
                EXPECT_EQ(Battle_HandleItemMenu(), BATTLE_MODE_COMMAND);
                g_FieldPadPressed = 0;
            } else {
                // Committed, then cancelled before it played.
                BattleCmd_ResetTableCursor();
                Battle_FlushScriptSounds();
            }
            EXPECT_EQ(g_BattleActionQueueCount, 0);
            // One potion in the bag, never a second; the mod's stack whole.
            EXPECT_EQ(Potions(), 1);
            EXPECT_EQ(state.stack, 3);
            TearDown();
        }
    }
}

}  // namespace
}  // namespace commandstest
