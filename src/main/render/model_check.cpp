// The model data check: model data comes from the game data unchecked, and
// set-up trusts every count and index in it, so data is checked once before
// it is bound. The check reads only inside [model, model + bytes) and logs
// nothing (the caller gives one warning for a refused model).
#include <cstdint>
#include <cstring>

#include "render/render_object.h"

namespace {

// Bytes of the packet block one primitive of each class takes (its packets
// for both draw buffers).
constexpr uint64_t kPairBytes[4] = {128, 112, 96, 80};
// Corners each class uses, in descriptor order (0x34, 0x28, 0x24, 0x1C).
constexpr int kCorners[4] = {4, 3, 4, 3};

constexpr uint64_t kHeaderBytes = sizeof(RenderObjectHeader);
constexpr uint64_t kPartBytes = sizeof(RenderObjectPart);
constexpr uint64_t kVecBytes = sizeof(RenderVec3s);
constexpr uint64_t kDescriptorBytes = sizeof(RenderPrimitiveDescriptor);
constexpr uint64_t kSection14Bytes = 16;

template <class T>
T ReadAt(const uint8_t* base, uint64_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof value);
    return value;
}

}  // namespace

int32_t Render_CheckModel(const void* model, uint32_t bytes, uint32_t* block_bytes) {
    if (model == nullptr || bytes < kHeaderBytes) return 0;
    // Set-up reads the header, parts and vertices in place, as the records
    // they are: data at an address those records cannot have (a bank record
    // may name any byte offset) is not bound.
    if (reinterpret_cast<uintptr_t>(model) % alignof(RenderObjectPart) != 0) return 0;
    const auto* base = static_cast<const uint8_t*>(model);
    const auto header = ReadAt<RenderObjectHeader>(base, 0);
    const uint64_t parts = header.part_count;
    const uint64_t vertices = header.vertex_count;
    const uint64_t counts[4] = {header.packet34_count, header.packet28_count, header.packet24_count,
                                header.packet1c_count};
    const uint64_t prims = counts[0] + counts[1] + counts[2] + counts[3];

    const uint64_t parts_at = kHeaderBytes;
    const uint64_t vertices_at = parts_at + parts * kPartBytes;
    const uint64_t colours_at = vertices_at + vertices * kVecBytes;
    const uint64_t descriptors_at = colours_at + vertices * 4;
    const uint64_t section14_at = descriptors_at + prims * kDescriptorBytes;
    const uint64_t bounds_at = section14_at + kSection14Bytes;
    const uint64_t origin_at = bounds_at + parts * 2 * kVecBytes;
    const uint64_t commands_at = origin_at + kVecBytes;
    const uint64_t textures_at = commands_at + (uint64_t(header.matrix_command_bytes) + 3) / 4 * 4;
    const uint64_t end = textures_at + counts[0] * 16 + counts[1] * 12;
    if (end > bytes) return 0;

    if (parts == 0 && vertices != 0) return 0;
    if (parts > 0 && header.anchor_matrix_index >= parts) return 0;

    uint64_t qualifying = 0;
    for (uint64_t p = 0; p < parts; ++p) {
        const auto part = ReadAt<RenderObjectPart>(base, parts_at + p * kPartBytes);
        if (uint64_t(part.vertex_start) + part.vertex_count > vertices) return 0;
        const auto second = ReadAt<RenderVec3s>(base, bounds_at + (p * 2 + 1) * kVecBytes);
        if (part.visible == 1 && second.pad >= 0) ++qualifying;
    }
    if (qualifying > header.animation_entry_count) return 0;

    uint64_t at = descriptors_at;
    for (int cls = 0; cls < 4; ++cls) {
        for (uint64_t i = 0; i < counts[cls]; ++i, at += kDescriptorBytes) {
            const auto d = ReadAt<RenderPrimitiveDescriptor>(base, at);
            for (int c = 0; c < kCorners[cls]; ++c) {
                if (d.lookup_indices[c] >= vertices) return 0;
            }
        }
    }

    // The command list writes one matrix per part index it names, in order:
    // more outputs than parts would write past the instance's matrices, and a
    // pop needs a push before it.
    uint64_t depth = 0, outputs = 0;
    for (uint64_t i = 0; i < header.matrix_command_bytes; ++i) {
        const auto command = ReadAt<int8_t>(base, commands_at + i);
        if (command == -1) {
            ++depth;
        } else if (command == -2) {
            if (depth == 0) return 0;
            --depth;
        } else if (command < 0 || uint64_t(command) >= parts || ++outputs > parts) {
            return 0;
        }
    }

    if (block_bytes != nullptr) {
        uint64_t total = uint64_t(header.animation_entry_count) * sizeof(RenderAnimationLookupEntry) +
                         parts * sizeof(RenderMatrix);
        for (int cls = 0; cls < 4; ++cls) total += counts[cls] * kPairBytes[cls];
        *block_bytes = static_cast<uint32_t>(total);
    }
    return 1;
}
