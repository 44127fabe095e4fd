/*
 * Answers the editor requests that need only a document's syntax: semantic tokens, folding,
 * outline, formatting and selection ranges. A handler passes a callback to with_parse, which has
 * document_parse find the open document and a parse of its current text, then either runs the
 * callback or answers null or a refusal itself. The callbacks turn the parse into protocol JSON
 * and return it as dumped text. Between requests the code here keeps nothing but two process-wide
 * token counters. The last two functions register these handlers and gather them with the other
 * features into one shared table.
 */
#include "velmar/lsp_server/features/syntax_features.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <span>
#include <utility>
#include <vector>

#include "velmar/common/log.hpp"
#include "velmar/lsp_server/features/completion_feature.hpp"
#include "velmar/lsp_server/features/code_actions.hpp"
#include "velmar/lsp_server/features/hover_feature.hpp"
#include "velmar/lsp_server/features/navigation_features.hpp"
#include "velmar/lsp_server/features/type_hierarchy.hpp"
#include "velmar/lsp_server/features/workspace_symbols.hpp"
#include "velmar/lsp_server/language_service/format.hpp"
#include "velmar/lsp_server/language_service/outline.hpp"
#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/lsp_server/semantic_tokens/semantic_tokens.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_query/editor_queries.hpp"
#include "velmar/sysml_query/syntax_authority.hpp"
#include "feature_json.hpp"

namespace velmar::lsp_server::features {
namespace {

using lsp_runtime::FeatureAnswer;
using lsp_runtime::FeatureRequest;
using feature_json::params_of;
using lsp_runtime::RequestOutcome;
using nlohmann::json;
using sysml_resolution::syntax::ParsedSource;

// Sent with the content-modified code, which tells a client that the document was in flux rather
// than that its request was malformed.
constexpr std::string_view kSyntaxPending = "Source syntax is being updated";

// The text a parse of `text` reads: one leading byte-order mark is
// skipped, as the batch reader skips it.
std::string_view parsed_text_of(std::string_view text) {
  // The UTF-8 form of U+FEFF, three bytes long. The result is a view into `text`, so the caller's
  // buffer must outlive it: a 10-byte text with the mark gives a 7-byte view, one without it comes
  // back whole.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

// The document a request names and its parse: none for an unknown URI
// (the answer is null). The session's parse of the newest text when it
// has one; else the syntax authority's, which waits for the parse a build
// is making of that text, or makes it (a parse takes milliseconds): the
// request answers for the text it names instead of refusing while a parse
// runs. Without an authority (a state made by hand) the refusal.
struct DocumentParse {
  // Points into the session's document map, so it holds only while the request's state does. It is
  // set as soon as the document is found, even when a refusal follows.
  const session::EditorDocument* entry = nullptr;
  // Null for an unknown document and for a refusal; otherwise it points at the session's parse or
  // at the one `made` owns.
  const ParsedSource* parse = nullptr;
  // Keeps a parse from the syntax authority alive as long as this struct. Empty when the session's
  // own parse is used, because the document entry owns that one.
  sysml_resolution::syntax::SharedParsedSource made;
  // Set only when the document is known but no parse of its text could be had, which keeps that
  // case apart from an unknown document.
  std::optional<RequestOutcome> refusal;
};

// The early returns leave `out` empty for a missing state, a URI that does not parse and a
// document that is not in the map; with_parse turns each of these into null.
DocumentParse document_parse(const FeatureRequest& request) {
  DocumentParse out;
  if (!request.state) return out;
  const auto uri = sysml_source::Url::try_parse(std::string(request.document_uri));
  if (!uri) return out;
  const auto& documents = *request.state->editor_documents;
  const auto found = documents.find(session::document_key(*uri));
  if (found == documents.end()) return out;
  out.entry = &found->second;
  const auto& parsed = found->second.parsed;
  // The stored parse can lag behind the text, so the two are compared by content. The mark is cut
  // from the document's side because the parse's text lacks it; without that a file with a mark
  // would never match and would go to the authority on each request.
  if (parsed && parsed->text() == parsed_text_of(found->second.document.text())) {
    out.parse = parsed.get();
    return out;
  }
  const auto& builder = request.state->builder;
  if (builder && builder->syntax_authority()) {
    // The shared pointer goes into `out` before its raw pointer is taken, so the tree outlives
    // this function. Returning the struct by value leaves the tree where it is, and `parse` stays
    // valid.
    out.made = builder->syntax_authority()->parse_source_record(found->second.document);
    if (out.made) {
      out.parse = out.made.get();
      return out;
    }
  }
  // Reached when there is no builder or no authority, and also when the authority gave no parse.
  out.refusal = RequestOutcome::failure(lsp_runtime::content_modified_code, std::string(kSyntaxPending));
  return out;
}

// Runs `answer` on the document's parse, or answers null / the refusal.
template <class Answer>
FeatureAnswer with_parse(const FeatureRequest& request, Answer&& answer) {
  // `found` lives until the callback returns, so the references given to `answer` are good for
  // that call only. A callback must copy what it needs into its answer.
  DocumentParse found = document_parse(request);
  // Tested before the null check: a refusal leaves `parse` null too, and would otherwise go out as
  // a plain null.
  if (found.refusal) return FeatureAnswer::of(std::move(*found.refusal));
  if (found.parse == nullptr) return FeatureAnswer::of(RequestOutcome::ok("null"));
  return answer(*found.entry, *found.parse);
}

// Lines and characters are copied unchanged, so a TextRange must already count in the units the
// client expects.
json range_json(const sysml_resolution::syntax::TextRange& range) {
  return {{"start", {{"line", range.start_line}, {"character", range.start_character}}},
          {"end", {{"line", range.end_line}, {"character", range.end_character}}}};
}

// Recurses through the children, so one call on a top-level symbol gives its whole subtree. A
// symbol without children gets no `children` key instead of an empty array.
json symbol_json(const language_service::SymbolRecord& symbol) {
  json out = {{"name", symbol.name},
              {"detail", std::string(language_service::outline_kind_detail(symbol.kind))},
              {"kind", language_service::outline_symbol_kind(symbol.kind)},
              {"range", range_json(symbol.range)},
              {"selectionRange", range_json(symbol.selection_range)}};
  if (!symbol.children.empty()) {
    json children = json::array();
    for (const auto& child : symbol.children) children.push_back(symbol_json(child));
    out["children"] = std::move(children);
  }
  return out;
}

FeatureAnswer tokens_answer(semantic_tokens::SemanticTokensOutput output) {
  FeatureAnswer answer = FeatureAnswer::of(RequestOutcome::ok(json{{"data", std::move(output.data)}}.dump()));
  // The log lines travel beside the JSON result, not inside it.
  answer.debug_lines = std::move(output.log);
  return answer;
}

// The semantic-token requests answered since the process started.
std::atomic<std::uint64_t> full_token_requests{0};
// Atomic, so that requests answered on different threads lose no count.
std::atomic<std::uint64_t> range_token_requests{0};

// A semantic-token answer, counted, and its event in the performance log
// (`range` for a range request).
FeatureAnswer counted_tokens_answer(const FeatureRequest& request, semantic_tokens::SemanticTokensOutput output,
                                    std::chrono::steady_clock::time_point started,
                                    const semantic_tokens::ProtocolRange* range) {
  // Read before the logging below, so the time spent writing the event is not measured.
  const auto elapsed = feature_json::elapsed_ms(started);
  // fetch_add returns the old value, so the first request is number 1. Counting happens whether or
  // not performance logging is on; requests that end in null or a refusal never get here and are
  // not counted.
  const std::uint64_t count = (range ? range_token_requests : full_token_requests).fetch_add(1) + 1;
  if (request.config.perf_logging_enabled) {
    const std::string uri = feature_json::normalised_uri_text(request.document_uri);
    if (range) {
      // The protocol packs a token into five integers, so 15 entries in `data` are 3 tokens.
      common::log_info(feature_json::kFeaturesLogTarget,
                       "semantic tokens range request completed event=feature:semanticTokensRange uri={} start_line={} "
                       "end_line={} token_count={} log_count={} elapsed_ms={} request_count={}",
                       uri, range->start_line, range->end_line, output.data.size() / 5, output.log.size(), elapsed,
                       count);
    } else {
      common::log_info(feature_json::kFeaturesLogTarget,
                       "semantic tokens full request completed event=feature:semanticTokensFull uri={} token_count={} "
                       "log_count={} elapsed_ms={} request_count={}",
                       uri, output.data.size() / 5, output.log.size(), elapsed, count);
    }
  }
  // The move comes last because the log calls above still read the sizes of `data` and `log`.
  return tokens_answer(std::move(output));
}

FeatureAnswer semantic_tokens_full(const FeatureRequest& request) {
  // Started before with_parse, so the reported time includes any wait for a parse.
  const auto started = std::chrono::steady_clock::now();
  return with_parse(request, [&](const session::EditorDocument&, const ParsedSource& parse) {
    // The syntax ranges and the text below come from the same parse. Ranges taken from another
    // version of the text would colour the wrong characters.
    const auto ranges = semantic_tokens::syntax_ranges_of(parse);
    return counted_tokens_answer(
        request, semantic_tokens::semantic_tokens_for_text(parse.text(), &ranges, request.config.semantic_tokens_debug),
        started, nullptr);
  });
}

// Walks params, "range", `end`, `field` one key at a time: with "end" and "line" it reads
// params["range"]["end"]["line"]. A missing step, or a value that is not an unsigned number, gives
// 0.
std::uint32_t position_field(const json& params, const char* end, const char* field) {
  const json* at = &params;
  for (const char* key : {"range", end, field}) {
    // The key must be known to exist before the read below, since operator[] on a const json has
    // no defined result for an absent key.
    if (!at->is_object() || !at->contains(key)) return 0;
    at = &(*at)[key];
  }
  return at->is_number_unsigned() ? at->get<std::uint32_t>() : 0;
}

FeatureAnswer semantic_tokens_range(const FeatureRequest& request) {
  const json params = params_of(request);
  const semantic_tokens::ProtocolRange range{position_field(params, "start", "line"),
                                             position_field(params, "start", "character"),
                                             position_field(params, "end", "line"),
                                             position_field(params, "end", "character")};
  const auto started = std::chrono::steady_clock::now();
  return with_parse(request, [&](const session::EditorDocument&, const ParsedSource& parse) {
    const auto ranges = semantic_tokens::syntax_ranges_of(parse);
    // The non-null `&range` is what selects the range counter and the range event.
    return counted_tokens_answer(request,
                                 semantic_tokens::semantic_tokens_for_range(parse.text(), range, &ranges,
                                                                            request.config.semantic_tokens_debug),
                                 started, &range);
  });
}

FeatureAnswer folding_ranges(const FeatureRequest& request) {
  return with_parse(request, [](const session::EditorDocument&, const ParsedSource& parse) {
    json out = json::array();
    for (const auto& fold : language_service::folding_ranges_from_syntax(parse)) {
      json item = {{"startLine", fold.start_line}, {"endLine", fold.end_line}};
      // The kind is optional in the protocol, so a fold without one leaves the key out.
      if (fold.kind) item["kind"] = std::string(sysml_resolution::syntax::folding_kind_name(*fold.kind));
      out.push_back(std::move(item));
    }
    return FeatureAnswer::of(RequestOutcome::ok(out.dump()));
  });
}

FeatureAnswer document_symbols(const FeatureRequest& request) {
  return with_parse(request, [](const session::EditorDocument&, const ParsedSource& parse) {
    json out = json::array();
    // The loop covers the top-level symbols; symbol_json adds what is nested in them.
    for (const auto& symbol : language_service::syntax_outline_for_symbols(parse)) out.push_back(symbol_json(symbol));
    return FeatureAnswer::of(RequestOutcome::ok(out.dump()));
  });
}

FeatureAnswer format_document(const FeatureRequest& request) {
  const json params = params_of(request);
  language_service::FormattingOptions options;
  // Options that are missing or of the wrong type leave the defaults of FormattingOptions in
  // place, and each of the two is judged on its own.
  if (const json* given = params.is_object() && params.contains("options") ? &params["options"] : nullptr) {
    if (given->contains("tabSize") && (*given)["tabSize"].is_number_unsigned()) {
      options.tab_size = (*given)["tabSize"].get<std::uint32_t>();
    }
    if (given->contains("insertSpaces") && (*given)["insertSpaces"].is_boolean()) {
      options.insert_spaces = (*given)["insertSpaces"].get<bool>();
    }
  }
  return with_parse(request, [&](const session::EditorDocument& entry, const ParsedSource& parse) {
    auto edit = language_service::format_edits(parse, options);
    // No edit is answered as an empty list, which the client applies as no change, unlike the null
    // for an unknown document.
    if (!edit) return FeatureAnswer::of(RequestOutcome::ok("[]"));
    // A byte-order mark the parse skipped stays where it was: the edit
    // replaces the whole text, the mark included.
    const std::string_view stored = entry.document.text();
    // The sizes differ only when a mark was cut off. format_edits was given just the parse, which
    // lacks the mark, so both the new text and the end position are redone against the stored
    // text.
    if (parsed_text_of(stored).size() != stored.size()) {
      edit->new_text.insert(0, stored.substr(0, stored.size() - parsed_text_of(stored).size()));
      edit->end = language_service::text_end_position(stored);
    }
    // The stored text has LF line ends; the client's keeps its own.
    if (entry.editor_text) {
      // The ending is taken from the client's own text, because the stored text no longer shows
      // it. A CRLF document thus gets CRLF back; without this step each line of it would change.
      const std::string_view ending = language_service::document_line_ending(*entry.editor_text);
      if (ending != "\n") edit->new_text = language_service::with_line_ending(edit->new_text, ending);
    }
    // A single edit from 0:0 to the end of the old text, so the new text replaces everything.
    const json out = json::array({{{"range",
                                    {{"start", {{"line", 0}, {"character", 0}}},
                                     {"end", {{"line", edit->end.line}, {"character", edit->end.character}}}}},
                                   {"newText", edit->new_text}}});
    return FeatureAnswer::of(RequestOutcome::ok(out.dump()));
  });
}

// The ranges a selection grows through from a position: the name there,
// its line (without the line end), the whole text; a range equal to the
// one before it is left out.
std::vector<sysml_resolution::syntax::TextRange> selection_chain(const ParsedSource& parse, std::uint32_t line,
                                                                 std::uint32_t character) {
  using sysml_resolution::syntax::TextRange;
  // Ordered from innermost to outermost; selection_ranges relies on that order when it nests them.
  std::vector<TextRange> chain;
  const auto push = [&](const TextRange& range) {
    // Comparing with the last range is enough because equal ranges can only be neighbours in a
    // growing chain. In a one-line text "ab" with the name "ab", all three ranges are equal and
    // one remains.
    if (chain.empty() || chain.back() != range) chain.push_back(range);
  };
  if (const auto word = sysml_resolution::syntax::qualified_name_at(parse, line, character)) {
    push(word->range);
  }
  const auto& index = parse.line_index();
  std::optional<sysml_resolution::syntax::EditorPosition> line_end;
  // The check keeps a line past the end of the text from indexing outside line_starts.
  if (line < index.line_starts.size()) {
    const std::uint64_t end = line + 1 < index.line_starts.size() ? index.line_starts[line + 1] - 1 : index.text_len;
    // The offset counts bytes, so it has to be converted to a character position before it can go
    // into a range.
    line_end = sysml_resolution::syntax::position_of_offset(index, end);
  }
  push(line_end ? TextRange{line, 0, line, line_end->character} : TextRange{line, 0, line, 0});
  const auto text_end = sysml_resolution::syntax::position_of_offset(index, parse.text().size());
  push(TextRange{0, 0, text_end ? text_end->line : 0, text_end ? text_end->character : 0});
  return chain;
}

FeatureAnswer selection_ranges(const FeatureRequest& request) {
  const json params = params_of(request);
  return with_parse(request, [&](const session::EditorDocument&, const ParsedSource& parse) {
    json out = json::array();
    const json* positions = params.is_object() && params.contains("positions") ? &params["positions"] : nullptr;
    // Without a positions array there is nothing to answer for, and the result is an empty list.
    if (positions == nullptr || !positions->is_array()) return FeatureAnswer::of(RequestOutcome::ok(out.dump()));
    for (const json& position : *positions) {
      const auto field = [&](const char* key) -> std::uint32_t {
        // A malformed position reads as 0 instead of being skipped, because the client matches
        // results to positions by index.
        if (!position.is_object() || !position.contains(key) || !position[key].is_number_unsigned()) return 0;
        const auto value = position[key].get<std::uint64_t>();
        // Clamped, not cut to 32 bits: 4294967296 would otherwise wrap to 0 and select on the
        // first line.
        return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
      };
      const auto chain = selection_chain(parse, field("line"), field("character"));
      json nested;
      // Runs from the outermost range inwards, so each item can take the one built before it as
      // its parent. A chain of name, line, text becomes name with parent line with parent text;
      // the text has no parent because `nested` is still null at that point.
      for (auto range = chain.rbegin(); range != chain.rend(); ++range) {
        json item = {{"range", range_json(*range)}};
        if (!nested.is_null()) item["parent"] = std::move(nested);
        nested = std::move(item);
      }
      out.push_back(std::move(nested));
    }
    return FeatureAnswer::of(RequestOutcome::ok(out.dump()));
  });
}

}  // namespace

// The keys are the protocol's method names and must match them exactly. Assigning to a key that is
// already there replaces its handler.
void add_syntax_features(lsp_runtime::FeatureTable& table) {
  table.features["textDocument/semanticTokens/full"] = semantic_tokens_full;
  table.features["textDocument/semanticTokens/range"] = semantic_tokens_range;
  table.features["textDocument/foldingRange"] = folding_ranges;
  table.features["textDocument/documentSymbol"] = document_symbols;
  table.features["textDocument/formatting"] = format_document;
  table.features["textDocument/selectionRange"] = selection_ranges;
}

std::shared_ptr<const lsp_runtime::FeatureTable> editor_feature_table() {
  // Filled while this function alone holds it, then returned as a pointer to const, so holders
  // share one table that they cannot change through it.
  auto table = std::make_shared<lsp_runtime::FeatureTable>();
  add_syntax_features(*table);
  add_navigation_features(*table);
  add_workspace_symbol_feature(*table);
  add_type_hierarchy_features(*table);
  add_hover_feature(*table);
  add_completion_feature(*table);
  add_code_action_feature(*table);
  return table;
}

}  // namespace velmar::lsp_server::features
