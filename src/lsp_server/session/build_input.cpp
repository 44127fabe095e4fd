#include "velmar/lsp_server/session/build_input.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#include "velmar/common/background_release.hpp"
#include "velmar/common/log.hpp"
#include "velmar/sysml_parser/reparse.hpp"

#include "velmar/sysml_query/syntax_authority.hpp"
#include "velmar/workspace_engine/project_sources.hpp"

#include "session/reused_copies.hpp"

namespace velmar::lsp_server::session {
namespace {

namespace pipeline = sysml_resolution::pipeline;
using Clock = std::chrono::steady_clock;
using sysml_resolution::syntax::SharedParsedSource;
using sysml_source::SourceKind;

// Where `uri` lies among the collected keys (in URI byte order, as the
// session's document map holds them), or none.
std::optional<std::size_t> collected_index(std::span<const std::string_view> keys, std::string_view uri) {
  const auto at = std::lower_bound(keys.begin(), keys.end(), uri);
  if (at == keys.end() || *at != uri) return std::nullopt;
  return static_cast<std::size_t>(at - keys.begin());
}

// The parse of the member layer's document among the sources, or null
// when the layer's document is not among them.
SharedParsedSource member_layer_parse(const pipeline::SharedStratum& layer, std::span<const std::string_view> keys,
                                      const std::vector<SharedParsedSource>& parses) {
  const std::optional<std::string> document = pipeline::member_layer_document(*layer);
  if (!document) return nullptr;
  const auto found = collected_index(keys, *document);
  if (!found) return nullptr;
  return *found < parses.size() ? parses[*found] : nullptr;
}

// The parse the session's document `entry` holds of `source`'s text, or
// null when it holds none of that text and language (or one whose tree a
// batch build released, which the memo would parse again).
SharedParsedSource held_parse_of(const EditorDocument& entry, const SourceDocument& source) {
  if (!entry.parsed) return nullptr;
  const SharedParsedSource& parsed = entry.parsed;
  if (parsed->tree_released() || parsed->dialect_byte() != static_cast<std::uint8_t>(source.language) ||
      parsed->digest() != source.digest.bytes) {
    return nullptr;
  }
  return parsed;
}

// What a preparation placed on the project layer was made of, kept for the
// keystrokes after it: while the layer stands and only the documents the
// layer leaves out change (at a keystroke, the edited one), the next request
// is this one with those documents' new texts. Its identity covers every
// document as before; the library closure is the same while the edited
// document names the same library packages. So a keystroke prepares the
// documents it changed, not every document of the workspace again.
struct KeptPreparation {
  // Not held here: a layer the builder let go (or the builder of a session
  // that ended) is freed, and this no longer serves.
  std::weak_ptr<pipeline::SharedStratum::element_type> layer;
  // The request's stratum before it was placed.
  pipeline::SharedStratum library_stratum;
  // The document map it was collected from (its entries, shared with later
  // maps while unchanged, are compared by address), the roots and the
  // library listing it was closed over.
  std::shared_ptr<const EditorDocumentMap> documents;
  std::vector<Url> library_roots;
  std::vector<Url> dependency_roots;
  std::shared_ptr<const workspace_engine::ProjectLibraries> library_snapshot;
  pipeline::LibraryBaseline library_baseline = pipeline::LibraryBaseline::Admitted;
  // The open library documents among the sources (a library selection
  // reads them as it reads a workspace document).
  std::vector<std::string> open_library_uris;
  // The keys of the documents collected, in the map's order, and what the
  // admission checks of each (both read the keys of `documents` in place:
  // an entry a later map still shares is the very same entry, key and all).
  std::vector<std::string_view> collected_keys;
  std::shared_ptr<ReusedCopies<CollectedSource>> session_sources;
  // The request on the layer (its sources: the documents outside the layer;
  // its stratum left out, as the layer is) and where each of its sources
  // lies among `sources`.
  PublicationBuildRequest request;
  std::vector<std::size_t> request_in_sources;
  // Every source, closed over the libraries (the list the kept request's
  // build was handed; a keystroke's list is a copy of it with its changed
  // documents put in), and the layer's sources.
  std::shared_ptr<ReusedCopies<SourceDocument>> sources;
  std::shared_ptr<const std::vector<pipeline::BuildSource>> layer_sources;
};

// The kept preparation of each session's builder (a few sessions type at
// once; a builder that has gone takes its entry with it).
class KeptPreparations {
 public:
  static KeptPreparations& instance() {
    // Never destroyed: pool threads may still prepare while the process exits.
    static auto* const kept = new KeptPreparations();
    return *kept;
  }

  std::shared_ptr<const KeptPreparation> of(const pipeline::SharedPublicationBuilder& builder) {
    const std::lock_guard lock(mutex_);
    std::erase_if(held_, [](const Held& held) { return held.builder.expired(); });
    for (const Held& held : held_) {
      if (held.builder.lock() == builder) return held.kept;
    }
    return nullptr;
  }

  void keep(const pipeline::SharedPublicationBuilder& builder, std::shared_ptr<const KeptPreparation> kept) {
    std::shared_ptr<const KeptPreparation> replaced;
    const std::lock_guard lock(mutex_);
    for (Held& held : held_) {
      if (held.builder.lock() != builder) continue;
      replaced = std::move(held.kept);
      held.kept = std::move(kept);
      if (!held.kept) held.builder.reset();
      common::BackgroundRelease::instance().release(std::move(replaced));
      return;
    }
    if (!kept) return;
    constexpr std::size_t kKeptSessions = 8;
    if (held_.size() >= kKeptSessions) {
      common::BackgroundRelease::instance().release(std::move(held_.front().kept));
      held_.erase(held_.begin());
    }
    held_.push_back({builder, std::move(kept)});
  }

 private:
  struct Held {
    std::weak_ptr<pipeline::PublicationBuilder> builder;
    std::shared_ptr<const KeptPreparation> kept;
  };
  std::mutex mutex_;
  std::vector<Held> held_;
};

bool same_urls(const std::vector<Url>& a, const std::vector<Url>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Url& x, const Url& y) { return x.as_str() == y.as_str(); });
}

// The preparation of `state` from the kept one, when it serves: the same
// layer (and no member layer, nor a spare one), roots, listing and
// document keys; every document whose entry changed lies outside the
// layer, keeps its kind, language and standing (open, workspace member),
// and names the library packages it named; none of them declares a name
// of the layer's. None otherwise (the caller prepares the whole).
std::optional<PreparedInput> prepare_on_kept_layer(const SessionState& state, const KeptPreparation& kept,
                                                   const SharedCancellationToken& token) {
  const auto not_kept = [](std::string_view why) -> std::optional<PreparedInput> {
    common::log_debug("lsp_server::session::build_input", "the kept request does not serve: {}", why);
    return std::nullopt;
  };
  const pipeline::SharedStratum layer = state.builder->project_layer();
  if (state.builder->member_layer() || state.builder->spare_member_layer() || !layer || layer != kept.layer.lock() ||
      state.library_snapshot != kept.library_snapshot || state.library_baseline != kept.library_baseline ||
      !same_urls(state.library_roots, kept.library_roots) ||
      !same_urls(state.dependency_roots, kept.dependency_roots) ||
      state.editor_documents->size() != kept.documents->size()) {
    return not_kept("its layers, roots, listing or documents changed");
  }
  const auto run_start = Clock::now();
  PreparedInput prepared;
  // The collected documents' keys, digests and languages as they were kept:
  // only the entries the kept map does not share with this one are read
  // (at a keystroke, the edited document and those whose parse the last
  // admission installed), not every document of the workspace; written
  // into a list no build holds any more (not copied whole).
  ReusedCopies<CollectedSource>::Copy session_sources = kept.session_sources->take();
  PublicationBuildRequest request = kept.request;
  request.library_stratum = layer;
  // Every source with the changed documents put in: a list no build holds
  // any more, with only the places it differs in written (not a copy of
  // every document's at every keystroke).
  ReusedCopies<SourceDocument>::Copy sources = kept.sources->take();
  sysml_resolution::syntax::SyntaxAuthority& authority = *state.builder->syntax_authority();
  const workspace_engine::EngineSharedState* shared =
      state.services && state.services->engine ? &state.services->engine->shared : nullptr;
  std::vector<std::size_t> changed;
  std::string_view refused;
  const bool same_keys = state.editor_documents->for_each_unshared(*kept.documents, [&](const auto& item,
                                                                                        const auto& was) {
    if (!refused.empty()) return;
    const EditorDocument& entry = item.second;
    const EditorDocument& old = was.second;
    const std::optional<std::size_t> at = collected_index(kept.collected_keys, item.first);
    if (!at || entry.document.kind != SourceKind::Workspace || entry.document.kind != old.document.kind ||
        entry.document.language != old.document.language || entry.open() != old.open() ||
        entry.workspace_member != old.workspace_member) {
      refused = "a changed document is another kind or standing";
      return;
    }
    // The key of this map's own entry (the kept one's may be let go first).
    session_sources.set(*at, {item.first, entry.document.digest, entry.document.language});
    if (entry.document.digest == old.document.digest) return;
    // Outside the layer: one of the request's sources.
    const auto source_at = std::find_if(kept.request.sources.begin(), kept.request.sources.end(),
                                        [&](const pipeline::BuildSource& source) { return source.uri == item.first; });
    if (source_at == kept.request.sources.end()) {
      refused = "a changed document lies in the layer";
      return;
    }
    const auto index = static_cast<std::size_t>(source_at - kept.request.sources.begin());
    const std::size_t place = kept.request_in_sources[index];
    const SourceDocument& before = sources.items()[place];
    if (before.kind != SourceKind::Workspace ||
        (state.library_snapshot &&
         (shared == nullptr || !workspace_engine::library_needs_unchanged(*shared, *state.library_snapshot, before,
                                                                          entry.document, sources.items(),
                                                                          kept.open_library_uris)))) {
      refused = "a changed document names other library packages";
      return;
    }
    sources.set(place, entry.document);
    const SourceDocument& source = sources.items()[place];
    request.sources[index] = pipeline::new_build_source(source);
    SharedParsedSource parsed = held_parse_of(entry, source);
    if (!parsed) parsed = authority.parse_source_record(source);
    if (parsed != entry.parsed) prepared.prepared.push_back({item.first, source, std::move(parsed)});
    changed.push_back(index);
  });
  if (!same_keys) return not_kept("its layers, roots, listing or documents changed");
  if (!refused.empty()) return not_kept(refused);
  if (pipeline::is_cancelled(token.get())) return std::nullopt;
  const auto request_start = Clock::now();
  prepared.source_parse = request_start - run_start;
  if (!changed.empty()) {
    request = std::move(request).with_cancellation(token);
    if (!sysml_query::project_layer_admits_sources(request, *layer)) {
      return not_kept("a changed document declares a name of the layer's");
    }
    // The identity of the sources together with the layer's documents: the
    // one the whole source set has.
    std::vector<pipeline::BuildSource> own = std::move(request.sources);
    auto identified =
        sysml_query::request_identity_with_library(std::move(own), true, pipeline::kWorkspaceBuildTag, layer);
    if (!identified.ok()) return not_kept("no identity");
    request.sources = std::move(identified.value().sources);
    request.identity.source_root_identity = identified.value().identity.source_root_identity;
  }
  prepared.request = std::move(request).with_cancellation(token);
  prepared.request_time = Clock::now() - request_start;
  prepared.on_layer = true;
  prepared.on_kept_layer = true;
  prepared.without_layer = PublicationBuildJob::WithoutLayer{{}, kept.library_stratum, kept.layer_sources};
  prepared.sources = std::move(sources).share();
  prepared.session_sources = std::move(session_sources).share();
  prepared.collected_from = state.editor_documents;
  return prepared;
}

#ifndef NDEBUG
// Checked builds: a preparation from the kept one is the preparation of
// the whole.
void expect_same_preparation(const PreparedInput& kept, const PreparedInput& whole) {
  const auto fail = [](const std::string& what) {
    throw std::logic_error("a keystroke prepared on the kept layer differs from its whole preparation: " + what);
  };
  if (!whole.on_layer || whole.on_member_layer || whole.request.library_stratum != kept.request.library_stratum) {
    fail("not on the same layer");
  }
  const auto same_source = [](const pipeline::BuildSource& a, const pipeline::BuildSource& b) {
    return a.uri == b.uri && a.digest == b.digest && a.kind == b.kind && a.dialect == b.dialect;
  };
  if (!std::equal(kept.request.sources.begin(), kept.request.sources.end(), whole.request.sources.begin(),
                  whole.request.sources.end(), same_source)) {
    fail("the request's sources");
  }
  if (!(kept.request.identity == whole.request.identity)) fail("the identity");
  if (!std::equal(kept.session_sources->begin(), kept.session_sources->end(), whole.session_sources->begin(),
                  whole.session_sources->end(), [](const CollectedSource& a, const CollectedSource& b) {
                    return a.uri == b.uri && a.digest == b.digest && a.language == b.language;
                  })) {
    fail("the collected documents");
  }
  const auto requested = [](const PublicationBuildRequest& request) {
    return request.requested_identities ? *request.requested_identities : std::vector<std::string>{};
  };
  if (requested(kept.request) != requested(whole.request)) fail("the requested identities");
  if (kept.request.library_baseline != whole.request.library_baseline ||
      kept.request.retention.keep_syntax_trees != whole.request.retention.keep_syntax_trees ||
      kept.request.retention.make_contextual_readings != whole.request.retention.make_contextual_readings) {
    fail("the baseline or retention");
  }
  const auto same_document = [](const SourceDocument& a, const SourceDocument& b) {
    return a.uri.as_str() == b.uri.as_str() && a.digest == b.digest && a.kind == b.kind && a.language == b.language;
  };
  if (!std::equal(kept.sources->begin(), kept.sources->end(), whole.sources->begin(), whole.sources->end(),
                  same_document)) {
    fail("the sources closed over the libraries");
  }
  const std::vector<pipeline::BuildSource>& layer_sources =
      whole.without_layer->shared_layer_sources ? *whole.without_layer->shared_layer_sources
                                                : whole.without_layer->layer_sources;
  if (!kept.without_layer || !kept.without_layer->shared_layer_sources ||
      !std::equal(kept.without_layer->shared_layer_sources->begin(), kept.without_layer->shared_layer_sources->end(),
                  layer_sources.begin(), layer_sources.end(), same_source) ||
      kept.without_layer->library_stratum != whole.without_layer->library_stratum) {
    fail("the layer's sources");
  }
}
#endif

}  // namespace

BuildSources collect_build_sources(const SessionState& state) {
  BuildSources built;
  built.library_baseline = state.library_baseline;
  const bool scan_admitted = state.library_snapshot != nullptr;
  const DocumentRoots roots(state.library_roots, state.dependency_roots);
  built.sources.reserve(state.editor_documents->size());
  built.keys.reserve(state.editor_documents->size());
  built.entries.reserve(state.editor_documents->size());
  // The places of the documents asked for at once, not one lookup each.
  std::vector<const Url*> asked;
  asked.reserve(state.editor_documents->size());
  for (const auto& [uri, entry] : *state.editor_documents) {
    if (entry.document.kind != SourceKind::StandardLibrary) asked.push_back(&entry.document.uri);
  }
  const std::vector<DocumentRoots::Place> places = roots.places_of(asked);
  std::size_t next_place = 0;
  for (const auto& [uri, entry] : *state.editor_documents) {
    SourceKind kind = SourceKind::Workspace;
    if (entry.document.kind == SourceKind::StandardLibrary) {
      kind = SourceKind::StandardLibrary;
    } else {
      const DocumentRoots::Place place = places[next_place++];
      if (place.dependency) {
        kind = SourceKind::StandardLibrary;
      } else if (entry.document.kind == SourceKind::Library || place.library) {
        kind = SourceKind::Library;
      }
    }
    if (sysml_source::is_library_kind(kind)) {
      if (entry.open()) built.open_uris.push_back(uri);
      if (scan_admitted && !entry.workspace_member && !entry.open()) continue;
    }
    built.sources.push_back(kind == entry.document.kind ? entry.document : entry.document.with_kind(kind));
    built.keys.push_back(uri);
    built.entries.push_back(&entry);
  }
  return built;
}

namespace {

// The preparation of every document of the state. With `keep`, one placed
// on the project layer is kept for the keystrokes after it (and any other
// kept one is let go).
Outcome<PreparedInput, PublicationBuildFailure> prepare_whole(const SessionState& state, bool keep) {
  BuildSources collected = collect_build_sources(state);
  const SharedCancellationToken token = state.publication.root_token();
  sysml_resolution::syntax::SyntaxAuthority& authority = *state.builder->syntax_authority();

  const auto run_start = Clock::now();
  // Each session document's parse, asked of the syntax memo once: the
  // admission below takes those its documents do not hold yet. A document
  // that holds the parse of its text (at a keystroke, every one but the
  // edited) is not asked for it: its key is noted as asked for, all at
  // once, so that the memo keeps the record as a parse pass would.
  std::vector<SharedParsedSource> collected_parses;
  std::vector<sysml_resolution::syntax::SyntaxKey> held_keys;
  collected_parses.reserve(collected.sources.size());
  held_keys.reserve(collected.sources.size());
  for (std::size_t i = 0; i < collected.sources.size(); ++i) {
    const SourceDocument& source = collected.sources[i];
    if (pipeline::is_cancelled(token.get())) return pipeline::publication_cancelled_error();
    if (SharedParsedSource held = held_parse_of(*collected.entries[i], source)) {
      held_keys.push_back({static_cast<std::uint8_t>(source.language), source.digest.bytes});
      collected_parses.push_back(std::move(held));
    } else {
      collected_parses.push_back(authority.parse_source_record(source));
    }
  }
  if (pipeline::is_cancelled(token.get())) return pipeline::publication_cancelled_error();

  // What the admission checks of the collected documents; each one's parse
  // lies at its key's place (the keys are in URI byte order: found by a
  // search, not a table made at every keystroke). The collected sources
  // themselves go into the assembly (not copied), in their order.
  PreparedInput prepared;
  {
    std::vector<CollectedSource> session_sources;
    session_sources.reserve(collected.sources.size());
    for (std::size_t i = 0; i < collected.sources.size(); ++i) {
      const SourceDocument& source = collected.sources[i];
      session_sources.push_back({collected.keys[i], source.digest, source.language});
    }
    prepared.session_sources = std::make_shared<const std::vector<CollectedSource>>(std::move(session_sources));
  }
  const std::vector<CollectedSource>& session_sources = *prepared.session_sources;
  const std::span<const std::string_view> collected_keys(collected.keys);
#ifndef NDEBUG
  if (!std::is_sorted(collected_keys.begin(), collected_keys.end())) {
    throw std::logic_error("the collected documents are not in URI byte order");
  }
#endif

  const auto closure_start = Clock::now();
  std::vector<SourceDocument> sources;
  if (state.library_snapshot) {
    auto assembled = workspace_engine::assemble_project_sources(state.services->engine->shared, *state.library_snapshot,
                                                                std::move(collected.sources),
                                                                workspace_engine::UriConflict::GivenWins,
                                                                workspace_engine::RetentionPolicy::keep_all(),
                                                                collected.open_uris);
    if (!assembled) {
      return PublicationBuildFailure{pipeline::PublicationBuildStage::SourceAdmission, assembled.error().to_string()};
    }
    sources = std::move(*assembled);
  } else {
    sources = std::move(collected.sources);
  }
  const auto library_closure = Clock::now() - closure_start;
  if (pipeline::is_cancelled(token.get())) return pipeline::publication_cancelled_error();

  // Only the parses the session's documents do not hold yet are handed to
  // the admission (at a keystroke, the edited document's), so that neither
  // copies every document of the workspace. A source that is a session
  // document was collected, or is one of the documents the collection
  // left out: the library's documents are looked up in the map only when
  // there are such (not at every keystroke, for every library document).
  const bool all_collected = collected_keys.size() == state.editor_documents->size();
  for (const SourceDocument& source : sources) {
    const std::optional<std::size_t> at = collected_index(collected_keys, source.uri.as_str());
    const EditorDocument* held = nullptr;
    if (at) {
      held = collected.entries[*at];
    } else if (!all_collected) {
      const auto found = state.editor_documents->find(source.uri.as_str());
      if (found != state.editor_documents->end()) held = &found->second;
    }
    if (held == nullptr) continue;
    SharedParsedSource parsed;
    if (at && session_sources[*at].digest == source.digest && session_sources[*at].language == source.language) {
      parsed = collected_parses[*at];
    } else {
      parsed = authority.parse_source_record(source);
    }
    if (parsed == held->parsed) continue;
    prepared.prepared.push_back({source.uri.as_str(), source, std::move(parsed)});
  }
  const auto run_time = Clock::now() - run_start;
  prepared.library_closure = library_closure;
  prepared.source_parse = run_time > library_closure ? run_time - library_closure : Clock::duration::zero();

  std::vector<std::string> requested;
  for (const auto& [uri, entry] : *state.editor_documents) {
    if (entry.workspace_member) requested.push_back(uri);
  }
  requested.insert(requested.end(), collected.open_uris.begin(), collected.open_uris.end());
  const auto request_start = Clock::now();
  auto request = sysml_query::prepare_publication_build_request(state.builder, sources, collected.library_baseline,
                                                                std::move(requested), token);
  if (!request.ok()) return std::move(request).error();
  prepared.request = std::move(request).value();
  const auto placement_start = Clock::now();
  prepared.request_time = placement_start - request_start;
  // The member layer first (it holds most of the edited document), then
  // the project layer.
  // A member layer is not tried for an edit between tokens or inside a
  // comment's body (the parse moved, not made) when the publication in
  // force was not built on it: the worker moves that publication, which
  // costs less than a build on the layer, and the layer stays for the
  // keystrokes that change a token. (A publication built on the layer is
  // not moved: the edited document's rows lie in the layer.)
  const auto member = state.builder->member_layer();
  const SharedParsedSource member_parse =
      member ? member_layer_parse(member, collected_keys, collected_parses) : nullptr;
  const auto in_force = state.publication.publication();
  // The parse says whether its change kept the tokens of the text it was
  // made from, which is the text in force only when its change starts
  // there: the syntax memo hands the parse of a text seen before (a letter
  // typed and taken away again) as it was first made.
  const auto moved_from_in_force = [&] {
    const auto& change = member_parse->root_change();
    const std::optional<std::string> uri = pipeline::member_layer_document(*member);
    if (!change || !uri) return false;
    const auto before = state.published_documents->find(*uri);
    return before != state.published_documents->end() && before->second.document.digest.bytes == change->previous;
  };
  // A parse the memo handed, made from another text, says nothing of the
  // change from the text in force: the two texts say it, read as the
  // worker's move reads them (one run of changed bytes, between tokens or
  // inside one comment's body). Else a letter typed into a comment and
  // taken away would be built on the layer instead of moved.
  const auto layout_from_in_force = [&] {
    const std::optional<std::string> uri = pipeline::member_layer_document(*member);
    if (!uri) return false;
    const auto before = state.published_documents->find(*uri);
    if (before == state.published_documents->end() || !before->second.parsed) return false;
    const SharedParsedSource& held = before->second.parsed;
    if (held->parser_failed() || !held->parse_diagnostics().empty() || !member_parse->parse_diagnostics().empty() ||
        held->dialect_byte() != member_parse->dialect_byte()) {
      return false;
    }
    // (Not a change at the first byte, which the move refuses.)
    const std::string_view after = member_parse->text();
    const std::string_view before_text = held->text();
    if (before_text == after || sysml_parser::common_prefix_length(before_text, after) == 0) return false;
    return sysml_parser::tokens_kept_between(held->output(), after);
  };
  const bool moved_instead =
      member_parse && in_force && !state.builder->built_on_member_layer(*in_force) &&
      (moved_from_in_force() ? member_parse->tokens_kept() : layout_from_in_force());
  // The spare layer, made ahead of typing that leaves the member layer's
  // live units for a member it keeps frozen, serves an edit the member
  // layer does not: it then becomes the member layer.
  // The request placed on the member layer (or the spare) `layer`, when
  // that serves it.
  const auto stand_on = [&](const pipeline::SharedStratum& layer) {
    sysml_query::PublicationBuildJob::WithoutLayer whole{{}, prepared.request.library_stratum};
    if (!sysml_query::place_on_member_layer(prepared.request, layer, &whole.layer_sources)) return false;
    prepared.on_layer = true;
    prepared.on_member_layer = true;
    prepared.without_layer = std::move(whole);
    return true;
  };
  const auto on_spare = [&] {
    const auto spare = state.builder->spare_member_layer();
    if (!spare || moved_instead || !stand_on(spare)) return false;
    common::log_debug("lsp_server::session::build_input", "the edit stands on the spare member layer");
    common::BackgroundRelease::instance().release(
        state.builder->take_spare_member_layer(spare, prepared.request.library_stratum));
    return true;
  };
  if (member && !moved_instead) {
    if (stand_on(member)) {
      // A layer moved past the edit is the one the next edit moves from
      // (each move then is by one edit's change).
      if (prepared.request.library_stratum != member) {
        common::BackgroundRelease::instance().release(
            state.builder->replace_member_layer(member, prepared.request.library_stratum));
      }
    } else if (on_spare()) {
      // (The member layer it replaced is let go.)
    } else if (!member_parse || member_parse->parse_diagnostics().empty()) {
      // Its document changed outside its live members (or went): a layer
      // for the member typed in is made after this build. One whose
      // document's text has a parse finding it cannot serve (outside its
      // live members, or a recovery that reads past them: a brace typed)
      // is kept: it serves again once the text is mended.
      common::log_debug("lsp_server::session::build_input", "the member layer no longer serves the session's sources");
      common::BackgroundRelease::instance().release(state.builder->drop_member_layer(member));
    }
  }
  if (!member && !prepared.on_layer) (void)on_spare();
  if (const auto layer = prepared.on_layer ? nullptr : state.builder->project_layer()) {
    // The request as the library stratum alone builds it is not copied:
    // the layer's sources are kept aside, and the worker makes it again
    // from them when it builds it.
    sysml_query::PublicationBuildJob::WithoutLayer whole{{}, prepared.request.library_stratum};
    prepared.on_layer = sysml_query::place_on_project_layer(prepared.request, layer, &whole.layer_sources);
    if (prepared.on_layer) {
      prepared.without_layer = std::move(whole);
    } else {
      // A layer stops serving once one of its documents changed: a new one
      // is made after this build.
      common::log_debug("lsp_server::session::build_input", "the project layer no longer serves the session's sources");
      state.builder->set_project_layer(nullptr);
    }
  }
  // A build on a layer asks the syntax memo for every document it holds
  // (its stratum's and its own sources'); one of every document does too.
  // Only a preparation whose request leaves some out (none is, today)
  // would need them noted here, and noting every document at every
  // keystroke cost what the keystroke's own parse did.
  if (!prepared.on_layer) authority.note_requested(held_keys);
  prepared.placement_time = Clock::now() - placement_start;
  prepared.sources = std::make_shared<const std::vector<SourceDocument>>(std::move(sources));
  prepared.collected_from = state.editor_documents;
  if (keep) {
    std::shared_ptr<KeptPreparation> made;
    if (prepared.on_layer && !prepared.on_member_layer) {
      made = std::make_shared<KeptPreparation>();
      made->layer = prepared.request.library_stratum;
      made->library_stratum = prepared.without_layer->library_stratum;
      made->documents = state.editor_documents;
      made->library_roots = state.library_roots;
      made->dependency_roots = state.dependency_roots;
      made->library_snapshot = state.library_snapshot;
      made->library_baseline = state.library_baseline;
      made->open_library_uris = collected.open_uris;
      made->collected_keys = collected.keys;
      made->session_sources = std::make_shared<ReusedCopies<CollectedSource>>(prepared.session_sources);
      made->request = prepared.request;
      made->request.cancellation = nullptr;
      made->request.library_stratum = nullptr;
      const std::vector<SourceDocument>& all = *prepared.sources;
      for (const pipeline::BuildSource& source : made->request.sources) {
        const auto at = std::find_if(all.begin(), all.end(),
                                     [&](const SourceDocument& s) { return s.uri.as_str() == source.uri; });
        made->request_in_sources.push_back(static_cast<std::size_t>(at - all.begin()));
      }
      // (The list this build is handed, shared, not copied: it never
      // changes.)
      made->sources = std::make_shared<ReusedCopies<SourceDocument>>(prepared.sources);
      made->layer_sources =
          std::make_shared<const std::vector<pipeline::BuildSource>>(std::move(prepared.without_layer->layer_sources));
      prepared.without_layer->layer_sources.clear();
      prepared.without_layer->shared_layer_sources = made->layer_sources;
      if (std::find(made->request_in_sources.begin(), made->request_in_sources.end(), all.size()) !=
          made->request_in_sources.end()) {
        made.reset();
      }
    }
    KeptPreparations::instance().keep(state.builder, std::move(made));
  }
  return prepared;
}

}  // namespace

Outcome<PreparedInput, PublicationBuildFailure> prepare_build_input(const std::shared_ptr<const SessionState>& snapshot) {
  const SessionState& state = *snapshot;
  const SharedCancellationToken token = state.publication.root_token();
  if (const auto kept = KeptPreparations::instance().of(state.builder)) {
    if (auto prepared = prepare_on_kept_layer(state, *kept, token)) {
#ifndef NDEBUG
      // (Not when a layer made in the background meanwhile took the
      // whole preparation elsewhere.)
      auto whole = prepare_whole(state, false);
      if (whole.ok() && !whole.value().on_member_layer &&
          (whole.value().request.library_stratum == prepared->request.library_stratum ||
           state.builder->project_layer() == kept->layer.lock())) {
        expect_same_preparation(*prepared, whole.value());
      }
#endif
      return std::move(*prepared);
    }
  }
  return prepare_whole(state, true);
}

PreparedInputOutcome admit_prepared_build_input(SessionState& state, const PreparationStamp& stamp,
                                                Outcome<PreparedInput, PublicationBuildFailure> input) {
  using Kind = PreparedInputOutcome::Kind;
  PublicationSession& publication = state.publication;
  if (stamp.owner != publication.owner() || stamp.input_revision != publication.input_revision() ||
      publication.closed()) {
    return {Kind::Ignored, std::nullopt, nullptr};
  }
  if (!input.ok()) {
    PublicationBuildFailure failure = std::move(input).error();
    if (failure.stage == pipeline::PublicationBuildStage::Cancelled) {
      publication.clear_failed_revision();
      publication.mark_cancelled_at_current_input();
      state.last_build_failure.reset();
      publication.settle_if_stale();
      return {Kind::PreparationCancelled, std::nullopt, nullptr};
    }
    publication.mark_failed_at_current_input();
    publication.settle_if_stale();
    auto shared = std::make_shared<const PublicationBuildFailure>(std::move(failure));
    state.last_build_failure = shared;
    return {Kind::PreparationFailed, std::nullopt, std::move(shared)};
  }
  PreparedInput prepared = std::move(input).value();
  const EditorDocumentMap& documents = *state.editor_documents;
  const std::span<const CollectedSource> session_sources =
      prepared.session_sources ? std::span<const CollectedSource>(*prepared.session_sources)
                               : std::span<const CollectedSource>{};
  if (documents.empty() && !session_sources.empty()) {
    throw sysml_resolution::publication::SessionInvariantError(std::string(kPreparedSyntaxGuard));
  }
  // A map is never changed once made (`documents_for_change` makes a new
  // one), so the documents of the map the sources came from are theirs.
  const bool same_documents = prepared.collected_from == state.editor_documents;
  for (const CollectedSource& source : same_documents ? std::span<const CollectedSource>{} : session_sources) {
    const auto found = documents.find(std::string(source.uri));
    if (found == documents.end() || found->second.document.digest != source.digest ||
        found->second.document.language != source.language) {
      throw sysml_resolution::publication::SessionInvariantError(std::string(kPreparedSyntaxGuard));
    }
  }
  if (!prepared.prepared.empty()) {
    EditorDocumentMap& changed = state.documents_for_change();
    for (PreparedDocument& document : prepared.prepared) {
      if (EditorDocument* entry = changed.at_for_change(document.uri)) entry->parsed = std::move(document.parsed);
    }
  }
  sysml_resolution::index::ModelIdentity identity = prepared.request.identity;
  sysml_resolution::publication::BuildTicket ticket = publication.begin_build_generation(std::move(identity));
  return {Kind::BuildAdmitted,
          PublicationBuildJob{std::move(prepared.request), std::move(ticket), std::move(prepared.without_layer),
                              publication.publication()},
          nullptr};
}

}  // namespace velmar::lsp_server::session
