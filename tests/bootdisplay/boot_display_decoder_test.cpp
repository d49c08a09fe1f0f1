// Pictures through the real bitstream decoder: a version-2 picture whose
// blocks carry only their DC value, built bit by bit, shows as a flat
// picture; the same picture cut short by the block's end fails the scene.
#include <set>

#include "boot_display_fixture.h"
#include "mdec_diag/mdec_diag.h"

namespace bootdisplay {
namespace {

// Picture words: size 480, 0x3800, scale 1, version 2, then per block 10
// bits of DC and the end of block "10"; the end code 0x1FF closes the frame.
std::vector<uint16_t> DcOnlyPicture(uint32_t level) {
    std::vector<uint16_t> out = {480, 0x3800, 1, 2};
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = acc << 1 | ((value >> i) & 1);
            if (++bits == 16) {
                out.push_back(uint16_t(acc));
                acc = 0;
                bits = 0;
            }
        }
    };
    for (int b = 0; b < 480; ++b) {
        put((b % 6) >= 2 ? level : 0, 10);
        put(0b10, 2);
    }
    put(0x1FF, 10);
    while (bits != 0) put(0, 1);
    put(0, 16);
    return out;
}

class DecoderTest : public BootDisplayTest {
protected:
    void SetUp() override {
        BootDisplayTest::SetUp();
        g_BootDisplayDecodeBitstream = DecDCTvlc2Sized;
    }
    // Puts the first `keep_bytes` of picture 0 at the very end of the block.
    void PlacePicture(const std::vector<uint16_t>& words, uint32_t block_bytes, uint32_t keep_bytes) {
        SetSceneBytes(block_bytes);
        const uint32_t at = block_bytes - keep_bytes;
        std::memcpy(g_load + at, words.data(), keep_bytes);
        g_BootDisplayCreditImages[0] = g_load + at;
    }
};

TEST_F(DecoderTest, ADcOnlyPictureShowsFlat) {
    const std::vector<uint16_t> picture = DcOnlyPicture(40);
    PlacePicture(picture, 0x20000, uint32_t(picture.size() * 2));
    g_GameStateBlock.flags = 0x10000;
    SetLines(std::vector<std::string>(40, "Xy"));
    // The picture in the other canvas once it is up (the scene's end
    // clears video memory).
    std::vector<uint16_t> v;
    frame_hook_ = [&] {
        if (v.empty() && g_BootDisplayState == 5) v = Vram(512 + 120, 256 + 52, 240, 120);
    };
    // Before frame 450, when the next picture (a stub here) would start.
    stop_after_ = 29;
    EXPECT_EQ(BootDisplay_RunDisplay(), 0);
    ASSERT_FALSE(v.empty());
    std::vector<uint32_t> flat(1 + 480);
    WriteFlatRunLength(flat.data(), 40);
    std::vector<uint32_t> pixels(15360);
    DecDCTReset(1);
    DecDCTin(flat.data(), 1);
    DecDCTout(pixels.data(), 15360);
    const uint16_t want = reinterpret_cast<const uint16_t*>(pixels.data())[0];
    // A grey of equal bytes: every unit the same.
    EXPECT_EQ(std::set<uint16_t>(v.begin(), v.end()), std::set<uint16_t>{want});
}

TEST_F(DecoderTest, APictureCutShortByTheBlocksEndFails) {
    const std::vector<uint16_t> picture = DcOnlyPicture(40);
    for (uint32_t keep : {uint32_t(picture.size() * 2 - 4), 200u, 16u}) {
        BootDisplay_ResetForTest();
        PlacePicture(picture, 0x20000, keep);
        g_GameStateBlock.flags = 0x10000;
        SetLines(std::vector<std::string>(40, "Xy"));
        frames_ = 0;
        stop_after_ = 60;
        EXPECT_EQ(BootDisplay_RunDisplay(), -3) << keep;
    }
}

}  // namespace
}  // namespace bootdisplay
