// Room scripts read and write the player's and the enemies' battle cores by
// field number. Every number 0-255 is tried against rows typed here by hand,
// on cores filled with byte patterns, so a wrong member, width, signedness or
// bit range shows, and so does a read or write that touches anything else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

#include "battle/battle_parts.h"
#include "battle/script_fields.h"
#include "script_fixture.h"

namespace {

using scriptbattle::ScriptBattleTest;

// One field as typed by hand: what a read returns and what a write changes. The read takes a core
// it may alter, because reading enemy field 130 clears a bit.
template <class Core>
struct HandRow {
    std::function<int32_t(Core&)> read;       // empty: -1000
    std::function<void(Core&, int32_t)> write;  // empty: nothing
};

// Writes to this number go to g_RoomFloorY and not to a core, so it has no hand row and the tests
// add it where they need it.
constexpr int32_t kFloorField = 255;

// The player's fields (255, the room's floor, is not a core field and is
// tried on its own).
const std::map<int, HandRow<Combatant>>& PlayerRows() {
    // The casts fix the sign of each reading. Field 2 goes through uint16_t, so a stored -1 reads
    // as 65535; field 4 goes through int16_t, so a stored 65535 reads as -1. A nullptr marks the
    // direction a script can't use: field 5 is written but reads as -1000, and field 7 is read but
    // ignores writes.
    static const std::map<int, HandRow<Combatant>> rows = {
        {0, {[](Combatant& c) { return int32_t(c.coreFlags); }, [](Combatant& c, int32_t v) { c.coreFlags = uint32_t(v); }}},
        {1, {[](Combatant& c) { return int32_t(c.identity.fieldId04); },
             [](Combatant& c, int32_t v) { c.identity.fieldId04 = int16_t(v); }}},
        {2, {[](Combatant& c) { return int32_t(uint16_t(c.fieldId06)); },
             [](Combatant& c, int32_t v) { c.fieldId06 = int16_t(v); }}},
        {3, {[](Combatant& c) { return c.currentVn; }, [](Combatant& c, int32_t v) { c.currentVn = v; }}},
        {4, {[](Combatant& c) { return int32_t(int16_t(c.curHP)); },
             [](Combatant& c, int32_t v) { c.curHP = uint16_t(v); }}},
        {5, {nullptr, [](Combatant& c, int32_t v) { c.hpMirror = uint16_t(v); }}},
        {6, {[](Combatant& c) { return int32_t(c.atb); }, [](Combatant& c, int32_t v) { c.atb = uint16_t(v); }}},
        {7, {[](Combatant& c) { return int32_t(c.actionMode12); }, nullptr}},
        {10, {[](Combatant& c) { return int32_t(int16_t(c.maxHP)); },
              [](Combatant& c, int32_t v) { c.maxHP = uint16_t(v); }}},
        {11, {[](Combatant& c) { return int32_t(uint16_t(c.stat1E)); },
              [](Combatant& c, int32_t v) { c.stat1E = int16_t(v); }}},
        {12, {[](Combatant& c) { return int32_t(uint16_t(c.stat20)); },
              [](Combatant& c, int32_t v) { c.stat20 = int16_t(v); }}},
        {13, {[](Combatant& c) { return c.maxVn; }, nullptr}},
        {14, {[](Combatant& c) { return int32_t(c.stat22); }, [](Combatant& c, int32_t v) { c.stat22 = uint16_t(v); }}},
        {18, {nullptr, [](Combatant& c, int32_t v) { c.stat26 = int16_t(v); }}},
        {20, {[](Combatant& c) { return (c.stateFlags >> 9) & 1; }, nullptr}},
        {21, {[](Combatant& c) { return (c.stateFlags >> 6) & 3; }, nullptr}},
        {22, {[](Combatant& c) { return (c.stateFlags >> 29) & 1; }, nullptr}},
        {30, {nullptr, [](Combatant& c, int32_t v) { c.panelA.value = int16_t(v); }}},
        {31, {nullptr, [](Combatant& c, int32_t v) { c.panelA.timer = uint8_t(v); }}},
        {32, {nullptr, [](Combatant& c, int32_t v) { c.panelA.style = uint8_t(v); }}},
        {33, {nullptr, [](Combatant& c, int32_t v) { c.panelB.value = int16_t(v); }}},
        {34, {nullptr, [](Combatant& c, int32_t v) { c.panelB.timer = uint8_t(v); }}},
    };
    return rows;
}

// Puts the low `count` bits of v at bit `first` and keeps the rest of the word. With first 19 and
// count 5 the mask is 0xF80000, and v = -1 sets just those five bits. The count must stay below
// 32, or the shift is undefined.
void SetBits(uint32_t& word, int first, int count, int32_t v) {
    const uint32_t mask = ((1u << count) - 1) << first;
    word = (word & ~mask) | ((uint32_t(v) << first) & mask);
}

// An enemy's fields.
const std::map<int, HandRow<EnemyCombatant>>& EnemyRows() {
    using E = EnemyCombatant;
    // Built once by a lambda, because the runs 53-55 and 100-108 are added by loops after the
    // typed rows.
    static const std::map<int, HandRow<E>> rows = [] {
        std::map<int, HandRow<E>> r = {
            {40, {nullptr, [](E& e, int32_t v) { e.hpMirror = uint16_t(v); }}},
            {41, {[](E& e) { return int32_t(int8_t(e.identity.rank)); },
                  [](E& e, int32_t v) { e.identity.rank = uint8_t(v); }}},
            {42, {nullptr, [](E& e, int32_t v) { e.identity.kind = int8_t(v); }}},
            {43, {[](E& e) { return int32_t(e.atbCharge); }, [](E& e, int32_t v) { e.atbCharge = uint16_t(v); }}},
            {44, {[](E& e) { return std::max(e.hpAlive, 0); }, [](E& e, int32_t v) { e.hpAlive = v; }}},
            {45, {nullptr, [](E& e, int32_t v) { e.previousHP = v; }}},
            {46, {nullptr, [](E& e, int32_t v) { e.entityId = uint8_t(v); }}},
            {47, {nullptr, [](E& e, int32_t v) { e.low = uint8_t(v); }}},
            // Selections 6 and 7 read the bytes where such records would lie.
            {48, {[](E& e) {
                      // Bits 21-23 select a 16-byte record, counted from offset 0x20, and the
                      // field is that record's first byte. Selection 2 reads offset 0x20 + 32 =
                      // 0x40.
                      return int32_t(reinterpret_cast<const uint8_t*>(&e)[0x20 + 16 * ((e.coreFlags >> 21) & 7)]);
                  },
                  nullptr}},
            {50, {nullptr, [](E& e, int32_t v) { e.attackAssetId = uint16_t(v); }}},
            {51, {nullptr, [](E& e, int32_t v) { e.eventAssetId = uint16_t(v); }}},
            {52, {nullptr, [](E& e, int32_t v) { e.deathAssetId = uint16_t(v); }}},
            {60, {[](E& e) { return std::max(e.hpAliveCap, 0); }, [](E& e, int32_t v) { e.hpAliveCap = v; }}},
            {61, {[](E& e) { return int32_t(e.defense); }, [](E& e, int32_t v) { e.defense = uint16_t(v); }}},
            {62, {nullptr, [](E& e, int32_t v) { e.chargeStep = uint16_t(v); }}},
            {63, {nullptr, [](E& e, int32_t v) { e.effectChance = uint8_t(v); }}},
            {64, {nullptr, [](E& e, int32_t v) { e.deathAnimFrame = uint8_t(v); }}},
            {65, {nullptr, [](E& e, int32_t v) { e.contactDamage = uint8_t(v); }}},
            {66, {nullptr, [](E& e, int32_t v) { e.contactKnockback = uint8_t(v); }}},
            {67, {nullptr, [](E& e, int32_t v) { e.effectLevel = uint8_t(v); }}},
            {68, {nullptr, [](E& e, int32_t v) { e.effectDuration = uint8_t(v); }}},
            {69, {nullptr, [](E& e, int32_t v) { e.periodicDamage = int16_t(v); }}},
            {74, {nullptr, [](E& e, int32_t v) { SetBits(e.coreFlags, 4, 1, v); }}},
            {77, {[](E& e) { return int32_t((e.coreFlags >> 13) & 3); }, nullptr}},
            {80, {nullptr,
                  [](E& e, int32_t v) {
                      // The phase keeps the low byte, while the amplitude is chosen by the whole
                      // value: -1 stores phase 255 and leaves the amplitude alone. None of kValues
                      // is 1, 2 or 3, so those three amplitudes are tried in the field 80 test.
                      e.motionPhase = uint8_t(v);
                      if (v == 1) e.motionAmplitude = 400;
                      if (v == 2) e.motionAmplitude = 70;
                      if (v == 3) e.motionAmplitude = 20;
                  }}},
            {81, {nullptr, [](E& e, int32_t v) { SetBits(e.coreFlags, 20, 1, v); }}},
            {82, {[](E& e) { return int32_t((e.coreFlags >> 24) & 63); }, nullptr}},
            {90, {nullptr, [](E& e, int32_t v) { e.rewardBase = uint16_t(v); }}},
            {91, {nullptr, [](E& e, int32_t v) { e.rewardFactorA = uint16_t(v); }}},
            {92, {nullptr, [](E& e, int32_t v) { e.rewardSlotId = uint8_t(v); }}},
            {93, {nullptr, [](E& e, int32_t v) { e.stealItemId = uint8_t(v); }}},
            {94, {nullptr, [](E& e, int32_t v) { e.deathAssetEnabled = uint8_t(v); }}},
            {95, {nullptr, [](E& e, int32_t v) { e.deathPersist = uint8_t(v); }}},
            {96, {nullptr, [](E& e, int32_t v) { e.resumePhase = uint8_t(v); }}},
            {109, {nullptr, [](E& e, int32_t v) { SetBits(e.statusFlags2, 18, 1, v); }}},
            {110, {nullptr, [](E& e, int32_t v) { SetBits(e.statusFlags2, 19, 5, v); }}},
            {120, {nullptr, [](E& e, int32_t v) { e.panelC.value = int16_t(v); }}},
            {121, {nullptr, [](E& e, int32_t v) { e.panelC.timer = uint8_t(v); }}},
            {122, {nullptr, [](E& e, int32_t v) { e.panelC.style = uint8_t(v); }}},
            {123, {nullptr, [](E& e, int32_t v) { e.lootItemId = int16_t(v); }}},
            {124, {nullptr, [](E& e, int32_t v) { e.lootItemAux = int16_t(v); }}},
            {130, {[](E& e) {
                       // The read gives 1 when bit 24 of statusFlags2 is set and the hit category
                       // in bits 18-19 of coreFlags is 3. It then clears bit 24, so the next read
                       // gives 0. With another category the bit stays set and the read gives 0.
                       if ((e.statusFlags2 >> 24 & 1) && ((e.coreFlags >> 18) & 3) == 3) {
                           e.statusFlags2 &= ~(1u << 24);
                           return 1;
                       }
                       return 0;
                   },
                   nullptr}},
        };
        // Fields 53, 54 and 55 are the three contact asset ids in order.
        for (int k = 0; k < 3; ++k)
            r[53 + k] = {nullptr, [k](E& e, int32_t v) { e.contactAssetIds[k] = uint16_t(v); }};
        // Fields 100-108 are two bits each, packed from bit 0: field 104 is k = 4 and takes bits
        // 8-9, and writing 5 there stores 1. The nine pairs end at bit 17, just below the single
        // bit of field 109.
        for (int k = 0; k < 9; ++k)
            r[100 + k] = {nullptr, [k](E& e, int32_t v) { SetBits(e.statusFlags2, 2 * k, 2, v); }};
        return r;
    }();
    return rows;
}

// Byte patterns a core is filled with: high bits everywhere (every signed
// reading negative), mixed bytes, and all ones (a category-3 hit marked).
using Pattern = std::function<uint8_t(size_t)>;
// The first two patterns change from byte to byte, so reading a neighbouring member shows: the
// second starts 7, 98, 189. All ones sets both conditions of field 130, so that its read returns 1
// and changes the core.
const std::array<Pattern, 3> kPatterns = {
    [](size_t i) { return uint8_t(0x80 | (i * 37)); },
    [](size_t i) { return uint8_t(i * 91 + 7); },
    [](size_t) { return uint8_t(0xFF); },
};
// Values that part the widths: 0x12345678 leaves 0x78 in a byte and 0x5678 in 16 bits. The third
// has the top bit of its low half set, so a signed 16-bit member turns negative. Writing -1
// changes nothing in a core of all ones; there the 0 shows whether the write happened.
const std::array<int32_t, 5> kValues = {0x12345678, -1, int32_t(0x80018001u), 0, 0x5A5A00A5};

// Sets the raw bytes, gaps between members included, so a stray write shows wherever it lands.
template <class Core>
void Fill(Core& core, const Pattern& p) {
    auto* b = reinterpret_cast<uint8_t*>(&core);
    for (size_t i = 0; i < sizeof core; ++i) b[i] = p(i);
}

// The first byte where two cores differ, -1 when they are equal.
template <class Core>
int FirstDifference(const Core& a, const Core& b) {
    // Compares bytes and not members, so the index in a failure message is the offset of the first
    // byte that went wrong.
    const auto* x = reinterpret_cast<const uint8_t*>(&a);
    const auto* y = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = 0; i < sizeof a; ++i)
        if (x[i] != y[i]) return int(i);
    return -1;
}

// Gives the tests two bare actors whose cores are plain locals, so a core can be filled with any
// bytes without a room being set up. Tests that need the battle code to run take an enemy from
// EnemyOfKind instead.
class ScriptFieldsTest : public ScriptBattleTest {
protected:
    // A player actor over `core`.
    void PlayerOver(Combatant* core) {
        // The actor borrows the core and g_PlayerEntity borrows the actor. Both must outlive the
        // calls made through them.
        player_.state = reinterpret_cast<FieldActorState*>(core);
        g_PlayerEntity = &player_;
    }
    FieldActor player_{};
    FieldActor enemy_{};
};

// Checks the shape of the generated tables before the other tests check their effect: the same
// numbers as the hand rows, readable and writable in the same cases, and in order.
TEST_F(ScriptFieldsTest, GeneratedTablesHoldTheHandTypedRows) {
    struct Table {
        const char* name;
        const BattleFieldRow* rows;
        size_t count;
        std::map<int, std::pair<bool, bool>> hand;  // number -> (reads, writes)
    };
    std::map<int, std::pair<bool, bool>> player, enemy;
    for (const auto& [n, row] : PlayerRows()) player[n] = {bool(row.read), bool(row.write)};
    // The floor has no hand row, but the generated player table holds it as a field that can be
    // written and not read.
    player[kFloorField] = {false, true};
    for (const auto& [n, row] : EnemyRows()) enemy[n] = {bool(row.read), bool(row.write)};
    for (const Table& t : {Table{"player", g_BattlePlayerFields, g_BattlePlayerFieldCount, player},
                           Table{"enemy", g_BattleEnemyFields, g_BattleEnemyFieldCount, enemy}}) {
        SCOPED_TRACE(t.name);
        // With the sizes equal and each number from 0 to 255 found in both or neither, the
        // generated table has no row to spare.
        EXPECT_EQ(t.count, t.hand.size());
        for (int n = 0; n < 256; ++n) {
            const BattleFieldRow* row = Battle_FindFieldRow(t.rows, t.count, n);
            const auto it = t.hand.find(n);
            // An ASSERT, because the lines below use both the row and the hand entry and need them
            // to exist together.
            ASSERT_EQ(row != nullptr, it != t.hand.end()) << "field " << n;
            if (!row) continue;
            EXPECT_EQ(row->read.rule != BattleFieldRule::None, it->second.first) << "field " << n;
            EXPECT_EQ(row->write.rule != BattleFieldRule::None, it->second.second) << "field " << n;
        }
        // Strictly rising numbers also rule out two rows for one field.
        for (size_t i = 1; i < t.count; ++i) EXPECT_LT(t.rows[i - 1].number, t.rows[i].number);
    }
}

// For each number and pattern, the hand row is applied to a copy of the core and the engine to the
// core itself. The returned value and all bytes must then agree. Numbers without a row must read
// as -1000 and change nothing.
TEST_F(ScriptFieldsTest, PlayerFieldsReadAndWriteTheirMembersOnly) {
    alignas(8) Combatant core;
    PlayerOver(&core);
    for (size_t p = 0; p < kPatterns.size(); ++p) {
        for (int n = 0; n < 256; ++n) {
            SCOPED_TRACE("pattern " + std::to_string(p) + ", field " + std::to_string(n));
            const auto it = PlayerRows().find(n);
            const HandRow<Combatant>* row = it == PlayerRows().end() ? nullptr : &it->second;

            Fill(core, kPatterns[p]);
            Combatant expected = core;
            // A number without a row and a row that can't be read give the same -1000.
            const int32_t want = row && row->read ? row->read(expected) : -1000;
            // Only the low 8 bits of the number count.
            for (int32_t number : {n, n | 0x100, n - 0x200}) {
                // For field 5 the numbers are 5, 261 and -507, which share the low byte 5 and must
                // give the same answer.
                EXPECT_EQ(Battle_GetContextField(number), want) << "as number " << number;
                EXPECT_EQ(FirstDifference(core, expected), -1) << "a read changed the core";
            }
            for (size_t k = 0; k < kValues.size(); ++k) {
                // The floor and the core are set afresh before each write, so nothing left by the
                // last value can hide a write that did not happen.
                g_RoomFloorY = 77;
                Fill(core, kPatterns[p]);
                expected = core;
                if (row && row->write) row->write(expected, kValues[k]);
                // Every second value goes through n | 0x300, which has the same low byte, so
                // writes are shown to drop the upper bits as reads do.
                Battle_SetContextField(k % 2 ? n | 0x300 : n, kValues[k]);
                EXPECT_EQ(FirstDifference(core, expected), -1) << "writing " << kValues[k];
                // The floor keeps 16 bits: 0x12345678 leaves 0x5678, which is 22136. Any other
                // number must leave it at 77.
                EXPECT_EQ(g_RoomFloorY, n == kFloorField ? int16_t(kValues[k]) : 77) << "writing " << kValues[k];
            }
        }
    }
}

// With no player, a readable field gives 0 and not -1000, so a script can still tell a known field
// from an unknown one. Writes to core fields must go nowhere instead of through the null pointer.
TEST_F(ScriptFieldsTest, WithoutAPlayerKnownFieldsReadZeroAndOnlyTheFloorIsWritten) {
    g_PlayerEntity = nullptr;
    for (int n = 0; n < 256; ++n) {
        const auto it = PlayerRows().find(n);
        EXPECT_EQ(Battle_GetContextField(n), it != PlayerRows().end() && it->second.read ? 0 : -1000) << n;
        Battle_SetContextField(n, 1234);
    }
    EXPECT_EQ(g_RoomFloorY, 1234);
}

// The same comparison as for the player, over an enemy's core. Here the number goes in unchanged,
// because enemy numbers are not cut to a byte.
TEST_F(ScriptFieldsTest, EnemyFieldsReadAndWriteTheirMembersOnly) {
    alignas(8) EnemyCombatant core;
    // The actor gets its type and core by hand, without Entity_AllocSlot, so the bytes under test
    // come from Fill alone.
    enemy_.type_id = battletest::kEnemyType;
    enemy_.state = reinterpret_cast<FieldActorState*>(&core);
    for (size_t p = 0; p < kPatterns.size(); ++p) {
        for (int n = 0; n < 256; ++n) {
            SCOPED_TRACE("pattern " + std::to_string(p) + ", field " + std::to_string(n));
            const auto it = EnemyRows().find(n);
            const HandRow<EnemyCombatant>* row = it == EnemyRows().end() ? nullptr : &it->second;

            Fill(core, kPatterns[p]);
            EnemyCombatant expected = core;
            // The hand read runs on the copy, so its side effect lands there too. For field 130 in
            // the core of all ones it returns 1 and clears the bit, and the engine must leave the
            // same bytes. That is why the engine reads once here: a second read would give 0.
            const int32_t want = row && row->read ? row->read(expected) : -1000;
            EXPECT_EQ(Battle_GetEnemyContextField(&enemy_, n), want);
            EXPECT_EQ(FirstDifference(core, expected), -1) << "what a read changed";
            for (int32_t v : kValues) {
                Fill(core, kPatterns[p]);
                expected = core;
                // The hand write goes to the copy and the engine's to the core, both from the same
                // fresh fill, so the byte comparison covers the member written and all around it.
                if (row && row->write) row->write(expected, v);
                Entity_WriteFieldByCmd(&enemy_, n, v);
                EXPECT_EQ(FirstDifference(core, expected), -1) << "writing " << v;
            }
        }
    }
}

// Covers both ways an enemy's core can be absent: no actor at all, and an actor whose state is
// null. Readable fields then give 0 and the rest -1000.
TEST_F(ScriptFieldsTest, AMissingEnemyReadsAsAZeroedCoreAndTakesNoWrite) {
    FieldActor coreless{};
    coreless.type_id = battletest::kEnemyType;
    // The cast gives both list entries one type; a bare nullptr beside &coreless would not
    // compile.
    for (FieldActor* actor : {static_cast<FieldActor*>(nullptr), &coreless}) {
        SCOPED_TRACE(actor ? "an actor without a core" : "no actor");
        for (int n = 0; n < 256; ++n) {
            const auto it = EnemyRows().find(n);
            EXPECT_EQ(Battle_GetEnemyContextField(actor, n), it != EnemyRows().end() && it->second.read ? 0 : -1000)
                << "field " << n;
            Entity_WriteFieldByCmd(actor, n, -1);
        }
        // Neither reading nor writing may give the actor a core.
        EXPECT_EQ(coreless.state, nullptr);
    }
}

// The enemy side differs from the player's: 43 + 256 = 299 is an unknown number here and is not
// folded back to 43.
TEST_F(ScriptFieldsTest, NumbersOutsideAByteAreUnknownOnAnEnemy) {
    FieldActor* e = EnemyOfKind(0);
    // 321 does not fit in a byte and is neither 0 nor -1000, so a truncated, missing or unknown
    // reading can't pass for it.
    CoreOf(e).atbCharge = 321;
    EXPECT_EQ(Battle_GetEnemyContextField(e, 43), 321);
    for (int32_t n : {43 + 256, 43 - 256, -1, 256}) EXPECT_EQ(Battle_GetEnemyContextField(e, n), -1000) << n;
    Entity_WriteFieldByCmd(e, 43 + 256, 5);
    EXPECT_EQ(CoreOf(e).atbCharge, 321);
}

// Runs field 130 through the battle code that sets its bit, where the table test above sets the
// bit by filling the core. Three reads in a row show that the first one uses up the mark.
TEST_F(ScriptFieldsTest, Field130ReadsOneOnlyOnceAfterACategory3Hit) {
    struct Case {
        uint32_t category;
        std::array<int32_t, 3> reads;
    };
    for (const Case& c : {Case{3, {1, 0, 0}}, Case{2, {0, 0, 0}}, Case{1, {0, 0, 0}}, Case{0, {0, 0, 0}}}) {
        SCOPED_TRACE("category " + std::to_string(c.category));
        // A new room and enemy for each category, so a mark left by the last case can't be read in
        // this one.
        ArrangeScriptRoom();
        Player();
        g_ActiveActor = &Core();  // as the battle start sets it
        FieldActor* e = EnemyOfKind(0);
        EnemyCombatant& core = CoreOf(e);
        // Current and previous HP are equal, so the enemy enters the step alive and with no loss
        // of HP between the two.
        core.hpAlive = core.previousHP = 500;
        // The player's shot marked the hit; the enemy takes it.
        core.coreFlags |= 1u << 13 | c.category << 18;
        // The test has set just the hit bits in coreFlags. This step must turn them into the mark
        // in statusFlags2 and keep the category, since the read needs both; without it the first
        // read would give 0 even for category 3.
        Battle_StepEnemyMovement(e);
        for (int32_t want : c.reads) EXPECT_EQ(Battle_GetEnemyContextField(e, 130), want);
        // A second category-3 hit marks it again.
        if (c.category == 3) {
            // The hit bits are not written again here: the step works from what the first one left
            // in coreFlags and must set the mark anew. It then lasts for one read, as before.
            Battle_StepEnemyMovement(e);
            EXPECT_EQ(Battle_GetEnemyContextField(e, 130), 1);
            EXPECT_EQ(Battle_GetEnemyContextField(e, 130), 0);
        }
    }
}

// Writes the phases through Entity_WriteFieldByCmd on an enemy from the room, and covers the
// values 1 to 3 that kValues leaves out.
TEST_F(ScriptFieldsTest, Field80SetsThePhaseAndTheFirstThreePhasesTheirAmplitude) {
    struct Case {
        int32_t value;
        uint8_t phase;
        uint16_t amplitude;
    };
    // Differs from 400, 70 and 20, so an amplitude left alone can't be taken for one that was set.
    constexpr uint16_t kBefore = 1234;
    // Phases 1, 2 and 3 bring their own amplitude. Phase 0 below them and 4 and 9 above them are
    // stored too but must leave the amplitude at 1234.
    for (const Case& c : {Case{0, 0, kBefore}, Case{1, 1, 400}, Case{2, 2, 70}, Case{3, 3, 20}, Case{4, 4, kBefore},
                          Case{9, 9, kBefore}}) {
        SCOPED_TRACE(c.value);
        ArrangeScriptRoom();
        FieldActor* e = EnemyOfKind(0);
        CoreOf(e).motionAmplitude = kBefore;
        Entity_WriteFieldByCmd(e, 80, c.value);
        EXPECT_EQ(CoreOf(e).motionPhase, c.phase);
        EXPECT_EQ(CoreOf(e).motionAmplitude, c.amplitude);
    }
}

}  // namespace
