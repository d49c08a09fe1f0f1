// Posing a model at one frame of an animation block: the root translation
// and every bone's rotation with its precise copy, then the scripts' angle
// overrides on top.
#include <algorithm>
#include <cstring>

#include "anim/anim.h"
#include "render/pgxp_matrix.h"

SVECTOR g_AnimBoneAngles[kAnimMaxBones];

namespace {

// Channels are read through copies: the block comes straight from game data
// and nothing promises its alignment.
int16_t ReadS16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// What a decode touches. A block may describe more bones than the model has
// matrices, and a script may ask for a frame past the end: only the model's
// own matrices are written, and the frame stays inside the block. The head is
// a copy, like the channels: a row of the disc may place it at any address.
struct Pose {
    RenderAnimationDataHeader header;
    const uint8_t* channels;
    int32_t bones;
    int32_t frame;
};

bool PreparePose(const RenderObjectEntity* object, const void* data, int32_t frame, Pose* pose) {
    if (object == nullptr || data == nullptr || object->header == nullptr) return false;
    std::memcpy(&pose->header, data, sizeof pose->header);
    const RenderAnimationDataHeader& header = pose->header;
    pose->channels = static_cast<const uint8_t*>(data) + sizeof(RenderAnimationDataHeader);
    pose->bones = std::min<int32_t>(header.last_bone_index + 1, object->header->part_count);
    const int32_t last_frame = header.frame_count == 0 ? 0 : header.frame_count - 1;
    pose->frame = std::clamp<int32_t>(frame, 0, last_frame);
    return true;
}

void SetBoneRotation(RenderMatrix* matrix, const SVECTOR& angles) {
    MATRIX m;
    RotMatrixYXZ(&angles, &m);
    std::memcpy(matrix->rotation, m.m, sizeof matrix->rotation);
    Pgxp_StoreBoneRotYXZ(matrix, angles.vx, angles.vy, angles.vz);
}

// A 16-bit channel (either encoding's translations, the short encoding's
// angles): a non-zero marker holds one value for every frame. Advances `p`.
int16_t SampleShortChannel(const uint8_t*& p, int32_t frame, int32_t frame_count) {
    if (ReadS16(p) != 0) {
        const int16_t v = ReadS16(p + 2);
        p += 4;
        return v;
    }
    const int16_t v = ReadS16(p + 2 + 2 * frame);
    p += (frame_count / 2 + 1) * 4;
    return v;
}

// A byte angle channel, in 1/256 turn.
int16_t SampleByteChannel(const uint8_t*& p, int32_t frame, int32_t frame_count) {
    if (p[0] != 0) {
        const int16_t v = static_cast<int16_t>(p[1] * 16);
        p += 4;
        return v;
    }
    const int16_t v = static_cast<int16_t>(p[1 + frame] * 16);
    p += (frame_count / 4 + 1) * 4;
    return v;
}

template <int16_t (*SampleAngle)(const uint8_t*&, int32_t, int32_t)>
void Decode(RenderObjectEntity* object, const void* data, int32_t frame) {
    Pose pose;
    if (!PreparePose(object, data, frame, &pose)) return;
    const int32_t frame_count = pose.header.frame_count;
    const uint8_t* p = pose.channels;
    object->active_matrix = object->matrices;
    int32_t root[3];
    for (int32_t& t : root) t = SampleShortChannel(p, pose.frame, frame_count);
    if (pose.bones <= 0) return;
    RenderMatrix* matrices = object->matrices;
    for (int i = 0; i < 3; ++i) matrices[0].translation[i] = root[i];
    for (int32_t b = 0; b < pose.bones; ++b) {
        SVECTOR& angles = g_AnimBoneAngles[b];
        angles.vx = SampleAngle(p, pose.frame, frame_count);
        angles.vy = SampleAngle(p, pose.frame, frame_count);
        angles.vz = SampleAngle(p, pose.frame, frame_count);
        SetBoneRotation(&matrices[b], angles);
    }
}

int16_t Overridden(int16_t angle, uint16_t value, uint8_t flags, uint8_t replace, uint8_t add) {
    if (flags & replace) return static_cast<int16_t>(value);
    if (flags & add) return static_cast<int16_t>(angle + value);
    return angle;
}

}  // namespace

void Anim_DecodeBoneRotationsByte(RenderObjectEntity* object, const void* data, int32_t frame) {
    Decode<SampleByteChannel>(object, data, frame);
}

void Anim_DecodeBoneRotationsShort(RenderObjectEntity* object, const void* data, int32_t frame) {
    Decode<SampleShortChannel>(object, data, frame);
}

void Anim_BuildRotationMatrices(RenderObjectEntity* obj, void* animation, int32_t frame) {
    Pose pose;
    if (!PreparePose(obj, animation, frame, &pose)) return;
    const RenderAnimationDataHeader& header = pose.header;
    obj->hit_body.radius = static_cast<int16_t>(header.object_value7c);
    obj->hit_body.value0 = static_cast<int16_t>(header.object_value74);
    obj->hit_body.value1 = static_cast<int16_t>(header.object_value76);
    obj->hit_body.value2 = static_cast<int16_t>(header.object_value78);

    if ((header.encoding_flags & 3) == 2) {
        Anim_DecodeBoneRotationsShort(obj, animation, frame);
    } else {
        Anim_DecodeBoneRotationsByte(obj, animation, frame);
    }

    for (const RenderRotationOverride& o : obj->rotation_overrides) {
        // Bone 0 marks an unused slot; a bone the pose did not reach has no
        // angles to change.
        if (o.matrix_index == 0 || o.matrix_index >= pose.bones) continue;
        SVECTOR& angles = g_AnimBoneAngles[o.matrix_index];
        angles.vx = Overridden(angles.vx, o.x, o.flags, 0x08, 0x01);
        angles.vy = Overridden(angles.vy, o.y, o.flags, 0x10, 0x02);
        angles.vz = Overridden(angles.vz, o.z, o.flags, 0x20, 0x04);
        SetBoneRotation(&obj->matrices[o.matrix_index], angles);
    }
}
