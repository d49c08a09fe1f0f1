// Finishing a right-to-left line: Arabic letters take their contextual forms,
// combining marks go, the letters are put into visual order for one
// right-to-left paragraph, mirrored brackets swap, letters are placed at a
// running pen and the line may be squeezed to a target width.
//
// Everything works on fixed arrays of 160 (line) or 96 (item) entries on the
// stack; nothing is allocated.
#pragma once

#include <cstdint>

#include "draw/text_types.h"

// Bidirectional classes, as returned by BidiClass.
enum VnBidiClass : uint8_t {
    VN_BIDI_L = 0,
    VN_BIDI_R = 1,
    VN_BIDI_AL = 2,
    VN_BIDI_EN = 3,
    VN_BIDI_ES = 4,
    VN_BIDI_ET = 5,
    VN_BIDI_AN = 6,
    VN_BIDI_CS = 7,
    VN_BIDI_NSM = 8,
    VN_BIDI_WS = 9,
    VN_BIDI_ON = 10,
};

// One Arabic letter and its presentation forms: the isolated form is `alone`;
// final, initial and medial follow at +1, +2, +3 as far as `forms` reaches.
struct ArabicForms {
    uint16_t letter;
    uint16_t alone;
    uint8_t forms;  // 1 non-joining, 2 joins the previous letter only, 4 both ways
};
inline constexpr int kArabicFormCount = 42;
extern const ArabicForms kArabicForms[kArabicFormCount];  // ordered by letter

// Lam followed by one of four alefs becomes one ligature letter (isolated
// form; +1 final).
struct LamAlef {
    uint16_t alef;
    uint16_t ligature;
};
inline constexpr int kLamAlefCount = 4;
extern const LamAlef kLamAlef[kLamAlefCount];

// The six bracket pairs that mirror in a right-to-left run: ( ) [ ] { } < > « » ‹ ›.
struct MirrorPair {
    uint16_t open;
    uint16_t close;
};
inline constexpr int kMirrorPairCount = 6;
extern const MirrorPair kMirrorPairs[kMirrorPairCount];

// The bidirectional class (VnBidiClass) of a code point.
int BidiClass(uint32_t cp);

// 1 for a combining mark, which a finished line drops.
int IsMark(uint32_t cp);

// The table row of an Arabic letter, or null.
const ArabicForms* ArabicFormsOf(uint32_t cp);

// Replaces Arabic letters by their contextual forms in place (at most 160);
// keep[i] = 0 for a dropped letter (marks, the alef of a lam-alef);
// joins_next[i] = 1 when letter i connects to the next.
void JoinLetters(uint32_t* letters, int n, uint8_t* keep, uint8_t* joins_next);

// Visual order of at most 160 letters in a right-to-left paragraph:
// order[i] = logical index of the letter shown i-th from the left;
// mirrored[i] = 1 when that letter shows its bracket partner (may be null).
void VnText_Order(const uint32_t* letters, int n, int* order, uint8_t* mirrored);

// Fair distribution of `need` cuts over entries with capacity left; returns
// the need that could not be met. Capacities go down and cuts up as taken.
int Take(int* capacities, int* cuts, int count, int need);

// Shrinks n laid-out letters (placed at a running pen that ended at `pen`) to
// target/256 of the width (target 128 to 255), spaces first; space[i] = 1
// marks a space. Returns the new width.
int Squeeze(VnTextLetter* letters, int n, const uint8_t* space, int pen, int target);

// Finishes a collected line in place: joins, drops, orders, mirrors, places
// (mod glyphs that join made to touch) and squeezes; returns the width.
int VnText_LineFinish(VnTextLine* line, int draw);

// Joins at most 160 letters and moves the kept ones (and their joins-next
// flags, when asked) to the front; returns how many were kept.
int VnText_Join(uint32_t* letters, int count, uint8_t* joins_next);

// The partner of a mirrored bracket; any other code point unchanged.
uint32_t VnText_Mirror(uint32_t cp);

// Kept for the interface's sake: returns count.
int VnText_Layout(const void* unused, int count);

// The generated tables behind BidiClass and IsMark: the classes of U+0000 to
// U+007F, and sorted, disjoint ranges above them (code points in no range are L).
struct VnBidiRange {
    uint32_t first, last;
    uint8_t cls;
};
extern const uint8_t kVnBidiAscii[128];
extern const VnBidiRange kVnBidiRanges[];
extern const int kVnBidiRangeCount;
struct VnMarkRange {
    uint32_t first, last;
};
extern const VnMarkRange kVnMarkRanges[];
extern const int kVnMarkRangeCount;
