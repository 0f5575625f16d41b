# zk_embed_binary(TARGET PROGRAM NAME): a header NAME.h in the current build
# folder holding the raw binary of the cross-built PROGRAM as the C array
# NAME of little-endian words (and its length, NAME_WORDS in capitals), for
# a program that carries another one; the custom target TARGET makes it.
# Add TARGET to the carrying program's dependencies.
function(zk_embed_binary target program name)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/${name}.h)
  set(script ${CMAKE_SOURCE_DIR}/tests/firmware/common/embed_binary.cmake)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ZK_FIRMWARE_DIR}/${program}.bin -DOUTPUT=${header}
            -DNAME=${name} -P ${script}
    DEPENDS ${program} ${ZK_FIRMWARE_DIR}/${program}.bin ${script}
    COMMENT "embedding ${program}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${header})
endfunction()
