// The console graphics library's queue table pointed at a sink that reads
// every pixel of every upload (and of nothing else): a fuzz program that
// uploads images sees, through the address sanitizer, any rectangle larger
// than the bytes it was given, without the renderer behind the queue.
//
// The layer's queue (platform/render/gpu_queue.cpp) is not linked, since its
// tables name the whole renderer; this header gives the four entries the
// library takes from it, GPU_cw installing the sink. Nor is the mod host: the
// game's one entry into it answers as it does before any mod has started,
// and the host flag the library reads (defined with the headless harness,
// which is not linked either) says no host runs; the renderer's dynamic
// lighting option is off, as it starts.
// A program that links the layer and the mod entry itself defines
// VN_FUZZ_GPU_LAYER_LINKED before including this header and keeps only the sink.
// Include this header in one source of a program only.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/video_settings.h"

namespace fuzz {

inline uint32_t& UploadSum() {
    static uint32_t sum;
    return sum;
}

inline int SinkQueue(GpuQueueOp exec, uintptr_t p1, int, uintptr_t p2) { return exec ? exec(p1, p2) : 0; }
inline int SinkIgnore(uintptr_t, uintptr_t) { return 0; }

// An upload: every pixel of a rectangle of positive size is read.
inline int SinkUpload(uintptr_t rect_word, uintptr_t pixels_word) {
    const auto* rect = reinterpret_cast<const RECT*>(rect_word);
    const auto* pixels = reinterpret_cast<const volatile uint16_t*>(pixels_word);
    if (rect->w <= 0 || rect->h <= 0) return 0;
    uint32_t sum = 0;
    const uint64_t count = uint64_t(rect->w) * uint64_t(rect->h);
    for (uint64_t i = 0; i < count; ++i) sum += pixels[i];
    UploadSum() += sum;
    return 0;
}

inline void InstallUploadSink() {
    _gpucb.addque2 = SinkQueue;
    _gpucb.clr = SinkIgnore;
    _gpucb.cwc = SinkIgnore;
    _gpucb.drs = SinkIgnore;
    _gpucb.dws = SinkUpload;
}

}  // namespace fuzz

#ifndef VN_FUZZ_GPU_LAYER_LINKED
int _addque2(GpuQueueOp, uintptr_t, int, uintptr_t) { return 0; }
int _exeque() { return 0; }
int lumo_gpu_version(int) { return 0; }
void GPU_cw(GpuVtable* table) {
    (void)table;
    fuzz::InstallUploadSink();
}

int Lumo_VideoGetDynamicLighting() { return 0; }
#endif  // VN_FUZZ_GPU_LAYER_LINKED
