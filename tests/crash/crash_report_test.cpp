// The crash reporter in real crashing processes: each case runs the crash
// child, which installs the reporter headless and crashes in its own way, and
// reads the report it leaves.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How one run of the child ended and what it said. The tests take `status` apart with WIFEXITED
// and its relatives, since it is the raw value from waitpid and not the exit status itself.
struct ChildRun {
    // Stays -1 when no pipe could be made. That value does not read as a normal exit, so a test
    // that asserts WIFEXITED stops there.
    int status = -1;
    // Standard error alone; the child's standard output is not captured and goes wherever the
    // test's own goes.
    std::string err;
};

// What the crash child's "wait" case prints once its reporter is installed.
constexpr char kWaiting[] = "waiting for a signal\n";

// Runs the crash child with `args`, $XDG_STATE_HOME set to `state` and the
// variables `env` ("NAME=value"). With `send`, this process sends that
// signal to the child once the child says it waits for one, after calling
// `at_wait` with the child's process id.
ChildRun RunChild(const std::vector<std::string>& args, const std::string& state,
                  const std::vector<std::string>& env = {}, int send = 0,
                  const std::function<void(pid_t)>& at_wait = nullptr) {
    ChildRun run;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        // The pipe becomes the child's standard error. Both original descriptors are then closed,
        // so the crashing program holds no spare write end that would keep the parent's read loop
        // from seeing the end.
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        // putenv keeps the pointer instead of copying the text. That holds here because `env`
        // lives in the forked copy of this process's memory until execv replaces it.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        // execv wants the program's name first and a null pointer last. The pointers lead into the
        // strings of `args`, which outlive the call.
        argv.push_back(const_cast<char*>(VN_CRASH_CHILD));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VN_CRASH_CHILD, argv.data());
        // Reached only when execv fails. _exit leaves out the exit handlers and buffered output
        // copied from the test process, and 127 matches neither of the exit statuses the tests
        // expect, 0 and 3.
        _exit(127);
    }
    // While the parent held a write end of its own, read would never return 0 and the loop below
    // would not end.
    close(pipe_fds[1]);
    char buf[4096];
    ssize_t n;
    bool sent = false;
    // Reads until the write end is closed, which also keeps the child from blocking on a full
    // pipe.
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) {
        run.err.append(buf, static_cast<size_t>(n));
        // The search covers all the text so far, not just this piece, because the message may
        // arrive split over two reads. `sent` keeps later output from triggering a second signal.
        if (send && !sent && run.err.find(kWaiting) != std::string::npos) {
            // Called before the signal goes out, so the child is still waiting and its /proc
            // entries can be inspected.
            if (at_wait) at_wait(pid);
            kill(pid, send);
            sent = true;
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    // Reaps the child after its output has ended; reading first means that no output is lost and
    // no zombie is left.
    waitpid(pid, &status, 0);
    run.status = status;
    return run;
}

// The whole file, byte for byte, so that CR LF pairs survive. A file that cannot be opened gives
// "", the same as an empty one, and the searches for expected text then fail.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names in a folder, in whatever order readdir gives them, without those that begin with a
// dot. A folder that does not exist gives an empty list, so a check for "no files" also holds when
// the folder was never made.
std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The report path from "Crash report: <path>\r\n" on standard error.
std::string ReportPath(const std::string& err) {
    // The mark is 14 characters long. For "Crash report: /a.txt\r\n" at position 0 the line end is
    // at 20, so the path is the 6 characters from 14. Without the mark or the line end the result
    // is "".
    const std::string mark = "Crash report: ";
    const size_t at = err.find(mark);
    if (at == std::string::npos) return "";
    const size_t end = err.find("\r\n", at);
    return end == std::string::npos ? "" : err.substr(at + mark.size(), end - at - mark.size());
}

// The permission bits of the file at path, or -1.
int ModeOf(const std::string& path) {
    // lstat looks at a link itself instead of its target, so a link in place of the report would
    // not pass for it.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The part of the report about the crashed thread's stack.
std::string CrashedStack(const std::string& report) {
    // Cuts from the crashed thread's heading to the next blank line, or to the end of the report
    // if none follows. A function named in another thread's stack therefore does not count.
    // Without the heading the result is "" and a search in it fails.
    const size_t at = report.find(" - CRASHED HERE:\r\n");
    if (at == std::string::npos) return "";
    const size_t end = report.find("\r\n\r\n", at);
    return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Gives each test a temporary tree of its own. Only the program folder is made in advance: the
// "logs" folder and the state folder do not exist until the child or a test makes them.
class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/crash_report_test.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        program_ = root_ + "/program";
        state_ = root_ + "/state";
        ASSERT_EQ(mkdir(program_.c_str(), 0755), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    // `program_` is handed to the child as its PROGRAM_FOLDER and `state_` as $XDG_STATE_HOME;
    // both lie under `root_`, so one removal covers them.
    std::string root_, program_, state_;
};

// One way to crash and what its report must say about it.
struct CrashCase {
    const char* arg;
    const char* problem;  // the whole problem line after "Problem: "
    const char* function;  // the function the crash is in
    bool where_names_it;  // "Where:" names the function (not so for a signal raised in the C library)
    // False when the crash is on a thread other than the main one; the report must then mark it as
    // such and still list the game thread.
    bool game_thread;
};

// "worker" ends in the same function as "null-write" and so shares its problem line; it differs
// only in the thread. "abort" is the one case whose "Where:" line need not name the function,
// which must still appear in the stack.
const CrashCase kCases[] = {
    {"null-write", "access violation (bad memory access) (0xC0000005), writing address 0x0", "CrashNullWrite", true,
     true},
    {"abort", "the game stopped itself (abort; see the last log lines) (0xE0000ABC)", "CrashAbort", false, true},
    {"int-divide", "integer divide by zero (0xC0000094)", "CrashIntDivide", true, true},
    {"float-divide", "floating-point divide by zero (0xC000008E)", "CrashFloatDivide", true, true},
    {"trap", "illegal instruction (0xC000001D)", "CrashTrap", true, true},
    {"recursion", "stack overflow (runaway recursion or a huge local array) (0xC00000FD)", "CrashRecurse", true,
     true},
    {"bus", "page could not be read from disk (0xC0000006)", "CrashBus", true, true},
    {"worker", "access violation (bad memory access) (0xC0000005), writing address 0x0", "CrashNullWrite", true,
     false},
};

TEST_F(CrashReportTest, EachCrashGivesAReportAndExitStatus3) {
    for (const CrashCase& c : kCases) {
        SCOPED_TRACE(c.arg);
        const ChildRun run = RunChild({c.arg, program_}, state_);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
        EXPECT_EQ(WEXITSTATUS(run.status), 3) << run.err;
        const std::string path = ReportPath(run.err);
        // rfind with position 0 can match only at the start, so this asks whether the path begins
        // with the program's logs folder. A missing path is "" and fails here, before the file is
        // read.
        ASSERT_EQ(path.rfind(program_ + "/logs/crash-", 0), 0u) << run.err;
        const std::string report = ReadFile(path);
        EXPECT_EQ(ModeOf(path), 0600) << "a report is readable by the player only";
        EXPECT_NE(report.find(std::string("\r\nProblem: ") + c.problem + "\r\n"), std::string::npos) << report;
        const size_t where = report.find("\r\nWhere: ");
        ASSERT_NE(where, std::string::npos);
        if (c.where_names_it) {
            // The mark itself begins with a line end, so the search for the end of the line starts
            // 2 characters on; from `where` it would find that same line end and leave nothing to
            // look in.
            EXPECT_NE(report.substr(where, report.find("\r\n", where + 2) - where).find(c.function),
                      std::string::npos)
                << report;
        }
        // The text runs on into the "Time:" line, which ties it to the "Thread:" line above and
        // not to a heading among the call stacks.
        EXPECT_NE(report.find(c.game_thread ? "(game thread)\r\nTime: " : "(not the game thread)\r\nTime: "),
                  std::string::npos)
            << report;
        // Checked for "abort" as well: the signal is raised inside the C library, but the caller
        // must show up further down the stack.
        EXPECT_NE(CrashedStack(report).find(c.function), std::string::npos) << report;
        // The main thread stays the game thread when another one crashed.
        if (!c.game_thread) {
            // The colon after the bracket sets this stack heading apart from the "Thread:" line,
            // which has none.
            EXPECT_NE(report.find("(game thread):\r\n"), std::string::npos) << report;
        }
        // The emergency file goes once the report is written.
        for (const std::string& name : ListFolder(program_ + "/logs"))
            EXPECT_EQ(name.find("emergency"), std::string::npos) << name;
        // The next case then finds no older files, so its check for leftover emergency files
        // concerns its own run alone.
        std::system(("rm -rf '" + program_ + "/logs'").c_str());
    }
}

TEST_F(CrashReportTest, SectionsComeInOrderWithCrLfLines) {
    const ChildRun run = RunChild({"null-write", program_}, state_);
    const std::string report = ReadFile(ReportPath(run.err));
    // The pieces in the order they must appear. Some come from the child's own describers, such as
    // "room 431" and "no save yet", which shows that their text is placed between the reporter's
    // sections. The parameters 0x1 and 0x0 belong to a write at address 0.
    const char* const kOrder[] = {
        "Vorlane Nyra 0.12.0 crash report\r\n",
        "\r\n== What happened ==\r\nProblem: ",
        "\r\nThread: ",
        "\r\nTime: ",
        "\r\n== Game ==\r\nroom 431, the test child\r\n",
        "\r\n== Mods ==\r\ntest mods (on the game thread: 1)\r\n",
        "\r\n== Details ==\r\nException: 0xC0000005, flags 0x0, at 0x",
        ", parameters 0x1, 0x0\r\n",
        "Memory at the bad address: nothing there (free memory, near address 0: a null pointer)\r\n",
        "\r\nRegisters (with what they point to):\r\n  rip ",
        "\r\n  rsp ",
        "\r\n  r15 ",
        "\r\n  eflags ",
        "\r\nCode before and at the crash (the crash is at the start of the third row):\r\n  ",
        "Top of the stack:\r\n  ",
        "\r\n== Call stacks (newest call first) ==\r\n",
        "\r\n== Memory when it crashed ==\r\n",
        "\r\n== PC ==\r\n",
        "\r\n== Loaded modules (overlays and injected tools show up here) ==\r\n",
        "\r\n== Save data ==\r\nno save yet\r\n",
    };
    // Each search starts behind the previous piece, so a piece that appears only earlier counts as
    // missing. A line end cannot serve two pieces either: "\r\n== Mods ==" after the game text,
    // which ends in a line end of its own, needs a blank line between them.
    size_t at = 0;
    for (const char* part : kOrder) {
        const size_t found = report.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << part << "\n" << report;
        at = found + std::strlen(part);
    }
    // Looks at each line feed in the report; `i > 0` keeps the look back from running off the
    // front when the first character is one.
    for (size_t i = 0; i < report.size(); ++i) {
        if (report[i] != '\n') continue;
        ASSERT_TRUE(i > 0 && report[i - 1] == '\r') << "bare line feed at " << i;
    }
    // The crashing instruction starts the third row of the code dump.
    const size_t rip = report.find("\r\n  rip ") + 8;
    // The first match of a line end with two spaces is the one that closes this heading, so the
    // three rounds below stop at rows 1, 2 and 3. Adding 4 steps over the match to the row's
    // address, and the next search then finds the following row.
    const size_t code = report.find("(the crash is at the start of the third row):\r\n");
    size_t row = code;
    for (int i = 0; i < 3; ++i) row = report.find("\r\n  ", row) + 4;
    // Compares 16 characters, the address in full: the third row must begin with the value shown
    // for rip.
    EXPECT_EQ(report.substr(row, 16), report.substr(rip, 16)) << report;
}

TEST_F(CrashReportTest, SystemNamesTheRendererOnceOneStarted) {
    // The same abort is used in both runs, so the difference in the "Graphics:" line comes from
    // the renderer notice the second child gives before it crashes.
    const ChildRun before = RunChild({"abort", program_}, state_);
    EXPECT_NE(ReadFile(ReportPath(before.err)).find("\r\nGraphics: none (headless)\r\n"), std::string::npos);
    const ChildRun after = RunChild({"renderer", program_}, state_);
    const std::string report = ReadFile(ReportPath(after.err));
    const size_t pc = report.find("\r\n== PC ==\r\n");
    ASSERT_NE(pc, std::string::npos) << report;
    // Searched from the PC section on, so the name has to stand there and not merely somewhere in
    // the report.
    EXPECT_NE(report.find("\r\nGraphics: Test Renderer 3000 (LLVM 15.0.6, 256 bits)\r\n", pc), std::string::npos)
        << report;
    // The real name must replace the headless wording, not be added to it.
    EXPECT_EQ(report.find("none (headless)"), std::string::npos);
}

TEST_F(CrashReportTest, CallThroughNullShowsUnreadableCode) {
    const ChildRun run = RunChild({"null-call", program_}, state_);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
    const std::string report = ReadFile(ReportPath(run.err));
    EXPECT_NE(report.find("\r\nProblem: access violation (bad memory access) (0xC0000005), running code at address "
                          "0x0\r\nWhere: 0x0 (not in any module)\r\n"),
              std::string::npos)
        << report;
    // The crash address is 0 and the code dump starts 32 bytes before it, two rows of 16. 0 - 0x20
    // wraps round to 0xFFFFFFFFFFFFFFE0, which cannot be read. The report must say so and go on to
    // the stack.
    EXPECT_NE(report.find("\r\nCode before and at the crash (the crash is at the start of the third row): (not "
                          "readable at 0xFFFFFFFFFFFFFFE0)\r\nTop of the stack:\r\n  "),
              std::string::npos)
        << report;
}

TEST_F(CrashReportTest, ReadOnlyProgramFolderSendsTheReportToTheStateFolder) {
    // With "readonly" the child's file layer refuses to create files under "logs" with EROFS. The
    // folder itself may exist, so the test asks that it be empty and not that it be absent.
    const ChildRun run = RunChild({"abort", program_, "readonly"}, state_);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
    const std::string path = ReportPath(run.err);
    EXPECT_EQ(path.rfind(state_ + "/Vorlane Nyra/logs/crash-", 0), 0u) << run.err;
    // The code of the game's own abort, which shows that the fallback file is a report of this
    // crash and not just a name.
    EXPECT_NE(ReadFile(path).find("(0xE0000ABC)"), std::string::npos);
    EXPECT_TRUE(ListFolder(program_ + "/logs").empty());
}

TEST_F(CrashReportTest, NoLogsFolderEndsWithStatus3AndSaysWhereItTried) {
    // Neither the program folder nor the state folder (under a file) can hold logs.
    const ChildRun run = RunChild({"null-write", program_, "readonly"}, "/dev/null/state");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
    // The message looked for below holds "crash report" in lower case and without the colon, so it
    // is not mistaken for the line that gives a path.
    EXPECT_EQ(ReportPath(run.err), "");
    EXPECT_TRUE(ListFolder(program_ + "/logs").empty());
    EXPECT_NE(run.err.find("No crash report could be written: no logs folder could be made or written in (tried " +
                           program_ + "/logs and /dev/null/state/Vorlane Nyra/logs)\r\n"),
              std::string::npos)
        << run.err;
}

// A fault signal sent with kill by another process (here this one) is named,
// with its sender, and not taken for the game's own abort or fault.
TEST_F(CrashReportTest, SignalFromAnotherProcessIsNamedWithItsSender) {
    // Signals that a crash of the game's own could raise too, so the signal number alone does not
    // tell the two apart.
    const struct {
        int sig;
        const char* name;
    } kSent[] = {{SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}};
    for (const auto& c : kSent) {
        SCOPED_TRACE(c.name);
        // RunChild sends the signal itself, which makes this process the sender the report has to
        // name.
        const ChildRun run = RunChild({"wait", program_}, state_, {}, c.sig);
        ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
        EXPECT_EQ(WEXITSTATUS(run.status), 3) << run.err;
        const std::string report = ReadFile(ReportPath(run.err));
        const std::string sender = std::to_string(getpid());
        EXPECT_NE(report.find(std::string("\r\nProblem: ") + c.name + " (signal " + std::to_string(c.sig) +
                              ") sent from outside the game by process " + sender + " (0xE0000ABD)\r\nWhere: "),
                  std::string::npos)
            << report;
        std::ostringstream params;
        // Only the numbers go through the stream's hex and upper-case settings; the "0x" is plain
        // text. SIGSEGV, 11, gives 0xB, and a process id of 4660 would give 0x1234.
        params << ", parameters 0x" << std::uppercase << std::hex << c.sig << ", 0x" << getpid() << "\r\n";
        EXPECT_NE(report.find(params.str()), std::string::npos) << report;
        // The wording of the game's own abort and of a real bad access must both be absent,
        // whichever signal was sent.
        EXPECT_EQ(report.find("stopped itself"), std::string::npos) << report;
        EXPECT_EQ(report.find("access violation"), std::string::npos) << report;
        std::system(("rm -rf '" + program_ + "/logs'").c_str());
    }
}

// The threads of process `pid` other than its first that do not block every
// one of `signals`, from /proc's "SigBlk" masks.
std::vector<std::string> ThreadsTakingSignals(pid_t pid, const std::vector<int>& signals) {
    std::vector<std::string> taking;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string& tid : ListFolder(tasks)) {
        // On Linux the first thread's id equals the process id. That thread is left out because it
        // is the one expected to take the signals.
        if (tid == std::to_string(pid)) continue;
        std::ifstream status(tasks + "/" + tid + "/status");
        std::string line;
        // Nothing blocked until a mask is read, so a thread whose status cannot be read is listed
        // and not passed over.
        unsigned long long blocked = 0;
        // The mask is hexadecimal text after the 7 characters of "SigBlk:"; stoull skips the tab
        // before it.
        while (std::getline(status, line))
            if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
        // Signal n is bit n - 1 of the mask: SIGSEGV, 11, is bit 10, or 0x400. One unblocked
        // signal is enough to list the thread, and the break keeps it from being listed twice.
        for (int sig : signals)
            if ((blocked >> (sig - 1) & 1) == 0) {
                taking.push_back(tid);
                break;
            }
    }
    return taking;
}

// A signal sent from outside goes to any thread that does not block it. Sent
// at once after start-up it could reach the reporter thread before that
// thread began, whose handler then waited on itself until the watchdog ended
// the run without a report. The reporter and the watchdog block the crash
// signals while they wait; and the report comes whenever the signal is sent.
TEST_F(CrashReportTest, ASignalSentAtStartUpIsReportedWhicheverThreadItReaches) {
    // Which thread gets the signal, and how far it has come by then, varies from run to run, so
    // one pass would prove little.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // Starts out non-empty, so the check below fails if `look` was never called, as when the
        // child ended before it said it was waiting.
        std::vector<std::string> taking{"not looked at"};
        const auto look = [&](pid_t pid) {
            taking = ThreadsTakingSignals(pid, {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP});
        };
        const ChildRun run = RunChild({"wait", program_}, state_, {}, SIGSEGV, look);
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(taking.empty()) << "threads that take a crash signal besides the first: " << taking.front();
        ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
        EXPECT_EQ(WEXITSTATUS(run.status), 3) << run.err;
        const std::string report = ReadFile(ReportPath(run.err));
        ASSERT_NE(report.find(") sent from outside the game by process "), std::string::npos) << run.err;
        std::system(("rm -rf '" + program_ + "/logs'").c_str());
    }
}

// "crash-YYYY-MM-DD_HH-MM-SS" in local time, the reports' name for time t.
std::string ReportStem(time_t t) {
    // Uses this process's time zone, which the child inherits with the environment, so both arrive
    // at the same name. The result has 25 characters and fits well within the buffer.
    struct tm tm;
    localtime_r(&t, &tm);
    char name[64];
    strftime(name, sizeof name, "crash-%Y-%m-%d_%H-%M-%S", &tm);
    return name;
}

TEST_F(CrashReportTest, ReportsInTheSameSecondKeepEachOther) {
    // The child's wall clock stands still, so the second the crash names is
    // known however long the run takes: earlier reports that hold its name
    // get a suffix on the new one instead of being replaced.
    const time_t kCrashTime = 1726574096;
    const std::string stem = ReportStem(kCrashTime);
    // A report of a neighbouring second holds a different name and must not bring on a suffix.
    const std::string second_before = ReportStem(kCrashTime - 1);
    // The report tells the same time as its name.
    struct tm tm;
    localtime_r(&kCrashTime, &tm);
    char when[64];
    strftime(when, sizeof when, "\r\nTime: %Y-%m-%d %H:%M:%S, ", &tm);
    struct Case {
        std::vector<std::string> earlier;  // names in the logs folder before the crash
        std::string name;                  // the new report's
    };
    // The last case shows the rule for the suffix: with the plain name and "-3" taken, the new
    // report gets "-2", the first free number and not one past the highest.
    const Case cases[] = {
        {{}, stem + ".txt"},
        {{second_before + ".txt"}, stem + ".txt"},
        {{stem + ".txt"}, stem + "-2.txt"},
        {{stem + ".txt", stem + "-2.txt"}, stem + "-3.txt"},
        {{stem + ".txt", stem + "-3.txt"}, stem + "-2.txt"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A program folder for each case, so that the files of one do not take names in the next.
        const std::string program = program_ + "/" + std::to_string(n++);
        SCOPED_TRACE(program);
        ASSERT_EQ(mkdir(program.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((program + "/logs").c_str(), 0755), 0);
        // The stream is a temporary, closed at the end of the statement, so the text is on file
        // before the child starts.
        for (const std::string& name : c.earlier) std::ofstream(program + "/logs/" + name) << "an earlier report";
        const ChildRun run =
            RunChild({"null-write", program}, state_, {"CRASH_CHILD_CLOCK=" + std::to_string(kCrashTime)});
        EXPECT_EQ(ReportPath(run.err), program + "/logs/" + c.name) << run.err;
        const std::string report = ReadFile(program + "/logs/" + c.name);
        EXPECT_NE(report.find("(0xC0000005)"), std::string::npos) << report;
        EXPECT_NE(report.find(when), std::string::npos) << report;
        // The earlier reports must keep their text; a right name for the new one would not show
        // that.
        for (const std::string& name : c.earlier)
            EXPECT_EQ(ReadFile(program + "/logs/" + name), "an earlier report") << name;
    }
}

TEST_F(CrashReportTest, SecondCrashInADescriberEndsThePartialReport) {
    // The child's null write starts a report, and its game describer then writes through null
    // again while that report is being built.
    const ChildRun run = RunChild({"describer-crash", program_}, state_);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
    // The path is not announced for a report that broke off, so the files have to be found by
    // listing the folder.
    EXPECT_EQ(ReportPath(run.err), "");
    std::string report_name;
    std::string emergency_name;
    // Each name goes to one of the two strings, by whether it holds "emergency".
    for (const std::string& name : ListFolder(program_ + "/logs"))
        (name.find("emergency") != std::string::npos ? emergency_name : report_name) = name;
    ASSERT_FALSE(report_name.empty());
    const std::string report = ReadFile(program_ + "/logs/" + report_name);
    // The text built up to the describer, then the ending.
    EXPECT_EQ(report.rfind("Vorlane Nyra 0.12.0 crash report\r\n", 0), 0u) << report;
    EXPECT_NE(report.find(" s after the game started\r\n"), std::string::npos) << report;
    const std::string stops =
        "\r\n== The report stops here ==\r\nThe game crashed again while this report was being written.\r\n";
    // A shorter report would make the subtraction below wrap round and substr throw, so the test
    // stops here instead.
    ASSERT_GE(report.size(), stops.size());
    EXPECT_EQ(report.substr(report.size() - stops.size()), stops) << report;
    // The describer crashes before it writes its text, so nothing of its section may be in the
    // file.
    EXPECT_EQ(report.find("== Game =="), std::string::npos);
    // No full report was written: the emergency file stays.
    EXPECT_FALSE(emergency_name.empty());
}

TEST_F(CrashReportTest, HangingReportIsEndedByTheWatchdogWithTheEmergencyFile) {
    // The describer pauses for good in this case, and the child has set the watchdog to 300 ms, so
    // the run ends soon.
    const ChildRun run = RunChild({"describer-hang", program_}, state_);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
    std::string emergency;
    for (const std::string& name : ListFolder(program_ + "/logs"))
        if (name.find("-emergency.txt") != std::string::npos) emergency = name;
    ASSERT_FALSE(emergency.empty());
    EXPECT_EQ(ListFolder(program_ + "/logs").size(), 1u) << "a report never written leaves no file";
    // crash-YYYY-MM-DD_HH-MM-SS-PID-emergency.txt
    EXPECT_TRUE(std::regex_match(emergency, std::regex(R"(crash-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d+-emergency\.txt)")))
        << emergency;
    const std::string text = ReadFile(program_ + "/logs/" + emergency);
    EXPECT_EQ(ModeOf(program_ + "/logs/" + emergency), 0600);
    // Unlike the full report, the emergency file has bare line feeds.
    const std::string header =
        "Vorlane Nyra emergency crash report\nFull reporting may be blocked by a lock held at the crash.\n";
    // Asserted because the fields are cut out behind the header, and substr throws when the text
    // is shorter than that.
    ASSERT_EQ(text.substr(0, header.size()), header);
    const std::string fields = text.substr(header.size());
    // 11 characters of label, 2 for "0x", 16 digits and the line feed make 30.
    EXPECT_EQ(fields.substr(0, 30), "Exception: 0x00000000c0000005\n");
    EXPECT_NE(fields.find("\nThread: 0x"), std::string::npos);
    EXPECT_NE(fields.find("\nPC: 0x"), std::string::npos);
    // regex_match has to cover the whole text, so a field cut short or anything after the PC line
    // fails.
    EXPECT_TRUE(std::regex_match(fields, std::regex("Exception: 0x00000000c0000005\nThread: 0x[0-9a-f]{16}\nPC: 0x[0-9a-f]{16}\n")))
        << fields;
}

// Waits (up to a minute, polling) until `path` exists.
bool AppearsWithin(const std::string& path) {
    for (int i = 0; i < 6000; ++i) {
        if (access(path.c_str(), F_OK) == 0) return true;
        usleep(10000);
    }
    return false;
}

TEST_F(CrashReportTest, InteractiveRunShowsTheMessageAndOpensTheFolder) {
    // Stand-ins for the message and the folder opener, found through PATH:
    // they write down their arguments.
    const std::string bin = root_ + "/bin";
    const std::string out = root_ + "/out";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // Each argument is written with a zero byte after it, so that line breaks within one stay
    // distinguishable. The file is written under another name and then moved, so it is complete
    // once "zenity.args" exists. The exit status stands for how the player closed the box.
    std::ofstream(bin + "/zenity") << "#!/bin/sh\n"
                                      "printf '%s\\0' \"$@\" > \"$FAKE_OUT/zenity.tmp\"\n"
                                      "mv \"$FAKE_OUT/zenity.tmp\" \"$FAKE_OUT/zenity.args\"\n"
                                      "exit $FAKE_ZENITY_STATUS\n";
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$*\" > \"$FAKE_OUT/xdg-open.args\"\n";
    ASSERT_EQ(chmod((bin + "/zenity").c_str(), 0755), 0);
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    const char* path = getenv("PATH");
    const std::vector<std::string> env = {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"), "FAKE_OUT=" + out};

    for (const char* status : {"0", "1"}) {
        SCOPED_TRACE(status);
        std::vector<std::string> run_env = env;
        run_env.push_back(std::string("FAKE_ZENITY_STATUS=") + status);
        const ChildRun run = RunChild({"abort", program_, "interactive"}, state_, run_env);
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 3);
        EXPECT_EQ(ReportPath(run.err), "") << "an interactive run shows the message instead";
        const std::string logs = program_ + "/logs";
        std::string report_name;
        for (const std::string& name : ListFolder(logs)) {
            if (name.rfind("crash-", 0) == 0) report_name = name;
            EXPECT_EQ(name.find("emergency"), std::string::npos) << name;
        }
        ASSERT_FALSE(report_name.empty());
        const std::string report = ReadFile(logs + "/" + report_name);
        // The child prints "before the crash" to its standard output after the reporter is
        // installed; an interactive run must have kept that line for the log section.
        const size_t log = report.find("\r\n== Log of this run ==\r\n");
        ASSERT_NE(log, std::string::npos) << report;
        EXPECT_NE(report.find("before the crash", log), std::string::npos) << report;

        ASSERT_TRUE(AppearsWithin(out + "/zenity.args"));
        const std::string args = ReadFile(out + "/zenity.args");
        // The size is rounded to the nearest KB: 1535 bytes give (1535 + 512) / 1024 = 1 and 1536
        // bytes give 2.
        const std::string text = "Sorry, Vorlane Nyra has crashed.\n\nA crash report was saved. Please send this file "
                                 "to us on Discord:\n\n    " +
                                 report_name + "  (" + std::to_string((report.size() + 512) / 1024) +
                                 " KB)\n\nIt is in this folder:\n" + logs +
                                 "\n\nThank you for helping us with the game!";
        // The literal holds zero bytes, so its length must be given or the string would end after
        // "--error". The arguments with their zero bytes take 8 + 12 + 21 + 29 + 7 = 77; a change
        // to any of them changes this number.
        EXPECT_EQ(args, std::string("--error\0--no-markup\0--title=Vorlane Nyra\0--ok-label=Open crash folder\0--text\0",
                                    77) +
                            text + std::string(1, '\0'));
        // Closing the box (status 1) shows the folder as well: the box has one button.
        ASSERT_TRUE(AppearsWithin(out + "/xdg-open.args"));
        EXPECT_EQ(ReadFile(out + "/xdg-open.args"), logs);
        std::system(("rm -rf '" + logs + "' '" + out + "'/*").c_str());
    }
}

TEST_F(CrashReportTest, ARunKilledBeforeACrashLeavesNoEmergencyFile) {
    const ChildRun run = RunChild({"killed", program_}, state_);
    // SIGKILL cannot be caught, so no handler of the reporter gets to tidy up: whatever it had in
    // the folder at that moment would still be there.
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    EXPECT_EQ(WTERMSIG(run.status), SIGKILL);
    EXPECT_TRUE(ListFolder(program_ + "/logs").empty()) << ListFolder(program_ + "/logs").front();
}

// The emergency file's name of a run with process id pid.
std::string EmergencyName(long pid, const char* when = "2026-01-02_03-04-05") {
    return std::string("crash-") + when + "-" + std::to_string(pid) + "-emergency.txt";
}

TEST_F(CrashReportTest, StartRemovesOnlyTheEmptyEmergencyFilesOfRunsThatAreGone) {
    const std::string logs = program_ + "/logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    // A run that is gone, and one still running.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // Without this wait the ended process would remain as a zombie and its id would still exist.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const pid_t running = fork();
    if (running == 0) {
        for (;;) pause();
    }
    ASSERT_GT(running, 0);

    struct Entry {
        std::string name;
        std::string text;
        bool stays;
    };
    // Only the first entry meets all the conditions. The others each miss one: the file has text,
    // its process is alive (this test or the paused one), the name has an extra ending, or it is
    // not of the emergency form. The name with the id where the seconds belong has one field too
    // few.
    const Entry entries[] = {
        {EmergencyName(gone), "", false},
        {EmergencyName(gone, "2025-12-31_23-59-59"), "Vorlane Nyra emergency crash report\n", true},
        {EmergencyName(getpid()), "", true},
        {EmergencyName(running), "", true},
        {EmergencyName(gone) + ".old", "", true},
        {"crash-2026-01-02_03-04-05.txt", "", true},
        {"crash-2026-01-02_03-04-" + std::to_string(gone) + "-emergency.txt", "", true},
        {"notes.txt", "", true},
    };
    for (const Entry& e : entries) std::ofstream(logs + "/" + e.name) << e.text;
    // A link named like a gone run's file is not the run's file.
    const std::string link = EmergencyName(gone, "2026-01-02_03-04-06");
    ASSERT_EQ(symlink("notes.txt", (logs + "/" + link).c_str()), 0);

    const ChildRun run = RunChild({"exit", program_}, state_);
    // Ended only after the child's run, because its id has to belong to a living process while the
    // child looks through the folder.
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.err;
    std::vector<std::string> expected = {link};
    for (const Entry& e : entries)
        if (e.stays) expected.push_back(e.name);
    std::vector<std::string> left = ListFolder(logs);
    // readdir promises no order, so both lists are sorted first. Comparing them whole also shows
    // that the child left no file of its own.
    std::sort(expected.begin(), expected.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
}

TEST_F(CrashReportTest, NormalExitLeavesNoFiles) {
    const ChildRun run = RunChild({"exit", program_}, state_);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_TRUE(ListFolder(program_ + "/logs").empty());
}

}  // namespace
