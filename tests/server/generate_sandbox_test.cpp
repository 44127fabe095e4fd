// The generate command through the binary with real generators on the
// runtime: budgets, traps and a wrong interface end the run with their
// status, the output policy refuses bad paths, and every failing run leaves
// the output directory and its parent as they were; then the C generator
// over the Vehicle Example installs, checks and notices an edited file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "command_fixture.hpp"
#include "../support/test_paths.hpp"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;
using velmar::testing::TempDir;

constexpr std::string_view kSandboxModel = "package Gen {\n  part def Engine;\n  part engine : Engine;\n}\n";

std::string sandbox_fixture(const std::string& name) {
  return (fs::path(VELMAR_GENERATOR_FIXTURES) / (name + ".wasm")).string();
}

class GenerateSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!VELMAR_TEST_ENGINE_BUILT) GTEST_SKIP() << "the WebAssembly engine was not built (no libnode)";
    // The model lies in a folder of its own: an output folder inside the
    // folder a model is read from is refused.
    dir_.write("model/model.sysml", std::string(kSandboxModel));
    dir_.write("work/sibling.txt", "left alone");
    output_ = dir_.path() / "work" / "gen";
  }

  // `velmar [--no-stdlib] generate GENERATOR MODEL --output OUTPUT OPTIONS -- ARGUMENTS`,
  // with the compilation cache in the test's folder.
  ProcessResult generate(const std::string& generator, const std::vector<std::string>& options = {},
                         const std::vector<std::string>& arguments = {}, std::string model = {},
                         fs::path output = {}) const {
    std::vector<std::string> command;
    if (model.empty()) {
      command.emplace_back("--no-stdlib");
      model = (dir_.path() / "model" / "model.sysml").string();
    }
    if (output.empty()) output = output_;
    command.insert(command.end(), {"generate", generator, model, "--output", output.string()});
    command.insert(command.end(), options.begin(), options.end());
    if (!arguments.empty()) {
      command.emplace_back("--");
      command.insert(command.end(), arguments.begin(), arguments.end());
    }
    ProcessOptions process;
    process.timeout = std::chrono::milliseconds(240'000);
    process.env["XDG_CACHE_HOME"] = (dir_.path() / "cache").string();
    return run_velmar(command, process);
  }

  // Installs the well-behaved generator's file, the state every failing run must leave.
  void install_good() {
    const ProcessResult ran = generate(sandbox_fixture("good"));
    ASSERT_EQ(ran.status, 0) << ran.err;
    ASSERT_EQ(file_bytes(output_ / "out" / "hello.txt"), "hi");
  }

  std::map<std::string, std::string> parent_tree() const { return file_tree(output_.parent_path()); }

  TempDir dir_;
  fs::path output_;
};

TEST_F(GenerateSandbox, BudgetsTrapsAndAWrongInterfaceEndTheRunAndWriteNothing) {
  install_good();
  const auto before = parent_tree();
  // The well-behaved generator again (its module from the cache), the time to beat.
  const ProcessResult good = generate(sandbox_fixture("good"), {"--check"});
  ASSERT_EQ(good.status, 0) << good.err;

  const ProcessResult looped = generate(sandbox_fixture("loop_generate"), {"--timeout-seconds", "1"});
  EXPECT_EQ(looped.status, 13);
  EXPECT_EQ(looped.err, "resource_exhausted during guest-execution: generation exceeded its wall-clock budget\n");
  EXPECT_EQ(looped.out, "");
  // The loop ran its whole budget and not much more than a good run on top:
  // the lower bound is the looping process's own time (the good run's start
  // costs vary with the machine's load more than the budget's tolerance).
  const auto longer = looped.elapsed - good.elapsed;
  EXPECT_GE(looped.elapsed.count(), 950) << "loop " << looped.elapsed.count() << " ms, good " << good.elapsed.count() << " ms";
  EXPECT_LE(longer.count(), 1300) << "loop " << looped.elapsed.count() << " ms, good " << good.elapsed.count() << " ms";
  EXPECT_EQ(parent_tree(), before);

  const struct {
    const char* generator;
    std::vector<std::string> options;
    int status;
    const char* err_start;
  } cases[] = {
      {"loop_generate", {"--max-fuel", "1000000"}, 13,
       "resource_exhausted during guest-execution: all fuel consumed by the generator"},
      {"memory_hog", {"--max-memory-bytes", "16777216"}, 12, "generator_trap during guest-execution: "},
      {"wrong_abi", {}, 11, "api_incompatible during api-compatibility: "},
  };
  for (const auto& c : cases) {
    const ProcessResult ran = generate(sandbox_fixture(c.generator), c.options);
    EXPECT_EQ(ran.status, c.status) << c.generator << ": " << ran.err;
    EXPECT_EQ(ran.err.rfind(c.err_start, 0), 0u) << c.generator << ": " << ran.err;
    EXPECT_EQ(ran.out, "") << c.generator;
    EXPECT_EQ(parent_tree(), before) << c.generator;
  }

  // The JSON form of a failure names its phase; `category` is the status.
  const ProcessResult json = generate(sandbox_fixture("loop_generate"), {"--max-fuel", "1000000", "--format", "json"});
  EXPECT_EQ(json.status, 13);
  EXPECT_EQ(json.out, "{\n  \"status\": \"resource_exhausted\",\n  \"category\": \"resource_exhausted\",\n  \"phase\": "
                      "\"guest-execution\",\n  \"message\": \"all fuel consumed by the generator\"\n}\n");
}

TEST_F(GenerateSandbox, TheOutputPolicyRefusesBadPathsAndWritesNothing) {
  install_good();
  const auto before = parent_tree();
  const std::string long_path = std::string(4095, 'p') + "/q";
  const std::string long_component = std::string(256, 'c');
  std::vector<std::string> many;
  for (int i = 0; i < 1001; ++i) many.push_back("f" + std::to_string(i));
  const struct {
    const char* generator;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"path_echo", {"../x"}, "artifact path `../x` contains a forbidden component"},
      {"path_echo", {"/etc/x"}, "artifact path `/etc/x` is absolute or has a platform prefix"},
      {"path_echo", {"a/../b"}, "artifact path `a/../b` contains a forbidden component"},
      {"path_echo", {"a\\b"}, "artifact path `a\\b` must use `/` as its separator"},
      {"path_echo", {"a~b"}, "artifact path contains NUL"},
      {"path_echo",
       {".velmar-generator-manifest.json"},
       "artifact path `.velmar-generator-manifest.json` is reserved by Velmar or by the filesystem"},
      {"path_echo", {long_path}, "artifact path is 4097 bytes; the path limit is 4096"},
      {"path_echo",
       {"d/" + long_component},
       "artifact path component `" + long_component + "` is 256 bytes; the component limit is 255"},
      {"path_echo",
       {"a.txt", "A.txt"},
       "artifact `A.txt` collides with `a.txt` on case- or normalization-insensitive filesystems; they would be the "
       "same file on disk"},
      {"path_echo",
       {"\xc3\xa9.txt", "e\xcc\x81.txt"},
       "artifact `e\xcc\x81.txt` collides with `\xc3\xa9.txt` on case- or normalization-insensitive filesystems; they "
       "would be the same file on disk"},
      {"path_echo", many, "generator returned 1001 files; the limit is 1000"},
      {"results", {"g-case"}, "artifact `a.txt` is 17825792 bytes; the per-file limit is 16777216"},
  };
  for (const auto& c : cases) {
    const std::string shown = c.arguments.front().substr(0, 40);
    const ProcessResult ran = generate(sandbox_fixture(c.generator), {}, c.arguments);
    EXPECT_EQ(ran.status, 14) << shown << ": " << ran.err;
    EXPECT_EQ(ran.err, "output_policy_failure during artifact-validation: " + c.message + "\n") << shown;
    EXPECT_EQ(ran.out, "") << shown;
    EXPECT_EQ(parent_tree(), before) << shown;
  }
}

TEST_F(GenerateSandbox, TheCGeneratorOverTheVehicleExampleInstallsChecksAndNoticesEdits) {
  const fs::path walker = sandbox_fixture("query_walker");
  if (!fs::exists(walker)) GTEST_SKIP() << "clang's wasm32 target or wasm-ld is missing";
  const fs::path vehicle = fs::path(velmar::testing::sysml_release_dir()) / "sysml/src/examples/Vehicle Example";
  const fs::path output = dir_.path() / "vehicle-gen";
  const auto run = [&](const std::vector<std::string>& options) {
    return generate(walker, options, {}, vehicle.string(), output);
  };

  ProcessResult ran = run({});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string tree = file_bytes(output / "tree.txt");
  EXPECT_GT(tree.size(), 1000u);
  EXPECT_NE(tree.find("VehicleModel"), std::string::npos) << tree.substr(0, 400);
  EXPECT_EQ(ran.out.rfind("Generation generated: 1 created, 0 changed, 0 unchanged; 1 file(s), ", 0), 0u) << ran.out;
  EXPECT_NE(ran.out.find("\ncreate tree.txt\n"), std::string::npos) << ran.out;
  EXPECT_TRUE(fs::exists(output / ".velmar-generator-manifest.json"));

  ran = run({"--check"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out.rfind("Generation unchanged: 0 created, 0 changed, 1 unchanged; ", 0), 0u) << ran.out;

  std::ofstream(output / "tree.txt", std::ios::binary | std::ios::app) << "edited\n";
  const auto edited = file_tree(output);
  // An edited file is a conflict: the dry run lists it and exits 14, writing nothing.
  ran = run({"--dry-run"});
  EXPECT_EQ(ran.status, 14) << ran.err;
  EXPECT_EQ(ran.out.rfind("Generation dry_run: 0 created, 0 changed, 0 unchanged; 1 file(s), ", 0), 0u) << ran.out;
  EXPECT_NE(ran.out.find("\nconflict tree.txt\n"), std::string::npos) << ran.out;
  EXPECT_EQ(file_tree(output), edited);

  ran = run({"--force"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out.rfind("Generation generated: 0 created, 1 changed, 0 unchanged; ", 0), 0u) << ran.out;
  EXPECT_EQ(file_bytes(output / "tree.txt"), tree);
}

}  // namespace
}  // namespace velmar::test
