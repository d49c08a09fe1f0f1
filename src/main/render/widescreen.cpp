// Widescreen: how far the room's pre-rendered picture really reaches beyond
// the console's 320 columns, measured while its tiles are linked, and the
// marker commands that tell the renderer which primitives form the field
// layer (shifted by the camera's sub-pixel offset) and which form the 2D
// overlay kept centred at 4:3.
#include "render/widescreen.h"

#include <algorithm>

#include "libgpu/libgpu.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/video_settings.h"
#include "platform/render/widescreen.h"
#include "render/background.h"
#include "render/camera.h"
#include "render/hd_background.h"

namespace {

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr int kTileSize = 16;
constexpr int kBands = 14;  // 224 rows
constexpr int kScreenWidth = 320;
constexpr int kWidestLeft = -96;
constexpr int kWidestRight = 416;
// Columns at each side whose common bands start the walk outwards.
constexpr int kEdgeColumns = 8;
// A channel above this (of 31) is more than the black of the screen's edges.
constexpr int kDarkLimit = 2;

constexpr unsigned kFieldCommand = 0x1D;
constexpr unsigned kCentredCommand = 0x1E;
constexpr int kFieldFirstEntry = 4095;
constexpr int kFieldLastEntry = 7;  // below every background tile (depth 8 on)

// One marker packet: a single command word.
struct MarkerPacket {
    P_TAG link;
    uint32_t command;
    uint32_t unused;
};

// The camera's sub-pixel shift the field layer of a buffer is drawn with.
struct FieldShift {
    int32_t active;
    float dx, dy;
    int32_t camera_x;
};

WidescreenCover s_WidescreenCover[2];
FieldShift s_FieldShift[2];
MarkerPacket s_FieldSubpixel[2][2];
MarkerPacket s_WidescreenCentred[2][2];
bool s_FieldCommandRegistered = false;
bool s_CentredCommandRegistered = false;
RenderCameraSubpixelSource s_CameraSubpixel = Render_GetCameraSubpixel;

// The renderer's copy of video memory as the tile's texture reads it.
// Addresses wrap around video memory as the GPU's do; false when a word the
// copy does not know is needed.
struct VramReader {
    const uint16_t* pixels;
    const uint8_t* known;

    bool Word(int x, int y, uint16_t* out) const {
        const size_t at =
            static_cast<size_t>(y & (kVramHeight - 1)) * kVramWidth + static_cast<size_t>(x & (kVramWidth - 1));
        if (!known[at]) return false;
        *out = pixels[at];
        return true;
    }
};

struct TileTexture {
    int page_x, page_y;  // pixels
    int depth;           // 0 4-bit, 1 8-bit, 2 15-bit
    int clut_x, clut_y;
    int u, v;
};

// The colour of texel (u + i, v + r); texels wrap at 256 inside the page.
bool Texel(const VramReader& vram, const TileTexture& t, int i, int r, uint16_t* colour) {
    const int u = (t.u + i) & 0xFF;
    const int y = t.page_y + ((t.v + r) & 0xFF);
    if (t.depth == 2) return vram.Word(t.page_x + u, y, colour);
    uint16_t word;
    int index;
    if (t.depth == 0) {
        if (!vram.Word(t.page_x + u / 4, y, &word)) return false;
        index = (word >> ((u & 3) * 4)) & 0xF;
    } else {
        if (!vram.Word(t.page_x + u / 2, y, &word)) return false;
        index = (word >> ((u & 1) * 8)) & 0xFF;
    }
    return vram.Word(t.clut_x + index, t.clut_y, colour);
}

bool Lit(uint16_t c) { return (c & 31) > kDarkLimit || ((c >> 5) & 31) > kDarkLimit || ((c >> 10) & 31) > kDarkLimit; }

// The tile's drawn columns [first, last) and its lit columns (bit i = column
// i), each column read down to its first lit texel. A tile inside the screen
// (x 1..303) stops a column at its first drawn texel: the walk outwards never
// asks whether those columns are lit. False when the texture cannot be read.
bool MeasureTile(int32_t x, const RenderTilePacket* sprite, const RenderTexturePagePacket* page, int* first,
                 int* last, uint16_t* lit) {
    uint8_t* known = nullptr;
    const VramReader vram{Lumo_GpuGetVramCopy(&known), known};
    const uint32_t mode = page->command;
    TileTexture t{};
    t.depth = static_cast<int>((mode >> 7) & 3);
    if (vram.pixels == nullptr || t.depth == 3) return false;
    t.page_x = static_cast<int>(mode & 0xF) * 64;
    t.page_y = static_cast<int>((mode >> 4) & 1) * 256;
    t.clut_x = (sprite->clut & 0x3F) * 16;
    t.clut_y = (sprite->clut >> 6) & 0x1FF;
    t.u = sprite->u;
    t.v = sprite->v;
    const bool inside = x >= 1 && x <= 303;
    for (int i = 0; i < kTileSize; i++) {
        for (int r = 0; r < kTileSize; r++) {
            uint16_t c;
            if (!Texel(vram, t, i, r, &c)) return false;
            if (c == 0) continue;
            *first = std::min(*first, i);
            *last = i + 1;
            if (Lit(c)) {
                *lit |= static_cast<uint16_t>(1u << i);
                break;
            }
            if (inside) break;
        }
    }
    return true;
}

void RegisterOnce(bool* registered, unsigned opcode, LumoGpuCommandHandler handler) {
    if (*registered) return;
    Lumo_GpuRegisterCommandHandler(opcode, handler, nullptr);
    *registered = true;
}

void Link(OT_TYPE* ordering, int entry, MarkerPacket* packet, uint32_t command) {
    packet->link.len = 1;
    packet->command = command;
    packet->unused = 0;
    AddPrim(&ordering[entry], packet);
}

}  // namespace

void Render_AddWidescreenTile(int32_t slot, int32_t x, int32_t y, const RenderTilePacket* sprite,
                              const RenderTexturePagePacket* page) {
    if (!Lumo_VideoGetWidescreen()) return;
    int first = kTileSize, last = 0;
    uint16_t lit = 0;
    if (!MeasureTile(x, sprite, page, &first, &last, &lit)) {
        // Nothing known about the texture: assume the tile shows everywhere.
        first = 0;
        last = kTileSize;
        lit = 0xFFFF;
    }
    WidescreenCover& cover = s_WidescreenCover[slot];
    for (int b = 0; b < kBands; b++) {
        const int middle = b * kTileSize + kTileSize / 2;
        if (middle < y || middle >= y + kTileSize) continue;
        const uint16_t bit = static_cast<uint16_t>(1u << b);
        for (int i = 0; i < kTileSize; i++) {
            const int column = x + i - kWidescreenCoverLeft;
            if (column < 0 || column >= kWidescreenCoverColumns) continue;
            cover.tiled[column] |= bit;
            if (i >= first && i < last) cover.bands[column] |= bit;
            if (lit & (1u << i)) cover.lit[column] |= bit;
        }
    }
    cover.tiles++;
}

const WidescreenCover* Render_GetWidescreenCover(int32_t slot) { return &s_WidescreenCover[slot]; }

void Render_GetWidescreenPicture(int32_t slot, int32_t* left, int32_t* right) {
    *left = 0;
    *right = kScreenWidth;
    const WidescreenCover& cover = s_WidescreenCover[slot];
    if (cover.tiles == 0) return;
    auto at = [](int column) { return column - kWidescreenCoverLeft; };

    // A column beyond the edge belongs to the picture while it continues some
    // of the bands the edge shows, and no band it drops was lit up to it (a
    // lit band ending there is where the picture visibly stops).
    uint16_t open = 0xFFFF;
    for (int c = 0; c < kEdgeColumns; c++) open &= cover.tiled[at(c)];
    while (*left > kWidestLeft) {
        const uint16_t next = cover.bands[at(*left - 1)];
        if ((next & open) == 0 || (open & ~next & cover.lit[at(*left)]) != 0) break;
        open &= next;
        --*left;
    }

    open = 0xFFFF;
    for (int c = kScreenWidth - kEdgeColumns; c < kScreenWidth; c++) open &= cover.tiled[at(c)];
    while (*right < kWidestRight) {
        const uint16_t next = cover.bands[at(*right)];
        if ((next & open) == 0 || (open & ~next & cover.lit[at(*right - 1)]) != 0) break;
        open &= next;
        ++*right;
    }
}

void Render_CommitWidescreenPicture(int32_t slot, int32_t buffer_y) {
    if (buffer_y >= 0 && Lumo_VideoGetWidescreen()) {
        int32_t left, right;
        Render_GetWidescreenPicture(slot, &left, &right);
        int32_t hd_left, hd_right;
        if (s_WidescreenCover[slot].tiles > 0 && Render_GetHdWidescreenPicture(&hd_left, &hd_right)) {
            left = std::min(left, hd_left);
            right = std::max(right, hd_right);
        }
        const FieldShift& shift = s_FieldShift[slot];
        if (shift.active) {
            Lumo_VideoSetWidescreenPictureShifted(buffer_y, left, right, shift.dx, shift.dy, shift.camera_x);
        } else {
            Lumo_VideoSetWidescreenPicture(buffer_y, left, right);
        }
    }
    s_WidescreenCover[slot] = WidescreenCover{};
    s_FieldShift[slot] = FieldShift{};
}

void Render_LinkFieldSubpixel(int32_t slot, OT_TYPE* ordering) {
    s_FieldShift[slot] = FieldShift{};
    Render_LinkHdUnderlayBackdrop(slot, ordering);
    const bool wide = Lumo_VideoGetWidescreen() != 0;
    if (wide && s_WidescreenCover[slot].tiles > 0) Render_LinkHdWidescreenBackdrop(slot, ordering);
    // The fresh value is taken every frame, so that switching widescreen on
    // never finds one left from long ago.
    float dx, dy;
    int32_t camera_x;
    const bool fresh = s_CameraSubpixel(&dx, &dy, &camera_x) != 0;
    // Only the widescreen renderer draws the field layer apart: without it
    // the markers would mean nothing, and no span is sent either.
    if (!fresh || !wide) return;
    RegisterOnce(&s_FieldCommandRegistered, kFieldCommand, Render_FieldSubpixelCommand);
    Link(ordering, kFieldFirstEntry, &s_FieldSubpixel[slot][0], kFieldCommand << 24 | 1);
    Link(ordering, kFieldLastEntry, &s_FieldSubpixel[slot][1], kFieldCommand << 24);
    s_FieldShift[slot] = FieldShift{1, dx, dy, camera_x};
}

void Render_CentreWidescreenOverlay(int32_t slot, OT_TYPE* ordering, int32_t top_entry) {
    if (top_entry <= 0 || !Lumo_VideoGetWidescreen()) return;
    RegisterOnce(&s_CentredCommandRegistered, kCentredCommand, Render_WidescreenCentredCommand);
    Link(ordering, top_entry, &s_WidescreenCentred[slot][0], kCentredCommand << 24 | 1);
    Link(ordering, 0, &s_WidescreenCentred[slot][1], kCentredCommand << 24);
}

int Render_FieldSubpixelCommand(const uint64_t* words, int, void*) {
    Lumo_VideoSetWidescreenField(static_cast<int>(words[0] & 1));
    return 1;
}

int Render_WidescreenCentredCommand(const uint64_t* words, int, void*) {
    Lumo_VideoSetWidescreenCentred(static_cast<int>(words[0] & 1));
    return 1;
}

void Render_SetCameraSubpixelSourceForTest(RenderCameraSubpixelSource source) {
    s_CameraSubpixel = source ? source : Render_GetCameraSubpixel;
}
