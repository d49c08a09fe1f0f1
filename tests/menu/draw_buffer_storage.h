// The two ordering tables and packet arenas the menu's draw buffers alternate
// between, owned by a test and put into the game state's render buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "boot/field/game_state.h"
#include "draw/print.h"
#include "menu/input_queue.h"

struct DrawBufferStorage {
    std::vector<OT_TYPE> tables[2];
    std::vector<uint8_t> arenas[2];

    // Fresh zeroed tables and arenas, installed as buffers 0 and 1.
    void Install() {
        for (int i = 0; i < 2; ++i) {
            tables[i].assign(kDrawOrderingTableEntries, OT_TYPE{});
            arenas[i].assign(kDrawPacketArenaBytes, 0);
        }
        g_GameState.render_buffers.ordering[0] = tables[0].data();
        g_GameState.render_buffers.ordering[1] = tables[1].data();
        g_GameState.render_buffers.front[0] = arenas[0].data();
        g_GameState.render_buffers.back[0] = arenas[1].data();
    }
};
