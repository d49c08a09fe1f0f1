// Checkpoints: the card block of the running game built without a memory
// card, packed with its companion bytes into one CRC-sealed file, and put
// back into the running game.
#include "vn_checkpoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "item/inventory.h"
#include "menu/save_state.h"
#include "save/save.h"
#include "script/opcodes.h"
#include "script/script.h"
#include "ui/vn_toast.h"
#include "vn_api_native.h"
#include "vn_extension.h"
#include "vn_files.h"
#include "vn_host.h"
#include "vn_hooks.h"
#include "vn_profile_transactions.h"
#include "vn_recovery.h"
#include "vn_save.h"

// The record is copied whole between the running game and the card block, so a changed size would
// shift or cut the saved bytes; the build must fail instead.
static_assert(sizeof(SaveRuntimeState) == 4836);
static_assert(VN_CHECKPOINT_CARD_SIZE == kSaveBlockSize);

namespace {

constexpr char kMagic[4] = {'V', 'N', 'C', 'P'};
constexpr char kWriter[4] = {'1', 'U', 'N', 'V'};
constexpr char kLinkName[] = "vn_host.extlink";

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The file CRC with its own field counted as zero.
uint32_t FileCrc(const uint8_t* bytes, uint32_t total) {
    // Three chained runs cover bytes 0-19, four zeros in place of bytes 20-23, and byte 24 to the
    // end, so the result is the same before and after the field is filled in. total must be at
    // least 24 or the last length wraps; both callers pass at least 8224.
    static constexpr uint8_t kZero[4] = {};
    uint32_t crc = vn_save_crc32(0, bytes, VN_CHECKPOINT_CRC_OFFSET);
    crc = vn_save_crc32(crc, kZero, sizeof kZero);
    return vn_save_crc32(crc, bytes + VN_CHECKPOINT_CRC_OFFSET + 4, total - VN_CHECKPOINT_CRC_OFFSET - 4);
}

// The game's block CRC-16: 0x1021, most significant bit first, from 0xFFFF,
// complemented, the stored word counted as zero.
uint32_t CardCrc16(const uint8_t* card) {
    uint16_t crc = 0xFFFF;
    for (uint32_t i = 0; i < kSaveBlockSize; ++i) {
        const uint8_t byte = (i >= uint32_t(kSaveCrcOffset) && i < uint32_t(kSaveCrcOffset) + 4) ? 0 : card[i];
        crc = uint16_t(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    // Widened with zeros: vn_checkpoint_native_valid compares this with the stored word as a
    // whole, so that word's upper 16 bits must be zero.
    return uint16_t(crc ^ 0xFFFF);
}

// The record "vn_host.extlink" of a card's tail: 1 found (copied into link),
// 0 absent, -1 when the tail cannot be read or the record is no link.
int ReadLink(const uint8_t* block, uint8_t* link, uint32_t* version, uint32_t* size) {
    return vn_save_peek(block, kLinkName, version, link, VN_EXT_LINK_SIZE, size);
}

}  // namespace

// The game's builder works on live globals, so the state it may disturb is set aside, the build
// runs, and the same state is put back whether or not it succeeded. The copy of the record is
// static, so a second call must not start inside the first.
int vn_checkpoint_build_card(void) {
    // 1.
    BattleAction* const kept_action = g_IlkaBattleState.action;
    BattleAttributes* const kept_attributes = g_IlkaBattleState.attributes;
    const int32_t kept_size = D_800A5D50;
    static SaveRuntimeState kept_state;
    std::memcpy(&kept_state, &g_SaveRuntimeState, sizeof kept_state);
    // 2.
    Save_BuildHeader();
    // 3. The game's tail writer encodes only these two.
    if (g_IlkaBattleState.action != nullptr && g_IlkaBattleState.action != &g_SavedBattleStateTail)
        g_IlkaBattleState.action = &g_SavedBattleStateTail;
    if (g_IlkaBattleState.attributes != nullptr && g_IlkaBattleState.attributes != &g_BattleEquipStateBlock)
        g_IlkaBattleState.attributes = &g_BattleEquipStateBlock;
    // 4. The companion bytes stay in memory: the name has no folder.
    vn_extension_stage_in_memory(1);
    const int built = Save_BuildCardFile(VN_CHECKPOINT_CARD_NAME);
    // Switched off straight after the builder returns, before its result is looked at, so a failed
    // build can't leave later saves staged in memory.
    vn_extension_stage_in_memory(0);
    // 5.
    g_IlkaBattleState.action = kept_action;
    g_IlkaBattleState.attributes = kept_attributes;
    std::memcpy(&g_SaveRuntimeState, &kept_state, sizeof kept_state);
    D_800A5D50 = kept_size;
    return built;
}

int vn_checkpoint_capture_portable(uint8_t* out, uint32_t cap, uint32_t* used) {
    int result = -1;
    if (vn_free_field() && vn_checkpoint_build_card() == 0)
        result = vn_checkpoint_pack(out, cap, used, g_MemCardFileBuffer);
    // The staged bytes are inside the checkpoint now, or not wanted.
    vn_mod_save_cancelled();
    return result == 0 ? 0 : -1;
}

// Checks everything before the first write, so a refusal leaves bytes and *used as they were.
// block must not overlap bytes, since it is copied with memcpy.
int vn_checkpoint_pack(uint8_t* bytes, uint32_t cap, uint32_t* used, const uint8_t* block) {
    // 1.
    const uint8_t* staged = nullptr;
    uint32_t n = 0;
    if (!vn_extension_staged(&staged, &n)) n = 0;
    // n is bounded first, so the sum can't overflow. With 100 staged bytes the buffer must hold
    // 8324.
    if (!used || !block || !bytes || n > VN_CHECKPOINT_MAX_COMPANION || cap < n + VN_CHECKPOINT_MIN_FILE) return -1;
    // 2.
    uint8_t link[VN_EXT_LINK_SIZE] = {};
    uint32_t version = 0;
    uint32_t size = 0;
    const int has_link = ReadLink(block, link, &version, &size);
    if (has_link < 0) return -1;
    // Link and companion bytes come together or not at all; one without the other would give a
    // checkpoint whose parts disagree.
    if ((has_link == 1) != (n != 0)) return -1;
    if (has_link == 1) {
        if (version != 1 || size != VN_EXT_LINK_SIZE) return -1;
        // The link carries the companion's length at byte 8 and its CRC-32 at byte 12, which ties
        // the staged bytes to this card.
        if (Get32(link + 8) != n || Get32(link + 12) != vn_save_crc32(0, staged, n)) return -1;
    }
    // 3.
    std::memset(bytes, 0, VN_CHECKPOINT_HEADER_SIZE);
    std::memcpy(bytes, kMagic, 4);
    Put32(bytes + 4, VN_CHECKPOINT_FORMAT);
    Put32(bytes + 8, VN_CHECKPOINT_CARD_SIZE);
    Put32(bytes + 12, n);
    std::memcpy(bytes + 16, kWriter, 4);
    std::memcpy(bytes + VN_CHECKPOINT_HEADER_SIZE, block, VN_CHECKPOINT_CARD_SIZE);
    if (n) std::memcpy(bytes + VN_CHECKPOINT_MIN_FILE, staged, n);
    const uint32_t total = n + VN_CHECKPOINT_MIN_FILE;
    Put32(bytes + VN_CHECKPOINT_CRC_OFFSET, FileCrc(bytes, total));
    *used = total;
    return 0;
}

int vn_checkpoint_write(const char* path, const uint8_t* block) {
    if (!path || !*path) return -1;
    static uint8_t file[VN_CHECKPOINT_MAX_FILE];
    uint32_t used = 0;
    if (vn_checkpoint_pack(file, sizeof file, &used, block) != 0) return -1;
    // A temporary left by a killed run with our process id is removed once,
    // and the folder is committed after the rename.
    const int replaced = vn_file_replace(path, file, used);
    if (replaced < 0) return -1;
    // The new file is already in place here, so a folder that could not be committed costs a log
    // line, not the result.
    if (replaced == VN_FILE_REPLACED_NOT_DURABLE)
        vn_mod_log("host", "checkpoint %s is written but its folder could not be committed", path);
    vn_profile_transactions_committed();
    return 0;
}

int vn_checkpoint_unpack(const uint8_t* bytes, uint32_t total, const char* binding, uint8_t* block) {
    // Whatever an earlier admission prepared is stale now.
    vn_extension_validate_load(nullptr, nullptr);
    if (!bytes || !binding || !block) return -1;
    // Tested before any header field is read: from 8224 bytes up, the header and card are both
    // inside the input.
    if (total < VN_CHECKPOINT_MIN_FILE || total > VN_CHECKPOINT_MAX_FILE) return -1;
    const uint32_t n = Get32(bytes + 12);
    // The companion length must account for the rest of the file exactly: 8324 bytes go with n =
    // 100, so a cut or extended file is refused. The reserved words must be zero, as the packer
    // leaves them.
    if (std::memcmp(bytes, kMagic, 4) != 0 || Get32(bytes + 4) != VN_CHECKPOINT_FORMAT ||
        Get32(bytes + 8) != VN_CHECKPOINT_CARD_SIZE || n > VN_CHECKPOINT_MAX_COMPANION ||
        n != total - VN_CHECKPOINT_MIN_FILE || std::memcmp(bytes + 16, kWriter, 4) != 0 || Get32(bytes + 24) != 0 ||
        Get32(bytes + 28) != 0)
        return -1;
    if (FileCrc(bytes, total) != Get32(bytes + VN_CHECKPOINT_CRC_OFFSET)) return -1;
    const uint8_t* card = bytes + VN_CHECKPOINT_HEADER_SIZE;
    // Without embedded bytes the tail must link none: a companion file is
    // never looked for beside a checkpoint.
    uint8_t link[VN_EXT_LINK_SIZE];
    uint32_t version = 0;
    uint32_t size = 0;
    if (n == 0 && ReadLink(card, link, &version, &size) != 0) return -1;
    const int admitted = n ? vn_extension_validate_embedded(binding, card, bytes + VN_CHECKPOINT_MIN_FILE, n)
                           : vn_extension_validate_load(binding, card);
    if (admitted != 0) return -1;
    // block is written only after admission, so a refusal leaves it alone; memmove allows it to
    // overlap the input.
    std::memmove(block, card, VN_CHECKPOINT_CARD_SIZE);
    return 0;
}

int vn_checkpoint_read(const char* path, const char* binding, uint8_t* block) {
    // Cleared here as well, since a missing argument or a failed read returns before
    // vn_checkpoint_unpack could drop the earlier admission.
    vn_extension_validate_load(nullptr, nullptr);
    if (!binding || !block || !path) return -1;
    static uint8_t file[VN_CHECKPOINT_MAX_FILE];
    const long got = vn_file_read_all(path, file, sizeof file);
    if (got < 0) return -1;
    return vn_checkpoint_unpack(file, static_cast<uint32_t>(got), binding, block);
}

int vn_checkpoint_read_legacy(const char* path, uint8_t* block) {
    if (!path || !block) return -1;
    static uint8_t file[VN_CHECKPOINT_CARD_SIZE];
    if (vn_file_read_all(path, file, sizeof file) != static_cast<long>(VN_CHECKPOINT_CARD_SIZE)) return -1;
    std::memcpy(block, file, VN_CHECKPOINT_CARD_SIZE);
    return 0;
}

// Answers by opening and closing the files without reading them, so a damaged checkpoint still
// counts as current. When both open, the checkpoint wins.
int vn_checkpoint_slot_state(const char* checkpoint, const char* legacy) {
    const auto opens = [](const char* path) {
        if (!path) return false;
        const int fd = vn_file_open_regular(path, vn_files().open, vn_files().close, 0);
        if (fd < 0) return false;
        vn_files().close(fd);
        return true;
    };
    if (opens(checkpoint)) return VN_CHECKPOINT_SLOT_CURRENT;
    if (opens(legacy)) return VN_CHECKPOINT_SLOT_LEGACY;
    return VN_CHECKPOINT_SLOT_EMPTY;
}

int vn_checkpoint_native_valid(const uint8_t* card) {
    if (!card) return 0;
    // 1.
    if (CardCrc16(card) != Get32(card + kSaveCrcOffset)) return 0;
    // 2.
    const uint32_t action = Get32(card + kSaveTailOffset + kSaveTailActionMarker);
    const uint32_t attributes = Get32(card + kSaveTailOffset + kSaveTailAttributesMarker);
    if (action != 0 && action != kSaveActionMarker) return 0;
    if (attributes != 0 && attributes != kSaveAttributesMarker) return 0;
    // 3.
    static SaveRuntimeState copy;
    std::memcpy(&copy, card + kSaveRecordOffset, sizeof copy);
    return Inv_ValidateSavedInventory(&copy) ? 1 : 0;
}

int vn_checkpoint_prepare_portable(const uint8_t* in, uint32_t bytes) {
    if (!in || bytes < VN_CHECKPOINT_MIN_FILE) return -1;
    // The size test above puts the whole card within the input. Running these checks first means a
    // card that fails them never gets as far as admission.
    if (!vn_checkpoint_native_valid(in + VN_CHECKPOINT_HEADER_SIZE)) return -1;
    static uint8_t candidate[VN_CHECKPOINT_CARD_SIZE];
    if (vn_checkpoint_unpack(in, bytes, VN_CHECKPOINT_BINDING, candidate) != 0) return -1;
    std::memcpy(g_MemCardFileBuffer, candidate, sizeof candidate);
    return 0;
}

// Expects g_MemCardFileBuffer to hold an accepted card, as vn_checkpoint_prepare_portable leaves
// it. The tail is read first, as it can still refuse; the record, header, hook and scene follow in
// that order.
int vn_checkpoint_commit_portable(void) {
    // 1.
    g_SaveIoCursor = g_MemCardFileBuffer + kSaveTailOffset;
    if (Save_DeserializeTail() < 0) {
        vn_toast("Quick load failed: the save's records don't match");
        return -1;
    }
    // 2.
    std::memcpy(&g_SaveRuntimeState, g_MemCardFileBuffer + kSaveRecordOffset, sizeof g_SaveRuntimeState);
    // Continues from where the tail reader left the cursor, so nothing may move it in between.
    g_SaveIoCursor += 4;
    Save_RestoreHeader();
    // 3.
    vn_hook_dispatch(VN_HOOK_SAVE_READ, g_MemCardFileBuffer);
    // 4.
    int32_t code = g_SceneDispatchToken;
    // The operand points at the local, so the encoded value lands in code and g_SceneDispatchToken
    // keeps its own.
    const ScriptOperand op(&code);
    Script_EncodeBarcode(&op);
    // Loading into the scene already current gives equal codes, so the restart is requested by
    // flag; for another scene the flag is left alone.
    if (code == g_SceneDispatchCur) g_GameState.flags |= GS_SCENE_RESTART;
    return 0;
}
