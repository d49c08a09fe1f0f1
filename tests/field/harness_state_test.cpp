// The harness state line: the whole line of a small fixed state, the key order
// of a full state checked by the key-order script, and the keys and values
// that appear only under their conditions.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "draw/resident_pack.h"
#include "entity/entity.h"
#include "env_fixture.h"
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

// What one run of the key-order script gave back. Tests that expect a rejection compare status
// with exactly 1, so the default of -1 keeps a run that never happened from passing as one; output
// holds the script's messages for the failure text.
struct CheckResult {
    int status = -1;  // the checker's exit status; -1 when it did not run
    std::string output;
};

// Runs the key-order script under `interpreter` on `line`.
CheckResult RunChecker(const std::string& interpreter, const std::string& line) {
    // mkstemp overwrites the six X characters with the name it picked, so this has to be a
    // writable array and not a pointer to a literal.
    char path[] = "/tmp/vn-state-line-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    // A short write counts as a failure: the script is then not started and the status stays -1,
    // so a cut-off line is never judged as if it were the whole one.
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    CheckResult result;
    if (written) {
        // The line reaches the script on standard input through a shell redirection, and 2>&1
        // folds its error messages into the pipe. popen starts a shell, so a missing interpreter
        // still yields a process and an exit status, normally 127.
        const std::string command = interpreter + " " VN_STATE_KEYS_CHECK " < " + path + " 2>&1";
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[512];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) result.output.append(buf, n);
            const int status = pclose(p);
            // pclose returns a wait status, not an exit code: a script that exits with 1 would
            // read as 256 on Linux without WEXITSTATUS. One ended by a signal has no exit code and
            // gives -1.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    unlink(path);
    return result;
}

// The line Boot_PrintHostState writes, read back from a temporary file put
// in place of standard output.
std::string CaptureLine(const char* event) {
    // Text still buffered from earlier output must leave before descriptor 1 is redirected, or it
    // would land in the temporary file ahead of the state line.
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    if (tmp == nullptr) return {};
    // The copy keeps the real standard output open while dup2 points descriptor 1 at the temporary
    // file; without it there would be nothing to restore from.
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(tmp), STDOUT_FILENO);
    Boot_PrintHostState(event);
    // This flush has to come before the second dup2. The line may still sit in stdio's buffer, and
    // flushed later it would go to the real output and leave the capture empty.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    // Descriptor 1 was a duplicate of the file's own descriptor and shares its offset, which now
    // stands after the written line. Rewinding makes the read start at the first byte.
    std::rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
    std::fclose(tmp);
    return text;
}

// "v,v,...,v" with `count` copies.
std::string Repeat(const std::string& v, int count) {
    std::string s;
    // The comma goes before each copy but the first, so Repeat("0", 3) gives 0,0,0 and a count of
    // 0 gives an empty string.
    for (int i = 0; i < count; ++i) s += (i ? "," : "") + v;
    return s;
}

// The text between `"key":` and the end of its value, for values that are
// objects or arrays (balanced brackets) or plain words.
std::string ValueOf(const std::string& line, const std::string& key, size_t from = 0) {
    // The tag includes both quotes and the colon. So "enemies" does not match inside
    // "live_enemies", and the event value "control" is not taken for the key of that name. The
    // first match from `from` on wins at whatever depth it lies, so a key used in several objects
    // has to be looked up inside a narrower value.
    const std::string tag = "\"" + key + "\":";
    const size_t at = line.find(tag, from);
    if (at == std::string::npos) return "<absent>";
    size_t i = at + tag.size(), depth = 0;
    const size_t start = i;
    bool in_string = false;
    // Scans until the value ends at its own level. In {"a":[1,2],"b":3} key a starts at the
    // bracket, depth goes to 1, the inner comma is passed over and the closing bracket brings
    // depth back to 0, giving [1,2]. Key b stops at the closing brace while depth is still 0,
    // giving 3.
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            // Skips the escaped character, so that an escaped quote does not end the string and
            // expose brackets or commas inside it to the depth count.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            // A closing bracket at depth 0 belongs to the object or array around the value, so it
            // ends a plain word and is left out. Testing first also keeps the unsigned depth from
            // wrapping below zero.
            if (depth == 0) break;
            if (--depth == 0) {
                ++i;
                break;
            }
        } else if (c == ',' && depth == 0) break;
    }
    return line.substr(start, i - start);
}

// Puts the globals that feed the state line into a known empty condition before each test.
// FixedState then fills a small state and FullState builds on it; tests change single values
// afterwards and capture the line again. Actors, cores, menu and tables are members of the
// fixture, and the globals point into them while a test runs.
class HarnessStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("VN_TEST_TEXTBOX_LAYOUT");
        // The state line reads the display: without the headless switch the
        // first test would start the GPU renderer in this process, which a
        // later test's forked child cannot use.
        setenv("LUMO_HEADLESS", "1", 1);
        // No resident pack: base items read as none, whatever an earlier
        // test loaded.
        ResidentPack_Reset();
        // Taken before a test installs its own display environment, since FixedState replaces the
        // current one; TearDown puts this copy back.
        GetDispEnv(&saved_disp_);
        g_BootHostVBlankCount = 0;
        g_BootHostControlAt = 0;
        g_BootHostHealthEvents = nullptr;
        g_BootHostHealthEventCount = 0;
        g_BootHostHealthApplied = 0;
        g_SceneDispatchToken = 0;
        g_GameStateBlock = {};
        g_ActiveDrawSlot = 0;
        g_GameState.flags = 0;
        g_GameState.scene_audio = {};
        g_FieldPadBits = 0;
        g_GlobalFrameCounter = 0;
        g_FieldMoveLock = 0;
        g_FrameRngCounter = 0;
        std::memset(g_TextboxEntries, 0, sizeof g_TextboxEntries);
        g_FieldActorListHead = nullptr;
        g_PlayerEntity = nullptr;
        g_MenuWidgetCurrentNode = nullptr;
        g_BattleModeState = 0;
        g_BattleLiveEnemyCount = 0;
        g_BattleExpReward = 0;
        g_BattleVnBonusReward = 0;
        std::memset(g_BattleRewardSlots, 0, sizeof g_BattleRewardSlots);
        g_BattleFrameCounter = 0;
        g_BattleItemMenuState = 0;
        g_BattleTargetCycleMode = 0;
        g_BattleTargetIndex = 0;
        g_BattleActiveTurnSlot = 0;
        g_BattleRemainingActions = 0;
        g_BattleActionQueueCount = 0;
        g_BattleTargetCount = 0;
        std::memset(g_BattleTargetList, 0, sizeof g_BattleTargetList);
        g_InvActiveListOverride = nullptr;
        std::memset(g_InvActiveListItems, 0, sizeof g_InvActiveListItems);
        g_InvOverrideSlotLimit = 0;
        std::memset(&g_InventoryItemWorkspace, 0, sizeof g_InventoryItemWorkspace);
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        std::memset(g_ScriptVariableBank, 0, sizeof g_ScriptVariableBank);
        std::memset(g_GameTimers, 0, sizeof g_GameTimers);
        g_FontSelectionState = {};
        Lumo_VideoSetInternalResolution(1);
        // These three arrays have no initializer where they are declared, unlike the other
        // members, so they get their zero values here before a test links or fills them.
        for (auto& a : actors_) a = {};
        for (auto& n : nodes_) n = {};
        for (auto& c : cores_) c = {};
        action_ = {};
    }
    void TearDown() override {
        // The list head, the player, the menu node, the health events, the glyph table and the
        // battle targets may point into this fixture object, which gtest destroys after the test.
        // Clearing them keeps later tests in the same process from following dangling pointers.
        g_FieldActorListHead = nullptr;
        g_PlayerEntity = nullptr;
        g_MenuWidgetCurrentNode = nullptr;
        g_InvActiveListOverride = nullptr;
        g_BootHostHealthEvents = nullptr;
        g_BootHostHealthEventCount = 0;
        g_BootHostControlAt = 0;
        g_FontSelectionState = {};
        std::memset(g_BattleTargetList, 0, sizeof g_BattleTargetList);
        PutDispEnv(&saved_disp_);
    }

    // Links actors_[0..count) as the actor list, in order.
    void LinkActors(int count) {
        for (int i = 0; i < count; ++i) {
            // Rewrites both links of the first `count` actors, so it can be called again to
            // lengthen the list: FixedState links one and FullState then links four. The last
            // linked actor gets a null next, and a count of 0 empties the list. The count may not
            // exceed the six actors.
            actors_[i].next = i + 1 < count ? &actors_[i + 1] : nullptr;
            actors_[i].prev = i > 0 ? &actors_[i - 1] : nullptr;
        }
        g_FieldActorListHead = count > 0 ? &actors_[0] : nullptr;
    }
    // Gives actors_[i] `count` task nodes with trigger values 0, 1, ...
    void GiveTasks(int i, int count) {
        // There is one node pool for all actors, so this overwrites the two nodes FixedState set
        // up, and a second call for another actor would change the first one's tasks too. The
        // count may not exceed 40.
        for (int k = 0; k < count; ++k) {
            nodes_[k].trigger_value = k;
            nodes_[k].flags = static_cast<uint16_t>(k & 1);
            nodes_[k].next = k + 1 < count ? &nodes_[k + 1] : nullptr;
        }
        // List 1 is the one FixedState fills and whose nodes the golden line shows as "tasks". A
        // count of 0 stores null, which the line must show as an empty array.
        actors_[i].script_node_lists[1] = count > 0 ? &nodes_[0] : nullptr;
    }
    // Actors hold their core as a FieldActorState pointer, so the Combatant storage is handed out
    // under that type. PlayerCore and EnemyCore convert the same pointer back, which means a write
    // through one view lands in the storage the others read.
    FieldActorState* Core(int i) { return reinterpret_cast<FieldActorState*>(&cores_[i]); }
    Combatant& PlayerCore() { return *AsCombatant(Core(0)); }
    EnemyCombatant& EnemyCore(int i) { return *AsEnemyCombatant(Core(i)); }

    // The small fixed state of the golden line.
    void FixedState() {
        g_BootHostVBlankCount = 120;
        // Printed in decimal: 0x12345678 becomes 305419896 in the golden line.
        g_SceneDispatchToken = 0x12345678;
        g_GameStateBlock.flags = 0x80;
        g_ActiveDrawSlot = 1;
        g_GameState.scene_audio.movie_index = -1;
        g_FieldPadBits = 0x10;
        g_GameState.flags = 0x400;
        g_GlobalFrameCounter = 77;
        g_GameState.scene_audio.movie_frame = -2;
        // All bits set tells signed from unsigned printing: the golden line has -1 for this lock
        // but 4294967295 for script local 55, which holds the same bits.
        g_FieldMoveLock = 0xFFFFFFFFu;
        DISPENV disp{};
        // SetDefDispEnv fills in the whole structure, so the screen position has to be set after
        // it or it would be lost. The buffer's y of 8 and the screen's y of 5 differ, so swapping
        // the two would show.
        SetDefDispEnv(&disp, 0, 8, 320, 224);
        disp.screen.y = 5;  // the player's screen position
        PutDispEnv(&disp);
        g_TextboxEntries[0].state = 2;
        g_TextboxEntries[0].page_id = 5;
        for (int i = 1; i < 4; ++i) g_TextboxEntries[i].page_id = -1;

        FieldActor& p = actors_[0];
        p.type_id = 0;
        p.sub_id = 1;
        p.flags = 0x40000000;
        p.pos_x = -65536;
        p.pos_z = 131072;
        p.rot_y = -1024;
        p.mode = 3;
        // The animation values are printed raw, not as whole frames: 0x28000 is 163840, 0x20000 is
        // 131072 and the step 0x8000 is 32768.
        p.anim.fixed = 0x28000;
        p.anim_prev = 0x20000;
        p.anim_step = 0x8000;
        // The golden line carries this 7 under "last_frame", and the target of 12 below under
        // "stop_frame".
        p.action = 7;
        p.anim_frame_target = 12;
        p.scriptLocals[0] = 5;
        p.scriptLocals[55] = 0xFFFFFFFFu;
        p.move_speed = 0x1000;
        p.model_state.allocation_active = 1;
        // The line prints four of these six numbers as "body": [1,-2,3,40]. The fourth and the
        // sixth, both 0 here, do not appear.
        p.render_object.hit_body = {1, -2, 3, 0, 40, 0};
        nodes_[0].trigger_value = 3;
        nodes_[0].flags = 1;
        nodes_[0].next = &nodes_[1];
        // Trigger values print unsigned, so -1 becomes 4294967295, while the flags keep 16 bits
        // and 0x8000 gives 32768.
        nodes_[1].trigger_value = -1;
        nodes_[1].flags = 0x8000;
        p.script_node_lists[1] = &nodes_[0];
        p.state = Core(0);
        PlayerCore().curHP = 90;
        PlayerCore().maxHP = 100;
        LinkActors(1);
        g_PlayerEntity = &p;

        g_BattleRewardSlots[0] = {515, -1};
        IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
        InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
        ilka.inventory_slot_count = 10;
        ilka.inventory_items[0] = 256;
        // The equipment records are printed as the hex of their bytes, so the golden line depends
        // on the record layout: icon 1 at byte 0, the two 3s at bytes 4 and 6 and ammo 6 at byte
        // 10. Item number 256 in the first inventory slot resolves to this record.
        inv.equipment[0].iconId = 1;
        inv.equipment[0].itemId = 3;
        inv.equipment[0].kind = 3;
        inv.equipment[0].ammo = 6;
        // Two different bytes show the byte order of the hex dump: 0x0102 is stored low byte first
        // and appears as 0201, after ten zero bytes.
        g_InventoryItemWorkspace.ammo[1].ammo = 0x0102;
        inv.specialStorage[0] = 515;
        ilka.equipped_weapon_slot = 0;
        ilka.equipped_armor_slot = -1;
        // The stored level counts from 0; the line gives both level_index 4 and level 5.
        ilka.level = 4;
        ilka.total_exp = 1234;
        ilka.current_hp = 90;
        ilka.max_hp = 100;
        ilka.bonus_points = 7;
        ilka.new_game_count = 1;
        ilka.vorlane_spell_flags = 3;
        ilka.vn_bonus_pool = 9;
        for (int i = 0; i < 7; ++i) ilka.stats.levels[i] = static_cast<uint16_t>(i + 1);
        g_ScriptVariableBank[0] = 1;
        // The same variable appears twice, as "story_stage" and inside the bank. The golden line
        // puts 300 after the first 1 and 73 zeros, at index 74; with 436 more zeros and the last
        // entry that makes 512 variables.
        g_ScriptVariableBank[kScriptVarStoryProgress] = 300;
        g_ScriptVariableBank[511] = 0x80000000u;
        g_GameTimers[0] = {1, 3600, 21600000};
        g_GameTimers[1] = {3, -5, 0};
        g_FontSelectionState.selected = 255;
        g_FrameRngCounter = 42;
    }

    // Everything switched on: a battle in its result phase with a reward
    // list, two enemies and targets, the dialogue layout, a control point,
    // diagnostic hit-point events and a running destination-map selection.
    void FullState() {
        // Must come first: it links only one actor and assigns flags and slots that the steps
        // below extend or replace.
        FixedState();
        setenv("VN_TEST_TEXTBOX_LAYOUT", "1", 1);
        g_GameStateBlock.flags |= GSB_BATTLE;
        g_BattleModeState = 2;
        g_BattleFrameCounter = 640;
        menu_ = {};
        menu_.mode = 2;
        menu_.selected_base = 17;
        menu_.cursor_x = 1;
        menu_.cursor_y = -1;
        g_MenuWidgetCurrentNode = &menu_;
        // The four entries cover the outcomes of an item lookup: 3 and 700 give a null item, 256
        // finds the equipment record from FixedState, and 513 finds a record that is all zeros.
        g_InvActiveListItems[0] = 3;
        g_InvActiveListItems[1] = 256;
        g_InvActiveListItems[2] = 513;
        g_InvActiveListItems[3] = 700;
        g_InvActiveListOverride = g_InvActiveListItems;
        g_InvOverrideSlotLimit = 4;

        Combatant& c = PlayerCore();
        c.currentVn = -65536;
        c.maxVn = 0x640000;
        c.atb = 9000;
        c.stateFlags = static_cast<int32_t>(0x80000100u);
        c.vnRecoveryStep = 12;
        c.vnRecoveryDivisor = 3;
        c.vnFullGuardFrames = -4;
        // The range comes out as an unsigned 16-bit number, so -2 reads 65534 in the line.
        action_.range = -2;
        // The expected ammo is 5, the low byte of this word; the set bits above it must not leak
        // into the number.
        action_.attackWord = 0xFFFFF405u;
        c.action = &action_;

        // Each value depends on i, so a mix-up of the two enemies shows: the first has type 11,
        // mode 21 and 1 negative hit point, the second type 12, mode 22 and 2. The signs and high
        // bits fix how fields print, such as core flags 0x80200000 as 2149580800.
        for (int i = 1; i <= 2; ++i) {
            actors_[i].type_id = static_cast<uint8_t>(10 + i);
            actors_[i].sub_id = static_cast<uint8_t>(i);
            actors_[i].mode = static_cast<uint8_t>(20 + i);
            actors_[i].state = Core(i);
            actors_[i].render_object.target_x = static_cast<int16_t>(-100 * i);
            actors_[i].render_object.target_y = 50;
            actors_[i].render_object.target_z = static_cast<int16_t>(7 * i);
            EnemyCombatant& e = EnemyCore(i);
            e.identity.fieldId04 = static_cast<int16_t>(-3 * i);
            e.hpAlive = -i;
            e.hpAliveCap = 500 * i;
            e.defense = static_cast<uint16_t>(60000 + i);
            e.coreFlags = 0x80200000u;
            e.statusFlags2 = 0x10u * i;
            e.atbCharge = static_cast<uint16_t>(4000 + i);
            e.chargeStep = static_cast<uint16_t>(30 + i);
            // Set through the FieldActorState view of the storage just filled as an enemy. It
            // prints unsigned, as 4294967295 for the first enemy and 4294967294 for the second.
            actors_[i].state->flags = -i;
        }
        actors_[3] = {};  // a coreless actor: not an enemy
        // Linking follows the reset of actor 3, which would otherwise wipe its prev link.
        LinkActors(4);
        g_BattleTargetCount = 3;
        // The targets stand in the opposite order to the actor list, so the line shows that it
        // keeps the target list's order. The third entry points to an unlinked actor and is
        // printed as null, not dropped, which keeps the positions in step with the target index.
        g_BattleTargetList[0] = {&actors_[2], 1500, -30, {}};
        g_BattleTargetList[1] = {&actors_[1], 2500, 45, {}};
        g_BattleTargetList[2] = {&actors_[5], 10, 0, {}};  // no longer in the list

        g_BootHostControlAt = 100;
        g_BattleItemMenuState = -1;
        g_BattleTargetCycleMode = 4;
        g_BattleTargetIndex = 2;
        g_BattleActiveTurnSlot = -2;
        g_BattleRemainingActions = 200;
        g_BattleActionQueueCount = 3;
        health_[0] = {10, 90, 80};
        health_[1] = {20, 80, 70};
        g_BootHostHealthEvents = health_;
        g_BootHostHealthEventCount = 2;
        g_BootHostHealthApplied = 1;

        table_ = {};
        // The two counts differ on purpose of the check: the printed count is the 3 of the slots,
        // which also sets the length of "indices" and "keys", while "codes" goes on with zeros
        // past its 2 groups.
        table_.groups.count = 2;
        table_.groups.codes[0] = 2;
        table_.groups.codes[1] = 45;
        table_.slots.count = 3;
        table_.slots.indices[0] = 1;
        table_.slots.indices[2] = 1;
        table_.slots.groupKeys[1] = 9;
        // Filled by position, so the order of the structure's fields matters here. The line
        // reports 31000 as the seed.
        g_FontSelectionState = {1, 12, 8, 2, 0, 31000, &table_};
    }

    // As a member it is constructed before SetUp changes the two variables and destroyed after
    // TearDown. A test that sets another variable has to add its name here.
    testenv::SavedEnv env_{"VN_TEST_TEXTBOX_LAYOUT", "LUMO_HEADLESS"};
    DISPENV saved_disp_{};
    FieldActor actors_[6];
    ScriptNode nodes_[40];
    Combatant cores_[4];
    BattleAction action_{};
    MenuWidgetNode menu_{};
    BootHostHealthEvent health_[2]{};
    FontGlyphTable table_{};
};

// Compares every byte, including the final newline, so adding, renaming or reordering a key means
// updating this text and the key-order script together.
TEST_F(HarnessStateTest, FixedStateGivesTheWholeLine) {
    FixedState();
    const std::string zeros32 = std::string(64, '0');
    std::string expected =
        "{\"event\":\"control\",\"vblanks\":120,\"scene\":305419896,\"flags\":128,\"draw_slot\":1,\"movie\":-1,"
        "\"pad\":16,\"game_flags\":1024,\"video_state\":0,\"game_frame\":77,\"movie_frame\":-2,\"move_lock\":-1,"
        "\"display\":{\"x\":0,\"y\":8,\"w\":320,\"h\":224,\"rgb24\":0,\"screen_y\":5},"
        "\"dialogue\":[{\"state\":2,\"page\":5},{\"state\":0,\"page\":-1},{\"state\":0,\"page\":-1},"
        "{\"state\":0,\"page\":-1}],"
        "\"actors\":[{\"type\":0,\"sub\":1,\"player\":true,\"flags\":1073741824,\"position\":[-65536,0,131072],"
        "\"yaw\":-1024,\"animation\":{\"mode\":3,\"frame_raw\":163840,\"previous_raw\":131072,\"step_raw\":32768,"
        "\"last_frame\":7,\"stop_frame\":12},\"script_locals\":[5," +
        Repeat("0", 54) +
        ",4294967295],\"contact\":{\"scale\":4096,\"allocated\":true,\"script\":false,\"body\":[1,-2,3,40],"
        "\"cylinder\":[0,0,0,0],\"tasks\":[{\"trigger\":3,\"flags\":1},{\"trigger\":4294967295,\"flags\":32768}],"
        "\"truncated\":false}}],"
        "\"menu\":null,"
        "\"combat\":{\"mode\":0,\"live_enemies\":0,\"player_hp\":90,\"player_max_hp\":100},"
        "\"battle_rewards\":{\"result_phase\":false,\"exp\":0,\"vn_bonus\":0,\"rolled\":[{\"id\":515,\"extra\":-1}," +
        Repeat("{\"id\":0,\"extra\":0}", 9) +
        "],\"remaining\":null},"
        "\"graphics\":{\"resolution\":1,\"geometry\":0,\"antialiasing\":0,\"filtering\":0,"
        "\"widescreen\":[[-1,0,0],[-1,0,0]]},"
        "\"inventory\":{\"capacity\":10,\"slots\":[256," +
        Repeat("0", 49) + "],\"equipment_records\":\"01000000030003000000060000" + std::string(38, '0') +
        std::string(127 * 64, '0') + "\",\"special_records\":\"" + std::string(20, '0') + "0201" +
        std::string(40, '0') + std::string(8 * 64, '0') + "\",\"category_counts\":[0,0,0,0,0,0],\"storage\":[" +
        Repeat("0", 100) + "],\"special_storage\":[515," + Repeat("0", 81) +
        "],\"weapon_slot\":0,\"armor_slot\":-1},"
        "\"character\":{\"level_index\":4,\"level\":5,\"total_exp\":1234,\"saved_hp\":90,\"saved_max_hp\":100,"
        "\"bonus_points\":7,\"new_game_count\":1,\"spell_flags\":3,\"vn_bonus_pool\":9,"
        "\"stat_allocation\":[1,2,3,4,5,6,7]},"
        "\"story_stage\":300,"
        "\"timers\":[{\"flags\":1,\"current\":3600,\"limit\":21600000},{\"flags\":3,\"current\":-5,\"limit\":0},"
        "{\"flags\":0,\"current\":0,\"limit\":0},{\"flags\":0,\"current\":0,\"limit\":0}],"
        "\"script_variables\":[1," +
        Repeat("0", 73) + ",300," + Repeat("0", 436) +
        ",2147483648],"
        "\"glyph_selection\":{\"active\":0,\"code_index\":0,\"code\":0,\"selected\":255,\"load_failed\":0,"
        "\"seed\":0,\"table\":null},"
        "\"battle_detail\":{\"frame\":0,\"rng_frame\":42,\"player\":null,\"enemies\":[]}}\n";
    EXPECT_EQ(CaptureLine("control"), expected);
}

// The fixed line is captured before FullState runs, because both work on the same globals.
// Together they show that the script accepts a line with the conditional keys and one without the
// optional blocks.
TEST_F(HarnessStateTest, KeyOrderHoldsForTheFixedAndTheFullState) {
    FixedState();
    const CheckResult fixed = RunChecker(VN_PYTHON3, CaptureLine("frame_limit"));
    EXPECT_EQ(fixed.status, 0) << fixed.output;
    FullState();
    const std::string line = CaptureLine("control");
    const CheckResult full = RunChecker(VN_PYTHON3, line);
    EXPECT_EQ(full.status, 0) << full.output;
    // Every conditional key is there in the full state.
    for (const char* key : {"dialogue_layout", "control", "coverage_only", "ordinary_campaign_proof",
                            "diagnostic_hp", "player_hp", "player_max_hp"}) {
        EXPECT_NE(ValueOf(line, key), "<absent>") << key;
    }
}

TEST_F(HarnessStateTest, CheckerRejectsMisorderedMissingOrSpacedLines) {
    FixedState();
    const std::string line = CaptureLine("control");
    struct Case {
        const char* from;
        const char* to;
    };
    // One case each for swapped keys, a missing key, a space after a colon and a renamed key. The
    // assertion in the loop makes sure the text to replace exists; otherwise a change in the fixed
    // state would leave the line valid.
    for (const Case& c : {Case{"\"x\":0,\"y\":8", "\"y\":8,\"x\":0"}, Case{",\"yaw\":-1024", ""},
                          Case{"\"menu\":null", "\"menu\": null"}, Case{"\"exp\":0", "\"xp\":0"}}) {
        std::string bad = line;
        const size_t at = bad.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        bad.replace(at, std::strlen(c.from), c.to);
        EXPECT_EQ(RunChecker(VN_PYTHON3, bad).status, 1) << c.from;
    }
    EXPECT_EQ(RunChecker(VN_PYTHON3, line + line).status, 1);  // two lines
}

// Guards the checker itself: if a missing interpreter gave status 0, the key-order tests would
// pass without checking anything.
TEST_F(HarnessStateTest, MissingInterpreterFailsTheCheck) {
    FixedState();
    EXPECT_NE(RunChecker("/nonexistent/python3", CaptureLine("control")).status, 0);
}

TEST_F(HarnessStateTest, FullStateValues) {
    FullState();
    const std::string line = CaptureLine("control");
    struct Case {
        const char* key;
        const char* value;
    };
    for (const Case& c : {
             Case{"dialogue_layout",
                  "[{\"style\":0,\"background\":0,\"flags\":0,\"rect\":null},{\"style\":0,\"background\":0,"
                  "\"flags\":0,\"rect\":null},{\"style\":0,\"background\":0,\"flags\":0,\"rect\":null},"
                  "{\"style\":0,\"background\":0,\"flags\":0,\"rect\":null}]"},
             Case{"menu", "{\"mode\":2,\"selection\":17,\"cursor\":[1,-1]}"},
             Case{"remaining",
                  "[{\"value\":3,\"item\":null},{\"value\":256,\"item\":{\"id\":3,\"kind\":3,\"ammo\":6}},"
                  "{\"value\":513,\"item\":{\"id\":0,\"kind\":0,\"ammo\":0}},{\"value\":700,\"item\":null}]"},
             Case{"battle_detail.player",
                  "{\"vn_raw\":-65536,\"vn_max_raw\":6553600,\"atb\":9000,\"state_flags\":2147483904,"
                  "\"ammo\":5,\"vn_recovery_step\":12,\"vn_recovery_divisor\":3,\"vn_full_guard_frames\":-4,"
                  "\"action_mode\":3}"},
             Case{"enemies",
                  "[{\"type\":11,\"sub\":1,\"model_bank\":11,\"identity\":-3,\"mode\":21,\"hp\":-1,"
                  "\"hp_limit\":500,\"defense\":60001,\"core_flags\":2149580800,\"state_flags\":4294967295,"
                  "\"status_flags\":16,\"atb\":4001,\"atb_step\":31},"
                  "{\"type\":12,\"sub\":2,\"model_bank\":12,\"identity\":-6,\"mode\":22,\"hp\":-2,"
                  "\"hp_limit\":1000,\"defense\":60002,\"core_flags\":2149580800,\"state_flags\":4294967294,"
                  "\"status_flags\":32,\"atb\":4002,\"atb_step\":32}]"},
             Case{"control",
                  "{\"item_state\":-1,\"target_cycle\":4,\"target_index\":2,\"turn_slot\":-2,"
                  "\"remaining_actions\":200,\"queue_count\":3,\"range\":65534,\"bonus_points\":7,\"targets\":["
                  "{\"type\":12,\"sub\":2,\"distance\":1500,\"angle\":-30,\"aim_position\":[-200,50,14]},"
                  "{\"type\":11,\"sub\":1,\"distance\":2500,\"angle\":45,\"aim_position\":[-100,50,7]},null]}"},
             Case{"diagnostic_hp", "{\"scheduled\":2,\"applied\":1}"},
             Case{"table",
                  "{\"count\":3,\"codes\":[2,45,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"
                  "\"indices\":[1,0,1],\"keys\":[0,9,0]}"},
             Case{"seed", "31000"},
             Case{"result_phase", "true"},
             Case{"coverage_only", "true"},
             Case{"ordinary_campaign_proof", "false"},
         }) {
        // "a.b": key b inside the value of a (the actors also have a "player").
        const std::string key = c.key;
        // Splits at the first dot and looks up the second part within the first one's value. A
        // plain search for "player" would stop at the actor's "player":true, which comes earlier
        // in the line.
        const size_t dot = key.find('.');
        const std::string got =
            dot == std::string::npos ? ValueOf(line, key) : ValueOf(ValueOf(line, key.substr(0, dot)), key.substr(dot + 1));
        EXPECT_EQ(got, c.value) << c.key;
    }
}

TEST_F(HarnessStateTest, OutsideBattleThereIsNoPlayerDetailEnemyOrTarget) {
    FullState();
    // Only the battle flag is cleared; the enemies, the targets and the player's action stay in
    // memory, so the empty results must come from the flag. The frame count of 640 is still
    // printed.
    g_GameStateBlock.flags &= ~GSB_BATTLE;
    const std::string line = CaptureLine("control");
    EXPECT_EQ(ValueOf(line, "battle_detail"), "{\"frame\":640,\"rng_frame\":42,\"player\":null,\"enemies\":[]}");
    EXPECT_EQ(ValueOf(line, "range"), "null");
    EXPECT_EQ(ValueOf(line, "targets"), "[]");
}

TEST_F(HarnessStateTest, TaskListStopsAfter32Nodes) {
    FixedState();
    struct Case {
        int nodes;
        const char* truncated;
    };
    // Tests both sides of the limit: exactly 32 nodes are all listed and not truncated, and the
    // 33rd sets the mark without being listed.
    for (const Case& c : {Case{0, "false"}, Case{32, "false"}, Case{33, "true"}}) {
        GiveTasks(0, c.nodes);
        const std::string line = CaptureLine("control");
        const std::string tasks = ValueOf(line, "tasks");
        int listed = 0;
        for (size_t at = tasks.find("\"trigger\""); at != std::string::npos; at = tasks.find("\"trigger\"", at + 1))
            ++listed;
        EXPECT_EQ(listed, c.nodes > 32 ? 32 : c.nodes) << c.nodes;
        EXPECT_EQ(ValueOf(line, "truncated"), c.truncated) << c.nodes;
        if (c.nodes == 33) {
            // The last listed task must be node 31, whose flags are 31 & 1 = 1, directly followed
            // by the closing bracket.
            EXPECT_NE(tasks.find("{\"trigger\":31,\"flags\":1}]"), std::string::npos);
        }
    }
}

TEST_F(HarnessStateTest, DialogueLayoutOnlyWithTheVariableExactlyOne) {
    FixedState();
    // Drops the page of -1 that FixedState stored, then sets a style whose rectangle is printed as
    // x, y, width, height.
    g_TextboxEntries[1] = {};
    g_TextboxEntries[1].state = 2;
    g_TextboxEntries[1].style = 1;
    g_TextboxEntries[1].background = 1;
    g_TextboxEntries[1].control.flags = static_cast<int32_t>(0x80200000u);
    g_TextboxEntries[1].x = 16;
    g_TextboxEntries[1].y = 32;
    g_TextboxEntries[1].width = 288;
    g_TextboxEntries[1].height = 64;
    g_TextboxEntries[2].state = 2;
    g_TextboxEntries[2].style = 3;  // bottom styles have no rectangle
    struct Case {
        const char* value;  // null: unset
        bool shown;
    };
    // "01" and "1 " would both parse as the number 1, so these cases hold the switch to an exact
    // string match.
    for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"01", false}, Case{"1 ", false},
                          Case{"1", true}}) {
        if (c.value) setenv("VN_TEST_TEXTBOX_LAYOUT", c.value, 1);
        else unsetenv("VN_TEST_TEXTBOX_LAYOUT");
        const std::string line = CaptureLine("control");
        EXPECT_EQ(ValueOf(line, "dialogue_layout") != "<absent>", c.shown) << (c.value ? c.value : "unset");
        if (c.shown) {
            EXPECT_EQ(ValueOf(line, "dialogue_layout"),
                      "[{\"style\":0,\"background\":0,\"flags\":0,\"rect\":null},"
                      "{\"style\":1,\"background\":1,\"flags\":2149580800,\"rect\":[16,32,288,64]},"
                      "{\"style\":3,\"background\":0,\"flags\":0,\"rect\":null},"
                      "{\"style\":0,\"background\":0,\"flags\":0,\"rect\":null}]");
        }
    }
}

TEST_F(HarnessStateTest, ControlAndDiagnosticKeysOnlyWhenConfigured) {
    FullState();
    // Zero in these two values alone must remove the keys, although the battle, the action and the
    // event array remain set up. Both event names are tried, since neither may bring the keys
    // back.
    g_BootHostControlAt = 0;
    g_BootHostHealthEventCount = 0;
    for (const char* event : {"control", "frame_limit"}) {
        const std::string line = CaptureLine(event);
        for (const char* key : {"control", "coverage_only", "ordinary_campaign_proof", "diagnostic_hp"})
            EXPECT_EQ(ValueOf(line, key), "<absent>") << event << " " << key;
        // The line still ends with the battle detail.
        EXPECT_EQ(line.substr(line.size() - 4), "]}}\n") << event;
    }
}

TEST_F(HarnessStateTest, NoMenuNoPlayerStateNoTable) {
    FullState();
    g_MenuWidgetCurrentNode = nullptr;
    // The player stays in the actor list but loses its core, so the hit-point keys vanish from
    // "combat" instead of reading 0, and the range turns null although action_ still holds one.
    actors_[0].state = nullptr;
    table_.slots.count = 101;  // more positions than a record holds
    const std::string line = CaptureLine("control");
    EXPECT_EQ(ValueOf(line, "menu"), "null");
    EXPECT_EQ(ValueOf(line, "combat"), "{\"mode\":2,\"live_enemies\":0}");
    EXPECT_EQ(ValueOf(ValueOf(line, "battle_detail"), "player"), "null");
    EXPECT_EQ(ValueOf(line, "range"), "null");
    EXPECT_EQ(ValueOf(line, "table"), "null");
    // Without a current menu there is no reward list either.
    EXPECT_EQ(ValueOf(line, "remaining"), "null");
    // The player without a core is no enemy; the other two still are.
    EXPECT_EQ(ValueOf(ValueOf(line, "enemies"), "type"), "11");
    EXPECT_EQ(RunChecker(VN_PYTHON3, line).status, 0);
}

TEST_F(HarnessStateTest, RemainingListNeedsTheRewardListOfAtMostTen) {
    FullState();
    struct Case {
        int32_t mode;
        bool reward_list;
        int32_t limit;
        const char* remaining;
    };
    // The first three cases each break one condition and must give null, while a reward list with
    // a limit of 0 gives an empty array: null means no list and [] a list with nothing left. A
    // limit of 1 prints only the first of the four entries.
    for (const Case& c : {Case{1, true, 4, "null"}, Case{2, false, 4, "null"}, Case{2, true, 11, "null"},
                          Case{2, true, 0, "[]"}, Case{2, true, 1, "[{\"value\":3,\"item\":null}]"}}) {
        g_BattleModeState = c.mode;
        g_InvActiveListOverride = c.reward_list ? g_InvActiveListItems : g_SaveRuntimeState.player.ilka.inventory_items;
        g_InvOverrideSlotLimit = c.limit;
        EXPECT_EQ(ValueOf(CaptureLine("control"), "remaining"), c.remaining) << c.mode << " " << c.limit;
    }
}

}  // namespace
