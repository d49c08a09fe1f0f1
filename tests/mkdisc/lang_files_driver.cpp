// The language mod's two file writes, each in a process of its own, so that a
// test can stop the process after any file call: the mod host starts without
// a window on the configuration folder HOME (its lang/ and selection file as
// the test left them), then
//
//   lang_files_driver HOME select N   sets the "Language" row to choice N
//   lang_files_driver HOME import     runs "Add a translation" (the file
//                                     dialog program found on PATH answers)
//
// and prints "done" before it ends with status 0. From the environment, for
// the calls of that step only (not the start's):
// - VN_FILE_CALL_LOG=PATH appends one line per file call of the mod host
//   ("open F", "write F", "fsync F", "close F", "rename A B", "unlink F",
//   "mkdir D", "read F", "list D", ...);
// - VN_KILL_AFTER_FILE_CALL=N kills the process (SIGKILL) right after the
//   N-th of those calls returns.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "host/vn_files.h"
#include "host/vn_host.h"
#include "host/vn_mod_menu.h"

namespace {

int s_log = -1;
long s_kill_after = 0;
long s_calls = 0;
std::map<int, std::string> s_fd_paths;
VnFileOps s_own;

template <typename Result, typename Call>
Result Noted(std::string line, Call call) {
    const Result r = call();
    const int saved = errno;
    ++s_calls;
    if (s_log >= 0) {
        line += "\n";
        (void)!::write(s_log, line.data(), line.size());
    }
    if (s_calls == s_kill_after) ::kill(::getpid(), SIGKILL);
    errno = saved;
    return r;
}

std::string PathOf(int fd) {
    const auto it = s_fd_paths.find(fd);
    return it == s_fd_paths.end() ? "fd" + std::to_string(fd) : it->second;
}

int LoggedOpen(const char* path, int flags, mode_t mode) {
    return Noted<int>(std::string("open ") + path, [&] {
        const int fd = s_own.open(path, flags, mode);
        if (fd >= 0) s_fd_paths[fd] = path;
        return fd;
    });
}
int LoggedFsync(int fd) { return Noted<int>("fsync " + PathOf(fd), [&] { return s_own.fsync(fd); }); }
int LoggedClose(int fd) {
    const std::string path = PathOf(fd);
    s_fd_paths.erase(fd);
    return Noted<int>("close " + path, [&] { return s_own.close(fd); });
}
int LoggedRename(const char* from, const char* to) {
    return Noted<int>(std::string("rename ") + from + " " + to, [&] { return s_own.rename(from, to); });
}
int LoggedRenameNoreplace(const char* from, const char* to) {
    return Noted<int>(std::string("rename-noreplace ") + from + " " + to,
                      [&] { return s_own.rename_noreplace(from, to); });
}
int LoggedLink(const char* from, const char* to) {
    return Noted<int>(std::string("link ") + from + " " + to, [&] { return s_own.link(from, to); });
}
int LoggedUnlink(const char* path) {
    return Noted<int>(std::string("unlink ") + path, [&] { return s_own.unlink(path); });
}
int LoggedMkdir(const char* path, mode_t mode) {
    return Noted<int>(std::string("mkdir ") + path, [&] { return s_own.mkdir(path, mode); });
}
ssize_t LoggedRead(int fd, void* data, size_t size) {
    return Noted<ssize_t>("read " + PathOf(fd), [&] { return s_own.read(fd, data, size); });
}
ssize_t LoggedWrite(int fd, const void* data, size_t size) {
    return Noted<ssize_t>("write " + PathOf(fd), [&] { return s_own.write(fd, data, size); });
}
int LoggedList(const char* folder, void (*each)(const char*, void*), void* user) {
    return Noted<int>(std::string("list ") + folder, [&] { return s_own.list(folder, each, user); });
}

void InstallFileCalls() {
    const char* log = std::getenv("VN_FILE_CALL_LOG");
    const char* kill_after = std::getenv("VN_KILL_AFTER_FILE_CALL");
    if (kill_after && *kill_after) s_kill_after = std::strtol(kill_after, nullptr, 10);
    if (log && *log) {
        s_log = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (s_log < 0) {
            std::fprintf(stderr, "lang_files_driver: cannot open the call log %s\n", log);
            std::exit(1);
        }
    }
    s_own = vn_files();
    static const VnFileOps kLogged = {LoggedOpen, LoggedFsync,  LoggedClose, LoggedRename, LoggedRenameNoreplace,
                                      LoggedLink, LoggedUnlink, LoggedMkdir, LoggedRead,   LoggedWrite,
                                      LoggedList};
    vn_files_set_ops_for_test(&kLogged);
}

const VnMenuRow* LanguageRow(const char* label) {
    for (int i = 0; i < vn_menu_row_count(); ++i) {
        const VnMenuRow* row = vn_menu_row(i);
        if (std::strcmp(row->page, "Language") == 0 && std::strcmp(row->label, label) == 0) return row;
    }
    return nullptr;
}

int Usage() {
    std::fprintf(stderr, "usage: lang_files_driver HOME select N | HOME import\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string options = std::string(argv[1]) + "/vorlane-nyra.toml";
    const VnHookInit init{0, options.c_str()};
    vn_host_init(&init);
    const bool select = std::strcmp(argv[2], "select") == 0 && argc == 4;
    const bool import = std::strcmp(argv[2], "import") == 0 && argc == 3;
    if (!select && !import) return Usage();
    const VnMenuRow* row = LanguageRow(select ? "Language" : "Add a translation");
    if (!row) {
        std::fprintf(stderr, "lang_files_driver: the language mod registered no such row\n");
        return 1;
    }
    InstallFileCalls();
    if (select)
        row->set(std::atoi(argv[3]));
    else
        row->action();
    vn_files_set_ops_for_test(nullptr);
    std::printf("done\n");
    std::fflush(stdout);
    vn_mods_shutdown_now();
    return 0;
}
