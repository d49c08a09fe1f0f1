// The game image: which game disc an image is, the checks of its boot file,
// executable and data image, the tables copied out of the executable, disc
// switching, and the synchronous sector reads of the data image (kept in the
// console's start-then-poll pattern).
#pragma once

#include <cstdint>
#include <string_view>

#include "cdrom/disc.h"

// Menu box widgets.
struct MenuWidgetSimpleDescriptor {
    int32_t x, y, width, height;
};
static_assert(sizeof(MenuWidgetSimpleDescriptor) == 16);

// Menu grid and list widgets.
struct MenuWidgetGridDescriptor {
    int32_t x, y, gridWidth, visibleRows, yLimit, initialDrawState, initialDisabled, layoutFlags;
};
static_assert(sizeof(MenuWidgetGridDescriptor) == 32);

// A room's sectors: `start` relative to the data image, then the three
// counts packed into one word.
struct SceneRoomSectorRange {
    uint32_t start;
    uint32_t counts;

    uint32_t scratchSectors() const { return counts & 0xFFu; }
    uint32_t textureSectors() const { return (counts >> 8) & 0xFFFu; }
    uint32_t roomSectors() const { return counts >> 20; }
};
static_assert(sizeof(SceneRoomSectorRange) == 8);

// The sound data directory: sound asset i is sectors base + boundaries[i] up
// to base + boundaries[i + 1], relative to the data image.
#pragma pack(push, 2)
struct SceneSectorDirectory {
    uint32_t base;
    uint16_t boundaries[251];
};
#pragma pack(pop)
static_assert(sizeof(SceneSectorDirectory) == 506);

// The first bytes of every console executable's header. The disc builder
// (tools/mkdisc) reads this line, so the discs it makes carry the same bytes.
inline constexpr std::string_view kConsoleExeMagic = "PS-X EXE";

inline constexpr int kMenuWidgetDescriptorCount = 65;
inline constexpr int kVnImageSectorMarks = 81;
inline constexpr int kRoomSectorRanges = 450;

extern MenuWidgetSimpleDescriptor g_MenuWidgetSimpleDescriptors[kMenuWidgetDescriptorCount];
extern MenuWidgetGridDescriptor g_MenuWidgetGridDescriptors[kMenuWidgetDescriptorCount];
extern uint16_t g_VnImageSectorTable[kVnImageSectorMarks];
extern SceneSectorDirectory g_SceneSectorDirectory;
extern SceneRoomSectorRange g_RoomSectorTable[kRoomSectorRanges];

extern const char g_VnDisc1MarkerPath[];
extern const char g_VnDisc2MarkerPath[];
extern const char g_VnImagePath[];

// The image every sector read uses; the host's open images of disc 1 and 2
// (both null when it keeps one image); the host's request for a missing disc
// (non-zero: the image was put into g_CdImageVolumes).
extern VnDisc* g_CdImage;
extern VnDisc* g_CdImageVolumes[2];
extern int (*g_CdImageRequest)(int disc);

// Identity bits.
enum : uint32_t {
    VN_DISC_1 = 0x1,
    VN_DISC_2 = 0x2,
};

// Read-done marks in g_GameState.flags (set by a read, cleared by the poll).
enum : uint32_t {
    GS_CD_READ_DONE = 0x4000,
    GS_CD_READ_UNPOLLED = 0x1000000,
};

// 0; -1 no open image; -2 not a game disc; -3 damaged or unexpected image.
// A refusal leaves its reason in the image's error text: the file that is
// not on the disc, what the boot file or the executable holds instead of
// what is needed, or the reader's reason when a read failed.
int Asset_ReadVnImage(VnDisc* disc, uint32_t* identity, int mount);
int Asset_OpenVnImage();
int Asset_ValidateVnImage(VnDisc* disc, uint32_t* identity);
// Switches to disc 1 or 2; -4 when that disc is not available.
int Render_InitDisplayLists(int disc);
void CdRom_BindImage(VnDisc* disc, const VnDiscFile* archive);
// Loads the title scene's data block into the shared load buffer.
int CdRom_LoadInitialImage();

// Sector reads: 1 started (and here finished), -1 refused or failed. A read
// of the image is tried kCdReadAttempts times; when every try fails the read
// is a disc error (CdRom_DiscReadFailed).
int CdRom_ReadSectorsFromLba(uint32_t sector, void* destination, uint32_t count);
int CdRom_ReadSectors(uint32_t sector, uint32_t offset, void* destination, uint32_t count);
// Clears the read-done marks; 0 done, -1 failed.
int CdRom_PollReady();
// The poll step of a stepped loader: 1 busy, 0 done, -1 failed with the
// loader's state put back to `retry` so that its next call reads again.
int CdRom_PollStep(uint8_t* state, uint8_t retry);

// Tries of one image read before it is given up as a disc error.
inline constexpr int kCdReadAttempts = 8;

// A read of the data image that failed for good (`sector` counted from the
// data image's start): one error line naming the image's path, the game file
// and the sector (once while the same range keeps failing). In a headless run
// of the program (LUMO_HEADLESS set) the run ends with exit status 1, so that
// no run over a damaged image reports success. In a windowed run with the
// host's box (g_CdDiscErrorPrompt) the player chooses: 1 when the read is to
// be tried again; Quit ends the run with status 1. 0: the read fails.
int CdRom_DiscReadFailed(uint32_t sector, uint32_t count);

// The host's box for a disc error in a windowed run: shows `text` (which
// names the image, the game file and the sector) with the buttons Retry and
// Quit; non-zero when the player chose Retry. Null: no box (the read fails).
extern int (*g_CdDiscErrorPrompt)(const char* text);

// The image read every sector read goes through (null restores the disc
// reader's): tests serve images from memory, the run trace notes the reads.
// Returns the one it replaces.
using CdImageReader = int (*)(VnDisc* disc, const VnDiscFile* file, uint64_t offset, void* data, uint64_t size);
CdImageReader CdRom_SetImageReader(CdImageReader reader);
// Test seam: what ends the run after a disc error, headless or quit from the
// box (null restores the exit). Returns the one it replaces.
using CdDiscErrorEnd = void (*)(int status);
CdDiscErrorEnd CdRom_SetDiscErrorEndForTest(CdDiscErrorEnd end);

// Image-table range first..last (marks `first` up to `last`): the absolute
// first sector (image base added) and the sector count. False when the range
// is empty, decreasing or wraps with the image base.
bool CdRom_ImageRange(int first, int last, uint32_t* sector, uint32_t* count);
// Reads a range synchronously (start, then poll): 0, -1 refused, -2 failed.
int CdRom_ReadImageRange(uint32_t sector, uint32_t count, void* destination);
