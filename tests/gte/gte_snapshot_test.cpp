// The coprocessor snapshot record: layout, round trip, and refusal of
// malformed records without touching the registers.
#include <gtest/gtest.h>

#include <cstring>

#include "gte_state.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"

namespace {

// The tests capture the register file into an 874-byte record, read its fields at fixed byte
// offsets, and restore it over a changed state. Capture, validation and restore report 0 on
// success and -1 on refusal, and a refused restore must leave the registers as they were. The
// state is global and some tests push matrices or switch precise geometry on, so it is reset after
// each test as well as before.
class GteSnapshot : public ::testing::Test {
protected:
    void SetUp() override { gte_test::ResetAll(); }
    void TearDown() override { gte_test::ResetAll(); }
};

// Bytes promote to int, so the top one is cast first: shifting a value of 0x80 or more left by 24
// would not fit in a signed int. There is no bounds check; the caller keeps at + 3 inside the
// vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

TEST_F(GteSnapshot, CaptureNeedsRoomForTheWholeRecord) {
    // The matrix stack starts at byte 234 and has 20 slots of 32 bytes: 234 + 20 * 32 = 874.
    EXPECT_EQ(Lumo_GteNumericStateBytes(), 874u);
    std::vector<uint8_t> b(874);
    EXPECT_EQ(Lumo_GteCaptureNumericState(b.data(), 873), -1);
    EXPECT_EQ(Lumo_GteCaptureNumericState(nullptr, 874), -1);
    ASSERT_EQ(Lumo_GteCaptureNumericState(b.data(), b.size()), 0);
    EXPECT_EQ(Lumo_GteValidateNumericState(b.data(), b.size()), 0);
    EXPECT_EQ(std::memcmp(b.data(), "VNGTE001", 8), 0);
}

TEST_F(GteSnapshot, FieldsSitAtTheirOffsets) {
    gte_v1 = {0x0102, -2, 3, 0x0405};
    Lumo_GteDataWrite(6, 0xC4C3C2C1);
    Lumo_GteDataWrite(7, 0xBEEF);
    Lumo_GteDataWrite(8, 0x1234);
    Lumo_GteDataWrite(12, 0x00220011);
    Lumo_GteDataWrite(15, 0x00440033);
    Lumo_GteDataWrite(19, 0x5566);
    Lumo_GteDataWrite(24, 0x80000001);
    Lumo_GteDataWrite(27, 0x7FFFFFFE);
    Lumo_GteDataWrite(20, 0x0A0B0C0D);
    Lumo_GteDataWrite(23, 0x11223344);
    // The value has 16 leading zeros, so this also sets the LZCR field expected at offset 106.
    Lumo_GteDataWrite(30, 0x0000FFFF);
    Lumo_GteCtrlWrite(0, 0xFFFE0007);  // RT11 = 7, RT12 = -2
    Lumo_GteCtrlWrite(5, 0xA0000000);
    Lumo_GteCtrlWrite(15, 0x30);        // BBK
    Lumo_GteCtrlWrite(20, 0x8001);      // LB3
    Lumo_GteCtrlWrite(24, 0x00A08000);  // 160.5 in 16.16
    Lumo_GteCtrlWrite(25, 0xFF900000);  // -112
    Lumo_GteCtrlWrite(26, 0x1F0);
    Lumo_GteCtrlWrite(27, 0xF000);
    Lumo_GteCtrlWrite(28, 0x01400000);
    Lumo_GteCtrlWrite(29, 341);
    Lumo_GteCtrlWrite(30, 0xFFFF);
    Lumo_GteCtrlWrite(31, 0x80040000);
    gte_m.t[2] = 1;
    // Two pushes make the depth 2 and fill the first two stack slots with the current matrix. The
    // third slot keeps the zeros from ResetAll.
    PushMatrix();
    PushMatrix();
    const auto b = gte_test::Snapshot();

    struct Field {
        size_t at;
        int bytes;
        uint32_t value;
    };
    // Each matrix record takes 32 bytes: nine halfwords, two zero bytes at +18, then three 32-bit
    // translations from +20, so t[2] is at +28 and the last element at +16. The three matrices
    // start at 110, 142 and 174. Screen offsets are stored as whole signed pixels, so 160.5
    // appears as 160 and -112 as 0xFFFFFF90.
    const Field fields[] = {
        {16, 2, 0x0102}, {18, 2, 0xFFFE}, {22, 2, 0x0405},  // V1 with its pad
        {32, 4, 0xC4C3C2C1}, {36, 2, 0xBEEF}, {38, 2, 0x1234},
        {46, 2, 0x0011}, {48, 2, 0x0022}, {58, 2, 0x0033}, {60, 2, 0x0044}, {68, 2, 0x5566},
        {70, 4, 0x80000001}, {82, 4, 0x7FFFFFFE}, {86, 4, 0x0A0B0C0D}, {98, 4, 0x11223344},
        {102, 4, 0x0000FFFF}, {106, 4, 16},
        {110, 2, 7}, {112, 2, 0xFFFE}, {128, 2, 0}, {130, 4, 0xA0000000}, {138, 4, 1},
        {142 + 28, 4, 0x30}, {174 + 16, 2, 0x8001},
        {206, 4, 160}, {210, 4, 0xFFFFFF90}, {214, 2, 0x1F0}, {216, 2, 0xF000}, {218, 4, 0x01400000},
        {222, 2, 341}, {224, 2, 0xFFFF}, {226, 4, 0x80040000}, {230, 4, 2},
        {234, 2, 7}, {234 + 28, 4, 1}, {234 + 32 + 28, 4, 1}, {234 + 64 + 28, 4, 0},
    };
    for (const Field& f : fields) {
        const uint32_t got = f.bytes == 2 ? Le16(b, f.at) : Le32(b, f.at);
        EXPECT_EQ(got, f.value) << "offset " << f.at;
    }
}

TEST_F(GteSnapshot, RestoreBringsBackEveryRegisterAndTheStack) {
    std::mt19937 rng(12);
    gte_test::RandomState(rng);
    // The pad and FLAG are set by hand because RandomState writes neither.
    gte_v2.pad = 0x77;
    Lumo_GteCtrlWrite(31, 0x12345);
    // Each pushed matrix has its own t[0], 0 to 4, so the pop after the restore must bring back 4,
    // the last one pushed.
    for (int i = 0; i < 5; ++i) {
        gte_m.t[0] = i;
        PushMatrix();
    }
    gte_lzcr = 3;  // not what LZCS gives: restored as stored
    const auto captured = gte_test::Snapshot();

    // Everything is now disturbed: new registers, one matrix popped, and a transformed vertex
    // recorded by precise geometry. The check that the vertex exists makes its absence after the
    // restore meaningful.
    Lumo_PgxpSetActive(1);
    gte_test::RandomState(rng);
    Lumo_GteRtps();
    PopMatrix();
    float x, y, w;
    ASSERT_EQ(Lumo_GteGetLastPgxpVertex(&x, &y, &w), 1);
    // Read just before the restore, so the later check proves that the restore advances the
    // generation by exactly one.
    const uint32_t gen = pgxp_frame_gen;

    ASSERT_EQ(Lumo_GteRestoreNumericState(captured.data(), captured.size()), 0);
    // The whole record is compared before the pop below, which changes both the matrix and the
    // depth.
    EXPECT_EQ(gte_test::Snapshot(), captured);
    EXPECT_EQ(gte_v2.pad, 0x77);
    EXPECT_EQ(gte_lzcr, 3u);
    EXPECT_EQ(gte_flag, 0x12345u);
    EXPECT_EQ(s_matrixStackDepth, 5);
    PopMatrix();
    EXPECT_EQ(gte_m.t[0], 4);
    EXPECT_EQ(Lumo_GteGetLastPgxpVertex(&x, &y, &w), 0) << "precise geometry starts afresh";
    EXPECT_EQ(pgxp_frame_gen, gen + 1);
}

TEST_F(GteSnapshot, OffsetRestoresItsWholePixels) {
    // This is 160.75. Rounding would give 161, so the expected 160 shows that the fraction is
    // dropped.
    Lumo_GteCtrlWrite(24, 0x00A0C000);
    const auto b = gte_test::Snapshot();
    Lumo_GteCtrlWrite(24, 0);
    ASSERT_EQ(Lumo_GteRestoreNumericState(b.data(), b.size()), 0);
    EXPECT_EQ(gte_ofx, 160);
    EXPECT_EQ(Lumo_GteCtrlRead(24), 0x00A00000u);
}

TEST_F(GteSnapshot, MalformedRecordsAreRefusedAndChangeNothing) {
    std::mt19937 rng(13);
    gte_test::RandomState(rng);
    const auto good = gte_test::Snapshot();
    struct Case {
        const char* what;
        size_t size;
        size_t at;  // byte to change, or SIZE_MAX
        uint8_t value;
    };
    // Byte 7 is the last character of the magic. A 1 in byte 233 makes the depth 0x01000000, so
    // all four bytes must be examined. The good record has depth 0, so the last case shows that
    // zero bytes are checked even in stack slots not in use.
    const Case cases[] = {
        {"873 bytes", 873, SIZE_MAX, 0},
        {"875 bytes", 875, SIZE_MAX, 0},
        {"magic", 874, 7, '2'},
        {"depth 21", 874, 230, 21},
        {"depth above 20 in a high byte", 874, 233, 1},
        {"rotation record's zero bytes", 874, 110 + 18, 1},
        {"light-colour record's zero bytes", 874, 174 + 19, 0x80},
        {"last stack record's zero bytes", 874, 234 + 19 * 32 + 18, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        // The buffer really has the stated size; growing it to 875 appends a zero byte.
        bad.resize(c.size);
        if (c.at != SIZE_MAX) bad[c.at] = c.value;
        // Registers of another state, which a refused restore must keep.
        gte_test::RandomState(rng);
        const auto before = gte_test::Snapshot();
        EXPECT_EQ(Lumo_GteValidateNumericState(bad.data(), bad.size()), -1);
        EXPECT_EQ(Lumo_GteRestoreNumericState(bad.data(), bad.size()), -1);
        EXPECT_EQ(gte_test::Snapshot(), before);
    }
    EXPECT_EQ(Lumo_GteValidateNumericState(nullptr, 874), -1);
    EXPECT_EQ(Lumo_GteRestoreNumericState(nullptr, 874), -1);
    std::vector<uint8_t> full = good;
    // 20 is the highest depth accepted, one below the refused 21.
    full[230] = 20;
    EXPECT_EQ(Lumo_GteValidateNumericState(full.data(), full.size()), 0) << "a full stack is fine";
}

}  // namespace
