// The start and execute bodies the library's object-script classes share:
// gated on the owner status, closing the slot when the script is over or the
// owner is gone, and the initialize that plants a class's script.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fx_world.h"

namespace roomlibtest {
namespace {

inline std::vector<std::string> g_ran;

int32_t Init(FieldFxObject*, FieldFxSlot* s, void*) {
    g_ran.push_back("init" + std::to_string(s->handler_id));
    return 0;
}
int32_t Update(FieldFxObject*, FieldFxSlot* s, void*) {
    g_ran.push_back("update" + std::to_string(s->handler_id));
    return 0;
}
int32_t Draw(FieldFxObject*, FieldFxSlot* s, void*) {
    g_ran.push_back("draw" + std::to_string(s->handler_id));
    return 0;
}

const FieldFxHandler kInit[2] = {Init, Init};
const FieldFxHandler kUpdate[2] = {Update, Update};
const FieldFxHandler kDraw[2] = {Draw, Draw};
const uint16_t kSizes[2] = {16, 16};
const RoomScriptLists kLists = {kDraw, kUpdate, kInit, kSizes};

constexpr uint32_t StartSlot(int id) { return 0x00010000u | uint32_t(id); }
constexpr uint32_t Wait(int n) { return 0x00020000u | uint32_t(n); }

// Owner set-ups and the status each gives.
enum class Owner { kNone, kNoState, kIdle, kActive, kPlayer };

class ScriptClassTest : public FxWorld {
protected:
    void SetUp() override {
        FxWorld::SetUp();
        g_ran.clear();
    }
    void TearDown() override {
        g_ran.clear();
        FxWorld::TearDown();
    }

    // An object-script class in primary slot 0 owned as `who` says, with
    // `script` planted.
    PmSlotHeader* Plant(Owner who, const std::vector<uint32_t>& script) {
        script_ = script;
        PmSlotHeader* h = Slot(0);
        h->state = PM_STATE_RUNNING;
        h->command = 20;
        owner_state_.control10 = who == Owner::kActive ? 1 : 0;
        switch (who) {
        case Owner::kNone: h->owner = nullptr; break;
        case Owner::kNoState: owner_.state = nullptr; h->owner = &owner_; break;
        case Owner::kIdle:
        case Owner::kActive: h->owner = &owner_; break;
        case Owner::kPlayer: h->owner = &player_; break;
        }
        RoomLib_PlantScriptWith(h, script_.data(), uint16_t(script_.size()));
        return h;
    }
    static FieldFxObject* Object(PmSlotHeader* h) { return reinterpret_cast<FieldFxObject*>(h); }

    std::vector<uint32_t> script_;
};

TEST_F(ScriptClassTest, PlantResetsTheObjectAndStoresTheScript) {
    PmSlotHeader* h = Slot(0);
    FieldFxObject* o = Object(h);
    h->owner = &owner_;
    owner_state_.control10 = 1;
    script_ = {StartSlot(1), Wait(3), kFieldFxScriptEnd};
    RoomLib_PlantScriptWith(h, script_.data(), 3);
    EXPECT_EQ(o->state.commands, script_.data());
    EXPECT_EQ(o->command_count, 3);
    EXPECT_EQ(o->state.pc, 0);
    EXPECT_EQ(o->state.slot_count, 0);
    // An active owner learns that an effect holds it.
    EXPECT_EQ((owner_state_.core_flags & kFieldActorHoldMask) >> kFieldActorHoldShift, 1u);
}

TEST_F(ScriptClassTest, DrawAndUpdateFollowTheOwnerStatus) {
    struct Case {
        Owner who;
        bool active_only;
        bool closed;
        std::vector<std::string> ran;
    };
    // An owner that is not an active battle actor runs its script, but the
    // script starts no slot for it.
    const std::vector<std::string> started = {"init1", "draw1"};
    const Case cases[] = {
        {Owner::kNone, false, true, {}},          {Owner::kNoState, false, true, {}},
        {Owner::kIdle, false, false, {}},         {Owner::kActive, false, false, started},
        {Owner::kPlayer, false, false, started},  {Owner::kIdle, true, true, {}},
        {Owner::kActive, true, false, started},   {Owner::kPlayer, true, true, {}},
        {Owner::kNone, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.who) * 10 + int(c.active_only));
        TearDown();
        SetUp();
        PmSlotHeader* h = Plant(c.who, {StartSlot(1), Wait(100), kFieldFxScriptEnd});
        EXPECT_EQ(RoomLib_RegisterPairedTablesWith(h, kLists, c.active_only), 0);
        EXPECT_EQ(RoomLib_RegisterDrawListWith(h, kLists, c.active_only), 0);
        EXPECT_EQ(g_ran, c.ran);
        EXPECT_EQ(h->state, c.closed ? PM_STATE_END_REQUESTED : PM_STATE_RUNNING);
        if (!c.closed) {
            EXPECT_EQ(Object(h)->state.wait, 100);
        }
    }
}

TEST_F(ScriptClassTest, AScriptThatIsOverClosesTheSlotAndTellsTheOwner) {
    uint8_t action = 2;
    owner_state_.action_state = &action;
    PmSlotHeader* h = Plant(Owner::kActive, {kFieldFxScriptEnd});
    owner_state_.core_flags |= 0x3u;
    RoomLib_RegisterPairedTablesWith(h, kLists, false);
    EXPECT_EQ(h->state, PM_STATE_END_REQUESTED);
    EXPECT_EQ(owner_state_.core_flags & kFieldActorHoldMask, 0u);
    EXPECT_EQ(owner_state_.core_flags & 0x3u, 0x3u);
    EXPECT_EQ(action, 4);
    // A waiting script keeps its slot.
    TearDown();
    SetUp();
    h = Plant(Owner::kActive, {Wait(2), kFieldFxScriptEnd});
    RoomLib_RegisterPairedTablesWith(h, kLists, false);
    EXPECT_EQ(h->state, PM_STATE_RUNNING);
}

// Each class's named operations are bound to its own script and lists and
// to its own status gate.
TEST_F(ScriptClassTest, NamedPlantsStoreTheirClassScripts) {
    struct Case {
        void (*plant)(PmSlotHeader*);
        const RoomObjectScript* script;
    };
    const Case cases[] = {
        {RoomLib_PlantScript, &g_RoomScript},
        {RoomLib_PlantScript__falling, &g_RoomScript__falling},
        {RoomLib_PlantScript__motion, &g_RoomScript__motion},
        {RoomLib_PlantScript__paired, &g_RoomScript__paired},
        {RoomLib_PlantScript__scene_e08_skytower, &g_RoomScript__scene_e08_skytower},
    };
    for (const Case& c : cases) {
        PmSlotHeader* h = Plant(Owner::kActive, {Wait(5), Wait(5)});
        Object(h)->state.pc = 1;
        c.plant(h);
        EXPECT_EQ(Object(h)->state.commands, c.script->words);
        EXPECT_EQ(Object(h)->command_count, c.script->count);
        EXPECT_EQ(Object(h)->state.pc, 0);
    }
}

TEST_F(ScriptClassTest, NamedExecutesKeepTheirStatusGates) {
    struct Case {
        int32_t (*execute)(PmSlotHeader*);
        int32_t (*start)(PmSlotHeader*);
        bool active_only;
    };
    const Case cases[] = {
        {RoomLib_RegisterPairedTables__falling, RoomLib_RegisterDrawList__falling, false},
        {RoomLib_RegisterPairedTables__paired, RoomLib_RegisterDrawList__paired, false},
        {RoomLib_RegisterPairedTablesActive, RoomLib_RegisterDrawListActive, true},
        {RoomLib_RegisterPairedTablesGated__motion, RoomLib_RegisterDrawList__motion, false},
    };
    for (const Case& c : cases) {
        for (Owner who : {Owner::kNone, Owner::kIdle, Owner::kActive, Owner::kPlayer}) {
            SCOPED_TRACE(int(who) * 10 + int(c.active_only));
            TearDown();
            SetUp();
            // Owners past their start, so the motion effect's own wait
            // stays out of the way.
            owner_.mode = player_.mode = 2;
            // A waiting script: only the status can close the slot.
            PmSlotHeader* h = Plant(who, {Wait(50), kFieldFxScriptEnd});
            EXPECT_EQ(c.start(h), 0);
            EXPECT_EQ(c.execute(h), 0);
            const int32_t status = FieldFx_GetStatus(&Object(h)->prefix);
            const bool runs = c.active_only ? status == 3 : status > 1;
            EXPECT_EQ(h->state, runs ? PM_STATE_RUNNING : PM_STATE_END_REQUESTED);
            if (runs) {
                EXPECT_EQ(Object(h)->state.wait, 50);
            }
        }
    }
}

// The motion effect waits, untouched, while its owner is in mode 0 or 1 and
// has not raised its start flag; otherwise it runs like the others.
TEST_F(ScriptClassTest, GatedExecuteWaitsForTheOwnersStart) {
    struct Case {
        uint8_t mode;
        uint8_t start_flag;
        bool has_state;
        bool closed;
    };
    const Case cases[] = {
        {0, 0, true, false}, {1, 0, true, false}, {1, 1, true, true},
        {2, 0, true, true},  {0, 0, false, true}, {7, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.start_flag * 10 + c.has_state);
        TearDown();
        SetUp();
        PmSlotHeader* h = Plant(c.has_state ? Owner::kActive : Owner::kNoState, {kFieldFxScriptEnd});
        owner_.mode = c.mode;
        owner_state_.startFlag = c.start_flag;
        EXPECT_EQ(RoomLib_RegisterPairedTablesGated__motion(h), 0);
        EXPECT_EQ(h->state, c.closed ? PM_STATE_END_REQUESTED : PM_STATE_RUNNING);
        // A waiting frame leaves the script where it was.
        if (!c.closed) {
            EXPECT_EQ(Object(h)->state.halted, 0);
        }
    }
}

}  // namespace
}  // namespace roomlibtest
