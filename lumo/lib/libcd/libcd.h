// The console CD library front end: drive commands, data reads, positions,
// the CD audio mix and the sector sources (a read callback the host installs,
// or a CUE sheet with its track files).
#pragma once

#include <cstdint>

// A disc position: minute, second and sector in binary-coded decimal, then a
// track byte that is carried along and never interpreted.
struct CdlLOC {
    uint8_t minute;
    uint8_t second;
    uint8_t sector;
    uint8_t track;
};
static_assert(sizeof(CdlLOC) == 4);

// CD audio attenuation, 128 = unity: val0 CD left to output left, val1 CD
// left to output right, val2 CD right to output right, val3 CD right to
// output left.
struct CdlATV {
    uint8_t val0;
    uint8_t val1;
    uint8_t val2;
    uint8_t val3;
};
static_assert(sizeof(CdlATV) == 4);

// Drive callback: interrupt code and result bytes (null when there are none).
using CdlCB = void (*)(uint8_t intr, uint8_t* result);

// Drive commands.
enum : uint8_t {
    CdlSync = 0,
    CdlNop = 1,
    CdlSetloc = 2,
    CdlPlay = 3,
    CdlForward = 4,
    CdlBackward = 5,
    CdlReadN = 6,
    CdlStandby = 7,
    CdlStop = 8,
    CdlPause = 9,
    CdlReset = 10,
    CdlMute = 11,
    CdlDemute = 12,
    CdlSetfilter = 13,
    CdlSetmode = 14,
    CdlGetparam = 15,
    CdlGetlocL = 16,
    CdlGetlocP = 17,
    CdlGetTN = 19,
    CdlGetTD = 20,
    CdlSeekL = 21,
    CdlSeekP = 22,
    CdlReadS = 27,
};

// Mode byte bits.
enum : uint8_t {
    CdlModeDA = 0x01,     // CD-DA playback
    CdlModeSF = 0x08,     // sector filter on
    CdlModeSize0 = 0x10,  // with CdlModeSize1: sector size for CdRead
    CdlModeSize1 = 0x20,
    CdlModeRT = 0x40,     // real-time (XA) audio reads
    CdlModeSpeed = 0x80,  // double speed
};

// Interrupt codes.
enum : uint8_t {
    CdlNoIntr = 0,
    CdlDataReady = 1,
    CdlComplete = 2,
    CdlAcknowledge = 3,
    CdlDataEnd = 4,
    CdlDiskError = 5,
};

// The request handed to the read callback: one raw sector.
struct LumoCdRead {
    uint32_t sector;  // absolute sector number, as CdPosToInt counts
    uint32_t size;    // always 2352
    uint8_t* buffer;
};
// Copies the requested raw sector; returns the bytes copied (2352), or a
// negative value on a read error.
using LumoCdReadCB = int (*)(LumoCdRead* request);

// Console library calls (game thread).
int CdInit();
int CdReset(int mode);
// Issue one command: 1 once accepted (CdControlB: once it completed), 0 after
// four failed attempts.
int CdControl(uint8_t com, uint8_t* param, uint8_t* result);
int CdControlF(uint8_t com, uint8_t* param);
int CdControlB(uint8_t com, uint8_t* param, uint8_t* result);
// The last command's interrupt code; copies its result bytes. Never waits.
int CdSync(int mode, uint8_t* result);
// Data-read poll: 0 no read active, 1 a sector is ready, 5 read error.
int CdReady(int mode, uint8_t* result);
// Size counts 32-bit words: 1 copied, 0 failed.
int CdGetSector(void* madr, int size);
int CdGetSector2(void* madr, int size);
int CdDataSync(int mode);
void CdFlush();
void ExecCd();
void StCdInterrupt();
int CdReading();
// Blocking read of whole sectors from the CUE track files at the current
// position: 0 when nothing could be started, else 1.
int CdRead(int sectors, uint32_t* buf, int mode);
int CdReadSync(int mode, uint8_t* result);
int CdMix(CdlATV* vol);
int CdStatus();
int CdMode();
int CdLastCom();
CdlLOC* CdLastPos();
CdlCB CdSyncCallback(CdlCB func);
CdlCB CdReadyCallback(CdlCB func);
using CdlDataCB = void (*)();
CdlDataCB CdDataCallback(CdlDataCB func);
int CdSetDebug(int level);
const char* CdComstr(uint8_t com);
const char* CdIntstr(uint8_t intr);
CdlLOC* CdIntToPos(int i, CdlLOC* p);
int CdPosToInt(const CdlLOC* p);

// Layer calls for the host.
// Installs the sector source (null removes it); callers hold the audio lock,
// because the audio thread reads through it.
void Lumo_CdSetReadCB(LumoCdReadCB cb);
// Drops the current medium and, with a path, opens a CUE sheet as the new
// one: 0 (also for a null path), -1 when the sheet failed.
int Lumo_CdSetDiskPath(const char* path);
// Records the shell state; returns the new status byte.
int Lumo_CdShellOpen(int is_open);

// Internal drive operations other parts of the game name.
int CD_init();
void CD_initvol();
int CD_cw(uint8_t com, uint8_t* param, uint8_t* result);
int CD_sync(int mode, uint8_t* result);
int CD_ready(int mode, uint8_t* result);
// 0 copied, -1 failed.
int CD_getsector(void* madr, int size);
int CD_vol(CdlATV* vol);
