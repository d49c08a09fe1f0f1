// Model data for the model tests, written by the project's Python model
// writer (tools/mkdisc/model.py) from a JSON description, so that the reader
// is checked against a writer made from the format alone.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "scratch_dir.h"

namespace modeltest {

// The model `json` describes, in *out. Written once per description and
// binary run: the writer is slow next to the tests.
inline ::testing::AssertionResult BuildModel(const std::string& json, std::vector<uint8_t>* out) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    if (auto it = cache.find(json); it != cache.end()) {
        *out = it->second;
        return ::testing::AssertionSuccess();
    }
    std::string tool;
    if (auto found = testcmd::SourceTool("tools/mkdisc/model.py", &tool); !found) return found;
    testenv::ScratchDir dir("vn-model");
    if (!dir.ok()) return ::testing::AssertionFailure() << "no scratch folder";
    {
        std::ofstream desc(dir / "desc.json");
        desc << json;
    }
    const auto run = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " " +
                                  testcmd::Quote(dir / "desc.json") + " " + testcmd::Quote(dir / "model.bin"));
    if (auto ok = testcmd::Succeeded(run); !ok) return ok;
    std::ifstream in(dir / "model.bin", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return ::testing::AssertionFailure() << "the model writer wrote nothing";
    cache[json] = bytes;
    *out = std::move(bytes);
    return ::testing::AssertionSuccess();
}

// A two-part model with one primitive of every class and kind: in descriptor
// order a textured quad, a semi-transparent one (kind 11), a textured
// triangle, a semi-transparent one (16, its v0 in the upper half of the
// page), a Gouraud quad, a semi-transparent one (21), a Gouraud triangle and
// a semi-transparent one (26). Both parts own a bound-point entry.
inline const char* const kTwoPartModel = R"({
  "parts": [
    {"vertex_start": 0, "vertex_count": 4, "bound": [10, 20, 30, 7], "entry": 5},
    {"vertex_start": 4, "vertex_count": 4, "translation_z": 100, "bound": [1, 2, 3, 9], "entry": 6}
  ],
  "vertices": [[0,0,0,0],[10,0,0,1],[0,10,0,2],[10,10,0,3],[0,0,10,4],[10,0,10,5],[0,10,10,6],[10,10,10,7]],
  "prims": [
    {"kind_class": 52, "corners": [0,1,2,3], "uv": [[1,2],[3,4],[5,6],[7,8]], "clut": 28800, "page_bits": 8},
    {"kind_class": 52, "corners": [4,5,6,7], "semi": true, "uv": [[11,12],[13,14],[15,16],[17,18]],
     "clut": 28801, "page_bits": 9},
    {"kind_class": 40, "corners": [0,1,2], "uv": [[21,22],[23,24],[25,26]], "clut": 28802, "page_bits": 10},
    {"kind_class": 40, "corners": [3,4,5], "semi": true, "uv": [[31,140],[33,170],[35,36]],
     "clut": 28803, "page_bits": 11},
    {"kind_class": 36, "corners": [0,1,2,3]},
    {"kind_class": 36, "corners": [4,5,6,7], "semi": true},
    {"kind_class": 28, "corners": [0,1,2]},
    {"kind_class": 28, "corners": [5,6,7], "semi": true}
  ],
  "section14": [1, 2, 3, 44],
  "origin": [5, 60, 7, 291],
  "anchor_y": 12, "anchor_matrix_index": 1
})";

// Packet block offsets of kTwoPartModel: primitive i's buffer-0 packet, its
// packet size, and the end of the packets.
inline constexpr size_t kTwoPartPacketAt[8] = {0, 128, 256, 368, 480, 576, 672, 752};
inline constexpr size_t kTwoPartPacketSize[8] = {64, 64, 56, 56, 48, 48, 40, 40};
inline constexpr size_t kTwoPartPacketBytes = 832;
inline constexpr size_t kTwoPartBlockBytes = 832 + 2 * 12 + 2 * 32;

}  // namespace modeltest
