// Least bodies of the presentation state that scaled video memory touches,
// until presentation is written: no display texture exists.
#include "lumo/standin.h"
#include "platform/render/gpu_internal.h"

LUMO_STANDIN GpuTexture antialias_display;
LUMO_STANDIN int antialias_width = 0;
LUMO_STANDIN int antialias_height = 0;

// Nothing to release while neither the in-between target nor the display
// textures are ever made.
LUMO_STANDIN void ReleaseTransientDisplayTextures() {}
