// Dialogue textboxes: the scene reset and the frame drawing. Every frame each
// open box is read from the start of its message up to where it waits; its
// letters go into the active draw slot's load buffer as sprite packets.
#include "draw/textbox.h"

#include <cstdlib>

#define LUMO_LOG_FILE "src/main/draw/textbox"
#include "lumo/log.h"

#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/text_layout.h"
#include "draw/text_rtl.h"
#include "draw/window.h"
#include "field/pad_map.h"
#include "host/vn_hooks.h"
#include "menu/input_queue.h"
#include "render/textbox_font.h"


// Only the address of the caller's block is kept, and open boxes hold pointers into it from frame
// to frame, so it must stay in memory while they are open.
uint8_t* g_TextboxMessageSource;
uint32_t g_TextboxMessageBytes;
uint8_t g_TextboxDrawnThisFrame;
VnTextLine s_TextboxLine;
TextboxGlyphPacket g_TextboxChoiceCursor[2];
RenderModeTilePacket g_TextboxFogTilePackets[2];

namespace {

constexpr uint32_t kReadToEnd = 0xFFFFFFFFu;
constexpr uint8_t kNewLine = 0xF7, kWait = 0xF8, kClose = 0xF9, kName = 0xFA, kPair = 0xFB, kPage = 0xFE,
                  kEnd = 0xFF;
constexpr uint8_t kRed = 4, kGrey = 5, kPauseConfirm = 6, kPauseTimed = 7, kNumber = 8, kChoice = 9;
constexpr uint32_t kPadUp = 0x8, kPadDown = 0x20, kPadConfirm = 0x100;
constexpr uint32_t kGrey128 = 0x808080, kRed255 = 0xFF0000;
constexpr int kLineHeight = 12, kDigitAdvance = 12;
constexpr int kMaxNumberMarkers = 5, kMaxDigits = 5;
constexpr int kBottomX = 20, kBottomY = 174, kBottomRight = 300, kScreenWidth = 320, kBoxTopGap = 6;
constexpr int kNameBytes = kNameGlyphBytes;
constexpr int kCursorU = 112, kCursorW = 24, kCursorH = 12;
constexpr int kBackdropY = 170, kBackdropH = 54;

// What a box's reading did to the frame.
enum class Box { kNext, kEndFrame };

void FailMerge() {
    LUMO_LOGE("a dialogue packet could not be merged: the program cannot go on");
    std::exit(-1);
}

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b; }

void SetGlyphColour(uint32_t rgb) {
    g_TextboxGlyphColorR = static_cast<uint8_t>(rgb >> 16);
    g_TextboxGlyphColorG = static_cast<uint8_t>(rgb >> 8);
    g_TextboxGlyphColorB = static_cast<uint8_t>(rgb);
}

uint32_t GlyphColour() { return Rgb(g_TextboxGlyphColorR, g_TextboxGlyphColorG, g_TextboxGlyphColorB); }

// The bytes that may be read at p: up to the block's end for text inside the
// block; text from elsewhere (a mod's) is read to its end mark as written.
uint32_t Avail(const uint8_t* p) {
    const uint8_t* block = g_TextboxMessageSource;
    if (block && g_TextboxMessageBytes && p >= block && p < block + g_TextboxMessageBytes)
        return static_cast<uint32_t>(block + g_TextboxMessageBytes - p);
    // The position just past the block still counts as the block, with nothing left to read: for
    // 100 bytes, p at 90 gives 10 and p at 100 gives 0. Without this test the end pointer would
    // pass for a mod's text and be read on.
    if (block && g_TextboxMessageBytes && p == block + g_TextboxMessageBytes) return 0;
    return kReadToEnd;
}

// Byte k at p, or the end mark when it lies past what may be read (the
// block's end counts as 0xFF; text read to its end mark stops there).
uint8_t At(const uint8_t* p, uint32_t avail, uint32_t k) {
    if (avail != kReadToEnd) return k < avail ? p[k] : kEnd;
    // Stepping through the bytes before k keeps the read from passing an end mark: for FB FF and k
    // = 2 the loop returns at i = 1 and p[2] is not touched.
    for (uint32_t i = 0; i < k; ++i)
        if (p[i] == kEnd) return kEnd;
    return p[k];
}

// The message of `page` inside the block: behind a 0xFF or 0xF9 followed by
// 0xFE and the page byte. Null when the block does not hold it.
uint8_t* FindPage(int16_t page) {
    uint8_t* b = g_TextboxMessageSource;
    const uint32_t n = b ? g_TextboxMessageBytes : 0;
    for (uint32_t i = 0; i < n;) {
        if (b[i] == kEnd || b[i] == kClose) {
            if (i + 2 < n && b[i + 1] == kPage && b[i + 2] == static_cast<uint8_t>(page)) return b + i + 3;
            // On a mismatch three bytes are passed over together, so a page byte of 0xFF or 0xF9
            // is not taken for another end mark.
            i += 3;
        } else {
            ++i;
        }
    }
    return nullptr;
}

// A sprite carries no texture page and a tile no blending mode, so each is merged with a draw mode
// packet and linked as one primitive. Both are built at the scene reset; the frame drawing changes
// only the cursor's position.
void BuildSlotPackets(int slot) {
    const TextboxFontPage& font = g_FieldFontTextureState.pages[3];
    TextboxGlyphPacket& c = g_TextboxChoiceCursor[slot];
    SetDrawTPage(&c.page, 0, 1, font.tpage);
    SetSprt(&c.sprite);
    SetShadeTex(&c.sprite, 1);
    c.sprite.r0 = c.sprite.g0 = c.sprite.b0 = 128;
    c.sprite.x0 = c.sprite.y0 = 0;
    c.sprite.u0 = kCursorU;
    c.sprite.v0 = static_cast<uint8_t>(font.textureY & 0xFF);
    c.sprite.clut = font.clut;
    c.sprite.w = kCursorW;
    c.sprite.h = kCursorH;
    if (MargePrim(&c.page, &c.sprite) != 0) FailMerge();

    RenderModeTilePacket& f = g_TextboxFogTilePackets[slot];
    SetDrawTPage(&f.mode, 0, 0, GetTPage(0, 0, 0, 0));
    SetTile(&f.tile);
    SetSemiTrans(&f.tile, 1);
    f.tile.r0 = f.tile.g0 = f.tile.b0 = 2;
    f.tile.x0 = 0;
    f.tile.y0 = kBackdropY;
    f.tile.w = kScreenWidth;
    f.tile.h = kBackdropH;
    if (MargePrim(&f.mode, &f.tile) != 0) FailMerge();
}

// One frame's drawing: the slot's packet buffer and ordering entries, and
// what is shared by all boxes.
struct Frame {
    int slot;
    uint8_t* next;
    const uint8_t* limit;
    OT_TYPE* letters;   // ordering entry 1
    OT_TYPE* backdrop;  // ordering entry 2
    bool backdrop_linked;
    bool cursor_linked;
    // Counts pause markers in reading order. It is not reset between boxes, so a later box's
    // markers go on from the count the earlier boxes left.
    uint32_t pause_counter;
    uint32_t pressed;
};

void LinkBackdrop(Frame& f) {
    if (f.backdrop_linked) return;
    AddPrim(f.backdrop, &g_TextboxFogTilePackets[f.slot]);
    f.backdrop_linked = true;
}

// The number of the pause marker at which the box now waits; Draw reads past markers with other
// numbers.
uint32_t PauseAt(const TextboxEntry& e) {
    return static_cast<uint32_t>(e.control.flags & kTextboxPauseMask) >> kTextboxPauseShift;
}

void NextPause(TextboxEntry& e) {
    const uint32_t next = (PauseAt(e) + 1) & 0xF;
    e.control.flags = static_cast<int32_t>((static_cast<uint32_t>(e.control.flags) & ~uint32_t(kTextboxPauseMask)) |
                                           (next << kTextboxPauseShift));
}

// The page lookup of a box just opened: its pause state cleared, its message
// found in the block, then offered to the mods. False when there is none.
bool LookUpPage(TextboxEntry& e) {
    e.control.parts.delay = 0;
    e.control.parts.elapsed = 0;
    e.control.flags &= ~kTextboxPauseMask;
    e.message = FindPage(e.page_id);
    VnHookTextPage p{};
    p.bank = g_TextboxMessageSource;
    p.page = static_cast<uint32_t>(static_cast<uint16_t>(e.page_id));
    // The hook gets the address of e.message, so a mod can replace a found message or supply a
    // missing one; null is tested only afterwards.
    p.message = &e.message;
    p.bank_bytes = g_TextboxMessageSource ? g_TextboxMessageBytes : 0;
    vn_hook_dispatch(VN_HOOK_TEXT_PAGE, &p);
    if (e.message) return true;
    LUMO_LOGW("dialogue page %d is not in the scene's %u-byte message block: the box is closed", e.page_id,
              g_TextboxMessageBytes);
    return false;
}

// One reader serves one box for one frame, so the pen, the line start and the count of number
// markers begin afresh. What has to last between frames is in the TextboxEntry: state, message
// position, pause number and elapsed count. Draw takes letters through Text until a control byte
// comes, acts on it and goes on, until a wait, a pause, the end, a close or a full packet buffer
// stops the reading.
class BoxReader {
public:
    BoxReader(Frame& f, TextboxEntry& e) : f_(f), e_(e) {}

    Box Draw();

private:
    // The box stops reading for this frame; state 1 becomes 2.
    // The end of the message (or of the block): closes a shown box on a
    // confirm press unless it is kept open.
    Box End() {
        // Only state 2 takes the press, so a box still in state 1, in its first frame, is not
        // closed by a confirm press of that same frame.
        if (e_.state == 2 && Confirmed()) {
            if (!(e_.control.flags & kTextboxKeepOpen)) e_.state = 0;
            return Flush() < 0 ? Box::kEndFrame : Box::kNext;
        }
        return Stop();
    }
    Box Stop() {
        // Flushing comes first: when the packets run out, a state 1 box stays in state 1 and looks
        // its page up again next frame.
        if (Flush() < 0) return Box::kEndFrame;
        if (e_.state == 1) e_.state = 2;
        return Box::kNext;
    }
    int32_t Flush() {
        if (!rtl_) return 0;
        return Textbox_EmitLine(right_, pen_.y, &f_.next, f_.limit, f_.letters);
    }
    bool Confirmed() const { return (f_.pressed & kPadConfirm) != 0; }
    // Letters of one item of game text at the pen, or into the line.
    enum class Read { kLetters, kControl, kEndFrame };
    Read Text(VnTextStyle style, const uint8_t* p, uint32_t avail, uint32_t* bytes);
    bool Letter(const VnTextLetter& l);
    Box Name();
    Box Number();
    void Choice(uint8_t n);

    Frame& f_;
    TextboxEntry& e_;
    bool rtl_ = false;
    TextboxPoint pen_{};
    int32_t line_x_ = 0;
    int32_t right_ = kBottomRight;
    int number_markers_ = 0;
    VnTextItem item_;
};

BoxReader::Read BoxReader::Text(VnTextStyle style, const uint8_t* p, uint32_t avail, uint32_t* bytes) {
    uint32_t n;
    item_.count = 0;
    item_.stop = 0;
    if (rtl_) {
        // The colour travels as the letter's tag, because the line is emitted later, when a marker
        // may already have changed the current colour.
        n = VnText_LineRead(&s_TextboxLine, style, p, avail, GlyphColour(), &item_);
    } else {
        n = VnText_Read(style, p, avail, 1, &item_);
    }
    *bytes = n;
    // Zero bytes means there is no letter at p: Draw then treats the byte as control, and Name
    // ends the name there.
    if (n == 0) return Read::kControl;
    if (item_.stop) return Read::kEndFrame;
    if (!rtl_ && Textbox_EmitTextItem(&item_, &f_.next, f_.limit, &pen_, f_.letters) < 0) return Read::kEndFrame;
    return Read::kLetters;
}

bool BoxReader::Letter(const VnTextLetter& l) {
    if (rtl_) {
        VnText_LineAdd(&s_TextboxLine, VN_TEXT_DIALOGUE, &l, GlyphColour());
        return true;
    }
    if (Textbox_EmitLetter(&l, pen_.x, pen_.y, GlyphColour(), &f_.next, f_.limit, f_.letters) < 0) return false;
    pen_.x = static_cast<uint16_t>(pen_.x + kDigitAdvance);
    return true;
}

Box BoxReader::Name() {
    const TextboxNameGlyphs& name = g_TextboxNameGlyphs;
    const int32_t count = name.length;
    for (int32_t i = 0; i < count;) {
        // A count past the letters held ends the frame's drawing there.
        if (i >= kNameBytes) return Flush(), Box::kEndFrame;
        uint32_t n = 0;
        const Read r = Text(VN_TEXT_DIALOGUE_NAME, name.letters + i, static_cast<uint32_t>(kNameBytes - i), &n);
        if (r == Read::kEndFrame) return Flush(), Box::kEndFrame;
        if (n == 0) break;
        i += static_cast<int32_t>(n);
    }
    return Box::kNext;
}

Box BoxReader::Number() {
    // Marker n takes entry n - 1. Counting restarts with each reader, so after a wait the first
    // marker of the new text uses entry 0 again. A sixth marker ends the frame's drawing.
    if (++number_markers_ > kMaxNumberMarkers) return Flush(), Box::kEndFrame;
    const TextboxNumber& n = e_.numbers[number_markers_ - 1];
    if (n.count > kMaxDigits) return Flush(), Box::kEndFrame;
    // Digits are stored lowest first: 5, 2, 1 with count 3 shows 125.
    for (int k = n.count - 1; k >= 0; --k) {
        VnTextLetter l;
        VnText_DialogueDigit(n.digits[k], &l);
        if (!Letter(l)) return Box::kEndFrame;
    }
    return Box::kNext;
}

// Runs in every frame that reads as far as the marker, and applies that frame's presses there.
// With n = 3, down stops at row 2 and up at row 0. A confirm press stores the row reached after
// the moves of the same frame.
void BoxReader::Choice(uint8_t n) {
    e_.control.flags = static_cast<int32_t>(
        (static_cast<uint32_t>(e_.control.flags) & ~uint32_t(kTextboxChoiceMask)) | uint32_t(kTextboxChoice) |
        (uint32_t(n & 7) << kTextboxChoiceShift));
    // Down before up; a list of no options keeps the cursor on row 0.
    if ((f_.pressed & kPadDown) && g_DialogueChoiceCursor + 1 < n) ++g_DialogueChoiceCursor;
    if ((f_.pressed & kPadUp) && g_DialogueChoiceCursor > 0) --g_DialogueChoiceCursor;
    if (Confirmed()) g_MenuEquipSlotIndex = static_cast<int8_t>(g_DialogueChoiceCursor);
    TextboxGlyphPacket& c = g_TextboxChoiceCursor[f_.slot];
    c.sprite.x0 = static_cast<int16_t>(pen_.x);
    c.sprite.y0 = static_cast<int16_t>(pen_.y + kLineHeight * g_DialogueChoiceCursor);
    // One cursor packet per slot: linked twice it would loop the list.
    if (!f_.cursor_linked) AddPrim(f_.letters, &c);
    f_.cursor_linked = true;
}

Box BoxReader::Draw() {
    if (e_.state == 1 && !LookUpPage(e_)) {
        e_.state = 0;
        return Box::kNext;
    }
    SetGlyphColour(e_.style == 3 ? Rgb(g_TextboxHighlightColorR, g_TextboxHighlightColorG, g_TextboxHighlightColorB)
                                 : kGrey128);
    if (e_.style == 1 || e_.style == 2) {
        pen_.x = e_.x;
        pen_.y = static_cast<uint16_t>(e_.y + ((e_.control.flags & kTextboxKeepOpen) ? 0 : kBoxTopGap));
        // Only right-to-left lines use this edge. x 40 with width 200 gives 240; x 200 with width
        // 150 would pass 320 and falls back to 300.
        right_ = (e_.width > 12 && e_.x + e_.width <= kScreenWidth) ? e_.x + e_.width : kBottomRight;
        if (e_.style == 1) {
            Draw_SetCursor(e_.x, e_.y);
            Draw_AllocColorGradient(e_.width, e_.height, nullptr, 0);
        }
    } else {
        pen_ = {kBottomX, kBottomY};
        right_ = kBottomRight;
        if (e_.style == 0 && e_.background) LinkBackdrop(f_);
    }
    line_x_ = pen_.x;
    rtl_ = VnText_RightToLeft() != 0;
    if (rtl_) VnText_LineStart(&s_TextboxLine);

    // The message is read again from here each frame, which replays its colours, numbers and
    // passed pauses up to the point where the box waits.
    const uint8_t* p = e_.message;
    for (;;) {
        const uint32_t avail = Avail(p);
        uint32_t n = 0;
        const Read r = Text(VN_TEXT_DIALOGUE, p, avail, &n);
        if (r == Read::kEndFrame) return Flush(), Box::kEndFrame;
        if (r == Read::kLetters) {
            p += n;
            continue;
        }
        const uint8_t c = At(p, avail, 0);
        switch (c) {
            case kNewLine:
                // Flush places the line at pen_.y, so it must run before the pen moves down.
                if (Flush() < 0) return Box::kEndFrame;
                pen_.x = static_cast<uint16_t>(line_x_);
                pen_.y = static_cast<uint16_t>(pen_.y + kLineHeight);
                ++p;
                continue;
            case kWait:
                if (e_.state == 2 && Confirmed()) {
                    // Later frames start behind the wait byte, so the text before it is no longer
                    // drawn; this frame still shows it.
                    e_.message = const_cast<uint8_t*>(p + 1);
                    return Flush() < 0 ? Box::kEndFrame : Box::kNext;
                }
                return Stop();
            case kClose:
                e_.state = 0;
                return Flush() < 0 ? Box::kEndFrame : Box::kNext;
            case kName:
                if (Name() == Box::kEndFrame) return Box::kEndFrame;
                ++p;
                continue;
            case kEnd:
                return End();
            case kPair:
                break;
            default:
                ++p;
                continue;
        }
        // A pair (or a triple) of the textbox; what lies past the block
        // counts as its end.
        const uint8_t kind = At(p, avail, 1);
        // At answers 0xFF for a byte past the block, which as an operand would mean 255 frames or
        // options. With fewer than three bytes left, a marker that needs an operand counts as the
        // end of the message instead.
        const bool operand_past_end = avail != kReadToEnd && avail < 3;
        switch (kind) {
            case kRed:
                SetGlyphColour(kRed255);
                p += 2;
                continue;
            case kGrey:
                SetGlyphColour(kGrey128);
                p += 2;
                continue;
            case kPauseConfirm: {
                // In the first box read, a pause number of 1 passes marker 0 and stops at marker
                // 1, and nothing behind it is read. A confirm press raises the number to 2, yet
                // this frame still stops here; the text behind the marker appears from the next
                // frame.
                const uint32_t number = f_.pause_counter++ & 0xF;
                if (number != PauseAt(e_)) {
                    p += 2;
                    continue;
                }
                if (Confirmed()) NextPause(e_);
                return Stop();
            }
            case kPauseTimed: {
                if (operand_past_end) return End();
                const uint8_t frames = At(p, avail, 2);
                const uint32_t number = f_.pause_counter++ & 0xF;
                if (number != PauseAt(e_)) {
                    p += 3;
                    continue;
                }
                e_.control.parts.delay = frames;
                // With frames = 3 the box stops here in three frames, elapsed going from 0 to 3,
                // and in the fourth it reads on at once. elapsed then returns to 0 for the next
                // timed pause.
                if (e_.control.parts.elapsed < frames) {
                    ++e_.control.parts.elapsed;
                    return Stop();
                }
                e_.control.parts.elapsed = 0;
                NextPause(e_);
                p += 3;
                continue;
            }
            case kNumber:
                if (Number() == Box::kEndFrame) return Box::kEndFrame;
                p += 2;
                continue;
            case kChoice: {
                if (operand_past_end) return End();
                Choice(At(p, avail, 2));
                p += 3;
                continue;
            }
            case kEnd:
                // The block (or the text) ends inside the pair.
                return End();
            default:
                // Only the lead byte is dropped; the byte after it is read again as text or
                // control in its own right.
                ++p;
                continue;
        }
    }
}

}  // namespace

int32_t Textbox_EmitLetter(const VnTextLetter* letter, int32_t x, int32_t y, uint32_t rgb, uint8_t** next,
                           const uint8_t* limit, OT_TYPE* ordering) {
    uint8_t* at = *next;
    // The check comes before any write, so -1 leaves *next and the ordering list as they were.
    if (static_cast<size_t>(limit - at) < sizeof(TextboxGlyphPacket)) return -1;
    auto* p = reinterpret_cast<TextboxGlyphPacket*>(at);
    const TextboxFontPage& font = g_FieldFontTextureState.pages[letter->page & 3];
    SetDrawTPage(&p->page, 0, 1, font.tpage);
    SetSprt(&p->sprite);
    p->sprite.r0 = static_cast<uint8_t>(rgb >> 16);
    p->sprite.g0 = static_cast<uint8_t>(rgb >> 8);
    p->sprite.b0 = static_cast<uint8_t>(rgb);
    p->sprite.x0 = static_cast<int16_t>(x + letter->x);
    p->sprite.y0 = static_cast<int16_t>(y + letter->y);
    p->sprite.u0 = letter->u;
    p->sprite.v0 = letter->v;
    p->sprite.clut = font.clut;
    p->sprite.w = letter->dw ? letter->dw : letter->w;
    p->sprite.h = letter->h;
    if (MargePrim(&p->page, &p->sprite) != 0) FailMerge();
    AddPrim(ordering, p);
    *next = at + sizeof(TextboxGlyphPacket);
    return 0;
}

int32_t Textbox_EmitTextItem(const VnTextItem* item, uint8_t** next, const uint8_t* limit, TextboxPoint* cursor,
                             OT_TYPE* ordering) {
    const uint32_t rgb = GlyphColour();
    for (uint32_t i = 0; i < item->count; ++i)
        if (Textbox_EmitLetter(&item->letter[i], cursor->x, cursor->y, rgb, next, limit, ordering) < 0) return -1;
    // The pen moves only when all the item's letters went out; on -1 the letters already linked
    // stay linked.
    cursor->x = static_cast<uint16_t>(cursor->x + item->advance);
    return 0;
}

int32_t Textbox_EmitLine(int32_t right, int32_t y, uint8_t** next, const uint8_t* limit, OT_TYPE* ordering) {
    VnTextLine& line = s_TextboxLine;
    // The finished x values count from the line's left edge, so right - width makes the line end
    // at right: with right 300 and width 100 it starts at 200. Each letter's tag is the colour it
    // was read in.
    const int32_t width = VnText_LineFinish(&line, 1);
    int32_t result = 0;
    for (uint32_t i = 0; i < line.count; ++i) {
        if (Textbox_EmitLetter(&line.letter[i], right - width, y, line.tag[i], next, limit, ordering) < 0) {
            result = -1;
            break;
        }
    }
    // The line is emptied on failure too, so no letters carry over into the next one.
    VnText_LineStart(&line);
    return result;
}

// Closes all boxes and drops their message pointers before the new block is stored, so no entry
// still points into the old one. The slot packets copy texture page and palette from
// g_FieldFontTextureState, which must therefore be filled before this call.
void Render_SetupFogLayer(const uint8_t* source, uint32_t bytes) {
    for (TextboxEntry& e : g_TextboxEntries) {
        e.state = 0;
        e.message = nullptr;
        e.style = 0;
        e.background = 0;
        e.control.parts.delay = 0;
        e.control.parts.elapsed = 0;
        e.control.flags &= ~(0x3FF << kTextboxPauseShift);
        e.page_id = -1;
    }
    g_DialogueChoiceCursor = 0;
    g_PlayerMovementEnabled = 0;
    g_ScriptCollisionFlag = 0;
    g_TextboxMessageSource = const_cast<uint8_t*>(source);
    g_TextboxMessageBytes = source ? bytes : 0;
    for (int slot = 0; slot < 2; ++slot) BuildSlotPackets(slot);
}

void Menu_DrawTextboxEntries() {
    g_TextboxDrawnThisFrame = 0;
    // The hook runs before the entries are read, so what it changes in the boxes shows in the same
    // frame. It runs even when the slot or buffer checks below rule out drawing.
    vn_hook_dispatch(VN_HOOK_TEXTBOXES, nullptr);
    const int32_t slot = g_ActiveDrawSlot;
    if (slot != 0 && slot != 1) return;
    uint8_t* buffer = g_GameState.render_buffers.load_buffers[1 + slot];
    OT_TYPE* ot = g_GameState.render_buffers.ordering[slot];
    if (!buffer || !ot) return;
    Frame f{slot, buffer, buffer + kTextboxPacketBytes, ot + 1, ot + 2, false, false, 0, g_FieldPadPressed};
    // This is a pass of its own because a box may close itself while it is drawn, or the packets
    // may run out before the last box.
    for (const TextboxEntry& e : g_TextboxEntries)
        if (e.state != 0) g_TextboxDrawnThisFrame = 1;
    if (g_ScriptCollisionFlag) LinkBackdrop(f);
    for (TextboxEntry& e : g_TextboxEntries) {
        if (e.state == 0) continue;
        // When a box ends the frame, the boxes after it are not read and keep their state for the
        // next one.
        if (BoxReader(f, e).Draw() == Box::kEndFrame) return;
    }
}
