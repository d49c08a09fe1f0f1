// Least bodies of the profile transactions until they are written: nothing
// can be bought, nothing is pending, nothing is promoted.
#include <cstdint>

#include "lumo/standin.h"
#include "vn_profile_transactions.h"

LUMO_STANDIN int vn_profile_transactions_add(const VnProfileTransactionAdapter*) { return 0; }
LUMO_STANDIN unsigned vn_profile_transactions_pending(const char*, const char*) { return 0; }
LUMO_STANDIN int vn_profile_transactions_buy(const char*, const char*, unsigned, uint32_t) { return 0; }
LUMO_STANDIN void vn_profile_transactions_install() {}
LUMO_STANDIN void vn_profile_transactions_committed() {}
LUMO_STANDIN void vn_profile_transactions_loaded() {}
