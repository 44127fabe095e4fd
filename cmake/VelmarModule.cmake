# Targets of the project: modules, test programs and benchmarks.
#
# Build time is a budget (a cold `make test` on a two-core machine must stay
# well inside the CI limit), so every target here is compiled in batches:
# `velmar_batch_sources` joins the target's .cpp files into a few generated
# translation units, so the syntax-tree headers are read, and the templates
# they instantiate are compiled, once per batch instead of once per file.
# A .cpp file therefore must not define a file-local name (static function,
# anonymous-namespace type or function, file-scope `using namespace`, macro
# left defined) that another .cpp file of the same target also defines.
# Configure with -DVELMAR_BATCH_BUILD=OFF to compile file by file.

option(VELMAR_BATCH_BUILD "Compile each target's sources in batches" ON)
set(VELMAR_BATCH_SOURCES 16 CACHE STRING "Default number of .cpp files per batch")
set(VELMAR_TEST_BATCH_SOURCES 32 CACHE STRING "Most .cpp files per batch of a test program")

# velmar_batch_sources(<target> [BATCH_SIZE <n>] [WHOLE_TARGET])
#
# Replaces the target's .cpp sources by generated batch files that include
# them. The batch files name their sources relative to the target's source
# folder (found through an -iquote of that folder), so that their text, and
# with it the compiler cache, is the same in every checkout. Files are taken
# folder by folder, each folder's files together and in sorted order, so that
# adding a file changes only the batches of its own folder. (Sorted by path
# alone, a folder's own files would be cut into small batches wherever a
# subfolder's name falls between theirs, and every batch compiles the
# headers again.) A source with the property VELMAR_NO_BATCH is compiled on
# its own.
#
# WHOLE_TARGET (the test programs) takes the target's files in path order
# across its folders and cuts them into as few batches as BATCH_SIZE allows,
# all of about the same size. Unoptimised test code emits its own copy of
# every inline function it calls (the containers', GoogleTest's, the
# project's), so each batch pays for them again: a test program's 60 files
# in two batches compile in three quarters of the CPU time that four batches
# take (each batch then takes about 3.5 GB). Adding a file to such a program
# may move the cut between its batches.
function(velmar_batch_sources target)
  cmake_parse_arguments(ARG "WHOLE_TARGET" "BATCH_SIZE" "" ${ARGN})
  if(NOT VELMAR_BATCH_BUILD)
    return()
  endif()
  set(batch_size ${VELMAR_BATCH_SOURCES})
  if(ARG_BATCH_SIZE)
    set(batch_size ${ARG_BATCH_SIZE})
  endif()

  get_target_property(sources ${target} SOURCES)
  set(batched)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(alone "${source}" VELMAR_NO_BATCH)
    if(alone)
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${path}")
    if(relative MATCHES "^\\.\\./")
      continue()  # outside the target's folder: compiled on its own
    endif()
    # Sorted by folder first: "//" sorts before any name, and no folder or
    # file name holds it.
    get_filename_component(folder "${relative}" DIRECTORY)
    list(APPEND batched "${folder}//${relative}")
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  list(SORT batched)
  list(TRANSFORM batched REPLACE "^[^/]*(/[^/]+)*//" "")

  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/batches/${target}")
  if(ARG_WHOLE_TARGET)
    # As few batches as the size allows, their sizes differing by at most one.
    math(EXPR batches "(${count} + ${batch_size} - 1) / ${batch_size}")
    math(EXPR batch_size "(${count} + ${batches} - 1) / ${batches}")
  endif()
  set(batch_files)
  set(content "")
  set(in_batch 0)
  set(folder "")
  set(index 0)
  foreach(relative IN LISTS batched)
    get_filename_component(this_folder "${relative}" DIRECTORY)
    if(ARG_WHOLE_TARGET)
      set(folder "${this_folder}")
    endif()
    if(in_batch GREATER 0 AND (in_batch EQUAL batch_size OR NOT this_folder STREQUAL folder))
      _velmar_write_batch("${out_dir}" ${index} "${content}" batch_file)
      list(APPEND batch_files "${batch_file}")
      math(EXPR index "${index} + 1")
      set(content "")
      set(in_batch 0)
    endif()
    set(folder "${this_folder}")
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
  endforeach()
  _velmar_write_batch("${out_dir}" ${index} "${content}" batch_file)
  list(APPEND batch_files "${batch_file}")

  # The originals stay listed (editors and `compile_commands.json` users
  # still see them) but are not compiled themselves.
  list(TRANSFORM batched PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
  set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batch_files})
  set_source_files_properties(${batch_files} PROPERTIES
    COMPILE_OPTIONS "-iquote;${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

function(_velmar_write_batch out_dir index content out_var)
  set(file "${out_dir}/batch_${index}.cpp")
  set(text "// Generated by the build: one translation unit of several sources.\n${content}")
  # Written only when the text changes, so reconfiguring rebuilds nothing.
  file(CONFIGURE OUTPUT "${file}" CONTENT "${text}" @ONLY)
  set(${out_var} "${file}" PARENT_SCOPE)
endfunction()

# Precompiled headers of the headers that most translation units read: the
# standard library's (and GoogleTest for the tests). Not nlohmann/json,
# though a source that reads it spends three seconds on it: in a
# precompiled header it costs each of the many sources that do not read it
# two seconds (its templates are instantiated there all the same), more
# than it saves the others. One header for the libraries
# (velmar_source_pch) and one for the test programs
# (velmar_test_pch, see _velmar_test_precompiled_headers), each compiled
# once and reused by every target of its kind; only with the batches, so
# that the file-by-file build of the shipped binary still compiles every
# source with the includes it names (a source that leaves out one it needs
# fails there). A precompiled header names its headers as the sources do,
# never by a path of the checkout, and holds no header of the project: its
# text, and with it the compiler cache's entry of it, is the same in every
# checkout. GCC refuses a precompiled header made with flags that change
# what its headers mean (-D of a macro they read, another -O level), and
# -Winvalid-pch (added with it) says so. The compiler cache
# keeps the objects of sources that read one only with the sloppiness the
# Makefile sets (CCACHE_SLOPPINESS). -DVELMAR_PRECOMPILED_HEADERS=OFF
# compiles without them.
option(VELMAR_PRECOMPILED_HEADERS "Compile the shared headers once per tree (with the batches)" ON)
set(_velmar_pch_standard_headers
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <iostream> <iterator> <limits> <map> <memory> <mutex>
  <numeric> <optional> <random> <set> <span> <sstream> <stdexcept> <string> <string_view>
  <thread> <tuple> <unordered_map> <unordered_set> <utility> <variant> <vector>)

# velmar_source_precompiled_headers(<target>): the library target reuses
# the libraries' precompiled header.
function(velmar_source_precompiled_headers target)
  if(NOT VELMAR_PRECOMPILED_HEADERS OR NOT VELMAR_BATCH_BUILD)
    return()
  endif()
  if(NOT TARGET velmar_source_pch)
    set(source "${CMAKE_BINARY_DIR}/velmar_source_pch.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// The translation unit of the libraries' precompiled header.\n" @ONLY)
    add_library(velmar_source_pch STATIC "${source}")
    target_link_libraries(velmar_source_pch PRIVATE velmar_warnings)
    target_precompile_headers(velmar_source_pch PRIVATE ${_velmar_pch_standard_headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM velmar_source_pch)
endfunction()

# velmar_add_module(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [BATCH_SIZE <n>])
#
# One static library per module: src/<name>/include holds its public headers
# (included as "velmar/<name>/..."), everything else in src/<name> is private.
# The target is velmar_<name> with the alias velmar::<name>.
function(velmar_add_module name)
  cmake_parse_arguments(ARG "" "BATCH_SIZE" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target velmar_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  add_library(velmar::${name} ALIAS ${target})
  target_include_directories(${target}
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE velmar_warnings ${ARG_PRIVATE_DEPS})
  velmar_batch_sources(${target} BATCH_SIZE ${ARG_BATCH_SIZE})
  velmar_source_precompiled_headers(${target})
endfunction()

# velmar_add_test(<name> SOURCES ... [DEPS ...] [SHARDS <n>] [TIMEOUT <s>] [BATCH_SIZE <n>]
#                 [FOLDER_BATCHES] [ALONE <gtest-pattern>...])
#
# A GoogleTest program registered with CTest as <n> shards (default 1): each
# shard runs every n-th test of the program in one process, named
# <name>/<i>of<n>. One process per shard instead of one per test keeps the
# cost of starting a sanitized program out of the test time; the shards let
# CTest spread a large program over the cores. Tests matching an ALONE
# pattern (the long ones) run in a process of their own, <name>/<suite>,
# which CTest schedules beside the shards; a pattern ending in /<n> runs in
# n such processes, <name>/<suite>/<i>of<n>. Run one test by hand with
# `<program> --gtest_filter=Suite.Name`.
#
# Tests find the public SysML release, the velmar binary and the source tree
# through VELMAR_SYSML_RELEASE_DIR, VELMAR_BINARY and VELMAR_SOURCE_DIR
# (tests/support/test_paths.hpp) and run from the build folder. A program
# marked WITHOUT_BINARY never runs the velmar binary, so building it does
# not build the executable first (the ThreadSanitizer tree builds only such
# programs).
#
# A program's sources are compiled in as few batches of at most
# VELMAR_TEST_BATCH_SOURCES files as they fit in, across its folders
# (velmar_batch_sources WHOLE_TARGET); FOLDER_BATCHES keeps each folder's
# files apart, for a program whose folders define the same file-local names.
function(velmar_add_test name)
  cmake_parse_arguments(ARG "WITHOUT_BINARY;FOLDER_BATCHES" "SHARDS;TIMEOUT;BATCH_SIZE" "SOURCES;DEPS;ALONE" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmar_warnings ${ARG_DEPS} velmar_test_paths
    GTest::gtest GTest::gmock GTest::gtest_main)
  _velmar_test_precompiled_headers(${name})
  if(NOT ARG_WITHOUT_BINARY)
    add_dependencies(${name} velmar)
  endif()
  # In the sanitizer build the test code itself is compiled without
  # optimisation: it is mostly calls into the libraries (which keep theirs),
  # and GoogleTest's macros at -O1 cost twice the compile time.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Sanitize>:-O0>)
  # Tests reach the semantic model's private headers (they test its stages).
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src/sysml_resolution")
  if(ARG_FOLDER_BATCHES)
    velmar_batch_sources(${name} BATCH_SIZE ${ARG_BATCH_SIZE})
  else()
    if(NOT ARG_BATCH_SIZE)
      set(ARG_BATCH_SIZE ${VELMAR_TEST_BATCH_SOURCES})
    endif()
    velmar_batch_sources(${name} BATCH_SIZE ${ARG_BATCH_SIZE} WHOLE_TARGET)
  endif()
  # Once every target is known, the libraries' own copies of shared template
  # code go into the program (_velmar_link_library_code_first). A deferred
  # call reads its arguments when it runs: EVAL fixes the name now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _velmar_link_library_code_first \"${name}\")")
  if(ARG_ALONE)
    # A pattern ending in /<n> (a suite too long for one process) runs in n
    # shards of its own.
    set(patterns "")
    foreach(alone_pattern IN LISTS ARG_ALONE)
      string(REGEX REPLACE "/[0-9]+$" "" alone_pattern "${alone_pattern}")
      list(APPEND patterns "${alone_pattern}")
    endforeach()
    list(JOIN patterns ":" alone)
    velmar_register_test_shards(${name} ${name} ${ARG_SHARDS} ${ARG_TIMEOUT} ARGS "--gtest_filter=-${alone}")
    foreach(pattern IN LISTS ARG_ALONE)
      set(pattern_shards 1)
      if(pattern MATCHES "^(.*)/([0-9]+)$")
        set(pattern "${CMAKE_MATCH_1}")
        set(pattern_shards "${CMAKE_MATCH_2}")
      endif()
      string(REGEX REPLACE "[.*]+$" "" suite "${pattern}")
      string(REGEX REPLACE "[^A-Za-z0-9_]" "_" suite "${suite}")
      velmar_register_test_shards("${name}/${suite}" ${name} ${pattern_shards} ${ARG_TIMEOUT} ARGS "--gtest_filter=${pattern}")
    endforeach()
  else()
    velmar_register_test_shards(${name} ${name} ${ARG_SHARDS} ${ARG_TIMEOUT})
  endif()
endfunction()

# _velmar_test_precompiled_headers(<program>)
#
# The test programs' precompiled header: GoogleTest and the standard
# headers, for every test program the same. A precompiled header is used
# only before the first token of a translation unit, so
# tests/support/test_paths.hpp, which velmar_test_paths includes first into
# other targets, is read from it in the programs that reuse it
# (VELMAR_TEST_PCH). Unlike the libraries' header it is used in every tree
# that builds the tests.
function(_velmar_test_precompiled_headers program)
  if(NOT VELMAR_PRECOMPILED_HEADERS)
    return()
  endif()
  if(NOT TARGET velmar_test_pch)
    set(source "${CMAKE_BINARY_DIR}/velmar_test_pch.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// The translation unit of the tests' precompiled header.\n" @ONLY)
    add_library(velmar_test_pch STATIC "${source}")
    target_link_libraries(velmar_test_pch PRIVATE velmar_warnings velmar_test_paths GTest::gtest)
    target_compile_options(velmar_test_pch PRIVATE $<$<CONFIG:Sanitize>:-O0>)
    target_include_directories(velmar_test_pch PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
    set_target_properties(velmar_test_pch PROPERTIES VELMAR_TEST_PCH ON)
    target_precompile_headers(velmar_test_pch PRIVATE
      [["test_paths.hpp"]] <gtest/gtest.h> ${_velmar_pch_standard_headers})
  endif()
  set_target_properties(${program} PROPERTIES VELMAR_TEST_PCH ON)
  target_precompile_headers(${program} REUSE_FROM velmar_test_pch)
  # Where the header's text finds test_paths.hpp should the compiler refuse
  # the precompiled one.
  target_include_directories(${program} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
endfunction()

# _velmar_link_library_code_first(<program>)
#
# In the sanitizer build a test program's own code is compiled without
# optimisation, and it instantiates the same templates as the libraries it
# tests (vector growth and insertion, sorting, string operations). The
# linker keeps the first copy of such a function it reads, which would be
# the test objects' unoptimised one, and the libraries would run it.
# Reading the project's libraries whole, before the program's objects, makes
# their optimised copies the ones kept: the semantic model's release tests
# take a quarter to a third less CPU time. Only for the sanitizer build,
# where the test code is compiled without optimisation.
function(_velmar_link_library_code_first program)
  set(archives "")
  set(seen "")
  get_target_property(queue ${program} LINK_LIBRARIES)
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^\\$<" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(item "${aliased}")
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    get_target_property(imported "${item}" IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type "${item}" TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      if(item MATCHES "^velmar_")
        list(APPEND archives "$<TARGET_FILE:${item}>")
      endif()
      get_target_property(more "${item}" LINK_LIBRARIES)
      if(more)
        list(APPEND queue ${more})
      endif()
    endif()
    get_target_property(more "${item}" INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND queue ${more})
    endif()
  endwhile()
  if(archives)
    list(JOIN archives " " files)
    target_link_options(${program} PRIVATE
      "$<$<CONFIG:Sanitize>:SHELL:-Wl,--whole-archive ${files} -Wl,--no-whole-archive>")
  endif()
endfunction()

# velmar_register_test_shards(<test-name> <program> <shards> <timeout> [ENVIRONMENT ...] [ARGS ...])
#
# Registers <shards> CTest tests that together run the GoogleTest <program>
# once, each in its own process.
function(velmar_register_test_shards test_name program shards timeout)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT;ARGS" ${ARGN})
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    if(shards EQUAL 1)
      set(shard_name "${test_name}")
    else()
      set(shard_name "${test_name}/${index}of${shards}")
    endif()
    add_test(NAME "${shard_name}" COMMAND ${program} ${ARG_ARGS})
    set_tests_properties("${shard_name}" PROPERTIES
      TIMEOUT ${timeout}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};GTEST_BRIEF=1;${ARG_ENVIRONMENT}")
  endforeach()
endfunction()

# velmar_test_paths: the paths that tests and benchmarks read, compiled into
# one small library so that the test sources themselves never mention the
# checkout's location (see tests/support/test_paths.hpp).
function(velmar_add_test_paths)
  if(TARGET velmar_test_paths)
    return()
  endif()
  add_library(velmar_test_paths STATIC "${CMAKE_SOURCE_DIR}/tests/support/test_paths.cpp")
  target_compile_definitions(velmar_test_paths PRIVATE
    VELMAR_TEST_PATH_RELEASE="${VELMAR_SYSML_RELEASE_DIR}"
    VELMAR_TEST_PATH_BINARY="$<TARGET_FILE:velmar>"
    VELMAR_TEST_PATH_SOURCE="${CMAKE_SOURCE_DIR}")
  # (A test program that reuses the tests' precompiled header reads it from
  # there: see _velmar_test_precompiled_headers.)
  target_compile_options(velmar_test_paths INTERFACE
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VELMAR_TEST_PCH>>>:SHELL:-include ${CMAKE_SOURCE_DIR}/tests/support/test_paths.hpp>")
  target_compile_definitions(velmar_test_paths INTERFACE
    "VELMAR_SYSML_RELEASE_DIR=::velmar::testing::sysml_release_dir()"
    "VELMAR_BINARY=::velmar::testing::velmar_binary()"
    "VELMAR_SOURCE_DIR=::velmar::testing::source_dir()")
endfunction()

# velmar_add_bench(<name> SOURCES ... [DEPS ...])
function(velmar_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  # Every bench tunes its heap as the program does (bench/heap_setup.cpp), so
  # that repeated builds measure what the editor's builds cost.
  add_executable(${name} ${ARG_SOURCES} "${CMAKE_SOURCE_DIR}/bench/heap_setup.cpp")
  target_link_libraries(${name} PRIVATE velmar_warnings ${ARG_DEPS} velmar::common velmar_test_paths
    benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  # Benchmarks measure the semantic model's stages through their private headers.
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src/sysml_resolution")
  velmar_batch_sources(${name})
endfunction()

# The layering of src/ (module order, stage orders, doors), written once in
# scripts/layering.rules; the build reads the stage orders from it and the
# test `layering` checks every include against it.
set(VELMAR_LAYERING_RULES "${CMAKE_CURRENT_LIST_DIR}/../scripts/layering.rules")
cmake_path(NORMAL_PATH VELMAR_LAYERING_RULES)
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELMAR_LAYERING_RULES}")

# velmar_layering_stages(<module> <out-var>)
#
# The stages of <module>, lowest first, as the layering rules list them
# ("module: stage stage ..."); empty for a module without stages.
function(velmar_layering_stages module out)
  file(STRINGS "${VELMAR_LAYERING_RULES}" lines)
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    if(line MATCHES "^[ \t]*${module}[ \t]*:(.*)$")
      separate_arguments(found UNIX_COMMAND "${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# velmar_add_stage_folders(<module>)
#
# add_subdirectory for each stage of <module> that has a folder, lowest
# first (for a module whose stage folders build their own libraries).
function(velmar_add_stage_folders module)
  velmar_layering_stages(${module} stages)
  if(NOT stages)
    message(FATAL_ERROR "scripts/layering.rules lists no stages for module ${module}")
  endif()
  foreach(stage IN LISTS stages)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${stage}/CMakeLists.txt")
      add_subdirectory(${stage})
    endif()
  endforeach()
endfunction()

# velmar_add_staged_module(<name> [DEPS ...] [PRIVATE_DEPS ...])
#
# A module built as a pipeline of stages, in the order the layering rules
# give them: each folder src/<name>/<stage> is
# a static library velmar_<name>_<stage> that links the stage before it, so
# a stage can call only the stages below it (the layering check of the tests
# holds their includes to the same order). velmar::<name> is the whole
# module. Private headers lie beside their sources and are included by their
# path from the module folder ("resolve/names.hpp"); tests of the module
# reach them through velmar::<name>_private.
function(velmar_add_staged_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velmar_add_staged_module(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS} "
      "(the stages are read from scripts/layering.rules)")
  endif()
  velmar_layering_stages(${name} ARG_STAGES)
  if(NOT ARG_STAGES)
    message(FATAL_ERROR "scripts/layering.rules lists no stages for module ${name}")
  endif()
  set(below "")
  foreach(stage IN LISTS ARG_STAGES)
    set(target velmar_${name}_${stage})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${stage}/*.cpp")
    list(SORT sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target}
      PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
      PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    if(below)
      target_link_libraries(${target} PUBLIC ${below})
    else()
      target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    endif()
    target_link_libraries(${target} PRIVATE velmar_warnings ${ARG_PRIVATE_DEPS})
    velmar_batch_sources(${target})
    velmar_source_precompiled_headers(${target})
    set(below ${target})
  endforeach()
  add_library(velmar_${name} INTERFACE)
  target_link_libraries(velmar_${name} INTERFACE ${below})
  add_library(velmar::${name} ALIAS velmar_${name})
  add_library(velmar_${name}_private INTERFACE)
  target_include_directories(velmar_${name}_private INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(velmar_${name}_private INTERFACE velmar_${name})
  add_library(velmar::${name}_private ALIAS velmar_${name}_private)
endfunction()
