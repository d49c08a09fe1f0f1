// The slots of an object-script effect: the reset, starts and the owner's
// gate, the claim and its data ring, frees, the send operation and the
// accessors handlers use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "object_fixture.h"

namespace objtest {
namespace {

using ObjectSlots = ObjectFixture;

TEST_F(ObjectSlots, GetSlotResetsTheObjectAndHoldsAnActiveOwner) {
    struct Case {
        const char* name;
        bool state;
        int32_t control10;
        uint8_t asset_type;
        uint32_t core_before;
        uint32_t core_after;
    };
    const Case cases[] = {
        {"active owner, all bits set", true, 1, 20, 0xFFFFFFFFu, 0xC1FFFFFFu},
        {"active owner, none set", true, 5, 20, 0, 0x01000000u},
        {"active owner, count 5", true, 5, 20, 0x05000123u, 0x01000123u},
        {"idle owner", true, 0, 20, 0x05000123u, 0x05000123u},
        {"special class", true, 1, 7, 0x05000123u, 0x05000123u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(static_cast<void*>(&slot_), 0xCD, sizeof slot_);
        obj().prefix.actor = &actor_;
        obj().prefix.asset_type = c.asset_type;
        actor_.state = c.state ? &owner_state_ : nullptr;
        owner_state_.control10 = c.control10;
        owner_state_.core_flags = c.core_before;
        ClearCurrentObject();

        const uint32_t** place = FieldFx_GetSlot(&obj());
        EXPECT_EQ(place, &st().commands);
        EXPECT_EQ(owner_state_.core_flags, c.core_after);
        const FieldFxState zero_state{};
        EXPECT_EQ(std::memcmp(&st(), &zero_state, sizeof zero_state), 0);
        const std::vector<uint8_t> zeros(sizeof obj().data, 0);
        EXPECT_EQ(std::memcmp(obj().slots, zeros.data(), sizeof obj().slots), 0);
        EXPECT_EQ(std::memcmp(obj().data, zeros.data(), sizeof obj().data), 0);
        EXPECT_EQ(obj().command_count, 0);
        EXPECT_EQ(obj().prefix.owner_kind, 0);
        EXPECT_EQ(obj().prefix.live_slots, 0);
        // The process header's other fields stay.
        EXPECT_EQ(obj().prefix.asset_type, c.asset_type);
        EXPECT_EQ(obj().prefix.reserved00, 0xCD);
        // The object is current.
        EXPECT_EQ(g_FieldFxScriptObject, &obj());
        EXPECT_EQ(g_FieldFxScriptState, &st());
        EXPECT_EQ(g_FieldFxScriptData, obj().data);
        EXPECT_EQ(g_FieldFxSlotTable, obj().slots);
        EXPECT_EQ(g_FieldFxCommandTable, nullptr);
    }
}

TEST_F(ObjectSlots, StartTakesTheFirstFreeSlotCallsItsInitAndReturnsItsData) {
    Plant({kEnd});
    // Claimed by hand, with handler 4's zero bytes of data.
    obj().slots[0] = FieldFxSlot{4, FIELDFX_SLOT_LIVE, 0, 0};
    obj().slots[2] = FieldFxSlot{4, FIELDFX_SLOT_DONE, 0, 0};  // still taken until freed
    st().slot_count = 2;
    std::memset(obj().data, 0x5A, sizeof obj().data);
    void* data = FieldFx_StartSlot(&obj(), 3, sizes_, lists_.init);
    EXPECT_EQ(data, obj().data);
    EXPECT_EQ(obj().slots[1].flag, FIELDFX_SLOT_LIVE);
    EXPECT_EQ(obj().slots[1].handler_id, 3);
    EXPECT_EQ(st().data_next, 64);
    EXPECT_EQ(st().slot_count, 3);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"init:3:1:0"}));
    EXPECT_EQ(obj().data[0], 0x5A);  // data is the init handler's to set up

    // A missing init handler: the slot starts all the same.
    lists_.init[1] = FieldFx_NoHandler();
    EXPECT_EQ(FieldFx_StartSlot(&obj(), 1, sizes_, lists_.init), obj().data + 64);
    EXPECT_EQ(obj().slots[3].handler_id, 1);
    EXPECT_EQ(g_calls.size(), 1u);

    // Nothing to start with.
    EXPECT_EQ(FieldFx_StartSlot(nullptr, 1, sizes_, lists_.init), nullptr);
    EXPECT_EQ(FieldFx_StartSlot(&obj(), 1, nullptr, lists_.init), nullptr);
    EXPECT_EQ(FieldFx_StartSlot(&obj(), 1, sizes_, nullptr), nullptr);
    EXPECT_EQ(st().slot_count, 4);
}

TEST_F(ObjectSlots, ASixtyFifthSlotSetsRegisterFourteenAndStartsNothing) {
    sizes_[4] = 0;
    Plant({Set(1, 0), Start(4), Add(1, 1), Bne(1, -3, 64), Wait(0), Start(4), kEnd});
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(st().slot_count, 64);
    EXPECT_EQ(st().regs[14], 0);
    EXPECT_EQ(Frame(), 0);  // the 65th, from the script: it goes on to its end
    EXPECT_EQ(st().regs[14], 1);
    EXPECT_EQ(st().halted, 1);
    EXPECT_EQ(Count(g_calls, "init:"), 64);
    st().regs[14] = 0;
    EXPECT_EQ(FieldFx_StartSlot(&obj(), 4, sizes_, lists_.init), nullptr);
    EXPECT_EQ(st().regs[14], 1);
    EXPECT_EQ(Count(g_calls, "init:"), 64);
}

// Starts need an owner that is an active battle actor, a special class or
// the player; a refused start takes no slot and answers as a full table
// does, with register 14 set.
TEST_F(ObjectSlots, OnlyOwnersOfStatusThreeToFiveLetSlotsStart) {
    static FieldActor player;
    struct Case {
        const char* name;
        int expected_status;
        bool starts;
    };
    const Case cases[] = {
        {"no owner", 0, false},           {"owner without state", 1, false}, {"idle owner", 2, false},
        {"active owner", 3, true},        {"special class", 4, true},        {"player without state", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant({kEnd});
        g_PlayerEntity = nullptr;
        obj().prefix.asset_type = 20;
        obj().prefix.actor = &actor_;
        actor_.state = &owner_state_;
        owner_state_.control10 = 1;
        switch (c.expected_status) {
        case 0: obj().prefix.actor = nullptr; break;
        case 1: actor_.state = nullptr; break;
        case 2: owner_state_.control10 = 0; break;
        case 4: obj().prefix.asset_type = 14; actor_.state = nullptr; break;
        case 5:
            std::memset(static_cast<void*>(&player), 0, sizeof player);
            g_PlayerEntity = &player;
            obj().prefix.actor = &player;
            break;
        default: break;
        }
        ASSERT_EQ(FieldFx_GetStatus(&obj().prefix), c.expected_status);
        g_calls.clear();
        void* data = FieldFx_StartSlot(&obj(), 0, sizes_, lists_.init);
        EXPECT_EQ(data != nullptr, c.starts);
        EXPECT_EQ(st().slot_count, c.starts ? 1 : 0);
        EXPECT_EQ(obj().slots[0].flag, c.starts ? FIELDFX_SLOT_LIVE : FIELDFX_SLOT_FREE);
        EXPECT_EQ(g_calls.size(), c.starts ? 1u : 0u);
        EXPECT_EQ(st().regs[14], c.starts ? 0 : 1);
    }
}

// A script that starts slots until register 14 reports a full table ends
// even when its owner may not start any: it does not spin in one frame.
TEST_F(ObjectSlots, ASpawnLoopOwnedByAnIdleActorEnds) {
    sizes_[4] = 0;
    // Register 1 counts the turns; a thousand ends the loop anyway.
    Plant({Start(4), Add(1, 1), Beq(1, 2, 1000), Beq(14, -4, 0), kEnd, kEnd});
    obj().prefix.actor = &actor_;
    actor_.state = &owner_state_;
    owner_state_.control10 = 0;
    ASSERT_EQ(FieldFx_GetStatus(&obj().prefix), 2);
    EXPECT_EQ(Frame(), -1);
    EXPECT_EQ(st().halted, 1);
    EXPECT_EQ(st().regs[14], 1);
    EXPECT_EQ(st().regs[1], 1);
    EXPECT_EQ(st().slot_count, 0);
}

TEST_F(ObjectSlots, TheOwnerStatusOfEveryKindOfOwner) {
    static FieldActor player;
    static FieldActorState player_state;
    std::memset(static_cast<void*>(&player), 0, sizeof player);
    struct Case {
        const char* name;
        FieldActor* actor;
        FieldActorState* state;
        int32_t control10;
        uint8_t asset_type;
        bool is_player;
        int32_t status;
    };
    const Case cases[] = {
        {"no owner", nullptr, nullptr, 0, 20, false, 0},
        {"no state record", &actor_, nullptr, 0, 20, false, 1},
        {"command value 0", &actor_, &owner_state_, 0, 20, false, 2},
        {"command value negative", &actor_, &owner_state_, -1, 20, false, 2},
        {"command value 1", &actor_, &owner_state_, 1, 20, false, 3},
        {"command value large", &actor_, &owner_state_, 0x7FFFFFFF, 0, false, 3},
        {"class 7, active owner", &actor_, &owner_state_, 1, 7, false, 4},
        {"class 14 without an owner", nullptr, nullptr, 0, 14, false, 4},
        {"class 8", &actor_, &owner_state_, 1, 8, false, 3},
        {"the player without state", &player, nullptr, 0, 20, true, 5},
        {"the player, active", &player, &player_state, 1, 20, true, 5},
        {"the player, class 7", &player, &player_state, 1, 7, true, 5},
        {"not the player though one exists", &actor_, &owner_state_, 0, 20, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_PlayerEntity = &player;
        if (!c.is_player && c.actor == nullptr) g_PlayerEntity = nullptr;
        if (c.actor) c.actor->state = c.state;
        if (c.state) c.state->control10 = c.control10;
        FieldFxObjectPrefix prefix{};
        prefix.actor = c.actor;
        prefix.asset_type = c.asset_type;
        EXPECT_EQ(FieldFx_GetStatus(&prefix), c.status);
    }
    EXPECT_EQ(FieldFx_GetStatus(nullptr), 0);
}

// The claim keeps the data ring's rules: a block that would end at or past
// byte 2059 starts again at 0.
TEST_F(ObjectSlots, TheClaimBumpsAndWrapsTheDataRing) {
    struct Case {
        const char* name;
        int16_t data_next;
        uint16_t slot;
        uint16_t size;
        bool claimed;
        int16_t offset;
        int16_t next_after;
    };
    const Case cases[] = {
        {"fits", 100, 3, 50, true, 100, 150},
        {"ends at byte 2058", 2000, 3, 59, true, 2000, 2059},
        {"would end at 2060: wraps", 2000, 3, 60, true, 0, 60},
        {"past the end: wraps", 2059, 3, 1, true, 0, 1},
        {"the whole ring", 0, 3, 2060, true, 0, 2060},
        {"after the whole ring", 2060, 3, 0, true, 0, 0},
        {"zero bytes", 700, 3, 0, true, 700, 700},
        {"too big", 0, 3, 2061, false, 0, 0},
        {"ring position out of range", 2061, 3, 1, false, 0, 2061},
        {"slot 64", 0, 64, 1, false, 0, 0},
        {"slot in use", 0, 5, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant({kEnd});
        obj().slots[5].flag = FIELDFX_SLOT_LIVE;
        st().slot_count = 1;
        st().data_next = c.data_next;
        obj().slots[3].counter = 77;
        FieldFx_ActivateSlot(c.slot, 6, c.size);
        if (c.claimed) {
            const FieldFxSlot& s = obj().slots[c.slot];
            EXPECT_EQ(s.flag, FIELDFX_SLOT_LIVE);
            EXPECT_EQ(s.handler_id, 6);
            EXPECT_EQ(s.counter, 0);
            EXPECT_EQ(s.data_offset, c.offset);
            EXPECT_EQ(st().slot_count, 2);
        } else {
            EXPECT_EQ(st().slot_count, 1);
            EXPECT_EQ(obj().slots[3].flag, FIELDFX_SLOT_FREE);
        }
        EXPECT_EQ(st().data_next, c.next_after);
    }
    // No room for a 65th.
    Plant({kEnd});
    st().slot_count = 64;
    FieldFx_ActivateSlot(0, 1, 1);
    EXPECT_EQ(obj().slots[0].flag, FIELDFX_SLOT_FREE);
    // Nothing current: nothing happens.
    Plant({kEnd});
    ClearCurrentObject();
    FieldFx_ActivateSlot(0, 1, 1);
    EXPECT_EQ(obj().slots[0].flag, FIELDFX_SLOT_FREE);
}

// A start whose data would land on a live slot's data finds no room, like a
// full table; the claim called by itself knows no sizes and keeps the ring's
// plain rules.
TEST_F(ObjectSlots, AStartNeverWrapsOntoALiveSlotsData) {
    uint16_t sizes[kHandlerIds] = {1500, 1000, 0, 559, 560, 300, 0, 0};
    Plant({kEnd});
    ASSERT_NE(FieldFx_StartSlot(&obj(), 0, sizes, lists_.init), nullptr);  // [0, 1500)
    // 1500 + 1000 passes the end: at 0 it would overlap slot 0.
    EXPECT_EQ(FieldFx_StartSlot(&obj(), 1, sizes, lists_.init), nullptr);
    EXPECT_EQ(st().regs[14], 1);
    EXPECT_EQ(st().slot_count, 1);
    EXPECT_EQ(st().data_next, 1500);
    EXPECT_EQ(obj().slots[1].flag, FIELDFX_SLOT_FREE);
    EXPECT_EQ(Count(g_calls, "init:"), 1);
    // Zero bytes overlap nothing.
    st().regs[14] = 0;
    EXPECT_NE(FieldFx_StartSlot(&obj(), 2, sizes, lists_.init), nullptr);
    // Ends at 2059: fits behind slot 0.
    EXPECT_EQ(FieldFx_StartSlot(&obj(), 3, sizes, lists_.init), obj().data + 1500);
    EXPECT_EQ(st().regs[14], 0);
    // A slot done but not yet freed still holds its data.
    obj().slots[2].flag = FIELDFX_SLOT_DONE;
    obj().slots[0].flag = FIELDFX_SLOT_DONE;
    EXPECT_EQ(FieldFx_StartSlot(&obj(), 5, sizes, lists_.init), nullptr);
    EXPECT_EQ(st().regs[14], 1);
    // Freed, its bytes are taken again.
    st().regs[14] = 0;
    EXPECT_EQ(FieldFx_FreeSlot(0), 0);
    EXPECT_EQ(FieldFx_StartSlot(&obj(), 5, sizes, lists_.init), obj().data);
    EXPECT_EQ(st().regs[14], 0);
    EXPECT_EQ(st().data_next, 300);

    // The claim by itself wraps over live data as it always has.
    Plant({kEnd});
    FieldFx_ActivateSlot(0, 0, 1500);
    FieldFx_ActivateSlot(1, 1, 1000);
    EXPECT_EQ(obj().slots[1].flag, FIELDFX_SLOT_LIVE);
    EXPECT_EQ(obj().slots[1].data_offset, 0);
}

// The same refusal from a script: it sets register 14 and goes on.
TEST_F(ObjectSlots, AScriptSeesARefusedWrapInRegisterFourteen) {
    uint16_t sizes[kHandlerIds] = {1500, 1000, 0, 0, 0, 0, 0, 0};
    std::copy(sizes, sizes + kHandlerIds, sizes_);
    Plant({Start(0), Start(1), Beq(14, 1, 1), kEnd, Set(0, 42), kEnd});
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(st().regs[0], 42);
    EXPECT_EQ(st().slot_count, 1);
}

TEST_F(ObjectSlots, FreeingTheLastSlotOfAHaltedScriptGivesMinusOne) {
    Plant({kEnd});
    for (uint16_t s : {0, 1, 2}) FieldFx_ActivateSlot(s, 0, 8);
    EXPECT_EQ(FieldFx_FreeSlot(1), 0);
    EXPECT_EQ(FieldFx_FreeSlot(1), 0);  // already free
    EXPECT_EQ(st().slot_count, 2);
    EXPECT_EQ(FieldFx_FreeSlot(64), 0);
    st().halted = 1;
    EXPECT_EQ(FieldFx_FreeSlot(0), 0);
    EXPECT_EQ(FieldFx_IsLastSlotHalted(), 1);
    EXPECT_EQ(FieldFx_FreeSlot(2), -1);
    EXPECT_EQ(st().slot_count, 0);
    EXPECT_EQ(FieldFx_IsLastSlotHalted(), 0);
    // A count already at 0 frees nothing.
    obj().slots[7].flag = FIELDFX_SLOT_LIVE;
    EXPECT_EQ(FieldFx_FreeSlot(7), 0);
    EXPECT_EQ(obj().slots[7].flag, FIELDFX_SLOT_LIVE);

    // Every slot at once: -1 only once the halted script has none left.
    Plant({kEnd});
    for (uint16_t s : {3, 9, 63}) FieldFx_ActivateSlot(s, 0, 8);
    obj().slots[9].flag = FIELDFX_SLOT_DONE;
    EXPECT_EQ(FieldFx_FreeAllSlots(), 0);  // not halted
    EXPECT_EQ(LiveSlots(), 0);
    for (uint16_t s : {3, 9}) FieldFx_ActivateSlot(s, 0, 8);
    st().halted = 1;
    EXPECT_EQ(FieldFx_FreeAllSlots(), -1);
    EXPECT_EQ(st().slot_count, 0);
    EXPECT_EQ(FieldFx_FreeAllSlots(), 0);  // nothing left to free
}

TEST_F(ObjectSlots, IsLastSlotHaltedNeedsTheEndAndExactlyOneSlot) {
    struct Case {
        int8_t halted;
        int8_t slot_count;
        int32_t expected;
    };
    const Case cases[] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}, {1, 2, 0}};
    for (const Case& c : cases) {
        Plant({kEnd});
        st().halted = c.halted;
        st().slot_count = c.slot_count;
        EXPECT_EQ(FieldFx_IsLastSlotHalted(), c.expected);
    }
}

TEST_F(ObjectSlots, Spawn6StoresIntoVariablesZeroToEightOnly) {
    Plant({kEnd});
    ClearCurrentObject();
    EXPECT_EQ(FieldFx_Spawn6(&obj(), 1, 8, -123456789012LL, 5, 6), 0);
    EXPECT_EQ(st().vars[8], -123456789012LL);
    EXPECT_EQ(g_FieldFxScriptState, &st());
    const FieldFxState before = st();
    for (int32_t index : {9, 10, -1, INT32_MIN}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(FieldFx_Spawn6(&obj(), 0, index, 77, 0, 0), -1);
        EXPECT_EQ(std::memcmp(&st(), &before, sizeof before), 0);
    }
    EXPECT_EQ(FieldFx_Spawn6(nullptr, 0, 0, 77, 0, 0), -1);
}

TEST_F(ObjectSlots, HandlersReachTheCurrentObjectsRegistersVariablesAndContext) {
    Plant({kEnd});
    EXPECT_EQ(FieldFx_RegPtr(0), &st().regs[0]);
    EXPECT_EQ(FieldFx_RegPtr(15), &st().regs[15]);
    EXPECT_EQ(FieldFx_VarPtr(0), &st().vars[0]);
    EXPECT_EQ(FieldFx_VarPtr(8), &st().vars[8]);
    for (int32_t bad : {-1, 16, 1000}) EXPECT_EQ(FieldFx_RegPtr(bad), nullptr);
    for (int32_t bad : {-1, 9, 15}) EXPECT_EQ(FieldFx_VarPtr(bad), nullptr);
    int context = 0;
    EXPECT_EQ(FieldFx_SetScriptContext(&context), &st());
    EXPECT_EQ(st().current_context, &context);
    EXPECT_EQ(FieldFx_GetScriptContext(), &context);
    // An init handler sees the values the script left for it.
    g_onCall = [](const std::string&, FieldFxObject*, FieldFxSlot*, void* data) {
        *static_cast<int32_t*>(data) = *FieldFx_RegPtr(2) + static_cast<int32_t>(*FieldFx_VarPtr(3));
    };
    Plant({Set(2, 40), Start(0), kEnd});
    st().vars[3] = 2;
    Frame();
    int32_t stored = 0;
    std::memcpy(&stored, obj().data, sizeof stored);
    EXPECT_EQ(stored, 42);
    ClearCurrentObject();
    EXPECT_EQ(FieldFx_RegPtr(0), nullptr);
    EXPECT_EQ(FieldFx_VarPtr(0), nullptr);
    EXPECT_EQ(FieldFx_GetScriptContext(), nullptr);
    EXPECT_EQ(FieldFx_SetScriptContext(&context), nullptr);
}

}  // namespace
}  // namespace objtest
