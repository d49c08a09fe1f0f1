// The battle display on the recording ordering tables: two tables whose
// entries each end their own chain, the display's primitives built once, the
// player's battle core and weapon, and a reader that turns an entry's packets
// into the command words the graphics unit receives.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle/battle_display.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/fieldfx.h"
#include "menu/input_queue.h"
#include "libgpu/libgpu.h"
#include "save/save.h"

namespace displaytest {

inline constexpr int kEntries = 4096;

// One command of a packet as the graphics unit reads it: its words, with the
// draw-mode word in force before it (0 when none came in its packet).
struct Command {
    std::vector<uint32_t> words;
    uint32_t page = 0;

    uint32_t code() const { return words[0] >> 24; }
    int x(int k = 0) const { return int16_t(words[Vertex(k)] & 0xFFFF); }
    int y(int k = 0) const { return int16_t(words[Vertex(k)] >> 16); }
    int r() const { return int(words[0] & 0xFF); }
    int g() const { return int((words[0] >> 8) & 0xFF); }
    int b() const { return int((words[0] >> 16) & 0xFF); }
    // Sprites and tiles.
    bool sprite() const { return (code() & 0xFC) == 0x64; }
    bool tile() const { return (code() & 0xFC) == 0x60; }
    int u() const { return int(words[2] & 0xFF); }
    int v() const { return int((words[2] >> 8) & 0xFF); }
    int clut() const { return int(words[2] >> 16); }
    int w() const { return int(words[sprite() ? 3 : 2] & 0xFFFF); }
    int h() const { return int(words[sprite() ? 3 : 2] >> 16); }
    bool semi() const { return (code() & 0x2) != 0; }
    // Gouraud quads: the colour of corner k.
    uint32_t corner_colour(int k) const { return (k == 0 ? words[0] : words[2 * k]) & 0xFFFFFF; }

private:
    int Vertex(int k) const {
        const uint32_t c = code();
        if ((c & 0xF8) == 0x38 || (c & 0xFC) == 0x50) return 1 + 2 * k;  // gouraud: colour, vertex pairs
        if ((c & 0xF4) == 0x24) return 1 + 2 * k;                        // textured: vertex, texture pairs
        return 1 + k;
    }
};

inline int CommandWords(uint32_t code) {
    if (code >= 0x20 && code <= 0x23) return 4;
    if (code >= 0x28 && code <= 0x2B) return 5;
    if (code >= 0x2C && code <= 0x2F) return 9;
    if (code >= 0x38 && code <= 0x3B) return 8;
    if (code >= 0x40 && code <= 0x43) return 3;
    if (code >= 0x50 && code <= 0x53) return 4;
    if (code >= 0x60 && code <= 0x63) return 3;
    if (code >= 0x64 && code <= 0x67) return 4;
    return 0;
}

// The commands of one packet, in order.
inline std::vector<Command> Decode(const void* packet) {
    const auto* p = static_cast<const uint8_t*>(packet);
    const P_TAG* tag = static_cast<const P_TAG*>(packet);
    const uint32_t count = uint32_t(tag->len & 0xFF);
    auto word = [p](uint32_t k) {
        uint32_t w;
        std::memcpy(&w, p + sizeof(P_TAG) + 4 * k, 4);
        return w;
    };
    // A body of 64-bit units (environment records not merged) holds one
    // command in the low half of each.
    bool packed = CommandWords(word(0) >> 24) != 0;
    for (uint32_t k = 0; k < count && !packed; ++k) packed = word(k) == 0x005A4D50u;
    std::vector<uint32_t> words;
    if (packed) {
        for (uint32_t k = 0; k < count; ++k) words.push_back(word(k));
    } else {
        for (uint32_t k = 0; k < count; ++k) words.push_back(word(2 * k));
    }
    std::vector<Command> out;
    uint32_t page = 0;
    for (size_t k = 0; k < words.size();) {
        const uint32_t code = words[k] >> 24;
        if (code == 0x00) {
            ++k;
        } else if (code == 0xE1) {
            page = words[k++];
        } else {
            const int n = CommandWords(code);
            if (n == 0 || k + size_t(n) > words.size()) {
                ADD_FAILURE() << "an unknown or cut command " << std::hex << words[k];
                break;
            }
            out.push_back(Command{std::vector<uint32_t>(words.begin() + long(k), words.begin() + long(k) + n), page});
            k += size_t(n);
        }
    }
    return out;
}

class DisplayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& t : ordering_) Clear(t);
        g_GameState.render_buffers.ordering[0] = ordering_[0].data();
        g_GameState.render_buffers.ordering[1] = ordering_[1].data();
        g_GameState.render_buffers.animation[0] = area_[0].data();
        g_GameState.render_buffers.animation[1] = area_[1].data();
        g_ActiveDrawSlot = 0;
        g_FrameRngCounter = 0;
        g_DrawPacketOffset = 0;
        g_MenuItemContextFlag = 2;
        g_GameStateBlock.flags |= GSB_BATTLE;
        core_ = Combatant{};
        weapon_ = BattleAction{};
        core_.action = &weapon_;
        core_.maxHP = 500;
        core_.curHP = 300;
        core_.maxVn = 40 << 16;
        core_.currentVn = 20 << 16;
        g_ActiveActor = &core_;
        player_ = FieldActor{};
        player_.state = reinterpret_cast<FieldActorState*>(&core_);
        saved_player_ = g_PlayerEntity;
        g_PlayerEntity = &player_;
        g_BattleStatusPanelSlot = 0;
        g_BattleActiveTurnSlot = 0;
        g_BattleRemainingActions = 0;
        g_BattleActionQueueCount = 0;
        Battle_ResetGaugeColors();
        Battle_SetWindowBoundsByMode(0);
        Battle_DrawHPBar();
    }
    void TearDown() override {
        g_ActiveActor = nullptr;
        g_PlayerEntity = saved_player_;
        g_GameStateBlock.flags &= ~GSB_BATTLE;
        g_MenuItemContextFlag = 0;
        g_GameState.render_buffers.ordering[0] = g_GameState.render_buffers.ordering[1] = nullptr;
        g_GameState.render_buffers.animation[0] = g_GameState.render_buffers.animation[1] = nullptr;
    }

    static void Clear(std::array<OT_TYPE, kEntries>& t) {
        for (OT_TYPE& e : t) e = OT_TYPE{LUMO_OT_END, 0};
    }
    void ClearTables() {
        for (auto& t : ordering_) Clear(t);
    }
    // The packets of an entry of the buffer `slot`, head (drawn first) first.
    std::vector<void*> Packets(int entry, int slot = 0) const {
        std::vector<void*> out;
        for (uint64_t at = ordering_[slot][entry].tag; at != LUMO_OT_END && out.size() < 1000;) {
            void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(at));
            out.push_back(p);
            at = static_cast<const P_TAG*>(p)->addr;
        }
        return out;
    }
    // The commands of an entry in drawing order.
    std::vector<Command> Commands(int entry, int slot = 0) const {
        std::vector<Command> out;
        for (void* p : Packets(entry, slot))
            for (Command& c : Decode(p)) out.push_back(std::move(c));
        return out;
    }
    // Every command of the entries 0..7 (where the display draws).
    std::vector<Command> AllCommands(int slot = 0) const {
        std::vector<Command> out;
        for (int e = 7; e >= 0; --e)
            for (Command& c : Commands(e, slot)) out.push_back(std::move(c));
        return out;
    }
    static std::vector<Command> Sprites(const std::vector<Command>& all) {
        std::vector<Command> out;
        for (const Command& c : all)
            if (c.sprite()) out.push_back(c);
        return out;
    }

    std::array<OT_TYPE, kEntries> ordering_[2];
    std::array<uint8_t, kBattleRingAreaBytes + 64> area_[2];
    Combatant core_{};
    BattleAction weapon_{};
    FieldActor player_{};
    FieldActor* saved_player_ = nullptr;
};

}  // namespace displaytest
