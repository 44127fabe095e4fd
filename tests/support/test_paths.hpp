#pragma once

// Where tests and benchmarks find the SysML release, the velmar binary and
// the source tree. These are functions rather than compile definitions so
// that test sources compile to the same objects in every checkout (the
// compiler cache is shared between checkouts); only the small library that
// defines them carries the paths. Each test program and benchmark gets this
// header included first, with VELMAR_SYSML_RELEASE_DIR, VELMAR_BINARY and
// VELMAR_SOURCE_DIR defined as calls of these functions.

namespace velmar::testing {

/// The public SysML v2 release (../shared/sysml-release beside the checkout
/// unless configured otherwise).
const char* sysml_release_dir();
/// The velmar executable of this build.
const char* velmar_binary();
/// The root of the source tree.
const char* source_dir();

}  // namespace velmar::testing
