# One static library per subsystem. Sources are found by folder, so adding a
# file to a subsystem's folder needs no change here; which folders make up which
# subsystem is cmake/subsystems.txt, shared with tools/standins.py.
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

# vn_subsystem(NAME FOLDERS ... [EXCLUDE path ...]): every .cpp and .c file under
# the folders (globs allowed), less those under an excluded folder or file.
function(vn_subsystem name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;EXCLUDE" ${ARGN})
  set(globs "")
  foreach(f IN LISTS ARG_FOLDERS)
    list(APPEND globs ${PROJECT_SOURCE_DIR}/${f}/*.cpp ${PROJECT_SOURCE_DIR}/${f}/*.c)
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${globs})
  foreach(x IN LISTS ARG_EXCLUDE)
    set(kept "")
    foreach(src IN LISTS srcs)
      string(FIND "${src}/" "${PROJECT_SOURCE_DIR}/${x}/" at)
      if(NOT at EQUAL 0)
        list(APPEND kept ${src})
      endif()
    endforeach()
    set(srcs ${kept})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  if(VN_FUZZ)
    target_compile_options(${name} PRIVATE -O1 -fsanitize=fuzzer-no-link)
  endif()
  target_include_directories(${name} PUBLIC ${VN_INCLUDE_DIRS})
  target_link_libraries(${name} PUBLIC Threads::Threads)
  set(VN_SUBSYSTEM_TARGETS ${VN_SUBSYSTEM_TARGETS} ${name} PARENT_SCOPE)
endfunction()

# The libraries and their folders: one line of the map each,
# "library | number and name | folders | exclusions".
set(VN_SUBSYSTEM_MAP ${CMAKE_CURRENT_LIST_DIR}/subsystems.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VN_SUBSYSTEM_MAP})
file(STRINGS ${VN_SUBSYSTEM_MAP} vn_map_lines REGEX "^[^#]")
foreach(line IN LISTS vn_map_lines)
  string(REPLACE "|" ";" fields "${line}")
  list(LENGTH fields n)
  if(NOT n EQUAL 4)
    message(FATAL_ERROR "subsystems.txt: not four fields: ${line}")
  endif()
  list(GET fields 0 lib)
  list(GET fields 2 folders)
  list(GET fields 3 excludes)
  string(STRIP "${lib}" lib)
  separate_arguments(folders UNIX_COMMAND "${folders}")
  separate_arguments(excludes UNIX_COMMAND "${excludes}")
  vn_subsystem(${lib} FOLDERS ${folders} EXCLUDE ${excludes})
endforeach()

if(TARGET lumo_core)
  target_link_libraries(lumo_core PUBLIC PkgConfig::SDL2 PkgConfig::ZLIB PkgConfig::LZMA
                                          PkgConfig::ZSTD PkgConfig::FLAC)
  include(${CMAKE_CURRENT_LIST_DIR}/generated_tables.cmake)
endif()
if(TARGET lumo_gfx)
  target_link_libraries(lumo_gfx PUBLIC PkgConfig::SDL2 PkgConfig::EPOXY PkgConfig::PNG PkgConfig::WEBP PkgConfig::XXHASH)
endif()
if(TARGET vn_render)
  # The precise model matrices must round the same on every build: no fused
  # multiply-adds.
  target_compile_options(vn_render PRIVATE -ffp-contract=off)
endif()
if(TARGET vn_field)
  target_link_libraries(vn_field PUBLIC PkgConfig::ZLIB PkgConfig::LZMA PkgConfig::ZSTD PkgConfig::FLAC)
endif()
if(TARGET vn_host)
  # The crash reporter reads the threads' stacks. The unwinding library also
  # exports the C++ exception unwinder's entry points: the compiler's runtime
  # is named first so that exceptions keep being thrown by it.
  target_link_libraries(vn_host PUBLIC gcc_s PkgConfig::UNWIND)
  # The HD packs' download, records and zip reader. Their headers are the
  # host's own business: linked by file, so no other target's compile
  # command changes.
  target_link_libraries(vn_host PRIVATE PkgConfig::MINIZIP ${CURL_LINK_LIBRARIES} ${CJSON_LINK_LIBRARIES})
endif()
if(TARGET vn_modhost)
  # The companion files' CRC-32s, up to three passes over 8 KiB a save; the
  # overlay UI's presenter draws with GL in the renderer's overlay callbacks.
  target_link_libraries(vn_modhost PUBLIC PkgConfig::ZLIB PkgConfig::SDL2 PkgConfig::EPOXY)
  include(${CMAKE_CURRENT_LIST_DIR}/embedded_font.cmake)
endif()
if(TARGET vn_mods_content)
  # The language packs: CRC-32s of texts and pictures, zipped bundles; the
  # quick saves' keys are read from SDL's keyboard state.
  target_link_libraries(vn_mods_content PUBLIC PkgConfig::ZLIB PkgConfig::MINIZIP PkgConfig::SDL2)
endif()

# Everything the game is made of, linked as one rescanned group.
add_library(vn_game INTERFACE)
target_include_directories(vn_game INTERFACE ${VN_INCLUDE_DIRS})
string(JOIN "," VN_SUBSYSTEM_GROUP ${VN_SUBSYSTEM_TARGETS})
target_link_libraries(vn_game INTERFACE
  "$<LINK_GROUP:RESCAN,${VN_SUBSYSTEM_GROUP}>"
  PkgConfig::SDL2 PkgConfig::EPOXY PkgConfig::ZLIB PkgConfig::LZMA PkgConfig::ZSTD PkgConfig::FLAC
  PkgConfig::PNG PkgConfig::WEBP PkgConfig::XXHASH PkgConfig::MINIZIP ${CURL_LINK_LIBRARIES} ${CJSON_LINK_LIBRARIES}
  Threads::Threads ${CMAKE_DL_LIBS})
