// Positional sound effects: pan and volume of a world position through the
// field camera, the effect starts built on them, the positional reset and the
// one sound-library call the field keeps.
#include "scene/field_sound.h"

#include <cstdint>

#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "libgte/libgte.h"
#include "lumo/spu.h"
#include "orka/orka.h"
#include "render/camera.h"
#include "render/render.h"

namespace {

constexpr uint32_t kPositionalFlags = 0xF0u;
constexpr uint32_t kTagMask = 0xFFFFFFu;
constexpr int32_t kMaxPan = 255;
constexpr int32_t kMaxVolume = 127;

int32_t StartEffect(void* record, int32_t tag, int32_t pan, int32_t volume) {
    return Orka_Cmd_24(record, static_cast<uint32_t>(tag) & kTagMask, pan, volume);
}

int32_t StartAt(void* record, int32_t tag, int32_t x, int32_t y, int32_t z) {
    const SVECTOR position{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 0};
    int32_t pan = 128, volume = kMaxVolume;
    Orka_Calc3DPan(&position, &pan, &volume);
    return StartEffect(record, tag, pan, volume);
}

uint16_t VoiceVolume(int32_t volume, int32_t mode) {
    uint16_t v = static_cast<uint16_t>(volume & 0x7FFF);
    if (mode >= 1 && mode <= 7) v |= static_cast<uint16_t>(0x8000 | (mode - 1) << 12);
    return v;
}

}  // namespace

int32_t Orka_PanFromScreenX(int32_t screen_x) {
    // Screen x from -40 to 360 spreads over pans 64 to 192; anything that
    // leaves 0..255 is held hard to one side, the same side both ways.
    const int32_t pan = (screen_x + 40) * 128 / 400 + 64;
    return (pan > kMaxPan || pan < 0) ? kMaxPan : pan;
}

int32_t Orka_VolumeFromDepth(int32_t depth) {
    const Vn1GameState& gs = g_GameState;
    const int64_t near = gs.bank_value_f8, far = gs.bank_value_fa;
    const int64_t near_volume = gs.bank_value_f7, far_volume = gs.bank_value_f6;
    // Settings with the far distance at or inside the near one leave no
    // curve: the near volume up to the near distance, the far volume beyond.
    if (far <= near) return static_cast<int32_t>(depth <= near ? near_volume : far_volume);
    const int64_t d = depth < near ? near : (depth > far ? far : depth);
    const int64_t span = far - near;
    // 64 bits: (far - d)^2 of two 16-bit distances does not fit in 32.
    const int64_t volume = far_volume + (far - d) * (far - d) / span * (near_volume - far_volume) / span;
    return (volume > kMaxVolume || volume < 0) ? kMaxVolume : static_cast<int32_t>(volume);
}

int32_t Orka_Calc3DPan(const SVECTOR* position, int32_t* pan, int32_t* volume) {
    const GeomScrollCoordinates& camera = g_GeomScroll.position;
    Render_SetGteScreenOffset();
    if (camera.matrixWords) {
        const auto* view = reinterpret_cast<const MATRIX*>(camera.matrixWords);
        SetRotMatrix(view);
        SetTransMatrix(view);
    }
    if (camera.projectionDistance) SetGeomScreen(*camera.projectionDistance);
    int32_t sxy = 0, p = 0, flag = 0;
    const int32_t depth = RotTransPers(position, &sxy, &p, &flag);
    Render_ResetGteScreenOffset();
    *pan = Orka_PanFromScreenX(static_cast<int16_t>(sxy & 0xFFFF));
    *volume = Orka_VolumeFromDepth(depth);
    return 0;
}

int32_t Orka_SendPositionalCmd(void* table, int32_t id, int32_t tag, int32_t x, int32_t y, int32_t z) {
    void* record =
        table ? Asset_FindTable2CByU16Key(table, static_cast<uint16_t>(id), Asset_DataBlockBytes(table)) : nullptr;
    if (!record) return -1;
    return StartAt(record, tag, x, y, z);
}

int32_t Orka_SendPositionalCmdStereo(int32_t id, int32_t tag, int32_t x, int32_t y, int32_t z) {
    void* table = g_GameState.sound_table_handles[0];
    const int32_t first = Orka_SendPositionalCmd(table, id, tag, x, y, z);
    // The second channel of a stereo effect is the next record, when there is one.
    Orka_SendPositionalCmd(table, id + 1, tag, x, y, z);
    return first;
}

int32_t Orka_SendTableCommand(void* archive, int32_t id, int32_t tag, int32_t pan, int32_t volume) {
    void* record =
        archive ? Asset_FindTable2CByU16Key(archive, static_cast<uint16_t>(id), Asset_DataBlockBytes(archive)) : nullptr;
    if (!record) return -1;
    return StartEffect(record, tag, pan, volume);
}

int32_t Orka_SetPos3D(int32_t index, int32_t tag, int32_t x, int32_t y, int32_t z) {
    if (g_GameState.cd_range_read_mode == 0) return 0;
    if (index < 0 || index > 2) return -1;
    void* record = g_GameState.sound_table_handles[1 + index];
    if (!record) return -1;
    return StartAt(record, tag, x, y, z);
}

void Orka_ResetPositionalState() {
    SceneAudioState& audio = g_GameState.scene_audio;
    g_GameState.flags &= ~kPositionalFlags;
    for (int slot = 0; slot < 2; ++slot) {
        audio.banks[slot] = -1;
        audio.keys[slot][0] = audio.keys[slot][1] = -1;
    }
    Orka_Cmd_F0();
}

int32_t SpuSetVoiceVolumeAttr(int32_t voice, int32_t left, int32_t right, int32_t left_mode, int32_t right_mode) {
    constexpr int32_t kResult = 169;
    if (voice < 0 || voice >= 24) return kResult;
    const uint32_t base = static_cast<uint32_t>(voice) * sizeof(SpuVoiceRegs);
    Lumo_SpuWrite(base + offsetof(SpuVolume, left), VoiceVolume(left, left_mode));
    Lumo_SpuWrite(base + offsetof(SpuVolume, right), VoiceVolume(right, right_mode));
    return kResult;
}
