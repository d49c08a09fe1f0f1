// Programs 100-104 on the real process manager and task runtime: the diamond
// outline's packets, the diamond's spiral onto its target with the pulsing
// outlines, the ring flashes a third of a turn apart, the tilting quads'
// texture strip, the spans of every emitter and particle, the effects
// without a player or without their models, and a pinned picture per
// program.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "builtin_fixture.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/emitters_wave.h"
#include "model_fixture.h"

namespace builtintest {
namespace {

// The camera stands this far behind the player so that the effects around
// the player and the targets project in front of it.
constexpr int32_t kCameraBack = 3000;

struct Point {
    int x, y;
    bool operator==(const Point&) const = default;
    auto operator<=>(const Point&) const = default;
};

bool IsLine(const packetdecode::Packet& p) { return p.code() >= 0x40 && p.code() <= 0x43; }
bool IsTexturedQuad(const packetdecode::Packet& p) { return p.code() == 0x3C || p.code() == 0x3E; }

RenderColor Track(FieldFxTrackStore& track, int time) {
    RenderColor c{};
    FieldFx_SampleColorTrack(track.track(), &c, time);
    return c;
}

uint32_t Word(RenderColor c, int intensity) {
    return uint32_t(c.r * intensity / 128) | uint32_t(c.g * intensity / 128) << 8 |
           uint32_t(c.b * intensity / 128) << 16;
}

// One outline as the four lines show it: corners P0-P3 and the colour.
struct Outline {
    Point p[4];
    uint32_t colour;
    Point centre() const { return {(p[0].x + p[2].x) / 2, (p[0].y + p[2].y) / 2}; }
};

class WaveEmitters : public BuiltinFixture {
protected:
    void SetUp() override {
        BuiltinFixture::SetUp();
        saved_seed_ = g_SparkEmitterPhaseSeed;
        saved_a_ = D_800F3418;
        saved_b_ = g_FieldFxTwinModelB;
        g_SparkEmitterPhaseSeed = 0;
        D_800F3418 = nullptr;
        g_FieldFxTwinModelB = nullptr;
        view_.t[2] = kCameraBack;
        // The frame puts the camera's screen offset into the geometry unit
        // before the effects draw.
        g_GeomScroll.position.screenOffsetX = effectframe::kOffsetX;
        g_GeomScroll.position.screenOffsetY = effectframe::kOffsetY;
        // A depth cue as the field sets one: the projections' MAC0 is never
        // 0, so the rotated quads and triangles are drawn.
        Lumo_GteCtrlWrite(27, 0);
        Lumo_GteCtrlWrite(28, 0x01000000);
        // The average-depth factor of three vertices, for the models.
        Lumo_GteCtrlWrite(29, modeltest::kZsf3);
    }

    void TearDown() override {
        g_SparkEmitterPhaseSeed = saved_seed_;
        D_800F3418 = saved_a_;
        g_FieldFxTwinModelB = saved_b_;
        FieldFx_ModelSetTexture(0, 0);
        FieldFx_ModelSetSemiTrans(0);
        FieldFx_ModelSetDepthBias(0);
        BuiltinFixture::TearDown();
    }

    // Starts a program whose only task is `callback` with a record of
    // `bytes`, spawned once: the slot.
    int32_t StartAlone(FieldFxTaskCallback callback, uint16_t bytes, FieldActor* owner) {
        alone_ = FieldFxTaskProgram{};
        alone_.table.callbacks[0] = callback;
        alone_.table.sizes[0] = bytes;
        alone_.script = kAloneScript;
        g_FieldFxTaskPrograms[kAloneIndex] = &alone_;
        return Start(kPmTaskClass + kAloneIndex, owner);
    }

    // The live task running callback `id` of program `slot`, or null.
    static FieldFxTaskSlot* Task(int32_t slot, uint16_t id) {
        for (FieldFxTaskSlot& s : Tasks(slot).slots)
            if (s.id == id) return &s;
        return nullptr;
    }

    struct Particle {
        int age;
        const uint8_t* data;
    };
    // The active particles of a task's list, in list order.
    static std::vector<Particle> Particles(const FieldFxTaskSlot* task) {
        std::vector<Particle> out;
        if (task == nullptr || task->end == nullptr) return out;
        const auto* list = reinterpret_cast<const FieldFxCallbackList*>(task->end);
        const auto* base = reinterpret_cast<const uint8_t*>(list + 1);
        for (int i = 0; i < list->count; ++i) {
            const auto* e = reinterpret_cast<const FieldFxCallbackListEntry*>(base + size_t(i) * size_t(list->stride));
            if (e->active) out.push_back({e->age, reinterpret_cast<const uint8_t*>(e + 1)});
        }
        return out;
    }

    // Where the camera puts a world point on the screen.
    Point Project(GteShortVector v) {
        SetRotMatrix(&view_);
        SetTransMatrix(&view_);
        int32_t sxy = 0, p = 0, flag = 0;
        RotTransPers(&v, &sxy, &p, &flag);
        return {int16_t(sxy & 0xFFFF), int16_t(sxy >> 16)};
    }

    // The outlines linked into entry 4 this frame, in the order they were
    // linked (the table draws the last linked first).
    std::vector<Outline> Outlines() const {
        std::vector<packetdecode::Packet> lines;
        for (const packetdecode::Packet& p : ReadPackets(0)) {
            if (!IsLine(p)) continue;
            EXPECT_EQ(p.entry, 4);
            lines.push_back(p);
        }
        std::reverse(lines.begin(), lines.end());
        EXPECT_EQ(lines.size() % 4, 0u);
        std::vector<Outline> out;
        for (size_t k = 0; k + 3 < lines.size(); k += 4) {
            Outline o{};
            for (int i = 0; i < 4; ++i) {
                const packetdecode::Packet& l = lines[k + size_t(i)];
                o.p[i] = {l.x(0), l.y(0)};
                // Each line ends where the next begins, the last at P0.
                EXPECT_EQ((Point{l.x(1), l.y(1)}), (Point{lines[k + size_t((i + 1) & 3)].x(0),
                                                          lines[k + size_t((i + 1) & 3)].y(0)}));
                EXPECT_EQ(l.colour(), lines[k].colour());
            }
            o.colour = lines[k].colour();
            out.push_back(o);
        }
        return out;
    }

    // Runs the program in `slot` to its end (at most `limit` frames): the
    // frames it took.
    int RunToEnd(int32_t slot, int limit = 400) {
        int frames = 0;
        while (!Free(slot) && frames < limit) {
            Frame();
            ++frames;
        }
        return frames;
    }

    static constexpr int kAloneIndex = 103;  // class 188, no built-in program
    static inline const uint16_t kAloneScript[] = {1, 6, 16, 2, 0, 0, 0, 0, 0};
    FieldFxTaskProgram alone_{};

private:
    int32_t saved_seed_ = 0;
    FieldTexturedModel* saved_a_ = nullptr;
    FieldTexturedModel* saved_b_ = nullptr;
};

// ---- The outline primitive.

struct OutlineCase {
    GteShortVector position;
    int x, y, angle, radius, intensity;
    RenderColor colour;
};

TEST_F(WaveEmitters, DiamondOutlineLinksFourLinesAtEntryFour) {
    const OutlineCase cases[] = {
        {{0, 0, 1000, 0}, 0, 0, 0, 40, 128, {200, 100, 50}},
        {{100, -50, -488, 0}, 7, -3, 300, 64, 64, {255, 255, 255}},
        {{-400, 200, 2000, 0}, -20, 15, -1536, 33, 96, {10, 250, 3}},
        {{0, 0, 0, 0}, 0, 0, 4095 + 4096, 0, 0, {90, 90, 90}},
    };
    for (const OutlineCase& c : cases) {
        ClearTables();
        g_DrawPacketOffset = 0;
        ASSERT_TRUE(FieldFx_LoadCameraView());
        FieldFx_DrawDiamondOutline(&c.position, c.x, c.y, c.angle, c.radius, 1, c.intensity, &c.colour);
        // 128 bytes of lines and a draw-mode packet in front of each.
        EXPECT_EQ(g_DrawPacketOffset, 128 + 4 * int32_t(sizeof(DR_TPAGE))) << c.angle;
        const std::vector<packetdecode::Packet> all = ReadPackets(0);
        ASSERT_EQ(all.size(), 8u);
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].entry, 4);
            if (i % 2 == 0) {
                EXPECT_TRUE(all[i].draw_mode());
                EXPECT_EQ(all[i].blend(), 1);
            } else {
                EXPECT_TRUE(IsLine(all[i]) && all[i].semi());
            }
        }
        const Point centre = Project(c.position);
        const Point C{centre.x + c.x, centre.y + c.y};
        const Point d0{c.radius * rcos(c.angle) / 4096, c.radius * rsin(c.angle) / 4096};
        const Point d1{c.radius * rcos(c.angle + 1024) / 4096, c.radius * rsin(c.angle + 1024) / 4096};
        const std::vector<Outline> outlines = Outlines();
        ASSERT_EQ(outlines.size(), 1u);
        const Outline& o = outlines[0];
        EXPECT_EQ(o.p[0], (Point{C.x + d0.x, C.y + d0.y})) << c.angle;
        EXPECT_EQ(o.p[1], (Point{C.x + d1.x, C.y + d1.y})) << c.angle;
        EXPECT_EQ(o.p[2], (Point{C.x - d0.x, C.y - d0.y})) << c.angle;
        EXPECT_EQ(o.p[3], (Point{C.x - d1.x, C.y - d1.y})) << c.angle;
        EXPECT_EQ(o.colour, Word(c.colour, c.intensity));
    }
    EXPECT_TRUE(GuardsIntact());
}

TEST_F(WaveEmitters, DiamondOutlineWithoutRoomDrawsNothing) {
    const GteShortVector at{0, 0, 1000, 0};
    const RenderColor white{255, 255, 255};
    g_DrawPacketOffset = effectframe::kBufferBytes - 127;
    FieldFx_DrawDiamondOutline(&at, 0, 0, 0, 40, 1, 128, &white);
    EXPECT_EQ(g_DrawPacketOffset, effectframe::kBufferBytes - 127);
    EXPECT_TRUE(ReadPackets(0).empty());
    EXPECT_TRUE(GuardsIntact());
}

// ---- Program 101: the diamond.

// One diamond emitter over a target: its outline spirals in and shrinks to
// nothing at age 24, then stays centred on the target while two more
// outlines pulse around it until age 39; each diamond it leaves behind fades
// over 8 frames in its colour at the time it was made.
TEST_F(WaveEmitters, DiamondSpiralsOntoTheTargetThenPulses) {
    FieldActor* owner = &enemies_[3].actor;
    const Point target = Project(FieldFx_ActorTarget(owner));
    const int32_t slot = StartAlone(FieldFx_DiamondEmitter, 28, owner);
    Frame();  // spawned and stepped at age 0
    int frames = 1;
    int pulses = 0;
    while (FieldFxTaskSlot* task = Task(slot, 0)) {
        const int a = task->age;  // the age its draw sees
        const std::vector<Particle> before = Particles(task);
        Frame();
        ++frames;
        const std::vector<Outline> outlines = Outlines();
        const bool pulsing = a >= 24 && a <= 39;
        ASSERT_EQ(outlines.size(), 1 + (pulsing ? 2u : 0u) + before.size()) << a;

        // The outline the last step placed: after step s the diamond stands
        // size(s) along angle -128 s from the target, with size 150 at 0
        // and 0 at 24; from step 25 on it is centred.
        const int s = std::min(a - 1, 24);
        const int size = 150 - s * 150 / 24;
        const Point offset = a - 1 >= 25 ? Point{0, 0}
                                         : Point{size * rcos(-128 * s) / 4096, size * rsin(-128 * s) / 4096};
        const int radius = 32 + 80 * rcos(s * 1024 / 24) / 4096;
        const int angle = -64 * s;
        const RenderColor colour = Track(g_DiamondParticleColorTrack, a);
        const Outline& main = outlines[0];
        EXPECT_EQ(main.centre(), (Point{target.x + offset.x, target.y + offset.y})) << a;
        EXPECT_EQ(main.p[0], (Point{main.centre().x + radius * rcos(angle) / 4096,
                                    main.centre().y + radius * rsin(angle) / 4096}))
            << a;
        EXPECT_EQ(main.colour, Word(colour, 128)) << a;
        if (a >= 25) {
            EXPECT_EQ(main.centre(), target) << a;
        }
        if (pulsing) {
            ++pulses;
            const int p = a - 24;
            const int wide = radius + rcos(64 * p) / 16, narrow = radius + rcos(64 * p) / 32;
            EXPECT_EQ(outlines[1].colour, Word(colour, 64)) << a;
            EXPECT_EQ(outlines[2].colour, Word(colour, 96)) << a;
            EXPECT_EQ(outlines[1].p[0].x - outlines[1].centre().x, wide * rcos(angle) / 4096) << a;
            EXPECT_EQ(outlines[2].p[0].x - outlines[2].centre().x, narrow * rcos(angle) / 4096) << a;
            EXPECT_EQ(outlines[1].centre(), main.centre()) << a;
        }
        // The diamonds left behind keep where they were made and fade.
        const size_t first = pulsing ? 3 : 1;
        for (size_t k = 0; k < before.size(); ++k) {
            FieldFxDiamond d{};
            std::memcpy(&d, before[k].data, sizeof d);
            const Outline& o = outlines[first + k];
            EXPECT_EQ(o.centre(), (Point{target.x + d.offset_x, target.y + d.offset_y})) << a;
            const RenderColor made = Track(g_DiamondParticleColorTrack, d.reserved[0]);
            EXPECT_EQ(o.colour, Word(made, 128 - 16 * before[k].age)) << a;
            EXPECT_LE(before[k].age, 8);
        }
    }
    EXPECT_EQ(pulses, 16);
    // 73 steps (ages 0 to 72), and the program's end in the frames after.
    EXPECT_GE(frames, 73);
    EXPECT_TRUE(GuardsIntact());
}

// ---- Program 102: the ring flashes.

TEST_F(WaveEmitters, RingFlashesStandAThirdOfATurnApartAcrossPrograms) {
    g_SparkEmitterPhaseSeed = 1000;
    std::vector<int32_t> angles;
    for (int run = 0; run < 2; ++run) {
        const int32_t slot = Start(102, &enemies_[3].actor);
        std::set<const uint8_t*> seen;
        for (int f = 0; f < 300 && !Free(slot); ++f) {
            Frame();
            for (const FieldFxTaskSlot& s : Tasks(slot).slots) {
                if (s.id != 0 || seen.count(s.start)) continue;
                seen.insert(s.start);
                const auto& r = *reinterpret_cast<const FieldFxWaveRecord*>(s.start);
                angles.push_back(r.angle);
                // Raised by 100 over the player's model and 300 out along
                // the angle.
                EXPECT_EQ(r.position.vx, -600 + 300 * rcos(r.angle) / 4096) << r.angle;
                EXPECT_EQ(r.position.vy, -300 - 100) << r.angle;
                EXPECT_EQ(r.position.vz, 300 * rsin(r.angle) / 4096) << r.angle;
            }
        }
        EXPECT_TRUE(Free(slot));
    }
    EXPECT_EQ(angles, (std::vector<int32_t>{1000, 2365, 3730, 5095, 6460, 7825}));
    EXPECT_EQ(g_SparkEmitterPhaseSeed, 9190);
}

// ---- Program 104: the tilting quads' strip.

TEST_F(WaveEmitters, TiltingQuadStripCyclesFourCellsAndTwoRows) {
    const int32_t slot = StartAlone(FieldFx_TiltingSpriteEmitter, 12, &player_.actor);
    std::set<int> us, vs;
    int drawn = 0;
    for (int f = 0; f < 200 && !Free(slot); ++f) {
        std::vector<std::pair<int, int>> expected;
        for (const Particle& p : Particles(Task(slot, 0)))
            expected.push_back({64 * ((p.age / 2) & 3), ((p.age / 2) & 4) ? 176 : 160});
        Frame();
        std::vector<std::pair<int, int>> got;
        for (const packetdecode::Packet& p : ReadPackets(0)) {
            if (!IsTexturedQuad(p)) continue;
            got.push_back({p.u(0), p.v(0)});
            us.insert(p.u(0));
            vs.insert(p.v(0));
            // 64 texels along the quad, 16 across it.
            EXPECT_EQ(p.u(2), p.u(0) + 63);
            EXPECT_EQ(p.v(1), p.v(0) + 15);
        }
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << f;
        drawn += int(got.size());
    }
    EXPECT_TRUE(Free(slot));
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(us, (std::set<int>{0, 64, 128, 192}));
    EXPECT_EQ(vs, (std::set<int>{160, 176}));
}

// ---- Spans of every emitter and particle.

struct SpanCase {
    uint32_t program;
    // Per callback id: the last age a task shows between frames (its step
    // at that age ends it) and the oldest age its particles reach (-1
    // without a list).
    std::map<int, std::pair<int, int>> spans;
};

TEST_F(WaveEmitters, EveryEmitterAndParticleLivesItsSpan) {
    const SpanCase cases[] = {
        // Cosine: done after 79, points end at their duration (22-25).
        // Sine: done after 72, triangles end at 64.
        {100, {{0, {80, 25}}, {1, {73, 64}}}},
        // Diamond: done after 71, diamonds end after 7.
        {101, {{0, {72, 8}}}},
        // Ring flash: done after 7, no list. Jitter: after 52, sprites at 32.
        {102, {{0, {8, -1}}, {1, {53, 32}}}},
        // Twin models: done at 64. Rising jitter: after 52, sprites after 13.
        {103, {{0, {64, -1}}, {1, {53, 14}}}},
        // Drifting: done at 60, sprites at 32. Tilting: after 72, quads at 64.
        {104, {{0, {60, 32}}, {1, {73, 64}}}},
    };
    for (const SpanCase& c : cases) {
        Arrange();
        const int32_t slot = Start(c.program, &enemies_[3].actor);
        std::map<int, std::pair<int, int>> got;
        for (int f = 0; f < 400 && !Free(slot); ++f) {
            Frame();
            for (const FieldFxTaskSlot& s : Tasks(slot).slots) {
                if (s.id == kFieldFxFreeTask) continue;
                auto& g = got.try_emplace(s.id, std::pair<int, int>{0, -1}).first->second;
                g.first = std::max(g.first, int(s.age));
                for (const Particle& p : Particles(&s)) g.second = std::max(g.second, p.age);
            }
        }
        EXPECT_TRUE(Free(slot)) << c.program;
        EXPECT_EQ(got, c.spans) << c.program;
        EXPECT_TRUE(GuardsIntact()) << c.program;
    }
}

// ---- Rooms without a player, and data without the models.

TEST_F(WaveEmitters, WithoutPlayerTheEffectsStandAtTheOrigin) {
    for (uint32_t program = 100; program <= 104; ++program) {
        Arrange();
        const int with_player = RunToEnd(Start(program, &enemies_[3].actor));
        Arrange();
        g_PlayerEntity = nullptr;
        const int32_t slot = Start(program, nullptr);
        Frame();
        // The first emitter's position (the diamond's target) is the origin.
        const FieldFxTaskSlot* first = Task(slot, program == 104 ? 1 : 0);
        ASSERT_NE(first, nullptr) << program;
        GteShortVector at{};
        std::memcpy(&at, first->start, sizeof at);
        if (program == 102) {
            // The flash stands 300 out along its angle, 100 up.
            EXPECT_EQ(at.vy, -100);
        } else {
            EXPECT_EQ(at.vx, 0) << program;
            EXPECT_EQ(at.vy, 0) << program;
            EXPECT_EQ(at.vz, 0) << program;
        }
        EXPECT_EQ(1 + RunToEnd(slot), with_player) << program;
        EXPECT_TRUE(GuardsIntact()) << program;
    }
}

class WaveModels : public WaveEmitters {
protected:
    // Model A: a flat quad, model B a flat triangle, each drawn both ways
    // round so that one face shows whichever way they turn.
    static modeltest::ModelSpec SpecA() {
        modeltest::ModelSpec s;
        s.groups[2] = {{{0, 1, 2, 3}, {0x0000, 0x001F, 0x1F00, 0x1F1F}},
                       {{1, 0, 3, 2}, {0x001F, 0x0000, 0x1F1F, 0x1F00}}};
        s.vertices = {{-100, -100, 0, 0}, {100, -100, 0, 0}, {-100, 100, 0, 0}, {100, 100, 0, 0}};
        s.colors = {{10, 20, 30}};
        return s;
    }
    static modeltest::ModelSpec SpecB() {
        modeltest::ModelSpec s;
        s.groups[0] = {{{0, 1, 2}, {0x0000, 0x001F, 0x1F00}}, {{0, 2, 1}, {0x0000, 0x1F00, 0x001F}}};
        s.vertices = {{0, -100, 0, 0}, {100, 100, 0, 0}, {-100, 100, 0, 0}};
        s.colors = {{40, 50, 60}};
        return s;
    }
};

TEST_F(WaveModels, TwinModelsDrawTheirPhasesAndMissingModelsAreSkipped) {
    // Program 103's pillar model shows twice a frame in the track's colour,
    // the second model only while it turns out (12 frames); without the
    // models the program runs the same course and draws its sprites.
    const modeltest::ModelBlock a(modeltest::Build(SpecA()));
    const modeltest::ModelBlock b(modeltest::Build(SpecB()));
    const std::vector<uint8_t> a_bytes = a.copy();
    const uint32_t kPillarClut = GetClut(0, g_FieldFxPaletteTable[1] + 6);
    int frames_with_models = 0, frames_with_b = 0, pillar_frames = 0;
    {
        Arrange();
        const int32_t slot = Start(103);
        // The task class looks its models up as it starts.
        D_800F3418 = a.model();
        g_FieldFxTwinModelB = b.model();
        while (!Free(slot) && frames_with_models < 400) {
            const FieldFxTaskSlot* twin = Task(slot, 0);
            const int age = twin ? twin->age : -1;
            Frame();
            ++frames_with_models;
            int quads = 0, tris = 0;
            for (const packetdecode::Packet& p : ReadPackets(0)) {
                if (p.polygon() && p.vertices() == 3) {
                    ++tris;
                    EXPECT_EQ(p.page() & 0x60, 0x20u);  // additive
                }
                // The model's quad is the only flat textured quad without a
                // shape cell: the sprites are all textured quads too, so
                // tell them by their palette column (0 of row +6).
                if (p.textured() && p.vertices() == 4 && p.clut() == kPillarClut) {
                    ++quads;
                    EXPECT_EQ(p.page(), uint32_t(FieldFx_TexturePage(9) | GetTPage(0, 3, 0, 0))) << age;
                    EXPECT_TRUE(p.semi());
                    const RenderColor c = Track(g_TwinModelColorTrack, age);
                    EXPECT_EQ(p.colour(), uint32_t(c.r | c.g << 8 | c.b << 16)) << age;
                }
            }
            if (age >= 0) {
                // In its first frames the pillar is too flat to cover a pixel.
                if (age >= 5) {
                    EXPECT_EQ(quads, 2) << age;
                }
                ++pillar_frames;
            }
            if (tris > 0) {
                ++frames_with_b;
                EXPECT_EQ(tris, 1) << age;
            }
        }
        EXPECT_TRUE(Free(slot));
        EXPECT_EQ(a.copy(), a_bytes) << "the pillar's colours are put back";
    }
    EXPECT_EQ(pillar_frames, 64);
    EXPECT_EQ(frames_with_b, 12);

    Arrange();
    const int32_t slot = Start(103);
    D_800F3418 = nullptr;
    g_FieldFxTwinModelB = nullptr;
    int frames = 0, sprites = 0;
    while (!Free(slot) && frames < 400) {
        Frame();
        ++frames;
        for (const packetdecode::Packet& p : ReadPackets(0)) sprites += p.textured() ? 1 : 0;
    }
    EXPECT_EQ(frames, frames_with_models);
    EXPECT_GT(sprites, 0);
    EXPECT_TRUE(GuardsIntact());
}

// ---- The pinned pictures.

struct HashCase {
    uint32_t program;
    bool on_target;  // started on an enemy rather than the player
    uint64_t hash;
};

TEST_F(WaveEmitters, OneHundredFiftyFramesOfEachProgram) {
    const HashCase cases[] = {
        {100, false, 0x2d017ed24af279eaull},
        {101, true, 0x37227f7b84ae2d1bull},
        {102, true, 0x453aa595933227beull},
        {103, false, 0x980766dbe010ced7ull},
        {104, false, 0x48765a62c18cebf0ull},
    };
    for (const HashCase& c : cases) {
        Arrange();
        g_SparkEmitterPhaseSeed = 0;
        const int32_t slot = Start(c.program, c.on_target ? &enemies_[3].actor : &player_.actor);
        uint64_t folded = 0;
        for (int f = 0; f < 150; ++f) {
            Frame();
            folded = folded * 1099511628211ull ^ TableHash();
        }
        EXPECT_TRUE(Free(slot)) << c.program;
        EXPECT_EQ(folded, c.hash) << c.program << " 0x" << std::hex << folded;
        EXPECT_TRUE(GuardsIntact()) << c.program;
    }
}

}  // namespace
}  // namespace builtintest
