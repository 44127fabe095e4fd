// `velmar check` as a process on long chains of specialisations: part
// definitions each specializing the next (`C0 :> C1`, `C1 :> C2`, ...), the
// same with a part of its own per definition, and the chain closed into a
// cycle. Each runs under a 2 GiB address-space limit and must end with the
// chain's findings: none for the bare chain, one untyped part per link, one
// cycle per link.
//
// With VELMAR_CHECK_BINARY naming a binary built without the sanitizers
// (`VELMAR_CHECK_BINARY=build/release/bin/velmar`), the chains are 20,000
// links long and each check is bounded by 2 s and 300 MiB on one core (the
// figures bench/large_model_bench gives for every length). The sanitized
// binary of this program checks chains of 1,000 links without the standard
// library, its mapped memory capped at 2 GiB.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "../support/one_core.hpp"
#include "run_process.hpp"

namespace {

namespace fs = std::filesystem;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;
using velmar::testing::TempDir;

// Named apart: the test programs may compile several test files as one.
namespace long_chain {

const std::optional<std::string>& named_binary = velmar::test::named_check_binary;

bool bounds_apply() { return named_binary.has_value() || !velmar::test::address_sanitizer; }

enum class Shape { Reverse, PartPerLink, Cycle };

std::string chain_text(Shape shape, int links) {
  std::string text = "package Chain {\n";
  for (int k = 0; k < links; ++k) {
    text += "  part def C" + std::to_string(k);
    if (k + 1 < links) text += " :> C" + std::to_string(k + 1);
    if (k + 1 == links && shape == Shape::Cycle) text += " :> C0";
    text += shape == Shape::PartPerLink ? " { part p" + std::to_string(k) + "; }\n" : ";\n";
  }
  text += "}\n";
  return text;
}

struct ChainRow {
  const char* name;
  Shape shape;
  int status;          // exit status (1: errors)
  const char* code;    // the code every link reports once, or none
  const char* counts;  // the summary's count that holds one per link
};

TEST(CheckLongChains, EndWithOneFindingPerLinkUnderTheLimit) {
  const int links = bounds_apply() ? 20'000 : 1'000;
  const ChainRow rows[] = {
      {"a reverse chain", Shape::Reverse, 0, nullptr, nullptr},
      {"a reverse chain with a part per link", Shape::PartPerLink, 0, "untyped_part_usage", "information_count"},
      {"a chain closed into a cycle", Shape::Cycle, 1, "specialization_cycle", "error_count"},
  };
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(300'000);
  options.address_space_limit = std::size_t{2} << 30;
  options.binary = named_binary;
  for (const ChainRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    const fs::path ws = tmp.mkdir("ws");
    tmp.write("ws/chain.sysml", chain_text(row.shape, links));
    // One core, as the bounds are given.
    std::optional<velmar::testing::OnOneCore> one_core;
    if (bounds_apply()) one_core.emplace();
    // The sanitized run leaves the standard library out (the chain's
    // findings are the same without it), which saves materialising it.
    std::vector<std::string> arguments = {"check", "--format", "json", ws.string()};
    if (!bounds_apply()) arguments.insert(arguments.begin() + 1, "--no-stdlib");
    const ProcessResult run = run_velmar(arguments, options);
    one_core.reset();
    std::printf("[ row      ] %-40s %6d links %6ld ms %6zu MiB\n", row.name, links,
                static_cast<long>(run.elapsed.count()), run.peak_rss_bytes >> 20);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, row.status) << run.err.substr(0, 2000);
    const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(report.is_object()) << run.out.substr(0, 2000);
    if (run.status != row.status || !report.is_object()) continue;
    std::size_t findings = 0;
    std::size_t of_code = 0;
    for (const auto& document : report["documents"]) {
      for (const auto& diagnostic : document["diagnostics"]) {
        ++findings;
        if (row.code != nullptr && diagnostic.value("code", "") == row.code) ++of_code;
      }
    }
    const auto expected = row.code != nullptr ? static_cast<std::size_t>(links) : 0u;
    EXPECT_EQ(findings, expected);
    EXPECT_EQ(of_code, expected);
    if (row.counts != nullptr) {
      EXPECT_EQ(report["summary"].value(row.counts, 0), links);
    }
    if (bounds_apply()) {
      EXPECT_LE(run.elapsed.count(), 2'000) << "milliseconds";
      EXPECT_LE(run.peak_rss_bytes >> 20, 300u) << "MiB";
    }
  }
}

}  // namespace long_chain
}  // namespace
