// The process manager: 22 process slots running class tables.
#pragma once

int Asset_UnloadTableEntries();
// Prepares the scene's processes before the room effect textures load.
void Pm_InitScene();
