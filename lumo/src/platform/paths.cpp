/*
 * Answers from SDL or from a test's override, and passes both through Put, which adds a missing
 * final slash.
 */
#include "platform/paths.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

namespace {

bool s_overridden = false;
std::string s_override;

int Put(char* out, size_t size, const char* folder) {
    const size_t n = std::char_traits<char>::length(folder);
    const bool slash = n > 0 && folder[n - 1] == '/';
    // The terminator needs a byte too: "/a/b" becomes five characters, so size 5 fails and 6 fits.
    // An empty folder fails, which is how an override of "" reports failure.
    if (n == 0 || n + (slash ? 0 : 1) >= size) {
        out[0] = '\0';
        return -1;
    }
    std::snprintf(out, size, "%s%s", folder, slash ? "" : "/");
    return 0;
}

}  // namespace

int Lumo_GetBasePath(char* out, size_t size) {
    if (!out || size == 0) return -1;
    if (s_overridden) return Put(out, size, s_override.c_str());
    char* base = SDL_GetBasePath();
    if (!base) {
        out[0] = '\0';
        return -1;
    }
    const int rc = Put(out, size, base);
    SDL_free(base);
    return rc;
}

void Lumo_SetBasePathForTest(const char* folder) {
    s_overridden = folder != nullptr;
    s_override = folder ? folder : "";
}
