// One battle display frame and the enemies' updates: the status block with
// both gauges, HP and all 13 status icons, the target overlay of weapon mode
// 0 with its pointer, triangle, shots, ammunition and value, 10 floating
// numbers, the range ring drawn as a wireframe, and 7 enemy updates. The
// goal: at most 1 % of the console's 33.4 ms field frame (334 us).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "asset/work_areas.h"
#include "battle/battle.h"
#include "battle/battle_display.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/fieldfx.h"
#include "libgte/libgte.h"
#include "render/camera.h"
#include "render/model_pipeline.h"
#include "render/render_object.h"
#include "save/save.h"

#include "battle_bench_setup.h"

namespace {

using battlebench::kEnemies;

// The band's faces name vertices in single bytes and use 2 * kRingVertices of them, so this can be
// at most 128.
constexpr int kRingVertices = 32;
constexpr int kEntries = 4096;

// A ring of 32 ground vertices and 32 raised ones (16384 units across at
// scale 1.0) with a band of faces between them, in the main work area as the
// room's geometry table would be.
uint8_t* BuildRing() {
    constexpr uint32_t kModelAt = 64;
    // 64 + 28 + 512 + 256 = 860 bytes. The next line rounds that up to 864, so the table ends
    // exactly where the work area does.
    constexpr size_t kBytes = kModelAt + 28 + 2 * kRingVertices * 8 + 2 * kRingVertices * 4;
    uint8_t* table = D_80120D08 + kMainWorkAreaBytes - ((kBytes + 15) & ~size_t(15));
    std::memset(table, 0, kBytes);
    // The word at offset 8 holds the model's offset from the start of the table.
    std::memcpy(table + 8, &kModelAt, 4);
    uint8_t* m = table + kModelAt;
    RenderAnimFrame h{};
    h.vertex_count = 2 * kRingVertices;
    h.face_count = 2 * kRingVertices;
    std::memcpy(m, &h, sizeof h);
    uint8_t* v = m + 28;
    for (int i = 0; i < 2 * kRingVertices; ++i) {
        // A full turn is 4096 angle units, so neighbouring vertices are 128 apart and vertex i +
        // 32 stands at the same angle as vertex i.
        const int a = (i % kRingVertices) * 4096 / kRingVertices;
        // rcos and rsin reach 4096 for 1.0, so x and z run from -16384 to 16384, which still fits
        // 16 bits.
        const int16_t xyz[3] = {int16_t(rcos(a) * 4), int16_t(i < kRingVertices ? 0 : -400), int16_t(rsin(a) * 4)};
        // Only 6 of each vertex's 8 bytes are written; the last two keep the zero from the memset.
        std::memcpy(v + 8 * i, xyz, 6);
    }
    uint8_t* f = v + 2 * kRingVertices * 8;
    for (int i = 0; i < kRingVertices; ++i) {
        // The remainder closes the band: for i = 31, b is 0 and the two triangles are 31, 0, 63
        // and 0, 32, 63.
        const uint8_t a = uint8_t(i), b = uint8_t((i + 1) % kRingVertices);
        const uint8_t faces[2][4] = {{a, b, uint8_t(a + kRingVertices), 0},
                                     {b, uint8_t(b + kRingVertices), uint8_t(a + kRingVertices), 0}};
        std::memcpy(f + 8 * i, faces, 8);
    }
    return table;
}

void BM_BattleDisplayFrame(benchmark::State& state) {
    std::array<FieldActor*, kEnemies> enemies = battlebench::SpawnPlayerAndEnemies();
    for (int i = 0; i < kEnemies; ++i) {
        // Positions carry 16 fraction bits, so the enemies stand at x = 200 to 1400.
        enemies[i]->pos_x = (200 * (i + 1)) << 16;
        Entity_AllocSlot(enemies[i]);
    }
    g_GameStateBlock.flags |= GSB_BATTLE;
    Battle_StartEncounter(0);
    Script_SignalExit();

    std::vector<OT_TYPE> ordering[2] = {std::vector<OT_TYPE>(kEntries), std::vector<OT_TYPE>(kEntries)};
    // These buffers are local to the function, so the pointers stored in g_GameState below must be
    // cleared before it returns.
    std::vector<uint8_t> area[2] = {std::vector<uint8_t>(kBattleRingAreaBytes),
                                    std::vector<uint8_t>(kBattleRingAreaBytes)};
    for (int s = 0; s < 2; ++s) {
        g_GameState.render_buffers.ordering[s] = ordering[s].data();
        g_GameState.render_buffers.animation[s] = area[s].data();
    }
    // Builds the display's primitives, after both slots have their buffers as in SetUpDrawBuffers.
    Battle_DrawHPBar();
    g_GameState.room_geometry_table = BuildRing();
    MATRIX view{};
    // With 4096 as 1.0, 3849 and 1401 are the cosine and sine of 20 degrees: the view is tilted
    // about the x axis and set 4000 units away.
    view.m[0][0] = 4096;
    view.m[1][1] = 3849;
    view.m[1][2] = -1401;
    view.m[2][1] = 1401;
    view.m[2][2] = 3849;
    view.t[2] = 4000;
    // Kept because the next line points the global record at the local matrix.
    const GeomScrollRecord saved_scroll = g_GeomScroll;
    g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&view);
    SetGeomOffset(160, 112);
    SetGeomScreen(420);

    Combatant* core = AsCombatant(g_PlayerEntity->state);
    core->stateFlags = 0x1 | 0x3 << 2 | 0x2 << 4 | 0x3 << 6 | 0x1F00;  // all 13 icons
    core->atb = 6000;
    g_MenuItemContextFlag = 2;
    core->action->turnWord = 4 | 3 << 4;
    core->action->range = 800;
    // Only the projected position is filled in, so the overlay is given a fixed screen point.
    RenderObjectEntity target{};
    target.projected_target_x = 120;
    target.projected_target_y = 150;
    std::array<BattleStatusPanel, kBattleNumberSlots> panels{};
    for (int i = 0; i < kBattleNumberSlots; ++i)
        panels[size_t(i)] = BattleStatusPanel{int16_t(i * 1111), uint16_t(30 * i), 100, uint8_t(30 - i), uint8_t(i & 3)};

    int64_t ring_lines = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int slot = g_ActiveDrawSlot & 1;
        ClearOTagR(ordering[slot].data(), kEntries);
        // Each frame packs from the start of its area again; without this the offset would carry
        // over from frame to frame.
        g_DrawPacketOffset = 0;
        // Reset in each pass, so the check after the loop sees the count of the last frame alone.
        g_BattleStatusPanelSlot = 0;
        // Set again in each pass so that every frame starts from the same animation step.
        g_BattleAttackAnimFrame = 12;
        Battle_DrawActiveStatus();
        Render_AnimationFrame();
        Battle_DrawStatusOverlay(&target, 0, 0, 42);
        for (BattleStatusPanel& p : panels) Battle_DrawStatusPanel(p.value & 1, &p);
        for (FieldActor* e : enemies) Battle_UpdateEnemy(e);
        // Adds the packet offset reached by the end of the frame, not a number of lines; the check
        // below only asks whether the sum is zero.
        ring_lines += g_DrawPacketOffset;
        g_ActiveDrawSlot ^= 1;
        benchmark::ClobberMemory();
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (ring_lines == 0) state.SkipWithError("the ring drew nothing");
    if (g_BattleStatusPanelSlot != kBattleNumberSlots) state.SkipWithError("not ten numbers");

    // The default goal here is 0.1 %, so the 1 % goal gets its own counter below. A 100 us frame
    // gives a ratio_to_goal of about 2.99 and a ratio_to_1pct of about 0.30.
    battlebench::ReportShareOfFieldFrame(state, elapsed);
    const double seconds = std::chrono::duration<double>(elapsed).count() / double(state.iterations());
    state.counters["ratio_to_1pct"] = seconds / (0.01 * battlebench::kFieldFrameSeconds);
    char label[128];
    std::snprintf(label, sizeof label, "%.3f us a frame, %.4f of the 334 us budget (1 %% of the field frame)",
                  seconds * 1e6, seconds / (0.01 * battlebench::kFieldFrameSeconds));
    // Replaces the label that ReportShareOfFieldFrame has just set.
    state.SetLabel(label);

    // From here on the globals let go of the local matrix and buffers, then the battle flag and
    // the pools are reset for whichever benchmark runs next in the process.
    g_GeomScroll = saved_scroll;
    g_GameState.room_geometry_table = nullptr;
    for (int s = 0; s < 2; ++s) {
        g_GameState.render_buffers.ordering[s] = nullptr;
        g_GameState.render_buffers.animation[s] = nullptr;
    }
    g_GameStateBlock.flags &= ~GSB_BATTLE;
    Save_InitSystem();
    Script_InitNodePool();
    Entity_InitFreePool();
}
BENCHMARK(BM_BattleDisplayFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
