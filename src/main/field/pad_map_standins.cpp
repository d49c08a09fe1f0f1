// Least bodies of the field pad mapping until it is written: nothing held.
#include "field/pad_map.h"
#include "lumo/standin.h"

LUMO_STANDIN PadPacket g_PadPackets[2];
LUMO_STANDIN uint32_t g_FieldPadBits;
LUMO_STANDIN uint32_t g_FieldPadPressed;
LUMO_STANDIN uint32_t g_FieldPadReleased;
LUMO_STANDIN uint32_t g_FieldPadLastFrame;
LUMO_STANDIN int32_t g_FieldPadHeldFrameCounts[32];

LUMO_STANDIN void Boot_ResetPadInput() {}
LUMO_STANDIN void Boot_BuildRenderFlagTable() {}
LUMO_STANDIN void Field_HandleStateTransition() {}
LUMO_STANDIN void Scene_CheckFlagBits(void*, SceneFlagRecord* const*, int32_t*) {}
