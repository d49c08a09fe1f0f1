// Saving and loading through the card manager, frame by frame: a save lands
// whole or not at all, a load is applied only when the block is sound.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "card_fixture.h"

namespace {

using cardtest::Bytes;
using cardtest::CardName;
using cardtest::CardTest;
using cardtest::SaveFile;
using cardtest::Notification;
using cardtest::TwoLine;

class CardSave : public CardTest {
protected:
    // Starts saving the running game into `slot` and returns the block built
    // at the start; `progress` gets the progress bar's blocks of every frame
    // up to the end of the operation.
    Bytes SaveInto(int32_t slot, std::vector<int32_t>* progress = nullptr) {
        // As the slot list does, the progress panel is up before the save starts.
        Menu_CreateMemCardProgressWidget(69);
        probe_.Restart();
        Save_StartWriteSlot(0, slot);
        const Bytes block(g_MemCardFileBuffer, g_MemCardFileBuffer + kSaveBlockSize);
        // The game goes on while the card is written.
        blocktest::FillGame(999);
        std::vector<int32_t> seen;
        EXPECT_TRUE(RunUntil([&] {
            const int32_t blocks = MemCard_GetActiveProgressBlocks();
            if (seen.empty() || seen.back() != blocks) seen.push_back(blocks);
            return Finished();
        }));
        if (progress) *progress = seen;
        return block;
    }
};

TEST_F(CardSave, ASaveWritesTheBlockOfItsStartUnderTheSlotsName) {
    struct Case {
        const char* what;
        int32_t old_style;  // -1: the slot is empty
        int32_t style;      // the running game's title style
    };
    const Case cases[] = {
        {"into an empty slot", -1, 0},
        {"over a save", 0, 0},
        {"over a save of the other title style", 1, 0},
        {"an EX save over a plain one", 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const std::string& n : Names()) std::filesystem::remove(InFolder(n));
        PutSave(40, 0, 0);  // a neighbour that must stay
        if (k.old_style >= 0) PutSave(41, k.old_style, 2);
        ASSERT_TRUE(List());
        const int32_t sequence = Port().sequence;
        g_SaveTitleStyleFlag = k.style;
        blocktest::FillGame(42);

        std::vector<int32_t> progress;
        const Bytes block = SaveInto(2, &progress);

        EXPECT_EQ(cardtest::ReadHostFile(InFolder(SaveFile(k.style, 2))), block);
        EXPECT_EQ(Names(), (std::vector<std::string>{SaveFile(0, 0), SaveFile(k.style, 2)}));
        EXPECT_EQ(progress, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
        EXPECT_EQ(probe_.Dialogs(), std::vector<cardtest::Dialog>{Notification(83)});
        EXPECT_EQ(probe_.ProgressClosed(), 1);
        // The slot shows the new save's preview.
        const MemCardSaveSlot* slot = MemCard_GetSlot(0, 2);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->state, MEMCARD_SLOT_OCCUPIED);
        EXPECT_EQ(slot->titleStyleFlag, k.style);
        MemCardSavePreview preview;
        std::memcpy(&preview, block.data() + kMemCardPreviewOffset, sizeof preview);
        EXPECT_EQ(slot->playTimeMinutes, preview.playTimeMinutes);
        EXPECT_EQ(slot->mapNumber, preview.mapNumber);
        EXPECT_EQ(Port().sequence, sequence + (k.old_style < 0 ? 1 : 0));
        EXPECT_EQ(g_McOpPending, 0);
    }
}

// The slot's save under the other title style's name is deleted by the save,
// and with it its companion files; the neighbour's, other files and links in
// the companion folder stay.
TEST_F(CardSave, TheReplacedNameOfTheOtherTitleStyleTakesItsCompanionFilesAlong) {
    PutSave(40, 0, 0);
    PutSave(41, 1, 2);
    const std::string ext = InFolder(".vn-ext");
    std::filesystem::create_directories(ext);
    const std::string old_base = SaveFile(1, 2);
    const std::vector<std::string> gone = {old_base + ".00000001.vnx", old_base + ".0000000a.vnx"};
    const std::vector<std::string> kept = {
        SaveFile(0, 0) + ".00000001.vnx",   // the neighbour's
        SaveFile(0, 2) + ".00000001.vnx",   // the new name's (a save of an earlier game)
        old_base + ".00000001.vnx.tmp.1",  // another writer's temporary file
        old_base + ".0000001.vnx",
        old_base + ".00000001.vnx.bak",
        "notes.txt",
    };
    for (const std::string& n : gone) std::ofstream(ext + "/" + n) << "companion";
    for (const std::string& n : kept) std::ofstream(ext + "/" + n) << "other";
    const std::string link = old_base + ".00000002.vnx";
    ASSERT_EQ(symlink("notes.txt", (ext + "/" + link).c_str()), 0);
    ASSERT_TRUE(List());
    g_SaveTitleStyleFlag = 0;
    blocktest::FillGame(42);
    const Bytes block = SaveInto(2);
    EXPECT_EQ(cardtest::ReadHostFile(InFolder(SaveFile(0, 2))), block);
    EXPECT_FALSE(std::filesystem::exists(InFolder(old_base)));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(ext)) left.push_back(e.path().filename().string());
    std::vector<std::string> expected = kept;
    expected.push_back(link);
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    std::filesystem::remove_all(ext);
}

// A save-named file too short to hold a preview is listed, and saving over
// it replaces it with a sound save.
TEST_F(CardSave, ASlotWhosePreviewCannotBeReadCanBeOverwritten) {
    PutFile(SaveFile(0, 5), Bytes(200, 0x11));
    ASSERT_TRUE(List());
    ASSERT_NE(MemCard_GetSlot(0, 5), nullptr);
    EXPECT_EQ(MemCard_GetSlot(0, 5)->state, MEMCARD_SLOT_OCCUPIED);
    EXPECT_TRUE(probe_.Dialogs().empty());

    blocktest::FillGame(43);
    const Bytes block = SaveInto(5);

    EXPECT_EQ(cardtest::ReadHostFile(InFolder(SaveFile(0, 5))), block);
    EXPECT_EQ(probe_.Dialogs(), std::vector<cardtest::Dialog>{Notification(83)});
    MemCardSavePreview preview;
    std::memcpy(&preview, block.data() + kMemCardPreviewOffset, sizeof preview);
    EXPECT_EQ(MemCard_GetSlot(0, 5)->progressStage, preview.progressStage);
}

// What can fail on the way of a save: the old save stays byte for byte, no
// temporary file is left and the write error is reported.
struct Faults {
    int fail_open = 0;
    int short_write_at = 0;  // the n-th write call writes half, later ones fail
    int fail_close = 0;
    int fail_fsync = 0;
    int fail_rename = 0;
    int opens = 0, writes = 0;
};
Faults g_faults;

int FaultOpen(const char* path, int flags, mode_t mode) {
    ++g_faults.opens;
    if (g_faults.fail_open) {
        errno = EACCES;
        return -1;
    }
    return ::open(path, flags, mode);
}
ssize_t FaultWrite(int fd, const void* buf, size_t n) {
    const int call = ++g_faults.writes;
    if (g_faults.short_write_at && call == g_faults.short_write_at) return ::write(fd, buf, n / 2);
    if (g_faults.short_write_at && call > g_faults.short_write_at) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, buf, n);
}
int FaultClose(int fd) {
    const int r = ::close(fd);
    if (g_faults.fail_close) {
        errno = EIO;
        return -1;
    }
    return r;
}
int PublishOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int PublishFsync(int fd) {
    if (g_faults.fail_fsync) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
int PublishRename(const char* from, const char* to) {
    if (g_faults.fail_rename) {
        errno = EXDEV;
        return -1;
    }
    return ::rename(from, to);
}
const MemCardFileOps kFaultFileOps = {FaultOpen, FaultWrite, FaultClose, ::unlink, ::clock_gettime};
const VnFileOps kFaultPublishOps = {PublishOpen, PublishFsync, ::close, PublishRename, nullptr, nullptr,
                                   nullptr,     nullptr,      nullptr, nullptr,       nullptr};

TEST_F(CardSave, AFailedSaveLeavesTheOldOneAndReportsTheWriteError) {
    struct Case {
        const char* what;
        Faults faults;
    };
    const Case cases[] = {
        {"temporary file refused", {.fail_open = 1}},
        {"short write in chunk 1", {.short_write_at = 1}},
        {"short write in chunk 4", {.short_write_at = 4}},
        {"short write in chunk 8", {.short_write_at = 8}},
        {"close fails", {.fail_close = 1}},
        {"file commit fails", {.fail_fsync = 1}},
        {"rename fails", {.fail_rename = 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const std::string& n : Names()) std::filesystem::remove(InFolder(n));
        const Bytes old = PutSave(50, 0, 3);
        ASSERT_TRUE(List());
        g_faults = k.faults;
        MemCard_SetFileOpsForTest(&kFaultFileOps);
        vn_files_set_ops_for_test(&kFaultPublishOps);
        blocktest::FillGame(51);

        SaveInto(3);
        MemCard_SetFileOpsForTest(nullptr);
        vn_files_set_ops_for_test(nullptr);

        EXPECT_EQ(cardtest::ReadHostFile(InFolder(SaveFile(0, 3))), old);
        EXPECT_EQ(Names(), std::vector<std::string>{SaveFile(0, 3)});
        EXPECT_EQ(probe_.Dialogs(), std::vector<cardtest::Dialog>{TwoLine(61, 63)});
        EXPECT_EQ(Port().managerState, 12);
        EXPECT_EQ(g_McOpPending, 0);
        EXPECT_EQ(card_writes[0].io, nullptr);
        // A refused temporary file is tried once a frame, ten times more.
        if (k.faults.fail_open) {
            EXPECT_EQ(g_faults.opens, 11);
        }
    }
}

TEST_F(CardSave, ACardPulledDuringASaveAbandonsItQuietly) {
    const Bytes old = PutSave(60, 0, 1);
    ASSERT_TRUE(List());
    blocktest::FillGame(61);
    probe_.Restart();
    Save_StartWriteSlot(0, 1);
    ASSERT_TRUE(RunUntil([] { return MemCard_GetActiveProgressBlocks() >= 4; }));
    ASSERT_TRUE(AnyTemporary());
    Lumo_CardSetPulledForTest(0, 1);

    ASSERT_TRUE(Finish());

    EXPECT_EQ(Port().managerState, 0);
    EXPECT_EQ(MemCard_IsPortPresent(0), 0);
    EXPECT_TRUE(probe_.Dialogs().empty());
    EXPECT_EQ(cardtest::ReadHostFile(InFolder(SaveFile(0, 1))), old);
    EXPECT_FALSE(AnyTemporary());
    EXPECT_EQ(g_McOpPending, 0);
}

// The mod host refuses the save's path: the block is never built, nothing is
// written, the card's count of blocks is as before.
TEST_F(CardSave, ASaveWhoseBlockCannotBeBuiltWritesNothing) {
    ASSERT_TRUE(List());
    fakes::ModCard().save_path_answer = -1;
    probe_.Restart();
    Save_StartWriteSlot(0, 4);
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(Port().sequence, 0);
    EXPECT_EQ(Port().slots[4].state, MEMCARD_SLOT_EMPTY);
    EXPECT_EQ(probe_.Dialogs(), std::vector<cardtest::Dialog>{TwoLine(61, 63)});
    EXPECT_EQ(Port().managerState, 12);
}

class CardLoad : public CardTest {
protected:
    // Slot 3 holds the game of seed 70; the game of seed 71 runs.
    void SetUp() override {
        CardTest::SetUp();
        blocktest::FillGame(70);
        saved_ = blocktest::GameSnapshot::Take();
        block_ = PutSave(70, 0, 3);
        blocktest::FillGame(71);
        running_ = blocktest::GameSnapshot::Take();
    }
    void Load() {
        ASSERT_TRUE(List());
        fakes::ResetModCard();
        probe_.Restart();
        Save_StartReadSlot(0, 3);
        ASSERT_TRUE(Finish());
    }
    blocktest::GameSnapshot saved_, running_;
    Bytes block_;
};

TEST_F(CardLoad, ASoundSaveIsReadWholeAndApplied) {
    Load();
    EXPECT_EQ(g_MemCardLoadSucceeded, 1);
    EXPECT_EQ(Bytes(g_MemCardFileBuffer, g_MemCardFileBuffer + kSaveBlockSize), block_);
    EXPECT_EQ(std::string(g_MemCardFilePath), CardName(0, 0, 3));
    EXPECT_EQ(blocktest::GameSnapshot::Take().variables, saved_.variables);
    EXPECT_EQ(probe_.Dialogs(), std::vector<cardtest::Dialog>{Notification(84)});
    EXPECT_EQ(g_McOpPending, 0);
    EXPECT_EQ(MemCard_GetActiveProgressBlocks(), 0);
}

TEST_F(CardLoad, ARefusedSaveChangesNothing) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        cardtest::Dialog report;
    };
    const std::string file = InFolder(SaveFile(0, 3));
    const Case cases[] = {
        {"a damaged byte",
         [&] {
             Bytes b = block_;
             b[kSaveTailOffset + 100] ^= 1;
             PutFile(SaveFile(0, 3), b);
         },
         TwoLine(85, 86)},
        {"the mod host refuses", [] { fakes::ModCard().admit_answer = -1; }, TwoLine(85, 86)},
        {"a file of 4000 bytes",
         [&] { PutFile(SaveFile(0, 3), Bytes(block_.begin(), block_.begin() + 4000)); },
         Notification(62)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PutFile(SaveFile(0, 3), block_);
        running_.Put();
        g_MemCardLoadSucceeded = 0;
        ASSERT_TRUE(List());
        fakes::ResetModCard();
        k.spoil();
        probe_.Restart();
        Save_StartReadSlot(0, 3);
        ASSERT_TRUE(Finish());

        EXPECT_EQ(g_MemCardLoadSucceeded, 0);
        EXPECT_TRUE(blocktest::GameSnapshot::Take() == running_) << "the running game changed";
        EXPECT_EQ(probe_.Dialogs(), std::vector<cardtest::Dialog>{k.report});
        EXPECT_EQ(Port().managerState, 12);
        EXPECT_EQ(g_McOpPending, 0);
    }
}

TEST_F(CardLoad, ACardPulledDuringALoadAbandonsItQuietly) {
    ASSERT_TRUE(List());
    probe_.Restart();
    Save_StartReadSlot(0, 3);
    ASSERT_TRUE(RunUntil([] { return Port().managerState == 7 && Port().transferSize < kSaveBlockSize; }));
    Lumo_CardSetPulledForTest(0, 1);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(Port().managerState, 0);
    EXPECT_EQ(g_MemCardLoadSucceeded, 0);
    EXPECT_TRUE(blocktest::GameSnapshot::Take() == running_) << "the running game changed";
    EXPECT_TRUE(probe_.Dialogs().empty());
}

}  // namespace
