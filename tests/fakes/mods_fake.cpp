#include "mods_fake.h"

#include <string>

int vn_hook_dispatch(int32_t id, void* payload) {
    fakes::Record(("hook:" + std::to_string(id)).c_str());
    if (fakes::ModsMock::current) return fakes::ModsMock::current->vn_hook_dispatch(id, payload);
    return 0;
}
