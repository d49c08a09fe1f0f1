// The extent of an animation block: walked channel by channel, as the
// decoders walk it, reading only inside the bytes given.
#include <cstring>

#include "anim/anim.h"

namespace {

constexpr uint64_t kHeadBytes = sizeof(RenderAnimationDataHeader);
constexpr uint64_t kConstantChannelBytes = 4;

// Bytes of the channel at `offset`, or 0 when its marker lies past the end.
// A 16-bit channel is marked by a non-zero first short, a byte angle channel
// by a non-zero first byte; an unmarked channel holds one sample per frame.
uint64_t ChannelBytes(const uint8_t* p, uint64_t offset, uint64_t bytes, bool byte_angles, int32_t frame_count) {
    if (byte_angles) {
        if (offset + 1 > bytes) return 0;
        return p[offset] != 0 ? kConstantChannelBytes : uint64_t(frame_count / 4 + 1) * 4;
    }
    if (offset + 2 > bytes) return 0;
    int16_t marker;
    std::memcpy(&marker, p + offset, sizeof marker);
    return marker != 0 ? kConstantChannelBytes : uint64_t(frame_count / 2 + 1) * 4;
}

}  // namespace

uint32_t Anim_CheckData(const void* data, uint64_t bytes) {
    if (data == nullptr || bytes < kHeadBytes) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    RenderAnimationDataHeader head;
    std::memcpy(&head, p, sizeof head);
    const bool byte_angles = (head.encoding_flags & 3) != 2;
    const int32_t frame_count = head.frame_count;
    uint64_t at = kHeadBytes;
    const int channels = 3 + 3 * (int(head.last_bone_index) + 1);
    for (int c = 0; c < channels; ++c) {
        const uint64_t length = ChannelBytes(p, at, bytes, c >= 3 && byte_angles, frame_count);
        if (length == 0 || length > bytes - at) return 0;
        at += length;
    }
    return static_cast<uint32_t>(at);
}
