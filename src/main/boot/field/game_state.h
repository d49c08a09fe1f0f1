// The engine's two global records: the run-wide game state `Vn1GameState`
// and the field mode flags `GameStateBlock`, with the scene dispatch globals
// and the fixed work areas the engine carves at run start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "render/render_object.h"

// Field mode flags (`g_GameStateBlock.flags`).
enum : uint32_t {
    GSB_PAUSED = 0x1,
    GSB_BATTLE = 0x2,
    GSB_MENU_OVER_FIELD = 0x4,
    GSB_PAUSE_BEGAN = 0x10,
    GSB_PAUSE_ENDED = 0x20,
    GSB_BETWEEN_SCENES = 0x40,
    GSB_PROCESSES_READY = 0x80,
    GSB_SCRIPTS_FROZEN = 0x100,
    GSB_HELD_800 = 0x800,
    GSB_HELD_1000 = 0x1000,
    GSB_SCENE_CHANGE = 0x2000,
    GSB_NO_PAD_FRAME = 0x4000,
    GSB_BOOT_DISPLAY_COMBO = 0x10000,
};

// Run-wide flags (`g_GameState.flags`) used by the boot and the frame loop.
enum : uint32_t {
    GS_RESET_BITS = 0x3,
    GS_SCENE_EXITED = 0x2,
    GS_SOFT_RESET = 0x100,
    GS_MOVIE_OWNS_DISPLAY = 0x200,
    GS_ROOM_START_CLEARS = 0x400,
    GS_SCENE_RESTART = 0x800,
    GS_NO_SOFT_RESET = 0x4000,
    GS_PAUSE_BLOCKED = 0x8000,
    GS_SECOND_MESSAGE_BLOCK = 0x40000000,
};

// The title scene's code.
inline constexpr int32_t SCENE_CODE_TITLE = static_cast<int32_t>(0xA9400048u);

struct GameStateBlock {
    uint32_t flags;
    uint32_t reserved;
    uint32_t reserved_tail[2];
};
static_assert(sizeof(GameStateBlock) == 16);

struct SceneAudioState {
    uint8_t reserved[2];
    int8_t banks[2];
    int8_t keys[2][2];
    int8_t pending_key;
    int8_t pending_bank;
    uint8_t movie_active;  // a movie is drawing when 2 or more
    int8_t movie_wide;
    int16_t movie_frame;
    uint8_t movie_volume;
    int8_t movie_index;
};
static_assert(sizeof(SceneAudioState) == 16);

// Full-screen fade primitive: a flat semi-transparent rectangle (3 words).
struct FadeTile {
    P_TAG tag;
    uint8_t r, g, b, code;
    int16_t x, y;
    uint16_t w, h;
};

// Draw-mode packet for the fade: one 64-bit command unit.
struct FadeTpage {
    P_TAG tag;
    uint64_t mode;
};

struct Vn1GameState {
    uint32_t flags;
    uint16_t saved_state_004;
    int16_t field_bg_cache_id;
    uint8_t room_type;
    int8_t field_bg_cache_bank;
    uint8_t requested_entity_bank;
    uint8_t loaded_entity_bank;
    int8_t current_story_day;
    int8_t pending_story_day;
    uint8_t story_day_flags;
    uint8_t unk_00f;
    uint8_t cd_range_read_mode;
    uint8_t bank_state_11;
    uint8_t bank_state_12;
    uint8_t scene_area_type_backup;
    RenderObjectEntity scene_object;
    uint8_t reserved_scene_object_tail[8];
    SceneAudioState scene_audio;
    int16_t pending_sample_bank;
    uint8_t pending_stream_banks[2];
    uint8_t entity_texture_phase;
    uint8_t scene_init_phase;
    uint8_t scene_init_subphase;
    uint8_t tim_load_state;
    uint8_t cd_read_phase;
    uint8_t cd_track_phase;
    uint8_t cd_transition_phase;
    uint8_t cd_range_state;
    uint8_t memcard_init_phase;
    uint8_t display_list_modes;
    uint8_t bank_value_f6;
    uint8_t bank_value_f7;
    uint16_t bank_value_f8;
    uint16_t bank_value_fa;
    uint8_t unk_0fc[2];
    uint8_t track_volumes[2];
    uint32_t vn_image_base_lba;
    FadeTile fade_tile;
    FadeTpage fade_tpage;
    void* scene_object_model;
    void* room_geometry_table;
    void* bank_asset_table;
    uint8_t* bank_work_base;
    uint8_t* bank_work_end;
    union {
        struct {
            uint8_t* bank_work_far_end;
            void* scene_object_tables[3];
        };
        void* sound_table_handles[4];
    };
    void* startup_resource_tables[2];
    uint8_t* startup_resource_blob;
    void* bank_asset_source;
    uint8_t* voice_bank_base;
    uint8_t* voice_bank_base_1400;
    void* entity_texture_blob;
    uint8_t* scene_object_work;
    struct {
        OT_TYPE* ordering[2];
        uint8_t* load_buffers[3];
        uint8_t* scratch[1];
        uint8_t* front[1];
        uint8_t* back[1];
        uint8_t* animation[2];
    } render_buffers;
    void* scene_process_slots;
    void* loaded_scene_archive;
    uint8_t* str_file_directory;
    uint8_t* scene_load_scratch;
    void* bank_slots[10];
    void* bank_rows[10][48];
    uint32_t bank_reset_940;
    void* bank_reset_944;
    void* bank_reset_948;
    union {
        void* bank_reset_94c;
        void* geometry_state;
    };
    union {
        void* field_resource_slots[3];
        struct {
            void* bank_reset_950[2];
            void* bank_reset_958;
        };
    };
    uint32_t geometry_disk_bytes;
    int32_t geometry_disk_entry_offset;
    uint32_t task_data_bytes;  // bytes from `bank_reset_948` to the end of the room block
};
static_assert(sizeof(Vn1GameState::render_buffers) == 10 * sizeof(void*));
static_assert(offsetof(Vn1GameState, scene_object) % alignof(void*) == 0);

struct RenderLightingState {
    MATRIX light;  // light direction matrix
    MATRIX color;  // light colour matrix, one column per light
    uint8_t light_colors[3][4];
};
static_assert(sizeof(RenderLightingState) == 76);

extern Vn1GameState g_GameState;
extern GameStateBlock g_GameStateBlock;
extern int32_t g_SceneDispatchToken;
extern int32_t g_SceneDispatchCur;
extern int32_t g_ActiveDrawSlot;
extern uint32_t g_FrameRngCounter;
extern uint32_t g_GlobalFrameCounter;
extern RenderLightingState g_RenderLightingBlock;
extern DISPENV g_RenderDispEnvArray[2];
extern DRAWENV g_RenderDrawEnvArray[2];

// The console's fixed memory map, kept as static areas.
inline constexpr size_t kBootWorkAreaBytes = 131072;
inline constexpr size_t kMainWorkAreaBytes = 2097152;
inline constexpr size_t kRoomDataAreaBytes = 8388608;
inline constexpr size_t kSceneLoadScratchBytes = 131072;
// The shared load buffer (title data, movie data, streamed file directory):
// the largest range read into it is 256 sectors, and the room archive view
// starts 8 bytes before it.
inline constexpr size_t kStrFileDirBytes = 256 * 2048;
// Bytes of the loaded room archive (`loaded_scene_archive`), which spans the
// 8 bytes in front of the load buffer and the buffer itself.
inline constexpr size_t kLoadedSceneArchiveBytes = kStrFileDirBytes + 8;

extern uint8_t g_BootWorkArea[kBootWorkAreaBytes];
extern uint8_t D_80120D08[kMainWorkAreaBytes];
extern uint8_t D_8010BD00[kRoomDataAreaBytes];
extern uint8_t g_SceneLoadScratchArea[kSceneLoadScratchBytes];
extern uint8_t* g_StrFileDirBuffer;

// Offsets of the carved work-area pointers.
inline constexpr size_t kOffVoiceBankBase = 6144;
inline constexpr size_t kOffVoiceBankBase1400 = 24576;
inline constexpr size_t kOffEntityTextureBlob = 81920;
inline constexpr size_t kOffOrdering0 = 14640;
inline constexpr size_t kOffOrdering1 = 80176;
inline constexpr size_t kOffLoadBuffer1 = 145712;
inline constexpr size_t kOffLoadBuffer2 = 164136;
inline constexpr size_t kOffScratch = 182560;
inline constexpr size_t kOffFront = 771360;
inline constexpr size_t kOffBack = 787744;
inline constexpr size_t kOffAnimation0 = 804128;
inline constexpr size_t kOffAnimation1 = 861472;
inline constexpr size_t kOffSceneProcessSlots = 918816;
inline constexpr int kOrderingTableEntries = 4096;
static_assert(kOffOrdering1 - kOffOrdering0 == kOrderingTableEntries * sizeof(OT_TYPE));
static_assert(kOffLoadBuffer1 - kOffOrdering1 == kOrderingTableEntries * sizeof(OT_TYPE));
