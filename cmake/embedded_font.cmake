# The overlay's font, compiled into the mod host as the byte array
# ibm_plex_sans_ttf. The file is never part of the tree: tools/install-deps.sh
# (make deps) fetches it into a cache and checks its checksum.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(vn_font_cache "$ENV{XDG_CACHE_HOME}")
else()
  set(vn_font_cache "$ENV{HOME}/.cache")
endif()
set(VN_UI_FONT "${vn_font_cache}/vorlane-nyra/fonts/IBMPlexSans_400Regular.ttf"
    CACHE FILEPATH "The overlay's font file (IBM Plex Sans Regular, fetched by make deps)")
if(NOT EXISTS "${VN_UI_FONT}")
  message(FATAL_ERROR "The overlay's font ${VN_UI_FONT} is missing: run make deps "
                      "(or set VN_UI_FONT to the file).")
endif()
set(vn_font_out ${CMAKE_BINARY_DIR}/generated/ibm_plex_sans_ttf.cpp)
add_custom_command(OUTPUT ${vn_font_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/gen_embedded_font.py ${VN_UI_FONT} ibm_plex_sans_ttf ${vn_font_out}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_embedded_font.py ${VN_UI_FONT}
  COMMENT "Embedding the overlay's font"
  VERBATIM)
target_sources(vn_modhost PRIVATE ${vn_font_out})
