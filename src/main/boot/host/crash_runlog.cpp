// The logs folder, the run log and the output capture (see crash_runlog.h).
#include "boot/host/crash_runlog.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot/host/crash_report.h"
#include "boot/host/host_fs.h"
#include "platform/paths.h"

namespace {

constexpr const char* kVersion = kCrashVersion;
constexpr size_t kForwardChunk = 4096;
constexpr size_t kCopyPiece = 65536;
constexpr size_t kHomeMax = 4096;

struct Capture {
    int log = -1;
    size_t log_size = 0;
    char log_path[PATH_MAX] = {};
    int pipes[2] = {-1, -1};
    int console[2] = {-1, -1};
    pthread_t forwarders[2] = {};
    bool forwarding[2] = {false, false};
    std::atomic<int> busy{0};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    char tail[kCrashTailSize] = {};
    size_t tail_pos = 0;
    bool tail_wrapped = false;
    int (*report_written)() = nullptr;
    void (*drop_emergency)() = nullptr;
};
Capture s_crash;

// The home folder as taken at install, and its partial-match table: the copy
// in a report is scanned one byte at a time with no room to look back.
char s_home[kHomeMax + 1] = {};
size_t s_home_len = 0;
size_t s_home_fail[kHomeMax + 1] = {};

void SleepMs(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Writes all of it, ignoring failures: a lost console or log must not stop
// the capture.
void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Appends to `out` of `cap` bytes at `*len`; 0 when it does not fit.
int Append(char* out, size_t cap, size_t* len, const char* text) {
    const size_t n = strlen(text);
    if (*len + n + 1 > cap) return 0;
    memcpy(out + *len, text, n + 1);
    *len += n;
    return 1;
}

// Makes `path` and its missing parents; 0 when it is a folder in the end.
int MakeFolders(char* path) {
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        const int made = mkdir(path, 0755) == 0 || errno == EEXIST;
        *p = '/';
        if (!made) return -1;
    }
    if (mkdir(path, 0755) != 0 && errno != EEXIST) return -1;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

void TakeHome() {
    s_home_len = 0;
    const char* home = getenv("HOME");
    if (!home) return;
    size_t n = strlen(home);
    while (n > 0 && home[n - 1] == '/') --n;
    // "/" or "" would turn every slash, or nothing, into "~".
    if (n < 2 || n > kHomeMax) return;
    memcpy(s_home, home, n);
    s_home[n] = '\0';
    s_home_len = n;
    s_home_fail[0] = 0;
    s_home_fail[1] = 0;
    size_t k = 0;
    for (size_t i = 1; i < n; ++i) {
        while (k > 0 && s_home[i] != s_home[k]) k = s_home_fail[k];
        if (s_home[i] == s_home[k]) ++k;
        s_home_fail[i + 1] = k;
    }
}

// The copy into a report: bytes pass through with the home folder's text
// turned into "~", buffered in static storage and written to `fd`.
struct HomeMaskingWriter {
    int fd = -1;
    size_t matched = 0;
    char out[8192] = {};
    size_t used = 0;

    void Emit(char c) {
        if (used == sizeof out) Flush();
        out[used++] = c;
    }
    void Flush() {
        WriteAll(fd, out, used);
        used = 0;
    }
    void Put(const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (s_home_len == 0) {
                Emit(c);
                continue;
            }
            for (;;) {
                if (c == s_home[matched]) {
                    if (++matched == s_home_len) {
                        Emit('~');
                        matched = 0;
                    }
                    break;
                }
                if (matched == 0) {
                    Emit(c);
                    break;
                }
                // What was held back stops matching: give out the part that
                // can no longer start a match, keep the rest.
                const size_t keep = s_home_fail[matched];
                for (size_t j = 0; j < matched - keep; ++j) Emit(s_home[j]);
                matched = keep;
            }
        }
    }
    void End() {
        for (size_t j = 0; j < matched; ++j) Emit(s_home[j]);
        matched = 0;
        Flush();
    }
};
// Static: the report's path may not touch the heap, and a 8 KiB buffer is
// better kept off a signal stack.
HomeMaskingWriter s_writer;
char s_piece[kCopyPiece];

// The forwarder thread of one captured stream (its number in `arg`): copies
// the pipe to the console and the run log until the pipe ends.
void* Crash_Forward(void* arg) {
    const int stream = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    const int in = s_crash.pipes[stream];
    char chunk[kForwardChunk];
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s_crash.busy.fetch_add(1);
        if (s_crash.console[stream] >= 0) WriteAll(s_crash.console[stream], chunk, static_cast<size_t>(n));
        Crash_Keep(chunk, static_cast<size_t>(n));
        s_crash.busy.fetch_sub(1);
    }
    return nullptr;
}

bool CapturingNow() { return s_crash.forwarding[0] || s_crash.forwarding[1]; }

// The tail in order of age: from the write position to the end once it has
// wrapped, then from the start to the write position.
template <typename Sink>
void ForEachTailPiece(Sink sink) {
    if (s_crash.tail_wrapped) sink(s_crash.tail + s_crash.tail_pos, kCrashTailSize - s_crash.tail_pos);
    sink(s_crash.tail, s_crash.tail_pos);
}

}  // namespace

int Crash_TryFolder(const char* folder) {
    if (!folder || !*folder) return 0;
    if (mkdir(folder, 0755) != 0 && errno != EEXIST) return 0;
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    char probe[PATH_MAX];
    if (snprintf(probe, sizeof probe, "%s/.write-test", folder) >= static_cast<int>(sizeof probe)) return 0;
    const HostFsOps& fs = Host_Fs();
    const int fd = fs.open(probe, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    fs.close(fd);
    unlink(probe);
    return 1;
}

int Crash_ChooseLogsFolder(char* out, size_t size, char* tried, size_t tried_size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    size_t tried_len = 0;
    if (tried && tried_size > 0) tried[0] = '\0';
    // Notes a folder that was tried, for the line a crash without a report
    // prints; a list too long for `tried` keeps what fits.
    auto note = [&](const char* folder) {
        if (!tried || tried_size == 0) return;
        if (tried_len > 0 && !Append(tried, tried_size, &tried_len, " and ")) return;
        Append(tried, tried_size, &tried_len, folder);
    };
    char path[PATH_MAX];
    size_t len = 0;
    path[0] = '\0';
    char base[PATH_MAX];
    if (Lumo_GetBasePath(base, sizeof base) == 0 && Append(path, sizeof path, &len, base) &&
        Append(path, sizeof path, &len, "logs")) {
        if (Crash_TryFolder(path) && len < size) {
            memcpy(out, path, len + 1);
            return 0;
        }
        note(path);
    }
    len = 0;
    path[0] = '\0';
    // The base-directory rules ignore a relative value: it would put the logs
    // below whatever the working directory happens to be.
    const char* state = getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') {
        if (!Append(path, sizeof path, &len, state)) return -1;
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home) return -1;
        if (!Append(path, sizeof path, &len, home) || !Append(path, sizeof path, &len, "/.local/state")) return -1;
    }
    if (!Append(path, sizeof path, &len, "/Vorlane Nyra")) return -1;
    const size_t parent = len;
    if (!Append(path, sizeof path, &len, "/logs")) return -1;
    path[parent] = '\0';
    const bool made = MakeFolders(path) == 0;
    path[parent] = '/';
    if (!made || !Crash_TryFolder(path) || len >= size) {
        note(path);
        return -1;
    }
    memcpy(out, path, len + 1);
    return 0;
}

int Crash_OpenRunLog(const char* dir, const char* system) {
    TakeHome();
    if (!dir || !*dir) return -1;
    char path[PATH_MAX];
    if (snprintf(path, sizeof path, "%s/%s", dir, kCrashRunLogName) >= static_cast<int>(sizeof path)) return -1;
    const int fd = Host_Fs().open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // A log left by an older run keeps its mode through the truncation.
    fchmod(fd, 0600);
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char first[128];
    const int n = snprintf(first, sizeof first, "Vorlane Nyra %s log, started %04u-%02u-%02u %02u:%02u:%02u\r\n",
                           kVersion, static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                           static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                           static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
    pthread_mutex_lock(&s_crash.lock);
    if (s_crash.log >= 0) close(s_crash.log);
    s_crash.log = fd;
    memcpy(s_crash.log_path, path, sizeof path);
    s_crash.log_size = 0;
    WriteAll(fd, first, static_cast<size_t>(n));
    s_crash.log_size += static_cast<size_t>(n);
    const size_t system_len = system ? strlen(system) : 0;
    WriteAll(fd, system, system_len);
    WriteAll(fd, "\r\n", 2);
    s_crash.log_size += system_len + 2;
    pthread_mutex_unlock(&s_crash.lock);
    return 0;
}

int Crash_Redirect(int stream) {
    if ((stream != 0 && stream != 1) || s_crash.forwarding[stream]) return -1;
    FILE* file = stream == 0 ? stdout : stderr;
    const int target = stream == 0 ? STDOUT_FILENO : STDERR_FILENO;
    fflush(file);
    const int console = fcntl(target, F_GETFD) != -1 ? fcntl(target, F_DUPFD_CLOEXEC, 3) : -1;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
        if (console >= 0) close(console);
        return -1;
    }
    fcntl(p[1], F_SETPIPE_SZ, 65536);
    s_crash.pipes[stream] = p[0];
    s_crash.console[stream] = console;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    size_t stack = 65536;
    if (stack < static_cast<size_t>(PTHREAD_STACK_MIN)) stack = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attr, stack);
    const int started = pthread_create(&s_crash.forwarders[stream], &attr, Crash_Forward,
                                       reinterpret_cast<void*>(static_cast<intptr_t>(stream)));
    pthread_attr_destroy(&attr);
    if (started != 0) {
        close(p[0]);
        close(p[1]);
        if (console >= 0) close(console);
        s_crash.pipes[stream] = -1;
        s_crash.console[stream] = -1;
        return -1;
    }
    if (dup2(p[1], target) < 0) {
        // The forwarder sees the pipe end and stops.
        close(p[1]);
        pthread_join(s_crash.forwarders[stream], nullptr);
        close(p[0]);
        if (console >= 0) close(console);
        s_crash.pipes[stream] = -1;
        s_crash.console[stream] = -1;
        return -1;
    }
    close(p[1]);
    setvbuf(file, nullptr, _IONBF, 0);
    s_crash.forwarding[stream] = true;
    return 0;
}

void Crash_Keep(const char* bytes, size_t count) {
    pthread_mutex_lock(&s_crash.lock);
    if (s_crash.log >= 0) {
        if (s_crash.log_size + count > kCrashRunLogLimit) {
            const int log = s_crash.log;
            if (lseek(log, 0, SEEK_SET) != 0 || ftruncate(log, 0) != 0) {
                // A log that cannot be cut keeps growing; the tail has the bytes anyway.
            }
            WriteAll(log, kCrashRestartLine, sizeof kCrashRestartLine - 1);
            size_t written = sizeof kCrashRestartLine - 1;
            ForEachTailPiece([&](const char* data, size_t size) {
                WriteAll(log, data, size);
                written += size;
            });
            s_crash.log_size = written;
        }
        WriteAll(s_crash.log, bytes, count);
        s_crash.log_size += count;
    }
    while (count > 0) {
        size_t n = kCrashTailSize - s_crash.tail_pos;
        if (n > count) n = count;
        memcpy(s_crash.tail + s_crash.tail_pos, bytes, n);
        bytes += n;
        count -= n;
        s_crash.tail_pos += n;
        if (s_crash.tail_pos == kCrashTailSize) {
            s_crash.tail_pos = 0;
            s_crash.tail_wrapped = true;
        }
    }
    pthread_mutex_unlock(&s_crash.lock);
}

void Crash_SetFinishHooks(int (*report_written)(), void (*drop_emergency)()) {
    s_crash.report_written = report_written;
    s_crash.drop_emergency = drop_emergency;
}

void Crash_Finish() {
    fflush(stdout);
    fflush(stderr);
    if (CapturingNow()) {
        SleepMs(50);
        for (int i = 0; i < 90 && s_crash.busy.load() != 0; ++i) SleepMs(5);
    }
    const bool written = s_crash.report_written && s_crash.report_written();
    pthread_mutex_lock(&s_crash.lock);
    if (s_crash.log >= 0 && !written) {
        close(s_crash.log);
        s_crash.log = -1;
        unlink(s_crash.log_path);
    }
    pthread_mutex_unlock(&s_crash.lock);
    if (!written && s_crash.drop_emergency) s_crash.drop_emergency();
}

void Crash_WaitForForwarders() {
    if (!CapturingNow()) return;
    SleepMs(50);
    for (int i = 0; i < 50 && s_crash.busy.load() != 0; ++i) SleepMs(5);
}

void Crash_AppendRunLog(int fd) {
    s_writer.fd = fd;
    s_writer.matched = 0;
    s_writer.used = 0;
    const int in = s_crash.log_path[0] ? Host_Fs().open(s_crash.log_path, O_RDONLY | O_CLOEXEC, 0) : -1;
    if (in >= 0) {
        WriteAll(fd, "\r\n== Log of this run ==\r\n", 25);
        for (;;) {
            const ssize_t n = ::read(in, s_piece, sizeof s_piece);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            s_writer.Put(s_piece, static_cast<size_t>(n));
        }
        s_writer.End();
        close(in);
    }
    bool locked = false;
    for (int i = 0; i < 50; ++i) {
        if (pthread_mutex_trylock(&s_crash.lock) == 0) {
            locked = true;
            break;
        }
        SleepMs(2);
    }
    if (in < 0 && (s_crash.tail_wrapped || s_crash.tail_pos > 0)) {
        WriteAll(fd, "\r\n== End of the log ==\r\n", 24);
        ForEachTailPiece([](const char* data, size_t size) { s_writer.Put(data, size); });
        s_writer.End();
    }
    if (s_crash.log >= 0) {
        close(s_crash.log);
        s_crash.log = -1;
        unlink(s_crash.log_path);
    }
    if (locked) pthread_mutex_unlock(&s_crash.lock);
}

int Crash_Capturing() { return CapturingNow() ? 1 : 0; }

int Crash_ConsoleFd(int stream) {
    if (stream != 0 && stream != 1) return -1;
    return s_crash.console[stream];
}

void Crash_ResetRunLogForTest() {
    for (int stream = 0; stream < 2; ++stream) {
        if (!s_crash.forwarding[stream]) continue;
        fflush(stream == 0 ? stdout : stderr);
        const int target = stream == 0 ? STDOUT_FILENO : STDERR_FILENO;
        // Putting the original back closes the pipe's last write end.
        if (s_crash.console[stream] >= 0)
            dup2(s_crash.console[stream], target);
        else
            close(target);
        pthread_join(s_crash.forwarders[stream], nullptr);
        close(s_crash.pipes[stream]);
        if (s_crash.console[stream] >= 0) close(s_crash.console[stream]);
        s_crash.pipes[stream] = -1;
        s_crash.console[stream] = -1;
        s_crash.forwarding[stream] = false;
        setvbuf(stream == 0 ? stdout : stderr, nullptr, stream == 0 ? _IOLBF : _IONBF, 0);
    }
    pthread_mutex_lock(&s_crash.lock);
    if (s_crash.log >= 0) close(s_crash.log);
    s_crash.log = -1;
    s_crash.log_size = 0;
    s_crash.log_path[0] = '\0';
    s_crash.tail_pos = 0;
    s_crash.tail_wrapped = false;
    pthread_mutex_unlock(&s_crash.lock);
    s_crash.report_written = nullptr;
    s_crash.drop_emergency = nullptr;
    s_home_len = 0;
    s_home[0] = '\0';
}
