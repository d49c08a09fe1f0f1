// The transformation power: seven blows over the queued targets, played step
// by step against a scripted model loader, fades that run for the frames
// they were started with, animations that advance one frame a frame, and
// enemies whose update takes each marked hit.
#include <map>

#include "powers_fixture.h"

namespace {

using powerstest::kFresh;
using powerstest::PowersFixture;
using powerstest::ScriptedLoader;

constexpr int32_t kTransforming = 0x80000;
constexpr int kTransform = 406;

class Transformation : public PowersFixture {
protected:
    struct Placement {
        FieldActor* target;
        int32_t x, z;
        int16_t facing;
    };

    // One battle frame: the power action, then the world moves on.
    void Frame() {
        const int32_t before = g_IlkaActionStep;
        const int16_t facing = g_PlayerEntity->rot_y;
        Battle_AdvancePhase();
        if (before == 0 && g_IlkaActionStep == 1) facing_at_start_ = facing;
        ++frame_;
        if (g_IlkaActionStep != before || steps_.empty()) steps_.push_back({frame_, g_IlkaActionStep});
        if (before == 6 && g_IlkaActionStep == 7)
            placements_.push_back(
                {g_BattleActionQueue[g_BattleActionIndex].actor, g_PlayerEntity->pos_x, g_PlayerEntity->pos_z,
                 g_PlayerEntity->rot_y});
        // Fades run for the frames they were started with.
        for (; fades_seen_ < fades_.size(); ++fades_seen_)
            fade_left_[fades_[fades_seen_].first] = fades_[fades_seen_].second;
        for (auto& [obj, left] : fade_left_) {
            if (left > 0 && --left == 0) obj->flags_9C &= ~(battle_flow::kFadeToNormal | battle_flow::kFadeToFlat);
        }
        // Animations advance a frame and hold the last.
        for (FieldActor* a = g_FieldActorListHead; a; a = a->next) {
            a->anim_prev = a->anim.fixed;
            if (a->anim.parts.frame < int32_t(a->action)) a->anim.fixed += 65536;
        }
        // The enemy update takes a marked hit.
        for (FieldActor* a = g_FieldActorListHead; a; a = a->next) {
            if (a == g_PlayerEntity || a->state == nullptr) continue;
            EnemyCombatant& e = CoreOf(a);
            if (((e.coreFlags >> 13) & 3) == 1) {
                hits_[a].push_back(int((e.coreFlags >> 15) & 7) * 10 + int((e.coreFlags >> 18) & 3));
                e.coreFlags = (e.coreFlags & ~(3u << 13)) | 2u << 13;
            }
        }
    }
    // Plays the queued transformation to its end (a bounded count of frames).
    void Play() {
        Core().stateFlags |= kFresh;
        g_IlkaActionStep = 0;
        bool started = false;
        for (int i = 0; i < 3000; ++i) {
            Frame();
            if (Core().stateFlags & kTransforming) started = true;
            if (started && !(Core().stateFlags & kTransforming)) return;
        }
        ADD_FAILURE() << "the transformation did not end; step " << g_IlkaActionStep;
    }
    // The frame at which step `step` was first entered.
    int EnteredAt(int step) const {
        for (const auto& [f, s] : steps_)
            if (s == step) return f;
        return -1;
    }
    std::vector<int> Steps() const {
        std::vector<int> out;
        for (const auto& [f, s] : steps_) out.push_back(s);
        return out;
    }
    FieldActor* SetUpPlayer() {
        FieldActor* p = BattlePlayer();
        p->pos_x = 5 << 16;
        p->pos_y = -3 << 16;
        p->pos_z = 7 << 16;
        p->rot_y = 100;
        p->render_object.hit_cylinder.radius = 40;
        Entity_SetActionMode(p, 4);
        return p;
    }

    int frame_ = 0;
    int16_t facing_at_start_ = -1;
    std::vector<std::pair<int, int>> steps_;
    std::vector<Placement> placements_;
    size_t fades_seen_ = 0;
    std::map<RenderObjectEntity*, int> fade_left_;
    std::map<FieldActor*, std::vector<int>> hits_;
};

TEST_F(Transformation, SevenBlowsFallOnTheOneLivingTargetThroughTheSeventeenSteps) {
    FieldActor* player = SetUpPlayer();
    FieldActor* dead = LivingEnemy(0, -500, 100);
    FieldActor* alive = LivingEnemy(80, 300, 900);
    alive->render_object.hit_cylinder.radius = 60;
    EnemyCombatant& core = CoreOf(alive);
    core.effect = &core.records[0];
    core.records[0].state = 1;
    core.coreFlags = 0x3F000000;
    for (FieldActor* a : {dead, alive, dead, alive, alive, dead, alive}) Queue(a, kTransform);

    Play();

    // Every step in order; blows repeat 8 and 9 while the next entry has the
    // same target.
    std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int b = 0; b < 7; ++b) {
        expected.push_back(8);
        expected.push_back(9);
    }
    for (int s = 10; s <= 16; ++s) expected.push_back(s);
    EXPECT_EQ(Steps(), expected);

    // Seven certain normal hits with the weapon's ammunition category (2).
    EXPECT_EQ(hits_[alive], std::vector<int>(7, 22));
    EXPECT_TRUE(hits_[dead].empty());
    EXPECT_EQ(g_EvasionOutcome.status, 1);
    EXPECT_EQ(g_EvasionOutcome.reaction, 2);

    EXPECT_EQ(Initialized(), (std::vector<std::string>{"initialize 107", "initialize 108", "initialize 109",
                                                       "initialize 110", "initialize 110", "initialize 111",
                                                       "initialize 110", "initialize 110", "initialize 113",
                                                       "initialize 112", "initialize 114"}));
    EXPECT_EQ(played_, (std::vector<std::pair<int, int>>{{1201, 0}, {1202, 0}, {1206, 0}, {1206, 0}}));
    EXPECT_EQ(FadesOf(&player->render_object), (std::vector<int32_t>{30, 30, 15, 15, 15, 30, 15, 30}));
    EXPECT_EQ(FadesOf(&g_GameState.scene_object), (std::vector<int32_t>{30, 30}));
    EXPECT_GT(ScriptedLoader::calls[1], 3);
    EXPECT_EQ(ScriptedLoader::calls[0], 3);  // busy twice, then back

    // The timers: 30 frames in step 3, 30 after the return, 15 at the end.
    EXPECT_EQ(EnteredAt(4) - EnteredAt(3), 30);
    EXPECT_EQ(EnteredAt(13) - EnteredAt(12), 30);
    EXPECT_EQ(frame_ - EnteredAt(16), 15);

    // Back where it started, the energy spent, the player stunned and every
    // enemy's running action ended.
    EXPECT_EQ(player->pos_x, 5 << 16);
    EXPECT_EQ(player->pos_y, -3 << 16);
    EXPECT_EQ(player->pos_z, 7 << 16);
    EXPECT_EQ(player->rot_y, facing_at_start_);  // facing the first target
    EXPECT_EQ(Core().currentVn, 0);
    EXPECT_EQ(Core().stateFlags & (kTransforming | kFresh), 0);
    EXPECT_EQ(player->flags & 0x180, 0u);
    EXPECT_TRUE(g_FieldMoveLock & 0x4);
    EXPECT_EQ(g_BattleCrossFlashStop, 1);
    EXPECT_EQ(g_BattleActionIndex, 7);
    EXPECT_FALSE(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN);
    EXPECT_EQ(core.records[0].state, 4);
    EXPECT_EQ(core.coreFlags & 0x3F000000u, 0u);
    EXPECT_EQ(fakes::LogOnly({"Battle_HaltOnPositiveX"}), std::vector<std::string>{"Battle_HaltOnPositiveX"});
}

TEST_F(Transformation, ThePlayerStandsBesideEachTargetByBothHitCylinders) {
    struct Row {
        uint32_t scale;  // bits 19-23 of the target's statusFlags2
        int32_t radius;  // 40 + 60 * scale / 10
    };
    for (const Row& row : {Row{10, 100}, Row{15, 130}, Row{0, 40}, Row{31, 226}}) {
        SCOPED_TRACE(row.scale);
        ArrangePowers();
        frame_ = 0;
        steps_.clear();
        placements_.clear();
        fades_seen_ = 0;
        fade_left_.clear();
        hits_.clear();
        SetUpPlayer();
        FieldActor* a = LivingEnemy(80, 300, 900);
        FieldActor* b = LivingEnemy(80, -700, -200);
        for (FieldActor* e : {a, b}) {
            e->render_object.hit_cylinder.radius = 60;
            CoreOf(e).statusFlags2 = row.scale << 19;
        }
        for (FieldActor* e : {a, a, b, b, b, a, a}) Queue(e, kTransform);

        Play();

        EXPECT_EQ(hits_[a].size(), 4u);
        EXPECT_EQ(hits_[b].size(), 3u);
        ASSERT_EQ(placements_.size(), 3u);
        const FieldActor* order[] = {a, b, a};
        for (size_t i = 0; i < placements_.size(); ++i) {
            const Placement& p = placements_[i];
            EXPECT_EQ(p.target, order[i]);
            const RenderObjectEntity& obj = p.target->render_object;
            EXPECT_EQ(p.x, (obj.target_x << 16) + row.radius * rsin(p.facing) * 16) << i;
            EXPECT_EQ(p.z, (obj.target_z << 16) + row.radius * rcos(p.facing) * 16) << i;
        }
        EXPECT_EQ(played_.size(), 2u + 3u + 1u);  // the power, three moves, the return
    }
}

TEST_F(Transformation, WithNoLivingTargetAmongItsSevenEntriesNothingStarts) {
    FieldActor* player = SetUpPlayer();
    FieldActor* dead = LivingEnemy(0);
    FieldActor* hidden = LivingEnemy(50);
    hidden->flags |= 0x4000;
    LivingEnemy(50);  // lives, but is not among the entries
    FieldActor* none = nullptr;
    for (FieldActor* e : {dead, hidden, dead, dead, hidden, dead, none}) Queue(e, kTransform);
    Queue(player, 387);
    Core().stateFlags |= kFresh;
    Entity_SetActionMode(player, 15);

    Battle_AdvancePhase();
    EXPECT_EQ(g_BattleActionIndex, 7);
    EXPECT_EQ(player->mode, 4);
    EXPECT_TRUE(Core().stateFlags & kFresh);
    EXPECT_TRUE(played_.empty());
    EXPECT_EQ(Core().currentVn, 2000 << 16);
}

}  // namespace
