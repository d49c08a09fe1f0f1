// Choosing the disc images and asking for a missing disc during play.
#pragma once

// The callback behind g_CdImageRequest: 1 when disc 1 or 2 is (now) mounted,
// 0 otherwise.
int Host_RequestImage(int disc);
// The both-discs file dialog: 1 when at least one image was chosen (the
// chosen paths go into `paths` and the `discs` option), 0 when cancelled, -1
// when the dialog cannot be shown or failed.
int Host_ChooseDiscs(const char* paths[2]);
