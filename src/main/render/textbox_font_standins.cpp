// Least definition of the dialogue font's places until the dialogue renderer
// that fills them is written: all at the origin.
#include "lumo/standin.h"
#include "render/textbox_font.h"

LUMO_STANDIN FieldFontTextureState g_FieldFontTextureState{};
