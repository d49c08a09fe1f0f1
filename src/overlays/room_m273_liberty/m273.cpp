// Module M273: the sine table, the reset, the hover class and the weighted
// choice of the boss's next action, and what the module's effects share.
#include "room_m273_liberty/room_m273.h"

#include <cstring>

#include "battle/battle.h"
#include "entity/entity.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/emitter_params.h"
#include "asset/resident.h"
#include "item/random_bytes.h"
#include "libgte/libgte.h"
#include "room_lib/room_lib.h"
#include "room_m273_liberty/m273_internal.h"

// Drives a hovering actor and picks the boss's next action from weighted odds. Each update bobs
// the actor on a cosine and writes its bearing and distance relative to the player into cells the
// owner linked with op 4; op 3 later reads those same cells to select a row of weights. So op 1
// must supply a period before anything bobs, and op 4 must come before op 3 for the weights to
// count. The m273 helpers do the geometry, list allocation and boss or player flags for the
// effects. The reset must run before the sine table is read, since it fills it.
GteSineWord g_RoomM273Trig[kRoomM273TrigEntries];

// Per set (1-7), per distance band, per quarter of the turn the player
// stands in: the percent weights of actions 0 to 5 (6 takes the rest).
// Set 0 holds no weights.
#define W7(a, b, c, d, e, f, g) a, b, c, d, e, f, g
// One set is twelve rows of seven bytes: three distance bands, nearest first, of four quarters
// each. This repeats one row for a band where the player's bearing makes no difference.
#define SAME4(w) w, w, w, w
// In sets 1 to 7 each row adds up to 100. The choice never reads the seventh column, so changing a
// share means changing the first six; the last is kept in step for the reader.
extern const uint8_t g_RoomM273ActionWeights[kRoomM273WeightSets * kRoomM273WeightSetBytes] = {
    // set 0
    SAME4(W7(0, 0, 0, 0, 0, 0, 0)), SAME4(W7(0, 0, 0, 0, 0, 0, 0)), SAME4(W7(0, 0, 0, 0, 0, 0, 0)),
    // set 1
    SAME4(W7(0, 0, 0, 0, 0, 10, 90)),
    W7(0, 0, 0, 0, 0, 50, 50), W7(0, 0, 0, 0, 0, 30, 70), W7(0, 0, 0, 0, 0, 30, 70), W7(0, 0, 0, 0, 0, 50, 50),
    SAME4(W7(0, 0, 0, 0, 0, 80, 20)),
    // set 2
    SAME4(W7(0, 0, 0, 0, 50, 0, 50)),
    W7(0, 0, 50, 0, 30, 0, 20), W7(0, 0, 30, 0, 50, 0, 20), W7(0, 0, 0, 30, 50, 0, 20), W7(0, 0, 0, 50, 30, 0, 20),
    W7(0, 0, 70, 0, 20, 0, 10), W7(0, 0, 60, 0, 20, 0, 20), W7(0, 0, 0, 60, 20, 0, 20), W7(0, 0, 0, 70, 20, 0, 10),
    // set 3
    W7(0, 0, 0, 0, 50, 0, 50), W7(0, 0, 0, 0, 40, 0, 60), W7(0, 0, 0, 0, 40, 0, 60), W7(0, 0, 0, 0, 50, 0, 50),
    W7(0, 0, 30, 0, 20, 20, 30), W7(0, 0, 30, 0, 30, 0, 40), W7(0, 0, 0, 30, 30, 0, 40), W7(0, 0, 0, 30, 20, 20, 30),
    W7(0, 0, 30, 0, 20, 40, 10), W7(0, 0, 20, 0, 30, 0, 50), W7(0, 0, 0, 20, 30, 0, 50), W7(0, 0, 0, 30, 20, 40, 10),
    // set 4
    W7(0, 50, 0, 0, 0, 0, 50), W7(50, 20, 0, 0, 0, 0, 30), W7(50, 20, 0, 0, 0, 0, 30), W7(0, 50, 0, 0, 0, 0, 50),
    W7(0, 50, 0, 0, 0, 0, 50), W7(30, 40, 0, 0, 0, 0, 30), W7(30, 40, 0, 0, 0, 0, 30), W7(0, 50, 0, 0, 0, 0, 50),
    W7(0, 70, 0, 0, 0, 0, 30), W7(30, 50, 0, 0, 0, 0, 20), W7(30, 50, 0, 0, 0, 0, 20), W7(0, 70, 0, 0, 0, 0, 30),
    // set 5
    W7(0, 40, 0, 0, 0, 0, 60), W7(30, 20, 0, 0, 0, 0, 50), W7(30, 20, 0, 0, 0, 0, 50), W7(0, 40, 0, 0, 0, 0, 60),
    W7(0, 30, 0, 0, 0, 40, 30), W7(50, 20, 0, 0, 0, 0, 30), W7(50, 20, 0, 0, 0, 0, 30), W7(0, 30, 0, 0, 0, 40, 30),
    W7(0, 30, 0, 0, 0, 50, 20), W7(60, 30, 0, 0, 0, 0, 10), W7(60, 30, 0, 0, 0, 0, 10), W7(0, 30, 0, 0, 0, 50, 20),
    // set 6
    W7(0, 30, 0, 0, 40, 0, 30), W7(50, 20, 0, 0, 20, 0, 10), W7(50, 20, 0, 0, 20, 0, 10), W7(0, 30, 0, 0, 40, 0, 30),
    W7(0, 20, 30, 0, 30, 0, 20), W7(50, 20, 0, 0, 20, 0, 10), W7(50, 20, 0, 0, 20, 0, 10), W7(0, 20, 0, 30, 30, 0, 20),
    W7(0, 20, 60, 0, 10, 0, 10), W7(40, 40, 0, 0, 10, 0, 10), W7(40, 40, 0, 0, 10, 0, 10), W7(0, 20, 0, 60, 10, 0, 10),
    // set 7
    W7(0, 0, 0, 0, 50, 0, 50), W7(50, 0, 0, 0, 20, 0, 30), W7(50, 0, 0, 0, 20, 0, 30), W7(0, 0, 0, 0, 50, 0, 50),
    W7(0, 0, 25, 0, 25, 25, 25), W7(70, 0, 0, 0, 15, 0, 15), W7(70, 0, 0, 0, 15, 0, 15), W7(0, 0, 0, 25, 25, 25, 25),
    W7(0, 0, 50, 0, 0, 50, 0), W7(70, 0, 0, 0, 15, 0, 15), W7(70, 0, 0, 0, 15, 0, 15), W7(0, 0, 0, 50, 0, 50, 0),
};
#undef SAME4
#undef W7

namespace {

// Upper limits, exclusive, in whole units: 639 is near, 640 is middle, 1536 is far.
constexpr int32_t kNearBand = 640, kMiddleBand = 1536;
constexpr int32_t kLastAction = 6;
constexpr int32_t kSignalOn = 1;

// The slot header is the start of the larger effect record, so this holds only for slots that run
// the hover class.
RoomOscillationParams& ParamsOf(PmSlotHeader* slot) { return reinterpret_cast<RoomOscillationEffect*>(slot)->params; }
FieldActor* DrivenOf(PmSlotHeader* slot) { return reinterpret_cast<RoomOscillationEffect*>(slot)->actor; }

// Each side drops its fraction before the subtraction, so the result can differ from the true gap
// by almost one: 2.0 against 1.9 gives 1.
int32_t WholeDiff(int32_t a, int32_t b) { return (a >> 16) - (b >> 16); }

// The XZ distance in whole units from the actor to a 16.16 point.
int32_t ActorDistance(const FieldActor* a, int32_t x, int32_t z) {
    return m273::DistanceXZ(WholeDiff(a->pos_x, x), WholeDiff(a->pos_z, z));
}

}  // namespace

// ---- Shared parts of the effects ----

namespace m273 {

// Turns the matrix's whole units into 16.16. The shift is done unsigned so negative coordinates
// keep their bits. A null actor yields the origin, which a caller can't tell from a real position
// there.
Vec3Fixed ModelPosition(const FieldActor* a) {
    if (a == nullptr) return Vec3Fixed{};
    const int32_t* t = a->render_object.model_matrix.translation;
    return Vec3Fixed{int32_t(uint32_t(t[0]) << 16), int32_t(uint32_t(t[1]) << 16), int32_t(uint32_t(t[2]) << 16)};
}

GteShortVector ModelPoint(const FieldActor* a) {
    if (a == nullptr) return GteShortVector{};
    const int32_t* t = a->render_object.model_matrix.translation;
    return GteShortVector{S16(t[0]), S16(t[1]), S16(t[2]), 0};
}

GteShortVector Joint(int32_t n) { return RoomAttack_Joint(n, 0, 0, 0); }

GteShortVector PlayerPoint() { return RoomAttack_Player(0); }
GteShortVector PlayerWhole() { return RoomAttack_Player(1); }

// The squares are taken in 64 bits because a difference above 46340 would already overflow 32.
int32_t DistanceXZ(int32_t dx, int32_t dz) {
    return int32_t(Math_IntSqrt64(int64_t(dx) * dx + int64_t(dz) * dz));
}

// Height is ignored. With no player the model point is zero, so this measures to the origin.
int32_t DistanceToPlayerModel(const GteShortVector& p) {
    const GteShortVector m = ModelPoint(g_PlayerEntity);
    return DistanceXZ(m.vx - p.vx, m.vz - p.vz);
}

// The two flags are set independently: a missing player doesn't stop the boss's flag, nor the
// other way round.
void HitPlayer() {
    if (g_PlayerEntity != nullptr && g_PlayerEntity->state != nullptr) g_PlayerEntity->state->flags |= 0x4000;
    FieldActor* boss = Boss();
    if (boss != nullptr && boss->state != nullptr) boss->state->core_flags |= 0x80000000u;
}

void SetBossAction(uint8_t v) {
    FieldActor* boss = Boss();
    if (boss != nullptr && boss->state != nullptr && boss->state->action_state != nullptr)
        *boss->state->action_state = v;
}

void SoundAt(int32_t id, const GteShortVector& p) {
    const FieldActor* boss = Boss();
    const int32_t tag = boss != nullptr && boss->state != nullptr ? boss->state->progress : 0;
    Asset_Find08w(id, tag, p.vx, p.vy, p.vz);
}

// The horizontal distance is never negative, so the angle stays within a quarter turn either way.
// At 4096 to the turn, a player 100 greater in y and 100 away gives 512.
int32_t ElevationToPlayer(const GteShortVector& from) {
    const GteShortVector p = PlayerWhole();
    const int32_t dx = p.vx - from.vx, dz = p.vz - from.vz;
    return ratan2(p.vy - from.vy, DistanceXZ(dx, dz));
}

// Only rotates: the result is an offset from whatever origin the caller adds it to.
GteShortVector Aim(int32_t pitch, int32_t yaw, const GteShortVector& v) {
    const GteShortVector angles{S16(pitch), S16(yaw), 0, 0};
    GteMatrix r{};
    RotMatrixYXZ(&angles, &r);
    GteShortVector out{};
    ApplyMatrixSV(&r, &v, &out);
    out.pad = 0;
    return out;
}

// Returns the bytes taken, or a negative value on failure, in which case the caller's pointer is
// set to null rather than left stale.
int32_t ListAt(int32_t offset, int32_t stride, int32_t count, FieldFxCallbackListCallback cb,
               FieldFxCallbackList** out) {
    FieldFxCallbackList* list = nullptr;
    const int32_t bytes = FieldFx_AllocCallbackList(&list, offset, stride, count, cb);
    if (out != nullptr) *out = bytes >= 0 ? list : nullptr;
    return bytes;
}

// The first list's byte count is the offset of the second, so both share one block: 96 and 160
// bytes return 256. If the first allocation fails, the pool pointer isn't written, so read it only
// after a result of zero or more.
int32_t ListWithPool(int32_t stride, int32_t count, FieldFxCallbackListCallback cb, int32_t pool_stride,
                     int32_t pool_count, FieldFxCallbackListCallback pool_cb, FieldFxCallbackList** pool) {
    const int32_t list = ListAt(0, stride, count, cb);
    if (list < 0) return list;
    const int32_t behind = ListAt(list, pool_stride, pool_count, pool_cb, pool);
    return behind < 0 ? behind : list + behind;
}

// A negative scale_y means a square sprite that uses scale for both axes.
void Sprite(const GteShortVector& p, int32_t scale, int32_t cell, int32_t column, int32_t row, int32_t intensity,
            const RenderColor* colour, const GteRotation* rotation, int32_t scale_y, int32_t palette) {
    RoomAttack_Quads(p, scale, scale_y >= 0 ? scale_y : scale, cell, RoomAttack_Clut(column, palette, row), 1,
                     intensity, rotation, colour);
}

}  // namespace m273

// ---- Reset ----

void RoomM273_ResetModule() {
    g_RoomM273SweepPoint = GteShortVector{};
    g_RoomM273HandRingBandPool = nullptr;
    g_RoomM273HandTrailLandingFanPool = nullptr;
    g_RoomM273GrabSparkPool = nullptr;
    g_RoomM273HoldFlareSpawned = 0;
    g_RoomM273GrabEffectStopped = 0;
    g_RoomM273PlayerPulseSpawned = 0;
    g_RoomM273PlayerTrailDelay = 0;
    g_RoomM273PlayerTrailBurstsLeft = 0;
    g_RoomM273GrabColorIndex = 0;
    g_RoomM273HandTrailCooldown = 0;
    g_RoomM273HandTrailPhase = 0;
    g_RoomM273HandTrailPeriodA = 0;
    g_RoomM273HandTrailPeriodB = 0;
    g_RoomM273SwayPointerSpawned = 0;
    g_RoomM273SweepRisingDelay = 0;
    std::memset(static_cast<void*>(&g_RoomM273HandTrailState), 0, sizeof g_RoomM273HandTrailState);
    std::memset(static_cast<void*>(&g_RoomM273SweepState), 0, sizeof g_RoomM273SweepState);
    std::memset(static_cast<void*>(&g_RoomM273SwayStorage), 0, sizeof g_RoomM273SwayStorage);
    g_RoomM273GrabModel = AssetState{};
    // Only this component is cleared; the offset's other two keep their values across a reset.
    g_RoomM273HandTrailDropOffset.vz = 0;
    for (int32_t a = 0; a < kRoomM273TrigEntries; ++a) {
        g_RoomM273Trig[a] = GteSineWord{int16_t(rsin(a)), int16_t(rcos(a))};
    }
}

// ---- Weighted choice ----

int32_t RoomM273_ChooseWeightedAction(int32_t set, const RoomLibertyChoiceInputs* inputs) {
    // Set 0 holds no weights and there is no set past 7; a choice without
    // the hover's outputs linked has nothing to choose by.
    if (set <= 0 || set >= kRoomM273WeightSets) return kLastAction;
    if (inputs == nullptr || inputs->variant_bits == nullptr || inputs->distance == nullptr) return kLastAction;
    // The top two bits of a 12-bit angle number its quarter: 1500 gives 1, 4095 gives 3.
    const int32_t variant = (*inputs->variant_bits >> 10) & 3;
    const int32_t distance = *inputs->distance;
    const int32_t band = distance < kNearBand ? 0 : distance < kMiddleBand ? 1 : 2;
    // Scales a byte draw to a percent: 0 gives 0 and 255 gives 99, so a full 100 always exceeds
    // it.
    const int32_t threshold = (Inv_ScrambleGrid() * 100) >> 8;
    const uint8_t* w = g_RoomM273ActionWeights + set * kRoomM273WeightSetBytes + band * 28 + variant * 7;
    int32_t sum = 0;
    // Running sum against the draw. In set 2, middle band, quarter 0, the weights are 0, 0, 50, 0,
    // 30, 0: a draw of 49 picks action 2, 50 to 79 pick action 4, and 80 or more falls through to
    // 6. The strict comparison keeps a zero weight from ever being picked.
    for (int32_t action = 0; action < kLastAction; ++action) {
        sum += w[action];
        if (sum > threshold) return action;
    }
    return kLastAction;
}

// ---- Hover class ----

void RoomM273_OscillationNop0() {}
void RoomM273_OscillationNop6() {}
int32_t RoomM273_OscillationNop3(PmSlotHeader*) { return 0; }

// The base height isn't set here. That holds because the bob waits for a period of at least 1, and
// the op that sets one sets the height too.
void RoomM273_OscillationInit(PmSlotHeader* slot) {
    RoomOscillationParams& p = ParamsOf(slot);
    p.angle_out = nullptr;
    p.distance_out = nullptr;
    p.signal = nullptr;
    p.active = 0;
    p.amplitude = 0;
    // The slot's bytes are what the last process left: a hover started
    // before its first op 1 has no period to divide by and a frame count
    // from nowhere.
    p.period = 0;
    p.frame = 0;
}

int32_t RoomM273_OscillationConfigure(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b,
                                      intptr_t c) {
    RoomOscillationParams& p = ParamsOf(slot);
    // Ops 2 to 5 write through the values they get: only a query's cells
    // are addresses; a plain send's numbers are left alone.
    const bool cells = query != 0;
    auto* wa = reinterpret_cast<int32_t*>(a);
    auto* wb = reinterpret_cast<int32_t*>(b);
    auto* wc = reinterpret_cast<int32_t*>(c);
    switch (op) {
    case 0:
        p.active = int16_t(a);
        // A zero b resumes the bob at the frame where it stopped; any other value restarts it from
        // the bottom.
        if (b != 0) p.frame = 0;
        break;
    case 1:
        // Amplitude and base height change even when the period is refused. Amplitude counts
        // sixteenths of a unit, while the base height is 16.16 like the actor's position.
        p.amplitude = int16_t(a);
        // The bob divides by the period: one below 1 is refused and the
        // old one stays.
        if (int16_t(b) >= 1) p.period = int16_t(b);
        p.base_height = int32_t(c);
        break;
    // The point comes in as 16.16 and the answer is in whole units. Without a driven actor the
    // result cell keeps its old value.
    case 2:
        if (cells && wa != nullptr && wb != nullptr && wc != nullptr) {
            FieldActor* actor = DrivenOf(slot);
            if (actor != nullptr) *wc = ActorDistance(actor, *wa, *wb);
        }
        break;
    // The first cell holds the set number and the second receives the action. Before op 4 has
    // linked the outputs, the answer is 6.
    case 3:
        if (cells && wa != nullptr && wb != nullptr) {
            const RoomLibertyChoiceInputs inputs{p.angle_out, p.distance_out};
            *wb = RoomM273_ChooseWeightedAction(*wa, &inputs);
        }
        break;
    case 4:
        // The addresses are kept and written on later updates, so the cells must outlive the hover
        // or be unlinked by a query with nulls.
        if (cells) {
            p.angle_out = wa;
            p.distance_out = wb;
        }
        break;
    case 5:
        if (cells && wa != nullptr) {
            p.signal = wa;
            *wa = kSignalOn;
        }
        break;
    default: break;
    }
    return 0;
}

int32_t RoomM273_OscillationUpdate(PmSlotHeader* slot) {
    RoomOscillationParams& p = ParamsOf(slot);
    FieldActor* actor = DrivenOf(slot);
    if (actor == nullptr) return 0;
    if (p.active != 0 && p.period >= 1) {
        // The half-turn offset starts the bob at its lowest lift. With a period of 60, frame 0
        // gives 2048 (cosine -4096), frame 15 gives 3072, frame 30 gives 0 (cosine 4096), and
        // frame 60 repeats frame 0. The 64-bit product keeps a long-running frame count from
        // overflowing.
        const int32_t angle = int32_t((int64_t(p.frame) * 4096 / p.period - 2048) & 4095);
        const int32_t c = m273::Cos(angle);
        p.frame += 1;
        // The cosine becomes 0 to 4096 and then scales the amplitude, so lift runs from 0 to the
        // full amplitude.
        const int32_t lift = (c + 4096) / 2 * p.amplitude / 4096;
        // Lifting lowers y. A lift of 160 is 10 units, plus a constant half unit that applies even
        // at the bottom.
        actor->pos_y = int32_t(uint32_t(p.base_height) - (uint32_t(lift) * 4096 + 0x8000));
    }
    const FieldActor* player = g_PlayerEntity;
    // The bob is already applied by now; without a player the linked cells just keep their last
    // values.
    if (player == nullptr) return 0;
    if (p.angle_out != nullptr) {
        // The bearing runs from player to actor, less the actor's own heading. Masking to 0 to
        // 4095 is what lets the choice read the quarter from bits 10 and 11.
        const int32_t dx = int32_t(uint32_t(actor->pos_x) - uint32_t(player->pos_x));
        const int32_t dz = int32_t(uint32_t(actor->pos_z) - uint32_t(player->pos_z));
        *p.angle_out = (ratan2(dx, dz) - actor->rot_y) & 4095;
    }
    if (p.distance_out != nullptr) *p.distance_out = ActorDistance(actor, player->pos_x, player->pos_z);
    return 0;
}

// Drops the signal link without writing to its cell, and leaves the actor at the height of the
// last update. The slot is only marked to end here.
int32_t RoomM273_OscillationRelease(PmSlotHeader* slot) {
    ParamsOf(slot).signal = nullptr;
    slot->state = PM_STATE_END_REQUESTED;
    return 0;
}

// The entries are positional: init, configure, update and release must keep their places between
// the empty handlers.
extern const PmCommand g_RoomM273OscillationClass = {
    &RoomM273_OscillationNop0,   &RoomM273_OscillationInit,   &RoomM273_OscillationConfigure,
    &RoomM273_OscillationNop3,   &RoomM273_OscillationUpdate, &RoomM273_OscillationRelease,
    &RoomM273_OscillationNop6,
};
