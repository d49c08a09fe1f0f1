// The console graphics library's queue table pointed at a sink that reads
// every pixel of every upload (and of nothing else): a fuzz program that
// uploads images sees, through the address sanitizer, any rectangle larger
// than the bytes it was given, without the renderer behind the queue.
//
// A program that does not link the layer's queue (platform/render/gpu_queue.cpp,
// whose tables name the whole renderer) takes the entries the library needs
// from the fake group gpu_sink (tests/fakes/gpu_sink_fake.cpp), whose GPU_cw
// installs the sink; one that links the layer installs it after GPU_cw.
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
