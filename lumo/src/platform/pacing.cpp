// Host frame pacing: the console's vertical blank on the host. Each
// Lumo_VideoVSync(0) presents the finished frame, pumps the window's events and
// waits for the next blank, at the console's rate times the game speed.
//
// The vertical-blank count is derived from wall time, not from presented
// frames, so a slow frame never slows the game clock (the limitless mode is the
// exception: there every paced frame is one blank). Every change that alters
// the count formula (speed, vsync mode, a host pause) first reads the current
// count and re-bases the formula on it, so the count never jumps.
#define LUMO_LOG_FILE "lumo/src/platform/pacing"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>

#include "lumo/kernel.h"
#include "lumo/log.h"
#include "platform/audio.h"
#include "platform/host_frame.h"
#include "platform/overlay.h"
#include "platform/render/gpu_internal.h"
#include "platform/timing.h"
#include "platform/video.h"

// ------------------------------------------------------------ shared state --

double target_frame_rate = 59.94;
double target_frame_time_us = 1000000.0 / 59.94;
double drift_compensation = 0.0;
uint64_t last_frame_time = 0;
uint64_t finish_time = 0;
bool present_skip = false;
bool frame_presented = false;

namespace {

constexpr double kDriftLimitUs = 5000.0;
// Below this the limiter does not wait at all: the wake-up would cost more.
constexpr double kMinimumWaitUs = 100.0;
// The OS sleep ends this much before the target; the rest is spun.
constexpr double kSpinMarginUs = 1000.0;

// ------------------------------------------------------------ host clock --

uint64_t HostPerfCounter() { return SDL_GetPerformanceCounter(); }
uint64_t HostPerfFrequency() { return SDL_GetPerformanceFrequency(); }

// Nanoseconds since the first reading, from the performance counter.
uint64_t HostWallNs() {
    static const uint64_t first = SDL_GetPerformanceCounter();
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    const uint64_t ticks = SDL_GetPerformanceCounter() - first;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ticks) * 1000000000u / frequency);
}

void HostSleepUs(uint64_t us) {
    timespec request{static_cast<time_t>(us / 1000000u), static_cast<long>((us % 1000000u) * 1000u)};
    // A signal only shortens the sleep: the spin that follows reaches the
    // target anyway, but finishing the sleep keeps the spin short.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &request) == EINTR) {
    }
}

constexpr PacingClock kHostClock{HostPerfCounter, HostPerfFrequency, HostWallNs, HostSleepUs};
PacingClock s_clock = kHostClock;

// The refresh rate of the window's display, or of the primary display
// without a window; 0 when it cannot be read.
double HostRefreshHz() {
    int display = 0;
    if (SDL_Window* window = Lumo_GetWindow_SDL3()) {
        display = SDL_GetWindowDisplayIndex(window);
        if (display < 0) return 0.0;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0.0;
    return static_cast<double>(mode.refresh_rate);
}

double (*s_refresh_hz)() = HostRefreshHz;
bool (*s_set_driver_vsync)(bool) = PlatformBackend_SetDriverVsync;

// ---------------------------------------------------------- pacing state --

uint32_t game_speed = 1;
LumoVsyncMode vsync_mode = LUMO_VSYNC_AUTO;
bool use_driver_vsync = false;
double driver_frame_time_us = 0.0;
uint64_t perf_frequency = 0;
uint32_t last_vsync_us = 0;
int32_t vblank_clock_offset = 0;
uint32_t limitless_vblank_base = 0;
uint64_t limitless_frame_base = 0;
int host_clock_pause_depth = 0;
uint32_t host_clock_pause_count = 0;
uint64_t last_present_time = 0;
bool driver_submit_valid = false;
uint64_t last_driver_submit = 0;
LumoVideoStats gpu_stats{};

uint64_t Frequency() {
    if (perf_frequency == 0) perf_frequency = s_clock.perf_frequency();
    return perf_frequency != 0 ? perf_frequency : 1;
}

// Microseconds from counter `from` to counter `to` (negative when earlier).
double TicksToUs(uint64_t from, uint64_t to) {
    const double ticks =
        to >= from ? static_cast<double>(to - from) : -static_cast<double>(from - to);
    return ticks * 1000000.0 / static_cast<double>(Frequency());
}

uint64_t UsToTicks(double us) {
    if (us <= 0.0) return 0;
    return static_cast<uint64_t>(std::llround(us * static_cast<double>(Frequency()) / 1000000.0));
}

uint32_t WallUs() { return static_cast<uint32_t>(s_clock.wall_ns() / 1000u); }

// The count's time-derived part: wall nanoseconds x rate x speed / 1e9.
int64_t TimeBlanks(uint64_t wall_ns, uint32_t speed) {
    return static_cast<int64_t>(
        std::floor(static_cast<double>(wall_ns) * target_frame_rate * static_cast<double>(speed) / 1e9));
}

uint32_t CurrentCount(uint64_t wall_ns) {
    if (host_clock_pause_depth > 0) return host_clock_pause_count;
    if (vsync_mode == LUMO_VSYNC_LIMITLESS) {
        return limitless_vblank_base + static_cast<uint32_t>(gpu_stats.total_frames - limitless_frame_base);
    }
    return static_cast<uint32_t>(TimeBlanks(wall_ns, game_speed) + vblank_clock_offset);
}

// Makes the time-derived count equal `count` at `wall_ns`.
void RebaseClock(uint32_t count, uint64_t wall_ns) {
    vblank_clock_offset = static_cast<int32_t>(count - static_cast<uint32_t>(TimeBlanks(wall_ns, game_speed)));
}

// Sleeps to 1 ms short of `target` (a performance counter), then spins.
void SleepAndSpinUntil(uint64_t target) {
    const uint64_t now = s_clock.perf_counter();
    if (now >= target) return;
    const double wait_us = TicksToUs(now, target);
    if (wait_us > kSpinMarginUs) s_clock.sleep_us(static_cast<uint64_t>(wait_us - kSpinMarginUs));
    while (s_clock.perf_counter() < target) {
    }
}

// Frame timing starts afresh from now: nothing before it counts as a slow
// or fast frame.
void RestartFrameTiming() {
    drift_compensation = 0.0;
    last_frame_time = finish_time = Pacing_Now();
    last_vsync_us = WallUs();
}

void PaceFrame() {
    // A reset asked for by the event code (display mode change, another
    // display, back from the background): the previous frame's timing means
    // nothing any more, and the monitor may be another.
    if (SDL_AtomicCAS(&timing_reset_requested, 1, 0)) {
        RestartFrameTiming();
        if (Lumo_GetWindow_SDL3() != nullptr) ConfigureVSync(target_frame_rate);
    }

    // Above speed 1 frames come faster than the monitor; presenting each one
    // with driver vsync would block on the monitor and slow the game.
    bool skip = false;
    if (game_speed > 1 && use_driver_vsync) {
        const uint64_t now = Pacing_Now();
        if (last_present_time != 0 && TicksToUs(last_present_time, now) < 0.75 * target_frame_time_us) {
            skip = true;
        } else {
            last_present_time = now;
        }
    }

    frame_presented = false;
    present_skip = skip;
    PlatformBackend_Present();
    present_skip = false;

    PollEvents();

    const double elapsed = TicksToUs(last_frame_time, Pacing_Now());
    if (use_driver_vsync && frame_presented && game_speed == 1 && driver_frame_time_us > 0.0 &&
        vsync_mode != LUMO_VSYNC_LIMITLESS) {
        // The present already waited for the monitor; only a present that
        // returned early (a compositor not honouring the interval) is held.
        if (driver_frame_time_us - elapsed > 0.0) SleepAndSpinUntil(last_frame_time + UsToTicks(driver_frame_time_us));
        drift_compensation = 0.0;
    } else if (vsync_mode != LUMO_VSYNC_LIMITLESS) {
        const double target = target_frame_time_us / static_cast<double>(game_speed);
        const double wait = target - elapsed + drift_compensation;
        if (wait > kMinimumWaitUs) SleepAndSpinUntil(last_frame_time + UsToTicks(target + drift_compensation));
        // A tenth of each error is carried into the next wait, which absorbs
        // the sleep's systematic lateness without chasing single slow frames.
        const double frame_time = TicksToUs(last_frame_time, Pacing_Now());
        drift_compensation =
            std::clamp(drift_compensation - 0.1 * (frame_time - target), -kDriftLimitUs, kDriftLimitUs);
    }

    const uint64_t now = Pacing_Now();
    gpu_stats.last_frame_time_us = TicksToUs(last_frame_time, now);
    gpu_stats.last_draw_time_us = TicksToUs(last_frame_time, finish_time);
    last_frame_time = now;
    gpu_stats.total_frames += 1;
    gpu_stats.using_driver_vsync = use_driver_vsync ? 1 : 0;
    gpu_stats.target_frame_time_us = target_frame_time_us / static_cast<double>(game_speed);

    Sdl3Audio_VBlank(is_pal ? 1 : 0);
    last_vsync_us = WallUs();
}

}  // namespace

// ------------------------------------------------------------ test seams --

void Pacing_SetClockForTest(const PacingClock* clock) {
    s_clock = clock != nullptr ? *clock : kHostClock;
    perf_frequency = 0;
}

void Pacing_SetRefreshRateForTest(double (*refresh_hz)()) {
    s_refresh_hz = refresh_hz != nullptr ? refresh_hz : HostRefreshHz;
}

void Pacing_SetDriverVsyncForTest(bool (*set_driver_vsync)(bool enable)) {
    s_set_driver_vsync = set_driver_vsync != nullptr ? set_driver_vsync : PlatformBackend_SetDriverVsync;
}

void Pacing_ResetForTest() {
    if (host_clock_pause_depth > 0) Lumo_KernelPauseHostClock(0);
    if (game_speed != 1) {
        Lumo_KernelSetHostClockSpeed(1);
        Sdl3Audio_SetSpeed(1);
    }
    target_frame_rate = 59.94;
    target_frame_time_us = 1000000.0 / 59.94;
    drift_compensation = 0.0;
    present_skip = false;
    frame_presented = false;
    game_speed = 1;
    vsync_mode = LUMO_VSYNC_AUTO;
    use_driver_vsync = false;
    driver_frame_time_us = 0.0;
    perf_frequency = 0;
    vblank_clock_offset = 0;
    limitless_vblank_base = 0;
    limitless_frame_base = 0;
    host_clock_pause_depth = 0;
    host_clock_pause_count = 0;
    last_present_time = 0;
    driver_submit_valid = false;
    last_driver_submit = 0;
    gpu_stats = LumoVideoStats{};
    last_frame_time = finish_time = Pacing_Now();
    last_vsync_us = WallUs();
}

// ------------------------------------------------------------ the clock --

uint64_t Pacing_Now() { return s_clock.perf_counter(); }

bool HostClockPaused() { return host_clock_pause_depth > 0; }

// ---------------------------------------------------------- driver vsync --

void ConfigureVSync(double target_fps) {
    driver_submit_valid = false;
    driver_frame_time_us = 0.0;

    if (vsync_mode == LUMO_VSYNC_OFF || vsync_mode == LUMO_VSYNC_LIMITLESS) {
        s_set_driver_vsync(false);
        use_driver_vsync = false;
        if (vsync_mode == LUMO_VSYNC_OFF) {
            LUMO_LOGI("vsync forced OFF (frame limiter)");
        } else {
            LUMO_LOGI("vsync forced OFF, internal frame limiter disabled");
        }
        return;
    }

    double refresh = s_refresh_hz();
    if (!(refresh > 0.0)) refresh = 60.0;

    if (vsync_mode == LUMO_VSYNC_ON) {
        use_driver_vsync = s_set_driver_vsync(true);
        if (use_driver_vsync) driver_frame_time_us = 1000000.0 / refresh;
        LUMO_LOGI("vsync forced ON (driver VSync)");
        return;
    }

    // Auto: the monitor paces the game only when its period is within 5 % of
    // the console's; otherwise the game would run fast or slow.
    const bool matches = std::fabs(1.0 / refresh - 1.0 / target_fps) < 0.05 * (1.0 / target_fps);
    if (matches && s_set_driver_vsync(true)) {
        use_driver_vsync = true;
        driver_frame_time_us = 1000000.0 / refresh;
        LUMO_LOGI("detected %.2f Hz monitor, use driver VSync", refresh);
    } else {
        s_set_driver_vsync(false);
        use_driver_vsync = false;
        LUMO_LOGI("detected %.2f Hz monitor but targeting %.2f, use frame limiter", refresh, target_fps);
    }
}

void PaceDriverPresent() {
    if (!use_driver_vsync || game_speed != 1 || vsync_mode == LUMO_VSYNC_LIMITLESS || driver_frame_time_us <= 0.0) {
        driver_submit_valid = false;
        return;
    }
    // Presents are held one monitor period apart, so a driver that queues
    // frames instead of blocking cannot run ahead.
    if (driver_submit_valid) SleepAndSpinUntil(last_driver_submit + UsToTicks(driver_frame_time_us));
    last_driver_submit = Pacing_Now();
    driver_submit_valid = true;
}

// -------------------------------------------------------------- start-up --

void Sdl3Common_TimingInit() {
    perf_frequency = s_clock.perf_frequency();
    last_vsync_us = WallUs();
    last_frame_time = finish_time = Pacing_Now();
    SDL_AtomicSet(&quit_requested, 0);
    SDL_AtomicSet(&app_in_background, 0);
    SDL_AtomicSet(&timing_reset_requested, 0);
    SDL_AtomicSet(&resume_audio_on_foreground, 0);
    // Once: the watch may survive a platform restart (or not, when the event
    // subsystem was shut down), so any earlier one goes first.
    SDL_DelEventWatch(Sdl3Common_AppEventWatch, nullptr);
    SDL_AddEventWatch(Sdl3Common_AppEventWatch, nullptr);
    drift_compensation = 0.0;
    target_frame_rate = 59.94;
    target_frame_time_us = 1000000.0 / 59.94;
    ConfigureVSync(59.94);
}

// ------------------------------------------------------------ interface --

int Lumo_VideoVSync(int mode) {
    const uint64_t wall_ns = s_clock.wall_ns();
    if (mode < 0) return static_cast<int>(CurrentCount(wall_ns));
    const uint32_t since = (static_cast<uint32_t>(wall_ns / 1000u) - last_vsync_us) / 64u;
    if (mode == 0) PaceFrame();
    return static_cast<int>(since & 0xFFFFu);
}

int Lumo_VideoSetVsyncMode(int mode) {
    if (mode < LUMO_VSYNC_AUTO || mode > LUMO_VSYNC_LIMITLESS) return -1;
    const uint64_t wall_ns = s_clock.wall_ns();
    const uint32_t count = CurrentCount(wall_ns);
    vsync_mode = static_cast<LumoVsyncMode>(mode);
    if (vsync_mode == LUMO_VSYNC_LIMITLESS) {
        limitless_vblank_base = count;
        limitless_frame_base = gpu_stats.total_frames;
    } else {
        RebaseClock(count, wall_ns);
    }
    if (Lumo_GetWindow_SDL3() != nullptr) ConfigureVSync(target_frame_rate);
    return 0;
}

int Lumo_VideoGetVsyncMode() { return vsync_mode; }

int Lumo_VideoSetSpeed(uint32_t speed) {
    if (speed < 1 || speed > 4) return -1;
    if (speed == game_speed) return 0;
    const uint64_t wall_ns = s_clock.wall_ns();
    const uint32_t count = CurrentCount(wall_ns);
    game_speed = speed;
    if (vsync_mode != LUMO_VSYNC_LIMITLESS && host_clock_pause_depth == 0) RebaseClock(count, wall_ns);
    Lumo_KernelSetHostClockSpeed(static_cast<int>(speed));
    Sdl3Audio_SetSpeed(speed);
    drift_compensation = 0.0;
    last_present_time = 0;
    last_frame_time = Pacing_Now();
    return 0;
}

uint32_t Lumo_VideoGetSpeed() { return game_speed; }

void Lumo_PauseHostClock_SDL3(int paused) {
    if (paused) {
        if (host_clock_pause_depth == 0) {
            host_clock_pause_count = CurrentCount(s_clock.wall_ns());
            Lumo_KernelPauseHostClock(1);
        }
        ++host_clock_pause_depth;
        return;
    }
    if (host_clock_pause_depth == 0) return;
    if (--host_clock_pause_depth > 0) return;
    Lumo_KernelPauseHostClock(0);
    if (vsync_mode == LUMO_VSYNC_LIMITLESS) {
        limitless_vblank_base = host_clock_pause_count;
        limitless_frame_base = gpu_stats.total_frames;
    } else {
        RebaseClock(host_clock_pause_count, s_clock.wall_ns());
    }
    RestartFrameTiming();
}

int Lumo_VideoStats(LumoVideoStats* stats) {
    if (stats == nullptr || !is_platform_initialized) return -1;
    *stats = gpu_stats;
    return 0;
}
