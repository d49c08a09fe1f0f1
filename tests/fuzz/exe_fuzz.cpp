// libFuzzer target: mounting the game image, where the input is the console
// executable. The input becomes the executable of a small plain ISO9660 disc
// that has everything else a game disc needs (the disc 1 marker, SYSTEM.CNF
// naming the executable, and a data image VN.IMG of the size the disc builder
// writes), so that the mount's header checks and the copying of the tables
// out of the executable run on it. After a mount the tables' consumers run:
// every image range the sector marks give, the first sector of every room and
// sound range, and the resident ranges read through the mounted image.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "cdrom/disc.h"
#include "cdrom/disc_internal.h"
#include "cdrom/game_image.h"

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kRootSector = 17;
constexpr uint32_t kFmvSector = 18;
constexpr uint32_t kCnfSector = 19;
constexpr uint32_t kMarkerSector = 20;
constexpr uint32_t kImageSector = 21;
constexpr uint32_t kImageSectors = 172;  // the builder's data image of disc 1
constexpr uint32_t kExeSector = kImageSector + kImageSectors;
// Larger executables only add bytes nobody reads.
constexpr size_t kMaxExe = 256 << 10;
constexpr char kSystemCnf[] = "BOOT = cdrom:\\VNGAME.EXE;1\r\n";

void PutBoth32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = p[7 - i] = uint8_t(v >> (8 * i));
}

// Appends one directory record and returns its length.
size_t DirRecord(uint8_t* p, uint32_t sector, uint32_t size, bool directory, const char* name) {
    const size_t name_len = name[0] ? std::strlen(name) : 1;
    const size_t length = (33 + name_len + 1) & ~size_t(1);
    p[0] = uint8_t(length);
    PutBoth32(p + 2, sector);
    PutBoth32(p + 10, size);
    p[25] = directory ? 2 : 0;
    p[28] = 1;
    p[31] = 1;
    p[32] = uint8_t(name_len);
    std::memcpy(p + 33, name, name_len);
    return length;
}

// The disc is built once; each input only rewrites the executable's bytes
// and its directory record (fresh large buffers cost more than the mount).
struct Disc {
    uint8_t* bytes;
    size_t size;
};

Disc BuildDisc(const uint8_t* exe, size_t exe_size) {
    static std::vector<uint8_t> image;
    auto sector = [&](uint32_t n) { return image.data() + size_t(n) * kSector; };
    if (image.empty()) {
        image.assign((kExeSector + kMaxExe / kSector) * kSector, 0);
        uint8_t* pvd = sector(16);
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        pvd[129] = 0x08;
        DirRecord(pvd + 156, kRootSector, kSector, true, "");

        uint8_t* fmv = sector(kFmvSector);
        fmv += DirRecord(fmv, kFmvSector, kSector, true, "");
        fmv += DirRecord(fmv, kRootSector, kSector, true, "\1");
        DirRecord(fmv, kMarkerSector, 11, false, "VNDISC01.IDF;1");

        std::memcpy(sector(kCnfSector), kSystemCnf, sizeof kSystemCnf - 1);
        std::memcpy(sector(kMarkerSector), "VN DISC 01\n", 11);
        // The data image: every sector starts with its own number, so a read
        // of the wrong sector is visible to a debugger.
        for (uint32_t s = 0; s < kImageSectors; ++s) std::memcpy(sector(kImageSector + s), &s, sizeof s);
    }
    uint8_t* root = sector(kRootSector);
    root += DirRecord(root, kRootSector, kSector, true, "");
    root += DirRecord(root, kRootSector, kSector, true, "\1");
    root += DirRecord(root, kFmvSector, kSector, true, "FMV1");
    root += DirRecord(root, kCnfSector, sizeof kSystemCnf - 1, false, "SYSTEM.CNF;1");
    root += DirRecord(root, kImageSector, kImageSectors * kSector, false, "VN.IMG;1");
    DirRecord(root, kExeSector, uint32_t(exe_size), false, "VNGAME.EXE;1");

    const size_t exe_sectors = (exe_size + kSector - 1) / kSector;
    uint8_t* at = sector(kExeSector);
    if (exe_size) std::memcpy(at, exe, exe_size);
    std::memset(at + exe_size, 0, exe_sectors * kSector - exe_size);
    return {image.data(), (kExeSector + exe_sectors) * kSector};
}

[[noreturn]] void Broken() { __builtin_trap(); }

// What the mount promises its consumers: every range it accepted lies inside
// the data image.
void CheckAndUseTables() {
    const uint32_t base = g_GameState.vn_image_base_lba;
    const uint64_t end = uint64_t(base) + kImageSectors;
    for (int first = 0; first < kVnImageSectorMarks; ++first) {
        for (int last = first + 1; last < kVnImageSectorMarks; ++last) {
            uint32_t sector = 0, count = 0;
            if (CdRom_ImageRange(first, last, &sector, &count) && uint64_t(sector) + count > end) Broken();
        }
    }
    static uint8_t buffer[64 * kSector];
    // The resident loads and the title image: their ranges, each read whole
    // when it fits the buffer (the loaders bound them the same way).
    for (int first : {2, 3, 5, 6, 7, 70, 71}) {
        uint32_t sector = 0, count = 0;
        if (!CdRom_ImageRange(first, first + 1, &sector, &count) || count > sizeof buffer / kSector) continue;
        if (CdRom_ReadImageRange(sector, count, buffer) != 0) Broken();
    }
    for (const SceneRoomSectorRange& room : g_RoomSectorTable) {
        const uint64_t sectors = uint64_t(room.scratchSectors()) + room.textureSectors() + room.roomSectors();
        if (uint64_t(room.start) + sectors > kImageSectors) Broken();
        if (sectors && CdRom_ReadImageRange(base + room.start, 1, buffer) != 0) Broken();
    }
    const SceneSectorDirectory& sound = g_SceneSectorDirectory;
    for (int asset = 0; asset + 1 < 251; ++asset) {
        const uint32_t first = sound.boundaries[asset], last = sound.boundaries[asset + 1];
        if (last < first || uint64_t(sound.base) + last > kImageSectors) Broken();
        if (last > first && CdRom_ReadImageRange(base + sound.base + first, 1, buffer) != 0) Broken();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Disc image = BuildDisc(data, size < kMaxExe ? size : kMaxExe);
    FILE* stream = fmemopen(image.bytes, image.size, "rb");
    if (!stream) return 0;
    VnDisc disc;
    if (!disc_open_stream(&disc, stream)) Broken();  // the disc around the input is always valid

    uint32_t identity = 0;
    const int checked = Asset_ValidateVnImage(&disc, &identity);
    g_CdImage = &disc;
    g_GameState.display_list_modes = 0;
    const int mounted = Asset_OpenVnImage();
    if (checked != mounted) Broken();  // the check and the mount decide alike
    if (mounted == 0) {
        if (identity != VN_DISC_1 || g_GameState.display_list_modes != VN_DISC_1) Broken();
        CheckAndUseTables();
    }
    // The next input's disc is bound again by its mount (the stop of the
    // drive a disc switch issues waits on the audio thread: left out).
    g_CdImage = nullptr;
    vn_disc_close(&disc);
    return 0;
}
