// Least bodies of the task runtime until it is written: the built-in
// programs can be bound, and the task class has no operations.
#include "fieldfx/builtin_programs.h"
#include "fieldfx/fieldfx.h"
#include "lumo/standin.h"
#include "pm/process_manager.h"

// Answers whether a task program index can be bound, using a table of the built-in programs, and
// supplies a task class with no operations. Nothing is started or stored: a successful bind shows
// only in its return value. Entry n holds program 85 + n, so index 0 is Cmd85 and index 22 is
// Cmd107.
LUMO_STANDIN const FieldFxTaskProgram* g_FieldFxTaskPrograms[kFieldFxTaskProgramCount] = {
    &g_FieldFxTaskProgramCmd85,
    &g_FieldFxTaskProgramCmd86,
    &g_FieldFxTaskProgramCmd87,
    &g_FieldFxTaskProgramCmd88,
    &g_FieldFxTaskProgramCmd89,
    &g_FieldFxTaskProgramCmd90,
    &g_FieldFxTaskProgramCmd91,
    &g_FieldFxTaskProgramCmd92,
    &g_FieldFxTaskProgramCmd93,
    &g_FieldFxTaskProgramCmd94,
    &g_FieldFxTaskProgramCmd95,
    &g_FieldFxTaskProgramCmd96,
    &g_FieldFxTaskProgramCmd97,
    &g_FieldFxTaskProgramCmd98,
    &g_FieldFxTaskProgramCmd99,
    &g_FieldFxTaskProgramCmd100,
    &g_FieldFxTaskProgramCmd101,
    &g_FieldFxTaskProgramCmd102,
    &g_FieldFxTaskProgramCmd103,
    &g_FieldFxTaskProgramCmd104,
    &g_FieldFxTaskProgramCmd105,
    &g_FieldFxTaskProgramCmd106,
    &g_FieldFxTaskProgramCmd107,
};

LUMO_STANDIN int32_t FieldFx_BindTaskProgram(int32_t, int32_t index) {
    // The range test has to come before the null test, which reads the table at the same index.
    if (index < 0 || index >= kFieldFxTaskProgramCount || !g_FieldFxTaskPrograms[index]) return -1;
    return 0;
}

LUMO_STANDIN extern const PmCommand g_FieldFxTaskClass = {};
