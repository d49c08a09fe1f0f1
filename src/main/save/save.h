// Saving: the 8192-byte card block (icon header with a Shift-JIS title, a
// copy of the persistent game record, the save tail, the CRC word and the mod
// host's region), its building and its checking before a load touches the
// game; the new-game record, the header build and restore, the name windows
// and the save tail's serialisation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "battle/battle.h"
#include "menu/save_state.h"

// ---- Block layout (all values little-endian) ----
inline constexpr int32_t kSaveBlockSize = 8192;
inline constexpr int32_t kSaveHeaderOffset = 0x0000;
inline constexpr int32_t kSaveRecordOffset = 0x0100;  // SaveRuntimeState, 4836 bytes
inline constexpr int32_t kSaveTailOffset = 0x13E4;    // the save tail, kSaveTailSize bytes
inline constexpr int32_t kSaveTailSize = 2216;
inline constexpr int32_t kSaveCrcOffset = 0x1C8C;       // u32: CRC in the low half, high half zero
inline constexpr int32_t kSaveModRegionOffset = 0x1C90;  // the mod host's region
inline constexpr int32_t kSaveModRegionSize = 880;
static_assert(kSaveRecordOffset + static_cast<int32_t>(sizeof(SaveRuntimeState)) == kSaveTailOffset);
static_assert(kSaveTailOffset + kSaveTailSize == kSaveCrcOffset);
static_assert(kSaveModRegionOffset + kSaveModRegionSize == kSaveBlockSize);

// Tail offsets (from the tail's start).
inline constexpr int32_t kSaveTailVariables = 0;        // 512 script variables
inline constexpr int32_t kSaveTailMoveLock = 2048;
inline constexpr int32_t kSaveTailSceneCode = 2052;
inline constexpr int32_t kSaveTailFieldFlags = 2056;
inline constexpr int32_t kSaveTailGameState = 2060;     // g_GameState bytes 4 to 11
inline constexpr int32_t kSaveTailStoryDays = 2068;     // current and pending story day
inline constexpr int32_t kSaveTailStoryDayFlags = 2070;
inline constexpr int32_t kSaveTailFadeMode = 2071;
inline constexpr int32_t kSaveTailBattleWords = 2072;   // words 0-6, then 8-26
inline constexpr int32_t kSaveTailActionMarker = 2176;
inline constexpr int32_t kSaveTailAttributesMarker = 2180;
inline constexpr int32_t kSaveTailWeaponAction = 2184;  // 24 bytes
inline constexpr int32_t kSaveTailArmour = 2208;        // 8 bytes
// The console addresses that stand for a set battle-state pointer.
inline constexpr uint32_t kSaveActionMarker = 0x800B0CB0u;
inline constexpr uint32_t kSaveAttributesMarker = 0x8009D1B0u;
// Field flag bits and move-lock bits a loaded tail never brings back.
inline constexpr uint32_t kSaveRestoreFieldFlagsCleared = 0xD986u;
inline constexpr uint32_t kSaveRestoreMoveLockCleared = 0x9u;

// ---- Card file header ----
struct MemCardFileHeader {
    uint16_t productCode;  // the bytes "SC"
    uint8_t iconDisplay;   // 0x11
    uint8_t blockCount;    // 1
    char title[64];        // Shift-JIS, NUL-padded
    uint8_t reserved[28];
    uint16_t palette[16];  // bytes 20 to 51 of the save icon record
    uint8_t icon[128];     // 16 x 16, 4 bits a pixel: bytes 64 to 191 of the icon record
};
static_assert(sizeof(MemCardFileHeader) == 256);
static_assert(offsetof(MemCardFileHeader, title) == 0x04);
static_assert(offsetof(MemCardFileHeader, reserved) == 0x44);
static_assert(offsetof(MemCardFileHeader, palette) == 0x60);
static_assert(offsetof(MemCardFileHeader, icon) == 0x80);

// ---- Title formatting ----
// One argument slot of the title formatter: a number or a text pointer.
union SaveSjisArgument {
    int64_t number;
    const char* text;
};
static_assert(sizeof(SaveSjisArgument) == 8);

// The six slots Save_SprintfSjis consumes in order.
struct SaveSjisFormatArguments {
    int32_t chapter;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    SaveSjisArgument primary;
    SaveSjisArgument secondary;
};
static_assert(sizeof(SaveSjisFormatArguments) == 32);

inline constexpr int32_t kSaveTitleBytes = 64;

// ---- Block globals ----
extern uint8_t g_MemCardFileBuffer[kSaveBlockSize];  // the block being built or checked
extern uint8_t* g_SaveIoCursor;                      // the tail's byte cursor inside the block
extern MemCardFileHeader g_MemCardIconHeader;
extern char g_SaveTitleBuffer[kSaveTitleBytes + 1];  // byte 64 stays zero
extern SaveSjisFormatArguments g_SaveSjisFormatArguments;
extern int32_t g_SaveTitleStyleFlag;                 // 1: an EX save
extern const char g_SaveTitleFormatShort[];
extern const char g_SaveTitleFormatLong[];
extern int32_t D_800A5D50;                           // the card transfer size, 8192 once a block is built
// The card path of the block a completed read left in g_MemCardFileBuffer.
inline constexpr int32_t kMemCardFilePathBytes = 64;
extern char g_MemCardFilePath[kMemCardFilePathBytes];
extern int32_t g_MemCardLoadSucceeded;               // 1 once a loaded block was applied
// The card file name format: port digit, title style character, slot letter.
extern const char* g_MemCardFilenameFormatPtr;       // "bu%d0:DAZADE-07315000000%c%c"
inline constexpr int32_t kMemCardSlotLetterIndex = 24;  // slot letter of a card path

// ---- Block ----
int Save_BuildCardFile(const char* path);
void Save_LoadCardFileIntoRuntime();
char* Save_FormatTitle(int32_t chapter, int32_t playtime_seconds);
// Writes at most kSaveTitleBytes bytes of whole Shift-JIS characters and a
// NUL (dst holds kSaveTitleBytes + 1); returns the NUL's address.
char* Save_SprintfSjis(char* dst, const char* fmt);
uint16_t Save_CalcCrc16(uint32_t size, const uint8_t* data);
int32_t Save_GetTitleStyleFlag();
void Save_SetTitleStyleFlag(int32_t value);
// Deferred callback of the "game loaded" notification: closes the card panels
// and ends the menu loop that ran the load with result 2.
void Save_CancelUiFlow();

// ---- Persistent record and tail ----
void Save_InitMetadataState();
void Save_BuildHeader();
void Save_RestoreHeader();
int Save_SerializeTailData();
int Save_DeserializeTail();
int Save_SerializeTail();
int32_t Save_ClassifyPlaytime(int32_t story);
int32_t Save_GetCurrentMapNumber();
void Save_PostInitStub();

// ---- Name windows ----
inline constexpr int32_t kSaveNameWindowLength = 8;  // characters a window takes
inline constexpr int32_t kSaveNameWindow0Room = 8;   // bytes, text and terminator
inline constexpr int32_t kSaveNameWindow1Room = 13;
inline constexpr int32_t kSaveItemNameWindowRoom = 16;
inline constexpr int32_t kSaveDefaultNameText = 30;  // system text of the default player name
// g_SaveMetadataWindowIndex is declared in draw/resident_pack.h.
extern uint8_t* g_SaveMetadataCursor;
extern int32_t g_SaveMetadataWindowLength;
extern ItemDataRecord* g_SaveMetadataSourceRecord;
void Save_SelectMetadataWindow(ItemDataRecord* record);
void Save_LoadMetadataWindowText();
void Save_ResetMetadataWindow();
uint8_t* Save_GetActiveMetadataBuffer();
uint8_t* Save_GetMetadataCursor();
int32_t Save_GetMetadataWindowIndex();
int32_t Save_GetMetadataRemainingChars();
int32_t Save_DeleteMetadataChar();
void Save_AppendMetadataLetter(const uint8_t* letter, int32_t bytes);
void Save_AppendMetadataChar(uint8_t byte);

// ---- Neighbours the save code calls (owned elsewhere; stand-ins until built) ----
// Save and load screens: the progress panel, the notification and the
// two-line dialog, and the callback run when a notification is dismissed.
void Menu_DestroyMemCardProgressWidget();
void Menu_CreateNotificationDialog(int32_t message, int32_t suffix);
void Menu_CreateTwoLineDialog(int32_t message1, int32_t message2);
void Menu_SetDeferredCallback(void (*callback)());
// Configuration screen: the sound output row kept in the save header.
int32_t Menu_GetActionSubmenuSelection();
void Menu_SetActionSubmenuSelection(int32_t row);
// The menu feature mask (9 bits) saved with the game; Menu_ClampRange sets it.
extern int32_t g_MenuItemContextFlag;
