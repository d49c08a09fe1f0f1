// Script opcodes that reach an actor's battle record: field access on the
// player's combatant or another actor's battle core, action records, enemy
// slots and entry coordinates.
#include "battle/battle.h"
#include "entity/entity.h"
#include "script/opcodes.h"
#include "script/opcodes_internal.h"
#include "script/script.h"

using script_opcodes::Actor;

namespace {

// Field ids are one byte in the script.
int32_t FieldId(const int32_t* cell) { return *cell & 0xFF; }

// Type 0 is the player, whose fields come from the battle context without naming an actor; other
// types go through their own record.
int32_t GetField(FieldActor* a, int32_t id) {
    return a->type_id == 0 ? Battle_GetContextField(id) : Battle_GetEnemyContextField(a, id);
}

void SetField(FieldActor* a, int32_t id, int32_t value) {
    if (a->type_id == 0) Battle_SetContextField(id, value);
    else Entity_WriteFieldByCmd(a, id, value);
}

}  // namespace

// Without a current actor the output cell keeps its old value and the opcode still returns 1.
int Entity_GetField(const ScriptOperand* ops) {
    if (FieldActor* a = Actor()) *ops[1] = GetField(a, FieldId(ops[0]));
    return 1;
}

int Entity_SetField(const ScriptOperand* ops) {
    if (FieldActor* a = Actor()) SetField(a, FieldId(ops[0]), *ops[1]);
    return 1;
}

// Operands 0 and 1 pick the actor, operand 2 holds the field id, and operand 3 receives the value.
// When no actor matches, operand 3 is left as it was.
int Entity_FindByTypeId(const ScriptOperand* ops) {
    if (FieldActor* a = Script_FindActor(*ops[0], *ops[1])) *ops[3] = GetField(a, FieldId(ops[2]));
    return 1;
}

int Entity_SetFieldByTypeId(const ScriptOperand* ops) {
    if (FieldActor* a = Script_FindActor(*ops[0], *ops[1])) SetField(a, FieldId(ops[2]), *ops[3]);
    return 1;
}

int Script_RunEntityCommand(const ScriptOperand* ops) {
    FieldActor* a = Actor();
    if (!a) return 1;
    // Narrowed to a signed byte before it is stored and tested, so 0xFF reaches the script as -1
    // and 0x100 counts as 0.
    const int32_t result = static_cast<int8_t>(Entity_TriggerAnimEvent(a, *ops[0]));
    *ops[1] = result;
    // A zero result has already been written to operand 1 when the opcode goes into
    // Script_WaitHere(2); other results return 1 at once.
    return result == 0 ? Script_WaitHere(2) : 1;
}

int Script_InitEntityMoveState(const ScriptOperand*) {
    if (FieldActor* a = Actor()) Entity_AllocSlot(a);
    return 1;
}

int Script_SetEntityAnim12Args(const ScriptOperand* ops) {
    if (FieldActor* a = Actor()) {
        // The fifth value is cut to signed 16 bits, so 0x8000 arrives as -32768.
        Script_SetObjAnimEntry12(a, *ops[0], *ops[1], *ops[2], *ops[3], static_cast<int16_t>(*ops[4]), *ops[5],
                                 *ops[6], *ops[7], *ops[8], *ops[9], *ops[10]);
    }
    return 1;
}

int Script_SetEntityAnim5Args(const ScriptOperand* ops) {
    if (FieldActor* a = Actor()) Script_SetObjAnimEntry5(a, *ops[0], *ops[1], *ops[2], *ops[3], *ops[4]);
    return 1;
}

int Script_SetBattleEntryCoords(const ScriptOperand* ops) {
    if (FieldActor* a = Actor()) Battle_SetEntryCoords(a, *ops[0], *ops[1], *ops[2]);
    return 1;
}
