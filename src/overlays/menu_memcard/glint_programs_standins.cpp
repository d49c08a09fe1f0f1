// Least bodies of the glint programs until the title overlay is written.
#include "lumo/standin.h"
#include "menu_memcard/glint_programs.h"

// Defines the seven task programs with empty braces, naming no script or callback; extern keeps
// these const objects linkable from other sources.
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd108 = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd109 = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd110 = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd111 = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd112 = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd113 = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd114 = {};

// Writes nothing, so colour tracks, glint origin and cross-flash flag keep their values across a
// call.
LUMO_STANDIN void MenuCard_ResetGlintTracks() {}
