// The field script interpreter: the thread pool, the scheduler, operand
// decoding, the room task block and the field event queue.
#include <unistd.h>

#include <bitset>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define LUMO_LOG_FILE "src/main/script/interp"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "lumo/log.h"
#include "orka/orka.h"
#include "script/opcodes.h"
#include "script/script.h"

uint32_t g_ScriptVariableBank[kScriptVariableCount];
uint32_t g_ScriptOperandTable[kScriptOperandTableCount];
uint32_t g_ScriptNodeActiveFlags[kScriptRoomFlagCount];
ScriptNode g_ScriptNodes[kScriptNodeCount];
// Linked through next alone; a free thread's prev is stale until Script_AllocNode sets it.
ScriptNode* g_ScriptNodeFreeListHead;
// Holds the thread being run, not a pool: Script_RunQueue points it at each thread in turn, and
// Script_WaitHere reschedules whichever thread it names. It is null between queue runs.
ScriptNode* g_ScriptNodePool;
FieldActor* g_CurrentEntity;
ScriptCursor g_ScriptCursorValue;
uint16_t g_ScriptNodeSeqCounter;
RelocBlock* g_SceneDataTable1;
FieldSfxQueueEntry g_FieldSfxQueue[kFieldSfxQueueSize];
uint8_t g_FieldSfxQueueCount;
uint8_t g_MovieMusicSlots;
uint32_t g_ScriptCurrentOpcode;

namespace {

// The bytes of the task block the current room's scripts live in: every
// instruction, jump target and entry point must lie inside it.
const uint8_t* s_blockBegin;
// One past the last byte. Both bounds are null until Script_RelocBlock accepts a block, and until
// then every address is refused.
const uint8_t* s_blockEnd;

// Instructions and script addresses are also word-aligned.
bool InBlock(const void* p, size_t bytes) {
    return (reinterpret_cast<uintptr_t>(p) & 3) == 0 && Script_InTaskBlock(p, bytes);
}

void ActorIds(unsigned* type, unsigned* sub) {
    *type = g_CurrentEntity ? g_CurrentEntity->type_id : 0;
    *sub = g_CurrentEntity ? g_CurrentEntity->sub_id : 0;
}

// Where the fatal script-error path ends: abort(), unless a test has put a
// hook in its place (which must not return).
void (*s_fatalHook)() = nullptr;

[[noreturn]] void Fatal() {
    if (s_fatalHook) s_fatalHook();
    abort();
}

// The line of the fatal script-error path, in one write so that it is never
// split.
void WriteFailure(const char* what, int64_t value) {
    unsigned type, sub;
    ActorIds(&type, &sub);
    char line[192];
    int n = snprintf(line, sizeof line, "Original script opcode %u: bad %s %" PRId64 " (scene=%08x actor=%u:%u)\n",
                     g_ScriptCurrentOpcode, what, value, static_cast<uint32_t>(g_SceneDispatchToken), type, sub);
    // snprintf returns the length the whole line would have had, so for a cut line the count is
    // limited to the 191 characters that fit.
    if (n > 0) {
        ssize_t ignored = write(STDERR_FILENO, line, n < static_cast<int>(sizeof line) ? n : sizeof line - 1);
        (void)ignored;
    }
}

// The instruction being executed, where a waiting handler resumes.
uint32_t* s_instruction;

// Yields the address of the operand's cell rather than its value, so a handler can write through
// it. Mode 0 points at the word inside the instruction itself, so a write there changes the script
// in memory. A bad index in modes 1 to 4 is fatal and does not return.
ScriptOperand ResolveOperand(uint32_t mode, uint32_t* word) {
    uint32_t index = *word;
    switch (mode) {
    case 0:
        return reinterpret_cast<int32_t*>(word);
    case 1:
        if (!g_CurrentEntity) Script_FailOperand("actor local without an actor", index);
        if (index >= kScriptLocalCount) Script_FailOperand("actor local index", index);
        return reinterpret_cast<int32_t*>(&g_CurrentEntity->scriptLocals[index]);
    case 2:
        if (index >= kScriptVariableCount) Script_FailOperand("variable index", index);
        return reinterpret_cast<int32_t*>(&g_ScriptVariableBank[index]);
    case 3:
        if (index >= kScriptOperandTableCount) Script_FailOperand("operand table index", index);
        return reinterpret_cast<int32_t*>(&g_ScriptOperandTable[index]);
    case 4:
        if (index >= kScriptRoomFlagCount) Script_FailOperand("room flag index", index);
        return reinterpret_cast<int32_t*>(&g_ScriptNodeActiveFlags[index]);
    default:
        // No cell: only a handler that uses the operand fails.
        return ScriptOperand::Undefined(mode);
    }
}

// Runs one scheduled thread until a handler yields.
void RunThread(ScriptNode* node) {
    // Operands the instruction does not supply read as 0 from scratch
    // cells instead of whatever the array held before.
    int32_t scratch[kScriptMaxOperands];
    ScriptOperand ops[kScriptMaxOperands];
    g_ScriptCursorValue.pointer = node->current.script;
    for (int32_t executed = 0;; ++executed) {
        // A script that loops without waiting would hang the frame; the budget turns that into a
        // fatal message that names the actor and the opcode.
        if (executed == kScriptThreadFrameBudget) {
            unsigned type, sub;
            ActorIds(&type, &sub);
            fflush(stderr);
            fprintf(stderr,
                    "Original script thread ran %d instructions without yielding (scene=%08x actor=%u:%u opcode=%u)\n",
                    executed, static_cast<uint32_t>(g_SceneDispatchToken), type, sub, g_ScriptCurrentOpcode);
            Fatal();
        }
        uint32_t* insn = g_ScriptCursorValue.pointer;
        // Checked in two steps: these 8 bytes make the header and tail readable, and the check
        // after the decoding covers the operands once their count is known.
        if (!InBlock(insn, 8)) Script_FailOperand("instruction address", g_ScriptCursorValue.address);
        uint32_t header = insn[0];
        uint32_t tail = insn[1];
        // The low 13 bits are the opcode, the next 4 the operand count, and five 3-bit operand
        // modes follow. Header 0x00044005 is opcode 5 with 2 operands, the first of mode 2 (a
        // script variable) and the second of mode 0 (the word itself).
        uint32_t opcode = header & 0x1FFF;
        uint32_t count = (header >> 13) & 0xF;
        g_ScriptCurrentOpcode = opcode;
        if (!InBlock(insn, 8 + 4 * count)) Script_FailOperand("instruction length", count);
        // The cursor moves past the instruction before the handler runs. A jump can then simply
        // replace it, and Script_WaitHere steps back from it.
        g_ScriptCursorValue.pointer = insn + 2 + count;
        s_instruction = insn;
        for (uint32_t k = 0; k < kScriptMaxOperands; ++k) {
            if (k < count) {
                // The header has room for the modes of operands 0 to 4; from operand 5 on they
                // come from the tail, starting at its lowest bits.
                uint32_t mode = k < 5 ? (header >> (17 + 3 * k)) & 7 : (tail >> (3 * (k - 5))) & 7;
                ops[k] = ResolveOperand(mode, &insn[2 + k]);
            } else {
                scratch[k] = 0;
                ops[k] = &scratch[k];
            }
        }
        ScriptOpcodeHandler handler = g_ScriptQueueOpcodeHandlers[opcode];
        if (!handler) {
            unsigned type, sub;
            ActorIds(&type, &sub);
            const uint8_t* base = g_CurrentEntity ? g_CurrentEntity->script_base : nullptr;
            unsigned long long byte =
                base ? static_cast<unsigned long long>(reinterpret_cast<const uint8_t*>(g_ScriptCursorValue.pointer) - base)
                     : 0;
            fprintf(stderr, "Unbound original script opcode %u (scene=%08x actor=%u:%u script_byte=%llu)\n", opcode,
                    static_cast<uint32_t>(g_SceneDispatchToken), type, sub, byte);
            Fatal();
        }
        int result = handler(ops);
        // A negative result is fatal, 0 yields, and a positive one goes straight on to the next
        // instruction in the same frame.
        if (result < 0) {
            fprintf(stderr, "Original script opcode %u failed: %d\n", opcode, result);
            Fatal();
        }
        if (result == 0) {
            // The thread resumes from this address. Its active count has already reached 0, so it
            // runs again only if the handler, or something later, sets the count anew; a plain 0
            // from a handler parks the thread.
            node->current.script = g_ScriptCursorValue.pointer;
            s_instruction = nullptr;
            return;
        }
    }
}

void PushFree(ScriptNode* node) {
    node->next = g_ScriptNodeFreeListHead;
    g_ScriptNodeFreeListHead = node;
}

// Puts a new thread at the head of the actor's list 2. An actor without a script_cursor_19c
// ignores the event, and the event is lost when no thread is free.
void StartEventThread(FieldActor* actor, const FieldSfxQueueEntry& event) {
    if (!actor->script_cursor_19c) return;
    ScriptNode* node = Script_AllocNode(actor->script_cursor_19c, nullptr);
    if (!node) return;
    // These fields are set after the allocation because Script_AllocNode clears the flags and the
    // trigger value.
    node->flags |= SCRIPT_NODE_EVENT;
    node->trigger_value = event.taskValue;
    node->target14 = event.taskArgument;
    node->prev = nullptr;
    node->next = actor->script_node_lists[2];
    if (node->next) node->next->prev = node;
    actor->script_node_lists[2] = node;
}

}  // namespace

void Script_FailOperand(const char* what, int64_t value) {
    fflush(stderr);
    WriteFailure(what, value);
    Fatal();
}

void Script_SetFatalForTest(void (*hook)()) { s_fatalHook = hook; }

bool Script_InTaskBlock(const void* p, size_t bytes) {
    auto a = reinterpret_cast<uintptr_t>(p);
    auto begin = reinterpret_cast<uintptr_t>(s_blockBegin);
    auto end = reinterpret_cast<uintptr_t>(s_blockEnd);
    // Comparing with the bytes left avoids an overflow in a + bytes. In a block of 100 bytes, 8
    // bytes at position 96 fail because 4 remain.
    return s_blockBegin && a >= begin && a <= end && bytes <= end - a;
}

// Offsets count 2-byte units from the current actor's script base: 6 means 12 bytes on. From a
// word-aligned base an odd offset fails the alignment check. A bad offset is fatal, so callers
// need not test the result.
uint32_t* Script_OffsetAddress(int32_t offset) {
    const uint8_t* base = g_CurrentEntity ? g_CurrentEntity->script_base : nullptr;
    if (!base) Script_FailOperand("script offset without a script", offset);
    // Computed as integers: an offset far outside must not form a pointer.
    uintptr_t address = reinterpret_cast<uintptr_t>(base) + 2 * static_cast<intptr_t>(offset);
    auto* target = reinterpret_cast<uint32_t*>(address);
    if (!InBlock(target, 8)) Script_FailOperand("script offset", offset);
    return target;
}

// Makes the current thread run the same instruction again at its next turn. The count of 1 drops
// to 0 in the next pass, which starts the thread, and the returned 0 makes RunThread yield once
// the handler passes it on. For two operands the cursor goes back four words, past header and tail
// as well.
int Script_WaitHere(int operand_count) {
    g_ScriptNodePool->active = 1;
    uint32_t* back = g_ScriptCursorValue.pointer - (2 + operand_count);
    // A handler rewinds by the operand count its opcode is meant to have; an
    // instruction written with another count would resume in the middle of
    // itself, so the wait goes back to the instruction's start.
    if (s_instruction && back != s_instruction) {
        // Once per opcode: such an instruction waits frame after frame.
        static std::bitset<kScriptOpcodeSlots> warned;
        if (!warned.test(g_ScriptCurrentOpcode & (kScriptOpcodeSlots - 1))) {
            warned.set(g_ScriptCurrentOpcode & (kScriptOpcodeSlots - 1));
            LUMO_LOGW("script opcode %u waits as %d operands but has %d: resumes at its start", g_ScriptCurrentOpcode,
                      operand_count, static_cast<int>((s_instruction[0] >> 13) & 0xF));
        }
        back = s_instruction;
    }
    g_ScriptCursorValue.pointer = back;
    return 0;
}

// Leaves the free list empty, so no thread can be allocated until Script_InitNodeFreeList has run.
// The relocation table is freed and the block bounds dropped with it, since they describe the same
// block.
void Script_InitNodePool() {
    g_ScriptNodePool = nullptr;
    g_ScriptNodeSeqCounter = 0;
    g_ScriptNodeFreeListHead = nullptr;
    memset(g_ScriptNodes, 0, sizeof g_ScriptNodes);
    free(g_SceneDataTable1);
    g_SceneDataTable1 = nullptr;
    s_blockBegin = s_blockEnd = nullptr;
    memset(g_ScriptOperandTable, 0, sizeof g_ScriptOperandTable);
    g_ScriptCursorValue.pointer = nullptr;
}

// Chains every thread into the free list whether or not an actor still holds it, so no actor list
// may be in use at this point.
void Script_InitNodeFreeList() {
    g_ScriptNodePool = nullptr;
    for (int i = 0; i < kScriptNodeCount; ++i)
        g_ScriptNodes[i].next = i + 1 < kScriptNodeCount ? &g_ScriptNodes[i + 1] : nullptr;
    g_ScriptNodeFreeListHead = &g_ScriptNodes[0];
    memset(g_ScriptNodeActiveFlags, 0, sizeof g_ScriptNodeActiveFlags);
}

// Takes a thread from the free list, or returns null when there is none. With `after` it is linked
// right behind that thread; without it the caller must put it into a list, or it will neither run
// nor be collected.
ScriptNode* Script_AllocNode(uint32_t* script, ScriptNode* after) {
    ScriptNode* node = g_ScriptNodeFreeListHead;
    if (!node) return nullptr;
    g_ScriptNodeFreeListHead = node->next;
    if (after) {
        node->prev = after;
        node->next = after->next;
        if (after->next) after->next->prev = node;
        after->next = node;
    } else {
        node->next = node->prev = nullptr;
    }
    node->current.script = script;
    node->trigger_value = 0;
    // Due at the next visit: a thread placed behind the running one is still reached in the same
    // pass.
    node->active = 1;
    // The counter has 16 bits and goes on from 0 after 65535.
    node->seq = g_ScriptNodeSeqCounter++;
    node->next_value = 0;
    node->flags = 0;
    return node;
}

// Runs the list that starts at g_ScriptNodePool for g_CurrentEntity, so both must be set
// beforehand. The active count is a delay in passes: 3 runs on the third pass, and 0 is not
// scheduled at all.
void Script_RunQueue() {
    FieldActor* actor = g_CurrentEntity;
    ScriptNode* node = g_ScriptNodePool;
    while (node) {
        g_ScriptNodePool = node;
        bool runs = !(node->flags & (SCRIPT_NODE_ENDED | SCRIPT_NODE_PAUSED));
        // SCRIPT_NODE_UNFROZEN exempts a thread from both freezes. The player's threads escape the
        // game-wide freeze but not the one on the actor itself. A thread held back keeps its count
        // and loses no delay.
        if (runs && !(node->flags & SCRIPT_NODE_UNFROZEN)) {
            if ((actor->flags & ACTOR_SCRIPTS_FROZEN) ||
                ((g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN) && actor != g_PlayerEntity))
                runs = false;
        }
        if (runs && node->active != 0 && --node->active == 0) RunThread(node);
        // Read after the thread has run, so that a child it has just inserted behind itself is
        // seen. Ended threads stay linked until Script_GarbageCollectNodes, which keeps this link
        // usable.
        node = node->next;
    }
    g_ScriptNodePool = nullptr;
}

// Each list head is read when its turn comes, so a thread that an earlier list pushes onto list 2
// runs in this same call. One pushed by list 2 itself lands before the thread being run and waits
// for the next call.
void Entity_DispatchCallbacks(FieldActor* actor) {
    g_CurrentEntity = actor;
    for (ScriptNode* head : actor->script_node_lists) {
        g_ScriptNodePool = head;
        Script_RunQueue();
    }
}

// Unlinks the ended threads of every listed actor, and all threads of a dead one, and returns them
// to the free list.
void Script_GarbageCollectNodes() {
    for (FieldActor* actor = g_FieldActorListHead; actor; actor = actor->next) {
        bool dead = actor->flags & ACTOR_DEAD;
        for (ScriptNode*& head : actor->script_node_lists) {
            ScriptNode* node = head;
            while (node) {
                // Saved first because PushFree reuses the next link for the free list.
                ScriptNode* next = node->next;
                if (dead || (node->flags & SCRIPT_NODE_ENDED)) {
                    // A thread without a predecessor is the first in its list, so the head moves
                    // on instead.
                    if (node->prev) node->prev->next = next;
                    else head = next;
                    if (next) next->prev = node->prev;
                    PushFree(node);
                }
                node = next;
            }
        }
    }
}

void Script_FreeActorThreads(FieldActor* actor) {
    for (ScriptNode*& head : actor->script_node_lists) {
        while (ScriptNode* node = head) {
            // The head must advance before PushFree overwrites the link; the list ends up empty.
            head = node->next;
            PushFree(node);
        }
    }
}

// Turns the block's offsets into pointers held in a separate allocation. Word 0 is the offset of
// the base, word 1 the count, and the entry offsets follow. The pointers refer to the caller's
// block, which must therefore outlive the table. Passing in the current table returns it
// unchanged, and an invalid block returns null.
RelocBlock* Script_RelocBlock(void* block, size_t size) {
    if (!block) return nullptr;
    if (block == g_SceneDataTable1) return g_SceneDataTable1;
    const auto* bytes = static_cast<const uint8_t*>(block);
    auto word = [bytes](size_t i) {
        uint32_t w;
        memcpy(&w, bytes + 4 * i, 4);
        return w;
    };
    if (size < 8 || word(0) >= size) return nullptr;
    uint32_t count = word(1);
    // Two words are taken by the base and the count, so a block of 32 bytes can list at most 6
    // entries. The size check above keeps this subtraction from wrapping.
    if (count > size / 4 - 2) return nullptr;
    for (uint32_t t = 0; t < count; ++t)
        if (word(2 + t) >= size) return nullptr;
    auto* out = static_cast<RelocBlock*>(malloc(sizeof(RelocBlock) + sizeof(uint8_t*) * count));
    if (!out) return nullptr;
    uint8_t* data = static_cast<uint8_t*>(block);
    out->base = data + word(0);
    out->count = count;
    out->reserved = 0;
    for (uint32_t t = 0; t < count; ++t) out->offsets[t] = data + word(2 + t);
    // The old table is released only once the new one is complete, so every failure above leaves
    // the old table and its bounds in force.
    free(g_SceneDataTable1);
    g_SceneDataTable1 = out;
    s_blockBegin = data;
    s_blockEnd = data + size;
    return out;
}

// Stores an event for the next Scene_UpdateEntityList. The type is cut to 16 bits, and the sub id
// and the argument to 8. When the queue is full the new event is dropped and the queued ones stay.
void Script_QueueFieldSfx(int32_t taskArgument, int32_t subId, int32_t typeId, int32_t taskValue, uint32_t selector) {
    if (g_FieldSfxQueueCount >= kFieldSfxQueueSize) {
        LUMO_LOGW("field event queue full: event for actor %d:%d (selector %u) dropped", typeId, subId, selector);
        return;
    }
    FieldSfxQueueEntry& e = g_FieldSfxQueue[g_FieldSfxQueueCount++];
    e.typeId = static_cast<uint16_t>(typeId);
    e.subId = static_cast<uint8_t>(subId);
    e.taskArgument = static_cast<uint8_t>(taskArgument);
    e.actorSelector.word = selector;
    e.taskValue = taskValue;
}

// Delivers the queued events in the order they arrived. A non-zero selector id addresses the first
// actor that carries it, while id 0 addresses every actor with the given type and sub id.
void Scene_UpdateEntityList() {
    for (int i = 0; i < g_FieldSfxQueueCount; ++i) {
        const FieldSfxQueueEntry& e = g_FieldSfxQueue[i];
        if (e.actorSelector.id != 0) {
            for (FieldActor* a = g_FieldActorListHead; a; a = a->next) {
                if (a->field_sfx_id == e.actorSelector.id) {
                    StartEventThread(a, e);
                    // The search ends at the first match even if that actor has no event script
                    // and so starts no thread.
                    break;
                }
            }
        } else {
            for (FieldActor* a = g_FieldActorListHead; a; a = a->next)
                if (a->type_id == e.typeId && a->sub_id == e.subId) StartEventThread(a, e);
        }
    }
    g_FieldSfxQueueCount = 0;
}

void Script_ClearSfxTable() {
    memset(g_FieldSfxQueue, 0, sizeof g_FieldSfxQueue);
    g_FieldSfxQueueCount = 0;
}

// Each bit of g_MovieMusicSlots stands for one audio bank slot: 2 acts on slot 1 alone and 3 on
// both. Clearing the mask makes a second call do nothing.
void Script_StopMovieMusic() {
    for (int slot = 0; slot < 2; ++slot)
        if (g_MovieMusicSlots & (1 << slot)) Orka_Cmd_11(g_GameState.scene_audio.banks[slot]);
    g_MovieMusicSlots = 0;
}
