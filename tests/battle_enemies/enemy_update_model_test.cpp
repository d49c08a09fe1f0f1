// The enemy update frame by frame against an independent model: random
// enemies (kinds, counters, poison, slowing, gauges, HP near and past their
// cap, uncounted ones), and each frame random events (frozen scripts, the
// transformation, scripts starting actions, shots with every reaction and
// category, stops, stuns, instant kills, HP a script sets, animations ending,
// fades ending). Every frame the gauge, core flags, HP, the number, the
// actor's flags and facing and the death's progress must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "enemy_fixture.h"

namespace enemytest {
namespace {

// Each random enemy is driven for 40 frames, then replaced, so frame f belongs to enemy f / 40.
// The closing checks rely on this to find an enemy's last frame.
constexpr int kSegmentFrames = 40;
constexpr int kLastFrame = battletest::kDefaultLastFrame;

// One frame's random events. In acting, hit, stop, stun, poison, slow, mode and motion, -1 means
// leave things as they are, because 0 is a real value there. The hp field counts only when set_hp
// is 1.
struct Events {
    int frozen, transforming, acting, hit, stop, stun, poison, slow, ikill, set_hp, hp, mode, interp, anim_frame,
        anim_ended, fade_done, motion;
};

// Builds one line of the text exchanged with the model: the head, then each value after a space.
// Values are told apart by position alone, so a reordered list must be reordered in the model too.
std::string Join(std::initializer_list<long long> values, const char* head) {
    std::ostringstream s;
    s << head;
    for (long long v : values) s << ' ' << v;
    return s.str();
}

class EnemyUpdateModel : public EnemyFixture {
protected:
    // Both ends are included. Draws come from the seeded generator, so one added draw changes the
    // rest of the run; the comparison still holds, because the model is sent the drawn values and
    // not the seed.
    int In(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    bool Chance(int percent) { return In(0, 99) < percent; }

    // A new random enemy; returns the model's line for it.
    std::string NewEnemy() {
        ArrangeEnemies();
        const bool counted = !Chance(15);
        enemy_ = Actor(battletest::kEnemyType);
        // 0x2000 marks an enemy left out of the live count. It is set before Entity_AllocSlot
        // runs, and the core is filled in after that call.
        enemy_->flags = counted ? 0 : 0x2000;
        Entity_AllocSlot(enemy_);
        if (Chance(30)) enemy_->flags |= 0x200;
        if (Chance(20)) enemy_->flags |= 0x1000;
        enemy_->action = kLastFrame;
        enemy_->rot_y = int16_t(In(0, 4095));
        enemy_->render_object.projected_target_x = int16_t(In(-50, 400));
        enemy_->render_object.projected_target_y = int16_t(In(-30, 300));
        g_BattleLiveEnemyCount = int8_t(In(0, 3));
        g_BattleFadeLevel = uint8_t(Chance(20) ? In(0, 7) : In(0, 255));  // low levels wrap
        g_SavedBattleStateTail.powerBonus = uint16_t(In(0, 400));
        Core().identity.rank = uint8_t(In(1, 99));

        EnemyCombatant& e = CoreOf(enemy_);
        static const int kKinds[] = {0, 0, 1, 2, 3, 4, 4, 5};
        e.identity.kind = int8_t(kKinds[In(0, 7)]);
        e.atbCharge = uint16_t(Chance(10) ? In(9000, 9500) : Chance(30) ? 0 : In(0, 8999));
        // These steps sit at the edge of 16 bits for a nearly full charge: 9000 + 56535 is 65535,
        // which still fits, while 9000 + 56536 is 65536, one too many.
        static const int kBigSteps[] = {56535, 56536, 60000, 65535};
        e.chargeStep = uint16_t(Chance(10) ? kBigSteps[In(0, 3)] : In(0, 3000));
        // Stop, poison with its ticks, stun, script bits, a hit under way; no
        // knockback, the first action record selected.
        e.coreFlags = uint32_t(In(0, 1)) | (Chance(30) ? uint32_t(In(1, 7)) << 1 : 0u) |
                      (Chance(30) ? 0x10u : 0u) | uint32_t(In(0, 31)) << 5 | (Chance(20) ? uint32_t(In(1, 3)) << 11 : 0u) |
                      uint32_t(In(0, 63)) << 24 | (Chance(20) ? uint32_t(In(1, 2) | In(0, 4) << 2 | In(0, 3) << 5) << 13 : 0u);
        e.hpAliveCap = Chance(10) ? In(1, 5) : In(20, 60000);
        // HP may start at or below zero, or up to 100 above its cap. The previous HP then equals
        // it in 70% of the enemies and differs at random in most others.
        e.hpAlive = Chance(15) ? In(-5, 0) : In(1, e.hpAliveCap + 100);
        e.previousHP = Chance(70) ? e.hpAlive : In(-5, 60000);
        e.periodicDamage = int16_t(In(-5, 300));
        e.defense = uint16_t(In(0, 300));
        e.deathPersist = uint8_t(Chance(70) ? 1 : 0);
        e.deathAnimFrame = uint8_t(In(0, 25));
        e.motionPhase = uint8_t(In(0, 3));
        e.motionFrames = uint8_t(In(0, 6));
        e.resumePhase = uint8_t(In(0, 2));
        e.savedActionMode = uint8_t(In(2, 7));
        e.savedInterpolation = uint8_t(In(0, 1));
        // Animation positions carry the frame number in the upper 16 bits, so frame 3 is stored as
        // 3 << 16.
        e.savedAnimFrame = In(0, kLastFrame) << 16;
        e.savedAnimPrev = 0;
        e.records[0].state = uint8_t(In(0, 1));
        // The values are read back from the actor and core rather than from the draws, so the
        // model starts from what the narrow members really hold.
        return Join({e.identity.kind, enemy_->flags, e.atbCharge, e.chargeStep, e.coreFlags, e.hpAlive, e.previousHP,
                     e.hpAliveCap, e.periodicDamage, e.defense, e.deathPersist, e.deathAnimFrame, e.motionPhase,
                     e.motionFrames, e.resumePhase, e.savedActionMode, e.savedInterpolation, e.savedAnimFrame,
                     e.records[0].state, counted ? 1 : 0, counted ? 1 : 0, g_BattleLiveEnemyCount,
                     enemy_->render_object.projected_target_x, enemy_->render_object.projected_target_y,
                     enemy_->rot_y, g_BattleFadeLevel, g_SavedBattleStateTail.powerBonus, Core().identity.rank},
                    "core");
    }

    Events Draw() {
        Events v{};
        // Freezing and transforming are toggled, not redrawn, so they last over several frames:
        // with a 10% chance of a switch, a frozen spell runs ten frames on average.
        frozen_ = Chance(10) ? !frozen_ : frozen_;
        transforming_ = Chance(3) ? !transforming_ : transforming_;
        v.frozen = frozen_;
        v.transforming = transforming_;
        v.acting = Chance(8) ? 1 : Chance(3) ? 0 : -1;
        // Packs the reaction, 0 to 4, into bits 0-2 and the category, 0 to 3, into bits 3-4.
        // Reaction 4 with category 3 gives 4 | 24 = 28.
        v.hit = Chance(7) ? In(0, 4) | In(0, 3) << 3 : -1;
        v.stop = Chance(3) ? In(0, 7) : -1;
        v.stun = Chance(3) ? In(0, 3) : -1;
        v.poison = Chance(3) ? In(0, 1) : -1;
        v.slow = Chance(3) ? In(0, 1) : -1;
        v.ikill = Chance(1) ? 1 : 0;
        v.set_hp = Chance(3) ? 1 : 0;
        // Mostly ordinary HP, with some values around zero, where death is decided, and some far
        // above any cap that NewEnemy draws.
        v.hp = v.set_hp ? (Chance(20) ? In(-3, 3) : Chance(20) ? In(40000, 2000000000) : In(1, 5000)) : 0;
        static const int kModes[] = {0, 2, 3, 7};
        v.mode = Chance(4) ? kModes[In(0, 3)] : -1;
        v.interp = Chance(5) ? 1 : 0;
        v.anim_frame = In(0, kLastFrame);
        v.anim_ended = Chance(30) ? 1 : 0;
        v.fade_done = Chance(25) ? 1 : 0;
        // The phase goes above bit 4 and the frame count below it: phase 2 with 5 frames is 0x25.
        v.motion = Chance(3) ? In(0, 3) << 4 | In(0, 6) : -1;
        return v;
    }

    // What the scripts, the shot and the renderer did since the last frame.
    void Apply(const Events& v) {
        Freeze(v.frozen != 0);
        if (v.transforming) Core().stateFlags |= COMBATANT_TRANSFORMING;
        else Core().stateFlags &= ~COMBATANT_TRANSFORMING;
        // Once the enemy has lost its core there is nothing left to change. Freezing and the
        // player's transformation lie outside that core and are applied before this return.
        if (enemy_->state == nullptr) return;
        EnemyCombatant& e = CoreOf(enemy_);
        if (v.acting == 1) enemy_->flags |= 0x1000;
        if (v.acting == 0) enemy_->flags &= ~0x1000u;
        // Replaces `width` bits from `shift` up and keeps the rest of the word. Bits of the value
        // beyond the width are cut off, so a neighbouring field can't be disturbed.
        auto field = [&](int shift, int width, uint32_t value) {
            const uint32_t mask = ((1u << width) - 1) << shift;
            e.coreFlags = (e.coreFlags & ~mask) | ((value << shift) & mask);
        };
        // Unpacks the hit into bits 13-19: state 1 in bits 13-14, the reaction in 15-17, the
        // category in 18-19. A packed 28 becomes 1 | 4 << 2 | 3 << 5 = 113 before the shift.
        if (v.hit >= 0) field(13, 7, 1u | uint32_t(v.hit & 7) << 2 | uint32_t(v.hit >> 3 & 3) << 5);
        if (v.stop >= 0) field(1, 3, uint32_t(v.stop));
        if (v.stun >= 0) field(11, 2, uint32_t(v.stun));
        if (v.poison >= 0) field(4, 1, uint32_t(v.poison));
        if (v.slow >= 0) field(0, 1, uint32_t(v.slow));
        if (v.ikill) e.coreFlags |= 0x400;
        if (v.set_hp) e.hpAlive = v.hp;
        if (v.mode >= 0) Entity_SetActionMode(enemy_, v.mode);
        if (v.interp) enemy_->flags ^= 0x200;
        // Written after Entity_SetActionMode, so the drawn position stands whatever that call did
        // to the animation.
        enemy_->anim.fixed = v.anim_frame << 16;
        // An ended animation has the last frame as its previous position; otherwise it is one
        // frame back. Frame 0 gives -1 here, hence a multiplication instead of a left shift of a
        // negative number.
        enemy_->anim_prev = v.anim_ended ? kLastFrame << 16 : (v.anim_frame - 1) * 65536;
        if (v.fade_done) enemy_->render_object.flags_9C &= ~uint16_t(0x6);
        if (v.motion >= 0) {
            e.motionPhase = uint8_t(v.motion >> 4);
            e.motionFrames = uint8_t(v.motion & 15);
        }
        // Both stand at one point: the flinch follows the enemy's facing alone.
        enemy_->pos_x = enemy_->pos_z = 0;
    }

    // The engine's side of the comparison, in the order the model prints it. A removed enemy has
    // no core to read, so its line holds just the live count.
    std::string State() const {
        if (enemy_->state == nullptr) return "gone " + std::to_string(g_BattleLiveEnemyCount);
        const EnemyCombatant& e = CoreOf(enemy_);
        const BattleStatusPanel& p = e.panelC;
        return Join({e.atbCharge, e.coreFlags, e.hpAlive, e.previousHP, p.value, p.x, p.y, p.timer, p.style,
                     enemy_->flags, enemy_->rot_y, enemy_->render_object.flags_9C, e.motionFrames, e.resumePhase,
                     e.deathAnimPhase, e.deathFadeStep, g_BattleLiveEnemyCount, enemy_->mode, e.records[0].state,
                     g_BattleFadeLevel},
                    "")
            .substr(1);
    }

    // The fixed seed makes a failing frame come up again on the next run of the same build.
    std::mt19937 gen_{54};
    FieldActor* enemy_ = nullptr;
    bool frozen_ = false, transforming_ = false;
};

TEST_F(EnemyUpdateModel, EveryFrameMatchesTheModel) {
    // 1000 frames make 25 enemies and 20000 make 500.
    const int frames = vntest::LongRunCases(1000, 20000);
    std::vector<std::string> queries, engine, inputs;
    for (int f = 0; f < frames; ++f) {
        if (f % kSegmentFrames == 0) {
            queries.push_back(NewEnemy());
            frozen_ = transforming_ = false;
        }
        // Events are drawn and sent even after the enemy is gone, which keeps one engine line and
        // one model answer for each frame.
        const Events v = Draw();
        Apply(v);
        // The panel slot is a global that outlives the update, so it is put back to 0 to start
        // each frame alike.
        g_BattleStatusPanelSlot = 0;
        if (enemy_->state != nullptr) Battle_UpdateEnemy(enemy_);
        engine.push_back(State());
        queries.push_back(Join({v.frozen, v.transforming, v.acting, v.hit, v.stop, v.stun, v.poison, v.slow, v.ikill,
                                v.set_hp, v.hp, v.mode, v.interp, v.anim_frame, v.anim_ended, v.fade_done, v.motion},
                               "frame"));
        inputs.push_back(queries.back());
    }

    // The whole run goes to the model in one call. A "core" line starts an enemy and gets no
    // answer, so the answers must number as many as the frames.
    const std::vector<std::string> model = testcmd::AskModelLines("tests/battle_enemies/enemy_update_model.py", queries);
    ASSERT_EQ(model.size(), engine.size());
    int shown = 0;
    // Stops after three differing frames, since one wrong step tends to spoil the later frames of
    // the same enemy.
    for (size_t f = 0; f < engine.size() && shown < 3; ++f) {
        if (engine[f] == model[f]) continue;
        ++shown;
        ADD_FAILURE() << "frame " << f << " (enemy " << f / kSegmentFrames << ") after " << inputs[f]
                      << "\n engine: " << engine[f] << "\n model:  " << model[f]
                      << "\n before: " << (f % kSegmentFrames ? engine[f - 1] : "new enemy");
    }
    // The run reached what it is meant to check.
    int deaths = 0, gone = 0;
    for (const std::string& line : engine) gone += line.rfind("gone", 0) == 0;
    // Looks at frames 39, 79 and so on, the last of each enemy, and so counts enemies removed
    // rather than frames without one.
    for (size_t f = kSegmentFrames - 1; f < engine.size(); f += kSegmentFrames) deaths += engine[f].rfind("gone", 0) == 0;
    EXPECT_GT(deaths, 0);
    // Too many early removals would leave mostly "gone" lines, which compare little but the live
    // count.
    EXPECT_LT(gone, int(engine.size()) / 2);
}

}  // namespace
}  // namespace enemytest
