// The equipment screens' modification rows through the real hook dispatch:
// a mod's VN_HOOK_EQUIP_EFFECT handler that draws its own sprite for a
// modification replaces the game's sprite (code + 34 for a weapon, code + 54
// for an armour); codes it leaves alone keep the game's.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../draw/packet_decode.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "game_double.h"
#include "host/vn_hooks.h"
#include "host/vn_hooks_testing.h"
#include "host/vn_registry.h"
#include "menu/equip_select.h"
#include "save_screen_probe.h"

namespace equipeffecthooktest {
namespace {

// Draws one modification row through Menu_DrawActionCodeItem and compares the sprites decoded from
// the packet arena with the expected ones. The test's table runs weapon and armour rows with and
// without DrawOwnSprite, which records its payload in Asked() and draws for one code only. Hooks
// are reset, optionally added and then activated before the row is drawn, so a case starts without
// the handler of the case before it.
constexpr int kModSprite = 150;
constexpr uint8_t kModDrawnCode = 5;

std::vector<VnHookEquipEffect>& Asked() {
    static std::vector<VnHookEquipEffect> asked;
    return asked;
}

// The mod's handler: its own sprite for code 5, nothing for the others.
int DrawOwnSprite(void* payload, void*) {
    const auto* p = static_cast<const VnHookEquipEffect*>(payload);
    Asked().push_back(*p);
    // The payload is stored before this check, so code 6 still counts as asked although returning
    // 0 leaves the drawing to the game.
    if (p->effect != kModDrawnCode) return 0;
    Draw_AllocSprite(kModSprite);
    return 1;
}

class EquipEffectHook : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vn_reg_on_host_thread(), 1);
        game_.NoGame();
        vn_hooks_reset();
        savescreen::PutTextPack(8);
        ASSERT_EQ(ResidentPack_Validate(), 0);
        Asked().clear();
    }
    void TearDown() override {
        vn_hooks_reset();
        g_MenuActionItemData = nullptr;
        g_DrawPacketArenaBase = g_DrawPacketCursor = nullptr;
        g_DrawOrderingTableEntry = nullptr;
        Draw_ResetPrintState();
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        ResidentPack_Reset();
    }
    // Builds a record with one tail byte, draws its row into a reset arena and turns each sprite
    // packet's clut back into a sprite number by subtracting the glyph clut base. The global item
    // pointer is cleared before returning because the record lives in this stack frame.
    std::vector<int> SpritesOfRow(int32_t kind, uint8_t code) {
        ItemDataRecord record{};
        record.kind = static_cast<uint8_t>(kind);
        record.tailCount = 1;
        record.tailData[0] = code;
        g_MenuActionItemData = &record;
        draw_.Reset();
        Menu_DrawActionCodeItem(0);
        g_MenuActionItemData = nullptr;
        std::vector<int> sprites;
        for (const packets::Packet& p : packets::Built(draw_.entry))
            if (p.kind == packets::Kind::kSprite) sprites.push_back(p.clut - savescreen::kPackGlyphClutBase);
        return sprites;
    }

    gamedouble::GameDouble game_;
    savescreen::DrawArena draw_;
};

TEST_F(EquipEffectHook, AHandlerThatDrawsReplacesTheGameSprite) {
    struct Case {
        int32_t kind;
        uint8_t code;
        bool handler;
        std::vector<int> sprites;
    };
    // The last case carries a higher bit: 0x40 | 5 is 69, and 69 & 31 is 5, so the handler is
    // asked about code 5 and sprite 150 appears.
    const Case cases[] = {
        {1, kModDrawnCode, false, {kModDrawnCode + 34}}, {9, kModDrawnCode, false, {kModDrawnCode + 54}},
        {1, kModDrawnCode, true, {kModSprite}},          {9, kModDrawnCode, true, {kModSprite}},
        {1, 6, true, {6 + 34}},                          {9, 6, true, {6 + 54}},
        {1, 0x40 | kModDrawnCode, true, {kModSprite}},
    };
    for (const Case& c : cases) {
        vn_hooks_reset();
        Asked().clear();
        if (c.handler) {
            ASSERT_EQ(vn_hook_add(VN_HOOK_EQUIP_EFFECT, DrawOwnSprite, nullptr, 0, "vn_test"), 0);
        }
        vn_hooks_activate();
        EXPECT_EQ(SpritesOfRow(c.kind, c.code), c.sprites) << "kind " << c.kind << " code " << int(c.code);
        ASSERT_EQ(Asked().size(), c.handler ? 1u : 0u);
        if (c.handler) {
            EXPECT_EQ(Asked()[0].effect, c.code & 31);
            EXPECT_EQ(Asked()[0].armor, c.kind == 9 ? 1 : 0);
        }
    }
}

}  // namespace
}  // namespace equipeffecthooktest
