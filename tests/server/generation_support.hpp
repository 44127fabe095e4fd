/*
 * Stands in for the outside parts of a generate run so that tests can steer them and inspect what
 * happened. A test fills a FakeRun in FakeRunner; prepare copies it into a FakePrepared, whose run
 * turns it into an outcome or a failure, and both steps write to the runner's one log.
 * FailingFileSystem forwards to the real platform file system, so files do reach the disk except
 * where a failure is injected. MemoryStreams collects report text for comparison. Settings must be
 * in place before the call they are meant to affect.
 */
#pragma once

// What the generate tests share: a fake generator runner that answers
// chosen files or failures, a file system that fails one chosen operation,
// report streams held in memory, and the tree of a folder as text.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generation/generator_run.hpp"
#include "generation/output_install.hpp"
#include "generation/report.hpp"

namespace velmar::test {

namespace gen = velmar::server::generation;

// Copies the characters one for one, embedded zeros included, with no terminator added.
inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct FakeRun {
  // Files by path; the failure instead when set.
  std::map<std::string, std::string> files;
  // Takes precedence over all the other members: when set, neither files nor diagnostics are
  // reported.
  std::optional<gen::GenerationFailure> failure;
  std::vector<generator_host::GeneratorDiagnostic> diagnostics;
  std::uint8_t incompleteness_flags = 0;
  // Not a whole number in larger units: cut down it is 1 ms or 1234 us, so mixed-up units show in
  // a report.
  std::chrono::nanoseconds guest_execution{1'234'567};
  std::uint64_t query_count = 3;
  std::uint64_t peak_memory = 65536;
};

// What the runner was handed, for the tests to look at.
struct FakeRunLog {
  // Set even when prepare then fails, so prepared without ran means that the run was never
  // reached.
  bool prepared = false;
  bool fuel_metering = false;
  bool ran = false;
  std::vector<std::string> arguments;
  gen::GenerationLimits limits;
  std::string model_digest;
};

// Owns its copy of the run but only refers to the log, so the FakeRunner holding that log must
// outlive it.
class FakePrepared final : public gen::PreparedGenerator {
 public:
  FakePrepared(FakeRun run, FakeRunLog& log) : run_(std::move(run)), log_(log) {}
  // A fixed digest with the length of a real SHA-256 in hex. It does not depend on the module
  // bytes, and run puts the same text into its outcome.
  std::string module_digest() const override { return "sha256:" + std::string(64, 'a'); }
  gen::CompilationCacheState compilation_cache() const override { return {true, 1, 0, std::nullopt}; }
  common::Result<gen::GenerationOutcome, gen::GenerationFailure> run(
      const generator_api::SharedGeneratorQueryContext& context, std::span<const std::string> arguments,
      const gen::GenerationLimits& limits) override {
    // Logged before the failure check, so a failing run still shows what it was handed. The
    // arguments come as a span, which owns nothing, and are copied to stay readable after the
    // call.
    log_.ran = true;
    log_.arguments.assign(arguments.begin(), arguments.end());
    log_.limits = limits;
    log_.model_digest = context->model_digest();
    if (run_.failure) return *run_.failure;
    gen::GenerationOutcome outcome;
    outcome.module_digest = module_digest();
    outcome.diagnostics = run_.diagnostics;
    outcome.guest_execution_time = run_.guest_execution;
    outcome.query_count = run_.query_count;
    outcome.peak_memory = run_.peak_memory;
    outcome.incompleteness_flags = run_.incompleteness_flags;
    // Fuel use is reported only when the limits carry fuel; otherwise the member keeps its
    // default.
    if (limits.fuel) outcome.fuel_consumed = 4242;
    // The bounds go into the set before the first file, because check_artifact_set receives the
    // set and no separate limits.
    outcome.artifacts.max_files = limits.maximum_files;
    outcome.artifacts.max_file_bytes = limits.maximum_bytes_per_file;
    outcome.artifacts.max_total_bytes = limits.maximum_total_bytes;
    // The map yields files in path order, whatever order the test added them in, so the file that
    // is refused first is predictable.
    for (const auto& [path, content] : run_.files) {
      auto added = generator_api::check_artifact_set(outcome.artifacts, path, bytes_of(content));
      if (!added) {
        // The first refused file ends the run, and the outcome built so far is dropped with its
        // diagnostics.
        return gen::GenerationFailure{added.error().to_string(), gen::GenerationFailureKind::OutputPolicy,
                                      gen::GenerationPhase::ArtifactValidation};
      }
    }
    return outcome;
  }

 private:
  FakeRun run_;
  FakeRunLog& log_;
};

class FakeRunner final : public gen::GeneratorRunner {
 public:
  FakeRun run;
  std::optional<gen::GenerationFailure> prepare_failure;
  FakeRunLog log;

  // The module bytes are ignored, so a test can pass anything as the module.
  common::Result<std::unique_ptr<gen::PreparedGenerator>, gen::GenerationFailure> prepare(std::vector<std::uint8_t>,
                                                                                          bool fuel) override {
    log.prepared = true;
    log.fuel_metering = fuel;
    if (prepare_failure) return *prepare_failure;
    // The run is copied here: changing it later affects only generators prepared afterwards.
    return std::unique_ptr<gen::PreparedGenerator>(std::make_unique<FakePrepared>(run, log));
  }
};

class MemoryStreams final : public gen::GenerationStreams {
 public:
  std::string out;
  std::string err;
  bool refuse_out = false;
  common::Result<void, std::string> write_out(std::string_view text) override {
    // Refused text is not kept, so out still holds just what was written before. Error lines are
    // not affected by this switch.
    if (refuse_out) return std::string("velmar: cannot write the generation report to standard output: closed");
    out += text;
    return {};
  }
  // Adds the newline itself, whereas write_out takes its text as it is.
  void write_err_line(std::string_view line) override {
    err += line;
    err += '\n';
  }
};

enum class FsOperation { EntryExists, CreateDirAll, WriteFile, Rename, Exchange, RemoveDirAll, CopyExistingTree, Digest };

// The platform's file system, with the `fail_at`-th call (from 1) of one
// operation failing with "injected failure" instead; a call log.
class FailingFileSystem final : public gen::OutputFileSystem {
 public:
  // While unset, no call fails and the class only logs and forwards.
  std::optional<FsOperation> fail_operation;
  int fail_at = 1;
  // Later calls of the same operation fail as well.
  bool keep_failing = false;
  // The file system cannot exchange two entries (the install falls back to
  // moving the previous tree into a backup).
  bool no_exchange = false;
  std::vector<std::string> calls;

  // Forwards without passing through trip, so it leaves no entry in calls.
  bool entry_exists(const std::filesystem::path& path) override { return platform().entry_exists(path); }
  gen::FsStatus create_dir_all(const std::filesystem::path& path) override {
    // The check comes before the platform call, here and in the other operations, so an injected
    // failure leaves the disk untouched.
    if (trip(FsOperation::CreateDirAll, "create_dir_all")) return std::string("injected failure");
    return platform().create_dir_all(path);
  }
  gen::FsStatus write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) override {
    if (trip(FsOperation::WriteFile, "write_file")) return std::string("injected failure");
    return platform().write_file(path, bytes);
  }
  gen::FsStatus rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (trip(FsOperation::Rename, "rename")) return std::string("injected failure");
    return platform().rename(from, to);
  }
  common::Result<bool, std::string> exchange(const std::filesystem::path& a, const std::filesystem::path& b) override {
    // An injected failure is an error, while false is a normal answer meaning that no exchange
    // took place. The injection is tested first, so it wins when both are set, and the call is
    // logged either way.
    if (trip(FsOperation::Exchange, "exchange")) return common::failure(std::string("injected failure"));
    if (no_exchange) return false;
    return platform().exchange(a, b);
  }
  gen::FsStatus remove_dir_all(const std::filesystem::path& path) override {
    if (trip(FsOperation::RemoveDirAll, "remove_dir_all")) return std::string("injected failure");
    return platform().remove_dir_all(path);
  }
  gen::FsStatus copy_existing_tree(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (trip(FsOperation::CopyExistingTree, "copy_existing_tree")) return std::string("injected failure");
    return platform().copy_existing_tree(from, to);
  }
  std::optional<std::string> regular_file_digest(const std::filesystem::path& path) override {
    calls.emplace_back("regular_file_digest");
    return platform().regular_file_digest(path);
  }

 private:
  static gen::OutputFileSystem& platform() { return gen::platform_output_file_system(); }
  // Logs each call it sees but counts only those of the chosen operation. With Rename and fail_at
  // 2, the calls rename, write_file, rename count 1, nothing, 2, and the last one fails; a third
  // rename passes unless keep_failing is set.
  bool trip(FsOperation operation, const char* name) {
    calls.emplace_back(name);
    if (fail_operation != operation) return false;
    ++seen_;
    return seen_ == fail_at || (keep_failing && seen_ > fail_at);
  }
  // Never reset, so the count carries over when a test switches fail_operation: after two counted
  // renames, the first write_file is number 3. A fresh object starts from zero.
  int seen_ = 0;
};

}  // namespace velmar::test
