// Model decoding of room blobs and player banks, as they come from a disc or
// a downloaded pack. Input: a control byte (bit 0: decode as the player), the
// model slot, then the data blob, which is also handed over as the texture
// blob (its picture table is read from the same bytes).
//
// What must hold: a decoded model keeps every face's used corners below the
// vertex count, 1 to 128 parts, a copied animation row of at most 65536
// bytes; its frames read at any frame number, and it fits and renders into a
// small picture without reading outside what it owns.
//
// Seeds: tests/modhost/model_fixtures.py --fuzz-seeds tests/fuzz/corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/vn_model.h"
#include "host/vn_model_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool player = (data[0] & 1) != 0;
    const int slot = data[1];
    // A copy of its own size, so the sanitizer sees any read past its end.
    std::vector<uint8_t> blob(data + 2, data + size);
    VnRoomBlobs blobs{};
    blobs.data = blob.data();
    blobs.data_size = static_cast<uint32_t>(blob.size());
    blobs.texture = blob.data();
    blobs.texture_size = static_cast<uint32_t>(blob.size());
    VnModel m{};
    const int ok = player ? vn_model_decode_player(&blobs, &m) : vn_model_decode(&blobs, slot, &m);
    if (!ok) {
        if (m.part != nullptr || m.vram != nullptr || m.anim != nullptr) std::abort();
        return 0;
    }
    if (m.parts < 1 || m.parts > 128 || m.verts < 1) std::abort();
    if (m.anim_size > VN_ANIM_ROW_MAX || (m.anim == nullptr) != (m.anim_size == 0)) std::abort();
    for (int i = 0; i < m.faces; ++i) {
        const int corners = m.face[i].quad ? 4 : 3;
        for (int k = 0; k < corners; ++k)
            if (m.face[i].v[k] >= m.verts) std::abort();
    }
    std::vector<uint16_t> angles(3 * static_cast<size_t>(m.parts));
    int t[3];
    for (int frame : {-1, 0, 1, vn_model_frames(&m), 100000})
        vn_model_frame(&m, frame, t, reinterpret_cast<uint16_t(*)[3]>(angles.data()));
    VnViewFit fit{};
    if (vn_model_fit(&m, &fit)) {
        std::vector<uint8_t> px(4 * 24 * 16);
        VnImage image{0, 0, px.data()};
        const VnView view{24, 16, data[0] * 37, data[1], data[0] >> 7, VN_SILHOUETTE_RGB};
        vn_model_render(&m, &fit, &view, &image);
    }
    vn_model_free(&m);
    return 0;
}
