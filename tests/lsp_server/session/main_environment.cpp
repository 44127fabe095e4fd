// The pinned environment of the session tests: the standard library is
// materialised once into the program's data folder.
//
// Under ThreadSanitizer the data-parallel pool runs every task on the
// calling thread: the pool's own synchronisation is not instrumented, so
// its hand-overs would read as races; the sessions' threads stay as they are.

#include "../../support/pinned_environment.hpp"

#if defined(__SANITIZE_THREAD__)
#include <tbb/global_control.h>
#endif

namespace {
[[maybe_unused]] auto* const pinned_environment =
    ::testing::AddGlobalTestEnvironment(new velmar::testing::PinnedEnvironment);
#if defined(__SANITIZE_THREAD__)
tbb::global_control sequential_pool(tbb::global_control::max_allowed_parallelism, 1);
#endif
}  // namespace
