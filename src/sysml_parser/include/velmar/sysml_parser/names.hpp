#pragma once

// Qualified names, identification, visibility and the relationship
// operators, built on the lexical primitives.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

namespace detail {
// The renumbering that copies of record numbers made on this thread take
// (see `RenumberedCopies`).
struct CopiedRecordShift {
  std::uint32_t kept_below = 0;
  std::uint32_t from = 0;
  std::int64_t delta = 0;
  bool active = false;
  bool broken = false;
};
inline thread_local constinit CopiedRecordShift copied_record_shift{};

// A record number as a copy made on this thread holds it.
[[nodiscard]] inline std::uint32_t copied_record(std::uint32_t record) noexcept {
  CopiedRecordShift& shift = copied_record_shift;
  if (!shift.active || record < shift.kept_below) return record;
  const std::int64_t moved = std::int64_t{record} + shift.delta;
  if (record < shift.from || moved < 0 || moved > std::int64_t{UINT32_MAX}) {
    shift.broken = true;
    return record;
  }
  return static_cast<std::uint32_t>(moved);
}
}  // namespace detail

/// While one is alive, every record number a tree copied on this thread
/// holds (`QualifiedNameRef::record`, `RecordNumber`) from `from` on is the
/// original's plus `delta`: the trees of a part of a text copied into a
/// parse in which the records [`kept_below`, `from`) before that part were
/// replaced by `from - kept_below + delta` others, or rows copied with
/// trees of such a part. A number before `kept_below` stays (a record
/// before the replaced ones, or the number a part not written holds).
/// Every field of a tree that holds a record number has one of those two
/// types, so a copy renumbers them all, whatever the node. `broken()` when
/// a copied record was one of those replaced (the copy then holds it as it
/// was). Moves are not renumbered. One at a time per thread.
class RenumberedCopies {
 public:
  RenumberedCopies(std::uint32_t kept_below, std::uint32_t from, std::int64_t delta) noexcept {
    detail::copied_record_shift = detail::CopiedRecordShift{kept_below, from, delta, delta != 0, false};
  }
  RenumberedCopies(const RenumberedCopies&) = delete;
  RenumberedCopies& operator=(const RenumberedCopies&) = delete;
  ~RenumberedCopies() { detail::copied_record_shift = detail::CopiedRecordShift{}; }
  [[nodiscard]] bool broken() const noexcept { return detail::copied_record_shift.broken; }
};

/// A qualified name in the tree: the index of its record in the context's
/// qualified-name list, and whether a "." separator was used.
struct QualifiedNameRef {
  std::uint32_t record = 0;
  bool uses_dot = false;

  constexpr QualifiedNameRef() noexcept = default;
  constexpr QualifiedNameRef(std::uint32_t number, bool dot) noexcept : record(number), uses_dot(dot) {}
  QualifiedNameRef(const QualifiedNameRef& other) noexcept
      : record(detail::copied_record(other.record)), uses_dot(other.uses_dot) {}
  QualifiedNameRef(QualifiedNameRef&&) noexcept = default;
  QualifiedNameRef& operator=(const QualifiedNameRef& other) noexcept {
    record = detail::copied_record(other.record);
    uses_dot = other.uses_dot;
    return *this;
  }
  QualifiedNameRef& operator=(QualifiedNameRef&&) noexcept = default;
  ~QualifiedNameRef() = default;

  friend constexpr bool operator==(const QualifiedNameRef&, const QualifiedNameRef&) = default;
};

/// A record number a tree node holds outside a `QualifiedNameRef` (the
/// index of a record in the context's qualified-name list); copied as that
/// one's record is.
struct RecordNumber {
  std::uint32_t value = 0;

  constexpr RecordNumber() noexcept = default;
  constexpr RecordNumber(std::uint32_t number) noexcept : value(number) {}  // NOLINT(google-explicit-constructor)
  RecordNumber(const RecordNumber& other) noexcept : value(detail::copied_record(other.value)) {}
  RecordNumber(RecordNumber&&) noexcept = default;
  RecordNumber& operator=(const RecordNumber& other) noexcept {
    value = detail::copied_record(other.value);
    return *this;
  }
  RecordNumber& operator=(RecordNumber&&) noexcept = default;
  ~RecordNumber() = default;

  // Compared, ordered and used as an index through the number.
  constexpr operator std::uint32_t() const noexcept { return value; }  // NOLINT(google-explicit-constructor)
};

/// The declared names of a declaration: an optional short name ("<...>") and
/// an optional name. Package declarations may declare a qualified name; it is
/// kept in `qualified_name` (and `name` is then absent).
struct Identification {
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<QualifiedNameRef> qualified_name;

  [[nodiscard]] bool empty() const noexcept { return !short_name && !name && !qualified_name; }
  friend constexpr bool operator==(const Identification&, const Identification&) = default;
};

/// Visibility keywords, codes 0, 1, 2.
enum class Visibility : std::uint8_t { Public = 0, Private = 1, Protected = 2 };

/// The notation an operator was written in.
enum class OperatorNotation : std::uint8_t { Symbol, Keyword, DefinedBy, TypedBy };

/// A visibility keyword and the span of the keyword.
struct VisibilityKeyword {
  Visibility visibility = Visibility::Public;
  Span span;

  friend constexpr bool operator==(const VisibilityKeyword&, const VisibilityKeyword&) = default;
};

/// The result of `parse_optional_visibility`: the visibility when present,
/// and the span of the keyword with the blanks after it (length 0 at the
/// input when absent).
struct OptionalVisibility {
  std::optional<Visibility> visibility;
  Span span;

  friend constexpr bool operator==(const OptionalVisibility&, const OptionalVisibility&) = default;
};

struct QualifiedNameOptions {
  bool allow_dot = false;          // "." also separates segments (feature chains)
  bool require_qualified = false;  // refuse a single segment without "$::"
  bool refuse_reserved = false;    // refuse unquoted reserved words as segments
};

/// A qualified name (blanks and notes before it are skipped); appends its
/// record to the context.
ParseResult<QualifiedNameRef> parse_qualified_name(const ParseInput& input, QualifiedNameOptions options);
/// "::" separators only, reserved words accepted.
ParseResult<QualifiedNameRef> parse_plain_qualified_name(const ParseInput& input);
/// "::" or "." separators.
ParseResult<QualifiedNameRef> parse_dotted_qualified_name(const ParseInput& input);

/// "<" name ">" with blanks and notes around; no value and the unchanged
/// input when absent. Never mismatches.
ParseResult<std::optional<NameToken>> parse_short_name(const ParseInput& input);
/// Optional short name, then optional name. Never mismatches.
ParseResult<Identification> parse_identification(const ParseInput& input);
/// As `parse_identification`, but a stop keyword is never read as the name.
ParseResult<Identification> parse_identification_with_stops(const ParseInput& input,
                                                            std::span<const std::string_view> stops);
inline ParseResult<Identification> parse_identification_with_stops(const ParseInput& input,
                                                                   std::initializer_list<std::string_view> stops) {
  return parse_identification_with_stops(input, std::span<const std::string_view>(stops.begin(), stops.size()));
}

/// "public", "private" or "protected" as a whole word at the input (nothing
/// skipped before it).
ParseResult<VisibilityKeyword> parse_visibility(const ParseInput& input);
/// A visibility keyword followed by a blank, a note or a delimiter
/// ("private(x)", "public[*] then a;"). Never mismatches.
ParseResult<OptionalVisibility> parse_optional_visibility(const ParseInput& input);
/// ":" | "defined" blanks "by" blanks | "typed" blanks "by" blanks.
ParseResult<OperatorNotation> parse_typing_operator(const ParseInput& input);
/// ":>" | "specializes" blanks.
ParseResult<OperatorNotation> parse_specializes_operator(const ParseInput& input);
/// "~" | "conjugates" blanks.
ParseResult<NoValue> parse_conjugates_operator(const ParseInput& input);
/// ":>" | "subsets" blanks.
ParseResult<OperatorNotation> parse_subsets_operator(const ParseInput& input);
/// "=>" | "crosses" blanks.
ParseResult<OperatorNotation> parse_crosses_operator(const ParseInput& input);
/// ":>>" | "redefines" blanks.
ParseResult<OperatorNotation> parse_redefines_operator(const ParseInput& input);
/// "::>" | "references" blanks.
ParseResult<OperatorNotation> parse_references_operator(const ParseInput& input);

}  // namespace velmar::sysml_parser
