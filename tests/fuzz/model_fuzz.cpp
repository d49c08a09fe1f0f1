// Model data as the field binds it: the input (after a control byte) lies at
// the end of a buffer of exactly its size, at the address offset the control
// byte picks (a bank record may name any byte), and goes through the model
// check; a model the check passes is set up in a packet block of exactly the
// size the check gives, then relit, faded, retextured, ticked and looked up
// as the field does with its instances. Nothing may be read or written
// outside the data and the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <SDL2/SDL_log.h>

#include "boot/field/game_state.h"
#include "gpu_upload_sink.h"
#include "render/render_object.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;

void Quiet(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > kMaxInput) return 0;
    static bool once = [] {
        SDL_LogSetOutputFunction(Quiet, nullptr);
        fuzz::InstallUploadSink();
        return true;
    }();
    (void)once;
    // Control: bits 0-1 the address offset from 4-byte alignment, bit 2 the
    // draw slot, bit 3 a set-up without packets, bits 4-5 the id looked up.
    const uint8_t control = data[0];
    ++data;
    --size;
    const size_t shift = control & 0x3;
    // operator new gives at least 16-byte alignment.
    auto storage = std::make_unique<uint8_t[]>(shift + size);
    uint8_t* model = storage.get() + shift;
    std::memcpy(model, data, size);

    uint32_t block_bytes = 0;
    if (!Render_CheckModel(model, uint32_t(size), &block_bytes)) return 0;
    if (shift != 0) std::abort();  // the check must refuse data its records cannot sit at

    const int32_t saved_slot = g_ActiveDrawSlot;
    g_ActiveDrawSlot = (control >> 2) & 1;
    auto block = std::make_unique<uint8_t[]>(block_bytes ? block_bytes : 1);
    RenderObjectEntity obj{};
    void* textures = nullptr;
    const int32_t setup = (control & 0x8) ? 0 : 1;
    Render_SetupEntityPrims(&obj, model, block.get(), 704, 128, 0, 450, 1, &textures, setup);
    Render_InitPrimBlock(&obj, 960, 256, 0, 448);
    Render_SetEntityBlendMode(&obj, 1);
    Render_SetObjectTexturePage(&obj, 2);
    Render_FadeEntityColor(&obj, 1, 2, 3);
    Render_OffsetObjectTextureCoordinates(&obj, 1, 1, 1);
    obj.flags_9C |= 0x2;
    Render_ColorEntity(&obj);
    Render_TickObject(&obj);
    int32_t out[3];
    Render_FindAnimEntry(&obj, (control >> 4) & 3, out);
    g_ActiveDrawSlot = saved_slot;
    return 0;
}
