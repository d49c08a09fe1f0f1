#include "libetc_fake.h"

#include <string>

int VSync(int mode) {
    fakes::Record(("VSync(" + std::to_string(mode) + ")").c_str());
    if (fakes::LibetcMock::current) return fakes::LibetcMock::current->VSync(mode);
    return 0;
}
