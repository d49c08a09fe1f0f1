// The memory-card manager.
#pragma once

// One-time start of the memory-card manager (card events, card BIOS).
void MemCard_InitManager();
