// Field boot and game state: brings the console game's engine up inside the
// process once, and resets it at the start of every game run.
#include "boot/field/boot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "battle/battle.h"
#include "draw/prim_generator.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "field/harness.h"
#include "field/map_select.h"
#include "field/pad_map.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "libspu/libspu.h"
#include "lumo/gte.h"
#include "lumo/kernel.h"
#include "memcard/memcard.h"
#include "orka/orka.h"
#include "platform/audio.h"
#include "render/render.h"
#include "scene/field_sound.h"
#include "script/script.h"
#include "time/game_time.h"

Vn1GameState g_GameState;
GameStateBlock g_GameStateBlock;
int32_t g_SceneDispatchToken;
int32_t g_SceneDispatchCur;
int32_t g_ActiveDrawSlot;
uint32_t g_FrameRngCounter;
uint32_t g_GlobalFrameCounter;
RenderLightingState g_RenderLightingBlock;
DISPENV g_RenderDispEnvArray[2];
DRAWENV g_RenderDrawEnvArray[2];

// The fixed areas that Boot_InitMemoryLayout divides by offset. They are static, so pointers into
// them stay valid for the whole process and are not to be freed.
alignas(16) uint8_t g_BootWorkArea[kBootWorkAreaBytes];
alignas(16) uint8_t D_80120D08[kMainWorkAreaBytes];
alignas(16) uint8_t D_8010BD00[kRoomDataAreaBytes];
alignas(16) uint8_t g_SceneLoadScratchArea[kSceneLoadScratchBytes];

namespace {
// The shared load buffer, with room in front for the 8-byte archive view. The
// buffer itself starts on 16 bytes, which a movie's decode buffer needs.
inline constexpr size_t kStrFileDirFront = 16;
alignas(16) uint8_t s_StrFileDirArea[kStrFileDirFront + kStrFileDirBytes];
// Returns non-zero on failure, as std::atexit does; Boot_InitSystem stops the start in that case.
BootAtExitRegistrar s_atExit = [](void (*fn)()) { return std::atexit(fn); };

// std::exit runs the registered exit handlers, so an audio capture that is already registered is
// still closed when a later step of the start fails.
[[noreturn]] void FailStart(const char* message) {
    std::fputs(message, stderr);
    if (g_BootStartFailed != nullptr) g_BootStartFailed(message);
    std::exit(2);
}
// Without a sound device the player learns what was tried and how to run
// without sound, not only that it failed.
[[noreturn]] void FailAudio() {
    std::string message = "Cannot initialize host audio\n";
    const char* tried = Lumo_AudioInitFailure();
    if (tried != nullptr && *tried != '\0') message += std::string(tried) + "\n";
    message +=
        "To run without sound, set SDL_AUDIODRIVER=dummy, or use --headless with LUMO_AUDIO_CLOCK=video for a run "
        "without a window\n";
    // The text stays valid for the whole call because FailStart does not return, so the string is
    // not destroyed first.
    FailStart(message.c_str());
}
}  // namespace

uint8_t* g_StrFileDirBuffer = s_StrFileDirArea + kStrFileDirFront;
void (*g_BootStartFailed)(const char* message);

void Boot_SetAtExitRegistrarForTest(BootAtExitRegistrar registrar) { s_atExit = registrar; }

void Boot_InitSystem() {
    // Before anything of the run exists: a refused dump path writes nothing.
    if (g_BootHostActive) Boot_StartHost();
    if (g_BootHostActive && g_BootHostAudioPath != nullptr) {
        FILE* file = std::fopen(g_BootHostAudioPath, "wb");
        if (file == nullptr) FailStart("Cannot open audio capture\n");
        // The global is set before the registration because the exit handler takes no argument and
        // cannot be handed the file. If the registration fails, the file is closed here and the
        // global cleared, so that no closed handle is left behind.
        g_BootHostAudioFile = file;
        if (s_atExit(Boot_CloseHostAudioCapture) != 0) {
            std::fclose(file);
            g_BootHostAudioFile = nullptr;
            FailStart("Cannot register audio capture cleanup\n");
        }
        // Installed before Lumo_AudioInit further down, so the capture is ready when the device
        // starts.
        Lumo_AudioSetCaptureCallback(Boot_CaptureHostAudio, file);
    }
    ResetCallback();
    // Has to follow ResetCallback, which would drop a callback hooked before it.
    if (g_BootHostActive) VSyncCallbacks(0, Boot_PollHost);
    Render_ResetScene(320, 224);
    SpuInit();
    // An interactive run starts its audio device lazily (CD audio, movies);
    // only a host-driven run needs it from the start, for its audio dump and
    // its clock.
    if (g_BootHostActive && Lumo_AudioInit() < 0) FailAudio();
    InitGeom();
    // The centre of the 320 by 224 picture. InitGeom must come first, since it puts its own
    // defaults into the GTE.
    SetGeomOffset(160, 112);
    SetGeomScreen(240);
    MemCard_InitManager();
    Boot_ResetPadInput();
}

// Blanks the display while video memory is cleared and both buffers are set up. The display mask
// is still off on return, so a caller has to switch it on before a picture shows.
void Render_ResetScene(int width, int height) {
    ResetGraph(0);
    SetGraphDebug(0);
    SetDispMask(0);
    RECT all{0, 0, 1023, 512};
    ClearImage(&all, 0, 0, 1);

    // The picture drawn through draw environment N lies where display
    // environment 1 - N shows it.
    SetDefDispEnv(&g_RenderDispEnvArray[0], 0, height, width, height);
    SetDefDispEnv(&g_RenderDispEnvArray[1], 0, 0, width, height);
    SetDefDrawEnv(&g_RenderDrawEnvArray[0], 0, 0, width, height);
    SetDefDrawEnv(&g_RenderDrawEnvArray[1], 0, height, width, height);
    for (int i = 0; i < 2; ++i) {
        DISPENV& disp = g_RenderDispEnvArray[i];
        disp.screen.x = 0;
        // Starting 8 lines down, a 224-line picture ends at 232 and so sits centred in 240 lines.
        disp.screen.y = 8;
        disp.screen.h = static_cast<int16_t>(height);
        DRAWENV& draw = g_RenderDrawEnvArray[i];
        // dtd turns dithering on, and isbg makes PutDrawEnv clear the drawing area to the
        // background colour.
        draw.dtd = 1;
        draw.isbg = 1;
    }
    g_ActiveDrawSlot = 0;
    PutDispEnv(&g_RenderDispEnvArray[0]);
}

// The layout has to come first: the reset derives the bank_work pointers from voice_bank_base.
void Boot_InitGameState() {
    Boot_InitMemoryLayout();
    Asset_ResetGameState();
}

// Only sets pointers at fixed offsets into the static areas, so a repeated call gives the same
// addresses. The contents of the areas are left as they were.
void Boot_InitMemoryLayout() {
    Vn1GameState& gs = g_GameState;
    gs.bank_asset_source = g_BootWorkArea;
    gs.voice_bank_base = g_BootWorkArea + kOffVoiceBankBase;
    gs.voice_bank_base_1400 = g_BootWorkArea + kOffVoiceBankBase1400;
    gs.entity_texture_blob = g_BootWorkArea + kOffEntityTextureBlob;

    auto& rb = gs.render_buffers;
    gs.scene_object_work = D_80120D08;
    rb.ordering[0] = reinterpret_cast<OT_TYPE*>(D_80120D08 + kOffOrdering0);
    rb.ordering[1] = reinterpret_cast<OT_TYPE*>(D_80120D08 + kOffOrdering1);
    rb.load_buffers[0] = D_8010BD00;
    rb.load_buffers[1] = D_80120D08 + kOffLoadBuffer1;
    rb.load_buffers[2] = D_80120D08 + kOffLoadBuffer2;
    rb.scratch[0] = D_80120D08 + kOffScratch;
    rb.front[0] = D_80120D08 + kOffFront;
    rb.back[0] = D_80120D08 + kOffBack;
    rb.animation[0] = D_80120D08 + kOffAnimation0;
    rb.animation[1] = D_80120D08 + kOffAnimation1;
    gs.scene_process_slots = D_80120D08 + kOffSceneProcessSlots;

    gs.scene_load_scratch = g_SceneLoadScratchArea;
    g_StrFileDirBuffer = s_StrFileDirArea + kStrFileDirFront;
    gs.str_file_directory = g_StrFileDirBuffer;
    // The archive view begins 8 bytes before the buffer. With 16 bytes kept in front, that is
    // offset 8 of s_StrFileDirArea and still inside the array.
    gs.loaded_scene_archive = g_StrFileDirBuffer - 8;
}

// Resets field by field instead of clearing the whole struct, because the buffer pointers from
// Boot_InitMemoryLayout live in it and must survive. A new field that needs a start value has to
// be added here.
void Asset_ResetGameState() {
    Vn1GameState& gs = g_GameState;
    // Assigned, not or-ed in: a flag set earlier, such as the GS_SOFT_RESET of Boot_Shutdown,
    // lasts only if GS_RESET_BITS contains it.
    gs.flags = GS_RESET_BITS;
    gs.saved_state_004 = 10;
    gs.field_bg_cache_id = -1;
    gs.room_type = 2;
    gs.field_bg_cache_bank = -1;
    gs.requested_entity_bank = 11;
    gs.loaded_entity_bank = 0;
    gs.current_story_day = -1;
    gs.pending_story_day = 1;
    gs.story_day_flags = 0;
    gs.unk_00f = 0;
    gs.cd_range_read_mode = 0;
    gs.bank_state_11 = 0;
    gs.bank_state_12 = 0;
    gs.scene_area_type_backup = 0;

    gs.scene_object = RenderObjectEntity{};
    std::memset(gs.reserved_scene_object_tail, 0, sizeof gs.reserved_scene_object_tail);

    SceneAudioState& audio = gs.scene_audio;
    audio.reserved[0] = 0;
    audio.reserved[1] = 8;
    audio.banks[0] = audio.banks[1] = -1;
    audio.keys[0][0] = audio.keys[0][1] = audio.keys[1][0] = audio.keys[1][1] = -1;
    audio.pending_key = 39;
    audio.pending_bank = 13;
    audio.movie_active = 0;
    audio.movie_wide = 1;
    audio.movie_frame = -1;
    audio.movie_volume = 152;
    audio.movie_index = -1;

    gs.pending_sample_bank = -1;
    gs.pending_stream_banks[0] = gs.pending_stream_banks[1] = 0;
    gs.entity_texture_phase = 0;
    gs.scene_init_phase = 32;
    gs.scene_init_subphase = 0;
    gs.tim_load_state = 0;
    gs.cd_read_phase = 0;
    gs.cd_track_phase = 0;
    gs.cd_transition_phase = 0;
    gs.memcard_init_phase = 0;
    gs.bank_value_f6 = 48;
    gs.bank_value_f7 = 127;
    gs.bank_value_f8 = 256;
    gs.bank_value_fa = 2048;
    gs.track_volumes[0] = gs.track_volumes[1] = 127;

    // The length counts the words after the tag: colour with code, position and size.
    gs.fade_tile.tag.len = 3;
    // With the subtractive mode set below, this grey takes 32 of 255 off each colour channel,
    // which is 4 of the 31 steps of a 15-bit picture.
    gs.fade_tile.r = gs.fade_tile.g = gs.fade_tile.b = 32;
    gs.fade_tile.code = 0x62;  // semi-transparent flat rectangle
    gs.fade_tile.x = gs.fade_tile.y = 0;
    gs.fade_tile.w = 320;
    gs.fade_tile.h = 224;
    gs.fade_tpage.tag.len = 1;
    // The blend mode holds for what is drawn after it, so this packet has to reach the GPU before
    // the tile.
    gs.fade_tpage.mode = 0xE1000440;  // subtractive, drawing into the displayed area

    gs.scene_object_model = nullptr;
    gs.room_geometry_table = nullptr;
    gs.bank_asset_table = nullptr;
    gs.bank_work_base = gs.voice_bank_base;
    // The ends lie 5120 and 10240 bytes past the base. They stay null while there is no base, so
    // no offset is ever added to a null pointer.
    gs.bank_work_end = gs.voice_bank_base ? gs.voice_bank_base + 5120 : nullptr;
    gs.bank_work_far_end = gs.voice_bank_base ? gs.voice_bank_base + 10240 : nullptr;
    gs.scene_object_tables[0] = gs.scene_object_tables[1] = gs.scene_object_tables[2] = nullptr;
    gs.startup_resource_tables[0] = gs.startup_resource_tables[1] = nullptr;
    gs.startup_resource_blob = nullptr;

    for (int i = 0; i < 4; ++i) g_OrkaVoiceBankEntries[i].ids[0] = g_OrkaVoiceBankEntries[i].ids[1] = 0;
}

// Brings the subsystems back to their start state for a run. The dispatch token is cleared first,
// so only script variable 1 still carries the scene code that Boot_Shutdown stored.
void Boot_InitSubsystems() {
    g_SceneDispatchToken = 0;
    g_SceneDispatchCur = 0;
    // This clears GSB_BATTLE too, and Entity_TriggerAnimEvent reports a record as done at once
    // until that bit is set again.
    g_GameStateBlock.flags = 0;
    g_FrameRngCounter = 0;
    g_ActiveDrawSlot = 0;
    Draw_InitGpuHwRegs();
    for (int i = 0; i < 2000; ++i) Draw_FlushPrimQueue();
    Boot_BuildRenderFlagTable();
    GameTime_InitCounters();
    VSyncCallback(nullptr);
    VSyncCallback(Boot_VsyncCallback);
    Menu_SetEquipSlotIndex(0);
    Save_InitSystem();
    CdRom_InitScreenState();
    Script_InitNodePool();
    // A soft reset leaves the scene code it left in variable 1 for the run it
    // starts (it is 0 at the first start); the pool reset clears the rest.
    const uint32_t softResetScene = g_ScriptVariableBank[kScriptVarSoftResetScene];
    Entity_ResetAllPools();
    Entity_ResetStateGlobals();
    // Put back only after both entity resets, so that neither can wipe it.
    g_ScriptVariableBank[kScriptVarSoftResetScene] = softResetScene;
    g_FieldSfxQueueCount = 0;
    Menu_ConsumeEquipSlotFlag();
}

void Boot_SyncShutdown() {
    Spu_InitHardware();
    Orka_Cmd_F0();
    Orka_Cmd_F1();
    Orka_Cmd_98_9A_9C(0);
}

// Silences the sound, then leaves the state for a soft reset. The returned pointer is the global
// state itself, not a copy, and the caller must not free it.
Vn1GameState* Boot_Shutdown() {
    Orka_Cmd_D8(0);
    Orka_Cmd_F0();
    Orka_Cmd_F1();
    Spu_Shutdown();
    if (Menu_IsEquipSlotActive()) Menu_ResetEquipSlotState();
    // Must come before the next line, which overwrites the token with the title scene; the scene
    // being left would otherwise be lost.
    g_ScriptVariableBank[kScriptVarSoftResetScene] = static_cast<uint32_t>(g_SceneDispatchToken);
    g_SceneDispatchToken = SCENE_CODE_TITLE;
    g_GameState.flags |= GS_SOFT_RESET;
    return &g_GameState;
}

// Resets the pad input and nothing else; the card manager is started in Boot_InitSystem.
void Boot_InitMemCard() { Boot_ResetPadInput(); }

// GTE control registers 13-15 hold the background colour with 4096 as full strength, hence the
// factor 16: 128 becomes 2048, one half. The light matrix is zeroed in the struct only, and the
// GTE keeps its own until it is loaded again.
void Boot_SetBackColor(RenderLightingState* lighting, int r, int g, int b) {
    Lumo_GteCtrlWrite(13, static_cast<unsigned>(r * 16));
    Lumo_GteCtrlWrite(14, static_cast<unsigned>(g * 16));
    Lumo_GteCtrlWrite(15, static_cast<unsigned>(b * 16));
    std::memset(lighting->light.m, 0, sizeof lighting->light.m);
}

// Each light owns one column of the colour matrix, with red, green and blue as its rows. An index
// outside 0-2 has no column and is ignored.
void Boot_SetLightColor(RenderLightingState* lighting, int index, int r, int g, int b) {
    if (index < 0 || index > 2) return;
    MATRIX& color = lighting->color;
    color.m[0][index] = static_cast<int16_t>(r);
    color.m[1][index] = static_cast<int16_t>(g);
    color.m[2][index] = static_cast<int16_t>(b);
    lighting->light_colors[index][0] = static_cast<uint8_t>(r);
    lighting->light_colors[index][1] = static_cast<uint8_t>(g);
    lighting->light_colors[index][2] = static_cast<uint8_t>(b);
    // Five words: the nine halfwords of the matrix in row order, then the pad.
    const int16_t h[10] = {color.m[0][0], color.m[0][1], color.m[0][2], color.m[1][0], color.m[1][1],
                           color.m[1][2], color.m[2][0], color.m[2][1], color.m[2][2], color.pad};
    // Registers 16-20 take two halfwords each, the first in the low half: 0x0010 and 0x0020 give
    // 0x00200010. The casts through uint16_t stop a negative value from spreading its sign over
    // the upper half. All nine entries are sent, so the other two lights are rewritten from the
    // struct as well.
    for (unsigned w = 0; w < 5; ++w) {
        const uint32_t lo = static_cast<uint16_t>(h[2 * w]);
        const uint32_t hi = static_cast<uint16_t>(h[2 * w + 1]);
        Lumo_GteCtrlWrite(16 + w, lo | hi << 16);
    }
}
