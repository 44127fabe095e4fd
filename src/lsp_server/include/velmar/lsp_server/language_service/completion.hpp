#pragma once

// Completion in the language service: what the text before the cursor says
// the user is typing (the context, its typed word and the range an item
// replaces), the fixed keyword and snippet suggestions, the item kinds of
// metaclasses, and the ranking, de-duplication and ordering of every
// request's candidates. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_query/line_index.hpp"

namespace velmar::lsp_server::language_service {

enum class CompletionContextKind : std::uint8_t {
  LineStart,         ///< only white space before the typed word
  TypedDeclaration,  ///< after the name and single colon of a part, port or attribute
  QualifiedName,     ///< the typed word holds "::"
  MemberAccess,      ///< the typed word holds "." after its first character
  AfterWord,         ///< after exactly one declaration keyword
  AfterBrace,        ///< the text before the typed word ends with "{"
  Other,             ///< any other text, or a "//" comment
};

struct CompletionContext {
  CompletionContextKind kind = CompletionContextKind::LineStart;
  /// The word typed at the cursor (possibly empty).
  std::string prefix;
  /// TypedDeclaration (optional), QualifiedName: the text before the last
  /// "::"; MemberAccess: the receiver before the last ".".
  std::optional<std::string> qualifier;
  /// AfterWord: the keyword.
  std::string keyword;
  /// TypedDeclaration: the metaclass kinds expected there, in order.
  std::vector<std::uint8_t> allowed_kinds;
  friend bool operator==(const CompletionContext&, const CompletionContext&) = default;
};

/// The context of the text of the cursor's line before the cursor. A text
/// that ends in white space has an empty typed word at the cursor.
[[nodiscard]] CompletionContext detect_completion_context(std::string_view line_prefix);
/// LineStart, AfterBrace and Other with an empty prefix become LineStart.
[[nodiscard]] CompletionContext normalize_completion_context(CompletionContext context);
/// The text trimmed, when it is exactly one of "def", "part", "port",
/// "action", "package", "attribute".
[[nodiscard]] std::optional<std::string_view> declaration_keyword_of(std::string_view text) noexcept;
/// From the cursor back by the prefix's UTF-16 length (not below 0) to the cursor.
[[nodiscard]] sysml_resolution::syntax::TextRange completion_replace_range(std::uint32_t line, std::uint32_t character,
                                                                         std::string_view prefix) noexcept;

enum class CandidateKind : std::uint8_t {
  Keyword = 0,
  Snippet = 1,
  Module = 2,
  Class = 3,
  Interface = 4,
  Function = 5,
  Property = 6,
  Variable = 7,
  Event = 8,
  Reference = 9,
  None = 255,
};
/// The kind an element of the metaclass is offered as.
[[nodiscard]] CandidateKind candidate_kind_of_metaclass(std::uint8_t metaclass) noexcept;
/// The LSP `CompletionItemKind`; none for `None`.
[[nodiscard]] std::optional<std::uint32_t> lsp_completion_item_kind(CandidateKind kind) noexcept;

struct CompletionLabelDetails {
  std::optional<std::string> detail;
  std::optional<std::string> description;
  friend bool operator==(const CompletionLabelDetails&, const CompletionLabelDetails&) = default;
};

/// One item as the sources build it.
struct CompletionEntry {
  std::string label;
  std::optional<std::string> detail;
  std::optional<std::string> documentation;
  bool markdown = false;
  std::optional<std::string> filter_text;
  std::optional<std::string> new_text;
  sysml_resolution::syntax::TextRange range;
  /// Written by `order_completion_candidates`.
  std::optional<std::string> sort_text;
  std::optional<std::string> resolve_detail;
  std::optional<std::string> resolve_documentation;
  /// An auto-import item: the identity of the element it imports, and
  /// where the completed word starts.
  std::optional<std::string> import_target;
  sysml_resolution::syntax::EditorPosition import_position;
  std::optional<CompletionLabelDetails> label_details;
  bool snippet = false;
  std::optional<bool> preselect;
  std::optional<bool> deprecated;
  CandidateKind item_kind = CandidateKind::None;
  /// A model member's item: the caller's number of the member, by which it
  /// fills in the texts it needs only for the items it keeps.
  std::optional<std::uint32_t> member;
  friend bool operator==(const CompletionEntry&, const CompletionEntry&) = default;
};

struct CompletionCandidate {
  std::string sort_label;
  CompletionEntry entry;
  std::int32_t tier = 0;
  std::int32_t bonus = 0;
  /// 255: the candidate names no element.
  std::uint8_t metaclass = 255;
};

/// The tiers the sources start from.
inline constexpr std::int32_t kSnippetTier = 7000;
inline constexpr std::int32_t kQualifiedMemberTier = 5000;
inline constexpr std::int32_t kDocumentMemberTier = 4000;
inline constexpr std::int32_t kAutoImportTier = 3000;
inline constexpr std::int32_t kKeywordTier = 2000;
inline constexpr std::int32_t kMemberTier = 1000;

/// The 29 keywords, in the order they are offered.
[[nodiscard]] const std::vector<std::string_view>& completion_keywords();
/// Appends the keyword candidates (LineStart and AfterBrace only).
void keyword_completions(const CompletionContext& context, const sysml_resolution::syntax::TextRange& range,
                         std::vector<CompletionCandidate>& out);
/// Appends the nine snippets (LineStart and AfterBrace) or the "def"
/// snippet (AfterWord).
void snippet_completions(const CompletionContext& context, const sysml_resolution::syntax::TextRange& range,
                         std::vector<CompletionCandidate>& out);
[[nodiscard]] CompletionCandidate snippet_candidate(std::string_view label, std::string_view detail,
                                                    std::string_view documentation, std::string_view insert_text,
                                                    const sysml_resolution::syntax::TextRange& range);

/// Rewrites every candidate's tier and bonus against the context: the
/// prefix match, the fit to the context, the preferred labels, the detail
/// hints and the context's penalties; an auto-import item keeps its tier.
void rank_completion_candidates(const CompletionContext& context, const std::vector<std::string>& preferred_labels,
                                const std::vector<std::string>& detail_hints,
                                std::vector<CompletionCandidate>& candidates);
/// The first candidate of each (label, detail, label-details description).
[[nodiscard]] std::vector<CompletionCandidate> dedupe_completion_candidates(std::vector<CompletionCandidate> candidates);
/// Stably by tier and bonus descending, then label bytes; each entry gets
/// its sort text (9999 - tier as four digits, "_", its position as six,
/// "_", the label).
/// Only the first `limit` entries are made (the others would be cut).
[[nodiscard]] std::vector<CompletionEntry> order_completion_candidates(std::vector<CompletionCandidate> candidates,
                                                                       std::size_t limit = SIZE_MAX);

}  // namespace velmar::lsp_server::language_service
