// The HD title backdrop: a 24-bit title picture composed over an HD image,
// read by presentation and frame capture.
#pragma once

#include <SDL2/SDL_surface.h>

#include <cstdint>

// The loaded HD image (null when no backdrop is set).
extern SDL_Surface* title_image;
// Generation of the composed picture; presentation uploads it again only when
// it differs from the generation it uploaded last.
extern unsigned title_generation;
// The last present showed the composed picture.
extern bool title_present_active;

// The composed picture (RGBA32) for the game's current RGB888 picture of the
// display size, or null when no backdrop applies.
SDL_Surface* BuildTitleDisplay(const uint8_t* rgb);
