#pragma once

// Parse diagnostics: the record, its rank, the two orders, the findings the
// root loop makes directly, and the three passes over the finished list
// (brace filter, de-duplication, cascade suppression).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/brace_scan.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// One syntax finding. `advisory` and `cascade` are tri-state (unset, false,
/// true); `category` is 0 for an ordinary syntax finding, 1 for legal
/// metadata syntax that is not supported.
struct ParseDiagnostic {
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> column;
  std::optional<std::uint64_t> length;
  std::string message;
  std::optional<std::string> code;
  std::optional<std::string> expected;
  std::optional<std::string> found;
  std::optional<std::string> hint;
  std::optional<std::uint32_t> line;
  std::optional<bool> advisory;
  std::optional<bool> cascade;
  std::optional<std::uint8_t> category;

  friend bool operator==(const ParseDiagnostic&, const ParseDiagnostic&) = default;
};

/// The diagnostic with `code` as its code (a code it had is replaced).
[[nodiscard]] ParseDiagnostic with_diagnostic_code(ParseDiagnostic diagnostic, std::string_view code);
/// `text` with every `byte` replaced by the two bytes of `replacement` (used
/// to show line breaks in found texts as "\\n" and "\\r").
[[nodiscard]] std::string escape_byte(std::string_view text, char byte, std::string_view replacement);

/// Rank of a diagnostic by its code: 1, 2, 3 or 5 (higher is more specific).
[[nodiscard]] std::uint8_t parse_diagnostic_priority(const ParseDiagnostic& diagnostic) noexcept;

/// Offset, line, column (absent last), then the higher rank first.
[[nodiscard]] bool diagnostic_priority_order(const ParseDiagnostic& a, const ParseDiagnostic& b) noexcept;
/// Offset, then line (absent last).
[[nodiscard]] bool diagnostic_position_order(const ParseDiagnostic& a, const ParseDiagnostic& b) noexcept;

/// A snippet of the first line of a text and the byte count it was cut to.
struct Snippet {
  std::string text;
  std::size_t cut_length = 0;
};

/// The first line, cut to at most 40 bytes on a character boundary,
/// decoded (invalid bytes become U+FFFD) and without trailing white space.
[[nodiscard]] Snippet first_line_snippet(std::string_view text);

/// The finding for a failed grammar rule.
[[nodiscard]] ParseDiagnostic diagnostic_from_failure(const ParseFailure& failure,
                                                      std::optional<std::string_view> expected);
/// "unexpected closing '}'" at the input.
[[nodiscard]] ParseDiagnostic unexpected_closing_brace_diagnostic(const ParseInput& input);
/// "unexpected closing '}' at end of file" at the last "}" when the text has
/// more "}" than "{".
[[nodiscard]] std::optional<ParseDiagnostic> unexpected_closing_brace_at_eof(std::string_view text,
                                                                             const BraceScan& scan);
/// "missing closing '}'" at the end of the text.
[[nodiscard]] ParseDiagnostic missing_closing_brace_diagnostic(std::string_view text);
/// "could not parse <keyword> body; skipped to next root element" at the "{".
[[nodiscard]] ParseDiagnostic recovered_root_body_diagnostic(const ParseInput& input, std::string_view keyword);
/// "package" for package/library/standard, "namespace" for namespace.
[[nodiscard]] std::optional<std::string_view> root_package_keyword(std::string_view text) noexcept;

/// 1 plus the number of line feeds before `offset`, and the column of
/// `offset` counted over the whole text.
[[nodiscard]] std::pair<std::uint32_t, std::uint64_t> count_line_column(std::string_view text,
                                                                        std::uint64_t offset) noexcept;

/// Drops "unexpected closing brace" findings on lines where some finding's
/// found text holds both braces, and "missing closing brace" findings that
/// are not at the largest such offset.
[[nodiscard]] std::vector<ParseDiagnostic> filter_brace_diagnostics(std::vector<ParseDiagnostic> diagnostics);
/// Sorts in priority order, drops findings that repeat a kept finding's
/// position and found text or code, then sorts in position order.
[[nodiscard]] std::vector<ParseDiagnostic> deduplicate_parse_diagnostics(std::vector<ParseDiagnostic> diagnostics);
/// Groups runs of cascading recovery findings (within 50 lines of each
/// other) into their first finding and one advisory summary.
[[nodiscard]] std::vector<ParseDiagnostic> suppress_recovery_cascades(std::vector<ParseDiagnostic> diagnostics);
/// Appends the outcome of one cascade run to `out`.
void suppress_cascade_group(std::vector<ParseDiagnostic>& run, std::vector<ParseDiagnostic>& out);

/// Whether strict readers let a finding pass: an advisory finding (a note
/// about text that parsed, such as a redundant ";" or a cascade summary) of
/// the ordinary category.
[[nodiscard]] bool is_tolerated_diagnostic(const ParseDiagnostic& diagnostic) noexcept;
/// The first finding that is not tolerated, in list order: the error that
/// makes a document fail strict parsing. Null when there is none.
[[nodiscard]] const ParseDiagnostic* strict_parse_error(const std::vector<ParseDiagnostic>& diagnostics) noexcept;

/// The text of an absolute byte range inside the input's fragment, decoded
/// (invalid bytes become U+FFFD).
[[nodiscard]] std::string text_at_absolute_offset(const ParseInput& input, std::uint64_t offset, std::uint64_t length);

}  // namespace velmar::sysml_parser
