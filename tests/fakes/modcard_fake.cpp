/*
 * Answers two of the mod host's functions from one process-wide script and keeps the paths they
 * were given in call order, storing a null path as an empty string.
 */
#include "modcard_fake.h"

#include "host/vn_host_neighbours.h"

namespace fakes {

ModCardScript& ModCard() {
    static ModCardScript script;
    return script;
}

void ResetModCard() { ModCard() = ModCardScript{}; }

}  // namespace fakes

int vn_mod_save_path(const char* path) {
    fakes::ModCard().save_paths.emplace_back(path ? path : "");
    return fakes::ModCard().save_path_answer;
}

int vn_mod_load_admit(const char* path, const unsigned char*) {
    fakes::ModCard().admitted_paths.emplace_back(path ? path : "");
    return fakes::ModCard().admit_answer;
}
