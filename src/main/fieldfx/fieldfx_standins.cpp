// Least bodies of the field effects until they are written: the built-in
// effect classes have no operations, and the 23 built-in task programs have
// no callbacks: their script is one end instruction, so a started program
// stops on its first update.
#include "fieldfx/builtin_programs.h"
#include "fieldfx/fieldfx.h"
#include "lumo/standin.h"
#include "pm/process_manager.h"

namespace {
// Gives every name the effect tables refer to a constant, zero-filled definition. The 23 task
// programs share this one script, and the eight effect classes are empty command records, so
// nothing here holds state that changes while the game runs. A script instruction is three 16-bit
// words, op, id and arg, so these three zeros make up exactly one instruction, with op 0.
const uint16_t kEndScript[3] = {0, 0, 0};
}  // namespace

// The suffix is the class id, and the program table index is that id less 85, so Cmd85 is entry 0
// and Cmd107 entry 22. The empty braces set all eight callbacks to null and all record sizes to 0.
// The extern is needed because a namespace-scope const is otherwise local to its source file.
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd85 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd86 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd87 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd88 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd89 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd90 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd91 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd92 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd93 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd94 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd95 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd96 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd97 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd98 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd99 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd100 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd101 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd102 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd103 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd104 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd105 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd106 = {{}, nullptr, kEndScript};
LUMO_STANDIN extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd107 = {{}, nullptr, kEndScript};

// Empty braces leave each operation pointer of the class null. As with the programs above, extern
// gives the constant external linkage, so other sources can name it.
LUMO_STANDIN extern const PmCommand g_GlowEffectClass = {};
LUMO_STANDIN extern const PmCommand g_GlowEffectBClass = {};
LUMO_STANDIN extern const PmCommand g_GlowEffectCClass = {};
LUMO_STANDIN extern const PmCommand g_FourLayerGlowClass = {};
LUMO_STANDIN extern const PmCommand g_BurstEffectBClass = {};
LUMO_STANDIN extern const PmCommand g_BurstEffectClass = {};
LUMO_STANDIN extern const PmCommand g_BurstEffectCClass = {};
LUMO_STANDIN extern const PmCommand g_PointSpriteClass = {};
