// What room scripts reach of a battle: the fields of the player's and the
// enemies' battle cores by number, and the enemies' six action records, which
// scripts define and then run frame by frame.
#include <cstddef>
#include <cstdint>

#include "asset/resident.h"
#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_records.h"
#include "battle/script_fields.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"

namespace {

constexpr int32_t kUnknownField = -1000;
constexpr uint32_t kRecordCount = 6;

// Enemy core bits read here.
constexpr int kHitStateShift = 13;          // bits 13-14: a hit waits or plays
constexpr uint32_t kCategoryBits = 3u << 18;  // both set: a category-3 hit
constexpr uint32_t kStatus2Category3Hit = 1u << 24;
constexpr uint32_t kCoreHoldsExit = 1u << 30;  // the exit action does not end by itself
constexpr uint32_t kPhaseBits = kEnemyPhaseMask << kEnemyPhaseShift;

// Record parameters: six groups of four bytes from `contactActionIds` on (the
// first three groups are the contact ids of phases 0-2).
constexpr size_t kParameterGroups = offsetof(EnemyCombatant, contactActionIds);
static_assert(kParameterGroups + 4 * kRecordCount <= sizeof(EnemyCombatant));

uint32_t LoadBytes(const uint8_t* at, uint32_t bytes) {
    uint32_t raw = 0;
    for (uint32_t i = 0; i < bytes; ++i) raw |= uint32_t(at[i]) << (8 * i);
    return raw;
}

void StoreBytes(uint8_t* at, uint32_t bytes, uint32_t value) {
    for (uint32_t i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

uint32_t BitMask(uint32_t count) { return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1; }

// A member's value as its row reads it.
int32_t ReadMember(const uint8_t* core, const BattleFieldAccess& f) {
    const uint32_t raw = LoadBytes(core + f.offset, f.bytes);
    if (f.bitCount) return int32_t((raw >> f.firstBit) & BitMask(f.bitCount));
    if (f.isSigned && f.bytes < 4) {
        const uint32_t sign = 1u << (8 * f.bytes - 1);
        return int32_t((raw ^ sign) - sign);
    }
    return int32_t(raw);
}

void WriteMember(uint8_t* core, const BattleFieldAccess& f, int32_t value) {
    uint32_t raw = uint32_t(value);
    if (f.bitCount) {
        const uint32_t mask = BitMask(f.bitCount) << f.firstBit;
        raw = (LoadBytes(core + f.offset, f.bytes) & ~mask) | ((raw << f.firstBit) & mask);
    }
    StoreBytes(core + f.offset, f.bytes, raw);
}

uint8_t* Bytes(void* core) { return static_cast<uint8_t*>(core); }

EnemyCombatant* EnemyCoreOf(FieldActor* actor) {
    return actor != nullptr && actor->state != nullptr ? AsEnemyCombatant(actor->state) : nullptr;
}

// The record `index` of an actor's core, null above 5 or without a core.
EnemyActionEffect* RecordOf(FieldActor* actor, int32_t index) {
    EnemyCombatant* e = EnemyCoreOf(actor);
    if (e == nullptr || uint32_t(index) >= kRecordCount) return nullptr;
    return &e->records[index];
}

int32_t Whole(int32_t fixed) { return fixed >> 16; }

bool IsExitAction(int32_t action) {
    return action == 7 || action == 9 || action == 11 || action == 13 || action == 15;
}
bool IsEnterAction(int32_t action) {
    return action == 6 || action == 8 || action == 10 || action == 12 || action == 14;
}
bool IsFlinchAction(int32_t action) { return action == 0 || action == 1; }

// The animation passed its last frame since the previous step: the last frame
// lies in [previous, now), now counted on past the wrap.
bool PassedLastFrame(const FieldActor* a) {
    int32_t now = Whole(a->anim.fixed);
    if (a->anim.fixed < a->anim_prev) now += int32_t(a->action) + 1;
    const int32_t last = a->action;
    return Whole(a->anim_prev) <= last && last < now;
}

void StartAt(FieldActor* a, int32_t action, int32_t step) {
    Entity_SetActionMode(a, action);
    a->anim_step = step;
}

void BackToBase(FieldActor* a, const EnemyCombatant& e) { StartAt(a, e.low, 0x10000); }

}  // namespace

const BattleFieldRow* Battle_FindFieldRow(const BattleFieldRow* rows, size_t count, int32_t number) {
    for (size_t i = 0; i < count; ++i)
        if (rows[i].number == number) return &rows[i];
    return nullptr;
}

int32_t Battle_GetContextField(int32_t field_id) {
    const BattleFieldRow* row = Battle_FindFieldRow(g_BattlePlayerFields, g_BattlePlayerFieldCount, field_id & 0xFF);
    if (row == nullptr || row->read.rule != BattleFieldRule::Member) return kUnknownField;
    // Without a player the core reads as a zeroed one, like a missing enemy's.
    const Combatant* c = battle_flow::PlayerCore();
    if (c == nullptr) return 0;
    return ReadMember(reinterpret_cast<const uint8_t*>(c), row->read);
}

void Battle_SetContextField(int32_t field_id, int32_t value) {
    const BattleFieldRow* row = Battle_FindFieldRow(g_BattlePlayerFields, g_BattlePlayerFieldCount, field_id & 0xFF);
    if (row == nullptr) return;
    if (row->write.rule == BattleFieldRule::FloorY) {
        g_RoomFloorY = int16_t(value);  // a world y
        return;
    }
    Combatant* c = battle_flow::PlayerCore();
    if (c == nullptr || row->write.rule != BattleFieldRule::Member) return;
    WriteMember(Bytes(c), row->write, value);
}

int32_t Battle_GetEnemyContextField(FieldActor* actor, int32_t field_id) {
    const BattleFieldRow* row = Battle_FindFieldRow(g_BattleEnemyFields, g_BattleEnemyFieldCount, field_id);
    if (row == nullptr || row->read.rule == BattleFieldRule::None) return kUnknownField;
    EnemyCombatant zeroed{};
    EnemyCombatant* e = EnemyCoreOf(actor);
    if (e == nullptr) e = &zeroed;
    const BattleFieldAccess& f = row->read;
    switch (f.rule) {
    case BattleFieldRule::Member: return ReadMember(Bytes(e), f);
    case BattleFieldRule::NonNegative: {
        const int32_t v = ReadMember(Bytes(e), f);
        return v < 0 ? 0 : v;
    }
    case BattleFieldRule::SelectedRecordState:
        // Selections 6 and 7 lie past the records; they read the core's bytes
        // where such a record would start.
        return Bytes(e)[offsetof(EnemyCombatant, records) + sizeof(EnemyActionEffect) * EnemyPhase(*e)];
    case BattleFieldRule::Category3HitOnce:
        if ((e->statusFlags2 & kStatus2Category3Hit) && (e->coreFlags & kCategoryBits) == kCategoryBits) {
            e->statusFlags2 &= ~kStatus2Category3Hit;
            return 1;
        }
        return 0;
    default: return kUnknownField;
    }
}

void Entity_WriteFieldByCmd(FieldActor* actor, int32_t field_id, int32_t value) {
    EnemyCombatant* e = EnemyCoreOf(actor);
    const BattleFieldRow* row = Battle_FindFieldRow(g_BattleEnemyFields, g_BattleEnemyFieldCount, field_id);
    if (e == nullptr || row == nullptr) return;
    switch (row->write.rule) {
    case BattleFieldRule::Member: WriteMember(Bytes(e), row->write, value); break;
    case BattleFieldRule::MotionPhase: {
        static constexpr uint16_t kAmplitudes[] = {400, 70, 20};
        e->motionPhase = uint8_t(value);
        if (value >= 1 && value <= 3) e->motionAmplitude = kAmplitudes[value - 1];
        break;
    }
    default: break;
    }
}

void Script_SetObjAnimEntry12(FieldActor* actor, int32_t index, int32_t effect_type, int32_t enter_mode,
                              int32_t exit_mode, int32_t power, int32_t param0, int32_t param1, int32_t param2,
                              int32_t param3, int32_t category, int32_t frame) {
    EnemyActionEffect* r = RecordOf(actor, index);
    if (r == nullptr) return;
    Script_SetObjAnimEntry5(actor, index, effect_type, enter_mode, exit_mode, power);
    r->category = uint8_t(category);
    r->frame = uint8_t(frame);
    uint8_t* group = Bytes(actor->state) + kParameterGroups + 4 * size_t(index);
    group[0] = uint8_t(param0);
    group[1] = uint8_t(param1);
    group[2] = uint8_t(param2);
    group[3] = uint8_t(param3);
}

void Script_SetObjAnimEntry5(FieldActor* actor, int32_t index, int32_t effect_type, int32_t enter_mode,
                             int32_t exit_mode, int32_t power) {
    EnemyActionEffect* r = RecordOf(actor, index);
    if (r == nullptr) return;
    r->state = 0;
    r->effectType = uint8_t(effect_type);
    r->enterMode = uint8_t(enter_mode);
    r->exitMode = uint8_t(exit_mode);
    r->power = uint16_t(power);
}

void Battle_SetEntryCoords(FieldActor* actor, int32_t pair, int32_t a, int32_t b) {
    // Bounded like the other record setters: a record past the sixth would
    // write over the fields that follow the records.
    EnemyActionEffect* r = RecordOf(actor, pair);
    if (r == nullptr) return;
    r->enterStep = a;
    r->exitStep = b;
}

int32_t Entity_TriggerAnimEvent(FieldActor* a, int32_t record) {
    if (!(g_GameStateBlock.flags & GSB_BATTLE)) return 1;
    EnemyCombatant* e = EnemyCoreOf(a);
    if (e == nullptr) return 1;
    // The parts of a body and the members of a group act through their parent.
    if ((e->identity.kind == 2 || e->identity.kind == 4) && a->parent != nullptr) {
        a = a->parent;
        e = EnemyCoreOf(a);
        if (e == nullptr) return 1;
    }
    if (uint32_t(record) >= kRecordCount) return 0;

    const int32_t action = a->mode;
    int32_t result = 0;
    if (IsExitAction(action)) {
        // Records 0-2 are contact attacks, ended by their own exit action;
        // the others end when their effect ends them.
        const bool first_three = record <= 2;
        // A hit on a single enemy cuts its attack short until the hit frame
        // is reached; from then on the attack plays out and the script is
        // told of the hit.
        if (e->identity.kind == 0 && ((e->coreFlags >> kHitStateShift) & 3) != 0) {
            if (e->effect == nullptr) return 2;
            if (e->effect->state == 0 || e->effect->state == 1) e->effect->state = 4;
            else if (e->effect->state == 3) result = 2;
        }
        if (PassedLastFrame(a) && !(e->coreFlags & kCoreHoldsExit)) {
            BackToBase(a, *e);
            if (first_three && e->effect != nullptr) e->effect->state = 4;
        }
        if (first_three && e->effect != nullptr && (e->effect->category == 1 || e->effect->category == 3)) {
            const int32_t hit = e->effect->frame;
            if (Whole(a->anim_prev) <= hit && hit < Whole(a->anim.fixed)) e->effect->state = 3;
        }
    } else if (IsEnterAction(action)) {
        // Without a running record there is no exit action to go on with.
        if (PassedLastFrame(a) && e->effect != nullptr) {
            EnemyActionEffect* running = e->effect;
            StartAt(a, running->exitMode, running->exitStep);
            const RenderObjectEntity& m = a->render_object;
            Asset_Find08w(e->eventAssetId, 0, m.target_x, m.target_y, m.target_z);
            running->state = 1;
        }
    } else if (!IsFlinchAction(action)) {
        // In a base action: a record that is not running yet starts; one that
        // runs (state 1 or 3 after a flinch) is followed, not restarted.
        EnemyActionEffect* r = &e->records[record];
        if (r->state == 0) {
            e->effect = r;
            e->coreFlags = (e->coreFlags & ~kPhaseBits) | uint32_t(record) << kEnemyPhaseShift;
            StartAt(a, r->enterMode, r->enterStep);
        }
    }

    if (e->effect != nullptr && e->effect->state == 4) {
        BackToBase(a, *e);
        e->effect->state = 0;
        e->effect = nullptr;
        return 1;
    }
    if (e->records[record].state == 4) {
        BackToBase(a, *e);
        e->records[record].state = 0;
        e->effect = nullptr;
        return 1;
    }
    return result;
}
