// Least body of the setup window until it is written: it cannot open, so
// start-up goes on as if it had closed normally.
#include "boot/host/host_setup.h"
#include "lumo/standin.h"

LUMO_STANDIN HostSetupResult Host_RunSetupWindow(int, const char (*)[kHostPathMax], char (*)[kHostPathMax]) {
    return HOST_SETUP_CLOSED;
}
