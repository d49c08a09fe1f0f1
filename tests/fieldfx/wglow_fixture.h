// The weapon glow classes 0-3 on the built-in frame: the records of an
// object's live slots, the weapon-joint arithmetic the handlers are checked
// against (worked out here, not taken from the classes), and the tables the
// classes must hold, typed in once more so a wrong row shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "builtin_fixture.h"
#include "fieldfx/builtin_records.h"
#include "fieldfx/glow_classes.h"

namespace wglowtest {

struct Vec {
    int32_t x, y, z;
    bool operator==(const Vec&) const = default;
};

inline constexpr int16_t kScaleByAction[7] = {150, 190, 150, 180, 200, 250, 150};
inline constexpr Vec kFlareOffsets[7] = {{0, 0, -150},  {0, -15, -250}, {0, -15, -220}, {0, -15, -300},
                                         {0, 0, -300}, {0, 0, -300},   {0, 0, -150}};
inline constexpr Vec kFourLayerFlareOffsets[7] = {{0, 0, -150},  {0, -15, -250}, {0, -15, -220}, {0, -15, -300},
                                                  {0, 0, -300}, {0, 0, 200},    {0, 0, -150}};
inline constexpr Vec kHaloOffsets[7] = {{0, 0, -100},    {0, -15, -200}, {0, -15, -170}, {0, -15, -250},
                                        {0, -15, -250}, {0, -15, -250}, {0, 0, -100}};

// One glow class as the tests see it.
struct GlowCase {
    uint32_t id;
    const char* name;
    const FieldFxHandler* draw_list;
    int handler_count;  // ids 0 .. count-1
    bool ground_and_halo;
};
inline const GlowCase kGlowCases[4] = {
    {0, "GlowEffect", g_GlowEffectDrawList, 6, true},
    {1, "GlowEffectB", g_GlowEffectBDrawList, 4, false},
    {2, "GlowEffectC", g_GlowEffectCDrawList, 3, false},
    {3, "FourLayerGlow", g_FourLayerGlowDrawList, 6, true},
};

class GlowFixture : public builtintest::BuiltinFixture {
protected:
    // The depth factors the game's geometry set-up gives (the frame restores
    // the control registers after the test), so glows sort into real entries.
    void SetUp() override {
        builtintest::BuiltinFixture::SetUp();
        Lumo_GteCtrlWrite(29, 341);
        Lumo_GteCtrlWrite(30, 256);
        // A turned and moved camera, so placing in view space and in the
        // world differ.
        const GteShortVector turn = {-100, 200, 0, 0};
        RotMatrix(&turn, &view_);
        view_.t[0] = 30;
        view_.t[1] = 100;
        view_.t[2] = 200;
    }

public:
    using BuiltinFixture::Frame;
    using BuiltinFixture::Free;
    using BuiltinFixture::Header;
    using BuiltinFixture::Send;
    using BuiltinFixture::Start;
    using BuiltinFixture::LiveSlots;
    using BuiltinFixture::Object;
    using BuiltinFixture::State;
    using BuiltinFixture::TableDump;
    using BuiltinFixture::TableHash;

    // The `nth` live slot of handler `id` in the object at `slot`, or null.
    static FieldFxSlot* FindSlot(int32_t slot, int id, int nth = 0) {
        for (FieldFxSlot& s : Object(slot).slots)
            if (s.flag != FIELDFX_SLOT_FREE && s.handler_id == id && nth-- == 0) return &s;
        return nullptr;
    }
    template <typename T>
    static T* Record(int32_t slot, int id, int nth = 0) {
        FieldFxSlot* s = FindSlot(slot, id, nth);
        return s == nullptr ? nullptr : reinterpret_cast<T*>(Object(slot).data + s->data_offset);
    }

    // Runs `n` frames.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }

    // Starts class `id` and fires it once the weapon rested long enough for
    // the ground glow and halo; the shot's slots are started, not yet drawn.
    int32_t StartAndFire(uint32_t id, FieldActor* owner = reinterpret_cast<FieldActor*>(-1)) {
        const int32_t slot = Start(id, owner);
        Frames(12);
        Send(slot, 0, 1);
        Frame();
        return slot;
    }

    // R x v >> 12 with R the joint's rotation, per row.
    static Vec Turn(const RenderMatrix& joint, const Vec& v) {
        const int32_t in[3] = {v.x, v.y, v.z};
        int32_t out[3];
        for (int i = 0; i < 3; ++i) {
            int64_t sum = 0;
            for (int j = 0; j < 3; ++j) sum += int64_t(joint.rotation[i][j]) * in[j];
            out[i] = int32_t(sum >> 12);
        }
        return {out[0], out[1], out[2]};
    }
    static Vec Point(const RenderMatrix& joint) {
        return {int16_t(joint.translation[0]), int16_t(joint.translation[1]), int16_t(joint.translation[2])};
    }
    // The joint's point plus the offset turned by the joint.
    static Vec AtJoint(const RenderMatrix& joint, const Vec& offset) {
        const Vec t = Turn(joint, offset);
        const Vec p = Point(joint);
        return {p.x + t.x, p.y + t.y, p.z + t.z};
    }
    static Vec Pos(const FieldFxParticlePosition& p) { return {p.x, p.y, p.z}; }

    // ---- Expected drawings: what the glow-sprite routine makes of a
    // placement worked out here.
    static void SpriteState(int32_t color_mode, int32_t w, int32_t h, uint8_t blend) {
        FieldFx_SetSpriteTexturePreset(3);
        FieldFx_SetSpriteColorMode(color_mode);
        FieldFx_SetSpriteCellSize(w, h);
        FieldFx_SetSpriteBlendMode(blend);
    }
    // rotation (the matrix's 3 x 3), translation `at`, uniform `scale`.
    static void Expect(FieldGlowSprite sprite, uint16_t intensity, GteMatrix m, const Vec& at, int32_t scale,
                       uint8_t mode) {
        m.t[0] = at.x;
        m.t[1] = at.y;
        m.t[2] = at.z;
        const GteVector s = {scale, scale, scale, 0};
        ScaleMatrix(&m, &s);
        sprite.depth = intensity;
        FieldFx_DrawGlowSprite(&sprite, &m, mode);
    }
    static GteMatrix Rot(const GteShortVector& angles, bool yxz) {
        GteMatrix m{};
        if (yxz) {
            RotMatrixYXZ(&angles, &m);
        } else {
            RotMatrix(&angles, &m);
        }
        return m;
    }
    static GteMatrix Rotation(const RenderMatrix& joint) {
        GteMatrix m{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m.m[i][j] = joint.rotation[i][j];
        return m;
    }
    // joint x spin, joint on the left, as plain integer arithmetic.
    static GteMatrix Spun(const RenderMatrix& joint, const GteShortVector& spin) {
        const GteMatrix s = Rot(spin, true);
        GteMatrix m{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                int64_t sum = 0;
                for (int k = 0; k < 3; ++k) sum += int64_t(joint.rotation[i][k]) * s.m[k][j];
                m.m[i][j] = int16_t(sum >> 12);
            }
        return m;
    }
    static RenderMatrix AsJoint(const GteMatrix& m) {
        RenderMatrix r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.rotation[i][j] = m.m[i][j];
        return r;
    }

    // The frame's packets after `draw` ran on fresh tables and cursor.
    std::string Drawn(const std::function<void()>& draw) {
        ClearTables();
        g_DrawPacketOffset = 0;
        draw();
        return TableDump();
    }
};

}  // namespace wglowtest
