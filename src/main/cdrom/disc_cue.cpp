// The CUE sheets the reader accepts: one BINARY file holding one MODE2/2352
// data track, with INDEX 01 (and optionally INDEX 00) and nothing else but
// REM lines and blank lines.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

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

enum class ReadLine { kLine, kEnd, kTooLong, kFailed };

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
        if (c != EOF) return ReadLine::kTooLong;
    }
    if (std::ferror(sheet)) return ReadLine::kFailed;
    if (tail_is_space) return ReadLine::kLine;
    size_t i = 0;
    while (i < n && is_space(buffer[i])) ++i;
    const bool rem = n - i > 3 && std::memcmp(buffer + i, "REM", 3) == 0 && is_blank(buffer[i + 3]);
    return rem ? ReadLine::kLine : ReadLine::kTooLong;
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

// The sheet's own words in a problem text: escaped, and cut short.
constexpr size_t kQuoteWidth = 32;

std::string quote(std::string_view text) { return "'" + disc_printable(text, kQuoteWidth, false) + "'"; }

// The first word at the line's position, without moving it.
std::string_view next_word(const Line& line) {
    size_t end = line.pos;
    while (end < line.length && !is_space(line.text[end])) ++end;
    return std::string_view(line.text + line.pos, end - line.pos);
}

// The line from its first word on, without trailing white space.
std::string_view trimmed(const Line& line, size_t from) {
    size_t end = line.length;
    while (end > from && is_space(line.text[end - 1])) --end;
    return std::string_view(line.text + from, end - from);
}

// Records the first broken rule; returns false.
__attribute__((format(printf, 3, 4))) bool problem(DiscCueSheet* cue, unsigned line, const char* format, ...) {
    cue->problem_line = line;
    va_list args;
    va_start(args, format);
    std::vsnprintf(cue->problem, sizeof cue->problem, format, args);
    va_end(args);
    return false;
}

constexpr const char kFileForm[] = "FILE \"name.bin\" BINARY";
constexpr const char kTrackForm[] = "TRACK 01 MODE2/2352";

bool parse_file(Line& line, unsigned number, DiscCueSheet* cue) {
    line.blanks();
    const char* name;
    size_t length;
    if (line.peek() == '"') {
        ++line.pos;
        name = line.text + line.pos;
        const void* close = std::memchr(name, '"', line.length - line.pos);
        if (!close) return problem(cue, number, "found no closing quote after the file name; expected %s", kFileForm);
        length = size_t(static_cast<const char*>(close) - name);
        line.pos += length + 1;
    } else {
        name = line.text + line.pos;
        while (!line.at_end() && !is_space(line.peek())) ++line.pos;
        length = size_t(line.text + line.pos - name);
    }
    if (length == 0) return problem(cue, number, "found no file name; expected %s", kFileForm);
    const bool blank = line.blanks();
    const std::string_view type = next_word(line);
    if (!blank || type.empty()) {
        return problem(cue, number, "found no file type after the file name; expected %s", kFileForm);
    }
    if (!line.word("BINARY")) {
        return problem(cue, number, "found file type %s; expected BINARY (raw sectors)", quote(type).c_str());
    }
    if (!line.only_space_left()) {
        return problem(cue, number, "found %s after BINARY; expected nothing more on the line",
                       quote(trimmed(line, line.pos)).c_str());
    }
    std::memcpy(cue->name, name, length);
    cue->name[length] = '\0';
    return true;
}

bool parse_track(Line& line, unsigned number, DiscCueSheet* cue, size_t start) {
    unsigned track = 0;
    line.blanks();
    if (line.number(99, &track) && track == 1 && line.blanks() && line.word("MODE2/2352") && line.only_space_left()) {
        return true;
    }
    return problem(cue, number, "found %s; expected the single data track %s", quote(trimmed(line, start)).c_str(),
                   kTrackForm);
}

// INDEX 00 or 01 mm:ss:ff; `index` and `frames` receive the values.
bool parse_index(Line& line, unsigned number, DiscCueSheet* cue, size_t start, unsigned* index, uint64_t* frames) {
    unsigned minutes = 0, seconds = 0, frame = 0;
    line.blanks();
    if (!line.number(99, index) || *index > 1 || !line.blanks()) {
        return problem(cue, number, "found %s; expected INDEX 00 or INDEX 01 with a time mm:ss:ff",
                       quote(trimmed(line, start)).c_str());
    }
    const size_t time = line.pos;
    const auto colon = [&line] {
        if (line.peek() != ':') return false;
        ++line.pos;
        return true;
    };
    const bool ok = line.number(99, &minutes) && minutes <= 99 && colon() && line.number(99, &seconds) &&
                    seconds <= 59 && colon() && line.number(99, &frame) && frame <= 74;
    if (!ok) {
        return problem(cue, number, "found time %s; expected mm:ss:ff with seconds below 60 and frames below 75",
                       quote(trimmed(line, time)).c_str());
    }
    if (!line.only_space_left()) {
        return problem(cue, number, "found %s after the time; expected nothing more on the line",
                       quote(trimmed(line, line.pos)).c_str());
    }
    *frames = uint64_t(minutes) * 4500 + uint64_t(seconds) * 75 + frame;
    return true;
}

bool same_letters(std::string_view word, const char* keyword) {
    if (word.size() != std::strlen(keyword)) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != keyword[i]) return false;
    }
    return true;
}

// A line whose first word is none of the sheet's keywords as written.
bool unknown_line(const Line& line, unsigned number, DiscCueSheet* cue) {
    const std::string_view word = next_word(line);
    for (const char* keyword : {"FILE", "TRACK", "INDEX", "REM"}) {
        if (word == keyword) {
            return problem(cue, number, "found %s with nothing after it; expected %s", quote(word).c_str(),
                           std::strcmp(keyword, "REM") == 0 ? "REM, a blank and a comment"
                           : std::strcmp(keyword, "FILE") == 0 ? kFileForm
                           : std::strcmp(keyword, "TRACK") == 0 ? kTrackForm
                                                                 : "INDEX 01 mm:ss:ff");
        }
        if (same_letters(word, keyword)) {
            return problem(cue, number, "found %s; expected the keyword in capitals (%s)", quote(word).c_str(), keyword);
        }
    }
    return problem(cue, number, "found %s; expected only FILE, TRACK, INDEX and REM lines", quote(word).c_str());
}

}  // namespace

int disc_parse_cue(FILE* sheet, DiscCueSheet* cue) {
    auto line_buffer = std::make_unique<char[]>(VN_CUE_LINE_SIZE);
    char* buffer = line_buffer.get();
    bool seen_file = false, seen_track = false, seen_index1 = false, seen_any = false;
    cue->problem_line = 0;
    cue->problem[0] = '\0';
    for (unsigned number = 1;; ++number) {
        size_t length = 0;
        errno = 0;
        const ReadLine got = read_line(sheet, buffer, &length);
        if (got == ReadLine::kEnd) break;
        if (got == ReadLine::kFailed) {
            const int saved = errno;
            return problem(cue, 0, "found a read error (%s); expected a readable sheet",
                           saved ? std::strerror(saved) : "unknown reason");
        }
        // A NUL byte is no text: most likely the image itself was named in
        // place of its sheet.
        if (std::memchr(buffer, '\0', length)) {
            return problem(cue, number, "found a NUL byte; expected a text sheet (was the BIN named in its place?)");
        }
        if (got == ReadLine::kTooLong) {
            return problem(cue, number, "found a line longer than %zu characters; expected shorter lines",
                           VN_CUE_LINE_SIZE - 1);
        }
        if (number == 1 && length >= 3 && std::memcmp(buffer, "\xEF\xBB\xBF", 3) == 0) {
            return problem(cue, number, "found a UTF-8 byte-order mark at the start; expected the sheet saved without one");
        }
        if (number == 1 && length >= 2 && (std::memcmp(buffer, "\xFF\xFE", 2) == 0 || std::memcmp(buffer, "\xFE\xFF", 2) == 0)) {
            return problem(cue, number, "found a UTF-16 byte-order mark; expected the sheet saved as plain text");
        }
        Line line{buffer, length};
        while (!line.at_end() && is_space(line.peek())) ++line.pos;
        const size_t start = line.pos;
        if (line.at_end() || line.keyword("REM")) continue;
        seen_any = true;
        if (line.keyword("FILE")) {
            if (seen_file) return problem(cue, number, "found a second FILE line; expected one FILE for the single data track");
            if (!parse_file(line, number, cue)) return 0;
            seen_file = true;
        } else if (line.keyword("TRACK")) {
            if (!seen_file) return problem(cue, number, "found TRACK before any FILE line; expected %s first", kFileForm);
            if (seen_track) {
                return problem(cue, number, "found a second track %s; expected only the single data track %s",
                               quote(trimmed(line, start)).c_str(), kTrackForm);
            }
            if (!parse_track(line, number, cue, start)) return 0;
            seen_track = true;
        } else if (line.keyword("INDEX")) {
            if (!seen_track) return problem(cue, number, "found INDEX before any TRACK line; expected %s first", kTrackForm);
            if (seen_index1) {
                return problem(cue, number, "found %s after INDEX 01; expected INDEX 01 as the track's last line",
                               quote(trimmed(line, start)).c_str());
            }
            unsigned index = 0;
            uint64_t frames = 0;
            if (!parse_index(line, number, cue, start, &index, &frames)) return 0;
            if (index == 1) {
                seen_index1 = true;
                cue->track_offset = frames * 2352;
            }
        } else {
            return unknown_line(line, number, cue);
        }
    }
    if (!seen_any) return problem(cue, 0, "found no FILE, TRACK or INDEX line; expected %s, %s and INDEX 01", kFileForm, kTrackForm);
    if (!seen_file) return problem(cue, 0, "found no FILE line; expected %s", kFileForm);
    if (!seen_track) return problem(cue, 0, "found no TRACK line; expected %s after the FILE line", kTrackForm);
    if (!seen_index1) return problem(cue, 0, "found no INDEX 01 line; expected INDEX 01 mm:ss:ff after the TRACK line");
    return 1;
}
