// Where the program keeps what it writes for the user: portable mode beside
// the program or the per-user folder, chosen at start-up.
#pragma once

#include <cstddef>

// Chooses the configuration home at start-up (`portable`: "--portable" was
// given). 0, or -1 when portable storage cannot be prepared (the reason was
// printed; the program ends with exit code 1).
int Host_PrepareStorage(int portable);
// An existing "userdata" folder beside the program selects portable mode when
// nothing set VN_CONFIG_HOME.
void Host_PortableMode();
// Copies the configuration folder (VN_CONFIG_HOME, else the per-user
// preferences folder) into `out`; 0 when there is none or it does not fit.
int Host_ConfigHome(char* out, size_t capacity);
