# One static library per subsystem. Sources are found by folder, so adding a
# file to a subsystem's folder needs no change here.
#
# The subsystems call one another freely (the game is one program), so the
# libraries are linked as one group that the linker rescans: see vn_game.

set(VN_INCLUDE_DIRS
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/src/main
  ${PROJECT_SOURCE_DIR}/src/overlays
  ${PROJECT_SOURCE_DIR}/lumo/src
  ${PROJECT_SOURCE_DIR}/lumo/lib
  ${PROJECT_SOURCE_DIR}/mods)

set(VN_SUBSYSTEM_TARGETS "")

# vn_subsystem(NAME GLOBS ... [EXCLUDE regex ...])
function(vn_subsystem name)
  cmake_parse_arguments(ARG "" "" "GLOBS;EXCLUDE" ${ARGN})
  set(globs "")
  foreach(g IN LISTS ARG_GLOBS)
    list(APPEND globs ${PROJECT_SOURCE_DIR}/${g}/*.cpp ${PROJECT_SOURCE_DIR}/${g}/*.c)
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${globs})
  foreach(rx IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${rx}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${VN_INCLUDE_DIRS})
  target_link_libraries(${name} PUBLIC Threads::Threads)
  set(VN_SUBSYSTEM_TARGETS ${VN_SUBSYSTEM_TARGETS} ${name} PARENT_SCOPE)
endfunction()

# 1. Console kernel, geometry and devices
vn_subsystem(lumo_core
  GLOBS lumo/src/lumo lumo/src/platform lumo/lib
  EXCLUDE "/lumo/src/platform/render/" "/lumo/lib/libgpu/")
# 2. Console graphics and renderers
vn_subsystem(lumo_gfx GLOBS lumo/src/platform/render lumo/lib/libgpu)
# 3. Field engine
vn_subsystem(vn_field
  GLOBS src/main/boot/field src/main/asset src/main/cdrom src/main/pm src/main/scene
        src/main/time src/main/text src/main/script src/main/entity src/main/field)
# 4. Rendering and drawing
vn_subsystem(vn_render GLOBS src/main/render src/main/draw src/main/anim src/main/psyq src/main/math)
# 5. Desktop host shell (the entry point itself is the program target)
vn_subsystem(vn_host GLOBS src/main/boot/host EXCLUDE "/src/main/boot/host/main\\.cpp$")
# 6. Battle, items and player stats
vn_subsystem(vn_battle GLOBS src/main/battle src/main/item src/main/ilka)
# 7. Field effects and travel-map scene
vn_subsystem(vn_fieldfx GLOBS src/main/fieldfx src/overlays/fx_common)
# 8. Sound driver
vn_subsystem(vn_orka GLOBS src/main/orka)
# 9. Menus, saving and title overlays
vn_subsystem(vn_menu
  GLOBS src/main/menu src/main/save src/main/memcard
        src/overlays/menu_memcard src/overlays/boot_display src/overlays/mdec_diag)
# 10. Room library
vn_subsystem(vn_roomlib GLOBS src/overlays/room_lib)
# 11. Room and event-scene modules
file(GLOB VN_ROOM_DIRS LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/src/overlays/room_m* ${PROJECT_SOURCE_DIR}/src/overlays/scene_e*)
vn_subsystem(vn_rooms GLOBS ${VN_ROOM_DIRS} src/overlays/rooms)
# 12. Mod host
vn_subsystem(vn_modhost GLOBS mods/host)
# 13. Economy, shop and catalog mods
vn_subsystem(vn_mods_economy GLOBS mods/vn_economy mods/vn_rewards mods/vn_shops mods/vn_catalog mods/vn_stacks)
# 14. Content mods
vn_subsystem(vn_mods_content
  GLOBS mods/vn_lang mods/vn_phone mods/vn_collection mods/vn_wardrobe mods/vn_rebalance
        mods/vn_qol mods/vn_quicksave mods/vn_cheats mods/vn_warp)

if(TARGET lumo_core)
  target_link_libraries(lumo_core PUBLIC PkgConfig::SDL2 PkgConfig::ZLIB PkgConfig::LZMA
                                          PkgConfig::ZSTD PkgConfig::FLAC)
endif()
if(TARGET lumo_gfx)
  target_link_libraries(lumo_gfx PUBLIC PkgConfig::SDL2 PkgConfig::EPOXY)
endif()
if(TARGET vn_field)
  target_link_libraries(vn_field PUBLIC PkgConfig::ZLIB PkgConfig::LZMA PkgConfig::ZSTD PkgConfig::FLAC)
endif()

# Everything the game is made of, linked as one rescanned group.
add_library(vn_game INTERFACE)
target_include_directories(vn_game INTERFACE ${VN_INCLUDE_DIRS})
string(JOIN "," VN_SUBSYSTEM_GROUP ${VN_SUBSYSTEM_TARGETS})
target_link_libraries(vn_game INTERFACE
  "$<LINK_GROUP:RESCAN,${VN_SUBSYSTEM_GROUP}>"
  PkgConfig::SDL2 PkgConfig::EPOXY PkgConfig::ZLIB PkgConfig::LZMA PkgConfig::ZSTD PkgConfig::FLAC
  Threads::Threads ${CMAKE_DL_LIBS})
