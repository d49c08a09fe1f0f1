// The save storage's one static state, shared by its write side and its load
// side: the registrations, the current tail image with its carried entries,
// the sources, the guards against re-entry and the prepared load. No heap.
#pragma once

#include <cstdint>

#include "vn_save.h"

struct VnSaveRegistration {
    const VnSaveRecord* record;
    const char* owner;  // the registering mod's id; null for a host record
    uint32_t id;
    int kept;         // the carried bytes are written instead of the live data
    int released;     // owner off, loaded data handed to the release path
    int release_due;  // the release callback must still run
    VnSaveRecordLoad load;
    int conditional;
    int emitting;     // a conditional record is written
    int initialized;  // data holds a loaded or reset value for this game
};

struct VnSaveHostState {
    VnSaveRegistration regs[VN_SAVE_MAX_RECORDS];
    int reg_count;
    uint32_t budget;  // 20, plus size + 12 per unconditional record

    // The tail the next save starts from, its linear view and what it carries.
    uint8_t tail[VN_SAVE_TAIL_SIZE];
    uint8_t linear[VN_SAVE_LINEAR_SIZE];
    VnSaveEntry carried[VN_SAVE_MAX_ENTRIES];
    int carried_count;
    VnSaveInfo info;
    int foreign;  // the current tail is of a newer format
    VnSaveSource loaded_source;   // set by loads and new games
    VnSaveSource carried_source;  // also after each save

    int write_in_progress;
    int depth;  // raised while load, new-game and release callbacks run

    // The dry run of a load, one slot per registration.
    uint8_t prepared[VN_SAVE_MAX_RECORDS][VN_SAVE_LINEAR_SIZE];
    VnSaveRecordLoad prepared_state[VN_SAVE_MAX_RECORDS];
    uint32_t prepared_crc;
    int prepared_valid;
};

extern VnSaveHostState g_vn_save;

// Back to the state at process start (empty registry, budget 20, sources not
// read); for tests.
void vn_save_reset_state();
// The registration of `record`, or null.
VnSaveRegistration* vn_save_find_registration(const VnSaveRecord* record);
// Whether a registration is live: emitting and its owner active, or released.
int vn_save_is_live(const VnSaveRegistration& reg);

// ---- Added by the load side ----
// The host's FRAME handler (priority -1000, owner "host", installed by
// vn_save_install): runs the due release callbacks while the player is free
// on the field. Always 0.
int vn_save_release_frame(void* ctx, void* user);
