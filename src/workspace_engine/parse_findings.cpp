/*
 * Turns parser findings into diagnostics and publishes them by document URI. A build parses its
 * sources in parallel through a ParseMemo, converts each output to report form, then walks the
 * results in source order to compute a model digest and fill an immutable publication. Library
 * sources are not parsed here but listed in a manifest stratum, which the builder hands out again
 * while their digest is unchanged. The memo's records and the cached stratum are each guarded by a
 * mutex that is not held during parsing or stratum construction.
 */
#include "velmar/workspace_engine/parse_findings.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <exception>
#include <set>
#include <unordered_map>

#include "velmar/sysml_parser/parse.hpp"

namespace velmar::workspace_engine {
namespace {

using library_catalog::ParsedDocument;

// 0-based line and UTF-16 character of a byte offset (clamped to the text).
ReportPosition report_position(const sysml_parser::SourceText& source, std::uint64_t offset) {
  const std::string_view text = source.text();
  offset = std::min<std::uint64_t>(offset, text.size());
  const std::vector<std::uint64_t>& starts = source.line_starts();
  const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
  const std::size_t line = static_cast<std::size_t>(after - starts.begin()) - 1;
  std::uint32_t units = 0;
  // Counts UTF-16 units from the line start, not bytes: a two-byte letter followed by a four-byte
  // emoji is 6 bytes but 1 + 2 = 3 units.
  for (std::uint64_t i = starts[line]; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    units += byte >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return ReportPosition{static_cast<std::uint32_t>(line), units};
}

// These are the codes that refine_document_diagnostics may drop under option 1; a semantic finding
// with another code is kept wherever it lies.
bool strict_suppressed_code(std::string_view code) {
  return code == "ambiguous_reference" || code == "unresolved_reference" || code == "ambiguous_import_target" ||
         code == "unresolved_import_target" || code == "unresolved_type_reference" ||
         code == "unresolved_specializes_reference";
}

class ParseFindingsPublication final : public SemanticPublication {
 public:
  ParseFindingsPublication(std::unordered_map<std::string, std::vector<ReportDiagnostic>> diagnostics, Digest32 digest)
      : diagnostics_(std::move(diagnostics)), digest_(digest) {}

  // Hands out a copy, and an empty list for a URI the build did not contain. The option plays no
  // part until refinement.
  std::vector<ReportDiagnostic> collect_document_diagnostics(std::string_view uri, std::uint8_t) const override {
    const auto found = diagnostics_.find(std::string(uri));
    return found == diagnostics_.end() ? std::vector<ReportDiagnostic>() : found->second;
  }

  std::vector<ReportDiagnostic> refine_document_diagnostics(std::vector<ReportDiagnostic> diagnostics,
                                                            std::uint8_t option) const override {
    std::vector<ReportDiagnostic> kept;
    kept.reserve(diagnostics.size());
    for (ReportDiagnostic& diagnostic : diagnostics) {
      // The search runs over kept because earlier input entries may already be moved from. The
      // first of several equal findings stays. The source is not compared, so a parser finding and
      // a semantic one that agree in the rest count as one.
      const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const ReportDiagnostic& earlier) {
        return earlier.range == diagnostic.range && earlier.severity == diagnostic.severity &&
               earlier.code == diagnostic.code && earlier.message == diagnostic.message;
      });
      if (!repeated) kept.push_back(std::move(diagnostic));
    }
    if (option != 1) return kept;
    std::optional<std::uint32_t> first_error_line;
    for (const ReportDiagnostic& diagnostic : kept) {
      if (diagnostic.source == "sysml" && diagnostic.severity == kSeverityError &&
          (!first_error_line || diagnostic.range.start.line < *first_error_line)) {
        first_error_line = diagnostic.range.start.line;
      }
    }
    if (!first_error_line) return kept;
    std::erase_if(kept, [&](const ReportDiagnostic& diagnostic) {
      return diagnostic.source == "semantic" && strict_suppressed_code(diagnostic.code) &&
             diagnostic.range.start.line < *first_error_line;
    });
    return kept;
  }

  Digest32 model_digest() const override { return digest_; }

 private:
  std::unordered_map<std::string, std::vector<ReportDiagnostic>> diagnostics_;
  Digest32 digest_;
};

}  // namespace

SourceManifestStratum::SourceManifestStratum(std::span<const BuildSource> sources) {
  entries_.reserve(sources.size());
  for (const BuildSource& source : sources) {
    entries_.push_back(manifest_entry_of_source(source));
    uris_.insert(source.uri);
  }
}

// Records are keyed by language and digest, not by URI, so documents that agree in both share one
// output. Parsing happens between the two locks so that other documents are not held up. Two
// threads may therefore parse the same text at once; try_emplace keeps the first result and both
// callers get that one, though parses_ counts both.
library_catalog::ParsedDocument ParseMemo::parse(const SourceDocument& document) {
  const Key key{static_cast<std::uint8_t>(document.language), document.digest.bytes};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = records_.find(key); found != records_.end()) return found->second;
  }
  const auto dialect = document.language == sysml_source::SourceLanguage::KerML ? sysml_parser::Dialect::KerML
                                                                                : sysml_parser::Dialect::SysML;
  ParsedDocument parsed = std::make_shared<const sysml_parser::ParseOutput>(
      sysml_parser::parse_source(std::string(document.text()), dialect));
  parses_.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.try_emplace(key, std::move(parsed)).first->second;
}

std::size_t ParseMemo::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}

library_catalog::DocumentParser memo_document_parser(std::shared_ptr<ParseMemo> memo) {
  // The returned parser shares ownership of the memo, which therefore lives at least as long as
  // any copy of the parser.
  return [memo = std::move(memo)](const SourceDocument& document) { return memo->parse(document); };
}

std::vector<ReportDiagnostic> parse_report_diagnostics(const sysml_parser::ParseOutput& parsed) {
  std::vector<ReportDiagnostic> out;
  out.reserve(parsed.diagnostics.size());
  const std::uint64_t end_of_text = parsed.source.size();
  for (const sysml_parser::ParseDiagnostic& finding : parsed.diagnostics) {
    ReportDiagnostic diagnostic;
    // A finding without an offset is placed at the end of the text.
    const std::uint64_t start = finding.offset.value_or(end_of_text);
    diagnostic.range.start = report_position(parsed.source, start);
    // Both ends are clamped, so a finding without an offset gets an empty range at the end of the
    // text.
    diagnostic.range.end = report_position(parsed.source, start + finding.length.value_or(0));
    const bool ordinary = !finding.category || *finding.category == 0;
    // A warning needs both the advisory mark and a category that is absent or 0; an advisory
    // finding of category 2 is still an error.
    diagnostic.severity = finding.advisory.value_or(false) && ordinary ? kSeverityWarning : kSeverityError;
    diagnostic.code = finding.code.value_or(std::string());
    diagnostic.source = "sysml";
    diagnostic.message = finding.message;
    out.push_back(std::move(diagnostic));
  }
  return out;
}

BuildResult<std::shared_ptr<const LibraryStratum>> ParseFindingsBuilder::build_library_stratum_cached(
    std::vector<BuildSource> library_sources) {
  // The digest is computed from the manifest entries on each call, hit or miss, because it is what
  // decides whether the cached stratum still fits.
  std::vector<sysml_source::SourceManifestEntry> entries;
  entries.reserve(library_sources.size());
  for (const BuildSource& source : library_sources) entries.push_back(manifest_entry_of_source(source));
  const Digest32 digest =
      sysml_source::workspace_source_identity(sysml_source::group_source_manifest(std::move(entries)));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // One stratum is remembered, so alternating between two library sets rebuilds it each time.
    // Concurrent misses may both build, and the last to finish stays cached.
    if (stratum_ && stratum_digest_ == digest) return stratum_;
  }
  auto stratum = std::make_shared<const SourceManifestStratum>(library_sources);
  strata_built_.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(mutex_);
  stratum_digest_ = digest;
  stratum_ = stratum;
  return std::shared_ptr<const LibraryStratum>(std::move(stratum));
}

BuildResult<std::shared_ptr<const SemanticPublication>> ParseFindingsBuilder::run_publication_build(
    PublicationBuildRequest request) {
  const std::vector<BuildSource>& sources = request.sources;
  std::vector<std::vector<ReportDiagnostic>> findings(sources.size());
  std::vector<std::exception_ptr> errors(sources.size());
  // Each task writes just the slots of its own index, so the vectors need no lock. An exception
  // leaving the body would cancel the remaining work, so it is stored per source instead.
  tbb::parallel_for(std::size_t{0}, sources.size(), [&](std::size_t i) {
    try {
      findings[i] = parse_report_diagnostics(*memo_->parse(sources[i].source));
    } catch (...) {
      errors[i] = std::current_exception();
    }
  });
  // The lowest failing source is the one reported, whatever the scheduling.
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (!errors[i]) continue;
    std::string reason = "unknown error";
    try {
      std::rethrow_exception(errors[i]);
    } catch (const std::exception& error) {
      reason = error.what();
    } catch (...) {
    }
    return PublicationBuildFailure{PublicationBuildStage::ModelConstruction,
                                   "parsing " + sources[i].uri + " failed: " + reason};
  }

  // Hashing runs after the parallel part and in source order, so the digest does not depend on
  // scheduling. Length prefixes and counts keep neighbouring fields apart: "ab", "c" and "a", "bc"
  // hash differently. Changing the order or set of fields changes the digest for the same input.
  sysml_source::Blake3Hasher hasher = sysml_source::hasher_with_length_prefixed("velmar.parse-findings.model.v1");
  sysml_source::hash_digest_field(hasher, request.root_identity);
  sysml_source::hash_length_prefixed(hasher, request.build_tag);
  sysml_source::hash_u8_field(hasher, request.request_flag);
  sysml_source::hash_u8_field(hasher, request.check_mode);
  sysml_source::hash_u64_field(hasher, request.identity_library_uris.size());
  for (const std::string& uri : request.identity_library_uris) sysml_source::hash_length_prefixed(hasher, uri);

  std::unordered_map<std::string, std::vector<ReportDiagnostic>> by_uri;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    sysml_source::hash_u64_field(hasher, findings[i].size());
    for (const ReportDiagnostic& diagnostic : findings[i]) {
      sysml_source::hash_u64_field(hasher, diagnostic.range.start.line);
      sysml_source::hash_u64_field(hasher, diagnostic.range.start.character);
      sysml_source::hash_u8_field(hasher, diagnostic.severity);
      sysml_source::hash_length_prefixed(hasher, diagnostic.code);
      sysml_source::hash_length_prefixed(hasher, diagnostic.message);
    }
    // The findings are moved out here, so they must be hashed first. If two sources share a URI,
    // emplace keeps the findings of the earlier one.
    by_uri.emplace(sources[i].uri, std::move(findings[i]));
  }
  return std::shared_ptr<const SemanticPublication>(
      std::make_shared<const ParseFindingsPublication>(std::move(by_uri), sysml_source::finalize_digest(hasher)));
}

}  // namespace velmar::workspace_engine
