// Programs 92-99 on the real process manager: when each emitter lives, the
// second particle lists the sweep emitters publish, the sparks' radii, the
// embers and trail points they leave, the anchors their first particles
// read, the flare copies, runs without a player or without the effect model,
// and the pictures of whole runs.
#include <algorithm>
#include <cmath>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "builtin_fixture.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/emitters_sweep.h"
#include "libetc/libetc.h"
#include "model_fixture.h"

namespace builtintest {
namespace {

class SweepEmitters : public BuiltinFixture {
protected:
    void SetUp() override {
        BuiltinFixture::SetUp();
        saved_model_ = D_800F32D8;
        Prepare();
    }
    void TearDown() override {
        D_800F32D8 = saved_model_;
        BuiltinFixture::TearDown();
    }

    // A fresh scene with the player 2400 units in front of the camera, a
    // depth cue under which sprites project and the library's average-depth
    // factors for models.
    void Prepare(uint32_t seed = 12345) {
        Arrange(3, kJoints, kTargets, seed);
        player_.Build(kJoints, 0, 0, 2400);
        Lumo_GteCtrlWrite(27, 0);
        Lumo_GteCtrlWrite(28, 0x01000000);
        Lumo_GteCtrlWrite(29, 0x155);
        Lumo_GteCtrlWrite(30, 0x100);
    }

    // Starts program `id` on the player, or on target 3 for program 99
    // (its sprites fall on the owner's target).
    int32_t StartOnOwner(uint32_t id) { return Start(id, id == 99 ? &enemies_[3].actor : &player_.actor); }

    // The live task running `callback`, or null.
    static const FieldFxTaskSlot* TaskOf(int32_t slot, FieldFxTaskCallback callback) {
        const FieldFxTaskContext& t = Tasks(slot);
        for (const FieldFxTaskSlot& s : t.slots)
            if (s.id != kFieldFxFreeTask && t.table->table.callbacks[s.id] == callback) return &s;
        return nullptr;
    }
    static FieldFxCallbackList* MainList(const FieldFxTaskSlot* task) {
        return reinterpret_cast<FieldFxCallbackList*>(task->end);
    }
    static FieldFxCallbackList* SecondList(const FieldFxTaskSlot* task) {
        FieldFxCallbackList* second = nullptr;
        std::memcpy(&second, task->start + 8, sizeof second);
        return second;
    }

    struct Entry {
        int index;
        int age;
        const uint8_t* data;
    };
    // The active records of a list by index.
    static std::vector<Entry> Active(const FieldFxCallbackList* list) {
        std::vector<Entry> out;
        if (list == nullptr) return out;
        const auto* base = reinterpret_cast<const uint8_t*>(list + 1);
        for (int i = 0; i < list->count; ++i) {
            const auto* e = reinterpret_cast<const FieldFxCallbackListEntry*>(base + size_t(i) * size_t(list->stride));
            if (e->active) out.push_back({i, e->age, reinterpret_cast<const uint8_t*>(e + 1)});
        }
        return out;
    }
    template <typename T>
    static const T& As(const Entry& e) {
        return *reinterpret_cast<const T*>(e.data);
    }

    // A small effect model: two crossed upright quads, both windings.
    void InstallModel() {
        modeltest::ModelSpec spec;
        spec.vertices = {{-400, -800, 0, 0}, {400, -800, 0, 0}, {-400, 0, 0, 1}, {400, 0, 0, 1},
                         {0, -800, -400, 0}, {0, -800, 400, 0}, {0, 0, -400, 1}, {0, 0, 400, 1}};
        spec.colors = {{200, 120, 40}, {60, 90, 250}};
        const std::vector<uint16_t> uv = {0x0000, 0x001F, 0x1F00, 0x1F1F};
        spec.groups[2] = {{{0, 1, 2, 3}, uv}, {{1, 0, 3, 2}, uv}, {{4, 5, 6, 7}, uv}, {{5, 4, 7, 6}, uv}};
        model_ = std::make_unique<modeltest::ModelBlock>(modeltest::Build(spec));
        D_800F32D8 = model_->model();
    }

    std::unique_ptr<modeltest::ModelBlock> model_;

private:
    FieldTexturedModel* saved_model_ = nullptr;
};

// ---- When each emitter lives ----

struct Life {
    const char* name;
    FieldFxTaskCallback callback;
    int from;  // the frame that spawns it
    int to;    // the first frame after which it is gone
};
struct ProgramLives {
    uint32_t id;
    std::vector<Life> lives;
};

// From the task scripts (spawns and waits) and the emitters' ends.
const std::vector<ProgramLives>& Lives() {
    static const std::vector<ProgramLives> table = {
        {92, {{"fan sweep", FieldFx_FanSweep, 0, 70}}},
        {93, {{"fan sweep", FieldFx_FanSweep, 0, 70}, {"glow", FieldFx_FanSweepGlow, 5, 65}}},
        // Program 94 spawns callbacks 0 and 2 only.
        {94, {{"fan sweep", FieldFx_FanSweep, 0, 70}, {"arcing", FieldFx_ArcingSparkEmitter, 3, 76}}},
        {95,
         {{"fan sweep", FieldFx_FanSweep, 0, 70},
          {"orbiting", FieldFx_OrbitingSpriteEmitter, 10, 80},
          {"glow", FieldFx_FanSweepGlow, 15, 75}}},
        {96,
         {{"vertical", FieldFx_VerticalEffectEmitter, 0, 50},
          {"glow", FieldFx_FanSweepGlow, 4, 64},
          {"burst", FieldFx_OrbitingSpriteBurst, 4, 46}}},
        {97, {{"helical", FieldFx_HelicalSpriteEmitter, 0, 70}, {"damped", FieldFx_DampedSparkEmitter, 26, 95}}},
        {98, {{"point", FieldFx_PointEmitter, 0, 70}, {"rising spin", FieldFx_RisingSpinEmitter, 4, 74}}},
        {99,
         {{"spinning model", FieldFx_SpinningModelEmitterB, 0, 70},
          {"descending", FieldFx_DescendingSpriteEmitter, 4, 74}}},
    };
    return table;
}

class SweepLives : public SweepEmitters {
public:
    void Run(bool with_player) {
        for (const ProgramLives& p : Lives()) {
            SCOPED_TRACE(testing::Message() << "program " << p.id << (with_player ? "" : " without a player"));
            Prepare();
            if (!with_player) g_PlayerEntity = nullptr;
            const int32_t slot = with_player ? StartOnOwner(p.id) : Start(p.id, nullptr);
            int last = 0;
            for (const Life& l : p.lives) last = std::max(last, l.to);
            for (int f = 0; f < last; ++f) {
                Frame();
                ASSERT_FALSE(Free(slot)) << "frame " << f;
                for (const Life& l : p.lives) {
                    const bool alive = f >= l.from && f < l.to;
                    ASSERT_EQ(TaskOf(slot, l.callback) != nullptr, alive) << l.name << " after frame " << f;
                }
            }
            // The owner lets go once its script has ended with nothing live.
            for (int f = 0; f < 4; ++f) Frame();
            EXPECT_TRUE(Free(slot));
            EXPECT_TRUE(GuardsIntact());
        }
    }
};

TEST_F(SweepLives, EachEmitterLivesFromItsSpawnToItsLastStep) { Run(true); }

// Without a player (an event room) the emitters work at the origin and end
// on time; the program 99 owner is missing too.
TEST_F(SweepLives, WithoutAPlayerTheProgramsRunAtTheOrigin) { Run(false); }

TEST_F(SweepEmitters, WithoutAPlayerTheAnchorsAreTheOrigin) {
    g_PlayerEntity = nullptr;
    g_FanSweepSparkAnchor = GteShortVector{1, 2, 3, 0};
    g_OrbitingEffectAnchor = GteShortVector{1, 2, 3, 0};
    const int32_t slot = Start(95, nullptr);
    for (int f = 0; f < 30; ++f) Frame();
    EXPECT_EQ(g_FanSweepSparkAnchor.vx, 0);
    EXPECT_EQ(g_FanSweepSparkAnchor.vy, 0);
    EXPECT_EQ(g_FanSweepSparkAnchor.vz, 0);
    EXPECT_EQ(g_OrbitingEffectAnchor.vx, 0);
    EXPECT_EQ(g_OrbitingEffectAnchor.vz, 0);
    // The sweep sparks circle the origin at their radius.
    for (const Entry& e : Active(MainList(TaskOf(slot, FieldFx_FanSweep)))) {
        const auto& s = As<FieldFxSweepSprite>(e);
        const int32_t r2 = s.x * s.x + s.z * s.z;
        EXPECT_NEAR(std::sqrt(double(r2)), s.radius, 3.0) << e.index;
    }
}

// ---- The second particle lists ----

struct SecondListCase {
    uint32_t id;
    FieldFxTaskCallback callback;
    FieldFxCallbackList** pool;
    int main_count, second_count;
    int frames;
};

TEST_F(SweepEmitters, SweepEmittersPublishTheirSecondListFromByteEight) {
    const SecondListCase cases[] = {
        {92, FieldFx_FanSweep, &g_FanSweepSparkTrailPool, 24, 18, 30},
        {95, FieldFx_OrbitingSpriteEmitter, &g_OrbitingEffectParticlePool, 12, 32, 30},
        {96, FieldFx_OrbitingSpriteBurst, &g_OrbitingEffectParticlePool, 3, 18, 20},
        {97, FieldFx_HelicalSpriteEmitter, &g_HelicalEffectParticlePool, 4, 32, 10},
    };
    for (const SecondListCase& c : cases) {
        SCOPED_TRACE(c.id);
        Prepare();
        const int32_t slot = StartOnOwner(c.id);
        for (int f = 0; f < c.frames; ++f) Frame();
        const FieldFxTaskSlot* task = TaskOf(slot, c.callback);
        ASSERT_NE(task, nullptr);
        const FieldFxCallbackList* main = MainList(task);
        const FieldFxCallbackList* second = SecondList(task);
        EXPECT_EQ(second, *c.pool);
        EXPECT_EQ(main->count, c.main_count);
        EXPECT_EQ(main->stride, 24);
        ASSERT_EQ(second->count, c.second_count);
        EXPECT_EQ(second->stride, 16);
        // Right behind the first list, and inside the task's bytes.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(second),
                  reinterpret_cast<const uint8_t*>(main) + 16 + main->count * main->stride);
        EXPECT_EQ(task->start + task->bytes,
                  reinterpret_cast<const uint8_t*>(second) + 16 + second->count * second->stride);
        const size_t in_main = Active(main).size(), in_second = Active(second).size();
        EXPECT_GT(in_main, 0u);
        EXPECT_GT(in_second, 0u);
        int others = 0;
        const FieldFxTaskContext& t = Tasks(slot);
        for (const FieldFxTaskSlot& s : t.slots)
            if (s.id != kFieldFxFreeTask && &s != task) {
                others += int(Active(reinterpret_cast<const FieldFxCallbackList*>(s.end)).size());
                if (HasSecondList(t.table->table.callbacks[s.id])) others += int(Active(SecondList(&s)).size());
            }
        EXPECT_EQ(LiveTasks(slot).particles, int(in_main + in_second) + others);
    }
}

// ---- Radii ----

// A fan-sweep spark keeps its radius until its last phase and then drifts
// out by 4 x count at every draw.
TEST_F(SweepEmitters, AFanSweepSparkGrowsItsRadiusInItsLastPhaseOnly) {
    const int32_t slot = Start(92);
    int grown = 0;
    for (int f = 0; f < 69; ++f) {
        std::map<int, FieldFxSweepSprite> before;
        std::map<int, int> age_before;
        if (const FieldFxTaskSlot* task = TaskOf(slot, FieldFx_FanSweep)) {
            for (const Entry& e : Active(MainList(task))) {
                before[e.index] = As<FieldFxSweepSprite>(e);
                age_before[e.index] = e.age;
            }
        }
        Frame();
        const FieldFxTaskSlot* task = TaskOf(slot, FieldFx_FanSweep);
        ASSERT_NE(task, nullptr);
        for (const Entry& e : Active(MainList(task))) {
            auto it = before.find(e.index);
            if (it == before.end() || e.age != age_before[e.index] + 1) continue;
            const FieldFxSweepSprite& was = it->second;
            const FieldFxSweepSprite& now = As<FieldFxSweepSprite>(e);
            if (was.phase == 2) {
                EXPECT_EQ(now.radius, was.radius + 4 * was.count) << "frame " << f;
                ++grown;
            } else if (was.phase == 0) {
                EXPECT_EQ(now.radius, 200) << "frame " << f;
            }
        }
    }
    EXPECT_GT(grown, 100);
}

// An orbiting sprite's radius follows its age only: 700 at first, shrinking
// to almost nothing, the same for every sprite of one age.
TEST_F(SweepEmitters, AnOrbitingSpriteRadiusFollowsItsAge) {
    const int32_t slot = Start(95);
    std::map<int, int> radius_at_age;
    for (int f = 0; f < 80; ++f) {
        Frame();
        const FieldFxTaskSlot* task = TaskOf(slot, FieldFx_OrbitingSpriteEmitter);
        if (task == nullptr) continue;
        for (const Entry& e : Active(MainList(task))) {
            const int r = As<FieldFxSweepSprite>(e).radius;
            auto [it, fresh] = radius_at_age.emplace(e.age, r);
            EXPECT_EQ(it->second, r) << "age " << e.age;
        }
    }
    ASSERT_EQ(radius_at_age.size(), 35u);  // ages 1 to 35 after a step
    EXPECT_EQ(radius_at_age.begin()->second, 700);
    int previous = 701;
    for (const auto& [age, r] : radius_at_age) {
        EXPECT_LE(r, previous) << age;
        previous = r;
    }
    EXPECT_LT(previous, 100);
}

// ---- Embers and trail points ----

// Embers come at random (one spark step in eight) and each lives 18 frames.
TEST_F(SweepEmitters, EmbersComeOneStepInEightAndLiveEighteenFrames) {
    const int32_t slot = Start(92);
    std::map<int, int> last_age;  // ember index -> age after the last frame
    int spark_steps = 0, embers = 0, full_runs = 0;
    for (int f = 0; f < 71; ++f) {
        Frame();
        const FieldFxTaskSlot* task = TaskOf(slot, FieldFx_FanSweep);
        if (task == nullptr) break;
        spark_steps += int(Active(MainList(task)).size());
        std::map<int, int> now;
        for (const Entry& e : Active(SecondList(task))) now[e.index] = e.age;
        for (const auto& [index, age] : now) {
            EXPECT_LE(age, 17);
            auto it = last_age.find(index);
            if (age == 0) {
                ++embers;
                // A slot is only taken again once its ember has run its 18 frames.
                if (it != last_age.end()) {
                    EXPECT_EQ(it->second, 17) << index;
                }
            } else {
                ASSERT_NE(it, last_age.end()) << index;
                EXPECT_EQ(it->second, age - 1) << index;
            }
        }
        for (const auto& [index, age] : last_age) {
            if (now.count(index) == 0) {
                EXPECT_EQ(age, 17) << "an ember ended early at frame " << f;
                ++full_runs;
            }
        }
        last_age = now;
    }
    EXPECT_GT(full_runs, 10);
    // The 18 embers are often all taken, so fewer than one step in eight
    // leaves one; never more.
    EXPECT_GT(embers * 16, spark_steps);
    EXPECT_LE(embers * 8, spark_steps + 16);
}

// Program 96's three sprites each leave a trail point every frame (its list
// of 18 holds exactly six frames of them); program 95's every third frame.
TEST_F(SweepEmitters, Program96TrailsEveryFrameAndProgram95EveryThird) {
    struct Case {
        uint32_t id;
        FieldFxTaskCallback emitter;
        int every;
    };
    for (const Case& c : {Case{95, FieldFx_OrbitingSpriteEmitter, 3}, Case{96, FieldFx_OrbitingSpriteBurst, 1}}) {
        SCOPED_TRACE(c.id);
        Prepare();
        const int32_t slot = Start(c.id);
        int frames_with_trail = 0, frames_with_sprites = 0;
        for (int f = 0; f < 80; ++f) {
            Frame();
            const FieldFxTaskSlot* task = TaskOf(slot, c.emitter);
            if (task == nullptr) continue;
            int stepped = 0;
            for (const Entry& e : Active(MainList(task)))
                if ((e.age - 1) % c.every == 0) ++stepped;
            // Sprites that ended in this step left their point too.
            int fresh = 0;
            for (const Entry& e : Active(SecondList(task)))
                if (e.age == 0) ++fresh;
            EXPECT_GE(fresh, stepped) << "frame " << f;
            if (!Active(MainList(task)).empty()) {
                ++frames_with_sprites;
                if (fresh > 0) ++frames_with_trail;
            }
            if (c.id == 96) {
                EXPECT_LE(Active(SecondList(task)).size(), 18u);
                if (!Active(MainList(task)).empty()) {
                    EXPECT_EQ(fresh, 3) << "frame " << f;
                }
            }
        }
        if (c.every == 1) {
            EXPECT_EQ(frames_with_trail, frames_with_sprites);
        } else {
            EXPECT_NEAR(frames_with_trail * 3, frames_with_sprites, 4);
        }
    }
}

// ---- Anchors ----

// Sprites and flares made at an emitter's first step, before its first draw
// has placed the anchor, circle the player (or fall on the owner's target),
// not where an earlier effect left the anchor.
TEST_F(SweepEmitters, ParticlesMadeBeforeTheFirstDrawCircleTheirOwnAnchor) {
    struct Case {
        uint32_t id;
        FieldFxTaskCallback emitter;
        int frame;              // the frame that spawns it
        GteShortVector centre;  // where its particles gather
        int reach;              // how far from it they may stand
    };
    const Case cases[] = {
        {95, FieldFx_OrbitingSpriteEmitter, 10, {0, 0, 2400, 0}, 704},
        {97, FieldFx_HelicalSpriteEmitter, 0, {0, 0, 2400, 0}, 704},
        {98, FieldFx_PointEmitter, 0, {0, 0, 2400, 0}, 0},
        {99, FieldFx_SpinningModelEmitterB, 0, {0, 0, 3000, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Prepare();
        for (GteShortVector* a : {&g_FanSweepSparkAnchor, &g_OrbitingEffectAnchor, &g_VerticalEffectAnchor,
                                  &g_HelicalEffectAnchor, &g_SpinningModelAnchorA, &g_SpinningModelAnchorB}) {
            *a = GteShortVector{20000, -9000, -20000, 0};
        }
        const int32_t slot = StartOnOwner(c.id);
        for (int f = 0; f <= c.frame; ++f) Frame();
        const FieldFxTaskSlot* task = TaskOf(slot, c.emitter);
        ASSERT_NE(task, nullptr);
        const std::vector<Entry> made = Active(MainList(task));
        ASSERT_FALSE(made.empty());
        for (const Entry& e : made) {
            const bool flare = c.id >= 98;
            const int x = flare ? As<FieldFxModelFlare>(e).x : As<FieldFxSweepSprite>(e).x;
            const int z = flare ? As<FieldFxModelFlare>(e).z : As<FieldFxSweepSprite>(e).z;
            EXPECT_LE(std::abs(x - c.centre.vx), c.reach) << e.index;
            EXPECT_LE(std::abs(z - c.centre.vz), c.reach) << e.index;
        }
        if (c.id == 95 || c.id == 97) {
            FieldFxCallbackList* trail = SecondList(task);
            for (const Entry& e : Active(trail)) {
                EXPECT_LE(std::abs(As<FieldFxTrailPoint>(e).x - c.centre.vx), c.reach + 4) << e.index;
            }
        }
    }
}

// ---- Flares ----

// A copy starts at its lead's place, brightness, scale and angle (then
// turns by 3 a frame and fades by a quarter).
TEST_F(SweepEmitters, AFlareCopyStartsAtItsLeadsAngle) {
    const int32_t slot = Start(98);
    int checked = 0;
    std::map<int, int> age_before;
    for (int f = 0; f < 60; ++f) {
        Frame();
        const FieldFxTaskSlot* task = TaskOf(slot, FieldFx_PointEmitter);
        if (task == nullptr) break;
        const std::vector<Entry> all = Active(MainList(task));
        std::map<int, int> ages;
        for (const Entry& e : all) ages[e.index] = e.age;
        const std::map<int, int> was = age_before;
        age_before = ages;
        for (const Entry& c : all) {
            const auto& copy = As<FieldFxModelFlare>(c);
            // Only copies made in this frame.
            auto it = was.find(c.index);
            if (copy.copy == 0 || c.age > 1 || (it != was.end() && it->second == c.age - 1)) continue;
            const FieldFxModelFlare* lead = nullptr;
            for (const Entry& l : all)
                if (As<FieldFxModelFlare>(l).copy == 0 && As<FieldFxModelFlare>(l).scale == copy.scale)
                    lead = &As<FieldFxModelFlare>(l);
            if (lead == nullptr) {
                // Left by a lead in its last step.
                EXPECT_EQ(copy.scale, 23 * 4096 / 24) << "frame " << f;
                continue;
            }
            // Stepped once already when it landed behind its lead.
            EXPECT_EQ(copy.angle, int16_t(lead->angle + 3 * c.age)) << "frame " << f;
            EXPECT_EQ(copy.x, lead->x);
            EXPECT_EQ(copy.y, lead->y);
            EXPECT_EQ(copy.z, lead->z);
            EXPECT_EQ(copy.brightness, c.age == 0 ? lead->brightness : lead->brightness * 3 / 4);
            ++checked;
        }
    }
    EXPECT_GE(checked, 40);
}

// Without the effect model the flares run on and draw nothing; with it they
// draw it in their own colours and give the model its colours back.
TEST_F(SweepEmitters, WithoutTheEffectModelTheFlaresRunOnUndrawn) {
    for (uint32_t id : {98u, 99u}) {
        SCOPED_TRACE(id);
        std::string lives[2];
        uint32_t rand_after[2] = {};
        size_t packets[2] = {};
        for (int with_model = 0; with_model < 2; ++with_model) {
            Prepare();
            const int32_t slot = StartOnOwner(id);
            D_800F32D8 = nullptr;
            std::vector<uint8_t> colours_before;
            if (with_model) {
                InstallModel();
                colours_before = model_->copy();
            }
            for (int f = 0; f < 80 && !Free(slot); ++f) {
                Frame();
                packets[with_model] += ReadPackets(0).size();
                const TaskCounts c = LiveTasks(slot);
                lives[with_model] += std::to_string(c.tasks) + "/" + std::to_string(c.particles) + " ";
            }
            rand_after[with_model] = Lumo_RandState();
            EXPECT_TRUE(Free(slot));
            EXPECT_TRUE(GuardsIntact());
            if (with_model) {
                // Its scroll was set to (0, 0) and its colours restored.
                EXPECT_EQ(model_->copy(), colours_before);
            }
        }
        EXPECT_EQ(lives[0], lives[1]);
        EXPECT_EQ(rand_after[0], rand_after[1]);
        EXPECT_GT(packets[1], packets[0] + 100);
    }
}

// ---- Whole runs ----

// 150 frames of each program under a fixed seed, the flares with a model:
// every frame's ordering table folded into one hash.
TEST_F(SweepEmitters, PicturesOfWholeRuns) {
    struct Case {
        uint32_t id;
        uint64_t hash;
    };
    const Case cases[] = {
        {92, 0x425823b931dde3a3ull}, {93, 0xeec2a87d1fd1a008ull}, {94, 0x674f3be7b957fed7ull},
        {95, 0xe75b55bfd293819full}, {96, 0xfb93d5ad9d59582aull}, {97, 0x753416e60269ef86ull},
        {98, 0xc663ac939b002de1ull}, {99, 0xec910533131dcc3cull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Prepare(777);
        const int32_t slot = StartOnOwner(c.id);
        InstallModel();
        uint64_t h = 1469598103934665603ull;
        for (int f = 0; f < 150; ++f) {
            Frame();
            h = (h ^ TableHash()) * 1099511628211ull;
        }
        EXPECT_TRUE(Free(slot));
        EXPECT_TRUE(GuardsIntact());
        EXPECT_EQ(h, c.hash) << std::hex << h;
    }
}

}  // namespace
}  // namespace builtintest
