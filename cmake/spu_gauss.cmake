# The sound processor's Gaussian interpolation table is generated at build time
# from the numbers in tools/data/sound_gauss_512.txt.
set(VN_SPU_GAUSS_OUT ${CMAKE_BINARY_DIR}/generated/spu_gauss_table.cpp)
add_custom_command(OUTPUT ${VN_SPU_GAUSS_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/gen_spu_gauss.py
          ${PROJECT_SOURCE_DIR}/tools/data/sound_gauss_512.txt ${VN_SPU_GAUSS_OUT}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_spu_gauss.py ${PROJECT_SOURCE_DIR}/tools/data/sound_gauss_512.txt
  COMMENT "Generating the sound processor's interpolation table"
  VERBATIM)
target_sources(lumo_core PRIVATE ${VN_SPU_GAUSS_OUT})
