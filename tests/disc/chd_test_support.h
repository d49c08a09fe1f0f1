// Test helpers for compressed disc images: a scratch folder, a raw BIN maker
// and a runner for the reference compressor. Header only, so the test binary
// needs no extra sources.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "cdrom/cd_sector.h"

namespace chdtest {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "vn_chd_XXXXXX").string();
        if (char* p = mkdtemp(tmpl.data())) path_ = p;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}
inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    return WriteFile(path, data.data(), data.size());
}
inline bool WriteText(const std::string& path, const std::string& text) { return WriteFile(path, text.data(), text.size()); }

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command with its output kept in `log`; returns its exit code.
inline int Run(const std::string& command, std::string* log = nullptr) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    if (log) *log = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveChdman() { return Run("command -v chdman") == 0; }

// Clears what compressed images leave out of a sector whose sync and
// parity can be regenerated: the 12 sync bytes and the 276 parity bytes.
inline void StripSyncAndEcc(uint8_t* sector) {
    std::memset(sector, 0, kCdSyncBytes);
    std::memset(sector + kCdEccPOffset, 0, kCdRawSectorBytes - kCdEccPOffset);
}

// True when stripping and restoring sync and parity gives `sector` back.
inline bool RestoresAfterStripping(const uint8_t* sector) {
    uint8_t probe[kCdRawSectorBytes];
    std::memcpy(probe, sector, kCdRawSectorBytes);
    StripSyncAndEcc(probe);
    CdSector_RestoreSyncAndEcc(probe);
    return std::memcmp(probe, sector, kCdRawSectorBytes) == 0;
}

enum class SectorMode { kMode1, kMode2Form1 };

// A raw BIN of `sectors` data sectors: alternating runs of constant bytes,
// counters, text-like bytes and random bytes, so that some hunks compress
// well and some not at all.
inline std::vector<uint8_t> MakeRawBin(uint32_t sectors, uint32_t seed, SectorMode mode = SectorMode::kMode2Form1) {
    std::vector<uint8_t> bin(size_t(sectors) * kCdRawSectorBytes);
    std::mt19937 rng(seed);
    uint8_t data[kCdUserDataBytes];
    for (uint32_t s = 0; s < sectors; ++s) {
        const uint32_t kind = (s / 7 + seed) % 4;
        for (size_t i = 0; i < kCdUserDataBytes; ++i) {
            switch (kind) {
            case 0: data[i] = 0; break;
            case 1: data[i] = uint8_t(i + s); break;
            case 2: data[i] = uint8_t("the quick brown fox jumps "[(i * 7 + s) % 26]); break;
            default: data[i] = uint8_t(rng()); break;
            }
        }
        uint8_t* out = bin.data() + size_t(s) * kCdRawSectorBytes;
        if (mode == SectorMode::kMode1) {
            CdSector_BuildMode1(out, s, data);
        } else {
            const uint8_t sub[4] = {0, 0, uint8_t(s % 3 == 0 ? 0x89 : 0x08), 0};
            CdSector_BuildMode2Form1(out, s, sub, data);
        }
    }
    return bin;
}

// Writes `bin` and a single-track CUE for it; returns the CUE's path.
inline std::string WriteBinAndCue(const ScratchDir& dir, const std::string& stem, const std::vector<uint8_t>& bin,
                                  const char* track_mode = "MODE2/2352") {
    WriteFile(dir / (stem + ".bin"), bin);
    const std::string cue = dir / (stem + ".cue");
    WriteText(cue, "FILE \"" + stem + ".bin\" BINARY\n  TRACK 01 " + track_mode + "\n    INDEX 01 00:00:00\n");
    return cue;
}

// Compresses a CUE with the reference tool. `codec` is "cdlz", "cdzl",
// "cdfl" or "none"; `hunk_bytes` 0 keeps the tool's default. Version 0.251
// fails on (or cannot read back) some images of only a few dozen sectors, so
// the tests use a few hundred.
// `log` receives the command, its exit status and its output.
inline bool MakeChd(const std::string& cue, const std::string& chd, const std::string& codec, uint32_t hunk_bytes,
                    std::string* log = nullptr) {
    std::string cmd = "chdman createcd -f -i " + ShellQuote(cue) + " -o " + ShellQuote(chd) + " -c " + codec;
    if (hunk_bytes) cmd += " -hs " + std::to_string(hunk_bytes);
    std::string output;
    const int status = Run(cmd, &output);
    if (log) *log = "command: " + cmd + "\nexit status: " + std::to_string(status) + "\noutput:\n" + output;
    return status == 0;
}

}  // namespace chdtest
