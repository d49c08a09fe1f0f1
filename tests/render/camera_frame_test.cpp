// The camera at room start and every frame: the background buffer check, the
// start of the follow at the player's point, the camera basis for pad
// directions, and a view the room does not hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "fake_support.h"
#include "render/render.h"

namespace {

using camtest::CameraRoom;
using camtest::kPlainView;

// Sets the globals that room start and the frame code read, makes one call, then checks the camera
// record, the geometry unit's registers or the log. Render_PrepareFrame takes its room block from
// g_GameState.geometry_state and either refuses with -2, leaving the record untouched, or restarts
// the record on view 0 at the player's point. The basis tests depend on the pad header, the base
// angles, the move lock and the player instead. These globals outlive a case, so the loops set
// their inputs again on each pass; SetUp provides a background buffer and no player.
class CameraFrame : public CameraRoom {
protected:
    void SetUp() override {
        CameraRoom::SetUp();
        g_GameState.render_buffers.load_buffers[0] = buffer_.data();
        g_PlayerEntity = nullptr;
    }
    // The size check goes by the room's tile counts against 8 MiB, not by this vector's length, so
    // 64 bytes are enough for a non-null pointer.
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(64);
};

TEST_F(CameraFrame, RoomStartRefusesAMissingRoomOrABackgroundTooLargeForItsBuffer) {
    // 144 bytes a tile; layers may share their tiles, so the counts add up
    // past what 32 bits hold: 29826162 tiles take 2^32 + 32 bytes.
    std::vector<uint16_t> wrapping(455, 65535);
    // A layer's count is 16 bits wide, so the total needs 455 full layers and one of 7737. Summed
    // in 32 bits the size would come out as 32 bytes and the room would be accepted.
    wrapping.push_back(29826162 - 455 * 65535);
    auto wraps = camtest::RoomBlock({kPlainView}, wrapping);
    // 58255 tiles in all. One fewer would take 8388576 bytes, still under the limit of 8388608.
    auto over = camtest::RoomBlock({kPlainView}, {20000, 20000, 18255});  // 8388720 bytes
    auto fits = camtest::RoomBlock({kPlainView});
    struct Case {
        const char* name;
        void* block;
        bool buffer;
    } const cases[] = {
        {"no room geometry", nullptr, true},
        {"no background buffer", fits.data(), false},
        {"one tile over 8 MiB", over.data(), true},
        {"a sum that wraps 32 bits", wraps.data(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_GameState.geometry_state = c.block;
        if (!c.buffer) g_GameState.render_buffers.load_buffers[0] = nullptr;
        // A pattern unlike any restarted record, so that even a partial restart before the refusal
        // shows in the comparison below.
        std::memset(&g_GeomScroll, 0x5A, sizeof g_GeomScroll);
        const GeomScrollRecord before = g_GeomScroll;
        EXPECT_EQ(Render_PrepareFrame(), -2);
        EXPECT_EQ(std::memcmp(&g_GeomScroll, &before, sizeof before), 0);
        // Put back for the next case, which must be refused for its tile count and not for a
        // missing buffer.
        g_GameState.render_buffers.load_buffers[0] = buffer_.data();
    }
}

TEST_F(CameraFrame, RoomStartStartsTheFollowAtThePlayersPoint) {
    FieldActor player{};
    player.pos_x = 100 * 65536 + 49152;  // 100.75
    player.pos_y = -40 * 65536 - 32768;  // -40.5: whole part -41
    player.pos_z = 0;
    struct Case {
        const char* name;
        FieldActor* player;
        int16_t x, y;
    } const cases[] = {
        {"the player", &player, 100 + 160, -41 + 112},
        {"no player: the origin", nullptr, 160, 112},
    };
    // The second view differs in its distance, 700 against 1000, so keeping the old selection of
    // view 1 would show in the projection checks.
    auto block = camtest::RoomBlock({kPlainView, {700, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 1000}, 320, 224}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_GameState.geometry_state = block.data();
        g_PlayerEntity = c.player;
        // Leftovers of an earlier room: a scroll state, view 1, another tint and a wrong
        // projection distance in the unit. Room start has to replace them all.
        g_GeomScroll.flags = 0x47;
        g_GeomScroll.position.groupSelect = 1;
        g_GeomScroll.position.meshTintLevel = 5;
        SetGeomScreen(1);
        ASSERT_EQ(Render_PrepareFrame(), 0);
        const GeomScrollCoordinates& p = g_GeomScroll.position;
        EXPECT_EQ(g_GeomScroll.flags & 0x7F, 0x70);  // restarted: the camera on, no scroll
        EXPECT_EQ(p.meshTintLevel, 96);
        EXPECT_EQ(p.matrixWords, reinterpret_cast<uint32_t*>(&g_EntityRenderScratch.view));
        // The room's first view, in the record and in the geometry unit.
        EXPECT_EQ(g_EntityRenderScratch.projection_distance, 1000);
        EXPECT_EQ(Lumo_GteCtrlRead(26), 1000u);
        EXPECT_EQ(p.cameraOffsetX, c.x);
        EXPECT_EQ(p.cameraOffsetY, c.y);
    }
}

// A full turn is 4096. Lock bit 0x10 adds 2048 plus 1024 times bits 17-18 of the player's state
// flags, and the sum wraps: 1024 + 2048 + 3 * 1024 = 6144, which is 2048, half a turn. Without a
// player the angle is left alone. At an eighth turn 2 * 2896 * 2896 / 4096 is just over 4095,
// which is why the vertical entry is one short of 4096.
TEST_F(CameraFrame, TheCameraBasisTurnsAboutTheVerticalAxis) {
    FieldActor player{};
    FieldActorState state{};
    player.state = &state;
    struct Case {
        const char* name;
        uint16_t pad_header;
        uint16_t digital, analog;
        uint32_t lock;
        FieldActor* player;
        int32_t state_flags;
        int16_t c, s, vertical;  // rows (c, 0, s), (0, vertical, 0), (-s, 0, c)
    } const cases[] = {
        {"digital, 0", kPadHeaderDigital, 0, 1024, 0, &player, 0, 4096, 0, 4096},
        {"digital, a quarter turn", kPadHeaderDigital, 1024, 0, 0, &player, 0, 0, 4096, 4096},
        {"analog, half a turn", kPadHeaderAnalog, 0, 2048, 0, &player, 0, -4096, 0, 4096},
        {"any kind 0x7n is analog", 0x7000, 0, 3072, 0, &player, 0, 0, -4096, 4096},
        {"scrambled: half a turn", kPadHeaderDigital, 0, 0, 0x10, &player, 0, -4096, 0, 4096},
        {"scrambled: and quarter turns from bits 17-18", kPadHeaderDigital, 0, 0, 0x10, &player, 1 << 17, 0, -4096, 4096},
        {"scrambled: three quarter turns more", kPadHeaderDigital, 1024, 0, 0x10, &player, 3 << 17, -4096, 0, 4096},
        {"scrambled without a player: as it is", kPadHeaderDigital, 1024, 0, 0x10, nullptr, 0, 0, 4096, 4096},
        {"the lock's other bits do not turn it", kPadHeaderDigital, 0, 0, 0x01, &player, 0, 4096, 0, 4096},
        {"an eighth turn: the unit's rounding", kPadHeaderDigital, 512, 0, 0, &player, 0, 2896, 2896, 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_PadPackets[0].header = c.pad_header;
        g_GeomScroll.position.baseAngleDigital = c.digital;
        g_GeomScroll.position.baseAngleAnalog = c.analog;
        g_FieldMoveLock = c.lock;
        g_PlayerEntity = c.player;
        state.flags = c.state_flags;
        // Recognisable values in the unit's rotation and translation. Building the basis uses the
        // unit, so a matrix not put back afterwards would break whatever is transformed next.
        MATRIX loaded{};
        for (int i = 0; i < 9; ++i) loaded.m[i / 3][i % 3] = int16_t(100 + i);
        loaded.t[0] = 7;
        SetRotMatrix(&loaded);
        SetTransMatrix(&loaded);
        // This call builds cameraBasis from the inputs set above.
        Render_DrawSprite();
        const GteMatrix& b = g_GeomScroll.position.cameraBasis;
        const int16_t want[3][3] = {{c.c, 0, c.s}, {0, c.vertical, 0}, {int16_t(-c.s), 0, c.c}};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(b.m[r][k], want[r][k]) << r << "," << k;
        EXPECT_EQ((std::vector<int32_t>{b.t[0], b.t[1], b.t[2]}), (std::vector<int32_t>{0, 0, 0}));
        // The geometry unit keeps the matrix it had.
        EXPECT_EQ(std::memcmp(gte_m.m, loaded.m, sizeof loaded.m), 0);
        EXPECT_EQ(gte_m.t[0], 7);
    }
}

// Guards the call path: Render_Update itself must reach the basis code. A quarter turn puts 4096
// in the first row's last entry.
TEST_F(CameraFrame, TheFrameUpdateRebuildsTheBasis) {
    g_PadPackets[0].header = kPadHeaderDigital;
    g_GeomScroll.position.baseAngleDigital = 1024;
    g_GeomScroll.flags = 0x40;
    EXPECT_EQ(Render_Update(), 0);
    EXPECT_EQ(g_GeomScroll.position.cameraBasis.m[0][2], 4096);
}

TEST_F(CameraFrame, AViewTheRoomDoesNotHoldIsIgnoredWithOneWarning) {
    Start({kPlainView, kPlainView, kPlainView}, 0, 0, 0, 0);
    const std::string warning = "W Camera view 5 is not in the room's view table (3 views): the camera keeps its view";
    // The warning is held back only while the same view is asked for again, so a refusal of 200
    // makes 5 count as new here. The log is cleared afterwards to drop the warning about 200.
    Render_LoadGeomState(200);  // a different view warned last, whatever ran before
    fakes::ClearLog();
    // Bit 0x80 is clear beforehand, so a refused view that still asked for a cut would be seen in
    // the flags.
    g_GeomScroll.flags = 0x40;
    Render_LoadGeomState(5);
    EXPECT_EQ(fakes::CallLog(), std::vector<std::string>{warning});
    EXPECT_EQ(g_GeomScroll.flags, 0x40);
    EXPECT_EQ(g_GeomScroll.position.groupSelect, 0);
    // A script asking every frame does not fill the log.
    Render_LoadGeomState(5);
    Render_LoadGeomState(2);
    EXPECT_EQ(fakes::CallLog(), std::vector<std::string>{warning});
    EXPECT_EQ(g_GeomScroll.position.groupSelect, 2);
    // An index below zero is refused too, and it warns because it differs from 5, the view warned
    // about last.
    Render_LoadGeomState(-1);
    ASSERT_EQ(fakes::CallLog().size(), 2u);
    EXPECT_EQ(fakes::CallLog()[1],
              "W Camera view -1 is not in the room's view table (3 views): the camera keeps its view");
}

}  // namespace
