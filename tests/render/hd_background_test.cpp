// HD backgrounds in the field against an independent Python model
// (tools/hdpack.py): room and entry keys, the layout files' rules, seams,
// linking, the tile command, the refresh and the background description.
// Atlas loading goes through the HD layers' seam: an image "loads" when its
// file exists, and every attempt is recorded.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../scratch_dir.h"
#include "background_fixture.h"
#include "platform/render/hd_select.h"
#include "render/hd_background.h"
#include "command_fixture.h"

namespace {

using namespace bgtest;

std::vector<std::string> s_hdLoads;
int s_hdResets = 0;
int HdLoadIfPresent(uint64_t, const char* path) {
    s_hdLoads.push_back(path);
    return std::filesystem::exists(path) ? 1 : 0;
}
void HdCountReset() { ++s_hdResets; }
int HdEnabled() { return 1; }

std::string HdTool() {
    const char* root = std::getenv("VN_SOURCE_DIR");
    return std::string(testcmd::kPython) + " " + (root ? root : ".") + "/tools/hdpack.py";
}

std::string HdHex16(uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

// A tile described as the disc builder describes it, with its two texture
// words packed the same way.
struct HdGeoTile {
    int x, y, depth, u, v, pageX, pageY, clutX, clutRow, blend;
    bool semi;
    Tile Packed() const {
        const uint32_t w0 = uint32_t(clutRow) | uint32_t(clutX / 16) << 9 | uint32_t(pageY / 256) << 15 |
                            uint32_t(pageX / 64) << 16 | uint32_t(blend) << 22 | uint32_t(v) << 24;
        const uint32_t w1 = uint32_t(u) | (semi ? 1u << 28 : 0u);
        return Tile{x, y, depth, w0, w1};
    }
    std::string Json() const {
        std::ostringstream o;
        o << "{\"x\":" << x << ",\"y\":" << y << ",\"depth\":" << depth << ",\"u\":" << u << ",\"v\":" << v
          << ",\"page\":[" << pageX << "," << pageY << "],\"clut\":[" << clutX << "," << clutRow
          << "],\"blend\":" << blend << ",\"semi\":" << (semi ? "true" : "false") << "}";
        return o.str();
    }
};

class HdBackgroundTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_TRUE(folder_.ok());
        const HdAtlasOps ops{HdLoadIfPresent, HdCountReset, HdEnabled};
        Render_SetHdAtlasOpsForTest(&ops);
        s_hdLoads.clear();
        s_hdResets = 0;
        const char* saved = std::getenv("VN_HD_BACKGROUNDS");
        saved_env_ = saved ? saved : "";
        had_env_ = saved != nullptr;
        setenv("VN_HD_BACKGROUNDS", folder_.path().c_str(), 1);
        hd_geometry_key = 0;
    }
    void TearDown() override {
        Render_ResetHdWidescreen();
        Render_SetHdAtlasOpsForTest(nullptr);
        hd_geometry_key = 0;
        hd_prepared_state = nullptr;
        if (had_env_) {
            setenv("VN_HD_BACKGROUNDS", saved_env_.c_str(), 1);
        } else {
            unsetenv("VN_HD_BACKGROUNDS");
        }
        Fixture::TearDown();
    }

    // Writes the room's description for Python.
    void Describe(const std::string& path, const std::vector<std::vector<HdGeoTile>>& layers,
                  const std::vector<std::pair<int, int>>& bases, const std::vector<int>& groups) {
        std::ostringstream j;
        j << "[";
        for (size_t l = 0; l < layers.size(); ++l) {
            j << (l ? "," : "") << "{\"group\":" << groups[l] << ",\"base\":[" << bases[l].first << ","
              << bases[l].second << "],\"tiles\":[";
            for (size_t t = 0; t < layers[l].size(); ++t) j << (t ? "," : "") << layers[l][t].Json();
            j << "]}";
        }
        j << "]";
        std::ofstream(path) << j.str();
    }
    // Python's keys of each description: the room key, then each entry key.
    std::vector<std::vector<std::string>> PythonKeys(const std::vector<std::string>& paths) {
        std::string command = HdTool() + " key";
        for (const auto& p : paths) command += " " + p;
        FILE* p = popen(command.c_str(), "r");
        std::vector<std::vector<std::string>> out;
        char line[4096];
        while (p && std::fgets(line, sizeof line, p)) {
            std::istringstream words(line);
            std::vector<std::string> keys;
            for (std::string w; words >> w;) keys.push_back(w);
            out.push_back(keys);
        }
        if (p) {
            EXPECT_EQ(pclose(p), 0);
        }
        return out;
    }

    // Writes layout files from a JSON list of specs (paths relative to the
    // pack folder).
    void Layouts(const std::string& json) {
        const std::string path = folder_ / "layouts.json";
        std::ofstream(path) << json;
        ASSERT_EQ(std::system((HdTool() + " layout " + path).c_str()), 0);
    }
    void Touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }

    // A room with one layer of view 0 whose screen origin is (0, 0).
    static Room OneLayerRoom(int tiles = 2) {
        Room room;
        room.dispSrcX = uint16_t(-160);
        room.dispSrcY = uint16_t(-112);
        Layer l;
        for (int i = 0; i < tiles; ++i) l.tiles.push_back(Tile{16 * i, 0, 100, 0x00001E0u, 0});
        room.layers.push_back(l);
        return room;
    }

    uint64_t KeyOf(const Room& room) {
        Block b = Build(room);
        return Render_HdRoomKey(b.entry(0), int(room.layers.size()));
    }

    testenv::ScratchDir folder_{"vn-hd-pack"};
    std::string saved_env_;
    bool had_env_ = false;
};

TEST_F(HdBackgroundTest, RoomAndEntryKeysMatchPython) {
    std::mt19937 random(4105);
    const int count = vntest::LongRunCases(12, 400);
    std::vector<Room> rooms;
    std::vector<std::string> paths;
    for (int r = 0; r < count; ++r) {
        std::vector<std::vector<HdGeoTile>> layers;
        std::vector<std::pair<int, int>> bases;
        std::vector<int> groups;
        Room room;
        const int entries = 1 + int(random() % 4);
        for (int l = 0; l < entries; ++l) {
            std::vector<HdGeoTile> tiles;
            const int n = int(random() % 6);
            for (int t = 0; t < n; ++t) {
                tiles.push_back(HdGeoTile{int(random() % 1024), int(random() % 1024), int(random() % 4096),
                                          int(random() % 256), int(random() % 256), int(random() % 16) * 64,
                                          int(random() % 2) * 256, int(random() % 64) * 16, int(random() % 512),
                                          int(random() % 4), random() % 2 == 0});
            }
            Layer layer;
            layer.baseX = int16_t(random() % 2000);
            layer.baseY = int16_t(random() % 2000);
            layer.group = uint8_t(random() % 3);
            for (const HdGeoTile& t : tiles) layer.tiles.push_back(t.Packed());
            room.layers.push_back(layer);
            layers.push_back(tiles);
            bases.emplace_back(layer.baseX, layer.baseY);
            groups.push_back(layer.group);
        }
        rooms.push_back(room);
        paths.push_back(folder_ / ("room" + std::to_string(r) + ".json"));
        Describe(paths.back(), layers, bases, groups);
    }
    const auto keys = PythonKeys(paths);
    ASSERT_EQ(keys.size(), rooms.size());
    for (size_t r = 0; r < rooms.size(); ++r) {
        SCOPED_TRACE(r);
        const size_t entries = rooms[r].layers.size();
        ASSERT_EQ(keys[r].size(), entries + 1);
        testing::internal::CaptureStderr();
        Start(rooms[r]);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(HdHex16(hd_geometry_key), keys[r][0]);
        EXPECT_NE(err.find("HD background geometry " + keys[r][0] + " (" + std::to_string(entries) + " entries)\n"),
                  std::string::npos)
            << err;
        for (size_t l = 0; l < entries; ++l)
            EXPECT_EQ(HdHex16(Render_HdEntryKey(hd_geometry_key, uint32_t(l))), keys[r][l + 1]);
    }
}

TEST_F(HdBackgroundTest, EntryImagesAreTriedWebpPngBmpAndGiveTheTileCommand) {
    Room room = OneLayerRoom(3);
    const uint64_t key = Render_HdEntryKey(KeyOf(room), 0);
    Touch(HdHex16(key) + ".png");
    Start(room);
    ASSERT_GE(s_hdLoads.size(), 2u);
    EXPECT_EQ(s_hdLoads[0], folder_ / (HdHex16(key) + ".webp"));
    EXPECT_EQ(s_hdLoads[1], folder_ / (HdHex16(key) + ".png"));
    for (int b = 0; b < 2; ++b) {
        for (int i = 0; i < 3; ++i) {
            const RenderTilePacket* t = tile(0, b, i);
            EXPECT_EQ(t->hd_command, 0xF8000000u | uint32_t(i));
            EXPECT_EQ(t->hd_key_low, uint32_t(key));
            EXPECT_EQ(t->hd_key_high, uint32_t(key >> 32));
        }
    }
    // Without the image the words stay zero; a refresh after the image is
    // gone rewrites them in both buffers.
    std::filesystem::remove(folder_ / (HdHex16(key) + ".png"));
    Render_RefreshHdBackgrounds();
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(tile(0, b, i)->hd_command | tile(0, b, i)->hd_key_low | tile(0, b, i)->hd_key_high, 0u);
    Touch(HdHex16(key) + ".bmp");
    Render_RefreshHdBackgrounds();
    EXPECT_EQ(tile(0, 1, 2)->hd_command, 0xF8000002u);
}

TEST_F(HdBackgroundTest, RoomsWithTheSameBackgroundKeepTheirAtlases) {
    Room room = OneLayerRoom();
    Touch(HdHex16(Render_HdEntryKey(KeyOf(room), 0)) + ".png");
    Start(room);
    const int after_first = s_hdResets;
    Start(room);
    EXPECT_EQ(s_hdResets, after_first);
    Room other = OneLayerRoom(3);
    Start(other);
    EXPECT_EQ(s_hdResets, after_first + 1);
}

// A record of a layout file in the tool's JSON form.
std::string HdRecord(int group, uint64_t key, const std::string& span, const std::string& tiles, int kind = 0,
                   const std::string& depths = "[]", int count = -1) {
    std::ostringstream o;
    o << "{\"group\":" << group << ",\"key\":" << key << ",\"span\":" << span << ",\"kind\":" << kind
      << ",\"tiles\":" << tiles << ",\"depths\":" << depths;
    if (count >= 0) o << ",\"count\":" << count;
    o << "}";
    return o.str();
}

struct HdLayoutCase {
    const char* what;
    const char* suffix;
    int version;
    std::string records;  // JSON list
    std::string extra;    // more spec fields
    bool valid;
};

TEST_F(HdBackgroundTest, LayoutFileRules) {
    const std::string span = "[-32,352,0,224]";
    const std::string t1 = "[[0,0]]";
    std::string many = "[";
    for (int i = 0; i < 4096; ++i) many += std::string(i ? "," : "") + "[" + std::to_string(i % 320) + ",0]";
    many += "]";
    std::string over = many.substr(0, many.size() - 1) + ",[0,16]]";
    const HdLayoutCase cases[] = {
        {"one backdrop", "under", 1, "[" + HdRecord(0, 7, span, t1) + "]", "", true},
        {"version 2 backdrop", "wide", 2, "[" + HdRecord(0, 7, span, t1) + "]", "", true},
        {"front layer in wide", "wide", 2, "[" + HdRecord(0, 7, span, t1, 1, "[1]") + "]", "", true},
        {"front depth 4095", "wide", 2, "[" + HdRecord(0, 7, span, t1, 1, "[4095]") + "]", "", true},
        {"front depth 0", "wide", 2, "[" + HdRecord(0, 7, span, t1, 1, "[0]") + "]", "", false},
        {"front depth 4096", "wide", 2, "[" + HdRecord(0, 7, span, t1, 1, "[4096]") + "]", "", false},
        {"front layer in under", "under", 2, "[" + HdRecord(0, 7, span, t1, 1, "[1]") + "]", "", false},
        {"kind 2", "wide", 2, "[" + HdRecord(0, 7, span, t1, 2) + "]", "", false},
        {"widest span", "under", 1, "[" + HdRecord(0, 7, "[-2048,4096,-2048,4096]", "[[-2048,4095]]") + "]", "", true},
        {"left below -2048", "under", 1, "[" + HdRecord(0, 7, "[-2049,4096,0,224]", t1) + "]", "", false},
        {"right above 4096", "under", 1, "[" + HdRecord(0, 7, "[0,4097,0,224]", t1) + "]", "", false},
        {"left = right", "under", 1, "[" + HdRecord(0, 7, "[0,0,0,224]", t1) + "]", "", false},
        {"top = bottom", "under", 1, "[" + HdRecord(0, 7, "[0,320,5,5]", t1) + "]", "", false},
        {"x at right", "under", 1, "[" + HdRecord(0, 7, "[0,320,0,224]", "[[320,0]]") + "]", "", false},
        {"x below left", "under", 1, "[" + HdRecord(0, 7, "[0,320,0,224]", "[[-1,0]]") + "]", "", false},
        {"y at bottom", "under", 1, "[" + HdRecord(0, 7, "[0,320,0,224]", "[[0,224]]") + "]", "", false},
        {"y above top", "under", 1, "[" + HdRecord(0, 7, "[0,320,0,224]", "[[0,-1]]") + "]", "", false},
        {"view 255", "under", 1, "[" + HdRecord(255, 7, span, t1) + "]", "", true},
        {"view 256", "under", 1, "[" + HdRecord(256, 7, span, t1) + "]", "", false},
        {"count 0", "under", 1, "[" + HdRecord(0, 7, span, "[]") + "]", "", false},
        {"key 0", "under", 1, "[" + HdRecord(0, 0, span, t1) + "]", "", false},
        {"4096 tiles", "under", 1, "[" + HdRecord(0, 7, "[0,320,0,224]", many) + "]", "", true},
        {"4097 tiles", "under", 1, "[" + HdRecord(0, 7, "[0,320,0,224]", over) + "]", "", false},
        {"same view twice", "under", 1, "[" + HdRecord(3, 7, span, t1) + "," + HdRecord(3, 7, span, t1) + "]", "", false},
        {"trailing byte", "under", 1, "[" + HdRecord(0, 7, span, t1) + "]", ",\"trailer\":\"00\"", false},
        {"cut short", "under", 1, "[" + HdRecord(0, 7, span, t1) + "]", ",\"cut\":1", false},
        {"more records than said", "under", 1, "[" + HdRecord(0, 7, span, t1) + "]", ",\"trailer\":\"0100000001\"",
         false},
        {"image missing", "under", 1, "[" + HdRecord(0, 9, span, t1) + "]", "", false},
    };
    Touch(HdHex16(7) + ".webp");
    Room room = OneLayerRoom();
    const uint64_t key = KeyOf(room);
    std::string specs = "[";
    int n = 0;
    for (const HdLayoutCase& c : cases) {
        specs += std::string(n ? "," : "") + "{\"path\":\"" + (folder_ / ("case" + std::to_string(n) + ".bin")) +
                 "\",\"version\":" + std::to_string(c.version) + ",\"records\":" + c.records + c.extra + "}";
        ++n;
    }
    Layouts(specs + "]");
    n = 0;
    for (const HdLayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder_ / (HdHex16(key) + "-under.bin"));
        std::filesystem::remove(folder_ / (HdHex16(key) + "-wide.bin"));
        std::filesystem::rename(folder_ / ("case" + std::to_string(n++) + ".bin"),
                                folder_ / (HdHex16(key) + "-" + c.suffix + ".bin"));
        s_hdResets = 0;
        testing::internal::CaptureStderr();
        Start(room);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string line = "Ignoring incomplete HD " + std::string(c.suffix) + " geometry " + HdHex16(key) + "\n";
        int layers = hd_front_count;
        for (int v = 0; v < kHdViews; ++v) layers += (hd_under[v].count != 0) + (hd_wide[v].count != 0);
        if (c.valid) {
            EXPECT_EQ(err.find("Ignoring"), std::string::npos) << err;
            EXPECT_GE(layers, 1);
        } else {
            EXPECT_NE(err.find(line), std::string::npos) << err;
            EXPECT_EQ(layers, 0);
        }
    }
}

// An invalid file drops the atlases loaded for the room and leaves its
// tiles with the game's own pixels.
TEST_F(HdBackgroundTest, AnInvalidFileDropsTheRoomsAtlases) {
    Room room = OneLayerRoom();
    const uint64_t key = KeyOf(room);
    Touch(HdHex16(Render_HdEntryKey(key, 0)) + ".png");
    Start(room);
    ASSERT_NE(tile(0, 0, 0)->hd_command, 0u);
    const int before = s_hdResets;
    std::ofstream(folder_ / (HdHex16(key) + "-under.bin"), std::ios::binary) << std::string("VNW3\0\0\0\0", 8);
    testing::internal::CaptureStderr();
    Start(room);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Ignoring incomplete HD under geometry " + HdHex16(key)),
              std::string::npos);
    EXPECT_EQ(s_hdResets, before + 1);
    for (int b = 0; b < 2; ++b) EXPECT_EQ(tile(0, b, 1)->hd_command | tile(0, b, 1)->hd_key_low, 0u);
}

TEST_F(HdBackgroundTest, FilesOfTheWrongSizeAreIgnoredQuietly) {
    Room room = OneLayerRoom();
    const uint64_t key = KeyOf(room);
    for (size_t size : {size_t(0), size_t(7), size_t(36105)}) {
        SCOPED_TRACE(size);
        std::ofstream(folder_ / (HdHex16(key) + "-under.bin"), std::ios::binary) << std::string(size, 'V');
        testing::internal::CaptureStderr();
        Start(room);
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("Ignoring"), std::string::npos);
    }
}

// Seams at the picture's edges, and where the tiles land on screen.
TEST_F(HdBackgroundTest, SeamsAndLinking) {
    Touch(HdHex16(7) + ".png");
    Room room = OneLayerRoom();
    const uint64_t key = KeyOf(room);
    // x -16 alone, -16 with a neighbour at 0, -4, 312 alone, 320 with a
    // neighbour at 304; rows apart.
    Layouts("[{\"path\":\"" + (folder_ / (HdHex16(key) + "-under.bin")) + "\",\"version\":1,\"records\":[" +
            HdRecord(0, 7, "[-64,400,0,224]", "[[-16,0],[-16,16],[0,16],[-4,32],[312,48],[320,64],[304,64]]") + "]}]");
    Start(room);
    ASSERT_EQ(hd_under[0].count, 7u);
    const uint8_t seams[] = {1, 0, 0, 0, 2, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(hd_under[0].seam[i], seams[i]) << i;
    ClearTables();
    Render_LinkHdUnderlayBackdrop(0, ot(0));
    const auto linked = Linked(0, 4095);
    // Tiles then copies, each linked at the head: drawing order is reversed.
    ASSERT_EQ(linked.size(), 9u);
    std::map<std::pair<int, int>, int> at;
    for (void* p : linked) {
        const auto* t = static_cast<const RenderTilePacket*>(p);
        EXPECT_EQ(t->code, 0x7C);
        EXPECT_EQ(t->packed_marker, kRenderTileMarker);
        EXPECT_EQ(t->hd_key_low, 7u);
        EXPECT_EQ(t->hd_command & 0xFFC00000u, 0xF8400000u);
        ++at[{t->x, t->y}];
    }
    EXPECT_EQ(at.count({-12, 0}), 1u);   // copy of -16 moved right
    EXPECT_EQ(at.count({308, 48}), 1u);  // copy of 312 moved left
    EXPECT_EQ(at.count({-4 + 4, 32}), 0u);
    EXPECT_EQ(static_cast<const RenderTilePacket*>(linked.front())->x, 308);  // the last copy linked is drawn first
}

TEST_F(HdBackgroundTest, FrontLayersAndTheWidescreenSpan) {
    Touch(HdHex16(7) + ".png");
    Touch(HdHex16(8) + ".png");
    Room room = OneLayerRoom();
    room.field26 = 100;
    const uint64_t key = KeyOf(room);
    Layouts("[{\"path\":\"" + (folder_ / (HdHex16(key) + "-wide.bin")) + "\",\"version\":2,\"records\":[" +
            HdRecord(0, 7, "[-96,416,0,224]", "[[-96,0],[400,0]]") + "," +
            HdRecord(0, 8, "[0,320,0,224]", "[[10,10],[20,10],[30,10]]", 1, "[1,3988,3989]") + "]}]");
    Start(room);
    ASSERT_EQ(hd_front_count, 1);
    int32_t left = 0, right = 0;
    widescreen = false;
    EXPECT_EQ(Render_GetHdWidescreenPicture(&left, &right), 0);
    ClearTables();
    Render_LinkHdWidescreenBackdrop(0, ot(0));
    EXPECT_TRUE(Linked(0, 4095).empty());
    widescreen = true;
    ASSERT_EQ(Render_GetHdWidescreenPicture(&left, &right), 1);
    EXPECT_EQ(left, -96);
    EXPECT_EQ(right, 416);
    // The room's tiles colour the HD layer as the background's dimming does.
    tile(0, 0, 0)->r = 40;
    tile(0, 0, 0)->g = 50;
    tile(0, 0, 0)->b = 60;
    ClearTables();
    Render_LinkHdWidescreenBackdrop(0, ot(0));
    const auto back = Linked(0, 4095);
    ASSERT_EQ(back.size(), 4u);  // two tiles and their seam copies
    for (void* p : back) {
        const auto* t = static_cast<const RenderTilePacket*>(p);
        EXPECT_EQ(t->hd_command & 0xFFC00000u, 0xF8800000u);
        EXPECT_EQ(t->r, 40);
        EXPECT_EQ(t->g, 50);
        EXPECT_EQ(t->b, 60);
    }
    // Front tiles at the base depth plus their own: 101 and 4088 kept,
    // 4089 dropped.
    ASSERT_EQ(Linked(0, 101).size(), 1u);
    EXPECT_EQ(Linked(0, 4088).size(), 1u);
    EXPECT_EQ(static_cast<const RenderTilePacket*>(Linked(0, 101)[0])->x, 10);
    EXPECT_EQ(static_cast<const RenderTilePacket*>(Linked(0, 101)[0])->hd_command, 0xF8800000u);
    int total = 0;
    for (int d = 1; d < 4096; ++d) total += int(Linked(0, d).size());
    EXPECT_EQ(total, 6);
}

TEST_F(HdBackgroundTest, OffScreenTilesAreNotLinked) {
    Touch(HdHex16(7) + ".png");
    Room room = OneLayerRoom();
    const uint64_t key = KeyOf(room);
    Layouts("[{\"path\":\"" + (folder_ / (HdHex16(key) + "-under.bin")) + "\",\"version\":1,\"records\":[" +
            HdRecord(0, 7, "[-400,800,-100,400]",
                   "[[-128,100],[-129,100],[432,100],[433,100],[100,-16],[100,-17],[100,240],[100,241]]") +
            "]}]");
    Start(room);
    ClearTables();
    Render_LinkHdUnderlayBackdrop(0, ot(0));
    std::vector<std::pair<int, int>> kept;
    for (void* p : Linked(0, 4095)) {
        const auto* t = static_cast<const RenderTilePacket*>(p);
        if ((t->hd_command & 0xFFFF) < 8) kept.emplace_back(t->x, t->y);
    }
    // Copies of the edge tiles shift 4 px and may be kept too; only the
    // originals are counted here by their screen place.
    std::map<std::pair<int, int>, int> seen;
    for (auto k : kept) ++seen[k];
    EXPECT_EQ(seen.count({-128, 100}), 1u);
    EXPECT_EQ(seen.count({-129, 100}), 0u);
    EXPECT_EQ(seen.count({432, 100}), 1u);
    EXPECT_EQ(seen.count({433, 100}), 0u);
    EXPECT_EQ(seen.count({100, -16}), 1u);
    EXPECT_EQ(seen.count({100, -17}), 0u);
    EXPECT_EQ(seen.count({100, 240}), 1u);
    EXPECT_EQ(seen.count({100, 241}), 0u);
}

TEST_F(HdBackgroundTest, TheTileCommandNeedsThreeWords) {
    next_sprite_extension = 0;
    const uint64_t words[3] = {0xF8800005u, 7, 0};
    EXPECT_EQ(Render_HdCommand(words, 2, nullptr), -1);
    EXPECT_EQ(next_sprite_extension, 0u);
    EXPECT_EQ(Render_HdCommand(words, 3, nullptr), 3);
    EXPECT_EQ(next_sprite_extension, 2u);
    next_sprite_extension = 0;
}

TEST_F(HdBackgroundTest, BackgroundInfoReportsAtMostSixteenEntries) {
    Room room;
    for (int i = 0; i < 18; ++i) {
        Layer l;
        l.tiles.push_back(Tile{16 * i, 0, 100, 0x1E0, 0});
        l.head = i == 5 ? 0x00 : 0x02;  // one hidden entry among them
        room.layers.push_back(l);
    }
    Start(room);
    VnBackgroundInfo info;
    Render_GetBackgroundInfo(&info);
    EXPECT_EQ(info.geometry_key, hd_geometry_key);
    EXPECT_EQ(info.total_entry_count, 18u);
    ASSERT_EQ(info.active_entry_count, 16u);
    for (unsigned k = 0; k < 16; ++k) {
        const uint32_t entry = k < 5 ? k : k + 1;
        EXPECT_EQ(info.active_entry_keys[k], Render_HdEntryKey(hd_geometry_key, entry)) << k;
    }
    EXPECT_EQ(std::string(info.hd_pack_path), folder_.path());
    Render_GetBackgroundInfo(nullptr);
}

// Mutated layout files never read or write outside what they hold.
TEST_F(HdBackgroundTest, MutatedLayoutFilesAreSafe) {
    Touch(HdHex16(7) + ".png");
    Touch(HdHex16(8) + ".png");
    Room room = OneLayerRoom();
    const uint64_t key = KeyOf(room);
    const std::string path = folder_ / (HdHex16(key) + "-wide.bin");
    Layouts("[{\"path\":\"" + path + "\",\"version\":2,\"records\":[" +
            HdRecord(0, 7, "[-96,416,0,224]", "[[-96,0],[400,0],[0,16]]") + "," +
            HdRecord(1, 8, "[0,320,0,224]", "[[10,10],[20,10]]", 1, "[1,2]") + "]}]");
    std::ifstream in(path, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::mt19937 random(105);
    widescreen = true;
    const int runs = vntest::LongRunCases(200, 20000);
    for (int r = 0; r < runs; ++r) {
        std::string bytes = original;
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (random() % 3) {
                case 0: bytes[random() % bytes.size()] = char(random()); break;
                case 1: bytes.resize(8 + random() % bytes.size()); break;
                default: bytes.insert(random() % bytes.size(), 1, char(random())); break;
            }
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        testing::internal::CaptureStderr();
        Start(room);
        testing::internal::GetCapturedStderr();
        for (int slot = 0; slot < 2; ++slot) {
            ClearTables();
            Render_LinkHdUnderlayBackdrop(slot, ot(slot));
            Render_LinkHdWidescreenBackdrop(slot, ot(slot));
        }
    }
}

}  // namespace
