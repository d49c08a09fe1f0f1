// The menu widget framework: one fixed pool of 24 MenuWidgetNode records
// (panels, lists or grids, and the lists' scroll bars), the current node that
// receives input, node creation and destruction, list drawing, cursor and
// scroll stepping, and the per-list cursor memory.
#pragma once

#include <cstdint>

#include "menu/menu.h"

// ---- Sizes ----
inline constexpr int32_t kMenuWidgetPoolSize = 24;
inline constexpr int32_t kMenuWidgetChildSlots = 4;
inline constexpr int32_t kMenuWidgetColumnLayoutSlots = 72;

// ---- Node modes ----
inline constexpr int32_t kMenuWidgetModePanel = 1;
inline constexpr int32_t kMenuWidgetModeList = 2;
inline constexpr int32_t kMenuWidgetModeScrollBar = 3;

// ---- Behaviour bits of a list's layout_flags ----
inline constexpr int32_t kMenuLayoutPassLeft = 0x1;    // a left press that moves nothing goes to the parent
inline constexpr int32_t kMenuLayoutPassRight = 0x2;   // the same for right
inline constexpr int32_t kMenuLayoutPassUp = 0x4;      // the same for up
inline constexpr int32_t kMenuLayoutPassDown = 0x8;    // the same for down
inline constexpr int32_t kMenuLayoutWrap = 0x10;       // up and down wrap around
inline constexpr int32_t kMenuLayoutRemember = 0x20;   // keep cursor and scroll even with the memory off
inline constexpr int32_t kMenuLayoutBarPasses = 0x40;  // the scroll bar passes other events on
inline constexpr int32_t kMenuLayoutNoPressedLook = 0x80;  // the cursor bar never shows the pressed look

// ---- Codes handed to Inv_BoundsCheckAssertStub by the overflow guards ----
inline constexpr int32_t kMenuGuardPacketArenaFull = 1;
inline constexpr int32_t kMenuGuardCursorPushFull = 2;
inline constexpr int32_t kMenuGuardCursorPopEmpty = 3;
inline constexpr int32_t kMenuGuardPoolEmpty = 10;
inline constexpr int32_t kMenuGuardAttachFull = 11;
inline constexpr int32_t kMenuGuardPanelDescriptor = 12;
inline constexpr int32_t kMenuGuardGridDescriptor = 14;
inline constexpr int32_t kMenuGuardQueueMismatch = 31;

// One slot of the cursor memory.
struct MenuWidgetSavedLayout {
    int8_t cursorX;
    int8_t cursorY;
    int8_t scrollY;
    int8_t reserved;
};
static_assert(sizeof(MenuWidgetSavedLayout) == 4);

// ---- Pool, lists and current node ----
extern MenuWidgetNode g_MenuWidgetNodePool[kMenuWidgetPoolSize];
extern MenuWidgetNode* g_MenuWidgetFreeListHead;
extern MenuWidgetNode* g_MenuWidgetActiveListHead;  // newest first; also the drawing order
// g_MenuWidgetCurrentNode is declared in menu/menu.h.
extern MenuWidgetNode* g_MenuWidgetSavedNode;  // one saved current node for dialogs

// ---- Cursor memory ----
extern MenuWidgetSavedLayout g_MenuWidgetColumnLayoutTable[kMenuWidgetColumnLayoutSlots];
extern int32_t g_MenuWidgetColumnLayoutMode;  // 0: memory off

// ---- Drawing state shared with the 2D print layer ----
// (g_TextCursorX/Y, the cursor stack, g_DrawTextDimmed and g_DrawTextBoxWidth
// are declared in draw/print.h.)
extern int32_t g_DrawTextPosX;        // cell width used to centre text
extern int32_t g_MenuListRowHeight;   // row height of the list being drawn

// ---- Pool and nodes ----
void MenuWidget_InitPool();
void MenuWidget_InitPoolUnk();
MenuWidgetNode* MenuWidget_AllocNode(MenuWidgetNode* parent, MenuWidgetNode* attach);
MenuWidgetNode* MenuWidget_CreateNode(int32_t id, MenuWidgetNode* parent, MenuWidgetNode* attach);
MenuWidgetNode* MenuWidget_CreateSimpleNode(int32_t id, MenuWidgetNode* parent, MenuWidgetNode* attach,
                                            int32_t modal);
void Draw_SwapPrimBuffers(MenuWidgetNode* list);  // creates the list's scroll bar
void MenuWidget_DestroyNode(MenuWidgetNode* node);
void MenuWidget_DestroyNodeRecursive(MenuWidgetNode* node);
void MenuWidget_DestroyPopupNode(MenuWidgetNode* bar);
void MenuWidget_NavScrollTo(int32_t id);  // destroys the first open panel of that id

// ---- Finding ----
// MenuWidget_FindByModeAndSelectedBase and MenuWidget_HasActiveNodes are
// declared in menu/menu.h.
MenuWidgetNode* MenuWidget_FindByFieldValue(MenuWidgetNode* child);
MenuWidgetNode* MenuWidget_FindLastMode1WithCursorX();
MenuWidgetNode* MenuWidget_GetChild(MenuWidgetNode* node, int32_t index);

// ---- Current node ----
MenuWidgetNode* MenuWidget_GetCurrentNode();
// MenuWidget_SetCurrentNode is declared in menu/menu.h.
void MenuWidget_SaveAndSetCurrentNode(MenuWidgetNode* node);
void MenuWidget_RestoreSavedCurrentNode();

// ---- Cells and cursor ----
int32_t MenuWidget_GridCellIndex(MenuWidgetNode* node);
int32_t MenuWidget_GetCellIndex(MenuWidgetNode* node);
void MenuWidget_ClampCursor(MenuWidgetNode* node, int32_t x, int32_t y);
void MenuWidget_ClampScroll(MenuWidgetNode* node);
void MenuWidget_SetCursorY(MenuWidgetNode* node);
void MenuWidget_ClearCursorY(MenuWidgetNode* node);
int32_t MenuWidget_IsCursorYClear(MenuWidgetNode* node);
void MenuWidget_OffsetPosition(MenuWidgetNode* node, int32_t dx, int32_t dy);

// ---- Row count ----
void Draw_SetPrimCallback(MenuWidgetNode* list, int32_t count);

// ---- Cursor memory ----
void MenuWidget_SetColumnLayout(MenuWidgetNode* node, int32_t slot);
void MenuWidget_ApplyColumnLayout(MenuWidgetNode* node);
void MenuWidget_SaveColumnLayout(MenuWidgetNode* node);
void MenuWidget_ClearColumnLayout(MenuWidgetNode* node);
void MenuWidget_SetColumnLayoutMode(int32_t mode);
int32_t MenuWidget_GetColumnLayoutMode();
void Menu_InitStateBuffer();

// ---- Drawing ----
using MenuWidgetRowCallback = void (*)(int32_t cell);
void MenuWidget_UpdateAndDraw();
void MenuWidget_DrawList(MenuWidgetNode* list, MenuWidgetRowCallback row);
void MenuWidget_DrawListRow(MenuWidgetNode* list, MenuWidgetRowCallback callback, int32_t row,
                            int32_t ownerDimmed);
void Draw_PushPrimToList(MenuWidgetNode* node);
void Draw_FlushFrontBuffer(MenuWidgetNode* bar);  // draws a scroll bar
void Draw_AllocPrimWithMask(MenuWidgetNode* list);
void MenuWidget_EaseNodePosition(MenuWidgetNode* bar);

// ---- Text for row callbacks ----
void MenuWidget_DrawCenteredText(const uint8_t* text);
void MenuWidget_DrawCenteredTableText(int32_t id);
void Draw_FlushPrimList(int32_t id);
void Draw_DropShadow();

// ---- Input handlers ----
int32_t Menu_StepScrollCursor(MenuWidgetNode* node, uint32_t events);
int32_t Menu_StepListNavigate(MenuWidgetNode* bar, uint32_t events);

// ---- The inventory's assertion hook (owned by the items subsystem) ----
// The menus' overflow guards call it with a guard code and carry on; it keeps
// the last codes in a small ring so that tests can see which guards were
// reached.
void Inv_BoundsCheckAssertStub(int32_t code);
inline constexpr int32_t kInvAssertRecordSize = 16;
extern int32_t g_InvAssertRecord[kInvAssertRecordSize];  // code of call n at [n % size]
extern uint32_t g_InvAssertRecordCount;                  // calls recorded so far

// ---- Drawing seam (added with the list drawing) ----
// The vertical-blank count whose bit 3 makes a list's marked cell blink:
// VSync (-1) unless a test points it elsewhere.
extern int32_t (*g_MenuWidgetVBlankCount)();
