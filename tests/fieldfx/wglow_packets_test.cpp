// Each weapon glow handler draws what the glow-sprite routine makes of the
// placement it is meant to have: the sprite state, template, intensity,
// rotation, translation, scale and placement mode are worked out here from
// the slot's record and compared packet for packet.
#include "wglow_fixture.h"

namespace wglowtest {
namespace {

using WglowPackets = GlowFixture;

// In the GTE library's angle units 4096 is a full turn, so 1024 is a quarter. A and B share the y
// turn and differ by a quarter about x, which crosses the two flare planes; C and D are the same
// pair half a turn further about y.
constexpr GteShortVector kSpinA = {0, 3072, 0, 0}, kSpinB = {1024, 3072, 0, 0};
constexpr GteShortVector kSpinC = {0, 1024, 0, 0}, kSpinD = {1024, 1024, 0, 0};
constexpr GteShortVector kFlat = {1024, 0, 0, 0};

// What sets one class's draws apart from another's. DrawExpected follows these pointers without a
// null check, so a null is right only where the class starts no slot with that handler: 3 for
// point, 4 and 5 for ground.
struct ClassLook {
    uint32_t id;
    const FieldGlowSprite* particle;
    const FieldGlowSprite* flare;
    int32_t flare_scale;
    const FieldGlowSprite* point;  // core, point or twin glow; null without
    int32_t point_base;
    const FieldGlowSprite* ground;  // ground glow and halo; null without
};

// Kept in class order: the tests below index this table by class id, and CompareDraws uses the id
// to index kGlowCases.
const ClassLook kLooks[4] = {
    {0, &g_GlowEffectSprite0, &g_GlowEffectSprite2, 1168, &g_GlowEffectSprite1, 368, &g_GlowEffectSprite3},
    {1, &g_GlowEffectBSprite0, &g_GlowEffectBSprite2, 968, &g_GlowEffectBSprite1, 368, nullptr},
    {2, &g_GlowEffectCSprite0, &g_GlowEffectCSprite1, 768, nullptr, 0, nullptr},
    {3, &g_FourLayerGlowSprite0, &g_FourLayerGlowSprite2, 1168, &g_FourLayerGlowSprite1, 1068,
     &g_FourLayerGlowSprite3},
};

// What handler `id` of the class should draw for its slot's record.
void DrawExpected(const ClassLook& k, int id, const void* data, int row) {
    const GteMatrix identity = effectframe::Identity();
    switch (id) {
    case 1: {
        const auto* p = static_cast<const FieldFxMovingParticle*>(data);
        GlowFixture::SpriteState(16, 16, 16, 0);
        // The particle turns about z by 64 per update, so at age 5 the angle is 320. Its intensity
        // is the sprite's own depth, and the action row changes just the scale.
        const GteMatrix turn = GlowFixture::Rot({0, 0, int16_t(p->age * 64), 0}, false);
        GlowFixture::Expect(*k.particle, k.particle->depth, turn, GlowFixture::Pos(p->position), kScaleByAction[row],
                            1);
        break;
    }
    case 2: {
        const auto* f = static_cast<const FieldFxMatrixGlow*>(data);
        GlowFixture::SpriteState(16, 32, 16, 2);
        const Vec at = GlowFixture::Pos(f->position);
        // Classes 0 to 2 draw two crossed planes at the record's full brightness; class 3 draws
        // the four layers below.
        if (k.id != 3) {
            for (const GteShortVector& spin : {kSpinA, kSpinB})
                GlowFixture::Expect(*k.flare, f->brightness, GlowFixture::Spun(f->transform, spin), at, k.flare_scale,
                                    0);
            break;
        }
        struct Layer {
            GteShortVector spin;
            int16_t offset;
            uint16_t intensity;
            Vec shift;
        };
        // The halving is in whole numbers: a fresh flare of 127 gives 63 for the first two layers
        // and 127 for the last two, and one frame later 107 gives 53 and 107.
        const Layer layers[4] = {{kSpinA, -10, uint16_t(f->brightness / 2), {0, 0, -20}},
                                 {kSpinB, -10, uint16_t(f->brightness / 2), {0, 0, -20}},
                                 {kSpinC, -50, f->brightness, {0, -10, -400}},
                                 {kSpinD, -50, f->brightness, {0, -10, -400}}};
        for (const Layer& l : layers) {
            const GteMatrix m = GlowFixture::Spun(f->transform, l.spin);
            // The shift is given in the layer's own axes, so it is turned by the spun matrix
            // before being added to the flare's position. Added unturned, it would not follow the
            // weapon.
            const Vec moved = GlowFixture::Turn(GlowFixture::AsJoint(m), l.shift);
            // A copy, because the offset differs by layer and the class's sprite is shared by all
            // four.
            FieldGlowSprite sprite = *k.flare;
            sprite.offset = l.offset;
            GlowFixture::Expect(sprite, l.intensity, m, {at.x + moved.x, at.y + moved.y, at.z + moved.z},
                                k.flare_scale, 0);
        }
        break;
    }
    case 3: {
        GlowFixture::SpriteState(16, 32, 32, 2);
        // Handler 3 keeps a different record in class 3, with several positions under one
        // brightness and scale, so the class must be checked before the cast. The record's scale
        // is growth on top of the base: class 0 draws 368, then 428; class 3 draws 1068, then
        // 1128.
        if (k.id == 3) {
            const auto* t = static_cast<const FieldFxTwinGlow*>(data);
            for (const FieldFxParticlePosition& p : t->position)
                GlowFixture::Expect(*k.point, t->brightness, identity, GlowFixture::Pos(p), t->scale + k.point_base,
                                    1);
        } else {
            const auto* g = static_cast<const FieldFxGlowPoint*>(data);
            GlowFixture::Expect(*k.point, g->brightness, identity, GlowFixture::Pos(g->position),
                                g->scale + k.point_base, 1);
        }
        break;
    }
    case 4: {
        const auto* g = static_cast<const FieldFxGlowPoint*>(data);
        GlowFixture::SpriteState(256, 32, 32, 2);
        // No base is added here or for the halo: their records already start at scale 548. The
        // ground glow takes a fixed quarter turn about x, while the halo uses the transform kept
        // in its record.
        GlowFixture::Expect(*k.ground, g->brightness, GlowFixture::Rot(kFlat, false), GlowFixture::Pos(g->position),
                            g->scale, 0);
        break;
    }
    case 5: {
        const auto* h = static_cast<const FieldFxMatrixGlow*>(data);
        GlowFixture::SpriteState(256, 32, 32, 2);
        GlowFixture::Expect(*k.ground, h->brightness, GlowFixture::Rotation(h->transform),
                            GlowFixture::Pos(h->position), h->scale, 0);
        break;
    }
    // Nothing is expected for another id, so a handler that draws under one fails the comparison.
    default:
        break;
    }
}

// Compares every live slot's draw with the expected one; the number of
// slots that drew anything.
int CompareDraws(GlowFixture& f, const ClassLook& k, int32_t slot, int row, const std::string& where) {
    int drawn = 0;
    FieldFxObject& o = GlowFixture::Object(slot);
    for (FieldFxSlot& s : o.slots) {
        // The owner slot, handler 0, has no expected draw and is left out of the count.
        if (s.flag == FIELDFX_SLOT_FREE || s.handler_id == 0) continue;
        void* data = o.data + s.data_offset;
        const FieldFxHandler draw = kGlowCases[k.id].draw_list[s.handler_id];
        const std::string got = f.Drawn([&] { draw(&o, &s, data); });
        // The expected draw reads the same record as the handler, so this checks how a record is
        // drawn and not whether its values are right; the tests check positions separately.
        const std::string want = f.Drawn([&] { DrawExpected(k, s.handler_id, data, row); });
        EXPECT_EQ(got, want) << where << " handler " << int(s.handler_id);
        // Two empty draws compare equal, so the count is what lets a caller notice a slot that
        // drew nothing.
        if (!got.empty()) ++drawn;
    }
    return drawn;
}

TEST_F(WglowPackets, EveryHandlerDrawsItsPlacement) {
    for (const ClassLook& k : kLooks) {
        Arrange();
        const int32_t slot = StartAndFire(k.id);
        // Taken once for all five frames, which holds because the shortest-lived slot, the flare,
        // is drawn six times: 127, 107, 87, 67, 47, 27. A longer loop would need a fresh count.
        const int live = int(Object(slot).state.slot_count) - 1;  // less the owner
        for (int frame = 0; frame < 5; ++frame) {
            const std::string where = std::string(kGlowCases[k.id].name) + " frame " + std::to_string(frame);
            // Row 2 is the one for action code 3, which the fixture arranges by default.
            EXPECT_EQ(CompareDraws(*this, k, slot, 2, where), live) << where << ": every slot draws";
            Frame();
        }
        EXPECT_TRUE(GuardsIntact());
    }
}

// The particle's scale, the flare's and the halo's offsets follow the
// player's weapon action; codes out of 1-7 and missing actions take the
// nearest row.
TEST_F(WglowPackets, TheActionPicksTheRow) {
    struct Row {
        const char* what;
        int32_t code;  // -1: no action
        int row;
    };
    // Codes 1 to 7 give row code - 1. 0x105 tells a low-byte read from a clamp of the whole code:
    // its low byte 5 gives row 4, while clamping 0x105 would give row 6.
    const Row rows[] = {{"1", 1, 0},      {"2", 2, 1},      {"3", 3, 2},        {"4", 4, 3},
                        {"5", 5, 4},      {"6", 6, 5},      {"7", 7, 6},        {"0", 0, 0},
                        {"8", 8, 6},      {"0x105", 0x105, 4}, {"no action", -1, 0}};
    for (const Row& r : rows) {
        // The two classes with a ground glow and halo, which also use different flare offset
        // tables.
        for (uint32_t id : {0u, 3u}) {
            Arrange(r.code < 0 ? 1 : r.code);
            // Cleared before the shot, since the flare and halo positions checked below are read
            // straight after firing.
            if (r.code < 0) combatant_.action = nullptr;
            const int32_t slot = StartAndFire(id);
            const RenderMatrix& joint = player_.matrices[19];
            const Vec* flare = id == 3 ? kFourLayerFlareOffsets : kFlareOffsets;
            const std::string where = std::string(r.what) + " class " + std::to_string(id);
            EXPECT_EQ(Pos(Record<FieldFxMatrixGlow>(slot, 2)->position), AtJoint(joint, flare[r.row])) << where;
            EXPECT_EQ(Pos(Record<FieldFxMatrixGlow>(slot, 5)->position), AtJoint(joint, kHaloOffsets[r.row])) << where;
            // Row matters here for the particle's scale; the flare and halo offsets were checked
            // just above.
            CompareDraws(*this, kLooks[id], slot, r.row, where);
        }
    }
}

TEST_F(WglowPackets, WithoutAPlayerTheFirstRowAndTheGround) {
    for (uint32_t id : {0u, 3u}) {
        // Code 5 would pick row 4, so a row still taken from the action would show against the
        // expected row 0.
        Arrange(5);
        g_PlayerEntity = nullptr;
        FieldActor* owner = &enemies_[2].actor;
        const int32_t slot = StartAndFire(id, owner);
        // The enemy's model is short of the weapon joint: its first joint.
        const RenderMatrix& joint = enemies_[2].matrices[0];
        const Vec* flare = id == 3 ? kFourLayerFlareOffsets : kFlareOffsets;
        EXPECT_EQ(Pos(Record<FieldFxMatrixGlow>(slot, 2)->position), AtJoint(joint, flare[0]));
        const Vec ground = Pos(Record<FieldFxGlowPoint>(slot, 4)->position);
        // With no player to give a height, the ground glow lies at y 0 under the enemy's joint.
        EXPECT_EQ(ground, (Vec{Point(joint).x, 0, Point(joint).z}));
        CompareDraws(*this, kLooks[id], slot, 0, "no player");
        // Thirty frames outlast the longest-lived slot, the particle with its 21 updates, so the
        // guards also cover the slots' ends without a player.
        Frames(30);
        EXPECT_TRUE(GuardsIntact());
    }
}

}  // namespace
}  // namespace wglowtest
