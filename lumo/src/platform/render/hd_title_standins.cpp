// Least bodies of the HD title backdrop until it is written: no backdrop is
// ever loaded, so the plain 24-bit picture is always shown.
#include "lumo/standin.h"
#include "platform/render/hd_title.h"

LUMO_STANDIN SDL_Surface* title_image = nullptr;
LUMO_STANDIN unsigned title_generation = 0;
LUMO_STANDIN bool title_present_active = false;

LUMO_STANDIN SDL_Surface* BuildTitleDisplay(const uint8_t*) { return nullptr; }
