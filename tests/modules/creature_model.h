// An owner model of 48 joints for the modules whose effects name joints past
// the attack world's 33 (room 123's 29, 34 and 40 among them), placed as
// the attack world places its joints: joint k at AttackModel::JointPoint(k),
// turned by nothing.
#pragma once

#include "attack_world.h"

namespace modulestest {

struct CreatureModel {
    static constexpr int kJoints = 48;
    RenderObjectHeader header{};
    RenderMatrix joints[kJoints]{};
    void Attach(FieldActor& actor) {
        header.part_count = kJoints;
        for (int k = 0; k < kJoints; ++k) {
            joints[k] = RenderMatrix{};
            for (int i = 0; i < 3; ++i) joints[k].rotation[i][i] = 4096;
            const auto p = roomlibtest::AttackModel::JointPoint(k);
            for (int i = 0; i < 3; ++i) joints[k].translation[i] = p[i];
        }
        actor.render_object.header = &header;
        actor.render_object.matrices = joints;
    }
};

}  // namespace modulestest
