// Least body of the log sink until the OS layer is written: plain stderr.
#include <cstdarg>
#include <cstdio>

#include "lumo/log.h"
#include "lumo/standin.h"

LUMO_STANDIN void lumo_log(int level, const char* file, int line, const char* function, const char* format, ...) {
    if (level < 0 || level > 3) return;
    char msg[1024];
    va_list ap;
    va_start(ap, format);
    if (std::vsnprintf(msg, sizeof msg, format, ap) < 0) msg[0] = '\0';
    va_end(ap);
    std::fprintf(stderr, "[%c][%s:%d][%s] %s\n", "DIWE"[level], file, line, function, msg);
}
