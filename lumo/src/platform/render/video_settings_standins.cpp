// Least bodies of the host video settings until the window settings exist:
// dithering follows the console's draw-mode bit.
#include "lumo/standin.h"
#include "platform/render/video_settings.h"

LUMO_STANDIN LumoDitherMode Lumo_VideoGetDitheringMode() { return LUMO_DITHER_AUTO; }
