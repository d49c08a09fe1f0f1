// Asks an independent Python model of the tree (run with the system's
// python3) one question per line and returns its answer lines in order.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "scratch_dir.h"

namespace testcmd {

// The model's output lines for `queries`; a test failure (and no lines) when
// the model cannot be found or run.
inline std::vector<std::string> AskModelLines(const std::string& model_relative, const std::vector<std::string>& queries) {
    std::string model;
    EXPECT_TRUE(SourceTool(model_relative, &model));
    if (model.empty()) return {};
    testenv::ScratchDir dir("vn-model");
    EXPECT_TRUE(dir.ok());
    const std::string input = dir / "queries.txt";
    {
        std::ofstream out(input);
        for (const std::string& q : queries) out << q << '\n';
    }
    const Outcome o = Run("/usr/bin/python3 " + Quote(model) + " < " + Quote(input));
    EXPECT_TRUE(Succeeded(o));
    std::vector<std::string> lines;
    std::istringstream in(o.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace testcmd
