// The field frame runs the menu frame every frame. With no menu open the menu
// frame must draw, queue and play nothing and leave the field's own frame
// alone, so a headless run with menu buttons pressed gives, control point for
// control point, the state lines, pictures and sound it gave before the field
// ran the menu frame at all.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipe_signal.h"
#include "program_fixture.h"
#include "title_pass.h"


namespace {

uint64_t Fnv1a64(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3u;
    }
    return h;
}

std::string Hex(uint64_t v) {
    char text[19];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(v));
    return text;
}

// The pad script: the buttons the menus answer to, first scheduled on the
// command line (cross, triangle, then the four directions), then one button
// or pair held per control step (circle, cross, square, L1, R1, triangle,
// start, cross with down). Masks are in the console's pad frame order.
const char* const kScheduledPads[] = {"6:0x4000",  "10:0",     "14:0x1000", "18:0",   "22:0x10",
                                      "26:0x40",   "30:0x80",  "34:0x20",   "38:0"};
const char* const kControlCommands[] = {"advance 20 0x2000", "advance 20 0x4000", "advance 20 0x8000",
                                        "advance 20 0x400",  "advance 20 0x800",  "advance 20 0x1000",
                                        "advance 20 0x8",    "advance 20 0x4040"};

// Recorded from the same run of the program as it was just before the field
// frame ran the menu frame (the run crosses both demo rooms: room 431 up to
// blank 63, room 430 from 64, and so on). These are not to be re-recorded to
// make a failure go away: a difference means the menu frame now changes what
// a run without an open menu does, and must be explained first. Room 430's
// frames and the video memory were recorded again when the room got its
// pre-rendered background and the screen tint started drawing (its own page
// of textures, its fade-in, its layers); the state lines did not change. The
// video memory again when the field resources brought the dialogue font,
// its palettes and the choice cursor (only those areas changed). The video
// memory again when the disc's HUD texture became the battle display's page
// at (256, 480) with its colour tables at (304, 504..509) (only the old and
// new HUD areas changed). The video memory
// again when the dialogue font's letters became the font picture the field
// resources load as their TIM at (320, 0), palette (320, 252): only that
// picture and palette, the image chain's old letter page at (768, 0) and its
// palette at (768, 500), the TIM's old place at (672, 256) and (0, 490), and
// the copies of them that areas parked before the field leave changed.
struct ControlPoint {
    uint32_t vblanks;
    uint64_t line;   // the state line, with the new-game reset's values taken out (below)
    uint64_t frame;  // the rendered-frame dump written at that point
};
constexpr ControlPoint kRecorded[] = {
    {40, 0xd873a6468bf5c6eeu, 0xde1abffed94d4a53u},  {60, 0xa24ee6cd3f0d3820u, 0xde1abffed94d4a53u},
    {80, 0xf89bd975ba4a50a6u, 0xe013c2d44e4fa565u},  {100, 0xd7fd0b7f296f33f7u, 0x6dc715c1208dfc93u},
    {120, 0x5865124d26bde930u, 0xe9299b5aa4e950d1u}, {140, 0x64e47df6157adcafu, 0xde1abffed94d4a53u},
    {160, 0x16b0d0b02bd1cb7cu, 0xde1abffed94d4a53u}, {180, 0x6f564fdc5e615ec0u, 0xde1abffed94d4a53u},
    {200, 0x0456cf5046c20c03u, 0xf57a28bcf85f4557u},
};
constexpr uint64_t kRecordedAudio = 0x7d54d784dcab4b15u;
constexpr size_t kRecordedAudioBytes = 588588;
// Recorded again when the demo disc's room 430 took a room type of its own
// whose texture page (an 8-bit page and twelve CLUTs for its background)
// replaced the small page room type 5 had uploaded: those two uploads are
// the only differences in video memory.
constexpr uint64_t kRecordedVram = 0x14e6fdcf4823f81cu;

// The recorded program still lacked the real new-game reset, which runs once
// when the scene data loads, never in a frame: it sets bit 0x40000000 of the
// game-state flags and starts the new game's record with 0x203 in the first
// special-storage slot. Those values are put back as the recorded run had
// them before the line is compared, so that only frame-by-frame effects count.
const struct {
    const char* reset;
    const char* recorded;
} kResetValues[] = {
    {"\"game_flags\":1073741824,", "\"game_flags\":0,"},
    {"\"special_storage\":[515,", "\"special_storage\":[0,"},
    // A key the line gained later: no widescreen picture is published in a
    // run without widescreen.
    {",\"widescreen\":[[-1,0,0],[-1,0,0]]", ""},
    // The room start now forgets the dialogue boxes' pages (-1); the run was
    // recorded while the boxes were stand-ins that kept page 0.
    {"\"dialogue\":[{\"state\":0,\"page\":-1},{\"state\":0,\"page\":-1},{\"state\":0,\"page\":-1},"
     "{\"state\":0,\"page\":-1}]",
     "\"dialogue\":[{\"state\":0,\"page\":0},{\"state\":0,\"page\":0},{\"state\":0,\"page\":0},"
     "{\"state\":0,\"page\":0}]"},
    // The menus' start-up re-applies the armour's modifications, which
    // recalculates the stats: the record's maximum HP comes from the level
    // table once the start-up has run, never in a frame. The run was recorded
    // while the modifications were a stand-in that did nothing.
    {"\"saved_max_hp\":300,", "\"saved_max_hp\":0,"},
    // The record's new-game set-up now gives the player the starting bag (two
    // instances in records 0 and 1), its size, the armour slot, the starting
    // HP and the first spell; the run was recorded while it was a stand-in
    // that left the cleared record alone.
    {"\"capacity\":12,\"slots\":[256,257,", "\"capacity\":0,\"slots\":[0,0,"},
    {"\"equipment_records\":\"01030000018001181e0f0f000000000000000000010100000000000000000000060600000600065f0a0404000000000000000000000000000000000000000000",
     "\"equipment_records\":\"00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
    {"\"weapon_slot\":0,\"armor_slot\":1", "\"weapon_slot\":0,\"armor_slot\":0"},
    {"\"saved_hp\":300,", "\"saved_hp\":0,"},
    {"\"spell_flags\":1,", "\"spell_flags\":0,"},
};

// The run now passes the title before its first room (see title_pass.h); the
// recorded run started there. What the title leaves in the lines is put back
// as the recorded run had it: no movie played (the title's movie 1, skipped at
// its fourth frame), and the running timers started with the first room. The
// title starts the play timers (0 and 2) at its confirm, three blanks before
// the recorded run started them, and timer 1 has counted since the program
// started, but for the frames the movie played; the recorded run's three
// counted the same blanks.
constexpr const char* kTitleMovie[][2] = {{"\"movie\":1,", "\"movie\":-1,"}, {"\"movie_frame\":4,", "\"movie_frame\":-1,"}};
constexpr long kTitlePlayTimerLead = 3;

std::string WithoutTheTitle(std::string line) {
    for (const auto& v : kTitleMovie) {
        const size_t at = line.find(v[0]);
        if (at != std::string::npos) line.replace(at, std::strlen(v[0]), v[1]);
    }
    const std::string running = "{\"flags\":1,\"current\":";
    const size_t timers = line.find("\"timers\":[");
    if (timers == std::string::npos) return line;
    const size_t first = line.find(running, timers);
    if (first != timers + std::strlen("\"timers\":[")) return line;
    const size_t digits = first + running.size();
    const long play = std::stol(line.substr(digits, line.find(',', digits) - digits)) - kTitlePlayTimerLead;
    for (size_t at = first; at != std::string::npos && at < line.find(']', timers); at = line.find(running, at + 1)) {
        const size_t from = at + running.size();
        line.replace(from, line.find(',', from) - from, std::to_string(play));
    }
    return line;
}

// Video memory the title writes and the recorded run's rooms never did (it
// was black there): the logo's palette, the right third of the picture's
// second page (the leave clears 320 columns of it), the logo's pixels below
// the rows the rooms' textures take, and a 64 x 32 block at (768, 288). They
// are put back to black before video memory is compared. (x, y, w, h)
constexpr int kTitleVramAreas[][4] = {{0, 480, 16, 1}, {320, 260, 160, 204}, {512, 288, 128, 48}, {768, 288, 64, 32}};

std::string VramWithoutTheTitle(std::string vram) {
    constexpr size_t kRowBytes = 1024 * 2;
    for (const auto& a : kTitleVramAreas) {
        for (int y = a[1]; y < a[1] + a[3]; ++y) {
            const size_t at = size_t(y) * kRowBytes + size_t(a[0]) * 2;
            if (at + size_t(a[2]) * 2 <= vram.size()) vram.replace(at, size_t(a[2]) * 2, size_t(a[2]) * 2, '\0');
        }
    }
    return vram;
}

struct Observed {
    std::string line;
    uint64_t frame;
};

class MenuFrameUnchangedTest : public hostprog::ProgramFixture {
protected:
    // Runs the program headless on `disc`, answering each control point with
    // the next command, and records every state line with the frame dump of
    // that moment. False (with the reason in `why`) when it cannot start.
    bool RunSession(const std::string& disc, std::vector<Observed>* seen, int* code, std::string* why) {
        std::vector<std::string> args = {"--headless", "--frame-limit", "200", "--control-at", "40",
                                         "--disc", disc, "--dump-frame", (dir / "frame.ppm").string(),
                                         "--dump-audio", (dir / "audio.pcm").string(), "--dump-vram",
                                         (dir / "vram.bin").string()};
        for (const char* p : kScheduledPads) {
            args.push_back("--pad-at");
            args.push_back(p);
        }
        args = titlepass::ThroughTitle(args);
        args.insert(args.begin(), VN_HOST_BINARY);
        std::vector<std::string> env =
            hostprog::ProgramEnvironment(dir / "home", {"LUMO_HEADLESS=1", "LUMO_AUDIO_CLOCK=video"});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0) {
            *why = "pipe failed";
            return false;
        }
        if (pipe(fromChild) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            *why = "pipe failed";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        const std::string errPath = (dir / "err").string();
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (spawned != 0) {
            close(toChild[1]);
            close(fromChild[0]);
            *why = std::string("cannot start ") + VN_HOST_BINARY + ": " + std::strerror(spawned);
            return false;
        }

        // A program that dies early must fail the test, not kill it with a
        // broken pipe.
        const testenv::HeldPipeSignal held;
        FILE* out = fdopen(fromChild[0], "r");
        size_t next = 0;
        char* text = nullptr;
        size_t cap = 0;
        ssize_t n;
        while (out != nullptr && (n = getline(&text, &cap, out)) > 0) {
            std::string line(text, static_cast<size_t>(n));
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (titlepass::IsTitleLine(line)) continue;
            // The recorded run had no title before its first room.
            seen->push_back(
                {WithoutTheTitle(titlepass::FieldLine(line, disc)), Fnv1a64(testenv::ReadText(dir / "frame.ppm"))});
            if (next < std::size(kControlCommands)) {
                const std::string command = std::string(kControlCommands[next++]) + "\n";
                if (write(toChild[1], command.data(), command.size()) != static_cast<ssize_t>(command.size())) break;
            }
        }
        std::free(text);
        if (out != nullptr) std::fclose(out);
        else close(fromChild[0]);
        close(toChild[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
};

TEST_F(MenuFrameUnchangedTest, HeadlessRunWithMenuButtonsMatchesTheRunBeforeTheFieldRanTheMenuFrame) {
    std::string disc;
    ASSERT_TRUE(Disc("1", "cue", &disc));
    std::vector<Observed> seen;
    int code = -1;
    std::string why;
    ASSERT_TRUE(RunSession(disc, &seen, &code, &why)) << why;
    const std::string err = testenv::ReadText(dir / "err");
    ASSERT_EQ(code, 0) << err;
    ASSERT_EQ(seen.size(), std::size(kRecorded)) << err;

    for (size_t i = 0; i < seen.size(); ++i) {
        const ControlPoint& want = kRecorded[i];
        std::string line = seen[i].line;
        SCOPED_TRACE(line.substr(0, 80));
        const std::string head = std::string("{\"event\":\"") + (i + 1 == seen.size() ? "frame_limit" : "control") +
                                 "\",\"vblanks\":" + std::to_string(want.vblanks) + ",";
        EXPECT_EQ(line.rfind(head, 0), 0u);
        // A key the display gained later: where the screen position puts the
        // picture, whatever its value.
        if (const size_t at = line.find(",\"screen_y\":"); at != std::string::npos) {
            line.erase(at, line.find('}', at) - at);
        }
        for (const auto& v : kResetValues) {
            const size_t at = line.find(v.reset);
            if (at != std::string::npos) line.replace(at, std::strlen(v.reset), v.recorded);
        }
        EXPECT_EQ(Hex(Fnv1a64(line)), Hex(want.line)) << "state line differs from the recorded run";
        EXPECT_EQ(Hex(seen[i].frame), Hex(want.frame)) << "rendered frame differs from the recorded run";
    }
    const std::string audio = testenv::ReadText(dir / "audio.pcm").substr(titlepass::AudioBytes(disc));
    EXPECT_EQ(audio.size(), kRecordedAudioBytes);
    EXPECT_EQ(Hex(Fnv1a64(audio)), Hex(kRecordedAudio)) << "audio dump differs from the recorded run";
    EXPECT_EQ(Hex(Fnv1a64(VramWithoutTheTitle(testenv::ReadText(dir / "vram.bin")))), Hex(kRecordedVram))
        << "video memory at the frame limit differs from the recorded run";
}

}  // namespace
