# Warning flags for the project's own targets (never for third-party code).
add_library(velmar_warnings INTERFACE)
target_compile_options(velmar_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wno-missing-field-initializers>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
