/*
 * Carries one parsed command line as plain values from the parser to the handlers.
 * `parse_command_line` fills a `Cli`, whose `Command` variant holds the argument record of the
 * chosen subcommand, and `run_command` picks the handler from that alternative. A group such as
 * `stdlib` nests a second variant for its own subcommand. Member initialisers give the value a
 * record holds until something assigns it, and the defaulted comparisons make two parses equal
 * when all their members are.
 */
#pragma once

// The parsed command line: global options, the subcommand and its argument
// record. Paths keep the operating-system bytes of their argument unchanged;
// texts are UTF-8.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmar::server {

// The `--format` value set of every subcommand except `diagram`.
enum class OutputFormat : std::uint8_t { Text, Json, Sarif, Junit };
// The command-line word: "text", "json", "sarif", "junit".
std::string_view command_line_word(OutputFormat format) noexcept;
// The name handlers use in messages: "Text", "Json", "Sarif", "Junit".
std::string_view display_name(OutputFormat format) noexcept;

enum class DiagramFormat : std::uint8_t { Svg, Json };
std::string_view command_line_word(DiagramFormat format) noexcept;

enum class LibraryElements : std::uint8_t { None, Referenced, All };
std::string_view command_line_word(LibraryElements elements) noexcept;

// How many levels of members a diagram opens: a count, or all of them.
struct DepthLimit {
  std::optional<std::uint64_t> levels; // nullopt: all levels
  // An empty `levels` means no limit, so a default-constructed `DepthLimit` is unlimited too.
  static DepthLimit all() noexcept { return {}; }
  // Zero is a real limit: `count(0)` holds a value, so `unlimited()` is false for it.
  static DepthLimit count(std::uint64_t n) noexcept { return {n}; }
  bool unlimited() const noexcept { return !levels.has_value(); }
  bool operator==(const DepthLimit&) const = default;
};

// Carries no options, but needs its own type so that `Command` can tell an explicit `lsp` from the
// other subcommands.
struct LspArgs {
  bool operator==(const LspArgs&) const = default;
};

struct CheckArgs {
  std::filesystem::path path;
  std::optional<std::filesystem::path> workspace_root;
  OutputFormat format = OutputFormat::Text;
  bool warnings_as_errors = false;
  std::optional<std::filesystem::path> baseline;
  bool strict_diagnostics = false;
  bool operator==(const CheckArgs&) const = default;
};

struct InitArgs {
  std::filesystem::path path;
  bool operator==(const InitArgs&) const = default;
};

struct GenerateArgs {
  std::filesystem::path generator;
  std::filesystem::path path;
  std::optional<std::filesystem::path> workspace_root;
  std::filesystem::path output = "generated";
  OutputFormat format = OutputFormat::Text;
  bool check = false;
  bool dry_run = false;
  bool force = false;
  bool strict_diagnostics = false;
  // 256 MiB (256 * 1024 * 1024).
  std::uint64_t max_memory_bytes = 268435456;
  // Empty means that no value was given, which stays distinct from an explicit 0; the same holds
  // for `timeout_seconds`.
  std::optional<std::uint64_t> max_fuel;
  std::optional<std::uint64_t> timeout_seconds;
  std::uint64_t max_files = 1000;
  std::uint64_t max_file_bytes = 16777216;
  // 128 MiB, which eight files of the default 16 MiB `max_file_bytes` already fill, long before
  // the default count of 1000 files is reached.
  std::uint64_t max_total_bytes = 134217728;
  std::vector<std::string> generator_args;
  bool operator==(const GenerateArgs&) const = default;
};

struct DiagramArgs {
  std::filesystem::path path;
  std::optional<std::filesystem::path> workspace_root;
  std::optional<std::string> view;
  std::optional<std::string> kind;
  std::optional<std::string> document;
  DiagramFormat format = DiagramFormat::Svg;
  // The initialiser matters: without it the member would start out unlimited instead of at one
  // level.
  DepthLimit depth = DepthLimit::count(1);
  std::optional<std::filesystem::path> output;
  bool stats = false;
  bool operator==(const DiagramArgs&) const = default;
};

struct DoctorArgs {
  OutputFormat format = OutputFormat::Text;
  bool operator==(const DoctorArgs&) const = default;
};

struct ExplainDiagnosticArgs {
  std::string code;
  std::optional<std::filesystem::path> path;
  std::optional<std::filesystem::path> workspace_root;
  // Test for presence, not for a non-zero value: 0 is a value like any other here.
  std::optional<std::uint32_t> line;
  OutputFormat format = OutputFormat::Json;
  bool operator==(const ExplainDiagnosticArgs&) const = default;
};

struct ModelExportArgs {
  std::filesystem::path path;
  std::optional<std::filesystem::path> workspace_root;
  // The largest 64-bit value, so with the default no node count can exceed the limit and no
  // separate "unlimited" state is needed.
  std::uint64_t max_nodes = UINT64_MAX;
  LibraryElements library_elements = LibraryElements::None;
  OutputFormat format = OutputFormat::Json;
  bool operator==(const ModelExportArgs&) const = default;
};

struct BundleArgs {
  std::filesystem::path directory = ".";
  std::optional<std::filesystem::path> output;
  bool no_compress = false;
  std::optional<std::string> archive_prefix;
  std::vector<std::string> excludes;
  bool operator==(const BundleArgs&) const = default;
};

struct UnbundleArgs {
  std::filesystem::path archive;
  std::optional<std::filesystem::path> directory;
  bool skip_unindexed = false;  // --skip-unindexed
  bool operator==(const UnbundleArgs&) const = default;
};

struct SysandStatusArgs {
  OutputFormat format = OutputFormat::Text;
  bool operator==(const SysandStatusArgs&) const = default;
};

struct SysandCommand {
  struct Status {
    SysandStatusArgs args;
    bool operator==(const Status&) const = default;
  };
  // With a single alternative, a default-constructed command is already `Status`.
  std::variant<Status> value;
  bool operator==(const SysandCommand&) const = default;
};

struct StdlibStatusArgs {
  std::optional<std::string> version;
  std::optional<std::string> repo;
  std::optional<std::string> content_path;
  bool operator==(const StdlibStatusArgs&) const = default;
};

// `Status` and `Path` wrap the same argument record in distinct types, so the active alternative
// alone tells which subcommand was typed.
struct StdlibCommand {
  struct Status {
    StdlibStatusArgs args;
    bool operator==(const Status&) const = default;
  };
  struct Path {
    StdlibStatusArgs args;
    bool operator==(const Path&) const = default;
  };
  struct ClearCache {
    bool operator==(const ClearCache&) const = default;
  };
  // A default-constructed variant holds its first alternative, so putting another type before
  // `Status` would change what an unfilled command means.
  std::variant<Status, Path, ClearCache> value;
  bool operator==(const StdlibCommand&) const = default;
};

struct LibrariesIdArgs {
  std::optional<std::string> id;
  bool operator==(const LibrariesIdArgs&) const = default;
};

// The nested types share their names with those of `StdlibCommand` but are unrelated to them;
// unlike there, `ClearCache` takes arguments too.
struct LibrariesCommand {
  struct Status {
    LibrariesIdArgs args;
    bool operator==(const Status&) const = default;
  };
  struct Path {
    LibrariesIdArgs args;
    bool operator==(const Path&) const = default;
  };
  struct ClearCache {
    LibrariesIdArgs args;
    bool operator==(const ClearCache&) const = default;
  };
  std::variant<Status, Path, ClearCache> value;
  bool operator==(const LibrariesCommand&) const = default;
};

// The subcommand, one alternative per subcommand in their declared order.
using Command = std::variant<LspArgs, CheckArgs, InitArgs, GenerateArgs, DiagramArgs, DoctorArgs,
                             ExplainDiagnosticArgs, ModelExportArgs, BundleArgs, UnbundleArgs, SysandCommand,
                             StdlibCommand, LibrariesCommand>;

// The subcommand as typed: "check", "stdlib status", ...
std::string command_name(const Command& command);

struct Cli {
  std::optional<std::filesystem::path> config_path;
  // When not empty, these replace the paths from VELMAR_LIBRARY_PATHS and the configuration files;
  // the sources are not merged.
  std::vector<std::filesystem::path> library_paths;
  std::optional<std::filesystem::path> stdlib_path;
  std::vector<std::string> kpar_library_paths;
  // Merged with the entries of the environment and the files, the command line taking precedence.
  std::vector<std::string> project_libraries;
  // Joined with the ids disabled elsewhere, so an entry here can add to that set but never
  // re-enable a library.
  std::vector<std::string> disabled_kpar_libraries;
  bool no_stdlib = false;
  bool stdio = false; // accepted, changes nothing
  // An absent command and a `LspArgs` both start the language server, yet two `Cli` values that
  // differ only in this compare unequal.
  std::optional<Command> command; // absent: language-server mode
  bool operator==(const Cli&) const = default;
};

} // namespace velmar::server
