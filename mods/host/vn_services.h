// Named events and services: how mods cooperate without calling one another.
// Named events are hooks created by name at run time (ids from VN_HOOK_COUNT
// up) and dispatched through the hook table; services are tables published
// under a name and a version and looked up at every use, absent while their
// owner does not run or its saved data is held.
#pragma once

// At most this many event names and services exist; nothing is removed.
constexpr int VN_MAX_EVENTS = 64;
constexpr int VN_MAX_SERVICES = 32;
// Event and service names (and service owners) are copied into fixed storage
// of this many characters; a longer one is refused.
constexpr int VN_MAX_SERVICE_NAME = 63;

// The id of the named event, adding the name when new; -1 inside the
// registry's read-only window or off the host's thread, for a NULL or too
// long name, or when the name is new and every name is taken.
int vn_event_id(const char* name);
// Dispatches the named event `id` with `ctx` as payload: -1 for a hook id
// (53 or below); 0 before the host has started; -1 inside the read-only
// window or off the host's thread; else the dispatch's result.
int vn_event_emit(int id, void* ctx);
// Publishes `api` as service `name` version `version` of `mod_id` (NULL: the
// host): 0, or -1 inside the read-only window or off the host's thread, for a
// NULL name or table, a name or owner too long, when the name and version are
// already found, or when every service slot is taken.
int vn_service_publish(const char* name, int version, const void* api, const char* mod_id);
// The table of the first service published with this version and name; NULL
// when there is none, or when that service's owner does not run or its save
// records or companion sections are unavailable (no later entry is asked).
const void* vn_service_get(const char* name, int version);
