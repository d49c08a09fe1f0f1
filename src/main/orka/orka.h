// The sound driver: start, stop, the queued driver commands and the bank
// uploads to sound memory.
#pragma once

#include <cstdint>

void Spu_InitHardware();
void Spu_Shutdown();

// Pending driver messages (0 to 16); read inside the kernel critical section.
extern int32_t g_OrkaMessageQueueCount;
// 1 while the driver's timer runs (its event open, root counter 2 started):
// only then does its tick drain the message queue, so only then is waiting
// for the queue worth it.
int32_t Orka_DriverTimerRuns();
// Sees every message as it is queued (for run traces); returns the previous
// observer. Called inside the kernel critical section.
struct OrkaQueueEntry;
using OrkaQueueObserver = void (*)(const OrkaQueueEntry* entry);
OrkaQueueObserver Orka_SetQueueObserver(OrkaQueueObserver observer);
// The clock, in microseconds, on which a command waits for room in a full
// queue (null: the host's monotonic clock); returns the previous one. A seam
// for tests.
using OrkaWaitClock = uint64_t (*)();
OrkaWaitClock Orka_SetQueueWaitClockForTest(OrkaWaitClock clock);

// How many bytes the sound data block at `block` spans from there (0: not
// known). The song and effect commands ask it about the block they are
// handed, and the tracks they start never read outside that span: a track
// that would leave it ends there, with one warning line per song. Blocks of
// unknown size play unbounded. Returns the source it replaces.
using OrkaBlockBytesSource = uint32_t (*)(const void* block);
OrkaBlockBytesSource Orka_SetBlockBytesSource(OrkaBlockBytesSource source);

// Commands: each is queued as a driver message and runs at the driver's next
// tick. `song` selects a sequence bank (0 = the current one); durations count
// slide steps.
// Start the music sequence of a sequence block: the song handle, -1 without
// the block tag (or when its known size cannot hold the header and the
// body's masks), 0 when the song is already the current bank's.
int32_t Orka_Cmd_10(void* block);
// Ends the music of the bank that plays `song` (0 = current).
int32_t Orka_Cmd_11(int32_t song);
// As Orka_Cmd_10, then runs the song forward without waiting until
// measures - 1 measures have passed.
int32_t Orka_Cmd_12(void* block, int32_t measures);
// Keep the playing song in the second bank, start the block's, set its volume.
int32_t Orka_Cmd_19_Then_C0(void* block, int32_t volume);
// Start effect `id` of the indexed effect directory (24-bit tag, pan 0-255,
// volume 0-127).
int32_t Orka_Cmd_20(int32_t id, uint32_t tag, int32_t pan, int32_t volume);
int32_t Orka_Cmd_21(int32_t id, int32_t tag_mask);  // stop sound effects
// Start an effect from an effect block (24-bit tag, pan 0-255, volume 0-127):
// a handle, or non-zero without queuing when the block lacks the tag (-1 when
// its known size cannot hold the tag and the two part offsets).
int32_t Orka_Cmd_24(void* block, uint32_t tag, int32_t pan, int32_t volume);
// Start effect `id` of the indexed effect directory as a persistent effect,
// centred, at full volume.
int32_t Orka_Cmd_30(int32_t id);
int32_t Orka_Cmd_40();                 // save the current bank's state and tracks
// Playback mode: 1 mono, 2 stereo with alternating phase inversion, else stereo.
int32_t Orka_Cmd_80_81_82(int32_t mode);
int32_t Orka_Cmd_90(int32_t mask);     // music mute mask
int32_t Orka_Cmd_92(int32_t value);    // music condition value
int32_t Orka_Cmd_98_9A_9C(int32_t which);  // resume sound: 1 music, 2 effects, else both
int32_t Orka_Cmd_99_9B_9D(int32_t which);  // pause sound
// One effect's volume, pan or pitch, at once or sliding.
int32_t Orka_Cmd_A0(int32_t id, int32_t tag_mask, int32_t volume);
int32_t Orka_Cmd_A1(int32_t id, int32_t tag_mask, int32_t duration, int32_t volume);
int32_t Orka_Cmd_A2(int32_t id, int32_t tag_mask, int32_t pan);
int32_t Orka_Cmd_A3(int32_t id, int32_t tag_mask, int32_t duration, int32_t pan);
int32_t Orka_Cmd_A4(int32_t id, int32_t tag_mask, int32_t pitch);
int32_t Orka_Cmd_A5(int32_t id, int32_t tag_mask, int32_t duration, int32_t pitch);
// The same for every effect that is not persistent.
int32_t Orka_Cmd_A8(int32_t volume);
int32_t Orka_Cmd_A9(int32_t duration, int32_t volume);
int32_t Orka_Cmd_AA(int32_t pan);
int32_t Orka_Cmd_AB(int32_t duration, int32_t pan);
int32_t Orka_Cmd_AC(int32_t pitch);
int32_t Orka_Cmd_AD(int32_t duration, int32_t pitch);
// Music volume of the selected bank: at once, sliding, set and slide.
int32_t Orka_Cmd_C0_WithSlot(int32_t song, int32_t volume);
int32_t Orka_Cmd_C1_WithSlot(int32_t song, int32_t duration, int32_t volume);
int32_t Orka_Cmd_C2_WithSlot(int32_t song, int32_t duration, int32_t start, int32_t target);
// Disc-audio input volume (0 to 0x7FFF): at once, sliding, set and slide.
int32_t Orka_Cmd_C8(int32_t volume);
int32_t Orka_Cmd_C9(int32_t duration, int32_t volume);
int32_t Orka_Cmd_CA(int32_t duration, int32_t start, int32_t target);
// Tempo scale, pitch scale and both: at once, sliding, set and slide.
int32_t Orka_Cmd_D0(int32_t scale);
int32_t Orka_Cmd_D1(int32_t duration, int32_t scale);
int32_t Orka_Cmd_D2(int32_t duration, int32_t start, int32_t target);
int32_t Orka_Cmd_D4(int32_t scale);
int32_t Orka_Cmd_D5(int32_t duration, int32_t scale);
int32_t Orka_Cmd_D6(int32_t duration, int32_t start, int32_t target);
int32_t Orka_Cmd_D8(int32_t scale);
int32_t Orka_Cmd_D9(int32_t duration, int32_t scale);
int32_t Orka_Cmd_DA(int32_t duration, int32_t start, int32_t target);
int32_t Orka_Cmd_F0();  // end the music of both banks
int32_t Orka_Cmd_F1();  // stop every non-persistent effect

// The disc-audio input mix (movies, boot display): v on each side, or about
// 0.354 v on all four paths in mono.
void Spu_SetVoiceVolume(int32_t volume);

// Bank uploads to sound memory.
// A whole instrument bank; negative when refused.
int32_t Spu_UploadSampleBlockBlocking(const void* block, int32_t wait);
// 0 when the tagged instrument bank `block` holds its slot range, its records
// and its sample data within `bytes`, else -1 (a load cut short or damaged).
int32_t Spu_CheckSampleBlock(const void* block, uint32_t bytes);
// Arm the first-chunk step of the chunked music bank (A) or stream bank A (B).
int32_t Spu_SetStreamModeA();
int32_t Spu_SetStreamModeB();
// Chunked uploads: the bytes still to upload, or -1.
int32_t Orka_StepNoteSequencer(const uint8_t* chunk, int32_t available);
int32_t Spu_UploadStreamBlockA(int32_t bank, const uint8_t* chunk, int32_t available);
// One-shot upload of stream bank B number `slot`: 0, 1 for slot > 1, or -1.
int32_t Spu_UploadStreamBlockB(int32_t slot, const void* block);
// 1 while an upload is in flight, 0 when done, -1 after a refused bank header.
int32_t Spu_GetTransferStatus();
