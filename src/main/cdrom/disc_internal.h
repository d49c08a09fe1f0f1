// Steps of the disc image reader that its tests and fuzz programs drive
// directly: the CUE sheet parser and the mount of an already-open stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "cdrom/disc.h"

inline constexpr size_t VN_CUE_LINE_SIZE = 4096;  // a sheet line holds at most 4095 characters
inline constexpr size_t VN_CUE_PATH_SIZE = 8192;  // the BIN path, NUL included, must stay below this

inline constexpr size_t VN_CUE_PROBLEM_SIZE = 160;

struct DiscCueSheet {
    char name[VN_CUE_LINE_SIZE] = {};  // the FILE name as written
    uint64_t track_offset = 0;         // INDEX 01 as a byte offset
    // Why a sheet was refused: the line (from 1; 0 when the sheet as a whole
    // lacks something) and "found ...; expected ..." with the sheet's own
    // words escaped and cut short.
    unsigned problem_line = 0;
    char problem[VN_CUE_PROBLEM_SIZE] = {};
};

// Reads a single-track sheet (one FILE ... BINARY, TRACK 1 MODE2/2352,
// optional INDEX 00, INDEX 01). 1 when it is one, 0 otherwise with the first
// broken rule in `problem_line` and `problem`.
int disc_parse_cue(FILE* sheet, DiscCueSheet* cue);

// The BIN's path: `name` as written when it starts with a separator or a
// drive letter and colon, else the sheet's folder followed by `name`. Fails
// with the error text in `disc` when the result would not fit `out`.
int disc_cue_bin_path(VnDisc* disc, const char* sheet_path, const char* name, char out[VN_CUE_PATH_SIZE]);

// Takes over an open image stream (the image itself, not a CUE sheet) and
// mounts it: a CHD when it starts with "MComprHD", else a raw BIN or a plain
// ISO9660 image. On failure the stream is closed and `disc->error` says why.
int disc_open_stream(VnDisc* disc, FILE* stream);
// The same, naming the image `path` in error texts.
int disc_open_named_stream(VnDisc* disc, FILE* stream, const char* path);
// Formats `before` PATH `after` into the error text, the path's control
// characters escaped, shortening a long path from the front so the reason
// after it is never cut off. Returns 0.
int disc_fail_path(VnDisc* disc, const char* before, const char* path, const char* after);

// `text` with its control characters escaped as the log escapes names, cut
// to at most `width` characters with "..." where the cut is: from the front
// when `keep_end` (a path keeps its file name), else from the back. A cut
// never splits an escape or a UTF-8 character.
std::string disc_printable(std::string_view text, size_t width, bool keep_end);
