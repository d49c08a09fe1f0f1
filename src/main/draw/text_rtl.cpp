// Right-to-left line finishing: joining, a reduced bidirectional ordering for
// one right-to-left paragraph, mirroring, placement and squeezing.
#include "draw/text_rtl.h"

#include <algorithm>

#include "draw/text_layout.h"

namespace {

// Work arrays in the functions below have this many entries, so a caller's count is cut to it
// before anything is indexed.
constexpr int kMax = kVnTextLineLetters;
constexpr uint16_t kModGlyph = 0xFFFF;
constexpr uint32_t kLam = 0x0644;
constexpr uint32_t kTatweel = 0x0640;
constexpr uint32_t kJoiner = 0x200D;
// At most 63 open brackets wait for their closers; a 64th ends pairing.
constexpr int kBracketDepth = 63;

// Joining types.
enum : uint8_t { kJoinU, kJoinC, kJoinD, kJoinR, kJoinT };

int Clamp(int n) { return n < 0 ? 0 : (n > kMax ? kMax : n); }

bool IsStrongOrNumber(uint8_t c) {
    return c == VN_BIDI_R || c == VN_BIDI_EN || c == VN_BIDI_AN;
}

// What a resolved class counts as next to neutrals and brackets: L stays L,
// R and both kinds of number count as R, anything else is not strong.
int StrongDirection(uint8_t c) {
    if (c == VN_BIDI_L) return VN_BIDI_L;
    if (IsStrongOrNumber(c)) return VN_BIDI_R;
    return -1;
}

int OpenerKind(uint32_t cp) {
    switch (cp) {
    case '(': return 1;
    case '[': return 2;
    case '{': return 3;
    default: return 0;
    }
}

int CloserKind(uint32_t cp) {
    switch (cp) {
    case ')': return 1;
    case ']': return 2;
    case '}': return 3;
    default: return 0;
    }
}

bool IsMirrorMember(uint32_t cp) {
    for (const MirrorPair& p : kMirrorPairs)
        if (cp == p.open || cp == p.close) return true;
    return false;
}

}  // namespace

int BidiClass(uint32_t cp) {
    if (cp < 128) return kVnBidiAscii[cp];
    int lo = 0, hi = kVnBidiRangeCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const VnBidiRange& r = kVnBidiRanges[mid];
        if (cp < r.first) {
            hi = mid - 1;
        } else if (cp > r.last) {
            lo = mid + 1;
        } else {
            return r.cls;
        }
    }
    return VN_BIDI_L;
}

int IsMark(uint32_t cp) {
    if (cp < kVnMarkRanges[0].first) return 0;
    for (int i = 0; i < kVnMarkRangeCount; ++i) {
        if (cp < kVnMarkRanges[i].first) return 0;
        if (cp <= kVnMarkRanges[i].last) return 1;
    }
    return 0;
}

const ArabicForms* ArabicFormsOf(uint32_t cp) {
    if (cp < kArabicForms[0].letter || cp > kArabicForms[kArabicFormCount - 1].letter) return nullptr;
    const ArabicForms* end = kArabicForms + kArabicFormCount;
    const ArabicForms* at = std::lower_bound(
        kArabicForms, end, cp, [](const ArabicForms& f, uint32_t c) { return f.letter < c; });
    return (at != end && at->letter == cp) ? at : nullptr;
}

// The first pass gives each letter a joining type, the second picks forms from the nearest kept
// neighbours. It runs forwards, so the letter ahead is still unshaped when a lam looks for its
// alef.
void JoinLetters(uint32_t* letters, int n, uint8_t* keep, uint8_t* joins_next) {
    n = Clamp(n);
    uint8_t type[kMax];
    const ArabicForms* row[kMax];
    for (int i = 0; i < n; ++i) {
        const uint32_t cp = letters[i];
        row[i] = nullptr;
        keep[i] = 1;
        joins_next[i] = 0;
        if (IsMark(cp)) {
            // A dropped mark is stepped over by prev and next_kept, so the letters on both sides
            // of it can still join.
            keep[i] = 0;
            type[i] = kJoinT;
        } else if (cp == kTatweel || cp == kJoiner) {
            type[i] = kJoinC;
        } else if ((row[i] = ArabicFormsOf(cp)) != nullptr) {
            type[i] = row[i]->forms == 4 ? kJoinD : (row[i]->forms == 2 ? kJoinR : kJoinU);
        } else {
            type[i] = kJoinU;
        }
    }
    auto next_kept = [&](int i) {
        for (int j = i + 1; j < n; ++j)
            if (keep[j]) return j;
        return -1;
    };
    int prev = -1;  // the previous kept letter
    for (int i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        const uint8_t t = type[i];
        if (t == kJoinU) {
            if (row[i]) letters[i] = row[i]->alone;
            prev = i;
            continue;
        }
        const bool before = prev >= 0 && (type[prev] == kJoinC || type[prev] == kJoinD);
        const int next = next_kept(i);
        if (letters[i] == kLam && next >= 0) {
            int lig = -1;
            for (int k = 0; k < kLamAlefCount; ++k)
                if (letters[next] == kLamAlef[k].alef) lig = k;
            if (lig >= 0) {
                letters[i] = kLamAlef[lig].ligature + (before ? 1u : 0u);
                keep[next] = 0;
                // The ligature now joins backwards only, so the letter after the alef starts
                // unconnected and joins_next stays 0.
                type[i] = kJoinR;
                prev = i;
                continue;
            }
        }
        const bool after = (t == kJoinC || t == kJoinD) && next >= 0 &&
                           (type[next] == kJoinC || type[next] == kJoinD || type[next] == kJoinR);
        joins_next[i] = after ? 1 : 0;
        // Final is +1, initial +2 and medial +3, so a letter connected on both sides takes alone +
        // 3. A two-form letter never gets past +1 because after requires type C or D. A tatweel or
        // joiner has no row and stays as it is.
        if (t == kJoinD || t == kJoinR)
            letters[i] = row[i]->alone + (before && after ? 3u : before ? 1u : after ? 2u : 0u);
        prev = i;
    }
}

// Classes are resolved step by step in cls, each step relying on the earlier ones, until only L,
// R, EN and AN remain. These become level 1 (R) or 2 (the rest), and two reversals turn the levels
// into visual order.
void VnText_Order(const uint32_t* letters, int n, int* order, uint8_t* mirrored) {
    const int len = Clamp(n);
    uint8_t own[kMax], cls[kMax];
    for (int i = 0; i < len; ++i) own[i] = cls[i] = static_cast<uint8_t>(BidiClass(letters[i]));

    // Marks take the class of the letter before; the paragraph (R) before the first.
    for (int i = 0; i < len; ++i)
        if (cls[i] == VN_BIDI_NSM) cls[i] = i == 0 ? uint8_t{VN_BIDI_R} : cls[i - 1];

    // Numbers after Arabic letters are Arabic numbers; then AL is R.
    uint8_t strong = VN_BIDI_R;
    // strong starts as the paragraph's R, so digits at the start stay EN; after AL they become AN
    // until the next L or R.
    for (int i = 0; i < len; ++i) {
        const uint8_t c = cls[i];
        if (c == VN_BIDI_L || c == VN_BIDI_R || c == VN_BIDI_AL) strong = c;
        else if (c == VN_BIDI_EN && strong == VN_BIDI_AL) cls[i] = VN_BIDI_AN;
    }
    for (int i = 0; i < len; ++i)
        if (cls[i] == VN_BIDI_AL) cls[i] = VN_BIDI_R;

    // One separator between two numbers of a kind joins them.
    for (int i = 1; i + 1 < len; ++i) {
        // EN CS EN becomes three EN, while EN CS AN leaves the separator alone. Two separators in
        // a row also stay, since each has the other as a neighbour instead of a number.
        const uint8_t a = cls[i - 1], b = cls[i + 1];
        if (cls[i] == VN_BIDI_ES && a == VN_BIDI_EN && b == VN_BIDI_EN) cls[i] = VN_BIDI_EN;
        else if (cls[i] == VN_BIDI_CS && a == b && (a == VN_BIDI_EN || a == VN_BIDI_AN)) cls[i] = a;
    }

    // Terminators next to a European number belong to it.
    for (int i = 0; i < len;) {
        if (cls[i] != VN_BIDI_ET) {
            ++i;
            continue;
        }
        int end = i;
        while (end < len && cls[end] == VN_BIDI_ET) ++end;
        if ((i > 0 && cls[i - 1] == VN_BIDI_EN) || (end < len && cls[end] == VN_BIDI_EN))
            std::fill(cls + i, cls + end, VN_BIDI_EN);
        i = end;
    }
    for (int i = 0; i < len; ++i)
        if (cls[i] == VN_BIDI_ES || cls[i] == VN_BIDI_ET || cls[i] == VN_BIDI_CS) cls[i] = VN_BIDI_ON;

    // European numbers in a left-to-right context read as L.
    strong = VN_BIDI_R;
    // L and EN both end on level 2, but the change matters to what lies between them: in L WS EN
    // the number becomes L, so the space has L on both sides and stays inside the left-to-right
    // run.
    for (int i = 0; i < len; ++i) {
        if (cls[i] == VN_BIDI_L || cls[i] == VN_BIDI_R) strong = cls[i];
        else if (cls[i] == VN_BIDI_EN && strong == VN_BIDI_L) cls[i] = VN_BIDI_L;
    }

    // Bracket pairs, found with a bounded stack and resolved by opening position.
    int16_t opener_at[kMax];  // per opening position: its closer, or -1
    std::fill(opener_at, opener_at + len, int16_t{-1});
    {
        int16_t stack[kBracketDepth];
        uint8_t kind[kBracketDepth];
        int depth = 0;
        for (int i = 0; i < len; ++i) {
            if (cls[i] != VN_BIDI_ON) continue;
            if (const int k = OpenerKind(letters[i])) {
                if (depth == kBracketDepth) break;
                stack[depth] = static_cast<int16_t>(i);
                kind[depth] = static_cast<uint8_t>(k);
                ++depth;
            } else if (const int k2 = CloserKind(letters[i])) {
                // The search goes down from the innermost opener, and a match discards it with
                // everything above it. For ( [ ) the closer matches at s = 0 and depth falls to 0,
                // so a later ] finds no partner.
                for (int s = depth - 1; s >= 0; --s) {
                    if (kind[s] == k2) {
                        opener_at[stack[s]] = static_cast<int16_t>(i);
                        depth = s;
                        break;
                    }
                }
            }
        }
    }
    // Going by opening position settles an outer pair before the pairs inside it, so the look back
    // from an inner opener already meets the outer bracket's new class.
    for (int o = 0; o < len; ++o) {
        const int c = opener_at[o];
        if (c < 0) continue;
        bool has_r = false, has_l = false;
        for (int i = o + 1; i < c; ++i) {
            if (IsStrongOrNumber(cls[i])) has_r = true;
            else if (cls[i] == VN_BIDI_L) has_l = true;
        }
        uint8_t to;
        if (has_r) {
            to = VN_BIDI_R;
        } else if (has_l) {
            // With only L inside, the pair takes the direction of the nearest strong class before
            // the opener, or R when there is none. A pair around neutrals alone stays ON and is
            // settled with the neutral runs.
            to = VN_BIDI_R;
            for (int i = o - 1; i >= 0; --i) {
                const int d = StrongDirection(cls[i]);
                if (d >= 0) {
                    to = static_cast<uint8_t>(d);
                    break;
                }
            }
        } else {
            continue;
        }
        cls[o] = cls[c] = to;
    }

    // Runs of neutrals: L between two L, else the paragraph's R.
    for (int i = 0; i < len;) {
        if (cls[i] != VN_BIDI_WS && cls[i] != VN_BIDI_ON) {
            ++i;
            continue;
        }
        int end = i;
        while (end < len && (cls[end] == VN_BIDI_WS || cls[end] == VN_BIDI_ON)) ++end;
        // The line's edges count as R, so L WS L keeps its space in the left-to-right run, while L
        // WS at the end of the line turns the space into R.
        const int left = i > 0 ? StrongDirection(cls[i - 1]) : VN_BIDI_R;
        const int right = end < len ? StrongDirection(cls[end]) : VN_BIDI_R;
        std::fill(cls + i, cls + end, (left == VN_BIDI_L && right == VN_BIDI_L) ? VN_BIDI_L : VN_BIDI_R);
        i = end;
    }

    uint8_t level[kMax];
    for (int i = 0; i < len; ++i) level[i] = cls[i] == VN_BIDI_R ? 1 : 2;
    // The original classes are asked because cls no longer tells spaces apart; trailing spaces go
    // to level 1 and so end up at the far left.
    for (int i = len - 1; i >= 0 && own[i] == VN_BIDI_WS; --i) level[i] = 1;

    for (int i = 0; i < len; ++i) order[i] = i;
    // Each level 2 run is reversed here and again with the whole line, which restores its
    // left-to-right reading. Levels 1 1 2 2 give 0 1 3 2 and then 2 3 1 0: the number on the left,
    // the letters running leftwards from the right edge.
    for (int i = 0; i < len;) {
        if (level[i] != 2) {
            ++i;
            continue;
        }
        int end = i;
        while (end < len && level[end] == 2) ++end;
        std::reverse(order + i, order + end);
        i = end;
    }
    std::reverse(order, order + len);

    if (mirrored) {
        for (int i = 0; i < len; ++i)
            mirrored[i] = (level[order[i]] == 1 && IsMirrorMember(letters[order[i]])) ? 1 : 0;
    }
}

// Each round takes at most one unit from an entry that still has capacity, so none goes negative.
// With need 7 and three entries of capacity 5, the rounds take 3, 3 and 1; the last unit falls to
// the third entry, and the cuts are 2, 2 and 3.
int Take(int* capacities, int* cuts, int count, int need) {
    while (need > 0) {
        int m = 0;
        for (int i = 0; i < count; ++i)
            if (capacities[i] > 0) ++m;
        if (m == 0) break;
        const int take = std::min(need, m);
        int j = 0;
        for (int i = 0; i < count; ++i) {
            if (capacities[i] <= 0) continue;
            // Spread the take evenly over the m entries.
            if (take * j / m < take * (j + 1) / m) {
                --capacities[i];
                ++cuts[i];
            }
            ++j;
        }
        need -= take;
    }
    return need;
}

// Four stages offer capacity in turn, each meeting only the need left open before it: spaces down
// to 4 pixels, blank columns after the glyphs, spaces down to 2, then the glyphs themselves.
int Squeeze(VnTextLetter* letters, int n, const uint8_t* space, int pen, int target) {
    n = n < 0 ? 0 : std::min(n, kMax);
    int cap[kMax], cut[kMax], glyph[kMax], before[kMax];
    int at = 0;
    for (int i = 0; i < n; ++i) {
        before[i] = at;
        at += letters[i].advance;
        cut[i] = glyph[i] = 0;
    }
    // The target width is rounded to the nearest pixel: pen 200 at target 192 gives 150, so 50
    // pixels must go.
    int need = pen - ((pen * target + 128) >> 8);

    for (int i = 0; i < n; ++i) cap[i] = (space[i] && letters[i].advance > 4) ? letters[i].advance - 4 : 0;
    need = Take(cap, cut, n, need);
    for (int i = 0; i < n; ++i) {
        const int offset = letters[i].x - before[i];
        // Blank columns to the right of the glyph: an advance of 10 with offset 1 and width 7
        // offers 2. A glyph reaching past its advance offers 0.
        cap[i] = space[i] ? 0 : std::max(0, letters[i].advance - offset - letters[i].w);
    }
    need = Take(cap, cut, n, need);
    for (int i = 0; i < n; ++i) cap[i] = space[i] ? std::max(0, letters[i].advance - cut[i] - 2) : 0;
    need = Take(cap, cut, n, need);
    // One column has to remain, because a dw of 0 would be read as no squeezing. These cuts are
    // kept apart in glyph since they reduce dw as well as the advance. Need still open after this
    // stage is dropped, and the line stays wider than asked.
    for (int i = 0; i < n; ++i) cap[i] = (!space[i] && letters[i].w >= 2) ? letters[i].w - 1 : 0;
    Take(cap, glyph, n, need);

    int out = 0;
    for (int i = 0; i < n; ++i) {
        VnTextLetter& l = letters[i];
        l.x = static_cast<int16_t>(l.x - before[i] + out);
        if (glyph[i]) l.dw = static_cast<uint8_t>(l.w - glyph[i]);
        out += l.advance - cut[i] - glyph[i];
    }
    return out;
}

// Works in logical order up to VnText_Order, then writes the line back in visual order with the
// pen added to each x, so a line must be finished only once before it is emptied.
int VnText_LineFinish(VnTextLine* line, int draw) {
    const int n = Clamp(static_cast<int>(line->count));
    uint32_t joined[kMax];
    uint8_t keep[kMax], jn[kMax];
    std::copy(line->uni, line->uni + n, joined);
    JoinLetters(joined, n, keep, jn);

    // Compaction, in logical order.
    VnTextLetter cell[kMax];
    uint32_t tag[kMax];
    uint32_t uni[kMax] = {};  // zeroed: the compiler cannot see that only m are read
    uint8_t style[kMax], joins[kMax];
    int m = 0;
    for (int i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        VnTextLetter c = line->letter[i];
        // The cell collected earlier is reused unless joining changed the code point or the line
        // asks for a new lookup; a letter whose lookup fails is dropped.
        if (line->again[i] || joined[i] != line->uni[i]) {
            if (!VnText_ResolveLetter(static_cast<VnTextStyle>(line->style[i]), joined[i], draw, &c)) continue;
        }
        cell[m] = c;
        tag[m] = line->tag[i];
        uni[m] = joined[i];
        style[m] = line->style[i];
        joins[m] = jn[i];
        ++m;
    }

    int order[kMax];
    uint8_t mirrored[kMax];
    VnText_Order(uni, m, order, mirrored);
    for (int i = 0; i < m; ++i) {
        if (!mirrored[i]) continue;
        const int a = order[i];
        const uint32_t partner = VnText_Mirror(uni[a]);
        VnTextLetter c;
        if (VnText_ResolveLetter(static_cast<VnTextStyle>(style[a]), partner, draw, &c)) {
            cell[a] = c;
            uni[a] = partner;
        }
    }

    // Placement, left to right in visual order.
    VnTextLetter placed[kMax];
    uint8_t space[kMax];
    int pen = 0;
    for (int i = 0; i < m; ++i) {
        const int a = order[i];
        VnTextLetter l = cell[a];
        if (i + 1 < m) {
            // r is shown to the right of a and, when a == r + 1, is read just before it. With l.x
            // 0, l.w 8 and the neighbour's x 1 the advance becomes 6, so the neighbour starts at
            // column 7, the last column of l.
            const int r = order[i + 1];
            // A joining mod glyph reaches into its predecessor's last column.
            if (a == r + 1 && joins[r] && l.code == kModGlyph && cell[r].code == kModGlyph)
                l.advance = static_cast<int16_t>(std::min<int>(l.advance, l.x + l.w - 1 - cell[r].x));
        }
        l.x = static_cast<int16_t>(l.x + pen);
        pen += l.advance;
        placed[i] = l;
        space[i] = uni[a] == 0x20 ? 1 : 0;
    }
    if (line->narrow != 256) pen = Squeeze(placed, m, space, pen, line->narrow);

    for (int i = 0; i < m; ++i) {
        const int a = order[i];
        line->letter[i] = placed[i];
        line->tag[i] = tag[a];
        line->uni[i] = uni[a];
        line->style[i] = style[a];
        line->again[i] = 0;
    }
    line->count = static_cast<uint32_t>(m);
    line->width = pen;
    return pen;
}

int VnText_Join(uint32_t* letters, int count, uint8_t* joins_next) {
    const int n = Clamp(count);
    uint8_t keep[kMax], jn[kMax];
    JoinLetters(letters, n, keep, jn);
    int m = 0;
    for (int i = 0; i < n; ++i) {
        if (!keep[i]) continue;
        // m never exceeds i, so moving letters forward overwrites nothing still to be read.
        letters[m] = letters[i];
        if (joins_next) joins_next[m] = jn[i];
        ++m;
    }
    return m;
}

uint32_t VnText_Mirror(uint32_t cp) {
    for (const MirrorPair& p : kMirrorPairs) {
        if (cp == p.open) return p.close;
        if (cp == p.close) return p.open;
    }
    return cp;
}

int VnText_Layout(const void* /*unused*/, int count) { return count; }
