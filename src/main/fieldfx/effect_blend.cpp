// Blending an effect packet into the picture, and the saturating colour scale
// effects brighten their colours with.
#include <cstdint>

#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_packets.h"
#include "libgpu/libgpu.h"

void FieldFx_LinkBlendedPacket(OT_TYPE* entry, void* packet, int32_t mode) {
    if (entry == nullptr) return;
    if (mode == kFieldFxOpaque) {
        if (packet != nullptr) AddPrim(entry, packet);
        return;
    }
    // The draw-mode packet comes from the frame's buffer only now; when it
    // no longer fits, the packet is dropped rather than drawn with whatever
    // blend rate happens to be in force.
    auto* page = reinterpret_cast<DR_TPAGE*>(FieldFx_ReservePackets(static_cast<int32_t>(sizeof(DR_TPAGE))));
    if (page == nullptr) return;
    SetDrawTPage(page, 0, 1, GetTPage(0, mode & 3, 0, 0));
    if (packet != nullptr) {
        SetSemiTrans(packet, 1);
        AddPrim(entry, packet);
    }
    // Linked last, so it is drawn first and sets the rate for the packet.
    AddPrim(entry, page);
}

void FieldFx_ScaleColor(int32_t scale, const RenderColor* src, RenderColor* dst) {
    if (dst == nullptr) return;
    const RenderColor from = src != nullptr ? *src : RenderColor{0, 0, 0};
    auto channel = [scale](uint8_t c) {
        const int32_t product = c * scale;
        return static_cast<uint8_t>(product >= 32768 ? 255 : product / 128);
    };
    dst->r = channel(from.r);
    dst->g = channel(from.g);
    dst->b = channel(from.b);
}
