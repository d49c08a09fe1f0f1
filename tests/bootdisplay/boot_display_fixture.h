// A boot block built in the test: the font TIM at its place, credit lines,
// pictures (a size word and a grey level the test's bitstream decoder turns
// into a flat picture), the load area and the sector table that gives the
// block's size; an optional raw disc image with the audio file.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "boot_display/boot_display.h"
#include "cdrom/cd_sector.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "field/pad_map.h"
#include <functional>
#include "libgpu/libgpu.h"
#include "libpress/libpress.h"
#include "lumo/kernel.h"
#include "platform/audio.h"
#include "platform/render/draw_backend.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/software_rasterizer.h"
#include "scene/special_scene_data.h"

namespace bootdisplay {

inline constexpr uint32_t kLoadBytes = 0x100000;
// The font: 256 x 160 four-bit pixels at (768, 0), its palette at (768, 480).
inline constexpr int kFontX = 768, kFontY = 0, kFontUnits = 64, kFontRows = 160;
inline constexpr int kClutX = 768, kClutY = 480;
// Pictures start here in the block.
inline constexpr uint32_t kPicturesAt = 0xB000;
inline constexpr uint32_t kPictureBytes = 16;

alignas(8) inline uint8_t g_load[kLoadBytes];

// Run-length data of a flat 160 x 128 picture: each of the 480 blocks a DC
// word and an end of block.
inline void WriteFlatRunLength(uint32_t* out, uint32_t level) {
    constexpr uint32_t kWords = 80 * 6;  // two halfwords a block
    out[0] = 0x38000000u | kWords;
    auto* half = reinterpret_cast<uint16_t*>(out + 1);
    for (uint32_t b = 0; b < 80 * 6; ++b) {
        // Luminance only: the colour blocks carry 0.
        const bool luminance = (b % 6) >= 2;
        half[2 * b] = uint16_t((1u << 10) | (luminance ? (level & 0x3FF) : 0));
        half[2 * b + 1] = 0xFE00;
    }
}

// What the scene's decoder calls saw, and how the test's decoder answers.
struct DecoderLog {
    std::vector<std::pair<const uint32_t*, size_t>> starts;
    int continuations = 0;
    bool split = false;  // the next start stops at the limit once
    uint32_t pending_level = 0;
};
inline DecoderLog g_decoder;

// Turns a picture (size word, version, grey level) into flat run-length
// data; a picture whose level is 0xFFFF is refused.
inline int32_t FlatDecoder(const uint32_t* input, size_t bytes, uint32_t* output, const uint32_t*) {
    if (!input) {
        ++g_decoder.continuations;
        WriteFlatRunLength(output, g_decoder.pending_level);
        return 0;
    }
    g_decoder.starts.push_back({input, bytes});
    const uint32_t level = input[1] & 0xFFFF;
    if (level == 0xFFFF) return -1;
    g_decoder.pending_level = level;
    if (g_decoder.split) {
        g_decoder.split = false;
        return 1;
    }
    WriteFlatRunLength(output, level);
    return 0;
}

class BootDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lumo_AudioInit();
        GpuQueue_SetBackendForTest(&software_rasterizer);
        ResetGraph(5);
        saved_base_ = g_CdLoadAreaBase;
        saved_image_ = g_CdImage;
        saved_flags_ = g_GameStateBlock.flags;
        std::memcpy(saved_table_, g_VnImageSectorTable, sizeof saved_table_);
        std::memcpy(saved_lines_, g_BootDisplayCreditLines, sizeof saved_lines_);
        std::memcpy(saved_images_, g_BootDisplayCreditImages, sizeof saved_images_);
        saved_path_ = g_BootDisplayPlaybackFilePath;
        saved_decoder_ = g_BootDisplayDecodeBitstream;

        std::memset(g_load, 0, sizeof g_load);
        g_CdLoadAreaBase = g_load;
        g_CdImage = nullptr;
        g_GameStateBlock.flags = 0;
        g_decoder = DecoderLog{};
        g_BootDisplayDecodeBitstream = FlatDecoder;
        g_FieldPadBits = g_FieldPadPressed = 0;
        BootDisplay_ResetForTest();
        SetSceneBytes(0x20000);
        WriteFont();
        SetLines({});
        for (int i = 0; i < kBootDisplayImages; ++i) SetPicture(i, 100, uint32_t(4 * i + 8));
        g_BootDisplayPlaybackFilePath = "CREDIT.XA;1";
        current_ = this;
        saved_pad_ = g_BootDisplayReadPad;
        g_BootDisplayReadPad = [] { current_->EachFrame(); };
    }
    void TearDown() override {
        BootDisplay_WaitForCdAndRestoreCallbacks();
        VSyncCallback(nullptr);
        BootDisplay_ResetForTest();
        CdControlB(CdlStop, nullptr, nullptr);
        g_CdLoadAreaBase = saved_base_;
        g_CdImage = saved_image_;
        g_GameStateBlock.flags = saved_flags_;
        std::memcpy(g_VnImageSectorTable, saved_table_, sizeof saved_table_);
        std::memcpy(g_BootDisplayCreditLines, saved_lines_, sizeof saved_lines_);
        std::memcpy(g_BootDisplayCreditImages, saved_images_, sizeof saved_images_);
        g_BootDisplayPlaybackFilePath = saved_path_;
        g_BootDisplayDecodeBitstream = saved_decoder_;
        g_BootDisplayReadPad = saved_pad_;
        current_ = nullptr;
        g_FieldPadBits = g_FieldPadPressed = 0;
        DrawSync(0);
        GpuQueue_SetBackendForTest(nullptr);
        if (disc_.stream) vn_disc_close(&disc_);
    }

    static void SetSceneBytes(uint32_t bytes) {
        g_VnImageSectorTable[71] = 100;
        g_VnImageSectorTable[72] = uint16_t(100 + bytes / 2048);
    }

    // The font TIM: every pixel of cell c (16 x 16) holds palette index
    // (c % 15) + 1, the closing block (rows 128-151) index 1; palette entry
    // k is k in each 5-bit channel.
    static void WriteFont() {
        uint8_t* t = g_load + kBootDisplayFontAt;
        auto put16 = [](uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); };
        auto put32 = [&](uint8_t* p, uint32_t v) { put16(p, v), put16(p + 2, v >> 16); };
        put32(t, 0x10);
        put32(t + 4, 0x8);
        put32(t + 8, 12 + 32);
        put16(t + 12, kClutX), put16(t + 14, kClutY), put16(t + 16, 16), put16(t + 18, 1);
        for (int k = 0; k < 16; ++k) put16(t + 20 + 2 * k, uint32_t(k | k << 5 | k << 10));
        uint8_t* image = t + 8 + 44;
        put32(image, 12 + kFontUnits * kFontRows * 2);
        put16(image + 4, kFontX), put16(image + 6, kFontY), put16(image + 8, kFontUnits), put16(image + 10, kFontRows);
        uint8_t* px = image + 12;
        for (int y = 0; y < kFontRows; ++y) {
            for (int x = 0; x < kFontUnits * 4; ++x) {
                const int cell = (y / 16) * 16 + x / 16;
                int index = (cell % 15) + 1;
                if (y >= 128) index = (x < 96 && y < 152) ? 1 : 0;
                uint8_t& b = px[y * kFontUnits * 2 + x / 2];
                b = uint8_t((x & 1) ? (b & 0x0F) | index << 4 : (b & 0xF0) | index);
            }
        }
    }

    // Picture i at its place in the block: size word, version word, level.
    static void SetPicture(int i, uint32_t size_word, uint32_t level) {
        uint8_t* p = g_load + kPicturesAt + kPictureBytes * uint32_t(i);
        std::memset(p, 0, kPictureBytes);
        p[0] = uint8_t(size_word), p[1] = uint8_t(size_word >> 8);
        p[2] = 0x00, p[3] = 0x38;
        p[4] = uint8_t(level), p[5] = uint8_t(level >> 8);
        g_BootDisplayCreditImages[i] = p;
    }

    // The credit lines (at most 744) and the end marker.
    void SetLines(const std::vector<std::string>& lines) {
        lines_ = lines;
        std::memset(g_BootDisplayCreditLines, 0, sizeof g_BootDisplayCreditLines);
        for (size_t i = 0; i < lines_.size(); ++i)
            g_BootDisplayCreditLines[i] = reinterpret_cast<const uint8_t*>(lines_[i].c_str());
        g_BootDisplayCreditLines[lines_.size()] = kEnd;
    }

    // Runs once a frame, where the scene reads the pad.
    virtual void EachFrame() {
        ++frames_;
        if (frame_hook_) frame_hook_();
        if (stop_after_ && frames_ >= stop_after_) g_BootDisplayDone = 1;
    }

    // Video memory (16-bit units) of a rectangle.
    static std::vector<uint16_t> Vram(int16_t x, int16_t y, int16_t w, int16_t h) {
        std::vector<uint16_t> out(size_t(w) * size_t(h));
        RECT r{x, y, w, h};
        StoreImage(&r, out.data());
        return out;
    }

    // A raw disc image holding one file of `sectors` sectors at the root,
    // `audio(i)` telling which are real-time audio sectors; bound as
    // g_CdImage. The path names the file.
    void MakeRawDisc(uint32_t file_sectors, bool (*audio)(uint32_t)) {
        constexpr uint32_t kFileAt = 20;
        const uint32_t total = kFileAt + file_sectors;
        std::vector<uint8_t> raw(size_t(total) * kCdRawSectorBytes);
        std::vector<uint8_t> payload(2048);
        const uint8_t form1[4] = {0, 0, 0x08, 0};
        for (uint32_t s = 0; s < kFileAt; ++s) {
            std::fill(payload.begin(), payload.end(), 0);
            if (s == 16) Pvd(payload.data());
            if (s == 18) RootDirectory(payload.data(), kFileAt, file_sectors * 2048);
            if (s == 17) payload[0] = 0xFF, std::memcpy(payload.data() + 1, "CD001", 5), payload[6] = 1;
            CdSector_BuildMode2Form1(raw.data() + size_t(s) * kCdRawSectorBytes, s, form1, payload.data());
        }
        for (uint32_t i = 0; i < file_sectors; ++i) {
            uint8_t* sec = raw.data() + size_t(kFileAt + i) * kCdRawSectorBytes;
            if (audio(i)) {
                sec[16] = sec[20] = 1;
                sec[17] = sec[21] = 0;
                sec[18] = sec[22] = 0x64;
                sec[19] = sec[23] = 1;
                for (int g = 0; g < 18; ++g)
                    for (int u = 0; u < 8; ++u) sec[24 + g * 128 + 4 + u] = 12;
            } else {
                for (size_t b = 0; b < 2048; ++b) payload[b] = uint8_t(i + b);
                CdSector_BuildMode2Form1(sec, kFileAt + i, form1, payload.data());
            }
        }
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(raw.data(), 1, raw.size(), f), raw.size());
        std::fflush(f);
        disc_.stream = f;
        disc_.image_size = raw.size();
        disc_.sector_size = VN_DISC_RAW_SECTOR;
        disc_.payload_offset = 24;
        disc_.root = VnDiscFile{18, 2048, 1};
        disc_.path = disc_.data_path = "boot-test.bin";
        g_CdImage = &disc_;
        file_at_ = kFileAt;
    }
    // The same names on a plain 2048-byte image.
    void MakePlainDisc(uint32_t file_sectors) {
        constexpr uint32_t kFileAt = 20;
        std::vector<uint8_t> image(size_t(kFileAt + file_sectors) * 2048);
        Pvd(image.data() + 16 * 2048);
        RootDirectory(image.data() + 18 * 2048, kFileAt, file_sectors * 2048);
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
        std::fflush(f);
        disc_.stream = f;
        disc_.image_size = image.size();
        disc_.sector_size = VN_DISC_PAYLOAD;
        disc_.payload_offset = 0;
        disc_.root = VnDiscFile{18, 2048, 1};
        g_CdImage = &disc_;
        file_at_ = kFileAt;
    }

    static void Both32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)), p[7 - i] = uint8_t(v >> (8 * i));
    }
    static void Pvd(uint8_t* p) {
        p[0] = 1;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
        p[128] = 0x00, p[129] = 0x08, p[130] = 0x08, p[131] = 0x00;  // block size 2048 both ways
        uint8_t* root = p + 156;
        root[0] = 34;
        Both32(root + 2, 18);
        Both32(root + 10, 2048);
        root[25] = 2;
        root[32] = 1;
    }
    static size_t Record(uint8_t* p, const char* name, size_t name_len, uint32_t extent, uint32_t size, uint8_t flags) {
        const size_t len = (33 + name_len + 1) & ~size_t(1);
        p[0] = uint8_t(len);
        Both32(p + 2, extent);
        Both32(p + 10, size);
        p[25] = flags;
        p[28] = 1, p[31] = 1;
        p[32] = uint8_t(name_len);
        std::memcpy(p + 33, name, name_len);
        return len;
    }
    static void RootDirectory(uint8_t* p, uint32_t file_at, uint32_t file_size) {
        size_t pos = Record(p, "\0", 1, 18, 2048, 2);
        pos += Record(p + pos, "\1", 1, 18, 2048, 2);
        pos += Record(p + pos, "CREDIT.XA;1", 11, file_at, file_size, 0);
        Record(p + pos, "SUB", 3, 18, 2048, 2);
    }

    static inline BootDisplayTest* current_ = nullptr;
    VnDisc disc_;
    uint32_t file_at_ = 0;
    int frames_ = 0;
    int stop_after_ = 0;
    std::function<void()> frame_hook_;
    std::vector<std::string> lines_;

private:
    static constexpr uint8_t kEnd[1] = {0xFF};
    uint8_t* saved_base_ = nullptr;
    VnDisc* saved_image_ = nullptr;
    uint32_t saved_flags_ = 0;
    uint16_t saved_table_[kVnImageSectorMarks] = {};
    const uint8_t* saved_lines_[kBootDisplayLines] = {};
    const uint8_t* saved_images_[kBootDisplayImages] = {};
    const char* saved_path_ = nullptr;
    BootDisplayBitstreamDecoder saved_decoder_ = nullptr;
    void (*saved_pad_)() = nullptr;
};

}  // namespace bootdisplay
