/*
 * Answers a workspace symbol search by walking the documents of the current publication. For each
 * document it takes the symbol entries from the session's cache, keeps those whose name matches
 * the lowered query and adds them to one flat list with their location. URIs are put back into the
 * client's spelling through the session's published documents, so that a result opens the document
 * the editor already has.
 */
#include "velmar/lsp_server/features/workspace_symbols.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "velmar/common/unicode_case.hpp"
#include "velmar/lsp_server/language_service/workspace_symbols.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/lsp_server/features/list_conversions.hpp"
#include "velmar/lsp_server/language_service/symbol_entry_cache.hpp"
#include "feature_json.hpp"

namespace velmar::lsp_server::features {
// A named namespace: the server's sources may be compiled together.
namespace workspace_symbol_detail {

using language_service::WorkspaceSymbolEntry;
using lsp_runtime::FeatureAnswer;
using lsp_runtime::FeatureRequest;
using feature_json::range_json;
using lsp_runtime::RequestOutcome;
using nlohmann::json;
using nlohmann::ordered_json;
using Entries = std::shared_ptr<const std::vector<WorkspaceSymbolEntry>>;

// The URI the client knows a document by: an open document's own spelling.
std::string client_uri(const session::SessionState& state, const std::string& uri) {
  const auto& documents = *state.published_documents;
  auto found = documents.find(uri);
  // The second lookup serves entries whose URI is spelled differently from the map's key. When
  // both fail, the entry's own URI is returned.
  if (found == documents.end()) {
    if (const auto parsed = sysml_source::Url::try_parse(uri)) found = documents.find(session::document_key(*parsed));
  }
  if (found == documents.end()) return uri;
  // The client's spelling counts only while the document is open; otherwise the map key is used.
  return found->second.open() && !found->second.client_uri.empty() ? found->second.client_uri : found->first;
}

FeatureAnswer workspace_symbols(const FeatureRequest& request) {
  ordered_json out = ordered_json::array();
  if (!request.state || !request.state->publication.publication()) return FeatureAnswer::of(RequestOutcome::ok("[]"));
  // The session's entries; a state made without them lists afresh.
  const auto cache = request.state->derived_document_data
                         ? request.state->derived_document_data
                         : std::make_shared<language_service::SymbolEntryCache>();
  const auto& publication = *request.state->publication.publication();
  std::string query;
  const json params = feature_json::params_of(request);
  // A query that is missing or not a string is treated as an empty one.
  if (params.is_object() && params.contains("query") && params["query"].is_string()) {
    query = params["query"].get<std::string>();
  }
  // Lowered once here, ahead of the loop, since the same query is compared with each entry.
  const std::string lowered = common::unicode_lower(query);
  const std::size_t documents = sysml_resolution::publication::publication_document_count(publication);
  for (std::size_t d = 0; d < documents; ++d) {
    // Looked at once per document, so a cancellation takes effect between documents and not in the
    // middle of one.
    if (request.token.is_cancelled()) break;
    // The shared pointer keeps the list alive for the whole inner loop.
    const Entries entries = cache->entries_of(publication, d);
    std::optional<std::string> uri;
    for (const WorkspaceSymbolEntry& entry : *entries) {
      if (!language_service::workspace_symbol_matches(entry.name, lowered)) continue;
      auto information = symbol_information_of_entry(entry);
      // An entry that cannot be converted is skipped without failing the search.
      if (!information) continue;
      // Worked out at the first match and reused for the rest of the document, so a document
      // without matches costs no lookup. This relies on all entries of one document having the
      // same URI.
      if (!uri) uri = client_uri(*request.state, entry.uri);
      ordered_json symbol = {{"name", information->name},
                             {"kind", information->kind},
                             {"location", {{"uri", *uri}, {"range", range_json(information->range)}}}};
      if (information->container_name) symbol["containerName"] = *information->container_name;
      out.push_back(std::move(symbol));
    }
  }
  cache->end_round(documents);
  return FeatureAnswer::of(RequestOutcome::ok(out.dump()));
}

}  // namespace workspace_symbol_detail

void add_workspace_symbol_feature(lsp_runtime::FeatureTable& table) {
  table.features["workspace/symbol"] = [](const lsp_runtime::FeatureRequest& request) {
    return workspace_symbol_detail::workspace_symbols(request);
  };
}

}  // namespace velmar::lsp_server::features
