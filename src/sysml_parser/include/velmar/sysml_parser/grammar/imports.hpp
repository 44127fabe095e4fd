#pragma once

// Import members and the two findings that belong to them.

#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/sysml_parser/ast/imports.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// An import member when "import" (after an optional visibility) stands at
/// the input; otherwise a mismatch of kind Literal at the unchanged input.
/// The import rule runs under rollback.
ParseResult<Node<ImportDecl>> try_import_member(const ParseInput& input);
/// `[visibility] import [all] <qualified name> [suffix] [filters] <body>`.
ParseResult<Node<ImportDecl>> parse_import(const ParseInput& input);

/// What follows the imported name: "::*", "::**", "::*::**" and filters.
struct ImportTarget {
  ImportTargetSuffix suffix;
  std::vector<Node<FilterCondition>> filters;
};
ParseResult<ImportTarget> parse_import_target_suffix(const ParseInput& input);
/// "::" then the marker ("*" or "**"), blanks and notes between.
ParseResult<ImportMarker> parse_import_marker(const ParseInput& input, std::string_view marker);
/// "::**" (read after "::*").
ParseResult<ImportMarker> parse_recursive_marker_step(const ParseInput& input);
/// End offset of the written target: the last marker, the last filter, or
/// the end of the qualified name.
[[nodiscard]] std::uint64_t import_target_end_offset(const ImportTarget& target, std::uint64_t name_end) noexcept;

/// The "missing_import_visibility" record at the span of "import".
[[nodiscard]] RecoveryRecord missing_import_visibility_diagnostic(const Span& import_keyword);
/// The missing-visibility record when the text starts with a bare "import".
[[nodiscard]] std::optional<RecoveryRecord> detect_import_without_visibility(const ParseInput& input);
/// The "import_alias_clause" record when an import is followed by "as"
/// (may append records: run it under `with_records_restored`).
[[nodiscard]] std::optional<RecoveryRecord> detect_import_alias_clause(const ParseInput& input);

}  // namespace velmar::sysml_parser
