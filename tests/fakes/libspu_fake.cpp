#include "libspu_fake.h"

void SpuInit() { fakes::Record("SpuInit"); }
