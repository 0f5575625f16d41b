# Cross-built synthetic firmware: SH-4 and ARM7 programs of our own, as ELF
# files and raw binaries under ${ZK_FIRMWARE_DIR}.
#
#   zk_sh4_program(name SOURCES ... [ADDRESS addr] [LINKER_SCRIPT file]
#                  [PAD bytes] [FILL byte] [CFLAGS ...] [INCLUDES ...])
#   zk_arm7_program(name ...same options...)
#
# Each makes a custom target `name` producing ${ZK_FIRMWARE_DIR}/name.elf and
# ${ZK_FIRMWARE_DIR}/name.bin. Without LINKER_SCRIPT the program is linked as
# one contiguous image starting at ADDRESS (entry `_start` first, in section
# .text.start). Without ADDRESS it is an ordinary static Linux executable,
# which is what qemu-user wants. PAD grows the raw binary to exactly that many
# bytes with FILL (default 0) and fails the build if it is already larger.

find_program(ZK_SH4_CC sh4-linux-gnu-gcc)
find_program(ZK_SH4_OBJCOPY sh4-linux-gnu-objcopy)
find_program(ZK_ARM_CC arm-none-eabi-gcc)
find_program(ZK_ARM_OBJCOPY arm-none-eabi-objcopy)
find_program(ZK_PYTHON python3)

set(ZK_SH4_CFLAGS -m4 -ml -O2 -ffreestanding -fno-builtin -nostdlib -static
    -fno-pic -fno-stack-protector -Wall)
set(ZK_ARM_CFLAGS -march=armv4 -marm -mfloat-abi=soft -O2 -ffreestanding -fno-builtin
    -nostdlib -static -fno-pic -fno-stack-protector -Wall)

# Every program joins zk-firmware, which builds them all.
if(NOT TARGET zk-firmware)
  add_custom_target(zk-firmware)
endif()

function(_zk_cross_program cpu name)
  cmake_parse_arguments(P "" "ADDRESS;LINKER_SCRIPT;PAD;FILL" "SOURCES;CFLAGS;INCLUDES" ${ARGN})
  set(elf ${ZK_FIRMWARE_DIR}/${name}.elf)
  set(bin ${ZK_FIRMWARE_DIR}/${name}.bin)
  if(ZK_FIRMWARE_FROM)
    # Another tree's build; what needs the program finds its files there.
    add_custom_target(${name})
    set_target_properties(${name} PROPERTIES ZK_ELF ${elf} ZK_BIN ${bin})
    return()
  endif()
  if(cpu STREQUAL "sh4")
    set(cc ${ZK_SH4_CC})
    set(objcopy ${ZK_SH4_OBJCOPY})
    set(flags ${ZK_SH4_CFLAGS})
    set(default_script ${CMAKE_SOURCE_DIR}/cmake/sh4_raw.ld)
  else()
    set(cc ${ZK_ARM_CC})
    set(objcopy ${ZK_ARM_OBJCOPY})
    set(flags ${ZK_ARM_CFLAGS})
    set(default_script ${CMAKE_SOURCE_DIR}/cmake/arm7_raw.ld)
  endif()
  if(NOT cc OR NOT objcopy)
    message(FATAL_ERROR "the ${cpu} cross compiler is missing; run scripts/setup")
  endif()

  set(out ${ZK_FIRMWARE_DIR})
  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.objs)
  file(MAKE_DIRECTORY ${objdir})
  foreach(inc IN LISTS P_INCLUDES)
    if(NOT IS_ABSOLUTE "${inc}")
      set(inc ${CMAKE_CURRENT_SOURCE_DIR}/${inc})
    endif()
    list(APPEND flags -I${inc})
  endforeach()
  list(APPEND flags -I${CMAKE_CURRENT_SOURCE_DIR} ${P_CFLAGS})

  set(objects)
  foreach(src IN LISTS P_SOURCES)
    if(NOT IS_ABSOLUTE "${src}")
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    get_filename_component(base ${src} NAME)
    set(obj ${objdir}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${cc} ${flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "${cpu}: ${base}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()

  set(link_flags ${flags} -Wl,--build-id=none)
  set(link_deps)
  if(P_LINKER_SCRIPT)
    if(NOT IS_ABSOLUTE "${P_LINKER_SCRIPT}")
      set(P_LINKER_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/${P_LINKER_SCRIPT})
    endif()
    list(APPEND link_flags -T ${P_LINKER_SCRIPT})
    list(APPEND link_deps ${P_LINKER_SCRIPT})
  elseif(DEFINED P_ADDRESS)
    list(APPEND link_flags -T ${default_script} -Wl,--defsym=__load_address=${P_ADDRESS})
    list(APPEND link_deps ${default_script})
  endif()

  set(pad_command)
  if(P_PAD)
    if(NOT DEFINED P_FILL)
      set(P_FILL 0)
    endif()
    set(pad_command COMMAND ${ZK_PYTHON} ${CMAKE_SOURCE_DIR}/cmake/pad_binary.py ${bin} ${P_PAD} ${P_FILL})
  endif()
  add_custom_command(OUTPUT ${elf} ${bin}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${cc} ${link_flags} -o ${elf} ${objects} -lgcc
    COMMAND ${objcopy} -O binary ${elf} ${bin}
    ${pad_command}
    DEPENDS ${objects} ${link_deps}
    COMMENT "${cpu}: linking ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${elf} ${bin})
  set_target_properties(${name} PROPERTIES ZK_ELF ${elf} ZK_BIN ${bin})
  add_dependencies(zk-firmware ${name})
endfunction()

function(zk_sh4_program name)
  _zk_cross_program(sh4 ${name} ${ARGN})
endfunction()

function(zk_arm7_program name)
  _zk_cross_program(arm7 ${name} ${ARGN})
endfunction()

# zk_sh4_firmware(name SOURCES ... [CFLAGS ...] [INCLUDES ...])
#     A synthetic 2 MB firmware image: the common start code and vectors
#     (tests/firmware/common) with the program's fw_main, fw_interrupt and
#     fw_exception, code in the firmware area, variables in system RAM from
#     0x8C010000. Also packs ${CMAKE_BINARY_DIR}/fixtures/NAME/orvex2.zip
#     (target NAME_archive), the form the program finds a BIOS in.
function(zk_sh4_firmware name)
  cmake_parse_arguments(F "" "" "SOURCES;CFLAGS;INCLUDES" ${ARGN})
  set(common ${CMAKE_SOURCE_DIR}/tests/firmware/common)
  zk_sh4_program(${name}
    SOURCES ${common}/start.S ${F_SOURCES}
    LINKER_SCRIPT ${common}/rom.ld
    PAD 2097152 FILL 0xFF
    CFLAGS ${F_CFLAGS}
    INCLUDES ${common} ${F_INCLUDES})
  set(archive ${CMAKE_BINARY_DIR}/fixtures/${name}/orvex2.zip)
  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fixtures/${name}
    COMMAND make-bios-archive ${archive} ${ZK_FIRMWARE_DIR}/${name}.bin
    DEPENDS make-bios-archive ${name} ${ZK_FIRMWARE_DIR}/${name}.bin
    COMMENT "fixture ${name}/orvex2.zip"
    VERBATIM)
  add_custom_target(${name}_archive ALL DEPENDS ${archive})
endfunction()

# zk_game_set(SET_TARGET PROGRAM_TARGET DIR)
#     A cartridge set of layout A around a game program (PROGRAM_TARGET, a
#     zk_sh4_program linked where the boot firmware copies a game), with the
#     boot firmware that copies it by cartridge DMA beside it as orvex2.zip:
#     DIR/zk4cart.zip and DIR/orvex2.zip (target SET_TARGET).
function(zk_game_set set_target program dir)
  set(boot_archive ${CMAKE_BINARY_DIR}/fixtures/boot_dma/orvex2.zip)
  add_custom_command(OUTPUT ${dir}/zk4cart.zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND make-cart-set cart ${dir}/zk4cart.zip a ${ZK_FIRMWARE_DIR}/${program}.bin
    DEPENDS make-cart-set ${program} ${ZK_FIRMWARE_DIR}/${program}.bin
    COMMENT "${set_target} zk4cart.zip"
    VERBATIM)
  add_custom_command(OUTPUT ${dir}/orvex2.zip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${boot_archive} ${dir}/orvex2.zip
    DEPENDS boot_dma_archive ${boot_archive}
    COMMENT "${set_target} orvex2.zip"
    VERBATIM)
  add_custom_target(${set_target} ALL DEPENDS ${dir}/zk4cart.zip ${dir}/orvex2.zip)
endfunction()
