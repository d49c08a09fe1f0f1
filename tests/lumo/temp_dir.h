// A fresh temporary folder that the test works in (it becomes the working
// directory) and that is removed afterwards.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

struct TempWorkDir {
    TempWorkDir() {
        char templ[] = "/tmp/lumo_test_XXXXXX";
        path = mkdtemp(templ);
        char cwd[PATH_MAX];
        old = getcwd(cwd, sizeof cwd) ? cwd : "/";
        chdir(path.c_str());
    }
    ~TempWorkDir() {
        chdir(old.c_str());
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

    std::string path;
    std::string old;
};
