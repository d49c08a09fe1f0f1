// The battle action glint effects: seven task programs (classes 108 to 114)
// that the process start binds on first use.
#pragma once

#include "fieldfx/fieldfx.h"

extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd108;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd109;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd110;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd111;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd112;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd113;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd114;

// Puts the seven glint colour tracks and the glints' shared counters (origin,
// sine and cosine colours, cross-flash flags) back to their starting values.
void MenuCard_ResetGlintTracks();
