// The crash reporter: fault handlers, the reporter thread that writes the
// report, the emergency file and its watchdog, and the message after a crash.
//
// A fault handler runs on the crashed thread's own signal stack and does as
// little as it can: it writes the emergency file once, keeps the fault in a
// record made at install, wakes the reporter thread and waits for it. The
// reporter thread writes the report with what the crash trace reads (every
// thread's stack, modules, memory) and the describers' texts; nothing on that
// path allocates, uses stdio streams or waits on a lock of ours, since the
// crashed code may hold the allocator's or a stream's lock. The process
// always ends with exit status 3.
#include "boot/host/crash_report.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL2/SDL.h>

#include "boot/host/crash_runlog.h"
#include "boot/host/crash_trace.h"
#include "lumo/log.h"
#include "lumo/os.h"
#include "platform/render/gpu_observer.h"

extern char** environ;

namespace {

constexpr const char* kVersion = kCrashVersion;
constexpr size_t kAltStackSize = 65536;
constexpr size_t kTextSize = 1048576;
constexpr size_t kDescribeSize = 65536;
constexpr int kDefaultWatchdogMs = 10000;
constexpr const char kEmergencyHeader[] =
    "Vorlane Nyra emergency crash report\nFull reporting may be blocked by a lock held at the crash.\n";
static_assert(sizeof kEmergencyHeader - 1 == 95, "the emergency header is 95 bytes");
constexpr const char kStopsHere[] =
    "\r\n== The report stops here ==\r\nThe game crashed again while this report was being written.\r\n";
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

constexpr uint32_t kMisaligned = 0x80000002u;
constexpr uint32_t kBreakpoint = 0x80000003u;
constexpr uint32_t kAccessViolation = 0xC0000005u;
constexpr uint32_t kInPageError = 0xC0000006u;
constexpr uint32_t kIllegalInstruction = 0xC000001Du;
constexpr uint32_t kArrayBounds = 0xC000008Cu;
constexpr uint32_t kFloatDivide = 0xC000008Eu;
constexpr uint32_t kFloatInexact = 0xC000008Fu;
constexpr uint32_t kFloatInvalid = 0xC0000090u;
constexpr uint32_t kFloatOverflow = 0xC0000091u;
constexpr uint32_t kFloatUnderflow = 0xC0000093u;
constexpr uint32_t kIntDivide = 0xC0000094u;
constexpr uint32_t kIntOverflow = 0xC0000095u;
constexpr uint32_t kPrivileged = 0xC0000096u;
constexpr uint32_t kStackOverflow = 0xC00000FDu;
constexpr uint32_t kStoppedItself = 0xE0000ABCu;
// A fault signal another process sent (kill -SEGV): nothing in the game
// failed. Its parameters are the signal number and the sender's process id.
constexpr uint32_t kSentFromOutside = 0xE0000ABDu;

// The fault being reported, filled by the crashed thread before it wakes the
// reporter.
struct FaultRecord {
    uint32_t code;
    uint64_t address;  // the instruction
    int param_count;
    uint64_t params[2];
    pid_t tid;
    ucontext_t context;
    int has_context;
};

struct CrashState {
    char dir[PATH_MAX];
    int interactive;
    pid_t game_thread;
    uint64_t started_ms;
    long utc_offset;  // seconds east of UTC at install
    // The system description: built at install, and again in the other
    // buffer once the renderer is known; `system` is the one in force.
    char systems[2][4096];
    std::atomic<const char*> system;
    CrashDescriber describe;
    CrashDescriber describe_save;
    CrashModsDescriber describe_mods;
    std::atomic<int> crashing;
    std::atomic<pid_t> report_thread;
    char report_path[PATH_MAX + 32];
    std::atomic<int> report_path_set;
};
std::atomic<int> g_report_created{0};  // the report file exists

CrashState g_crash;
FaultRecord g_fault;
char g_text[kTextSize];
char g_describe_buf[kDescribeSize];
CrashThread g_threads[kCrashMaxThreads];
int g_installed;

// The line a crash prints when no logs folder could be prepared at install,
// made then so that the crash only has to write it.
char g_no_report_line[2 * PATH_MAX + 256];
size_t g_no_report_len;

int g_emergency_fd = -1;
char g_emergency_path[PATH_MAX + 64];
// The emergency file is made without a name where the system allows it and
// named (linked through g_emergency_fd_path) only when a crash begins, so a
// run that ends or is killed without a crash leaves nothing behind.
int g_emergency_named;  // the file has its name in the logs folder
char g_emergency_fd_path[64];
std::atomic<int> g_emergency_started{0};
std::atomic<int> g_report_written{0};
int g_watch_ready;  // the watchdog runs and waits on g_watch
sem_t g_watch;
int g_watchdog_ms = kDefaultWatchdogMs;
time_t (*g_wall_clock)() = nullptr;  // null: the system's

// Seconds since the epoch that name the report and the emergency file.
time_t WallNow() { return g_wall_clock ? g_wall_clock() : time(nullptr); }

sem_t g_wake;  // the reporter thread starts a report
sem_t g_done;  // the report is finished
int g_reporter_ready;
std::atomic<pid_t> g_reporter_tid{0};

// The lowest address of the stack this thread runs on: a bad access just
// below it (within the gap the system leaves under a growing stack, or a
// thread's guard) is a stack overflow.
thread_local uintptr_t t_stack_lo;
constexpr uint64_t kStackGap = 1048576;

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

uint64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void SemWait(sem_t* sem) {
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}

// Zero-padded decimal.
void Dec0(CrashText* t, uint64_t v, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i) CrashText_Str(t, "0");
    while (n > 0) CrashText_StrN(t, &digits[--n], 1);
}

// Local calendar time without the C library's time-zone lock: the offset
// from UTC is taken at install (a change of daylight saving time during the
// run is not followed).
struct Civil {
    unsigned year, month, day, hour, minute, second;
};

Civil LocalTime(time_t utc, long offset) {
    int64_t s = static_cast<int64_t>(utc) + offset;
    int64_t days = s / 86400;
    int64_t rest = s % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    Civil c;
    c.year = static_cast<unsigned>(y);
    c.month = static_cast<unsigned>(m);
    c.day = static_cast<unsigned>(d);
    c.hour = static_cast<unsigned>(rest / 3600);
    c.minute = static_cast<unsigned>(rest / 60 % 60);
    c.second = static_cast<unsigned>(rest % 60);
    return c;
}

const char* Describe(uint32_t code) {
    switch (code) {
        case kMisaligned: return "misaligned access";
        case kBreakpoint: return "breakpoint";
        case kAccessViolation: return "access violation (bad memory access)";
        case kInPageError: return "page could not be read from disk";
        case kIllegalInstruction: return "illegal instruction";
        case kArrayBounds: return "array bounds exceeded";
        case kFloatDivide: return "floating-point divide by zero";
        case kFloatInvalid: return "invalid floating-point operation";
        case kIntDivide: return "integer divide by zero";
        case kIntOverflow: return "integer overflow";
        case kPrivileged: return "privileged instruction";
        case kStackOverflow: return "stack overflow (runaway recursion or a huge local array)";
        case kStoppedItself: return "the game stopped itself (abort; see the last log lines)";
        default: return "unexpected exception";
    }
}

// The name of each signal the reporter takes.
const char* SignalName(uint64_t sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        default: return "signal";
    }
}

// ---- Signal stacks ----------------------------------------------------

void RecordStackBounds() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) t_stack_lo = reinterpret_cast<uintptr_t>(addr);
    pthread_attr_destroy(&attr);
}

// Gives up the thread's signal stack when the thread ends.
struct AltStack {
    void* base = nullptr;
    ~AltStack() {
        if (!base) return;
        stack_t off;
        std::memset(&off, 0, sizeof off);
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, kAltStackSize);
    }
};
thread_local AltStack t_alt_stack;

void GiveThreadSignalStack() {
    RecordStackBounds();
    if (t_alt_stack.base) return;
    void* base = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    stack_t st;
    std::memset(&st, 0, sizeof st);
    st.ss_sp = base;
    st.ss_size = kAltStackSize;
    if (sigaltstack(&st, nullptr) != 0) {
        munmap(base, kAltStackSize);
        return;
    }
    t_alt_stack.base = base;
}

// ---- Emergency file and watchdog --------------------------------------

void EmergencyField(CrashText* t, const char* name, uint64_t value) {
    CrashText_Str(t, name);
    CrashText_Str(t, "0x");
    CrashText_Hex(t, value, 16, false);
    CrashText_Str(t, "\n");
}

// Only the first caller writes the file and starts the watchdog's count.
void BeginEmergency(uint32_t code, pid_t tid, uint64_t pc) {
    if (g_emergency_started.exchange(1) != 0) return;
    if (g_emergency_fd >= 0) {
        char buf[256];
        CrashText t;
        CrashText_Init(&t, buf, sizeof buf);
        CrashText_Str(&t, kEmergencyHeader);
        EmergencyField(&t, "Exception: ", code);
        EmergencyField(&t, "Thread: ", static_cast<uint64_t>(tid));
        EmergencyField(&t, "PC: ", pc);
        WriteAll(g_emergency_fd, t.data, t.len);
        fsync(g_emergency_fd);
        if (!g_emergency_named) {
            if (linkat(AT_FDCWD, g_emergency_fd_path, AT_FDCWD, g_emergency_path, AT_SYMLINK_FOLLOW) == 0) {
                g_emergency_named = 1;
            } else {
                // No /proc to name it through: the trace is written afresh
                // under its name.
                const int fd = open(g_emergency_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd >= 0) {
                    WriteAll(fd, t.data, t.len);
                    fsync(fd);
                    close(g_emergency_fd);
                    g_emergency_fd = fd;
                    g_emergency_named = 1;
                }
            }
        }
    }
    if (!g_watch_ready) _exit(3);
    sem_post(&g_watch);
}

void* Watchdog(void*) {
    SemWait(&g_watch);
    struct timespec ts;
    ts.tv_sec = g_watchdog_ms / 1000;
    ts.tv_nsec = static_cast<long>(g_watchdog_ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    if (!g_report_written.load()) _exit(3);
    return nullptr;
}

int ReportWritten() { return g_report_written.load(); }

void DropEmergency() {
    if (g_emergency_fd < 0) return;
    close(g_emergency_fd);
    g_emergency_fd = -1;
    if (g_emergency_named) unlink(g_emergency_path);
    g_emergency_named = 0;
}

// The pid in an emergency file's name, crash-YYYY-MM-DD_HH-MM-SS-PID-
// emergency.txt; 0 for any other name.
pid_t EmergencyPid(const char* name) {
    static constexpr char kPrefix[] = "crash-";
    static constexpr char kStamp[] = "dddd-dd-dd_dd-dd-dd-";
    static constexpr char kSuffix[] = "-emergency.txt";
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return 0;
    const char* p = name + sizeof kPrefix - 1;
    for (const char* f = kStamp; *f; ++f, ++p) {
        if (*f == 'd' ? (*p < '0' || *p > '9') : *p != *f) return 0;
    }
    unsigned long long pid = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && p - digits < 10) pid = pid * 10 + static_cast<unsigned>(*p++ - '0');
    if (p == digits || pid == 0 || pid > static_cast<unsigned long long>(INT_MAX)) return 0;
    return std::strcmp(p, kSuffix) == 0 ? static_cast<pid_t>(pid) : 0;
}

// Removes the empty emergency files of runs that are gone: a run killed
// before a crash (or one from a system without nameless files) leaves its
// file empty. A file with something in it is the trace of a crash whose
// report never came and stays; so does every file of a live process, every
// other name and every link.
void SweepEmergencyLeftovers(const char* dir) {
    DIR* d = opendir(dir);
    if (!d) return;
    const pid_t self = getpid();
    while (const dirent* e = readdir(d)) {
        const pid_t pid = EmergencyPid(e->d_name);
        if (pid == 0 || pid == self) continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
            continue;
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// ---- The report -------------------------------------------------------

void AppendAddressOr(CrashText* t, uint64_t address) {
    if (!Crash_AppendAddress(t, address)) {
        CrashText_Str(t, "0x");
        CrashText_Hex(t, address, 1, true);
        CrashText_Str(t, " (not in any module)");
    }
}

void AppendRegister(CrashText* t, const char* name, uint64_t value) {
    CrashText_Str(t, "  ");
    CrashText_Str(t, name);
    for (size_t n = std::strlen(name); n < 3; ++n) CrashText_Str(t, " ");
    CrashText_Str(t, " ");
    CrashText_Hex(t, value, 16, true);
    if (value > 0xFFFF) {
        char buf[512];
        CrashText where;
        CrashText_Init(&where, buf, sizeof buf);
        if (Crash_AppendAddress(&where, value)) {
            CrashText_Str(t, "  ");
            CrashText_Str(t, where.data);
        }
    }
    CrashText_Str(t, "\r\n");
}

// Reads our own memory through the kernel so that an unmapped or protected
// byte gives an error instead of a second fault.
bool ReadOwn(uint64_t address, unsigned char* out, size_t size) {
    struct iovec local = {out, size};
    struct iovec remote = {reinterpret_cast<void*>(address), size};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return n == static_cast<ssize_t>(size);
}

void AppendDump(CrashText* t, const char* title, uint64_t start, size_t size) {
    unsigned char bytes[256];
    if (start + size < start || !ReadOwn(start, bytes, size)) {
        CrashText_Str(t, title);
        CrashText_Str(t, ": (not readable at 0x");
        CrashText_Hex(t, start, 1, true);
        CrashText_Str(t, ")\r\n");
        return;
    }
    CrashText_Str(t, title);
    CrashText_Str(t, ":\r\n");
    for (size_t row = 0; row < size; row += 16) {
        CrashText_Str(t, "  ");
        CrashText_Hex(t, start + row, 16, true);
        CrashText_Str(t, " ");
        for (size_t i = row; i < row + 16 && i < size; ++i) {
            CrashText_Str(t, " ");
            CrashText_Hex(t, bytes[i], 2, true);
        }
        CrashText_Str(t, "\r\n");
    }
}

void AppendDescriber(CrashText* t, CrashDescriber describe) {
    if (!describe) return;
    g_describe_buf[0] = '\0';
    describe(g_describe_buf, sizeof g_describe_buf);
    g_describe_buf[sizeof g_describe_buf - 1] = '\0';
    CrashText_Str(t, g_describe_buf);
}

void BuildText(CrashText* t, const Civil& when, uint64_t elapsed_ms, int thread_count) {
    const FaultRecord& f = g_fault;
    CrashText_Str(t, "Vorlane Nyra ");
    CrashText_Str(t, kVersion);
    CrashText_Str(t, " crash report\r\n");

    CrashText_Str(t, "\r\n== What happened ==\r\nProblem: ");
    if (f.code == kSentFromOutside && f.param_count >= 2) {
        CrashText_Str(t, SignalName(f.params[0]));
        CrashText_Str(t, " (signal ");
        CrashText_Dec(t, f.params[0], 0);
        CrashText_Str(t, ") sent from outside the game by process ");
        CrashText_Dec(t, f.params[1], 0);
    } else {
        CrashText_Str(t, Describe(f.code));
    }
    CrashText_Str(t, " (0x");
    CrashText_Hex(t, f.code, 8, true);
    CrashText_Str(t, ")");
    if (f.code == kAccessViolation && f.param_count >= 2) {
        CrashText_Str(t, ", ");
        CrashText_Str(t, f.params[0] == 0 ? "reading" : f.params[0] == 8 ? "running code at" : "writing");
        CrashText_Str(t, " address 0x");
        CrashText_Hex(t, f.params[1], 1, true);
    }
    CrashText_Str(t, "\r\nWhere: ");
    AppendAddressOr(t, f.address);
    CrashText_Str(t, "\r\nThread: ");
    CrashText_Dec(t, static_cast<uint64_t>(f.tid), 0);
    CrashText_Str(t, f.tid == g_crash.game_thread ? " (game thread)" : " (not the game thread)");
    CrashText_Str(t, "\r\nTime: ");
    Dec0(t, when.year, 4);
    CrashText_Str(t, "-");
    Dec0(t, when.month, 2);
    CrashText_Str(t, "-");
    Dec0(t, when.day, 2);
    CrashText_Str(t, " ");
    Dec0(t, when.hour, 2);
    CrashText_Str(t, ":");
    Dec0(t, when.minute, 2);
    CrashText_Str(t, ":");
    Dec0(t, when.second, 2);
    CrashText_Str(t, ", ");
    CrashText_Dec(t, elapsed_ms / 60000u, 0);
    CrashText_Str(t, " min ");
    CrashText_Dec(t, elapsed_ms / 1000u % 60u, 0);
    CrashText_Str(t, " s after the game started\r\n");

    AppendDescriber(t, g_crash.describe);

    if (g_crash.describe_mods) {
        CrashText_Str(t, "\r\n== Mods ==\r\n");
        g_describe_buf[0] = '\0';
        g_crash.describe_mods(g_describe_buf, sizeof g_describe_buf, f.tid == g_crash.game_thread ? 1 : 0);
        g_describe_buf[sizeof g_describe_buf - 1] = '\0';
        CrashText_Str(t, g_describe_buf);
    }

    CrashText_Str(t, "\r\n== Details ==\r\nException: 0x");
    CrashText_Hex(t, f.code, 8, true);
    CrashText_Str(t, ", flags 0x0, at 0x");
    CrashText_Hex(t, f.address, 1, true);
    for (int i = 0; i < f.param_count; ++i) {
        CrashText_Str(t, i == 0 ? ", parameters 0x" : ", 0x");
        CrashText_Hex(t, f.params[i], 1, true);
    }
    CrashText_Str(t, "\r\n");
    if ((f.code == kAccessViolation || f.code == kInPageError) && f.param_count >= 2)
        CrashTrace_AppendBadAddress(t, f.params[1]);

    const greg_t* g = f.context.uc_mcontext.gregs;
    CrashText_Str(t, "\r\nRegisters (with what they point to):\r\n");
    if (f.has_context) {
        static const struct {
            const char* name;
            int reg;
        } kRegs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                     {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                     {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                     {"r14", REG_R14}, {"r15", REG_R15}};
        for (const auto& r : kRegs) AppendRegister(t, r.name, static_cast<uint64_t>(g[r.reg]));
        CrashText_Str(t, "  eflags ");
        CrashText_Hex(t, static_cast<uint64_t>(g[REG_EFL]) & 0xFFFFFFFFu, 8, true);
        CrashText_Str(t, "\r\n");
    }
    CrashText_Str(t, "\r\n");
    const uint64_t sp = f.has_context ? static_cast<uint64_t>(g[REG_RSP]) : 0;
    AppendDump(t, "Code before and at the crash (the crash is at the start of the third row)", f.address - 32, 64);
    AppendDump(t, "Top of the stack", sp, 256);

    CrashTrace_AppendStacks(t, g_threads, thread_count, g_crash.game_thread);
    CrashTrace_AppendMemory(t);
    CrashTrace_AppendSystem(t, g_crash.system.load());
    CrashTrace_AppendModules(t);
    AppendDescriber(t, g_crash.describe_save);
}

// Names the report (in report_path) and, with `create`, creates it, never
// over an existing file: two crashes within a second get "-2", "-3", ...
// after the time. Without `create` the first free name is only chosen, so
// that a report that never gets written leaves no empty file. Returns the
// open file, 0 for a name chosen without `create`, or -1.
int NameReport(const Civil& when, bool create) {
    for (unsigned n = 1; n < 1000; ++n) {
        char name[96];
        CrashText t;
        CrashText_Init(&t, name, sizeof name);
        CrashText_Str(&t, "crash-");
        Dec0(&t, when.year, 4);
        CrashText_Str(&t, "-");
        Dec0(&t, when.month, 2);
        CrashText_Str(&t, "-");
        Dec0(&t, when.day, 2);
        CrashText_Str(&t, "_");
        Dec0(&t, when.hour, 2);
        CrashText_Str(&t, "-");
        Dec0(&t, when.minute, 2);
        CrashText_Str(&t, "-");
        Dec0(&t, when.second, 2);
        if (n > 1) {
            CrashText_Str(&t, "-");
            CrashText_Dec(&t, n, 0);
        }
        CrashText_Str(&t, ".txt");
        CrashText path;
        CrashText_Init(&path, g_crash.report_path, sizeof g_crash.report_path);
        CrashText_Str(&path, g_crash.dir);
        CrashText_Str(&path, "/");
        CrashText_Str(&path, name);
        g_crash.report_path_set.store(1);
        if (!create) {
            struct stat st;
            if (lstat(g_crash.report_path, &st) != 0 && errno == ENOENT) return 0;
            continue;
        }
        const int fd = open(g_crash.report_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) g_report_created.store(1);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The message runs in a process of its own, detached from this one, so that
// the crashed process never touches the display and ends at once.
void ShowMessage(uint64_t size) {
    static char text[PATH_MAX * 2 + 512];
    CrashText t;
    CrashText_Init(&t, text, sizeof text);
    CrashText_Str(&t,
                  "Sorry, Vorlane Nyra has crashed.\n\nA crash report was saved. Please send this file to us on "
                  "Discord:\n\n    ");
    CrashText_Str(&t, BaseName(g_crash.report_path));
    CrashText_Str(&t, "  (");
    if (size < 1048576u) {
        CrashText_Fixed(&t, size, 10, 0);
        CrashText_Str(&t, " KB");
    } else {
        CrashText_Fixed(&t, size, 20, 1);
        CrashText_Str(&t, " MB");
    }
    CrashText_Str(&t, ")\n\nIt is in this folder:\n");
    CrashText_Str(&t, g_crash.dir);
    CrashText_Str(&t, "\n\nThank you for helping us with the game!");

    const pid_t first = fork();
    if (first < 0) return;
    if (first == 0) {
        setsid();
        const pid_t second = fork();
        if (second != 0) _exit(0);
        char* box[] = {const_cast<char*>("zenity"),
                       const_cast<char*>("--error"),
                       const_cast<char*>("--no-markup"),
                       const_cast<char*>("--title=Vorlane Nyra"),
                       const_cast<char*>("--ok-label=Open crash folder"),
                       const_cast<char*>("--text"),
                       text,
                       nullptr};
        // The box has one button: however it is closed, the folder is shown
        // next, and also when the box itself could not be shown.
        pid_t pid;
        int status = 0;
        if (posix_spawnp(&pid, "zenity", nullptr, nullptr, box, environ) == 0)
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        char* open_folder[] = {const_cast<char*>("xdg-open"), g_crash.dir, nullptr};
        if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, open_folder, environ) == 0)
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        _exit(0);
    }
    int status;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
}

CrashText g_text_built;  // what the report holds so far, for a second crash

// Writes the report of the crash recorded in g_fault, on the reporting
// thread, with the run log appended; then the crash message or the report's
// path on the console.
void Crash_Report() {
    const uint64_t elapsed = NowMs() - g_crash.started_ms;
    const Civil when = LocalTime(WallNow(), g_crash.utc_offset);
    Crash_WaitForForwarders();

    CrashText_Init(&g_text_built, g_text, sizeof g_text);
    NameReport(when, false);

    CrashTrace_RefreshModules();
    const int count = CrashTrace_CaptureThreads(g_fault.tid, g_fault.has_context ? &g_fault.context : nullptr,
                                                g_threads, kCrashMaxThreads);
    BuildText(&g_text_built, when, elapsed, count);

    const int out = NameReport(when, true);
    if (out < 0) _exit(3);
    const size_t len = g_text_built.len;
    WriteAll(out, g_text_built.data, len);
    struct stat st;
    const bool whole = fstat(out, &st) == 0 && static_cast<size_t>(st.st_size) >= len;
    if (whole) Crash_AppendRunLog(out);
    if (!whole || fstat(out, &st) != 0 || fsync(out) != 0) {
        close(out);
        unlink(g_crash.report_path);
        return;
    }
    close(out);
    g_report_written.store(1);
    DropEmergency();
    if (g_crash.interactive) {
        ShowMessage(static_cast<uint64_t>(st.st_size));
        return;
    }
    const int console = Crash_ConsoleFd(1) >= 0 ? Crash_ConsoleFd(1) : 2;
    WriteAll(console, "Crash report: ", 14);
    WriteAll(console, g_crash.report_path, std::strlen(g_crash.report_path));
    WriteAll(console, "\r\n", 2);
}

// The crash signals, which the helper threads start with blocked.
sigset_t CrashSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    return set;
}

// The reporter starts with the crash signals blocked and keeps them so while
// it waits: a signal another process sends goes to a thread that can hand
// the report over, never to the idle reporter, whose handler would wait on
// itself. Once it writes, a fault of its own is taken again (the report
// then ends where it stopped).
void* Reporter(void*) {
    GiveThreadSignalStack();
    g_reporter_tid.store(CurrentTid());
    SemWait(&g_wake);
    g_crash.report_thread.store(CurrentTid());
    const sigset_t crash_signals = CrashSignals();
    pthread_sigmask(SIG_UNBLOCK, &crash_signals, nullptr);
    Crash_Report();
    sem_post(&g_done);
    for (;;) pause();
    return nullptr;
}

// A crash while the report is written: the reporting thread leaves what it
// has, with the ending that says why; any other thread just ends the process.
[[noreturn]] void CrashedAgain() {
    if (CurrentTid() == g_crash.report_thread.load() && g_crash.report_path_set.load()) {
        // Our own report file is replaced; another file of that name is not.
        const int flags = g_report_created.load() ? O_TRUNC : O_CREAT | O_EXCL;
        const int fd = open(g_crash.report_path, O_WRONLY | O_CLOEXEC | flags, 0600);
        if (fd >= 0) {
            if (g_text_built.data) WriteAll(fd, g_text_built.data, g_text_built.len);
            WriteAll(fd, kStopsHere, sizeof kStopsHere - 1);
            fsync(fd);
            close(fd);
        }
    }
    _exit(3);
}

uint32_t FpeCode(int si_code) {
    switch (si_code) {
        case FPE_INTDIV: return kIntDivide;
        case FPE_INTOVF: return kIntOverflow;
        case FPE_FLTDIV: return kFloatDivide;
        case FPE_FLTOVF: return kFloatOverflow;
        case FPE_FLTUND: return kFloatUnderflow;
        case FPE_FLTRES: return kFloatInexact;
        case FPE_FLTSUB: return kArrayBounds;
        default: return kFloatInvalid;
    }
}

void FillFault(FaultRecord* out, int sig, const siginfo_t* info, const ucontext_t* uc, pid_t tid) {
    FaultRecord& f = *out;
    f.tid = tid;
    f.param_count = 0;
    f.has_context = uc != nullptr;
    if (uc) std::memcpy(&f.context, uc, sizeof f.context);
    f.address = uc ? static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]) : 0;
    const uint64_t at = reinterpret_cast<uint64_t>(info ? info->si_addr : nullptr);
    const uint64_t err = uc ? static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]) : 0;
    // A signal sent by a program (kill, raise, abort) is no fault of the
    // instruction it interrupted. Sent by another process, it is no fault of
    // the game at all, and the report must not blame an abort.
    const bool sent = !info || info->si_code <= 0;
    if (sent && info && info->si_pid != getpid()) {
        f.code = kSentFromOutside;
        f.params[0] = static_cast<uint64_t>(sig);
        f.params[1] = static_cast<uint64_t>(info->si_pid);
        f.param_count = 2;
        return;
    }
    if (sig == SIGABRT || sent) {
        f.code = kStoppedItself;
        return;
    }
    switch (sig) {
        case SIGSEGV:
            // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
            f.params[0] = (err & 0x10) ? 8 : (err & 0x2) ? 1 : 0;
            f.params[1] = at;
            f.param_count = 2;
            f.code = kAccessViolation;
            if (t_stack_lo && at < t_stack_lo + 4096 && at + kStackGap >= t_stack_lo) f.code = kStackOverflow;
            break;
        case SIGBUS:
            f.code = info->si_code == BUS_ADRALN ? kMisaligned : kInPageError;
            if (f.code == kInPageError) {
                f.params[0] = (err & 0x2) ? 1 : 0;
                f.params[1] = at;
                f.param_count = 2;
            }
            break;
        case SIGILL: f.code = info->si_code == ILL_PRVOPC ? kPrivileged : kIllegalInstruction; break;
        case SIGFPE: f.code = FpeCode(info->si_code); break;
        case SIGTRAP: f.code = kBreakpoint; break;
        default: f.code = kStoppedItself; break;
    }
}

void OnFault(int sig, siginfo_t* info, void* context) {
    // The crash ends the run with its own status and in its own time (the
    // watchdog's): a stop signal from now on must not cut the report short.
    Lumo_OsHoldStops();
    const pid_t tid = CurrentTid();
    if (g_crash.crashing.load() != 0) CrashedAgain();
    FaultRecord fault;
    FillFault(&fault, sig, info, static_cast<const ucontext_t*>(context), tid);
    if (g_crash.dir[0] != '\0') BeginEmergency(fault.code, tid, fault.address);
    const bool again = g_crash.crashing.exchange(1) != 0;
    // Without a logs folder the run would end with status 3 and no word.
    if (!again && g_crash.dir[0] == '\0') WriteAll(STDERR_FILENO, g_no_report_line, g_no_report_len);
    if (again || g_crash.dir[0] == '\0' || !g_reporter_ready || tid == g_reporter_tid.load()) CrashedAgain();
    std::memcpy(&g_fault, &fault, sizeof fault);
    sem_post(&g_wake);
    SemWait(&g_done);
    _exit(3);
}

// The system description with the display mode (when video runs) and the
// renderer (null or empty: none), into the buffer not in force, then put in
// force, so that a crash meanwhile reads a whole one.
void DescribeSystem(const char* renderer) {
    CrashSystemInput in;
    std::memset(&in, 0, sizeof in);
    SDL_DisplayMode mode;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetCurrentDisplayMode(0, &mode) == 0) {
        in.has_display = 1;
        in.display_w = static_cast<unsigned long>(mode.w);
        in.display_h = static_cast<unsigned long>(mode.h);
        in.display_hz = static_cast<unsigned long>(mode.refresh_rate);
    }
    in.gl_renderer = renderer;
    char* const out = g_crash.system.load() == g_crash.systems[0] ? g_crash.systems[1] : g_crash.systems[0];
    CrashTrace_DescribeSystem(out, sizeof g_crash.systems[0], in);
    g_crash.system.store(out);
}

}  // namespace

void CrashReport_SetWatchdogMsForTest(int ms) { g_watchdog_ms = ms > 0 ? ms : kDefaultWatchdogMs; }

void CrashReport_SetWallClockForTest(time_t (*now)()) { g_wall_clock = now; }

void CrashReport_Install(int interactive, CrashDescriber describe_game) {
    if (g_installed) return;
    g_installed = 1;
    g_crash.describe = describe_game;
    g_crash.interactive = interactive;
    g_crash.game_thread = CurrentTid();
    g_crash.started_ms = NowMs();
    tzset();
    const time_t now = WallNow();
    struct tm local;
    if (localtime_r(&now, &local)) g_crash.utc_offset = local.tm_gmtoff;

    CrashTrace_Prepare();
    DescribeSystem(nullptr);

    const sigset_t crash_signals = CrashSignals();
    sigset_t mask_before;
    pthread_sigmask(SIG_BLOCK, &crash_signals, &mask_before);
    char tried[2 * PATH_MAX];
    if (Crash_ChooseLogsFolder(g_crash.dir, sizeof g_crash.dir, tried, sizeof tried) != 0) {
        const std::string where = tried[0] ? "tried " + Lumo_PrintablePath(tried) : std::string("no folder to try");
        const int n = std::snprintf(g_no_report_line, sizeof g_no_report_line,
                                    "No crash report could be written: no logs folder could be made or written "
                                    "in (%s)\r\n",
                                    where.c_str());
        g_no_report_len = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof g_no_report_line - 1);
        // A list too long for the line still leaves a whole line.
        if (g_no_report_len == sizeof g_no_report_line - 1)
            std::memcpy(g_no_report_line + g_no_report_len - 2, "\r\n", 2);
    } else {
        if (interactive && Crash_OpenRunLog(g_crash.dir, g_crash.system.load()) == 0) {
            Crash_Redirect(0);
            Crash_Redirect(1);
        }
        const Civil start = LocalTime(now, g_crash.utc_offset);
        std::snprintf(g_emergency_path, sizeof g_emergency_path,
                      "%s/crash-%04u-%02u-%02u_%02u-%02u-%02u-%lu-emergency.txt", g_crash.dir, start.year,
                      start.month, start.day, start.hour, start.minute, start.second,
                      static_cast<unsigned long>(getpid()));
        SweepEmergencyLeftovers(g_crash.dir);
        g_emergency_fd = open(g_crash.dir, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
        if (g_emergency_fd >= 0) {
            std::snprintf(g_emergency_fd_path, sizeof g_emergency_fd_path, "/proc/self/fd/%d", g_emergency_fd);
        } else {
            // A file system without nameless files: the name is taken now
            // and a kill leaves it empty, for the sweep of a later run.
            g_emergency_fd = open(g_emergency_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            g_emergency_named = g_emergency_fd >= 0;
        }
        // The watchdog and the reporter are created with the crash signals
        // blocked (they inherit this thread's mask), so that a signal sent
        // from outside never lands on either: the watchdog only sleeps, and
        // the reporter unblocks them once it writes.
        if (sem_init(&g_watch, 0, 0) == 0) {
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, kAltStackSize);
            pthread_t watchdog;
            g_watch_ready = pthread_create(&watchdog, &attr, Watchdog, nullptr) == 0;
            pthread_attr_destroy(&attr);
            if (g_watch_ready) pthread_detach(watchdog);
        }
        Crash_SetFinishHooks(ReportWritten, DropEmergency);
        atexit(Crash_Finish);
    }

    sem_init(&g_wake, 0, 0);
    sem_init(&g_done, 0, 0);
    pthread_t reporter;
    if (pthread_create(&reporter, nullptr, Reporter, nullptr) == 0) {
        pthread_detach(reporter);
        g_reporter_ready = 1;
    }
    pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);

    GiveThreadSignalStack();
    Lumo_OsSetThreadStartHook(GiveThreadSignalStack);
    Lumo_GpuSetStartObserver(DescribeSystem);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

void CrashReport_SetSaveData(CrashDescriber describe_save) { g_crash.describe_save = describe_save; }

void CrashReport_SetMods(CrashModsDescriber describe_mods) { g_crash.describe_mods = describe_mods; }
