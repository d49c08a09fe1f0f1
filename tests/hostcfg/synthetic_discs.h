// What the host's disc tests share: the synthetic discs (disc 1, disc 2 and
// one image carrying both identities, built by the project's disc builder in
// their BIN/CUE form) and the stub dialog program first on PATH.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "command_fixture.h"
#include "scratch_dir.h"

namespace testdiscs {

// Builds disc `which` ("1", "2" or "both") into `out`; "" with the CUE sheet
// in `image`, else why it could not be built.
inline std::string BuildDisc(const std::string& which, const std::string& out, std::string* image) {
    std::string builder;
    if (::testing::AssertionResult found = testcmd::SourceTool("tools/mkdisc/mkdisc.py", &builder); !found)
        return found.message();
    const testcmd::Outcome built = testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(builder) + " --disc " + which +
                                                " --out " + testcmd::Quote(out) + " --forms bin");
    if (::testing::AssertionResult ok = testcmd::Succeeded(built); !ok) return ok.message();
    *image = out + "/" + (which == "both" ? "vn-both" : "vn-disc" + which) + ".cue";
    if (!std::filesystem::exists(*image)) return "the disc builder made no " + *image + "; its output:\n" + built.output;
    return "";
}

struct Discs {
    testenv::ScratchDir dir{"vn-discs"};
    std::string disc1, disc2, both;
    std::string problem;  // why they could not be built

    Discs() {
        if (!dir.ok()) {
            problem = "no scratch folder for the discs";
            return;
        }
        problem = BuildDisc("1", dir / "d1", &disc1);
        if (problem.empty()) problem = BuildDisc("2", dir / "d2", &disc2);
        if (problem.empty()) problem = BuildDisc("both", dir / "both", &both);
    }
};

// Puts the stub dialog program (tests/hostcfg/stub_zenity), as "zenity" in
// `scratch`/bin, first on PATH. The caller keeps PATH in a SavedEnv.
inline ::testing::AssertionResult StubDialogFirstOnPath(const testenv::ScratchDir& scratch) {
    std::string stub;
    if (::testing::AssertionResult found = testcmd::SourceTool("tests/hostcfg/stub_zenity", &stub); !found)
        return found;
    std::filesystem::create_directories(scratch / "bin");
    std::filesystem::create_symlink(stub, scratch / "bin/zenity");
    const char* path = std::getenv("PATH");
    setenv("PATH", (scratch / "bin" + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    return ::testing::AssertionSuccess();
}

}  // namespace testdiscs
