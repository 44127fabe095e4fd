#pragma once

// The parsed form of one document as the semantic model holds it: the
// parser's output (text, qualified-name records, root elements, findings),
// the line index of the text, the findings converted for the model (with
// editor ranges), the content digest under which the parse is memoised and
// whether the parser failed on the text. Built once, then shared read-only
// between builds, lowering workers, lowered documents and editor requests.
// The line index itself is declared in line_index.hpp.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/dialect.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::syntax {

using Digest = std::array<std::uint8_t, 32>;

/// The three classification bytes of a parser finding: whether it is
/// advisory (a warning), whether it is part of a recovery cascade (each 0
/// false, 1 true, 2 unset), and its category (0 ordinary syntax, 1 legal
/// but unsupported grammar, 2 unresolved symbol, 255 unset).
struct ParseClassification {
  std::uint8_t advisory = 2;
  std::uint8_t cascade = 2;
  std::uint8_t category = 255;
};
[[nodiscard]] ParseClassification classify_parse_diagnostic(const sysml_parser::ParseDiagnostic& diagnostic) noexcept;
/// Whether a finding counts as an error: anything but an advisory finding
/// of the ordinary category (0 or unset).
[[nodiscard]] bool is_error_class(const sysml_parser::ParseDiagnostic& diagnostic) noexcept;

/// The fingerprint of a parser finding: category, severity, code, message,
/// expected, found and hint joined by "|", each optional part "None" or
/// "Some(...)" (texts quoted, with quotes, backslashes and control
/// characters escaped). Positions take no part: two parses say the same
/// things when their fingerprint lists are equal.
[[nodiscard]] std::string parse_diagnostic_fingerprint(const sysml_parser::ParseDiagnostic& diagnostic);

enum class SourceSeverity : std::uint8_t { Error = 0, Warning = 1 };
enum class SourceCategory : std::uint8_t { ParseError = 0, UnsupportedGrammarForm = 1, UnresolvedSymbol = 2 };

/// A parser finding converted for the model: the parser's texts and
/// positions as given, and its range in editor positions (0-based line,
/// UTF-16 character) when both ends could be placed in the text.
struct SourceDiagnostic {
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> length;
  std::string message;
  std::optional<std::string> code;
  std::optional<std::string> expected;
  std::optional<std::string> found;
  std::optional<std::string> hint;
  std::optional<std::uint32_t> line;    ///< 1-based, as the parser gave it
  std::optional<std::uint32_t> column;  ///< 1-based byte column, as the parser gave it
  bool has_range = false;
  TextRange range;
  SourceSeverity severity = SourceSeverity::Error;
  std::uint8_t parser_class = 2;           ///< the cascade byte, carried along
  std::optional<SourceCategory> category;  ///< absent only on the parser-failure finding
  friend bool operator==(const SourceDiagnostic&, const SourceDiagnostic&) = default;
};

/// The finding a document gets when the parser failed on it.
inline constexpr std::string_view kParserFailureMessage = "the parser panicked on this document";
inline constexpr std::string_view kParserFailureCode = "parser_failure";

/// How a parse made from the parse of the text before one change differs
/// from it: the change lay inside root element `root` (of `roots`, as many
/// before as after), the elements before it are as they were, and every
/// position at or after byte `shifted_from` of the text before (the start
/// of the next root element) moved by `bytes` bytes and `lines` lines, its
/// column unchanged. The changed element may read another number of
/// qualified names: its records, from `changed_records_from` of the parse
/// before, are replaced, and every parser record from `records_from` of the
/// parse before (the first of the next root element) is numbered `records`
/// more in this one, in the trees after the change too.
struct RootChange {
  Digest previous{};  ///< the content digest of the text before
  std::uint32_t root = 0;
  std::uint32_t roots = 0;
  std::uint32_t shifted_from = 0;
  std::int64_t bytes = 0;
  std::int64_t lines = 0;
  std::uint32_t changed_records_from = 0;
  std::uint32_t records_from = 0;
  std::int64_t records = 0;
  /// The bytes that differ: from `changed_from` to `changed_to` of the text
  /// before (the texts' common prefix and suffix around them).
  std::uint32_t changed_from = 0;
  std::uint32_t changed_to = 0;
  friend bool operator==(const RootChange&, const RootChange&) = default;
};

/// The change between `before` and `after` when `after` is the parse of a
/// text that differs from `before`'s by a change strictly inside one root
/// element, with the other elements as they were (shifted after it), as
/// `reparse_changed_root` makes it; none when the two do not line up so.
[[nodiscard]] std::optional<RootChange> root_change_between(const sysml_parser::ParseOutput& before,
                                                            const Digest& before_digest,
                                                            const sysml_parser::ParseOutput& after);

/// One parsed document. Immutable once made; held through
/// `std::shared_ptr<const ParsedSource>`.
class ParsedSource {
 public:
  /// Converts the findings and indexes the text of `output`.
  ParsedSource(sysml_parser::ParseOutput output, const Digest& digest, bool parser_failed);
  /// The same with the line index of the output's text already made.
  ParsedSource(sysml_parser::ParseOutput output, const Digest& digest, LineIndex line_index);

  /// The shared record of a parse (the line index built, the findings
  /// converted in order).
  [[nodiscard]] static std::shared_ptr<const ParsedSource> from_parse(sysml_parser::ParseOutput output,
                                                                      const Digest& digest, bool parser_failed);
  /// `from_parse` of a parse made from the parse of the text before one
  /// change, with that change (what a lowering of the new text may take
  /// from the lowering of the old one); `tokens_kept` when the change lies
  /// between tokens or inside one comment's body (the parse was moved, no
  /// element parsed again). Given `before`, the line index of the text
  /// before, the new one is made from it and the lines the change touches.
  [[nodiscard]] static std::shared_ptr<const ParsedSource> from_reparse(sysml_parser::ParseOutput output,
                                                                        const Digest& digest, RootChange change,
                                                                        bool tokens_kept = false,
                                                                        const LineIndex* before = nullptr);
  /// The record of a text the parser failed on: `empty` is the parse of the
  /// empty text in the same dialect; the record keeps `digest` and carries
  /// exactly one finding, the parser failure (no range, no category).
  [[nodiscard]] static std::shared_ptr<const ParsedSource> failed_parse(sysml_parser::ParseOutput empty,
                                                                        const Digest& digest);
  /// Parses `text` in `dialect` directly (no guard), under the content
  /// digest of the text.
  [[nodiscard]] static std::shared_ptr<const ParsedSource> parse(std::string text, sysml_parser::Dialect dialect);

  [[nodiscard]] const sysml_parser::ParseOutput& output() const noexcept { return output_; }
  [[nodiscard]] std::string_view text() const noexcept { return output_.source.text(); }
  [[nodiscard]] sysml_parser::Dialect dialect() const noexcept { return output_.dialect; }
  /// The dialect byte: 0 SysML, 1 KerML.
  [[nodiscard]] std::uint8_t dialect_byte() const noexcept { return static_cast<std::uint8_t>(output_.dialect); }
  /// The parser's findings, in the parser's order.
  [[nodiscard]] const std::vector<sysml_parser::ParseDiagnostic>& parse_diagnostics() const noexcept {
    return output_.diagnostics;
  }
  /// One converted finding per parser finding, same order (on a parser
  /// failure: the one failure finding).
  [[nodiscard]] const std::vector<SourceDiagnostic>& diagnostics() const noexcept { return diagnostics_; }
  [[nodiscard]] const LineIndex& line_index() const noexcept { return line_index_; }
  [[nodiscard]] const Digest& digest() const noexcept { return digest_; }
  [[nodiscard]] bool parser_failed() const noexcept { return parser_failed_; }
  /// Set when the parse was made from the parse of the text before one
  /// change inside a root element.
  [[nodiscard]] const std::optional<RootChange>& root_change() const noexcept { return root_change_; }
  /// Set when that change lies between tokens or inside one comment's body:
  /// the text before and this one hold the same tokens, so the model's
  /// publication may be moved to it rather than built.
  [[nodiscard]] bool tokens_kept() const noexcept { return tokens_kept_; }

  /// Frees the syntax tree (the root elements and everything below them)
  /// and keeps the rest: the text, the qualified-name records, the findings
  /// and the line index, which the stages after lowering read. For a batch
  /// build once every document is lowered: the tree is most of a parse's
  /// memory and only lowering and the editor queries walk it. The caller
  /// makes sure nothing reads the tree meanwhile or later; lowering a
  /// released parse fails instead of giving an empty document.
  void release_tree() const noexcept;
  [[nodiscard]] bool tree_released() const noexcept { return tree_released_.load(std::memory_order_acquire); }

  /// The first finding that counts as an error (the parser's strict-reading
  /// rule: advisory findings of the ordinary category pass), as converted;
  /// on a parser failure the failure finding.
  [[nodiscard]] const SourceDiagnostic* first_error() const noexcept;

  /// "ParsedSource { digest: ContentDigest(blake3:...), diagnostics: N,
  /// parser_failed: false }".
  [[nodiscard]] std::string debug_string() const;

 private:
  // Mutable for `release_tree` only, which empties the roots and nothing else.
  mutable sysml_parser::ParseOutput output_;
  LineIndex line_index_;
  std::vector<SourceDiagnostic> diagnostics_;
  Digest digest_{};
  bool parser_failed_ = false;
  std::optional<RootChange> root_change_;
  bool tokens_kept_ = false;
  mutable std::atomic<bool> tree_released_{false};
};

using SharedParsedSource = std::shared_ptr<const ParsedSource>;

/// A document text shared by its loader, the parse and its readers.
using SharedSourceText = sysml_parser::SourceText::Shared;

/// The parser entry the guard runs (tests substitute one that fails).
using RawParse = sysml_parser::ParseOutput (*)(std::string text, sysml_parser::Dialect dialect);

/// The one guarded producer: parses `text` in `dialect` (0 SysML, 1 KerML);
/// when the parser throws (anything but `std::bad_alloc`, which is passed
/// on), the answer is `ParsedSource::failed_parse`.
[[nodiscard]] SharedParsedSource parse_source_guarded(std::string text, const Digest& digest, std::uint8_t dialect,
                                                      RawParse parse = &sysml_parser::parse_source);
/// The same for a shared text, which the parse holds without a copy (a text
/// with a leading byte-order mark is copied without it).
[[nodiscard]] SharedParsedSource parse_source_guarded(SharedSourceText text, const Digest& digest,
                                                      std::uint8_t dialect);

/// The converted form of one parser finding, its range placed through
/// `index`.
[[nodiscard]] SourceDiagnostic convert_parse_diagnostic(const sysml_parser::ParseDiagnostic& diagnostic,
                                                        const LineIndex& index);

}  // namespace velmar::sysml_resolution::syntax
