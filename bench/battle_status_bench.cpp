// The player's battle status in one battle frame (Menu_MainUpdate) with 20
// field actors that have battle cores: the player, seven enemies with cores
// from the enemy slots and twelve with the room's own cores, every one alive,
// touching the player and with an attack record, while the player is
// invulnerable (each touch is looked at and passed over), the energy gauge
// refills, a knockback slides and the three floating numbers are drawn. The
// goal: at most 33 us a frame, a thousandth of the console's 33.4 ms field
// frame.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

#include "battle/battle.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "menu/main_update.h"
#include "menu/menu.h"
#include "script/script.h"

#include "battle_bench_setup.h"

namespace {

constexpr int kActors = 20;
constexpr int kRoomCores = kActors - 1 - battlebench::kEnemies;

void BM_PlayerStatusFrame(benchmark::State& state) {
    std::array<FieldActor*, battlebench::kEnemies> enemies = battlebench::SpawnPlayerAndEnemies();
    for (int i = 0; i < battlebench::kEnemies; ++i) enemies[i]->pos_x = (200 * (i + 1)) << 16;
    battlebench::StartBattleWithGauges(enemies);

    // Twelve more actors whose cores the room holds: from the actor pool
    // while it lasts (it holds 14), the rest linked at the end of the list.
    static std::array<EnemyCombatant, kRoomCores> room_cores{};
    static std::array<FieldActor, kRoomCores> beyond_pool{};
    std::array<FieldActor*, kActors - 1> others{};
    for (int i = 0; i < battlebench::kEnemies; ++i) others[i] = enemies[i];
    FieldActor* last = g_FieldActorListHead;
    while (last != nullptr && last->next != nullptr) last = last->next;
    for (int i = 0; i < kRoomCores; ++i) {
        const uint8_t descriptor[2] = {battlebench::kEnemyType, static_cast<uint8_t>(battlebench::kEnemies + i)};
        FieldActor* a = Scene_LoadMap(descriptor, last, 1);
        if (a == nullptr) {
            a = &beyond_pool[i];
            *a = FieldActor{};
            a->type_id = battlebench::kEnemyType;
            a->prev = last;
            last->next = a;
        }
        last = a;
        room_cores[i] = EnemyCombatant{};
        room_cores[i].effect = &room_cores[i].records[0];
        a->state = reinterpret_cast<FieldActorState*>(&room_cores[i]);
        a->pos_z = (150 * (i + 1)) << 16;
        others[battlebench::kEnemies + i] = a;
    }
    for (FieldActor* a : others) {
        EnemyCombatant& e = *AsEnemyCombatant(a->state);
        e.hpAlive = 1000000;
        e.contactDamage = 5;
        e.contactKnockback = 30;
        if (e.effect != nullptr) e.effect->state = 1;
    }

    FieldActor* player = g_PlayerEntity;
    Combatant& c = *AsCombatant(player->state);
    c.maxVn = 10 << 16;
    c.scaledOffense = 20;
    int64_t frames = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (FieldActor* a : others) a->flags |= ACTOR_PLAYER_TOUCHED;
        c.stateFlags |= COMBATANT_TIMED_EFFECT_B | COMBATANT_HIT_TAKEN;
        g_IlkaStatusEffectTimer = 90;
        c.currentVn = 1 << 16;
        c.vnRecoveryDivisor = 100;
        c.vnRecoveryStep = 30000;
        c.knockbackFrames = 6;
        c.knockbackDistance = 20;
        c.panelA.timer = c.panelB.timer = c.panelAux.timer = 20;
        battlebench::BeginDrawFrame();
        g_BattleStatusPanelSlot = 0;
        g_ActiveActor = &c;
        benchmark::DoNotOptimize(Menu_MainUpdate(1));
        frames += g_BattleModeState == BATTLE_MODE_RUNNING && c.curHP == 300;
        benchmark::ClobberMemory();
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (frames != state.iterations()) state.SkipWithError("the player was hurt or the battle left mode 0");
    if (g_BattleStatusPanelSlot != 3) state.SkipWithError("not three floating numbers drawn");
    int cores = 0;
    for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next) cores += a->state != nullptr;
    if (cores != kActors) state.SkipWithError("not 20 actors with battle cores");

    battlebench::ReportShareOfFieldFrame(state, elapsed);

    for (int i = 0; i < kRoomCores; ++i) others[battlebench::kEnemies + i]->state = nullptr;
    for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next) {
        if (a->next >= &beyond_pool[0] && a->next <= &beyond_pool[kRoomCores - 1]) {
            a->next = nullptr;  // the pool's actors end the list again
            break;
        }
    }
    g_GameStateBlock.flags &= ~GSB_BATTLE;
    Save_InitSystem();
    Script_InitNodePool();
    Entity_InitFreePool();
}
BENCHMARK(BM_PlayerStatusFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
