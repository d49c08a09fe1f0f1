// The room M272 module: a class that room 272's scripts start around a
// scripted scene. A start in phase 0 keeps a strip of video memory and parks
// a picture area elsewhere; a start in phase 1 puts both back and shows the
// current frame buffer again. The room loader clears the phase and the kept
// strip on every load of room 272.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"
#include "pm/process_manager.h"

extern const PmCommand g_RoomM272Handlers;

// 0 or 1; any other value makes a start do nothing.
extern int32_t g_RoomM272Phase;
// The strip's pixels as phase 0 kept them.
inline constexpr int kRoomM272RecWords = 20480;
extern uint16_t RoomM272_Rec[kRoomM272RecWords];
static_assert(sizeof(RoomM272_Rec) == 40960);
// The kept strip, the parked area and the place it is parked at.
extern const RECT RoomM272_BlobA;
extern const RECT RoomM272_BlobB;
extern const RECT RoomM272_BlobC;

void RoomM272_Nop_8018F00C();
void RoomM272_Cinematic(PmSlotHeader* slot);
int32_t RoomM272_SetPhase(PmSlotHeader* slot, int32_t query, int32_t command, intptr_t phase, intptr_t b,
                          intptr_t c);
int32_t RoomM272_Nop_8018F188(PmSlotHeader* slot);
int32_t RoomM272_Nop_8018F190(PmSlotHeader* slot);
int32_t RoomM272_Nop_8018F198(PmSlotHeader* slot);
void RoomM272_Nop_8018F1A0();

// The phase to 0 and the kept strip to black.
void RoomM272_ResetModule();
