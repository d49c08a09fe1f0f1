// The hook dispatch of a game without mods, for the fuzz programs: the mod
// host's own dispatch answers 0 at once when no mod has started, and linking
// it would bring every built-in mod into a program that exercises one parser.
#include "host/vn_hooks.h"

int vn_hook_dispatch(int32_t, void*) { return 0; }
