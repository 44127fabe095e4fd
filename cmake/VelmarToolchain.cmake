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
