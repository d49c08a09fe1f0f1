// Building the card block: its header, record copy, zero mod region and CRC
// word, what the mod host sees while it fills its region, and each refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "block_fixture.h"

namespace {

using blocktest::Bytes;

// Gives each test a game of random but repeatable state on top of the base fixture, whose TearDown
// puts the real globals back.
class BlockBuildTest : public blocktest::BlockTest {
protected:
    void SetUp() override {
        // The base must run first: it snapshots the globals that FillGame then overwrites. In the
        // other order TearDown would restore the random state.
        BlockTest::SetUp();
        blocktest::FillGame(11);
    }
    // Returns a copy, so a result stays valid when the buffer changes later. The range must lie
    // inside g_MemCardFileBuffer.
    static Bytes Block(int32_t from, int32_t size) {
        return Bytes(g_MemCardFileBuffer + from, g_MemCardFileBuffer + from + size);
    }
};

TEST_F(BlockBuildTest, WithoutModsTheBlockIsHeaderRecordTailAndCrc) {
    g_SaveRuntimeState.windows.header.playTimeMinutes = 3725;
    g_ScriptVariableBank[kScriptVarStoryProgress] = 300;
    // Filling with 0xAB first means that every zero expected below has to be written by the build
    // and cannot be left over.
    std::memset(g_MemCardFileBuffer, 0xAB, sizeof g_MemCardFileBuffer);
    D_800A5D50 = 0;
    const std::string path = blocktest::CardPath('B');
    ASSERT_EQ(Save_BuildCardFile(path.c_str()), 0);

    EXPECT_EQ(fakes::ModCard().save_paths, std::vector<std::string>{"/cards/bu00/DAZADE-073150000000B"});
    EXPECT_EQ(D_800A5D50, kSaveBlockSize);
    // The cursor stops at the start of the mod region; the build does not move it over the region
    // or the CRC word.
    EXPECT_EQ(g_SaveIoCursor, g_MemCardFileBuffer + kSaveModRegionOffset);

    // Header: "SC", 0x11, 1, the title of slot B, reserved zero, the icon's
    // palette (bytes 20..51) and image (bytes 64..191).
    EXPECT_EQ(Block(0, 4), (Bytes{'S', 'C', 0x11, 1}));
    // Slot B is number 2. The title is formatted again after the build, with the play time set
    // above, to give the expected 64 bytes.
    Save_FormatTitle(2, 3725);
    EXPECT_EQ(Block(4, 64), Bytes(g_SaveTitleBuffer, g_SaveTitleBuffer + 64));
    // The title ends at 4 + 64 = 0x44, and 28 reserved bytes reach the palette at 0x60.
    EXPECT_EQ(Block(0x44, 28), Bytes(28, 0));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(g_MemCardFileBuffer[0x60 + i], blocktest::IconByte(20 + i)) << i;
    for (int i = 0; i < 128; ++i) EXPECT_EQ(g_MemCardFileBuffer[0x80 + i], blocktest::IconByte(64 + i)) << i;
    EXPECT_EQ(std::memcmp(&g_MemCardIconHeader, g_MemCardFileBuffer, 256), 0);

    EXPECT_EQ(std::memcmp(g_MemCardFileBuffer + kSaveRecordOffset, &g_SaveRuntimeState, sizeof g_SaveRuntimeState), 0);
    EXPECT_EQ(std::memcmp(g_MemCardFileBuffer + kSaveTailOffset, g_ScriptVariableBank, 2048), 0);
    EXPECT_EQ(Block(kSaveModRegionOffset, kSaveModRegionSize), Bytes(kSaveModRegionSize, 0));

    uint32_t stored;
    std::memcpy(&stored, g_MemCardFileBuffer + kSaveCrcOffset, 4);
    // The CRC has 16 bits but is stored as a 32-bit word, so the upper half must be zero.
    EXPECT_EQ(stored >> 16, 0u);
    // The CRC is taken over the whole block with its own word zeroed, so the word is cleared
    // before recomputing. Leaving it in would give a different value.
    std::memset(g_MemCardFileBuffer + kSaveCrcOffset, 0, 4);
    EXPECT_EQ(stored, Save_CalcCrc16(kSaveBlockSize, g_MemCardFileBuffer));
}

TEST_F(BlockBuildTest, TheModHostFillsItsRegionBeforeTheTailAndTheCrc) {
    Bytes seen;
    uint8_t* cursor_seen = nullptr;
    fakes::ModsScript mods;
    // The lambda writes to locals by reference; they are declared before mods and so outlive it.
    mods.other = [&](int32_t id, void* payload) {
        if (id != VN_HOOK_SAVE_WRITE) return 0;
        auto* block = static_cast<uint8_t*>(payload);
        // A copy is needed because the build goes on to write the tail and the CRC into this same
        // buffer.
        seen.assign(block, block + kSaveBlockSize);
        cursor_seen = g_SaveIoCursor;
        // The pattern depends on the position (0x5A, 0x5B, 0x58 and so on), so bytes that were
        // shifted or cleared afterwards would show.
        for (int i = 0; i < kSaveModRegionSize; ++i) block[kSaveModRegionOffset + i] = uint8_t(i ^ 0x5A);
        return 1;
    };
    ASSERT_EQ(Save_BuildCardFile(blocktest::CardPath('A').c_str()), 0);
    // Stops here if the hook never ran, since the comparisons below would read from an empty
    // vector.
    ASSERT_EQ(seen.size(), size_t(kSaveBlockSize));
    // The cursor at the tail offset shows that the header and record are done and the tail comes
    // next.
    EXPECT_EQ(cursor_seen, g_MemCardFileBuffer + kSaveTailOffset);
    EXPECT_EQ(std::memcmp(seen.data(), &g_MemCardIconHeader, 256), 0);
    EXPECT_EQ(std::memcmp(seen.data() + kSaveRecordOffset, &g_SaveRuntimeState, sizeof g_SaveRuntimeState), 0);
    // Tail, CRC word and mod region are still zero when the host is asked.
    EXPECT_EQ(Bytes(seen.begin() + kSaveTailOffset, seen.end()), Bytes(kSaveBlockSize - kSaveTailOffset, 0));
    EXPECT_EQ(std::count(fakes::CallLog().begin(), fakes::CallLog().end(), "hook:11"), 1);

    // The host's bytes stay and the CRC covers them.
    for (int i = 0; i < kSaveModRegionSize; ++i)
        ASSERT_EQ(g_MemCardFileBuffer[kSaveModRegionOffset + i], uint8_t(i ^ 0x5A)) << i;
    uint32_t stored;
    std::memcpy(&stored, g_MemCardFileBuffer + kSaveCrcOffset, 4);
    std::memset(g_MemCardFileBuffer + kSaveCrcOffset, 0, 4);
    EXPECT_EQ(stored, Save_CalcCrc16(kSaveBlockSize, g_MemCardFileBuffer));
}

TEST_F(BlockBuildTest, RefusalsReturnMinusOne) {
    // FillGame leaves the action pointer either null or at g_SavedBattleStateTail; this local is
    // neither, so the build must refuse it.
    BattleAction elsewhere{};
    struct Case {
        const char* what;
        std::function<void(fakes::ModsScript&)> arrange;
        bool host_asked;  // SAVE_WRITE dispatched
        bool block_untouched;
    };
    const Case cases[] = {
        {"mod host refuses the path", [](fakes::ModsScript&) { fakes::ModCard().save_path_answer = -1; }, false, true},
        {"SAVE_WRITE refuses",
         [](fakes::ModsScript& m) { m.other = [](int32_t id, void*) { return id == VN_HOOK_SAVE_WRITE ? -3 : 0; }; },
         true, false},
        {"foreign action pointer", [&](fakes::ModsScript&) { g_IlkaBattleState.action = &elsewhere; }, true, false},
        {"foreign attributes pointer",
         [](fakes::ModsScript&) {
             // This is the address of a saved record, but the one that belongs to action. The
             // check therefore goes by field, not just by a list of known addresses.
             g_IlkaBattleState.attributes = reinterpret_cast<BattleAttributes*>(&g_SavedBattleStateTail);
         },
         true, false},
    };
    for (const Case& c : cases) {
        // Refilling resets the battle pointers. Otherwise the foreign action of the third case
        // would still be set in the fourth and cause its refusal.
        blocktest::FillGame(12);
        fakes::ResetModCard();
        fakes::ClearLog();
        fakes::ModsScript mods;
        // Must follow the refill and the reset, which would undo what the case arranges.
        c.arrange(mods);
        std::memset(g_MemCardFileBuffer, 0xAB, sizeof g_MemCardFileBuffer);
        EXPECT_EQ(Save_BuildCardFile(blocktest::CardPath('C').c_str()), -1) << c.what;
        EXPECT_EQ(std::count(fakes::CallLog().begin(), fakes::CallLog().end(), "hook:11"), c.host_asked ? 1 : 0)
            << c.what;
        // Only the path refusal comes before the first write to the buffer. The other cases fail
        // once the host has been asked, when the buffer has already been cleared.
        if (c.block_untouched) {
            EXPECT_EQ(Block(0, kSaveBlockSize), Bytes(kSaveBlockSize, 0xAB)) << c.what;
        }
        // A refused block never carries a CRC that would pass.
        EXPECT_EQ(Block(kSaveCrcOffset, 4), c.block_untouched ? Bytes(4, 0xAB) : Bytes(4, 0)) << c.what;
    }
}

TEST_F(BlockBuildTest, WithoutAnIconRecordThePaletteAndIconStayZero) {
    // With false the pack gives the icon no bytes, so the icon and spell tables share one offset
    // and the icon lookup must return null.
    blocktest::InstallPack(blocktest::B("X"), blocktest::kName15, false);
    ASSERT_EQ(Text_GetSaveIconData(), nullptr);
    ASSERT_EQ(Save_BuildCardFile(blocktest::CardPath('O').c_str()), 0);
    EXPECT_EQ(Block(0, 4), (Bytes{'S', 'C', 0x11, 1}));
    // The 32 palette bytes and 128 image bytes run from 0x60 to the end of the 256-byte header.
    EXPECT_EQ(Block(0x60, 160), Bytes(160, 0));
    // Slot O is slot 15.
    EXPECT_EQ(Block(4, 8), (Bytes{0x82, 0x75, 0x82, 0x6D, 0x81, 0x7C, 0x82, 0x50}));
    EXPECT_EQ(g_MemCardFileBuffer[12], 0x82);
    EXPECT_EQ(g_MemCardFileBuffer[13], 0x54);
}

}  // namespace
