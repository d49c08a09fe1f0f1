// The legacy save import on folders built from the input: the places older
// versions kept saves in (a working folder and a program folder, each with
// "bu00" and "bu10"), the current card folders and the import marker, in a
// scratch folder in memory that is emptied before every input.
//
// Input: one control byte, then records of a kind byte, a 16-bit length (low
// byte first) and that many bytes (cut at the end of the input).
//   control bit 0: the marker exists (its contents are the marker records',
//     joined); bit 1: the marker's header line goes first; bit 2: the marker
//     is dated after the working folder's legacy files and before the
//     program folder's (else before all of them); bits 4-7: the rename of
//     that number (1 to 15) fails, 0 for none.
//   kind 0xFF: marker contents. Any other kind is a file: bits 0-1 the place
//     (0 and 3 the working folder, 1 the program folder, 2 the current card
//     folders), bit 2 card 2 ("bu10") instead of card 1, bits 3-5 the name
//     (kNames), bit 6 the bytes get the save block's check sum (when there
//     are 8192 of them), bit 7 a folder of that name instead of a file.
//
// The pass must never change or remove a save that was in the card folders,
// may only add exact copies of legacy files of 8192 bytes whose check sum
// matches (and none of a pass that failed), must leave no temporary file, and
// a marker it writes must begin with the header line and keep what it held;
// run again at once it must import nothing and leave the marker as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "memory_scratch.h"
#include "boot/host/host_fs.h"
#include "boot/host/host_storage.h"
#include "save/save.h"

namespace fs = std::filesystem;

namespace {

void RemoveScratch();

// Names the broken invariant's line before the fuzzer's report; the scratch
// folder in memory goes first, since an abort runs no exit handler.
void Require(bool ok, int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "legacy_import_fuzz.cpp:%d: invariant broken\n", line);
    RemoveScratch();
    std::abort();
}

constexpr char kHeader[] = "# Legacy saves already considered for import";
constexpr const char* kNames[] = {
    "DAZADE-073150000000A",  "DAZADE-073150000000B", "DAZADE-07315SLOT0001", "DAZADE-07314XXXXXXXX",
    "DAZADE-073150000000AB", "old-card.MCR",         "DAZADE-07315\nSLOT009", "notes.txt",
};
constexpr const char* kCards[] = {"bu00", "bu10"};

std::string s_scratch;

std::string MakeScratch() {
    std::string folder = fuzzscratch::MakeInMemory("vn-fuzz-legacy-import");
    Require(!folder.empty());
    return folder;
}

void RemoveScratch() {
    std::error_code ignored;
    if (!s_scratch.empty()) fs::remove_all(s_scratch, ignored);
}

std::string Cwd() { return s_scratch + "/cwd"; }
std::string Program() { return s_scratch + "/program"; }
std::string Cards() { return s_scratch + "/home/memory-cards"; }
std::string Marker() { return Cards() + "/.legacy-imported"; }

bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    Require(out.good());
}

void SetTime(const std::string& path, time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool CheckSumMatches(std::string block) {
    if (block.size() != size_t(kSaveBlockSize)) return false;
    auto* bytes = reinterpret_cast<uint8_t*>(block.data());
    const uint32_t stored = uint32_t(bytes[kSaveCrcOffset]) | uint32_t(bytes[kSaveCrcOffset + 1]) << 8 |
                            uint32_t(bytes[kSaveCrcOffset + 2]) << 16 | uint32_t(bytes[kSaveCrcOffset + 3]) << 24;
    std::memset(bytes + kSaveCrcOffset, 0, 4);
    return stored == Save_CalcCrc16(kSaveBlockSize, bytes);
}

void FixCheckSum(std::string* block) {
    auto* bytes = reinterpret_cast<uint8_t*>(block->data());
    std::memset(bytes + kSaveCrcOffset, 0, 4);
    const uint16_t crc = Save_CalcCrc16(kSaveBlockSize, bytes);
    bytes[kSaveCrcOffset] = static_cast<uint8_t>(crc);
    bytes[kSaveCrcOffset + 1] = static_cast<uint8_t>(crc >> 8);
}

// Every file in the card folders, by "card/name".
std::map<std::string, std::string> CardFiles() {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const char* card : kCards) {
        for (const auto& e : fs::directory_iterator(Cards() + "/" + card, ec)) {
            std::string data;
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && ReadFile(e.path().string(), &data)) {
                files[std::string(card) + "/" + name] = data;
            } else {
                files[std::string(card) + "/" + name] = "<not a file>";
            }
        }
    }
    return files;
}

// The rename that fails, counted from 1; 0 for none.
int s_failingRename;
int s_renames;
int FailingRename(const char* from, const char* to) {
    if (++s_renames == s_failingRename) return errno = EIO, -1;
    return ::rename(from, to);
}
int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
constexpr HostFsOps kFailingFs{SystemOpen, ::write, ::fsync, ::close, FailingRename, ::read};

struct Legacy {
    int place;
    std::string card, name, data;
    bool regular;
    time_t changed;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_scratch = MakeScratch();
    std::atexit(RemoveScratch);
    ::setenv("VN_CONFIG_HOME", (s_scratch + "/home").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(s_scratch, ec)) fs::remove_all(e.path(), ec);
    for (const std::string& place : {Cwd(), Program()})
        for (const char* card : kCards) fs::create_directories(place + "/" + card);
    for (const char* card : kCards) fs::create_directories(Cards() + "/" + card);

    // The files are dated around a fixed time far ahead, so that the
    // marker's date, not the moment they were made, decides.
    constexpr time_t marker_time = 4102444800;  // 2100-01-01
    std::string marker = (control & 2) ? std::string(kHeader) + "\n" : std::string();
    std::vector<Legacy> legacy;
    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t kind = data[at];
        const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        std::string bytes(reinterpret_cast<const char*>(data + at + 3), length);
        at += 3 + length;
        if (kind == 0xFF) {
            marker += bytes;
            continue;
        }
        const int place = (kind & 3) == 3 ? 0 : kind & 3;
        const char* card = kCards[(kind >> 2) & 1];
        const std::string name = kNames[(kind >> 3) & 7];
        if ((kind & 0x40) && bytes.size() == size_t(kSaveBlockSize)) FixCheckSum(&bytes);
        const std::string folder = place == 2 ? Cards() + "/" + card : (place == 1 ? Program() : Cwd()) + "/" + card;
        const std::string path = folder + "/" + name;
        fs::remove_all(path, ec);
        if (kind & 0x80) {
            fs::create_directories(path, ec);
        } else {
            WriteFile(path, bytes);
        }
        const time_t changed = marker_time + ((control & 4) && place == 0 ? -10 : 10);
        SetTime(path, changed);
        if (place != 2) {
            // A later file of a name in the same place replaces the earlier.
            for (auto it = legacy.begin(); it != legacy.end();)
                it = it->place == place && it->card == card && it->name == name ? legacy.erase(it) : it + 1;
            legacy.push_back(Legacy{place, card, name, bytes, !(kind & 0x80), changed});
        }
    }
    const bool marked = control & 1;
    if (marked) {
        WriteFile(Marker(), marker);
        SetTime(Marker(), marker_time);
    }

    const std::map<std::string, std::string> before = CardFiles();
    std::string marker_before;
    const bool had_marker = ReadFile(Marker(), &marker_before);
    s_failingRename = control >> 4;
    s_renames = 0;
    Host_SetFsForTest(&kFailingFs);
    const std::string cwd = Cwd(), program = Program();
    const char* places[] = {cwd.c_str(), program.c_str()};
    HostImportSummary summary;
    const int ok = Host_ImportLegacyCards(places, std::size(places), &summary);
    Host_SetFsForTest(nullptr);

    const std::map<std::string, std::string> after = CardFiles();
    // What was there stays as it was.
    for (const auto& [key, bytes] : before) {
        const auto it = after.find(key);
        Require(it != after.end() && it->second == bytes);
    }
    // What is new is a sound copy of a legacy save of that card and name.
    unsigned added = 0;
    for (const auto& [key, bytes] : after) {
        if (before.count(key)) continue;
        ++added;
        Require(ok);
        Require(bytes.size() == size_t(kSaveBlockSize) && CheckSumMatches(bytes));
        bool found = false;
        for (const Legacy& l : legacy) {
            if (!l.regular || key != l.card + "/" + l.name || l.data != bytes) continue;
            // A marker without contents holds back the saves not changed
            // after it.
            if (marked && marker.empty() && l.changed <= marker_time) continue;
            found = true;
        }
        Require(found);
    }
    std::string marker_after;
    const bool has_marker = ReadFile(Marker(), &marker_after);
    if (!ok) {
        Require(added == 0);
        Require(has_marker == had_marker && marker_after == marker_before);
        return 0;
    }
    Require(summary.imported == added);
    Require(has_marker);
    // A marker the pass wrote begins with the header line (one the user wrote
    // without it and that gained no line stays as it was).
    if (!had_marker || marker_after != marker_before) {
        Require(marker_after.compare(0, sizeof kHeader - 1, kHeader) == 0);
        Require(marker_after.size() == sizeof kHeader - 1 || marker_after[sizeof kHeader - 1] == '\n' ||
                marker_after[sizeof kHeader - 1] == '\r');
    }
    Require(marker_after.find(marker_before) != std::string::npos);
    Require(!fs::exists(Marker() + ".tmp", ec));

    // A second pass finds everything considered.
    HostImportSummary again;
    Require(Host_ImportLegacyCards(places, std::size(places), &again) == 1);
    Require(again.imported == 0);
    Require(CardFiles() == after);
    std::string marker_again;
    Require(ReadFile(Marker(), &marker_again) && marker_again == marker_after);
    return 0;
}
