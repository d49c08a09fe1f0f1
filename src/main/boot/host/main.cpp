// Start-up driver of the engine until the desktop host shell exists: boots the
// console run-time and the field engine headless, mounts the game image of a
// disc image when one is given, resets for a game run, runs one field scene
// for a number of frames and reports what it did.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asset/resident.h"
#include "boot/field/boot.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "libetc/libetc.h"

namespace {

uint32_t s_vblanks;
uint32_t s_vblankLimit;

// Host vertical-blank callback: ends the scene once the limit is reached by
// requesting the title scene, as a script's go-to-scene would.
void CountVBlank() {
    ++s_vblanks;
    if (s_vblanks >= s_vblankLimit) g_SceneDispatchToken = SCENE_CODE_TITLE;
}

void Usage() {
    std::puts("usage: vorlane-nyra [--disc IMAGE] [--frames N]\n"
              "Boots the engine headless, mounts the game image of IMAGE (ISO, BIN/CUE or CHD)\n"
              "when given, and runs N field frames (default 60).");
}

// Opens the disc image and checks which game disc it is; null on failure,
// after printing why.
VnDisc* OpenDisc(const char* path, uint32_t* identity) {
    static VnDisc disc;
    if (!vn_disc_open(&disc, path)) {
        std::fprintf(stderr, "vorlane-nyra: cannot open disc image '%s': %s\n", path, disc.error);
        return nullptr;
    }
    const int r = Asset_ValidateVnImage(&disc, identity);
    if (r < 0) {
        std::fprintf(stderr, "Game image mount failed: %d\n", r);
        vn_disc_close(&disc);
        return nullptr;
    }
    return &disc;
}

// Sectors of image-table range first..last, 0 when it is empty.
uint32_t RangeSectors(int first, int last) {
    uint32_t sector = 0, count = 0;
    return CdRom_ImageRange(first, last, &sector, &count) ? count : 0;
}

void PrintMount(const char* path, uint32_t identity) {
    const char* which = identity == 3 ? "discs 1 and 2" : identity == 2 ? "disc 2" : "disc 1";
    uint32_t rooms = 0;
    for (const SceneRoomSectorRange& r : g_RoomSectorTable)
        if (r.scratchSectors() + r.textureSectors() + r.roomSectors() != 0) ++rooms;
    std::printf("vorlane-nyra: %s: game image of %s (identity %u)\n", path, which, identity);
    std::printf("vorlane-nyra: data image at sector %u, %u sectors marked; %u of 450 rooms have data\n",
                g_GameState.vn_image_base_lba, g_VnImageSectorTable[kVnImageSectorMarks - 1], rooms);
    std::printf("vorlane-nyra: resident data: pack %u, start-up blob %u, instrument bank %u, sound table %u sectors\n",
                RangeSectors(2, 3), RangeSectors(3, 4), RangeSectors(6, 7), RangeSectors(7, 8));
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long frames = 60;
    const char* disc_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char* end = nullptr;
            frames = std::strtoul(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || frames == 0 || frames > 1000000) {
                std::fprintf(stderr, "vorlane-nyra: --frames needs a number from 1 to 1000000\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--disc") == 0 && i + 1 < argc) {
            disc_path = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "vorlane-nyra: unknown argument '%s'\n", argv[i]);
            Usage();
            return 2;
        }
    }
    setenv("LUMO_HEADLESS", "1", 0);

    Boot_InitSystem();
    uint32_t identity = 0;
    if (disc_path) {
        VnDisc* disc = OpenDisc(disc_path, &identity);
        if (!disc) return 1;
        if (identity & 1) g_CdImageVolumes[0] = disc;
        if (identity & 2) g_CdImageVolumes[1] = disc;
        CdRom_BindImage(disc, nullptr);
    }

    // The run start.
    Boot_SyncShutdown();
    if (disc_path) {
        const int r = Asset_OpenVnImage();
        if (r < 0) {
            std::fprintf(stderr, "Game image mount failed: %d\n", r);
            return 1;
        }
    }
    Boot_InitGameState();
    Boot_InitSubsystems();
    if (disc_path) {
        const int r = Scene_LoadSceneData();
        if (r < 0) {
            std::fprintf(stderr, "Scene startup failed: %d\n", r);
            return 1;
        }
        PrintMount(disc_path, identity);
    }

    // Every field frame waits two vertical blanks.
    s_vblankLimit = static_cast<uint32_t>(frames * 2);
    Lumo_SetVSyncCb(CountVBlank);
    const int32_t scene = 1;  // any field scene code: no game image is mounted yet
    g_SceneDispatchToken = scene;
    g_SceneDispatchCur = scene;
    const int result = Boot_RunFrame();
    Lumo_SetVSyncCb(nullptr);
    if (result < 0) {
        std::fprintf(stderr, "Scene frame startup failed: %d\n", result);
        return 1;
    }

    if (disc_path) {
        std::printf("vorlane-nyra: engine booted headless on the disc image (rooms, scripts and drawing are not built yet)\n");
    } else {
        std::printf("vorlane-nyra: engine booted headless (no disc image: rooms, scripts and drawing are not built yet)\n");
    }
    std::printf("vorlane-nyra: ran %u field frames over %u vertical blanks, then the scene ended\n",
                g_GlobalFrameCounter, s_vblanks);
    std::printf("vorlane-nyra: game flags 0x%08X, mode flags 0x%08X, next scene 0x%08X\n", g_GameState.flags,
                g_GameStateBlock.flags, static_cast<uint32_t>(g_SceneDispatchToken));
    return 0;
}
