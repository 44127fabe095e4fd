# Linker choice. The sanitized test programs are hundreds of megabytes with
# their debug information; LLVM's lld links them several times faster than
# the default BFD linker (about 5 s instead of 30 s each), with the same
# result. VELMAR_LINKER picks another one (a name for -fuse-ld) or, empty,
# the compiler's default.
if(NOT DEFINED VELMAR_LINKER)
  find_program(VELMAR_LLD_PROGRAM NAMES ld.lld)
  if(VELMAR_LLD_PROGRAM)
    set(_velmar_default_linker lld)
  else()
    set(_velmar_default_linker "")
  endif()
  set(VELMAR_LINKER "${_velmar_default_linker}" CACHE STRING "Linker for -fuse-ld (empty: the compiler's default)")
endif()
if(VELMAR_LINKER)
  add_link_options("-fuse-ld=${VELMAR_LINKER}")
endif()

# The sanitized programs are linked at a fixed address (-no-pie): as
# position-independent executables they carry about 1.8 million relative
# relocations (the address sanitizer's descriptors of every global and
# string literal), which the loader applies at every start, and the tests
# start the velmar binary thousands of times. The objects stay compiled as
# usual; only the executables' link changes.
add_link_options("$<$<AND:$<CONFIG:Sanitize>,$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-no-pie>")
