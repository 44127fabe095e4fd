#include "velmar/lsp_server/features/hover_feature.hpp"

#include <nlohmann/json.hpp>

#include <string_view>
#include <utility>

#include "velmar/lsp_server/language_service/hover.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_query/navigation.hpp"
#include "velmar/sysml_resolution/syntax/editor_queries.hpp"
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

constexpr std::string_view kLoadingDetail =
    "Velmar is indexing this workspace; semantic hover will be available after the first publication is ready.";
constexpr std::string_view kUnresolvedDetail =
    "Velmar could not resolve this name in the current scope, imports, or indexed workspace symbols.";

using published_document::publication_uri;
using published_document::request_document;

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
  namespace pub = sysml_query;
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
      if (const auto literal = pub::publication_unit_literal_at(*publication, *named, line, character)) {
        document = ls::unit_literal_hover(publication.get(), *literal);
      } else {
        const auto details = pub::publication_reference_details_at(*publication, *named, line, character);
        document = ls::reference_explanation(*publication, details, name, *named, line, character);
      }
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
