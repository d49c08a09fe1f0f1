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

struct DISPENV {
    RECT disp;
    RECT screen;
    uint8_t isinter;
    uint8_t isrgb24;
    uint8_t pad0;
    uint8_t pad1;
};
static_assert(sizeof(DISPENV) == 20);

int ResetGraph(int mode);
int SetGraphDebug(int level);
int DrawSync(int mode);
void SetDispMask(int mask);
DISPENV* PutDispEnv(DISPENV* env);
DISPENV* SetDefDispEnv(DISPENV* env, int x, int y, int w, int h);
DRAWENV* PutDrawEnv(DRAWENV* env);
DRAWENV* SetDefDrawEnv(DRAWENV* env, int x, int y, int w, int h);
int ClearImage(RECT* rect, uint8_t r, uint8_t g, uint8_t b);
int LoadImage(RECT* rect, const uint32_t* p);
int StoreImage(RECT* rect, uint32_t* p);
OT_TYPE* ClearOTag(OT_TYPE* ot, int n);
OT_TYPE* ClearOTagR(OT_TYPE* ot, int n);
void DrawOTag(const void* p);
void DrawOTagEnv(const void* p, DRAWENV* env);
void DrawPrim(const void* p);
