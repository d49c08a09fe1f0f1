// The crash reporter's reading parts against the binary tools' view of the
// same program: function names, build id, other threads' stacks, memory
// regions and the system description.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cxxabi.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boot/host/crash_trace.h"

namespace {

// Set once in main before the first test runs. The tests hand it to nm, addr2line, readelf and
// objcopy, and take the module name from what follows its last slash.
std::string g_self;  // this program's path

// Runs the command through the shell and returns its standard output only, so a caller who wants
// error text adds 2>&1. The status is the raw value from pclose, where 0 means the command exited
// with 0. If popen fails the status is left untouched, so a caller should start it at a value that
// is not 0.
std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

std::string Hex(uint64_t v) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(v));
    return buf;
}

// The kernel's thread id, not the pthread_t, because the captured threads and the report's
// headings are numbered by it.
pid_t Tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Returns an empty string when the address is refused, which the tests use as the sign that no
// module holds it.
std::string Describe(uint64_t address) {
    char buf[1024];
    CrashText t;
    CrashText_Init(&t, buf, sizeof buf);
    if (!Crash_AppendAddress(&t, address)) return "";
    return buf;
}

// Every test gets its own Prepare and Shutdown, so no prepared state is carried from one test to
// the next.
class CrashTrace : public ::testing::Test {
protected:
    // Threads that can answer get all the time they need; only the test of a
    // thread that cannot answer waits the real time.
    void SetUp() override {
        // The setter returns the wait it replaces; keeping it lets TearDown put the setting back
        // for whatever runs later in this process.
        previous_wait_ = CrashTrace_SetThreadWaitMsForTest(60000);
        // A failure here skips the test body, but googletest still calls TearDown.
        ASSERT_TRUE(CrashTrace_Prepare());
    }
    void TearDown() override {
        CrashTrace_Shutdown();
        CrashTrace_SetThreadWaitMsForTest(previous_wait_);
    }
    int previous_wait_ = 0;
};

// A thread parked in a function of its own until released.
struct Parked {
    // Guards ready and release. The one condition variable serves both directions: ready wakes the
    // thread that parks, release wakes the parked one. Release must have joined the thread before
    // this struct goes away, because destroying a joinable std::thread ends the program.
    std::mutex mu;
    std::condition_variable cv;
    bool ready = false;
    bool release = false;
    std::thread thread;
};

}  // namespace

// The functions the parked threads wait in; each is its own symbol.
#define VN_PARK_FN(fn)                                                \
    extern "C" __attribute__((noinline)) void fn(Parked* p) {         \
        std::unique_lock<std::mutex> lock(p->mu);                     \
        p->ready = true;                                              \
        p->cv.notify_all();                                           \
        p->cv.wait(lock, [p] { return p->release; });                 \
        asm volatile("" ::: "memory");                                \
    }
// C linkage keeps these names unmangled, so the tests can look for them literally in the report.
// Being noinline gives each a frame of its own, and the work left after the wait (the asm barrier
// and the unlock) stops the wait from becoming a tail call that would drop that frame.
VN_PARK_FN(CrashTraceTest_WaitInCellar)
VN_PARK_FN(CrashTraceTest_WaitInAttic)
VN_PARK_FN(CrashTraceTest_WaitInHall)
VN_PARK_FN(CrashTraceTest_WaitInTower)
VN_PARK_FN(CrashTraceTest_WaitInGarden)
VN_PARK_FN(CrashTraceTest_WaitInCrypt)

namespace {

using ParkFn = void (*)(Parked*);

// Returns only once the new thread is waiting inside fn. The thread sets ready while holding the
// mutex and gives the mutex up only by entering the wait, so when this function sees ready the
// parked frame is already on the stack. Linux limits a thread name to 15 characters;
// pthread_setname_np refuses a longer one and the tests would then not find the thread.
void Park(Parked* p, const char* name, ParkFn fn, bool block_signal = false) {
    p->thread = std::thread([p, name, fn, block_signal] {
        pthread_setname_np(pthread_self(), name);
        // A signal mask belongs to one thread, so the block has to be set here, in the new thread,
        // and before fn reports ready. Otherwise a capture could still reach the thread.
        if (block_signal) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, CrashTrace_StackSignal());
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
        }
        fn(p);
        if (block_signal) {
            // The answer comes now, after the capture gave up on it.
            sigset_t set;
            // A blocked signal stays pending, and a pending one is delivered before the unblocking
            // call returns, so the handler runs on this thread before it ends.
            sigemptyset(&set);
            sigaddset(&set, CrashTrace_StackSignal());
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        }
    });
    std::unique_lock<std::mutex> lock(p->mu);
    // The predicate covers the case where the thread reported ready before this wait began, when
    // its notification had no listener.
    p->cv.wait(lock, [p] { return p->ready; });
}

// The flag is changed under the mutex so that the parked thread cannot miss it between testing the
// predicate and going to sleep. The join also means that a thread which had the signal blocked has
// finished with its late answer when this returns.
void Release(Parked* p) {
    {
        std::lock_guard<std::mutex> lock(p->mu);
        p->release = true;
    }
    p->cv.notify_all();
    p->thread.join();
}

// Captures every thread with this one as the crashed thread.
__attribute__((noinline)) std::string CaptureStacks(std::vector<CrashThread>* threads) {
    // The registers are taken here, so this function stands in for the place of the crash. It is
    // noinline because a test expects its name in the crashed thread's block.
    ucontext_t uc;
    getcontext(&uc);
    // The array is sized to the most the capture may fill and then cut to the number it reports,
    // so callers can loop over the vector without meeting unused entries.
    threads->assign(kCrashMaxThreads, CrashThread{});
    int n = CrashTrace_CaptureThreads(Tid(), &uc, threads->data(), kCrashMaxThreads);
    threads->resize(static_cast<size_t>(n));
    std::vector<char> buf(1 << 20);
    CrashText t;
    CrashText_Init(&t, buf.data(), buf.size());
    CrashTrace_AppendStacks(&t, threads->data(), n, Tid());
    return buf.data();
}

// The text of one thread's block, from its heading to the next.
std::string ThreadBlock(const std::string& text, pid_t tid) {
    // The space after the number keeps thread 12 from matching thread 123. A heading with nothing
    // after the number ends in a colon instead, hence the second search. An unknown thread gives
    // an empty string.
    std::string head = "\r\nThread " + std::to_string(tid) + " ";
    size_t at = text.find(head);
    if (at == std::string::npos) at = text.find("\r\nThread " + std::to_string(tid) + ":");
    if (at == std::string::npos) return "";
    // Both offsets step over the line break in front of the heading. With the heading's match at
    // 100 and the next at 180, substr(102, 78) returns characters 102 to 179. The last block runs
    // to the end of the text.
    size_t end = text.find("\r\nThread ", at + 2);
    return text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
}

struct ExeSymbol {
    uint64_t value;
    std::string name;
};

// nm's view of the program's functions.
std::vector<ExeSymbol> NmFunctions(const std::string& exe) {
    std::vector<ExeSymbol> out;
    // Without -C the names stay mangled and contain no spaces, so each row splits cleanly into
    // value, kind and name.
    std::istringstream in(RunCommand("nm --defined-only " + exe));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string value, kind, name;
        // Rows that lack one of the three fields are passed over.
        if (!(f >> value >> kind >> name)) continue;
        // T and t are global and local code. The weak kinds are needed too, since inline functions
        // and template instances are commonly emitted as weak symbols and their frames would
        // otherwise seem unknown to nm.
        if (kind != "T" && kind != "t" && kind != "W" && kind != "w") continue;
        out.push_back({std::stoull(value, nullptr, 16), name});
    }
    return out;
}

// addr2line names a function by its symbol, or, at the end of a chain of
// inlined calls, by its plain name in the debug information.
bool SameFunction(const std::string& a2l_name, const std::string& symbol) {
    if (a2l_name == symbol) return true;
    int status = 0;
    // The demangler returns memory from malloc, so the pointer must release it with free. A plain
    // C name gives a status other than 0 and can only match by the equality test above.
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                 free);
    if (status != 0 || !plain) return false;
    std::string d = plain.get();
    // The name has to be a whole component of the demangled text. For Foo in ns::Foo(int) the
    // match is at 4 and the two characters from 2 are "::", so it counts; MyFoo(int) fails that
    // check and FooBar(int) fails on the parenthesis. The test for 0 comes first so that at - 2 is
    // not computed for a name that opens the text.
    size_t at = d.find(a2l_name + "(");
    return at != std::string::npos && (at == 0 || d.compare(at - 2, 2, "::") == 0);
}

}  // namespace

TEST_F(CrashTrace, FramesNameTheFunctionsTheBinaryToolsName) {
    Parked p;
    Park(&p, "vn-frames", CrashTraceTest_WaitInCellar);
    std::vector<CrashThread> threads;
    std::string text = CaptureStacks(&threads);
    // Released before the first ASSERT, because a failed ASSERT leaves the test at once and would
    // destroy Parked with its thread still running.
    Release(&p);

    std::vector<ExeSymbol> nm = NmFunctions(g_self);
    ASSERT_FALSE(nm.empty()) << "nm read no functions from " << g_self;
    std::string exe_name = g_self.substr(g_self.rfind('/') + 1);
    // The groups are function, distance into it, module and offset in the module. Frames printed
    // in another form, such as those without a function name, do not match and are skipped. The
    // pattern ends in a carriage return because getline removes only the line feed.
    std::regex frame(" +\\d+  (\\S+)\\+0x([0-9A-F]+)  \\((\\S+)\\+0x([0-9A-F]+)\\)\r");
    int checked = 0, by_addr2line = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, frame)) continue;
        std::string name = m[1];
        uint64_t distance = std::stoull(m[2], nullptr, 16), offset = std::stoull(m[4], nullptr, 16);
        EXPECT_EQ(m[3], exe_name) << line;
        bool in_nm = false;
        // Offset minus distance must be where nm puts that very name. A frame Foo+0x1A
        // (prog+0x401A) needs a Foo at 0x4000. The whole list is searched because several symbols
        // can share one address.
        for (const ExeSymbol& s : nm)
            if (s.name == name && s.value + distance == offset) in_nm = true;
        EXPECT_TRUE(in_nm) << "nm has no " << name << " at " << Hex(offset - distance) << ": " << line;
        // With inlined calls addr2line -i lists the inlined functions first
        // and the one the code lies in last (function and place alternate).
        std::istringstream a2l(RunCommand("addr2line -f -i -e " + g_self + " " + Hex(offset)));
        std::string fn, place, last_fn;
        while (std::getline(a2l, fn) && std::getline(a2l, place)) last_fn = fn;
        fn = last_fn;
        ASSERT_FALSE(fn.empty()) << "addr2line gave nothing for " << line;
        if (fn != "??") {
            EXPECT_TRUE(SameFunction(fn, name)) << fn << " vs " << line;
            ++by_addr2line;
        }
        ++checked;
    }
    // The minimum counts keep the test from passing when the pattern matches no lines and the loop
    // checks nothing.
    EXPECT_GE(checked, 6) << text;
    EXPECT_GE(by_addr2line, 3) << text;
    EXPECT_NE(ThreadBlock(text, Tid()).find("CaptureStacks"), std::string::npos) << text;
    EXPECT_NE(ThreadBlock(text, Tid()).find(" - CRASHED HERE:"), std::string::npos) << text;
}

TEST_F(CrashTrace, BuildIdIsTheOneReadelfReads) {
    std::string notes = RunCommand("readelf -n " + g_self);
    std::smatch m;
    // The match refers into notes, so the text must stay alive and unchanged until the id has been
    // compared.
    ASSERT_TRUE(std::regex_search(notes, m, std::regex("Build ID: ([0-9a-f]+)"))) << notes;
    EXPECT_EQ(std::string(CrashTrace_BuildId()), m[1].str());
}

TEST_F(CrashTrace, SixNamedThreadsShowTheirNamesAndFunctions) {
    struct Case {
        const char* name;
        ParkFn fn;
        const char* fn_name;
    };
    const Case cases[] = {
        {"vn-cellar", CrashTraceTest_WaitInCellar, "CrashTraceTest_WaitInCellar"},
        {"vn-attic", CrashTraceTest_WaitInAttic, "CrashTraceTest_WaitInAttic"},
        {"vn-hall", CrashTraceTest_WaitInHall, "CrashTraceTest_WaitInHall"},
        {"vn-tower", CrashTraceTest_WaitInTower, "CrashTraceTest_WaitInTower"},
        {"vn-garden", CrashTraceTest_WaitInGarden, "CrashTraceTest_WaitInGarden"},
        {"vn-crypt", CrashTraceTest_WaitInCrypt, "CrashTraceTest_WaitInCrypt"},
    };
    Parked parked[6];
    for (int i = 0; i < 6; ++i) Park(&parked[i], cases[i].name, cases[i].fn);
    std::vector<CrashThread> threads;
    std::string text = CaptureStacks(&threads);
    std::vector<pid_t> tids;
    for (const CrashThread& t : threads) tids.push_back(t.tid);
    for (Parked& p : parked) Release(&p);

    for (const Case& c : cases) {
        // The quote, colon and line break tie the match to a heading that ends right after the
        // name, so the name appearing elsewhere is not enough.
        size_t at = text.find(std::string(" \"") + c.name + "\":\r\n");
        ASSERT_NE(at, std::string::npos) << c.name << " missing in\n" << text;
        size_t end = text.find("\r\nThread ", at);
        std::string block = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        EXPECT_NE(block.find(std::string("  ") + c.fn_name + "+0x"), std::string::npos) << block;
        for (const Case& other : cases) {
            // Each block must name its own function and none of the other five, which would catch
            // stacks being swapped between threads.
            if (other.fn != c.fn) {
                EXPECT_EQ(block.find(other.fn_name), std::string::npos) << block;
            }
        }
    }
    // The crashed thread comes first in the list and is the only one marked.
    EXPECT_EQ(threads[0].tid, Tid());
    EXPECT_EQ(threads[0].crashed, 1);
    for (size_t i = 1; i < threads.size(); ++i) EXPECT_EQ(threads[i].crashed, 0);
    // Sorting puts equal ids side by side, so looking at neighbours is enough: 12, 7, 12 becomes
    // 7, 12, 12 and the pair is found.
    std::sort(tids.begin(), tids.end());
    EXPECT_EQ(std::adjacent_find(tids.begin(), tids.end()), tids.end()) << "a thread was recorded twice";
}

TEST_F(CrashTrace, AThreadThatCannotAnswerIsMarkedAndItsLateAnswerChangesNothing) {
    Parked deaf, other;
    Park(&deaf, "vn-deaf", CrashTraceTest_WaitInTower, /*block_signal=*/true);
    // The deaf thread does not answer during this capture, so the fixture's long wait would be
    // spent in full. The long wait is put back right after, for the capture that follows.
    CrashTrace_SetThreadWaitMsForTest(kCrashThreadWaitMs);
    std::vector<CrashThread> threads;
    std::string text = CaptureStacks(&threads);
    CrashTrace_SetThreadWaitMsForTest(60000);
    pid_t deaf_tid = 0;
    for (const CrashThread& t : threads)
        if (std::string(t.name) == "vn-deaf") deaf_tid = t.tid;
    ASSERT_NE(deaf_tid, 0) << text;
    // The whole block is compared, so the thread must still be listed under its name and no stray
    // frames may appear beside the note.
    EXPECT_EQ(ThreadBlock(text, deaf_tid), "Thread " + std::to_string(deaf_tid) +
                                                " \"vn-deaf\":\r\n  (stack could not be read)\r\n");
    // The deaf thread now takes the signal and answers the old request; the
    // next capture must not take that for another thread's answer.
    Release(&deaf);
    Park(&other, "vn-other", CrashTraceTest_WaitInGarden);
    std::string again = CaptureStacks(&threads);
    Release(&other);
    pid_t other_tid = 0;
    for (const CrashThread& t : threads)
        if (std::string(t.name) == "vn-other") other_tid = t.tid;
    ASSERT_NE(other_tid, 0) << again;
    EXPECT_NE(ThreadBlock(again, other_tid).find("  CrashTraceTest_WaitInGarden+0x"), std::string::npos) << again;
}

TEST_F(CrashTrace, AddressInLibcIsNearAnExport) {
    // Taking the function's address gives its place in the loaded libc; 5 bytes further on is not
    // the start of the export, so the distance has to show up in the text.
    uint64_t fopen_at = reinterpret_cast<uint64_t>(&fopen);
    std::string d = Describe(fopen_at + 5);
    std::smatch m;
    // The export's name is captured and not required to be fopen, because libc can have several
    // names at one address and any of them is a right answer.
    ASSERT_TRUE(std::regex_match(d, m, std::regex("(libc\\.so\\.6)\\+0x([0-9A-F]+) \\(near export (\\S+)\\+0x5\\)")))
        << d;
    // The export named sits where libc's dynamic symbols put it.
    uint64_t offset = std::stoull(m[2], nullptr, 16);
    // ldd prints the library as a name, an arrow and a path; sed keeps only the path, so the file
    // inspected is the one the loader picks for this program.
    std::string libc = RunCommand("sh -c \"ldd " + g_self + " | sed -n 's/.*libc.so.6 => \\([^ ]*\\).*/\\1/p'\"");
    libc = libc.substr(0, libc.find('\n'));
    ASSERT_FALSE(libc.empty());
    // The dynamic table is read because it holds the exports and stays in a library that was
    // stripped of its ordinary symbols.
    std::string dyn = RunCommand("nm -D --defined-only " + libc);
    char want[128];
    // Taking off the 5 gives the start of the export, written as nm writes it: an offset of
    // 0x80E55 becomes 0000000000080e50. The pattern below also allows a version suffix after the
    // name, which starts with @.
    snprintf(want, sizeof want, "%016lx", static_cast<unsigned long>(offset - 5));
    std::regex row(std::string(want) + " [TtWwi] " + m[3].str() + "(@.*)?\n");
    EXPECT_TRUE(std::regex_search(dyn, row)) << m[3] << " is not at " << want;
}

TEST_F(CrashTrace, AnAddressOutsideEveryModuleIsNotDescribed) {
    EXPECT_EQ(Describe(0x10), "");
    int local = 0;
    // The stack is mapped memory but belongs to no module, so being mapped is not enough to be
    // described.
    EXPECT_EQ(Describe(reinterpret_cast<uint64_t>(&local)), "");
}

TEST_F(CrashTrace, BadAddressLinesNameTheRegion) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Pages without any access are what the report calls reserved. The case below uses the second
    // page, so an address inside the region must be recognised as well as its start.
    void* reserved = mmap(nullptr, page * 4, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(reserved, MAP_FAILED);
    void* freed = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(freed, MAP_FAILED);
    // Mapping a page and removing it again gives an address far from 0 with nothing behind it, to
    // set against the null pointer cases.
    munmap(freed, page);
    int local = 0;
    std::string code = Describe(reinterpret_cast<uint64_t>(&CrashTraceTest_WaitInHall));
    struct Case {
        uint64_t address;
        std::string line;
    };
    const Case cases[] = {
        {0, "nothing there (free memory, near address 0: a null pointer)"},
        {0xFFFF, "nothing there (free memory, near address 0: a null pointer)"},
        {reinterpret_cast<uint64_t>(freed), "nothing there (free memory)"},
        {reinterpret_cast<uint64_t>(reserved) + page, "reserved but not in use"},
        {reinterpret_cast<uint64_t>(&local), "in use, protection rw-"},
        {reinterpret_cast<uint64_t>(&CrashTraceTest_WaitInHall), "in use, protection r-x, inside " + code},
    };
    // The expected line for code is built from Describe's own output, so that output is checked
    // here first. Searching backwards from position 0 makes this a test of how the string begins.
    ASSERT_EQ(code.rfind("CrashTraceTest_WaitInHall+0x0  (", 0), 0u) << code;
    for (const Case& c : cases) {
        char buf[1024];
        CrashText t;
        CrashText_Init(&t, buf, sizeof buf);
        CrashTrace_AppendBadAddress(&t, c.address);
        EXPECT_EQ(std::string(buf), "Memory at the bad address: " + c.line + "\r\n") << Hex(c.address);
    }
    munmap(reserved, page * 4);
}

TEST_F(CrashTrace, MemoryAndModuleSections) {
    std::vector<char> buf(65536);
    CrashText t;
    CrashText_Init(&t, buf.data(), buf.size());
    CrashTrace_AppendMemory(&t);
    std::string memory = buf.data();
    EXPECT_TRUE(std::regex_match(memory, std::regex("\r\n== Memory when it crashed ==\r\n"
                                                    "PC: \\d+\\.\\d GB free of \\d+\\.\\d GB\r\n"
                                                    "Game: \\d+ MB in use \\(peak \\d+ MB\\), \\d+ MB private\r\n")))
        << memory;

    // Starting the text again on the same buffer drops the memory section, so the module heading
    // must be at position 0.
    CrashText_Init(&t, buf.data(), buf.size());
    CrashTrace_AppendModules(&t);
    std::string modules = buf.data();
    EXPECT_EQ(modules.rfind("\r\n== Loaded modules (overlays and injected tools show up here) ==\r\n", 0), 0u);
    std::string exe_name = g_self.substr(g_self.rfind('/') + 1);
    for (const std::string& name : {exe_name, std::string("libc.so.6"), std::string("libunwind.so.8")}) {
        // The dots in the name are escaped so that they match only dots. The size is right-aligned
        // in 8 places ending in a digit, so 2048 is preceded by four spaces.
        std::regex row("  0x[0-9A-F]{16} [ 0-9]{7}\\d KB  " + std::regex_replace(name, std::regex("\\."), "\\.") +
                       " * \r\n");
        EXPECT_TRUE(std::regex_search(modules, row)) << name << " in\n" << modules;
    }
}

TEST_F(CrashTrace, SystemDescription) {
    char buf[8192];
    // With the first field 0 and no renderer name, the display line must be left out and the
    // graphics line must say headless.
    CrashSystemInput headless{0, 0, 0, 0, nullptr};
    CrashTrace_DescribeSystem(buf, sizeof buf, headless);
    std::string sys = buf;
    // The buffer is twice this limit, so a longer description would be seen here and not hidden by
    // cutting.
    EXPECT_LE(sys.size(), 4096u);
    std::string release = RunCommand("uname -r");
    release = release.substr(0, release.find('\n'));
    EXPECT_EQ(sys.rfind("Linux: " + release, 0), 0u) << sys;
    EXPECT_TRUE(std::regex_search(sys, std::regex("\r\nCPU: .+, \\d+ logical processors\r\n"))) << sys;
    EXPECT_TRUE(std::regex_search(sys, std::regex("\r\nMemory: \\d+\\.\\d GB, \\d+\\.\\d GB free at start\r\n")));
    EXPECT_EQ(sys.find("Main display:"), std::string::npos);
    EXPECT_NE(sys.find("\r\nGraphics: none (headless)\r\n"), std::string::npos) << sys;
    std::string exe_name = g_self.substr(g_self.rfind('/') + 1);
    std::string size = RunCommand("stat -c %s " + g_self);
    size = size.substr(0, size.find('\n'));
    EXPECT_NE(sys.find("\r\nExecutable: " + exe_name + ", version 0.12.0, " + size + " bytes, build id " +
                       CrashTrace_BuildId() + "\r\n"),
              std::string::npos)
        << sys;
    EXPECT_NE(sys.find("\r\nFunction names: in the executable (" + std::to_string(CrashTrace_SymbolCount()) +
                       " symbols)\r\n"),
              std::string::npos)
        << sys;
    // The line above compares the count with itself by way of the report, so an empty table would
    // pass there; this bound rules that out.
    EXPECT_GT(CrashTrace_SymbolCount(), 100u);
    for (size_t at = sys.find('\n'); at != std::string::npos; at = sys.find('\n', at + 1))
        EXPECT_EQ(sys[at - 1], '\r') << "a line without CR at " << at;

    CrashSystemInput windowed{1, 1920, 1080, 60, "Test Renderer 3000"};
    CrashTrace_DescribeSystem(buf, sizeof buf, windowed);
    sys = buf;
    EXPECT_NE(sys.find("\r\nMain display: 1920x1080 at 60 Hz\r\nGraphics: Test Renderer 3000\r\n"),
              std::string::npos)
        << sys;

    // The description is cut at the caller's buffer.
    char small[40];
    // The full text is longer than 40 bytes, so 39 characters and the terminator must fill the
    // buffer exactly.
    CrashTrace_DescribeSystem(small, sizeof small, windowed);
    EXPECT_EQ(strlen(small), sizeof small - 1);
}

TEST_F(CrashTrace, AStrippedCopySaysItHasNoFunctionNames) {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char dir[] = "/tmp/crash-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string stripped = std::string(dir) + "/stripped";
    // Starts at a failure value, so a command that could not be started is not taken for a
    // success.
    int status = -1;
    std::string err = RunCommand("objcopy --strip-all " + g_self + " " + stripped + " 2>&1", &status);
    ASSERT_EQ(status, 0) << err;
    // The copy has to describe itself, so it runs as a process of its own and takes the
    // --print-system path in main.
    std::string sys = RunCommand(stripped + " --print-system", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(sys.find("\r\nFunction names: NONE, this build was stripped; crash reports only have addresses and "
                       "need this exact build to be read\r\n"),
              std::string::npos)
        << sys;
    // Stripping removes the symbols but keeps the build id, which is what ties a report from a
    // stripped copy to this build.
    EXPECT_NE(sys.find(std::string("build id ") + CrashTrace_BuildId() + "\r\n"), std::string::npos) << sys;
    // The file goes first, since rmdir removes only an empty directory.
    unlink(stripped.c_str());
    rmdir(dir);
}

TEST(CrashText, NumbersAndCutting) {
    struct Case {
        std::function<void(CrashText*)> write;
        const char* want;
        size_t cap = 32;
    };
    // Widths are minimums: 7 in 2 places gets a space, while 12345678901 in 8 keeps all its
    // digits. Fixed divides by a power of two and rounds: 3 << 19 over 2^20 is 1.5, one below 2^20
    // carries up to 1.0, and 1536 over 1024 with no decimals gives 2. A capacity includes the
    // terminator, so 8 leaves 7 characters and 4 leaves the leading 123.
    const Case cases[] = {
        {[](CrashText* t) { CrashText_Hex(t, 0, 0, true); }, "0"},
        {[](CrashText* t) { CrashText_Hex(t, 0xABCDEF, 16, true); }, "0000000000ABCDEF"},
        {[](CrashText* t) { CrashText_Hex(t, UINT64_MAX, 0, false); }, "ffffffffffffffff"},
        {[](CrashText* t) { CrashText_Dec(t, 7, 2); }, " 7"},
        {[](CrashText* t) { CrashText_Dec(t, 12345678901ull, 8); }, "12345678901"},
        {[](CrashText* t) { CrashText_Fixed(t, 3u << 19, 20, 1); }, "1.5"},
        {[](CrashText* t) { CrashText_Fixed(t, (1u << 20) - 1, 20, 1); }, "1.0"},
        {[](CrashText* t) { CrashText_Fixed(t, 1536, 10, 0); }, "2"},
        {[](CrashText* t) { CrashText_Str(t, "abcdefghijklmnop"); }, "abcdefg", 8},
        {[](CrashText* t) { CrashText_Hex(t, 0x123456789, 0, true); }, "123", 4},
    };
    for (const Case& c : cases) {
        char buf[32];
        CrashText t;
        CrashText_Init(&t, buf, c.cap);
        c.write(&t);
        EXPECT_STREQ(buf, c.want);
        // The length counts the characters kept, not those asked for, so it agrees with the buffer
        // after a cut.
        EXPECT_EQ(t.len, strlen(c.want));
    }
}

int main(int argc, char** argv) {
    char self[4096];
    // readlink does not terminate the text, so one byte is held back for that. On failure the
    // result is negative and the path becomes empty.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    g_self = self;
    // A copy of this program run with this argument prints its own system
    // description.
    if (argc > 1 && strcmp(argv[1], "--print-system") == 0) {
        // Handled before googletest starts, so the output holds the description and nothing else.
        CrashTrace_Prepare();
        char buf[8192];
        CrashSystemInput in{0, 0, 0, 0, nullptr};
        CrashTrace_DescribeSystem(buf, sizeof buf, in);
        fputs(buf, stdout);
        CrashTrace_Shutdown();
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
