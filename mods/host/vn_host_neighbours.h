// What the host's start, shutdown and crash text use of the other host
// facilities (settings, registry, events and services, save storage,
// companion files, panel, presenter). Each is declared here until its own
// facility's header takes it over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vn_extension.h"
#include "vn_inventory_api.h"
#include "vn_main_menu.h"
#include "vn_mod_menu.h"
#include "vn_present.h"
#include "vn_profile_transactions.h"
#include "vn_shop_api.h"

// Presenter, panel.
void vn_panel_install();

// Content registry and the registry's thread and window checks.
void vn_registry_reset();
void vn_registry_seal();
int vn_reg_callback_active();

// Host facilities installed at start (inventory actions, the equipment sync
// and the economy shop have their own headers).
void vn_save_install();
// The table of host service `name` (version 1).
const void* vn_host_service_api(const char* name);

// Named events and services.
int vn_event_id(const char* name);
int vn_event_emit(int id, void* ctx);
int vn_service_publish(const char* name, int version, const void* api, const char* mod_id);

// Hooks: recompute every handler's active flag once at start.
void vn_hooks_activate();

// Whether an owner's save-tail records and companion sections are available.
int vn_save_owner_available(const char* owner);
