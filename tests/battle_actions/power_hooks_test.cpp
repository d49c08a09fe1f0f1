// The item-use and power hooks, dispatched through the real mod host to a
// test mod started on the test game double.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_records.h"
#include "fake_support.h"
#include "game_double.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_hooks.h"
#include "scratch_dir.h"

namespace {

using gamedouble::GameDouble;

// Starts the real mod host on one test mod, lets that mod register a hook handler from its init,
// then calls the game's item or power function and checks what the handler could change. Handlers
// here are lambdas without captures, so what one of them sees has to pass through a global record,
// which the power test reads after the call. Teardown clears that record along with the hooks, the
// host and the active actor, so each test starts with none of them left over.
struct SeenSpell {
    uint32_t spell = 0;
    BattleEntity* target = nullptr;
    int calls = 0;
};
SeenSpell g_seen;

// Starts the host on one test mod whose init runs `add`, with every mod on.
class PowerHooks : public ::testing::Test {
protected:
    // `add` is a plain function pointer, so a lambda passed here cannot capture. The host is reset
    // onto the new table before it is initialised, because the handler is registered during the
    // mod's init. A failed init check returns from this function only; the test body goes on.
    void Start(void (*add)()) {
        gamedouble::TestMod mod = gamedouble::MakeMod("vn_test_powers", "Test powers");
        mod.in_init = add;
        table_ = std::make_unique<gamedouble::TestModTable>(std::vector<gamedouble::TestMod>{mod});
        gamedouble::ResetHost(table_.get(), gamedouble::Toggles().AllMods(true), dir_.path());
        const std::string prefs = dir_ / "options.toml";
        VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    void TearDown() override {
        // Detaches the host from the mod table while `table_` still exists, as the member is
        // destroyed only after teardown.
        gamedouble::ResetHost(nullptr, gamedouble::Toggles::None());
        vn_hooks_reset();
        g_ActiveActor = nullptr;
        g_seen = SeenSpell{};
    }

    testenv::ScratchDir dir_;
    GameDouble game_;
    std::unique_ptr<gamedouble::TestModTable> table_;
};

TEST_F(PowerHooks, AnItemUseHandlerTurnsOneRecoveryItemIntoAnother) {
    game_.Loaded(400);
    Start([] {
        vn_hook_add(VN_HOOK_ITEM_USE, [](void* payload, void*) {
            int32_t* item = static_cast<int32_t*>(payload);
            if (*item == 6) *item = 10;  // the smallest medicine heals fully
            return 1;                    // the answer changes nothing
        }, nullptr, 0, "vn_test_powers");
    });
    Combatant& c = *game_.core();
    c.maxHP = 400;
    c.curHP = 100;
    Battle_ApplyDamage(6);
    // Item 6 alone would give 45 HP and end at 145; a full 400 proves the rewritten number was
    // read back.
    EXPECT_EQ(c.curHP, 400);
    c.curHP = 100;
    Battle_ApplyDamage(7);
    // Item 7 passes through the same handler unchanged and gives its own 90 HP.
    EXPECT_EQ(c.curHP, 190);
}

TEST_F(PowerHooks, APowerHandlerSeesThePowerAndTargetButCannotChangeThem) {
    game_.Loaded(400);
    Start([] {
        vn_hook_add(VN_HOOK_SPELL, [](void* payload, void*) {
            VnHookSpell* spell = static_cast<VnHookSpell*>(payload);
            g_seen.spell = spell->spell;
            g_seen.target = spell->target;
            ++g_seen.calls;
            // Were this read back, power 2 would leave 380 HP and cost 500 units instead of 160 HP
            // and 120.
            spell->spell = 2;  // not read back
            return 1;
        }, nullptr, 0, "vn_test_powers");
    });
    Combatant& c = *game_.core();
    c.maxHP = 400;
    c.curHP = 100;
    // Energy is held with 16 fraction bits, so 500 units are 500 << 16.
    c.currentVn = 500 << 16;
    Battle_ApplySpellEffect(1, game_.player());
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.spell, 1u);
    EXPECT_EQ(g_seen.target, reinterpret_cast<BattleEntity*>(game_.player()));
    EXPECT_EQ(c.curHP, 160);
    EXPECT_EQ(c.currentVn, (500 - 120) << 16);
}

}  // namespace
