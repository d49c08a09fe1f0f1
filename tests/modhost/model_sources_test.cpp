// Where models come from: skins from the mods' skins folder or a pack
// reader, with folder names kept inside the skins folder; rooms and player
// banks from the bound disc, with the host's log lines when they cannot be had.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/game_image.h"
#include "file_text.h"
#include "game_double.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_model.h"
#include "model_fixture.h"
#include "scratch_dir.h"

namespace modelsourcestest {
namespace {

using gamedouble::Toggles;
using modelfixture::CaseBlobs;

// Loads models through each kind of source and checks the return value together with the line left
// in vn_mods.log. Every test starts with no disc bound and with the skin29 fixture in g_model and
// g_texture; these blobs are written out as files for folder skins, or handed out by Reader for
// names such as @pack/Ann. Reader notes its calls in g_reads, which shows what the loader asked
// for and in what order. SetUp resets these globals, and TearDown uninstalls the reader and puts
// the disc pointer back.
struct ReaderCall {
    std::string folder, name;
    uint32_t limit;
};
std::vector<ReaderCall> g_reads;
std::vector<uint8_t> g_model, g_texture;
int g_reader_answer = 1;

// Notes the call before it can refuse, so refused reads are listed too. The copy comes from malloc
// and is not freed here; it passes to the caller.
int Reader(const char* folder, const char* name, uint8_t** data, uint32_t* size, uint32_t limit) {
    g_reads.push_back({folder, name, limit});
    if (!g_reader_answer) return 0;
    const std::vector<uint8_t>& src = std::strcmp(name, "model.bin") == 0 ? g_model : g_texture;
    *data = static_cast<uint8_t*>(std::malloc(src.size()));
    std::memcpy(*data, src.data(), src.size());
    *size = static_cast<uint32_t>(src.size());
    return 1;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // loader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

class ModelSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(modelfixture::Shared().ok) << modelfixture::Shared().why;
        g_reads.clear();
        g_reader_answer = 1;
        CaseBlobs skin("skin29");
        g_model = skin.data;
        g_texture = skin.texture;
        kept_disc_ = g_CdImage;
        // Unbinds the disc for the test; kept_disc_ holds the pointer until TearDown.
        g_CdImage = nullptr;
        gamedouble::ResetHost(nullptr, Toggles::None(), dir_.path());
        vn_hooks_reset();
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    void TearDown() override {
        vn_model_skin_set_reader(nullptr);
        g_CdImage = kept_disc_;
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
    }
    std::string ModsLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }
    // Keeps only the result of the load. The model starts zeroed because it is freed after a
    // failed load too.
    int LoadSkin(const char* folder, uint16_t bank = 12) {
        VnModelSource src{VN_MODEL_SKIN, 0, bank, folder, nullptr, nullptr};
        VnModel m{};
        const int ok = vn_model_skin_load(&src, &m);
        vn_model_free(&m);
        return ok;
    }

    testenv::ScratchDir dir_{"vn-model-src"};
    VnDisc* kept_disc_ = nullptr;
};

TEST_F(ModelSourcesTest, SkinFoldersStayInsideTheSkinsFolder) {
    const std::filesystem::path root = dir_.path();
    for (const char* folder : {"Good_1", "outside", "x.y$-z"}) {
        WriteFile(root / "vn_skins" / folder / "model.bin", g_model);
        WriteFile(root / "vn_skins" / folder / "texture.bin", g_texture);
    }
    // Valid blobs in the root itself: ".." or the absolute path below would load them if a name
    // were allowed to leave vn_skins.
    WriteFile(root / "model.bin", g_model);
    WriteFile(root / "texture.bin", g_texture);
    struct Case {
        const char* folder;
        int loads;
    } cases[] = {
        {"Good_1", 1},       {"x.y$-z", 1},          {"../vn_skins/Good_1", 0}, {"..", 0},
        {"Good_1/", 0},      {"Good_1\\..", 0},      {"C:Good_1", 0},           {".hidden", 0},
        {"missing", 0},      {"ThisNameIsLongerThanTheFortySevenCharactersAllowed", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(LoadSkin(c.folder), c.loads);
        const std::string line = std::string("host: wardrobe: preview unavailable for ") + c.folder + " (bank 12)";
        // The log grows over the cases, so the text before and after the name matters: the line
        // for C:Good_1 does not contain the one for Good_1.
        EXPECT_EQ(ModsLog().find(line) != std::string::npos, c.loads == 0) << ModsLog();
    }
    // An absolute folder reaches nothing either.
    const std::string absolute = root.string();
    EXPECT_EQ(LoadSkin(absolute.c_str()), 0);
}

TEST_F(ModelSourcesTest, PackFoldersGoThroughTheInstalledReader) {
    EXPECT_EQ(LoadSkin("@pack/Ann"), 0);  // no reader yet
    EXPECT_TRUE(g_reads.empty());
    vn_model_skin_set_reader(Reader);
    EXPECT_EQ(LoadSkin("@pack/Ann"), 1);
    ASSERT_EQ(g_reads.size(), 2u);
    EXPECT_EQ(g_reads[0].folder, "@pack/Ann");
    EXPECT_EQ(g_reads[0].name, "model.bin");
    EXPECT_EQ(g_reads[1].name, "texture.bin");
    EXPECT_EQ(g_reads[0].limit, 4u << 20);
    g_reader_answer = 0;
    // Bank 13 gives this failure a log line of its own, apart from the bank 12 failure before the
    // reader was set.
    EXPECT_EQ(LoadSkin("@pack/Ann", 13), 0);
    EXPECT_NE(ModsLog().find("host: wardrobe: preview unavailable for @pack/Ann (bank 13)"), std::string::npos);
    g_reader_answer = 1;
    // Only the model is cut short; the texture is still whole. SetUp restores g_model for the next
    // test.
    g_model.resize(7);  // under 8 bytes
    EXPECT_EQ(LoadSkin("@pack/Ann"), 0);
}

TEST_F(ModelSourcesTest, RoomsAndBanksNeedABoundDisc) {
    VnRoomBlobs blobs{};
    // Padded to three digits, these maps log as M000, M005 and M451.
    for (int map : {0, 5, 451}) {
        EXPECT_EQ(vn_disc_room(map, &blobs), 0);
        char line[96];
        std::snprintf(line, sizeof line, "host: disc: no room M%03d (no disc bound, or no such room)", map);
        EXPECT_NE(ModsLog().find(line), std::string::npos) << line;
    }
    EXPECT_EQ(blobs.data, nullptr);
    EXPECT_EQ(vn_disc_player(11, &blobs), 0);
    EXPECT_EQ(vn_disc_player(12, &blobs), 0);
    // Here 2 is the slot and 7 the map, as the log line below spells out.
    VnModelSource src{VN_MODEL_ROOM, 2, 7, nullptr, nullptr, nullptr};
    EXPECT_EQ(vn_model_load(&src), nullptr);
    EXPECT_NE(ModsLog().find("host: model: M007 slot 2 did not decode"), std::string::npos);
    EXPECT_EQ(LoadSkin(nullptr), 0);  // the player's own bank, from the disc
    EXPECT_NE(ModsLog().find("host: wardrobe: preview unavailable for Ilka (bank 12)"), std::string::npos);
    VnModelSource none{VN_MODEL_NONE, 0, 0, nullptr, nullptr, nullptr};
    EXPECT_EQ(vn_model_load(&none), nullptr);
}

}  // namespace
}  // namespace modelsourcestest
