// The table-driven random byte generator (weighted choices of the rooms and
// events, the thieves' picks), the thefts from the player's items and the
// item message the battle shows for an obtained or stolen item.
//
// The generator is separate from the game's lagged additive generator: it
// keeps a 521-byte table that is regenerated in place by a lagged
// exclusive-or rule and read one byte at a time.
#pragma once

#include <cstdint>

inline constexpr int32_t kItemDropRngBytes = 521;
inline constexpr int32_t kInvItemMessageBytes = 32;

// The generator's table and the index of the byte last returned (520 right
// after seeding, so the next call regenerates first).
extern uint8_t g_ItemDropRngTable[kItemDropRngBytes];
extern int32_t g_ItemDropRngIndex;
// The item message: game text ended by 0xFF (0xFF at byte 0 when empty).
// Mods read it and may rewrite it in place.
extern uint8_t g_InvItemMessageBuffer[kInvItemMessageBytes];

// The next random byte, 0 to 255.
int32_t Inv_ScrambleGrid();
// Seeds the table from game timer 0 (called when the menus are initialised).
void Inv_SetDefaultItemId();
// A random stealable item code (record flag 0x80) of the active list,
// leaving out the bag's equipped weapon and armour; 0 when there is none.
// Fills the packed display list with the candidates. The item stays where
// it is. The argument is not used.
int32_t Inv_PickRandomItem(int32_t unused);
// Takes loose ammunition from the player: *category 0 asks for a random
// category, 1 to 3 name records 512 to 514; *amount 0 asks for a random
// amount, -p for p percent of the count. Both are written back with what was
// taken (the enemy's loot fields). Nothing happens when either pointer is
// null.
void Inv_RollRandomItemType(int16_t* category, int16_t* amount);
// Builds the item message of `item` in g_InvItemMessageBuffer and returns it:
// item 0 gives system text 19 alone, a mode above 1 system text 18 alone;
// otherwise the item's name joined with system text 16 + mode (the text
// variant decides the order). A message longer than the buffer is empty.
uint8_t* Inv_GetItemEffectData(int32_t item, int32_t mode);
