// The layer's log sink: every module reports through here with its own source
// path, line and function.
#include "lumo/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/log_output.h"

namespace {
// A message keeps at most this many characters.
constexpr int kMessageMax = 1023;
// Room for the prefix (source path and function names are short) and message.
constexpr int kLineMax = kMessageMax + 512;

LumoLogObserver s_observer = nullptr;
}  // namespace

LumoLogObserver Lumo_LogSetObserverForTest(LumoLogObserver observer) {
    const LumoLogObserver previous = s_observer;
    s_observer = observer;
    return previous;
}

void lumo_log(int level, const char* file, int line, const char* function, const char* format, ...) {
    if (level < LUMO_LOG_DEBUG || level > LUMO_LOG_ERROR) return;
    char msg[kMessageMax + 1];
    msg[0] = '\0';
    if (format != nullptr) {
        va_list ap;
        va_start(ap, format);
        if (std::vsnprintf(msg, sizeof msg, format, ap) < 0) msg[0] = '\0';
        va_end(ap);
    }
    // Every call is one line: a name from outside with a line break or an
    // escape sequence in it cannot split the line or forge another.
    std::string printable;
    const char* shown = msg;
    for (const char* p = msg; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            printable = Lumo_PrintablePath(msg);
            shown = printable.c_str();
            break;
        }
    }
    if (s_observer != nullptr) s_observer(level, shown);
    char text[kLineMax];
    std::snprintf(text, sizeof text, "[%c][%s:%d][%s] %s", "DIWE"[level], file ? file : "", line,
                  function ? function : "", shown);
    Lumo_PlatformLogLine(level, text);
}

std::string Lumo_PrintablePath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out.push_back(ch);
            continue;
        }
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
        }
    }
    return out;
}
