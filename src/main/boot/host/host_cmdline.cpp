// Command-line parsing of the program entry. Every refusal is one line on
// standard error and ends start-up with exit code 1 before any window, disc
// or game state exists.
#include "boot/host/host_cmdline.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "boot/host/host_hd.h"
#include "boot/host/host_options.h"
#include "boot/host/host_storage.h"
#include "field/harness.h"
#include "lumo/log.h"

namespace {

// Both strings must be non-null, since strcmp has no null case. Callers that read an optional
// value therefore test it for null first.
bool Is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

// Returns 1 so that a check can print and fail in one statement, "return Refuse(...)". In this
// code 1 means the refusal has already been printed.
int Refuse(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
}

// Compares with '0' and '9' directly, so the answer does not depend on the locale and a negative
// char is a valid input, which it would not be for isdigit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A vertical-blank count: decimal, filling the text (up to `end` when given),
// at least 1 and below 2^31. The conversion would skip leading white space
// and take a sign; " 10" and "+10" are no more a count than "10abc" is.
bool ParseCount(const char* text, char stop, uint32_t* value) {
    if (!IsDigit(text[0])) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // `stop` is the character that must follow the digits: NUL for a plain count, ':' for the
    // first half of "600:0x4000". A count too large for long sets errno, and one that fits long
    // but not 31 bits fails the INT32_MAX test.
    if (errno != 0 || end == text || *end != stop || v < 1 || v > INT32_MAX) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// A number of the health schedule: starts with a digit, decimal, followed by `stop`.
bool ParseField(const char* text, char stop, unsigned long limit, unsigned long* value, const char** next) {
    // The digit test also refuses an empty field, so "600::5" fails at its second field instead of
    // reading it as 0.
    if (!IsDigit(*text)) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // On success `next` moves past the stop character, so calls can be chained along one text.
    // With a NUL stop it stays on the terminator and does not step beyond the string. `value` and
    // `next` are left alone on failure.
    if (errno != 0 || *end != stop || v > limit) return false;
    *value = v;
    *next = end + (stop ? 1 : 0);
    return true;
}

// `bit` marks the switch as given in HostCommandLine::graphics, which both catches duplicates and
// tells a given 0 from an absent switch. `field` is the option that Host_ParseArguments writes
// through a member pointer.
struct GraphicsSwitch {
    const char* name;
    unsigned bit;
    int HostOptions::*field;
};

// ReadLine, Host_CheckArguments and Host_ParseArguments all loop over this table, and a row's
// index is also its index in ParsedLine::graphics_value. A new row is parsed and applied without
// further code, but needs a bit of its own.
constexpr GraphicsSwitch kGraphicsSwitches[] = {
    {"--geometry-correction", HOST_SWITCH_GEOMETRY_CORRECTION, &HostOptions::geometry_correction},
    {"--antialiasing", HOST_SWITCH_ANTIALIASING, &HostOptions::antialiasing},
    {"--model-filtering", HOST_SWITCH_MODEL_FILTERING, &HostOptions::model_filtering},
    {"--widescreen", HOST_SWITCH_WIDESCREEN, &HostOptions::widescreen},
    {"--frame-interpolation", HOST_SWITCH_FRAME_INTERPOLATION, &HostOptions::frame_interpolation},
    {"--dynamic-lighting", HOST_SWITCH_DYNAMIC_LIGHTING, &HostOptions::dynamic_lighting},
    {"--effect-geometry-correction", HOST_SWITCH_EFFECT_GEOMETRY_CORRECTION,
     &HostOptions::effect_geometry_correction},
};

// Maps an unset variable to "", so the result can go straight to Is, which needs a non-null
// string.
const char* HeadlessValue() {
    const char* value = std::getenv("LUMO_HEADLESS");
    return value ? value : "";
}

// True for both headless modes, software ("1") and hidden GPU window ("gpu"). Checks that concern
// software rendering alone compare with "1" instead.
bool HeadlessAny(const char* value) { return Is(value, "1") || Is(value, "gpu"); }

// Null on either side counts as different, so two captures that were both left out do not clash.
bool Same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// A path value that starts with "--" is the next switch: a forgotten path
// ("--dump-vram --disc D") must not make the switch a file name. A file of
// such a name can still be given as "./--name".
int RefusedPath(const char* option, const char* value) {
    // Returns 1 after printing the refusal and 0 when the value may be used as a path, so a caller
    // returns at once on non-zero.
    if (std::strncmp(value, "--", 2) != 0) return 0;
    const std::string shown = Lumo_PrintablePath(value);
    std::fprintf(stderr, "Missing path after %s: %s looks like an option (write ./%s for a file of that name)\n",
                 option, shown.c_str(), shown.c_str());
    return 1;
}

// "http://127.0.0.1:" and a port: a local test server.
bool LocalTestServer(const char* server) {
    static const char kPrefix[] = "http://127.0.0.1:";
    // Length without the terminating NUL. server[n] is read only after the first n characters
    // matched, so the index stays within the string or on its terminator.
    const size_t n = sizeof kPrefix - 1;
    return std::strncmp(server, kPrefix, n) == 0 && server[n] >= '0' && server[n] <= '9';
}

}  // namespace

// Closes the gaps in place and returns whether the switch was there. ReadLine does not know
// "--portable" and would refuse it as an unknown argument, so this has to run before the line is
// checked or parsed.
int Host_RemovePortable(int* argc, char** argv) {
    int kept = 0, found = 0;
    for (int i = 0; i < *argc; ++i) {
        // Index 0 is the program name and is kept whatever it says.
        if (i > 0 && Is(argv[i], "--portable")) {
            found = 1;
            continue;
        }
        argv[kept++] = argv[i];
    }
    // `kept` is at most the old count, so this writes at the latest into the null slot that ends
    // argv, and keeps the array null-terminated after it shrinks.
    argv[kept] = nullptr;
    *argc = kept;
    return found;
}

// Looks ahead for anything that rules out dialogs, without validating the line.
// Host_CheckArguments takes an `interactive` flag and demands a disc image on the line when it is
// 0.
int Host_ScanInteractive(int argc, char** argv) {
    const char* headless = std::getenv("LUMO_HEADLESS");
    // Any non-empty value turns interaction off here, not just the "1" and "gpu" that HeadlessAny
    // accepts.
    if (headless && *headless) return 0;
    for (int i = 1; i < argc; ++i) {
        if (Is(argv[i], "--headless") || Is(argv[i], "--headless-gpu") || Is(argv[i], "--help") ||
            Is(argv[i], "--download-backgrounds") || Is(argv[i], "--verify-backgrounds")) {
            return 0;
        }
    }
    return 1;
}

// ReadLine skips "--setup" without recording it, so this scan is where the switch takes effect.
// Repeating it is harmless.
int Host_ScanSetup(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (Is(argv[i], "--setup")) return 1;
    return 0;
}

// Returns 1 for download, 2 for verify and 0 for neither. The switch must stand alone: combined
// with other arguments it gives 0 here, and ReadLine then refuses it as unknown.
int Host_BackgroundCommand(int argc, char** argv) {
    if (argc != 2) return 0;
    if (Is(argv[1], "--download-backgrounds")) return 1;
    if (Is(argv[1], "--verify-backgrounds")) return 2;
    return 0;
}

// Runs one background-pack command to its end on the console and returns the process exit code: 0
// when host_hd reports success, 1 otherwise or when the settings path cannot be built.
int Host_RunBackgroundCommand(int command) {
    char home[kHostPathMax];
    if (!Host_ConfigHome(home, sizeof home)) return 1;
    const int n = std::snprintf(host_options.user_file, sizeof host_options.user_file, "%s/vorlane-nyra.toml", home);
    if (n < 0 || static_cast<size_t>(n) >= sizeof host_options.user_file) {
        // A result as long as the buffer means the path was cut off. It is cleared so that no
        // truncated file name stays in the options.
        host_options.user_file[0] = '\0';
        return 1;
    }
    // The error_code overload reports failure without throwing. A directory that already exists is
    // not an error.
    std::error_code ignored;
    std::filesystem::create_directories(home, ignored);

    Host_HdInit();
    Host_HdAction(command == 1 ? 1 : 2);

    int cancel_at = 0;
    const char* cancel = std::getenv("VN_HD_TEST_CANCEL_AT");
    const char* server = std::getenv("VN_HD_SERVER");
    // The test cancel needs both variables and a local server address; otherwise cancel_at stays
    // 0, which lies outside the 1 to 95 range tested below. A value that is not a number also
    // gives 0 through atoi.
    if (cancel && server && LocalTestServer(server)) cancel_at = std::atoi(cancel);

    // Starts at a value no percentage has, so the first pass prints a line even at 0%.
    int printed = -1;
    while (host_hd.busy.load()) {
        const int progress = host_hd.progress.load();
        if (cancel_at >= 1 && cancel_at <= 95 && progress >= cancel_at) {
            // Changes the flag only from 0 to 1, so a value already set is not overwritten.
            // Clearing cancel_at afterwards makes the request a single one: with 40, the first
            // pass that sees 40% or more sends it.
            int expected = 0;
            host_hd.cancel.compare_exchange_strong(expected, 1);
            cancel_at = 0;
        }
        // The loop wakes about every 25 ms, so printing only on a change keeps the output to one
        // line per new percentage. The flush lets a reader on a pipe see it at once.
        if (progress != printed) {
            std::printf("Background pack: %d%%\n", progress);
            std::fflush(stdout);
            printed = progress;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (host_hd.done.load()) Host_HdPoll();
    }
    if (host_hd.result_message[0]) {
        std::printf("%s\n", host_hd.result_message);
    } else {
        std::printf("Optional HD backgrounds can be downloaded from %s\n", kHostHdDefaultServer);
    }
    std::fflush(stdout);
    // Read before Host_HdStop, so the exit code does not depend on what stopping does to the
    // state.
    const int code = host_hd.success ? 0 : 1;
    Host_HdStop();
    return code;
}

// The caller picks the stream; both callers here pass stdout, as help that was asked for is not an
// error.
void Host_PrintUsage(FILE* out, const char* program) {
    std::fprintf(out,
                 "Usage: %s [--game <USA Disc 1 CUE/BIN/CHD>] [--disc <USA Disc 1 CUE/BIN/CHD>] [--disc2 <USA Disc 2 "
                 "CUE/BIN/CHD>] [--choose-discs] [--geometry-correction 0|1] [--antialiasing 0|1] "
                 "[--model-filtering 0|1] [--widescreen 0|1] [--frame-interpolation 0|1] [--dynamic-lighting 0|1] "
                 "[--effect-geometry-correction 0|1] [--headless | --headless-gpu] [--internal-resolution 1..8] "
                 "[--frame-limit N] [--control-at N] [--dump-vram PATH] [--dump-frame PATH] [--dump-audio PATH] "
                 "[--pad-at VBLANK:BUTTON_MASK ...] [--test-crash-after N | --test-abort-after N] "
                 "[--test-save-after N]\n",
                 program);
    // These lines are printed through "%s\n", so they may hold a percent sign as it is. The
    // synopsis above is itself the format string and would need it doubled.
    static const char* const kLines[] = {
        "--download-backgrounds / --verify-backgrounds manage the optional HD pack without opening a window.",
        "--portable or portable.txt beside the application keeps settings, cards and mods in its userdata "
        "directory. VN_CONFIG_HOME overrides this location.",
        "--game works like --disc for Disc 1 but keeps a saved Disc 2, so one launch argument is enough for a "
        "two-disc setup.",
        "Without --disc, opens a native multi-select CUE/BIN/CHD dialog. --choose-discs selects new images. ESC "
        "opens desktop settings.",
        "--setup opens the setup wizard (every settings page and the Mods menu) before the game starts, as on the "
        "first launch.",
        "--headless uses native-resolution software rendering; --headless-gpu keeps the actual GPU window hidden "
        "and supports internal scaling.",
        "--dump-frame writes the rendered display as RGB888 PPM at each control/terminal boundary.",
        "--dump-audio writes stereo 44100 Hz signed-16-bit little-endian PCM; requires headless and "
        "LUMO_AUDIO_CLOCK=video.",
        "Headless editor capture: lighting-export PATH writes the original posed Ilka mesh and PATH.vram (requires "
        "--dump-vram).",
        "Headless control: --control-at N pauses for stdin commands: advance FRAMES BUTTON_MASK, graphics PGXP AA "
        "FILTER (0/1; advances 8 blanks), or quit (requires --frame-limit).",
        "Headless fixtures only: --diagnostic-hp-at VBLANK:EXPECTED_HP:VALUE (requires --frame-limit; output is "
        "marked coverage-only)",
        "--test-crash-after N / --test-abort-after N crash on purpose at VBlank N to check the crash report (its "
        "path is printed).",
        "--test-save-after N saves to memory card 1, slot 1 at the first free field frame from VBlank N, as the "
        "save menu does (the file is printed).",
    };
    for (const char* line : kLines) std::fprintf(out, "%s\n", line);
}

// Leaves null pointers with zero counts, so it can be called twice, and Host_CheckSwitches, which
// indexes the last event by its count, finds no events afterwards.
void Host_FreeSchedules() {
    std::free(g_BootHostPadEvents);
    g_BootHostPadEvents = nullptr;
    g_BootHostPadEventCount = 0;
    std::free(g_BootHostHealthEvents);
    g_BootHostHealthEvents = nullptr;
    g_BootHostHealthEventCount = 0;
    g_BootHostHealthApplied = 0;
}

namespace {

// Everything the argument loop reads out of the command line, before any of
// it reaches the options, the environment or the harness: the same loop
// serves the check of the whole line before start-up writes anything, and
// the reading that then applies it.
struct ParsedLine {
    // The strings in this struct are borrowed, not copied: paths point into argv, or into the
    // environment for "--disc-env".
    HostCommandLine cmd;
    bool help = false;
    const char* headless = nullptr;  // "1" or "gpu" when a headless switch was given
    // An entry means something only when the matching bit is set in cmd.graphics; 0 is also the
    // value of a switch that was not given.
    int graphics_value[std::size(kGraphicsSwitches)] = {};
    // In this and the other VBlank fields 0 means "not given". ParseCount refuses 0, so no
    // accepted value can be mistaken for it.
    uint32_t vblank_limit = 0;
    uint32_t control_at = 0;
    uint32_t crash_at = 0;
    int crash_abort = 0;
    uint32_t save_at = 0;
    const char* vram = nullptr;
    const char* frame = nullptr;
    const char* audio = nullptr;
    // Kept in the order of the line, which ReadLine requires to be ascending in time. The last
    // element is therefore the latest event, and the later checks look at that one alone.
    std::vector<BootHostPadEvent> pads;
    std::vector<BootHostHealthEvent> health;
};

// The argument loop: kHostContinue (also after "--help", with `help` set), or
// 1 after printing the refusal. Changes nothing but `out`.
int ReadLine(int argc, char** argv, ParsedLine* out) {
    ParsedLine& p = *out;
    HostCommandLine* cmd = &p.cmd;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Null when the switch is the last argument, so each switch that takes a value has to test
        // it. The value is consumed by the extra ++i in its branch; without that it would be read
        // as a switch on the next turn.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (Is(arg, "--help")) {
            // Stops reading here: a mistake before "--help" has already been refused, while
            // anything after it is not looked at.
            p.help = true;
            return kHostContinue;
        }
        if (Is(arg, "--choose-discs")) {
            cmd->choose_discs = 1;
            continue;
        }
        // Accepted so that it does not count as unknown; Host_ScanSetup reads it separately.
        if (Is(arg, "--setup")) continue;
        if (Is(arg, "--headless") || Is(arg, "--headless-gpu")) {
            // One flag covers both switches, so "--headless --headless-gpu" is refused just like a
            // repeated "--headless".
            if (cmd->headless_argument) return Refuse("Duplicate or conflicting headless mode");
            cmd->headless_argument = 1;
            p.headless = Is(arg, "--headless") ? "1" : "gpu";
            continue;
        }
        if (Is(arg, "--internal-resolution")) {
            if (cmd->resolution_argument || !value) return Refuse("Missing or duplicate internal resolution");
            errno = 0;
            char* end = nullptr;
            const unsigned long v = std::strtoul(value, &end, 10);
            // The first character must be 1 to 9, which rules out signs, leading spaces, "0" and
            // "08", all of which strtoul alone would take. "8" passes; "9" and "12" fail the upper
            // bound, and "4x" fails at its end.
            if (value[0] < '1' || value[0] > '9' || errno != 0 || *end != '\0' || v > 8)
                return Refuse("Invalid internal resolution");
            cmd->internal_resolution = static_cast<unsigned>(v);
            cmd->resolution_argument = 1;
            ++i;
            continue;
        }
        // The table size stands for "no match", as no row has that index.
        size_t graphics = std::size(kGraphicsSwitches);
        for (size_t k = 0; k < std::size(kGraphicsSwitches); ++k)
            if (Is(arg, kGraphicsSwitches[k].name)) graphics = k;
        if (graphics < std::size(kGraphicsSwitches)) {
            const unsigned bit = kGraphicsSwitches[graphics].bit;
            // The bit test refuses a repeated switch even when both values agree. Only the exact
            // texts "0" and "1" are taken, so "01" or "on" is an error.
            if ((cmd->graphics & bit) || !value || (!Is(value, "0") && !Is(value, "1")))
                return Refuse("Missing, invalid or duplicate graphics effect (use 0 or 1)");
            cmd->graphics |= bit;
            p.graphics_value[graphics] = Is(value, "1") ? 1 : 0;
            ++i;
            continue;
        }
        if (Is(arg, "--frame-limit")) {
            // Has no duplicate test, unlike the switches below: when the limit is given twice, the
            // last one stands.
            if (!value || !ParseCount(value, '\0', &p.vblank_limit)) return Refuse("Invalid frame limit");
            ++i;
            continue;
        }
        if (Is(arg, "--control-at")) {
            if (p.control_at != 0 || !value || !ParseCount(value, '\0', &p.control_at))
                return Refuse("Invalid control boundary");
            ++i;
            continue;
        }
        if (Is(arg, "--test-crash-after") || Is(arg, "--test-abort-after")) {
            // Both crash switches store into crash_at, so the two exclude each other as well as a
            // repetition; crash_abort tells which was given.
            if (p.crash_at != 0 || !value || !ParseCount(value, '\0', &p.crash_at))
                return Refuse("Invalid or duplicate test crash VBlank");
            p.crash_abort = Is(arg, "--test-abort-after") ? 1 : 0;
            ++i;
            continue;
        }
        if (Is(arg, "--test-save-after")) {
            if (p.save_at != 0 || !value || !ParseCount(value, '\0', &p.save_at))
                return Refuse("Invalid or duplicate test save VBlank");
            ++i;
            continue;
        }
        struct DumpPath {
            const char* name;
            const char** path;
            const char* refusal;
        };
        // Each row points at the ParsedLine member that receives the path, so one branch handles
        // all three switches and a non-null member means a duplicate.
        const DumpPath dumps[] = {
            {"--dump-vram", &p.vram, "Missing or duplicate capture path"},
            {"--dump-frame", &p.frame, "Missing or duplicate rendered capture path"},
            {"--dump-audio", &p.audio, "Missing or duplicate audio capture path"},
        };
        const DumpPath* dump = nullptr;
        for (const DumpPath& d : dumps)
            if (Is(arg, d.name)) dump = &d;
        if (dump) {
            if (*dump->path || !value) return Refuse(dump->refusal);
            if (RefusedPath(arg, value)) return 1;
            *dump->path = value;
            ++i;
            continue;
        }
        if (Is(arg, "--pad-at")) {
            if (!value) return Refuse("Invalid input schedule");
            uint32_t vblank = 0;
            const char* colon = std::strchr(value, ':');
            // ParseCount stops at the first non-digit and requires it to be ':', so that is the
            // same colon strchr found and the mask starts right after it.
            if (!colon || !ParseCount(value, ':', &vblank)) return Refuse("Invalid input frame");
            const char* mask_text = colon + 1;
            if (!IsDigit(*mask_text)) return Refuse("Invalid input buttons/order");
            errno = 0;
            char* end = nullptr;
            // Base 0 takes the notation from the prefix: "0x4000" is hexadecimal, "16384" the same
            // mask in decimal, and "010" is octal 8.
            const unsigned long mask = std::strtoul(mask_text, &end, 0);
            // Events may share a VBlank but not go back in time: after one at 600, another at 600
            // is accepted and one at 599 refused. The mask has to fit the 16-bit field it is cast
            // to.
            if (errno != 0 || end == mask_text || *end != '\0' || mask > 0xFFFF ||
                (!p.pads.empty() && vblank < p.pads.back().vblank)) {
                return Refuse("Invalid input buttons/order");
            }
            p.pads.push_back({vblank, static_cast<uint16_t>(mask)});
            ++i;
            continue;
        }
        if (Is(arg, "--diagnostic-hp-at")) {
            if (!value) return Refuse("Invalid diagnostic HP schedule");
            unsigned long vblank = 0, expected = 0, hp = 0;
            const char* next = value;
            // Reads three fields in turn, each starting where the one before ended. "600:120:1"
            // gives VBlank 600, expected 120 and value 1; a fourth field fails because the last
            // stop is NUL.
            if (!ParseField(next, ':', INT32_MAX, &vblank, &next) || vblank < 1 ||
                !ParseField(next, ':', 0xFFFF, &expected, &next) || !ParseField(next, '\0', 0xFFFF, &hp, &next)) {
                return Refuse("Invalid diagnostic HP event");
            }
            // Stricter than the input schedule: two events on the same VBlank are refused too.
            if (!p.health.empty() && vblank <= p.health.back().vblank)
                return Refuse("Diagnostic HP events must have strictly increasing frames");
            p.health.push_back(
                {static_cast<uint32_t>(vblank), static_cast<uint16_t>(expected), static_cast<uint16_t>(hp)});
            ++i;
            continue;
        }
        if (Is(arg, "--disc-env")) {
            // The value is the name of an environment variable that holds the path, not the path
            // itself. It fills the Disc 1 slot, so it cannot be combined with "--disc" or
            // "--game".
            const char* path = value ? std::getenv(value) : nullptr;
            if (cmd->paths[0] || !path || !*path) return Refuse("Missing image environment variable");
            cmd->paths[0] = path;
            ++i;
            continue;
        }
        if (Is(arg, "--game") || Is(arg, "--disc") || Is(arg, "--disc2")) {
            const bool game = Is(arg, "--game");
            // "--game" and "--disc" share slot 0 and so exclude each other. game_argument records
            // which of them filled it.
            const int slot = Is(arg, "--disc2") ? 1 : 0;
            if ((game && cmd->game_argument) || cmd->paths[slot] || !value)
                return Refuse("Missing or duplicate image argument");
            if (RefusedPath(arg, value)) return 1;
            if (game) cmd->game_argument = 1;
            cmd->paths[slot] = value;
            ++i;
            continue;
        }
        std::fprintf(stderr, "Unknown argument: %s\n", Lumo_PrintablePath(arg).c_str());
        return 1;
    }
    return kHostContinue;
}

// What the consistency checks look at.
struct SwitchState {
    const char* headless;  // LUMO_HEADLESS as the switches leave it ("" unset)
    int enhancements;      // antialiasing or model filtering is on
    unsigned internal_resolution;
    uint32_t limit;
    const char* vram;
    const char* frame;
    const char* audio;
    uint32_t control_at;
    const BootHostPadEvent* last_pad;        // null: none
    const BootHostHealthEvent* last_health;  // null: none
};

// Returns 0 when the settings agree and 1 after a refusal. This differs from its callers'
// convention, where going on is kHostContinue. It serves both the check before anything is written
// and the check of the applied state.
int CheckSwitchState(const SwitchState& s) {
    const char* headless = s.headless;
    const uint32_t limit = s.limit;
    // Taken together, the two branches let software headless run only with both enhancements off
    // and at internal resolution 1. With "gpu" or a window neither branch refuses anything.
    if (!s.enhancements) {
        if (s.internal_resolution > 1 && Is(headless, "1"))
            return Refuse("Software headless supports only internal resolution 1; use --headless-gpu");
    } else if (Is(headless, "1")) {
        return Refuse("Graphics enhancements require --headless-gpu");
    }
    if (s.vram && !limit) return Refuse("VRAM capture requires --frame-limit");
    if (Same(s.vram, s.frame)) return Refuse("Capture paths must differ");
    if (s.frame && !limit) return Refuse("Rendered capture requires --frame-limit");
    if (s.audio) {
        const char* clock = std::getenv("LUMO_AUDIO_CLOCK");
        if (!limit || !HeadlessAny(headless) || !clock || !Is(clock, "video"))
            return Refuse("Audio capture requires headless mode, --frame-limit and LUMO_AUDIO_CLOCK=video");
        if (Same(s.audio, s.vram) || Same(s.audio, s.frame)) return Refuse("Capture paths must differ");
    }
    if (s.control_at) {
        // The boundary must lie strictly before the limit: control at 600 with a limit of 600 is
        // refused, with 601 it passes.
        if (!HeadlessAny(headless) || !limit || s.control_at >= limit)
            return Refuse("Control requires headless mode and a later frame limit");
        // The latest event is enough to judge the schedule, because ReadLine keeps it in order. An
        // event exactly on the boundary is allowed.
        if (s.last_pad && s.last_pad->vblank > s.control_at)
            return Refuse("Input schedule extends beyond control boundary");
    }
    if (s.last_health) {
        // Asks for "1" and not HeadlessAny, so the hidden GPU mode is refused here. The last event
        // may fall on the limit itself.
        if (!Is(headless, "1") || !limit || s.last_health->vblank > limit)
            return Refuse("Diagnostic HP schedule requires headless mode and a frame limit covering every event");
    }
    return 0;
}

}  // namespace

// Returns kHostContinue to go on; any other result is an exit code: 0 after printing the help, 1
// for a refusal, or kHostDumpTargetRefused. It writes no option, global or environment variable,
// so a refused line leaves those as they were.
int Host_CheckArguments(int argc, char** argv, int interactive) {
    ParsedLine p;
    // A headless run starts from the default options: no antialiasing, no
    // model filtering and internal resolution 1, changed only by switches.
    p.cmd.internal_resolution = 1;
    if (ReadLine(argc, argv, &p) != kHostContinue) return 1;
    if (p.help) {
        Host_PrintUsage(stdout, argv[0]);
        return 0;
    }
    // Comes after the help branch, so "--help" needs no disc. Either disc is enough.
    if (!interactive && !p.cmd.paths[0] && !p.cmd.paths[1])
        return Refuse("Supply --disc or --disc2 with a USA CUE/BIN or CHD image");
    // A switch wins over the environment, as it will once Host_ParseArguments has written it
    // there.
    const char* headless = p.headless ? p.headless : HeadlessValue();
    int enhancements = 0;
    for (size_t k = 0; k < std::size(kGraphicsSwitches); ++k) {
        const unsigned bit = kGraphicsSwitches[k].bit;
        // Only these two switches count as enhancements for the headless check, and only when
        // given as 1: "--antialiasing 0" contributes nothing.
        if ((bit == HOST_SWITCH_ANTIALIASING || bit == HOST_SWITCH_MODEL_FILTERING) && (p.cmd.graphics & bit))
            enhancements |= p.graphics_value[k];
    }
    const SwitchState s{headless,
                        enhancements,
                        p.cmd.internal_resolution,
                        p.vblank_limit,
                        p.vram,
                        p.frame,
                        p.audio,
                        p.control_at,
                        p.pads.empty() ? nullptr : &p.pads.back(),
                        p.health.empty() ? nullptr : &p.health.back()};
    if (CheckSwitchState(s) != 0) return 1;
    // A capture replaces its file by a rename: a device or a link at the
    // path would be replaced, so the run is refused before it starts.
    if (!Boot_CheckHostDumpTarget(p.vram) || !Boot_CheckHostDumpTarget(p.frame)) return kHostDumpTargetRefused;
    return kHostContinue;
}

// Reads the line again and this time applies it to host_options, the harness globals and the
// environment. Returns as Host_CheckArguments does, with 0 for help. `cmd` is filled only when the
// line was accepted.
int Host_ParseArguments(int argc, char** argv, HostCommandLine* cmd) {
    ParsedLine p;
    // Without "--internal-resolution" the scale already in host_options stays in force, so the
    // options have to be loaded before this call.
    p.cmd.internal_resolution = host_options.scale;
    if (ReadLine(argc, argv, &p) != kHostContinue) return 1;
    if (p.help) {
        Host_PrintUsage(stdout, argv[0]);
        return 0;
    }
    *cmd = p.cmd;
    // Overwrites an inherited value, so that HeadlessValue, and through it Host_CheckSwitches,
    // sees the mode chosen on the line.
    if (p.headless && setenv("LUMO_HEADLESS", p.headless, 1) != 0) return 1;
    // Options whose switch was not given keep the value they had; the bit, not the stored 0,
    // decides.
    for (size_t k = 0; k < std::size(kGraphicsSwitches); ++k)
        if (p.cmd.graphics & kGraphicsSwitches[k].bit) host_options.*(kGraphicsSwitches[k].field) = p.graphics_value[k];
    // From here on a zero or null means the switch was absent, and the global keeps what it held.
    if (p.vblank_limit) g_BootHostVBlankLimit = p.vblank_limit;
    if (p.control_at) g_BootHostControlAt = p.control_at;
    if (p.crash_at) {
        g_BootHostCrashAt = p.crash_at;
        g_BootHostCrashAbort = p.crash_abort;
    }
    if (p.save_at) g_BootHostSaveAt = p.save_at;
    if (p.vram) g_BootHostVramPath = p.vram;
    if (p.frame) g_BootHostFramePath = p.frame;
    if (p.audio) g_BootHostAudioPath = p.audio;
    // Each schedule has room for as many events as there are arguments.
    if (!p.pads.empty()) {
        std::free(g_BootHostPadEvents);
        // The count is cleared before the allocation, so a failure leaves a null pointer with no
        // events. A schedule on the line replaces an earlier one as a whole.
        g_BootHostPadEventCount = 0;
        g_BootHostPadEvents = static_cast<BootHostPadEvent*>(std::calloc(argc, sizeof(BootHostPadEvent)));
        if (!g_BootHostPadEvents) return Refuse("Cannot allocate input schedule");
        for (const BootHostPadEvent& e : p.pads) g_BootHostPadEvents[g_BootHostPadEventCount++] = e;
    }
    if (!p.health.empty()) {
        std::free(g_BootHostHealthEvents);
        g_BootHostHealthEventCount = 0;
        g_BootHostHealthEvents = static_cast<BootHostHealthEvent*>(std::calloc(argc, sizeof(BootHostHealthEvent)));
        if (!g_BootHostHealthEvents) return Refuse("Cannot allocate diagnostic HP schedule");
        for (const BootHostHealthEvent& e : p.health) g_BootHostHealthEvents[g_BootHostHealthEventCount++] = e;
    }
    return kHostContinue;
}

// Runs the same checks on the state Host_ParseArguments left behind. Unlike Host_CheckArguments it
// also sees enhancements that were already on in host_options without a switch, so a line that
// passed there can still be refused here.
int Host_CheckSwitches(const HostCommandLine& cmd) {
    // The counts guard the "last event" lookups below: with none, count - 1 would wrap around as
    // an unsigned index.
    const uint32_t pads = g_BootHostPadEventCount, health = g_BootHostHealthEventCount;
    const SwitchState s{HeadlessValue(),
                        host_options.antialiasing || host_options.model_filtering,
                        cmd.internal_resolution,
                        g_BootHostVBlankLimit,
                        g_BootHostVramPath,
                        g_BootHostFramePath,
                        g_BootHostAudioPath,
                        g_BootHostControlAt,
                        pads > 0 ? &g_BootHostPadEvents[pads - 1] : nullptr,
                        health > 0 ? &g_BootHostHealthEvents[health - 1] : nullptr};
    return CheckSwitchState(s);
}
