// OS primitives over POSIX and the standard library, and the device path
// mapping of the memory cards.
#define LUMO_LOG_FILE "lumo/src/lumo/os"

#include "lumo/os.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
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
