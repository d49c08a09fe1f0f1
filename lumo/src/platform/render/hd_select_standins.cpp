// Least bodies of the HD replacement selections until they are written:
// no sprite atlas is ever selected and model replacement is off.
#include "lumo/standin.h"
#include "platform/render/hd_select.h"

LUMO_STANDIN bool sprite_atlases_enabled = true;
LUMO_STANDIN uint8_t sprite_atlas_cell_alpha[kSpriteAtlasCellsMax] = {};
LUMO_STANDIN const SpriteAtlas* next_sprite_atlas = nullptr;
LUMO_STANDIN unsigned next_sprite_cell = 0;
LUMO_STANDIN unsigned next_sprite_extension = 0;

LUMO_STANDIN int murn_enabled = 0;
LUMO_STANDIN bool MurnReplacePolygon(Vertex*, int, uint16_t, uint16_t) { return false; }
