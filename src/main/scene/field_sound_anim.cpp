// Animation sounds: effects played when an actor's animation crosses given
// frames. Kept alone in its file: test binaries that fake the actors'
// neighbours replace this file whole.
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "scene/field_sound.h"

namespace {

constexpr uint32_t kPlayerSoundsOff = 0x800000u;

// The room effect `id` (0 = none) at the actor's position.
void PlayAt(const FieldActor& actor, uint16_t id) {
    if (id == 0) return;
    Orka_SendPositionalCmd(g_GameState.loaded_scene_archive, id, 0, actor.pos_x >> 16, actor.pos_y >> 16,
                           actor.pos_z >> 16);
}

}  // namespace

int32_t Orka_LoadVoiceBank(FieldActor* actor) {
    if (!actor) return -1;
    const int32_t step = actor->anim_step;
    const int32_t prev = actor->anim_prev >> 16;
    int32_t now = actor->anim.fixed >> 16;
    // `action` holds the animation's last frame index here: a step that ran
    // past it and wrapped is seen as one that went on beyond it.
    if (now < prev && step > 0) now += actor->action + 1;
    if (now > prev && step < 0) now -= actor->action + 1;
    auto crossed = [&](int32_t f) { return (step > 0 && prev <= f && f < now) || (step < 0 && now < f && f <= prev); };
    // After a wrap the frames of the new lap lie one lap on (forward) or
    // back (backward): a step from the last frame to frame 1 passes frame 0.
    const int32_t lap = actor->action + 1;
    auto crossedFrame = [&](int32_t f) { return crossed(f) || crossed(f + lap) || crossed(f - lap); };

    const uint8_t which = g_GameState.bank_state_12 ? 1 : 0;
    if (actor == g_PlayerEntity && !(g_GameStateBlock.flags & GSB_BATTLE) && !(g_GameState.flags & kPlayerSoundsOff)) {
        for (int i = 0; i < kOrkaFootstepEntries; ++i) {
            const OrkaVoiceBankEntry& e = g_OrkaVoiceBankEntries[i];
            if (e.index == actor->mode && crossedFrame(e.frame)) PlayAt(*actor, e.ids[which]);
        }
    }
    const int count = g_GameState.bank_state_11 < kOrkaRoomAnimEntries ? g_GameState.bank_state_11 : kOrkaRoomAnimEntries;
    for (int i = 0; i < count; ++i) {
        const OrkaVoiceBankEntry& e = g_OrkaVoiceBankEntries[kOrkaFootstepEntries + i];
        if (e.group == actor->type_id && e.set == actor->sub_id && e.index == actor->mode && crossedFrame(e.frame))
            PlayAt(*actor, e.ids[which]);
    }
    return 0;
}
