// The setup window's state and rules, without its window: where a point
// falls, the names the disc rows show, the state a window opens with, every
// key, button, stick and pointer event and what it does, the disc images it
// files (answered by the stub dialog program, first on PATH, with synthetic
// discs from the project's disc builder), where the chosen paths are stored,
// and a few marks of its painting.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "boot/host/host_main.h"
#include "boot/host/host_overlay.h"
#include "boot/host/host_setup.h"
#include "boot/host/host_storage.h"
#include "command_fixture.h"
#include "env_fixture.h"
#include "file_text.h"
#include "scratch_dir.h"
#include "sdl_events.h"
#include "synthetic_discs.h"

namespace fs = std::filesystem;

namespace setuptest {
namespace {

using namespace sdl_events;

// These texts are compared by content with the notes the window sets, so a change of wording there
// has to be repeated here. The tests also plant kDisc1First as an old note, to see whether an
// action clears it.
constexpr const char* kDisc2Note = "That image is Disc 2, so it went in the Disc 2 slot.";
constexpr const char* kDisc1Note = "That image is Disc 1, so it went in the Disc 1 slot.";
constexpr const char* kDisc1First = "Choose the Disc 1 image first.";

// Keeps s_welcome and the program folder seam as they were.
class WelcomeTest : public ::testing::Test {
protected:
    // The copy is taken before the memset, so each test starts from an all-zero state: storage
    // page, row 0, no note, no disc chosen and a layout scale of 0. A test that needs a hit on a
    // row must therefore set the layout itself.
    void SetUp() override {
        saved = std::make_unique<WelcomeState>(s_welcome);
        std::memset(&s_welcome, 0, sizeof s_welcome);
    }
    void TearDown() override {
        s_welcome = *saved;
        Host_SetProgramFolderForTest(nullptr);
    }
    std::unique_ptr<WelcomeState> saved;
    // gtest builds a new fixture object for each test, so this member is constructed before SetUp
    // and destroyed after TearDown. Test bodies can then set or unset the variable freely.
    testenv::SavedEnv env{"VN_CONFIG_HOME"};
};

// ---- where a point falls ---------------------------------------------------

TEST_F(WelcomeTest, HitRowMapsWindowPointsThroughDensityAndLayoutToRows) {
    // In design units the rows span x from 16 up to but not including 624, start at y 150 and are
    // 46 high. Three rows end at 288 on the storage page, four end at 334 on the disc page. For
    // the offset case, the point (140, 536) becomes ((140 - 100) / 2, (536 - 50) / 2) = (20, 243),
    // and (243 - 150) / 46 gives row 2. The density 2 case passes half of that point and must
    // reach the same row.
    struct Case {
        const char* what;
        int step;
        float density, scale;
        int lx, ly;
        float x, y;
        int row;
    } cases[] = {
        {"first row's top edge", 0, 1, 1, 0, 0, 16, 150, 0},
        {"left of the rows", 0, 1, 1, 0, 0, 15.9f, 150, -1},
        {"last column", 0, 1, 1, 0, 0, 623.9f, 160, 0},
        {"right of the rows", 0, 1, 1, 0, 0, 624, 160, -1},
        {"above the rows", 0, 1, 1, 0, 0, 300, 149.9f, -1},
        {"second row's top", 0, 1, 1, 0, 0, 300, 196, 1},
        {"last of the first row", 0, 1, 1, 0, 0, 300, 195.9f, 0},
        {"storage page has no fourth row", 0, 1, 1, 0, 0, 300, 288, -1},
        {"disc page's fourth row", 1, 1, 1, 0, 0, 300, 288, 3},
        {"below the disc page's rows", 1, 1, 1, 0, 0, 300, 334, -1},
        {"layout offset and scale 2", 1, 1, 2, 100, 50, 100 + 2 * 20, 50 + 2 * 243, 2},
        {"density 2 doubles the point", 1, 2, 2, 100, 50, (100 + 2 * 20) / 2.0f, (50 + 2 * 243) / 2.0f, 2},
        {"density 0 is taken as 1", 1, 0, 1, 0, 0, 20, 200, 1},
        {"scale 0: no row", 1, 1, 0, 0, 0, 20, 200, -1},
        {"negative scale: no row", 1, 1, -1, 0, 0, -20, -200, -1},
        {"half scale", 0, 1, 0.5f, -10, -20, -10 + 0.5f * 16, -20 + 0.5f * 242, 2},
    };
    for (const Case& c : cases) {
        s_welcome.step = c.step;
        // Width and height stay 0 here: the expected rows have to come out of the scale and the
        // offset alone.
        s_welcome.layout = OverlayLayout{c.scale, c.lx, c.ly, 0, 0};
        EXPECT_EQ(Welcome_HitRowAt(c.density, c.x, c.y), c.row) << c.what;
    }
}

// With a null window there is no density to ask for, so the point counts as pixels already. Here
// (90, 340) maps back to (20, 200), which is in row 1, while x = 75 maps back to 10, left of the
// rows.
TEST_F(WelcomeTest, HitRowWithoutAWindowTakesPointsAsPixels) {
    s_welcome.step = 1;
    s_welcome.layout = OverlayLayout{1.5f, 60, 40, 960, 651};
    EXPECT_EQ(Welcome_HitRow(nullptr, 60 + 1.5f * 20, 40 + 1.5f * 200), 1);
    EXPECT_EQ(Welcome_HitRow(nullptr, 60 + 1.5f * 10, 40 + 1.5f * 200), -1);
}

// ---- the names the rows show ----------------------------------------------

TEST(WelcomeNames, FileNameIsWhatFollowsTheLastSeparatorOfEitherKind) {
    // Both kinds of separator count in one path, and the later one wins whichever kind it is. A
    // path that ends in a separator gives an empty name, not the folder's name.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/games/vn/disc1.cue", "disc1.cue"}, {"C:\\Games\\VN\\disc2.bin", "disc2.bin"},
        {"disc.chd", "disc.chd"},             {"a\\b/c.cue", "c.cue"},
        {"a/b\\c.cue", "c.cue"},              {"folder/", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(Welcome_FileName(c.path), c.name) << c.path;
}

// The limit is 36 characters. A name of 37 loses its first four and gains three dots, 3 + 33 = 36,
// so the shortened form is never longer than the limit. The 79-character name keeps 14 of its x's
// and the 19 characters of its ending, so the extension stays visible.
TEST(WelcomeNames, NamesOf37CharactersOrMoreShowDotsAndTheirLast33) {
    const std::string n36(32, 'a');  // + ".cue" = 36
    const std::string n37 = "b" + n36;
    const std::string long_name = std::string(60, 'x') + "END-OF-THE-NAME.cue";
    const struct {
        std::string path, shown;
    } cases[] = {
        {"/d/" + n36 + ".cue", n36 + ".cue"},
        {"/d/" + n37 + ".cue", "..." + (n37 + ".cue").substr(4)},
        {"C:\\d\\" + long_name, "..." + long_name.substr(long_name.size() - 33)},
        {"short.cue", "short.cue"},
    };
    for (const auto& c : cases) {
        char out[48];
        Welcome_ShownName(c.path.c_str(), out, sizeof out);
        EXPECT_EQ(out, c.shown) << c.path;
        if (c.shown.size() > 36) {
            EXPECT_EQ(std::strlen(out), 36u);
        }
    }
}

// ---- the state a window opens with ----------------------------------------

TEST_F(WelcomeTest, InitialStateFollowsTheLaunchAndTheStorageInUse) {
    // A home inside this folder counts as portable storage, while a non-empty home elsewhere is
    // the user's own. That second kind sets fixed and opens straight on the disc page, since there
    // is no storage left to choose. portable starts as 1 on a first launch or when portable
    // storage is in use. On the storage page the row follows it: 0 for Portable, 1 for Standard.
    Host_SetProgramFolderForTest("/games/vn/");
    struct Case {
        const char* what;
        int first;
        const char* home;  // VN_CONFIG_HOME, null unset
        int full, was_portable, fixed, step, portable, row;
    } cases[] = {
        {"first launch, nothing set", 1, nullptr, 1, 0, 0, 0, 1, 0},
        {"again, standard storage", 0, nullptr, 0, 0, 0, 0, 0, 1},
        {"again, an empty home is unset", 0, "", 0, 0, 0, 0, 0, 1},
        {"again, portable storage", 0, "/games/vn/userdata", 0, 1, 0, 0, 1, 0},
        {"first launch, portable storage", 1, "/games/vn/userdata", 1, 1, 0, 0, 1, 0},
        {"again, the user's own home", 0, "/home/p/vn", 0, 0, 1, 1, 0, 0},
        {"first launch, the user's own home", 1, "/home/p/vn", 1, 0, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        testenv::SetOrUnsetEnv("VN_CONFIG_HOME", c.home);
        // Values left from an earlier window are planted first, because on a zeroed state the
        // checks below would pass even if Welcome_Init reset nothing.
        s_welcome.done = s_welcome.quit = 1;
        s_welcome.note = kDisc1First;
        Welcome_Init(c.first, nullptr);
        const WelcomeState& w = s_welcome;
        EXPECT_EQ(w.full, c.full) << c.what;
        EXPECT_EQ(w.was_portable, c.was_portable) << c.what;
        EXPECT_EQ(w.fixed, c.fixed) << c.what;
        EXPECT_EQ(w.step, c.step) << c.what;
        EXPECT_EQ(w.portable, c.portable) << c.what;
        EXPECT_EQ(w.row, c.row) << c.what;
        EXPECT_EQ(w.dirty, 1) << c.what;
        EXPECT_EQ(w.done + w.quit + w.stick + w.disc_state[0] + w.disc_state[1], 0) << c.what;
        EXPECT_EQ(w.note, nullptr) << c.what;
    }
}

// A saved path is taken as chosen merely because it is not empty: nothing here creates
// /saved/disc2.cue, and its state is still expected to be 1. In disc_state, 0 means not set, 1
// chosen and -1 an image that was refused.
TEST_F(WelcomeTest, SavedDiscPathsOpenAsChosenAndEmptyOnesAsNotSet) {
    unsetenv("VN_CONFIG_HOME");
    static char saved[2][kHostPathMax] = {"", "/saved/disc2.cue"};
    Welcome_Init(0, saved);
    EXPECT_EQ(s_welcome.disc_state[0], 0);
    EXPECT_EQ(s_welcome.disc_state[1], 1);
    EXPECT_STREQ(s_welcome.disc[1], "/saved/disc2.cue");
}

// ---- events ---------------------------------------------------------------

// The y of row `row` at scale 1 with the layout at the origin.
int RowY(int row) { return 150 + 46 * row + 20; }

// fixed appears only here and not in After, because the table uses it as a condition: it makes
// Back and Escape on the disc page quit instead of returning to the storage page.
struct Start {
    int step, row, fixed, portable;
    const char* note;
};
struct After {
    int step, row, portable, quit, done;
    const char* note;
};

// Each case starts from a zeroed state, so no disc is chosen and Continue must answer with
// kDisc1First. The table does not accept on rows 0 and 1 of the disc page, which open the file
// dialog; WelcomeDiscTest covers those with a stub. Returning to the storage page highlights the
// storage picked before, row 0 when portable is 1 and row 1 when it is 0.
TEST_F(WelcomeTest, EventsMoveAcceptAndGoBackAsTheTableSays) {
    struct Case {
        const char* what;
        Start start;
        std::vector<SDL_Event> events;
        After after;
    } cases[] = {
        {"Down", {0, 0, 0, 1, nullptr}, {KeySym(SDLK_DOWN)}, {0, 1, 1, 0, 0, nullptr}},
        {"Up wraps to the last row", {0, 0, 0, 1, nullptr}, {KeySym(SDLK_UP)}, {0, 2, 1, 0, 0, nullptr}},
        {"Down wraps on the disc page", {1, 3, 0, 1, nullptr}, {KeySym(SDLK_DOWN)}, {1, 0, 1, 0, 0, nullptr}},
        {"held Down repeats", {1, 0, 0, 1, nullptr}, {KeySym(SDLK_DOWN, 1), KeySym(SDLK_DOWN, 1)},
         {1, 2, 1, 0, 0, nullptr}},
        {"moving clears the note", {1, 2, 0, 1, kDisc1First}, {KeySym(SDLK_UP)}, {1, 1, 1, 0, 0, nullptr}},
        {"Return on Portable", {0, 0, 0, 0, nullptr}, {KeySym(SDLK_RETURN)}, {1, 0, 1, 0, 0, nullptr}},
        {"Space on Standard", {0, 1, 0, 1, nullptr}, {KeySym(SDLK_SPACE)}, {1, 0, 0, 0, 0, nullptr}},
        {"keypad Enter on Quit", {0, 2, 0, 1, nullptr}, {KeySym(SDLK_KP_ENTER)}, {0, 2, 1, 1, 0, nullptr}},
        {"a held Return does nothing", {0, 1, 0, 1, nullptr}, {KeySym(SDLK_RETURN, 1)}, {0, 1, 1, 0, 0, nullptr}},
        {"Escape on the storage page quits", {0, 1, 0, 1, nullptr}, {KeySym(SDLK_ESCAPE)}, {0, 1, 1, 1, 0, nullptr}},
        {"Backspace goes back to Portable", {1, 2, 0, 1, kDisc1First}, {KeySym(SDLK_BACKSPACE)},
         {0, 0, 1, 0, 0, nullptr}},
        {"Escape goes back to Standard", {1, 0, 0, 0, nullptr}, {KeySym(SDLK_ESCAPE)}, {0, 1, 0, 0, 0, nullptr}},
        {"a held Escape does nothing", {1, 0, 0, 0, nullptr}, {KeySym(SDLK_ESCAPE, 1)}, {1, 0, 0, 0, 0, nullptr}},
        {"fixed: Escape quits", {1, 1, 1, 0, nullptr}, {KeySym(SDLK_ESCAPE)}, {1, 1, 0, 1, 0, nullptr}},
        {"Back row goes back", {1, 3, 0, 1, nullptr}, {KeySym(SDLK_RETURN)}, {0, 0, 1, 0, 0, nullptr}},
        {"fixed: the fourth row quits", {1, 3, 1, 0, nullptr}, {KeySym(SDLK_RETURN)}, {1, 3, 0, 1, 0, nullptr}},
        {"Continue without disc 1", {1, 2, 0, 1, nullptr}, {KeySym(SDLK_RETURN)}, {1, 2, 1, 0, 0, kDisc1First}},
        {"South accepts", {0, 1, 0, 1, nullptr}, {Pad(SDL_CONTROLLER_BUTTON_A)}, {1, 0, 0, 0, 0, nullptr}},
        {"Start accepts", {0, 2, 0, 1, nullptr}, {Pad(SDL_CONTROLLER_BUTTON_START)}, {0, 2, 1, 1, 0, nullptr}},
        {"East goes back", {1, 1, 0, 0, nullptr}, {Pad(SDL_CONTROLLER_BUTTON_B)}, {0, 1, 0, 0, 0, nullptr}},
        {"d-pad", {1, 1, 0, 0, nullptr},
         {Pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN), Pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
          Pad(SDL_CONTROLLER_BUTTON_DPAD_UP)},
         {1, 2, 0, 0, 0, nullptr}},
        {"other buttons do nothing", {1, 1, 0, 0, nullptr},
         {Pad(SDL_CONTROLLER_BUTTON_X), Pad(SDL_CONTROLLER_BUTTON_Y), Pad(SDL_CONTROLLER_BUTTON_BACK)},
         {1, 1, 0, 0, 0, nullptr}},
        {"the window's close request", {1, 1, 0, 0, nullptr}, {WindowEvent(SDL_WINDOWEVENT_CLOSE)},
         {1, 1, 0, 1, 0, nullptr}},
        {"pointer over a row", {1, 0, 0, 0, kDisc1First}, {Motion(100, RowY(3))},
         {1, 3, 0, 0, 0, nullptr}},
        {"pointer over the highlighted row keeps the note", {1, 2, 0, 0, kDisc1First},
         {Motion(100, RowY(2))}, {1, 2, 0, 0, 0, kDisc1First}},
        {"pointer off the rows", {1, 2, 0, 0, kDisc1First}, {Motion(100, 100)},
         {1, 2, 0, 0, 0, kDisc1First}},
        {"left click on Standard", {0, 0, 0, 1, nullptr}, {Click(300, RowY(1))},
         {1, 0, 0, 0, 0, nullptr}},
        {"left click off the rows", {0, 0, 0, 1, nullptr}, {Click(630, RowY(1))},
         {0, 0, 1, 0, 0, nullptr}},
        {"right click goes back", {1, 2, 0, 0, nullptr},
         {Click(630, 10, SDL_BUTTON_RIGHT)}, {0, 1, 0, 0, 0, nullptr}},
    };
    for (const Case& c : cases) {
        std::memset(&s_welcome, 0, sizeof s_welcome);
        s_welcome.step = c.start.step;
        s_welcome.row = c.start.row;
        s_welcome.fixed = c.start.fixed;
        s_welcome.portable = c.start.portable;
        s_welcome.note = c.start.note;
        // Scale 1 at the origin makes pointer positions equal design units, which RowY relies on:
        // RowY(3) = 150 + 138 + 20 = 308, inside the fourth row's 288 to 334. Left at the zeroed
        // scale of 0, no pointer event would hit a row.
        s_welcome.layout = OverlayLayout{1.0f, 0, 0, 640, 434};
        // The events of a case go in one after the other on the same state, so two Downs from row
        // 0 end on row 2. The null window keeps pointer positions in pixels.
        for (const SDL_Event& e : c.events) Welcome_HandleEvent(&e, nullptr);
        const WelcomeState& w = s_welcome;
        EXPECT_EQ(w.step, c.after.step) << c.what;
        EXPECT_EQ(w.row, c.after.row) << c.what;
        EXPECT_EQ(w.portable, c.after.portable) << c.what;
        EXPECT_EQ(w.quit, c.after.quit) << c.what;
        EXPECT_EQ(w.done, c.after.done) << c.what;
        // Notes are compared by text, not by address, and "(none)" stands in for null so that a
        // failure prints something readable.
        EXPECT_STREQ(w.note ? w.note : "(none)", c.after.note ? c.after.note : "(none)") << c.what;
    }
}

// dirty starts at 0 for each event, so a 1 can come only from that event. Moving the window, a key
// without a meaning and the stick's horizontal axis must leave it at 0, or the window would
// repaint for nothing.
TEST_F(WelcomeTest, RepaintIsAskedForByWindowChangesAndEveryAction) {
    const struct {
        SDL_Event event;
        int dirty;
    } cases[] = {
        {WindowEvent(SDL_WINDOWEVENT_EXPOSED), 1}, {WindowEvent(SDL_WINDOWEVENT_RESIZED), 1},
        {WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED), 1}, {WindowEvent(SDL_WINDOWEVENT_MOVED), 0},
        {KeySym(SDLK_DOWN), 1}, {KeySym(SDLK_a), 0}, {Axis(SDL_CONTROLLER_AXIS_LEFTX, 20000), 0},
    };
    for (const auto& c : cases) {
        std::memset(&s_welcome, 0, sizeof s_welcome);
        Welcome_HandleEvent(&c.event, nullptr);
        EXPECT_EQ(s_welcome.dirty, c.dirty) << c.event.type << " " << int(c.event.window.event);
    }
}

// The state is kept through the whole list, so the order of the steps matters. 16000 is still too
// little and 16001 moves. Falling to 8000 does not release the stick, so the next 16001 does
// nothing; 7999 releases it and 20000 moves again. Going from 20000 straight to -16001 moves at
// once, because a push the other way counts as a new one.
TEST_F(WelcomeTest, AHeldStickMovesOnceUntilItReturnsWithin7999) {
    // The disc page has four rows, and the list stays within rows 0 to 2, so no wrap can hide a
    // wrong move.
    s_welcome.step = 1;
    const struct {
        int value;
        int row;
    } steps[] = {
        {16000, 0},  {16001, 1},  {32767, 1}, {8000, 1},   {16001, 1},  {7999, 1},  {20000, 2},
        {-16001, 1}, {-32768, 1}, {-7999, 1}, {-20000, 0}, {-20000, 0}, {0, 0},     {-16000, 0},
    };
    for (const auto& s : steps) {
        const SDL_Event e = Axis(SDL_CONTROLLER_AXIS_LEFTY, s.value);
        Welcome_HandleEvent(&e, nullptr);
        EXPECT_EQ(s_welcome.row, s.row) << "after " << s.value;
    }
}

// ---- discs filed by the dialog's answer ------------------------------------

using testdiscs::Discs;
// Shared by the tests of the suite, so the images are built once. SetUpTestSuite creates the
// object and TearDownTestSuite deletes it; tests should only read the images, since later tests
// use the same ones.
Discs* s_discs;

class WelcomeDiscTest : public WelcomeTest {
protected:
    static void SetUpTestSuite() {
        s_discs = new Discs;
    }
    static void TearDownTestSuite() {
        delete s_discs;
        s_discs = nullptr;
    }
    // The base SetUp has to come first: it zeroes s_welcome and would otherwise wipe the step set
    // at the end. A failed ASSERT here makes gtest skip the test body, so no test goes on to open
    // a dialog when the stub could not be put on PATH.
    void SetUp() override {
        WelcomeTest::SetUp();
        ASSERT_TRUE(s_discs->problem.empty()) << s_discs->problem;
        ASSERT_TRUE(scratch.ok());
        ASSERT_TRUE(testdiscs::StubDialogFirstOnPath(scratch));
        // These may be set in the shell that runs the tests, and a stub started from here would
        // inherit them.
        for (const char* name : {"STUB_ZENITY_ARGS", "STUB_ZENITY_COUNTER", "STUB_ZENITY_SIGNAL", "STUB_ZENITY_STDERR"})
            unsetenv(name);
        // SDL's dummy video driver needs no display, so the tests also run on a machine without
        // one.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        testenv::WriteText(scratch / "notes.txt", "not a disc");
        // A folder with an image's extension: its name looks right, so it can be refused only by
        // looking at what the path really is.
        fs::create_directories(scratch / "folder.cue");
        s_welcome.step = 1;
    }
    // The dialog's next answer: a path, or a cancel when empty.
    void Answer(const std::string& path) {
        // zenity reports a cancel with exit status 1 and a choice with 0 and the path on its
        // output, and the stub is told to do the same. setenv copies the strings, so the argument
        // need not outlive the call. The answer stays in force until the next call.
        setenv("STUB_ZENITY_EXIT", path.empty() ? "1" : "0", 1);
        setenv("STUB_ZENITY_ANSWER", path.c_str(), 1);
    }
    // As members these are constructed before SetUp runs, hence before PATH and the stub's
    // variables are changed. A variable that a new test sets for the stub belongs in this list
    // too.
    testenv::SavedEnv dialog_env{"PATH", "SDL_VIDEODRIVER", "STUB_ZENITY_EXIT", "STUB_ZENITY_ANSWER",
                                 "STUB_ZENITY_ARGS", "STUB_ZENITY_COUNTER", "STUB_ZENITY_SIGNAL",
                                 "STUB_ZENITY_STDERR"};
    testenv::ScratchDir scratch{"vn-setup"};
};

// The highlight goes to Continue (row 2) once both discs are valid, and to row 1 when only disc 1
// is. With only disc 2 valid, or after a refused image or a cancel, it stays where it was. A
// refused image still puts its path in the slot that was asked for, with state -1, while an image
// of the other disc goes to its own slot and leaves the asked one alone.
TEST_F(WelcomeDiscTest, ImagesAreFiledUnderTheDiscTheyAreAndTheHighlightFollowsTheRules) {
    enum Pick { kDisc1, kDisc2, kBoth, kText, kFolder, kMissing, kCancel };
    struct Case {
        const char* what;
        int row;
        int before[2];  // disc states before
        Pick pick;
        int after[2];
        int filed;  // the slot that took the path, -1 none
        int row_after;
        const char* note;
    } cases[] = {
        {"disc 2 asked as disc 1", 0, {0, 0}, kDisc2, {0, 1}, 1, 0, kDisc2Note},
        {"disc 2 asked as disc 1, disc 1 valid", 0, {1, 0}, kDisc2, {1, 1}, 1, 2, kDisc2Note},
        {"disc 1 asked as disc 2", 1, {0, 0}, kDisc1, {1, 0}, 0, 1, kDisc1Note},
        {"disc 1 asked as disc 2, disc 2 valid", 1, {0, 1}, kDisc1, {1, 1}, 0, 2, kDisc1Note},
        {"disc 1 alone", 0, {0, 0}, kDisc1, {1, 0}, 0, 1, nullptr},
        {"disc 1 with disc 2 valid", 0, {0, 1}, kDisc1, {1, 1}, 0, 2, nullptr},
        {"disc 2 alone", 1, {0, 0}, kDisc2, {0, 1}, 1, 1, nullptr},
        {"disc 2 replacing a wrong one", 1, {1, -1}, kDisc2, {1, 1}, 1, 2, nullptr},
        {"an image with both identities", 0, {0, 0}, kBoth, {-1, 0}, 0, 0, nullptr},
        {"a text file", 1, {1, 0}, kText, {1, -1}, 1, 1, nullptr},
        {"a folder", 0, {0, 1}, kFolder, {-1, 1}, 0, 0, nullptr},
        {"a missing file", 0, {0, 0}, kMissing, {-1, 0}, 0, 0, nullptr},
        {"cancelled", 0, {-1, 1}, kCancel, {-1, 1}, -1, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The order must match enum Pick, which indexes this array. Nothing creates missing.cue,
        // and the last, empty entry makes Answer play a cancel.
        const std::string paths[] = {s_discs->disc1, s_discs->disc2, s_discs->both, scratch / "notes.txt",
                                     scratch / "folder.cue", scratch / "missing.cue", ""};
        for (int slot = 0; slot < 2; ++slot) {
            s_welcome.disc_state[slot] = c.before[slot];
            // Each slot gets a path of its own, so a slot that should have been left alone can be
            // told from one that was cleared, overwritten or swapped with the other.
            std::snprintf(s_welcome.disc[slot], kHostPathMax, "/before/%d", slot);
        }
        s_welcome.row = c.row;
        // An old note is planted so that a null in the table means the note was cleared. This
        // holds for a cancel as well, which otherwise leaves states and paths untouched.
        s_welcome.note = kDisc1First;
        Answer(paths[c.pick]);
        Welcome_Accept();
        for (int slot = 0; slot < 2; ++slot) {
            EXPECT_EQ(s_welcome.disc_state[slot], c.after[slot]) << c.what << ", slot " << slot;
            // For a cancel filed is -1, which matches no slot, so both must still hold their
            // earlier paths.
            EXPECT_EQ(s_welcome.disc[slot], slot == c.filed ? paths[c.pick] : "/before/" + std::to_string(slot))
                << c.what << ", slot " << slot;
        }
        EXPECT_EQ(s_welcome.row, c.row_after) << c.what;
        EXPECT_STREQ(s_welcome.note ? s_welcome.note : "(none)", c.note ? c.note : "(none)") << c.what;
        EXPECT_EQ(s_welcome.dirty, 1) << c.what;
    }
}

// Disc 1 alone is enough to finish. Filing it moves the highlight from row 0 to row 1, one Down
// reaches Continue on row 2, and accepting there sets done with no note.
TEST_F(WelcomeDiscTest, ContinueWithDisc1ChosenFinishes) {
    Answer(s_discs->disc1);
    Welcome_Accept();
    // Fatal, because from any other row the single Down below would not land on Continue.
    ASSERT_EQ(s_welcome.row, 1);
    const SDL_Event down = KeySym(SDLK_DOWN);
    Welcome_HandleEvent(&down, nullptr);
    Welcome_Accept();
    EXPECT_EQ(s_welcome.done, 1);
    EXPECT_EQ(s_welcome.note, nullptr);
}

// ---- where the chosen paths are stored ------------------------------------

class SetupDiscStoreTest : public ::testing::Test {
protected:
    // Host_StoreSetupDiscs writes into the global host_options, so the whole structure is copied
    // here and put back afterwards, whatever the test did to it.
    void SetUp() override { saved = std::make_unique<HostOptions>(host_options); }
    void TearDown() override {
        host_options = *saved;
        Host_SetProgramFolderForTest(nullptr);
    }
    std::unique_ptr<HostOptions> saved;
    testenv::SavedEnv env{"VN_CONFIG_HOME"};
};

// A portable copy can be moved with its discs, so /games/vn/discs/d1.cue loses the folder's
// /games/vn/ and is stored as discs/d1.cue. The match includes the closing separator and is
// case-sensitive, which keeps /games/vn2 and /games/VN outside. With other storage a relative path
// gets the folder in front. A leading slash, a leading backslash, or a letter and a colon marks a
// path as absolute; the digit in 1:d1.cue does not.
TEST_F(SetupDiscStoreTest, PortableCopiesKeepPathsInsideTheirFolderRelativeAndOthersWhole) {
    struct Case {
        const char* what;
        const char* home;  // VN_CONFIG_HOME: portable when inside the folder
        const char* chosen;
        const char* stored;
    } cases[] = {
        {"portable, inside", "/games/vn/userdata", "/games/vn/discs/d1.cue", "discs/d1.cue"},
        {"portable, beside the program", "/games/vn/userdata", "/games/vn/d1.cue", "d1.cue"},
        {"portable, other case is elsewhere", "/games/vn/userdata", "/games/VN/discs/d1.cue",
         "/games/VN/discs/d1.cue"},
        {"portable, a folder whose name begins alike", "/games/vn/userdata", "/games/vn2/d1.cue",
         "/games/vn2/d1.cue"},
        {"portable, elsewhere", "/games/vn/userdata", "/media/d1.cue", "/media/d1.cue"},
        {"portable, relative stays", "/games/vn/userdata", "discs/d1.cue", "discs/d1.cue"},
        {"standard, absolute", nullptr, "/games/vn/discs/d1.cue", "/games/vn/discs/d1.cue"},
        {"standard, relative gets the folder", nullptr, "discs/d1.cue", "/games/vn/discs/d1.cue"},
        {"standard, backslash root", nullptr, "\\\\server\\d1.cue", "\\\\server\\d1.cue"},
        {"standard, drive letter", nullptr, "D:\\d1.cue", "D:\\d1.cue"},
        {"standard, lower-case drive", nullptr, "d:/d1.cue", "d:/d1.cue"},
        {"standard, a digit is no drive", nullptr, "1:d1.cue", "/games/vn/1:d1.cue"},
        {"the user's own home, relative", "/home/p/vn", "d1.cue", "/games/vn/d1.cue"},
    };
    Host_SetProgramFolderForTest("/games/vn/");
    for (const Case& c : cases) {
        testenv::SetOrUnsetEnv("VN_CONFIG_HOME", c.home);
        // Both entries are set again for each case, since the call before has overwritten the
        // first one.
        std::strcpy(host_options.discs[0], "/saved/1.cue");
        std::strcpy(host_options.discs[1], "/saved/2.cue");
        static char chosen[2][kHostPathMax];
        std::snprintf(chosen[0], kHostPathMax, "%s", c.chosen);
        // The second slot is left empty in each case. An empty slot means that nothing was chosen,
        // not that the saved path should be removed.
        chosen[1][0] = '\0';
        Host_StoreSetupDiscs(chosen);
        EXPECT_STREQ(host_options.discs[0], c.stored) << c.what;
        EXPECT_STREQ(host_options.discs[1], "/saved/2.cue") << c.what << ": an empty slot keeps the saved entry";
    }
}

// The chosen name is relative and the storage is standard, so the folder goes in front of it. The
// name alone has kHostPathMax - 5 characters, but the 10 of /games/vn/ bring it to kHostPathMax +
// 5. The entry is then kept whole, not cut short, and the second slot is still stored.
TEST_F(SetupDiscStoreTest, APathThatWouldNotFitKeepsTheSavedEntry) {
    unsetenv("VN_CONFIG_HOME");
    Host_SetProgramFolderForTest("/games/vn/");
    static char chosen[2][kHostPathMax];
    std::memset(chosen[0], 'a', kHostPathMax - 5);
    chosen[0][kHostPathMax - 5] = '\0';
    std::strcpy(chosen[1], "/x/2.cue");
    std::strcpy(host_options.discs[0], "/saved/1.cue");
    Host_StoreSetupDiscs(chosen);
    EXPECT_STREQ(host_options.discs[0], "/saved/1.cue");
    EXPECT_STREQ(host_options.discs[1], "/x/2.cue");
}

// ---- painting ---------------------------------------------------------------

// The panel of the disc page painted at scale `s` for the current state.
void PaintAt(float s) {
    // The size is rounded up, so at a fractional scale the last partly covered row and column
    // still have pixels. 434 is the disc page's height, so this helper suits step 1. A failed
    // ASSERT returns only from this helper, not from the test that called it.
    ASSERT_EQ(OverlaySurfaceResize(static_cast<int>(std::ceil(640 * s)), static_cast<int>(std::ceil(434 * s))), 1);
    Welcome_Paint(s);
}

// Pixels of the surface in a design-unit box whose colour leans to `hue`
// (0 red, 2 blue): its channel the largest by a margin.
int Leaning(float s, float x0, float y0, float x1, float y1, int hue) {
    int count = 0;
    const OverlaySurface& surface = s_overlaySurface;
    // The box is scaled from design units and leaves out its right and bottom edges, so boxes that
    // share an edge count no pixel twice. It must lie inside the surface, as nothing here clips
    // it.
    for (int y = static_cast<int>(y0 * s); y < static_cast<int>(y1 * s); ++y) {
        for (int x = static_cast<int>(x0 * s); x < static_cast<int>(x1 * s); ++x) {
            const uint8_t* p = surface.pixels + (static_cast<size_t>(y) * surface.w + x) * 4;
            const int other = hue == 0 ? 2 : 0;
            // Only red and blue are compared, and a pixel counts when one exceeds the other by
            // more than 40. Greys and near-greys, such as plain text and its soft edges, stay
            // below that.
            if (p[hue] > p[other] + 40) ++count;
        }
    }
    return count;
}

// The scale stays between 0.5 and 2.5 and the panel is centred, with halves dropped toward zero. A
// 300 x 200 window gets a 320 x 217 panel at ((300 - 320) / 2, (200 - 217) / 2) = (-10, -8), so a
// panel larger than the window hangs over on both sides. The storage page is 46 units shorter than
// the disc page, one row less.
TEST_F(WelcomeTest, LayoutFitsTheWindowWithinItsBoundsInEighths) {
    const struct {
        int step, w, h;
        float scale;
        int lw, lh, x, y;
    } cases[] = {
        {1, 760, 600, 1.0f, 640, 434, 60, 83},
        {0, 760, 600, 1.0f, 640, 388, 60, 106},
        {1, 300, 200, 0.5f, 320, 217, -10, -8},
        {0, 300, 200, 0.5f, 320, 194, -10, 3},
        {1, 4000, 3000, 2.5f, 1600, 1085, 1200, 957},
        {0, 1900, 1085, 2.5f, 1600, 970, 150, 57},
    };
    for (const auto& c : cases) {
        s_welcome.step = c.step;
        OverlayLayout l{};
        Welcome_Layout(c.w, c.h, &l);
        // An exact comparison of floats is fine here, because multiples of an eighth have no
        // rounding error in binary.
        EXPECT_EQ(l.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(l.w, c.lw) << c.w << "x" << c.h;
        EXPECT_EQ(l.h, c.lh) << c.w << "x" << c.h;
        EXPECT_EQ(l.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(l.y, c.y) << c.w << "x" << c.h;
    }
}

TEST_F(WelcomeTest, NotesAndWrongImagesShowInTheWarningColourAndTheHighlightOnItsRow) {
    // Checked first and fatally, since the warning texts counted below can be painted only with a
    // font.
    ASSERT_EQ(OverlayFontReady(), 1);
    unsetenv("VN_CONFIG_HOME");
    Welcome_Init(1, nullptr);
    s_welcome.step = 1;
    s_welcome.disc_state[1] = -1;
    const float s = 1.0f;
    PaintAt(s);
    // Help area of the disc page from 334: the first line's band.
    EXPECT_EQ(Leaning(s, 32, 334 + 18, 608, 334 + 36, 0), 0) << "no note, no warning";
    EXPECT_GT(Leaning(s, 400, 196 + 12, 608, 196 + 34, 0), 20) << "\"Not the USA Disc 2\"";
    // The box is 5 by 20 pixels at scale 1, 100 in all, so more than 40 asks for a solid mark and
    // tolerates rounded or soft edges. The same box one row lower must hold none, as the highlight
    // is on row 0.
    EXPECT_GT(Leaning(s, 18, 150 + 13, 23, 150 + 33, 2), 40) << "the marker on Disc 1";
    EXPECT_EQ(Leaning(s, 18, 196 + 13, 23, 196 + 33, 2), 0) << "no marker on Disc 2";
    s_welcome.note = kDisc2Note;
    PaintAt(s);
    EXPECT_GT(Leaning(s, 32, 334 + 18, 608, 334 + 36, 0), 40) << "the note";
    const OverlaySurface& surface = s_overlaySurface;
    // The offset is the alpha byte of the first pixel in the surface's bottom row.
    EXPECT_EQ(surface.pixels[static_cast<size_t>(surface.w) * (surface.h - 1) * 4 + 3], 255) << "the solid texel";
    OverlaySurfaceResize(0, 0);  // the surface as the binary started
}

}  // namespace

// ---- the own window's presentation -----------------------------------------

namespace {

// The colour the window is expected to be cleared to. Expect blends the surface over it, so it has
// to equal the one used by the presenting code.
constexpr uint8_t kClear[3] = {12, 14, 18};

// A software renderer drawing into a w x h picture of bytes R, G, B, A.
struct Canvas {
    // Canvas owns both pointers, and picture is declared first because the renderer is created
    // from it. A copied Canvas would free them twice, so the helpers take it by reference.
    SDL_Surface* picture;
    SDL_Renderer* renderer;
    Canvas(int w, int h)
        : picture(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)),
          renderer(picture ? SDL_CreateSoftwareRenderer(picture) : nullptr) {}
    // The renderer goes first, because it draws into the picture. SDL destroys a renderer's
    // textures along with it, so a texture made from this canvas is no longer valid afterwards.
    ~Canvas() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (picture) SDL_FreeSurface(picture);
    }
    // Rows are found through pitch, which SDL may make larger than w * 4. The point must lie
    // inside the picture.
    const uint8_t* At(int x, int y) const {
        return static_cast<const uint8_t*>(picture->pixels) + static_cast<size_t>(y) * picture->pitch + x * 4;
    }
};

// A surface of w x h whose pixel (x, y) is premultiplied from a colour and
// an alpha that change across it, every alpha 0..255 among them.
void FillSurface(int w, int h) {
    ASSERT_EQ(OverlaySurfaceResize(w, h), 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = s_overlaySurface.pixels + (static_cast<size_t>(y) * w + x) * 4;
            // At (10, 5) alpha is 70 + 65 = 135, and the colour bytes are 135 * 30 / 255 = 15, 135
            // * 25 / 255 = 13 and 135 * 200 / 255 = 105. The division rounds down, so no colour
            // byte exceeds its alpha, as premultiplied pixels require.
            const int a = (x * 7 + y * 13) % 256;
            p[0] = static_cast<uint8_t>(a * ((x * 3) % 256) / 255);
            p[1] = static_cast<uint8_t>(a * ((y * 5) % 256) / 255);
            p[2] = static_cast<uint8_t>(a * 200 / 255);
            p[3] = static_cast<uint8_t>(a);
        }
    }
}

// The window pixel at (x, y): the clear colour, with the surface laid over
// it where the layout puts it.
void Expect(const Canvas& canvas, const OverlayLayout& l, int x, int y, const char* what) {
    const uint8_t* got = canvas.At(x, y);
    uint8_t want[3] = {kClear[0], kClear[1], kClear[2]};
    // Points outside the layout keep the clear colour. A negative layout origin makes sx and sy
    // start above 0, so the part of the surface that hangs over the edge is skipped, not shifted.
    const int sx = x - l.x, sy = y - l.y;
    if (sx >= 0 && sy >= 0 && sx < l.w && sy < l.h) {
        const uint8_t* p = s_overlaySurface.pixels + (static_cast<size_t>(sy) * s_overlaySurface.w + sx) * 4;
        for (int c = 0; c < 3; ++c) {
            // Premultiplied "over" an opaque colour, rounded to the nearest.
            const double over = p[c] + kClear[c] * (255.0 - p[3]) / 255.0;
            // For the surface pixel (15, 13, 105) with alpha 135, red is 15 + 12 * 120 / 255 =
            // 20.65, which rounds to 21; green comes to 20 and blue to 113. The expected values
            // read the surface as it is now, so it must not be repainted between presenting and
            // checking.
            want[c] = static_cast<uint8_t>(std::min(255.0, std::floor(over + 0.5)));
        }
    }
    // The casts make gtest print numbers instead of characters. A mismatch ends the check of this
    // pixel only, and ExpectAll goes on with the next one.
    for (int c = 0; c < 3; ++c)
        ASSERT_EQ(int(got[c]), int(want[c])) << what << " at " << x << "," << y << " channel " << c;
}

void ExpectAll(const Canvas& canvas, const OverlayLayout& l, const char* what) {
    for (int y = 0; y < canvas.picture->h; ++y)
        for (int x = 0; x < canvas.picture->w; ++x) Expect(canvas, l, x, y, what);
}

class OwnWindowTest : public ::testing::Test {
protected:
    // The texture goes with the test's renderer.
    void TearDown() override {
        OverlaySurfaceResize(0, 0);
        s_overlayLayout = saved_layout;
    }
    // The presenting code creates the texture and keeps it here with its size between calls. Each
    // test's canvas is a local that dies before TearDown, taking the texture with it, so TearDown
    // must not touch this pointer.
    SDL_Texture* texture = nullptr;
    int tw = 0, th = 0;
    // Filled in when the fixture is constructed, before the test body can cause a new layout to be
    // written to s_overlayLayout.
    OverlayLayout saved_layout = s_overlayLayout;
};

TEST_F(OwnWindowTest, TheSurfaceIsLaidOverTheClearColourAtTheLayout) {
    Canvas canvas(96, 64);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    const struct {
        const char* what;
        OverlayLayout layout;
    } cases[] = {
        {"inside", {1.0f, 10, 6, 60, 40}},
        {"over the top left corner", {1.0f, -7, -5, 50, 30}},
        {"larger than the window", {1.0f, -20, -10, 140, 90}},
        {"over the bottom right", {1.0f, 70, 50, 40, 20}},
    };
    // The surface changes size from case to case while the texture variables carry over, so each
    // pass also checks that a texture of the old size is replaced. tw and th must then report the
    // new size.
    for (const auto& c : cases) {
        FillSurface(c.layout.w, c.layout.h);
        Host_PresentOverlaySurface(canvas.renderer, nullptr, &c.layout, 1, &texture, &tw, &th);
        ASSERT_NE(texture, nullptr) << c.what;
        EXPECT_EQ(tw, c.layout.w) << c.what;
        EXPECT_EQ(th, c.layout.h) << c.what;
        ExpectAll(canvas, c.layout, c.what);
    }
}

TEST_F(OwnWindowTest, APassWithoutPaintingDrawsTheLastPictureAtTheNewPlace) {
    Canvas canvas(80, 60);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    OverlayLayout layout{1.0f, 4, 4, 30, 20};
    FillSurface(layout.w, layout.h);
    Host_PresentOverlaySurface(canvas.renderer, nullptr, &layout, 1, &texture, &tw, &th);
    SDL_Texture* first = texture;
    layout.x = 40;
    layout.y = 30;
    // The 0 says that nothing was painted since the last call, so the same texture must be reused.
    // Checking the whole canvas also shows that the picture's earlier place at (4, 4) was cleared.
    Host_PresentOverlaySurface(canvas.renderer, nullptr, &layout, 0, &texture, &tw, &th);
    EXPECT_EQ(texture, first);
    ExpectAll(canvas, layout, "moved");
    // Nothing painted yet: the clear colour alone.
    SDL_DestroyTexture(texture);
    // Null and two zeros are the state before any first painting. With nothing to draw, the call
    // must clear the window without creating a texture.
    texture = nullptr;
    tw = th = 0;
    Host_PresentOverlaySurface(canvas.renderer, nullptr, &layout, 0, &texture, &tw, &th);
    EXPECT_EQ(texture, nullptr);
    // A layout of no size contains no point, so Expect asks for the clear colour at each pixel,
    // although the surface still holds the earlier picture.
    ExpectAll(canvas, OverlayLayout{1.0f, 0, 0, 0, 0}, "nothing painted");
}

TEST_F(OwnWindowTest, AWindowOfNoSizeIsLaidOutAs640By600) {
    ASSERT_EQ(OverlayFontReady(), 1);
    // The canvas has the size that is assumed for a window reading 0 x 0, so the layout wanted
    // below can be compared with it pixel by pixel.
    Canvas canvas(640, 600);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    HostOverlayState prompt{};
    prompt.lumo_open = prompt.prompt = 1;
    prompt.row = 1;
    // No window: its size reads as 0 x 0.
    Host_OverlayRenderFallback(canvas.renderer, nullptr, &prompt, &texture, &tw, &th);
    OverlayLayout want{};
    OverlayComputeStateLayout(&prompt, 640, 600, &want);
    EXPECT_EQ(s_overlayLayout.scale, want.scale);
    EXPECT_EQ(s_overlayLayout.x, want.x);
    EXPECT_EQ(s_overlayLayout.y, want.y);
    EXPECT_EQ(s_overlayLayout.w, want.w);
    EXPECT_EQ(s_overlayLayout.h, want.h);
    // The prompt painted on its own gives the same picture.
    ASSERT_EQ(OverlaySurfaceResize(want.w, want.h), 1);
    // The clearing leaves the surface fully transparent, so nothing from the pass above can remain
    // where the prompt paints nothing. The canvas already holds the presented picture and is not
    // affected by this second painting, which serves only as the expected result.
    std::memset(s_overlaySurface.pixels, 0, static_cast<size_t>(s_overlaySurface.w) * s_overlaySurface.h * 4);
    OverlayPaintPrompt(&s_overlaySurface, &prompt, &want);
    ExpectAll(canvas, want, "the prompt");
}

}  // namespace
}  // namespace setuptest
