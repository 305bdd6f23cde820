# Helpers shared by every folder's CMakeLists.txt.

# Adds each listed folder that has a CMakeLists.txt of its own.
function(korvel_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Sanitizer (test) builds compile each library's files eight to a unit:
# reading the standard headers was three quarters of a library file's
# compile, and one unit reads them once for eight (a clean build of zel took
# 2.7 times less processor time). Optimised builds keep one unit per file, so
# what the optimiser inlines, and so the benchmarks, stay as they were.
# Names a file keeps to itself (an anonymous namespace, static) must then
# differ from those of the files beside it; a file that must keep such a
# name is listed as ALONE.
if(KORVEL_SANITIZE)
  set(korvel_unity_default ON)
else()
  set(korvel_unity_default OFF)
endif()
option(KORVEL_UNITY_BUILD "Compile library files in units of eight" ${korvel_unity_default})

# korvel_unity(<target> [<alone files>...]) : in a unity build, compiles the
# target's files eight to a unit, each listed file in a unit of its own.
function(korvel_unity target)
  if(KORVEL_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    foreach(alone ${ARGN})
      set_source_files_properties(${alone} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
endfunction()

# korvel_test_unity(<target> [<alone files>...]) : korvel_unity for a test
# binary. A fixture in an anonymous namespace is a test file's own, but in a
# unit GCC takes the included file for a header and warns that the test
# classes derived from it have internal linkage.
function(korvel_test_unity target)
  korvel_unity(${target} ${ARGN})
  if(KORVEL_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# korvel_library(<name> [DEPS <targets>...] [EXCLUDE <files>...] [ALONE <files>...] [NO_UNITY])
# One static library from every .cpp directly in the current folder.
# Includes are written from the source root: #include "zel/pstring.h".
# ALONE files are compiled one to a unit; NO_UNITY keeps every file alone.
function(korvel_library name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "DEPS;EXCLUDE;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${ex}")
  endforeach()
  if(NOT sources)
    # A folder that holds only headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  if(NOT ARG_NO_UNITY)
    korvel_unity(${name} ${ARG_ALONE})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# One test file in this many joins another shard of its binary (see
# korvel_gtest_shards); a folder with fewer files runs as one process.
set(KORVEL_TEST_FILES_PER_SHARD 3 CACHE STRING "Test source files per ctest shard of a GoogleTest binary")

# korvel_gtest_shards(<target> <source count> [PROPERTIES <ctest properties>...])
# Registers a GoogleTest binary as shards, ctest tests named
# <target>_<i>of<n>, each running every n-th test case in one process
# (GoogleTest's GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX). A process per test
# case cost a sanitizer binary's start-up, about half a second, hundreds of
# times over; shards still let ctest spread a binary over every core. A
# failed shard's output names each failed case ("[  FAILED  ] Suite.Case"),
# and a shard that hangs names the case it was running on its last line.
# The count grows with the folder's test files, so new files join a shard
# without any change here. A shard's time limit is its tests' together: a
# hung case still ends it, and names itself on the shard's last line.
# `GTEST_FILTER=Suite.* ctest -R <binary>` runs chosen cases. Each shard
# writes GoogleTest's report to test-reports/<test>.xml in the build folder,
# where `make test` finds the cases that skipped and why: a skip passes its
# shard, and ctest would not show it.
function(korvel_gtest_shards target sources)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  math(EXPR shards "(${sources} + ${KORVEL_TEST_FILES_PER_SHARD} - 1) / ${KORVEL_TEST_FILES_PER_SHARD}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test ${target}_${number}of${shards})
    add_test(NAME ${test} COMMAND ${target} --gtest_color=no)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-reports/${test}.xml"
                                            LABELS ${target} ${ARG_PROPERTIES})
  endforeach()
endfunction()

# korvel_test(<name> LIBS <targets>...) : one GoogleTest binary from every
# .cpp in the current tests folder, run as shards (korvel_gtest_shards).
function(korvel_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  korvel_test_unity(${name} ${ARG_ALONE})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  list(LENGTH sources count)
  korvel_gtest_shards(${name} ${count} PROPERTIES TIMEOUT 1800)
endfunction()

# korvel_fuzz_target(<name> LIBS <targets>...) : fuzz/<name>.cpp defines
# LLVMFuzzerTestOneInput. With KORVEL_FUZZ (clang) it becomes a libFuzzer
# binary; always it becomes <name>_replay, which ctest runs over
# fuzz/corpus/<name>/ so every build replays the seeds.
function(korvel_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  # A build that leaves a library out (the bench and client-only builds)
  # simply has no targets for its readers.
  foreach(lib ${ARG_LIBS})
    if(NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  add_executable(${name}_replay ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS} fuzz_replay_main)
  add_test(NAME fuzz_replay_${name}
           COMMAND ${name}_replay ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(KORVEL_FUZZ)
    add_executable(${name}_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}_fuzz PRIVATE ${ARG_LIBS})
  endif()
endfunction()
