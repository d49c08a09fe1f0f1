// The console's card library: card presence and low-level requests, answered
// at once through the kernel's card events. Saves themselves travel through
// the card file calls (lumo/card_file.h).
#pragma once

#include <cstdint>

// Card events: software and hardware class, I/O finished or time-out (no card).
inline constexpr uint32_t LUMO_CARD_EVENT_SW = 0xF4000001;
inline constexpr uint32_t LUMO_CARD_EVENT_HW = 0xF0000011;
inline constexpr uint32_t LUMO_CARD_IOE = 0x0004;
inline constexpr uint32_t LUMO_CARD_TIMEOUT = 0x0100;
// Size of one card frame; its last byte is the XOR of the others.
inline constexpr int LUMO_CARD_FRAME_BYTES = 128;

// Channels are port x 16 + slot: 0x00-0x03 port 1, 0x10-0x13 port 2; slot 0 is
// the card itself, slots 1-3 multitap positions that never hold a card.
int32_t _bu_init();
int32_t _card_info(int32_t chan);
int32_t _card_load(int32_t chan);
int32_t _card_read(int32_t chan, int32_t block, uint8_t* buf);
int32_t _card_write(int32_t chan, int32_t block, uint8_t* buf);
int32_t _card_clear(int32_t chan);
int32_t _card_sector_write(int32_t chan, int32_t block, uint8_t* buf);
int32_t _card_status(int32_t drv);
int32_t _card_wait(int32_t drv);
int32_t _card_chan();
int32_t _card_auto(int32_t val);
int32_t StartCARD2();
int32_t StopCARD2();
void InitCARD2(int32_t val);
void _ExitCard();
void _new_card();

// Test seam: with pulled set, the port's card answers every request as if no
// card were inserted (time-out), as when the player pulls it out.
void Lumo_CardSetPulledForTest(int32_t port, int32_t pulled);
