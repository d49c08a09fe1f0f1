// OS primitives, the log sink and the device path mapping.
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "lumo/log.h"
#include "lumo/os.h"
#include "temp_dir.h"

namespace {

bool IsDir(const char* path) {
    struct stat st{};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(LumoLog, LineFormatLevelsAndPriorities) {
    LogCapture log;
    struct Case {
        int level;
        SDL_LogPriority priority;
        const char* text;
    };
    const Case cases[] = {
        {LUMO_LOG_DEBUG, SDL_LOG_PRIORITY_DEBUG, "[D][lumo/src/lumo/kernel:12][Fn] x=7"},
        {LUMO_LOG_INFO, SDL_LOG_PRIORITY_INFO, "[I][lumo/src/lumo/kernel:12][Fn] x=7"},
        {LUMO_LOG_WARN, SDL_LOG_PRIORITY_WARN, "[W][lumo/src/lumo/kernel:12][Fn] x=7"},
        {LUMO_LOG_ERROR, SDL_LOG_PRIORITY_ERROR, "[E][lumo/src/lumo/kernel:12][Fn] x=7"},
    };
    for (const auto& c : cases) lumo_log(c.level, "lumo/src/lumo/kernel", 12, "Fn", "x=%d", 7);
    lumo_log(4, "lumo/src/lumo/kernel", 12, "Fn", "dropped");
    lumo_log(-1, "lumo/src/lumo/kernel", 12, "Fn", "dropped");
    const auto lines = log.Lines();
    // Debug lines are shown too: the first line turned them on.
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].text, cases[i].text);
        EXPECT_EQ(lines[i].priority, cases[i].priority);
    }
}

TEST(LumoLog, MessageIsCutAt1023Characters) {
    LogCapture log;
    const std::string big(2000, 'm');
    lumo_log(LUMO_LOG_INFO, "f", 1, "g", "%s|", big.c_str());
    lumo_log(LUMO_LOG_INFO, "f", 1, "g", "%s", std::string(1023, 'k').c_str());
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[I][f:1][g] " + std::string(1023, 'm'));
    EXPECT_EQ(lines[1].text, "[I][f:1][g] " + std::string(1023, 'k'));
}

TEST(LumoOs, AdjustPathMapsCardDevicesAndCutsLongNames) {
    TempWorkDir dir;
    struct Case {
        const char* src;
        const char* dst;
        int ret;
        const char* folder;  // created by the mapping, or null
    };
    const Case cases[] = {
        {"bu00:BASAVE01", "bu00/BASAVE01", 8, "bu00"},
        {"bu10:", "bu10/", 0, "bu10"},
        {"bu00:*", "bu00/", 0, "bu00"},
        {"bu00:abcdefghijklmnopqrstuvwxyz01234", "bu00/abcdefghijklmnopqrst", 31, "bu00"},
        {"cdrom:\\DATA.BIN;1", "cdrom:\\DATA.BIN;1", 10, nullptr},
        {"plain/path/file", "plain/path/file", 4, nullptr},
        {"bu0", "bu0", 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        char dst[256];
        std::memset(dst, 'z', sizeof dst);
        EXPECT_EQ(Lumo_AdjustPath(dst, c.src, sizeof dst), c.ret);
        EXPECT_STREQ(dst, c.dst);
        if (c.folder) {
            EXPECT_TRUE(IsDir(c.folder));
        }
    }
    EXPECT_FALSE(IsDir("cdrom"));
    // A small buffer still ends terminated.
    char small[8];
    Lumo_AdjustPath(small, "bu00:LONGNAME", sizeof small);
    EXPECT_STREQ(small, "bu00/LO");
}

int HostMapping(char* dst, const char* src, size_t maxlen) {
    if (std::strncmp(src, "bu", 2) != 0) return -1;
    return std::snprintf(dst, maxlen, "home/memory-cards/%.4s/%s", src, src + 5);
}

TEST(LumoOs, HostHookMapsWhatItHandlesAndTheRestGetsTheDefault) {
    TempWorkDir dir;
    Lumo_AdjustPathCB(HostMapping);
    char dst[256];
    EXPECT_EQ(Lumo_AdjustPath(dst, "bu10:ABCDEFGHIJKLMNOPQRSTUVWXY", sizeof dst), 25);
    EXPECT_STREQ(dst, "home/memory-cards/bu10/ABCDEFGHIJKLMNOPQRST");
    EXPECT_FALSE(IsDir("bu10"));  // the host's folders, not the default ones
    EXPECT_EQ(Lumo_AdjustPath(dst, "other", sizeof dst), 5);
    EXPECT_STREQ(dst, "other");
    Lumo_AdjustPathCB(nullptr);
}

TEST(LumoOs, JoinPathPutsExactlyOneSlashBetween) {
    struct Case {
        const char* left;
        const char* right;
        size_t maxlen;
        const char* joined;  // null: refused
    };
    const Case cases[] = {
        {"a/", "/b", 64, "a/b"}, {"a", "b", 64, "a/b"},       {"a/", "b", 64, "a/b"},
        {"a", "/b", 64, "a/b"},  {"abc", "defgh", 7, "abc/de"}, {"abcdef", "g", 7, nullptr},
        {"abcde", "g", 7, "abcde/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " + " + c.right);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.left);
        char* r = Lumo_JoinPath(buf, c.right, c.maxlen);
        if (c.joined == nullptr) {
            EXPECT_EQ(r, nullptr);
            EXPECT_STREQ(buf, c.left);
        } else {
            EXPECT_EQ(r, buf);
            EXPECT_STREQ(buf, c.joined);
        }
    }
}

// Rings `bell` once `after` has passed, unless it is ended before: a hang
// guard that turns a wait that would never end into one that ends late.
class RingAfter {
public:
    RingAfter(LumoOsBell* bell, std::chrono::seconds after)
        : thread_([this, bell, after] {
              std::unique_lock<std::mutex> lock(m_);
              if (!cv_.wait_for(lock, after, [this] { return done_; })) {
                  rang_ = true;
                  Lumo_OsBellRing(bell);
              }
          }) {}
    ~RingAfter() {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    // Whether the guard had to ring: the wait it guarded did not end by itself.
    bool rang() const { return rang_.load(); }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> rang_{false};
    std::thread thread_;
};

TEST(LumoOs, BellHoldsOneWakeUpAndTimesOut) {
    // Bells live as long as the process, as the kernel's do.
    static LumoOsBell* const bell = Lumo_OsBellCreate();
    ASSERT_NE(bell, nullptr);
    EXPECT_FALSE(Lumo_OsBellRungForTest(bell));
    Lumo_OsBellRing(bell);
    Lumo_OsBellRing(bell);
    EXPECT_TRUE(Lumo_OsBellRungForTest(bell));
    // The rings wake this wait, which has no limit of its own: were they
    // lost, only the guard would end it, and it says so.
    {
        RingAfter guard(bell, std::chrono::seconds(60));
        Lumo_OsBellWait(bell, 0xFFFFFFFFu);
        EXPECT_FALSE(guard.rang()) << "the rings did not wake the wait";
    }
    // The second ring did not pile up: the wait took the only wake-up.
    EXPECT_FALSE(Lumo_OsBellRungForTest(bell));
    // With nothing rung, a wait runs out its time: the monotonic clock has
    // passed at least the 30 ms however fast or slow the machine is.
    const auto t1 = std::chrono::steady_clock::now();
    Lumo_OsBellWait(bell, 30'000);
    EXPECT_GE(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(30));
    // Only the low 32 bits count: this is a 1 ms wait, not a 49-day one.
    // Should it wait on, a guard rings the bell after a minute and says so.
    {
        RingAfter guard(bell, std::chrono::seconds(60));
        Lumo_OsBellWait(bell, (uint64_t{1} << 32) + 1000);
        EXPECT_FALSE(guard.rang()) << "the wait took the timeout's high bits";
    }
    Lumo_OsBellWait(bell, 0);  // a guard's late ring, if any
}

TEST(LumoOs, ThreadsRunDetachedAndWakeAWaiter) {
    // One bell for every run of the test: a bell is never destroyed, and the
    // detached thread may still be ringing it when the wait returns.
    static LumoOsBell* const s_bell = Lumo_OsBellCreate();
    static std::atomic<uint64_t> s_id{0};
    ASSERT_NE(s_bell, nullptr);
    s_id.store(0);
    ASSERT_EQ(Lumo_OsThreadStart(
                  [] {
                      s_id.store(Lumo_OsThreadSelf());
                      Lumo_OsBellRing(s_bell);
                  },
                  "lumo_test_thread"),
              0);
    Lumo_OsBellWait(s_bell, 0xFFFFFFFFu);
    EXPECT_NE(s_id.load(), 0u);
    EXPECT_NE(s_id.load(), Lumo_OsThreadSelf());
}

TEST(LumoOs, StartHookRunsOnTheNewThreadBeforeItsFunction) {
    static LumoOsBell* const s_bell = Lumo_OsBellCreate();
    static std::atomic<uint64_t> s_hook_thread{0};
    static std::atomic<int> s_hook_ran_first{0};
    ASSERT_NE(s_bell, nullptr);
    s_hook_thread.store(0);
    s_hook_ran_first.store(0);
    Lumo_OsSetThreadStartHook([] { s_hook_thread.store(Lumo_OsThreadSelf()); });
    ASSERT_EQ(Lumo_OsThreadStart(
                  [] {
                      s_hook_ran_first.store(s_hook_thread.load() == Lumo_OsThreadSelf() ? 1 : 0);
                      Lumo_OsBellRing(s_bell);
                  },
                  "lumo_hook_test"),
              0);
    Lumo_OsBellWait(s_bell, 0xFFFFFFFFu);
    Lumo_OsSetThreadStartHook(nullptr);
    EXPECT_EQ(s_hook_ran_first.load(), 1);
}

// Microseconds of the monotonic clock: a reading lies between two readings
// of that clock taken around it, however long the calls take.
uint64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

TEST(LumoOs, ClockIsMonotonicAndInjectable) {
    const uint64_t before = MonotonicUs();
    const uint64_t a = Lumo_OsNowUs();
    const uint64_t b = Lumo_OsNowUs();
    const uint64_t after = MonotonicUs();
    EXPECT_LE(before, a);
    EXPECT_LE(a, b);
    EXPECT_LE(b, after);
    Lumo_OsSetClockForTest([]() -> uint64_t { return 42; });
    EXPECT_EQ(Lumo_OsNowUs(), 42u);
    Lumo_OsSetClockForTest(nullptr);
    const uint64_t back = Lumo_OsNowUs();
    EXPECT_GE(back, after);
    EXPECT_LE(back, MonotonicUs());
}

}  // namespace
