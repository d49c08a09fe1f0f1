// The console CD library front end: drive commands and the sector source.
#pragma once

#include <cstdint>

// A disc position: minute, second and sector in binary-coded decimal, then a
// track byte.
struct CdlLOC {
    uint8_t minute;
    uint8_t second;
    uint8_t sector;
    uint8_t track;
};
static_assert(sizeof(CdlLOC) == 4);

enum : uint8_t {
    CdlStop = 8,
    CdlGetlocP = 16,
};

// The request handed to the read callback: one raw sector.
struct LumoCdRead {
    uint32_t sector;  // absolute sector number
    uint32_t size;    // always 2352
    uint8_t* buffer;
};
// Copies the requested sector; returns the bytes copied, or -1.
using LumoCdReadCB = int (*)(LumoCdRead* request);

// Issues one drive command and waits for it: 1 when it completed.
int CdControlB(uint8_t com, uint8_t* param, uint8_t* result);
// Installs the sector source (null removes it); callers hold the audio lock.
void Lumo_CdSetReadCB(LumoCdReadCB cb);
