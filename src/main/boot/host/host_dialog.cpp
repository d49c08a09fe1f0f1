#include "boot/host/host_dialog.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace

int Host_MessageBox(HostBoxKind kind, const char* title, const char* text, const HostBoxButton* buttons, int count,
                    SDL_Window* parent) {
    return s_show(kind, title, text, buttons, count, parent);
}

void Host_SetMessageBoxForTest(HostMessageBoxFn show) { s_show = show ? show : ShowPlatformBox; }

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

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "No file dialog: %s\n", std::strerror(errno));
        return -1;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, kDialogProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        std::fprintf(stderr, "No file dialog: install zenity or pass --disc\n");
        return -1;
    }

    // The game window must keep answering its desktop while the dialog is
    // open, so the wait is a poll, not a blocking read.
    std::string output;
    bool open = true;
    int status = 0;
    bool waited = false;
    for (;;) {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
        if (open) open = Drain(fds[0], &output);
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            waited = true;
            break;
        }
        if (r < 0 && errno != EINTR) break;
        if (r == 0) ::poll(nullptr, 0, kPollMilliseconds);
    }
    if (open) Drain(fds[0], &output);
    ::close(fds[0]);

    const int code = waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 0) {
        const std::vector<std::string> chosen = SplitLines(output);
        std::vector<const char*> files;
        for (const std::string& path : chosen) files.push_back(path.c_str());
        files.push_back(nullptr);
        callback(user, files.data(), 0);
    } else if (code == 1) {
        const char* const none[] = {nullptr};
        callback(user, none, -1);
    } else {
        callback(user, nullptr, -1);
    }
    return 0;
}
