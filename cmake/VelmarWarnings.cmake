# Warning flags for the project's own targets (never for third-party code).
add_library(velmar_warnings INTERFACE)
target_compile_options(velmar_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wno-missing-field-initializers>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
# In the sanitizer build GCC's uninitialised-use analysis runs over the
# checks the undefined-behaviour sanitizer adds, and these read the unset
# value bytes of every empty std::optional that is copied or returned: some
# eight hundred warnings, every one of that kind (the same sources give none
# at -O2, nor with the address sanitizer alone). The analysis is kept where
# it means something, in the other builds.
target_compile_options(velmar_warnings INTERFACE $<$<AND:$<CONFIG:Sanitize>,$<COMPILE_LANGUAGE:CXX>>:-Wno-maybe-uninitialized>)
