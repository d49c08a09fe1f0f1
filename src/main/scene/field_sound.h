// Field sound commands and positional sound.
#pragma once

#include <cstdint>

// One animation-sound entry: an actor's (type, sub id, mode, frame) and the
// two sound-effect ids of the room sound table it plays.
struct OrkaVoiceBankEntry {
    uint8_t group;
    uint8_t set;
    uint8_t index;
    uint8_t frame;
    uint16_t ids[2];
};
static_assert(sizeof(OrkaVoiceBankEntry) == 8);

// Entries 0..3 are the player's footsteps.
extern OrkaVoiceBankEntry g_OrkaVoiceBankEntries[20];

// Room-start sound reset: bank tables, bank work window, bank asset table and
// positional-sound settings.
void Orka_LoadVoiceBankAlt();

struct FieldActor;
// Animation sounds of one actor's animation step: 0, -1 for a null actor.
int32_t Orka_LoadVoiceBank(FieldActor* actor);

struct SVECTOR;
// Pan (0-255) and volume (0-127) of a world position through the camera.
int32_t Orka_Calc3DPan(const SVECTOR* position, int32_t* pan, int32_t* volume);
