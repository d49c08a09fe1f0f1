/*
 * Builds disc test input in two ways: a tree of reproducible files that xorriso masters into an
 * image, and an ISO9660 image laid out byte by byte for cases a real tool would not write. The
 * xorriso helpers go through the shell, so paths are quoted. In the hand-built image the
 * descriptor's root entry and the folder entries share one record writer, which returns the next
 * free byte so that calls can be chained.
 */
#include "disc_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace disctest {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    chdtest::WriteFile(path, bytes);
}

std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    // Adding 1 makes seed 0 start from state 1; a zero state would stay zero through the xorshift
    // steps below.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 7);
    }
    return out;
}

bool MakeIso(const std::string& source, const std::string& iso, const std::string& options, std::string* log) {
    // The options go in unquoted so that one string can carry several arguments.
    const std::string command = "xorriso -as mkisofs " + options + " -o " + ShellQuote(iso) + " " + ShellQuote(source);
    std::string output;
    const int status = Run(command, &output);
    if (log) *log = "command: " + command + "\nexit status: " + std::to_string(status) + "\noutput:\n" + output;
    return status == 0;
}

std::map<std::string, ToolExtent> XorrisoExtents(const std::string& iso) {
    std::map<std::string, ToolExtent> out;
    const std::string command = "xorriso -indev " + ShellQuote(iso) + " -find / -exec report_lba -- 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[4096];
    // "File data lba:  0 ,       33 ,        3 ,     5000 , '/DATA/SUB/FILE1.BIN'"
    while (std::fgets(line, sizeof line, pipe)) {
        unsigned session = 0, sector = 0, blocks = 0;
        unsigned long long size = 0;
        int name_at = 0;
        // %n does not count towards the result, so a full match gives 4; name_at stays 0 unless
        // the opening quote matched too.
        if (std::sscanf(line, "File data lba: %u , %u , %u , %llu , '%n", &session, &sector, &blocks, &size, &name_at) ==
                4 &&
            name_at > 0) {
            std::string path = line + name_at;
            // Cutting at the last quote keeps an apostrophe inside the name and drops the newline
            // with it.
            const size_t quote = path.rfind('\'');
            if (quote != std::string::npos) path.resize(quote);
            out[path] = ToolExtent{sector, size};
        }
    }
    pclose(pipe);
    return out;
}

std::vector<SampleFile> WriteSampleTree(const std::string& root) {
    struct Spec {
        const char* source;
        const char* iso_path;
        size_t size;
    };
    static const Spec kFiles[] = {
        {"VN.IMG", "VN.IMG", 3 * 2048 + 17},
        {"SYSTEM.CNF", "SYSTEM.CNF", 68},
        {"EMPTY.DAT", "EMPTY.DAT", 0},
        {"EXACT.BIN", "EXACT.BIN", 2 * 2048},
        {"DATA/MAP0001.BIN", "DATA/MAP0001.BIN", 40000},
        {"DATA/SUB/ONE.BIN", "DATA/SUB/ONE.BIN", 1},
        {"FMV2/VNDISC02.IDF", "FMV2/VNDISC02.IDF", 2047},
    };
    std::vector<SampleFile> files;
    uint32_t seed = 1;
    for (const Spec& spec : kFiles) {
        // The seed follows the table order, so inserting a row changes the contents of the files
        // after it.
        SampleFile f{root + "/" + spec.source, spec.iso_path, PatternBytes(spec.size, seed++)};
        WriteFile(f.source, f.bytes);
        files.push_back(std::move(f));
    }
    return files;
}

IsoImage::IsoImage(uint32_t sectors) : bytes(size_t(sectors) * 2048, 0) {}

// Needs an image of at least 18 sectors, since it fills 16 and 17.
void IsoImage::SetPvd(uint32_t root_sector, uint32_t root_size, uint16_t block_size) {
    uint8_t* pvd = Sector(16);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    // Little-endian, then big-endian: 2048 is stored as 00 08 08 00.
    pvd[128] = uint8_t(block_size);
    pvd[129] = uint8_t(block_size >> 8);
    pvd[130] = uint8_t(block_size >> 8);
    pvd[131] = uint8_t(block_size);
    // The root record lives at byte 156 of the descriptor.
    AddRecord(16, 156, std::string(1, '\0'), root_sector, root_size, 0x02);
    uint8_t* end = Sector(17);
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;
}

namespace {
// Fills both halves from the outside in: 20 becomes 14 00 00 00 00 00 00 14.
void put_both32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
        p[7 - i] = uint8_t(v >> (8 * i));
    }
}
}  // namespace

size_t IsoImage::AddRecord(uint32_t s, size_t pos, const std::string& name, uint32_t extent, uint32_t size,
                           uint8_t flags, uint8_t length) {
    // Records have even lengths: "DIR" takes 33 + 3 = 36 bytes, "FILE.BIN;1" takes 43, padded to
    // 44.
    size_t natural = 33 + name.size();
    if (natural % 2) ++natural;
    const size_t record_length = length ? length : natural;
    uint8_t* r = Sector(s) + pos;
    // A given length alters just this byte and the returned position, so a record can claim a size
    // its name does not fit.
    r[0] = uint8_t(record_length);
    put_both32(r + 2, extent);
    put_both32(r + 10, size);
    r[25] = flags;
    r[28] = 1;  // volume sequence number
    r[31] = 1;
    r[32] = uint8_t(name.size());
    std::memcpy(r + 33, name.data(), std::min<size_t>(name.size(), 2048 * 2));
    return pos + record_length;
}

// Each one-byte name makes a 34-byte record, so the next entry starts at byte 68.
size_t IsoImage::AddDots(uint32_t s, uint32_t self, uint32_t self_size, uint32_t parent, uint32_t parent_size) {
    size_t pos = AddRecord(s, 0, std::string(1, '\0'), self, self_size, 0x02);
    return AddRecord(s, pos, std::string(1, '\1'), parent, parent_size, 0x02);
}

}  // namespace disctest
