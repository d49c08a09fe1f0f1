// The field script interpreter: threads, events, the variable bank, the room
// task block and the value helpers the field engine shares.
#pragma once

#include <cstddef>
#include <cstdint>

struct FieldActor;

// Thread flags.
enum : uint16_t {
    SCRIPT_NODE_CONTACT = 0x01,
    SCRIPT_NODE_EVENT = 0x04,
    SCRIPT_NODE_ENDED = 0x10,
    SCRIPT_NODE_PHASE2 = 0x20,
    SCRIPT_NODE_PAUSED = 0x40,
    SCRIPT_NODE_UNFROZEN = 0x80,
};

// One script thread of one actor.
struct ScriptNode {
    union {
        intptr_t value;
        uint32_t* script;
    } current;              // next instruction
    intptr_t next_value;    // pending resume address, 0 for none
    uint16_t flags;
    uint16_t seq;
    int32_t trigger_value;
    int32_t active;         // wait countdown, 0 = not scheduled
    int32_t target14;
    union {
        int32_t coordinate;
        FieldActor* actor;
    } target18;
    int32_t target1c;
    int32_t target20;
    ScriptNode* next;
    ScriptNode* prev;
};

// The loaded room's script directory (the task block, relocated).
struct RelocBlock {
    uint8_t* base;     // spawn list
    uint32_t count;    // number of actor types with a script
    uint32_t reserved;
    uint8_t* offsets[];  // script of each actor type
};
static_assert(sizeof(RelocBlock) == 16);

struct FieldSfxQueueEntry {
    uint16_t typeId;
    uint8_t subId;
    uint8_t taskArgument;
    union {
        uint32_t word;
        uint8_t id;  // 0 = every actor of typeId/subId, else one serial id
    } actorSelector;
    int32_t taskValue;
};
static_assert(sizeof(FieldSfxQueueEntry) == 12);

inline constexpr int kScriptNodeCount = 72;
inline constexpr int kScriptLocalCount = 56;
inline constexpr int kScriptVariableCount = 512;
inline constexpr int kScriptOperandTableCount = 16;
inline constexpr int kScriptRoomFlagCount = 64;
inline constexpr int kFieldSfxQueueSize = 28;
inline constexpr int kScriptMaxOperands = 15;

// Variable bank words with a fixed meaning.
inline constexpr int kScriptVarSoftResetScene = 1;
inline constexpr int kScriptVarStoryProgress = 74;

union ScriptCursor {
    uint32_t* pointer;
    intptr_t address;
};

extern uint32_t g_ScriptVariableBank[kScriptVariableCount];
extern uint32_t g_ScriptOperandTable[kScriptOperandTableCount];
extern uint32_t g_ScriptNodeActiveFlags[kScriptRoomFlagCount];
extern ScriptNode g_ScriptNodes[kScriptNodeCount];
extern ScriptNode* g_ScriptNodeFreeListHead;
extern ScriptNode* g_ScriptNodePool;  // the thread being visited
extern FieldActor* g_CurrentEntity;
extern ScriptCursor g_ScriptCursorValue;
extern uint16_t g_ScriptNodeSeqCounter;
extern RelocBlock* g_SceneDataTable1;
extern FieldSfxQueueEntry g_FieldSfxQueue[kFieldSfxQueueSize];
extern uint8_t g_FieldSfxQueueCount;
// Music slots started while a movie runs (bit 0 and bit 1).
extern uint8_t g_MovieMusicSlots;

void Script_InitNodePool();
void Script_InitNodeFreeList();
ScriptNode* Script_AllocNode(uint32_t* script, ScriptNode* after);
void Script_RunQueue();
void Entity_DispatchCallbacks(FieldActor* actor);
void Script_GarbageCollectNodes();
// Returns every thread of an actor that leaves the field to the free list.
void Script_FreeActorThreads(FieldActor* actor);
RelocBlock* Script_RelocBlock(void* block, size_t size);
void Script_QueueFieldSfx(int32_t taskArgument, int32_t subId, int32_t typeId, int32_t taskValue,
                          uint32_t selector);
void Scene_UpdateEntityList();
void Script_ClearSfxTable();
void Script_StopMovieMusic();

// Operand checks for handlers: the address of script offset `offset` of the
// current actor, and the checked fatal path. A target outside the room's
// task block, or a bad operand, ends the run with one line naming the
// opcode, the scene and the actor.
uint32_t* Script_OffsetAddress(int32_t offset);
// True when `bytes` bytes from `p` lie inside the room's task block.
bool Script_InTaskBlock(const void* p, size_t bytes);
[[noreturn]] void Script_FailOperand(const char* what, int64_t value);

// One operand of the instruction being run, as its handler sees it: the
// 32-bit cell it stands for, read and written through the pointer it turns
// into. An operand of an undefined mode (5-7) stands for no cell. Real
// scripts carry such operands in slots their handler never uses, so the
// instruction runs; the moment a handler uses one (reads or writes it, or
// hands its cell on), the run takes the fatal path with the line that names
// the mode.
class ScriptOperand {
public:
    ScriptOperand() = default;
    // A cell of a defined mode (or a cell a test hands a handler).
    ScriptOperand(int32_t* cell) : cell_(cell) {}  // NOLINT(google-explicit-constructor)
    static ScriptOperand Undefined(uint32_t mode) {
        ScriptOperand op;
        op.mode_ = mode;
        return op;
    }
    operator int32_t*() const {  // NOLINT(google-explicit-constructor)
        if (!cell_) Script_FailOperand("operand mode", mode_);
        return cell_;
    }

private:
    int32_t* cell_ = nullptr;
    uint32_t mode_ = 0;
};
// Test seam: the fatal script-error path (a bad operand, an unbound opcode, a
// failing handler, a thread that never yields) calls `hook` after its line
// instead of aborting; the hook must not return (a fuzz program jumps out of
// the frame). Null restores abort().
void Script_SetFatalForTest(void (*hook)());
// Instructions one thread may run in one frame before it is taken as stuck:
// no script the field engine runs comes near it (the console could not have
// run a tenth of it in a frame), while a loop without a yield in bad room
// data would otherwise hang the field. Reaching it takes the fatal path.
inline constexpr int32_t kScriptThreadFrameBudget = 100000;
// Opcode being executed (for the failure line).
extern uint32_t g_ScriptCurrentOpcode;

// The actor a (type, sub) pair selects: type 0 is the player, else the first
// live actor of that type and sub id; null when none.
FieldActor* Script_FindActor(int32_t type, int32_t sub);
// Colour of the next fading script sprite.
extern uint8_t g_ScriptCameraBytes[3];

// Makes the visited thread wait: it runs the instruction of `operand_count`
// operands again at the next visit.
int Script_WaitHere(int operand_count);

// Value helpers (16.16 fixed point where it applies).
int32_t Math_FixedMul(int32_t a, int32_t b);
int32_t Math_FixedDivide(int32_t a, int32_t b);
int32_t Math_FixedRoundToInt(int32_t a);
int32_t Math_FixedRoundToByte(int32_t a);
int32_t Math_SqrtApprox3(int32_t x, int32_t y, int32_t z);
// The expression operators of the expression opcode; false for an unknown one.
bool Script_ApplyOperator(int32_t op, int32_t left, int32_t right, int32_t* out);
// Test seam: the next division by zero warns again, as the first one in a
// process does.
void Script_ResetDivideWarningForTest();
// The pad test; false for an unknown kind (nothing written).
bool Script_TestPad(int32_t kind, ScriptOperand mask, ScriptOperand result);
