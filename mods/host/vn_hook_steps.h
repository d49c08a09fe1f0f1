// What the host's own steps around the handlers of FRAME, SAVE_WRITE,
// SAVE_READ and NEW_GAME use of the other host facilities (save storage,
// companion files, inventory actions, economy shop and policy, profile
// transactions, toasts). Each is declared here until its own facility's
// header takes it over.
#pragma once

#include <cstdint>

#include "ui/vn_toast.h"
#include "vn_economy_policy.h"
#include "vn_extension.h"
#include "vn_inventory_api.h"
#include "vn_profile_transactions.h"
#include "vn_save.h"
#include "vn_shop_api.h"

// Save storage: the write of the mod tail into a card block.
int vn_save_begin_write();
int vn_save_finish_write(uint8_t* block);
void vn_save_abort_write();
void vn_save_report_refusal(int code);
// Save storage: loading the tail of a card block, and a new game.
void vn_save_on_read(const uint8_t* block);
void vn_save_new_game();

