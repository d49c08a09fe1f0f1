// Scene E19 against an independent integer model (e19_model.py): over random
// enemy animations, player paths, command values around 1000000, links and
// stops, every frame of the grab class (signal, step, hold, the player's
// place, the throw's hit, the battle's move lock, the enemy's action byte and
// frame); and over random seeds, player places and rooms with or without an
// archive, every frame of the blast, the spin rays and homing fireballs, the
// ember flare, orbit trail, glint ribbon, twin glow and jitter sparks (live
// tasks, hits, the owner's counter, table sounds, live particles by kind and
// place, the frame the program ends).
#include <random>
#include <sstream>

#include "e19_world.h"
#include "long_runs.h"
#include "model_query.h"
#include "room_lib/room_lib.h"

namespace modulestest::e19test {
namespace {

// Checks two parts of the scene by replaying random cases and comparing text logs. Each test first
// draws all its cases and writes each as a query line, then sends the whole batch to the Python
// model in one call. It then replays the cases in the same order through RunGrab or RunProgram,
// which log one line per frame and a closing "end" line. A cursor shared by all cases walks the
// model's reply, so case order, line format and frame limits must agree on both sides.
constexpr char kModel[] = "tests/modules/e19_model.py";
constexpr int32_t kGrabFrames = 160;
constexpr int32_t kProgramFrames = 400;

// At frame w the enemy gets mode 16 and action l1, at frame s mode m2 and action l2. The command
// value is cv before frame c and cv2 from then on. Health is zero from frame h, the link is sent
// at k and the stop at t; -1 in any of these three means it does not happen.
struct GrabRun {
    int32_t w, l1, s, m2, l2, px, pz, dx, dz, pmode, cv, c, cv2, h, k, t;
};

struct ProgramRun {
    std::string name;
    uint32_t seed;
    // From frame drop the command value is 10; -1 leaves it alone, since no frame has that number.
    int32_t archive, px, pz, drop;
};

class E19ModelTest : public E19World {
protected:
    // Turns the grab's current step callback into the word logged for it. A callback not listed
    // here shows as "?", so a new step needs its own word here and in the model.
    std::string StepName(int32_t slot) {
        const RoomStep cb = RoomEnt_State<SceneGrabControl>(RoomEnt_Of(Slot(slot)))->sub.cb;
        if (cb == &RoomLib_GrabAwaitStance__scene_e19_cruiser) return "await";
        if (cb == &RoomLib_GrabOnApproach__scene_e19_cruiser) return "approach";
        if (cb == &SceneE19_GrabSequence) return "hold";
        if (cb == &SceneE19_RunAfterFrame37) return "miss";
        return "?";
    }

    // Plays one case and returns its log. All inputs for a frame are set before Frame() runs, and
    // the line is written after it, so each line shows the result of that same frame's inputs. The
    // closing line is "end -1" if the grab outlasts kGrabFrames.
    std::vector<std::string> RunGrab(const GrabRun& r) {
        Bind(kGrabId, &g_SceneE19GrabClass);
        // The link sends this variable's address, so the log shows -5 until something is written
        // through it.
        int32_t signal = -5;
        uint8_t action = 1;
        owner_state_.action_state = &action;
        owner_.mode = 2;
        owner_.anim.fixed = owner_.anim_prev = 0;
        g_FieldMoveLock = 0;
        Core().curHP = kPlayerHp;
        player_.mode = uint8_t(r.pmode);
        player_.flags = 0;
        int32_t px = r.px, pz = r.pz;
        const int32_t slot = Start(kGrabId);
        std::vector<std::string> lines;
        for (int32_t f = 0; f < kGrabFrames; ++f) {
            if (f == r.k) Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&signal), 0, 0);
            const bool stopping = f == r.t;
            if (stopping) Op(roomlibtest::kOpStop, {slot});
            // A new animation starts at frame 0 with its previous position at -0x10000, one whole
            // frame earlier in 16.16. Advance() is skipped here, otherwise frame 0 would never be
            // seen.
            if (f == r.w || f == r.s) {
                owner_.mode = uint8_t(f == r.w ? 16 : r.m2);
                owner_.action = uint8_t(f == r.w ? r.l1 : r.l2);
                owner_.anim_prev = -0x10000;
                owner_.anim.fixed = 0;
            } else {
                Advance();
            }
            owner_state_.control10 = f < r.c ? r.cv : r.cv2;
            // Without the r.h >= 0 test, -1 would count as already reached and health would be
            // zero from frame 0.
            Core().curHP = (r.h >= 0 && f >= r.h) ? 0 : kPlayerHp;
            // The path is relative: each free frame adds dx and dz to wherever the player now
            // stands, so after a release the walk goes on from there. While held, the player's
            // place is left to the grab.
            if (!Held()) {
                px = (player_.pos_x >> 16) + r.dx;
                pz = (player_.pos_z >> 16) + r.dz;
                player_.pos_x = px << 16;
                player_.pos_z = pz << 16;
            }
            // Cleared before every frame, so that "hit" reports this frame's hit and not an
            // earlier one.
            player_state_.flags &= ~0x4000;
            if (!stopping) Frame();
            // The stop frame counts as the end without running Frame(), and its line has "-" and 0
            // in place of the step and the grabbed flag.
            const bool ended = stopping || Slot(slot)->state != PM_STATE_RUNNING;
            const auto* c = RoomEnt_State<SceneGrabControl>(RoomEnt_Of(Slot(slot)));
            std::ostringstream line;
            line << "f " << f << " s " << signal << " st " << (stopping ? "-" : StepName(slot)) << " h "
                 << int(stopping ? 0 : c->grabbed) << " x " << (player_.pos_x >> 16) << " z "
                 << (player_.pos_z >> 16) << " hit " << ((player_state_.flags & 0x4000) ? 1 : 0) << " l "
                 << (MoveLocked() ? 1 : 0) << " a " << int(action) << " af " << owner_.anim.parts.frame;
            lines.push_back(line.str());
            if (ended) {
                lines.push_back("end " + std::to_string(f));
                if (!stopping) Frame(), Frame();
                // The pointer leads to a local of this function, so it must be cleared on both
                // ways out.
                owner_state_.action_state = nullptr;
                return lines;
            }
        }
        lines.push_back("end -1");
        // A grab still running at the limit is stopped here, so it can't run on into the next case
        // with the address of the dead local signal.
        Op(roomlibtest::kOpStop, {slot});
        owner_state_.action_state = nullptr;
        return lines;
    }

    // Logs live particles as kind:x:y:z. The program's name, and for homing also the id, decides
    // which type the raw data is cast to, so a wrong pairing would read the wrong layout. Spin
    // rays give only their state, as "r0", while fireballs give state and place after an "f".
    std::string Particles(const std::string& name) {
        return EachParticle([&name](int id, const void* data) {
            int32_t kind, x, y, z;
            if (name == "homing" && id == 1) return "r" + std::to_string(static_cast<const SceneSpinRay*>(data)->state);
            if (name == "homing") {
                const auto* p = static_cast<const SceneE19HomingParticle*>(data);
                return "f" + std::to_string(p->state) + ":" + std::to_string(p->position.vx) + ":" +
                       std::to_string(p->position.vy) + ":" + std::to_string(p->position.vz);
            }
            if (name == "blast") {
                const auto* s = static_cast<const SceneE19Effect*>(data);
                // The casts print each coordinate as signed 16 bits whatever the field's width:
                // 65000 would show as -536.
                kind = s->state, x = int16_t(s->x), y = int16_t(s->y), z = int16_t(s->z);
            } else if (name == "jitter") {
                const auto* p = static_cast<const RoomJitterSpark*>(data);
                kind = p->state, x = p->x, y = p->y, z = p->z;
            } else {
                // The ember and orbit particles share the sparks' place and
                // kind.
                const auto* p = static_cast<const RoomAttackParticle*>(data);
                kind = p->state, x = p->x, y = p->y, z = p->z;
            }
            return std::to_string(kind) + ":" + std::to_string(x) + ":" + std::to_string(y) + ":" +
                   std::to_string(z);
        });
    }

    std::vector<std::string> RunProgram(const ProgramRun& r) {
        archive_ = roomlibtest::AttackArchive();
        archive_.Sounds({1507, 1508, 1509, 1510});
        g_GameState.loaded_scene_archive = r.archive ? archive_.data() : nullptr;
        SceneE19_ResetModule();
        BeginRun(r.seed);
        owner_state_.control10 = kCommandValue;
        PlacePlayer(r.px, r.pz);
        const std::string& n = r.name;
        // Any name not listed falls through to the jitter program, so a new name in the test's
        // list also needs a branch here.
        const FieldFxTaskProgram* program = n == "blast"   ? &g_SceneE19BlastProgram
                                            : n == "homing" ? &g_SceneE19HomingProgram
                                            : n == "ember"  ? &g_SceneE19EmberProgram
                                            : n == "orbit"  ? &g_SceneE19OrbitProgram
                                            : n == "glint"  ? &g_SceneE19GlintRibbonProgram
                                            : n == "twin"   ? &g_SceneE19TwinGlowProgram
                                                            : &g_SceneE19JitterSparkProgram;
        Launch(program, {1, 0, 0, 0});
        std::vector<std::string> lines;
        while (frame_ < kProgramFrames && Running()) {
            // Step() moves frame_ on, so the number is kept first for the log line. For the same
            // reason the closing line uses frame_ - 1: a program whose last step was frame 103
            // leaves frame_ at 104.
            const int32_t f = frame_;
            if (f == r.drop) owner_state_.control10 = 10;
            Step();
            lines.push_back(LineHead(f, {1503, 1504, 1505, 1506}) + " p " + Particles(n));
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        EndRun();
        return lines;
    }
};

TEST_F(E19ModelTest, GrabMatchesTheModelFrameByFrame) {
    // The seed is fixed, but the draws depend on their order: an added or moved pick changes every
    // case after it.
    std::mt19937 rng(0xE19);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(40, 200);
    const auto j = EnemyModel::JointPoint(11);
    // Mode 13 fills three of the six places, so half the runs draw it for the second animation.
    const uint8_t modes[] = {12, 13, 13, 13, 16, 2};
    std::vector<GrabRun> cases;
    std::vector<std::string> queries;
    for (int i = 0; i < runs; ++i) {
        GrabRun r{};
        r.w = pick(0, 3);
        r.l1 = pick(12, 60);
        // The second animation starts at frame 73 at the latest, which leaves at least 87 of the
        // 160 frames to follow it.
        r.s = r.w + pick(5, 70);
        r.m2 = modes[pick(0, 5)];
        r.l2 = pick(8, 40);
        r.px = j[0] + pick(-420, 420);
        r.pz = j[2] + pick(-420, 420);
        r.dx = pick(-40, 40);
        r.dz = pick(-40, 40);
        r.pmode = pick(0, 4) == 0 ? pick(17, 18) : 1;
        r.cv = pick(0, 3) == 0 ? pick(999998, 1000002) : kCommandValue;
        r.c = pick(0, 90);
        r.cv2 = pick(0, 2) == 0 ? pick(999999, 1000001) : kCommandValue;
        r.h = pick(0, 3) == 0 ? pick(0, 90) : -1;
        r.k = pick(0, 4) == 0 ? -1 : pick(0, 8);
        // One run in five has a stop. If the grab ends by itself before frame t, the stop is never
        // sent.
        r.t = pick(0, 4) == 0 ? pick(0, 120) : -1;
        cases.push_back(r);
        std::ostringstream q;
        // The model receives the sixteen fields in the order GrabRun declares them, then the frame
        // limit.
        q << "grab " << r.w << ' ' << r.l1 << ' ' << r.s << ' ' << r.m2 << ' ' << r.l2 << ' ' << r.px << ' ' << r.pz
          << ' ' << r.dx << ' ' << r.dz << ' ' << r.pmode << ' ' << r.cv << ' ' << r.c << ' ' << r.cv2 << ' ' << r.h
          << ' ' << r.k << ' ' << r.t << ' ' << kGrabFrames;
        queries.push_back(q.str());
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(queries[i]);
        // RunGrab reads the starting place from the player, not from the case, so this must come
        // first. Its first free frame already moves: a start at x 100 with dx 7 runs frame 0 at
        // 107.
        PlacePlayer(cases[i].px, cases[i].pz);
        ExpectModelLines(model, at, RunGrab(cases[i]));
        // A fatal failure in the helper only leaves the helper. Going on would compare later cases
        // from a cursor that may be out of step.
        if (HasFatalFailure()) return;
    }
    // Lines left over mean the model logged more than the runs did.
    EXPECT_EQ(at, model.size());
}

TEST_F(E19ModelTest, ProgramsMatchTheModelFrameByFrame) {
    std::mt19937 rng(0xE190);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int runs = vntest::LongRunCases(5, 200);
    const int32_t ox = roomlibtest::kOwnerPos[0] >> 16, oz = roomlibtest::kOwnerPos[2] >> 16;
    std::vector<ProgramRun> cases;
    std::vector<std::string> queries;
    for (const char* name : {"blast", "homing", "ember", "orbit", "glint", "twin", "jitter"}) {
        for (int i = 0; i < runs; ++i) {
            // Braces evaluate left to right, so the seed is always drawn before the archive flag.
            ProgramRun r{name, uint32_t(pick(0, 0x7FFFFFFF)), pick(0, 1), 0, 0, -1};
            // The blast's player stands around its bands, the fireballs' around
            // the distance that flattens their launch; the others anywhere.
            const int32_t d = r.name == "blast" ? pick(0, 2600) : r.name == "homing" ? pick(0, 3800) : pick(0, 3000);
            // A full turn is 4096 steps and the sine and cosine are scaled by 4096. With d 1000
            // and a 1024, the cosine is 0 and the sine 4096, which puts the player 1000 along z
            // from the centre.
            const int32_t a = pick(0, 4095);
            const auto launch = EnemyModel::JointPoint(0);
            const int32_t cx = r.name == "homing" ? launch[0] : ox, cz = r.name == "homing" ? launch[2] - 500 : oz;
            r.px = cx + d * rcos(a) / 4096;
            r.pz = cz + d * rsin(a) / 4096;
            // Only jitter cases draw a drop frame; a quarter of them keep -1 and so never lose the
            // command value.
            if (r.name == "jitter") r.drop = pick(0, 3) == 0 ? -1 : pick(0, 120);
            cases.push_back(r);
            std::ostringstream q;
            // The player's place is sent already worked out, so the model need not repeat the
            // trigonometry or its rounding.
            q << r.name << ' ' << r.seed << ' ' << r.archive << ' ' << r.px << ' ' << r.pz << ' ' << ox << ' ' << oz
              << ' ' << r.drop << ' ' << kProgramFrames;
            queries.push_back(q.str());
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(queries[i]);
        ExpectModelLines(model, at, RunProgram(cases[i]));
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace modulestest::e19test
