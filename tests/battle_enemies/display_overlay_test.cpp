// The target overlay of the target cursor and the weapon range ring on the
// recording ordering tables.
#include <algorithm>
#include <optional>

#include "display_fixture.h"
#include "fakes/fake_support.h"
#include "libgte/libgte.h"
#include "render/model_pipeline.h"
#include "render/render_object.h"
#include "boot/field/game_state.h"

#include <gmock/gmock.h>

namespace {

using displaytest::Command;
using displaytest::DisplayFixture;

class Overlay : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        target_ = RenderObjectEntity{};
        saved_ammo_ = g_InventoryItemWorkspace;
    }
    void TearDown() override {
        g_InventoryItemWorkspace = saved_ammo_;
        DisplayFixture::TearDown();
    }
    void Aim(int x, int y) {
        target_.projected_target_x = int16_t(x);
        target_.projected_target_y = int16_t(y);
    }
    // The weapon's turn word: actions, command slots, mode; its ammunition.
    void Weapon(uint32_t actions, uint32_t slots, uint32_t mode, uint32_t category = 0, uint32_t loaded = 0) {
        weapon_.turnWord = actions | slots << 4 | mode << 6;
        weapon_.attackWord = loaded | category << 20;
    }
    std::vector<Command> Of(int entry, uint32_t code_mask, uint32_t code) {
        std::vector<Command> out;
        for (const Command& c : Commands(entry))
            if ((c.code() & code_mask) == code) out.push_back(c);
        return out;
    }
    static std::optional<Command> Find(const std::vector<Command>& cs, int u, int v) {
        for (const Command& c : cs)
            if (c.sprite() && c.u() == u && c.v() == v) return c;
        return std::nullopt;
    }
    // The overlay's digits (row 242) at entry 4 read left to right.
    std::string Digits(int y) {
        std::vector<Command> ds;
        for (const Command& c : Commands(4))
            if (c.sprite() && c.v() == 242 && c.y() == y) ds.push_back(c);
        std::sort(ds.begin(), ds.end(), [](const Command& a, const Command& b) { return a.x() < b.x(); });
        std::string s;
        for (const Command& c : ds) s += char('0' + c.u() / 8);
        return s;
    }
    // The panel origin as the outermost row tile gives it, and its height.
    std::array<int, 3> Panel() {
        const std::vector<Command> t = Of(7, 0xFC, 0x60);
        EXPECT_EQ(t.size(), 1u);
        return t.empty() ? std::array<int, 3>{} : std::array<int, 3>{t[0].x(), t[0].y(), t[0].h()};
    }

    RenderObjectEntity target_{};
    InventoryItemWorkspace saved_ammo_{};
};

// The pointer puts the panel across from the target: right of a target left
// of x 167, below one at y 81 or above.
TEST_F(Overlay, QuadrantsAroundTheSplitPoint) {
    struct Case {
        int tx, ty;
        int px, py, s, u;
    };
    const Case cases[] = {
        {166, 82, 201, 47, 1, -1}, {167, 82, 52, 47, -1, -1}, {166, 81, 201, 116, 1, 1},
        {167, 81, 52, 116, -1, 1}, {20, 200, 55, 165, 1, -1}, {300, 10, 185, 45, -1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.tx << "," << k.ty);
        ClearTables();
        Aim(k.tx, k.ty);
        Battle_DrawStatusOverlay(&target_, 3, 0, 7);
        EXPECT_EQ(g_BattleOverlayOrigin.x, k.px);
        EXPECT_EQ(g_BattleOverlayOrigin.y, k.py);
        const std::array<int, 3> p = Panel();
        EXPECT_EQ(std::make_pair(p[0], p[1]), std::make_pair(k.px, k.py));
        const std::vector<Command> light = Of(7, 0xFC, 0x40);
        const std::vector<Command> dark = Of(6, 0xFC, 0x40);
        ASSERT_EQ(light.size(), 1u);
        ASSERT_EQ(dark.size(), 1u);
        const int x0 = k.tx + 8 * k.s, y0 = k.ty + 8 * k.u, x1 = k.tx + 35 * k.s, y1 = k.ty + 35 * k.u;
        EXPECT_EQ(std::make_tuple(light[0].x(0), light[0].y(0), light[0].x(1), light[0].y(1)),
                  std::make_tuple(x0, y0, x1, y1));
        EXPECT_EQ(std::make_tuple(dark[0].x(0), dark[0].y(0), dark[0].x(1), dark[0].y(1)),
                  std::make_tuple(x0, y0 + 1, x1, y1 + 1));
        EXPECT_EQ(light[0].words[0] & 0xFFFFFF, 0xE0E0E0u);
        EXPECT_EQ(dark[0].words[0] & 0xFFFFFF, 0x606060u);
        const std::optional<Command> marker = Find(Commands(5), 232, 224);
        ASSERT_TRUE(marker);
        EXPECT_EQ(std::make_pair(marker->x(), marker->y()), std::make_pair(k.tx - 12, k.ty - 12));
    }
}

// The triangle (-3, -16), (3, -16), (0, 0) about the target point, turned by
// the frame counter x 64 as the geometry unit turns a vector about z (4.12
// sine and cosine, products shifted down 12 bits); its colour and the
// marker's tell in range from out of range.
TEST_F(Overlay, TriangleTurnsWithTheFrameCounter) {
    Aim(150, 120);
    for (uint32_t frame : {0u, 1u, 5u, 16u, 48u, 63u, 64u, 1000u}) {
        for (int out_of_range : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << " out of range " << out_of_range);
            ClearTables();
            g_FrameRngCounter = frame;
            Battle_DrawStatusOverlay(&target_, 0, out_of_range, 1);
            const std::vector<Command> tri = Of(5, 0xFC, 0x20);
            ASSERT_EQ(tri.size(), 1u);
            const int a = int(frame * 64);
            const int64_t c = rcos(a), s = rsin(a);
            const int corners[3][2] = {{-3, -16}, {3, -16}, {0, 0}};
            for (int i = 0; i < 3; ++i) {
                const int64_t x = corners[i][0], y = corners[i][1];
                EXPECT_EQ(tri[0].x(i), 150 + int((c * x - s * y) >> 12)) << i;
                EXPECT_EQ(tri[0].y(i), 120 + int((s * x + c * y) >> 12)) << i;
            }
            const uint32_t colour = out_of_range ? 0x0A0A32u : 0x141496u;
            EXPECT_EQ(tri[0].words[0] & 0xFFFFFF, colour);
            const std::optional<Command> marker = Find(Commands(5), 232, 224);
            ASSERT_TRUE(marker);
            EXPECT_EQ(marker->words[0] & 0xFFFFFF, colour);
        }
    }
}

// Per mode: the panel's place and rows, the symbol, whether the ammunition
// and the shots show, the value's marker and label.
TEST_F(Overlay, ModesLayTheirPanels) {
    struct Case {
        int mode;
        int rows;
        int symbol_u, symbol_v, symbol_w, symbol_dx;  // -1: no symbol
        bool ammo, shots;
        int value_dy;  // -1: no value
        bool pointer;
    };
    const Case cases[] = {
        {0, 40, -1, 0, 0, 0, true, true, 30, true},    {1, 32, 0, 248, 40, 20, true, false, -1, false},
        {2, 32, 212, 240, 20, 30, true, false, -1, false}, {3, 28, -1, 0, 0, 0, false, false, 18, true},
        {4, 40, 144, 232, 64, 8, true, false, 30, true},   {5, 32, 40, 248, 40, 20, false, false, 22, true},
        {6, 32, 180, 239, 28, 26, false, false, 22, true}, {7, 32, 80, 248, 48, 16, false, false, 22, true},
        {8, 24, 88, 232, 56, 12, false, false, -1, false},
    };
    Weapon(3, 1, 0, 0, 5);
    g_BattleRemainingActions = 2;
    Aim(100, 100);  // panel at (135, 65)
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        ClearTables();
        Battle_DrawStatusOverlay(k.mode == 8 ? nullptr : &target_, k.mode, 0, 42);
        const int px = k.pointer ? 135 : 120, py = k.pointer ? 65 : (k.mode == 8 ? 108 : 104);
        EXPECT_EQ(Panel(), (std::array<int, 3>{px, py, k.rows}));
        // Inner rows: one pixel in and two smaller each, shades 224, 96, 16.
        const std::vector<Command> mid = Of(6, 0xFC, 0x60), inner = Of(5, 0xFC, 0x60);
        ASSERT_EQ(mid.size(), 1u);
        ASSERT_EQ(inner.size(), 1u);
        EXPECT_EQ(std::make_tuple(mid[0].x(), mid[0].y(), mid[0].w(), mid[0].h()),
                  std::make_tuple(px + 1, py + 1, 78, k.rows - 2));
        EXPECT_EQ(std::make_tuple(inner[0].x(), inner[0].y(), inner[0].w(), inner[0].h()),
                  std::make_tuple(px + 2, py + 2, 76, k.rows - 4));
        EXPECT_EQ(Of(7, 0xFC, 0x60)[0].words[0] & 0xFFFFFF, 0xE0E0E0u);
        EXPECT_EQ(mid[0].words[0] & 0xFFFFFF, 0x606060u);
        EXPECT_EQ(inner[0].words[0] & 0xFFFFFF, 0x101010u);
        EXPECT_EQ(Of(7, 0xFC, 0x40).size(), k.pointer ? 1u : 0u);

        const std::vector<Command> e4 = Commands(4);
        if (k.symbol_u >= 0) {
            const std::optional<Command> s = Find(e4, k.symbol_u, k.symbol_v);
            ASSERT_TRUE(s);
            EXPECT_EQ(std::make_tuple(s->x(), s->y(), s->w(), s->h()), std::make_tuple(px + k.symbol_dx, py + 8, k.symbol_w, 7));
        }
        EXPECT_EQ(bool(Find(e4, 88, 240)), k.ammo) << "ammunition label";
        EXPECT_EQ(!Of(4, 0xFC, 0x64).empty() && bool(Find(e4, 212, 224)), k.shots) << "shots";
        EXPECT_EQ(bool(Find(e4, 112, 240)), k.mode == 3) << "value label";
        const std::optional<Command> value_marker = Find(e4, 176, 248);
        EXPECT_EQ(bool(value_marker), k.value_dy >= 0);
        if (k.value_dy >= 0 && value_marker) {
            EXPECT_EQ(std::make_pair(value_marker->x(), value_marker->y()), std::make_pair(px + 8, py + k.value_dy));
            EXPECT_EQ(Digits(py + k.value_dy - 1), "42");
        }
        if (k.mode == 3) {
            const std::optional<Command> label = Find(e4, 112, 240);
            ASSERT_TRUE(label);
            EXPECT_EQ(std::make_pair(label->x(), label->y()), std::make_pair(px + 28, py + 8));
        }
    }
}

// The value digits end at p.x + 64, 6 apart, tinted like the marker with
// its red plus 40; mend: an identifier above 99 shows 99 in the two sprites.
TEST_F(Overlay, ValueDigitsAndTheirBound) {
    struct Case {
        int number;
        int out_of_range;
        const char* shown;
    };
    const Case cases[] = {{0, 0, "0"}, {7, 1, "7"}, {42, 0, "42"}, {99, 0, "99"}, {100, 0, "99"}, {255, 1, "99"}};
    Aim(200, 40);  // panel at (85, 75)
    for (const Case& k : cases) {
        SCOPED_TRACE(k.number);
        ClearTables();
        Battle_DrawStatusOverlay(&target_, 5, k.out_of_range, k.number);
        EXPECT_EQ(Digits(75 + 22 - 1), k.shown);
        std::vector<Command> ds;
        for (const Command& c : Commands(4))
            if (c.sprite() && c.v() == 242) ds.push_back(c);
        std::sort(ds.begin(), ds.end(), [](const Command& a, const Command& b) { return a.x() < b.x(); });
        ASSERT_FALSE(ds.empty());
        EXPECT_EQ(ds.back().x(), 85 + 64);
        if (ds.size() == 2) {
            EXPECT_EQ(ds[0].x(), 85 + 58);
        }
        EXPECT_EQ(ds.back().words[0] & 0xFFFFFF, k.out_of_range ? 0x0A0A5Au : 0x1414BEu);
    }
}

// The ammunition: loaded plus the category's stock minus what the queue will
// use (1 a shot, a burst entry 1 or `actions` for every-target weapons, 1 a
// boosted shot); never below 0.
TEST_F(Overlay, AmmunitionForecast) {
    struct Case {
        uint32_t mode, actions, category, loaded;
        int stock;
        std::vector<int16_t> queue;
        const char* shown;
    };
    const Case cases[] = {
        {0, 1, 0, 5, 20, {}, "25"},
        {0, 1, 1, 5, 20, {1, 1, 393, 3, 409}, "22"},
        {1, 4, 2, 0, 10, {2, 2, 2}, "7"},
        {3, 4, 0, 9, 0, {2, 2}, "1"},
        {3, 4, 0, 2, 1, {2, 2}, "0"},
        {0, 1, 3, 3, 50, {1, 1, 1, 1}, "0"},
        {0, 1, 0, 1023, 9000, {}, "9999"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shown);
        ClearTables();
        Weapon(k.actions, 0, k.mode, k.category, k.loaded);
        g_InventoryItemWorkspace = saved_ammo_;
        if (k.category <= 2) g_InventoryItemWorkspace.ammo[1 + k.category].ammo = uint16_t(k.stock);
        g_BattleActionQueueCount = uint8_t(k.queue.size());
        for (size_t i = 0; i < k.queue.size(); ++i) g_BattleActionQueue[i] = BattleInitSlot{nullptr, k.queue[i], 0, {}};
        Battle_DrawStatusOverlay(nullptr, 1, 0, 0);  // panel at (120, 104)
        const std::optional<Command> label = Find(Commands(4), 88, 240);
        ASSERT_TRUE(label);
        EXPECT_EQ(std::make_pair(label->x(), label->y()), std::make_pair(128, 126));
        EXPECT_EQ(Digits(125), k.shown);
    }
    g_BattleActionQueueCount = 0;
}

// Remaining shots: one 4 x 16 sprite a shot (at most 10) from p + (64, 4)
// leftwards 6 apart; category 2 a single 8 x 16 sprite at p + (60, 4).
TEST_F(Overlay, RemainingShots) {
    struct Case {
        uint32_t category, mode;
        int left;
        int u, clut_row, count;
    };
    const Case cases[] = {
        {0, 0, 3, 212, 506, 3}, {3, 0, 12, 216, 507, 10}, {1, 2, 1, 220, 508, 1},
        {2, 0, 5, 224, 509, 1}, {0, 1, 0, 212, 506, 0},
    };
    Aim(100, 100);  // panel at (135, 65)
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "category " << k.category << " mode " << k.mode);
        ClearTables();
        Weapon(4, 0, k.mode, k.category, 1);
        g_BattleRemainingActions = uint8_t(k.left);
        Battle_DrawStatusOverlay(&target_, 0, 0, 1);
        std::vector<Command> shots;
        for (const Command& c : Commands(4))
            if (c.sprite() && c.v() == 224 && c.u() >= 212) shots.push_back(c);
        std::sort(shots.begin(), shots.end(), [](const Command& a, const Command& b) { return a.x() > b.x(); });
        ASSERT_EQ(int(shots.size()), k.count);
        for (int i = 0; i < k.count; ++i) {
            const Command& s = shots[size_t(i)];
            EXPECT_EQ(s.u(), k.u);
            EXPECT_EQ(s.clut(), int(GetClut(304, k.clut_row)));
            if (k.category == 2) {
                EXPECT_EQ(std::make_tuple(s.x(), s.y(), s.w(), s.h()), std::make_tuple(135 + 60, 69, 8, 16));
            } else {
                EXPECT_EQ(std::make_tuple(s.x(), s.y(), s.w(), s.h()), std::make_tuple(135 + 64 - 6 * i, 69, 4, 16));
            }
        }
    }
}

// Weapons with 2 or 3 command slots mark them above the panel, the one being
// chosen from its own texture.
TEST_F(Overlay, CommandSlotMarks) {
    struct Case {
        uint32_t slots;
        int active;
        std::vector<int> us;
    };
    const Case cases[] = {{1, 1, {}}, {2, 1, {104, 176}}, {2, 2, {176, 128}}, {3, 3, {176, 176, 152}}, {3, 0, {176, 176, 176}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.slots << " slots, active " << k.active);
        ClearTables();
        Weapon(1, k.slots, 0);
        g_BattleActiveTurnSlot = int8_t(k.active);
        Battle_DrawStatusOverlay(nullptr, 8, 0, 0);  // panel at (120, 108)
        std::vector<Command> marks;
        for (const Command& c : Commands(7))
            if (c.sprite()) marks.push_back(c);
        std::sort(marks.begin(), marks.end(), [](const Command& a, const Command& b) { return a.x() < b.x(); });
        ASSERT_EQ(marks.size(), k.us.size());
        for (size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].u(), k.us[i]);
            EXPECT_EQ(std::make_tuple(marks[i].x(), marks[i].y(), marks[i].w(), marks[i].h()),
                      std::make_tuple(120 + 24 * int(i), 100, 24, 8));
        }
    }
}

TEST_F(Overlay, SymbolsAboveEightAndEmptyOnesDrawNothing) {
    for (int k : {0, 3, 9, -1}) {
        ClearTables();
        Battle_DrawStatusSymbol(k);
        EXPECT_TRUE(Commands(4).empty()) << k;
    }
}

// ---- Range ring ----

// One call of the ring's wireframe drawing.
struct RingCall {
    const void* frame;
    uint32_t frame_bytes;
    int x, y, z;
    int32_t scale, yaw;
    const OT_TYPE* ot;
    const void* buffer;
    int32_t capacity;
};
std::vector<RingCall> g_ringCalls;
int32_t g_ringUses = 100;  // bytes each call reports used

int32_t RecordRing(RenderAnimFrame* frame, uint32_t frame_bytes, const RenderAnimPositionInput* at, int32_t scale,
                   int32_t yaw, OT_TYPE* ot, void* buffer, int32_t capacity) {
    g_ringCalls.push_back({frame, frame_bytes, at->x, at->y, at->z, scale, yaw, ot, buffer, capacity});
    fakes::Record("ring");
    return g_ringUses;
}

// The room geometry table sits in the main work area like the room block it
// comes from: u32 offsets, entry 2 names the ring model.
class Ring : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        table_ = D_80120D08 + kMainWorkAreaBytes - kTableBytes;
        std::memset(table_, 0, kTableBytes);
        const uint32_t at = 64;
        std::memcpy(table_ + 8, &at, 4);
        g_GameState.room_geometry_table = table_;
        g_BattleRingDraw = RecordRing;
        g_ringCalls.clear();
        g_ringUses = 100;
        weapon_.range = 300;
        player_.pos_x = int32_t(10.5 * 65536);
        player_.pos_y = -(40 << 16);
        player_.pos_z = (20 << 16) + 0xFFFF;
        g_BattleAttackAnimFrame = 0;
        fakes::ClearLog();
    }
    void TearDown() override {
        g_BattleRingDraw = Render_DrawWireframeModel;
        g_GameState.room_geometry_table = nullptr;
        DisplayFixture::TearDown();
    }
    static constexpr uint32_t kTableBytes = 256;
    uint8_t* table_ = nullptr;
};

// The ring grows over 10 frames to the reach with angle f x 64, then keeps
// the reach and turns by f x 16 + 10; darkness limits the reach to 200 and
// grows it by 20 a frame. The size argument is the radius in 16.16.
TEST_F(Ring, SizeAndAngleFrameByFrame) {
    for (int dark : {0, 1}) {
        SCOPED_TRACE(dark);
        core_.stateFlags = dark ? 0x10 : 0x30;  // darkness pair 1; pair 3 is not darkness
        g_BattleAttackAnimFrame = 0;
        g_ringCalls.clear();
        for (int f = 0; f < 14; ++f) {
            g_DrawPacketOffset = 0;
            Render_AnimationFrame();
        }
        ASSERT_EQ(g_ringCalls.size(), 14u);
        EXPECT_EQ(g_BattleAttackAnimFrame, 14);
        for (int f = 0; f < 14; ++f) {
            const RingCall& c = g_ringCalls[size_t(f)];
            const int radius = f < 10 ? (dark ? 20 * f : 300 * f / 10) : (dark ? 200 : 300);
            EXPECT_EQ(c.scale, radius * 65536) << f;
            EXPECT_EQ(c.yaw, f < 10 ? 64 * f : 16 * f + 10) << f;
            EXPECT_EQ(std::make_tuple(c.x, c.y, c.z), std::make_tuple(10, -40, 20)) << f;
            EXPECT_EQ(c.frame, table_ + 64);
            EXPECT_EQ(c.frame_bytes, kTableBytes - 64);
            EXPECT_EQ(c.ot, ordering_[0].data());
        }
    }
}

// The wireframe goes into the draw buffer's packet area at the packet
// offset, which then moves past what it used; from offset 57345 on nothing is
// drawn. The screen offset is set around the call.
TEST_F(Ring, PacketAreaAndItsEnd) {
    struct Case {
        int32_t offset;
        int slot;
        bool drawn;
        int32_t capacity;
    };
    const Case cases[] = {{0, 0, true, 57344}, {1000, 1, true, 56344}, {57344, 0, true, 0},
                          {57345, 0, false, 0}, {60000, 1, false, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.offset);
        g_ringCalls.clear();
        g_BattleAttackAnimFrame = 5;  // past the frame that plays the ring's sound
        fakes::ClearLog();
        g_ActiveDrawSlot = k.slot;
        g_DrawPacketOffset = k.offset;
        g_ringUses = k.capacity >= 100 ? 100 : 0;
        Render_AnimationFrame();
        if (!k.drawn) {
            EXPECT_TRUE(g_ringCalls.empty());
            EXPECT_EQ(g_DrawPacketOffset, k.offset);
            EXPECT_TRUE(fakes::CallLog().empty());
            continue;
        }
        ASSERT_EQ(g_ringCalls.size(), 1u);
        EXPECT_EQ(g_ringCalls[0].buffer, area_[size_t(k.slot)].data() + k.offset);
        EXPECT_EQ(g_ringCalls[0].capacity, k.capacity);
        EXPECT_EQ(g_ringCalls[0].ot, ordering_[size_t(k.slot)].data());
        EXPECT_EQ(g_DrawPacketOffset, k.offset + g_ringUses);
        EXPECT_THAT(fakes::CallLog(),
                    ::testing::ElementsAre("Render_SetGteScreenOffset", "ring", "Render_ResetGteScreenOffset"));
    }
}

// A table without entry 2 inside its data, or an entry past it, draws
// nothing (the frame still advances).
TEST_F(Ring, MissingModelDrawsNothing) {
    const uint32_t outside = kTableBytes;
    std::memcpy(table_ + 8, &outside, 4);
    Render_AnimationFrame();
    g_GameState.room_geometry_table = nullptr;
    Render_AnimationFrame();
    g_GameState.room_geometry_table = D_80120D08 + kMainWorkAreaBytes - 8;  // entry 2 would leave the area
    Render_AnimationFrame();
    EXPECT_TRUE(g_ringCalls.empty());
    EXPECT_EQ(g_BattleAttackAnimFrame, 3);
    EXPECT_EQ(g_DrawPacketOffset, 0);
}

}  // namespace
