// Distances and directions between the player and the actors it fights.
#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "entity/entity.h"
#include "libgte/libgte.h"

namespace {

constexpr int32_t kHalfTurn = 2048;
constexpr int32_t kFullTurn = 4096;

// 16.16 differences wrap as the console's 32-bit registers do.
int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

int32_t Battle_CalcDistToPlayer(FieldActor* actor, FieldActor* player) {
    // Squared and summed in 64 bits: two 16-bit coordinates 40000 units apart
    // on both axes pass 2^31, and a far actor must not come out near.
    const int64_t dx = int64_t{actor->render_object.target_x} - (player->pos_x >> 16);
    const int64_t dz = int64_t{actor->render_object.target_z} - (player->pos_z >> 16);
    return static_cast<int32_t>(Math_IntSqrt64(dx * dx + dz * dz));
}

int32_t Battle_CalcAngleToTarget(const RenderObjectEntity* model, const int32_t* position) {
    const int32_t dx = WrapSub(static_cast<int32_t>(static_cast<uint32_t>(model->target_x) << 16), position[0]);
    const int32_t dz = WrapSub(static_cast<int32_t>(static_cast<uint32_t>(model->target_z) << 16), position[2]);
    return (ratan2(dx, dz) + kHalfTurn) & 0xFFFF;
}

int32_t Battle_CalcRelativeAngle(FieldActor* viewer, FieldActor* target) {
    const int32_t dx = (target->pos_x >> 16) - (viewer->pos_x >> 16);
    const int32_t dz = (target->pos_z >> 16) - (viewer->pos_z >> 16);
    return (viewer->rot_y + kHalfTurn - ratan2(dx, dz)) % kFullTurn;
}
