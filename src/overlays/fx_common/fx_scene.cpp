/*
 * Starts the travel map, gives it screen fades, positional sound and caption pages while it runs,
 * and picks the scene that follows. FxCommon_InitScene drives the start:
 * FxCommon_SelectRoomVariant turns script variables into a start mode and loads two blocks from
 * the data image, ValidateBlocks checks them, and only then are state, lighting, captions,
 * destinations, scene graph and camera set up. The blocks are read in place through s_models,
 * s_city, g_FxCommonPathTable and TextureEntry, so the room data area must stay untouched
 * meanwhile. FxCommon_EndSequence closes the map by choosing the next scene, blanking the screen
 * and winding down the music.
 */
#include "fx_common/fx_scene.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "draw/textbox.h"
#include "fx_common/fx_camera.h"
#include "fx_common/fx_destinations.h"
#include "fx_common/fx_frame.h"
#include "fx_common/fx_graph.h"
#include "fx_common/fx_models.h"
#include "fx_common/fx_nodes.h"
#include "fx_common/fx_scene_state.h"
#include "fx_common/fx_scene_tables.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "math/geometry.h"
#include "orka/orka.h"
#include "render/camera.h"
#include "render/floor_layout.h"
#include "render/textbox_font.h"
#include "scene/field_sound.h"
#include "script/script.h"

namespace {

// Data-image entries of the scene's blocks.
constexpr int kTextureFirst = 76;
// A block runs from its own sector-table entry to the next one: 77 ends the texture block and
// starts the night models, 78 ends those and starts the day models.
constexpr int kNightModelFirst = 77;
constexpr int kDayModelFirst = 78;
// The limit per block: 128 sectors of 2048 bytes are 262144 bytes, and the model block starts that
// far into the area whatever the texture block's real size.
constexpr uint32_t kMaxSectors = 128;
constexpr uint32_t kSectorBytes = 2048;
constexpr uint32_t kBlockBytes = kMaxSectors * kSectorBytes;

// Texture-block entries: the two message blocks, the path table, the sound
// table; model-block entries: the model resource and the city.
enum { kMessages = 0, kAltMessages = 1, kPaths = 2, kSounds = 3, kTextureEntries = 4 };
enum { kModels = 0, kCity = 1, kModelEntries = 2 };
constexpr uint32_t kModelKinds = 85;

constexpr uint32_t kNightBit = 0x2000;
constexpr int32_t kSoundProjection = 768;
constexpr int32_t kSceneOffsetX = 160, kSceneOffsetY = 120;  // as the display set-up leaves them

// Both blocks live in the room data area: the map runs between rooms, and
// the field loads its room afresh after it. Keeping them in a work area also
// lets the sound driver's lookup know how far the sound table may reach.
uint8_t* TextureBlock() { return D_8010BD00; }
uint8_t* ModelBlock() { return D_8010BD00 + kBlockBytes; }
static_assert(2 * kBlockBytes <= kRoomDataAreaBytes);

int DefaultRead(uint32_t sector, void* destination, uint32_t count) {
    return CdRom_ReadSectorsFromLba(sector, destination, count);
}
// The loader expects read to return 1 when the request was accepted, and poll to return a positive
// value while busy, 0 when done and a negative value on failure.
FxCommonSectorReads s_reads = {DefaultRead, CdRom_PollReady};

// Sizes of the blocks in whole sectors, and the bound for every offset check. Each stays 0 until
// its block has been read completely.
uint32_t s_textureBytes, s_modelBytes;
// Null until both blocks have passed ValidateBlocks; the scene graph is given their addresses.
FxCommonResourceView s_models, s_city;

// Copied rather than dereferenced because an offset inside a block need not be aligned.
uint32_t Le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Offset-table entry `n` of a block of `bytes`: its offset, or false when the
// entry or the byte it names is not in the block.
bool Entry(const uint8_t* block, uint32_t bytes, int n, uint32_t* offset) {
    // Entry 3, for example, needs 16 bytes of table. The offset must be strictly below the size,
    // so a caller's `bytes - offset` neither wraps nor becomes 0. The offset is written even when
    // the result is false and must not be used then.
    if (uint64_t(n + 1) * 4 > bytes) return false;
    *offset = Le32(block + 4 * n);
    return *offset < bytes;
}

// Why the path table (from `table`, `bytes` to the block's end) cannot be
// sampled, or empty.
std::string PathTableProblem(const uint8_t* table, uint32_t bytes) {
    if (uint64_t(kFxCommonPathCount) * 4 > bytes) return "the path table's offsets pass the block's end";
    for (int32_t i = 0; i < kFxCommonPathCount; ++i) {
        const uint32_t at = Le32(table + 4 * i);
        // Only the part before the points has to fit here, enough to read the count; the points
        // are checked once their number is known. The sum is made in 64 bits so that an offset
        // near the 32-bit limit cannot wrap into range.
        if (uint64_t(at) + sizeof(FxCommonPointList) - sizeof(FxCommonPoint8) > bytes)
            return "path " + std::to_string(i) + " starts past the block's end";
        int16_t count;
        std::memcpy(&count, table + at + offsetof(FxCommonPointList, count), sizeof count);
        // The count is signed, so this also turns away negative counts before the unsigned
        // conversion below could make them huge.
        if (count < 3)
            return "path " + std::to_string(i) + " has " + std::to_string(count) + " points, at least 3 needed";
        if (uint64_t(at) + 8 + uint64_t(count) * sizeof(FxCommonPoint8) > bytes)
            return "path " + std::to_string(i) + "'s " + std::to_string(count) + " points pass the block's end";
    }
    return {};
}

void Reject(const char* block, int first, const std::string& why) {
    std::fprintf(stderr, "Travel map %s (data image entries %d..%d): %s\n", block, first, first + 1, why.c_str());
}

// Checks what the scene will read of both blocks against the bytes read, and
// sets up the views the drawers read through. false after one line on
// standard error naming the table at fault.
bool ValidateBlocks(int modelFirst) {
    const uint8_t* tex = TextureBlock();
    uint32_t e[kTextureEntries];
    static const char* const kTextureNames[kTextureEntries] = {"message block", "alternate message block",
                                                               "path table", "sound table"};
    for (int n = 0; n < kTextureEntries; ++n) {
        if (!Entry(tex, s_textureBytes, n, &e[n])) {
            Reject("texture block", kTextureFirst, std::string("the ") + kTextureNames[n] + " (entry " +
                                                       std::to_string(n) + ") is not inside the block");
            return false;
        }
    }
    // Path offsets count from the table's own start, so the bound is what remains of the block: a
    // table at 1024 in a block of 4096 bytes leaves 3072.
    const std::string paths = PathTableProblem(tex + e[kPaths], s_textureBytes - e[kPaths]);
    if (!paths.empty()) {
        Reject("texture block", kTextureFirst, paths);
        return false;
    }

    const uint8_t* mod = ModelBlock();
    uint32_t m[kModelEntries];
    static const char* const kModelNames[kModelEntries] = {"model resource", "city"};
    for (int n = 0; n < kModelEntries; ++n) {
        if (!Entry(mod, s_modelBytes, n, &m[n])) {
            Reject("model block", modelFirst, std::string("the ") + kModelNames[n] + " (entry " +
                                                  std::to_string(n) + ") is not inside the block");
            return false;
        }
    }
    // The view reaches to the end of the block, not to the start of the next entry, so the checks
    // catch reads past the block rather than reads into a neighbouring resource.
    const FxCommonResourceView models{mod + m[kModels], s_modelBytes - m[kModels], kModelKinds};
    for (int32_t kind = 0; kind < int32_t(kModelKinds); ++kind) {
        if (const char* why = FxCommon_ModelProblem(models, kind)) {
            Reject("model block", modelFirst, "the model resource's kind " + std::to_string(kind) + ": " + why);
            return false;
        }
    }
    const FxCommonResourceView city{mod + m[kCity], s_modelBytes - m[kCity], 0};
    if (const char* why = FxCommon_PolyResourceProblem(city)) {
        Reject("model block", modelFirst, std::string("the city: ") + why);
        return false;
    }
    // Stored only after every check has passed; a rejected block leaves the null views the loader
    // set beforehand.
    s_models = models;
    s_city = city;
    return true;
}

// Does no checking of its own: valid only after ValidateBlocks has accepted the block, and the
// pointer lasts only as long as the work area's contents.
const uint8_t* TextureEntry(int n) { return TextureBlock() + Le32(TextureBlock() + 4 * n); }

// Points the camera record at the scene's view matrix and a projection
// distance of 768 for one positional-sound call, loading the view matrix
// into the geometry unit; the record gets its own pointers back afterwards,
// and the unit the scene's screen distance (768 as well), which the sound's
// projection leaves set to the record's, and the scene's screen offset,
// which the projection leaves at the field's (8 pixels higher).
class SoundCamera {
public:
    // The record is given a pointer to this object's projection_, so the object has to stay alive
    // for the whole sound call. The view matrix remains loaded in the geometry unit afterwards;
    // the destructor does not bring back an earlier one.
    SoundCamera() : matrix_(g_GeomScroll.position.matrixWords), distance_(g_GeomScroll.position.projectionDistance) {
        g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&g_FxCommonViewMatrix);
        g_GeomScroll.position.projectionDistance = &projection_;
        SetRotMatrix(&g_FxCommonViewMatrix);
        SetTransMatrix(&g_FxCommonViewMatrix);
    }
    ~SoundCamera() {
        g_GeomScroll.position.matrixWords = matrix_;
        g_GeomScroll.position.projectionDistance = distance_;
        SetGeomScreen(kSoundProjection);
        SetGeomOffset(kSceneOffsetX, kSceneOffsetY);
    }
    // A copy would restore the saved pointers a second time, and the record would still point into
    // the first object.
    SoundCamera(const SoundCamera&) = delete;
    SoundCamera& operator=(const SoundCamera&) = delete;

private:
    uint32_t* matrix_;
    int32_t* distance_;
    int32_t projection_ = kSoundProjection;
};

// The destination table, refilled at every start.
void FillDestinations() {
    // Destination k takes its position from point k of path 0 and everything else from the
    // defaults table. Runs after the load, which sets the path table, and after ResetSceneState,
    // which clears these records.
    const uint8_t* path0 = nullptr;
    int16_t points = 0;
    if (g_FxCommonPathTable != nullptr) {
        const auto* table = static_cast<const uint8_t*>(g_FxCommonPathTable);
        path0 = table + Le32(table);
        std::memcpy(&points, path0 + offsetof(FxCommonPointList, count), sizeof points);
    }
    const uint32_t word3 = g_ScriptVariableBank[3];
    for (int k = 0; k < kFxCommonDestinationCount; ++k) {
        const FxCommonDestinationDefault& d = kFxCommonDestinationDefaults[k];
        FxCommonEffectSetupRecord r{};
        // A map point the path does not hold stays at the origin: the
        // loader checked only the points the path declares.
        if (path0 != nullptr && k < points) {
            FxCommonPoint8 p;
            std::memcpy(&p, path0 + offsetof(FxCommonPointList, points) + sizeof p * size_t(k), sizeof p);
            r.position[0] = p.x;
            r.position[1] = p.y;
            r.position[2] = p.z;
        }
        std::memcpy(r.motionIndices, d.motionIndices, sizeof r.motionIndices);
        r.value0c = d.frames;
        r.value10 = d.value10;
        r.subtype = d.subtype;
        r.type = d.type;
        r.variant = d.variant;
        r.rotation = d.rotation;
        r.parameter3c = d.nearDepth;
        r.parameter38 = d.farDepth;
        r.value22 = d.left;
        r.value23 = d.right;
        // Picks one bit of script word 3: with enableBit 5, a word of 0x20 gives 1 and a word of
        // 0x1F gives 0.
        r.enabled = uint8_t((word3 >> d.enableBit) & 1);
        r.value25 = d.page;
        r.value28 = d.value28;
        r.value2c = d.value2c;
        r.value30 = d.reflectionFrame;
        g_FxCommonEffectSetup[k] = r;
    }
}

// Leaves alone what FxCommon_SelectRoomVariant has just chosen (room variant, start preset,
// automatic play, exit confirmation, night, message block). It has to run before the rest of
// FxCommon_InitScene, which overwrites several of these values.
void ResetSceneState() {
    g_FxCommonMarkerFade = 1;
    g_FxCommonPageChanged = 1;
    g_FxCommonScreenFade = -1;
    g_FxCommonDrawTintedCopies = 1;
    g_FxCommonViewMode = FXCOMMON_VIEW_MAP;
    g_FxCommonPlaying = 0;
    g_FxCommonPlayAdvance = 0;
    g_FxCommonPlayFrame = 0;
    g_FxCommonPlayTicks = 0;
    g_FxCommonReplayCamera = 0;
    g_FxCommonCameraPathPosition = 0;
    g_FxCommonExitCountdown = 0;
    g_FxCommonExitRequested = 0;
    g_FxCommonExitVariant = 0;
    g_FxCommonInputLock = 0;
    g_FxCommonPageOpen = 0;
    g_FxCommonPageId = 0;
    g_FxCommonDemoFrame = 0;
    g_FxCommonDemoTicks = 0;
    g_FxCommonDemoExiting = 0;
    g_FxCommonDemoResourceTicks = 0;
    g_FxCommonDemoResource = 0;
    g_FxCommonDemoShade = 0;
    g_FxCommonDemoFadePhase = 0;
    // With -1 as the current id, the first action 0 of FxCommon_SwitchResource for any other id
    // counts as a change and sets the page up.
    g_FxCommonResourceState = {-1, -1};
    g_FxCommonFlyerPathPosition = 0;
    g_FxCommonTailPathPosition = 0;
    g_FxCommonTailViewEntered = 0;
    g_FxCommonCameraPosition = {};
    g_FxCommonCameraTarget = {};
    g_FxCommonCameraPathIndex = 0;
    g_FxCommonCameraPathStep = 0;
    g_FxCommonCameraPathRemaining = 0;
    g_FxCommonMotionRemaining0 = g_FxCommonMotionRemaining1 = 0;
    std::memset(g_FxCommonEffectSetup, 0, sizeof g_FxCommonEffectSetup);
    FxCommon_InitNodePools();
}

// 4096 is 1.0 in the geometry unit's fixed point. Only the first light has a direction, and the
// colour matrix fills only that light's column, equally for red, green and blue, so it is white;
// the 64s are the ambient level. Fog runs from depth 4096 to 8192 towards white.
void SetUpLighting() {
    MATRIX light{};
    light.m[0][0] = light.m[0][1] = light.m[0][2] = 4096;
    SetLightMatrix(&light);
    MATRIX color{};
    color.m[0][0] = color.m[1][0] = color.m[2][0] = 4096;
    SetColorMatrix(&color);
    SetBackColor(64, 64, 64);
    SetFogNearFar(4096, 8192, 768);
    SetFarColor(255, 255, 255);
}

void SetUpFontPages() {
    // Only pages 2 and 1 are rebuilt, as 4-bit textures with additive blending; page 0 keeps its
    // words.
    for (int page : {2, 1}) {
        TextboxFontPage& p = g_FieldFontTextureState.pages[page];
        p.tpage = GetTPage(0, 1, p.textureX, p.textureY);
        p.clut = GetClut(p.paletteX, p.paletteY);
    }
}

// The size passed on is what remains of the block after the message entry, so it also covers
// whatever entries follow it.
void ResetCaptions() {
    const int entry = g_FxCommonAltFogLayer != 0 ? kAltMessages : kMessages;
    const uint32_t at = Le32(TextureBlock() + 4 * entry);
    Render_SetupFogLayer(TextureBlock() + at, s_textureBytes - at);
}

}  // namespace

// Camera path played by start preset 7. ResetSceneState does not touch it, so a value stored
// before the scene starts is the one used.
int32_t g_FxCommonStartCameraPath = 62;

// Returns the previous pair so that a test can put it back. If either function is null, both
// defaults are installed, so the pair is never half replaced.
FxCommonSectorReads FxCommon_SetSectorReadsForTest(FxCommonSectorReads reads) {
    const FxCommonSectorReads previous = s_reads;
    s_reads = reads.read != nullptr && reads.poll != nullptr ? reads : FxCommonSectorReads{DefaultRead, CdRom_PollReady};
    return previous;
}

// Returns the loader's status, 0 or a negative code. The -1 values mean "not requested" and are
// set first because the switch on script word 74 fills in only what its case asks for.
int32_t FxCommon_SelectRoomVariant() {
    g_FxCommonAutoPlay = -1;
    g_FxCommonAutoVariant = -1;
    g_FxCommonConfirmExit = -1;
    g_FxCommonConfirmExitVariant = -1;
    g_FxCommonStartPreset = -1;
    FxCommon_InitDisplay();

    // Any non-zero value here makes ResetCaptions take the alternate message block.
    if (g_GameState.flags & GS_SECOND_MESSAGE_BLOCK) {
        g_FxCommonAltFogLayer = 255;
        Menu_SetEquipSlotIndex(1);
    } else {
        g_FxCommonAltFogLayer = 0;
        Menu_SetEquipSlotIndex(0);
    }

    // The variant doubles as the starting cursor for the camera: rooms 93 and 96 both start at 2,
    // and a room not listed starts at 7.
    switch (g_ScriptVariableBank[1]) {
    case 183: g_FxCommonRoomVariant = 0; break;
    case 161: g_FxCommonRoomVariant = 1; break;
    case 93:
    case 96: g_FxCommonRoomVariant = 2; break;
    case 260: g_FxCommonRoomVariant = 3; break;
    case 125: g_FxCommonRoomVariant = 4; break;
    case 290: g_FxCommonRoomVariant = 5; break;
    case 24:
    case 377: g_FxCommonRoomVariant = 6; break;
    case 58:
    case 374: g_FxCommonRoomVariant = 8; break;
    case 191:
    case 192: g_FxCommonRoomVariant = 9; break;
    default: g_FxCommonRoomVariant = 7; break;  // 46, 103, 117 and every other room
    }

    // Only exact story values count. 184, for instance, asks for an exit confirmation with variant
    // 9, while 192 starts automatic play with the same variant; a value such as 185 requests
    // nothing. No case sets both a preset and automatic play.
    switch (g_ScriptVariableBank[74]) {
    case 128: g_FxCommonStartPreset = 0; break;
    case 520: g_FxCommonStartPreset = 7; break;
    case 184:
    case 328: g_FxCommonConfirmExit = 1, g_FxCommonConfirmExitVariant = 9; break;
    case 208:
    case 376: g_FxCommonConfirmExit = 1, g_FxCommonConfirmExitVariant = 7; break;
    case 224: g_FxCommonConfirmExit = 1, g_FxCommonConfirmExitVariant = 8; break;
    case 448: g_FxCommonConfirmExit = 1, g_FxCommonConfirmExitVariant = 4; break;
    case 192:
    case 352: g_FxCommonAutoPlay = 1, g_FxCommonAutoVariant = 9; break;
    case 216:
    case 384: g_FxCommonAutoPlay = 1, g_FxCommonAutoVariant = 7; break;
    case 228: g_FxCommonAutoPlay = 1, g_FxCommonAutoVariant = 8; break;
    case 456: g_FxCommonAutoPlay = 1, g_FxCommonAutoVariant = 4; break;
    default: break;
    }

    // Must be decided before the load, which uses it to choose between the night and day model
    // blocks.
    g_FxCommonNight = (g_ScriptVariableBank[3] & kNightBit) != 0 ? 1 : 0;
    return FxCommon_LoadEffectSectors();
}

// Blocks until both reads are over. Returns 0 on success, -1 or -2 when the texture read is
// refused or fails, -3 or -4 likewise for the models, and -5 for a bad sector range or rejected
// contents. Views, sizes and path table are cleared first, so a failure leaves no pointers from an
// earlier load.
int32_t FxCommon_LoadEffectSectors() {
    s_textureBytes = s_modelBytes = 0;
    s_models = s_city = FxCommonResourceView{nullptr, 0, 0};
    g_FxCommonPathTable = nullptr;
    const int modelFirst = g_FxCommonNight ? kNightModelFirst : kDayModelFirst;
    struct Range {
        uint32_t from, to;
    } ranges[2] = {{g_VnImageSectorTable[kTextureFirst], g_VnImageSectorTable[kTextureFirst + 1]},
                   {g_VnImageSectorTable[modelFirst], g_VnImageSectorTable[modelFirst + 1]}};
    const uint64_t base = g_GameState.vn_image_base_lba;
    for (const Range& r : ranges) {
        // Both ranges are checked before anything is read. Testing the order first keeps the
        // unsigned difference from wrapping, the length limit keeps a read inside its half of the
        // area, and the last test lets the sector address be narrowed to 32 bits.
        if (r.to <= r.from || r.to - r.from > kMaxSectors || base + r.to > 0x100000000ull) return -5;
    }
    uint8_t* const into[2] = {TextureBlock(), ModelBlock()};
    for (int i = 0; i < 2; ++i) {
        const uint32_t count = ranges[i].to - ranges[i].from;
        if (s_reads.read(uint32_t(base + ranges[i].from), into[i], count) != 1) return i == 0 ? -1 : -3;
        int status;
        // Waits in place; the second read is not started until the first has finished.
        while ((status = s_reads.poll()) > 0) {
        }
        // The size is recorded only after a complete read: 100 sectors give 204800 bytes.
        if (status < 0) return i == 0 ? -2 : -4;
        (i == 0 ? s_textureBytes : s_modelBytes) = count * kSectorBytes;
    }
    if (!ValidateBlocks(modelFirst)) return -5;
    g_FxCommonPathTable = TextureEntry(kPaths);
    return 0;
}

// Returns 0, or -1 when loading failed, -2 when the opening camera path could not be started and
// -3 when the scene graph could not be built.
int32_t FxCommon_InitScene() {
    if (FxCommon_SelectRoomVariant() < 0) return -1;
    ResetSceneState();
    SetUpLighting();
    // The night shade and the labels' draw modes are linked as they stand
    // every frame; unbuilt, they would be empty packets.
    FxCommon_InitFadeQuads();
    SetUpFontPages();
    ResetCaptions();

    FillDestinations();
    if (FxCommon_BuildSceneGraph(&s_models, &s_city) < 0) return -3;

    // Taken before the blocks below change the room variant, so automatic play still begins with
    // the camera at the room the player came from.
    const int32_t cursor = g_FxCommonRoomVariant;
    FxCommon_StartCameraMove(cursor, 1, 1, 0);
    FxCommon_SnapMotionWhole(cursor);

    // Starts playing at once with the requested variant; a marker fade of 0 hides the destination
    // labels that ResetSceneState had enabled.
    if (g_FxCommonAutoPlay != -1) {
        g_FxCommonRoomVariant = int16_t(g_FxCommonAutoVariant);
        g_FxCommonPlaying = 1;
        g_FxCommonPlayAdvance = 1;
        g_FxCommonPlayTicks = 1;
        g_FxCommonMarkerFade = 0;
    }
    if (g_FxCommonStartPreset == 0) {
        g_FxCommonRoomVariant = 7;
        g_FxCommonViewMode = FXCOMMON_VIEW_INTRO;
        g_FxCommonPlaying = 0;
        g_FxCommonMarkerFade = 0;
        FxCommon_StartCameraMove(7, 0, 0, 0);
    }
    // Automatic play was still -1 at the test above for this preset, so the same fields are set
    // here. Unlike there, the play advance stays 0 and a camera path is started.
    if (g_FxCommonStartPreset == 7) {
        g_FxCommonRoomVariant = 9;
        g_FxCommonAutoPlay = 1;
        g_FxCommonAutoVariant = 9;
        g_FxCommonPlaying = 1;
        g_FxCommonPlayAdvance = 0;
        g_FxCommonPlayTicks = 1;
        g_FxCommonMarkerFade = 0;
        if (FxCommon_InitCameraPath(g_FxCommonStartCameraPath, 0, 0, 0) < 0) return -2;
    }
    return 0;
}

// The sign selects the direction and 0 draws nothing. From 1 the value climbs 1, 17, ... 241, 257,
// then stays there and keeps drawing 255. From -1 it falls to -257, drawing 254, 238, ... 14 and
// finally 0, after which it is reset to 0 and the fade is over.
void FxCommon_StepFadeIntensity(int16_t* value) {
    const int32_t v = *value;
    if (v > 0) {
        if (v <= 254) {
            FxCommon_DrawFullScreenFade(v);
            *value = int16_t(v + 16);
        } else {
            FxCommon_DrawFullScreenFade(255);
        }
    } else if (v < 0) {
        if (v < -254) {
            FxCommon_DrawFullScreenFade(0);
            *value = 0;
        } else {
            // For -1 to -254 the cast yields 254 down to 1, so the shade fades out as the value
            // moves away from zero.
            FxCommon_DrawFullScreenFade(uint8_t(v - 1));
            *value = int16_t(v - 16);
        }
    }
}

void FxCommon_DrawFullScreenFade(int32_t intensity) {
    FxCommonBuffer* b = g_FxCommonActiveBuffer;
    if (b == nullptr) return;
    constexpr size_t kBytes = sizeof(DR_TPAGE) + sizeof(POLY_G4);
    static_assert(kBytes == 72);
    // Space for both packets is checked before either is written, so a full buffer loses the whole
    // fade and reports an error instead of linking half of it. Comparing the pointers first keeps
    // the difference from being negative.
    if (b->data == nullptr || b->end == nullptr || b->end < b->data || size_t(b->end - b->data) < kBytes) {
        b->error = FXCOMMON_BUFFER_FULL;
        return;
    }
    auto* mode = reinterpret_cast<DR_TPAGE*>(b->data);
    auto* quad = reinterpret_cast<POLY_G4*>(b->data + sizeof(DR_TPAGE));
    b->data += kBytes;
    SetPolyG4(quad);
    SetSemiTrans(quad, 1);
    const uint8_t c = uint8_t(intensity);
    quad->r0 = quad->g0 = quad->b0 = c;
    quad->r1 = quad->g1 = quad->b1 = c;
    quad->r2 = quad->g2 = quad->b2 = c;
    quad->r3 = quad->g3 = quad->b3 = c;
    // Corners go top left, top right, bottom left, bottom right, the order the console needs for a
    // quadrilateral.
    quad->x0 = 0, quad->y0 = 0;
    quad->x1 = 320, quad->y1 = 0;
    quad->x2 = 0, quad->y2 = 240;
    quad->x3 = 320, quad->y3 = 240;
    // An untextured quadrilateral carries no blend mode, so it takes the one set by this packet.
    // Mode 2 subtracts the colour from the picture: 255 gives black and 0 changes nothing.
    SetDrawTPage(mode, 1, 0, GetTPage(0, 2, 0, 0));
    // Entry 0 is drawn last: the mode first, then the quadrilateral.
    AddPrim(&b->allocation[0], quad);
    // AddPrim links at the head of the entry, so the packet added last is drawn first; swapping
    // the two calls would draw the quadrilateral with whatever mode was left before it.
    AddPrim(&b->allocation[0], mode);
}

// Without `extended` the near and far volumes are equal at 16; with it the near one rises to 64.
void FxCommon_SetOrka3dVolumeRange(int32_t extended) {
    g_GameState.bank_value_f6 = 16;                  // far volume
    g_GameState.bank_value_f7 = extended ? 64 : 16;  // near volume
    g_GameState.bank_value_f8 = 0;
    g_GameState.bank_value_fa = 4095;
}

int32_t FxCommon_SendTableCommand3d(int32_t id) {
    // The sound driver's lookup only knows the work area the table lies in,
    // which runs far past the texture block: a record or an effect that
    // leaves the block's bytes would be played from whatever the area holds
    // there. The lookup bounded by the block finds the same record or none.
    SoundCamera camera;
    auto* table = const_cast<uint8_t*>(TextureEntry(kSounds));
    // The bytes from the sound table to the end of the texture block, which is as far as the
    // lookup may go.
    const uint32_t bytes = s_textureBytes - uint32_t(table - TextureBlock());
    if (Asset_FindTable2CByU16Key(table, uint16_t(id), bytes) == nullptr) return -1;
    // The camera object is destroyed only after this call has returned, so the record still points
    // at the view matrix while the sound is placed.
    return Orka_SendTableCommand(table, id, 0, 128, 1);
}

void FxCommon_Apply3dPan(int32_t handle, const SVECTOR* position) {
    int32_t pan = 128, volume = 0;
    {
        // The inner scope restores the camera record and the screen settings before the commands
        // go out; those need only the two computed numbers.
        SoundCamera camera;
        Orka_Calc3DPan(position, &pan, &volume);
    }
    Orka_Cmd_A0(handle, 0, volume);
    Orka_Cmd_A2(handle, 0, pan);
}

// Action 0 switches pages and does nothing when the id is already current, so it can be repeated.
// Action 1 closes the current page whatever id is passed. The id comes back unchanged in every
// case.
int32_t FxCommon_SwitchResource(int32_t resourceId, int32_t action) {
    FxCommonResourceState& s = g_FxCommonResourceState;
    if (action == 0) {
        if (resourceId != s.current) {
            Draw_CloseTextboxPage(s.current);
            Menu_SetHighlightColor(0, 128, 128, 128);
            Render_SetupColorTable(resourceId, 3, nullptr);
            s.current = resourceId;
        }
    } else if (action == 1) {
        Draw_CloseTextboxPage(s.current);
    }
    return resourceId;
}

void FxCommon_FadeMusicOut() { Orka_Cmd_A9(30, 0); }
void FxCommon_MuteMusic() { Orka_Cmd_A9(1, 0); }

// The first matching rule wins, so the order of the table matters. An exit or night of -1 in a
// rule matches anything, and both story bounds are inclusive: 100 to 200 accepts 100 and 200 but
// not 201. Without a match the title scene follows, with no music playing.
FxCommonNextScene FxCommon_PickNextScene(uint32_t story, int32_t exit, int32_t night) {
    const int32_t word74 = int32_t(story);
    for (int i = 0; i < kFxCommonExitRuleCount; ++i) {
        const FxCommonExitRule& r = kFxCommonExitRules[i];
        if (r.exit != -1 && r.exit != exit) continue;
        if (word74 < r.storyLow || word74 > r.storyHigh) continue;
        if (r.night != -1 && r.night != (night ? 1 : 0)) continue;
        return {r.code, r.musicPlays != 0};
    }
    return {uint32_t(SCENE_CODE_TITLE), false};
}

// The next scene is picked from script words 74 and 3 and the exit variant; only word 1 is
// overwritten beforehand, which the choice does not read.
void FxCommon_EndSequence() {
    g_ScriptVariableBank[1] = 999;
    const FxCommonNextScene next = FxCommon_PickNextScene(g_ScriptVariableBank[74], g_FxCommonExitVariant,
                                                          (g_ScriptVariableBank[3] & kNightBit) != 0);
    g_SceneDispatchToken = int32_t(next.code);

    // The display is switched off first so that clearing the frame memory is not seen, and
    // DrawSync waits until the clear has finished.
    SetDispMask(0);
    ResetGraph(1);
    RECT all{0, 0, 320, 448};
    ClearImage(&all, 0, 0, 0);
    DrawSync(0);
    PutDispEnv(&g_RenderDispEnvArray[0]);

    SceneAudioState& audio = g_GameState.scene_audio;
    if (!next.musicPlays) Orka_Cmd_C1_WithSlot(audio.keys[0][1], 30, 0);
    Orka_Cmd_A9(30, 0);
    // Gives the fade its 30 vertical blanks before the bank and key are marked as empty below.
    for (int blank = 0; blank < 30; ++blank) VSync(0);
    // When the next scene keeps the music, the flag, bank and key stay as they are, so its record
    // of what is loaded survives the change.
    if (!next.musicPlays) {
        g_GameState.flags &= ~0x40u;
        audio.banks[0] = -1;
        audio.keys[0][0] = -1;
        Orka_Cmd_F0();
    }
    Orka_Cmd_F1();
    Render_ConsumeFontShuffleSeed();
}
