// The console CD drive on the desktop: its state, the command set executed
// against that state, data sectors handed out through the two-step
// CdReady/CdGetSector protocol, and disc positions in minute/second/sector
// form. Sectors come from the read callback the host installs or, without
// one, from the CUE medium (cd_medium.cpp). Commands complete inside the call
// and report completion through the drive's kernel event, as the console's
// drive interrupt would.
#define LUMO_LOG_FILE "lumo/lib/libcd/libcd"

#include "libcd/libcd.h"

#include <cstring>

#include "libcd/cd_internal.h"
#include "libetc/libetc.h"
#include "lumo/kernel.h"
#include "lumo/log.h"
#include "lumo/spu.h"
#include "platform/audio.h"

const char* const CD_comstr[32] = {
    "CdlSync",     "CdlNop",     "CdlSetloc", "CdlPlay",   "CdlForward", "CdlBackward", "CdlReadN",   "CdlStandby",
    "CdlStop",     "CdlPause",   "CdlReset",  "CdlMute",   "CdlDemute",  "CdlSetfilter", "CdlSetmode", "CdlGetparam",
    "CdlGetlocL",  "CdlGetlocP", "?",         "CdlGetTN",  "CdlGetTD",   "CdlSeekL",    "CdlSeekP",   "?",
    "?",           "?",          "?",         "CdlReadS",  "?",          "?",           "?",          "?",
};

const char* const CD_intstr[8] = {
    "NoIntr", "DataReady", "Complete", "Acknowledge", "DataEnd", "DiskError", "?", "?",
};

// Commands that take a position: the CdControl family sends CdlSetloc ahead
// of them.
const int D_800B5718[32] = {
    0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0,  //
};

namespace {

constexpr uint32_t kCdEventClass = 0xF0000003;
constexpr uint32_t kCdEventSpec = 0x1000;
constexpr int kRawSectorBytes = 2352;
constexpr int kAttempts = 4;

constexpr int kStatusError = 0x01;
constexpr int kStatusMotor = 0x02;
constexpr int kStatusShellOpen = 0x10;
constexpr int kStatusReading = 0x20;

uint8_t Bcd(int x) { return static_cast<uint8_t>((x / 10) * 16 + x % 10); }
int UnBcd(uint8_t b) { return (b / 16) * 10 + b % 16; }

uint8_t StatusByte() { return static_cast<uint8_t>(CD_status & 0xFF); }

void RaiseDriveEvent() { DeliverEvent(kCdEventClass, kCdEventSpec); }

void RecordResult(const uint8_t* bytes, int len, int intr) {
    std::memcpy(last_result, bytes, static_cast<size_t>(len));
    last_result_len = len;
    last_intr = intr;
}

// The drive answered: status byte first, then the command's own bytes.
void CompleteResult(uint8_t* result, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) {
    const uint8_t bytes[4] = {StatusByte(), b1, b2, b3};
    RecordResult(bytes, 4, CdlComplete);
    if (result) std::memcpy(result, bytes, 4);
}

// Only a caller that asked for the result sees (and records) the error; a
// command sent without a result buffer leaves the last result as it was.
int DiskError(uint8_t* result) {
    if (result) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(StatusByte() | kStatusError), 0x80, 0, 0};
        RecordResult(bytes, 4, CdlDiskError);
        std::memcpy(result, bytes, 4);
    }
    return -1;
}

void StopStreamsLocked() {
    is_playing = 0;
    xa.active = 0;
    Lumo_SpuFlushCdSamples();
    data_read_active = 0;
    data_sector_valid = 0;
}

int DoPlay() {
    if (!(CD_mode & CdlModeDA)) {
        LUMO_LOGW("CdlModeDA not active, audio will not be played");
        return 0;
    }
    {
        LumoAudioGuard guard;
        if (is_playing) return 0;
    }
    data_read_active = 0;
    data_sector_valid = 0;
    if (need_cdda_rewind) {
        // No track file at the position: the command still succeeds, but no
        // stream starts.
        if (open_track_at_cd_pos() != 0) return 0;
        LumoAudioGuard guard;
        cd_reset_cdda_buffer();
        need_cdda_rewind = 0;
    }
    LumoAudioGuard guard;
    is_playing = 1;
    return 0;
}

int DoRead() {
    if (CD_mode & CdlModeRT) {
        data_read_active = 0;
        data_sector_valid = 0;
        if (!g_cd_read_cb && open_track_at_cd_pos() != 0) return 0;
        LumoAudioGuard guard;
        xa_reset_stream();
        Lumo_SpuFlushCdSamples();
        xa.active = 1;
        is_playing = 1;
        // The stream reads the sector after the last one read.
        xa.cur_abs_sector = CdPosToInt(&CD_pos) - 1;
        return 0;
    }
    {
        LumoAudioGuard guard;
        is_playing = 0;
        xa.active = 0;
        need_cdda_rewind = 1;
    }
    data_sector_number = CdPosToInt(&CD_pos);
    CD_status |= kStatusReading;
    data_sector_valid = 0;
    data_getsector_count = 0;
    data_read_active = 1;
    return 0;
}

int DoGetlocL(uint8_t* result) {
    int sector;
    uint8_t file;
    uint8_t channel;
    {
        LumoAudioGuard guard;
        sector = xa.active ? xa.cur_abs_sector : CdPosToInt(&CD_pos);
        file = xa.filter_file;
        channel = xa.filter_channel;
    }
    if (sector < 0) sector = 0;
    CdlLOC loc = {};
    CdIntToPos(sector, &loc);
    const uint8_t bytes[8] = {loc.minute, loc.second, loc.sector, 1, file, channel, 0, 0};
    RecordResult(bytes, 8, CdlComplete);
    std::memcpy(result, bytes, 8);
    return 0;
}

bool HasMedium() { return !shell_is_open && is_disk_loaded && g_track_count > 0; }

int DoGetTD(const uint8_t* param, uint8_t* result) {
    if (!HasMedium()) return DiskError(result);
    const int t = UnBcd(param[0]);
    int sector;
    if (t == 0) {
        const TrackEntry& last = g_tracks[g_track_count - 1];
        if (!last.is_valid) return DiskError(result);
        // The lead-out follows the end of the last track's file: the file's
        // place on the disc (the track's position less its offset inside the
        // file) plus the file's length.
        sector = last.abs_sector - last.start_sector + get_file_size_in_sectors(last.file_path);
    } else {
        if (t > g_track_count || !g_tracks[t - 1].is_valid) return DiskError(result);
        sector = g_tracks[t - 1].abs_sector;
    }
    const int seconds = (sector + 150) / 75;
    CompleteResult(result, Bcd(seconds / 60), Bcd(seconds % 60), 0);
    return 0;
}

int Execute(uint8_t com, uint8_t* param, uint8_t* result) {
    if (com > 31) {
        LUMO_LOGE("com %X invalid", com);
        return -1;
    }
    switch (com) {
    case CdlNop:
        if (shell_is_open) return DiskError(result);
        if (result) CompleteResult(result);
        return 0;
    case CdlSetloc: {
        if (!param) break;
        // The audio thread writes the position when a stream ends.
        LumoAudioGuard guard;
        std::memcpy(&CD_pos, param, sizeof CD_pos);
        xa.pos_moved = 1;
        return 0;
    }
    case CdlPlay:
        return DoPlay();
    case CdlReadN:
    case CdlReadS:
        return DoRead();
    case CdlStop: {
        need_cdda_rewind = 1;
        LumoAudioGuard guard;
        StopStreamsLocked();
        close_track_file();
        cd_reset_cdda_buffer();
        return 0;
    }
    case CdlPause: {
        // The track file stays open where it stands, so a following CdlPlay
        // goes on from there.
        LumoAudioGuard guard;
        StopStreamsLocked();
        return 0;
    }
    case CdlMute: {
        LumoAudioGuard guard;
        is_muted = 1;
        return 0;
    }
    case CdlDemute: {
        LumoAudioGuard guard;
        is_muted = 0;
        return 0;
    }
    case CdlSetfilter: {
        if (!param) break;
        LumoAudioGuard guard;
        xa.filter_file = param[0];
        xa.filter_channel = param[1];
        return 0;
    }
    case CdlSetmode: {
        if (!param) break;
        // An audio mode needs the output running before a stream starts.
        if (param[0] & (CdlModeDA | CdlModeRT)) Lumo_AudioInit();
        LumoAudioGuard guard;
        CD_mode = param[0];
        return 0;
    }
    case CdlGetlocL:
        if (!result) break;
        return DoGetlocL(result);
    case CdlGetTN:
        if (!result) break;
        if (!HasMedium()) return DiskError(result);
        CompleteResult(result, 0x01, Bcd(g_track_count), 0);
        return 0;
    case CdlGetTD:
        if (!param || !result) break;
        return DoGetTD(param, result);
    default:
        return 0;
    }
    // Only a missing argument gets here.
    if (com == CdlGetTD) {
        LUMO_LOGE("%s got NULL param/result", CD_comstr[com]);
    } else if (com == CdlGetlocL || com == CdlGetTN) {
        LUMO_LOGE("%s got NULL result", CD_comstr[com]);
    } else {
        LUMO_LOGE("%s got NULL param", CD_comstr[com]);
    }
    return -2;
}

// One command as the console library sends it: up to four attempts, the shell
// check and the position ahead of position commands, the sync callback held
// back while the drive is prepared. True once the command was accepted.
bool Issue(uint8_t com, uint8_t* param, uint8_t* result) {
    const CdlCB saved = CD_cbsync;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        CD_cbsync = nullptr;
        if (com != CdlNop) {
            if (CD_status & kStatusShellOpen) CD_cw(CdlNop, nullptr, nullptr);
            if (param && com < 32 && D_800B5718[com] && CD_cw(CdlSetloc, param, nullptr) != 0) continue;
        }
        CD_cbsync = saved;
        if (CD_cw(com, param, result) == 0) return true;
    }
    CD_cbsync = saved;
    return false;
}

void EmptyCdInterrupt() {}

CdlDataCB s_data_callback = nullptr;

void DataCallbackTrampoline(int32_t) {
    if (s_data_callback) s_data_callback();
}

}  // namespace

// ---- Internal drive operations ---------------------------------------------

int CD_init() {
    CD_com = 0;
    {
        // The audio thread reads the mode on every pull.
        LumoAudioGuard guard;
        CD_mode = 0;
    }
    CD_status = 0;
    CD_status1 = 0;
    CD_cbsync = nullptr;
    CD_cbready = nullptr;
    ResetCallback();
    InterruptCallback(2, EmptyCdInterrupt);
    // What the drive answers to the CdlNop of its reset.
    if (shell_is_open) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(StatusByte() | kStatusError), 0x80, 0, 0};
        RecordResult(bytes, 4, CdlDiskError);
    } else {
        const uint8_t bytes[4] = {StatusByte(), 0, 0, 0};
        RecordResult(bytes, 4, CdlComplete);
    }
    RaiseDriveEvent();
    RaiseDriveEvent();
    {
        LumoAudioGuard guard;
        is_muted = 0;
    }
    RaiseDriveEvent();
    return last_intr == CdlComplete ? 0 : -1;
}

void CD_initvol() {
    if (Lumo_SpuRead(0x1B8) == 0 && Lumo_SpuRead(0x1BA) == 0) {
        Lumo_SpuWrite(0x180, 0x3FFF);
        Lumo_SpuWrite(0x182, 0x3FFF);
    }
    Lumo_SpuWrite(0x1B0, 0x3FFF);
    Lumo_SpuWrite(0x1B2, 0x3FFF);
    Lumo_SpuWrite(0x1AA, 0xC001);
    CdlATV straight = {128, 0, 128, 0};
    CD_vol(&straight);
}

int CD_cw(uint8_t com, uint8_t* param, uint8_t* result) {
    const int rc = Execute(com, param, result);
    // Whatever the outcome, the drive interrupt fires.
    RaiseDriveEvent();
    return rc;
}

int CD_sync(int, uint8_t* result) {
    if (result) std::memcpy(result, last_result, static_cast<size_t>(last_result_len));
    return last_intr;
}

int CD_ready(int, uint8_t* result) {
    if (!data_read_active) return 0;
    if (!data_sector_valid) {
        if (g_cd_read_cb) {
            LumoCdRead request = {static_cast<uint32_t>(data_sector_number), kRawSectorBytes, data_sector};
            if (g_cd_read_cb(&request) < 0) return CdlDiskError;
        } else if (read_raw_sector(data_sector_number, data_sector) != 0) {
            return CdlDiskError;
        }
        data_sector_valid = 1;
        data_getsector_count = 0;
    }
    if (result) result[0] = StatusByte();
    return 1;
}

int CD_getsector(void* madr, int size) {
    if (!data_sector_valid || !madr || size < 0) return -1;
    const long bytes = static_cast<long>(size) * 4;
    if (data_getsector_count == 0) {
        // Header and subheader first.
        if (bytes + 12 > kRawSectorBytes) return -1;
        std::memcpy(madr, data_sector + 12, static_cast<size_t>(bytes));
        data_getsector_count = 1;
        return 0;
    }
    // Then the user data of a mode 2 form 1 sector, which uses the sector up.
    if (bytes + 24 > kRawSectorBytes) return -1;
    std::memcpy(madr, data_sector + 24, static_cast<size_t>(bytes));
    ++data_sector_number;
    data_sector_valid = 0;
    data_getsector_count = 0;
    return 0;
}

// ---- Console library calls -------------------------------------------------

int CdInit() {
    CdReset(1);
    return CD_init() == 0 ? 1 : 0;
}

int CdReset(int mode) {
    if (mode == 2) return 1;
    if (CD_init() != 0) return 0;
    if (mode == 1) CD_initvol();
    return 1;
}

int CdControl(uint8_t com, uint8_t* param, uint8_t* result) { return Issue(com, param, result) ? 1 : 0; }

int CdControlF(uint8_t com, uint8_t* param) { return Issue(com, param, nullptr) ? 1 : 0; }

int CdControlB(uint8_t com, uint8_t* param, uint8_t* result) {
    if (!Issue(com, param, result)) return 0;
    // The result bytes are already the command's own; do not overwrite them
    // with an older result.
    return CdSync(0, nullptr) == CdlComplete ? 1 : 0;
}

int CdSync(int mode, uint8_t* result) { return CD_sync(mode, result); }

int CdReady(int mode, uint8_t* result) { return CD_ready(mode, result); }

int CdGetSector(void* madr, int size) { return CD_getsector(madr, size) == 0 ? 1 : 0; }

int CdGetSector2(void*, int) { return 0; }

int CdDataSync(int) { return 0; }

void CdFlush() {}

void ExecCd() {}

void StCdInterrupt() {}

int CdReading() { return 0; }

int CdReadSync(int, uint8_t* result) {
    if (result) std::memcpy(result, last_result, sizeof last_result);
    return 0;
}

int CdMix(CdlATV* vol) {
    CD_vol(vol);
    return 1;
}

int CdStatus() { return StatusByte(); }

int CdMode() { return CD_mode; }

int CdLastCom() { return CD_com; }

CdlLOC* CdLastPos() { return &CD_pos; }

CdlCB CdSyncCallback(CdlCB func) {
    const CdlCB previous = CD_cbsync;
    CD_cbsync = func;
    return previous;
}

CdlCB CdReadyCallback(CdlCB func) {
    const CdlCB previous = CD_cbready;
    CD_cbready = func;
    return previous;
}

CdlDataCB CdDataCallback(CdlDataCB func) {
    // The DMA layer calls its callbacks with the channel's argument, which
    // this callback does not take: a small adapter carries the call over.
    const CdlDataCB previous = s_data_callback;
    s_data_callback = func;
    DMACallback(3, func ? DataCallbackTrampoline : nullptr);
    return previous;
}

int CdSetDebug(int level) {
    const int previous = CD_debug;
    CD_debug = level;
    return previous;
}

const char* CdComstr(uint8_t com) { return com <= 27 ? CD_comstr[com] : "none"; }

const char* CdIntstr(uint8_t intr) { return intr <= 6 ? CD_intstr[intr] : "none"; }

CdlLOC* CdIntToPos(int i, CdlLOC* p) {
    const int n = i + 150;
    p->sector = Bcd(n % 75);
    p->second = Bcd((n / 75) % 60);
    // BCD of the minute count for discs under 100 minutes.
    p->minute = static_cast<uint8_t>(n / 4500 + (n / 45000) * 6);
    return p;
}

int CdPosToInt(const CdlLOC* p) {
    return (UnBcd(p->minute) * 60 + UnBcd(p->second)) * 75 + UnBcd(p->sector) - 150;
}

// ---- Layer calls for the host ----------------------------------------------

void Lumo_CdSetReadCB(LumoCdReadCB cb) {
    LumoAudioGuard guard;
    g_cd_read_cb = cb;
}

int Lumo_CdShellOpen(int is_open) {
    shell_is_open = is_open ? 1 : 0;
    CD_status &= ~(kStatusMotor | kStatusShellOpen);
    CD_status |= shell_is_open ? kStatusShellOpen : kStatusMotor;
    return StatusByte();
}
