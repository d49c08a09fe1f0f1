// The CUE sheets the reader accepts: one BINARY file holding one MODE2/2352
// data track, with INDEX 01 (and optionally INDEX 00) and nothing else but
// REM lines and blank lines.
#include <cstring>
#include <memory>

#include "cdrom/disc_internal.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One line of the sheet, without its newline.
struct Line {
    const char* text;
    size_t length;
    size_t pos = 0;

    bool at_end() const { return pos >= length; }
    char peek() const { return at_end() ? '\0' : text[pos]; }

    // The first word in capitals followed by a blank.
    bool keyword(const char* word) {
        const size_t n = std::strlen(word);
        if (length - pos < n + 1 || std::memcmp(text + pos, word, n) != 0 || !is_blank(text[pos + n])) return false;
        pos += n + 1;
        return true;
    }
    // Skips blanks; true when at least one was there.
    bool blanks() {
        const size_t start = pos;
        while (!at_end() && is_blank(text[pos])) ++pos;
        return pos > start;
    }
    // Trailing white space is not a word; anything else is.
    bool only_space_left() {
        while (!at_end() && is_space(text[pos])) ++pos;
        return at_end();
    }
    bool word(const char* expected) {
        const size_t n = std::strlen(expected);
        if (length - pos < n || std::memcmp(text + pos, expected, n) != 0) return false;
        if (pos + n < length && !is_space(text[pos + n])) return false;
        pos += n;
        return true;
    }
    // A decimal number; values above `limit` are kept at limit + 1.
    bool number(unsigned limit, unsigned* value) {
        if (!is_digit(peek())) return false;
        unsigned v = 0;
        while (is_digit(peek())) {
            v = v * 10 + unsigned(text[pos++] - '0');
            if (v > limit) v = limit + 1;
        }
        *value = v;
        return true;
    }
};

enum class ReadLine { kLine, kEnd, kFailed };

// The rest of a line that has filled the buffer, from its first character
// `c` that did not fit. Only the sheet's last line may be that long, and only
// when the part kept in the buffer means what the whole line means: a REM
// line, or a line whose dropped part is white space.
ReadLine long_last_line(FILE* sheet, const char* buffer, size_t n, int c) {
    bool tail_is_space = true;
    for (; c != EOF && c != '\n'; c = std::getc(sheet)) tail_is_space = tail_is_space && is_space(char(c));
    if (c == '\n') {
        // Blank lines after it leave it the last line.
        do c = std::getc(sheet);
        while (c != EOF && is_space(char(c)));
        if (c != EOF) return ReadLine::kFailed;
    }
    if (std::ferror(sheet)) return ReadLine::kFailed;
    if (tail_is_space) return ReadLine::kLine;
    size_t i = 0;
    while (i < n && is_space(buffer[i])) ++i;
    const bool rem = n - i > 3 && std::memcmp(buffer + i, "REM", 3) == 0 && is_blank(buffer[i + 3]);
    return rem ? ReadLine::kLine : ReadLine::kFailed;
}

// Reads one line into `buffer` (capacity VN_CUE_LINE_SIZE, so 4095
// characters at most); a longer line (but see long_last_line) or a read
// error fails the sheet.
ReadLine read_line(FILE* sheet, char* buffer, size_t* length) {
    size_t n = 0;
    for (;;) {
        const int c = std::getc(sheet);
        if (c == EOF) {
            if (std::ferror(sheet)) return ReadLine::kFailed;
            if (n == 0) return ReadLine::kEnd;
            break;
        }
        if (c == '\n') break;
        if (n == VN_CUE_LINE_SIZE - 1) {
            *length = n;
            return long_last_line(sheet, buffer, n, c);
        }
        buffer[n++] = char(c);
    }
    *length = n;
    return ReadLine::kLine;
}

bool parse_file(Line& line, DiscCueSheet* cue) {
    line.blanks();
    const char* name;
    size_t length;
    if (line.peek() == '"') {
        ++line.pos;
        name = line.text + line.pos;
        const void* close = std::memchr(name, '"', line.length - line.pos);
        if (!close) return false;
        length = size_t(static_cast<const char*>(close) - name);
        line.pos += length + 1;
    } else {
        name = line.text + line.pos;
        while (!line.at_end() && !is_space(line.peek())) ++line.pos;
        length = size_t(line.text + line.pos - name);
    }
    // A NUL inside the name would open some other file than the one written.
    if (length == 0 || length > VN_CUE_LINE_SIZE - 1 || std::memchr(name, '\0', length)) return false;
    if (!line.blanks() || !line.word("BINARY") || !line.only_space_left()) return false;
    std::memcpy(cue->name, name, length);
    cue->name[length] = '\0';
    return true;
}

bool parse_track(Line& line) {
    unsigned track = 0;
    line.blanks();
    return line.number(99, &track) && track == 1 && line.blanks() && line.word("MODE2/2352") && line.only_space_left();
}

// INDEX 00 or 01 mm:ss:ff; `index` and `frames` receive the values.
bool parse_index(Line& line, unsigned* index, uint64_t* frames) {
    unsigned minutes = 0, seconds = 0, frame = 0;
    line.blanks();
    if (!line.number(99, index) || *index > 1 || !line.blanks()) return false;
    if (!line.number(99, &minutes) || minutes > 99 || line.peek() != ':') return false;
    ++line.pos;
    if (!line.number(99, &seconds) || seconds > 59 || line.peek() != ':') return false;
    ++line.pos;
    if (!line.number(99, &frame) || frame > 74 || !line.only_space_left()) return false;
    *frames = uint64_t(minutes) * 4500 + uint64_t(seconds) * 75 + frame;
    return true;
}

}  // namespace

int disc_parse_cue(FILE* sheet, DiscCueSheet* cue) {
    auto line_buffer = std::make_unique<char[]>(VN_CUE_LINE_SIZE);
    char* buffer = line_buffer.get();
    bool seen_file = false, seen_track = false, seen_index1 = false;
    bool ok = true;
    for (;;) {
        size_t length = 0;
        const ReadLine got = read_line(sheet, buffer, &length);
        if (got == ReadLine::kEnd) break;
        if (got == ReadLine::kFailed) {
            ok = false;
            break;
        }
        Line line{buffer, length};
        while (!line.at_end() && is_space(line.peek())) ++line.pos;
        if (line.at_end() || line.keyword("REM")) continue;
        if (line.keyword("FILE")) {
            ok = !seen_file && !seen_track && parse_file(line, cue);
            seen_file = true;
        } else if (line.keyword("TRACK")) {
            ok = seen_file && !seen_track && parse_track(line);
            seen_track = true;
        } else if (line.keyword("INDEX")) {
            unsigned index = 0;
            uint64_t frames = 0;
            ok = seen_track && !seen_index1 && parse_index(line, &index, &frames);
            if (ok && index == 1) {
                seen_index1 = true;
                cue->track_offset = frames * 2352;
            }
        } else {
            ok = false;
        }
        if (!ok) break;
    }
    return ok && seen_file && seen_track && seen_index1 ? 1 : 0;
}
