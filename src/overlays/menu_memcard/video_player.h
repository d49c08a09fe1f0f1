// The movie player both players share: the title's intro player and the
// scene player of field scripts run the same code on their own state.
//
// A movie is an STR file: video frames spread over 2048-byte data sectors
// (each led by an StHEADER) interleaved with real-time XA audio sectors. A
// frame's bitstream is decoded into run-length words, fed to the movie
// decoder and uploaded to video memory in columns of 16 (24 in 24-bit
// colour) units, one frame decoded while the one before is uploaded; the
// audio is streamed by the CD layer from the same file through a sector
// source that reads the disc image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cdrom/disc.h"
#include "libcd/libcd.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "mdec_diag/mdec_diag.h"

// One movie of the table.
struct VideoEntry {
    const char* name;  // inside the movie folder, with the leading backslash and ";1"
    uint8_t wide;      // 1: decode 24-bit colour
    int16_t speed;
    int16_t end;       // the frame at which the movie ends
    uint16_t x, y;     // display origin
    uint8_t reserved0e[6];
};
static_assert(sizeof(VideoEntry) == 24, "the movie table's records are 24 bytes");

inline constexpr int32_t kVideoCount = 47;
inline constexpr int32_t kVideoLastInFirstFolder = 20;

// The header of a video sector's data.
struct StHEADER {
    uint16_t id;    // 0x0160
    uint16_t type;  // 0x8001
    uint16_t secCount;
    uint16_t nSectors;
    uint32_t frameCount;
    uint32_t frameSize;
    uint16_t width;
    uint16_t height;
    uint32_t reserved[2];
    uint32_t loc;
};
static_assert(sizeof(StHEADER) == 32, "a video sector's header is 32 bytes");

inline constexpr uint32_t kStrVideoSectorMark = 0x80010160u;  // id and type as one word
inline constexpr size_t kStrPayloadBytes = 2016;
inline constexpr int32_t kStrMaxSectors = 65;

// The caller's memory, carved: two input buffers, the frame assembly area
// (a header copy and up to 65 payloads), the decoding table and two slice
// buffers.
inline constexpr size_t kVideoDecodeBufferBytes = 64000;
inline constexpr size_t kVideoStreamRingBytes = 131072;
inline constexpr size_t kVideoVlcTableBytes = 69632;
inline constexpr size_t kVideoSliceBufferBytes = 11520;
inline constexpr size_t kVideoDecodeBuffer1Offset = kVideoDecodeBufferBytes;
inline constexpr size_t kVideoStreamRingOffset = kVideoDecodeBuffer1Offset + kVideoDecodeBufferBytes;
inline constexpr size_t kVideoVlcTableOffset = kVideoStreamRingOffset + kVideoStreamRingBytes;
inline constexpr size_t kVideoSliceBuffer0Offset = kVideoVlcTableOffset + kVideoVlcTableBytes;
inline constexpr size_t kVideoSliceBuffer1Offset = kVideoSliceBuffer0Offset + kVideoSliceBufferBytes;
inline constexpr size_t kVideoBufferBytes = kVideoSliceBuffer1Offset + kVideoSliceBufferBytes;
static_assert(kVideoDecodeBuffer1Offset == 64000 && kVideoStreamRingOffset == 128000 &&
              kVideoVlcTableOffset == 259072 && kVideoSliceBuffer0Offset == 328704 &&
              kVideoSliceBuffer1Offset == 340224 && kVideoBufferBytes == 351744);
static_assert(sizeof(StHEADER) + kStrMaxSectors * kStrPayloadBytes <= kVideoStreamRingBytes);

// Game-state flag: the area at (0, 448) is not parked while a movie plays.
inline constexpr uint32_t kVideoKeepLowerAreaFlag = 0x08000000u;
// The movie audio's starting volume.
inline constexpr uint8_t kVideoStartVolume = 152;

using VideoRect = RECT;

struct VideoDisplay {
    uint32_t* decode[2];   // the input buffers
    int32_t decodeIndex;   // the one the next frame decodes into
    uint16_t* buffers[2];  // the slice buffers
    int32_t selector;      // the slice buffer being filled
    VideoRect regions[2];  // the movie on page 0 and 240 lines lower
    int32_t region;        // the page being drawn
    VideoRect rect;        // the slice being uploaded
    int32_t done;          // the whole frame has been uploaded
};

struct VideoSize {
    int16_t width;
    int16_t height;
};

// Turns a frame's bitstream (its size in bytes) into run-length words.
using VideoFrameDecoder = int32_t (*)(const uint32_t* input, size_t input_bytes, uint32_t* output,
                                      const uint32_t* table);

// One player's state.
struct MoviePlayer {
    // Fixed per player: its movie table and its two callbacks.
    VideoEntry* table;
    LumoDmaCallback uploadSlice;
    LumoCdReadCB readAudio;
    // The bitstream decoder (a seam: tests may decode frames of their own).
    VideoFrameDecoder decodeFrame;

    uint8_t* decodeBuffer[2];
    uint8_t* streamRing;
    uint32_t* vlcTable;
    uint8_t* sliceBuffer[2];
    VideoDisplay display;
    VideoEntry* entry;
    VnDiscFile file;
    uint32_t sector;     // the next sector of the file
    int32_t finished;
    int32_t lastTime;    // the last frame number, -1 at start
    VideoSize size;      // the current frame's size
    int32_t depthFlip;   // 0 none, 1 requested, 2 applied to one page
    int32_t decodeMode;  // 2 15-bit, 3 24-bit
    DISPENV savedDispEnv[2];
    DRAWENV savedDrawEnv[2];
    // Shared with the audio thread, under the audio lock.
    VnDisc* movieAudioImage;  // null when idle
    VnDiscFile movieAudioFile;
};

// A player at rest over its table, with its own callbacks.
constexpr MoviePlayer MoviePlayer_Make(VideoEntry* table, LumoDmaCallback upload, LumoCdReadCB read) {
    MoviePlayer p{};
    p.table = table;
    p.uploadSlice = upload;
    p.readAudio = read;
    p.decodeFrame = DecDCTvlc2Sized;
    return p;
}

// The operations, on one player's state (see the players' own names).
int MoviePlayer_InitBuffers(MoviePlayer& p, int32_t count, uint8_t** buffers);
int MoviePlayer_Open(MoviePlayer& p, int32_t number, const char* folder);
int MoviePlayer_Step(MoviePlayer& p);
void MoviePlayer_Stop(MoviePlayer& p);
void MoviePlayer_ResetDisplayState(MoviePlayer& p);
void MoviePlayer_RequestDepthFlip(MoviePlayer& p, int32_t wide);
void MoviePlayer_SetDisplay(MoviePlayer& p, int32_t page, int32_t wide);
uint32_t* MoviePlayer_UpdateFrame(MoviePlayer& p, VideoDisplay* display);
void MoviePlayer_UploadSlice(MoviePlayer& p);
int MoviePlayer_StartAudio(MoviePlayer& p, VnDisc* disc);
void MoviePlayer_StopAudio(MoviePlayer& p);
int MoviePlayer_ReadAudio(MoviePlayer& p, LumoCdRead* request);

using VideoTable = std::array<VideoEntry, kVideoCount>;

// The 47 movies as both players' tables start (the title player later marks
// the movie it plays as 24-bit).
constexpr VideoTable MoviePlayer_Table() {
    constexpr struct {
        const char* name;
        int16_t end;
    } kRows[kVideoCount] = {
        {"\\FMV000.STR;1", 150},   {"\\FMV001.STR;1", 2077},  {"\\FMV002.STR;1", 1021},  {"\\FMV003.STR;1", 1151},
        {"\\FMV004.STR;1", 561},   {"\\FMV005.STR;1", 231},   {"\\FMV006.STR;1", 744},   {"\\FMV006C.STR;1", 205},
        {"\\FMV007.STR;1", 449},   {"\\FMV008.STR;1", 220},   {"\\FMV009.STR;1", 275},   {"\\FMV010.STR;1", 507},
        {"\\FMV011.STR;1", 554},   {"\\FMV012.STR;1", 359},   {"\\FMV013.STR;1", 375},   {"\\FMV014.STR;1", 424},
        {"\\FMV015.STR;1", 340},   {"\\FMV016A.STR;1", 104},  {"\\FMV016B.STR;1", 97},   {"\\FMV017A.STR;1", 459},
        {"\\FMV017B.STR;1", 194},  {"\\FMV018.STR;1", 729},   {"\\FMV019.STR;1", 353},   {"\\FMV020A.STR;1", 556},
        {"\\FMV020B.STR;1", 1113}, {"\\FMV021.STR;1", 186},   {"\\FMV023A.STR;1", 397},  {"\\FMV023B.STR;1", 545},
        {"\\FMV024A.STR;1", 39},   {"\\FMV024B1.STR;1", 579}, {"\\FMV024B3.STR;1", 39},  {"\\FMV024C.STR;1", 120},
        {"\\FMV024C2.STR;1", 56},  {"\\FMV024E.STR;1", 163},  {"\\FMV024F.STR;1", 665},  {"\\FMV025.STR;1", 367},
        {"\\FMV026.STR;1", 310},   {"\\FMV027.STR;1", 497},   {"\\FMV028.STR;1", 120},   {"\\FMV029.STR;1", 438},
        {"\\FMV030.STR;1", 296},   {"\\FMV031.STR;1", 451},   {"\\FMV032.STR;1", 226},   {"\\FMV033A.STR;1", 262},
        {"\\FMV033B.STR;1", 482},  {"\\FMV034.STR;1", 219},   {"\\FMV035.STR;1", 720},
    };
    VideoTable table{};
    for (int32_t i = 0; i < kVideoCount; ++i) {
        // 320 and 240 as little-endian halfwords, then zero.
        table[size_t(i)] = VideoEntry{kRows[i].name, 0, 1, kRows[i].end, 0, 0, {0x40, 0x01, 0xF0, 0x00, 0, 0}};
    }
    return table;
}

// The folders of movies 0-20 and 21-46.
inline constexpr char kVideoFolderEarly[] = "\\FMV1";
inline constexpr char kVideoFolderLate[] = "\\FMV2";
