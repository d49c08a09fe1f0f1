// Fakes of the field-effect services the field engine calls.
#pragma once

#include "fake_support.h"
#include "fieldfx/fieldfx.h"
