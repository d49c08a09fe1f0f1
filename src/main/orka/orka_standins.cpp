// Least bodies of the sound driver until it is written: silence, nothing
// queued, uploads that finish at once.
#include "lumo/standin.h"
#include "orka/orka_internal.h"

LUMO_STANDIN void Spu_InitHardware() {}
LUMO_STANDIN void Spu_Shutdown() {}
LUMO_STANDIN int32_t Spu_UploadSampleBlockBlocking(void*, int32_t) { return 0; }
LUMO_STANDIN int32_t Spu_SetStreamModeA() { return 0; }
LUMO_STANDIN int32_t Spu_SetStreamModeB() { return 0; }
LUMO_STANDIN int32_t Orka_StepNoteSequencer(void*, int32_t) { return 0; }
LUMO_STANDIN int32_t Spu_UploadStreamBlockA(int32_t, void*, int32_t) { return 0; }
LUMO_STANDIN int32_t Spu_UploadStreamBlockB(int32_t, void*) { return 0; }
LUMO_STANDIN int32_t Spu_GetTransferStatus() { return 0; }

// The voice work and the message handlers' neighbours the tick calls.
LUMO_STANDIN void Orka_ProcessVoiceQueue() {}
LUMO_STANDIN void Orka_SetVoicePitch() {}
LUMO_STANDIN void Spu_StepReverbLoad() { ++g_OrkaGlobalSlideTick; }
LUMO_STANDIN void Seq_StartNestedStreams(OrkaNestedSource*, uint8_t*, uint8_t*) {}
