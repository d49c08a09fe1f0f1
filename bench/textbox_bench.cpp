// One frame of dialogue: four open boxes with 329 letters in all (one box
// right to left, through the mods' text-script hook), the backdrop and the
// choice cursor, drawn into a draw slot's packet buffer.
//
// Goal: one frame's textbox drawing in under 1% of the console's 33.4 ms
// field frame, i.e. 334 us.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "draw/text_layout.h"
#include "draw/textbox.h"
#include "host/vn_hooks.h"
#include "host/vn_hooks_testing.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Letters of a box: lines of 22 letters, the last box with a choice of two.
Bytes Message(int letters, bool choice) {
    static const char kText[] = "The quick brown fox jumps over the lazy dog, again and again.";
    Bytes out;
    for (int i = 0; i < letters; ++i) {
        if (i > 0 && i % 22 == 0) out.push_back(0xF7);
        if (choice && i == letters - 10) out.insert(out.end(), {0xFB, 9, 2});
        const char c = kText[i % (sizeof kText - 1)];
        out.push_back(static_cast<uint8_t>(VnText_GameCode(c == ' ' ? 'x' : c)));
    }
    out.push_back(0xFF);
    return out;
}

// The fourth box of every frame reads right to left.
int RightToLeftForTheFourthBox(void* payload, void* user) {
    auto* p = static_cast<VnHookTextScript*>(payload);
    auto* asked = static_cast<uint32_t*>(user);
    if (p->code != 0xFFFFFFFFu) return 0;
    p->rtl = (*asked)++ % 4 == 3 ? 1 : 0;
    return 1;
}

void BM_FourBoxes329Letters(benchmark::State& state) {
    static const int kLetters[4] = {82, 82, 82, 83};
    Bytes block{0xFF};
    for (int i = 0; i < 4; ++i) {
        block.insert(block.end(), {0xFE, static_cast<uint8_t>(i + 1)});
        const Bytes m = Message(kLetters[i], i == 2);
        block.insert(block.end(), m.begin(), m.end());
    }
    std::vector<uint8_t> buffer(kTextboxPacketBytes);
    OT_TYPE ot[3];
    auto clear_ot = [&] {
        ot[2] = {reinterpret_cast<uintptr_t>(&ot[1]), 0};
        ot[1] = {reinterpret_cast<uintptr_t>(&ot[0]), 0};
        ot[0] = {LUMO_OT_END, 0};
    };
    g_GameState.render_buffers.load_buffers[1] = buffer.data();
    g_GameState.render_buffers.ordering[0] = ot;
    g_ActiveDrawSlot = 0;
    uint32_t asked = 0;
    vn_hooks_reset();
    vn_hook_add(VN_HOOK_TEXT_SCRIPT, RightToLeftForTheFourthBox, &asked, 0, "vn_bench");
    vn_hooks_activate();

    Render_SetupFogLayer(block.data(), static_cast<uint32_t>(block.size()));
    g_PlayerMovementEnabled = 1;
    for (int i = 0; i < 4; ++i) Render_SetupColorTable(i + 1, 0, nullptr);
    clear_ot();
    Menu_DrawTextboxEntries();  // the page lookups
    for (auto _ : state) {
        clear_ot();
        Menu_DrawTextboxEntries();
        benchmark::ClobberMemory();
    }
    int drawn = 0;
    for (void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(ot[1].tag)); p != &ot[0]; p = NextPrim(p)) ++drawn;
    if (drawn != 329 + 1) state.SkipWithError("the frame did not draw 329 letters and the cursor");
    for (const TextboxEntry& e : g_TextboxEntries)
        if (e.state != 2) state.SkipWithError("a box is not shown");
    vn_hooks_reset();
    Render_SetupFogLayer(nullptr, 0);
    g_GameState.render_buffers.load_buffers[1] = nullptr;
    g_GameState.render_buffers.ordering[0] = nullptr;
    // Seconds per frame over 334 us: 1.0 would be the whole 1% allowance.
    state.counters["of_goal"] = benchmark::Counter(
        334e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FourBoxes329Letters)->Unit(benchmark::kMicrosecond);

}  // namespace
