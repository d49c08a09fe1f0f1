// Small game discs built in the tests: a file tree with the identity files,
// SYSTEM.CNF, an executable carrying the five tables and a data image whose
// resources are given per image-table range, made into an ISO with xorriso and
// opened with the disc reader. Each field of GameTree can be broken on its own.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "disc_fixtures.h"

namespace fieldtest {

inline constexpr uint32_t kLoadAddress = 0x80092000;
inline constexpr uint32_t kRoomTableAddress = 0x80093378;
// The least text size that holds the room table (it ends the text).
inline constexpr uint32_t kMinTextSize = kRoomTableAddress - kLoadAddress + 3600;

struct GameTree {
    bool disc1 = true;
    bool disc2 = false;
    bool disc1_is_directory = false;
    bool image = true;
    bool cnf_present = true;
    std::string cnf = "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\n";
    std::string exe_name = "MAIN.EXE";
    bool exe_present = true;

    // Executable header and layout.
    std::string magic{kConsoleExeMagic};
    uint32_t load = kLoadAddress;
    uint32_t text_size = kMinTextSize;
    int64_t exe_bytes = -1;  // -1: text size + 2048

    // Data image: sectors of resource k (image-table range k..k+1); 1 when not
    // given. Contents default to a pattern tagged with k.
    std::map<int, uint32_t> sectors;
    std::map<int, std::vector<uint8_t>> contents;
    uint32_t extra_image_sectors = 0;  // after the last mark

    // Tables; the marks are derived from `sectors` unless set here.
    std::vector<uint16_t> marks;
    SceneRoomSectorRange rooms[kRoomSectorRanges] = {};
    uint32_t sound_base = 0;
    std::vector<uint16_t> boundaries;  // 251; all 0 when empty

    // Derived marks from the sector sizes.
    std::vector<uint16_t> Marks() const;
    uint32_t ImageSectors() const;
    std::vector<uint8_t> ExeBytes() const;
    std::vector<uint8_t> ImageBytes() const;
};

GameTree DefaultTree();

// A data block: word 1 the directory offset (64), lists of records added
// after it.
struct Block {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096);
    uint32_t next = 128;

    Block() { Put32(4, 64); }
    void Put32(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void Put16(uint32_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
    // A list at directory byte `dir` of 12-byte records {size, source, word 8}.
    void List(uint32_t dir, const std::vector<std::array<uint32_t, 3>>& records) {
        Put32(64 + dir, uint32_t(records.size()) << 22 | next);
        for (const auto& r : records) {
            Put32(next, r[0]);
            Put32(next + 4, r[1]);
            Put32(next + 8, r[2]);
            next += 12;
        }
    }
    // A list of raw records of any size.
    void RawList(uint32_t dir, uint32_t count, const std::vector<uint8_t>& records) {
        Put32(64 + dir, count << 22 | next);
        std::memcpy(&bytes[next], records.data(), records.size());
        next += uint32_t(records.size());
    }
    uint8_t* at(uint32_t offset) { return bytes.data() + offset; }
};

// Little-endian stores into a byte vector.
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }

// The engine's process-wide state as a fresh process holds it: the game
// state, no image bound or kept, no player actor, LUMO_HEADLESS as the run
// began with it ("1" when it named none) and a renderer that has not chosen
// its backend yet. Fixtures
// call it before and after each test, so that no test sees what another left.
void ResetProcessState();

// Sends drawing to the software rasterizer (LUMO_HEADLESS=1, chosen afresh)
// and clears its video memory; ResetProcessState undoes it.
void UseSoftwareRasterizer();
// A pixel of the software rasterizer's video memory.
uint16_t Px(int x, int y);

// A built, opened disc; closes itself.
struct BuiltDisc {
    disctest::TempDir dir;
    VnDisc disc;
    std::string iso;
    bool ok = false;
    ~BuiltDisc() { vn_disc_close(&disc); }
};

std::unique_ptr<BuiltDisc> Build(const GameTree& tree);
// Builds the disc and mounts it as the host does (bind, then mount).
std::unique_ptr<BuiltDisc> BuildAndMount(const GameTree& tree);

// Contents of resource k as the default tree writes it.
std::vector<uint8_t> ResourceBytes(int k, uint32_t sectors);

// The repository's disc builder: builds `disc` ("1", "2", "both") into `out`
// and sets `base` to the base path of the images (no extension). A failure
// naming the command, its exit status and its output when the builder is
// missing or fails.
::testing::AssertionResult BuildWithMkdisc(const std::string& disc, const std::string& out, std::string* base);

}  // namespace fieldtest
