// A small resident pack for the print layer's checks: every glyph and menu
// metric has a distinct, computable value, and system text 112 (the minus
// sign of the menu numbers) is one menu letter.
#pragma once

#include <cstdint>
#include <cstring>

#include "asset/resident.h"
#include "draw/resident_pack.h"

namespace printpack {

inline constexpr int kGlyphs = 160;
inline constexpr int kMetrics = 441;
inline constexpr int kSystemTexts = 113;
inline constexpr uint8_t kMinusCode = 40;  // menu font code of system text 112

// Glyph i: a place and size on page 7 that differ from glyph to glyph.
inline DrawGlyphDescriptor Glyph(int i) {
    DrawGlyphDescriptor g{};
    g.u = static_cast<uint8_t>(8 + (i * 37) % 200);
    g.v = static_cast<uint8_t>(8 + (i * 11) % 150);
    g.clut = static_cast<uint16_t>(0x3800 + i);
    g.width = static_cast<uint8_t>(4 + i % 9);
    g.height = static_cast<uint8_t>(5 + i % 7);
    g.mode = 0;
    return g;
}

// Menu-font glyph f: width in the high nibble (4 to 11), inset in the low (0 to 2).
inline uint8_t Metric(int f) { return static_cast<uint8_t>((4 + f % 8) << 4 | f % 3); }

inline void Put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
inline void Put16(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }

// Writes the pack into g_ResidentDataPack and validates it; returns the
// number of refused tables (0 when the fixture is sound).
inline int32_t Install() {
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    auto* base = reinterpret_cast<uint8_t*>(&g_ResidentDataPack);
    const int32_t text = 48;
    // Text area: five table offsets; tables 0, 8, 12, 16 empty, table 4 holds
    // 113 entries that all name one text [kMinusCode, 0xFF].
    const int32_t empty = 20, sys = 22;
    const int32_t sysBytes = 2 + 2 * kSystemTexts;
    uint8_t* t = base + text;
    Put32(t + 0, empty);
    Put32(t + 4, sys);
    Put32(t + 8, empty);
    Put32(t + 12, empty);
    Put32(t + 16, empty);
    Put16(t + empty, 0);
    Put16(t + sys, kSystemTexts);
    for (int i = 0; i < kSystemTexts; ++i) Put16(t + sys + 2 + 2 * i, static_cast<int16_t>(sysBytes));
    t[sys + sysBytes] = kMinusCode;
    t[sys + sysBytes + 1] = 0xFF;
    const int32_t glyphs = text + 256;
    const int32_t items = glyphs + 8 * kGlyphs;
    const int32_t growth = items;
    const int32_t level = growth + 7 * 128 * 4;
    const int32_t exp = level + 99 * 24;
    const int32_t icon = exp + 99 * 4;
    const int32_t spells = icon + 192;
    const int32_t maps = spells + 80;
    const int32_t metrics = maps;
    const int32_t names = metrics + kMetrics;
    const int32_t dir[12] = {0, text, glyphs, items, growth, level, exp, icon, spells, maps, metrics, names};
    std::memcpy(&g_ResidentDataPack.directory, dir, sizeof dir);
    for (int i = 0; i < kGlyphs; ++i) {
        const DrawGlyphDescriptor g = Glyph(i);
        std::memcpy(base + glyphs + 8 * i, &g, 8);
    }
    for (int f = 0; f < kMetrics; ++f) base[metrics + f] = Metric(f);
    return ResidentPack_Validate();
}

}  // namespace printpack
