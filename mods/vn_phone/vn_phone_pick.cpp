// Which calls fit the phone, the story and what this save has heard, and the
// pick among them: set calls first, then a weighted choice that avoids the
// calls heard last.
#include <cstring>

#include "vn_phone/vn_phone.h"

namespace {

// Decides which calls may be heard now and picks one. vn_phone_fits tests a single call against
// the context, the record and the named conditions; vn_phone_pick gathers the calls that pass and
// chooses among them. Picking leaves the record unchanged: vn_phone_record_played must be called
// afterwards, or the same call still looks unheard. The record holds 16-bit key hashes in two
// lists, the last calls with the newest first and the once-only calls with the oldest first.
constexpr int kLast = 5;
constexpr int kHeard = 16;
constexpr int kNameMax = 31;

int find(const uint16_t* list, int count, uint16_t h) {
  for (int i = 0; i < count; ++i) {
    if (list[i] == h) return i;
  }
  return -1;
}

// Without a record nothing counts as heard, so a call with an after key can't fit.
bool heard_key(const VnPhoneRecord* r, const char* key) {
  return r && vn_phone_record_heard(r, key);
}

// Every name in the space-separated list must hold. An empty list holds, while a name over 31
// characters or a missing holds function fails.
bool needs_hold(const char* needs, VnPhoneHoldsFn holds) {
  for (const char* p = needs; *p;) {
    while (*p == ' ') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    size_t n = static_cast<size_t>(p - start);
    if (!holds || n > kNameMax) return false;
    char name[kNameMax + 1];
    std::memcpy(name, start, n);
    name[n] = 0;
    if (!holds(name)) return false;
  }
  return true;
}

}  // namespace

uint16_t vn_phone_key_hash(const char* key) {
  const char* k = key ? key : "";
  uint32_t h = vn_phone_fnv1a(k, std::strlen(k));
  // Folds both halves together: 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C. Records store these
  // values, so a changed hash would no longer match what they hold.
  uint16_t folded = static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF));
  return folded ? folded : 1;
}

int vn_phone_condition_name_ok(const char* name) {
  if (!name) return 0;
  size_t n = std::strlen(name);
  // The same limit as in needs_hold, and it fits Condition's 32-byte name with its ending zero.
  // Spaces are refused below because they part the names in a needs list.
  if (n < 1 || n > kNameMax) return 0;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return 0;
  }
  return 1;
}

// find trusts these counts, so a record from outside must pass here before it is searched.
int vn_phone_record_valid(const VnPhoneRecord* record) {
  return record->last_count <= kLast && record->heard_count <= kHeard;
}

// Gives 1 for the call heard last, 2 for the one before it, up to 5, and 0 when it isn't among
// them.
int vn_phone_record_recent(const VnPhoneRecord* record, const char* key) {
  int at = find(record->last, record->last_count, vn_phone_key_hash(key));
  return at < 0 ? 0 : at + 1;
}

int vn_phone_record_once(const VnPhoneRecord* record, const char* key) {
  return find(record->heard, record->heard_count, vn_phone_key_hash(key)) >= 0;
}

int vn_phone_record_heard(const VnPhoneRecord* record, const char* key) {
  // A call not marked once is known only from the last five, so it counts as unheard again after
  // five other calls.
  return vn_phone_record_once(record, key) || vn_phone_record_recent(record, key) > 0;
}

void vn_phone_record_played(VnPhoneRecord* record, const VnPhoneCall* call) {
  uint16_t h = vn_phone_key_hash(call->key);
  int at = find(record->last, record->last_count, h);
  if (at < 0) {
    if (record->last_count < kLast) record->last_count++;
    at = record->last_count - 1;
  }
  // Moves the call to the front: with A, B, C and C played, at is 2 and the list becomes C, A, B.
  // In a full list a new call takes the last place first, which drops the oldest.
  std::memmove(record->last + 1, record->last, static_cast<size_t>(at) * sizeof(uint16_t));
  record->last[0] = h;
  if (call->once && find(record->heard, record->heard_count, h) < 0) {
    // The 17th once-only call pushes out the oldest.
    if (record->heard_count >= kHeard) {
      std::memmove(record->heard, record->heard + 1, (kHeard - 1) * sizeof(uint16_t));
      record->heard_count = kHeard - 1;
    }
    record->heard[record->heard_count++] = h;
  }
}

int vn_phone_fits(const VnPhoneCall* call, const VnPhoneContext* context, const VnPhoneRecord* record,
                  VnPhoneHoldsFn holds) {
  // Checked before the shift below, which needs a small non-negative count.
  if (call->tone != 0 && call->tone != 1) return 0;
  if (!(context->tone_mask & (1 << call->tone))) return 0;
  if (call->day_from != 0) {
    // day_to 0 means a single day: day_from 3 with day_to 0 fits day 3 only.
    int to = call->day_to ? call->day_to : call->day_from;
    if (context->day < call->day_from || context->day > to) return 0;
  }
  if (call->story_from != 0) {
    if (context->story < call->story_from || context->story > call->story_to) return 0;
  } else if (call->story_to != 0 && context->story > call->story_to) {
    return 0;
  }
  if (call->room_count > 0) {
    bool here = false;
    for (int i = 0; i < call->room_count; ++i) here = here || call->rooms[i] == context->room;
    if (!here) return 0;
  }
  if (call->after && !heard_key(record, call->after)) return 0;
  if (call->once && record && vn_phone_record_once(record, call->key)) return 0;
  // Tested last, so the condition functions run only for calls that fit in every other way.
  if (call->needs && !needs_hold(call->needs, holds)) return 0;
  return 1;
}

const VnPhoneCall* vn_phone_pick(const VnPhoneCall* const* calls, int count, const VnPhoneContext* context,
                                 const VnPhoneRecord* record, VnPhoneHoldsFn holds, uint32_t roll) {
  const VnPhoneCall* fit[128];
  int n = 0;
  for (int i = 0; i < count && n < 128; ++i) {
    if (calls[i] && vn_phone_fits(calls[i], context, record, holds)) fit[n++] = calls[i];
  }
  const VnPhoneCall* best = nullptr;
  for (int i = 0; i < n; ++i) {
    // The strict comparison gives a tie to the call that comes first.
    if (fit[i]->priority > 0 && !heard_key(record, fit[i]->key) && (!best || fit[i]->priority > best->priority))
      best = fit[i];
  }
  if (best) return best;
  const VnPhoneCall* pool[128];
  int size = 0;
  // Pass 1 leaves out the last five calls, pass 2 only the very last, pass 3 none. If only A and B
  // fit and A was heard last with B before it, pass 1 finds nothing and pass 2 leaves B.
  for (int pass = 1; pass <= 3 && size == 0; ++pass) {
    for (int i = 0; i < n; ++i) {
      if (fit[i]->priority > 0) continue;
      int recent = record ? vn_phone_record_recent(record, fit[i]->key) : 0;
      if (pass == 1 && recent != 0) continue;
      if (pass == 2 && recent == 1) continue;
      pool[size++] = fit[i];
    }
  }
  if (size == 0) return nullptr;
  uint32_t total = 0;
  for (int i = 0; i < size; ++i) total += static_cast<uint32_t>(pool[i]->weight < 1 ? 1 : pool[i]->weight);
  // With weights 1, 3 and 2 and roll 10, r is 10 % 6 = 4; it drops to 3, then to 0, and the third
  // call is taken.
  uint32_t r = roll % total;
  for (int i = 0; i < size; ++i) {
    uint32_t w = static_cast<uint32_t>(pool[i]->weight < 1 ? 1 : pool[i]->weight);
    if (w > r) return pool[i];
    r -= w;
  }
  return pool[size - 1];
}
