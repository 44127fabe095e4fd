// The engine library on its own: loaded once, a module compiled, run and
// called, its memory read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/engine_loader.hpp"

namespace velmar::generator_runtime::engine {
namespace {

std::vector<std::uint8_t> read_fixture(std::string_view name) {
  std::ifstream in(std::filesystem::path(VELMAR_GENERATOR_FIXTURES) / (std::string(name) + ".wasm"),
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Without libnode (scripts/setup could not fetch it) the engine library is
// not built: every test of this program is skipped and says why.
class EngineEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
#if !VELMAR_TEST_ENGINE_BUILT
    GTEST_SKIP() << "libnode108 was not found when the build was configured: " << load_engine().problem;
#endif
  }
};
[[maybe_unused]] const auto* const engine_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

class NoHost final : public RunHost {
 public:
  std::optional<std::int64_t> host_call(Import, const std::int32_t (&)[5], std::span<std::uint8_t>) override {
    return 0;
  }
};

TEST(GeneratorEngine, RunsTheTrivialModule) {
  const LoadedEngine& loaded = load_engine();
  ASSERT_NE(loaded.engine, nullptr) << loaded.problem;
  EXPECT_NE(loaded.engine->version().find("v8 10.2"), std::string::npos) << loaded.engine->version();
  auto bytes = read_fixture("trivial");
  ASSERT_FALSE(bytes.empty());
  auto module = loaded.engine->compile(bytes);
  ASSERT_TRUE(module) << module.error().message;
  auto run = loaded.engine->new_run(module.value(), RunConfig{});
  ASSERT_TRUE(run) << run.error().message;
  NoHost host;
  auto instance = run.value()->instantiate(host);
  ASSERT_TRUE(instance) << instance.error().message;
  auto version = run.value()->call("velmar_abi_version", {});
  ASSERT_TRUE(version) << version.error().message;
  EXPECT_EQ(version.value(), EngineValues{0x56454C4D41520007});
  std::int32_t size[] = {5};
  auto address = run.value()->call("velmar_alloc", size);
  ASSERT_TRUE(address) << address.error().message;
  EXPECT_EQ(address.value(), EngineValues{1024});
  EXPECT_EQ(run.value()->memory("memory").size(), 65536U);
}

}  // namespace
}  // namespace velmar::generator_runtime::engine
