/*
 * Answers the editor's hover request with Markdown and the range it explains. `hover` reads the
 * cursor position from the request, and `hover_text` finds the name written there, narrows it to
 * one segment and picks a single explanation for it. The candidates are tried in a fixed order, a
 * later one only while no document has been chosen: loading notice, unit literal or reference,
 * recovered syntax, keyword, unresolved notice. The session state is only read.
 */
#include "velmar/lsp_server/features/hover_feature.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/lsp_server/language_service/hover.hpp"
#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_query/navigation.hpp"
#include "velmar/sysml_query/editor_queries.hpp"
#include "velmar/sysml_source/url.hpp"
#include "feature_json.hpp"
#include "published_document.hpp"

namespace velmar::lsp_server::features {
namespace hover_detail {

namespace ls = language_service;
namespace pub = sysml_query;
using lsp_runtime::FeatureAnswer;
using lsp_runtime::FeatureRequest;
using lsp_runtime::RequestOutcome;
using nlohmann::json;
using nlohmann::ordered_json;

// Used while the publication is neither current nor stale. It is chosen before the keyword lookup,
// so even a keyword under the cursor shows this text until then.
constexpr std::string_view kLoadingDetail =
    "Velmar is indexing this workspace; semantic hover will be available after the first publication is ready.";
constexpr std::string_view kUnresolvedDetail =
    "Velmar could not resolve this name in the current scope, imports, or indexed workspace symbols.";

constexpr std::string_view kRecoveredDetail =
    "Velmar recovered this occurrence from incomplete or invalid syntax; no settled semantic target is available.";

using published_document::publication_uri;

// Whether the cursor lies in text a parse error covers (a member the
// parser could not read and recovered over, the tokens it skipped): where
// the model holds nothing, there is nothing settled to explain.
bool in_recovered_text(const sysml_resolution::syntax::ParsedSource& parsed, std::uint32_t line,
                       std::uint32_t character) {
  using sysml_resolution::syntax::SourceCategory;
  using sysml_resolution::syntax::SourceSeverity;
  for (const auto& finding : parsed.diagnostics()) {
    // Only parse errors that carry a range count. A warning, or an error of another category, does
    // not make the text recovered.
    if (!finding.has_range || finding.severity != SourceSeverity::Error || finding.category != SourceCategory::ParseError) {
      continue;
    }
    const auto& range = finding.range;
    // Columns matter only on the first and last line of the range. For a range from 3:5 to 5:2,
    // the cursor at 4:0 is inside, 3:4 is outside, and 5:2 is still inside because the end is
    // inclusive.
    const bool after_start =
        line > range.start_line || (line == range.start_line && character >= range.start_character);
    const bool before_end = line < range.end_line || (line == range.end_line && character <= range.end_character);
    if (after_start && before_end) return true;
  }
  return false;
}
using published_document::request_document;

// The segment of a qualified name or feature chain that holds the cursor
// (`Craft` of `Craft::go`): the word cut at every "::" and "." outside a
// quoted name, blanks around a separator left out, the cursor at a
// segment's end belonging to it. The word lies on one line, so a segment's
// range is the word's start plus the UTF-16 length of the text before it.
sysml_resolution::syntax::CursorWord segment_under_cursor(const sysml_resolution::syntax::CursorWord& word,
                                                          std::uint32_t character) {
  // Segment columns are computed by adding to the start column, which holds only on a single line;
  // a word spanning lines, or one without a token kind, is returned whole.
  if (!word.token_kind || word.range.start_line != word.range.end_line) return word;
  const std::string_view text = word.text;
  struct Piece {
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Piece> pieces;
  std::size_t begin = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A backslash inside quotes takes the next byte with it, so an escaped quote does not end
      // the quoted name and expose its dots and colons as separators.
      if (c == '\\' && i + 1 < text.size()) {
        ++i;
      } else if (c == '\'') {
        quoted = false;
      }
      continue;
    }
    if (c == '\'') {
      quoted = true;
    } else if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      // For `Craft::go` this records bytes 0 to 5, and the next piece begins at 7. The extra
      // increment steps over the second colon.
      pieces.push_back({begin, i});
      begin = i + 2;
      ++i;
    } else if (c == '.') {
      pieces.push_back({begin, i});
      begin = i + 1;
    }
  }
  pieces.push_back({begin, text.size()});
  // A single piece means there was no separator, so the word keeps its own text and range.
  if (pieces.size() < 2) return word;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (const Piece& piece : pieces) {
    std::size_t from = piece.begin;
    std::size_t to = piece.end;
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    // A piece with nothing but blanks, as after a trailing "::", can never be the segment.
    if (from == to) continue;
    // Byte offsets become UTF-16 columns here. If `Craft::go` starts at column 10, `go` covers 10
    // + 7 = 17 to 19.
    const std::uint32_t start = word.range.start_character + ls::utf16_length(text.substr(0, from));
    const std::uint32_t end = start + ls::utf16_length(text.substr(from, to - from));
    // Both ends are inclusive. In the same example `Craft` covers 10 to 15, so column 16, between
    // the two colons, matches no piece and the whole word is returned after the loop.
    if (character < start || character > end) continue;
    sysml_resolution::syntax::CursorWord segment = word;
    segment.range.start_character = start;
    segment.range.end_character = end;
    segment.text = std::string(text.substr(from, to - from));
    return segment;
  }
  return word;
}

// A request without session state, without a usable position or without a hover is answered by a
// successful `null`, not by an error.
FeatureAnswer hover(const FeatureRequest& request) {
  const json params = feature_json::params_of(request);
  // The object and `contains` tests must come before the indexing, since reading an absent key of
  // a const JSON object is undefined. Negative and fractional numbers give no value, nor does one
  // above UINT32_MAX such as 4294967296.
  const auto field = [&](const char* key) -> std::optional<std::uint32_t> {
    if (!params.is_object() || !params.contains("position")) return std::nullopt;
    const json& position = params["position"];
    if (!position.is_object() || !position.contains(key) || !position[key].is_number_unsigned()) return std::nullopt;
    const auto value = position[key].get<std::uint64_t>();
    return value > UINT32_MAX ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
  };
  const auto line = field("line");
  const auto character = field("character");
  if (!request.state || !line || !character) return FeatureAnswer::of(RequestOutcome::ok("null"));
  const auto answer = hover_text(*request.state, request.document_uri, *line, *character);
  if (!answer) return FeatureAnswer::of(RequestOutcome::ok("null"));
  const ordered_json out = {{"contents", {{"kind", "markdown"}, {"value", answer->markdown}}},
                            {"range", feature_json::range_json(answer->range)}};
  return FeatureAnswer::of(RequestOutcome::ok(out.dump()));
}

}  // namespace hover_detail

std::optional<HoverAnswer> hover_text(const session::SessionState& state, std::string_view uri, std::uint32_t line,
                                      std::uint32_t character) {
  namespace ls = language_service;
  namespace pub = sysml_query;
  const auto [key, entry] = hover_detail::request_document(state, uri);
  // The name is read from the parsed source, so a document without one has no hover.
  if (entry == nullptr || !entry->parsed) return std::nullopt;
  const auto written = sysml_resolution::syntax::qualified_name_at(*entry->parsed, line, character);
  // This is the last exit without an answer: once a name is found, some section is always
  // produced, if only the unresolved notice.
  if (!written) return std::nullopt;
  // The segment under the cursor is what the hover explains and marks.
  const auto word = hover_detail::segment_under_cursor(*written, character);
  const std::string_view name = word.text;

  const auto phase = state.publication.state();
  std::optional<ls::HoverDocument> document;
  // A stale publication still answers, so hovers keep working while a newer one is pending.
  if (phase != pub::PublicationSessionState::Current && phase != pub::PublicationSessionState::Stale) {
    document = ls::status_hover_section(ls::HoverStatus::Loading, "workspace semantics", name,
                                        hover_detail::kLoadingDetail);
  }
  const auto& publication = state.publication.publication();
  if (!document && publication) {
    if (const auto named = hover_detail::publication_uri(*publication, key, *entry)) {
      // A unit literal is looked up first; the reference details are asked for only when there is
      // none at the cursor.
      if (const auto literal = pub::publication_unit_literal_at(*publication, *named, line, character)) {
        document = ls::unit_literal_hover(publication.get(), *literal);
      } else {
        const auto details = pub::publication_reference_details_at(*publication, *named, line, character);
        document = ls::reference_explanation(*publication, details, name, *named, line, character);
        // The recovered notice needs three things: no explanation, no reference at the cursor, and
        // a parse error covering it. A reference that was found but not explained falls through to
        // the steps below.
        if (!document && details.state == pub::ReferenceState::None &&
            hover_detail::in_recovered_text(*entry->parsed, line, character)) {
          document = ls::status_hover_section(ls::HoverStatus::Recovered, "semantic result", name,
                                              hover_detail::kRecoveredDetail);
        }
      }
    }
  }
  // This is also reached when there is no publication or the document is not part of it, so
  // keywords are explained without semantics.
  if (!document) {
    if (const auto doc = ls::keyword_hover_doc(name)) {
      ls::HoverDocument keyword;
      ls::hover_section::Keyword section{std::string(name), std::string(doc->description), std::nullopt};
      if (doc->syntax) section.syntax = std::string(*doc->syntax);
      keyword.sections.emplace_back(std::move(section));
      document = std::move(keyword);
    }
  }
  // This last fallback guarantees that `document` holds a value when it is rendered below.
  if (!document) {
    document = ls::status_hover_section(ls::HoverStatus::Unresolved, "reference", name,
                                        hover_detail::kUnresolvedDetail);
  }
  // The range is that of the segment, so the editor marks `go` alone in `Craft::go`.
  return HoverAnswer{ls::render_hover_markdown(*document), word.range};
}

void add_hover_feature(lsp_runtime::FeatureTable& table) { table.features["textDocument/hover"] = hover_detail::hover; }

}  // namespace velmar::lsp_server::features
