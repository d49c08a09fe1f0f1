// Memory cards as host folders: the console's file calls on card files, and
// the listing behind firstfile/nextfile.
#define LUMO_LOG_FILE "lumo/src/lumo/card_file"

#include "lumo/card_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lumo/log.h"
#include "lumo/os.h"

namespace {

constexpr size_t kPathMax = 4096;
constexpr size_t kCardNameMax = 20;
constexpr int32_t kEntryAttr = 0x50;

// A descriptor opened for writing: the whole file as it will be at close.
struct BufferedFile {
    std::string path;
    std::vector<uint8_t> data;
    size_t pos = 0;
    bool readable = false;
    bool append = false;
    bool dirty = false;
    bool has_mode = false;  // false for a file being created: 0600
    mode_t mode = 0;
};

struct Listing {
    std::vector<std::string> filenames;
    size_t current_index = 0;
    std::string base_dir;
};

std::map<int32_t, BufferedFile> s_buffered;
Listing* s_listing;

ssize_t HostWrite(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
int HostFsync(int fd) { return ::fsync(fd); }
int HostRename(const char* from, const char* to) { return ::rename(from, to); }
constexpr LumoCardFileOps kHostOps = {HostWrite, HostFsync, HostRename};
const LumoCardFileOps* s_ops = &kHostOps;

int MapPath(char* dst, const char* src) { return Lumo_AdjustPath(dst, src ? src : "", kPathMax); }

// Reads the whole file at path; false when it exists but cannot be read.
bool LoadFile(const char* path, std::vector<uint8_t>* out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    uint8_t chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out->insert(out->end(), chunk, chunk + n);
    }
    ::close(fd);
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t w = s_ops->write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Replaces the file at path with data so that either the old or the new file
// is there after a crash at any point.
bool ReplaceFile(const BufferedFile& f) {
    const size_t slash = f.path.rfind('/');
    const std::string dir = FolderOf(f.path);
    const std::string base = slash == std::string::npos ? f.path : f.path.substr(slash + 1);
    // A dot-file, so a leftover of a crash never shows up in a card listing.
    const std::string tmp = dir + "/." + base + ".tmp";
    const char* step = "create";
    // An existing file keeps its permissions; a new one is the player's
    // alone, as every file the program writes into the player's folders (also
    // over a leftover temporary file, whose mode the truncation keeps).
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        fchmod(fd, f.has_mode ? f.mode : 0600);
        step = "write";
        ok = WriteAll(fd, f.data.data(), f.data.size());
        if (ok) {
            step = "flush";
            ok = s_ops->fsync(fd) == 0;
        }
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    if (ok) {
        step = "rename";
        ok = s_ops->rename(tmp.c_str(), f.path.c_str()) == 0;
    }
    if (!ok) {
        LUMO_LOGE("cannot save '%s' (%s): %s", f.path.c_str(), step, std::strerror(errno));
        ::unlink(tmp.c_str());
        return false;
    }
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dirFd >= 0 && s_ops->fsync(dirFd) == 0;
    if (!ok) LUMO_LOGE("cannot flush the folder of '%s': %s", f.path.c_str(), std::strerror(errno));
    if (dirFd >= 0) ::close(dirFd);
    return ok;
}

// Removes what a save killed half-way left in a card folder: ".NAME.tmp"
// files, the names this layer and the host's test save write through. Every
// one of them is finished (renamed) or dead by the time the folder is opened
// again, since both writers finish within one call. The card manager's own
// ".vn-save-" files live across frames and belong to it, so they stay.
void RemoveLeftoverTemporaries(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    static constexpr char kSuffix[] = ".tmp";
    static constexpr size_t kSuffixLength = sizeof kSuffix - 1;
    static constexpr char kManagerPrefix[] = ".vn-save-";
    while (const dirent* de = ::readdir(d)) {
        const char* name = de->d_name;
        const size_t length = std::strlen(name);
        if (name[0] != '.' || length <= 1 + kSuffixLength) continue;
        if (std::strcmp(name + length - kSuffixLength, kSuffix) != 0) continue;
        if (std::strncmp(name, kManagerPrefix, sizeof kManagerPrefix - 1) == 0) continue;
        struct stat st{};
        if (::fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dirfd(d), name, 0) == 0) {
            const char* sep = !dir.empty() && dir.back() == '/' ? "" : "/";
            LUMO_LOGW("removed '%s%s%s', left by a save that did not finish", dir.c_str(), sep, name);
        }
    }
    ::closedir(d);
}

BufferedFile* Buffered(int32_t fd) {
    auto it = s_buffered.find(fd);
    return it == s_buffered.end() ? nullptr : &it->second;
}

void DropListing() {
    delete s_listing;
    s_listing = nullptr;
}

void PopulateEntry(DIRENTRY* entry, const std::string& name) {
    char path[kPathMax];
    std::snprintf(path, sizeof path, "%s", s_listing->base_dir.c_str());
    if (Lumo_JoinPath(path, name.c_str(), sizeof path) == nullptr || s_listing->base_dir.size() >= sizeof path) {
        LUMO_LOGE("failed to join '%s' and '%s': strings are too large", s_listing->base_dir.c_str(), name.c_str());
        return;
    }
    struct stat st{};
    if (::stat(path, &st) != 0) {
        LUMO_LOGE("failed to stat '%s'", path);
        return;
    }
    if (name.size() > kCardNameMax) LUMO_LOGW("'%s' will be truncated", name.c_str());
    std::memset(entry->name, 0, sizeof entry->name);
    std::memcpy(entry->name, name.data(), std::min(name.size(), kCardNameMax));
    entry->attr = kEntryAttr;
    entry->size = static_cast<int32_t>(st.st_size);
    entry->next = nullptr;
    entry->system[0] = '\0';
}

}  // namespace

void Lumo_CardSetFileOpsForTest(const LumoCardFileOps* ops) { s_ops = ops ? ops : &kHostOps; }

int32_t lumo_open(const char* devname, int32_t flag) {
    const bool create = flag & LUMO_O_CREAT;
    int access;
    if (create) {
        access = (flag & LUMO_O_RDONLY) ? O_RDWR : O_WRONLY;
    } else if ((flag & (LUMO_O_RDONLY | LUMO_O_WRONLY)) == (LUMO_O_RDONLY | LUMO_O_WRONLY)) {
        access = O_RDWR;
    } else if (flag & LUMO_O_WRONLY) {
        access = O_WRONLY;
    } else {
        access = O_RDONLY;
    }
    char path[kPathMax];
    MapPath(path, devname);
    RemoveLeftoverTemporaries(FolderOf(path));
    struct stat st{};
    const bool exists = ::stat(path, &st) == 0;
    if ((!create && !exists) || (exists && !S_ISREG(st.st_mode))) {
        LUMO_LOGW("path '%s' mapped from '%s' is not a file", path, devname ? devname : "");
        return -1;
    }
    // Truncation and appending happen on the buffer; the file on the card is
    // only ever replaced whole, at close. A file being created gets its name
    // only then too (a save killed or failing before it must not leave an
    // empty file that a listing shows as a save): until the close its
    // descriptor is one on the folder, which also proves the folder exists.
    const int fd = exists ? ::open(path, access | O_CLOEXEC)
                          : ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (access == O_RDONLY) return fd;

    BufferedFile f;
    f.path = path;
    f.readable = access == O_RDWR;
    f.append = flag & LUMO_O_APPEND;
    // A created file is written at close even when nothing was written to it.
    f.dirty = (flag & LUMO_O_TRUNC) || !exists;
    if (exists && ::fstat(fd, &st) == 0) {
        f.mode = st.st_mode & 07777;
        f.has_mode = true;
    }
    if (exists && !(flag & LUMO_O_TRUNC) && !LoadFile(path, &f.data)) {
        LUMO_LOGW("cannot read '%s': %s", path, std::strerror(errno));
        ::close(fd);
        return -1;
    }
    s_buffered[fd] = std::move(f);
    return fd;
}

int32_t lumo_read(int32_t fd, void* buf, int32_t n) {
    BufferedFile* f = Buffered(fd);
    if (f == nullptr) return static_cast<int32_t>(::read(fd, buf, n < 0 ? 0 : static_cast<size_t>(n)));
    if (!f->readable || n < 0 || (buf == nullptr && n > 0)) return -1;
    const size_t avail = f->pos < f->data.size() ? f->data.size() - f->pos : 0;
    const size_t count = std::min(avail, static_cast<size_t>(n));
    if (count > 0) std::memcpy(buf, f->data.data() + f->pos, count);
    f->pos += count;
    return static_cast<int32_t>(count);
}

int32_t lumo_write(int32_t fd, const void* buf, int32_t n) {
    BufferedFile* f = Buffered(fd);
    if (f == nullptr) return static_cast<int32_t>(::write(fd, buf, n < 0 ? 0 : static_cast<size_t>(n)));
    if (n < 0 || (buf == nullptr && n > 0)) return -1;
    if (f->append) f->pos = f->data.size();
    const size_t count = static_cast<size_t>(n);
    if (f->data.size() < f->pos + count) f->data.resize(f->pos + count);
    if (count > 0) std::memcpy(f->data.data() + f->pos, buf, count);
    f->pos += count;
    f->dirty = true;
    return n;
}

int32_t lumo_lseek(int32_t fd, int32_t offset, int32_t flag) {
    BufferedFile* f = Buffered(fd);
    if (f == nullptr) {
        // A position past the card is refused and the descriptor stays where
        // it was.
        const off_t before = ::lseek(fd, 0, SEEK_CUR);
        const off_t pos = ::lseek(fd, offset, flag);
        if (pos < 0) return -1;
        if (pos > LUMO_CARD_BYTES) {
            if (before >= 0) ::lseek(fd, before, SEEK_SET);
            return -1;
        }
        return static_cast<int32_t>(pos);
    }
    int64_t base;
    switch (flag) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<int64_t>(f->pos); break;
        case SEEK_END: base = static_cast<int64_t>(f->data.size()); break;
        default: return -1;
    }
    // No save lies past the card's end: a write there would only grow the
    // buffer by the distance (up to 2 GiB for one byte).
    const int64_t pos = base + offset;
    if (pos < 0 || pos > LUMO_CARD_BYTES) return -1;
    f->pos = static_cast<size_t>(pos);
    return static_cast<int32_t>(pos);
}

int32_t lumo_close(int32_t fd) {
    auto it = s_buffered.find(fd);
    if (it == s_buffered.end()) return ::close(fd);
    const bool saved = !it->second.dirty || ReplaceFile(it->second);
    s_buffered.erase(it);
    const int closed = ::close(fd);
    return saved ? closed : -1;
}

int32_t lumo_ioctl(int32_t, int32_t, int32_t) { return -1; }

DIRENTRY* my_firstfile(const char* dirPath, DIRENTRY* firstEntry) {
    char mapped[kPathMax];
    MapPath(mapped, dirPath);
    DropListing();
    RemoveLeftoverTemporaries(mapped);
    DIR* dir = ::opendir(mapped);
    if (dir == nullptr) return nullptr;
    auto* listing = new Listing;
    listing->base_dir = mapped;
    while (const dirent* de = ::readdir(dir)) {
        if (de->d_name[0] == '.') continue;
        struct stat st{};
        if (::fstatat(dirfd(dir), de->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) continue;
        listing->filenames.emplace_back(de->d_name);
    }
    ::closedir(dir);
    if (listing->filenames.empty() || firstEntry == nullptr) {
        delete listing;
        return nullptr;
    }
    // Byte order, whatever order the host lists in.
    std::sort(listing->filenames.begin(), listing->filenames.end());
    s_listing = listing;
    s_listing->current_index = 1;
    PopulateEntry(firstEntry, s_listing->filenames[0]);
    return firstEntry;
}

DIRENTRY* my_nextfile(DIRENTRY* outEntry) {
    if (outEntry == nullptr || s_listing == nullptr) return nullptr;
    if (s_listing->current_index >= s_listing->filenames.size()) {
        DropListing();
        return nullptr;
    }
    PopulateEntry(outEntry, s_listing->filenames[s_listing->current_index++]);
    return outEntry;
}

int32_t my_erase(const char* path) {
    char mapped[kPathMax];
    MapPath(mapped, path);
    // An erase deletes one save file. A card path without a file name maps to
    // the card's folder, which must stay: a save being created there gets its
    // name only at its close.
    return ::unlink(mapped) == 0 ? 1 : 0;
}

int32_t my_format(const char*) { return 0; }
