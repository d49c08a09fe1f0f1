// Vertical-blank synchronisation, pads, video mode, DMA completion callbacks,
// the console's random generator and the memory-card file calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumo/card_file.h"

enum LumoControllerKind : uint8_t {
    LUMO_CTRL_ERROR = 0,
    LUMO_CTRL_QUERY_KIND = 0,
    LUMO_CTRL_MOUSE = 18,
    LUMO_CTRL_DIGITAL_PAD = 65,
    LUMO_CTRL_ANALOG_STICK = 83,
    LUMO_CTRL_ANALOG_PAD = 115,
    LUMO_CTRL_KEYBOARD = 150,
    LUMO_CTRL_DISCONNECTED = 255,
};

// Size of one console pad frame: status, kind, buttons (active low), analog.
inline constexpr int LUMO_PAD_FRAME_BYTES = 34;

struct ControllerPort {
    uint8_t frame[LUMO_PAD_FRAME_BYTES];
    LumoControllerKind channels[4];
};

using LumoVSyncCb = void (*)();
using LumoDmaCallback = void (*)(int32_t arg);

// Vertical blank.
int VSync(int mode);
LumoVSyncCb Lumo_SetVSyncCb(LumoVSyncCb cb);

// Pads.
uint8_t* Lumo_PadsGet(int port, uint8_t* dst, int len);
void Lumo_PadsSet(int port, const uint8_t* src, int len);
LumoControllerKind Lumo_PadsSetKind(int port, int channel, LumoControllerKind kind);
int InitPAD(uint8_t* bufA, int32_t lenA, uint8_t* bufB, int32_t lenB);
int InitTAP(uint8_t* bufA, int32_t lenA, uint8_t* bufB, int32_t lenB);
int StartPAD();
int StartTAP();
int PAD_init(int32_t mode, uint32_t* pad);
int PAD_dr(int port, uint8_t* dst);
void PadInit(int mode);
uint32_t PadRead(int id);
void StopPAD();
void PadStop();
void ChangeClearPAD(int32_t val);
void _96_remove();
void PadSetAct(int port, uint8_t* table, int len);
void PadInitMtap(uint8_t* bufA, uint8_t* bufB);
void PadStartCom();
int ReadInitPadFlag();
int PadGetState(int port);
int PadSetActAlign(int port, uint8_t* table);

// Other entries.
void SystemError(char c, int32_t n);
int32_t GetVideoMode();
int32_t SetVideoMode(int32_t mode);
LumoDmaCallback DMACallback(int channel, LumoDmaCallback func);
void Lumo_DmaComplete(int channel);
int Lumo_Rand();
void Lumo_Srand(uint32_t seed);
uint32_t Lumo_RandState();

// Memory-card file calls.
DIRENTRY* firstfile(const char* path, DIRENTRY* entry);
DIRENTRY* nextfile(DIRENTRY* entry);
int32_t erase(const char* path);
int32_t format(const char* fs);
int32_t lumo_undelete(const char* path);
int32_t lumo_get_errno();

// Test seam: back to the power-on state (frames, kinds, buffers, cadence,
// random state, video mode, DMA callbacks).
void Lumo_LibetcResetForTest();
