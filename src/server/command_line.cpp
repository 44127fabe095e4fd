/*
 * Turns program arguments into the typed Cli record and gives the command-line words for its
 * values. parse_command_line() runs cli::parse on the command table, then to_cli() and the to_*
 * functions copy values out of the Matches tree through Reader, by id and type. A missing value,
 * wrong type or unknown name throws ConversionError, which becomes an exit with status 2. The ids
 * and names used here must therefore stay equal to those in the table.
 */
#include "velmar/server/command_line.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "cli/spec.hpp"
#include "command_table.hpp"

namespace velmar::server {
namespace {

using cli::Matches;
using cli::Value;

// A record that cannot be filled from the parse result (the table and the
// record disagree); reported like a usage error.
struct ConversionError {
  std::string message;
};

// Also reached when the value exists but has another type than the one asked for.
[[noreturn]] void missing(std::string_view id) {
  throw ConversionError{"the following required argument was not provided: " + std::string(id)};
}

// Reads typed values out of one level's parse result by argument id.
class Reader {
public:
  // Keeps a reference, so the parse result must outlive the Reader.
  explicit Reader(const Matches& m) : m_(m) {}

  template <typename T>
  const T* first(std::string_view id) const {
    // Null covers three cases: no entry, no values, or a first value of another type. Occurrences
    // are not looked at, so a default reads like a given value. The pointer leads into the parse
    // result.
    const cli::ArgMatch* match = m_.find(id);
    if (match == nullptr || match->values.empty()) return nullptr;
    return std::get_if<T>(&match->values.front());
  }

  template <typename T>
  T required(std::string_view id) const {
    const T* v = first<T>(id);
    if (v == nullptr) missing(id);
    return *v;
  }

  template <typename T>
  std::optional<T> optional(std::string_view id) const {
    const T* v = first<T>(id);
    return v ? std::optional<T>(*v) : std::nullopt;
  }

  template <typename T>
  std::vector<T> list(std::string_view id) const {
    // An argument that is absent gives an empty list, and values of another type are passed over
    // without an error.
    std::vector<T> out;
    if (const cli::ArgMatch* match = m_.find(id)) {
      for (const Value& v : match->values) {
        if (const T* t = std::get_if<T>(&v)) out.push_back(*t);
      }
    }
    return out;
  }

  std::filesystem::path path(std::string_view id) const { return required<std::filesystem::path>(id); }
  std::optional<std::filesystem::path> optional_path(std::string_view id) const {
    return optional<std::filesystem::path>(id);
  }
  std::optional<std::string> optional_text(std::string_view id) const { return optional<std::string>(id); }
  // Needs an entry even when the flag was not given, so the table has to supply a default such as
  // "false"; without one this throws.
  bool flag(std::string_view id) const { return required<bool>(id); }
  std::uint64_t number(std::string_view id) const { return required<std::uint64_t>(id); }
  std::optional<std::uint64_t> optional_number(std::string_view id) const { return optional<std::uint64_t>(id); }

  OutputFormat format(std::string_view id) const {
    const std::string word = required<std::string>(id);
    if (word == "text") return OutputFormat::Text;
    if (word == "json") return OutputFormat::Json;
    if (word == "sarif") return OutputFormat::Sarif;
    if (word == "junit") return OutputFormat::Junit;
    // A word outside the four above is reported as missing. The call does not return, so no value
    // is needed here.
    missing(id);
  }

private:
  const Matches& m_;
};

[[noreturn]] void missing_subcommand() { throw ConversionError{"a subcommand is required but one was not provided"}; }
// Reached when the table accepts a name that the conversions here do not know.
[[noreturn]] void invalid_subcommand(std::string_view name) {
  throw ConversionError{"the subcommand '" + std::string(name) + "' wasn't recognized"};
}

// Values read with path(), format(), flag() or number() must be given or have a default in the
// table; the optional_ forms leave the field empty instead.
CheckArgs to_check(const Reader& r) {
  CheckArgs a;
  a.path = r.path("path");
  a.workspace_root = r.optional_path("workspace_root");
  a.format = r.format("format");
  a.warnings_as_errors = r.flag("warnings_as_errors");
  a.baseline = r.optional_path("baseline");
  a.strict_diagnostics = r.flag("strict_diagnostics");
  return a;
}

GenerateArgs to_generate(const Reader& r) {
  GenerateArgs a;
  a.generator = r.path("generator");
  a.path = r.path("path");
  a.workspace_root = r.optional_path("workspace_root");
  a.output = r.path("output");
  a.format = r.format("format");
  a.check = r.flag("check");
  a.dry_run = r.flag("dry_run");
  a.force = r.flag("force");
  a.strict_diagnostics = r.flag("strict_diagnostics");
  a.max_memory_bytes = r.number("max_memory_bytes");
  // These two limits may be absent and then stay unset, unlike the other numbers here, which throw
  // without a value.
  a.max_fuel = r.optional_number("max_fuel");
  a.timeout_seconds = r.optional_number("timeout_seconds");
  a.max_files = r.number("max_files");
  a.max_file_bytes = r.number("max_file_bytes");
  a.max_total_bytes = r.number("max_total_bytes");
  a.generator_args = r.list<std::string>("generator_args");
  return a;
}

DiagramArgs to_diagram(const Reader& r) {
  DiagramArgs a;
  a.path = r.path("path");
  a.workspace_root = r.optional_path("workspace_root");
  a.view = r.optional_text("view");
  a.kind = r.optional_text("kind");
  a.document = r.optional_text("document");
  const std::string format = r.required<std::string>("format");
  // Any word other than "json" means Svg, so a new format added to the table needs a branch here
  // too.
  a.format = format == "json" ? DiagramFormat::Json : DiagramFormat::Svg;
  // The stored type tells the two forms apart: a number is a depth limit, any string means no
  // limit. Which strings are allowed is up to the argument's value parser.
  if (const auto* count = r.first<std::uint64_t>("depth")) {
    a.depth = DepthLimit::count(*count);
  } else if (r.first<std::string>("depth") != nullptr) {
    a.depth = DepthLimit::all();
  } else {
    missing("depth");
  }
  a.output = r.optional_path("output");
  a.stats = r.flag("stats");
  return a;
}

ExplainDiagnosticArgs to_explain(const Reader& r) {
  ExplainDiagnosticArgs a;
  a.code = r.required<std::string>("code");
  a.path = r.optional_path("path");
  a.workspace_root = r.optional_path("workspace_root");
  // The cast keeps only the low 32 bits, so the number has to fit that width when it arrives.
  if (auto line = r.optional_number("line")) a.line = static_cast<std::uint32_t>(*line);
  a.format = r.format("format");
  return a;
}

ModelExportArgs to_model_export(const Reader& r) {
  ModelExportArgs a;
  a.path = r.path("path");
  a.workspace_root = r.optional_path("workspace_root");
  a.max_nodes = r.number("max_nodes");
  const std::string scope = r.required<std::string>("library_elements");
  // Words other than "all" and "referenced" fall through to None without an error.
  a.library_elements = scope == "all"          ? LibraryElements::All
                       : scope == "referenced" ? LibraryElements::Referenced
                                               : LibraryElements::None;
  a.format = r.format("format");
  return a;
}

BundleArgs to_bundle(const Reader& r) {
  BundleArgs a;
  a.directory = r.path("directory");
  a.output = r.optional_path("output");
  a.no_compress = r.flag("no_compress");
  a.archive_prefix = r.optional_text("archive_prefix");
  a.excludes = r.list<std::string>("excludes");
  return a;
}

StdlibStatusArgs to_stdlib_status(const Reader& r) {
  // Filled by position, and the three values have the same type, so a changed member order would
  // still compile and swap them silently.
  return {r.optional_text("version"), r.optional_text("repo"), r.optional_text("content_path")};
}

// The parser insists on a subcommand only where the table marks it as required; this check covers
// the other case. The result refers into m.
const Matches& nested(const Matches& m) {
  if (!m.subcommand) missing_subcommand();
  return *m.subcommand;
}

// Takes the Matches of the group, not a Reader, because the subcommand's name is stored there
// while its arguments are one level deeper.
SysandCommand to_sysand(const Matches& m) {
  const Reader r(nested(m));
  if (m.subcommand_name == "status") return {SysandCommand::Status{{r.format("format")}}};
  invalid_subcommand(m.subcommand_name);
}

StdlibCommand to_stdlib(const Matches& m) {
  // Built before the names are compared, so a missing subcommand is reported as such and not as an
  // unknown empty name.
  const Reader r(nested(m));
  if (m.subcommand_name == "status") return {StdlibCommand::Status{to_stdlib_status(r)}};
  if (m.subcommand_name == "path") return {StdlibCommand::Path{to_stdlib_status(r)}};
  if (m.subcommand_name == "clear-cache") return {StdlibCommand::ClearCache{}};
  invalid_subcommand(m.subcommand_name);
}

LibrariesCommand to_libraries(const Matches& m) {
  const Reader r(nested(m));
  // Read up front because all three subcommands take the same optional id.
  const LibrariesIdArgs args{r.optional_text("id")};
  if (m.subcommand_name == "status") return {LibrariesCommand::Status{args}};
  if (m.subcommand_name == "path") return {LibrariesCommand::Path{args}};
  if (m.subcommand_name == "clear-cache") return {LibrariesCommand::ClearCache{args}};
  invalid_subcommand(m.subcommand_name);
}

// Here `name` comes from the parent level and m is the command's own level. The last three
// commands receive m itself, since they have to descend once more.
Command to_command(const std::string& name, const Matches& m) {
  const Reader r(m);
  if (name == "lsp") return LspArgs{};
  if (name == "check") return to_check(r);
  if (name == "init") return InitArgs{r.path("path")};
  if (name == "generate") return to_generate(r);
  if (name == "diagram") return to_diagram(r);
  if (name == "doctor") return DoctorArgs{r.format("format")};
  if (name == "explain-diagnostic") return to_explain(r);
  if (name == "model-export") return to_model_export(r);
  if (name == "bundle") return to_bundle(r);
  if (name == "unbundle") return UnbundleArgs{r.path("archive"), r.optional_path("directory"), r.flag("skip_unindexed")};
  if (name == "sysand") return to_sysand(m);
  if (name == "stdlib") return to_stdlib(m);
  if (name == "libraries") return to_libraries(m);
  invalid_subcommand(name);
}

// Reads the root level only. Global options written after a subcommand are found here too, because
// the parser stores them at the root.
Cli to_cli(const Matches& m) {
  const Reader r(m);
  Cli c;
  c.config_path = r.optional_path("config_path");
  c.library_paths = r.list<std::filesystem::path>("library_paths");
  c.stdlib_path = r.optional_path("stdlib_path");
  c.kpar_library_paths = r.list<std::string>("kpar_library_paths");
  c.project_libraries = r.list<std::string>("project_libraries");
  c.disabled_kpar_libraries = r.list<std::string>("disabled_kpar_libraries");
  c.no_stdlib = r.flag("no_stdlib");
  c.stdio = r.flag("stdio");
  // Without a subcommand c.command keeps its initial value.
  if (m.subcommand) c.command = to_command(m.subcommand_name, *m.subcommand);
  return c;
}

} // namespace

// Gives either the filled record or an exit with its status and texts. The std::logic_error for a
// default that does not parse is not caught here.
CommandLineParse parse_command_line(const std::vector<std::string>& arguments) {
  const cli::CommandSpec& table = velmar_command_table();
  cli::ParseOutcome outcome = cli::parse(table, arguments);
  if (auto* exit = std::get_if<cli::Exit>(&outcome)) {
    // `what` is passed on as a view; the parser sets it from string literals, so it stays valid
    // after outcome is gone.
    return CommandLineExit{exit->code, std::move(exit->out), std::move(exit->err), exit->what};
  }
  try {
    return to_cli(std::get<Matches>(outcome));
  } catch (const ConversionError& e) {
    // The path holds the root alone, so the usage text is that of the whole program even when a
    // subcommand's value failed.
    return CommandLineExit{2, {}, cli::format_usage_error({&table}, e.message)};
  }
}

// Walks the names down from the root: {"stdlib", "path"} gives the help of that nested command, an
// empty list the help of the root. An unknown name throws std::invalid_argument.
std::string command_help(const std::vector<std::string>& command_path) {
  std::vector<const cli::CommandSpec*> path{&velmar_command_table()};
  for (const std::string& name : command_path) {
    const cli::CommandSpec* sub = path.back()->find_subcommand(name);
    if (sub == nullptr) throw std::invalid_argument("no such command: " + name);
    path.push_back(sub);
  }
  return cli::render_help(path);
}

// The reverse of Reader::format(), so the two lists of words must change together.
std::string_view command_line_word(OutputFormat format) noexcept {
  switch (format) {
  case OutputFormat::Text: return "text";
  case OutputFormat::Json: return "json";
  case OutputFormat::Sarif: return "sarif";
  case OutputFormat::Junit: return "junit";
  }
  // Reached only for a value outside the enumerators; being noexcept, the function falls back to a
  // word.
  return "text";
}

std::string_view display_name(OutputFormat format) noexcept {
  switch (format) {
  case OutputFormat::Text: return "Text";
  case OutputFormat::Json: return "Json";
  case OutputFormat::Sarif: return "Sarif";
  case OutputFormat::Junit: return "Junit";
  }
  return "Text";
}

std::string_view command_line_word(DiagramFormat format) noexcept {
  return format == DiagramFormat::Json ? "json" : "svg";
}

// Gives back the words that to_model_export() compares against.
std::string_view command_line_word(LibraryElements elements) noexcept {
  switch (elements) {
  case LibraryElements::None: return "none";
  case LibraryElements::Referenced: return "referenced";
  case LibraryElements::All: return "all";
  }
  return "none";
}

// Gives the full command words, including the nested subcommand. std::visit needs an overload for
// each alternative, so a type added to Command does not compile until it is named here.
std::string command_name(const Command& command) {
  struct Namer {
    std::string operator()(const LspArgs&) const { return "lsp"; }
    std::string operator()(const CheckArgs&) const { return "check"; }
    std::string operator()(const InitArgs&) const { return "init"; }
    std::string operator()(const GenerateArgs&) const { return "generate"; }
    std::string operator()(const DiagramArgs&) const { return "diagram"; }
    std::string operator()(const DoctorArgs&) const { return "doctor"; }
    std::string operator()(const ExplainDiagnosticArgs&) const { return "explain-diagnostic"; }
    std::string operator()(const ModelExportArgs&) const { return "model-export"; }
    std::string operator()(const BundleArgs&) const { return "bundle"; }
    std::string operator()(const UnbundleArgs&) const { return "unbundle"; }
    // Fixed text, because "status" is the only subcommand that to_sysand() accepts.
    std::string operator()(const SysandCommand&) const { return "sysand status"; }
    std::string operator()(const StdlibCommand& c) const {
      return std::visit(
          [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // The final else takes whatever is left, so a new alternative would compile and be
            // named "stdlib clear-cache" unless it gets its own branch.
            if constexpr (std::is_same_v<T, StdlibCommand::Status>) return "stdlib status";
            else if constexpr (std::is_same_v<T, StdlibCommand::Path>) return "stdlib path";
            else return "stdlib clear-cache";
          },
          c.value);
    }
    std::string operator()(const LibrariesCommand& c) const {
      return std::visit(
          [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // Same pattern as for stdlib, with the same need for a branch per new alternative.
            if constexpr (std::is_same_v<T, LibrariesCommand::Status>) return "libraries status";
            else if constexpr (std::is_same_v<T, LibrariesCommand::Path>) return "libraries path";
            else return "libraries clear-cache";
          },
          c.value);
    }
  };
  return std::visit(Namer{}, command);
}

} // namespace velmar::server
