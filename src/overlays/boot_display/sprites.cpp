// Sprite mode of the boot display: the picture, the letters and the closing
// block drawn as textured sprites through ordering tables, two frames in
// flight.
#include <cstdint>
#include <cstring>

#include "asset/tim.h"
#include "boot_display/boot_display.h"
#include "draw/text_layout.h"
#include "libetc/libetc.h"
#include "scene/special_scene_data.h"

// Builds each frame as a list of textured sprites in one of two slots. SelectFrameBuffers empties
// the current slot's ordering table and packet buffer and must run before anything is queued.
// StepImageSprite queues the picture and advances the shared decode, the letter and block routines
// queue theirs, and PresentSpriteFrame starts the drawing and changes slot. While one slot is
// being filled the graphics processor may still be drawing the other, so they share no packets or
// tables.
OT_TYPE* g_BootDisplayOrderingTable;
uint8_t* g_BootDisplayPrimitiveCursor;
uint8_t* g_BootDisplayPrimitiveEnd;
uint16_t g_BootDisplayTPage;
uint16_t g_BootDisplayClut;

// A texture page change and the sprite drawn with it.
struct BootDisplaySpritePacket {
    DR_TPAGE tpage;
    SPRT sprite;
};
static_assert(sizeof(BootDisplaySpritePacket) == kBootDisplaySpritePacketBytes);

namespace {

constexpr uint32_t kPrimitiveBufferBytes = BOOT_DISPLAY_SPRITE_CAPACITY * kBootDisplaySpritePacketBytes;  // 16800
// Two packet buffers of 16800 bytes follow offset 344064, which puts the tables at 377664. Two
// tables of 16 entries add 512 bytes and end at 378176.
constexpr uint32_t kOrderingTablesAt = kBootDisplaySecondFrameAt + 2 * kPrimitiveBufferBytes;
constexpr uint32_t kSpriteAreaEnd = kOrderingTablesAt + 2 * kBootDisplayOtEntries * sizeof(OT_TYPE);  // 378176
static_assert(kSpriteAreaEnd == 378176);
constexpr int kPictureCadence = 450;
constexpr int kFadeOutAt = 357;
constexpr int kLastSpritePicture = 29;
// Ordering-table entries: drawn from the last, so the picture lies under
// the closing block and the letters on top.
constexpr int kLetterEntry = 0, kBlockEntry = 1, kPictureEntry = 2;

int s_slot;
int s_shown = -1;  // the picture on the front canvas, -1 before the first
DISPENV s_disp[2];
DRAWENV s_draw[2];
uint8_t* s_primitives[2];
OT_TYPE* s_tables[2];
int s_fontU, s_fontV;

// Hands out the next packet of the current slot. The 301st request in a frame, or any before
// SelectFrameBuffers has run, fails the scene and returns null, so callers must test the result.
// The packet may hold an earlier frame's values, so callers set every field they rely on.
BootDisplaySpritePacket* TakePacket() {
    if (!g_BootDisplayPrimitiveCursor || g_BootDisplayPrimitiveCursor + kBootDisplaySpritePacketBytes > g_BootDisplayPrimitiveEnd) {
        BootDisplay_Fail();
        return nullptr;
    }
    auto* p = reinterpret_cast<BootDisplaySpritePacket*>(g_BootDisplayPrimitiveCursor);
    g_BootDisplayPrimitiveCursor += kBootDisplaySpritePacketBytes;
    return p;
}

void Queue(BootDisplaySpritePacket* p, int entry, uint16_t tpage) {
    SetDrawTPage(&p->tpage, 1, 0, tpage);
    // AddPrim puts a packet at the head of its entry's list, so the texture page change, added
    // second, is processed before its sprite. Swapping the two lines would draw the sprite with
    // the previous page.
    AddPrim(&g_BootDisplayOrderingTable[entry], &p->sprite);
    AddPrim(&g_BootDisplayOrderingTable[entry], &p->tpage);
}

}  // namespace

// The null pointers keep the other routines idle until set-up has run: SelectFrameBuffers returns
// at once, and presenting skips the drawing.
void BootDisplay_ResetSpriteState() {
    s_slot = 0;
    s_shown = -1;
    s_tables[0] = s_tables[1] = nullptr;
    g_BootDisplayOrderingTable = nullptr;
    g_BootDisplayPrimitiveCursor = g_BootDisplayPrimitiveEnd = nullptr;
}

void BootDisplay_InitSprite16(BootDisplaySpritePacket* p) {
    SetSprt(&p->sprite);
    SetSemiTrans(&p->sprite, 1);
    // 128 is the neutral level for a textured sprite and leaves the texture's colours as they are.
    p->sprite.r0 = p->sprite.g0 = p->sprite.b0 = 128;
    p->sprite.w = p->sprite.h = 16;
    p->sprite.clut = g_BootDisplayClut;
}

int BootDisplay_InitDisplayResources() {
    const uint32_t s = BootDisplay_SceneBytes();
    // The scene block can be at most 670399 bytes, since the sprite area behind it needs 378176 of
    // the load area's 1048576.
    if (!BootDisplay_LoadAreaUsable(s) || s + kSpriteAreaEnd >= kBootDisplayLoadAreaBytes) {
        BootDisplay_Fail();
        return 0;
    }
    uint8_t* base = g_CdLoadAreaBase;
    uint8_t* tim = base + kBootDisplayFontAt;
    const uint32_t tim_bytes = s - kBootDisplayFontAt;
    g_BootDisplayFontImageRect = {};
    g_BootDisplayFontClutRect = {};
    Asset_LoadTimImage(tim, tim_bytes);
    Asset_GetTimImageRect(tim, tim_bytes, &g_BootDisplayFontImageRect);
    Asset_GetTimClutRect(tim, tim_bytes, &g_BootDisplayFontClutRect);
    const RECT& font = g_BootDisplayFontImageRect;
    // Selects 4-bit texels and the additive blend, so semi-transparent letter pixels brighten the
    // picture beneath, much as image mode adds them.
    g_BootDisplayTPage = GetTPage(0, 1, font.x, font.y);
    g_BootDisplayClut = GetClut(g_BootDisplayFontClutRect.x, g_BootDisplayFontClutRect.y);
    // A texture page starts on a multiple of 64 units, and a unit holds four 4-bit pixels. A font
    // at x = 656 lies 16 units into its page, so u starts at 64.
    s_fontU = (font.x & 63) * 4;
    s_fontV = font.y & 255;

    for (int i = 0; i < 2; ++i) {
        s_primitives[i] = base + s + kBootDisplaySecondFrameAt + kPrimitiveBufferBytes * uint32_t(i);
        s_tables[i] = reinterpret_cast<OT_TYPE*>(base + s + kOrderingTablesAt) + kBootDisplayOtEntries * i;
        BootDisplayImageBuffer& b = g_BootDisplayImageBuffers[i];
        b.x = 512;
        b.y = uint16_t(256 * i);
        b.transferX = 512;
        b.transferY = uint16_t(256 * (i ^ 1));
        b.pixels = nullptr;
        // Both buffers can share one target, since this mode composes no frame in memory and each
        // picture is copied to its canvas before the next is decoded.
        b.decodeTarget = reinterpret_cast<uint32_t*>(base + s);
        RECT canvas{int16_t(b.x), int16_t(b.y), 160, 128};
        ClearImage(&canvas, 0, 0, 0);
        SetDefDispEnv(&s_disp[i], 0, kBootDisplayFrameHeight * i, kBootDisplayFrameWidth, kBootDisplayFrameHeight);
        SetDefDrawEnv(&s_draw[i], 0, kBootDisplayFrameHeight * i, kBootDisplayFrameWidth, kBootDisplayFrameHeight);
        s_draw[i].isbg = 1;
        s_draw[i].r0 = s_draw[i].g0 = s_draw[i].b0 = 0;
    }
    BootDisplay_PrepareDecoder();
    // Page 1 is shown first because slot 0 draws its first frame into page 0, out of sight.
    PutDispEnv(&s_disp[1]);
    SetDispMask(1);
    return 0;
}

void BootDisplay_SelectFrameBuffers() {
    if (!s_tables[s_slot]) return;
    g_BootDisplayOrderingTable = s_tables[s_slot];
    ClearOTagR(g_BootDisplayOrderingTable, kBootDisplayOtEntries);
    g_BootDisplayPrimitiveCursor = s_primitives[s_slot];
    g_BootDisplayPrimitiveEnd = s_primitives[s_slot] + kPrimitiveBufferBytes;
}

void BootDisplay_StepImageSprite() {
    if (g_BootDisplayState < 0) return;
    // Transition 0 fades in, 1 holds and 2 fades out. At 4 a frame, going from 0 to 128 or back
    // takes 32 frames.
    if (g_BootDisplayTransition == 0) {
        g_BootDisplayImageBrightness += 4;
        if (g_BootDisplayImageBrightness >= 128) {
            g_BootDisplayImageBrightness = 128;
            g_BootDisplayTransition = 1;
        }
    } else if (g_BootDisplayTransition == 2) {
        g_BootDisplayImageBrightness -= 4;
        if (g_BootDisplayImageBrightness < 0) g_BootDisplayImageBrightness = 0;
    }
    if (s_shown >= 0) {
        const BootDisplayImageBuffer& front = g_BootDisplayImageBuffers[g_BootDisplayBufferIndex & 1];
        BootDisplaySpritePacket* p = TakePacket();
        if (!p) return;
        SetSprt(&p->sprite);
        p->sprite.r0 = p->sprite.g0 = p->sprite.b0 = uint8_t(g_BootDisplayImageBrightness);
        // Corners in turn: top right, top left, bottom right, bottom left.
        p->sprite.x0 = int16_t((s_shown & 1) ? 0 : 160);
        p->sprite.y0 = int16_t((s_shown & 2) ? 105 : 0);
        p->sprite.u0 = 0;
        p->sprite.v0 = 0;
        p->sprite.clut = 0;
        p->sprite.w = 160;
        p->sprite.h = 120;
        // Mode 2 is direct 15-bit colour, so the palette field set to 0 above has no effect.
        Queue(p, kPictureEntry, GetTPage(2, 0, front.x, front.y));
    }
    BootDisplay_StepPictureDecode(false);
    if (g_BootDisplayState != 5) return;
    const uint32_t phase = g_BootDisplayFrameCounter % kPictureCadence;
    // The fade set at phase 357 begins on the next frame and reaches black at 389, well before the
    // swap at phase 0. If the next picture is not ready by 357, the return above skips this and
    // there is no fade.
    if (phase == kFadeOutAt) g_BootDisplayTransition = 2;
    if (phase == 0) {
        g_BootDisplayBufferIndex ^= 1;
        // The picture sprite for this frame is already queued, so the new canvas and corner first
        // appear in the next one, with brightness starting from 4.
        s_shown = g_BootDisplayStateTimer;
        g_BootDisplayImageBrightness = 0;
        g_BootDisplayTransition = 0;
        // The last picture stays up: state 7 starts no further decode, and the phase tests above
        // are no longer reached.
        if (g_BootDisplayStateTimer >= kLastSpritePicture) {
            g_BootDisplayState = 7;
        } else {
            ++g_BootDisplayStateTimer;
            g_BootDisplayState = 0;
        }
    }
}

void BootDisplay_QueueTintedSprite(int x, int y, int code) {
    BootDisplaySpritePacket* p = TakePacket();
    if (!p) return;
    BootDisplay_InitSprite16(p);
    const uint32_t cell = VnText_CreditCell(g_BootDisplayFontStyle, code);
    p->sprite.x0 = int16_t(x);
    p->sprite.y0 = int16_t(y);
    // The cell offset is added to the font's place within its texture page: cell 35 with s_fontU =
    // 64 gives u = 112.
    p->sprite.u0 = uint8_t(s_fontU + int(cell % 16) * 16);
    p->sprite.v0 = uint8_t(s_fontV + int(cell / 16) * 16);
    Queue(p, kLetterEntry, g_BootDisplayTPage);
}

void BootDisplay_QueueFadeSprite(int level) {
    BootDisplaySpritePacket* p = TakePacket();
    if (!p) return;
    SetSprt(&p->sprite);
    SetSemiTrans(&p->sprite, 1);
    p->sprite.r0 = p->sprite.g0 = p->sprite.b0 = uint8_t(level);
    p->sprite.x0 = 120;
    p->sprite.y0 = 110;
    p->sprite.u0 = uint8_t(s_fontU);
    // The closing block lies 128 rows down in the font image, the same 96 x 24 area that image
    // mode uses.
    p->sprite.v0 = uint8_t(s_fontV + 128);
    p->sprite.clut = g_BootDisplayClut;
    p->sprite.w = 96;
    p->sprite.h = 24;
    Queue(p, kBlockEntry, g_BootDisplayTPage);
}

int BootDisplay_PresentSpriteFrame() {
    // Waits for the drawing started by the previous present, because that page is the one about to
    // be shown.
    DrawSync(0);
    VSync(2);
    // Show the page drawn last frame, draw this frame's into the other.
    PutDispEnv(&s_disp[s_slot ^ 1]);
    PutDrawEnv(&s_draw[s_slot]);
    // The table was cleared in reverse order, so drawing starts at entry 15 and works down to the
    // letters in entry 0.
    if (g_BootDisplayOrderingTable) DrawOTag(&g_BootDisplayOrderingTable[kBootDisplayOtEntries - 1]);
    s_slot ^= 1;
    return 0;
}

void BootDisplay_DisplayNoOp() {}
