// The generator written in C walks the fixture model through "query": its
// decoders read every response of Generators I's host functions in full,
// and its file must list the tree the host sees, element by element, in
// every run and on every thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "query_fixture.hpp"
#include "velmar/generator_api/operations.hpp"
#include "velmar/generator_runtime/runtime.hpp"

namespace velmar::generator_runtime {
namespace {

namespace api = generator_api;

// A missing file reads as an empty vector, which the test takes as a reason to skip, not to fail.
std::vector<std::uint8_t> walker_bytes() {
  std::ifstream in(std::filesystem::path(VELMAR_GENERATOR_FIXTURES) / "query_walker.wasm", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the lines that walk in query_walker.c emits, but from the host's own query functions. It
// returns void because a fatal assertion needs that; a failed one leaves only the current call,
// and the callers above it go on.
void expected_lines(const api::GeneratorQueryContext& context, const std::vector<api::GeneratorElement>& elements,
                    unsigned depth, std::string& out) {
  for (const api::GeneratorElement& element : elements) {
    out += std::to_string(depth) + " " + std::to_string(static_cast<std::uint32_t>(element.metaclass.code())) + " " +
           element.qualified_name + "\n";
    auto children = api::query_child_elements(context, element.handle);
    ASSERT_TRUE(children);
    expected_lines(context, *children, depth + 1, out);
  }
}

TEST(QueryWalker, ListsTheTreeTheHostSeesOnEveryThread) {
  auto bytes = walker_bytes();
  if (bytes.empty()) GTEST_SKIP() << "clang's wasm32 target or wasm-ld is missing";
  api::SharedGeneratorQueryContext context = api::testing::fixture_context();
  ASSERT_TRUE(context);
  auto roots = api::query_root_elements(*context);
  ASSERT_TRUE(roots);
  std::string expected;
  expected_lines(*context, *roots, 0, expected);
  // Keeps an empty or tiny tree from passing as a match.
  ASSERT_GT(expected.size(), 100U);

  auto runtime = configure_generator_runtime(false, false, {}, std::chrono::milliseconds(10), std::nullopt);
  ASSERT_TRUE(runtime);
  auto prepared = prepare_generator_module(**runtime, bytes);
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  GenerationLimits limits;
  limits.guest_memory_ceiling = 256ULL << 20;
  limits.maximum_files = 10;
  limits.maximum_bytes_per_file = 64ULL << 20;
  limits.maximum_total_bytes = 64ULL << 20;

  // A failed run, a run that made no query and a run with any number of files other than one give
  // an empty string. That cannot equal expected, which is over 100 bytes long, so each of them
  // shows up as a mismatch.
  auto tree_of = [&](std::string* failure) -> std::string {
    auto outcome = run_generator(**runtime, *prepared, context, {}, limits, generator_host::new_cancel_flag());
    if (!outcome) {
      *failure = outcome.error().to_string();
      return {};
    }
    if (outcome->query_count == 0 || outcome->artifacts.artifacts.size() != 1) return {};
    const auto& content = outcome->artifacts.artifacts.begin()->second;
    return {content.begin(), content.end()};
  };
  std::string failure;
  EXPECT_EQ(tree_of(&failure), expected) << failure;

  std::vector<std::string> trees(8);
  std::vector<std::string> failures(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread writes only its own slot of vectors sized beforehand, so no lock is needed; t is
    // copied because the loop goes on changing it.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2; ++i) trees[t] = tree_of(&failures[t]);
    });
  }
  // The slots may be read only after the joins.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(trees[t], expected) << "thread " << t << ": " << failures[t];
}

}  // namespace
}  // namespace velmar::generator_runtime
