// The layer's single log sink: "[%c][%s:%d][%s] %s".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum LumoLogLevel : int {
    LUMO_LOG_DEBUG = 0,
    LUMO_LOG_INFO = 1,
    LUMO_LOG_WARN = 2,
    LUMO_LOG_ERROR = 3,
};

void lumo_log(int level, const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Test seam: `observer` sees every message (level and formatted text, without
// the source prefix) before it is written out; NULL removes it. Returns the
// observer it replaces.
using LumoLogObserver = void (*)(int level, const char* message);
LumoLogObserver Lumo_LogSetObserverForTest(LumoLogObserver observer);

// `text` (a path or a name from outside) made safe for one line of a message:
// control characters and DEL become \n, \r, \t or \xHH, so a newline in a
// file name cannot split the line or forge another one. Every other byte,
// UTF-8 included, is kept.
std::string Lumo_PrintablePath(std::string_view text);

// `LUMO_LOG_FILE` is the source path relative to the layer's root, without
// extension; each source file defines it before including this header.
#ifndef LUMO_LOG_FILE
#define LUMO_LOG_FILE __FILE__
#endif

#define LUMO_LOGD(...) lumo_log(LUMO_LOG_DEBUG, LUMO_LOG_FILE, __LINE__, __func__, __VA_ARGS__)
#define LUMO_LOGI(...) lumo_log(LUMO_LOG_INFO, LUMO_LOG_FILE, __LINE__, __func__, __VA_ARGS__)
#define LUMO_LOGW(...) lumo_log(LUMO_LOG_WARN, LUMO_LOG_FILE, __LINE__, __func__, __VA_ARGS__)
#define LUMO_LOGE(...) lumo_log(LUMO_LOG_ERROR, LUMO_LOG_FILE, __LINE__, __func__, __VA_ARGS__)
