// libFuzzer target: the data of the scenes that run outside the field, read
// from the data image by their loaders: the boot display block
// (CdRom_LoadBootAudio), the travel map's images and data block
// (Boot_LoadOverlayTables) with its texture and model blocks
// (FxCommon_LoadEffectSectors) and the title scene's block
// (CdRom_LoadInitialImage); then the boot display's line and picture tables
// walked as the boot display reads them, what the travel map accepted read
// as the scene reads it: every path sampled, every model kind and the city
// drawn; and the title block checked and its image nodes run through the
// title's flow, drawn into the overlay frame by frame.
//
// Input: a 10-byte header, then the data image (served from its sector 0).
//   byte 0     bits 0-1: the loader (0 boot display, 1 travel map, 2 title,
//              3 all three in turn); bit 2: script variable 3 bit 13 (the
//              travel map's image set 73..74 instead of 74..75, and its
//              night model block, range 77, instead of the day one, 78)
//   bytes 1-9  sector counts of image ranges 70 to 78, laid out one after
//              the other from the data image's start
#include <cstdint>
#include <cstring>
#include <vector>

#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "fx_common/fx_camera.h"
#include "fx_common/fx_frame.h"
#include "fx_common/fx_models.h"
#include "fx_common/fx_scene.h"
#include "fx_common/fx_scene_state.h"
#include "libgte/libgte.h"
#include "menu_memcard/title_screen.h"
#include "platform/host_frame.h"
#include "scene/special_scene_data.h"
#include "script/script.h"
#include "served_image.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SCENE_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define SCENE_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define SCENE_POISON(at, bytes) ((void)(at), (void)(bytes))
#define SCENE_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace {

constexpr size_t kHeader = 10;
constexpr int kFirstRange = 70, kRanges = 9;
constexpr int kNightModels = 77, kDayModels = 78;

volatile uint8_t g_sink;

// The loaders wait for vertical blanks; a simulated clock whose sleeps end at
// once (and whose every reading moves it on a microsecond, so that a wait
// that spins ends too) lets them run at fuzzing speed.
uint64_t s_nowNs;
uint64_t Now() { return s_nowNs += 1000u; }
uint64_t PerSecond() { return 1000000000u; }
void Sleep(uint64_t us) { s_nowNs += us * 1000u; }
const PacingClock kSimulatedClock{Now, PerSecond, Now, Sleep};

void ResetState() {
    g_GameState = Vn1GameState{};
    Boot_InitMemoryLayout();
    std::memset(&g_SceneSectorDirectory, 0, sizeof g_SceneSectorDirectory);
    std::memset(g_ScriptVariableBank, 0, sizeof g_ScriptVariableBank);
}

// Every credit line up to its NUL and the first 8 bytes of every picture.
void WalkBootDisplay() {
    for (const uint8_t* line : g_BootDisplayCreditLines) {
        if (!line) __builtin_trap();  // a loaded block fills every entry
        g_sink = uint8_t(std::strlen(reinterpret_cast<const char*>(line)));
    }
    for (const uint8_t* picture : g_BootDisplayCreditImages) {
        uint8_t head[8];
        std::memcpy(head, picture, sizeof head);
        g_sink = head[7];
    }
    g_sink = uint8_t(std::strlen(g_BootDisplayPlaybackFilePath));
}

// What the travel map accepted, read as its scene reads it: the loader
// promises every path of at least 3 points inside the texture block and every
// model kind and the city inside the model block, so a read past them is a
// fault of the checks. `models` is the model block as it was served.
// The texture block is loaded at the room data area's start and may take
// 256 KiB; `textureBytes` were read, and the area's bytes after them are
// poisoned while the paths are sampled.
void WalkTravelMap(const std::vector<uint8_t>& models, size_t textureBytes) {
    constexpr size_t kBlockPlace = 128 * 2048;
    SCENE_POISON(D_8010BD00 + textureBytes, kBlockPlace - textureBytes);
    for (int32_t path = 0; path < kFxCommonPathCount; ++path) {
        int32_t point[3];
        int16_t angles[3];
        for (uint32_t position : {0u, 0x80u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            if (FxCommon_SamplePath(position, path, g_FxCommonPathTable, point, angles) < 3) __builtin_trap();
            g_sink = uint8_t(point[0] ^ point[1] ^ point[2] ^ angles[1]);
        }
    }
    SCENE_UNPOISON(D_8010BD00 + textureBytes, kBlockPlace - textureBytes);
    uint32_t at;
    std::memcpy(&at, models.data(), sizeof at);
    const FxCommonResourceView resource{models.data() + at, uint32_t(models.size() - at), 85};
    std::memcpy(&at, models.data() + 4, sizeof at);
    const FxCommonResourceView city{models.data() + at, uint32_t(models.size() - at), 0};

    static std::vector<OT_TYPE> ordering(kFxCommonOrderingEntries);
    static std::vector<uint8_t> packets(kFxCommonPacketBufferBytes);
    MATRIX view{};
    view.m[0][0] = view.m[1][1] = view.m[2][2] = 4096;
    view.t[2] = 2000;
    SetRotMatrix(&view);
    SetTransMatrix(&view);
    SetGeomOffset(160, 120);
    SetGeomScreen(768);
    auto draw = [&](auto&& what) {
        for (OT_TYPE& e : ordering) e.tag = LUMO_OT_END;
        FxCommonBuffer b{packets.data(), ordering.data(), packets.data() + packets.size(), FXCOMMON_BUFFER_OK};
        what(&b);
        if (b.error == FXCOMMON_BUFFER_LOGIC) __builtin_trap();  // refused at draw, accepted at load
    };
    for (int32_t kind = 0; kind < 85; ++kind) {
        if (FxCommon_ModelProblem(resource, kind) != nullptr) __builtin_trap();
        draw([&](FxCommonBuffer* b) { FxCommon_DrawModel(b, resource, kind); });
        draw([&](FxCommonBuffer* b) { FxCommon_DrawModelFlat(b, resource, kind); });
        draw([&](FxCommonBuffer* b) { FxCommon_DrawModelTinted(b, resource, kind); });
    }
    g_FxCommonDepthBase = 500;
    draw([&](FxCommonBuffer* b) { FxCommon_DrawPolyResource(b, city); });
}

// The title's nodes as its flow makes them, on what the title check kept:
// the title line, its prompt, Start, the list, the card row fading in and the
// EX row unrolling, drawn on both pages in turn. Reads past the loaded bytes
// and writes outside a page's overlay are poisoned.
void RunTitleNodes(size_t loaded) {
    loaded = loaded < kStrFileDirBytes ? loaded : kStrFileDirBytes;
    MenuCard_ValidateTitleData(loaded);
    SCENE_POISON(g_StrFileDirBuffer + loaded, kStrFileDirBytes - loaded);
    for (MemcardScreenBuffer& b : g_MemcardScreenStorage) {
        b.overlay = RECT{0, 0, 0, 0};
        b.dirty = RECT{0, 0, 0, 0};
        SCENE_POISON(b.packets, sizeof b.packets);
        SCENE_POISON(b.presentImage, sizeof b.presentImage);
    }
    MenuCard_ResetImageNodes();
    if (MemcardImageNode* line = MenuCard_CreateImageNode(1))
        line->field14 = [](MemcardImageNode*) { MenuCard_CreateFadeImageNode(); };
    MenuCard_FinishImageNodeFrame();
    for (int frame = 0; frame < 90; ++frame) {
        g_MemcardScreenPage = frame & 1;
        g_MemcardCurrentScreen = g_MemcardScreenBuffers[frame & 1];
        for (MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next) {
            if (frame == 30 && n->kind == 1) {
                n->stepY = 1;
                n->parameter = 8;
                n->field14 = MenuCard_AttachFadePayload;
            }
            if (frame == 70 && n->kind == 4) n->targetY = 16;
            if (frame == 70 && n->kind == 6) {
                n->targetY = 20;
                n->stepY = 1;
            }
        }
        MenuCard_RedrawImageNodes();
        const RECT& r = g_MemcardCurrentScreen->overlay;
        if (r.w != 0 && (r.x < 0 || r.y < kTitlePictureTop || r.x + r.w > kTitlePictureWidth ||
                         r.y + r.h > kTitlePictureTop + kTitlePictureHeight ||
                         size_t(r.w) * size_t(r.h) * 3 > kMemcardOverlayBytes))
            __builtin_trap();  // an overlay the title would upload off the picture
        MenuCard_FinishImageNodeFrame();
    }
    for (MemcardScreenBuffer& b : g_MemcardScreenStorage) {
        SCENE_UNPOISON(b.packets, sizeof b.packets);
        SCENE_UNPOISON(b.presentImage, sizeof b.presentImage);
    }
    SCENE_UNPOISON(g_StrFileDirBuffer + loaded, kStrFileDirBytes - loaded);
    g_MemcardCurrentScreen = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    static fuzz::ServedImage served;
    static const bool clocked = (Pacing_SetClockForTest(&kSimulatedClock), true);
    (void)clocked;
    ResetState();
    served.Serve(data + kHeader, size - kHeader);
    g_GameState.vn_image_base_lba = fuzz::kServedFirstSector;
    uint16_t mark = 0;
    for (int k = 0; k < kVnImageSectorMarks; ++k) {
        g_VnImageSectorTable[k] = mark;
        if (k >= kFirstRange && k < kFirstRange + kRanges) mark = uint16_t(mark + data[1 + k - kFirstRange]);
    }
    if (data[0] & 4) g_ScriptVariableBank[3] |= 0x2000;

    const int which = data[0] & 3;
    if ((which == 0 || which == 3) && CdRom_LoadBootAudio() == 0) WalkBootDisplay();
    if (which == 1 || which == 3) {
        Boot_LoadOverlayTables();
        g_FxCommonNight = (data[0] & 4) ? 1 : 0;
        if (FxCommon_LoadEffectSectors() == 0) {
            const int range = g_FxCommonNight ? kNightModels : kDayModels;
            const size_t from = size_t(g_VnImageSectorTable[range]) * 2048;
            const size_t to = size_t(g_VnImageSectorTable[range + 1]) * 2048;
            std::vector<uint8_t> models(to - from, 0);
            const std::vector<uint8_t>& image = fuzz::ServedImage::image();
            std::memcpy(models.data(), image.data() + from, to - from);
            WalkTravelMap(models, size_t(g_VnImageSectorTable[77] - g_VnImageSectorTable[76]) * 2048);
        }
    }
    if ((which == 2 || which == 3) && CdRom_LoadInitialImage() == 0)
        RunTitleNodes(size_t(g_VnImageSectorTable[71] - g_VnImageSectorTable[70]) * 2048);
    return 0;
}
