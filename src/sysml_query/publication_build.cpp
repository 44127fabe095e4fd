#include "velmar/sysml_query/publication_build.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "velmar/common/background_release.hpp"
#include "velmar/sysml_query/client_diagnostics.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "velmar/sysml_resolution/core/digests.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "velmar/sysml_resolution/pipeline/layout_edit.hpp"
#include "velmar/sysml_source/manifest_identity.hpp"

namespace velmar::sysml_query {

namespace pipeline = sysml_resolution::pipeline;

namespace {

// The request of `sources` sorted by URI, its identity not yet made (of the
// sources alone or with a library stratum's).
Built<PublicationBuildRequest> request_of_sorted_sources(std::vector<BuildSource> sources, bool parallel,
                                                         std::string_view build_tag) {
  if (auto repeated = pipeline::sort_sources_by_uri(sources)) return std::move(*repeated);
  PublicationBuildRequest request;
  request.sources = std::move(sources);
  request.identity.build_tag = std::string(build_tag);
  request.identity.library_baseline = LibraryBaseline::NoCompatibleBaseline;
  request.parallel = parallel;
  request.evaluation_disabled = false;
  request.library_baseline = LibraryBaseline::NoCompatibleBaseline;
  return request;
}

// What the identity of a request on a library stratum is made of, kept
// between requests: per stratum (never changed once made) the identities of
// its manifest's entries, grouped and ordered as the manifest orders them,
// and the identities of the last request's own sources by URI. A keystroke
// changes one source: only its entry is hashed again, and the stratum's
// entries not at all.
struct StratumEntryIdentities {
  std::weak_ptr<const sysml_resolution::library::LibraryStratum> stratum;
  // The entries without a library root, in URI byte order, and their
  // identities alone in the same order.
  std::vector<std::pair<std::string, sysml_source::Digest32>> workspace;
  std::vector<sysml_source::Digest32> identities;
  std::vector<std::vector<sysml_source::Digest32>> library_roots;
};

struct SourceEntryIdentity {
  sysml_source::SourceManifestEntry entry;
  sysml_source::Digest32 identity{};
};

class RequestIdentityMemo {
 public:
  static RequestIdentityMemo& instance() {
    static RequestIdentityMemo memo;
    return memo;
  }

  // The identity of `sources` (sorted by URI, none held by the stratum) on
  // `stratum`, as `workspace_source_identity` of their manifest together
  // gives it; none when a source or a stratum entry names a library root
  // (the caller makes the manifest, which checks the roots).
  std::optional<sysml_source::Digest32> identity(const pipeline::SharedStratum& stratum,
                                                 std::span<const BuildSource> sources) {
    for (const BuildSource& source : sources) {
      if (source.library_root_slot && source.library_relative_path) return std::nullopt;
    }
    const std::shared_ptr<const StratumEntryIdentities> held = stratum_entries(stratum);
    if (!held) return std::nullopt;
    std::vector<SourceEntryIdentity> before;
    {
      const std::lock_guard lock(mutex_);
      before = std::move(sources_);
      sources_.clear();
    }
    // The sources' identities, those of unchanged entries taken from the
    // last request (both lists in URI order).
    std::vector<SourceEntryIdentity> after;
    after.reserve(sources.size());
    std::size_t next = 0;
    for (const BuildSource& source : sources) {
      while (next < before.size() && before[next].entry.uri < source.uri) ++next;
      if (next < before.size() && same_entry(before[next].entry, source)) {
        after.push_back(std::move(before[next++]));
        continue;
      }
      SourceEntryIdentity made{pipeline::manifest_entry_of_source(source), {}};
      made.identity = sysml_source::source_manifest_entry_identity(made.entry);
      after.push_back(std::move(made));
    }
    // The workspace part of the manifest: the stratum's entries and the
    // sources merged in URI byte order. Each source finds its place by a
    // search and the stratum's entries between two sources go over in one
    // run: a keystroke's few sources compare a few URIs, not every
    // document's.
    std::vector<sysml_source::Digest32> workspace;
    workspace.reserve(held->workspace.size() + after.size());
    std::size_t from = 0;
    for (const SourceEntryIdentity& source : after) {
      const auto at = std::lower_bound(held->workspace.begin() + static_cast<std::ptrdiff_t>(from),
                                       held->workspace.end(), source.entry.uri,
                                       [](const auto& entry, const std::string& uri) { return entry.first < uri; });
      const auto until = static_cast<std::size_t>(at - held->workspace.begin());
      workspace.insert(workspace.end(), held->identities.begin() + static_cast<std::ptrdiff_t>(from),
                       held->identities.begin() + static_cast<std::ptrdiff_t>(until));
      workspace.push_back(source.identity);
      from = until;
    }
    workspace.insert(workspace.end(), held->identities.begin() + static_cast<std::ptrdiff_t>(from),
                     held->identities.end());
    const sysml_source::Digest32 identity = sysml_source::workspace_identity_of_entries(workspace, held->library_roots);
    {
      const std::lock_guard lock(mutex_);
      sources_ = std::move(after);
    }
    return identity;
  }

 private:
  static bool same_entry(const sysml_source::SourceManifestEntry& entry, const BuildSource& source) {
    return entry.uri == source.uri && entry.kind == static_cast<std::uint8_t>(source.kind) &&
           entry.language == static_cast<std::uint8_t>(source.dialect) && entry.digest == source.digest &&
           entry.content_length == source.text_length() && !entry.library_root_slot;
  }

  std::shared_ptr<const StratumEntryIdentities> stratum_entries(const pipeline::SharedStratum& stratum) {
    {
      const std::lock_guard lock(mutex_);
      std::erase_if(strata_, [](const auto& held) { return held->stratum.expired(); });
      for (const auto& held : strata_) {
        if (held->stratum.lock() == stratum) return held;
      }
    }
    const auto manifest = pipeline::stratum_manifest(*stratum);
    std::vector<sysml_source::SourceManifestEntry> entries(manifest.begin(), manifest.end());
    auto grouped = pipeline::group_source_manifest_checked(std::move(entries));
    if (!grouped.ok()) return nullptr;
    auto made = std::make_shared<StratumEntryIdentities>();
    made->stratum = stratum;
    made->workspace.reserve(grouped.value().workspace.size());
    made->identities.reserve(grouped.value().workspace.size());
    for (auto& entry : grouped.value().workspace) {
      const sysml_source::Digest32 identity = sysml_source::source_manifest_entry_identity(entry);
      made->workspace.emplace_back(std::move(entry.uri), identity);
      made->identities.push_back(identity);
    }
    made->library_roots.resize(grouped.value().library_roots.size());
    for (std::size_t slot = 0; slot < grouped.value().library_roots.size(); ++slot) {
      for (const auto& entry : grouped.value().library_roots[slot]) {
        made->library_roots[slot].push_back(sysml_source::source_manifest_entry_identity(entry));
      }
    }
    const std::lock_guard lock(mutex_);
    // A session's project and member layers, and the library stratum.
    constexpr std::size_t kKeptStrata = 6;
    if (strata_.size() >= kKeptStrata) strata_.erase(strata_.begin());
    strata_.push_back(made);
    return made;
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<const StratumEntryIdentities>> strata_;
  std::vector<SourceEntryIdentity> sources_;
};

}  // namespace

Built<PublicationBuildRequest> request_identity(std::vector<BuildSource> sources, bool parallel,
                                                std::string_view build_tag) {
  auto built = request_of_sorted_sources(std::move(sources), parallel, build_tag);
  if (!built.ok()) return built;
  PublicationBuildRequest& request = built.value();
  std::vector<sysml_source::SourceManifestEntry> entries;
  entries.reserve(request.sources.size());
  for (const auto& source : request.sources) entries.push_back(pipeline::manifest_entry_of_source(source));
  auto manifest = pipeline::group_source_manifest_checked(std::move(entries));
  if (!manifest.ok()) return std::move(manifest).error();
  request.identity.source_root_identity = sysml_source::workspace_source_identity(manifest.value());
  return built;
}

Built<PublicationBuildRequest> request_identity_with_library(std::vector<BuildSource> sources, bool parallel,
                                                             std::string_view build_tag,
                                                             pipeline::SharedStratum stratum) {
  if (!stratum) return request_identity(std::move(sources), parallel, build_tag);
  // The identity is made once, of the stratum's manifest and the sources
  // together (that of the sources alone would only be replaced).
  auto built = request_of_sorted_sources(std::move(sources), parallel, build_tag);
  if (!built.ok()) return built;
  PublicationBuildRequest& request = built.value();
  for (const auto& source : request.sources) {
    if (pipeline::stratum_holds_source(*stratum, source.uri)) {
      return pipeline::PublicationBuildError::duplicate_source_identity();
    }
  }
  // The manifest of every entry, made and hashed whole.
  const auto whole = [&]() -> Built<sysml_source::Digest32> {
    const auto held = pipeline::stratum_manifest(*stratum);
    std::vector<sysml_source::SourceManifestEntry> entries(held.begin(), held.end());
    for (const auto& source : request.sources) entries.push_back(pipeline::manifest_entry_of_source(source));
    auto manifest = pipeline::group_source_manifest_checked(std::move(entries));
    if (!manifest.ok()) return std::move(manifest).error();
    return sysml_source::workspace_source_identity(manifest.value());
  };
  if (const auto kept = RequestIdentityMemo::instance().identity(stratum, request.sources)) {
#ifndef NDEBUG
    // Checked builds: the identity is the one the whole manifest hashes to.
    auto made = whole();
    if (!made.ok() || made.value() != *kept) {
      throw sysml_resolution::index::InternalError("a request's identity made from kept entries differs from its manifest's");
    }
#endif
    request.identity.source_root_identity = *kept;
  } else {
    auto made = whole();
    if (!made.ok()) return std::move(made).error();
    request.identity.source_root_identity = made.value();
  }
  request.library_stratum = std::move(stratum);
  return built;
}

namespace {

// The URIs of a stratum's library entries, sorted, made once per stratum (a
// stratum is never changed once made): a session's every request names its
// workspace documents, and each is looked up among them.
class StratumLibraryUris {
 public:
  static StratumLibraryUris& instance() {
    static StratumLibraryUris memo;
    return memo;
  }

  std::shared_ptr<const std::vector<std::string>> of(const pipeline::SharedStratum& stratum) {
    {
      const std::lock_guard lock(mutex_);
      std::erase_if(held_, [](const Held& held) { return held.stratum.expired(); });
      for (const Held& held : held_) {
        if (held.stratum.lock() == stratum) return held.uris;
      }
    }
    auto uris = std::make_shared<std::vector<std::string>>();
    for (const auto& entry : pipeline::stratum_manifest(*stratum)) {
      if (entry.kind != static_cast<std::uint8_t>(sysml_source::SourceKind::Workspace)) uris->push_back(entry.uri);
    }
    std::sort(uris->begin(), uris->end());
    uris->erase(std::unique(uris->begin(), uris->end()), uris->end());
    const std::lock_guard lock(mutex_);
    // A session's project and member layers, and the library stratum.
    constexpr std::size_t kKeptStrata = 6;
    if (held_.size() >= kKeptStrata) held_.erase(held_.begin());
    held_.push_back({stratum, uris});
    return uris;
  }

 private:
  struct Held {
    std::weak_ptr<const sysml_resolution::library::LibraryStratum> stratum;
    std::shared_ptr<const std::vector<std::string>> uris;
  };
  std::mutex mutex_;
  std::vector<Held> held_;
};

// The library digest of the last few lists of library documents (as
// `library_sources_digest` hashes their build sources). A session asks for
// the stratum of the same documents at every keystroke: comparing the list
// with one hashed before, field by field, costs a fraction of hashing it.
class LibraryDocumentDigests {
 public:
  static LibraryDocumentDigests& instance() {
    static LibraryDocumentDigests memo;
    return memo;
  }

  sysml_source::Digest32 digest_of(std::span<const sysml_source::SourceDocument* const> documents) {
    {
      const std::lock_guard lock(mutex_);
      for (const Held& held : lists_) {
        if (same_list(held.entries, documents)) return held.digest;
      }
    }
    sysml_source::Blake3Hasher hasher =
        sysml_source::hasher_with_length_prefixed(sysml_resolution::index::kLibraryStratumDomain);
    for (const auto* document : documents) sysml_source::hash_library_document_fields(hasher, *document);
    Held held;
    held.digest = sysml_source::finalize_digest(hasher);
    held.entries.reserve(documents.size());
    for (const auto* document : documents) {
      const bool located = document->library_root_slot && document->library_relative_path;
      held.entries.push_back({document->uri.as_str(), document->kind, document->language, document->digest.bytes,
                              located ? std::uint64_t{*document->library_root_slot} + 1 : 0,
                              located ? *document->library_relative_path : std::string()});
    }
    const std::lock_guard lock(mutex_);
    // The libraries of a few sessions.
    constexpr std::size_t kKeptLists = 4;
    if (lists_.size() >= kKeptLists) lists_.erase(lists_.begin());
    lists_.push_back(held);
    return held.digest;
  }

 private:
  // What the digest covers of one document.
  struct Entry {
    std::string uri;
    sysml_source::SourceKind kind = sysml_source::SourceKind::Workspace;
    sysml_source::SourceLanguage language = sysml_source::SourceLanguage::SysML;
    sysml_source::Digest32 digest{};
    std::uint64_t slot = 0;  // the library root slot + 1; 0 without a library location
    std::string relative_path;
  };
  struct Held {
    std::vector<Entry> entries;
    sysml_source::Digest32 digest{};
  };

  static bool same_list(const std::vector<Entry>& entries,
                        std::span<const sysml_source::SourceDocument* const> documents) {
    if (entries.size() != documents.size()) return false;
    for (std::size_t i = 0; i < documents.size(); ++i) {
      const Entry& entry = entries[i];
      const sysml_source::SourceDocument& document = *documents[i];
      const bool located = document.library_root_slot && document.library_relative_path;
      if (entry.digest != document.digest.bytes || entry.kind != document.kind || entry.language != document.language ||
          entry.slot != (located ? std::uint64_t{*document.library_root_slot} + 1 : 0) ||
          entry.uri != document.uri.as_str() || (located && entry.relative_path != *document.library_relative_path)) {
        return false;
      }
    }
    return true;
  }

  std::mutex mutex_;
  std::vector<Held> lists_;
};

}  // namespace

PublicationBuildRequest fill_build_request(PublicationBuildRequest request, std::vector<std::string> texts) {
  // A session's list comes in order already (its documents by URI).
  if (!std::is_sorted(texts.begin(), texts.end())) std::stable_sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  // The library sources' URIs once, not once per requested text: a session
  // requests every workspace document, so the walk per text grew with the
  // square of the workspace. The stratum's are kept with the stratum.
  std::vector<std::string_view> own_library;
  for (const auto& source : request.sources) {
    if (source.kind != sysml_source::SourceKind::Workspace) own_library.push_back(source.uri);
  }
  std::sort(own_library.begin(), own_library.end());
  const std::shared_ptr<const std::vector<std::string>> stratum_library =
      request.library_stratum ? StratumLibraryUris::instance().of(request.library_stratum) : nullptr;
  const auto names_library_source = [&](const std::string& text) {
    return std::binary_search(own_library.begin(), own_library.end(), std::string_view(text)) ||
           (stratum_library && std::binary_search(stratum_library->begin(), stratum_library->end(), text));
  };
  request.identity.identity_texts.clear();
  for (const auto& text : texts) {
    if (names_library_source(text)) request.identity.identity_texts.push_back(text);
  }
  request.requested_identities = std::make_shared<const std::vector<std::string>>(std::move(texts));
  return request;
}

Outcome<PublicationBuildRequest, PublicationBuildFailure> prepare_publication_build_request(
    const SharedPublicationBuilder& builder, std::span<const sysml_source::SourceDocument> sources,
    LibraryBaseline baseline, std::vector<std::string> requested_identities, pipeline::SharedCancellationToken token,
    const RetentionPolicy& retention) {
  if (auto cancelled = pipeline::check_build_cancelled(token.get(), pipeline::PipelineStage::SourceAdmission)) {
    return std::move(*cancelled);
  }
  // 1. References in URI byte order; the caller's list stays as it is.
  std::vector<const sysml_source::SourceDocument*> sorted;
  sorted.reserve(sources.size());
  for (const auto& source : sources) sorted.push_back(&source);
  // A session's sources come as two runs in that order (its documents,
  // then the library documents they need): those are merged, not sorted
  // again, which gives the order a stable sort gives.
  const auto by_uri = [](const auto* a, const auto* b) { return a->uri.as_str() < b->uri.as_str(); };
  if (const auto descent = std::is_sorted_until(sorted.begin(), sorted.end(), by_uri); descent != sorted.end()) {
    if (std::is_sorted(descent, sorted.end(), by_uri)) {
      std::vector<const sysml_source::SourceDocument*> merged;
      merged.reserve(sorted.size());
      std::merge(sorted.begin(), descent, descent, sorted.end(), std::back_inserter(merged), by_uri);
      sorted = std::move(merged);
    } else {
      std::stable_sort(sorted.begin(), sorted.end(), by_uri);
    }
  }

  // 2. Admission; library sources go to the stratum.
  std::vector<const sysml_source::SourceDocument*> library_documents;
  std::vector<BuildSource> workspace_sources;
  for (const auto* source : sorted) {
    if (source->uri.as_str().empty()) {
      return PublicationBuildFailure{pipeline::PublicationBuildStage::SourceAdmission,
                                     std::string(kEmptySourceIdentity)};
    }
    if (sysml_source::is_library_kind(source->kind)) {
      library_documents.push_back(source);
    } else {
      workspace_sources.push_back(pipeline::new_build_source(*source));
    }
  }

  // 3. The library stratum, from the builder's cache. The library's build
  // sources are made only for a stratum that is not cached: a session's
  // every keystroke asks for the one it holds.
  pipeline::SharedStratum stratum;
  if (!library_documents.empty()) {
    if (auto cancelled = pipeline::check_build_cancelled(token.get(), pipeline::PipelineStage::LibrarySeed)) {
      return std::move(*cancelled);
    }
    const sysml_source::Digest32 digest = LibraryDocumentDigests::instance().digest_of(library_documents);
#ifndef NDEBUG
    // Checked builds: the digest is the one the stratum is cached beside.
    {
      std::vector<BuildSource> made;
      for (const auto* source : library_documents) made.push_back(pipeline::new_build_source(*source));
      if (pipeline::library_sources_digest(made) != digest) {
        throw sysml_resolution::index::InternalError("a library digest kept for its documents differs from their sources'");
      }
    }
#endif
    stratum = builder->cached_stratum(digest);
    if (!stratum) {
      std::vector<BuildSource> library_sources;
      library_sources.reserve(library_documents.size());
      for (const auto* source : library_documents) library_sources.push_back(pipeline::new_build_source(*source));
      auto cached = pipeline::build_library_stratum_cached(*builder, library_sources, token, retention);
      if (!cached.ok()) return std::move(cached).error();
      stratum = std::move(cached).value();
    }
  }

  // 4-5. The request and its identity.
  auto formed = stratum ? request_identity_with_library(std::move(workspace_sources), true,
                                                        pipeline::kWorkspaceBuildTag, std::move(stratum))
                        : request_identity(std::move(workspace_sources), true, pipeline::kWorkspaceBuildTag);
  if (!formed.ok()) {
    return pipeline::failure_of_build_error(formed.error(), pipeline::PublicationBuildStage::RequestConstruction);
  }
  PublicationBuildRequest request = fill_build_request(std::move(formed).value(), std::move(requested_identities));

  // 6-7. The caller's baseline and retention; the builder's shared state;
  // the token.
  request.identity.library_baseline = baseline;
  request.library_baseline = baseline;
  request.retention = retention;
  // A stratum made for batch builds bounds what this build reads of it.
  const sysml_resolution::library::LibraryStratum* const chosen = request.library_stratum.get();
  if (chosen != nullptr) {
    request.retention.make_contextual_readings =
        retention.make_contextual_readings && pipeline::stratum_makes_contextual_readings(*chosen);
    request.retention.keep_syntax_trees = retention.keep_syntax_trees && pipeline::stratum_keeps_syntax_trees(*chosen);
  }
  request = std::move(request)
                .with_syntax_authority(builder->syntax_authority())
                .with_lowering_store(builder->lowering_store())
                .with_cancellation(token);
  if (auto cancelled = pipeline::check_build_cancelled(token.get(), pipeline::PipelineStage::SourceAdmission)) {
    return std::move(*cancelled);
  }
  return request;
}

namespace {

// The sources a layer is built of: the library's, those the layer holds,
// and `edited` (a member layer's document; empty for a project layer).
Outcome<std::vector<BuildSource>, PublicationBuildFailure> layer_sources(
    std::span<const sysml_source::SourceDocument> sources, std::span<const std::string> layer,
    std::string_view edited) {
  const std::set<std::string_view, std::less<>> held(layer.begin(), layer.end());
  std::vector<BuildSource> chosen;
  for (const sysml_source::SourceDocument& source : sources) {
    if (source.uri.as_str().empty()) {
      return PublicationBuildFailure{pipeline::PublicationBuildStage::SourceAdmission,
                                     std::string(kEmptySourceIdentity)};
    }
    if (sysml_source::is_library_kind(source.kind) || held.contains(source.uri.as_str()) ||
        (!edited.empty() && source.uri.as_str() == edited)) {
      chosen.push_back(pipeline::new_build_source(source));
    }
  }
  return chosen;
}

}  // namespace

Outcome<pipeline::SharedStratum, PublicationBuildFailure> build_project_layer(
    const SharedPublicationBuilder& builder, std::span<const sysml_source::SourceDocument> sources,
    std::span<const std::string> layer, LibraryBaseline baseline, pipeline::SharedCancellationToken token) {
  auto chosen = layer_sources(sources, layer, {});
  if (!chosen.ok()) return std::move(chosen).error();
  return pipeline::build_project_layer_stratum(*builder, std::move(chosen).value(), std::move(token), baseline);
}

Outcome<pipeline::SharedStratum, PublicationBuildFailure> build_member_layer(
    const SharedPublicationBuilder& builder, std::span<const sysml_source::SourceDocument> sources,
    std::span<const std::string> layer, std::string_view edited, std::span<const std::uint32_t> live,
    LibraryBaseline baseline, pipeline::SharedCancellationToken token,
    sysml_resolution::publication::SharedPublication built_from) {
  auto chosen = layer_sources(sources, layer, edited);
  if (!chosen.ok()) return std::move(chosen).error();
  return pipeline::build_member_layer_stratum(*builder, std::move(chosen).value(), edited, live, std::move(token),
                                              baseline, std::move(built_from));
}

Outcome<pipeline::SharedStratum, PublicationBuildFailure> build_package_member_layer(
    const SharedPublicationBuilder& builder, std::span<const sysml_source::SourceDocument> sources,
    std::span<const std::string> layer, std::string_view edited, std::span<const std::uint32_t> live,
    LibraryBaseline baseline, pipeline::SharedCancellationToken token,
    sysml_resolution::publication::SharedPublication built_from, std::span<const std::string> spelled_before) {
  auto chosen = layer_sources(sources, layer, edited);
  if (!chosen.ok()) return std::move(chosen).error();
  return pipeline::build_package_member_layer_stratum(*builder, std::move(chosen).value(), edited, live,
                                                      std::move(token), baseline, std::move(built_from),
                                                      spelled_before);
}

std::optional<std::vector<sysml_parser::Span>> package_member_units_holding(const SharedPublicationBuilder& builder,
                                                                            const sysml_source::SourceDocument& source,
                                                                            sysml_parser::Span at) {
  return pipeline::package_member_units_holding(*builder, pipeline::new_build_source(source), at);
}

sysml_resolution::pipeline::PackageMemberLiveSet package_member_layer_live(const SharedPublicationBuilder& builder,
                                                                          const sysml_source::SourceDocument& source,
                                                                          std::span<const sysml_parser::Span> asked) {
  return pipeline::package_member_layer_live(*builder, pipeline::new_build_source(source), asked);
}

Outcome<pipeline::FinishedBuild, PublicationBuildFailure> build_semantic_publication_with_metrics(
    const SharedPublicationBuilder& builder, std::span<const sysml_source::SourceDocument> sources,
    LibraryBaseline baseline, std::vector<std::string> requested_identities, const RetentionPolicy& retention) {
  auto request = prepare_publication_build_request(builder, sources, baseline, std::move(requested_identities),
                                                   nullptr, retention);
  if (!request.ok()) return std::move(request).error();
  return pipeline::execute_build_request(std::move(request).value());
}

std::optional<std::string> publication_findings_difference(const SemanticPublication& built,
                                                            const SemanticPublication& expected) {
  if (built.completeness_flags != expected.completeness_flags) {
    return "completeness " + std::to_string(built.completeness_flags) + " instead of " +
           std::to_string(expected.completeness_flags);
  }
  namespace facade = sysml_resolution::publication;
  const std::size_t documents = facade::publication_document_count(expected);
  if (facade::publication_document_count(built) != documents) return std::string("another number of documents");
  for (std::uint32_t handle = 1; handle <= documents; ++handle) {
    const auto uri = facade::publication_document_uri(expected, handle);
    if (!uri) continue;
    const auto have = collect_document_diagnostics(built, *uri, false);
    const auto want = collect_document_diagnostics(expected, *uri, false);
    if (have == want) continue;
    std::string text = std::string(*uri) + ": " + std::to_string(have.size()) + " findings instead of " +
                       std::to_string(want.size());
    for (std::size_t i = 0; i < std::max(have.size(), want.size()); ++i) {
      if (i < have.size() && i < want.size() && have[i] == want[i]) continue;
      text += "; first difference at " + std::to_string(i) + ": " +
              (i < have.size() ? have[i].code + " " + have[i].message : std::string("none")) + " instead of " +
              (i < want.size() ? want[i].code + " " + want[i].message : std::string("none"));
      break;
    }
    return text;
  }
  return std::nullopt;
}

namespace {

// The job's publication made from the session's previous one, when the
// edit changed only the layout of one document.
std::optional<WorkerBuildResult> derive_from_previous(PublicationBuildJob& job) {
  if (!job.previous) return std::nullopt;
  auto derived = pipeline::derive_layout_edit_publication(*job.previous, job.request);
  if (!derived) return std::nullopt;
#ifndef NDEBUG
  // Checked builds: the derived publication is the one the build makes.
  {
    auto full = pipeline::execute_build_request(PublicationBuildRequest(job.request));
    if (full.ok()) {
      if (auto difference = pipeline::derived_publication_difference(*derived, full.value().publication)) {
        throw sysml_resolution::index::InternalError("a publication moved over a layout edit differs from the build: " +
                                                     *difference);
      }
      if (auto difference = publication_findings_difference(*derived, full.value().publication)) {
        throw sysml_resolution::index::InternalError("a publication moved over a layout edit differs from the build: " +
                                                     *difference);
      }
    }
  }
#endif
  pipeline::PublicationBuildMetrics metrics;
  metrics.layout_edits = 1;
  auto publication = common::released_in_background(std::move(*derived));
  return WorkerBuildResult{std::move(publication), std::move(metrics), std::move(job.ticket)};
}

}  // namespace

WorkerBuildResult build_publication_on_worker(PublicationBuildJob job) {
  job.request = std::move(job.request).with_cancellation(job.ticket.token);
  if (auto derived = derive_from_previous(job)) return std::move(*derived);
  // The request from the library stratum alone is made again only when it
  // is built: from a copy of the request on the layer (its unheld sources
  // alone) and the sources the layer took.
  std::optional<PublicationBuildRequest> without_layer;
  const auto whole_request = [&] {
    if (without_layer || !job.without_layer) return;
    std::vector<BuildSource> layer_sources = std::move(job.without_layer->layer_sources);
    if (layer_sources.empty() && job.without_layer->shared_layer_sources) {
      layer_sources = *job.without_layer->shared_layer_sources;
    }
    without_layer = pipeline::request_without_layer(PublicationBuildRequest(job.request), std::move(layer_sources),
                                                    std::move(job.without_layer->library_stratum));
    // The build it is compared with checks every member.
    without_layer->previous_member_findings = nullptr;
    without_layer->previous_publication = nullptr;
    job.without_layer.reset();
  };
#ifndef NDEBUG
  whole_request();
#endif
  std::optional<PublicationBuildRequest> on_layer_copy;
  if (job.without_layer) on_layer_copy = job.request;
  auto built = pipeline::execute_build_request(std::move(job.request));
  if (!built.ok() && job.without_layer && on_layer_copy) {
    job.request = std::move(*on_layer_copy);
    whole_request();
  }
  on_layer_copy.reset();
  if (!built.ok() && without_layer && built.error().stage != pipeline::PublicationBuildStage::Cancelled) {
#ifndef NDEBUG
    throw sysml_resolution::index::InternalError("a build on a layer failed: " +
                                                 built.error().message);
#else
    // The build from the library stratum alone says what the failure is.
    built = pipeline::execute_build_request(std::move(*without_layer).with_cancellation(job.ticket.token));
    without_layer.reset();
#endif
  }
  if (!built.ok()) return WorkerBuildResult{std::move(built).error(), std::nullopt, std::move(job.ticket)};
  pipeline::FinishedBuild finished = std::move(built).value();
#ifndef NDEBUG
  // Checked builds: a build on a layer (project or member) gives what the
  // build from the library stratum alone gives (a cancelled comparison says
  // nothing).
  if (without_layer) {
    auto full = pipeline::execute_build_request(std::move(*without_layer).with_cancellation(job.ticket.token));
    if (full.ok()) {
      if (auto difference = publication_findings_difference(finished.publication, full.value().publication)) {
        throw sysml_resolution::index::InternalError("a build on a layer differs from the full build: " +
                                                     *difference);
      }
    }
  }
#endif
  // Whoever lets go of it last, the publication is freed off the way of
  // the session's answers (freeing one takes milliseconds).
  auto publication = common::released_in_background(std::move(finished.publication));
  return WorkerBuildResult{std::move(publication), std::move(finished.metrics), std::move(job.ticket)};
}

const PublicationBuildFailure* reportable_build_failure(const WorkerBuildResult& result) {
  if (result.outcome.ok()) return nullptr;
  const PublicationBuildFailure& failure = result.outcome.error();
  return failure.stage == pipeline::PublicationBuildStage::Cancelled ? nullptr : &failure;
}

sysml_resolution::publication::BuildResultOutcome accept_worker_result(
    WorkerBuildResult result, sysml_resolution::publication::PublicationSession& session) {
  if (result.outcome.ok()) {
    return session.accept_build_result(result.ticket, {std::move(result.outcome).value(), {}});
  }
  PublicationBuildFailure failure = std::move(result.outcome).error();
  if (failure.stage == pipeline::PublicationBuildStage::Cancelled) return session.accept_cancelled_build(result.ticket);
  return session.accept_build_result(result.ticket, {nullptr, std::move(failure.message)});
}

Outcome<SemanticPublication, PublicationBuildFailure> build_semantic_publication(
    const SharedPublicationBuilder& builder, std::span<const sysml_source::SourceDocument> sources,
    LibraryBaseline baseline, std::vector<std::string> requested_identities, const RetentionPolicy& retention) {
  auto built =
      build_semantic_publication_with_metrics(builder, sources, baseline, std::move(requested_identities), retention);
  if (!built.ok()) return std::move(built).error();
  return std::move(built.value().publication);
}

SemanticPublication require_empty_initial_publication(Outcome<SemanticPublication, PublicationBuildFailure> outcome) {
  if (!outcome.ok()) {
    throw sysml_resolution::index::InternalError(std::string(kEmptyInitialPublicationBroken) + ": " +
                                                 outcome.error().debug_string());
  }
  return std::move(outcome).value();
}

SemanticPublication build_empty_initial_publication(const SharedPublicationBuilder& builder) {
  return require_empty_initial_publication(
      build_semantic_publication(builder, {}, LibraryBaseline::NoCompatibleBaseline));
}

}  // namespace velmar::sysml_query
