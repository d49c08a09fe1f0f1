// The actor pool, spawning (fields, models, work blocks, texture placement),
// the room's spawn list and the model work-area allocator.
#include "entity_fixture.h"

namespace entitytest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---------------------------------------------------------------- pools

TEST_F(EntityTest, ResetAllPoolsClearsActorsAndRoomStateButNotOtherBits) {
    // Both spawns leave state for the reset to undo: type 0 sets the player pointer, and each
    // spawn takes a pool record, links it into the actor list and raises the serial.
    Spawn(0);
    Spawn(3);
    g_FieldMoveLock = 0xFF;
    g_ScriptVariableBank[0] = 1;
    g_ScriptVariableBank[kScriptVariableCount - 1] = 2;
    // The first flag word must come back zero and the second must keep 0x1234, so a reset that
    // wiped the whole array would be caught.
    g_ScriptNodeActiveFlags[0] = 0xFFFFFFFF;
    g_ScriptNodeActiveFlags[1] = 0x1234;
    // The reset drops bits 0x3000 and keeps the rest: 0xF3F0 becomes 0xC3F0.
    g_GameState.flags = 0xF3F0;
    g_CurrentEntity = g_FieldActorListHead;
    g_EntitySerialCounter = 9;

    Entity_ResetAllPools();

    EXPECT_EQ(g_FieldMoveLock, 0u);
    EXPECT_EQ(g_ScriptVariableBank[0], 0u);
    EXPECT_EQ(g_ScriptVariableBank[kScriptVariableCount - 1], 0u);
    EXPECT_EQ(g_ScriptNodeActiveFlags[0], 0u);
    EXPECT_EQ(g_ScriptNodeActiveFlags[1], 0x1234u) << "only the first room-flag word is cleared";
    EXPECT_EQ(g_GameState.flags, 0xC3F0u);
    // An empty free list means the reset clears the pool without making it usable.
    // Entity_InitFreePool has to run afterwards to chain the records, which is why the spawn at
    // the end of this test returns null.
    EXPECT_EQ(g_EntityFreeListHead, nullptr);
    EXPECT_EQ(g_FieldActorListHead, nullptr);
    EXPECT_EQ(g_CurrentEntity, nullptr);
    EXPECT_EQ(g_PlayerEntity, nullptr);
    EXPECT_EQ(g_EntityFreePoolCount, 0);
    // The serial restarts at 0 here, while the other tests begin with it at 1.
    EXPECT_EQ(g_EntitySerialCounter, 0u);
    for (const FieldActor& a : g_EntityPool) {
        EXPECT_EQ(a.flags, 0u);
        EXPECT_EQ(a.type_id, 0);
        EXPECT_EQ(a.next, nullptr);
        EXPECT_EQ(a.script_node_lists[2], nullptr);
    }
    EXPECT_EQ(Spawn(3), nullptr) << "no actor is free until the room start";
}

TEST_F(EntityTest, InitFreePoolChainsAllActorsInArrayOrderAndClearsWorkSlots) {
    Spawn(0);
    // Takes a work slot so that the check of the allocation table below has something to find
    // cleared.
    ASSERT_NE(Entity_AllocBlock(100), nullptr);
    ASSERT_NE(g_PlayerEntity, nullptr);

    Entity_InitFreePool();

    const std::vector<FieldActor*> free = FreeList();
    ASSERT_EQ(free.size(), size_t(kEntityPoolSize));
    // The order matters to callers: spawns take records from the head, so the first spawn after a
    // room start gets g_EntityPool[0], the second g_EntityPool[1].
    for (int i = 0; i < kEntityPoolSize; ++i) EXPECT_EQ(free[i], &g_EntityPool[i]);
    EXPECT_EQ(g_FieldActorListHead, nullptr);
    EXPECT_EQ(g_EntityFreePoolCount, 0);
    EXPECT_EQ(g_PlayerEntity, nullptr);
    for (const EntityAllocationBlock& slot : g_EntityAllocationTable) {
        EXPECT_EQ(slot.address, nullptr);
        EXPECT_EQ(slot.blockCount, 0u);
    }
}

TEST_F(EntityTest, FifteenthSpawnWithoutDeathsFailsAndChangesNothing) {
    for (int i = 0; i < kEntityPoolSize; ++i) ASSERT_NE(Spawn(3, static_cast<uint8_t>(i)), nullptr) << i;
    // The counter goes up with spawns in spite of its name: it is 0 after Entity_InitFreePool and
    // kEntityPoolSize once no record is free.
    EXPECT_EQ(g_EntityFreePoolCount, kEntityPoolSize);
    const uint32_t serial = g_EntitySerialCounter;

    // With the free list empty the spawn must give up before it touches the counter, the serial or
    // the actor list.
    EXPECT_EQ(Spawn(3, 99), nullptr);
    EXPECT_EQ(g_EntityFreePoolCount, kEntityPoolSize);
    EXPECT_EQ(g_EntitySerialCounter, serial);
    EXPECT_EQ(List().size(), size_t(kEntityPoolSize));

    // A death frees a record for the next spawn.
    FieldActor* victim = List()[5];
    // Setting the flag alone releases nothing; the record returns to the free list when
    // Entity_CollectGarbage runs. As the list was empty before, the victim is the one free record,
    // so the next spawn must return that same pointer.
    victim->flags |= ACTOR_DEAD;
    Entity_CollectGarbage();
    EXPECT_EQ(Spawn(3, 99), victim);
    EXPECT_EQ(victim->sub_id, 99);
    // The flag has to be cleared on reuse, or the new actor would be collected as dead at the next
    // pass.
    EXPECT_FALSE(victim->flags & ACTOR_DEAD);
}

TEST_F(EntityTest, BadDescriptorsSpawnNothing) {
    struct Case {
        const char* name;
        bool null;
        uint8_t type;
    };
    // Types 0 to 12 are valid, so 13 is the first bad value and 255 the largest a byte can hold.
    const Case cases[] = {{"null descriptor", true, 0}, {"type 13", false, 13}, {"type 255", false, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case so that the final check sees calls from this one
        // attempt.
        fakes::ClearLog();
        const uint8_t descriptor[2] = {c.type, 1};
        // Calls the loader directly, since a null descriptor is one of the cases. The refusal must
        // come before a pool record, a serial number or a script node is taken, as the checks
        // below show one by one.
        EXPECT_EQ(Scene_LoadMap(c.null ? nullptr : descriptor, nullptr, 1), nullptr);
        EXPECT_EQ(g_EntityFreeListHead, &g_EntityPool[0]);
        EXPECT_EQ(g_FieldActorListHead, nullptr);
        EXPECT_EQ(g_EntityFreePoolCount, 0);
        EXPECT_EQ(g_EntitySerialCounter, 1u);
        EXPECT_EQ(g_ScriptNodeFreeListHead, &g_ScriptNodes[0]) << "no thread taken";
        EXPECT_THAT(fakes::CallLog(), IsEmpty());
    }
    // The highest type is still valid.
    FieldActor* last = Spawn(12, 4);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->type_id, 12);
    EXPECT_EQ(last->script_base, ScriptOf(12));
}

TEST_F(EntityTest, SpawnsGoToTheHeadOrRightAfterTheGivenActor) {
    FieldActor* a = Spawn(1);
    FieldActor* b = Spawn(2);
    EXPECT_THAT(List(), ElementsAre(b, a));
    // With an actor given, the new one goes right behind it: from b, a the list becomes b, c, a.
    // Without one it goes to the head, as e does below.
    FieldActor* c = Spawn(3, 0, b);
    EXPECT_THAT(List(), ElementsAre(b, c, a));
    FieldActor* d = Spawn(4, 0, a);  // after the tail
    EXPECT_THAT(List(), ElementsAre(b, c, a, d));
    FieldActor* e = Spawn(5);
    EXPECT_THAT(List(), ElementsAre(e, b, c, a, d));
    ExpectLinksConsistent();
    EXPECT_EQ(d->next, nullptr);
    // Records come from the free list in array order.
    EXPECT_EQ(a, &g_EntityPool[0]);
    // e is the fifth spawn and so holds index 4, although it stands first in the list: list order
    // and pool order are independent.
    EXPECT_EQ(e, &g_EntityPool[4]);
}

// ---------------------------------------------------------------- spawning

TEST_F(EntityTest, SpawnInitialisesEveryFieldOfAReusedRecord) {
    // Records left over from earlier actors must not leak into new ones.
    std::memset(g_EntityPool, 0xCD, sizeof g_EntityPool);
    // The fill also destroyed the next pointers, so the free list must be rebuilt before a spawn
    // can walk it. The other bytes stay 0xCD until the spawn overwrites them.
    Entity_InitFreePool();
    // Starting at 7 shows that an actor gets the serial as it stood before the increment: the
    // three spawns receive 7, 8 and 9, and the counter ends at 10.
    g_EntitySerialCounter = 7;

    struct Case {
        uint8_t type, sub;
        void (*callback)(FieldActor*);
        int32_t move_factor;
        bool player;
    };
    // Type 0 is the player and differs from the others in three ways: it gets the full position
    // callback, a move factor of one instead of five, and becomes g_PlayerEntity.
    const Case cases[] = {
        {4, 2, Entity_IntegratePositionConditional, 5 * kOne, false},
        {0, 0, Entity_IntegratePositionFull, kOne, true},
        {12, 9, Entity_IntegratePositionConditional, 5 * kOne, false},
    };
    uint16_t serial = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type));
        fakes::ClearLog();
        FieldActor* a = Spawn(c.type, c.sub);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->type_id, c.type);
        EXPECT_EQ(a->sub_id, c.sub);
        EXPECT_EQ(a->field_sfx_id, serial);
        EXPECT_EQ(g_EntitySerialCounter, serial + 1u);
        ++serial;
        EXPECT_EQ(a->frame_callback, c.callback);
        EXPECT_EQ(a->contact_callback, nullptr);
        EXPECT_EQ(a->move_factor, c.move_factor);
        EXPECT_EQ(g_PlayerEntity == a, c.player);
        // The equip lists are set up for the player spawn and for no other case here.
        EXPECT_EQ(fakes::LogOnly({"Battle_InitEquipLists"}).size(), c.player ? 1u : 0u);
        EXPECT_EQ(a->gravity_x, 0);
        EXPECT_EQ(a->gravity_y, 0x4000);
        EXPECT_EQ(a->gravity_z, 0);
        // Joining the values with OR gives zero only if each of them is zero, so one check covers
        // three fields.
        EXPECT_EQ(a->motion_x | a->motion_y | a->motion_z, 0);
        EXPECT_EQ(a->accel_x | a->accel_y | a->accel_z, 0);
        EXPECT_EQ(a->delta_x | a->delta_y | a->delta_z, 0);
        EXPECT_EQ(a->rot_x | a->rot_y | a->rot_z, 0);
        EXPECT_EQ(a->pad_010, 200);
        EXPECT_EQ(a->move_speed, 4096);
        EXPECT_EQ(a->anim_step, kOne);
        EXPECT_EQ(a->anim.fixed, 0);
        EXPECT_EQ(a->anim_prev, 0);
        EXPECT_EQ(a->mode, 0);
        EXPECT_EQ(a->action_data, nullptr);
        EXPECT_EQ(a->parent, nullptr);
        EXPECT_EQ(a->collision_face, nullptr);
        EXPECT_EQ(a->pad_198, 0u);
        EXPECT_EQ(a->shadow_matrix_index, 0);
        EXPECT_EQ(a->shadow_intensity, 128);
        EXPECT_EQ(a->script_cursor_19c, nullptr);
        EXPECT_EQ(a->script_cursor_1a0, nullptr);
        EXPECT_EQ(a->model_state.model_header, nullptr);
        // No model in this room: neither drawn, touched nor put on the floor.
        EXPECT_EQ(a->flags, ACTOR_SPAWNED_THIS_FRAME | 0xE0u);
        // ASSERT stops at the first bad local; a spawn that forgot to clear them would otherwise
        // report a failure for each one.
        for (int i = 0; i < kScriptLocalCount; ++i) ASSERT_EQ(a->scriptLocals[i], 0u) << "local " << i;
        EXPECT_EQ(a->script_node_lists[0], nullptr);
        EXPECT_EQ(a->script_node_lists[1], nullptr);
        EXPECT_EQ(a->script_base, ScriptOf(c.type));
        // The actor's main thread sits in list 2 and starts at the script of its type. Lists 0 and
        // 1 stay empty after a spawn.
        ScriptNode* main = a->script_node_lists[2];
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->current.script, reinterpret_cast<uint32_t*>(ScriptOf(c.type)));
        EXPECT_EQ(main->next, nullptr);
    }
    EXPECT_EQ(g_EntityFreePoolCount, 3);
    // The main thread runs the type's own script.
    for (FieldActor* a : List()) {
        // Running the callbacks proves that the thread really executes: each type's test script
        // writes kScriptMarkBase plus the type into local 0, so type 12 leaves kScriptMarkBase +
        // 12.
        Entity_DispatchCallbacks(a);
        EXPECT_EQ(a->scriptLocals[0], kScriptMarkBase + a->type_id);
    }
}

TEST_F(EntityTest, SpawnedPlayerWithModelStartsAction21AndIsLitOnce) {
    // No archive is set here: the player's model is set up without a bank asset record, with the
    // fixed placement 960,256,448.
    RenderObjectHeader* header = SetModel(0, 2, 3);
    SetSequence(0, 0, 4);
    SetSequence(0, 5, 4);
    uint8_t* walk = SetSequence(0, 21, 6);
    // A spawn takes the head of the free list, so the radius is planted on the record the player
    // is about to get. The shadow radius expected below is twice this value: 2 * 37 = 74.
    g_EntityFreeListHead->render_object.hit_cylinder.radius = 37;

    FieldActor* p = Spawn(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->model_state.model_header, header);
    // mode holds the number of the running action, while action holds the sequence's count less
    // one: 6 gives 5.
    EXPECT_EQ(p->mode, 21);
    EXPECT_EQ(p->action, 5);
    EXPECT_EQ(p->action_data, walk);
    // The 0xE0 bits that an actor without a model carries must be gone once the model is fully set
    // up.
    EXPECT_EQ(p->flags, ACTOR_SPAWNED_THIS_FRAME);
    EXPECT_EQ(p->allocation_block, Slot(0));
    EXPECT_EQ(fakes::g_LastEntityPrimsModel, header);
    EXPECT_EQ(p->render_object.lightPositiveY, 24);
    EXPECT_EQ(p->render_object.shade, 128);
    EXPECT_EQ(p->render_object.lightNegativeY, 12);
    EXPECT_EQ(header->shadow_radius, 74);
    EXPECT_THAT(fakes::LogOnly({"Render_SetupEntityPrims 960,256,448", "Render_InitRoomPrimState",
                                "Render_DrawWithAnim"}),
                ElementsAre("Render_SetupEntityPrims 960,256,448", "Render_InitRoomPrimState",
                            "Render_DrawWithAnim"));
}

TEST_F(EntityTest, FirstActionIsTheLowestWithASequenceForOtherTypes) {
    struct Case {
        const char* name;
        uint8_t type;
        std::vector<int> actions;
        int expected;  // -1: no action runs
    };
    // The search takes the smallest action number that has a sequence, whatever order they were
    // set in: 30, 7, 47 gives 7. The player does not search: without action 21 it starts nothing,
    // even though 0 and 5 exist.
    const Case cases[] = {
        {"lowest of several", 3, {30, 7, 47}, 7},
        {"action 0", 3, {0, 1}, 0},
        {"only the last", 3, {47}, 47},
        {"none", 3, {}, -1},
        {"player without action 21", 0, {0, 5}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp and TearDown are called by hand so that each case starts from a fresh pool and
        // work area. GoogleTest also calls them around the whole test, so both must bear being run
        // twice in a row.
        SetUp();
        SetModel(c.type);
        // Types other than the player need a bank asset record, or the model would not be set up
        // at all.
        SetArchive({{c.type, 0}});
        for (int a : c.actions) SetSequence(c.type, a, 3);
        FieldActor* actor = Spawn(c.type);
        ASSERT_NE(actor, nullptr);
        if (c.expected < 0) {
            EXPECT_EQ(actor->action_data, nullptr);
            EXPECT_EQ(actor->mode, 0);
            // Lighting draws the model at a frame of its action, so without an action that draw
            // must not happen.
            EXPECT_THAT(fakes::LogOnly({"Render_DrawWithAnim"}), IsEmpty()) << "nothing to light at a frame";
        } else {
            EXPECT_EQ(actor->mode, c.expected);
            EXPECT_EQ(actor->action_data, sequences_[c.type][c.expected]);
            EXPECT_EQ(actor->action, 2);
            EXPECT_EQ(fakes::LogOnly({"Render_DrawWithAnim"}).size(), 1u);
        }
        EXPECT_EQ(actor->allocation_block, Slot(0)) << "the model is set up either way";
        TearDown();
    }
}

TEST_F(EntityTest, WorkBlockSizeCountsEntriesPartsAndPacketsOfFullAllocations) {
    struct Case {
        const char* name;
        uint8_t entries, parts;
        uint16_t p34, p28, p1c, p24;
        int32_t full;
        uint32_t slots;
    };
    // 36800 bytes a slot; 112 bytes of header in every block.
    const Case cases[] = {
        {"entries fit", 6, 0, 286, 0, 0, 0, 1, 1},        // 36792
        {"one entry more", 7, 0, 286, 0, 0, 0, 1, 2},     // 36804
        {"parts fit", 0, 2, 286, 0, 0, 0, 1, 1},          // 36784
        {"one part more", 0, 3, 286, 0, 0, 0, 1, 2},      // 36816
        {"textured quads fit", 0, 0, 286, 0, 0, 0, 1, 1},  // 36720
        {"one textured quad more", 0, 0, 287, 0, 0, 0, 1, 2},
        {"textured triangles fit", 0, 0, 0, 327, 0, 0, 1, 1},  // 36736
        {"one textured triangle more", 0, 0, 0, 328, 0, 0, 1, 2},
        {"shaded triangles fit", 0, 0, 0, 0, 458, 0, 1, 1},  // 36752
        {"one shaded triangle more", 0, 0, 0, 0, 459, 0, 1, 2},
        {"shaded quads fit", 0, 0, 0, 0, 0, 382, 1, 1},  // 36784
        {"one shaded quad more", 0, 0, 0, 0, 0, 383, 1, 2},
        {"two slots full", 0, 0, 574, 0, 0, 0, 1, 2},  // 73584
        {"four slots", 0, 0, 575, 0, 0, 0, 1, 4},      // 73712
        {"eight slots", 0, 0, 1150, 0, 0, 0, 1, 8},    // 147312
        {"packets not counted without full allocation", 7, 3, 1150, 999, 999, 999, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        RenderObjectHeader* h = SetModel(0, c.entries, c.parts);
        h->packet34_count = c.p34;
        h->packet28_count = c.p28;
        h->packet1c_count = c.p1c;
        h->packet24_count = c.p24;
        FieldActor* p = Spawn(0, 0, nullptr, c.full);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->allocation_block, Slot(0));
        EXPECT_EQ(g_EntityAllocationTable[0].blockCount, c.slots);
        // A one-byte request takes the lowest free slot, so its address shows where the actor's
        // block ends.
        EXPECT_EQ(Entity_AllocBlock(1), Slot(c.slots)) << "the next block follows the actor's";
        // The extra bits belong to the branch without full allocation alone, because the
        // conditional binds more loosely than the OR. Such an actor keeps 0xA0 of the 0xE0 that a
        // model-less one has, and gains 0x60000000.
        EXPECT_EQ(p->flags, c.full ? ACTOR_SPAWNED_THIS_FRAME : ACTOR_SPAWNED_THIS_FRAME | 0x600000A0u);
        TearDown();
    }
}

// Packs a placement word: x16 in bits 12 to 15, y128 in bits 16 and 17, row in bits 18 to 25. The
// arguments are not masked, so they must stay within 15, 3 and 255 or they spill into the next
// field. Placement(4, 1, 72) gives 0xFD2140FF.
uint32_t Placement(uint32_t x16, uint32_t y128, uint32_t row) {
    // Low and high bits that the placement must ignore.
    return x16 << 12 | y128 << 16 | row << 18 | 0xFC0000FFu;
}

TEST_F(EntityTest, OtherTypesTakeTheirTexturePlacementFromTheirBankAssetRecord) {
    struct Case {
        uint32_t d;
        const char* logged;
    };
    // The expected numbers are x16 * 64, y128 * 128 and 448 + row: 4, 1, 72 gives 256, 128, 520.
    // The first case holds the largest value of each field; the last keeps just the low bits,
    // which must not move the result from 0,0,448.
    const Case cases[] = {
        {Placement(15, 3, 255), "Render_SetupEntityPrims 960,384,703"},
        {Placement(4, 1, 72), "Render_SetupEntityPrims 256,128,520"},
        {Placement(0, 0, 0) & 0xFFF, "Render_SetupEntityPrims 0,0,448"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        SetUp();
        SetModel(3);
        // Another type's record first, then two of type 3: the first counts.
        SetArchive({{5, Placement(1, 1, 1)}, {3, c.d}, {3, Placement(2, 2, 2)}});
        FieldActor* a = Spawn(3);
        ASSERT_NE(a, nullptr);
        EXPECT_THAT(fakes::LogOnly({c.logged}), ElementsAre(c.logged));
        EXPECT_EQ(a->allocation_block, Slot(0));
        TearDown();
    }
}

TEST_F(EntityTest, TypeWithoutBankRecordOrRoomIsSpawnedWithoutItsModel) {
    struct Case {
        const char* name;
        uint8_t type;
        bool archive;
        bool fillArea;
    };
    // Each case removes one thing the model needs. With the work area full, the archive does list
    // the type, so the missing space is the sole reason left. The player case has no archive
    // because the player does not need one.
    const Case cases[] = {
        {"no record for the type", 3, true, false},
        {"no archive", 3, false, false},
        {"full work area", 3, true, true},
        {"full work area, player", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetModel(c.type, 4, 4)->packet34_count = 10;
        // The sequence exists in each case, so a missing action cannot be what keeps the model
        // away.
        SetSequence(c.type, 21, 3);
        if (c.archive) SetArchive({{5, 0}, {c.fillArea ? c.type : uint8_t(4), 0}});
        if (c.fillArea) {
            // One byte still costs a whole slot, so this many requests use up the work area.
            for (int i = 0; i < kEntityAllocationSlots; ++i) ASSERT_NE(Entity_AllocBlock(1), nullptr);
        }
        FieldActor* a = Spawn(c.type);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->flags & 0xE0u, 0xE0u);
        EXPECT_EQ(a->model_state.model_header, nullptr);
        EXPECT_EQ(a->allocation_block, nullptr);
        EXPECT_EQ(a->script_node_lists[2]->current.script, reinterpret_cast<uint32_t*>(ScriptOf(c.type)));
        // Failing to set up the model does not fail the spawn: the actor counts, is linked and has
        // its script.
        EXPECT_EQ(g_EntityFreePoolCount, 1);
        // Skipped for the full area, whose slots are held by the test's own blocks.
        if (!c.fillArea) {
            for (const EntityAllocationBlock& slot : g_EntityAllocationTable) EXPECT_EQ(slot.address, nullptr);
        }
        // A frame with the model-less actor runs and removes it cleanly.
        Entity_FrameUpdate();
        // The dead actor is unlinked during the next frame update, which must cope with it having
        // no work block to give back.
        a->flags |= ACTOR_DEAD;
        Entity_FrameUpdate();
        EXPECT_EQ(g_FieldActorListHead, nullptr);
        TearDown();
    }
}

// Picks the warnings out of the call log, which are the lines starting with "W ". Searching
// backwards from position 0 can match at index 0 alone, so this is a prefix test that does not
// scan the line.
std::vector<std::string> Warnings() {
    std::vector<std::string> out;
    for (const std::string& line : fakes::CallLog())
        if (line.rfind("W ", 0) == 0) out.push_back(line);
    return out;
}

TEST_F(EntityTest, RefusedModelDataLeaveTheActorWithoutItsModelAndOneWarning) {
    struct Case {
        const char* name;
        uint8_t type;
        int32_t full;
    };
    const Case cases[] = {{"player", 0, 1}, {"other type", 3, 1}, {"without packets", 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetModel(c.type, 2, 3);
        SetSequence(c.type, 21, 3);
        SetArchive({{c.type, 0}});
        // The pool record still holds a former actor's instance.
        RenderObjectHeader former{};
        // The planted header and draw count must be cleared by the spawn even though the check
        // refuses the model. Otherwise the new actor would draw a former actor's instance, here a
        // local that is gone after this pass of the loop.
        g_EntityFreeListHead->render_object.header = &former;
        g_EntityFreeListHead->render_object.draw_count = 9;
        // The fake's result is a global that outlives the test. It is set back right after the
        // spawn and before the first ASSERT, which could leave the function early.
        fakes::g_CheckModelResult = 0;
        FieldActor* a = Spawn(c.type, 0, nullptr, c.full);
        fakes::g_CheckModelResult = 1;
        ASSERT_NE(a, nullptr);
        // The check comes first and its refusal ends the set-up: neither the player's placement
        // (960,256,448) nor that of the other type (0,0,448) is logged, and nothing is drawn.
        EXPECT_THAT(fakes::LogOnly({"Render_CheckModel", "Render_SetupEntityPrims 960,256,448",
                                    "Render_SetupEntityPrims 0,0,448", "Render_DrawWithAnim"}),
                    ElementsAre("Render_CheckModel"));
        const std::vector<std::string> warnings = Warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_THAT(warnings[0], ::testing::EndsWith("spawned without its model"));
        EXPECT_EQ(a->model_state.model_header, nullptr);
        EXPECT_EQ(a->render_object.header, nullptr);
        EXPECT_EQ(a->render_object.draw_count, 0);
        EXPECT_EQ(a->action_data, nullptr);
        EXPECT_EQ(a->flags & 0xE0u, 0xE0u);
        EXPECT_EQ(a->allocation_block, nullptr);
        // A refused model must leave no slot claimed, or repeated spawns would use up the work
        // area.
        for (const EntityAllocationBlock& slot : g_EntityAllocationTable) EXPECT_EQ(slot.address, nullptr);
        EXPECT_NE(a->script_node_lists[2], nullptr) << "its script runs as for any actor without a model";
        // Its frames leave the model alone.
        fakes::ClearLog();
        Entity_FrameUpdate();
        EXPECT_THAT(fakes::LogOnly({"Render_DrawEntity", "Anim_BuildRotationMatrices", "Pgxp_StoreModelMatrix"}),
                    IsEmpty());
        TearDown();
    }
}

TEST_F(EntityTest, ModelCheckGetsTheBytesRecordedWithTheBankSlot) {
    struct Case {
        const char* name;
        bool bind;         // bound with a count of 777
        bool replaced;     // then the slot set by hand to another model
        uint32_t bytes;
    };
    // The byte count holds only for the model it was bound with. Once the slot points elsewhere,
    // 777 would describe the wrong data, so the count reads as 0, the same as for a slot that
    // never had one.
    const Case cases[] = {
        {"bound with its count", true, false, 777},
        {"set without a count", false, false, 0},
        {"replaced after binding", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        RenderObjectHeader* h = SetModel(4, 1, 1);
        RenderObjectHeader other{};
        if (c.bind) Entity_BindBankSlot(4, h, 777);
        // Writes the slot directly, past Entity_BindBankSlot, so the recorded count still belongs
        // to the earlier model.
        if (c.replaced) g_GameState.bank_slots[4] = &other;
        SetArchive({{4, 0}});
        // Cleared so that values left by the previous case cannot satisfy the checks.
        fakes::g_LastCheckModel = {};
        ASSERT_NE(Spawn(4), nullptr);
        EXPECT_EQ(fakes::g_LastCheckModel.model, g_GameState.bank_slots[4]);
        EXPECT_EQ(fakes::g_LastCheckModel.bytes, c.bytes);
        EXPECT_EQ(Entity_BankSlotBytes(4), c.bytes);
        TearDown();
    }
}

TEST_F(EntityTest, WorkBlockOfAFullSetUpIsWhatTheModelCheckCounts) {
    struct Case {
        const char* name;
        int64_t checked;  // work bytes the check reports
        int32_t full;
        uint32_t slots;
    };
    // 36800 bytes a slot, 112 of them the block's header. The header's own
    // counts (2 entries, 3 parts, 300 textured quads) would need two slots.
    const Case cases[] = {
        {"fits one slot", 36800 - 112, 1, 1},
        {"one byte more", 36800 - 111, 1, 2},
        {"without packets the entries and matrices only", 36800 * 3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SetModel(0, 2, 3)->packet34_count = 300;
        fakes::g_CheckModelBlockBytes = c.checked;
        FieldActor* p = Spawn(0, 0, nullptr, c.full);
        // Put back before the ASSERT, as the override would otherwise stay on for later tests if
        // it failed.
        fakes::g_CheckModelBlockBytes = -1;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->allocation_block, Slot(0));
        EXPECT_EQ(g_EntityAllocationTable[0].blockCount, c.slots);
        // The size reported is that of the slots taken, not of the bytes asked for.
        EXPECT_EQ(Entity_AllocationBlockBytes(p->allocation_block), c.slots * kEntityAllocationSlotBytes);
        TearDown();
    }
}

// ---------------------------------------------------------------- spawn list

TEST_F(EntityTest, SpawnListIsSpawnedInOrderAfterDrawingEnds) {
    // 287 packets of 128 bytes plus the 112-byte header make 36848, just over one slot. The slot
    // count therefore tells which kind of allocation the list uses.
    SetModel(3)->packet34_count = 287;  // two slots only with full allocation
    SetArchive({{3, 0}});
    LoadTaskBlock({{3, 1}, {5, 2}, {0, 0}});
    // Drops what loading logged, so that DrawSync is seen as the first step of the flush itself.
    fakes::ClearLog();

    Script_DrawSyncAndFlush();

    const std::vector<FieldActor*> list = List();
    ASSERT_EQ(list.size(), 3u);
    // Each went to the head: the last spawned comes first.
    EXPECT_EQ(list[0]->type_id, 0);
    EXPECT_EQ(list[1]->type_id, 5);
    EXPECT_EQ(list[1]->sub_id, 2);
    EXPECT_EQ(list[2]->type_id, 3);
    EXPECT_EQ(list[2]->sub_id, 1);
    EXPECT_EQ(list[2]->field_sfx_id, 1);
    EXPECT_EQ(list[1]->field_sfx_id, 2);
    EXPECT_EQ(list[0]->field_sfx_id, 3);
    EXPECT_EQ(g_EntityAllocationTable[0].blockCount, 2u) << "spawned with full allocation";
    EXPECT_FALSE(list[2]->flags & ACTOR_PARTIAL_ALLOCATION);
    // Drawing has to finish before models are set up. Type 3 follows as the first in the list,
    // type 5 has no model and logs nothing here, and the player's equip lists come last.
    EXPECT_THAT(fakes::LogOnly({"DrawSync", "Render_SetupEntityPrims 0,0,448", "Battle_InitEquipLists"}),
                ElementsAre("DrawSync", "Render_SetupEntityPrims 0,0,448", "Battle_InitEquipLists"));
}

TEST_F(EntityTest, SpawnListRunningPastTheTaskBlockSpawnsNothing) {
    struct Case {
        const char* name;
        int declared;
        size_t pairs;
    };
    // The declared count asks for more pairs than the block holds. In the first case two complete
    // pairs are present, yet neither is spawned: the whole list is checked against the block
    // before the first spawn.
    const Case cases[] = {{"one pair short", 3, 2}, {"count only", 1, 0}, {"count 255", 255, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds c.pairs copies of the pair type 3, sub id 0.
        std::vector<std::pair<uint8_t, uint8_t>> spawns(c.pairs, {3, 0});
        LoadTaskBlock(spawns, c.declared);
        Script_DrawSyncAndFlush();
        EXPECT_EQ(g_FieldActorListHead, nullptr);
        EXPECT_EQ(g_EntityFreePoolCount, 0);
        // An unchanged serial shows that nothing was spawned and removed again. It also lets the
        // next case start without a reset.
        EXPECT_EQ(g_EntitySerialCounter, 1u);
    }
    // The same pairs with a count that fits are spawned.
    LoadTaskBlock({{3, 0}, {4, 0}}, 2);
    Script_DrawSyncAndFlush();
    EXPECT_EQ(List().size(), 2u);
}

// ---------------------------------------------------------------- work area

TEST_F(EntityTest, AllocBlockPlacesOneTwoOneAtSlotsZeroTwoOne) {
    EXPECT_EQ(Entity_AllocBlock(1000), Slot(0));
    // One byte over a slot needs two, and a two-slot block must start at an even slot, so it skips
    // slot 1. The next single-slot request fills that gap.
    EXPECT_EQ(Entity_AllocBlock(kEntityAllocationSlotBytes + 1), Slot(2));
    EXPECT_EQ(Entity_AllocBlock(kEntityAllocationSlotBytes), Slot(1));
    EXPECT_EQ(g_EntityAllocationTable[0].blockCount, 1u);
    EXPECT_EQ(g_EntityAllocationTable[1].blockCount, 1u);
    // The length of a block is kept in the table entry of its first slot.
    EXPECT_EQ(g_EntityAllocationTable[2].blockCount, 2u);
}

TEST_F(EntityTest, AllocBlockSlotCountsBySize) {
    const uint32_t s = kEntityAllocationSlotBytes;
    // Sizes round up to 1, 2, 4 or 8 slots. Zero bytes still take one slot, and eight is the
    // ceiling: a request for 16 * s succeeds but gets eight slots, so a caller must not count on
    // more than 8 * s bytes.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1},         {1, 1},         {s, 1},         {s + 1, 2},     {2 * s, 2},
        {2 * s + 1, 4}, {4 * s, 4},     {4 * s + 1, 8}, {8 * s, 8},     {16 * s, 8},
    };
    for (auto [size, slots] : cases) {
        SCOPED_TRACE(size);
        // Releases the blocks of the previous size, so that each one is placed at slot 0.
        Entity_InitFreePool();
        ASSERT_EQ(Entity_AllocBlock(size), Slot(0));
        EXPECT_EQ(g_EntityAllocationTable[0].blockCount, slots);
        EXPECT_EQ(Entity_AllocBlock(1), Slot(slots));
    }
}

TEST_F(EntityTest, AllocBlockAlignsBlocksToTheirSizeAndFailsWhenFull) {
    const uint32_t s = kEntityAllocationSlotBytes;
    EXPECT_EQ(Entity_AllocBlock(s), Slot(0));
    // Three slots round up to four, so the block starts at slot 4; five round up to eight and
    // start at slot 8. The smaller requests then fill slots 2 and 1, which makes 1 + 4 + 8 + 2 + 1
    // = 16 slots in use.
    EXPECT_EQ(Entity_AllocBlock(3 * s), Slot(4));
    EXPECT_EQ(Entity_AllocBlock(5 * s), Slot(8));
    EXPECT_EQ(Entity_AllocBlock(2 * s), Slot(2));
    EXPECT_EQ(Entity_AllocBlock(s), Slot(1));
    EXPECT_EQ(Entity_AllocBlock(1), nullptr) << "every slot is taken";
    EXPECT_EQ(Entity_AllocBlock(5 * s), nullptr);

    // A free slot at the end does not take a two-slot block.
    Entity_InitFreePool();
    EXPECT_EQ(Entity_AllocBlock(5 * s), Slot(0));
    EXPECT_EQ(Entity_AllocBlock(3 * s), Slot(8));
    EXPECT_EQ(Entity_AllocBlock(2 * s), Slot(12));
    EXPECT_EQ(Entity_AllocBlock(s), Slot(14));
    // Slot 15 is still free, but a two-slot block there would start at an odd slot and run past
    // the end. The single-slot request after it succeeds.
    EXPECT_EQ(Entity_AllocBlock(2 * s), nullptr);
    EXPECT_EQ(Entity_AllocBlock(s), Slot(15));

    // A block of n slots starts at a multiple of n, also past a gap of one.
    Entity_InitFreePool();
    uint8_t* first = Entity_AllocBlock(s);
    EXPECT_EQ(Entity_AllocBlock(s), Slot(1));
    Entity_FreeAllocationBlock(first);
    // Slot 0 is free again but slot 1 is taken, so the pair 0 and 1 cannot be used and the block
    // goes to slot 2. Slot 0 remains open for the single-slot request at the end.
    EXPECT_EQ(Entity_AllocBlock(2 * s), Slot(2));
    EXPECT_EQ(Entity_AllocBlock(4 * s), Slot(4));
    EXPECT_EQ(Entity_AllocBlock(s), Slot(0));

    // Two eight-slot blocks, and no third.
    Entity_InitFreePool();
    EXPECT_EQ(Entity_AllocBlock(8 * s), Slot(0));
    EXPECT_EQ(Entity_AllocBlock(8 * s), Slot(8));
    EXPECT_EQ(Entity_AllocBlock(8 * s), nullptr);
}

TEST_F(EntityTest, AllocBlockWithoutWorkAreaFails) {
    // Blocks are carved out of this buffer. Without it the request must fail and leave the table
    // untouched, with no slot marked as taken.
    g_GameState.render_buffers.scratch[0] = nullptr;
    EXPECT_EQ(Entity_AllocBlock(1), nullptr);
    for (const EntityAllocationBlock& slot : g_EntityAllocationTable) EXPECT_EQ(slot.address, nullptr);
}

TEST_F(EntityTest, FreedBlockIsReused) {
    const uint32_t s = kEntityAllocationSlotBytes;
    uint8_t* a = Entity_AllocBlock(s);
    uint8_t* b = Entity_AllocBlock(2 * s);
    uint8_t* c = Entity_AllocBlock(s);
    ASSERT_EQ(b, Slot(2));
    // Freeing goes by the start address. The neighbours at slots 0 and 1 must keep their entries.
    Entity_FreeAllocationBlock(b);
    EXPECT_EQ(g_EntityAllocationTable[2].address, nullptr);
    EXPECT_EQ(g_EntityAllocationTable[0].address, a);
    EXPECT_EQ(g_EntityAllocationTable[1].address, c);
    // Unknown and null addresses change nothing.
    Entity_FreeAllocationBlock(nullptr);
    // An address that is not the start of a block matches no entry and is ignored, as is slot 5,
    // which was never handed out.
    Entity_FreeAllocationBlock(Slot(2) + 8);
    Entity_FreeAllocationBlock(Slot(5));
    EXPECT_EQ(g_EntityAllocationTable[0].address, a);
    EXPECT_EQ(g_EntityAllocationTable[1].address, c);
    EXPECT_EQ(Entity_AllocBlock(2 * s), Slot(2));
    // Slots 0 to 3 are in use again at this point, so slot 4 is the lowest one left.
    EXPECT_EQ(Entity_AllocBlock(s), Slot(4));
}

}  // namespace
}  // namespace entitytest
