// The update and draw passes of an object-script effect: slot order, done
// slots, the owner's action byte, the interrupted owner's phase byte, and the
// lines for missing handlers on standard error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "object_fixture.h"

namespace objtest {
namespace {

using ObjectPasses = ObjectFixture;

TEST_F(ObjectPasses, UpdatesRunInSlotOrderAndFreeDoneSlotsAfterTheirTurn) {
    Plant({kEnd});
    for (uint16_t s : {4, 1, 9}) FieldFx_ActivateSlot(s, uint8_t(s % 8), 8);
    obj().slots[9].flag = FIELDFX_SLOT_DONE;  // marked before this pass
    // Slot 1 ends itself during its update; slot 9 was done already.
    g_onCall = [this](const std::string& kind, FieldFxObject*, FieldFxSlot* s, void*) {
        if (kind != "update") return;
        if (s == &obj().slots[1]) s->flag = FIELDFX_SLOT_DONE;
    };
    EXPECT_EQ(FieldFx_UpdateSlots(&obj(), lists_.update), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"update:1:1:8", "update:4:4:0"}));
    EXPECT_EQ(obj().prefix.live_slots, 3);  // counted before the pass
    EXPECT_EQ(st().slot_count, 1);
    EXPECT_EQ(obj().slots[1].flag, FIELDFX_SLOT_FREE);
    EXPECT_EQ(obj().slots[9].flag, FIELDFX_SLOT_FREE);
    EXPECT_EQ(obj().slots[1].counter, 1);  // counted though it ended
    EXPECT_EQ(obj().slots[9].counter, 0);
    EXPECT_EQ(g_FieldFxScriptObject, &obj());

    // The last slot of a halted script ending closes the effect.
    st().halted = 1;
    g_onCall = [](const std::string&, FieldFxObject*, FieldFxSlot* s, void*) { s->flag = FIELDFX_SLOT_DONE; };
    EXPECT_EQ(FieldFx_UpdateSlots(&obj(), lists_.update), -1);
    EXPECT_EQ(st().slot_count, 0);
}

TEST_F(ObjectPasses, TheDrawPassDrawsLiveSlotsAndLeavesTheRunningObject) {
    Plant({kEnd});
    for (uint16_t s : {0, 2, 5}) FieldFx_ActivateSlot(s, uint8_t(s), 4);
    obj().slots[2].flag = FIELDFX_SLOT_DONE;
    FieldFxObject other{};
    ClearCurrentObject();
    g_FieldFxScriptObject = &other;
    EXPECT_EQ(FieldFx_Register(&obj(), lists_.draw), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"draw:0:0:0", "draw:5:5:8"}));
    EXPECT_EQ(g_FieldFxScriptObject, &other);
    EXPECT_EQ(g_FieldFxScriptState, &st());
    EXPECT_EQ(g_FieldFxSlotTable, obj().slots);
    EXPECT_EQ(g_FieldFxScriptData, obj().data);
    EXPECT_EQ(g_FieldFxCommandTable, script_.data());
    EXPECT_EQ(obj().slots[0].counter, 0);  // drawing counts nothing
    EXPECT_EQ(st().slot_count, 3);
}

// An active owner that started an action has its action byte acknowledged;
// class 36 leaves it alone.
TEST_F(ObjectPasses, TheUpdatePassAcknowledgesAnActiveOwnersStartedAction) {
    static FieldActor player;
    struct Case {
        const char* name;
        int status;
        uint8_t asset_type;
        uint8_t before;
        uint8_t after;
    };
    const Case cases[] = {
        {"started", 3, 20, 1, 2},          {"already acknowledged", 3, 20, 2, 2}, {"finished", 3, 20, 4, 4},
        {"not started", 3, 20, 0, 0},      {"class 36", 3, 36, 1, 1},             {"class 35", 3, 35, 1, 2},
        {"idle owner", 2, 20, 1, 1},       {"special class", 3, 7, 1, 1},         {"player", 5, 20, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant({kEnd});
        uint8_t action = c.before;
        obj().prefix.asset_type = c.asset_type;
        obj().prefix.actor = &actor_;
        g_PlayerEntity = nullptr;
        owner_state_.control10 = c.status == 2 ? 0 : 1;
        if (c.status == 5) {
            std::memset(static_cast<void*>(&player), 0, sizeof player);
            player.state = &owner_state_;
            g_PlayerEntity = &player;
            obj().prefix.actor = &player;
        }
        owner_state_.action_state = &action;
        EXPECT_EQ(FieldFx_UpdateSlots(&obj(), lists_.update), 0);
        EXPECT_EQ(action, c.after);
    }
    // No action byte to acknowledge.
    Plant({kEnd});
    obj().prefix.asset_type = 20;
    owner_state_.action_state = nullptr;
    EXPECT_EQ(FieldFx_UpdateSlots(&obj(), lists_.update), 0);
}

// An active owner that is hurt or stunned closes the effect when the status
// byte of its current phase (core flags bits 21-23) is 0.
TEST_F(ObjectPasses, AnInterruptedOwnerClosesTheEffectInEveryPhase) {
    for (uint32_t phase = 0; phase < 8; ++phase) {
        for (int byte : {0, 1, 2, 255}) {
            SCOPED_TRACE(testing::Message() << "phase " << phase << " byte " << byte);
            Plant({kEnd});
            FieldFx_ActivateSlot(0, 0, 4);  // a live slot: the script alone would not close
            uint8_t* base = reinterpret_cast<uint8_t*>(&owner_state_);
            for (uint32_t k = 0; k < 8; ++k) base[0x20 + 16 * k] = 0x33;  // every other phase byte non-zero
            base[0x20 + 16 * phase] = uint8_t(byte);
            owner_state_.core_flags = phase << 21 | 0x2;
            EXPECT_EQ(FieldFx_UpdateSlots(&obj(), lists_.update), byte == 0 ? -1 : 0);
            // Only the chosen phase's byte counts.
            base[0x20 + 16 * phase] = 0x33;
            base[0x20 + 16 * ((phase + 1) & 7)] = 0;
            EXPECT_EQ(FieldFx_UpdateSlots(&obj(), lists_.update), 0);
        }
    }
}

TEST_F(ObjectPasses, OnlyTheHurtBitsOfAnActiveOwnerLetThePhaseByteClose) {
    struct Case {
        uint32_t core_flags;
        int32_t control10;
        int32_t result;
    };
    const Case cases[] = {
        {0x2, 1, -1},    {0x4, 1, -1},   {0x8, 1, -1},    {0x800, 1, -1}, {0x1000, 1, -1},
        {0x180E, 1, -1}, {0x1, 1, 0},    {0x10, 1, 0},    {0x7F0, 1, 0},  {0xFFFFE7F1u & ~0xE00000u, 1, 0},
        {0x0, 1, 0},     {0x180E, 0, 0}, {0x180E, -4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.core_flags << " control " << std::dec << c.control10);
        Plant({kEnd});
        FieldFx_ActivateSlot(0, 0, 4);
        std::memset(reinterpret_cast<uint8_t*>(&owner_state_) + 0x20, 0, 0x50 - 0x20);
        owner_state_.core_flags = c.core_flags;
        owner_state_.control10 = c.control10;
        EXPECT_EQ(FieldFx_UpdateSlots(&obj(), lists_.update), c.result);
    }
    // Without a state record there is nothing to read.
    Plant({kEnd});
    actor_.state = nullptr;
    EXPECT_EQ(FieldFx_UpdateSlots(&obj(), lists_.update), 0);
}

// A missing handler says so on standard error every frame (standard output
// carries the program's machine-read answers); the slot stays live and is
// counted.
TEST_F(ObjectPasses, MissingHandlersReportOnStandardErrorEveryFrame) {
    lists_.update[3] = FieldFx_NoHandler();
    lists_.draw[3] = FieldFx_NoHandler();
    lists_.draw[1] = FieldFx_NoHandler();
    Plant({Start(3), Start(1), kEnd});
    Frame();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame) Frame();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string update = "error : update thread not found\n";
    const std::string draw = "error : service thread not found\n";
    std::string expected;
    for (int frame = 0; frame < 3; ++frame) expected += draw + draw + update;
    EXPECT_EQ(err, expected);
    EXPECT_EQ(out, "");
    EXPECT_EQ(obj().slots[0].flag, FIELDFX_SLOT_LIVE);
    EXPECT_EQ(obj().slots[0].counter, 3);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"init:3:0:0", "init:1:1:64", "update:1:1:64", "update:1:1:64",
                                                 "update:1:1:64"}));
}

}  // namespace
}  // namespace objtest
