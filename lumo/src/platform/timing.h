// Host frame timing and the application lifecycle watch, as the platform's
// start-up and tear-down use them.
#pragma once

union SDL_Event;

// Starts frame timing: clocks, pacing rate and the lifecycle watch (installed
// once). Called when the platform starts.
void Sdl3Common_TimingInit();
// The application lifecycle watch (an SDL event watch); always returns 1.
int Sdl3Common_AppEventWatch(void* user, SDL_Event* event);
