// The settings file vn_mods.ini: loading it into the saved table at start and
// replacing it, whole, when the mods panel closes.
//
// The rewrite keeps the file the user has: every line it does not read
// (comments, sections, other text) stays in its place, a setting line stays
// as written until its value changes, and the keys of mods that did not start
// stay. Before a rewrite would still lose something the user wrote, the old
// file is copied to vn_mods.ini.bak; a file that could not be read is never
// replaced.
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
#include <utility>
#include <vector>

#include "vn_files.h"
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

// What loading learnt of the file, so that a rewrite keeps what it did not
// take: every line in its place, and a file it could not read untouched.
struct FileLine {
    std::string text;        // as read (without its line feed), or as last written
    int entry = -1;          // the saved entry the line holds; -1: kept as it is
    int loaded = 0;          // that entry's value as the line gives it
    bool odd_value = false;  // no number, or one past an int: the text says more than `loaded`
    bool as_read = false;    // still the user's text, not one this program wrote
};

struct FileState {
    std::vector<FileLine> lines;
    // Not empty: why the file could not be taken; it is then never replaced.
    std::string refused;
    bool mark = false;    // began with a UTF-8 byte-order mark, which stays
    std::string header;   // the header line as the file has it; empty: none yet
    bool backed_up = false;
};
FileState s_file;

constexpr char kMark[] = "\xEF\xBB\xBF";
constexpr size_t kMarkSize = sizeof kMark - 1;

enum class ReadResult { kRead, kMissing, kFailed, kNotRegular };

// The whole file into `text`. Missing is the usual first start; any other
// failure (kFailed, errno set; kNotRegular for a named pipe, a device or a
// socket in the file's place) leaves nothing of it used.
ReadResult read_whole(const char* path, std::string* text) {
    const int fd = vn_file_open_regular(path, s_ops->open, s_ops->close, 0);
    if (fd == VN_FILE_NOT_REGULAR) return ReadResult::kNotRegular;
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::kMissing : ReadResult::kFailed;
    char buffer[16384];
    int error = 0;
    for (;;) {
        const ssize_t n = s_ops->read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno ? errno : EIO;
        if (n <= 0) break;
        text->append(buffer, static_cast<size_t>(n));
    }
    s_ops->close(fd);
    if (error == 0) return ReadResult::kRead;
    text->clear();
    errno = error;
    return ReadResult::kFailed;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

enum class ValueRead { kNumber, kNoDigits, kClamped };

// The decimal number at the start of [p, end): blanks and one sign may lead,
// the first other byte ends it, no digits give 0. A number beyond an int
// stops at the int's limit instead of wrapping into another value.
int parse_value(const char* p, const char* end, ValueRead* how) {
    while (p < end && is_blank(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    long long magnitude = 0;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    *how = ValueRead::kNoDigits;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        if (*how == ValueRead::kNoDigits) *how = ValueRead::kNumber;
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) {
            magnitude = limit;
            *how = ValueRead::kClamped;
        }
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// One line of the file, without its line feed, into the table and the
// file's lines.
void take_line(const char* line, size_t size, unsigned number, bool* told_full) {
    FileLine kept;
    kept.text.assign(line, size);
    kept.as_read = true;
    const size_t read = size < kLineRead ? size : kLineRead;
    const void* last = read == 0 || line[0] == '#' ? nullptr : memrchr(line, '=', read);
    if (last != nullptr && vn_menu_saved_count() >= VN_MAX_SAVED) {
        if (!*told_full) {
            *told_full = true;
            vn_mod_log(nullptr, "%s holds more than %d settings: the lines past them are kept as they are",
                       kFileName, VN_MAX_SAVED);
        }
        vn_menu_saved_keep_line(line, size);
    } else if (last != nullptr) {
        const char* equals = static_cast<const char*>(last);
        // The key is copied up to its first NUL, as a C string ends there.
        char key[VN_SAVED_KEY];
        size_t key_size = static_cast<size_t>(equals - line);
        if (key_size > sizeof key - 1) key_size = sizeof key - 1;
        std::memcpy(key, line, key_size);
        key[key_size] = '\0';
        ValueRead how = ValueRead::kNumber;
        kept.loaded = parse_value(equals + 1, line + read, &how);
        kept.odd_value = how != ValueRead::kNumber;
        if (vn_menu_saved_append(key, kept.loaded) != nullptr) kept.entry = vn_menu_saved_count() - 1;
        if (how == ValueRead::kNoDigits)
            vn_mod_log(nullptr, "%s line %u: %s has no number; it counts as 0, and the line stays as written "
                       "until the value is changed in the panel", kFileName, number, key);
        else if (how == ValueRead::kClamped)
            vn_mod_log(nullptr, "%s line %u: the number of %s is out of range; it counts as %d, and the line "
                       "stays as written until the value is changed in the panel", kFileName, number, key,
                       kept.loaded);
    }
    s_file.lines.push_back(std::move(kept));
}

// The header line, bare and with the carriage return of a file written
// with CR LF line ends.
bool is_header(const char* line, size_t size) {
    const size_t header = std::strlen(kHeader) - 1;
    if (size == header + 1 && line[header] == '\r') --size;
    return size == header && std::memcmp(line, kHeader, header) == 0;
}

void parse(const std::string& text) {
    bool told_full = false;
    size_t at = 0;
    unsigned number = 0;
    if (text.compare(0, kMarkSize, kMark) == 0) {
        s_file.mark = true;
        at = kMarkSize;
    }
    while (at < text.size()) {
        const size_t feed = text.find('\n', at);
        const size_t end = feed == std::string::npos ? text.size() : feed;
        ++number;
        if (number == 1 && is_header(text.data() + at, end - at))
            s_file.header.assign(text, at, end - at);
        else
            take_line(text.data() + at, end - at, number, &told_full);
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

std::string entry_line(const VnSaved* entry, int value) {
    char line[VN_SAVED_KEY + 16];
    const int n = std::snprintf(line, sizeof line, "%s=%d", entry->key, value);
    return std::string(line, static_cast<size_t>(n));
}

// The next file: what a rewrite puts in each of the file's lines, and the
// entries the file does not hold yet.
struct Rewrite {
    std::vector<std::string> lines;  // one per line of s_file
    std::vector<int> added;          // entries new to the file, in table order
    // A line the user wrote is about to be dropped or changed other than by
    // a value changed in the panel.
    bool loses = false;
    std::string text;
};

// An entry line stays as written while its value is the one it gives, or
// (for a value the reader could not take) the one its row started from; any
// other value is written as "key=value", keeping a carriage return at its end.
Rewrite plan_rewrite() {
    Rewrite plan;
    std::vector<bool> in_file(static_cast<size_t>(vn_menu_saved_count()), false);
    plan.text = s_file.mark ? kMark : "";
    plan.text += s_file.header.empty() ? std::string(kHeader, std::strlen(kHeader) - 1) : s_file.header;
    plan.text += '\n';
    for (const FileLine& line : s_file.lines) {
        const VnSaved* entry = vn_menu_saved_at(line.entry);
        std::string text = line.text;
        if (entry != nullptr) {
            in_file[static_cast<size_t>(line.entry)] = true;
            int restored = 0;
            const bool claimed = vn_menu_saved_restored(line.entry, &restored) != 0;
            const bool kept = entry->value == line.loaded ||
                              (line.as_read && line.odd_value && claimed && entry->value == restored);
            if (!kept) {
                const bool cr = !text.empty() && text.back() == '\r';
                const std::string plain = cr ? text.substr(0, text.size() - 1) : text;
                // What the user wrote is more than a number the panel changed:
                // other text around it, a value it did not read, or one that
                // registration put in place of what the file said.
                if (line.as_read &&
                    (line.odd_value || plain != entry_line(entry, line.loaded) || (claimed && entry->value == restored)))
                    plan.loses = true;
                text = entry_line(entry, entry->value) + (cr ? "\r" : "");
            }
        }
        plan.text += text;
        plan.text += '\n';
        plan.lines.push_back(std::move(text));
    }
    for (int i = 0; i < vn_menu_saved_count(); ++i) {
        if (in_file[static_cast<size_t>(i)]) continue;
        plan.added.push_back(i);
        plan.text += entry_line(vn_menu_saved_at(i), vn_menu_saved_at(i)->value);
        plan.text += '\n';
    }
    return plan;
}

// The file now holds what the plan wrote.
void take_rewrite(Rewrite& plan) {
    for (size_t i = 0; i < s_file.lines.size(); ++i) {
        FileLine& line = s_file.lines[i];
        if (line.text == plan.lines[i]) continue;
        line.text = std::move(plan.lines[i]);
        line.loaded = vn_menu_saved_at(line.entry)->value;
        line.odd_value = false;
        line.as_read = false;
    }
    for (const int index : plan.added) {
        FileLine line;
        line.entry = index;
        line.loaded = vn_menu_saved_at(index)->value;
        line.text = entry_line(vn_menu_saved_at(index), line.loaded);
        s_file.lines.push_back(std::move(line));
    }
    if (s_file.header.empty()) s_file.header.assign(kHeader, std::strlen(kHeader) - 1);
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
    s_file = FileState{};
    std::string text;
    const ReadResult result = read_whole(path, &text);
    if (result == ReadResult::kFailed) {
        s_file.refused = std::string("it could not be read (") + std::strerror(errno) + ")";
    } else if (result == ReadResult::kNotRegular) {
        s_file.refused = "it is not a regular file";
    } else if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) {
        // Text in UTF-16 (or 32): no line of it reads, and lines of this
        // program's own written among them would spoil it for its editor.
        s_file.refused = "it is not UTF-8 text";
    }
    if (!s_file.refused.empty()) {
        vn_mod_log(nullptr, "%s: %s; its settings are not used and it is left as it is", kFileName,
                   s_file.refused.c_str());
        return 0;
    }
    if (result == ReadResult::kRead) parse(text);
    return 0;
}

void vn_menu_file_forget() { s_file = FileState{}; }

namespace {

// The way every file here is replaced: `text` goes to a new temporary file
// beside vn_mods.ini (named by the clock), is flushed to disk and renamed
// onto `target`. 0, else the errno that stopped it, with nothing left
// behind; *staged false when the temporary file could not even be created.
int replace_file(const char* path, const char* target, const std::string& text, bool* staged) {
    uint64_t tick = s_ops->monotonic_ns();
    if (tick <= s_last_tick) tick = s_last_tick + 1;
    s_last_tick = tick;
    char temp[kTempPathSize];
    std::snprintf(temp, sizeof temp, "%s.%llu.tmp", path, static_cast<unsigned long long>(tick));

    *staged = false;
    int fd = s_ops->open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The name may be another save's file: it is left alone.
    if (fd < 0) return errno;
    *staged = true;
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
        else if (s_ops->rename(temp, target) != 0)
            error = errno;
    }
    if (error != 0) {
        if (fd >= 0) s_ops->close(fd);
        s_ops->unlink(temp);
    }
    return error;
}

// Before a rewrite that would lose something the user wrote: the file as it
// is now goes to vn_mods.ini.bak (replacing an older copy: what is about to
// be lost now is the newer). Once in a run; false when the copy could not be
// made, and then the file must not be replaced.
bool keep_old_file(const char* path) {
    if (s_file.backed_up) return true;
    std::string old;
    const ReadResult result = read_whole(path, &old);
    // Gone since it was read: nothing left to lose.
    if (result == ReadResult::kMissing) return true;
    const std::string backup = std::string(path) + ".bak";
    bool staged = false;
    const bool unread = result == ReadResult::kFailed || result == ReadResult::kNotRegular;
    const int error = unread ? errno : replace_file(path, backup.c_str(), old, &staged);
    if (error != 0) {
        vn_mod_log(nullptr, "cannot save %s: its old contents could not be kept in %s.bak (%s)", kFileName, kFileName,
                   std::strerror(error));
        vn_toast(kSaveFailed);
        return false;
    }
    s_file.backed_up = true;
    vn_mod_log(nullptr, "%s held lines this save changes or drops (text the panel did not write, or values it did "
               "not take as written); the old file is kept as %s.bak", kFileName, kFileName);
    return true;
}

}  // namespace

void vn_menu_save_settings() {
    store_row_values();
    char path[kPathSize];
    if (vn_mod_path(path, sizeof path, kFileName) != 0) {
        vn_mod_log(nullptr, "cannot resolve %s", kFileName);
        return;
    }
    if (!s_file.refused.empty()) {
        // What the user has there and this run could not take stays theirs.
        vn_mod_log(nullptr, "cannot save %s: %s and is left as it is", kFileName, s_file.refused.c_str());
        vn_toast(kSaveFailed);
        return;
    }
    Rewrite plan = plan_rewrite();
    if (plan.loses && !keep_old_file(path)) return;
    bool staged = false;
    const int error = replace_file(path, path, plan.text, &staged);
    if (error != 0) {
        tell_failure(staged ? "cannot save" : "cannot stage", error);
        return;
    }
    take_rewrite(plan);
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
