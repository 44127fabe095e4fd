/*
 * Runs a prepared generator once, in an engine run made for that call, and turns the result it
 * leaves in guest memory into artifacts or a classified failure. Limits are settled first; then
 * the module is instantiated, given its fuel, asked for its ABI version, handed its arguments and
 * told to generate. Calls to exports go through RunContext, which gathers the places a stop can be
 * recorded: the cancel flag, the host functions and the ticker. After the last call the result is
 * decoded straight out of guest memory, so the sandbox has to outlive the decoding.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "runtime/runtime_impl.hpp"
#include "velmar/generator_host/host/host_functions.hpp"
#include "velmar/generator_host/transfer/encoding.hpp"
#include "velmar/generator_host/transfer/records.hpp"

namespace velmar::generator_runtime {

namespace {

using Kind = GenerationFailureKind;
using Phase = GenerationPhase;
namespace host = generator_host;

constexpr std::size_t kFailureMessageLimit = 65'536;
constexpr std::uint64_t kPageBytes = 65'536;
// 65,536 pages of 65,536 bytes make 4 GiB, all that a 32-bit address can reach.
constexpr std::uint64_t kLargestMemoryPages = 65'536;
constexpr const char* kOutOfFuel = "all fuel consumed by the generator";

std::string hex_identifier(std::uint64_t value) {
  // "0x", 16 digits and the closing zero make 19. The value 1 reads 0x0000000000000001.
  char text[19];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
  return text;
}

// At most 65,536 bytes, ending at a character boundary.
std::string cut_message(std::string message) {
  if (message.size() <= kFailureMessageLimit) return message;
  // message[end] is the first byte to be dropped. If it continues a UTF-8 character, the cut moves
  // back to that character's first byte, so the character goes as a whole: one of three bytes
  // starting at 65,535 leaves 65,535 bytes.
  std::size_t end = kFailureMessageLimit;
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  message.resize(end);
  return message;
}

// The guest's memory as the host functions see it: the span the engine
// handed over for this call.
class SpanGuestCaller final : public host::GuestCaller {
 public:
  // `present` is kept apart from the span because an empty span alone would not tell a missing
  // memory from one of zero pages.
  explicit SpanGuestCaller(std::span<std::uint8_t> memory, bool present) : memory_(memory), present_(present) {}
  std::optional<host::GuestMemory> memory_export() override {
    if (!present_) return std::nullopt;
    return host::GuestMemory{memory_, false};
  }

 private:
  std::span<std::uint8_t> memory_;
  bool present_;
};

// Passes the guest's imported calls to the generator host. An empty return stands for a stop; its
// reason is kept in `stop`, where RunContext::classify finds it once the engine call has come back
// as an error.
class RunHostFunctions final : public engine::RunHost {
 public:
  explicit RunHostFunctions(host::GeneratorStoreState& state) : state_(state) {}

  std::optional<std::int64_t> host_call(Import import, const std::int32_t (&a)[5],
                                        std::span<std::uint8_t> memory) override {
    // The pointer, not the size, decides whether there is a memory.
    SpanGuestCaller caller(memory, memory.data() != nullptr);
    if (import == Import::Query) {
      auto result = host::query_host_function(state_, caller, a[0], a[1], a[2], a[3], a[4]);
      if (result) return *result;
      stop = result.error();
      return std::nullopt;
    }
    auto result = host::diagnostic_host_function(state_, caller, a[0], a[1], a[2], a[3], a[4]);
    // The diagnostic import has no result, so this 0 only says that the guest may go on.
    if (result) return 0;
    stop = result.error();
    return std::nullopt;
  }

  std::optional<host::HostStop> stop;

 private:
  host::GeneratorStoreState& state_;
};

// One run's sandbox registered with the ticker for as long as it exists.
class Sandbox {
 public:
  // The record is filled in before enter, so the ticker is not handed one without its state or
  // run.
  Sandbox(EpochTicker& ticker, std::unique_ptr<engine::EngineRun> run, host::GeneratorStoreState& state)
      : ticker_(ticker), run_(std::move(run)) {
    active_.state = &state;
    active_.run = run_.get();
    ticker_.enter(&active_);
  }
  // The body of a destructor runs before the members go, so the ticker is told to let go while the
  // run still exists.
  ~Sandbox() { ticker_.leave(&active_); }
  // The ticker holds the address of active_, which a copy would not share.
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  engine::EngineRun& run() { return *run_; }
  [[nodiscard]] std::optional<host::GenerationInterrupt> interrupt() const {
    int value = active_.interrupt.load(std::memory_order_acquire);
    // A negative value means that no interrupt has come; other values are the enumerators
    // themselves.
    if (value < 0) return std::nullopt;
    return static_cast<host::GenerationInterrupt>(value);
  }

 private:
  EpochTicker& ticker_;
  std::unique_ptr<engine::EngineRun> run_;
  ActiveRun active_;
};

// What the steps of one run share. `sandbox` stays null until the engine run is made; classify and
// stopped allow for that, while call needs it set.
struct RunContext {
  const CompiledGenerator& generator;
  host::GeneratorStoreState& state;
  RunHostFunctions& host;
  Sandbox* sandbox = nullptr;
  bool metered = false;

  // The failure of a guest call that went wrong, by the classification
  // rules: cancellation over everything, then the stops of the host and the
  // ticker, then traps (out of fuel being exhaustion), then anything else.
  GenerationFailure classify(const engine::EngineError& error, Phase phase) const {
    // The flag is read afresh here, so a cancellation that arrives while another failure is under
    // way still decides the outcome.
    if (state.cancel_flag && state.cancel_flag->load(std::memory_order_acquire)) {
      return {"generation was cancelled", Kind::Cancelled, phase};
    }
    if (host.stop) {
      std::string message = cut_message(host::host_stop_text(*host.stop));
      if (const auto* interrupt = std::get_if<host::GenerationInterrupt>(&*host.stop)) {
        return {message,
                *interrupt == host::GenerationInterrupt::Cancelled ? Kind::Cancelled : Kind::ResourceExhausted, phase};
      }
      // A host stop that is not an interrupt means the guest used the interface wrongly, hence the
      // incompatible kind.
      return {message, Kind::ApiIncompatible, phase};
    }
    if (sandbox != nullptr) {
      if (std::optional<host::GenerationInterrupt> interrupt = sandbox->interrupt()) {
        return {std::string(host::generation_interrupt_text(*interrupt)),
                *interrupt == host::GenerationInterrupt::Cancelled ? Kind::Cancelled : Kind::ResourceExhausted, phase};
      }
    }
    switch (error.kind) {
      case engine::EngineError::Kind::Trap:
        if (metered && sandbox != nullptr) {
          // Running out of fuel reaches us as an ordinary trap, and the fuel global tells the two
          // apart: at -3 the budget was spent, at 250 the trap was the guest's own. Without a fuel
          // limit the global is not consulted.
          std::optional<std::int64_t> fuel = sandbox->run().global(generator.shape.fuel_global);
          if (fuel && *fuel < 0) return {kOutOfFuel, Kind::ResourceExhausted, phase};
        }
        return {cut_message(error.message), Kind::Trap, phase};
      case engine::EngineError::Kind::HeapLimit:
        return {cut_message(error.message), Kind::ResourceExhausted, phase};
      default:
        return {cut_message(error.message), Kind::ApiIncompatible, phase};
    }
  }

  // A call that returned normally still fails when a stop came meanwhile.
  std::optional<GenerationFailure> stopped(Phase phase) const {
    bool interrupted = sandbox != nullptr && sandbox->interrupt().has_value();
    // The empty error is only a filler, as classify looks at the stops before it looks at the
    // error.
    if (host.stop || interrupted) return classify(engine::EngineError{}, phase);
    return std::nullopt;
  }

  // Two checks follow the call: first whether it failed, then whether a stop was recorded although
  // it returned normally. The values are handed on only when both pass.
  GenerationResult<engine::EngineValues> call(std::string_view name, std::span<const std::int32_t> arguments,
                                              Phase phase) const {
    auto result = sandbox->run().call(name, arguments);
    if (!result) return classify(result.error(), phase);
    if (auto failure = stopped(phase)) return *failure;
    return std::move(result.value());
  }
};

// An unsigned LEB128 number of at most 5 bytes, the fifth at most 15.
std::optional<std::uint32_t> read_count(std::span<const std::uint8_t> bytes, std::size_t& position) {
  // Each byte adds seven bits, lowest first: E5 8E 26 gives 101 + 1,792 + 622,592 = 624,485.
  // `position` moves past the bytes read, also when the number turns out to be malformed.
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 5; ++i) {
    if (position >= bytes.size()) return std::nullopt;
    std::uint8_t byte = bytes[position++];
    // Four bytes have filled 28 bits, so only four more fit. The test also refuses a fifth byte
    // that asks for a sixth.
    if (i == 4 && byte > 15) return std::nullopt;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return static_cast<std::uint32_t>(value);
  }
  return std::nullopt;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  // Dividing first finds the overflow without causing it; the test for zero guards the division.
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// Gives the whole pages inside [from, to) of guest memory back to the
// system; they read as zeros afterwards.
void release_guest_pages(std::uint8_t* from, std::uint8_t* to) {
  // The start is rounded up and the end down, so bytes next to the range keep their values. With
  // 4,096-byte pages, 0x1100 to 0x3F00 gives back only 0x2000 to 0x3000, and a range within one
  // page gives back nothing. The masks rely on the page size being a power of two.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

}  // namespace

// The largest encoded result worth looking at: the content limit, 4,116 bytes for each file and 16
// more, held between 65,536 and 2,147,483,647. For 1,000,000 bytes and 100 files that is 1,000,000
// + 411,600 + 16 = 1,411,616. The sums saturate, so huge limits end at the upper bound and do not
// wrap round to a small one.
std::uint64_t generator_result_bound(const GenerationLimits& limits) noexcept {
  std::uint64_t bound = host::saturating_add(
      host::saturating_add(limits.maximum_total_bytes, saturating_multiply(4116, limits.maximum_files)), 16);
  bound = std::max<std::uint64_t>(bound, 65'536);
  return std::min<std::uint64_t>(bound, 2'147'483'647);
}

GenerationResult<GenerationOutcome> run_generator(const GeneratorRuntime& runtime,
                                                  const PreparedGeneratorModule& module,
                                                  generator_api::SharedGeneratorQueryContext context,
                                                  std::span<const std::string> arguments,
                                                  const GenerationLimits& limits, host::CancelFlag cancel_flag) {
  GeneratorRuntimeImpl& impl = runtime.impl();
  const CompiledGenerator& generator = *module.module;
  // From here on the flag is not null, so it can be read without a test.
  if (!cancel_flag) cancel_flag = host::new_cancel_flag();

  if (cancel_flag->load(std::memory_order_acquire)) {
    return GenerationFailure{"generation was cancelled", Kind::Cancelled, Phase::BeforeExecution};
  }
  // Metering is put in when a module is prepared, so a runtime without it has no counter on which
  // to enforce the limit.
  if (limits.fuel && !impl.fuel_metering) {
    return GenerationFailure{"a fuel limit requires a runtime built with fuel metering enabled",
                             Kind::ResourceExhausted, Phase::ResourceConfiguration};
  }

  // The deadline, when the budget can be added to the clock's instant.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (limits.wall_clock_budget) {
    auto now = impl.clock();
    auto budget = *limits.wall_clock_budget;
    // The budget is compared with the time left on the clock before anything is added, since the
    // sum itself could overflow.
    auto room = std::chrono::steady_clock::time_point::max() - now;
    if (budget >= std::chrono::nanoseconds::zero() &&
        std::chrono::duration_cast<std::chrono::nanoseconds>(room) > budget) {
      deadline = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(budget);
    }
  }
  host::GeneratorStoreState state = host::new_generator_store_state(context, cancel_flag, deadline, impl.clock);
  RunHostFunctions host_functions(state);

  // The store's limits: one memory of at most the ceiling, tables of at
  // most 1,000,000 elements, at most 8 tables.
  const RewrittenModule& shape = generator.shape;
  engine::RunConfig config;
  std::uint64_t peak = 0;
  std::optional<std::string> refused;
  if (shape.memory_initial_pages) {
    // The division rounds down to whole pages: a ceiling of 100,000 bytes allows one page.
    std::uint64_t ceiling_pages = std::min(limits.guest_memory_ceiling / kPageBytes, kLargestMemoryPages);
    std::uint64_t initial = *shape.memory_initial_pages;
    // The smaller of the module's own maximum and the ceiling wins. Under a ceiling of 1,048,576
    // bytes, or 16 pages, a module that starts with 2 pages and names no maximum may grow to 16,
    // while one that starts with 17 is refused.
    std::uint64_t maximum = std::min(shape.memory_maximum_pages.value_or(kLargestMemoryPages), ceiling_pages);
    peak = saturating_multiply(initial, kPageBytes);
    if (initial > maximum) {
      refused = "memory minimum size of " + std::to_string(initial) +
                " pages exceeds the guest memory ceiling of " + std::to_string(limits.guest_memory_ceiling) +
                " bytes";
    } else {
      config.memory = engine::RunMemory{static_cast<std::uint32_t>(initial), static_cast<std::uint32_t>(maximum)};
    }
  }
  // Each later test overwrites the reason, so a module that breaks several limits is reported for
  // the last of them.
  if (shape.memory_count > 1) refused = "the module defines more than one linear memory";
  if (shape.table_count > 8) refused = "the module defines more than 8 tables";
  if (shape.largest_table_minimum > kMaxTableElements) {
    refused = "table minimum size of " + std::to_string(shape.largest_table_minimum) +
              " elements exceeds the table limit of " + std::to_string(kMaxTableElements);
  }

  // Measured on the real steady clock, whatever clock the runtime was given for its deadline.
  auto started = std::chrono::steady_clock::now();
  RunContext run{generator, state, host_functions, nullptr, limits.fuel.has_value()};
  if (refused) return GenerationFailure{*refused, Kind::ApiIncompatible, Phase::GuestInstantiation};

  auto made = impl.engine->new_run(generator.module, config);
  if (!made) return run.classify(made.error(), Phase::GuestInstantiation);
  // Declared after `state` and `host_functions`, so it is destroyed before them and leaves the
  // ticker while the state it points to is still there.
  Sandbox sandbox(*impl.ticker, std::move(made.value()), state);
  run.sandbox = &sandbox;
  engine::EngineRun& engine_run = sandbox.run();

  auto instantiated = engine_run.instantiate(host_functions);
  if (!instantiated) return run.classify(instantiated.error(), Phase::GuestInstantiation);
  // Guards against a stop that was recorded although instantiation itself succeeded.
  if (auto failure = run.stopped(Phase::GuestInstantiation)) return *failure;
  // The global exists only once the module is instantiated, and it must hold the budget before the
  // first exported function is called, the start function included. It is signed, hence the cap at
  // INT64_MAX.
  if (limits.fuel) {
    auto budget = static_cast<std::int64_t>(std::min<std::uint64_t>(*limits.fuel, INT64_MAX));
    if (!engine_run.set_global(shape.fuel_global, budget)) {
      return GenerationFailure{"cannot give the store its fuel", Kind::ResourceExhausted,
                               Phase::ResourceConfiguration};
    }
  } else if (!shape.fuel_global.empty()) {
    // A metered module counts even when no limit was asked for, so it gets the largest budget
    // there is.
    engine_run.set_global(shape.fuel_global, INT64_MAX);
  }
  // The start function is called as an export, after the fuel is set, so its work is charged and
  // its failures are classified like those of other guest calls.
  if (!shape.start_export.empty()) {
    auto started_function = run.call(shape.start_export, {}, Phase::GuestInstantiation);
    if (!started_function) return std::move(started_function).error();
  }

  if (engine_run.export_kind("memory") != engine::EngineRun::ExportKind::Memory) {
    return GenerationFailure{"module does not export memory", Kind::ApiIncompatible, Phase::GuestInstantiation};
  }
  for (std::string_view name : {"velmar_alloc", "velmar_generate", "velmar_abi_version"}) {
    if (engine_run.export_kind(name) != engine::EngineRun::ExportKind::Function) {
      return GenerationFailure{"export `" + std::string(name) + "` is not a function of the expected type",
                               Kind::ApiIncompatible, Phase::GuestInstantiation};
    }
  }

  // Asked before any arguments are handed over, so a generator built for another ABI is turned
  // away before its other two functions are used.
  auto version = run.call("velmar_abi_version", {}, Phase::GuestInstantiation);
  if (!version) return std::move(version).error();
  auto identifier = static_cast<std::uint64_t>(version->empty() ? 0 : version->front());
  if (identifier != kGeneratorAbiIdentifier) {
    return GenerationFailure{"generator was built against an incompatible Velmar generator ABI (generator " +
                                 hex_identifier(identifier) + ", host " + hex_identifier(kGeneratorAbiIdentifier) +
                                 "); rebuild it against ABI v" + std::to_string(kGeneratorAbiMajor),
                             Kind::ApiIncompatible, Phase::ApiCompatibility};
  }

  std::vector<std::uint8_t> encoded = host::encode_generator_arguments(arguments);
  // The length travels to the guest as an i32, which ends at this value.
  if (encoded.size() > 2'147'483'647U) {
    return GenerationFailure{"generator arguments exceed the ABI limit", Kind::ApiIncompatible,
                             Phase::GuestExecution};
  }
  const auto length = static_cast<std::int32_t>(encoded.size());
  std::int32_t alloc_arguments[] = {length};
  auto allocated = run.call("velmar_alloc", alloc_arguments, Phase::GuestExecution);
  if (!allocated) return std::move(allocated).error();
  auto address = static_cast<std::int32_t>(allocated->empty() ? 0 : allocated->front());
  // Address 0 passes only when there is nothing to write.
  if (address == 0 && length != 0) {
    return GenerationFailure{"velmar_alloc returned a null pointer", Kind::ApiIncompatible, Phase::GuestExecution};
  }
  {
    // Fetched after velmar_alloc has returned, because that call may have grown the memory.
    std::span<std::uint8_t> memory = engine_run.memory("memory");
    // A negative address is ruled out first; the sum is then made in 64 bits, where two values
    // below 2^31 cannot wrap.
    if (address < 0 || static_cast<std::uint64_t>(address) + encoded.size() > memory.size()) {
      return GenerationFailure{"out of bounds memory access", Kind::ApiIncompatible, Phase::GuestExecution};
    }
    if (!encoded.empty()) std::memcpy(memory.data() + address, encoded.data(), encoded.size());
  }

  std::int32_t generate_arguments[] = {address, length};
  auto generated = run.call("velmar_generate", generate_arguments, Phase::GuestExecution);
  if (!generated) return std::move(generated).error();
  // The low half is the address and the high half the length: 0x0000002000010000 means 32 bytes at
  // address 65,536.
  auto packed = static_cast<std::uint64_t>(generated->empty() ? 0 : generated->front());
  std::uint64_t result_address = packed & 0xFFFFFFFFU;
  std::uint64_t result_length = packed >> 32;

  // Tested before the memory bounds, so an oversized announcement counts as a breach of the output
  // policy even if it also points outside memory.
  if (result_length > generator_result_bound(limits)) {
    return GenerationFailure{"generator result exceeds the configured artifact limits", Kind::OutputPolicy,
                             Phase::ArtifactValidation};
  }
  std::span<std::uint8_t> result;
  {
    std::span<std::uint8_t> memory = engine_run.memory("memory");
    // Both halves are below 2^32, so the 64-bit sum cannot wrap.
    if (result_address + result_length > memory.size()) {
      return GenerationFailure{"generator result lies outside guest memory", Kind::ApiIncompatible,
                               Phase::GuestExecution};
    }
    result = memory.subspan(result_address, result_length);
  }

  // The announced file count, before anything is decoded.
  std::size_t position = 0;
  // Only a readable count above the limit is answered here. Anything malformed goes on to the
  // decoder, which reads again from the first byte and words the error itself.
  if (std::optional<std::uint32_t> tag = read_count(result, position); tag && *tag == 0 && position < result.size()) {
    if (std::optional<std::uint32_t> files = read_count(result, position); files && *files > limits.maximum_files) {
      return GenerationFailure{"generator returned " + std::to_string(*files) + " files; the limit is " +
                                   std::to_string(limits.maximum_files),
                               Kind::OutputPolicy, Phase::ArtifactValidation};
    }
  }
  // Read in place from guest memory, each file's bytes copied once; the
  // guest runs no more, so the pages are given back as the copy goes, and
  // the run does not hold its output twice over.
  host::TransferReader reader(result);
  // The offsets count from the start of the result. A range given back reads as zeros, so the
  // decoder must have copied it before it reports it.
  auto decoded = host::decode_generator_result(reader, [&result](std::size_t from, std::size_t to) {
    release_guest_pages(result.data() + from, result.data() + to);
  });
  if (!decoded) {
    return GenerationFailure{"generator returned an invalid result: " + host::decode_error_text(decoded.error()),
                             Kind::ApiIncompatible, Phase::GuestExecution};
  }
  // A result that decodes but is longer than its content is refused as well.
  if (!reader.at_end()) {
    return GenerationFailure{"generator result contains trailing bytes", Kind::ApiIncompatible,
                             Phase::GuestExecution};
  }
  // The decoded value is either an error message from the generator or the list of files; past
  // this point it is the list.
  if (auto* message = std::get_if<std::string>(&*decoded)) {
    return GenerationFailure{std::move(*message), Kind::GeneratorError, Phase::GuestExecution};
  }

  GenerationOutcome outcome;
  // The limits go in before the loop, because check_artifact_set is handed this set along with
  // each file. The first file it refuses ends the run without artifacts.
  outcome.artifacts.max_files = limits.maximum_files;
  outcome.artifacts.max_file_bytes = limits.maximum_bytes_per_file;
  outcome.artifacts.max_total_bytes = limits.maximum_total_bytes;
  for (host::GeneratedFile& file : std::get<std::vector<host::GeneratedFile>>(*decoded)) {
    auto checked = generator_api::check_artifact_set(outcome.artifacts, file.path, std::move(file.content));
    if (!checked) {
      return GenerationFailure{checked.error().to_string(), Kind::OutputPolicy, Phase::ArtifactValidation};
    }
  }

  outcome.guest_execution_time =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  if (limits.fuel) {
    std::optional<std::int64_t> left = engine_run.global(shape.fuel_global);
    if (!left) {
      outcome.fuel_consumed = *limits.fuel;
    } else {
      // A budget of 1,000 with 250 left means 750 consumed. A global below zero counts as 0 left,
      // so the whole budget is reported, and the comparison on the next line keeps the subtraction
      // from wrapping.
      auto remaining = static_cast<std::uint64_t>(std::max<std::int64_t>(*left, 0));
      outcome.fuel_consumed = remaining > *limits.fuel ? 0 : *limits.fuel - remaining;
    }
  }
  if (!shape.peak_global.empty()) {
    if (std::optional<std::int64_t> pages = engine_run.global(shape.peak_global)) {
      // The global counts pages. Taking the larger value keeps the initial size as the least that
      // is reported.
      peak = std::max(peak, saturating_multiply(static_cast<std::uint64_t>(*pages), kPageBytes));
    }
  } else {
    // Without a peak global, the size of the memory at the end stands for the peak.
    peak = engine_run.memory("memory").size();
  }
  outcome.peak_memory = peak;
  // Moved out only now that no further guest call can add to them.
  outcome.diagnostics = std::move(state.diagnostics);
  outcome.query_count = state.query_count;
  outcome.module_digest = module.digest;
  outcome.incompleteness_flags = context ? context->publication_flags() : 0;
  return outcome;
}

}  // namespace velmar::generator_runtime
