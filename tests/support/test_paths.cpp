/*
 * Hands out three path macros that the compile command must supply, since test_paths.hpp defines
 * none.
 */
#include "test_paths.hpp"

namespace velmar::testing {

const char* sysml_release_dir() { return VELMAR_TEST_PATH_RELEASE; }
const char* velmar_binary() { return VELMAR_TEST_PATH_BINARY; }
const char* source_dir() { return VELMAR_TEST_PATH_SOURCE; }

}  // namespace velmar::testing
