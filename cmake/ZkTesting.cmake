# Helpers for GoogleTest suites, fuzz targets and their seed corpora.
#
#   zk_test(name SOURCES ... [LIBS ...] [LABELS unit|e2e|gpu|net|slow ...] [OPENS_GPU])
#       A GoogleTest binary whose cases CTest runs one by one, or with
#       ZK_TESTS_PER_PROGRAM all in one run of the binary. OPENS_GPU: some
#       cases open the machine's Vulkan or OpenGL driver (see
#       ZK_GPU_DRIVER_PRELOAD).
#   zk_fuzz_target(name SOURCES ... [LIBS ...] [CORPUS dir])
#       A libFuzzer entry point. With ZK_FUZZ (clang) it is a real fuzzer;
#       in the ordinary build it is linked with a replay driver and CTest
#       runs it over its seed corpus, so it keeps compiling and its seeds
#       keep passing.
#
# Every test executable also joins a target per label, tests-LABEL (tests-unit,
# tests-threads, ...), so a sanitizer tree can build only what one label runs.

# The cross-built firmware is the same in every tree. A sanitizer tree can take
# another tree's (ZK_FIRMWARE_FROM, that tree's firmware folder, kept up to
# date by building its target zk-firmware) instead of building its own.
set(ZK_FIRMWARE_FROM "" CACHE PATH "A built tree's firmware folder to use instead of building the firmware")
if(ZK_FIRMWARE_FROM)
  set(ZK_FIRMWARE_DIR ${ZK_FIRMWARE_FROM})
else()
  set(ZK_FIRMWARE_DIR ${CMAKE_BINARY_DIR}/firmware)
endif()

# A sanitizer's start-up costs each process a good fraction of a second, and
# the suite has well over a thousand cases; the sanitizer trees run each test
# binary once. A failing case is still named: GoogleTest prints each case's
# name as it starts, and a fatal report ends the run there.
option(ZK_TESTS_PER_PROGRAM "CTest runs each test binary once with all its cases" OFF)

# CTest starts the tests of higher COST first, and a fresh tree has no times
# of its own: in test order a sanitizer run ended with its longest programs
# going on alone while the other cores waited. ZK_TEST_COST_<program> (set in
# tests/CMakeLists.txt) is such a program's time, in seconds, in a sanitizer
# tree, so it starts first there.

# Compile options for the test programs' own sources (not the libraries and
# fixtures they link, which keep the tree's options). Every tree builds them
# -O0: a test's own code is checks, mostly GoogleTest's templates, which -O1
# takes half as long again to compile and which run no faster for it; the
# code under test keeps its optimisation, and in a sanitizer tree every
# access in the checks is still instrumented.
set(ZK_TEST_OPTIONS "-O0" CACHE STRING "Extra compile options for the test programs' own sources")

# Adds the targets to tests-LABEL for each label.
function(zk_label_targets labels)
  foreach(label IN LISTS labels)
    if(NOT TARGET tests-${label})
      add_custom_target(tests-${label})
    endif()
    add_dependencies(tests-${label} ${ARGN})
  endforeach()
endfunction()

# A run test names its programs as $<TARGET_FILE:x> and its firmware as files;
# the targets behind them are known only once every folder is read, so they
# are collected here and joined to the label targets by zk_finish_label_targets.
function(zk_label_run_test labels)
  foreach(arg IN LISTS ARGN)
    if(arg MATCHES "^\\$<TARGET_FILE:([^>]+)>$")
      set(dep ${CMAKE_MATCH_1})
    elseif(arg MATCHES "^${ZK_FIRMWARE_DIR}/([A-Za-z0-9_]+)\\.(elf|bin)$")
      set(dep ${CMAKE_MATCH_1})
    else()
      continue()
    endif()
    foreach(label IN LISTS labels)
      set_property(GLOBAL APPEND PROPERTY ZK_RUN_TEST_DEPS "${label}=${dep}")
    endforeach()
  endforeach()
endfunction()

function(zk_finish_label_targets)
  get_property(pairs GLOBAL PROPERTY ZK_RUN_TEST_DEPS)
  foreach(pair IN LISTS pairs)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 label)
    list(GET pair 1 dep)
    if(TARGET ${dep})
      zk_label_targets(${label} ${dep})
    endif()
  endforeach()
endfunction()

# The Vulkan and OpenGL loaders unload the driver when its device or context
# goes. A leak check at exit then finds blocks that only the unloaded driver
# pointed at, under no library's name, where no suppression can match them.
# In the AddressSanitizer tree the tests that open a device keep Mesa's
# software drivers loaded from the start; loading them costs each test
# process a fraction of a second, so only those tests do.
if(ZK_FUZZ)
  set(preload)
  foreach(driver vulkan_lvp EGL_mesa.so.0 GLX_mesa.so.0 swrast_dri.so)
    string(MAKE_C_IDENTIFIER ${driver} id)
    find_library(ZK_MESA_${id} NAMES ${driver} lib${driver} PATH_SUFFIXES dri)
    if(ZK_MESA_${id})
      list(APPEND preload ${ZK_MESA_${id}})
    endif()
  endforeach()
  string(REPLACE ";" ":" ZK_GPU_DRIVER_PRELOAD "${preload}")
endif()

if(ZK_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(zk_test name)
  cmake_parse_arguments(T "OPENS_GPU" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${ZK_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ZK_FIRMWARE_DIR="${ZK_FIRMWARE_DIR}")
  zk_label_targets("${T_LABELS}" ${name})
  set(environment)
  if(T_OPENS_GPU AND ZK_GPU_DRIVER_PRELOAD)
    set(environment "LD_PRELOAD=${ZK_GPU_DRIVER_PRELOAD}")
  endif()
  if(ZK_TESTS_PER_PROGRAM)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    if(DEFINED ZK_TEST_COST_${name})
      set_tests_properties(${name} PROPERTIES COST ${ZK_TEST_COST_${name}})
    endif()
    if(environment)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    endif()
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  # The labels are set after discovery by a script of our own: the discovery
  # script would split a list of them into separate property arguments, and
  # only the first label would land (LABELS e2e slow).
  set(properties "LABELS \"${T_LABELS}\"")
  if(environment)
    string(APPEND properties " ENVIRONMENT \"${environment}\"")
  endif()
  set(labels_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${labels_script}"
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_script}")
endfunction()

if(ZK_FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()

function(zk_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(ZK_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name})
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    if(F_CORPUS)
      add_test(NAME ${name}.corpus COMMAND ${name} ${F_CORPUS})
      set_tests_properties(${name}.corpus PROPERTIES LABELS unit)
      zk_label_targets(unit ${name})
    endif()
  endif()
endfunction()

# zk_run_test(name [LABELS ...] [STATUS n] [OUTPUT text] COMMAND cmd... [VERSUS cmd...])
#     Runs a program and checks its exit status and standard output, or runs
#     two programs and checks that they agree byte for byte.
function(zk_run_test name)
  cmake_parse_arguments(R "" "STATUS;OUTPUT;TIMEOUT" "LABELS;COMMAND;VERSUS" ${ARGN})
  if(NOT R_LABELS)
    set(R_LABELS unit)
  endif()
  set(args)
  if(DEFINED R_STATUS)
    list(APPEND args --status ${R_STATUS})
  endif()
  if(DEFINED R_OUTPUT)
    list(APPEND args --output ${R_OUTPUT})
  endif()
  if(DEFINED R_TIMEOUT)
    list(APPEND args --timeout ${R_TIMEOUT})
  endif()
  list(APPEND args -- ${R_COMMAND})
  if(R_VERSUS)
    list(APPEND args --versus ${R_VERSUS})
  endif()
  add_test(NAME ${name} COMMAND ${ZK_PYTHON} ${CMAKE_SOURCE_DIR}/tests/support/compare_runs.py ${args})
  set_tests_properties(${name} PROPERTIES LABELS "${R_LABELS}")
  zk_label_run_test("${R_LABELS}" ${R_COMMAND} ${R_VERSUS})
endfunction()
