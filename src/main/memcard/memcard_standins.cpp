// Least bodies of the memory-card manager until it is written: nothing is
// started; the queries read the port records as the manager keeps them, so
// the screens answer to whatever a test puts there (no card by default).
#include "lumo/standin.h"
#include "memcard/memcard.h"

// Defines the manager's records and globals and answers the queries about slots, presence and
// progress straight from them, while the calls that would start, step or stop an operation do
// nothing. No function here writes to the records, so a query gives the same answer until some
// other code changes them. A few queries return a fixed value instead, such as -1 for the active
// port.
LUMO_STANDIN MemCardPortState g_MemCardPortStates[2];
LUMO_STANDIN MemCardPreviewBuffer g_MemCardPreviewBuffers[2];
LUMO_STANDIN int32_t g_MemCardDialogState;
LUMO_STANDIN int32_t g_McOpPending;
// Minus one because 0 is a real port; a zero here would make the progress query read port 0.
LUMO_STANDIN int32_t g_MemCardActiveState = -1;
LUMO_STANDIN int32_t g_MemCardActiveBytesRemaining;

LUMO_STANDIN void MemCard_InitManager() {}
LUMO_STANDIN void MemCard_InitState() {}
LUMO_STANDIN void MemCard_SetDialogActive(int32_t) {}
LUMO_STANDIN void MemCard_UpdateSavePolling() {}
LUMO_STANDIN void MemCard_StartRead(int32_t, int32_t) {}
LUMO_STANDIN void MemCard_StartActivePortRead() {}
LUMO_STANDIN void Save_StartReadSlot(int32_t, int32_t) {}
LUMO_STANDIN void Save_StartWriteSlot(int32_t, int32_t) {}
LUMO_STANDIN void Save_StartSelectedReadSlot() {}
LUMO_STANDIN void Save_StartSelectedWriteSlot() {}
LUMO_STANDIN void MemCard_CloseAll() {}
LUMO_STANDIN void MemCard_CloseAllAndResetState() {}
LUMO_STANDIN void MemCard_MarkActivePortState13() {}
LUMO_STANDIN void MemCard_SetDelayedCallback(void (*)()) {}
LUMO_STANDIN void MemCard_DelayedCallback() {}
LUMO_STANDIN void MemCard_ClearDelayedCallback() {}
LUMO_STANDIN int32_t MemCard_HasDelayedCallback() { return 0; }
// With the zeroed records fileCount is 0, so each slot gives null.
LUMO_STANDIN MemCardSaveSlot* MemCard_GetSlot(int32_t port, int32_t slot) {
    if (port < 0 || port > 1 || slot < 0 || slot >= g_MemCardPortStates[port].fileCount) return nullptr;
    // fileCount can be set to more than the array holds, so the array's own size is checked as
    // well.
    if (slot >= kMemCardSlotCount) return nullptr;
    MemCardSaveSlot* s = &g_MemCardPortStates[port].slots[slot];
    return s->metadataReady != 0 ? s : nullptr;
}
LUMO_STANDIN int32_t MemCard_GetPortSequence(int32_t port) {
    return port == 0 || port == 1 ? g_MemCardPortStates[port].sequence : 0;
}
LUMO_STANDIN int32_t MemCard_IsPortPresent(int32_t port) {
    return port == 0 || port == 1 ? g_MemCardPortStates[port].present & kMemCardPresentReadable : 0;
}
// Answers 1 unless the port's card reported itself new; a port out of range also gives 1.
LUMO_STANDIN int32_t MemCard_CheckPresent(int32_t port) {
    return port == 0 || port == 1 ? (g_MemCardPortStates[port].present & kMemCardPresentNew) == 0 : 1;
}
LUMO_STANDIN int32_t MemCard_IsOperationPending() { return g_McOpPending; }
LUMO_STANDIN int32_t MemCard_GetActivePort() { return -1; }
LUMO_STANDIN void MemCard_ClearActivePrompt() {}
LUMO_STANDIN int32_t MemCard_GetActiveProgressBlocks() {
    if (g_MemCardActiveState != 0 && g_MemCardActiveState != 1) return 0;
    // Counts the chunk under way: 8192 remaining with 8192 left to transfer gives 1, with 7168
    // left 2. With none left it gives 9, cut to 8 below.
    const int32_t done =
        (g_MemCardActiveBytesRemaining - g_MemCardPortStates[g_MemCardActiveState].transferSize + kMemCardChunkBytes) /
        kMemCardChunkBytes;
    return done < 8 ? done : 8;
}
LUMO_STANDIN int32_t MemCard_HasAnyPresentFile() { return 0; }
LUMO_STANDIN int32_t MemCard_IsPortTransferState(int32_t) { return 0; }
LUMO_STANDIN int32_t MemCard_PollTransferDelay() { return 0; }
