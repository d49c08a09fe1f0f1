// Field pad mapping: one controller frame a field frame, mapped into 32
// field-pad bits with held counts and pressed/released edges; the host
// keyboard that feeds port 1's frame; and the table-driven dispatcher the
// player control code reacts to the bits with.
#pragma once

#include <cstdint>

#include "text/scene_code.h"

union SDL_Event;

struct PadPacket {
    uint16_t header;   // low byte status (0 = ok), high byte kind
    uint16_t buttons;  // active low, console frame order (bit 3 Start)
    uint8_t rightX, rightY, leftX, leftY;
    uint8_t reserved[26];
};
static_assert(sizeof(PadPacket) == 34);

// Frame headers: status 0 with the pad kind in the high byte.
inline constexpr uint16_t kPadHeaderDigital = 0x4100;
inline constexpr uint16_t kPadHeaderAnalog = 0x7300;
inline constexpr uint16_t kPadHeaderHarness = 0x4000;

// The combination entered during the pause opens the boot display scene
// (SCENE_CODE_BOOT_DISPLAY) in this many steps.
inline constexpr int kPadComboSteps = 9;

// Port 1 and port 2 frames the field reads.
extern PadPacket g_PadPackets[2];
// For each field-pad bit, the buttons (frame order, Circle and Cross swapped)
// that set it; entry 0 is the run bit.
extern int32_t g_FieldRenderFlagTable[32];
extern uint32_t g_FieldPadBits;
extern uint32_t g_FieldPadPressed;
extern uint32_t g_FieldPadReleased;
extern uint32_t g_FieldPadLastFrame;
// Bits at the last combination check.
extern uint32_t g_FieldPadBitsPrevious;
// Frames each bit has been held, 0 when not held.
extern int32_t g_FieldPadHeldFrameCounts[32];
// The boot-display combination: one mask a step, and the steps matched so far.
extern const uint32_t g_PadComboSequence[kPadComboSteps];
extern uint32_t g_PadComboProgress;
// Stick deflection, in percent of full, at which the stick also runs.
extern int32_t g_FieldAnalogRunThreshold;

// Payload of the pad-map hook: the frame's buttons (Circle and Cross swapped)
// and the run mask used for bit 0 this frame; handlers may change both.
struct VnHookPadMap {
    uint32_t buttons;
    uint32_t reserved;
    int32_t* run_mask;
};

void Boot_ResetPadInput();
void Boot_BuildRenderFlagTable();
// Table entry (the highest set bit of `mask`) = value; a mask of 0 names no
// entry and changes nothing. Returns the table.
int32_t* Boot_StoreTableEntry(uint32_t mask, int32_t value);
// Installs the game's own key defaults, once; the host's options apply the
// user's bindings after it.
void Boot_InitHostBindings();
// The keyboard's event watch: always returns 1. Boot_HandlePadEvent is the
// same as a plain call.
int Boot_WatchPadEvent(void* user, SDL_Event* event);
void Boot_HandlePadEvent(SDL_Event* event);
// The per-frame pad read and mapping.
void Field_HandleStateTransition();

// One entry of a pad dispatch table; a table ends with an entry whose
// `flags` is 0, whose callback, when set, is the default action.
struct SceneFlagRecord {
    uint32_t flags;
    uint32_t mask_all;
    uint32_t mask_any;
    void (*callback)(void* ctx, int32_t* index);
};

// Dispatch entry flags.
enum : uint32_t {
    SCENE_FLAG_ALL_HELD = 0x1,
    SCENE_FLAG_ANY_HELD = 0x2,
    SCENE_FLAG_ANY_PRESSED = 0x4,
    SCENE_FLAG_ANY_RELEASED = 0x8,
    SCENE_FLAG_CONTINUE = 0x10,
    SCENE_FLAG_ALWAYS = 0x20,
};

// Runs dispatch table `table[*index]` against the field-pad words.
void Scene_CheckFlagBits(void* ctx, SceneFlagRecord* const* table, int32_t* index);

// Test seam: the keyboard state back to before the first reset, so the key
// defaults are installed again.
void Boot_ResetPadMapForTest();
