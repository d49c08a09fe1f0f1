// The registry of calls (from the call files and from other mods), the named
// conditions other mods offer, and the `phonecalls` service over them.
#include <cstring>
#include <ctime>

#include "host/vn_host.h"
#include "host/vn_save.h"
#include "host/vn_services.h"
#include "vn_phone/vn_phone.h"
#include "vn_phone/vn_phone_testing.h"

namespace {

// Holds the calls, conditions and heard record behind one table of functions that other mods reach
// by service name. Calls enter through api_add, whether from a mod or from the call files, and
// vn_phone_calls_add_loaded marks the latter so that a reload can drop them alone. api_pick hands
// the registry, the record and the condition lookup to vn_phone_pick; vn_phone_calls_played then
// records what was heard.
constexpr const char* kMod = "vn_phone";

struct Condition {
  char name[32];
  int (*holds)(void);
};

// Pointers only: a call, its key and its lines must stay in place as long as it is registered.
// s_loaded runs beside it, index for index.
const VnPhoneCall* s_calls[VN_PHONE_REGISTRY];
bool s_loaded[VN_PHONE_REGISTRY];
int s_count = 0;
Condition s_cond[VN_PHONE_CONDITIONS];
int s_cond_count = 0;
VnPhoneRecord s_record{};
// 0 means not seeded yet.
uint32_t s_rng = 0;

// Names the mod being run, so a refusal is logged under the mod that made the call, or under this
// one when there is none.
const char* caller_id() {
  const char* id = vn_mod_current();
  return id && *id ? id : kMod;
}

int holds_by_name(const char* name) { return vn_phone_condition_holds(name); }

int api_add(const VnPhoneCall* call) {
  const char* who = caller_id();
  // The key is checked here first because the later messages print it.
  if (!call || !call->key || !call->caller || !call->lines || call->line_count <= 0) {
    vn_mod_log(who, "phone call refused: missing fields");
    return -1;
  }
  if (s_count >= VN_PHONE_REGISTRY) {
    vn_mod_log(who, "phone call %s refused: registry full", call->key);
    return -1;
  }
  // Keys must be unique: api_find and the heard record tell calls apart by key alone.
  for (int i = 0; i < s_count; ++i) {
    if (std::strcmp(s_calls[i]->key, call->key) == 0) {
      vn_mod_log(who, "phone call %s refused: key taken", call->key);
      return -1;
    }
  }
  if (call->tone != 0 && call->tone != 1) {
    vn_mod_log(who, "phone call %s refused: tone", call->key);
    return -1;
  }
  if (!vn_phone_text_ok(call->caller)) {
    vn_mod_log(who, "phone call %s refused: caller name has characters the game can't show", call->key);
    return -1;
  }
  for (int i = 0; i < call->line_count; ++i) {
    const VnPhoneLine& line = call->lines[i];
    if (line.speaker < 0 || line.speaker > 1 || !vn_phone_text_ok(line.text)) {
      vn_mod_log(who, "phone call %s refused: line %d has characters the game can't show", call->key, i + 1);
      return -1;
    }
  }
  // Nothing is stored until every check has passed, so a refused call leaves the registry as it
  // was.
  s_loaded[s_count] = false;
  s_calls[s_count++] = call;
  return 0;
}

const VnPhoneCall* api_find(const char* key) {
  if (!key) return nullptr;
  for (int i = 0; i < s_count; ++i) {
    if (std::strcmp(s_calls[i]->key, key) == 0) return s_calls[i];
  }
  return nullptr;
}

const VnPhoneCall* api_pick(const VnPhoneContext* context) {
  if (!context) return nullptr;
  if (s_rng == 0) {
    s_rng = static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(std::clock()) ^ 0x9E3779B9u;
    if (s_rng == 0) s_rng = 0x9E3779B9u;  // xorshift never leaves 0
  }
  // The new state is kept for the next pick. These steps never turn a nonzero state into 0, so
  // seeding happens once.
  s_rng ^= s_rng << 13;
  s_rng ^= s_rng >> 17;
  s_rng ^= s_rng << 5;
  return vn_phone_pick(s_calls, s_count, context, &s_record, holds_by_name, s_rng);
}

int api_heard(const char* key) { return vn_phone_record_heard(&s_record, key); }

// Cleared in place, because the save record points at s_record itself.
void api_reset(void) { std::memset(&s_record, 0, sizeof(s_record)); }

int api_add_condition(const char* name, int (*holds)(void)) {
  const char* who = caller_id();
  if (!vn_phone_condition_name_ok(name) || !holds) {
    vn_mod_log(who, "phone condition refused: bad name or no function");
    return -1;
  }
  if (vn_phone_condition_known(name)) {
    vn_mod_log(who, "phone condition %s refused: name taken", name);
    return -1;
  }
  if (s_cond_count >= VN_PHONE_CONDITIONS) {
    vn_mod_log(who, "phone condition %s refused: full", name);
    return -1;
  }
  // The name check above limits it to 31 characters, so it fits with its ending zero. The name is
  // copied, but the function is kept by pointer and must stay callable.
  std::strcpy(s_cond[s_cond_count].name, name);
  s_cond[s_cond_count++].holds = holds;
  vn_mod_log(who, "phone condition %s offered", name);
  return 0;
}

// Filled by position, so the order must follow the fields of VnPhoneCallsApi.
const VnPhoneCallsApi kApi = {api_add, api_find, api_pick, api_heard, api_reset, api_add_condition};

int record_check(void* data) { return vn_phone_record_valid(static_cast<VnPhoneRecord*>(data)) ? 0 : -1; }

const VnSaveRecord kHeardRecord = {
    "vn_phone.heard", 1, &s_record, sizeof(VnPhoneRecord), record_check, nullptr, nullptr, nullptr,
};

}  // namespace

int vn_phone_calls_add_loaded(const VnPhoneCall* call) {
  if (api_add(call) != 0) return -1;
  // api_add puts a new call at the end, so the last slot is the one to mark.
  s_loaded[s_count - 1] = true;
  return 0;
}

// Closes the gaps in place and keeps the order of the other mods' calls. kept never passes i, so
// no entry is overwritten before it is read. The calls themselves aren't freed.
void vn_phone_calls_drop_loaded(void) {
  int kept = 0;
  for (int i = 0; i < s_count; ++i) {
    if (s_loaded[i]) continue;
    s_calls[kept] = s_calls[i];
    s_loaded[kept++] = false;
  }
  s_count = kept;
}

int vn_phone_calls_count(void) { return s_count; }
const VnPhoneCall* vn_phone_call_at(int index) {
  return index >= 0 && index < s_count ? s_calls[index] : nullptr;
}
void vn_phone_calls_played(const VnPhoneCall* call) {
  if (call) vn_phone_record_played(&s_record, call);
}
// Counts once-only calls, at most 16, not all calls heard.
int vn_phone_heard_count(void) { return s_record.heard_count; }
VnPhoneRecord* vn_phone_record(void) { return &s_record; }
const VnPhoneCallsApi* vn_phone_calls_api(void) { return &kApi; }

int vn_phone_condition_known(const char* name) {
  if (!name) return 0;
  for (int i = 0; i < s_cond_count; ++i) {
    if (std::strcmp(s_cond[i].name, name) == 0) return 1;
  }
  return 0;
}

// An unknown name doesn't hold, so a call that needs a condition nobody has offered doesn't fit.
int vn_phone_condition_holds(const char* name) {
  if (!name) return 0;
  for (int i = 0; i < s_cond_count; ++i) {
    if (std::strcmp(s_cond[i].name, name) == 0) return s_cond[i].holds() != 0;
  }
  return 0;
}

int vn_phone_service_register(const char* mod_id) {
  // A failed save registration is only logged; the result depends on publishing the service alone.
  if (vn_save_register(&kHeardRecord) != 0)
    vn_mod_log(mod_id, "no room for the vn_phone.heard record: heard calls won't be kept in saves");
  return vn_service_publish("phonecalls", 1, &kApi, mod_id) == 0 ? 0 : -1;
}

void vn_phone_service_clear_for_tests(void) {
  // s_loaded can keep old marks, since api_add sets the slot again before it counts.
  s_count = 0;
  s_cond_count = 0;
  std::memset(&s_record, 0, sizeof(s_record));
  s_rng = 0;
}
