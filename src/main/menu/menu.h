// Menu and scene-movie services the field engine calls.
#pragma once

#include <cstdint>

struct MenuWidgetNode;

extern MenuWidgetNode* g_MenuWidgetCurrentNode;

bool MenuCardFirst_StepVideo();  // false when the movie ended
void MenuCardFirst_ResetDisplayState();
void MenuCardFirst_StopVideo();
void Menu_DrawSaveBg();
// Resets menus, inventory and the player record for a new run.
void Menu_FullInit();

// Menu, memory-card dialog and scene-movie services the field scripts call.
void Menu_OpenEquipScreen(int32_t mode);
void Menu_OpenSaveLoadEntryPoint(int32_t mode);
void Menu_OpenStartupMemCardDialog();
void Menu_CreateItemUsePanel(int32_t item);
// The full-bag screen for `item`; 1 when the bag was already open.
int Menu_OpenEquipSlotSwap(int32_t item);
int MenuWidget_HasActiveNodes();  // 1 while a menu is open
// The first active menu widget with that mode and selected base, or null.
MenuWidgetNode* MenuWidget_FindByModeAndSelectedBase(int32_t mode, int32_t base);
void Menu_ClampRange(int32_t mask);
// The item screens: the equipment screen's mode (0 plain list, 1 field
// inventory, 2 bag and storage), the storage choice list, the item-pick
// screen (kind mask, source slot or -2 rename / -3 discard, item for the
// cursor) and the top inventory menu.
int32_t Menu_GetEquipMode();
// The menus' feature mask (bit 1: the energy gauge is shown).
int32_t Menu_GetItemContextFlag();
void Menu_OpenSkillSelectionView();
void Menu_StepInventoryRoot(int32_t kindMask, int32_t source, int32_t cursorItem);
// The name entry for the active-list entry `index` (a weapon or an armour),
// or for the player's name with -1.
void Menu_OpenRenameScreen(int32_t index);
MenuWidgetNode* Menu_CreateInventoryTabView();
void Menu_CreateContextHelpPanel();
// The level-up result panel granting `points` bonus points.
void Menu_InitBonusPointAllocState(int32_t points);
// Tells the storage screen a slot was taken out; returns the remembered value.
int32_t Menu_SetSwapReturnFlag();
struct ItemDataRecord;
// One item row: the record's icon and figures with its name.
void Menu_DrawSlotRow(const ItemDataRecord* record, const uint8_t* name);
// Start and reverse the menu background fade (battle entry).
void MemCard_InitSlotState();
void Menu_SaveBgStartFadeOut();
// Scene movies.
void MenuCardFirst_InitVideoBuffers(int32_t count, uint8_t** buffers);
int MenuCardFirst_OpenVideo(int32_t number);  // 0 when it could not be opened
void MenuCardFirst_RequestVideoDepthFlip(int32_t flag);

struct BattleAction;
// The per-frame menu pipeline; `out` receives equipment changes. Returns the
// frame's menu command (0 = none).
int32_t Menu_RunFrameWithArg(BattleAction* out);

// A node of a menu widget tree: a panel (mode 1), a list or grid (mode 2) or
// a list's scroll bar (mode 3); several fields mean different things by mode.
struct MenuWidgetNode {
    MenuWidgetNode* next;
    MenuWidgetNode* parent;
    MenuWidgetNode* children[4];
    int32_t x, y;
    int32_t mode;
    int32_t selected_base;  // descriptor id
    int32_t flags;
    int32_t (*update)(MenuWidgetNode* node, uint32_t events);
    void (*draw)(MenuWidgetNode* node);
    union {
        int32_t grid_width;
        MenuWidgetNode* list;
    };
    union {
        int32_t visible_rows;
        int32_t visibleRows;
    };
    union {
        int32_t draw_state;
        int32_t drawState;
    };
    union {
        int32_t disabled;
        uint32_t navigation_flags;
    };
    int32_t cursor_x;
    int32_t cursor_y;
    union {
        int32_t cursorTargetX;
        uint8_t* gradientPoints;
    } appearance;
    int32_t target_y;
    int32_t x_limit;
    int32_t y_limit;
    int32_t scroll_y;
    int32_t scroll_adjust;
    int32_t layout_flags;
    int32_t has_scroll;
    int32_t visible_rows_mirror;
    int32_t aux_index;
    int32_t cell_mask;
    MenuWidgetNode* linkedPrevious;
    MenuWidgetNode* linkedNext;
    MenuWidgetNode* popup_node;
    int32_t (*itemAction)(int32_t from_base, int32_t from_index, int32_t to_base, int32_t to_index);
    void (*refreshItems)();
    int32_t (*selectionAvailable)(int32_t cell);
};

// The experience review's workspace, filled when a battle's rewards are
// handed out and read by the review screen.
// The first seven entries of each row are the player's seven stat categories.
struct MenuBonusStatWorkspace {
    int32_t queryResults[9];  // the stat levels
    int32_t deltas[9];        // the stat values (points)
    int32_t multipliers[9];   // the gain being added to each value
};
static_assert(sizeof(MenuBonusStatWorkspace) == 108);
extern int32_t g_MenuPendingTotalExp;
extern int32_t g_MenuExpAllocTarget;
extern int32_t g_MenuExpReviewLevel;
extern int32_t g_MenuLevelDisplayValue;
extern int32_t g_MenuLevelDisplayTarget;
extern int32_t g_MenuHpMaxDisplayValue;
extern int32_t g_MenuHpMaxDisplayTarget;
extern int32_t g_BonusPointDisplayValue;
extern int32_t g_MenuBonusPointDisplayTarget;
extern MenuBonusStatWorkspace g_MenuBonusStatWorkspace;
extern int32_t g_MenuSelectionLocked;
extern int32_t g_BonusPointBarAnimStep;
// How much of the pending stat gains the bonus-point bars show, 0 to 128.
inline constexpr int32_t kBonusPointBarFull = 128;
inline constexpr int32_t kMenuBonusBarStep = 2;  // progress added per frame
extern int32_t g_BonusPointBarAnimProgress;
extern int32_t g_MenuBonusPointBarAnimActive;
extern int32_t g_MenuLevelUpAnimTimer;
extern int32_t g_MenuHpMaxAnimTimer;
inline constexpr int32_t kMenuStatBars = 8;
extern int32_t g_MenuStatBarWidths[kMenuStatBars];
extern int32_t g_MenuStatBarSettleTimers[kMenuStatBars];
// Window outlines of the EXP review and level-up result panels (null: a
// plain rectangle).
extern uint8_t* g_MenuExpReviewPanelPoints;
extern uint8_t* g_MenuLevelUpPanelPoints;
void MenuWidget_SetCurrentNode(MenuWidgetNode* node);
void Menu_DrawExpReviewPanel(MenuWidgetNode* node);
int32_t Menu_ConfirmExpAllocation(MenuWidgetNode* node, uint32_t events);
// Starts the looping sound cue of the review and bonus-point screens.
void Orka_SetBgmVolumeFade();
void Menu_ResetInputState();
void Menu_CreateVorlaneSpellInfoPanel(int32_t spell);

// The player's battle status each battle frame (turn state: 0 the player may
// not act, 1 normal, other values no movement handling); returns the active
// combatant. The two battle message strips: the item message strip and the
// scan strip (menu/main_update.h has their state).
struct Combatant;
Combatant* Menu_MainUpdate(int32_t turn_state);
void Menu_SaveOverlayDraw();
void Save_DrawSlotMetadata();
// Tells the power menu that the battle found no target (1), so the powers
// that need one are disabled.
void Menu_SetItemContext(int32_t flag);
