// The memory cards' host file layer (the console's open, read, write, seek,
// close, erase and card listing on host folders) driven by a sequence of
// calls decoded from the input, over card folders in a scratch folder in
// memory that is emptied before every input, against a model of what the
// layer promises:
// - a descriptor opened for writing works on the whole file in memory: its
//   reads see its own writes, the card file is untouched until the close,
//   and the close replaces it whole (a file being created appears only then);
// - a close whose write, flush or rename fails returns -1 and leaves the
//   previous file, and never a temporary file;
// - a descriptor opened for reading reads the file as it was at the open;
// - a listing gives the card's files, dot-files aside, in byte order, with
//   their first 20 characters and sizes;
// - file names are cut to the card's 20 characters;
// - no seek goes before a file's start or past the card's 128 KiB;
// and at the end the card folders hold exactly the model's files.
//
// Input: a sequence of calls, each a byte choosing the call and the bytes it
// takes (see the switch below); missing bytes read as zero.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "memory_scratch.h"
#include "lumo/card_file.h"
#include "lumo/os.h"

namespace fs = std::filesystem;

namespace {

void RemoveScratch();

// Names the broken promise's line before the fuzzer's report; the scratch
// folder in memory goes first, since an abort runs no exit handler.
void Require(bool ok, int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "card_file_fuzz.cpp:%d: promise broken\n", line);
    RemoveScratch();
    std::abort();
}

constexpr const char* kCards[] = {"bu00", "bu10"};
// Names as the game and a player's own files give them: two that differ only
// in case, a save name, a longer one that the card cuts to that save name, a
// dot-file, and the two that name the card's folder itself.
constexpr const char* kNames[] = {
    "A", "a", "B", "DAZADE-073150000000A", "DAZADE-073150000000A-long", ".hidden", "*", "",
};
constexpr size_t kCardNameMax = 20;
constexpr size_t kMaxOpen = 32;

std::string s_scratch;

std::string MakeScratch() {
    std::string folder = fuzzscratch::MakeInMemory("vn-fuzz-card-file");
    Require(!folder.empty());
    return folder;
}

void RemoveScratch() {
    std::error_code ignored;
    if (!s_scratch.empty()) fs::remove_all(s_scratch, ignored);
}

// The card devices as the host maps them: a folder per card in the scratch
// folder, made whenever it is named.
int MapCard(char* dst, const char* src, size_t maxlen) {
    if (std::strncmp(src, "bu", 2) != 0 || std::strlen(src) < 5 || src[4] != ':') return -1;
    const std::string folder = s_scratch + "/" + std::string(src, 4);
    ::mkdir(folder.c_str(), 0700);
    const char* name = std::strcmp(src + 5, "*") == 0 ? "" : src + 5;
    std::snprintf(dst, maxlen, "%s/%s", folder.c_str(), name);
    return 0;
}

// Host calls that fail, for a close that must keep the previous file.
ssize_t FailWrite(int, const void*, size_t) { return errno = ENOSPC, -1; }
ssize_t ShortWrite(int fd, const void* buf, size_t n) { return ::write(fd, buf, n > 1 ? 1 : n) > 0 ? 0 : -1; }
int FailFsync(int) { return errno = EIO, -1; }
int FailRename(const char*, const char*) { return errno = EXDEV, -1; }
const LumoCardFileOps kFailing[] = {
    {FailWrite, ::fsync, ::rename},
    {ShortWrite, ::fsync, ::rename},
    {::write, FailFsync, ::rename},
    {::write, ::fsync, FailRename},
};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int16_t Int16() {
        const uint8_t lo = Byte();
        return static_cast<int16_t>(lo | Byte() << 8);
    }
};

// The model's view of an open descriptor.
struct Open {
    int32_t fd;
    std::string key;  // "card/name" as the card holds it
    bool buffered;    // opened for writing: works on `data` until the close
    bool readable;
    bool append;
    bool dirty;
    std::string data;  // the buffer, or the file as it was at the open
    int64_t pos = 0;
};

std::string DeviceOf(const char* card, const char* name) { return std::string(card) + ":" + name; }

// The card's name of a file: its first 20 characters; "" for the folder.
std::string KeyOf(const char* card, const char* name) {
    std::string n = std::strcmp(name, "*") == 0 ? "" : name;
    if (n.size() > kCardNameMax) n.resize(kCardNameMax);
    return std::string(card) + "/" + n;
}

bool IsFolderKey(const std::string& key) { return key.back() == '/'; }

std::map<std::string, std::string> OnDisk() {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const char* card : kCards) {
        for (const auto& e : fs::directory_iterator(s_scratch + "/" + card, ec)) {
            std::ifstream in(e.path(), std::ios::binary);
            files[std::string(card) + "/" + e.path().filename().string()] =
                e.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), {}) : "<not a file>";
        }
    }
    return files;
}

// Closes the descriptor at `index`; `failing`: the host calls of kFailing[how]
// are in force.
void CloseChecked(std::vector<Open>* open, size_t index, std::map<std::string, std::string>* disk, bool failing,
                  int how = 0) {
    const Open o = (*open)[index];
    open->erase(open->begin() + static_cast<long>(index));
    const int32_t r = lumo_close(o.fd);
    // An empty file is written without a single write.
    if (failing && how < 2 && o.data.empty()) failing = false;
    if (!o.buffered || !o.dirty) {
        Require(r == 0);
    } else if (failing) {
        Require(r == -1);
    } else {
        Require(r == 0);
        (*disk)[o.key] = o.data;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    s_scratch = MakeScratch();
    std::atexit(RemoveScratch);
    Lumo_AdjustPathCB(MapCard);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(s_scratch, ec)) fs::remove_all(e.path(), ec);
    Lumo_CardSetFileOpsForTest(nullptr);
    std::map<std::string, std::string> disk;
    std::vector<Open> open;
    Reader in{data, size};
    DIRENTRY entry{};

    while (in.more()) {
        const uint8_t call = in.Byte();
        switch (call % 9) {
            case 0: {  // open: card and name, then the console flags
                const uint8_t which = in.Byte();
                const char* card = kCards[which & 1];
                const char* name = kNames[(which >> 1) & 7];
                const uint8_t f = in.Byte();
                const int32_t flag = (f & 1 ? LUMO_O_RDONLY : 0) | (f & 2 ? LUMO_O_WRONLY : 0) |
                                     (f & 4 ? LUMO_O_APPEND : 0) | (f & 8 ? LUMO_O_CREAT : 0) |
                                     (f & 16 ? LUMO_O_TRUNC : 0);
                if (open.size() >= kMaxOpen) break;
                const std::string key = KeyOf(card, name);
                const bool create = flag & LUMO_O_CREAT;
                const bool exists = !IsFolderKey(key) && disk.count(key);
                const bool writes = create || (flag & LUMO_O_WRONLY);
                const int32_t fd = lumo_open(DeviceOf(card, name).c_str(), flag);
                // The card folder itself is never a file; without creation
                // the file must be there.
                if (IsFolderKey(key) || (!create && !exists)) {
                    Require(fd == -1);
                    break;
                }
                Require(fd >= 0);
                Open o{fd, key, writes, false, (flag & LUMO_O_APPEND) != 0, false, {}};
                if (writes) {
                    o.readable = (flag & LUMO_O_RDONLY) != 0;
                    o.dirty = (flag & LUMO_O_TRUNC) || !exists;
                    if (exists && !(flag & LUMO_O_TRUNC)) o.data = disk[key];
                } else {
                    o.readable = true;
                    o.data = disk[key];
                }
                open.push_back(o);
                break;
            }
            case 1: {  // read: descriptor, count
                const uint8_t which = in.Byte();
                const int16_t n = in.Int16();
                if (open.empty()) break;
                Open& o = open[which % open.size()];
                std::vector<char> buf(n > 0 ? static_cast<size_t>(n) : 1);
                const int32_t got = lumo_read(o.fd, buf.data(), n);
                if (o.buffered && (!o.readable || n < 0)) {
                    Require(got == -1);
                    break;
                }
                const int64_t avail = o.pos < int64_t(o.data.size()) ? int64_t(o.data.size()) - o.pos : 0;
                const int64_t want = std::min<int64_t>(avail, n < 0 ? 0 : n);
                Require(got == want);
                Require(want == 0 || std::memcmp(buf.data(), o.data.data() + o.pos, size_t(want)) == 0);
                o.pos += want;
                break;
            }
            case 2: {  // write: descriptor, count (the last sixteen values are -1 to -16), bytes
                const uint8_t which = in.Byte();
                const uint8_t c = in.Byte();
                const int32_t n = c < 0xF0 ? c : -(c - 0xEF);
                std::string bytes;
                for (int32_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(in.Byte()));
                if (open.empty()) break;
                Open& o = open[which % open.size()];
                const int32_t put = lumo_write(o.fd, bytes.data(), n);
                if (!o.buffered) {
                    Require(put == -1);  // a descriptor opened for reading only
                    break;
                }
                if (n < 0) {
                    Require(put == -1);
                    break;
                }
                Require(put == n);
                if (o.append) o.pos = int64_t(o.data.size());
                if (int64_t(o.data.size()) < o.pos + n) o.data.resize(size_t(o.pos + n), '\0');
                std::copy(bytes.begin(), bytes.end(), o.data.begin() + o.pos);
                o.pos += n;
                o.dirty = true;
                break;
            }
            case 3: {  // seek: descriptor, offset, whence (set, current, end or one that is none)
                const uint8_t which = in.Byte();
                const int16_t offset = in.Int16();
                static constexpr int32_t kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END, 7};
                const int32_t whence = kWhence[in.Byte() & 3];
                if (open.empty()) break;
                Open& o = open[which % open.size()];
                const int32_t r = lumo_lseek(o.fd, offset, whence);
                if (whence == 7) {
                    Require(r == -1);
                    break;
                }
                const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? o.pos : int64_t(o.data.size());
                const int64_t pos = base + offset;
                // Nothing lies before the file's start or past the card's end;
                // the position stays where it was.
                if (pos < 0 || pos > LUMO_CARD_BYTES) {
                    Require(r == -1);
                    break;
                }
                Require(r == pos);
                o.pos = pos;
                break;
            }
            case 4: {  // close: descriptor
                const uint8_t which = in.Byte();
                if (open.empty()) break;
                CloseChecked(&open, which % open.size(), &disk, false);
                Require(OnDisk() == disk);
                break;
            }
            case 5: {  // list: card, as "buXY:" or "buXY:*"
                const uint8_t which = in.Byte();
                const char* card = kCards[which & 1];
                std::vector<std::pair<std::string, int32_t>> want;
                const std::string prefix = std::string(card) + "/";
                for (const auto& [key, bytes] : disk) {
                    if (key.compare(0, prefix.size(), prefix) != 0 || key[prefix.size()] == '.') continue;
                    want.emplace_back(key.substr(prefix.size(), kCardNameMax), int32_t(bytes.size()));
                }
                std::vector<std::pair<std::string, int32_t>> got;
                const std::string device = std::string(card) + (which & 2 ? ":*" : ":");
                for (DIRENTRY* e = my_firstfile(device.c_str(), &entry); e; e = my_nextfile(&entry)) {
                    Require(e == &entry && entry.attr == 0x50 && entry.next == nullptr);
                    got.emplace_back(std::string(entry.name, strnlen(entry.name, sizeof entry.name)), entry.size);
                }
                Require(got == want);
                Require(my_nextfile(&entry) == nullptr);
                break;
            }
            case 6: {  // erase: card and name
                const uint8_t which = in.Byte();
                const char* card = kCards[which & 1];
                const char* name = kNames[(which >> 1) & 7];
                const std::string key = KeyOf(card, name);
                const int32_t r = my_erase(DeviceOf(card, name).c_str());
                if (IsFolderKey(key)) {
                    Require(r == 0);  // the card's folder is no file
                } else {
                    Require(r == (disk.erase(key) ? 1 : 0));
                }
                Require(OnDisk() == disk);
                break;
            }
            case 7: {  // a file put there by someone else: card and name, count, bytes
                const uint8_t which = in.Byte();
                const char* card = kCards[which & 1];
                const char* name = kNames[(which >> 1) & 7];
                const uint8_t n = in.Byte();
                std::string bytes;
                for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>(in.Byte()));
                if (!*name || std::strcmp(name, "*") == 0) break;
                // Written beside and renamed in, as a careful writer does:
                // a descriptor open on the old file keeps reading it.
                const std::string folder = s_scratch + "/" + card;
                const std::string temp = s_scratch + "/put";
                ::mkdir(folder.c_str(), 0700);
                std::ofstream(temp, std::ios::binary | std::ios::trunc) << bytes;
                Require(::rename(temp.c_str(), (folder + "/" + name).c_str()) == 0);
                disk[std::string(card) + "/" + name] = bytes;
                break;
            }
            case 8: {  // a close whose write, flush or rename fails: how, descriptor
                const int how = in.Byte() & 3;
                const uint8_t which = in.Byte();
                if (open.empty()) break;
                Lumo_CardSetFileOpsForTest(&kFailing[how]);
                CloseChecked(&open, which % open.size(), &disk, true, how);
                Lumo_CardSetFileOpsForTest(nullptr);
                Require(OnDisk() == disk);
                break;
            }
        }
    }
    while (!open.empty()) CloseChecked(&open, 0, &disk, false);
    while (my_nextfile(&entry) != nullptr) {
    }
    Require(OnDisk() == disk);
    return 0;
}
