// The mirror class on FxWorld: a reflection actor bound once to the room's
// actor and line, placed at its image, and drawn only when switched on; and
// the placement against the integer model in mirror_model.py.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fx_world.h"
#include "libgte/libgte.h"
#include "model_query.h"
#include "room_lib/mirror.h"

namespace roomlibtest {
namespace {

constexpr char kModel[] = "tests/roomlib/mirror_model.py";
constexpr uint32_t kMirrorClass = 8;  // a primary slot
constexpr uint8_t kTargetType = 3, kTargetSub = 5;
constexpr int32_t kTargetAt[3] = {300, -64, -500};

std::vector<int32_t> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<int32_t> v;
    for (int32_t n; in >> n;) v.push_back(n);
    return v;
}

struct Line {
    int16_t x0, z0, x1, z1;
};

class Mirror : public FxWorld {
protected:
    void SetUp() override {
        FxWorld::SetUp();
        saved_list_ = g_FieldActorListHead;
        std::memset(static_cast<void*>(&target_), 0, sizeof target_);
        std::memset(static_cast<void*>(&dead_twin_), 0, sizeof dead_twin_);
        for (FieldActor* a : {&dead_twin_, &target_}) {
            a->type_id = kTargetType;
            a->sub_id = kTargetSub;
            for (int i = 0; i < 3; ++i) a->render_object.model_matrix.translation[i] = kTargetAt[i];
        }
        dead_twin_.flags = ACTOR_DEAD;
        dead_twin_.render_object.model_matrix.translation[0] = 9999;
        // The room's list: a dead actor of the same kind comes first.
        dead_twin_.next = &target_;
        g_FieldActorListHead = &dead_twin_;
        // The reflection (the class's owner) has a model with nothing to
        // transform or draw: what the class leaves in its model matrix shows
        // whether it placed it.
        owner_.render_object.header = &empty_;
        for (auto& row : owner_.render_object.model_matrix.rotation)
            for (int16_t& v : row) v = 0x5A5A;
        Bind(kMirrorClass, &g_RoomFxMirrorHandlers);
        slot_ = Start(kMirrorClass);
    }
    void TearDown() override {
        g_FieldActorListHead = saved_list_;
        FxWorld::TearDown();
    }
    void Send(int op, int32_t a, int32_t b) { Op(kOpSend, {slot_, op, a, b, 0}); }
    void SetLine(const Line& l) {
        Send(1, l.x0, l.z0);
        Send(2, l.x1, l.z1);
    }
    RoomFxMirror* State() { return reinterpret_cast<RoomFxMirror*>(Slot(slot_)); }
    bool Placed() const { return owner_.render_object.model_matrix.rotation[0][0] != 0x5A5A; }

    FieldActor target_;
    FieldActor dead_twin_;
    RenderObjectHeader empty_{};
    int32_t slot_ = -1;

private:
    FieldActor* saved_list_ = nullptr;
};

// What a room does with the class, and what the reflection shows after it.
struct EdgeCase {
    const char* name;
    Line line;
    int32_t active;
    Line stored;    // the line the reflection carries
    bool placed;    // the reflection was placed (and drawn)
    int32_t x, z;   // where, when placed
};

const EdgeCase kEdgeCases[] = {
    // x0 = x1: dx is taken as 1, and the image lies across x = 100.
    {"vertical line", {100, -1000, 100, 1000}, 1, {100, -1000, 100, 1000}, true, -100, -500},
    {"horizontal line", {-1000, 0, 1000, 0}, 1, {-1000, 0, 1000, 0}, true, 300, 500},
    {"bound but not drawn", {-1000, 0, 1000, 0}, 0, {-1000, 0, 1000, 0}, false, 0, 0},
    // The one line that is stored levelled at z = -953.
    {"levelled line", {1123, -902, -1169, -1004}, 0, {1123, -953, -1169, -953}, false, 0, 0},
    {"same start, other end", {1123, -902, -1169, -1003}, 0, {1123, -902, -1169, -1003}, false, 0, 0},
    {"other start, same end", {1123, -901, -1169, -1004}, 0, {1123, -901, -1169, -1004}, false, 0, 0},
};

class MirrorEdges : public Mirror, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(MirrorEdges, BindsOnceAndPlacesWhenActive) {
    const EdgeCase& c = GetParam();
    Send(0, kTargetType, kTargetSub);
    SetLine(c.line);
    Send(3, c.active, 0);
    Frame();
    ASSERT_EQ(State()->target, &target_) << "the first living actor of the kind";
    EXPECT_EQ(State()->bound, 1);
    EXPECT_EQ(owner_.render_object.reflection_owner, &target_);
    EXPECT_EQ(owner_.render_object.animation_state, 5);
    EXPECT_TRUE(owner_.render_object.flags_9C & 0x1000);
    const RoomMirrorLine stored = RoomEffect_MirrorLine(&owner_);
    EXPECT_EQ(int16_t(stored.x0), c.stored.x0);
    EXPECT_EQ(int16_t(stored.z0), c.stored.z0);
    EXPECT_EQ(int16_t(stored.x1), c.stored.x1);
    EXPECT_EQ(int16_t(stored.z1), c.stored.z1);
    ASSERT_EQ(Placed(), c.placed);
    if (c.placed) {
        EXPECT_EQ(owner_.render_object.model_matrix.translation[0], c.x);
        EXPECT_EQ(owner_.render_object.model_matrix.translation[1], kTargetAt[1]);
        EXPECT_EQ(owner_.render_object.model_matrix.translation[2], c.z);
    }

    // The binding is done once: a new line or target later changes nothing
    // that the reflection carries.
    SetLine({0, 0, 0, 0});
    Send(0, 99, 99);
    Frame();
    EXPECT_EQ(owner_.render_object.reflection_owner, &target_);
    const RoomMirrorLine again = RoomEffect_MirrorLine(&owner_);
    EXPECT_EQ(std::memcmp(&again, &stored, sizeof stored), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MirrorEdges, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

TEST_F(Mirror, FacingTheTargetAcrossAHorizontalLineTurnsItHalfwayAndMirrorsX) {
    Send(0, kTargetType, kTargetSub);
    SetLine({-1000, 0, 1000, 0});
    Send(3, 1, 0);
    Frame();
    // RotMatrix(0, -2048, 0) is diag(-1, 1, -1); the mirror in x makes it
    // diag(1, 1, -1).
    const int16_t expect[3][3] = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, -4096}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(owner_.render_object.model_matrix.rotation[i][j], expect[i][j]) << i << j;
    // Switched off again, it is left where it was.
    owner_.render_object.model_matrix.rotation[0][0] = 0x5A5A;
    Send(3, 0, 0);
    Frame();
    EXPECT_FALSE(Placed());
}

TEST_F(Mirror, WithoutAFoundTargetNothingIsBoundOrDrawnUntilOneIsFound) {
    SetLine({-1000, 0, 1000, 0});
    Send(3, 1, 0);
    Send(0, kTargetType, kTargetSub + 1);  // nobody of that kind
    // A query does not look for the actor either.
    Op(kOpQuery, {slot_, 0, kTargetType, -1, -1});
    for (int f = 0; f < 3; ++f) Frame();
    EXPECT_EQ(State()->bound, 0);
    EXPECT_EQ(owner_.render_object.reflection_owner, nullptr);
    EXPECT_FALSE(owner_.render_object.flags_9C & 0x1000);
    EXPECT_FALSE(Placed());

    Send(0, kTargetType, kTargetSub);
    Frame();
    EXPECT_EQ(State()->bound, 1);
    EXPECT_EQ(owner_.render_object.reflection_owner, &target_);
    EXPECT_TRUE(Placed());
    EXPECT_EQ(owner_.render_object.model_matrix.translation[2], 500);
}

TEST_F(Mirror, OpsAnswerAndStopRequestsTheEnd) {
    const auto send = g_RoomFxMirrorHandlers.send;
    for (int op = 0; op < 4; ++op) EXPECT_EQ(send(Slot(slot_), 0, op, 0, 0, 0), 0) << op;
    EXPECT_EQ(send(Slot(slot_), 0, 4, 0, 0, 0), -6);
    EXPECT_EQ(send(Slot(slot_), 0, -1, 0, 0, 0), -6);
    EXPECT_EQ(g_RoomFxMirrorHandlers.stop(Slot(slot_)), 0);
    EXPECT_EQ(Slot(slot_)->state, PM_STATE_END_REQUESTED);
}

// The class table reaches the mirror's operations under their own names, in
// slot order; the ops and the stop work called by name as through the table.
TEST_F(Mirror, TheClassTableHoldsTheNamedOperations) {
    const PmCommand& t = g_RoomFxMirrorHandlers;
    EXPECT_EQ(t.init, &RoomEffect_MirrorNoOp0);
    EXPECT_EQ(t.initialize, &RoomEffect_MirrorReset);
    EXPECT_EQ(t.send, &RoomEffect_MirrorSelect);
    EXPECT_EQ(t.start, &RoomEffect_MirrorTick);
    EXPECT_EQ(t.execute, &RoomEffect_MirrorNoOp4);
    EXPECT_EQ(t.stop, &RoomEffect_MirrorKill);
    EXPECT_EQ(t.unload, &RoomEffect_MirrorNoOp6);
    EXPECT_EQ(RoomEffect_MirrorSelect(Slot(slot_), 0, 3, 1, 0, 0), 0);
    EXPECT_EQ(State()->active, 1);
    RoomEffect_MirrorReset(Slot(slot_));
    EXPECT_EQ(State()->active, 0);
    EXPECT_EQ(RoomEffect_MirrorKill(Slot(slot_)), 0);
    EXPECT_EQ(Slot(slot_)->state, PM_STATE_END_REQUESTED);
}

// ---- Placement against the integer model ----------------------------------

struct PlaceCase {
    int32_t x, z, rx, ry, rz;
    Line line;
};

std::string Query(const PlaceCase& c) {
    std::ostringstream q;
    q << "place " << c.x << ' ' << c.z << ' ' << c.rx << ' ' << c.ry << ' ' << c.rz << ' ' << c.line.x0 << ' '
      << c.line.z0 << ' ' << c.line.x1 << ' ' << c.line.z1;
    return q.str();
}

TEST(MirrorPlacement, MatchesTheIntegerModel) {
    std::vector<PlaceCase> cases = {
        {0, -500, 0, 0, 0, {-1000, 0, 1000, 0}},             // horizontal
        {300, -500, 10, 20, 30, {100, -1000, 100, 1000}},    // vertical: dx 0 taken as 1
        {-250, 700, 0, 1024, 0, {100, 900, 100, -900}},      // vertical, drawn downwards
        {500, 0, 0, 0, 0, {0, 0, 1000, 1000}},               // diagonal
        {-400, 200, 5, -300, 7, {1000, -1000, -1000, 1000}}, // the other diagonal
        {1200, -800, 0, 512, 0, {1123, -953, -1169, -953}},  // the levelled line as stored
        // Steep lines: m up to 65535, where m * m + 1 and m * x leave 32 bits.
        {2000, 100, 0, 0, 0, {0, -32768, 1, 32767}},
        {-3000, 900, 0, 0, 0, {-50, 32767, -49, -32768}},
        {2500, -20, 0, 0, 0, {0, -30000, 2, 30000}},
    };
    std::mt19937 rng(0x3133);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 400; ++i) {
        PlaceCase c{pick(-4000, 4000), pick(-4000, 4000), pick(-2048, 2048), pick(-4096, 4096), pick(-2048, 2048), {}};
        const int16_t x0 = int16_t(pick(-4000, 4000)), z0 = int16_t(pick(-4000, 4000));
        switch (i % 4) {
            case 0: c.line = {x0, z0, int16_t(pick(-4000, 4000)), int16_t(pick(-4000, 4000))}; break;
            case 1: c.line = {x0, z0, int16_t(x0 + pick(-2, 2)), int16_t(pick(-32768, 32767))}; break;
            case 2: c.line = {x0, z0, int16_t(pick(-4000, 4000)), int16_t(z0 + pick(-3, 3))}; break;
            default: c.line = {x0, int16_t(pick(-32768, 32767)), x0, int16_t(pick(-32768, 32767))}; break;
        }
        cases.push_back(c);
    }
    std::vector<std::string> queries;
    for (const PlaceCase& c : cases) queries.push_back(Query(c));
    const std::vector<std::string> answers = testcmd::AskModelLines(kModel, queries);
    ASSERT_EQ(answers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const PlaceCase& c = cases[i];
        const RoomMirrorLine line{uint16_t(c.line.x0), uint16_t(c.line.z0), uint16_t(c.line.x1), uint16_t(c.line.z1)};
        const RoomMirrorPlacement p = RoomEffect_MirrorPlace(c.x, c.z, c.rx, c.ry, c.rz, line);
        const std::vector<int32_t> got = {p.x, p.z, p.angles[0], p.angles[1], p.angles[2]};
        EXPECT_EQ(got, Numbers(answers[i])) << queries[i];
    }
}

TEST_F(Mirror, StoredLinesMatchTheModel) {
    const Line lines[] = {{1123, -902, -1169, -1004}, {1123, -902, 0, 0}, {-5, 7, 9, -11}, {0, 0, 0, 0}};
    std::vector<std::string> queries;
    for (const Line& l : lines) {
        std::ostringstream q;
        q << "line " << l.x0 << ' ' << l.z0 << ' ' << l.x1 << ' ' << l.z1;
        queries.push_back(q.str());
    }
    const std::vector<std::string> answers = testcmd::AskModelLines(kModel, queries);
    ASSERT_EQ(answers.size(), std::size(lines));
    for (size_t i = 0; i < std::size(lines); ++i) {
        g_RoomFxMirrorHandlers.initialize(Slot(slot_));
        Send(0, kTargetType, kTargetSub);
        SetLine(lines[i]);
        Frame();
        const RoomMirrorLine s = RoomEffect_MirrorLine(&owner_);
        EXPECT_EQ((std::vector<int32_t>{int16_t(s.x0), int16_t(s.z0), int16_t(s.x1), int16_t(s.z1)}),
                  Numbers(answers[i]))
            << queries[i];
    }
}

}  // namespace
}  // namespace roomlibtest
