# The real source files each fake group replaces whole, relative to the
# source root (see tests/CMakeLists.txt). A binary that names a group is
# linked without these files, so the group defines everything the rest of the
# binary needs from them.
set(VN_FAKE_REPLACES_GROUPS kernel gte gpu libetc libspu spu field actor_neighbours host pacing gpu_renderer orka mods render menu modcard
    standalone_etc silent_cd battle_parts battle_later battle fieldfx)

# The kernel's events, interrupt lines and root counters.
set(VN_FAKE_REPLACES_kernel lumo/src/lumo/kernel_events.cpp lumo/src/lumo/kernel_irq.cpp lumo/src/lumo/kernel_rcnt.cpp)
# The console graphics library front end and the frame protocol of frame
# interpolation (the field frame loop's calls).
set(VN_FAKE_REPLACES_gpu lumo/lib/libgpu/libgpu.cpp lumo/src/platform/render/interp_frame.cpp)
# The console's vertical-blank, pad and system library front end.
set(VN_FAKE_REPLACES_libetc lumo/lib/libetc/libetc.cpp)
# The console sound library front end (the boot's call is recorded).
set(VN_FAKE_REPLACES_libspu lumo/lib/libspu/libspu.cpp)
# The sound processor's register file and sound memory (register writes are
# recorded in order; nothing is mixed).
set(VN_FAKE_REPLACES_spu lumo/src/lumo/spu.cpp lumo/src/lumo/spu_reverb.cpp)
# The geometry coprocessor's registers, its library front end and the
# precise-geometry cache.
set(VN_FAKE_REPLACES_gte lumo/src/lumo/gte_regs.cpp lumo/lib/libgte/libgte.cpp lumo/src/lumo/pgxp.cpp)
# The field modules around the boot and the frame loop.
set(VN_FAKE_REPLACES_field
  src/main/entity/entity.cpp src/main/entity/frame_update.cpp src/main/scene/field_resources.cpp
  src/main/time/game_time.cpp src/main/script/interp.cpp src/main/field/map_select.cpp
  src/main/pm/process_manager.cpp src/main/scene/room_load.cpp src/main/draw/prim_generator.cpp
  src/main/draw/movie_status.cpp src/main/field/pad_map.cpp src/main/field/movement.cpp
  src/main/field/collision.cpp src/main/field/harness.cpp src/main/scene/field_sound_reset.cpp)
# What the actors' frame update calls around them: the process manager, the
# field resources' stepped loaders, the pad rule dispatch and the floor
# collision.
set(VN_FAKE_REPLACES_actor_neighbours src/main/pm/process_manager.cpp src/main/scene/field_resources.cpp
  src/main/field/pad_dispatch.cpp src/main/field/collision.cpp src/main/scene/field_sound_anim.cpp)
# The host's options file, disc dialogs, setup window, crash reporter and HD
# pack worker, around the program entry: the start-up is tested with recorded options and
# a scripted disc choice, and installs no fault handlers in the test program.
set(VN_FAKE_REPLACES_host src/main/boot/host/host_options.cpp src/main/boot/host/host_disc.cpp
    src/main/boot/host/crash_report.cpp src/main/boot/host/host_setup.cpp
    src/main/boot/host/host_hd.cpp)
# Host frame pacing and the host pads: the vertical-blank count runs on a
# simulated clock that tests move, pad input comes from what tests store, and
# the audio output is recorded (audio is started and stopped with the host).
set(VN_FAKE_REPLACES_pacing lumo/src/platform/pacing.cpp lumo/src/platform/pads.cpp lumo/src/platform/audio.cpp)
# The display commands of the GPU renderer (recorded in the call log).
set(VN_FAKE_REPLACES_gpu_renderer lumo/src/platform/render/display.cpp)
# The sound driver's command functions, its start, stop and bank uploads (the
# commands are recorded in the call log).
set(VN_FAKE_REPLACES_orka src/main/orka/voice_driver.cpp src/main/orka/spu_transfer.cpp)
# The script sprites (room start, frame and spawn calls recorded).
set(VN_FAKE_REPLACES_fieldfx src/main/fieldfx/script_sprites.cpp)
# The mod host's hook dispatch entry (the hooks are recorded as "hook:<id>").
set(VN_FAKE_REPLACES_mods mods/host/vn_hook_dispatch.cpp)
# The model instances, their precise matrices, posing, transform, drawing,
# lighting and shadows, the camera's follow, scrolls, room start and frame
# update, the background layers and their commands, the screen tint, the
# widescreen field layer, the dialogue kerning switch and the dialogue frame
# drawing (the field's calls are recorded in the call log).
set(VN_FAKE_REPLACES_render src/main/render/model_instance.cpp src/main/render/model_check.cpp
  src/main/render/pgxp_matrix.cpp src/main/render/camera_follow.cpp src/main/render/camera_frame.cpp
  src/main/render/background.cpp
  src/main/anim/bone_anim.cpp src/main/render/model_transform.cpp src/main/render/model_draw.cpp
  src/main/render/model_lighting.cpp src/main/render/actor_shadow.cpp src/main/draw/text_layout_switch.cpp
  src/main/render/screen_tint.cpp src/main/render/widescreen.cpp src/main/draw/textbox.cpp)
# The menu frame, the widget pool, the encounter background fade, the save
# and load screens built on the pool, the card manager's start at boot and the
# scene movie player, the top menu and its configuration screens, the bag
# with its item actions and labelled dialogs, and the name entry (the field's
# calls are recorded in the call log; no menu is ever open).
set(VN_FAKE_REPLACES_menu src/main/menu/widget_nodes.cpp src/main/menu/menu_frame.cpp
  src/main/menu/save_bg_fade.cpp src/main/menu/save_screens.cpp src/main/menu/save_slot.cpp
  src/main/memcard/memcard_init.cpp src/overlays/menu_memcard/video.cpp
  src/main/menu/status_panels.cpp src/main/menu/main_menu.cpp
  src/main/menu/equip_screen.cpp src/main/menu/item_detail.cpp
  src/main/menu/equip_select.cpp src/main/menu/inventory.cpp src/main/menu/skills.cpp
  src/main/menu/item_actions.cpp
  src/main/menu/name_entry.cpp)
# The mod host's card-flow entry points (a save's host path and a loaded
# block's admission), answered from a script.
set(VN_FAKE_REPLACES_modcard mods/host/vn_mod_card.cpp)
# The console system library around the sound and audio programs that stand
# alone: no display, no pads, a vertical blank that only polls the kernel.
set(VN_FAKE_REPLACES_standalone_etc lumo/lib/libetc/libetc.cpp)
# A silent CD drive for the sound driver's stand-alone programs.
set(VN_FAKE_REPLACES_silent_cd lumo/lib/libcd/libcd.cpp lumo/lib/libcd/cd_audio.cpp)
# The battle's commands and targeting, attacks and powers, around the
# encounter flow and the command cycle (recorded in the call log).
set(VN_FAKE_REPLACES_battle_parts
  src/main/battle/battle_commands.cpp src/main/battle/targeting.cpp src/main/battle/battle_geometry.cpp
  src/main/battle/attacks.cpp src/main/battle/damage.cpp src/main/battle/powers.cpp src/main/battle/battle_items.cpp)
# The battle's enemies, display and script interface, the player's per-frame
# battle status, the message strips and the battle item list (recorded).
set(VN_FAKE_REPLACES_battle_later src/main/battle/enemy_update.cpp src/main/battle/enemy_death.cpp
  src/main/battle/battle_display.cpp src/main/battle/battle_display_overlay.cpp
  src/main/battle/player_holds.cpp src/main/item/inventory_menu_open.cpp
  src/main/menu/main_update.cpp)
# The encounter flow, the battle's endings and the battle records' life cycle
# (the enemy slots, the player's record bound at a map load, the boot-time
# reset): the field's calls into the battle are recorded.
set(VN_FAKE_REPLACES_battle src/main/battle/battle_slots.cpp src/main/battle/encounter.cpp
  src/main/battle/battle_endings.cpp)
# The relative facing the actor contacts ask the battle for, and the recovery
# items they apply.
list(APPEND VN_FAKE_REPLACES_battle src/main/battle/battle_geometry.cpp src/main/battle/battle_items.cpp)
# Opening the inventory menu (recorded).
list(APPEND VN_FAKE_REPLACES_battle src/main/item/inventory_menu_open.cpp)
# The scripts' battle fields and action records, and the enemies' attack
# effects on the player (recorded).
list(APPEND VN_FAKE_REPLACES_battle src/main/battle/script_interface.cpp src/main/battle/enemy_attack_effects.cpp)
