// The language mod's start, pack list, choice, first-start question, settings
// rows and import, on the real host: the mod starts from a test mod table
// with a scratch preferences folder and a scratch program folder, a fake
// presenter stands in for the overlay (its frame step answers the question),
// toasts are recorded, and a stub dialog program first on PATH answers the
// file dialog. The packs are made by the independent pack writer
// (tools/vnlang.py).
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "env_fixture.h"
#include "fifo_guard.h"
#include "file_text.h"
#include "game_double.h"
#include "host/ui/vn_toast.h"
#include "host/ui/vn_toast_testing.h"
#include "host/vn_files.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mod_panel.h"
#include "host/vn_mod_panel_internal.h"
#include "host/vn_mods.h"
#include "platform/overlay.h"
#include "platform/paths.h"
#include "scratch_dir.h"
#include "vn_lang/vn_lang_internal.h"

namespace fs = std::filesystem;

namespace langmodtest {
namespace {

using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as an empty vector, not as an error. Compared with a 52-byte
// Selection, a missing file therefore still fails the test.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// Replaces whatever the file held. The stream closes on return, so the bytes are there for a Start
// that follows.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The selection file's 52 bytes for lang and name.
Bytes Selection(const std::string& lang, const std::string& name) {
    // Layout: the 4-byte mark at 0, lang at 4 to 19, name at 20 to 51, so 4 + 16 + 32 = 52. The
    // zero fill pads shorter strings. Lengths are not checked here: lang may have at most 16 bytes
    // and name at most 32. Two empty strings leave the mark and 48 zeros, which stands for a saved
    // choice of the game's own text.
    Bytes b(52, 0);
    std::memcpy(b.data(), "PLS1", 4);
    std::memcpy(b.data() + 4, lang.data(), lang.size());
    std::memcpy(b.data() + 20, name.data(), name.size());
    return b;
}

// ---- The overlay and the toasts ----

struct World {
    // gpu and font are what the fake panel reports as available; a test sets one to 0 to keep the
    // question from showing.
    int gpu = 1;
    int font = 1;
    int questions = 0;  // questions shown (frames of the question's loop)
    // An index into names, where 0 is the game's own text and 1 the first pack.
    int answer = 0;     // the name the player picks
    // Copied out of the question's state, so that a test can still read them after the question
    // has closed.
    std::vector<std::string> names;  // the names the last question offered
    std::string title;
};
// The overlay's calls are plain function pointers with no context argument, so they reach the
// running test's World through this pointer. It is set only between SetUp and TearDown; the fakes
// that read it must not be called outside that span.
World* g = nullptr;

// One frame of the question: the player picks at once.
int AnswerVsync(int) {
    // The question and this frame step share one state record. The pick goes into result before
    // open is cleared, and a closed question is ignored, so a question counts once however many
    // frames follow.
    VnChooseState& c = vn_choose_state();
    if (c.open) {
        ++g->questions;
        g->title = c.title;
        g->names.assign(c.names, c.names + c.count);
        c.result = g->answer;
        c.open = 0;
    }
    return 0;
}

// The entries are matched to VnPanelOps by position, so their order must follow that struct. The
// first two read g on each call, which lets a test change gpu or font in the middle of a run
// without installing the table again.
const VnPanelOps kFakePanel = {
    [] { return g->gpu; },
    [] { return g->font; },
    [](int* w, int* h) {
        *w = 1280;
        *h = 720;
        return 1;
    },
    [](const VnSurface*, int, int, float) { return 1; },
    [] {},
    AnswerVsync,
    [](VnSurface*, float, float, float, const char*, VnColor, VnAlign) {},
    [] { return 0; },
    [] {},
    [] {},
};

// The clock stands still at 1000, so no toast ages during a test. The tests read the texts from
// the toast record, not from anything drawn.
const VnToastOps kFakeToast = {
    [] { return uint64_t{1000}; },
    [] { return 1; },
    [](int* w, int* h) {
        *w = 1280;
        *h = 720;
        return 1;
    },
    [](const VnSurface*, int, int, float) { return 1; },
    [] {},
};

// ---- File calls that fail on purpose ----

// kFolderFsync fails only the commit of a folder, after the rename.
enum class Fail { kNone, kWrite, kFsync, kRename, kFolderFsync };
// Read on each call of the functions below, so a test can change the failure while kFailingFiles
// stays installed. SetUp puts it back to kNone, since it outlives a single test.
Fail s_fail = Fail::kNone;
// Counts attempts, those that are made to fail included.
int s_renames = 0;

// Fails before a single byte is written, as on a full disk.
ssize_t FailingWrite(int fd, const void* data, size_t size) {
    if (s_fail == Fail::kWrite) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size);
}
// The descriptor's type tells the two fsync failures apart: kFsync fails for files and folders
// alike, kFolderFsync only for a folder. If fstat itself fails, the descriptor counts as a file.
int FailingFsync(int fd) {
    struct stat st{};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (s_fail == Fail::kFsync || (s_fail == Fail::kFolderFsync && folder)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
// The count goes up before the failure is decided, so a test can tell "a rename was tried and
// failed" from "no rename was tried".
int CountingRename(const char* from, const char* to) {
    ++s_renames;
    if (s_fail == Fail::kRename) {
        errno = EXDEV;
        return -1;
    }
    return ::rename(from, to);
}
// Only fsync, rename and write are replaced. With s_fail at kNone the three pass straight to the
// system, and a test saves successfully with this table still installed, so the null entries have
// to leave the ordinary calls in force.
const VnFileOps kFailingFiles = {nullptr, FailingFsync, nullptr, CountingRename, nullptr, nullptr,
                                 nullptr, nullptr,      nullptr, FailingWrite,   nullptr};

// ---- The packs, made once ----

constexpr int kManyPacks = 65;

// Builds one JSON object of the batch list. With entries = 2 the keys are k0 and k1, with a comma
// before each entry but the first. The strings are pasted in without escaping, so callers must
// pass names free of quotes and backslashes.
std::string PackSpec(const std::string& out, const std::string& lang, const std::string& name, int entries) {
    std::string spec = "{\"out\":\"" + out + "\",\"kind\":\"text\",\"base\":\"v1\",\"lang\":\"" + lang +
                       "\",\"name\":\"" + name + "\",\"entries\":[";
    for (int i = 0; i < entries; ++i)
        spec += std::string(i ? "," : "") + "{\"key\":\"k" + std::to_string(i) + "\",\"text\":\"2BFF\"}";
    return spec + "]}";
}

// Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite. The tests share its
// packs and must copy them or only read them, since a change would carry over into later tests.
testenv::ScratchDir* s_pool = nullptr;
// Empty when the packs were made. Otherwise it holds the reason, which SetUp reports in each test
// rather than letting the tests fail later on missing files.
std::string s_pool_problem;

std::string Pool(const std::string& name) { return *s_pool / name; }

// Each test gets its own preferences and program folders and fills them with Put and WriteBytes
// before it calls Start, because the mod looks for packs and the saved choice while it starts.
// Start is therefore left to the test and is not part of SetUp. After that the tests work through
// the menu rows, the recorded toasts and the mod log.
class LangMod : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pool = new testenv::ScratchDir("vn-lang-pool");
        if (!s_pool->ok()) {
            s_pool_problem = "no scratch folder";
            return;
        }
        std::string tool;
        if (::testing::AssertionResult found = testcmd::SourceTool("tools/vnlang.py", &tool); !found) {
            s_pool_problem = found.message();
            return;
        }
        // a.vnlang and a2.vnlang share lang and name but have 1 and 2 entries, so the entry count
        // shows which of them is loaded. bad.vnlang is raw data and not a text pack, for the tests
        // that need a pack to be refused.
        std::string spec = "[" + PackSpec("a.vnlang", "xa", "A", 1) + "," + PackSpec("a2.vnlang", "xa", "A", 2) +
                           "," + PackSpec("b.vnlang", "xb", "B", 3) + "," + PackSpec("c.vnlang", "xc", "C", 4) +
                           ",{\"out\":\"bad.vnlang\",\"kind\":\"raw\",\"hex\":\"00\"}";
        for (int i = 0; i < kManyPacks; ++i) {
            char name[8];
            // Gives P00 to P64. The file name below skips the capital P with name + 1, so P07 ends
            // up in p07.vnlang.
            std::snprintf(name, sizeof name, "P%02d", i);
            spec += "," + PackSpec(std::string("p") + (name + 1) + ".vnlang", "xp", name, 1);
        }
        spec += "]";
        testenv::WriteText(Pool("spec.json"), spec);
        // One run of the tool makes the whole pool, so Python starts once for the suite and not
        // once per pack.
        const testcmd::Outcome made = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " batch " +
                                                   testcmd::Quote(Pool("spec.json")) + " " +
                                                   testcmd::Quote(s_pool->path()));
        if (::testing::AssertionResult ok = testcmd::Succeeded(made); !ok) s_pool_problem = ok.message();
    }
    static void TearDownTestSuite() {
        delete s_pool;
        s_pool = nullptr;
    }

    void SetUp() override {
        // An ASSERT here ends SetUp and the test body is not run, but TearDown still is, so
        // TearDown has to cope with a half-finished setup.
        ASSERT_TRUE(s_pool_problem.empty()) << s_pool_problem;
        ASSERT_TRUE(dir_.ok());
        // Has to be set before SDL_Init, which reads it. The dummy driver lets the test run on a
        // machine without a display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("LUMO_HEADLESS");
        ASSERT_EQ(SDL_Init(kSubsystems), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // Set before the fake tables are installed, since their functions read through it.
        g = &world_;
        vn_toast_recorded_clear();
        vn_toast_set_ops_for_test(&kFakeToast);
        vn_panel_set_ops_for_test(&kFakePanel);
        // The setter returns the filter it replaces, so setting null and putting the result
        // straight back is how the current filter is read. TearDown restores it in case the test's
        // start has installed another.
        filter_ = Lumo_SetOverlayEventFilter_SDL3(nullptr);
        Lumo_SetOverlayEventFilter_SDL3(filter_);
        // Both lang folders exist from the start, as Put copies into them and does not create
        // folders.
        fs::create_directories(Prefs("lang"));
        fs::create_directories(Program("lang"));
        Lumo_SetBasePathForTest(Program("").c_str());
        s_fail = Fail::kNone;
        s_renames = 0;
        // The stub dialog program, first on PATH.
        std::string stub;
        ASSERT_TRUE(testcmd::SourceTool("tests/hostcfg/stub_zenity", &stub));
        fs::create_directories(dir_ / "bin");
        // The link carries the name zenity, so a search along PATH finds the stub before a real
        // zenity that may be installed.
        fs::create_symlink(stub, dir_ / "bin/zenity");
        const char* path = std::getenv("PATH");
        // The old PATH stays behind the stub's folder, so that other programs are still found.
        setenv("PATH", (dir_ / "bin" + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        setenv("STUB_ZENITY_ARGS", (dir_ / "args").c_str(), 1);
        // These could come from the environment the tests were started in and change what the stub
        // does, so they are cleared.
        unsetenv("STUB_ZENITY_COUNTER");
        unsetenv("STUB_ZENITY_SIGNAL");
        unsetenv("STUB_ZENITY_STDERR");
        // A test that does not set an answer gets a cancelled dialog.
        Answer(1, "");
    }
    void TearDown() override {
        // Only a mod that has started is shut down. A test that shuts it down itself must clear
        // started_, or it would be shut down twice.
        if (started_) lang_shutdown();
        // The host is taken off the table before table_ frees it, so that it is not left pointing
        // at freed memory.
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
        table_.reset();
        vn_files_set_ops_for_test(nullptr);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        Lumo_SetOverlayEventFilter_SDL3(filter_);
        Lumo_SetBasePathForTest(nullptr);
        vn_panel_set_ops_for_test(nullptr);
        vn_toast_set_ops_for_test(nullptr);
        vn_toast_recorded_clear();
        g = nullptr;
        SDL_QuitSubSystem(kSubsystems);
    }

    // An empty name gives the folder itself with a slash at the end, the form in which Start hands
    // it to the host.
    std::string Prefs(const std::string& name) const { return dir_ / ("prefs/" + name); }
    std::string Program(const std::string& name) const { return dir_ / ("program/" + name); }
    // copy_file throws when the target exists, so a test that puts the same pack twice has to
    // remove the first copy.
    static void Put(const std::string& pool_name, const std::string& to) { fs::copy_file(Pool(pool_name), to); }

    // Runs the real host start with this mod as the only one in the table. The table is kept in a
    // member because the host works from a pointer to it. Pass 0 for interactive to get a run that
    // must not ask the player. A failed ASSERT in here returns only from Start and leaves started_
    // false; the test itself goes on.
    void Start(int interactive = 1) {
        TestMod mod = MakeMod("vn_lang", "Language packs");
        mod.init_fn = lang_init;
        std::vector<TestMod> mods;
        mods.push_back(mod);
        table_ = std::make_unique<TestModTable>(std::move(mods));
        gamedouble::ResetHost(table_.get(), Toggles::None(), Prefs(""));
        vn_hooks_reset();
        const std::string options = Prefs("options.toml");
        const VnHookInit init{interactive, options.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
        started_ = true;
    }

    // The dialog's answer: the stub's exit status and the path it prints.
    static void Answer(int exit, const std::string& path) {
        // Passed through the environment because the stub runs as a separate program and inherits
        // it. In the tests below, status 0 with a path is a picked file, 1 is a cancelled dialog
        // and 5 a dialog that failed. Must be called before Import.
        setenv("STUB_ZENITY_EXIT", std::to_string(exit).c_str(), 1);
        setenv("STUB_ZENITY_ANSWER", path.c_str(), 1);
    }

    // Finds a row by page and label, so the tests do not depend on the order of rows. Gives null
    // when there is no such row; InUse, Choices and Import use the result unchecked and so need a
    // started mod.
    static const VnMenuRow* Row(const char* label) {
        for (int i = 0; i < vn_menu_row_count(); ++i) {
            const VnMenuRow* row = vn_menu_row(i);
            if (std::strcmp(row->page, "Language") == 0 && std::strcmp(row->label, label) == 0) return row;
        }
        return nullptr;
    }
    static std::string InUse() {
        // The starting text would show up in a failed comparison if the row wrote nothing.
        char text[128] = "untouched";
        Row("In use")->text_fn(text, sizeof text);
        return text;
    }
    static std::vector<std::string> Choices() {
        const VnMenuRow* row = Row("Language");
        std::vector<std::string> names;
        // Read from the row at each call and copied, so a list that has grown through an import is
        // seen at its new length.
        for (unsigned i = 0; i < row->count; ++i) names.emplace_back(row->names[i]);
        return names;
    }
    static std::string LastToast() {
        // Entry 0 is the newest toast. No toast gives an empty string, so the result can be
        // compared without a null check.
        const char* t = vn_toast_recorded(0);
        return t ? t : "";
    }
    std::string Log() const { return testenv::ReadText(Prefs("vn_mods.log")); }
    // The line must match up to its line break. "language: the game's own text" is thus not found
    // in a log that only has the same words followed by "(to be asked)", and the tests tell the
    // two starts apart by this.
    bool Logged(const std::string& line) const { return Log().find("vn_lang: " + line + "\n") != std::string::npos; }
    void Import() {
        // Clears the record first, so that LastToast and the toast count afterwards speak of this
        // import alone.
        vn_toast_recorded_clear();
        Row("Add a translation")->action();
    }

    static constexpr uint32_t kSubsystems = SDL_INIT_EVENTS;
    testenv::ScratchDir dir_{"vn-lang-mod"};
    // Lists the variables that SetUp and Answer change. One that is newly changed there belongs in
    // this list too, or its value would carry over into later tests.
    testenv::SavedEnv env_{"PATH", "LUMO_HEADLESS", "SDL_VIDEODRIVER", "STUB_ZENITY_ARGS", "STUB_ZENITY_ANSWER",
                           "STUB_ZENITY_EXIT", "STUB_ZENITY_COUNTER", "STUB_ZENITY_SIGNAL", "STUB_ZENITY_STDERR"};
    World world_;
    std::unique_ptr<TestModTable> table_;
    bool started_ = false;
    LumoOverlayEventFilter filter_ = nullptr;
};

// ---- Start ----

TEST_F(LangMod, WithoutPacksOnlyEnglishIsOfferedAndNothingIsAsked) {
    Start();
    EXPECT_EQ(vn_lang_pack_count(), 0);
    EXPECT_EQ(Choices(), std::vector<std::string>{"English"});
    EXPECT_EQ(InUse(), "no packs found");
    // There is no saved choice here, which with a pack present would bring up the question. With
    // English as the only entry there is nothing to choose from.
    vn_lang_ask_if_pending();
    EXPECT_EQ(world_.questions, 0);
    EXPECT_TRUE(Logged("language: the game's own text"));
    const VnMenuPageInfo* page = vn_menu_page_info("Language");
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page->description, "Play with the game's text from a language pack.");
    ASSERT_NE(Row("Add a translation"), nullptr);
    EXPECT_EQ(Row("Add a translation")->kind, VN_ROW_ACTION);
    EXPECT_EQ(Row("In use")->kind, VN_ROW_INFO);
    EXPECT_EQ(Row("Language")->kind, VN_ROW_LIVE_CHOICE);
}

// Program folder first, then the user folder; each in byte order of the
// names; a user pack of the same lang and name takes the first one's slot.
TEST_F(LangMod, PacksLoadInByteOrderAndAUserPackReplacesItsTwin) {
    // b is put in before a, so a list in the order of creation would not pass.
    Put("b.vnlang", Program("lang/b.vnlang"));
    Put("a.vnlang", Program("lang/a.vnlang"));
    // Imported packs keep their names, an extension in capitals too.
    Put("c.vnlang", Program("lang/C.VNLANG"));
    Put("bad.vnlang", Program("lang/bad.vnlang"));
    // A good pack under another extension: only its name can be the reason that it is left out.
    Put("b.vnlang", Program("lang/notes.txt"));
    Put("a2.vnlang", Prefs("lang/a2.vnlang"));
    Start();
    // Five .vnlang files give three packs: the bad one is skipped and a2 goes into the slot of A.
    ASSERT_EQ(vn_lang_pack_count(), 3);
    EXPECT_EQ(Choices(), (std::vector<std::string>{"English", "C (xc)", "A (xa)", "B (xb)"}));
    EXPECT_EQ(vn_lang_packs()[1].count, 2u) << "the user folder's A replaced the program's";
    const std::string log = Log();
    const std::string prog = Program("lang/");
    const size_t c = log.find("vn_lang: " + prog + "C.VNLANG: C (xc), 4 entries, 0 picture pieces\n");
    const size_t a = log.find("vn_lang: " + prog + "a.vnlang: A (xa), 1 entries, 0 picture pieces\n");
    const size_t bad = log.find("vn_lang: skipped " + prog + "bad.vnlang: ");
    const size_t b = log.find("vn_lang: " + prog + "b.vnlang: B (xb), 3 entries, 0 picture pieces\n");
    const size_t a2 = log.find("vn_lang: " + Prefs("lang/") + "a2.vnlang: A (xa), 2 entries, 0 picture pieces\n");
    ASSERT_NE(c, std::string::npos) << log;
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(bad, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    ASSERT_NE(a2, std::string::npos) << log;
    // The order comes from the bytes of the names: a capital 'C' sorts before a small 'a', so
    // C.VNLANG comes first, and the user folder's a2 comes after all of the program folder.
    EXPECT_LT(c, a);
    EXPECT_LT(a, b);
    EXPECT_LT(b, bad) << "'.' sorts before 'a'";
    EXPECT_LT(bad, a2);
    EXPECT_EQ(log.find("notes.txt"), std::string::npos);
}

TEST_F(LangMod, TheSixtyFifthPackIsSkipped) {
    // The packs share the lang xp but differ in name, so none replaces another and each needs a
    // slot. p00 to p63 fill the 64 slots, and p64 is the one too many.
    for (int i = 0; i < kManyPacks; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.vnlang", i);
        Put(name, Prefs(std::string("lang/") + name));
    }
    Start();
    EXPECT_EQ(vn_lang_pack_count(), VN_LANG_MAX_PACKS);
    EXPECT_STREQ(vn_lang_label(63), "P63 (xp)");
    EXPECT_TRUE(Logged("skipped " + Prefs("lang/p64.vnlang") + ": pack limit reached")) << Log();
    // 64 packs and the entry for English.
    EXPECT_EQ(Choices().size(), 65u);
}

TEST_F(LangMod, TheSelectionFileChoosesThePackOrTheGamesText) {
    struct Case {
        const char* name;
        Bytes file;
        int choice;
        bool asked;
        const char* line;
    };
    // The choice counts from 1, with 0 for the game's own text: a and b are loaded in that order,
    // so B is 2. A sound file that names a missing pack counts as an answer and is not asked about
    // again. The damaged one is a byte too long and lacks the mark, so it is treated as no answer
    // at all.
    const Case cases[] = {
        {"names B", Selection("xb", "B"), 2, false, "language: B (xb)"},
        {"names a pack that is gone", Selection("zz", "Gone"), 0, false, "language: the game's own text"},
        {"chose the game's text", Selection("", ""), 0, false, "language: the game's own text"},
        {"damaged", Bytes(53, 0), 0, true, "language: the game's own text (to be asked)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("a.vnlang", Prefs("lang/a.vnlang"));
        Put("b.vnlang", Prefs("lang/b.vnlang"));
        WriteBytes(Prefs("vn_lang_selection.dat"), c.file);
        world_.questions = 0;
        Start();
        EXPECT_EQ(vn_lang_choice(), c.choice);
        EXPECT_EQ(Row("Language")->get(), c.choice);
        EXPECT_TRUE(Logged(c.line)) << Log();
        vn_lang_ask_if_pending();
        EXPECT_EQ(world_.questions, c.asked ? 1 : 0);
        // Each round starts the mod afresh within one test, so it has to end the last start, and
        // to empty the pack folder because Put cannot copy over a file.
        lang_shutdown();
        started_ = false;
        fs::remove_all(Prefs("lang"));
        fs::create_directories(Prefs("lang"));
    }
}

// A named pipe in place of a pack or of the selection file is not waited on:
// the start goes on as without it, and the mod log names it once.
TEST_F(LangMod, ANamedPipeInPlaceOfAPackOrTheSelectionIsPassedOverWithAWarning) {
    Put("a.vnlang", Prefs("lang/a.vnlang"));
    const std::string pack = Prefs("lang/b.vnlang");
    const std::string selection = Prefs("vn_lang_selection.dat");
    ASSERT_TRUE(testenv::MakeFifo(pack));
    ASSERT_TRUE(testenv::MakeFifo(selection));
    // Opening a pipe for reading normally blocks until someone opens it for writing. The start
    // therefore runs under this guard, so that a blocked start shows as a failure and does not
    // hang the whole test run.
    EXPECT_TRUE(testenv::EndsWithoutAWriter({pack, selection}, [this] { Start(); })) << "waited for a writer";
    // A failed ASSERT inside Start does not end this test, so its success is checked here before
    // the results are looked at.
    ASSERT_TRUE(started_);
    EXPECT_EQ(vn_lang_pack_count(), 1);
    EXPECT_EQ(vn_lang_choice(), 0);
    const std::string log = Log();
    const std::string skipped = "vn_lang: skipped " + pack + ": it is not a regular file\n";
    const std::string unread = "host: " + selection + " is not a regular file; it is not read\n";
    // Counted and not just searched for, since a second warning for the same file would be wrong
    // too.
    EXPECT_EQ(testenv::CountOf(log, skipped), 1) << log;
    EXPECT_EQ(testenv::CountOf(log, unread), 1) << log;
}

// ---- The first-start question ----

TEST_F(LangMod, TheQuestionAnsweredWithAPackUsesItAtOnceAndSavesIt) {
    Put("a.vnlang", Prefs("lang/a.vnlang"));
    Put("b.vnlang", Prefs("lang/b.vnlang"));
    Start();
    EXPECT_TRUE(Logged("language: the game's own text (to be asked)")) << Log();
    EXPECT_EQ(vn_lang_choice(), 0);
    // Index 2 of the names offered: English, A, B.
    world_.answer = 2;
    vn_lang_ask_if_pending();
    EXPECT_EQ(world_.questions, 1);
    EXPECT_EQ(world_.title, "Language");
    EXPECT_EQ(world_.names, (std::vector<std::string>{"English", "A (xa)", "B (xb)"}));
    // Unlike a change in the menu row, the answer to the question takes effect in this run, so the
    // active pack and "In use" both show B with no word of a restart.
    EXPECT_EQ(vn_lang_choice(), 2);
    ASSERT_NE(vn_lang_active(), nullptr);
    EXPECT_STREQ(vn_lang_active()->name, "B");
    EXPECT_EQ(ReadBytes(Prefs("vn_lang_selection.dat")), Selection("xb", "B"));
    EXPECT_TRUE(Logged("language for the next start: B (xb)"));
    EXPECT_TRUE(Logged("language: B (xb) (picked at the first start)"));
    EXPECT_EQ(InUse(), "B, 3 entries");
    // Asked once only.
    vn_lang_ask_if_pending();
    EXPECT_EQ(world_.questions, 1);
}

TEST_F(LangMod, AHeadlessRunAsksNothing) {
    Put("a.vnlang", Prefs("lang/a.vnlang"));
    Start(0);
    EXPECT_TRUE(Logged("language: the game's own text")) << Log();
    EXPECT_EQ(InUse(), "English");
    vn_lang_ask_if_pending();
    EXPECT_EQ(world_.questions, 0);
    // Nothing is saved on the player's behalf, so an interactive start after this one would still
    // find the question open.
    EXPECT_FALSE(fs::exists(Prefs("vn_lang_selection.dat")));
}

// A question that cannot show yet stays pending until it can: taking it off
// first would lose it for the whole run.
TEST_F(LangMod, TheQuestionWaitsUntilItCanShow) {
    Put("a.vnlang", Prefs("lang/a.vnlang"));
    Start();
    world_.answer = 1;
    struct Step {
        const char* name;
        int gpu, font, panel_open;
    };
    // Each step breaks one condition and keeps the other two good, so each is shown to hold the
    // question back by itself.
    const Step waits[] = {{"no overlay", 0, 1, 0}, {"no font", 1, 0, 0}, {"panel open", 1, 1, 1}};
    for (const Step& s : waits) {
        SCOPED_TRACE(s.name);
        world_.gpu = s.gpu;
        world_.font = s.font;
        vn_panel_state().open = s.panel_open;
        EXPECT_EQ(vn_menu_can_choose(), 0);
        vn_lang_ask_if_pending();
        // The panel's state is global, so it is closed again before the next step.
        vn_panel_state().open = 0;
        EXPECT_EQ(world_.questions, 0);
        EXPECT_EQ(vn_lang_choice(), 0);
    }
    EXPECT_EQ(Log().find("question unavailable"), std::string::npos) << "the question was never tried";
    world_.gpu = world_.font = 1;
    EXPECT_EQ(vn_menu_can_choose(), 1);
    vn_lang_ask_if_pending();
    EXPECT_EQ(world_.questions, 1);
    EXPECT_EQ(vn_lang_choice(), 1);
}

// ---- The choice row and "In use" ----

TEST_F(LangMod, ChangingTheLanguageSavesItAndSaysWhatHappens) {
    Put("a.vnlang", Prefs("lang/a.vnlang"));
    Put("b.vnlang", Prefs("lang/b.vnlang"));
    WriteBytes(Prefs("vn_lang_selection.dat"), Selection("xa", "A"));
    Start();
    const VnMenuRow* row = Row("Language");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(vn_lang_choice(), 1);

    // Picking the entry that is already chosen: the first pack is both in use and saved.
    row->set(1);
    EXPECT_EQ(LastToast(), "The language stays as it is.");
    EXPECT_EQ(InUse(), "A, 1 entries");

    row->set(2);
    EXPECT_EQ(LastToast(), "Restart the game to change the language.");
    EXPECT_EQ(ReadBytes(Prefs("vn_lang_selection.dat")), Selection("xb", "B"));
    // The row shows the choice saved for the next start, while vn_lang_choice gives the one this
    // run uses. After a change they differ, here 2 and 1.
    EXPECT_EQ(row->get(), 2);
    EXPECT_EQ(vn_lang_choice(), 1) << "the pack in use stays for the run";
    EXPECT_EQ(InUse(), "A now, B after a restart");

    // These three failures come before the new file takes the old one's place, so the old choice
    // must survive both on disk and in the row. A failure of the folder's fsync comes after that
    // point and has a test of its own.
    for (Fail f : {Fail::kWrite, Fail::kFsync, Fail::kRename}) {
        s_fail = f;
        vn_files_set_ops_for_test(&kFailingFiles);
        row->set(0);
        EXPECT_EQ(LastToast(), "Could not save the language. Nothing changed.");
        EXPECT_EQ(row->get(), 2);
        EXPECT_EQ(ReadBytes(Prefs("vn_lang_selection.dat")), Selection("xb", "B"));
        EXPECT_TRUE(Logged("could not save language selection"));
    }
    s_fail = Fail::kNone;
    row->set(0);
    EXPECT_EQ(LastToast(), "Restart the game to change the language.");
    EXPECT_EQ(ReadBytes(Prefs("vn_lang_selection.dat")), Selection("", ""));
    EXPECT_EQ(InUse(), "A now, English after a restart");
    EXPECT_TRUE(Logged("language for the next start: the game's own text"));
}

TEST_F(LangMod, InUseNamesTheGamesTextAsEnglish) {
    Put("a.vnlang", Prefs("lang/a.vnlang"));
    // An empty selection is a saved answer, so the start leaves no question open and uses the
    // game's own text.
    WriteBytes(Prefs("vn_lang_selection.dat"), Selection("", ""));
    Start();
    EXPECT_EQ(InUse(), "English");
    Row("Language")->set(1);
    EXPECT_EQ(InUse(), "English now, A after a restart");
}

// ---- Import ----

TEST_F(LangMod, AnImportedPackIsCopiedListedAndChosenForTheNextStart) {
    Put("a.vnlang", Prefs("lang/a.vnlang"));
    fs::create_directories(dir_ / "elsewhere");
    struct Case {
        const char* name;
        const char* source;  // a file of the pool, named so
        const char* pool;
        const char* dest;
        const char* label;
    };
    // An extension that matches in capitals is kept as it is. Any other name gets .vnlang added to
    // the whole of it, so p00.zip becomes p00.zip.vnlang and a later start will list it.
    const Case cases[] = {
        {"plain", "c.vnlang", "c.vnlang", "c.vnlang", "C (xc)"},
        {"extension in capitals", "B.VNLANG", "b.vnlang", "B.VNLANG", "B (xb)"},
        {"another extension", "p00.zip", "p00.vnlang", "p00.zip.vnlang", "P00 (xp)"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir_ / (std::string("elsewhere/") + c.source);
        Put(c.pool, source);
        Answer(0, source);
        Import();
        const std::string dest = Prefs(std::string("lang/") + c.dest);
        EXPECT_EQ(ReadBytes(dest), ReadBytes(source));
        EXPECT_TRUE(Logged("added " + source + " as " + dest)) << Log();
        EXPECT_EQ(LastToast(), std::string("Added ") + c.label + ". Restart the game to use it.");
        // The new pack goes to the end of the list. After the first import there are 2 packs: the
        // label is at index 1, the row has 3 entries with English, and the row stands at 2.
        const int count = vn_lang_pack_count();
        EXPECT_STREQ(vn_lang_label(count - 1), c.label);
        EXPECT_EQ(Row("Language")->count, static_cast<unsigned>(count + 1));
        EXPECT_EQ(Choices().back(), c.label);
        EXPECT_EQ(Row("Language")->get(), count);
        // The import only sets the choice for the next start; this run keeps the game's own text.
        EXPECT_EQ(vn_lang_choice(), 0);
    }
    EXPECT_EQ(ReadBytes(Prefs("vn_lang_selection.dat")), Selection("xp", "P00"));
    // A pack that is the same file once more (the same path, or a link to
    // it) is not copied onto itself: a rename would fail here.
    fs::create_directories(dir_ / "linked");
    fs::create_hard_link(Prefs("lang/c.vnlang"), dir_ / "linked/c.vnlang");
    // The linked file has another path but is the same file on disk, so comparing paths would not
    // be enough to notice it.
    for (const std::string& source : {Prefs("lang/c.vnlang"), dir_ / "linked/c.vnlang"}) {
        SCOPED_TRACE(source);
        s_fail = Fail::kRename;
        s_renames = 0;
        vn_files_set_ops_for_test(&kFailingFiles);
        Answer(0, source);
        Import();
        // The single attempt is the one for the selection file, and it fails as well. A copy would
        // have made it two.
        EXPECT_EQ(s_renames, 1) << "only the selection file was replaced";
        EXPECT_TRUE(Logged("added " + source + " as " + Prefs("lang/c.vnlang"))) << Log();
        vn_files_set_ops_for_test(nullptr);
    }
    // The saved choice failed that time; what the toast says.
    EXPECT_EQ(LastToast(), "Added C (xc), but the choice could not be saved.");
    // The pack from the start and the three cases; importing c again has added no entry.
    EXPECT_EQ(vn_lang_pack_count(), 4);
    // The stub ends each argument with a zero byte, so the file is cut at those and an argument
    // with spaces stays whole. It holds the arguments of one call, although five dialogs have run
    // by now.
    const std::vector<std::string> args = [&] {
        std::vector<std::string> out;
        const std::string raw = testenv::ReadText(dir_ / "args");
        size_t at = 0;
        for (size_t end; (end = raw.find('\0', at)) != std::string::npos; at = end + 1)
            out.push_back(raw.substr(at, end - at));
        return out;
    }();
    EXPECT_EQ(args, (std::vector<std::string>{"--file-selection", "--title=Add a translation",
                                              "--file-filter=Vorlane Nyra translation (*.vnlang) | *.vnlang"}));
}

// A replace whose folder cannot be committed has still put the new file in
// place: the choice and the import hold, with one warning each.
TEST_F(LangMod, AnUncommittedFolderKeepsTheNewFileWithOneWarning) {
    Put("a.vnlang", Prefs("lang/a.vnlang"));
    Put("b.vnlang", Prefs("lang/b.vnlang"));
    fs::create_directories(dir_ / "elsewhere");
    const std::string source = dir_ / "elsewhere/c.vnlang";
    Put("c.vnlang", source);
    // With A saved, no question is open and the row's change to 2 is a real one.
    WriteBytes(Prefs("vn_lang_selection.dat"), Selection("xa", "A"));
    Start();
    const VnMenuRow* row = Row("Language");
    ASSERT_NE(row, nullptr);
    // Files are still written, committed and renamed as usual; only the commit of the folder that
    // follows the rename fails.
    s_fail = Fail::kFolderFsync;
    vn_files_set_ops_for_test(&kFailingFiles);

    row->set(2);
    EXPECT_EQ(LastToast(), "Restart the game to change the language.");
    EXPECT_EQ(ReadBytes(Prefs("vn_lang_selection.dat")), Selection("xb", "B"));
    EXPECT_EQ(row->get(), 2);
    const std::string warning = "language selection saved, but its folder could not be committed to disk: ";
    EXPECT_TRUE(Logged(warning + std::strerror(EIO))) << Log();
    // The save counts as done, so the message for a failed save must not appear next to the
    // warning.
    EXPECT_FALSE(Logged("could not save language selection")) << Log();

    Answer(0, source);
    Import();
    const std::string dest = Prefs("lang/c.vnlang");
    EXPECT_EQ(ReadBytes(dest), ReadBytes(source));
    EXPECT_EQ(LastToast(), "Added C (xc). Restart the game to use it.");
    EXPECT_TRUE(Logged(dest + " added, but its folder could not be committed to disk: " + std::strerror(EIO)))
        << Log();
    s_fail = Fail::kNone;
    vn_files_set_ops_for_test(nullptr);
    // One warning per replace: the copy, and the choice twice (the import
    // chooses the new pack for the next start).
    const std::string log = Log();
    size_t warnings = 0;
    for (size_t at = log.find("could not be committed"); at != std::string::npos;
         at = log.find("could not be committed", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 3u) << log;
}

// A copy that fails on the way leaves the file already there as it was and
// no temporary file behind.
TEST_F(LangMod, AFailedCopyKeepsTheOldFile) {
    // The old c.vnlang holds pack B and the new one pack C, so both the bytes and the label tell
    // which of them is there.
    Put("b.vnlang", Prefs("lang/c.vnlang"));
    fs::create_directories(dir_ / "elsewhere");
    const std::string source = dir_ / "elsewhere/c.vnlang";
    Put("c.vnlang", source);
    Start();
    const Bytes old = ReadBytes(Prefs("lang/c.vnlang"));
    for (Fail f : {Fail::kWrite, Fail::kFsync, Fail::kRename}) {
        SCOPED_TRACE(static_cast<int>(f));
        s_fail = f;
        vn_files_set_ops_for_test(&kFailingFiles);
        Answer(0, source);
        Import();
        EXPECT_EQ(ReadBytes(Prefs("lang/c.vnlang")), old);
        EXPECT_EQ(LastToast(), "Not added: the file could not be copied.");
        EXPECT_NE(Log().find("vn_lang: could not copy " + source + " into the user folder: "), std::string::npos);
        std::vector<std::string> names;
        // Lists the folder itself, because a temporary file left behind could have any name.
        for (const auto& e : fs::directory_iterator(Prefs("lang"))) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"c.vnlang"});
        EXPECT_EQ(vn_lang_pack_count(), 1);
        EXPECT_STREQ(vn_lang_label(0), "B (xb)");
    }
}

TEST_F(LangMod, ABadPackOrACancelledDialogAddsNothing) {
    Start();
    struct Case {
        const char* name;
        int exit;
        std::string path;
        const char* toast;  // "" for none
        std::string line;
    };
    const std::string bad = Pool("bad.vnlang");
    const std::string missing = dir_ / "missing.vnlang";
    // A cancelled dialog is no error, so it brings neither a toast nor a log line. Where a log
    // line is given but the toast is empty, the reason's wording is left open and only the "Not
    // added: " at its start is checked.
    const Case cases[] = {
        {"cancelled", 1, "", "", ""},
        {"damaged pack", 0, bad, "", "could not add " + bad + ": "},
        {"missing file", 0, missing, "", "could not add " + missing + ": "},
        {"dialog failed", 5, "", "The file picker could not open.",
         "file picker failed: File dialog failed: zenity exited with status 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.exit, c.path);
        Import();
        if (c.line.empty()) {
            // Import has emptied the record, so a count of 0 means that this round showed nothing.
            EXPECT_EQ(vn_toast_recorded_count(), 0);
        } else {
            EXPECT_NE(Log().find("vn_lang: " + c.line), std::string::npos) << Log();
            if (*c.toast) {
                EXPECT_EQ(LastToast(), c.toast);
            } else {
                EXPECT_EQ(LastToast().rfind("Not added: ", 0), 0u) << LastToast();
                EXPECT_NE(LastToast().find('.'), std::string::npos);
            }
        }
        EXPECT_EQ(vn_lang_pack_count(), 0);
        EXPECT_FALSE(fs::exists(Prefs("vn_lang_selection.dat")));
    }
}

TEST_F(LangMod, ThePackInUseImportedAgainIsNotReplaced) {
    Put("a.vnlang", Prefs("lang/a.vnlang"));
    Put("b.vnlang", Prefs("lang/b.vnlang"));
    WriteBytes(Prefs("vn_lang_selection.dat"), Selection("xa", "A"));
    Start();
    ASSERT_EQ(vn_lang_choice(), 1);
    // Kept to show below that the data this run is using stays the same block of memory when a
    // pack of the same name is imported.
    const uint8_t* in_use = vn_lang_packs()[0].data;
    fs::create_directories(dir_ / "elsewhere");
    const std::string source = dir_ / "elsewhere/a.vnlang";
    // a2 has the lang and name of the pack in use but 2 entries, so a swap would show in the count
    // of 1 expected below.
    Put("a2.vnlang", source);
    Answer(0, source);
    Import();
    EXPECT_EQ(vn_lang_packs()[0].data, in_use);
    EXPECT_EQ(vn_lang_packs()[0].count, 1u);
    EXPECT_EQ(vn_lang_pack_count(), 2);
    EXPECT_EQ(ReadBytes(Prefs("lang/a.vnlang")), ReadBytes(source)) << "the new file applies at the next start";
    EXPECT_EQ(LastToast(), "Added A (xa). Restart the game to use it.");
    // An idle pack of the same language is replaced in its slot.
    Put("b.vnlang", dir_ / "elsewhere/b-again.vnlang");
    Answer(0, dir_ / "elsewhere/b-again.vnlang");
    // b-again holds the same bytes as b, so its count cannot show the replacement; the address of
    // the data does.
    const uint8_t* idle = vn_lang_packs()[1].data;
    Import();
    EXPECT_EQ(vn_lang_pack_count(), 2);
    EXPECT_NE(vn_lang_packs()[1].data, idle);
    EXPECT_EQ(Row("Language")->get(), 2);
}

// Keys typed into the dialog do not reach the game afterwards.
TEST_F(LangMod, KeysPressedInTheDialogAreDropped) {
    Start();
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.scancode = SDL_SCANCODE_RETURN;
    // A copy of the key-down event, so the release belongs to the same key.
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    for (SDL_Event* e : {&down, &text, &up}) ASSERT_EQ(SDL_PushEvent(e), 1);
    // The dialog is cancelled, so the import does nothing more than open it and drop the keys.
    Answer(1, "");
    Import();
    SDL_Event left[8];
    // Looks at the whole range of event types without removing any, so any other event left in the
    // queue would make the count differ from 1.
    const int n = SDL_PeepEvents(left, 8, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(left[0].type, static_cast<uint32_t>(SDL_KEYUP)) << "a release stays so that the key goes up";
}

}  // namespace
}  // namespace langmodtest
