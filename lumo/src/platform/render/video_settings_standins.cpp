// Least bodies of the host video settings that are still to be written.
#include "lumo/standin.h"
#include "platform/render/video_settings.h"

LUMO_STANDIN int Lumo_VideoSetWidescreen(int) { return 0; }
LUMO_STANDIN int Lumo_VideoGetWidescreen() { return 0; }
LUMO_STANDIN int Lumo_GpuSetFrameInterpolation(int) { return 0; }
