// The title data in the shared load buffer, checked before anything reads
// it: every offset and size comes from the disc, and the title copies the
// picture, blends the node images and uploads the logo's blocks by them.
#include <cstring>

#include "boot/field/game_state.h"
#include "menu_memcard/title_screen.h"

namespace {

// The images found usable by the last check (null: unusable or unchecked),
// and whether the preset table lies inside the loaded bytes.
const MemcardImage* s_images[kTitleImageCount];
bool s_presets_loaded = false;

// The EX row's blender unrolls a picture of exactly this size.
constexpr int kExRowKind = 6;
constexpr int kExRowWidth = 84;
constexpr int kExRowHeight = 24;

// Presets read: image indexes 0 to 7.
constexpr size_t kPresetEntriesRead = 8;

int32_t ReadS32(const uint8_t* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// `length` bytes at `at` (a position in the load buffer, possibly negative
// or huge when it comes from the disc) lie inside the loaded bytes.
bool Inside(int64_t at, int64_t length, size_t loaded) {
    return at >= 0 && length >= 0 && at <= int64_t(loaded) && length <= int64_t(loaded) - at;
}

// The position of image `index` in the buffer, as the offsets table gives it.
int64_t ImageAt(int index) {
    return int64_t(kTitleDataBase) +
           ReadS32(g_StrFileDirBuffer + kTitleDataBase + kTitleImageOffsets + size_t(index) * 4);
}

// An image of the offsets table (0-7): its header, and its pixels as its
// size gives them, inside the loaded bytes.
const MemcardImage* CheckImage(int index, size_t loaded) {
    const int64_t at = ImageAt(index);
    if (!Inside(at, int64_t(sizeof(MemcardImage)), loaded)) return nullptr;
    int16_t width_units, height;
    std::memcpy(&width_units, g_StrFileDirBuffer + at + 16, 2);
    std::memcpy(&height, g_StrFileDirBuffer + at + 18, 2);
    if (width_units < 0 || height < 0) return nullptr;
    const int64_t width = int64_t(width_units) * 2 / 3;
    if (index == 0 && (width != kTitlePictureWidth || height != kTitlePictureHeight)) return nullptr;
    if (index == kExRowKind && (width != kExRowWidth || height != kExRowHeight)) return nullptr;
    if (!Inside(at + int64_t(sizeof(MemcardImage)), width * 3 * height, loaded)) return nullptr;
    return reinterpret_cast<const MemcardImage*>(g_StrFileDirBuffer + at);
}

// One block of the logo TIM at `at`: a 4-byte length (the whole block), a
// RECT and its 16-bit data. The position after it, or -1.
int64_t CheckTimBlock(int64_t at, size_t loaded) {
    if (!Inside(at, 12, loaded)) return -1;
    const uint8_t* block = g_StrFileDirBuffer + at;
    uint32_t length;
    std::memcpy(&length, block, 4);
    int16_t rect[4];
    std::memcpy(rect, block + 4, 8);
    if (length < 12 || !Inside(at, int64_t(length), loaded)) return -1;
    if (rect[2] < 0 || rect[3] < 0) return -1;
    if (int64_t(rect[2]) * rect[3] * 2 > int64_t(length) - 12) return -1;
    return at + int64_t(length);
}

const MemcardImage* CheckLogo(size_t loaded) {
    const int64_t at = ImageAt(8);
    if (!Inside(at, 8, loaded)) return nullptr;
    const int64_t palette_end = CheckTimBlock(at + 8, loaded);
    if (palette_end < 0 || CheckTimBlock(palette_end, loaded) < 0) return nullptr;
    return reinterpret_cast<const MemcardImage*>(g_StrFileDirBuffer + at);
}

}  // namespace

int MenuCard_ValidateTitleData(size_t loaded_bytes) {
    for (const MemcardImage*& image : s_images) image = nullptr;
    s_presets_loaded = false;
    if (g_StrFileDirBuffer == nullptr) return 0;
    const size_t loaded = loaded_bytes < kStrFileDirBytes ? loaded_bytes : kStrFileDirBytes;
    s_presets_loaded =
        Inside(int64_t(kTitleDataBase + kTitlePresetTable), int64_t(kPresetEntriesRead * sizeof(MemcardImagePreset)),
               loaded);
    if (!Inside(int64_t(kTitleDataBase + kTitleImageOffsets), kTitleImageCount * 4, loaded)) return 0;
    int all = s_presets_loaded ? 1 : 0;
    for (int index = 0; index < kTitleImageCount; ++index) {
        s_images[index] = index == 8 ? CheckLogo(loaded) : CheckImage(index, loaded);
        if (s_images[index] == nullptr) all = 0;
    }
    return all;
}

const MemcardImage* MenuCard_TitleImage(int32_t index) {
    if (index < 0 || index >= kTitleImageCount) return nullptr;
    return s_images[index];
}

const MemcardImagePreset* MenuCard_TitlePreset(int32_t index) {
    if (!s_presets_loaded || index < 0 || size_t(index) >= kPresetEntriesRead) return nullptr;
    return reinterpret_cast<const MemcardImagePreset*>(g_StrFileDirBuffer + kTitleDataBase + kTitlePresetTable +
                                                       size_t(index) * sizeof(MemcardImagePreset));
}
