// Programs 105-107 on the real task runtime: the order the scripts start
// their emitters in, the converging sprites' glide and flicker, the flash's
// screen tint and model, the transformation's joint glows and fade, the
// player's missing joints, no player and no flash model, and each program's
// ordering tables over 150 frames.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "builtin_fixture.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/emitters_converging.h"
#include "fieldfx/effect_models.h"
#include "lumo/gte.h"
#include "model_fixture.h"

namespace builtintest {
namespace {

// The player's model stands this far in front of the camera.
constexpr int32_t kPlayerZ = 2400;

// A flat square of two faces (one each way round, so one always faces the
// camera) in one colour.
std::vector<uint8_t> FlashModelBytes() {
    modeltest::ModelSpec square;
    square.vertices = {{-300, -300, 0, 0}, {300, -300, 0, 0}, {-300, 300, 0, 0}, {300, 300, 0, 0}};
    square.colors = {{90, 60, 30}};
    square.groups[2] = {{{0, 1, 2, 3}, {0x0000, 0x001F, 0x1F00, 0x1F1F}},
                        {{1, 0, 3, 2}, {0x001F, 0x0000, 0x1F1F, 0x1F00}}};
    return modeltest::Build(square);
}

class ConvergingTest : public BuiltinFixture {
protected:
    void SetUp() override {
        BuiltinFixture::SetUp();
        saved_model_ = g_FieldFxModel83ACD504;
        // A depth cue that leaves MAC0 non-zero, so sprites are linked, and
        // the models' average-depth factor, as the field sets them.
        Lumo_GteCtrlWrite(27, 0);
        Lumo_GteCtrlWrite(28, 0x01000000);
        Lumo_GteCtrlWrite(29, modeltest::kZsf3);
        // The process manager loads the camera's screen offset around every
        // pass.
        g_GeomScroll.position.screenOffsetX = 160;
        g_GeomScroll.position.screenOffsetY = 112;
        Place(kJoints);
    }

    void TearDown() override {
        g_FieldFxModel83ACD504 = saved_model_;
        FieldFx_ModelSetTexture(0, 0);
        FieldFx_ModelSetSemiTrans(0);
        FieldFx_ModelSetDepthBias(0);
        BuiltinFixture::TearDown();
    }

    // Fresh banks and seed with a player of `joints` joints in view.
    void Place(int joints, uint32_t seed = 12345) {
        Arrange(3, joints, kTargets, seed);
        // Exactly `joints` matrices, so a read past them is caught.
        std::vector<RenderMatrix>().swap(player_.matrices);
        player_.Build(joints, 0, 0, kPlayerZ);
    }

    // The running task of callback `id`, or null.
    static FieldFxTaskSlot* Task(int32_t slot, int id) {
        for (FieldFxTaskSlot& s : Tasks(slot).slots)
            if (s.id == id) return &s;
        return nullptr;
    }

    // "id@age" of every running task, in slot order.
    static std::string Running(int32_t slot) {
        std::string out;
        for (const FieldFxTaskSlot& s : Tasks(slot).slots)
            if (s.id != kFieldFxFreeTask) out += (out.empty() ? "" : " ") + std::to_string(s.id) + "@" + std::to_string(s.age);
        return out;
    }

    // The active particles of a task's list, in list order.
    template <typename T>
    static std::vector<T*> Particles(const FieldFxTaskSlot* task) {
        std::vector<T*> out;
        if (task == nullptr || task->end == nullptr) return out;
        auto* list = reinterpret_cast<FieldFxCallbackList*>(task->end);
        auto* base = reinterpret_cast<uint8_t*>(list + 1);
        for (int i = 0; i < list->count; ++i) {
            auto* entry = reinterpret_cast<FieldFxCallbackListEntry*>(base + size_t(i) * size_t(list->stride));
            if (entry->active) out.push_back(reinterpret_cast<T*>(entry + 1));
        }
        return out;
    }

    GteShortVector Joint(int j) const {
        const RenderMatrix& m = player_.matrices[size_t(j)];
        return GteShortVector{int16_t(m.translation[0]), int16_t(m.translation[1]), int16_t(m.translation[2]), 0};
    }

    // The colours of the whole-screen tiles at ordering entry 8 in this
    // frame.
    std::vector<uint32_t> ScreenTints() const {
        std::vector<uint32_t> out;
        for (const packetdecode::Packet& p : ReadPackets(0))
            if (!p.draw_mode() && p.code() >= 0x60 && p.code() <= 0x63 && p.entry == 8 && p.w() == 320)
                out.push_back(p.colour());
        return out;
    }

    FieldTexturedModel* saved_model_ = nullptr;
};

bool Same(const GteShortVector& a, const GteShortVector& b) { return a.vx == b.vx && a.vy == b.vy && a.vz == b.vz; }

std::string Text(const GteShortVector& v) {
    return "(" + std::to_string(v.vx) + ", " + std::to_string(v.vy) + ", " + std::to_string(v.vz) + ")";
}

// Which emitter each program runs when: 105 starts its converging sprites
// and only 46 frames later the ring glow, 106 its three emitters at 0, 88
// and 93, and 107 waits two frames before its only emitter.
TEST_F(ConvergingTest, ScriptsStartTheirEmittersInOrder) {
    struct Case {
        uint32_t id;
        std::map<int, std::string> running;  // after frame f
    };
    const Case cases[] = {
        {105, {{0, "1@1"}, {45, "1@46"}, {46, "1@47 0@1"}, {110, "1@111"}, {139, "1@140"}, {140, ""}}},
        {106, {{0, "0@1"}, {85, "0@86"}, {86, ""}, {88, "1@1"}, {93, "1@6 2@1"}, {95, "1@8 2@3"}}},
        {107, {{0, ""}, {1, ""}, {2, "0@1"}}},
    };
    for (const Case& c : cases) {
        Place(kJoints);
        const int32_t slot = Start(c.id);
        const int last = c.running.rbegin()->first;
        for (int f = 0; f <= last; ++f) {
            Frame();
            const auto want = c.running.find(f);
            if (want != c.running.end()) {
                EXPECT_EQ(Running(slot), want->second) << c.id << " frame " << f;
            }
        }
    }
}

// Eight joint glows, one every fourth frame of the emitter on the listed
// joints; from age 32 the intensity falls by 2 a frame, reaches 0 at age 111
// and the emitter ends there with every particle still alive until then.
TEST_F(ConvergingTest, TransformationGlowsAppearFourFramesApartAndFadeOutTogether) {
    const int32_t slot = Start(107);
    std::vector<int> glow_counts;  // after the step of each age
    std::vector<int> intensities;  // as drawn at each age
    int last_particles = 0;
    int ended_at = -1;
    bool started = false;
    for (int f = 0; f < 200; ++f) {
        Frame();
        const FieldFxTaskSlot* task = Task(slot, 0);
        if (task == nullptr) {
            if (started) {
                ended_at = int(glow_counts.size());
                break;
            }
            continue;
        }
        started = true;
        const int age = task->age - 1;
        ASSERT_EQ(age, int(glow_counts.size()));
        intensities.push_back(age == 0 ? 160 : g_FadeEmitterIntensity);  // no draw in the frame it starts
        int glows = 0;
        std::vector<int16_t> joints;
        const auto particles = Particles<FieldFadeParticle>(task);
        for (const FieldFadeParticle* p : particles) {
            if (p->kind != FIELDFX_FADE_JOINT_GLOW) continue;
            ++glows;
            joints.push_back(p->joint);
            EXPECT_TRUE(Same(GteShortVector{p->x, p->y, p->z, 0}, Joint(p->joint))) << "joint " << p->joint;
        }
        glow_counts.push_back(glows);
        last_particles = int(particles.size());
        if (age == 28) {
            std::sort(joints.begin(), joints.end());
            EXPECT_EQ(joints, (std::vector<int16_t>{1, 2, 5, 13, 16, 23, 26, 28}));
        }
    }
    ASSERT_EQ(ended_at, 111);
    for (int age = 0; age < int(glow_counts.size()); ++age) {
        EXPECT_EQ(glow_counts[size_t(age)], std::min(age / 4 + 1, 8)) << "age " << age;
        EXPECT_EQ(intensities[size_t(age)], age <= 32 ? 160 : 160 - 2 * (age - 32)) << "age " << age;
    }
    EXPECT_GT(last_particles, 8);  // sparks and drifts too, up to the end
    EXPECT_EQ(LiveTasks(slot).particles, 0);
    Frame();
    EXPECT_TRUE(Free(slot) || State(slot) == PM_STATE_END_REQUESTED);
    EXPECT_TRUE(GuardsIntact());
}

// The first converging sprite: 52 frames gliding (its stored point only
// rising, 2 a frame), 12 frames flickering where it rose to, 12 at each of
// three points within 200 of the converging point, then gone. Sprites still
// running when the emitter ends at age 140 vanish with it.
TEST_F(ConvergingTest, ConvergingSpriteGlidesThenFlickersAtFourPoints) {
    const int32_t slot = Start(105);
    Frame();  // the emitter's age 0: no sprite yet
    Frame();  // age 1: the first sprite
    const FieldFxTaskSlot* task = Task(slot, 1);
    ASSERT_NE(task, nullptr);
    auto sprites = Particles<FieldConvergingSprite>(task);
    ASSERT_EQ(sprites.size(), 1u);
    FieldConvergingSprite* s = sprites[0];
    const auto* head = reinterpret_cast<FieldFxCallbackListEntry*>(s) - 1;
    const GteShortVector spawn{s->x, s->y, s->z, 0};
    EXPECT_EQ(spawn.vy, 0);
    EXPECT_LE(std::abs(spawn.vx), 350);
    EXPECT_LE(std::abs(spawn.vz - kPlayerZ), 350);

    int gliding = 0;
    std::vector<std::pair<GteShortVector, int>> stays;  // flicker points and frames at each
    int draws = 0;
    while (head->active != 0 && draws < 400) {
        const uint16_t phase = s->phase;
        const GteShortVector before{s->x, s->y, s->z, 0};
        Frame();
        ++draws;
        if (phase == 0) {
            ++gliding;
            EXPECT_EQ(before.vy, spawn.vy - 2 * (gliding - 1));
            EXPECT_EQ(before.vx, spawn.vx);
            continue;
        }
        if (stays.empty() || !Same(stays.back().first, before)) stays.push_back({before, 0});
        ++stays.back().second;
    }
    EXPECT_EQ(gliding, 52);
    ASSERT_EQ(stays.size(), 4u);
    EXPECT_TRUE(Same(stays[0].first, GteShortVector{spawn.vx, int16_t(spawn.vy - 104), spawn.vz, 0}))
        << Text(stays[0].first);
    for (size_t k = 0; k < stays.size(); ++k) EXPECT_EQ(stays[k].second, 12) << "point " << k;
    const GteShortVector point{0, -550, kPlayerZ, 0};
    EXPECT_TRUE(Same(g_ConvergingSpriteAnchor, point));
    for (size_t k = 1; k < stays.size(); ++k) {
        EXPECT_LE(std::abs(stays[k].first.vx - point.vx), 200) << k;
        EXPECT_LE(std::abs(stays[k].first.vy - point.vy), 200) << k;
        EXPECT_LE(std::abs(stays[k].first.vz - point.vz), 200) << k;
    }
    EXPECT_EQ(draws, 100);

    // Run on to the emitter's end: the late sprites are cut short with it.
    while (Task(slot, 1) != nullptr && Task(slot, 1)->age < 140) Frame();
    ASSERT_NE(Task(slot, 1), nullptr);
    EXPECT_GT(Particles<FieldConvergingSprite>(Task(slot, 1)).size(), 0u);
    Frame();
    EXPECT_EQ(Task(slot, 1), nullptr);
    EXPECT_EQ(LiveTasks(slot).particles, 0);
}

// The flicker colour is one word (random blue, h in green and red) read as
// r, g, b: a negative h fills green and blue.
TEST_F(ConvergingTest, FlickerColourOfNegativeHeightFillsGreenAndBlue) {
    struct Case {
        int age;
        int h;  // rsin(age x 2048 / 12) / 32
    };
    const Case cases[] = {{3, 90}, {6, 128}, {12, 0}, {15, -90}, {18, -128}};
    g_FieldFxSpriteParams = RenderEffectParameters{};
    FieldFx_SetSpriteParams(32, 2, 32, 1, 1, 1, 0, 0, 16);
    for (const Case& c : cases) {
        ASSERT_EQ(rsin(c.age * 2048 / 12) / 32, c.h) << c.age;
        ClearTables();
        g_DrawPacketOffset = 0;
        FieldConvergingSprite s{0, -500, kPlayerZ, 0, 1, 3, 0, 0};
        g_FieldFxCurrentAge = c.age;
        Lumo_Srand(77);
        const int blue = Lumo_Rand() & 15;
        Lumo_Srand(77);
        FieldFx_ConvergingSprite(FIELDFX_TASK_DRAW, &s, 0);
        const auto packets = ReadPackets(0);
        ASSERT_FALSE(packets.empty()) << c.age;
        const uint32_t want = c.h >= 0 ? uint32_t(c.h | c.h << 8 | blue << 16) : uint32_t((c.h & 255) | 0xFFFF00);
        for (const packetdecode::Packet& p : packets) {
            if (p.draw_mode()) continue;
            EXPECT_EQ(p.colour(), want) << "age " << c.age;
        }
    }
}

// The flash tints the whole screen while young only: grey at age 0, then
// yellow (255, 255, 160) fading by a quarter a frame to nothing at age 5.
// The script steps a new emitter in the frame that starts it, so its first
// draw is at age 1.
TEST_F(ConvergingTest, FlashTintsTheScreenWhileYoungOnly) {
    const int32_t slot = Start(106);
    std::map<int, std::vector<uint32_t>> tints;  // flash age -> tint colours drawn
    for (int f = 0; f < 130; ++f) {
        const FieldFxTaskSlot* flash = Task(slot, 1);
        const int age = flash != nullptr ? flash->age : -1;
        Frame();
        for (uint32_t c : ScreenTints()) tints[age].push_back(c);
    }
    const std::map<int, uint32_t> yellow = {{1, 0xA0FFFF}, {2, 0x78BFBF}, {3, 0x507F7F}, {4, 0x283F3F}, {5, 0}};
    for (const auto& [age, colour] : yellow) EXPECT_EQ(tints[age], std::vector<uint32_t>{colour}) << age;
    for (int age = 6; age <= 25; ++age) EXPECT_TRUE(tints[age].empty()) << age;  // 25: its last frame
    EXPECT_TRUE(tints[-1].empty());
    EXPECT_EQ(tints.count(26), 0u);
}

// A model of fewer parts than the weapon joint or the transformation's
// joints: those read joint 0 (joints 1, 2 and 5 are still there).
TEST_F(ConvergingTest, SmallModelUsesTheFirstJointForMissingJoints) {
    Place(10);
    const int32_t settling = Start(106);
    for (int f = 0; f < 100; ++f) Frame();
    EXPECT_TRUE(Same(g_SettlingSpriteAnchor, Joint(0))) << Text(g_SettlingSpriteAnchor);
    const FieldFxTaskSlot* flash = Task(settling, 1);
    ASSERT_NE(flash, nullptr);
    GteShortVector flash_point{};
    std::memcpy(&flash_point, flash->start, sizeof flash_point);
    EXPECT_TRUE(Same(flash_point, Joint(0))) << Text(flash_point);
    for (int f = 0; f < 200 && !Free(settling); ++f) Frame();
    EXPECT_TRUE(GuardsIntact());

    Place(10);
    const int32_t fade = Start(107);
    for (int f = 0; f < 34; ++f) Frame();
    int glows = 0;
    for (const FieldFadeParticle* p : Particles<FieldFadeParticle>(Task(fade, 0))) {
        if (p->kind != FIELDFX_FADE_JOINT_GLOW) continue;
        ++glows;
        const GteShortVector at{p->x, p->y, p->z, 0};
        EXPECT_TRUE(Same(at, Joint(p->joint < 10 ? p->joint : 0))) << "joint " << p->joint << " at " << Text(at);
    }
    EXPECT_EQ(glows, 8);
    for (int f = 0; f < 200 && !Free(fade); ++f) Frame();
    EXPECT_TRUE(GuardsIntact());
}

// Without a player the programs run through at the origin: the converging
// point 550 above it, the settling anchor and every joint glow on it.
TEST_F(ConvergingTest, NoPlayerRunsAtTheOrigin) {
    const GteShortVector origin{0, 0, 0, 0};
    struct Case {
        uint32_t id;
        int frame;  // when the anchors are looked at
    };
    for (const Case& c : {Case{105, 60}, Case{106, 60}, Case{107, 40}}) {
        Place(kJoints);
        g_PlayerEntity = nullptr;
        g_ConvergingSpriteAnchor = g_SettlingSpriteAnchor = GteShortVector{1, 1, 1, 0};
        const int32_t slot = Start(c.id);
        int frames = 0;
        for (; frames < 400 && !Free(slot); ++frames) {
            Frame();
            if (frames != c.frame) continue;
            if (c.id == 105) {
                EXPECT_TRUE(Same(g_ConvergingSpriteAnchor, GteShortVector{0, -550, 0, 0}));
            } else if (c.id == 106) {
                EXPECT_TRUE(Same(g_SettlingSpriteAnchor, origin)) << Text(g_SettlingSpriteAnchor);
            } else {
                for (const FieldFadeParticle* p : Particles<FieldFadeParticle>(Task(slot, 0))) {
                    if (p->kind != FIELDFX_FADE_JOINT_GLOW) continue;
                    EXPECT_TRUE(Same(GteShortVector{p->x, p->y, p->z, 0}, origin));
                }
            }
        }
        EXPECT_TRUE(Free(slot)) << c.id;
        EXPECT_LT(frames, 400) << c.id;
        EXPECT_TRUE(GuardsIntact()) << c.id;
    }
}

// The flash model draws twice a frame for ages up to 16 and leaves its
// colours as they were; without the model the program runs on the same,
// less the model's faces.
TEST_F(ConvergingTest, FlashModelDrawsWhenLoadedAndIsSkippedWhenMissing) {
    modeltest::ModelBlock block(FlashModelBytes());
    const std::vector<uint8_t> original = block.copy();
    std::map<int, size_t> packets[2];  // flash age -> packets in the frame
    int lifetime[2] = {};
    for (int with = 0; with < 2; ++with) {
        Place(kJoints);
        const int32_t slot = Start(106);
        g_FieldFxModel83ACD504 = with ? block.model() : nullptr;
        for (int f = 0; f < 400 && !Free(slot); ++f, ++lifetime[with]) {
            const FieldFxTaskSlot* flash = Task(slot, 1);
            const int age = flash != nullptr ? flash->age : -1;
            Frame();
            if (age >= 0) packets[with][age] = ReadPackets(0).size();
        }
        EXPECT_TRUE(GuardsIntact());
    }
    EXPECT_EQ(lifetime[0], lifetime[1]);
    for (int age = 1; age <= 24; ++age) {
        // At age 16 the model has shrunk to a line and shows no face.
        if (age < 16) {
            EXPECT_GT(packets[1][age], packets[0][age]) << age;
        } else {
            EXPECT_EQ(packets[1][age], packets[0][age]) << age;
        }
    }
    EXPECT_EQ(block.copy(), original);
}

// Every program's ordering tables over 150 frames under a fixed seed, folded
// into one value (reviewed by eye once: ring glow, star fans and bands,
// sprites, tints and model faces where the effects say).
TEST_F(ConvergingTest, OrderingTablesOver150FramesArePinned) {
    struct Case {
        uint32_t id;
        uint64_t hash;
    };
    const Case cases[] = {
        {105, 0xb4bca00e21f386abull},
        {106, 0x2d9009614d07dd02ull},
        {107, 0xc1ef5dbf0c2663c5ull},
    };
    modeltest::ModelBlock block(FlashModelBytes());
    for (const Case& c : cases) {
        Place(kJoints);
        const int32_t slot = Start(c.id);
        g_FieldFxModel83ACD504 = block.model();
        uint64_t h = 1469598103934665603ull;
        for (int f = 0; f < 150; ++f) {
            Frame();
            h = (h ^ TableHash()) * 1099511628211ull;
        }
        EXPECT_EQ(h, c.hash) << c.id << " 0x" << std::hex << h;
        EXPECT_TRUE(GuardsIntact()) << c.id;
        (void)slot;
    }
}

}  // namespace
}  // namespace builtintest
