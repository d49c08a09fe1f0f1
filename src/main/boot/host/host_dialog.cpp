#include "boot/host/host_dialog.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumo/log.h"
#include "lumo/os.h"

extern char** environ;

namespace {

// A headless run has no screen to show anything on, and no player to answer.
bool Headless() {
    const char* headless = std::getenv("LUMO_HEADLESS");
    return headless && *headless;
}

int ShowPlatformBox(HostBoxKind kind, const char* title, const char* text, const HostBoxButton* buttons, int count,
                    SDL_Window* parent) {
    if (Headless()) return -1;
    std::vector<SDL_MessageBoxButtonData> data;
    if (count <= 0 || !buttons) {
        data.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"});
    } else {
        for (int i = 0; i < count; ++i) {
            Uint32 flags = 0;
            if (buttons[i].flags & HOST_BOX_RETURN_DEFAULT) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            if (buttons[i].flags & HOST_BOX_ESCAPE_DEFAULT) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            data.push_back({flags, buttons[i].id, buttons[i].text});
        }
    }
    Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    switch (kind) {
    case HOST_BOX_ERROR: flags |= SDL_MESSAGEBOX_ERROR; break;
    case HOST_BOX_WARNING: flags |= SDL_MESSAGEBOX_WARNING; break;
    case HOST_BOX_INFORMATION: flags |= SDL_MESSAGEBOX_INFORMATION; break;
    }
    SDL_MessageBoxData box{
        flags, parent, title ? title : "", text ? text : "", static_cast<int>(data.size()), data.data(), nullptr};
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) == 0) return chosen;
    // Over the game's window the platform's box can fail where the same box
    // without a parent shows (seen on a bare X server): the player must get
    // the question either way.
    if (!parent) return -1;
    box.window = nullptr;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) return -1;
    return chosen;
}

HostMessageBoxFn s_show = ShowPlatformBox;

constexpr const char* kDialogProgram = "zenity";
constexpr int kPollMilliseconds = 10;

// Takes what the child wrote so far; false once the pipe is at its end.
bool Drain(int fd, std::string* out) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out->append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool ContainsNoCase(const std::string& text, const char* word) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(word) != std::string::npos;
}

std::string s_failure;
bool s_noDisplay;

// The dialog's answer on standard output: one chosen path per line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) lines.emplace_back(text, at, end - at);
        at = end + 1;
    }
    return lines;
}

// The last line the dialog program wrote that holds more than blanks.
std::string LastLine(const std::string& text) {
    std::string last;
    for (std::string line : SplitLines(text)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) last = line;
    }
    return last;
}

}  // namespace

int Host_MessageBox(HostBoxKind kind, const char* title, const char* text, const HostBoxButton* buttons, int count,
                    SDL_Window* parent) {
    return s_show(kind, title, text, buttons, count, parent);
}

void Host_SetMessageBoxForTest(HostMessageBoxFn show) { s_show = show ? show : ShowPlatformBox; }

const char* Host_FileDialogFailure() { return s_failure.c_str(); }

int Host_FileDialogHadNoDisplay() { return s_noDisplay ? 1 : 0; }

void Host_ClearFileDialogFailure() {
    s_failure.clear();
    s_noDisplay = false;
}

void Host_ReportFileDialogFailure(const char* line) {
    s_failure = line ? line : "";
    s_noDisplay = false;
    std::fprintf(stderr, "%s\n", s_failure.c_str());
}

int Host_RunFileDialog(const HostFileDialogRequest& request, HostFileDialogCallback callback, void* user) {
    if (Headless()) return -1;

    // Every value travels as its own argument: no shell ever sees a path or a
    // title, so nothing in them needs quoting.
    std::vector<std::string> args{kDialogProgram, "--file-selection"};
    if (request.title) args.push_back(std::string("--title=") + request.title);
    std::string filter = std::string("--file-filter=") + (request.filter_name ? request.filter_name : "") + " |";
    for (const char* const* p = request.patterns; p && *p; ++p) filter += std::string(" *.") + *p;
    args.push_back(filter);
    if (request.many) {
        args.push_back("--multiple");
        args.push_back("--separator=\n");
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The answer comes on standard output; standard error tells a dialog
    // that never showed from one the player cancelled.
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        Host_ReportFileDialogFailure((std::string("No file dialog: ") + std::strerror(errno)).c_str());
        return -1;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        Host_ReportFileDialogFailure((std::string("No file dialog: ") + std::strerror(errno)).c_str());
        ::close(out[0]);
        ::close(out[1]);
        return -1;
    }
    for (int fd : {out[0], err[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, kDialogProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        Host_ReportFileDialogFailure((std::string("No file dialog: ") + kDialogProgram + " cannot be started (" +
                                      std::strerror(spawned) + "); install zenity or pass --disc")
                                         .c_str());
        return -1;
    }

    // The game window must keep answering its desktop while the dialog is
    // open, so the wait is a poll, not a blocking read.
    std::string output, errors;
    bool out_open = true, err_open = true;
    int status = 0;
    bool waited = false;
    for (;;) {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
        if (out_open) out_open = Drain(out[0], &output);
        if (err_open) err_open = Drain(err[0], &errors);
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            waited = true;
            break;
        }
        if (r < 0 && errno != EINTR) break;
        if (Lumo_OsStopHere()) {
            // The run ends: the dialog goes with it, and nothing is chosen.
            ::kill(pid, SIGTERM);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ::close(out[0]);
            ::close(err[0]);
            Lumo_OsStopPoint();
        }
        // The stop request's descriptor wakes the nap at once.
        pollfd stop{Lumo_OsStopWakeFd(), POLLIN, 0};
        if (r == 0) ::poll(&stop, 1, kPollMilliseconds);
    }
    if (out_open) Drain(out[0], &output);
    if (err_open) Drain(err[0], &errors);
    ::close(out[0]);
    ::close(err[0]);

    const int code = waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The dialog program ends with status 1 both when the player cancels and
    // when it cannot open the display at all; only the second says so.
    const bool no_display = code == 1 && ContainsNoCase(errors, "open display");
    if (code == 0) {
        const std::vector<std::string> chosen = SplitLines(output);
        std::vector<const char*> files;
        for (const std::string& path : chosen) files.push_back(path.c_str());
        files.push_back(nullptr);
        callback(user, files.data(), 0);
    } else if (code == 1 && !no_display) {
        const char* const none[] = {nullptr};
        callback(user, none, -1);
    } else {
        std::string line;
        if (no_display) {
            line = std::string("No file dialog: ") + kDialogProgram + " cannot open the display";
        } else if (waited && WIFSIGNALED(status)) {
            line = std::string("File dialog failed: ") + kDialogProgram + " was ended by signal " +
                   std::to_string(WTERMSIG(status));
        } else if (waited) {
            line = std::string("File dialog failed: ") + kDialogProgram + " exited with status " + std::to_string(code);
        } else {
            line = std::string("File dialog failed: ") + kDialogProgram + " could not be waited for";
        }
        const std::string said = LastLine(errors);
        if (!said.empty()) line += "; it said: " + Lumo_PrintablePath(said);
        Host_ReportFileDialogFailure(line.c_str());
        s_noDisplay = no_display;
        callback(user, nullptr, -1);
    }
    return 0;
}
