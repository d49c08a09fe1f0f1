// Least bodies of the window primitives until they are written: nothing is
// drawn; each call is kept in a small ring so that the drawing code above
// them can be checked.
#include "draw/print.h"
#include "draw/window.h"
#include "lumo/standin.h"

LUMO_STANDIN DrawWindowCall g_DrawWindowCallLog[kDrawWindowCallLogEntries];
LUMO_STANDIN int32_t g_DrawWindowCallCount;

namespace {

void Record(int32_t kind, int32_t width, int32_t height, int32_t a, int32_t b, const uint8_t* points) {
    DrawWindowCall& c = g_DrawWindowCallLog[g_DrawWindowCallCount % kDrawWindowCallLogEntries];
    c = {kind, g_TextCursorX, g_TextCursorY, width, height, a, b, points, g_DrawTextDimmed,
         g_DrawPrimColor, g_DrawColorShaded};
    ++g_DrawWindowCallCount;
}

}  // namespace

LUMO_STANDIN void Draw_ClearWindowCallLog() { g_DrawWindowCallCount = 0; }

LUMO_STANDIN void Draw_AllocColorGradient(int32_t width, int32_t height, const uint8_t* points, int32_t textured) {
    Record(kDrawWindowFrame, width, height, textured, 0, points);
}

LUMO_STANDIN void Draw_AllocColorTri(int32_t width, int32_t height, int32_t pulse) {
    Record(kDrawWindowFill, width, height, pulse, 0, nullptr);
}

LUMO_STANDIN void Draw_AllocColorTriGradient(int32_t width, int32_t height, int32_t mode, int32_t pulse) {
    Record(kDrawWindowWhole, width, height, mode, pulse, nullptr);
}

namespace {
uint32_t s_windowColour;
}  // namespace

LUMO_STANDIN uint32_t Draw_BlendColor(uint32_t colour) {
    s_windowColour = colour & 0xFFFFFF;
    return 0;
}
LUMO_STANDIN uint32_t Draw_GetBlendColor() { return s_windowColour; }
