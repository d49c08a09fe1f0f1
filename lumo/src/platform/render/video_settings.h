// Host video settings that the renderers read while drawing.
#pragma once

// The user's dithering option: automatic (the console's own draw-mode bit
// decides) or off for everything.
enum LumoDitherMode : int {
    LUMO_DITHER_AUTO = 0,
    LUMO_DITHER_OFF = 1,
};

LumoDitherMode Lumo_VideoGetDitheringMode();
// 0 the console's dithering, 1 off; a change first flushes queued drawing.
// 0, or -1 above 1.
int Lumo_VideoSetDitheringMode(int mode);

// How the picture's shape is chosen: the console display's aspect ratio, or
// square pixels.
enum LumoAspectMode : int {
    LUMO_ASPECT_DISPLAY = 0,
    LUMO_ASPECT_SQUARE = 1,
};

// 0 the display's aspect ratio, 1 square pixels. 0, or -1 above 1.
int Lumo_VideoSetAspectMode(int mode);
int Lumo_VideoGetAspectMode();

// Graphics switches of the host's options. Requests are stored and applied
// when the window exists; each returns 0, or -1 (after a GPU failure, or an
// internal resolution of 0 or above 8).
int Lumo_VideoSetInternalResolution(int multiplier);
// The internal resolution in force (halved while antialiasing is applied).
unsigned Lumo_VideoGetInternalResolution();
int Lumo_VideoSetAntialiasing(int enabled);
int Lumo_VideoSetGeometryCorrection(int enabled);
int Lumo_VideoSetEffectGeometryCorrection(int enabled);
int Lumo_VideoSetModelFiltering(int enabled);
int Lumo_VideoSetDynamicLighting(int enabled);
// Filtered texturing of sprites; with a window, -1 when the scaled target it
// needs could not be made (the request is then cleared).
int Lumo_VideoSetSpriteFiltering(int enabled);
int Lumo_VideoSetWidescreen(int enabled);
// Whether widescreen display is on.
int Lumo_VideoGetWidescreen();
// The picture record `index` (0 or 1) the game last published: the display
// buffer's VRAM row (-1 while there is none) and the columns it spans.
// 0, or -1 for another index.
int Lumo_VideoGetWidescreenPicture(int index, int* buffer_y, int* left, int* right);
int Lumo_GpuSetFrameInterpolation(int enabled);
// The requested precise-geometry correction, antialiasing and model filtering.
int Lumo_VideoGetGeometryCorrection();
int Lumo_VideoGetAntialiasing();
int Lumo_VideoGetModelFiltering();
int Lumo_VideoGetDynamicLighting();
int Lumo_VideoGetEffectGeometryCorrection();
int Lumo_VideoGetSpriteFiltering();
