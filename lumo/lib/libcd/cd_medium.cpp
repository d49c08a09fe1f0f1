// The drive's own medium: a CUE sheet with its BIN track files on the host.
// The sheet becomes a track table; sectors are found by their absolute
// number and read raw (2352 bytes) from the track's file. At most one track
// file is open, shared with CD-DA playback on the audio thread, so it is only
// touched under the audio mutex.
#define LUMO_LOG_FILE "lumo/lib/libcd/cd_medium"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "libcd/cd_internal.h"
#include "libcd/libcd.h"
#include "lumo/log.h"
#include "lumo/spu.h"
#include "platform/audio.h"

namespace {

constexpr int kRawSectorBytes = 2352;
constexpr size_t kPathSize = sizeof(TrackEntry::file_path);  // 511 characters and the end
constexpr size_t kLineSize = 1024;                             // 1023 characters and the end

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Copies at most kPathSize - 1 characters of `a` then `b` into `out`; a path
// that does not fit is cut, never written past the buffer.
void JoinPath(char* out, const char* a, const char* b) {
    size_t n = 0;
    for (const char* s : {a, b}) {
        for (; *s && n < kPathSize - 1; ++s) out[n++] = *s;
    }
    out[n] = '\0';
}

// Reads one line of the sheet and keeps its first kLineSize - 1 characters.
// The rest of a longer line is read and dropped: it must never come back as
// a line of its own (the tail of a long REM could otherwise read as a TRACK).
bool ReadSheetLine(FILE* f, char* line) {
    size_t n = 0;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (n < kLineSize - 1) line[n++] = static_cast<char>(c);
    }
    line[n] = '\0';
    return any;
}

// Strips white space at both ends in place; returns the start of the text.
char* Trim(char* line) {
    while (IsSpace(*line)) ++line;
    size_t n = std::strlen(line);
    while (n > 0 && IsSpace(line[n - 1])) line[--n] = '\0';
    return line;
}

// The line starts with the keyword followed by white space or its end.
bool IsKeyword(const char* line, const char* word) {
    const size_t n = std::strlen(word);
    return std::strncmp(line, word, n) == 0 && (line[n] == '\0' || IsSpace(line[n]));
}

bool IsAbsolute(const char* name) {
    return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

// The FILE line's name: a quoted string without its quotes, else the text up
// to the next white space; at most kPathSize - 1 characters.
void FileName(const char* rest, char* name) {
    while (IsSpace(*rest)) ++rest;
    size_t n = 0;
    if (*rest == '"') {
        for (++rest; *rest && *rest != '"'; ++rest) {
            if (n < kPathSize - 1) name[n++] = *rest;
        }
    } else {
        for (; *rest && !IsSpace(*rest); ++rest) {
            if (n < kPathSize - 1) name[n++] = *rest;
        }
    }
    name[n] = '\0';
}

TrackType TypeOf(const char* word) {
    if (std::strcmp(word, "AUDIO") == 0) return TRACK_AUDIO;
    if (std::strcmp(word, "MODE1/2352") == 0) return TRACK_MODE1_2352;
    if (std::strcmp(word, "MODE2/2352") == 0) return TRACK_MODE2_2352;
    return TRACK_UNKNOWN;
}

long long SectorOffset(const TrackEntry* track, int sector) {
    return static_cast<long long>(sector - track->abs_sector + track->start_sector) * kRawSectorBytes;
}

}  // namespace

int get_file_size_in_sectors(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        LUMO_LOGW("Failed to open file for size calculation: %s", path);
        return 0;
    }
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    std::fclose(f);
    if (size < 0) {
        LUMO_LOGW("Failed to get file size: %s", path);
        return 0;
    }
    const long long sectors = (static_cast<long long>(size) + kRawSectorBytes - 1) / kRawSectorBytes;
    return sectors > INT_MAX ? INT_MAX : static_cast<int>(sectors);
}

int parse_cue_file(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) {
        LUMO_LOGE("error opening CUE file %s", path);
        return -1;
    }

    const char* slash = std::strrchr(path, '/');
    if (!slash) slash = std::strrchr(path, '\\');
    g_cue_base_path[0] = '\0';
    if (slash) {
        size_t n = static_cast<size_t>(slash - path) + 1;
        if (n > kPathSize - 1) n = kPathSize - 1;
        std::memcpy(g_cue_base_path, path, n);
        g_cue_base_path[n] = '\0';
    }

    bool have_file = false;
    char file_path[kPathSize] = {};
    int file_position = 0;  // sectors of the FILE entries before the current one
    TrackEntry* track = nullptr;
    // A TRACK line with a number out of range leaves the table alone; its
    // INDEX lines must not land on the track before it.
    bool skipping_track = false;
    g_track_count = 0;

    char buffer[kLineSize];
    while (ReadSheetLine(f, buffer)) {
        const char* line = Trim(buffer);
        if (IsKeyword(line, "FILE")) {
            if (have_file) file_position += get_file_size_in_sectors(file_path);
            char name[kPathSize];
            FileName(line + 4, name);
            if (IsAbsolute(name)) {
                JoinPath(file_path, "", name);
            } else {
                JoinPath(file_path, g_cue_base_path, name);
            }
            have_file = true;
        } else if (IsKeyword(line, "TRACK")) {
            int number = 0;
            char type[64];
            if (std::sscanf(line, "TRACK %d %63s", &number, type) != 2) continue;
            if (number < 1 || number > 99) {
                LUMO_LOGE("Invalid track number: %d", number);
                track = nullptr;
                skipping_track = true;
                continue;
            }
            track = &g_tracks[number - 1];
            track->start_sector = 0;
            track->abs_sector = 0;
            track->track_num = number;
            track->is_valid = 1;
            JoinPath(track->file_path, "", file_path);
            track->type = TypeOf(type);
            if (number > g_track_count) g_track_count = number;
            skipping_track = false;
        } else if (IsKeyword(line, "INDEX")) {
            if (skipping_track) continue;
            if (!track) {
                LUMO_LOGE("INDEX found before TRACK");
                continue;
            }
            int index = 0;
            char time[32];
            int mm = 0;
            int ss = 0;
            int ff = 0;
            if (std::sscanf(line, "INDEX %d %31s", &index, time) != 2 || index != 1) continue;
            if (std::sscanf(time, "%d:%d:%d", &mm, &ss, &ff) != 3) continue;
            track->start_sector = mm * 4500 + ss * 75 + ff;
            track->abs_sector = track->start_sector + file_position;
        } else {
            LUMO_LOGW("CUE line not recognized: %s", line);
        }
    }

    const int read_error = std::ferror(f) ? 1 : 0;
    const int read_errno = read_error ? errno : 0;
    const int eof = std::feof(f) ? 1 : 0;
    const int close_result = std::fclose(f);
    const int close_errno = close_result != 0 ? errno : 0;
    if (read_error || close_result != 0) {
        LUMO_LOGE("Failed to finish reading CUE file %s: read_error=%d eof=%d read_errno=%d close_result=%d "
                  "close_errno=%d",
                  path, read_error, eof, read_errno, close_result, close_errno);
        return -1;
    }
    for (const TrackEntry& entry : g_tracks) {
        if (entry.is_valid) return 0;
    }
    LUMO_LOGE("No valid tracks found in CUE file");
    return -1;
}

const TrackEntry* find_track_for_sector(int sector) {
    for (int i = 0; i < g_track_count && i < 99; ++i) {
        const TrackEntry& entry = g_tracks[i];
        if (!entry.is_valid) continue;
        const bool next_valid = i + 1 < g_track_count && i + 1 < 99 && g_tracks[i + 1].is_valid;
        const int end = next_valid ? g_tracks[i + 1].abs_sector : 0x7FFFFFFF;
        if (entry.abs_sector <= sector && sector < end) return &entry;
    }
    return nullptr;
}

void close_track_file() {
    LumoAudioGuard guard;
    if (track_file) std::fclose(track_file);
    track_file = nullptr;
    track_file_track = nullptr;
}

int open_track_at_cd_pos() {
    // The end of an XA stream moves CD_pos on the audio thread.
    LumoAudioGuard guard;
    const int sector = CdPosToInt(&CD_pos);
    const TrackEntry* track = find_track_for_sector(sector);
    if (!track) {
        LUMO_LOGW("no track found for sector %d", sector);
        return -1;
    }
    close_track_file();
    FILE* f = std::fopen(track->file_path, "rb");
    if (!f) {
        LUMO_LOGE("failed to open audio file: %s", track->file_path);
        return -1;
    }
    if (fseeko(f, static_cast<off_t>(SectorOffset(track, sector)), SEEK_SET) != 0) {
        LUMO_LOGE("failed to seek to sector %d in %s", sector, track->file_path);
        std::fclose(f);
        return -1;
    }
    track_file = f;
    track_file_track = track;
    return 0;
}

int read_raw_sector(int sector, uint8_t* out) {
    const TrackEntry* track = find_track_for_sector(sector);
    if (!track) return -1;
    LumoAudioGuard guard;
    if (!track_file || track_file_track != track) {
        close_track_file();
        FILE* f = std::fopen(track->file_path, "rb");
        if (!f) {
            LUMO_LOGE("failed to open data file: %s", track->file_path);
            return -1;
        }
        track_file = f;
        track_file_track = track;
    }
    if (fseeko(track_file, static_cast<off_t>(SectorOffset(track, sector)), SEEK_SET) != 0) return -1;
    return std::fread(out, 1, kRawSectorBytes, track_file) == static_cast<size_t>(kRawSectorBytes) ? 0 : -1;
}

int Lumo_CdSetDiskPath(const char* path) {
    LumoAudioGuard guard;
    is_playing = 0;
    xa.active = 0;
    xa_reset_stream();
    xa.cur_abs_sector = -1;
    Lumo_SpuFlushCdSamples();
    data_read_active = 0;
    data_sector_valid = 0;
    data_getsector_count = 0;
    close_track_file();
    cd_reset_cdda_buffer();
    CD_status &= ~0xE0;
    need_cdda_rewind = 1;

    is_disk_loaded = 0;
    g_track_count = 0;
    std::memset(g_tracks, 0, sizeof g_tracks);
    if (!path) return 0;
    if (parse_cue_file(path) != 0) {
        g_track_count = 0;
        std::memset(g_tracks, 0, sizeof g_tracks);
        return -1;
    }
    is_disk_loaded = 1;
    return 0;
}

int CdRead(int sectors, uint32_t* buf, int mode) {
    if (sectors <= 0) return 0;
    if (open_track_at_cd_pos() != 0) return 0;
    const int bits = mode & (CdlModeSize0 | CdlModeSize1);
    const int size = bits == 0 ? 2048 : bits == CdlModeSize1 ? 2340 : 2328;
    auto* dst = reinterpret_cast<uint8_t*>(buf);
    uint8_t raw[kRawSectorBytes];
    LumoAudioGuard guard;
    const int first = CdPosToInt(&CD_pos);
    for (int i = 0; i < sectors; ++i) {
        // Each sector is read from its own track's file, so a read may run on
        // into the next track.
        if (read_raw_sector(first + i, raw) != 0) return 0;
        int from = 24;
        if (size == 2340) {
            from = 12;
        } else if (size == 2048 && raw[15] != 2) {
            from = 16;  // mode 1: the data follows the header directly
        }
        std::memcpy(dst, raw + from, static_cast<size_t>(size));
        dst += size;
    }
    return 1;
}
