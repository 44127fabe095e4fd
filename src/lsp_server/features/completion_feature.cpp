/*
 * Answers completion requests and resolves single items later. completion_response reads the
 * context and the replaced range from the editor's text but queries the model at the position
 * mapped back to the published text. Snippets, keywords, visible members and auto-imports go into
 * one candidate list that is ranked, freed of duplicates, ordered and cut, and only then do kept
 * members get their texts. completion_list_json writes the list and stores in each auto-import
 * item the version, opening and model digest it was made for. resolve_import_completion compares
 * these with the present state, answers "content modified" on a difference and otherwise plans the
 * import's edits.
 */
#include "velmar/lsp_server/features/completion_feature.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <span>
#include <utility>

#include "velmar/common/json_value.hpp"
#include "velmar/common/unicode_case.hpp"
#include "velmar/lsp_server/features/records.hpp"
#include "velmar/lsp_server/language_service/hover.hpp"
#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_query/model_queries.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_query/navigation.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/metaclass.hpp"
#include "feature_json.hpp"
#include "published_document.hpp"
#include "service_document.hpp"

namespace velmar::lsp_server::features {
// A named namespace: the server's sources may be compiled together.
namespace completion_feature_detail {

namespace ls = language_service;
namespace pub = sysml_query;
namespace model = sysml_query;
using ls::CompletionCandidate;
using ls::CompletionContextKind;
using ls::CompletionEntry;
using lsp_runtime::FeatureAnswer;
using lsp_runtime::FeatureRequest;
using lsp_runtime::RequestOutcome;
using nlohmann::json;
using nlohmann::ordered_json;

// The cursor on its line: a character past the line's end is that end;
// none for a line past the last.
std::optional<ls::TextPosition> clamp_position(std::string_view text, std::uint32_t line, std::uint32_t character) {
  // Column 0 exists on every line, so this tests the line alone.
  if (!ls::position_to_byte_offset(text, line, 0)) return std::nullopt;
  // Columns count UTF-16 units, as in the protocol: on a line of 4 units, character 9 becomes 4.
  std::uint32_t at = std::min(character, ls::utf16_length(ls::line_text(text, line)));
  // Inside a surrogate pair: before it.
  if (at > 0 && !ls::position_to_byte_offset(text, line, at)) --at;
  return ls::TextPosition{line, at};
}

// The member candidates of the request.
// The members are kept in `kept`; each candidate names its own by
// position, and its documentation is written once the list is cut.
void member_candidates(const pub::SemanticPublication& publication, std::string_view document_uri,
                       ls::TextPosition at, const ls::CompletionContext& context,
                       const std::optional<std::string>& own_document, const sysml_resolution::syntax::TextRange& range,
                       std::vector<pub::VisibleMember>& kept, std::vector<CompletionCandidate>& out) {
  // Two texts meet in this function: `at` is a position in the published text and serves the
  // query, while `range` lies in the editor's text and serves the edit. They must not be swapped.
  if (context.kind == CompletionContextKind::AfterWord) return;
  std::optional<std::string> qualifier;
  // In other contexts the qualifier stays empty and names are looked up from the cursor's scope.
  if (context.kind == CompletionContextKind::TypedDeclaration || context.kind == CompletionContextKind::QualifiedName ||
      context.kind == CompletionContextKind::MemberAccess) {
    qualifier = context.qualifier;
  }
  // With nothing typed, these places would list every visible name, so at least one character is
  // needed. After a qualifier or a dot an empty prefix is fine.
  if (context.prefix.empty() && (context.kind == CompletionContextKind::LineStart ||
                                 context.kind == CompletionContextKind::AfterBrace ||
                                 context.kind == CompletionContextKind::Other)) {
    return;
  }
  // "Pkg::" becomes "Pkg". A bare "::" leaves nothing, and the lookup is then made without a
  // qualifier rather than with an empty one.
  if (qualifier) {
    while (!qualifier->empty() && qualifier->back() == ':') qualifier->pop_back();
    if (qualifier->empty()) qualifier.reset();
  }
  auto members = pub::publication_visible_members_at(publication, document_uri, at.line, at.character,
                                                     qualifier ? std::optional<std::string_view>(*qualifier)
                                                               : std::nullopt);
  // Without members the request still answers with the other candidates.
  if (!members) return;
  // The sort puts equal ranks side by side, which the erase below needs, and being stable it keeps
  // the query's order among them. The first member found for a rank is thus the one that stays.
  std::stable_sort(members->begin(), members->end(), [](const pub::VisibleMember& a, const pub::VisibleMember& b) {
    return pub::visible_member_rank(a) < pub::visible_member_rank(b);
  });
  members->erase(std::unique(members->begin(), members->end(),
                             [](const pub::VisibleMember& a, const pub::VisibleMember& b) {
                               return pub::visible_member_rank(a) == pub::visible_member_rank(b);
                             }),
                 members->end());
  // Lowered once, ahead of the loop. The match is a case-blind search anywhere in the name, so
  // "eng" finds "PowerEngine".
  const std::string prefix = common::unicode_lower(context.prefix);
  for (const pub::VisibleMember& member : *members) {
    const std::string_view name = pub::visible_member_name(member);
    if (!prefix.empty() && common::unicode_lower(name).find(prefix) == std::string::npos) continue;
    std::int32_t tier = ls::kMemberTier;
    // The qualifier is tested first: a qualified member gets that tier even if it is declared in
    // this document. While `own_document` is empty, no member gets the document tier.
    if (qualifier) {
      tier = ls::kQualifiedMemberTier;
    } else if (own_document && pub::visible_member_document(member) == *own_document) {
      tier = ls::kDocumentMemberTier;
    }
    const sysml_source::MetaclassKind metaclass = pub::visible_member_declaration(member);
    const std::string keyword(ls::declaration_keyword_of_kind(metaclass));
    // What ranking, duplicate removal and ordering read; the label, its
    // copies and the label details' detail are written for the items kept
    // (`member_texts`).
    CompletionCandidate candidate;
    candidate.sort_label = std::string(name);
    CompletionEntry& entry = candidate.entry;
    entry.detail = keyword;
    entry.range = range;
    // The index is taken before the push, so it names the element about to be added. `kept` must
    // not be reordered or shortened until member_texts has run, or items would show another
    // member's texts.
    entry.member = static_cast<std::uint32_t>(kept.size());
    kept.push_back(member);
    const auto owner = pub::visible_member_owner_name(member);
    // The detail is left empty for member_texts to fill. Without an owner, the member's document
    // stands in as the description.
    entry.label_details = ls::CompletionLabelDetails{
        std::nullopt, std::string(owner ? *owner : pub::visible_member_document(member))};
    entry.preselect = false;
    entry.deprecated = false;
    entry.item_kind = ls::candidate_kind_of_metaclass(metaclass);
    candidate.tier = tier;
    candidate.metaclass = metaclass;
    out.push_back(std::move(candidate));
  }
}

// Counts the plans started by resolving an item, including those that end without edits. Offering
// items in a list does not count.
std::atomic<std::uint64_t> import_plans{0};

// The editor interval an auto-import item is offered in: the document open
// with a version, outside the library roots.
std::optional<CompletionImportIdentity> import_identity_of(const session::SessionState& state, std::string_view uri,
                                                           const std::string& key,
                                                           const pub::SemanticPublication& publication) {
  // A none from here means that the request offers no auto-import items at all.
  const auto parsed = sysml_source::Url::try_parse(uri);
  if (!parsed) return std::nullopt;
  const sysml_source::Url normalised = sysml_source::normalize_file_uri(*parsed);
  if (session::uri_under_roots(normalised, state.library_roots)) return std::nullopt;
  const auto found = state.editor_documents->find(key);
  // Both the interval and its version are required, as the resolve later compares the two.
  if (found == state.editor_documents->end() || !found->second.interval || !found->second.interval->version) {
    return std::nullopt;
  }
  // Each part catches a different change: the version an edit, the interval id a close and reopen
  // that may start again at the same version, and the digest a new model over unchanged text.
  CompletionImportIdentity identity;
  identity.uri = normalised.as_str();
  identity.version = *found->second.interval->version;
  identity.open_interval = found->second.interval->id;
  sysml_source::fmt_digest(pub::publication_digest(publication), identity.model_digest);
  return identity;
}

// The auto-import candidates of the request: the elements an import would
// bring into scope for the typed name, tested but not planned; false when
// the search stopped before it examined every candidate.
bool import_candidates(const pub::SemanticPublication& publication, std::string_view document_uri,
                       const ls::CompletionContext& context, const sysml_resolution::syntax::TextRange& range,
                       std::vector<CompletionCandidate>& out) {
  std::span<const std::uint8_t> kinds;
  if (context.kind == CompletionContextKind::TypedDeclaration) {
    // True here means that nothing was left out: contexts in which imports are not offered must
    // not mark the list as incomplete.
    if (context.qualifier) return true;
    kinds = context.allowed_kinds;
  } else if (context.kind != CompletionContextKind::AfterBrace && context.kind != CompletionContextKind::Other) {
    return true;
  }
  // The search is made at the start of the typed name, not at the cursor. `kinds` is filled only
  // for a typed declaration and borrows its data from the context.
  const auto found = model::completion_import_candidates(publication, document_uri, range.start_line,
                                                         range.start_character, context.prefix, kinds);
  // Statuses 0 and 1 both bring usable candidates, but only 0 counts as a full search in the
  // return value below. With other statuses no item is added and the list is not marked.
  if (found.status != 0 && found.status != 1) return true;
  // The first candidate whose reference differs from the replaced range ends the loop. With a name
  // on characters 5 to 11 and the cursor at 8, the range ends at 8 and the reference at 11.
  for (const model::ImportPlanCandidate& target : found.candidates) {
    // The item replaces the typed name, which ends at the cursor: not
    // offered with the cursor inside a name.
    if (target.reference != range) return true;
    auto identity = pub::publication_element_identity(publication, target.candidate);
    auto qualified = pub::publication_element_effective_qualified_name(publication, target.candidate);
    auto segment = pub::publication_element_path_segment(publication, target.candidate);
    // Without an identity the resolve could not find the element again, and without the two names
    // there is nothing to show or insert.
    if (!identity || !qualified || !segment) continue;
    const auto declared = pub::publication_element_declared_name(publication, target.candidate);
    const std::string keyword(ls::declaration_keyword_of_kind(target.target_metaclass));
    CompletionCandidate candidate;
    CompletionEntry& entry = candidate.entry;
    // The declared name is shown, while the path segment is what gets inserted. The segment is
    // copied here as a fallback, so this must stay ahead of the move into new_text; `qualified` is
    // likewise read for the detail before it is moved.
    entry.label = declared ? std::string(*declared) : *segment;
    candidate.sort_label = entry.label;
    entry.detail = keyword + " \u2014 import " + *qualified;
    entry.filter_text = entry.label;
    entry.new_text = std::move(*segment);
    entry.range = target.reference;
    // Also makes completion_list_json write the item's "data", the object that holds the import
    // identity. Without it the item could not be resolved to its edits.
    entry.resolve_detail = entry.detail;
    entry.import_target = std::move(*identity);
    entry.import_position = target.reference.start();
    entry.label_details = ls::CompletionLabelDetails{" (auto import)", std::move(*qualified)};
    entry.preselect = false;
    entry.deprecated = false;
    entry.item_kind = ls::candidate_kind_of_metaclass(target.target_metaclass);
    // Subtracting the flag puts library elements in a tier of their own, one below the other
    // auto-imports.
    candidate.tier = ls::kAutoImportTier - target.library_flag;
    candidate.metaclass = target.target_metaclass;
    out.push_back(std::move(candidate));
  }
  return found.status == 0;
}

// The texts of a kept member's item: its label and the copies of it, the
// keyword again for the resolve, the label details' detail and the
// documentation.
void member_texts(const pub::VisibleMember& member, CompletionEntry& entry) {
  // The label comes first, as the filter text, the inserted text and the documentation are all
  // built from it.
  entry.label = std::string(pub::visible_member_name(member));
  entry.filter_text = entry.label;
  entry.new_text = entry.label;
  entry.resolve_detail = entry.detail;
  const sysml_source::MetaclassKind metaclass = pub::visible_member_declaration(member);
  const std::string_view kind =
      metaclass < sysml_source::kMetaclassCount ? sysml_source::kind_name(metaclass) : std::string_view();
  if (entry.label_details) {
    std::string detail = entry.detail.value_or(std::string());
    detail += " - ";
    detail += kind;
    entry.label_details->detail = std::move(detail);
  }
  entry.documentation =
      "**" + entry.label + "**\n\nQualified name: `" + pub::visible_member_qualified_name(member) + "`";
  // Only a text with a code fence is flagged, although the documentation uses other markdown too.
  entry.markdown = entry.documentation->find("```") != std::string::npos;
  // With this set, the list leaves the documentation field out and carries the text in "data"
  // instead, from where the resolve copies it into the item.
  entry.resolve_documentation = entry.documentation;
}

// A JSON string: a text with nothing to escape is copied whole, the same
// bytes as the escaping writer gives.
void append_text(std::string& out, std::string_view text) {
  // The cast matters where char is signed: bytes of UTF-8 sequences would be negative and count as
  // control characters. With it they pass as plain and are copied unchanged.
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
  if (!plain) {
    common::append_json_string(out, text);
    return;
  }
  out += '"';
  out.append(text);
  out += '"';
}

std::optional<std::uint32_t> position_field(const json& params, const char* key) {
  if (!params.is_object() || !params.contains("position")) return std::nullopt;
  const json& position = params["position"];
  // operator[] on a const json must not be given a missing key, hence the contains test before
  // each use. Strings, negative and fractional numbers give none.
  if (!position.is_object() || !position.contains(key) || !position[key].is_number_unsigned()) return std::nullopt;
  const auto value = position[key].get<std::uint64_t>();
  // Larger values are refused and not clamped; clamping to the line's end comes later, in
  // clamp_position.
  return value > UINT32_MAX ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
}

FeatureAnswer completion(const FeatureRequest& request) {
  const json params = feature_json::params_of(request);
  const auto line = position_field(params, "line");
  const auto character = position_field(params, "character");
  // A missing or malformed position answers null and no error, the same as a document without a
  // published state.
  if (!request.state || !line || !character) return FeatureAnswer::of(RequestOutcome::ok("null"));
  const CompletionOptions options{request.config.completion_snippet_support,
                                  request.config.completion_import_resolve};
  const auto list = completion_response(*request.state, request.document_uri, *line, *character, options);
  if (!list) return FeatureAnswer::of(RequestOutcome::ok("null"));
  return FeatureAnswer::of(RequestOutcome::ok(completion_list_json(*list)));
}

FeatureAnswer completion_resolve(const FeatureRequest& request) {
  if (!request.state) return FeatureAnswer::of(RequestOutcome::ok("null"));
  // Absent parameters are passed on as the text "null", which parses to a non-object and so
  // resolves to null.
  return FeatureAnswer::of(resolve_import_completion(*request.state, request.params ? *request.params : "null",
                                                     request.token));
}

// The one answer for each staleness check of the resolve. In the protocol this error says that the
// content changed since the request's basis, which differs from a malformed request.
RequestOutcome content_modified() {
  return RequestOutcome::failure(lsp_runtime::content_modified_code, std::string(session::kContentModifiedMessage));
}

// A text edit {range, newText} as the item carries it.
std::optional<std::pair<sysml_resolution::syntax::TextRange, std::string>> text_edit_of(const ordered_json& item) {
  // Accepts just the form with a single "range". An insert-and-replace edit has "insert" and
  // "replace" in its place and gives none, as does an incomplete range.
  const auto edit = item.find("textEdit");
  if (edit == item.end() || !edit->is_object()) return std::nullopt;
  const auto text = edit->find("newText");
  const auto range = edit->find("range");
  if (text == edit->end() || !text->is_string() || range == edit->end() || !range->is_object()) return std::nullopt;
  // Reads one coordinate, such as start.line. A missing point, a value that is not unsigned or one
  // above 32 bits gives none.
  const auto number = [](const ordered_json& at, const char* end, const char* key) -> std::optional<std::uint32_t> {
    const auto point = at.find(end);
    if (point == at.end() || !point->is_object()) return std::nullopt;
    const auto value = point->find(key);
    if (value == point->end() || !value->is_number_unsigned() || value->get<std::uint64_t>() > UINT32_MAX) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  };
  const auto sl = number(*range, "start", "line");
  const auto sc = number(*range, "start", "character");
  const auto el = number(*range, "end", "line");
  const auto ec = number(*range, "end", "character");
  if (!sl || !sc || !el || !ec) return std::nullopt;
  // The four numbers are in the order start line, start character, end line, end character.
  return std::make_pair(sysml_resolution::syntax::TextRange{*sl, *sc, *el, *ec}, text->get<std::string>());
}

}  // namespace completion_feature_detail

std::uint64_t completion_import_plans() noexcept {
  return completion_feature_detail::import_plans.load(std::memory_order_relaxed);
}

lsp_runtime::RequestOutcome resolve_import_completion(const session::SessionState& state, std::string_view item_text,
                                                      const lsp_runtime::CancellationToken& token) {
  namespace model = sysml_query;
  using namespace completion_feature_detail;
  // The ordered form keeps the client's field order when the item is sent back. The last argument
  // turns parse exceptions off; bad text gives a discarded value, which is no object and is
  // answered with null.
  ordered_json item = ordered_json::parse(item_text.begin(), item_text.end(), nullptr, false);
  if (!item.is_object()) return RequestOutcome::ok("null");
  // The identity, read as the completion wrote it.
  const json plain = json::parse(item_text.begin(), item_text.end(), nullptr, false);
  // Remains null for items without an import, such as members. They skip all the checks below and
  // only receive their detail and documentation.
  const json* identity_json = nullptr;
  if (const auto data = plain.find("data"); data != plain.end() && data->is_object()) {
    if (const auto completion = data->find("velmarCompletion"); completion != data->end() && completion->is_object()) {
      if (const auto import = completion->find("import"); import != completion->end()) identity_json = &*import;
    }
  }
  if (identity_json != nullptr) {
    const auto record = read_import_resolve_data(*identity_json);
    const auto* identity = std::get_if<ImportResolveData>(&record);
    // A block that is present but unreadable is the client's error and is kept apart from an
    // identity that is merely out of date.
    if (identity == nullptr) {
      return RequestOutcome::failure(lsp_runtime::invalid_params_code, "Invalid completion import identity");
    }
    // The same opening of the document, the same version, the same model.
    const std::string key = session::document_key(sysml_source::normalize_file_uri(identity->uri));
    const auto entry = state.editor_documents->find(key);
    if (entry == state.editor_documents->end() || !entry->second.interval) return content_modified();
    // The id is compared as text because the list writes it as a quoted decimal.
    if (std::to_string(entry->second.interval->id) != identity->open_interval) return content_modified();
    if (entry->second.interval->version != identity->version) return content_modified();
    const auto& publication = state.publication.publication();
    if (!publication) return content_modified();
    // Formatted by the same function as in import_identity_of, so equal digests give equal
    // strings.
    std::string digest;
    sysml_source::fmt_digest(pub::publication_digest(*publication), digest);
    if (digest != identity->model_digest) return content_modified();
    // The import again, planned once.
    const auto opened = open_service_document(state, key);
    // This also fails while the editor's text differs from the published one, since the edits
    // would then be placed by an older text.
    if (!opened) return content_modified();
    // Kept in a local so that the stratum outlives the planning call, which reads the seed taken
    // from it.
    const auto stratum = state.builder ? state.builder->current_stratum() : nullptr;
    model::ImportPlanOptions options;
    options.seed = stratum ? sysml_resolution::pipeline::stratum_seed(*stratum) : nullptr;
    options.cancellation = &token;
    import_plans.fetch_add(1, std::memory_order_relaxed);
    const auto edits = ls::completion_import_edits(
        opened->document, *opened->parsed, identity->selection.target_token,
        sysml_resolution::syntax::EditorPosition{identity->selection.position.line,
                                                 identity->selection.position.character},
        options);
    // A plan that gives no edits, cancellation included, is reported as a change too; the item is
    // not returned without its import.
    if (!edits) return content_modified();
    // The item replaces the typed name with the element's, as offered.
    const auto edit = text_edit_of(item);
    // The additional edits belong to one particular main edit. If the item would replace another
    // range or insert another text, name and import would no longer fit together.
    if (!edit || edit->first != edits->reference || edit->second != edits->label) return content_modified();
    ordered_json additional = ordered_json::array();
    for (const ls::CodeActionEdit& e : edits->edits) {
      additional.push_back({{"range", feature_json::range_json(e.range)}, {"newText", e.new_text}});
    }
    // Replaces a list the item may already have, so resolving the same item twice does not double
    // the import.
    item["additionalTextEdits"] = std::move(additional);
  }
  // The detail and documentation the data carries, where the item has none.
  const auto data = item.find("data");
  if (data != item.end() && data->is_object()) {
    const auto completion = data->find("velmarCompletion");
    if (completion != data->end() && completion->is_object()) {
      const ordered_json detail = completion->value("detail", ordered_json());
      const ordered_json documentation = completion->value("documentation", ordered_json());
      // Values already on the item win. The list writes null for a missing text, and the is_string
      // tests keep that null from being copied.
      if (!item.contains("detail") && detail.is_string()) item["detail"] = detail;
      if (!item.contains("documentation") && documentation.is_string()) {
        item["documentation"] = {{"kind", "markdown"}, {"value", documentation}};
      }
    }
  }
  return RequestOutcome::ok(item.dump());
}

std::optional<CompletionList> completion_response(const session::SessionState& state, std::string_view uri,
                                                  std::uint32_t line, std::uint32_t character,
                                                  const CompletionOptions& options) {
  namespace ls = language_service;
  namespace pub = sysml_query;
  using namespace completion_feature_detail;
  const auto [key, published] = published_document::request_document(state, uri);
  // Without a published document there is no answer at all, not even keywords.
  if (published == nullptr) return std::nullopt;
  const std::string_view analysed = published->document.text();
  std::string_view current = analysed;
  if (const auto found = state.editor_documents->find(key); found != state.editor_documents->end()) {
    // For a document the editor does not have, both views show the published text and the mapping
    // below has nothing to shift. The views borrow from the session state.
    current = found->second.document.text();
  }
  const bool texts_equal = analysed == current;
  const auto clamped = clamp_position(current, line, character);
  if (!clamped) return std::nullopt;
  const ls::TextPosition cursor = *clamped;
  // The model knows only the published text, so its query gets the mapped position. Context and
  // range keep using `cursor`, which fits the text on screen.
  const ls::TextPosition mapped = ls::translate_position_to_base(analysed, current, cursor.line, cursor.character);
  const ls::CompletionContext context =
      ls::normalize_completion_context(ls::detect_completion_context(
          ls::line_prefix_to_position(current, cursor.line, cursor.character)));

  const auto& publication = state.publication.publication();
  const auto phase = state.publication.state();
  const bool published_once =
      phase == pub::PublicationSessionState::Current || phase == pub::PublicationSessionState::Stale;
  std::optional<std::string> document_uri;
  if (publication) document_uri = published_document::publication_uri(*publication, key, *published);
  std::optional<std::string> own_document;
  std::vector<std::string> preferred;
  // In the other phases own_document stays empty, so no member is lifted for being in this
  // document and no qualifier is preferred. Members themselves depend only on the publication and
  // the URI.
  if (published_once) {
    own_document = document_uri;
    if ((context.kind == CompletionContextKind::TypedDeclaration || context.kind == CompletionContextKind::QualifiedName ||
         context.kind == CompletionContextKind::MemberAccess) &&
        context.qualifier) {
      preferred.push_back(*context.qualifier);
    }
  }
  const auto range = ls::completion_replace_range(cursor.line, cursor.character, context.prefix);

  std::vector<CompletionCandidate> candidates;
  std::vector<pub::VisibleMember> members;
  if (options.snippet_support) ls::snippet_completions(context, range, candidates);
  ls::keyword_completions(context, range, candidates);
  if (publication && document_uri) {
    member_candidates(*publication, *document_uri, mapped, context, own_document, range, members, candidates);
  }
  // Auto-import items: only over the text the publication was built from,
  // for a client that resolves their edits, in a document open in the
  // editor outside the libraries.
  bool imports_complete = true;
  std::optional<CompletionImportIdentity> identity;
  // Equal texts matter twice: the candidates' references are compared with a range in the editor's
  // text, and the resolve refuses to plan while the texts differ.
  if (options.resolves_additional_edits && texts_equal && publication && document_uri && published_once) {
    identity = import_identity_of(state, uri, key, *publication);
    if (identity) imports_complete = import_candidates(*publication, *document_uri, context, range, candidates);
  }
  // Duplicates are removed before the cut, so that they take no place among the
  // kCompletionItemLimit items.
  ls::rank_completion_candidates(context, preferred, {}, candidates);
  CompletionList list;
  auto unique = ls::dedupe_completion_candidates(std::move(candidates));
  // Read before the next line moves `unique` away.
  const bool cut = unique.size() > kCompletionItemLimit;
  list.items = ls::order_completion_candidates(std::move(unique), kCompletionItemLimit);
  // Tells the client to ask again as typing goes on instead of filtering this list. Set when items
  // were cut, the model lags behind the text, the publication is flagged as incomplete or the
  // import search stopped early.
  list.is_incomplete =
      cut || !texts_equal || (publication && publication->completeness_flags != 0) || !imports_complete;
  // The identity is kept only if an import item survived the cut. All such items share this one
  // record.
  if (std::any_of(list.items.begin(), list.items.end(), [](const CompletionEntry& e) { return e.import_target; })) {
    list.import_identity = std::move(identity);
  }
  for (CompletionEntry& entry : list.items) {
    // The index leads into `members`, filled by member_candidates. Snippets, keywords and imports
    // have no index and already carry their texts.
    if (entry.member) member_texts(members[*entry.member], entry);
  }
  return list;
}

std::string completion_list_json(const CompletionList& list) {
  namespace ls = language_service;
  using completion_feature_detail::append_text;
  // Written as text: a list of a thousand items is written per keystroke.
  std::string out;
  // A rough size per item that saves repeated growth; longer items still fit, as the string grows
  // as needed.
  out.reserve(64 + list.items.size() * 320);
  // A last byte of '{' means that this is the object's first field, so no comma is written. Names
  // are copied unescaped and must therefore be plain literals.
  const auto key = [&](std::string_view name) {
    if (out.back() != '{') out += ',';
    out += '"';
    out += name;
    out += "\":";
  };
  const auto text = [&](std::string_view name, std::string_view value) {
    key(name);
    append_text(out, value);
  };
  const auto position = [&](std::uint32_t line, std::uint32_t character) {
    out += "{\"line\":" + std::to_string(line) + ",\"character\":" + std::to_string(character) + "}";
  };
  out += "{\"isIncomplete\":";
  out += list.is_incomplete ? "true" : "false";
  out += ",\"items\":[";
  bool first = true;
  for (const ls::CompletionEntry& entry : list.items) {
    if (!first) out += ',';
    first = false;
    out += '{';
    text("label", entry.label);
    if (entry.detail) text("detail", *entry.detail);
    if (entry.sort_text) text("sortText", *entry.sort_text);
    if (entry.filter_text) text("filterText", *entry.filter_text);
    if (entry.label_details) {
      key("labelDetails");
      out += '{';
      if (entry.label_details->detail) text("detail", *entry.label_details->detail);
      if (entry.label_details->description) text("description", *entry.label_details->description);
      out += '}';
    }
    // The resolve brings documentation that the item's data carries.
    if (entry.documentation && !entry.resolve_documentation) {
      // The protocol reads a bare string as plain text, so markdown needs the object with its
      // kind.
      if (entry.markdown) {
        key("documentation");
        out += "{\"kind\":\"markdown\",\"value\":";
        append_text(out, *entry.documentation);
        out += '}';
      } else {
        text("documentation", *entry.documentation);
      }
    }
    if (entry.new_text) {
      key("textEdit");
      out += "{\"range\":{\"start\":";
      position(entry.range.start_line, entry.range.start_character);
      out += ",\"end\":";
      position(entry.range.end_line, entry.range.end_character);
      out += "},\"newText\":";
      append_text(out, *entry.new_text);
      out += '}';
    }
    // An item kind without a protocol number leaves the field out.
    if (const auto kind = ls::lsp_completion_item_kind(entry.item_kind)) {
      key("kind");
      out += std::to_string(*kind);
    }
    // 2 is the protocol's snippet format. Without the field the client inserts the text literally,
    // placeholders included.
    if (entry.snippet) {
      key("insertTextFormat");
      out += '2';
    }
    // Three states: a flag that is not set is omitted, while false is written out.
    if (entry.deprecated) {
      key("deprecated");
      out += *entry.deprecated ? "true" : "false";
    }
    if (entry.preselect) {
      key("preselect");
      out += *entry.preselect ? "true" : "false";
    }
    // The client returns "data" unchanged with the resolve request. The path velmarCompletion,
    // then detail, documentation and import, must match what resolve_import_completion looks up.
    if (entry.resolve_detail || entry.resolve_documentation) {
      key("data");
      out += "{\"velmarCompletion\":{\"detail\":";
      if (entry.resolve_detail) {
        append_text(out, *entry.resolve_detail);
      } else {
        out += "null";
      }
      out += ",\"documentation\":";
      if (entry.resolve_documentation) {
        append_text(out, *entry.resolve_documentation);
      } else {
        out += "null";
      }
      // Both are needed: the item supplies its own target and position, the list the identity
      // shared by all.
      if (entry.import_target && list.import_identity) {
        const CompletionImportIdentity& identity = *list.import_identity;
        out += ",\"import\":{\"uri\":";
        append_text(out, identity.uri);
        out += ",\"version\":" + std::to_string(identity.version);
        // Quoted because a client that holds numbers as doubles could change a large integer on
        // the way back.
        out += ",\"open_interval\":\"" + std::to_string(identity.open_interval) + "\"";
        out += ",\"model_digest\":";
        append_text(out, identity.model_digest);
        out += ",\"selection\":{\"target_token\":";
        append_text(out, *entry.import_target);
        out += ",\"position\":";
        position(entry.import_position.line, entry.import_position.character);
        // Closes selection and import; the pair written after this block closes velmarCompletion
        // and data.
        out += "}}";
      }
      out += "}}";
    }
    out += '}';
  }
  out += "]}";
  return out;
}

// The two handlers belong together: list items leave documentation and import edits out and count
// on the resolve to bring them.
void add_completion_feature(lsp_runtime::FeatureTable& table) {
  table.features["textDocument/completion"] = completion_feature_detail::completion;
  table.features["completionItem/resolve"] = completion_feature_detail::completion_resolve;
}

}  // namespace velmar::lsp_server::features
