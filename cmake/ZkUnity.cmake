# Most of a file's compile time is spent reading the headers it includes (the
# standard library, SDL, GoogleTest, Boost), so each target is compiled as a
# few larger files that include up to sixteen of its sources each. A source
# whose file-local names clash with another's in the same target is compiled
# on its own:
#   zk_compile_alone(file.cpp ...)
# Set CMAKE_UNITY_BUILD=OFF for a tree where one changed file should rebuild
# only itself.
set(CMAKE_UNITY_BUILD ON CACHE BOOL "Compile each target's sources in batches")
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16 CACHE STRING "Sources in one batch")

function(zk_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
