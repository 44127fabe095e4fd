// The pinned environment of the server's test program.

#include "../support/pinned_environment.hpp"

namespace {
[[maybe_unused]] auto* const pinned_environment =
    ::testing::AddGlobalTestEnvironment(new velmar::testing::PinnedEnvironment);
}  // namespace
