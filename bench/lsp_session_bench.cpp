// A project session's background builds on a 10,000-line workspace file
// with the standard library loaded: the time from an edit to its settled
// publication on a warm library stratum, and how soon a cancelled build
// lets its worker go idle.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "generated_copies.hpp"
#include "percentile.hpp"
#include "velmar/common/runtime.hpp"
#include "velmar/lsp_server/session/handle.hpp"
#include "velmar/lsp_server/session/project_registry.hpp"
#include "velmar/sysml_source/file_uri.hpp"

namespace {

namespace fs = std::filesystem;
namespace session = velmar::lsp_server::session;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kLines = 10000;

const fs::path& scratch() {
  static const fs::path folder = fs::temp_directory_path() / ("velmar-session-bench-" + std::to_string(::getpid()));
  return folder;
}


// One live session over a single generated file, shared by both benchmarks. The constructor leaves
// it idle after a first build; after that edit() changes the document and wait_idle() waits for
// the worker. Since runtime is declared first, it outlives the handle started on it, even if the
// constructor throws part way.
struct Fixture {
  velmar::common::Runtime runtime{velmar::common::Runtime::Options{2}};
  std::shared_ptr<session::SessionServices> services = std::make_shared<session::SessionServices>();
  // Optional because a handle can only be started once the session state is configured, and
  // because the destructor must drop it before it shuts the runtime down.
  std::optional<session::SessionHandle> handle;
  std::string uri;
  // The base text, never changed after construction. Each edit appends its comment to this and not
  // to the previous edit, so the document doesn't grow from round to round.
  std::string text;
  std::uint64_t edits = 0;

  Fixture() {
    const fs::path root = scratch() / "workspace";
    fs::create_directories(root);
    text = velmar::bench::examples_text(kLines);
    std::ofstream(root / "model.sysml") << text;
    velmar::workspace_engine::LibraryConfiguration configuration;
    configuration.data_dir = scratch() / "data";
    auto engine = velmar::workspace_engine::build_engine(velmar::workspace_engine::new_engine_builder(
        std::move(configuration), [](std::string_view) -> std::optional<std::string> { return std::nullopt; }));
    if (!engine) throw std::runtime_error(engine.error().to_string());
    services->engine = *engine;
    services->strata = std::make_shared<velmar::sysml_resolution::pipeline::StratumCache>();
    session::SessionState state = session::new_session_state(services);
    session::SessionConfiguration config;
    velmar::sysml_source::Url root_uri = *velmar::sysml_source::path_to_file_uri(fs::canonical(root));
    root_uri.ensure_trailing_slash();
    config.workspace_roots = {root_uri};
    // The configuration goes into the state before the state is moved into the handle; later
    // changes to it go through the handle's actor.
    session::reset_for_reindex(state, std::move(config));
    handle = session::SessionHandle::start(runtime, std::move(state));
    auto scanned = session::scan_project_sources(*services, fs::canonical(root), false);
    if (!scanned) throw std::runtime_error(scanned.error());
    // Taken before the scan result is moved into the session below. The workspace holds just
    // model.sysml, so the first document is that file.
    uri = scanned.value().documents.front().uri.as_str();
    auto token = handle->start_blocking();
    (void)handle->admit_scan_blocking(*token.value(), std::move(scanned).value());
    // Waits out the first build, so that its cost falls outside the timed loops.
    wait_idle();
  }

  ~Fixture() {
    (void)handle->close_blocking();
    // The order matters: the session is closed, its handle dropped, the runtime stopped, and only
    // then are the folders deleted.
    handle.reset();
    runtime.shutdown();
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
  }

  // Polls with a pause of at least 50 µs, so a measured time can run past the real end by about
  // one pause. There is no time limit: a worker that never goes idle blocks here for good.
  void wait_idle() const {
    while (handle->analysis_activity().first) std::this_thread::sleep_for(50us);
  }

  // A new text for the document (a comment that differs each time), then
  // the analysis request unless `analyse` is false.
  void edit(bool analyse) {
    // The counter makes each text differ from the last: the first edit ends in "// edit 1", the
    // second in "// edit 2".
    std::string changed = text + "// edit " + std::to_string(++edits) + "\n";
    (void)handle->actor()
        .mutate_future([this, changed = std::move(changed)](session::SessionState& s) {
          // Runs on the session's state through its actor. The old parse is dropped along with the
          // old text, and the input change is signalled only after both. The get() below blocks
          // until this is done, so the captured pointer stays valid and the analysis request that
          // follows comes after the new text.
          auto& entry = s.documents_for_change().at(uri);
          entry.document = entry.document.with_text(changed);
          entry.parsed.reset();
          session::input_change(s);
        })
        .get();
    if (analyse) handle->request_analysis(handle->published_state());
  }
};

std::unique_ptr<Fixture>& fixture_slot() {
  static std::unique_ptr<Fixture> made;
  return made;
}

// Built on first use, outside the timed loops, and kept for the next benchmark, so the library is
// loaded once per run.
Fixture& fixture() {
  if (!fixture_slot()) fixture_slot() = std::make_unique<Fixture>();
  return *fixture_slot();
}

using velmar::bench::percentile;

// Edit -> settled publication of the edited text, warm stratum.
void BM_SessionBuild10kLines(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    f.edit(true);
    f.wait_idle();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  // Read after the loop, so the check and the split below cover the last build, not the ones
  // before it.
  const auto status = f.handle->analysis_status()->get();
  if (!status.report || status.report->outcome != velmar::sysml_resolution::publication::BuildResultOutcome::Published) {
    state.SkipWithError("the last build did not publish");
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  if (status.report) {
    // The split of the last iteration.
    const auto ms = [](auto duration) { return std::chrono::duration<double, std::milli>(duration).count(); };
    const session::PublicationReport& report = *status.report;
    state.counters["prepare_ms"] = ms(report.preparation);
    state.counters["build_ms"] = ms(report.construction_wall);
    state.counters["admit_ms"] = ms(report.admission_wall);
    // A report may come without build details; the finer counters are then left out.
    if (report.build) {
      state.counters["parse_ms"] = report.build->build_parse.milliseconds();
      state.counters["lower_ms"] = report.build->lowering.milliseconds();
      state.counters["resolve_ms"] = report.build->resolution_total.milliseconds();
      state.counters["index_ms"] = report.build->indexing.milliseconds();
      state.counters["checks_ms"] = report.build->checks.milliseconds();
    }
  }
}
BENCHMARK(BM_SessionBuild10kLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A build cancelled part way (after 0 to 40 ms): the time from the input
// change that cancels it to its worker going idle.
void BM_SessionCancelLatency(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<double> samples;
  std::uint64_t round = 0;
  for (auto _ : state) {
    f.edit(true);
    // Spreads the cancellation over the build: the delays run 0, 7, 14, 21, 28, 35, then 42 % 41 =
    // 1, and so on. As 7 and 41 share no factor, the 40 rounds get 40 different delays.
    std::this_thread::sleep_for(std::chrono::milliseconds((round++ * 7) % 41));
    const auto start = Clock::now();
    // If the build had already finished during the sleep, the sample holds just the cost of the
    // edit and an idle check.
    f.edit(false);  // cancels the running build; nothing pending
    f.wait_idle();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  // Leave the session settled on its current text.
  f.handle->request_analysis(f.handle->published_state());
  f.wait_idle();
}
BENCHMARK(BM_SessionCancelLatency)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

// Written out in place of BENCHMARK_MAIN so the fixture is destroyed inside main. Left to static
// destruction, it would go after the path in scratch(), which is created later and so destroyed
// earlier, yet the fixture's destructor still uses that path. If no benchmark was run, the slot is
// empty and the reset does nothing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture_slot().reset();  // the session closed and the runtime stopped before exit
  return 0;
}
