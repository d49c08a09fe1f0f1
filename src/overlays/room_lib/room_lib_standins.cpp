// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_lib/room_lib.h"

#include "lumo/standin.h"
#include "fieldfx/object_script.h"
#include "room_lib/standin_calls.h"

// The object-script classes' scripts and lists, until their classes are
// written: each script only ends, so no list entry is ever reached.
namespace {
constexpr uint32_t kEndOnly[] = {kFieldFxScriptEnd};
}  // namespace

LUMO_STANDIN extern const RoomObjectScript g_RoomScript__scene_e08_skytower = {kEndOnly, 1};
