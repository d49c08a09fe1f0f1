// Actor contacts, player hits and timed statuses.
#pragma once

#include <cstdint>

struct FieldActor;

// The end-of-frame contact pass between every pair of actors: rollback of
// actors that walked into each other, contact threads, and in battle the
// model-part test that feeds the actors' contact callbacks.
void Scene_UpdateEntityPositions();
// The player's contact callback in battle: marks a hit when the other
// actor's running attack lists the touched part among its contact ids.
void Entity_CheckActionIdMatch(FieldActor* actor, int32_t part, FieldActor* other, int32_t other_part);
// Applies the attack of an enemy actor to the player.
void Entity_ResolveDropTable(FieldActor* enemy);
// The player's hit reaction; returns the attacker's angle relative to the
// player.
int32_t Entity_ApplyHitAndSetAnim(FieldActor* attacker);
// The player's timed statuses and armour auto-effects, once per battle frame.
void Entity_UpdateTimers();

// Test seam: the warnings about a zero maximum HP or level come again, as the
// first ones in a process do.
void Entity_ResetContactWarningsForTest();
