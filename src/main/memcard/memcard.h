// The memory-card manager: watches the two card ports through the card
// events, lists a card's saves into fifteen slots with their previews, reads a
// save block back for loading and writes one through a temporary file that the
// mod host moves over the save. Stepped once a menu frame; every step does a
// bounded amount of work.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// ---- Slots and previews ----
enum MemCardSaveSlotState : uint8_t {
    MEMCARD_SLOT_OCCUPIED = 1,
    MEMCARD_SLOT_EMPTY = 2,
    MEMCARD_SLOT_UNAVAILABLE = 3,
};

inline constexpr int32_t kMemCardSlotCount = 15;
inline constexpr int32_t kMemCardBlockBytes = 8192;
inline constexpr int32_t kMemCardChunkBytes = 1024;
inline constexpr int32_t kMemCardPreviewBytes = 128;
inline constexpr int32_t kMemCardPreviewOffset = 256;  // the record follows the 256-byte icon header

struct MemCardSaveSlot {
    uint8_t state;  // MemCardSaveSlotState
    uint8_t metadataReady;
    uint8_t reserved02[2];
    uint8_t primaryTitle[8];
    int32_t playTimeMinutes;  // seconds, despite the name
    int32_t gameTimeMinutes;
    uint8_t alternateTitle[12];
    int32_t blendColor;
    int16_t currentHp;
    int16_t maxHp;
    uint8_t levelIndex;
    uint8_t titleStyleFlag;  // the file name's style character was not '0'
    uint8_t exGameIndex;
    uint8_t reserved2B;
    int16_t progressStage;  // story day
    int16_t mapNumber;
    uint8_t reserved30[20];
};
static_assert(sizeof(MemCardSaveSlot) == 68);
static_assert(offsetof(MemCardSaveSlot, primaryTitle) == 4);
static_assert(offsetof(MemCardSaveSlot, playTimeMinutes) == 12);
static_assert(offsetof(MemCardSaveSlot, alternateTitle) == 20);
static_assert(offsetof(MemCardSaveSlot, blendColor) == 32);
static_assert(offsetof(MemCardSaveSlot, currentHp) == 36);
static_assert(offsetof(MemCardSaveSlot, levelIndex) == 40);
static_assert(offsetof(MemCardSaveSlot, progressStage) == 44);
static_assert(offsetof(MemCardSaveSlot, reserved30) == 48);

// The first 128 bytes of a save's SaveRuntimeState, as the slot list reads them.
struct MemCardSavePreview {
    uint8_t primaryTitle[8];
    int32_t playTimeMinutes;
    int32_t gameTimeMinutes;
    uint8_t alternateTitle[12];
    uint8_t reserved1C[10];
    int16_t maxHp;
    int16_t currentHp;
    uint8_t levelIndex;
    uint8_t exGameIndex;
    uint8_t reserved2C[48];
    int16_t progressStage;
    int16_t mapNumber;
    uint8_t reserved60[4];
    int32_t blendColor;
    uint8_t reserved68[24];
};
union MemCardPreviewBuffer {
    uint8_t bytes[kMemCardPreviewBytes];
    MemCardSavePreview preview;
};
static_assert(sizeof(MemCardSavePreview) == 128);
static_assert(sizeof(MemCardPreviewBuffer) == 128);
static_assert(offsetof(MemCardSavePreview, primaryTitle) == 0);
static_assert(offsetof(MemCardSavePreview, playTimeMinutes) == 8);
static_assert(offsetof(MemCardSavePreview, gameTimeMinutes) == 12);
static_assert(offsetof(MemCardSavePreview, alternateTitle) == 16);
static_assert(offsetof(MemCardSavePreview, maxHp) == 38);
static_assert(offsetof(MemCardSavePreview, currentHp) == 40);
static_assert(offsetof(MemCardSavePreview, levelIndex) == 42);
static_assert(offsetof(MemCardSavePreview, exGameIndex) == 43);
static_assert(offsetof(MemCardSavePreview, progressStage) == 92);
static_assert(offsetof(MemCardSavePreview, mapNumber) == 94);
static_assert(offsetof(MemCardSavePreview, blendColor) == 100);

// ---- Per port ----
// `present` bits: 0 a card is connected and readable, 2 it reported itself new.
inline constexpr uint8_t kMemCardPresentReadable = 0x01;
inline constexpr uint8_t kMemCardPresentNew = 0x04;

struct MemCardPortState {
    uint8_t present;
    uint8_t managerState;  // 0-15
    uint8_t fileCount;
    uint8_t selectedSlot;  // 0xFF: no preview left to read
    uint8_t hasFiles;
    uint8_t listCursor;
    uint8_t scanCursor;    // 0 to 2 x fileCount
    uint8_t pendingError;  // 1 write error, 2 read error
    uint8_t cardState;     // detection 0-4
    uint8_t reserved09;
    uint8_t sequence;      // card blocks in use by all files
    uint8_t nextState;
    int32_t fileDescriptor;
    uint8_t reserved10[4];
    int16_t transferSize;
    int16_t retryCount;
    uint8_t* transferData;
    MemCardSaveSlot slots[kMemCardSlotCount];
};
// Holds a pointer, so its size differs from the console's 1056 bytes.

extern MemCardPortState g_MemCardPortStates[2];
extern MemCardPreviewBuffer g_MemCardPreviewBuffers[2];

// ---- Write staging ----
struct MemCardStream;
inline constexpr size_t kMemCardHostPathBytes = 4096;
inline constexpr size_t kMemCardTemporaryPathBytes = 4160;
struct MemCardWriteStaging {
    MemCardStream* io;  // the open temporary file, null when none
    int owns_temporary;
    char target[kMemCardHostPathBytes];
    char temporary[kMemCardTemporaryPathBytes];
    char previous[kMemCardHostPathBytes];
};
extern MemCardWriteStaging card_writes[2];

// ---- Card events ----
enum MemCardEventIndex : int32_t {
    MEMCARD_EVENT_SW_IOE = 0,
    MEMCARD_EVENT_SW_ERROR = 1,
    MEMCARD_EVENT_SW_TIMEOUT = 2,
    MEMCARD_EVENT_SW_NEW_CARD = 3,
    MEMCARD_EVENT_HW_IOE = 4,
    MEMCARD_EVENT_HW_ERROR = 5,
    MEMCARD_EVENT_HW_TIMEOUT = 6,
    MEMCARD_EVENT_HW_NEW_CARD = 7,
    MEMCARD_EVENT_COUNT = 8,
};
extern int32_t g_MemCardEventHandles[MEMCARD_EVENT_COUNT];
// Raised (1) by the card events' handlers, which run where the event is
// delivered (the interrupt thread among others), with release order; read by
// the game thread's detection with acquire order and lowered (0) by it.
extern std::atomic<int32_t> g_MemCardEventF400Spec0004Flag;
extern std::atomic<int32_t> g_MemCardRemovedEventPending;
extern std::atomic<int32_t> g_MemCardEventF400Spec2000Flag;
extern std::atomic<int32_t> g_MemCardEventF000Spec0004Flag;
extern std::atomic<int32_t> g_MemCardEventF000Spec8000Flag;
extern std::atomic<int32_t> g_MemCardEventF000Spec2000Flag;

// ---- Names and patterns ----
// g_MemCardFilenameFormatPtr ("bu%d0:DAZADE-07315000000%c%c") is in save/save.h.
extern char g_MemCardSearchPattern[];          // "bu00:*", third character '0' + port
extern const char g_MemCardSaveSupportData[];  // "bu%ld0:" for formatting (product code "SC" follows)
inline constexpr char kMemCardGamePrefix[] = "DAZADE-07315";
inline constexpr char kMemCardTemporaryPrefix[] = ".vn-save-";

// ---- Manager globals ----
extern int32_t g_McOpPending;
extern int32_t g_MemCardActivePortOneBased;
extern int32_t g_MemCardActivePromptPending;
extern int32_t g_MemCardActiveState;  // port whose block transfer the progress bar shows, -1 none
extern int32_t g_MemCardActiveBytesRemaining;
extern int32_t g_MemCardServicedPort;
extern int32_t g_MemCardInfoPollCountdown;
extern int32_t g_MemCardConnectDebounce;
extern int32_t g_MemCardConnectPending[2];
extern int32_t g_MemCardSavePollTimeout;
extern int32_t g_MemCardReadContext;  // 0 silent scan, 1 scan that opens the slot list
extern void (*g_MemCardDelayedCallback)();
extern int32_t g_MemCardDelayedCallbackTimer;
extern int32_t g_MemCardManagerReady;
extern int32_t g_MemCardDialogState;  // 0 no dialog, 1 opened this frame, 2 and above polled

// ---- Interfaces ----
void MemCard_InitManager();
void MemCard_InitState();
void MemCard_SetDialogActive(int32_t active);
void MemCard_UpdateSavePolling();
void MemCard_StepPortState(int32_t port);
void MemCard_UpdateSaveState(int32_t port);
void MemCard_StartRead(int32_t port, int32_t context);
void MemCard_StartActivePortRead();
void Save_StartReadSlot(int32_t port, int32_t slot);
void Save_StartWriteSlot(int32_t port, int32_t slot);
void Save_StartSelectedReadSlot();
void Save_StartSelectedWriteSlot();
void MemCard_AbortActiveOperation(MemCardPortState* state);
void MemCard_ResetWrite(MemCardPortState* state);
void MemCard_CloseAll();
void MemCard_CloseAllAndResetState();
void MemCard_MarkActivePortState13();
void MemCard_SetDelayedCallback(void (*fn)());
void MemCard_DelayedCallback();
void MemCard_ClearDelayedCallback();
int32_t MemCard_HasDelayedCallback();
MemCardSaveSlot* MemCard_GetSlot(int32_t port, int32_t slot);
int32_t MemCard_GetPortSequence(int32_t port);
int32_t MemCard_IsPortPresent(int32_t port);
int32_t MemCard_CheckPresent(int32_t port);
int32_t MemCard_IsOperationPending();
int32_t MemCard_GetActivePort();
void MemCard_ClearActivePrompt();
int32_t MemCard_GetActiveProgressBlocks();
int32_t MemCard_HasAnyPresentFile();
int32_t MemCard_IsPortTransferState(int32_t port);
int32_t MemCard_PollTransferDelay();
void MemCard_ClearEvents();
void MemCard_ClearPort1Events();
