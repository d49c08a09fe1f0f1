// The title's image nodes: a pool of eight small pictures (title line,
// press-Start prompt, list rows, EX row, cursor) that steppers fade and slide
// every frame and blenders draw into the page's overlay, which the title then
// uploads over the static picture.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "menu_memcard/title_screen.h"

MemcardImageNode g_MemcardImageNodePool[kMemcardImageNodeCount];
MemcardImageNode* g_MemcardFreeImageNodes = nullptr;
MemcardImageNode* g_MemcardPendingNodeHead = nullptr;
MemcardImageNode* g_MemcardPendingNodeTail = nullptr;
MemcardImageNode* g_MemcardActiveNodeHead = nullptr;
MemcardImageNode* g_MemcardActiveNodeTail = nullptr;

namespace {

// The EX row: an 84 x 24 picture that unrolls from the right (progress
// 0-84), at rest on screen row 140.
constexpr int kExWidth = 84;
constexpr int kExHeight = 24;
constexpr int kExRestY = 140;
constexpr int kExRestProgress = 60;

// The screen area the overlay can cover: the picture's rows.
constexpr int kScreenWidth = kTitlePictureWidth;
constexpr int kScreenTop = kTitlePictureTop;
constexpr int kScreenBottom = kTitlePictureTop + kTitlePictureHeight;  // exclusive

constexpr int kListEndRestY = 180;
constexpr int kCursorKind = 7;
constexpr int kPromptKind = 2;

// The image's size as stored (width in 16-bit units). The image may sit on
// any byte of the load buffer.
void ImageSize(const MemcardImage* image, int16_t* width_units, int16_t* height) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(image);
    std::memcpy(width_units, bytes + 16, 2);
    std::memcpy(height, bytes + 18, 2);
}

uint32_t LoadWord(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// A drawn colour byte: the larger of what is there and the faded one.
inline void Lighten(uint8_t* dest, int32_t intensity, uint8_t byte) {
    const int32_t faded = intensity * int32_t(byte) / 256;
    if (faded > int32_t(*dest)) *dest = uint8_t(faded);
}

MemcardImageNode* FindKind(int32_t kind) {
    for (MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next)
        if (n->kind == kind) return n;
    for (MemcardImageNode* n = g_MemcardPendingNodeHead; n != nullptr; n = n->next)
        if (n->kind == kind) return n;
    return nullptr;
}

int CountFree() {
    int n = 0;
    for (const MemcardImageNode* f = g_MemcardFreeImageNodes; f != nullptr; f = f->next) ++n;
    return n;
}

// Plain blend of `node`, each colour byte handed to `put(column, row,
// channel, byte)` with its place in the node. A picture row is width x 3 / 4
// whole words; a zero word is transparent.
template <typename Put>
void ForEachPlainByte(const MemcardImageNode* node, int row_begin, int row_end, Put put) {
    const int32_t words = int32_t(node->width) * 3 / 4;
    if (words <= 0 || node->image == nullptr) return;
    const uint8_t* src = MemcardImage_Pixels(node->image);
    for (int row = row_begin; row < row_end; ++row) {
        const uint8_t* line = src + size_t(row) * size_t(words) * 4;
        for (int32_t w = 0; w < words; ++w) {
            if (LoadWord(line + w * 4) == 0) continue;
            for (int b = 0; b < 4; ++b) {
                const int32_t k = w * 4 + b;
                put(k / 3, row, k % 3, line[k]);
            }
        }
    }
}

// Rolled blend of the EX row at progress p = targetY, each pixel handed to
// `put(column, row, source pixel)` with its place relative to the node.
template <typename Put>
void ForEachRolledPixel(const MemcardImageNode* node, Put put) {
    if (node->image == nullptr) return;
    const uint8_t* src = MemcardImage_Pixels(node->image);
    auto pixel = [src](int row, int column) { return src + (size_t(row) * kExWidth + size_t(column)) * 3; };
    const int64_t p = node->targetY;
    // The unrolled part, straight: its rows start on screen row 140.
    const int64_t first = p <= kExRestProgress ? kExRestProgress - p : 0;
    for (int i = 0; i < kExHeight; ++i) {
        const int64_t n = std::min<int64_t>(p + kExHeight - i, kExWidth);
        for (int64_t c = 0; c < n; ++c) put(c, first + i, pixel(i, int(c)));
    }
    // The rest, still rolled: turned a quarter, from p pixels to the right,
    // the picture's last row first; one screen row a column of the picture.
    if (p < kExWidth) {
        const int64_t steps = std::min<int64_t>(kExWidth - p, kExWidth);
        for (int64_t k = 0; k < steps; ++k) {
            const int64_t n = std::min<int64_t>(kExWidth - p - k, kExHeight);
            for (int64_t j = 0; j < n; ++j) put(p + j, k, pixel(kExHeight - 1 - int(j), kExWidth - 1 - int(k)));
        }
    }
}

// The rows below the node's place that the rolled blend draws at progress p
// (0-84); -1 outside that range.
int32_t RolledHeight(int32_t p) {
    if (p < 0 || p > kExWidth) return -1;
    return p <= kExRestProgress ? kExWidth - p : kExHeight;
}

struct Box {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    int32_t Width() const { return x1 - x0; }
    int32_t Height() const { return y1 - y0; }
    void Join(const Box& o) {
        if (o.Empty()) return;
        if (Empty()) {
            *this = o;
            return;
        }
        x0 = std::min(x0, o.x0);
        y0 = std::min(y0, o.y0);
        x1 = std::max(x1, o.x1);
        y1 = std::max(y1, o.y1);
    }
    bool Contains(int32_t x, int32_t y, int32_t w, int32_t h) const {
        return x >= x0 && y >= y0 && int64_t(x) + w <= x1 && int64_t(y) + h <= y1;
    }
};

Box FromRect(const RECT& r) { return Box{r.x, r.y, int32_t(r.x) + r.w, int32_t(r.y) + r.h}; }

RECT ToRect(const Box& b) {
    if (b.Empty()) return RECT{0, 0, 0, 0};
    return RECT{int16_t(b.x0), int16_t(b.y0), int16_t(b.Width()), int16_t(b.Height())};
}

// A box cut to the picture's rows of the screen.
Box ClipToScreen(Box b) {
    b.x0 = std::max(b.x0, 0);
    b.y0 = std::max(b.y0, kScreenTop);
    b.x1 = std::min(b.x1, kScreenWidth);
    b.y1 = std::min(b.y1, kScreenBottom);
    return b;
}

// Rebuilds the box's part of the overlay from the title picture, black
// where there is none.
void RebuildFromPicture(uint8_t* overlay, const Box& box) {
    const MemcardImage* picture = MenuCard_TitleImage(0);
    const size_t row_bytes = size_t(box.Width()) * 3;
    for (int32_t y = box.y0; y < box.y1; ++y) {
        uint8_t* dest = overlay + size_t(y - box.y0) * row_bytes;
        if (picture == nullptr) {
            std::memset(dest, 0, row_bytes);
            continue;
        }
        const uint8_t* src = MemcardImage_Pixels(picture) + size_t(y - kScreenTop) * kTitlePictureWidth * 3 +
                             size_t(box.x0) * 3;
        std::memcpy(dest, src, row_bytes);
    }
}

// Draws the part of `node` inside `box` (a node partly outside it: the
// blender's own stepping would run off the overlay).
void BlendClipped(MemcardImageNode* node, uint8_t* overlay, const Box& box) {
    const size_t row_bytes = size_t(box.Width()) * 3;
    auto at = [&](int64_t sx, int64_t sy) -> uint8_t* {
        if (sx < box.x0 || sx >= box.x1 || sy < box.y0 || sy >= box.y1) return nullptr;
        return overlay + size_t(sy - box.y0) * row_bytes + size_t(sx - box.x0) * 3;
    };
    if (node->update == MenuCard_BlendImage) {
        // Only the rows that can lie inside the box.
        const int32_t first = std::max<int32_t>(0, box.y0 - node->y);
        const int32_t last = std::min<int32_t>(node->height, box.y1 - node->y);
        ForEachPlainByte(node, first, last, [&](int32_t column, int32_t row, int32_t channel, uint8_t byte) {
            if (uint8_t* d = at(node->x + column, node->y + row)) Lighten(d + channel, node->intensity, byte);
        });
    } else if (node->update == MenuCard_BlendRotatedImage) {
        ForEachRolledPixel(node, [&](int64_t column, int64_t row, const uint8_t* px) {
            if (uint8_t* d = at(node->x + column, node->y + row))
                for (int c = 0; c < 3; ++c) Lighten(d + c, node->intensity, px[c]);
        });
    }
    // Any other blender only knows the box's layout for a node inside it.
}

}  // namespace

void MenuCard_ResetImageNodes() {
    for (int i = 0; i < kMemcardImageNodeCount; ++i) {
        g_MemcardImageNodePool[i] = MemcardImageNode{};
        g_MemcardImageNodePool[i].next = i + 1 < kMemcardImageNodeCount ? &g_MemcardImageNodePool[i + 1] : nullptr;
    }
    g_MemcardFreeImageNodes = &g_MemcardImageNodePool[0];
    g_MemcardPendingNodeHead = g_MemcardPendingNodeTail = nullptr;
    g_MemcardActiveNodeHead = g_MemcardActiveNodeTail = nullptr;
}

void MenuCard_FinishImageNodeFrame() {
    MemcardImageNode* prev = nullptr;
    for (MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr;) {
        MemcardImageNode* next = n->next;
        if (n->freePending) {
            if (prev != nullptr) prev->next = next;
            else g_MemcardActiveNodeHead = next;
            if (g_MemcardActiveNodeTail == n) g_MemcardActiveNodeTail = prev;
            n->next = g_MemcardFreeImageNodes;
            g_MemcardFreeImageNodes = n;
        } else {
            prev = n;
        }
        n = next;
    }
    if (g_MemcardPendingNodeHead != nullptr) {
        if (g_MemcardActiveNodeTail != nullptr) g_MemcardActiveNodeTail->next = g_MemcardPendingNodeHead;
        else g_MemcardActiveNodeHead = g_MemcardPendingNodeHead;
        g_MemcardActiveNodeTail = g_MemcardPendingNodeTail;
        g_MemcardPendingNodeHead = g_MemcardPendingNodeTail = nullptr;
    }
}

MemcardImageNode* MenuCard_CreateImageNode(int32_t kind) {
    if (kind > kMemcardImageNodeCount - 1) return nullptr;
    MemcardImageNode* node = g_MemcardFreeImageNodes;
    if (node == nullptr) return nullptr;
    g_MemcardFreeImageNodes = node->next;
    *node = MemcardImageNode{};
    if (g_MemcardPendingNodeTail != nullptr) g_MemcardPendingNodeTail->next = node;
    else g_MemcardPendingNodeHead = node;
    g_MemcardPendingNodeTail = node;

    node->kind = kind;
    node->image = MenuCard_TitleImage(kind);
    if (const MemcardImagePreset* preset = MenuCard_TitlePreset(kind)) {
        node->x = int16_t(preset->x);
        node->y = int16_t(preset->y);
        node->parameter = preset->parameter;
    }
    if (node->image != nullptr) {
        int16_t width_units, height;
        ImageSize(node->image, &width_units, &height);
        node->width = int16_t(width_units * 2 / 3);
        node->height = height;
    }
    node->targetY = node->y;
    node->stepY = -16;
    node->update = MenuCard_BlendImage;
    node->draw = MenuCard_UpdateFadeCounter;
    return node;
}

MemcardImageNode* MenuCard_CreateFadeImageNode() { return MenuCard_CreateImageNode(kPromptKind); }

MemcardImageNode* MenuCard_CreateFixedImageNode() {
    MemcardImageNode* node = MenuCard_CreateImageNode(4);
    if (node == nullptr) return nullptr;
    node->update = MenuCard_BlendImage;
    node->draw = MenuCard_AdvanceFade;
    node->intensity = 0;
    node->targetY = 0;
    node->stepY = 0;
    return node;
}

void MenuCard_CreateImageGroup() {
    if (CountFree() < 5) return;
    if (MemcardImageNode* cursor = MenuCard_CreateImageNode(kCursorKind)) {
        cursor->update = MenuCard_BlendImage;
        cursor->draw = nullptr;
        cursor->intensity = 0;
    }
    MenuCard_CreateImageNode(3);
    MenuCard_CreateFixedImageNode();
    if (MemcardImageNode* end = MenuCard_CreateImageNode(5)) end->field14 = MenuCard_InitFadeForNode;
    if (MemcardImageNode* ex = MenuCard_CreateImageNode(6)) {
        ex->update = MenuCard_BlendRotatedImage;
        ex->draw = MenuCard_UpdateFadeDisplay;
        ex->targetY = 0;
        ex->stepY = 0;
    }
}

void MenuCard_UpdateFadeCounter(MemcardImageNode* node) {
    node->y = int16_t(node->targetY + node->stepY);
    node->intensity = 256 - 16 * std::abs(node->stepY);
    if (node->stepY != 0) ++node->stepY;
    if (node->field14 != nullptr && node->stepY == node->parameter) node->field14(node);
    if (node->stepY > 15) node->freePending = 1;
}

void MenuCard_AdvanceFade(MemcardImageNode* node) {
    if ((node->intensity <= 0 && node->targetY < 0) || (node->intensity >= 256 && node->targetY > 0))
        node->targetY = 0;
    else
        node->intensity += node->targetY;
}

void MenuCard_DecreaseFade(MemcardImageNode* node) {
    node->intensity -= 16;
    if (node->intensity <= 0) {
        node->intensity = 0;
        node->targetY = 0;
        node->stepY = 0;
    }
}

void MenuCard_StepFadeToImages(MemcardImageNode* node) {
    const int32_t before = node->intensity;
    node->intensity -= 16;
    if (before == 144) MenuCard_CreateImageGroup();
    if (node->intensity <= 0) node->freePending = 1;
}

void MenuCard_UpdateFadeDisplay(MemcardImageNode* node) {
    if (node->targetY >= 1 && node->targetY <= kExWidth - 1) ++node->targetY;
    if (node->intensity < 256) node->intensity += 8 * node->stepY;
    if (node->intensity == 0 || node->intensity == 256) node->stepY = 0;
    if (node->targetY > kExRestProgress) {
        node->y = int16_t(kExRestY);
        node->height = int16_t(kExHeight);
    } else {
        node->y = int16_t(node->targetY + (kExRestY - kExRestProgress));
        node->height = int16_t(kExWidth - node->targetY);
    }
}

void MenuCard_InitFadeForNode(MemcardImageNode* node) {
    node->y = int16_t(kListEndRestY);
    node->field14 = nullptr;
    node->draw = nullptr;
    node->targetY = 0;
    if (MemcardImageNode* cursor = FindKind(kCursorKind)) cursor->intensity = 256;
}

void MenuCard_AttachFadePayload(MemcardImageNode*) {
    if (MemcardImageNode* prompt = FindKind(kPromptKind)) prompt->draw = MenuCard_StepFadeToImages;
}

void MenuCard_BlendImage(MemcardImageNode* node, uint8_t* dest, int32_t padding_words, int32_t) {
    const int32_t words = int32_t(node->width) * 3 / 4;
    const size_t pitch = size_t(words + padding_words) * 4;
    ForEachPlainByte(node, 0, node->height, [&](int32_t column, int32_t row, int32_t channel, uint8_t byte) {
        Lighten(dest + size_t(row) * pitch + size_t(column) * 3 + size_t(channel), node->intensity, byte);
    });
}

void MenuCard_BlendRotatedImage(MemcardImageNode* node, uint8_t* dest, int32_t, int32_t stride_words) {
    const size_t pitch = size_t(stride_words) * 4;
    ForEachRolledPixel(node, [&](int64_t column, int64_t row, const uint8_t* px) {
        uint8_t* d = dest + size_t(row) * pitch + size_t(column) * 3;
        for (int c = 0; c < 3; ++c) Lighten(d + c, node->intensity, px[c]);
    });
}

void MenuCard_RedrawImageNodes() {
    for (MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next)
        if (n->draw != nullptr) n->draw(n);

    MemcardScreenBuffer* screen = g_MemcardCurrentScreen;
    if (screen == nullptr) return;

    // What the nodes cover now, and with what they covered on this page's
    // last turn (rebuilt from the picture, so a moved node leaves no trail).
    // Presets come from the disc: the box keeps to the picture's rows and to
    // what the overlay holds.
    Box nodes;
    for (const MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next)
        nodes.Join(Box{n->x, n->y, int32_t(n->x) + n->width, int32_t(n->y) + n->height});
    nodes = ClipToScreen(nodes);
    Box box = nodes;
    box.Join(ClipToScreen(FromRect(screen->dirty)));
    if (!box.Empty()) {
        // The blenders step their rows in whole words and the upload halves
        // the 24-bit x into 16-bit units, so the box keeps to 4-pixel
        // columns: a preset off them would slant every node after the first.
        box.x0 &= ~3;
        box.x1 = (box.x1 + 3) & ~3;
        const int32_t rows_held = int32_t(kMemcardOverlayBytes / (size_t(box.Width()) * 3));
        box.y1 = std::min(box.y1, box.y0 + rows_held);
    }

    if (!box.Empty()) {
        uint8_t* overlay = screen->overlayImage;
        RebuildFromPicture(overlay, box);
        const int32_t stride = box.Width() * 3 / 4;
        for (MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next) {
            if (n->update == nullptr) continue;
            // Where the blender draws: the node's size, or for the EX row
            // the size its progress unrolls.
            int32_t width = n->width, height = n->height;
            if (n->update == MenuCard_BlendRotatedImage) {
                width = kExWidth;
                height = RolledHeight(n->targetY);
            }
            // A node whose rows are not whole words draws pixel by pixel.
            const bool inside = height >= 0 && width % 4 == 0 && box.Contains(n->x, n->y, width, height);
            if (inside) {
                uint8_t* dest = overlay + (size_t(n->y - box.y0) * size_t(box.Width()) + size_t(n->x - box.x0)) * 3;
                n->update(n, dest, (box.Width() - n->width) * 3 / 4, stride);
            } else {
                BlendClipped(n, overlay, box);
            }
        }
    }
    screen->overlay = ToRect(box);
    screen->dirty = ToRect(nodes);
}
