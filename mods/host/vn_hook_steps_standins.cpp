// Least bodies of the host facilities the dispatch's own steps call, until
// each is written: nothing stored, toasts only recorded.
#include <cstdint>
#include <cstdio>

#include "lumo/standin.h"
#include "vn_hook_steps.h"
#include "vn_hooks.h"

LUMO_STANDIN void vn_inventory_api_loaded() {}
LUMO_STANDIN void vn_inventory_api_before_save() {}
LUMO_STANDIN void vn_shop_api_loaded() {}
LUMO_STANDIN void vn_economy_policy_reset() {}
// Nothing is shown yet, but the last texts are kept so that callers can be
// checked for what they would tell the player.
namespace {
constexpr int kToastRing = 8;
constexpr size_t kToastText = 160;
char s_toasts[kToastRing][kToastText];
int s_toast_count;
}  // namespace
LUMO_STANDIN void vn_toast(const char* text) {
    std::snprintf(s_toasts[s_toast_count % kToastRing], kToastText, "%s", text ? text : "");
    ++s_toast_count;
}
LUMO_STANDIN int vn_toast_recorded_count() { return s_toast_count; }
LUMO_STANDIN const char* vn_toast_recorded(int back) {
    if (back < 0 || back >= kToastRing || back >= s_toast_count) return nullptr;
    return s_toasts[(s_toast_count - 1 - back) % kToastRing];
}
LUMO_STANDIN void vn_toast_recorded_clear() { s_toast_count = 0; }
