// The named views of the engine's render-buffer words that the loaders read
// into, and how many bytes each may take: a read never runs past the end of
// the fixed work area its buffer was carved from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "boot/field/game_state.h"

inline uint8_t* WorkArea_BgTextureBlob() { return g_GameState.render_buffers.load_buffers[0]; }
inline uint8_t* WorkArea_TextureLoadScratch() { return g_GameState.render_buffers.load_buffers[1]; }
inline uint8_t* WorkArea_ObjectTextureBlob() { return g_GameState.render_buffers.load_buffers[2]; }
inline uint8_t* WorkArea_BgTim() { return g_GameState.render_buffers.scratch[0]; }
inline uint8_t* WorkArea_HudTim() { return g_GameState.render_buffers.animation[0]; }

// Bytes from `p` to the end of the fixed work area holding it; 0 for a
// pointer outside them.
uint64_t WorkArea_BytesFrom(const void* p);
