// What the language pack tests share: packs written by the independent pack
// writer (tools/vnlang.py), read back and parsed the way the mod loads them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "scratch_dir.h"
#include "vn_lang/vn_lang_pack.h"

namespace langtest {

using Bytes = std::vector<uint8_t>;

// Writes the items of the writer's batch `spec` (JSON) into `dir` in one
// run; `env` ("NAME=value ", may be empty) goes before the command.
inline ::testing::AssertionResult WritePacks(const testenv::ScratchDir& dir, const std::string& spec,
                                             const std::string& env = "") {
    std::string tool;
    if (::testing::AssertionResult found = testcmd::SourceTool("tools/vnlang.py", &tool); !found) return found;
    {
        std::ofstream out(dir / "spec.json", std::ios::binary);
        out << spec;
        if (!out) return ::testing::AssertionFailure() << "cannot write " << dir / "spec.json";
    }
    const testcmd::Outcome o = testcmd::Run(env + "/usr/bin/python3 " + testcmd::Quote(tool) + " batch " +
                                            testcmd::Quote(dir / "spec.json") + " " + testcmd::Quote(dir.path()));
    if (!testcmd::Succeeded(o)) return ::testing::AssertionFailure() << "the pack writer failed:\n" << o.output;
    return ::testing::AssertionSuccess();
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// A malloc'ed copy: the parser takes the buffer over.
inline uint8_t* MallocCopy(const Bytes& b) {
    auto* data = static_cast<uint8_t*>(std::malloc(b.empty() ? 1 : b.size()));
    if (!b.empty()) std::memcpy(data, b.data(), b.size());
    return data;
}

inline ::testing::AssertionResult ParsePack(const Bytes& file, VnLangPack* pack) {
    if (vn_lang_pack_parse(pack, MallocCopy(file), file.size()) != 0)
        return ::testing::AssertionFailure() << "a pack of " << file.size() << " bytes was refused";
    return ::testing::AssertionSuccess();
}

}  // namespace langtest
