// Image mode of the boot display: a 24-bit 320 x 224 frame composed in
// memory each frame from the picture canvas in video memory, with the credit
// letters added onto it, and the picture decode states both modes share.
#include <cstdint>
#include <cstring>

#include "asset/tim.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "boot_display/boot_display.h"
#include "draw/text_layout.h"
#include "field/pad_map.h"
#include "libetc/libetc.h"
#include "libpress/libpress.h"
#include "mdec_diag/mdec_diag.h"
#include "scene/special_scene_data.h"

// Composes a 24-bit frame in memory and decodes the next picture in the background.
// StepImageDisplay reads the front canvas back from video memory into the front buffer and
// advances the decode by one step. The letter and block routines then add font pixels onto that
// buffer, and PresentFrame uploads it and flips the display page, so the letters must come after
// the step and before the present. The decode writes to the other buffer's frame and the other
// canvas. g_BootDisplayState drives it: 0 to 4 decode and transfer, 5 waits, 6 asks PresentFrame
// to swap, and 7 is the end.
BootDisplayImageBuffer g_BootDisplayImageBuffers[2];
uint8_t* g_BootDisplayFontImagePixels;
uint8_t* g_BootDisplayFontClutPixels;
RECT g_BootDisplayFontImageRect;
RECT g_BootDisplayFontClutRect;
BootDisplayBitstreamDecoder g_BootDisplayDecodeBitstream = DecDCTvlc2Sized;

namespace {

constexpr int kCanvasUnits = kBootDisplayFrameWidth * 3 / 2;  // 480 video-memory units a row
// The second frame must fit in the load area: 0x77800 + 0x54000 + 0x34800 (320 x 224 x 3 bytes) is
// exactly 0x100000, so a larger scene block would push it past the end.
constexpr uint32_t kLargestImageScene = 0x77800;
constexpr uint32_t kPictureWords24 = 15360;  // 160 x 128 pixels of 3 bytes
constexpr uint32_t kPictureWords16 = 10240;  // 160 x 128 pixels of 2 bytes
constexpr uint32_t kColumnWords24 = 1536;    // 16 x 128 pixels of 3 bytes
constexpr uint32_t kColumnWords16 = 1024;
constexpr int kPictureCadence = 450;

// The display page the next frame is uploaded to.
int s_page;

// The address is worked out afresh from the scene block's size on each call, so it is valid only
// once BootDisplay_LoadAreaUsable has accepted the load area.
uint32_t* RunLengthBuffer() {
    return reinterpret_cast<uint32_t*>(g_CdLoadAreaBase + BootDisplay_SceneBytes() + kBootDisplayRunLengthAt);
}
const uint32_t* DecoderTable() {
    return reinterpret_cast<const uint32_t*>(g_CdLoadAreaBase + BootDisplay_SceneBytes() + kBootDisplayTableAt);
}

uint8_t Saturate(int value) { return uint8_t(value > 255 ? 255 : value); }

// Adds a w x h block of the font image at (u, v) onto the front frame at
// (x, y): each non-zero pixel adds its palette colour, 5 bits a channel
// scaled by 8, to the frame's three channels.
void AddFontBlock(int x, int y, int u, int v, int w, int h) {
    const uint8_t* font = g_BootDisplayFontImagePixels;
    const uint8_t* clut = g_BootDisplayFontClutPixels;
    if (!font || !clut) return;
    const int font_w = g_BootDisplayFontImageRect.w * 4;  // 4-bit pixels
    const int font_h = g_BootDisplayFontImageRect.h;
    const int clut_entries = g_BootDisplayFontClutRect.w * g_BootDisplayFontClutRect.h;
    BootRgb24Pixel* frame = g_BootDisplayImageBuffers[g_BootDisplayBufferIndex & 1].pixels;
    for (int row = 0; row < h; ++row) {
        const int fy = y + row, sv = v + row;
        // Clipping is done per row and per column, so a letter partly off the screen or past the
        // font's edge is drawn in part. An empty font rectangle draws nothing.
        if (fy < 0 || fy >= kBootDisplayFrameHeight || sv >= font_h) continue;
        for (int col = 0; col < w; ++col) {
            const int fx = x + col, su = u + col;
            if (fx < 0 || fx >= kBootDisplayFrameWidth || su >= font_w) continue;
            // The rectangle's width is in 16-bit units of four pixels, so a row takes w * 2 bytes.
            // The low half of a byte is the left pixel: su = 5 reads byte 2 and takes its high
            // half.
            const uint8_t byte = font[sv * g_BootDisplayFontImageRect.w * 2 + su / 2];
            const int index = (su & 1) ? byte >> 4 : byte & 15;
            if (index == 0 || index >= clut_entries) continue;
            const uint16_t c = uint16_t(clut[2 * index] | clut[2 * index + 1] << 8);
            BootRgb24Pixel& p = frame[fy * kBootDisplayFrameWidth + fx];
            // A full channel of 31 adds 248. The sum is clamped at 255, because a plain byte would
            // wrap and turn bright areas dark.
            p.red = Saturate(p.red + (c & 31) * 8);
            p.green = Saturate(p.green + ((c >> 5) & 31) * 8);
            p.blue = Saturate(p.blue + ((c >> 10) & 31) * 8);
        }
    }
}

}  // namespace

void BootDisplay_ResetImageState() { s_page = 0; }

// The size must be strictly greater than the font's offset, so that the subtraction giving the
// font's byte count in both set-up routines cannot wrap or give zero.
bool BootDisplay_LoadAreaUsable(uint32_t scene_bytes) {
    // The font lies inside the block; every buffer after it is read as words.
    return g_CdLoadAreaBase && (reinterpret_cast<uintptr_t>(g_CdLoadAreaBase) & 7) == 0 &&
           scene_bytes > kBootDisplayFontAt;
}

// Writes the expanded table into the load area after the scene block, so both set-up routines call
// it only after their size checks. The decode states read the same table through DecoderTable.
void BootDisplay_PrepareDecoder() {
    MDEC_reset(0);  // the default tables, without touching the callbacks
    MdecDiag_ExpandDecoderTable(g_CdLoadAreaBase + BootDisplay_SceneBytes() + kBootDisplayTableAt);
}

int BootDisplay_SetImageDisplay(int index) {
    if (index != 0 && index != 1) {
        BootDisplay_Fail();
        return -1;
    }
    DISPENV disp;
    SetDefDispEnv(&disp, 0, kBootDisplayFrameHeight * index, kBootDisplayFrameWidth, kBootDisplayFrameHeight);
    // In 24-bit mode the 320 pixels of a row are fetched from 480 video-memory units, which is why
    // pages and canvases are kCanvasUnits wide.
    disp.isrgb24 = 1;
    PutDispEnv(&disp);
    DRAWENV draw;
    // Drawing is pointed at the page that is not shown: index 0 displays from row 0 and draws from
    // row 224.
    SetDefDrawEnv(&draw, 0, kBootDisplayFrameHeight * (index ^ 1), kBootDisplayFrameWidth, kBootDisplayFrameHeight);
    PutDrawEnv(&draw);
    return 0;
}

int BootDisplay_InitDisplayBuffers() {
    const uint32_t s = BootDisplay_SceneBytes();
    // A refused load area is reported through BootDisplay_Fail and not through the return value,
    // and nothing has been written to memory by then.
    if (!BootDisplay_LoadAreaUsable(s) || s > kLargestImageScene) {
        BootDisplay_Fail();
        return 0;
    }
    uint8_t* base = g_CdLoadAreaBase;
    uint8_t* tim = base + kBootDisplayFontAt;
    const uint32_t tim_bytes = s - kBootDisplayFontAt;
    g_BootDisplayFontImagePixels = Asset_GetTimImagePixels(tim, tim_bytes);
    g_BootDisplayFontClutPixels = Asset_GetTimClutPixels(tim, tim_bytes);
    // Cleared first, so that a rectangle that does not get filled in stays empty and AddFontBlock
    // then draws nothing.
    g_BootDisplayFontImageRect = {};
    g_BootDisplayFontClutRect = {};
    Asset_GetTimImageRect(tim, tim_bytes, &g_BootDisplayFontImageRect);
    Asset_GetTimClutRect(tim, tim_bytes, &g_BootDisplayFontClutRect);

    BootRgb24Pixel* frames[2] = {reinterpret_cast<BootRgb24Pixel*>(base + s),
                                 reinterpret_cast<BootRgb24Pixel*>(base + s + kBootDisplaySecondFrameAt)};
    for (int i = 0; i < 2; ++i) {
        BootDisplayImageBuffer& b = g_BootDisplayImageBuffers[i];
        b.x = 512;
        b.y = uint16_t(256 * i);
        b.transferX = 512;
        b.transferY = uint16_t(256 * (i ^ 1));
        b.pixels = frames[i];
        // The next picture is decoded into the other buffer's frame. The front frame is
        // overwritten from video memory every frame, so decoding into it would lose the pixels
        // before they are transferred.
        b.decodeTarget = reinterpret_cast<uint32_t*>(frames[i ^ 1]);
        std::memset(frames[i], 0, kBootDisplayFrameBytes);
        RECT canvas{int16_t(b.x), int16_t(b.y), kCanvasUnits, kBootDisplayFrameHeight};
        ClearImage(&canvas, 0, 0, 0);
    }
    BootDisplay_PrepareDecoder();
    if (BootDisplay_SetImageDisplay(0) != 0) return -1;
    SetDispMask(1);
    return 0;
}

// Advances by at most one state per call, spreading a picture over many frames. Each call does one
// slice of bitstream decoding, one poll of the decoder or one column upload. A failure calls
// BootDisplay_Fail and leaves the state as it was; states from 5 up are left to the presentation.
void BootDisplay_StepPictureDecode(bool rgb24) {
    BootDisplayImageBuffer& buffer = g_BootDisplayImageBuffers[g_BootDisplayBufferIndex & 1];
    switch (g_BootDisplayState) {
    case 0: {
        const int index = g_BootDisplayStateTimer;
        const uint8_t* picture = (index >= 0 && index < kBootDisplayImages) ? g_BootDisplayCreditImages[index] : nullptr;
        const uint8_t* block_end = g_CdLoadAreaBase + BootDisplay_SceneBytes();
        // The pointer must lie in the scene block with at least four bytes left, and be word
        // aligned, because the size is read from its first two bytes and the decoder takes it as
        // words.
        if (!picture || picture < g_CdLoadAreaBase || picture + 4 > block_end ||
            (reinterpret_cast<uintptr_t>(picture) & 3) != 0) {
            BootDisplay_Fail();
            return;
        }
        const uint32_t size = uint32_t(picture[0] | picture[1] << 8);
        if (size == 0 || size > kBootDisplayMaxPictureWord) {
            BootDisplay_Fail();
            return;
        }
        // Limits how many words one decoder call produces. A size of 8000 gives 500 words a call
        // in 24-bit mode, about 16 calls, and 2000 words in 15-bit mode, about 4 calls.
        DecDCTvlcSize2(rgb24 ? size >> 4 : size >> 2);
        // A picture's bitstream may not run past the end of the block.
        const int32_t r = g_BootDisplayDecodeBitstream(reinterpret_cast<const uint32_t*>(picture), size_t(block_end - picture),
                                          RunLengthBuffer(), DecoderTable());
        if (r == 1) {
            g_BootDisplayState = 1;
        } else if (r == 0) {
            g_BootDisplayState = 2;
        } else {
            BootDisplay_Fail();
        }
        return;
    }
    case 1: {
        // A null input continues the bitstream begun in state 0. A result of 1 means more is left,
        // so the state stays 1 for the next frame.
        const int32_t r = g_BootDisplayDecodeBitstream(nullptr, 0, RunLengthBuffer(), DecoderTable());
        if (r == 0) {
            g_BootDisplayState = 2;
        } else if (r < 0) {
            BootDisplay_Fail();
        }
        return;
    }
    case 2:
        DecDCTReset(1);
        DecDCTin(RunLengthBuffer(), rgb24 ? 1 : 0);
        DecDCTout(buffer.decodeTarget, int32_t(rgb24 ? kPictureWords24 : kPictureWords16));
        g_BootDisplayState = 3;
        return;
    case 3: {
        // Polls without waiting. A positive result means the decoder is still busy, and the state
        // stays 3.
        const int r = DecDCToutSync(1);
        if (r == 0) {
            g_BootDisplayState = 4;
            // A 160-pixel picture is 240 units wide in 24-bit mode, so starting 120 units in
            // centres it on the 480-unit canvas.
            g_BootDisplayTransferCursor = buffer.transferX + (rgb24 ? 120 : 0);
            g_BootDisplayTransferProgress = 0;
        } else if (r < 0) {
            BootDisplay_Fail();
        }
        return;
    }
    case 4: {
        const uint32_t column_words = rgb24 ? kColumnWords24 : kColumnWords16;
        const uint32_t* column = buffer.decodeTarget + column_words * uint32_t(g_BootDisplayTransferProgress);
        // A 16-pixel column of 24-bit colour fills 24 units. Only 120 of its 128 rows are sent, at
        // row 52, which leaves 52 rows above and below in the 224-row canvas.
        RECT rect = rgb24 ? RECT{int16_t(g_BootDisplayTransferCursor), int16_t(buffer.transferY + 52), 24, 120}
                          : RECT{int16_t(g_BootDisplayTransferCursor), int16_t(buffer.transferY), 16, 128};
        LoadImage(&rect, reinterpret_cast<const uint16_t*>(column));
        g_BootDisplayTransferCursor += rect.w;
        ++g_BootDisplayTransferProgress;
        // True after the tenth column in both modes: 120 + 10 * 24 = 360 passes 359, and 10 * 16 =
        // 160 passes 159.
        if (g_BootDisplayTransferCursor > buffer.transferX + (rgb24 ? 359 : 159)) g_BootDisplayState = 5;
        return;
    }
    default:
        return;
    }
}

void BootDisplay_StepImageDisplay() {
    if (g_BootDisplayState < 0) return;
    BootDisplayImageBuffer& front = g_BootDisplayImageBuffers[g_BootDisplayBufferIndex & 1];
    // Letters are added onto a clean copy of the picture every frame.
    RECT canvas{int16_t(front.x), int16_t(front.y), kCanvasUnits, kBootDisplayFrameHeight};
    StoreImage(&canvas, reinterpret_cast<uint16_t*>(front.pixels));

    // g_BootDisplayStateTimer holds the picture number here. Changing it by pad sets the state to
    // 0, which drops whatever decode or wait was under way and starts on the new picture; the
    // bounds keep it from 0 to 30.
    if (g_FieldPadBits & 0x80000000u) {
        if ((g_FieldPadPressed & 0x1000000) && g_BootDisplayStateTimer > 0) {
            --g_BootDisplayStateTimer;
            g_BootDisplayState = 0;
        }
        if ((g_FieldPadPressed & 0x2000000) && g_BootDisplayStateTimer < kBootDisplayLastPicture) {
            ++g_BootDisplayStateTimer;
            g_BootDisplayState = 0;
        }
    }
    BootDisplay_StepPictureDecode(true);
    // A picture that is ready waits for the next multiple of 450 on the frame counter: ready at
    // 460, it is shown at 900. One that is late simply misses a turn.
    if (g_BootDisplayState == 5 && g_BootDisplayFrameCounter % kPictureCadence == 0) g_BootDisplayState = 6;
}

void BootDisplay_BrightenGlyph(int x, int y, int code) {
    // The font is a grid of 16 x 16 cells, 16 to a row: cell 35 lies at u = 48, v = 32.
    const uint32_t cell = VnText_CreditCell(g_BootDisplayFontStyle, code);
    AddFontBlock(x, y, int(cell % 16) * 16, int(cell / 16) * 16, 16, 16);
}

void BootDisplay_BrightenImageRegion(int) { AddFontBlock(100, 110, 0, 128, 96, 24); }

int BootDisplay_PresentFrame() {
    const int index = g_BootDisplayBufferIndex & 1;
    RECT page{0, int16_t(kBootDisplayFrameHeight * s_page), kCanvasUnits, kBootDisplayFrameHeight};
    LoadImage(&page, reinterpret_cast<const uint16_t*>(g_BootDisplayImageBuffers[index].pixels));
    // The upload has to finish before the page is shown, or a half-written frame could appear.
    DrawSync(0);
    VSync(2);
    if (BootDisplay_SetImageDisplay(s_page) != 0) return -1;
    s_page ^= 1;
    // The swap waits until the finished frame is uploaded. Done earlier, the letters would be
    // added to the frame that holds decoded pixels instead of the one just read back. The last
    // picture is swapped in too, but no further decode is started.
    if (g_BootDisplayState == 6) {
        g_BootDisplayBufferIndex = index ^ 1;
        if (g_BootDisplayStateTimer >= kBootDisplayLastPicture) {
            g_BootDisplayState = 7;
        } else {
            ++g_BootDisplayStateTimer;
            g_BootDisplayState = 0;
        }
    }
    return 0;
}

void BootDisplay_CallInitSystem() {
    // Back to the game's 15-bit 320 x 224 display: the display is what this
    // mode changed. The rest of the run-time is up already and is started
    // once a process; starting it again would reopen the host's audio
    // capture (losing what it holds) and reset the sound processor mid-run.
    Render_ResetScene(320, 224);
}
