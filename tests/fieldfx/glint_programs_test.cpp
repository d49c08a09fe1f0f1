// The battle action glint programs (classes 108-114) on the real process
// manager and task runtime: their scripts, their binding on first use, the
// cross flash's stop and its signal (class 114), full particle lists, the
// screen flashes they draw, the sounds they start, and players with smaller
// models or none.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "asset/resident.h"
#include "battle/powers.h"
#include "battle/sound_archive.h"
#include "builtin_fixture.h"
#include "menu_memcard/glint_programs.h"
#include "orka_fake.h"
#include "script_disasm.h"

namespace builtintest {
namespace {

const FieldFxTaskProgram* const kGlintPrograms[7] = {
    &g_FieldFxTaskProgramCmd108, &g_FieldFxTaskProgramCmd109, &g_FieldFxTaskProgramCmd110,
    &g_FieldFxTaskProgramCmd111, &g_FieldFxTaskProgramCmd112, &g_FieldFxTaskProgramCmd113,
    &g_FieldFxTaskProgramCmd114,
};

// The live task of `slot` running `callback`, or null.
const FieldFxTaskSlot* GlintTaskOf(int32_t slot, FieldFxTaskCallback callback) {
    const FieldFxTaskContext& t = reinterpret_cast<FieldFxTaskOwner*>(Pm_SlotHeader(slot))->tasks;
    for (const FieldFxTaskSlot& s : t.slots)
        if (s.id != kFieldFxFreeTask && t.table->table.callbacks[s.id] == callback) return &s;
    return nullptr;
}

// Active particles behind the live task of `slot` running `callback`.
template <typename T>
std::vector<const T*> GlintParticlesOf(int32_t slot, FieldFxTaskCallback callback) {
    std::vector<const T*> out;
    const FieldFxTaskSlot* task = GlintTaskOf(slot, callback);
    if (task == nullptr || task->end == nullptr) return out;
    const auto* list = reinterpret_cast<const FieldFxCallbackList*>(task->end);
    const auto* base = reinterpret_cast<const uint8_t*>(list + 1);
    for (int i = 0; i < list->count; ++i) {
        const uint8_t* record = base + size_t(i) * size_t(list->stride);
        if (reinterpret_cast<const FieldFxCallbackListEntry*>(record)->active)
            out.push_back(reinterpret_cast<const T*>(record + sizeof(FieldFxCallbackListEntry)));
    }
    return out;
}

class GlintPrograms : public BuiltinFixture {
protected:
    // The full-screen flashes of slot 0's table this frame: (blend rate, r | g
    // << 8 | b << 16), in drawing order.
    std::vector<std::pair<int, uint32_t>> Flashes() const {
        std::vector<std::pair<int, uint32_t>> out;
        const std::vector<packetdecode::Packet> packets = ReadPackets(0);
        for (size_t i = 0; i < packets.size(); ++i) {
            const packetdecode::Packet& p = packets[i];
            if ((p.code() & ~2u) != 0x60 || p.w() != 320 || p.h() != 240) continue;
            EXPECT_EQ(p.entry, 8);
            int blend = -1;
            if (p.semi() && i > 0 && packets[i - 1].draw_mode()) blend = packets[i - 1].blend();
            out.emplace_back(blend, p.colour());
        }
        return out;
    }
};

// Every script as the programs carry it: each ends with op 0 and spawns only
// callbacks the program fills; the sizes are the records' declared bytes.
TEST_F(GlintPrograms, ScriptsEndAndSpawnOnlyFilledCallbacks) {
    const std::vector<std::vector<std::string>> scripts = {
        {"v6 = 23", "wait 2", "spawn 0", "end"},
        {"v6 = 24", "wait 2", "spawn 0", "end"},
        {"v6 = 25", "wait 2", "spawn 0", "spawn 1", "end"},
        {"v6 = 26", "spawn 2", "wait 5", "spawn 0", "spawn 1", "end"},
        {"v6 = 27", "spawn 2", "wait 5", "spawn 0", "spawn 1", "end"},
        {"v6 = 28", "spawn 2", "wait 5", "spawn 0", "spawn 1", "end"},
        {"v6 = 29", "spawn 0", "end"},
    };
    const std::vector<std::vector<uint16_t>> sizes = {{20}, {648}, {8, 16}, {8, 16, 280}, {8, 16, 8}, {8, 16, 8}, {0}};
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(108 + k);
        const FieldFxTaskProgram& p = *kGlintPrograms[k];
        const std::vector<std::string> lines = scriptdisasm::TaskScript(p.script);
        EXPECT_EQ(lines, scripts[size_t(k)]);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "end");
        for (const std::string& line : lines) {
            if (line.rfind("spawn ", 0) != 0) continue;
            const int id = std::stoi(line.substr(6));
            ASSERT_LT(id, kFieldFxTaskCallbacks);
            EXPECT_NE(p.table.callbacks[id], nullptr) << line;
        }
        for (int c = 0; c < kFieldFxTaskCallbacks; ++c) {
            const bool filled = size_t(c) < sizes[size_t(k)].size();
            EXPECT_EQ(p.table.callbacks[c] != nullptr, filled) << c;
            EXPECT_EQ(p.table.sizes[c], filled ? sizes[size_t(k)][size_t(c)] : 0) << c;
        }
        EXPECT_EQ(p.initialize == nullptr, k == 6);
        if (p.initialize) {
            EXPECT_EQ(p.initialize(0, 0, 0, 0), reinterpret_cast<intptr_t>(&g_MemcardGlintOrigin));
        }
    }
}

// The first start of a glint class binds all seven programs, sets the flag
// and puts the tracks and the shared values back; a later start resets
// nothing.
TEST_F(GlintPrograms, FirstStartInstallsAndLaterStartsResetNothing) {
    auto dirty = [] {
        RenderColor c{};
        FieldFx_SampleColorTrack(g_MenuCardSpinRingColorTrack.track(), &c, 5);
        FieldFx_SampleColorTrack(g_MenuCardDriftGlowColorTrack.track(), &c, 5);
        g_MemcardGlintOrigin = GteShortVector{1, 2, 3, 0};
        g_MemcardSineColor = RenderColor{9, 8, 7};
        g_MemcardCosineColor = RenderColor{6, 5, 4};
        g_MenuCardCrossFlashRaised = 1;
        g_BattleCrossFlashStop = 1;
    };
    dirty();
    ASSERT_NE(g_MenuCardSpinRingColorTrack.header.duration, 0);
    ASSERT_FALSE(g_GameState.flags & 0x10000u);
    for (int i = 23; i <= 29; ++i) g_FieldFxTaskPrograms[i] = nullptr;

    const int32_t slot = Start(111);
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(g_GameState.flags & 0x10000u);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(g_FieldFxTaskPrograms[23 + k], kGlintPrograms[k]) << k;
    EXPECT_EQ(Tasks(slot).argument, reinterpret_cast<intptr_t>(&g_MemcardGlintOrigin));
    for (FieldFxTrackStore* t : {&g_MenuCardSpinRingColorTrack, &g_MenuCardDriftGlowColorTrack}) {
        EXPECT_EQ(t->header.duration, 0);
        EXPECT_EQ(t->header.count, 0);
        for (const RenderColorKey& key : t->keys) EXPECT_EQ(key.length | key.start, 0);
    }
    EXPECT_EQ(g_MenuCardSpinRingColorTrack.keys[1].r, 200);  // the keys themselves stay
    EXPECT_EQ(g_MenuCardSpinRingColorTrack.keys[1].frames, 12);
    EXPECT_EQ(g_MemcardGlintOrigin.vx | g_MemcardGlintOrigin.vy | g_MemcardGlintOrigin.vz, 0);
    EXPECT_EQ(g_MemcardSineColor.r | g_MemcardSineColor.g | g_MemcardSineColor.b, 0);
    EXPECT_EQ(g_MemcardCosineColor.r | g_MemcardCosineColor.g | g_MemcardCosineColor.b, 0);
    EXPECT_EQ(g_MenuCardCrossFlashRaised, 0);
    EXPECT_EQ(g_BattleCrossFlashStop, 0);

    dirty();
    const int32_t duration = g_MenuCardSpinRingColorTrack.header.duration;
    ASSERT_GE(Start(108), 0);
    ASSERT_GE(Start(114), 0);
    EXPECT_EQ(g_MenuCardSpinRingColorTrack.header.duration, duration);
    EXPECT_EQ(g_MemcardGlintOrigin.vx, 1);
    EXPECT_EQ(g_MemcardSineColor.r, 9);
    EXPECT_EQ(g_MemcardCosineColor.r, 6);
    EXPECT_EQ(g_MenuCardCrossFlashRaised, 1);
    EXPECT_EQ(g_BattleCrossFlashStop, 1);
}

// Class 114 alone: the flag is clear, so its task ends at its first step and
// the process asks to end in the next frame.
TEST_F(GlintPrograms, SignalAloneEndsAtOnce) {
    const int32_t slot = Start(114);
    ASSERT_GE(slot, 0);
    Frame();
    EXPECT_EQ(LiveTasks(slot).tasks, 0);
    EXPECT_EQ(State(slot), PM_STATE_RUNNING);
    Frame();
    EXPECT_EQ(State(slot), PM_STATE_END_REQUESTED);
}

// Class 114 after the cross flash: it runs while the flash raises the flag in
// every update (consuming it each time), and ends in the update after the
// flash's last step once the stop word has ended the flash.
TEST_F(GlintPrograms, SignalRunsWhileTheCrossFlashRaisesIt) {
    const int32_t flash = Start(109);
    for (int f = 0; f < 3; ++f) Frame();
    ASSERT_NE(GlintTaskOf(flash, MenuCard_CrossFlashController), nullptr);
    const int32_t signal = Start(114);
    ASSERT_GT(signal, flash);
    for (int f = 0; f < 20; ++f) {
        Frame();
        ASSERT_NE(GlintTaskOf(signal, MenuCard_ConsumeCrossFlashFlag), nullptr) << f;
        EXPECT_EQ(g_MenuCardCrossFlashRaised, 0) << f;
    }
    g_BattleCrossFlashStop = 1;
    int frames = 0;
    while (GlintTaskOf(flash, MenuCard_CrossFlashController) != nullptr) {
        // The flash steps in this frame: the signal lives on after it.
        Frame();
        ++frames;
        ASSERT_LT(frames, 40);
        EXPECT_NE(GlintTaskOf(signal, MenuCard_ConsumeCrossFlashFlag), nullptr) << frames;
    }
    Frame();
    EXPECT_EQ(GlintTaskOf(signal, MenuCard_ConsumeCrossFlashFlag), nullptr);
    Frame();
    EXPECT_EQ(State(signal), PM_STATE_END_REQUESTED);
    EXPECT_NE(State(flash), PM_STATE_RUNNING);
}

// The stop word ends the cross flash at its next update: no ember starts
// after it, and the task goes once the last ember (17 frames at most) has
// ended. The flash's start clears a stop left from before.
TEST_F(GlintPrograms, StopWordEndsTheCrossFlash) {
    g_BattleCrossFlashStop = 1;
    const int32_t slot = Start(109);
    for (int f = 0; f < 3; ++f) Frame();
    EXPECT_EQ(g_BattleCrossFlashStop, 0);
    for (int f = 0; f < 10; ++f) Frame();
    ASSERT_NE(GlintTaskOf(slot, MenuCard_CrossFlashController), nullptr);
    size_t before = GlintParticlesOf<MemcardGlintParticle>(slot, MenuCard_CrossFlashController).size();
    ASSERT_GT(before, 0u);
    g_BattleCrossFlashStop = 1;
    int frames = 0;
    while (GlintTaskOf(slot, MenuCard_CrossFlashController) != nullptr) {
        Frame();
        ++frames;
        ASSERT_LE(frames, 17);
        const size_t now = GlintParticlesOf<MemcardGlintParticle>(slot, MenuCard_CrossFlashController).size();
        EXPECT_LE(now, before) << frames;
        before = now;
    }
    EXPECT_GE(frames, 2);
}

// The glint burst wants 26 glints in a list of 22: the list fills and the
// rest are dropped without a fault.
TEST_F(GlintPrograms, FullListDropsSilently) {
    const int32_t slot = Start(110);
    size_t most = 0;
    for (int f = 0; f < 12; ++f) {
        Frame();
        most = std::max(most, GlintParticlesOf<MemcardGlintParticle>(slot, MenuCard_GlintBurstController).size());
    }
    EXPECT_EQ(most, 22u);
    EXPECT_TRUE(GuardsIntact());
}

// The flashes the effects pin: the glint burst flashes in its flash colour
// subtracted at age 1 and added at age 2; the ring burst, as it bursts, for
// four frames in its ring colour at (4 - count) x 32.
TEST_F(GlintPrograms, ScreenFlashes) {
    std::vector<std::pair<int, uint32_t>> seen;
    Start(110);
    for (int f = 0; f < 20; ++f) {
        Frame();
        for (const auto& flash : Flashes()) seen.push_back(flash);
    }
    const uint32_t flash = 100 | 128 << 8 | 100 << 16;
    EXPECT_EQ(seen, (std::vector<std::pair<int, uint32_t>>{{2, flash}, {1, flash}}));

    Arrange();
    seen.clear();
    Start(108);
    for (int f = 0; f < 40; ++f) {
        Frame();
        for (const auto& flash : Flashes()) seen.push_back(flash);
    }
    auto ring = [](int scale) { return uint32_t(140 * scale / 128 | (140 * scale / 128) << 8 | (70 * scale / 128) << 16); };
    EXPECT_EQ(seen, (std::vector<std::pair<int, uint32_t>>{{1, ring(128)}, {1, ring(96)}, {1, ring(64)}, {1, ring(32)}}));
}

// The cross flash's glows at its two attach points: the inner colour at
// brightness 70 over the outer colour at 50, in every frame it draws.
TEST_F(GlintPrograms, CrossFlashGlowsAtTheirBrightness) {
    player_.Build(kJoints, 0, 0, 2400);  // in front of the camera
    // The depth cue the field sets, under which sprites project.
    Lumo_GteCtrlWrite(27, 0);
    Lumo_GteCtrlWrite(28, 0x01000000);
    const int32_t slot = Start(109);
    for (int f = 0; f < 3; ++f) Frame();
    ASSERT_NE(GlintTaskOf(slot, MenuCard_CrossFlashController), nullptr);
    const uint32_t inner = 92 * 70 / 128 | (128 * 70 / 128) << 8 | 0 << 16;
    const uint32_t outer = 50 * 50 / 128 | (128 * 50 / 128) << 8 | (60 * 50 / 128) << 16;
    for (int f = 0; f < 6; ++f) {
        Frame();
        int inner_quads = 0, outer_quads = 0;
        for (const packetdecode::Packet& p : ReadPackets(0)) {
            if (!p.textured() || p.vertices() != 4) continue;
            inner_quads += p.colour() == inner ? 1 : 0;
            outer_quads += p.colour() == outer ? 1 : 0;
        }
        EXPECT_GE(inner_quads, 2) << f;
        EXPECT_EQ(inner_quads, outer_quads) << f;
    }
}

// ---- Sounds ----

// One effect start the sound driver was asked for: the effect's own id (from
// its bytes in the resident sound table), the frame it came in (0 is the
// first frame after the start), its tag, pan and volume.
struct GlintSound {
    uint16_t id;
    int frame;
    uint32_t tag;
    int32_t pan, volume;
    bool operator==(const GlintSound&) const = default;
};
void PrintTo(const GlintSound& s, std::ostream* os) {
    *os << "{id " << s.id << ", frame " << s.frame << ", tag " << s.tag << ", pan " << s.pan << ", volume "
        << s.volume << "}";
}

class GlintSounds : public GlintPrograms {
protected:
    static constexpr int kFirstSound = 1195;
    static constexpr int kSounds = 20;

    void SetUp() override {
        GlintPrograms::SetUp();
        battletest::BuildSoundArchive(sounds_, kResidentSoundTableBytes, kFirstSound, kSounds);
        ON_CALL(orka_, Orka_Cmd_24(::testing::_, ::testing::_, ::testing::_, ::testing::_))
            .WillByDefault([this](void* effect, uint32_t tag, int32_t pan, int32_t volume) {
                uint16_t id = 0;
                std::memcpy(&id, effect, 2);
                played_.push_back({id, frame_, tag, pan, volume});
                return 0;
            });
    }

    // The fixture's arrangement with the resident sound table in place, a
    // volume that falls with depth, the player's model at `player` and the
    // player's target point at `target` (the enemies keep theirs).
    void ArrangeSounds(const GteShortVector& player, const GteShortVector& target) {
        Arrange();
        g_GameState.sound_table_handles[0] = sounds_.data();
        g_GameState.bank_value_f8 = 256;
        g_GameState.bank_value_fa = 6000;
        g_GameState.bank_value_f7 = 127;
        g_GameState.bank_value_f6 = 10;
        RenderMatrix& m = player_.actor.render_object.model_matrix;
        m.translation[0] = player.vx;
        m.translation[1] = player.vy;
        m.translation[2] = player.vz;
        player_.actor.render_object.target_x = target.vx;
        player_.actor.render_object.target_y = target.vy;
        player_.actor.render_object.target_z = target.vz;
        played_.clear();
        frame_ = -1;
    }

    // What the driver is asked for when sound `id` plays at `at` in `frame`.
    GlintSound Expected(int32_t id, int frame, const GteShortVector& at) {
        const int saved = frame_;
        frame_ = frame;
        const size_t before = played_.size();
        Asset_Find08Alt(id, 0, at.vx, at.vy, at.vz);
        EXPECT_EQ(played_.size(), before + 1) << id;
        GlintSound s{};
        if (played_.size() > before) {
            s = played_.back();
            played_.pop_back();
        }
        frame_ = saved;
        return s;
    }

    ::testing::NiceMock<fakes::OrkaMock> orka_;
    std::vector<uint8_t> sounds_;
    std::vector<GlintSound> played_;
    int frame_ = -1;
};

// Every sound the seven programs start over their whole lives: the ring burst
// plays 1207 once, where the player's model stands, as it is created (the
// script's two-frame wait puts that in the third frame); the spin burst of
// classes 110 to 113 plays 1201 once at its age 3, at the owner's target
// point (it is spawned in the third frame by class 110 and in the sixth by
// 111 to 113, after their five-frame wait); the cross flash and the signal
// play nothing. The start itself plays nothing.
TEST_F(GlintSounds, EachProgramPlaysItsSoundsOnTheirFrames) {
    const GteShortVector player{-900, -200, 1500, 0};
    const GteShortVector target{700, -500, 3500, 0};
    struct Want {
        int32_t id;
        int frame;
        bool at_player;  // else at the owner's target point
    };
    struct Case {
        uint32_t id;
        int owner;  // -1 the player, else that enemy
        std::vector<Want> sounds;
    };
    const Case cases[] = {
        {108, -1, {{kMenuCardRingBurstSound, 2, true}}},
        {108, 5, {{kMenuCardRingBurstSound, 2, true}}},
        {109, -1, {}},
        {110, -1, {{kMenuCardSpinBurstSound, 5, false}}},
        {110, 1, {{kMenuCardSpinBurstSound, 5, false}}},
        {111, -1, {{kMenuCardSpinBurstSound, 8, false}}},
        {112, 6, {{kMenuCardSpinBurstSound, 8, false}}},
        {113, -1, {{kMenuCardSpinBurstSound, 8, false}}},
        {114, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "class " << c.id << " owner " << c.owner);
        ArrangeSounds(player, target);
        FieldActor* owner = c.owner < 0 ? &player_.actor : &enemies_[c.owner].actor;
        const int32_t slot = Start(c.id, owner);
        ASSERT_GE(slot, 0);
        EXPECT_TRUE(played_.empty()) << ::testing::PrintToString(played_);
        int frames = 0;
        for (frame_ = 0; frame_ < 200 && !Free(slot) && State(slot) != PM_STATE_END_REQUESTED; ++frame_) {
            if (c.id == 109 && frame_ == 40) g_BattleCrossFlashStop = 1;
            Frame();
            ++frames;
        }
        EXPECT_LT(frames, 200) << "the program ended";
        const std::vector<GlintSound> got = played_;
        std::vector<GlintSound> want;
        for (const Want& w : c.sounds) {
            const FieldActor* o = owner;
            const GteShortVector at = w.at_player ? player
                                                  : GteShortVector{o->render_object.target_x,
                                                                   o->render_object.target_y,
                                                                   o->render_object.target_z, 0};
            want.push_back(Expected(w.id, w.frame, at));
        }
        EXPECT_EQ(got, want);
    }
    // Where a sound plays shows in its pan and volume: the player, its target
    // point and the enemy owners' target points all sound different.
    ArrangeSounds(player, target);
    std::vector<GlintSound> places;
    for (const GteShortVector& at : {player, target}) places.push_back(Expected(kMenuCardSpinBurstSound, 0, at));
    for (int e : {1, 5, 6}) {
        const RenderObjectEntity& r = enemies_[e].actor.render_object;
        places.push_back(Expected(kMenuCardSpinBurstSound, 0, GteShortVector{r.target_x, r.target_y, r.target_z, 0}));
    }
    for (size_t a = 0; a < places.size(); ++a)
        for (size_t b = a + 1; b < places.size(); ++b) EXPECT_NE(places[a], places[b]) << a << " " << b;
}

struct GlintModelCase {
    std::string name;
    uint32_t id;
    int joints;  // the player's model parts; 0: no player at all
};

std::vector<GlintModelCase> GlintModelCases() {
    std::vector<GlintModelCase> out;
    for (uint32_t id = 108; id <= 113; ++id) {
        out.push_back({"Class" + std::to_string(id) + "TwentyParts", id, 20});
        out.push_back({"Class" + std::to_string(id) + "NoPlayer", id, 0});
    }
    return out;
}

class GlintModels : public GlintPrograms, public ::testing::WithParamInterface<GlintModelCase> {
protected:
    // Where joint `joint` of the player's model lies: joint 0 (no turn, at
    // its translation) when the model is smaller, the origin without a
    // player.
    GteShortVector Joint(const GlintModelCase& c, int joint) const {
        if (c.joints == 0) return GteShortVector{};
        const RenderMatrix& m = player_.matrices[size_t(joint < c.joints ? joint : 0)];
        return GteShortVector{int16_t(m.translation[0]), int16_t(m.translation[1]), int16_t(m.translation[2]), 0};
    }

    static void ExpectAt(int16_t x, int16_t y, int16_t z, const GteShortVector& at, const char* what) {
        EXPECT_EQ(x, at.vx) << what;
        EXPECT_EQ(y, at.vy) << what;
        EXPECT_EQ(z, at.vz) << what;
    }

    // The points the programs took from the player's joints by frame 12.
    void CheckJointPoints(const GlintModelCase& c, int32_t slot) {
        if (c.id == 109) {
            // The second trail hangs from the hand at joint 21; its newest
            // pair is the tip offsets there (the first joint has no turn).
            const FieldFxTaskSlot* task = GlintTaskOf(slot, MenuCard_CrossFlashController);
            ASSERT_NE(task, nullptr);
            const auto* r = reinterpret_cast<const MemcardCrossFlash*>(task->start);
            const GteShortVector hand = Joint(c, 21);
            ExpectAt(r->trails[9].head.vx, r->trails[9].head.vy, r->trails[9].head.vz,
                     GteShortVector{int16_t(hand.vx - 41), int16_t(hand.vy - 235), hand.vz, 0}, "tip A");
            EXPECT_EQ(r->trails[9].tail.vy, hand.vy - 400);
        } else if (c.id == 111) {
            const FieldFxTaskSlot* task = GlintTaskOf(slot, MenuCard_LinkEffect);
            ASSERT_NE(task, nullptr);
            const auto* r = reinterpret_cast<const MemcardLinkState*>(task->start);
            const GteShortVector a = Joint(c, 25), b = Joint(c, 26);
            ExpectAt(r->history[0].head.vx, r->history[0].head.vy, r->history[0].head.vz, a, "joint 25");
            ExpectAt(r->history[0].tail.vx, r->history[0].tail.vy, r->history[0].tail.vz, b, "joint 26");
            const auto pulses = GlintParticlesOf<MemcardPulseState>(slot, MenuCard_LinkEffect);
            EXPECT_FALSE(pulses.empty());
            for (const MemcardPulseState* p : pulses) ExpectAt(p->x, p->y, p->z, a, "pulse");
        } else if (c.id == 112 || c.id == 113) {
            const FieldFxTaskCallback cb = c.id == 112 ? MenuCard_TrailEffect : MenuCard_SineTrailEffect;
            const GteShortVector at = Joint(c, c.id == 112 ? 19 : 25);
            const auto images = GlintParticlesOf<MemcardPulseState>(slot, cb);
            EXPECT_FALSE(images.empty());
            for (const MemcardPulseState* p : images) ExpectAt(p->x, p->y, p->z, at, "after-image");
        }
    }
};

// A player model of 20 parts lacks joints 21, 25 and 26; an enemy owner of 8
// parts lacks 8 and 19; without a player there are no joints at all. Every
// program runs its whole life drawing at joint 0 (or the origin) and writes
// nothing past its buffers.
TEST_P(GlintModels, SmallerModelsAndNoPlayerRunWhole) {
    const GlintModelCase& c = GetParam();
    Arrange(3, c.joints > 0 ? c.joints : kJoints);
    FieldActor* owner = &player_.actor;
    if (c.joints == 0) {
        g_PlayerEntity = nullptr;
        owner = &enemies_[0].actor;
    }
    const int32_t slot = Start(c.id, owner);
    ASSERT_GE(slot, 0);
    int frames = 0;
    for (; frames < 200 && !Free(slot) && State(slot) != PM_STATE_END_REQUESTED; ++frames) {
        if (c.id == 109 && frames == 60) g_BattleCrossFlashStop = 1;
        Frame();
        if (frames == 12) CheckJointPoints(c, slot);
    }
    EXPECT_LT(frames, 200);
    EXPECT_TRUE(GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Glints, GlintModels, ::testing::ValuesIn(GlintModelCases()),
                         [](const ::testing::TestParamInfo<GlintModelCase>& info) { return info.param.name; });

}  // namespace
}  // namespace builtintest
