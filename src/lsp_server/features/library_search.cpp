/*
 * Searches the symbols of library documents and returns the hits grouped by source and package.
 * `search_library` collects entries from the publication and from open documents, keeps those
 * under a library or dependency root, scores and sorts them, cuts the list to the limit and hands
 * the rest to the grouping step. Matches and the duplicate check refer to the collected entries
 * without copying them, so collecting must be finished before matching starts.
 * `library_search_result_json` then turns the result into JSON text.
 */
#include "velmar/lsp_server/features/library_search.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/lsp_server/features/records_inspector.hpp"
#include "velmar/lsp_server/language_service/workspace_symbols.hpp"
#include "velmar/library_catalog/managed_install.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_source/path_compare.hpp"
#include "velmar/lsp_server/language_service/symbol_entry_cache.hpp"
#include "feature_json.hpp"

namespace velmar::lsp_server::features {
// A named namespace: the server's sources may be compiled together.
namespace library_search_detail {

namespace ls = language_service;
namespace pub = sysml_query;
using ls::WorkspaceSymbolEntry;
using Entries = std::shared_ptr<const std::vector<WorkspaceSymbolEntry>>;

// The default applies when the request names no limit. A given one is clamped to 1 through the
// maximum, so 0 becomes 1 and 9000 becomes 500.
constexpr std::uint64_t kDefaultLimit = 100;
constexpr std::uint64_t kMaximumLimit = 500;

// The camelCase name of an LSP symbol kind (1 to 26).
std::string_view symbol_kind_text(std::uint32_t kind) {
  // The kind is the index, so slot 0 is an empty filler and 5 gives "class". A number of 27 or
  // more reads as "variable".
  static constexpr std::array<std::string_view, 27> names = {
      "",         "file",     "module",      "namespace", "package",  "class",    "method",
      "property", "field",    "constructor", "enum",      "interface", "function", "variable",
      "constant", "string",   "number",      "boolean",   "array",    "object",   "key",
      "null",     "enumMember", "struct",    "event",     "operator", "typeParameter"};
  return kind < names.size() ? names[kind] : std::string_view("variable");
}

// Bytes outside A to Z pass unchanged, so multi-byte UTF-8 sequences stay intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The result has the same byte length as the input, so offsets found in it also hold for the
// original name.
std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Equal sizes are required first, which also keeps the index into `b` within bounds.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool all_white(std::string_view text) { return common::trim_unicode_white_space(text).empty(); }

// The package name a document path gives: its last segment without a
// final ".sysml" or ".kerml".
std::string package_of_path(std::string_view path) {
  // "/lib/ISQ.sysml" gives "ISQ". The extension test is case-sensitive and removes one extension
  // at most, so "a.kerml.sysml" gives "a.kerml"; a path ending in a slash gives an empty name.
  const auto slash = path.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const std::string_view extension : {".sysml", ".kerml"}) {
    if (segment.ends_with(extension)) {
      segment.remove_suffix(extension.size());
      break;
    }
  }
  return std::string(segment);
}

// Roots as canonical local paths, made once per search: the test of each
// document then reads the disk once, not once per root.
struct LocalRoots {
  std::vector<std::filesystem::path> paths;
  explicit LocalRoots(const std::vector<sysml_source::Url>& roots) {
    for (const sysml_source::Url& root : roots) {
      // A root that has no local file path is left out and so holds no document.
      if (auto path = root.to_file_path()) paths.push_back(library_catalog::canonicalize_or_keep(*path));
    }
  }
  [[nodiscard]] bool hold(const std::filesystem::path& path) const {
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::filesystem::path& base) { return sysml_source::path_within(path, base); });
  }
};

// Standard wins over the path test, and the folder test ignores ASCII case. The result is never
// empty, which `search_library` relies on: there an empty source marks a document outside the
// roots. The views refer to literals and outlive the local path.
std::string_view library_class(const sysml_source::Url& uri, bool standard) {
  if (standard) return "standard";
  const std::string path = uri.path();
  if (path.empty()) return "custom";
  return ascii_lowered(path).find("/domain-libraries/") != std::string::npos ? "domain" : "custom";
}

// The entry is borrowed from the collected lists, which must outlive the match.
struct Match {
  std::int64_t score = 0;
  const WorkspaceSymbolEntry* entry = nullptr;
};

// Groups the kept hits by source and package (see the header).
std::vector<LibrarySearchSource> group_library_search_hits(std::vector<LibrarySearchHit> hits, std::uint64_t& total) {
  // Module names are gathered in a pass of their own because a module may rank after its members.
  // The first module hit with a non-blank name decides for its source and path; later ones are
  // ignored.
  std::map<std::pair<std::string, std::string>, std::string> modules;
  for (const LibrarySearchHit& hit : hits) {
    if (hit.kind == "module" && !all_white(hit.name)) modules.try_emplace({hit.source, hit.path}, hit.name);
  }
  // Sorted maps put the sources, and the packages within a source, in name order, whatever the
  // order of the hits.
  std::map<std::string, std::map<std::string, LibrarySearchPackage>> grouped;
  for (LibrarySearchHit& hit : hits) {
    const auto named = modules.find({hit.source, hit.path});
    // Without a module hit the file name stands in. Documents of one source that arrive at the
    // same package name share a slot.
    std::string package = named != modules.end() ? named->second : package_of_path(hit.path);
    LibrarySearchPackage& slot = grouped[hit.source][package];
    slot.name = std::move(package);
    slot.source = hit.source;
    // The hit is moved last, after its source and path have been read.
    slot.symbols.push_back(std::move(hit));
  }
  std::vector<LibrarySearchSource> out;
  total = 0;
  for (auto& [source, packages] : grouped) {
    LibrarySearchSource group;
    group.source = source;
    for (auto& [name, package] : packages) {
      std::stable_sort(package.symbols.begin(), package.symbols.end(),
                       [](const LibrarySearchHit& a, const LibrarySearchHit& b) {
                         if (a.score != b.score) return a.score > b.score;
                         return a.name < b.name;
                       });
      // A module hit that merely repeats its package's name is dropped, since the package itself
      // already shows it. This must follow the naming pass above, which needs those hits.
      std::erase_if(package.symbols, [&](const LibrarySearchHit& hit) {
        return hit.kind == "module" && equal_ignoring_ascii_case(hit.name, package.name);
      });
      // A package whose only hit was its own module vanishes here. The check also has to precede
      // `front()`, which takes the package's path from its best remaining symbol.
      if (package.symbols.empty()) continue;
      package.path = package.symbols.front().path;
      total += package.symbols.size();
      group.packages.push_back(std::move(package));
    }
    if (!group.packages.empty()) out.push_back(std::move(group));
  }
  return out;
}

}  // namespace library_search_detail

std::string_view classify_domain_library_path(const sysml_source::Url& uri,
                                              const std::vector<sysml_source::Url>& standard_roots) {
  // The class names come from the same function that `search_library` uses; only the root test
  // differs, working on URLs here and on canonical local paths there.
  return library_search_detail::library_class(uri, session::uri_under_roots(uri, standard_roots));
}

// The query must already be lowered; only the name is lowered here. Matches fall into tiers, and
// shorter names and earlier positions score higher within one. For "part", the name "Part" gives
// 10000, "PartUsage" gives 8000 - 9 = 7991, and "MyPart" gives 6000 - 20 - 6 = 5974.
std::optional<std::int64_t> library_symbol_match_score(std::string_view name, std::string_view lowered_query) {
  const std::string lower = library_search_detail::ascii_lowered(name);
  const auto length = static_cast<std::int64_t>(name.size());
  if (lower == lowered_query) return 10000;
  if (lower.starts_with(lowered_query)) return 8000 - length;
  if (const auto at = lower.find(lowered_query); at != std::string::npos) {
    return 6000 - 10 * static_cast<std::int64_t>(at) - length;
  }
  // Every character of the query in order: decoded one by one.
  std::int64_t sum = 0;
  // The search resumes after the last character found, which keeps the query's order. For "pu" in
  // "PartUsage", p skips nothing and adds 100, u skips a, r and t and adds 100 - 9 = 91, so the
  // score is 4191.
  std::size_t from = 0;
  for (std::size_t q = 0; q < lowered_query.size();) {
    const auto wanted = common::decode_utf8_at(lowered_query, q);
    q += wanted.length;
    std::int64_t skipped = 0;
    bool found = false;
    for (std::size_t at = from; at < lower.size();) {
      const auto have = common::decode_utf8_at(lower, at);
      at += have.length;
      if (have.code_point == wanted.code_point) {
        found = true;
        from = at;
        break;
      }
      ++skipped;
    }
    // One missing character rejects the name, however well the others matched.
    if (!found) return std::nullopt;
    sum += 100 - 3 * skipped;
  }
  // Wide gaps can make the sum negative; the score is then held at 4000.
  return sum > 0 ? 4000 + sum : 4000;
}

LibrarySearchResult search_library(const session::SessionState& state, const LibrarySearchParams& params) {
  namespace ls = language_service;
  using namespace library_search_detail;
  LibrarySearchResult result;
  // A query of white space alone becomes empty and lists the library instead of filtering it.
  const std::string query = common::unicode_lower(common::trim_unicode_white_space(params.query));
  const std::uint64_t limit =
      params.limit ? std::clamp<std::uint64_t>(*params.limit, 1, kMaximumLimit) : kDefaultLimit;
  // Both groups of roots make a document searchable, but only the dependency roots make it
  // "standard".
  std::vector<sysml_source::Url> roots = state.library_roots;
  roots.insert(roots.end(), state.dependency_roots.begin(), state.dependency_roots.end());
  const LocalRoots library_paths(roots);
  const LocalRoots standard_paths(state.dependency_roots);

  // The candidates: every published library document's entries, then the
  // short names of the open library documents; each (URI, range, name) once.
  std::vector<Entries> held;
  std::vector<WorkspaceSymbolEntry> own;
  // URI -> (source, path); an empty source for a document under no root.
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> documents;
  // Remembers the outcome per URI, negative ones included, so a document's path is canonicalised
  // once per search. The returned pointer stays valid as more documents are added, because map
  // nodes do not move.
  const auto library_document = [&](std::string_view uri_text) -> const std::pair<std::string, std::string>* {
    if (const auto found = documents.find(uri_text); found != documents.end()) {
      return found->second.first.empty() ? nullptr : &found->second;
    }
    const auto uri = sysml_source::Url::try_parse(uri_text);
    std::pair<std::string, std::string> facts;
    if (uri) {
      if (const auto local = uri->to_file_path()) {
        const std::filesystem::path path = library_catalog::canonicalize_or_keep(*local);
        // The facts stay empty when the URI does not parse, has no local path or lies under none
        // of the roots.
        if (library_paths.hold(path)) facts = {std::string(library_class(*uri, standard_paths.hold(path))), uri->path()};
      }
    }
    const auto placed = documents.emplace(std::string(uri_text), std::move(facts)).first;
    return placed->second.first.empty() ? nullptr : &placed->second;
  };
  const auto& publication = state.publication.publication();
  std::size_t published = 0;
  if (publication) {
    // The session's entries (a library's documents do not change between
    // searches); a state made without them lists afresh.
    const auto cache = state.derived_document_data ? state.derived_document_data
                                                   : std::make_shared<language_service::SymbolEntryCache>();
    published = sysml_resolution::publication::publication_document_count(*publication);
    for (std::size_t d = 0; d < published; ++d) {
      // The document lookup counts from 1, whereas `entries_of` below takes the index from 0.
      const auto uri = sysml_resolution::publication::publication_document_uri(*publication, static_cast<std::uint32_t>(d + 1));
      if (!uri || library_document(*uri) == nullptr) continue;
      // Holding the shared pointer keeps the entries alive for the matches, even when the cache
      // was made just for this search and ends with this block.
      held.push_back(cache->entries_of(*publication, d));
    }
    cache->end_round(published);
  }
  for (const auto& [uri_text, entry] : *state.editor_documents) {
    if (!entry.open() || !entry.parsed || library_document(entry.document.uri.as_str()) == nullptr) continue;
    auto names = ls::recovered_short_name_symbols(*entry.parsed, entry.document.uri.as_str());
    own.insert(own.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
  }

  std::vector<Match> matches;
  // The key views text inside `held` and `own`, so neither may change from here on. Published
  // entries are considered first and therefore win over an equal one from an open document.
  std::set<std::tuple<std::string_view, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::string_view>>
      seen;
  const auto consider = [&](const WorkspaceSymbolEntry& entry) {
    // Besides filtering, this ensures that the URI is in `documents`; the sort and the hit
    // building below dereference `find` without a check.
    if (library_document(entry.uri) == nullptr) return;
    if (!seen.emplace(entry.uri, entry.range.start_line, entry.range.start_character, entry.range.end_line,
                      entry.range.end_character, entry.name)
             .second) {
      return;
    }
    if (query.empty()) {
      // With an empty query the hits share one flat score, and the order comes from path and name
      // instead.
      matches.push_back({1000, &entry});
    } else if (const auto score = library_symbol_match_score(entry.name, query)) {
      matches.push_back({*score, &entry});
    }
  };
  for (const Entries& entries : held) {
    for (const WorkspaceSymbolEntry& entry : *entries) consider(entry);
  }
  for (const WorkspaceSymbolEntry& entry : own) consider(entry);

  if (query.empty()) {
    std::stable_sort(matches.begin(), matches.end(), [&](const Match& a, const Match& b) {
      const std::string& pa = documents.find(a.entry->uri)->second.second;
      const std::string& pb = documents.find(b.entry->uri)->second.second;
      if (pa != pb) return pa < pb;
      return a.entry->name < b.entry->name;
    });
  } else {
    // On equal scores the shorter name comes first, then byte order; the stable sort leaves full
    // ties in the order they were collected.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
      if (a.score != b.score) return a.score > b.score;
      if (a.entry->name.size() != b.entry->name.size()) return a.entry->name.size() < b.entry->name.size();
      return a.entry->name < b.entry->name;
    });
  }
  // The total is taken before the cut, so a caller can tell that more matched than were returned.
  // Cutting after the sort keeps the best ones.
  result.total = matches.size();
  if (matches.size() > limit) matches.resize(limit);

  std::vector<LibrarySearchHit> hits;
  hits.reserve(matches.size());
  for (const Match& match : matches) {
    const WorkspaceSymbolEntry& entry = *match.entry;
    const auto& [source, path] = documents.find(entry.uri)->second;
    // The recovered short name marker is passed on as no kind at all, so the mapping's choice for
    // a missing metaclass applies.
    const std::optional<std::string_view> kind_name =
        entry.kind_name && *entry.kind_name != "recovered short name" ? std::optional<std::string_view>(*entry.kind_name)
                                                                     : std::nullopt;
    // Source and path are copied, not moved, because several matches can share one entry of
    // `documents`.
    hits.push_back(LibrarySearchHit{entry.name, std::string(symbol_kind_text(ls::symbol_kind_for_metaclass(kind_name))),
                                    entry.container_name, entry.uri, entry.range, match.score, source, path});
  }
  // `symbol_total` counts what is left after the limit and after dropping redundant module hits,
  // so it can be smaller than `total`.
  result.sources = group_library_search_hits(std::move(hits), result.symbol_total);
  return result;
}

std::string library_search_result_json(const LibrarySearchResult& result) {
  // Written by the request's record writer (a symbol without a container
  // leaves the member out).
  SysmlLibrarySearchResultDto record;
  record.symbol_total = result.symbol_total;
  record.total = result.total;
  for (const LibrarySearchSource& source : result.sources) {
    // The reference from `emplace_back` is valid only until the same list grows again, so a source
    // is filled completely before the next one is added. The package and item loops follow the
    // same rule.
    SysmlLibrarySearchSourceDto& out_source = record.sources.emplace_back();
    out_source.source = source.source;
    for (const LibrarySearchPackage& package : source.packages) {
      SysmlLibrarySearchPackageDto& out_package = out_source.packages.emplace_back();
      out_package.name = package.name;
      out_package.path = package.path;
      out_package.source = package.source;
      for (const LibrarySearchHit& hit : package.symbols) {
        SysmlLibrarySearchItemDto& item = out_package.symbols.emplace_back();
        item.name = hit.name;
        item.kind = hit.kind;
        item.container = hit.container;
        item.uri = hit.uri;
        item.range = RangeDto{PositionDto{hit.range.start_line, hit.range.start_character},
                              PositionDto{hit.range.end_line, hit.range.end_character}};
        item.score = hit.score;
        item.source = hit.source;
        item.path = hit.path;
      }
    }
  }
  return write_library_search_result(record).dump();
}

}  // namespace velmar::lsp_server::features
