// Bone animation: a model's local bone matrices for one frame of an
// animation block, with the scripts' per-bone angle overrides.
#pragma once

#include <cstdint>

#include "libgte/libgte.h"
#include "render/render_object.h"

// The head of an animation block; channels follow: three root-translation
// channels, then three angle channels (x, y, z) for each bone 0 ..
// last_bone_index.
struct RenderAnimationDataHeader {
    uint8_t encoding_flags;  // low two bits 2: 12-bit shorts; else bytes of 1/256 turn
    uint8_t last_bone_index;
    uint8_t frame_count;
    uint8_t reserved03;
    uint16_t object_value74, object_value76, object_value78;  // hit-body offset
    uint16_t object_value7c;                                  // hit-body radius
};
static_assert(sizeof(RenderAnimationDataHeader) == 12);

// The decoded angles of the last pose, per bone.
inline constexpr int kAnimMaxBones = 256;
extern SVECTOR g_AnimBoneAngles[kAnimMaxBones];

// The two decoders (Anim_BuildRotationMatrices picks one): root translation
// into matrix 0, each bone's angles into g_AnimBoneAngles and its rotation
// with the precise copy.
void Anim_DecodeBoneRotationsByte(RenderObjectEntity* object, const void* data, int32_t frame);
void Anim_DecodeBoneRotationsShort(RenderObjectEntity* object, const void* data, int32_t frame);

// The bytes an animation block takes (its head and every channel of the
// root and of bones 0 .. last_bone_index), or 0 when they do not all lie in
// the `bytes` bytes at `data`. Blocks come from the disc at offsets its
// records give: a loader takes a block only when this is non-zero, so that
// posing any frame of any bone the block names reads inside it. The block may
// sit at any address.
uint32_t Anim_CheckData(const void* data, uint64_t bytes);
