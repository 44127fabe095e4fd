// The generate command end to end with a fake generator runner: every
// report, exit status, planning and install path of the command, on real
// workspaces; and through the binary, the paths that end before a
// generator runs.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "command_fixture.hpp"
#include "generation/generate_command.hpp"
#include "generation/manifest.hpp"
#include "generation_support.hpp"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;
using server::GenerateArgs;
using server::OutputFormat;
using velmar::testing::TempDir;

// Has no findings, so runs on it reach the generator with an empty list of model diagnostics.
constexpr std::string_view kModel = "package Gen {\n  part def Engine;\n  part engine : Engine;\n}\n";
// Lacks only the semicolon at the end of the third line. The error is reported at 3:3, where that
// declaration starts, and not at the gap itself.
constexpr std::string_view kBroken = "package Gen {\n  part def Engine;\n  part engine : Engine\n}\n";
// An unresolved type is a warning.
constexpr std::string_view kWarned = "package Gen {\n  part engine : Missing;\n}\n";

struct Ran {
  server::CommandOutcome outcome = server::CommandOutcome::success();
  std::string out;
  std::string err;
  // An outcome that is an error carries a message instead of an exit code. It counts as 2 here,
  // the status with which the binary ends on a refused format.
  std::uint32_t exit() const { return outcome.ok() ? outcome.exit_code() : 2; }
};

// Each test gets its own directory with a small model, a placeholder generator file and a fake
// runner that yields three files. Tests change the runner's canned result or the files on disk and
// then call run, once or several times, so later runs meet what earlier ones installed.
class GenerateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory has to exist before it is entered. Relative names such as "model" and "gen" in
    // the tests depend on being inside it.
    dir_.emplace();
    here_.emplace(dir_->path());
    dir_->write("model/model.sysml", std::string(kModel));
    // The length is given because the text starts with a zero byte: built from the pointer alone,
    // the string would be empty.
    dir_->write("generator.wasm", std::string("\0asm", 4));
    // Sizes of 30, 10 and 20 give the 60 bytes seen in the reports. The files are listed out of
    // order, while the reports name them sorted: a.txt, b/b.txt, c.txt.
    runner_.run.files = {{"c.txt", std::string(30, 'c')}, {"a.txt", std::string(10, 'a')},
                         {"b/b.txt", std::string(20, 'b')}};
  }
  void TearDown() override {
    // The reverse of the setup: the directory is left before it is given up.
    here_.reset();
    dir_.reset();
  }

  GenerateArgs args(OutputFormat format = OutputFormat::Text) const {
    GenerateArgs generate;
    generate.generator = "generator.wasm";
    generate.path = "model";
    generate.output = "gen";
    generate.format = format;
    return generate;
  }
  Ran run(const GenerateArgs& generate) {
    server::Cli cli;
    cli.no_stdlib = true;
    MemoryStreams streams;
    Ran ran;
    ran.outcome = gen::run_generate_with(cli, generate, gen::GenerateSeams{runner_, file_system_, streams});
    ran.out = streams.out;
    ran.err = streams.err;
    // The log is emptied after each run, so a test that wants to look at it has to call
    // run_generate_with itself, as the test of a normal run does.
    runner_.log = {};
    return ran;
  }

  // Optionals let SetUp and TearDown decide when the directory is made, entered, left and given
  // up, where plain members would live as long as the fixture.
  std::optional<TempDir> dir_;
  std::optional<InDirectory> here_;
  FakeRunner runner_;
  FailingFileSystem file_system_;
};

// By absolute path: the test program's PATH is pinned.
constexpr const char* kPython3 = "/usr/bin/python3";

// The members of a JSON object in order, as Python's reader sees them.
std::string python_keys(const std::string& json, const std::string& path = "") {
  const fs::path file = fs::temp_directory_path() / ("velmar-generate-" + std::to_string(::getpid()) + ".json");
  // The temporary stream closes at the end of the statement, as does the one for the script below,
  // so Python finds both files complete.
  std::ofstream(file, std::ios::binary) << json;
  // The hook turns each object into a list of pairs, which keeps the members' order. That is why a
  // step by name goes through dict: for "model_diagnostics/0" the first step looks up the name and
  // the second takes element 0 of the array.
  const std::string script =
      "import json,sys\n"
      "v=json.load(open(sys.argv[1]),object_pairs_hook=lambda p:p)\n"
      "for step in [s for s in sys.argv[2].split('/') if s]:\n"
      "    v=v[int(step)] if step.isdigit() else dict(v)[step]\n"
      "print(','.join(k for k,_ in v))\n";
  const fs::path program = fs::temp_directory_path() / ("velmar-generate-" + std::to_string(::getpid()) + ".py");
  std::ofstream(program) << script;
  // Error output is merged in, so a Python traceback appears in the failed comparison instead of
  // an empty text. The path stands in single quotes and must not contain one itself.
  const std::string command = std::string(kPython3) + " " + program.string() + " " + file.string() + " '" + path + "' 2>&1";
  std::string result;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.append(buffer, n);
    ::pclose(pipe);
  }
  fs::remove(file);
  fs::remove(program);
  if (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

TEST_F(GenerateCommand, SarifIsRefusedBeforeTheGeneratorIsRead) {
  GenerateArgs generate = args(OutputFormat::Sarif);
  // With two faults in one call, the message about the format shows which check comes first.
  generate.generator = "missing.wasm";
  const Ran ran = run(generate);
  ASSERT_FALSE(ran.outcome.ok());
  EXPECT_EQ(ran.outcome.error_message(), "generate supports only text and json output");
  EXPECT_EQ(ran.out + ran.err, "");
}

TEST_F(GenerateCommand, AMissingGeneratorIsAnInvalidArtifactAndNoWorkspaceIsLoaded) {
  GenerateArgs generate = args();
  generate.generator = "missing.wasm";
  generate.path = "no-such-model";  // a load would end in exit 10
  Ran ran = run(generate);
  EXPECT_EQ(ran.exit(), 11u);
  // Text reports of a failure go to standard error and leave standard output empty, while the JSON
  // report below is read from standard output.
  EXPECT_EQ(ran.err, "artifact_invalid: failed to read generator missing.wasm: No such file or directory\n");
  EXPECT_EQ(ran.out, "");
  generate.format = OutputFormat::Json;
  ran = run(generate);
  EXPECT_EQ(ran.exit(), 11u);
  EXPECT_EQ(ran.out, "{\n  \"status\": \"artifact_invalid\",\n  \"message\": \"failed to read generator missing.wasm: No "
                     "such file or directory\"\n}\n");
}

TEST_F(GenerateCommand, FailuresOfPreparationAndOfTheRunByKind) {
  using Kind = gen::GenerationFailureKind;
  using Phase = gen::GenerationPhase;
  // The kind alone chooses the exit status: guest-execution appears with both 12 and 13, and 12
  // also comes with before-execution. A new kind needs a row with its status text and its exit
  // code.
  const struct {
    Kind kind;
    Phase phase;
    const char* status;
    const char* phase_text;
    std::uint32_t exit;
  } kinds[] = {
      {Kind::ArtifactInvalid, Phase::ModuleValidation, "artifact_invalid", "module-validation", 11},
      {Kind::ApiIncompatible, Phase::ApiCompatibility, "api_incompatible", "api-compatibility", 11},
      {Kind::GeneratorError, Phase::GuestExecution, "generator_error", "guest-execution", 12},
      {Kind::Trap, Phase::GuestExecution, "generator_trap", "guest-execution", 12},
      {Kind::ResourceExhausted, Phase::GuestExecution, "resource_exhausted", "guest-execution", 13},
      {Kind::Cancelled, Phase::BeforeExecution, "cancelled", "before-execution", 12},
      {Kind::OutputPolicy, Phase::ArtifactValidation, "output_policy_failure", "artifact-validation", 14},
  };
  for (const auto& k : kinds) {
    // The quotes in the message tell the two forms apart: text prints them as they are, JSON has
    // to escape them.
    const gen::GenerationFailure failure{"it \"failed\"", k.kind, k.phase};
    // A failure while preparing and one during the run have to give the same report, since the
    // kind and the phase travel in the failure itself.
    for (const bool at_preparation : {true, false}) {
      // Both places are cleared first, as the previous round left its failure in one of them and
      // it would be reported in place of the new one.
      runner_.prepare_failure.reset();
      runner_.run.failure.reset();
      (at_preparation ? runner_.prepare_failure : runner_.run.failure) = failure;
      Ran ran = run(args());
      EXPECT_EQ(ran.exit(), k.exit) << k.status;
      EXPECT_EQ(ran.err, std::string(k.status) + " during " + k.phase_text + ": it \"failed\"\n");
      ran = run(args(OutputFormat::Json));
      EXPECT_EQ(ran.out, std::string("{\n  \"status\": \"") + k.status + "\",\n  \"category\": \"" + k.status +
                             "\",\n  \"phase\": \"" + k.phase_text + "\",\n  \"message\": \"it \\\"failed\\\"\"\n}\n");
    }
  }
  // Checked once for all 28 runs: seven kinds, two places of failure and two formats.
  EXPECT_FALSE(fs::exists("gen"));
}

TEST_F(GenerateCommand, AModelWithErrorsIsReportedAndTheGeneratorDoesNotRun) {
  dir_->write("model/model.sysml", std::string(kBroken));
  Ran ran = run(args());
  // Status 10 stands for a model with errors, apart from the 11 to 14 of generator and output
  // failures.
  EXPECT_EQ(ran.exit(), 10u);
  EXPECT_EQ(ran.err, "generation skipped: model has 1 error(s) and 0 warning(s)\nfile://" +
                         (dir_->path() / "model/model.sysml").string() +
                         ":3:3: missing semicolon before next declaration\n");
  ran = run(args(OutputFormat::Json));
  EXPECT_EQ(ran.exit(), 10u);
  EXPECT_EQ(python_keys(ran.out), "status,error_count,warning_count,diagnostics");
  EXPECT_NE(ran.out.find("\"severity\": \"error\""), std::string::npos);
  EXPECT_FALSE(runner_.log.ran);
}

TEST_F(GenerateCommand, WarningsAloneRunTheGenerator) {
  dir_->write("model/model.sysml", std::string(kWarned));
  Ran ran = run(args());
  ASSERT_EQ(ran.exit(), 0u) << ran.err;
  EXPECT_EQ(ran.err, "model[warning] file://" + (dir_->path() / "model/model.sysml").string() +
                         ":2:17: This type reference does not resolve.\n");
  EXPECT_TRUE(runner_.log.ran || fs::exists("gen/a.txt"));
  // Removes the first install, so the JSON run starts from an empty output as the text run did.
  fs::remove_all("gen");
  ran = run(args(OutputFormat::Json));
  ASSERT_EQ(ran.exit(), 0u);
  EXPECT_NE(ran.out.find("\"validation_warnings\": 1,"), std::string::npos);
  EXPECT_NE(ran.out.find("\"line\": 1,\n      \"character\": 16,\n      \"severity\": \"warning\","), std::string::npos)
      << ran.out;
  EXPECT_EQ(python_keys(ran.out, "model_diagnostics/0"), "uri,line,character,severity,code,message");
}

TEST_F(GenerateCommand, ANormalRunInstallsAndReports) {
  runner_.run.diagnostics = {{"look at \"this\"", std::string("h:unknown"), generator_host::GeneratorDiagnosticLevel::Warning},
                             {"plain", std::nullopt, generator_host::GeneratorDiagnosticLevel::Debug}};
  GenerateArgs generate = args();
  // The empty argument and the one that looks like an option have to reach the generator unchanged
  // and in this order.
  generate.generator_args = {"--b", "a", ""};
  Ran ran = run(generate);
  ASSERT_EQ(ran.exit(), 0u) << ran.err << ran.outcome.error_message();
  EXPECT_EQ(ran.out, "Generation generated: 3 created, 0 changed, 0 unchanged; 3 file(s), 60 byte(s)\n"
                     "create a.txt\ncreate b/b.txt\ncreate c.txt\n");
  EXPECT_EQ(ran.err, "generator[Warning]: look at \"this\"\ngenerator[Debug]: plain\n");
  // Three artifacts and the manifest that records them.
  EXPECT_EQ(regular_files("gen").size(), 4u);
  EXPECT_EQ(file_bytes("gen/b/b.txt"), std::string(20, 'b'));

  // Arguments in order; the limits from the options; unmetered.
  runner_.run.files.erase("c.txt");
  generate.max_fuel = 99;
  generate.timeout_seconds = 2;
  generate.max_files = 7;
  generate.format = OutputFormat::Json;
  server::Cli cli;
  cli.no_stdlib = true;
  MemoryStreams streams;
  // Called directly because the fixture's run would empty the log before it could be read.
  const auto outcome = gen::run_generate_with(cli, generate, gen::GenerateSeams{runner_, file_system_, streams});
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(runner_.log.arguments, (std::vector<std::string>{"--b", "a", ""}));
  // Setting max_fuel is what turns metering on here. The report then has a number for
  // fuel_consumed, while a run without the option reports null.
  EXPECT_TRUE(runner_.log.fuel_metering);
  EXPECT_EQ(runner_.log.limits.fuel, std::optional<std::uint64_t>(99));
  EXPECT_EQ(runner_.log.limits.wall_clock_budget, std::optional<std::chrono::nanoseconds>(std::chrono::seconds(2)));
  EXPECT_EQ(runner_.log.limits.maximum_files, 7u);
  // 256 MiB, the default, as this test sets no memory option.
  EXPECT_EQ(runner_.log.limits.guest_memory_ceiling, 268435456u);
  EXPECT_EQ(runner_.log.model_digest.rfind("blake3:", 0), 0u);
  // The prefix "blake3:" has 7 characters and a 256-bit digest 64 hex digits, 71 together.
  EXPECT_EQ(runner_.log.model_digest.size(), 71u);
  EXPECT_NE(streams.out.find("\"fuel_consumed\": 4242,"), std::string::npos);
  EXPECT_NE(streams.out.find("\"unchanged\": [\n      \"a.txt\",\n      \"b/b.txt\"\n    ],"), std::string::npos)
      << streams.out;
  // c.txt is no longer produced: it stays on disk and in the manifest.
  EXPECT_EQ(file_bytes("gen/c.txt"), std::string(30, 'c'));
  auto manifest = gen::read_previous_manifest("gen");
  // Two levels have to hold: the read succeeded, and there was a manifest to read.
  ASSERT_TRUE(manifest && *manifest);
  EXPECT_EQ((*manifest)->artifacts.count("c.txt"), 1u);
}

TEST_F(GenerateCommand, TheJsonReportHasItsMembersInOrder) {
  runner_.run.diagnostics = {{"d", std::string("h:unknown"), generator_host::GeneratorDiagnosticLevel::Error}};
  // Two bits are set, and the report has to turn them into two named obstacles and a false
  // publication_complete. The run still ends in 0, so an incomplete publication alone does not
  // stop generation.
  runner_.run.incompleteness_flags = 0b101;
  const Ran ran = run(args(OutputFormat::Json));
  ASSERT_EQ(ran.exit(), 0u) << ran.out << ran.err;
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(python_keys(ran.out),
            "status,model_digest,publication_complete,publication_obstacles,generator_digest,api_version,"
            "velmar_version,validation_errors,validation_warnings,model_diagnostics,generator_diagnostics,operations,"
            "output_files,output_bytes,duration_ms,timings,query_count,fuel_consumed,peak_memory_bytes");
  EXPECT_EQ(python_keys(ran.out, "operations"), "created,changed,unchanged,conflicting,adopted");
  EXPECT_EQ(python_keys(ran.out, "timings"),
            "module_prepare_ms,workspace_load_ms,validation_ms,guest_execution_ms,guest_execution_us,"
            "compilation_cache_enabled,compilation_cache_hits,compilation_cache_misses,compilation_cache_error,"
            "output_plan_ms,output_commit_ms");
  // The checks above cover names and order; these compare raw text, so they also fix spacing and
  // the form of values. The 1234 microseconds appear as 1 in the millisecond member, and the last
  // entry includes the closing brace, so nothing may follow peak_memory_bytes.
  for (const char* member :
       {"\"status\": \"generated\",", "\"publication_complete\": false,",
        "\"publication_obstacles\": [\n    \"ParseRecovery\",\n    \"NonConverged\"\n  ],", "\"api_version\": \"7\",",
        "\"velmar_version\": \"0.64.0\",", "\"model_diagnostics\": [],", "\"fuel_consumed\": null,",
        "\"duration_ms\": 1,", "\"guest_execution_ms\": 1,", "\"guest_execution_us\": 1234,",
        "\"level\": \"error\",\n      \"message\": \"d\",\n      \"element_id\": \"h:unknown\",\n      \"source_uri\": "
        "null,\n      \"line\": null,\n      \"character\": null\n",
        "\"compilation_cache_error\": null,", "\"output_files\": 3,", "\"output_bytes\": 60,",
        "\"peak_memory_bytes\": 65536\n}\n"}) {
    EXPECT_NE(ran.out.find(member), std::string::npos) << member << "\n" << ran.out;
  }
}

TEST_F(GenerateCommand, CheckAndDryRunWriteNothingAndTellDrift) {
  GenerateArgs check = args();
  check.check = true;
  // Nothing there yet: drift, and not even the parent is made.
  check.output = "parent/gen";
  Ran ran = run(check);
  // Status 15 means drift, a state of the output and not a failure, so the usual report is still
  // written to standard output.
  EXPECT_EQ(ran.exit(), 15u);
  EXPECT_EQ(ran.out.substr(0, ran.out.find('\n')),
            "Generation different: 3 created, 0 changed, 0 unchanged; 3 file(s), 60 byte(s)");
  EXPECT_FALSE(fs::exists("parent"));
  check.output = "gen";

  ASSERT_EQ(run(args()).exit(), 0u);
  const auto installed = file_tree(dir_->path());
  ran = run(check);
  EXPECT_EQ(ran.exit(), 0u);
  EXPECT_EQ(ran.out, "Generation unchanged: 0 created, 0 changed, 3 unchanged; 3 file(s), 60 byte(s)\n");
  check.dry_run = true;
  // Together with --check a dry run changes nothing in the report: the status word stays
  // "unchanged" and does not become "dry_run".
  EXPECT_EQ(run(check).out, ran.out);
  check.format = OutputFormat::Json;
  // The member stays in the report although there is no commit to time.
  EXPECT_NE(run(check).out.find("\"output_commit_ms\": 0\n"), std::string::npos);
  check.format = OutputFormat::Text;
  check.dry_run = false;

  // Without the manifest every file is adopted: no drift, but a normal run
  // refuses and a dry run passes.
  fs::remove("gen/.velmar-generator-manifest.json");
  const auto unowned = file_tree(dir_->path());
  // Adoption means that the content on disk already equals the planned one and only the ownership
  // record is lacking, so the check finds no difference.
  EXPECT_EQ(run(check).exit(), 0u);
  GenerateArgs dry = args();
  dry.dry_run = true;
  ran = run(dry);
  EXPECT_EQ(ran.exit(), 0u);
  // Adopted files are in none of the three counts, hence three zeros beside 3 files, and they get
  // no line of their own in the text report.
  EXPECT_EQ(ran.out, "Generation dry_run: 0 created, 0 changed, 0 unchanged; 3 file(s), 60 byte(s)\n");
  ran = run(args());
  EXPECT_EQ(ran.exit(), 14u);
  EXPECT_EQ(ran.err, "output_policy_failure: refusing to take over 3 unowned or locally modified file(s); use "
                     "--force to authorize replacement\n");
  // Covers the check, the dry run and the refused normal run together: none of them wrote a file,
  // not even a new manifest.
  EXPECT_EQ(file_tree(dir_->path()), unowned);

  // One edited (conflicting), one adopted, one gone (created).
  std::ofstream("gen/a.txt") << "edited";
  fs::remove("gen/c.txt");
  const auto edited = file_tree(dir_->path());
  ran = run(dry);
  // A conflict makes the dry run fail with the status a normal run would have, while adoption
  // alone let it pass with 0 above. The plan is printed in both cases.
  EXPECT_EQ(ran.exit(), 14u);
  EXPECT_EQ(ran.out, "Generation dry_run: 1 created, 0 changed, 0 unchanged; 3 file(s), 60 byte(s)\n"
                     "create c.txt\nconflict a.txt\n");
  EXPECT_EQ(run(check).exit(), 15u);
  ran = run(args());
  // The 2 are the edited a.txt and the adopted b/b.txt. The missing c.txt needs no permission, yet
  // it is not created either, as a refusal stops the whole install.
  EXPECT_EQ(ran.err, "output_policy_failure: refusing to take over 2 unowned or locally modified file(s); use "
                     "--force to authorize replacement\n");
  EXPECT_EQ(file_tree(dir_->path()), edited);

  GenerateArgs force = args();
  force.force = true;
  ran = run(force);
  EXPECT_EQ(ran.exit(), 0u);
  // With force the conflict on a.txt becomes a change and the adopted b/b.txt counts as unchanged,
  // so each of the three files is now in one of the counts.
  EXPECT_EQ(ran.out, "Generation generated: 1 created, 1 changed, 1 unchanged; 3 file(s), 60 byte(s)\n"
                     "create c.txt\nchange a.txt\n");
  EXPECT_EQ(run(check).exit(), 0u);
  (void)installed;
}

TEST_F(GenerateCommand, OutputPolicyFailures) {
  GenerateArgs generate = args();
  // The first refusal looks at how the path is spelled. The absolute path below names the same
  // directory without a dot and is refused by where it leads, with a message of its own.
  generate.output = ".";
  Ran ran = run(generate);
  EXPECT_EQ(ran.exit(), 14u);
  EXPECT_EQ(ran.err, "output_policy_failure: refusing output root . containing `.` or `..`; give an explicit path\n");
  generate.output = dir_->path();
  EXPECT_EQ(run(generate).err, "output_policy_failure: refusing to use the workspace/current directory as generated output\n");

  // The object is well formed, and only the text after it makes the manifest invalid: a reader
  // that stopped at the closing brace would accept it.
  dir_->write("gen/.velmar-generator-manifest.json", "{\"schema_version\": 1} trailing");
  ran = run(args());
  EXPECT_EQ(ran.exit(), 14u);
  EXPECT_EQ(ran.err.rfind("output_policy_failure: invalid generation manifest gen/.velmar-generator-manifest.json: ", 0),
            0u)
      << ran.err;
  // The bad manifest has to go, or the cases below would end at it again.
  fs::remove_all("gen");

  // The message names a phase, unlike the refusals above, because this path is rejected while the
  // generator's artifacts are validated and not while the output root is planned.
  runner_.run.files = {{"../x", "x"}};
  ran = run(args());
  EXPECT_EQ(ran.exit(), 14u);
  EXPECT_EQ(ran.err, "output_policy_failure during artifact-validation: artifact path `../x` contains a forbidden "
                     "component\n");

  // An install failure is an output-policy failure too.
  runner_.run.files = {{"a.txt", "a"}};
  file_system_.fail_operation = FsOperation::WriteFile;
  file_system_.fail_at = 2;  // the first write is the install's owner record
  ran = run(args());
  EXPECT_EQ(ran.exit(), 14u);
  EXPECT_EQ(ran.err, "output_policy_failure: failed to stage a.txt: injected failure\n");
  // A file that cannot be staged leaves no half-filled output directory behind.
  EXPECT_FALSE(fs::exists("gen"));
}

TEST_F(GenerateCommand, AReportThatCannotBeWrittenIsTheCommandsError) {
  server::Cli cli;
  cli.no_stdlib = true;
  MemoryStreams streams;
  streams.refuse_out = true;
  const auto outcome = gen::run_generate_with(cli, args(), gen::GenerateSeams{runner_, file_system_, streams});
  // The arguments are those of a run that succeeds elsewhere, so the lost report alone turns the
  // outcome into an error with a message instead of an exit code.
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error_message(), "velmar: cannot write the generation report to standard output: closed");
}

TEST(GenerateBinary, PathsThatEndBeforeAGeneratorRuns) {
  const TempDir dir;
  dir.write("model.sysml", std::string(kModel));
  dir.write("generator.wasm", std::string("\0asm", 4));
  const std::string model = (dir.path() / "model.sysml").string();
  const std::string generator = (dir.path() / "generator.wasm").string();
  const std::string missing = (dir.path() / "missing.wasm").string();

  ProcessResult ran = run_command({"generate", missing, model, "--format", "sarif"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_NE(ran.err.find("generate supports only text and json output"), std::string::npos) << ran.err;
  EXPECT_EQ(ran.out, "");

  // Neither the generator nor the model exists. Status 11 and the message about the generator show
  // that it is read first; a failed load of the workspace would give 10.
  ran = run_command({"generate", missing, (dir.path() / "nowhere").string(), "--format", "json"});
  EXPECT_EQ(ran.status, 11);
  EXPECT_EQ(python_keys(ran.out), "status,message");
  EXPECT_EQ(ran.out, "{\n  \"status\": \"artifact_invalid\",\n  \"message\": \"failed to read generator " + missing +
                         ": No such file or directory\"\n}\n");

  // A file that is no WebAssembly module is refused by the runtime before any workspace is read.
  ran = run_command({"generate", generator, (dir.path() / "nowhere").string(), "--output", (dir.path() / "gen").string()});
  EXPECT_EQ(ran.status, 11);
  // Only the start is compared: the phase and the runtime's own wording after it are left open.
  EXPECT_EQ(ran.err.rfind("artifact_invalid during ", 0), 0u) << ran.err;
  EXPECT_FALSE(fs::exists(dir.path() / "gen"));
}

}  // namespace
}  // namespace velmar::test
