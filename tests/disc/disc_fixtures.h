// Shared pieces of the disc reader tests: temporary folders, the real tools
// (xorriso, chdman) and hand-built ISO9660 images for hostile cases.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "chd_test_support.h"

namespace disctest {

using TempDir = chdtest::ScratchDir;
using chdtest::ReadFile;
using chdtest::Run;
using chdtest::ShellQuote;
using chdtest::WriteText;

// Writes `bytes` to `path`, making its folders first.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed);

// `xorriso -as mkisofs <options> -o iso source`; `log` receives the command,
// its exit status and its output.
bool MakeIso(const std::string& source, const std::string& iso, const std::string& options = "",
             std::string* log = nullptr);

// Every file of an image as xorriso reports it: path -> first sector, bytes.
struct ToolExtent {
    uint32_t sector = 0;
    uint64_t size = 0;
};
std::map<std::string, ToolExtent> XorrisoExtents(const std::string& iso);

// A file of a sample tree: where it lies in the source folder, and the path
// of the same file in the image's ISO9660 names.
struct SampleFile {
    std::string source;
    std::string iso_path;
    std::vector<uint8_t> bytes;
};
// Writes a small tree (sizes around sector boundaries, a nested folder, an
// empty file) below `root`.
std::vector<SampleFile> WriteSampleTree(const std::string& root);

// A hand-built 2048-byte-per-sector ISO9660 image.
class IsoImage {
public:
    explicit IsoImage(uint32_t sectors);
    uint8_t* Sector(uint32_t s) { return bytes.data() + size_t(s) * 2048; }
    // Primary volume descriptor at sector 16 with this root record.
    void SetPvd(uint32_t root_sector, uint32_t root_size, uint16_t block_size = 2048);
    // Writes a directory record at byte `pos` of sector `s` and returns the
    // byte after it. `length` 0 means the natural length.
    size_t AddRecord(uint32_t s, size_t pos, const std::string& name, uint32_t extent, uint32_t size, uint8_t flags,
                     uint8_t length = 0);
    // The "." and ".." records, then returns the byte after them.
    size_t AddDots(uint32_t s, uint32_t self, uint32_t self_size, uint32_t parent, uint32_t parent_size);
    void Save(const std::string& path) const { WriteFile(path, bytes); }

    std::vector<uint8_t> bytes;
};

}  // namespace disctest
