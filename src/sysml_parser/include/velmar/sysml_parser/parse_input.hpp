#pragma once

// The contract every grammar rule follows: a rule takes a `ParseInput` (the
// cursor) by value and returns a `ParseResult<T>`: success with the rest of
// the input and a value, a recoverable mismatch (the caller may try another
// alternative from the same input) or a hard failure (passed through choices,
// optional parts and repetitions).
//
// Qualified names are not stored in the tree as text: they are appended to
// record lists in the `ParseContext`, and nodes keep the record's index.
// Alternatives that may append records and then fail run under
// `attempt_with_rollback`, which truncates the lists again.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmar/sysml_parser/dialect.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

class ParseContext;

/// The cursor of a parse: the text from the current position to the end of
/// the document, the parse's context, the byte offset and the 1-based line.
/// A small value, copied freely. Invariant: `offset + fragment.size()` is the
/// length of the whole text.
struct ParseInput {
  std::string_view fragment;
  ParseContext* context = nullptr;
  std::uint64_t offset = 0;
  std::uint32_t line = 1;

  [[nodiscard]] bool empty() const noexcept { return fragment.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return fragment.size(); }
  /// The byte at `i` as unsigned; `i` must be inside the fragment.
  [[nodiscard]] unsigned char byte(std::size_t i) const noexcept { return static_cast<unsigned char>(fragment[i]); }
  [[nodiscard]] bool starts_with(std::string_view s) const noexcept {
    // The first byte rules out most calls before a full comparison.
    if (s.empty()) return true;
    return !fragment.empty() && fragment.front() == s.front() && fragment.starts_with(s);
  }
  [[nodiscard]] bool starts_with(char c) const noexcept { return !fragment.empty() && fragment.front() == c; }

  /// The rest after `n` bytes (n <= size()); the line grows by the line
  /// feeds among them.
  [[nodiscard]] ParseInput advanced(std::size_t n) const noexcept {
    const std::string_view taken = fragment.substr(0, n);
    ParseInput rest = *this;
    rest.fragment.remove_prefix(taken.size());
    rest.offset += taken.size();
    rest.line += static_cast<std::uint32_t>(std::count(taken.begin(), taken.end(), '\n'));
    return rest;
  }
};

/// What a failed rule reports; the kind selects the diagnostic code.
enum class ParseFailureKind : std::uint8_t {
  Literal,       // keyword, operator or punctuation absent
  Alternative,   // a dispatcher found none of its alternatives
  Repetition,    // a required repeated element missing, or no progress
  SeparatedList, // a separated list whose iteration made no progress
  Terminator,    // a scan did not find its terminator
  Identifier,    // a name was required
  Number,        // digits were required
  Whitespace,    // whitespace as such was required
  EndOfInput,    // the text ended where a token was required
  CharacterRun,  // one or more characters of a class were required
  Other,         // any other refusal
};

/// Failure record: where the failure was found and its kind.
struct ParseFailure {
  ParseInput position;
  ParseFailureKind kind = ParseFailureKind::Other;
};

/// A failure of any rule, convertible to every `ParseResult<T>`, so that a
/// rule can pass on the failure of a sub-rule with `return r.failed();`.
struct Failed {
  ParseFailure failure;
  bool hard = false;
};

/// A recoverable mismatch at `at`.
[[nodiscard]] inline Failed mismatch(const ParseInput& at, ParseFailureKind kind) noexcept {
  return Failed{ParseFailure{at, kind}, false};
}

/// A hard failure at `at`.
[[nodiscard]] inline Failed hard_failure(const ParseInput& at, ParseFailureKind kind) noexcept {
  return Failed{ParseFailure{at, kind}, true};
}

/// Value of rules that produce none.
struct NoValue {
  friend constexpr bool operator==(NoValue, NoValue) noexcept { return true; }
};

/// Outcome of a grammar rule.
template <class T>
class [[nodiscard]] ParseResult {
 public:
  using value_type = T;

  /// Success: the rest of the input and the value. The value is moved (or
  /// copied) straight into the result: declaration nodes are large, and a
  /// result passes through several rules on its way up.
  ParseResult(const ParseInput& rest, T&& value) : input_(rest), value_(std::move(value)) {}
  ParseResult(const ParseInput& rest, const T& value) : input_(rest), value_(value) {}
  /// Failure (implicit, so `return mismatch(...)` and `return r.failed()` work).
  ParseResult(const Failed& failed)  // NOLINT(google-explicit-constructor)
      : input_(failed.failure.position),
        kind_(failed.failure.kind),
        status_(failed.hard ? Status::Hard : Status::Mismatch) {}

  [[nodiscard]] bool ok() const noexcept { return status_ == Status::Success; }
  explicit operator bool() const noexcept { return ok(); }
  [[nodiscard]] bool is_mismatch() const noexcept { return status_ == Status::Mismatch; }
  [[nodiscard]] bool is_hard() const noexcept { return status_ == Status::Hard; }

  /// The rest of the input (success only).
  [[nodiscard]] const ParseInput& rest() const noexcept { return input_; }
  [[nodiscard]] T& value() & noexcept { return *value_; }
  [[nodiscard]] const T& value() const& noexcept { return *value_; }
  [[nodiscard]] T&& value() && noexcept { return std::move(*value_); }
  /// The value to move from (success only). A reference, not a copy: the
  /// caller's move is then the only one.
  [[nodiscard]] T&& take() noexcept { return std::move(*value_); }

  /// The failure record (failures only).
  [[nodiscard]] ParseFailure failure() const noexcept { return ParseFailure{input_, kind_}; }
  /// The failure in its convertible form (failures only).
  [[nodiscard]] Failed failed() const noexcept { return Failed{failure(), is_hard()}; }

 private:
  enum class Status : std::uint8_t { Success, Mismatch, Hard };
  ParseInput input_;
  ParseFailureKind kind_ = ParseFailureKind::Other;
  Status status_ = Status::Success;
  std::optional<T> value_;
};

/// Success with a deduced value type.
template <class T>
[[nodiscard]] ParseResult<std::decay_t<T>> success(const ParseInput& rest, T&& value) {
  return ParseResult<std::decay_t<T>>(rest, std::forward<T>(value));
}

/// Success without value.
[[nodiscard]] inline ParseResult<NoValue> success(const ParseInput& rest) {
  return ParseResult<NoValue>(rest, NoValue{});
}

/// How a segment of a qualified name is joined to the previous one.
enum class SegmentSeparator : std::uint8_t { None, DoubleColon, Dot };

/// One qualified name accepted while parsing; syntax nodes keep its index.
struct QualifiedNameRecord {
  std::uint32_t first_segment = 0;
  std::uint32_t segment_count = 0;
  Span span;
  bool global = false;

  friend constexpr bool operator==(const QualifiedNameRecord&, const QualifiedNameRecord&) = default;
};

/// One segment (a name token as written, quotes included).
struct NameSegmentRecord {
  Span span;
  SegmentSeparator separator = SegmentSeparator::None;

  friend constexpr bool operator==(const NameSegmentRecord&, const NameSegmentRecord&) = default;
};

/// Lengths of the two record lists, saved before an attempt.
struct RecordMark {
  std::size_t qualified_names = 0;
  std::size_t name_segments = 0;
};

/// The state shared by all inputs of one parse: the record lists, the
/// line-start table and the dialect. One per parse, used on one thread.
class ParseContext {
 public:
  /// The context of a parse over `text` (which must outlive it); builds the
  /// line-start table.
  ParseContext(std::string_view text, Dialect dialect);
  ParseContext(const ParseContext&) = delete;
  ParseContext& operator=(const ParseContext&) = delete;
  ~ParseContext();

  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  [[nodiscard]] Dialect dialect() const noexcept { return dialect_; }
  [[nodiscard]] const std::vector<std::uint64_t>& line_starts() const noexcept { return line_starts_; }

  /// The first input: the whole text at offset 0, line 1.
  [[nodiscard]] ParseInput start() noexcept { return ParseInput{text_, this, 0, 1}; }
  /// An input at `offset` (<= text length), its line looked up in the table.
  [[nodiscard]] ParseInput input_at(std::uint64_t offset) noexcept;

  [[nodiscard]] const std::vector<QualifiedNameRecord>& qualified_names() const noexcept { return qualified_names_; }
  [[nodiscard]] const std::vector<NameSegmentRecord>& name_segments() const noexcept { return name_segments_; }

  [[nodiscard]] RecordMark record_mark() const noexcept {
    return RecordMark{qualified_names_.size(), name_segments_.size()};
  }
  /// Shortens each list to its saved length when it is longer.
  void truncate_records(const RecordMark& mark) noexcept {
    if (qualified_names_.size() > mark.qualified_names) qualified_names_.resize(mark.qualified_names);
    if (name_segments_.size() > mark.name_segments) name_segments_.resize(mark.name_segments);
  }
  void truncate_records(std::size_t qualified_names, std::size_t name_segments) noexcept {
    truncate_records(RecordMark{qualified_names, name_segments});
  }

  /// A qualified name is recorded while it is read: `open_qualified_name`
  /// gives where its segments begin (none when a list is full, and then no
  /// segment is kept), `add_name_segment` appends each segment as it is
  /// scanned, and `close_qualified_name` appends the name's record over the
  /// segments since `first_segment`, or, with none, drops them.
  [[nodiscard]] std::optional<std::size_t> open_qualified_name() const noexcept {
    if (qualified_names_.size() >= record_limit_ || name_segments_.size() >= record_limit_) return std::nullopt;
    return name_segments_.size();
  }
  void add_name_segment(const std::optional<std::size_t>& first_segment, const NameSegmentRecord& segment) {
    if (first_segment) name_segments_.push_back(segment);
  }
  [[nodiscard]] std::optional<std::uint32_t> close_qualified_name(const std::optional<std::size_t>& first_segment,
                                                                  bool global, const Span& span);
  /// Drops the segments of a name that was not accepted after all.
  void drop_qualified_name(const std::optional<std::size_t>& first_segment) noexcept {
    if (first_segment && name_segments_.size() > *first_segment) name_segments_.resize(*first_segment);
  }

  /// Moves the record lists out at the end of the parse.
  [[nodiscard]] std::vector<QualifiedNameRecord> take_qualified_names() noexcept { return std::move(qualified_names_); }
  [[nodiscard]] std::vector<NameSegmentRecord> take_name_segments() noexcept { return std::move(name_segments_); }

  /// Failure memo: a rule identified by a tag address that failed at an
  /// offset fails the same way there again. Used by `memoize_failure`.
  [[nodiscard]] const Failed* find_failure(const void* rule_tag, std::uint64_t offset) const noexcept;
  void remember_failure(const void* rule_tag, std::uint64_t offset, const Failed& failed);

  /// Recovery scans over a plain tail: the lowest offset from which a
  /// recovery scan with the keyword list `keywords` (identified by its
  /// address) ran to the end of the text over text without quotes, comments,
  /// braces or ";". Every later scan with that list from there on ends at
  /// the end of the text too, so it need not run. Used by
  /// `skip_to_recovery_point`.
  [[nodiscard]] std::optional<std::uint64_t> plain_recovery_tail(const void* keywords) const noexcept;
  void remember_plain_recovery_tail(const void* keywords, std::uint64_t offset);

  /// Whether the redefinition operator ":>>" occurs anywhere at or after
  /// `offset`. The last occurrence in the text is found once per parse.
  [[nodiscard]] bool redefines_operator_at_or_after(std::uint64_t offset) noexcept {
    if (!last_redefines_operator_) {
      const std::size_t at = text_.rfind(":>>");
      last_redefines_operator_ = at == std::string_view::npos ? -1 : static_cast<std::int64_t>(at);
    }
    return *last_redefines_operator_ >= 0 && static_cast<std::uint64_t>(*last_redefines_operator_) >= offset;
  }

  /// Where the lookahead over member prefixes last ran (its fragment) and the
  /// offsets into it at which it stood; `complete` when the scan ended
  /// within `stops`. Kept by the lookahead, which is asked many times per
  /// member start.
  struct PrefixScan {
    const char* from = nullptr;
    std::size_t size = 0;
    std::array<std::uint32_t, 14> stops{};
    std::uint8_t count = 0;
    bool complete = false;
  };
  [[nodiscard]] PrefixScan& prefix_scan() noexcept { return prefix_scan_; }

  /// The last run of blanks and notes skipped: where it began (its
  /// fragment), its length and the line feeds in it. Alternatives tried at
  /// one position skip the same run again and again (about every other
  /// skip repeats the one before it); they read it here.
  struct BlankRun {
    const char* from = nullptr;
    std::size_t size = 0;
    std::size_t skipped = 0;
    std::uint32_t line_feeds = 0;
  };
  [[nodiscard]] BlankRun& blank_run() noexcept { return blank_run_; }

  /// The offsets of the "{" of the blocks that open deeper than the nesting
  /// limit, ascending. Their text is blanked out before the parse; the body
  /// rules keep each as one recovered member.
  void set_deep_block_opens(std::vector<std::uint64_t> opens) noexcept { deep_block_opens_ = std::move(opens); }
  [[nodiscard]] bool opens_deep_block(std::uint64_t offset) const noexcept {
    return !deep_block_opens_.empty() &&
           std::binary_search(deep_block_opens_.begin(), deep_block_opens_.end(), offset);
  }

  /// Maximum number of records per list (2^32); lowered only by tests.
  void set_record_limit(std::uint64_t limit) noexcept { record_limit_ = limit; }

 private:
  struct FailureMemo;
  std::string_view text_;
  Dialect dialect_;
  std::vector<std::uint64_t> line_starts_;
  std::vector<QualifiedNameRecord> qualified_names_;
  std::vector<NameSegmentRecord> name_segments_;
  std::uint64_t record_limit_ = std::uint64_t{1} << 32;
  std::unique_ptr<FailureMemo> memo_;
  std::vector<std::pair<const void*, std::uint64_t>> plain_tails_;
  std::optional<std::int64_t> last_redefines_operator_;
  PrefixScan prefix_scan_;
  BlankRun blank_run_;
  std::vector<std::uint64_t> deep_block_opens_;
};

/// The consumed part and the rest of `advance_input`.
struct Advanced {
  ParseInput consumed;  // at the old position; its fragment is the n bytes
  ParseInput rest;
};

/// Splits the input after `n` bytes (n <= fragment length).
[[nodiscard]] inline Advanced advance_input(const ParseInput& input, std::size_t n) noexcept {
  ParseInput consumed = input;
  consumed.fragment = input.fragment.substr(0, n);
  return Advanced{consumed, input.advanced(n)};
}

namespace parse_input_detail {
[[nodiscard]] std::uint64_t column_without_table(const ParseInput& input) noexcept;
}  // namespace parse_input_detail

/// The 1-based byte column of the input's position. Inline: every span
/// asks it, and the line-start table answers almost always.
[[nodiscard]] [[gnu::always_inline]] inline std::uint64_t column_of_input(const ParseInput& input) noexcept {
  const ParseContext* context = input.context;
  if (context != nullptr && input.line >= 1 && context->line_starts().size() >= input.line) {
    return input.offset - context->line_starts()[input.line - 1] + 1;
  }
  return parse_input_detail::column_without_table(input);
}

/// The span from `start` to `rest` (length 0 when rest is not shorter).
[[nodiscard]] [[gnu::always_inline]] inline Span span_between(const ParseInput& start, const ParseInput& rest) noexcept {
  return Span(start.offset, start.line, column_of_input(start),
              rest.fragment.size() < start.fragment.size() ? start.fragment.size() - rest.fragment.size() : 0);
}

/// Moves `payload` into a node spanning `start` to `rest`.
template <class T>
[[nodiscard]] Node<std::decay_t<T>> with_span(const ParseInput& start, const ParseInput& rest, T&& payload) {
  return Node<std::decay_t<T>>{std::forward<T>(payload), span_between(start, rest)};
}

/// Runs `rule(input)`; when it fails (in either way) the record lists are
/// cut back to their lengths from before. Allocates nothing.
template <class Rule>
auto attempt_with_rollback(Rule&& rule, const ParseInput& input) -> std::invoke_result_t<Rule&, const ParseInput&> {
  ParseContext& context = *input.context;
  const RecordMark mark = context.record_mark();
  auto result = std::invoke(rule, input);
  if (!result.ok()) context.truncate_records(mark);
  return result;
}

/// Whether `rule` succeeds at `input`; the record lists are always restored
/// and the value is dropped.
template <class Rule>
[[nodiscard]] bool probe(Rule&& rule, const ParseInput& input) {
  ParseContext& context = *input.context;
  const RecordMark mark = context.record_mark();
  const bool ok = std::invoke(rule, input).ok();
  context.truncate_records(mark);
  return ok;
}

/// Runs `fn(input)` and always restores the record lists; gives fn's value.
/// The probe form for detectors that return more than a flag.
template <class Fn>
auto with_records_restored(Fn&& fn, const ParseInput& input) -> std::invoke_result_t<Fn&, const ParseInput&> {
  ParseContext& context = *input.context;
  const RecordMark mark = context.record_mark();
  if constexpr (std::is_void_v<std::invoke_result_t<Fn&, const ParseInput&>>) {
    std::invoke(fn, input);
    context.truncate_records(mark);
  } else {
    auto value = std::invoke(fn, input);
    context.truncate_records(mark);
    return value;
  }
}

}  // namespace velmar::sysml_parser
