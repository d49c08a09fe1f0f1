// Least bodies of the automation harness until it is written.
#include "field/harness.h"
#include "lumo/standin.h"

LUMO_STANDIN int32_t g_BootHostActive;
LUMO_STANDIN const char* g_BootHostAudioPath;
LUMO_STANDIN uint32_t g_BootHostSaveAt;
LUMO_STANDIN uint32_t g_BootHostVBlankCount;
LUMO_STANDIN FILE* g_BootHostAudioFile;

LUMO_STANDIN void Boot_PollHost() {}
LUMO_STANDIN void Boot_CaptureHostAudio(const int16_t*, int, void*) {}
LUMO_STANDIN void Boot_CloseHostAudioCapture() {}
