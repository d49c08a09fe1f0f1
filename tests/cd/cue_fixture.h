// A twelve-track CUE sheet with two BIN files, written into a test's scratch
// folder: track 1 is a mode 2 data track, tracks 2 to 12 are audio of known
// PCM. The fixture keeps every byte it wrote, so a test can compare what the
// drive reads or plays with the file contents.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "env_fixture.h"
#include "libcd/cd_internal.h"
#include "libcd/libcd.h"
#include "libetc/libetc.h"
#include "lumo/kernel.h"
#include "platform/audio.h"

namespace cdtest {

inline constexpr int kRawSector = 2352;

struct CueTrack {
    int number;        // 1-12
    int file;          // index into CueDisc::files
    int start_sector;  // INDEX 01 inside its file
    int abs_sector;    // on the whole disc
    int sectors;       // length of the track
};

struct CueDisc {
    std::string sheet_path;
    std::vector<std::string> file_paths;
    std::vector<std::vector<uint8_t>> files;  // raw bytes of each BIN
    std::vector<CueTrack> tracks;             // tracks[n - 1] is track n
    int end_sector = 0;                       // end of the last file, on the disc

    const CueTrack& Track(int n) const { return tracks[static_cast<size_t>(n - 1)]; }
    // The raw sector at an absolute position, as the BIN files hold it.
    const uint8_t* RawSector(int abs_sector) const {
        for (const CueTrack& t : tracks) {
            if (abs_sector >= t.abs_sector && abs_sector < t.abs_sector + t.sectors) {
                const int in_file = abs_sector - t.abs_sector + t.start_sector;
                return files[static_cast<size_t>(t.file)].data() + static_cast<size_t>(in_file) * kRawSector;
            }
        }
        return nullptr;
    }
    // The audio of one track: interleaved little-endian s16 stereo frames.
    std::vector<int16_t> Pcm(int n) const {
        const CueTrack& t = Track(n);
        const uint8_t* p = files[static_cast<size_t>(t.file)].data() + static_cast<size_t>(t.start_sector) * kRawSector;
        std::vector<int16_t> out(static_cast<size_t>(t.sectors) * kRawSector / 2);
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        return out;
    }
};

// Sample k (left and right interleaved) of audio track n: a different ramp
// per track and channel, so a frame taken from the wrong place shows.
inline int16_t PcmSample(int track, size_t k) {
    const int channel = static_cast<int>(k & 1);
    const int frame = static_cast<int>(k >> 1);
    return static_cast<int16_t>(track * 1000 + (channel ? -frame : frame) * 7);
}

inline uint8_t ToBcd(int x) { return static_cast<uint8_t>((x / 10) * 16 + x % 10); }

// One mode 2 form 1 sector of the data track: sync, BCD address, mode 2, a
// subheader naming the sector, user data that numbers its bytes.
inline void FillDataSector(uint8_t* s, int abs_sector) {
    s[0] = 0x00;
    for (int i = 1; i < 11; ++i) s[i] = 0xFF;
    s[11] = 0x00;
    const int n = abs_sector + 150;
    s[12] = ToBcd(n / 4500);
    s[13] = ToBcd((n / 75) % 60);
    s[14] = ToBcd(n % 75);
    s[15] = 2;
    const uint8_t sub[4] = {1, 0, 0x08, 0};
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = 0; i < 4; ++i) s[16 + copy * 4 + i] = sub[i];
    }
    for (int i = 24; i < kRawSector; ++i) s[i] = static_cast<uint8_t>(abs_sector * 31 + i);
}

inline std::string Msf(int sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", sectors / 4500, (sectors / 75) % 60, sectors % 75);
    return text;
}

// Writes "disc.cue", "disc one.bin" (tracks 1 to 6) and "disc2.bin" (tracks
// 7 to 12) into `dir`. Track 1 has 20 data sectors; audio track n has n + 1
// sectors. Each track starts at its INDEX 01; the sheet also carries REM and
// INDEX 00 lines, which change nothing.
inline CueDisc WriteTwelveTrackCue(const std::string& dir) {
    CueDisc disc;
    disc.sheet_path = dir + "/disc.cue";
    disc.file_paths = {dir + "/disc one.bin", dir + "/disc2.bin"};
    disc.files.resize(2);
    std::string sheet = "REM a sheet written by the test\n";
    int disc_pos = 0;
    for (int file = 0; file < 2; ++file) {
        const std::string name = file == 0 ? "\"disc one.bin\"" : "disc2.bin";
        sheet += "FILE " + name + " BINARY\n";
        std::vector<uint8_t>& bytes = disc.files[static_cast<size_t>(file)];
        for (int n = file * 6 + 1; n <= file * 6 + 6; ++n) {
            const int sectors = n == 1 ? 20 : n + 1;
            const int start = static_cast<int>(bytes.size() / kRawSector);
            disc.tracks.push_back({n, file, start, disc_pos + start, sectors});
            char line[64];
            std::snprintf(line, sizeof line, "  TRACK %02d %s\n", n, n == 1 ? "MODE2/2352" : "AUDIO");
            sheet += line;
            if (n % 3 == 0 && start > 0) sheet += "    INDEX 00 " + Msf(start - 1) + "\n";
            sheet += "    INDEX 01 " + Msf(start) + "\n";
            const size_t at = bytes.size();
            bytes.resize(at + static_cast<size_t>(sectors) * kRawSector);
            if (n == 1) {
                for (int s = 0; s < sectors; ++s) FillDataSector(bytes.data() + at + s * kRawSector, disc_pos + start + s);
            } else {
                for (size_t k = 0; k < static_cast<size_t>(sectors) * kRawSector / 2; ++k) {
                    const auto v = static_cast<uint16_t>(PcmSample(n, k));
                    bytes[at + 2 * k] = static_cast<uint8_t>(v & 0xFF);
                    bytes[at + 2 * k + 1] = static_cast<uint8_t>(v >> 8);
                }
            }
        }
        disc_pos += static_cast<int>(bytes.size() / kRawSector);
        std::ofstream out(disc.file_paths[static_cast<size_t>(file)], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    disc.end_sector = disc_pos;
    std::ofstream(disc.sheet_path, std::ios::binary) << sheet;
    return disc;
}

// The drive, its medium and the audio output at power-on for one test, and
// put back afterwards: audio in the video-clocked mode (no device, and the
// audio thread never runs), the kernel without its interrupt thread, no
// medium, no read callback, the shell closed, CD_pos at 00:02:00.
class DriveScope {
public:
    DriveScope() {
        setenv("LUMO_AUDIO_CLOCK", "video", 1);
        Lumo_KernelResetForTest(0);
        Lumo_LibetcResetForTest();
        Reset();
    }
    ~DriveScope() {
        Reset();
        Lumo_AudioDestroy();
        // The kernel decides its clock again from the environment put back.
        env_.reset();
        Lumo_KernelResetForTest(0);
    }
    DriveScope(const DriveScope&) = delete;
    DriveScope& operator=(const DriveScope&) = delete;

private:
    static void Reset() {
        Lumo_CdSetReadCB(nullptr);
        Lumo_CdSetDiskPath(nullptr);
        Lumo_CdShellOpen(0);
        CD_init();
        CdDataCallback(nullptr);
        CdSetDebug(0);
        xa.filter_file = 0;
        xa.filter_channel = 0;
        CD_pos = {0x00, 0x02, 0x00, 0x00};  // sector 0
        last_result_len = 4;
    }

    std::unique_ptr<testenv::SavedEnv> env_ =
        std::make_unique<testenv::SavedEnv>(std::initializer_list<const char*>{"LUMO_AUDIO_CLOCK"});
};

}  // namespace cdtest
