#pragma once

// `sysml/librarySearch`: the symbols of a session's libraries whose names
// match a query, scored, cut to a limit and grouped by library source
// ("custom", "domain", "standard") and package. Answered from one published
// session state; nothing waits for the session's actor.
//
// The candidates are the named elements of every published library document
// (a document under one of the session's library or standard-library
// roots) and the short names of the library documents open in the editor,
// each (URI, range, name) once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/lsp_server/features/records.hpp"
#include "velmar/sysml_query/line_index.hpp"
#include "velmar/sysml_source/url.hpp"

namespace velmar::lsp_server::session {
struct SessionState;
}

namespace velmar::lsp_server::features {

using LibrarySearchParams = SysmlLibrarySearchParamsDto;

/// One found symbol.
struct LibrarySearchHit {
  std::string name;
  /// The LSP symbol kind's camelCase name ("module", "class", "variable").
  std::string kind;
  std::optional<std::string> container;
  std::string uri;
  sysml_resolution::syntax::TextRange range;
  std::int64_t score = 0;
  /// "custom", "domain" or "standard".
  std::string source;
  /// The path of the document's URI.
  std::string path;
  friend bool operator==(const LibrarySearchHit&, const LibrarySearchHit&) = default;
};

struct LibrarySearchPackage {
  std::string name;
  /// The document path of its first hit.
  std::string path;
  std::string source;
  std::vector<LibrarySearchHit> symbols;
  friend bool operator==(const LibrarySearchPackage&, const LibrarySearchPackage&) = default;
};

struct LibrarySearchSource {
  std::string source;
  std::vector<LibrarySearchPackage> packages;
  friend bool operator==(const LibrarySearchSource&, const LibrarySearchSource&) = default;
};

struct LibrarySearchResult {
  /// By source text, then package name.
  std::vector<LibrarySearchSource> sources;
  /// The hits listed in all packages.
  std::uint64_t symbol_total = 0;
  /// Every match, before the limit.
  std::uint64_t total = 0;
  friend bool operator==(const LibrarySearchResult&, const LibrarySearchResult&) = default;
};

/// The search over the state's published library documents. The query is
/// trimmed and lower-cased; the limit is 100 when absent, else at least 1
/// and at most 500, and applies to an empty query too.
[[nodiscard]] LibrarySearchResult search_library(const session::SessionState& state,
                                                 const LibrarySearchParams& params);

/// The answer as the request sends it: `sources` (each with `source` and
/// `packages`; a package with `name`, `path`, `source` and `symbols`; a
/// symbol with `name`, `kind`, `container`, `uri`, `range`, `score`,
/// `source`, `path`), `symbolTotal`, `total`.
[[nodiscard]] std::string library_search_result_json(const LibrarySearchResult& result);

/// The class of a library document: "standard" under one of
/// `standard_roots`, else "domain" when its path holds "/domain-libraries/"
/// (ASCII case ignored), else "custom".
[[nodiscard]] std::string_view classify_domain_library_path(const sysml_source::Url& uri,
                                                            const std::vector<sysml_source::Url>& standard_roots);

/// Whether `name` matches the lower-cased query, and its score.
[[nodiscard]] std::optional<std::int64_t> library_symbol_match_score(std::string_view name,
                                                                     std::string_view lowered_query);

}  // namespace velmar::lsp_server::features
