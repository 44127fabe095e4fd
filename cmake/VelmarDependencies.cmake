# How each third-party library is found. Everything comes from Debian 12
# packages installed by scripts/setup.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_package(nlohmann_json 3.11 CONFIG REQUIRED)
find_package(spdlog 1.10 CONFIG REQUIRED)
find_package(fmt CONFIG REQUIRED)
find_package(TBB 2021 CONFIG REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(zstd 1.5 CONFIG REQUIRED)
find_package(tsl-ordered-map 1.0 CONFIG REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS context)
# ICU only at build time: the Unicode property tables are generated from it.
find_package(ICU 72 REQUIRED COMPONENTS uc)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip>=1.7)

# Standalone Asio has no CMake package.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(velmar_asio INTERFACE)
target_include_directories(velmar_asio SYSTEM INTERFACE "${ASIO_INCLUDE_DIR}")
target_compile_definitions(velmar_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(velmar_asio INTERFACE Threads::Threads)

# toml++ is used header-only with TOML 1.1 features; the prebuilt shared
# library in Debian lacks them, so its target is never linked.
find_path(TOMLPP_INCLUDE_DIR toml++/toml.h REQUIRED)
add_library(velmar_tomlpp INTERFACE)
target_include_directories(velmar_tomlpp SYSTEM INTERFACE "${TOMLPP_INCLUDE_DIR}")
target_compile_definitions(velmar_tomlpp INTERFACE TOML_HEADER_ONLY=1 TOML_ENABLE_UNRELEASED_FEATURES=1)

# zopfli ships no CMake or pkg-config file; its library sits in /usr/lib.
find_path(ZOPFLI_INCLUDE_DIR zopfli/zopfli.h REQUIRED)
find_library(ZOPFLI_LIBRARY zopfli REQUIRED)
add_library(velmar_zopfli INTERFACE)
target_include_directories(velmar_zopfli SYSTEM INTERFACE "${ZOPFLI_INCLUDE_DIR}")
target_link_libraries(velmar_zopfli INTERFACE "${ZOPFLI_LIBRARY}")

find_program(WAT2WASM wat2wasm)
# The generator fixtures written in C: clang's wasm32 target and lld's wasm-ld.
find_program(VELMAR_WASM_CLANG clang)
find_program(VELMAR_WASM_LD wasm-ld)

# wabt's library (Debian's wabt ships libwabt.a and its headers): the
# generator runtime reads and rewrites modules with it.
find_path(WABT_INCLUDE_DIR wabt/binary-reader-ir.h REQUIRED)
find_library(WABT_LIBRARY NAMES libwabt.a wabt REQUIRED)
add_library(velmar_wabt INTERFACE)
target_include_directories(velmar_wabt SYSTEM INTERFACE "${WABT_INCLUDE_DIR}")
target_link_libraries(velmar_wabt INTERFACE "${WABT_LIBRARY}")

# V8 of Debian's libnode108 (and the headers of libnode-dev), installed
# system-wide or unpacked by scripts/setup into a cache folder. Only the
# engine library (src/generator_runtime/v8) compiles against it; without
# it the generator runtime reports itself unavailable.
set(_libnode_roots)
foreach(_root "$ENV{VELMAR_LIBNODE_CACHE}" "$ENV{XDG_CACHE_HOME}/velmar-build/libnode"
              "$ENV{HOME}/.cache/velmar-build/libnode")
  if(IS_ABSOLUTE "${_root}" AND EXISTS "${_root}/usr/lib/x86_64-linux-gnu/libnode.so.108")
    list(APPEND _libnode_roots "${_root}")
  endif()
endforeach()
# A system-wide libnode108 counts only with its own library: another Node.js
# may have put its headers (of another V8) into /usr/include/node.
if(EXISTS /usr/lib/x86_64-linux-gnu/libnode.so.108)
  list(APPEND _libnode_roots "/")
endif()
if(_libnode_roots)
  list(GET _libnode_roots 0 _libnode_root)
  find_path(LIBNODE_INCLUDE_DIR v8-wasm.h PATHS "${_libnode_root}/usr/include/node" NO_DEFAULT_PATH)
  find_file(LIBNODE_LIBRARY libnode.so.108 PATHS "${_libnode_root}/usr/lib/x86_64-linux-gnu" NO_DEFAULT_PATH)
endif()
if(LIBNODE_INCLUDE_DIR AND LIBNODE_LIBRARY)
  set(VELMAR_HAVE_V8 ON)
else()
  set(VELMAR_HAVE_V8 OFF)
  message(WARNING "libnode108 not found (run scripts/setup): the generator runtime will be unavailable")
endif()

# BLAKE3: the official C implementation, shipped as sources by Debian's
# librust-blake3-dev (or unpacked by scripts/setup into a cache folder).
file(GLOB _b3 LIST_DIRECTORIES true
  "/usr/share/cargo/registry/blake3-*/c"
  "$ENV{HOME}/.cache/velmar-build/blake3/usr/share/cargo/registry/blake3-*/c"
  "$ENV{XDG_CACHE_HOME}/velmar-build/blake3/usr/share/cargo/registry/blake3-*/c"
  "$ENV{VELMAR_BLAKE3_CACHE}/usr/share/cargo/registry/blake3-*/c")
if(NOT _b3)
  message(FATAL_ERROR "BLAKE3 C sources not found: run scripts/setup")
endif()
list(SORT _b3 COMPARE NATURAL ORDER DESCENDING)
list(GET _b3 0 _b3dir)
set(BLAKE3_C_DIR "${_b3dir}" CACHE PATH "BLAKE3 C sources")
add_library(blake3 STATIC
  ${BLAKE3_C_DIR}/blake3.c ${BLAKE3_C_DIR}/blake3_dispatch.c ${BLAKE3_C_DIR}/blake3_portable.c
  ${BLAKE3_C_DIR}/blake3_sse2_x86-64_unix.S ${BLAKE3_C_DIR}/blake3_sse41_x86-64_unix.S
  ${BLAKE3_C_DIR}/blake3_avx2_x86-64_unix.S ${BLAKE3_C_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(blake3 SYSTEM PUBLIC "${BLAKE3_C_DIR}")
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)

if(VELMAR_BUILD_TESTS)
  find_package(GTest 1.12 CONFIG REQUIRED)
endif()
if(VELMAR_BUILD_BENCH)
  find_package(benchmark 1.7 CONFIG REQUIRED)
endif()
