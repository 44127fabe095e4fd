#pragma once

// The pass that prepares a generator module for the sandbox, on wabt's
// module representation. It reads the module's shape (exports and imports
// with their types) for the interface checks, and rewrites it:
// - the defined memory becomes an import, so that each run makes it with
//   the ceiling as its maximum (growth past it yields -1);
// - every memory.grow first records the size it asks for in a peak global;
// - with fuel metering, an i64 counter global is charged at the start of
//   every straight-line run with its instruction count and traps below 0;
// - the start function is exported instead of run at instantiation, so
//   the host can set the counter first;
// - tables are given a maximum of 1,000,000 elements.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmar::generator_runtime {

inline constexpr std::uint64_t kMaxTableElements = 1'000'000;

struct ModuleSignature {
  std::vector<std::string> params;   ///< "i32", "i64", "f32", ...
  std::vector<std::string> results;
  friend bool operator==(const ModuleSignature&, const ModuleSignature&) = default;
};

enum class ModuleItemKind : std::uint8_t { Function, Table, Memory, Global, Tag };
[[nodiscard]] std::string_view module_item_kind_text(ModuleItemKind kind) noexcept;

struct ModuleExport {
  std::string name;
  ModuleItemKind kind = ModuleItemKind::Function;
  ModuleSignature signature;  ///< functions only
};

struct ModuleImport {
  std::string module;
  std::string name;
  ModuleItemKind kind = ModuleItemKind::Function;
  ModuleSignature signature;  ///< functions only
};

struct RewrittenModule {
  std::vector<std::uint8_t> bytes;
  std::vector<ModuleExport> exports;  ///< as the original module declares them
  std::vector<ModuleImport> imports;
  /// The memory the host makes for each run (the defined memory's limits,
  /// in 64 KiB pages); none when the module defines no plain memory.
  std::optional<std::uint64_t> memory_initial_pages;
  std::optional<std::uint64_t> memory_maximum_pages;
  std::string peak_global;   ///< export name of the peak-pages global; empty without memory
  std::string fuel_global;   ///< export name of the fuel counter; empty without metering
  std::string start_export;  ///< export name of the former start function; empty without one
  std::uint64_t largest_table_minimum = 0;
  std::size_t table_count = 0;
  std::size_t memory_count = 0;
};

/// The rewritten module, or none when wabt cannot read the bytes (they are
/// then compiled unchanged, so the engine's error is reported).
[[nodiscard]] std::optional<RewrittenModule> rewrite_generator_module(std::span<const std::uint8_t> bytes,
                                                                      bool meter_fuel);

}  // namespace velmar::generator_runtime
