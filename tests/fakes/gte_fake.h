// Fakes of the geometry coprocessor registers, the geometry library and
// precise geometry.
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"

namespace fakes {

struct GteMock : Installed<GteMock> {
    MOCK_METHOD(void, Lumo_GteCtrlWrite, (unsigned, unsigned));
    MOCK_METHOD(void, SetGeomOffset, (int32_t, int32_t));
    MOCK_METHOD(void, SetGeomScreen, (int32_t));
};

}  // namespace fakes
