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

double seconds_to_parse(const std::string& text, ParseOutput* keep = nullptr, Dialect dialect = Dialect::SysML) {
  const double start = thread_seconds();
  ParseOutput out = parse_source(text, dialect);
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
  // The small text is timed on warm memory. The large text's first parse
  // pays for the fresh pages of its tables as well, which counts only
  // against it: a linear parse still stays well under the bound (a ratio of
  // about 8 where a quadratic scan gives 64), and a ratio over the bound is
  // measured again on warm memory before the test fails. (Each parse of the
  // large text takes a quarter of a minute under the sanitizers.)
  double small_time = 1e9;
  for (int i = 0; i < 3; ++i) small_time = std::min(small_time, seconds_to_parse(small));
  ParseOutput out;
  double large_time = seconds_to_parse(large, &out);
  check(out);
  out = ParseOutput{};
  double ratio = large_time / std::max(small_time, 1e-6);
  // Thread time still counts the cache misses that other processes cause,
  // and the large text suffers them most. Measure again before failing; a
  // quadratic scan stays far above the bound on every round.
  for (int round = 0; round < 3 && ratio >= max_ratio; ++round) {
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

// Lines that each begin a root element and fail: one finding each, up to
// the cap.
std::string failed_root_line(std::size_t i) {
  return "part garbage words without any stop character " + std::to_string(i) + "\n";
}

TEST(Scaling, UnparsableRootTextStopsAtTheCap) {
  expect_linear(failed_root_line, [](const ParseOutput& out) {
    EXPECT_EQ(out.diagnostics.size(), 101u);
    EXPECT_EQ(out.diagnostics.back().code, "expected_end_of_input");
  });
}

// Lines no root element begins with: one run of stray text, one finding,
// however many lines it spans (each line start is tried as a root element
// until the tries of the parse are used up).
std::string garbage_line(std::size_t i) { return "garbage words without any stop character " + std::to_string(i) + "\n"; }

TEST(Scaling, StrayRootTextIsOneFinding) {
  expect_linear(garbage_line, [](const ParseOutput& out) {
    ASSERT_EQ(out.diagnostics.size(), 1u);
    EXPECT_EQ(out.diagnostics[0].code, "unrecognized_declaration_in_scope");
    ASSERT_EQ(out.roots.size(), 1u);
  });
}

// Time grows linearly with the nesting depth of bodies as well: texts made
// of members nested 8 and 16 levels deep take about the same time per byte.
// A rule that reads a nested body twice makes each level double the work,
// and the deeper text about 128 times as slow per byte. Text that does not
// parse is cut short by the cap on findings, so such a shape is measured
// over fewer members than the cap.
struct NestedShape {
  const char* name;
  Dialect dialect;
  bool valid;
  std::function<std::string(std::size_t index, int depth)> member;
};

void expect_linear_in_depth(const NestedShape& shape) {
  constexpr std::size_t size = 256 * 1024;
  constexpr std::size_t invalid_members = 60;
  constexpr double max_depth_ratio = 4.0;
  const auto text_of = [&](int depth) {
    std::string text;
    text.reserve(size + 4096);
    for (std::size_t i = 0; shape.valid ? text.size() < size : i < invalid_members; ++i) text += shape.member(i, depth);
    return text;
  };
  const std::string shallow = text_of(8);
  const std::string deep = text_of(16);
  ParseOutput out;
  seconds_to_parse(deep, &out, shape.dialect);
  if (shape.valid) {
    EXPECT_TRUE(out.diagnostics.empty()) << shape.name << ": " << out.diagnostics.front().message;
  } else {
    EXPECT_EQ(out.diagnostics.size(), invalid_members) << shape.name;
  }
  const auto per_byte = [](double seconds, const std::string& text) {
    return seconds / static_cast<double>(std::max<std::size_t>(text.size(), 1));
  };
  double shallow_time = 1e9;
  double deep_time = 1e9;
  double ratio = 1e9;
  // A busy machine distorts single rounds; work that doubles per level
  // stays far above the bound on every round.
  for (int round = 0; round < 3 && ratio >= max_depth_ratio; ++round) {
    shallow_time = std::min(shallow_time, seconds_to_parse(shallow, nullptr, shape.dialect));
    deep_time = std::min(deep_time, seconds_to_parse(deep, nullptr, shape.dialect));
    ratio = per_byte(deep_time, deep) / std::max(per_byte(shallow_time, shallow), 1e-12);
  }
  std::printf("  %s: depth 8 in %.3f s, depth 16 in %.3f s, ratio per byte %.1f\n", shape.name, shallow_time, deep_time,
              ratio);
  EXPECT_LT(ratio, max_depth_ratio) << shape.name;
}

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(Scaling, NestedBodiesParseInLinearTimeOfTheirDepth) {
  const std::vector<NestedShape> shapes = {
      // A body value that an operator follows, in every body level.
      {"body values with operators", Dialect::SysML, true,
       [](std::size_t i, int depth) {
         return "action def A" + std::to_string(i) + " { y = { " + repeated("x = { ", depth) + "1 } ; " +
                repeated("} + 1 ; ", depth) + "}\n";
       }},
      // A failed body inside a member that is tried as the result
      // expression and then as a member.
      {"failed bodies in body values", Dialect::SysML, false,
       [](std::size_t i, int depth) {
         return "attribute a" + std::to_string(i) + " = { x = " + repeated("{ ", depth) + "1" +
                repeated(" } + 1 ; 2", depth) + " } ;\n";
       }},
      // Usages declared by their metadata alone.
      {"metadata usages", Dialect::SysML, true,
       [](std::size_t i, int depth) {
         return "part def P" + std::to_string(i) + " { " + repeated("#M { attribute; ", depth) + repeated("} ", depth) +
                "}\n";
       }},
      {"features declared by their metadata", Dialect::KerML, true,
       [](std::size_t i, int depth) {
         return "package P" + std::to_string(i) + " { " + repeated("#M { ", depth) + repeated("} ", depth) + "}\n";
       }},
      {"returned bodies", Dialect::KerML, true,
       [](std::size_t i, int depth) {
         return "function f" + std::to_string(i) + " { " + repeated("return { ", depth) + "1" + repeated(" }", depth) +
                " }\n";
       }},
  };
  for (const NestedShape& shape : shapes) expect_linear_in_depth(shape);
}

}  // namespace
}  // namespace velmar::sysml_parser
