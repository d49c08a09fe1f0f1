// CD audio streaming: CD-DA tracks and XA ADPCM sectors turned into 44100 Hz
// stereo frames for the sound processor's CD input.
#pragma once

#include <cstdint>

// Writes up to num_frames interleaved stereo frames to out and returns how
// many it wrote (0 when no stream runs). Called from the sound processor's
// mix with the audio mutex held.
int Lumo_CdPullSamples(int16_t* out, int num_frames);
