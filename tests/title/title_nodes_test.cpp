// The title's image nodes: the pool and its lists, what each kind is made
// with, and every stepper and callback frame by frame.
#include <gtest/gtest.h>

#include <vector>

#include "title_fixture.h"

namespace {

// The node lists and the pool are globals, so a node left by one test would reach the next. SetUp
// therefore rebuilds the data and resets the pool for each test, and a failed assertion there
// keeps the test body from running.
class TitleNodes : public ::testing::Test {
protected:
    void SetUp() override {
        loaded_ = title_.Build();
        ASSERT_EQ(MenuCard_ValidateTitleData(loaded_), 1);
        MenuCard_ResetImageNodes();
    }

    // Copies the node pointers out before anything is done with them, so a caller may step or mark
    // nodes while it loops. The size limit lets at most nine in: the pool holds eight, so a list
    // that loops back on itself gives nine entries instead of hanging.
    static std::vector<MemcardImageNode*> List(MemcardImageNode* head) {
        std::vector<MemcardImageNode*> out;
        for (MemcardImageNode* n = head; n != nullptr && out.size() <= 8; n = n->next) out.push_back(n);
        return out;
    }
    static std::vector<int32_t> Kinds(MemcardImageNode* head) {
        std::vector<int32_t> out;
        for (MemcardImageNode* n : List(head)) out.push_back(n->kind);
        return out;
    }
    // Looks in the active list first and then in the pending one, so a test finds a node both
    // before and after the frame end that moves it across. With two nodes of one kind it gives the
    // earlier in the list, and null when there is none.
    static MemcardImageNode* Find(int32_t kind) {
        for (MemcardImageNode* n : List(g_MemcardActiveNodeHead))
            if (n->kind == kind) return n;
        for (MemcardImageNode* n : List(g_MemcardPendingNodeHead))
            if (n->kind == kind) return n;
        return nullptr;
    }

    vntest::TitleFixture title_;
    size_t loaded_ = 0;
};

TEST_F(TitleNodes, ResetFreesAllEightInPoolOrder) {
    // One node is moved to the active list and one stays pending, so the reset has to empty both
    // lists and not just one.
    MenuCard_CreateImageNode(3);
    MenuCard_FinishImageNodeFrame();
    MenuCard_CreateImageNode(4);
    MenuCard_ResetImageNodes();
    const std::vector<MemcardImageNode*> free = List(g_MemcardFreeImageNodes);
    ASSERT_EQ(free.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(free[size_t(i)], &g_MemcardImageNodePool[i]);
    EXPECT_EQ(g_MemcardActiveNodeHead, nullptr);
    EXPECT_EQ(g_MemcardActiveNodeTail, nullptr);
    EXPECT_EQ(g_MemcardPendingNodeHead, nullptr);
    EXPECT_EQ(g_MemcardPendingNodeTail, nullptr);
}

TEST_F(TitleNodes, CreateTakesItsPlaceSizeAndParameterFromTheTitleData) {
    title_.SetPreset(3, 44, 170, -5);
    MemcardImageNode* n = MenuCard_CreateImageNode(3);
    ASSERT_EQ(n, &g_MemcardImageNodePool[0]);
    EXPECT_EQ(n->kind, 3);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(n->image), title_.Image(3));
    EXPECT_EQ(n->x, 44);
    EXPECT_EQ(n->y, 170);
    EXPECT_EQ(n->parameter, -5);
    EXPECT_EQ(n->width, 72);  // 108 units x 2 / 3
    EXPECT_EQ(n->height, 12);
    EXPECT_EQ(n->targetY, 170);
    EXPECT_EQ(n->stepY, -16);
    EXPECT_EQ(n->intensity, 0);
    // The two hooks are not what their names suggest: `draw` holds the stepper that moves and
    // fades the node once a frame, while `update` holds the function that blends its pixels. A
    // node with a null `draw` stands still but is still shown.
    EXPECT_EQ(n->update, &MenuCard_BlendImage);
    EXPECT_EQ(n->draw, &MenuCard_UpdateFadeCounter);
    EXPECT_EQ(n->field14, nullptr);
    EXPECT_EQ(n->freePending, 0);
    // Made this frame: pending, not active, until the frame ends.
    EXPECT_EQ(g_MemcardPendingNodeHead, n);
    EXPECT_EQ(g_MemcardPendingNodeTail, n);
    EXPECT_EQ(g_MemcardActiveNodeHead, nullptr);
    EXPECT_EQ(g_MemcardFreeImageNodes, &g_MemcardImageNodePool[1]);
    MenuCard_FinishImageNodeFrame();
    EXPECT_EQ(g_MemcardActiveNodeHead, n);
    EXPECT_EQ(g_MemcardActiveNodeTail, n);
    EXPECT_EQ(g_MemcardPendingNodeHead, nullptr);
}

TEST_F(TitleNodes, ANodeTakenBackIsClearedOfItsLastLife) {
    MemcardImageNode* n = MenuCard_CreateImageNode(5);
    n->field14 = MenuCard_InitFadeForNode;
    // Marked while the node is still pending. The mark takes two frame ends to work, because a
    // frame end frees marked nodes of the active list and this one only joins that list at the
    // first.
    n->freePending = 1;
    n->intensity = 99;
    MenuCard_FinishImageNodeFrame();  // joins the active list
    MenuCard_FinishImageNodeFrame();  // freed
    MemcardImageNode* again = MenuCard_CreateImageNode(2);
    // A freed node goes to the front of the free list, so the next create hands out the same
    // address although seven others are free. That is what makes the field checks below
    // meaningful.
    ASSERT_EQ(again, n);
    EXPECT_EQ(again->field14, nullptr);
    EXPECT_EQ(again->freePending, 0);
    EXPECT_EQ(again->intensity, 0);
    EXPECT_EQ(again->next, nullptr);
    EXPECT_EQ(again->kind, 2);
}

TEST_F(TitleNodes, KindsAboveSevenAndAnEmptyPoolGiveNothing) {
    EXPECT_EQ(MenuCard_CreateImageNode(8), nullptr);
    EXPECT_EQ(MenuCard_CreateImageNode(0x7FFFFFFF), nullptr);
    EXPECT_EQ(List(g_MemcardFreeImageNodes).size(), 8u);  // none taken
    // Gives kinds 1 to 7 and then 1 again, which also shows that a kind may be in the lists twice.
    for (int i = 0; i < 8; ++i) ASSERT_NE(MenuCard_CreateImageNode(1 + i % 7), nullptr) << i;
    EXPECT_EQ(MenuCard_CreateImageNode(3), nullptr);
    EXPECT_EQ(MenuCard_CreateFadeImageNode(), nullptr);
    EXPECT_EQ(MenuCard_CreateFixedImageNode(), nullptr);
    EXPECT_EQ(Kinds(g_MemcardPendingNodeHead), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 1}));
}

TEST_F(TitleNodes, ABadImageMakesAnEmptyNodeThatOtherwiseWorks) {
    title_.SetImageSize(3, 32000, 12);
    // One refused image makes the whole check return 0, yet the other images and the presets stay
    // usable, so nodes can still be made.
    ASSERT_EQ(MenuCard_ValidateTitleData(loaded_), 0);
    MemcardImageNode* n = MenuCard_CreateImageNode(3);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->image, nullptr);
    EXPECT_EQ(n->width, 0);
    EXPECT_EQ(n->height, 0);
    EXPECT_EQ(n->y, 160);
    EXPECT_EQ(n->draw, &MenuCard_UpdateFadeCounter);
    // The sixteen calls use the steps -16 to -1. The last one places the node at 160 - 1 = 159
    // with intensity 256 - 16 = 240; a seventeenth would bring it to rest.
    for (int i = 0; i < 16; ++i) n->draw(n);
    EXPECT_EQ(n->intensity, 240);
    EXPECT_EQ(n->y, 159);
}

TEST_F(TitleNodes, FixedNodeStartsDark) {
    MemcardImageNode* n = MenuCard_CreateFixedImageNode();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, 4);
    EXPECT_EQ(n->y, 180);
    EXPECT_EQ(n->draw, &MenuCard_AdvanceFade);
    EXPECT_EQ(n->update, &MenuCard_BlendImage);
    EXPECT_EQ(n->intensity, 0);
    // For this node's stepper `targetY` is no position but the amount added to the intensity on
    // each call, so 0 keeps it dark until someone sets it.
    EXPECT_EQ(n->targetY, 0);
    EXPECT_EQ(n->stepY, 0);
}

TEST_F(TitleNodes, ImageGroupMakesTheListInItsOrder) {
    MenuCard_CreateImageGroup();
    EXPECT_EQ(Kinds(g_MemcardPendingNodeHead), (std::vector<int32_t>{7, 3, 4, 5, 6}));
    MemcardImageNode* cursor = Find(7);
    EXPECT_EQ(cursor->draw, nullptr);
    EXPECT_EQ(cursor->update, &MenuCard_BlendImage);
    // With no stepper nothing raises this by itself; the cursor stays dark until the callback of
    // node 5 lights it.
    EXPECT_EQ(cursor->intensity, 0);
    EXPECT_EQ(cursor->y, 160);
    EXPECT_EQ(Find(3)->draw, &MenuCard_UpdateFadeCounter);
    EXPECT_EQ(Find(4)->draw, &MenuCard_AdvanceFade);
    EXPECT_EQ(Find(5)->field14, &MenuCard_InitFadeForNode);
    EXPECT_EQ(Find(5)->draw, &MenuCard_UpdateFadeCounter);
    MemcardImageNode* ex = Find(6);
    EXPECT_EQ(ex->update, &MenuCard_BlendRotatedImage);
    EXPECT_EQ(ex->draw, &MenuCard_UpdateFadeDisplay);
    EXPECT_EQ(ex->targetY, 0);
    EXPECT_EQ(ex->stepY, 0);
    EXPECT_EQ(ex->width, 84);
}

TEST_F(TitleNodes, ImageGroupNeedsFiveFreeNodes) {
    // The group is made whole or not at all: with four nodes free none of them is taken, and with
    // five all are.
    for (int free_left : {4, 5}) {
        SCOPED_TRACE(free_left);
        MenuCard_ResetImageNodes();
        for (int i = 0; i < 8 - free_left; ++i) MenuCard_CreateImageNode(1);
        MenuCard_CreateImageGroup();
        EXPECT_EQ(List(g_MemcardFreeImageNodes).size(), size_t(free_left == 4 ? 4 : 0));
        EXPECT_EQ(Find(7) != nullptr, free_left == 5);
    }
}

// Fade counter from creation: step -16 to 0, sliding down 16 pixels into
// place while fading in, then resting.
TEST_F(TitleNodes, FadeCounterSlidesInOverSixteenFramesAndRests) {
    MemcardImageNode* n = MenuCard_CreateImageNode(3);
    for (int frame = 0; frame <= 20; ++frame) {
        n->draw(n);
        // The stepper places the node from its present step and only then moves the step on. Frame
        // 0 uses -16, giving y 144 and intensity 0, and leaves -15; frame 15 uses -1 and leaves 0;
        // frame 16 is the first one at rest.
        const int step = frame < 16 ? frame - 16 : 0;
        EXPECT_EQ(n->y, 160 + step) << frame;
        EXPECT_EQ(n->intensity, 256 - 16 * -step) << frame;
        EXPECT_EQ(n->stepY, frame < 16 ? step + 1 : 0) << frame;
        EXPECT_EQ(n->freePending, 0) << frame;
    }
}

TEST_F(TitleNodes, StepOneSlidesOutFadingAndIsFreedAtTheEndOfTheLastFrame) {
    MemcardImageNode* a = MenuCard_CreateImageNode(3);
    MemcardImageNode* b = MenuCard_CreateImageNode(5);
    MemcardImageNode* c = MenuCard_CreateImageNode(7);
    MenuCard_FinishImageNodeFrame();
    // A step of 0 stays 0, so the way out has to be started from outside. From 1 the step grows by
    // one a call, moving the node down a pixel and taking 16 off the intensity each time.
    c->stepY = 1;  // the tail goes
    int frames = 0;
    // The flag is still set after the frame end that follows it, and this is what ends the loop.
    // The limit of 40 only stops a test whose node is never marked.
    while (!c->freePending && frames < 40) {
        ++frames;
        c->draw(c);
        EXPECT_EQ(c->y, 160 + frames);
        EXPECT_EQ(c->intensity, 256 - 16 * frames);
        MenuCard_FinishImageNodeFrame();
        if (!c->freePending) {
            ASSERT_EQ(g_MemcardActiveNodeTail, c);
        }
    }
    EXPECT_EQ(frames, 15);
    EXPECT_EQ(c->intensity, 16);  // its last drawn frame
    MenuCard_FinishImageNodeFrame();
    EXPECT_EQ(List(g_MemcardActiveNodeHead), (std::vector<MemcardImageNode*>{a, b}));
    EXPECT_EQ(g_MemcardActiveNodeTail, b);
    EXPECT_EQ(g_MemcardFreeImageNodes, c);
    // A node made now follows the list's new tail.
    MemcardImageNode* d = MenuCard_CreateImageNode(2);
    EXPECT_EQ(d, c);
    MenuCard_FinishImageNodeFrame();
    EXPECT_EQ(List(g_MemcardActiveNodeHead), (std::vector<MemcardImageNode*>{a, b, d}));
    EXPECT_EQ(g_MemcardActiveNodeTail, d);
}

TEST_F(TitleNodes, FreeingTheHeadAndTheMiddleKeepsTheOrder) {
    std::vector<MemcardImageNode*> n;
    for (int k = 1; k <= 5; ++k) n.push_back(MenuCard_CreateImageNode(k));
    MenuCard_FinishImageNodeFrame();
    n[0]->freePending = 1;
    n[2]->freePending = 1;
    // Made in the same frame as the frees, so one frame end has both to unlink two nodes and to
    // append this one behind the survivors.
    MemcardImageNode* made = MenuCard_CreateImageNode(6);
    MenuCard_FinishImageNodeFrame();
    EXPECT_EQ(List(g_MemcardActiveNodeHead), (std::vector<MemcardImageNode*>{n[1], n[3], n[4], made}));
    EXPECT_EQ(g_MemcardActiveNodeTail, made);
    // Six nodes were taken and two came back: 8 - 6 + 2 = 4.
    EXPECT_EQ(List(g_MemcardFreeImageNodes).size(), 4u);
    // Everything freed: both ends empty, and made again from the free list.
    for (MemcardImageNode* m : List(g_MemcardActiveNodeHead)) m->freePending = 1;
    MenuCard_FinishImageNodeFrame();
    EXPECT_EQ(g_MemcardActiveNodeHead, nullptr);
    EXPECT_EQ(g_MemcardActiveNodeTail, nullptr);
    EXPECT_EQ(List(g_MemcardFreeImageNodes).size(), 8u);
}

// `field14` takes a plain function that cannot capture anything, so the counts are kept outside
// the test. A test that uses them has to clear them first.
int g_callbacks = 0;
std::vector<int32_t> g_callback_steps;
void CountCallback(MemcardImageNode* node) {
    ++g_callbacks;
    g_callback_steps.push_back(node->stepY);
}

TEST_F(TitleNodes, CallbackRunsWhenTheNewStepReachesTheParameter) {
    // Kind 1's preset parameter is -8: the press-Start prompt comes then.
    MemcardImageNode* n = MenuCard_CreateImageNode(1);
    n->field14 = CountCallback;
    g_callbacks = 0;
    g_callback_steps.clear();
    // The first call turns -16 into -15, so the call of frame 7 turns -9 into -8 and meets the
    // parameter. The callback comes after the step has moved, which is why it sees -8 and not -9.
    for (int frame = 0; frame < 30; ++frame) {
        n->draw(n);
        EXPECT_EQ(g_callbacks, frame >= 7 ? 1 : 0) << "frame " << frame;
    }
    EXPECT_EQ(g_callback_steps, (std::vector<int32_t>{-8}));
    // At rest with the parameter 0 it runs every frame until it clears itself.
    n->parameter = 0;
    n->draw(n);
    n->draw(n);
    EXPECT_EQ(g_callbacks, 3);
}

TEST_F(TitleNodes, LinearFadeRunsToItsEndAndStops) {
    struct Case {
        int32_t intensity, target;
        int32_t intensity_after, target_after;
    };
    const Case cases[] = {
        {0, 16, 16, 16},     {240, 16, 256, 16},  {256, 16, 256, 0},   {300, 16, 300, 0},
        {256, -16, 240, -16}, {16, -16, 0, -16},  {0, -16, 0, 0},      {-5, -16, -5, 0},
        {128, 0, 128, 0},     {0, 0, 0, 0},       {256, 0, 256, 0},    {0, 5, 5, 5},
    };
    MemcardImageNode* n = MenuCard_CreateFixedImageNode();
    // `targetY` is the signed amount per call. The end is tested before adding: 240 + 16 gives 256
    // and keeps the 16, and only the next call, finding 256, clears it. A value already beyond the
    // end is left as it is, so 300 is not pulled back to 256.
    for (const Case& c : cases) {
        n->intensity = c.intensity;
        n->targetY = c.target;
        MenuCard_AdvanceFade(n);
        EXPECT_EQ(n->intensity, c.intensity_after) << c.intensity << " " << c.target;
        EXPECT_EQ(n->targetY, c.target_after) << c.intensity << " " << c.target;
    }
    // A whole fade in: 16 frames to 256, then the target stops.
    n->intensity = 0;
    n->targetY = 16;
    for (int i = 0; i < 17; ++i) MenuCard_AdvanceFade(n);
    EXPECT_EQ(n->intensity, 256);
    EXPECT_EQ(n->targetY, 0);
}

TEST_F(TitleNodes, FadeDownStopsAtZeroAndClearsTargetAndStep) {
    MemcardImageNode* n = MenuCard_CreateImageNode(6);
    n->intensity = 40;
    n->targetY = 84;
    n->stepY = -1;
    MenuCard_DecreaseFade(n);
    EXPECT_EQ(n->intensity, 24);
    EXPECT_EQ(n->targetY, 84);
    EXPECT_EQ(n->stepY, -1);
    MenuCard_DecreaseFade(n);
    EXPECT_EQ(n->intensity, 8);
    // Here 8 - 16 would go below zero, so the intensity is held at 0. Target and step are cleared
    // on this call and not earlier.
    MenuCard_DecreaseFade(n);
    EXPECT_EQ(n->intensity, 0);
    EXPECT_EQ(n->targetY, 0);
    EXPECT_EQ(n->stepY, 0);
    MenuCard_DecreaseFade(n);
    EXPECT_EQ(n->intensity, 0);
}

TEST_F(TitleNodes, PromptFadesToTheListCreatingItWhereItHadBeen144) {
    MemcardImageNode* prompt = MenuCard_CreateFadeImageNode();
    MenuCard_FinishImageNodeFrame();
    // From 256 in steps of 16 the eighth call finds 256 - 7 x 16 = 144 and leaves 128. The list is
    // thus made halfway through the fade, while the prompt still has eight frames to go.
    prompt->intensity = 256;
    prompt->draw = MenuCard_StepFadeToImages;
    for (int frame = 1; frame <= 16; ++frame) {
        prompt->draw(prompt);
        EXPECT_EQ(prompt->intensity, 256 - 16 * frame);
        // 256, 240, ... : it had been 144 on the eighth frame.
        EXPECT_EQ(Find(7) != nullptr, frame >= 8) << frame;
        EXPECT_EQ(prompt->freePending, frame == 16 ? 1 : 0) << frame;
    }
    // The five nodes appear once although the fade went on after they were made; they are still
    // pending because the loop never ends a frame.
    EXPECT_EQ(Kinds(g_MemcardPendingNodeHead), (std::vector<int32_t>{7, 3, 4, 5, 6}));
}

TEST_F(TitleNodes, StartCallbackGivesTheFirstPromptItsFadeToTheList) {
    MemcardImageNode* line = MenuCard_CreateImageNode(1);
    MemcardImageNode* first = MenuCard_CreateFadeImageNode();
    MenuCard_FinishImageNodeFrame();
    // Made one frame later, so it stands behind `first` in the active list and the callback meets
    // `first` before it.
    MemcardImageNode* second = MenuCard_CreateFadeImageNode();
    MenuCard_FinishImageNodeFrame();
    // As the list input sets it after Start.
    line->stepY = 1;
    line->parameter = 8;
    line->field14 = MenuCard_AttachFadePayload;
    for (int frame = 1; frame <= 6; ++frame) {
        line->draw(line);
        ASSERT_EQ(first->draw, &MenuCard_UpdateFadeCounter) << frame;
    }
    line->draw(line);  // its step becomes 8
    EXPECT_EQ(first->draw, &MenuCard_StepFadeToImages);
    EXPECT_EQ(second->draw, &MenuCard_UpdateFadeCounter);
}

TEST_F(TitleNodes, ListReadyRestsTheListEndAndLightsTheCursor) {
    title_.SetPreset(5, 124, 170, 0);  // the rest place is 180, whatever the preset
    MenuCard_CreateImageGroup();
    MenuCard_FinishImageNodeFrame();
    MemcardImageNode* end = Find(5);
    MemcardImageNode* cursor = Find(7);
    for (int frame = 1; frame <= 16; ++frame) end->draw(end);
    EXPECT_EQ(end->y, 180);
    EXPECT_EQ(end->draw, nullptr);
    EXPECT_EQ(end->field14, nullptr);
    EXPECT_EQ(end->targetY, 0);
    // The sixteenth call uses step -1, which gives 240, and its new step 0 meets the parameter 0.
    // The callback then removes the stepper, so the seventeenth call that would have given 256
    // never comes.
    EXPECT_EQ(end->intensity, 240);
    EXPECT_EQ(cursor->intensity, 256);
}

TEST_F(TitleNodes, ExRowUnrollsOneStepAFrameAndFadesIn) {
    MenuCard_CreateImageGroup();
    MemcardImageNode* ex = Find(6);
    // Untouched it rests rolled up and dark.
    MenuCard_UpdateFadeDisplay(ex);
    EXPECT_EQ(ex->targetY, 0);
    EXPECT_EQ(ex->intensity, 0);
    EXPECT_EQ(ex->y, 80);
    EXPECT_EQ(ex->height, 84);
    // As the list input starts it.
    ex->targetY = 20;
    ex->stepY = 1;
    for (int frame = 1; frame <= 70; ++frame) {
        // For this stepper `targetY` is how far the row has unrolled. Progress runs from 20 to 84
        // in 64 frames, while the intensity gains 8 a frame and is full after 32. `stepY` is
        // cleared then, but the unrolling goes on without it.
        MenuCard_UpdateFadeDisplay(ex);
        EXPECT_EQ(ex->targetY, std::min(20 + frame, 84)) << frame;
        EXPECT_EQ(ex->intensity, std::min(8 * frame, 256)) << frame;
        EXPECT_EQ(ex->stepY, frame >= 32 ? 0 : 1) << frame;
    }
}

TEST_F(TitleNodes, ExRowPlacement) {
    struct Case {
        int32_t progress, y, height;
    };
    // The stepper moves p from 1 to 83 on by one before placing the row.
    const Case cases[] = {{0, 80, 84}, {30, 110, 54}, {60, 140, 24}, {61, 140, 24}, {84, 140, 24}};
    MenuCard_CreateImageGroup();
    MemcardImageNode* ex = Find(6);
    for (const Case& c : cases) {
        // Gives the stepper one less than the wanted progress, so 29 becomes 30 and the row stands
        // at 80 + 30 with height 84 - 30. Up to 60 its lower edge stays at 164. The ends 0 and 84
        // do not move and are given as they are.
        ex->targetY = c.progress == 0 || c.progress == 84 ? c.progress : c.progress - 1;
        MenuCard_UpdateFadeDisplay(ex);
        EXPECT_EQ(ex->targetY, c.progress);
        EXPECT_EQ(ex->y, c.y) << c.progress;
        EXPECT_EQ(ex->height, c.height) << c.progress;
        EXPECT_EQ(ex->width, 84);
    }
}

TEST_F(TitleNodes, InTheTitlesFlowEveryKindComesAndTheListGetsReady) {
    // Frame by frame as the title drives it (without the screen): kind 1
    // made, its callback making the prompt, Start at frame 40.
    MemcardImageNode* line = MenuCard_CreateImageNode(1);
    line->field14 = [](MemcardImageNode*) { MenuCard_CreateFadeImageNode(); };
    MenuCard_FinishImageNodeFrame();
    for (int frame = 0; frame < 120; ++frame) {
        // The line came to rest after frame 15. Started again here, its step becomes 8 on the
        // seventh call, at frame 46, and the callback then sends the prompt into its fade.
        if (frame == 40) {
            ASSERT_EQ(line->stepY, 0);
            line->stepY = 1;
            line->parameter = 8;
            line->field14 = MenuCard_AttachFadePayload;
        }
        // The list is copied before the steppers run. The null check is needed for the cursor,
        // which has no stepper, and for node 5 once it rests.
        for (MemcardImageNode* n : List(g_MemcardActiveNodeHead))
            if (n->draw != nullptr) n->draw(n);
        MenuCard_FinishImageNodeFrame();
    }
    EXPECT_EQ(Kinds(g_MemcardActiveNodeHead), (std::vector<int32_t>{7, 3, 4, 5, 6}));
    EXPECT_EQ(Find(5)->draw, nullptr);
    EXPECT_EQ(Find(7)->intensity, 256);
    EXPECT_EQ(Find(3)->y, 160);
    // The line and the prompt have both gone back to the pool, leaving the five nodes of the list
    // in use.
    EXPECT_EQ(List(g_MemcardFreeImageNodes).size(), 3u);
}

}  // namespace
