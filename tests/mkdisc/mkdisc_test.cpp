// The synthetic disc against the engine's own code: its raw sectors are the
// ones the engine's sector code builds, and the disc reader reads every file
// of it with the same bytes from the ISO, the BIN/CUE and the CHD.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asset/resident.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/cd_sector.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "disc/bin_writer.h"
#include "../env_fixture.h"
#include "platform/render/gpu_renderer.h"
#include "scene/room_load.h"
#include "text/scene_code.h"
#include "scene/field_resources.h"
#include "scene/special_scene_data.h"
#include "gl_pin.h"

namespace {

namespace fs = std::filesystem;

const std::string kBase = std::string(MKDISC_DIR) + "/vn-both";

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mount's globals and the game state as a fresh process holds them: no
// image bound or kept, empty tables. Before and after every test, so that no
// test sees what another mounted.
void ResetMount() {
    CdRom_BindImage(nullptr, nullptr);
    g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
    std::memset(g_VnImageSectorTable, 0, sizeof g_VnImageSectorTable);
    std::memset(g_RoomSectorTable, 0, sizeof g_RoomSectorTable);
    g_SceneSectorDirectory = SceneSectorDirectory{};
    std::memset(g_MenuWidgetSimpleDescriptors, 0, sizeof g_MenuWidgetSimpleDescriptors);
    std::memset(g_MenuWidgetGridDescriptors, 0, sizeof g_MenuWidgetGridDescriptors);
    g_GameState = Vn1GameState{};
    g_GameStateBlock = GameStateBlock{};
    Scene_ResetRoomLoader();
    // The renderer chooses its backend afresh from the variable.
    // A GL renderer started here is torn down: keep its driver loaded so
    // what it leaves at exit can be told apart.
    testenv::PinLoadedLibraries();
    Draw_ResetBackendChoiceForTest();
}

class MkDisc : public ::testing::Test {
protected:
    void SetUp() override { ResetMount(); }
    void TearDown() override { ResetMount(); }
    testenv::SavedEnv env_{"LUMO_HEADLESS"};
};

// Movies (.STR) and XA audio (.XA) hold raw sectors of their own on the raw
// forms (video sectors with their own subheaders, Form 2 audio); the ISO
// holds placeholders of the same length.
bool HoldsRawSectors(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".STR" || ext == ".XA";
}

TEST_F(MkDisc, BinSectorsAreWhatTheEngineSectorCodeBuilds) {
    const std::vector<uint8_t> iso = ReadAll(kBase + ".iso");
    const std::vector<uint8_t> bin = ReadAll(kBase + ".bin");
    ASSERT_FALSE(iso.empty());
    ASSERT_EQ(iso.size() % kCdUserDataBytes, 0u);
    const std::vector<uint8_t> expected = disctest::WrapIsoAsBin(iso);
    ASSERT_EQ(bin.size(), expected.size());
    std::vector<bool> own(bin.size() / kCdRawSectorBytes, false);
    VnDisc disc;
    ASSERT_EQ(vn_disc_open(&disc, (kBase + ".iso").c_str()), 1) << disc.error;
    int raw_files = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(kBase + ".tree")) {
        if (!e.is_regular_file() || !HoldsRawSectors(e.path())) continue;
        const std::string path = "\\" + fs::relative(e.path(), kBase + ".tree").generic_string() + ";1";
        VnDiscFile file;
        ASSERT_EQ(vn_disc_find(&disc, path.c_str(), &file), 1) << path;
        for (uint32_t k = 0; k < file.size / kCdUserDataBytes; ++k) own.at(file.sector + k) = true;
        ++raw_files;
    }
    vn_disc_close(&disc);
    EXPECT_EQ(raw_files, 4);
    for (size_t s = 0; s < bin.size() / kCdRawSectorBytes; ++s) {
        if (own[s]) continue;
        const size_t at = s * kCdRawSectorBytes;
        ASSERT_TRUE(std::equal(bin.begin() + at, bin.begin() + at + kCdRawSectorBytes, expected.begin() + at))
            << "raw sector " << s;
    }
}

TEST_F(MkDisc, EveryFileReadsTheSameFromAllThreeForms) {
    struct Form {
        const char* suffix;
        uint32_t sector_size;
    };
    const Form forms[] = {{".iso", 2048}, {".cue", 2352}, {".chd", 2352}};
    const fs::path tree = kBase + ".tree";
    int files = 0;
    for (const Form& form : forms) {
        VnDisc disc;
        ASSERT_EQ(vn_disc_open(&disc, (kBase + form.suffix).c_str()), 1) << form.suffix << ": " << disc.error;
        EXPECT_EQ(disc.sector_size, form.sector_size) << form.suffix;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(tree)) {
            if (!e.is_regular_file()) continue;
            const std::string path = "\\" + fs::relative(e.path(), tree).generic_string() + ";1";
            const std::vector<uint8_t> want = ReadAll(e.path().string());
            VnDiscFile file;
            ASSERT_EQ(vn_disc_find(&disc, path.c_str(), &file), 1) << form.suffix << path << ": " << disc.error;
            ASSERT_EQ(file.size, want.size()) << form.suffix << path;
            if (form.sector_size == 2352 && HoldsRawSectors(e.path())) {
                // Its raw sectors, as the BIN holds them at the file's place.
                const std::vector<uint8_t> bin = ReadAll(kBase + ".bin");
                std::vector<uint8_t> sector(kCdRawSectorBytes);
                for (uint32_t k = 0; k < file.size / kCdUserDataBytes; ++k) {
                    ASSERT_EQ(vn_disc_read_raw(&disc, &file, k, sector.data()), 1) << form.suffix << path << " " << k;
                    const size_t at = size_t(file.sector + k) * kCdRawSectorBytes;
                    ASSERT_TRUE(std::equal(sector.begin(), sector.end(), bin.begin() + at))
                        << form.suffix << path << " sector " << k;
                }
            } else {
                std::vector<uint8_t> got(want.size());
                ASSERT_EQ(vn_disc_read(&disc, &file, 0, got.data(), got.size()), 1) << form.suffix << path;
                EXPECT_TRUE(got == want) << form.suffix << path;
            }
            ++files;
        }
        vn_disc_close(&disc);
    }
    EXPECT_EQ(files, 3 * 9);
}

// The engine's own game-image check accepts every form as an image that
// carries both discs, and checking changes none of the mount's globals.
TEST_F(MkDisc, EngineAcceptsEveryFormAsBothDiscs) {
    for (const char* suffix : {".iso", ".cue", ".chd"}) {
        VnDisc disc;
        ASSERT_EQ(vn_disc_open(&disc, (kBase + suffix).c_str()), 1) << suffix << ": " << disc.error;
        uint32_t identity = 0;
        EXPECT_EQ(Asset_ValidateVnImage(&disc, &identity), 0) << suffix;
        EXPECT_EQ(identity, 3u) << suffix;
        EXPECT_EQ(g_CdImage, nullptr) << suffix;
        EXPECT_EQ(g_VnImageSectorTable[kVnImageSectorMarks - 1], 0) << suffix;
        vn_disc_close(&disc);
    }
}

// The engine's loaders take every range they read from the built game: the
// run start as the start-up driver does it, then the title, boot display,
// travel map, field resources and the player bank of the tiny rooms.
TEST_F(MkDisc, EngineLoadersAcceptTheBuiltGame) {
    setenv("LUMO_HEADLESS", "1", 0);
    Boot_InitSystem();
    static VnDisc disc;
    struct Closer {
        ~Closer() {
            ResetMount();
            vn_disc_close(&disc);
        }
    } closer;
    ASSERT_EQ(vn_disc_open(&disc, (kBase + ".cue").c_str()), 1) << disc.error;
    g_CdImageVolumes[0] = g_CdImageVolumes[1] = &disc;
    CdRom_BindImage(&disc, nullptr);
    Boot_SyncShutdown();
    ASSERT_EQ(Asset_OpenVnImage(), 0);
    Boot_InitGameState();
    Boot_InitSubsystems();
    EXPECT_EQ(Scene_LoadSceneData(), 0);
    EXPECT_EQ(CdRom_LoadInitialImage(), 0);
    ASSERT_EQ(CdRom_LoadBootAudio(), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(g_BootDisplayCreditLines[0]), "L000");
    EXPECT_EQ(Boot_LoadOverlayTables(), 0);

    g_GameState.flags |= GS_FIELD_RESOURCES;
    EXPECT_EQ(Scene_LoadFieldBg(), 0);
    EXPECT_EQ(g_GameState.flags & GS_FIELD_RESOURCES, 0u);

    g_GameState.requested_entity_bank = 10;
    g_GameState.flags |= GS_PLAYER_BANK_RELOAD;
    int r = 1;
    for (int step = 0; step < 16 && r == 1; ++step) r = Scene_LoadEntityTexture();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g_GameState.loaded_entity_bank, 10);

    // The tiny rooms: blocks, geometry, task block and texture page.
    for (const char* room : {"m0431i", "m0430i"}) {
        EXPECT_EQ(Scene_LoadRoom(Text_ParseBase32Id(room)), 0) << room;
        EXPECT_EQ(g_GameState.requested_entity_bank, 10) << room;
        EXPECT_EQ(Scene_StreamTexturePage(), 0) << room;
    }
    EXPECT_EQ(Scene_LoadRoom(Text_ParseBase32Id("m0429i")), -1) << "a room the disc does not carry";
    Scene_ResetRoomLoader();
}

}  // namespace
