// Field sound commands and positional sound: the script's sound opcode,
// effects whose pan and volume follow a world position through the camera,
// the room's animation sounds and the room-start sound reset.
#pragma once

#include <cstdint>

#include "script/script.h"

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

inline constexpr int kOrkaVoiceBankEntryCount = 20;
inline constexpr int kOrkaFootstepEntries = 4;    // entries 0..3: the player's footsteps
inline constexpr int kOrkaRoomAnimEntries = 16;   // entries 4..19: the room's animation sounds

// Entries 0..3 are the player's footsteps.
extern OrkaVoiceBankEntry g_OrkaVoiceBankEntries[kOrkaVoiceBankEntryCount];

// Room-start sound reset: bank tables, bank work window, bank asset table and
// positional-sound settings.
void Orka_LoadVoiceBankAlt();

struct FieldActor;
// Animation sounds of one actor's animation step: 0, -1 for a null actor.
int32_t Orka_LoadVoiceBank(FieldActor* actor);

struct SVECTOR;
// Pan (0-255) and volume (0-127) of a world position through the camera: 0.
int32_t Orka_Calc3DPan(const SVECTOR* position, int32_t* pan, int32_t* volume);
// The two halves of it: the pan of a projected screen x, and the volume of a
// projected depth under the positional settings of the game state.
int32_t Orka_PanFromScreenX(int32_t screen_x);
int32_t Orka_VolumeFromDepth(int32_t depth);

// Positional effects: each returns the driver's result, or -1 when the effect
// is not in its table. `tag` is the driver's 24-bit effect tag.
// Effect `id` of the sound directory `table`, at (x, y, z).
int32_t Orka_SendPositionalCmd(void* table, int32_t id, int32_t tag, int32_t x, int32_t y, int32_t z);
// Effect `id` of the resident table and, when present, `id` + 1 with it; the
// first one's result.
int32_t Orka_SendPositionalCmdStereo(int32_t id, int32_t tag, int32_t x, int32_t y, int32_t z);
// Effect `id` of `archive`'s sound directory with an explicit pan (0-255,
// 128 centre) and volume (0-127).
int32_t Orka_SendTableCommand(void* archive, int32_t id, int32_t tag, int32_t pan, int32_t volume);
// Ready record `index` (0-2) at (x, y, z); 0 without playing while ranged
// reads are off.
int32_t Orka_SetPos3D(int32_t index, int32_t tag, int32_t x, int32_t y, int32_t z);

// Clears the positional flag bits, forgets the scene music banks and keys and
// ends the music.
void Orka_ResetPositionalState();

// Script opcode 234: 1 to go on, 0 to yield (a music seek still busy).
int Orka_ProcessCommand(const ScriptOperand* ops);

// The voice's left and right volume registers: the volume's low 15 bits, and
// for a sweep mode of 1..7 the sweep bit and mode - 1 in bits 12-14. Returns
// 169 whatever happens (a constant callers have always received).
int32_t SpuSetVoiceVolumeAttr(int32_t voice, int32_t left, int32_t right, int32_t left_mode, int32_t right_mode);
