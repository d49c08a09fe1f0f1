// OS primitives over POSIX and the standard library, and the device path
// mapping of the memory cards.
#define LUMO_LOG_FILE "lumo/src/lumo/os"

#include "lumo/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "lumo/log.h"

struct LumoOsLock {
    std::mutex m;
};

struct LumoOsBell {
    std::mutex m;
    std::condition_variable cv;
    bool rung = false;
};

namespace {

constexpr size_t kCardNameMax = 20;
// Nice value asked for by threads that want high priority (needs privilege).
constexpr int kHighPriorityNice = -10;

std::atomic<uint64_t (*)()> s_testClock{nullptr};
std::atomic<LumoAdjustPathCallback> s_adjustPathCb{nullptr};
std::atomic<uint64_t> s_nextThreadId{1};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Copies at most maxlen - 1 characters and always terminates.
void CopyCut(char* dst, const char* src, size_t maxlen) {
    const size_t n = strnlen(src, maxlen - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

uint64_t Lumo_OsNowUs() {
    if (auto clock = s_testClock.load(std::memory_order_acquire)) return clock();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void Lumo_OsSetClockForTest(uint64_t (*now_us)()) { s_testClock.store(now_us, std::memory_order_release); }

uint64_t Lumo_OsThreadSelf() {
    thread_local const uint64_t id = s_nextThreadId.fetch_add(1, std::memory_order_relaxed);
    return id;
}

LumoOsLock* Lumo_OsLockCreate() { return new (std::nothrow) LumoOsLock; }

void Lumo_OsLock(LumoOsLock* lock) {
    if (lock) lock->m.lock();
}

void Lumo_OsUnlock(LumoOsLock* lock) {
    if (lock) lock->m.unlock();
}

LumoOsBell* Lumo_OsBellCreate() { return new (std::nothrow) LumoOsBell; }

void Lumo_OsBellRing(LumoOsBell* bell) {
    if (!bell) return;
    {
        std::lock_guard<std::mutex> guard(bell->m);
        bell->rung = true;
    }
    bell->cv.notify_one();
}

void Lumo_OsBellWait(LumoOsBell* bell, uint64_t timeout_us) {
    if (!bell) return;
    const uint32_t t = static_cast<uint32_t>(timeout_us);
    std::unique_lock<std::mutex> guard(bell->m);
    if (t == 0xFFFFFFFFu) {
        bell->cv.wait(guard, [bell] { return bell->rung; });
    } else {
        const auto ms = std::chrono::milliseconds((static_cast<uint64_t>(t) + 999u) / 1000u);
        bell->cv.wait_for(guard, ms, [bell] { return bell->rung; });
    }
    bell->rung = false;
}

bool Lumo_OsBellRungForTest(LumoOsBell* bell) {
    if (!bell) return false;
    std::lock_guard<std::mutex> guard(bell->m);
    return bell->rung;
}

namespace {
std::atomic<void (*)()> s_threadStartHook{nullptr};
}  // namespace

void Lumo_OsSetThreadStartHook(void (*hook)()) { s_threadStartHook.store(hook); }

int Lumo_OsThreadStart(LumoOsThreadFn fn, const char* name) {
    const char* label = name ? name : "";
    try {
        std::thread thread([fn, n = std::string(label)] {
            // Linux threads carry their own nice value; without the privilege
            // to raise it the thread keeps the normal priority.
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kHighPriorityNice);
            pthread_setname_np(pthread_self(), n.substr(0, 15).c_str());
            if (void (*const hook)() = s_threadStartHook.load()) hook();
            fn();
        });
        thread.detach();
    } catch (const std::system_error& e) {
        LUMO_LOGW("cannot start thread %s: %s", label, e.what());
        return -1;
    }
    return 0;
}

void Lumo_AdjustPathCB(LumoAdjustPathCallback callback) { s_adjustPathCb.store(callback); }

LumoAdjustPathCallback Lumo_AdjustPathGetCB() { return s_adjustPathCb.load(); }

int Lumo_AdjustPath(char* dst, const char* src, size_t maxlen) {
    if (dst == nullptr || maxlen == 0) return 0;
    if (src == nullptr) src = "";
    const LumoAdjustPathCallback hook = s_adjustPathCb.load();
    if (hook == nullptr || hook(dst, src, maxlen) < 0) {
        CopyCut(dst, src, maxlen);
        const bool cardDevice = std::strlen(src) > 4 && src[0] == 'b' && src[1] == 'u' && src[4] == ':';
        if (cardDevice && maxlen > 4) {
            char folder[5];
            std::memcpy(folder, src, 4);
            folder[4] = '\0';
            if (mkdir(folder, 0777) != 0 && errno != EEXIST) {
                LUMO_LOGW("cannot create card folder '%s': %s", folder, std::strerror(errno));
            }
            if (dst[4] == ':') {
                dst[4] = '/';
                // A directory listing ("bu00:" or "bu00:*") names the folder.
                if (dst[5] == '*') dst[5] = '\0';
            }
        }
    }
    dst[maxlen - 1] = '\0';
    char* name = dst;
    for (char* p = dst; *p; ++p) {
        if (IsSeparator(*p)) name = p + 1;
    }
    const size_t len = std::strlen(name);
    if (len > kCardNameMax) name[kCardNameMax] = '\0';
    return static_cast<int>(len);
}

char* Lumo_JoinPath(char* left, const char* right, size_t maxlen) {
    if (left == nullptr || maxlen == 0) return nullptr;
    size_t len = strnlen(left, maxlen);
    if (len + 1 >= maxlen) return nullptr;
    if (right == nullptr) right = "";
    const bool leftSep = len > 0 && left[len - 1] == '/';
    const bool rightSep = right[0] == '/';
    if (leftSep && rightSep) {
        ++right;
    } else if (!leftSep && !rightSep) {
        left[len++] = '/';
    }
    const size_t room = maxlen - 1 - len;
    const size_t n = strnlen(right, room);
    std::memcpy(left + len, right, n);
    left[len + n] = '\0';
    return left;
}

int Lumo_OsOpenRegular(const char* path, int (*open_call)(const char*, int, mode_t), int (*close_call)(int)) {
    const int fd = open_call(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat st {};
    int result = fd, why = 0;
    if (::fstat(fd, &st) != 0) {
        why = errno;
        result = -1;
    } else if (S_ISDIR(st.st_mode)) {
        why = EISDIR;
        result = -1;
    } else if (!S_ISREG(st.st_mode)) {
        why = EINVAL;
        result = LUMO_OS_NOT_REGULAR;
    } else {
        // The readers wait for the bytes of a slow disk as for any other file.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            why = errno;
            result = -1;
        }
    }
    if (result < 0) {
        close_call(fd);
        errno = why;
    }
    return result;
}

namespace {

std::atomic<int> s_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set inside a signal handler");
std::atomic<int> s_stopWake[2] = {{-1}, {-1}};
std::atomic<uint64_t> s_stopThread{0};
std::atomic<bool> s_stopEnding{false};
std::atomic<LumoOsStopAction> s_stopAction{nullptr};
std::atomic<bool> s_stopHeld{false};
// How long a stop may wait for a stop point before the backstop ends the
// process itself (a wait inside the platform's message box, a read that
// never returns).
constexpr int kStopGraceMs = 3000;

void WriteRaw(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Only async-signal-safe calls: the flag, one byte into the wake pipe (a
// full pipe is awake already), and for a second signal write and _exit.
void OnStopSignal(int signal) {
    const int saved = errno;
    int none = 0;
    if (!s_stopSignal.compare_exchange_strong(none, signal) && !s_stopEnding.load() && !s_stopHeld.load()) {
        // The run did not reach a stop point since the first signal: the
        // wait it is in is not one of ours. Nothing is half-written by this,
        // since saves go to a temporary first.
        char line[48] = "Stopped by signal ";
        size_t at = std::strlen(line);
        if (none >= 10) line[at++] = static_cast<char>('0' + none / 10 % 10);
        line[at++] = static_cast<char>('0' + none % 10);
        line[at++] = '\n';
        line[at] = '\0';
        WriteRaw(line);
        _exit(128 + none);
    }
    const int fd = s_stopWake[1].load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = saved;
}

void SleepMs(int ms) {
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The programs the run started and waits for (a dialog, the platform's
// message box) would stay on screen without it: they get the stop too.
int EndChildren() {
    int ended = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string path = std::string("/proc/self/task/") + task->d_name + "/children";
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char list[4096];
        const ssize_t n = read(fd, list, sizeof list - 1);
        close(fd);
        if (n <= 0) continue;
        list[n] = '\0';
        char* rest = list;
        while (*rest != '\0') {
            char* end = nullptr;
            const long pid = std::strtol(rest, &end, 10);
            if (end == rest) break;
            if (pid > 0 && kill(static_cast<pid_t>(pid), SIGTERM) == 0) ++ended;
            rest = end;
        }
    }
    closedir(tasks);
    return ended;
}

// Ends the process when a stop found no stop point in time. The run's own
// exit path is the one that flushes the logs; this one only says why.
void StopBackstop(int wake) {
    for (;;) {
        pollfd p{wake, POLLIN, 0};
        if (poll(&p, 1, -1) > 0 || s_stopSignal.load() != 0) break;
    }
    SleepMs(kStopGraceMs);
    if (s_stopHeld.load()) return;
    // A run waiting for a program it started (a dialog, the platform's
    // message box) goes on once that program ends, and may then reach a
    // stop point of its own.
    if (!s_stopEnding.load() && EndChildren() > 0) SleepMs(kStopGraceMs);
    // An exit already under way gets the same time again to finish.
    if (s_stopEnding.load()) SleepMs(kStopGraceMs);
    if (s_stopHeld.load()) return;
    const int signal = s_stopSignal.load();
    char line[80] = "Stopped by signal ";
    size_t at = std::strlen(line);
    if (signal >= 10) line[at++] = static_cast<char>('0' + signal / 10 % 10);
    line[at++] = static_cast<char>('0' + signal % 10);
    line[at] = '\0';
    std::strcat(line, " (the run did not reach a stop point)\n");
    WriteRaw(line);
    // Standard error may be a pipe another thread passes on (the run log's
    // capture): a moment for the line to get through.
    SleepMs(50);
    _exit(128 + signal);
}

[[noreturn]] void DefaultStopAction(int signal) {
    std::fflush(stdout);
    std::fprintf(stderr, "Stopped by signal %d\n", signal);
    std::fflush(stderr);
    std::exit(128 + signal);
}

}  // namespace

void Lumo_OsInstallStopSignals() {
    uint64_t none = 0;
    if (!s_stopThread.compare_exchange_strong(none, Lumo_OsThreadSelf())) return;
    // Without the pipe a stop still ends the run at the next stop point;
    // only a wait in poll() may then sleep on.
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        s_stopWake[0].store(wake[0]);
        s_stopWake[1].store(wake[1]);
        try {
            std::thread(StopBackstop, wake[0]).detach();
        } catch (const std::system_error& e) {
            LUMO_LOGW("no stop backstop: %s", e.what());
        }
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls elsewhere carry on as before; the waits that must
    // wake poll the pipe or look at the flag.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void Lumo_OsHoldStops() { s_stopHeld.store(true); }

int Lumo_OsStopSignal() { return s_stopSignal.load(); }

int Lumo_OsStopWakeFd() { return s_stopWake[0].load(); }

void Lumo_OsSetStopAction(LumoOsStopAction action) { s_stopAction.store(action); }

bool Lumo_OsStopHere() {
    return s_stopSignal.load() != 0 && !s_stopEnding.load() && s_stopThread.load() == Lumo_OsThreadSelf();
}

void Lumo_OsStopPoint() {
    if (!Lumo_OsStopHere()) return;
    // Exit handlers may wait for a frame or pump events themselves: the run
    // is ending already, so those stop points let them finish.
    s_stopEnding.store(true);
    const int signal = s_stopSignal.load();
    if (LumoOsStopAction action = s_stopAction.load()) action(signal);
    DefaultStopAction(signal);
}
