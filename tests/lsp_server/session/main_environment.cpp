// The pinned environment of the session tests: the standard library is
// materialised once into the program's data folder.

#include "../../support/pinned_environment.hpp"

namespace {
[[maybe_unused]] auto* const pinned_environment =
    ::testing::AddGlobalTestEnvironment(new velmar::testing::PinnedEnvironment);
}  // namespace
