// The host's options record for a program that links the options file without
// the program entry (which brings in the whole game): the options file's fuzz
// program. Its replay, linked from the game, takes the entry's own record.
#include "boot/host/host_options.h"

HostOptions host_options;
