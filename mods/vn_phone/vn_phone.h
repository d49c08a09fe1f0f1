// The phone-calls mod's data: calls as written in the call files, the store
// one load fills, the heard record that travels with each save, and the
// pages a call is laid out into for the game's dialogue boxes.
#pragma once

#include <cstddef>
#include <cstdint>

struct VnPhoneLine {
  int speaker;       // 1 the caller ("them"), 0 Ilka
  const char* text;  // the line as written
};
static_assert(sizeof(VnPhoneLine) == 16, "VnPhoneLine is 16 bytes");

struct VnPhoneCall {
  const char* key;     // unique "pack/name"
  const char* caller;  // name shown for the other side
  int tone;            // 0 serious, 1 funny
  const VnPhoneLine* lines;
  int line_count;
  int weight;  // 1 to 1000
  int once;    // 1: at most once per playthrough
  int day_from, day_to;
  uint32_t story_from, story_to;
  const int16_t* rooms;
  int room_count;  // 0: any phone
  int priority;    // above 0: a set call
  const char* after;
  const char* needs;  // condition names separated by single blanks
};
static_assert(sizeof(VnPhoneCall) == 96, "VnPhoneCall is 96 bytes");

inline constexpr int VN_PHONE_MAX_CALLS = 256;
inline constexpr int VN_PHONE_MAX_LINES = 3072;
inline constexpr int VN_PHONE_MAX_ROOMS = 512;
inline constexpr int VN_PHONE_POOL = 131072;

struct VnPhoneStore {
  VnPhoneCall calls[VN_PHONE_MAX_CALLS];
  VnPhoneLine lines[VN_PHONE_MAX_LINES];
  int16_t rooms[VN_PHONE_MAX_ROOMS];
  char text[VN_PHONE_POOL];
  int call_count;
  int line_count;
  int room_count;
  int text_used;
};

// A problem found in a call file: the file's name, its 1-based line number
// and the message for the player.
using VnPhoneProblemFn = void (*)(void* user, const char* file, int line, const char* text);

void vn_phone_store_clear(VnPhoneStore* store);
// Parses one call file into the store; returns the calls added from it.
int vn_phone_parse_calls(VnPhoneStore* store, const char* file, const char* text, size_t size,
                         VnPhoneProblemFn problem, void* user);

enum {
  VN_COPY_CURRENT = 0,
  VN_COPY_UPDATE = 1,
  VN_COPY_EDITED = 2,
  VN_COPY_EDITED_NEWER = 3,
};
uint32_t vn_phone_fnv1a(const void* data, size_t size);
int vn_phone_copy_state(const uint8_t* copy, size_t size, const uint8_t* builtin, size_t builtin_size);
// Writes the stamp line for builtin into out (NUL-terminated when it fits);
// returns the stamp line's length.
int vn_phone_copy_stamp(char* out, size_t cap, const uint8_t* builtin, size_t builtin_size);

int vn_phone_text_ok(const char* text);
int vn_phone_encode(uint8_t* out, size_t cap, const char* text);

inline constexpr int VN_PHONE_MAX_PAGES = 48;
inline constexpr int VN_PHONE_PAGE_LIMIT = 272;

struct VnPhonePage {
  uint8_t text[240];  // game text ended by 0xFF
  int style;          // 0 band, 1 window
  int lines;          // 1 to 3
  int width;          // pixels
};

struct VnPhoneScript {
  VnPhonePage pages[VN_PHONE_MAX_PAGES];
  int count;
  int click;  // index of the hang-up page
};

void vn_phone_script_build(VnPhoneScript* script, const VnPhoneCall* call, int (*advance)(int));
// 1 when a page is wider than the box or a line ran on into another page.
int vn_phone_script_problems(const VnPhoneScript* script, const VnPhoneCall* call, int* too_wide,
                             int* ran_on);

// Picking.
struct VnPhoneContext {
  int room;
  uint32_t story;
  int day;        // story day 1 to 6
  int tone_mask;  // bit 0 serious, bit 1 funny
};
static_assert(sizeof(VnPhoneContext) == 16, "VnPhoneContext is 16 bytes");

struct VnPhoneRecord {
  uint16_t last[5];    // most recent first
  uint16_t heard[16];  // "once" calls heard, oldest first
  uint8_t last_count;
  uint8_t heard_count;
  uint8_t pad[4];
};
static_assert(sizeof(VnPhoneRecord) == 48, "VnPhoneRecord is 48 bytes");

using VnPhoneHoldsFn = int (*)(const char* name);

uint16_t vn_phone_key_hash(const char* key);
int vn_phone_condition_name_ok(const char* name);
int vn_phone_record_valid(const VnPhoneRecord* record);
void vn_phone_record_played(VnPhoneRecord* record, const VnPhoneCall* call);
int vn_phone_record_heard(const VnPhoneRecord* record, const char* key);
int vn_phone_record_once(const VnPhoneRecord* record, const char* key);
int vn_phone_record_recent(const VnPhoneRecord* record, const char* key);
int vn_phone_fits(const VnPhoneCall* call, const VnPhoneContext* context, const VnPhoneRecord* record,
                  VnPhoneHoldsFn holds);
const VnPhoneCall* vn_phone_pick(const VnPhoneCall* const* calls, int count, const VnPhoneContext* context,
                                 const VnPhoneRecord* record, VnPhoneHoldsFn holds, uint32_t roll);

// The `phonecalls` service, version 1: the registry other mods add calls and
// named conditions to.
struct VnPhoneCallsApi {
  int (*add)(const VnPhoneCall* call);
  const VnPhoneCall* (*find)(const char* key);
  const VnPhoneCall* (*pick)(const VnPhoneContext* context);
  int (*heard)(const char* key);
  void (*reset)(void);
  int (*add_condition)(const char* name, int (*holds)(void));
};
static_assert(sizeof(VnPhoneCallsApi) == 48, "VnPhoneCallsApi is 48 bytes");

inline constexpr int VN_PHONE_REGISTRY = 128;
inline constexpr int VN_PHONE_CONDITIONS = 32;

int vn_phone_calls_add_loaded(const VnPhoneCall* call);
void vn_phone_calls_drop_loaded(void);
int vn_phone_calls_count(void);
const VnPhoneCall* vn_phone_call_at(int index);
void vn_phone_calls_played(const VnPhoneCall* call);
int vn_phone_heard_count(void);
int vn_phone_condition_holds(const char* name);
int vn_phone_condition_known(const char* name);
int vn_phone_service_register(const char* mod_id);
const VnPhoneCallsApi* vn_phone_calls_api(void);
// The current save's heard record.
VnPhoneRecord* vn_phone_record(void);

// The whole (re)load of the call files from folder ("vn_calls"; null when
// its path cannot be formed), with builtin as the game's own calls. Returns
// the number of problems.
int vn_phone_packs_load_folder(VnPhoneStore* store, const char* folder, const char* builtin, size_t builtin_size);

struct VnHookTextPage;
// What a dialogue page is to the phone mod: 0 nothing, 1 the game's save
// question, 2 a story save question (not at a phone), 3 a choice offering
// "Use the phone". Reads only inside the message block the hook names.
int vn_phone_page_kind(const VnHookTextPage* page);
