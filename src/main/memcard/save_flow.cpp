// The card manager's per-frame work: card detection on both ports, the scan
// of a card into fifteen slots, the previews read outward from the list's
// cursor, a save block read back for loading, and a save written chunk by
// chunk into a temporary file that the mod host moves over the save. Every
// step does a bounded amount of work so that the menus keep drawing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "host/vn_extension.h"
#include "libcard/libcard.h"
#include "libetc/libetc.h"
#include "lumo/card_file.h"
#include "lumo/kernel.h"
#include "lumo/os.h"
#include "memcard/card_stream.h"
#include "memcard/memcard.h"
#include "menu/save_screens.h"
#include "menu/widget.h"
#include "save/save.h"

namespace {
// Runs two state machines for each port: cardState finds out what card is in, managerState carries
// out one listing, load, save or format. The start functions only fill in the port record and
// queue a state; the work is done by later calls of MemCard_UpdateSavePolling, which steps
// detection on both ports and then the manager on both. A queued operation waits until neither
// port has a card query open, then raises g_McOpPending, which keeps detection from starting new
// queries until it is lowered. transferData and transferSize carry a transfer from one step to the
// next, and card_writes holds a save's stream and paths until Commit or MemCard_ResetWrite clears
// them.
constexpr MemCardPortState NoCardYet() {
    MemCardPortState s{};
    s.fileDescriptor = -1;  // no file open
    return s;
}
}  // namespace

MemCardPortState g_MemCardPortStates[2] = {NoCardYet(), NoCardYet()};
MemCardPreviewBuffer g_MemCardPreviewBuffers[2];
// An all-zero record means that nothing is staged: no stream, no temporary to delete, no old name.
// MemCard_ResetWrite relies on this and can be called at any time.
MemCardWriteStaging card_writes[2];

int32_t g_MemCardEventHandles[MEMCARD_EVENT_COUNT];
// Six flags serve eight events: error and timeout share one flag in each of the two groups.
std::atomic<int32_t> g_MemCardEventF400Spec0004Flag;
std::atomic<int32_t> g_MemCardRemovedEventPending;
std::atomic<int32_t> g_MemCardEventF400Spec2000Flag;
std::atomic<int32_t> g_MemCardEventF000Spec0004Flag;
std::atomic<int32_t> g_MemCardEventF000Spec8000Flag;
std::atomic<int32_t> g_MemCardEventF000Spec2000Flag;

// Writable, since Scan puts the port's digit into the third character before each listing.
char g_MemCardSearchPattern[] = "bu00:*";
// The device a format names, then the card product code.
const char g_MemCardSaveSupportData[] = "bu%ld0:\0SC";

// Nonzero while an operation owns the cards. A path that ends an operation must lower it, or
// detection would start no further query on either port.
int32_t g_McOpPending;
// Port plus one, so that zero can mean no port.
int32_t g_MemCardActivePortOneBased;
int32_t g_MemCardActivePromptPending;
int32_t g_MemCardActiveState = -1;
// Set to a whole block at the start and not counted down; progress comes from subtracting the
// port's transferSize.
int32_t g_MemCardActiveBytesRemaining;
// The one port that may start a card query; EndDetection hands the turn to the other.
int32_t g_MemCardServicedPort;
int32_t g_MemCardInfoPollCountdown;
int32_t g_MemCardConnectDebounce;
int32_t g_MemCardConnectPending[2];
// The result of a format: above 0 frames left before success is announced, -1 failed, -2 the card
// went away, 0 nothing to report.
int32_t g_MemCardSavePollTimeout;
int32_t g_MemCardReadContext;
void (*g_MemCardDelayedCallback)();
int32_t g_MemCardDelayedCallbackTimer;
int32_t g_MemCardManagerReady;
int32_t g_MemCardDialogState;

namespace {

// Manager states.
enum : uint8_t {
    kIdle = 0,
    // The operation is queued here, with the state to enter afterwards in nextState.
    kWaitForBus = 1,
    kScan = 2,
    kPickPreview = 3,
    kBeginWrite = 4,
    kOpenForLoad = 5,
    kStartChunks = 6,
    kReadBlock = 7,
    kReadPreview = 8,
    kWriteChunks = 9,
    kPreviewDone = 10,
    // Comes before kBeginWrite when the slot already holds a save, to note the old file's path.
    kOverwrite = 11,
    kDone = 12,
    kFormatRequested = 13,
    kFormat = 14,
    // Where a scan with context 0 comes to rest. MemCard_StartRead refuses a port in this state;
    // MemCard_CloseAllAndResetState brings it back to kIdle.
    kSilentScanDone = 15,
};

// Detection states.
enum : uint8_t { kNoCard = 0, kInfoRequested = 1, kClearRequested = 2, kLoadRequested = 3, kCardKnown = 4 };

// Failures that are let pass: with 10, ten failed steps are repeated and the eleventh gives up.
constexpr int16_t kOpenRetries = 10;
// Shared by the whole transfer, since a chunk that succeeds does not refill the count.
constexpr int16_t kChunkRetries = 30;
// Set in the game state's flags while the card dialog is open and taken out when it closes.
constexpr uint32_t kCardDialogFlags = 0xC000;
constexpr int32_t kFormatResultFrames = 12;
constexpr int32_t kConnectDebounceFrames = 12;
constexpr int32_t kConnectSettleFrames = 4;
constexpr int32_t kDelayedCallbackFrame = 3;

// Messages of the system text table.
constexpr int32_t kMessageFormatFailed = 60;
constexpr int32_t kMessageWriteFailed1 = 61;
constexpr int32_t kMessageReadFailed = 62;
constexpr int32_t kMessageWriteFailed2 = 63;
constexpr int32_t kMessageFormatted = 82;
constexpr int32_t kMessageSaved = 83;

constexpr size_t kCardPathBytes = 32;
constexpr int32_t kGameNameLength = 12;
// Index into the file name without its device: 12 characters of game prefix, six zeros, the style
// character at 18, then the slot letter.
constexpr int32_t kSlotLetterAt = 19;
constexpr int32_t kStyleCharacterAt = 18;

// The record must be an element of g_MemCardPortStates, as the result also indexes card_writes.
int32_t PortOf(const MemCardPortState* s) { return static_cast<int32_t>(s - g_MemCardPortStates); }
int32_t OtherPort(int32_t port) { return port ^ 1; }
// Compares the whole byte, so a card that is readable but also new (0x05) does not count: it can
// be formatted, but not listed, loaded from or saved to.
bool Present(const MemCardPortState& s) { return s.present == kMemCardPresentReadable; }
// At rest, with no card query waiting for its answer.
bool Idle(uint8_t cardState) { return cardState == kNoCard || cardState == kCardKnown; }

// Port 1, style 1 and slot 2 give "bu10:DAZADE-073150000001C". That is 25 characters, which fits
// the 32 bytes with its NUL.
void CardPath(char* out, int32_t port, int32_t style, int32_t slot) {
    std::snprintf(out, kCardPathBytes, g_MemCardFilenameFormatPtr, port, '0' + (style != 0 ? 1 : 0), 'A' + slot);
}

void ClearActiveTransfer() {
    g_MemCardActiveState = -1;
    g_MemCardActiveBytesRemaining = 0;
}

void StartActiveTransfer(int32_t port) {
    g_MemCardActiveState = port;
    g_MemCardActiveBytesRemaining = kMemCardBlockBytes;
}

// The event flags are raised by handlers that may run on the interrupt
// thread: a raised flag is read with acquire order, so that what the card
// layer did before raising it is seen too.
bool Raised(const std::atomic<int32_t>& flag) { return flag.load(std::memory_order_acquire) != 0; }
// Lowering publishes nothing: the game thread only forgets the event.
void Lower(std::atomic<int32_t>& flag) { flag.store(0, std::memory_order_relaxed); }

// Lowers the flag along with the kernel's event, because detection looks at the flag alone.
// Acknowledging an error also forgets a timeout of the same group, and the reverse.
void Acknowledge(int32_t event) {
    TestEvent(g_MemCardEventHandles[event]);
    switch (event) {
    case MEMCARD_EVENT_SW_IOE: Lower(g_MemCardEventF400Spec0004Flag); break;
    case MEMCARD_EVENT_SW_ERROR:
    case MEMCARD_EVENT_SW_TIMEOUT: Lower(g_MemCardRemovedEventPending); break;
    case MEMCARD_EVENT_SW_NEW_CARD: Lower(g_MemCardEventF400Spec2000Flag); break;
    case MEMCARD_EVENT_HW_IOE: Lower(g_MemCardEventF000Spec0004Flag); break;
    case MEMCARD_EVENT_HW_ERROR:
    case MEMCARD_EVENT_HW_TIMEOUT: Lower(g_MemCardEventF000Spec8000Flag); break;
    default: Lower(g_MemCardEventF000Spec2000Flag); break;
    }
}

// Ends a detection cycle: the other port is polled next.
void EndDetection(MemCardPortState& s, int32_t port, uint8_t cardState) {
    s.cardState = cardState;
    // Zero lets the other port ask at its next step. Port 1 is stepped first, so port 0 can follow
    // it within the same frame, while port 1 has to wait for the next.
    g_MemCardInfoPollCountdown = 0;
    g_MemCardServicedPort = OtherPort(port);
}

// Old events of the second group go first: kClearRequested waits on them and would take a leftover
// for the answer. The channel is 0 for port 0 and 16 for port 1.
void ClearNewCard(MemCardPortState& s, int32_t port) {
    MemCard_ClearEvents();
    _card_clear(port * 16);
    s.cardState = kClearRequested;
}

void StartScan(MemCardPortState& s, int32_t context) {
    s.retryCount = kOpenRetries;
    s.managerState = kWaitForBus;
    s.nextState = kScan;
    // Takes the menu's focus node away while the card is scanned; the listing branches of Scan and
    // the abort put it back.
    MenuWidget_SaveAndSetCurrentNode(nullptr);
    g_MemCardReadContext = context;
}

void CloseFile(MemCardPortState& s) {
    if (s.fileDescriptor >= 0) lumo_close(s.fileDescriptor);
    // Zero is a valid descriptor, so closed is marked by -1, and a second call does nothing.
    s.fileDescriptor = -1;
}

// A load or a save takes the card over from a preview read in progress.
void ClosePreviewReads() {
    for (MemCardPortState& s : g_MemCardPortStates) {
        // These are the two states that hold an open preview file; kPickPreview has none yet.
        if (s.managerState != kReadPreview && s.managerState != kPreviewDone) continue;
        CloseFile(s);
        s.managerState = kDone;
        // The read owned the card bus; with it gone, detection may poll again.
        g_McOpPending = 0;
    }
}

// pendingError was set when the operation was queued and tells which dialog to show; 0 shows none.
// Runs after the abort, so the port ends in kDone and not in kIdle.
void ReportError(MemCardPortState& s) {
    if (s.pendingError == 1) {
        Menu_CreateTwoLineDialog(kMessageWriteFailed1, kMessageWriteFailed2);
    } else if (s.pendingError == 2) {
        Menu_CreateNotificationDialog(kMessageReadFailed, 0);
    }
    s.pendingError = 0;
    s.managerState = kDone;
}

// Copies field by field because the layouts differ: the card has maxHp before currentHp, the slot
// the other way round. state, metadataReady and titleStyleFlag do not come from the card's record
// and are left alone.
void CopyPreview(MemCardSaveSlot& slot, const MemCardSavePreview& p) {
    std::memcpy(slot.primaryTitle, p.primaryTitle, sizeof slot.primaryTitle);
    slot.playTimeMinutes = p.playTimeMinutes;
    slot.gameTimeMinutes = p.gameTimeMinutes;
    std::memcpy(slot.alternateTitle, p.alternateTitle, sizeof slot.alternateTitle);
    slot.blendColor = p.blendColor;
    slot.currentHp = p.currentHp;
    slot.maxHp = p.maxHp;
    slot.levelIndex = p.levelIndex;
    slot.exGameIndex = p.exGameIndex;
    slot.progressStage = p.progressStage;
    slot.mapNumber = p.mapNumber;
}

// Past the slot being read: the next preview, or the end of the walk.
void NextPreview(MemCardPortState& s) {
    ++s.scanCursor;
    // Twice the slot count, because the walk takes turns above and below the cursor: from either
    // end of the list it must be able to reach offset 14 on one side.
    if (s.scanCursor < 2 * s.fileCount) {
        s.managerState = kPickPreview;
    } else {
        s.managerState = kDone;
        g_McOpPending = 0;
    }
}

// One damaged save must not make the whole card unusable: a preview that
// cannot be opened or read leaves its slot listed with an empty preview (it
// can still be overwritten) and the walk goes on with the next slot.
void GiveUpPreview(MemCardPortState& s) {
    CloseFile(s);
    // The index must lie within the slots; RetryPath checks that before it calls this.
    MemCardSaveSlot& slot = s.slots[s.selectedSlot];
    MemCardSaveSlot empty{};
    empty.state = slot.state;
    empty.titleStyleFlag = slot.titleStyleFlag;
    // Ready although empty: PickPreview then passes over the slot and MemCard_GetSlot hands it
    // out.
    empty.metadataReady = 1;
    slot = empty;
    // The count is used up by now, and the next slot gets its own tries.
    s.retryCount = kOpenRetries;
    NextPreview(s);
}

// Called after a failed step. While tries remain it changes nothing but the count, so the same
// state runs again next frame. A caller that cannot repeat its step sets retryCount to -1 first,
// which fails at once.
void RetryPath(MemCardPortState& s) {
    if (s.retryCount-- > 0) return;
    // With the card gone the operation ends without an error dialog.
    if (!(s.present & kMemCardPresentReadable)) {
        MemCard_AbortActiveOperation(&s);
        return;
    }
    if ((s.managerState == kPickPreview || s.managerState == kReadPreview) && s.selectedSlot < kMemCardSlotCount) {
        GiveUpPreview(s);
        return;
    }
    // The abort leaves pendingError alone, so the report after it still knows what failed.
    MemCard_AbortActiveOperation(&s);
    ReportError(s);
}

// ---- Scan ----
void Scan(MemCardPortState& s, int32_t port) {
    g_MemCardSearchPattern[2] = static_cast<char>('0' + port);
    // fileCount stays 0 until the scan is complete, so MemCard_GetSlot gives null for this port
    // while the listing is retried.
    s.fileCount = s.selectedSlot = s.hasFiles = s.listCursor = s.scanCursor = s.pendingError = s.sequence = 0;
    for (MemCardSaveSlot& slot : s.slots) slot.state = MEMCARD_SLOT_EMPTY;

    DIRENTRY entry{};
    DIRENTRY* e = firstfile(g_MemCardSearchPattern, &entry);
    // An empty card also gives no first file, so it is listed again for ten more frames before it
    // is taken as empty.
    if (e == nullptr && s.retryCount-- > 0) return;
    int32_t blocks = 0;
    for (; e != nullptr; e = nextfile(&entry)) {
        const char* name = entry.name;
        // An unfinished save's temporary lies in the same folder and must neither count as used
        // space nor take a slot.
        if (std::strncmp(name, kMemCardTemporaryPrefix, sizeof kMemCardTemporaryPrefix - 1) == 0) continue;
        // Whole blocks, rounded down: 16384 bytes are 2, 8191 are 0. Files of other games are
        // counted too, before the name test below drops them.
        blocks += std::max(entry.size, 0) / kMemCardBlockBytes;
        if (std::memcmp(name, kMemCardGamePrefix, kGameNameLength) != 0) continue;
        const char letter = name[kSlotLetterAt];
        // Letters 'A' to 'O' stand for slots 0 to 14; another letter would index outside the
        // array.
        if (letter < 'A' || letter >= 'A' + kMemCardSlotCount) continue;
        MemCardSaveSlot& slot = s.slots[letter - 'A'];
        slot.state = MEMCARD_SLOT_OCCUPIED;
        slot.metadataReady = 0;
        slot.titleStyleFlag = name[kStyleCharacterAt] != '0' ? 1 : 0;
        s.hasFiles = 1;
    }
    // Capped because the field is one byte: 300 blocks would otherwise be stored as 44.
    s.sequence = static_cast<uint8_t>(std::min(blocks, 255));

    s.retryCount = 0;
    int32_t occupied = 0;
    for (const MemCardSaveSlot& slot : s.slots) occupied += slot.state == MEMCARD_SLOT_OCCUPIED;
    // A save smaller than a block counts no block but takes a slot: in int,
    // and never below zero, else every empty slot would turn unavailable.
    int32_t others = std::clamp(blocks - occupied, 0, kMemCardSlotCount);
    // An empty slot has nothing to read from the card, so it is ready at once. This has to come
    // before the next loop, so that slots turned unavailable there are ready as well.
    for (MemCardSaveSlot& slot : s.slots)
        if (slot.state == MEMCARD_SLOT_EMPTY) slot.metadataReady = 1;
    // Space used by other files is taken from the end of the list: 9 blocks with 4 saves leave 5,
    // so the five last empty slots become unavailable.
    for (int32_t i = kMemCardSlotCount - 1; i >= 0 && others > 0; --i) {
        if (s.slots[i].state != MEMCARD_SLOT_EMPTY) continue;
        s.slots[i].state = MEMCARD_SLOT_UNAVAILABLE;
        --others;
    }
    s.fileCount = kMemCardSlotCount;

    // A silent scan stops before it opens a list or reads previews; the slots' states and style
    // flags are its result.
    if (g_MemCardReadContext == 0) {
        s.managerState = kSilentScanDone;
        g_McOpPending = 0;
        return;
    }
    const bool save_mode = MemCard_GetDialogMode() == 1;
    // A card without saves is still worth a list when the dialog is in mode 1 and fewer than
    // fifteen blocks are used; otherwise the error dialog is shown.
    if (occupied > 0 || (s.sequence < kMemCardSlotCount && save_mode)) {
        s.retryCount = kOpenRetries;
        s.managerState = kPickPreview;
        MenuWidget_RestoreSavedCurrentNode();
        // The view returns its starting row, and previews are read outward from there.
        s.listCursor = static_cast<uint8_t>(Menu_CreateSaveSlotListView(port, s.fileCount));
    } else {
        MenuWidget_RestoreSavedCurrentNode();
        Menu_ShowMemCardErrorDialog(port);
        s.managerState = kDone;
        g_McOpPending = 0;
    }
}

// ---- Previews ----
void PickPreview(MemCardPortState& s, int32_t port) {
    // Odd steps look below the cursor in the list and even steps above it: from cursor 5 the order
    // is 5, 6, 4, 7, 3. Slots already ready or outside the list are passed over in the same call,
    // so a call tries to open one file at most.
    while (s.scanCursor < 2 * s.fileCount) {
        int32_t d = (s.scanCursor + 1) / 2;
        if (s.scanCursor % 2 == 0) d = -d;
        const int32_t candidate = s.listCursor + d;
        if (candidate < 0 || candidate >= kMemCardSlotCount || s.slots[candidate].metadataReady) {
            ++s.scanCursor;
            continue;
        }
        s.selectedSlot = static_cast<uint8_t>(candidate);
        MemCardSaveSlot& slot = s.slots[candidate];
        char path[kCardPathBytes];
        CardPath(path, port, slot.titleStyleFlag, candidate);
        s.fileDescriptor = lumo_open(path, LUMO_O_RDONLY);
        if (s.fileDescriptor < 0) {
            // The state and scanCursor are unchanged, so the next frame tries the same slot again.
            RetryPath(s);
            return;
        }
        s.managerState = kReadPreview;
        s.transferData = g_MemCardPreviewBuffers[port].bytes;
        s.transferSize = kMemCardPreviewBytes;
        s.retryCount = kChunkRetries;
        if (slot.state == MEMCARD_SLOT_OCCUPIED) lumo_lseek(s.fileDescriptor, kMemCardPreviewOffset, SEEK_SET);
        return;
    }
    s.selectedSlot = 0xFF;
    g_McOpPending = 0;
    s.managerState = kDone;
}

// Reads up to `limit` bytes of the open file; false when nothing came.
bool ReadSome(MemCardPortState& s, int32_t limit) {
    // End of file counts as nothing read, so a file that is too short uses up the retries and
    // fails. A short read is kept: 500 bytes of a full block leave 7692, and the next call goes on
    // from there.
    const int32_t n = lumo_read(s.fileDescriptor, s.transferData, std::min<int32_t>(limit, s.transferSize));
    if (n <= 0) return false;
    s.transferData += n;
    s.transferSize = static_cast<int16_t>(s.transferSize - n);
    return true;
}

// ---- Writing ----
void BeginWrite(MemCardPortState& s, int32_t port) {
    MemCardSaveSlot& slot = s.slots[s.selectedSlot];
    // The new name's style replaces the old one here. kOverwrite must already have built the old
    // path from the previous value.
    slot.titleStyleFlag = Save_GetTitleStyleFlag() != 0 ? 1 : 0;
    char path[kCardPathBytes];
    CardPath(path, port, slot.titleStyleFlag, s.selectedSlot);
    MemCardWriteStaging& w = card_writes[port];
    // The temporary is already open, so another one must not be created.
    if (w.io != nullptr) {
        s.fileDescriptor = -1;
        s.retryCount = kOpenRetries;
        s.managerState = kStartChunks;
        return;
    }
    Lumo_AdjustPath(w.target, path, sizeof w.target);
    w.target[sizeof w.target - 1] = '\0';
    const char* slash = std::strrchr(w.target, '/');
    const char* backslash = std::strrchr(w.target, '\\');
    const char* last = std::max(slash, backslash);  // null sorts first
    // Length of the folder part with its separator, 0 when there is none. The temporary lies
    // beside its target, the folder that RemoveLeftoverTemporaries searches after a save.
    const int folder = last != nullptr ? static_cast<int>(last - w.target + 1) : 0;
    // The folder part first: both paths live in the staging record.
    std::memcpy(w.temporary, w.target, static_cast<size_t>(folder));
    // The buffer is 64 bytes longer than the target's, so even the longest folder, 4095 bytes,
    // leaves 65 for the name.
    const size_t room = sizeof w.temporary - static_cast<size_t>(folder);
    // The process id ends the name, so that a later save can tell the
    // temporaries of killed runs from those of a run still saving.
    const int n = std::snprintf(w.temporary + folder, room, "%s%u-%llu-%lu.tmp", kMemCardTemporaryPrefix,
                                static_cast<unsigned>(port), static_cast<unsigned long long>(MemCardStream_TicksNs()),
                                static_cast<unsigned long>(::getpid()));
    if (n < 0 || static_cast<size_t>(n) >= room) {
        // A cut-off name must not remain, or MemCard_ResetWrite could take it for a file.
        w.temporary[0] = '\0';
        RetryPath(s);
        return;
    }
    w.io = MemCardStream_Create(w.temporary);
    if (w.io == nullptr) {
        // Each try builds a new name from the clock, so a name that was already taken does not
        // block the next one.
        RetryPath(s);
        return;
    }
    // Set only once the file was created here, so that clean-up does not delete a file that
    // already had this name.
    w.owns_temporary = 1;
    // The save goes through w.io; with -1 here CloseFile has nothing to close.
    s.fileDescriptor = -1;
    s.retryCount = kOpenRetries;
    s.managerState = kStartChunks;
}

// Removes the save temporaries of runs that are gone from the folder of
// target, a mapped card path.
void RemoveLeftoverTemporaries(const char* target) {
    char folder[kMemCardHostPathBytes];
    const char* slash = std::strrchr(target, '/');
    const char* backslash = std::strrchr(target, '\\');
    const char* last = std::max(slash, backslash);  // null sorts first
    if (last == nullptr) {
        std::snprintf(folder, sizeof folder, ".");
    } else {
        // The separator is dropped, except for the root: "/saves/NAME" gives "/saves" and "/NAME"
        // gives "/".
        std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(last == target ? 1 : last - target), target);
    }
    MemCardStream_RemoveLeftovers(folder);
}

// A failed end of the temporary file: the save stays as it was.
void FailCommit(MemCardPortState& s) {
    vn_mod_save_cancelled();
    MemCard_ResetWrite(&s);
    // The temporary is gone, so there is nothing to try again: -1 goes straight to the abort and
    // the error dialog.
    s.retryCount = -1;
    RetryPath(s);
}

// Ends a save in a fixed order: the temporary is complete and closed before it is published, and
// the old name is deleted only after publishing worked. A failure up to that point leaves the
// earlier save in place.
void Commit(MemCardPortState& s, int32_t port) {
    MemCardWriteStaging& w = card_writes[port];
    if (w.io == nullptr) {
        s.retryCount = -1;
        RetryPath(s);
        return;
    }
    const bool flushed = MemCardStream_Flush(w.io);
    // Closed whatever the flush returned, since the close is what frees the stream.
    const bool closed = MemCardStream_Close(w.io);
    // The stream is freed even when closing failed; a pointer left here would be closed again by
    // MemCard_ResetWrite.
    w.io = nullptr;
    if (!flushed || !closed || vn_mod_save_publish(w.temporary, w.target) == 0) {
        FailCommit(s);
        return;
    }
    vn_mod_save_committed(w.target);
    // The title style character changed: the old name goes, and the
    // companion files only it linked with it.
    if (w.previous[0] != '\0' && std::strcmp(w.previous, w.target) != 0 && MemCardStream_Remove(w.previous))
        vn_mod_save_removed(w.previous);
    // With a save of this run through, what saves of killed runs left in the
    // folder goes.
    RemoveLeftoverTemporaries(w.target);
    // Only now, as the steps above still need the paths. It also gives up ownership of the
    // temporary, so a later reset deletes nothing.
    std::memset(&w, 0, sizeof w);
    ClearActiveTransfer();
    s.fileDescriptor = -1;
    // Reads back the preview of the slot just saved: Save_StartWriteSlot put the cursor on it and
    // marked it not ready. The cards stay owned until that walk ends.
    s.managerState = kPickPreview;
    s.pendingError = 0;
    Menu_DestroyMemCardProgressWidget();
    Menu_CreateNotificationDialog(kMessageSaved, 0);
}

void WriteChunk(MemCardPortState& s, int32_t port) {
    MemCardWriteStaging& w = card_writes[port];
    if (w.io == nullptr) {
        // Without a stream a retry cannot help, so it fails at once.
        s.retryCount = -1;
        RetryPath(s);
        return;
    }
    // One chunk a frame, so a block takes eight frames when each write is complete.
    const size_t want = static_cast<size_t>(std::min<int32_t>(kMemCardChunkBytes, s.transferSize));
    const size_t wrote = MemCardStream_Write(w.io, s.transferData, want);
    // A short write is accepted and the rest follows next frame; only zero bytes count as a
    // failure.
    if (wrote == 0) {
        RetryPath(s);
        return;
    }
    s.transferData += wrote;
    s.transferSize = static_cast<int16_t>(s.transferSize - static_cast<int32_t>(wrote));
    // The last chunk and the commit fall in the same frame.
    if (s.transferSize <= 0) Commit(s, port);
}

// On the console a file call to a pulled card fails; here the card's files
// are host files that stay writable, and detection pauses while an operation
// owns the card, so the card itself is asked whether it is still there. The
// answer arrives at once through the shared event flags, which the other
// port's detection may be waiting on: they are put back as they were.
bool CardStillThere(int32_t port) {
    std::atomic<int32_t>* const flags[] = {&g_MemCardEventF400Spec0004Flag, &g_MemCardRemovedEventPending,
                                           &g_MemCardEventF400Spec2000Flag, &g_MemCardEventF000Spec0004Flag,
                                           &g_MemCardEventF000Spec8000Flag, &g_MemCardEventF000Spec2000Flag};
    int32_t kept[std::size(flags)];
    for (size_t i = 0; i < std::size(flags); ++i) kept[i] = flags[i]->load(std::memory_order_acquire);
    // Lowered first, or a removal reported earlier would be read as the answer to this query.
    Lower(g_MemCardRemovedEventPending);
    _card_info(port * 16);
    const bool gone = Raised(g_MemCardRemovedEventPending);
    // Puts back all six, so neither the answer nor the lowering above is seen by detection.
    for (size_t i = 0; i < std::size(flags); ++i) flags[i]->store(kept[i], std::memory_order_release);
    return !gone;
}

}  // namespace

// ---- Life cycle ----
void MemCard_InitState() {
    // Clearing the staging records alone would lose an open stream and leave its temporary on
    // disk.
    for (MemCardPortState& s : g_MemCardPortStates) {
        vn_mod_save_cancelled();
        MemCard_ResetWrite(&s);
    }
    std::memset(g_MemCardPortStates, 0, sizeof g_MemCardPortStates);
    // The zeroed descriptor would name a real file, which CloseFile would then close.
    g_MemCardPortStates[0].fileDescriptor = -1;
    g_MemCardPortStates[1].fileDescriptor = -1;
    g_McOpPending = 0;
    g_MemCardActivePortOneBased = 0;
    g_MemCardActivePromptPending = 0;
    ClearActiveTransfer();
    g_MemCardServicedPort = 0;
    g_MemCardInfoPollCountdown = 0;
    g_MemCardConnectDebounce = 0;
    g_MemCardConnectPending[0] = g_MemCardConnectPending[1] = 0;
    g_MemCardSavePollTimeout = 0;
    g_MemCardReadContext = 0;
    g_MemCardDelayedCallback = nullptr;
    g_MemCardDelayedCallbackTimer = 0;
    g_MemCardManagerReady = 0;
    g_MemCardDialogState = 0;
    Save_SetTitleStyleFlag(0);
    g_MemCardLoadSucceeded = 0;
}

void MemCard_SetDialogActive(int32_t active) {
    if (active == 1) {
        // Opening an open dialog changes nothing, so a state that has moved past 1 is not set
        // back.
        if (g_MemCardDialogState == 0) {
            g_MemCardDialogState = 1;
            g_GameState.flags |= kCardDialogFlags;
        }
        return;
    }
    g_MemCardDialogState = 0;
    g_GameState.flags &= ~kCardDialogFlags;
    // Stops preview reads only; a load or a save under way goes on.
    MemCard_CloseAll();
}

// ---- Per frame ----
void MemCard_UpdateSavePolling() {
    MemCard_StepPortState(1);
    MemCard_StepPortState(0);

    // Runs at most once, as the last line of the body sets the value to 0; the loop form lets the
    // countdown leave with break.
    while (g_MemCardSavePollTimeout != 0) {
        const int32_t active = g_MemCardActivePortOneBased - 1;
        // With no active port the card counts as absent, which ends the wait without a message.
        const uint8_t card = active >= 0 && active < 2 ? g_MemCardPortStates[active].cardState : uint8_t{kNoCard};
        if (card == kCardKnown || card == kInfoRequested) {
            // After a format that worked, 12 is counted down one a frame and the twelfth frame
            // reaches 0 and announces it. A failure, -1, skips the countdown and is announced at
            // once.
            if (g_MemCardSavePollTimeout > 0 && --g_MemCardSavePollTimeout > 0) break;
        } else {
            g_MemCardSavePollTimeout = -2;
        }
        Menu_DestroyMemCardProgressWidget();
        if (g_MemCardSavePollTimeout == -1) {
            Menu_CreateNotificationDialog(kMessageFormatFailed, 0);
            Menu_SetDeferredCallback(MemCard_ClearActivePrompt);
            g_MemCardActivePromptPending = 1;
        } else if (g_MemCardSavePollTimeout == 0) {
            Menu_CreateNotificationDialog(kMessageFormatted, 0);
            // The new listing starts from the dialog's callback and takes its port from the active
            // prompt, which therefore stays set until then.
            Menu_SetDeferredCallback(MemCard_StartActivePortRead);
            g_MemCardActivePromptPending = 1;
        } else {
            MemCard_ClearActivePrompt();
        }
        g_MemCardSavePollTimeout = 0;
    }

    for (int32_t port = 1; port >= 0; --port) {
        // The card that the prompt was about is gone, so the prompt goes too.
        if (g_MemCardActivePortOneBased == port + 1 && !(g_MemCardPortStates[port].present & kMemCardPresentReadable)) {
            MenuWidget_NavScrollTo(SAVE_PANEL_OVERWRITE);
            Menu_CloseNotificationDialogs();
            MemCard_ClearActivePrompt();
        }
        MemCard_UpdateSaveState(port);
    }
}

// A query that finds a card already known ends there. A card not yet readable is cleared, then
// loaded, and becomes known or new by the answer to the load.
void MemCard_StepPortState(int32_t port) {
    MemCardPortState& s = g_MemCardPortStates[port];
    switch (s.cardState) {
    case kNoCard:
    case kCardKnown:
        if (s.cardState == kNoCard) {
            s.present = 0;
        } else {
            // Also done for a card marked new, which gives 0x05: the value that kFormatRequested
            // demands and Present refuses.
            s.present |= kMemCardPresentReadable;
        }
        // Nothing is asked while an operation owns the cards, but a query already sent is still
        // followed to its end. The countdown runs only on this port's turn.
        if (!g_McOpPending && g_MemCardServicedPort == port && g_MemCardInfoPollCountdown-- <= 0) {
            // A leftover completion would be taken for the answer to the query below.
            Acknowledge(MEMCARD_EVENT_SW_IOE);
            _card_info(port * 16);
            s.cardState = kInfoRequested;
        }
        break;
    case kInfoRequested:
        if (Raised(g_MemCardEventF400Spec0004Flag)) {
            MemCard_ClearPort1Events();
            // The same card is still in, so it need not be cleared and loaded again.
            if (s.present & kMemCardPresentReadable) {
                EndDetection(s, port, kCardKnown);
            } else {
                ClearNewCard(s, port);
            }
        } else if (Raised(g_MemCardRemovedEventPending)) {
            MemCard_ClearPort1Events();
            s.present &= static_cast<uint8_t>(~kMemCardPresentNew);
            EndDetection(s, port, kNoCard);
        } else if (Raised(g_MemCardEventF400Spec2000Flag)) {
            MemCard_ClearPort1Events();
            ClearNewCard(s, port);
        }
        break;
    case kClearRequested:
        if (Raised(g_MemCardEventF000Spec0004Flag)) {
            MemCard_ClearEvents();
            // kLoadRequested waits on this flag, so it has to be down before the load is sent.
            Acknowledge(MEMCARD_EVENT_SW_IOE);
            _card_load(port * 16);
            s.cardState = kLoadRequested;
        } else if (Raised(g_MemCardEventF000Spec8000Flag) || Raised(g_MemCardEventF000Spec2000Flag)) {
            MemCard_ClearEvents();
            EndDetection(s, port, kNoCard);
        }
        break;
    case kLoadRequested:
        if (Raised(g_MemCardEventF400Spec0004Flag)) {
            MemCard_ClearPort1Events();
            EndDetection(s, port, kCardKnown);
            // While a dialog is open no silent scan starts; the readable bit then follows at the
            // next step in kCardKnown.
            if (!Menu_IsMemCardDialogOpen()) {
                s.present |= kMemCardPresentReadable;
                if (s.managerState == kIdle || s.managerState == kDone) StartScan(s, 0);
            }
        } else if (Raised(g_MemCardRemovedEventPending)) {
            MemCard_ClearPort1Events();
            EndDetection(s, port, kNoCard);
        } else if (Raised(g_MemCardEventF400Spec2000Flag)) {
            MemCard_ClearPort1Events();
            s.present |= kMemCardPresentNew;
            EndDetection(s, port, kCardKnown);
        }
        break;
    default: break;
    }
}

void MemCard_UpdateSaveState(int32_t port) {
    MemCardPortState& s = g_MemCardPortStates[port];
    const uint8_t state = s.managerState;
    // These states either have no operation to lose or, for a format, work on a new card, which
    // Present would refuse.
    if (state != kIdle && state != kFormatRequested && state != kFormat && state != kSilentScanDone) {
        if (!Present(s)) {
            MemCard_AbortActiveOperation(&s);
            return;
        }
        // A port still waiting does not own the cards yet, and one that is done has nothing left
        // to protect.
        if (state != kWaitForBus && state != kDone && !CardStillThere(port)) {
            s.present = 0;
            s.cardState = kNoCard;
            MemCard_AbortActiveOperation(&s);
            return;
        }
    }
    MemCardWriteStaging& w = card_writes[port];
    switch (state) {
    case kWaitForBus:
        // Both ports must be at rest, because they share the event flags and an answer still due
        // could be taken for the wrong one.
        if (s.cardState == kCardKnown && Idle(g_MemCardPortStates[OtherPort(port)].cardState)) {
            g_McOpPending = 1;
            s.managerState = s.nextState;
        }
        break;
    case kScan: Scan(s, port); break;
    case kPickPreview: PickPreview(s, port); break;
    case kBeginWrite: BeginWrite(s, port); break;
    case kOpenForLoad: {
        CardPath(g_MemCardFilePath, port, s.slots[s.selectedSlot].titleStyleFlag, s.selectedSlot);
        s.fileDescriptor = lumo_open(g_MemCardFilePath, LUMO_O_RDONLY);
        if (s.fileDescriptor < 0) {
            RetryPath(s);
            break;
        }
        s.managerState = kReadBlock;
        s.retryCount = kChunkRetries;
        break;
    }
    case kStartChunks:
        if (w.io == nullptr) {
            RetryPath(s);
            break;
        }
        // The length was set when the save was queued; the data pointer is set here, just before
        // the first chunk.
        s.transferData = g_MemCardFileBuffer;
        s.retryCount = kChunkRetries;
        s.managerState = kWriteChunks;
        break;
    case kReadBlock:
        if (!ReadSome(s, kMemCardChunkBytes)) {
            RetryPath(s);
            break;
        }
        // More to come: the state stays and the next frame reads the following chunk.
        if (s.transferSize > 0) break;
        CloseFile(s);
        ClearActiveTransfer();
        g_McOpPending = 0;
        s.managerState = kDone;
        s.pendingError = 0;
        // Last, with the file closed and the port already at rest when the loaded block is handed
        // on.
        Save_LoadCardFileIntoRuntime();
        break;
    case kReadPreview:
        if (!ReadSome(s, kMemCardPreviewBytes)) {
            RetryPath(s);
            break;
        }
        // The file is closed and the preview copied in the next step.
        if (s.transferSize <= 0) s.managerState = kPreviewDone;
        break;
    case kWriteChunks: WriteChunk(s, port); break;
    case kPreviewDone: {
        CloseFile(s);
        MemCardSaveSlot& slot = s.slots[s.selectedSlot];
        if (slot.state == MEMCARD_SLOT_OCCUPIED) CopyPreview(slot, g_MemCardPreviewBuffers[port].preview);
        slot.metadataReady = 1;
        NextPreview(s);
        break;
    }
    case kOverwrite: {
        // Must come before the old path is stored, because the reset clears w.previous as well.
        MemCard_ResetWrite(&s);
        char path[kCardPathBytes];
        // The slot still has the style of the file on the card, so this is the old name;
        // BeginWrite then sets the new one.
        CardPath(path, port, s.slots[s.selectedSlot].titleStyleFlag, s.selectedSlot);
        Lumo_AdjustPath(w.previous, path, sizeof w.previous);
        w.previous[sizeof w.previous - 1] = '\0';
        s.managerState = kBeginWrite;
        s.retryCount = kOpenRetries;
        break;
    }
    case kFormatRequested:
        // Exactly readable and new. A card that was pulled or is no longer new is reported as a
        // failed format.
        if (s.present != (kMemCardPresentReadable | kMemCardPresentNew)) {
            g_MemCardSavePollTimeout = -1;
            s.managerState = kIdle;
        } else if (s.cardState == kCardKnown && Idle(g_MemCardPortStates[OtherPort(port)].cardState)) {
            g_McOpPending = 1;
            s.managerState = kFormat;
        }
        break;
    case kFormat: {
        char device[16];
#pragma GCC diagnostic push
        // The product code follows the device's NUL.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wformat"
#else
#pragma GCC diagnostic ignored "-Wformat-contains-nul"
#endif
        // Port 1 gives "bu10:"; formatting stops at the NUL, so the product code stays out.
        std::snprintf(device, sizeof device, g_MemCardSaveSupportData, static_cast<long>(port));
#pragma GCC diagnostic pop
        const int32_t formatted = format(device);
        g_McOpPending = 0;
        g_MemCardSavePollTimeout = formatted != 0 ? kFormatResultFrames : -1;
        // Without the new bit Present accepts the card, which the listing after a successful
        // format needs.
        s.present &= static_cast<uint8_t>(~kMemCardPresentNew);
        s.managerState = kIdle;
        break;
    }
    default: break;  // idle, done, silent scan done
    }
}

// ---- Starting operations ----
void MemCard_StartRead(int32_t port, int32_t context) {
    // Also turns away the -1 that MemCard_StartActivePortRead passes when no port is active.
    if (port < 0 || port > 1) return;
    MemCardPortState& s = g_MemCardPortStates[port];
    if (s.managerState != kIdle && s.managerState != kDone) return;
    StartScan(s, context);
}

void MemCard_StartActivePortRead() {
    // The port is read before the prompt is cleared, which sets it to none.
    MemCard_StartRead(g_MemCardActivePortOneBased - 1, 1);
    MemCard_ClearActivePrompt();
}

void Save_StartReadSlot(int32_t port, int32_t slot) {
    if (port < 0 || port > 1 || slot < 0 || slot >= kMemCardSlotCount) return;
    MemCardPortState& s = g_MemCardPortStates[port];
    if (!Present(s)) return;
    // Before the record is filled in: a preview read may still have a file open in it.
    ClosePreviewReads();
    s.transferData = g_MemCardFileBuffer;
    s.transferSize = kMemCardBlockBytes;
    s.retryCount = kOpenRetries;
    s.selectedSlot = static_cast<uint8_t>(slot);
    // Set in advance, so that a failure at whichever step finds the right message.
    s.pendingError = 2;
    s.managerState = kWaitForBus;
    s.nextState = kOpenForLoad;
    StartActiveTransfer(port);
    // Bytes of an earlier save or load cannot be mistaken for this one's.
    std::memset(g_MemCardFileBuffer, 0, sizeof g_MemCardFileBuffer);
}

void Save_StartWriteSlot(int32_t port, int32_t slot) {
    if (port < 0 || port > 1 || slot < 0 || slot >= kMemCardSlotCount) return;
    MemCardPortState& s = g_MemCardPortStates[port];
    if (!Present(s)) return;
    ClosePreviewReads();
    Save_BuildHeader();
    s.selectedSlot = static_cast<uint8_t>(slot);
    MemCardSaveSlot& target = s.slots[slot];
    // Taken before the state is overwritten below, as it decides whether an old file has to be
    // replaced.
    const bool occupied = target.state == MEMCARD_SLOT_OCCUPIED;
    const uint8_t sequence = s.sequence;
    // A new save takes one more block; counted before the file is built and put back if building
    // fails.
    if (!occupied) ++s.sequence;
    char path[kCardPathBytes];
    CardPath(path, port, Save_GetTitleStyleFlag(), slot);
    if (Save_BuildCardFile(path) == -1) {
        s.sequence = sequence;
        MemCard_AbortActiveOperation(&s);
        Menu_CreateTwoLineDialog(kMessageWriteFailed1, kMessageWriteFailed2);
        s.pendingError = 0;
        s.managerState = kDone;
        return;
    }
    // Hides the slot from MemCard_GetSlot while its file changes, and makes PickPreview read it
    // again after the commit.
    target.metadataReady = 0;
    s.scanCursor = 0;
    s.pendingError = 1;
    s.listCursor = static_cast<uint8_t>(slot);
    s.transferSize = kMemCardBlockBytes;
    s.retryCount = kOpenRetries;
    StartActiveTransfer(port);
    s.nextState = occupied ? kOverwrite : kBeginWrite;
    s.managerState = kWaitForBus;
    target.state = MEMCARD_SLOT_OCCUPIED;
}

// Despite its name, g_SaveSelectedSlot is passed as the port; the slot is g_SaveSlotCellIndex.
void Save_StartSelectedReadSlot() { Save_StartReadSlot(g_SaveSelectedSlot, g_SaveSlotCellIndex); }
void Save_StartSelectedWriteSlot() { Save_StartWriteSlot(g_SaveSelectedSlot, g_SaveSlotCellIndex); }

// ---- Ending operations ----
void MemCard_AbortActiveOperation(MemCardPortState* state) {
    MemCardPortState& s = *state;
    vn_mod_save_cancelled();
    // Before the early return below, so the stream and its temporary are gone either way.
    MemCard_ResetWrite(&s);
    // Once a load has succeeded the save screens handle the cancel, and the port's record is left
    // as it is.
    if (g_MemCardLoadSucceeded) {
        Save_CancelUiFlow();
        return;
    }
    CloseFile(s);
    Menu_CloseSaveSlotListView(PortOf(&s));
    s.managerState = kIdle;
    s.hasFiles = 0;
    g_McOpPending = 0;
    ClearActiveTransfer();
    MenuWidget_RestoreSavedCurrentNode();
}

void MemCard_ResetWrite(MemCardPortState* state) {
    MemCardWriteStaging& w = card_writes[PortOf(state)];
    // Closed before it is deleted. Only a temporary that this port created is removed; the save
    // itself is not touched.
    if (w.io != nullptr) MemCardStream_Close(w.io);
    if (w.owns_temporary && w.temporary[0] != '\0') MemCardStream_Remove(w.temporary);
    std::memset(&w, 0, sizeof w);
}

void MemCard_CloseAll() { ClosePreviewReads(); }

// Before a new listing: every operation of both ports is dropped, while what
// detection knows of the cards stays (a listing starts at once and needs the
// card present).
void MemCard_CloseAllAndResetState() {
    // Releases preview reads through their own path; the loop then covers whatever else the ports
    // were doing.
    MemCard_CloseAll();
    for (MemCardPortState& s : g_MemCardPortStates) {
        vn_mod_save_cancelled();
        MemCard_ResetWrite(&s);
        CloseFile(s);
        s.managerState = kIdle;
        s.nextState = kIdle;
        s.hasFiles = 0;
        s.pendingError = 0;
    }
    g_McOpPending = 0;
    ClearActiveTransfer();
}

void MemCard_MarkActivePortState13() {
    const int32_t port = g_MemCardActivePortOneBased - 1;
    if (port < 0 || port > 1) return;
    // Only a request: the card is checked at the port's next step, before anything is formatted.
    g_MemCardPortStates[port].managerState = kFormatRequested;
}

// ---- Delayed callback ----
void MemCard_SetDelayedCallback(void (*fn)()) {
    g_MemCardDelayedCallback = fn;
    // Starts at 1, so the first two calls of MemCard_DelayedCallback only count and the third runs
    // the function.
    g_MemCardDelayedCallbackTimer = 1;
}

void MemCard_DelayedCallback() {
    if (g_MemCardDelayedCallback == nullptr) return;
    if (g_MemCardDelayedCallbackTimer != kDelayedCallbackFrame) {
        ++g_MemCardDelayedCallbackTimer;
        return;
    }
    void (*fn)() = g_MemCardDelayedCallback;
    // Cleared before the call, so that the function can set another callback without losing it.
    MemCard_ClearDelayedCallback();
    fn();
}

void MemCard_ClearDelayedCallback() {
    g_MemCardDelayedCallback = nullptr;
    g_MemCardDelayedCallbackTimer = 0;
}

int32_t MemCard_HasDelayedCallback() { return g_MemCardDelayedCallback != nullptr ? 1 : 0; }

// ---- Queries ----
MemCardSaveSlot* MemCard_GetSlot(int32_t port, int32_t slot) {
    if (port < 0 || port > 1 || slot < 0) return nullptr;
    MemCardPortState& s = g_MemCardPortStates[port];
    // Null also while a slot's preview is still unread, so a caller must expect it for a valid
    // slot.
    if (slot >= s.fileCount || slot >= kMemCardSlotCount || !s.slots[slot].metadataReady) return nullptr;
    return &s.slots[slot];
}

int32_t MemCard_GetPortSequence(int32_t port) {
    return port >= 0 && port <= 1 ? g_MemCardPortStates[port].sequence : 0;
}

int32_t MemCard_IsPortPresent(int32_t port) {
    return port >= 0 && port <= 1 ? g_MemCardPortStates[port].present & kMemCardPresentReadable : 0;
}

int32_t MemCard_CheckPresent(int32_t port) {
    if (port < 0 || port > 1) return 1;
    // Gives 0 only for a card that reported itself new. It is more than a query: unless a prompt
    // is pending, it makes this port the active one and steps the menu.
    if (!(g_MemCardPortStates[port].present & kMemCardPresentNew)) return 1;
    if (!g_MemCardActivePromptPending) {
        g_MemCardActivePortOneBased = port + 1;
        Menu_StepItemGrid2();
    }
    return 0;
}

int32_t MemCard_IsOperationPending() { return g_McOpPending; }
int32_t MemCard_GetActivePort() { return g_MemCardActivePortOneBased - 1; }

void MemCard_ClearActivePrompt() {
    g_MemCardActivePortOneBased = 0;
    g_MemCardActivePromptPending = 0;
}

int32_t MemCard_GetActiveProgressBlocks() {
    if (g_MemCardActiveState < 0 || g_MemCardActiveState > 1) return 0;
    // The chunk under way counts as well: 3072 bytes moved give (3072 + 1024) / 1024 = 4. A
    // finished block would give 9 and is cut to 8.
    const int32_t moved = g_MemCardActiveBytesRemaining - g_MemCardPortStates[g_MemCardActiveState].transferSize;
    return std::min((moved + kMemCardChunkBytes) / kMemCardChunkBytes, kMemCardBlockBytes / kMemCardChunkBytes);
}

int32_t MemCard_HasAnyPresentFile() {
    for (const MemCardPortState& s : g_MemCardPortStates) {
        // Only ports whose last scan was silent are looked at, and of their saves only those with
        // the style flag count.
        if (s.managerState != kSilentScanDone) continue;
        for (const MemCardSaveSlot& slot : s.slots)
            if (slot.state == MEMCARD_SLOT_OCCUPIED && slot.titleStyleFlag) return 1;
    }
    return 0;
}

int32_t MemCard_IsPortTransferState(int32_t port) {
    if (port < 0 || port > 1) return 0;
    const uint8_t state = g_MemCardPortStates[port].managerState;
    // The three states of the preview walk; loads, saves and scans give 0.
    return state == kPickPreview || state == kReadPreview || state == kPreviewDone ? 1 : 0;
}

int32_t MemCard_PollTransferDelay() {
    // Returns 1 while a card is being connected and for some frames after. Once each port seen
    // connecting is known, 12 is cut to 4, so four more calls return 1 and the next 0. If one ends
    // without a card, the full count runs down.
    if (g_MemCardConnectDebounce > 0) --g_MemCardConnectDebounce;
    bool connecting = false;
    for (int32_t port = 0; port < 2; ++port) {
        const uint8_t card = g_MemCardPortStates[port].cardState;
        if (card == kClearRequested || card == kLoadRequested) {
            g_MemCardConnectPending[port] = 1;
            connecting = true;
        }
    }
    if (connecting) {
        g_MemCardConnectDebounce = kConnectDebounceFrames;
        return 1;
    }
    bool settled = true;
    for (int32_t port = 0; port < 2; ++port)
        if (g_MemCardConnectPending[port] && g_MemCardPortStates[port].cardState != kCardKnown) settled = false;
    if (settled) {
        g_MemCardConnectPending[0] = g_MemCardConnectPending[1] = 0;
        g_MemCardConnectDebounce = std::min(g_MemCardConnectDebounce, kConnectSettleFrames);
    }
    return g_MemCardConnectDebounce > 0 ? 1 : 0;
}

// ---- Events ----
void MemCard_ClearEvents() {
    // Events 4 to 7, the second group; the loop needs the enum's values to stay in sequence.
    for (int32_t e = MEMCARD_EVENT_HW_IOE; e <= MEMCARD_EVENT_HW_NEW_CARD; ++e) Acknowledge(e);
}

void MemCard_ClearPort1Events() {
    // Despite the name these are events 0 to 3, the first group, which detection uses for both
    // ports.
    for (int32_t e = MEMCARD_EVENT_SW_IOE; e <= MEMCARD_EVENT_SW_NEW_CARD; ++e) Acknowledge(e);
}
