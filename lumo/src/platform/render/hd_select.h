// HD replacements chosen per primitive: the sprite-atlas cell selected for
// the next 16 x 16 sprite, the dialogue-font glyph selected for the next
// glyph, and the character-model texture match. Primitive conversion takes
// each selection with the packet it belongs to and writes the HD coordinates
// into the primitive's vertices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SDL_Surface;
struct Vertex;

// The atlas texture's grid: 240 x 60 cells of 68 x 68 texels (a 64 x 64 HD
// tile with a 2-texel border), art in the upper half of 16320 x 8160 texels.
inline constexpr unsigned kSpriteAtlasCellsAcross = 240;
inline constexpr unsigned kSpriteAtlasCellsMax = 14400;
inline constexpr unsigned kSpriteAtlasCellTexels = 68;
inline constexpr float kSpriteAtlasWidth = 16320.0f;
inline constexpr float kSpriteAtlasHeight = 8160.0f;

// A loaded atlas (directory entry).
struct SpriteAtlas {
    uint64_t key;
    unsigned columns, rows;
    unsigned first_cell;  // global index of the atlas's first cell
    bool authored_coverage;
    bool static_hd_coverage;
    bool selective_hd_coverage;
};

// Loads an atlas image (and its companion reference and matte files) under
// `key`: 1 loaded or already loaded, 0 nothing done, -1 refused.
int Lumo_GpuLoadSpriteAtlas(uint64_t key, const char* filename);

// Where the prepared cells of an atlas go: `ready` once the image passed its
// checks (false refuses the atlas), then `strip` for each run of `run` cells
// from global cell `g0` that lie in one grid row, art and reference each 68
// rows of run x 68 RGBA texels (false refuses the atlas).
struct SpriteAtlasSink {
    bool (*ready)(void* user);
    bool (*strip)(void* user, unsigned g0, unsigned run, const uint8_t* art, const uint8_t* ref);
    void* user;
};
// An atlas image read and prepared: its size, cells and per-cell flags (bit 0
// authored coverage, bit 1 marked by a matte).
struct SpriteAtlasPrepared {
    int width = 0, height = 0;
    unsigned columns = 0, rows = 0;
    std::vector<uint8_t> flags;
    bool authored_coverage = false;
    bool static_hd_coverage = false;
    bool selective_hd_coverage = false;
};
// Reads an atlas image with its companion files and prepares its cells as
// the cells from global cell `first` on, `room` cells being free, handing them
// to `sink` (the loader's sink uploads them): 1 prepared, 0 unreadable, -1
// invalid, over budget or refused by the sink. Needs no GPU.
int PrepareSpriteAtlas(const char* filename, unsigned first, unsigned room, const SpriteAtlasSink& sink,
                       SpriteAtlasPrepared* out);
// Selects cell (bits 0-21, variant bits 22-23) of atlas `key` for the next
// primitive; custom command 0xF8 reaches it.
void Lumo_GpuSelectSpriteAtlas(uint64_t key, unsigned cell);
// Drops every atlas once the GPU has retired all work.
void Lumo_GpuResetSpriteAtlases();
// The host's switch; returns the setting now in effect.
int Lumo_GpuSetSpriteAtlasesEnabled(int enabled);
int Lumo_GpuGetSpriteAtlasesEnabled();

// The directory and the cells in use (the HD model arena starts above them).
extern SpriteAtlas sprite_atlases[512];
extern unsigned sprite_atlas_count;
extern unsigned sprite_atlas_cells;
extern size_t sprite_atlas_bytes;
// Makes the atlas texture and its sampler when they do not exist yet; false
// when the GPU cannot.
bool EnsureSpriteAtlasTexture();
// Uploads `w` x `h` RGBA texels (rows `pitch` texels apart) to (x, y) of the
// atlas texture; false on a GPU failure or a rectangle outside it.
bool SpriteAtlasUpload(int x, int y, int w, int h, const uint8_t* rgba, int pitch);
// Renderer shutdown: frees the atlas texture and sampler and forgets every
// atlas and the HD model arena in it.
void ReleaseSpriteAtlasTexture();

// HD replacement is shown.
extern bool sprite_atlases_enabled;
// Per global cell: bit 0 the art has authored coverage, bit 1 marked by a matte.
extern uint8_t sprite_atlas_cell_alpha[kSpriteAtlasCellsMax];
// Selection for the next primitive: the atlas (none: null), the cell within
// it and the variant bits (0 .. 3).
extern const SpriteAtlas* next_sprite_atlas;
extern unsigned next_sprite_cell;
extern unsigned next_sprite_extension;

// The glyph sheet of a font context: 416 x 520 texels, 8 x 10 cells of 52.
inline constexpr float kFontSheetWidth = 416.0f;
inline constexpr float kFontSheetHeight = 520.0f;

// Next-glyph selection (-1 none) and the font context of the glyphs in the
// current batch (-1 none).
extern int dialogue_next_glyph;
extern int dialogue_next_context;
extern int dialogue_next_crop;
extern int dialogue_next_width;
extern int dialogue_font_batch;
// Context 0 or 1 has a usable glyph sheet (loaded, with its sampler, on a
// scaled target of 2x or more).
int Lumo_GpuHasFontContext(unsigned context);

// The HD dialogue font. Context 0 draws glyphs as 12 x 12 textured
// rectangles, context 1 as textured quads; the `Dialogue` forms are context 0.
// A sheet is 416 x 520 RGBA texels; glyph g (0 .. 77) is the 48 x 48 area at
// (52 x (g mod 8) + 2, 52 x (g div 8) + 2).
inline constexpr unsigned kFontSheetBytes = 416u * 520u * 4u;
inline constexpr unsigned kFontGlyphs = 78;
// Loads a sheet into a context (1) or refuses (0). A load whose completion
// the GPU could not confirm keeps its resources quarantined, and the context
// then refuses every further load.
int Lumo_GpuLoadFontContext(unsigned context, const unsigned char* rgba, unsigned bytes);
int Lumo_GpuLoadDialogueFont(const unsigned char* rgba, unsigned bytes);
int Lumo_GpuHasDialogueFont();
void Lumo_GpuSetFontContextEnabled(unsigned context, int on);
void Lumo_GpuSetDialogueFontEnabled(int on);
// Selects the glyph the next primitive draws: `crop` is the first native
// column used, `width` the columns used.
void Lumo_GpuSelectFontGlyph(unsigned context, unsigned code, unsigned crop, unsigned width);
void Lumo_GpuSelectDialogueGlyph(unsigned code);
// Binds the context's watch to a 4-bit font page and its palette and returns
// its token (0: refused or the watch is dead). Writes to video memory that
// touch either rectangle advance the token.
uint64_t Lumo_GpuWatchFontContext(unsigned context, unsigned page, unsigned clut);
uint64_t Lumo_GpuWatchDialogueFont(unsigned page, unsigned clut);
// The watch's token after every pending drawing and queued write is done.
uint64_t Lumo_GpuFontContextGeneration(unsigned context, unsigned page, unsigned clut);
uint64_t Lumo_GpuDialogueFontGeneration(unsigned page, unsigned clut);
// Advances both tokens; context 1's new token, or all ones when it died.
uint64_t Lumo_GpuInvalidateDialogueFont();
// Nothing of the font is pending, selected, quarantined or dead.
int Lumo_GpuDialogueStateIdle();
// Reads a 4-bit font page (64 x 48 words into `texels`) and its 16 palette
// words back from video memory on the GPU; 1 on success.
int Lumo_GpuReadDialogueFont(unsigned page, unsigned clut, unsigned short* texels, unsigned short* palette);
// Releases both contexts' sheets, samplers and quarantined resources and
// clears their records (enabled too). Names are deleted only while the GL
// context lives and retirement is certain; otherwise they are forgotten.
void ReleaseNativeFonts();

// The HD character models: the pack folder's index, page registration and
// the arena of matched images in the atlas texture.
int Lumo_GpuSetHdModels(int enabled, const char* root);
int Lumo_GpuReloadHdModels(const char* root);
const char* Lumo_GpuHdModelsStatus();
int Lumo_GpuHdModelsStateSafe();
const char* Lumo_GpuHdModelsRoot();
void Lumo_GpuBeginPlayerTextureSet(int bank);
void Lumo_GpuRegisterPlayerTexturePage(unsigned page, unsigned clut);
int Lumo_GpuRegisterActorTexturePages(const unsigned short* pairs, unsigned count, unsigned type, unsigned sub);
// Reads and checks "model-index.bin" of `root`: 1 with the whole file (header
// included, owned by the caller, free with std::free) and its entry count.
int MurnReadIndex(const char* root, uint8_t** out_buffer, uint32_t* out_count);
// XXH3-64 of a rectangle of the shadow of video memory; 0 unless every word
// is known and the rectangle lies inside.
int MurnHashRect(int x, int y, int w, int h, uint64_t* out);
// Forgets the arena, the loaded images, the failures and the resolutions.
void MurnAtlasReset();
// Test seams: back to the state of a fresh process (switched off, no index,
// no page, nothing submitted), and a resolve of registered page `slot` now,
// returning its exact matches.
void Murn_ResetForTest();
unsigned Murn_ResolvePageForTest(int slot);
// Test seam: the image of entry `entry` of the staged index, read and checked
// as a match reads it before placing it in the arena (a surface the caller
// frees, or null).
SDL_Surface* Murn_ReadImageForTest(uint32_t entry);

// The character-model replacement is switched on.
extern int murn_enabled;
// Matches a textured polygon (its `count` vertices, texture page and CLUT)
// against the registered model pages; on an exact match writes atlas
// coordinates and mode 5 into the vertices' `hd_uv` and returns true.
bool MurnReplacePolygon(Vertex* vertices, int count, uint16_t page, uint16_t clut);
