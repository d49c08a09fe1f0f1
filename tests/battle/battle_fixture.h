// A battle room for the encounter flow's tests: actors taken from the real
// actor pool (the player as type 0 with the real battle record, enemies of
// type 1 with cores from the enemy slots or the room's own blocks), the real
// process manager over the fixture's slot banks, the real random generator,
// the resident sound table of the fixture (every effect played is recorded by
// id), the real bag, and the recording fakes of the later battle parts, the
// menus, the renderer and the mod host.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "fieldfx/fieldfx.h"
#include "item/inventory.h"
#include "libetc/libetc.h"
#include "menu/input_queue.h"
#include "menu/save_state.h"
#include "pm/process_manager.h"
#include "fakes/battle_parts_fake.h"
#include "fakes/menu_fake.h"
#include "fakes/mods_fake.h"
#include "fakes/orka_fake.h"
#include "fakes/render_fake.h"
#include "battle/sound_archive.h"

namespace battletest {

inline constexpr int kPlayerType = 0;
inline constexpr int kEnemyType = 1;
inline constexpr int kDefaultLastFrame = 20;
inline constexpr int kFirstSoundId = 1100;
inline constexpr int kSoundIds = 100;

// Every battle global back to what a fresh process holds.
inline void ResetBattleGlobals() {
    g_ActiveActor = nullptr;
    g_BattleModeState = 0;
    g_BattleSuspendedModeState = 0;
    g_BattleStepIndex = 0;
    g_BattleEndTimer = 0;
    g_BattleFrameCounter = 0;
    g_BattleEnemyEscapeFlag = 0;
    g_BattleGaugeCapLatch = 0;
    g_BattleLiveEnemyCount = 0;
    g_BattleEnemyHoldTimer = 0;
    g_BattleExpReward = 0;
    g_BattleVnBonusReward = 0;
    for (BattleRewardSlot& r : g_BattleRewardSlots) r = BattleRewardSlot{};
    g_BattleItemMenuState = 0;
    g_BattleActiveTurnSlot = 0;
    g_BattleRemainingActions = 0;
    g_BattleSlotCancelPending = 0;
    std::memset(g_BattleTargetList, 0, sizeof g_BattleTargetList);
    g_BattleTargetCount = 0;
    g_BattleTargetIndex = 0;
    g_BattleTargetCycleMode = 0;
    g_BattlePendingCommand = 0;
    std::memset(g_BattleActionActors, 0, sizeof g_BattleActionActors);
    g_BattleActionActorCount = 0;
    g_BattleAttackPmSlot = g_BattleImpactPmSlot = g_BattleEffectPmSlot = g_BattleAilmentPmSlot = -1;
    g_BattleHitPending = 0;
    g_BattleHitTimer = 0;
    g_BattlePlayerAimHeight = 0;
    g_BattlePendingEnemySpawn = nullptr;
    g_BattleHitActionPending = 0;
    g_BattleHitActionMode = 0;
    g_BattleHitActionSubmode = 0;
    g_BattleHitActionParam = 0;
    g_BattleScanPanel = BattleScanPanel{};
    g_BattleSaveOverlayActive = 0;
    g_MenuFrameCommand = 0;
    g_EntityInstanceCounter = 0;
    std::memset(g_BattleActionQueue, 0, sizeof g_BattleActionQueue);
    g_BattleActionQueueCount = 0;
    g_BattleActionIndex = 0;
    std::memset(g_BattleEnemySlots, 0, sizeof g_BattleEnemySlots);
    g_IlkaBattleState = IlkaBattleState{};
    g_SavedBattleStateTail = BattleAction{};
    g_BattleEquipStateBlock = BattleAttributes{};
    g_BattleStatusPanelSlot = 0;
    g_BattleAttackAnimFrame = 0;
    g_BattleSpritePrimCountdown = 0;
}

// A process class that records what is sent to it and how it is stopped.
struct RecordedClass {
    static inline std::vector<std::string> calls;
    static inline const PmCommand table = {
        nullptr,
        [](PmSlotHeader* h) { calls.push_back("initialize " + std::to_string(h->command)); },
        [](PmSlotHeader* h, int32_t op, int32_t a0, intptr_t a1, intptr_t, intptr_t) {
            calls.push_back("send " + std::to_string(h->command) + " " + std::to_string(op) + "," +
                            std::to_string(a0) + "," + std::to_string(a1));
            return 0;
        },
        nullptr,
        nullptr,
        [](PmSlotHeader* h) {
            calls.push_back("stop " + std::to_string(h->command));
            return 0;
        },
        nullptr,
    };
};

class BattleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_handlers_, g_PmCmdHandlerArray, sizeof saved_handlers_);
        std::memcpy(saved_programs_, g_FieldFxTaskPrograms, sizeof saved_programs_);
        Arrange();
    }

    // A fresh battle room; a test with a table of cases starts each case here.
    void Arrange() {
        ResetWorld();
        used_ = 0;
        sounds_.clear();
        fades_.clear();
        menu_buffers_.clear();
        menu_result_ = 0;
        ResetBattleGlobals();
        fakes::ClearLog();
        RecordedClass::calls.clear();

        // Every action of the player's and the enemies' types exists and
        // runs kDefaultLastFrame + 1 frames unless a test says otherwise.
        for (int t : {kPlayerType, kEnemyType}) {
            for (int a = 0; a < kActorActionCount; ++a) {
                sequences_[t][a] = {0, 0, uint8_t(kDefaultLastFrame + 1), 0};
                g_GameState.bank_rows[t][a] = sequences_[t][a].data();
            }
        }

        BuildSoundTable(kSoundIds);
        ON_CALL(orka_, Orka_Cmd_24(::testing::_, ::testing::_, ::testing::_, ::testing::_))
            .WillByDefault([this](void* record, uint32_t, int32_t, int32_t) {
                uint16_t id;
                std::memcpy(&id, record, 2);
                sounds_.push_back(id);
                return 0;
            });

        // The menu frame answers what the test says.
        ON_CALL(menu_, Menu_RunFrameWithArg(::testing::_)).WillByDefault([this](BattleAction* out) {
            menu_buffers_.push_back(out);
            return menu_result_;
        });
        ON_CALL(render_, Anim_SetInterpRate(::testing::_, ::testing::_))
            .WillByDefault([this](RenderObjectEntity* obj, int32_t frames) {
                fades_.push_back({obj, frames});
                return 0;
            });

        // The process manager over the fixture's banks, with a recording
        // class at room class 20 (a primary slot), at 70 (a secondary one) and
        // as the task class (program 105).
        for (auto& h : g_PmCmdHandlerArray) h = nullptr;
        g_PmCmdHandlerArray[20] = &RecordedClass::table;
        g_PmCmdHandlerArray[70] = &RecordedClass::table;
        g_PmCmdHandlerArray[kPmTaskClass] = &RecordedClass::table;
        g_FieldFxTaskPrograms[105 - kPmTaskClass] = &program_;
        g_PmTables.handlers = g_PmCmdHandlerArray;
        g_GameState.scene_process_slots = &banks_;
        Pm_InitScene();
        // The effect textures the preparation asks for (run-wide flag 0x8)
        // were loaded by the battle entry.
        g_GameState.flags &= ~GS_PROCESSES_PREPARED;

        // Both draw buffers' ordering tables.
        g_GameState.render_buffers.ordering[0] = ordering_[0].data();
        g_GameState.render_buffers.ordering[1] = ordering_[1].data();

        // The bag: ten slots, nothing equipped.
        g_SaveRuntimeState.player.ilka.inventory_slot_count = 10;
        g_SaveRuntimeState.player.ilka.equipped_weapon_slot = -1;
        g_SaveRuntimeState.player.ilka.equipped_armor_slot = -1;
        Inv_SelectActiveList(0);
    }

    void TearDown() override {
        std::memcpy(g_PmCmdHandlerArray, saved_handlers_, sizeof saved_handlers_);
        std::memcpy(g_FieldFxTaskPrograms, saved_programs_, sizeof saved_programs_);
        ResetWorld();
        ResetBattleGlobals();
    }

    static void ResetWorld() {
        std::memset(static_cast<void*>(g_EntityPool), 0, sizeof g_EntityPool);
        g_FieldActorListHead = nullptr;
        g_PlayerEntity = nullptr;
        std::memset(static_cast<void*>(&g_GameState), 0, sizeof g_GameState);
        g_GameStateBlock = GameStateBlock{};
        g_PmTables = PmTables{};
        std::memset(static_cast<void*>(&g_SaveRuntimeState), 0, sizeof g_SaveRuntimeState);
        g_FieldMoveLock = 0;
        g_FieldPadPressed = 0;
        g_FrameRngCounter = 0;
        g_ActiveDrawSlot = 0;
        g_MenuItemSelectFlag = 0;
        g_InvActiveListOverride = nullptr;
        Lumo_Srand(0);
    }

    // An actor of `type` from the pool, appended to the field list.
    FieldActor* Actor(int type) {
        FieldActor* a = &g_EntityPool[used_++];
        std::memset(static_cast<void*>(a), 0, sizeof *a);
        a->type_id = uint8_t(type);
        a->anim_step = 65536;
        FieldActor** link = &g_FieldActorListHead;
        while (*link) {
            a->prev = *link;
            link = &(*link)->next;
        }
        *link = a;
        return a;
    }

    // The player actor with the real battle record, as a map load binds it:
    // HP 100/100, energy 3.0 of 5.0, the default idle action.
    FieldActor* Player() {
        FieldActor* p = Actor(kPlayerType);
        g_PlayerEntity = p;
        Save_InitSystem();
        Battle_InitEquipLists(&p->state);
        Combatant& c = Core();
        c.curHP = c.hpMirror = c.maxHP = 100;
        c.currentVn = 3 << 16;
        c.maxVn = 5 << 16;
        bones_[0].translation[1] = 900;
        p->render_object.matrices = bones_;
        return p;
    }
    // An enemy with a core from the enemy slots.
    FieldActor* Enemy(uint32_t flags = 0) {
        FieldActor* e = Actor(kEnemyType);
        e->flags = flags;
        Entity_AllocSlot(e);
        return e;
    }
    static Combatant& Core() { return *AsCombatant(g_PlayerEntity->state); }
    static EnemyCombatant& CoreOf(FieldActor* a) { return *AsEnemyCombatant(a->state); }

    // Action `action` of `type` runs last + 1 frames.
    void SetLastFrame(int type, int action, int last) { sequences_[type][action][2] = uint8_t(last + 1); }
    // Puts the actor's animation at whole frame `frame` (previous frame one
    // below).
    static void AtFrame(FieldActor* a, int frame) {
        a->anim.fixed = frame << 16;
        a->anim_prev = (frame - 1) << 16;
    }
    // The animation has ended: its last frame was shown.
    static void Ended(FieldActor* a) {
        a->anim.fixed = a->action << 16;
        a->anim_prev = a->action << 16;
    }

    // Starts a battle as the battle entry does and lets the gauges run.
    void StartBattle(int corner = 0) {
        g_GameStateBlock.flags |= GSB_BATTLE;
        Battle_StartEncounter(corner);
        Script_SignalExit();
        g_FieldMoveLock |= 0x10;  // as a confusion sets it during the battle
    }
    // One field frame of the battle, when the battle bit asks for it.
    void Frame() {
        if (g_GameStateBlock.flags & GSB_BATTLE) Battle_Update();
        ++g_FrameRngCounter;
    }

    // What ended a battle: its code, the battle bit clear, the contact
    // callback the field's type table gives the player.
    // (The write-back is counted in the log since it was last cleared.)
    void ExpectEnded(int32_t code) {
        EXPECT_EQ(g_BattleModeState, code);
        EXPECT_EQ(g_GameStateBlock.flags & GSB_BATTLE, 0u);
        EXPECT_EQ(g_FieldMoveLock & 0x10, 0u);
        EXPECT_EQ(g_PlayerEntity->contact_callback, g_FieldActorTypeCallbacks[0].contact);
        EXPECT_TRUE(g_GameState.story_day_flags & 0x2);
        EXPECT_EQ(g_BattleLiveEnemyCount, 0);
        EXPECT_EQ(g_EntityInstanceCounter, 0);
        EXPECT_EQ(fakes::LogOnly({"BattleCmd_SyncActiveAmmo"}).size(), 1u);
    }
    // The fade lengths started on `obj`, in order.
    std::vector<int32_t> FadesOf(const RenderObjectEntity* obj) const {
        std::vector<int32_t> out;
        for (const auto& [o, frames] : fades_)
            if (o == obj) out.push_back(frames);
        return out;
    }
    // A slot running the recording class `id`.
    static int32_t StartRecordedProcess(uint32_t id) { return Scene_LoadRoomAssets(id, nullptr); }

    // The resident sound table: `count` effects from 1100 on, each record
    // holding its own id so that what played can be told from the record.
    void BuildSoundTable(int count) {
        BuildSoundArchive(sound_table_, kResidentSoundTableBytes, kFirstSoundId, count);
        g_GameState.sound_table_handles[0] = sound_table_.data();
    }

    ::testing::NiceMock<fakes::OrkaMock> orka_;
    ::testing::NiceMock<fakes::MenuMock> menu_;
    ::testing::NiceMock<fakes::RenderMock> render_;
    std::vector<uint16_t> sounds_;
    std::vector<BattleAction*> menu_buffers_;
    std::vector<std::pair<RenderObjectEntity*, int32_t>> fades_;
    int32_t menu_result_ = 0;
    int used_ = 0;
    std::array<std::array<uint8_t, 4>, kActorActionCount> sequences_[2]{};
    std::vector<uint8_t> sound_table_;
    RenderMatrix bones_[2]{};
    alignas(16) static inline PmSlotBanks banks_;
    static inline std::array<OT_TYPE, kOrderingTableEntries> ordering_[2];
    const FieldFxTaskProgram program_{};
    const PmCommand* saved_handlers_[kPmHandlerCount];
    const FieldFxTaskProgram* saved_programs_[kFieldFxTaskProgramCount];
};

}  // namespace battletest
