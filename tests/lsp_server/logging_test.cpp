/*
 * Checks how a filter text becomes log thresholds, then how logging is installed for the process.
 * The first two tests only resolve values and touch no shared state. The last one depends on its
 * order: it looks at the state before installation, installs, and then captures what is written.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "velmar/common/log.hpp"
#include "velmar/lsp_server/logging.hpp"

namespace {

using velmar::common::LogLevel;
using velmar::lsp_server::resolve_log_filter;

TEST(Logging, AbsentEmptyOrInvalidValuesGiveTheDefault) {
  for (const std::optional<std::string_view> value :
       {std::optional<std::string_view>(), std::optional<std::string_view>(""),
        std::optional<std::string_view>("  "), std::optional<std::string_view>("lsp_server=chatty")}) {
    const auto resolved = resolve_log_filter(value);
    EXPECT_EQ(resolved.filter.threshold("lsp_server::lsp_runtime"), LogLevel::Warn);
    EXPECT_EQ(resolved.filter.threshold("server"), LogLevel::Off);
    // Absent and blank values take the default silently; only the malformed one is reported as
    // rejected.
    EXPECT_EQ(resolved.rejection.has_value(), value.has_value() && *value == "lsp_server=chatty");
  }
}

TEST(Logging, AValidValueReplacesTheDefault) {
  const auto resolved = resolve_log_filter("server=debug");
  EXPECT_FALSE(resolved.rejection);
  EXPECT_EQ(resolved.filter.threshold("server::dispatch"), LogLevel::Debug);
  // The default's own entry for this target is gone, so the value is not merged with it. "server"
  // also does not match inside "lsp_server".
  EXPECT_EQ(resolved.filter.threshold("lsp_server"), LogLevel::Off);
}

TEST(Logging, InstallsOnceAndWritesToStderrOnly) {
  // A value from the environment could change the level that the checks below expect.
  unsetenv("VELMAR_LOG");
  EXPECT_FALSE(velmar::common::log_enabled("lsp_server", LogLevel::Error)); // nothing before start-up
  velmar::lsp_server::ensure_logging_initialized();
  velmar::lsp_server::ensure_logging_initialized();
  EXPECT_TRUE(velmar::common::logging_installed());
  // A later install does not replace the first.
  EXPECT_FALSE(velmar::common::install_stderr_logging(*velmar::common::LogFilter::parse("trace")));

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  velmar::common::log_warn("lsp_server::lsp_runtime", "{} stale edits dropped", 3);
  velmar::common::log_info("lsp_server::lsp_runtime", "not shown at the default level");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  // Searching instead of comparing leaves room for text before the level.
  EXPECT_NE(err.find(" WARN lsp_server::lsp_runtime: 3 stale edits dropped\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("not shown"), std::string::npos);
}

} // namespace
