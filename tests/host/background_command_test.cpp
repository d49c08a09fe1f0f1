// The one-shot background-pack command: progress lines while the pack worker
// runs, the test cancellation against a local server only, the worker's
// final message and the exit code.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "boot/host/host_cmdline.h"
#include "boot/host/host_hd.h"
#include "boot/host/host_options.h"
#include "../env_fixture.h"
#include "host_fake.h"
#include "host_fixture.h"

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

namespace {

// A pack worker that moves on by 10 % every 10 ms and stops when asked to
// cancel. At `hold_at` % it waits for the cancel request, so a command that
// is to cancel there sees that progress however slowly it polls.
class FakeWorker {
public:
    // The mock's default actions capture this worker, so Host_HdAction and Host_HdPoll may be
    // called only while it lives. The state left in host_hd by an earlier run is reset before the
    // thread starts, so nothing else writes those fields once Work is running.
    explicit FakeWorker(NiceMock<fakes::HostMock>& host) {
        ON_CALL(host, Host_HdAction(_)).WillByDefault(Invoke([this](int row) {
            action = row;
            host_hd.busy = 1;
            host_hd.done = 0;
            host_hd.cancel = 0;
            host_hd.progress = 0;
            thread = std::thread([this] { Work(); });
        }));
        ON_CALL(host, Host_HdPoll()).WillByDefault(Invoke([this] {
            // Joining comes first, so Work has made its last write to done before done is cleared.
            // The thread can be joined once per started action: a second join without a new action
            // would throw std::system_error.
            thread.join();
            host_hd.done = 0;
            host_hd.busy = 0;
        }));
    }
    ~FakeWorker() {
        // A command that returns without polling leaves the thread running, and destroying a
        // joinable std::thread ends the process.
        if (thread.joinable()) thread.join();
    }

    int action = 0;
    std::atomic<int> cancelled_at{-1};
    // -1 equals no progress step, so by default the worker holds nowhere.
    std::atomic<int> hold_at{-1};

private:
    void Work() {
        for (int p = 0; p <= 100; p += 10) {
            host_hd.progress = p;
            // A hang guard only: the command polls every few milliseconds.
            for (int i = 0; p == hold_at.load() && host_hd.cancel.load() != 1 && i < 20'000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The pause lies between publishing the progress and looking at cancel, so a request
            // made on seeing p is normally recorded at that same p.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (host_hd.cancel.load() == 1) {
                cancelled_at = p;
                std::snprintf(host_hd.result_message, sizeof host_hd.result_message, "Cancelled.");
                host_hd.success = 0;
                // Written last, once the message and success are in place, because the command may
                // read them as soon as it sees done.
                host_hd.done = 1;
                return;
            }
        }
        std::snprintf(host_hd.result_message, sizeof host_hd.result_message, "Installed.");
        host_hd.success = 1;
        host_hd.done = 1;
    }

    std::thread thread;
};

struct PackRun {
    int code;
    std::vector<std::string> lines;
};

PackRun RunCommand(int command) {
    ::testing::internal::CaptureStdout();
    const int code = Host_RunBackgroundCommand(command);
    std::istringstream out(::testing::internal::GetCapturedStdout());
    PackRun r{code, {}};
    for (std::string line; std::getline(out, line);) r.lines.push_back(line);
    return r;
}

class BackgroundCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::filesystem::temp_directory_path() / ("vn-host-pack-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        setenv("VN_CONFIG_HOME", (home / "config").c_str(), 1);
        unsetenv("VN_HD_SERVER");
        unsetenv("VN_HD_TEST_CANCEL_AT");
        hosttest::ResetHost();
    }
    void TearDown() override {
        std::filesystem::remove_all(home);
        hosttest::ResetHost();
    }

    // As a member it is built before SetUp changes these variables and destroyed after TearDown.
    testenv::SavedEnv env_{"VN_CONFIG_HOME", "VN_HD_SERVER", "VN_HD_TEST_CANCEL_AT"};
    std::filesystem::path home;
};

// Progress lines rise, each printed once, before the final line.
void ExpectProgressThen(const PackRun& r, const std::string& last) {
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines.back(), last);
    // Starting below 0 lets a first line of 0 % pass the strict comparison.
    int previous = -1;
    for (size_t i = 0; i + 1 < r.lines.size(); ++i) {
        int percent = -1;
        // A result of 1 says that the number was read; a missing percent sign after it would not
        // change that count.
        ASSERT_EQ(std::sscanf(r.lines[i].c_str(), "Background pack: %d%%", &percent), 1) << r.lines[i];
        EXPECT_GT(percent, previous);
        previous = percent;
    }
}

TEST_F(BackgroundCommandTest, DownloadRunsTheWorkerToItsEndInTheConfigurationHome) {
    NiceMock<fakes::HostMock> host;
    // Declared after the host, so it is destroyed first and its thread has been joined before the
    // mock goes away.
    FakeWorker worker(host);
    const PackRun r = RunCommand(1);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(worker.action, 1);
    EXPECT_EQ(worker.cancelled_at, -1);
    ExpectProgressThen(r, "Installed.");
    EXPECT_EQ(std::string(host_options.user_file), (home / "config" / "vorlane-nyra.toml").string());
    EXPECT_TRUE(std::filesystem::is_directory(home / "config"));
}

TEST_F(BackgroundCommandTest, TestCancellationOnlyAgainstALocalServer) {
    const struct {
        const char* server;
        const char* at;
        bool cancels;
    } cases[] = {
        {"http://127.0.0.1:8123", "30", true},
        {"https://127.0.0.1:8123", "30", false},
        {"http://localhost:8123", "30", false},
        {"http://127.0.0.1:8123", "96", false},
        {"http://127.0.0.1:8123", "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " at " + c.at);
        setenv("VN_HD_SERVER", c.server, 1);
        setenv("VN_HD_TEST_CANCEL_AT", c.at, 1);
        NiceMock<fakes::HostMock> host;
        FakeWorker worker(host);
        // Held only where a cancel is expected: in the other cases no request would come and the
        // worker would wait out its guard of 20,000 naps of 1 ms, at least 20 seconds. The value
        // must be a multiple of 10 from 0 to 100, or no step equals it; 30 is the fourth step.
        if (c.cancels) worker.hold_at = std::atoi(c.at);
        const PackRun r = RunCommand(2);
        EXPECT_EQ(worker.action, 2);
        if (c.cancels) {
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(worker.cancelled_at, 30);
            ExpectProgressThen(r, "Cancelled.");
        } else {
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(worker.cancelled_at, -1);
            ExpectProgressThen(r, "Installed.");
        }
    }
}

}  // namespace
