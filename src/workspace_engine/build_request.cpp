// Build sources and the identity of a build request.

#include <algorithm>

#include "velmar/workspace_engine/publication.hpp"

namespace velmar::workspace_engine {
namespace {

// Orders sources by URI alone, so two sources with the same URI compare as equal and end up side
// by side after a sort.
bool source_uri_less(const BuildSource& a, const BuildSource& b) { return a.uri < b.uri; }

std::vector<sysml_source::SourceManifestEntry> manifest_entries_of(std::span<const BuildSource> sources) {
  std::vector<sysml_source::SourceManifestEntry> entries;
  entries.reserve(sources.size());
  for (const BuildSource& source : sources) entries.push_back(manifest_entry_of_source(source));
  return entries;
}

}  // namespace

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// at a stage added without a name. Cancelled and any value outside the enumeration leave the
// switch and share the last return.
std::string_view stage_name(PublicationBuildStage stage) {
  switch (stage) {
    case PublicationBuildStage::SourceAdmission:
      return "SourceAdmission";
    case PublicationBuildStage::LibraryConstruction:
      return "LibraryConstruction";
    case PublicationBuildStage::RequestConstruction:
      return "RequestConstruction";
    case PublicationBuildStage::ModelConstruction:
      return "ModelConstruction";
    case PublicationBuildStage::PreparationWorker:
      return "PreparationWorker";
    case PublicationBuildStage::ConstructionWorker:
      return "ConstructionWorker";
    case PublicationBuildStage::PublicationAdmission:
      return "PublicationAdmission";
    case PublicationBuildStage::Cancelled:
      break;
  }
  return "Cancelled";
}

std::string PublicationBuildFailure::to_string() const {
  std::string text(stage_name(stage));
  text += ": ";
  text += message;
  return text;
}

// The argument is not read: one name answers for whatever value is passed.
std::string_view to_string(PublicationBuildError) { return "DuplicateSourceIdentity"; }

// Copies the digest, language and kind out of the document into fields of their own, so that
// manifests and comparisons need not look inside it.
BuildSource new_build_source(SourceDocument document, std::string_view uri) {
  BuildSource source;
  source.uri = std::string(uri);
  source.digest = document.digest.bytes;
  source.language = static_cast<std::uint8_t>(document.language);
  source.kind = static_cast<std::uint8_t>(document.kind);
  // The library root is set only when the document has both a slot and a relative path. With one
  // of them missing it stays empty, and the manifest entry then carries neither.
  if (document.library_root_slot && document.library_relative_path) {
    source.library_root.emplace(*document.library_root_slot, *document.library_relative_path);
  }
  // The move comes last because every line above still reads the document.
  source.source = std::move(document);
  return source;
}

sysml_source::SourceManifestEntry manifest_entry_of_source(const BuildSource& source) {
  sysml_source::SourceManifestEntry entry;
  entry.uri = source.uri;
  entry.kind = source.kind;
  entry.language = source.language;
  entry.digest = source.digest;
  // The length is the size of the text in bytes, not in characters.
  entry.content_length = source.source.text().size();
  if (source.library_root) {
    entry.library_root_slot = source.library_root->first;
    entry.library_relative_path = source.library_root->second;
  }
  return entry;
}

// Sorts the sources first, so the manifest gets its entries in URI order whatever order the caller
// had: sources given as b, a enter as a, b. The flag and the build tag are stored but take no part
// in the root identity. An empty list is accepted.
common::Result<PublicationBuildRequest, PublicationBuildError> new_build_request(std::vector<BuildSource> sources,
                                                                                 std::uint8_t flag,
                                                                                 std::string_view build_tag) {
  std::stable_sort(sources.begin(), sources.end(), source_uri_less);
  // Equal URIs are neighbours after the sort, so one pass finds them: for a, b, b the step at i =
  // 2 fails. The texts are not compared; even two identical copies of a source are refused.
  for (std::size_t i = 1; i < sources.size(); ++i) {
    if (sources[i - 1].uri == sources[i].uri) return PublicationBuildError::DuplicateSourceIdentity;
  }
  PublicationBuildRequest request;
  request.build_tag = std::string(build_tag);
  request.request_flag = flag;
  // The identity must be made before the sources are moved into the request below.
  request.root_identity =
      sysml_source::workspace_source_identity(sysml_source::group_source_manifest(manifest_entries_of(sources)));
  request.sources = std::move(sources);
  return request;
}

// Builds the plain request first, which sorts the sources and refuses duplicates among them, then
// checks them against the stratum and replaces the root identity with one over both. The stratum
// must not be null, as it is read without a test.
common::Result<PublicationBuildRequest, PublicationBuildError> new_build_request_over_library(
    std::vector<BuildSource> sources, std::uint8_t flag, std::string_view build_tag,
    std::shared_ptr<const LibraryStratum> stratum) {
  auto made = new_build_request(std::move(sources), flag, build_tag);
  if (!made) return made.error();
  PublicationBuildRequest request = std::move(*made);
  const std::set<std::string>& stratum_uris = stratum->source_uris();
  for (const BuildSource& source : request.sources) {
    if (stratum_uris.count(source.uri) != 0) return PublicationBuildError::DuplicateSourceIdentity;
  }
  const std::span<const sysml_source::SourceManifestEntry> library_entries = stratum->manifest_entries();
  // The stratum's entries come first and the request's own follow in URI order: three library
  // entries and two sources make a manifest of five.
  std::vector<sysml_source::SourceManifestEntry> entries(library_entries.begin(), library_entries.end());
  for (const BuildSource& source : request.sources) entries.push_back(manifest_entry_of_source(source));
  request.root_identity =
      sysml_source::workspace_source_identity(sysml_source::group_source_manifest(std::move(entries)));
  request.library_stratum = std::move(stratum);
  return request;
}

// Keeps two lists: library_uris is the caller's list as given, while identity_library_uris is
// sorted, free of repeats and cut to URIs that name a non-workspace document. The sources and the
// stratum must be in the request before this call, since both decide what is kept.
void set_request_library_uris(PublicationBuildRequest& request, std::span<const std::string> uris) {
  request.library_uris.assign(uris.begin(), uris.end());
  std::vector<std::string> kept = request.library_uris;
  std::stable_sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  const auto workspace_kind = static_cast<std::uint8_t>(sysml_source::SourceKind::Workspace);
  // The views point into the request's sources and the stratum's entries, neither of which changes
  // while the set is in use.
  std::set<std::string_view> library_documents;
  for (const BuildSource& source : request.sources) {
    if (source.kind != workspace_kind) library_documents.insert(source.uri);
  }
  if (request.library_stratum) {
    for (const sysml_source::SourceManifestEntry& entry : request.library_stratum->manifest_entries()) {
      if (entry.kind != workspace_kind) library_documents.insert(entry.uri);
    }
  }
  // Given b, a, b, x where only a and b are library documents, kept is a, b, x before this line
  // and a, b after it.
  std::erase_if(kept, [&](const std::string& uri) { return library_documents.count(uri) == 0; });
  kept.shrink_to_fit();
  request.identity_library_uris = std::move(kept);
}

}  // namespace velmar::workspace_engine
