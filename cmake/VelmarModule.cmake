# velmar_add_module(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#
# One static library per module: src/<name>/include holds its public headers
# (included as "velmar/<name>/..."), everything else in src/<name> is private.
# The target is velmar_<name> with the alias velmar::<name>.
function(velmar_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target velmar_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  add_library(velmar::${name} ALIAS ${target})
  target_include_directories(${target}
    PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
    PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE velmar_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# velmar_add_test(<name> SOURCES ... [DEPS ...])
#
# A GoogleTest executable registered with CTest. Tests find the public SysML
# release through the VELMAR_SYSML_RELEASE_DIR definition and run from the
# build folder.
function(velmar_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmar_warnings ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELMAR_SYSML_RELEASE_DIR="${VELMAR_SYSML_RELEASE_DIR}"
    VELMAR_BINARY="$<TARGET_FILE:velmar>"
    VELMAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} velmar)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# velmar_add_bench(<name> SOURCES ... [DEPS ...])
function(velmar_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmar_warnings ${ARG_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE VELMAR_SYSML_RELEASE_DIR="${VELMAR_SYSML_RELEASE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
