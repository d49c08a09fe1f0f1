// The automation harness: the control commands read from standard input, the
// stop points, scheduled pad and hit-point events, the test crash, and the
// video-memory, frame and audio dumps checked byte for byte and decoded back
// by ffmpeg. Whatever ends the process runs in a forked child whose standard
// input is a pipe and whose output goes to files.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "scratch_dir.h"
#include "boot/host/host_cmdline.h"
#include "file_text.h"
#include "boot/host/host_fs.h"
#include "entity/entity.h"
#include "env_fixture.h"
#include "field/harness.h"
#include "field/pad_map.h"
#include "libgpu/libgpu.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/software_rasterizer.h"
#include "gl_pin.h"

// A forked child shares the parent's memory but not its threads: a GL driver
// started by an earlier test leaves threads the child's leak check cannot
// stop, and it then reports them. The parent's own check covers the memory.
namespace {
// Set in the child right after fork, so the parent's copy stays 0 and its own leak check still
// runs. Forked memory is private, so the child needs nothing to put it back.
volatile int g_in_forked_child = 0;
}  // namespace
// LeakSanitizer looks this hook up by its plain C name and skips the leak check when it returns
// nonzero. It therefore needs C linkage and has to stay outside the unnamed namespaces, or the
// runtime would not find it.
extern "C" int __lsan_is_turned_off() { return g_in_forked_child; }

namespace {

using testenv::ScratchDir;

constexpr uint32_t kNow = 100;  // the vertical blank of the control point

struct Outcome {
    // Stays -1 when RunChild gives up before the fork (no pipe, or the input could not be
    // written), so a setup failure cannot pass for an exit status. A child killed by SIGABRT,
    // signal 6, gives 134.
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};


// Runs `body` in a child whose standard input reads `input` from a pipe (and
// then end of input); when the body returns, the child exits with status 7.
Outcome RunChild(const std::string& input, const std::function<void()>& body) {
    // Both output files live in this folder and are read back before the function returns, so the
    // Outcome holds copies of the text rather than paths.
    ScratchDir dir("vn-harness");
    const std::string outPath = dir.path() + "/out";
    const std::string errPath = dir.path() + "/err";
    int fds[2];
    if (pipe(fds) != 0) return {};
    // The input is written before the fork, when nobody reads the pipe yet, so it has to fit in
    // the pipe's buffer or this call would block for good. The longest input here is about a
    // kilobyte. Empty input skips the write and leaves the child with plain end of input.
    if (!input.empty() && write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
    // The write end is closed before the fork so that neither process holds it. While any copy
    // stayed open, a child that had read all its input would wait for more instead of seeing end
    // of input.
    close(fds[1]);
    // Text still sitting in the stdio buffers would be copied by the fork and flushed a second
    // time by the child, into the very files whose exact contents the tests compare.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Has to come before the body, because a body that ends in exit() runs the leak check from
        // there and never comes back to this function.
        g_in_forked_child = 1;
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Many bodies do not return: a quit command, a frame limit or a refused dump ends the
        // process inside this call with its own status. Reaching the lines below is what status 7
        // reports.
        body();
        // _exit does not flush stdio, so without these two calls everything the body printed to a
        // file would be lost.
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit skips the exit handlers and static destructors inherited from the test program,
        // which belong to the parent. Status 7 is distinct from the 0 and 2 with which the harness
        // itself ends a run.
        _exit(7);
    }
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Outcome o;
    // An exit with status 143 and a death by signal 15 both come out as 143 here. A test that must
    // tell them apart has to look at the error text as well.
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    o.out = testenv::ReadText(outPath);
    // The renderer's informational log lines (the pacing mode an earlier
    // test chose, the GL driver) are not the harness's output.
    std::istringstream lines(testenv::ReadText(errPath));
    // Drops the log lines and rebuilds the rest exactly. getline sets the end-of-file flag when
    // the last line has no line feed, so "a\nb" stays "a\nb" and "a\n" keeps its line feed; the
    // exact comparisons of error texts depend on this.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("INFO: ", 0) == 0) continue;
        o.err += line;
        if (!lines.eof()) o.err += '\n';
    }
    return o;
}

// Runs a shell command; its standard output, or a failure naming the command.
::testing::AssertionResult Shell(const std::string& command, std::string* output) {
    // Reads until fread returns 0 and appends by count, so binary output with zero bytes, such as
    // raw pixels from ffmpeg, arrives whole. `*output` is assigned only after the command has
    // succeeded.
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return ::testing::AssertionFailure() << "cannot run: " << command;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // pclose returns the raw wait status, not the exit code: a command that exits with 1 shows as
    // 256 in the failure message.
    const int status = pclose(p);
    if (status != 0) return ::testing::AssertionFailure() << "failed (" << status << "): " << command;
    *output = text;
    return ::testing::AssertionSuccess();
}

// Puts the harness globals back to "nothing requested": 0 for the stop points and limits, null for
// paths, callbacks and event lists. It runs before and after each test, because tests store
// pointers to their own local strings and arrays in these globals, and those must not outlive the
// test.
void ResetHarness() {
    g_BootHostActive = 0;
    g_BootHostVBlankLimit = 0;
    g_BootHostControlAt = 0;
    g_BootHostCrashAt = 0;
    g_BootHostCrashAbort = 0;
    g_BootHostVramPath = nullptr;
    g_BootHostFramePath = nullptr;
    g_BootHostPadEvents = nullptr;
    g_BootHostPadEventCount = 0;
    g_BootHostHealthEvents = nullptr;
    g_BootHostHealthEventCount = 0;
    g_BootHostHealthApplied = 0;
    g_BootHostGraphicsOptions = nullptr;
    g_BootHostHdOptions = nullptr;
    g_BootHostModRow = nullptr;
    g_BootHostModAction = nullptr;
    g_BootHostAudioPath = nullptr;
    g_BootHostSaveAt = 0;
    g_BootHostVBlankCount = 0;
    g_BootHostAudioFile = nullptr;
    g_PlayerEntity = nullptr;
    Boot_ResetHostPadEventsForTest();
    Boot_SetHostFrameSourceForTest(nullptr);
}

class HarnessTest : public ::testing::Test {
protected:
    void SetUp() override { ResetHarness(); }
    // Clears the harness before the renderer, and pins the driver libraries before the backend
    // choice is dropped. The backend reset makes the next test choose its renderer again from the
    // environment.
    void TearDown() override {
        ResetHarness();
        // A GL renderer started here is torn down: keep its driver loaded so
        // what it leaves at exit can be told apart.
        testenv::PinLoadedLibraries();
        Draw_ResetBackendChoiceForTest();
    }
    // The tests set and unset this variable in the parent, before the fork, so that the child
    // inherits the value. The change would otherwise carry over into later tests of the same
    // program.
    testenv::SavedEnv env_{"LUMO_HEADLESS"};
};

// ---- Control commands ---------------------------------------------------------

struct CommandCase {
    const char* input;
    const char* headless;  // LUMO_HEADLESS, null for unset
    // Becomes g_BootHostVBlankLimit, with 0 for no limit. The clock stands at 100 when the command
    // is read, so 110 leaves room for exactly ten more blanks.
    uint32_t limit;
    int status;           // 7: the command returned
    const char* err;      // exact standard error
    const char* out;      // exact standard output
};

// The callbacks run in the child and print what they were given, so the expected output of a row
// shows both that the command reached its callback and how its arguments were parsed.
void PrintGraphics(int g, int a, int f) { std::printf("graphics %d %d %d\n", g, a, f); }
void PrintHd(int enabled, const char* name) { std::printf("hd %d [%s]\n", enabled, name); }
// The settings callbacks refuse the path "No/such row".
int PrintModRow(const char* path, int value) {
    std::printf("row [%s] %d\n", path, value);
    return std::strcmp(path, "No/such row") == 0 ? -1 : 0;
}
int PrintModAction(const char* path) {
    std::printf("action [%s]\n", path);
    return std::strcmp(path, "No/such row") == 0 ? -1 : 0;
}

// Reading the rows: numbers follow C prefixes, so 010 is 8 and 0x10 is 16. An advance may land on
// the limit, while graphics and backgrounds move the clock 8 on and need the limit beyond that:
// 109 passes, 108 does not. A mod-row's value is the text after the last space, within signed 32
// bits, and mod commands leave the next stop at 100. For the wrapped sums, 4294967297 + 100 is 101
// in 32 bits and 4294967196 + 100 is 0.
const CommandCase kCommands[] = {
    {"quit\n", nullptr, 0, 0, "", ""},
    {"quit\r\n", nullptr, 0, 0, "", ""},
    {"", nullptr, 0, 0, "", ""},  // end of input with nothing read
    {"advance 5 0x10", nullptr, 0, 7, "", "next 105 buttons 16\n"},  // end of input ends the line
    {"advance 5 0x10\r\n", nullptr, 0, 7, "", "next 105 buttons 16\n"},
    {"advance 5 010\n", nullptr, 0, 7, "", "next 105 buttons 8\n"},
    {"advance 7\t65535  \n", nullptr, 0, 7, "", "next 107 buttons 65535\n"},
    {"advance 10 1\n", nullptr, 110, 7, "", "next 110 buttons 1\n"},  // lands on the limit
    {"advance 0 0x10\n", nullptr, 0, 2, "Invalid control advance/buttons\n", ""},
    {"advance 5\n", nullptr, 0, 2, "Missing control buttons\n", ""},
    {"advance 5 \n", nullptr, 0, 2, "Missing control buttons\n", ""},
    {"advance x 1\n", nullptr, 0, 2, "Invalid control duration\n", ""},
    {"advance 5x 1\n", nullptr, 0, 2, "Invalid control duration\n", ""},
    {"advance -5 1\n", nullptr, 0, 2, "Invalid control duration\n", ""},
    {"advance\n", nullptr, 0, 2, "Invalid control duration\n", ""},
    {"advance 5 0x10000\n", nullptr, 0, 2, "Invalid control advance/buttons\n", ""},
    {"advance 5 1 2\n", nullptr, 0, 2, "Invalid control advance/buttons\n", ""},
    {"advance 5 0x\n", nullptr, 0, 2, "Invalid control advance/buttons\n", ""},
    {"advance 5 -1\n", nullptr, 0, 2, "Invalid control advance/buttons\n", ""},
    {"advance 5 99999999999999999999999\n", nullptr, 0, 2, "Invalid control advance/buttons\n", ""},
    {"advance 11 1\n", nullptr, 110, 2, "Invalid control advance/buttons\n", ""},  // limit too close
    // FRAMES whose sum with the clock wraps 32 bits to a point before the
    // limit, or to 0.
    {"advance 4294967297 1\n", nullptr, 200, 2, "Invalid control advance/buttons\n", ""},
    {"advance 4294967196 1\n", nullptr, 0, 2, "Invalid control advance/buttons\n", ""},
    {"graphics 1 0 1\n", "gpu", 0, 7, "", "graphics 1 0 1\nnext 108 buttons 0\n"},
    {"graphics 0 1 0\n", "gpu", 109, 7, "", "graphics 0 1 0\nnext 108 buttons 0\n"},
    {"graphics 1 1 1\n", "gpu", 108, 2, "Invalid graphics control command\n", ""},  // not more than 8 ahead
    {"graphics 1 1 1 x\n", "gpu", 0, 2, "Invalid graphics control command\n", ""},
    {"graphics 1 1 1 1\n", "gpu", 0, 2, "Invalid graphics control command\n", ""},
    {"graphics 1 2 1\n", "gpu", 0, 2, "Invalid graphics control command\n", ""},
    {"graphics 1 1\n", "gpu", 0, 2, "Invalid graphics control command\n", ""},
    {"graphics 1 1 1\n", "1", 0, 2, "Invalid graphics control command\n", ""},
    {"graphics 1 1 1\n", nullptr, 0, 2, "Invalid graphics control command\n", ""},
    {"graphics 1 1 1\n", "GPU", 0, 2, "Invalid graphics control command\n", ""},
    {"backgrounds 1 night pack\n", "gpu", 0, 7, "", "hd 1 [night pack]\nnext 108 buttons 0\n"},
    {"backgrounds 0 x\n", "gpu", 109, 7, "", "hd 0 [x]\nnext 108 buttons 0\n"},
    {"backgrounds 1 x\n", "gpu", 108, 2, "Invalid backgrounds control command\n", ""},
    {"backgrounds 1 \n", "gpu", 0, 2, "Invalid backgrounds control command\n", ""},
    {"backgrounds 2 x\n", "gpu", 0, 2, "Invalid backgrounds control command\n", ""},
    {"backgrounds 1x\n", "gpu", 0, 2, "Invalid backgrounds control command\n", ""},
    {"backgrounds 1 x\n", "1", 0, 2, "Invalid backgrounds control command\n", ""},
    {"lighting-export /nonexistent/dir/model.json\n", nullptr, 0, 2, "Lighting model export failed\n", ""},
    {"lighting-export \n", nullptr, 0, 2, "Lighting model export failed\n", ""},
    {"mod-row Economy/Junk economy 0\n", nullptr, 0, 7, "", "row [Economy/Junk economy] 0\nnext 100 buttons 0\n"},
    {"mod-row Debug/Loot tuning/Set Junk -2147483648\n", nullptr, 0, 7, "",
     "row [Debug/Loot tuning/Set Junk] -2147483648\nnext 100 buttons 0\n"},
    {"mod-row A/b 2147483648\n", nullptr, 0, 2, "Invalid mod-row control command\n", ""},
    {"mod-row A/b 1x\n", nullptr, 0, 2, "Invalid mod-row control command\n", ""},
    {"mod-row A/b -\n", nullptr, 0, 2, "Invalid mod-row control command\n", ""},
    {"mod-row A/b \n", nullptr, 0, 2, "Invalid mod-row control command\n", ""},
    {"mod-row 1\n", nullptr, 0, 2, "Invalid mod-row control command\n", ""},
    {"mod-row\n", nullptr, 0, 2, "Invalid mod-row control command\n", ""},
    {"mod-row No/such row 1\n", nullptr, 0, 2, "Invalid mod-row control command\n", "row [No/such row] 1\n"},
    {"mod-action Economy/Take out Junk\n", nullptr, 0, 7, "", "action [Economy/Take out Junk]\nnext 100 buttons 0\n"},
    {"mod-action No/such row\n", nullptr, 0, 2, "Invalid mod-action control command\n",
     "action [No/such row]\n"},
    {"mod-action\n", nullptr, 0, 2, "Invalid mod-action control command\n", ""},
    {"jump\n", nullptr, 0, 2, "Invalid control command\n", ""},
    {"quit now\n", nullptr, 0, 2, "Invalid control command\n", ""},
    {"QUIT\n", nullptr, 0, 2, "Invalid control command\n", ""},
    {"advanced 5 1\n", nullptr, 0, 2, "Invalid control command\n", ""},
};

// Prepares everything in the parent and lets the fork hand it to the child. What the command
// changes, such as the buttons or the next stop, is changed in the child's copy alone, so
// consecutive rows do not affect each other.
Outcome RunCommand(const std::string& input, const char* headless, uint32_t limit) {
    if (headless) {
        setenv("LUMO_HEADLESS", headless, 1);
    } else {
        unsetenv("LUMO_HEADLESS");
    }
    g_BootHostVBlankCount = kNow;
    g_BootHostVBlankLimit = limit;
    g_BootHostGraphicsOptions = PrintGraphics;
    g_BootHostHdOptions = PrintHd;
    g_BootHostModRow = PrintModRow;
    g_BootHostModAction = PrintModAction;
    return RunChild(input, [] {
        // Returns for an accepted command and ends the process for quit or an error, so the "next"
        // line appears in the output exactly when the row expects status 7.
        const uint32_t next = Boot_ReadHostControlCommand();
        std::printf("next %u buttons %u\n", next, static_cast<unsigned>(g_BootHostButtons));
    });
}

TEST_F(HarnessTest, EveryCommandAndEveryErrorText) {
    for (const CommandCase& c : kCommands) {
        const Outcome o = RunCommand(c.input, c.headless, c.limit);
        EXPECT_EQ(o.status, c.status) << c.input;
        EXPECT_EQ(o.err, c.err) << c.input;
        EXPECT_EQ(o.out, c.out) << c.input;
    }
}

TEST_F(HarnessTest, ALineWithANulByteIsNoCommand) {
    // The explicit length of 7 keeps the zero byte and what follows it; built from a plain C
    // string, the input would end after "quit". A reader that compared the line as a C string
    // would also see "quit" and leave with status 0.
    const Outcome o = RunCommand(std::string("quit\0x\n", 7), nullptr, 0);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Invalid control command\n");
}

TEST_F(HarnessTest, ALineHoldsAtMost1022Bytes) {
    std::string line = "advance 5 1";
    // Pads the 11 characters of the command with spaces up to 1022. Trailing spaces after the
    // buttons are accepted, so the length is the only thing under test.
    line.resize(1022, ' ');
    Outcome o = RunCommand(line + "\n", nullptr, 0);
    EXPECT_EQ(o.status, 7);
    EXPECT_EQ(o.out, "next 105 buttons 1\n");

    // One space more makes 1023 bytes before the line feed. The command in it would still parse,
    // so the refusal can come only from the length.
    o = RunCommand(line + " \n", nullptr, 0);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Control command too long\n");
    EXPECT_EQ(o.out, "");

    // The same without a line feed: end of input does not excuse the length.
    o = RunCommand(line + " ", nullptr, 0);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Control command too long\n");
}

// All three lines wait in the pipe at once, so a read that swallowed more than its own line would
// lose the next command. The clock is moved by hand: 100 + 2 gives 102, then 102 + 4 gives 106.
// The third call obeys quit, which is why the status is 0 and not 7.
TEST_F(HarnessTest, OnlyOneLineIsConsumedPerCommand) {
    const Outcome o = RunChild("advance 2 3\nadvance 4 5\nquit\n", [] {
        g_BootHostVBlankCount = kNow;
        std::printf("%u ", Boot_ReadHostControlCommand());
        g_BootHostVBlankCount = 102;
        std::printf("%u ", Boot_ReadHostControlCommand());
        Boot_ReadHostControlCommand();
    });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "102 106 ");
}

TEST_F(HarnessTest, AReadErrorNamesTheSystemError) {
    const Outcome o = RunChild("", [] {
        // With descriptor 0 closed the read fails with EBADF, which has to be told apart from end
        // of input: the latter ends the run quietly with status 0.
        close(STDIN_FILENO);
        Boot_ReadHostControlCommand();
    });
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, std::string("Cannot read control command: ") + std::strerror(EBADF) + "\n");
}

// ---- Stop points and scheduled events -------------------------------------------

TEST_F(HarnessTest, AControlPointPrintsTheStateAndTakesTheNextCommand) {
    g_BootHostControlAt = 3;
    g_BootHostVBlankCount = 1;
    const Outcome o = RunChild("advance 4 0x20\n", [] {
        Boot_PollHost();  // 2: nothing
        std::printf("at 2\n");
        Boot_PollHost();  // 3: control point
        std::printf("control at %u buttons %u\n", g_BootHostControlAt, static_cast<unsigned>(g_BootHostButtons));
        Boot_PollHost();  // 4: before the next point, no read
        std::printf("at 4\n");
    });
    EXPECT_EQ(o.status, 7) << o.err;
    EXPECT_EQ(o.err, "");
    std::istringstream lines(o.out);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    ASSERT_EQ(got.size(), 4u) << o.out;
    EXPECT_EQ(got[0], "at 2");
    // rfind with position 0 is a prefix test: the state line must start with this text, while its
    // remaining fields are left open here.
    EXPECT_EQ(got[1].rfind("{\"event\":\"control\"", 0), 0u) << got[1];
    EXPECT_EQ(got[2], "control at 7 buttons 32");
    EXPECT_EQ(got[3], "at 4");
}

TEST_F(HarnessTest, ClosingInputAtAControlPointEndsTheRun) {
    g_BootHostControlAt = 1;
    // The state line is printed before the command is read, so it is there even though the read
    // finds end of input, which counts as quit.
    const Outcome o = RunChild("", [] { Boot_PollHost(); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("{\"event\":\"control\"", 0), 0u) << o.out;
}

// Limit and control point both fall on blank 5. The command waiting in the pipe must stay unused:
// if the control point were served first, its own state line would appear.
TEST_F(HarnessTest, TheFrameLimitIsTheFinalStopEvenAtAControlPoint) {
    g_BootHostVBlankLimit = 5;
    g_BootHostControlAt = 5;
    g_BootHostVBlankCount = 4;
    const Outcome o = RunChild("advance 1 1\n", [] { Boot_PollHost(); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("{\"event\":\"frame_limit\"", 0), 0u) << o.out;
    // The first line feed is also the last character, so there is exactly one line and it is
    // complete.
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;  // one line only
}

// From 8 the polls stand at 9, 10, 11 and 12. At 10 both due events are applied in list order, so
// 0x0040 replaces 0x0010. At 11 nothing is due and the buttons hold. Nothing here ends the
// process, so no child is needed.
TEST_F(HarnessTest, TwoPadEventsAtOneVerticalBlankApplyTheSecond) {
    BootHostPadEvent events[] = {{10, 0x0010}, {10, 0x0040}, {12, 0x0001}};
    g_BootHostPadEvents = events;
    g_BootHostPadEventCount = 3;
    g_BootHostVBlankCount = 8;
    Boot_PollHost();
    EXPECT_EQ(g_BootHostButtons, 0);
    Boot_PollHost();
    EXPECT_EQ(g_BootHostButtons, 0x0040);
    Boot_PollHost();
    EXPECT_EQ(g_BootHostButtons, 0x0040);
    Boot_PollHost();
    EXPECT_EQ(g_BootHostButtons, 0x0001);
}

// A run with both a pad schedule and control points, its options given in
// any order: every scheduled press reaches the pad read of the frame that
// follows it, also a press due at the control point or one blank before it,
// which the advance's buttons used to replace before any frame read them.
// The advance's buttons then hold from the next frame on. The game reads the
// pad once a frame, after every second vertical blank.
TEST_F(HarnessTest, EveryScheduledPressReachesThePadWhateverTheOrderOfTheOptions) {
    using Args = std::vector<std::string>;
    const Args control = {"--control-at", "10"};
    const Args limit = {"--frame-limit", "40"};
    const Args headless = {"--headless"};
    struct Schedule {
        const char* what;
        // Option and value alternate, two strings to each event, which is what lets the helpers
        // below cut the list at event boundaries.
        Args pads;  // in increasing order
        // The expected pad reads as "blank:buttons" pairs. A zero prints without the 0x prefix,
        // because printf's # flag adds none to a zero value.
        const char* reads;
    };
    // The control command is "advance 6 0x20" at blank 10. A press due at 9 misses the read at 8,
    // so the read at 10 must still find it, and 0x20 may show from 12 on. The last schedule checks
    // that a scheduled release counts the same way: the read at 10 gives 0, not 0x20.
    const Schedule schedules[] = {
        {"a press at the control point", {"--pad-at", "4:0x40", "--pad-at", "6:0", "--pad-at", "10:0x1000"},
         "2:0 4:0x40 6:0 8:0 10:0x1000 12:0x20 14:0x20"},
        {"a press a blank before it", {"--pad-at", "4:0x40", "--pad-at", "6:0", "--pad-at", "9:0x1000"},
         "2:0 4:0x40 6:0 8:0 10:0x1000 12:0x20 14:0x20"},
        {"a release at the control point", {"--pad-at", "8:0x40", "--pad-at", "10:0"},
         "2:0 4:0 6:0 8:0x40 10:0 12:0x20 14:0x20"},
    };
    // The options in several orders: the schedule's events keep their own order.
    auto cat = [](std::initializer_list<Args> parts) {
        Args out;
        for (const Args& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto first = [](const Args& p) { return Args(p.begin(), p.begin() + 2); };
    // Empty for a schedule of two events, whose four strings are already covered by first and
    // last.
    auto middle = [](const Args& p) { return Args(p.begin() + 2, p.end() - 2); };
    auto last = [](const Args& p) { return Args(p.end() - 2, p.end()); };
    // Places the same options before, after and between the pad events. The third and fourth order
    // split the schedule itself, yet the events are never reordered among themselves, as the
    // schedule has to stay in increasing order.
    const std::function<Args(const Args&)> orders[] = {
        [&](const Args& p) { return cat({headless, limit, control, p}); },
        [&](const Args& p) { return cat({p, control, limit, headless}); },
        [&](const Args& p) { return cat({first(p), control, headless, middle(p), last(p), limit}); },
        [&](const Args& p) { return cat({limit, first(p), middle(p), control, last(p), headless}); },
    };
    for (const Schedule& s : schedules) {
        for (size_t k = 0; k < std::size(orders); ++k) {
            // The first entry stands for the program name, as in any argument vector.
            Args args = {"vorlane-nyra"};
            for (const std::string& a : orders[k](s.pads)) args.push_back(a);
            std::string joined;
            for (const std::string& a : args) joined += a + " ";
            SCOPED_TRACE(std::string(s.what) + ": " + joined);
            const Outcome o = RunChild("advance 6 0x20\n", [&args] {
                std::vector<char*> argv;
                // The pointers lead into the strings of `args`, which stay in place for as long as
                // argv is used. The closing null pointer follows the C convention for argument
                // vectors.
                for (std::string& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                HostCommandLine cmd{};
                // A refused command line also makes the body return, and so ends with status 7. It
                // is the comparison of the reads further down that fails then, since no "read"
                // line was printed.
                if (Host_ParseArguments(int(args.size()), argv.data(), &cmd) != kHostContinue) return;
                g_BootHostActive = 1;
                // Stops at 14, short of the next control point at 10 + 6 = 16, so the single
                // command in the pipe is enough.
                for (uint32_t blank = 1; blank <= 14; ++blank) {
                    Boot_PollHost();
                    if (blank % 2 != 0) continue;
                    Field_HandleStateTransition();
                    // The packet holds a pressed button as a 0 bit, so the bits are inverted to
                    // compare with the options. The mask removes the upper bits that the promotion
                    // to int sets.
                    std::printf("read %u:%#x\n", blank, static_cast<unsigned>(~g_PadPackets[0].buttons & 0xFFFF));
                }
            });
            EXPECT_EQ(o.status, 7) << o.err;
            std::string reads;
            std::istringstream lines(o.out);
            // The control point's state line goes to the same output, so the pad reads are picked
            // out by their prefix and joined into the form of the table.
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("read ", 0) != 0) continue;
                if (!reads.empty()) reads += ' ';
                reads += line.substr(5);
            }
            EXPECT_EQ(reads, s.reads);
        }
    }
}

// A player actor together with the state record it points to. Set stores the address of its own
// member in the actor, so a copy of this struct would still point to the original's state; keep it
// where it was set up.
struct PlayerRecord {
    FieldActor actor{};
    FieldActorState state{};
    void Set(uint16_t hp, uint16_t max) {
        // The hit points sit at byte 0x0C of the state and their maximum at byte 0x20, both 16
        // bits wide. memcpy reaches them without any assumption about the alignment or type of the
        // fields.
        std::memcpy(reinterpret_cast<uint8_t*>(&state) + 0x0C, &hp, 2);
        std::memcpy(reinterpret_cast<uint8_t*>(&state) + 0x20, &max, 2);
        actor.state = &state;
    }
    uint16_t Hp() const {
        uint16_t hp;
        std::memcpy(&hp, reinterpret_cast<const uint8_t*>(&state) + 0x0C, 2);
        return hp;
    }
};

// Each event holds its blank, the value expected before it and the value to set. The polls stand
// at 4, 5 and 6: nothing, then 50 to 80, then 80 to 100. The second event expects what the first
// one wrote, so a skipped event would fail the next.
TEST_F(HarnessTest, ADiagnosticHpEventAppliesAtItsVerticalBlank) {
    PlayerRecord player;
    player.Set(50, 100);
    g_PlayerEntity = &player.actor;
    BootHostHealthEvent events[] = {{5, 50, 80}, {6, 80, 100}};
    g_BootHostHealthEvents = events;
    g_BootHostHealthEventCount = 2;
    g_BootHostVBlankCount = 3;
    testing::internal::CaptureStdout();
    Boot_PollHost();
    const uint16_t before = player.Hp();
    Boot_PollHost();
    const uint16_t after5 = player.Hp();
    Boot_PollHost();
    // The capture ends before the expectations, or their failure messages would vanish into the
    // captured text.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(before, 50);
    EXPECT_EQ(after5, 80);
    EXPECT_EQ(player.Hp(), 100);
    EXPECT_EQ(g_BootHostHealthApplied, 2u);
    EXPECT_EQ(out,
              "{\"event\":\"diagnostic_hp\",\"vblank\":5,\"expected\":50,\"value\":80}\n"
              "{\"event\":\"diagnostic_hp\",\"vblank\":6,\"expected\":80,\"value\":100}\n");
}

TEST_F(HarnessTest, AnUnmetDiagnosticHpEventEndsTheRun) {
    struct Case {
        bool player;
        uint16_t hp, max;
        uint32_t due;  // the event's vertical blank; the poll is at 5
        const char* err;
    };
    // In order: no player at all, hit points other than the expected 50, a maximum of 79 that
    // cannot hold 80, and an event due at 3 that the clock had passed already. The message names
    // the current blank, 5, also for the late event, and -1 stands for a player that could not be
    // read.
    const Case cases[] = {
        {false, 0, 0, 5, "Diagnostic HP precondition failed at frame 5 (expected 50, actual -1, value 80)\n"},
        {true, 49, 100, 5, "Diagnostic HP precondition failed at frame 5 (expected 50, actual 49, value 80)\n"},
        {true, 50, 79, 5, "Diagnostic HP precondition failed at frame 5 (expected 50, actual 50, value 80)\n"},
        {true, 50, 100, 3, "Diagnostic HP precondition failed at frame 5 (expected 50, actual 50, value 80)\n"},
    };
    for (const Case& c : cases) {
        PlayerRecord player;
        player.Set(c.hp, c.max);
        g_PlayerEntity = c.player ? &player.actor : nullptr;
        BootHostHealthEvent events[] = {{c.due, 50, 80}};
        g_BootHostHealthEvents = events;
        g_BootHostHealthEventCount = 1;
        g_BootHostVBlankCount = 4;
        const Outcome o = RunChild("", [] { Boot_PollHost(); });
        EXPECT_EQ(o.status, 2) << c.err;
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
    }
    // A player actor without its state record counts as no player.
    FieldActor bare{};
    g_PlayerEntity = &bare;
    BootHostHealthEvent events[] = {{5, 50, 80}};
    g_BootHostHealthEvents = events;
    g_BootHostHealthEventCount = 1;
    g_BootHostVBlankCount = 4;
    const Outcome o = RunChild("", [] { Boot_PollHost(); });
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Diagnostic HP precondition failed at frame 5 (expected 50, actual -1, value 80)\n");
}

using HarnessDeathTest = HarnessTest;

// GoogleTest runs suites whose name ends in DeathTest before the others, when fewer threads exist
// to trouble its fork. EXPECT_EXIT forks by itself, so RunChild is not needed, and it searches the
// child's error output for the text.
TEST_F(HarnessDeathTest, TheTestCrashAborts) {
    g_BootHostCrashAt = 3;
    g_BootHostCrashAbort = 1;
    g_BootHostVBlankCount = 2;
    EXPECT_EXIT(Boot_PollHost(), testing::KilledBySignal(SIGABRT), "Test crash: abort at VBlank 3\n");
}

// g_BootHostCrashAbort stays 0, which selects the bad write. EXPECT_DEATH takes any nonzero status
// or signal, so the test also holds where a sanitizer turns the fault into an ordinary exit.
TEST_F(HarnessDeathTest, TheTestCrashWritesToAddressZero) {
    g_BootHostCrashAt = 3;
    g_BootHostVBlankCount = 2;
    EXPECT_DEATH(Boot_PollHost(), "Test crash: write to address 0 at VBlank 3\n");
}

// Starts on the crash blank itself, so the first poll already stands at 4. The match is on
// equality, not "at or after". The poll runs in the test process, where a wrong crash would take
// the whole program down.
TEST_F(HarnessTest, TheCrashComesOnlyAtItsVerticalBlank) {
    g_BootHostCrashAt = 3;
    g_BootHostCrashAbort = 1;
    g_BootHostVBlankCount = 3;
    Boot_PollHost();  // 4: past it
    EXPECT_EQ(g_BootHostVBlankCount, 4u);
}

// ---- Dumps -------------------------------------------------------------------------

void UseSoftwareRasterizer() {
    // Must precede the backend reset below: the renderer is chosen from this variable the next
    // time one is needed, which is ResetGraph.
    setenv("LUMO_HEADLESS", "1", 1);
    // A GL renderer started here is torn down: keep its driver loaded so
    // what it leaves at exit can be told apart.
    testenv::PinLoadedLibraries();
    Draw_ResetBackendChoiceForTest();
    ResetGraph(0);
    SoftwareRasterizer_Reset();
}

// 8-bit value ffmpeg gives a 5-bit channel.
uint8_t Expand5(unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }

TEST_F(HarnessTest, TheVramDumpIsVideoMemoryByteForByte) {
    ScratchDir dir("vn-harness");
    // ResetGraph prints a debug line to standard output while the harness is not active, so the
    // setup runs under a capture.
    testing::internal::CaptureStdout();
    UseSoftwareRasterizer();
    // A pattern that tells the channels, the rows and the byte order apart.
    std::vector<uint16_t> ramp(256 * 64);
    // The multiplier makes neighbouring pixels differ in several channels, and the shifted term
    // keeps the pattern from being a plain multiple of the index.
    for (size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<uint16_t>((i * 0x1357) ^ (i >> 3));
    }
    // The three areas do not overlap and lie apart in the 1024 by 512 memory: red in the first
    // corner, blue up to the last one (1000 + 24 = 1024, 500 + 12 = 512), the pattern between
    // them. A shifted or cut dump would therefore show.
    RECT r = {700, 300, 256, 64};
    LoadImage(&r, ramp.data());
    RECT red = {0, 0, 32, 16};
    ClearImage(&red, 255, 0, 0);
    RECT blue = {1000, 500, 24, 12};
    ClearImage(&blue, 0, 0, 255);
    // Waits until the queued transfers and fills are done; the child only sees what is in memory
    // at the moment of the fork.
    DrawSync(0);
    testing::internal::GetCapturedStdout();

    const std::string path = dir.path() + "/vram.bin";
    // An older file at the path has to be replaced completely, not appended to.
    testenv::WriteText(path, "old");
    g_BootHostVramPath = path.c_str();
    // The clock starts at 0, so the first poll reaches the limit and makes the final dump.
    g_BootHostVBlankLimit = 1;
    const Outcome o = RunChild("", [] { Boot_PollHost(); });
    ASSERT_EQ(o.status, 0) << o.err;

    const uint16_t* vram = SoftwareRasterizer_GetVram();
    // 1024 * 512 pixels of two bytes make 1048576. The bytes are taken out by mask and shift, so
    // the expectation is low byte first whatever the byte order of the machine.
    std::string expected(1048576, '\0');
    for (int i = 0; i < 1024 * 512; ++i) {
        expected[2 * i] = static_cast<char>(vram[i] & 0xFF);
        expected[2 * i + 1] = static_cast<char>(vram[i] >> 8);
    }
    const std::string dump = testenv::ReadText(path);
    ASSERT_EQ(dump.size(), 1048576u);
    // Compared as a truth value, so that a mismatch does not print two strings of a megabyte each.
    EXPECT_TRUE(dump == expected);
    EXPECT_EQ(static_cast<uint8_t>(dump[0]), 0x1F);  // red at (0, 0), low byte first
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"vram.bin"});  // no temporary left behind

    std::string rgb;
    ASSERT_TRUE(Shell("ffmpeg -v error -f rawvideo -pix_fmt bgr555le -s 1024x512 -i '" + path +
                          "' -f rawvideo -pix_fmt rgb24 -",
                      &rgb));
    ASSERT_EQ(rgb.size(), 1024u * 512 * 3);
    // Counts the wrong pixels and checks once, since one expectation for each of the 524288 pixels
    // could flood the log.
    size_t mismatches = 0;
    for (int i = 0; i < 1024 * 512; ++i) {
        const uint16_t p = vram[i];
        // Red is in bits 0 to 4, green in 5 to 9, blue in 10 to 14, and bit 15 plays no part.
        // Expand5 repeats the top bits at the bottom so the full range is reached: 31 becomes 248
        // | 7 = 255 and 16 becomes 128 | 4 = 132.
        if (static_cast<uint8_t>(rgb[3 * i]) != Expand5(p & 31) ||
            static_cast<uint8_t>(rgb[3 * i + 1]) != Expand5((p >> 5) & 31) ||
            static_cast<uint8_t>(rgb[3 * i + 2]) != Expand5((p >> 10) & 31)) {
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(static_cast<uint8_t>(rgb[0]), 255);
    // The blue byte of pixel (1000, 500), the first one of the blue area; it checks the row length
    // as well as the channel order.
    EXPECT_EQ(static_cast<uint8_t>(rgb[(500 * 1024 + 1000) * 3 + 2]), 255);
}

TEST_F(HarnessTest, AVramDumpThatCannotBeOpenedEndsTheRun) {
    // The software rasterizer's memory: a GL context does not survive the
    // fork into the child.
    setenv("LUMO_HEADLESS", "1", 1);
    g_BootHostVramPath = "/nonexistent/dir/vram.bin";
    g_BootHostVBlankLimit = 1;
    const Outcome o = RunChild("", [] { Boot_PollHost(); });
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Cannot write VRAM capture\n");
    EXPECT_EQ(o.out, "");  // no state line after a failed dump
}

// Small and odd on purpose for the test: a row has 21 bytes, so padding rows to a multiple of four
// would change the file. The 11 bytes of header and 7 * 3 * 3 = 63 of pixels give the 74 checked
// below.
constexpr int kFrameW = 7;
constexpr int kFrameH = 3;
// Stands in for the renderer's capture. It returns a malloc buffer that the receiver frees, with
// three bytes to a pixel, and the same contents at each call, so the test can call it again to
// build its expectation.
unsigned char* FakeFrame(int* w, int* h) {
    auto* p = static_cast<unsigned char*>(std::malloc(kFrameW * kFrameH * 3));
    for (int i = 0; i < kFrameW * kFrameH * 3; ++i) p[i] = static_cast<unsigned char>(i * 37 + 11);
    // '\n' and ' ' bytes right after the header must not confuse a reader.
    p[0] = '\n';
    p[1] = ' ';
    *w = kFrameW;
    *h = kFrameH;
    return p;
}
// Returns a valid pointer with a size of 0 by 0, so the failure has to be found from the size and
// not from a null pointer.
unsigned char* EmptyFrame(int* w, int* h) {
    *w = 0;
    *h = 0;
    return static_cast<unsigned char*>(std::malloc(1));
}

// The first point at 1 dumps and reads "advance 1 0", which puts the next at 2. The file is
// deleted in between, so finding it afterwards shows that the second stop wrote it anew.
TEST_F(HarnessTest, TheFrameDumpIsABinaryPpmRewrittenAtEveryStop) {
    ScratchDir dir("vn-harness");
    const std::string path = dir.path() + "/frame.ppm";
    g_BootHostFramePath = path.c_str();
    Boot_SetHostFrameSourceForTest(FakeFrame);
    g_BootHostControlAt = 1;
    const Outcome o = RunChild("advance 1 0\n", [] {
        Boot_PollHost();  // control point: dump, then the command
        std::printf("first %zu\n", std::string(testenv::ReadText(g_BootHostFramePath)).size());
        unlink(g_BootHostFramePath);
        Boot_PollHost();  // the next control point writes it again
    });
    ASSERT_EQ(o.status, 0) << o.err;  // end of input at the second point
    EXPECT_NE(o.out.find("first 74\n"), std::string::npos) << o.out;

    int w = 0;
    int h = 0;
    unsigned char* pixels = FakeFrame(&w, &h);
    const std::string body(reinterpret_cast<char*>(pixels), static_cast<size_t>(w * h * 3));
    std::free(pixels);
    EXPECT_EQ(testenv::ReadText(path), "P6\n7 3\n255\n" + body);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frame.ppm"});

    // Reads the file with a parser that shares no code with the harness. It splits at the first
    // three line feeds and no further, because the pixel data itself begins with one.
    const std::string script =
        "import sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "parts = d.split(b'\\n', 3)\n"
        "assert parts[0] == b'P6' and parts[2] == b'255'\n"
        "w, h = map(int, parts[1].split())\n"
        "assert len(parts[3]) == w * h * 3\n"
        "print(w, h, parts[3].hex())\n";
    // Written after the folder listing was checked, as the script would otherwise count as a
    // leftover file.
    const std::string scriptPath = dir.path() + "/ppm.py";
    testenv::WriteText(scriptPath, script);
    std::string parsed;
    ASSERT_TRUE(Shell(std::string(testcmd::kPython) + " '" + scriptPath + "' '" + path + "'", &parsed));
    std::string hex;
    for (unsigned char c : body) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    EXPECT_EQ(parsed, "7 3 " + hex + "\n");

    std::string decoded;
    ASSERT_TRUE(Shell("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -", &decoded));
    EXPECT_TRUE(decoded == body);
}

TEST_F(HarnessTest, AMissingPictureEndsTheRun) {
    ScratchDir dir("vn-harness");
    const std::string path = dir.path() + "/frame.ppm";
    g_BootHostFramePath = path.c_str();
    g_BootHostVBlankLimit = 1;
    // A capture that gives no picture ends the run.
    Boot_SetHostFrameSourceForTest(EmptyFrame);
    g_BootHostVBlankCount = 0;
    const Outcome none = RunChild("", [] { Boot_PollHost(); });
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "Cannot capture rendered display\n");
    Boot_SetHostFrameSourceForTest(FakeFrame);
    g_BootHostFramePath = "/nonexistent/dir/frame.ppm";
    // The child of the first run advanced its own copy of the clock, so the parent's still stands
    // at 0 and the limit is reached again.
    const Outcome o = RunChild("", [] { Boot_PollHost(); });
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Cannot write rendered capture\n");
}

TEST_F(HarnessTest, CapturedAudioDecodesBackUnchanged) {
    ScratchDir dir("vn-harness");
    const std::string path = dir.path() + "/audio.raw";
    // A 440 Hz sine on the left, 660 Hz on the right, longer than one batch.
    constexpr int kFrames = 2500;
    // Left and right samples alternate, so frame i occupies entries 2i and 2i + 1.
    std::vector<int16_t> samples(kFrames * 2);
    for (int i = 0; i < kFrames; ++i) {
        samples[2 * i] = static_cast<int16_t>(std::lround(30000 * std::sin(2 * M_PI * 440 * i / 44100.0)));
        samples[2 * i + 1] = static_cast<int16_t>(std::lround(-32768 * std::sin(2 * M_PI * 660 * i / 44100.0)));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The count is in frames while the pointer moves in samples, so the second batch starts at
    // 1000 * 2. The two batches must join without a gap, and a batch of 0 frames must add nothing.
    Boot_CaptureHostAudio(samples.data(), 1000, f);
    Boot_CaptureHostAudio(samples.data() + 2000, kFrames - 1000, f);
    Boot_CaptureHostAudio(samples.data(), 0, f);
    // Closing writes out what stdio still buffers; the file is read back only afterwards.
    std::fclose(f);

    std::string expected;
    // Goes through uint16_t so that negative samples split into bytes by their two's complement
    // form: -2 is 0xFFFE, stored as FE FF.
    for (int16_t s : samples) {
        const auto v = static_cast<uint16_t>(s);
        expected.push_back(static_cast<char>(v & 0xFF));
        expected.push_back(static_cast<char>(v >> 8));
    }
    EXPECT_TRUE(testenv::ReadText(path) == expected);

    std::string decoded;
    // Rate, format and channel count are the same on both sides, so ffmpeg has nothing to convert
    // and every byte must come back.
    ASSERT_TRUE(Shell("ffmpeg -v error -f s16le -ar 44100 -ac 2 -i '" + path + "' -f s16le -ar 44100 -ac 2 -", &decoded));
    EXPECT_TRUE(decoded == expected);
}

TEST_F(HarnessTest, AShortAudioWriteEndsTheRun) {
    const Outcome o = RunChild("", [] {
        FILE* full = std::fopen("/dev/full", "wb");
        // On Linux every write to /dev/full fails for lack of space. Without buffering, the
        // failure shows in the write call itself; with it, the eight zero samples would sit in the
        // buffer and the call would seem to succeed.
        std::setvbuf(full, nullptr, _IONBF, 0);
        int16_t samples[8] = {};
        Boot_CaptureHostAudio(samples, 4, full);
    });
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Cannot write audio capture\n");
}

TEST_F(HarnessTest, ClosingTheAudioDumpAtExit) {
    ScratchDir dir("vn-harness");
    const std::string path = dir.path() + "/audio.raw";
    g_BootHostAudioFile = std::fopen(path.c_str(), "wb");
    ASSERT_NE(g_BootHostAudioFile, nullptr);
    int16_t samples[4] = {1, -2, 0x1234, -32768};
    Boot_CaptureHostAudio(samples, 2, g_BootHostAudioFile);
    Boot_CloseHostAudioCapture();
    EXPECT_EQ(g_BootHostAudioFile, nullptr);
    // Each sample is stored low byte first, for example 0x1234 as 34 12 and -32768 as 00 80. The
    // length of 8 is given because the text contains zero bytes.
    EXPECT_EQ(testenv::ReadText(path), std::string("\x01\x00\xfe\xff\x34\x12\x00\x80", 8));
    Boot_CloseHostAudioCapture();  // nothing left to close

    // A close that fails inside the exit handlers ends the process at once
    // with status 2 (exit() may not be called again there).
    const Outcome o = RunChild("", [&] {
        const int fd = open(path.c_str(), O_WRONLY);
        g_BootHostAudioFile = fdopen(fd, "wb");
        // This byte stays in the stream's buffer, so the close has something to write and notices
        // that the descriptor underneath is gone.
        std::fputc('x', g_BootHostAudioFile);
        close(fd);  // the stream's descriptor is gone: its close fails
        // Handlers run in reverse order of registration, so this one goes before those inherited
        // from the parent. The body asks for status 0, and the 2 seen below can come only from the
        // failed close.
        std::atexit(Boot_CloseHostAudioCapture);
        std::exit(0);
    });
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Cannot finish audio capture\n");
}

TEST_F(HarnessTest, AFailedAudioFlushAtAStopEndsTheRun) {
    const Outcome o = RunChild("", [] {
        g_BootHostAudioFile = std::fopen("/dev/full", "wb");
        // The byte is buffered, so nothing fails yet; the error first appears when the poll at the
        // limit flushes the stream.
        std::fputc('x', g_BootHostAudioFile);
        g_BootHostVBlankLimit = 1;
        Boot_PollHost();
    });
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Cannot flush audio capture\n");
}

// ---- Dump targets that are not regular files ---------------------------------------

// Makes a file of `kind` at `path` (a regular file "target.bin" beside it is
// what the symbolic link names); false when it cannot be made.
bool MakeNode(const std::string& kind, const std::string& path) {
    if (kind == "regular file") {
        testenv::WriteText(path, "old");
        return true;
    }
    if (kind == "symbolic link") {
        // The link names its target without a folder, so it resolves beside the link itself. The
        // contents "kept" let Describe show whether a dump wrote through the link.
        testenv::WriteText(std::filesystem::path(path).parent_path() / "target.bin", "kept");
        return symlink("target.bin", path.c_str()) == 0;
    }
    if (kind == "dangling symbolic link") return symlink("nowhere.bin", path.c_str()) == 0;
    // Making a device node needs privileges on Linux. Without them mknod fails, MakeNode returns
    // false, and the caller's ASSERT stops the test with the system's error text.
    if (kind == "character device") return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (kind == "block device") return mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0;
    if (kind == "named pipe") return mkfifo(path.c_str(), 0666) == 0;
    if (kind == "directory") return mkdir(path.c_str(), 0777) == 0;
    if (kind == "socket") {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The socket address has a fixed-size path field that must hold the name and its closing
        // zero byte, so a longer path is refused rather than cut.
        if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Binding created the node in the file system, and it stays there after the descriptor is
        // closed.
        close(fd);
        return bound;
    }
    return false;
}

// What is at `path`, not following a link: its type, device and link target,
// and the link target's contents.
std::string Describe(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    std::string d = std::to_string(st.st_mode & S_IFMT) + " rdev " + std::to_string(st.st_rdev);
    if (S_ISLNK(st.st_mode)) {
        // readlink adds no closing zero byte. The array starts zeroed and its last byte is kept
        // out of the read, so `target` can be used as a C string below.
        char target[256] = {};
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        d += " -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + " [" +
             testenv::ReadText((std::filesystem::path(path).parent_path() / target).string()) + "]";
    }
    return d;
}

struct TargetCase {
    const char* kind;
    const char* is;  // what the refusal calls it; null: accepted
};
const TargetCase kTargets[] = {
    {"regular file", nullptr},
    {"symbolic link", "a symbolic link"},
    {"dangling symbolic link", "a symbolic link"},
    {"character device", "a character device"},
    {"block device", "a block device"},
    {"named pipe", "a named pipe"},
    {"directory", "a directory"},
    {"socket", "a socket"},
};

std::string Refusal(const std::string& path, const char* is) {
    return "Capture path " + path + " is " + is + "; a capture replaces only a regular file\n";
}

TEST_F(HarnessTest, ADumpTargetMustBeMissingOrARegularFile) {
    ScratchDir dir("vn-harness");
    for (const TargetCase& c : kTargets) {
        SCOPED_TRACE(c.kind);
        const std::string path = dir / "target";
        // Each kind is made at the same path, so the previous one has to go first. remove_all
        // deletes a link itself and not what it points to.
        std::filesystem::remove_all(path);
        ASSERT_TRUE(MakeNode(c.kind, path)) << std::strerror(errno);
        const std::string before = Describe(path);
        // Runs in a child to catch the refusal on standard error. The check itself returns, 1 for
        // accepted and 0 for refused; ending the run is left to its callers.
        const Outcome o = RunChild("", [&] { std::printf("%d\n", Boot_CheckHostDumpTarget(path.c_str())); });
        EXPECT_EQ(o.out, c.is ? "0\n" : "1\n");
        EXPECT_EQ(o.err, c.is ? Refusal(path, c.is) : "");
        EXPECT_EQ(Describe(path), before);
    }
    // Both a path where nothing exists yet and a null path, meaning no dump was asked for, are
    // accepted without a message.
    const Outcome o = RunChild("", [&] {
        std::printf("%d %d\n", Boot_CheckHostDumpTarget((dir / "nothing-here").c_str()),
                    Boot_CheckHostDumpTarget(nullptr));
    });
    EXPECT_EQ(o.out, "1 1\n");
    EXPECT_EQ(o.err, "");

    // A control character in the name cannot split the line.
    const std::string odd = dir / "a\nb";
    ASSERT_TRUE(MakeNode("named pipe", odd));
    const Outcome escaped = RunChild("", [&] { Boot_CheckHostDumpTarget(odd.c_str()); });
    // The line feed in the name is printed as a backslash and an n, so the refusal stays one line.
    EXPECT_EQ(escaped.err, Refusal(dir / "a\\nb", "a named pipe"));
}

// A special file already there when the run starts ends it before anything
// is written; one that appears while the run goes on is looked at again at
// the dump. Either way it is left as it was, and no state line follows.
TEST_F(HarnessTest, ADumpOverASpecialFileEndsTheRunAndLeavesItAlone) {
    setenv("LUMO_HEADLESS", "1", 1);
    Boot_SetHostFrameSourceForTest(FakeFrame);
    for (const char* kind : {"character device", "symbolic link"}) {
        for (const bool frame : {false, true}) {
            for (const bool atStart : {true, false}) {
                SCOPED_TRACE(std::string(kind) + (frame ? " frame" : " vram") + (atStart ? " at start" : " at dump"));
                ScratchDir dir("vn-harness");
                const std::string path = dir / "dump";
                ASSERT_TRUE(MakeNode(kind, path)) << std::strerror(errno);
                const std::string before = Describe(path);
                const std::vector<std::string> entries = dir.Entries();
                g_BootHostVramPath = frame ? nullptr : path.c_str();
                g_BootHostFramePath = frame ? path.c_str() : nullptr;
                g_BootHostVBlankLimit = 1;
                g_BootHostVBlankCount = 0;
                const Outcome o = RunChild("", [&] {
                    // Boot_StartHost checks the targets and ends the process, so "started" is
                    // printed only in the runs that leave the check to the dump at the limit.
                    if (atStart) Boot_StartHost();
                    std::printf("started\n");
                    Boot_PollHost();
                });
                EXPECT_EQ(o.status, 2);
                EXPECT_EQ(o.err, Refusal(path, std::strcmp(kind, "symbolic link") == 0 ? "a symbolic link"
                                                                                       : "a character device"));
                EXPECT_EQ(o.out, atStart ? "" : "started\n");
                EXPECT_EQ(Describe(path), before);
                // Sorted on both sides, so the comparison does not depend on the order in which
                // the folder is listed.
                auto left = dir.Entries();
                std::sort(left.begin(), left.end());
                auto want = entries;
                std::sort(want.begin(), want.end());
                EXPECT_EQ(left, want);  // no temporary file left behind
            }
        }
    }
}

// Every step of a dump's replacement is checked: a failed write, flush,
// close or rename leaves the old file, and a folder that cannot be flushed
// after the rename fails the run too (the new name might not last a crash).
const char* g_failStep;
// The dump syncs and closes both the file and its folder through the same functions, so the hooks
// below use this to tell which step a call belongs to.
bool IsFolder(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
// Refuses any open during its step, and yet the table expects the new file to be in place by then.
// The dump's first open through this hook therefore comes after the rename.
int FailingOpen(const char* path, int flags, mode_t mode) {
    if (std::strcmp(g_failStep, "folder open") == 0) {
        errno = EACCES;
        return -1;
    }
    return open(path, flags, mode);
}
ssize_t FailingWrite(int fd, const void* data, size_t size) {
    if (std::strcmp(g_failStep, "write") == 0) {
        errno = ENOSPC;
        return -1;
    }
    return write(fd, data, size);
}
int FailingFsync(int fd) {
    if (std::strcmp(g_failStep, IsFolder(fd) ? "folder sync" : "sync") == 0) {
        errno = EIO;
        return -1;
    }
    return fsync(fd);
}
// The kind has to be asked before closing, since fstat fails on a closed descriptor. The real
// close happens even when a failure is reported, so the hook leaks nothing. Closing the folder is
// never made to fail.
int FailingClose(int fd) {
    const bool folder = IsFolder(fd);
    const int r = close(fd);
    if (!folder && std::strcmp(g_failStep, "close") == 0) {
        errno = EIO;
        return -1;
    }
    return r;
}
// The failing case does not touch the disk, so the old file must still be at its path afterwards.
int FailingRename(const char* from, const char* to) {
    if (std::strcmp(g_failStep, "rename") == 0) {
        errno = EXDEV;
        return -1;
    }
    return rename(from, to);
}
// Filled by position, so the order has to follow the members of HostFsOps. Reading is passed
// straight to the system.
constexpr HostFsOps kFailingFs{FailingOpen, FailingWrite, FailingFsync, FailingClose, FailingRename, ::read};

TEST_F(HarnessTest, EveryStepOfADumpIsChecked) {
    setenv("LUMO_HEADLESS", "1", 1);
    Boot_SetHostFrameSourceForTest(FakeFrame);
    const struct {
        const char* step;
        bool replaced;  // the rename had happened
    } steps[] = {
        {"write", false}, {"sync", false}, {"close", false}, {"rename", false}, {"folder open", true},
        {"folder sync", true},
    };
    for (const auto& step : steps) {
        for (const bool frame : {false, true}) {
            SCOPED_TRACE(std::string(step.step) + (frame ? " frame" : " vram"));
            ScratchDir dir("vn-harness");
            const std::string path = dir / "dump";
            testenv::WriteText(path, "old");
            g_BootHostVramPath = frame ? nullptr : path.c_str();
            g_BootHostFramePath = frame ? path.c_str() : nullptr;
            g_BootHostVBlankLimit = 1;
            g_BootHostVBlankCount = 0;
            g_failStep = step.step;
            const Outcome o = RunChild("", [] {
                // Installed in the child only, while g_failStep is set in the parent and inherited
                // through the fork. Other tests keep the real file functions.
                Host_SetFsForTest(&kFailingFs);
                Boot_PollHost();
            });
            EXPECT_EQ(o.status, 2);
            EXPECT_EQ(o.err, frame ? "Cannot finish rendered capture\n" : "Cannot finish VRAM capture\n");
            EXPECT_EQ(o.out, "");
            // The size tells which file is there: 3 bytes for the untouched "old", otherwise the
            // full new dump of 74 or 1048576 bytes. The run counts as failed in either case.
            EXPECT_EQ(testenv::ReadText(path).size(), step.replaced ? (frame ? 74u : 1048576u) : 3u);
            // The temporary file must be gone after a failure at any step, before or after the
            // rename.
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"dump"});
        }
    }
}

// ---- Stop signals -------------------------------------------------------------------

// In a headless run SIGTERM and SIGINT stop the run at the next vertical
// blank, or at once while a control point waits for its command, with one
// line and the shell's status for the signal. (The program itself, signalled
// from outside while it runs or waits, is tested with the host.)
TEST_F(HarnessTest, AStopSignalEndsAHeadlessRunWithItsLineAndStatus) {
    for (const int signal : {SIGTERM, SIGINT}) {
        for (const bool waiting : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (waiting ? " waiting" : " running"));
            setenv("LUMO_HEADLESS", "1", 1);
            // Tells the two paths apart: the poll advances the clock first and reports 42, while
            // the waiting read leaves it at 41.
            g_BootHostVBlankCount = 41;
            const Outcome o = RunChild("advance 1 0\n", [&] {
                Boot_InstallHostStopSignals();
                // raise returns after the handler has run, so "signalled" in the output shows that
                // the handler itself does not end the process; the next poll or read does. The
                // command already in the pipe must not be obeyed. SIGTERM gives 143 and SIGINT
                // 130.
                raise(signal);
                std::printf("signalled\n");
                if (waiting) {
                    Boot_ReadHostControlCommand();
                } else {
                    Boot_PollHost();
                }
            });
            EXPECT_EQ(o.status, 128 + signal);
            EXPECT_EQ(o.err, "Stopped by signal " + std::to_string(signal) + " at VBlank " + (waiting ? "41" : "42") +
                                 "\n");
            EXPECT_EQ(o.out, "signalled\n");
        }
    }
}

TEST_F(HarnessTest, OnlyAHeadlessRunTakesOverTheStopSignals) {
    // The cast gives the list one element type; a bare nullptr beside string literals would keep
    // the compiler from deducing it. An empty value and "yes" count as not headless, just like an
    // unset variable.
    for (const char* headless : {"1", "gpu", "", "yes", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(headless ? headless : "unset");
        testenv::SetOrUnsetEnv("LUMO_HEADLESS", headless);
        const bool taken = headless != nullptr && (std::strcmp(headless, "1") == 0 || std::strcmp(headless, "gpu") == 0);
        const Outcome o = RunChild("", [] {
            struct sigaction before[2] {};
            // A null new action makes sigaction a pure query, so the handlers are compared before
            // and after without being changed by the test.
            sigaction(SIGTERM, nullptr, &before[0]);
            sigaction(SIGINT, nullptr, &before[1]);
            Boot_InstallHostStopSignals();
            struct sigaction after {};
            sigaction(SIGTERM, nullptr, &after);
            std::printf("%d", after.sa_handler != before[0].sa_handler);
            sigaction(SIGINT, nullptr, &after);
            std::printf("%d", after.sa_handler != before[1].sa_handler);
        });
        EXPECT_EQ(o.status, 7);
        EXPECT_EQ(o.out, taken ? "11" : "00");
    }
}

// ---- Standard output carries only the JSON lines --------------------------------

TEST_F(HarnessTest, TheGraphicsLibraryDebugPrintGoesToStandardErrorUnderTheHarness) {
    setenv("LUMO_HEADLESS", "1", 1);
    Outcome o = RunChild("", [] {
        // Set in the child, so the second child below still starts with the harness inactive and
        // prints the same line to standard output.
        g_BootHostActive = 1;
        ResetGraph(0);
    });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("ResetGraph:jtb=", 0), 0u) << o.err;

    o = RunChild("", [] { ResetGraph(0); });
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.rfind("ResetGraph:jtb=", 0), 0u) << o.out;
}

}  // namespace
