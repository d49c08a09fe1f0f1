// The automation harness of headless runs: counts vertical blanks, applies the
// scheduled pad input and diagnostic hit-point changes, triggers the test
// crash, writes the audio, video-memory and rendered-frame dumps, and at each
// stop point prints the state line and reads the controller's next command.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "boot/host/host_fs.h"
#include "cdrom/game_image.h"
#include "entity/entity.h"
#include "field/harness.h"
#include "libgpu/libgpu.h"
#include "lumo/log.h"
#include "lumo/os.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/video.h"

int32_t g_BootHostActive;
uint32_t g_BootHostVBlankLimit;
uint32_t g_BootHostControlAt;
uint32_t g_BootHostCrashAt;
int32_t g_BootHostCrashAbort;
const char* g_BootHostVramPath;
const char* g_BootHostFramePath;
BootHostPadEvent* g_BootHostPadEvents;
uint32_t g_BootHostPadEventCount;
BootHostHealthEvent* g_BootHostHealthEvents;
uint32_t g_BootHostHealthEventCount;
uint32_t g_BootHostHealthApplied;
void (*g_BootHostGraphicsOptions)(int geometry, int antialiasing, int filtering);
void (*g_BootHostHdOptions)(int enabled, const char* name);
int (*g_BootHostModRow)(const char* path, int value);
int (*g_BootHostModAction)(const char* path);
const char* g_BootHostAudioPath;
uint32_t g_BootHostSaveAt;
uint32_t g_BootHostVBlankCount;
FILE* g_BootHostAudioFile;

namespace {

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr size_t kVramBytes = static_cast<size_t>(kVramWidth) * kVramHeight * 2;
// Bytes of a command line before its line feed; a longer line is refused.
constexpr size_t kMaxCommandBytes = 1022;
constexpr uint32_t kOptionSettleFrames = 8;
constexpr int kAudioBatchFrames = 1024;
// The player's combatant record: current hit points and their maximum.
constexpr size_t kStateHitPointsOffset = 0x0C;
constexpr size_t kStateMaxHitPointsOffset = 0x20;

alignas(16) uint16_t s_VramDump[kVramWidth * kVramHeight];

// The sound trace's logs: rings of the last kHostDiscReadsKept reads and the
// last kHostDriverMessagesKept queued driver messages.
BootHostDiscRead s_DiscReads[kHostDiscReadsKept];
uint64_t s_DiscReadCount;
BootHostDriverMessage s_DriverMessages[kHostDriverMessagesKept];
uint64_t s_DriverMessageCount;
CdImageReader s_ImageReader;
bool s_SoundTraceInstalled;
HostFrameSource s_FrameSource = Lumo_VideoAllocRenderedFrame;


[[noreturn]] void Fail(const char* message) {
    std::fflush(stdout);
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::exit(2);
}

[[noreturn]] void Finish() {
    std::fflush(stdout);
    std::exit(0);
}

// The run was asked to stop (SIGTERM or SIGINT, recorded by the console
// layer): one line, and the shell's status for a process ended by that
// signal, so a controller can tell the stop from a finished run (0), a
// harness failure (2) and a crash (3).
[[noreturn]] void StopHeadlessRun(int signal) {
    std::fflush(stdout);
    std::fprintf(stderr, "Stopped by signal %d at VBlank %u\n", signal, g_BootHostVBlankCount);
    std::fflush(stderr);
    std::exit(128 + signal);
}

void StopIfSignalled() { Lumo_OsStopPoint(); }

// The undefined-behaviour checker would stop the null write itself: the crash
// reporter must see the access fault in every build.
[[noreturn]] __attribute__((no_sanitize("null"))) void TestCrash(uint32_t n) {
    std::fflush(stdout);
    if (g_BootHostCrashAbort) {
        std::fprintf(stderr, "Test crash: abort at VBlank %u\n", n);
        std::fflush(stderr);
        std::abort();
    }
    std::fprintf(stderr, "Test crash: write to address 0 at VBlank %u\n", n);
    std::fflush(stderr);
    // A real access fault, so that the host's crash reporter sees one.
    volatile int* volatile address = nullptr;
    *address = 0;
    std::abort();  // only if address 0 turned out to be writable
}

uint16_t ReadStateU16(const FieldActorState* state, size_t offset) {
    uint16_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(state) + offset, sizeof value);
    return value;
}

void WriteStateU16(FieldActorState* state, size_t offset, uint16_t value) {
    std::memcpy(reinterpret_cast<uint8_t*>(state) + offset, &value, sizeof value);
}

void ApplyHealthEvents(uint32_t n) {
    if (g_BootHostHealthEvents == nullptr) return;
    // Every event either applies or ends the run, so the applied count is
    // also the index of the next event.
    while (g_BootHostHealthApplied < g_BootHostHealthEventCount &&
           g_BootHostHealthEvents[g_BootHostHealthApplied].vblank <= n) {
        const BootHostHealthEvent& e = g_BootHostHealthEvents[g_BootHostHealthApplied];
        FieldActorState* state = g_PlayerEntity != nullptr ? g_PlayerEntity->state : nullptr;
        const int actual = state != nullptr ? ReadStateU16(state, kStateHitPointsOffset) : -1;
        if (e.vblank != n || state == nullptr || actual != e.expected ||
            ReadStateU16(state, kStateMaxHitPointsOffset) < e.value) {
            std::fflush(stdout);
            std::fprintf(stderr, "Diagnostic HP precondition failed at frame %u (expected %u, actual %d, value %u)\n", n,
                         static_cast<unsigned>(e.expected), actual, static_cast<unsigned>(e.value));
            std::fflush(stderr);
            std::exit(2);
        }
        WriteStateU16(state, kStateHitPointsOffset, e.value);
        ++g_BootHostHealthApplied;
        std::printf("{\"event\":\"diagnostic_hp\",\"vblank\":%u,\"expected\":%u,\"value\":%u}\n", e.vblank,
                    static_cast<unsigned>(e.expected), static_cast<unsigned>(e.value));
        std::fflush(stdout);
    }
}

bool WriteAll(const HostFsOps& fs, int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = fs.write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// What a file a capture must not replace is, or null for a regular file.
const char* NonRegularKind(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

enum class WriteResult { kDone, kOpenFailed, kFinishFailed };

// Replaces `path` with header + body. The picture is written to a temporary
// file beside it, synced and renamed over the old one, so a reader (or a run
// that dies mid-write) never sees a half-written dump. Only a regular file is
// replaced: the target is looked at again just before the rename, since it
// may have appeared while the run went on, and anything else there ends the
// run with the file left as it was.
WriteResult WriteReplacing(const char* path, const void* header, size_t headerSize, const void* body,
                           size_t bodySize) {
    std::string temp = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return WriteResult::kOpenFailed;
    const HostFsOps& fs = Host_Fs();
    // mkstemp creates the file for its owner only; a dump is an ordinary file.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    ok = ok && WriteAll(fs, fd, header, headerSize) && WriteAll(fs, fd, body, bodySize) && fs.fsync(fd) == 0;
    ok = fs.close(fd) == 0 && ok;
    if (!Boot_CheckHostDumpTarget(path)) {
        unlink(temp.c_str());
        std::exit(2);
    }
    ok = ok && fs.rename(temp.c_str(), path) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return WriteResult::kFinishFailed;
    }
    // The new name lasts a crash only once its folder is flushed.
    return Host_SyncFolderOf(path) ? WriteResult::kDone : WriteResult::kFinishFailed;
}

void DumpVram(const char* path) {
    RECT rect = {0, 0, kVramWidth, kVramHeight};
    StoreImage(&rect, s_VramDump);
    DrawSync(0);
    // The file is little-endian whatever the host's order.
    static uint8_t bytes[kVramBytes];
    for (size_t i = 0; i < std::size(s_VramDump); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(s_VramDump[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(s_VramDump[i] >> 8);
    }
    switch (WriteReplacing(path, nullptr, 0, bytes, sizeof bytes)) {
    case WriteResult::kDone: return;
    case WriteResult::kOpenFailed: Fail("Cannot write VRAM capture\n");
    case WriteResult::kFinishFailed: Fail("Cannot finish VRAM capture\n");
    }
}

void DumpFrame(const char* path) {
    int w = 0;
    int h = 0;
    unsigned char* pixels = s_FrameSource != nullptr ? s_FrameSource(&w, &h) : nullptr;
    if (pixels == nullptr || w <= 0 || h <= 0) {
        std::free(pixels);
        Fail("Cannot capture rendered display\n");
    }
    char header[64];
    const int headerSize = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
    const size_t bodySize = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    const WriteResult result = WriteReplacing(path, header, static_cast<size_t>(headerSize), pixels, bodySize);
    std::free(pixels);
    if (result == WriteResult::kOpenFailed) Fail("Cannot write rendered capture\n");
    if (result == WriteResult::kFinishFailed) Fail("Cannot finish rendered capture\n");
}

// One byte of standard input for the control reader. The wait is a poll on
// standard input and the stop pipe, so a stop signal ends it at once.
int ReadStandardInput(char* c, void*) {
    for (;;) {
        StopIfSignalled();
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {Lumo_OsStopWakeFd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        StopIfSignalled();
        const ssize_t n = read(STDIN_FILENO, c, 1);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

enum class LineRead { kLine, kEnd, kTooLong, kError };

// One line from `read` without its line feed (and a trailing carriage return
// dropped). kEnd: end of input with nothing read; end of input after some
// bytes ends the line there. kError leaves the reader's errno.
LineRead ReadCommandLine(HostControlByteReader read, void* context, std::string* line) {
    line->clear();
    for (;;) {
        char c;
        const int n = read(&c, context);
        if (n < 0) return LineRead::kError;
        if (n == 0) {
            if (line->empty()) return LineRead::kEnd;
            break;
        }
        if (c == '\n') break;
        if (line->size() == kMaxCommandBytes) return LineRead::kTooLong;
        line->push_back(c);
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return LineRead::kLine;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
const char* SkipSpace(const char* p) {
    while (IsSpace(*p)) ++p;
    return p;
}

bool HeadlessOnGpu() {
    const char* v = std::getenv("LUMO_HEADLESS");
    return v != nullptr && std::strcmp(v, "gpu") == 0;
}

// The control point `frames` vertical blanks from now, or false when it would
// pass the frame limit (`strictly` also refuses landing on it) or leave the
// 32-bit clock. Sums are taken in 64 bits so a huge count cannot wrap round.
bool NextControlPoint(uint64_t frames, bool strictly, uint32_t* out) {
    const uint64_t next = static_cast<uint64_t>(g_BootHostVBlankCount) + frames;
    if (next > UINT32_MAX) return false;
    if (g_BootHostVBlankLimit != 0) {
        if (strictly ? next >= g_BootHostVBlankLimit : next > g_BootHostVBlankLimit) return false;
    }
    *out = static_cast<uint32_t>(next);
    return true;
}

// The commands: null with the next control point in *next, or the refusal's
// line.
const char* Advance(const char* args, uint32_t* next) {
    // FRAMES: decimal digits, then whitespace or the end of the line.
    if (!IsDigit(*args)) return "Invalid control duration\n";
    errno = 0;
    char* end = nullptr;
    const unsigned long long frames = std::strtoull(args, &end, 10);
    const bool framesRange = errno == ERANGE;
    if (*end != '\0' && !IsSpace(*end)) return "Invalid control duration\n";
    const char* mask = SkipSpace(end);
    if (*mask == '\0') return "Missing control buttons\n";
    if (!IsDigit(*mask)) return "Invalid control advance/buttons\n";
    errno = 0;
    const unsigned long long buttons = std::strtoull(mask, &end, 0);
    const bool buttonsRange = errno == ERANGE;
    if (framesRange || buttonsRange || frames == 0 || *SkipSpace(end) != '\0' || buttons > 0xFFFF ||
        !NextControlPoint(frames, false, next)) {
        return "Invalid control advance/buttons\n";
    }
    Boot_SetHostControlButtons(static_cast<uint16_t>(buttons));
    return nullptr;
}

// One 0 or 1 field of the "graphics" command, after optional whitespace.
bool ReadFlag(const char** p, int* out) {
    const char* s = SkipSpace(*p);
    if (*s != '0' && *s != '1') return false;
    if (s[1] != '\0' && !IsSpace(s[1])) return false;
    *out = *s - '0';
    *p = s + 1;
    return true;
}

const char* Graphics(const char* args, uint32_t* next) {
    int geometry = 0;
    int antialiasing = 0;
    int filtering = 0;
    if (!HeadlessOnGpu() || !ReadFlag(&args, &geometry) || !ReadFlag(&args, &antialiasing) ||
        !ReadFlag(&args, &filtering) || *SkipSpace(args) != '\0' || g_BootHostGraphicsOptions == nullptr ||
        !NextControlPoint(kOptionSettleFrames, true, next)) {
        return "Invalid graphics control command\n";
    }
    g_BootHostGraphicsOptions(geometry, antialiasing, filtering);
    return nullptr;
}

const char* Backgrounds(const char* args, uint32_t* next) {
    if (!HeadlessOnGpu() || (args[0] != '0' && args[0] != '1') || args[1] != ' ' || args[2] == '\0' ||
        g_BootHostHdOptions == nullptr || !NextControlPoint(kOptionSettleFrames, true, next)) {
        return "Invalid backgrounds control command\n";
    }
    g_BootHostHdOptions(args[0] - '0', args + 2);
    return nullptr;
}

const char* LightingExport(const char* args, uint32_t* next) {
    if (*args == '\0' || !Boot_ExportLighting(args)) return "Lighting model export failed\n";
    // The next state line comes at the next vertical blank.
    *next = g_BootHostVBlankCount;
    return nullptr;
}

// "mod-row PATH VALUE": PATH runs up to the last space (labels hold spaces),
// VALUE is a decimal int. The next state line comes at the next vertical
// blank, which is the first frame to see the change.
const char* ModRow(const char* args, uint32_t* next) {
    constexpr const char* kRefused = "Invalid mod-row control command\n";
    const char* space = std::strrchr(args, ' ');
    if (space == nullptr || space == args || g_BootHostModRow == nullptr) return kRefused;
    const char* digits = space[1] == '-' ? space + 2 : space + 1;
    if (!IsDigit(*digits)) return kRefused;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(space + 1, &end, 10);
    if (errno == ERANGE || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return kRefused;
    const std::string path(args, static_cast<size_t>(space - args));
    if (g_BootHostModRow(path.c_str(), static_cast<int>(value)) != 0) return kRefused;
    *next = g_BootHostVBlankCount;
    return nullptr;
}

const char* ModAction(const char* args, uint32_t* next) {
    if (*args == '\0' || g_BootHostModAction == nullptr || g_BootHostModAction(args) != 0)
        return "Invalid mod-action control command\n";
    *next = g_BootHostVBlankCount;
    return nullptr;
}

// The text after `word` and one space, or null when the line is not that
// command. The bare word counts as the command with nothing after it.
const char* CommandArgs(const std::string& line, const char* word) {
    const size_t n = std::strlen(word);
    if (line.compare(0, n, word) != 0) return nullptr;
    if (line.size() == n) return line.c_str() + n;
    return line[n] == ' ' ? line.c_str() + n + 1 : nullptr;
}

// Every data-image read passes the image reader once (more only on a retried
// failure), with the offset and size of the read, so a reader that notes them
// sees the same sector and count the disc-read hook is given.
int RecordingImageReader(VnDisc* disc, const VnDiscFile* file, uint64_t offset, void* data, uint64_t size) {
    constexpr uint64_t kSectorBytes = 2048;
    s_DiscReads[s_DiscReadCount % kHostDiscReadsKept] = {static_cast<uint32_t>(offset / kSectorBytes),
                                                         static_cast<uint32_t>(size / kSectorBytes)};
    ++s_DiscReadCount;
    return s_ImageReader(disc, file, offset, data, size);
}

// A message's opcode and four arguments; a block argument as 0, because its
// address differs between runs.
void RecordDriverMessage(const OrkaQueueEntry* e) {
    const int32_t id = e->opcode & 0xFF;
    const bool block = id == 0x10 || id == 0x12 || id == 0x19 || id == 0x24;
    s_DriverMessages[s_DriverMessageCount % kHostDriverMessagesKept] = {
        {e->opcode, block ? 0 : static_cast<int32_t>(e->arg0), e->arg1, e->arg2, e->arg3}};
    ++s_DriverMessageCount;
}

// The last `kept` entries of a ring of `size` holding `count` in all, oldest
// first.
template <typename T, size_t N>
const T* Ordered(const T (&ring)[N], uint64_t count, T (&out)[N], int* n) {
    const uint64_t kept = count < N ? count : N;
    for (uint64_t i = 0; i < kept; ++i) out[i] = ring[(count - kept + i) % N];
    *n = static_cast<int>(kept);
    return out;
}

}  // namespace

void Boot_TraceHostSound() {
    if (s_SoundTraceInstalled) return;
    const char* trace = std::getenv("VN_TEST_SOUND_TRACE");
    if (trace == nullptr || std::strcmp(trace, "1") != 0) return;
    s_SoundTraceInstalled = true;
    s_ImageReader = CdRom_SetImageReader(RecordingImageReader);
    Orka_SetQueueObserver(RecordDriverMessage);
}

const BootHostDiscRead* Boot_HostDiscReads(int* n) {
    static BootHostDiscRead ordered[kHostDiscReadsKept];
    return Ordered(s_DiscReads, s_DiscReadCount, ordered, n);
}

const BootHostDriverMessage* Boot_HostDriverMessages(int* n) {
    static BootHostDriverMessage ordered[kHostDriverMessagesKept];
    return Ordered(s_DriverMessages, s_DriverMessageCount, ordered, n);
}

void Boot_SetHostFrameSourceForTest(HostFrameSource source) {
    s_FrameSource = source != nullptr ? source : Lumo_VideoAllocRenderedFrame;
}

void Boot_PollHost() {
    const uint32_t n = ++g_BootHostVBlankCount;
    StopIfSignalled();
    Boot_TraceHostSound();
    if (g_BootHostCrashAt != 0 && n == g_BootHostCrashAt) TestCrash(n);
    Boot_ApplyHostPadEvents(n);
    ApplyHealthEvents(n);
    if (Lumo_QuitRequested()) Finish();

    const bool final = g_BootHostVBlankLimit != 0 && n >= g_BootHostVBlankLimit;
    if (!final && (g_BootHostControlAt == 0 || n < g_BootHostControlAt)) return;

    if (g_BootHostAudioFile != nullptr && std::fflush(g_BootHostAudioFile) != 0) Fail("Cannot flush audio capture\n");
    if (g_BootHostVramPath != nullptr) DumpVram(g_BootHostVramPath);
    if (g_BootHostFramePath != nullptr) DumpFrame(g_BootHostFramePath);
    Boot_PrintHostState(final ? "frame_limit" : "control");
    std::fflush(stdout);
    if (final) Finish();
    g_BootHostControlAt = Boot_ReadHostControlCommand();
}

HostControlOutcome Boot_TakeHostControlCommand(HostControlByteReader read, void* context) {
    using Kind = HostControlOutcome::Kind;
    std::string line;
    switch (ReadCommandLine(read, context, &line)) {
    case LineRead::kLine: break;
    case LineRead::kEnd: return {Kind::kQuit, 0, nullptr, 0};
    case LineRead::kTooLong: return {Kind::kRefused, 0, "Control command too long\n", 0};
    case LineRead::kError: return {Kind::kReadError, 0, nullptr, errno};
    }
    // A NUL inside the line would cut every comparison short.
    if (line.find('\0') != std::string::npos) return {Kind::kRefused, 0, "Invalid control command\n", 0};
    if (line == "quit") return {Kind::kQuit, 0, nullptr, 0};
    uint32_t next = 0;
    const char* refusal = "Invalid control command\n";
    const char* args = nullptr;
    if ((args = CommandArgs(line, "advance")) != nullptr) {
        refusal = Advance(args, &next);
    } else if ((args = CommandArgs(line, "graphics")) != nullptr) {
        refusal = Graphics(args, &next);
    } else if ((args = CommandArgs(line, "backgrounds")) != nullptr) {
        refusal = Backgrounds(args, &next);
    } else if ((args = CommandArgs(line, "lighting-export")) != nullptr) {
        refusal = LightingExport(args, &next);
    } else if ((args = CommandArgs(line, "mod-row")) != nullptr) {
        refusal = ModRow(args, &next);
    } else if ((args = CommandArgs(line, "mod-action")) != nullptr) {
        refusal = ModAction(args, &next);
    }
    if (refusal != nullptr) return {Kind::kRefused, 0, refusal, 0};
    return {Kind::kNext, next, nullptr, 0};
}

uint32_t Boot_ReadHostControlCommand() {
    const HostControlOutcome outcome = Boot_TakeHostControlCommand(ReadStandardInput, nullptr);
    switch (outcome.kind) {
    case HostControlOutcome::Kind::kNext: return outcome.next;
    case HostControlOutcome::Kind::kQuit: Finish();
    case HostControlOutcome::Kind::kRefused: Fail(outcome.refusal);
    case HostControlOutcome::Kind::kReadError: break;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "Cannot read control command: %s\n", std::strerror(outcome.error));
    std::fflush(stderr);
    std::exit(2);
}

bool Boot_CheckHostDumpTarget(const char* path) {
    if (path == nullptr) return true;
    struct stat st;
    // A path that cannot be looked at (nothing there yet, a missing folder)
    // is left to the writing, which reports what goes wrong.
    if (lstat(path, &st) != 0) return true;
    const char* kind = NonRegularKind(st.st_mode);
    if (kind == nullptr) return true;
    std::fflush(stdout);
    std::fprintf(stderr, "Capture path %s is %s; a capture replaces only a regular file\n",
                 Lumo_PrintablePath(path).c_str(), kind);
    std::fflush(stderr);
    return false;
}

void Boot_StartHost() {
    if (!Boot_CheckHostDumpTarget(g_BootHostVramPath) || !Boot_CheckHostDumpTarget(g_BootHostFramePath)) {
        std::exit(2);
    }
}

void Boot_InstallHostStopSignals() {
    const char* headless = std::getenv("LUMO_HEADLESS");
    if (headless != nullptr && (std::strcmp(headless, "1") == 0 || std::strcmp(headless, "gpu") == 0)) {
        Lumo_OsInstallStopSignals();
        Lumo_OsSetStopAction(StopHeadlessRun);
    }
}

void Boot_CaptureHostAudio(const int16_t* samples, int frames, void* file) {
    if (samples == nullptr || file == nullptr || frames <= 0) return;
    uint8_t bytes[kAudioBatchFrames * 4];
    for (int done = 0; done < frames;) {
        const int batch = std::min(frames - done, kAudioBatchFrames);
        const int16_t* s = samples + static_cast<size_t>(done) * 2;
        for (int i = 0; i < batch * 2; ++i) {
            const auto v = static_cast<uint16_t>(s[i]);
            bytes[2 * i] = static_cast<uint8_t>(v);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        const size_t size = static_cast<size_t>(batch) * 4;
        if (std::fwrite(bytes, 1, size, static_cast<FILE*>(file)) != size) Fail("Cannot write audio capture\n");
        done += batch;
    }
}

void Boot_CloseHostAudioCapture() {
    Lumo_AudioSetCaptureCallback(nullptr, nullptr);
    FILE* file = g_BootHostAudioFile;
    g_BootHostAudioFile = nullptr;
    if (file == nullptr) return;
    if (std::fclose(file) != 0) {
        // This runs as an exit handler, where exit() must not be called again.
        std::fflush(stdout);
        std::fputs("Cannot finish audio capture\n", stderr);
        std::fflush(stderr);
        _exit(2);
    }
}
