// The 23 built-in task programs, classes 85-107 (entries 0-22 of
// g_FieldFxTaskPrograms): the battle's item, status, energy-power, revive and
// transformation effects.
#pragma once

#include "fieldfx/fieldfx_types.h"

// Declares one read-only descriptor for each built-in task program, for code that needs to refer
// to a program by name. The number in a name is the class number, and the table entry is that
// number minus 85, so Cmd96 belongs at entry 11. A const object at namespace scope has internal
// linkage by default in C++, so the file defining these must include this header or repeat extern,
// or other files will fail to link.
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd85;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd86;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd87;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd88;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd89;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd90;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd91;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd92;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd93;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd94;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd95;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd96;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd97;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd98;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd99;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd100;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd101;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd102;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd103;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd104;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd105;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd106;
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd107;
