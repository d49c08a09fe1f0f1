// Fakes of the console graphics library and the renderer's frame
// interpolation entry points.
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "libgpu/libgpu.h"
#include "platform/render/interp.h"

namespace fakes {

struct GpuMock : Installed<GpuMock> {
    MOCK_METHOD(int, ClearImage, (RECT*, uint8_t, uint8_t, uint8_t));
    MOCK_METHOD(OT_TYPE*, ClearOTagR, (OT_TYPE*, int));
    MOCK_METHOD(void, DrawOTagEnv, (const void*, DRAWENV*));
    MOCK_METHOD(void, DrawPrim, (const void*));
    MOCK_METHOD(DISPENV*, PutDispEnv, (DISPENV*));
    MOCK_METHOD(DRAWENV*, PutDrawEnv, (DRAWENV*));
    MOCK_METHOD(void, Lumo_GpuPrepareInterpolatedPresent, (int));
    MOCK_METHOD(void, Lumo_GpuSetInterpolationCamera, (int, int));
};

}  // namespace fakes
