// The language mod's names kept across packs in saves. The three names the
// player edits may hold name letters that only one pack knows; they are kept
// here as code points so that a save is written in letters some pack can read
// and a load made with another pack in use is shown in that pack's letters.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "menu/input_queue.h"
#include "menu/save_state.h"
#include "save/save.h"
#include "vn_lang/vn_lang_internal.h"
#include "vn_lang/vn_lang_names.h"

namespace {

constexpr int kNames = 3;
constexpr int kRecordInBlock = 256;  // where the runtime record lies in a save block

struct NameWindow {
    const char* label;
    int room;
    int record_at;  // in the runtime record
};
constexpr NameWindow kNameWindow[kNames] = {
    {"Ilka's name", 12, 16},
    {"the weapon's name", 15, 4804},
    {"the armor's name", 15, 4820},
};

// The places must be the record's own name windows, with room for the name
// and its final 0xFF; encoding writes room + 1 bytes.
static_assert(offsetof(SaveRuntimeState, flat.windows.header.ilkaName) == 16);
static_assert(sizeof(SaveRuntimeHeader::ilkaName) >= 12 + 1);
static_assert(offsetof(SaveRuntimeState, flat.remainder.cursorMetadata[0]) == 4804);
static_assert(offsetof(SaveRuntimeState, flat.remainder.cursorMetadata[1]) == 4820);
static_assert(sizeof(SaveMetadataWindow) >= 15 + 1);
static_assert(kRecordInBlock + 16 == 272 && kRecordInBlock + 4804 == 5060 && kRecordInBlock + 4820 == 5076);

struct KeptNames {
    uint8_t count[kNames];
    uint32_t letters[kNames][VN_NAME_LETTERS];
};

KeptNames s_kept_names;
int s_names_pending = 0;
// Name letters 1-999 already reported as missing, one bit each.
uint8_t s_reported[(VN_LANG_MAX_NAMES + 1 + 7) / 8];

constexpr const char* kOwnText = "the game's own text";

uint8_t* RecordName(int n) { return reinterpret_cast<uint8_t*>(&g_SaveRuntimeState) + kNameWindow[n].record_at; }

const char* ActiveName() {
    const char* label = vn_lang_active_label();
    return label ? label : kOwnText;
}

int ActiveSlot() { return vn_lang_active() ? vn_lang_choice() - 1 : -1; }

}  // namespace

int on_names_read(void*, void*) {
    s_names_pending = 1;
    return 0;
}

int on_names_new_game(void*, void*) {
    std::memset(&s_kept_names, 0, sizeof s_kept_names);
    return 0;
}

void vn_lang_names_frame() {
    if (!s_names_pending) return;
    s_names_pending = 0;
    std::memset(&s_kept_names, 0, sizeof s_kept_names);

    const VnLangPack* active = vn_lang_active();
    const int active_slot = ActiveSlot();
    int other = 0;
    for (int n = 0; n < kNames; ++n) {
        const NameWindow& w = kNameWindow[n];
        const uint8_t* bytes = RecordName(n);
        if (!vn_lang_name_paged(bytes, w.room)) continue;
        int count = 0;
        const int slot = vn_lang_name_find_pack(vn_lang_packs(), vn_lang_pack_count(), active_slot, bytes, w.room,
                                                s_kept_names.letters[n], &count);
        if (slot < 0) {
            vn_mod_log(VN_LANG_MOD_ID, "names: %s has name letters no loaded pack knows; left as saved", w.label);
            continue;
        }
        s_kept_names.count[n] = static_cast<uint8_t>(count);
        vn_mod_log(VN_LANG_MOD_ID, "names: %s read with %s's letters (%u letters)", w.label, vn_lang_label(slot),
                   static_cast<unsigned>(count));
        if (slot != active_slot) other = 1;
    }
    if (!other) return;

    for (int n = 0; n < kNames; ++n) {
        if (s_kept_names.count[n] == 0) continue;
        vn_lang_name_encode(active, s_kept_names.letters[n], s_kept_names.count[n], RecordName(n),
                            kNameWindow[n].room);
        vn_mod_log(VN_LANG_MOD_ID, "names: %s put in %s's letters (%u letters)", kNameWindow[n].label, ActiveName(),
                   static_cast<unsigned>(s_kept_names.count[n]));
    }
    // Dialogue prompts show the name from their own copy; it must follow.
    Menu_CopyPromptCodes(Save_GetActiveMetadataBuffer());
}

int on_names_write(void* ctx, void*) {
    const VnLangPack* active = vn_lang_active();
    for (int n = 0; n < kNames; ++n) {
        const int room = kNameWindow[n].room;
        const uint8_t* bytes = RecordName(n);
        if (s_kept_names.count[n] > 0) {
            uint8_t encoded[32];
            vn_lang_name_encode(active, s_kept_names.letters[n], s_kept_names.count[n], encoded, room);
            if (vn_lang_name_same(encoded, bytes, room)) continue;
        }
        // The player edited the name (or nothing was kept): the game's bytes
        // win. When the pack in use cannot read them the kept letters are
        // forgotten too, so that old letters never replace the new name.
        uint32_t letters[VN_NAME_LETTERS];
        const int count = vn_lang_name_decode(active, bytes, room, letters);
        if (count < 0) {
            s_kept_names.count[n] = 0;
            continue;
        }
        s_kept_names.count[n] = static_cast<uint8_t>(count);
        std::memcpy(s_kept_names.letters[n], letters, sizeof letters);
    }

    auto* block = static_cast<uint8_t*>(ctx);
    if (!block) return 0;
    for (int n = 0; n < kNames; ++n) {
        const NameWindow& w = kNameWindow[n];
        const int slot = vn_lang_name_save_pack(vn_lang_packs(), vn_lang_pack_count(), active,
                                                s_kept_names.letters[n], s_kept_names.count[n], w.room);
        if (slot < 0) continue;
        vn_lang_name_encode(&vn_lang_packs()[slot], s_kept_names.letters[n], s_kept_names.count[n],
                            block + kRecordInBlock + w.record_at, w.room);
        vn_mod_log(VN_LANG_MOD_ID, "names: %s saved in %s's letters (%s lacks some)", w.label, vn_lang_label(slot),
                   ActiveName());
    }
    return 0;
}

int vn_lang_name_letter_missing(VnHookTextLetter* p) {
    if (!p) return 0;
    const uint32_t page = p->paged >> 8;
    const uint32_t byte = p->paged & 0xFFu;
    if (page < 1 || page > 4 || byte >= 250) return 0;
    const uint32_t number = (page - 1) * 250 + byte;
    // 253 4 and 254 4 are the game's own codes, never name letters.
    if (number == 0 || number == 504 || number == 754) return 0;
    const uint8_t bit = static_cast<uint8_t>(1u << (number & 7));
    if (!(s_reported[number >> 3] & bit)) {
        s_reported[number >> 3] |= bit;
        const char* label = vn_lang_active_label();
        vn_mod_log(VN_LANG_MOD_ID, "text: %s has no name letter %02X %02X; it shows '?'",
                   label ? label : "no pack chosen", static_cast<unsigned>(250 + page), static_cast<unsigned>(byte));
    }
    p->code = VN_NAME_UNKNOWN;
    return 1;
}

void vn_lang_names_reset() {
    std::memset(&s_kept_names, 0, sizeof s_kept_names);
    s_names_pending = 0;
    std::memset(s_reported, 0, sizeof s_reported);
}
