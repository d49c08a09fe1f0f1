// The options file: what the reader takes and refuses (with the line it
// names), what the writer produces and that other TOML readers agree with it,
// the private and all-or-nothing save, the three files read at start-up, and
// the order in which the record reaches the renderer, audio and input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "boot/host/host_fs.h"
#include "boot/host/host_options.h"
#include "boot/host/host_storage.h"
#include "command_fixture.h"
#include "env_fixture.h"
#include "field/pad_map.h"
#include "platform/input.h"
#include "scratch_dir.h"
#include "failing_fs.h"
#include "fifo_guard.h"
#include "file_text.h"

namespace {

using testenv::ReadText;
using testenv::WriteText;

// Goes by stat, so a symbolic link counts as what it points to, and a failure of stat for whatever
// reason counts as absent. The path is not opened, so a named pipe cannot block here.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Copies the terminator too, so `field` must have room for text.size() + 1 bytes; the check allows
// up to kHostPathMax - 1 characters. A failed ASSERT leaves this helper but not the test that
// called it.
void CopyText(char* field, const std::string& text) {
    ASSERT_LT(text.size(), kHostPathMax);
    std::memcpy(field, text.c_str(), text.size() + 1);
}

// Builds the reader's expected complaints, one per refused line in the order given: {2, 3} gives
// "path:2: invalid preference" and then the same for 3. An empty list gives an empty string, which
// is how the tables below say that the reader must stay silent.
std::string Bad(const std::string& path, std::initializer_list<unsigned> lines) {
    std::string out;
    for (unsigned line : lines) out += path + ":" + std::to_string(line) + ": invalid preference\n";
    return out;
}

// Runs in a folder for the time of one test.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) {
        char here[PATH_MAX];
        // If the current folder cannot be named, saved_ stays empty and the destructor leaves the
        // process where it is. EXPECT is used because gtest's ASSERT macros cannot be used in a
        // constructor.
        if (::getcwd(here, sizeof here)) saved_ = here;
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    // Goes back to the earlier folder. Tests declare the scratch folder first and this object
    // after it, so this destructor runs first and the process is out of the folder before the
    // scratch folder's own destructor runs.
    ~WorkingDirectory() {
        if (!saved_.empty()) {
            EXPECT_EQ(::chdir(saved_.c_str()), 0);
        }
    }
    // A copy would change folder a second time on destruction, possibly while the original is
    // still in use.
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string saved_;
};

// Fixture for tests that share the process-wide record host_options, the run threshold, the key
// bindings and the notices already given. Both SetUp and TearDown put the record back to defaults,
// so neither an earlier test nor a later one sees what a test left there.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // Save notices are given once in a run, and the test process counts as one run. Without
        // this, a message printed by an earlier test would be missing from the output this one
        // compares.
        Host_ForgetOptionsNoticesForTest();
        // Host_ApplyOptions writes this global, so its value is kept here and put back in
        // TearDown.
        threshold_ = g_FieldAnalogRunThreshold;
        Host_InitOptions(0);
        // Host_InitOptions keeps the user file and the disc paths, as DefaultsComeFromThePlatform
        // checks, so these three are emptied by hand.
        host_options.user_file[0] = '\0';
        host_options.discs[0][0] = '\0';
        host_options.discs[1][0] = '\0';
        // This path is not set as host_options.user_file. Files loaded through it therefore count
        // as ordinary options files, for which the reader passes over the upload address, until a
        // test calls UseUserFile(path_).
        path_ = dir_ / "prefs.toml";
    }
    void TearDown() override {
        // The recorder and the failing file system are reached through process-wide pointers; both
        // are reset here, even when a test stopped early at a failed ASSERT.
        Host_SetApplyTargetsForTest(nullptr);
        Host_SetFsForTest(nullptr);
        Host_ForgetOptionsNoticesForTest();
        Lumo_ResetKeyboardBindingsForTest();
        g_FieldAnalogRunThreshold = threshold_;
        Host_InitOptions(0);
        host_options.user_file[0] = '\0';
        host_options.discs[0][0] = '\0';
        host_options.discs[1][0] = '\0';
    }
    // Reads `text` as an options file; what the reader printed.
    std::string Load(const std::string& text) {
        WriteText(path_, text);
        return LoadFile(path_);
    }
    static std::string LoadFile(const std::string& path) {
        ::testing::internal::CaptureStderr();
        // The file is loaded over the current record. Settings that the file does not name keep
        // the values they had, so a test that wants defaults calls Host_InitOptions first.
        Host_LoadOptions(path.c_str());
        return ::testing::internal::GetCapturedStderr();
    }
    // Sets up both things Host_SaveOptions needs, a file name and `enabled`. It also makes this
    // path the configuration home's file, from which the reader takes the upload address.
    // Host_InitOptions(0) clears `enabled` again, so tests call this after it.
    void UseUserFile(const std::string& path) {
        CopyText(host_options.user_file, path);
        host_options.enabled = 1;
    }

    // The start-up tests set and unset these three variables, and the environment outlives a
    // single test.
    testenv::SavedEnv env_{"VN_CONFIG_HOME", "XDG_CONFIG_HOME", "HOME"};
    testenv::ScratchDir dir_{"vn-options"};
    std::string path_;
    int32_t threshold_ = 0;
};

// --- reader ---------------------------------------------------------------

struct NumberCase {
    const char* name;
    std::string text;
    // Picks the setting that a case looks at. The result is a long, so that unsigned settings and
    // signed bindings, where -1 means none, compare alike.
    std::function<long(const HostOptions&)> field;
    // The value after reading; for a refused line this is the default. -2 stands for the
    // platform's default key for Start, which is not known until the test runs.
    long want;
    // Numbers of the refused lines, counted from 1. The list refers to its numbers and does not
    // hold them, so cases are used by reference from the table and not copied out.
    std::initializer_list<unsigned> bad;
};

long Scale(const HostOptions& o) { return o.scale; }
long Volume(const HostOptions& o) { return o.volume; }
long Fullscreen(const HostOptions& o) { return o.fullscreen; }
std::function<long(const HostOptions&)> Key(int slot) {
    // The slot is captured by value because the function returned here is called long after Key()
    // has ended.
    return [slot](const HostOptions& o) { return long{o.keys[slot]}; };
}
std::function<long(const HostOptions&)> Button(int slot) {
    return [slot](const HostOptions& o) { return long{o.buttons[slot]}; };
}

// Each case loads one text over the defaults and checks two things: the lines the reader
// complained about and the one setting it touched. A refused line keeps the value in force before
// it, mostly the default, so a case shows both that the complaint came and that nothing was
// stored.
TEST_F(OptionsTest, ReaderTakesAndRefusesValues) {
    const std::string long_comment = "# " + std::string(30000, 'x');
    // 63 characters between the brackets are the longest section name the reader takes. A header
    // it refuses also ends the section before it, so a volume line that follows belongs to no
    // section and is ignored without a complaint.
    const std::string section63 = "[" + std::string(63, 's') + "]";
    const std::string section64 = "[" + std::string(64, 's') + "]";
    // An odd scale is raised to the next even one (3 to 4, 7 to 8), except 1, and 9 is refused. A
    // pad slot cannot be set to none, while the extra slots such as Speed and Mods can: 0 for a
    // key, -1 for a button. The text with a NUL is built with its length, 8 + 10 + 1 + 3 = 22
    // bytes, because a plain literal would end at the NUL.
    const NumberCase cases[] = {
        {"odd scale raised", "[graphics]\ninternal_resolution = 3\n", Scale, 4, {}},
        {"scale 1 kept", "[graphics]\ninternal_resolution = 1\n", Scale, 1, {}},
        {"scale 7 to 8", "[graphics]\ninternal_resolution = 7\n", Scale, 8, {}},
        {"scale 9 refused", "[graphics]\ninternal_resolution = 9\n", Scale, 1, {2}},
        {"scale 0 refused", "[graphics]\ninternal_resolution = 0\n", Scale, 1, {2}},
        {"volume 101 refused", "# top\n\n[audio]\nvolume = 101\n", Volume, 100, {4}},
        {"volume with comment", "[audio]\nvolume = 7 # loud\n", Volume, 7, {}},
        {"comment right after", "[audio]\nvolume = 7#loud\n", Volume, 7, {}},
        {"plus sign", "[audio]\nvolume = +9\n", Volume, 9, {}},
        {"trailing word", "[audio]\nvolume = 9 loud\n", Volume, 100, {2}},
        {"negative volume", "[audio]\nvolume = -1\n", Volume, 100, {2}},
        {"no equals sign", "[audio]\nvolume 9\n", Volume, 100, {2}},
        {"white space everywhere", "  [audio]  \n\t volume\t=\t 9 \t\n", Volume, 9, {}},
        {"crlf line ends", "[audio]\r\nvolume = 9\r\n", Volume, 9, {}},
        {"no final newline", "[audio]\nvolume = 9", Volume, 9, {}},
        {"later line wins", "[audio]\nvolume = 9\nvolume = 10\n", Volume, 10, {}},
        {"keys are case-sensitive", "[audio]\nVolume = 9\n", Volume, 100, {}},
        {"sections are case-sensitive", "[Audio]\nvolume = 9\n", Volume, 100, {}},
        {"text after bracket", "[audio] and more ]\nvolume = 9\n", Volume, 9, {}},
        {"open section", "[audio\nvolume = 9\n", Volume, 100, {1}},
        {"63-char section", "[audio]\n" + section63 + "\nvolume = 9\n", Volume, 100, {}},
        {"64-char section", section64 + "\n", Volume, 100, {1}},
        {"broken header leaves its section", "[audio]\n[graphics\nvolume = 9\n", Volume, 100, {2}},
        {"long header leaves its section", "[audio]\n" + section64 + "\nvolume = 9\n", Volume, 100, {2}},
        {"bool true", "[graphics]\nfullscreen = true\n", Fullscreen, 1, {}},
        {"bool 1", "[graphics]\nfullscreen = 1\n", Fullscreen, 1, {}},
        {"bool 0", "[graphics]\nfullscreen = true\nfullscreen = 0\n", Fullscreen, 0, {}},
        {"bool with comment", "[graphics]\nfullscreen = true# yes\n", Fullscreen, 1, {}},
        {"bool 2", "[graphics]\nfullscreen = 2\n", Fullscreen, 0, {2}},
        {"bool word", "[graphics]\nfullscreen = yes\n", Fullscreen, 0, {2}},
        {"bool glued", "[graphics]\nfullscreen = truex\n", Fullscreen, 0, {2}},
        {"bool capital", "[graphics]\nfullscreen = TRUE\n", Fullscreen, 0, {2}},
        {"bool quoted", "[graphics]\nfullscreen = \"true\"\n", Fullscreen, 0, {2}},
        {"controller Speed none", "[controller]\nSpeed = 3\nSpeed = -1\n", Button(kHostSlotSpeed), -1, {}},
        {"controller Mods 27", "[controller]\nMods = 27\n", Button(kHostSlotMods), 27, {}},
        {"controller Mods 28", "[controller]\nMods = 28\n", Button(kHostSlotMods), -1, {2}},
        {"controller L2 none", "[controller]\nL2 = 5\nL2 = -1\n", Button(0), 5, {3}},
        {"keyboard Start Escape", "[keyboard]\nStart = 41\n", Key(11), -2, {2}},
        {"keyboard Start none", "[keyboard]\nStart = 0\n", Key(11), -2, {2}},
        {"keyboard Start 511", "[keyboard]\nStart = 511\n", Key(11), 511, {}},
        {"keyboard Start 512", "[keyboard]\nStart = 512\n", Key(11), -2, {2}},
        {"keyboard Speed none", "[keyboard]\nSpeed = 5\nSpeed = 0\n", Key(kHostSlotSpeed), 0, {}},
        {"keyboard Mods Escape", "[keyboard]\nMods = 41\n", Key(kHostSlotMods), 0, {2}},
        {"keyboard name case", "[keyboard]\nstart = 5\n", Key(11), -2, {}},
        {"unknown key number", "[graphics]\nbloom = 12\n", Scale, 1, {}},
        {"unknown key bool", "[graphics]\nbloom = false\n", Scale, 1, {}},
        {"unknown key string", "[graphics]\nbloom = \"x\"\n", Scale, 1, {2}},
        {"unknown key -1", "[elsewhere]\nbloom = -1\n", Scale, 1, {2}},
        {"key before any section", "bloom = 3\n", Scale, 1, {}},
        {"unknown key in discs", "[discs]\ndisc3 = \"x\"\nlabel = any words\n", Scale, 1, {}},
        {"empty key", "[audio]\n= 5\n", Volume, 100, {2}},
        {"comments and blanks", "\n   \n# x\n  # y = \"\n[audio]\nvolume = 3\n", Volume, 3, {}},
        {"over-long line", "[audio]\n" + long_comment + "\nvolume = 200\nvolume = 6\n", Volume, 6, {2, 3}},
        // The longest line the writer makes: 24585 characters.
        {"24585-char line", "[audio]\n# " + std::string(24583, 'x') + "\nvolume = 6\n", Volume, 6, {}},
        {"24585-char line and crlf", "[audio]\r\n# " + std::string(24583, 'x') + "\r\nvolume = 6\r\n", Volume, 6, {}},
        {"24586-char line", "[audio]\n# " + std::string(24584, 'x') + "\nvolume = 6\n", Volume, 6, {2}},
        {"over-long last line", "[audio]\nvolume = 6\n" + long_comment, Volume, 6, {3}},
        {"nul byte", std::string("[audio]\nvolume = 6\0 7\n", 22), Volume, 100, {2}},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the values of the case before would still be in the record, and a refused
        // line could not be told from an accepted one.
        Host_InitOptions(0);
        // -2: Start's default key, which the platform decides.
        const long want = c.want == -2 ? host_options.keys[11] : c.want;
        // The expected value is worked out before this call on purpose: for -2 it is read from
        // keys[11], which the load may change.
        EXPECT_EQ(Load(c.text), Bad(path_, c.bad));
        EXPECT_EQ(c.field(host_options), want);
    }
}

// A boolean word ends at the line's end, white space or a number sign, and
// whatever follows the white space is not read; 1 and 0 are numbers and end
// only in white space or a comment. Each value is read over both earlier
// settings, so a refused one shows as the earlier value kept.
TEST_F(OptionsTest, ReaderBooleanWords) {
    struct Case {
        const char* value;
        int want;  // -1: refused
    } cases[] = {
        {"true", 1},       {"false", 0},         {"true yes", 1},    {"false no", 0},
        {"true\tyes", 1},  {"true and more", 1}, {"true # c", 1},    {"true#c", 1},
        {"false#", 0},     {"true \"x\"", 1},    {"1", 1},           {"0", 0},
        {"1 # c", 1},      {"1 yes", -1},        {"0 no", -1},       {"truex", -1},
        {"true-", -1},     {"tru", -1},          {"falsey yes", -1}, {"TRUE", -1},
        {"yes", -1},       {"2", -1},            {"\"true\"", -1},
    };
    for (const Case& c : cases) {
        for (const int earlier : {0, 1}) {
            SCOPED_TRACE(std::string(c.value) + " after " + std::to_string(earlier));
            Host_InitOptions(0);
            const std::string text = std::string("[graphics]\nfullscreen = ") + (earlier ? "true" : "false") +
                                     "\nfullscreen = " + c.value + "\n";
            EXPECT_EQ(Load(text), c.want < 0 ? Bad(path_, {3}) : "");
            EXPECT_EQ(host_options.fullscreen, c.want < 0 ? earlier : c.want);
        }
    }
    // An unknown key with such a value is a boolean too: ignored silently.
    EXPECT_EQ(Load("[graphics]\nbloom = true yes\n"), "");
}

struct StringCase {
    const char* name;
    // Given as it stands in the file, quotes included. Raw literals are used so that a backslash
    // here is a backslash in the file.
    std::string value;  // the text after "disc1 = "
    std::string want;   // the path read; empty with `bad`
    bool bad;
};

TEST_F(OptionsTest, ReaderStrings) {
    const std::string a4095(4095, 'a');
    const StringCase cases[] = {
        {"apostrophes keep backslashes", R"('C:\Games\nyra\disc1.bin')", R"(C:\Games\nyra\disc1.bin)", false},
        {"unknown escape refused", R"("C:\Games\qa.bin")", "", true},
        {"escapes", R"("a\"b\\c\nd\re\tf")", "a\"b\\c\nd\re\tf", false},
        {"comment after quote", R"("/games/a b.bin" # first disc)", "/games/a b.bin", false},
        {"word after quote", R"("/games/a.bin" x)", "", true},
        {"unterminated", R"("/games/a.bin)", "", true},
        {"apostrophe unterminated", R"('/games/a.bin)", "", true},
        {"bare word", "/games/a.bin", "", true},
        {"empty", R"("")", "", false},
        {"other quote inside", R"('say "hi"')", "say \"hi\"", false},
        {"raw tab refused", "\"a\tb\"", "", true},
        {"raw tab in apostrophes refused", "'a\tb'", "", true},
        {"u escapes", R"("\u0041\u00e9\u4E2D\u007F")", "A\xC3\xA9\xE4\xB8\xAD\x7F", false},
        {"u escape control", R"("a\u0001b")", "a\x01" "b", false},
        {"u escape zero", R"("\u0000")", "", true},
        {"u escape surrogate", R"("\uD800")", "", true},
        {"u escape last surrogate", R"("\uDFFF")", "", true},
        {"u escape short", R"("\u12")", "", true},
        {"u escape not hex", R"("\u12G4")", "", true},
        {"u escape in apostrophes is literal", R"('\u0041')", R"(\u0041)", false},
        {"4095 chars", "\"" + a4095 + "\"", a4095, false},
        {"4096 chars", "\"" + a4095 + "a\"", "", true},
        {"4094 chars and a two-byte escape", "\"" + std::string(4094, 'a') + "\\u00e9\"", "", true},
        {"high bytes", "\"/d\xFF\xFE/x\"", "/d\xFF\xFE/x", false},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker in the field tells a refused string from an accepted empty one: the first
        // leaves "before", the second stores "".
        CopyText(host_options.discs[0], "before");
        const std::string printed = Load("[discs]\ndisc1 = " + c.value + "\n");
        EXPECT_EQ(printed, c.bad ? Bad(path_, {2}) : "");
        EXPECT_EQ(std::string(host_options.discs[0]), c.bad ? "before" : c.want);
        // The parser alone agrees.
        char out[kHostPathMax];
        // Host_String gets the same text as the file's line had after the equals sign, comment
        // included, so the refusals above are shown to come from the string parser and not from
        // the line reader around it.
        EXPECT_EQ(Host_String(c.value.c_str(), out), c.bad ? 0 : 1);
    }
}

// Two loads in a row add up: the second names only the volume, and the scale and disc path from
// the first survive. Start-up depends on this when it reads one file over another.
TEST_F(OptionsTest, FileSettingOneKeyKeepsTheRest) {
    ASSERT_EQ(Load("[graphics]\ninternal_resolution = 6\n[discs]\ndisc2 = 'two'\n"), "");
    ASSERT_EQ(Load("[audio]\nvolume = 40\n"), "");
    EXPECT_EQ(host_options.volume, 40u);
    EXPECT_EQ(host_options.scale, 6u);
    EXPECT_STREQ(host_options.discs[1], "two");
    EXPECT_EQ(host_options.geometry_correction, 1);
    EXPECT_EQ(host_options.speed_factor, 2u);
    EXPECT_EQ(host_options.analog_run_threshold, 85u);
}

// Outside the binding sections, the values differ from the defaults, so a key that is recognised
// but stored in the wrong field, or nowhere, shows below. The zeros for volume and run threshold
// also show that 0 is a setting and not a sign of absence.
TEST_F(OptionsTest, EveryKeyReachesItsField) {
    ASSERT_EQ(Load("[graphics]\ninternal_resolution = 2\nfullscreen = true\nsquare_pixels = true\n"
                   "disable_dithering = true\ngeometry_correction = false\nframe_interpolation = true\n"
                   "antialiasing = true\nmodel_filtering = true\nwidescreen = true\ndynamic_lighting = true\n"
                   "effect_geometry_correction = true\n[audio]\nvolume = 0\n[game]\nspeed = 4\n"
                   "speed_toggle = true\n[controls]\nfield_run_threshold = 0\n[discs]\ndisc1 = 'one'\n"
                   "disc2 = \"two\"\n[mods]\nhd_backgrounds = false\n[screenshots]\nauto_upload = false\n"
                   "[keyboard]\nL2 = 4\nScreenshot = 70\n[controller]\nLeft = 13\nSettings2 = 26\n"),
              "");
    const HostOptions& o = host_options;
    EXPECT_EQ(o.scale, 2u);
    EXPECT_EQ(o.fullscreen, 1);
    // Two keys go to fields with other names: square_pixels sets `aspect`, and disable_dithering
    // sets `dither`, where 1 therefore means that dithering is off.
    EXPECT_EQ(o.aspect, 1);
    EXPECT_EQ(o.dither, 1);
    EXPECT_EQ(o.geometry_correction, 0);
    EXPECT_EQ(o.frame_interpolation, 1);
    EXPECT_EQ(o.antialiasing, 1);
    EXPECT_EQ(o.model_filtering, 1);
    EXPECT_EQ(o.widescreen, 1);
    EXPECT_EQ(o.dynamic_lighting, 1);
    EXPECT_EQ(o.effect_geometry_correction, 1);
    EXPECT_EQ(o.volume, 0u);
    EXPECT_EQ(o.speed_factor, 4u);
    EXPECT_EQ(o.speed_toggle, 1);
    EXPECT_EQ(o.analog_run_threshold, 0u);
    EXPECT_STREQ(o.discs[0], "one");
    EXPECT_STREQ(o.discs[1], "two");
    EXPECT_EQ(o.hd_backgrounds, 0);
    EXPECT_EQ(o.screenshot_auto_upload, 0);
    EXPECT_EQ(o.keys[0], 4);
    EXPECT_EQ(o.keys[kHostSlotScreenshot], 70);
    // Slot 15 is Left, the last of the pad's slots; the extra slots follow it.
    EXPECT_EQ(o.buttons[15], 13);
    EXPECT_EQ(o.buttons[kHostSlotSettings2], 26);
    // Speed outside 2..4.
    EXPECT_EQ(Load("[game]\nspeed = 1\nspeed = 5\n"), Bad(path_, {2, 3}));
    // `o` refers to the live record, so it shows the state after the second load: both refused
    // speeds left the 4 from the first.
    EXPECT_EQ(o.speed_factor, 4u);
}

// Start-up looks in places where there need not be a file, so absence is no reason for a message
// and the defaults stand.
TEST_F(OptionsTest, MissingFileIsSilent) {
    EXPECT_EQ(LoadFile(dir_ / "absent.toml"), "");
    EXPECT_EQ(host_options.volume, 100u);
}

// The same text is loaded twice under one path. What changes in between is whether that path is
// the configuration home's file: before UseUserFile the address is passed over without being
// checked, after it the address is stored and a malformed one is reported.
TEST_F(OptionsTest, UploadUrlOnlyFromTheConfigurationHomesFile) {
    const std::string text = "[screenshots]\nupload_url = \"https://example.invalid/up\"\n";
    EXPECT_EQ(Load(text), "");
    EXPECT_STREQ(host_options.screenshot_upload_url, "");
    // Not even a malformed value is reported from another file.
    EXPECT_EQ(Load("[screenshots]\nupload_url = nonsense\n"), "");

    UseUserFile(path_);
    EXPECT_EQ(Load(text), "");
    EXPECT_STREQ(host_options.screenshot_upload_url, "https://example.invalid/up");
    EXPECT_EQ(Load("[screenshots]\nupload_url = nonsense\n"), Bad(path_, {2}));
}

TEST_F(OptionsTest, Trim) {
    // A writable array and not a literal, since cutting the end off a C string in place means
    // writing a new terminator.
    char text[] = " \t\r\n a b \t\v\f\r\n";
    EXPECT_STREQ(Host_Trim(text), "a b");
    // With nothing but white space the cuts from both ends meet, and the result has to be an empty
    // string.
    char blank[] = " \t ";
    EXPECT_STREQ(Host_Trim(blank), "");
    char high[] = "\xA0x\xA0";  // not white space in any encoding we read
    EXPECT_STREQ(Host_Trim(high), "\xA0x\xA0");
}

// --- writer ---------------------------------------------------------------

TEST_F(OptionsTest, WrittenFileHasItsExactShape) {
    // The default bindings are the platform's, so fixed ones are set to make the text predictable:
    // keys 4 to 19 and buttons 0 to 15 for the sixteen pad slots, and "none" for the five extra
    // slots, 0 for a key and -1 for a button.
    for (int i = 0; i < kHostBindingSlots; ++i) {
        host_options.keys[i] = i < kHostPadSlots ? 4 + i : 0;
        host_options.buttons[i] = i < kHostPadSlots ? i : -1;
    }
    CopyText(host_options.discs[0], "/games/nyra/disc1.bin");
    UseUserFile(dir_ / "vorlane-nyra.toml");
    ASSERT_EQ(Host_SaveOptions(), 1);
    // Spelled out in full, so that a change in the order of sections, the blank lines between them
    // or the form of a value shows here. Settings equal to their defaults are written too, and so
    // are empty strings.
    const std::string golden =
        "# Vorlane Nyra desktop preferences\n"
        "[graphics]\n"
        "internal_resolution = 1\n"
        "fullscreen = false\n"
        "square_pixels = false\n"
        "disable_dithering = false\n"
        "geometry_correction = true\n"
        "frame_interpolation = false\n"
        "antialiasing = false\n"
        "model_filtering = false\n"
        "widescreen = false\n"
        "dynamic_lighting = false\n"
        "effect_geometry_correction = false\n"
        "\n[audio]\nvolume = 100\n"
        "\n[game]\nspeed = 2\nspeed_toggle = false\n"
        "\n[controls]\nfield_run_threshold = 85\n"
        "\n[discs]\ndisc1 = \"/games/nyra/disc1.bin\"\ndisc2 = \"\"\n"
        "\n[mods]\nhd_backgrounds = true\n"
        "\n[screenshots]\nauto_upload = true\nupload_url = \"\"\n"
        "\n[keyboard]\n"
        "L2 = 4\nR2 = 5\nL1 = 6\nR1 = 7\nTriangle = 8\nCircle = 9\nCross = 10\nSquare = 11\nSelect = 12\n"
        "L3 = 13\nR3 = 14\nStart = 15\nUp = 16\nRight = 17\nDown = 18\nLeft = 19\n"
        "Speed = 0\nScreenshot = 0\nSettings = 0\nSettings2 = 0\nMods = 0\n"
        "\n[controller]\n"
        "L2 = 0\nR2 = 1\nL1 = 2\nR1 = 3\nTriangle = 4\nCircle = 5\nCross = 6\nSquare = 7\nSelect = 8\n"
        "L3 = 9\nR3 = 10\nStart = 11\nUp = 12\nRight = 13\nDown = 14\nLeft = 15\n"
        "Speed = -1\nScreenshot = -1\nSettings = -1\nSettings2 = -1\nMods = -1\n";
    EXPECT_EQ(ReadText(dir_ / "vorlane-nyra.toml"), golden);
}

// Runs the string writer on a stream in memory and returns exactly the bytes it produced, quotes
// included.
std::string WriteToText(const char* text) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* s = open_memstream(&buffer, &size);
    Host_WriteString(s, text);
    // open_memstream sets `buffer` and `size` for good only once the stream is closed or flushed,
    // so the close has to come before they are used. The buffer then belongs to the caller, who
    // frees it.
    std::fclose(s);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

TEST_F(OptionsTest, StringWriterEscapes) {
    EXPECT_EQ(WriteToText("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(WriteToText("\n\r\t"), R"("\n\r\t")");
    // Control characters without a short escape, and DEL, take the six-character form with capital
    // hex digits.
    EXPECT_EQ(WriteToText("\x01\x1F\x7F"), R"("\u0001\u001F\u007F")");
    // Bytes from 0x80 up go out as they are, even where they are not valid UTF-8, so a path on
    // disk keeps its exact bytes.
    EXPECT_EQ(WriteToText("\xC3\xA9\xFF"), "\"\xC3\xA9\xFF\"");
    EXPECT_EQ(WriteToText(""), "\"\"");
}

// Paths only a careful writer gets through: quotes, backslashes, white space
// controls, other control bytes, DEL and multi-byte characters.
const char* const kAwkwardPaths[] = {
    "C:\\Games\\\"Nyra\"\\disc 1.bin",
    "/tmp/new\nline\r\tand\x01\x1B[0m\x7F",
    "/spiele/Lösung/ディスク 2.bin",
    "'single' # not a comment = [section]",
};

// Fills the record with values other than the defaults.
void FillRecord(const char* disc1, const char* disc2, const char* url) {
    HostOptions& o = host_options;
    // Even and in range, so the reader gives it back unchanged; an odd value such as 5 would be
    // raised and the records would differ.
    o.scale = 6;
    o.volume = 35;
    o.aspect = 1;
    o.dither = 1;
    o.geometry_correction = 0;
    o.frame_interpolation = 1;
    o.antialiasing = 1;
    o.model_filtering = 1;
    o.widescreen = 1;
    o.dynamic_lighting = 1;
    o.effect_geometry_correction = 1;
    o.hd_backgrounds = 0;
    o.fullscreen = 1;
    o.speed_factor = 3;
    o.speed_toggle = 1;
    o.analog_run_threshold = 60;
    // Gives the slots values that are in range and tell them apart: keys 100 to 115 and buttons 27
    // down to 12 for the pad. The extra slots alternate between bound and none: slots 16, 18 and
    // 20 get keys 216, 218 and 220 and buttons 16, 18 and 20, while 17 and 19 get 0 and -1.
    for (int i = 0; i < kHostBindingSlots; ++i) {
        o.keys[i] = i < kHostPadSlots ? 100 + i : (i % 2 ? 0 : 200 + i);
        o.buttons[i] = i < kHostPadSlots ? 27 - i : (i % 2 ? -1 : i);
    }
    o.screenshot_auto_upload = 0;
    CopyText(o.discs[0], disc1);
    CopyText(o.discs[1], disc2);
    CopyText(o.screenshot_upload_url, url);
}

// Compares field by field because the bytes after a string's terminator may differ between equal
// records. `enabled` and `user_file` are left out, as they are not settings in the file. A new
// setting has to be added here and in FillRecord, or the read-back tests will not cover it.
void ExpectSameRecord(const HostOptions& a, const HostOptions& b) {
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.volume, b.volume);
    EXPECT_EQ(a.aspect, b.aspect);
    EXPECT_EQ(a.dither, b.dither);
    EXPECT_EQ(a.geometry_correction, b.geometry_correction);
    EXPECT_EQ(a.frame_interpolation, b.frame_interpolation);
    EXPECT_EQ(a.antialiasing, b.antialiasing);
    EXPECT_EQ(a.model_filtering, b.model_filtering);
    EXPECT_EQ(a.widescreen, b.widescreen);
    EXPECT_EQ(a.dynamic_lighting, b.dynamic_lighting);
    EXPECT_EQ(a.effect_geometry_correction, b.effect_geometry_correction);
    EXPECT_EQ(a.hd_backgrounds, b.hd_backgrounds);
    EXPECT_EQ(a.fullscreen, b.fullscreen);
    EXPECT_EQ(a.speed_factor, b.speed_factor);
    EXPECT_EQ(a.speed_toggle, b.speed_toggle);
    EXPECT_EQ(a.analog_run_threshold, b.analog_run_threshold);
    for (int i = 0; i < kHostBindingSlots; ++i) {
        EXPECT_EQ(a.keys[i], b.keys[i]) << host_button_names[i];
        EXPECT_EQ(a.buttons[i], b.buttons[i]) << host_button_names[i];
    }
    EXPECT_EQ(a.screenshot_auto_upload, b.screenshot_auto_upload);
    EXPECT_STREQ(a.screenshot_upload_url, b.screenshot_upload_url);
    EXPECT_STREQ(a.discs[0], b.discs[0]);
    EXPECT_STREQ(a.discs[1], b.discs[1]);
}

TEST_F(OptionsTest, OurReaderReadsBackWhatWasWritten) {
    const std::string file = dir_ / "vorlane-nyra.toml";
    const char* const paths[][2] = {
        {kAwkwardPaths[0], kAwkwardPaths[1]},
        {kAwkwardPaths[2], kAwkwardPaths[3]},
        // Not UTF-8: paths are bytes, and only this reader needs to take them.
        {"/media/\xFF\xFE\x80/disc.bin", "\xC3"},
    };
    for (const auto& pair : paths) {
        SCOPED_TRACE(pair[0]);
        UseUserFile(file);
        FillRecord(pair[0], pair[1], pair[1]);
        // A full copy taken before the save, since the live record is reset and filled again from
        // the file.
        const HostOptions written = host_options;
        ASSERT_EQ(Host_SaveOptions(), 1);
        Host_InitOptions(0);
        // Host_InitOptions keeps the disc paths. Left in place, they would match `written` even if
        // the file had lost them.
        host_options.discs[0][0] = host_options.discs[1][0] = '\0';
        // Needed again after the reset, so that the upload address is read from this file.
        UseUserFile(file);
        EXPECT_EQ(LoadFile(file), "");
        ExpectSameRecord(host_options, written);
    }
}

// Strings of control characters and DEL, written as six-character escapes,
// make the longest lines the writer produces; they read back too.
TEST_F(OptionsTest, LongestWrittenLinesReadBack) {
    const std::string file = dir_ / "vorlane-nyra.toml";
    // Each of these characters takes six in the file, so the upload address makes the longest
    // line: 13 for "upload_url = ", 2 quotes and 4095 * 6 = 24570, together 24585. The reader's
    // line limit must not fall below that; if kHostPathMax grows, the limit and the long-line
    // cases of ReaderTakesAndRefusesValues have to follow.
    const std::string controls(kHostPathMax - 1, '\x01');
    const std::string dels(kHostPathMax - 1, '\x7F');
    UseUserFile(file);
    FillRecord(dels.c_str(), "/games/two.bin", controls.c_str());
    const HostOptions written = host_options;
    ASSERT_EQ(Host_SaveOptions(), 1);
    Host_InitOptions(0);
    UseUserFile(file);
    // A line over the reader's limit would be reported here, so the empty output is as much a part
    // of the check as the comparison after it.
    EXPECT_EQ(LoadFile(file), "");
    ExpectSameRecord(host_options, written);
}

TEST_F(OptionsTest, OtherTomlReadersAgreeWithTheWriter) {
    const std::string file = dir_ / "vorlane-nyra.toml";
    UseUserFile(file);
    // Only the paths that are valid UTF-8 are used, because TOML files must be UTF-8 and other
    // readers may refuse anything else.
    FillRecord(kAwkwardPaths[0], kAwkwardPaths[1], kAwkwardPaths[2]);
    ASSERT_EQ(Host_SaveOptions(), 1);

    toml::table doc;
    try {
        doc = toml::parse_file(file);
    } catch (const toml::parse_error& e) {
        FAIL() << "toml++ refused the file: " << e.description();
    }
    // The fallback "?" equals none of the paths, so a missing key, or one that is not a string,
    // fails the comparison.
    EXPECT_EQ(doc["discs"]["disc1"].value_or(std::string("?")), kAwkwardPaths[0]);
    EXPECT_EQ(doc["discs"]["disc2"].value_or(std::string("?")), kAwkwardPaths[1]);
    EXPECT_EQ(doc["screenshots"]["upload_url"].value_or(std::string("?")), kAwkwardPaths[2]);
    EXPECT_EQ(doc["graphics"]["internal_resolution"].value_or(0), 6);
    EXPECT_EQ(doc["graphics"]["widescreen"].value_or(false), true);
    // Mods is slot 20, for which FillRecord sets button 20.
    EXPECT_EQ(doc["controller"]["Mods"].value_or(0), 20);
    // The number of keys shows that no slot was left out; TOML does not allow the same key twice,
    // so the parse above has already ruled out repeats.
    EXPECT_EQ(doc["keyboard"].as_table()->size(), size_t(kHostBindingSlots));

    // The reader of the desktop's own scripting language: prints the strings
    // as UTF-8 hex and two numbers, or fails.
    const std::string script = dir_ / "check.py";
    WriteText(script,
          "import sys, tomllib\n"
          "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
          "for v in (d['discs']['disc1'], d['discs']['disc2'], d['screenshots']['upload_url']):\n"
          "    print(v.encode('utf-8').hex())\n"
          "print(d['audio']['volume'], d['controller']['Settings'], len(d['controller']))\n");
    // The quotes keep the paths whole in the shell. Error output is joined to the normal output,
    // so that a traceback ends up in `printed` and is shown if the next check on the exit status
    // fails.
    const std::string command = std::string(testcmd::kPython) + " '" + script + "' '" + file + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe)) printed += chunk;
    // pclose gives the command's wait status, which is 0 only if the interpreter ran and ended
    // normally with exit code 0.
    ASSERT_EQ(::pclose(pipe), 0) << printed;
    auto hex = [](const std::string& s) {
        std::string out;
        char two[3];
        // The bytes must be unsigned here: as a negative char, 0xC3 would be widened to ffffffc3
        // and cut to "ff" by the three-byte buffer.
        for (unsigned char c : s) {
            std::snprintf(two, sizeof two, "%02x", c);
            out += two;
        }
        return out;
    };
    // The last line holds the volume 35 from FillRecord, button 18 for Settings (slot 18) and the
    // 21 keys of the controller section.
    EXPECT_EQ(printed, hex(kAwkwardPaths[0]) + "\n" + hex(kAwkwardPaths[1]) + "\n" + hex(kAwkwardPaths[2]) +
                           "\n35 18 21\n");
}

// --- saving ---------------------------------------------------------------

TEST_F(OptionsTest, SaveNeedsEnabledAndAFile) {
    const std::string file = dir_ / "vorlane-nyra.toml";
    // The name is set directly because UseUserFile would also set `enabled`. The two conditions
    // are then taken away one at a time, and neither save may create a file.
    CopyText(host_options.user_file, file);
    host_options.enabled = 0;
    EXPECT_EQ(Host_SaveOptions(), 0);
    host_options.enabled = 1;
    host_options.user_file[0] = '\0';
    EXPECT_EQ(Host_SaveOptions(), 0);
    EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(OptionsTest, SavedFileIsPrivateAndReplacesTheOld) {
    const std::string file = dir_ / "vorlane-nyra.toml";
    WriteText(file, "old");
    // The old file starts readable by everyone, so the 0600 below shows that the mode does not
    // carry over from the file being replaced.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    UseUserFile(file);
    ASSERT_EQ(Host_SaveOptions(), 1);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(ReadText(file).rfind("# Vorlane Nyra desktop preferences\n", 0), 0u);
    // The old text was never loaded in this run, so the save has noted nothing that would be lost:
    // there is no .bak here, and no .tmp either.
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"vorlane-nyra.toml"});
}

TEST_F(OptionsTest, FailedSaveKeepsTheOldFile) {
    using hostcfg::FailingFs;
    using hostcfg::FailingStep;
    const std::string file = dir_ / "vorlane-nyra.toml";
    // These steps come after the temporary file has been opened, so each failure leaves one behind
    // unless the save removes it.
    for (FailingStep f : {FailingStep::kWrite, FailingStep::kFsync, FailingStep::kClose, FailingStep::kRename}) {
        SCOPED_TRACE(static_cast<int>(f));
        WriteText(file, "old contents\n");
        UseUserFile(file);
        FailingFs::Install(f, EIO);
        EXPECT_EQ(Host_SaveOptions(), 0);
        FailingFs::Restore();
        EXPECT_EQ(ReadText(file), "old contents\n");
        EXPECT_FALSE(Exists(file + ".tmp"));
    }
}

// --- what a rewrite would lose ---------------------------------------------

std::string Utf16Le(const std::string& ascii) {
    std::string out;
    // For ASCII the low byte is the character and the high byte is zero. The braces make a string
    // of these two characters; with parentheses they would be taken as a count and a character.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

// The complete message of a failed save. `path` is given as it is to be shown, so a name with a
// line break has to be passed in its escaped form.
std::string CannotSave(const std::string& path, const std::string& reason) {
    return "Cannot save preferences to " + path + ": " + reason + "; changes apply for this session.\n";
}

// The message for a file that failed to load earlier in the run; the save gives the load's error
// as its reason.
std::string Unreadable(const std::string& path, int error) {
    return CannotSave(path, std::string("it cannot be read (") + std::strerror(error) + ") and is left as it is");
}

std::string KeptAs(const std::string& path) {
    return "Preferences: " + path +
           " held lines this version does not read or keep (unknown keys, comments or unreadable text); the old "
           "file is kept as " + path + ".bak.\n";
}

// Saves and returns what was printed.
std::string SaveAndReport(int* result) {
    ::testing::internal::CaptureStderr();
    *result = Host_SaveOptions();
    return ::testing::internal::GetCapturedStderr();
}

// Tells whether a path still names the very same file. A replacement by rename brings another
// inode even if the contents are equal, which comparing text would miss. The default, all zero,
// stands for a path that does not exist.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0;
    bool operator==(const Identity&) const = default;
};
Identity IdentityOf(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link would be seen as a link and not as its
    // target.
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, static_cast<mode_t>(st.st_mode & S_IFMT)};
}

// The configuration home's file as the user left it, read at start-up and
// rewritten twice in the run, then read and rewritten again in a later run:
// what the reader could not take is copied aside before the first rewrite
// drops it, with one warning, and never again; a file that could not be read
// is never replaced.
TEST_F(OptionsTest, RewriteKeepsWhatTheReaderCouldNotTake) {
    using hostcfg::FailingFs;
    using hostcfg::FailingStep;
    // How the file comes to be there and what goes wrong in reading it. The two failing shapes use
    // the injected file system, the directory fails by itself, and kProgramWritten lets
    // Host_SaveOptions make the file.
    enum class Shape { kFile, kDirectory, kOpenFails, kReadFails, kProgramWritten };
    struct Case {
        const char* name;
        Shape shape;
        std::string bytes;
        // Whether the first save must leave a .bak with the old bytes.
        bool backup;
    };
    // Text that loads without loss; the cases that add something to it get their copy because of
    // the addition alone.
    const std::string settings = "[audio]\nvolume = 40\n[discs]\ndisc1 = '/games/one.bin'\n";
    // What counts is whether content would be lost, not whether the text looks the same: "clean by
    // hand" has spaces in the header, mixed line ends, a plus sign and 1 for true, yet needs no
    // copy. Words after a boolean or a header are accepted by the reader but would vanish, so they
    // do. Texts containing NUL are given with their length, as in 7 + 1 + 11 + 1 = 20.
    const Case cases[] = {
        {"directory in its place", Shape::kDirectory, "", false},
        {"open refused", Shape::kOpenFails, settings, false},
        {"read fails", Shape::kReadFails, settings, false},
        {"UTF-16 with BOM", Shape::kFile, "\xFF\xFE" + Utf16Le("[audio]\r\nvolume = 40\r\n"), true},
        {"UTF-16 without BOM", Shape::kFile, Utf16Le("[audio]\nvolume = 40\n"), true},
        {"NUL-separated", Shape::kFile, std::string("[audio]\0volume = 40\0", 20), true},
        {"binary", Shape::kFile, std::string("\x7F" "ELF\x02\x01\x01\0\0\xFF\xC3\x28\n\x90=\x01\n", 17), true},
        {"unknown keys", Shape::kFile, settings + "[future]\nbloom = true\nlevel = 3\n", true},
        {"unknown key in [discs]", Shape::kFile, settings + "disc3 = '/games/three.bin'\n", true},
        {"user comment", Shape::kFile, "# mine, do not touch\n" + settings, true},
        {"comment after a value", Shape::kFile, "[audio]\nvolume = 40 # quieter at night\n", true},
        {"words after a boolean", Shape::kFile, "[graphics]\nfullscreen = true please\n", true},
        {"text after a section", Shape::kFile, "[audio] sound\nvolume = 40\n", true},
        {"refused value", Shape::kFile, "[audio]\nvolume = 400\n", true},
        {"clean by hand", Shape::kFile, "\n  [ audio ]  \r\nvolume=+40\n[graphics]\nfullscreen = 1\n", false},
        {"written by the program", Shape::kProgramWritten, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ScratchDir home("vn-options-home");
        ASSERT_TRUE(home.ok());
        const std::string file = home / "vorlane-nyra.toml";
        const std::string backup = file + ".bak";
        Host_ForgetOptionsNoticesForTest();
        Host_InitOptions(0);
        UseUserFile(file);
        std::string before = c.bytes;
        if (c.shape == Shape::kDirectory) {
            ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
            // With a file inside, the directory cannot simply be removed to make room, and its
            // contents show afterwards that it was left alone.
            WriteText(file + "/inside", "kept");
        } else if (c.shape == Shape::kProgramWritten) {
            // Here the program writes the file first and its text becomes `before`. The reset
            // after it stands for a new run that finds the program's own file.
            host_options.volume = 40;
            ASSERT_EQ(Host_SaveOptions(), 1);
            before = ReadText(file);
            Host_InitOptions(0);
            UseUserFile(file);
        } else {
            WriteText(file, before);
        }
        const Identity identity = IdentityOf(file);

        if (c.shape == Shape::kOpenFails) FailingFs::Install(FailingStep::kOpen, EACCES);
        if (c.shape == Shape::kReadFails) FailingFs::Install(FailingStep::kRead, EIO);
        LoadFile(file);
        // Restored before the saves, so that writing would succeed again. If the file still is not
        // replaced, that is because the save remembers that loading failed.
        FailingFs::Restore();
        // Differs from the 40 in the files and from the default 100, so the text shows whether a
        // save wrote the current record.
        host_options.volume = 75;  // a change made in the run

        const bool unreadable = c.shape == Shape::kDirectory || c.shape == Shape::kOpenFails ||
                                c.shape == Shape::kReadFails;
        // Reading a directory gives EISDIR from the system; the other two are the errors injected
        // above. The value is used only for the unreadable shapes.
        const int error = c.shape == Shape::kDirectory ? EISDIR : c.shape == Shape::kOpenFails ? EACCES : EIO;
        int saved = -1;
        const std::string first = SaveAndReport(&saved);
        // The second save must add no message. It must not make a second copy either: by now the
        // file holds the program's own text, which would overwrite the user's in the .bak compared
        // below.
        const std::string second = SaveAndReport(&saved);
        EXPECT_EQ(saved, unreadable ? 0 : 1);
        EXPECT_EQ(first, unreadable ? Unreadable(file, error) : c.backup ? KeptAs(file) : "");
        EXPECT_EQ(second, "");
        EXPECT_FALSE(Exists(file + ".tmp"));
        if (c.backup) {
            EXPECT_EQ(ReadText(backup), before);
        } else {
            EXPECT_FALSE(Exists(backup));
        }
        if (unreadable) {
            // The same inode shows that nothing was renamed over the file, not even something with
            // equal contents.
            EXPECT_EQ(IdentityOf(file), identity);
            if (c.shape == Shape::kDirectory) {
                EXPECT_EQ(ReadText(file + "/inside"), "kept");
            } else {
                EXPECT_EQ(ReadText(file), before);
            }
            // Nothing was written, so there is no later run to look at.
            continue;
        }

        // The next run finds only what the program wrote: no copy, no word,
        // and the copy of the user's file stays as it was.
        const std::string written = ReadText(file);
        ASSERT_EQ(written.rfind("# Vorlane Nyra desktop preferences\n", 0), 0u);
        EXPECT_NE(written.find("volume = 75\n"), std::string::npos);
        // From here on the case plays a later run: notices forgotten, defaults restored, and the
        // file read anew.
        Host_ForgetOptionsNoticesForTest();
        Host_InitOptions(0);
        UseUserFile(file);
        EXPECT_EQ(LoadFile(file), "");
        EXPECT_EQ(host_options.volume, 75u);
        EXPECT_EQ(SaveAndReport(&saved), "");
        EXPECT_EQ(saved, 1);
        // Reading a file and saving it unchanged must give the same bytes, so repeated runs do not
        // alter it.
        EXPECT_EQ(ReadText(file), written);
        if (c.backup) {
            EXPECT_EQ(ReadText(backup), before);
        } else {
            EXPECT_FALSE(Exists(backup));
        }
    }
}

// The system's open takes a variable argument list and does not match the three-parameter pointer
// of the table, so it needs this wrapper.
int OpenSystem(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// Returning fewer bytes than asked for is normal for read, and callers must go on until it returns
// 0. A request for no bytes stays one.
ssize_t ReadOneByte(int fd, void* data, size_t size) { return ::read(fd, data, size > 0 ? 1 : 0); }

// Editors put a UTF-8 byte-order mark at the start of a file. It is no part
// of the first line; the rewrite neither keeps a copy for it nor writes it.
// A named pipe in place of the options file is not waited on: the defaults
// hold, the reader says why once, and a save leaves the pipe as it is.
TEST_F(OptionsTest, ANamedPipeInPlaceOfTheFileIsNeitherReadNorReplaced) {
    const std::string file = dir_ / "vorlane-nyra.toml";
    ASSERT_TRUE(testenv::MakeFifo(file));
    UseUserFile(file);
    std::string printed;
    // Opening a pipe for reading waits for a writer unless it is opened non-blocking, so a plain
    // open would hang here, and the whole program with it at start-up.
    EXPECT_TRUE(testenv::EndsWithoutAWriter({file}, [&] { printed = LoadFile(file); })) << "waited for a writer";
    EXPECT_EQ(printed, "Preferences: " + file + " is not a regular file; it is not read.\n");
    EXPECT_EQ(host_options.volume, 100u);

    // A changed setting gives the save something worth writing; it must still refuse, and without
    // waiting either.
    host_options.volume = 40;
    int saved = -1;
    std::string told;
    EXPECT_TRUE(testenv::EndsWithoutAWriter({file}, [&] { told = SaveAndReport(&saved); })) << "waited for a writer";
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(told, "Cannot save preferences to " + file +
                        ": it is not a regular file and is left as it is; changes apply for this session.\n");
    struct stat st {};
    // lstat does not open the pipe, so this check cannot wait, and it would show a regular file
    // put in its place.
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(OptionsTest, ByteOrderMarkAtTheStartIsSkipped) {
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string text;
        bool byte_reads;  // the file arrives a byte at a time
    };
    const Case cases[] = {
        {"before a section", mark + "[audio]\nvolume = 40\n", false},
        {"read a byte at a time", mark + "[audio]\nvolume = 40\n", true},
        {"before the program's header", mark + "# Vorlane Nyra desktop preferences\n[audio]\nvolume = 40\n", false},
    };
    // The entries follow the member order open, write, fsync, close, rename, read. The seam keeps
    // a pointer to the table, which therefore must outlive the calls; being static, it does.
    static constexpr HostFsOps kByteReads{OpenSystem, ::write, ::fsync, ::close, ::rename, ReadOneByte};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ScratchDir home("vn-options-home");
        ASSERT_TRUE(home.ok());
        const std::string file = home / "vorlane-nyra.toml";
        Host_ForgetOptionsNoticesForTest();
        Host_InitOptions(0);
        UseUserFile(file);
        WriteText(file, c.text);
        // The three bytes of the mark arrive in three separate reads. A reader that looks for the
        // mark only in what its first read returned would miss it.
        if (c.byte_reads) Host_SetFsForTest(&kByteReads);
        EXPECT_EQ(LoadFile(file), "");
        Host_SetFsForTest(nullptr);
        EXPECT_EQ(host_options.volume, 40u);
        int saved = -1;
        EXPECT_EQ(SaveAndReport(&saved), "");
        EXPECT_EQ(saved, 1);
        // The header is the first thing in the rewritten file and [graphics] follows at once, so
        // neither the mark nor a second header line has been carried over.
        EXPECT_EQ(ReadText(file).rfind("# Vorlane Nyra desktop preferences\n[graphics]\n", 0), 0u);
        EXPECT_FALSE(Exists(file + ".bak"));
    }
    // Anywhere else the bytes are no white space: here they make a key
    // this version does not know, and a line without its section.
    host_options.volume = 100;
    EXPECT_EQ(Load("[audio]\n" + mark + "volume = 40\n"), "");
    EXPECT_EQ(host_options.volume, 100u);
    EXPECT_EQ(Load(" " + mark + "[audio]\nvolume = 40\n"), Bad(path_, {1}));
}

// A copy left by an earlier run is replaced: what this rewrite is about to
// drop is the newer content.
TEST_F(OptionsTest, NewerLostContentReplacesAnOlderCopy) {
    const std::string file = dir_ / "vorlane-nyra.toml";
    WriteText(file + ".bak", "# from an earlier run\n");
    WriteText(file, "# this run's note\n[audio]\nvolume = 40\n");
    UseUserFile(file);
    LoadFile(file);
    int saved = 0;
    // Host_SaveOptions knows of the loss only from the load before it, so the file has to be
    // loaded first.
    EXPECT_EQ(SaveAndReport(&saved), KeptAs(file));
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(ReadText(file + ".bak"), "# this run's note\n[audio]\nvolume = 40\n");
}

// Without its copy the user's file is not replaced.
TEST_F(OptionsTest, FileWhoseCopyCannotBeMadeIsKept) {
    const std::string file = dir_ / "vorlane-nyra.toml";
    const std::string text = "[audio]\nvolume = 40 # mine\n";
    WriteText(file, text);
    // A directory with something in it blocks the copy's name for root as well, where permissions
    // would not.
    ASSERT_EQ(::mkdir((file + ".bak").c_str(), 0700), 0);
    WriteText(file + ".bak/inside", "");
    UseUserFile(file);
    LoadFile(file);
    int saved = -1;
    const std::string printed = SaveAndReport(&saved);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(printed, CannotSave(file, "its old contents could not be kept in " + file + ".bak (" +
                                            std::strerror(EISDIR) + ")"));
    EXPECT_EQ(ReadText(file), text);
    // Still refused the second time, but the reason is not repeated.
    EXPECT_EQ(SaveAndReport(&saved), "");
    EXPECT_EQ(ReadText(file), text);
}

// Each failed save says why, naming the file, once in a run; a headless run
// (options not enabled) never writes and says nothing.
TEST_F(OptionsTest, FailedSaveSaysWhyOnce) {
    using hostcfg::FailingFs;
    using hostcfg::FailingStep;
    struct Case {
        const char* name;
        FailingStep step;
        // Both the error to inject and the one whose text the message must contain.
        int error;
        bool no_folder;
        bool directory;
    };
    // The directory case injects nothing: its EISDIR comes from the system when the new file is to
    // take the directory's place. The file is not loaded in this test, so the reason is the plain
    // error text and not that the file could not be read.
    const Case cases[] = {
        {"disk full", FailingStep::kWrite, ENOSPC, false, false},
        {"read-only folder", FailingStep::kOpen, EROFS, false, false},
        {"rename refused", FailingStep::kRename, EACCES, false, false},
        {"directory in its place", FailingStep::kNone, EISDIR, false, true},
        {"no configuration folder", FailingStep::kNone, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ScratchDir home("vn-options-home");
        ASSERT_TRUE(home.ok());
        const std::string file = home / "vorlane-nyra.toml";
        Host_ForgetOptionsNoticesForTest();
        UseUserFile(c.no_folder ? "" : file);
        if (c.directory) {
            ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
        }
        host_options.enabled = 0;
        int saved = -1;
        // A save that is not enabled must not use up the one notice either: the first enabled save
        // below still has to print it.
        EXPECT_EQ(SaveAndReport(&saved), "");
        host_options.enabled = 1;
        FailingFs::Install(c.step, c.error);
        const std::string first = SaveAndReport(&saved);
        EXPECT_EQ(saved, 0);
        const std::string second = SaveAndReport(&saved);
        EXPECT_EQ(saved, 0);
        FailingFs::Restore();
        if (c.no_folder) {
            EXPECT_EQ(first,
                      "Cannot save preferences: no configuration folder was found (set VN_CONFIG_HOME, or HOME for "
                      "the per-user one); changes apply for this session.\n");
        } else {
            EXPECT_EQ(first, CannotSave(file, std::strerror(c.error)));
        }
        EXPECT_EQ(second, "");
        // Only the directory made above may be there; in the other cases the failed save must not
        // have created the file.
        EXPECT_EQ(Exists(file), c.directory);
        EXPECT_FALSE(Exists(file + ".tmp"));
    }
}

// A file name with a line break cannot split the message.
TEST_F(OptionsTest, MessagesEscapeTheFileName) {
    const std::string file = dir_ / "odd\nname.toml";
    WriteText(file, "[audio]\nvolume = 400\n# mine\n");
    UseUserFile(file);
    // The doubled backslash makes this a backslash followed by the letter n, the form in which
    // messages show the line break.
    const std::string shown = dir_ / "odd\\nname.toml";
    EXPECT_EQ(LoadFile(file), Bad(shown, {2}));
    int saved = 0;
    EXPECT_EQ(SaveAndReport(&saved), KeptAs(shown));
    hostcfg::FailingFs::Install(hostcfg::FailingStep::kWrite, ENOSPC);
    // The save before succeeded and gave the notice about the copy. A failure later in the same
    // run is a different matter and is still reported.
    EXPECT_EQ(SaveAndReport(&saved), CannotSave(shown, std::strerror(ENOSPC)));
    hostcfg::FailingFs::Restore();
}

TEST_F(OptionsTest, OptionsFileCreatesPrivateFiles) {
    const std::string file = dir_ / "made.txt";
    // Opening to read must not create the file.
    EXPECT_EQ(Host_OptionsFile(file.c_str(), "r"), nullptr);
    FILE* w = Host_OptionsFile(file.c_str(), "w");
    ASSERT_NE(w, nullptr);
    std::fputs("one\n", w);
    ASSERT_EQ(std::fclose(w), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    FILE* a = Host_OptionsFile(file.c_str(), "a");
    ASSERT_NE(a, nullptr);
    // Appending has to keep what is there, and opening with "w" again further down has to empty
    // the file although nothing is written.
    std::fputs("two\n", a);
    ASSERT_EQ(std::fclose(a), 0);
    EXPECT_EQ(ReadText(file), "one\ntwo\n");
    FILE* again = Host_OptionsFile(file.c_str(), "w");
    ASSERT_NE(again, nullptr);
    std::fclose(again);
    EXPECT_EQ(ReadText(file), "");
    // Missing folders are not made by this function; the caller gets a null pointer.
    EXPECT_EQ(Host_OptionsFile((dir_ / "no/such/folder.txt").c_str(), "w"), nullptr);
}

// --- start-up ---------------------------------------------------------------

TEST_F(OptionsTest, DefaultsComeFromThePlatform) {
    // These two must survive the call below, which resets the settings around them. That is why
    // the fixture and the read-back tests clear them by hand.
    CopyText(host_options.discs[0], "kept");
    CopyText(host_options.user_file, "kept too");
    Host_InitOptions(0);
    const HostOptions& o = host_options;
    EXPECT_EQ(o.scale, 1u);
    EXPECT_EQ(o.volume, 100u);
    EXPECT_EQ(o.geometry_correction, 1);
    EXPECT_EQ(o.hd_backgrounds, 1);
    EXPECT_EQ(o.screenshot_auto_upload, 1);
    EXPECT_EQ(o.speed_factor, 2u);
    EXPECT_EQ(o.analog_run_threshold, 85u);
    EXPECT_EQ(o.enabled, 0);
    for (int i = 0; i < kHostBindingSlots; ++i) {
        // The sixteen pad slots take whatever the platform has bound; the extra slots start
        // unbound, with 0 for a key and -1 for a button.
        EXPECT_EQ(o.keys[i], i < kHostPadSlots ? Lumo_GetKeyboardBinding_SDL3(i) : 0) << i;
        EXPECT_EQ(o.buttons[i], i < kHostPadSlots ? Lumo_GetGamepadBinding_SDL3(i) : -1) << i;
    }
    EXPECT_STREQ(o.discs[0], "kept");
    EXPECT_STREQ(o.user_file, "kept too");
}

// Starts with the files read; the reader's complaints among what was printed
// (the memory-card set-up after it has its own lines).
std::string InitAndReport() {
    ::testing::internal::CaptureStderr();
    Host_InitOptions(1);
    std::istringstream printed(::testing::internal::GetCapturedStderr());
    std::string complaints;
    for (std::string line; std::getline(printed, line);) {
        // getline drops the line break, so it is put back to make the result comparable with what
        // Bad() builds.
        if (line.find(": invalid preference") != std::string::npos) complaints += line + "\n";
    }
    return complaints;
}

TEST_F(OptionsTest, StartUpReadsWorkingDirectoryThenConfigurationHome) {
    testenv::ScratchDir work("vn-options-cwd");
    ASSERT_TRUE(work.ok());
    WriteText(work / "vorlane-nyra.toml",
          "[graphics]\ninternal_resolution = 2\n[audio]\nvolume = 10\n"
          "[screenshots]\nupload_url = \"https://elsewhere.invalid/\"\n");
    // Two levels that do not exist yet, so start-up has to create both the folder and its parent.
    const std::string home = dir_ / "config/nested";
    setenv("VN_CONFIG_HOME", home.c_str(), 1);
    WorkingDirectory cwd(work.path());

    // A headless start reads nothing.
    Host_InitOptions(0);
    EXPECT_EQ(host_options.volume, 100u);
    // A headless start must not create the folder either.
    EXPECT_FALSE(Exists(home));

    // The working directory's file sets an upload address, which is passed over without a
    // complaint; its other settings count.
    EXPECT_EQ(InitAndReport(), "");
    EXPECT_EQ(std::string(host_options.user_file), home + "/vorlane-nyra.toml");
    struct stat st {};
    ASSERT_EQ(::stat(home.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(host_options.volume, 10u);
    EXPECT_EQ(host_options.scale, 2u);
    EXPECT_STREQ(host_options.screenshot_upload_url, "");
    EXPECT_EQ(host_options.enabled, 1);

    WriteText(host_options.user_file, "[audio]\nvolume = 20\n[screenshots]\nupload_url = 'https://mine.invalid/'\n");
    Host_InitOptions(1);
    // The configuration home's file is read second and wins with 20. It does not name the scale,
    // so the 2 from the working directory's file stays.
    EXPECT_EQ(host_options.volume, 20u);
    EXPECT_EQ(host_options.scale, 2u);
    EXPECT_STREQ(host_options.screenshot_upload_url, "https://mine.invalid/");
    // Reported with the path it was read under.
    WriteText(host_options.user_file, "[audio]\nvolume = 300\n");
    EXPECT_EQ(InitAndReport(), Bad(home + "/vorlane-nyra.toml", {2}));
    // 300 is refused, so the value falls back to the 10 that the working directory's file has just
    // set. It is neither the default 100 nor the 20 of the start before, since each start begins
    // from the defaults.
    EXPECT_EQ(host_options.volume, 10u);
}

TEST_F(OptionsTest, NoConfigurationHomeMeansNothingIsSaved) {
    // A plain file where the per-user folders would have to be made.
    const std::string blocker = dir_ / "blocker";
    // Making a folder below a plain file fails with ENOTDIR, for root as well, so the outcome does
    // not depend on who runs the test.
    WriteText(blocker, "");
    unsetenv("VN_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    setenv("HOME", blocker.c_str(), 1);
    testenv::ScratchDir work("vn-options-cwd");
    ASSERT_TRUE(work.ok());
    WorkingDirectory cwd(work.path());
    // The notice about memory cards is expected below, so one given earlier in the process must
    // not suppress it.
    Host_ResetCardNoticeForTest();
    ::testing::internal::CaptureStderr();
    Host_InitOptions(1);
    // No file was read; the memory cards stay in the default places, which
    // the player is told about.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cannot prepare user memory cards (" + blocker + "/Vorlane Nyra/: " + std::strerror(ENOTDIR) +
                  "); legacy cards remain in use: " + work / "bu00" + " and " + work / "bu10" + ".\n");
    EXPECT_STREQ(host_options.user_file, "");
    EXPECT_EQ(Host_SaveOptions(), 0);
    // The working directory is no fallback for saving: with no folder for the file, nothing is
    // written there.
    EXPECT_TRUE(work.Entries().empty());
}

// A per-user folder that cannot be made (a read-only home; as root, a file
// where the folder must be) is named with the reason; only without HOME is
// there no folder at all.
TEST_F(OptionsTest, SaveWithoutConfigurationFolderSaysWhy) {
    // Not among the variables that the fixture keeps, although this test unsets it.
    testenv::SavedEnv data{"XDG_DATA_HOME"};
    const std::string home = dir_ / "home";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    WriteText(home + "/.config", "");
    const std::string none =
        "no configuration folder was found (set VN_CONFIG_HOME, or HOME for the per-user one)";
    struct Case {
        const char* name;
        const char* home;  // null: unset
        std::string why;
    };
    const Case cases[] = {
        {"file in place of ~/.config", home.c_str(),
         "the configuration folder " + home + "/.config/Vorlane Nyra/ could not be created (" +
             std::strerror(ENOTDIR) + ")"},
        {"no HOME", nullptr, none},
    };
    testenv::ScratchDir work("vn-options-cwd");
    ASSERT_TRUE(work.ok());
    WorkingDirectory cwd(work.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With these three gone, HOME alone decides where the folder would be.
        unsetenv("VN_CONFIG_HOME");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        Host_ForgetOptionsNoticesForTest();
        ::testing::internal::CaptureStderr();
        Host_InitOptions(1);
        ::testing::internal::GetCapturedStderr();
        EXPECT_STREQ(host_options.user_file, "");
        ::testing::internal::CaptureStderr();
        // Start-up leaves user_file empty in both cases, so the save must have kept the reason
        // found then in order to tell them apart.
        EXPECT_EQ(Host_SaveOptions(), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Cannot save preferences: " + c.why + "; changes apply for this session.\n");
    }
}

TEST_F(OptionsTest, PerUserFolderHoldsTheFileWithoutConfigHomeVariable) {
    testenv::SavedEnv data{"XDG_DATA_HOME"};
    unsetenv("VN_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    const std::string file = dir_ / "config/Vorlane Nyra/vorlane-nyra.toml";
    testenv::ScratchDir work("vn-options-cwd");
    ASSERT_TRUE(work.ok());
    WorkingDirectory cwd(work.path());
    ::testing::internal::CaptureStderr();
    Host_InitOptions(1);
    ::testing::internal::GetCapturedStderr();
    // Without VN_CONFIG_HOME the file goes into a "Vorlane Nyra" folder below XDG_CONFIG_HOME.
    // Neither level exists beforehand, so start-up must have made them for the save to succeed.
    EXPECT_EQ(std::string(host_options.user_file), file);
    ASSERT_EQ(Host_SaveOptions(), 1);
    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(work.Entries().empty());
}

// --- applying ---------------------------------------------------------------

std::vector<std::string> s_calls;
// Adds one entry such as "volume(55)", so that order and arguments can be compared as a list of
// strings.
void Note(const char* name, long value) { s_calls.push_back(std::string(name) + "(" + std::to_string(value) + ")"); }

// Stands in for the renderer, audio and input. The entries are matched to HostApplyTargets by
// position, so they must follow its order. The lambdas capture nothing and so can be plain
// function pointers, which is why the calls are collected in a global. The getters answer with
// values unlike those that ApplyPushesInOrder sets, for example 3 for a scale of 4, so that
// reading back is visible.
const HostApplyTargets kRecorder{
    [](int scancode, int button) {
        s_calls.push_back("mods(" + std::to_string(scancode) + "," + std::to_string(button) + ")");
    },
    [](int v) { return Note("resolution", v), 0; },
    [](int v) { return Note("aspect", v), 0; },
    [](int v) { return Note("dither", v), 0; },
    [](int v) { return Note("interpolation", v), 0; },
    [](int v) { return Note("geometry", v), 0; },
    [](int v) { return Note("antialiasing", v), 0; },
    [](int v) { return Note("filtering", v), 0; },
    [](int v) { return Note("lighting", v), 0; },
    [](int v) { return Note("effect_geometry", v), 0; },
    []() { return Note("get_resolution", 0), 3u; },
    []() { return Note("get_antialiasing", 0), 0; },
    []() { return Note("get_geometry", 0), 1; },
    []() { return Note("get_filtering", 0), 0; },
    []() { return Note("get_lighting", 0), 1; },
    []() { return Note("get_effect_geometry", 0), 0; },
    [](int v) { return Note("widescreen", v), 0; },
    [](uint32_t v) { return Note("volume", v), 0; },
    [](int button, int v) {
        // Only the first and last pad slot are noted, which keeps the list short and still shows
        // that the loop covers the range from 0 to 15.
        if (button == 0 || button == 15) Note(button ? "key15" : "key0", v);
        return 0;
    },
    [](int button, int v) {
        if (button == 0 || button == 15) Note(button ? "pad15" : "pad0", v);
        return 0;
    },
    [](int v) { return Note("fullscreen", v), 1; },
};

TEST_F(OptionsTest, ApplyPushesInOrder) {
    HostOptions& o = host_options;
    o.analog_run_threshold = 42;
    o.keys[kHostSlotMods] = 77;
    o.buttons[kHostSlotMods] = 9;
    o.scale = 4;
    o.aspect = 1;
    o.widescreen = 1;
    o.dither = 1;
    o.frame_interpolation = 1;
    o.geometry_correction = 0;
    o.antialiasing = 1;
    o.model_filtering = 1;
    o.dynamic_lighting = 0;
    o.effect_geometry_correction = 1;
    o.volume = 55;
    o.keys[0] = 4;
    o.keys[15] = 5;
    o.buttons[0] = 26;
    o.buttons[15] = 27;
    o.fullscreen = 1;
    Host_SetApplyTargetsForTest(&kRecorder);

    s_calls.clear();
    // Set to something other than 42, so the check after the call can only pass if
    // Host_ApplyOptions wrote it.
    g_FieldAnalogRunThreshold = 0;
    Host_ApplyOptions(nullptr);
    EXPECT_EQ(g_FieldAnalogRunThreshold, 42);
    // `aspect` is 1 in the record but goes out as 0, because widescreen is on and overrides it.
    const std::vector<std::string> before_window = {
        "mods(77,9)",   "resolution(4)", "aspect(0)",           "dither(1)",     "interpolation(1)",
        "geometry(0)",  "antialiasing(1)", "filtering(1)",      "lighting(0)",   "effect_geometry(1)",
        "widescreen(1)", "volume(55)",   "key0(4)",             "pad0(26)",      "key15(5)",
        "pad15(27)"};
    EXPECT_EQ(s_calls, before_window);
    // Nothing read back without a window.
    EXPECT_EQ(o.scale, 4u);

    s_calls.clear();
    // Any address that is not null will do, as the recorder's functions take no window. This holds
    // as long as Host_ApplyOptions itself does not use the window for anything but the null test.
    int window_stand_in = 0;
    Host_ApplyOptions(reinterpret_cast<SDL_Window*>(&window_stand_in));
    // With a window, the six getters run after the renderer has been given its settings and before
    // widescreen, volume and bindings; fullscreen comes last.
    const std::vector<std::string> with_window = {
        "mods(77,9)",        "resolution(4)",     "aspect(0)",       "dither(1)",
        "interpolation(1)",  "geometry(0)",       "antialiasing(1)", "filtering(1)",
        "lighting(0)",       "effect_geometry(1)", "get_resolution(0)", "get_antialiasing(0)",
        "get_geometry(0)",   "get_filtering(0)",  "get_lighting(0)", "get_effect_geometry(0)",
        "widescreen(1)",     "volume(55)",        "key0(4)",         "pad0(26)",
        "key15(5)",          "pad15(27)",         "fullscreen(1)"};
    EXPECT_EQ(s_calls, with_window);
    // The record shows what the renderer took.
    EXPECT_EQ(o.scale, 3u);
    EXPECT_EQ(o.antialiasing, 0);
    EXPECT_EQ(o.geometry_correction, 1);
    EXPECT_EQ(o.model_filtering, 0);
    EXPECT_EQ(o.dynamic_lighting, 1);
    EXPECT_EQ(o.effect_geometry_correction, 0);

    // Without widescreen the aspect setting goes through.
    o.widescreen = 0;
    s_calls.clear();
    Host_ApplyOptions(nullptr);
    // Guards the index below: the aspect call is third, after mods and resolution.
    ASSERT_GE(s_calls.size(), 3u);
    EXPECT_EQ(s_calls[2], "aspect(1)");
}

TEST_F(OptionsTest, ApplyReachesThePlatform) {
    host_options.keys[0] = 4;
    host_options.keys[11] = 44;
    host_options.analog_run_threshold = 70;
    // No recorder is installed here, so the calls go to the platform itself and the bindings can
    // be read back from it. TearDown resets them.
    Host_ApplyOptions(nullptr);
    EXPECT_EQ(Lumo_GetKeyboardBinding_SDL3(0), 4);
    EXPECT_EQ(Lumo_GetKeyboardBinding_SDL3(11), 44);
    EXPECT_EQ(g_FieldAnalogRunThreshold, 70);
}

}  // namespace
