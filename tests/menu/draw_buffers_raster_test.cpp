// The menu's two draw buffers as the software rasterizer draws them: which
// half of video memory each frame lands in, what is cleared, where the
// picture under the menu goes, and that without presenting the menu leaves
// the field's frame alone.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/window.h"
#include "field/pad_map.h"
#include "gl_pin.h"
#include "env_fixture.h"
#include "libgpu/libgpu.h"
#include "menu/draw_frame.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_bg_fade.h"
#include "menu/widget.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/software_rasterizer.h"

#include "draw_buffer_storage.h"

namespace {

constexpr int kHeight = kDrawScreenHeight;  // 224: buffer 1 starts at this row
constexpr int kPanelId = 7;
constexpr MenuWidgetSimpleDescriptor kPanel = {40, 50, 100, 60};

uint16_t Px(int x, int y) { return SoftwareRasterizer_GetVram()[y * SW_VRAM_WIDTH + x]; }

// A 15-bit colour from 8-bit channels that are multiples of 8, as the
// rasterizer stores them.
constexpr uint16_t Rgb15(int r, int g, int b) { return static_cast<uint16_t>(r >> 3 | (g >> 3) << 5 | (b >> 3) << 10); }

// The panel's content: one filled rectangle at the panel's origin, in the
// colour of the frame being drawn.
TILE g_tile;
uint8_t g_tileRed;
uint8_t g_tileGreen;
constexpr int kTileW = 30;
constexpr int kTileH = 8;

void DrawTile(MenuWidgetNode*) {
    SetTile(&g_tile);
    g_tile.r0 = g_tileRed;
    g_tile.g0 = g_tileGreen;
    g_tile.b0 = 0;
    g_tile.x0 = static_cast<int16_t>(g_TextCursorX);
    g_tile.y0 = static_cast<int16_t>(g_TextCursorY);
    g_tile.w = kTileW;
    g_tile.h = kTileH;
    AddPrim(g_DrawOrderingTableEntry, &g_tile);
}

class DrawBuffersRaster : public ::testing::Test {
protected:
    void SetUp() override {
        env_.emplace(std::initializer_list<const char*>{"LUMO_HEADLESS"});
        setenv("LUMO_HEADLESS", "1", 1);
        // A renderer started earlier in the process may be torn down here.
        testenv::PinLoadedLibraries();
        Draw_ResetBackendChoiceForTest();
        ResetGraph(0);
        SoftwareRasterizer_Reset();

        saved_state_ = g_GameState;
        saved_slot_ = g_ActiveDrawSlot;
        saved_pad_ = g_FieldPadBits;
        saved_current_ = g_MenuWidgetCurrentNode;
        saved_arena_ = g_DrawPacketArenaBase;
        saved_cursor_ = g_DrawPacketCursor;
        saved_entry_ = g_DrawOrderingTableEntry;
        saved_index_ = g_DrawBufferIndex;
        std::memcpy(saved_simple_, g_MenuWidgetSimpleDescriptors, sizeof saved_simple_);

        storage_.Install();
        g_GameState.story_day_flags = 0;
        g_DrawBufferIndex = 0;
        g_FieldPadBits = 0;
        g_MenuSaveBgFadeState = 0;
        g_MemCardDialogState = 0;
        g_MenuErrorSoundPending = 0;
        g_MenuInputPausePending = 0;
        g_DrawPresentEnabled = 0;
        g_MenuWidgetSimpleDescriptors[kPanelId] = kPanel;
        // The panel's window frame is drawn in the window colour: black
        // bands add nothing, so only the panel's own tile shows over the
        // cleared background whatever colour earlier code chose.
        saved_window_colour_ = Draw_GetBlendColor();
        Draw_BlendColor(0);
        MenuWidget_InitPool();
        MenuInput_InitQueue();
        Draw_InitBuffers();

        // Both halves hold a marker colour, so that a clear, a picture or a
        // packet shows where it landed and everything else stays marked.
        RECT both{0, 0, 320, 2 * kHeight};
        ClearImage(&both, 64, 128, 192);
        DrawSync(0);
        marker_ = Px(0, 0);
        ASSERT_EQ(marker_, Rgb15(64, 128, 192));
    }

    void TearDown() override {
        DrawSync(0);
        MenuInput_InitQueue();
        MenuWidget_InitPool();
        Draw_BlendColor(saved_window_colour_);
        std::memcpy(g_MenuWidgetSimpleDescriptors, saved_simple_, sizeof saved_simple_);
        g_GameState = saved_state_;
        g_ActiveDrawSlot = saved_slot_;
        g_FieldPadBits = saved_pad_;
        g_MenuWidgetCurrentNode = saved_current_;
        g_DrawPacketArenaBase = saved_arena_;
        g_DrawPacketCursor = saved_cursor_;
        g_DrawOrderingTableEntry = saved_entry_;
        g_DrawBufferIndex = saved_index_;
        for (DrawFrameBuffer& b : g_DrawFrameBuffers) b = DrawFrameBuffer{};
        g_DrawCurrentFrameBuffer = nullptr;
        g_DrawOrderingTableBase = nullptr;
        g_DrawPresentEnabled = 0;
        g_DrawPresentImage = nullptr;
        g_MenuCommandResult = 0;
        SoftwareRasterizer_Reset();
        env_.reset();
        Draw_ResetBackendChoiceForTest();
    }

    // The half of video memory that buffer `index` draws into.
    static int Top(int index) { return index * kHeight; }

    // True when every pixel of rows [y0, y1) within x [0, 320) is `value`.
    static ::testing::AssertionResult RowsAre(int y0, int y1, uint16_t value) {
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (Px(x, y) != value) {
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << std::hex
                                                         << Px(x, y) << ", not 0x" << value;
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::optional<testenv::SavedEnv> env_;
    DrawBufferStorage storage_;
    std::vector<OT_TYPE> (&tables_)[2] = storage_.tables;
    std::vector<uint8_t> (&arenas_)[2] = storage_.arenas;
    uint16_t marker_ = 0;

private:
    Vn1GameState saved_state_{};
    int32_t saved_slot_ = 0;
    uint32_t saved_window_colour_ = 0;
    uint32_t saved_pad_ = 0;
    MenuWidgetNode* saved_current_ = nullptr;
    uint8_t* saved_arena_ = nullptr;
    uint8_t* saved_cursor_ = nullptr;
    OT_TYPE* saved_entry_ = nullptr;
    int32_t saved_index_ = 0;
    MenuWidgetSimpleDescriptor saved_simple_[kMenuWidgetDescriptorCount]{};
};

// Each frame takes the other buffer, empties its table (a stale link of an
// old frame must not survive), and presenting applies that buffer's
// environments: its half is cleared to black and the other half is shown.
TEST_F(DrawBuffersRaster, PresentingAlternatesTheHalvesClearsTheTableAndShowsTheOtherHalf) {
    Draw_SetPresentEnabled(1);
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        const int index = (frame + 1) % 2;
        std::vector<OT_TYPE>& table = tables_[index];
        for (OT_TYPE& e : table) e = OT_TYPE{0xDEAD, 3};
        Draw_SelectBuffer();
        ASSERT_EQ(g_DrawBufferIndex, index);
        EXPECT_EQ(g_DrawOrderingTableEntry, table.data() + 1);
        EXPECT_NE(table[0].tag, 0xDEADu);
        int badLinks = 0;
        for (int k = 1; k < kDrawOrderingTableEntries; ++k) {
            badLinks += table[k].tag != reinterpret_cast<uintptr_t>(&table[k - 1]) || table[k].len != 0;
        }
        EXPECT_EQ(badLinks, 0);

        // The half about to be drawn is marked again; the other keeps what
        // the previous frame left.
        RECT half{0, static_cast<int16_t>(Top(index)), 320, kHeight};
        ClearImage(&half, 64, 128, 192);
        Draw_PresentFrame(1);
        DrawSync(0);

        DRAWENV draw{};
        DISPENV display{};
        GetDrawEnv(&draw);
        GetDispEnv(&display);
        EXPECT_EQ(draw.clip.y, Top(index));
        EXPECT_EQ(draw.clip.h, kHeight);
        EXPECT_EQ(draw.ofs[1], Top(index));
        EXPECT_EQ(display.disp.y, Top(index ^ 1));
        EXPECT_EQ(display.screen.y, 8);
        EXPECT_EQ(display.screen.h, kHeight);

        EXPECT_TRUE(RowsAre(Top(index), Top(index) + kHeight, 0));
        if (frame == 0) {
            EXPECT_TRUE(RowsAre(Top(index ^ 1), Top(index ^ 1) + kHeight, marker_));
        } else {
            EXPECT_TRUE(RowsAre(Top(index ^ 1), Top(index ^ 1) + kHeight, 0));  // cleared last frame
        }
    }
}

// The 320 x 204 picture under the menu lands 11 rows into the buffer drawn,
// over its cleared background; the rows around it and the other half are
// not written.
TEST_F(DrawBuffersRaster, PresentImageLandsElevenRowsIntoTheBufferDrawn) {
    std::vector<uint16_t> image(320 * kDrawPresentImageHeight);
    for (int y = 0; y < kDrawPresentImageHeight; ++y) {
        for (int x = 0; x < 320; ++x) image[y * 320 + x] = static_cast<uint16_t>(1 + (x * 7 + y * 311) % 0x7FFE);
    }
    auto at = [&](int x, int y) { return image[y * 320 + x]; };
    Draw_SetPresentEnabled(1);
    Draw_SetPresentImage(image.data());
    for (int frame = 0; frame < 2; ++frame) {
        const int index = (frame + 1) % 2;
        SCOPED_TRACE(index);
        Draw_SelectBuffer();
        ASSERT_EQ(g_DrawBufferIndex, index);
        Draw_PresentFrame(1);
        DrawSync(0);
        const int top = Top(index) + 11;
        const struct {
            int x, y;
        } points[] = {{0, 0}, {319, 0}, {0, 203}, {319, 203}, {1, 1}, {160, 100}, {77, 150}, {318, 202}, {5, 30}};
        for (const auto& p : points) EXPECT_EQ(Px(p.x, top + p.y), at(p.x, p.y)) << p.x << ", " << p.y;
        // Rows 10 and 215 of the buffer are background, not picture.
        EXPECT_TRUE(RowsAre(top - 1, top, 0));
        EXPECT_TRUE(RowsAre(top + kDrawPresentImageHeight, top + kDrawPresentImageHeight + 1, 0));
        if (frame == 0) {
            EXPECT_TRUE(RowsAre(Top(index ^ 1), Top(index ^ 1) + kHeight, marker_));
        }
    }
    // Buffer 1's picture stayed where it was while buffer 0 was drawn.
    EXPECT_EQ(Px(160, kHeight + 11 + 100), at(160, 100));
}

// A panel opened in the menu is drawn by the menu frame into the buffer of
// that frame, at the panel's place, over black; the next frame goes to the
// other half and leaves this one as it was.
TEST_F(DrawBuffersRaster, MenuFrameDrawsThePanelIntoTheBufferOfThatFrame) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kPanelId, nullptr, nullptr, 0);
    ASSERT_NE(panel, nullptr);
    panel->draw = DrawTile;
    Draw_SetPresentEnabled(1);
    const struct {
        int index;
        uint8_t red, green;
    } frames[] = {{1, 248, 0}, {0, 0, 248}, {1, 248, 248}};
    uint16_t previous = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(f.index);
        g_tileRed = f.red;
        g_tileGreen = f.green;
        EXPECT_EQ(Menu_RunFrameWithArg(nullptr), 0);
        DrawSync(0);
        ASSERT_EQ(g_DrawBufferIndex, f.index);
        const int top = Top(f.index);
        const uint16_t colour = Rgb15(f.red, f.green, 0);
        for (const auto& [x, y] : {std::pair{0, 0}, {kTileW - 1, 0}, {0, kTileH - 1}, {kTileW - 1, kTileH - 1}}) {
            EXPECT_EQ(Px(kPanel.x + x, top + kPanel.y + y), colour) << x << ", " << y;
        }
        // Just outside the rectangle, and far from it: the cleared background.
        EXPECT_EQ(Px(kPanel.x - 1, top + kPanel.y), 0);
        EXPECT_EQ(Px(kPanel.x + kTileW, top + kPanel.y), 0);
        EXPECT_EQ(Px(kPanel.x, top + kPanel.y + kTileH), 0);
        EXPECT_EQ(Px(kPanel.x, top + kPanel.y - 1), 0);
        EXPECT_TRUE(RowsAre(top, top + kPanel.y, 0));
        EXPECT_TRUE(RowsAre(top + kPanel.y + kTileH, top + kHeight, 0));
        // The other half still shows the previous frame (or the marker).
        EXPECT_EQ(Px(kPanel.x, Top(f.index ^ 1) + kPanel.y), previous == 0 ? marker_ : previous);
        EXPECT_EQ(Px(300, Top(f.index ^ 1) + 200), previous == 0 ? marker_ : 0);
        previous = colour;
    }
}

// Without presenting, the field presents its own frame: the menu draws into
// the field's active slot, empties nothing, applies no environment and puts
// nothing in video memory; with no panel open it queues nothing at all.
TEST_F(DrawBuffersRaster, WithoutPresentingTheFieldSlotIsUsedAndNothingIsClearedOrDrawn) {
    Draw_SetPresentEnabled(0);
    DRAWENV before{};
    GetDrawEnv(&before);
    for (int32_t slot : {1, 0, 0, 1}) {
        SCOPED_TRACE(slot);
        g_ActiveDrawSlot = slot;
        // The field's table as the field built it: a chain the menu must keep.
        ClearOTagR(tables_[slot].data(), kDrawOrderingTableEntries);
        const std::vector<OT_TYPE> built = tables_[slot];
        tables_[slot ^ 1][5] = OT_TYPE{0xBEEF, 0};
        EXPECT_EQ(Menu_RunFrameWithArg(nullptr), 0);
        DrawSync(0);
        EXPECT_EQ(g_DrawBufferIndex, slot);
        EXPECT_EQ(g_DrawOrderingTableEntry, tables_[slot].data() + 1);
        EXPECT_EQ(std::memcmp(built.data(), tables_[slot].data(), built.size() * sizeof(OT_TYPE)), 0);
        EXPECT_EQ(tables_[slot ^ 1][5].tag, 0xBEEFu);
        EXPECT_EQ(g_DrawPacketCursor, arenas_[slot].data());
        DRAWENV after{};
        GetDrawEnv(&after);
        EXPECT_EQ(std::memcmp(&after.clip, &before.clip, sizeof before.clip), 0);
        EXPECT_TRUE(RowsAre(0, 2 * kHeight, marker_));
    }
    const std::vector<uint16_t> picture(320 * kDrawPresentImageHeight, 0x1234);
    Draw_SetPresentImage(picture.data());
    Draw_PresentFrame(1);
    DrawSync(0);
    EXPECT_TRUE(RowsAre(0, 2 * kHeight, marker_));
}

}  // namespace
