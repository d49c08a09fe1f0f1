// The title, which every test run of the program on disc 1 passes the way a
// player does: the logo (480 blanks), title movie 1 (played from a BIN/CUE or
// a CHD; an ISO holds no raw sectors, so it is left out there), the title
// picture and its press-Start prompt, Start, the list, the confirm held on its
// new-game row, the fade to black, and room 431.
//
// kPads are the presses (vertical blank, console frame buttons: Start 0x8;
// Cross 0x4000 is the button the title takes as its confirm), each held four
// blanks (two frames of the title): Start at 492 skips the movie at its
// fourth frame, so that the game leaves the title at the same blank and with
// the same draw buffer on every form (on an ISO the title has just started
// then and takes no Start before its prompt shows); Start at 650, once the
// prompt is more than half shown on every form; Cross at 760, once the list
// has settled. Blanks() is what the title adds to a run's vertical blanks on a
// disc form: room 431's frame 0 comes at 773 instead of 3, so a test's own
// vertical blanks, counted as if the first room started the run, are moved on
// by it. tests/mkdisc/headless_run.py holds the same values for the Python
// runs (its comments say how they were found); the two must agree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace titlepass {

struct Pad {
    uint32_t vblank;
    uint16_t buttons;
};

inline const std::vector<Pad> kPads = {{492, 0x8}, {496, 0}, {650, 0x8}, {654, 0}, {760, 0x4000}, {764, 0}};

// The title's blanks by form, and the form of an image path (a BIN is read
// through its CUE sheet).
inline uint32_t Blanks(std::string_view disc) {
    const size_t dot = disc.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : disc.substr(dot);
    if (ext == ".iso") return 770;
    if (ext == ".cue" || ext == ".bin") return 770;
    if (ext == ".chd") return 770;
    return 0;
}

// `v` counted from the start of the run, for `v` counted as if the first room
// started it.
inline uint32_t After(std::string_view disc, uint32_t v) { return v + Blanks(disc); }

// "--pad-at" switches of the title's presses.
inline std::vector<std::string> PadArgs() {
    std::vector<std::string> args;
    for (const Pad& p : kPads) {
        args.push_back("--pad-at");
        args.push_back(std::to_string(p.vblank) + ":" + std::to_string(p.buttons));
    }
    return args;
}

// `args` (the program's switches without the program, every vertical blank
// in them counted as if the first room started the run) made to pass the
// title: the title's presses scheduled before the switches' own, and the
// vertical blanks of the timed switches moved on by the title's blanks on the
// form of `disc` (an image path or just its extension).
inline std::vector<std::string> ThroughTitle(const std::vector<std::string>& args, std::string_view disc) {
    const uint32_t shift = Blanks(disc);
    std::vector<std::string> out, pads = PadArgs();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool timed = a == "--frame-limit" || a == "--control-at" || a == "--test-save-after" ||
                           a == "--test-crash-after" || a == "--test-abort-after";
        const bool prefixed = a == "--pad-at" || a == "--diagnostic-hp-at";
        if ((timed || prefixed) && i + 1 < args.size()) {
            const std::string& v = args[++i];
            const size_t colon = prefixed ? v.find(':') : std::string::npos;
            const std::string moved = std::to_string(std::stoul(v.substr(0, colon), nullptr, 0) + shift) +
                                      (colon == std::string::npos ? "" : v.substr(colon));
            std::vector<std::string>& into = a == "--pad-at" ? pads : out;
            into.push_back(a);
            into.push_back(moved);
        } else {
            out.push_back(a);
        }
    }
    out.insert(out.end(), pads.begin(), pads.end());
    return out;
}

// The same on the form of the switches' own --disc image.
inline std::vector<std::string> ThroughTitle(const std::vector<std::string>& args) {
    std::string_view disc;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--disc") disc = args[i + 1];
    return ThroughTitle(args, disc);
}

// Whether a line of the program's standard output is one of the title's own
// ("title_input", printed while scheduled pads drive it).
inline bool IsTitleLine(std::string_view line) {
    return line.rfind("{\"event\":\"title_input\"", 0) == 0;
}

// A state line of a run on `disc` with its vertical blanks ("vblanks")
// counted as if the first room started the run.
inline std::string FieldLine(std::string line, std::string_view disc) {
    static constexpr std::string_view kKey = "\"vblanks\":";
    const size_t at = line.find(kKey);
    if (at == std::string::npos) return line;
    const size_t from = at + kKey.size();
    size_t to = from;
    while (to < line.size() && line[to] >= '0' && line[to] <= '9') ++to;
    if (to == from) return line;
    const uint64_t v = std::stoull(line.substr(from, to - from));
    return line.replace(from, to - from, std::to_string(v - Blanks(disc)));
}

// The audio-dump bytes (4-byte stereo frames) the title adds in front of a
// run's sound on `disc`: each vertical blank mixes its share of 44100 frames a
// second at 59.94 blanks a second, the remainder carried.
inline uint64_t AudioBytes(std::string_view disc) { return 4 * (uint64_t(Blanks(disc)) * 44144100 / 60000); }

}  // namespace titlepass
