// The owner-actor routines and the sounds placed in the world: which owners
// play, where and with which tag the driver is asked to play, and owners
// without actor, model or state, which are skipped instead of read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asset/resident.h"
#include "battle/sound_archive.h"
#include "fieldfx/object_script.h"
#include "geometry_fixture.h"
#include "orka_fake.h"

namespace {

using ::testing::_;
using geometrytest::GeometryTest;
using geometrytest::ModelActor;

constexpr int kFirstSound = 300;
// The room therefore holds ids 300 to 307, and 308 is the first one it lacks.
constexpr int kSounds = 8;
// Any value other than 0 and -1 would do, since the routines return those two when nothing is
// played.
constexpr int32_t kHandle = 7;

// One request as it reached the driver. Comparing whole records checks the sound, its tag and its
// computed pan and volume together.
struct Played {
    uint16_t id;  // the effect's own id, from its bytes
    uint32_t tag;
    int32_t pan, volume;
    bool operator==(const Played&) const = default;
};
// Found by googletest through the argument's namespace, so a failed comparison prints the fields
// instead of raw bytes.
void PrintTo(const Played& p, std::ostream* os) {
    *os << "{id " << p.id << ", tag " << p.tag << ", pan " << p.pan << ", volume " << p.volume << "}";
}

// Fixture for sounds placed in the world. It installs a small sound archive, a volume range and a
// plain camera, and a mocked driver records each request in played_. Tests compare those records
// with what Expected gets for the same point, so pan and volume never have to be written out as
// numbers.
class GeometryOwner : public GeometryTest {
protected:
    void SetUp() override {
        GeometryTest::SetUp();
        // The globals are saved before anything is overwritten, because TearDown puts these values
        // back for later tests.
        saved_archive_ = g_GameState.loaded_scene_archive;
        saved_near_ = g_GameState.bank_value_f8;
        saved_far_ = g_GameState.bank_value_fa;
        saved_near_volume_ = g_GameState.bank_value_f7;
        saved_far_volume_ = g_GameState.bank_value_f6;
        battletest::BuildSoundArchive(room_, kLoadedSceneArchiveBytes, kFirstSound, kSounds);
        // The global keeps a pointer into the vector's storage, so room_ must not be resized after
        // this.
        g_GameState.loaded_scene_archive = room_.data();
        // Volume falls from 127 at depth 256 to 48 at 2048; the camera looks
        // down +z, so pan follows x / z and volume z.
        g_GameState.bank_value_f8 = 256;
        g_GameState.bank_value_fa = 2048;
        g_GameState.bank_value_f7 = 127;
        g_GameState.bank_value_f6 = 48;
        view_ = GteMatrix{};
        // 4096 is 1.0 in the matrix's fixed point. With an identity rotation and no translation,
        // world coordinates are also camera coordinates.
        view_.m[0][0] = view_.m[1][1] = view_.m[2][2] = 4096;
        // Both pointers refer to members of the fixture, so they hold only while the current test
        // object lives.
        g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&view_);
        g_GeomScroll.position.projectionDistance = &projection_;
        // WillRepeatedly also accepts no call at all, so the tests themselves check played_ to see
        // whether something was asked for.
        EXPECT_CALL(orka_, Orka_Cmd_24(_, _, _, _))
            .WillRepeatedly([this](void* effect, uint32_t tag, int32_t pan, int32_t volume) {
                uint16_t id = 0;
                // The id is the first two bytes of the effect. Copying them avoids a misaligned
                // read, since the archive is a plain byte buffer.
                std::memcpy(&id, effect, 2);
                played_.push_back({id, tag, pan, volume});
                return kHandle;
            });
    }
    void TearDown() override {
        g_GameState.loaded_scene_archive = saved_archive_;
        g_GameState.bank_value_f8 = saved_near_;
        g_GameState.bank_value_fa = saved_far_;
        g_GameState.bank_value_f7 = saved_near_volume_;
        g_GameState.bank_value_f6 = saved_far_volume_;
        // The base fixture is torn down last, the reverse of the order in SetUp.
        GeometryTest::TearDown();
    }
    // What the driver is asked for when the room's sound `id` plays at a
    // point with a tag.
    Played Expected(int32_t id, int32_t tag, int32_t x, int32_t y, int32_t z) {
        // Plays the sound directly through Asset_Find08w, checks that exactly one request arrived,
        // and takes that record off again. The list is left as it was, so a test may call this
        // before or after it looks at its own records.
        const size_t before = played_.size();
        EXPECT_EQ(Asset_Find08w(id, tag, x, y, z), kHandle);
        EXPECT_EQ(played_.size(), before + 1);
        const Played p = played_.back();
        played_.pop_back();
        return p;
    }

    ::testing::NiceMock<fakes::OrkaMock> orka_;
    std::vector<uint8_t> room_;
    std::vector<Played> played_;
    GteMatrix view_{};
    int32_t projection_ = 256;
    void* saved_archive_ = nullptr;
    uint16_t saved_near_ = 0, saved_far_ = 0;
    uint8_t saved_near_volume_ = 0, saved_far_volume_ = 0;
};

// ---- Positional sounds ----

TEST_F(GeometryOwner, SoundAtOwnerPlaysAtItsFirstJointWithTheGivenTag) {
    ModelActor owner;
    // Three different coordinates, so that a swapped or dropped axis changes pan or volume.
    owner.matrices[0].translation[0] = 700;
    owner.matrices[0].translation[1] = -50;
    owner.matrices[0].translation[2] = 2400;
    FieldFxObjectPrefix prefix{};
    prefix.actor = &owner.actor;
    g_FieldFxOwner = &prefix;
    EXPECT_EQ(FieldFx_PlaySoundAtOwner(kFirstSound + 2, 33), kHandle);
    ASSERT_EQ(played_.size(), 1u);
    // The point is the translation set above, passed by hand, which ties the owner form to the
    // first joint's matrix.
    const Played want = Expected(kFirstSound + 2, 33, 700, -50, 2400);
    EXPECT_EQ(played_[0], want);
    // The position matters to what is played: elsewhere it sounds otherwise.
    EXPECT_NE(Expected(kFirstSound + 2, 33, -700, -50, 1200), want);
    // A sound the room does not have.
    EXPECT_EQ(FieldFx_PlaySoundAtOwner(kFirstSound + kSounds, 33), -1);
}

// An owner the running task has no model for plays nothing and reads
// nothing: no owner, no actor, no model header, no matrices, no joints.
TEST_F(GeometryOwner, SoundAtOwnerWithoutAModelIsSkipped) {
    // Each row takes away just one thing that the lookup needs and leaves the rest whole, so a
    // failure names the missing check.
    struct Case {
        const char* what;
        bool owner, actor, header, matrices;
        int joints;
    };
    const Case cases[] = {
        {"no running owner", false, true, true, true, 3},
        {"an owner without actor", true, false, true, true, 3},
        {"a model without header", true, true, false, true, 3},
        {"a model without matrices", true, true, true, false, 3},
        {"a model of no joints", true, true, true, true, 0},
    };
    for (const Case& c : cases) {
        // The model is built complete and then cut down, so the pointers that remain are valid.
        ModelActor owner(c.joints);
        if (!c.header) owner.actor.render_object.header = nullptr;
        if (!c.matrices) owner.actor.render_object.matrices = nullptr;
        FieldFxObjectPrefix prefix{};
        prefix.actor = c.actor ? &owner.actor : nullptr;
        g_FieldFxOwner = c.owner ? &prefix : nullptr;
        // The result is -1, the same as for a sound the room lacks. The positional routines
        // further down return 0 when they skip an owner.
        EXPECT_EQ(FieldFx_PlaySoundAtOwner(kFirstSound, 1), -1) << c.what;
        EXPECT_TRUE(played_.empty()) << c.what;
        // A record left by a failing row would otherwise make the next rows fail as well.
        played_.clear();
    }
}

// Which owners the matrix, vector and short-vector sounds play for: the
// special classes 7 and 14 for any owner but the player, other classes only
// for an active battle actor; never without an actor or a state record.
TEST_F(GeometryOwner, PositionalSoundsSkipThePlayerAndInactiveOwners) {
    // For ordinary classes control10 decides: 1 plays, while 0 and -4 do not. Classes 7 and 14
    // ignore it, as the idle class 7 row shows, but still need an actor with a state and must not
    // be the player.
    struct Case {
        const char* what;
        uint8_t asset_type;
        bool actor, state, player;
        int32_t control10;
        bool plays;
    };
    const Case cases[] = {
        {"class 7, the player", 7, true, true, true, 5, false},
        {"class 14, the player", 14, true, true, true, 5, false},
        {"class 7, an idle actor", 7, true, true, false, 0, true},
        {"class 14, an active actor", 14, true, true, false, 5, true},
        {"class 7 without actor", 7, false, false, false, 0, false},
        {"class 7, an actor without state", 7, true, false, false, 0, false},
        {"class 3, the player", 3, true, true, true, 5, false},
        {"class 3, an idle actor (status 2)", 3, true, true, false, 0, false},
        {"class 3, a held actor (status 2)", 3, true, true, false, -4, false},
        {"class 3, an active actor (status 3)", 3, true, true, false, 1, true},
        {"class 3 without actor (status 0)", 3, false, false, false, 0, false},
        {"class 3, an actor without state (status 1)", 3, true, false, false, 0, false},
    };
    FieldActor* const savedPlayer = g_PlayerEntity;
    for (const Case& c : cases) {
        ModelActor owner;
        owner.state.control10 = c.control10;
        // Through FieldFx_GetOwnerProgress a progress of 100 would turn into 128. Finding 100 as
        // the tag shows that these routines take the value directly from the state.
        owner.state.progress = 100;  // the tag as it is, above the 64 of the owner progress
        if (!c.state) owner.actor.state = nullptr;
        FieldFxObjectPrefix prefix{};
        prefix.asset_type = c.asset_type;
        prefix.actor = c.actor ? &owner.actor : nullptr;
        // The player is recognised by comparing actors, so the player rows make this owner's actor
        // the global one.
        g_PlayerEntity = c.player ? &owner.actor : savedPlayer;

        // The three routines get different points and different sounds, so a mixed-up record
        // cannot pass for another.
        GteMatrix at{};
        at.t[0] = 300;
        at.t[1] = 10;
        at.t[2] = 1500;
        const GteVector vector{-400, 20, 900, 0};
        const GteShortVector point{120, -30, 3000, 0};
        // A braced list is evaluated from left to right, so the requests are recorded in the order
        // matrix, vector, short vector. The expected list below relies on the same rule.
        const int32_t results[3] = {
            FieldFx_PlaySoundAtMatrixPosition(&prefix, kFirstSound + 1, &at),
            FieldFx_PlaySoundAtVectorPosition(&prefix, kFirstSound + 3, &vector),
            FieldFx_FindAssetAtShortPosition(&prefix, kFirstSound + 5, &point),
        };
        if (!c.plays) {
            // A skipped owner gives 0, not -1, from all three forms.
            for (int32_t r : results) EXPECT_EQ(r, 0) << c.what;
            EXPECT_TRUE(played_.empty()) << c.what;
        } else {
            for (int32_t r : results) EXPECT_EQ(r, kHandle) << c.what;
            // The records are copied and the list emptied first, because Expected sends its own
            // requests through the same list.
            const std::vector<Played> got = played_;
            played_.clear();
            const std::vector<Played> want = {
                Expected(kFirstSound + 1, 100, 300, 10, 1500),
                Expected(kFirstSound + 3, 100, -400, 20, 900),
                Expected(kFirstSound + 5, 100, 120, -30, 3000),
            };
            EXPECT_EQ(got, want) << c.what;
        }
        played_.clear();
        // Restored in each pass, since the owner it may point to is destroyed at the end of the
        // pass.
        g_PlayerEntity = savedPlayer;
    }
    const GteShortVector point{};
    // The owner pointer itself may be null; the result is then 0, as for an owner without actor.
    EXPECT_EQ(FieldFx_FindAssetAtShortPosition(nullptr, kFirstSound, &point), 0);
    EXPECT_TRUE(played_.empty());
}

// ---- Reading an owner's model ----

// A joint the model does not have, or no model at all, leaves `out` as it
// was, for each routine that reads the model's matrices.
TEST_F(GeometryTest, RoutinesLeaveOutAloneWithoutTheJoint) {
    // A joint index is valid from 0 up to one below the part count. With three joints, 3 is the
    // first bad index, and in a model of no joints even 0 is bad.
    struct Case {
        const char* what;
        bool actor, header, matrices;
        int joints, index;
    };
    const Case cases[] = {
        {"no actor", false, true, true, 3, 0},
        {"no model header", true, false, true, 3, 0},
        {"no matrices", true, true, false, 3, 0},
        {"a joint at the part count", true, true, true, 3, 3},
        {"a joint past the part count", true, true, true, 3, 200},
        {"a negative joint", true, true, true, 3, -1},
        {"a model of no joints", true, true, true, 0, 0},
    };
    // Values that differ in each component, so that even a single written axis shows.
    const GteShortVector marker{1111, 2222, 3333, 4444};
    const GteShortVector in{10, 20, 30, 0};
    for (const Case& c : cases) {
        ModelActor model(c.joints);
        if (!c.header) model.actor.render_object.header = nullptr;
        if (!c.matrices) model.actor.render_object.matrices = nullptr;
        const FieldActor* actor = c.actor ? &model.actor : nullptr;
        // The same out goes through the calls in turn; as none of them may write, it should still
        // equal the marker after each.
        GteShortVector out = marker;
        FieldFx_TransformMatrixPoint(actor, c.index, &in, &out);
        EXPECT_EQ(geometrytest::Components(out), geometrytest::Components(marker)) << "TransformMatrixPoint, " << c.what;
        FieldFx_GetTransformLookAngles(actor, c.index, &out);
        EXPECT_EQ(geometrytest::Components(out), geometrytest::Components(marker)) << "GetTransformLookAngles, " << c.what;
        // FieldFx_GetActorPosition reads a joint only for index 0. Other values select another
        // source or nothing, so only the rows with index 0 apply to it.
        if (c.index == 0) {
            FieldFx_GetActorPosition(actor, 0, &out);
            EXPECT_EQ(geometrytest::Components(out), geometrytest::Components(marker)) << "GetActorPosition, " << c.what;
        }
    }
    // With the joint there, each writes.
    ModelActor model(3);
    GteShortVector out = marker;
    // Index 2 is the last joint of three, the counterpart to the failing index 3. Without a call
    // that writes, a routine that did nothing would pass the rows above.
    FieldFx_TransformMatrixPoint(&model.actor, 2, &in, &out);
    EXPECT_NE(out.vx, marker.vx);
}

TEST_F(GeometryTest, ActorPositionFromTheFirstJointOrTheFieldPosition) {
    ModelActor model(2);
    // Positions are 16.16 fixed point and the whole part is taken by rounding down: -163840 is
    // -2.5 and gives -3, where division toward zero would give -2.
    model.actor.pos_x = -3 * 65536 + 32768;  // -2.5: the whole part is -3
    model.actor.pos_y = 7 * 65536 + 1;
    // 40000 does not fit a signed 16-bit component, so it is expected to come out as 40000 - 65536
    // = -25536.
    model.actor.pos_z = int32_t(40000u << 16);  // the whole part read as 16 bits
    GteShortVector out{0, 0, 0, 9};
    // Index 0 takes the translation of the first joint and ignores the field position set above.
    FieldFx_GetActorPosition(&model.actor, 0, &out);
    EXPECT_EQ(geometrytest::Components(out), "100 -200 300");
    // Index 1 takes the whole parts of the field position instead of a joint.
    FieldFx_GetActorPosition(&model.actor, 1, &out);
    EXPECT_EQ(geometrytest::Components(out), "-3 7 " + std::to_string(int16_t(40000)));
    const GteShortVector before = out;
    // Neither 2 nor -1 selects a source, so the result of the previous call has to survive both.
    FieldFx_GetActorPosition(&model.actor, 2, &out);
    FieldFx_GetActorPosition(&model.actor, -1, &out);
    EXPECT_EQ(geometrytest::Components(out), geometrytest::Components(before));
    EXPECT_EQ(out.pad, 9);
}

// ---- Owner routines ----

TEST_F(GeometryTest, OwnerProgressIsTheTagOfItsSounds) {
    // 128 stands in both when there is nothing to read and when progress is above 64. The limit is
    // inclusive, and there is no lower one: -5 is passed through.
    struct Case {
        const char* what;
        bool owner, actor, state;
        int32_t progress, want;
    };
    const Case cases[] = {
        {"no owner", false, true, true, 5, 128},       {"no actor", true, false, true, 5, 128},
        {"no state", true, true, false, 5, 128},       {"progress 0", true, true, true, 0, 0},
        {"progress 64", true, true, true, 64, 64},     {"progress 65", true, true, true, 65, 128},
        {"progress -5", true, true, true, -5, -5},
    };
    for (const Case& c : cases) {
        ModelActor owner;
        owner.state.progress = c.progress;
        if (!c.state) owner.actor.state = nullptr;
        FieldFxObjectPrefix prefix{};
        prefix.actor = c.actor ? &owner.actor : nullptr;
        // The routine takes no argument and finds its owner through this global.
        g_FieldFxOwner = c.owner ? &prefix : nullptr;
        EXPECT_EQ(FieldFx_GetOwnerProgress(), c.want) << c.what;
    }
}

TEST_F(GeometryTest, OwnerBusyByStopFlag) {
    // The stop value chooses what counts as busy: 4 looks at the actor's mode, 2 and 1 each look
    // at one signal bit in the actor's flags, and 0 looks at the hurt bits in the core flags.
    // flagsAfter shows whether a signal was used up.
    struct Case {
        const char* what;
        uint8_t stop;
        uint8_t mode;
        uint32_t actorFlags;
        uint32_t coreFlags;
        bool state;
        int32_t busy;
        uint32_t flagsAfter;
    };
    // Stop 2 clears signal 0x80000 and stop 1 clears 0x40000, leaving the other bits alone. With
    // stop 3 and flags 0xC0000 only 0x80000 goes, so 0x40000 remains for a later call. The value
    // 0xFFFFE7F1 sets every bit outside the hurt mask 0x180E, and none of them counts.
    const Case cases[] = {
        {"flag 4, mode 0", 4, 0, 0, 0, true, 1, 0},
        {"flag 4, mode 1", 4, 1, 0, 0x180E, true, 1, 0},
        {"flag 4, mode 2, hurt", 4, 2, 0, 0x180E, true, 0, 0},
        {"flag 2, signal set: once", 2, 5, 0x80001, 0, true, 1, 0x1},
        {"flag 2, signal clear", 2, 5, 0x40000, 0, true, 0, 0x40000},
        {"flag 1, signal set: once", 1, 5, 0xC0000, 0, true, 1, 0x80000},
        {"flag 3, both signals: the first", 3, 5, 0xC0000, 0, true, 1, 0x40000},
        {"no flag, hurt bit 0x0002", 0, 0, 0, 0x2, true, 1, 0},
        {"no flag, hurt bit 0x1000", 0, 0, 0, 0x1000, true, 1, 0},
        {"no flag, other bits", 0, 0, 0, 0xFFFFE7F1, true, 0, 0},
        {"no flag, no state", 0, 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        ModelActor actor;
        actor.actor.mode = c.mode;
        actor.actor.flags = c.actorFlags;
        actor.state.core_flags = c.coreFlags;
        if (!c.state) actor.actor.state = nullptr;
        // Value-initialised, so fields that are not set here start at zero.
        auto owner = std::make_unique<FieldFxTaskOwner>();
        owner->prefix.actor = &actor.actor;
        owner->tasks.flags = c.stop;
        EXPECT_EQ(FieldFx_IsOwnerBusy(owner.get()), c.busy) << c.what;
        // The signals are consumed by asking, so a second call with the same owner could give a
        // different answer.
        EXPECT_EQ(actor.actor.flags, c.flagsAfter) << c.what;
    }
    auto owner = std::make_unique<FieldFxTaskOwner>();
    // Stop 4 with a zero mode would report busy; the missing actor has to be noticed before the
    // mode is read.
    owner->tasks.flags = 4;
    EXPECT_EQ(FieldFx_IsOwnerBusy(owner.get()), 0) << "an owner without actor";
}

TEST_F(GeometryTest, LinkedAnimationLoopsUntilItsRepeatsRunOut) {
    // A positive repeats value counts the loops left, 0 means finished and -1 loops without being
    // counted down. A restart happens once the previous frame has reached the action byte.
    struct Case {
        int16_t repeats;
        int32_t prevFrame;  // whole frames of anim_prev
        uint8_t last;       // the actor's action byte
        int8_t restart;
        int32_t animAfter;
        int16_t repeatsAfter;
    };
    // A pattern that no restart value equals, so an unwanted write to the animation shows.
    const int32_t untouched = 0x00123456;
    const Case cases[] = {
        {3, 10, 10, 2, 2, 2},            // reached: restart, one loop fewer
        {3, 11, 10, 2, 2, 2},            // past it
        {3, 9, 10, 2, untouched, 3},     // not yet
        {-1, 10, 10, 4, 4, -1},          // for ever
        {0, 10, 10, 4, untouched, 0},    // done
        {1, 10, 10, -3, -3, 0},          // the restart byte sign-extended
    };
    for (const Case& c : cases) {
        ModelActor actor;
        // Half a frame is added to test that only the whole part counts: 9.5 must still be short
        // of 10, and 10.5 has reached it.
        actor.actor.anim_prev = c.prevFrame * 65536 + 0x8000;
        actor.actor.action = c.last;
        actor.actor.anim.fixed = untouched;
        FieldFxAnimLoopController loop{&actor.actor, c.repeats, c.restart};
        FieldFx_LoopLinkedAnimation(&loop);
        // The restart byte is stored as a plain number, so 2 is expected and not 2 << 16.
        EXPECT_EQ(actor.actor.anim.fixed, c.animAfter) << "repeats " << c.repeats << " frame " << c.prevFrame;
        EXPECT_EQ(loop.repeats, c.repeatsAfter) << "repeats " << c.repeats << " frame " << c.prevFrame;
    }
    FieldFxAnimLoopController none{nullptr, 3, 1};
    // Without an actor the controller itself must also stay as it is, so the repeat count is not
    // used up.
    FieldFx_LoopLinkedAnimation(&none);
    EXPECT_EQ(none.repeats, 3);
}

// Result 1 alone does not mean that a hit was made, because owners that cannot hit return it too.
// The marks column tells the two apart: only an active ordinary owner with action value 2 marks
// the player and itself, while values 1 and 4 give 0.
TEST_F(GeometryTest, TriggerActorHitOnTheAcknowledgedAction) {
    struct Case {
        const char* what;
        uint8_t asset_type;
        bool actor, state, isPlayer;
        int32_t control10;
        uint8_t action;
        int32_t result;
        bool marks;
    };
    // Class 14 and the idle owner carry action value 2 and still make no mark, which shows that
    // class and activity are settled before the action byte counts.
    const Case cases[] = {
        {"class 7", 7, true, true, false, 1, 1, 1, false},
        {"class 14", 14, true, true, false, 1, 2, 1, false},
        {"the player", 3, true, true, true, 1, 1, 1, false},
        {"no actor", 3, false, false, false, 0, 0, 1, false},
        {"no state", 3, true, false, false, 0, 0, 1, false},
        {"an idle owner", 3, true, true, false, 0, 2, 1, false},
        {"action started", 3, true, true, false, 1, 1, 0, false},
        {"action acknowledged", 3, true, true, false, 1, 2, 1, true},
        {"action finished", 3, true, true, false, 1, 4, 0, false},
    };
    for (const Case& c : cases) {
        ModelActor player;
        ModelActor owner;
        // In the player's own row the separate player actor is not the global one, and its flags
        // must stay 0.
        g_PlayerEntity = c.isPlayer ? &owner.actor : &player.actor;
        owner.state.control10 = c.control10;
        // Starting with another bit set shows that the mark is added and not assigned: 0x01000000
        // becomes 0x81000000.
        owner.state.core_flags = 0x01000000;  // the effect's hold count, kept
        // The byte is reached through the state's action_state pointer, which the last case below
        // sets to null.
        owner.action_state = c.action;
        if (!c.state) owner.actor.state = nullptr;
        FieldFxObjectPrefix prefix{};
        prefix.asset_type = c.asset_type;
        prefix.actor = c.actor ? &owner.actor : nullptr;
        EXPECT_EQ(FieldFx_TriggerActorHit(&prefix), c.result) << c.what;
        EXPECT_EQ(player.state.flags, c.marks ? 0x4000 : 0) << c.what;
        // The battle counts an owner's hit by bit 31 of its core flags (as the
        // actors' contacts mark it); the state flags stay as they were.
        EXPECT_EQ(owner.state.core_flags, c.marks ? 0x81000000u : 0x01000000u) << c.what;
        EXPECT_EQ(owner.state.flags, 0) << c.what;
    }
    // An active owner whose action byte is not there: no hit.
    ModelActor player, owner;
    g_PlayerEntity = &player.actor;
    owner.state.control10 = 1;
    // With the pointer gone the result is 0, as for an action not yet acknowledged, and not the 1
    // of an owner that cannot hit.
    owner.state.action_state = nullptr;
    FieldFxObjectPrefix prefix{};
    prefix.actor = &owner.actor;
    EXPECT_EQ(FieldFx_TriggerActorHit(&prefix), 0);
}

}  // namespace
