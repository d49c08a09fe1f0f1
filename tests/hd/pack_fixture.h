// The pack manager against a loopback pack server: the server (Python, an
// ephemeral port on 127.0.0.1, started once per test program and ended with
// it), packs and installs written by tools/hdpack.py, and a configuration
// home per test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "../env_fixture.h"
#include "../scratch_dir.h"
#include "boot/host/host_hd.h"
#include "boot/host/host_options.h"
#include "command_fixture.h"

namespace hdtest {

namespace fs = std::filesystem;

// Prepares a private home and a shared local server for each test, and gives tests the tools to
// write packs, run the worker and compare folders. SetUp clears what earlier tests left, points
// the options and VN_HD_SERVER at this test, and blanks host_hd; a test then calls Case to write
// packs, Host_HdInit to load them, and Act to run a row and wait for its message. TearDown stops
// the worker first, then undoes the rest. Since host_hd, host_options and the environment belong
// to the whole process, two of these tests cannot run at once in it.
inline std::string Source(const std::string& relative) {
    const char* root = std::getenv("VN_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

// A file that is missing or cannot be opened reads as "", the same as an empty one.
inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces what the file held; the stream closes on return, so the next reader sees the text
// whole.
inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Runs a command through the shell; its exit status (-1 when it did not end
// normally).
inline int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code: on Linux exit code 2 arrives as 512,
    // and WEXITSTATUS turns it back into 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file under `root` with its bytes (folders as "<path>/").
inline std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // With `ec` a missing root gives an empty map instead of an exception. The map sorts its keys,
    // so two snapshots compare equal whatever order the folder is listed in.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        // Links are tested first because is_directory follows them; a link is recorded by its
        // target, and the iterator does not descend through it.
        if (it->is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            out[rel + "/"] = "";
        } else {
            out[rel] = ReadFile(it->path().string());
        }
    }
    return out;
}

// Names under the pack folder that a download leaves only while it runs.
inline std::vector<std::string> Partials(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec)) {
        const std::string n = e.path().filename().string();
        // ".partial" may stand anywhere, which covers both "install-x.partial" and
        // "download-x.partial.zip"; the second test matches only at the start of the name.
        if (n.find(".partial") != std::string::npos || n.rfind("active.new-", 0) == 0) out.push_back(n);
    }
    return out;
}

// The loopback server, shared by the tests of one program.
class Server {
public:
    static Server& Get() {
        static Server server;
        return server;
    }
    const std::string& origin() const { return origin_; }
    const std::string& folder() const { return folder_.path(); }
    std::string Requests() const { return ReadFile(folder_ / "requests.log"); }
    void Reset() {
        // The served folder outlives a single test, so its control files have to go between tests.
        // A name that is not there is skipped.
        for (const char* n : {"requests.log", "hold", "release", "catalog.json"}) std::remove((folder_ / n).c_str());
    }
    ~Server() {
        if (pid_ > 0) {
            // Closing the pipe gives the server end of file on its standard input; waitpid then
            // blocks until the process has ended.
            close(in_);
            int status;
            waitpid(pid_, &status, 0);
        }
    }

private:
    // Any failure on the way leaves origin_ empty, and SetUp turns that into a test failure.
    Server() : folder_("vn-hd-served") {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
        const std::string script = Source("tests/hd/hd_server.py");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            // If the child kept this write end, its own standard input would never reach end of
            // file when the parent closes in_.
            close(to_child[1]);
            close(from_child[0]);
            execl(testcmd::kPython, "python3", script.c_str(), folder_.path().c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the static destructors and stdio buffers
            // copied from the parent.
            _exit(127);
        }
        close(to_child[0]);
        // With this end still open here, the read below would wait forever for a child that died
        // before printing its port.
        close(from_child[1]);
        in_ = to_child[1];
        FILE* out = fdopen(from_child[0], "r");
        int port = 0;
        if (out && std::fscanf(out, "%d", &port) == 1 && port > 0) origin_ = "http://127.0.0.1:" + std::to_string(port);
        if (out) std::fclose(out);
    }

    // Members are destroyed after the destructor's body, so this object lives until the server
    // process has been waited for.
    testenv::ScratchDir folder_;
    pid_t pid_ = -1;
    int in_ = -1;
    std::string origin_;
};

// Overwrites the thread pointer without joining, so no worker may be running when this is called.
inline void ResetState() {
    host_hd.busy = 0;
    host_hd.done = 0;
    host_hd.progress = 0;
    host_hd.cancel = 0;
    host_hd.success = 0;
    host_hd.result_message[0] = host_hd.message[0] = '\0';
    host_hd.thread = nullptr;
    host_hd.root[0] = host_hd.active[0] = host_hd.version[0] = host_hd.archive_sha[0] = '\0';
    host_hd.result_path[0] = host_hd.result_version[0] = host_hd.result_sha[0] = '\0';
    host_hd.enabled = host_hd.development = host_hd.verify_only = host_hd.result_activate = 0;
}

class PackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Server::Get().origin().empty()) << "the loopback pack server did not start";
        Server::Get().Reset();
        ASSERT_TRUE(home_.ok());
        saved_options_ = host_options;
        // Moves the options file into the test's home, away from the user's own.
        std::snprintf(host_options.user_file, sizeof host_options.user_file, "%s/vorlane-nyra.toml",
                      home_.path().c_str());
        // A good install sets this variable, and Host_HdInit takes a value it finds there for a
        // local preview, so it must not pass from one test to the next.
        unsetenv("VN_HD_BACKGROUNDS");
        unsetenv("VN_HD_TEST_CANCEL_AT");
        setenv("VN_HD_SERVER", Server::Get().origin().c_str(), 1);
        ResetState();
    }
    void TearDown() override {
        // The worker goes first, since it may still be using the hooks and options changed below.
        Host_HdStop();
        Host_SetHdFileOpsForTest(nullptr);
        Host_SetHdCommitHookForTest(nullptr);
        host_options = saved_options_;
        ResetState();
    }

    std::string Root() const { return home_ / "mods/upscale"; }

    // Writes case `name`'s old install and served pack.
    void Case(const std::string& name) {
        ASSERT_EQ(Shell(std::string(testcmd::kPython) + " " + Source("tools/hdpack.py") + " case " + name + " --home " + home_.path() +
                      " --served " + Server::Get().folder() + " --origin " + Server::Get().origin() +
                      " 2>/dev/null"),
                  0)
            << name;
    }

    // Starts action `row` and waits for its result; the message.
    std::string Act(int row) {
        // A row of -1 starts nothing: tests pass it to wait for a worker that is already running.
        Host_HdAction(row);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (host_hd.busy.load() && std::chrono::steady_clock::now() < limit) {
            // The loop ends on busy, not on done: a finished worker's result still has to be taken
            // in by Host_HdPoll on this thread.
            if (host_hd.done.load()) Host_HdPoll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(host_hd.busy.load()) << "the worker did not finish";
        return host_hd.message;
    }

    testenv::ScratchDir home_{"vn-hd-home"};
    // Lists the variables that SetUp and the tests set or clear; a test that touches another one
    // has to add it here.
    testenv::SavedEnv env_{"VN_HD_BACKGROUNDS", "VN_HD_SERVER", "VN_HD_TEST_CANCEL_AT", "VN_CONFIG_HOME"};
    HostOptions saved_options_{};
};

}  // namespace hdtest
