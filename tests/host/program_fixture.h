// Running the real program as a subprocess: a scratch folder per test with a
// fresh configuration home, the program run with chosen arguments and
// environment, and the synthetic game disc built on demand.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../command_fixture.h"
#include "file_text.h"

namespace hostprog {

// The inherited environment without the settings that change a run
// (headless and audio clock switches, the pack server, the configuration
// home, the sound trace), then the home `home` and the words of `extra`
// ("NAME=value"), for a child started with execve.
inline std::vector<std::string> ProgramEnvironment(const std::filesystem::path& home,
                                                   const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "LUMO_HEADLESS" || name == "LUMO_AUDIO_CLOCK" || name == "VN_HD_SERVER" ||
            name == "VN_CONFIG_HOME" || name == "VN_TEST_SOUND_TRACE") {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("VN_CONFIG_HOME=" + home.string());
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

struct Result {
    int code;
    std::string out;
    std::string err;
};

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("vn-host-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "home");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs the program with a fresh configuration home and without inherited
    // headless or audio settings, plus `env` ("NAME=value" words) and without
    // the variables named in `unset` (VN_CONFIG_HOME among them: no home);
    // its standard input reads `input` (the control stream), else nothing.
    Result Run(const std::vector<std::string>& args, const std::string& env = "",
               const std::vector<std::string>& unset = {}, const std::string& input = "") {
        using testcmd::Quote;
        std::string cmd = "env -u LUMO_HEADLESS -u LUMO_AUDIO_CLOCK -u VN_HD_SERVER";
        bool home = true;
        for (const std::string& name : unset) {
            cmd += " -u " + Quote(name);
            if (name == "VN_CONFIG_HOME") home = false;
        }
        if (home) cmd += " VN_CONFIG_HOME=" + Quote((dir / "home").string());
        cmd += " " + env + " " + Quote(VN_HOST_BINARY);
        for (const std::string& a : args) cmd += " " + Quote(a);
        std::string in = "/dev/null";
        if (!input.empty()) {
            in = (dir / "in").string();
            testenv::WriteText(in, input);
        }
        cmd += " >" + Quote((dir / "out").string()) + " 2>" + Quote((dir / "err").string()) + " <" + Quote(in);
        const int status = std::system(cmd.c_str());
        return Result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, testenv::ReadText(dir / "out"),
                      testenv::ReadText(dir / "err")};
    }

    // Builds the synthetic disc `which` (1, 2 or both) in the form asked for,
    // once per test, and sets `image_path` to it; a failure naming the
    // builder's command, its exit status and its output when the builder is
    // missing or fails.
    ::testing::AssertionResult Disc(const std::string& which, const std::string& form, std::string* image_path) {
        using testcmd::Quote;
        std::string builder;
        if (::testing::AssertionResult found = testcmd::SourceTool("tools/mkdisc/mkdisc.py", &builder); !found) {
            return found;
        }
        const std::filesystem::path out = dir / ("disc-" + which);
        const std::string name = which == "both" ? "vn-both" : "vn-disc" + which;
        const std::filesystem::path image = out / (name + "." + form);
        if (!std::filesystem::exists(image)) {
            const std::string forms = form == "cue" ? "bin" : form;  // a BIN comes with its CUE sheet
            const testcmd::Outcome built = testcmd::Run(std::string(testcmd::kPython) + " " + Quote(builder) + " --disc " + which + " --out " +
                                                        Quote(out.string()) + " --forms " + forms);
            if (::testing::AssertionResult ok = testcmd::Succeeded(built); !ok) return ok;
            if (!std::filesystem::exists(image)) {
                return ::testing::AssertionFailure() << "the disc builder ran (" << built.command << ") but made no "
                                                     << image.string() << "; its output:\n" << built.output;
            }
        }
        *image_path = image.string();
        return ::testing::AssertionSuccess();
    }

    std::filesystem::path dir;
};

}  // namespace hostprog
