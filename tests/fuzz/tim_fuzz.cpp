// TIM files, image-record blocks and TIM offset tables as the program uploads
// them: the input (after a control byte) lies in a heap buffer of exactly its
// size, at an even or odd address, and goes through Asset_LoadTimImage,
// Draw_LoadBlockTims or Draw_LoadTimTable with its true length. Every upload's
// pixels are read (gpu_upload_sink.h), so a rectangle larger than its bytes is
// seen. The TIM accessors must answer for the same files the upload takes and
// point inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <SDL2/SDL_log.h>

#include "asset/tim.h"
#include "draw/image_upload.h"
#include "libgpu/libgpu.h"
#include "gpu_upload_sink.h"

namespace {

constexpr size_t kMaxInput = 256 * 1024;

void Require(bool ok) {
    if (!ok) std::abort();
}

// Refusals log one line each; a campaign runs millions of inputs.
void Quiet(void*, int, SDL_LogPriority, const char*) {}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    SDL_LogSetOutputFunction(Quiet, nullptr);
    fuzz::InstallUploadSink();
}

bool Inside(const uint8_t* file, size_t size, const void* p, size_t bytes) {
    const auto* q = static_cast<const uint8_t*>(p);
    return q >= file && q <= file + size && bytes <= size_t(file + size - q);
}

// The accessors answer exactly for the TIMs the upload takes (`pixels` null
// for a refused one), and what they give lies inside the file.
void CheckAccessors(uint8_t* file, size_t size, const uint8_t* pixels) {
    const uint32_t bytes = uint32_t(size);
    RECT r;
    const bool taken = pixels != nullptr;
    Require(Asset_GetTimImageRect(file, bytes, &r) == taken);
    Require(Asset_GetTimImagePixels(file, bytes) == pixels);
    if (!taken) {
        Require(!Asset_GetTimClutRect(file, bytes, &r));
        Require(Asset_GetTimClutPixels(file, bytes) == nullptr);
        return;
    }
    Require(Inside(file, size, pixels, size_t(uint16_t(r.w)) * uint16_t(r.h) * 2));
    if (Asset_GetTimClutRect(file, bytes, &r)) {
        const uint8_t* clut = Asset_GetTimClutPixels(file, bytes);
        Require(clut != nullptr);
        Require(Inside(file, size, clut, size_t(uint16_t(r.w)) * uint16_t(r.h) * 2));
    } else {
        Require(Asset_GetTimClutPixels(file, bytes) == nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > kMaxInput) return 0;
    Setup();
    // Control: bits 0-1 the form, bit 2 an odd address; byte 1 and 2 the
    // number of table entries to upload.
    const uint8_t control = data[0];
    const int32_t count = (data[1] | data[2] << 8) % 300;
    data += 3;
    size -= 3;
    const size_t shift = (control & 0x4) ? 1 : 0;
    std::vector<uint8_t> storage(shift + size);
    if (size) std::memcpy(storage.data() + shift, data, size);
    uint8_t* bytes = storage.data() + shift;

    switch (control & 0x3) {
    case 0:
    case 3:
        CheckAccessors(bytes, size, Asset_LoadTimImage(bytes, uint32_t(size)));
        break;
    case 1:
        Draw_LoadBlockTims(bytes, uint32_t(size));
        break;
    case 2:
        Draw_LoadTimTable(bytes, count, uint32_t(size));
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* tim = Draw_GetTimTableEntry(bytes, i, uint32_t(size));
            if (tim) Require(Inside(bytes, size, tim, 0) && tim != bytes + size);
        }
        break;
    }
    return 0;
}
