// Event scenes E18 and E20 against an independent integer model of their
// timelines (scene_model.py). E18: over random seeds and byte tables, owner
// models of 12, 38 and 48 parts, players beside the owner or away, owners
// that enter mode 7 or never and rooms with, without or with a partial
// archive, every frame's live tasks, the hit, the owner's counter and
// action byte, the sounds, the owner's animation frame, the module's
// counters, the shell's brightness and size, each particle's state and the
// frame the process ends must be the same. E20: the same for the orb's
// phase, timer, brightness, glide, position and aim, the hit cooldown and
// the flashes, glows and sparks, over random command schedules (indices 0
// to 4, durations from 0) and fades.
#include <random>
#include <sstream>

#include "long_runs.h"
#include "model_query.h"
#include "scene_world.h"

namespace modulestest::scenes {
namespace {

// Checks the running scenes against text from a model script. Each test draws random cases, writes
// one query per case and asks the script for all of them at once. `RunE18` or `RunE20` then plays
// the cases in the same order and turns every frame into one line, closed by an "end" line. The
// index `at` walks through the script's lines from case to case, so the order of the cases and the
// exact text of a line both matter: a changed field or separator has to change in the script too.
constexpr char kModel[] = "tests/modules/scene_model.py";
// Also goes into every query, so that the script and the run stop at the same frame.
constexpr int32_t kFrames = 400;

// `near` is 0 or 1 because it is printed into the query. `mode7` is the first frame with the owner
// in mode 7, or -1 for never; `bytes` seeds the random byte tables.
struct E18Run {
    std::string name;
    uint32_t seed, bytes;
    int32_t parts, near, mode7;
    Archive archive;
};

// Sent just before the step of `frame`. What `value` and `z` mean depends on the command: a
// point's x and z for 1 to 3, a duration in `value` for 4.
struct Command {
    int32_t frame, command, index, value, z;
};
// `fade` is the first frame with the faded command value, or -1 for never.
struct E20Run {
    uint32_t seed;
    int32_t near, fade;
    Archive archive;
    std::vector<Command> commands;
};

std::string Xyz(const GteShortVector& v) {
    return std::to_string(v.vx) + "," + std::to_string(v.vy) + "," + std::to_string(v.vz);
}

class SceneTimelineTest : public SceneWorld {
protected:
    const FieldFxTaskProgram* E18Program(const std::string& name) {
        return name == "shell" ? &g_SceneE18ShellProgram
               : name == "pulse" ? &g_SceneE18PulseProgram
                                 : &g_SceneE18WaveProgram;
    }

    // The same task id stands for different record types in different programs, so the program is
    // tested before the id. Each cast must name the type that the program's task really keeps in
    // its list; a wrong one would read other fields without any error.
    std::string E18Particles(const FieldFxTaskProgram* program) {
        return EachParticle([program](int id, const void* data) -> std::string {
            std::ostringstream o;
            if (program == &g_SceneE18ShellProgram && id == 1) {
                const auto& b = *static_cast<const SceneE18FlankParticle*>(data);
                o << 'B' << b.brightness << '/' << b.leader;
            } else if (program == &g_SceneE18ShellProgram) {
                const auto& e = *static_cast<const Effect*>(data);
                o << 'E' << e.size << '/' << e.frame;
            } else if (program == &g_SceneE18PulseProgram) {
                const auto& p = *static_cast<const SceneE18PulseRing*>(data);
                // The cast prints `last` as a number even if it is a byte type, which a stream
                // would write as a character.
                o << 'P' << p.size << '/' << p.radius << '/' << int(p.last);
            } else if (id == 0) {
                const auto& r = *static_cast<const SceneE18RisingParticle*>(data);
                GteShortVector at = r.position;
                o << 'R' << Xyz(at);
            } else {
                const auto& w = *static_cast<const SceneE18WaveParticle*>(data);
                o << 'W' << w.size << '/' << w.brightness << '/' << Xyz(w.position);
            }
            return o.str();
        });
    }

    // Gives "-" for the other programs, whose task 0 holds another kind of record, and also once
    // the shell's own task has ended.
    std::string Shell(const FieldFxTaskProgram* program) {
        if (program != &g_SceneE18ShellProgram) return "-";
        for (const FieldFxTaskSlot& s : Owner()->tasks.slots) {
            if (s.id != 0) continue;
            const auto& r = *reinterpret_cast<const SceneE18SpinShell*>(s.start);
            return std::to_string(r.brightness) + "/" + std::to_string(r.width) + "/" + std::to_string(r.height);
        }
        return "-";
    }

    // The module's counters outlive a run and are printed in every line, so they are reset before
    // each case. The owner's model, animation and the player's place are set before the launch.
    std::vector<std::string> RunE18(const E18Run& r) {
        UseArchive(r.archive);
        SceneE18_ResetModule();
        BeginRun(r.seed);
        FillRandomBytes(r.bytes);
        parts_.Attach(owner_, r.parts);
        owner_.anim.fixed = 0;
        StandNear(r.near != 0);
        const FieldFxTaskProgram* program = E18Program(r.name);
        Launch(program);
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            // Taken before the step, which moves `frame_` on; the line must carry the number of
            // the frame it shows.
            const int32_t f = frame_;
            // One whole animation frame in 16.16 fixed point: the step of frame 0 already sees 1
            // << 16.
            owner_.anim.fixed += 1 << 16;
            if (r.mode7 >= 0 && f >= r.mode7) owner_.mode = 7;
            Step();
            std::ostringstream line;
            line << LineHead(f) << " a " << int(action_byte_) << " n " << owner_.anim.parts.frame << " g "
                 << g_SceneE18FlankRemaining << '/' << g_SceneE18ExpandingRingRemaining << '/'
                 << int(g_SceneE18RisingStop) << " sh " << Shell(program) << " p " << E18Particles(program);
            lines.push_back(line.str());
        }
        // `frame_` is already one past the last step: a process that ends in the step of frame 57
        // gives "end 57". One still running after the last frame gives "end -1".
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        EndRun();
        return lines;
    }

    // Task 0 holds the orb's record; "o -" stands for an orb that has ended.
    std::string Orb() {
        for (const FieldFxTaskSlot& s : Owner()->tasks.slots) {
            if (s.id != 0) continue;
            const auto& r = *reinterpret_cast<const SceneE20TrailEffect*>(s.start);
            std::ostringstream o;
            o << "o " << r.phase << '/' << r.timer << '/' << r.alpha << '/' << r.duration << " x " << Xyz(r.position)
              << " e " << Xyz(r.endpoint);
            return o.str();
        }
        return "o -";
    }

    std::vector<std::string> RunE20(const E20Run& r) {
        UseArchive(r.archive);
        SceneE20_ResetModule();
        BeginRun(r.seed);
        owner_state_.control10 = kCommandValue;
        if (r.near) StandPlayer(kOrbSpot[0], kOrbSpot[1]);
        else StandNear(false);
        Launch(&g_SceneE20HoverOrbProgram);
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            const int32_t f = frame_;
            if (r.fade >= 0 && f >= r.fade) owner_state_.control10 = kFadedValue;
            // Commands of one frame are sent in list order, before the step, so a spot, a
            // destination and a duration given for frame 10 all act in that frame's step.
            for (const Command& c : r.commands) {
                if (c.frame == f) Op(roomlibtest::kOpSend, {slot_, c.command, c.index, c.value, c.z});
            }
            Step();
            const std::string particles = EachParticle([](int, const void* data) -> std::string {
                const auto& p = *static_cast<const SceneE20Particle*>(data);
                // A flash shows only its timer; its position is not compared.
                if (p.kind == kSceneE20Flash) return "F" + std::to_string(p.timer);
                return std::string(p.kind == kSceneE20Glow ? "G" : "S") + std::to_string(p.timer) + "@" +
                       Xyz(p.position);
            });
            lines.push_back(LineHead(f) + " " + Orb() + " k " + std::to_string(g_SceneE20HoverOrbHitCooldown) +
                            " p " + particles);
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        EndRun();
        return lines;
    }
};

TEST_F(SceneTimelineTest, E18EveryFrameMatchesTheModel) {
    std::mt19937 rng(0x0E18);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(4, 200);
    const int32_t parts[] = {12, 38, 48};
    std::vector<E18Run> cases;
    std::vector<std::string> queries;
    for (const char* name : {"shell", "pulse", "wave"}) {
        for (int i = 0; i < runs; ++i) {
            // Braces evaluate their values from left to right, so the random draws come in a fixed
            // order and the seed gives the same cases on each run with the same library.
            const E18Run r{name,
                           uint32_t(pick(0, 0x7FFFFFFF)),
                           uint32_t(pick(0, 0x7FFFFFFF)),
                           parts[pick(0, 2)],
                           pick(0, 1),
                           pick(0, 3) == 0 ? -1 : pick(20, 150),
                           Archive(pick(0, 2))};
            cases.push_back(r);
            std::ostringstream q;
            // The script learns only whether there is an archive, so a partial one must give the
            // same lines as a full one.
            q << r.name << ' ' << r.seed << ' ' << r.bytes << ' ' << r.parts << ' ' << r.near << ' ' << r.mode7 << ' '
              << (r.archive == Archive::kNone ? 0 : 1) << ' ' << kFrames;
            queries.push_back(q.str());
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    int hits = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(queries[i]);
        const std::vector<std::string> lines = RunE18(cases[i]);
        // The spaces around "h 1" keep the shell's "sh" field from counting as a hit.
        for (const std::string& l : lines) hits += l.find(" h 1 ") != std::string::npos;
        ExpectModelLines(model, at, lines);
        // A fatal failure inside the helper leaves only the helper. Without this return the next
        // case would be compared from a wrong place in the model's lines.
        if (HasFatalFailure()) return;
    }
    // Lines left over mean that the script expected more than the runs gave.
    EXPECT_EQ(at, model.size());
    EXPECT_GT(hits, 0) << "no run hit the player: the runs show too little";
}

TEST_F(SceneTimelineTest, E20EveryFrameMatchesTheModel) {
    std::mt19937 rng(0x0E20);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(8, 200);
    std::vector<E20Run> cases;
    std::vector<std::string> queries;
    for (int i = 0; i < runs; ++i) {
        E20Run r{uint32_t(pick(0, 0x7FFFFFFF)), pick(0, 1), pick(0, 3) == 0 ? -1 : pick(60, 380),
                 Archive(pick(0, 2)), {}};
        if (pick(0, 1)) r.commands.push_back({0, 0, 4, 0, 0});  // no slot yet
        // A few attacks: a spot, a destination, then the duration again and
        // again so that a pause's end finds it pending.
        for (int32_t start = pick(2, 30); start < kFrames - 40; start += pick(40, 160)) {
            // One attack in eight uses index 4, which has no slot.
            const int32_t index = pick(0, 7) == 0 ? 4 : pick(0, 3);
            // x and z are drawn separately, so with a near player both match the orb's spot in
            // about 9 of 16 attacks; the others start elsewhere.
            const int32_t sx = r.near && pick(0, 3) != 0 ? kOrbSpot[0] : pick(-1500, 1500);
            const int32_t sz = r.near && pick(0, 3) != 0 ? kOrbSpot[1] : pick(-1500, 1500);
            r.commands.push_back({start, 2, index, sx, sz});
            r.commands.push_back({start, pick(0, 3) == 0 ? 1 : 3, index, pick(-1200, 1200), pick(-1200, 1200)});
            const int32_t duration = pick(0, 3) == 0 ? 0 : pick(1, 40);
            // Repeats end at most 30 frames after `start` and the next attack begins at least 40
            // after it, so attacks never overlap. The last `start` is at most 359, so the last
            // command falls at frame 389, within the run.
            for (int32_t k = 0, n = pick(0, 30); k <= n; ++k) r.commands.push_back({start + k, 4, index, duration, 0});
        }
        cases.push_back(r);
        std::ostringstream q;
        q << "orb " << r.seed << ' ' << r.near << ' ' << r.fade << ' ' << (r.archive == Archive::kNone ? 0 : 1) << ' '
          << kFrames << ' ';
        // Commands are joined by commas and their fields by colons: the one without a slot reads
        // "0:0:4:0:0".
        for (size_t k = 0; k < r.commands.size(); ++k) {
            const Command& c = r.commands[k];
            q << (k ? "," : "") << c.frame << ':' << c.command << ':' << c.index << ':' << c.value << ':' << c.z;
        }
        if (r.commands.empty()) q << '-';
        queries.push_back(q.str());
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    int strikes = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Cut short because a schedule can hold hundreds of commands.
        SCOPED_TRACE(queries[i].substr(0, 60));
        const std::vector<std::string> lines = RunE20(cases[i]);
        for (const std::string& l : lines) strikes += l.find(" h 1 ") != std::string::npos;
        ExpectModelLines(model, at, lines);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(at, model.size());
    EXPECT_GT(strikes, 0) << "no run struck the player: the runs show too little";
}

}  // namespace
}  // namespace modulestest::scenes
