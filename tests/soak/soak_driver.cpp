// The mutation soak: the whole program, headless, on the synthetic game disc
// with one of its game files damaged at a time.
//
// Each case picks one game file (a file of the disc's ISO directory, or a
// file inside the data image as the mounted tables define it: a room's
// pieces, an image-table range, a sound asset) and a few mutations of it, all
// from a PRNG seeded by (seed, case number), so that a case is the same on
// every run and can be run alone (--case N). The program then runs in a
// child (this program again, exec'd) on the damaged image, served from
// memory (a memfd), for the frame limit. A case passes when the child ran to
// the limit, refused with one clear line, or ended in the script
// interpreter's documented abort after its one line; it fails on any other
// signal, any sanitizer report, a hang past the wall budget, or a refusal
// without a line or with a dump.
//
//   vn_soak --mkdisc tools/mkdisc/mkdisc.py --work DIR [--seed S] [--cases N]
//           [--first K] [--case N] [--jobs J] [--mutations M] [--vblanks V]
//           [--budget SECONDS] [--save-image PATH] [--log PATH] [--inject KIND]
//
// --inject makes every child act out one kind of fault instead of running the
// program (crash, abort, hang, asan, leak, ubsan, silent, dump, abort-line,
// warned-refusal): the
// soak's own check that its judge catches what it claims to catch.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "boot/host/host_main.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "host/title_pass.h"
#include "long_runs.h"

// The children are this program, so they run with these sanitizer settings:
// leaks are checked at each child's exit, and a report's exit status stands
// apart from the program's own refusals (1 and 2).
extern "C" const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0:exitcode=86"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kSector = 2048;

// --- options -----------------------------------------------------------------

struct Options {
    std::string mkdisc;
    std::string work;
    std::string iso;  // the image to soak; built into `work` by the disc builder when empty
    uint64_t seed = 1;
    uint64_t first = 0;
    // Without --cases, VN_LONG_RUNS decides: a few cases in the test build,
    // 200 with "full".
    uint64_t cases = uint64_t(vntest::LongRunCases(4, 200));
    int64_t only = -1;  // --case N
    int jobs = 2;
    int mutations = 4;  // at most this many per case
    int vblanks = 1200;  // after the title, which every run passes first
    double budget = 0;  // seconds; 0: ten times the measured normal run
    std::string save_image;
    std::string log;  // one line per case: number, outcome, seconds, file and mutations
    std::string inject;
    std::string self;  // argv[0], for the rerun line
};

[[noreturn]] void Die(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Die(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("soak: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::exit(2);
}

uint64_t Number(const char* name, const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno || end == text || *end) Die("%s: not a number: %s", name, text);
    return v;
}

Options Parse(int argc, char** argv) {
    Options o;
    o.self = argv[0];
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) Die("%s needs a value", a.c_str());
        const char* v = argv[++i];
        if (a == "--mkdisc") o.mkdisc = v;
        else if (a == "--work") o.work = v;
        else if (a == "--iso") o.iso = v;
        else if (a == "--seed") o.seed = Number("--seed", v);
        else if (a == "--first") o.first = Number("--first", v);
        else if (a == "--cases") o.cases = Number("--cases", v);
        else if (a == "--case") o.only = int64_t(Number("--case", v));
        else if (a == "--jobs") o.jobs = int(std::clamp<uint64_t>(Number("--jobs", v), 1, 64));
        else if (a == "--mutations") o.mutations = int(std::clamp<uint64_t>(Number("--mutations", v), 1, 64));
        else if (a == "--vblanks") o.vblanks = int(std::clamp<uint64_t>(Number("--vblanks", v), 2, 1u << 30));
        else if (a == "--budget") o.budget = double(Number("--budget", v));
        else if (a == "--save-image") o.save_image = v;
        else if (a == "--log") o.log = v;
        else if (a == "--inject") o.inject = v;
        else Die("unknown argument %s", a.c_str());
    }
    if (o.work.empty()) Die("--work DIR is required");
    if (o.iso.empty() && o.mkdisc.empty()) Die("--mkdisc SCRIPT or --iso IMAGE is required");
    static const std::set<std::string> kInjections = {"",      "crash",  "abort", "hang",      "asan",
                                                      "leak",  "ubsan",  "silent", "dump", "abort-line", "warned-refusal"};
    if (!kInjections.count(o.inject)) Die("unknown --inject %s", o.inject.c_str());
    return o;
}

// --- the image and its game files --------------------------------------------

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Die("cannot read %s", path.c_str());
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put32Be(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * (3 - i)));
}

struct GameFile {
    std::string name;
    uint64_t offset = 0;   // byte offset in the image
    uint64_t size = 0;     // bytes
    int64_t record = -1;   // byte offset of its ISO directory record (ISO files only)
    std::vector<uint32_t> words;  // file offsets of header and directory words worth setting
    bool read = false;            // the normal run reads it
};

// Sectors of the image the normal run reads through the game's image reader,
// one byte each, in memory shared with the child that runs it.
uint8_t* g_ReadMap = nullptr;
size_t g_ReadMapSectors = 0;

int MarkingReader(VnDisc* disc, const VnDiscFile* file, uint64_t offset, void* data, uint64_t size) {
    const uint64_t from = (uint64_t(file->sector) * kSector + offset) / kSector;
    const uint64_t to = (uint64_t(file->sector) * kSector + offset + size + kSector - 1) / kSector;
    for (uint64_t s = from; s < to && s < g_ReadMapSectors; ++s) g_ReadMap[s] = 1;
    return vn_disc_read(disc, file, offset, data, size);
}

// The ISO9660 directory tree of a plain 2048-byte image: every regular file
// with its directory record (to shorten its size there).
void WalkIso(const std::vector<uint8_t>& image, uint32_t sector, uint32_t size, const std::string& prefix,
             int depth, std::vector<GameFile>* out) {
    if (depth > 8) return;
    const uint64_t begin = uint64_t(sector) * kSector;
    const uint64_t end = std::min<uint64_t>(begin + size, image.size());
    for (uint64_t at = begin; at < end;) {
        const uint8_t length = image[at];
        if (length == 0) {  // records do not cross sectors: on to the next one
            at = (at / kSector + 1) * kSector;
            continue;
        }
        if (length < 34 || at + length > end) break;
        const uint8_t* r = &image[at];
        const uint32_t extent = Le32(r + 2), bytes = Le32(r + 10);
        const uint8_t flags = r[25], name_length = r[32];
        std::string name(reinterpret_cast<const char*>(r + 33), std::min<size_t>(name_length, length - 33));
        if (name_length == 1 && (r[33] == 0 || r[33] == 1)) {
            at += length;
            continue;
        }
        if (const size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
        if (flags & 2) {
            WalkIso(image, extent, bytes, prefix + name + "/", depth + 1, out);
        } else {
            GameFile f;
            f.name = prefix + name;
            f.offset = uint64_t(extent) * kSector;
            f.size = std::min<uint64_t>(bytes, f.offset < image.size() ? image.size() - f.offset : 0);
            f.record = int64_t(at);
            out->push_back(f);
        }
        at += length;
    }
}

// The tables the real mount copies out of the executable, read by mounting
// the image once in a child (the mount binds the drive, which the driver
// itself must not keep bound).
struct MountedTables {
    SceneRoomSectorRange rooms[kRoomSectorRanges];
    uint16_t marks[kVnImageSectorMarks];
    SceneSectorDirectory sound;
};

std::string MemfdPath(const std::vector<uint8_t>& image, int* fd_out) {
    const int fd = memfd_create("vn-soak-disc", 0);
    if (fd < 0) Die("memfd_create: %s", std::strerror(errno));
    size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = write(fd, image.data() + done, image.size() - done);
        if (n <= 0) Die("memfd write: %s", std::strerror(errno));
        done += size_t(n);
    }
    *fd_out = fd;
    return "/proc/self/fd/" + std::to_string(fd);
}

MountedTables MountTables(const std::vector<uint8_t>& image) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) Die("pipe: %s", std::strerror(errno));
    const pid_t pid = fork();
    if (pid < 0) Die("fork: %s", std::strerror(errno));
    if (pid == 0) {
        close(pipe_fds[0]);
        int fd = -1;
        const std::string path = MemfdPath(image, &fd);
        static VnDisc disc;
        uint32_t identity = 0;
        if (!vn_disc_open(&disc, path.c_str())) {
            std::fprintf(stderr, "soak: the unmutated image does not open: %s\n", disc.error);
            _exit(3);
        }
        if (Asset_ReadVnImage(&disc, &identity, 1) != 0) {
            std::fprintf(stderr, "soak: the unmutated image does not mount as a game disc\n");
            _exit(3);
        }
        MountedTables t;
        std::memcpy(t.rooms, g_RoomSectorTable, sizeof t.rooms);
        std::memcpy(t.marks, g_VnImageSectorTable, sizeof t.marks);
        t.sound = g_SceneSectorDirectory;
        const bool ok = write(pipe_fds[1], &t, sizeof t) == ssize_t(sizeof t);
        _exit(ok ? 0 : 3);
    }
    close(pipe_fds[1]);
    MountedTables t;
    size_t got = 0;
    while (got < sizeof t) {
        const ssize_t n = read(pipe_fds[0], reinterpret_cast<char*>(&t) + got, sizeof t - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof t || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("mounting the unmutated image failed");
    return t;
}

// Words worth setting: the first 64 bytes, and for a block in the game's data
// frame (word 1 the directory's offset) the directory's list words
// (count << 22 | offset) and the records of each list.
void FindWords(const std::vector<uint8_t>& image, GameFile* f) {
    const uint8_t* p = image.data() + f->offset;
    std::set<uint32_t> words;
    for (uint32_t at = 0; at + 4 <= std::min<uint64_t>(64, f->size); at += 4) words.insert(at);
    if (f->size >= 8) {
        const uint32_t directory = Le32(p + 4);
        if (directory % 4 == 0 && directory >= 8 && uint64_t(directory) + 52 <= f->size) {
            for (uint32_t at = directory; at < directory + 52; at += 4) {
                words.insert(at);
                const uint32_t list = Le32(p + at);
                const uint32_t count = list >> 22, offset = list & 0x3FFFFF;
                if (count == 0 || offset % 4 || offset >= f->size) continue;
                const uint64_t end = std::min<uint64_t>(f->size, offset + uint64_t(count) * 20);
                for (uint64_t w = offset; w + 4 <= end && w < offset + 4 * 256; w += 4) words.insert(uint32_t(w));
            }
        }
    }
    f->words.assign(words.begin(), words.end());
}

std::vector<GameFile> ListGameFiles(const std::vector<uint8_t>& image) {
    if (image.size() < 17 * kSector || std::memcmp(&image[16 * kSector + 1], "CD001", 5) != 0)
        Die("the image is not a plain 2048-byte ISO9660 image");
    const uint8_t* root = &image[16 * kSector + 156];
    std::vector<GameFile> files;
    WalkIso(image, Le32(root + 2), Le32(root + 10), "", 0, &files);

    // The game's own path of the data image ("\\NAME;1"), as the directory names it.
    std::string wanted = g_VnImagePath;
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    while (!wanted.empty() && wanted[0] == '/') wanted.erase(0, 1);
    if (const size_t semi = wanted.find(';'); semi != std::string::npos) wanted.resize(semi);
    const GameFile* data = nullptr;
    for (const GameFile& f : files)
        if (f.name == wanted) data = &f;
    if (!data) Die("no data image %s in the ISO directory", g_VnImagePath);
    const uint64_t base = data->offset, bytes = data->size;

    const MountedTables t = MountTables(image);
    std::vector<GameFile> inner;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    auto add = [&](std::string name, uint64_t sector, uint64_t count) {
        const uint64_t from = sector * kSector;
        if (count == 0 || from >= bytes) return;
        const uint64_t size = std::min<uint64_t>(count * kSector, bytes - from);
        if (!seen.insert({from, size}).second) return;
        GameFile f;
        f.name = std::string(data->name) + ":" + name;
        f.offset = base + from;
        f.size = size;
        inner.push_back(f);
    };
    for (int i = 0; i < kRoomSectorRanges; ++i) {
        const SceneRoomSectorRange& r = t.rooms[i];
        const uint64_t s = r.start;
        add("room " + std::to_string(i) + " scratch", s, r.scratchSectors());
        add("room " + std::to_string(i) + " textures", s + r.scratchSectors(), r.textureSectors());
        add("room " + std::to_string(i) + " archive", s + r.scratchSectors() + r.textureSectors(), r.roomSectors());
    }
    for (int k = 0; k + 1 < kVnImageSectorMarks; ++k)
        if (t.marks[k + 1] > t.marks[k]) add("range " + std::to_string(k), t.marks[k], t.marks[k + 1] - t.marks[k]);
    for (int i = 0; i + 1 < 251; ++i) {
        const uint16_t from = t.sound.boundaries[i], to = t.sound.boundaries[i + 1];
        if (to > from) add("sound " + std::to_string(i), uint64_t(t.sound.base) + from, to - from);
    }
    files.insert(files.end(), inner.begin(), inner.end());
    for (GameFile& f : files) FindWords(image, &f);
    return files;
}

// --- cases -------------------------------------------------------------------

uint64_t SplitMix(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Rng {
    uint64_t state;
    uint64_t Next() { return SplitMix(&state); }
    uint64_t Below(uint64_t n) { return n ? Next() % n : 0; }
};

enum class Kind { Flip, ZeroTail, Shorten, Word32, Word16 };

struct Mutation {
    Kind kind;
    uint64_t at;     // file offset (Shorten: the new size)
    uint32_t value;  // Flip: the mask; Word: the new value
    std::string Describe(const std::vector<uint8_t>& image, const GameFile& f) const {
        char text[96];
        const uint8_t* p = image.data() + f.offset;
        switch (kind) {
        case Kind::Flip: std::snprintf(text, sizeof text, "flip@0x%" PRIx64 "^0x%02x", at, value); break;
        case Kind::ZeroTail: std::snprintf(text, sizeof text, "zero-from@0x%" PRIx64, at); break;
        case Kind::Shorten: std::snprintf(text, sizeof text, "size=0x%" PRIx64 "(was 0x%" PRIx64 ")", at, f.size); break;
        case Kind::Word32:
            std::snprintf(text, sizeof text, "w32@0x%" PRIx64 "=0x%x(was 0x%x)", at, value, Le32(p + at));
            break;
        case Kind::Word16:
            std::snprintf(text, sizeof text, "w16@0x%" PRIx64 "=0x%x(was 0x%x)", at, value,
                          unsigned(p[at] | p[at + 1] << 8));
            break;
        }
        return text;
    }
};

struct Case {
    uint64_t number = 0;
    size_t file = 0;
    std::vector<Mutation> mutations;
};

// The value a length or offset field is set to: 0, -1, huge, or just past
// the end of the file (in bytes, in sectors, or as a list's offset or count).
uint32_t FieldValue(Rng& r, const GameFile& f, uint32_t old, bool wide) {
    const uint32_t size = uint32_t(std::min<uint64_t>(f.size, 0xFFFFFFFFu));
    const uint32_t sectors = uint32_t((f.size + kSector - 1) / kSector);
    const uint32_t choices32[] = {0u,       0xFFFFFFFFu,       0x7FFFFFFFu,        0x80000000u,
                                  0xFFFFFFu, size,             size + 4,           sectors + 1,
                                  old | 0xFFC00000u, (old & 0xFFC00000u) | (size & 0x3FFFFF), (old & 0xFF000000u) | (size & 0xFFFFFF),
                                  old + 0x10000u};
    const uint32_t choices16[] = {0u, 0xFFFFu, 0x7FFFu, 0x8000u, size & 0xFFFF, (size + 2) & 0xFFFF, sectors + 1, sectors};
    if (wide) return choices32[r.Below(std::size(choices32))];
    return choices16[r.Below(std::size(choices16))];
}

Case MakeCase(uint64_t seed, uint64_t number, const std::vector<GameFile>& files, const std::vector<uint8_t>& image,
              int max_mutations) {
    Rng r{seed * 0xD1B54A32D192ED03ull ^ (number + 1) * 0x9E3779B97F4A7C15ull};
    r.Next();
    Case c;
    c.number = number;
    // Mostly files the normal run reads (damage elsewhere is seldom seen
    // within the frame limit), the rest from all of them.
    std::vector<size_t> read;
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].read) read.push_back(i);
    const uint64_t any = r.Below(100) < 15 || read.empty();
    c.file = any ? size_t(r.Below(files.size())) : read[r.Below(read.size())];
    const GameFile& f = files[c.file];
    const int n = 1 + int(r.Below(uint64_t(max_mutations)));
    for (int i = 0; i < n && f.size > 0; ++i) {
        const uint64_t pick = r.Below(100);
        Mutation m{};
        if (pick < 35) {
            m.kind = Kind::Flip;
            // Headers sit at the start: half the flips land in the first 256 bytes.
            m.at = r.Below(2) ? r.Below(std::min<uint64_t>(256, f.size)) : r.Below(f.size);
            m.value = uint32_t(1u << r.Below(8));
            if (r.Below(4) == 0) m.value = uint32_t(1 + r.Below(255));
        } else if (pick < 50) {
            const uint64_t cut = r.Below(2) ? r.Below(std::min<uint64_t>(256, f.size)) : r.Below(f.size);
            m.kind = (f.record >= 0 && r.Below(2)) ? Kind::Shorten : Kind::ZeroTail;
            m.at = cut;
        } else if (f.size >= 4) {
            m.kind = r.Below(3) ? Kind::Word32 : Kind::Word16;
            uint64_t at;
            if (!f.words.empty() && r.Below(5)) {
                at = f.words[r.Below(f.words.size())];
            } else {
                at = r.Below(f.size / 4) * 4;
            }
            if (m.kind == Kind::Word16 && r.Below(2)) at += 2;
            m.at = at;
            const uint8_t* p = image.data() + f.offset + at;
            m.value = FieldValue(r, f, m.kind == Kind::Word32 ? Le32(p) : uint32_t(p[0] | p[1] << 8),
                                 m.kind == Kind::Word32);
        } else {
            continue;
        }
        c.mutations.push_back(m);
    }
    return c;
}

// Applies the case to `image` (the child's own copy).
void Apply(const Case& c, const GameFile& f, std::vector<uint8_t>* image) {
    uint8_t* p = image->data() + f.offset;
    for (const Mutation& m : c.mutations) {
        switch (m.kind) {
        case Kind::Flip: p[m.at] ^= uint8_t(m.value); break;
        case Kind::ZeroTail: std::memset(p + m.at, 0, f.size - m.at); break;
        case Kind::Shorten:
            Put32(image->data() + f.record + 10, uint32_t(m.at));
            Put32Be(image->data() + f.record + 14, uint32_t(m.at));
            break;
        case Kind::Word32: Put32(p + m.at, m.value); break;
        case Kind::Word16:
            p[m.at] = uint8_t(m.value);
            p[m.at + 1] = uint8_t(m.value >> 8);
            break;
        }
    }
}

std::string Describe(const Case& c, const std::vector<GameFile>& files, const std::vector<uint8_t>& image) {
    const GameFile& f = files[c.file];
    std::string text = f.name + " [" + std::to_string(f.size) + " bytes]:";
    for (const Mutation& m : c.mutations) text += " " + m.Describe(image, f);
    return text;
}

// --- running one case --------------------------------------------------------

// A block nothing points to any more. Allocated and dropped in a frame of its
// own, and that frame's stack then written over, so that no stale copy of the
// address in a register or below the caller's stack keeps it reachable for
// the leak check, whatever the compiler does with the locals.
[[gnu::noinline]] void DropBlock() {
    void* volatile kept = std::malloc(64);
    std::fprintf(stderr, "kept %p\n", static_cast<void*>(kept));
    kept = nullptr;
}

[[gnu::noinline]] void OverwriteStack() {
    volatile char pad[8192];
    for (size_t i = 0; i < sizeof pad; ++i) pad[i] = 0;
}

// What an injected fault does in the child instead of the program.
[[noreturn]] void Inject(const std::string& kind) {
    // A signal the sanitizer leaves alone (it reports a SIGSEGV itself).
    if (kind == "crash") raise(SIGILL);
    if (kind == "abort") std::abort();
    if (kind == "hang")
        for (;;) pause();
    if (kind == "asan") {
        // The write past the block is the point: the compiler is told so.
        volatile char* block = static_cast<char*>(std::malloc(8));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
        block[8] = 1;
#pragma GCC diagnostic pop
        std::free(const_cast<char*>(block));
    }
    if (kind == "leak") {
        DropBlock();
        OverwriteStack();
        std::exit(0);
    }
    if (kind == "ubsan") {
        volatile int shift = 40;
        volatile int value = 1 << shift;
        (void)value;
    }
    if (kind == "silent") std::exit(1);
    if (kind == "dump") {
        std::fprintf(stderr, "Cannot load room archive\n");
        for (int i = 0; i < 8; ++i) std::fprintf(stderr, "  %04x: 00 11 22 33 44 55 66 77\n", i * 8);
        std::exit(1);
    }
    if (kind == "warned-refusal") {
        for (int i = 0; i < 5; ++i)
            std::fprintf(stderr, "WARN: [W][src/main/draw/resident_pack.cpp:1][Validate] table %d refused\n", i);
        std::fprintf(stderr, "Scene startup failed: -9\n");
        std::exit(1);
    }
    if (kind == "abort-line") {
        std::fprintf(stderr, "Unbound original script opcode 250 (scene=00000000 actor=0:0 script_byte=0)\n");
        std::abort();
    }
    std::exit(0);
}

// Set in the environment of a case's child, which execs this program: it
// then runs the game with the arguments it was given.
constexpr const char* kChildMark = "VN_SOAK_CHILD";
// With --inject: the fault the exec'd child acts out instead.
constexpr const char* kInjectMark = "VN_SOAK_INJECT";

[[noreturn]] void RunChild(const Options& o, const std::vector<uint8_t>& pristine, const std::vector<GameFile>& files,
                           const Case* c, const fs::path& dir, int out_fd, int err_fd) {
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    close(out_fd);
    close(err_fd);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    // A fault is acted out where the program would have run: after the
    // exec, so that the judge is checked on the path cases take.
    // The unmutated run never injects: the driver clears the kind for it.
    if (!o.inject.empty() && c) setenv(kInjectMark, o.inject.c_str(), 1);

    // The fork's copy of the image is the child's own to damage.
    std::vector<uint8_t>& image = const_cast<std::vector<uint8_t>&>(pristine);
    if (c) Apply(*c, files[c->file], &image);
    if (!c && g_ReadMap) CdRom_SetImageReader(MarkingReader);
    int fd = -1;
    std::string path = MemfdPath(image, &fd);

    std::error_code ignored;
    fs::create_directories(dir / "home", ignored);
    if (chdir(dir.c_str()) != 0) _exit(3);
    setenv("LUMO_HEADLESS", "1", 1);
    setenv("LUMO_AUDIO_CLOCK", "video", 1);
    setenv("VN_CONFIG_HOME", (dir / "home").c_str(), 1);
    unsetenv("VN_HD_SERVER");
    // The run passes the title first; the image is an ISO served from memory.
    std::string limit = std::to_string(o.vblanks);
    std::vector<std::string> words =
        titlepass::ThroughTitle({"--headless", "--frame-limit", limit, "--disc", path}, ".iso");
    words.insert(words.begin(), "vorlane-nyra");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (c) {
        // A case starts the program afresh: a fork would carry this driver's
        // heap, freed blocks and all, into the child, and the leak check at
        // the child's exit would search all of it, more with every case. The
        // memfd stays open across the exec.
        setenv(kChildMark, "1", 1);
        execv("/proc/self/exe", argv.data());
        std::fprintf(stderr, "soak: exec: %s\n", std::strerror(errno));
        _exit(3);
    }
    // The unmutated run stays a fork: it marks the sectors it reads in a
    // map shared with the driver.
    const int rc = Host_Main(int(words.size()), argv.data());
    std::fflush(stdout);
    std::exit(rc);
}

enum class Outcome { Ran, Refused, ScriptAbort, Fail };

struct Result {
    uint64_t number = 0;
    Case kase;  // the file and mutations (none for the baseline)
    bool baseline = false;
    Outcome outcome = Outcome::Fail;
    std::string why;
    std::string out, err;
    double seconds = 0;
    int status = 0;
    bool hung = false;
};

struct Running {
    pid_t pid = -1;
    int out = -1, err = -1;
    Clock::time_point start;
    fs::path dir;
    Result result;
};

constexpr size_t kErrKeep = 4u << 20;
constexpr size_t kOutKeep = 64u << 10;

void Drain(int* fd, std::string* into, size_t keep, bool tail) {
    if (*fd < 0) return;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(*fd, buffer, sizeof buffer);
        if (n > 0) {
            if (into->size() < keep || tail) into->append(buffer, size_t(n));
            if (tail && into->size() > keep) into->erase(0, into->size() - keep);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        close(*fd);
        *fd = -1;
        return;
    }
}

Running Start(const Options& o, const std::vector<uint8_t>& image, const std::vector<GameFile>& files, const Case* c,
              uint64_t serial) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) Die("pipe: %s", std::strerror(errno));
    Running r;
    r.dir = fs::path(o.work) / ("run-" + std::to_string(getpid()) + "-" + std::to_string(serial));
    std::fflush(stdout);
    std::fflush(stderr);
    r.start = Clock::now();
    r.pid = fork();
    if (r.pid < 0) Die("fork: %s", std::strerror(errno));
    if (r.pid == 0) {
        close(out[0]);
        close(err[0]);
        RunChild(o, image, files, c, r.dir, out[1], err[1]);
    }
    close(out[1]);
    close(err[1]);
    r.out = out[0];
    r.err = err[0];
    fcntl(r.out, F_SETFL, O_NONBLOCK);
    fcntl(r.err, F_SETFL, O_NONBLOCK);
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Lines compared without their numbers, so that the normal run's lines match
// whatever counts or addresses they carry.
std::string Shape(const std::string& line) {
    std::string s;
    bool digits = false;
    for (char ch : line) {
        const bool d = ch >= '0' && ch <= '9';
        if (d && digits) continue;
        s += d ? '#' : ch;
        digits = d;
    }
    return s;
}

bool IsScriptAbortLine(const std::string& line) {
    return line.rfind("Unbound original script opcode ", 0) == 0 || line.rfind("Original script opcode ", 0) == 0 ||
           line.rfind("Original script thread ", 0) == 0;
}

bool IsSanitizerLine(const std::string& line) {
    return line.find("ERROR: AddressSanitizer") != std::string::npos ||
           line.find("ERROR: LeakSanitizer") != std::string::npos ||
           line.find("runtime error:") != std::string::npos || line.find("SUMMARY: ") == 0 ||
           line.find("Sanitizer") != std::string::npos;
}

// A line of a dump rather than a message: indented, or a stack frame.
bool IsDumpLine(const std::string& line) {
    return (!line.empty() && (line[0] == ' ' || line[0] == '\t')) || line.rfind("#0 ", 0) == 0;
}

struct Noise {
    std::set<std::string> shapes;  // the normal run's stderr lines
};

// The lines of a case's stderr that the normal run does not print.
std::vector<std::string> NewLines(const std::string& err, const Noise& noise) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(err))
        if (!line.empty() && !noise.shapes.count(Shape(line))) lines.push_back(line);
    return lines;
}

// Refusals may say one thing per layer (the loader's line and the scene
// loop's), but no more; with the warnings before them, no screenfuls.
constexpr size_t kRefusalLinesMax = 3;
constexpr size_t kLinesMax = 64;

// A warning or note of the game's log ("WARN: [W][file:line][function] ...").
bool IsWarningLine(const std::string& line) {
    return line.rfind("WARN: [W]", 0) == 0 || line.rfind("INFO: [I]", 0) == 0 || line.rfind("DEBUG: [D]", 0) == 0;
}

void Judge(Result* r, const Noise& noise) {
    const std::vector<std::string> fresh = NewLines(r->err, noise);
    for (const std::string& line : Lines(r->err)) {
        if (IsSanitizerLine(line)) {
            r->outcome = Outcome::Fail;
            r->why = "sanitizer report";
            return;
        }
    }
    if (r->hung) {
        r->outcome = Outcome::Fail;
        r->why = "hang (killed at the wall budget)";
        return;
    }
    if (WIFSIGNALED(r->status)) {
        const int sig = WTERMSIG(r->status);
        size_t aborts = 0;
        for (const std::string& line : fresh) aborts += IsScriptAbortLine(line);
        if (sig == SIGABRT && aborts == 1 && fresh.size() <= kRefusalLinesMax) {
            r->outcome = Outcome::ScriptAbort;
            return;
        }
        r->outcome = Outcome::Fail;
        r->why = std::string("killed by signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")";
        return;
    }
    const int code = WEXITSTATUS(r->status);
    if (code == 0) {
        if (r->out.find("\"event\":\"frame_limit\"") == std::string::npos) {
            r->outcome = Outcome::Fail;
            r->why = "exit 0 before the frame limit";
            return;
        }
        r->outcome = Outcome::Ran;
        return;
    }
    // Warnings of the loaders that skipped data on the way are lines of
    // their own; the refusal is the rest.
    std::set<std::string> distinct;
    for (const std::string& line : fresh) {
        if (IsDumpLine(line)) {
            r->outcome = Outcome::Fail;
            r->why = "exit " + std::to_string(code) + " with a dump";
            return;
        }
        if (!IsWarningLine(line)) distinct.insert(Shape(line));
    }
    if (distinct.empty()) {
        r->outcome = Outcome::Fail;
        r->why = "exit " + std::to_string(code) + " without an error line";
        return;
    }
    if (distinct.size() > kRefusalLinesMax || fresh.size() > kLinesMax) {
        r->outcome = Outcome::Fail;
        r->why = "exit " + std::to_string(code) + " with " + std::to_string(fresh.size()) + " lines (" +
                 std::to_string(distinct.size()) + " different errors)";
        return;
    }
    r->outcome = Outcome::Refused;
}

std::string Tail(const Result& r, const Noise& noise, size_t keep) {
    std::vector<std::string> lines = NewLines(r.err, noise);
    // A sanitizer report is shown from its start.
    size_t from = lines.size() > keep ? lines.size() - keep : 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (IsSanitizerLine(lines[i])) {
            from = i > 2 ? i - 2 : 0;
            break;
        }
    std::string text;
    for (size_t i = from; i < lines.size() && i < from + std::max<size_t>(keep, 40); ++i) text += "    | " + lines[i] + "\n";
    if (text.empty()) text = "    | (no stderr lines beyond the normal run's)\n";
    return text;
}

// --- the soak ----------------------------------------------------------------

class Soak {
public:
    Soak(Options o, std::vector<uint8_t> image, std::vector<GameFile> files)
        : o_(std::move(o)), image_(std::move(image)), files_(std::move(files)) {}

    // Runs cases 0 .. count-1, each made by `make(i)` only when its child
    // starts (the unmutated image first, alone, when `baseline`), `jobs`
    // children at a time; calls `done` for each result. Cases are made one
    // at a time so that the driver's memory stays flat however long the run:
    // a list of every case of a 10^5-mutation run is never held.
    template <class Make, class Done>
    void Run(uint64_t count, Make make, int jobs, double budget, bool baseline, Done done) {
        std::vector<Running> running;
        uint64_t next = 0;
        bool baseline_pending = baseline;
        while (next < count || !running.empty() || baseline_pending) {
            while ((baseline_pending && running.empty()) ||
                   (!baseline_pending && next < count && int(running.size()) < jobs)) {
                if (baseline_pending) {
                    running.push_back(Start(o_, image_, files_, nullptr, serial_++));
                    running.back().result.baseline = true;
                    baseline_pending = false;
                    break;
                }
                Case c = make(next);
                running.push_back(Start(o_, image_, files_, &c, serial_++));
                running.back().result.number = c.number;
                running.back().result.kase = std::move(c);
                ++next;
            }
            std::vector<pollfd> fds;
            for (Running& r : running) {
                if (r.out >= 0) fds.push_back({r.out, POLLIN, 0});
                if (r.err >= 0) fds.push_back({r.err, POLLIN, 0});
            }
            poll(fds.data(), fds.size(), 50);
            for (size_t i = 0; i < running.size();) {
                Running& r = running[i];
                Drain(&r.out, &r.result.out, kOutKeep, true);
                Drain(&r.err, &r.result.err, kErrKeep, false);
                const double elapsed = std::chrono::duration<double>(Clock::now() - r.start).count();
                int status = 0;
                const pid_t waited = waitpid(r.pid, &status, WNOHANG);
                if (waited == 0 && budget > 0 && elapsed > budget && !r.result.hung) {
                    kill(r.pid, SIGKILL);
                    r.result.hung = true;
                }
                if (waited == r.pid) {
                    // Everything the child wrote is in the pipes now.
                    fcntl(r.out, F_SETFL, 0);
                    fcntl(r.err, F_SETFL, 0);
                    Drain(&r.out, &r.result.out, kOutKeep, true);
                    Drain(&r.err, &r.result.err, kErrKeep, false);
                    if (r.out >= 0) close(r.out);
                    if (r.err >= 0) close(r.err);
                    r.result.status = status;
                    r.result.seconds = elapsed;
                    std::error_code ignored;
                    fs::remove_all(r.dir, ignored);
                    done(r.result);
                    running.erase(running.begin() + long(i));
                    continue;
                }
                ++i;
            }
        }
    }

    const Options& options() const { return o_; }
    const std::vector<uint8_t>& image() const { return image_; }
    const std::vector<GameFile>& files() const { return files_; }

private:
    Options o_;
    std::vector<uint8_t> image_;
    std::vector<GameFile> files_;
    uint64_t serial_ = 0;
};

std::string Rerun(const Options& o, uint64_t number) {
    std::string line = o.self;
    if (!o.mkdisc.empty()) line += " --mkdisc " + o.mkdisc;
    if (!o.iso.empty()) line += " --iso " + o.iso;
    line += " --work " + o.work + " --seed " + std::to_string(o.seed) + " --mutations " + std::to_string(o.mutations) +
            " --vblanks " + std::to_string(o.vblanks) + " --case " + std::to_string(number);
    return line;
}

std::string BuildDisc(const Options& o) {
    if (!o.iso.empty()) return o.iso;
    const fs::path out = fs::path(o.work) / "disc";
    std::error_code ignored;
    fs::create_directories(out, ignored);
    const std::string command = "python3 '" + o.mkdisc + "' --disc 1 --forms iso --out '" + out.string() + "' >/dev/null";
    const int status = std::system(command.c_str());
    if (status != 0) Die("the disc builder failed (status %d): %s", status, command.c_str());
    return (out / "vn-disc1.iso").string();
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv(kChildMark)) {
        unsetenv(kChildMark);
        if (const char* kind = std::getenv(kInjectMark)) Inject(kind);
        const int rc = Host_Main(argc, argv);
        std::fflush(stdout);
        std::exit(rc);
    }
    Options o = Parse(argc, argv);
    std::error_code ignored;
    fs::create_directories(o.work, ignored);
    o.work = fs::absolute(o.work).string();
    const std::string iso = BuildDisc(o);
    std::vector<uint8_t> image = ReadFile(iso);
    std::vector<GameFile> files = ListGameFiles(image);
    std::printf("soak: %s, %zu game files (%zu in the ISO directory)\n", iso.c_str(), files.size(),
                size_t(std::count_if(files.begin(), files.end(), [](const GameFile& f) { return f.record >= 0; })));

    Noise noise;
    double budget = o.budget;

    // The unmutated image first, alone: its lines are the normal run's, its
    // time sets the wall budget, the sectors it reads say which files the
    // game reads, and it must run to the limit.
    {
        g_ReadMapSectors = (image.size() + kSector - 1) / kSector;
        void* map = mmap(nullptr, g_ReadMapSectors, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) Die("mmap: %s", std::strerror(errno));
        g_ReadMap = static_cast<uint8_t*>(map);
        Options plain = o;
        plain.inject.clear();
        Soak normal(plain, image, files);
        Result base;
        normal.Run(0, [](uint64_t) { return Case{}; }, 1, 0, true, [&](const Result& r) { base = r; });
        for (const std::string& line : Lines(base.err)) noise.shapes.insert(Shape(line));
        const bool ran = WIFEXITED(base.status) && WEXITSTATUS(base.status) == 0 &&
                         base.out.find("\"event\":\"frame_limit\"") != std::string::npos;
        bool clean = true;
        for (const std::string& line : Lines(base.err)) clean = clean && !IsSanitizerLine(line);
        if (!ran || !clean) {
            std::fprintf(stderr, "soak: the unmutated image does not run to the limit cleanly (status 0x%x):\n%s",
                         base.status, base.err.substr(base.err.size() > 4000 ? base.err.size() - 4000 : 0).c_str());
            return 1;
        }
        if (budget <= 0) budget = std::max(10 * base.seconds, 20.0);
        size_t read = 0;
        for (GameFile& f : files) {
            // The ISO files are read by the mount, past the image reader.
            f.read = f.record >= 0;
            for (uint64_t s = f.offset / kSector; s < (f.offset + f.size + kSector - 1) / kSector && s < g_ReadMapSectors; ++s)
                f.read = f.read || g_ReadMap[s];
            read += f.read;
        }
        munmap(map, g_ReadMapSectors);
        g_ReadMap = nullptr;
        g_ReadMapSectors = 0;
        std::printf("soak: normal run %.2f s (reads %zu of the files), wall budget per case %.1f s, %d vblanks\n",
                    base.seconds, read, budget, o.vblanks);
    }

    const uint64_t count = o.only >= 0 ? 1 : o.cases;
    const uint64_t first = o.only >= 0 ? uint64_t(o.only) : o.first;
    if (!o.save_image.empty()) {
        if (o.only < 0) Die("--save-image needs --case N");
        const Case c = MakeCase(o.seed, first, files, image, o.mutations);
        std::vector<uint8_t> copy = image;
        Apply(c, files[c.file], &copy);
        std::ofstream(o.save_image, std::ios::binary).write(reinterpret_cast<const char*>(copy.data()), long(copy.size()));
        std::printf("soak: case %" PRId64 " written to %s\n", o.only, o.save_image.c_str());
    }
    Soak soak(o, std::move(image), std::move(files));

    std::map<Outcome, uint64_t> counts;
    std::vector<Result> failures;
    const auto start = Clock::now();
    uint64_t finished = 0;
    const bool verbose = o.only >= 0;
    FILE* log = o.log.empty() ? nullptr : std::fopen(o.log.c_str(), "w");
    if (!o.log.empty() && !log) Die("cannot write %s", o.log.c_str());
    const auto make = [&](uint64_t i) { return MakeCase(o.seed, first + i, soak.files(), soak.image(), o.mutations); };
    soak.Run(count, make, o.only >= 0 ? 1 : o.jobs, budget, false, [&](const Result& r0) {
        Result r = r0;
        Judge(&r, noise);
        ++counts[r.outcome];
        ++finished;
        if (log) {
            static const char* const kShort[] = {"ran", "refused", "script-abort", "FAIL"};
            const Case& c = r.kase;
            const std::vector<std::string> fresh = NewLines(r.err, noise);
            std::fprintf(log, "%" PRIu64 "\t%s\t%.2f\t%s\t%s\n", r.number, kShort[int(r.outcome)], r.seconds,
                         Describe(c, soak.files(), soak.image()).c_str(), fresh.empty() ? "" : fresh.back().c_str());
            std::fflush(log);
        }
        if (r.outcome == Outcome::Fail) {
            failures.push_back(r);
            const Case& c = r.kase;
            std::printf("FAIL seed %" PRIu64 " case %" PRIu64 ": %s\n  file and mutations: %s\n  rerun: %s\n%s",
                        o.seed, r.number, r.why.c_str(), Describe(c, soak.files(), soak.image()).c_str(),
                        Rerun(o, r.number).c_str(), Tail(r, noise, 12).c_str());
            std::fflush(stdout);
        } else if (verbose) {
            const Case& c = r.kase;
            static const char* const kNames[] = {"ran to the limit", "refused with a line", "script abort", ""};
            std::printf("case %" PRIu64 ": %s in %.2f s\n  file and mutations: %s\n%s", r.number,
                        kNames[int(r.outcome)], r.seconds, Describe(c, soak.files(), soak.image()).c_str(),
                        Tail(r, noise, 40).c_str());
        }
        if (!verbose && finished % 500 == 0) {
            const double s = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("soak: %" PRIu64 "/%" PRIu64 " cases, %.1f s, %zu failures\n", finished, count, s,
                        failures.size());
            std::fflush(stdout);
        }
    });
    if (log) std::fclose(log);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("soak: seed %" PRIu64 ", %" PRIu64 " cases in %.1f s (%.2f cases/s, %d children)\n", o.seed, count,
                seconds, seconds > 0 ? double(count) / seconds : 0.0, o.only >= 0 ? 1 : o.jobs);
    std::printf("  ran to the limit:    %" PRIu64 "\n  refused with a line: %" PRIu64 "\n  script abort:        %" PRIu64
                "\n  failed:              %" PRIu64 "\n",
                counts[Outcome::Ran], counts[Outcome::Refused], counts[Outcome::ScriptAbort], counts[Outcome::Fail]);
    for (const Result& r : failures) std::printf("  failed: seed %" PRIu64 " case %" PRIu64 ": %s\n", o.seed, r.number, r.why.c_str());
    return failures.empty() ? 0 : 1;
}
