// The event files through which the window tests' drivers tell their Python
// halves what happened: one file a event in the folder named by an
// environment variable, "<number>-<kind>", holding a JSON line and optional
// bytes after it. Each file is written under a temporary name and renamed,
// so the reader never sees half of one.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

class DriverEvents {
public:
    // `variable` names the folder; `who` starts the driver's error lines.
    DriverEvents(const char* variable, const char* who) : variable_(variable), who_(who) {}

    // Writes `head` (one line, without its line feed), then `bytes` bytes
    // of `tail` when given. Nothing without the folder.
    void Write(const char* kind, const std::string& head, const void* tail = nullptr, size_t bytes = 0) {
        const char* folder = std::getenv(variable_);
        if (!folder || !*folder) return;
        char name[64];
        std::snprintf(name, sizeof name, "%06d-%s", next_++, kind);
        const std::string path = std::string(folder) + "/" + name;
        const std::string temporary = std::string(folder) + "/.writing-" + name;
        std::FILE* f = std::fopen(temporary.c_str(), "wb");
        bool ok = f != nullptr;
        if (ok) {
            ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() && std::fputc('\n', f) != EOF;
            if (ok && tail && bytes) ok = std::fwrite(tail, 1, bytes, f) == bytes;
            ok = std::fclose(f) == 0 && ok;
        }
        if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0)
            std::fprintf(stderr, "%s: cannot write %s\n", who_, path.c_str());
    }

private:
    const char* variable_;
    const char* who_;
    int next_ = 0;
};

// `text` as a JSON string: a quote or backslash must not break the line.
inline std::string DriverJsonQuoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += *p;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += *p;
        }
    }
    return out + "\"";
}
