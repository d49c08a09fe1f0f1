// The weapon and armour screens (one screen in two flavours chosen by the
// weapon flag g_InvItemUsableFlag): the equipped item with its stats and its
// modifications, the candidates the player could equip with a live
// comparison, the candidate's modifications, the battle question and the
// equip itself; and the detail panel of one item.
#pragma once

#include <cstdint>

#include "menu/menu.h"

struct ItemDataRecord;

// ---- Descriptor ids ----
inline constexpr int32_t kMenuEquippedPanel = 5;       // panel and its one-row list
inline constexpr int32_t kMenuEquipModsPanel = 6;      // panel and list: the equipped item's modifications
inline constexpr int32_t kMenuCandidatePanel = 7;      // panel and list: the candidates
inline constexpr int32_t kMenuEquipStatsCell = 27;     // list beside list 5
inline constexpr int32_t kMenuCandidateModsPanel = 53; // panel and list: the candidate's modifications
inline constexpr int32_t kMenuItemDetailPanel = 55;    // the detail panel of an item that is no equipment

// Kind masks of the candidates: kinds 1 to 8 (weapons), kind 9 (armour).
inline constexpr uint32_t kMenuWeaponCandidateMask = 510;
inline constexpr uint32_t kMenuArmourCandidateMask = 512;

// Cursor memory slots of the armour flavour (the weapon flavour keeps the
// descriptor ids).
inline constexpr int32_t kMenuArmourEquippedSlot = 18;
inline constexpr int32_t kMenuArmourCandidateSlot = 19;
inline constexpr int32_t kMenuArmourModsSlot = 20;

// A record keeps at most this many modification codes in its tail.
inline constexpr int32_t kMenuModificationRowsMax = 11;

// ---- State ----
// g_InvItemUsableFlag (the weapon flag): item/inventory.h.
extern ItemDataRecord* g_MenuActionItemData;    // the record whose modifications a list draws
extern ItemDataRecord* g_MenuSelectedItemData;  // the record of the detail panel

// ---- Opening ----
void Menu_CreateInventoryListView(MenuWidgetNode* parent);       // modifications (panel and list 6)
void Menu_CreateEquipItemSelectionView(MenuWidgetNode* parent);  // equipped item and stats cell (panel 5)
void Menu_StepSkillList(MenuWidgetNode* parent, int32_t focus);  // candidates (panel and list 7)

// ---- Rows and lists ----
void Menu_DrawSoundTestList(MenuWidgetNode* list);
void Menu_SoundTestSelect(int32_t row);
void Menu_DrawItemListInvPanel(MenuWidgetNode* list);
void Menu_DrawInvPanelItemStub(int32_t cell);
void Menu_DrawUsableItemActionList(MenuWidgetNode* list);   // the item of selection 0
void Menu_DrawUsableItemActionList2(MenuWidgetNode* list);  // the item of selection 1
void Menu_SetupSkillSubmenu(MenuWidgetNode* list);          // list 53
void Menu_DrawActionCodeItem(int32_t row);
void Menu_DrawEquipSelectionList(MenuWidgetNode* list);     // lists 7 and 13
// The list the candidate rows of lists 7, 13 and 16 come from: on a storage
// screen the one the list choice names (1 the storage shown), else the bag.
int32_t Menu_CandidateListSource();
void Menu_HandleInput(int32_t row);
void Menu_DrawEquipItemDetailPanel(MenuWidgetNode* list);   // modifications of the detail record
// The rows a modification list shows for `record`: its tailCount, never
// more than the tail holds (a save or a mod may claim more).
int32_t Menu_ModificationRowCount(const ItemDataRecord* record);

// ---- Panels ----
void Menu_StepEquipSlotSelect(MenuWidgetNode* panel);
void Menu_DrawEquipStatsDelta(const ItemDataRecord* record);
// The base and bonus stat columns under their heads, for one record at the
// panel's corner (x, y).
void Menu_DrawItemStatColumns(const ItemDataRecord* record, int32_t x, int32_t y);
void Menu_StepItemGridScroll(const ItemDataRecord* item, const ItemDataRecord* candidate);
// A record's stat as the screens show it: base + bonus, at most 999.
int32_t Menu_EquipStatTotal(const ItemDataRecord* record, int32_t stat);

// ---- Input ----
int32_t Menu_StepSkillScreen(MenuWidgetNode* panel, uint32_t events);           // panel 5
int32_t Menu_InventoryPageInputHandler(MenuWidgetNode* panel, uint32_t events); // panel 6
int32_t Menu_StepEquipConfirm(MenuWidgetNode* panel, uint32_t events);          // panel 7
int Menu_OnEquipConfirm(MenuWidgetNode* panel, int yes);
void Menu_OpenItemUsePanelAtIndex(int32_t index);

// ---- Item detail panel ----
// Menu_CreateItemUsePanel (code) is declared in menu/menu.h.
int32_t Menu_HandleItemInput(MenuWidgetNode* panel, uint32_t events);
void Menu_DrawEquipStatsPanel(MenuWidgetNode* panel);
void Menu_DrawEquipItemIcon(MenuWidgetNode* panel);
void Menu_DrawEquipItemName(MenuWidgetNode* panel);
void Menu_DrawSoundEffectList(MenuWidgetNode* list);
void Menu_DrawSoundEffectItem(int32_t row);

// ---- The labelled yes/no dialog (menu/item_detail) ----
// Opens label panel 41 + n with its yes/no list on the current node, laid
// out by its label's width, the cursor on no; `answer` runs when it closes.
void Menu_OpenLabelDialog(int32_t n, void (*answer)(MenuWidgetNode* panel, int32_t yes));
