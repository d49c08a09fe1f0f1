// Where the program keeps the user's files: portable mode beside the program
// or the per-user folders, moving between them, the memory-card paths and the
// one-time import of saves from the places older versions used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot/host/host_fs.h"
#include "boot/host/host_storage.h"
#include "env_fixture.h"
#include "boot/host/host_options.h"
#include "lumo/os.h"
#include "save/save.h"
#include "scratch_dir.h"
#include "fifo_guard.h"
#include "file_text.h"

namespace storagetest {
namespace {

using testenv::ReadText;
using testenv::WriteText;

namespace fs = std::filesystem;

// The import tests compare the marker file byte for byte against this text, so the newline belongs
// to it. HeaderLine() takes two off sizeof: one for that newline and one for the terminating NUL.
constexpr char kHeader[] = "# Legacy saves already considered for import\n";

// A save block whose bytes tell saves apart, with its check sum right.
std::string SaveBytes(char fill) {
    std::string block(kSaveBlockSize, fill);
    auto* bytes = reinterpret_cast<uint8_t*>(block.data());
    // The check sum is taken over the whole block with its own four-byte field zeroed, so the
    // field has to be cleared before Save_CalcCrc16 runs. Only two of the four bytes are filled in
    // afterwards; the other two stay zero, and the damage test below relies on a change there
    // being noticed.
    std::memset(bytes + kSaveCrcOffset, 0, 4);
    const uint16_t crc = Save_CalcCrc16(kSaveBlockSize, bytes);
    // The sum is stored low byte first: 0x1234 becomes 0x34 at kSaveCrcOffset and 0x12 in the byte
    // after it.
    bytes[kSaveCrcOffset] = static_cast<uint8_t>(crc);
    bytes[kSaveCrcOffset + 1] = static_cast<uint8_t>(crc >> 8);
    return block;
}

// A save file: a sound block, or `size` bytes of filler for other sizes.
void MakeSave(const std::string& path, char fill, size_t size = 8192) {
    WriteText(path, size == 8192 ? SaveBytes(fill) : std::string(size, fill));
}

// Sets the modification time `offset` seconds from now.
void Touch(const std::string& path, long offset) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += offset;
    // Access and modification time get the same value. Tests pass offsets of many seconds, so that
    // the order of two files does not hang on how fast they were written or on how fine the file
    // system's clock is.
    const struct timespec times[2] = {now, now};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Gives the permission bits together with set-id and sticky bits, or 0 when the path cannot be
// read, so a missing folder fails a comparison with 0700 instead of passing unnoticed.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

bool IsDir(const std::string& path) { return fs::is_directory(path); }
// Looks at the link itself and does not follow it, so a dangling symbolic link still counts as
// something that exists.
bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

std::string Cwd() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Compares what the paths lead to, not their spelling, so a trailing slash or a symbolic link in
// the scratch path makes no difference. A path that does not exist gives false, because the error
// is dropped.
bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return fs::equivalent(a, b, ignored);
}

std::string Env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "<unset>";
}

// Save names: 20 characters starting with the game's save-name prefix.
std::string SaveName(int n) { return "DAZADE-07315SLOT000" + std::to_string(n % 10); }

// The marker's first line, without its newline.
std::string HeaderLine() { return std::string(kHeader, sizeof kHeader - 2); }

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The folder must not be empty, since back() needs a character. Slashes already at the end are
// kept as they are, which lets the card-choice test pass "/bu10//" through unchanged.
std::string Join(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A set is used because the order in which a directory hands out its entries is not fixed, so the
// order of the marker's lines is not either. Repeated lines collapse into one.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

// Each test runs with its own per-user HOME, an empty environment for the
// storage variables, a scratch working directory and a scratch program folder.
class Storage : public ::testing::Test {
protected:
    // The process-wide state (environment, hooks, card mapping, working directory) is put into a
    // known condition here. Fixtures that set VN_CONFIG_HOME must call this first, because it
    // unsets that variable.
    void SetUp() override {
        ASSERT_TRUE(home.ok() && program.ok() && work.ok());
        setenv("HOME", home.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv("VN_CONFIG_HOME");
        // Other tests of this program start the options, which installs the
        // card mapping: every test here starts without it.
        Lumo_AdjustPathCB(nullptr);
        Host_SetFsForTest(nullptr);
        Host_SetMakeFolderForTest(nullptr);
        // The notice about unusable cards is given once per process. Without this reset, a test
        // that expects it would depend on which tests ran before.
        Host_ResetCardNoticeForTest();
        // Must be read before the chdir below, since TearDown goes back to it.
        saved_cwd = Cwd();
        ASSERT_EQ(chdir(work.path().c_str()), 0);
        Host_SetProgramFolderForTest(ProgramDir().c_str());
    }
    // Runs before the fixture's members are destroyed, so the process has already left the scratch
    // working directory when the ScratchDir objects go away.
    void TearDown() override {
        EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
        Host_SetProgramFolderForTest(nullptr);
        Host_SetFsForTest(nullptr);
        Host_SetMakeFolderForTest(nullptr);
        Host_ResetCardNoticeForTest();
        Lumo_AdjustPathCB(nullptr);
    }
    // Ends with a slash, the form Host_ProgramFolder hands out. Config() and Data() end with one
    // too, but Userdata() does not, so tests write Userdata() + "/name" and Config() + "name".
    std::string ProgramDir() const { return program.path() + "/"; }
    std::string Userdata() const { return program / "userdata"; }
    std::string Config() const { return home.path() + "/.config/Vorlane Nyra/"; }
    std::string Data() const { return home.path() + "/.local/share/Vorlane Nyra/"; }
    // The line that announces the compatibility layer's default card places
    // (below the working directory) and why they stay in use.
    std::string Fallback(const std::string& why) const {
        // The / operator binds tighter than +, so each work / "bu00" is a finished path before the
        // text is joined. Tests compare the whole sentence, which ties them to its exact wording.
        return "Cannot prepare user memory cards (" + why + "); legacy cards remain in use: " + work / "bu00" +
               " and " + work / "bu10" + ".\n";
    }

    // Members are built from top to bottom and destroyed in reverse. This one therefore exists
    // before SetUp touches any of the four variables, and goes last, after the scratch folders.
    testenv::SavedEnv env{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "VN_CONFIG_HOME"};
    testenv::ScratchDir home{"vn-home"};
    testenv::ScratchDir program{"vn-program"};
    testenv::ScratchDir work{"vn-work"};
    std::string saved_cwd;
};

// ------------------------------------------------------------ start-up

TEST_F(Storage, UserdataFolderAloneSelectsPortableAndEntersProgramFolder) {
    // Neither the flag nor portable.txt is present here: a folder named userdata beside the
    // program is enough. Tests of moving and of failed copies depend on this rule, because a
    // left-over folder would change the next start.
    ASSERT_TRUE(fs::create_directory(Userdata()));
    ASSERT_EQ(Host_PrepareStorage(0), 0);
    EXPECT_EQ(Env("VN_CONFIG_HOME"), Userdata());
    EXPECT_TRUE(SameFolder(Cwd(), program.path()));
    EXPECT_EQ(Welcome_PortableActive(), 1);
    char out[kHostPathMax];
    ASSERT_EQ(Host_ConfigHome(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), Userdata());
    ASSERT_EQ(Host_DataHome(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), Userdata());
}

// One way of asking for portable mode. The first field becomes the test's name, so it may hold
// only letters, digits and underscores.
struct PortableAsk {
    const char* what;
    int flag;
    bool marker_file;
};

class PortableAsked : public Storage, public ::testing::WithParamInterface<PortableAsk> {};

TEST_P(PortableAsked, CreatesPrivateUserdataAndSwitches) {
    if (GetParam().marker_file) WriteText(program / "portable.txt", "");
    ASSERT_EQ(Host_PrepareStorage(GetParam().flag), 0);
    EXPECT_TRUE(IsDir(Userdata()));
    // The files are the user's own, so the folder is opened to its owner alone.
    EXPECT_EQ(ModeOf(Userdata()), 0700u);
    EXPECT_EQ(Env("VN_CONFIG_HOME"), Userdata());
    EXPECT_TRUE(SameFolder(Cwd(), program.path()));
    EXPECT_EQ(Welcome_PortableActive(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, PortableAsked,
                         ::testing::Values(PortableAsk{"flag", 1, false}, PortableAsk{"portable_txt", 0, true},
                                           PortableAsk{"both", 1, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// Only a file of that name asks for portable mode. A folder is passed over without an error: the
// start succeeds, makes no userdata and stays in the working directory.
TEST_F(Storage, PortableTxtFolderDoesNotAskForPortable) {
    ASSERT_TRUE(fs::create_directory(program / "portable.txt"));
    ASSERT_EQ(Host_PrepareStorage(0), 0);
    EXPECT_FALSE(Exists(Userdata()));
    EXPECT_EQ(Env("VN_CONFIG_HOME"), "<unset>");
    EXPECT_TRUE(SameFolder(Cwd(), work.path()));
}

// A location the user has chosen beats the flag and portable.txt together. That is no failure: the
// result is still 0, and neither a folder nor a change of directory follows.
TEST_F(Storage, UserConfigHomeWinsOverPortable) {
    const std::string mine = home / "mine";
    setenv("VN_CONFIG_HOME", mine.c_str(), 1);
    WriteText(program / "portable.txt", "");
    ASSERT_EQ(Host_PrepareStorage(1), 0);
    EXPECT_EQ(Env("VN_CONFIG_HOME"), mine);
    EXPECT_FALSE(Exists(Userdata()));
    EXPECT_TRUE(SameFolder(Cwd(), work.path()));
    EXPECT_EQ(Welcome_PortableActive(), 0);
}

// If an empty value counted as the user's choice, the portable flag would lose to it, as it does
// in the test above.
TEST_F(Storage, EmptyConfigHomeCountsAsUnset) {
    setenv("VN_CONFIG_HOME", "", 1);
    ASSERT_EQ(Host_PrepareStorage(1), 0);
    EXPECT_EQ(Env("VN_CONFIG_HOME"), Userdata());
}

// The empty override stands for a program folder that cannot be found. Asking for portable mode
// then fails with 1 and prints nothing, while a start that does not ask for it goes on with 0.
TEST_F(Storage, UnknownProgramFolder) {
    Host_SetProgramFolderForTest("");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Host_PrepareStorage(1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Host_PrepareStorage(0), 0);
    EXPECT_EQ(Env("VN_CONFIG_HOME"), "<unset>");
    char out[kHostPathMax];
    EXPECT_EQ(Host_ProgramFolder(out, sizeof out), 0);
}

TEST_F(Storage, UserdataThatCannotBeMadeEndsStartUp) {
    // A plain file where the folder should be makes the set-up fail with ENOTDIR. The variable
    // must stay unset then, so that nothing later takes the unusable place for the user's storage.
    WriteText(Userdata(), "a file in the way");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Host_PrepareStorage(1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Cannot prepare portable storage beside the application: ") + strerror(ENOTDIR) + "\n");
    EXPECT_EQ(Env("VN_CONFIG_HOME"), "<unset>");
}

TEST_F(Storage, PortableActiveComparesCaseSensitively) {
    std::string upper = Userdata();
    // toupper is only defined for values of unsigned char and EOF, hence the parameter type: a
    // path byte above 127 could otherwise arrive as a negative number.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    setenv("VN_CONFIG_HOME", upper.c_str(), 1);
    EXPECT_EQ(Welcome_PortableActive(), 0);
    setenv("VN_CONFIG_HOME", Userdata().c_str(), 1);
    EXPECT_EQ(Welcome_PortableActive(), 1);
}

TEST_F(Storage, ProgramFolderEndsWithSlash) {
    // Given without the final slash, on purpose: the function has to add it.
    Host_SetProgramFolderForTest(program.path().c_str());
    char out[kHostPathMax];
    ASSERT_EQ(Host_ProgramFolder(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), ProgramDir());
    // The capacity counts the terminating NUL. For a result of 21 characters 22 bytes are needed,
    // so a capacity of 21 is refused.
    EXPECT_EQ(Host_ProgramFolder(out, ProgramDir().size()), 0);  // no room for the terminator
}

TEST(StorageProgram, PlatformProgramFolderIsTheTestsFolder) {
    // Null takes the override away, so the platform's own lookup is tested. This test stands
    // outside the Storage fixture because it needs none of its folders.
    Host_SetProgramFolderForTest(nullptr);
    char out[kHostPathMax];
    ASSERT_EQ(Host_ProgramFolder(out, sizeof out), 1);
    const std::string folder = out;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // On Linux /proc/self/exe is a link to the running program; canonical() resolves it, and its
    // parent is the folder to expect.
    EXPECT_TRUE(SameFolder(folder, fs::canonical("/proc/self/exe").parent_path().string()));
}

// The per-user folders follow the base-directory rules; a relative XDG value
// is ignored.
struct UserFolderCase {
    const char* what;
    const char* xdg_config;  // null: unset; "ABS" + path: below the scratch home
    const char* xdg_data;
    const char* config;      // expected, relative to HOME
    const char* data;
};

class UserFolders : public Storage, public ::testing::WithParamInterface<UserFolderCase> {
protected:
    // Null leaves the variable unset, as SetUp left it, and "" sets it to empty. "ABS/cfg" becomes
    // the scratch home followed by "/cfg", because the case table is built before the scratch
    // folder's path is known.
    void Apply(const char* name, const char* value) {
        if (!value) return;
        const std::string v = std::strncmp(value, "ABS", 3) == 0 ? home.path() + (value + 3) : value;
        setenv(name, v.c_str(), 1);
    }
};

// In the "absolute" case the data value ends in a slash and the config value does not, yet both
// results have a single slash before the application's folder. Relative and empty values must give
// the same folders as unset ones.
TEST_P(UserFolders, ChosenAndCreatedPrivate) {
    const UserFolderCase& c = GetParam();
    Apply("XDG_CONFIG_HOME", c.xdg_config);
    Apply("XDG_DATA_HOME", c.xdg_data);
    char out[kHostPathMax];
    ASSERT_EQ(Host_ConfigHome(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), home.path() + c.config);
    EXPECT_EQ(ModeOf(out), 0700u);
    char standard[kHostPathMax];
    // While VN_CONFIG_HOME is unset, the standard folder and the configuration home are the same
    // place. The function takes no capacity, so the buffer has the full kHostPathMax.
    ASSERT_EQ(Welcome_StandardDir(standard), 1);
    EXPECT_EQ(std::string(standard), std::string(out));
    ASSERT_EQ(Host_DataHome(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), home.path() + c.data);
    EXPECT_EQ(ModeOf(out), 0700u);
    // Nothing lands below the working directory.
    EXPECT_TRUE(work.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Xdg, UserFolders,
    ::testing::Values(
        UserFolderCase{"defaults", nullptr, nullptr, "/.config/Vorlane Nyra/", "/.local/share/Vorlane Nyra/"},
        UserFolderCase{"absolute", "ABS/cfg", "ABS/dat/", "/cfg/Vorlane Nyra/", "/dat/Vorlane Nyra/"},
        UserFolderCase{"relative", "rel/cfg", "rel/dat", "/.config/Vorlane Nyra/", "/.local/share/Vorlane Nyra/"},
        UserFolderCase{"empty", "", "", "/.config/Vorlane Nyra/", "/.local/share/Vorlane Nyra/"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Storage, ParentsOfUserFoldersArePrivateToo) {
    char out[kHostPathMax];
    ASSERT_EQ(Host_ConfigHome(out, sizeof out), 1);
    // The parent is looked at as well as the last folder: .config does not exist in the scratch
    // home, so it is made on the way and must not be more open than the folder inside it.
    EXPECT_EQ(ModeOf(home / ".config"), 0700u);
}

TEST_F(Storage, ConfigHomeOverridesUserFoldersButNotStandardDir) {
    const std::string mine = home / "mine";
    setenv("VN_CONFIG_HOME", mine.c_str(), 1);
    char out[kHostPathMax];
    ASSERT_EQ(Host_ConfigHome(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), mine);
    ASSERT_EQ(Host_DataHome(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), mine);
    // The standard folder ignores the override, so the per-user place can still be found while
    // another one is in use.
    ASSERT_EQ(Welcome_StandardDir(out), 1);
    EXPECT_EQ(std::string(out), Config());
    EXPECT_EQ(Host_ConfigHome(out, mine.size()), 0);  // does not fit
}

TEST_F(Storage, NoHomeMeansNoUserFolder) {
    unsetenv("HOME");
    char out[kHostPathMax];
    EXPECT_EQ(Host_ConfigHome(out, sizeof out), 0);
    EXPECT_EQ(Host_DataHome(out, sizeof out), 0);
    EXPECT_EQ(Welcome_StandardDir(out), 0);
    // With no user folder to be had, a card path is declined with -1. An empty path with result 0,
    // as for a name that is refused, would be a different answer.
    EXPECT_EQ(Host_CardPath(out, "bu00:x", sizeof out), -1);
}

// ------------------------------------------------------------ card paths

struct CardCase {
    // Three outcomes are told apart: result 0 with a path is a mapped card file, result 0 with a
    // null path is a card name that was refused and gives an empty string, and -1 means the text
    // is not taken as a card path at all.
    const char* device;
    int result;
    const char* path;  // below DATA/memory-cards/; null: empty result
};

// GoogleTest finds this by argument-dependent lookup and shows the device in its messages; for a
// struct without a printer it would dump raw bytes, pointers included.
void PrintTo(const CardCase& c, std::ostream* os) { *os << '"' << c.device << '"'; }

class CardPaths : public Storage, public ::testing::WithParamInterface<CardCase> {
protected:
    void SetUp() override {
        // The base set-up has to come first because it unsets the variable that the next line
        // sets.
        Storage::SetUp();
        setenv("VN_CONFIG_HOME", data().c_str(), 1);
    }
    std::string data() const { return home / "data"; }
};

TEST_P(CardPaths, Maps) {
    const CardCase& c = GetParam();
    char out[kHostPathMax];
    // Filled with a letter so that a call which leaves the buffer alone cannot pass for one that
    // wrote an empty string.
    std::memset(out, 'Z', sizeof out);
    ASSERT_EQ(Host_CardPath(out, c.device, sizeof out), c.result);
    if (c.result != 0) return;
    if (!c.path) {
        EXPECT_STREQ(out, "");
        return;
    }
    const std::string expected = data() + "/memory-cards/" + c.path;
    EXPECT_EQ(std::string(out), expected);
    // The first four characters of the expected path are the card, for example "bu13" in
    // "bu13/NAME". The card's folder must exist after the call, even though the file named in it
    // does not.
    EXPECT_TRUE(IsDir(data() + "/memory-cards/" + std::string(c.path, 4)));
}

// The 300 letters are more than the 255 bytes that common file systems allow in one name. CardCase
// keeps just a pointer, so the string has to live as long as the test cases and cannot be a
// temporary.
const std::string kLongName = "bu00:" + std::string(300, 'n');

// A bare "bu00:" and the wildcard "bu00:*" both map to the card's folder. Devices outside the two
// cards and texts without the colon are declined with -1, while names that could leave the folder,
// through "..", a slash or a backslash, give an empty path.
INSTANTIATE_TEST_SUITE_P(
    Devices, CardPaths,
    ::testing::Values(CardCase{"bu00:DAZADE-07315SLOT0001", 0, "bu00/DAZADE-07315SLOT0001"},
                      CardCase{"bu13:NAME", 0, "bu13/NAME"}, CardCase{"bu10:NAME", 0, "bu10/NAME"},
                      CardCase{"bu00:*", 0, "bu00/"}, CardCase{"bu00:", 0, "bu00/"},
                      CardCase{"bu04:x", -1, nullptr}, CardCase{"bu20:x", -1, nullptr},
                      CardCase{"bu0", -1, nullptr}, CardCase{"bu00", -1, nullptr}, CardCase{"bu00x", -1, nullptr},
                      CardCase{"cd00:x", -1, nullptr}, CardCase{"", -1, nullptr},
                      CardCase{"bu00:../x", 0, nullptr}, CardCase{"bu00:..", 0, nullptr},
                      CardCase{"bu00:a/b", 0, nullptr}, CardCase{"bu00:/etc", 0, nullptr},
                      CardCase{"bu00:a\\b", 0, nullptr}, CardCase{kLongName.c_str(), 0, nullptr}));

TEST_F(CardPaths, NullDeviceIsNotACardPath) {
    char out[8];
    EXPECT_EQ(Host_CardPath(out, nullptr, sizeof out), -1);
}

TEST_F(CardPaths, SmallCapacities) {
    char out[kHostPathMax];
    std::memset(out, 'Z', sizeof out);
    // With capacity 0 not even the terminator may be written. With capacity 1 there is room for it
    // alone, so the second byte keeps its filler.
    EXPECT_EQ(Host_CardPath(out, "bu00:NAME", 0), 0);
    EXPECT_EQ(out[0], 'Z');  // untouched
    EXPECT_EQ(Host_CardPath(out, "bu00:NAME", 1), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'Z');

    const std::string full = data() + "/memory-cards/bu00/NAME";
    std::memset(out, 'Z', sizeof out);
    // One byte short, since full.size() leaves out the terminator. The result is an empty string
    // and not a cut-off path, which would name a different file.
    EXPECT_EQ(Host_CardPath(out, "bu00:NAME", full.size()), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(Host_CardPath(out, "bu00:NAME", full.size() + 1), 0);
    EXPECT_EQ(std::string(out), full);
}

TEST_F(CardPaths, CardFolderThatCannotBeMadeGivesEmpty) {
    // The file blocks the making of memory-cards/bu00. The device is still a card, so the result
    // stays 0 and the empty path carries the failure.
    WriteText(data() + "/memory-cards", "a file in the way");
    char out[kHostPathMax];
    EXPECT_EQ(Host_CardPath(out, "bu00:NAME", sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST_F(CardPaths, LayerUsesTheMapping) {
    // Installs the mapping by hand; TearDown takes it out again, so it does not reach the next
    // test.
    Lumo_AdjustPathCB(Host_CardPath);
    char out[kHostPathMax];
    Lumo_AdjustPath(out, "bu10:DAZADE-07315SLOT0002", sizeof out);
    EXPECT_EQ(std::string(out), data() + "/memory-cards/bu10/DAZADE-07315SLOT0002");
}

// ------------------------------------------------------------ legacy import

class Import : public Storage {
protected:
    void SetUp() override {
        // The base set-up clears VN_CONFIG_HOME and enters the scratch working directory, where
        // Legacy() places the old saves, so it has to run before the variable is set.
        Storage::SetUp();
        setenv("VN_CONFIG_HOME", Home().c_str(), 1);
    }
    std::string Home() const { return home / "data"; }
    std::string Cards() const { return Home() + "/memory-cards"; }
    std::string Card(const char* card, const std::string& name) const { return Cards() + "/" + card + "/" + name; }
    std::string Marker() const { return Cards() + "/.legacy-imported"; }
    std::string Legacy(const char* card, const std::string& name) const {
        return work / (std::string(card) + "/" + name);
    }

    // Runs the import, keeping what it printed.
    int Run() {
        // GoogleTest allows one stderr capture at a time, so a test must not call Run() inside a
        // capture of its own. `printed` holds the output of the latest run alone; the result is 1
        // when the cards are ready and 0 when the default places stay.
        testing::internal::CaptureStderr();
        const int result = Host_PrepareMemoryCards();
        printed = testing::internal::GetCapturedStderr();
        return result;
    }
    // The added newline makes sure that the message ends where expected, so a line which goes on
    // with more text does not match.
    bool Printed(const std::string& line) const { return printed.find(line + "\n") != std::string::npos; }
    std::string Summary(unsigned imported, unsigned kept) const {
        return "Memory cards: imported " + std::to_string(imported) + " old save(s); kept " + std::to_string(kept) +
               " current save(s) over older copies.";
    }
    std::string Where() const { return "Memory cards: " + Cards() + " (bu00 is card 1, bu10 card 2)"; }
    // Card folders hold saves only: no temporary file is left behind.
    std::vector<std::string> CardEntries(const char* card) const {
        // A card folder that does not exist gives an empty list, the same as an empty folder,
        // because the iterator's error is ignored. Names are sorted since directory order is not
        // fixed.
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& e : fs::directory_iterator(Cards() + "/" + card, ignored))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string printed;
};

// Two old places are searched, the working directory and the program folder, each with a folder
// per card. Four saves with different fill letters show that none lands on the wrong card.
TEST_F(Import, CopiesSavesOfBothCardsFromBothPlacesAndInstallsMapping) {
    MakeSave(Legacy("bu00", SaveName(1)), 'a');
    MakeSave(Legacy("bu10", SaveName(2)), 'b');
    MakeSave(program / ("bu00/" + SaveName(3)), 'c');
    MakeSave(program / ("bu10/" + SaveName(4)), 'd');
    WriteText(Legacy("bu00", "notes.txt"), "not a save, not reported");

    ASSERT_EQ(Run(), 1) << printed;
    EXPECT_EQ(ReadText(Card("bu00", SaveName(1))), SaveBytes('a'));
    EXPECT_EQ(ReadText(Card("bu10", SaveName(2))), SaveBytes('b'));
    EXPECT_EQ(ReadText(Card("bu00", SaveName(3))), SaveBytes('c'));
    EXPECT_EQ(ReadText(Card("bu10", SaveName(4))), SaveBytes('d'));
    EXPECT_EQ(CardEntries("bu00"), (std::vector<std::string>{SaveName(1), SaveName(3)}));
    EXPECT_EQ(CardEntries("bu10"), (std::vector<std::string>{SaveName(2), SaveName(4)}));

    const std::string marker = ReadText(Marker());
    // rfind with position 0 tests whether the text starts with the header.
    EXPECT_EQ(marker.rfind(kHeader, 0), 0u) << marker;
    EXPECT_EQ(Lines(marker), (std::set<std::string>{HeaderLine(), "bu00/" + SaveName(1), "bu10/" + SaveName(2),
                                                    "bu00/" + SaveName(3), "bu10/" + SaveName(4)}));
    // The marker is written under a temporary name and then renamed, and that temporary file must
    // be gone after success.
    EXPECT_FALSE(Exists(Marker() + ".tmp"));
    EXPECT_EQ(printed, Summary(4, 0) + "\n" + Where() + "\n");
    EXPECT_EQ(Lumo_AdjustPathGetCB(), &Host_CardPath);
}

TEST_F(Import, NothingToImportStillInstallsMappingAndWritesMarker) {
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(printed, Where() + "\n");
    // The marker is written even when nothing was found, holding the header alone.
    EXPECT_EQ(ReadText(Marker()), kHeader);
    EXPECT_TRUE(IsDir(Cards() + "/bu00"));
    EXPECT_EQ(Lumo_AdjustPathGetCB(), &Host_CardPath);
}

TEST_F(Import, RefusesWrongSizesAndReportsCardImages) {
    const std::string short_save = Legacy("bu00", SaveName(1));
    const std::string long_save = Legacy("bu10", SaveName(2));
    const std::string folder_save = Legacy("bu00", SaveName(3));
    // The two image names differ in ending and in case, and both must be recognised. Images are
    // reported but not opened or copied.
    const std::string image = Legacy("bu00", "old-card.MCR");
    const std::string other_image = Legacy("bu10", "x.psv");
    MakeSave(short_save, 'a', 4096);
    // One byte too many is refused just like half a block: the size must match exactly.
    MakeSave(long_save, 'b', 8193);
    ASSERT_TRUE(fs::create_directories(folder_save));
    WriteText(image, "card image");
    WriteText(other_image, "card image");
    WriteText(Legacy("bu00", "DAZADE-07315SLOT00010"), "21 characters: passed over");
    WriteText(Legacy("bu00", "SCUS-9999900000000001"), "other game: passed over");

    ASSERT_EQ(Run(), 1) << printed;
    for (const std::string& refused : {short_save, long_save, folder_save})
        EXPECT_TRUE(Printed("Memory cards: " + refused + " is not an 8192-byte Lumo save; not imported.")) << printed;
    for (const std::string& card_image : {image, other_image})
        EXPECT_TRUE(Printed("Memory cards: " + card_image +
                            " is a memory card image, not a Lumo save; open it in the save editor to import its "
                            "saves."))
            << printed;
    // Three refusals, two card images and the closing line with the cards' place make six. The
    // names that are passed over add no line, and with nothing imported or kept there is no
    // summary.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 6) << printed;
    EXPECT_TRUE(CardEntries("bu00").empty());
    EXPECT_TRUE(CardEntries("bu10").empty());
    // Refused files are not listed in the marker, so a later start looks at them again.
    EXPECT_EQ(ReadText(Marker()), kHeader);
}

// When both places hold the same name, the current save wins and the old one is reported as kept.
// The second save has no counterpart and is imported, hence a summary of one and one.
TEST_F(Import, NeverOverwritesCurrentSave) {
    MakeSave(Card("bu00", SaveName(1)), 'n');
    MakeSave(Legacy("bu00", SaveName(1)), 'o');
    MakeSave(Legacy("bu00", SaveName(2)), 'p');

    ASSERT_EQ(Run(), 1) << printed;
    EXPECT_EQ(ReadText(Card("bu00", SaveName(1))), SaveBytes('n'));
    EXPECT_EQ(ReadText(Card("bu00", SaveName(2))), SaveBytes('p'));
    EXPECT_TRUE(Printed("Memory cards: kept " + Card("bu00", SaveName(1)) + "; the save of the same name in " +
                        work.path() + "/bu00 was not imported."))
        << printed;
    EXPECT_TRUE(Printed(Summary(1, 1))) << printed;
}

TEST_F(Import, SecondRunImportsNothingAndLeavesMarkerAlone) {
    MakeSave(Legacy("bu00", SaveName(1)), 'a');
    MakeSave(Legacy("bu10", SaveName(2)), 'b');
    ASSERT_EQ(Run(), 1) << printed;
    const std::string marker = ReadText(Marker());
    // Moving the time into the past makes a rewrite visible even if it happens within the same
    // second. The inode compared below would also reveal a marker replaced by a renamed copy with
    // the same text.
    Touch(Marker(), -100);
    struct stat before {};
    ASSERT_EQ(stat(Marker().c_str(), &before), 0);
    // The player deleted an imported save: it must not come back.
    ASSERT_TRUE(fs::remove(Card("bu00", SaveName(1))));

    ASSERT_EQ(Run(), 1) << printed;
    EXPECT_EQ(printed, Where() + "\n");
    EXPECT_FALSE(Exists(Card("bu00", SaveName(1))));
    EXPECT_EQ(ReadText(Marker()), marker);
    struct stat after {};
    ASSERT_EQ(stat(Marker().c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);  // not rewritten
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(Import, SameFolderAsWorkingDirectoryIsLookedAtOnce) {
    // The working directory and the program folder are now one place. Looking at it twice would
    // meet the save just imported; the expected summary of one imported and none kept shows that
    // this does not happen.
    ASSERT_EQ(chdir(program.path().c_str()), 0);
    MakeSave(program / ("bu00/" + SaveName(1)), 'a');
    ASSERT_EQ(Run(), 1) << printed;
    EXPECT_EQ(printed, Summary(1, 0) + "\n" + Where() + "\n");
}

TEST_F(Import, MarkerWithoutHeaderGetsOneAndKeepsItsLines) {
    // The listed save has no file on the card and still must not be imported: the marker's word is
    // enough. The unfinished line has to be closed before the next one is added, or the two names
    // would run together.
    WriteText(Marker(), "bu00/" + SaveName(1));  // no header, no final newline
    MakeSave(Legacy("bu00", SaveName(1)), 'a');
    MakeSave(Legacy("bu00", SaveName(2)), 'b');
    ASSERT_EQ(Run(), 1) << printed;
    EXPECT_FALSE(Exists(Card("bu00", SaveName(1))));
    EXPECT_TRUE(Exists(Card("bu00", SaveName(2))));
    EXPECT_EQ(ReadText(Marker()), std::string(kHeader) + "bu00/" + SaveName(1) + "\nbu00/" + SaveName(2) + "\n");
}

TEST_F(Import, MarkerLinesAfterANulByteStillCount) {
    // The length of 6 is given because the text holds a NUL: n, o, t, e, NUL, newline. A reader
    // that stopped at the NUL would miss the line after it and import the first save again.
    const std::string marker = std::string(kHeader) + std::string("note\0\n", 6) + "bu00/" + SaveName(1) + "\n";
    WriteText(Marker(), marker);
    MakeSave(Legacy("bu00", SaveName(1)), 'a');
    MakeSave(Legacy("bu00", SaveName(2)), 'b');
    ASSERT_EQ(Run(), 1) << printed;
    EXPECT_FALSE(Exists(Card("bu00", SaveName(1))));
    EXPECT_TRUE(Exists(Card("bu00", SaveName(2))));
    const std::string written = ReadText(Marker());
    EXPECT_EQ(written, marker + "bu00/" + SaveName(2) + "\n");
    // And the next start finds both listed.
    ASSERT_EQ(Run(), 1) << printed;
    EXPECT_EQ(ReadText(Marker()), written);
    EXPECT_EQ(printed, Where() + "\n");
}

TEST_F(Import, EmptyMarkerBlocksSavesNotChangedSince) {
    const std::string old_save = Legacy("bu00", SaveName(1));
    const std::string new_save = Legacy("bu00", SaveName(2));
    MakeSave(old_save, 'o');
    MakeSave(new_save, 'n');
    // The times end up as save one at -1000, marker at +100 and save two at +200 seconds. With an
    // empty marker, a save older than it is taken as already considered, so only the second is
    // imported.
    Touch(old_save, -1000);
    WriteText(Marker(), "");
    // The marker's time is after both saves were made; only the second was
    // changed later.
    Touch(Marker(), 100);
    Touch(new_save, 200);

    ASSERT_EQ(Run(), 1) << printed;
    EXPECT_FALSE(Exists(Card("bu00", SaveName(1))));
    EXPECT_EQ(ReadText(Card("bu00", SaveName(2))), SaveBytes('n'));
    // Both were looked at: the blocked one is listed too.
    EXPECT_EQ(Lines(ReadText(Marker())),
              (std::set<std::string>{HeaderLine(), "bu00/" + SaveName(1), "bu00/" + SaveName(2)}));
}

// Which rename the injected file system refuses.
enum class FailAt { kSecondSave, kMarker };
// The injected functions are plain function pointers and cannot carry state, so the choice and the
// counter live here. Each test case has to set both before it installs the file system.
FailAt s_fail_at;
int s_save_renames;

int FailingRename(const char* from, const char* to) {
    const std::string source = from;
    // The counter comes last in the condition, so it moves only for renames of temporary save
    // files. The first passes and the second fails, which leaves one save in place for the
    // rollback to remove.
    if (s_fail_at == FailAt::kSecondSave && source.find(".vn-save-import-") != std::string::npos &&
        ++s_save_renames == 2)
        return errno = EIO, -1;
    // Matches the last step of the import, when the saves have been copied and only the marker is
    // still to be put in place.
    if (s_fail_at == FailAt::kMarker && EndsWith(source, "/.legacy-imported.tmp")) return errno = ENOSPC, -1;
    return ::rename(from, to);
}
// The system's open takes a variable number of arguments, so its address does not fit a pointer to
// a function with three fixed ones; this wrapper does.
int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// The members are filled by position: open, write, fsync, close, rename, read.
constexpr HostFsOps kFailingFs{SystemOpen, ::write, ::fsync, ::close, FailingRename, ::read};

class ImportRollback : public Import, public ::testing::WithParamInterface<FailAt> {};

TEST_P(ImportRollback, RemovesCopiedSavesAndKeepsMarker) {
    // The marker starts with an entry of its own, so a rollback that merely wrote a new, empty
    // marker would be noticed.
    const std::string marker = std::string(kHeader) + "bu00/DAZADE-07315OTHER001\n";
    WriteText(Marker(), marker);
    // This save was on the card before the import. The rollback may remove the files that this run
    // created and nothing else.
    MakeSave(Card("bu10", SaveName(9)), 'k');  // a current save stays
    MakeSave(Legacy("bu00", SaveName(1)), 'a');
    MakeSave(Legacy("bu00", SaveName(2)), 'b');
    MakeSave(Legacy("bu10", SaveName(3)), 'c');
    s_fail_at = GetParam();
    s_save_renames = 0;
    Host_SetFsForTest(&kFailingFs);

    EXPECT_EQ(Run(), 0);
    // A marker failure is reported with its path and the system's reason, while a failed save
    // gives a general sentence.
    const std::string why = GetParam() == FailAt::kMarker ? Marker() + ": " + std::strerror(ENOSPC)
                                                          : std::string("the legacy saves could not be imported");
    // Only the end is compared, because messages about single saves may come before the fallback
    // line.
    EXPECT_TRUE(EndsWith(printed, Fallback(why))) << printed;
    EXPECT_EQ(printed.find("Memory cards: imported"), std::string::npos) << printed;
    EXPECT_TRUE(CardEntries("bu00").empty());
    EXPECT_EQ(CardEntries("bu10"), (std::vector<std::string>{SaveName(9)}));
    EXPECT_EQ(ReadText(Marker()), marker);
    EXPECT_FALSE(Exists(Marker() + ".tmp"));
    // After a failed import the mapping must not be installed, or the game would look in the new
    // folders and miss the old saves.
    EXPECT_EQ(Lumo_AdjustPathGetCB(), nullptr);

    // With the disk well again the next start imports them all.
    Host_SetFsForTest(nullptr);
    // The marker still lacks the three saves and their copies are gone, so this run starts from
    // the same point as the failed one.
    ASSERT_EQ(Run(), 1) << printed;
    EXPECT_EQ(CardEntries("bu00"), (std::vector<std::string>{SaveName(1), SaveName(2)}));
}

INSTANTIATE_TEST_SUITE_P(Failures, ImportRollback, ::testing::Values(FailAt::kSecondSave, FailAt::kMarker),
                         [](const auto& info) {
                             return std::string(info.param == FailAt::kMarker ? "marker" : "second_save");
                         });

struct UnusableCase {
    const char* what;
    const char* in_the_way;  // a file at this place below the data home
    bool as_folder;
    const char* why;  // below the data home
};

class ImportUnusable : public Import, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(ImportUnusable, KeepsDefaultMapping) {
    const std::string path = Home() + "/" + GetParam().in_the_way;
    if (GetParam().as_folder) {
        ASSERT_TRUE(fs::create_directories(path));
    } else {
        WriteText(path, "in the way");
    }
    MakeSave(Legacy("bu00", SaveName(1)), 'a');
    EXPECT_EQ(Run(), 0);
    // The whole output is compared: the fallback line stands alone, with no summary and no word
    // about the legacy save.
    EXPECT_EQ(printed, Fallback(Home() + "/" + GetParam().why));
    EXPECT_EQ(Lumo_AdjustPathGetCB(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Places, ImportUnusable,
                         ::testing::Values(UnusableCase{"cards_folder_is_a_file", "memory-cards", false,
                                                        "memory-cards/bu00: Not a directory"},
                                           UnusableCase{"marker_is_a_folder", "memory-cards/.legacy-imported", true,
                                                        "memory-cards/.legacy-imported: Is a directory"}),
                         [](const auto& info) { return std::string(info.param.what); });

// A named pipe in place of the marker is not waited on: the start goes on
// with the default cards, as for an unreadable marker, saying why once, and
// the pipe stays.
TEST_F(Import, ANamedPipeInPlaceOfTheMarkerKeepsTheDefaultMapping) {
    MakeSave(Legacy("bu00", SaveName(1)), 'a');
    ASSERT_TRUE(fs::create_directories(Cards()));
    ASSERT_TRUE(testenv::MakeFifo(Marker()));
    // Neither of the two results Run() can give, so a run that did not finish is not mistaken for
    // one that returned 0.
    int ran = -1;
    // Opening a pipe for reading normally blocks until somebody opens it for writing, which would
    // hang the start for good. The guard runs the import and tells whether it ended without such a
    // writer.
    EXPECT_TRUE(testenv::EndsWithoutAWriter({Marker()}, [&] { ran = Run(); })) << "waited for a writer";
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(printed, Fallback(Marker() + ": not a regular file"));
    EXPECT_EQ(Lumo_AdjustPathGetCB(), nullptr);
    EXPECT_TRUE(fs::is_fifo(Marker()));
}

// A legacy save with one byte changed anywhere fails the block's own check
// sum, which the game would refuse to load: it is refused and left out of the
// marker, so that the next start imports the repaired file.
TEST_F(Import, RefusesDamagedSavesUntilTheyAreRepaired) {
    // One way to damage a block: the byte at `at` is XORed with `mask`. Each mask has a single bit
    // set, so the byte is sure to change, and by the least possible amount.
    struct Damage {
        const char* what;
        size_t at;
        uint8_t mask;
    };
    // The case two bytes into the check sum field matters most: those bytes are zero in a sound
    // block, and comparing just the 16-bit sum would overlook a change there.
    const Damage damages[] = {
        {"header", 0x10, 0x01},           {"record", 0x1000, 0x80},
        {"check sum", kSaveCrcOffset, 0x04}, {"high half of the check sum word", kSaveCrcOffset + 2, 0x01},
        {"mod region", kSaveBlockSize - 1, 0x40},
    };
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(damages); ++i) names.push_back(SaveName(static_cast<int>(i)));
    // A name that would split the message line is printed escaped.
    names.push_back("DAZADE-07315\nSLOT009");
    ASSERT_EQ(names.back().size(), 20u);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string block = SaveBytes(static_cast<char>('a' + i));
        // There are five kinds of damage and six names; the sixth, with the newline in it, takes
        // the first kind again.
        const Damage& d = damages[i < std::size(damages) ? i : 0];
        block[d.at] = static_cast<char>(block[d.at] ^ d.mask);
        WriteText(Legacy("bu00", names[i]), block);
    }
    // A sound save on the other card shows that damaged ones neither stop the pass nor make it
    // fail.
    MakeSave(Legacy("bu10", SaveName(7)), 'g');

    ASSERT_EQ(Run(), 1) << printed;
    for (size_t i = 0; i < std::size(damages); ++i)
        EXPECT_TRUE(Printed("Memory cards: " + Legacy("bu00", names[i]) +
                            " is damaged (its check sum does not match); not imported."))
            << damages[i].what << "\n" << printed;
    EXPECT_TRUE(Printed("Memory cards: " + work.path() +
                        "/bu00/DAZADE-07315\\nSLOT009 is damaged (its check sum does not match); not imported."))
        << printed;
    EXPECT_TRUE(CardEntries("bu00").empty());
    EXPECT_EQ(CardEntries("bu10"), std::vector<std::string>{SaveName(7)});
    // Had the damaged saves been listed, their repaired versions would be taken as already
    // considered and left out at the next start.
    EXPECT_EQ(ReadText(Marker()), std::string(kHeader) + "bu10/" + SaveName(7) + "\n");
    EXPECT_TRUE(Printed(Summary(1, 0))) << printed;

    // Repaired, they are imported at the next start.
    for (size_t i = 0; i < names.size(); ++i) WriteText(Legacy("bu00", names[i]), SaveBytes(static_cast<char>('a' + i)));
    ASSERT_EQ(Run(), 1) << printed;
    EXPECT_EQ(printed.find("damaged"), std::string::npos) << printed;
    EXPECT_TRUE(Printed(Summary(static_cast<unsigned>(names.size()), 0))) << printed;
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ReadText(Card("bu00", names[i])), SaveBytes(static_cast<char>('a' + i))) << i;
}

TEST_F(Import, CountsADamagedSaveAsRejected) {
    std::string block = SaveBytes('d');
    // SaveBytes filled this byte with 'd' and took the sum over it, so the change makes the stored
    // sum wrong.
    block[100] = 'X';
    WriteText(Legacy("bu00", SaveName(1)), block);
    HostImportSummary summary;
    const std::string place = work.path();
    const char* places[] = {place.c_str()};
    testing::internal::CaptureStderr();
    // Calls the import pass directly with one place, without the set-up around it. A rejected save
    // is counted in the summary but is no failure: the pass still returns 1.
    EXPECT_EQ(Host_ImportLegacyCards(places, 1, &summary), 1);
    printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(summary.rejected, 1u);
    EXPECT_EQ(summary.imported, 0u);
    EXPECT_EQ(Lumo_AdjustPathGetCB(), nullptr);  // the pass alone installs nothing
}

// ------------------------------------------------------ card places by run

// A read-only file system: what exists is there, nothing new can be made.
int ReadOnlyMkdir(const char* path, mode_t) {
    struct stat st {};
    // The two errors are kept apart so that code which accepts an existing folder can walk down
    // the existing parents and meets the read-only error at the first one that is missing.
    errno = ::stat(path, &st) == 0 ? EEXIST : EROFS;
    return -1;
}

TEST_F(Import, HeadlessRunMapsCardsIntoTheConfigurationHomeWithoutImporting) {
    MakeSave(Legacy("bu00", SaveName(1)), 'a');
    testing::internal::CaptureStderr();
    EXPECT_EQ(Host_MapMemoryCards(), 1);
    printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(Lumo_AdjustPathGetCB(), &Host_CardPath);
    char out[kHostPathMax];
    // Asked for a save that exists nowhere: the mapping depends on the name alone, not on a file
    // being there.
    Lumo_AdjustPath(out, ("bu00:" + SaveName(2)).c_str(), sizeof out);
    EXPECT_EQ(std::string(out), Card("bu00", SaveName(2)));
    EXPECT_TRUE(CardEntries("bu00").empty());
    EXPECT_FALSE(Exists(Marker()));
    EXPECT_FALSE(Exists(Home() + "/vorlane-nyra.toml"));
    EXPECT_EQ(std::vector<std::string>{"bu00"}, work.Entries());  // the legacy folder alone
}

// Without VN_CONFIG_HOME the headless set-up returns 0 and says nothing. The per-user folders are
// not tried either, which the untouched scratch home shows.
TEST_F(Storage, HeadlessRunWithoutConfigurationHomeKeepsTheDefaultPlacesQuietly) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Host_MapMemoryCards(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Lumo_AdjustPathGetCB(), nullptr);
    EXPECT_TRUE(home.Entries().empty());
}

// Whenever the configuration home is known but its card folders cannot be
// had, the run says once where card files go instead, and why.
struct FallbackCase {
    // The first four flags describe the conditions of the run, and `why` is the reason expected in
    // the fallback line.
    const char* what;
    bool headless;          // the headless set-up, else the interactive start
    bool config_home;       // VN_CONFIG_HOME set to a folder below HOME
    bool no_home;           // HOME unset
    bool read_only;         // no folder can be made
    const char* why;        // "HOME" stands for HOME's value
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.what; }

class CardFallback : public Storage, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(CardFallback, IsAnnouncedOnceWithTheFolderUsedAndWhy) {
    const FallbackCase& c = GetParam();
    const std::string mine = home / "mine";
    if (c.config_home) {
        ASSERT_TRUE(fs::create_directories(mine));
        setenv("VN_CONFIG_HOME", mine.c_str(), 1);
    }
    if (c.no_home) unsetenv("HOME");
    if (c.read_only) Host_SetMakeFolderForTest(ReadOnlyMkdir);
    // Taken after the test has made its own folder, so the comparison at the end shows whether the
    // run itself added anything to the home folder.
    const std::vector<std::string> before = home.Entries();

    testing::internal::CaptureStderr();
    if (c.headless) {
        EXPECT_EQ(Host_MapMemoryCards(), 0);
    } else {
        // As the program starts: the look for a first launch, then the
        // options with the memory cards.
        char folder[kHostPathMax];
        // The result is ignored on purpose. This call and the one after it meet the same trouble,
        // and the exact comparison below requires that it is announced just once.
        Host_ConfigHome(folder, sizeof folder);
        Host_InitOptions(1);
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    std::string why = c.why;
    // Replaces the leading word with the scratch home: "HOME/mine" becomes that path followed by
    // "/mine". The reason "no per-user folder: HOME is not set" does not start with the word and
    // stays as it is.
    if (why.rfind("HOME", 0) == 0) why = home.path() + why.substr(4);
    EXPECT_EQ(printed, Fallback(why));
    EXPECT_EQ(Lumo_AdjustPathGetCB(), nullptr);
    // The folder named is where the compatibility layer puts card 1's files.
    char out[kHostPathMax];
    Lumo_AdjustPath(out, "bu00:SAVE", sizeof out);
    // The path may be relative, so it is completed from the current directory, which is the
    // scratch working folder. SameFolder needs both folders to exist, so bu00 must be there by
    // now.
    EXPECT_TRUE(SameFolder(fs::absolute(out).parent_path(), work / "bu00"));
    EXPECT_EQ(home.Entries(), before);
    // The options are global and outlive the test; clearing this path keeps it from reaching later
    // tests.
    host_options.user_file[0] = '\0';
}

// In the cases with a set configuration home, memory-cards itself is already impossible to make,
// yet the message names the card folder that was wanted, bu00.
INSTANTIATE_TEST_SUITE_P(
    Runs, CardFallback,
    ::testing::Values(
        FallbackCase{"interactive_without_HOME", false, false, true, false, "no per-user folder: HOME is not set"},
        FallbackCase{"interactive_read_only_home", false, false, false, true,
                     "HOME/.config/Vorlane Nyra/: Read-only file system"},
        FallbackCase{"interactive_read_only_config_home", false, true, false, true,
                     "HOME/mine/memory-cards/bu00: Read-only file system"},
        FallbackCase{"headless_read_only_config_home", true, true, false, true,
                     "HOME/mine/memory-cards/bu00: Read-only file system"}),
    [](const auto& info) { return std::string(info.param.what); });

// The card comes from the legacy folder's own name, however it is spelt.
struct CardFolderCase {
    const char* folder;
    const char* card;
};

void PrintTo(const CardFolderCase& c, std::ostream* os) { *os << '"' << c.folder << '"'; }

class ImportCardChoice : public Import, public ::testing::WithParamInterface<CardFolderCase> {};

TEST_P(ImportCardChoice, ByBaseName) {
    // Plain joining instead of the / operator keeps the case's slashes exactly as written.
    const std::string folder = work.path() + GetParam().folder;
    MakeSave(Join(folder, SaveName(5)), 'x');
    HostCardImport import;
    import.listed = "";
    // Calls the step for a single save directly, with an empty list of earlier imports, so the
    // record it fills can be inspected.
    EXPECT_EQ(Host_ImportCard(&import, folder.c_str(), SaveName(5).c_str()), 1);
    EXPECT_EQ(import.ok, 1);
    ASSERT_EQ(import.count, 1u);
    const std::string expected = Card(GetParam().card, SaveName(5));
    EXPECT_EQ(std::string(import.created[0]), expected);
    EXPECT_EQ(ReadText(expected), SaveBytes('x'));
    ASSERT_NE(import.added, nullptr);
    // The text to be added to the marker names the card that was chosen, not the legacy folder:
    // "/a1bc" yields a line starting with "bu00/". It is read by its length.
    EXPECT_EQ(std::string(import.added, import.added_length), std::string(GetParam().card) + "/" + SaveName(5) + "\n");
    // The same save again in this pass is passed over.
    EXPECT_EQ(Host_ImportCard(&import, folder.c_str(), SaveName(5).c_str()), 1);
    EXPECT_EQ(import.count, 1u);
    EXPECT_EQ(import.kept, 0u);
    // The record hands over the created path and the marker text as heap memory, and the caller
    // releases both with free.
    free(import.created[0]);
    free(import.added);
}

// Trailing slashes do not hide the name, and only a folder called exactly bu10 selects that card.
// "/xbu10" merely ends in it and goes to bu00.
INSTANTIATE_TEST_SUITE_P(Folders, ImportCardChoice,
                         ::testing::Values(CardFolderCase{"/bu10", "bu10"}, CardFolderCase{"/bu10/", "bu10"},
                                           CardFolderCase{"/bu10//", "bu10"}, CardFolderCase{"/bu00", "bu00"},
                                           CardFolderCase{"/a1bc", "bu00"}, CardFolderCase{"/xbu10", "bu00"}));

TEST_F(Import, StopsAtTheSaveLimit) {
    HostCardImport import;
    import.listed = "";
    import.count = kHostImportMaxSaves;
    // The count already stands at the limit, so this save would be one too many. No paths were
    // stored for that count, which is why only `added` is released below.
    MakeSave(Legacy("bu00", SaveName(1)), 'a');
    const std::string folder = work / "bu00";
    Host_ImportCard(&import, folder.c_str(), SaveName(1).c_str());
    EXPECT_EQ(import.ok, 0);
    EXPECT_FALSE(Exists(Card("bu00", SaveName(1))));
    free(import.added);
}

// ------------------------------------------------------------ enumeration

int Collect(void* user, const char*, const char* name) {
    // `user` is the pointer handed to the enumeration. Returning 1 asks for the next entry;
    // StopAtOnce returns 0 to end the walk.
    static_cast<std::vector<std::string>*>(user)->push_back(name);
    return 1;
}
int StopAtOnce(void* user, const char*, const char*) {
    ++*static_cast<int*>(user);
    return 0;
}

TEST_F(Storage, EnumerationListsEntriesAndStopsWhenAsked) {
    WriteText(work / "a", "");
    ASSERT_TRUE(fs::create_directory(work / "b"));
    std::vector<std::string> names;
    ASSERT_EQ(Host_EnumerateDirectory(work.path().c_str(), Collect, &names), 1);
    std::sort(names.begin(), names.end());
    // The folder's own "." and ".." entries are not reported.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    int calls = 0;
    // Being stopped by the callback is no failure: the result stays 1. Only a folder that cannot
    // be read gives 0, with the reason left in errno.
    EXPECT_EQ(Host_EnumerateDirectory(work.path().c_str(), StopAtOnce, &calls), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Host_EnumerateDirectory((work / "missing").c_str(), Collect, &names), 0);
    EXPECT_EQ(errno, ENOENT);
}

// ------------------------------------------------------------ moving

class Move : public Storage {
protected:
    // A per-user storage with options, a save and a nested mod folder.
    void FillStandard() {
        // Per-user storage is split: options lie in the config folder, saves and mods in the data
        // folder. Portable storage holds both in one folder, so a move has to merge them and later
        // take them apart again.
        WriteText(Config() + "vorlane-nyra.toml", "scale = 2\n");
        MakeSave(Data() + "memory-cards/bu00/" + SaveName(1), 's');
        WriteText(Data() + "mods/pack/deep/a.bin", "pack data");
    }
    int Run(int portable) {
        testing::internal::CaptureStderr();
        // The argument names the destination: 1 moves to the portable folder, 0 back to the
        // per-user folders.
        const int result = Host_MoveStorage(portable);
        printed = testing::internal::GetCapturedStderr();
        return result;
    }
    std::string printed;
};

TEST_F(Move, ToPortableAndBack) {
    FillStandard();
    ASSERT_EQ(Run(1), 1) << printed;
    EXPECT_EQ(ReadText(Userdata() + "/vorlane-nyra.toml"), "scale = 2\n");
    EXPECT_EQ(ReadText(Userdata() + "/memory-cards/bu00/" + SaveName(1)), SaveBytes('s'));
    EXPECT_EQ(ReadText(Userdata() + "/mods/pack/deep/a.bin"), "pack data");
    EXPECT_EQ(ModeOf(Userdata()), 0700u);
    EXPECT_EQ(Env("VN_CONFIG_HOME"), Userdata());
    EXPECT_EQ(Welcome_PortableActive(), 1);
    EXPECT_TRUE(SameFolder(Cwd(), program.path()));
    EXPECT_EQ(printed, "");

    // Portable play changes files; the way back carries the changes.
    WriteText(Userdata() + "/mods/pack/deep/a.bin", "changed");
    // A newer file at the destination is kept, so the portable copy gets a time clearly later than
    // the one it should replace.
    Touch(Userdata() + "/mods/pack/deep/a.bin", 50);
    WriteText(Userdata() + "/vorlane-nyra.toml", "scale = 3\n");
    Touch(Userdata() + "/vorlane-nyra.toml", 50);
    WriteText(Userdata() + "/screens/shot.png", "png");

    ASSERT_EQ(Run(0), 1) << printed;
    EXPECT_EQ(ReadText(Config() + "vorlane-nyra.toml"), "scale = 3\n");
    // On the way back the options file is the exception that goes to the config folder; a second
    // copy in the data folder would be wrong.
    EXPECT_FALSE(Exists(Data() + "vorlane-nyra.toml"));
    EXPECT_EQ(ReadText(Data() + "mods/pack/deep/a.bin"), "changed");
    EXPECT_EQ(ReadText(Data() + "screens/shot.png"), "png");
    // The portable folder is renamed and not deleted. Under its old name it would select portable
    // mode again at the next start.
    EXPECT_FALSE(Exists(Userdata()));
    EXPECT_TRUE(IsDir(program / "userdata-old"));
    EXPECT_EQ(Env("VN_CONFIG_HOME"), "<unset>");
    EXPECT_EQ(Welcome_PortableActive(), 0);
    EXPECT_EQ(printed, "");
    // No temporary copy is left anywhere.
    for (const auto& e : fs::recursive_directory_iterator(home.path()))
        EXPECT_EQ(e.path().filename().string().find(".vn-copy-"), std::string::npos) << e.path();
}

TEST_F(Move, OldFolderTakesFirstFreeNumber) {
    setenv("VN_CONFIG_HOME", Userdata().c_str(), 1);
    WriteText(Userdata() + "/note.txt", "x");
    // The first name has no number and the next is 2, so with both taken the folder becomes
    // userdata-old3. The contents of the older ones must stay untouched.
    WriteText(program / "userdata-old/keep", "1");
    WriteText(program / "userdata-old2/keep", "2");
    ASSERT_EQ(Run(0), 1) << printed;
    EXPECT_EQ(ReadText(program / "userdata-old3/note.txt"), "x");
    EXPECT_EQ(ReadText(program / "userdata-old/keep"), "1");
    EXPECT_FALSE(Exists(Userdata()));
}

TEST_F(Move, NewerTargetIsKeptAndReported) {
    setenv("VN_CONFIG_HOME", Userdata().c_str(), 1);
    WriteText(Userdata() + "/notes.txt", "portable, older");
    WriteText(Userdata() + "/other.txt", "copied");
    // The portable file is made 100 seconds older than the standard one. The newer file stays and
    // is reported, while other files are still copied and the move as a whole succeeds.
    Touch(Userdata() + "/notes.txt", -100);
    WriteText(Data() + "notes.txt", "standard, newer");

    ASSERT_EQ(Run(0), 1) << printed;
    EXPECT_EQ(ReadText(Data() + "notes.txt"), "standard, newer");
    EXPECT_EQ(ReadText(Data() + "other.txt"), "copied");
    EXPECT_EQ(printed, "Storage: kept " + Data() + "notes.txt; it is newer than " + Userdata() + "/notes.txt.\n");
}

// A disk that takes a few writes, then fails.
int s_writes_left;
ssize_t FailingWrite(int fd, const void* data, size_t size) {
    // Counts down once per call: starting at 1, the first write finds 1 and goes through, the
    // second finds 0 and fails with EIO.
    if (s_writes_left-- <= 0) return errno = EIO, -1;
    return ::write(fd, data, size);
}
constexpr HostFsOps kFailingWrites{SystemOpen, FailingWrite, ::fsync, ::close, ::rename, ::read};

TEST_F(Move, CopyErrorToStandardSwitchesNothing) {
    setenv("VN_CONFIG_HOME", Userdata().c_str(), 1);
    WriteText(Userdata() + "/vorlane-nyra.toml", "scale = 2\n");
    WriteText(Userdata() + "/mods/a.bin", "a");
    WriteText(Userdata() + "/mods/b.bin", "b");
    // One write succeeds, so the move fails halfway. Since the switch comes after the copying, the
    // portable folder keeps its name, its files and its place in VN_CONFIG_HOME.
    s_writes_left = 1;
    Host_SetFsForTest(&kFailingWrites);

    EXPECT_EQ(Run(0), 0);
    EXPECT_NE(printed.find("Storage: cannot copy "), std::string::npos) << printed;
    EXPECT_NE(printed.find("could not be copied from " + Userdata()), std::string::npos) << printed;
    EXPECT_TRUE(IsDir(Userdata()));
    EXPECT_FALSE(Exists(program / "userdata-old"));
    EXPECT_EQ(Env("VN_CONFIG_HOME"), Userdata());
    EXPECT_EQ(ReadText(Userdata() + "/mods/b.bin"), "b");
}

TEST_F(Move, CopyErrorToPortableLeavesNoUserdata) {
    FillStandard();
    s_writes_left = 1;
    Host_SetFsForTest(&kFailingWrites);

    EXPECT_EQ(Run(1), 0);
    EXPECT_NE(printed.find("could not be copied to " + Userdata()), std::string::npos) << printed;
    // A left-over "userdata" would switch the next start to portable storage.
    EXPECT_FALSE(Exists(Userdata()));
    EXPECT_EQ(Env("VN_CONFIG_HOME"), "<unset>");
    EXPECT_TRUE(SameFolder(Cwd(), work.path()));
    // The source is left as it was, so a failed move loses nothing and the program goes on with
    // the per-user folders.
    EXPECT_EQ(ReadText(Config() + "vorlane-nyra.toml"), "scale = 2\n");
}

TEST_F(Move, FixedLocationIsNotMoved) {
    const std::string mine = home / "mine";
    // This is neither the portable folder nor the standard one but a place the user fixed. The
    // move is refused and the message names that place.
    setenv("VN_CONFIG_HOME", mine.c_str(), 1);
    EXPECT_EQ(Run(1), 0);
    EXPECT_NE(printed.find(mine), std::string::npos) << printed;
    EXPECT_FALSE(Exists(Userdata()));
    EXPECT_EQ(Env("VN_CONFIG_HOME"), mine);
}

TEST_F(Move, CopyEntryCollectsErrorsAndGoesOn) {
    WriteText(work / "src/a.txt", "a");
    WriteText(work / "src/sub/b.txt", "b");
    // The source has a folder called sub, so copying it fails on this file and counts as the first
    // error. The missing entry below is the second, and a.txt between them must still arrive.
    WriteText(work / "dst/sub", "a file where the folder should go");
    HostCopyTarget target;
    const std::string dst = work / "dst";
    target.folder = dst.c_str();
    testing::internal::CaptureStderr();
    const std::string src = work / "src";
    // The result is 1 even after an error, because 0 would stop an enumeration that uses this as
    // its callback. Failures are found in target.errors.
    EXPECT_EQ(Welcome_CopyEntry(&target, src.c_str(), "sub"), 1);
    EXPECT_EQ(Welcome_CopyEntry(&target, src.c_str(), "a.txt"), 1);
    EXPECT_EQ(Welcome_CopyEntry(&target, src.c_str(), "missing"), 1);
    printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(target.errors, 2u) << printed;
    EXPECT_EQ(ReadText(work / "dst/a.txt"), "a");
    // A copy is readable and writable by its owner alone.
    EXPECT_EQ(ModeOf(work / "dst/a.txt") & 0777, 0600u);
}

}  // namespace
}  // namespace storagetest
