// Parsing time must grow linearly with the size of the text: these tests
// parse generated documents of 1.25 MB and 10 MB and compare the times.
// Linear growth gives a ratio of 8; the bound of 20 leaves room for noise
// while any quadratic scan (ratio 64) fails.

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <functional>

#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

constexpr std::size_t small_size = 1250 * 1024;
constexpr std::size_t large_size = 10 * 1024 * 1024;
constexpr double max_ratio = 20.0;

std::string generate(std::size_t size, const std::function<std::string(std::size_t)>& line) {
  std::string text;
  text.reserve(size + 256);
  for (std::size_t i = 0; text.size() < size; ++i) text += line(i);
  return text;
}

// CPU time of the calling thread, so that other work on the machine does
// not distort the comparison.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds_to_parse(const std::string& text, ParseOutput* keep = nullptr) {
  const double start = thread_seconds();
  ParseOutput out = parse_source(text, Dialect::SysML);
  const double stop = thread_seconds();
  if (keep != nullptr) *keep = std::move(out);
  return stop - start;
}

void expect_linear(const std::function<std::string(std::size_t)>& line, const std::function<void(const ParseOutput&)>& check) {
  const std::string small = generate(small_size, line);
  const std::string large = generate(large_size, line);
  // Keep freed memory in the heap: the allocator otherwise maps the large
  // text's biggest tables afresh on every parse and pays their page faults,
  // while the small text's come from memory that earlier tests left warm,
  // which pushed a linear parse to a ratio of 33.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Both sizes are timed on warm memory: the first parse of a size pays
  // for the fresh pages of its tables, which would count only against the
  // larger text otherwise.
  double small_time = 1e9;
  for (int i = 0; i < 3; ++i) small_time = std::min(small_time, seconds_to_parse(small));
  ParseOutput out;
  double large_time = seconds_to_parse(large, &out);
  check(out);
  out = ParseOutput{};
  large_time = std::min(large_time, seconds_to_parse(large));
  double ratio = large_time / std::max(small_time, 1e-6);
  // Thread time still counts the cache misses that other processes cause,
  // and the large text suffers them most. Measure again before failing; a
  // quadratic scan stays far above the bound on every round.
  for (int round = 0; round < 2 && ratio >= max_ratio; ++round) {
    small_time = std::min(small_time, seconds_to_parse(small));
    large_time = std::min(large_time, seconds_to_parse(large));
    ratio = large_time / std::max(small_time, 1e-6);
  }
  std::printf("  %.1f MB in %.3f s, %.1f MB in %.3f s, ratio %.1f\n", small.size() / 1048576.0, small_time,
              large.size() / 1048576.0, large_time, ratio);
  EXPECT_LT(ratio, max_ratio);
}

std::string import_line(std::size_t i) {
  switch (i % 5) {
    case 0:
      return "public import Pkg" + std::to_string(i) + "::Sub::Element;\n";
    case 1:
      return "private import all Lib" + std::to_string(i) + "::*;\n";
    case 2:
      return "public import 'Quoted Name " + std::to_string(i) + "'::Part::*::**; // note\n";
    case 3:
      return "protected import Tree" + std::to_string(i) + "::**[@Safety];\n";
    default:
      return "//* a note\n    between imports */ private import $::Global" + std::to_string(i) + ";\n";
  }
}

TEST(Scaling, TenMegabytesOfImportsParseInLinearTime) {
  expect_linear(import_line, [](const ParseOutput& out) {
    EXPECT_TRUE(out.diagnostics.empty());
    EXPECT_GT(out.roots.size(), 150000u);
    // One name per import, and one more for every "[@Safety]" condition.
    const std::size_t filtered = out.roots.size() / 5 + (out.roots.size() % 5 > 3 ? 1 : 0);
    EXPECT_EQ(out.qualified_names.size(), out.roots.size() + filtered);
  });
}

std::string body_line(std::size_t i) {
  if (i == 0) return "package Big {\n";
  switch (i % 4) {
    case 0:
      return "  import Missing" + std::to_string(i) + "::Visibility;\n";
    case 1:
      return "  part unparsed" + std::to_string(i) + " : Type;\n";
    case 2:
      return "  2nd" + std::to_string(i) + " x y\n";
    default:
      return "  public import Fine" + std::to_string(i) + "::*;\n";
  }
}

TEST(Scaling, PackageBodiesWithManyFindingsRecoverInLinearTime) {
  expect_linear(body_line, [](const ParseOutput& out) {
    ASSERT_EQ(out.roots.size(), 1u);
    EXPECT_GT(out.diagnostics.size(), 100000u);
  });
}

std::string garbage_line(std::size_t i) { return "garbage words without any stop character " + std::to_string(i) + "\n"; }

TEST(Scaling, UnparsableRootTextStopsAtTheCap) {
  expect_linear(garbage_line, [](const ParseOutput& out) {
    EXPECT_EQ(out.diagnostics.size(), 101u);
    EXPECT_EQ(out.diagnostics.back().code, "expected_end_of_input");
  });
}

}  // namespace
}  // namespace velmar::sysml_parser
