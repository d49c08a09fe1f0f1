// State the CD drive (libcd.cpp), its CUE medium (cd_medium.cpp) and CD audio
// streaming (cd_audio.cpp) share. Everything the audio thread reads is
// changed under the audio mutex (Lumo_AudioLock), which is recursive.
#pragma once

#include <cstdint>
#include <cstdio>

#include "libcd/libcd.h"

// ---- Drive (libcd.cpp) ----
extern int CD_status;  // low byte: the drive status byte
extern int CD_status1;
extern uint8_t CD_mode;
extern uint8_t CD_com;
extern CdlLOC CD_pos;
extern CdlCB CD_cbsync;
extern CdlCB CD_cbready;
extern int CD_debug;
extern uint8_t last_result[8];
extern int last_result_len;
extern int last_intr;
extern int shell_is_open;
extern int need_cdda_rewind;
// Data-read state (game thread only).
extern int data_read_active;
extern int data_sector_number;
extern int data_sector_valid;
extern int data_getsector_count;
extern uint8_t data_sector[2352];
// The installed sector source, or null.
extern LumoCdReadCB g_cd_read_cb;

extern const char* const CD_comstr[32];
extern const char* const CD_intstr[8];
extern const int D_800B5718[32];

// ---- CUE medium (cd_medium.cpp) ----
enum TrackType : int32_t {
    TRACK_AUDIO = 0,
    TRACK_MODE1_2352 = 1,
    TRACK_MODE2_2352 = 2,
    TRACK_UNKNOWN = 3,
};

struct TrackEntry {
    char file_path[512];
    int32_t start_sector;  // INDEX 01 inside the track's file, in sectors
    int32_t abs_sector;    // on the whole disc
    int32_t track_num;     // 1-99
    TrackType type;
    int32_t is_valid;
};

extern TrackEntry g_tracks[99];
extern int g_track_count;
extern char g_cue_base_path[512];
extern int is_disk_loaded;
// The one open track file and the entry it belongs to (null when closed).
extern FILE* track_file;
extern const TrackEntry* track_file_track;

int parse_cue_file(const char* path);
int get_file_size_in_sectors(const char* path);
const TrackEntry* find_track_for_sector(int sector);
int open_track_at_cd_pos();
int read_raw_sector(int sector, uint8_t* out);
// Closes the track file and forgets its track (callers hold the audio mutex).
void close_track_file();

// ---- CD audio streaming (cd_audio.cpp) ----
struct XaStream {
    int16_t decoded[8064];  // 4032 stereo frames, left and right interleaved
    int active;
    uint8_t filter_file;
    uint8_t filter_channel;
    int decoded_count;
    int decoded_pos;
    int hist_l_old;
    int hist_l_older;
    int hist_r_old;
    int hist_r_older;
    int16_t rh_l[4];  // last four input frames, oldest first
    int16_t rh_r[4];
    uint32_t phase;  // 16.16 between entries 1 and 2
    int cur_abs_sector;
    // CdlSetloc moved the drive after the stream took its start from
    // CD_pos: the stream's end then leaves the new position alone.
    int pos_moved;
    int stream_ended;
    int silent_sectors_pending;
};

struct CdContext {
    uint8_t cd_src_l_dst_l;
    uint8_t cd_src_l_dst_r;
    uint8_t cd_src_r_dst_l;
    uint8_t cd_src_r_dst_r;
};

extern XaStream xa;
extern int16_t cd_buf[9408];  // 4704 stereo frames: 8 raw sectors
extern int cd_buf_pos;
extern int cd_buf_count;
extern int is_playing;
extern int is_muted;
extern CdContext ctx;
extern int enable_passthrough;

// Clears the decoder's progress, histories, resampler and end state, and
// `pos_moved` (not `active`, the filter or `cur_abs_sector`).
void xa_reset_stream();
// Position and count of the CD-DA buffer back to 0 (audio mutex held).
void cd_reset_cdda_buffer();
// Posted to the kernel at the end of a stream: the ready callback with
// DataEnd, then the drive's event.
void cd_data_end();

// The steps of the XA path, for the audio thread (audio mutex held) and tests.
// Prediction coefficients in 1/64 units, by filter 0-3.
extern const int xa_pos[4];
extern const int xa_neg[4];
// Cubic interpolation between y0 and y1 at frac_q16 / 65536, rounded half away
// from zero and clamped to 16 bits.
int16_t hermite4(int ym1, int y0, int y1, int y2, uint32_t frac_q16);
// Decodes sound unit `unit` (0-7) of a 128-byte sound group into 28 samples,
// written `stride` entries apart, with the predictor history old/older.
void xa_decode_28(const uint8_t* group, int unit, int* old, int* older, int16_t* out, int stride);
// Fetches and decodes the next sector of the stream (or a silence block) into
// `xa.decoded`: 1, or 0 when a read failed.
int xa_read_and_decode_sector();
// Moves the next decoded frame into the interpolation history: 1, or 0 when
// no frame could be had.
int xa_advance_input();
