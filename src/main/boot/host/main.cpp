// The program's entry point.
#include "boot/host/host_main.h"
#include "lumo/os.h"

int main(int argc, char** argv) {
    // SIGTERM and SIGINT are the program's from the start: taken before the
    // platform starts, which then leaves them alone, so every kind of run
    // (the setup window, dialogs, windowed and headless play) ends the same
    // way, at its next wait, with the shell's status for the signal.
    Lumo_OsInstallStopSignals();
    return Host_Main(argc, argv);
}
