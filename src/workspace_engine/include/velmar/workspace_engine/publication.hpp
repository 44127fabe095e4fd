#pragma once

// What the workspace engine asks of the semantic model, and the records it
// exchanges with it.
//
// A load turns its documents into build sources, asks its
// `PublicationBuilder` for the library stratum of the library sources
// (reused while they do not change), makes one `PublicationBuildRequest`
// whose identity covers every source, and has the builder run it. The
// resulting `SemanticPublication` answers each document's diagnostics in
// the form reports carry them. The builder owns its syntax memo and
// lowering store; the engine only shares the builder between its loads.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/sysml_source/source_document.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::workspace_engine {

using sysml_source::Digest32;
using sysml_source::SourceDocument;

// ---- diagnostics as reports carry them ----

inline constexpr std::uint8_t kSeverityError = 0;
inline constexpr std::uint8_t kSeverityWarning = 1;
inline constexpr std::uint8_t kSeverityInformation = 2;

// 0-based line and character (UTF-16 code units).
struct ReportPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const ReportPosition&, const ReportPosition&) = default;
};

struct ReportRange {
  ReportPosition start;
  ReportPosition end;
  friend bool operator==(const ReportRange&, const ReportRange&) = default;
};

struct ReportRelatedInformation {
  std::string uri;
  ReportRange range;
  std::string message;
  friend bool operator==(const ReportRelatedInformation&, const ReportRelatedInformation&) = default;
};

struct ReportDiagnostic {
  ReportRange range;
  std::uint8_t severity = kSeverityError;  // 0 error, 1 warning, 2 information
  std::string code;                        // may be empty
  std::string source;                      // "sysml" (parse) or "semantic" (model)
  std::string message;
  std::vector<ReportRelatedInformation> related_information;
  friend bool operator==(const ReportDiagnostic&, const ReportDiagnostic&) = default;
};

// ---- build failures ----

enum class PublicationBuildStage : std::uint8_t {
  SourceAdmission = 0,
  LibraryConstruction = 1,
  RequestConstruction = 2,
  ModelConstruction = 3,
  PreparationWorker = 4,
  ConstructionWorker = 5,
  PublicationAdmission = 6,
  Cancelled = 7,
};

// "SourceAdmission", ..., "Cancelled".
std::string_view stage_name(PublicationBuildStage stage);

struct PublicationBuildFailure {
  PublicationBuildStage stage = PublicationBuildStage::SourceAdmission;
  std::string message;
  // The stage name, ": " and the message.
  std::string to_string() const;
  friend bool operator==(const PublicationBuildFailure&, const PublicationBuildFailure&) = default;
};

template <typename T>
using BuildResult = common::Result<T, PublicationBuildFailure>;

// ---- build sources and the request's identity ----

// One source as a build receives it.
struct BuildSource {
  SourceDocument source;
  std::string uri;  // the identity of the source in the build
  Digest32 digest{};
  // Present only when the document has both its root slot and its relative path.
  std::optional<std::pair<std::uint32_t, std::string>> library_root;
  std::uint8_t language = 0;
  std::uint8_t kind = 0;
};

// Takes the document over; `uri` is the text form of its own URI.
BuildSource new_build_source(SourceDocument document, std::string_view uri);
sysml_source::SourceManifestEntry manifest_entry_of_source(const BuildSource& source);

// The publication of a build's library sources, shared by every build on
// top of it.
class LibraryStratum {
 public:
  virtual ~LibraryStratum() = default;
  // One entry per library source, in the order the stratum keeps them.
  virtual std::span<const sysml_source::SourceManifestEntry> manifest_entries() const = 0;
  // The URI texts of its sources.
  virtual const std::set<std::string>& source_uris() const = 0;
};

// The error of request construction: two sources of one build, or a source
// and a document of the stratum, with one URI.
enum class PublicationBuildError : std::uint8_t { DuplicateSourceIdentity = 0 };
// "DuplicateSourceIdentity".
std::string_view to_string(PublicationBuildError error);

struct PublicationBuildRequest {
  std::vector<BuildSource> sources;  // sorted by URI bytes
  Digest32 root_identity{};          // over the stratum's entries and the sources
  std::string build_tag;
  std::uint8_t request_flag = 0;
  // The check mode of the build (1: the standard library is switched off).
  std::uint8_t check_mode = 0;
  // As given to `set_request_library_uris`, and the checked copy the model
  // identity covers (sorted, unique, library documents only).
  std::vector<std::string> library_uris;
  std::vector<std::string> identity_library_uris;
  std::shared_ptr<const LibraryStratum> library_stratum;
};

common::Result<PublicationBuildRequest, PublicationBuildError> new_build_request(std::vector<BuildSource> sources,
                                                                                 std::uint8_t flag,
                                                                                 std::string_view build_tag);
common::Result<PublicationBuildRequest, PublicationBuildError> new_build_request_over_library(
    std::vector<BuildSource> sources, std::uint8_t flag, std::string_view build_tag,
    std::shared_ptr<const LibraryStratum> stratum);
// Keeps the texts that name a library document of the request or of its
// stratum, each once, in byte order.
void set_request_library_uris(PublicationBuildRequest& request, std::span<const std::string> uris);

// ---- the semantic model's side ----

class SemanticPublication {
 public:
  virtual ~SemanticPublication() = default;
  // The document's diagnostics converted for clients, in publication order;
  // with option 1 (strict) only the parse findings when the document has any.
  virtual std::vector<ReportDiagnostic> collect_document_diagnostics(std::string_view uri,
                                                                     std::uint8_t option) const = 0;
  // The list as check reports carry it: repeats (same range, severity, code
  // and message) removed; with option 1 also the unresolved-name findings
  // above the first parse error.
  virtual std::vector<ReportDiagnostic> refine_document_diagnostics(std::vector<ReportDiagnostic> diagnostics,
                                                                    std::uint8_t option) const = 0;
  // The digest of the model's identity.
  virtual Digest32 model_digest() const = 0;
};

// Builds publications; shared by every load of one engine. Safe to call
// from several threads.
class PublicationBuilder {
 public:
  virtual ~PublicationBuilder() = default;
  // The cached stratum when the sources' digest equals the cached one,
  // otherwise a new one that replaces it.
  virtual BuildResult<std::shared_ptr<const LibraryStratum>> build_library_stratum_cached(
      std::vector<BuildSource> library_sources) = 0;
  // Runs the request with the builder's syntax memo and lowering store.
  virtual BuildResult<std::shared_ptr<const SemanticPublication>> run_publication_build(
      PublicationBuildRequest request) = 0;
};

// The build tag of every workspace build.
inline constexpr std::string_view kWorkspaceBuildTag = "state-trigger-labels-v74";

// Orders the documents by URI text (stable), rejects an empty URI, splits
// them into workspace and library sources, gets the stratum of the library
// sources from the builder, makes the request (flag 1, the workspace build
// tag) with the library URIs and the check mode, and runs it.
BuildResult<std::shared_ptr<const SemanticPublication>> build_source_set(PublicationBuilder& builder,
                                                                         std::span<const SourceDocument> documents,
                                                                         std::uint8_t check_mode,
                                                                         std::span<const std::string> admitted_uris);

}  // namespace velmar::workspace_engine
