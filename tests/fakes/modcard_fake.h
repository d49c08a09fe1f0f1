// The mod host's card-flow entry points, scripted: the answers to a save's
// host path and to a loaded block's admission, and the paths asked about.
#pragma once

#include <string>
#include <vector>

namespace fakes {

struct ModCardScript {
    int save_path_answer = 0;  // vn_mod_save_path's result
    int admit_answer = 0;      // vn_mod_load_admit's result
    std::vector<std::string> save_paths;     // every path vn_mod_save_path was given
    std::vector<std::string> admitted_paths;  // every path vn_mod_load_admit was given
};

// The script the fake answers from; ResetModCard restores the defaults.
ModCardScript& ModCard();
void ResetModCard();

}  // namespace fakes
