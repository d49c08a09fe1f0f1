// The field script interpreter: threads, events and the variable bank.
#pragma once

#include <cstdint>

extern uint32_t g_ScriptVariableBank[512];
extern uint16_t g_ScriptNodeSeqCounter;
extern uint8_t g_FieldSfxQueueCount;

void Script_InitNodePool();
void Script_InitNodeFreeList();
void Scene_UpdateEntityList();
void Script_StopMovieMusic();
