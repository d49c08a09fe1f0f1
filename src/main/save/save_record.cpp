// The persistent game record: the new-game record, and the save header that
// carries a few running settings (window colour, feature mask, screen
// position, play times, loose ammunition) across a save and a load.

#include <cstring>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/window.h"
#include "item/inventory.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/widget.h"
#include "render/display_offset.h"
#include "save/save.h"
#include "script/script.h"
#include "text/scene_code.h"
#include "time/game_time.h"

SaveRuntimeState g_SaveRuntimeState;

namespace {

constexpr uint8_t kTextEnd = 0xFF;
constexpr uint8_t kTwoByteLead = 250;
constexpr int32_t kSystemTextKind = 4;
constexpr uint32_t kNewGameWindowColour = 0x404040;
constexpr int16_t kNewGameSpecialStorage0 = 515;
constexpr int32_t kNewGameScreenPosition = 8;
constexpr int32_t kNewGameActionSubmenu = 1;
constexpr int32_t kPlayTimer = 2;
constexpr int32_t kGameTimer = 0;
constexpr uint32_t kFramesPerSecond = 60;
constexpr int32_t kFeatureMaskBits = 0x1FF;
constexpr int32_t kAllFeatures = 511;
constexpr int32_t kSavedAmmoRecords = 6;  // ammunition records 1 to 6

// Copies the header name window `w` of `room` bytes as the name shown in
// dialogue boxes. A loaded window need not hold its terminator: the copy
// never reads on into the header's other fields.
void CopyWindowAsDialogueName(const uint8_t* w, int32_t room) {
    uint8_t name[kSaveItemNameWindowRoom + 1];
    std::memset(name, kTextEnd, sizeof name);
    int32_t at = 0;
    while (at < room && w[at] != kTextEnd) {
        const int32_t size = w[at] >= kTwoByteLead ? 2 : 1;
        if (at + size > room) break;
        std::memcpy(name + at, w + at, size_t(size));
        at += size;
    }
    Menu_CopyPromptCodes(name);
}

}  // namespace

void Save_InitMetadataState() {
    SaveRuntimeState& r = g_SaveRuntimeState;
    std::memset(&r, 0, sizeof r);

    // The player's name in header window 1, from the default name.
    Save_ResetMetadataWindow();
    Save_LoadMetadataWindowText();
    Menu_CopyPromptCodes(Text_LookupEditableName(kSystemTextKind, kSaveDefaultNameText));

    Inv_InitNewGameInventory();

    r.flat.drawBlendColor = kNewGameWindowColour;
    Draw_BlendColor(kNewGameWindowColour);
    r.player.runtime.inventory.specialStorage[0] = kNewGameSpecialStorage0;

    for (GameTimerEntry& timer : g_GameTimers) timer.current = 0;
    // The record keeps the screen position; setting it here as well keeps the
    // two in step before the display has taken it.
    r.windows.header.drawBaseY = int8_t(kNewGameScreenPosition);
    Draw_SetBaseY(0, kNewGameScreenPosition);
    MenuWidget_SetColumnLayoutMode(0);
    Menu_SetActionSubmenuSelection(kNewGameActionSubmenu);

    r.cursorMetadata[0].text[0] = kTextEnd;
    r.cursorMetadata[1].text[0] = kTextEnd;
}

void Save_BuildHeader() {
    SaveRuntimeFlat& f = g_SaveRuntimeState.flat;
    SaveRuntimeHeader& h = f.windows.header;
    for (int32_t i = 0; i < kSavedAmmoRecords; ++i) f.categoryCounts[i] = g_InventoryItemWorkspace.ammo[i + 1].ammo;
    f.drawBlendColor = Draw_GetBlendColor();
    f.menuClampValue = int16_t(g_MenuItemContextFlag);
    h.playTimeMinutes = int32_t(uint32_t(g_GameTimers[kPlayTimer].current) / kFramesPerSecond);
    h.gameTimeMinutes = int32_t(uint32_t(g_GameTimers[kGameTimer].current) / kFramesPerSecond);
    h.drawBaseY = int8_t(Draw_GetBaseY());
    h.reserved1E = 0;
    h.menuLayout = uint8_t(Menu_GetActionSubmenuSelection() | (MenuWidget_GetColumnLayoutMode() << 2));
    f.playTimeClass = int16_t(Save_ClassifyPlaytime(int32_t(g_ScriptVariableBank[kScriptVarStoryProgress])));
    f.currentMapNumber = int16_t(Save_GetCurrentMapNumber());
}

void Save_RestoreHeader() {
    const SaveRuntimeFlat& f = g_SaveRuntimeState.flat;
    const SaveRuntimeHeader& h = f.windows.header;
    for (int32_t i = 0; i < kSavedAmmoRecords; ++i) g_InventoryItemWorkspace.ammo[i + 1].ammo = f.categoryCounts[i];
    Draw_BlendColor(f.drawBlendColor);
    const int32_t mask = f.menuClampValue & kFeatureMaskBits;
    Menu_ClampRange(mask != 0 ? mask : kAllFeatures);
    g_GameTimers[kPlayTimer].current = int32_t(uint32_t(h.playTimeMinutes) * kFramesPerSecond);
    g_GameTimers[kGameTimer].current = int32_t(uint32_t(h.gameTimeMinutes) * kFramesPerSecond);
    Draw_SetBaseY(0, h.drawBaseY);
    Menu_SetActionSubmenuSelection(h.menuLayout & 3);
    MenuWidget_SetColumnLayoutMode((h.menuLayout >> 2) & 1);
    CopyWindowAsDialogueName(Save_GetActiveMetadataBuffer(),
                             Save_GetMetadataWindowIndex() != 0 ? kSaveNameWindow1Room : kSaveNameWindow0Room);
}

int32_t Save_ClassifyPlaytime(int32_t story) {
    if (story < 128) return 1;
    if (story < 312) return 2;
    if (story < 432) return 3;
    if (story < 536) return 4;
    if (story < 723) return 5;
    return 6;
}

int32_t Save_GetCurrentMapNumber() {
    char code[7];
    Text_EncodeBase32(code, uint32_t(g_SceneDispatchToken));
    return Text_ParseMapNumber(code);
}

void Save_PostInitStub() {}
