// The graphics packet queue: chains of packets are copied word by word into
// 16384 command slots and executed through the draw backend (the `Draw_`
// entry points), plus the display commands, the custom command table, the
// optional CPU copy of video memory and the low-level operations the console
// graphics library reaches all of this through.
#pragma once

#include "platform/render/draw_backend.h"

#include <cstdint>

#include "libgpu/libgpu.h"

inline constexpr int LUMO_GPU_QUEUE_SLOTS = 16384;
// A word anywhere in a packet body that makes the queue read the body as
// packed 32-bit words although its command byte says 64-bit units (merged
// primitives).
inline constexpr uint32_t LUMO_PACKED_BODY_MARK = 0x005A4D50;

// A custom command's handler: `words` is the slot of the command word,
// `available` the filled slots from there to the end of the queue (>= 1).
// Returns the slots the command occupies (1 to `available`).
using LumoGpuCommandHandler = int (*)(const uint64_t* words, int available, void* userdata);

// An operation the library defers through `addque`/`addque2`.
using GpuQueueOp = int (*)(uintptr_t p1, uintptr_t p2);

// The console graphics library's table of low-level operations, in slot order.
struct GpuVtable {
    const char* ver;
    int (*addque)(GpuQueueOp exec, uintptr_t p1, uintptr_t p2);
    int (*addque2)(GpuQueueOp exec, uintptr_t p1, int len, uintptr_t p2);
    GpuQueueOp clr;  // (RECT*, colour)
    void (*ctl)(uint32_t cmd);
    int (*cwb)(const void* words, int n);
    GpuQueueOp cwc;  // (packet chain, unused)
    GpuQueueOp drs;  // (RECT*, uint16_t* pixels)
    GpuQueueOp dws;  // (RECT*, const uint16_t* pixels)
    int (*exeque)();
    int (*getctl)(int n);
    int (*otc)(OT_TYPE* ot, int n);
    int (*param)(int n);
    int (*reset)(int mode);
    uint32_t (*status)();
    int (*sync)(int mode);
};

// The console graphics library's table (libgpu), which ResetGraph fills.
extern GpuVtable _gpucb;

// Installs the layer's operations into `table`.
void GPU_cw(GpuVtable* table);

// The layer's operations (the table's slots).
int lumo_addque(GpuQueueOp exec, uintptr_t p1, uintptr_t p2);
int lumo_addque2(GpuQueueOp exec, uintptr_t p1, int len, uintptr_t p2);
int lumo_clr(RECT* rect, uint32_t color);
int lumo_cwb(const void* words, int n);
int GPU_EnqueueTrampoline(uintptr_t packets, uintptr_t unused);
int GPU_DataRead(const RECT* rect, uint16_t* pixels);
int GPU_DataWrite(const RECT* rect, const uint16_t* pixels);
int lumo_getctl(int n);
int lumo_otc(OT_TYPE* ot, int n);
int lumo_param(int n);
int lumo_reset(int mode);
uint32_t lumo_status();
int lumo_sync(int mode);
int lumo_gpu_version(int mode);
// Placeholders the library's register-level code refers to: no effect.
int _addque2(GpuQueueOp exec, uintptr_t p1, int len, uintptr_t p2);
int _exeque();
int get_alarm();

// Queues a whole chain, from `packets` to the packet whose link is
// LUMO_OT_END.
void GPU_Enqueue(const void* packets);
// Executes and empties the queue; 0.
int Lumo_GpuExeque();
// -1 when `opcode` is above 255, else 0. A NULL handler empties the entry.
int Lumo_GpuRegisterCommandHandler(unsigned opcode, LumoGpuCommandHandler handler, void* userdata);
// -1 when `opcode` is above 255, `handler` is NULL or the entry holds a
// different handler; else stores both and returns 0.
int Lumo_GpuRegisterCommandHandlerIfVacant(unsigned opcode, LumoGpuCommandHandler handler, void* data);
// Non-zero allocates the CPU copy (zero-filled, all stale) unless it exists;
// zero releases it. 0, or -1 when the allocation fails.
int Lumo_GpuSetVramCopy(int enabled);
// The CPU copy (1024 x 512 pixels, NULL when off); `known`, when not NULL,
// receives the 1024 x 512 bytes that are 1 where the copy is current.
uint16_t* Lumo_GpuGetVramCopy(uint8_t** known);
int Lumo_GpuSetHorizontalGrid(unsigned source_width, unsigned target_width);
// Appends one command word without side copies; dropped when the queue is
// full.
void Lumo_GpuWriteGP0(uint32_t word);
// One display command (GP1).
void Lumo_GpuDisplayCommand(uint32_t cmd);

// Test seam: the executor dispatches to `backend` from now on; null restores
// the GPU renderer's operations.
void GpuQueue_SetBackendForTest(const DrawBackend* backend);
