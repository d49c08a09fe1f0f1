// The player as the stat tests need it: an actor with a battle core the test
// owns, and an equipped armour record.
#pragma once

#include <memory>

#include "battle/battle.h"
#include "entity/entity.h"
#include "item/inventory.h"
#include "menu/save_state.h"

namespace itemtest {

// The player actor with a battle core; the actor becomes g_PlayerEntity.
struct PlayerCore {
    std::unique_ptr<FieldActor> actor;
    std::unique_ptr<Combatant> core;

    Combatant& Attach() {
        actor = std::make_unique<FieldActor>();
        core = std::make_unique<Combatant>();
        actor->state = reinterpret_cast<FieldActorState*>(core.get());
        g_PlayerEntity = actor.get();
        return *core;
    }
};

// A cleared armour as equipment record 3 in bag slot 5 of a ten-slot bag,
// equipped.
inline ItemDataRecord& EquipArmorRecord() {
    ItemDataRecord& r = g_SaveRuntimeState.player.runtime.inventory.equipment[3];
    r = ItemDataRecord{};
    r.iconId = 1;
    r.kind = uint8_t(ITEM_KIND_ARMOR);
    IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    ilka.inventory_items[5] = int16_t(kItemCodeInstanceFirst + 3);
    ilka.inventory_slot_count = 10;
    ilka.equipped_armor_slot = 5;
    return r;
}

}  // namespace itemtest
