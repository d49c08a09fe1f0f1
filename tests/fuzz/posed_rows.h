// The animation rows a loader took, held to the loader's promise: each row's
// whole animation lies inside the block it came from, and posing it at its
// first and last frames on a model of the most bones a model can have reads
// nothing else (the sanitizers watch the reads).
#pragma once

#include <cstdint>
#include <memory>

#include "anim/anim.h"
#include "render/render_object.h"

namespace fuzz {

// True when `row` (null: nothing taken) holds a whole animation inside
// [block, block + bytes); the row is then posed.
inline bool RowHoldsItsAnimation(const void* row, const void* block, uint64_t bytes) {
    if (row == nullptr) return true;
    const auto* p = static_cast<const uint8_t*>(row);
    const auto* base = static_cast<const uint8_t*>(block);
    if (base == nullptr || p < base || uint64_t(p - base) >= bytes) return false;
    const uint64_t left = bytes - uint64_t(p - base);
    if (Anim_CheckData(p, left) == 0) return false;
    static RenderObjectHeader header = [] {
        RenderObjectHeader h{};
        h.part_count = 255;
        return h;
    }();
    static std::unique_ptr<RenderMatrix[]> matrices(new RenderMatrix[255]());
    RenderObjectEntity object{};
    object.header = &header;
    object.matrices = matrices.get();
    Anim_BuildRotationMatrices(&object, const_cast<uint8_t*>(p), 0);
    Anim_BuildRotationMatrices(&object, const_cast<uint8_t*>(p), 254);
    return true;
}

}  // namespace fuzz
