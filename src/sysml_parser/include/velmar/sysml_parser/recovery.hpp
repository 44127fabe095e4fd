#pragma once

// Error recovery shared by every body and the root loop: the text skippers
// that decide where parsing resumes after a failed member, the diagnosis
// that picks the most specific finding for it, and the conversion of a
// recovery record into a parse diagnostic.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmar/sysml_parser/ast/recovered.hpp"
#include "velmar/sysml_parser/diagnostics.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// The recovery parameters of one body kind: its name in messages ("package
/// body"), its generic code ("recovered_package_body_element") and the words
/// that begin its members (recovery points and diagnosis).
struct BodyKind {
  std::string_view kind_text;
  std::string_view recovery_code;
  std::span<const std::string_view> member_keywords;
};

/// Where parsing resumes after a member that failed at `start`: after a ";"
/// at depth 0, at a line break followed by a member keyword or "}", after a
/// block followed by a member keyword or "}". Fails only when the member
/// begins with a "{" that is never closed.
ParseResult<NoValue> skip_to_recovery_point(const ParseInput& start, std::span<const std::string_view> member_keywords);

/// The rest after one block ("{" ... "}") or statement; consumes nothing at
/// "}" or at the end. A block that is never closed is a mismatch of kind
/// Literal at the end of the text.
ParseResult<NoValue> skip_balanced_body(const ParseInput& input);

/// The words a statement may begin with (line continuation test of
/// `scan_until_stop_char`).
[[nodiscard]] std::span<const std::string_view> statement_start_keywords() noexcept;

/// The input at the first stop character outside quoted text (or a comment,
/// or a line break that ends a ";"-terminated statement), and the scanned
/// text without surrounding wide blanks.
struct StopScan {
  ParseInput stop;
  std::string_view scanned;
};
[[nodiscard]] StopScan scan_until_stop_char(const ParseInput& input, std::string_view stops);

/// The most specific finding for a member that failed between `start` and
/// `resume`; never fails.
[[nodiscard]] RecoveryRecord diagnose_member_failure(const ParseInput& start, const ParseInput& resume,
                                                     const BodyKind& kind);
/// The finding of `diagnose_member_failure` when one of its specific
/// diagnoses applies (a detector, a missing ";", a metadata form), none
/// where only its generic "unexpected token" form would.
[[nodiscard]] std::optional<RecoveryRecord> diagnose_specific_member_failure(const ParseInput& start,
                                                                             const ParseInput& resume,
                                                                             const BodyKind& kind);

/// The `found` text of a failed member: its first line within the skipped
/// text, at most 60 bytes, trimmed.
[[nodiscard]] std::optional<std::string> failed_member_snippet(const ParseInput& start, std::uint64_t resume_offset);
[[nodiscard]] std::optional<std::string> leading_line_snippet(std::string_view text);
[[nodiscard]] bool annotation_head_has_name(std::string_view text) noexcept;
[[nodiscard]] bool contains_byte(char byte, std::string_view text) noexcept;

/// The record of a block that opens deeper than the nesting limit, at the
/// span of its "{".
[[nodiscard]] RecoveryRecord nesting_too_deep_record(const Span& open);

/// The diagnostic of a recovery record, at its own span or else at `fallback`.
[[nodiscard]] ParseDiagnostic recovery_record_to_diagnostic(const RecoveryRecord& record, const Span& fallback);

/// The recovered-member node for a member that failed at `start`, resuming
/// at `resume`, with the diagnosis of `diagnose_member_failure`.
[[nodiscard]] RecoveredMember recover_member(const ParseInput& start, const ParseInput& resume, const BodyKind& kind);

}  // namespace velmar::sysml_parser
