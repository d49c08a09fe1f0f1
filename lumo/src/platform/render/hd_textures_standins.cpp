// Least bodies of the HD textures that the batch flush binds for sampler 2,
// until the dialogue font and the sprite atlases are written: none exists.
#include "lumo/standin.h"
#include "platform/render/gpu_internal.h"

LUMO_STANDIN NativeFontGpu native_fonts[2] = {};
LUMO_STANDIN GLuint sprite_atlas_texture = 0;
LUMO_STANDIN GLuint sprite_atlas_sampler = 0;
