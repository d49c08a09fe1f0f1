// Saving a screenshot: the names, the PNG (checked by pngcheck and decoded in
// Python to the source pixels) and the JSON (its keys in order and values),
// over a table of synthetic images and background records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "screenshot_fixture.h"

namespace shot_save {

using shottest::ShotFixture;

// A picture that uses every filter: gradients, noise and flat runs.
std::vector<uint8_t> Picture(int w, int h, uint32_t seed) {
    // Three bytes per pixel, rows from the top without padding, the same picture for the same
    // seed. The unsigned arithmetic of the noise wraps on purpose.
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    uint32_t r = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            r = r * 1103515245u + 12345u;
            uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            // Diagonal bands from cells 7 wide and 5 high; each band gives another channel the
            // special pattern. At (15, 6) the band is (2 + 1) % 3 = 0, so the pixel is 45, 40, 21.
            // Larger values wrap at 256: x = 90 in band 0 gives 270, stored as 14.
            const int band = (x / 7 + y / 5) % 3;
            p[0] = uint8_t(band == 0 ? x * 3 : r >> 24);
            p[1] = uint8_t(band == 1 ? y * 5 : 40);
            p[2] = uint8_t(band == 2 ? (r >> 16) : x + y);
        }
    return rgb;
}

// Makes a JSON string, escaping quotes and backslashes. Control characters are not escaped, so a
// note in the table must not contain one.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Sixteen digits with leading zeros, as in file names and JSON: 0x42 becomes 0000000000000042. The
// buffer has one more place for the terminator.
std::string Hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)v);
    return text;
}

// One save: the inputs first, then the texts expected in the file name and the JSON.
struct SaveCase {
    const char* name;
    // A room of -1 stands for no room: the name then says "scene" instead of "room", while the
    // JSON still has -1.
    int room;
    uint64_t key;
    // An index past the last tag is clamped: 9 must give the same name as 6.
    int tag;
    const char* note;
    int width, height;
    const char* pack;  // installed version, "preview" for a local preview, "" none
    bool clock;
    const char* base;  // expected base name ("" from the clock's ticks)
    const char* tag_name;
    const char* pack_text;
};

// Each row has its own edge: a room padded to three digits (5 becomes room005), a key of 0 still
// written as sixteen zeros, an empty note, quotes and a backslash in a note, widths and heights
// that are odd, and a clock that fails. The names become test names, so they may contain just
// letters, digits and underscores and must differ.
const SaveCase kCases[] = {
    {"room_and_key", 430, 0x1122334455667788ull, 3, "seam at the left", 64, 48, "2.1.0", true,
     "screenshot-20261218-083005-room430-1122334455667788", "Widescreen seam / edge", "2.1.0"},
    {"no_room", -1, 0xabcdef0123456789ull, 1, "x", 33, 17, "", true,
     "screenshot-20261218-083005-scene-abcdef0123456789", "Background hallucination", "none"},
    {"no_key", 5, 0, 0, "no key here", 16, 16, "preview", true,
     "screenshot-20261218-083005-room005-0000000000000000", "None", "local-preview"},
    {"empty_note", 12, 0x10, 6, "", 7, 3, "", true, "screenshot-20261218-083005-room012-0000000000000010",
     "Geometry / alignment", "none"},
    {"tag_clamped", 430, 0x99, 9, "\"quoted\" \\ note", 320, 240, "", true,
     "screenshot-20261218-083005-room430-0000000000000099", "Geometry / alignment", "none"},
    {"clock_unread", 430, 0x42, 2, "ticks", 5, 5, "", false, "", "Lighting / tint issue", "none"},
};

class SaveTable : public ShotFixture, public ::testing::WithParamInterface<SaveCase> {};

// Builds the whole JSON as one exact text, so key order and spacing count. The fixed values repeat
// what ShotFixture::SetUp and the test body set, such as story day 3, vblank 1234 and group 7;
// changing one there means changing it here.
std::string ExpectedJson(const SaveCase& c, const VnBackgroundInfo& info, const std::string& stamp,
                         const std::string& png_name) {
    std::string keys = "[";
    // A comma goes before every key but the first, so an empty list would give "[]".
    for (unsigned i = 0; i < info.active_entry_count; ++i) keys += (i ? "," : "") + Quote(Hex(info.active_entry_keys[i]));
    keys += "]";
    return "{\"version\":\"0.12.0\",\"build_id\":\"desktop\",\"timestamp_utc\":" + Quote(stamp) +
           ",\"screenshot_file\":" + Quote(png_name) + ",\"issue_tag\":" + Quote(c.tag_name) +
           ",\"note\":" + Quote(c.note) + ",\"background\":{\"hd_geometry_key\":" + Quote(Hex(c.key)) +
           ",\"active_group\":7,\"widescreen_key\":" + Quote(Hex(info.widescreen_key)) +
           ",\"active_entry_keys\":" + keys +
           ",\"total_entries\":9,\"disp_x\":-16,\"disp_y\":24,\"hd_enabled\":true,\"hd_pack_version\":" +
           Quote(c.pack_text) + "},\"game\":{\"room\":" + std::to_string(c.room) +
           ",\"scene_token\":\"0x43303430\",\"story_day\":3,\"in_battle\":true,\"disc\":1,\"vblank\":1234}"
           ",\"graphics\":{\"internal_resolution\":4,\"widescreen\":true,\"hd_backgrounds\":false,"
           "\"geometry_correction\":false,\"antialiasing\":true,\"model_filtering\":false,"
           "\"frame_interpolation\":true,\"dynamic_lighting\":false,\"effect_geometry_correction\":false}}";
}

// Runs the Python check of one pair; "ok" when it passes.
std::string Check(const std::string& png, const std::string& rgb_file, int w, int h, const std::string& json,
                  const std::string& expected) {
    const std::string expected_file = json + ".expected";
    // The expected text goes through a file and "$(cat ...)" in double quotes, so the shell does
    // not interpret the quotes and backslashes inside the JSON. The paths are in single quotes and
    // must not contain one themselves.
    testenv::WriteText(expected_file, expected);
    const std::string command = std::string(VN_PYTHON3) + " " + VN_SCREENSHOT_CHECK + " '" + png + "' '" + rgb_file +
                                "' " + std::to_string(w) + " " + std::to_string(h) + " '" + json + "' \"$(cat '" +
                                expected_file + "')\" 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    std::filesystem::remove(expected_file);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST_P(SaveTable, WritesNamedPngAndJson) {
    const SaveCase& c = GetParam();
    // With false, FixedClock reports failure and the save has to name the files from ticks.
    shottest::s_clockWorks = c.clock;
    if (std::string(c.pack) == "preview") {
        // A local preview is marked by the flag alone; the version stays empty from SetUp, and the
        // JSON must say "local-preview".
        host_hd.development = 1;
    } else {
        std::snprintf(host_hd.version, sizeof host_hd.version, "%s", c.pack);
    }
    // Expected as "in_battle":true in the JSON; SetUp clears the flags again for the next test.
    g_GameStateBlock.flags = 0x2;

    VnBackgroundInfo info{};
    info.geometry_key = c.key;
    info.widescreen_key = 0xfeed000000000001ull;
    info.active_entry_count = 3;
    // The three keys test the hex output: one that is nearly all leading zeros, one with all 64
    // bits set, which a signed conversion would spoil, and one with sixteen different digits.
    info.active_entry_keys[0] = 1;
    info.active_entry_keys[1] = 0xffffffffffffffffull;
    info.active_entry_keys[2] = 0x0123456789abcdefull;
    info.total_entry_count = 9;
    info.active_group = 7;
    info.disp_x = -16;
    info.disp_y = 24;
    // Differs on purpose from the zeroed option: "hd_enabled" must come from this record and be
    // true, while "hd_backgrounds" comes from the options and is false.
    info.hd_enabled = 1;

    HostOverlayState state{};
    state.tag_index = c.tag;
    std::snprintf(state.note, sizeof state.note, "%s", c.note);
    // The seed differs from case to case, for example 430 * 7 + 64 = 3074 for the first and -7 +
    // 33 = 26 for the second.
    const std::vector<uint8_t> rgb = Picture(c.width, c.height, uint32_t(c.room * 7 + c.width));

    testing::internal::CaptureStderr();
    ASSERT_EQ(Host_SaveAndUploadScreenshot(&state, rgb.data(), c.width, c.height, &info, c.room), 1);
    const std::string err = testing::internal::GetCapturedStderr();

    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder())) names.push_back(e.path().filename().string());
    // Exactly the picture and its metadata: a temporary file left behind would fail here. The
    // listing is taken before Check puts its own file in this folder.
    ASSERT_EQ(names.size(), 2u);
    std::string base = c.base;
    std::string stamp = "2026-12-18T08:30:05Z";
    if (!c.clock) {
        // "ticks-N": the same text names the files and stamps the JSON.
        std::sort(names.begin(), names.end());
        // Sorted, ".json" comes before ".png", so the first name is the metadata file; its last
        // five characters are cut off to get the base.
        const std::string& json_name = names[0];
        ASSERT_EQ(json_name.rfind("screenshot-ticks-", 0), 0u) << json_name;
        base = json_name.substr(0, json_name.size() - 5);
        const size_t dash = base.find("-room430-");
        ASSERT_NE(dash, std::string::npos);
        ASSERT_EQ(base.substr(dash), "-room430-0000000000000042");
        // "screenshot-" has 11 characters, so what lies between it and "-room430-" is the
        // "ticks-N" text, which the JSON must repeat as its time.
        stamp = base.substr(11, dash - 11);
    }
    const std::string png = Folder() + "/" + base + ".png";
    const std::string json = Folder() + "/" + base + ".json";
    ASSERT_TRUE(std::filesystem::exists(png)) << png;
    ASSERT_TRUE(std::filesystem::exists(json)) << json;
    // The whole of standard error is compared, so any further message, for instance about an
    // upload, fails the test.
    EXPECT_EQ(err, "Screenshot saved: " + png + " (metadata: " + json + ")\n");

    // Lies in home_ and not in the screenshots folder; Check compares the decoded PNG with these
    // raw bytes.
    const std::string rgb_file = home_ / "source.rgb";
    std::ofstream(rgb_file, std::ios::binary).write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    EXPECT_EQ(Check(png, rgb_file, c.width, c.height, json, ExpectedJson(c, info, stamp, base + ".png")), "ok");
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SaveCase>& i) { return std::string(i.param.name); });

using ScreenshotSave = ShotFixture;

// Names are made to the second: a second shot of the same room and background
// in the same second gets "-2" and the first pair stays as it was.
TEST_F(ScreenshotSave, SecondShotInTheSameSecondKeepsTheFirst) {
    // The room, key and clock are the same for all three saves, so their names collide; the notes
    // tell the JSON files apart.
    VnBackgroundInfo info{};
    info.geometry_key = 0x77;
    HostOverlayState first{}, second{}, third{};
    std::snprintf(first.note, sizeof first.note, "first");
    std::snprintf(second.note, sizeof second.note, "second");
    std::snprintf(third.note, sizeof third.note, "third");
    // Different seeds make the two pictures differ. The first one is used again for the third
    // save, so the comparisons at the end can tell which picture is in which file.
    const std::vector<uint8_t> a = Picture(8, 8, 1), b = Picture(8, 8, 2);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Host_SaveAndUploadScreenshot(&first, a.data(), 8, 8, &info, 430), 1);
    ASSERT_EQ(Host_SaveAndUploadScreenshot(&second, b.data(), 8, 8, &info, 430), 1);
    // A stray metadata file under the next name: that name is passed over
    // whole, and no picture is left without its metadata.
    const std::string base = Folder() + "/screenshot-20261218-083005-room430-0000000000000077";
    // The stray file exists without a picture. The third save must skip to "-4" for both files,
    // leaving "-3.json" unchanged and creating no "-3.png".
    testenv::WriteText(base + "-3.json", "stray");
    ASSERT_EQ(Host_SaveAndUploadScreenshot(&third, a.data(), 8, 8, &info, 430), 1);
    testing::internal::GetCapturedStderr();

    EXPECT_NE(testenv::ReadText(base + ".json").find("\"first\""), std::string::npos);
    EXPECT_NE(testenv::ReadText(base + "-2.json").find("\"second\""), std::string::npos);
    // The suffix must also reach the picture's name inside the metadata, or the second JSON would
    // point at the first picture.
    EXPECT_NE(testenv::ReadText(base + "-2.json").find("room430-0000000000000077-2.png"), std::string::npos);
    EXPECT_EQ(testenv::ReadText(base + "-3.json"), "stray");
    EXPECT_FALSE(std::filesystem::exists(base + "-3.png"));
    EXPECT_NE(testenv::ReadText(base + "-4.json").find("\"third\""), std::string::npos);
    EXPECT_NE(testenv::ReadBytes(base + ".png"), testenv::ReadBytes(base + "-2.png"));
    // Equal bytes show that "-4" has the third save's picture, made from the same pixels as the
    // first.
    EXPECT_EQ(testenv::ReadBytes(base + ".png"), testenv::ReadBytes(base + "-4.png"));
}

// A folder of 4096 characters makes paths that cannot be written: the save
// ends without a word and without files. So does an empty image.
TEST_F(ScreenshotSave, TooLongFolderAndEmptyImageEndSilently) {
    std::string folder = home_.path();
    while (folder.size() < 4096) folder += "/d";
    // Cut to 4090 characters, the folder grows to 4102 once "/screenshots" is added, before any
    // file name, which is past Linux's path limit of 4096.
    std::snprintf(host_options.user_file, sizeof host_options.user_file, "%s/f", folder.substr(0, 4090).c_str());
    VnBackgroundInfo info{};
    HostOverlayState state{};
    const std::vector<uint8_t> rgb = Picture(4, 4, 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Host_SaveAndUploadScreenshot(&state, rgb.data(), 4, 4, &info, 1), 0);
    // No pixels at all, then a width of 0: both must return 0 as well.
    EXPECT_EQ(Host_SaveAndUploadScreenshot(&state, nullptr, 4, 4, &info, 1), 0);
    EXPECT_EQ(Host_SaveAndUploadScreenshot(&state, rgb.data(), 0, 4, &info, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Nothing may be left in the scratch home, not even a folder made on the way.
    EXPECT_TRUE(home_.Entries().empty());
}

// An options path without a folder part puts the screenshots in
// "screenshots" of the working folder.
TEST_F(ScreenshotSave, OptionsWithoutFolderSaveIntoScreenshots) {
    const std::filesystem::path before = std::filesystem::current_path();
    // The expected path is relative, so the working folder is moved into the scratch home for the
    // save and the files land there.
    std::filesystem::current_path(home_.path());
    std::snprintf(host_options.user_file, sizeof host_options.user_file, "vorlane-nyra.toml");
    VnBackgroundInfo info{};
    HostOverlayState state{};
    const std::vector<uint8_t> rgb = Picture(4, 4, 3);
    testing::internal::CaptureStderr();
    const int saved = Host_SaveAndUploadScreenshot(&state, rgb.data(), 4, 4, &info, -1);
    const std::string err = testing::internal::GetCapturedStderr();
    // Put back before the checks, so a failing one cannot leave later tests running in a scratch
    // folder that is about to be removed.
    std::filesystem::current_path(before);
    EXPECT_EQ(saved, 1);
    // The message gives the path in its relative form. No room and a key of 0 give "scene" and
    // sixteen zeros.
    EXPECT_EQ(err,
              "Screenshot saved: screenshots/screenshot-20261218-083005-scene-0000000000000000.png (metadata: "
              "screenshots/screenshot-20261218-083005-scene-0000000000000000.json)\n");
}

}  // namespace shot_save
