// The content registry's guard: which thread is the host's, the read-only
// window the host opens around calls into mod callbacks, and the phases
// (collecting while the mods start, sealed for the rest of the run).
#pragma once

// Result codes of the registry and of every host service.
enum VnRegResult : int {
    VN_REG_OK = 0,
    VN_REG_PENDING = 1,       // staged, decided at the seal
    VN_REG_UNAVAILABLE = 2,
    VN_REG_WRONG_THREAD = 4,  // called off the host's thread
    VN_REG_WRONG_PHASE = 5,   // inside the read-only window or the wrong phase
};

enum VnRegPhase : int {
    PHASE_COLLECT = 0,
    PHASE_SEAL = 1,
    PHASE_RUN = 2,
};

// 1 when the caller is the host's thread. The first thread ever to ask
// becomes the host's thread; every later caller is compared with it.
int vn_reg_on_host_thread();
// 1 off the host's thread or while the read-only window is open.
int vn_reg_callback_active();
// The RUN-time guard: 4 off the host's thread; 5 inside the window or
// outside RUN; 2 when unavailable; else 0.
VnRegResult vn_reg_access();
// The collecting guard: 4 off the host's thread; 5 inside the window or
// outside COLLECT; else 0.
VnRegResult vn_reg_registration_access();
// Opens the window (1) on the host's thread, in RUN, when not already open;
// 0 otherwise, and the caller must not call mod callbacks then.
int vn_reg_readonly_begin();
// Closes the window (host's thread only).
void vn_reg_readonly_end();

// Back to COLLECT with nothing held; nothing off the host's thread or inside
// the window.
void vn_registry_reset();
// Seals the collected records and enters RUN; nothing off the host's thread
// or outside COLLECT.
void vn_registry_seal();
// The current phase.
VnRegPhase vn_registry_phase();
