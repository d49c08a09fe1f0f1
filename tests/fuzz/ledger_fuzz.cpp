// The mod host's saved tables as a load hands them over: the instance ledger
// (the companion section "vn_host/content", 2048 bytes), the catalog
// discovery table ("vn_host/catalog", 1024 bytes) and the shop's stock table
// ("vn_host/shop", 512 bytes). The first byte chooses the table (0, 1, 2;
// its value modulo 3); the rest are its bytes, cut or zero-padded to size.
//
// What must hold: the checks never read past the table; a ledger they accept
// is either all zero or one whose every instance and effect the host may act
// on (counts within the arrays, ids below next_id and distinct, dictionary
// indexes of the right kind, pools distinct, slots 0-9); a discovery or stock
// table they accept has no key twice and every used key terminated.
//
// Seeds: tools/vn_defs.py seeds DIR.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/vn_inventory_api.h"
#include "host/vn_shop_api.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

void LedgerHolds(const VnLedger& l) {
    if (std::memcmp(l.magic, "VNC1", 4) != 0) {
        const auto* b = reinterpret_cast<const uint8_t*>(&l);
        for (size_t i = 0; i < sizeof l; ++i) Require(b[i] == 0);
        return;
    }
    Require(l.dict_count <= VN_LEDGER_DICT && l.instance_count <= VN_LEDGER_INSTANCES &&
            l.effect_count <= VN_LEDGER_EFFECTS);
    for (int i = 0; i < l.dict_count; ++i) Require(memchr(l.dict[i].key, 0, sizeof l.dict[i].key) != nullptr);
    for (int i = 0; i < l.instance_count; ++i) {
        const VnLedgerInstance& n = l.instances[i];
        Require(n.id != 0 && n.id < l.next_id && n.dict < l.dict_count && l.dict[n.dict].kind == VN_LEDGER_ITEM);
        Require(n.pool < 128 && n.state >= 1 && n.state <= 4);
        for (int j = i + 1; j < l.instance_count; ++j)
            Require(l.instances[j].id != n.id && l.instances[j].pool != n.pool);
    }
    for (int i = 0; i < l.effect_count; ++i) {
        const VnLedgerEffect& e = l.effects[i];
        bool owner = false;
        for (int j = 0; j < l.instance_count; ++j) owner = owner || l.instances[j].id == e.instance;
        Require(owner && e.dict < l.dict_count && l.dict[e.dict].kind == VN_LEDGER_EFFECT && e.slot < 10);
    }
}

void TableHolds(const uint8_t* t, int records) {
    for (int i = 0; i < records; ++i) {
        const char* key = reinterpret_cast<const char*>(t + 50 * i);
        if (key[0] == '\0') continue;
        Require(memchr(key, 0, 48) != nullptr);
        for (int j = i + 1; j < records; ++j) Require(std::strncmp(key, reinterpret_cast<const char*>(t + 50 * j), 48));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int which = data[0] % 3;
    static const size_t kSizes[3] = {VN_LEDGER_SIZE, VN_CATALOG_SECTION_SIZE, VN_STOCK_SECTION_SIZE};
    // Exactly the table's size on the heap, so a read past it is caught.
    std::vector<uint8_t> table(kSizes[which], 0);
    std::memcpy(table.data(), data + 1, std::min(size - 1, table.size()));
    if (which == 0) {
        if (vn_ledger_check(table.data()) == 0) {
            VnLedger l;
            std::memcpy(&l, table.data(), sizeof l);
            LedgerHolds(l);
        }
    } else {
        const int records = which == 1 ? VN_CATALOG_RECORDS : VN_STOCK_RECORDS;
        if (vn_shop_table_check(table.data(), records) == 0) TableHolds(table.data(), records);
    }
    return 0;
}
