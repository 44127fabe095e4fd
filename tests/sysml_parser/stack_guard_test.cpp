/*
 * Checks that a guarded call runs in place when enough stack is left and otherwise on a new
 * segment, which is a thread of its own, with the caller waiting for the outcome. Tests replace
 * the reader of the remaining size to choose a path, then tell the paths apart by thread id and by
 * how far the count of started segments has risen. Results, exceptions and parse failures must
 * come back alike from both paths. The last test uses real small and large stacks instead and
 * compares the two parses.
 */
#include "velmar/sysml_parser/stack_guard.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "../support/stack_thread.hpp"
#include "test_support.hpp"
#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {
namespace {

using velmar::testing::run_on_thread_with_stack;

using testing::Text;

// Places every guarded call of this thread at a chosen remaining size.
template <std::size_t Bytes>
std::optional<std::size_t> fixed_remaining() noexcept {
  // The size is a template argument because a plain function with no captured state can then serve
  // as the reader.
  return Bytes;
}
std::optional<std::size_t> unknown_remaining() noexcept { return std::nullopt; }

class ReaderScope {
 public:
  explicit ReaderScope(RemainingStackReader reader) : previous_(set_remaining_stack_reader(reader)) {}
  // Runs on early returns from failed assertions too, so a fixed size does not leak into the next
  // test on this thread.
  ~ReaderScope() { set_remaining_stack_reader(previous_); }
  ReaderScope(const ReaderScope&) = delete;
  ReaderScope& operator=(const ReaderScope&) = delete;

 private:
  RemainingStackReader previous_;
};

TEST(StackGuard, TheRealReaderSeesTheThreadsStack) {
  const auto remaining = remaining_stack();
  ASSERT_TRUE(remaining);
  EXPECT_GT(*remaining, 0u);
  run_on_thread_with_stack(256 * 1024, [] {
    const auto small = remaining_stack();
    ASSERT_TRUE(small);
    EXPECT_LT(*small, 256u * 1024u);
    // The lower bound leaves room for the frames already in use when the reader runs.
    EXPECT_GT(*small, 64u * 1024u);
  });
}

TEST(StackGuard, RunsDirectlyAtTheRedZoneAndOnASegmentBelowIt) {
  const auto caller = std::this_thread::get_id();
  const auto thread_of_call = [&] {
    std::thread::id where;
    // The count is cumulative, so only the difference across the call says anything.
    const std::size_t before = stack_segments_started();
    const int result = with_stack_guard(
        [&](int x) {
          where = std::this_thread::get_id();
          return x + 1;
        },
        41);
    EXPECT_EQ(result, 42);
    return std::pair{where, stack_segments_started() - before};
  };
  {
    ReaderScope scope(fixed_remaining<0x1C0000>);
    const auto [where, segments] = thread_of_call();
    EXPECT_EQ(where, caller);
    EXPECT_EQ(segments, 0u);
  }
  {
    // One byte less than the size above is enough to move the call: 0x1C0000 itself still counts
    // as sufficient.
    ReaderScope scope(fixed_remaining<0x1BFFFF>);
    const auto [where, segments] = thread_of_call();
    EXPECT_NE(where, caller);
    EXPECT_EQ(segments, 1u);
  }
  {
    // A size that cannot be read is treated as too small.
    ReaderScope scope(unknown_remaining);
    const auto [where, segments] = thread_of_call();
    EXPECT_NE(where, caller);
    EXPECT_EQ(segments, 1u);
  }
}

TEST(StackGuard, ASegmentHasSixteenMebibytesAndNestedCallsStayOnIt) {
  ReaderScope scope(fixed_remaining<0x1BFFFF>);
  std::optional<std::size_t> inside;
  std::thread::id outer;
  std::thread::id inner;
  const std::size_t before = stack_segments_started();
  with_stack_guard([&] {
    outer = std::this_thread::get_id();
    inside = remaining_stack();
    // The low size set for the calling thread must not apply on the segment, or this inner call
    // would start a second one.
    with_stack_guard([&] { inner = std::this_thread::get_id(); });
  });
  EXPECT_EQ(stack_segments_started() - before, 1u);
  EXPECT_EQ(outer, inner);
  ASSERT_TRUE(inside);
  // The 256 KiB margin covers what the segment has used before the size is read.
  EXPECT_GT(*inside, stack_segment_size - 256 * 1024);
  EXPECT_LE(*inside, stack_segment_size);
}

TEST(StackGuard, AnExceptionOnASegmentReachesTheCaller) {
  ReaderScope scope(fixed_remaining<0x1BFFFF>);
  EXPECT_THROW(with_stack_guard([] { throw std::runtime_error("thrown on a segment"); }), std::runtime_error);
  try {
    // The explicit int return type makes this a call with a result; a lambda that merely throws
    // would return void.
    with_stack_guard([]() -> int { throw std::out_of_range("kept"); });
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "kept");
  }
}

TEST(StackGuard, FailuresOfTheGuardedRuleAreResultsOnBothPaths) {
  for (const RemainingStackReader reader : {&fixed_remaining<0x1C0000>, &fixed_remaining<0x1BFFFF>}) {
    ReaderScope scope(reader);
    Text t("{ doc /* a */ ?? 1; doc /* b */ }");
    auto body = with_stack_guard(parse_state_body, t.input());
    ASSERT_TRUE(body.ok());
    ASSERT_EQ(body.value().members.size(), 3u);
    const auto& recovered = *std::get<Box<RecoveredMember>>(body.value().members[1].payload.value);
    EXPECT_EQ(recovered.payload.code, "recovered_state_body_element");
    Text semicolon_missing("x");
    auto failed = with_stack_guard(parse_state_body, semicolon_missing.input());
    EXPECT_TRUE(failed.is_mismatch());
    auto hard = with_stack_guard(
        [](const ParseInput& in) -> ParseResult<int> { return hard_failure(in, ParseFailureKind::Other); },
        semicolon_missing.input());
    EXPECT_TRUE(hard.is_hard());
  }
}

// 32 packages nested in one another (the most the nesting check admits),
// with a metadata usage and a failing member at every level.
std::string nested_packages(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) {
    text += "package P" + std::to_string(i) + " {\n  @M about a;\n  ?? bad" + std::to_string(i) + ";\n";
  }
  text += "  doc /* innermost */\n";
  for (int i = 0; i < depth; ++i) text += "}\n";
  return text;
}

// Metadata usages nested through their bodies (generic brace bodies).
std::string nested_metadata(int depth) {
  std::string text = "package P {\n";
  // The package is the first level, so depth 32 gives 31 metadata usages inside it.
  for (int i = 0; i < depth - 1; ++i) text += "@M {\n";
  text += "?? bad;\n";
  for (int i = 0; i < depth - 1; ++i) text += "}\n";
  return text + "}\n";
}

TEST(StackGuard, DeepNestingParsesTheSameOnASmallStack) {
  for (const std::string& text : {nested_packages(32), nested_metadata(32)}) {
    ParseOutput big;
    run_on_thread_with_stack(0x4000000, [&] { big = parse_source(text, Dialect::SysML); });
    ParseOutput small;
    const std::size_t before = stack_segments_started();
    // 256 KiB is below the red zone, so this parse has to use segments; the count was taken after
    // the large run to leave that one out.
    run_on_thread_with_stack(256 * 1024, [&] { small = parse_source(text, Dialect::SysML); });
    EXPECT_GT(stack_segments_started(), before);
    ASSERT_EQ(big.roots.size(), 1u);
    EXPECT_EQ(big.roots, small.roots);
    EXPECT_EQ(big.qualified_names, small.qualified_names);
    ASSERT_EQ(big.diagnostics.size(), small.diagnostics.size());
    for (std::size_t i = 0; i < big.diagnostics.size(); ++i) {
      EXPECT_EQ(big.diagnostics[i].code, small.diagnostics[i].code);
      EXPECT_EQ(big.diagnostics[i].offset, small.diagnostics[i].offset);
      EXPECT_EQ(big.diagnostics[i].message, small.diagnostics[i].message);
    }
    // Without diagnostics the comparison above would prove nothing about them.
    EXPECT_FALSE(big.diagnostics.empty());
  }
}

}  // namespace
}  // namespace velmar::sysml_parser
