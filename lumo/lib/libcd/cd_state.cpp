// The state the CD drive, its CUE medium and CD audio streaming share, in one
// place (see cd_internal.h for who changes what under which lock).
#include "libcd/cd_internal.h"

// Drive.
int CD_status = 0;
int CD_status1 = 0;
uint8_t CD_mode = 0;
uint8_t CD_com = 0;
CdlLOC CD_pos = {0x02, 0x00, 0x00, 0x00};
CdlCB CD_cbsync = nullptr;
CdlCB CD_cbready = nullptr;
int CD_debug = 0;
uint8_t last_result[8] = {};
int last_result_len = 4;
int last_intr = 2;
int shell_is_open = 0;
int need_cdda_rewind = 1;
int data_read_active = 0;
int data_sector_number = 0;
int data_sector_valid = 0;
int data_getsector_count = 0;
uint8_t data_sector[2352] = {};
LumoCdReadCB g_cd_read_cb = nullptr;

// CUE medium.
TrackEntry g_tracks[99] = {};
int g_track_count = 0;
char g_cue_base_path[512] = {};
int is_disk_loaded = 0;
FILE* track_file = nullptr;
const TrackEntry* track_file_track = nullptr;

// CD audio streaming.
XaStream xa = {};
int16_t cd_buf[9408] = {};
int cd_buf_pos = 0;
int cd_buf_count = 0;
int is_playing = 0;
int is_muted = 0;
CdContext ctx = {128, 0, 0, 128};
int enable_passthrough = 1;
