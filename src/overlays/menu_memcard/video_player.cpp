// The movie player both players run on their own state.
#include "menu_memcard/video_player.h"

#include <cstdio>
#include <cstring>

#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "libpress/libpress.h"
#include "mdec_diag/mdec_diag.h"
#include "orka/orka.h"
#include "platform/audio.h"

namespace {

// Plays an STR movie from the disc image in a pipeline one frame deep. InitBuffers carves the
// caller's memory and parks parts of video memory, Open decodes the first frame and starts the
// audio, and Step then feeds the words decoded last time to the movie decoder while it prepares
// the next frame. The decoder's output callback runs UploadSlice, which sends one column and asks
// for the next until the frame is done. movie_active in the shared game state tracks the stage: 0
// idle, 1 buffers held, 2 playing. ResetDisplayState comes last and gives the display back.
inline constexpr uint32_t kRawSectorBytes = 2352;
// In a raw CD-XA sector 12 sync bytes, a 4-byte header and an 8-byte subheader come before the
// data.
inline constexpr size_t kRawDataOffset = 24;
inline constexpr int16_t kPageHeight = 240;
// The decoder completes a frame inside the call that asks for it, so an
// upload that has not finished after these steps never will.
inline constexpr uint32_t kUploadWaitSteps = 0x800000;
// CD mode of movie audio: double speed, real-time audio, sector filter.
inline constexpr uint8_t kMovieAudioCdMode = 200;
// The CD command that ends a movie's stream.
inline constexpr uint8_t kMovieAudioStopCommand = CdlStop;

// Widths are in 16-bit units: a column of 16 pixels takes 16 of them in 15-bit colour, but 48
// bytes, so 24 units, in 24-bit colour.
int16_t SliceWidth(int32_t wide) { return wide ? 24 : 16; }

// Rounds up, so a partly filled last sector still counts.
uint32_t ExtentSectors(const VnDiscFile& file) { return (file.size + VN_DISC_PAYLOAD - 1) / VN_DISC_PAYLOAD; }

// The rectangle at the origin of the region being drawn.
void RestartRect(VideoDisplay& d, int16_t width) {
    const VideoRect& region = d.regions[d.region];
    d.rect = VideoRect{region.x, region.y, width, region.h};
}

// Parks what lies where the movie's pages go, or puts it back.
void MoveParkedAreas(bool back) {
    // Read again on the way back, so the flag has to keep its value from InitBuffers to
    // ResetDisplayState for the two moves to match.
    const bool lower = (g_GameState.flags & kVideoKeepLowerAreaFlag) == 0;
    if (!back) {
        RECT upper{320, 0, 192, 256};
        MoveImage(&upper, 512, 0);
        if (lower) {
            RECT area{0, 448, 320, 64};
            MoveImage(&area, 512, 256);
        }
    } else {
        RECT upper{512, 0, 192, 256};
        MoveImage(&upper, 320, 0);
        if (lower) {
            RECT area{512, 256, 320, 64};
            MoveImage(&area, 0, 448);
        }
    }
}

// secCount is left out because it differs between the sectors of one frame; UpdateFrame checks it
// against its own count.
bool SameFrame(const StHEADER& a, const StHEADER& b) {
    return a.frameCount == b.frameCount && a.nSectors == b.nSectors && a.frameSize == b.frameSize &&
           a.width == b.width && a.height == b.height;
}

// These limits protect the copies that follow: 65 payloads of 2016 bytes plus the 32-byte header
// are 131072 bytes, exactly the assembly area, and frameSize may not exceed what the frame's
// sectors carry.
bool FirstSectorValid(const StHEADER& h) {
    return h.secCount == 0 && h.frameCount <= 0x7FFF && h.nSectors >= 1 && h.nSectors <= kStrMaxSectors &&
           h.frameSize >= 12 && h.frameSize <= uint32_t(h.nSectors) * kStrPayloadBytes && h.width >= 1 &&
           h.width <= 320 && h.height >= 1 && h.height <= kPageHeight;
}

// Decodes the frame the assembly area holds into `output`: 1 on success.
bool DecodeFrame(MoviePlayer& p, const uint32_t* frame, uint32_t* output) {
    // UpdateFrame left the first sector's header at the start of the assembly area; its frameSize
    // tells the decoder where the input ends.
    StHEADER header;
    std::memcpy(&header, p.streamRing, sizeof header);
    return p.decodeFrame(frame, header.frameSize, output, p.vlcTable) == 0;
}

}  // namespace

// Returns 0 and changes nothing when a pointer is missing, the count is not 1 or 2, or a movie
// already holds the display. The memory stays the caller's and must outlive the movie.
int MoviePlayer_InitBuffers(MoviePlayer& p, int32_t count, uint8_t** buffers) {
    SceneAudioState& audio = g_GameState.scene_audio;
    if (!buffers || (count != 1 && count != 2) || !buffers[0] || (count == 2 && !buffers[1]) || audio.movie_active) {
        return 0;
    }
    uint8_t* first = buffers[0];
    p.decodeBuffer[0] = first;
    p.decodeBuffer[1] = first + kVideoDecodeBuffer1Offset;
    p.streamRing = first + kVideoStreamRingOffset;
    // With two buffers the table and the slice buffers move to the second, at offsets 0, 69632 and
    // 81152 there; the first then needs 259072 bytes and the second 92672.
    uint8_t* tables = count == 2 ? buffers[1] : first + kVideoVlcTableOffset;
    p.vlcTable = reinterpret_cast<uint32_t*>(tables);
    p.sliceBuffer[0] = tables + (kVideoSliceBuffer0Offset - kVideoVlcTableOffset);
    p.sliceBuffer[1] = tables + (kVideoSliceBuffer1Offset - kVideoVlcTableOffset);
    // A new movie starts without a size or a depth switch of an earlier one.
    p.size = VideoSize{0, 0};
    p.depthFlip = 0;
    audio.movie_frame = 0;
    p.lastTime = -1;
    audio.movie_active = 1;
    audio.movie_volume = kVideoStartVolume;
    // Saved before Open overwrites both pages' environments through SetDisplay.
    std::memcpy(p.savedDispEnv, g_RenderDispEnvArray, sizeof p.savedDispEnv);
    std::memcpy(p.savedDrawEnv, g_RenderDrawEnvArray, sizeof p.savedDrawEnv);
    MoveParkedAreas(false);
    return 1;
}

void MoviePlayer_SetDisplay(MoviePlayer& p, int32_t page, int32_t wide) {
    page &= 1;
    DISPENV& disp = g_RenderDispEnvArray[page];
    DRAWENV& draw = g_RenderDrawEnvArray[page];
    const int draw_y = page == 0 ? 0 : kPageHeight;
    const int disp_y = page == 0 ? kPageHeight : 0;
    if (wide) {
        p.decodeMode = 3;
        // 480 units of video memory a line, shown as 320 pixels of 24 bits.
        SetDefDispEnv(&disp, 0, disp_y, 320, kPageHeight);
        disp.isrgb24 = 1;
        SetDefDrawEnv(&draw, 0, draw_y, 480, kPageHeight);
        draw.clip.w = 320;
    } else {
        p.decodeMode = 2;
        SetDefDispEnv(&disp, 0, disp_y, 320, kPageHeight);
        SetDefDrawEnv(&draw, 0, draw_y, 320, kPageHeight);
    }
    draw.dtd = 1;
    draw.isbg = 1;
    draw.r0 = draw.g0 = draw.b0 = 0;
}

int MoviePlayer_Open(MoviePlayer& p, int32_t number, const char* folder) {
    MoviePlayer_StopAudio(p);
    DecDCToutCallback(nullptr);
    // The null buffer test refuses an open before InitBuffers or after ResetDisplayState, which
    // clears the pointers.
    if (number < 0 || number >= kVideoCount || !g_CdImage || !p.decodeBuffer[0]) return 0;
    SceneAudioState& audio = g_GameState.scene_audio;
    audio.movie_index = int8_t(number);
    p.entry = &p.table[number];
    audio.movie_wide = int8_t(p.entry->wide);
    MoviePlayer_SetDisplay(p, 0, audio.movie_wide);
    MoviePlayer_SetDisplay(p, 1, audio.movie_wide);
    char path[64];
    std::snprintf(path, sizeof path, "%s%s", folder, p.entry->name);
    if (!vn_disc_find(g_CdImage, path, &p.file)) return 0;
    p.sector = 0;
    VideoDisplay& d = p.display;
    const int16_t x = int16_t(p.entry->x);
    const int16_t y = int16_t(p.entry->y);
    // The sizes stay 0 until UpdateFrame has read the first header and fills them in.
    d.regions[0] = VideoRect{x, y, 0, 0};
    d.regions[1] = VideoRect{x, int16_t(y + kPageHeight), 0, 0};
    d.decode[0] = reinterpret_cast<uint32_t*>(p.decodeBuffer[0]);
    d.decode[1] = reinterpret_cast<uint32_t*>(p.decodeBuffer[1]);
    d.buffers[0] = reinterpret_cast<uint16_t*>(p.sliceBuffer[0]);
    d.buffers[1] = reinterpret_cast<uint16_t*>(p.sliceBuffer[1]);
    d.decodeIndex = 0;
    d.selector = 0;
    d.region = g_ActiveDrawSlot & 1;
    RestartRect(d, SliceWidth(audio.movie_wide));
    d.done = 0;
    DecDCTReset(0);
    DecDCToutCallback(p.uploadSlice);
    Spu_SetVoiceVolume(audio.movie_volume);
    DecDCTvlcSize2(0);
    MdecDiag_ExpandDecoderTable(p.vlcTable);
    const uint32_t* frame = MoviePlayer_UpdateFrame(p, &d);
    // The first frame goes into the buffer that is not decodeIndex, because that is the one the
    // first Step feeds to the movie decoder.
    if (frame && DecodeFrame(p, frame, d.decode[d.decodeIndex ^ 1])) {
        audio.movie_frame = int16_t(audio.movie_frame + 1);
        if (MoviePlayer_StartAudio(p, g_CdImage)) {
            // Goes from 1 to 2, the value Step requires before it does any work.
            audio.movie_active = uint8_t(audio.movie_active + 1);
            // Cleared after the first UpdateFrame, so a mark left by an earlier movie cannot end
            // this one at its first step.
            p.finished = 0;
            audio.movie_frame = 1;
            return 1;
        }
    }
    // The buffers and the changed display environments are still held here; the caller has to
    // reset the display state.
    DecDCToutCallback(nullptr);
    return 0;
}

uint32_t* MoviePlayer_UpdateFrame(MoviePlayer& p, VideoDisplay* display) {
    if (!g_CdImage) return nullptr;
    uint8_t raw[kRawSectorBytes];
    const uint8_t* data = raw + kRawDataOffset;
    const uint32_t sectors = ExtentSectors(p.file);
    StHEADER first{};
    uint32_t arrived = 0;
    for (;;) {
        // Running out of sectors, even in the middle of a frame, yields null, which Step treats as
        // the end of the movie.
        if (p.sector >= sectors || !vn_disc_read_raw(g_CdImage, &p.file, p.sector, raw)) return nullptr;
        ++p.sector;
        uint32_t mark;
        std::memcpy(&mark, data, sizeof mark);
        if (mark != kStrVideoSectorMark) continue;  // audio
        StHEADER h;
        std::memcpy(&h, data, sizeof h);
        // A frame has to start with its sector 0 and go on in unbroken order; a gap, a repeat or a
        // differing header drops it.
        if (arrived == 0) {
            if (!FirstSectorValid(h)) return nullptr;
            first = h;
            std::memcpy(p.streamRing, &h, sizeof h);
        } else if (h.secCount != arrived || !SameFrame(h, first)) {
            return nullptr;
        }
        std::memcpy(p.streamRing + sizeof(StHEADER) + size_t(h.secCount) * kStrPayloadBytes, data + sizeof(StHEADER),
                    kStrPayloadBytes);
        if (++arrived == first.nSectors) break;
    }
    uint8_t* frame = p.streamRing + sizeof(StHEADER);
    const uint16_t words = uint16_t(frame[0] | frame[1] << 8);
    // 15999 words are 63996 bytes, which keeps the decoded frame within a 64000-byte input buffer.
    if (words < 1 || words > 15999) return nullptr;

    SceneAudioState& audio = g_GameState.scene_audio;
    const int32_t f = int32_t(first.frameCount);
    const int32_t end = p.entry->end;
    // The audio fades out over the movie's last frames.
    if (f >= end - 16) Spu_SetVoiceVolume(f < end - 1 ? audio.movie_volume * (end - f - 2) / 14 : 0);
    // A frame number that runs backwards also ends the movie, as when the stream has wrapped.
    if (f < p.lastTime || f >= end) p.finished = 1;
    p.lastTime = f;
    const bool wide = audio.movie_wide != 0;
    // InitBuffers sets the size to 0 x 0, so the first frame always clears both pages.
    if (int16_t(first.width) != p.size.width || int16_t(first.height) != p.size.height) {
        RECT screen{0, 0, int16_t(wide ? 480 : 320), 480};
        ClearImage(&screen, 0, 0, 0);
        p.size = VideoSize{int16_t(first.width), int16_t(first.height)};
    }
    const int16_t width = int16_t(wide ? first.width * 3 / 2 : first.width);
    for (VideoRect& region : display->regions) {
        region.w = width;
        region.h = int16_t(first.height);
    }
    // Open placed the slice rectangle while the region's height was still 0, so the height is set
    // here directly; later restarts take it from the region.
    display->rect.h = int16_t(first.height);
    return reinterpret_cast<uint32_t*>(frame);
}

int MoviePlayer_Step(MoviePlayer& p) {
    SceneAudioState& audio = g_GameState.scene_audio;
    if (audio.movie_active < 2) return 0;
    VideoDisplay& d = p.display;
    // The upload callback has switched one page to the new depth; the other page follows here, a
    // step later.
    if (p.depthFlip == 2) {
        MoviePlayer_SetDisplay(p, d.region ^ 1, audio.movie_wide);
        p.depthFlip = 0;
    }
    DecDCTin(d.decode[d.decodeIndex ^ 1], p.decodeMode);
    // The size is in 32-bit words: 24 x 240 units give 2880 words, or 11520 bytes, exactly one
    // slice buffer.
    DecDCTout(reinterpret_cast<uint32_t*>(d.buffers[d.selector]), d.rect.w * d.rect.h / 2);
    bool decoded = false;
    if (const uint32_t* frame = MoviePlayer_UpdateFrame(p, &d)) {
        if (DecodeFrame(p, frame, d.decode[d.decodeIndex])) {
            // Flipped only after a successful decode, so the next Step feeds the buffer just
            // filled.
            d.decodeIndex ^= 1;
            audio.movie_frame = int16_t(audio.movie_frame + 1);
            decoded = true;
        }
    }
    if (!d.done) {
        volatile const int32_t* done = &d.done;
        for (uint32_t step = 0; step < kUploadWaitSteps && !*done; ++step) {
        }
        if (!*done) {
            // Does what the missing last callback would have done, so the next frame starts on the
            // other page at its first column.
            d.region ^= 1;
            RestartRect(d, SliceWidth(audio.movie_wide));
        }
    }
    d.done = 0;
    // Once finished is set the frame just decoded is not shown; the movie drops to stage 1 and
    // waits for ResetDisplayState.
    if (decoded && !p.finished) return 1;
    if (audio.movie_active > 0) audio.movie_active = uint8_t(audio.movie_active - 1);
    MoviePlayer_StopAudio(p);
    DecDCToutCallback(nullptr);
    return 0;
}

void MoviePlayer_UploadSlice(MoviePlayer& p) {
    VideoDisplay& d = p.display;
    // Copied before the rectangle and the selector move on, since the upload at the end still
    // needs the old position and buffer.
    RECT slice = d.rect;
    const uint16_t* pixels = d.buffers[d.selector];
    d.rect.x = int16_t(d.rect.x + d.rect.w);
    d.selector ^= 1;
    const VideoRect& region = d.regions[d.region];
    // A 320-pixel frame takes 20 columns in either depth: 320 / 16 or 480 / 24.
    if (d.rect.x < region.x + region.w) {
        // Completed callbacks never nest: this one returns before the next
        // slice's runs, so the slice below is uploaded before its buffer is
        // filled again.
        DecDCTout(reinterpret_cast<uint32_t*>(d.buffers[d.selector]), d.rect.w * d.rect.h / 2);
    } else {
        d.done = 1;
        d.region ^= 1;
        RestartRect(d, d.rect.w);
        // The depth changes only between frames, so no frame mixes two column widths. The regions
        // get their new width from the next UpdateFrame.
        if (p.depthFlip == 1) {
            SceneAudioState& audio = g_GameState.scene_audio;
            audio.movie_wide = int8_t(audio.movie_wide ? 0 : 1);
            d.rect.w = SliceWidth(audio.movie_wide);
            MoviePlayer_SetDisplay(p, d.region, audio.movie_wide);
            p.depthFlip = 2;
        }
    }
    LoadImage(&slice, pixels);
}

// Silences a playing movie and takes it from 2 to 1, so Step does nothing more. The CD stream runs
// on until StopAudio, and the display stays taken until ResetDisplayState.
void MoviePlayer_Stop([[maybe_unused]] MoviePlayer& p) {
    SceneAudioState& audio = g_GameState.scene_audio;
    if (audio.movie_active > 0) audio.movie_active = uint8_t(audio.movie_active - 1);
    audio.movie_volume = 0;
    Spu_SetVoiceVolume(0);
    DecDCToutCallback(nullptr);
}

void MoviePlayer_ResetDisplayState(MoviePlayer& p) {
    MoviePlayer_StopAudio(p);
    SceneAudioState& audio = g_GameState.scene_audio;
    // Without this a second call would move the parked areas again and bring back outdated
    // environments.
    if (!audio.movie_active) return;
    p.decodeBuffer[0] = p.decodeBuffer[1] = nullptr;
    p.streamRing = nullptr;
    p.vlcTable = nullptr;
    p.sliceBuffer[0] = p.sliceBuffer[1] = nullptr;
    audio.movie_active = 0;
    // Pending drawing has to finish before the environments and the parked areas are put back. The
    // screen is left blanked.
    DrawSync(0);
    VSync(0);
    SetDispMask(0);
    std::memcpy(g_RenderDispEnvArray, p.savedDispEnv, sizeof p.savedDispEnv);
    std::memcpy(g_RenderDrawEnvArray, p.savedDrawEnv, sizeof p.savedDrawEnv);
    MoveParkedAreas(true);
}

void MoviePlayer_RequestDepthFlip(MoviePlayer& p, int32_t wide) {
    // Only noted here; the upload callback applies it when the current frame is complete.
    if ((wide != 0) != (g_GameState.scene_audio.movie_wide != 0)) p.depthFlip = 1;
}

int MoviePlayer_StartAudio(MoviePlayer& p, VnDisc* disc) {
    MoviePlayer_StopAudio(p);
    if (!disc || !disc->stream || p.file.directory || disc->sector_size != kRawSectorBytes) return 0;
    uint8_t raw[kRawSectorBytes];
    const uint32_t sectors = ExtentSectors(p.file);
    bool found = false;
    for (uint32_t s = 0; s < sectors && vn_disc_read_raw(disc, &p.file, s, raw); ++s) {
        // Bits 0x04 and 0x40 of the subheader's submode byte mark audio and real-time sectors. The
        // first match supplies the file and channel numbers for the filter.
        if ((raw[18] & 0x44) == 0x44) {
            found = true;
            break;
        }
    }
    if (!found) return 1;  // a silent movie
    uint8_t filter[2] = {raw[16], raw[17]};
    if (Lumo_AudioInit() != 0) return 0;
    {
        // The audio thread reads these fields, so they change under the lock, and before the read
        // command starts asking for sectors.
        LumoAudioGuard guard;
        p.movieAudioImage = disc;
        p.movieAudioFile = p.file;
        Lumo_CdSetReadCB(p.readAudio);
    }
    uint8_t mode = kMovieAudioCdMode;
    CdlLOC start{};
    CdIntToPos(int(p.file.sector), &start);
    if (!CdControlB(CdlSetmode, &mode, nullptr) || !CdControlB(CdlSetfilter, filter, nullptr) ||
        !CdControlB(CdlSetloc, reinterpret_cast<uint8_t*>(&start), nullptr) ||
        !CdControlB(CdlReadS, nullptr, nullptr)) {
        MoviePlayer_StopAudio(p);
        return 0;
    }
    return 1;
}

void MoviePlayer_StopAudio(MoviePlayer& p) {
    {
        LumoAudioGuard guard;
        // Both players share one read callback slot; a player without a source of its own must not
        // unhook the other's.
        if (p.movieAudioImage) {
            Lumo_CdSetReadCB(nullptr);
            p.movieAudioImage = nullptr;
            p.movieAudioFile = VnDiscFile{};
        }
    }
    CdControlB(kMovieAudioStopCommand, nullptr, nullptr);
}

int MoviePlayer_ReadAudio(MoviePlayer& p, LumoCdRead* request) {
    VnDisc* disc = p.movieAudioImage;
    // Comparing with g_CdImage refuses reads once the disc image has been changed under a running
    // stream.
    if (!disc || disc != g_CdImage || !disc->stream || !request || request->size != kRawSectorBytes ||
        !request->buffer) {
        return -1;
    }
    const VnDiscFile& file = p.movieAudioFile;
    // The request carries a disc sector. For a file of 200 sectors starting at 1000, 1000 to 1199
    // are served as 0 to 199 and 1200 gives -1; testing the lower bound first keeps the unsigned
    // subtraction from wrapping.
    if (request->sector < file.sector || request->sector - file.sector >= ExtentSectors(file)) return -1;
    return vn_disc_read_raw(disc, &file, request->sector - file.sector, request->buffer) ? int(kRawSectorBytes) : -1;
}
