// Field pad mapping: one controller frame a field frame, mapped into 32
// field-pad bits with held counts and pressed/released edges.
#pragma once

#include <cstdint>

struct PadPacket {
    uint16_t header;   // low byte status (0 = ok), high byte kind
    uint16_t buttons;  // active low, console frame order (bit 3 Start)
    uint8_t rightX, rightY, leftX, leftY;
    uint8_t reserved[26];
};
static_assert(sizeof(PadPacket) == 34);

extern PadPacket g_PadPackets[2];
extern uint32_t g_FieldPadBits;
extern uint32_t g_FieldPadPressed;
extern uint32_t g_FieldPadReleased;
extern uint32_t g_FieldPadLastFrame;
// Frames each bit has been held, 0 when not held.
extern int32_t g_FieldPadHeldFrameCounts[32];

void Boot_ResetPadInput();
void Boot_BuildRenderFlagTable();
void Field_HandleStateTransition();

// One entry of a pad dispatch table; a table ends with an entry whose
// `flags` is 0, whose callback, when set, is the default action.
struct SceneFlagRecord {
    uint32_t flags;
    uint32_t mask_all;
    uint32_t mask_any;
    void (*callback)(void* ctx, int32_t* index);
};

// Runs dispatch table `table[*index]` against the field-pad words.
void Scene_CheckFlagBits(void* ctx, SceneFlagRecord* const* table, int32_t* index);
