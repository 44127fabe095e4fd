/*
 * Turns source documents into build inputs and manifest entries, and applies the admission rules
 * on URI order, repeated URIs and library root slots. A document becomes a `BuildSource`, and the
 * manifest entry is made from that, so URI, digest and library position pass through unchanged
 * while the length is measured from the text held. Refused input is returned as a
 * `PublicationBuildError` value. The `with_` setters consume the request they are called on.
 */
#include "velmar/sysml_resolution/pipeline/request.hpp"

#include <algorithm>

#include "lower/store.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::pipeline {

// Counted in bytes, whichever form the variant holds. A null shared text or a null parse counts as
// 0 instead of being dereferenced.
std::uint64_t BuildSource::text_length() const noexcept {
  struct Length {
    std::uint64_t operator()(const sysml_source::SharedText& text) const noexcept { return text ? text->size() : 0; }
    std::uint64_t operator()(const OwnedText& text) const noexcept { return text.size(); }
    std::uint64_t operator()(const syntax::SharedParsedSource& parsed) const noexcept {
      return parsed ? parsed->text().size() : 0;
    }
  };
  return std::visit(Length{}, text);
}

BuildSource new_build_source(const sysml_source::SourceDocument& document) {
  BuildSource source;
  source.uri = document.uri.as_str();
  // A document without content gets a non-null empty string, so the variant holds the shared form
  // either way and its length comes out as 0.
  source.text = document.content ? document.content : std::make_shared<const std::string>();
  source.digest = document.digest.bytes;
  source.dialect = document.language;
  source.kind = document.kind;
  // Slot and relative path only mean something together: if one is missing, neither is copied.
  // `manifest_entry_of_source` keeps the same rule.
  if (document.library_root_slot && document.library_relative_path) {
    source.library_root_slot = document.library_root_slot;
    source.library_relative_path = document.library_relative_path;
  }
  source.document = document;
  return source;
}

sysml_source::SourceManifestEntry manifest_entry_of_source(const BuildSource& source) {
  sysml_source::SourceManifestEntry entry;
  entry.uri = source.uri;
  entry.kind = static_cast<std::uint8_t>(source.kind);
  entry.language = static_cast<std::uint8_t>(source.dialect);
  entry.digest = source.digest;
  entry.content_length = source.text_length();
  if (source.library_root_slot && source.library_relative_path) {
    entry.library_root_slot = source.library_root_slot;
    entry.library_relative_path = source.library_relative_path;
  }
  return entry;
}

Outcome<sysml_source::SourceManifest, PublicationBuildError> group_source_manifest_checked(
    std::vector<sysml_source::SourceManifestEntry> entries) {
  // The limit itself is already refused, and entries without a slot pass. The first offending
  // entry in the given order is the one named, before any grouping takes place.
  for (const auto& entry : entries) {
    if (entry.library_root_slot && *entry.library_root_slot >= kLibraryRootSlotLimit) {
      return PublicationBuildError::failed(PipelineStage::SourceAdmission,
                                           "library root slot " + std::to_string(*entry.library_root_slot) +
                                               " is not below " + std::to_string(kLibraryRootSlotLimit),
                                           {entry.uri});
    }
  }
  return sysml_source::group_source_manifest(std::move(entries));
}

// Sorting comes first because the duplicate check compares neighbours only: `b, a, b` becomes `a,
// b, b`, and the pair then stands side by side. The vector is reordered in place even when an
// error is returned.
std::optional<PublicationBuildError> sort_sources_by_uri(std::vector<BuildSource>& sources) {
  const auto by_uri = [](const BuildSource& a, const BuildSource& b) { return a.uri < b.uri; };
  // (A session's sources come sorted: a sort would still move each one.)
  if (!std::is_sorted(sources.begin(), sources.end(), by_uri)) std::stable_sort(sources.begin(), sources.end(), by_uri);
  const auto repeated = std::adjacent_find(sources.begin(), sources.end(),
                                           [](const BuildSource& a, const BuildSource& b) { return a.uri == b.uri; });
  if (repeated != sources.end()) return PublicationBuildError::duplicate_source_identity();
  return std::nullopt;
}

// Callable on an rvalue only: the field is set and the whole request is moved into the result, so
// the caller goes on with the returned object. The two setters below work the same way.
PublicationBuildRequest PublicationBuildRequest::with_syntax_authority(
    std::shared_ptr<syntax::SyntaxAuthority> authority) && {
  syntax_authority = std::move(authority);
  return std::move(*this);
}

PublicationBuildRequest PublicationBuildRequest::with_lowering_store(std::shared_ptr<lower::LoweringStore> store) && {
  lowering_store = std::move(store);
  return std::move(*this);
}

PublicationBuildRequest PublicationBuildRequest::with_cancellation(SharedCancellationToken token) && {
  cancellation = std::move(token);
  return std::move(*this);
}

}  // namespace velmar::sysml_resolution::pipeline
