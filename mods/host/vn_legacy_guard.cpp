// The legacy guard: mods that edit equipment records themselves (the catalog
// mod's effects and dismantling) ask it first. The host binds the record
// guard at install; with nothing bound every record is editable.
#include "host/vn_inventory_api.h"

namespace {

int (*s_editable)(const ItemDataRecord*);

}  // namespace

void vn_legacy_guard_bind(int (*editable)(const ItemDataRecord* record)) { s_editable = editable; }

int vn_legacy_record_editable(const ItemDataRecord* record) { return s_editable ? s_editable(record) : 1; }
