// Script opcodes the actors own: a bit count, the running actor's threads
// (ending, pausing and resuming them, by number too), the waits on the actor,
// the field control word, and the wait on the equip slot swap screen.
#include <cstdint>

#include "battle/battle.h"
#include "draw/movie_status.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "menu/menu.h"
#include "render/camera.h"
#include "render/render.h"
#include "script/opcodes.h"
#include "script/opcodes_internal.h"
#include "script/script.h"

using script_opcodes::Actor;
using script_opcodes::Thread;
using script_opcodes::Unsigned;

namespace {

// A resumed thread with a pending resume address jumps there.
void Resume(ScriptNode* node) {
    // The pause ends even without a resume address; the thread then keeps its current position and
    // its active value.
    node->flags &= ~SCRIPT_NODE_PAUSED;
    if (node->next_value) {
        node->current.value = node->next_value;
        node->active = 1;
        // PHASE2 marks an opcode that is halfway through a wait, as in Entity_InitWithTimeout.
        // Dropping it here keeps the first such opcode at the new address from taking itself for
        // already started.
        node->flags &= ~(SCRIPT_NODE_PHASE2 | SCRIPT_NODE_PAUSED);
    }
}

// Walks the actor's three thread lists in order until f returns false. The next link is read after
// f returns, so f may set flags on a node but must not unlink or free it.
template <typename F>
void ForEachThread(FieldActor* actor, F f) {
    for (ScriptNode* head : actor->script_node_lists)
        for (ScriptNode* n = head; n; n = n->next)
            if (!f(n)) return;
}

}  // namespace

// ---- Values ----

int Entity_PopCount(const ScriptOperand* ops) {
    *ops[1] = __builtin_popcount(Unsigned(ops[0]));
    return 1;
}

// ---- Threads ----

int Entity_MarkCurrentDead(const ScriptOperand*) {
    Actor()->flags |= ACTOR_DEAD;
    return 0;
}

int Entity_SetCurrentNodeActive(const ScriptOperand* ops) {
    Thread()->active = static_cast<uint16_t>(*ops[0]);
    return 0;
}

// Ends the actor's other threads and lets the running one go on. Nodes are only flagged here;
// Script_GarbageCollectNodes runs later, in the frame's EndFrame step.
int Entity_MarkNodeFree(const ScriptOperand*) {
    ScriptNode* self = Thread();
    ForEachThread(Actor(), [self](ScriptNode* n) {
        if (n != self) n->flags |= SCRIPT_NODE_ENDED;
        return true;
    });
    return 1;
}

// Operand 0 picks the entry to set: 1 the actor's contact entry, 2 its event entry, 3 the running
// thread's resume address, which Resume jumps to. Other numbers change nothing.
int Entity_SelectFieldSetter(const ScriptOperand* ops) {
    const int32_t which = *ops[0];
    if (which < 1 || which > 3) return 1;
    // A negative offset clears the entry.
    uint32_t* target = *ops[1] < 0 ? nullptr : Script_OffsetAddress(*ops[1]);
    if (which == 1) Actor()->script_cursor_1a0 = target;
    else if (which == 2) Actor()->script_cursor_19c = target;
    else Thread()->next_value = reinterpret_cast<intptr_t>(target);
    return 1;
}

// Ends one thread by number. The running thread is tested first and gives 0, as in
// Entity_MarkCurrentNodeFree; otherwise the first match in list order is flagged and the result is
// 1, also when nothing matches.
int Entity_FindNodeById(const ScriptOperand* ops) {
    const uint16_t id = static_cast<uint16_t>(*ops[0]);
    ScriptNode* self = Thread();
    if (self->seq == id) {
        self->flags |= SCRIPT_NODE_ENDED;
        return 0;
    }
    ForEachThread(Actor(), [id](ScriptNode* n) {
        if (n->seq != id) return true;
        n->flags |= SCRIPT_NODE_ENDED;
        return false;
    });
    return 1;
}

int Entity_GetCurrentNodeId(const ScriptOperand* ops) {
    *ops[0] = Thread()->seq;
    return 1;
}

int Entity_MarkCurrentNodeFree(const ScriptOperand*) {
    Thread()->flags |= SCRIPT_NODE_ENDED;
    return 0;
}

int Entity_MarkAnimPending(const ScriptOperand*) {
    ScriptNode* self = Thread();
    ForEachThread(Actor(), [self](ScriptNode* n) {
        if (n != self) n->flags |= SCRIPT_NODE_PAUSED;
        return true;
    });
    return 1;
}

int Entity_AdvancePendingAnim(const ScriptOperand*) {
    ForEachThread(Actor(), [](ScriptNode* n) {
        if (n->flags & SCRIPT_NODE_PAUSED) Resume(n);
        return true;
    });
    return 1;
}

// Pauses only the first thread with this number, while Entity_AdvanceNodeById resumes every match.
// The id is cut to 16 bits before the comparison with seq.
int Entity_MarkNodeAnimPendingById(const ScriptOperand* ops) {
    const uint16_t id = static_cast<uint16_t>(*ops[0]);
    ForEachThread(Actor(), [id](ScriptNode* n) {
        if (n->seq != id) return true;
        n->flags |= SCRIPT_NODE_PAUSED;
        return false;
    });
    return 1;
}

// Unlike Entity_AdvancePendingAnim this does not test for a pause first, so a matching thread that
// is still running also jumps to its resume address if it has one.
int Entity_AdvanceNodeById(const ScriptOperand* ops) {
    const uint16_t id = static_cast<uint16_t>(*ops[0]);
    ForEachThread(Actor(), [id](ScriptNode* n) {
        if (n->seq == id) Resume(n);
        return true;
    });
    return 1;
}

// ---- Waits ----

int Entity_YieldWhileMoving(const ScriptOperand*) { return (Actor()->flags & ACTOR_AIRBORNE) ? Script_WaitHere(0) : 1; }

int Entity_YieldOnDrawBusy(const ScriptOperand*) { return Draw_CheckDrawStatus() ? Script_WaitHere(0) : 1; }

int Entity_YieldOnLoading(const ScriptOperand*) {
    return (g_GeomScroll.position.tint.fadeMode & 0x02) ? Script_WaitHere(0) : 1;
}

// ---- The field control word ----

int Entity_ClearGlobalFlags(const ScriptOperand* ops) {
    g_FieldMoveLock &= ~Unsigned(ops[0]);
    return 1;
}

int Entity_GetGlobalFlags(const ScriptOperand* ops) {
    *ops[0] = static_cast<int32_t>(g_FieldMoveLock);
    return 1;
}

// Bits set here act on the frame update: with 0x4 set, Entity_UpdateList runs the collision
// response for the player.
int Entity_SetGlobalFlags(const ScriptOperand* ops) {
    g_FieldMoveLock |= Unsigned(ops[0]);
    return 1;
}

int Entity_ClearGlobalFlag1(const ScriptOperand*) {
    g_FieldMoveLock &= ~1u;
    return 1;
}

int Entity_SetGlobalFlag1(const ScriptOperand*) {
    g_FieldMoveLock |= 1u;
    return 1;
}

// ---- Menus ----

int Entity_InitWithTimeout(const ScriptOperand* ops) {
    ScriptNode* t = Thread();
    // The first pass only starts the scene load and sets PHASE2; later passes poll the menu result
    // until one ends the wait.
    if (!(t->flags & SCRIPT_NODE_PHASE2)) {
        Render_BeginSceneLoad();
        t->flags |= SCRIPT_NODE_PHASE2;
        return Script_WaitHere(2);
    }
    const int32_t command = g_MenuFrameCommand;
    // Commands 3 to 386 become results 0 to 383, so 3 gives 0 and 386 gives 383; -1 is passed on
    // as it is. Any other value, 0 included, keeps the thread waiting and calls the open function
    // again.
    if ((command >= 3 && command <= 386) || command == -1) {
        *ops[1] = command == -1 ? -1 : command - 3;
        t->flags &= ~SCRIPT_NODE_PHASE2;
        return 1;
    }
    Menu_OpenEquipSlotSwap(*ops[0]);
    return Script_WaitHere(2);
}
