// The save tail: written after the record, read back into the running game.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mods_fake.h"
#include "record_fixture.h"
#include "save/save.h"

namespace recordtailtest {
namespace {

using recordtest::RecordTest;

// Copying through memcpy lets a word be read at any offset, aligned or not, without breaking
// aliasing rules. The bytes are taken in the host's order.
uint32_t Word(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Takes a snapshot of the object's raw bytes, padding and pointers included, that later writes to
// the global can't change. An array binds by reference without decaying, so sizeof covers the
// whole bank and not one element.
template <typename T>
std::vector<uint8_t> Bytes(const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(p, p + sizeof v);
}

const uint8_t* GameStateByte(int i) { return reinterpret_cast<const uint8_t*>(&g_GameState) + i; }

// Holds the shared write and read position. Both directions work through g_SaveIoCursor and move
// it past the tail on success, so a test must set it back to Start() before each further save or
// load.
class TailTest : public RecordTest {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        // The 0xCD fill makes untouched bytes recognisable, which the checks for stray writes and
        // refused saves depend on.
        std::memset(g_MemCardFileBuffer, 0xCD, sizeof g_MemCardFileBuffer);
        Tail() = g_MemCardFileBuffer + kSaveTailOffset;
    }
    // Returns the cursor by reference, so assigning to Tail() moves the real one.
    static uint8_t*& Tail() { return g_SaveIoCursor; }
    static uint8_t* Start() { return g_MemCardFileBuffer + kSaveTailOffset; }

    // A running game whose every saved value is distinct.
    static void Fill(uint32_t seed) {
        // Unsigned arithmetic wraps, and the multiplier is odd, so no two indices give the same
        // value for one seed. Changing the seed changes the bank too, which shows whether a load
        // really replaced it.
        for (int i = 0; i < kScriptVariableCount; ++i) g_ScriptVariableBank[i] = seed * 7919u + uint32_t(i) * 2654435761u;
        g_FieldMoveLock = 0xFFFFFFF0u ^ seed;
        g_SceneDispatchToken = int32_t(0xA80830C8u + seed);
        g_GameStateBlock.flags = 0xFFFFFFFFu ^ seed;
        auto* gs = reinterpret_cast<uint8_t*>(&g_GameState);
        for (int i = 0; i < 16; ++i) gs[i] = uint8_t(seed * 3 + uint32_t(i) * 17 + 1);
        g_GeomScroll.position.tint.fadeMode = uint8_t(0x40 + seed);
        for (int i = 0; i < 56; ++i) g_IlkaBattleState.words[i] = int32_t(0x01010101u * uint32_t(i + 1) + seed);
        // These two blocks are the targets the serializer accepts; with another non-null address
        // it returns -1.
        g_IlkaBattleState.action = &g_SavedBattleStateTail;
        g_IlkaBattleState.attributes = &g_BattleEquipStateBlock;
        auto* action = reinterpret_cast<uint8_t*>(&g_SavedBattleStateTail);
        for (size_t i = 0; i < sizeof g_SavedBattleStateTail; ++i) action[i] = uint8_t(0x90 + i + seed);
        g_BattleEquipStateBlock = {0x12345678u + seed, 0x0BADF00Du ^ seed};
    }
};

// Pins the byte layout, since a shifted field would make existing tails unreadable even if saving
// and loading still agreed with each other.
TEST_F(TailTest, WritesEveryFieldAtItsOffset) {
    Fill(1);
    ASSERT_EQ(Save_SerializeTailData(), 0);
    EXPECT_EQ(g_SaveIoCursor, Start() + kSaveTailSize);
    const uint8_t* t = Start();
    EXPECT_EQ(0, std::memcmp(t, g_ScriptVariableBank, 2048));
    EXPECT_EQ(Word(t + 2048), g_FieldMoveLock);
    EXPECT_EQ(Word(t + 2052), uint32_t(g_SceneDispatchToken));
    EXPECT_EQ(Word(t + 2056), g_GameStateBlock.flags);
    EXPECT_EQ(0, std::memcmp(t + 2060, GameStateByte(4), 8)) << "bytes 4 to 11";
    EXPECT_EQ(t[2068], uint8_t(g_GameState.current_story_day));
    EXPECT_EQ(t[2069], uint8_t(g_GameState.pending_story_day));
    EXPECT_EQ(t[2070], g_GameState.story_day_flags);
    EXPECT_EQ(t[2071], g_GeomScroll.position.tint.fadeMode);
    // Word 7 is not stored, so the two runs meet without a gap: word 6 lies at 2072 + 24 = 2096
    // and word 8 follows at 2100. Word 26 lies at 2100 + 72 = 2172, just before the markers.
    for (int i = 0; i <= 6; ++i) EXPECT_EQ(int32_t(Word(t + 2072 + 4 * i)), g_IlkaBattleState.words[i]) << i;
    for (int i = 8; i <= 26; ++i) EXPECT_EQ(int32_t(Word(t + 2100 + 4 * (i - 8))), g_IlkaBattleState.words[i]) << i;
    // Fixed 32-bit markers stand in the tail instead of host addresses, which can be wider and
    // differ from run to run.
    EXPECT_EQ(Word(t + 2176), 0x800B0CB0u);
    EXPECT_EQ(Word(t + 2180), 0x8009D1B0u);
    EXPECT_EQ(std::vector<uint8_t>(t + 2184, t + 2208), Bytes(g_SavedBattleStateTail));
    EXPECT_EQ(std::vector<uint8_t>(t + 2208, t + 2216), Bytes(g_BattleEquipStateBlock));
    EXPECT_EQ(t[-1], 0xCD) << "nothing before the tail";
    EXPECT_EQ(t[kSaveTailSize], 0xCD) << "nothing after the tail";
}

TEST_F(TailTest, RoundTripRestoresTheGameButWhatALoadDrops) {
    Fill(1);
    const std::vector<uint8_t> variables = Bytes(g_ScriptVariableBank);
    const IlkaBattleState battle = g_IlkaBattleState;
    const std::vector<uint8_t> action = Bytes(g_SavedBattleStateTail);
    const std::vector<uint8_t> armour = Bytes(g_BattleEquipStateBlock);
    // The end of the range is exclusive, so this keeps bytes 4 to 14.
    const std::vector<uint8_t> state(GameStateByte(4), GameStateByte(15));
    const int32_t scene = g_SceneDispatchToken;
    const uint32_t flags = g_GameStateBlock.flags, lock = g_FieldMoveLock;
    const uint8_t fade = g_GeomScroll.position.tint.fadeMode;
    ASSERT_EQ(Save_SerializeTailData(), 0);

    // A different seed overwrites the running game, so a field the load forgot would keep its seed
    // 77 value and fail. The pointers are cleared for the same reason.
    Fill(77);
    g_IlkaBattleState.action = nullptr;
    g_IlkaBattleState.attributes = nullptr;
    // Bytes 3 and 15 border the saved range and must survive the load: with seed 77 they are 0x1B
    // and 0xE7, where seed 1 had given 0x37 and 0x03.
    const std::vector<uint8_t> unsaved_state = {*GameStateByte(3), *GameStateByte(15)};
    Tail() = Start();
    ASSERT_EQ(Save_DeserializeTail(), 0);
    EXPECT_EQ(g_SaveIoCursor, Start() + kSaveTailSize);

    EXPECT_EQ(Bytes(g_ScriptVariableBank), variables);
    EXPECT_EQ(g_SceneDispatchToken, scene);
    EXPECT_EQ(std::vector<uint8_t>(GameStateByte(4), GameStateByte(15)), state) << "bytes 4 to 14";
    EXPECT_EQ((std::vector<uint8_t>{*GameStateByte(3), *GameStateByte(15)}), unsaved_state);
    EXPECT_EQ(g_GeomScroll.position.tint.fadeMode, fade);
    for (int i = 0; i < 56; ++i) {
        // Words 7 and 27 to 55 are not in the tail, and the load zeroes them instead of leaving
        // the running battle's values.
        const bool saved = i <= 6 || (i >= 8 && i <= 26);
        EXPECT_EQ(g_IlkaBattleState.words[i], saved ? battle.words[i] : 0) << "word " << i;
    }
    EXPECT_EQ(g_IlkaBattleState.action, &g_SavedBattleStateTail);
    EXPECT_EQ(g_IlkaBattleState.attributes, &g_BattleEquipStateBlock);
    EXPECT_EQ(Bytes(g_SavedBattleStateTail), action);
    EXPECT_EQ(Bytes(g_BattleEquipStateBlock), armour);
    // With seed 1 the flags go from 0xFFFFFFFE to 0xFFFF2678 and the lock from 0xFFFFFFF1 to
    // 0xFFFFFFF0.
    EXPECT_EQ(g_GameStateBlock.flags, flags & ~0xD986u);
    EXPECT_EQ(g_FieldMoveLock, lock & ~9u);
}

TEST_F(TailTest, MarkersStandForTheTwoPointers) {
    struct Case {
        bool action, attributes;
    } const cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + std::to_string(c.attributes));
        Fill(5);
        g_IlkaBattleState.action = c.action ? &g_SavedBattleStateTail : nullptr;
        g_IlkaBattleState.attributes = c.attributes ? &g_BattleEquipStateBlock : nullptr;
        Tail() = Start();
        ASSERT_EQ(Save_SerializeTailData(), 0);
        EXPECT_EQ(Word(Start() + 2176), c.action ? 0x800B0CB0u : 0u);
        EXPECT_EQ(Word(Start() + 2180), c.attributes ? 0x8009D1B0u : 0u);
        // Each pointer starts in the opposite state, so the load must both set a null one and
        // clear a set one.
        g_IlkaBattleState.action = c.action ? nullptr : &g_SavedBattleStateTail;
        g_IlkaBattleState.attributes = c.attributes ? nullptr : &g_BattleEquipStateBlock;
        Tail() = Start();
        ASSERT_EQ(Save_DeserializeTail(), 0);
        EXPECT_EQ(g_IlkaBattleState.action, c.action ? &g_SavedBattleStateTail : nullptr);
        EXPECT_EQ(g_IlkaBattleState.attributes, c.attributes ? &g_BattleEquipStateBlock : nullptr);
    }
}

// Each pointer is compared with its own block: the last case puts the action block's address in
// the attributes slot and is still refused.
TEST_F(TailTest, AForeignBattlePointerRefusesTheSaveAndWritesNothing) {
    BattleAction elsewhere{};
    BattleAttributes other{};
    struct Case {
        BattleAction* action;
        BattleAttributes* attributes;
    } const cases[] = {{&elsewhere, &g_BattleEquipStateBlock},
                       {&g_SavedBattleStateTail, &other},
                       {&elsewhere, nullptr},
                       {nullptr, reinterpret_cast<BattleAttributes*>(&g_SavedBattleStateTail)}};
    for (const Case& c : cases) {
        Fill(2);
        g_IlkaBattleState.action = c.action;
        g_IlkaBattleState.attributes = c.attributes;
        Tail() = Start();
        EXPECT_EQ(Save_SerializeTailData(), -1);
        EXPECT_EQ(g_SaveIoCursor, Start());
        // The buffer is not refilled between cases, so both pointers have to be checked before the
        // first byte is written.
        EXPECT_EQ(std::vector<uint8_t>(Start(), Start() + kSaveTailSize), std::vector<uint8_t>(kSaveTailSize, 0xCD));
    }
}

TEST_F(TailTest, ABadMarkerRefusesTheTailAndChangesNothing) {
    // The rows cover unknown values, each marker in the other's slot, and one good marker beside a
    // bad one. The last two show that a valid marker on one side does not excuse the other.
    struct Case {
        uint32_t action, attributes;
    } const cases[] = {
        {1, 0}, {0, 1}, {0x8009D1B0u, 0}, {0, 0x800B0CB0u}, {0x800B0CB0u, 0xFFFFFFFFu}, {0x800B0CB1u, 0x8009D1B0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        Fill(3);
        Tail() = Start();
        ASSERT_EQ(Save_SerializeTailData(), 0);
        // Only the markers of an otherwise valid tail are spoiled, so the refusal can have no
        // other cause.
        std::memcpy(Start() + 2176, &c.action, 4);
        std::memcpy(Start() + 2180, &c.attributes, 4);
        Fill(9);
        g_IlkaBattleState.action = nullptr;
        // The running game now holds seed 9 while the tail holds seed 3, so even a partial load
        // before the refusal would show in these snapshots.
        const std::vector<uint8_t> variables = Bytes(g_ScriptVariableBank), battle = Bytes(g_IlkaBattleState),
                                   state = Bytes(g_GameState), action = Bytes(g_SavedBattleStateTail),
                                   armour = Bytes(g_BattleEquipStateBlock), geom = Bytes(g_GeomScroll);
        const uint32_t flags = g_GameStateBlock.flags, lock = g_FieldMoveLock;
        const int32_t scene = g_SceneDispatchToken;
        Tail() = Start();
        EXPECT_EQ(Save_DeserializeTail(), -1);
        EXPECT_EQ(g_SaveIoCursor, Start());
        EXPECT_EQ(Bytes(g_ScriptVariableBank), variables);
        EXPECT_EQ(Bytes(g_IlkaBattleState), battle);
        EXPECT_EQ(Bytes(g_GameState), state);
        EXPECT_EQ(Bytes(g_SavedBattleStateTail), action);
        EXPECT_EQ(Bytes(g_BattleEquipStateBlock), armour);
        EXPECT_EQ(Bytes(g_GeomScroll), geom);
        EXPECT_EQ(g_GameStateBlock.flags, flags);
        EXPECT_EQ(g_FieldMoveLock, lock);
        EXPECT_EQ(g_SceneDispatchToken, scene);
    }
}

TEST_F(TailTest, LoadDropsTheRunningBattleAndTheMoveLocks) {
    // The load clears the flag bits in 0xD986 and the lock bits in 9 and keeps the rest:
    // 0xFFFFFFFF becomes 0xFFFF2679 and 0xFFFFFFF6.
    struct Case {
        uint32_t flags, flags_after, lock, lock_after;
    } const cases[] = {
        {0x2, 0x0, 0x9, 0x0},                // a battle running; both lock bits
        {0xD986, 0x0, 0x1, 0x0},
        {0xFFFFFFFFu, 0xFFFF2679u, 0xFFFFFFFFu, 0xFFFFFFF6u},
        {0x2679, 0x2679, 0x6, 0x6},          // none of the dropped bits
        {0x80000001u, 0x80000001u, 0x8, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Fill(4);
        g_GameStateBlock.flags = c.flags;
        g_FieldMoveLock = c.lock;
        Tail() = Start();
        ASSERT_EQ(Save_SerializeTailData(), 0);
        EXPECT_EQ(Word(Start() + 2056), c.flags) << "saved as it was";
        // Starting from zero proves that the surviving bits come from the tail and not from the
        // running game.
        g_GameStateBlock.flags = 0;
        g_FieldMoveLock = 0;
        Tail() = Start();
        ASSERT_EQ(Save_DeserializeTail(), 0);
        EXPECT_EQ(g_GameStateBlock.flags, c.flags_after);
        EXPECT_EQ(g_FieldMoveLock, c.lock_after);
    }
}

// The mod host fills its region first and may refuse the save.
TEST_F(TailTest, SerializeTailAsksTheModHostFirst) {
    // Zero and positive answers let the save go on; a negative one stops it, and the caller gets
    // -1 whatever the number was, as -7 shows.
    struct Case {
        int answer, result;
        bool written;
    } const cases[] = {{0, 0, true}, {1, 0, true}, {-1, -1, false}, {-7, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // An earlier case that succeeded has written the tail, so the fill must be renewed for a
        // refused case to find 0xCDCDCDCD.
        std::memset(g_MemCardFileBuffer, 0xCD, sizeof g_MemCardFileBuffer);
        Fill(6);
        void* payload = nullptr;
        fakes::ModsScript mods;
        mods.other = [&](int32_t id, void* p) {
            if (id != VN_HOOK_SAVE_WRITE) return 0;
            payload = p;
            return c.answer;
        };
        Tail() = Start();
        EXPECT_EQ(Save_SerializeTail(), c.result);
        // The hook receives the start of the whole file buffer, not the tail's position.
        EXPECT_EQ(payload, static_cast<void*>(g_MemCardFileBuffer));
        EXPECT_EQ(g_SaveIoCursor, c.written ? Start() + kSaveTailSize : Start());
        EXPECT_EQ(Word(Start() + 2176), c.written ? 0x800B0CB0u : 0xCDCDCDCDu);
    }
    // A foreign pointer still refuses after the mod host agreed.
    BattleAction elsewhere{};
    // The other pointer is still valid from the last Fill, so this one alone causes the refusal.
    g_IlkaBattleState.action = &elsewhere;
    Tail() = Start();
    EXPECT_EQ(Save_SerializeTail(), -1);
}

}  // namespace
}  // namespace recordtailtest
