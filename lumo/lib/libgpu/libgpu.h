// The console graphics library: packets, ordering tables, environments and the
// calls the game makes. Packet headers hold 64-bit links on this platform.
#pragma once

#include <cstdint>

// End of a packet chain.
inline constexpr uint64_t LUMO_OT_END = 0xFFFFFF;

// Packet header: the next packet's address (or LUMO_OT_END) and the number of
// command units in the body that follows.
struct P_TAG {
    uint64_t addr;
    uint64_t len;
};
static_assert(sizeof(P_TAG) == 16);

// One ordering-table entry: an empty packet.
struct OT_TYPE {
    uint64_t tag;
    uint64_t len;
};
static_assert(sizeof(OT_TYPE) == 16);

// Drawing-environment packet: 15 64-bit command units.
struct DR_ENV {
    uint64_t tag;
    uint64_t len;
    uint64_t code[15];
};
static_assert(sizeof(DR_ENV) == 136);

struct RECT {
    int16_t x, y, w, h;
};
static_assert(sizeof(RECT) == 8);

struct DRAWENV {
    RECT clip;
    int16_t ofs[2];
    RECT tw;
    uint16_t tpage;
    uint8_t dtd;
    uint8_t dfe;
    uint8_t isbg;
    uint8_t r0, g0, b0;
    DR_ENV dr_env;
};
static_assert(sizeof(DRAWENV) == 168);

struct DISPENV {
    RECT disp;
    RECT screen;
    uint8_t isinter;
    uint8_t isrgb24;
    uint8_t pad0;
    uint8_t pad1;
};
static_assert(sizeof(DISPENV) == 20);

using DrawSyncCallbackFunc = void (*)();

// Setup and debug.
int ResetGraph(int mode);
int SetGraphDebug(int level);
int GetGraphDebug();
int GetGraphType();
int SetGraphReverse(int mode);
int SetGraphQueue(int mode);
DrawSyncCallbackFunc DrawSyncCallback(DrawSyncCallbackFunc func);
// The debug print: formatted output to standard output.
int GPU_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Synchronisation and display.
int DrawSync(int mode);
void SetDispMask(int mask);
DISPENV* PutDispEnv(DISPENV* env);
DISPENV* GetDispEnv(DISPENV* env);
DISPENV* SetDefDispEnv(DISPENV* env, int x, int y, int w, int h);

// Video-memory transfers: pixels are 16-bit, `w` per row, rows contiguous.
int ClearImage(RECT* rect, uint8_t r, uint8_t g, uint8_t b);
int ClearImage2(RECT* rect, uint8_t r, uint8_t g, uint8_t b);
int LoadImage(RECT* rect, const uint16_t* p);
int StoreImage(RECT* rect, uint16_t* p);
int MoveImage(RECT* rect, int x, int y);
uint16_t LoadTPage(const uint16_t* pix, int tp, int abr, int x, int y, int w, int h);
uint16_t LoadClut(const uint16_t* clut, int x, int y);
uint16_t LoadClut2(const uint16_t* clut, int x, int y);

// Ordering tables and drawing.
OT_TYPE* ClearOTag(OT_TYPE* ot, int n);
OT_TYPE* ClearOTagR(OT_TYPE* ot, int n);
void DrawOTag(const void* p);
void DrawOTagEnv(const void* p, DRAWENV* env);
void DrawPrim(const void* p);

// Drawing environments.
DRAWENV* SetDefDrawEnv(DRAWENV* env, int x, int y, int w, int h);
DRAWENV* PutDrawEnv(DRAWENV* env);
DRAWENV* GetDrawEnv(DRAWENV* env);
int GetODE();
void SetDrawEnv(DR_ENV* dr_env, const DRAWENV* env);
void SetDrawEnv2(DR_ENV* dr_env, const DRAWENV* env);

#include "libgpu/libgpu_prim.h"
