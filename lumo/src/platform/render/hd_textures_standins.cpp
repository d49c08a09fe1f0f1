// Least bodies of the sprite-atlas texture that the batch flush binds for
// sampler 2, until the sprite atlases are written: none exists.
#include "lumo/standin.h"
#include "platform/render/gpu_internal.h"

LUMO_STANDIN GLuint sprite_atlas_texture = 0;
LUMO_STANDIN GLuint sprite_atlas_sampler = 0;
