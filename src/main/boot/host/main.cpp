// The program's entry point.
#include "boot/host/host_main.h"

int main(int argc, char** argv) { return Host_Main(argc, argv); }
