// Storage locations: portable mode beside the program or the per-user
// folders, moving between the two, the console's memory-card paths inside the
// data folder, and the one-time import of saves from the places older
// versions kept them (the working directory and the program folder).
#include "boot/host/host_storage.h"

#include <SDL2/SDL_filesystem.h>
#include <SDL2/SDL_stdinc.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <vector>

#include "boot/host/host_fs.h"
#include "lumo/log.h"
#include "lumo/os.h"
#include "save/save.h"

namespace {

constexpr char kAppName[] = "Vorlane Nyra";
constexpr char kOptionsName[] = "vorlane-nyra.toml";
constexpr char kUserdata[] = "userdata";
constexpr char kMarkerName[] = ".legacy-imported";
constexpr char kMarkerHeader[] = "# Legacy saves already considered for import";
constexpr char kSavePrefix[] = "DAZADE-07315";
// Older versions wrote saves of every region under the first 11 characters.
constexpr size_t kSavePrefixCompared = 11;
constexpr size_t kSaveNameLength = 20;
constexpr size_t kSaveSize = kSaveBlockSize;
constexpr mode_t kPrivateFolder = 0700;

bool s_programOverridden = false;
std::string s_programOverride;
int (*s_makeFolder)(const char*, mode_t) = ::mkdir;
bool s_cardsAnnounced = false;
// Why the last Host_ConfigHome gave no folder though a per-user one is known.
std::string s_configFailure;

// A path or name from outside, safe for one line of a message.
std::string P(const std::string& text) { return Lumo_PrintablePath(text); }

// "PATH: reason" for a message; `error` is taken before anything can change it.
std::string Failure(const std::string& path, int error) { return P(path) + ": " + std::strerror(error); }

// A variable counts as set only when it is not empty.
const char* EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool CopyOut(const std::string& text, char* out, size_t capacity) {
    if (!out || text.size() >= capacity) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// `folder` and `name` with exactly the one '/' between them that is needed.
std::string Join(const std::string& folder, const std::string& name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and every missing parent with `mode`. True when it is a
// folder afterwards; false with errno telling why.
bool MakeFolders(const std::string& path, mode_t mode) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        if (path[at - 1] == '/') continue;
        // An existing part is fine; whether it is a folder shows at the end
        // (or as the next mkdir's ENOTDIR).
        if (s_makeFolder(path.substr(0, at).c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool Later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// The later of a file's creation and modification times; file systems that
// do not record creation give the modification time alone.
struct timespec ChangedAt(const std::string& path, const struct stat& st) {
    struct timespec changed = st.st_mtim;
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        const struct timespec born{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
        if (Later(born, changed)) changed = born;
    }
    return changed;
}

// A name for a temporary file that no earlier one in this run had.
std::string TickName(const char* stem) {
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    return std::string(stem) + std::to_string(ticks) + ".tmp";
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The program folder ending with '/'; empty when the platform cannot tell.
std::string ProgramFolder() {
    if (s_programOverridden) return WithSlash(s_programOverride);
    char* base = SDL_GetBasePath();
    if (!base) return {};
    std::string folder = base;
    SDL_free(base);
    return WithSlash(folder);
}

// The per-user configuration folder ending with '/' (not created); empty when
// neither XDG_CONFIG_HOME nor HOME gives one.
std::string StandardConfig() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return Join(xdg, kAppName) + '/';
    const char* home = EnvValue("HOME");
    if (!home) return {};
    return Join(Join(home, ".config"), kAppName) + '/';
}

// Why the platform gives no per-user folder.
std::string NoUserFolder() {
    return EnvValue("HOME") ? "the platform gives no per-user folder" : "no per-user folder: HOME is not set";
}

// The per-user data folder ending with '/'; empty when there is none.
std::string StandardData() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = EnvValue("HOME");
    // The platform layer takes a relative (or empty) XDG_DATA_HOME literally,
    // which would put the user's saves below whatever the working directory
    // is; the base-directory rules say to ignore such a value.
    if (xdg && xdg[0] != '/') {
        if (!home) return {};
        return Join(Join(home, ".local/share"), kAppName) + '/';
    }
    // Without HOME it would build a folder at the root of the file system.
    if (!xdg && !home) return {};
    char* pref = SDL_GetPrefPath("", kAppName);
    if (!pref) return {};
    std::string folder = pref;
    SDL_free(pref);
    return WithSlash(folder);
}

// `folder` (a per-user folder, "" when there is none) created; false with
// `why` when it is missing or cannot be made, and with errno telling why it
// could not be made.
bool MadeUserFolder(const std::string& folder, std::string* why) {
    if (folder.empty()) {
        *why = NoUserFolder();
        return false;
    }
    if (folder.size() >= kHostPathMax) {
        *why = Failure(folder, ENAMETOOLONG);
        errno = ENAMETOOLONG;
        return false;
    }
    if (!MakeFolders(folder, kPrivateFolder)) {
        const int error = errno;
        *why = Failure(folder, error);
        errno = error;
        return false;
    }
    return true;
}

// The folder of memory cards and every other file: VN_CONFIG_HOME, else the
// per-user data folder, created; empty with `why` when there is none.
std::string DataFolder(std::string* why) {
    if (const char* home = EnvValue("VN_CONFIG_HOME")) return home;
    const std::string folder = StandardData();
    return MadeUserFolder(folder, why) ? folder : std::string();
}

// Without the host's mapping the compatibility layer puts card files in
// "bu00" and "bu10" below the working directory: the player must learn that
// the saves are not where the storage rules say, and why, once.
void AnnounceDefaultCards(const std::string& why) {
    if (s_cardsAnnounced) return;
    s_cardsAnnounced = true;
    char cwd[kHostPathMax];
    const std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    std::fprintf(stderr, "Cannot prepare user memory cards (%s); legacy cards remain in use: %s and %s.\n",
                 why.c_str(), P(Join(here, "bu00")).c_str(), P(Join(here, "bu10")).c_str());
}

// Sets VN_CONFIG_HOME to the "userdata" folder and works from the program
// folder, so relative paths the user gives resolve beside the program like
// everything it writes. False with errno when the variable cannot be set.
bool EnterPortable(const std::string& program, const std::string& userdata) {
    if (::setenv("VN_CONFIG_HOME", userdata.c_str(), 1) != 0) return false;
    if (::chdir(program.c_str()) != 0) {
        // The folder was just looked at; failing to enter it leaves relative
        // paths where the user started the program, which still works.
    }
    return true;
}

// ---------------------------------------------------------------- copying

void CopyFailed(HostCopyTarget* target, const std::string& source, const std::string& dest, int error) {
    ++target->errors;
    std::fprintf(stderr, "Storage: cannot copy %s to %s: %s\n", P(source).c_str(), P(dest).c_str(),
                 std::strerror(error));
}

// Copies a regular file through a temporary file in the target folder and a
// rename, so the target holds either its old contents or the whole new ones.
// The modification time goes along, which keeps "newer" meaningful when the
// storage moves back. False with errno.
bool CopyFile(const std::string& source, const std::string& dest, const struct stat& st) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const HostFsOps& fs = Host_Fs();
    const std::string temp = Join(FolderOf(dest), TickName(".vn-copy-"));
    const int out = fs.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    int saved = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = false;
            saved = errno;
            break;
        }
        if (got == 0) break;
        const char* bytes = buffer.data();
        size_t left = static_cast<size_t>(got);
        while (ok && left > 0) {
            const ssize_t put = fs.write(out, bytes, left);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                ok = false;
                saved = put == 0 ? EIO : errno;
                break;
            }
            bytes += put;
            left -= static_cast<size_t>(put);
        }
        if (!ok) break;
    }
    ::close(in);
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);  // a copy with the time of copying is still a good copy
        if (fs.fsync(out) != 0) {
            ok = false;
            saved = errno;
        }
    }
    if (fs.close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && fs.rename(temp.c_str(), dest.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    Host_SyncFolderOf(dest.c_str());
    return true;
}

// Copies every entry of `folder` into the target. A folder that does not
// exist has nothing to copy.
void CopyFolder(const std::string& folder, HostCopyTarget* target) {
    if (Host_EnumerateDirectory(folder.c_str(), Welcome_CopyEntry, target) || errno == ENOENT) return;
    CopyFailed(target, folder, target->folder, errno);
}

// The move to the per-user folders sends the options file to the
// configuration folder and everything else to the data folder.
struct SplitTarget {
    HostCopyTarget* config;
    HostCopyTarget* data;
};

int CopySplitEntry(void* user, const char* dir, const char* name) {
    auto* split = static_cast<SplitTarget*>(user);
    return Welcome_CopyEntry(std::strcmp(name, kOptionsName) == 0 ? split->config : split->data, dir, name);
}

int MoveToPortable(const std::string& userdata, const std::string& config, const std::string& data) {
    const bool existed = IsDirectory(userdata);
    if (!MakeFolders(userdata, kPrivateFolder)) {
        std::fprintf(stderr, "Storage: cannot create %s\n", Failure(userdata, errno).c_str());
        return 0;
    }
    HostCopyTarget target;
    target.folder = userdata.c_str();
    CopyFolder(config, &target);
    if (data != config) CopyFolder(data, &target);
    if (target.errors) {
        // A "userdata" folder beside the program selects portable storage at
        // the next start: a half-filled one made here must not stay behind.
        if (!existed) {
            std::error_code ignored;
            std::filesystem::remove_all(userdata, ignored);
        }
        std::fprintf(stderr, "Storage: %u item(s) could not be copied to %s; the storage stays in %s and %s.\n",
                     target.errors, P(userdata).c_str(), P(config).c_str(), P(data).c_str());
        return 0;
    }
    Host_PortableMode();
    const char* home = EnvValue("VN_CONFIG_HOME");
    if (!home || userdata != home) {
        std::fprintf(stderr, "Storage: cannot switch to %s: the environment cannot be changed.\n",
                     P(userdata).c_str());
        return 0;
    }
    return 1;
}

int MoveToStandard(const std::string& program, const std::string& userdata, const std::string& config,
                   const std::string& data) {
    for (const std::string* folder : {&config, &data}) {
        if (!MakeFolders(*folder, kPrivateFolder)) {
            std::fprintf(stderr, "Storage: cannot create %s\n", Failure(*folder, errno).c_str());
            return 0;
        }
    }
    HostCopyTarget to_config, to_data;
    to_config.folder = config.c_str();
    to_data.folder = data.c_str();
    SplitTarget split{&to_config, &to_data};
    if (!Host_EnumerateDirectory(userdata.c_str(), CopySplitEntry, &split) && errno != ENOENT)
        CopyFailed(&to_data, userdata, data, errno);
    const unsigned errors = to_config.errors + to_data.errors;
    if (errors) {
        std::fprintf(stderr, "Storage: %u item(s) could not be copied from %s; the storage stays there.\n", errors,
                     P(userdata).c_str());
        return 0;
    }
    // The old folder stays as a backup under a name that no longer selects
    // portable mode; the first free name wins.
    bool renamed = !IsDirectory(userdata);
    int failure = 0;
    for (int n = 1; n <= 10 && !renamed; ++n) {
        const std::string old = program + "userdata-old" + (n == 1 ? std::string() : std::to_string(n));
        if (Host_Fs().rename(userdata.c_str(), old.c_str()) == 0) {
            renamed = true;
        } else {
            failure = errno;
        }
    }
    if (!renamed)
        std::fprintf(stderr, "Storage: cannot rename %s (%s); it selects portable storage again at the next start.\n",
                     P(userdata).c_str(), std::strerror(failure));
    ::unsetenv("VN_CONFIG_HOME");
    return 1;
}

// ------------------------------------------------------------ card import

bool IsCardDevice(const char* device) {
    return device && device[0] == 'b' && device[1] == 'u' && (device[2] == '0' || device[2] == '1') &&
           device[3] >= '0' && device[3] <= '3' && device[4] == ':';
}

// Extensions of whole-card images that emulators and save tools write.
bool IsCardImage(const char* name) {
    static const char* const kImages[] = {".srm", ".mcr", ".mcd", ".gme", ".mcs", ".mc", ".psv", ".vmp"};
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    for (const char* image : kImages)
        if (::strcasecmp(dot, image) == 0) return true;
    return false;
}

// The last part of a folder path, trailing separators aside.
std::string BaseName(const char* dir) {
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when `text` has a line equal to `line` (a carriage return ending a
// line written by an editor of another platform is ignored).
bool HasLine(const char* text, size_t length, const std::string& line) {
    size_t at = 0;
    while (at <= length) {
        const char* end = static_cast<const char*>(std::memchr(text + at, '\n', length - at));
        size_t stop = end ? static_cast<size_t>(end - text) : length;
        size_t cut = stop;
        if (cut > at && text[cut - 1] == '\r') --cut;
        if (cut - at == line.size() && std::memcmp(text + at, line.data(), line.size()) == 0) return true;
        if (!end) break;
        at = stop + 1;
    }
    return false;
}

bool AddLine(HostCardImport* import, const std::string& line) {
    const size_t grown = import->added_length + line.size() + 1;
    char* added = static_cast<char*>(std::realloc(import->added, grown + 1));
    if (!added) return false;
    std::memcpy(added + import->added_length, line.data(), line.size());
    added[grown - 1] = '\n';
    added[grown] = '\0';
    import->added = added;
    import->added_length = grown;
    return true;
}

// Reads a whole file that must be exactly `size` bytes.
bool ReadExactly(const std::string& path, std::vector<char>* data, size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == size;
    data->assign(size + 1, 0);
    size_t have = 0;
    while (ok) {
        // One byte more than expected shows a file that grew meanwhile.
        const ssize_t got = ::read(fd, data->data() + have, data->size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
        if (have > size) ok = false;
    }
    ::close(fd);
    data->resize(size);
    return ok && have == size;
}

// Reads the marker. False with `why` when it exists but cannot be read, or is
// a named pipe or a device (that is the user's: it is neither read nor
// replaced, and no save is imported past it); `exists` tells whether there
// was one.
bool ReadMarker(const std::string& path, bool* exists, std::string* text, struct timespec* changed,
                std::string* why) {
    *exists = false;
    text->clear();
    const int fd = Host_OpenRegular(path.c_str());
    if (fd == kHostNotRegular) {
        *why = P(path) + ": not a regular file";
        return false;
    }
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *why = Failure(path, errno);
        return false;
    }
    *exists = true;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) *changed = st.st_mtim;
    char buffer[4096];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        text->append(buffer, static_cast<size_t>(got));
    }
    if (!ok) *why = Failure(path, errno);
    Host_Fs().close(fd);
    return ok;
}

bool StartsWithHeader(const std::string& text) {
    const size_t n = sizeof kMarkerHeader - 1;
    return text.compare(0, n, kMarkerHeader) == 0 && (text.size() == n || text[n] == '\n' || text[n] == '\r');
}

bool SameFolder(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

// ------------------------------------------------------------------ public

void Host_SetProgramFolderForTest(const char* folder) {
    s_programOverridden = folder != nullptr;
    s_programOverride = folder ? folder : "";
}

int Host_ProgramFolder(char* out, size_t capacity) {
    const std::string folder = ProgramFolder();
    return !folder.empty() && CopyOut(folder, out, capacity);
}

int Host_ConfigHome(char* out, size_t capacity) {
    s_configFailure.clear();
    if (const char* home = EnvValue("VN_CONFIG_HOME")) return CopyOut(home, out, capacity);
    const std::string folder = StandardConfig();
    if (!folder.empty() && folder.size() >= capacity) return 0;
    // Without a configuration home no card mapping is ever installed.
    std::string why;
    if (!MadeUserFolder(folder, &why)) {
        const int error = errno;
        // A folder that is known but cannot be made (a read-only home) is not
        // the same as none at all: the player can mend it.
        if (!folder.empty())
            s_configFailure = "the configuration folder " + P(folder) + " could not be created (" +
                              std::strerror(error) + ")";
        AnnounceDefaultCards(why);
        return 0;
    }
    return CopyOut(folder, out, capacity);
}

std::string Host_ConfigHomeFailure() { return s_configFailure; }

int Host_DataHome(char* out, size_t capacity) {
    if (const char* home = EnvValue("VN_CONFIG_HOME")) return CopyOut(home, out, capacity);
    const std::string folder = StandardData();
    std::string why;
    if (folder.empty() || folder.size() >= capacity || !MadeUserFolder(folder, &why)) return 0;
    return CopyOut(folder, out, capacity);
}

void Host_PortableMode() {
    if (EnvValue("VN_CONFIG_HOME")) return;
    const std::string program = ProgramFolder();
    if (program.empty()) return;
    const std::string userdata = program + kUserdata;
    if (userdata.size() >= kHostPathMax || !IsDirectory(userdata)) return;
    EnterPortable(program, userdata);
}

int Host_PrepareStorage(int portable) {
    const std::string program = ProgramFolder();
    if (program.empty()) {
        if (portable) return 1;
        Host_PortableMode();
        return 0;
    }
    if (program.size() >= kHostPathMax) return 1;
    struct stat st {};
    const bool asked = portable || (::stat((program + "portable.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode));
    // A VN_CONFIG_HOME the user set is a fixed location that wins over both.
    if (asked && !EnvValue("VN_CONFIG_HOME")) {
        const std::string userdata = program + kUserdata;
        bool ready = false;
        if (userdata.size() >= kHostPathMax) {
            errno = ENAMETOOLONG;
        } else {
            ready = MakeFolders(userdata, kPrivateFolder) && EnterPortable(program, userdata);
        }
        if (!ready) {
            std::fprintf(stderr, "Cannot prepare portable storage beside the application: %s\n", std::strerror(errno));
            return 1;
        }
    }
    Host_PortableMode();
    return 0;
}

int Welcome_PortableActive() {
    const char* home = EnvValue("VN_CONFIG_HOME");
    if (!home) return 0;
    const std::string program = ProgramFolder();
    if (program.empty()) return 0;
    return std::strncmp(home, program.c_str(), program.size()) == 0;
}

int Welcome_StandardDir(char* out) {
    const std::string folder = StandardConfig();
    return !folder.empty() && CopyOut(folder, out, kHostPathMax);
}

int Host_MoveStorage(int portable) {
    const char* home = EnvValue("VN_CONFIG_HOME");
    const bool active = Welcome_PortableActive();
    if (home && !active) {
        std::fprintf(stderr, "Storage: VN_CONFIG_HOME keeps the storage in %s; it was not moved.\n", P(home).c_str());
        return 0;
    }
    if ((portable != 0) == active) return 1;  // already where it was asked to be
    const std::string program = ProgramFolder();
    if (program.empty()) {
        std::fprintf(stderr, "Storage: the program's folder is unknown; the storage was not moved.\n");
        return 0;
    }
    const std::string userdata = program + kUserdata;
    if (userdata.size() >= kHostPathMax) {
        std::fprintf(stderr, "Storage: %s: %s; the storage was not moved.\n", P(userdata).c_str(),
                     std::strerror(ENAMETOOLONG));
        return 0;
    }
    const std::string config = StandardConfig();
    const std::string data = StandardData();
    if (config.empty() || data.empty() || config.size() >= kHostPathMax || data.size() >= kHostPathMax) {
        std::fprintf(stderr, "Storage: there is no per-user folder; the storage was not moved.\n");
        return 0;
    }
    return portable ? MoveToPortable(userdata, config, data)
                    : MoveToStandard(program, userdata, config, data);
}

int Host_EnumerateDirectory(const char* dir, HostEnumerateCallback callback, void* user) {
    if (!dir || !callback) {
        errno = EINVAL;
        return 0;
    }
    DIR* folder = ::opendir(dir);
    if (!folder) return 0;
    // The whole listing comes first: callbacks may add files to the folder
    // and each entry must be seen once.
    std::vector<std::string> names;
    int failure = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            failure = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    if (failure) {
        errno = failure;
        return 0;
    }
    for (const std::string& name : names)
        if (!callback(user, dir, name.c_str())) break;
    return 1;
}

int Welcome_CopyEntry(void* user, const char* dir, const char* name) {
    auto* target = static_cast<HostCopyTarget*>(user);
    if (!target || !target->folder || !dir || !name) return 1;
    const std::string source = Join(dir, name);
    const std::string dest = Join(target->folder, name);
    // Skipping an entry would lose it in a move: an entry that cannot be
    // copied is an error, so the move does not switch over.
    if (source.size() >= kHostPathMax || dest.size() >= kHostPathMax) {
        CopyFailed(target, source, dest, ENAMETOOLONG);
        return 1;
    }
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) {
        CopyFailed(target, source, dest, errno);
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        if (!MakeFolders(dest, kPrivateFolder)) {
            CopyFailed(target, source, dest, errno);
            return 1;
        }
        HostCopyTarget inner;
        inner.folder = dest.c_str();
        if (!Host_EnumerateDirectory(source.c_str(), Welcome_CopyEntry, &inner))
            CopyFailed(&inner, source, dest, errno);
        target->errors += inner.errors;
        target->kept += inner.kept;
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        // Links could lead in circles and devices are no user data.
        std::fprintf(stderr, "Storage: skipped %s: not a file or a folder.\n", P(source).c_str());
        return 1;
    }
    struct stat there {};
    if (::stat(dest.c_str(), &there) == 0 && S_ISREG(there.st_mode) && Later(there.st_mtim, st.st_mtim)) {
        ++target->kept;
        std::fprintf(stderr, "Storage: kept %s; it is newer than %s.\n", P(dest).c_str(), P(source).c_str());
        return 1;
    }
    if (!CopyFile(source, dest, st)) CopyFailed(target, source, dest, errno);
    return 1;
}

int Host_CardPath(char* out, const char* device, size_t capacity) {
    if (!IsCardDevice(device)) return -1;
    char home[kHostPathMax];
    if (!Host_DataHome(home, sizeof home)) return -1;
    if (capacity < 1 || !out) return 0;
    out[0] = '\0';
    const char* name = device + 5;
    // A card file name is one plain name: nothing may lead out of the card's
    // folder.
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strstr(name, "..")) return 0;
    // "*" lists the card: the folder itself.
    if (std::strcmp(name, "*") == 0) name = "";
    if (std::strlen(name) > NAME_MAX) return 0;
    const std::string folder = Join(Join(home, "memory-cards"), std::string(device, 4));
    if (!MakeFolders(folder, kPrivateFolder)) return 0;
    const std::string path = folder + '/' + name;
    CopyOut(path, out, capacity);
    return 0;
}

namespace {

// The block's own check: CRC-16 over all of it with its CRC word counted as
// zero; the stored word must equal it, high half included.
bool CheckSumMatches(const std::vector<char>& data) {
    std::vector<uint8_t> block(data.begin(), data.end());
    uint8_t* word = block.data() + kSaveCrcOffset;
    const uint32_t stored = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 |
                            uint32_t(word[3]) << 24;
    std::memset(word, 0, 4);
    return stored == Save_CalcCrc16(kSaveBlockSize, block.data());
}

// Takes back the marker line the last Host_ImportCard added.
void WithdrawLine(HostCardImport* import, const std::string& line) {
    import->added_length -= line.size() + 1;
    import->added[import->added_length] = '\0';
}

}  // namespace

int Host_ImportCard(void* user, const char* dir, const char* name) {
    auto* import = static_cast<HostCardImport*>(user);
    if (!import || !dir || !name) return 1;
    const std::string source = Join(dir, name);
    if (std::strlen(name) != kSaveNameLength || std::strncmp(name, kSavePrefix, kSavePrefixCompared) != 0) {
        if (IsCardImage(name)) {
            ++import->rejected;
            std::fprintf(stderr,
                         "Memory cards: %s is a memory card image, not a Lumo save; open it in the save editor to "
                         "import its saves.\n",
                         P(source).c_str());
        }
        return 1;
    }
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != kSaveSize) {
        ++import->rejected;
        std::fprintf(stderr, "Memory cards: %s is not an 8192-byte Lumo save; not imported.\n", P(source).c_str());
        return 1;
    }
    const std::string card = BaseName(dir) == "bu10" ? "bu10" : "bu00";
    const std::string line = card + '/' + name;
    const char* listed = import->listed ? import->listed : "";
    if (HasLine(listed, std::strlen(listed), line)) return 1;
    if (import->added && HasLine(import->added, import->added_length, line)) return 1;
    if (!AddLine(import, line)) {
        import->ok = 0;
        return 1;
    }
    if (import->has_before && !Later(ChangedAt(source, st), import->before)) return 1;

    char target[kHostPathMax];
    const std::string device = card + ':' + name;
    if (Host_CardPath(target, device.c_str(), sizeof target) != 0 || !target[0]) {
        import->ok = 0;
        return 1;
    }
    struct stat there {};
    if (::lstat(target, &there) == 0) {
        ++import->kept;
        std::fprintf(stderr, "Memory cards: kept %s; the save of the same name in %s was not imported.\n",
                     P(target).c_str(), P(dir).c_str());
        return 1;
    }
    if (import->count >= kHostImportMaxSaves) {
        import->ok = 0;
        return 1;
    }
    // After a failure every save of this pass is removed again: copying more
    // would only be undone.
    if (!import->ok) return 1;
    std::vector<char> data;
    if (!ReadExactly(source, &data, kSaveSize)) {
        import->ok = 0;
        return 1;
    }
    // The game would refuse to load it. Left out of the marker, the file is
    // looked at again at the next start, so a copy the player repaired or
    // replaced is still imported.
    if (!CheckSumMatches(data)) {
        WithdrawLine(import, line);
        ++import->rejected;
        std::fprintf(stderr, "Memory cards: %s is damaged (its check sum does not match); not imported.\n",
                     P(source).c_str());
        return 1;
    }
    const std::string temp = Join(FolderOf(target), TickName(".vn-save-import-"));
    if (!Host_ReplaceFile(target, temp.c_str(), data.data(), data.size(), 1)) {
        import->ok = 0;
        return 1;
    }
    char* kept = ::strdup(target);
    if (!kept) {
        ::unlink(target);
        import->ok = 0;
        return 1;
    }
    import->created[import->count++] = kept;
    return 1;
}

namespace {

// The memory-cards folder of the data home (ending with '/'), with the card 1
// folder made in it; false with `why` when it cannot be had.
bool CardsFolder(std::string* cards, std::string* why) {
    const std::string data = DataFolder(why);
    if (data.empty()) return false;
    const std::string folder = Join(Join(data, "memory-cards"), "bu00");
    if (folder.size() + 1 >= kHostPathMax) {
        *why = Failure(folder, ENAMETOOLONG);
        return false;
    }
    if (!MakeFolders(folder, kPrivateFolder)) {
        *why = Failure(folder, errno);
        return false;
    }
    *cards = Join(data, "memory-cards") + '/';
    return true;
}

// One import pass from `places` into `cards`; false with `why` after undoing
// it.
bool ImportLegacy(const std::string& cards, const std::vector<std::string>& places, HostImportSummary* summary,
                  std::string* why) {
    const std::string marker = cards + kMarkerName;
    HostCardImport import;
    bool marked = false;
    std::string old;
    struct timespec changed {};
    if (!ReadMarker(marker, &marked, &old, &changed, why)) return false;
    if (marked && old.empty()) {
        import.has_before = 1;
        import.before = changed;
    }
    std::string listed = marked ? "\n" + old + "\n" : std::string();
    // The lines are looked up in a C string: a NUL byte, which no file name
    // holds, ends a line there, so that the lines after it still count.
    std::replace(listed.begin(), listed.end(), '\0', '\n');
    import.listed = listed.c_str();

    *why = "the legacy saves could not be imported";
    for (const std::string& place : places) {
        for (const char* card : {"bu00", "bu10"}) {
            const std::string folder = Join(place, card);
            if (!IsDirectory(folder) || SameFolder(folder, cards + card)) continue;
            if (!Host_EnumerateDirectory(folder.c_str(), Host_ImportCard, &import)) {
                if (import.ok) *why = Failure(folder, errno);
                import.ok = 0;
            }
        }
    }

    if (import.ok && !(marked && !old.empty() && import.added_length == 0)) {
        std::string text;
        if (!StartsWithHeader(old)) text = std::string(kMarkerHeader) + '\n';
        text += old;
        if (!text.empty() && text.back() != '\n') text += '\n';
        if (import.added) text.append(import.added, import.added_length);
        const std::string temp = marker + ".tmp";
        if (!Host_ReplaceFile(marker.c_str(), temp.c_str(), text.data(), text.size(), 0)) {
            *why = Failure(marker, errno);
            import.ok = 0;
        }
    }
    for (unsigned i = 0; i < import.count; ++i) {
        if (!import.ok) ::unlink(import.created[i]);
        std::free(import.created[i]);
    }
    std::free(import.added);
    summary->imported = import.ok ? import.count : 0;
    summary->kept = import.kept;
    summary->rejected = import.rejected;
    return import.ok != 0;
}

}  // namespace

int Host_ImportLegacyCards(const char* const* places, size_t count, HostImportSummary* summary) {
    HostImportSummary ignored;
    if (!summary) summary = &ignored;
    *summary = HostImportSummary{};
    std::string cards, why;
    if (!CardsFolder(&cards, &why)) return 0;
    std::vector<std::string> folders;
    for (size_t i = 0; places && i < count; ++i)
        if (places[i]) folders.emplace_back(places[i]);
    return ImportLegacy(cards, folders, summary, &why);
}

int Host_PrepareMemoryCards() {
    std::string cards, why;
    if (!CardsFolder(&cards, &why)) {
        AnnounceDefaultCards(why);
        return 0;
    }
    std::vector<std::string> places;
    char cwd[kHostPathMax];
    if (::getcwd(cwd, sizeof cwd)) places.emplace_back(cwd);
    const std::string program = ProgramFolder();
    // The same folder twice would look at each save twice.
    if (!program.empty() && !(places.size() == 1 && SameFolder(places[0], program))) places.push_back(program);
    HostImportSummary summary;
    if (!ImportLegacy(cards, places, &summary, &why)) {
        AnnounceDefaultCards(why);
        return 0;
    }
    if (summary.imported || summary.kept)
        std::fprintf(stderr, "Memory cards: imported %u old save(s); kept %u current save(s) over older copies.\n",
                     summary.imported, summary.kept);
    std::fprintf(stderr, "Memory cards: %s (bu00 is card 1, bu10 card 2)\n",
                 P(cards.substr(0, cards.size() - 1)).c_str());
    Lumo_AdjustPathCB(Host_CardPath);
    return 1;
}

int Host_MapMemoryCards() {
    if (!EnvValue("VN_CONFIG_HOME")) return 0;
    std::string cards, why;
    if (!CardsFolder(&cards, &why)) {
        AnnounceDefaultCards(why);
        return 0;
    }
    Lumo_AdjustPathCB(Host_CardPath);
    return 1;
}

void Host_SetMakeFolderForTest(int (*make_folder)(const char* path, mode_t mode)) {
    s_makeFolder = make_folder ? make_folder : ::mkdir;
}

void Host_ResetCardNoticeForTest() { s_cardsAnnounced = false; }
