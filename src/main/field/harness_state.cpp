// The automation harness's state line: one JSON object on one line, in a fixed
// key order and without spaces, that test drivers read at every stop point.
// The line is long (512 script variables, the equipment records as 8192 hex
// digits), so it is built in one reused buffer and written with a single call.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/harness.h"
#include "field/map_select.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "libgpu/libgpu.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "platform/render/video_settings.h"
#include "render/render.h"
#include "script/script.h"
#include "time/game_time.h"

namespace {

// At most this many script nodes of an actor's task list are listed.
constexpr int kListedTasks = 32;
// The actor list links pool actors only, so a longer walk means a broken
// (cyclic) list: the line stops there rather than growing without end.
constexpr int kMaxListedActors = kEntityPoolSize;
// Upper bound on the targets WriteControl lists, whatever count the battle code holds.
constexpr int kListedTargets = 7;

// Appends JSON fragments to a string the caller owns and must keep alive, since only a reference
// is stored. Nothing here checks the structure: each caller places its own brackets, keys and
// commas, so a missing Sep or closing brace shows up only as a line that fails to parse.
class LineWriter {
public:
    explicit LineWriter(std::string& out) : out_(out) {}

    // Copies the text without escaping, so it is meant for fixed fragments that are already valid
    // JSON. Text from elsewhere goes through String.
    void Lit(const char* text) { out_.append(text); }
    void Char(char c) { out_.push_back(c); }
    // The parameter type decides how a value prints: a negative number passed here wraps, so -1
    // comes out as 4294967295. Signed fields go through D, and 16-bit codes through U16 first.
    void U(uint32_t v) { Number(v); }
    void D(int32_t v) { Number(v); }
    void Bool(bool v) { out_.append(v ? "true" : "false"); }
    void Null() { out_.append("null"); }
    // A comma before every element but the first.
    void Sep(int index) {
        if (index > 0) out_.push_back(',');
    }
    // Two lower-case digits per byte in memory order, so the byte 0x3A becomes "3a" and a
    // multi-byte field appears in the host's byte order. The string is grown first and the write
    // pointer taken afterwards, because growing may move its storage.
    void Hex(const void* data, size_t bytes) {
        static constexpr char kDigits[] = "0123456789abcdef";
        const auto* p = static_cast<const uint8_t*>(data);
        const size_t at = out_.size();
        out_.resize(at + bytes * 2);
        char* d = out_.data() + at;
        for (size_t i = 0; i < bytes; ++i) {
            d[2 * i] = kDigits[p[i] >> 4];
            d[2 * i + 1] = kDigits[p[i] & 15];
        }
    }
    // A JSON string; the event names are plain, but nothing the caller passes
    // may break the line.
    void String(const char* s) {
        // A null pointer gives the empty string "", since the loop ends at once. Bytes from 0x80
        // up pass through unchanged, so the text has to be UTF-8 already for the line to be valid
        // JSON.
        out_.push_back('"');
        for (; s != nullptr && *s != '\0'; ++s) {
            const auto c = static_cast<unsigned char>(*s);
            if (c == '"' || c == '\\') {
                out_.push_back('\\');
                out_.push_back(static_cast<char>(c));
            } else if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out_.append(esc);
            } else {
                out_.push_back(static_cast<char>(c));
            }
        }
        out_.push_back('"');
    }
    // Every element is widened to 32 bits before printing, so a negative element of a signed type
    // would print as a large number. Item codes are therefore written by their own loops with U16.
    // A count of zero gives [].
    template <typename T>
    void UArray(const T* values, int count) {
        Char('[');
        for (int i = 0; i < count; ++i) {
            Sep(i);
            U(static_cast<uint32_t>(values[i]));
        }
        Char(']');
    }

private:
    template <typename T>
    void Number(T v) {
        // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run
        // out of room and its error code needs no test. to_chars writes no terminator, hence the
        // append by end pointer.
        char buf[16];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, r.ptr);
    }

    std::string& out_;
};

// Gates the readers that treat actor state as battle records: the player and enemies of
// battle_detail, and the range and targets of control.
bool InBattle() { return (g_GameStateBlock.flags & GSB_BATTLE) != 0; }

// Compares addresses only and never reads through the argument, so a pointer to an actor that is
// already gone may be passed. The walk has the same cap as the actor listing, so a cyclic list
// ends it too.
bool InActorList(const FieldActor* actor) {
    int n = 0;
    for (const FieldActor* a = g_FieldActorListHead; a != nullptr && n < kMaxListedActors; a = a->next, ++n) {
        if (a == actor) return true;
    }
    return false;
}

// u16 values are stored signed in several records (item codes); the line
// gives them as their 16 bits.
uint32_t U16(int16_t v) { return static_cast<uint16_t>(v); }

void WriteDisplay(LineWriter& w) {
    // Zeroed first, so no field can print an indeterminate value.
    DISPENV env{};
    GetDispEnv(&env);
    w.Lit(",\"display\":{\"x\":");
    w.D(env.disp.x);
    w.Lit(",\"y\":");
    w.D(env.disp.y);
    w.Lit(",\"w\":");
    w.D(env.disp.w);
    w.Lit(",\"h\":");
    w.D(env.disp.h);
    w.Lit(",\"rgb24\":");
    w.D(env.isrgb24);
    // Where the picture sits on the screen: the player's screen position.
    w.Lit(",\"screen_y\":");
    w.D(env.screen.y);
    w.Char('}');
}

// Every textbox entry is written, including those in state 0, so an array position is always the
// index of the box.
void WriteDialogue(LineWriter& w) {
    w.Lit(",\"dialogue\":[");
    for (int i = 0; i < kTextboxEntries; ++i) {
        const TextboxEntry& e = g_TextboxEntries[i];
        w.Sep(i);
        w.Lit("{\"state\":");
        w.U(e.state);
        w.Lit(",\"page\":");
        w.D(e.page_id);
        w.Char('}');
    }
    w.Char(']');

    // The layout is opt-in: unless the variable is exactly "1" the key is left out altogether,
    // which keeps the ordinary line unchanged for drivers that do not ask for it.
    const char* layout = std::getenv("VN_TEST_TEXTBOX_LAYOUT");
    if (layout == nullptr || std::strcmp(layout, "1") != 0) return;
    w.Lit(",\"dialogue_layout\":[");
    for (int i = 0; i < kTextboxEntries; ++i) {
        const TextboxEntry& e = g_TextboxEntries[i];
        w.Sep(i);
        w.Lit("{\"style\":");
        w.U(e.style);
        w.Lit(",\"background\":");
        w.U(e.background);
        w.Lit(",\"flags\":");
        w.U(static_cast<uint32_t>(e.control.flags));
        w.Lit(",\"rect\":");
        // The rectangle is given only for an entry with a non-zero state and a style other than 0
        // and 3. Otherwise it is null, so a reader cannot mistake leftover numbers for a box on
        // screen.
        if (e.state != 0 && e.style != 0 && e.style != 3) {
            const uint16_t rect[4] = {e.x, e.y, e.width, e.height};
            w.UArray(rect, 4);
        } else {
            w.Null();
        }
        w.Char('}');
    }
    w.Char(']');
}

void WriteHitShape(LineWriter& w, const RenderAnimationLookupEntry& e) {
    w.Char('[');
    w.D(e.value0);
    w.Char(',');
    w.D(e.value1);
    w.Char(',');
    w.D(e.value2);
    w.Char(',');
    w.D(e.radius);
    w.Char(']');
}

// Values are the raw stored ones, with no conversion. Positions are 16.16 fixed point, so 98304
// stands for 1.5 units. Some keys differ from the field they read: last_frame is action,
// stop_frame is anim_frame_target and the contact scale is move_speed.
void WriteActor(LineWriter& w, const FieldActor& a) {
    w.Lit("{\"type\":");
    w.U(a.type_id);
    w.Lit(",\"sub\":");
    w.U(a.sub_id);
    w.Lit(",\"player\":");
    // Decided by address, so it is false for every actor while there is no player.
    w.Bool(&a == g_PlayerEntity);
    w.Lit(",\"flags\":");
    w.U(a.flags);
    w.Lit(",\"position\":[");
    w.D(a.pos_x);
    w.Char(',');
    w.D(a.pos_y);
    w.Char(',');
    w.D(a.pos_z);
    w.Lit("],\"yaw\":");
    w.D(a.rot_y);
    w.Lit(",\"animation\":{\"mode\":");
    w.U(a.mode);
    w.Lit(",\"frame_raw\":");
    w.D(a.anim.fixed);
    w.Lit(",\"previous_raw\":");
    w.D(a.anim_prev);
    w.Lit(",\"step_raw\":");
    w.D(a.anim_step);
    w.Lit(",\"last_frame\":");
    w.U(a.action);
    w.Lit(",\"stop_frame\":");
    w.U(a.anim_frame_target);
    w.Lit("},\"script_locals\":");
    w.UArray(a.scriptLocals, 56);
    w.Lit(",\"contact\":{\"scale\":");
    w.U(a.move_speed);
    w.Lit(",\"allocated\":");
    w.Bool(a.model_state.allocation_active != 0);
    w.Lit(",\"script\":");
    w.Bool(a.script_cursor_1a0 != nullptr);
    w.Lit(",\"body\":");
    WriteHitShape(w, a.render_object.hit_body);
    w.Lit(",\"cylinder\":");
    WriteHitShape(w, a.render_object.hit_cylinder);
    w.Lit(",\"tasks\":[");
    // Only the second of the actor's script node lists is reported.
    const ScriptNode* node = a.script_node_lists[1];
    int listed = 0;
    for (; node != nullptr && listed < kListedTasks; node = node->next, ++listed) {
        w.Sep(listed);
        w.Lit("{\"trigger\":");
        w.U(static_cast<uint32_t>(node->trigger_value));
        w.Lit(",\"flags\":");
        w.U(node->flags);
        w.Char('}');
    }
    w.Lit("],\"truncated\":");
    // A node left over means the cap ended the walk. Exactly 32 tasks give false, a 33rd gives
    // true, and so does a list that loops.
    w.Bool(node != nullptr);
    w.Lit("}}");
}

void WriteActors(LineWriter& w) {
    w.Lit(",\"actors\":[");
    int n = 0;
    for (const FieldActor* a = g_FieldActorListHead; a != nullptr && n < kMaxListedActors; a = a->next, ++n) {
        w.Sep(n);
        WriteActor(w, *a);
    }
    w.Char(']');
}

// With no current widget the key is still written, with the value null, so drivers can tell a
// closed menu without testing for the key.
void WriteMenu(LineWriter& w) {
    w.Lit(",\"menu\":");
    const MenuWidgetNode* node = g_MenuWidgetCurrentNode;
    if (node == nullptr) {
        w.Null();
        return;
    }
    w.Lit("{\"mode\":");
    w.D(node->mode);
    w.Lit(",\"selection\":");
    w.D(node->selected_base);
    w.Lit(",\"cursor\":[");
    w.D(node->cursor_x);
    w.Char(',');
    w.D(node->cursor_y);
    w.Lit("]}");
}

void WriteCombat(LineWriter& w) {
    w.Lit(",\"combat\":{\"mode\":");
    w.D(g_BattleModeState);
    w.Lit(",\"live_enemies\":");
    w.D(g_BattleLiveEnemyCount);
    // Not tied to the battle flag: the two health keys appear whenever the player has a state
    // record, and are left out, not null, when it has none.
    if (g_PlayerEntity != nullptr && g_PlayerEntity->state != nullptr) {
        const Combatant* c = AsCombatant(g_PlayerEntity->state);
        w.Lit(",\"player_hp\":");
        w.U(c->curHP);
        w.Lit(",\"player_max_hp\":");
        w.U(c->maxHP);
    }
    w.Char('}');
}

// The record of an item code: base items, equipment instances and loose
// ammunition; null for anything else.
const ItemDataRecord* ItemRecord(int32_t code) {
    // Base items count from one, so code 1 is base index 0. Equipment starts at 256 with record 0,
    // and ammunition at 512 with record 1, so 520 is record 9. Zero and negative codes match no
    // range and give null.
    if (code >= 1 && code <= 255) return Item_LookupBaseData(code - 1);
    if (code >= 256 && code < 256 + kEquipmentRecords)
        return &g_SaveRuntimeState.player.runtime.inventory.equipment[code - 256];
    if (code >= 512 && code <= 520) return &g_InventoryItemWorkspace.ammo[code - 511];
    return nullptr;
}

void WriteRewards(LineWriter& w) {
    w.Lit(",\"battle_rewards\":{\"result_phase\":");
    // Only this flag and the remaining list depend on the result phase. The experience, bonus and
    // rolled slots are written in every state, so a driver should check the flag before relying on
    // them.
    w.Bool(g_BattleModeState == 2);
    w.Lit(",\"exp\":");
    w.U(g_BattleExpReward);
    w.Lit(",\"vn_bonus\":");
    w.U(g_BattleVnBonusReward);
    w.Lit(",\"rolled\":[");
    for (int i = 0; i < kBattleRewardSlots; ++i) {
        w.Sep(i);
        w.Lit("{\"id\":");
        w.U(U16(g_BattleRewardSlots[i].id));
        w.Lit(",\"extra\":");
        w.D(g_BattleRewardSlots[i].extra);
        w.Char('}');
    }
    w.Lit("],\"remaining\":");
    // The shared inventory list counts as rewards only in the result phase, with a menu open and
    // the override pointing at that very list. The limit of ten bounds the loop below. When a
    // condition fails, remaining is null, while a list with no slots gives [].
    const bool reward_list = g_BattleModeState == 2 && g_MenuWidgetCurrentNode != nullptr &&
                             g_InvActiveListOverride == g_InvActiveListItems && g_InvOverrideSlotLimit <= 10;
    if (!reward_list) {
        w.Null();
        w.Char('}');
        return;
    }
    w.Char('[');
    for (int i = 0; i < g_InvOverrideSlotLimit; ++i) {
        // Kept signed for the lookup but printed as 16 bits: a stored -1 shows as value 65535 with
        // a null item, because no record range takes a negative code.
        const int16_t code = g_InvActiveListItems[i];
        w.Sep(i);
        w.Lit("{\"value\":");
        w.U(U16(code));
        w.Lit(",\"item\":");
        const ItemDataRecord* r = ItemRecord(code);
        if (r == nullptr) {
            w.Null();
        } else {
            w.Lit("{\"id\":");
            w.U(r->itemId);
            w.Lit(",\"kind\":");
            w.U(r->kind);
            w.Lit(",\"ammo\":");
            w.U(r->ammo);
            w.Char('}');
        }
        w.Char('}');
    }
    w.Lit("]}");
}

void WriteGraphics(LineWriter& w) {
    w.Lit(",\"graphics\":{\"resolution\":");
    w.U(Lumo_VideoGetInternalResolution());
    w.Lit(",\"geometry\":");
    w.D(Lumo_VideoGetGeometryCorrection());
    w.Lit(",\"antialiasing\":");
    w.D(Lumo_VideoGetAntialiasing());
    w.Lit(",\"filtering\":");
    w.D(Lumo_VideoGetModelFiltering());
    // The two picture records the game published for widescreen: display
    // row (-1 none), left and right column.
    w.Lit(",\"widescreen\":[");
    for (int i = 0; i < 2; ++i) {
        // These starting values are what gets printed if the call leaves them untouched, so a
        // picture that was never set reads as row -1.
        int y = -1, left = 0, right = 0;
        Lumo_VideoGetWidescreenPicture(i, &y, &left, &right);
        w.Sep(i);
        w.Char('[');
        w.D(y);
        w.Char(',');
        w.D(left);
        w.Char(',');
        w.D(right);
        w.Char(']');
    }
    w.Lit("]}");
}

void WriteInventory(LineWriter& w) {
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    const InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
    w.Lit(",\"inventory\":{\"capacity\":");
    w.U(ilka.inventory_slot_count);
    w.Lit(",\"slots\":[");
    // All 50 slots are written whatever the capacity is, so the array length is fixed and a
    // position in it is the slot number.
    for (int i = 0; i < 50; ++i) {
        w.Sep(i);
        w.U(U16(ilka.inventory_items[i]));
    }
    w.Lit("],\"equipment_records\":\"");
    // The whole array is dumped as raw memory, so any change to the layout of ItemDataRecord
    // changes what drivers decode. Two digits per byte make the 8192 digits 4096 bytes.
    w.Hex(inv.equipment, sizeof inv.equipment);
    w.Lit("\",\"special_records\":\"");
    // Starts at record 1, the one ItemRecord gives for code 512, and so covers one record fewer
    // than the array holds. A driver finds the record of code 512 + n at position n.
    w.Hex(&g_InventoryItemWorkspace.ammo[1], sizeof(ItemDataRecord) * (kAmmoRecords - 1));
    w.Lit("\",\"category_counts\":");
    w.UArray(inv.categoryCounts, 6);
    w.Lit(",\"storage\":[");
    for (int i = 0; i < 100; ++i) {
        w.Sep(i);
        w.U(U16(inv.storage[i]));
    }
    w.Lit("],\"special_storage\":[");
    for (int i = 0; i < 82; ++i) {
        w.Sep(i);
        w.U(U16(inv.specialStorage[i]));
    }
    w.Lit("],\"weapon_slot\":");
    w.D(ilka.equipped_weapon_slot);
    w.Lit(",\"armor_slot\":");
    w.D(ilka.equipped_armor_slot);
    w.Char('}');
}

// Everything here comes from the save state. The saved health is a separate value from player_hp
// in the combat section, which is read from the player's combat record, so the two can differ.
void WriteCharacter(LineWriter& w) {
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    w.Lit(",\"character\":{\"level_index\":");
    w.U(ilka.level);
    w.Lit(",\"level\":");
    // The stored level counts from zero, so an index of 0 is reported as level 1.
    w.U(ilka.level + 1u);
    w.Lit(",\"total_exp\":");
    w.U(ilka.total_exp);
    w.Lit(",\"saved_hp\":");
    w.U(ilka.current_hp);
    w.Lit(",\"saved_max_hp\":");
    w.U(ilka.max_hp);
    w.Lit(",\"bonus_points\":");
    w.U(ilka.bonus_points);
    w.Lit(",\"new_game_count\":");
    w.U(ilka.new_game_count);
    w.Lit(",\"spell_flags\":");
    w.U(ilka.vorlane_spell_flags);
    w.Lit(",\"vn_bonus_pool\":");
    w.U(ilka.vn_bonus_pool);
    w.Lit(",\"stat_allocation\":");
    w.UArray(ilka.stats.levels, 7);
    w.Char('}');
}

void WriteTimersAndVariables(LineWriter& w) {
    w.Lit(",\"story_stage\":");
    // A copy of entry 74 of the script_variables array further on, given its own key so that a
    // driver need not index the array.
    w.U(g_ScriptVariableBank[74]);
    w.Lit(",\"timers\":[");
    for (int i = 0; i < 4; ++i) {
        w.Sep(i);
        w.Lit("{\"flags\":");
        w.U(g_GameTimers[i].flags);
        w.Lit(",\"current\":");
        w.D(g_GameTimers[i].current);
        w.Lit(",\"limit\":");
        w.D(g_GameTimers[i].limit);
        w.Char('}');
    }
    w.Lit("],\"script_variables\":");
    w.UArray(g_ScriptVariableBank, kScriptVariableCount);
}

void WriteGlyphSelection(LineWriter& w) {
    const FontGlyphSelectionState& s = g_FontSelectionState;
    w.Lit(",\"glyph_selection\":{\"active\":");
    w.U(s.active);
    w.Lit(",\"code_index\":");
    w.U(s.codeIndex);
    w.Lit(",\"code\":");
    w.U(s.code);
    w.Lit(",\"selected\":");
    w.U(s.selected);
    w.Lit(",\"load_failed\":");
    w.U(s.loadFailed);
    w.Lit(",\"seed\":");
    w.U(s.seed);
    w.Lit(",\"table\":");
    const FontGlyphTable* t = s.table;
    // The tests run in this order on purpose: the pointer is not followed unless the selection is
    // active, and the slot count is checked before it serves as the length of the arrays below.
    // Any failure gives a null table.
    if (s.active == 0 || t == nullptr || t->slots.count > kFloorPositions) {
        w.Null();
        w.Char('}');
        return;
    }
    w.Lit("{\"count\":");
    w.U(t->slots.count);
    w.Lit(",\"codes\":");
    // This array has a fixed length, while indices and keys have one entry per slot, as many as
    // count says.
    w.UArray(t->groups.codes, kFloorKindEntries);
    w.Lit(",\"indices\":");
    w.UArray(t->slots.indices, t->slots.count);
    w.Lit(",\"keys\":");
    w.UArray(t->slots.groupKeys, t->slots.count);
    w.Lit("}}");
}

// The keys are written in and out of battle. Outside it player is null and enemies is empty,
// because the state records are read as combat records only while the battle flag is set.
void WriteBattleDetail(LineWriter& w) {
    w.Lit(",\"battle_detail\":{\"frame\":");
    w.D(g_BattleFrameCounter);
    w.Lit(",\"rng_frame\":");
    w.U(g_FrameRngCounter);
    w.Lit(",\"player\":");
    const bool battle = InBattle();
    const FieldActor* player = g_PlayerEntity;
    if (battle && player != nullptr && player->state != nullptr) {
        const Combatant* c = AsCombatant(player->state);
        w.Lit("{\"vn_raw\":");
        w.D(c->currentVn);
        w.Lit(",\"vn_max_raw\":");
        w.D(c->maxVn);
        w.Lit(",\"atb\":");
        w.U(c->atb);
        w.Lit(",\"state_flags\":");
        w.U(static_cast<uint32_t>(c->stateFlags));
        w.Lit(",\"ammo\":");
        if (c->action != nullptr) {
            // Only the low ten bits are reported, so a word of 0x1405 gives 5. Without a current
            // action there is no word to read and the value is null.
            w.U(c->action->attackWord & 0x3FF);
        } else {
            w.Null();
        }
        w.Lit(",\"vn_recovery_step\":");
        w.D(c->vnRecoveryStep);
        w.Lit(",\"vn_recovery_divisor\":");
        w.D(c->vnRecoveryDivisor);
        w.Lit(",\"vn_full_guard_frames\":");
        w.D(c->vnFullGuardFrames);
        w.Lit(",\"action_mode\":");
        w.U(player->mode);
        w.Char('}');
    } else {
        w.Null();
    }
    w.Lit(",\"enemies\":[");
    if (battle) {
        int listed = 0, n = 0;
        for (const FieldActor* a = g_FieldActorListHead; a != nullptr && n < kMaxListedActors; a = a->next, ++n) {
            // Every actor other than the player that has a state record is read as an enemy. The
            // walk and the output are counted apart, so skipped actors cannot upset the commas:
            // with the player at the head, the next enemy is still element 0.
            if (a == player || a->state == nullptr) continue;
            const EnemyCombatant* e = AsEnemyCombatant(a->state);
            w.Sep(listed++);
            w.Lit("{\"type\":");
            w.U(a->type_id);
            w.Lit(",\"sub\":");
            w.U(a->sub_id);
            w.Lit(",\"model_bank\":");
            w.U(a->type_id);
            w.Lit(",\"identity\":");
            w.D(e->identity.fieldId04);
            w.Lit(",\"mode\":");
            w.U(a->mode);
            w.Lit(",\"hp\":");
            w.D(e->hpAlive);
            w.Lit(",\"hp_limit\":");
            w.D(e->hpAliveCap);
            w.Lit(",\"defense\":");
            w.U(e->defense);
            w.Lit(",\"core_flags\":");
            w.U(e->coreFlags);
            w.Lit(",\"state_flags\":");
            w.U(static_cast<uint32_t>(a->state->flags));
            w.Lit(",\"status_flags\":");
            w.U(e->statusFlags2);
            w.Lit(",\"atb\":");
            w.U(e->atbCharge);
            w.Lit(",\"atb_step\":");
            w.U(e->chargeStep);
            w.Char('}');
        }
    }
    w.Lit("]}");
}

void WriteControl(LineWriter& w) {
    // The whole section is left out unless a control point was set for the run.
    if (g_BootHostControlAt == 0) return;
    const bool battle = InBattle();
    w.Lit(",\"control\":{\"item_state\":");
    w.D(g_BattleItemMenuState);
    w.Lit(",\"target_cycle\":");
    w.D(g_BattleTargetCycleMode);
    w.Lit(",\"target_index\":");
    w.D(g_BattleTargetIndex);
    w.Lit(",\"turn_slot\":");
    w.D(g_BattleActiveTurnSlot);
    w.Lit(",\"remaining_actions\":");
    w.U(g_BattleRemainingActions);
    w.Lit(",\"queue_count\":");
    w.U(g_BattleActionQueueCount);
    w.Lit(",\"range\":");
    const Combatant* c =
        g_PlayerEntity != nullptr && g_PlayerEntity->state != nullptr ? AsCombatant(g_PlayerEntity->state) : nullptr;
    // The range needs both a battle and a current action. The cast below prints it as its 16 bits,
    // so a negative value appears as a large positive one.
    if (battle && c != nullptr && c->action != nullptr) {
        w.U(static_cast<uint16_t>(c->action->range));
    } else {
        w.Null();
    }
    w.Lit(",\"bonus_points\":");
    w.U(g_SaveRuntimeState.player.ilka.bonus_points);
    w.Lit(",\"targets\":[");
    if (battle) {
        // Nine targets are cut to seven, and a zero or negative count leaves the array empty.
        const int count = g_BattleTargetCount < kListedTargets ? g_BattleTargetCount : kListedTargets;
        for (int i = 0; i < count; ++i) {
            const BattleTarget& t = g_BattleTargetList[i];
            w.Sep(i);
            // The list may still name an actor that has since been removed;
            // only actors still in the list are read.
            if (t.actor == nullptr || !InActorList(t.actor)) {
                // The null holds the place, so entry i of the output stays entry i of the battle's
                // target list.
                w.Null();
                continue;
            }
            const RenderObjectEntity& r = t.actor->render_object;
            w.Lit("{\"type\":");
            w.U(t.actor->type_id);
            w.Lit(",\"sub\":");
            w.U(t.actor->sub_id);
            w.Lit(",\"distance\":");
            w.D(t.dist);
            w.Lit(",\"angle\":");
            w.D(t.angle);
            w.Lit(",\"aim_position\":[");
            w.D(r.target_x);
            w.Char(',');
            w.D(r.target_y);
            w.Char(',');
            w.D(r.target_z);
            w.Lit("]}");
        }
    }
    w.Lit("]}");
}

// The sound trace (VN_TEST_SOUND_TRACE=1): the recorded data-image reads and
// the messages queued for the sound driver, each as its opcode and four
// arguments.
void WriteSoundTrace(LineWriter& w) {
    // Off unless the variable is exactly "1", in which case the key appears even when both lists
    // are empty.
    const char* trace = std::getenv("VN_TEST_SOUND_TRACE");
    if (trace == nullptr || std::strcmp(trace, "1") != 0) return;
    int reads = 0;
    const BootHostDiscRead* read = Boot_HostDiscReads(&reads);
    w.Lit(",\"sound_trace\":{\"disc_reads\":[");
    for (int i = 0; i < reads; ++i) {
        w.Sep(i);
        const uint32_t pair[2] = {read[i].sector, read[i].count};
        w.UArray(pair, 2);
    }
    w.Lit("],\"driver_queue\":[");
    int messages = 0;
    const BootHostDriverMessage* message = Boot_HostDriverMessages(&messages);
    for (int i = 0; i < messages; ++i) {
        w.Sep(i);
        w.Char('[');
        for (int k = 0; k < 5; ++k) {
            w.Sep(k);
            w.D(message[i].values[k]);
        }
        w.Char(']');
    }
    w.Lit("]}");
}

void WriteDiagnostics(LineWriter& w) {
    // Written as soon as a health event is scheduled, even before one takes effect, so every line
    // of such a run carries the two fixed marks. Comparing applied with scheduled shows how far
    // the schedule has got.
    if (g_BootHostHealthEventCount == 0) return;
    w.Lit(",\"coverage_only\":true,\"ordinary_campaign_proof\":false,\"diagnostic_hp\":{\"scheduled\":");
    w.U(g_BootHostHealthEventCount);
    w.Lit(",\"applied\":");
    w.U(g_BootHostHealthApplied);
    w.Char('}');
}

}  // namespace

// Prints one complete state line for the named event. It reads game state without locking and
// shares one static buffer between calls, so it must not run on two threads at once.
void Boot_PrintHostState(const char* event) {
    // Reused between stops: the line is about 40 KB and printed often.
    static std::string buffer;
    // Empties the text before the writer takes its reference. Without it each line would repeat
    // all the earlier ones.
    buffer.clear();
    LineWriter w(buffer);

    w.Lit("{\"event\":");
    w.String(event);
    w.Lit(",\"vblanks\":");
    w.U(g_BootHostVBlankCount);
    w.Lit(",\"scene\":");
    w.U(static_cast<uint32_t>(g_SceneDispatchToken));
    w.Lit(",\"flags\":");
    w.U(g_GameStateBlock.flags);
    w.Lit(",\"draw_slot\":");
    w.D(g_ActiveDrawSlot);
    w.Lit(",\"movie\":");
    w.D(g_GameState.scene_audio.movie_index);
    w.Lit(",\"pad\":");
    w.U(g_FieldPadBits);
    w.Lit(",\"game_flags\":");
    w.U(g_GameState.flags);
    w.Lit(",\"video_state\":");
    w.U(g_GameState.scene_audio.movie_active);
    w.Lit(",\"game_frame\":");
    w.U(g_GlobalFrameCounter);
    w.Lit(",\"movie_frame\":");
    w.D(g_GameState.scene_audio.movie_frame);
    w.Lit(",\"move_lock\":");
    w.D(static_cast<int32_t>(g_FieldMoveLock));
    // Each section starts with its own comma, so at least one key must come before it, and a
    // section that writes nothing leaves no stray comma. Drivers rely on the key order, so a
    // reordering here changes the format.
    WriteDisplay(w);
    WriteDialogue(w);
    WriteActors(w);
    WriteMenu(w);
    WriteCombat(w);
    WriteRewards(w);
    WriteGraphics(w);
    WriteInventory(w);
    WriteCharacter(w);
    WriteTimersAndVariables(w);
    WriteGlyphSelection(w);
    WriteBattleDetail(w);
    WriteControl(w);
    WriteSoundTrace(w);
    WriteDiagnostics(w);
    w.Lit("}\n");

    // The length is passed explicitly, so the text is not scanned again. The flush matters when
    // stdout is a pipe: it is then usually fully buffered, and a driver waiting for this line
    // could otherwise wait forever.
    std::fwrite(buffer.data(), 1, buffer.size(), stdout);
    std::fflush(stdout);
}
