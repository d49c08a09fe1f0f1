// The glow-sprite state every effect shares.
#include "fieldfx/glow_sprites.h"

GteShortVector g_FieldFxCellQuad[4];
