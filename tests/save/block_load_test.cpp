// Checking and applying a loaded card block: every damaged or refused block
// leaves the running game byte for byte as it was and opens dialog 85 / 86;
// a sound one is applied and announced with notification 84.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/widget.h"

namespace {

using blocktest::GameSnapshot;

// Game state A runs; the block holds state B.
class BlockLoadTest : public blocktest::BlockTest {
protected:
    // State B is built into a block first and state A is filled in afterwards, so a load has
    // something different to overwrite. The base SetUp has to run before either fill.
    void SetUp() override {
        BlockTest::SetUp();
        blocktest::FillGame(21);
        saved_ = GameSnapshot::Take();
        // The build leaves the finished block in g_MemCardFileBuffer, and every load below reads
        // it from there; no card file is opened.
        ASSERT_EQ(Save_BuildCardFile(blocktest::CardPath('D').c_str()), 0);
        // The load takes no arguments, so the path that the mod host is asked about comes from
        // this global.
        std::snprintf(g_MemCardFilePath, sizeof g_MemCardFilePath, "%s", blocktest::CardPath('D').c_str());
        blocktest::FillGame(22);
        running_ = GameSnapshot::Take();
        // If A equalled B, a load that wrongly applied a block could not be told from one that
        // changed nothing.
        ASSERT_FALSE(saved_ == running_);
        // Resetting after the build and the fills leaves only what the load itself does in the
        // counts and in the log.
        fakes::ResetModCard();
        fakes::ClearLog();
    }
    static int Dispatched(const char* hook) {
        return int(std::count(fakes::CallLog().begin(), fakes::CallLog().end(), hook));
    }

    GameSnapshot saved_, running_;
};

// The flags in the table also pin the order of the checks: the CRC and the inventory are refused
// before the mod host is asked, the two pointer markers only after it has agreed.
TEST_F(BlockLoadTest, DamagedOrRefusedBlocksChangeNothing) {
    // XOR with one bit changes the byte whatever it held, so no case can turn into a no-op. The
    // inner lambda copies `at`, because it runs long after flip has returned.
    auto flip = [](int32_t at) { return [at] { g_MemCardFileBuffer[at] ^= 0x10; }; };
    auto put32 = [](int32_t at, uint32_t v) { std::memcpy(g_MemCardFileBuffer + at, &v, 4); };
    struct Case {
        const char* what;
        std::function<void()> damage;
        bool admission_asked;  // the mod host saw the block
    };
    // The CRC is 16 bits wide in a four-byte field. The two cases that touch bytes 2 and 3 leave
    // the low half correct, so they fail only if the load compares all four bytes.
    const Case cases[] = {
        // No separate magic check: these fail through the CRC.
        {"magic", flip(0), false},
        {"icon display byte", flip(2), false},
        {"reserved header byte", flip(0x44 + 27), false},
        {"title", flip(0x04 + 5), false},
        {"icon", flip(0x80 + 77), false},
        {"record", flip(kSaveRecordOffset + 0x1000), false},
        {"tail", flip(kSaveTailOffset + 300), false},
        {"last tail byte", flip(kSaveCrcOffset - 1), false},
        {"CRC low byte", flip(kSaveCrcOffset), false},
        {"CRC high half, low half right", [] { g_MemCardFileBuffer[kSaveCrcOffset + 2] = 1; }, false},
        {"CRC top byte, low half right", [] { g_MemCardFileBuffer[kSaveCrcOffset + 3] = 0x80; }, false},
        {"mod region", flip(kSaveModRegionOffset + 400), false},
        {"last byte", flip(kSaveBlockSize - 1), false},
        // Resealed: the later checks refuse.
        {"inventory refused",
         [] {
             // Without the reseal this would stop at the CRC like the cases above and never reach
             // the inventory check.
             g_MemCardFileBuffer[kSaveRecordOffset + 0x2C] = 51;  // bag of 51 slots
             blocktest::ResealBlock();
         },
         false},
        {"mod host refuses", [] { fakes::ModCard().admit_answer = -1; }, true},
        {"foreign action marker",
         [&] {
             // This is the accepted action marker 0x800B0CB0 plus 4. A near miss must be refused,
             // not taken as "pointer set".
             put32(kSaveTailOffset + kSaveTailActionMarker, 0x800B0CB4u);
             blocktest::ResealBlock();
         },
         true},
        {"foreign attributes marker",
         [&] {
             // The action's own marker in the attributes field: a valid value in the wrong place,
             // so each field must be compared with its own marker.
             put32(kSaveTailOffset + kSaveTailAttributesMarker, kSaveActionMarker);
             blocktest::ResealBlock();
         },
         true},
    };
    const std::vector<uint8_t> sound(g_MemCardFileBuffer, g_MemCardFileBuffer + kSaveBlockSize);
    for (const Case& c : cases) {
        // Each case starts again from the sound block, since damage would otherwise pile up. The
        // game is put back too, so one failing case does not spoil the next.
        std::memcpy(g_MemCardFileBuffer, sound.data(), sound.size());
        running_.Put();
        fakes::ResetModCard();
        fakes::ClearLog();
        // The damage comes after the resets because the "mod host refuses" case sets admit_answer,
        // which ResetModCard would undo.
        c.damage();
        // Emptying the pool drops the dialog that the previous case opened; otherwise OpenDialogs
        // would list it as well.
        MenuWidget_InitPool();
        Menu_CreateMemCardProgressWidget(70);  // the panel of the load
        // 7 is neither result, so the 0 expected below must have been written by the load.
        g_MemCardLoadSucceeded = 7;

        Save_LoadCardFileIntoRuntime();

        EXPECT_EQ(g_MemCardLoadSucceeded, 0) << c.what;
        EXPECT_TRUE(GameSnapshot::Take() == running_) << c.what << ": the running game changed";
        EXPECT_EQ(fakes::ModCard().admitted_paths.size(), c.admission_asked ? 1u : 0u) << c.what;
        EXPECT_EQ(Dispatched("hook:12"), 0) << c.what;
        EXPECT_FALSE(savescreen::ProgressOpen()) << c.what;
        // Exactly one dialog may be open, which also catches a refusal that is reported twice.
        EXPECT_EQ(savescreen::OpenDialogs(),
                  (std::vector<savescreen::ShownDialog>{{savescreen::kTwoLine, 85, 86, SAVE_PANEL_NOTIFICATION}}))
            << c.what;
    }
}

TEST_F(BlockLoadTest, ASoundBlockIsAppliedAndAnnounced) {
    const uint8_t* payload = nullptr;
    std::vector<uint8_t> at_dispatch;
    fakes::ModsScript mods;
    // The hook runs in the middle of the load, so its checks see the state at that moment and not
    // the one after the load returns.
    mods.other = [&](int32_t id, void* p) {
        if (id == VN_HOOK_SAVE_READ) {
            payload = static_cast<const uint8_t*>(p);
            // The braces pick the iterator-pair constructor and copy the whole block, so later
            // changes to the buffer cannot hide what the mods were shown.
            at_dispatch = {g_MemCardFileBuffer, g_MemCardFileBuffer + kSaveBlockSize};
            // Already applied when the mods hear of it.
            EXPECT_EQ(g_MemCardLoadSucceeded, 1);
            EXPECT_EQ(std::memcmp(&g_SaveRuntimeState, g_MemCardFileBuffer + kSaveRecordOffset,
                                  sizeof g_SaveRuntimeState),
                      0);
        }
        return 0;
    };
    // Taken before the load: comparing it with at_dispatch shows that applying the block left the
    // buffer as it was.
    const std::vector<uint8_t> block(g_MemCardFileBuffer, g_MemCardFileBuffer + kSaveBlockSize);
    Menu_CreateMemCardProgressWidget(70);  // the panel of the load

    Save_LoadCardFileIntoRuntime();

    EXPECT_EQ(g_MemCardLoadSucceeded, 1);
    EXPECT_EQ(g_SaveIoCursor, g_MemCardFileBuffer + kSaveModRegionOffset);
    EXPECT_EQ(Dispatched("hook:12"), 1);
    // The mods receive the buffer itself, not a copy.
    EXPECT_EQ(payload, g_MemCardFileBuffer);
    EXPECT_EQ(at_dispatch, block);
    EXPECT_EQ(fakes::ModCard().admitted_paths, std::vector<std::string>{"/cards/bu00/DAZADE-073150000000D"});
    // The record and the tail's straight copies come from the block.
    const GameSnapshot now = GameSnapshot::Take();
    // The comparison is with saved_ (B); running_ (A) is what the load had to replace.
    EXPECT_EQ(now.record, saved_.record);
    EXPECT_EQ(now.variables, saved_.variables);
    EXPECT_EQ(now.action, saved_.action);
    EXPECT_EQ(now.armour, saved_.armour);
    EXPECT_EQ(now.scene, saved_.scene);

    EXPECT_FALSE(savescreen::ProgressOpen());
    EXPECT_EQ(savescreen::OpenDialogs(),
              (std::vector<savescreen::ShownDialog>{{savescreen::kNotification, 84, 0, SAVE_PANEL_NOTIFICATION}}));
    // The load only queues this callback; the last test calls it directly to check what it does.
    EXPECT_EQ(savescreen::DeferredCallback(), &Save_CancelUiFlow);
}

TEST_F(BlockLoadTest, ThePathGivenToTheModHostIsMappedEvenWhenItFillsItsArray) {
    // With no terminator anywhere in the array, the load has to bound its read by the array's
    // size. The block in the buffer is still the sound one from SetUp, so only the path is
    // unusual.
    std::memset(g_MemCardFilePath, 'z', sizeof g_MemCardFilePath);  // no terminator
    std::memcpy(g_MemCardFilePath, "bu10:", 5);
    Save_LoadCardFileIntoRuntime();
    ASSERT_EQ(fakes::ModCard().admitted_paths.size(), 1u);
    // The name part is cut to 20 characters by the card mapping.
    EXPECT_EQ(fakes::ModCard().admitted_paths[0], "/cards/bu10/" + std::string(20, 'z'));
    EXPECT_EQ(g_MemCardLoadSucceeded, 1);
}

TEST_F(BlockLoadTest, DismissingTheNotificationClosesTheCardPanels) {
    MenuWidget_InitPool();
    for (int id : {36, 37, 38, 40}) {
        MenuWidgetNode* panel = MenuWidget_AllocNode(nullptr, nullptr);
        ASSERT_NE(panel, nullptr) << id;
        // These two fields are the key that the lookup below searches by.
        panel->mode = kMenuWidgetModePanel;
        panel->selected_base = id;
    }
    Save_CancelUiFlow();
    for (int id : {36, 37, 38}) EXPECT_EQ(MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, id), nullptr) << id;
    // The result "game loaded" ends the menu loop that ran the load: every
    // other menu closes with it.
    EXPECT_EQ(g_MenuCommandResult, 2);
    EXPECT_EQ(MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, 40), nullptr);
    // Both globals outlive the test, so the result and the pool are cleared for whichever test
    // runs next.
    g_MenuCommandResult = 0;
    MenuWidget_InitPool();
}

}  // namespace
