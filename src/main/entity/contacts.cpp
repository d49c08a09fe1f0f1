// Actor contacts at the end of the field frame, the player's side of an
// enemy's attack (damage, hit reaction) and the player's timed statuses and
// armour auto-effects.
#include "entity/contacts.h"

#include <cstdint>

#define LUMO_LOG_FILE "src/main/entity/contacts"
#include "asset/resident.h"
#include "battle/battle.h"
#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "host/vn_hooks.h"
#include "libetc/libetc.h"
#include "lumo/log.h"
#include "pm/process_manager.h"
#include "script/script.h"

namespace {

constexpr int32_t kScaleOne = 4096;
// Outside battle, cylinders this close (squared units) still start contact
// threads, without a rollback.
constexpr int64_t kNearContactMargin = 10000;
constexpr int32_t kEnergyEmpty = 0x10000;  // 1.0: the energy word when empty

// Player actions a hit interrupts and the battle resumes afterwards: bit m
// for action m. The first set resumes at the current frame, the second (the
// follow-up shots) at the last frame.
constexpr uint32_t kResumeAtFrameActions = 0xF540;
// Bits 7, 9 and 11. The other set holds bits 6, 8, 10 and 12 to 15, so no action is in both and
// the resume frame is unambiguous.
constexpr uint32_t kResumeAtEndActions = 0x0A80;
constexpr int32_t kHitSound = 1130;
constexpr int32_t kAutoHealSound = 1204;
constexpr int32_t kAutoCureSound = 1205;
constexpr uint32_t kAutoHealClass = 86;
constexpr uint32_t kAutoCureClass = 87;
constexpr int32_t kSlowedTurnMode = 17;
constexpr int32_t kHalvedEffectType = 10;
constexpr uint32_t kHpLossSourceFieldAttack = 1;

// These two flags keep a warning from a per-frame path down to one line, until
// Entity_ResetContactWarningsForTest clears them.
bool s_warnedZeroMaxHp;
bool s_warnedZeroLevel;

bool HasModel(const FieldActor* a) { return a->model_state.model_header != nullptr; }

// A 16-bit radius scaled by the actor's scale (4096 = 1.0), truncated toward
// zero.
int64_t Scaled(int16_t radius, const FieldActor* a) { return int64_t(radius) * a->move_speed / kScaleOne; }

// Squared distances in 64 bits: 16-bit coordinates apart by more than 46340
// would wrap a 32-bit square and make far actors touch.
int64_t Square(int64_t v) { return v * v; }
int64_t Distance3(const RenderAnimationLookupEntry& a, const RenderAnimationLookupEntry& b) {
    return Square(int64_t(a.value0) - b.value0) + Square(int64_t(a.value1) - b.value1) +
           Square(int64_t(a.value2) - b.value2);
}
// Height is left out, so two cylinders can overlap at different heights; TestPair has already
// required the body spheres to touch in three dimensions.
int64_t DistanceXZ(const RenderAnimationLookupEntry& a, const RenderAnimationLookupEntry& b) {
    return Square(int64_t(a.value0) - b.value0) + Square(int64_t(a.value2) - b.value2);
}

// Starts `self`'s contact thread for `other` unless one for it still lives.
void StartContactThread(FieldActor* self, const FieldActor* other) {
    if (!self->script_cursor_1a0) return;
    // The other actor's spawn number in trigger_value identifies the thread. A node already marked
    // ended does not count, so a lasting contact gets a new thread once the old one has finished,
    // even while that one is still linked.
    for (ScriptNode* n = self->script_node_lists[1]; n; n = n->next) {
        if ((n->flags & (SCRIPT_NODE_CONTACT | SCRIPT_NODE_ENDED)) == SCRIPT_NODE_CONTACT &&
            n->trigger_value == other->field_sfx_id)
            return;
    }
    ScriptNode* node = Script_AllocNode(self->script_cursor_1a0, nullptr);
    if (!node) return;
    node->flags |= SCRIPT_NODE_CONTACT;
    node->trigger_value = other->field_sfx_id;
    node->target18.coordinate = other->type_id;
    node->target1c = other->sub_id;
    // Pushed at the front of list 1. The old head's prev has to follow, or a later unlink from the
    // middle of the list would go wrong.
    node->prev = nullptr;
    node->next = self->script_node_lists[1];
    if (node->next) node->next->prev = node;
    self->script_node_lists[1] = node;
}

void StartContactThreads(FieldActor* a, FieldActor* b) {
    StartContactThread(a, b);
    StartContactThread(b, a);
}

// Restores the yaw saved at the start of the frame's motion, unless the actor is flagged to keep
// its facing.
void TurnBack(FieldActor* a) {
    if (!(a->flags & ACTOR_KEEPS_FACING)) a->rot_y = a->saved_rot_y;
}

// Cylinders overlap: whoever moved toward the other goes back to where it
// started the frame; the touched actor turns back to its old facing.
void SolidContact(FieldActor* a, FieldActor* b) {
    const RenderAnimationLookupEntry& ca = a->render_object.hit_cylinder;
    const RenderAnimationLookupEntry& cb = b->render_object.hit_cylinder;
    // The vector (dx, dz) points from b to a, and its dot product with an actor's movement this
    // frame tells the direction. With a at x 100 and b at x 0, a moving by -5 gives -500 and is
    // put back, while b moving by +5 gives 500 and is put back. An actor that stood still gives 0
    // and stays.
    const int64_t dx = int64_t(ca.value0) - cb.value0, dz = int64_t(ca.value2) - cb.value2;
    auto toward = [dx, dz](const FieldActor* m) {
        const int64_t mx = int64_t(m->pos_x >> 16) - (m->base_x >> 16);
        const int64_t mz = int64_t(m->pos_z >> 16) - (m->base_z >> 16);
        return mx * dx + mz * dz;
    };
    // Both movements are measured before either rollback: a rollback also puts back actors under
    // the same parent, which could reset the other one and make its movement read as 0.
    const int64_t movedA = toward(a), movedB = toward(b);
    if (movedA < 0) Entity_RollbackPositionHierarchy(a);
    if (movedB > 0) Entity_RollbackPositionHierarchy(b);

    // The player's own facing is left alone; only the actor on the other side turns back and is
    // marked as touched by the player. In a pair without the player both turn back and neither
    // gets the mark.
    if (a == g_PlayerEntity) {
        TurnBack(b);
        b->flags |= ACTOR_PLAYER_TOUCHED;
        return;
    }
    TurnBack(a);
    if (b == g_PlayerEntity) {
        a->flags |= ACTOR_PLAYER_TOUCHED;
    } else {
        TurnBack(b);
    }
}

// The model parts of two actors one by one, reported to both contact
// callbacks; between two non-player actors only the touch is marked.
void PartTest(FieldActor* a, FieldActor* b) {
    if (a->type_id != 0 && b->type_id != 0) {
        // Here the flag only marks the touch; no position is put back on this path.
        a->flags |= ACTOR_ROLLED_BACK;
        b->flags |= ACTOR_ROLLED_BACK;
        return;
    }
    const RenderAnimationLookupEntry* ea = a->render_object.animation_entries;
    const RenderAnimationLookupEntry* eb = b->render_object.animation_entries;
    if (!ea || !eb) return;
    // The model headers are read without a check, since TestPair sends only pairs in which both
    // actors have one.
    const int na = a->model_state.model_header->animation_entry_count;
    const int nb = b->model_state.model_header->animation_entry_count;
    for (int i = 0; i < na; ++i) {
        for (int j = 0; j < nb; ++j) {
            // The radii are scaled per actor: 100 at scale 4096 and 50 at scale 8192 give a reach
            // of 200, and parts exactly 200 apart still touch.
            const int64_t reach = Scaled(ea[i].radius, a) + Scaled(eb[j].radius, b);
            if (Square(reach) < Distance3(ea[i], eb[j])) continue;
            // Runs for each touching pair of parts, so one contact can call back several times in
            // a frame. A callback gets its own actor and part first, then the other's; the second
            // call swaps them.
            if (a->contact_callback) a->contact_callback(a, ea[i].animation_id, b, eb[j].animation_id);
            if (b->contact_callback) b->contact_callback(b, eb[j].animation_id, a, ea[i].animation_id);
        }
    }
}

void TestPair(FieldActor* a, FieldActor* b) {
    // An actor attached directly to the other would overlap it all the time, so such a pair is
    // left out.
    if (a->parent == b || b->parent == a) return;
    // A roaming actor is tested against the player alone; the two lines cover both orders of the
    // pair.
    if ((a->flags & ACTOR_ROAMING) && b != g_PlayerEntity) return;
    if ((b->flags & ACTOR_ROAMING) && a != g_PlayerEntity) return;
    // Only b is checked here, as Scene_UpdateEntityPositions has already skipped an a with this
    // flag.
    if (b->flags & ACTOR_NO_CONTACTS) return;

    const RenderObjectEntity& oa = a->render_object;
    const RenderObjectEntity& ob = b->render_object;
    const int64_t reach = Scaled(oa.hit_body.radius, a) + Scaled(ob.hit_body.radius, b);
    const bool bodiesTouch = Square(reach) >= Distance3(oa.hit_body, ob.hit_body);
    // Without a model on both sides there are no parts to compare, so touching bodies start the
    // threads and nothing is rolled back.
    if (!HasModel(a) || !HasModel(b)) {
        if (bodiesTouch) StartContactThreads(a, b);
        return;
    }
    if (!bodiesTouch) return;

    // A zero radius means the actor has no cylinder; the pair then goes straight to the part test,
    // in battle or not.
    if (oa.hit_cylinder.radius != 0 && ob.hit_cylinder.radius != 0) {
        const int64_t c = DistanceXZ(oa.hit_cylinder, ob.hit_cylinder);
        const int64_t creach2 = Square(Scaled(oa.hit_cylinder.radius, a) + Scaled(ob.hit_cylinder.radius, b));
        const bool inBattle = g_GameStateBlock.flags & GSB_BATTLE;
        if (creach2 >= c) {
            SolidContact(a, b);
            StartContactThreads(a, b);
            // Outside battle an overlap settles the pair. In battle the parts are still compared,
            // because the contact callbacks depend on them.
            if (!inBattle) return;
        } else if (!inBattle && creach2 + kNearContactMargin >= c) {
            // The margin is added to the squared reach, so its width shrinks as the reach grows: a
            // reach of 200 gives 40000 + 10000, which is a distance of about 223.
            StartContactThreads(a, b);
            return;
        }
    }
    PartTest(a, b);
}

void PlaySoundAtPlayer(int32_t id) {
    const FieldActor* p = g_PlayerEntity;
    if (!p) return;
    Asset_Find08Alt(id, 0, p->pos_x >> 16, p->pos_y >> 16, p->pos_z >> 16);
}

// The low byte of the state flags holds four two-bit statuses at shifts 0, 2, 4 and 6. A flags
// value of 0x24 reads as 1 at shift 2 and 2 at shift 4.
int32_t Pair(int32_t flags, int shift) { return (flags >> shift) & 3; }
void ClearPair(Combatant* c, int shift) { c->stateFlags &= ~(3 << shift); }

// A status timer runs down by `step`; true once it has run out. Worked out
// signed: an unsigned timer below the step would wrap and never run out.
bool RunDown(uint16_t* timer, uint16_t step) {
    // A timer of 3 with a step of 5 gives -2, is stored as 0 and reports true; a timer of 5 with a
    // step of 3 keeps 2 and reports false.
    const int32_t left = int32_t(*timer) - int32_t(step);
    *timer = uint16_t(left > 0 ? left : 0);
    return left <= 0;
}

bool Held(int32_t item) { return Inv_CountByValue(item) > 0; }

// Applies one held item and takes it from the bag; false when it is not
// there.
bool UseItem(int32_t item) {
    // The item takes effect before it is removed, so false can also mean that it was applied but
    // the bag did not give it up.
    if (!Held(item)) return false;
    Battle_ApplyDamage(item);
    return Inv_FindItemById(item) == 0;
}

void AutoHeal(Combatant* c) {
    static constexpr int32_t kHealingItems[] = {10, 9, 8, 7, 6};
    int uses = 0;
    // Integer division sets the threshold: with a maximum of 99 it is 19, so healing starts at 18
    // HP. HP is read again after each item, and a player at 0 HP is not revived.
    while (c->curHP > 0 && c->curHP < c->maxHP / 5) {
        int32_t item = -1;
        // The list is searched from its front on each pass, so item 10 is used up before 9, and 6
        // comes last.
        for (int32_t id : kHealingItems) {
            if (Held(id)) {
                item = id;
                break;
            }
        }
        if (item < 0) break;
        Battle_ApplyDamage(item);
        ++uses;
        // A bag that cannot give the item up would repeat it forever.
        if (Inv_FindItemById(item) != 0) break;
    }
    // The effect and the sound come once, however many items the loop used.
    if (uses == 0) return;
    if (g_PlayerEntity) Scene_LoadRoomAssets(kAutoHealClass, g_PlayerEntity);
    PlaySoundAtPlayer(kAutoHealSound);
}

void AutoCureWith(int32_t item) {
    if (!UseItem(item)) return;
    if (g_PlayerEntity) Scene_LoadRoomAssets(kAutoCureClass, g_PlayerEntity);
    PlaySoundAtPlayer(kAutoCureSound);
}

// The flags are read afresh before each test, so a status that an earlier item has already cleared
// costs no second item.
void AutoCure(Combatant* c) {
    if (Pair(c->stateFlags, 0) == 1) AutoCureWith(13);
    if (Pair(c->stateFlags, 2) == 1) AutoCureWith(15);
    if (Pair(c->stateFlags, 4) == 1) AutoCureWith(14);
    const int32_t last = Pair(c->stateFlags, 6);
    if (last == 1 || last == 2) AutoCureWith(16);
    if (c->stateFlags & COMBATANT_STATUS_1000) AutoCureWith(17);
}

}  // namespace

void Entity_ResetContactWarningsForTest() {
    s_warnedZeroMaxHp = false;
    s_warnedZeroLevel = false;
}

void Scene_UpdateEntityPositions() {
    // Cleared for the whole list before the first test. A pair can mark both of its actors, so
    // clearing inside the pair loop would wipe marks already set on actors further down.
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next) a->flags &= ~(ACTOR_PLAYER_TOUCHED | ACTOR_ROLLED_BACK);
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next) {
        if (a->flags & ACTOR_NO_CONTACTS) continue;
        // Starting after a tests each pair once and leaves out an actor against itself.
        for (FieldActor* b = a->next; b; b = b->next) TestPair(a, b);
    }
}

void Entity_CheckActionIdMatch(FieldActor* actor, int32_t, FieldActor* other, int32_t other_part) {
    if (!actor || !other || !other->state) return;
    EnemyCombatant* e = AsEnemyCombatant(other->state);
    // Only an effect in state 1 can hit. Entity_ResolveDropTable moves most effects to state 3 or
    // 4, which stops them from marking further hits here.
    if (!e->effect || e->effect->state != 1) return;
    const uint32_t phase = EnemyPhase(*e);
    // Only a living enemy's first three attack phases hurt on contact.
    if (phase > 2 || e->hpAlive <= 0) return;
    // Four contact ids per phase: phase 2 starts at index 8. The phase test above keeps the index
    // within 0 to 11.
    const int8_t* ids = e->contactActionIds + 4 * phase;
    for (int k = 0; k < 4; ++k) {
        const uint8_t id = uint8_t(ids[k]);
        // The id is compared before its top bit is looked at, so the last id of a short list, the
        // one with bit 7 set, can still match.
        if (id == other_part) {
            if (actor->state) actor->state->flags |= COMBATANT_HIT_TAKEN;
            e->coreFlags |= kEnemyHitLanded;
            return;
        }
        if (id & 0x80) return;
    }
}

// Works out attack power less a fifth of stat20 and less the armour value, may raise it by half,
// and then takes it either from energy or from HP. Nothing happens without an active combatant or
// an enemy with a battle state and an effect.
void Entity_ResolveDropTable(FieldActor* enemy) {
    Combatant* c = g_ActiveActor;
    if (!c || !enemy || !enemy->state) return;
    EnemyCombatant* e = AsEnemyCombatant(enemy->state);
    EnemyActionEffect* effect = e->effect;
    if (!effect) return;
    const BattleAttributes* armour = c->attributes;

    int32_t defence = c->stat20 / 5;
    // The two reductions stack and truncate at each step: a defence of 20 becomes 6, then 1.
    if (c->stateFlags & COMBATANT_STATUS_1000) defence = defence * 3 / 10;
    if (c->stateFlags & COMBATANT_HASTE) defence = defence * 3 / 10;

    int32_t armourValue = 0;
    // Later phases use the armour's second value and leave the effect state alone. The first three
    // use the first value and also move the effect on: category 0 to state 4, category 1 not at
    // all, others to state 3.
    if (EnemyPhase(*e) > 2) {
        if (armour) armourValue = int32_t(armour->second());
    } else {
        if (armour) armourValue = int32_t(armour->first());
        if (effect->category == 0) effect->state = 4;
        else if (effect->category != 1) effect->state = 3;
    }

    int32_t value = int32_t(effect->power) - defence - armourValue;

    const int32_t resistance = armour ? int32_t(armour->third()) : 0;
    // Resistance scales the chance down: 40 against an effect chance of 50 gives 60 * 50 / 100, so
    // a roll below 30 succeeds. At a resistance of 100 the threshold is 0.
    if (Lumo_Rand() % 100 < (100 - resistance) * int32_t(e->effectChance) / 100) {
        c->stateFlags |= COMBATANT_LAST_HIT_CRITICAL;
        value = value * 3 / 2;
    }

    // With the shield up the hit costs energy only: HP stays as it is, and neither the HP loss
    // hook nor the hit reaction runs.
    if (c->stateFlags & COMBATANT_ENERGY_SHIELD) {
        if (value > 0) {
            if (c->maxHP == 0) {
                if (!s_warnedZeroMaxHp) {
                    s_warnedZeroMaxHp = true;
                    LUMO_LOGW("player has no maximum HP: the energy shield drain is skipped");
                }
            } else {
                const int64_t hit = effect->effectType == kHalvedEffectType ? value / 2 : value;
                // The cost per point is truncated before it is multiplied: maxAtk 1000 and maxHP
                // 300 give 4000 / 300 = 13, so a hit of 10 costs 130. The result may fall below
                // empty; Entity_UpdateTimers lifts it back and drops the shield.
                const int64_t energy = int64_t(c->exp_or_acc) - int64_t(c->maxAtk) * 4 / c->maxHP * hit;
                c->exp_or_acc = int32_t(energy < INT32_MIN ? INT32_MIN : energy);
            }
        }
    } else {
        int32_t damage = value;
        // Both halvings can apply, one after the other: 50 becomes 25, then 12.
        if (c->atbGauge > 0) damage /= 2;
        if (effect->effectType == kHalvedEffectType) damage /= 2;
        // Defence above the attack's power means no damage, not healing.
        if (damage < 0) damage = 0;
        if (damage > 0 && c->curHP > 0) {
            // The hook receives a pointer to the damage and may change it, even to a negative
            // amount. The HP store below is therefore bounded at both ends.
            VnHookHpLoss payload{c, c->curHP, &damage, kHpLossSourceFieldAttack};
            vn_hook_dispatch(VN_HOOK_HP_LOSS, &payload);
        }
        // HP is 16-bit: a loss above it must end at 0, not wrap round.
        const int32_t hp = int32_t(c->curHP) - damage;
        c->curHP = uint16_t(hp < 0 ? 0 : (hp > 0xFFFF ? 0xFFFF : hp));
        // Only a player who survives the hit reacts to it.
        if (c->curHP != 0) {
            Entity_ApplyHitAndSetAnim(enemy);
            if (g_PlayerEntity && !(g_PlayerEntity->flags & ACTOR_SCRIPT_FLAG_1)) g_BattlePendingEnemySpawn = enemy;
        }
    }

    // Runs for shielded hits and for hits without damage too, since it depends on the effect type
    // alone.
    if (effect->effectType != 0) Battle_ApplyEnemyAttack(enemy);
}

int32_t Entity_ApplyHitAndSetAnim(FieldActor* attacker) {
    FieldActor* player = g_PlayerEntity;
    Combatant* c = g_ActiveActor;
    if (!player || !c) return 0;

    const uint32_t m = player->mode;
    // The range check comes first because the masks cover actions 0 to 15 and shifting by 32 or
    // more is undefined.
    if (m < 16 && ((kResumeAtFrameActions | kResumeAtEndActions) >> m & 1)) {
        g_BattleHitActionMode = uint8_t(m);
        g_BattleHitActionSubmode = player->action;
        // Saved as a 16.16 frame. For the second set the last frame index is shifted up, so 19 is
        // stored as 0x130000.
        g_BattleHitActionParam = (kResumeAtFrameActions >> m & 1) ? player->anim.fixed : int32_t(player->action) << 16;
        g_BattleHitActionPending = 1;
    }
    // The interrupted action has been recorded by now, but a stunned or grabbed player plays no
    // reaction and makes no sound.
    if (c->stateFlags & (COMBATANT_STUNNED | COMBATANT_GRABBED)) return 0;

    const int32_t angle = Battle_CalcRelativeAngle(player, attacker);
    int32_t action = 0;
    // The ranges are 1024 units wide around 1024, 2048 and 3072 and choose actions 2, 1 and 3.
    // What remains, below 512 and from 3584 up, keeps action 0.
    if (angle >= 512 && angle < 1536) action = 2;
    else if (angle >= 1536 && angle < 2560) action = 1;
    else if (angle >= 2560 && angle < 3584) action = 3;
    Entity_SetActionMode(player, action);

    PlaySoundAtPlayer(kHitSound);

    // Entity_AdvanceAnim does not step a halted actor, so the halt must go for the reaction to
    // play. The 2 records that there was one and replaces a 1 set above.
    if (player->flags & ACTOR_ANIM_HALTED) {
        player->flags &= ~ACTOR_ANIM_HALTED;
        g_BattleHitActionPending = 2;
    }
    return angle;
}

void Entity_UpdateTimers() {
    Combatant* c = g_ActiveActor;
    if (!c) return;
    FieldActor* player = g_PlayerEntity;

    if (Pair(c->stateFlags, 0) == 1) {
        Battle_SubActionStep();
        // This status runs down by its own step, statusStep3E; the other three share statusStep3C.
        if (RunDown(&c->statusTimer40, c->statusStep3E)) ClearPair(c, 0);
    }
    if (Pair(c->stateFlags, 2) == 1) {
        if (RunDown(&c->statusTimer42, c->statusStep3C)) {
            ClearPair(c, 2);
            // The end of this status also releases its bit in the field move lock.
            g_FieldMoveLock &= ~0x10u;
        }
    }
    if (Pair(c->stateFlags, 4) == 1) {
        if (RunDown(&c->statusTimer44, c->statusStep3C)) ClearPair(c, 4);
    }
    const int32_t last = Pair(c->stateFlags, 6);
    if (last == 1 || last == 2) {
        if (RunDown(&c->statusTimer46, c->statusStep3C)) {
            // Restores the saved action only while the player is still in mode 17, so an action
            // started since then is not cut off.
            if (last == 2 && player && player->mode == kSlowedTurnMode) Entity_SetActionMode(player, c->actionMode12);
            ClearPair(c, 6);
        } else if (last == 2 && player) {
            // Stops the player's motion on each frame that the status at value 2 goes on; on the
            // frame it runs out the motion is left alone.
            player->motion_x = player->motion_y = player->motion_z = 0;
        }
    }

    if (c->stateFlags & COMBATANT_HASTE) {
        g_ActorEffectFlag100Timer = int16_t(g_ActorEffectFlag100Timer - 1);
        if (g_ActorEffectFlag100Timer <= 0) c->stateFlags &= ~COMBATANT_HASTE;
    }
    // Energy at or below the empty mark ends the shield and is set to exactly that mark, which
    // also repairs an overdrawn value from a large hit.
    if ((c->stateFlags & COMBATANT_ENERGY_SHIELD) && c->exp_or_acc <= kEnergyEmpty) {
        c->exp_or_acc = kEnergyEmpty;
        c->stateFlags &= ~COMBATANT_ENERGY_SHIELD;
    }
    if (c->stateFlags & COMBATANT_REGENERATION) {
        // One point comes back only on calls where bit 0 of the draw slot is set. The mirror rises
        // with it by the same amount.
        if ((g_ActiveDrawSlot & 1) && c->curHP < c->maxHP) {
            c->curHP = uint16_t(c->curHP + 1);
            c->hpMirror = uint16_t(c->hpMirror + 1);
        }
        if (c->field04 == 0) {
            if (!s_warnedZeroLevel) {
                s_warnedZeroLevel = true;
                LUMO_LOGW("player level is 0: the regeneration energy cost is skipped");
            }
        } else {
            // The cost is charged on each call, at full HP as well. A maxAtk of 0x640000 at level
            // 10 costs 6553600 / 300 = 21845, about a third of 0x10000.
            c->exp_or_acc -= c->maxAtk / (int32_t(c->field04) * 30);
            if (c->exp_or_acc <= kEnergyEmpty) {
                c->exp_or_acc = kEnergyEmpty;
                c->stateFlags &= ~COMBATANT_REGENERATION;
            }
        }
    }
    if (c->stateFlags & COMBATANT_TIMED_EFFECT_B) {
        const int32_t before = g_IlkaStatusEffectTimer;
        const int32_t after = before - 1;
        g_IlkaStatusEffectTimer = int8_t(after);
        // Tested on the wide value before it was narrowed to a byte: a timer of 1 ends now, and
        // one already at 0 or below ends as well instead of running on.
        if (before == 1 || after < 0) c->stateFlags &= ~COMBATANT_TIMED_EFFECT_B;
    }

    // Comes after the timers, so a status that has just run out uses up no curing item.
    const uint32_t effects = c->attributes ? c->attributes->effectFlags : 0;
    if (effects & BATTLE_EFFECT_AUTO_HEAL) AutoHeal(c);
    if (effects & BATTLE_EFFECT_AUTO_CURE) AutoCure(c);
}
