// Script sprites: the flip-book puffs and fading flashes room scripts put into
// the field. A fixed pool, stepped and drawn once a field frame after the
// process slots; each live sprite is one camera-facing textured quad.
#include <cstdint>

#include "boot/field/game_state.h"
#include "fieldfx/fieldfx.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "math/geometry.h"
#include "render/camera.h"

namespace {

// Spawns never take the pool's first array record (the last walk position).
constexpr int kSpawnReach = kFieldScriptSpritePool - 2;

// The slot's packet buffer, and the last offset at which a whole quad fits.
constexpr int32_t kPacketBufferBytes = 57344;
constexpr int32_t kQuadBytes = static_cast<int32_t>(sizeof(POLY_FT4));
static_assert(kQuadBytes == 56);
constexpr int32_t kLastQuadOffset = kPacketBufferBytes - kQuadBytes;

constexpr int kOrderingEntries = 4096;
constexpr unsigned kGteRtps = 0x180001;
constexpr unsigned kGteSxy2 = 14;
constexpr unsigned kGteSz3 = 19;

// Cells live on the 4-bit page at (256, 256); a sprite adds to the picture.
constexpr int kPageX = 256, kPageY = 256, kPage4Bit = 0, kBlendAdd = 1;
constexpr int kClutX = 304, kFlipBookClutY = 479, kFadeClutY = 476;
constexpr uint8_t kFlipBookV = 208, kFadeU = 192, kFadeV = 202;
constexpr uint8_t kFlipBookGrey = 128;
constexpr uint8_t kCellStep = 16, kLastCell = 48;
constexpr int16_t kFadeFull = 255;

struct ScriptSpriteDraw {
    uint8_t r, g, b;
    uint8_t u, v;
    uint16_t clut;
    uint16_t tpage;
    int16_t x, y, z, pad;
    int16_t size;
};

FieldScriptSprite s_pool[kFieldScriptSpritePool];
ScriptSpriteDraw s_draw;

uint8_t Darken(uint8_t channel, int16_t fade) {
    const int v = channel - fade;
    return static_cast<uint8_t>(v < 0 ? 0 : v);
}

void FillDraw(const FieldScriptSprite& s) {
    s_draw.x = s.x;
    s_draw.y = s.y;
    s_draw.z = s.z;
    s_draw.pad = 0;
    s_draw.size = s.size;
    s_draw.tpage = GetTPage(kPage4Bit, kBlendAdd, kPageX, kPageY);
    if (s.mode == 0) {
        s_draw.r = s_draw.g = s_draw.b = kFlipBookGrey;
        s_draw.u = s.cell;
        s_draw.v = kFlipBookV;
        s_draw.clut = GetClut(kClutX, kFlipBookClutY);
    } else {
        s_draw.r = Darken(s.r, s.fade);
        s_draw.g = Darken(s.g, s.fade);
        s_draw.b = Darken(s.b, s.fade);
        s_draw.u = kFadeU;
        s_draw.v = kFadeV;
        s_draw.clut = GetClut(kClutX, kFadeClutY);
    }
}

void End(FieldScriptSprite& s) {
    s.active = 0;
    --g_FieldFxScriptSpriteCount;
}

// One frame of a live sprite; true when it is still drawn this frame.
bool Step(FieldScriptSprite& s) {
    if (s.mode == 0) {
        if (s.active != 1) return false;
        if (s.remaining > 0) {
            --s.remaining;
            return true;
        }
        s.cell = static_cast<uint8_t>(s.cell + kCellStep);
        s.remaining = s.delay;
        if (s.cell > kLastCell) {
            s.cell = 0;
            End(s);
            return false;
        }
        return true;
    }
    if (s.mode == 1) {
        if (s.active == 1) {
            s.fade = static_cast<int16_t>(s.fade + s.delay);
            if (s.fade > kFadeFull) {
                s.fade = kFadeFull;
                s.active = 2;
            }
            return true;
        }
        s.fade = static_cast<int16_t>(s.fade - s.delay);
        if (s.fade < 0) {
            s.fade = 0;
            End(s);
            return false;
        }
        return true;
    }
    return false;
}

// Records the float position of the packet's screen word at `xy` (x, then y).
void StoreCorner(int16_t* xy, double x, double y, float w) {
    const uint32_t word = static_cast<uint16_t>(xy[0]) | static_cast<uint32_t>(static_cast<uint16_t>(xy[1])) << 16;
    Lumo_GteStorePgxpVertex(xy, word, static_cast<float>(x), static_cast<float>(y), w);
}

}  // namespace

FieldScriptSprite* g_FieldFxScriptSpriteList;
int16_t g_FieldFxScriptSpriteCount;

void FieldFx_ClearScriptSprites() {
    g_FieldFxScriptSpriteList = &s_pool[kFieldScriptSpritePool - 1];
    for (FieldScriptSprite& s : s_pool) s.active = 0;
    g_FieldFxScriptSpriteCount = 0;
}

void FieldFx_SpawnScriptSprite(const int16_t* position, int32_t mode, int32_t size, int32_t frame_delay, int32_t r,
                               int32_t g, int32_t b) {
    FieldScriptSprite* list = g_FieldFxScriptSpriteList;
    if (position == nullptr || list == nullptr) return;
    // The count always equals the live records, so among the first count + 1
    // walk positions one is free unless 21 sprites already live.
    const int count = g_FieldFxScriptSpriteCount;
    const int looked = count + 1 < kSpawnReach + 1 ? count + 1 : kSpawnReach + 1;
    int at = 0;
    while (at < looked && (list - at)->active != 0) ++at;
    const bool free = at < looked && at <= count;
    FieldScriptSprite& s = free ? *(list - at) : *list;

    s.mode = static_cast<uint8_t>(mode);
    s.x = position[0];
    s.y = position[1];
    s.z = position[2];
    s.delay = static_cast<uint8_t>(frame_delay);
    s.remaining = s.delay;
    s.cell = 0;
    s.fade = 0;
    s.size = static_cast<int16_t>(size);
    s.r = static_cast<uint8_t>(r);
    s.g = static_cast<uint8_t>(g);
    s.b = static_cast<uint8_t>(b);
    s.active = 1;
    if (free) ++g_FieldFxScriptSpriteCount;
}

void FieldFx_UpdateScriptSprites() {
    FieldScriptSprite* list = g_FieldFxScriptSpriteList;
    if (list == nullptr) return;
    // Every record is visited: a sprite that ends early in the walk must not
    // keep a later one from its frame.
    for (int at = 0; at < kFieldScriptSpritePool; ++at) {
        FieldScriptSprite& s = *(list - at);
        if (s.active == 0) continue;
        FillDraw(s);
        if (Step(s)) FieldFx_EmitScriptSpriteQuad();
    }
}

void FieldFx_EmitScriptSpriteQuad() {
    const int slot = g_ActiveDrawSlot;
    if (slot != 0 && slot != 1) return;
    const auto* view = reinterpret_cast<const GteMatrix*>(g_GeomScroll.position.matrixWords);
    const int32_t* distance = g_GeomScroll.position.projectionDistance;
    OT_TYPE* ordering = g_GameState.render_buffers.ordering[slot];
    uint8_t* buffer = g_GameState.render_buffers.animation[slot];
    if (view == nullptr || distance == nullptr || ordering == nullptr || buffer == nullptr) return;

    const int32_t offset = g_DrawPacketOffset;
    if (offset < 0 || offset > kLastQuadOffset) return;
    auto* quad = reinterpret_cast<POLY_FT4*>(buffer + offset);
    g_DrawPacketOffset = offset + kQuadBytes;

    Lumo_GteSetPgxpEffectMode(1);
    SetRotMatrix(view);
    SetTransMatrix(view);
    const GteShortVector at{s_draw.x, s_draw.y, s_draw.z, 0};
    Lumo_GteLdv0(&at);
    Lumo_GteCommand(kGteRtps);
    const uint32_t sxy = Lumo_GteDataRead(kGteSxy2);
    const int32_t sz = static_cast<int32_t>(Lumo_GteDataRead(kGteSz3) & 0xFFFF);
    float px = 0, py = 0, pw = 0;
    const bool precise = Lumo_GteGetLastPgxpVertex(&px, &py, &pw) != 0;
    Lumo_GteSetPgxpEffectMode(0);

    const int32_t h = *distance;
    const int32_t d = 16 * sz + h;
    if (d == 0) return;
    // The product wraps at 32 bits as the console's multiply does.
    const auto scaled = static_cast<int32_t>(static_cast<uint32_t>(s_draw.size) * 32u * static_cast<uint32_t>(h));
    const int32_t half = (scaled / d) / 2;
    const int32_t sx = static_cast<int16_t>(sxy & 0xFFFF);
    const int32_t sy = static_cast<int16_t>(sxy >> 16);

    SetPolyFT4(quad);
    SetSemiTrans(quad, 1);
    quad->r0 = s_draw.r;
    quad->g0 = s_draw.g;
    quad->b0 = s_draw.b;
    const auto left = static_cast<int16_t>(sx - half), right = static_cast<int16_t>(sx + half);
    const auto top = static_cast<int16_t>(sy - half), bottom = static_cast<int16_t>(sy + half);
    quad->x0 = left, quad->y0 = top;
    quad->x1 = right, quad->y1 = top;
    quad->x2 = left, quad->y2 = bottom;
    quad->x3 = right, quad->y3 = bottom;
    const auto u1 = static_cast<uint8_t>(s_draw.u + 16), v1 = static_cast<uint8_t>(s_draw.v + 16);
    quad->u0 = s_draw.u, quad->v0 = s_draw.v;
    quad->u1 = u1, quad->v1 = s_draw.v;
    quad->u2 = s_draw.u, quad->v2 = v1;
    quad->u3 = u1, quad->v3 = v1;
    quad->clut = s_draw.clut;
    quad->tpage = s_draw.tpage;
    quad->pad1 = quad->pad2 = 0;

    const double precise_d = 16.0 * pw + h;
    if (precise && precise_d != 0) {
        // The same size rule on the float depth, so the sprite grows and
        // shrinks smoothly with its smooth position.
        const double fh = (s_draw.size * 32.0 * h) / precise_d / 2.0;
        Lumo_GteSetPgxpEffectMode(1);
        StoreCorner(&quad->x0, px - fh, py - fh, pw);
        StoreCorner(&quad->x1, px + fh, py - fh, pw);
        StoreCorner(&quad->x2, px - fh, py + fh, pw);
        StoreCorner(&quad->x3, px + fh, py + fh, pw);
        Lumo_GteSetPgxpEffectMode(0);
    }

    const int32_t entry = sz / 4 - 8;
    if (entry < 0 || entry >= kOrderingEntries) return;
    AddPrim(&ordering[entry], quad);
}
