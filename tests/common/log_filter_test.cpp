/*
 * Checks how a comma-separated directive text turns into a threshold for each log target. The
 * first test pins the prefix rule on its own; the others go through LogFilter::parse and ask the
 * result for thresholds, enabled levels or the reason for a refusal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmar/common/log.hpp"

namespace {

using velmar::common::LogFilter;
using velmar::common::LogLevel;
using velmar::common::target_covers;

TEST(LogFilter, TargetsCoverThemselvesAndModulePathsBelowThem) {
  EXPECT_TRUE(target_covers("lsp_server", "lsp_server"));
  EXPECT_TRUE(target_covers("lsp_server", "lsp_server::lsp_runtime"));
  EXPECT_TRUE(target_covers("lsp_server::lsp_runtime", "lsp_server::lsp_runtime::diagnostics"));
  // A shared prefix is not enough: the target must end there or go on with "::", so "_tests" makes
  // this another target.
  EXPECT_FALSE(target_covers("lsp_server", "lsp_server_tests"));
  EXPECT_FALSE(target_covers("lsp_server::lsp_runtime", "lsp_server"));
  EXPECT_FALSE(target_covers("lsp", "lsp_server"));
  EXPECT_TRUE(target_covers("", "anything::at_all"));
}

struct Probe {
  std::string target;
  LogLevel threshold;
};

TEST(LogFilter, MostSpecificDirectiveDecides) {
  // A bare level such as "warn" sets the default, while a bare target such as "noisy" lets
  // everything through to Trace. Spaces around directives are ignored, and "OFF" shows that level
  // names may be in upper case.
  const auto filter = LogFilter::parse(" warn , lsp_server=info,lsp_server::lsp_runtime=trace, server=OFF ,noisy");
  ASSERT_TRUE(filter.has_value());
  const std::vector<Probe> probes = {
      {"common::runtime", LogLevel::Warn},
      {"lsp_server", LogLevel::Info},
      {"lsp_server::session", LogLevel::Info},
      {"lsp_server::lsp_runtime::diagnostics", LogLevel::Trace},
      {"server::dispatch", LogLevel::Off},
      {"noisy::inner", LogLevel::Trace},
  };
  for (const Probe& p : probes) EXPECT_EQ(filter->threshold(p.target), p.threshold) << p.target;
  EXPECT_TRUE(filter->enabled("lsp_server", LogLevel::Error));
  EXPECT_FALSE(filter->enabled("lsp_server", LogLevel::Debug));
  EXPECT_FALSE(filter->enabled("server", LogLevel::Error));
  // Off is no level to log at, so it stays disabled even where the threshold is Trace.
  EXPECT_FALSE(filter->enabled("noisy", LogLevel::Off));
}

// With no bare level in the text, a target that no directive covers is off even for errors.
TEST(LogFilter, DefaultDirectiveLeavesOtherTargetsOff) {
  const auto filter = LogFilter::parse("lsp_server=warn");
  ASSERT_TRUE(filter.has_value());
  EXPECT_TRUE(filter->enabled("lsp_server::lsp_runtime", LogLevel::Warn));
  EXPECT_FALSE(filter->enabled("lsp_server::lsp_runtime", LogLevel::Info));
  EXPECT_FALSE(filter->enabled("server", LogLevel::Error));
}

TEST(LogFilter, LaterDirectiveForTheSameTargetWins) {
  const auto filter = LogFilter::parse("a=error,a=debug");
  ASSERT_TRUE(filter.has_value());
  EXPECT_EQ(filter->threshold("a"), LogLevel::Debug);
}

TEST(LogFilter, MalformedTextIsRefusedWithAReason) {
  // Blank text counts as malformed too, rather than as a filter with no directives.
  for (const std::string text : {"", " , ", "a=loud", "=warn", "a b=warn", "a:::b=warn", "a::=warn", "x=warn=y",
                                 "lsp_server[span]=debug"}) {
    std::string error;
    EXPECT_FALSE(LogFilter::parse(text, &error).has_value()) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

} // namespace
