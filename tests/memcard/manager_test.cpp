// The card manager's bookkeeping around the transfers: detection, the
// deferred callback, the slot query, formatting on this platform and the
// card dialog's game-state flags.
#include <gtest/gtest.h>

#include "boot/field/game_state.h"
#include "card_fixture.h"

namespace {

using cardtest::CardTest;
using cardtest::Notification;

class CardManager : public CardTest {};

int g_calls;
void Count() { ++g_calls; }

TEST_F(CardManager, TheDelayedCallbackRunsOnTheThirdMenuFrame) {
    g_calls = 0;
    MemCard_SetDelayedCallback(Count);
    EXPECT_EQ(MemCard_HasDelayedCallback(), 1);
    for (int frame = 1; frame <= 5; ++frame) {
        MemCard_DelayedCallback();
        EXPECT_EQ(g_calls, frame >= 3 ? 1 : 0) << "frame " << frame;
    }
    EXPECT_EQ(MemCard_HasDelayedCallback(), 0);
    MemCard_SetDelayedCallback(Count);
    MemCard_ClearDelayedCallback();
    for (int frame = 1; frame <= 4; ++frame) MemCard_DelayedCallback();
    EXPECT_EQ(g_calls, 1);
}

TEST_F(CardManager, BothCardsAreFoundAndTheirDetectionAlternates) {
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Port(0).present, 1);
    EXPECT_EQ(Port(1).present, 1);
    // A pulled card is noticed when its port's turn comes, the other stays.
    Lumo_CardSetPulledForTest(1, 1);
    ASSERT_TRUE(RunUntil([] { return Port(1).cardState == 0; }, 8));
    MemCard_UpdateSavePolling();
    EXPECT_EQ(MemCard_IsPortPresent(1), 0);
    EXPECT_EQ(MemCard_IsPortPresent(0), 1);
    // Back in: detected as a newly inserted card and scanned again.
    Lumo_CardSetPulledForTest(1, 0);
    ASSERT_TRUE(RunUntil([] { return Port(1).cardState == 4 && Port(1).managerState == 15 && !g_McOpPending; }, 40));
    EXPECT_EQ(MemCard_IsPortPresent(1), 1);
}

TEST_F(CardManager, SlotQueriesStayInsideTheListing) {
    PutSave(80, 0, 0);
    ASSERT_TRUE(List());
    EXPECT_NE(MemCard_GetSlot(0, 0), nullptr);
    EXPECT_NE(MemCard_GetSlot(0, 14), nullptr);
    for (auto [port, slot] : {std::pair{0, -1}, {0, 15}, {2, 0}, {-1, 0}})
        EXPECT_EQ(MemCard_GetSlot(port, slot), nullptr) << port << "/" << slot;
    Port(0).slots[4].metadataReady = 0;
    EXPECT_EQ(MemCard_GetSlot(0, 4), nullptr);
}

TEST_F(CardManager, FormattingFailsHereAndSaysSo) {
    ASSERT_TRUE(Settle());
    Port(0).present = kMemCardPresentReadable | kMemCardPresentNew;  // a card that reported itself new
    EXPECT_EQ(MemCard_CheckPresent(0), 0);
    EXPECT_EQ(MemCard_GetActivePort(), 0);
    Port(0).managerState = 0;
    MemCard_MarkActivePortState13();
    probe_.Restart();
    ASSERT_TRUE(RunUntil([] { return Port(0).managerState == 0 && g_MemCardSavePollTimeout == 0; }, 10));
    EXPECT_EQ(probe_.Dialogs(), std::vector<cardtest::Dialog>{Notification(60)});
    EXPECT_EQ(Port(0).present & kMemCardPresentNew, 0);
    EXPECT_EQ(g_McOpPending, 0);
    EXPECT_EQ(g_MemCardActivePromptPending, 1);
}

TEST_F(CardManager, TheCardDialogMarksTheGameStateOnce) {
    const uint32_t kept = g_GameState.flags;
    g_GameState.flags = 0x1;
    MemCard_SetDialogActive(1);
    EXPECT_EQ(g_MemCardDialogState, 1);
    EXPECT_EQ(g_GameState.flags, 0xC001u);
    g_MemCardDialogState = 2;
    MemCard_SetDialogActive(1);
    EXPECT_EQ(g_MemCardDialogState, 2);
    MemCard_SetDialogActive(0);
    EXPECT_EQ(g_MemCardDialogState, 0);
    EXPECT_EQ(g_GameState.flags, 0x1u);
    g_GameState.flags = kept;
}

// The card help text waits while a card is being connected and a little
// after: 12 frames from the last connecting frame, at most 4 once every card
// that was connecting is known.
TEST_F(CardManager, TheConnectDebounceFollowsTheCardsBeingConnected) {
    struct Step {
        uint8_t card0, card1;
        int32_t busy;      // the answer
        int32_t debounce;  // afterwards
    };
    const Step steps[] = {
        {4, 4, 0, 0},  {2, 4, 1, 12}, {3, 4, 1, 12}, {1, 4, 1, 11},  // card 1 not known yet
        {1, 4, 1, 10}, {4, 4, 1, 4},  {4, 3, 1, 12}, {4, 4, 1, 4},  {4, 4, 1, 3},
        {4, 4, 1, 2},  {4, 4, 1, 1},  {4, 4, 0, 0},  {0, 0, 0, 0},
    };
    ASSERT_TRUE(Settle());
    g_MemCardConnectDebounce = 0;
    int n = 0;
    for (const Step& k : steps) {
        Port(0).cardState = k.card0;
        Port(1).cardState = k.card1;
        EXPECT_EQ(MemCard_PollTransferDelay(), k.busy) << "step " << n;
        EXPECT_EQ(g_MemCardConnectDebounce, k.debounce) << "step " << n;
        ++n;
    }
}

}  // namespace
