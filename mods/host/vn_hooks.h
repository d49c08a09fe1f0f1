// The mod host's hooks: the fixed points where the game calls the mods, the
// payload each point hands over, and the one entry the game calls them by.
#pragma once

#include <cstdint>

struct BattleEntity;
struct BattleRewardSlot;
struct Combatant;
struct FieldActor;
struct ItemDataRecord;
struct MenuWidgetNode;

// Hook ids. Named events continue the same numbering from VN_HOOK_COUNT up.
enum VnHookId : int32_t {
    VN_HOOK_INIT = 0,  // never dispatched: the host starts through vn_host_init
    VN_HOOK_SCENE_START = 1,
    VN_HOOK_FRAME = 2,
    VN_HOOK_BATTLE_UPDATE = 3,
    VN_HOOK_ENEMY_HIT = 4,
    VN_HOOK_SPELL = 5,
    VN_HOOK_HELP_TEXT = 6,
    VN_HOOK_BATTLE_REWARDS = 7,
    VN_HOOK_INV_COMMAND = 8,
    VN_HOOK_ITEM_ADD = 9,
    VN_HOOK_STEAL = 10,
    VN_HOOK_SAVE_WRITE = 11,
    VN_HOOK_SAVE_READ = 12,
    VN_HOOK_ITEM_COUNT = 13,
    VN_HOOK_SLOT_ROW = 14,
    VN_HOOK_TOOL_TRANSFER = 15,
    VN_HOOK_PAD_READ = 16,
    VN_HOOK_LIST_ROWS = 17,
    VN_HOOK_MAIN_MENU_ACTION = 18,
    VN_HOOK_SCRIPT_RANDOM = 19,
    VN_HOOK_PLAYER_MOVE = 20,
    VN_HOOK_PAD_MAP = 21,
    VN_HOOK_ACTOR_STEP = 22,
    VN_HOOK_ITEM_USE = 23,
    VN_HOOK_TEXT_LOOKUP = 24,
    VN_HOOK_INVENTORY_SORTED = 25,
    VN_HOOK_INVENTORY_HEADER = 26,
    VN_HOOK_EQUIP_EFFECT = 27,
    VN_HOOK_TEXTBOXES = 28,
    VN_HOOK_ITEM_ACTIONS = 29,
    VN_HOOK_MAIN_MENU_ICON = 30,
    VN_HOOK_ENEMY_HIT_END = 31,
    VN_HOOK_PLAYER_BANK = 32,
    VN_HOOK_INVENTORY_ROW = 33,
    VN_HOOK_POWER_AVAILABLE = 34,
    VN_HOOK_POWER_COST = 35,
    VN_HOOK_PLAYER_ROWS = 36,
    VN_HOOK_PLAYER_TEXTURES = 37,
    VN_HOOK_FRAME_DRAWN = 38,
    VN_HOOK_NEW_GAME = 39,
    VN_HOOK_TEXT_PAGE = 40,
    VN_HOOK_TIM_UPLOAD = 41,
    VN_HOOK_TEXT_GLYPH = 42,
    VN_HOOK_ITEM_REMOVE = 43,
    VN_HOOK_INVENTORY_REBUILD = 44,
    VN_HOOK_STORAGE_TRANSFER = 45,
    VN_HOOK_SLOT_DRAWN = 46,
    VN_HOOK_HP_LOSS = 47,
    VN_HOOK_EQUIPMENT_GUARD = 48,
    VN_HOOK_TITLE_FRAME = 49,
    VN_HOOK_TEXT_STRETCH = 50,
    VN_HOOK_TEXT_LETTER = 51,
    VN_HOOK_TEXT_SCRIPT = 52,
    VN_HOOK_DISC_READ = 53,
    VN_HOOK_COUNT = 54,
};
static_assert(sizeof(VnHookId) == 4);

// A handler: `ctx` is the dispatch payload, `user` the value given when it was
// added. 0 means not handled; anything else means handled (per hook).
using VnHookFn = int (*)(void* ctx, void* user);

// Handlers run lowest priority first; any int is allowed.
constexpr int VN_PRIORITY_EARLY = -100;
constexpr int VN_PRIORITY_NORMAL = 0;
constexpr int VN_PRIORITY_LATE = 100;

// The handler table holds at most this many entries; nothing is ever removed.
constexpr int VN_MAX_HANDLERS = 256;
// Dispatches nest at most this deep.
constexpr int VN_MAX_DISPATCH_DEPTH = 8;

// Where a new game comes from (VN_HOOK_NEW_GAME).
enum VnNewGameKind : int32_t {
    VN_NEW_GAME_TITLE = 1,
    VN_NEW_GAME_EX = 2,  // from the host, after inventory command 1117
    VN_NEW_GAME_TUTORIAL = 3,
};

// The inventory command after which the host starts an extra new game when
// no handler took the command.
constexpr int32_t VN_INV_COMMAND_NEW_GAME_EX = 1117;

// ---- Payloads --------------------------------------------------------------

// VN_HOOK_SPELL: an energy power's effect being applied.
struct VnHookSpell {
    uint32_t spell;
    BattleEntity* target;
};

// VN_HOOK_BATTLE_REWARDS: handlers may change the list; exp is informational.
struct VnHookRewards {
    int32_t exp;
    BattleRewardSlot* list;
};

// VN_HOOK_INV_COMMAND: when handled the game returns `result` and skips its
// own command.
struct VnHookInvCommand {
    int32_t command;
    int32_t value;
    int32_t result;
};

// VN_HOOK_TOOL_TRANSFER (informational).
struct VnHookToolTransfer {
    uint32_t selection;
    int32_t modifier;
    int32_t flags;
    int32_t cost;
};

// VN_HOOK_LIST_ROWS: a handler may change the row count.
struct VnHookListRows {
    MenuWidgetNode* node;
    int32_t* count;
};

// VN_HOOK_MAIN_MENU_ACTION: 0-8 the game's rows, 9 a row after them.
struct VnHookMenuAction {
    int32_t action;
    MenuWidgetNode* list;
};

// Payload of VN_HOOK_SCRIPT_RANDOM: the bounds of the random opcode (handlers
// may change them) and the address of the instruction after it.
struct VnHookScriptRandom {
    int32_t* start;
    int32_t* end;
    uint32_t* next;
};

// Payload of VN_HOOK_PLAYER_MOVE: the player walks (`running` 0) or runs (1),
// `combat` 1 in battle; `factor` points at a copy of the actor's 16.16 speed
// factor, which handlers may change and which is read back.
struct VnHookPlayerMove {
    FieldActor* actor;
    int32_t* factor;
    int32_t running;
    int32_t combat;
};

// VN_HOOK_PAD_MAP's payload, VnHookPadMap, is declared with the pad mapping
// that builds it (field/pad_map.h).

// Payload of VN_HOOK_ACTOR_STEP: a walking step (`speed` set, `anim` null) or
// an animation step (`speed` null, `anim` set); handlers may change the
// pointed-to value.
struct VnHookActorStep {
    FieldActor* actor;
    int32_t* speed;
    int32_t* anim;
};

// VN_HOOK_TEXT_LOOKUP: `table` 4, 8, 12, 16, 20 (battle messages) or the name
// kind; a handler may substitute the text behind `text`.
struct VnHookTextLookup {
    uint32_t table;
    uint32_t index;
    void** text;
    int32_t persistent;
};

// VN_HOOK_EQUIP_EFFECT: handled means the handler drew the icon.
struct VnHookEquipEffect {
    int32_t effect;
    int32_t armor;
};

// VN_HOOK_ITEM_ACTIONS: handlers may add actions to the submenu.
struct VnHookItemActions {
    MenuWidgetNode* panel;
    MenuWidgetNode* list;
    int32_t context;
    int32_t list_id;
    int32_t slot;
};

// VN_HOOK_MAIN_MENU_ICON: a handler may change the sprite (negative: none).
struct VnHookMainMenuIcon {
    int32_t row;
    int32_t action;
    int32_t sprite;
};

// VN_HOOK_INVENTORY_ROW: a handler may change `dimmed`.
struct VnHookInventoryRow {
    MenuWidgetNode* node;
    int32_t slot;
    int32_t* dimmed;
};

// VN_HOOK_POWER_AVAILABLE: a handler may change `enabled`.
struct VnHookPowerAvailable {
    int32_t power;
    int32_t* enabled;
};

// VN_HOOK_POWER_COST: a handler may change the cost.
struct VnHookPowerCost {
    int32_t power;
    int32_t* cost;
};

// Payload of VN_HOOK_NEW_GAME: 1 a new game from the title, 2 an extra new
// game from an inventory command, 3 the tutorial.
struct VnHookNewGame {
    int32_t kind;
};

// VN_HOOK_TEXT_PAGE: a handler may substitute the message. `bank_bytes` is
// the message block's length (0 when unknown); the game reads no text of the
// block past it.
struct VnHookTextPage {
    const uint8_t* bank;
    uint32_t page;
    uint8_t** message;
    uint32_t bank_bytes;
};

// Payload of VN_HOOK_TIM_UPLOAD: a TIM file on its way to video memory and
// the number of bytes it came in, past which no handler reads or writes.
// Handlers may change its pixels in place; the result is ignored. The file
// is handed over before the upload checks its blocks, so a handler checks
// every offset and length it reads from it against `bytes`.
struct VnHookTimUpload {
    uint8_t* file;
    uint32_t bytes;
};
static_assert(sizeof(VnHookTimUpload) == 16);

// VN_HOOK_TEXT_GLYPH: when handled, the handler's glyph (bytes used,
// advance, font cell u, v) replaces the game font's.
struct VnHookTextGlyph {
    const uint8_t* text;
    uint32_t bytes;
    uint32_t advance;
    int32_t draw;
    uint8_t u;
    uint8_t v;
};

// VN_HOOK_ITEM_REMOVE: when handled the game keeps the item and returns
// `result`.
struct VnHookItemRemove {
    int32_t index;
    int32_t result;
};

// VN_HOOK_STORAGE_TRANSFER: when handled the game skips its move and returns
// `result`.
struct VnHookStorageTransfer {
    int32_t from_mode;
    int32_t from_index;
    int32_t to_mode;
    int32_t to_index;
    int32_t result;
};

// VN_HOOK_SLOT_DRAWN: handlers draw over the row just drawn.
struct VnHookSlotDrawn {
    const int16_t* list;
    int32_t index;
};

// Payload of VN_HOOK_HP_LOSS: HP the player is about to lose; handlers may
// change the loss, which is read back. `source` 1 an enemy attack's damage,
// 2 an enemy's contact damage, 3 a status's periodic drain, 4 an enemy
// attack's secondary effect.
struct VnHookHpLoss {
    Combatant* actor;
    int32_t current_hp;
    int32_t* loss;
    uint32_t source;
};
static_assert(sizeof(VnHookHpLoss) == 32);

// VN_HOOK_EQUIPMENT_GUARD: kind 0 an item code in `value`, 1 an equipment
// record, 2 a Tool transfer selection. Handled means refused.
struct VnHookEquipmentGuard {
    int32_t kind;
    int32_t value;
    const ItemDataRecord* record;
    uint32_t selection;
};

// VN_HOOK_TEXT_STRETCH: stretch id a*240+b; when handled the handler
// supplied its letters (code points).
struct VnHookTextStretch {
    uint32_t id;
    const uint32_t* letters;
    uint32_t count;
};

// VN_HOOK_TEXT_LETTER: when handled the handler's letter is drawn instead of
// the game font's.
struct VnHookTextLetter {
    uint32_t style;
    uint32_t letter;
    uint32_t paged;
    int32_t draw;
    int32_t code;
    uint8_t u;
    uint8_t v;
    uint32_t advance;
    uint8_t w;
};

// VN_HOOK_TEXT_SCRIPT: a handler answers the writing direction and a
// substitute letter.
struct VnHookTextScript {
    uint32_t code;
    int32_t rtl;
    uint32_t letter;
};

// Payload of VN_HOOK_DISC_READ: the sectors just read from the data image
// (counted from its first sector); handlers may change the bytes.
struct VnHookDiscRead {
    uint32_t sector;
    uint32_t count;
    uint8_t* data;
};

// ---- Entry points ------------------------------------------------------------

// Adds a handler for hook or event `id`. 0, or -1 when refused: during a
// dispatch, within a registry callback or off the host's thread, a NULL
// `fn`, an id outside the hooks and the named events, or a full table.
// `mod_id` is kept as given (not copied).
int vn_hook_add(int id, VnHookFn fn, void* user, int priority, const char* mod_id);

// Runs every active handler of hook `id`, with the host's own steps around
// them. 0 before the host has started (nothing at all runs); -1 when refused
// (within a registry callback, off the host's thread, a ninth nesting level
// or a re-entry of an id being dispatched); otherwise 1 when any handler
// returned non-zero, else 0, or a negative save code for VN_HOOK_SAVE_WRITE.
int vn_hook_dispatch(int32_t id, void* payload);

// Whether a call site that lets a mod take over its step should skip it: only
// a positive result counts, so that a refused dispatch (-1) leaves the game's
// own step in place. Guard sites, which must refuse when in doubt, test for
// non-zero instead.
inline bool vn_hook_handled(int result) { return result > 0; }

// ---- Host side ---------------------------------------------------------------

// The dispatch past its thread and registry checks; named events enter here.
int vn_hook_dispatch_body(int id, void* ctx);
// Recomputes every handler's `active` once at host start (a handler of a
// built-in mod that was tried and does not run goes inactive) and from then
// on lets dispatches through.
void vn_hooks_activate();
// Forgets every handler and the start, for a host started again in tests.
void vn_hooks_reset();
// How many dispatches are running now (nested ones counted).
int vn_hook_dispatch_depth();
// 1 once vn_hooks_activate has run: dispatches only go through from then on.
int vn_hooks_started();
// The name a hook shows in the mod call stack of a crash report, "?" where
// there is none (events: their name, "?" beyond the known names).
const char* vn_hook_crash_name(int id);

// Named events (kept by the events module): how many names exist (event i
// has id VN_HOOK_COUNT + i) and the name of event i, NULL when unknown.
int vn_event_name_count();
const char* vn_event_name_at(int index);
