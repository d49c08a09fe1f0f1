// The host's options: defaults, the file "vorlane-nyra.toml" (read from the
// program folder, the working directory and the configuration home; written to
// the configuration home only) and the push into the renderer, audio, input
// and game.
#include "boot/host/host_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot/host/host_fs.h"
#include "boot/host/host_storage.h"
#include "field/pad_map.h"
#include "host/vn_host.h"
#include "lumo/log.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/overlay.h"
#include "platform/render/video_settings.h"

const char* const host_button_names[kHostBindingSlots] = {
    "L2",    "R2", "L1",    "R1", "Triangle", "Circle",     "Cross",    "Square",    "Select", "L3", "R3",
    "Start", "Up", "Right", "Down", "Left",   "Speed", "Screenshot", "Settings", "Settings2", "Mods"};

namespace {

constexpr const char kFileName[] = "vorlane-nyra.toml";
constexpr const char kHeader[] = "# Vorlane Nyra desktop preferences";
// A line holds at most this many characters; a longer one is refused whole.
// It is the longest line the writer makes, so that every file the program
// wrote reads back: the longest string key, then a string of 4095 control
// characters, each written as a six-character escape.
constexpr size_t kLineMax = sizeof "upload_url = " - 1 + 2 + 6 * (kHostPathMax - 1);
constexpr size_t kSectionMax = 63;
constexpr int kScancodeEscape = 41;
constexpr int kScancodeLimit = 512;
constexpr int kGamepadInputMax = 27;
// Numbers saturate here: far beyond every range, so a huge value is still
// "a number" (an unknown key with it is ignored) and out of range for a known one.
constexpr long kNumberCap = 1000000000000L;

// The real calls, made where they are used rather than kept in a table of
// the file's own: a program that links this file for its reader and writer
// alone (its fuzz program) then needs neither the renderer nor audio.
HostApplyTargets RealTargets() {
    return HostApplyTargets{
        vn_mod_panel_set_open_binding,
        Lumo_VideoSetInternalResolution,
        Lumo_VideoSetAspectMode,
        Lumo_VideoSetDitheringMode,
        Lumo_GpuSetFrameInterpolation,
        Lumo_VideoSetGeometryCorrection,
        Lumo_VideoSetAntialiasing,
        Lumo_VideoSetModelFiltering,
        Lumo_VideoSetDynamicLighting,
        Lumo_VideoSetEffectGeometryCorrection,
        Lumo_VideoGetInternalResolution,
        Lumo_VideoGetAntialiasing,
        Lumo_VideoGetGeometryCorrection,
        Lumo_VideoGetModelFiltering,
        Lumo_VideoGetDynamicLighting,
        Lumo_VideoGetEffectGeometryCorrection,
        Lumo_VideoSetWidescreen,
        Lumo_AudioSetOutputVolume,
        Lumo_SetKeyboardBinding_SDL3,
        Lumo_SetGamepadBinding_SDL3,
        Lumo_SetFullscreen_SDL3,
    };
}
// A test's calls in place of the real ones; null: the real ones.
const HostApplyTargets* s_targets = nullptr;

// What the last read of one options file could not take. The rewrite keeps
// only what the program writes, so whatever else the configuration home's
// file held is copied aside first, and a file that could not be read at all
// is never replaced by defaults.
struct FileNote {
    std::string path;
    int unreadable = 0;        // errno of the failed open or read; 0 read whole or missing
    bool not_regular = false;  // a named pipe, a device or a socket in its place
    bool dropped = false;      // lines refused or ignored, unknown keys, the user's comments
};
std::vector<FileNote> s_notes;
// Each said once per run: a second failed save has nothing new to tell.
bool s_told_cannot_save = false;

FileNote& NoteFor(const char* path) {
    for (FileNote& n : s_notes) {
        if (n.path == path) return n;
    }
    s_notes.push_back(FileNote{path});
    return s_notes.back();
}

FileNote* FindNote(const char* path) {
    for (FileNote& n : s_notes) {
        if (n.path == path) return &n;
    }
    return nullptr;
}

// The switches of the file, in the order the writer puts them.
struct BoolKey {
    const char* section;
    const char* key;
    int HostOptions::*field;
};
constexpr BoolKey kBoolKeys[] = {
    {"graphics", "fullscreen", &HostOptions::fullscreen},
    {"graphics", "square_pixels", &HostOptions::aspect},
    {"graphics", "disable_dithering", &HostOptions::dither},
    {"graphics", "geometry_correction", &HostOptions::geometry_correction},
    {"graphics", "frame_interpolation", &HostOptions::frame_interpolation},
    {"graphics", "antialiasing", &HostOptions::antialiasing},
    {"graphics", "model_filtering", &HostOptions::model_filtering},
    {"graphics", "widescreen", &HostOptions::widescreen},
    {"graphics", "dynamic_lighting", &HostOptions::dynamic_lighting},
    {"graphics", "effect_geometry_correction", &HostOptions::effect_geometry_correction},
    {"game", "speed_toggle", &HostOptions::speed_toggle},
    {"mods", "hd_backgrounds", &HostOptions::hd_backgrounds},
    {"screenshots", "auto_upload", &HostOptions::screenshot_auto_upload},
};
constexpr int kGraphicsBoolKeys = 10;

struct NumberKey {
    const char* section;
    const char* key;
    unsigned HostOptions::*field;
    long low;
    long high;
};
constexpr NumberKey kNumberKeys[] = {
    {"audio", "volume", &HostOptions::volume, 0, 100},
    {"game", "speed", &HostOptions::speed_factor, 2, 4},
    {"controls", "field_run_threshold", &HostOptions::analog_run_threshold, 0, 100},
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Nothing but white space, then the end or a comment.
bool AtValueEnd(const char* p) {
    while (IsSpace(*p)) ++p;
    return *p == '\0' || *p == '#';
}

// A decimal number, optionally signed.
bool ParseNumber(const char* text, long* out) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!IsDigit(*p)) return false;
    long n = 0;
    for (; IsDigit(*p); ++p) n = n >= kNumberCap ? kNumberCap : n * 10 + (*p - '0');
    if (!AtValueEnd(p)) return false;
    *out = negative ? -n : n;
    return true;
}

// The end of a boolean word: the line's end, white space or a comment.
// Unlike a number, a word may be followed by more words, which are not read.
bool AtWordEnd(const char* p) { return *p == '\0' || IsSpace(*p) || *p == '#'; }

bool ParseBool(const char* text, int* out) {
    if (std::strncmp(text, "true", 4) == 0 && AtWordEnd(text + 4)) {
        *out = 1;
        return true;
    }
    if (std::strncmp(text, "false", 5) == 0 && AtWordEnd(text + 5)) {
        *out = 0;
        return true;
    }
    long n = 0;
    if (ParseNumber(text, &n) && (n == 0 || n == 1)) {
        *out = static_cast<int>(n);
        return true;
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-8 bytes of a code point below 0x10000; their count.
size_t EncodeUtf8(unsigned cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
}

// kSkipped: a known key this file may not set, passed over.
enum class Outcome { kSet, kBad, kUnknown, kSkipped };

Outcome Binding(const char* section, const char* key, const char* value, HostOptions& o) {
    const bool keyboard = Is(section, "keyboard");
    int slot = 0;
    while (slot < kHostBindingSlots && !Is(key, host_button_names[slot])) ++slot;
    if (slot == kHostBindingSlots) return Outcome::kUnknown;
    long n = 0;
    if (!ParseNumber(value, &n)) return Outcome::kBad;
    const bool host_action = slot >= kHostPadSlots;
    if (keyboard) {
        // Escape is never bindable: it always opens the settings.
        const bool key_ok = n >= 1 && n < kScancodeLimit && n != kScancodeEscape;
        if (!key_ok && !(host_action && n == 0)) return Outcome::kBad;
        o.keys[slot] = static_cast<int>(n);
    } else {
        if (!(n >= 0 && n <= kGamepadInputMax) && !(host_action && n == -1)) return Outcome::kBad;
        o.buttons[slot] = static_cast<int>(n);
    }
    return Outcome::kSet;
}

// Sets one key of the record; the upload address only from the
// configuration home's own file, since the other two files may be writable
// by others and must not redirect the user's screenshots.
Outcome SetKey(const char* section, const char* key, const char* value, bool user_file, HostOptions& o) {
    if (Is(section, "keyboard") || Is(section, "controller")) return Binding(section, key, value, o);
    for (const BoolKey& k : kBoolKeys) {
        if (!Is(section, k.section) || !Is(key, k.key)) continue;
        int b = 0;
        if (!ParseBool(value, &b)) return Outcome::kBad;
        o.*k.field = b;
        return Outcome::kSet;
    }
    for (const NumberKey& k : kNumberKeys) {
        if (!Is(section, k.section) || !Is(key, k.key)) continue;
        long n = 0;
        if (!ParseNumber(value, &n) || n < k.low || n > k.high) return Outcome::kBad;
        o.*k.field = static_cast<unsigned>(n);
        return Outcome::kSet;
    }
    if (Is(section, "graphics") && Is(key, "internal_resolution")) {
        long n = 0;
        if (!ParseNumber(value, &n) || n < 1 || n > 8) return Outcome::kBad;
        // The renderer scales by even multiples only (beyond native).
        o.scale = static_cast<unsigned>(n > 1 && n % 2 != 0 ? n + 1 : n);
        return Outcome::kSet;
    }
    char* target = nullptr;
    if (Is(section, "discs") && Is(key, "disc1")) target = o.discs[0];
    if (Is(section, "discs") && Is(key, "disc2")) target = o.discs[1];
    if (Is(section, "screenshots") && Is(key, "upload_url")) {
        if (!user_file) return Outcome::kSkipped;
        target = o.screenshot_upload_url;
    }
    if (!target) return Outcome::kUnknown;
    char text[kHostPathMax];
    if (!Host_String(value, text)) return Outcome::kBad;
    std::memcpy(target, text, std::strlen(text) + 1);
    return Outcome::kSet;
}

// Whether anything follows a value the reader took (trimmed): a comment, or
// the words after a boolean. The rewrite would not keep it.
bool HasTrailing(const char* value) {
    const char* p = value;
    if (*p == '"' || *p == '\'') {
        const char quote = *p++;
        for (; *p && *p != quote; ++p) {
            if (quote == '"' && *p == '\\' && p[1]) ++p;
        }
        if (*p) ++p;
    } else {
        while (*p && !IsSpace(*p) && *p != '#') ++p;
    }
    while (IsSpace(*p)) ++p;
    return *p != '\0';
}

// kKept: the line's whole content is in the record (or it is blank or the
// program's own header); kDropped: read, but the rewrite will not hold all of
// it; kBad: it breaks the format.
enum class LineUse { kKept, kDropped, kBad };

// One trimmed line.
LineUse ReadLine(char* line, char* section, bool user_file, HostOptions& o) {
    if (*line == '\0') return LineUse::kKept;
    if (*line == '#') return Is(line, kHeader) ? LineUse::kKept : LineUse::kDropped;
    if (*line == '[') {
        // Keys under a header that cannot be read belong to no section: they
        // must not land in the one before it (a broken "[controller" after
        // "[keyboard]" would otherwise rebind keys).
        char* close = std::strchr(line, ']');
        if (!close) return section[0] = '\0', LineUse::kBad;
        *close = '\0';
        const char* name = Host_Trim(line + 1);
        if (std::strlen(name) > kSectionMax) return section[0] = '\0', LineUse::kBad;
        std::strcpy(section, name);
        return *Host_Trim(close + 1) == '\0' ? LineUse::kKept : LineUse::kDropped;
    }
    char* equals = std::strchr(line, '=');
    if (!equals) return LineUse::kBad;
    *equals = '\0';
    const char* key = Host_Trim(line);
    const char* value = Host_Trim(equals + 1);
    if (*key == '\0') return LineUse::kBad;
    switch (SetKey(section, key, value, user_file, o)) {
    case Outcome::kSet:
        return HasTrailing(value) ? LineUse::kDropped : LineUse::kKept;
    case Outcome::kBad:
        return LineUse::kBad;
    case Outcome::kSkipped:
        return LineUse::kDropped;
    case Outcome::kUnknown:
        break;
    }
    // Unknown keys are left for other versions of the program, as long as
    // their value is one this reader could have taken.
    if (Is(section, "discs")) return LineUse::kDropped;
    int b = 0;
    long n = 0;
    return ParseBool(value, &b) || (ParseNumber(value, &n) && n >= 0) ? LineUse::kDropped : LineUse::kBad;
}

// The bytes of an open file through the host's calls, a buffer at a time;
// a failed read ends the bytes and is kept.
class FileBytes {
public:
    explicit FileBytes(int fd) : fd_(fd) {}
    int Get() { return at_ < size_ || Fill() ? buffer_[at_++] : EOF; }
    int Peek() { return at_ < size_ || Fill() ? buffer_[at_] : EOF; }
    int error() const { return error_; }
    // Before the first Get: passes over a UTF-8 byte-order mark, which
    // editors put at the start of a file and which is no part of its first line.
    void SkipMark() {
        static constexpr unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
        while (size_ < sizeof kMark && !ended_) {
            const ssize_t n = Host_Fs().read(fd_, buffer_ + size_, sizeof buffer_ - size_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) error_ = errno ? errno : EIO;
                ended_ = true;
                break;
            }
            size_ += static_cast<size_t>(n);
        }
        if (size_ >= sizeof kMark && std::memcmp(buffer_, kMark, sizeof kMark) == 0) at_ = sizeof kMark;
    }

private:
    bool Fill() {
        while (!ended_) {
            const ssize_t n = Host_Fs().read(fd_, buffer_, sizeof buffer_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) error_ = errno ? errno : EIO;
                ended_ = true;
                break;
            }
            at_ = 0;
            size_ = static_cast<size_t>(n);
            return true;
        }
        return false;
    }

    int fd_;
    unsigned char buffer_[16384];
    size_t at_ = 0;
    size_t size_ = 0;
    int error_ = 0;
    bool ended_ = false;
};

void LoadOptions(const char* path, bool user_file) {
    FileNote& note = NoteFor(path);
    note.unreadable = 0;
    note.not_regular = false;
    note.dropped = false;
    const int fd = Host_OpenRegular(path);
    if (fd == kHostNotRegular) {
        // Not read, and never replaced by the defaults: it is the user's.
        note.unreadable = EINVAL;
        note.not_regular = true;
        std::fprintf(stderr, "Preferences: %s is not a regular file; it is not read.\n",
                     Lumo_PrintablePath(path).c_str());
        return;
    }
    if (fd < 0) {
        // Not there (yet) is the usual first start; anything else is a file
        // the user has but this run cannot see.
        if (errno != ENOENT && errno != ENOTDIR) note.unreadable = errno ? errno : EIO;
        return;
    }
    FileBytes file(fd);
    file.SkipMark();
    char line[kLineMax + 1];
    char section[kSectionMax + 1] = "";
    unsigned number = 0;
    for (;;) {
        size_t length = 0;
        bool too_long = false;
        bool has_nul = false;
        int c = 0;
        while ((c = file.Get()) != EOF && c != '\n') {
            if (c == '\0') has_nul = true;
            if (length < kLineMax) {
                line[length++] = static_cast<char>(c);
                continue;
            }
            // A full line written with a carriage return before its newline.
            if (c == '\r' && !too_long && file.Peek() == '\n') {
                c = file.Get();
                break;
            }
            too_long = true;
        }
        if (c == EOF && length == 0 && !too_long) break;
        line[length] = '\0';
        ++number;
        // A NUL byte would cut the line short unseen; no valid line holds one
        // (nor any line of a file in UTF-16).
        const LineUse use =
            too_long || has_nul ? LineUse::kBad : ReadLine(Host_Trim(line), section, user_file, host_options);
        if (use != LineUse::kKept) note.dropped = true;
        if (use == LineUse::kBad)
            std::fprintf(stderr, "%s:%u: invalid preference\n", Lumo_PrintablePath(path).c_str(), number);
        if (c == EOF) break;
    }
    if (file.error()) note.unreadable = file.error();
    Host_Fs().close(fd);
}

void WriteBool(FILE* s, const char* key, int value) { std::fprintf(s, "%s = %s\n", key, value ? "true" : "false"); }

void WriteOptions(FILE* s, const HostOptions& o) {
    std::fprintf(s, "%s\n[graphics]\n", kHeader);
    std::fprintf(s, "internal_resolution = %u\n", o.scale);
    for (int i = 0; i < kGraphicsBoolKeys; ++i) WriteBool(s, kBoolKeys[i].key, o.*kBoolKeys[i].field);
    std::fprintf(s, "\n[audio]\nvolume = %u\n", o.volume);
    std::fprintf(s, "\n[game]\nspeed = %u\n", o.speed_factor);
    WriteBool(s, "speed_toggle", o.speed_toggle);
    std::fprintf(s, "\n[controls]\nfield_run_threshold = %u\n", o.analog_run_threshold);
    std::fputs("\n[discs]\ndisc1 = ", s);
    Host_WriteString(s, o.discs[0]);
    std::fputs("\ndisc2 = ", s);
    Host_WriteString(s, o.discs[1]);
    std::fputs("\n\n[mods]\n", s);
    WriteBool(s, "hd_backgrounds", o.hd_backgrounds);
    std::fputs("\n[screenshots]\n", s);
    WriteBool(s, "auto_upload", o.screenshot_auto_upload);
    std::fputs("upload_url = ", s);
    Host_WriteString(s, o.screenshot_upload_url);
    std::fputs("\n\n[keyboard]\n", s);
    for (int i = 0; i < kHostBindingSlots; ++i) std::fprintf(s, "%s = %d\n", host_button_names[i], o.keys[i]);
    std::fputs("\n[controller]\n", s);
    for (int i = 0; i < kHostBindingSlots; ++i) std::fprintf(s, "%s = %d\n", host_button_names[i], o.buttons[i]);
}

// Says once per run why the preferences are not saved; `path` null when
// there is no file to save them to.
void TellCannotSave(const char* path, const std::string& reason) {
    if (s_told_cannot_save) return;
    s_told_cannot_save = true;
    if (path) {
        std::fprintf(stderr, "Cannot save preferences to %s: %s; changes apply for this session.\n",
                     Lumo_PrintablePath(path).c_str(), reason.c_str());
    } else {
        std::fprintf(stderr, "Cannot save preferences: %s; changes apply for this session.\n", reason.c_str());
    }
}

// The whole file through the host's calls; false with errno set.
bool ReadWhole(const char* path, std::string* out) {
    const HostFsOps& fs = Host_Fs();
    const int fd = Host_OpenRegular(path);
    if (fd < 0) return false;
    out->clear();
    char chunk[16384];
    for (;;) {
        const ssize_t n = fs.read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int saved = errno;
            fs.close(fd);
            errno = saved;
            return false;
        }
        if (n == 0) break;
        out->append(chunk, static_cast<size_t>(n));
    }
    fs.close(fd);
    return true;
}

// Before the rewrite drops what the reader left out of `note`'s file: copies
// the file as it is now to the same path with ".bak" (replacing an older copy:
// what is about to be lost now is the newer). True when the rewrite may go on.
bool KeepOldFile(FileNote& note) {
    const char* path = note.path.c_str();
    std::string bytes;
    if (!ReadWhole(path, &bytes)) {
        // Gone since it was read: nothing left to lose.
        if (errno == ENOENT) return true;
        note.unreadable = errno ? errno : EIO;
        TellCannotSave(path, std::string("it cannot be read (") + std::strerror(note.unreadable) +
                                 ") and is left as it is");
        return false;
    }
    const std::string backup = note.path + ".bak";
    const std::string temp = backup + ".tmp";
    if (!Host_ReplaceFile(backup.c_str(), temp.c_str(), bytes.data(), bytes.size(), 0)) {
        TellCannotSave(path, "its old contents could not be kept in " + Lumo_PrintablePath(backup) + " (" +
                                 std::strerror(errno) + ")");
        return false;
    }
    note.dropped = false;
    std::fprintf(stderr,
                 "Preferences: %s held lines this version does not read or keep (unknown keys, comments or "
                 "unreadable text); the old file is kept as %s.\n",
                 Lumo_PrintablePath(path).c_str(), Lumo_PrintablePath(backup).c_str());
    return true;
}

// Creates the folder and its missing parents, readable by the owner only.
void MakeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
    }
}

bool SetUserFile(const std::string& path) {
    if (path.size() >= sizeof host_options.user_file) return false;
    std::memcpy(host_options.user_file, path.c_str(), path.size() + 1);
    return true;
}

// The configuration home's file into `user_file`; false when there is no
// such folder (user_file is then left as it was).
// Why FindUserFile found no folder for the options file, when it knows more
// than that there is none.
std::string s_no_folder_why;

bool FindUserFile() {
    s_no_folder_why.clear();
    const char* home = std::getenv("VN_CONFIG_HOME");
    if (home && *home) {
        MakeFolders(home);
        return SetUserFile(std::string(home) + "/" + kFileName);
    }
    char folder[kHostPathMax];
    if (!Host_ConfigHome(folder, sizeof folder) || folder[0] == '\0') {
        s_no_folder_why = Host_ConfigHomeFailure();
        return false;
    }
    std::string path = folder;
    if (path.back() != '/') path += '/';
    return SetUserFile(path + kFileName);
}

}  // namespace

void Host_SetApplyTargetsForTest(const HostApplyTargets* targets) { s_targets = targets; }

void Host_InitOptions(int enabled) {
    HostOptions& o = host_options;
    o.scale = 1;
    o.volume = 100;
    o.aspect = 0;
    o.dither = 0;
    o.geometry_correction = 1;
    o.frame_interpolation = 0;
    o.antialiasing = 0;
    o.model_filtering = 0;
    o.widescreen = 0;
    o.dynamic_lighting = 0;
    o.effect_geometry_correction = 0;
    o.hd_backgrounds = 1;
    o.fullscreen = 0;
    o.speed_factor = 2;
    o.speed_toggle = 0;
    o.analog_run_threshold = 85;
    // The game's own key set first, so that the defaults are what the
    // platform then holds.
    Boot_InitHostBindings();
    for (int i = 0; i < kHostBindingSlots; ++i) {
        o.keys[i] = i < kHostPadSlots ? Lumo_GetKeyboardBinding_SDL3(i) : 0;
        o.buttons[i] = i < kHostPadSlots ? Lumo_GetGamepadBinding_SDL3(i) : -1;
    }
    o.screenshot_auto_upload = 1;
    o.screenshot_upload_url[0] = '\0';
    o.enabled = enabled;
    s_no_folder_why.clear();
    if (!enabled) return;

    char program[kHostPathMax];
    const bool known = Host_ProgramFolder(program, sizeof program) != 0;
    if (known) LoadOptions((std::string(program) + kFileName).c_str(), false);
    if (!known || !Is(program, "./")) LoadOptions(kFileName, false);
    if (!FindUserFile()) return;
    LoadOptions(o.user_file, true);
    Host_PrepareMemoryCards();
}

void Host_LoadOptions(const char* path) {
    if (!path) return;
    LoadOptions(path, host_options.user_file[0] != '\0' && Is(path, host_options.user_file));
}

void Host_ApplyOptions(SDL_Window* window) {
    HostOptions& o = host_options;
    const HostApplyTargets real = RealTargets();
    const HostApplyTargets& t = s_targets ? *s_targets : real;
    g_FieldAnalogRunThreshold = static_cast<int32_t>(o.analog_run_threshold);
    t.mod_panel_binding(o.keys[kHostSlotMods], o.buttons[kHostSlotMods]);
    t.set_internal_resolution(static_cast<int>(o.scale));
    // Widescreen draws to the display's width; square pixels would undo it.
    t.set_aspect_mode(o.widescreen ? 0 : o.aspect);
    t.set_dithering_mode(o.dither);
    t.set_frame_interpolation(o.frame_interpolation);
    t.set_geometry_correction(o.geometry_correction != 0);
    t.set_antialiasing(o.antialiasing != 0);
    t.set_model_filtering(o.model_filtering != 0);
    t.set_dynamic_lighting(o.dynamic_lighting != 0);
    t.set_effect_geometry_correction(o.effect_geometry_correction != 0);
    if (window) {
        // The renderer may refuse a request; the record shows what it took.
        o.scale = t.get_internal_resolution();
        o.antialiasing = t.get_antialiasing();
        o.geometry_correction = t.get_geometry_correction();
        o.model_filtering = t.get_model_filtering();
        o.dynamic_lighting = t.get_dynamic_lighting();
        o.effect_geometry_correction = t.get_effect_geometry_correction();
    }
    t.set_widescreen(o.widescreen != 0);
    t.set_output_volume(o.volume);
    for (int i = 0; i < kHostPadSlots; ++i) {
        t.set_keyboard_binding(i, o.keys[i]);
        t.set_gamepad_binding(i, o.buttons[i]);
    }
    if (window) t.set_fullscreen(o.fullscreen != 0);
}

int Host_SaveOptions() {
    const HostOptions& o = host_options;
    // A headless run neither reads nor writes the file.
    if (!o.enabled) return 0;
    if (o.user_file[0] == '\0') {
        TellCannotSave(nullptr, !s_no_folder_why.empty()
                                    ? s_no_folder_why
                                    : "no configuration folder was found (set VN_CONFIG_HOME, or HOME for the "
                                      "per-user one)");
        return 0;
    }
    if (FileNote* note = FindNote(o.user_file)) {
        // What the user has there and this run could not read stays theirs.
        if (note->not_regular) {
            TellCannotSave(o.user_file, "it is not a regular file and is left as it is");
            return 0;
        }
        if (note->unreadable) {
            TellCannotSave(o.user_file, std::string("it cannot be read (") + std::strerror(note->unreadable) +
                                            ") and is left as it is");
            return 0;
        }
        if (note->dropped && !KeepOldFile(*note)) return 0;
    }
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    if (!stream) {
        TellCannotSave(o.user_file, std::strerror(errno));
        return 0;
    }
    WriteOptions(stream, o);
    const bool written = std::ferror(stream) == 0;
    if (std::fclose(stream) != 0 || !written) {
        std::free(text);
        TellCannotSave(o.user_file, std::strerror(ENOMEM));
        return 0;
    }
    const std::string temp = std::string(o.user_file) + ".tmp";
    const int saved = Host_ReplaceFile(o.user_file, temp.c_str(), text, size, 0);
    const int error = errno;
    std::free(text);
    if (!saved) TellCannotSave(o.user_file, std::strerror(error));
    return saved;
}

void Host_ForgetOptionsNoticesForTest() {
    s_notes.clear();
    s_told_cannot_save = false;
    s_no_folder_why.clear();
}

FILE* Host_OptionsFile(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    if (!std::strchr(mode, 'w') && !std::strchr(mode, 'a')) return std::fopen(path, mode);
    // Created by hand so that a new file is private from its first byte: it
    // may hold paths and an upload address.
    int flags = O_CREAT | O_CLOEXEC | (std::strchr(mode, '+') ? O_RDWR : O_WRONLY);
    flags |= std::strchr(mode, 'a') ? O_APPEND : O_TRUNC;
    if (std::strchr(mode, 'x')) flags |= O_EXCL;
    const int fd = ::open(path, flags, 0600);
    if (fd < 0) return nullptr;
    FILE* stream = ::fdopen(fd, mode);
    if (!stream) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return stream;
}

char* Host_Trim(char* text) {
    while (IsSpace(*text)) ++text;
    size_t length = std::strlen(text);
    while (length > 0 && IsSpace(text[length - 1])) --length;
    text[length] = '\0';
    return text;
}

int Host_String(const char* value, char* out) {
    const char quote = value[0];
    if (quote != '"' && quote != '\'') return 0;
    size_t length = 0;
    const char* p = value + 1;
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\0') return 0;
        if (c == static_cast<unsigned char>(quote)) break;
        if (c < 0x20) return 0;
        char bytes[3] = {static_cast<char>(c)};
        size_t count = 1;
        ++p;
        if (c == '\\' && quote == '"') {
            const char e = *p++;
            switch (e) {
            case '"':
            case '\\':
                bytes[0] = e;
                break;
            case 'n':
                bytes[0] = '\n';
                break;
            case 'r':
                bytes[0] = '\r';
                break;
            case 't':
                bytes[0] = '\t';
                break;
            case 'u': {
                unsigned cp = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = HexDigit(p[i]);
                    if (d < 0) return 0;
                    cp = cp * 16 + static_cast<unsigned>(d);
                }
                p += 4;
                if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
                count = EncodeUtf8(cp, bytes);
                break;
            }
            default:
                return 0;
            }
        }
        if (length + count > kHostPathMax - 1) return 0;
        std::memcpy(out + length, bytes, count);
        length += count;
    }
    if (!AtValueEnd(p + 1)) return 0;
    out[length] = '\0';
    return 1;
}

void Host_WriteString(FILE* stream, const char* text) {
    std::fputc('"', stream);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        switch (*p) {
        case '"':
            std::fputs("\\\"", stream);
            break;
        case '\\':
            std::fputs("\\\\", stream);
            break;
        case '\n':
            std::fputs("\\n", stream);
            break;
        case '\r':
            std::fputs("\\r", stream);
            break;
        case '\t':
            std::fputs("\\t", stream);
            break;
        default:
            // TOML admits no raw control character or DEL in a string.
            if (*p < 0x20 || *p == 0x7F) {
                std::fprintf(stream, "\\u%04X", *p);
            } else {
                std::fputc(*p, stream);
            }
        }
    }
    std::fputc('"', stream);
}
