// What the hand-written script opcode handlers share: the thread and the actor
// being run, and an operand cell read as an unsigned word.
//
// Only the handler files include this (script/opcodes_flow.cpp and the
// handlers their owners keep: entity/entity_opcodes.cpp, pm/pm_opcodes.cpp,
// scene/scene_opcodes.cpp); everyone else sees script/opcodes.h.
#pragma once

#include <cstdint>

#include "script/script.h"

namespace script_opcodes {

inline ScriptNode* Thread() { return g_ScriptNodePool; }
inline FieldActor* Actor() { return g_CurrentEntity; }

inline uint32_t Unsigned(const int32_t* cell) { return static_cast<uint32_t>(*cell); }

}  // namespace script_opcodes
