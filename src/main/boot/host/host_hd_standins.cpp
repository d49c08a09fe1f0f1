// Least bodies of the HD background packs until they are written: no worker
// ever starts, so no action succeeds.
#include "boot/host/host_hd.h"
#include "lumo/standin.h"

LUMO_STANDIN HostHdState host_hd;

LUMO_STANDIN void Host_HdInit() {}
LUMO_STANDIN void Host_HdAction(int) {}
LUMO_STANDIN void Host_HdPoll() { host_hd.done = 0; host_hd.busy = 0; }
LUMO_STANDIN void Host_HdStop() {}
