// The task runtime (process class 85, which every class id from 85 to 188
// runs on): a task owner executes a task program whose script spawns tasks
// over time; each task is a callback with a record, and optionally a particle
// list, in the owner's fixed arena. Every frame the process manager runs the
// owner's draw pass and then its update pass.
#pragma once

#include <cstdint>

#include "fieldfx/fieldfx_types.h"

// Task-script op codes.
enum : uint16_t {
    FIELDFX_OP_END = 0,
    FIELDFX_OP_SET = 1,
    FIELDFX_OP_SPAWN = 2,
    FIELDFX_OP_COUNT_DOWN = 3,
    FIELDFX_OP_WAIT = 4,
    FIELDFX_OP_LINK_OWNER = 5,
};

// The owner being run, valid during its passes only.
extern FieldFxObjectPrefix* g_FieldFxOwner;
extern FieldFxTaskContext* g_FieldFxTaskContext;
extern FieldFxTaskSlot* g_FieldFxActiveTaskSlot;
// The age of the task or particle whose callback runs.
extern int32_t g_FieldFxCurrentAge;
// The room's effect image for the owner's class: -1 none, 0 at video-memory
// row 256, 1 elsewhere (refreshed while the owner link is on).
extern int32_t g_FieldFxAltPaletteFlag;

// The class operations: init is FieldFx_InitEffectResources (effect drawing).
void FieldFx_InitTaskContext(PmSlotHeader* slot);
int32_t FieldFx_InitTaskProgram(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d);
int32_t FieldFx_DrawTasks(PmSlotHeader* slot);
int32_t FieldFx_UpdateTasks(PmSlotHeader* slot);
int32_t FieldFx_CloseTaskOwner(PmSlotHeader* slot);

// Starts task `id` (0-7) of the current owner: the bytes reserved, or -1.
int32_t FieldFx_SpawnTask(int32_t id);

// Formats a particle list `offset` bytes behind the running task's record for
// `count` records of `stride` data bytes and stores it through `out`: the
// bytes it takes, or -1.
int32_t FieldFx_AllocCallbackList(FieldFxCallbackList** out, int32_t offset, int32_t stride, int32_t count,
                                  FieldFxCallbackListCallback callback);
// Formats a list anywhere (8-byte aligned): the bytes it takes, or -1.
int32_t FieldFx_InitCallbackList(void* list, int32_t stride, int32_t count, FieldFxCallbackListCallback callback);
// The first free record becomes active with age 0: its data, or null.
void* FieldFx_AcquireCallbackSlot(FieldFxCallbackList* list);
// The list's step and draw passes: the records that were active.
int32_t FieldFx_UpdateCallbackList(FieldFxCallbackList* list);
int32_t FieldFx_DrawCallbackList(FieldFxCallbackList* list);
