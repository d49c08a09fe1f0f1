// What fontTools and FreeType say of the printable ASCII glyphs of the
// embedded overlay font (tests/modhost/ui_raster_model.py font): the
// references the overlay rasterizers' text is checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "host/ui/vn_ui_raster.h"
#include "scratch_dir.h"

namespace fontref {

struct Reference {
    int advance = 0, upm = 0;
    bool has_box = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the outline's box, font units, y up
    int left = 0, top = 0, w = 0, h = 0;
    std::vector<uint8_t> bitmap;
    // FreeType's coverage at pixel (x, y) from the pen, y down from the baseline.
    int ft(int x, int y) const {
        const int i = x - left, j = y + top;
        return i >= 0 && j >= 0 && i < w && j < h ? bitmap[static_cast<size_t>(j) * w + i] : 0;
    }
};

// The embedded font written to a scratch file, for the Python tools.
inline ::testing::AssertionResult WriteEmbeddedFont(const testenv::ScratchDir& dir, std::string* path) {
    if (!dir.ok()) return ::testing::AssertionFailure() << "no scratch folder";
    *path = dir / "font.ttf";
    std::ofstream(*path, std::ios::binary)
        .write(reinterpret_cast<const char*>(ibm_plex_sans_ttf), static_cast<std::streamsize>(ibm_plex_sans_ttf_size));
    return ::testing::AssertionSuccess();
}

// Every printable ASCII character's reference at em pixels, by code.
inline ::testing::AssertionResult LoadReferences(int em, std::map<int, Reference>* refs) {
    testenv::ScratchDir dir("vn-font-ref");
    std::string font, model;
    if (auto written = WriteEmbeddedFont(dir, &font); !written) return written;
    if (auto found = testcmd::SourceTool("tests/modhost/ui_raster_model.py", &model); !found) return found;
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " font " +
                                            testcmd::Quote(font) + " " + std::to_string(em));
    if (auto ran = testcmd::Succeeded(o); !ran) return ran;
    std::istringstream lines(o.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        int code;
        Reference r;
        std::string first;
        in >> code >> r.advance >> r.upm >> first;
        if (first != "-") {
            r.has_box = true;
            r.x0 = std::stoi(first);
            in >> r.y0 >> r.x1 >> r.y1;
        }
        std::string hex;
        in >> r.left >> r.top >> r.w >> r.h >> hex;
        if (hex != "-") {
            for (size_t i = 0; i + 1 < hex.size(); i += 2) r.bitmap.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        (*refs)[code] = r;
    }
    if (refs->size() != 95u) return ::testing::AssertionFailure() << "not 95 glyphs:\n" << o.output.substr(0, 400);
    return ::testing::AssertionSuccess();
}

}  // namespace fontref
