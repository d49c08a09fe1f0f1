// Least bodies of the host video settings until the window settings exist:
// dithering follows the console's draw-mode bit.
#include "lumo/standin.h"
#include "platform/render/video_settings.h"

LUMO_STANDIN LumoDitherMode Lumo_VideoGetDitheringMode() { return LUMO_DITHER_AUTO; }
LUMO_STANDIN int Lumo_VideoSetDitheringMode(int mode) { return mode == 0 || mode == 1 ? 0 : -1; }
LUMO_STANDIN int Lumo_VideoSetAspectMode(int mode) { return mode == 0 || mode == 1 ? 0 : -1; }
LUMO_STANDIN int Lumo_VideoGetAspectMode() { return 0; }
LUMO_STANDIN int Lumo_VideoGetDynamicLighting() { return 0; }
LUMO_STANDIN int Lumo_VideoGetEffectGeometryCorrection() { return 0; }

namespace {
unsigned s_internalResolution = 1;
}

// The software path draws at native resolution; the request is remembered so
// that the host reads back what it asked for.
LUMO_STANDIN int Lumo_VideoSetInternalResolution(int multiplier) {
    if (multiplier <= 0 || multiplier > 8) return -1;
    s_internalResolution = static_cast<unsigned>(multiplier);
    return 0;
}
LUMO_STANDIN unsigned Lumo_VideoGetInternalResolution() { return s_internalResolution; }
LUMO_STANDIN int Lumo_VideoSetAntialiasing(int) { return 0; }
LUMO_STANDIN int Lumo_VideoSetGeometryCorrection(int) { return 0; }
LUMO_STANDIN int Lumo_VideoSetEffectGeometryCorrection(int) { return 0; }
LUMO_STANDIN int Lumo_VideoSetModelFiltering(int) { return 0; }
LUMO_STANDIN int Lumo_VideoSetDynamicLighting(int) { return 0; }
LUMO_STANDIN int Lumo_VideoSetWidescreen(int) { return 0; }
LUMO_STANDIN int Lumo_GpuSetFrameInterpolation(int) { return 0; }
LUMO_STANDIN int Lumo_VideoGetGeometryCorrection() { return 0; }
LUMO_STANDIN int Lumo_VideoGetAntialiasing() { return 0; }
LUMO_STANDIN int Lumo_VideoGetModelFiltering() { return 0; }
