#pragma once

// The seam between the generator runtime and the WebAssembly engine. The
// engine (V8) lives in a shared library of its own that the runtime loads on
// first use, so that programs which never run a generator do not pay for
// loading it; only plain C++ types cross this seam, never an engine type.
// Both sides are built by the same compiler from this header; the library's
// entry point checks `kEngineApiVersion`.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmar::generator_runtime::engine {

inline constexpr int kEngineApiVersion = 1;

/// What went wrong in the engine.
struct EngineError {
  enum class Kind : std::uint8_t {
    Compile,     ///< the module does not validate or compile
    Trap,        ///< a WebAssembly trap (unreachable, bounds, stack overflow, ...)
    Terminated,  ///< the run was stopped by `EngineRun::terminate` or a host stop
    HeapLimit,   ///< the engine's own heap of the run reached its limit
    Other,       ///< any other error (link errors, type errors, ...)
  };
  Kind kind = Kind::Other;
  std::string message;
};

template <typename T>
struct EngineResult {
  std::variant<T, EngineError> data;
  EngineResult(T value) : data(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  EngineResult(EngineError error) : data(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  explicit operator bool() const { return data.index() == 0; }
  T& value() { return std::get<0>(data); }
  const EngineError& error() const { return std::get<1>(data); }
};

/// A compiled module; shared by every run and thread of the process.
class EngineModule {
 public:
  virtual ~EngineModule() = default;
};

/// The host side of a run: the guest's calls of its imports of module
/// `velmar`. Called on the run's thread while the guest waits.
class RunHost {
 public:
  virtual ~RunHost() = default;
  enum class Import : std::uint8_t { Query = 0, Diagnostic = 1 };
  /// The import's result (ignored for "diagnostic"), or none to stop the
  /// guest: the host has recorded why, and the engine ends the guest's call.
  /// `memory` is the guest's linear memory as it is now.
  virtual std::optional<std::int64_t> host_call(Import import, const std::int32_t (&arguments)[5],
                                                std::span<std::uint8_t> memory) = 0;
};

/// The linear memory the host makes for a run and passes in as the
/// module's import `kMemoryImportModule`.`kMemoryImportName`.
struct RunMemory {
  std::uint32_t initial_pages = 0;
  std::optional<std::uint32_t> maximum_pages;
};

inline constexpr std::string_view kMemoryImportModule = "velmar:sandbox";
inline constexpr std::string_view kMemoryImportName = "memory";
inline constexpr std::string_view kHostImportModule = "velmar";

struct RunConfig {
  std::optional<RunMemory> memory;  ///< none: the module defines its own memory
  std::size_t stack_bytes = 2 * 1024 * 1024;
  std::size_t heap_bytes = 64 * 1024 * 1024;
};

/// A value a guest function returned: i32 and i64 both as 64 bits.
using EngineValues = std::vector<std::int64_t>;

/// One sandbox: its own engine heap and context, one instance. All calls
/// but `terminate` happen on the thread that made it.
class EngineRun {
 public:
  virtual ~EngineRun() = default;
  /// Instantiates the module with the host's imports (`host` must outlive
  /// the run). A start function of the module runs here.
  virtual EngineResult<bool> instantiate(RunHost& host) = 0;
  /// Calls an exported function with i32 arguments.
  virtual EngineResult<EngineValues> call(std::string_view export_name, std::span<const std::int32_t> arguments) = 0;
  /// Whether the instance exports a function, a memory (`shared` set for a
  /// shared one) or a global under `name`.
  enum class ExportKind : std::uint8_t { None, Function, Memory, SharedMemory, Global, Other };
  [[nodiscard]] virtual ExportKind export_kind(std::string_view name) = 0;
  /// The bytes of the exported memory `name` as they are now.
  [[nodiscard]] virtual std::span<std::uint8_t> memory(std::string_view name) = 0;
  [[nodiscard]] virtual std::optional<std::int64_t> global(std::string_view name) = 0;
  virtual bool set_global(std::string_view name, std::int64_t value) = 0;
  /// Stops the guest as soon as it can; safe from any thread while the run exists.
  virtual void terminate() = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  /// The engine's version and fixed flags, part of every cache key.
  [[nodiscard]] virtual std::string version() const = 0;
  virtual EngineResult<std::shared_ptr<EngineModule>> compile(std::span<const std::uint8_t> wire_bytes) = 0;
  /// The compiled code, as the engine writes it for a later process.
  [[nodiscard]] virtual std::vector<std::uint8_t> serialize(const EngineModule& module) = 0;
  /// The module back from `serialize`'s bytes and its wire bytes; none when
  /// the engine refuses them.
  [[nodiscard]] virtual std::shared_ptr<EngineModule> deserialize(std::span<const std::uint8_t> serialized,
                                                                  std::span<const std::uint8_t> wire_bytes) = 0;
  virtual EngineResult<std::unique_ptr<EngineRun>> new_run(std::shared_ptr<EngineModule> module,
                                                           const RunConfig& config) = 0;
};

/// The library's one entry point, `velmar_v8_engine_create`: the process's
/// engine (made once), or none with the reason in `error`.
using CreateEngineFunction = Engine* (*)(int api_version, std::string* error);
inline constexpr const char* kCreateEngineSymbol = "velmar_v8_engine_create";

}  // namespace velmar::generator_runtime::engine
