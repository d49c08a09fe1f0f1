// Geometry coprocessor throughput: the projections, MVMVA and NCLIP per
// second on one core, and the precise-geometry store plus lookup. The console
// ran RTPS in 15 cycles at 33.8688 MHz, about 2.3 million per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"

namespace {

constexpr uint32_t kRtps = (1u << 19) | 0x01;
constexpr uint32_t kRtpt = (1u << 19) | 0x30;
constexpr uint32_t kMvmvaRtv0Tr = (1u << 19) | 0x12;  // RT x V0 + TR
constexpr uint32_t kNclip = 0x06;

// A typical field set-up: a rotated model 2000 units in front of the camera.
void FieldSetup() {
    InitGeom();
    SetGeomOffset(160, 112);
    SetGeomScreen(240);
    MATRIX m{};
    const SVECTOR angles{200, 900, 50, 0};
    RotMatrix(&angles, &m);
    m.t[0] = 100;
    m.t[1] = -50;
    m.t[2] = 2000;
    SetRotMatrix(&m);
    SetTransMatrix(&m);
}

std::vector<SVECTOR> Vertices() {
    std::vector<SVECTOR> v(1024);
    uint32_t s = 1;
    for (SVECTOR& e : v) {
        s = s * 1664525u + 1013904223u;
        e = {static_cast<int16_t>((s >> 8) % 1000 - 500), static_cast<int16_t>((s >> 12) % 1000 - 500),
             static_cast<int16_t>((s >> 16) % 1000 - 500), 0};
    }
    return v;
}

void BM_Rtps(benchmark::State& state) {
    FieldSetup();
    Lumo_PgxpSetActive(static_cast<int>(state.range(0)));
    const auto v = Vertices();
    size_t i = 0;
    for (auto _ : state) {
        const SVECTOR& e = v[i++ & 1023];
        gte_v0.vx = e.vx;
        gte_v0.vy = e.vy;
        gte_v0.vz = e.vz;
        Lumo_GteCommand(kRtps);
        benchmark::DoNotOptimize(gte_sx2);
    }
    state.SetItemsProcessed(state.iterations());
    Lumo_PgxpSetActive(0);
}
BENCHMARK(BM_Rtps)->Arg(0)->Arg(1)->ArgName("precise");

void BM_Rtpt(benchmark::State& state) {
    FieldSetup();
    Lumo_PgxpSetActive(static_cast<int>(state.range(0)));
    const auto v = Vertices();
    size_t i = 0;
    for (auto _ : state) {
        Lumo_GteLdv3(&v[i & 1023], &v[(i + 1) & 1023], &v[(i + 2) & 1023]);
        i += 3;
        Lumo_GteCommand(kRtpt);
        benchmark::DoNotOptimize(gte_sx2);
    }
    state.SetItemsProcessed(state.iterations());
    Lumo_PgxpSetActive(0);
}
BENCHMARK(BM_Rtpt)->Arg(0)->Arg(1)->ArgName("precise");

void BM_Mvmva(benchmark::State& state) {
    FieldSetup();
    const auto v = Vertices();
    size_t i = 0;
    for (auto _ : state) {
        Lumo_GteLdv0(&v[i++ & 1023]);
        Lumo_GteCommand(kMvmvaRtv0Tr);
        benchmark::DoNotOptimize(gte_mac1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mvmva);

void BM_Nclip(benchmark::State& state) {
    FieldSetup();
    const auto v = Vertices();
    size_t i = 0;
    for (auto _ : state) {
        const SVECTOR& a = v[i++ & 1023];
        Lumo_GteDataWrite(12, static_cast<uint16_t>(a.vx) | static_cast<uint32_t>(static_cast<uint16_t>(a.vy)) << 16);
        Lumo_GteCommand(kNclip);
        benchmark::DoNotOptimize(gte_mac0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Nclip);

// A frame's worth of screen words stored into packets and looked up by the
// renderer: one store plus one lookup per item.
void BM_PgxpStoreLookup(benchmark::State& state) {
    Lumo_PgxpSetActive(1);
    std::vector<uint32_t> words(16384);
    size_t i = 0;
    float x, y, w;
    for (auto _ : state) {
        uint32_t* dst = &words[i++ & 16383];
        const uint32_t sxy = static_cast<uint32_t>(i) * 0x10003u;
        Lumo_GteStorePgxpVertex(dst, sxy, 1.5f, 2.5f, 100.0f);
        benchmark::DoNotOptimize(Lumo_PgxpLookupVertex(dst, sxy, &x, &y, &w));
        if ((i & 16383) == 0) Lumo_PgxpNextFrame();
    }
    state.SetItemsProcessed(state.iterations());
    Lumo_PgxpSetActive(0);
}
BENCHMARK(BM_PgxpStoreLookup);

}  // namespace
