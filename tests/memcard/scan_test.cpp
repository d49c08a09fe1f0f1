// Listing a card: which files become slots, how many blocks the card has in
// use, which empty slots are left for new saves, and the previews read
// outward from the list's cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_fixture.h"

namespace {

using cardtest::Bytes;
using cardtest::CardName;
using cardtest::CardTest;
using cardtest::SaveFile;

// One-letter states let the fifteen slots of a card be compared as a single string such as
// "OOOEEEEEEEEEEEE", so one failure shows the whole card.
constexpr uint8_t O = MEMCARD_SLOT_OCCUPIED;
constexpr uint8_t E = MEMCARD_SLOT_EMPTY;
constexpr uint8_t U = MEMCARD_SLOT_UNAVAILABLE;

class CardScan : public CardTest {};

TEST_F(CardScan, SlotsBlocksAndPreviewsOfEachCard) {
    struct File {
        std::string name;
        int32_t bytes;  // 0: a whole save block of this name's slot
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        std::string slots;  // O occupied, E empty, U unavailable, slot 0 first
        int32_t sequence;
        std::string filled;  // slots whose preview holds the save's record
    };
    const std::string a = SaveFile(0, 0), b = SaveFile(0, 1), c = SaveFile(0, 2);
    const Case cases[] = {
        {"empty card", {}, "EEEEEEEEEEEEEEE", 0, ""},
        {"another game's 3 blocks", {{"BESLES-00000OTHER", 3 * 8192}}, "EEEEEEEEEEEEUUU", 3, ""},
        {"slot letter P and a wrong prefix count their blocks",
         {{"DAZADE-07315000000" "0P", 8192}, {"DAZADE-07316000000" "0A", 8192}}, "EEEEEEEEEEEEEUU", 2, ""},
        {"a leftover temporary file is not counted", {{".vn-save-0-123.tmp", 2 * 8192}}, "EEEEEEEEEEEEEEE", 0, ""},
        {"saves of both title styles", {{a, 0}, {SaveFile(1, 4), 0}}, "OEEEOEEEEEEEEEE", 2, "AE"},
        // Files shorter than a block count no block but take their slot: the
        // other files' blocks are never negative.
        {"short save-named files", {{a, 0}, {b, 200}, {c, 4000}}, "OOOEEEEEEEEEEEE", 1, "AC"},
    };
    // Raised before each save is built, so that the saves get different seeds and their records
    // can be told apart.
    uint32_t seed = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const std::string& n : Names()) std::filesystem::remove(InFolder(n));
        std::vector<Bytes> blocks(kMemCardSlotCount);
        for (const File& f : k.files) {
            // The length is tested before index 19 is read. Index 18 is the title style digit and
            // index 19 the slot letter, A to O for slots 0 to 14; P falls outside and gets plain
            // filler bytes.
            const bool save = f.name.rfind("DAZADE-07315", 0) == 0 && f.name.size() == 20 && f.name[19] <= 'O';
            const int32_t slot = save ? f.name[19] - 'A' : 0;
            Bytes data = save ? BuildSave(++seed, f.name[18] - '0', slot) : Bytes(size_t(f.bytes), 0x5A);
            // The whole block is kept before the file is cut to length, so the 4000-byte save in
            // slot 2 is still compared with its full record.
            if (save) blocks[size_t(slot)] = data;
            if (f.bytes != 0) data.resize(size_t(f.bytes));
            PutFile(f.name, data);
        }
        ASSERT_TRUE(List());
        const MemCardPortState& s = Port();
        EXPECT_EQ(s.fileCount, 15);
        EXPECT_EQ(s.sequence, k.sequence);
        EXPECT_EQ(s.hasFiles, k.slots.find('O') != std::string::npos);
        EXPECT_EQ(s.selectedSlot, 0xFF);  // every preview read
        std::string states;
        for (int32_t i = 0; i < kMemCardSlotCount; ++i) {
            const MemCardSaveSlot& slot = s.slots[i];
            states += slot.state == O ? 'O' : slot.state == E ? 'E' : slot.state == U ? 'U' : '?';
            EXPECT_EQ(slot.metadataReady, 1) << "slot " << i;
            const bool filled = k.filled.find(char('A' + i)) != std::string::npos;
            // Stays all zero for an occupied slot without a readable record: the 200-byte file
            // takes slot 1, yet its title, play time and hit points must read as zero.
            MemCardSavePreview expected{};
            if (filled) std::memcpy(&expected, blocks[size_t(i)].data() + kMemCardPreviewOffset, sizeof expected);
            if (slot.state == O) {
                EXPECT_EQ(Bytes(slot.primaryTitle, slot.primaryTitle + 8),
                          Bytes(expected.primaryTitle, expected.primaryTitle + 8)) << "slot " << i;
                EXPECT_EQ(slot.playTimeMinutes, expected.playTimeMinutes) << "slot " << i;
                EXPECT_EQ(slot.maxHp, expected.maxHp) << "slot " << i;
                EXPECT_EQ(slot.currentHp, expected.currentHp) << "slot " << i;
                EXPECT_EQ(slot.progressStage, expected.progressStage) << "slot " << i;
                EXPECT_EQ(slot.mapNumber, expected.mapNumber) << "slot " << i;
                EXPECT_EQ(slot.blendColor, expected.blendColor) << "slot " << i;
                // Holds for this table because its one save in slot 4 is built with title style 1;
                // a new case must keep to that.
                EXPECT_EQ(slot.titleStyleFlag, i == 4 ? 1 : 0) << "slot " << i;
            }
            EXPECT_EQ(MemCard_GetSlot(0, i), &s.slots[i]);
        }
        EXPECT_EQ(states, k.slots);
        EXPECT_TRUE(probe_.Dialogs().empty());
    }
}

// Slot i holds a save; which slots' previews are read, in order, from the
// cursor.
TEST_F(CardScan, PreviewsAreReadOutwardFromTheCursor) {
    for (int32_t slot = 0; slot < kMemCardSlotCount; ++slot) PutSave(uint32_t(200 + slot), 0, slot);
    ASSERT_TRUE(List());
    for (int32_t cursor : {0, 1, 7, 13, 14}) {
        SCOPED_TRACE(cursor);
        MemCardPortState& s = Port();
        // Marks the previews unread and sends the manager through its preview walk again, so that
        // each cursor is tried without listing the card anew.
        for (MemCardSaveSlot& slot : s.slots) slot.metadataReady = 0;
        s.listCursor = uint8_t(cursor);
        s.scanCursor = 0;
        s.managerState = 3;
        g_McOpPending = 1;
        std::vector<int32_t> order;
        ASSERT_TRUE(RunUntil([&] {
            // State 8 can last several steps for one slot, so a slot is added only when it differs
            // from the last one noted.
            if (s.managerState == 8 && (order.empty() || order.back() != s.selectedSlot)) order.push_back(s.selectedSlot);
            return s.managerState == 12;
        }));
        std::vector<int32_t> expected = {cursor};
        // At each distance the higher slot comes before the lower one, and places off the card are
        // skipped: cursor 1 gives 1, 2, 0, 3, 4 and on to 14.
        for (int32_t d = 1; d < kMemCardSlotCount; ++d) {
            if (cursor + d < kMemCardSlotCount) expected.push_back(cursor + d);
            if (cursor - d >= 0) expected.push_back(cursor - d);
        }
        EXPECT_EQ(order, expected);
        EXPECT_EQ(g_McOpPending, 0);
    }
}

TEST_F(CardScan, ASilentScanListsWithoutReadingPreviews) {
    PutSave(300, 1, 6);
    // List() is not called here, so slot 6 is known to be occupied while its preview stays unread,
    // and MemCard_GetSlot answers null for it.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Port().slots[6].state, O);
    EXPECT_EQ(Port().slots[6].metadataReady, 0);
    EXPECT_EQ(MemCard_GetSlot(0, 6), nullptr);  // no preview yet
    EXPECT_EQ(MemCard_HasAnyPresentFile(), 1);  // an EX save
    EXPECT_EQ(MemCard_IsPortPresent(0), 1);
}

TEST_F(CardScan, ALoadListingOfACardWithoutSavesShowsNoList) {
    // Mode 0 is the load listing. With no save to load the walk is not started, so selectedSlot
    // stays 0 instead of ending at 0xFF, and nothing is left pending.
    g_McDialogMode = 0;
    ASSERT_TRUE(List());
    EXPECT_EQ(Port().hasFiles, 0);
    EXPECT_EQ(Port().selectedSlot, 0);  // no preview walk
    EXPECT_EQ(g_McOpPending, 0);
}

}  // namespace
