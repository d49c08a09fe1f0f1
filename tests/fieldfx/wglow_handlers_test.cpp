// The weapon glow handlers' numbers: how each glow fades and grows frame by
// frame and how long it lives, the thrown particle's flight, where the
// glows anchor on short models, and that each object keeps its own owner.
#include "wglow_fixture.h"

#include <vector>

#include "libetc/libetc.h"

namespace wglowtest {
namespace {

using WglowHandlers = GlowFixture;

struct Seen {
    std::vector<int> brightness, scale;
};

// The brightness and scale of the first slot of handler `id` as each frame
// draws it, until the slot is gone.
Seen Watch(GlowFixture& f, int32_t slot, int id) {
    Seen s;
    for (int frame = 0; frame < 60 && f.FindSlot(slot, id) != nullptr; ++frame) {
        // Every fading record keeps brightness and scale at the same place.
        const auto* g = f.Record<FieldFxGlowPoint>(slot, id);
        s.brightness.push_back(g->brightness);
        s.scale.push_back(g->scale);
        f.Frame();
    }
    return s;
}

std::vector<int> Series(int first, int step, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(first + step * i);
    return v;
}

TEST_F(WglowHandlers, GlowsFadeAndGrowFrameByFrame) {
    struct Case {
        uint32_t cls;
        int id;
        int fade;            // brightness lost per frame
        int scale0, grow;    // scale at the start (-1: not kept) and its growth per frame
        int frames;          // frames drawn
    };
    const Case cases[] = {
        {0, 2, 20, -1, 0, 6},    {1, 2, 20, -1, 0, 6},    {2, 2, 20, -1, 0, 6},    {3, 2, 20, -1, 0, 6},
        {0, 3, 8, 0, 60, 14},    {1, 3, 8, 0, 40, 14},    {3, 3, 8, 0, 60, 14},    {0, 4, 8, 548, 120, 14},
        {3, 4, 8, 548, 120, 14}, {0, 5, 8, 548, 10, 14},  {3, 5, 8, 548, 10, 14},
    };
    for (const Case& c : cases) {
        Arrange();
        const int32_t slot = StartAndFire(c.cls);
        const Seen s = Watch(*this, slot, c.id);
        const std::string where = "class " + std::to_string(c.cls) + " id " + std::to_string(c.id);
        EXPECT_EQ(s.brightness, Series(127, -c.fade, c.frames)) << where;
        if (c.scale0 >= 0) {
            EXPECT_EQ(s.scale, Series(c.scale0, c.grow, c.frames)) << where;
        }
    }
}

TEST_F(WglowHandlers, TheParticleFallsBouncesAndLivesTwentyOneUpdates) {
    Arrange();
    // The weapon joint just above the ground, so the particle comes down
    // below it within its life; its first joint turned, so the throw turns.
    player_.Build(builtintest::kJoints, 0, 755, 0);
    player_.matrices[0].rotation[0][0] = 0;
    player_.matrices[0].rotation[0][2] = 4096;
    player_.matrices[0].rotation[2][0] = -4096;
    player_.matrices[0].rotation[2][2] = 0;
    const int32_t slot = Start(0);
    Frames(12);
    Send(slot, 0, 1);
    Lumo_Srand(4242);
    const int32_t r0 = Lumo_Rand(), r1 = Lumo_Rand(), r2 = Lumo_Rand();
    Lumo_Srand(4242);
    Frame();
    const auto* p = Record<FieldFxMovingParticle>(slot, 1);
    ASSERT_NE(p, nullptr);
    // (-9 - r0 % 3, -9 - r1 % 3, r2 % 5 - 2) turned by joint 0: x and z swap roles.
    const Vec thrown = {-9 - r0 % 3, -9 - r1 % 3, r2 % 5 - 2};
    EXPECT_EQ((Vec{p->velocity.vx, p->velocity.vy, p->velocity.vz}), Turn(player_.matrices[0], thrown));
    EXPECT_EQ(Pos(p->position), Point(player_.matrices[19]));
    EXPECT_EQ(p->age, 0);

    Vec at = Pos(p->position);
    Vec v = {p->velocity.vx, p->velocity.vy, p->velocity.vz};
    int updates = 0, bounces = 0, falls = 0;
    while (FindSlot(slot, 1) != nullptr && updates < 40) {
        Frame();
        ++updates;
        at = {at.x + v.x, at.y + v.y, at.z + v.z};
        if (at.y > 0) {
            v.y = -(v.y + 3);
            ++bounces;
        } else {
            v.y += 3;
            ++falls;
        }
        if (const auto* q = Record<FieldFxMovingParticle>(slot, 1)) {
            EXPECT_EQ(Pos(q->position), at) << "update " << updates;
            EXPECT_EQ(q->velocity.vy, v.y) << "update " << updates;
            EXPECT_EQ(q->age, updates);
        }
    }
    EXPECT_EQ(updates, 21);
    EXPECT_GT(bounces, 0) << "the flight must reach below the ground";
    EXPECT_GT(falls, 0);
}

TEST_F(WglowHandlers, AShortModelAnchorsToItsFirstJoint) {
    // Ten joints: the weapon joint is not there (reading it would run past
    // the model's matrices).
    for (const GlowCase& c : kGlowCases) {
        Arrange(3, 10);
        // Exactly ten matrices, so a read past them is caught.
        player_.matrices.clear();
        player_.matrices.shrink_to_fit();
        player_.Build(10, 0, 0, 0);
        const int32_t slot = StartAndFire(c.id);
        const RenderMatrix& first = player_.matrices[0];
        const Vec* flare = c.id == 3 ? kFourLayerFlareOffsets : kFlareOffsets;
        EXPECT_EQ(FieldFx_GlowObjectState(&Object(slot))->anchor.vy, Point(first).y) << c.name;
        EXPECT_EQ(Pos(Record<FieldFxMatrixGlow>(slot, 2)->position), AtJoint(first, flare[2])) << c.name;
        EXPECT_EQ(Pos(Record<FieldFxMovingParticle>(slot, 1)->position), Point(first)) << c.name;
        Frames(30);
        EXPECT_TRUE(GuardsIntact()) << c.name;
    }
}

TEST_F(WglowHandlers, TheGroundGlowLiesAtThePlayersHeight) {
    Arrange();
    player_.actor.pos_y = (37 << 16) + 0x8000;
    const int32_t slot = StartAndFire(0);
    const Vec anchor = Point(player_.matrices[19]);
    EXPECT_EQ(Pos(Record<FieldFxGlowPoint>(slot, 4)->position), (Vec{anchor.x, 37, anchor.z}));
}

TEST_F(WglowHandlers, TwoObjectsOfOneClassKeepTheirOwnOwners) {
    Arrange();
    FieldActor* enemy = &enemies_[4].actor;
    // The enemy's first joint turned, so its throw differs from the player's.
    enemies_[4].matrices[0].rotation[0][0] = -4096;
    enemies_[4].matrices[0].rotation[2][2] = -4096;
    const int32_t mine = Start(0);
    const int32_t theirs = Start(0, enemy);
    Frames(12);
    // Both fire in one frame, then the player's again after the enemy's.
    Send(mine, 0, 1);
    Send(theirs, 0, 1);
    Frame();
    Frames(3);
    Send(mine, 0, 1);
    Frame();

    const RenderMatrix& weapon = player_.matrices[19];
    const RenderMatrix& enemy_first = enemies_[4].matrices[0];
    EXPECT_EQ(FieldFx_GlowObjectState(&Object(mine))->owner, &player_.actor);
    EXPECT_EQ(FieldFx_GlowObjectState(&Object(theirs))->owner, enemy);
    for (int shot = 0; shot < 2; ++shot)
        EXPECT_EQ(Pos(Record<FieldFxGlowPoint>(mine, 3, shot)->position), AtJoint(weapon, {0, 0, -150})) << shot;
    EXPECT_EQ(Pos(Record<FieldFxGlowPoint>(theirs, 3)->position), AtJoint(enemy_first, {0, 0, -150}));
    EXPECT_EQ(Pos(Record<FieldFxMatrixGlow>(theirs, 5)->position), AtJoint(enemy_first, kHaloOffsets[2]));
    // The enemy's particle was thrown along its own first joint.
    const auto* thrown = Record<FieldFxMovingParticle>(theirs, 1);
    EXPECT_GT(thrown->velocity.vx, 0);
    EXPECT_EQ(FindSlot(theirs, 1, 1), nullptr);
}

}  // namespace
}  // namespace wglowtest
