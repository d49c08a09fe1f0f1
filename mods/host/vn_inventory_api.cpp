/*
 * Gives single equipment records a lasting id by keeping a ledger next to the game's inventory.
 * Grant, adopt, destroy and the effect actions first pass Gate and their own checks and only then
 * write, so a refused call leaves records, lists and ledger as they were. The guards tell other
 * code which equipment it may touch and refuse what the ledger owns. A stamp over all equipment
 * records ties the ledger to one state of the inventory: it is renewed before a save and compared
 * after a load, where a mismatch makes the instances uncertain.
 */
#include "host/vn_inventory_api.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "battle/battle.h"
#include "host/vn_api_native.h"
#include "host/vn_extension.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"

namespace {

constexpr uint32_t kFnvBasis = 0x811c9dc5u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr char kMagic[4] = {'V', 'N', 'C', '1'};
// An inventory list entry from 256 on names an equipment record: code = 256 + record index, so
// record 3 is code 259. An entry of 0 is an empty slot.
constexpr int kCodeFirst = 256;
constexpr int kCodeLast = 256 + kEquipmentRecords - 1;
constexpr int kBagSlots = 50;
constexpr int kStorageSlots = 100;
constexpr int kSpecialSlots = 82;
constexpr int kMaxSlots = 10;
constexpr int kArmorKind = 9;
constexpr int kLastGameArmorEffect = 16;
constexpr const char* kEconomyMod = "vn_economy";
// The runtime state's equipment copy, and the card block's.
constexpr uint32_t kNativeEquipment = 204;
constexpr uint32_t kNativeMinSize = 4676;
// The card block holds the same equipment bytes 256 further on, at 256 + 204 = 460.
constexpr uint32_t kCardEquipment = 256 + kNativeEquipment;

VnLedger s_ledger;

int CheckNative(const void* data, const uint8_t* card_block);

// The section points straight at s_ledger, so the ledger has to keep its address and its size of
// VN_LEDGER_SIZE bytes.
const VnExtensionSection kSection = {"vn_host/content", 1, 1, static_cast<uint16_t>(VN_LEDGER_SIZE), &s_ledger,
                                     nullptr,           vn_ledger_check, CheckNative};

bool AllZero(const void* data, size_t size) {
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        if (b[i]) return false;
    return true;
}

// The magic marks a ledger that has held something. Before that it must be zero throughout, which
// vn_ledger_check insists on.
bool InUse(const VnLedger& l) { return std::memcmp(l.magic, kMagic, sizeof kMagic) == 0; }

// Accepts a ledger only together with the equipment it was stamped for. An unused ledger fits any
// card block, even a null one; one in use needs the block to compare with.
int CheckNative(const void* data, const uint8_t* card_block) {
    if (vn_ledger_check(data) != 0) return 1;
    const auto* l = static_cast<const VnLedger*>(data);
    if (!InUse(*l)) return 0;
    if (card_block == nullptr) return 1;
    return l->stamp == vn_inventory_stamp(card_block + kCardEquipment) ? 0 : 1;
}

InventoryRuntime* Inventory() { return vn_api_native()->inventory; }

uint32_t CurrentStamp() {
    return vn_inventory_stamp(reinterpret_cast<const uint8_t*>(Inventory()->equipment));
}

bool LedgerValid() { return vn_ledger_check(&s_ledger) == 0; }

// The pointer goes stale when RemoveInstanceAt moves the later entries down, so it must not be
// kept across a removal.
VnLedgerInstance* FindInstance(uint32_t id) {
    for (int i = 0; i < s_ledger.instance_count; ++i)
        if (s_ledger.instances[i].id == id) return &s_ledger.instances[i];
    return nullptr;
}

// Counts instances of every state: an orphaned one still holds its record index, since the ledger
// may not list an index twice.
bool PoolOwned(int pool) {
    for (int i = 0; i < s_ledger.instance_count; ++i)
        if (s_ledger.instances[i].pool == pool) return true;
    return false;
}

// Key, revision and kind must all agree, so a new revision of the same content gets its own entry
// and older instances keep the one they were made with.
int FindDict(const char* key, uint16_t revision, uint8_t kind) {
    for (int i = 0; i < s_ledger.dict_count; ++i) {
        const VnLedgerDictEntry& d = s_ledger.dict[i];
        if (d.kind == kind && d.revision == revision && std::strncmp(d.key, key, VN_DEF_KEY) == 0) return i;
    }
    return -1;
}

// The id the next instance gets, 0 when none is left.
uint32_t NextId() {
    if (!InUse(s_ledger)) return 1;
    // The largest value is held back so that id + 1 cannot wrap: the last id given is UINT32_MAX -
    // 1, which leaves next_id at UINT32_MAX, and from then on 0 is returned.
    return s_ledger.next_id == 0 || s_ledger.next_id == UINT32_MAX ? 0 : s_ledger.next_id;
}

void Start() {
    if (InUse(s_ledger)) return;
    std::memcpy(s_ledger.magic, kMagic, sizeof kMagic);
    s_ledger.next_id = 1;
}

// Does not check for room: the caller has to make sure beforehand that the entry exists or that
// dict_count is below VN_LEDGER_DICT. Entries are not taken out again, because instances and
// effects refer to them by index.
int AddDict(const char* key, uint16_t revision, uint8_t kind) {
    const int at = FindDict(key, revision, kind);
    if (at >= 0) return at;
    VnLedgerDictEntry& d = s_ledger.dict[s_ledger.dict_count];
    std::memset(&d, 0, sizeof d);
    std::snprintf(d.key, sizeof d.key, "%s", key);
    d.revision = revision;
    d.kind = kind;
    return s_ledger.dict_count++;
}

void Stamp() { s_ledger.stamp = CurrentStamp(); }

// A new active instance of the record in `pool`; next_id moves past it and
// the ledger is stamped.
void AppendInstance(uint32_t id, int dict, int pool, uint8_t flags, const uint8_t* record) {
    VnLedgerInstance& n = s_ledger.instances[s_ledger.instance_count++];
    std::memset(&n, 0, sizeof n);
    n.id = id;
    n.dict = static_cast<uint8_t>(dict);
    n.pool = static_cast<uint8_t>(pool);
    n.state = VN_INSTANCE_ACTIVE;
    n.flags = flags;
    n.fingerprint = vn_equipment_fingerprint(record);
    s_ledger.next_id = id + 1;
    Stamp();
}

// The start of every action: 0 when the ledger may be used and changed.
VnRegResult Gate() {
    // The registry's own refusal comes first and is passed on unchanged. After it come the phase,
    // as nothing may change during a battle, and then whether the ledger could be saved at all.
    const VnRegResult access = vn_reg_access();
    if (access != VN_REG_OK) return access;
    if (!vn_api_native_loaded() || vn_api_native_in_battle()) return VN_REG_WRONG_PHASE;
    if (!vn_extension_available(&kSection)) return VN_REG_UNSAVEABLE;
    if (!LedgerValid()) return VN_REG_UNSAVEABLE;
    return VN_REG_OK;
}

bool Holds(const int16_t* list, int n, int code) {
    for (int i = 0; i < n; ++i)
        if (list[i] == code) return true;
    return false;
}

void Clear(int16_t* list, int n, int code) {
    for (int i = 0; i < n; ++i)
        if (list[i] == code) list[i] = 0;
}

// The bag slot of the equipped gun (0) or armor (2), -1 when none.
int Equipped(int which) {
    const int slot = Inventory()->tracked[which];
    // A value outside the bag counts as nothing equipped, so the callers can index the bag with
    // any result that is not -1.
    return slot >= 0 && slot < kBagSlots ? slot : -1;
}

// Also drops the instance's effects, since the check refuses an effect whose instance is gone.
// Freed entries are zeroed, and the stamp is left to the caller.
void RemoveInstanceAt(int at) {
    const uint32_t id = s_ledger.instances[at].id;
    for (int i = at; i + 1 < s_ledger.instance_count; ++i) s_ledger.instances[i] = s_ledger.instances[i + 1];
    --s_ledger.instance_count;
    std::memset(&s_ledger.instances[s_ledger.instance_count], 0, sizeof(VnLedgerInstance));
    int kept = 0;
    for (int i = 0; i < s_ledger.effect_count; ++i)
        if (s_ledger.effects[i].instance != id) s_ledger.effects[kept++] = s_ledger.effects[i];
    for (int i = kept; i < s_ledger.effect_count; ++i) std::memset(&s_ledger.effects[i], 0, sizeof(VnLedgerEffect));
    s_ledger.effect_count = static_cast<uint8_t>(kept);
}

int EffectRecord(uint32_t id, int slot) {
    for (int i = 0; i < s_ledger.effect_count; ++i)
        if (s_ledger.effects[i].instance == id && s_ledger.effects[i].slot == slot) return i;
    return -1;
}

// Gate and inspect for the actions on an active instance: its record.
VnRegResult ActiveRecord(uint32_t id, ItemDataRecord** record) {
    const VnRegResult gate = Gate();
    if (gate != VN_REG_OK) return gate;
    VnInventoryInstance info{};
    const VnRegResult r = vn_inventory_inspect(id, &info);
    if (r != VN_REG_OK) return r;
    // Inspect has compared the live record by now, so an emptied or altered record is refused here
    // even if the ledger still says active.
    if (info.state != VN_INSTANCE_ACTIVE) return VN_REG_UNAVAILABLE;
    *record = &Inventory()->equipment[info.pool];
    return VN_REG_OK;
}

// The guards answer 1 for "allowed", a handler answers 1 for "refused", hence the swap in each
// case. A missing context or an unknown kind is refused.
int OnEquipmentGuard(void* ctx, void*) {
    const auto* g = static_cast<const VnHookEquipmentGuard*>(ctx);
    if (g == nullptr) return 1;
    switch (g->kind) {
        case 0:
            return vn_inventory_native_guard(g->value) ? 0 : 1;
        case 1:
            return vn_mod_equipment_record_guard(g->record) ? 0 : 1;
        case 2:
            return vn_mod_tool_guard(g->selection) ? 0 : 1;
        default:
            return 1;
    }
}

}  // namespace

// ---- Fingerprints and the ledger's check ---------------------------------------

uint32_t vn_equipment_fingerprint(const uint8_t* record) {
    // Byte 0, byte 5 and everything past byte 9 are left out, so a change there does not make an
    // instance uncertain. The order is part of the hash: rearranging it would invalidate the
    // fingerprints already saved.
    static constexpr int kBytes[8] = {2, 3, 4, 6, 1, 7, 8, 9};
    uint32_t h = kFnvBasis;
    for (int at : kBytes) h = (h ^ record[at]) * kFnvPrime;
    return h;
}

uint32_t vn_inventory_stamp(const uint8_t* records) {
    uint32_t h = kFnvBasis;
    for (int i = 0; i < kEquipmentRecords; ++i) {
        const uint8_t* r = records + i * sizeof(ItemDataRecord);
        // Byte 0 is mixed in here because the fingerprint lacks it. A change to that byte alone
        // therefore alters the stamp but not the record's fingerprint.
        h = ((h ^ r[0]) * kFnvPrime ^ vn_equipment_fingerprint(r)) * kFnvPrime;
    }
    return h;
}

int vn_ledger_check(const void* data) {
    if (data == nullptr) return 1;
    const auto* l = static_cast<const VnLedger*>(data);
    if (!InUse(*l)) return AllZero(l, sizeof *l) ? 0 : 1;
    // The counts are checked before the loops below use them as limits, as the data may come from
    // a save.
    if (l->dict_count > VN_LEDGER_DICT || l->instance_count > VN_LEDGER_INSTANCES ||
        l->effect_count > VN_LEDGER_EFFECTS || l->reserved != 0)
        return 1;
    for (int i = 0; i < l->dict_count; ++i) {
        const VnLedgerDictEntry& d = l->dict[i];
        if (!vn_def_text_ok(d.key, VN_DEF_KEY)) return 1;
        if (d.kind != VN_LEDGER_ITEM && d.kind != VN_LEDGER_EFFECT) return 1;
    }
    for (int i = 0; i < l->instance_count; ++i) {
        const VnLedgerInstance& n = l->instances[i];
        // Ids must lie below next_id, or a later grant could hand out a number that is already
        // taken.
        if (n.id == 0 || n.id >= l->next_id || n.flags > 1) return 1;
        if (n.dict >= l->dict_count || l->dict[n.dict].kind != VN_LEDGER_ITEM) return 1;
        if (n.pool >= kEquipmentRecords || n.state < VN_INSTANCE_ACTIVE || n.state > VN_INSTANCE_ORPHANED) return 1;
        // Comparing with the earlier entries only is enough to find any pair that shares an id or
        // a record.
        for (int j = 0; j < i; ++j)
            if (l->instances[j].id == n.id || l->instances[j].pool == n.pool) return 1;
    }
    if (l->effect_count > 0 && l->instance_count == 0) return 1;
    for (int i = 0; i < l->effect_count; ++i) {
        const VnLedgerEffect& e = l->effects[i];
        bool known = false;
        for (int j = 0; j < l->instance_count; ++j) known = known || l->instances[j].id == e.instance;
        if (!known) return 1;
        if (e.dict >= l->dict_count || l->dict[e.dict].kind != VN_LEDGER_EFFECT) return 1;
        if (e.slot >= kMaxSlots || e.removable > 1) return 1;
        // One slot of an instance can have one effect entry, which lets EffectRecord stop at its
        // first match.
        for (int j = 0; j < i; ++j)
            if (l->effects[j].instance == e.instance && l->effects[j].slot == e.slot) return 1;
    }
    return 0;
}

const VnLedger* vn_inventory_ledger() { return &s_ledger; }

// ---- Inspect --------------------------------------------------------------------

VnRegResult vn_inventory_inspect(uint32_t id, VnInventoryInstance* out) {
    const VnRegResult access = vn_reg_access();
    if (access != VN_REG_OK) return access;
    if (out == nullptr || id == 0) return VN_REG_BAD_ARGUMENT;
    if (!vn_api_native_loaded()) return VN_REG_UNAVAILABLE;
    if (!LedgerValid()) return VN_REG_UNSAVEABLE;
    const VnLedgerInstance* n = FindInstance(id);
    if (n == nullptr) return VN_REG_UNAVAILABLE;
    const VnLedgerDictEntry& d = s_ledger.dict[n->dict];
    std::memset(out, 0, sizeof *out);
    out->id = n->id;
    std::memcpy(out->key, d.key, sizeof out->key);
    out->revision = d.revision;
    out->pool = n->pool;
    out->state = n->state;
    const ItemDataRecord& r = Inventory()->equipment[n->pool];
    // The state is worked out in this order for the answer only; the ledger is not changed. An
    // empty record is orphaned, a differing fingerprint uncertain, and only an active, granted
    // instance whose content is not registered becomes unavailable. Otherwise the stored state
    // stands.
    if (r.iconId == 0) {
        out->state = VN_INSTANCE_ORPHANED;
    } else if (vn_equipment_fingerprint(reinterpret_cast<const uint8_t*>(&r)) != n->fingerprint) {
        out->state = VN_INSTANCE_UNCERTAIN;
    } else if (n->state == VN_INSTANCE_ACTIVE && !(n->flags & VN_LEDGER_ADOPTED) &&
               vn_content_find(d.key) == nullptr) {
        out->state = VN_INSTANCE_UNAVAILABLE;
    }
    return VN_REG_OK;
}

// ---- Grant ----------------------------------------------------------------------

int vn_inventory_prepare_grant(const char* key, VnInventoryGrantPlan* plan) {
    // Makes every check that can refuse a grant and records its choices in the plan, so that the
    // commit has nothing left to fail on. Neither inventory nor ledger is changed here.
    const VnRegResult gate = Gate();
    if (gate != VN_REG_OK) return gate;
    if (plan == nullptr) return VN_REG_BAD_ARGUMENT;
    ItemDataRecord record{};
    const VnRegResult preview = vn_content_preview(key, &record);
    if (preview != VN_REG_OK) return preview;
    const VnContentDef* def = vn_content_find(key);
    if (s_ledger.instance_count >= VN_LEDGER_INSTANCES) return VN_REG_CAPACITY;
    const int dict = FindDict(def->key, def->revision, VN_LEDGER_ITEM);
    // A full dictionary stops the grant only if this key and revision are new to it.
    if (dict < 0 && s_ledger.dict_count >= VN_LEDGER_DICT) return VN_REG_CAPACITY;
    const uint32_t id = NextId();
    if (id == 0) return VN_REG_CAPACITY;
    const int limit = vn_api_native()->bag_limit();
    if (limit > kBagSlots) return VN_REG_BAD_ARGUMENT;
    InventoryRuntime* inv = Inventory();
    int bag = -1;
    for (int i = 0; i < limit && bag < 0; ++i)
        if (inv->slots[i] == 0) bag = i;
    int pool = -1;
    // Being empty is not enough: an orphaned instance may still own an empty record, and a second
    // instance on it would make the whole ledger invalid.
    for (int i = 0; i < kEquipmentRecords && pool < 0; ++i)
        if (inv->equipment[i].iconId == 0 && !PoolOwned(i)) pool = i;
    if (pool < 0 || bag < 0) return VN_REG_CAPACITY;
    // Comes after the last check that can refuse, so that a grant that fails for lack of room does
    // not enable the section.
    const VnRegResult enabled = vn_extension_enable(&kSection);
    if (enabled != VN_REG_OK) return enabled;
    std::memset(plan, 0, sizeof *plan);
    plan->bag = bag;
    plan->pool = pool;
    plan->instance = s_ledger.instance_count;
    plan->dict = dict;
    plan->id = id;
    std::memcpy(plan->record, &record, sizeof plan->record);
    std::memcpy(plan->key, def->key, sizeof plan->key);
    plan->revision = def->revision;
    return VN_REG_OK;
}

// Needs a plan from a successful prepare, with inventory and ledger untouched in between, since
// the chosen bag slot, record and id are not checked again.
uint32_t vn_inventory_commit_grant(const VnInventoryGrantPlan* plan) {
    Start();
    const int dict = AddDict(plan->key, plan->revision, VN_LEDGER_ITEM);
    InventoryRuntime* inv = Inventory();
    std::memcpy(&inv->equipment[plan->pool], plan->record, sizeof(ItemDataRecord));
    inv->slots[plan->bag] = static_cast<int16_t>(kCodeFirst + plan->pool);
    // Must follow the copy of the record, because the stamp it takes is computed from the live
    // equipment.
    AppendInstance(plan->id, dict, plan->pool, 0, plan->record);
    return plan->id;
}

VnRegResult vn_inventory_grant(const char* key, uint32_t* id) {
    VnInventoryGrantPlan plan{};
    const int r = vn_inventory_prepare_grant(key, &plan);
    if (r != VN_REG_OK) return static_cast<VnRegResult>(r);
    const uint32_t granted = vn_inventory_commit_grant(&plan);
    if (id) *id = granted;
    return VN_REG_OK;
}

// ---- Adopt and destroy ---------------------------------------------------------------

VnRegResult vn_inventory_adopt(int code, uint32_t* id) {
    const VnRegResult gate = Gate();
    if (gate != VN_REG_OK) return gate;
    if (code < kCodeFirst || code > kCodeLast || id == nullptr) return VN_REG_BAD_ARGUMENT;
    const int pool = code - kCodeFirst;
    InventoryRuntime* inv = Inventory();
    const ItemDataRecord& r = inv->equipment[pool];
    if (r.iconId == 0 || r.kind == 0 || r.kind > kArmorKind || r.tailCapacity > kMaxSlots || r.tailCount > kMaxSlots)
        return VN_REG_UNSUPPORTED;
    // Adopting a record that already has an instance, granted ones included, returns the existing
    // id. It comes before the capacity checks, so it also works with a full ledger.
    for (int i = 0; i < s_ledger.instance_count; ++i) {
        if (s_ledger.instances[i].pool == pool) {
            *id = s_ledger.instances[i].id;
            return VN_REG_OK;
        }
    }
    // A filled record that no list refers to is not something the player holds, so it gets no id.
    if (!Holds(inv->slots, kBagSlots, code) && !Holds(inv->storage, kStorageSlots, code) &&
        !Holds(inv->specialStorage, kSpecialSlots, code))
        return VN_REG_UNAVAILABLE;
    char key[VN_DEF_KEY];
    // The key is made from the item id as two hex digits, so item 26 becomes "vn_host/native-1a".
    // Items of the same id share one dictionary entry.
    std::snprintf(key, sizeof key, "vn_host/native-%02x", r.itemId);
    const uint32_t next = NextId();
    if (next == 0 || s_ledger.instance_count >= VN_LEDGER_INSTANCES ||
        (FindDict(key, 1, VN_LEDGER_ITEM) < 0 && s_ledger.dict_count >= VN_LEDGER_DICT))
        return VN_REG_CAPACITY;
    const VnRegResult enabled = vn_extension_enable(&kSection);
    if (enabled != VN_REG_OK) return enabled;
    Start();
    const int dict = AddDict(key, 1, VN_LEDGER_ITEM);
    AppendInstance(next, dict, pool, VN_LEDGER_ADOPTED, reinterpret_cast<const uint8_t*>(&r));
    *id = next;
    return VN_REG_OK;
}

VnRegResult vn_inventory_destroy(uint32_t id) {
    ItemDataRecord* record = nullptr;
    const VnRegResult r = ActiveRecord(id, &record);
    if (r != VN_REG_OK) return r;
    InventoryRuntime* inv = Inventory();
    const int pool = static_cast<int>(record - inv->equipment);
    const int code = kCodeFirst + pool;
    // Equipped gun or armor cannot be destroyed, as the game would be left with an equipped slot
    // that refers to an emptied record.
    for (int which : {0, 2}) {
        const int slot = Equipped(which);
        if (slot >= 0 && inv->slots[slot] == code) return VN_REG_CONFLICT;
    }
    const VnRegResult enabled = vn_extension_enable(&kSection);
    if (enabled != VN_REG_OK) return enabled;
    // The code is cleared from all three lists before the record is zeroed, so that no list entry
    // is left naming an empty record.
    Clear(inv->slots, kBagSlots, code);
    Clear(inv->storage, kStorageSlots, code);
    Clear(inv->specialStorage, kSpecialSlots, code);
    std::memset(record, 0, sizeof *record);
    for (int i = 0; i < s_ledger.instance_count; ++i) {
        if (s_ledger.instances[i].id == id) {
            RemoveInstanceAt(i);
            break;
        }
    }
    Stamp();
    return VN_REG_OK;
}

// ---- Effects ------------------------------------------------------------------------

VnRegResult vn_equipment_effect_apply(uint32_t id, const char* effect_key, int slot) {
    ItemDataRecord* record = nullptr;
    const VnRegResult r = ActiveRecord(id, &record);
    if (r != VN_REG_OK) return r;
    const VnEffectDef* def = vn_effect_find(effect_key);
    if (def == nullptr) return VN_REG_UNAVAILABLE;
    if (slot < 0 || slot >= record->tailCount || slot > kMaxSlots - 1) return VN_REG_BAD_ARGUMENT;
    const bool armor = record->kind == kArmorKind;
    if ((def->armor != 0) != armor) return VN_REG_BAD_ARGUMENT;
    // The low five bits hold the effect and the upper three its group; a slot counts as free when
    // the effect bits are zero.
    if (record->tailData[slot] & 31) return VN_REG_CONFLICT;
    const int effect = def->native_effect;
    if (armor) {
        if (effect > kLastGameArmorEffect && !vn_mod_is_running(kEconomyMod)) return VN_REG_UNAVAILABLE;
        if (effect >= 8 && effect <= 10) return VN_REG_UNSUPPORTED;  // the bag bonuses
    }
    const int used = record->tailCount < kMaxSlots ? record->tailCount : kMaxSlots;
    for (int i = 0; i < used; ++i) {
        const int e = record->tailData[i] & 31;
        const int g = record->tailData[i] >> 5;
        // The same effect may not occur twice in a record, nor may two effects of one group. Group
        // 0 means no group and is exempt.
        if (e == effect || (g != 0 && g == def->group)) return VN_REG_CONFLICT;
    }
    if (s_ledger.effect_count >= VN_LEDGER_EFFECTS) return VN_REG_CAPACITY;
    if (FindDict(def->key, def->revision, VN_LEDGER_EFFECT) < 0 && s_ledger.dict_count >= VN_LEDGER_DICT)
        return VN_REG_CAPACITY;
    const VnRegResult enabled = vn_extension_enable(&kSection);
    if (enabled != VN_REG_OK) return enabled;
    const int dict = AddDict(def->key, def->revision, VN_LEDGER_EFFECT);
    // Group 2 with effect 5 gives 2 * 32 + 5 = 69, and the loop above gets them back as 69 & 31 =
    // 5 and 69 >> 5 = 2.
    const uint8_t byte = static_cast<uint8_t>(def->group * 32 + effect);
    VnLedgerEffect& e = s_ledger.effects[s_ledger.effect_count++];
    std::memset(&e, 0, sizeof e);
    e.instance = id;
    e.dict = static_cast<uint8_t>(dict);
    e.slot = static_cast<uint8_t>(slot);
    e.effect = byte;
    e.removable = def->removable;
    record->tailData[slot] = byte;
    return VN_REG_OK;
}

VnRegResult vn_equipment_effect_remove(uint32_t id, int slot) {
    ItemDataRecord* record = nullptr;
    const VnRegResult r = ActiveRecord(id, &record);
    if (r != VN_REG_OK) return r;
    if (slot < 0 || slot >= kMaxSlots) return VN_REG_BAD_ARGUMENT;
    const int at = EffectRecord(id, slot);
    if (at < 0) return VN_REG_CONFLICT;
    const VnLedgerEffect& e = s_ledger.effects[at];
    const VnEffectDef* def = vn_effect_find(s_ledger.dict[e.dict].key);
    // The definition must still be registered and removable, and the slot must still hold the byte
    // that was applied. A slot changed by something else is left alone.
    if (def == nullptr || !def->removable || record->tailData[slot] != e.effect) return VN_REG_UNAVAILABLE;
    const VnRegResult enabled = vn_extension_enable(&kSection);
    if (enabled != VN_REG_OK) return enabled;
    record->tailData[slot] = 0;
    for (int i = at; i + 1 < s_ledger.effect_count; ++i) s_ledger.effects[i] = s_ledger.effects[i + 1];
    --s_ledger.effect_count;
    std::memset(&s_ledger.effects[s_ledger.effect_count], 0, sizeof(VnLedgerEffect));
    return VN_REG_OK;
}

// ---- Guards ------------------------------------------------------------------------

int vn_inventory_native_guard(int code) {
    // 1 means other code may touch the item. Codes outside the equipment range pass; with an
    // invalid ledger every equipment code is refused, since ownership cannot be known.
    if (code < kCodeFirst || code > kCodeLast) return 1;
    if (!LedgerValid()) return 0;
    return PoolOwned(code - kCodeFirst) ? 0 : 1;
}

int vn_mod_equipment_guard(int code) { return vn_inventory_native_guard(code); }

int vn_mod_equipment_record_guard(const ItemDataRecord* record) {
    if (vn_reg_callback_active()) return 0;
    InventoryRuntime* inv = vn_api_native()->inventory;
    if (inv == nullptr) return 0;
    const auto at = reinterpret_cast<uintptr_t>(record);
    const auto first = reinterpret_cast<uintptr_t>(inv->equipment);
    // Only an exact element of the live equipment array can belong to the ledger; a copy elsewhere
    // or a pointer into the middle of a record may be edited. The comparison uses integers because
    // ordering pointers to unrelated objects has no defined result.
    if (at < first || at >= first + sizeof inv->equipment || (at - first) % sizeof(ItemDataRecord) != 0) return 1;
    return vn_inventory_native_guard(kCodeFirst + static_cast<int>((at - first) / sizeof(ItemDataRecord)));
}

int vn_mod_tool_guard(uint32_t selection) {
    const VnApiNative* native = vn_api_native();
    if (selection > 1 || native->inventory == nullptr || native->selection == nullptr) return 0;
    // Both chosen items are checked, each in the bag or, where its flag is set and an override
    // list exists, in that list. An index outside its list is passed over as no choice.
    for (int k = 0; k < 2; ++k) {
        const int16_t* list = native->inventory->slots;
        int limit = native->bag_limit ? native->bag_limit() : 0;
        if (native->from_storage[k] && *native->override_items) {
            list = *native->override_items;
            limit = *native->override_limit;
        }
        const int index = native->selection[k];
        if (index >= 0 && index < limit && !vn_inventory_native_guard(list[index])) return 0;
    }
    return 1;
}

// ---- The host's steps -------------------------------------------------------------

void vn_inventory_api_install() {
    vn_legacy_guard_bind(vn_mod_equipment_record_guard);
    vn_hook_add(VN_HOOK_EQUIPMENT_GUARD, OnEquipmentGuard, nullptr, -100, nullptr);
    vn_extension_register(&kSection);
}

// Needs the loaded equipment in place. One differing stamp makes every instance with a filled
// record uncertain, even if its own fingerprint still fits, because the ledger then belongs to
// another state of the inventory.
void vn_inventory_api_loaded() {
    if (Inventory() == nullptr || !LedgerValid()) return;
    const uint32_t stamp = CurrentStamp();
    for (int i = 0; i < s_ledger.instance_count; ++i) {
        VnLedgerInstance& n = s_ledger.instances[i];
        const ItemDataRecord& r = Inventory()->equipment[n.pool];
        if (r.iconId == 0) {
            n.state = VN_INSTANCE_ORPHANED;
        } else if (stamp != s_ledger.stamp ||
                   vn_equipment_fingerprint(reinterpret_cast<const uint8_t*>(&r)) != n.fingerprint) {
            n.state = VN_INSTANCE_UNCERTAIN;
        }
    }
}

void vn_inventory_api_before_save() {
    // Ordinary play changes equipment without renewing the stamp, so without this step the saved
    // ledger would not match its card block. An unused ledger is skipped: a stamp without the
    // magic would break the all-zero rule.
    if (!vn_api_native_loaded() || !InUse(s_ledger) || !LedgerValid()) return;
    Stamp();
}

int vn_inventory_snapshot_ledger(uint8_t* out, uint32_t size, const uint8_t* native, uint32_t native_size) {
    if (out == nullptr || size != VN_LEDGER_SIZE || native == nullptr || native_size < kNativeMinSize) return -1;
    if (!LedgerValid()) return -1;
    // Stamps a copy for the equipment in the given block, so the live ledger keeps the stamp of
    // the running game. On -1 nothing has been written to out.
    VnLedger copy = s_ledger;
    if (InUse(copy)) copy.stamp = vn_inventory_stamp(native + kNativeEquipment);
    std::memcpy(out, &copy, sizeof copy);
    return 0;
}
