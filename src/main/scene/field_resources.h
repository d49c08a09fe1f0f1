// Player banks, story-day scene object and field resources: stepped loaders
// (1 busy, 0 done, -1 error).
#pragma once

#include <cstdint>

// Flags of g_GameState used by these loaders.
enum : uint32_t {
    GS_FIELD_RESOURCES = 0x1,
    GS_BATTLE_REBUILD = 0x20000,
    GS_BATTLE_REBUILD_READY = 0x40000,
    GS_BATTLE_REBUILD_RESUMED = 0x80000,
    GS_PLAYER_BANK_RELOAD = 0x200000,
};

// story_day_flags bits.
enum : uint8_t {
    STORY_DAY_TEXTURES = 0x1,
    STORY_DAY_MODEL = 0x2,
    STORY_DAY_COSTUME_GROUP = 0x4,
};

struct FieldModelBinding;
// `scene_object_model` as the field resources found it and the bytes from it
// to the end of their block (the model check reads no further); a model put
// there without a count is checked against 0 bytes.
extern FieldModelBinding g_SceneObjectModelBinding;

int Scene_LoadEntityTexture();
int Scene_SetStoryDay(int32_t day);  // 1..8, or -1 for the pending day
int Scene_LoadEntityTextures();
// Rebuilds the player's model for battle (state in scene_init_phase, from
// 0x20); `resume` swaps to the battle bank, 0 restores the saved bank.
int Scene_InitEntityPlayer(int32_t resume);
// Draws the story-day scene object while it loads: 0.
int Scene_UpdateBgDraw();
// Reloads the field resources while GS_FIELD_RESOURCES is set: 0, or -1 when
// a read kept failing or a range does not fit its buffer (the flag stays set,
// so the next call starts over).
int Scene_LoadFieldBg();
