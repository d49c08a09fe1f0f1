// One picture: the status block, a target overlay and floating numbers drawn
// from the recording ordering table by the software rasterizer over the
// disc's HUD texture equal the reference layout (display_ref.py) drawn by
// the reference rasterizer.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "command_fixture.h"
#include "display_fixture.h"
#include "draw/resident_pack.h"
#include "draw/text_types.h"
#include "platform/render/draw_backend.h"
#include "platform/render/software_rasterizer.h"
#include "render/render_object.h"
#include "scratch_dir.h"

namespace {

using displaytest::Command;
using displaytest::DisplayFixture;

constexpr int kVramW = 1024, kVramH = 512;

std::vector<uint16_t> ReadVram(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return out;
}

// The reference's output for `what` ("textures" or "picture").
std::vector<uint16_t> Reference(const std::string& what) {
    std::string tool;
    EXPECT_TRUE(testcmd::SourceTool("tests/battle_enemies/display_ref.py", &tool));
    // A folder of its own: two runs of the binary at once must not read each
    // other's output.
    const testenv::ScratchDir dir("vn-display-ref");
    EXPECT_TRUE(dir.ok());
    const std::string out = dir / ("display_" + what + ".vram");
    const testcmd::Outcome o =
        testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " " + what + " --out " + testcmd::Quote(out));
    EXPECT_TRUE(testcmd::Succeeded(o));
    return ReadVram(out);
}

class Picture : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        saved_ammo_ = g_InventoryItemWorkspace;
        // The picture's two icon glyphs (116, 117): 16 x 16 cells at the start
        // of the icon page with colour table (304, 505).
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        constexpr int32_t kFirst = sizeof(ResidentTableDirectory);
        constexpr int32_t kEnd = kFirst + 128 * int32_t(sizeof(DrawGlyphDescriptor));
        ResidentTableDirectory& d = g_ResidentDataPack.directory;
        d.text = d.glyphDescriptors = kFirst;
        d.itemBaseData = d.statGrowth = d.levelStats = d.levelExp = d.saveIcon = d.vorlaneSpells = d.mapLocationIds =
            d.glyphMetrics = d.locationNames = kEnd;
        const uint16_t clut = GetClut(304, 505);
        const DrawGlyphDescriptor glyphs[2] = {{0, 0, clut, 16, 16, 0, 0}, {16, 0, clut, 16, 16, 0, 0}};
        std::memcpy(g_ResidentDataPack.tables + 8 * 116, glyphs, sizeof glyphs);
        ResidentPack_Validate();
    }
    void TearDown() override {
        g_InventoryItemWorkspace = saved_ammo_;
        g_BattleActionQueueCount = 0;
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        ResidentPack_Reset();
        DisplayFixture::TearDown();
    }

    // Draws entries 7..0 of buffer 0 over `textures`; the video memory.
    std::vector<uint16_t> Rasterize(const std::vector<uint16_t>& textures) {
        const DrawBackend& be = software_rasterizer;
        SoftwareRasterizer_Reset();
        be.reset_buffer();
        RECT all{0, 0, kVramW, kVramH};
        be.load_image(&all, textures.data());
        be.area_start(0, 0);
        be.area_end(kVramW - 1, kVramH - 1);
        be.offset(0, 0);
        for (const Command& c : AllCommands()) {
            if (c.page != 0 && c.page != page_) {
                ParamDrawTexpageMode mode;
                std::memcpy(&mode, &c.page, sizeof mode);
                be.texpage_mode(mode);
                page_ = c.page;
            }
            std::vector<uint64_t> slots(c.words.begin(), c.words.end());
            EXPECT_EQ(be.push_prim(slots.data(), int(slots.size())), int(slots.size()));
        }
        be.flush_buffer();
        be.exeque_sync();
        const uint16_t* v = SoftwareRasterizer_GetVram();
        return std::vector<uint16_t>(v, v + size_t(kVramW) * kVramH);
    }

    InventoryItemWorkspace saved_ammo_{};
    uint32_t page_ = 0;
};

TEST_F(Picture, BlockOverlayAndNumbersEqualTheReference) {
    const std::vector<uint16_t> textures = Reference("textures");
    const std::vector<uint16_t> want = Reference("picture");
    ASSERT_EQ(textures.size(), size_t(kVramW) * kVramH);
    ASSERT_EQ(want.size(), textures.size());

    // The status block: corner 0, gauge half full, energy 12 of 40, HP 1234
    // of 5678 with both pulses (and their two icons); the gauge last flashed
    // on a frame 2, the energy gauge's empty part on a frame 1.
    core_.atb = 4500;
    core_.currentVn = 12 << 16;
    core_.maxVn = 40 << 16;
    core_.curHP = 1234;
    core_.maxHP = 5678;
    core_.stateFlags = 0xC00;
    g_FrameRngCounter = 1;
    Battle_FlashGauges(1);
    g_FrameRngCounter = 2;
    Battle_FlashGauges(0);
    g_FrameRngCounter = 37;
    Battle_DrawActiveStatus();

    // The overlay of weapon mode 0 on a target at (100, 140): 3 shots a turn,
    // 2 command slots (the first being chosen), 7 loaded, 20 in stock, a
    // shot, a burst and a boosted shot queued, 3 shots left; value 42.
    weapon_.turnWord = 3 | 2 << 4;
    weapon_.attackWord = 7;
    g_InventoryItemWorkspace.ammo[1].ammo = 20;
    const int16_t queue[3] = {1, 2, 393};
    g_BattleActionQueueCount = 3;
    for (int i = 0; i < 3; ++i) g_BattleActionQueue[i] = BattleInitSlot{nullptr, queue[i], 0, {}};
    g_BattleRemainingActions = 3;
    g_BattleActiveTurnSlot = 1;
    RenderObjectEntity target{};
    target.projected_target_x = 100;
    target.projected_target_y = 140;
    Battle_DrawStatusOverlay(&target, 0, 0, 42);

    // Floating numbers: (mode, value, x, y, timer, style).
    const int numbers[4][6] = {{0, 1234, 200, 60, 20, 2}, {1, -1, 250, 90, 10, 0}, {0, 7, 40, 40, 30, 1},
                               {0, -5, 60, 40, 30, 3}};
    for (const auto& n : numbers) {
        BattleStatusPanel p{int16_t(n[1]), uint16_t(n[2]), uint16_t(n[3]), uint8_t(n[4]), uint8_t(n[5])};
        Battle_DrawStatusPanel(n[0], &p);
    }

    const std::vector<uint16_t> got = Rasterize(textures);
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i] && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << "first at (" << first % kVramW << ", " << first / kVramW << "): "
                          << std::hex << got[first] << " instead of " << want[first];
    // The picture is not empty: the block's background alone changes it.
    size_t drawn = 0;
    for (size_t i = 0; i < got.size(); ++i) drawn += got[i] != textures[i];
    EXPECT_GT(drawn, 2000u);
}

}  // namespace
