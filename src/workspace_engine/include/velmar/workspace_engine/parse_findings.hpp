#pragma once

// The engine's parse memo and the publication builder it runs until the
// semantic pipeline takes over the build: sources are parsed once per text
// (memoised by language and content digest), the library sources of a
// build form a stratum kept while their digest does not change, and a
// publication reports each workspace document's parse findings.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>
#include <utility>

#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/workspace_engine/publication.hpp"

namespace velmar::workspace_engine {

// Parses shared by every load of one engine.
class ParseMemo {
 public:
  // The parse of the document's text in its language; parsed only when no
  // text with the same language and digest was parsed before. Two threads
  // asking for one new text at once may both parse it; the first stored
  // record is kept.
  library_catalog::ParsedDocument parse(const SourceDocument& document);

  // Texts parsed so far, and records held.
  std::uint64_t parse_count() const { return parses_.load(std::memory_order_relaxed); }
  std::size_t size() const;

 private:
  using Key = std::pair<std::uint8_t, Digest32>;
  mutable std::mutex mutex_;
  std::map<Key, library_catalog::ParsedDocument> records_;
  std::atomic<std::uint64_t> parses_{0};
};

// The memo as the library listing's document parser.
library_catalog::DocumentParser memo_document_parser(std::shared_ptr<ParseMemo> memo);

// A stratum that holds the manifest entries and URIs of its sources.
class SourceManifestStratum final : public LibraryStratum {
 public:
  explicit SourceManifestStratum(std::span<const BuildSource> sources);
  std::span<const sysml_source::SourceManifestEntry> manifest_entries() const override { return entries_; }
  const std::set<std::string>& source_uris() const override { return uris_; }

 private:
  std::vector<sysml_source::SourceManifestEntry> entries_;
  std::set<std::string> uris_;
};

// A publication builder over the memo whose publications hold the parse
// findings of their workspace documents (source "sysml"; an advisory
// finding of the ordinary category is a warning, every other one an
// error). The stratum it keeps holds the library sources' manifest.
class ParseFindingsBuilder final : public PublicationBuilder {
 public:
  explicit ParseFindingsBuilder(std::shared_ptr<ParseMemo> memo) : memo_(std::move(memo)) {}

  BuildResult<std::shared_ptr<const LibraryStratum>> build_library_stratum_cached(
      std::vector<BuildSource> library_sources) override;
  BuildResult<std::shared_ptr<const SemanticPublication>> run_publication_build(
      PublicationBuildRequest request) override;

  // Strata built (a cache hit builds none).
  std::uint64_t strata_built() const { return strata_built_.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<ParseMemo> memo_;
  std::mutex mutex_;
  std::optional<Digest32> stratum_digest_;
  std::shared_ptr<const LibraryStratum> stratum_;
  std::atomic<std::uint64_t> strata_built_{0};
};

// The diagnostics of one parse as reports carry them, in the parser's order.
std::vector<ReportDiagnostic> parse_report_diagnostics(const sysml_parser::ParseOutput& parsed);

}  // namespace velmar::workspace_engine
