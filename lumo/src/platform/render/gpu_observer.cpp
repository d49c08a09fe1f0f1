/*
 * Holds one callback in an atomic; notifying loads it once, so the pointer tested is the one
 * called.
 */
#include "platform/render/gpu_observer.h"

#include <atomic>

namespace {
std::atomic<void (*)(const char*)> s_observer{nullptr};
}  // namespace

void Lumo_GpuSetStartObserver(void (*observer)(const char* renderer)) { s_observer.store(observer); }

void Lumo_GpuNotifyStarted(const char* renderer) {
    if (void (*const observer)(const char*) = s_observer.load()) observer(renderer ? renderer : "");
}
