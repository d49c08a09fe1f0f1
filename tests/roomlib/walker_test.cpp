// The floor walker on FxWorld: riding with its leader, the release, the
// two-attempt walk off the floor edges, the hop and the squash after each
// landing; its turn off an edge against an independent model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "field/collision.h"
#include "fx_world.h"
#include "model_query.h"
#include "room_lib/room_walker.h"

namespace roomlibtest {
namespace {

constexpr uint32_t kWalkerId = 72;
// The walker looks for its leader by both values; a match on the type alone is not enough.
constexpr uint8_t kLeaderType = 5, kLeaderSub = 3;
constexpr int32_t kAlive = 40;

// Fixture in which owner_ is the walker and leader_ the actor it rides on. It puts its own actor
// list and floor polygon into the game's globals, so SetUp and TearDown must stay paired: a second
// SetUp in a row would save the fixture's own pointers as the ones to restore.
class WalkerTest : public FxWorld {
public:
    void SetUp() override {
        FxWorld::SetUp();
        saved_head_ = g_FieldActorListHead;
        saved_vertices_ = g_FloorPolygonVertices;
        saved_count_ = g_FloorPolygonVertexCount;
        std::memset(static_cast<void*>(&leader_), 0, sizeof leader_);
        std::memset(static_cast<void*>(&leader_state_), 0, sizeof leader_state_);
        leader_.type_id = kLeaderType;
        leader_.sub_id = kLeaderSub;
        leader_.mode = 2;
        leader_.state = &leader_state_;
        // Three different values, so that a rotation copied to the walker can be told from a
        // default or a mixed-up axis.
        leader_.rot_x = 11;
        leader_.rot_y = 1234;
        leader_.rot_z = -7;
        leader_model_ = SyntheticModel{};
        leader_model_.Attach(leader_);
        g_FieldActorListHead = &leader_;
        // Field 44 is the HP a riding walker depends on. EdgeCases first confirms that the battle
        // query reads the same value back.
        Entity_WriteFieldByCmd(&leader_, 44, kAlive);
        Bind(kWalkerId, &g_RoomFloorWalkerHandlers);
        // A square floor of half-size 1000 around the owner.
        Square(kOwnerTarget[0], kOwnerTarget[2], 1000);
    }
    void TearDown() override {
        // The globals point into this fixture, which dies after the test, so the old values go
        // back here.
        g_FieldActorListHead = saved_head_;
        g_FloorPolygonVertices = saved_vertices_;
        g_FloorPolygonVertexCount = saved_count_;
        FxWorld::TearDown();
    }

    // Installs a floor from corners in whole units. The pointer is taken once the vector is
    // filled, since growth could move its storage. SetUp installs the square again, so a test's
    // own floor has to be set after it.
    void Polygon(const std::vector<std::pair<int16_t, int16_t>>& corners) {
        polygon_.clear();
        for (const auto& [x, z] : corners) polygon_.push_back(PolygonVertex{0x8000, x, 0x8000, z});
        g_FloorPolygonVertices = polygon_.data();
        g_FloorPolygonVertexCount = int32_t(polygon_.size());
    }
    // The corners run in the winding Inside expects, and they must fit in 16 bits.
    void Square(int32_t cx, int32_t cz, int32_t h) {
        Polygon({{int16_t(cx - h), int16_t(cz - h)},
                 {int16_t(cx - h), int16_t(cz + h)},
                 {int16_t(cx + h), int16_t(cz + h)},
                 {int16_t(cx + h), int16_t(cz - h)}});
    }

    // Starts the walker on the owner with the leader found, its signal word
    // linked and a walking step of `speed` sixteenths of a unit (the step is
    // taken in whole units and added at 1/16 scale).
    int32_t StartWalker(int32_t speed, int32_t hop = 0, int32_t gravity = 0, int32_t rest = 0) {
        // The signal word is linked before the leader is named, because a failed search ends the
        // walker at once and must still be able to report 0.
        const int32_t slot = Start(kWalkerId);
        Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&signal_), 0, 0);
        Op(kOpSend, {slot, 0, kLeaderType, kLeaderSub});
        // A sixteenth of a unit is 4096 in 16.16 fixed point, hence the shift by 12: a speed of
        // 960 becomes 60 units.
        Op(kOpSend, {slot, 4, speed << 12});
        Op(kOpSend, {slot, 12, hop, gravity, rest});
        return slot;
    }
    RoomFloorWalkerState* State(int32_t slot) { return RoomEnt_State<RoomFloorWalkerState>(RoomEnt_Of(Slot(slot))); }
    // Lets the walker go: the leader's mode-7 animation crosses frame 3.
    void Release() {
        // Only sets the scene; the walker is let go by the next Frame. Nothing here advances the
        // leader's animation, so it stays at the crossing.
        leader_.mode = 7;
        leader_.anim.parts.frame = 3;
        leader_.anim_prev = 2 << 16;
    }
    // Puts the walking walker at whole (x, z) on the floor heading `angle`.
    void Place(int32_t slot, int32_t x, int32_t z, uint16_t angle, int16_t turning) {
        // Call this only after the first walking frame, which takes the heading from the actor and
        // would overwrite the angle set here.
        owner_.pos_x = x << 16;
        owner_.pos_z = z << 16;
        owner_.pos_y = kFloorY << 16;
        State(slot)->angle = angle;
        State(slot)->turning = turning;
    }
    // Tests a convex polygon by the sign of the cross product at each edge; points on an edge
    // count as inside. For a square of half-size 1000 around the origin, the edge at x -1000 gives
    // 2000000 for the centre and -2000 for the point (-1001, 0), which is therefore outside. With
    // the opposite winding the signs flip and the centre fails.
    bool Inside(int32_t x, int32_t z) const {
        const size_t n = polygon_.size();
        for (size_t i = 0; i < n; ++i) {
            const PolygonVertex& c = polygon_[i];
            // The corner before this one, with the first corner wrapping round to the last.
            const PolygonVertex& p = polygon_[(i + n - 1) % n];
            // 64-bit because the product of two coordinate differences can pass 32 bits.
            const int64_t cross = int64_t(c.x - x) * (p.z - z) - int64_t(p.x - x) * (c.z - z);
            if (cross < 0) return false;
        }
        return true;
    }
    // The shift rounds down, so -0.5 becomes -1 and not 0.
    static int32_t Whole(int32_t v) { return v >> 16; }

    FieldActor leader_;
    FieldActorState leader_state_;
    SyntheticModel leader_model_;
    std::vector<PolygonVertex> polygon_;
    // Starts at a value the walker does not report: linking writes 1 and finishing writes 0.
    int32_t signal_ = -5;

private:
    FieldActor* saved_head_ = nullptr;
    PolygonVertex* saved_vertices_ = nullptr;
    int32_t saved_count_ = 0;
};

TEST_F(WalkerTest, EdgeCases) {
    // If the HP write did not reach the place the battle code reads, the riding cases would fail
    // for the wrong reason.
    ASSERT_EQ(Battle_GetEnemyContextField(&leader_, 44), kAlive);
    struct Case {
        const char* name;
        std::function<void(WalkerTest&)> run;
    };
    const Case cases[] = {
        {"a walker whose leader is not found finishes at once",
         [](WalkerTest& t) {
             // StartWalker is not used because it would name the right leader.
             const int32_t slot = Start(kWalkerId);
             Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&t.signal_), 0, 0);
             EXPECT_EQ(t.signal_, 1);
             // The type fits and only the sub id is off by one. The walker ends within the send,
             // with no frame run.
             Op(kOpSend, {slot, 0, kLeaderType, kLeaderSub + 1});
             EXPECT_EQ(Slot(slot)->state, PM_STATE_END_REQUESTED);
             EXPECT_EQ(t.signal_, 0);
         }},
        {"a walker never told its leader finishes on its first frame, whatever its slot held before",
         [](WalkerTest& t) {
             const int32_t slot = Start(kWalkerId);
             PmSlotHeader* h = Slot(slot);
             // What a process of another class left behind.
             std::memset(reinterpret_cast<uint8_t*>(h) + sizeof *h, 0xAB, kRoomEntStateBytes);
             g_RoomFloorWalkerHandlers.initialize(h);
             // Kept to show that the finishing walker did not move its actor.
             const int32_t y = t.owner_.pos_y;
             Frame();
             EXPECT_EQ(h->state, PM_STATE_END_REQUESTED);
             EXPECT_EQ(t.owner_.pos_y, y);
         }},
        {"riding, the walker sits at the leader's joint 4 with its rotation, and stays while the leader lives",
         [](WalkerTest& t) {
             const int32_t slot = t.StartWalker(30);
             for (int f = 0; f < 3; ++f) Frame();
             const auto joint = SyntheticModel::JointPoint(4);
             EXPECT_EQ(t.owner_.pos_x, joint[0] << 16);
             EXPECT_EQ(t.owner_.pos_y, joint[1] << 16);
             EXPECT_EQ(t.owner_.pos_z, joint[2] << 16);
             EXPECT_EQ(t.owner_.rot_y, 1234);
             EXPECT_EQ(t.owner_.rot_z, -7);
             EXPECT_EQ(Slot(slot)->state, PM_STATE_RUNNING);
             EXPECT_EQ(t.signal_, 1);
             EXPECT_EQ(t.owner_.flags & 0x10002u, 0x10002u);
             EXPECT_EQ(t.owner_.render_object.flags_9C & 0x400, 0x400);
         }},
        {"a riding walker finishes when its leader's HP is gone",
         [](WalkerTest& t) {
             // One frame with a live leader comes first, so the end on the next frame is due to
             // the HP alone.
             const int32_t slot = t.StartWalker(30);
             Frame();
             Entity_WriteFieldByCmd(&t.leader_, 44, 0);
             Frame();
             EXPECT_EQ(Slot(slot)->state, PM_STATE_END_REQUESTED);
             EXPECT_EQ(t.signal_, 0);
         }},
        {"the leader lets go only when its mode-7 animation crosses frame 3",
         [](WalkerTest& t) {
             const int32_t slot = t.StartWalker(30);
             // The rows are mode, frame, previous frame and outcome: short of frame 3, past it,
             // crossing it in the wrong mode, and crossing it in mode 7. The releasing row has to
             // be last, since the walker does not ride again after it.
             const std::vector<std::tuple<uint8_t, int16_t, int32_t, bool>> steps = {
                 {7, 2, 1, false}, {7, 4, 3, false}, {6, 3, 2, false}, {7, 3, 2, true}};
             for (const auto& [mode, frame, prev, walks] : steps) {
                 t.leader_.mode = mode;
                 t.leader_.anim.parts.frame = frame;
                 t.leader_.anim_prev = prev << 16;
                 Frame();
                 EXPECT_EQ(t.State(slot)->sub.cb == &RoomLib_HandlerGFloorWalker, walks)
                     << int(mode) << " " << frame << " " << prev;
             }
         }},
        {"a step that leaves the floor twice in one frame still moves, turning 0; the next outside step heads for "
         "the player",
         [](WalkerTest& t) {
             // 60 units a step, enough to carry the walker off the floor from one unit inside the
             // corner.
             const int32_t slot = t.StartWalker(960);
             t.Release();
             Frame();  // the release
             Frame();  // the first walking frame takes the actor's heading
             const int32_t cx = kOwnerTarget[0] + 999, cz = kOwnerTarget[2] + 999;
             // Find the heading that runs straight out through the corner.
             for (uint16_t a = 0; a < 4096; a += 16) {
                 // Each heading starts from the same spot with a turn still allowed, because the
                 // previous try has moved the walker.
                 t.Place(slot, cx, cz, a, 1);
                 Frame();
                 // Ending outside means the turned step left the floor as well, which is the case
                 // looked for; the other headings are passed over.
                 if (!t.Inside(Whole(t.owner_.pos_x), Whole(t.owner_.pos_z))) {
                     EXPECT_EQ(t.State(slot)->turning, 0) << a;
                     const int32_t moved = std::abs(Whole(t.owner_.pos_x) - cx) + std::abs(Whole(t.owner_.pos_z) - cz);
                     // Close to the full 60-unit step, so the walker was not held back at the
                     // edge.
                     EXPECT_GT(moved, 50) << a;
                     // Now heading out again with turning 0: the walker turns
                     // toward the player and still takes the step.
                     const int32_t x = Whole(t.owner_.pos_x), z = Whole(t.owner_.pos_z);
                     // The same spot and heading, but with no turn left, so the walker must head
                     // for the player.
                     t.Place(slot, cx, cz, a, 0);
                     Frame();
                     // The angle runs from +z toward +x with 4096 to a full turn, so pi
                     // corresponds to 2048.
                     const double toward = std::atan2(double(t.player_.pos_x - (cx << 16)),
                                                      double(t.player_.pos_z - (cz << 16))) * 2048 / M_PI;
                     // Half a turn is added because heading 0 faces -z: a player straight ahead on
                     // +z gives 0 here and a wanted heading of 2048.
                     const int32_t want = (int32_t(std::lround(toward)) + 2048) & 0xFFF;
                     const int32_t got = t.State(slot)->angle;
                     // The difference is wrapped to -2048..2047 so that headings on both sides of
                     // 0 compare as close: 4095 against 1 gives -2, not 4094.
                     EXPECT_LE(std::abs(((got - want + 2048) & 0xFFF) - 2048), 1) << got << " " << want;
                     EXPECT_FALSE(t.Inside(Whole(t.owner_.pos_x), Whole(t.owner_.pos_z)));
                     EXPECT_EQ(t.State(slot)->turning, 0);
                     (void)x;
                     (void)z;
                     return;
                 }
             }
             // Without this the case would pass silently if no heading ever left the corner.
             ADD_FAILURE() << "no heading left the corner";
         }},
        {"a walker hit while walking turns about",
         [](WalkerTest& t) {
             // Less than one unit a step keeps the walker at the centre, so no edge can change its
             // heading.
             const int32_t slot = t.StartWalker(10);
             t.Release();
             Frame();
             Frame();
             t.Place(slot, kOwnerTarget[0], kOwnerTarget[2], 100, 1);
             t.owner_.flags |= 0x40000;
             Frame();
             // Half a turn from the heading it was given: 100 + 2048. The hit flag is consumed
             // with it.
             EXPECT_EQ(t.State(slot)->angle, 2148);
             EXPECT_EQ(t.owner_.flags & 0x40000u, 0u);
         }},
        {"a landing floors the walker, bounces it up and squashes it for the rest frames",
         [](WalkerTest& t) {
             // A hop of 6 units a frame, a gravity of 1 and 8 frames of rest.
             const int32_t hop = 6 << 16, gravity = 1 << 16, rest = 8;
             const int32_t slot = t.StartWalker(10, hop, gravity, rest);
             t.Release();
             Frame();
             t.owner_.move_speed = 4096;
             // With no rotation the matrix diagonal holds the scale alone, where 4096 is full
             // size.
             t.owner_.rot_x = t.owner_.rot_y = t.owner_.rot_z = 0;
             Frame();  // first frame: starts falling at +hop from the joint height
             int frames = 0;
             // rest leaves 0 on the landing frame. The limit stops the loop if the walker never
             // comes down.
             while (t.State(slot)->rest == 0 && frames < 100) {
                 Frame();
                 ++frames;
             }
             ASSERT_LT(frames, 100);
             EXPECT_EQ(t.owner_.pos_y, kFloorY << 16);
             // Up is negative y, so the speed after landing is the hop with its sign turned.
             EXPECT_EQ(t.State(slot)->velocity, -hop);
             EXPECT_EQ(t.State(slot)->rest, rest - 1);  // the squash has begun
             const int32_t x0 = t.owner_.pos_x;
             std::vector<int16_t> ys;
             // The landing frame already took one of the 8 rest frames, so seven more bring the
             // count to 0.
             for (int f = 0; f < rest - 1; ++f) {
                 Frame();
                 ys.push_back(t.owner_.render_object.model_matrix.rotation[1][1]);
                 // The width may grow but never drops below full size while the height is
                 // squashed.
                 EXPECT_GE(t.owner_.render_object.model_matrix.rotation[0][0], 4096) << f;
                 EXPECT_EQ(t.owner_.pos_x, x0) << "a resting walker does not move";
             }
             // At some point the height has to fall below 3096 of 4096, about three quarters of
             // full size.
             EXPECT_LT(*std::min_element(ys.begin(), ys.end()), 4096 - 1000);
             EXPECT_EQ(t.State(slot)->rest, 0);
             // The first frame after the rest: the scale is back to normal and the walker has left
             // the floor, a smaller y being higher.
             Frame();
             EXPECT_EQ(t.owner_.render_object.model_matrix.rotation[1][1], 4096);
             EXPECT_LT(t.owner_.pos_y, kFloorY << 16) << "up again";
         }},
        {"a walker stopped from outside reports 0",
         [](WalkerTest& t) {
             const int32_t slot = t.StartWalker(10);
             Frame();
             // No frame runs after the stop, so the 0 has to be written by the stop itself.
             Op(kOpStop, {slot});
             EXPECT_EQ(t.signal_, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.run(*this);
    }
}

// The walker's turn off an edge is the heading mirrored on the edge's line,
// whichever way the edge runs; and on any convex floor it never strays more
// than one step outside.
TEST_F(WalkerTest, TurnsOffEdgesAsTheModelOnRandomPolygons) {
    // A fixed seed makes a failing polygon repeatable with the same standard library; the
    // distributions may give other numbers under another one.
    std::mt19937 rng(0x3a1c);
    // queries and got grow side by side, so that one call to the model at the end answers them all
    // by index.
    std::vector<std::string> queries;
    std::vector<uint16_t> got;
    for (int poly = 0; poly < 40; ++poly) {
        const int32_t cx = kOwnerTarget[0], cz = kOwnerTarget[2];
        const int corners = std::uniform_int_distribution<int>(3, 9)(rng);
        std::vector<double> angles;
        for (int i = 0; i < corners; ++i) angles.push_back(std::uniform_real_distribution<double>(0, 2 * M_PI)(rng));
        // Corners taken in angle order on one circle form a convex polygon, which both Inside and
        // the distance check below rely on.
        std::sort(angles.begin(), angles.end());
        const double radius = std::uniform_real_distribution<double>(600, 3000)(rng);
        std::vector<std::pair<int16_t, int16_t>> pts;
        for (double a : angles)
            pts.emplace_back(int16_t(cx + std::lround(radius * std::cos(a))), int16_t(cz + std::lround(radius * std::sin(a))));
        Polygon(pts);
        // Rising angles wind the other way from Square, so a polygon around the centre fails at
        // first and passes once reversed. pts is reversed with it, because the loops below read
        // the edges from there.
        if (!Inside(cx, cz)) {
            std::reverse(pts.begin(), pts.end());
            Polygon(pts);
        }
        if (!Inside(cx, cz)) continue;  // the centre is off a thin polygon
        for (int i = 0; i < corners; ++i) {
            const auto& c = pts[i];
            const auto& p = pts[(i + corners - 1) % corners];
            const int32_t dx = c.first - p.first, dz = c.second - p.second;
            const uint16_t heading = uint16_t(std::uniform_int_distribution<int>(0, 4095)(rng));
            queries.push_back("reflect " + std::to_string(dx) + " " + std::to_string(dz) + " " + std::to_string(heading));
            got.push_back(RoomLib_ReflectOnEdge(dx, dz, heading));
        }

        // A new world for each polygon. SetUp has put the square floor back, so the polygon is
        // installed again.
        TearDown();
        SetUp();
        Polygon(pts);
        // From 5 to 125 units a step.
        const int32_t speed = std::uniform_int_distribution<int>(80, 2000)(rng);
        const int32_t slot = StartWalker(speed);
        Release();
        Frame();
        // Moved to the centre only after the release, since a riding walker is put back on the
        // leader's joint every frame.
        owner_.pos_x = cx << 16;
        owner_.pos_z = cz << 16;
        // With the player at the centre, a walker that gives up on turning and heads for the
        // player comes back onto the floor.
        player_.pos_x = cx << 16;
        player_.pos_z = cz << 16;
        // Set before the first walking frame, which takes it as the starting heading.
        owner_.rot_y = int16_t(std::uniform_int_distribution<int>(0, 4095)(rng));
        for (int f = 0; f < 300; ++f) {
            Frame();
            const int32_t x = Whole(owner_.pos_x), z = Whole(owner_.pos_z);
            if (Inside(x, z)) continue;
            // Outside: the frame before it was inside or it is on its way back.
            double out = 0;
            // The cross product divided by the edge's length is the distance from the edge's line,
            // negative outside, and the largest overshoot counts. One unit beyond a 2000-unit edge
            // gives -2000 / 2000, so out is 1.
            for (int i = 0; i < corners; ++i) {
                const auto& c = pts[i];
                const auto& p = pts[(i + corners - 1) % corners];
                const double ex = c.first - p.first, ez = c.second - p.second;
                const double cross = (c.first - x) * double(p.second - z) - (p.first - x) * double(c.second - z);
                out = std::max(out, -cross / std::hypot(ex, ez));
            }
            // One step in whole units plus 2 for rounding: a speed of 2000 allows 127 units.
            ASSERT_LE(out, speed / 16 + 2) << "polygon " << poly << " frame " << f << " at " << x << "," << z;
        }
        (void)slot;
    }
    const std::vector<std::string> want = testcmd::AskModelLines("tests/roomlib/walker_model.py", queries);
    // Checked before the loop, which indexes both lists with the same number.
    ASSERT_EQ(want.size(), got.size());
    // Polygons that miss the centre add no queries, so this makes sure enough edges were compared.
    ASSERT_GT(got.size(), 100u);
    for (size_t i = 0; i < got.size(); ++i) {
        // Wrapped like the heading check in EdgeCases, so results on either side of 0 count as
        // neighbours. Up to 2 of 4096 is allowed for rounding.
        const int32_t diff = ((int32_t(got[i]) - std::stoi(want[i]) + 2048) & 0xFFF) - 2048;
        EXPECT_LE(std::abs(diff), 2) << queries[i] << " -> " << got[i] << ", the model " << want[i];
    }
}

}  // namespace
}  // namespace roomlibtest
