// The options file's reader on arbitrary files, and its writer on whatever the
// reader took. The input is the configuration home's file, read over one
// record; the record is saved to a scratch folder and that file read back
// over a record with every field different: both reads must give the same
// record. The program's own file must read without a complaint and hold
// nothing the reader leaves out (its next save makes no copy of it), and
// saving it again must write the same bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "memory_scratch.h"
#include "boot/host/host_fs.h"
#include "boot/host/host_options.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "options_fuzz: %s\n", what);
    std::abort();
}

void Require(bool ok, const char* what) {
    if (!ok) Fail(what);
}

std::string s_folder;
std::string s_input;
std::string s_saved;
FILE* s_quiet = nullptr;

int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// Durability is not what is under test, and a flush to the disk on every run
// would leave the fuzzer waiting on it.
int NoSync(int) { return 0; }
constexpr HostFsOps kFs{Open, ::write, NoSync, ::close, ::rename, ::read};

void RemoveScratch() {
    std::error_code ignored;
    if (!s_folder.empty()) std::filesystem::remove_all(s_folder, ignored);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Require(fd >= 0, "the saved file cannot be opened");
    char chunk[16384];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    Require(n == 0, "the saved file cannot be read");
    return bytes;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Require(fd >= 0, "the input file cannot be made");
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        Require(n > 0, "the input file cannot be written");
        data += n;
        size -= static_cast<size_t>(n);
    }
    ::close(fd);
}

void SetText(char* field, const char* text) { std::snprintf(field, kHostPathMax, "%s", text); }

// Two records with every field valid for the file and different between them,
// so a field the writer left out or the reader lost shows.
void Baseline(int which, const std::string& file) {
    HostOptions& o = host_options;
    const bool b = which != 0;
    o.scale = b ? 6 : 1;
    o.volume = b ? 7 : 100;
    o.aspect = b;
    o.dither = b;
    o.geometry_correction = !b;
    o.frame_interpolation = b;
    o.antialiasing = b;
    o.model_filtering = b;
    o.widescreen = b;
    o.dynamic_lighting = b;
    o.effect_geometry_correction = b;
    o.hd_backgrounds = !b;
    o.fullscreen = b;
    o.speed_factor = b ? 4 : 2;
    o.speed_toggle = b;
    o.analog_run_threshold = b ? 3 : 85;
    for (int i = 0; i < kHostBindingSlots; ++i) {
        const bool pad = i < kHostPadSlots;
        o.keys[i] = pad ? (b ? 300 + i : 4 + i) : (b ? 100 + i : 0);
        o.buttons[i] = pad ? (b ? 27 - i : i) : (b ? i : -1);
    }
    o.screenshot_auto_upload = !b;
    SetText(o.screenshot_upload_url, b ? "https://baseline.invalid/" : "");
    SetText(o.discs[0], b ? "/baseline/one.bin" : "");
    SetText(o.discs[1], b ? "/baseline/two.bin" : "");
    SetText(o.user_file, file.c_str());
    o.enabled = 1;
}

bool SameRecord(const HostOptions& a, const HostOptions& b) {
    bool same = a.scale == b.scale && a.volume == b.volume && a.aspect == b.aspect && a.dither == b.dither &&
                a.geometry_correction == b.geometry_correction && a.frame_interpolation == b.frame_interpolation &&
                a.antialiasing == b.antialiasing && a.model_filtering == b.model_filtering &&
                a.widescreen == b.widescreen && a.dynamic_lighting == b.dynamic_lighting &&
                a.effect_geometry_correction == b.effect_geometry_correction &&
                a.hd_backgrounds == b.hd_backgrounds && a.fullscreen == b.fullscreen &&
                a.speed_factor == b.speed_factor && a.speed_toggle == b.speed_toggle &&
                a.analog_run_threshold == b.analog_run_threshold &&
                a.screenshot_auto_upload == b.screenshot_auto_upload &&
                std::strcmp(a.screenshot_upload_url, b.screenshot_upload_url) == 0 &&
                std::strcmp(a.discs[0], b.discs[0]) == 0 && std::strcmp(a.discs[1], b.discs[1]) == 0;
    for (int i = 0; i < kHostBindingSlots; ++i) same = same && a.keys[i] == b.keys[i] && a.buttons[i] == b.buttons[i];
    return same;
}

// Reads `path` with the reader's messages going to `sink` (the C library
// lets a program point its standard error stream elsewhere by assignment).
void LoadInto(const std::string& path, FILE* sink) {
    FILE* const real = stderr;
    stderr = sink;
    Host_LoadOptions(path.c_str());
    stderr = real;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_folder = fuzzscratch::MakeInMemory("vn-options-fuzz");
    Require(!s_folder.empty(), "no scratch folder");
    s_input = s_folder + "/input.toml";
    s_saved = s_folder + "/vorlane-nyra.toml";
    s_quiet = std::fopen("/dev/null", "w");
    Require(s_quiet != nullptr, "no /dev/null");
    std::atexit(RemoveScratch);
    Host_SetFsForTest(&kFs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Host_ForgetOptionsNoticesForTest();
    WriteFile(s_input, data, size);
    Baseline(0, s_input);
    // Arbitrary files are mostly invalid preferences: nothing to read there.
    LoadInto(s_input, s_quiet);
    const HostOptions taken = host_options;

    SetText(host_options.user_file, s_saved.c_str());
    Require(Host_SaveOptions() == 1, "the record cannot be saved");
    const std::string written = ReadFile(s_saved);

    Baseline(1, s_saved);
    char* complaints = nullptr;
    size_t complaints_size = 0;
    FILE* sink = open_memstream(&complaints, &complaints_size);
    Require(sink != nullptr, "no memory stream");
    LoadInto(s_saved, sink);
    std::fclose(sink);
    const bool quiet = complaints_size == 0;
    if (!quiet) std::fwrite(complaints, 1, complaints_size, stderr);
    std::free(complaints);
    Require(quiet, "the reader complains about the program's own file");
    Require(SameRecord(taken, host_options), "the saved file reads back as another record");

    Require(Host_SaveOptions() == 1, "the record read back cannot be saved");
    Require(::access((s_saved + ".bak").c_str(), F_OK) != 0, "the program's own file held something it left out");
    Require(ReadFile(s_saved) == written, "saving the record read back writes other bytes");
    return 0;
}
