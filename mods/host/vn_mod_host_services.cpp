// Named events and services. Names are copied into fixed storage so that a
// mod may build a name in a buffer of its own and reuse the buffer later; the
// tables only ever grow, so an event id or a service's position never changes.
#include <cstdint>
#include <cstring>

#include "vn_hook_steps.h"
#include "vn_hooks.h"
#include "vn_host.h"
#include "vn_registry.h"
#include "vn_save.h"
#include "vn_services.h"
#include "vn_services_testing.h"

namespace {

using Name = char[VN_MAX_SERVICE_NAME + 1];

struct Service {
    Name name;
    uint32_t hash;  // of the name, so a lookup compares whole strings once
    int version;
    const void* api;
    Name owner;
    bool has_owner;  // false: the host
};

Name s_events[VN_MAX_EVENTS];
int s_event_count = 0;

Service s_services[VN_MAX_SERVICES];
int s_count = 0;

// Copies `text` into `out` when it fits; false for a longer one.
bool copy_name(Name& out, const char* text) {
    const size_t len = std::strlen(text);
    if (len > VN_MAX_SERVICE_NAME) return false;
    std::memcpy(out, text, len + 1);
    return true;
}

// 32-bit FNV-1a of the name's bytes.
uint32_t name_hash(const char* name) {
    uint32_t h = 0x811c9dc5u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = (h ^ *p) * 16777619u;
    return h;
}

// An owner's services count only while it runs and nothing holds its data.
bool owner_available(const Service& s) {
    if (!s.has_owner) return true;
    return vn_mod_active(s.owner) && vn_save_owner_available(s.owner) && vn_extension_owner_available(s.owner);
}

}  // namespace

int vn_event_id(const char* name) {
    if (vn_reg_callback_active() || !name) return -1;
    for (int i = 0; i < s_event_count; ++i)
        if (std::strcmp(s_events[i], name) == 0) return VN_HOOK_COUNT + i;
    if (s_event_count >= VN_MAX_EVENTS) return -1;
    if (!copy_name(s_events[s_event_count], name)) {
        vn_mod_log(vn_mod_current(), "event %.*s... refused: name longer than %d characters", VN_MAX_SERVICE_NAME,
                   name, VN_MAX_SERVICE_NAME);
        return -1;
    }
    return VN_HOOK_COUNT + s_event_count++;
}

int vn_event_emit(int id, void* ctx) {
    if (id < VN_HOOK_COUNT) return -1;
    if (!vn_hooks_started()) return 0;
    if (vn_reg_callback_active()) return -1;
    // No handler can be added for an id past the known names: answer at once
    // rather than hand the dispatch an id its tables were not sized for.
    if (id - VN_HOOK_COUNT >= s_event_count) return 0;
    return vn_hook_dispatch_body(id, ctx);
}

int vn_event_name_count() { return s_event_count; }

const char* vn_event_name_at(int index) {
    return index >= 0 && index < s_event_count ? s_events[index] : nullptr;
}

int vn_service_publish(const char* name, int version, const void* api, const char* mod_id) {
    if (vn_reg_callback_active() || !name || !api) return -1;
    if (vn_service_get(name, version)) return -1;
    if (s_count >= VN_MAX_SERVICES) return -1;
    Service& s = s_services[s_count];
    if (!copy_name(s.name, name)) {
        vn_mod_log(mod_id, "service %.*s... refused: name longer than %d characters", VN_MAX_SERVICE_NAME, name,
                   VN_MAX_SERVICE_NAME);
        return -1;
    }
    s.has_owner = mod_id != nullptr;
    if (s.has_owner && !copy_name(s.owner, mod_id)) {
        vn_mod_log(nullptr, "service %s refused: owner %.*s... longer than %d characters", s.name,
                   VN_MAX_SERVICE_NAME, mod_id, VN_MAX_SERVICE_NAME);
        return -1;
    }
    if (!s.has_owner) s.owner[0] = '\0';
    s.hash = name_hash(s.name);
    s.version = version;
    s.api = api;
    ++s_count;
    vn_mod_log(mod_id, "service %s v%d", s.name, version);
    return 0;
}

const void* vn_service_get(const char* name, int version) {
    if (!name) return nullptr;
    const uint32_t hash = name_hash(name);
    for (int i = 0; i < s_count; ++i) {
        const Service& s = s_services[i];
        // The cheap tests go first; only a likely match compares the names.
        if (s.version != version || s.hash != hash || std::strcmp(s.name, name) != 0) continue;
        return owner_available(s) ? s.api : nullptr;
    }
    return nullptr;
}

void vn_services_test_reset() {
    s_event_count = 0;
    s_count = 0;
}
