# Tables typed once as plain numbers under tools/data/ become C++ sources at
# build time, each through its own generator script, into lumo_core.
function(vn_generated_table name script data comment)
  set(out ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/${script} ${PROJECT_SOURCE_DIR}/tools/data/${data} ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/${script} ${PROJECT_SOURCE_DIR}/tools/data/${data}
    COMMENT "${comment}"
    VERBATIM)
  target_sources(lumo_core PRIVATE ${out})
endfunction()

# The sound processor's Gaussian interpolation table.
vn_generated_table(spu_gauss_table gen_spu_gauss.py sound_gauss_512.txt
                   "Generating the sound processor's interpolation table")
# The sound library's ten reverb presets.
vn_generated_table(reverb_presets gen_reverb_presets.py reverb_presets.txt
                   "Generating the sound library's reverb presets")
