// The card flow's two questions to the mod host: the path of the card being
// built (its companion file is staged beside it) and whether a loaded card
// may be applied. Kept apart so that tests of the card flow can answer them
// themselves.
#include "vn_extension.h"

int vn_mod_save_path(const char* path) { return vn_extension_save_path(path); }

int vn_mod_load_admit(const char* path, const unsigned char* block) { return vn_extension_validate_load(path, block); }
