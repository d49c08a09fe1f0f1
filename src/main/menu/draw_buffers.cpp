// The menu's two 320 x 224 draw buffers: set-up, the per-frame choice of the
// buffer the 2D layer draws into, and presenting a frame when the menu runs
// the display itself (the title and the save screens).
#include "boot/field/game_state.h"
#include "draw/print.h"
#include "libetc/libetc.h"
#include "menu/input_queue.h"

DrawFrameBuffer g_DrawFrameBuffers[2];
DrawFrameBuffer* g_DrawCurrentFrameBuffer;
OT_TYPE* g_DrawOrderingTableBase;
int32_t g_DrawPresentEnabled;
const uint16_t* g_DrawPresentImage;
int32_t g_DrawBufferIndex;

namespace {

constexpr int32_t kScreenOffsetY = 8;

// Points the 2D layer at one buffer: its table, entry 1 for 2D packets and
// an empty packet arena.
void UseBuffer(int32_t index) {
    DrawFrameBuffer& buffer = g_DrawFrameBuffers[index];
    g_DrawBufferIndex = index;
    g_DrawCurrentFrameBuffer = &buffer;
    // Before Draw_InitBuffers there is nothing to draw into; a caller that
    // set up its own arena keeps it.
    if (!buffer.frontBufferBase || !buffer.orderingTableBase) return;
    g_DrawOrderingTableBase = buffer.orderingTableBase;
    g_DrawPacketArenaBase = buffer.frontBufferBase;
    g_DrawPacketCursor = buffer.frontBufferBase;
    g_DrawOrderingTableEntry = buffer.orderingTableBase + 1;
}

}  // namespace

void Draw_InitBuffers() {
    for (int32_t i = 0; i < 2; ++i) {
        DrawFrameBuffer& buffer = g_DrawFrameBuffers[i];
        buffer.orderingTableBase = g_GameState.render_buffers.ordering[i];
        buffer.frontBufferBase = i == 0 ? g_GameState.render_buffers.front[0] : g_GameState.render_buffers.back[0];
        SetDefDrawEnv(&buffer.draw, 0, i * kDrawScreenHeight, kDrawScreenWidth, kDrawScreenHeight);
        buffer.draw.isbg = 1;
        buffer.draw.r0 = 0;
        buffer.draw.g0 = 0;
        buffer.draw.b0 = 0;
        // Each buffer shows the other one's area: draw into one, show the other.
        SetDefDispEnv(&buffer.display, 0, i == 0 ? kDrawScreenHeight : 0, kDrawScreenWidth, kDrawScreenHeight);
        buffer.display.screen.y = kScreenOffsetY;
        buffer.display.screen.h = kDrawScreenHeight;
    }
    Draw_ResetPrintState();
    g_DrawPresentImage = nullptr;
}

void Draw_SelectBuffer() {
    if (g_DrawPresentEnabled) {
        UseBuffer(g_DrawBufferIndex ^ 1);
        DrawFrameBuffer& buffer = g_DrawFrameBuffers[g_DrawBufferIndex];
        if (buffer.orderingTableBase) ClearOTagR(buffer.orderingTableBase, kDrawOrderingTableEntries);
    } else {
        // The field presents the frame; the menu draws into the field's slot
        // and leaves its table as the field built it.
        UseBuffer(g_ActiveDrawSlot & 1);
    }
}

void Draw_PresentFrame(int32_t wait) {
    if (!g_DrawPresentEnabled) return;
    DrawFrameBuffer& buffer = g_DrawFrameBuffers[g_DrawBufferIndex & 1];
    VSync(1);
    DrawSync(0);
    VSync(wait == 1 ? 0 : wait);
    ResetGraph(1);
    PutDrawEnv(&buffer.draw);
    PutDispEnv(&buffer.display);
    if (g_DrawPresentImage) {
        RECT area{0, static_cast<int16_t>(buffer.draw.clip.y + kDrawPresentImageY), kDrawScreenWidth,
                  kDrawPresentImageHeight};
        LoadImage(&area, g_DrawPresentImage);
    }
    if (buffer.orderingTableBase) DrawOTag(buffer.orderingTableBase + (kDrawOrderingTableEntries - 1));
}

void Draw_SetPresentEnabled(int32_t enabled) { g_DrawPresentEnabled = enabled; }

void Draw_SetPresentImage(const uint16_t* image) { g_DrawPresentImage = image; }
