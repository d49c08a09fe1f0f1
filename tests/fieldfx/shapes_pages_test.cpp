// The effect texture pages: the page words, which effect image sits in video
// memory at (896, 256), when it is uploaded, and the effect resources.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "fake_support.h"
#include "fieldfx/effect_draw.h"
#include "libgpu/libgpu.h"
#include "platform/render/draw_backend.h"
#include "platform/render/gpu_queue.h"

namespace {

constexpr int kW = 64, kH = 256;
constexpr uint32_t kImageBytes = kW * kH * 2;

// Two effect images of distinct texels in a blob of their own; video memory
// is the software rasterizer's.
class EffectPages : public ::testing::Test {
protected:
    void SetUp() override {
        GpuQueue_SetBackendForTest(&software_rasterizer);
        ResetGraph(5);
        for (int i = 0; i < 2; ++i) {
            saved_tables_[i] = g_GameState.startup_resource_tables[i];
            saved_bytes_[i] = g_StartupResourceTableBytes[i];
            images_[i].resize(kW * kH);
            for (size_t k = 0; k < images_[i].size(); ++k) images_[i][k] = uint16_t(k * 7 + 1 + i * 0x4000);
            Install(i, kImageBytes);
        }
        saved_slot2_ = g_GameState.field_resource_slots[2];
        saved_loaded_ = g_FieldFxLoadedTexturePage;
        FieldFx_ResetEffectPageWarningsForTest();
        fakes::ClearLog();
    }
    void TearDown() override {
        DrawSync(0);
        GpuQueue_SetBackendForTest(nullptr);
        for (int i = 0; i < 2; ++i) {
            g_GameState.startup_resource_tables[i] = saved_tables_[i];
            g_StartupResourceTableBytes[i] = saved_bytes_[i];
        }
        g_GameState.field_resource_slots[2] = saved_slot2_;
        g_FieldFxLoadedTexturePage = saved_loaded_;
        FieldFx_ResetEffectPageWarningsForTest();
    }

    void Install(int i, uint32_t bytes) {
        g_GameState.startup_resource_tables[i] = images_[i].data();
        g_StartupResourceTableBytes[i] = bytes;
    }
    static std::vector<uint16_t> Area() {
        std::vector<uint16_t> out(kW * kH);
        RECT r{896, 256, kW, kH};
        StoreImage(&r, out.data());
        DrawSync(0);
        return out;
    }
    static void Scribble() {
        std::vector<uint16_t> junk(kW * kH, 0x1234);
        RECT r{896, 256, kW, kH};
        LoadImage(&r, junk.data());
        DrawSync(0);
    }
    static std::vector<std::string> Warnings() {
        std::vector<std::string> out;
        for (const std::string& line : fakes::CallLog())
            if (line.rfind("W ", 0) == 0) out.push_back(line);
        return out;
    }

    std::vector<uint16_t> images_[2];

private:
    void* saved_tables_[2] = {};
    uint32_t saved_bytes_[2] = {};
    void* saved_slot2_ = nullptr;
    int16_t saved_loaded_ = 0;
};

TEST_F(EffectPages, PageTableHoldsTheFourPagesWithBlendRateZero) {
    g_FieldFxTpageTable[0] = g_FieldFxTpageTable[1] = g_FieldFxTpageTable[2] = g_FieldFxTpageTable[3] = 0xFFFF;
    FieldFx_InitTexturePageTable();
    // 4-bit at (896, 256) and (832, 256), then 8-bit at the same two places.
    EXPECT_EQ(g_FieldFxTpageTable[0], 0x001E);
    EXPECT_EQ(g_FieldFxTpageTable[1], 0x001D);
    EXPECT_EQ(g_FieldFxTpageTable[2], 0x009E);
    EXPECT_EQ(g_FieldFxTpageTable[3], 0x009D);
}

TEST_F(EffectPages, LoadUploadsEveryTimeAndAnyNonZeroIndexIsImageOne) {
    struct Case {
        int32_t index;
        int image;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{1, 1}, Case{-3, 1}, Case{0, 0}, Case{0, 0}, Case{7, 1}}) {
        Scribble();
        FieldFx_LoadEffectTexturePage(c.index);
        EXPECT_EQ(Area(), images_[c.image]) << "index " << c.index;
        EXPECT_EQ(g_FieldFxLoadedTexturePage, c.image) << "index " << c.index;
    }
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(EffectPages, EnsureUploadsOnlyOnAChange) {
    FieldFx_LoadEffectTexturePage(0);
    // The loaded index again: what video memory holds stays.
    Scribble();
    FieldFx_EnsureEffectTexturePage(0);
    EXPECT_EQ(Area(), std::vector<uint16_t>(kW * kH, 0x1234));
    EXPECT_EQ(g_FieldFxLoadedTexturePage, 0);
    // The other one: uploaded and recorded; asked again, not uploaded again.
    FieldFx_EnsureEffectTexturePage(2);
    EXPECT_EQ(Area(), images_[1]);
    EXPECT_EQ(g_FieldFxLoadedTexturePage, 1);
    Scribble();
    FieldFx_EnsureEffectTexturePage(1);
    EXPECT_EQ(Area(), std::vector<uint16_t>(kW * kH, 0x1234));
    FieldFx_EnsureEffectTexturePage(0);
    EXPECT_EQ(Area(), images_[0]);
    EXPECT_EQ(g_FieldFxLoadedTexturePage, 0);
}

// The upload copies a whole 64 x 256 image; a shorter table (the synthetic
// disc's start-up tables are 256 bytes) is not read past its end.
TEST_F(EffectPages, AnImageShorterThanAPageIsNotUploadedAndWarnsOnce) {
    FieldFx_LoadEffectTexturePage(0);
    struct Case {
        uint32_t bytes;
        bool uploaded;
    };
    for (const Case& c : {Case{kImageBytes, true}, Case{kImageBytes - 1, false}, Case{256, false}, Case{0, false}}) {
        Install(1, c.bytes);
        if (c.bytes == 0) g_GameState.startup_resource_tables[1] = nullptr;
        FieldFx_LoadEffectTexturePage(0);
        Scribble();
        FieldFx_LoadEffectTexturePage(1);
        FieldFx_EnsureEffectTexturePage(1);
        if (c.uploaded) {
            EXPECT_EQ(Area(), images_[1]) << c.bytes;
            EXPECT_EQ(g_FieldFxLoadedTexturePage, 1) << c.bytes;
        } else {
            EXPECT_EQ(Area(), std::vector<uint16_t>(kW * kH, 0x1234)) << c.bytes;
            // Video memory still holds what was there: image 1 is not loaded.
            EXPECT_EQ(g_FieldFxLoadedTexturePage, 0) << c.bytes;
        }
    }
    // One line for the run, naming the image, its size and what is needed.
    const std::vector<std::string> warnings = Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("effect image 1"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("32767 bytes"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("32768"), std::string::npos) << warnings[0];
    // Image 0 has a warning of its own.
    Install(0, 100);
    FieldFx_LoadEffectTexturePage(0);
    ASSERT_EQ(Warnings().size(), 2u);
    EXPECT_NE(Warnings()[1].find("effect image 0"), std::string::npos) << Warnings()[1];
}

TEST_F(EffectPages, EffectResourcesAreTheTwoImagesAndFieldSlotTwo) {
    int slot2 = 0;
    g_GameState.field_resource_slots[2] = &slot2;
    EXPECT_EQ(FieldFx_GetEffectResource(0), images_[0].data());
    EXPECT_EQ(FieldFx_GetEffectResource(1), images_[1].data());
    EXPECT_EQ(FieldFx_GetEffectResource(2), &slot2);
    for (int32_t other : {-1, 3, 4, 1000}) EXPECT_EQ(FieldFx_GetEffectResource(other), nullptr) << other;
}

}  // namespace
