// Host callbacks the game calls: the movie-skip prompt, the scheduled test
// save and the harness's graphics and background controls.
#pragma once

// Non-zero when the player confirms skipping the movie.
int Host_ConfirmMovieSkip();
// Performs the scheduled test save when a field frame allows it; non-zero once done.
int Host_TestSave();
void Host_ControlGraphics(int geometry, int antialiasing, int filtering);
void Host_ControlHd(int enabled, const char* name);
