// The name windows of the game record: the player's name in the header (one
// of two windows) and the two item-name windows, edited a letter at a time by
// the name entry screen.
//
// Game text: bytes below 250 are letters, a byte from 250 up (but 0xFF) leads
// a two-byte code whose second byte is the letter, and 0xFF ends the text. A
// window's room (text and terminator) is 8, 13 or 16 bytes; no edit ever
// writes past it, whatever a loaded record or a translated default name holds.

#include <cstring>

#include "draw/resident_pack.h"
#include "save/save.h"

int32_t g_SaveMetadataWindowIndex;
uint8_t* g_SaveMetadataCursor;
int32_t g_SaveMetadataWindowLength;
ItemDataRecord* g_SaveMetadataSourceRecord;

namespace {

constexpr uint8_t kTextEnd = 0xFF;
constexpr uint8_t kTwoByteLead = 250;
constexpr uint8_t kArmourKind = 9;
constexpr int32_t kItemNameTextKind = 8;
constexpr int32_t kSystemTextKind = 4;

int32_t LetterBytes(uint8_t lead) { return lead >= kTwoByteLead && lead != kTextEnd ? 2 : 1; }

// Bytes of the window `w` points at, text and terminator; 0 for a pointer
// that is no window of the record.
int32_t WindowRoom(const uint8_t* w) {
    SaveRuntimeState& r = g_SaveRuntimeState;
    if (w == nullptr) return 0;
    if (w == r.windows.header.saveName) return kSaveNameWindow0Room;
    if (w == r.windows.header.ilkaName) return kSaveNameWindow1Room;
    if (w == r.cursorMetadata[0].text || w == r.cursorMetadata[1].text) return kSaveItemNameWindowRoom;
    return 0;
}

// The window's text read within its room and up to `most` letters: its byte
// count, letter count and where its last counted letter starts (-1 when none).
struct TextExtent {
    int32_t bytes = 0;
    int32_t letters = 0;
    int32_t last = -1;
};

TextExtent Measure(const uint8_t* w, int32_t room, int32_t most) {
    TextExtent e;
    while (e.bytes < room && e.letters < most && w[e.bytes] != kTextEnd) {
        const int32_t size = LetterBytes(w[e.bytes]);
        // A two-byte code cut by the room's end is no letter of the window.
        if (e.bytes + size > room) break;
        e.last = e.bytes;
        e.bytes += size;
        ++e.letters;
    }
    return e;
}

// Writes `letter` (1 or 2 bytes) and a terminator at `at` when they fit.
void PutLetter(uint8_t* w, int32_t room, int32_t at, const uint8_t* letter, int32_t bytes) {
    if (at + bytes + 1 > room) return;
    std::memcpy(w + at, letter, size_t(bytes));
    w[at + bytes] = kTextEnd;
}

}  // namespace

void Save_SelectMetadataWindow(ItemDataRecord* record) {
    SaveRuntimeState& r = g_SaveRuntimeState;
    g_SaveMetadataSourceRecord = record;
    if (record != nullptr) {
        g_SaveMetadataCursor = r.cursorMetadata[record->kind == kArmourKind ? 1 : 0].text;
    } else {
        g_SaveMetadataCursor = Save_GetActiveMetadataBuffer();
    }
    g_SaveMetadataWindowLength = kSaveNameWindowLength;
}

void Save_LoadMetadataWindowText() {
    uint8_t* w = g_SaveMetadataCursor;
    const int32_t room = WindowRoom(w);
    if (room == 0) return;
    std::memset(w, kTextEnd, size_t(g_SaveMetadataWindowLength < room ? g_SaveMetadataWindowLength : room));
    const uint8_t* text = g_SaveMetadataSourceRecord != nullptr
                              ? Text_LookupEditableName(kItemNameTextKind, g_SaveMetadataSourceRecord->itemId - 1)
                              : Text_LookupEditableName(kSystemTextKind, kSaveDefaultNameText);
    if (text == nullptr) return;
    // A default name (a translation may make it long) keeps only the whole
    // letters that leave room for the terminator.
    const TextExtent e = Measure(text, room - 1, room);
    std::memcpy(w, text, size_t(e.bytes));
    w[e.bytes] = kTextEnd;
}

void Save_ResetMetadataWindow() {
    g_SaveMetadataSourceRecord = nullptr;
    g_SaveMetadataWindowIndex = 1;
    g_SaveMetadataCursor = g_SaveRuntimeState.windows.header.ilkaName;
    g_SaveMetadataWindowLength = kSaveNameWindowLength;
}

uint8_t* Save_GetActiveMetadataBuffer() {
    return g_SaveRuntimeState.windows.metadata[g_SaveMetadataWindowIndex != 0 ? 1 : 0].text;
}

uint8_t* Save_GetMetadataCursor() { return g_SaveMetadataCursor; }

int32_t Save_GetMetadataWindowIndex() { return g_SaveMetadataWindowIndex; }

int32_t Save_GetMetadataRemainingChars() {
    const uint8_t* w = g_SaveMetadataCursor;
    const int32_t room = WindowRoom(w);
    const int32_t letters = room != 0 ? Measure(w, room, room).letters : 0;
    const int32_t left = g_SaveMetadataWindowLength - letters;
    return left > 0 ? left : 0;
}

int32_t Save_DeleteMetadataChar() {
    uint8_t* w = g_SaveMetadataCursor;
    const int32_t room = WindowRoom(w);
    if (room == 0 || g_SaveMetadataWindowLength <= 0 || w[0] == kTextEnd) return 0;
    // The last letter the window length allows goes whole, both bytes of a
    // two-byte code included.
    const TextExtent e = Measure(w, room, g_SaveMetadataWindowLength);
    if (e.last < 0) return 0;
    std::memset(w + e.last, kTextEnd, size_t(e.bytes - e.last));
    return 1;
}

void Save_AppendMetadataLetter(const uint8_t* letter, int32_t bytes) {
    if (bytes != 1 && bytes != 2) return;
    uint8_t* w = g_SaveMetadataCursor;
    const int32_t room = WindowRoom(w);
    if (room == 0 || letter == nullptr) return;
    if (w[0] == kTextEnd) {
        if (g_SaveMetadataWindowLength > 0) PutLetter(w, room, 0, letter, bytes);
        return;
    }
    const TextExtent e = Measure(w, room, g_SaveMetadataWindowLength);
    if (e.letters < g_SaveMetadataWindowLength) {
        // Text the room cut short (no terminator within it) takes nothing:
        // PutLetter finds no room behind it.
        PutLetter(w, room, e.bytes, letter, bytes);
    } else if (e.last >= 0) {
        // Full: the letter takes the last letter's place.
        PutLetter(w, room, e.last, letter, bytes);
    }
}

void Save_AppendMetadataChar(uint8_t byte) { Save_AppendMetadataLetter(&byte, 1); }
