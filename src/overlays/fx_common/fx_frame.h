// The travel map's frame buffers: each of its two frames builds into an
// ordering table of the field's and an 18000-byte share of the game state's
// scratch buffer; drawing that runs out of room or depth records why in the
// frame's error, and the scene ends on it.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"

inline constexpr int kFxCommonOrderingEntries = 4096;
inline constexpr int32_t kFxCommonPacketBufferBytes = 18000;

enum : int32_t {
    FXCOMMON_BUFFER_OK = 0,
    FXCOMMON_BUFFER_FULL = -1,   // the packet buffer has no room for a packet
    FXCOMMON_BUFFER_DEPTH = -2,  // a primitive too deep for the ordering table
    FXCOMMON_BUFFER_LOGIC = -3,  // the scene's logic met bad data
};

struct FxCommonBuffer {
    uint8_t* data;        // next free byte of the packet buffer
    OT_TYPE* allocation;  // the ordering table
    uint8_t* end;         // the packet buffer's end
    int32_t error;        // FXCOMMON_BUFFER_*
};

// One of the scene's two frames: its buffers and where it draws and shows.
struct FxCommonFrame {
    FxCommonBuffer buffer;
    DRAWENV drawEnv;
    DISPENV dispEnv;
};

// The two frames, and the buffer of the one being built.
extern FxCommonFrame g_FxCommonFrames[2];
extern FxCommonBuffer* g_FxCommonActiveBuffer;
