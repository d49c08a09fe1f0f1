// The Economy settings page: browse the playstyles (built-in, presets of
// other mods, "Custom"), edit a draft field by field, see what applying
// would change, and apply it to the current save.
#pragma once

#include "vn_econ_config.h"

int vn_econ_menu_register(const char* mod_id);
// The draft shown and edited, and the configuration "Custom" stands for.
const VnEconConfig* vn_econ_menu_draft();
const VnEconConfig* vn_econ_menu_custom();
// The pick list: built-ins, registered presets, "Custom" last.
unsigned vn_econ_menu_pick_count();
const char* vn_econ_menu_pick_name(unsigned index);
// Re-reads the draft from the stored state (registration, apply, load).
void vn_econ_menu_sync();
