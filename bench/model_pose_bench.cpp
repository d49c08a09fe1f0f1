// Posing models: one 30-bone pose next to the bare rotation work it is made
// of (goal: the pose costs at most 1.5 times 30 x RotMatrixYXZ plus 30 precise
// bone copies), and the posing part of a field frame, 14 actors of 30 bones
// with their model matrices (goal: under 1% of the console's 33.4 ms frame,
// 334 us).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "anim/anim.h"
#include "libgte/libgte.h"
#include "render/pgxp_matrix.h"
#include "render/render_object.h"

namespace {

constexpr int kBones = 30;
constexpr int kFrames = 40;
constexpr int kActors = 14;

// A byte-encoded block with every channel sampled: the most reading a pose
// can do. Angles move every frame so no two poses are alike.
std::vector<uint8_t> SampledByteAnimation() {
    std::vector<uint8_t> data(sizeof(RenderAnimationDataHeader));
    data[0] = 0;
    data[1] = kBones - 1;
    data[2] = kFrames;
    const size_t translation = (kFrames / 2 + 1) * 4;
    const size_t angle = (kFrames / 4 + 1) * 4;
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<uint8_t> ch(translation, 0);
        for (int f = 0; f < kFrames; ++f) {
            const int16_t v = static_cast<int16_t>(axis * 100 + f * 3 - 50);
            std::memcpy(&ch[2 + 2 * f], &v, 2);
        }
        data.insert(data.end(), ch.begin(), ch.end());
    }
    for (int c = 0; c < kBones * 3; ++c) {
        std::vector<uint8_t> ch(angle, 0);
        for (int f = 0; f < kFrames; ++f) ch[1 + f] = static_cast<uint8_t>(c * 37 + f * 11 + 5);
        data.insert(data.end(), ch.begin(), ch.end());
    }
    return data;
}

struct Actor {
    RenderObjectHeader header{};
    RenderObjectEntity object{};
    std::vector<RenderMatrix> matrices = std::vector<RenderMatrix>(kBones);
    Actor() {
        header.part_count = kBones;
        object.header = &header;
        object.matrices = matrices.data();
        object.rotation_overrides[0] = {64, 0, 0, 3, 0x01};
    }
};

// The bare work of a pose: the integer rotation and the precise copy of each
// bone, at the angles the block gives.
void BareRotations(RenderMatrix* matrices, const SVECTOR* angles) {
    for (int b = 0; b < kBones; ++b) {
        MATRIX m;
        RotMatrixYXZ(&angles[b], &m);
        std::memcpy(matrices[b].rotation, m.m, sizeof m.m);
        Pgxp_StoreBoneRotYXZ(&matrices[b], angles[b].vx, angles[b].vy, angles[b].vz);
    }
}

std::vector<SVECTOR> AnglesOf(const std::vector<uint8_t>& data, int frame) {
    Actor a;
    Anim_BuildRotationMatrices(&a.object, const_cast<uint8_t*>(data.data()), frame);
    return std::vector<SVECTOR>(g_AnimBoneAngles, g_AnimBoneAngles + kBones);
}

void BM_Pose30Bones(benchmark::State& state) {
    Pgxp_ClearBoneCache();
    std::vector<uint8_t> data = SampledByteAnimation();
    Actor actor;
    int frame = 0;
    for (auto _ : state) {
        Anim_BuildRotationMatrices(&actor.object, data.data(), frame);
        frame = frame + 1 == kFrames ? 0 : frame + 1;
        benchmark::DoNotOptimize(actor.matrices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_Pose30Bones);

void BM_Bare30BoneRotations(benchmark::State& state) {
    Pgxp_ClearBoneCache();
    const std::vector<uint8_t> data = SampledByteAnimation();
    std::vector<std::vector<SVECTOR>> angles;
    for (int f = 0; f < kFrames; ++f) angles.push_back(AnglesOf(data, f));
    std::vector<RenderMatrix> matrices(kBones);
    int frame = 0;
    for (auto _ : state) {
        BareRotations(matrices.data(), angles[frame].data());
        frame = frame + 1 == kFrames ? 0 : frame + 1;
        benchmark::DoNotOptimize(matrices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(BM_Bare30BoneRotations);

// Both in the same run, interleaved in batches so that both see the same
// machine state; `ratio` is pose time over bare time (goal: 1.5 at most).
void BM_PoseOverBare(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Pgxp_ClearBoneCache();
    std::vector<uint8_t> data = SampledByteAnimation();
    std::vector<std::vector<SVECTOR>> angles;
    for (int f = 0; f < kFrames; ++f) angles.push_back(AnglesOf(data, f));
    Actor actor;
    actor.object.rotation_overrides[0] = {};
    std::vector<RenderMatrix> matrices(kBones);
    constexpr int kBatch = 32;
    double pose_ns = 0, bare_ns = 0;
    int frame = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            BareRotations(matrices.data(), angles[(frame + i) % kFrames].data());
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            Anim_BuildRotationMatrices(&actor.object, data.data(), (frame + i) % kFrames);
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        frame = (frame + kBatch) % kFrames;
        bare_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        pose_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double poses = static_cast<double>(state.iterations()) * kBatch;
    state.counters["pose_ns"] = pose_ns / poses;
    state.counters["bare_ns"] = bare_ns / poses;
    state.counters["ratio"] = bare_ns > 0 ? pose_ns / bare_ns : 0;
}
BENCHMARK(BM_PoseOverBare);

// The posing of one field frame: for every actor its model matrix (rotation,
// uniform scale, integer position, precise copies) and its 30-bone pose.
void BM_FieldFramePosing(benchmark::State& state) {
    Pgxp_ClearBoneCache();
    std::vector<uint8_t> data = SampledByteAnimation();
    std::vector<Actor> actors(kActors);
    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int a = 0; a < kActors; ++a) {
            Actor& actor = actors[a];
            const SVECTOR rot{static_cast<int16_t>(a * 50), static_cast<int16_t>(frame * 20 + a * 300),
                              static_cast<int16_t>(a * 7), 0};
            const int32_t scale = 4096 + a * 16;
            const int32_t pos[3] = {(a * 400 - 2800) << 16 | frame, -(a << 16), (a * 250) << 16};
            MATRIX m{};
            RotMatrix(&rot, &m);
            const VECTOR s{scale, scale, scale, 0};
            ScaleMatrix(&m, &s);
            for (int i = 0; i < 3; ++i) m.t[i] = pos[i] >> 16;
            RenderMatrix& model = actor.object.model_matrix;
            std::memcpy(&model, &m, sizeof model);
            Pgxp_StoreModelMatrix(&model, rot.vx, rot.vy, rot.vz, scale);
            Pgxp_StoreModelPosition16(&model, pos[0], pos[1], pos[2]);
            Anim_BuildRotationMatrices(&actor.object, data.data(), (frame + a) % kFrames);
        }
        frame = frame + 1 == kFrames ? 0 : frame + 1;
        benchmark::ClobberMemory();
    }
    const double frame_us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kActors);
    state.counters["frame_us"] = frame_us;
    // The share of the console's 33.4 ms frame, in percent (goal: under 1).
    state.counters["frame_share_pct"] = frame_us / 33400.0 * 100.0;
}
BENCHMARK(BM_FieldFramePosing)->Unit(benchmark::kMicrosecond);

}  // namespace
