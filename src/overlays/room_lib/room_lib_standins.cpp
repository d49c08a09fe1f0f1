// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call,
// and class steps of the room modules that only wait.
#include "room_lib/room_lib.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

// The rooms' own approach steps, until their rooms are written.
LUMO_STANDIN int32_t RoomLib_GrabOnApproach__scene_e19_cruiser(RoomEnt*) { return 0; }
