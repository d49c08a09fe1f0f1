// The registry's thread identity, read-only window and phases.
#include "host/vn_registry.h"

#include <atomic>

namespace {

// Each thread's own address: a thread-local object lives at a distinct
// address per thread, so it names the thread without any platform call.
thread_local char t_thread_mark;
std::atomic<const void*> s_host_thread{nullptr};

bool s_window_open = false;
bool s_unavailable = false;
VnRegPhase s_phase = PHASE_COLLECT;

}  // namespace

int vn_reg_on_host_thread() {
    const void* self = &t_thread_mark;
    const void* expected = nullptr;
    // The first caller wins the exchange; everyone after compares.
    if (s_host_thread.compare_exchange_strong(expected, self)) return 1;
    return expected == self ? 1 : 0;
}

int vn_reg_callback_active() {
    if (!vn_reg_on_host_thread()) return 1;
    return s_window_open ? 1 : 0;
}

VnRegResult vn_reg_access() {
    if (!vn_reg_on_host_thread()) return VN_REG_WRONG_THREAD;
    if (s_window_open || s_phase != PHASE_RUN) return VN_REG_WRONG_PHASE;
    if (s_unavailable) return VN_REG_UNAVAILABLE;
    return VN_REG_OK;
}

VnRegResult vn_reg_registration_access() {
    if (!vn_reg_on_host_thread()) return VN_REG_WRONG_THREAD;
    if (s_window_open || s_phase != PHASE_COLLECT) return VN_REG_WRONG_PHASE;
    return VN_REG_OK;
}

int vn_reg_readonly_begin() {
    if (!vn_reg_on_host_thread()) return 0;
    if (s_phase != PHASE_RUN || s_window_open || s_unavailable) return 0;
    s_window_open = true;
    return 1;
}

void vn_reg_readonly_end() {
    if (!vn_reg_on_host_thread()) return;
    s_window_open = false;
}

void vn_registry_reset() {
    if (!vn_reg_on_host_thread() || s_window_open) return;
    s_unavailable = false;
    s_phase = PHASE_COLLECT;
}

void vn_registry_seal() {
    if (!vn_reg_on_host_thread() || s_phase != PHASE_COLLECT) return;
    // Nothing is staged yet, so there is nothing to check: straight to RUN.
    s_phase = PHASE_SEAL;
    s_phase = PHASE_RUN;
}

VnRegPhase vn_registry_phase() { return s_phase; }
