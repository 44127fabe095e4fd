// The generator runtime end to end: preparation's interface checks, runs
// under budgets and the result checks as tables of message, kind and
// phase, the sandbox's limits, fuel, cancellation, the compilation cache
// and threads sharing one runtime and module.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "velmar/generator_runtime/runtime.hpp"

namespace velmar::generator_runtime {
namespace {

using Kind = GenerationFailureKind;
using Phase = GenerationPhase;

// A missing file gives an empty vector, which preparation then refuses as not being a core
// WebAssembly module, so that message may just mean an unbuilt fixture.
std::vector<std::uint8_t> fixture(std::string_view name) {
  std::ifstream in(std::filesystem::path(VELMAR_GENERATOR_FIXTURES) / (std::string(name) + ".wasm"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The compilation cache is off here, so tests using this helper neither read nor leave entries on
// disk. The error text is evaluated only when the check fails.
SharedGeneratorRuntime runtime(bool fuel = false) {
  auto made = configure_generator_runtime(fuel, false, {}, std::chrono::milliseconds(10), std::nullopt);
  EXPECT_TRUE(made) << made.error().to_string();
  return *made;
}

// The tables below quote these numbers: 1000 files, and 16 MiB per file as 16777216. Changing one
// here means changing the expected messages and the result bound too.
GenerationLimits default_limits() {
  GenerationLimits limits;
  limits.guest_memory_ceiling = 64ULL << 20;
  limits.maximum_files = 1000;
  limits.maximum_bytes_per_file = 16ULL << 20;
  limits.maximum_total_bytes = 128ULL << 20;
  return limits;
}

// Prepares and runs in one step, so the failure returned may come from either; its phase tells
// them apart. The default flag is made anew for each call, so one cancelled run cannot affect the
// next. The null argument means that no model context is given.
GenerationResult<GenerationOutcome> run(const GeneratorRuntime& rt, std::string_view name,
                                        std::vector<std::string> arguments = {},
                                        GenerationLimits limits = default_limits(),
                                        generator_host::CancelFlag flag = generator_host::new_cancel_flag()) {
  auto prepared = prepare_generator_module(rt, fixture(name));
  if (!prepared) return prepared.error();
  return run_generator(rt, *prepared, nullptr, arguments, limits, std::move(flag));
}

struct Expected {
  std::string message;
  Kind kind;
  Phase phase;
};

// The message must match in full. The checks are not fatal, so a wrong failure reports message,
// kind and phase together.
void expect_failure(const GenerationFailure& failure, const Expected& expected, std::string_view what) {
  EXPECT_EQ(failure.message, expected.message) << what;
  EXPECT_EQ(failure.kind, expected.kind) << what << ": " << failure.to_string();
  EXPECT_EQ(failure.phase, expected.phase) << what << ": " << failure.to_string();
}

TEST(GeneratorPreparation, RefusesModulesAsTheInterfaceSays) {
  auto rt = runtime();
  // Its first four bytes are those of the short row below, so its refusal has to rest on the bytes
  // after them.
  std::vector<std::uint8_t> component = {0x00, 0x61, 0x73, 0x6D, 0x0D, 0x00, 0x01, 0x00};
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    Expected expected;
  };
  // Only the two rows about imports carry this prefix; the messages about exports stand alone.
  const std::string abi = "module does not implement the Velmar generator ABI v7: ";
  // Three groups: bytes refused before any export is looked at, exports that are missing or of the
  // wrong kind or signature, and imports the host does not offer in that form. The module lacking
  // both velmar_alloc and velmar_generate expects only the first to be named, so the order of the
  // export checks is part of what is tested.
  std::vector<Case> cases = {
      {"empty", {}, {"not a core WebAssembly module", Kind::ArtifactInvalid, Phase::ModuleValidation}},
      {"short", {0x00, 0x61, 0x73, 0x6D, 0x01, 0x00, 0x00}, {"not a core WebAssembly module", Kind::ArtifactInvalid, Phase::ModuleValidation}},
      {"component", component, {"not a core WebAssembly module", Kind::ArtifactInvalid, Phase::ModuleValidation}},
      {"no exports", fixture("no_exports"), {"module does not export `memory`", Kind::ApiIncompatible, Phase::ApiCompatibility}},
      {"memory global", fixture("memory_is_global"), {"module export `memory` is not WebAssembly memory", Kind::ApiIncompatible, Phase::ApiCompatibility}},
      {"alloc and generate missing", fixture("only_memory_and_abi"), {"module does not export `velmar_alloc`", Kind::ApiIncompatible, Phase::ApiCompatibility}},
      {"alloc i64", fixture("alloc_i64"), {"module export `velmar_alloc` has an incompatible function signature", Kind::ApiIncompatible, Phase::ApiCompatibility}},
      {"abi no result", fixture("abi_no_result"), {"module export `velmar_abi_version` has an incompatible function signature", Kind::ApiIncompatible, Phase::ApiCompatibility}},
      {"abi two results", fixture("abi_two_results"), {"module export `velmar_abi_version` has an incompatible function signature", Kind::ApiIncompatible, Phase::ApiCompatibility}},
      {"generate global", fixture("generate_global"), {"module export `velmar_generate` is not a function", Kind::ApiIncompatible, Phase::ApiCompatibility}},
      {"foreign import", fixture("foreign_import"), {abi + "import `env::clock` (function) is not provided by the host", Kind::ApiIncompatible, Phase::ApiCompatibility}},
      {"query mistyped", fixture("query_wrong_type"), {abi + "import `velmar::query` has type (i32, i32, i32, i32) -> (i64), the host provides (i32, i32, i32, i32, i32) -> (i64)", Kind::ApiIncompatible, Phase::ApiCompatibility}},
  };
  for (const Case& c : cases) {
    auto prepared = prepare_generator_module(*rt, c.bytes);
    // Fatal, because the next line reads the error, which exists only on failure.
    ASSERT_FALSE(prepared) << c.what;
    expect_failure(prepared.error(), c.expected, c.what);
  }
  // A module the engine refuses.
  std::vector<std::uint8_t> broken = fixture("good");
  // Cutting the tail leaves the header as it was, so the module gets past the header check and
  // fails later, in the compilation phase.
  broken.resize(broken.size() - 3);
  auto prepared = prepare_generator_module(*rt, broken);
  ASSERT_FALSE(prepared);
  // Searching with rfind from position 0 tests for a prefix. Only our own words are compared,
  // since the rest of the message is not fixed here.
  EXPECT_EQ(prepared.error().message.rfind("failed to compile WebAssembly module: ", 0), 0U) << prepared.error().message;
  EXPECT_EQ(prepared.error().phase, Phase::ModuleCompilation);

  for (std::string_view name : {"good", "with_imports"}) {
    auto ok = prepare_generator_module(*rt, fixture(name));
    ASSERT_TRUE(ok) << name << ": " << ok.error().to_string();
    // 71 is the 7 characters of the prefix plus 64 hexadecimal digits for the 32 bytes of a
    // SHA-256.
    EXPECT_EQ(ok->digest.size(), 71U);
    EXPECT_EQ(ok->digest.rfind("sha256:", 0), 0U);
    // Preparing the same bytes again must give the same digest.
    EXPECT_EQ(ok->digest, prepare_generator_module(*rt, fixture(name))->digest);
  }
}

TEST(GeneratorRun, ReturnsTheFilesAndMeasurements) {
  auto rt = runtime();
  auto outcome = run(*rt, "good");
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  ASSERT_EQ(outcome->artifacts.artifacts.size(), 1U);
  EXPECT_EQ(outcome->artifacts.artifacts.begin()->first, "out/hello.txt");
  EXPECT_EQ(outcome->artifacts.artifacts.begin()->second, (std::vector<std::uint8_t>{'h', 'i'}));
  // One WebAssembly page, 65536 bytes.
  EXPECT_EQ(outcome->peak_memory, 65536U);
  // The runtime was made without fuel metering, so the measurement is absent, not zero.
  EXPECT_FALSE(outcome->fuel_consumed);
}

TEST(GeneratorRun, FailsAsTheTableSays) {
  auto rt = runtime();
  auto fuel_rt = runtime(true);
  GenerationLimits limits = default_limits();
  auto cancelled = generator_host::new_cancel_flag();
  // Raised before the run starts, so the failure must carry the phase BeforeExecution.
  cancelled->store(true);
  expect_failure(run(*rt, "good", {}, limits, cancelled).error(),
                 {"generation was cancelled", Kind::Cancelled, Phase::BeforeExecution}, "cancelled before");
  GenerationLimits fuel = limits;
  fuel.fuel = 1000;
  // This runtime does not meter fuel, and a limit it could not enforce must be refused, not
  // ignored.
  expect_failure(run(*rt, "good", {}, fuel).error(),
                 {"a fuel limit requires a runtime built with fuel metering enabled", Kind::ResourceExhausted,
                  Phase::ResourceConfiguration},
                 "fuel without metering");
  // The identifiers are printed with all 16 hexadecimal digits, so 0x1234 appears padded with
  // zeros. The host's value is the one that velmar_abi_version returns in query_walker.c.
  expect_failure(run(*rt, "wrong_abi").error(),
                 {"generator was built against an incompatible Velmar generator ABI (generator 0x0000000000001234, "
                  "host 0x56454c4d41520007); rebuild it against ABI v7",
                  Kind::ApiIncompatible, Phase::ApiCompatibility},
                 "wrong identifier");
  expect_failure(run(*rt, "null_alloc").error(),
                 {"velmar_alloc returned a null pointer", Kind::ApiIncompatible, Phase::GuestExecution}, "null alloc");
  auto trapped = run(*rt, "trap");
  ASSERT_FALSE(trapped);
  EXPECT_EQ(trapped.error().kind, Kind::Trap) << trapped.error().to_string();
  EXPECT_EQ(trapped.error().phase, Phase::GuestExecution);
  // Only a fragment of the trap's text is compared, here and for the call stack below, so the
  // words around it may change.
  EXPECT_NE(trapped.error().message.find("unreachable"), std::string::npos) << trapped.error().message;
  auto overflow = run(*rt, "deep_recursion");
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().kind, Kind::Trap) << overflow.error().to_string();
  EXPECT_NE(overflow.error().message.find("call stack"), std::string::npos) << overflow.error().message;
  auto start_trap = run(*rt, "start_trap");
  ASSERT_FALSE(start_trap);
  EXPECT_EQ(start_trap.error().kind, Kind::Trap) << start_trap.error().to_string();
  // The same kind as the trap above, but raised while the module is being instantiated, and the
  // phase has to show that.
  EXPECT_EQ(start_trap.error().phase, Phase::GuestInstantiation);
  // The table is refused by its declared minimum, with a message of its own in place of a trap.
  expect_failure(run(*rt, "huge_table").error(),
                 {"table minimum size of 2000000 elements exceeds the table limit of 1000000", Kind::ApiIncompatible,
                  Phase::GuestInstantiation},
                 "huge table");

  struct Case {
    std::string argument;
    Expected expected;
  };
  const std::string invalid = "generator returned an invalid result: ";
  // The first letter of the argument picks the result that the fixture returns. Rows of kind
  // GeneratorError expect the guest's own text as the message. The limits are passed closely: 1001
  // files against 1000, and a file of 17825792 bytes, which is 17 MiB, against 16 MiB.
  std::vector<Case> cases = {
      {"", {"alloc called 1", Kind::GeneratorError, Phase::GuestExecution}},
      {"e", {invalid, Kind::ApiIncompatible, Phase::GuestExecution}},
      {"t", {"generator result contains trailing bytes", Kind::ApiIncompatible, Phase::GuestExecution}},
      {"o", {"generator result lies outside guest memory", Kind::ApiIncompatible, Phase::GuestExecution}},
      {"r", {"oops!", Kind::GeneratorError, Phase::GuestExecution}},
      {"R", {"generator result contains trailing bytes", Kind::ApiIncompatible, Phase::GuestExecution}},
      {"n", {"generator returned 1001 files; the limit is 1000", Kind::OutputPolicy, Phase::ArtifactValidation}},
      {"d", {"artifact `a.txt` was returned more than once", Kind::OutputPolicy, Phase::ArtifactValidation}},
      {"x", {"artifact path `../a` contains a forbidden component", Kind::OutputPolicy, Phase::ArtifactValidation}},
      {"g", {"artifact `a.txt` is 17825792 bytes; the per-file limit is 16777216", Kind::OutputPolicy, Phase::ArtifactValidation}},
      {"b", {"generator result exceeds the configured artifact limits", Kind::OutputPolicy, Phase::ArtifactValidation}},
  };
  // Prepared once and run for every row, so a failed run must leave the module fit for the next
  // one.
  auto prepared = prepare_generator_module(*rt, fixture("results"));
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  for (const Case& c : cases) {
    std::vector<std::string> arguments;
    // The empty row passes no argument at all, which is not the same as passing an empty one.
    if (!c.argument.empty()) arguments.push_back(c.argument + "-case");
    auto outcome = run_generator(*rt, *prepared, nullptr, arguments, limits, generator_host::new_cancel_flag());
    ASSERT_FALSE(outcome) << c.argument;
    // The detail after the prefix is left open, but there must be one.
    if (c.argument == "e") {
      EXPECT_EQ(outcome.error().message.rfind(invalid, 0), 0U) << outcome.error().message;
      EXPECT_GT(outcome.error().message.size(), invalid.size());
      EXPECT_EQ(outcome.error().kind, c.expected.kind);
      continue;
    }
    expect_failure(outcome.error(), c.expected, "result " + c.argument);
  }
}

TEST(GeneratorRun, BoundsTheResultByTheLimits) {
  GenerationLimits limits = default_limits();
  // The 128 MiB total is 134,217,728 bytes; the remaining 4,116,016 leave room in the result for
  // more than file content.
  EXPECT_EQ(generator_result_bound(limits), 138'333'744U);
  limits.maximum_files = 0;
  limits.maximum_total_bytes = 0;
  // With both limits at zero the bound is still 65,536.
  EXPECT_EQ(generator_result_bound(limits), 65'536U);
  limits.maximum_files = UINT64_MAX;
  limits.maximum_total_bytes = UINT64_MAX;
  // Adding up such limits in 64 bits would wrap round to a small number; the bound must instead
  // stop at the largest signed 32-bit value.
  EXPECT_EQ(generator_result_bound(limits), 2'147'483'647U);
}

TEST(GeneratorSandbox, StopsAtTheWallClockBudget) {
  auto rt = runtime();
  GenerationLimits limits = default_limits();
  limits.wall_clock_budget = std::chrono::seconds(1);
  auto started = std::chrono::steady_clock::now();
  auto outcome = run(*rt, "loop_generate", {}, limits);
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(outcome);
  expect_failure(outcome.error(),
                 {"generation exceeded its wall-clock budget", Kind::ResourceExhausted, Phase::GuestExecution}, "loop");
  // The run may not end early, and it has 100 ms after the budget to come to a stop.
  EXPECT_GE(elapsed, std::chrono::seconds(1));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1100));
  RecordProperty("wall_clock_budget_elapsed_us",
                 std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));

  // The budget covers instantiation as well: this guest never gets past its start function, and
  // only the phase differs from the case above.
  limits.wall_clock_budget = std::chrono::milliseconds(100);
  expect_failure(run(*rt, "loop_start", {}, limits).error(),
                 {"generation exceeded its wall-clock budget", Kind::ResourceExhausted, Phase::GuestInstantiation},
                 "looping start");
  // A budget past every representable instant is no budget.
  limits.wall_clock_budget = std::chrono::nanoseconds::max();
  // Adding this budget to the current time without a check would overflow, and the deadline could
  // land in the past and end the run at once.
  EXPECT_TRUE(run(*rt, "good", {}, limits));
}

TEST(GeneratorSandbox, RunsOutOfFuel) {
  auto rt = runtime(true);
  GenerationLimits limits = default_limits();
  limits.fuel = 100'000'000;
  expect_failure(run(*rt, "loop_generate", {}, limits).error(),
                 {"all fuel consumed by the generator", Kind::ResourceExhausted, Phase::GuestExecution}, "fuel");
}

// The sizes 8, 18 and 28 are equal steps apart. If each argument byte costs k units, both
// differences are 10k whatever the fixed cost is, so they are compared exactly and without knowing
// k.
TEST(GeneratorSandbox, ChargesFuelLinearlyAndAlike) {
  auto rt = runtime(true);
  auto prepared = prepare_generator_module(*rt, fixture("counted_loop"));
  ASSERT_TRUE(prepared) << prepared.error().to_string();
  GenerationLimits limits = default_limits();
  limits.fuel = 1'000'000'000;
  auto fuel_for = [&](std::size_t size) {
    std::vector<std::string> arguments = {std::string(size, 'x')};
    auto outcome = run_generator(*rt, *prepared, nullptr, arguments, limits, generator_host::new_cancel_flag());
    EXPECT_TRUE(outcome) << outcome.error().to_string();
    // A lambda that returns a value cannot use a fatal assertion, so a failed run is recorded
    // above and counts as 0.
    return outcome ? *outcome->fuel_consumed : 0;
  };
  std::uint64_t a = fuel_for(8);
  std::uint64_t b = fuel_for(18);
  std::uint64_t c = fuel_for(28);
  // A repeated run with the same size must cost exactly the same.
  EXPECT_EQ(a, fuel_for(8));
  EXPECT_GT(b, a);
  EXPECT_EQ(b - a, c - b);
}

// The second field of statm is the resident size in pages; the first is read only to get past it.
std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST(GeneratorSandbox, HoldsMemoryToTheCeiling) {
  auto rt = runtime();
  GenerationLimits limits = default_limits();
  // 16 MiB is 256 pages of 65536 bytes.
  limits.guest_memory_ceiling = 16ULL << 20;
  std::uint64_t before = resident_bytes();
  auto hog = run(*rt, "memory_hog", {}, limits);
  std::uint64_t after = resident_bytes();
  ASSERT_FALSE(hog);
  EXPECT_EQ(hog.error().kind, Kind::Trap) << hog.error().to_string();
  // The values are unsigned, so the difference is taken only when memory grew; a shrinking process
  // would otherwise give a huge number. The bound is twice the ceiling because the whole process
  // is measured, not just the guest.
  EXPECT_LT(after > before ? after - before : 0, 32ULL << 20);
  RecordProperty("hog_resident_growth_kib", std::to_string((after > before ? after - before : 0) / 1024));

  auto refused = run(*rt, "grow_refused", {}, limits);
  ASSERT_TRUE(refused) << refused.error().to_string();
  // The 1001 pages are 65,601,536 bytes, far above the 256 pages of the ceiling, so the peak
  // counts the size asked for even though it was not granted. The run itself succeeds: a refused
  // growth does not end it.
  EXPECT_EQ(refused->peak_memory, 1001ULL * 65536);
}

TEST(GeneratorSandbox, StopsASpinningGuestWhenAnotherThreadCancels) {
  auto rt = runtime();
  auto prepared = prepare_generator_module(*rt, fixture("loop_generate"));
  ASSERT_TRUE(prepared);
  std::vector<double> delays;
  std::vector<double> oversleeps;
  for (int i = 0; i < 100; ++i) {
    // A flag stays raised, so each round needs its own.
    auto flag = generator_host::new_cancel_flag();
    std::chrono::steady_clock::time_point raised;
    // The thread writes raised and oversleeps without a lock. That holds because the main thread
    // touches them only before the thread starts and after the join.
    std::thread canceller([&] {
      auto asleep = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      raised = std::chrono::steady_clock::now();
      flag->store(true);
      oversleeps.push_back(std::chrono::duration<double, std::milli>(raised - asleep).count() - 3.0);
    });
    auto outcome = run_generator(*rt, *prepared, nullptr, {}, default_limits(), flag);
    auto ended = std::chrono::steady_clock::now();
    // Must come before the assertions: a failed one returns from the test, and destroying a thread
    // that was not joined ends the process.
    canceller.join();
    ASSERT_FALSE(outcome);
    ASSERT_EQ(outcome.error().kind, Kind::Cancelled);
    ASSERT_EQ(outcome.error().message, "generation was cancelled");
    delays.push_back(std::chrono::duration<double, std::milli>(ended - raised).count());
  }
  std::sort(delays.begin(), delays.end());
  std::sort(oversleeps.begin(), oversleeps.end());
  // The bound holds when the ticker thread gets a core when it wakes; on a
  // machine with more runnable threads than cores its wake-ups wait in line,
  // as the canceller's own wake-ups show: the ticker may wait as long, a few
  // times over, on top of the bound.
  double load = 0;
  // The first field is the average over the last minute. If the file cannot be opened, load stays
  // 0 and the tighter bound applies.
  std::ifstream("/proc/loadavg") >> load;
  double bound = load > static_cast<double>(std::thread::hardware_concurrency()) ? 150.0 : 50.0;
  // A 99th percentile overshoot of 30 ms gives 50 + 4 * 30 = 170 ms. On a loaded machine the 150
  // ms stand until the overshoot passes 25 ms.
  bound = std::max(bound, 50.0 + 4.0 * oversleeps[98]);
  // Of 100 sorted samples, index 98 is the 99th smallest, so a single outlier cannot fail the
  // test.
  EXPECT_LT(delays[98], bound) << "p99 " << delays[98] << " ms at load " << load << ", a sleeper's p99 overshoot "
                               << oversleeps[98] << " ms";
  RecordProperty("cancel_p50_us", std::to_string(static_cast<int>(delays[49] * 1000)));
  RecordProperty("cancel_p99_us", std::to_string(static_cast<int>(delays[98] * 1000)));
}

// Linux lists one directory here for each thread of the process.
std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

TEST(GeneratorRuntimeLifetime, ADroppedRuntimesTickerEnds) {
  auto rt = runtime();
  EXPECT_TRUE(rt->ticker_running());
  std::size_t with = thread_count();
  rt.reset();
  // Counted straight after the reset, so the ticker thread must have ended by the time the reset
  // returns, not some time later. This needs rt to be the last reference to the runtime.
  EXPECT_EQ(thread_count(), with - 1);
}

// Removes a variable for the length of a scope and puts it back afterwards. The change is seen by
// the whole process.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const char* name) : name_(name) {
    // The value is copied before unsetenv, which may invalidate the pointer. A variable set to an
    // empty string is saved too and comes back empty; one that was not set stays unset.
    if (const char* value = std::getenv(name)) saved_ = value;
    ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
  }

 private:
  // Not a copy, so the name must outlive the object; the uses below pass string literals.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(GeneratorCompilationCache, StoresAndTakesBackCompiledCode) {
  std::filesystem::path directory = std::filesystem::path(::testing::TempDir()) / ("velmar-cache-" + std::to_string(::getpid()));
  std::filesystem::remove_all(directory);
  // Each call makes a new runtime with counts of its own, so a hit in a later one can only come
  // from the directory.
  auto with_cache = [&] { return *configure_generator_runtime(false, true, {}, std::chrono::milliseconds(10), directory); };
  auto first = with_cache();
  ASSERT_TRUE(first->cache_enabled());
  ASSERT_TRUE(prepare_generator_module(*first, fixture("good")));
  EXPECT_EQ(compilation_cache_misses(*first), 1U);
  EXPECT_EQ(compilation_cache_hits(*first), 0U);

  auto second = with_cache();
  auto prepared = prepare_generator_module(*second, fixture("good"));
  ASSERT_TRUE(prepared);
  EXPECT_EQ(compilation_cache_hits(*second), 1U);
  EXPECT_EQ(compilation_cache_misses(*second), 0U);
  // Code taken from the cache must also run, not just load.
  auto outcome = run_generator(*second, *prepared, nullptr, {}, default_limits(), generator_host::new_cancel_flag());
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_EQ(outcome->artifacts.artifacts.size(), 1U);

  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) entries.push_back(entry.path());
  ASSERT_EQ(entries.size(), 1U);
  // Readable and writable by the owner alone. The mask drops the bits outside the ordinary
  // permissions.
  EXPECT_EQ(std::filesystem::status(entries[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Either halves the file or flips one bit near its end with the length unchanged, so a check of
  // the size alone would miss the second kind.
  auto damage = [&](bool cut) {
    std::ifstream in(entries[0], std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    if (cut) bytes.resize(bytes.size() / 2); else bytes[bytes.size() - 5] ^= 0x40;
    // The temporary stream is closed at the end of the statement, so the damaged bytes are in the
    // file before the next runtime opens it.
    std::ofstream(entries[0], std::ios::binary | std::ios::trunc) << bytes;
  };
  // Damage must count as a miss, not as an error, and the entry must be written anew, which the
  // fourth runtime proves with a hit. The second round relies on that: it damages the same path
  // again and needs a good entry there to start from.
  for (bool cut : {false, true}) {
    damage(cut);
    auto third = with_cache();
    ASSERT_TRUE(prepare_generator_module(*third, fixture("good")));
    EXPECT_EQ(compilation_cache_misses(*third), 1U) << (cut ? "cut" : "flipped");
    EXPECT_EQ(compilation_cache_hits(*third), 0U);
    auto fourth = with_cache();
    ASSERT_TRUE(prepare_generator_module(*fourth, fixture("good")));
    EXPECT_EQ(compilation_cache_hits(*fourth), 1U) << "replaced";
  }
  std::filesystem::remove_all(directory);

  {
    ScopedEnvironment home("HOME");
    ScopedEnvironment xdg("XDG_CACHE_HOME");
    // No directory is passed, so the runtime has to look for a per-user one, and with both
    // variables gone there is none. Preparing still works, and neither count moves.
    auto homeless = *new_generator_runtime(false, true);
    EXPECT_FALSE(homeless->cache_enabled());
    EXPECT_EQ(homeless->cache_problem(), "the platform has no per-user cache directory");
    ASSERT_TRUE(prepare_generator_module(*homeless, fixture("good")));
    EXPECT_EQ(compilation_cache_hits(*homeless) + compilation_cache_misses(*homeless), 0U);
  }
  auto off = *new_generator_runtime(false, false);
  EXPECT_FALSE(off->cache_enabled());
  // A cache that was not asked for gives no problem text, unlike one that was wanted but could not
  // be had.
  EXPECT_FALSE(off->cache_problem());
}

// Run by the test below in a process of its own: prepares the good
// generator through the cache named in the environment and writes the
// counts and the outcome's file count there.
TEST(GeneratorCompilationCache, PreparesInAChildProcess) {
  const char* directory = std::getenv("VELMAR_TEST_CHILD_CACHE");
  // In an ordinary run the variable is not set, and this test has nothing to do.
  if (directory == nullptr) GTEST_SKIP() << "run by AcrossProcesses";
  auto rt = *configure_generator_runtime(false, true, {}, std::chrono::milliseconds(10), std::filesystem::path(directory));
  auto prepared = prepare_generator_module(*rt, fixture("good"));
  ASSERT_TRUE(prepared);
  auto outcome = run_generator(*rt, *prepared, nullptr, {}, default_limits(), generator_host::new_cancel_flag());
  ASSERT_TRUE(outcome);
  // Hits, misses and files, in the order the parent compares. The file is truncated each time, so
  // it holds only the latest child's counts.
  std::ofstream(std::filesystem::path(directory) / "counts") << compilation_cache_hits(*rt) << " "
                                                              << compilation_cache_misses(*rt) << " "
                                                              << outcome->artifacts.artifacts.size();
}

TEST(GeneratorCompilationCache, AcrossProcesses) {
  std::filesystem::path directory =
      std::filesystem::path(::testing::TempDir()) / ("velmar-cache-processes-" + std::to_string(::getpid()));
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  // Resolved here because inside the command the link would name the process that reads it, not
  // this test program.
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  // The shard variables are overridden because the child inherits the environment: in a sharded
  // run its single test could fall to another shard, and the child would succeed without running
  // it. The quotes keep paths with spaces whole.
  std::string command = "VELMAR_TEST_CHILD_CACHE='" + directory.string() + "' GTEST_TOTAL_SHARDS=1 GTEST_SHARD_INDEX=0 '" +
                        program + "' --gtest_filter=GeneratorCompilationCache.PreparesInAChildProcess >/dev/null 2>&1";
  auto counts = [&] {
    std::ifstream in(directory / "counts");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
  };
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The first process finds nothing and stores its code; the second, below, must take that code
  // back with one hit and no miss.
  EXPECT_EQ(counts(), "0 1 1");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(counts(), "1 0 1");
  std::filesystem::remove_all(directory);
}

// Each thread has its own limits, arguments and cancel flag; only the runtime and the prepared
// module are shared. Equal fuel in all slots shows that the runs do not charge each other.
TEST(GeneratorRun, ThreadsShareOneRuntimeAndModule) {
  auto rt = runtime(true);
  auto prepared = prepare_generator_module(*rt, fixture("counted_loop"));
  ASSERT_TRUE(prepared);
  std::vector<std::uint64_t> fuel(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      GenerationLimits limits = default_limits();
      limits.fuel = 1'000'000'000;
      std::vector<std::string> arguments = {"0123456789"};
      for (int i = 0; i < 5; ++i) {
        auto outcome = run_generator(*rt, *prepared, nullptr, arguments, limits, generator_host::new_cancel_flag());
        if (outcome) fuel[t] = *outcome->fuel_consumed;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < 8; ++t) EXPECT_EQ(fuel[t], fuel[0]);
  // The slots start at 0 and a failed run leaves its slot alone, so without this check eight
  // threads that all failed would count as equal.
  EXPECT_GT(fuel[0], 0U);
}

}  // namespace
}  // namespace velmar::generator_runtime
