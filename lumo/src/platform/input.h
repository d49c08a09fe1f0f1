// Host input: turns the keyboard and controllers into console pad frames.
#pragma once

union SDL_Event;

// Polls host input once and stores the pad frames (Lumo_PadsSet).
void Lumo_PadsPoll();
// 1 once a quit was asked for (window close, Escape, the app terminating).
int Lumo_QuitRequested();
// Starts the host's gamepads (hot-plug included).
void MyPadInit(int mode);

// Keyboard key (SDL scancode) of pad button 0..15 of port 0, in the console
// library's button order (L2, R2, L1, R1, Triangle, Circle, Cross, Square,
// Select, L3, R3, Start, Up, Right, Down, Left); -1 for another button.
int Lumo_GetKeyboardBinding_SDL3(int button);
// Binds a key to a pad button: 0, or -1 (nothing changed) for a button outside
// 0..15, a scancode outside 1..511 or Escape, which stays the quit key.
int Lumo_SetKeyboardBinding_SDL3(int button, int scancode);
// Gamepad input bound to pad button 0..15 (0..25 SDL gamepad buttons, 26 the
// left trigger, 27 the right trigger); -1 for another button.
int Lumo_GetGamepadBinding_SDL3(int button);
// Binds a gamepad input 0..27 to a pad button: 0, or -1 out of range.
int Lumo_SetGamepadBinding_SDL3(int button, int input);
// Test seam: the platform's own key defaults back.
void Lumo_ResetKeyboardBindingsForTest();

// A watch sees every event as it is queued, on the thread that queues it;
// its result is ignored.
using LumoEventWatch = int (*)(void* user, SDL_Event* event);
void Lumo_AddEventWatch(LumoEventWatch watch, void* user);
// Removes the watch added with the same function and user pointer, if any.
void Lumo_DelEventWatch(LumoEventWatch watch, void* user);
