// A room's task block, as the room loader hands it to the interpreter, run
// through the real field script interpreter: the block is relocated, the
// actors of its spawn list spawned (each with its main thread), and up to 60
// field frames of event delivery, every actor's frame callback (which runs its
// threads through the opcode handlers), parent following and the end-of-frame
// collection are run.
//
// The block is a heap copy of the input at its exact size, so that a read a
// byte past it is seen. A script that the interpreter refuses (bad operand,
// unbound opcode, failing handler, a thread that never yields) writes its one
// line and takes the fatal path, which here jumps back out of the frame
// instead of aborting; everything the run touched is reset before the next
// input. The log is silenced (the fatal line is the one line an input prints).
#include <SDL2/SDL_log.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "pm/process_manager.h"
#include "render/camera.h"
#include "script/script.h"

namespace {

constexpr int kFrameBudget = 60;

jmp_buf s_back;

void BackOutOfTheFrame() { longjmp(s_back, 1); }

void Quiet(void*, int, SDL_LogPriority, const char*) {}

// The run-wide state scripts write, as it stood before the first input.
static_assert(std::is_trivially_copyable_v<Vn1GameState> && std::is_trivially_copyable_v<GameStateBlock> &&
              std::is_trivially_copyable_v<GeomScrollRecord>);
struct Snapshot {
    Vn1GameState game;
    GameStateBlock block;
    GeomScrollRecord scroll;
    PmTables processes;
};
Snapshot* s_initial;
// The process slots the field boot places in its work area.
PmSlotBanks* s_processSlots;

void Reset() {
    std::memcpy(&g_GameState, &s_initial->game, sizeof g_GameState);
    std::memcpy(&g_GameStateBlock, &s_initial->block, sizeof g_GameStateBlock);
    std::memcpy(&g_GeomScroll, &s_initial->scroll, sizeof g_GeomScroll);
    g_PmTables = s_initial->processes;
    std::memset(static_cast<void*>(s_processSlots), 0, sizeof *s_processSlots);
    // Subsystem start, then room start, as the field boot and the room
    // pipeline do them.
    Script_InitNodePool();
    Script_ClearSfxTable();
    Entity_ResetAllPools();
    g_MovieMusicSlots = 0;
    g_SceneDispatchToken = 0;
    g_SceneDispatchCur = 0;
    g_EntitySerialCounter = 1;
    g_ScriptNodeSeqCounter = 1;
    Entity_InitFreePool();
    Script_InitNodeFreeList();
}

void RunFrame() {
    Scene_UpdateEntityList();
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next)
        if (a->frame_callback) a->frame_callback(a);
    Entity_CopyParentPosition();
    Script_GarbageCollectNodes();
    Entity_CollectGarbage();
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next) a->flags &= ~ACTOR_SPAWNED_THIS_FRAME;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_LogSetOutputFunction(Quiet, nullptr);
    s_processSlots = new PmSlotBanks;
    g_GameState.scene_process_slots = s_processSlots;
    s_initial = new Snapshot;
    s_initial->processes = g_PmTables;
    std::memcpy(&s_initial->game, &g_GameState, sizeof g_GameState);
    std::memcpy(&s_initial->block, &g_GameStateBlock, sizeof g_GameStateBlock);
    std::memcpy(&s_initial->scroll, &g_GeomScroll, sizeof g_GeomScroll);
    Script_SetFatalForTest(BackOutOfTheFrame);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reset();
    std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(block.get(), data, size);
    if (Script_RelocBlock(block.get(), size)) {
        g_GameState.bank_reset_944 = g_SceneDataTable1;
        if (setjmp(s_back) == 0) {
            Script_DrawSyncAndFlush();
            for (int frame = 0; frame < kFrameBudget && g_FieldActorListHead; ++frame) RunFrame();
        }
    }
    // The relocated directory is freed and the interpreter forgets the block
    // before its bytes go.
    Reset();
    g_GameState.bank_reset_944 = nullptr;
    return 0;
}
