// The disc dialogs, the disc prompt and the message boxes, against the real
// host code: a stub dialog program (stub_zenity, first on PATH) answers the
// file dialogs, synthetic discs from the project's disc builder stand in for
// the game's, and a private X server hosts a real box and a real dialog.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "boot/host/host_dialog.h"
#include "boot/host/host_disc.h"
#include "boot/host/host_main.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "command_fixture.h"
#include "env_fixture.h"
#include "scratch_dir.h"
#include "synthetic_discs.h"
#include "file_text.h"

// POSIX leaves the declaration of environ to the program. StartServer hands it to Xvfb as it is,
// and StartChild copies it entry by entry.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using testenv::ReadText;
using testcmd::Quote;

// The expected label of the both-discs file filter. The dialog's argument joins it to the patterns
// with " | ".
constexpr const char* kBothFilter = "Vorlane Nyra - select both Disc 1 and Disc 2 CUE or CHD images";
constexpr const char* kOneFilter = "Vorlane Nyra USA CUE/BIN or CHD image";
// The whole line expected on stderr, newline included. The text in brackets is the system's
// message for ENOENT, which also covers a script whose interpreter does not exist.
constexpr const char* kNoDialog =
    "No file dialog: zenity cannot be started (No such file or directory); install zenity or pass --disc\n";

// The refusal text for a wrong image. It stands alone when the image was readable but unsuitable,
// and a blank line and the reader's own error follow it when the image could not be opened.
std::string NotValid(unsigned disc) {
    return "This is not a valid Vorlane Nyra (USA) Disc " + std::to_string(disc) + " image. Please select Disc " +
           std::to_string(disc) + ".";
}

// ---- recorded message boxes --------------------------------------------

struct BoxCall {
    HostBoxKind kind;
    std::string title;
    std::string text;
    std::vector<HostBoxButton> buttons;  // texts point into `button_texts`
    // Own copies of the labels, so that a test can compare them after the code that showed the box
    // has returned. Tests take ids and flags from `buttons` and labels from here.
    std::vector<std::string> button_texts;
    bool parent = false;
};

// The boxes shown so far, oldest first. A test that runs several cases clears the list itself
// before the call it checks.
std::vector<BoxCall> s_boxes;
// The answers, in order: a button's text chooses that button, "" closes the
// box (-1). With no answer left a box is answered with its first button.
std::deque<std::string> s_answers;

// Stands in for the real message box: it copies the arguments into s_boxes, then takes one entry
// of s_answers. With the buttons "Choose image" and "Quit game", the answer "Quit game" returns
// the second button's id.
int RecordBox(HostBoxKind kind, const char* title, const char* text, const HostBoxButton* buttons, int count,
              SDL_Window* parent) {
    BoxCall call{kind, title ? title : "", text ? text : "", {}, {}, parent != nullptr};
    for (int i = 0; i < count; ++i) {
        call.buttons.push_back(buttons[i]);
        call.button_texts.push_back(buttons[i].text);
    }
    s_boxes.push_back(call);
    // An empty string has two meanings here. A queued "" returns -1 at once, so in the loop below
    // an empty answer can only mean that the queue had run out, and the first button then matches.
    std::string answer;
    if (!s_answers.empty()) {
        answer = s_answers.front();
        s_answers.pop_front();
        if (answer.empty()) return -1;
    }
    for (int i = 0; i < count; ++i)
        if (answer.empty() || answer == buttons[i].text) return buttons[i].id;
    // A box without buttons is answered with 0, and a queued text such as "OK" is still used up by
    // it. A text that matches none of the buttons counts as closing the box, so a renamed button
    // shows up as a changed result.
    return count == 0 ? 0 : -1;
}

// ---- the synthetic discs, built once for the suite ----------------------

using testdiscs::Discs;
// Set by SetUpTestSuite and null outside the DiscDialogTest suite. The tests only read the image
// paths from it, which is why one set can serve them all.
Discs* s_discs;

// ---- the file dialog's answer as the callback sees it --------------------

struct DialogAnswer {
    int calls = 0;
    // Keeps a null list, the sign of a failure, apart from an empty list, the sign of a cancel;
    // `files` is empty in both cases.
    bool null_list = false;
    std::vector<std::string> files;
    // Starts at a value the tests do not expect, so a check for filter 0 cannot pass unless the
    // callback wrote it.
    int filter = -2;
};

// Copies the names into strings because they are compared after the dialog call has returned.
// `user` must point to a DialogAnswer. Names are added to the list rather than replacing it, so a
// second call would show both in `calls` and in `files`.
void CaptureAnswer(void* user, const char* const* files, int filter) {
    auto* a = static_cast<DialogAnswer*>(user);
    ++a->calls;
    a->filter = filter;
    a->null_list = files == nullptr;
    if (files)
        for (int i = 0; files[i]; ++i) a->files.emplace_back(files[i]);
}

const char* const kPatterns[] = {"cue", "bin", "chd", nullptr};

// ---- the fixture: the stub dialog first on PATH, recorded boxes, two free
// image records ------------------------------------------------------------

class DiscDialogTest : public ::testing::Test {
protected:
    // Nothing is asserted here: a failed build leaves its reason in `problem`, and SetUp checks
    // that before each test.
    static void SetUpTestSuite() {
        s_discs = new Discs;
    }
    static void TearDownTestSuite() {
        delete s_discs;
        s_discs = nullptr;
    }

    // Builds a state in which nothing from the shell or an earlier test can steer the host code.
    // The preconditions are asserted first; when one fails, gtest skips the test body but still
    // runs TearDown.
    void SetUp() override {
        ASSERT_TRUE(s_discs->problem.empty()) << s_discs->problem;
        ASSERT_TRUE(scratch.ok());
        ASSERT_TRUE(testdiscs::StubDialogFirstOnPath(scratch));
        // Values left in the shell that started the tests would otherwise change how the stub
        // answers.
        for (const char* name : kStubVars) unsetenv(name);
        unsetenv("LUMO_HEADLESS");
        // SDL's dummy driver starts the video subsystem without a display, and the dialogs refuse
        // to run when that subsystem cannot start.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The stub records its arguments in this file. DialogRan takes the file's existence as
        // proof that a dialog was started.
        setenv("STUB_ZENITY_ARGS", args_file.c_str(), 1);
        saved_options = std::make_unique<HostOptions>(host_options);
        // With saving off, a prompt that mounts a disc writes no options file. Tests about saving
        // turn it on and name a file inside the scratch folder.
        host_options.enabled = 0;
        host_options.user_file[0] = '\0';
        host_options.discs[0][0] = host_options.discs[1][0] = '\0';
        s_boxes.clear();
        s_answers.clear();
        Host_SetMessageBoxForTest(RecordBox);
        // Lends the fixture's two records to the host code through its global pointer. They are
        // members of this test object, so TearDown has to take the pointer back before they go.
        host_images = images;
        g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
    }

    // The globals are cleared before the records are closed, so none of them points at a closed
    // record. Both records are closed whether or not the test opened them.
    void TearDown() override {
        Host_SetMessageBoxForTest(nullptr);
        g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
        host_images = nullptr;
        vn_disc_close(&images[0]);
        vn_disc_close(&images[1]);
        // saved_options is still null when SetUp stopped at one of its first assertions;
        // host_options had not been changed by then.
        if (saved_options) host_options = *saved_options;
    }

    // The answer of every dialog: `exit` with the paths of `answer`.
    void AnswerAll(int exit, const std::string& answer = "") {
        setenv("STUB_ZENITY_EXIT", std::to_string(exit).c_str(), 1);
        setenv("STUB_ZENITY_ANSWER", answer.c_str(), 1);
    }
    // The answer of dialog number `call` (1, 2 or 3) of the test.
    void AnswerCall(int call, int exit, const std::string& answer = "") {
        // The stub counts its runs in this file, and the count picks the numbered answer. A test
        // that goes through several cases deletes the file, so that the next dialog is number 1
        // again.
        setenv("STUB_ZENITY_COUNTER", (scratch / "calls").c_str(), 1);
        setenv(("STUB_ZENITY_EXIT_" + std::to_string(call)).c_str(), std::to_string(exit).c_str(), 1);
        setenv(("STUB_ZENITY_ANSWER_" + std::to_string(call)).c_str(), answer.c_str(), 1);
    }
    bool DialogRan() const { return fs::exists(args_file); }
    // The last dialog's arguments (its program name left out).
    std::vector<std::string> Args() const {
        // The recorded arguments each end with a null byte, so one that holds a newline, such as
        // "--separator=\n", stays whole. For "a\0b\0" the loop cuts at 1 and at 3, then finds no
        // more nulls and stops with "a" and "b".
        std::vector<std::string> args;
        const std::string raw = ReadText(args_file);
        size_t at = 0;
        for (size_t end; (end = raw.find('\0', at)) != std::string::npos; at = end + 1)
            args.push_back(raw.substr(at, end - at));
        return args;
    }

    // SetUp unsets these. STUB_ZENITY_ARGS is left out because SetUp gives it a value. A new stub
    // variable belongs both here and in `env` below.
    static constexpr const char* kStubVars[] = {
        "STUB_ZENITY_ANSWER",   "STUB_ZENITY_EXIT",     "STUB_ZENITY_COUNTER",  "STUB_ZENITY_SIGNAL",
        "STUB_ZENITY_STDERR",
        "STUB_ZENITY_ANSWER_1", "STUB_ZENITY_ANSWER_2", "STUB_ZENITY_ANSWER_3", "STUB_ZENITY_EXIT_1",
        "STUB_ZENITY_EXIT_2",   "STUB_ZENITY_EXIT_3"};
    // The variables the fixture and its tests change. One that is missing from this list would
    // carry its value over into later tests.
    testenv::SavedEnv env{"PATH",
                          "LUMO_HEADLESS",
                          "SDL_VIDEODRIVER",
                          "STUB_ZENITY_ARGS",
                          "STUB_ZENITY_ANSWER",
                          "STUB_ZENITY_EXIT",
                          "STUB_ZENITY_COUNTER",
                          "STUB_ZENITY_SIGNAL",
                          "STUB_ZENITY_STDERR",
                          "STUB_ZENITY_ANSWER_1",
                          "STUB_ZENITY_ANSWER_2",
                          "STUB_ZENITY_ANSWER_3",
                          "STUB_ZENITY_EXIT_1",
                          "STUB_ZENITY_EXIT_2",
                          "STUB_ZENITY_EXIT_3"};
    testenv::ScratchDir scratch{"vn-discdlg"};
    // Must be declared after `scratch`, because members are initialised in the order of their
    // declaration.
    std::string args_file = scratch / "args";
    std::unique_ptr<HostOptions> saved_options;
    // The records images are opened into. The tests expect the first free one to be taken whatever
    // the disc number, so disc 2 alone lands in images[0].
    VnDisc images[2];
};

// ---- the dialogs' arguments ----------------------------------------------

TEST_F(DiscDialogTest, BothDiscsDialogAsksForManyImagesUnderTheDefaultTitle) {
    // Exit status 1 with nothing said is a cancel: the stub still records its arguments, but no
    // path comes back.
    AnswerAll(1);
    const char* paths[2] = {nullptr, nullptr};
    EXPECT_EQ(Host_ChooseDiscs(paths), 0);
    // There is no title argument, which leaves the program's own default in place. The separator
    // is a real newline, because zenity's default, "|", can also occur in a path.
    const std::vector<std::string> expected{"--file-selection",
                                            std::string("--file-filter=") + kBothFilter + " | *.cue *.bin *.chd",
                                            "--multiple", "--separator=\n"};
    EXPECT_EQ(Args(), expected);
    EXPECT_EQ(paths[0], nullptr);
    EXPECT_EQ(paths[1], nullptr);
}

TEST_F(DiscDialogTest, OneDiscDialogNamesTheDiscInItsTitle) {
    AnswerAll(1);
    for (unsigned disc : {1u, 2u}) {
        // The starting text shows that a cancel leaves the caller's buffer alone.
        char path[kHostPathMax] = "untouched";
        EXPECT_EQ(Host_SelectImage(disc, path), 0);
        const std::vector<std::string> expected{"--file-selection",
                                                "--title=Vorlane Nyra - select USA Disc " + std::to_string(disc),
                                                std::string("--file-filter=") + kOneFilter + " | *.cue *.bin *.chd"};
        EXPECT_EQ(Args(), expected) << "disc " << disc;
        EXPECT_STREQ(path, "untouched");
    }
}

// ---- what the both-discs dialog's answers become ----------------------------

TEST_F(DiscDialogTest, ChooseDiscsTakesAtMostTwoImages) {
    struct Case {
        const char* name;
        int exit;
        const char* answer;
        // The signal that ends the stub, or null to let it exit normally.
        const char* signal;
        int result;
        const char* first;   // null: the slot stays null and the entry empty
        const char* second;
    };
    // "one image" covers the less obvious rule: the second slot becomes null and the second option
    // empty, so an older disc 2 does not survive next to a new choice. The error and killed cases
    // still print a path, which must be ignored because the program did not end well.
    const Case cases[] = {
        {"two images", 0, "/discs/one.cue\n/discs/two.chd", nullptr, 1, "/discs/one.cue", "/discs/two.chd"},
        {"one image", 0, "/discs/a b.cue", nullptr, 1, "/discs/a b.cue", nullptr},
        {"empty lines dropped", 0, "\n/discs/x.cue\n\n", nullptr, 1, "/discs/x.cue", nullptr},
        {"three images", 0, "/a.cue\n/b.cue\n/c.cue", nullptr, -1, nullptr, nullptr},
        {"cancelled", 1, "", nullptr, 0, nullptr, nullptr},
        {"no answer", 0, "", nullptr, 0, nullptr, nullptr},
        {"dialog error", 5, "/a.cue", nullptr, -1, nullptr, nullptr},
        {"dialog killed", 0, "/a.cue", "KILL", -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerAll(c.exit, c.answer);
        // The environment outlives a case, so each case has to either set or remove the signal.
        if (c.signal) {
            setenv("STUB_ZENITY_SIGNAL", c.signal, 1);
        } else {
            unsetenv("STUB_ZENITY_SIGNAL");
        }
        // Both options and both slots start with recognisable old values, which shows for each
        // case whether they were replaced or left alone.
        std::snprintf(host_options.discs[0], kHostPathMax, "old 1");
        std::snprintf(host_options.discs[1], kHostPathMax, "old 2");
        const char* paths[2] = {"slot 1", "slot 2"};
        EXPECT_EQ(Host_ChooseDiscs(paths), c.result);
        // A cancel (0) and a failure (-1) share one rule: neither the slots nor the options may
        // change, not even in part.
        if (c.result != 1) {
            EXPECT_STREQ(paths[0], "slot 1");
            EXPECT_STREQ(paths[1], "slot 2");
            EXPECT_STREQ(host_options.discs[0], "old 1");
            EXPECT_STREQ(host_options.discs[1], "old 2");
            continue;
        }
        EXPECT_STREQ(paths[0], c.first);
        EXPECT_STREQ(host_options.discs[0], c.first);
        if (c.second) {
            EXPECT_STREQ(paths[1], c.second);
            EXPECT_STREQ(host_options.discs[1], c.second);
        } else {
            EXPECT_EQ(paths[1], nullptr);
            EXPECT_STREQ(host_options.discs[1], "");
        }
    }
}

TEST_F(DiscDialogTest, SelectImageCopiesOnePathShorterThanTheBuffer) {
    // One slash and kHostPathMax - 2 letters make kHostPathMax - 1 characters, which just leaves
    // room for the ending null. The next case adds one letter and no longer fits.
    const std::string longest = "/" + std::string(kHostPathMax - 2, 'p');
    struct Case {
        const char* name;
        int exit;
        std::string answer;
        int result;
    };
    const Case cases[] = {
        {"chosen", 0, "/discs/disc 2.cue", 1},
        {"longest path", 0, longest, 1},
        {"path too long", 0, longest + "x", -1},
        {"cancelled", 1, "", 0},
        {"dialog error", 5, "/discs/disc 2.cue", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerAll(c.exit, c.answer);
        char path[kHostPathMax] = "untouched";
        EXPECT_EQ(Host_SelectImage(2, path), c.result);
        // A path that does not fit is refused whole: the buffer keeps its old text rather than a
        // shortened path.
        EXPECT_EQ(std::string(path), c.result == 1 ? c.answer : std::string("untouched"));
    }
}

// Runs the general dialog without the disc functions around it. The return value is 0 in all three
// cases because the callback was called; a failed dialog is told by the null list, not by the
// result.
TEST_F(DiscDialogTest, FileDialogHandsTheAnswerToTheCallbackOnce) {
    struct Case {
        const char* name;
        int exit;
        const char* answer;
        bool null_list;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"chosen", 0, "/x/a.cue\n\n/x/b b.bin", false, {"/x/a.cue", "/x/b b.bin"}},
        {"cancelled", 1, "", false, {}},
        {"failed", 2, "/x/a.cue", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerAll(c.exit, c.answer);
        DialogAnswer answer;
        // A shell would expand `$(shell)` and the backquotes and split at the semicolon. The title
        // must reach the program letter for letter.
        const HostFileDialogRequest request{"A title; with $(shell) `words`", "Images", kPatterns, 1, nullptr};
        EXPECT_EQ(Host_RunFileDialog(request, CaptureAnswer, &answer), 0);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.null_list, c.null_list);
        EXPECT_EQ(answer.files, c.files);
        if (c.exit == 0) {
            EXPECT_EQ(answer.filter, 0);
        }
        // Stops the test before Args()[1] is read from a list that is too short. Entry 0 is
        // "--file-selection".
        ASSERT_GE(Args().size(), 2u);
        EXPECT_EQ(Args()[1], "--title=A title; with $(shell) `words`");
    }
}

// The dialog program ends with status 1 both when the player cancels and
// when it cannot open the display: only what it says tells them apart. Every
// failure is one line, kept for the error box.
TEST_F(DiscDialogTest, ADialogThatCouldNotShowIsAFailureNotACancel) {
    struct Case {
        const char* name;
        int exit;
        // What the stub writes to stderr, or null for nothing.
        const char* said;
        const char* signal;
        int result;
        const char* line;  // null: nothing reported
    };
    // Status 1 with ordinary toolkit chatter stays a cancel, while the same status with a display
    // message is a failure. For "bad\nthings" the report quotes just "things", the last line,
    // which keeps it to a single line.
    const Case cases[] = {
        {"cancelled", 1, nullptr, nullptr, 0, nullptr},
        {"cancelled with the toolkit's chatter", 1,
         "Gtk-Message: 10:00:00.000: GtkDialog mapped without a transient parent", nullptr, 0, nullptr},
        {"no display", 1, "(zenity:7): Gtk-WARNING **: 10:00:00.000: cannot open display: :9", nullptr, -1,
         "No file dialog: zenity cannot open the display; it said: (zenity:7): Gtk-WARNING **: 10:00:00.000: "
         "cannot open display: :9"},
        {"no display, newer toolkit", 1, "Failed to open display", nullptr, -1,
         "No file dialog: zenity cannot open the display; it said: Failed to open display"},
        {"error status", 5, "bad\nthings", nullptr, -1,
         "File dialog failed: zenity exited with status 5; it said: things"},
        {"killed", 0, nullptr, "KILL", -1, "File dialog failed: zenity was ended by signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerAll(c.exit, "/x/a.cue");
        // A null removes the variable, so that the message of one case does not reach the next.
        testenv::SetOrUnsetEnv("STUB_ZENITY_STDERR", c.said);
        testenv::SetOrUnsetEnv("STUB_ZENITY_SIGNAL", c.signal);
        const char* paths[2] = {nullptr, nullptr};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Host_ChooseDiscs(paths), c.result);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.line ? std::string(c.line) + "\n" : "");
        // The kept text is the stderr line without its newline, and it must be empty after a
        // cancel.
        EXPECT_STREQ(Host_FileDialogFailure(), c.line ? c.line : "");
        // rfind with position 0 can match only at the start, so this asks whether the case's name
        // begins with "no display". The two cases that do expect 1, the others 0.
        EXPECT_EQ(Host_FileDialogHadNoDisplay(), std::string(c.name).rfind("no display", 0) == 0 ? 1 : 0);
    }
}

TEST_F(DiscDialogTest, AWrongChoiceIsReportedAsItsOwnLine) {
    // The dialog itself succeeds here with status 0. The refusal comes from counting the names, so
    // the line speaks of the choice and not of a failed program.
    AnswerAll(0, "/a.cue\n/b.cue\n/c.cue");
    const char* paths[2] = {nullptr, nullptr};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Host_ChooseDiscs(paths), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Disc dialog: more than two images were chosen; choose the Disc 1 and Disc 2 images only\n");
    EXPECT_STREQ(Host_FileDialogFailure(),
                 "Disc dialog: more than two images were chosen; choose the Disc 1 and Disc 2 images only");
}

TEST_F(DiscDialogTest, MissingDialogProgramIsReportedAndTheCallbackNotCalled) {
    testenv::ScratchDir bin{"vn-nozenity"};
    ASSERT_TRUE(bin.ok());
    fs::create_directories(bin / "broken");
    {
        std::ofstream broken(bin / "broken/zenity");
        // The file exists, but starting it fails with ENOENT because its interpreter does not
        // exist. That is the same error an empty folder gives, so one expected line serves both
        // folders.
        broken << "#!/nonexistent/interpreter\n";
    }
    // Without execute permission the start would fail with "Permission denied" instead, and the
    // interpreter would not come into play.
    fs::permissions(bin / "broken/zenity", fs::perms::owner_all);
    fs::create_directories(bin / "empty");
    for (const std::string& folder : {bin / "empty", bin / "broken"}) {
        SCOPED_TRACE(folder);
        // PATH is replaced, not extended, so neither the stub nor an installed zenity can be
        // found.
        setenv("PATH", folder.c_str(), 1);
        ::testing::internal::CaptureStderr();
        const char* paths[2] = {nullptr, nullptr};
        const int chosen = Host_ChooseDiscs(paths);
        DialogAnswer answer;
        const HostFileDialogRequest request{nullptr, "Images", kPatterns, 0, nullptr};
        const int ran = Host_RunFileDialog(request, CaptureAnswer, &answer);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(chosen, -1);
        EXPECT_EQ(ran, -1);
        // When the program cannot start, the result -1 is the whole answer. This differs from a
        // program that starts and then fails, where the callback gets a null list and the result
        // is 0.
        EXPECT_EQ(answer.calls, 0);
        // One line from each of the two calls: a failure is reported once per attempt.
        EXPECT_EQ(err, std::string(kNoDialog) + kNoDialog);
        char path[kHostPathMax];
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Host_SelectImage(1, path), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNoDialog);
    }
}

TEST_F(DiscDialogTest, HeadlessRunShowsNeitherBoxesNorDialogs) {
    setenv("LUMO_HEADLESS", "1", 1);
    AnswerAll(0, "/x/a.cue");
    // Takes the recorder away so that the call below goes through the real box code, which has to
    // refuse by itself in a headless run.
    Host_SetMessageBoxForTest(nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Host_MessageBox(HOST_BOX_ERROR, "Vorlane Nyra", "text", nullptr, 0, nullptr), -1);
    DialogAnswer answer;
    const HostFileDialogRequest request{nullptr, "Images", kPatterns, 0, nullptr};
    EXPECT_EQ(Host_RunFileDialog(request, CaptureAnswer, &answer), -1);
    const char* paths[2] = {nullptr, nullptr};
    EXPECT_EQ(Host_ChooseDiscs(paths), -1);
    // A headless refusal is silent, unlike the one for a missing dialog program.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(answer.calls, 0);
    EXPECT_FALSE(DialogRan());
}

TEST_F(DiscDialogTest, DialogsNeedTheVideoSubsystem) {
    // SDL cannot start its video subsystem with a driver name it does not know.
    setenv("SDL_VIDEODRIVER", "no-such-video-driver", 1);
    AnswerAll(0, "/x/a.cue");
    const char* paths[2] = {nullptr, nullptr};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Host_ChooseDiscs(paths), -1);
    char path[kHostPathMax];
    EXPECT_EQ(Host_SelectImage(1, path), -1);
    // SDL keeps its last error text until another replaces it, so reading it after both calls
    // gives the reason that each line quotes.
    const std::string line = "No file dialog: the video subsystem cannot start (" + std::string(SDL_GetError()) + ")";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line + "\n" + line + "\n");
    // The video check comes before the program is started, so the stub leaves no arguments behind.
    EXPECT_FALSE(DialogRan());
    EXPECT_EQ(paths[0], nullptr);
}

// ---- the dialogs' callback -----------------------------------------------

TEST(DiscChosenTest, CopiesUpToTwoNamesAndAlwaysSetsDone) {
    // Both strings must outlive `cases`, which keeps plain pointers into them. The first leaves
    // one byte for the ending null in a buffer of kHostPathMax; the second leaves none.
    const std::string longest(kHostPathMax - 1, 'n');
    const std::string too_long(kHostPathMax, 'n');
    struct Case {
        const char* name;
        std::vector<const char*> files;  // null-ended; empty: a null list
        int failed;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"null list", {}, kHostDialogFailed, nullptr, nullptr},
        {"cancelled", {nullptr}, 0, nullptr, nullptr},
        {"one name", {"/a.cue", nullptr}, 0, "/a.cue", nullptr},
        {"two names", {"/a.cue", "/b.chd", nullptr}, 0, "/a.cue", "/b.chd"},
        {"third name", {"/a.cue", "/b.chd", "/c.cue", nullptr}, kHostDialogTooMany, "/a.cue", "/b.chd"},
        {"longest name", {longest.c_str(), nullptr}, 0, longest.c_str(), nullptr},
        {"name too long", {too_long.c_str(), nullptr}, kHostDialogTooLong, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostDiscDialog dialog;
        // An empty vector is passed as a null list, meaning failure, while a vector that holds one
        // null is an empty list, meaning cancel. The two must not give the same `failed` value.
        Host_DiscChosen(&dialog, c.files.empty() ? nullptr : c.files.data(), 0);
        // `done` is set on failures too, so code that waits for it is released whatever happened.
        EXPECT_EQ(dialog.done.load(), 1);
        EXPECT_EQ(dialog.failed, c.failed);
        if (!c.failed) {
            EXPECT_STREQ(dialog.paths[0], c.first);
            EXPECT_STREQ(dialog.paths[1], c.second);
        }
        // The names are heap copies that belong to whoever holds the dialog record. They are freed
        // after failures as well, because some may have been copied by then; free accepts null.
        std::free(dialog.paths[0]);
        std::free(dialog.paths[1]);
    }
}

// ---- the disc prompt -------------------------------------------------------

TEST_F(DiscDialogTest, RequiredDiscIsMountedAsItsVolumeAndSaved) {
    // Saving needs both the switch and a file name; the next test takes away one of them at a
    // time.
    host_options.enabled = 1;
    std::snprintf(host_options.user_file, kHostPathMax, "%s", (scratch / "vorlane-nyra.toml").c_str());
    AnswerAll(0, s_discs->disc2);
    EXPECT_EQ(Host_AddImage(2, 1), 1);
    // The disc number picks the volume slot, so disc 2 goes to index 1. The record is simply the
    // first free one, hence images[0].
    EXPECT_EQ(g_CdImageVolumes[1], &images[0]);
    EXPECT_EQ(g_CdImageVolumes[0], nullptr);
    EXPECT_NE(images[0].stream, nullptr);
    EXPECT_EQ(images[1].stream, nullptr);
    EXPECT_EQ(std::string(host_options.discs[1]), s_discs->disc2);
    EXPECT_STREQ(host_options.discs[0], "");
    // A required prompt announces itself with one box before the dialog, and success adds no
    // further box.
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0].kind, HOST_BOX_INFORMATION);
    EXPECT_EQ(s_boxes[0].title, "Vorlane Nyra - Disc 2 required");
    EXPECT_EQ(s_boxes[0].text,
              "Select the Vorlane Nyra (USA) Disc 2 CUE or BIN image. The current image will remain mounted.");
    EXPECT_TRUE(fs::exists(host_options.user_file)) << "the options were not saved";
}

TEST_F(DiscDialogTest, OptionsAreNotSavedWhenDisabledOrWithoutAFile) {
    // With 0 a file is named but saving is off; with 1 saving is on but the file name is empty.
    // Neither may create the file, yet the disc is mounted both times.
    for (int enabled : {0, 1}) {
        SCOPED_TRACE(enabled);
        host_options.enabled = enabled;
        const std::string file = scratch / "vorlane-nyra.toml";
        std::snprintf(host_options.user_file, kHostPathMax, "%s", enabled ? "" : file.c_str());
        AnswerAll(0, s_discs->disc1);
        EXPECT_EQ(Host_AddImage(1, 0), 1);
        EXPECT_EQ(g_CdImageVolumes[0], &images[0]);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(s_boxes.empty());
        // Unmounts and closes the disc so that the second round finds an empty slot and a free
        // record. A disc that is still mounted would be refused.
        g_CdImageVolumes[0] = nullptr;
        vn_disc_close(&images[0]);
    }
}

TEST_F(DiscDialogTest, WrongDiscShowsTheErrorThenTheChooseOrQuitBox) {
    // The sequence is: information box, disc 1 chosen, error box, dialog again, cancel,
    // choose-or-quit box, quit. A wrong image leads straight back to the dialog; it is the cancel
    // that brings up the last box.
    AnswerCall(1, 0, s_discs->disc1);
    AnswerCall(2, 1);
    s_answers = {"OK", "OK", "Quit game"};
    EXPECT_EQ(Host_AddImage(2, 1), 0);
    ASSERT_EQ(s_boxes.size(), 3u);
    EXPECT_EQ(s_boxes[1].kind, HOST_BOX_ERROR);
    EXPECT_EQ(s_boxes[1].title, "Vorlane Nyra - Disc 2 required");
    EXPECT_EQ(s_boxes[1].text, NotValid(2));
    const BoxCall& ask = s_boxes[2];
    EXPECT_EQ(ask.kind, HOST_BOX_WARNING);
    EXPECT_EQ(ask.title, "Vorlane Nyra - Disc 2 required");
    EXPECT_EQ(ask.text,
              "Vorlane Nyra (USA) Disc 2 is needed to continue. Choose its image, or quit the game. Unsaved progress "
              "is lost if you quit.");
    ASSERT_EQ(ask.buttons.size(), 2u);
    // Return asks for an image again and Escape quits. The ids have to differ, since the id is all
    // the prompt gets back from the box.
    EXPECT_EQ(ask.button_texts[0], "Choose image");
    EXPECT_EQ(ask.buttons[0].flags, HOST_BOX_RETURN_DEFAULT);
    EXPECT_EQ(ask.button_texts[1], "Quit game");
    EXPECT_EQ(ask.buttons[1].flags, HOST_BOX_ESCAPE_DEFAULT);
    EXPECT_NE(ask.buttons[0].id, ask.buttons[1].id);
    // The wrong disc is not left open in a record.
    EXPECT_EQ(images[0].stream, nullptr);
    EXPECT_EQ(images[1].stream, nullptr);
    EXPECT_EQ(g_CdImageVolumes[0], nullptr);
    EXPECT_EQ(g_CdImageVolumes[1], nullptr);
}

TEST_F(DiscDialogTest, ChooseOrQuitBoxEitherAsksAgainOrGivesUp) {
    struct Case {
        const char* name;
        const char* answer;  // "" closes the box
        int result;
        // How often the stub must have run, read from its counter file.
        int dialogs;
    };
    // "choose image": the first dialog is cancelled, the box asks for another try, and the second
    // dialog gives disc 2, so the result is 1 after two dialogs. Closing the box counts as
    // quitting.
    const Case cases[] = {
        {"choose image", "Choose image", 1, 2},
        {"quit game", "Quit game", 0, 1},
        {"box closed", "", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the count again so that this case's first dialog is number 1.
        fs::remove(scratch / "calls");
        AnswerCall(1, 1);
        AnswerCall(2, 0, s_discs->disc2);
        s_boxes.clear();
        s_answers = {"OK", c.answer};
        EXPECT_EQ(Host_AddImage(2, 1), c.result);
        EXPECT_EQ(s_boxes.size(), 2u);
        EXPECT_EQ(std::stoi(ReadText(scratch / "calls")), c.dialogs);
        EXPECT_EQ(g_CdImageVolumes[1], c.result ? &images[0] : nullptr);
        g_CdImageVolumes[1] = nullptr;
        vn_disc_close(&images[0]);
    }
}

TEST_F(DiscDialogTest, WrongDiscThenTheRightOneMountsIt) {
    // Three tries give three boxes: the information box and two error boxes. No dialog is
    // cancelled, so the choose-or-quit box never shows. No answers are queued, so the recorder
    // picks each box's first button.
    AnswerCall(1, 0, s_discs->both);
    AnswerCall(2, 0, s_discs->disc1);
    AnswerCall(3, 0, s_discs->disc2);
    EXPECT_EQ(Host_AddImage(2, 1), 1);
    ASSERT_EQ(s_boxes.size(), 3u);
    EXPECT_EQ(s_boxes[1].text, NotValid(2)) << "an image of both discs is not one disc";
    EXPECT_EQ(s_boxes[2].text, NotValid(2));
    EXPECT_EQ(g_CdImageVolumes[1], &images[0]);
    EXPECT_EQ(images[1].stream, nullptr);
}

TEST_F(DiscDialogTest, UnreadableImageShowsTheReadersOwnText) {
    const std::string missing = scratch / "missing.cue";
    // Opens the same missing path directly to learn the reader's error text, so the expected box
    // follows the reader's wording and does not fix it here.
    VnDisc probe;
    ASSERT_EQ(vn_disc_open(&probe, missing.c_str()), 0);
    ASSERT_STRNE(probe.error, "");
    AnswerCall(1, 0, missing);
    // Without a cancel the prompt would keep asking, because an unreadable image leads back to the
    // dialog.
    AnswerCall(2, 1);
    EXPECT_EQ(Host_AddImage(1, 0), 0);
    ASSERT_EQ(s_boxes.size(), 1u) << "a prompt that is not required gives up without the choose-or-quit box";
    EXPECT_EQ(s_boxes[0].kind, HOST_BOX_ERROR);
    EXPECT_EQ(s_boxes[0].title, "Vorlane Nyra - Disc 1 required");
    EXPECT_EQ(s_boxes[0].text, NotValid(1) + "\n\n" + probe.error);
}

TEST_F(DiscDialogTest, ImageIsRefusedWithoutAFreeRecordOrWhenItsDiscIsMounted) {
    // Never opened: its address merely fills the volume slot.
    VnDisc elsewhere;
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture anything. They get the two
        // records as arguments and reach the rest through globals.
        void (*prepare)(VnDisc images[2], VnDisc* elsewhere);
    };
    const Case cases[] = {
        {"both records open",
         [](VnDisc images[2], VnDisc*) {
             // Both records are open while the volume slots stay empty, so the refusal can come
             // only from the lack of a free record. A fatal assertion in here leaves the lambda,
             // not the test.
             ASSERT_TRUE(vn_disc_open(&images[0], s_discs->disc1.c_str()));
             ASSERT_TRUE(vn_disc_open(&images[1], s_discs->disc1.c_str()));
         }},
        {"disc already mounted", [](VnDisc*, VnDisc* elsewhere) { g_CdImageVolumes[1] = elsewhere; }},
        {"no image records", [](VnDisc*, VnDisc*) { host_images = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(images, &elsewhere);
        fs::remove(scratch / "calls");
        // The image chosen is a good disc 2, so the refusal must come from the prepared state. The
        // second dialog cancels to end the prompt.
        AnswerCall(1, 0, s_discs->disc2);
        AnswerCall(2, 1);
        s_boxes.clear();
        EXPECT_EQ(Host_AddImage(2, 0), 0);
        ASSERT_EQ(s_boxes.size(), 1u);
        EXPECT_EQ(s_boxes[0].text, NotValid(2));
        // Undoes whatever the case prepared, so that the cases do not depend on their order.
        g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
        host_images = images;
        vn_disc_close(&images[0]);
        vn_disc_close(&images[1]);
    }
}

TEST_F(DiscDialogTest, NotRequiredPromptGivesUpQuietlyWhenCancelled) {
    AnswerAll(1);
    EXPECT_EQ(Host_AddImage(1, 0), 0);
    EXPECT_TRUE(s_boxes.empty());
    EXPECT_TRUE(DialogRan());
}

// ---- the field engine's disc request --------------------------------------

TEST_F(DiscDialogTest, RequestForAMountedDiscAnswersWithoutADialog) {
    // The record is not open; a filled slot is enough for the request to answer 1.
    g_CdImageVolumes[0] = &images[0];
    EXPECT_EQ(Host_RequestImage(1), 1);
    EXPECT_FALSE(DialogRan());
    EXPECT_TRUE(s_boxes.empty());
}

TEST_F(DiscDialogTest, RequestIsRefusedForOtherNumbersOrWithoutImages) {
    // A dialog that ran by mistake would get a good disc 2, so a missing early refusal would show.
    AnswerAll(0, s_discs->disc2);
    EXPECT_EQ(Host_RequestImage(3), 0);
    EXPECT_EQ(Host_RequestImage(0), 0);
    EXPECT_EQ(Host_RequestImage(-1), 0);
    host_images = nullptr;
    EXPECT_EQ(Host_RequestImage(2), 0);
    EXPECT_FALSE(DialogRan());
    EXPECT_TRUE(s_boxes.empty());
}

TEST_F(DiscDialogTest, RequestForAMissingDiscRunsTheRequiredPrompt) {
    // First round: the dialog is cancelled and the player quits, which uses up both queued
    // answers. The second round starts a new count, and its information box gets the recorder's
    // default answer.
    AnswerCall(1, 1);
    s_answers = {"OK", "Quit game"};
    EXPECT_EQ(Host_RequestImage(2), 0);
    ASSERT_EQ(s_boxes.size(), 2u);
    EXPECT_EQ(s_boxes[0].kind, HOST_BOX_INFORMATION);
    EXPECT_EQ(s_boxes[1].kind, HOST_BOX_WARNING);

    fs::remove(scratch / "calls");
    AnswerCall(1, 0, s_discs->disc2);
    s_boxes.clear();
    EXPECT_EQ(Host_RequestImage(2), 1);
    EXPECT_EQ(g_CdImageVolumes[1], &images[0]);
    EXPECT_EQ(s_boxes.size(), 1u);
}

// ---- the disc error box ----------------------------------------------------

// The box a disc error shows in a windowed run: the game's text under the
// error title, with Retry for Return and Quit for Escape; only Retry reads
// again, and a box that cannot be shown counts as Quit (no endless reads).
TEST(DiscErrorBoxTest, RetryReadsAgainAndEverythingElseQuits) {
    struct Case {
        const char* answer;  // "" closes the box
        int result;
    } const cases[] = {{"Retry", 1}, {"Quit", 0}, {"", 0}};
    // This test has no fixture, so it installs and removes the recorder and clears the shared
    // lists itself.
    Host_SetMessageBoxForTest(RecordBox);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        s_boxes.clear();
        s_answers = {c.answer};
        EXPECT_EQ(Host_DiscErrorBox("The disc image cannot be read.\n\nImage: /discs/d.chd"), c.result);
        ASSERT_EQ(s_boxes.size(), 1u);
        const BoxCall& box = s_boxes[0];
        EXPECT_EQ(box.kind, HOST_BOX_ERROR);
        EXPECT_EQ(box.title, "Vorlane Nyra - Disc read error");
        EXPECT_EQ(box.text, "The disc image cannot be read.\n\nImage: /discs/d.chd");
        // Fatal, because the next lines index both buttons. The extra brackets keep the commas
        // inside the braces from splitting the macro's arguments.
        ASSERT_EQ(box.button_texts, (std::vector<std::string>{"Retry", "Quit"}));
        EXPECT_EQ(box.buttons[0].flags, HOST_BOX_RETURN_DEFAULT);
        EXPECT_EQ(box.buttons[1].flags, HOST_BOX_ESCAPE_DEFAULT);
        EXPECT_NE(box.buttons[0].id, box.buttons[1].id);
    }
    Host_SetMessageBoxForTest(nullptr);
    s_boxes.clear();
    s_answers.clear();
}

// ---- a real box and a real dialog on a private X server --------------------

// What the child copy of this binary shows (see DiscDialogChild below).
constexpr const char* kChildMode = "VN_DISC_TEST_CHILD";
// Names the file the child writes its result to.
constexpr const char* kChildOut = "VN_DISC_TEST_OUT";
constexpr const char* kBoxTitle = "Vorlane Nyra - Disc 2 required";
// The ids differ from the button positions 0 and 1, so an answer of 4 shows that the id came back
// and not an index.
constexpr int kChooseId = 4;
constexpr int kQuitId = 9;

using Clock = std::chrono::steady_clock;

// Follows the link the kernel keeps to the running program. On an error the result is empty, and
// StartChild then reports that the start failed.
std::string SelfPath() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).string();
}

// A box or dialog holds up its caller until it is answered, so a second process shows it while the
// test presses the keys. Each test gets its own Xvfb and scratch folder.
class XServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        // A missing tool fails the test rather than skipping it. `command -v` is part of the shell
        // and finds programs the way a later command would.
        for (const char* tool : {"Xvfb", "xdotool", "zenity", "timeout"}) {
            const testcmd::Outcome found = testcmd::Run(std::string("command -v ") + tool);
            ASSERT_TRUE(found.ok()) << tool << " is needed for this test and is missing";
        }
        // A fatal assertion inside StartServer returns only from StartServer. This wrapper makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(StartServer());
    }

    void TearDown() override {
        // The child goes first, while its display still exists.
        StopChild();
        // The guard matters: kill with process 0 would signal this test's whole process group. The
        // server gets five seconds to end after SIGTERM, then SIGKILL.
        if (server > 0) {
            ::kill(server, SIGTERM);
            int status;
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            while (::waitpid(server, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    ::kill(server, SIGKILL);
                    ::waitpid(server, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    // Xvfb picks a free display itself and writes its number to the pipe.
    void StartServer() {
        int fds[2];
        // Both ends close on exec, so neither leaks into another program. The copy made as
        // descriptor 3 does not have that flag and is the one Xvfb writes to.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const std::string log = scratch / "xvfb.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr};
        const int spawned = ::posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // posix_spawnp returns the error number and does not set errno. The process id is not
        // meaningful after a failure, so it is put back to 0 for TearDown.
        if (spawned != 0) {
            ::close(fds[0]);
            server = 0;
            FAIL() << "cannot start Xvfb: " << std::strerror(spawned);
        }
        std::string number;
        // A bound for a server that never starts, not a measure of speed.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            // The time left is worked out again for each byte, so the limit covers the whole wait.
            // It is tested before poll because a negative timeout would wait forever.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const int left = static_cast<int>(wait.count());
            if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
            char c;
            const ssize_t n = ::read(fds[0], &c, 1);
            // A read of 0 means the server ended: this process closed its own write end above, so
            // no writer is left. For "99\n" the loop gathers "99" and stops at the newline, which
            // gives display ":99".
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb named no display; its log:\n" << ReadText(log);
        display = ":" + number;
    }

    // Runs this binary's child test with `mode` on the private display.
    void StartChild(const std::string& mode) {
        // The child's environment is built as a separate list, so the test's own stays as it was.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            // These would undo the set-up: another display or a Wayland session would draw the
            // window elsewhere, the headless switch or a video driver would hide it, and GTEST_
            // variables could change which tests the child runs. ASAN_OPTIONS is dropped because a
            // new value is added below.
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "LUMO_HEADLESS" ||
                name == "SDL_VIDEODRIVER" || name == "ASAN_OPTIONS" || name.rfind("GTEST_", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("DISPLAY=" + display);
        env.push_back(std::string(kChildMode) + "=" + mode);
        env.push_back(std::string(kChildOut) + "=" + (scratch / "answer"));
        // An empty home, settings kept in memory and no accessibility bridge keep the desktop
        // user's own configuration out of the result.
        env.push_back("HOME=" + scratch.path());
        env.push_back("GSETTINGS_BACKEND=memory");
        env.push_back("NO_AT_BRIDGE=1");
        // The desktop libraries keep caches until exit; they are not this
        // program's leaks.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        std::vector<char*> envp;
        // The pointers lead into the strings of `env`, so nothing may be added to `env` after
        // this.
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string self = SelfPath();
        // The child test is disabled by its name, so a normal run passes it by. The copy needs
        // both the filter and the flag to run it.
        std::string filter = "--gtest_filter=DiscDialogChild.DISABLED_Show";
        std::string also = "--gtest_also_run_disabled_tests";
        std::string name = self;
        char* argv[] = {name.data(), filter.data(), also.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = scratch / "child.log";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The actions run in order: output goes to the log first, and stderr then becomes a copy
        // of it. The other way round, stderr would keep its old target.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            child = 0;
            FAIL() << "cannot start " << self << ": " << std::strerror(spawned);
        }
    }

    // True when the child ended within `wait`.
    bool ChildEnded(std::chrono::milliseconds wait) {
        // Looks at least once, even for a wait of zero. Call it only while `child` is set, because
        // waitpid with 0 means any child in the process group.
        const auto deadline = Clock::now() + wait;
        for (;;) {
            int status;
            if (::waitpid(child, &status, WNOHANG) == child) {
                // Once reaped, the process id may be used again by the system. Clearing it keeps
                // StopChild from signalling a stranger.
                child = 0;
                return true;
            }
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Does its work when a test stopped with the window still open; after a normal end `child` is
    // 0 and nothing happens.
    void StopChild() {
        if (child <= 0) return;
        ::kill(child, SIGKILL);
        int status;
        ::waitpid(child, &status, 0);
        child = 0;
    }

    // Waits for the window titled `title` to show, then focuses it and runs
    // the xdotool `commands` one after another until the child ends, again
    // every few seconds: a window can be on screen a moment before it takes
    // keys. The limits only bound a window that never shows or never ends,
    // however slow the machine.
    ::testing::AssertionResult AnswerWindow(const std::string& title, const std::vector<std::string>& commands) {
        // The display is set for this one command, and `timeout` ends an xdotool that would wait
        // forever. The title is used as a regular expression between ^ and $, so a longer title
        // does not match.
        const std::string x = "DISPLAY=" + display + " timeout 120 xdotool ";
        const testcmd::Outcome found =
            testcmd::Run(x + "search --sync --onlyvisible --name " + Quote("^" + title + "$"));
        if (!found.ok())
            return ::testing::AssertionFailure() << "the window \"" << title << "\" did not show: " << found.output
                                                 << "\nchild output:\n" << ReadText(scratch / "child.log");
        // xdotool prints one window id per line; the first is used.
        const std::string window = found.output.substr(0, found.output.find('\n'));
        std::string log;
        for (int attempt = 0; attempt < 40; ++attempt) {
            // The results of these commands are kept for the failure message but not checked,
            // since a window that has just closed makes them fail. The child's end is the one sign
            // of success.
            log += testcmd::Run(x + "windowfocus --sync " + window).output;
            for (const std::string& command : commands) log += testcmd::Run(x + command).output;
            if (ChildEnded(std::chrono::seconds(3))) return ::testing::AssertionSuccess();
        }
        // A last minute for a child that took the keys but is slow to finish.
        if (ChildEnded(std::chrono::seconds(60))) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window \"" << title << "\" did not answer; xdotool said:\n"
                                             << log << "\nchild output:\n" << ReadText(scratch / "child.log");
    }

    testenv::ScratchDir scratch{"vn-xserver"};
    pid_t server = 0;
    pid_t child = 0;
    std::string display;
};

TEST_F(XServerTest, RealMessageBoxAnswersTheReturnDefaultButton) {
    ASSERT_NO_FATAL_FAILURE(StartChild("box"));
    ASSERT_TRUE(AnswerWindow(kBoxTitle, {"key Return"}));
    EXPECT_EQ(ReadText(scratch / "answer"), std::to_string(kChooseId));
}

TEST_F(XServerTest, RealFileDialogReturnsTheTypedPath) {
    // A real image file, so that the dialog accepts the name as it is typed.
    const std::string image = scratch / "disc one.cue";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child starts.
    std::ofstream(image) << "FILE \"disc one.bin\" BINARY\n";
    ASSERT_NO_FATAL_FAILURE(StartChild("dialog"));
    // The location bar takes a typed path; all of it is replaced on a retry.
    ASSERT_TRUE(AnswerWindow("Vorlane Nyra - select USA Disc 1",
                             {"key ctrl+l sleep 0.3 key ctrl+a", "type --delay 5 " + Quote(image), "key Return"}));
    // The child writes the result 1, a newline and the path, with no newline at the end.
    EXPECT_EQ(ReadText(scratch / "answer"), "1\n" + image);
}

// The child side of the X server tests, run only in the copy they start:
// shows the box or the one-disc dialog and writes what came back.
TEST(DiscDialogChild, DISABLED_Show) {
    const char* mode = std::getenv(kChildMode);
    const char* out = std::getenv(kChildOut);
    // Reached without the variables when somebody runs the disabled tests by hand; no window is
    // opened then.
    if (!mode || !out) GTEST_SKIP() << "run by the X server tests only";
    // The stream is flushed when the test body ends, before the process exits. The parent waits
    // for that exit, so it reads a complete file.
    std::ofstream answer(out, std::ios::binary);
    if (std::strcmp(mode, "box") == 0) {
        const HostBoxButton buttons[] = {{kChooseId, "Choose image", HOST_BOX_RETURN_DEFAULT},
                                         {kQuitId, "Quit game", HOST_BOX_ESCAPE_DEFAULT}};
        answer << Host_MessageBox(HOST_BOX_WARNING, kBoxTitle, "Vorlane Nyra (USA) Disc 2 is needed to continue.",
                                  buttons, 2, nullptr);
    } else {
        // Starts empty, so a cancelled dialog writes the result and an empty path.
        char path[kHostPathMax] = "";
        const int r = Host_SelectImage(1, path);
        answer << r << "\n" << path;
    }
}

}  // namespace
