// The travel map's camera under test: a path table built in memory (and
// written out for the model), the camera record reset, and the independent
// model (travel_camera_model.py) run over a batch of calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "fx_common/fx_camera.h"
#include "fx_common/fx_destinations.h"
#include "fx_common/fx_nodes.h"
#include "libgte/libgte.h"
#include "scratch_dir.h"

namespace tmcam {

using Points = std::vector<FxCommonPoint8>;

// A path table of `paths` (offsets from the table's start, then each path).
// Paths may hold fewer than 3 points or none.
inline std::vector<uint8_t> BuildTable(const std::vector<Points>& paths) {
    // The front of the table is one 4-byte offset per path. Paths are then appended in turn, so an
    // offset is the size of the table just before its path goes in. With two paths the first
    // offset is 8; if that path holds 3 points of 8 bytes, the second is 8 + 8 + 24 = 40.
    std::vector<uint8_t> t(paths.size() * 4);
    for (size_t i = 0; i < paths.size(); ++i) {
        const uint32_t offset = uint32_t(t.size());
        std::memcpy(t.data() + i * 4, &offset, 4);
        // A path is these six bytes, the point count at byte 6 and the points from byte 8 on.
        const uint8_t header[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
        t.insert(t.end(), header, header + 6);
        const int16_t count = int16_t(paths[i].size());
        const uint8_t* c = reinterpret_cast<const uint8_t*>(&count);
        t.insert(t.end(), c, c + 2);
        for (const FxCommonPoint8& p : paths[i]) {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&p);
            t.insert(t.end(), b, b + sizeof p);
        }
    }
    return t;
}

// Coordinates are drawn x, y, z, point after point, from the caller's generator, so an extra draw
// changes all the paths made after it. Keep reach at or below 32767, since the casts to int16_t
// cannot hold more.
inline Points RandomPath(std::mt19937& rng, int count, int reach) {
    std::uniform_int_distribution<int> coord(-reach, reach);
    Points p(static_cast<size_t>(count));
    for (FxCommonPoint8& q : p) q = {int16_t(coord(rng)), int16_t(coord(rng)), int16_t(coord(rng)), 0};
    return p;
}

// Eighty random paths of 3 to 40 points within +-reach.
inline std::vector<Points> RandomPaths(std::mt19937& rng, int reach) {
    std::uniform_int_distribution<int> count(3, 40);
    std::vector<Points> paths;
    for (int i = 0; i < kFxCommonPathCount; ++i) paths.push_back(RandomPath(rng, count(rng), reach));
    return paths;
}

// Empty pieces are kept, also the one after a trailing separator: "a\nb\n" split at "\n" gives
// "a", "b" and "". The separator must not be empty, or the search position would stop moving on.
inline std::vector<std::string> Split(const std::string& s, const std::string& by) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t next = s.find(by, at);
        parts.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return parts;
        at = next + by.size();
    }
}

// Reading stops at the first token that is not a number, so "0 | 5" gives just 0.
inline std::vector<int64_t> Numbers(const std::string& s) {
    std::istringstream in(s);
    std::vector<int64_t> v;
    int64_t x;
    while (in >> x) v.push_back(x);
    return v;
}

class CameraFixture : public ::testing::Test {
protected:
    // Owns the bytes g_FxCommonPathTable points into, so it must stay unchanged while a test uses
    // the table; TearDown() clears the pointer before this vector goes away.
    std::vector<uint8_t> table_;

    void SetUp() override {
        InitGeom();
        g_FxCommonPathTable = nullptr;
        ResetRecord();
    }

    // The camera record as a scene start leaves it; the path table stays.
    static void ResetRecord() {
        g_FxCommonCameraPosition = g_FxCommonCameraTarget = {0, 0, 0};
        g_FxCommonMotionRemaining0 = g_FxCommonMotionRemaining1 = 0;
        g_FxCommonCameraPathIndex = g_FxCommonCameraPathStep = g_FxCommonCameraPathRemaining = 0;
        g_FxCommonPathWrapped = 0;
        // Starts at 1 so that a flight setting it to 0 shows.
        g_FxCommonMarkerFade = 1;
        g_FxCommonMotionBlendFrames = 0;
        std::memset(g_FxCommonMotionPositions, 0, sizeof g_FxCommonMotionPositions);
        std::memset(g_FxCommonMotionDeltas, 0, sizeof g_FxCommonMotionDeltas);
        std::memset(g_FxCommonEffectSetup, 0, sizeof g_FxCommonEffectSetup);
        g_FxCommonFlyerPathPosition = g_FxCommonTailPathPosition = 0;
    }

    void TearDown() override { g_FxCommonPathTable = nullptr; }

    void UseTable(const std::vector<Points>& paths) {
        table_ = BuildTable(paths);
        g_FxCommonPathTable = table_.data();
    }

    // The model's answer to each call, one per call.
    std::vector<std::string> Model(const std::vector<std::string>& calls) const {
        std::string tool;
        // EXPECT is used here because ASSERT cannot leave a function that returns a value; the
        // code runs on after a failure.
        EXPECT_TRUE(testcmd::SourceTool("tests/fieldfx/travel_camera_model.py", &tool));
        const testenv::ScratchDir dir("vn-tm-cam");
        EXPECT_TRUE(dir.ok());
        const std::string table = dir / "paths.bin", in = dir / "calls.txt";
        {
            // The inner block closes both streams, which flushes them, before the model opens the
            // files.
            std::ofstream t(table, std::ios::binary);
            t.write(reinterpret_cast<const char*>(table_.data()), std::streamsize(table_.size()));
            std::ofstream c(in);
            for (const std::string& q : calls) c << q << '\n';
        }
        const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " " +
                                                testcmd::Quote(table) + " < " + testcmd::Quote(in));
        EXPECT_TRUE(testcmd::Succeeded(o)) << o.output;
        std::vector<std::string> lines = Split(o.output, "\n");
        // The newline after the last answer leaves one empty piece, which is not an answer.
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        EXPECT_EQ(lines.size(), calls.size()) << o.output.substr(0, 2000);
        // Callers index the result by call number, so a short answer is padded with empty strings
        // and shows up as mismatches.
        lines.resize(calls.size());
        return lines;
    }
};

// Single spaces and none at the ends, because the tests compare whole lines with the model's text.
inline std::string Words(const std::vector<int64_t>& v) {
    std::string s;
    for (int64_t x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s;
}

}  // namespace tmcam
