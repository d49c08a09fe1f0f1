#include "log_fake.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void lumo_log(int level, const char* file, int line, const char* function, const char* format, ...) {
    if (level < LUMO_LOG_DEBUG || level > LUMO_LOG_ERROR) return;
    char msg[1024];
    va_list ap;
    va_start(ap, format);
    if (std::vsnprintf(msg, sizeof msg, format, ap) < 0) msg[0] = '\0';
    va_end(ap);
    fakes::Record((std::string(1, "DIWE"[level]) + " " + msg).c_str());
    // Still written out as the real sink words it, for tests that read it.
    std::fprintf(stderr, "[%c][%s:%d][%s] %s\n", "DIWE"[level], file ? file : "", line, function ? function : "", msg);
}
