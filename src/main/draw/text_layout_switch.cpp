// The textbox code's switch of the dialogue font's narrow space. It is kept
// in a file of its own so that a test binary which records the textbox
// code's calls in a fake of its own does not also pull in the text layout.
#include "draw/text_layout.h"
#include "render/render.h"

void Menu_SetEquipSlotIndex(int32_t value) { g_TextboxKernGlyph0F = static_cast<uint8_t>(value); }
