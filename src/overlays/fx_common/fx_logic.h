// The travel map's per-frame logic: the pad, the cursor, the approach and
// the shown destination, the views, the replay camera, the introductory
// flight with its captions, the exit and the camera's timed moves.
#pragma once

// One frame of the scene's logic; bad data sets the active frame's buffer
// error to FXCOMMON_BUFFER_LOGIC.
void FxCommon_StepEffects();
