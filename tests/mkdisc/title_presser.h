// The title passed the way a player passes it, whenever it comes: for the
// drivers of the window tests, in whose window the logo and the intro movie
// take as long as the machine needs to show them, so that presses at fixed
// vertical blanks may come before the title or after it has idled back into
// the movie.
//
// At every vertical blank the presser looks at the title's own image nodes
// and timer. It holds Start once the press-Start prompt is more than half
// shown (as the title wants it) until the title line takes it; holds the
// confirm (Cross) once the list has settled (its end row still for four
// title frames) until the title has taken the choice; and then lets go for
// good. The buttons reach the game through the harness's scheduled pad,
// which a schedule holding nothing ("--pad-at 1:0", added to the arguments)
// turns on: the game then sees only these buttons, as under any schedule.
//
// Each change of the buttons is one line on standard output, flushed:
//   {"event":"title_press","blank":B,"buttons":X,"why":"..."}
// with B the vertical blank (counted from 1) and `why` one of "prompt"
// (Start held), "started" (Start taken), "retry" (Start not taken in time,
// released to press again), "list" (the confirm held) and "chosen".
#pragma once

#include <vector>

// Installs the presser on the vertical-blank callback (after any callback
// installed before it, which it keeps calling) and returns argv with the
// empty pad schedule added; the vector ends with a null like argv.
std::vector<char*> TitlePresserStart(int argc, char** argv);
