// The Smoke Grenade (item 24): bought for Junk from the Combat page, named
// by this module, usable only in battles without a living boss, and given
// back when used against one.
#pragma once

int vn_smoke_register(const char* mod_id);
void vn_buy_smoke();
void vn_smoke_tick();
int vn_smoke_use(void* ctx, void* user);
int vn_smoke_text(void* ctx, void* user);
// English as game letters for the module's own texts: letters and digits,
// anything else a blank, ended by 0xFF within `size` bytes.
void vn_encode(unsigned char* out, int size, const char* text);
// The last purchase result shown on the page.
const char* vn_smoke_result();
