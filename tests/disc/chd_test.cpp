// The compressed disc image reader against images made by the reference
// compressor (cdlz, cdzl, cdfl and no compression, two hunk sizes) and by
// our small test writer (cdzs, self references), and against damaged images.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "bin_writer.h"
#include "cdrom/cd_sector.h"
#include "cdrom/chd.h"
#include "cdrom/disc.h"
#include "chd_test_support.h"
#include "chd_writer.h"
#include "disc_fixtures.h"

namespace {

using chdtest::ScratchDir;

// Checks the image reader by writing a source BIN, turning it into a compressed image with the
// external tool or the test writer, and comparing what chd_read returns with the source bytes.
// OpenChd pairs a stdio handle with a reader handle, and ReadAllSectors or OpenAndReadAll then
// walks the hunks from 0 to totalhunks - 1. The damage tests take one good image in memory, use
// LayoutOf to find its parts, overwrite fields with SetBe or cut the bytes, and expect a given
// error at open or at read. The reader uses the FILE it was given, so the File is declared before
// the Chd and, being destroyed in reverse order, is closed after it.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Lets unique_ptr release a reader handle with chd_close. There is no null test because unique_ptr
// doesn't call its deleter on a null pointer.
struct ChdCloser {
    void operator()(chd_file* c) const { chd_close(c); }
};
using Chd = std::unique_ptr<chd_file, ChdCloser>;

// Opens `path`; on success `*chd` holds the handle (the file must outlive it).
chd_error OpenChd(const std::string& path, File* file, Chd* chd) {
    file->reset(fopen(path.c_str(), "rb"));
    // This error comes from the helper and not from the reader: a path that can't be opened gives
    // CHDERR_INVALID_PARAMETER and leaves `*chd` as it was.
    if (!*file) return CHDERR_INVALID_PARAMETER;
    chd_file* c = nullptr;
    const chd_error err = chd_open_file(file->get(), CHD_OPEN_READ, nullptr, &c);
    // Runs on failure too. A failed open leaves `c` null, so `*chd` ends up empty and callers can
    // return without closing anything.
    chd->reset(c);
    return err;
}

// Reads every hunk and lays the frames out as raw 2352-byte sectors,
// dropping the 96 subcode bytes of each 2448-byte unit.
chd_error ReadAllSectors(chd_file* chd, std::vector<uint8_t>* out) {
    // The sizes come from the image's own header, so the same loop serves any hunk size. With
    // 19584-byte hunks and 2448-byte units, per_hunk is 8.
    const chd_header* h = chd_get_header(chd);
    std::vector<uint8_t> hunk(h->hunkbytes);
    const uint32_t per_hunk = h->hunkbytes / h->unitbytes;
    out->clear();
    for (uint32_t n = 0; n < h->totalhunks; ++n) {
        const chd_error err = chd_read(chd, n, hunk.data());
        // On an error `out` keeps the sectors of the hunks before the bad one, so its contents
        // mean something only when CHDERR_NONE is returned.
        if (err != CHDERR_NONE) return err;
        for (uint32_t u = 0; u < per_hunk; ++u) {
            const uint8_t* f = hunk.data() + size_t(u) * h->unitbytes;
            // Padding frames of the last hunk are copied as well, so the result can be longer than
            // the track: 301 sectors in hunks of 8 frames take 38 hunks and give 304 sectors.
            out->insert(out->end(), f, f + kCdRawSectorBytes);
        }
    }
    return CHDERR_NONE;
}

// Returns the frame count from the image's track metadata, or -1 if the entry is absent, doesn't
// parse, or describes something other than track 1 of type MODE2_RAW. A frame count is not
// negative, so one EXPECT_EQ on the result checks the whole entry.
int TrackFrames(chd_file* chd) {
    char meta[256] = {};
    uint32_t len = 0, tag = 0;
    uint8_t flags = 0;
    // One byte less than the buffer is offered, so the zeroed last byte still ends the string for
    // sscanf even if the text fills the rest.
    if (chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 0, meta, sizeof meta - 1, &len, &tag, &flags) !=
        CHDERR_NONE) {
        return -1;
    }
    int track = 0, frames = 0;
    char type[32] = {};
    // The subtype is matched but not stored (`%*s`), and sscanf doesn't count suppressed fields,
    // so a full match gives 3. The width 31 leaves room for the terminator in `type`.
    if (std::sscanf(meta, "TRACK:%d TYPE:%31s SUBTYPE:%*s FRAMES:%d", &track, type, &frames) != 3) return -1;
    if (track != 1 || std::strcmp(type, "MODE2_RAW") != 0 || tag != CDROM_TRACK_METADATA2_TAG) return -1;
    return frames;
}

// One run of the reference compressor. `codec` is passed on as the tool's codec list, so it may
// name several separated by commas, or "none". A `hunk_bytes` of 0 leaves the size to the tool,
// which the test expects to be 19584.
struct RefCase {
    const char* codec;
    uint32_t hunk_bytes;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter in
// failure messages, in place of a dump of the struct's bytes.
void PrintTo(const RefCase& c, std::ostream* os) { *os << c.codec << " hunk " << c.hunk_bytes; }

class ChdReference : public ::testing::TestWithParam<RefCase> {};

// Every hunk read through our reader equals the source BIN and what the
// reference tool extracts; frames past the track (hunk padding) are zero.
TEST_P(ChdReference, ReadsEveryFrameLikeTheReferenceTool) {
    ASSERT_TRUE(chdtest::HaveChdman()) << "chdman (mame-tools) is not installed: this test compares with it";
    const RefCase c = GetParam();
    ScratchDir dir;
    const uint32_t kSectors = 301;  // not a multiple of any hunk's frames
    const std::vector<uint8_t> bin = chdtest::MakeRawBin(kSectors, 7);
    const std::string cue = chdtest::WriteBinAndCue(dir, "src", bin);
    const std::string chd_path = dir / "x.chd";
    std::string log;
    // The same image is used twice: extracted by the reference tool here and read by our reader
    // below, so a difference from `extracted` can't come from a second compression run.
    ASSERT_TRUE(chdtest::MakeChd(cue, chd_path, c.codec, c.hunk_bytes, &log)) << log;
    ASSERT_EQ(chdtest::Run("chdman extractcd -f -i " + chdtest::ShellQuote(chd_path) + " -o " +
                               chdtest::ShellQuote(dir / "out.cue") + " -ob " + chdtest::ShellQuote(dir / "out.bin"),
                           &log),
              0)
        << log;
    const std::vector<uint8_t> extracted = chdtest::ReadFile(dir / "out.bin");

    File file;
    Chd chd;
    ASSERT_EQ(OpenChd(chd_path, &file, &chd), CHDERR_NONE);
    const chd_header* h = chd_get_header(chd.get());
    EXPECT_EQ(h->version, 5u);
    EXPECT_EQ(h->unitbytes, 2448u);
    // 19584 is 8 frames of 2448 bytes, the size expected when the case leaves the choice to the
    // tool.
    EXPECT_EQ(h->hunkbytes, c.hunk_bytes ? c.hunk_bytes : 19584u);
    EXPECT_EQ(h->flags, 0u);
    EXPECT_EQ(TrackFrames(chd.get()), int(kSectors));

    std::vector<uint8_t> sectors;
    ASSERT_EQ(ReadAllSectors(chd.get(), &sectors), CHDERR_NONE);
    // The size must be asserted before the comparison: std::equal is given no end for the second
    // range and would run past `sectors` if too few hunks had been read.
    ASSERT_GE(sectors.size(), bin.size());
    EXPECT_TRUE(std::equal(bin.begin(), bin.end(), sectors.begin())) << "differs from the source BIN";
    ASSERT_GE(extracted.size(), bin.size());
    EXPECT_TRUE(std::equal(extracted.begin(), extracted.end(), sectors.begin())) << "differs from extractcd";
    // The padding length depends on the hunk size. For 301 sectors it is 3 frames with hunks of 8
    // or 4 frames, and 1 frame with hunks of 2.
    for (size_t i = bin.size(); i < sectors.size(); ++i) ASSERT_EQ(sectors[i], 0) << i;

    // Reading again, out of order, gives the same bytes.
    std::vector<uint8_t> hunk(h->hunkbytes);
    // The test and decrement in one expression make the unsigned counter run from totalhunks - 1
    // down to 0 and stop there without wrapping. Going backwards shows that a hunk's bytes don't
    // depend on the hunk before it having been read first.
    for (uint32_t n = h->totalhunks; n-- > 0;) {
        ASSERT_EQ(chd_read(chd.get(), n, hunk.data()), CHDERR_NONE);
        const uint32_t per_hunk = h->hunkbytes / 2448;
        for (uint32_t u = 0; u < per_hunk; ++u) {
            // Hunk offsets step by 2448 and sector offsets by 2352, because `sectors` has no
            // subcode. Frame 3 of hunk 2 with 8 frames a hunk is compared with sector 2 * 8 + 3 =
            // 19.
            ASSERT_EQ(0, std::memcmp(hunk.data() + u * 2448, sectors.data() + (size_t(n) * per_hunk + u) * 2352, 2352));
        }
    }
}

// The sizes 4896, 9792 and 19584 are 2, 4 and 8 frames a hunk. The case with three codecs lets the
// compressor pick among them hunk by hunk, so one image can mix them.
INSTANTIATE_TEST_SUITE_P(Codecs, ChdReference,
                         ::testing::Values(RefCase{"cdlz", 0}, RefCase{"cdlz", 4896}, RefCase{"cdzl", 19584},
                                           RefCase{"cdzl", 4896}, RefCase{"cdfl", 19584}, RefCase{"cdfl", 4896},
                                           RefCase{"cdlz,cdzl,cdfl", 9792}, RefCase{"none", 19584}),
                         [](const ::testing::TestParamInfo<RefCase>& i) {
                             std::string n = i.param.codec;
                             for (char& ch : n) {
                                 // Test names may hold only letters, digits and underscores, so
                                 // the commas of a codec list are replaced: "cdlz,cdzl,cdfl" with
                                 // 9792 becomes "cdlz_cdzl_cdfl_9792".
                                 if (ch == ',') ch = '_';
                             }
                             return n + "_" + std::to_string(i.param.hunk_bytes);
                         });

// MODE1 sectors with intact parity lose their sync and parity in the image;
// the reader regenerates them.
TEST(ChdReader, RestoresStrippedSyncAndParity) {
    ASSERT_TRUE(chdtest::HaveChdman()) << "chdman (mame-tools) is not installed: this test compares with it";
    ScratchDir dir;
    const std::vector<uint8_t> bin = chdtest::MakeRawBin(301, 3, chdtest::SectorMode::kMode1);
    const std::string cue = chdtest::WriteBinAndCue(dir, "m1", bin, "MODE1/2352");
    // Both codecs write to the same path. The handles live inside the loop body, so the first
    // image is closed before the second one replaces it.
    for (const char* codec : {"cdlz", "cdzl"}) {
        std::string log;
        ASSERT_TRUE(chdtest::MakeChd(cue, dir / "m1.chd", codec, 0, &log)) << log;
        File file;
        Chd chd;
        ASSERT_EQ(OpenChd(dir / "m1.chd", &file, &chd), CHDERR_NONE) << codec;
        std::vector<uint8_t> sectors;
        ASSERT_EQ(ReadAllSectors(chd.get(), &sectors), CHDERR_NONE) << codec;
        ASSERT_GE(sectors.size(), bin.size());
        // The comparison covers all 2352 bytes of each sector, so sync or parity bytes that were
        // regenerated wrongly would show here even if the user data were right.
        EXPECT_TRUE(std::equal(bin.begin(), bin.end(), sectors.begin())) << codec;
    }
}

TEST(ChdReader, RefusesBadCallsAndFindsMetadataByIndex) {
    ASSERT_TRUE(chdtest::HaveChdman()) << "chdman (mame-tools) is not installed: this test compares with it";
    ScratchDir dir;
    const std::string cue = chdtest::WriteBinAndCue(dir, "s", chdtest::MakeRawBin(301, 1));
    std::string log;
    ASSERT_TRUE(chdtest::MakeChd(cue, dir / "s.chd", "cdzl", 0, &log)) << log;
    File file(fopen((dir / "s.chd").c_str(), "rb"));
    ASSERT_TRUE(file);
    // A non-null marker that is never dereferenced. It shows that a refused open writes null to
    // the output, which a pointer that began as null could not show.
    chd_file* raw = reinterpret_cast<chd_file*>(1);
    EXPECT_EQ(chd_open_file(file.get(), 2, nullptr, &raw), CHDERR_INVALID_PARAMETER);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(chd_open_file(nullptr, CHD_OPEN_READ, nullptr, &raw), CHDERR_INVALID_PARAMETER);
    ASSERT_EQ(chd_open_file(file.get(), CHD_OPEN_READ, nullptr, &raw), CHDERR_NONE);
    // From here the handle has an owner, so a failing ASSERT below still closes it, and closes it
    // before `file`.
    Chd chd(raw);
    chd_file* child = nullptr;
    // A parent is refused even when it is a valid open handle: images that depend on another one
    // are not supported.
    EXPECT_EQ(chd_open_file(file.get(), CHD_OPEN_READ, chd.get(), &child), CHDERR_INVALID_PARAMETER);

    const chd_header* h = chd_get_header(chd.get());
    std::vector<uint8_t> hunk(h->hunkbytes);
    // Hunks are numbered from 0, so totalhunks is the first number out of range. The largest
    // 32-bit value is tried next to catch a bound check that overflows.
    EXPECT_EQ(chd_read(chd.get(), h->totalhunks, hunk.data()), CHDERR_HUNK_OUT_OF_RANGE);
    EXPECT_EQ(chd_read(chd.get(), 0xFFFFFFFFu, hunk.data()), CHDERR_HUNK_OUT_OF_RANGE);
    EXPECT_EQ(chd_read(chd.get(), 0, nullptr), CHDERR_INVALID_PARAMETER);

    // A short output buffer gets a prefix; the full length is still told.
    char small[8] = {};
    uint32_t len = 0;
    // Only 6 of the 8 bytes are offered. The two left untouched stay zero and end the string, so
    // `small` can be read as "TRACK:".
    ASSERT_EQ(chd_get_metadata(chd.get(), CDROM_TRACK_METADATA2_TAG, 0, small, 6, &len, nullptr, nullptr),
              CHDERR_NONE);
    EXPECT_EQ(std::string(small), "TRACK:");
    // `len` is the length of the stored entry, not the 6 bytes copied, so a caller can tell that
    // its buffer was too short.
    EXPECT_GT(len, 60u);
    // The index counts entries that carry the wanted tag. This image has one such entry, so index
    // 1 finds nothing, and the older track tag finds nothing even at index 0.
    EXPECT_EQ(chd_get_metadata(chd.get(), CDROM_TRACK_METADATA2_TAG, 1, small, 6, &len, nullptr, nullptr),
              CHDERR_METADATA_NOT_FOUND);
    EXPECT_EQ(chd_get_metadata(chd.get(), CDROM_TRACK_METADATA_TAG, 0, small, 6, &len, nullptr, nullptr),
              CHDERR_METADATA_NOT_FOUND);
}

// Frames whose hunks repeat in the patterns the map codes specially: one hunk
// many times over (self reference, then "same as last" in a long run) and a
// run of consecutive earlier hunks ("last plus one").
std::vector<uint8_t> FramesWithRepeats(uint32_t hunk_frames) {
    // At least 32 hunks are needed because hunks up to number 29 are copied below. With 28 frames
    // a hunk that is 896 frames; with 2 or 8 the minimum of 304 applies. These counts are whole
    // numbers of hunks (152, 38 and 32), so the appended copies start on hunk boundaries and can
    // be recognised as repeats.
    std::vector<uint8_t> frames = chdtest::FramesOfBin(chdtest::MakeRawBin(std::max(304u, 32 * hunk_frames), 11));
    // Some subcode, so that the subcode stream is not all zeros.
    for (size_t f = 0; f < frames.size() / 2448; f += 5) frames[f * 2448 + 2352 + f % 96] = uint8_t(f);
    const size_t hunk = size_t(hunk_frames) * 2448;
    // A copy is needed as the source, since inserting a vector's own range into itself is
    // undefined and growth would invalidate the iterators.
    const std::vector<uint8_t> head(frames.begin(), frames.end());
    // Hunk 3 is appended 25 times, then hunks 10 to 29 in order, then hunk 5 alone. The last one
    // neither equals the hunk referred to just before it nor follows it, so it needs a reference
    // of its own. The image grows by 46 hunks in total.
    for (int i = 0; i < 25; ++i) frames.insert(frames.end(), head.begin() + 3 * hunk, head.begin() + 4 * hunk);
    frames.insert(frames.end(), head.begin() + 10 * hunk, head.begin() + 30 * hunk);
    frames.insert(frames.end(), head.begin() + 5 * hunk, head.begin() + 6 * hunk);
    return frames;
}

// One image of the test writer: its codec and the number of 2448-byte frames in a hunk.
struct WriterCase {
    chdtest::WriterCodec codec;
    uint32_t hunk_frames;
};

// Maps the writer's codec to the four-letter name used in test names and, through CodecTag, in the
// image header. Any value other than zstd and FLAC falls through to "cdzl", so a new codec needs
// its own branch here.
const char* CodecName(chdtest::WriterCodec c) {
    return c == chdtest::WriterCodec::kCdZstd ? "cdzs" : c == chdtest::WriterCodec::kCdFlac ? "cdfl" : "cdzl";
}
// Packs the four letters into the number that the header stores for a codec, so it can be compared
// with compression[0].
uint32_t CodecTag(chdtest::WriterCodec c) {
    const char* n = CodecName(c);
    return ChdTag(n[0], n[1], n[2], n[3]);
}

void PrintTo(const WriterCase& c, std::ostream* os) { *os << CodecName(c.codec) << " x" << c.hunk_frames; }

class ChdWriterImages : public ::testing::TestWithParam<WriterCase> {};

// The test writer's images read back exactly; its cdzl and cdfl images also
// pass the reference tool's verifier and extract to the same frames, which
// shows the writer (and so the cdzs image made the same way) keeps the
// format.
TEST_P(ChdWriterImages, ReadBackExactly) {
    const WriterCase c = GetParam();
    ScratchDir dir;
    const std::vector<uint8_t> frames = FramesWithRepeats(c.hunk_frames);
    chdtest::ChdWriterOptions opt;
    opt.codec = c.codec;
    opt.hunk_frames = c.hunk_frames;
    const std::string path = dir / "w.chd";
    ASSERT_TRUE(chdtest::WriteCdChd(path, frames, opt));

    // The reference tool checks what it can read (not the zstd codec).
    if (c.codec != chdtest::WriterCodec::kCdZstd) {
        ASSERT_TRUE(chdtest::HaveChdman()) << "chdman (mame-tools) is not installed: this test compares with it";
        std::string log;
        EXPECT_EQ(chdtest::Run("chdman verify -i " + chdtest::ShellQuote(path), &log), 0) << log;
        ASSERT_EQ(chdtest::Run("chdman extractcd -f -i " + chdtest::ShellQuote(path) + " -o " +
                                   chdtest::ShellQuote(dir / "x.cue") + " -ob " + chdtest::ShellQuote(dir / "x.bin"),
                               &log),
                  0)
            << log;
        const std::vector<uint8_t> extracted = chdtest::ReadFile(dir / "x.bin");
        // The extracted BIN holds no subcode, so it has 2352 bytes for each 2448-byte frame.
        // Asserting the size first keeps the memcmp loop within `extracted`.
        ASSERT_EQ(extracted.size(), frames.size() / 2448 * 2352);
        for (size_t f = 0; f < frames.size() / 2448; ++f) {
            ASSERT_EQ(0, std::memcmp(extracted.data() + f * 2352, frames.data() + f * 2448, 2352)) << f;
        }
    }

    File file;
    Chd chd;
    ASSERT_EQ(OpenChd(path, &file, &chd), CHDERR_NONE);
    const chd_header* h = chd_get_header(chd.get());
    EXPECT_EQ(h->compression[0], CodecTag(c.codec));
    EXPECT_EQ(TrackFrames(chd.get()), int(frames.size() / 2448));
    std::vector<uint8_t> hunk(h->hunkbytes);
    for (uint32_t n = 0; n < h->totalhunks; ++n) {
        ASSERT_EQ(chd_read(chd.get(), n, hunk.data()), CHDERR_NONE) << n;
        const size_t at = size_t(n) * h->hunkbytes;
        // Number of real bytes in this hunk; the rest must be zero padding. The inner min keeps
        // the unsigned subtraction from wrapping if the hunk starts past the end. For 5 frames in
        // hunks of 2, hunk 2 starts at 9792 of 12240 bytes, so 2448 bytes are compared and 2448
        // must be zero.
        const size_t want = std::min<size_t>(h->hunkbytes, frames.size() - std::min(frames.size(), at));
        // Whole 2448-byte frames are compared here, so the subcode set by FramesWithRepeats is
        // checked too, which ReadAllSectors would drop.
        ASSERT_EQ(0, std::memcmp(hunk.data(), frames.data() + at, want)) << n;
        for (size_t i = want; i < h->hunkbytes; ++i) ASSERT_EQ(hunk[i], 0) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ChdWriterImages,
                         ::testing::Values(WriterCase{chdtest::WriterCodec::kCdZlib, 2},
                                           WriterCase{chdtest::WriterCodec::kCdZlib, 8},
                                           WriterCase{chdtest::WriterCodec::kCdZlib, 28},
                                           WriterCase{chdtest::WriterCodec::kCdZstd, 2},
                                           WriterCase{chdtest::WriterCodec::kCdZstd, 8},
                                           WriterCase{chdtest::WriterCodec::kCdZstd, 28},
                                           WriterCase{chdtest::WriterCodec::kCdFlac, 2},
                                           WriterCase{chdtest::WriterCodec::kCdFlac, 8}),
                         [](const ::testing::TestParamInfo<WriterCase>& i) {
                             // Joins codec and frames a hunk, as in "cdzs_x28", which keeps the
                             // names unique and within the characters GoogleTest accepts.
                             return std::string(CodecName(i.param.codec)) + "_x" + std::to_string(i.param.hunk_frames);
                         });

// Checks the test writer's own SHA-1 against published answers, so that a hashing mistake shows up
// here and not only as a verify failure of a whole image. The 56-byte input is a useful length:
// its padding no longer fits in the first 64-byte block.
TEST(ChdWriter, Sha1KnownAnswers) {
    struct Case {
        std::string in;
        const char* hex;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const Case& c : cases) {
        uint8_t d[20];
        chdtest::Sha1(c.in.data(), c.in.size(), d);
        char hex[41];
        // Each step writes two digits and a terminator, and the next step overwrites that
        // terminator. The last one lands on hex[40], which is why the buffer has 41 bytes.
        for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
        EXPECT_STREQ(hex, c.hex) << c.in;
    }
}

// Reads a big-endian number of up to 8 bytes, the byte order of CHD fields: 00 00 13 20 gives
// 0x1320 = 4896. Bounds are not checked, so the field must lie inside the image.
uint64_t GetBe(const std::vector<uint8_t>& v, size_t at, int bytes) {
    uint64_t x = 0;
    for (int i = 0; i < bytes; ++i) x = x << 8 | v[at + size_t(i)];
    return x;
}
// The inverse of GetBe: the lowest byte goes to the highest address, so the loop runs backwards.
// Writing 4900 in 4 bytes stores 00 00 13 24. Bits above the field's width are dropped, and the
// vector is not resized.
void SetBe(std::vector<uint8_t>& v, size_t at, uint64_t x, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, x >>= 8) v[at + size_t(i)] = uint8_t(x);
}

// Where the parts of an image lie, from its header and map header.
struct Layout {
    // Byte offsets from the start of the file, apart from `size`, which is its length. `meta` is
    // the first metadata entry and `first_hunk` is where the compressed hunk data starts.
    size_t size, map, meta, first_hunk;
};
// Follows the map offset stored at byte 40 to read the 6-byte hunk offset at map + 4. It trusts
// these values, so it must be given an intact image and called before any damage is applied.
Layout LayoutOf(const std::vector<uint8_t>& img) {
    const size_t map = size_t(GetBe(img, 40, 8));
    return {img.size(), map, size_t(GetBe(img, 48, 8)), size_t(GetBe(img, map + 4, 6))};
}

// Opens the image and reads every hunk; returns the first error.
chd_error OpenAndReadAll(const std::string& path, bool* opened) {
    // The handles are local, so the file is closed again on return and the caller can overwrite
    // the same path with its next image.
    File file;
    Chd chd;
    chd_error err = OpenChd(path, &file, &chd);
    *opened = err == CHDERR_NONE;
    if (err != CHDERR_NONE) return err;
    const chd_header* h = chd_get_header(chd.get());
    std::vector<uint8_t> hunk(h->hunkbytes);
    for (uint32_t n = 0; n < h->totalhunks; ++n) {
        err = chd_read(chd.get(), n, hunk.data());
        if (err != CHDERR_NONE) return err;
    }
    return CHDERR_NONE;
}

// One way to damage a good image and the result to expect. `apply` receives the bytes to change
// and the layout of the undamaged image, so it can aim at a part without parsing anything.
struct Mutation {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const Layout&)> apply;
    chd_error want;    // CHDERR_NONE: any error
    bool fails_open;   // else the image opens and a hunk read fails
};

// Damaged images: each is refused with an error when opened, or, where the
// damage is inside a hunk's compressed bytes, when that hunk is read; none
// crashes or reads out of bounds (the test binary runs under ASan/UBSan).
TEST(ChdReader, DamagedImagesGiveErrors) {
    ScratchDir dir;
    chdtest::ChdWriterOptions opt;
    opt.hunk_frames = 2;
    const std::string base_path = dir / "base.chd";
    ASSERT_TRUE(chdtest::WriteCdChd(base_path, FramesWithRepeats(2), opt));
    const std::vector<uint8_t> base = chdtest::ReadFile(base_path);
    bool opened = false;
    // The control run: the undamaged image must open and read to the end, or the errors expected
    // below would prove nothing about the damage.
    ASSERT_EQ(OpenAndReadAll(base_path, &opened), CHDERR_NONE);

    // Turns a function that picks a cut position into a mutation. The parameter is a plain
    // function pointer, so the lambdas passed in can't capture, and those returning a literal
    // spell out size_t because the return type must match exactly. The pointer is captured by
    // value since the mutation outlives this call.
    auto truncate_at = [](size_t (*where)(const Layout&)) {
        return [where](std::vector<uint8_t>& v, const Layout& l) { v.resize(where(l)); };
    };
    // Header fields changed here: length at 8, version at 12, codecs from 16, logical size at 32,
    // map offset at 40, metadata offset at 48, hunk size at 56, unit size at 60. The map has a
    // 16-byte header; a metadata entry holds its length at +5 and the next offset at +8. Each case
    // should break one rule only: the huge hunk size is 20000 whole units, so the unit check
    // passes and the size limit must refuse it.
    const Mutation cases[] = {
        {"empty", truncate_at([](const Layout&) -> size_t { return 0; }), CHDERR_INVALID_FILE, true},
        {"cut in magic", truncate_at([](const Layout&) -> size_t { return 7; }), CHDERR_INVALID_FILE, true},
        {"cut in header", truncate_at([](const Layout&) -> size_t { return 100; }), CHDERR_FILE_TRUNCATED, true},
        {"cut in metadata", truncate_at([](const Layout& l) { return l.meta + 20; }), CHDERR_FILE_TRUNCATED, true},
        {"cut in hunks", truncate_at([](const Layout& l) { return l.first_hunk + 5000; }), CHDERR_FILE_TRUNCATED, true},
        {"cut in map header", truncate_at([](const Layout& l) { return l.map + 8; }), CHDERR_FILE_TRUNCATED, true},
        {"cut in map", truncate_at([](const Layout& l) { return l.map + 16 + 10; }), CHDERR_FILE_TRUNCATED, true},
        {"last byte cut", truncate_at([](const Layout& l) { return l.size - 1; }), CHDERR_FILE_TRUNCATED, true},
        {"bad magic", [](auto& v, auto&) { v[3] ^= 0x20; }, CHDERR_INVALID_FILE, true},
        {"version 4", [](auto& v, auto&) { SetBe(v, 12, 4, 4); }, CHDERR_UNSUPPORTED_VERSION, true},
        {"version 6", [](auto& v, auto&) { SetBe(v, 12, 6, 4); }, CHDERR_UNSUPPORTED_VERSION, true},
        {"header length", [](auto& v, auto&) { SetBe(v, 8, 108, 4); }, CHDERR_INVALID_FILE, true},
        {"parent checksum", [](auto& v, auto&) { v[110] = 0x5A; }, CHDERR_REQUIRES_PARENT, true},
        {"unknown codec", [](auto& v, auto&) { SetBe(v, 16, ChdTag('z', 'z', 'z', 'z'), 4); },
         CHDERR_UNSUPPORTED_FORMAT, true},
        {"second unknown codec", [](auto& v, auto&) { SetBe(v, 20, ChdTag('l', 'z', 'm', 'a'), 4); },
         CHDERR_UNSUPPORTED_FORMAT, true},
        {"no codec, short map", [](auto& v, auto&) { SetBe(v, 16, 0, 4); }, CHDERR_FILE_TRUNCATED, true},
        {"hunk size 0", [](auto& v, auto&) { SetBe(v, 56, 0, 4); }, CHDERR_INVALID_FILE, true},
        {"hunk size not whole units", [](auto& v, auto&) { SetBe(v, 56, 2 * 2448 + 4, 4); }, CHDERR_INVALID_FILE,
         true},
        {"huge hunk size", [](auto& v, auto&) { SetBe(v, 56, 2448u * 20000, 4); }, CHDERR_INVALID_FILE, true},
        {"unit size 0", [](auto& v, auto&) { SetBe(v, 60, 0, 4); }, CHDERR_INVALID_FILE, true},
        {"huge logical size", [](auto& v, auto&) { SetBe(v, 32, uint64_t(1) << 62, 8); }, CHDERR_INVALID_FILE, true},
        {"more hunks than the map", [](auto& v, auto&) { SetBe(v, 32, GetBe(v, 32, 8) + 4896 * 40, 8); },
         CHDERR_INVALID_FILE, true},
        {"map past the end", [](auto& v, const Layout& l) { SetBe(v, 40, l.size + 10, 8); }, CHDERR_FILE_TRUNCATED, true},
        {"map length past the end", [](auto& v, const Layout& l) { SetBe(v, l.map, 0xFFFFFFFF, 4); },
         CHDERR_FILE_TRUNCATED, true},
        {"map checksum", [](auto& v, const Layout& l) { v[l.map + 11] ^= 1; }, CHDERR_INVALID_FILE, true},
        {"map length bits", [](auto& v, const Layout& l) { v[l.map + 12] = 40; }, CHDERR_INVALID_FILE, true},
        {"map self bits", [](auto& v, const Layout& l) { v[l.map + 13] += 3; }, CHDERR_INVALID_FILE, true},
        {"map tree", [](auto& v, const Layout& l) { v[l.map + 16] ^= 0x33; }, CHDERR_INVALID_FILE, true},
        {"map types", [](auto& v, const Layout& l) { v[l.map + 16 + 9] ^= 0x10; }, CHDERR_INVALID_FILE, true},
        {"map fields", [](auto& v, const Layout& l) { v[(l.map + 16 + l.size) / 2] ^= 0x04; }, CHDERR_INVALID_FILE,
         true},
        {"map last byte", [](auto& v, const Layout& l) { v[l.size - 1] ^= 0x80; }, CHDERR_INVALID_FILE, true},
        {"hunks past the end", [](auto& v, const Layout& l) { SetBe(v, l.map + 4, l.size - 100, 6); },
         CHDERR_INVALID_FILE, true},
        {"metadata past the end", [](auto& v, const Layout& l) { SetBe(v, 48, l.size + 1, 8); }, CHDERR_FILE_TRUNCATED,
         true},
        {"metadata length lies", [](auto& v, const Layout& l) { SetBe(v, l.meta + 5, 0xFFFFFF, 3); },
         CHDERR_FILE_TRUNCATED, true},
        {"metadata loops to itself", [](auto& v, const Layout& l) { SetBe(v, l.meta + 8, l.meta, 8); },
         CHDERR_INVALID_FILE, true},
        {"metadata next past the end", [](auto& v, const Layout& l) { SetBe(v, l.meta + 8, l.size - 4, 8); },
         CHDERR_FILE_TRUNCATED, true},
        {"metadata next at 2^63", [](auto& v, const Layout& l) { SetBe(v, l.meta + 8, uint64_t(1) << 63, 8); },
         CHDERR_FILE_TRUNCATED, true},
        {"compressed bytes", [](auto& v, const Layout& l) { v[l.first_hunk + 40] ^= 0xFF; }, CHDERR_NONE, false},
        {"stripped-frame bitmap", [](auto& v, const Layout& l) { v[l.first_hunk] ^= 0x01; },
         CHDERR_DECOMPRESSION_ERROR, false},
        {"sector stream length", [](auto& v, const Layout& l) { SetBe(v, l.first_hunk + 1, 0xFFFF, 2); },
         CHDERR_DECOMPRESSION_ERROR, false},
    };
    const Layout layout = LayoutOf(base);
    for (const Mutation& m : cases) {
        // A new copy for each case keeps damage from adding up, and it also keeps `layout`, taken
        // once from `base`, valid for each of them.
        std::vector<uint8_t> img = base;
        m.apply(img, layout);
        const std::string path = dir / "bad.chd";
        ASSERT_TRUE(chdtest::WriteFile(path, img));
        const chd_error err = OpenAndReadAll(path, &opened);
        EXPECT_NE(err, CHDERR_NONE) << m.name;
        // Tells damage found while opening from damage found only when a hunk is decoded. An error
        // of the right kind at the wrong stage still fails the case.
        EXPECT_EQ(opened, !m.fails_open) << m.name;
        // CHDERR_NONE in the table means that the kind of error is left open. That an error occurs
        // at all is already required above.
        if (m.want != CHDERR_NONE) {
            EXPECT_EQ(err, m.want) << m.name;
        }
    }
}

// The disc reader says what is wrong with a CHD in words a player can act on,
// and refuses what is not a regular file before reading from it.
TEST(ChdReader, DiscReaderNamesTheProblem) {
    ScratchDir dir;
    // Builds a real disc step by step: a folder tree, an ISO of it, a raw BIN of 2352-byte
    // sectors, and from its frames the image. The steps depend on each other, so each is asserted.
    disctest::WriteSampleTree(dir / "tree");
    std::string log;
    ASSERT_TRUE(disctest::MakeIso(dir / "tree", dir / "s.iso", "", &log)) << log;
    ASSERT_TRUE(disctest::WriteBinFromIso(dir / "s.iso", dir / "s.bin"));
    chdtest::ChdWriterOptions opt;
    opt.hunk_frames = 2;
    const std::string good_path = dir / "good.chd";
    ASSERT_TRUE(chdtest::WriteCdChd(good_path, chdtest::FramesOfBin(chdtest::ReadFile(dir / "s.bin")), opt));
    const std::vector<uint8_t> good = chdtest::ReadFile(good_path);
    const Layout layout = LayoutOf(good);
    // Declared before the table because the expected messages contain this path, and each damaged
    // image must be written to exactly this name.
    const std::string path = dir / "bad.chd";

    // Like Mutation, but with the message texts as the expected result. Exactly one of the two
    // texts is filled in, and that decides whether the open or the first read has to fail.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
        std::string open_error;  // empty: opens, and reading hunk 0 fails with read_error
        std::string read_error;
    };
    // An unknown codec is named by its four bytes as text, with an unprintable byte shown as '?':
    // 0x01414243 is the byte 1 followed by "ABC", hence '?ABC'.
    const Case cases[] = {
        {"version 4", [](auto& v) { SetBe(v, 12, 4, 4); }, "CHD version 4 is not supported", ""},
        {"parent", [](auto& v) { v[110] = 0x5A; }, "CHD image needs a parent image", ""},
        {"codec", [](auto& v) { SetBe(v, 16, ChdTag('x', 'y', 'z', 'w'), 4); }, "unknown CHD codec 'xyzw'", ""},
        {"codec bytes", [](auto& v) { SetBe(v, 16, 0x01414243, 4); }, "unknown CHD codec '?ABC'", ""},
        {"cut", [&](auto& v) { v.resize(layout.first_hunk + 100); }, path + " is truncated", ""},
        {"map checksum", [&](auto& v) { v[layout.map + 11] ^= 1; }, path + " is not a valid CHD image", ""},
        {"hunk 0", [&](auto& v) { v[layout.first_hunk] ^= 0x01; }, "", "hunk 0 of " + path + " is damaged"},
        {"empty", [](auto& v) { v.clear(); }, path + " is empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> img = good;
        c.apply(img);
        ASSERT_TRUE(chdtest::WriteFile(path, img));
        VnDisc disc;
        const int opened = vn_disc_open(&disc, path.c_str());
        if (!c.open_error.empty()) {
            EXPECT_EQ(opened, 0);
            EXPECT_EQ(disc.error, c.open_error);
            // A refused open ends the case here, without a read or a vn_disc_close.
            continue;
        }
        // A damaged hunk doesn't stop the open, which looks at the header, metadata and map. The
        // damage comes to light in the read below, whose message names the hunk.
        ASSERT_EQ(opened, 1) << disc.error;
        uint8_t sector[2352];
        EXPECT_EQ(vn_disc_read_image(&disc, 0, sector, sizeof sector), 0);
        EXPECT_EQ(disc.error, c.read_error);
        vn_disc_close(&disc);
    }

    // A named pipe would block the open for ever; a folder is no image.
    const std::string fifo = dir / "pipe.chd";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Both paths must be refused with the same text and leave no stream behind. Were the pipe
    // opened for reading, the test would hang and not fail, as nothing ever writes to it.
    for (const std::string& p : {fifo, std::string(dir / "tree")}) {
        VnDisc disc;
        EXPECT_EQ(vn_disc_open(&disc, p.c_str()), 0);
        EXPECT_EQ(disc.error, p + " is not a regular file");
        EXPECT_EQ(disc.stream, nullptr);
    }

    // The details behind the texts.
    std::vector<uint8_t> v5 = good;
    SetBe(v5, 12, 7, 4);
    ASSERT_TRUE(chdtest::WriteFile(path, v5));
    File file(fopen(path.c_str(), "rb"));
    chd_file* raw = nullptr;
    // Starts at a value other than the expected 7, so the check below proves that the call stored
    // the version it found in the header.
    uint32_t detail = 1;
    EXPECT_EQ(chd_open_detail(file.get(), &raw, &detail), CHDERR_UNSUPPORTED_VERSION);
    EXPECT_EQ(detail, 7u);
    EXPECT_EQ(raw, nullptr);
}

// A loop of two metadata entries (the second pointing back to the first).
TEST(ChdReader, MetadataCycleOfTwoIsRefused) {
    ScratchDir dir;
    chdtest::ChdWriterOptions opt;
    const std::string path = dir / "m.chd";
    ASSERT_TRUE(chdtest::WriteCdChd(path, chdtest::FramesOfBin(chdtest::MakeRawBin(40, 2)), opt));
    std::vector<uint8_t> img = chdtest::ReadFile(path);
    const Layout l = LayoutOf(img);
    // Append a second entry that points back to the first, and chain to it.
    const size_t second = img.size();
    // Room for a 16-byte entry header and 4 bytes of data, filled with zeros.
    img.resize(img.size() + 16 + 4, 0);
    SetBe(img, second, CDROM_TRACK_METADATA_TAG, 4);
    // One 4-byte write covers the flags byte and the 24-bit length after it, giving flags 0 and
    // length 4.
    SetBe(img, second + 4, 4, 4);
    SetBe(img, second + 8, l.meta, 8);
    // Links the first entry to the new one. With the pointer back set just above, a walk of the
    // chain would go first, second, first and so on without end.
    SetBe(img, l.meta + 8, second, 8);
    ASSERT_TRUE(chdtest::WriteFile(path, img));
    // Starts as true so that the check below can pass only if OpenAndReadAll has cleared it.
    bool opened = true;
    EXPECT_EQ(OpenAndReadAll(path, &opened), CHDERR_INVALID_FILE);
    EXPECT_FALSE(opened);
    // Without the loop the second entry is found.
    SetBe(img, second + 8, 0, 8);
    // The counter-check: the same bytes with only the back pointer cleared must open, which shows
    // that the loop was the reason for the refusal and not an entry placed after the map.
    ASSERT_TRUE(chdtest::WriteFile(path, img));
    File file;
    Chd chd;
    ASSERT_EQ(OpenChd(path, &file, &chd), CHDERR_NONE);
    uint32_t len = 0;
    uint8_t data[8];
    // Index 0 is the first entry with this tag, although it is the second in the chain, so the
    // search has to follow the link past the first entry.
    EXPECT_EQ(chd_get_metadata(chd.get(), CDROM_TRACK_METADATA_TAG, 0, data, sizeof data, &len, nullptr, nullptr),
              CHDERR_NONE);
    EXPECT_EQ(len, 4u);
}

// Cutting an image anywhere loses its map (kept at the end), and every cut
// is refused on open.
TEST(ChdReader, EveryTruncationIsRefused) {
    ASSERT_TRUE(chdtest::HaveChdman()) << "chdman (mame-tools) is not installed: this test compares with it";
    ScratchDir dir;
    const std::string cue = chdtest::WriteBinAndCue(dir, "t", chdtest::MakeRawBin(301, 5));
    std::string log;
    ASSERT_TRUE(chdtest::MakeChd(cue, dir / "t.chd", "cdlz,cdzl,cdfl", 4896, &log)) << log;
    const std::vector<uint8_t> img = chdtest::ReadFile(dir / "t.chd");
    // Spreads at most 61 cuts over the file, from 0 bytes up to less than the full size. The + 1
    // keeps the step above zero for small files and limits the count: 610000 bytes give a step of
    // 10001 and 61 cuts.
    for (size_t cut = 0; cut < img.size(); cut += img.size() / 61 + 1) {
        ASSERT_TRUE(chdtest::WriteFile(dir / "cut.chd", img.data(), cut));
        bool opened = true;
        // Only the presence of an error is checked, because its kind depends on the place: a cut
        // inside the magic is an invalid file, a later one a truncated file.
        EXPECT_NE(OpenAndReadAll(dir / "cut.chd", &opened), CHDERR_NONE) << cut;
        EXPECT_FALSE(opened) << cut;
    }
}

// A map that takes hunks from a parent image is refused as needing one.
TEST(ChdReader, ParentReferencesInTheMapNeedAParent) {
    ScratchDir dir;
    chdtest::ChdWriterOptions opt;
    opt.hunk_frames = 2;
    // Makes the writer code the repeated hunks as references to a parent image, so
    // FramesWithRepeats is needed here: without repeats there would be nothing to refer to.
    opt.repeats_in_parent = true;
    ASSERT_TRUE(chdtest::WriteCdChd(dir / "p.chd", FramesWithRepeats(2), opt));
    bool opened = true;
    EXPECT_EQ(OpenAndReadAll(dir / "p.chd", &opened), CHDERR_REQUIRES_PARENT);
    EXPECT_FALSE(opened);
}

}  // namespace
