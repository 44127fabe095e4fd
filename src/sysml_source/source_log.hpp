#pragma once

#include <spdlog/logger.h>

namespace velmar::sysml_source {

// Logger of this module: text lines on standard error (standard output is the
// language server's channel). Its name is the module path, as a log target.
spdlog::logger& source_logger();

}  // namespace velmar::sysml_source
