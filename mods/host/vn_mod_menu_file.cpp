// The settings file vn_mods.ini: loading it into the saved table at start and
// replacing it, whole, when the mods panel closes.
//
// A save never leaves a half-written file: the text goes to a temporary file
// beside it, which is flushed to disk and renamed over the old one, and the
// folder is flushed so that the rename itself survives a power cut. A
// temporary file that a killed save left behind is removed at the next load.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "vn_hook_steps.h"
#include "vn_host.h"
#include "vn_mod_menu.h"
#include "vn_mod_menu_testing.h"

namespace {

constexpr const char* kFileName = "vn_mods.ini";
constexpr size_t kPathSize = 1100;
// The path, a point, up to 20 digits of the clock and ".tmp".
constexpr size_t kTempPathSize = kPathSize + 32;
// What a line may hold for the program to read: the bytes after it are
// carried along but not looked at.
constexpr size_t kLineRead = 255;
constexpr const char* kHeader = "# Mods panel settings (page/label=value)\n";
constexpr const char* kSaveFailed = "Could not save mod settings. Changes apply for this session.";

uint64_t system_monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const VnMenuFileOps kSystemOps = {
    system_open, ::read, ::write, ::fsync, ::close, ::rename, ::unlink, ::opendir, ::readdir, ::closedir,
    system_monotonic_ns,
};

const VnMenuFileOps* s_ops = &kSystemOps;
// The last clock value that named a temporary file: two saves of one run
// never share a name, even on a clock too coarse to tell them apart.
uint64_t s_last_tick;

// The folder of `path` ("." when it names none), with no final slash
// unless it is the root.
std::string folder_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ".";
    if (slash == path) return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

bool is_leftover_name(const char* name) {
    const size_t stem = std::strlen(kFileName);
    if (std::strncmp(name, kFileName, stem) != 0 || name[stem] != '.') return false;
    const char* p = name + stem + 1;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    return p > digits && std::strcmp(p, ".tmp") == 0;
}

// Removes the temporary files of saves that never finished.
void remove_leftovers(const char* path) {
    const std::string folder = folder_of(path);
    DIR* dir = s_ops->opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = s_ops->readdir(dir)) {
        if (!is_leftover_name(entry->d_name)) continue;
        const std::string leftover = folder == "/" ? folder + entry->d_name : folder + "/" + entry->d_name;
        if (s_ops->unlink(leftover.c_str()) == 0)
            vn_mod_log(nullptr, "removed %s, left by a save that did not finish", entry->d_name);
    }
    s_ops->closedir(dir);
}

// The whole file into `text`; false when it is missing or cannot be read to
// its end (then nothing of it is used).
bool read_whole(const char* path, std::string* text) {
    const int fd = s_ops->open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        const ssize_t n = s_ops->read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        text->append(buffer, static_cast<size_t>(n));
    }
    s_ops->close(fd);
    return ok;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// The decimal number at the start of [p, end): blanks and one sign may lead,
// the first other byte ends it, no digits give 0. A number beyond an int
// stops at the int's limit instead of wrapping into another value.
int parse_value(const char* p, const char* end) {
    while (p < end && is_blank(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    long long magnitude = 0;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) magnitude = limit;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// One line of the file, without its line feed.
void take_line(const char* line, size_t size, bool* told_full) {
    const size_t read = size < kLineRead ? size : kLineRead;
    if (read == 0 || line[0] == '#') return;
    const void* last = memrchr(line, '=', read);
    if (last == nullptr) return;
    if (vn_menu_saved_count() >= VN_MAX_SAVED) {
        if (!*told_full) {
            *told_full = true;
            vn_mod_log(nullptr, "%s holds more than %d settings: the lines past them are kept as they are",
                       kFileName, VN_MAX_SAVED);
        }
        vn_menu_saved_keep_line(line, size);
        return;
    }
    const char* equals = static_cast<const char*>(last);
    // The key is copied up to its first NUL, as a C string ends there.
    char key[VN_SAVED_KEY];
    size_t key_size = static_cast<size_t>(equals - line);
    if (key_size > sizeof key - 1) key_size = sizeof key - 1;
    std::memcpy(key, line, key_size);
    key[key_size] = '\0';
    vn_menu_saved_append(key, parse_value(equals + 1, line + read));
}

void parse(const std::string& text) {
    bool told_full = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t feed = text.find('\n', at);
        const size_t end = feed == std::string::npos ? text.size() : feed;
        take_line(text.data() + at, end - at, &told_full);
        at = end + 1;
    }
}

// Save step 1: the bound values of the toggle, choice and number rows go
// into the table; a row whose key is new is dropped when the table is full.
void store_row_values() {
    const int count = vn_menu_row_count();
    for (int i = 0; i < count; ++i) {
        const VnMenuRow* row = vn_menu_row(i);
        if (row == nullptr || row->value == nullptr) continue;
        if (row->kind != VN_ROW_TOGGLE && row->kind != VN_ROW_CHOICE && row->kind != VN_ROW_INT) continue;
        char key[VN_SAVED_KEY];
        std::snprintf(key, sizeof key, "%s/%s", row->page, row->label ? row->label : "");
        if (VnSaved* entry = vn_menu_saved_find(key))
            entry->value = *row->value;
        else
            vn_menu_saved_append(key, *row->value);
    }
}

// The file's text: the header, every entry of the table in order, then the
// kept lines. An entry line is at most 191 + 1 + 11 bytes, so every one of
// them reads back whole.
std::string file_text() {
    std::string text = kHeader;
    char line[VN_SAVED_KEY + 16];
    for (int i = 0; i < vn_menu_saved_count(); ++i) {
        const VnSaved* entry = vn_menu_saved_at(i);
        const int n = std::snprintf(line, sizeof line, "%s=%d\n", entry->key, entry->value);
        text.append(line, static_cast<size_t>(n));
    }
    for (int i = 0; i < vn_menu_saved_kept_count(); ++i) {
        size_t size = 0;
        const char* kept = vn_menu_saved_kept_at(i, &size);
        text.append(kept, size);
        text.push_back('\n');
    }
    return text;
}

void tell_failure(const char* what, int error) {
    vn_mod_log(nullptr, "%s %s: %s", what, kFileName, std::strerror(error));
    vn_toast(kSaveFailed);
}

// Flushes the folder's entries, so that the rename is on disk too.
int sync_folder(const char* path) {
    const std::string folder = folder_of(path);
    const int fd = s_ops->open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    int result = s_ops->fsync(fd);
    const int error = errno;
    if (s_ops->close(fd) != 0) return -1;
    errno = error;
    return result;
}

}  // namespace

int vn_menu_load_settings() {
    char path[kPathSize];
    if (vn_mod_path(path, sizeof path, kFileName) != 0) return -1;
    remove_leftovers(path);
    std::string text;
    if (read_whole(path, &text)) parse(text);
    return 0;
}

void vn_menu_save_settings() {
    store_row_values();
    char path[kPathSize];
    if (vn_mod_path(path, sizeof path, kFileName) != 0) {
        vn_mod_log(nullptr, "cannot resolve %s", kFileName);
        return;
    }
    uint64_t tick = s_ops->monotonic_ns();
    if (tick <= s_last_tick) tick = s_last_tick + 1;
    s_last_tick = tick;
    char temp[kTempPathSize];
    std::snprintf(temp, sizeof temp, "%s.%llu.tmp", path, static_cast<unsigned long long>(tick));

    int fd = s_ops->open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // The name may be another save's file: it is left alone.
        tell_failure("cannot stage", errno);
        return;
    }
    const std::string text = file_text();
    int error = 0;
    const ssize_t written = s_ops->write(fd, text.data(), text.size());
    if (written < 0) {
        error = errno;
    } else if (static_cast<size_t>(written) != text.size()) {
        // The rest is not retried: what stopped this write would stop that.
        error = EIO;
    } else if (s_ops->fsync(fd) != 0) {
        error = errno;
    } else {
        const int closed = s_ops->close(fd);
        fd = -1;
        if (closed != 0)
            error = errno;
        else if (s_ops->rename(temp, path) != 0)
            error = errno;
    }
    if (error != 0) {
        if (fd >= 0) s_ops->close(fd);
        s_ops->unlink(temp);
        tell_failure("cannot save", error);
        return;
    }
    // The new file is in place; only its lasting through a power cut is in
    // doubt, which the player is told as for any other failure.
    if (sync_folder(path) != 0) tell_failure("cannot save", errno);
}

const VnMenuFileOps& vn_menu_file_system_ops() { return kSystemOps; }

const VnMenuFileOps* vn_menu_file_set_ops(const VnMenuFileOps* ops) {
    const VnMenuFileOps* previous = s_ops;
    s_ops = ops ? ops : &kSystemOps;
    return previous;
}
