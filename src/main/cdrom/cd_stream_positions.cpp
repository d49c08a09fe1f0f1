// The console's disc-position routines over the CD library: sector numbers
// and minute/second/sector positions, the drive's last position, the current
// sector's words and the CD audio mix.
#include <cstring>

#include "cdrom/cd_stream.h"

namespace {

// Words of one raw sector.
constexpr int32_t kRawSectorWords = 588;

CdlLOC s_lastPos;
int32_t s_debugLevel;

int32_t CopyCurrentSector(void* destination, int32_t words) {
    if (!destination || words < 0 || words > kRawSectorWords) return 0;
    return CD_getsector(destination, words) == 0 ? 1 : 0;
}

}  // namespace

CdlLOC* DsIntToPos(int32_t sector, CdlLOC* p) { return p ? CdIntToPos(sector, p) : p; }

int32_t DsPosToInt(const CdlLOC* p) { return p ? CdPosToInt(p) : 0; }

CdlLOC* DsLastPos(CdlLOC* p) {
    uint8_t result[8] = {};
    // Only a position the drive reported replaces the kept one.
    if (CdControlB(CdlGetlocL, nullptr, result) == 1) std::memcpy(&s_lastPos, result, sizeof s_lastPos);
    if (!p) return &s_lastPos;
    *p = s_lastPos;
    return p;
}

int32_t DsGetSector(void* destination, int32_t words) { return CopyCurrentSector(destination, words); }

int32_t DsGetSector2(void* destination, int32_t words) { return CopyCurrentSector(destination, words); }

int32_t DsMix(CdlATV* volumes) {
    if (volumes) CD_vol(volumes);
    return 1;
}

int32_t DsSetDebug(int32_t level) {
    const int32_t previous = s_debugLevel;
    s_debugLevel = level;
    return previous;
}

int32_t DsDataSync() { return 0; }
