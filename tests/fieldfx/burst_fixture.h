// The target bursts and the status flash on the built-in effects' frame,
// with the field's average-depth factors loaded so that flat and glow
// sprites sort at their depth (their ordering offsets are negative), and
// what the tests read back of a burst object: its slot records by handler
// id, the slots a frame started, and a run of frames folded into one hash.
#pragma once

#include <cstdint>
#include <vector>

#include "builtin_fixture.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/burst_classes.h"
#include "libgte/libgte.h"

namespace bursttest {

// The library's average-depth factors (the field loads them at boot).
inline constexpr uint32_t kZsf3 = 341, kZsf4 = 256;

class BurstFixture : public builtintest::BuiltinFixture {
protected:
    void SetUp() override {
        BuiltinFixture::SetUp();
        Lumo_GteCtrlWrite(29, kZsf3);
        Lumo_GteCtrlWrite(30, kZsf4);
    }

    // The data of the live slots of `slot`'s object with handler `id`, in
    // slot order.
    template <class R>
    static std::vector<R*> Records(int32_t slot, int id) {
        std::vector<R*> out;
        FieldFxObject& o = Object(slot);
        for (const FieldFxSlot& s : o.slots)
            if (s.flag == FIELDFX_SLOT_LIVE && s.handler_id == id)
                out.push_back(reinterpret_cast<R*>(o.data + s.data_offset));
        return out;
    }

    // The handler ids of the slots the last frame started (not yet
    // updated), in slot order.
    static std::vector<int> Started(int32_t slot) {
        std::vector<int> out;
        for (const FieldFxSlot& s : Object(slot).slots)
            if (s.flag == FIELDFX_SLOT_LIVE && s.counter == 0) out.push_back(s.handler_id);
        return out;
    }

    static int32_t Reg(int32_t slot, int r) { return Object(slot).state.regs[r]; }

    // `frames` frames with the standard sends (the target list and 1 at
    // frames 0, 12 and 40, 2 at frame 100), each frame's ordering-table hash
    // folded into one value. The status flash (`burst` false) reads its
    // value once, at its start, and gets no sends.
    uint64_t RunHashed(int32_t slot, bool burst, int frames = 150) {
        uint64_t folded = 1469598103934665603ull;
        for (int f = 0; f < frames; ++f) {
            if (burst && (f == 0 || f == 12 || f == 40)) {
                SendTargets(slot);
                Send(slot, 0, 1);
            }
            if (burst && f == 100) Send(slot, 0, 2);
            Frame();
            folded = (folded ^ TableHash()) * 1099511628211ull;
        }
        return folded;
    }
};

}  // namespace bursttest
