# Tables typed once as plain numbers under tools/data/ become C++ sources at
# build time, each through its own generator script, into lumo_core or the
# library named after the comment.
function(vn_generated_table name script data comment)
  set(target lumo_core)
  if(ARGC GREATER 4)
    set(target ${ARGV4})
  endif()
  set(out ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/${script} ${PROJECT_SOURCE_DIR}/tools/data/${data} ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/${script} ${PROJECT_SOURCE_DIR}/tools/data/${data}
    COMMENT "${comment}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# The sound processor's Gaussian interpolation table.
vn_generated_table(spu_gauss_table gen_spu_gauss.py sound_gauss_512.txt
                   "Generating the sound processor's interpolation table")
# The sound library's ten reverb presets.
vn_generated_table(reverb_presets gen_reverb_presets.py reverb_presets.txt
                   "Generating the sound library's reverb presets")
# The movie decoder's default quantiser matrix.
vn_generated_table(mdec_intra_quant gen_mdec_quant.py mdec_intra_quant.txt
                   "Generating the movie decoder's default quantiser matrix")
# The sub-command table of the field script's sound opcode.
vn_generated_table(field_sound_commands gen_field_sound_commands.py field_sound_commands.txt
                   "Generating the field sound opcode's sub-command table" vn_field)
# The sound driver's rule-built LFO waves 6 to 12.
vn_generated_table(orka_lfo_waves gen_orka_lfo_waves.py orka_lfo_waves.txt
                   "Generating the sound driver's LFO waves" vn_orka)
# The sequence interpreter's opcode handler and length tables.
vn_generated_table(orka_opcodes gen_orka_opcodes.py orka_opcodes.txt
                   "Generating the sequence interpreter's opcode tables" vn_orka)
# The mod host's effect names, exclusivity groups and power tags.
vn_generated_table(mod_game_facts gen_mod_game_facts.py mod_game_facts.txt
                   "Generating the mod host's effect and power tables" vn_modhost)
# The built-in settings pages' descriptions and orders.
vn_generated_table(vn_pages gen_vn_pages.py vn_pages.tsv
                   "Generating the built-in settings pages' descriptions" vn_modhost)

# The battle's energy powers: effect processes, sounds and costs.
vn_generated_table(battle_powers gen_battle_powers.py battle_powers.txt
                   "Generating the battle's table of energy powers" vn_battle)
# The battle core fields room scripts read and write by number, the player's
# and an enemy's.
vn_generated_table(battle_player_fields gen_battle_fields.py battle_player_fields.txt
                   "Generating the player core's script field table" vn_battle)
vn_generated_table(battle_enemy_fields gen_battle_fields.py battle_enemy_fields.txt
                   "Generating the enemy core's script field table" vn_battle)

# The model lighting's 240 vertex normals.
vn_generated_table(render_normals gen_render_normals.py render_normals.tsv
                   "Generating the model lighting's normal table" vn_render)
# The right-to-left text tables: bidirectional classes, combining marks,
# Arabic forms, lam-alef ligatures and mirrored brackets.
vn_generated_table(text_rtl_tables gen_text_rtl.py text_rtl.txt
                   "Generating the right-to-left text tables" vn_render)
# The text layout's dialogue font spacing and credit letter advances.
vn_generated_table(text_layout_tables gen_text_layout_tables.py text_layout_tables.txt
                   "Generating the text layout's spacing tables" vn_render)

# The travel map's destination defaults and the rules naming the next scene.
vn_generated_table(travel_map_tables gen_travel_map_tables.py travel_map_tables.txt
                   "Generating the travel map's destination and next-scene tables" vn_fieldfx)

# The language mod's letters of the game text codes.
vn_generated_table(vn_text_unicode gen_vn_text_unicode.py vn_text_unicode.txt
                   "Generating the language mod's text code table" vn_mods_content)
# The language mod's built-in Latin letters (marks, letters, pictures) and its
# Cyrillic letters (rows drawn once by tools/draw_vn_cyrillic.py).
vn_generated_table(vn_latin_letters gen_vn_latin_letters.py vn_latin_letters.txt
                   "Generating the language mod's Latin letters" vn_mods_content)
vn_generated_table(vn_cyrillic_letters gen_vn_cyrillic_letters.py vn_cyrillic_letters.txt
                   "Generating the language mod's Cyrillic letters" vn_mods_content)

# The table of built-in mods (g_vn_mods), into the mods' own folder of the
# build rather than generated/.
set(VN_MODS_TABLE ${CMAKE_BINARY_DIR}/mods/vn_mods_table.cpp)
add_custom_command(OUTPUT ${VN_MODS_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/mods
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/gen_vn_mods.py ${PROJECT_SOURCE_DIR}/tools/data/vn_mods.txt ${VN_MODS_TABLE}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_vn_mods.py ${PROJECT_SOURCE_DIR}/tools/data/vn_mods.txt
  COMMENT "Generating the table of built-in mods"
  VERBATIM)
target_sources(vn_modhost PRIVATE ${VN_MODS_TABLE})

# The weapon kinds' battle animation set (gauge factor, rhythm delays, hit
# trigger).
vn_generated_table(battle_weapon_kinds gen_battle_weapon_kinds.py battle_weapon_kinds.txt
                   "Generating the weapon kinds' battle animation set" vn_battle)

# The effect sprite shapes: the corners of each shape's quads and how many.
vn_generated_table(effect_shapes gen_effect_shapes.py effect_shapes.txt
                   "Generating the effect sprite shapes" vn_fieldfx)

# The built-in effects' scripts, programs, colour tracks, tints and sprite
# templates.
vn_generated_table(builtin_effects gen_builtin_effects.py builtin_effects.txt
                   "Generating the built-in effects' tables" vn_fieldfx)

# The movie bitstream decoder's table in its compact form, and beside it the
# table itself, which the tests compare the expansion with.
set(VN_MDEC_VLC_TABLE ${CMAKE_BINARY_DIR}/generated/mdec_vlc_table.cpp)
set(VN_MDEC_VLC_TABLE_BIN ${CMAKE_BINARY_DIR}/generated/mdec_vlc_table.bin)
add_custom_command(OUTPUT ${VN_MDEC_VLC_TABLE} ${VN_MDEC_VLC_TABLE_BIN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/gen_mdec_vlc_table.py
          ${PROJECT_SOURCE_DIR}/tools/data/mpeg1_vlc_tables.txt ${VN_MDEC_VLC_TABLE} ${VN_MDEC_VLC_TABLE_BIN}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/gen_mdec_vlc_table.py ${PROJECT_SOURCE_DIR}/tools/data/mpeg1_vlc_tables.txt
  COMMENT "Generating the movie bitstream decoder's table"
  VERBATIM)
target_sources(vn_menu PRIVATE ${VN_MDEC_VLC_TABLE})
