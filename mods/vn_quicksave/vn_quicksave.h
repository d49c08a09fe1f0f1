// The quick-save mod: ten checkpoint slots in the mod files directory, saved
// with F10, loaded with F11 (also from the title screen), chosen with F12 or
// from its page in the mods panel.
#pragma once

#include <cstdint>

// Where the keys are read from: SDL's keyboard state unless a test gives
// its own (null restores SDL's).
using VnQuicksaveKeyboard = const uint8_t* (*)(int* count);
void vn_quicksave_set_keyboard_for_test(VnQuicksaveKeyboard keyboard);
// The slot and the pending action (0 none, 1 save, 2 load), for tests.
int vn_quicksave_slot();
int vn_quicksave_pending();
// The files of slot (a checkpoint and the older bare block), in the mod
// files directory or, when that path does not fit, bare.
void vn_quicksave_slot_paths(int slot, char* checkpoint, char* legacy, unsigned size);
