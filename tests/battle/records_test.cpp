// The battle records' layouts, the enemy slots, the player's record through a
// boot-time reset and a map load, and the learned powers.
#include <cstddef>

#include "battle_fixture.h"

namespace {

using battletest::BattleFixture;

// Every offset the records are read and saved with.
#define AT(T, f, o) static_assert(offsetof(T, f) == (o), #T "::" #f)
// Each line is checked at compile time, so inserting, resizing or reordering a field stops the
// build at the first offset that moved instead of silently shifting what is read and saved.
AT(Combatant, coreFlags, 0x00);
AT(Combatant, identity, 0x04);
AT(Combatant, fieldId06, 0x06);
AT(Combatant, currentVn, 0x08);
AT(Combatant, curHP, 0x0C);
AT(Combatant, hpMirror, 0x0E);
AT(Combatant, atb, 0x10);
AT(Combatant, actionMode12, 0x12);
AT(Combatant, actionMode13, 0x13);
// The three target-angle modes fill 0x14 to 0x16 and the three follow-ups start right after at
// 0x17. The boot reset test relies on this run when it copies eight bytes in from 0x12.
AT(Combatant, targetAngleActionModes, 0x14);
AT(Combatant, followUpAngleActionModes, 0x17);
AT(Combatant, maxHP, 0x20);
// From here to statusTimer46 the hex number in a field's name is 4 less than its offset: stat1E
// sits at 0x22 and statusTimer46 at 0x4A. Go by the offset, not the name.
AT(Combatant, stat1E, 0x22);
AT(Combatant, stat20, 0x24);
AT(Combatant, stat22, 0x26);
AT(Combatant, scaledOffense, 0x28);
AT(Combatant, stat26, 0x2A);
AT(Combatant, maxVn, 0x2C);
AT(Combatant, vnRecoveryStep, 0x30);
AT(Combatant, vnRecoveryDivisor, 0x34);
AT(Combatant, vnFullGuardFrames, 0x38);
AT(Combatant, subActionStep, 0x3C);
AT(Combatant, subActionCounter, 0x3E);
AT(Combatant, subActionPeriod, 0x3F);
AT(Combatant, statusStep3C, 0x40);
AT(Combatant, statusStep3E, 0x42);
AT(Combatant, statusTimer40, 0x44);
AT(Combatant, statusTimer42, 0x46);
AT(Combatant, statusTimer44, 0x48);
AT(Combatant, statusTimer46, 0x4A);
AT(Combatant, knockbackFrames, 0x4C);
AT(Combatant, knockbackDistance, 0x4D);
AT(Combatant, knockbackAngle, 0x4E);
AT(Combatant, stateFlags, 0x50);
AT(Combatant, panelA, 0x54);
AT(Combatant, panelB, 0x5C);
AT(Combatant, panelAux, 0x64);
AT(Combatant, reservedSlotWords, 0x6C);
AT(Combatant, scriptWord8C, 0x8C);
AT(Combatant, scriptHalf90, 0x90);
// statusFlags2, panelC, action, attributes and reservedF0 have the same offsets in EnemyCombatant,
// so this tail must be changed in both records together.
AT(Combatant, statusFlags2, 0xD0);
AT(Combatant, panelC, 0xD4);
AT(Combatant, action, 0xE0);
AT(Combatant, attributes, 0xE8);
AT(Combatant, reservedF0, 0xF0);

AT(EnemyCombatant, coreFlags, 0x00);
AT(EnemyCombatant, identity, 0x04);
AT(EnemyCombatant, low, 0x06);
AT(EnemyCombatant, entityId, 0x07);
AT(EnemyCombatant, slotBit, 0x08);
AT(EnemyCombatant, atbCharge, 0x0C);
AT(EnemyCombatant, hpMirror, 0x0E);
AT(EnemyCombatant, hpAlive, 0x10);
AT(EnemyCombatant, previousHP, 0x14);
AT(EnemyCombatant, effect, 0x18);
// The records run from 0x20 up to contactActionIds at 0x80, which is 96 bytes, or six
// EnemyActionEffect entries of 16 bytes.
AT(EnemyCombatant, records, 0x20);
AT(EnemyCombatant, contactActionIds, 0x80);
AT(EnemyCombatant, hpAliveCap, 0x8C);
AT(EnemyCombatant, defense, 0x90);
AT(EnemyCombatant, chargeStep, 0x92);
AT(EnemyCombatant, effectChance, 0x94);
AT(EnemyCombatant, deathAnimFrame, 0x95);
AT(EnemyCombatant, contactDamage, 0x96);
AT(EnemyCombatant, contactKnockback, 0x97);
AT(EnemyCombatant, effectLevel, 0x98);
AT(EnemyCombatant, effectDuration, 0x99);
AT(EnemyCombatant, periodicDamage, 0x9A);
AT(EnemyCombatant, rewardBase, 0x9C);
AT(EnemyCombatant, rewardFactorA, 0x9E);
AT(EnemyCombatant, rewardFactorB, 0xA0);
AT(EnemyCombatant, rewardSlotId, 0xA2);
AT(EnemyCombatant, stealItemId, 0xA3);
AT(EnemyCombatant, lootItemId, 0xA4);
AT(EnemyCombatant, lootItemAux, 0xA6);
AT(EnemyCombatant, motionPhase, 0xA8);
AT(EnemyCombatant, motionFrames, 0xA9);
AT(EnemyCombatant, motionAmplitude, 0xAA);
AT(EnemyCombatant, motionAngle, 0xAC);
AT(EnemyCombatant, deathAnimPhase, 0xB0);
AT(EnemyCombatant, deathFadeStep, 0xB1);
AT(EnemyCombatant, deathAssetEnabled, 0xB2);
AT(EnemyCombatant, deathPersist, 0xB3);
AT(EnemyCombatant, attackAssetId, 0xB4);
AT(EnemyCombatant, eventAssetId, 0xB6);
AT(EnemyCombatant, deathAssetId, 0xB8);
AT(EnemyCombatant, contactAssetIds, 0xBA);
AT(EnemyCombatant, resumePhase, 0xC0);
AT(EnemyCombatant, savedActionMode, 0xC1);
AT(EnemyCombatant, savedInterpolation, 0xC2);
AT(EnemyCombatant, savedAnimFrame, 0xC4);
AT(EnemyCombatant, savedAnimPrev, 0xC8);
AT(EnemyCombatant, savedAnimStep, 0xCC);
AT(EnemyCombatant, statusFlags2, 0xD0);
AT(EnemyCombatant, panelC, 0xD4);
AT(EnemyCombatant, action, 0xE0);
AT(EnemyCombatant, attributes, 0xE8);
AT(EnemyCombatant, reservedF0, 0xF0);

AT(BattleAction, powerBonus, 0);
AT(BattleAction, range, 2);
AT(BattleAction, actionCode, 6);
AT(BattleAction, hitTrigger, 8);
AT(BattleAction, attackWord, 12);
AT(BattleAction, turnWord, 16);
AT(BattleAction, animMode, 20);
AT(EnemyActionEffect, state, 0);
AT(EnemyActionEffect, enterMode, 2);
AT(EnemyActionEffect, exitMode, 3);
AT(EnemyActionEffect, enterStep, 4);
AT(EnemyActionEffect, exitStep, 8);
AT(EnemyActionEffect, frame, 15);
AT(BattleStatusPanel, value, 0);
AT(BattleStatusPanel, x, 2);
AT(BattleStatusPanel, y, 4);
AT(BattleStatusPanel, timer, 6);
AT(BattleStatusPanel, style, 7);
AT(BattleInitSlot, actor, 0);
AT(BattleInitSlot, command, 8);
AT(BattleInitSlot, actionGeneration, 10);
AT(BattleTarget, actor, 0);
AT(BattleTarget, dist, 8);
AT(BattleTarget, angle, 12);
AT(BattleCmdEntry, opcode, 0);
AT(BattleCmdEntry, status, 1);
AT(BattleCmdEntry, slot_index, 2);
AT(BattleCmdEntry, payload, 4);
AT(BattleEnemySlot, active, 0);
AT(BattleEnemySlot, combatant, 8);
AT(IlkaBattleState, words, 0);
// The player's record keeps action and attributes at the Combatant offsets, so both can be reached
// through either type.
AT(IlkaBattleState, action, 0xE0);
AT(IlkaBattleState, attributes, 0xE8);
AT(BattleRewardSlot, id, 0);
AT(BattleRewardSlot, extra, 2);
AT(BattleEvasionOutcome, status, 0);
AT(BattleEvasionOutcome, reaction, 1);
#undef AT
// The player's record is 240 bytes, ending at 0xF0 where the other two still have reservedF0. A
// Combatant view of it must therefore stay below 0xF0.
static_assert(sizeof(Combatant) == 248 && sizeof(EnemyCombatant) == 248 && sizeof(IlkaBattleState) == 240);
static_assert(sizeof(BattleAction) == 24 && sizeof(BattleAttributes) == 8 && sizeof(EnemyActionEffect) == 16);
static_assert(sizeof(BattleStatusPanel) == 8 && sizeof(BattleInitSlot) == 16 && sizeof(BattleTarget) == 16);
// An enemy slot is the 8 bytes before its combatant plus the 248-byte record, 256 in all, so
// growing EnemyCombatant also changes the stride of the slot table.
static_assert(sizeof(BattleCmdEntry) == 56 && sizeof(BattleEnemySlot) == 256 && sizeof(BattleRewardSlot) == 4);
static_assert(sizeof(BattleEvasionOutcome) == 2);

using Records = BattleFixture;

// The core a spawned enemy starts with, written out field by field.
EnemyCombatant ExpectedSpawnCore(uint8_t id, int slot) {
    // The spawn test compares the whole record with this one, so a new field with a non-zero
    // default has to be added here as well.
    EnemyCombatant e{};
    for (EnemyActionEffect& r : e.records) r.enterStep = r.exitStep = 65536;
    e.low = 2;
    e.entityId = id;
    // One bit per slot index: slot 1 gives 2, slot 6 gives 64.
    e.slotBit = 1 << slot;
    for (int i = 0; i < 8; ++i) e.contactActionIds[i] = -1;
    e.lootItemAux = -1;
    e.deathAssetEnabled = 1;
    e.deathPersist = 1;
    e.resumePhase = 1;
    e.savedAnimStep = 65536;
    e.statusFlags2 = 0x500000;
    // effect and liveCounted are left for the caller, because they are set only when the spawn
    // counts as an opponent.
    return e;
}

TEST_F(Records, ASpawnedEnemyTakesTheFirstFreeSlotWithTheDefaultCore) {
    // Slot 0 is taken and dirty; slot 1 is free and dirty: it is filled whole.
    g_BattleEnemySlots[0].active = 1;
    // The fill covers the combatant but not active, so the slot stays free. A field the spawn
    // failed to write would keep 0x5A and show up in the byte comparison.
    std::memset(&g_BattleEnemySlots[1].combatant, 0x5A, sizeof(EnemyCombatant));
    // The counter is raised before it is used, so 41 here makes the new enemy's entityId 42.
    g_EntityInstanceCounter = 41;
    FieldActor* e = Enemy();

    // This has to be an ASSERT, since the lines below read the core through the actor's state.
    ASSERT_EQ(e->state, reinterpret_cast<FieldActorState*>(&g_BattleEnemySlots[1].combatant));
    EnemyCombatant expected = ExpectedSpawnCore(42, 1);
    // effect points into the record itself, so the expected value must take its address from the
    // live core and not from the local copy.
    expected.effect = &CoreOf(e).records[0];
    expected.liveCounted = 1;
    EXPECT_EQ(std::memcmp(&CoreOf(e), &expected, sizeof expected), 0);
    EXPECT_EQ(g_BattleEnemySlots[1].active, 1);
    EXPECT_EQ(g_EntityInstanceCounter, 42);
    EXPECT_EQ(e->mode, 2) << "the base action starts";
    EXPECT_EQ(g_BattleLiveEnemyCount, 1);
}

// Each row calls Entity_AllocSlot directly on a bare actor, so that flags and mode can be set
// before the slot is taken.
TEST_F(Records, SlotEdgeCases) {
    struct Case {
        const char* name;
        int taken;             // slots already taken (in order) before the spawn
        uint32_t flags;        // the spawned actor's
        uint8_t counter;       // g_EntityInstanceCounter before
        bool core;             // it gets one
        int slot;              // which
        uint8_t id;            // entityId
        // False both for a refused spawn and for one that gets a core without being an opponent.
        bool counted;          // live count and base action
    };
    // With six slots taken the spawn gets index 6, the last one; with seven taken it is refused.
    // The counter is one byte, so 255 goes to 0, and 0 is accepted as an entityId.
    const Case cases[] = {
        {"first", 0, 0, 0, true, 0, 1, true},
        {"seventh", 6, 0, 10, true, 6, 11, true},
        {"eighth is refused", 7, 0, 10, false, 0, 0, false},
        {"0x2000 takes a slot but is no opponent", 2, 0x2000, 3, true, 2, 4, false},
        {"the counter wraps", 1, 0, 255, true, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Slots, the counter and the live count are globals, so without this a row would start
        // from what the previous one left.
        battletest::ResetBattleGlobals();
        for (int i = 0; i < c.taken; ++i) g_BattleEnemySlots[i].active = 1;
        g_EntityInstanceCounter = c.counter;
        FieldActor* e = Actor(battletest::kEnemyType);
        e->flags = c.flags;
        // 9 is a marker: a counted spawn overwrites it with 2, while a refused or uncounted one
        // must leave it alone.
        e->mode = 9;
        Entity_AllocSlot(e);
        if (!c.core) {
            EXPECT_EQ(e->state, nullptr);
            // A refused spawn must not use up an entity id.
            EXPECT_EQ(g_EntityInstanceCounter, c.counter);
        } else {
            ASSERT_EQ(e->state, reinterpret_cast<FieldActorState*>(&g_BattleEnemySlots[c.slot].combatant));
            EXPECT_EQ(CoreOf(e).slotBit, 1 << c.slot);
            EXPECT_EQ(CoreOf(e).entityId, c.id);
            // The 0x2000 actor still gets a core, but no effect record is selected in it.
            EXPECT_EQ(CoreOf(e).effect, c.counted ? &CoreOf(e).records[0] : nullptr);
            EXPECT_EQ(CoreOf(e).liveCounted, c.counted ? 1 : 0) << "what its death counts down";
        }
        EXPECT_EQ(g_BattleLiveEnemyCount, c.counted ? 1 : 0);
        EXPECT_EQ(e->mode, c.counted ? 2 : 9);
    }
}

TEST_F(Records, FreeingSlots) {
    FieldActor* a = Enemy();
    FieldActor* b = Enemy();
    FieldActor* room = Actor(battletest::kEnemyType);
    EnemyCombatant own{};
    // This core lives on the test's stack, outside the slot table, so freeing it has no slot to
    // match.
    room->state = reinterpret_cast<FieldActorState*>(&own);

    // The room's own block frees no slot, and the core goes all the same.
    Battle_SlotFree(room);
    EXPECT_EQ(room->state, nullptr);
    EXPECT_EQ(g_BattleEnemySlots[0].active, 1);
    EXPECT_EQ(g_BattleEnemySlots[1].active, 1);

    Battle_SlotFree(b);
    EXPECT_EQ(b->state, nullptr);
    EXPECT_EQ(g_BattleEnemySlots[0].active, 1);
    EXPECT_EQ(g_BattleEnemySlots[1].active, 0);
    // The freed slot is the next one taken.
    FieldActor* c = Enemy();
    // Slot 0 is still held by the first enemy, so the new one lands in slot 1 and its bit is 1 <<
    // 1.
    EXPECT_EQ(CoreOf(c).slotBit, 2);

    Battle_SlotFree(room);  // no core at all
    EXPECT_EQ(room->state, nullptr);

    // No actor owns slot 5, which shows that the clear works on the table itself and not on the
    // actors.
    g_BattleEnemySlots[5].active = 1;
    Battle_ClearMotionTable();
    for (const BattleEnemySlot& s : g_BattleEnemySlots) EXPECT_EQ(s.active, 0);
    EXPECT_NE(a->state, nullptr) << "the actors keep their cores until their own end";
}

TEST_F(Records, TheBootResetPutsThePlayersRecordToItsDefaults) {
    // Each block gets its own non-zero fill, so any byte the reset misses fails the comparisons
    // below.
    std::memset(&g_IlkaBattleState, 0x77, sizeof g_IlkaBattleState);
    std::memset(&g_SavedBattleStateTail, 0x66, sizeof g_SavedBattleStateTail);
    std::memset(&g_BattleEquipStateBlock, 0x55, sizeof g_BattleEquipStateBlock);
    g_BattleLiveEnemyCount = 5;
    g_EntityInstanceCounter = 9;
    for (BattleEnemySlot& s : g_BattleEnemySlots) s.active = 1;

    Save_InitSystem();

    // The player's defaults, byte by byte: idle 4, stance 5, aiming 6 8 10,
    // follow-ups 7 9 11, nothing else.
    uint8_t expected[240] = {};
    const uint8_t actions[] = {4, 5, 6, 8, 10, 7, 9, 11};
    // The copy starts at actionMode12: 4 and 5 go to 0x12 and 0x13, 6 8 10 to 0x14 to 0x16, and 7
    // 9 11 to 0x17 to 0x19.
    std::memcpy(expected + 0x12, actions, sizeof actions);
    // All 240 bytes are compared, so the action and attributes pointers must be null after boot;
    // the map load is what sets them.
    EXPECT_EQ(std::memcmp(&g_IlkaBattleState, expected, sizeof expected), 0);
    const Combatant& c = *reinterpret_cast<const Combatant*>(&g_IlkaBattleState);
    EXPECT_EQ(c.actionMode12, 4);
    EXPECT_EQ(c.targetAngleActionModes[2], 10);
    EXPECT_EQ(c.followUpAngleActionModes[0], 7);
    // This must be at least as long as either block compared with it, or memcmp would read past
    // its end.
    const uint8_t zero[24] = {};
    EXPECT_EQ(std::memcmp(&g_SavedBattleStateTail, zero, sizeof g_SavedBattleStateTail), 0);
    EXPECT_EQ(std::memcmp(&g_BattleEquipStateBlock, zero, sizeof g_BattleEquipStateBlock), 0);
    EXPECT_EQ(g_BattleLiveEnemyCount, 0);
    EXPECT_EQ(g_EntityInstanceCounter, 0);
    for (const BattleEnemySlot& s : g_BattleEnemySlots) EXPECT_EQ(s.active, 0);
}

TEST_F(Records, AMapLoadBindsThePlayersRecordAndBuildsItsEquipment) {
    FieldActor* p = Actor(battletest::kPlayerType);
    // Starting from all ones shows which bits the build clears: the low 28 of parameterWord go and
    // the top four stay.
    std::memset(&g_BattleEquipStateBlock, 0xFF, sizeof g_BattleEquipStateBlock);
    fakes::ClearLog();
    // The address of the actor's state is passed, because the call itself points it at the
    // player's record.
    Battle_InitEquipLists(&p->state);
    EXPECT_EQ(p->state, reinterpret_cast<FieldActorState*>(&g_IlkaBattleState));
    EXPECT_EQ(g_IlkaBattleState.action, &g_SavedBattleStateTail);
    EXPECT_EQ(g_IlkaBattleState.attributes, &g_BattleEquipStateBlock);
    EXPECT_EQ(fakes::LogOnly({"Inv_BuildWeaponList"}).size(), 1u);
    // Without armour the attributes are built empty (the top bits are kept).
    EXPECT_EQ(g_BattleEquipStateBlock.parameterWord, 0xF0000000u);
    EXPECT_EQ(g_BattleEquipStateBlock.effectFlags, 0u);
}

TEST_F(Records, LearnedPowers) {
    // A reference into the save state, so the checks on flags see directly what the unlock calls
    // wrote.
    uint32_t& flags = g_SaveRuntimeState.player.ilka.vorlane_spell_flags;
    flags = 0x10;
    EXPECT_EQ(Ilka_HasVorlaneSpell(4), 1);
    EXPECT_EQ(Ilka_HasVorlaneSpell(5), 0);
    struct Case {
        int32_t power;
        uint32_t mask;
    };
    for (const Case c : {Case{0, 1u}, Case{5, 0x20u}, Case{31, 0x80000000u}}) {
        EXPECT_EQ(Ilka_UnlockVorlaneSpell(c.power), c.mask);
        EXPECT_EQ(Ilka_HasVorlaneSpell(c.power), 1);
    }
    // The starting 0x10 is kept and the three masks are added: 0x10 + 0x1 + 0x20 + 0x80000000.
    EXPECT_EQ(flags, 0x80000031u);
    // Numbers beyond the 32 powers name none.
    for (int32_t power : {-1, 32, 40}) {
        // A shift count cut to five bits would turn -1 into 31 and 32 into 0, both learned above,
        // so only a real range check returns 0 for them.
        EXPECT_EQ(Ilka_UnlockVorlaneSpell(power), 0u);
        EXPECT_EQ(Ilka_HasVorlaneSpell(power), 0);
    }
    // Here 40 cut to five bits would be 8 and would have set 0x100.
    EXPECT_EQ(flags, 0x80000031u);
}

}  // namespace
