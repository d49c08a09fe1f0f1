// Least bodies of the field actors until they are written: no actors.
#include "entity/entity.h"
#include "lumo/standin.h"

LUMO_STANDIN uint32_t g_EntitySerialCounter;
LUMO_STANDIN int32_t g_RoomFloorY;

LUMO_STANDIN void Entity_ResetAllPools() {}
LUMO_STANDIN void Entity_InitFreePool() {}
LUMO_STANDIN void Entity_FrameUpdate() {}
LUMO_STANDIN void Script_DrawSyncAndFlush() {}
LUMO_STANDIN FieldActor* g_FieldActorListHead;
LUMO_STANDIN FieldActor* g_PlayerEntity;
LUMO_STANDIN FieldActor* Scene_LoadMap(const uint8_t*, FieldActor*, int32_t) { return nullptr; }
