// Dialogue textbox tests: message blocks written from plain text, one draw
// slot's packet buffer and ordering table, and the frame's packets read back
// as letters (by font code), the choice cursor and the backdrop.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "draw/text_layout.h"
#include "draw/textbox.h"
#include "field/pad_map.h"
#include "libgpu/libgpu.h"
#include "menu/input_queue.h"
#include "render/textbox_font.h"

namespace textboxtest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kUp = 0x8, kDown = 0x20, kConfirm = 0x100;

// Game text of ASCII letters (the dialogue font's codes).
inline Bytes T(const std::string& s) {
    Bytes out;
    for (char c : s) out.push_back(static_cast<uint8_t>(VnText_GameCode(c)));
    return out;
}
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline const Bytes kNewLine{0xF7}, kWait{0xF8}, kClose{0xF9}, kName{0xFA}, kRed{0xFB, 4}, kGrey{0xFB, 5},
    kPause{0xFB, 6}, kNumber{0xFB, 8}, kEnd{0xFF};
inline Bytes Timed(uint8_t n) { return {0xFB, 7, n}; }
inline Bytes Choice(uint8_t n) { return {0xFB, 9, n}; }

// A message block: each message behind 0xFE and its page, the pair behind
// the end mark of the message before (the block starts with one); every
// message given here brings its own end (or not, to test what follows).
struct Page {
    uint8_t page;
    Bytes text;
};
inline Bytes Block(const std::vector<Page>& pages) {
    Bytes out{0xFF};
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0 && out.back() != 0xFF && out.back() != 0xF9) out.push_back(0xFF);
        out.push_back(0xFE);
        out.push_back(pages[i].page);
        out.insert(out.end(), pages[i].text.begin(), pages[i].text.end());
    }
    return out;
}

// One drawn letter (font code decoded from its cell on page 0) or the cursor.
struct Sprite {
    int x, y;
    int u, v, w, h;
    uint32_t rgb;
    uint16_t clut, tpage;
};

struct Drawn {
    std::vector<Sprite> letters;
    std::string text;  // letters as ASCII (page-0 cells)
    bool cursor = false;
    int cursor_x = 0, cursor_y = 0;
    int backdrops = 0;
    size_t buffer_bytes = 0;  // packet bytes taken from the buffer
};

class TextboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_state_ = g_GameState.render_buffers;
        saved_slot_ = g_ActiveDrawSlot;
        saved_pad_ = g_FieldPadPressed;
        saved_font_ = g_FieldFontTextureState;
        saved_name_ = g_TextboxNameGlyphs;
        buffer_.assign(kTextboxPacketBytes + kGuard, 0xCD);
        g_GameState.render_buffers.load_buffers[1] = buffer_.data();
        g_GameState.render_buffers.ordering[0] = ot_;
        g_ActiveDrawSlot = 0;
        g_FieldPadPressed = 0;
        g_TextboxGlyphWidths = g_TextboxGlyphSpacing;
        g_TextboxGlyphCount = kTextboxGlyphSpacingCount;
        g_TextboxKernGlyph0F = 0;
        for (int i = 0; i < 4; ++i) {
            TextboxFontPage& p = g_FieldFontTextureState.pages[i];
            p.tpage = static_cast<uint16_t>(0x100 + i);
            p.clut = static_cast<uint16_t>(0x7800 + i);
        }
        g_FieldFontTextureState.pages[3].textureY = 480;
        std::memset(g_TextboxEntries, 0, sizeof g_TextboxEntries);
        g_TextboxPendingRect = {};
        g_MenuEquipSlotIndex = -1;
        g_TextboxHighlightColorR = g_TextboxHighlightColorG = g_TextboxHighlightColorB = 0;
        Reset(Block({}));
    }
    void TearDown() override {
        Render_SetupFogLayer(nullptr, 0);
        g_GameState.render_buffers = saved_state_;
        g_ActiveDrawSlot = saved_slot_;
        g_FieldPadPressed = saved_pad_;
        g_FieldFontTextureState = saved_font_;
        g_TextboxNameGlyphs = saved_name_;
        std::memset(g_TextboxEntries, 0, sizeof g_TextboxEntries);
        g_MenuEquipSlotIndex = -1;
    }

    // The scene reset with `block` as the message block; `tail` lies behind
    // the block's end in the same memory (the reader must never reach it).
    void Reset(const Bytes& block, const Bytes& tail = {}) {
        memory_ = block;
        memory_.insert(memory_.end(), tail.begin(), tail.end());
        memory_.push_back(0xFF);
        Render_SetupFogLayer(memory_.data(), static_cast<uint32_t>(block.size()));
    }

    // One frame with the pad bits newly pressed.
    Drawn Frame(uint32_t pressed = 0) {
        ot_[2] = {reinterpret_cast<uintptr_t>(&ot_[1]), 0};
        ot_[1] = {reinterpret_cast<uintptr_t>(&ot_[0]), 0};
        ot_[0] = {LUMO_OT_END, 0};
        std::fill(buffer_.begin(), buffer_.end(), 0xCD);
        g_FieldPadPressed = pressed;
        Menu_DrawTextboxEntries();
        g_FieldPadPressed = 0;
        return Read();
    }

    Drawn Read() {
        Drawn d;
        for (void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(ot_[1].tag)); p != &ot_[0];
             p = NextPrim(p)) {
            if (p == &g_TextboxChoiceCursor[0]) {
                d.cursor = true;
                d.cursor_x = g_TextboxChoiceCursor[0].sprite.x0;
                d.cursor_y = g_TextboxChoiceCursor[0].sprite.y0;
                continue;
            }
            auto* b = static_cast<uint8_t*>(p);
            EXPECT_GE(b, buffer_.data());
            EXPECT_LE(b + sizeof(TextboxGlyphPacket), buffer_.data() + kTextboxPacketBytes);
            const auto* g = static_cast<const TextboxGlyphPacket*>(p);
            const SPRT& s = g->sprite;
            Sprite out{s.x0, s.y0, s.u0, s.v0, s.w, s.h, uint32_t(s.r0) << 16 | uint32_t(s.g0) << 8 | s.b0, s.clut,
                       static_cast<uint16_t>(g->page.code[0] & 0x9FF)};
            d.letters.insert(d.letters.begin(), out);
            d.buffer_bytes = std::max(d.buffer_bytes, size_t(b + sizeof(TextboxGlyphPacket) - buffer_.data()));
        }
        for (void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(ot_[2].tag)); p != &ot_[1];
             p = NextPrim(p)) {
            EXPECT_EQ(p, &g_TextboxFogTilePackets[0]);
            ++d.backdrops;
        }
        for (const Sprite& s : d.letters) {
            const int code = (s.v / 12) * 21 + s.u / 12;
            d.text.push_back(code < kGameLetterCount && kGameLetters[code] ? kGameLetters[code] : '#');
        }
        for (size_t i = kTextboxPacketBytes; i < buffer_.size(); ++i)
            EXPECT_EQ(buffer_[i], 0xCD) << "packet written past the buffer at " << i;
        return d;
    }

    static constexpr size_t kGuard = 64;
    Bytes memory_;
    std::vector<uint8_t> buffer_;
    OT_TYPE ot_[3]{};
    decltype(g_GameState.render_buffers) saved_state_{};
    int32_t saved_slot_ = 0;
    uint32_t saved_pad_ = 0;
    FieldFontTextureState saved_font_{};
    TextboxNameGlyphs saved_name_{};
};

}  // namespace textboxtest
