#include "velmar/lsp_server/features/hover_feature.hpp"

#include <nlohmann/json.hpp>

#include <string_view>
#include <utility>

#include "velmar/lsp_server/language_service/hover.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_resolution/index/documents.hpp"
#include "velmar/sysml_resolution/publication/navigation.hpp"
#include "velmar/sysml_resolution/syntax/editor_queries.hpp"
#include "velmar/sysml_source/url.hpp"
#include "feature_json.hpp"

namespace velmar::lsp_server::features {
namespace hover_detail {

namespace ls = language_service;
namespace pub = sysml_resolution::publication;
using lsp_runtime::FeatureAnswer;
using lsp_runtime::FeatureRequest;
using lsp_runtime::RequestOutcome;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kLoadingDetail =
    "Velmar is indexing this workspace; semantic hover will be available after the first publication is ready.";
constexpr std::string_view kUnresolvedDetail =
    "Velmar could not resolve this name in the current scope, imports, or indexed workspace symbols.";

// A URI's path without leading slashes, with forward slashes.
std::string path_key(const sysml_source::Url& uri) {
  std::string path = uri.path();
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const auto start = path.find_first_not_of('/');
  return start == std::string::npos ? std::string() : path.substr(start);
}

// The published document a request URI names: the entry with that key,
// else the first whose path key equals the request's or ends with "/" and
// it.
std::pair<std::string, const session::EditorDocument*> request_document(const session::SessionState& state,
                                                                         std::string_view uri) {
  const auto parsed = sysml_source::Url::try_parse(uri);
  if (!parsed) return {std::string(), nullptr};
  const std::string key = session::document_key(*parsed);
  const auto& documents = *state.published_documents;
  if (const auto found = documents.find(key); found != documents.end()) return {found->first, &found->second};
  const std::string wanted = path_key(*parsed);
  if (wanted.empty()) return {std::string(), nullptr};
  const std::string suffix = "/" + wanted;
  for (const auto& [held, entry] : documents) {
    const auto held_uri = sysml_source::Url::try_parse(held);
    if (!held_uri) continue;
    const std::string have = path_key(*held_uri);
    if (have == wanted ||
        (have.size() > suffix.size() && have.compare(have.size() - suffix.size(), suffix.size(), suffix) == 0)) {
      return {held, &entry};
    }
  }
  return {std::string(), nullptr};
}

// The URI by which the publication names a published document, when it
// holds it.
std::optional<std::string> publication_uri(const pub::SemanticPublication& publication, const std::string& key,
                                           const session::EditorDocument& entry) {
  const auto& index = publication.index;
  for (const std::string& candidate : {entry.document.uri.as_str(), key}) {
    if (sysml_resolution::index::find_document_by_uri(index.documents, index.model, candidate)) return candidate;
  }
  return std::nullopt;
}

FeatureAnswer hover(const FeatureRequest& request) {
  const json params = feature_json::params_of(request);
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
  namespace pub = sysml_resolution::publication;
  const auto [key, entry] = hover_detail::request_document(state, uri);
  if (entry == nullptr || !entry->parsed) return std::nullopt;
  const auto word = sysml_resolution::syntax::qualified_name_at(*entry->parsed, line, character);
  if (!word) return std::nullopt;
  std::string_view name = word->text;
  if (const auto cut = name.rfind("::"); cut != std::string_view::npos) name.remove_prefix(cut + 2);

  const auto phase = state.publication.state();
  std::optional<ls::HoverDocument> document;
  if (phase != pub::PublicationSessionState::Current && phase != pub::PublicationSessionState::Stale) {
    document = ls::status_hover_section(ls::HoverStatus::Loading, "workspace semantics", name,
                                        hover_detail::kLoadingDetail);
  }
  const auto& publication = state.publication.publication();
  if (!document && publication) {
    if (const auto named = hover_detail::publication_uri(*publication, key, *entry)) {
      const auto details = pub::publication_reference_details_at(*publication, *named, line, character);
      document = ls::reference_explanation(*publication, details, name, *named, line, character);
    }
  }
  if (!document) {
    if (const auto doc = ls::keyword_hover_doc(name)) {
      ls::HoverDocument keyword;
      ls::hover_section::Keyword section{std::string(name), std::string(doc->description), std::nullopt};
      if (doc->syntax) section.syntax = std::string(*doc->syntax);
      keyword.sections.emplace_back(std::move(section));
      document = std::move(keyword);
    }
  }
  if (!document) {
    document = ls::status_hover_section(ls::HoverStatus::Unresolved, "reference", name,
                                        hover_detail::kUnresolvedDetail);
  }
  return HoverAnswer{ls::render_hover_markdown(*document), word->range};
}

void add_hover_feature(lsp_runtime::FeatureTable& table) { table.features["textDocument/hover"] = hover_detail::hover; }

}  // namespace velmar::lsp_server::features
