// The sound driver: start, stop and the queued driver commands.
#pragma once

#include <cstdint>

void Spu_InitHardware();
void Spu_Shutdown();
void Orka_Cmd_98_9A_9C(int32_t which);  // resume sound
void Orka_Cmd_99_9B_9D(int32_t which);  // pause sound
void Orka_Cmd_D8(int32_t value);        // tempo and pitch scale
void Orka_Cmd_F0();                     // end the music of both banks
void Orka_Cmd_F1();                     // stop every non-persistent effect
// Start an effect from an effect block (24-bit tag, pan 0-255, volume 0-127):
// a handle, or -1 without the block tag.
int32_t Orka_Cmd_24(void* block, uint32_t tag, int32_t pan, int32_t volume);
// Upload a whole instrument bank to sound memory; negative when refused.
int32_t Spu_UploadSampleBlockBlocking(void* block, int32_t wait);

// Sound-driver services the field scripts call.
// Message 0x11: ends the music of the bank that plays `song` (0 = current).
void Orka_Cmd_11(int32_t song);
