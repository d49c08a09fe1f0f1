// Host input: turns the keyboard and controllers into console pad frames.
#pragma once

// Polls host input once and stores the pad frames (Lumo_PadsSet).
void Lumo_PadsPoll();
// Starts the host's gamepads (hot-plug included).
void MyPadInit(int mode);
