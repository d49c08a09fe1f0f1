#include "item/random_bytes.h"

#include <cstddef>

#include "asset/resident.h"
#include "battle/battle.h"
#include "draw/resident_pack.h"
#include "item/inventory.h"
#include "menu/save_state.h"
#include "time/game_time.h"

uint8_t g_ItemDropRngTable[kItemDropRngBytes];
int32_t g_ItemDropRngIndex;
uint8_t g_InvItemMessageBuffer[kInvItemMessageBytes];

namespace {

constexpr int32_t kRngLag = 32;  // each byte mixes with the one 32 places before it
constexpr uint32_t kSeedMultiplier = 1566083941u;
constexpr int32_t kSeedTicksPerStep = 60;
constexpr int32_t kSeedRegenerations = 3;

constexpr uint8_t kTextEnd = 0xFF;
constexpr int32_t kMessageNothing = 19;   // system text for item 0
constexpr int32_t kMessageNoRoom = 18;    // system text for a mode above 1
constexpr int32_t kMessageWordingBase = 16;

// The loose-ammunition categories the thieves take from: records 512 to 514.
constexpr int32_t kLooseCategories = 3;

void Regenerate() {
    for (int32_t j = 0; j < kItemDropRngBytes; ++j)
        g_ItemDropRngTable[j] ^= g_ItemDropRngTable[(j + kItemDropRngBytes - kRngLag) % kItemDropRngBytes];
}

// The loose count of category k (1 to 3).
uint16_t& LooseCount(int32_t k) { return g_InventoryItemWorkspace.ammo[k].ammo; }

// Appends a looked-up text to the message being built at `*length`. Only the
// pack's own texts (never read past the pack), the player's names of named
// pieces (never read past the two name windows) and the text a mod
// substituted in that very lookup are trusted; anything else, or a message
// that would not leave room for its end mark, fails.
bool AppendText(const uint8_t* text, int32_t* length) {
    if (!text) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    const uintptr_t pack = reinterpret_cast<uintptr_t>(&g_ResidentDataPack);
    const uintptr_t pack_end = pack + sizeof g_ResidentDataPack;
    uintptr_t limit;
    const uintptr_t names = reinterpret_cast<uintptr_t>(&g_SaveRuntimeState.cursorMetadata[0]);
    const uintptr_t names_end = reinterpret_cast<uintptr_t>(&g_SaveRuntimeState.cursorMetadata[2]);
    if (at >= pack && at < pack_end)
        limit = pack_end - at;
    else if (at >= names && at < names_end)
        limit = names_end - at;  // a piece's own name, never read past the two windows
    else if (Text_IsLookupReplacement(text))
        limit = kInvItemMessageBytes;  // a longer text cannot fit anyway
    else
        return false;
    for (uintptr_t i = 0; i < limit && text[i] != kTextEnd; ++i) {
        if (*length >= kInvItemMessageBytes - 1) return false;
        g_InvItemMessageBuffer[(*length)++] = text[i];
    }
    return true;
}

}  // namespace

int32_t Inv_ScrambleGrid() {
    const int32_t next = g_ItemDropRngIndex + 1;
    // An index a mod or a stale save left outside the table regenerates too.
    if (next >= 0 && next < kItemDropRngBytes) {
        g_ItemDropRngIndex = next;
        return g_ItemDropRngTable[next];
    }
    Regenerate();
    g_ItemDropRngIndex = 0;
    return g_ItemDropRngTable[0];
}

void Inv_SetDefaultItemId() {
    uint32_t s = uint32_t(g_GameTimers[0].current / kSeedTicksPerStep);
    uint32_t w[kItemDropRngBytes];
    for (int32_t i = 0; i <= 16; ++i) {
        uint32_t word = 0;
        for (int32_t step = 0; step < 32; ++step) {
            s = s * kSeedMultiplier + 1;
            word = (word >> 1) | (s & 0x80000000u);
        }
        w[i] = word;
    }
    w[16] = ((w[16] << 23) | (w[0] >> 9)) ^ w[15];
    for (int32_t n = 17; n < kItemDropRngBytes; ++n) w[n] = w[n - 1] ^ (w[n - 16] >> 9) ^ (w[n - 17] << 23);
    for (int32_t j = 0; j < kItemDropRngBytes; ++j) g_ItemDropRngTable[j] = uint8_t(w[j]);
    for (int32_t i = 0; i < kSeedRegenerations; ++i) Regenerate();
    g_ItemDropRngIndex = kItemDropRngBytes - 1;
}

int32_t Inv_PickRandomItem(int32_t) {
    int16_t* packed = g_InventoryItemWorkspace.packed;
    // A long override list may run on into the transfer half of the
    // workspace, but never past it.
    constexpr int32_t kPackedMax = int32_t(sizeof g_InventoryItemWorkspace.packed / sizeof(int16_t));
    int32_t count = 0;
    for (int32_t i = 0; i < g_InvSlotLimit && count < kPackedMax; ++i) {
        if (Inv_IsIlkaInventorySlotReserved(i)) continue;
        const ItemDataRecord* record = Inv_LookupActiveListData(i);
        if (!record || !(record->flags & ITEM_FLAG_STEALABLE)) continue;
        packed[count++] = int16_t(i);
    }
    g_InvPackedListCount = count;
    g_InvPackedListCursor = 0;
    if (count == 0) return 0;
    const int32_t r = Inv_ScrambleGrid();
    return g_InvItemPtr[packed[(r * count) >> 8]];
}

void Inv_RollRandomItemType(int16_t* category, int16_t* amount) {
    if (!category || !amount) return;
    if (*category == 0) {
        const bool a = LooseCount(1) != 0;
        const bool b = LooseCount(2) != 0;
        const bool c = LooseCount(3) != 0;
        if (!a && !b && !c) return;
        int32_t n;
        if (!a && !b)
            n = 1;
        else if (a && b)
            n = c ? 3 : 2;
        else
            n = c ? 2 : 1;
        *category = int16_t(((n * Inv_ScrambleGrid()) >> 8) + 1);
    }
    if (*category < 1 || *category > kLooseCategories) return;
    uint16_t& count = LooseCount(*category);
    int32_t take = *amount;
    if (take == 0)
        take = (int32_t(count) * Inv_ScrambleGrid()) >> 8;
    else if (take < 0)
        take = int32_t(count) * -take / 100;
    if (take > count) take = count;
    *amount = int16_t(take);
    count = uint16_t(count - take);
}

uint8_t* Inv_GetItemEffectData(int32_t item, int32_t mode) {
    int32_t length = 0;
    bool ok;
    if (item == 0) {
        ok = AppendText(Text_LookupTable4(kMessageNothing), &length);
    } else if (mode > 1) {
        ok = AppendText(Text_LookupTable4(kMessageNoRoom), &length);
    } else if (g_SaveMetadataWindowIndex != 0) {
        // Each text is checked right after its own lookup: the substitution
        // mark only speaks of the last one.
        ok = AppendText(Text_LookupTable4(kMessageWordingBase + mode), &length) &&
             AppendText(Inv_LookupCodeDisplayName(item), &length);
    } else {
        // Every bag code by the one naming rule: a stolen equipment piece (256
        // and up) by its record, not past the 255 item names.
        ok = AppendText(Inv_LookupCodeDisplayName(item), &length) &&
             AppendText(Text_LookupTable4(kMessageWordingBase + mode), &length);
    }
    if (!ok) length = 0;
    g_InvItemMessageBuffer[length] = kTextEnd;
    return g_InvItemMessageBuffer;
}
