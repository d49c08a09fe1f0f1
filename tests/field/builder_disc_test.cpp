// The engine on the project's synthetic discs (tools/mkdisc): identities 1, 2
// and 3, the same tables from the ISO, the BIN/CUE and the CHD, and every
// loader of the run start and the special scenes, with uploads checked in
// video memory.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asset/resident.h"
#include "asset/tim.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "draw/image_upload.h"
#include "game_disc_fixture.h"
#include "libgpu/libgpu.h"
#include "platform/render/software_rasterizer.h"
#include "scene/field_resources.h"
#include "scene/special_scene_data.h"

using fieldtest::Px;

namespace {

// Builds synthetic discs in a temporary directory, binds them as the drive's image and drives the
// engine's global state through its own loaders. Opening the image fills global tables, and
// Snapshot copies them into a Tables value, so the result of one container form outlives the next
// open and can be compared with it. The first test checks tables only; the second walks one disc
// through the loaders, each relying on the image bound and opened before it. The fixture resets
// the process-wide state around both.
struct Tables {
    uint16_t marks[kVnImageSectorMarks];
    SceneRoomSectorRange rooms[kRoomSectorRanges];
    SceneSectorDirectory sound;
    MenuWidgetGridDescriptor grid[kMenuWidgetDescriptorCount];
    uint32_t identity;
};

// Call it only after Asset_OpenVnImage has returned 0, since it reads whatever the globals hold at
// that moment.
Tables Snapshot() {
    Tables t;
    std::memcpy(t.marks, g_VnImageSectorTable, sizeof t.marks);
    std::memcpy(t.rooms, g_RoomSectorTable, sizeof t.rooms);
    t.sound = g_SceneSectorDirectory;
    std::memcpy(t.grid, g_MenuWidgetGridDescriptors, sizeof t.grid);
    t.identity = g_GameState.display_list_modes;
    return t;
}

class BuilderDiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        fieldtest::ResetProcessState();
        fieldtest::UseSoftwareRasterizer();
    }
    void TearDown() override { fieldtest::ResetProcessState(); }
    // GoogleTest constructs a new fixture for each test, so the two tests never share a directory.
    disctest::TempDir dir;
};

TEST_F(BuilderDiscTest, IdentitiesAndTablesAlikeOnEveryForm) {
    for (const auto& [which, identity] : {std::pair{"1", 1u}, std::pair{"2", 2u}, std::pair{"both", 3u}}) {
        std::string base;
        ASSERT_TRUE(fieldtest::BuildWithMkdisc(which, dir / which, &base));
        bool first = true;
        // Holds the tables of the .iso, the first form opened; the .cue and .chd are compared with
        // it.
        Tables reference{};
        for (const char* form : {".iso", ".cue", ".chd"}) {
            VnDisc disc;
            ASSERT_TRUE(vn_disc_open(&disc, (base + form).c_str())) << base << form << ": " << disc.error;
            uint32_t seen = 0;
            // Validation takes the disc directly, so the identity is checked before anything is
            // bound; the open below must then arrive at the same value in g_GameState.
            EXPECT_EQ(Asset_ValidateVnImage(&disc, &seen), 0) << form;
            EXPECT_EQ(seen, identity) << form;
            CdRom_BindImage(&disc, nullptr);
            ASSERT_EQ(Asset_OpenVnImage(), 0) << form;
            const Tables now = Snapshot();
            EXPECT_EQ(now.identity, identity);
            if (first) {
                reference = now;
                first = false;
            } else {
                EXPECT_EQ(std::memcmp(&reference, &now, sizeof now), 0) << which << form;
            }
            // Unbind before closing, because the disc is a local that ends with this pass of the
            // loop.
            CdRom_BindImage(nullptr, nullptr);
            vn_disc_close(&disc);
        }
        // Rooms with data lie inside the data image and the marks rise.
        int rooms = 0;
        // Each comparison adds 0 or 1, so this counts rooms with at least one sector.
        for (const SceneRoomSectorRange& r : reference.rooms) rooms += r.roomSectors() != 0;
        EXPECT_GE(rooms, 2) << which;
        // Equal neighbours pass, so an empty range between two marks is allowed.
        for (int k = 1; k < kVnImageSectorMarks; ++k) EXPECT_LE(reference.marks[k - 1], reference.marks[k]) << k;
    }
}

TEST_F(BuilderDiscTest, RunStartAndSceneLoadersOnTheDemoDisc) {
    std::string base;
    ASSERT_TRUE(fieldtest::BuildWithMkdisc("both", dir / "both", &base));
    VnDisc disc;
    ASSERT_TRUE(vn_disc_open(&disc, (base + ".iso").c_str())) << disc.error;
    CdRom_BindImage(&disc, nullptr);
    ASSERT_EQ(Asset_OpenVnImage(), 0);
    Boot_InitGameState();
    ASSERT_EQ(Scene_LoadSceneData(), 0);
    EXPECT_NE(g_GameState.startup_resource_blob, nullptr);

    EXPECT_EQ(CdRom_LoadInitialImage(), 0);
    EXPECT_EQ(CdRom_LoadBootAudio(), 0);
    ASSERT_NE(g_BootDisplayCreditLines[744], nullptr);
    EXPECT_EQ(*g_BootDisplayCreditLines[744], 0xFF);
    EXPECT_STREQ(reinterpret_cast<const char*>(g_BootDisplayCreditLines[0]), "L000");

    // The travel map's three pictures land where their TIMs say.
    ASSERT_EQ(Boot_LoadOverlayTables(), 0);
    for (int i = 0; i < 3; ++i) {
        uint8_t* table = static_cast<uint8_t*>(g_GameState.scene_object_work);
        const uint32_t table_bytes = Asset_DataBlockBytes(table);
        uint8_t* tim = Draw_GetTimTableEntry(table, i, table_bytes);
        ASSERT_NE(tim, nullptr);
        // Bytes left from this picture to the table's end: an entry at offset 200 in a 1000-byte
        // table leaves 800.
        const uint32_t tim_bytes = uint32_t(table_bytes - (tim - table));
        RECT rect{};
        ASSERT_TRUE(Asset_GetTimImageRect(tim, tim_bytes, &rect));
        const uint8_t* pixels = Asset_GetTimImagePixels(tim, tim_bytes);
        ASSERT_NE(pixels, nullptr);
        for (int y = 0; y < rect.h; ++y)
            for (int x = 0; x < rect.w; ++x) {
                uint16_t want;
                // Pixels are 16-bit and stored row by row: with w = 64, x = 3, y = 2 is pixel 131,
                // at byte 262. Copying avoids an unaligned read.
                std::memcpy(&want, pixels + 2 * (y * rect.w + x), 2);
                ASSERT_EQ(Px(rect.x + x, rect.y + y), want) << "TIM " << i << " at " << x << "," << y;
            }
    }

    g_GameState.flags |= GS_FIELD_RESOURCES;
    EXPECT_EQ(Scene_LoadFieldBg(), 0);
    EXPECT_EQ(g_GameState.flags & GS_FIELD_RESOURCES, 0u);

    g_GameState.flags |= 0x8;
    // The limit turns a loader that stays busy into a failure, not a hang: after an eleventh busy
    // call r is still 1 and the check for 0 fails.
    int steps = 0, r;
    while ((r = Asset_LoadTimTextures(1)) == 1 && steps < 10) ++steps;
    EXPECT_EQ(r, 0);

    g_GameState.requested_entity_bank = 10;
    g_GameState.flags |= GS_PLAYER_BANK_RELOAD;
    steps = 0;
    while ((r = Scene_LoadEntityTexture()) == 1 && steps < 10) ++steps;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g_GameState.loaded_entity_bank, 10);

    EXPECT_EQ(Render_InitDisplayLists(2), 0);
    EXPECT_EQ(Render_InitDisplayLists(1), 0);
    CdRom_BindImage(nullptr, nullptr);
    vn_disc_close(&disc);
}

}  // namespace
