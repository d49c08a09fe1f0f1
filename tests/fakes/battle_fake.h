// Fakes of the battle services the field engine calls. Each records its name;
// the services with arguments or results forward to `BattleMock` while a test
// has one installed.
#pragma once

#include <gmock/gmock.h>

#include "battle/battle.h"
#include "fake_support.h"

namespace fakes {

struct BattleMock : Installed<BattleMock> {
    MOCK_METHOD(int32_t, Battle_GetContextField, (int32_t));
    MOCK_METHOD(void, Battle_SetContextField, (int32_t, int32_t));
    MOCK_METHOD(int32_t, Battle_GetEnemyContextField, (FieldActor*, int32_t));
    MOCK_METHOD(void, Entity_WriteFieldByCmd, (FieldActor*, int32_t, int32_t));
    MOCK_METHOD(void, Battle_SetEntryCoords, (FieldActor*, int32_t, int32_t, int32_t));
    MOCK_METHOD(void, Script_SetObjAnimEntry12,
                (FieldActor*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 int32_t, int32_t));
    MOCK_METHOD(void, Script_SetObjAnimEntry5, (FieldActor*, int32_t, int32_t, int32_t, int32_t, int32_t));
    MOCK_METHOD(int32_t, Entity_TriggerAnimEvent, (FieldActor*, int32_t));
    MOCK_METHOD(void, Entity_AllocSlot, (FieldActor*));
    MOCK_METHOD(int32_t, Battle_CalcRelativeAngle, (FieldActor*, FieldActor*));
    MOCK_METHOD(void, Battle_ApplyEnemyAttack, (FieldActor*));
    MOCK_METHOD(void, Battle_ApplyDamage, (int32_t));
    MOCK_METHOD(void, Battle_SubActionStep, ());
};

}  // namespace fakes
