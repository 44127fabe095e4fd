#pragma once

// The declarative command table the parser reads: commands, their
// arguments and how each argument's words become values.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmar::server::cli {

// The about text of the `help` subcommand that every command with
// subcommands gets.
inline constexpr std::string_view help_subcommand_about = "Print this message or the help of the given subcommand(s)";

// A parsed argument value. Paths keep the argument's bytes unchanged.
using Value = std::variant<bool, std::uint64_t, std::string, std::filesystem::path>;

// What a value parser gives: the value, or the reason the word is refused
// (shown after "invalid value '<word>' for '<arg>': ").
using ValueResult = std::variant<Value, std::string>;
using CustomValueParser = ValueResult (*)(std::string_view word);

enum class ValueKind : std::uint8_t {
  Flag,     // takes no value; present means true
  Path,     // any bytes, not empty
  Text,     // UTF-8
  Unsigned, // decimal 64-bit unsigned: optional '+', digits
  Ranged,   // decimal signed 64-bit, then checked against [0, max]
  Choice,   // one word of a fixed set, exact and case-sensitive
  Custom,   // UTF-8 text handed to a function
};

struct ValueParser {
  ValueKind kind = ValueKind::Text;
  std::uint64_t max = UINT64_MAX;              // Ranged
  std::vector<std::string_view> choices;       // Choice, in declared order
  CustomValueParser custom = nullptr;          // Custom

  static ValueParser flag() { return {ValueKind::Flag}; }
  static ValueParser path() { return {ValueKind::Path}; }
  static ValueParser text() { return {ValueKind::Text}; }
  static ValueParser unsigned64() { return {ValueKind::Unsigned}; }
  static ValueParser ranged(std::uint64_t max) { return {ValueKind::Ranged, max}; }
  static ValueParser choice(std::vector<std::string_view> words) { return {ValueKind::Choice, 0, std::move(words)}; }
  static ValueParser custom_parser(CustomValueParser f) { return {ValueKind::Custom, 0, {}, f}; }
};

struct ArgSpec {
  std::string_view id;        // the record field it fills
  std::string_view long_name; // without "--"; empty for positionals
  char short_name = 0;
  std::string_view value_name;
  std::string_view help;
  ValueParser parser;
  std::optional<std::string_view> default_text; // goes through `parser` like a word
  bool required = false;
  bool multiple = false;          // option: repeatable, appended; positional: takes every further word
  bool global = false;            // root only: accepted at every level, stored at the root
  bool hidden = false;            // accepted, never shown in help
  bool only_after_dashes = false; // positional that takes words only after "--"
  std::vector<std::string_view> requires_ids;
  std::vector<std::string_view> conflicts_ids;

  bool positional() const noexcept { return long_name.empty() && short_name == 0; }
  bool takes_value() const noexcept { return parser.kind != ValueKind::Flag; }
};

struct CommandSpec {
  std::string_view name;
  std::string_view about;
  std::vector<ArgSpec> args;
  std::vector<CommandSpec> subcommands;
  bool subcommand_required = false;
  bool help_when_empty = false;         // no word after the name: help on stderr, status 2
  std::optional<std::string_view> version; // -V/--version (root only)

  const CommandSpec* find_subcommand(std::string_view n) const noexcept {
    for (const auto& s : subcommands)
      if (s.name == n) return &s;
    return nullptr;
  }
  const ArgSpec* find_arg(std::string_view arg_id) const noexcept {
    for (const auto& a : args)
      if (a.id == arg_id) return &a;
    return nullptr;
  }
};

struct ArgMatch {
  std::vector<Value> values;
  std::size_t occurrences = 0; // on the command line (0: default)
};

// The parse result of one command level.
struct Matches {
  std::map<std::string, ArgMatch, std::less<>> args;
  std::string subcommand_name;
  std::unique_ptr<Matches> subcommand;

  const ArgMatch* find(std::string_view id) const {
    auto it = args.find(id);
    return it == args.end() ? nullptr : &it->second;
  }
};

// A parse that ends the process: help, version or a usage error.
struct Exit {
  int code = 0;
  std::string out; // standard output
  std::string err; // standard error
  std::string_view what = "the output"; // names `out` in a write error: "the help", "the version"
};

using ParseOutcome = std::variant<Matches, Exit>;

// Parses `words` (without the program path) against `root`.
ParseOutcome parse(const CommandSpec& root, const std::vector<std::string>& words);

// Help and usage of the command at the end of `path` (root first).
std::string render_help(const std::vector<const CommandSpec*>& path);
std::string render_usage(const std::vector<const CommandSpec*>& path);
// A usage error: "error: " + message, the usage line and the pointer to --help.
std::string format_usage_error(const std::vector<const CommandSpec*>& path, std::string_view message);

// Jaro similarity in [0, 1].
double jaro_similarity(std::string_view a, std::string_view b) noexcept;
// The candidate closest to `word` when one is similar enough (or equal
// ignoring ASCII case), else empty.
std::string_view closest_match(std::string_view word, const std::vector<std::string_view>& candidates);

// Parses one word with `parser` (also used for default texts).
ValueResult parse_value(const ValueParser& parser, std::string_view word);

} // namespace velmar::server::cli
