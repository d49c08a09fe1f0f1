// Field actors and the field frame update.
#pragma once

#include <cstdint>

extern uint32_t g_EntitySerialCounter;
extern int32_t g_RoomFloorY;

void Entity_ResetAllPools();
void Entity_InitFreePool();
void Entity_FrameUpdate();
void Script_DrawSyncAndFlush();
