// Checkpoints: a whole game state in one file, written and read at any moment
// the game allows it. The file holds the card block the game's own builder
// makes for the running game (its mod tail included) and the companion bytes
// that tail links, sealed by one CRC-32. Files of an earlier quick-save
// format, a bare card block, are still read.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- File geometry ----
struct VnCheckpointHeader {
    char magic[4];            // "VNCP"
    uint32_t format;          // 1
    uint32_t card_size;       // 8192
    uint32_t companion_size;  // 0 to 8192
    char writer[4];           // "1UNV"
    uint32_t crc;             // CRC-32 of the whole file with this field zero
    uint32_t reserved[2];     // zero
};
static_assert(sizeof(VnCheckpointHeader) == 32);

inline constexpr uint32_t VN_CHECKPOINT_HEADER_SIZE = 32;
inline constexpr uint32_t VN_CHECKPOINT_FORMAT = 1;
inline constexpr uint32_t VN_CHECKPOINT_CARD_SIZE = 8192;
inline constexpr uint32_t VN_CHECKPOINT_MAX_COMPANION = 8192;
inline constexpr uint32_t VN_CHECKPOINT_MIN_FILE = VN_CHECKPOINT_HEADER_SIZE + VN_CHECKPOINT_CARD_SIZE;  // 8224
inline constexpr uint32_t VN_CHECKPOINT_MAX_FILE = VN_CHECKPOINT_MIN_FILE + VN_CHECKPOINT_MAX_COMPANION;  // 16416
inline constexpr uint32_t VN_CHECKPOINT_CRC_OFFSET = 20;

// The card name the builder is given (slot letter at 24), and what the
// device path mapping makes of it: the save path the host sees while a
// checkpoint is built, the name inside its companion bytes and the binding
// a reader passes. Never shown to the player.
inline constexpr char VN_CHECKPOINT_CARD_NAME[] = "MSORWP-45072UBTRKHERAVE0A";
inline constexpr char VN_CHECKPOINT_BINDING[] = "MSORWP-45072UBTRKHER";

enum VnCheckpointSlotState : int {
    VN_CHECKPOINT_SLOT_EMPTY = 0,
    VN_CHECKPOINT_SLOT_CURRENT = 1,  // the checkpoint file opens
    VN_CHECKPOINT_SLOT_LEGACY = 2,   // only the legacy file opens
};

// Builds the card block of the running game in g_MemCardFileBuffer, leaving
// the game as it was; the builder's result (0, or negative).
int vn_checkpoint_build_card(void);
// Builds and packs the running game into out: 0 or -1. No companion file
// stays staged either way.
int vn_checkpoint_capture_portable(uint8_t* out, uint32_t cap, uint32_t* used);
// Packs block with the staged companion bytes: 0 or -1.
int vn_checkpoint_pack(uint8_t* bytes, uint32_t cap, uint32_t* used, const uint8_t* block);
// Packs block and replaces the file at path atomically: 0 or -1 (the old
// file kept).
int vn_checkpoint_write(const char* path, const uint8_t* block);
// Reads, checks and admits a checkpoint under the binding name: 0 or -1. On
// success block holds the card and its companion bytes wait for SAVE_READ.
int vn_checkpoint_read(const char* path, const char* binding, uint8_t* block);
int vn_checkpoint_unpack(const uint8_t* bytes, uint32_t total, const char* binding, uint8_t* block);
// A bare 8192-byte card block: 0 or -1.
int vn_checkpoint_read_legacy(const char* path, uint8_t* block);
// Which of the two files of a slot opens (either may be NULL).
int vn_checkpoint_slot_state(const char* checkpoint, const char* legacy);
// 1 when the card block passes the game's own load checks, else 0.
int vn_checkpoint_native_valid(const uint8_t* card);
// Checks and unpacks checkpoint bytes into g_MemCardFileBuffer: 0 or -1.
int vn_checkpoint_prepare_portable(const uint8_t* in, uint32_t bytes);
// Applies g_MemCardFileBuffer to the running game: 0 or -1.
int vn_checkpoint_commit_portable(void);
