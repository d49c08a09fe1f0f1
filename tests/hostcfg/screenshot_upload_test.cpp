// The screenshot upload: the multipart form as a loopback server parses it,
// the summary line, the standard-error lines for each outcome (never the
// address or its token), one upload at a time, and the refusal of plain http
// beyond this computer before any connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "file_text.h"
#include "screenshot_fixture.h"

extern char** environ;

namespace shot_upload {

using shottest::ShotFixture;

constexpr char kToken[] = "SeCrEtToKeN4711";

// The loopback server, started and stopped by the test.
class Server {
public:
    Server(const std::string& outdir, const std::string& statuses, const std::string& delays) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string python = VN_PYTHON3, script = VN_SCREENSHOT_SERVER;
        std::string out = outdir, st = statuses, de = delays;
        char* argv[] = {python.data(), script.data(), out.data(), st.data(), de.data(), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string line;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        close(fds[0]);
        port_ = line.empty() ? 0 : std::stoi(line);
    }
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A port nobody listens on: bound, read and closed again.
int ClosedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

std::string Url(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/hook/" + kToken + "?token=" + kToken;
}

class Upload : public ShotFixture {
protected:
    // Saves one shot with upload on and waits for its worker; the standard
    // error of both.
    std::string SaveAndWait(const char* note, int tag) {
        VnBackgroundInfo info{};
        info.geometry_key = 0x1122334455667788ull;
        info.widescreen_key = 0xabcull;
        info.active_group = 3;
        HostOverlayState state{};
        state.tag_index = tag;
        std::snprintf(state.note, sizeof state.note, "%s", note);
        const std::vector<uint8_t> rgb(6 * 4 * 3, 0x5a);
        testing::internal::CaptureStderr();
        Host_SaveAndUploadScreenshot(&state, rgb.data(), 6, 4, &info, 430);
        Host_JoinScreenshotUpload();
        return testing::internal::GetCapturedStderr();
    }
    std::string Out() const { return home_ / "server"; }
    void SetUp() override {
        ShotFixture::SetUp();
        std::filesystem::create_directories(Out());
    }
};

const char kSaved[] = "Screenshot saved: ";

// What the server saw of one request, parsed back by Python into lines a
// test can compare: one "name|type|filename|bytes" line a part.
std::string Parts(const std::string& request) {
    const std::string command = std::string(VN_PYTHON3) +
                                " -c \"import json,sys; r=json.load(open(sys.argv[1])); "
                                "print(r['multipart'], r['path']); print(r['user_agent']); "
                                "[print(p['name'], p['type'], p['filename'], len(p['data']), sep='|') for p in "
                                "r['parts']]; print(json.loads(r['parts'][0]['data'])['content'])\" '" +
                                request + "'";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pipe != nullptr) pclose(pipe);
    return out;
}

TEST_F(Upload, FormCarriesPayloadPictureAndMetadata) {
    Server server(Out(), "200", "0");
    ASSERT_GT(server.port(), 0);
    setenv("VN_SCREENSHOT_UPLOAD_URL", Url(server.port()).c_str(), 1);
    const std::string err = SaveAndWait("", 1);

    const std::string base = Folder() + "/screenshot-20261218-083005-room430-1122334455667788";
    const std::string png = testenv::ReadText(base + ".png"), json = testenv::ReadText(base + ".json");
    EXPECT_EQ(err, kSaved + base + ".png (metadata: " + base + ".json)\nScreenshot uploaded.\n");
    const std::string parts = Parts(Out() + "/request-1.json");
    // Part by part: the JSON payload, then both files byte for byte.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = parts.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(parts.substr(start, end - start));
    ASSERT_EQ(lines.size(), 7u) << parts;
    EXPECT_EQ(lines[0], "True /hook/" + std::string(kToken) + "?token=" + kToken);
    EXPECT_EQ(lines[1], "VorlaneNyra/0.12.0 (Linux; build desktop)");
    EXPECT_EQ(lines[2].substr(0, 35), "payload_json|application/json|None|");
    EXPECT_EQ(lines[3], "files[0]|image/png|screenshot-20261218-083005-room430-1122334455667788.png|" +
                            std::to_string(png.size()));
    EXPECT_EQ(lines[4], "files[1]|application/json|screenshot-20261218-083005-room430-1122334455667788.json|" +
                            std::to_string(json.size()));
    EXPECT_EQ(lines[5], "**[Background hallucination]** (no note)");
    EXPECT_EQ(lines[6], "Room: `430` | BG: `1122334455667788` (group `3`, wide `0000000000000abc`) | Pack: `none`");
    const std::string request = testenv::ReadText(Out() + "/request-1.json");
    // The files arrive as written (the server keeps them as latin-1 text).
    EXPECT_NE(request.find("\"data\": \"{\\n"), std::string::npos);
}

struct Outcome {
    const char* name;
    const char* statuses;
    bool closed;
    const char* line;
};

const Outcome kOutcomes[] = {
    {"ok_200", "200", false, "Screenshot uploaded.\n"},
    {"no_content_204", "204", false, "Screenshot uploaded.\n"},
    {"server_error_500", "500", false, "Screenshot upload failed (HTTP 500); the local files were kept.\n"},
    {"closed_port", "200", true,
     "Screenshot upload failed (Couldn't connect to server); the local files were kept.\n"},
};

class UploadOutcome : public Upload, public ::testing::WithParamInterface<Outcome> {};

TEST_P(UploadOutcome, PrintsOneLineWithoutTheAddress) {
    const Outcome& o = GetParam();
    Server server(Out(), o.statuses, "0");
    ASSERT_GT(server.port(), 0);
    const int port = o.closed ? ClosedPort() : server.port();
    // The options file's address serves when the environment has none.
    std::snprintf(host_options.screenshot_upload_url, sizeof host_options.screenshot_upload_url, "%s",
                  Url(port).c_str());
    const std::string err = SaveAndWait("a note", 0);
    const size_t saved = err.find('\n');
    ASSERT_NE(saved, std::string::npos);
    EXPECT_EQ(err.substr(saved + 1), o.line);
    EXPECT_EQ(err.find(kToken), std::string::npos) << err;
    EXPECT_EQ(err.find("127.0.0.1"), std::string::npos) << err;
    EXPECT_EQ(err.find(std::to_string(port)), std::string::npos) << err;
    // The files stay whatever the answer.
    EXPECT_EQ(std::filesystem::exists(Folder()), true);  // the pair stays
    EXPECT_EQ(std::filesystem::exists(Out() + "/request-1.json"), !o.closed);
}

INSTANTIATE_TEST_SUITE_P(Answers, UploadOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<Outcome>& i) { return std::string(i.param.name); });

// One upload at a time: the second save waits for the first upload, which
// the server holds for two seconds, before it starts its own.
TEST_F(Upload, SecondSaveWaitsForTheFirstUpload) {
    Server server(Out(), "200", "2,0");
    ASSERT_GT(server.port(), 0);
    setenv("VN_SCREENSHOT_UPLOAD_URL", Url(server.port()).c_str(), 1);
    VnBackgroundInfo info{};
    HostOverlayState state{};
    const std::vector<uint8_t> rgb(4 * 4 * 3, 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Host_SaveAndUploadScreenshot(&state, rgb.data(), 4, 4, &info, 1), 1);
    ASSERT_EQ(Host_SaveAndUploadScreenshot(&state, rgb.data(), 4, 4, &info, 1), 1);
    // The second save has returned: the first upload is over by now.
    const std::string log_now = testenv::ReadText(Out() + "/log");
    Host_JoinScreenshotUpload();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log_now.substr(0, 16), "start 1\nend 1\n") << log_now;
    EXPECT_EQ(testenv::ReadText(Out() + "/log"), "start 1\nend 1\nstart 2\nend 2\n");
    size_t uploaded = 0;
    for (size_t at = 0; (at = err.find("Screenshot uploaded.\n", at)) != std::string::npos; ++at) ++uploaded;
    EXPECT_EQ(uploaded, 2u) << err;
    // The second pair got its own name in the same second.
    EXPECT_NE(err.find("room001-0000000000000000-2.png"), std::string::npos);
}

// Plain http beyond this computer is refused before anything is sent (the
// address may carry a token); auto-upload off or no address sends nothing.
TEST_F(Upload, PlainHttpToAnotherHostIsRefusedWithoutAConnection) {
    const int before = Host_ScreenshotRequestsForTest();
    setenv("VN_SCREENSHOT_UPLOAD_URL", (std::string("http://192.0.2.1/hook/") + kToken).c_str(), 1);
    const std::string err = SaveAndWait("n", 0);
    EXPECT_EQ(Host_ScreenshotRequestsForTest(), before);
    const size_t saved = err.find('\n');
    ASSERT_NE(saved, std::string::npos);
    EXPECT_EQ(err.substr(saved + 1),
              "Screenshot upload failed (the address must use https, or http to this computer); the local files "
              "were kept.\n");
    EXPECT_EQ(err.find("192.0.2.1"), std::string::npos);
    EXPECT_EQ(err.find(kToken), std::string::npos);

    host_options.screenshot_auto_upload = 0;
    const std::string off = SaveAndWait("n", 0);
    EXPECT_EQ(off.find("upload"), std::string::npos) << off;
    host_options.screenshot_auto_upload = 1;
    unsetenv("VN_SCREENSHOT_UPLOAD_URL");
    const std::string none = SaveAndWait("n", 0);
    EXPECT_EQ(none.find("upload"), std::string::npos) << none;
    EXPECT_EQ(Host_ScreenshotRequestsForTest(), before);
}

// The job itself: an empty address fails at once.
TEST_F(Upload, WorkerWithoutAddressReportsFailure) {
    HostScreenshotUpload job{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Host_ScreenshotUploadWorker(&job), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Screenshot upload failed (no address); the local files were kept.\n");
}

TEST(ScreenshotUploadAddress, HttpOnlyToThisComputer) {
    const struct {
        const char* url;
        int allowed;
    } kCases[] = {
        {"https://hooks.example.org/x/token", 1},
        {"HTTPS://hooks.example.org", 1},
        {"https://", 0},
        {"http://127.0.0.1:8080/hook", 1},
        {"http://127.1.2.3/hook", 1},
        {"http://localhost:9/x", 1},
        {"http://LocalHost/x", 1},
        {"http://[::1]:8080/x", 1},
        {"http://user:pw@127.0.0.1:5/x", 1},
        {"http://192.0.2.1/hook", 0},
        {"http://hooks.example.org/x", 0},
        {"http://127.0.0.1.example.org/x", 0},
        {"http://localhost.example.org/x", 0},
        {"http://127.0.0.1@evil.example.org/x", 0},
        {"http://[::2]/x", 0},
        {"http://1270.0.0.1/x", 0},
        {"ftp://127.0.0.1/x", 0},
        {"127.0.0.1:80", 0},
        {"", 0},
    };
    for (const auto& c : kCases) EXPECT_EQ(Host_ScreenshotUploadAllowed(c.url), c.allowed) << c.url;
}

}  // namespace shot_upload
