// Starting actions, the animation step and the battle-side thread resume.
#include "entity_fixture.h"

namespace entitytest {
namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Return;

// Checks how an actor starts an action, how one animation step moves its frame, and how paused
// script threads resume. Frames are 16.16 fixed point, so 0x10000 is one frame, and the action
// field holds the number of the last frame: a sequence of 5 frames gives 4. A start passes down
// from a parent to its attached followers, while a step goes the other way, a child first having
// its parent advanced. The advanced flag then keeps that parent from moving twice in a frame.
class ActionTest : public EntityTest {
protected:
    // The arguments are type, action and frame count. Type 4 begins without action 9, which the
    // follower test depends on.
    void SetUp() override {
        EntityTest::SetUp();
        SetSequence(3, 2, 5);
        SetSequence(3, 9, 3);
        SetSequence(4, 2, 7);
        SetSequence(4, 0, 2);
    }
    // An actor of `type` in the middle of action `mode`.
    FieldActor* Running(uint8_t type, uint8_t mode, int32_t anim) {
        FieldActor* a = Spawn(type);
        a->mode = mode;
        a->action = 4;
        a->action_data = reinterpret_cast<uint8_t*>(0x1000);
        a->anim.fixed = anim;
        a->anim_prev = anim - 0x8000;
        a->flags = ACTOR_ANIM_TARGET | ACTOR_SCRIPT_FLAG_1;
        return a;
    }
    static std::vector<uint8_t> Bytes(const FieldActor* a) {
        const auto* p = reinterpret_cast<const uint8_t*>(a);
        return {p, p + sizeof *a};
    }
};

TEST_F(ActionTest, SetActionModeStartsFromTheFirstFrame) {
    // SetActionMode restarts even the action that is already running, unlike SetAction.
    for (bool same : {false, true}) {
        SCOPED_TRACE(same ? "the running action again" : "another action");
        FieldActor* a = Running(3, same ? 2 : 9, 0x28000);
        Entity_SetActionMode(a, 2);
        EXPECT_EQ(a->mode, 2);
        EXPECT_EQ(a->anim.fixed, 0);
        EXPECT_EQ(a->anim_prev, 0);
        EXPECT_EQ(a->action_data, sequences_[3][2]);
        EXPECT_EQ(a->action, 4);
        EXPECT_EQ(a->flags, ACTOR_SCRIPT_FLAG_1) << "only the stop-at-target flag is cleared";
    }
}

TEST_F(ActionTest, InvalidActionsChangeNothing) {
    struct Case {
        const char* name;
        uint8_t type;
        int32_t action;
    };
    const Case cases[] = {
        {"action 48", 3, 48},     {"action 255", 3, 255},      {"negative", 3, -1},
        {"no sequence", 3, 10},   {"type 10", 10, 2},          {"type 12", 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mode 9 differs from the actions tried, so SetAction takes its path for a new action and
        // not the one that just restates the running action.
        FieldActor* a = Running(c.type, 9, 0x18000);
        const std::vector<uint8_t> before = Bytes(a);
        Entity_SetActionMode(a, c.action);
        EXPECT_EQ(Bytes(a), before) << "SetActionMode";
        Entity_SetAction(a, c.action);
        EXPECT_EQ(Bytes(a), before) << "SetAction";
    }
}

TEST_F(ActionTest, SetActionKeepsTheFrameOfTheRunningAction) {
    FieldActor* a = Running(3, 2, 0x38000);
    uint8_t* data = a->action_data;
    Entity_SetAction(a, 2);
    EXPECT_EQ(a->anim.fixed, 0x38000);
    EXPECT_EQ(a->anim_prev, 0x30000);
    EXPECT_EQ(a->action_data, data);
    EXPECT_EQ(a->flags, ACTOR_SCRIPT_FLAG_1);

    // A type without animation bank still drops the stop-at-target flag.
    FieldActor* b = Running(11, 0, 0x10000);
    // Action 0 is already its mode, so this restates the running action, which needs no sequence;
    // a new action without a sequence would change nothing, not even the flag.
    Entity_SetAction(b, 0);
    EXPECT_EQ(b->flags, ACTOR_SCRIPT_FLAG_1);
    EXPECT_EQ(b->anim.fixed, 0x10000);

    Entity_SetAction(a, 9);
    EXPECT_EQ(a->mode, 9);
    EXPECT_EQ(a->anim.fixed, 0);
    EXPECT_EQ(a->action, 2);
    EXPECT_EQ(a->action_data, sequences_[3][9]);
}

TEST_F(ActionTest, AttachedFollowersStartTheSameAction) {
    FieldActor* parent = Running(3, 9, 0x20000);
    FieldActor* follower = Running(4, 0, 0x10000);
    FieldActor* placed = Running(4, 0, 0x10000);   // attached without following the animation
    FieldActor* stranger = Running(4, 0, 0x10000);  // follows another actor
    FieldActor* grandchild = Running(4, 0, 0x10000);
    FieldActor* other = Running(3, 9, 0);
    follower->parent = placed->parent = parent;
    stranger->parent = other;
    grandchild->parent = follower;
    // The has-attached flag on the follower lets a start travel on to the grandchild.
    follower->flags |= ACTOR_FOLLOWS_PARENT_ANIM | ACTOR_HAS_ATTACHED;
    stranger->flags |= ACTOR_FOLLOWS_PARENT_ANIM;
    grandchild->flags |= ACTOR_FOLLOWS_PARENT_ANIM;

    // Without the has-attached flag nobody follows.
    Entity_SetActionMode(parent, 2);
    EXPECT_EQ(follower->mode, 0);

    parent->flags |= ACTOR_HAS_ATTACHED;
    // Type 4 has no action 9 yet, so the first call moves the parent alone and the second is what
    // restarts the followers.
    Entity_SetActionMode(parent, 9);
    Entity_SetActionMode(parent, 2);
    for (FieldActor* f : {follower, grandchild}) {
        EXPECT_EQ(f->mode, 2);
        EXPECT_EQ(f->anim.fixed, 0);
        EXPECT_EQ(f->action_data, sequences_[4][2]) << "the follower's own type's sequence";
        EXPECT_EQ(f->action, 6);
        EXPECT_FALSE(f->flags & ACTOR_ANIM_TARGET);
    }
    for (FieldActor* f : {placed, stranger}) {
        EXPECT_EQ(f->mode, 0);
        EXPECT_EQ(f->anim.fixed, 0x10000);
    }

    // Restating the running action keeps the followers' frames.
    follower->anim.fixed = 0x38000;
    follower->flags |= ACTOR_ANIM_TARGET;
    Entity_SetAction(parent, 2);
    EXPECT_EQ(follower->anim.fixed, 0x38000);
    EXPECT_FALSE(follower->flags & ACTOR_ANIM_TARGET);
    for (FieldActor* f : {placed, stranger}) {
        EXPECT_EQ(f->mode, 0);
        EXPECT_EQ(f->anim.fixed, 0x10000);
    }

    // Switching through SetAction restarts them where their type has the
    // action.
    Entity_SetAction(parent, 9);
    EXPECT_EQ(parent->mode, 9);
    EXPECT_EQ(follower->mode, 2) << "type 4 has no action 9: the follower keeps its action";
    EXPECT_EQ(follower->anim.fixed, 0x38000);
    SetSequence(4, 9, 4);
    // Type 4 now has action 9 too. Going back to 2 leaves the follower running 2, so the next
    // switch to 9 is a real change for it; its action then reads 3 for four frames.
    Entity_SetAction(parent, 2);
    follower->anim.fixed = 0x18000;
    Entity_SetAction(parent, 9);
    EXPECT_EQ(follower->mode, 9);
    EXPECT_EQ(follower->anim.fixed, 0);
    EXPECT_EQ(follower->action, 3);

    // A parent switching to the action a follower already runs restarts
    // itself, not the follower.
    parent->flags &= ~ACTOR_HAS_ATTACHED;
    Entity_SetAction(parent, 2);
    parent->flags |= ACTOR_HAS_ATTACHED;
    parent->anim.fixed = 0x10000;
    follower->anim.fixed = 0x28000;
    Entity_SetAction(parent, 9);
    EXPECT_EQ(parent->anim.fixed, 0);
    EXPECT_EQ(follower->mode, 9);
    EXPECT_EQ(follower->anim.fixed, 0x28000);
}

// ---------------------------------------------------------------- step

struct StepCase {
    const char* name;
    uint32_t flags;
    int32_t anim, step;
    uint16_t target;
    int32_t expected;
    bool wrapped;
};

// Printed as its name, so that the test's name holds no bytes of the record.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class AdvanceTest : public EntityTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(AdvanceTest, OneStep) {
    const StepCase& c = GetParam();
    FieldActor* a = Spawn(3);
    a->action = 3;  // four frames
    a->anim.fixed = c.anim;
    a->anim_step = c.step;
    a->anim_frame_target = c.target;
    // The wrapped flag is set beforehand, so the cases that expect false prove that a step clears
    // it.
    a->flags = c.flags | ACTOR_ANIM_WRAPPED;

    Entity_AdvanceAnim(a);

    EXPECT_EQ(a->anim.fixed, c.expected) << std::hex << a->anim.fixed;
    // Set even when the frame does not move, as in the halted cases.
    EXPECT_EQ(a->anim_prev, c.anim);
    EXPECT_EQ(bool(a->flags & ACTOR_ANIM_WRAPPED), c.wrapped);
    EXPECT_TRUE(a->flags & ACTOR_ANIM_ADVANCED);
    // Stopping at the target does not drop the target flag.
    EXPECT_EQ(a->flags & ~(ACTOR_ANIM_WRAPPED | ACTOR_ANIM_ADVANCED), c.flags);
    EXPECT_EQ(a->anim_step, c.step);
}

constexpr uint32_t H = ACTOR_ANIM_HALTED, T = ACTOR_ANIM_TARGET;
// The loop is 0x40000 long. Forward past the end subtracts it and drops the fraction: 0x30000 +
// 0x28000 = 0x58000, less 0x40000 is 0x18000, giving 0x10000. Below 0 the loop is added and the
// fraction stays: 0x8000 - 0x10000 gives 0x38000. A target on the way holds the frame, also across
// a wrap: 0x30000 + 0x30000 wraps to 0x20000, past target 1, so the result is 0x10000. A target
// behind the direction of travel does not stop the step.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdvanceTest,
    ::testing::Values(
        StepCase{"plain", 0, 0x10000, 0x10000, 0, 0x20000, false},
        StepCase{"fraction", 0, 0x18000, 0x8000, 0, 0x20000, false},
        StepCase{"onto the last frame", 0, 0x2C000, 0x10000, 0, 0x3C000, false},
        StepCase{"just past the last frame", 0, 0x38000, 0x10000, 0, 0, true},
        StepCase{"far past, fraction dropped", 0, 0x30000, 0x28000, 0, 0x10000, true},
        StepCase{"more than a whole loop", 0, 0x20000, 0x70000, 0, 0x10000, true},
        StepCase{"backwards", 0, 0x20000, -0x8000, 0, 0x18000, false},
        StepCase{"backwards onto 0", 0, 0x8000, -0x8000, 0, 0, false},
        StepCase{"backwards below 0", 0, 0x8000, -0x10000, 0, 0x38000, true},
        StepCase{"halted", H, 0x18000, 0x10000, 0, 0x18000, false},
        StepCase{"halted with a target", H | T, 0x18000, 0x10000, 3, 0x18000, false},
        StepCase{"at the target", T, 0x28000, 0x10000, 2, 0x28000, false},
        StepCase{"reaches the target", T, 0x10000, 0x10000, 2, 0x20000, false},
        StepCase{"passes the target", T, 0x18000, 0x10000, 2, 0x20000, false},
        StepCase{"short of the target", T, 0x8000, 0x8000, 2, 0x10000, false},
        StepCase{"target behind", T, 0x28000, 0x8000, 1, 0x30000, false},
        StepCase{"wrap short of the target", T, 0x38000, 0x10000, 2, 0, true},
        StepCase{"wrap passing the target", T, 0x30000, 0x30000, 1, 0x10000, true},
        StepCase{"wrap onto target 0", T, 0x38000, 0x8000, 0, 0, true},
        StepCase{"backwards passing the target", T, 0x38000, -0x20000, 2, 0x20000, false},
        StepCase{"backwards wrap short of the target", T, 0x8000, -0x10000, 3, 0x38000, true},
        StepCase{"backwards wrap passing the target", T, 0x8000, -0x20000, 3, 0x30000, true}),
    [](const ::testing::TestParamInfo<StepCase>& info) {
        // GoogleTest allows letters, digits and underscores in a parameter name, and the names
        // must stay distinct after the replacement.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(EntityTest, ParentIsAdvancedFirstAndOnlyOncePerFrame) {
    FieldActor* parent = Spawn(3);
    FieldActor* child = Spawn(3);
    FieldActor* sibling = Spawn(3);
    for (FieldActor* a : {parent, child, sibling}) {
        a->action = 9;
        a->flags = 0;
    }
    child->parent = sibling->parent = parent;
    fakes::ActorNeighboursMock neighbours;
    {
        // An expected call defaults to exactly once, so a second advance of the parent would fail
        // just as a wrong order would.
        InSequence order;
        EXPECT_CALL(neighbours, Orka_LoadVoiceBank(parent));
        EXPECT_CALL(neighbours, Orka_LoadVoiceBank(child));
        EXPECT_CALL(neighbours, Orka_LoadVoiceBank(sibling));
    }
    Entity_AdvanceAnim(child);
    // The parent already carries the advanced flag from the child's call, so it stays at 0x10000
    // here and just the sibling moves.
    Entity_AdvanceAnim(sibling);
    EXPECT_EQ(parent->anim.fixed, 0x10000);
    EXPECT_EQ(child->anim.fixed, 0x10000);
    EXPECT_EQ(sibling->anim.fixed, 0x10000);
    EXPECT_TRUE(parent->flags & ACTOR_ANIM_ADVANCED);
}

TEST_F(EntityTest, AttachedFollowerMirrorsItsParentsActionAndFrame) {
    SetSequence(3, 2, 5);
    SetSequence(4, 2, 8);
    SetSequence(4, 0, 2);
    FieldActor* parent = Spawn(3);
    FieldActor* follower = Spawn(4);
    Entity_SetActionMode(parent, 2);
    Entity_SetActionMode(follower, 0);
    parent->anim.fixed = 0x18000;
    parent->anim_step = 0x10000;
    follower->anim_step = 0x30000;  // its own speed does not count
    follower->parent = parent;
    follower->flags |= ACTOR_FOLLOWS_PARENT_ANIM;

    fakes::ModsMock mods;
    // Only the parent takes a step of its own.
    EXPECT_CALL(mods, vn_hook_dispatch(VN_HOOK_ACTOR_STEP, _)).WillOnce(Invoke([&](int32_t, void* p) {
        EXPECT_EQ(static_cast<VnHookActorStep*>(p)->actor, parent);
        return 0;
    }));
    Entity_AdvanceAnim(follower);
    // 0x18000 + 0x10000 = 0x28000 in the parent, which the follower takes over. Its sequence and
    // last frame (7 for 8 frames) come from its own type, looked up under the parent's action.
    EXPECT_EQ(parent->anim.fixed, 0x28000);
    EXPECT_EQ(follower->mode, 2);
    EXPECT_EQ(follower->action_data, sequences_[4][2]);
    EXPECT_EQ(follower->action, 7);
    EXPECT_EQ(follower->anim.fixed, 0x28000);
}

TEST_F(EntityTest, StepHookMayChangeTheStepOfThisAdvanceOnly) {
    FieldActor* a = Spawn(3);
    a->action = 9;
    a->flags = 0;
    a->anim.fixed = 0x10000;
    a->anim_step = 0x8000;
    fakes::ModsMock mods;
    EXPECT_CALL(mods, vn_hook_dispatch(VN_HOOK_ACTOR_STEP, _)).WillOnce(Invoke([&](int32_t, void* p) {
        auto* step = static_cast<VnHookActorStep*>(p);
        EXPECT_EQ(step->actor, a);
        EXPECT_EQ(step->speed, nullptr);
        EXPECT_NE(step->anim, nullptr);
        if (step->anim) {
            EXPECT_EQ(*step->anim, 0x8000);
            *step->anim = 0x30000;
        }
        return 1;
    }));
    Entity_AdvanceAnim(a);
    // The hook's 0x30000 replaces the stored step of 0x8000: 0x10000 + 0x30000 = 0x40000. The hook
    // writes to a copy, so the actor's anim_step keeps its value for the next advance.
    EXPECT_EQ(a->anim.fixed, 0x40000);
    EXPECT_EQ(a->anim_step, 0x8000);
}

// ---------------------------------------------------------------- resume

TEST_F(EntityTest, TickAnimSequencesResumesEveryPendingThread) {
    FieldActor* a = Spawn(3);
    uint32_t code[8] = {};
    ScriptNode* main = a->script_node_lists[2];
    ScriptNode* pending = Script_AllocNode(code, nullptr);
    ScriptNode* idle = Script_AllocNode(code + 1, pending);
    ScriptNode* contact = Script_AllocNode(code + 2, nullptr);
    a->script_node_lists[0] = pending;
    a->script_node_lists[1] = contact;
    // A stored next_value gives a node the script position to resume from. The idle node is given
    // none here, so it stays paused at its old script.
    pending->next_value = reinterpret_cast<intptr_t>(code + 4);
    pending->flags = SCRIPT_NODE_PHASE2 | SCRIPT_NODE_PAUSED | SCRIPT_NODE_EVENT;
    pending->active = 0;
    idle->flags = SCRIPT_NODE_PAUSED;
    idle->active = 0;
    contact->next_value = reinterpret_cast<intptr_t>(code + 6);
    contact->flags = SCRIPT_NODE_PAUSED | SCRIPT_NODE_CONTACT;
    // An active value of 5 is replaced with 1, not raised by it.
    contact->active = 5;
    main->next_value = reinterpret_cast<intptr_t>(code + 7);

    Entity_TickAnimSequences(a);

    EXPECT_EQ(pending->current.script, code + 4);
    EXPECT_EQ(pending->active, 1);
    // The paused and second-phase flags go; the event flag, like the contact flag below, remains.
    EXPECT_EQ(pending->flags, SCRIPT_NODE_EVENT);
    EXPECT_EQ(idle->current.script, code + 1);
    EXPECT_EQ(idle->active, 0);
    EXPECT_EQ(idle->flags, SCRIPT_NODE_PAUSED);
    EXPECT_EQ(contact->current.script, code + 6);
    EXPECT_EQ(contact->active, 1);
    EXPECT_EQ(contact->flags, SCRIPT_NODE_CONTACT);
    // The main node sits in list 2 and came with the spawned actor, so the resume covers the three
    // lists used here.
    EXPECT_EQ(main->current.script, code + 7);
}

}  // namespace
}  // namespace entitytest
