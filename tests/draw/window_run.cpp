// Runs window primitives for the differential test.
//
// Input: one case per line, white-space separated:
//   left skew cx cy window prim shaded dimmed blanks base saved battle OP ARGS
// `left` is the room before the arena's end, `skew` moves the arena cursor
// off its 8-byte boundary (only the gauge is asked with a skew), `window` is
// given to Draw_BlendColor, `prim`/`shaded`/`dimmed` are the print colours,
// `blanks` the vertical-blank count, `base` the save slot colour, `saved` the
// player's colour of the save record, `battle` 1 while a battle runs.
// Numbers are decimal or 0x hexadecimal; byte lists are hex digits, "-" none.
// OP ARGS:
//   rect W H MODE            Draw_EmitWipeBarRect
//   poly BYTES               Draw_EmitWipeBarPoly (point list and edge list)
//   wipe MODE VERTS BYTES    vertices "x,y;x,y;..." then Draw_EmitWipeBar
//   frame W H TEXTURED BYTES Draw_AllocColorGradient ("-": no point list)
//   fill W H PULSE           Draw_AllocColorTri
//   whole W H MODE PULSE     Draw_AllocColorTriGradient
//   gauge VALUE MAXIMUM      Draw_AllocColorQuad
// Output: one line per case:
//   cx cy used pair0 pair1 prim shaded dimmed vptr | v0x,v0y ... v11x,v11y | PACKETS
// with PACKETS the ordering entry's chain from its head (the order of
// drawing), each "offset:count:w0,w1,..." (offset from the arena cursor at
// the start, count the header's, the body's 32-bit words in hex: a body of
// 64-bit units gives two words per unit).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/window.h"
#include "menu/save_state.h"

namespace {

int32_t g_blanks;
int32_t Blanks() { return g_blanks; }

alignas(8) uint8_t g_arena[kDrawPacketArenaBytes + 64];

std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

long Num(const std::string& s) { return std::stol(s, nullptr, 0); }

bool RunCase(const std::vector<std::string>& t, std::string* out) {
    if (t.size() < 13) return false;
    const long left = Num(t[0]), skew = Num(t[1]);
    std::memset(g_arena, 0, sizeof g_arena);
    OT_TYPE entry{LUMO_OT_END, 0};
    uint8_t* start = g_arena + skew;
    g_DrawPacketCursor = start;
    g_DrawPacketArenaBase = start + left - kDrawPacketArenaBytes;
    g_DrawOrderingTableEntry = &entry;
    g_TextCursorX = static_cast<int32_t>(Num(t[2]));
    g_TextCursorY = static_cast<int32_t>(Num(t[3]));
    Draw_BlendColor(static_cast<uint32_t>(Num(t[4])));
    g_DrawPrimColor = static_cast<uint32_t>(Num(t[5]));
    g_DrawColorShaded = static_cast<uint32_t>(Num(t[6]));
    g_DrawTextDimmed = static_cast<int32_t>(Num(t[7]));
    g_blanks = static_cast<int32_t>(Num(t[8]));
    g_DrawGradientBlendColor = static_cast<int32_t>(Num(t[9]));
    g_SaveRuntimeState.flat.drawBlendColor = static_cast<uint32_t>(Num(t[10]));
    if (Num(t[11])) {
        g_GameStateBlock.flags |= GSB_BATTLE;
    } else {
        g_GameStateBlock.flags &= ~static_cast<uint32_t>(GSB_BATTLE);
    }
    std::memset(g_DrawVertexList, 0, sizeof g_DrawVertexList);
    g_DrawVertexWritePtr = g_DrawVertexList;

    const std::string& op = t[12];
    auto arg = [&](size_t i) { return static_cast<int32_t>(Num(t.at(13 + i))); };
    std::vector<uint8_t> bytes;
    if (op == "rect") {
        Draw_EmitWipeBarRect(arg(0), arg(1), arg(2));
    } else if (op == "poly") {
        bytes = Bytes(t.at(13));
        Draw_EmitWipeBarPoly(0, 0, bytes.data());
    } else if (op == "wipe") {
        const std::string& verts = t.at(14);
        size_t at = 0;
        for (int k = 0; k < kDrawWipeVertices && at < verts.size(); ++k) {
            int x = 0, y = 0, used = 0;
            if (std::sscanf(verts.c_str() + at, "%d,%d%n", &x, &y, &used) != 2) return false;
            g_DrawVertexList[k] = {static_cast<int16_t>(y), static_cast<int16_t>(x)};
            at += static_cast<size_t>(used) + 1;
        }
        bytes = Bytes(t.at(15));
        Draw_EmitWipeBar(bytes.data(), arg(0));
    } else if (op == "frame") {
        bytes = Bytes(t.at(16));
        Draw_AllocColorGradient(arg(0), arg(1), bytes.empty() ? nullptr : bytes.data(), arg(2));
    } else if (op == "fill") {
        Draw_AllocColorTri(arg(0), arg(1), arg(2));
    } else if (op == "whole") {
        Draw_AllocColorTriGradient(arg(0), arg(1), arg(2), arg(3));
    } else if (op == "gauge") {
        Draw_AllocColorQuad(arg(0), arg(1));
    } else {
        return false;
    }

    char buf[160];
    std::snprintf(buf, sizeof buf, "%d %d %ld %06x %06x %06x %06x %d %ld |", g_TextCursorX, g_TextCursorY,
                  static_cast<long>(g_DrawPacketCursor - start), g_DrawBlendColorPair[0], g_DrawBlendColorPair[1],
                  g_DrawPrimColor, g_DrawColorShaded, g_DrawTextDimmed,
                  static_cast<long>(g_DrawVertexWritePtr - g_DrawVertexList));
    *out = buf;
    for (const DrawWipeVertex& v : g_DrawVertexList) {
        std::snprintf(buf, sizeof buf, " %d,%d", v.x, v.y);
        *out += buf;
    }
    *out += " |";
    for (uint64_t at = entry.tag; at != LUMO_OT_END;) {
        const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(at));
        const auto* tag = reinterpret_cast<const P_TAG*>(p);
        const uint32_t code = p[19];
        const uint64_t words = (code >= 0x20 && code <= 0x7F) ? tag->len : 2 * tag->len;
        std::snprintf(buf, sizeof buf, " %ld:%" PRIu64 ":", static_cast<long>(p - start), tag->len);
        *out += buf;
        for (uint64_t k = 0; k < words; ++k) {
            uint32_t w;
            std::memcpy(&w, p + 16 + 4 * k, 4);
            std::snprintf(buf, sizeof buf, k ? ",%x" : "%x", w);
            *out += buf;
        }
        at = tag->addr;
    }
    g_DrawPacketArenaBase = g_DrawPacketCursor = nullptr;
    g_DrawOrderingTableEntry = nullptr;
    return true;
}

}  // namespace

int main() {
    g_DrawWindowVBlankCount = Blanks;
    std::string line, out;
    char chunk[4096];
    long number = 0;
    while (std::fgets(chunk, sizeof chunk, stdin)) {
        line += chunk;
        if (line.empty() || line.back() != '\n') continue;
        ++number;
        std::vector<std::string> tokens;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\n' || line[i] == '\t')) ++i;
            const size_t s = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\n' && line[i] != '\t') ++i;
            if (i > s) tokens.push_back(line.substr(s, i - s));
        }
        line.clear();
        if (!RunCase(tokens, &out)) {
            std::fprintf(stderr, "window_run: line %ld of standard input is not a case: it needs the state and an operation\n",
                         number);
            return 1;
        }
        std::fputs(out.c_str(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
