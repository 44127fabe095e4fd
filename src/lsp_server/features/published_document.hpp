#pragma once

// How the publication features find the document a request names: among
// the documents of the last publication, by its key, else by the end of
// its path; and the URI by which the publication itself names it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_source/url.hpp"

namespace velmar::lsp_server::features::published_document {

/// A URI's path without leading slashes, with forward slashes.
inline std::string path_key(const sysml_source::Url& uri) {
  std::string path = uri.path();
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const auto start = path.find_first_not_of('/');
  return start == std::string::npos ? std::string() : path.substr(start);
}

/// The published document a request URI names: the entry with that key,
/// else the first whose path key equals the request's or ends with "/" and
/// it.
inline std::pair<std::string, const session::EditorDocument*> request_document(const session::SessionState& state,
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

/// The URI by which the publication names a published document, when it
/// holds it.
inline std::optional<std::string> publication_uri(const sysml_resolution::publication::SemanticPublication& publication,
                                                  const std::string& key, const session::EditorDocument& entry) {
  for (const std::string& candidate : {entry.document.uri.as_str(), key}) {
    if (sysml_resolution::publication::publication_find_document(publication, candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace velmar::lsp_server::features::published_document
