// The travel-map scene under test: its two data blocks built in memory and
// served through the loader's read seam from a small sector table, the
// script words and game state reset, and the recorded calls cleared.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "fake_support.h"
#include "fx_common/fx_camera.h"
#include "fx_common/fx_frame.h"
#include "fx_common/fx_models.h"
#include "fx_common/fx_nodes.h"
#include "fx_common/fx_scene.h"
#include "fx_common/fx_scene_state.h"
#include "script/script.h"

namespace tmscene {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void Put16(Bytes& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }
inline uint32_t Get32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A block of offset-table entries, each followed by its bytes; `at` gives
// where entry n starts.
struct Block {
    Bytes bytes;
    std::vector<uint32_t> at;
};
// A block the disc builder wrote for the binary at build time ("texture",
// "night", "day", ...); empty, with a test failure, when it is missing.
inline Bytes ReadBlockFile(const char* name) {
    const std::string path = std::string(TRAVELMAP_BLOCKS_DIR) + "/" + name + ".bin";
    std::ifstream in(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.empty()) ADD_FAILURE() << "no travel map block at " << path << " (the build writes it)";
    return b;
}

inline Block Join(const std::vector<Bytes>& parts) {
    Block b;
    b.bytes.assign(4 * parts.size(), 0);
    for (size_t n = 0; n < parts.size(); ++n) {
        b.at.push_back(uint32_t(b.bytes.size()));
        Put32(b.bytes, 4 * n, uint32_t(b.bytes.size()));
        b.bytes.insert(b.bytes.end(), parts[n].begin(), parts[n].end());
        while (b.bytes.size() % 4) b.bytes.push_back(0);
    }
    return b;
}

// A path of `count` points; point k is (100k + path, -k, 7k).
inline Bytes Path(int path, int count) {
    Bytes p(8 + 8 * size_t(count), 0);
    Put16(p, 6, int16_t(count));
    for (int k = 0; k < count; ++k) {
        Put16(p, 8 + 8 * size_t(k), int16_t(100 * k + path));
        Put16(p, 10 + 8 * size_t(k), int16_t(-k));
        Put16(p, 12 + 8 * size_t(k), int16_t(7 * k));
    }
    return p;
}

// The path table: 80 paths, path 0 with the ten map points.
inline Bytes PathTable() {
    Bytes t(4 * kFxCommonPathCount, 0);
    for (int i = 0; i < kFxCommonPathCount; ++i) {
        Put32(t, 4 * size_t(i), uint32_t(t.size()));
        const Bytes p = Path(i, i == 0 ? 12 : 5);
        t.insert(t.end(), p.begin(), p.end());
    }
    return t;
}

// An empty model (no primitives, a margin of 0) for every kind 0-84, and a
// city without primitives.
inline Bytes Models() {
    Bytes m(4 * 85, 0);
    for (int k = 0; k < 85; ++k) Put32(m, 4 * size_t(k), 4 * 85);
    m.resize(m.size() + sizeof(FxCommonPolyResource) + 4, 0);
    return m;
}
inline Bytes City() { return Bytes(sizeof(FxCommonPolyResource), 0); }

struct SceneData {
    Block texture = Join({Bytes(16, 0x11), Bytes(16, 0x22), PathTable(), Bytes(16, 0)});
    Block model = Join({Models(), City()});
};

// The data image: sectors by absolute number.
struct Disc {
    std::map<uint32_t, Bytes> ranges;  // first sector -> bytes
    std::vector<std::pair<uint32_t, uint32_t>> reads;
    int refuseAt = -1;  // the read (0 the texture block, 1 the model block) refused
    int failAt = -1;    // the read whose poll fails
};
inline Disc* g_disc = nullptr;

inline int Read(uint32_t sector, void* destination, uint32_t count) {
    Disc& d = *g_disc;
    const int n = int(d.reads.size());
    d.reads.emplace_back(sector, count);
    if (n == d.refuseAt) return -1;
    std::memset(destination, 0, size_t(count) * 2048);
    auto it = d.ranges.find(sector);
    if (it != d.ranges.end()) std::memcpy(destination, it->second.data(), std::min<size_t>(it->second.size(), count * 2048));
    return 1;
}
inline int Poll() { return int(g_disc->reads.size()) - 1 == g_disc->failAt ? -1 : 0; }

inline uint32_t Sectors(const Bytes& b) { return uint32_t((b.size() + 2047) / 2048); }

class SceneTest : public ::testing::Test {
protected:
    static constexpr uint32_t kBase = 1000;
    static constexpr uint16_t kTexture = 10;  // table value of entry 76

    void SetUp() override {
        g_disc = &disc_;
        previous_ = FxCommon_SetSectorReadsForTest({Read, Poll});
        std::memset(g_ScriptVariableBank, 0, sizeof(uint32_t) * kScriptVariableCount);
        g_GameState.flags = 0;
        g_GameState.vn_image_base_lba = kBase;
        g_SceneDispatchToken = int32_t(0xA8000048u);
        std::memset(g_VnImageSectorTable, 0, sizeof g_VnImageSectorTable);
        Serve();
        fakes::ClearLog();
    }
    void TearDown() override {
        FxCommon_SetSectorReadsForTest(previous_);
        g_disc = nullptr;
    }

    // Lays the blocks out: texture at entry 76, the night models at 77, the
    // day models at 78 (a copy with a different city), 79 the end.
    void Serve() {
        disc_.ranges.clear();
        const uint32_t t = Sectors(data_.texture.bytes), m = Sectors(data_.model.bytes);
        g_VnImageSectorTable[76] = kTexture;
        g_VnImageSectorTable[77] = uint16_t(kTexture + t);
        g_VnImageSectorTable[78] = uint16_t(kTexture + t + m);
        g_VnImageSectorTable[79] = uint16_t(kTexture + t + 2 * m);
        disc_.ranges[kBase + kTexture] = data_.texture.bytes;
        disc_.ranges[kBase + kTexture + t] = data_.model.bytes;
        disc_.ranges[kBase + kTexture + t + m] = data_.model.bytes;
    }

    SceneData data_;
    Disc disc_;
    FxCommonSectorReads previous_{};
};

}  // namespace tmscene
