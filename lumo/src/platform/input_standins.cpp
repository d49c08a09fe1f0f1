// Least bodies of host input until the event pump is written: no input.
#include "lumo/standin.h"
#include "platform/input.h"

LUMO_STANDIN void Lumo_PadsPoll() {}
LUMO_STANDIN void MyPadInit(int) {}
LUMO_STANDIN int Lumo_QuitRequested() { return 0; }
LUMO_STANDIN int Lumo_GetGamepadBinding_SDL3(int button) { return button >= 0 && button < 16 ? 0 : -1; }
LUMO_STANDIN int Lumo_SetGamepadBinding_SDL3(int button, int input) {
    return button >= 0 && button < 16 && input >= 0 && input <= 27 ? 0 : -1;
}
