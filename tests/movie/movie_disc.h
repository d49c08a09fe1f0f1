// Small raw discs for the movie players: an ISO9660 tree with the folders
// \FMV1 and \FMV2 and STR files built sector by sector (video sectors with
// their StHEADER and 2016-byte payloads, real-time XA audio sectors between
// them), written as a raw 2352-byte image and opened as the game's disc.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdrom/cd_sector.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "menu_memcard/video_player.h"
#include "scratch_dir.h"

namespace movietest {

using Sector = std::vector<uint8_t>;  // 2352 bytes

// A video sector of a frame.
struct VideoSector {
    StHEADER header;
    std::vector<uint8_t> payload;  // up to 2016 bytes
};

inline Sector VideoRaw(const VideoSector& v) {
    Sector raw(kCdRawSectorBytes, 0);
    std::memcpy(raw.data() + 24, &v.header, sizeof v.header);
    std::memcpy(raw.data() + 24 + sizeof v.header, v.payload.data(), std::min(v.payload.size(), kStrPayloadBytes));
    raw[16] = raw[20] = 1;
    raw[18] = raw[22] = 0x48;  // data, real time
    return raw;
}

// A real-time audio sector of file 1, channel `channel` (silence).
inline Sector AudioRaw(uint8_t channel = 0) {
    Sector raw(kCdRawSectorBytes, 0);
    raw[16] = raw[20] = 1;
    raw[17] = raw[21] = channel;
    raw[18] = raw[22] = 0x64;  // audio, real time, form 2
    raw[19] = raw[23] = 1;     // stereo
    return raw;
}

// The sectors of one frame: `sectors` video sectors, a payload whose first
// halfword is `words` followed by `body`.
inline std::vector<VideoSector> Frame(uint32_t number, uint16_t width, uint16_t height, uint16_t sectors = 1,
                                      uint16_t words = 8, std::vector<uint8_t> body = {}) {
    std::vector<uint8_t> data(size_t(sectors) * kStrPayloadBytes, 0);
    data[0] = uint8_t(words);
    data[1] = uint8_t(words >> 8);
    std::copy(body.begin(), body.end(), data.begin() + 2);
    std::vector<VideoSector> out;
    for (uint16_t k = 0; k < sectors; ++k) {
        VideoSector v{};
        v.header.id = 0x0160;
        v.header.type = 0x8001;
        v.header.secCount = k;
        v.header.nSectors = sectors;
        v.header.frameCount = number;
        v.header.frameSize = uint32_t(sectors) * kStrPayloadBytes;
        v.header.width = width;
        v.header.height = height;
        v.payload.assign(data.begin() + ptrdiff_t(k) * ptrdiff_t(kStrPayloadBytes),
                         data.begin() + ptrdiff_t(k + 1) * ptrdiff_t(kStrPayloadBytes));
        out.push_back(v);
    }
    return out;
}

inline void Append(std::vector<Sector>& file, const std::vector<VideoSector>& frame) {
    for (const VideoSector& v : frame) file.push_back(VideoRaw(v));
}

// A file in a folder of the disc.
struct DiscFile {
    std::string folder;  // "FMV1" or "FMV2"
    std::string name;    // "FMV000.STR"
    std::vector<Sector> sectors;
};

class MovieDisc {
public:
    // Writes the image and opens it as the game's disc; false on failure.
    bool Open(const std::vector<DiscFile>& files) {
        if (!dir_.ok()) return false;
        const uint32_t root = 18, fmv1 = 19, fmv2 = 20;
        uint32_t next = 21;
        std::vector<Sector> image(next);
        std::vector<uint8_t> dirs[3];
        for (auto& d : dirs) d.assign(2048, 0);
        size_t pos[3] = {0, 0, 0};
        auto record = [](std::vector<uint8_t>& sector, size_t& at, const std::string& name, uint32_t extent,
                         uint32_t size, uint8_t flags) {
            size_t length = 33 + name.size();
            if (length % 2) ++length;
            uint8_t* r = sector.data() + at;
            r[0] = uint8_t(length);
            for (int i = 0; i < 4; ++i) {
                r[2 + i] = r[9 - i] = uint8_t(extent >> (8 * i));
                r[10 + i] = r[17 - i] = uint8_t(size >> (8 * i));
            }
            r[25] = flags;
            r[28] = r[31] = 1;
            r[32] = uint8_t(name.size());
            std::memcpy(r + 33, name.data(), name.size());
            at += length;
        };
        const uint32_t self[3] = {root, fmv1, fmv2};
        for (int d = 0; d < 3; ++d) {
            record(dirs[d], pos[d], std::string(1, '\0'), self[d], 2048, 2);
            record(dirs[d], pos[d], std::string(1, '\1'), root, 2048, 2);
        }
        record(dirs[0], pos[0], "FMV1", fmv1, 2048, 2);
        record(dirs[0], pos[0], "FMV2", fmv2, 2048, 2);
        std::vector<Sector> contents;
        for (const DiscFile& f : files) {
            const int d = f.folder == "FMV1" ? 1 : 2;
            record(dirs[d], pos[d], f.name + ";1", next + uint32_t(contents.size()),
                   uint32_t(f.sectors.size() * 2048), 0);
            for (const Sector& s : f.sectors) contents.push_back(s);
        }
        std::vector<uint8_t> pvd(2048, 0), end(2048, 0), zero(2048, 0);
        pvd[0] = 1;
        std::memcpy(pvd.data() + 1, "CD001", 5);
        pvd[6] = 1;
        pvd[128] = 0x00;
        pvd[129] = 0x08;
        pvd[130] = 0x08;
        pvd[131] = 0x00;
        size_t at = 156;
        record(pvd, at, std::string(1, '\0'), root, 2048, 2);
        end[0] = 255;
        std::memcpy(end.data() + 1, "CD001", 5);
        end[6] = 1;
        const uint8_t subheader[4] = {0, 0, 0x08, 0};
        auto form1 = [&](uint32_t lba, const std::vector<uint8_t>& data) {
            Sector raw(kCdRawSectorBytes);
            CdSector_BuildMode2Form1(raw.data(), lba, subheader, data.data());
            return raw;
        };
        for (uint32_t s = 0; s < 16; ++s) image[s] = form1(s, zero);
        image[16] = form1(16, pvd);
        image[17] = form1(17, end);
        for (int d = 0; d < 3; ++d) image[self[d]] = form1(self[d], dirs[d]);
        for (const Sector& s : contents) image.push_back(s);
        const std::string path = dir_ / "movies.bin";
        {
            std::ofstream out(path, std::ios::binary);
            for (const Sector& s : image) out.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
        }
        CdRom_BindImage(nullptr, nullptr);
        vn_disc_close(&disc_);
        if (!vn_disc_open(&disc_, path.c_str())) return false;
        CdRom_BindImage(&disc_, nullptr);
        return true;
    }
    ~MovieDisc() {
        CdRom_BindImage(nullptr, nullptr);
        vn_disc_close(&disc_);
    }
    VnDisc* disc() { return &disc_; }

private:
    testenv::ScratchDir dir_{"vn-movie"};
    VnDisc disc_;
};

}  // namespace movietest
