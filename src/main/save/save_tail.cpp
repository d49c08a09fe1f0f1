// The save tail: what a save needs beyond the game record (script variables,
// scene code, field flags, part of the game state, the player's battle state),
// written after the record through the byte cursor g_SaveIoCursor.
//
// The battle state's two pointers are stored as the console addresses of the
// only records they may point at, so a tail stays valid across runs; a pointer
// to anything else cannot be saved.

#include <cstring>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "field/movement.h"
#include "host/vn_hooks.h"
#include "render/camera.h"
#include "save/save.h"
#include "script/script.h"

namespace {

constexpr int32_t kVariableBytes = kScriptVariableCount * 4;
constexpr int32_t kBattleHeadWords = 7;    // words 0 to 6
constexpr int32_t kBattleBodyFirst = 8;    // words 8 to 26
constexpr int32_t kBattleBodyWords = 19;
constexpr int32_t kGameStateFirstByte = 4;  // bytes 4 to 11, the story days and their flags
constexpr int32_t kGameStateBytes = 11;

static_assert(kSaveTailVariables + kVariableBytes == kSaveTailMoveLock);
static_assert(kSaveTailBattleWords + 4 * (kBattleHeadWords + kBattleBodyWords) == kSaveTailActionMarker);
static_assert(kSaveTailGameState + kGameStateBytes == kSaveTailFadeMode);
static_assert(kSaveTailAttributesMarker + 4 == kSaveTailWeaponAction);
static_assert(kSaveTailWeaponAction + int32_t(sizeof(BattleAction)) == kSaveTailArmour);
static_assert(kSaveTailArmour + int32_t(sizeof(BattleAttributes)) == kSaveTailSize);
// The tail's game-state bytes run from saved_state_004 to story_day_flags.
static_assert(offsetof(Vn1GameState, saved_state_004) == kGameStateFirstByte);
static_assert(offsetof(Vn1GameState, current_story_day) == kGameStateFirstByte + kSaveTailStoryDays - kSaveTailGameState);
static_assert(offsetof(Vn1GameState, story_day_flags) ==
              kGameStateFirstByte + kSaveTailStoryDayFlags - kSaveTailGameState);

uint8_t* GameStateBytes() { return reinterpret_cast<uint8_t*>(&g_GameState) + kGameStateFirstByte; }

void Put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

uint32_t Get32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

}  // namespace

int Save_SerializeTailData() {
    const IlkaBattleState& battle = g_IlkaBattleState;
    if (battle.action != nullptr && battle.action != &g_SavedBattleStateTail) return -1;
    if (battle.attributes != nullptr && battle.attributes != &g_BattleEquipStateBlock) return -1;

    uint8_t* t = g_SaveIoCursor;
    std::memcpy(t + kSaveTailVariables, g_ScriptVariableBank, kVariableBytes);
    Put32(t + kSaveTailMoveLock, g_FieldMoveLock);
    Put32(t + kSaveTailSceneCode, uint32_t(g_SceneDispatchToken));
    Put32(t + kSaveTailFieldFlags, g_GameStateBlock.flags);
    std::memcpy(t + kSaveTailGameState, GameStateBytes(), kGameStateBytes);
    t[kSaveTailFadeMode] = g_GeomScroll.position.tint.fadeMode;
    std::memcpy(t + kSaveTailBattleWords, &battle.words[0], 4 * kBattleHeadWords);
    std::memcpy(t + kSaveTailBattleWords + 4 * kBattleHeadWords, &battle.words[kBattleBodyFirst],
                4 * kBattleBodyWords);
    Put32(t + kSaveTailActionMarker, battle.action != nullptr ? kSaveActionMarker : 0);
    Put32(t + kSaveTailAttributesMarker, battle.attributes != nullptr ? kSaveAttributesMarker : 0);
    std::memcpy(t + kSaveTailWeaponAction, &g_SavedBattleStateTail, sizeof g_SavedBattleStateTail);
    std::memcpy(t + kSaveTailArmour, &g_BattleEquipStateBlock, sizeof g_BattleEquipStateBlock);
    g_SaveIoCursor += kSaveTailSize;
    return 0;
}

int Save_DeserializeTail() {
    const uint8_t* t = g_SaveIoCursor;
    const uint32_t action = Get32(t + kSaveTailActionMarker);
    const uint32_t attributes = Get32(t + kSaveTailAttributesMarker);
    // Checked before anything is touched: a refused tail leaves the game as it was.
    if (action != 0 && action != kSaveActionMarker) return -1;
    if (attributes != 0 && attributes != kSaveAttributesMarker) return -1;

    std::memcpy(g_ScriptVariableBank, t + kSaveTailVariables, kVariableBytes);
    g_SceneDispatchToken = int32_t(Get32(t + kSaveTailSceneCode));
    std::memcpy(GameStateBytes(), t + kSaveTailGameState, kGameStateBytes);
    g_GeomScroll.position.tint.fadeMode = t[kSaveTailFadeMode];

    IlkaBattleState& battle = g_IlkaBattleState;
    std::memset(&battle.words[kBattleHeadWords], 0, sizeof battle.words - 4 * kBattleHeadWords);
    std::memcpy(&battle.words[0], t + kSaveTailBattleWords, 4 * kBattleHeadWords);
    std::memcpy(&battle.words[kBattleBodyFirst], t + kSaveTailBattleWords + 4 * kBattleHeadWords,
                4 * kBattleBodyWords);
    battle.action = action != 0 ? &g_SavedBattleStateTail : nullptr;
    battle.attributes = attributes != 0 ? &g_BattleEquipStateBlock : nullptr;
    std::memcpy(&g_SavedBattleStateTail, t + kSaveTailWeaponAction, sizeof g_SavedBattleStateTail);
    std::memcpy(&g_BattleEquipStateBlock, t + kSaveTailArmour, sizeof g_BattleEquipStateBlock);

    // A battle running, a grab and the like do not survive a load.
    g_GameStateBlock.flags = Get32(t + kSaveTailFieldFlags) & ~kSaveRestoreFieldFlagsCleared;
    g_FieldMoveLock = Get32(t + kSaveTailMoveLock) & ~kSaveRestoreMoveLockCleared;
    g_SaveIoCursor += kSaveTailSize;
    return 0;
}

int Save_SerializeTail() {
    if (vn_hook_dispatch(VN_HOOK_SAVE_WRITE, g_MemCardFileBuffer) < 0) return -1;
    return Save_SerializeTailData();
}
