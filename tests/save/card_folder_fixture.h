// Looking at card 1's folder from the host side and through the card layer,
// for the tests of the card layer and of the test save.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumo/card_file.h"

namespace savetest {

// Card paths map to "/cards/<folder>/<name>": a save built or checked in
// memory names its file without making any folder.
inline int MapCardPath(char* dst, const char* src, size_t maxlen) {
    if (std::strlen(src) < 5 || src[0] != 'b' || src[1] != 'u' || src[4] != ':') return -1;
    std::snprintf(dst, maxlen, "/cards/%.4s/%s", src, src + 5);
    return 0;
}

inline bool Exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// The card layer's listing of card 1, names only.
inline std::vector<std::string> Listing() {
    std::vector<std::string> names;
    DIRENTRY e{};
    for (DIRENTRY* p = my_firstfile("bu00:*", &e); p != nullptr; p = my_nextfile(&e))
        names.emplace_back(e.name, strnlen(e.name, sizeof e.name));
    return names;
}

}  // namespace savetest
