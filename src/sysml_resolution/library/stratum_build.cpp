#include "library/stratum_build.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include <tbb/task_group.h>

#include "library/given_resolution.hpp"
#include "resolve/library_base.hpp"
#include "resolve/scope_members.hpp"
#include "resolve/types.hpp"
#include "velmar/common/log.hpp"
#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"
#include "check/stage.hpp"
#include "syntax/byte_range.hpp"
#include "pipeline/pipeline.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"
#include "resolve/resolution_build.hpp"
#include "publication_index/publication_index.hpp"
#include "pipeline/document_failures.hpp"

namespace velmar::sysml_resolution::library {

namespace {

// Fills the seed's memo and pass shares with what every build on the
// stratum asks for of the library, so that the first build on a new stratum
// costs what later ones do: the
// entries made from the library's final record alone (the walks of what its
// elements inherit, its end features, its child namespaces), each on the
// pool under its own lock, and the shares of the library-default passes,
// made as the first workspace build would make them (same rows, same keys).
// A failure leaves the entries it did not make to the builds, which make
// them as before. `step` is what the library's own build kept of its last
// iteration: the shares over the library's range start from it and from the
// library's final record, without the driver running over the library
// again.
void fill_library_memo(const LibraryStratumSummary& seed, const index::CancellationToken* cancellation,
                       bool pass_shares, const resolve::LibraryStepState* step) {
  if (!seed.library || !seed.memo || !seed.pass_shares) return;
  const lower::FrozenLoweredModel& model = seed.library->model;
  const std::optional<resolve::LibraryBase> base = resolve::library_base_of(&seed, model);
  if (!base) return;
  tbb::task_group tasks;
  tasks.run([&] { (void)base->frontiers(resolve::FrozenClosure::TypeRelationship); });
  tasks.run([&] { (void)base->frontiers(resolve::FrozenClosure::Conjugation); });
  tasks.run([&] { (void)base->end_features(); });
  tasks.run([&] {
    (void)base->child_namespaces(true);
    (void)base->child_namespaces(false);
  });
  // A stratum that serves a session's builds: what the first of them asked
  // of it besides (the table of what its elements inherit along the
  // conjugation closure, which a layer's record does not keep, and its
  // rows in one list each), so that the first keystroke on a layer made
  // ahead of it, or built whole on the project layer, costs what the
  // later ones do. A batch command's one build asks for what it reads.
  if (pass_shares) {
    tasks.run([&] { (void)base->inheritance(resolve::FrozenClosure::Conjugation); });
    // A library's stratum: what a member layer made on it extends of its
    // final record (the frontiers along the record's closures, the
    // inheritance along its conjugation closure) and its position tables
    // (which a layer's extend, and the first hover or definition in the
    // library reads), made beside the others: the first making paid them,
    // about a tenth of it on a file of one package.
    if (!seed.workspace_layer) {
      tasks.run([&] { (void)base->record_frontiers(resolve::FrozenClosure::TypeRelationship); });
      tasks.run([&] {
        (void)base->record_frontiers(resolve::FrozenClosure::Conjugation);
        (void)base->record_closure_inheritance(resolve::FrozenClosure::Conjugation);
      });
      if (seed.publication) {
        tasks.run([&] {
          // (A failure is left to the first reader, which makes them again.)
          try {
            const index::PublicationIndex& made = seed.publication->index();
            (void)index::position_tables(made.documents, made.model);
          } catch (const index::InternalError&) {
          }
        });
      }
    }
    tasks.run([&] {
      (void)base->segment_outcomes();
      (void)base->effective_names();
      (void)base->membership();
      (void)base->alias_rows();
    });
  }
  try {
    if (pass_shares) resolve::fill_library_pass_shares(model, seed, cancellation, step);
  } catch (...) {
    // The tasks read the seed: they end before the error goes on.
    tasks.wait();
    throw;
  }
  tasks.wait();
}

}  // namespace

pipeline::Built<LibraryStratumSummary> summarize_library_stratum(const publication::SemanticPublication& publication,
                                                                 std::span<const lower::DocumentRow> documents) {
  const lower::FrozenLoweredModel& model = publication.model();
  const auto& tables = model.tables;
  const auto failure = [&](const index::StorageError& error) {
    return pipeline::storage_failure_for_documents(pipeline::PipelineStage::LibrarySeed, documents, error);
  };
  if (tables.references.size() > std::numeric_limits<std::uint32_t>::max() ||
      tables.elements.size() > std::numeric_limits<std::uint32_t>::max()) {
    return failure(index::StorageError::capacity());
  }
  LibraryStratumSummary summary;
  for (const lower::ElementRow& row : tables.elements) {
    if (row.owner || row.name_state != lower::NameState::Interned) continue;
    if (const auto name = model.texts.text(row.name)) summary.root_names.emplace(*name);
  }
  const auto& outcomes = publication.index().resolution->outcomes;
  for (std::size_t r = 0; r < tables.references.size(); ++r) {
    const bool settled = r < outcomes.size() && (outcomes[r].tag == resolve::ReferenceOutcomeTag::Resolved ||
                                                 outcomes[r].tag == resolve::ReferenceOutcomeTag::Pending);
    if (settled) continue;
    const auto path = model.paths.path(tables.references[r].path);
    if (!path || path->segments.empty()) continue;
    if (const auto first = model.texts.text(path->segments.front())) summary.unresolved_first_segments.emplace(*first);
  }
  summary.outcomes = outcomes;
  summary.candidates = publication.index().resolution->candidates;
  summary.implied_relationships = publication.index().resolution->implied_relationships;
  summary.element_count = static_cast<std::uint32_t>(tables.elements.size());
  // The shares the library's own build made of its passes over the whole
  // model, which are the library's range: builds on the stratum take them
  // as they take the shares the fill makes.
  if (const auto& made = publication.index().resolution->library_shares) {
    summary.pass_shares = std::make_shared<resolve::LibraryPassShares>(*made);
  }
  return summary;
}

namespace {

// How a project layer's build differs from a library's: its workspace
// documents are checked as the session's builds check them.
struct LayerChecks {
  pipeline::LibraryBaseline library_baseline = pipeline::LibraryBaseline::NoCompatibleBaseline;
  /// A member layer's: the root elements of the edited document it holds.
  std::optional<pipeline::RootElementSelection> root_elements;
  /// A member layer's: the publication just built of the same sources,
  /// whose resolution the layer's is given (`given_resolution_of`), and the
  /// sources' digests; whether it was given.
  const publication::SemanticPublication* built = nullptr;
  SourceDigests digests;
  /// A member layer's: the library stratum it is built on (null: built
  /// whole).
  std::shared_ptr<const LibraryStratum> library;
  mutable bool given = false;
  mutable double given_ms = 0;
  /// On the library's stratum: whether the publication just built holds
  /// every row of the layer as the layer's own build settles it (what a
  /// given resolution would have been taken from), so that its findings
  /// outside the live members are the layer's.
  mutable bool matches_built = false;
  mutable bool findings_given = false;
  /// The stratum's own steps after the pipeline, timed for the layer's log:
  /// the seed's summary, the check rows, the memo's fill.
  mutable double summary_ms = 0;
  mutable double check_rows_ms = 0;
  mutable double fill_ms = 0;
  /// A layer built on the library stratum: its tables made one each.
  mutable double base_ms = 0;
};

pipeline::Built<LibraryStratum> build_stratum(std::vector<pipeline::BuildSource> sources,
                                              std::shared_ptr<syntax::SyntaxAuthority> authority,
                                              std::shared_ptr<lower::LoweringStore> store,
                                              pipeline::SharedCancellationToken cancellation,
                                              pipeline::PublicationBuildMetrics* metrics, StratumNeeds needs,
                                              const LayerChecks* layer);

// The ranges of the root element rows of document `d` of `model`, in row
// order; none when one has no range.
std::optional<std::vector<syntax::TextRange>> root_ranges_of(const lower::FrozenLoweredModel& model,
                                                             lower::DocumentIdx d) {
  if (d >= model.positions.size()) return std::nullopt;
  const syntax::LineIndex& lines = model.positions[d].line_index;
  std::vector<syntax::TextRange> ranges;
  for (const lower::ElementRow& row : model.tables.elements) {
    if (row.owner || row.document != d) continue;
    const auto range = syntax::range_of_bytes(lines, row.span.offset, row.span.len);
    if (!range) return std::nullopt;
    ranges.push_back(*range);
  }
  return ranges;
}

// The ranges of the members of packages (at any depth of a root element)
// in document `d` of `model` that begin at `offsets` (bytes, ascending),
// in that order; none when one is not found or has no range.
std::optional<std::vector<syntax::TextRange>> live_member_ranges_of(const lower::FrozenLoweredModel& model,
                                                                    lower::DocumentIdx d,
                                                                    std::span<const std::uint32_t> offsets) {
  if (d >= model.positions.size()) return std::nullopt;
  const syntax::LineIndex& lines = model.positions[d].line_index;
  const auto& elements = model.tables.elements;
  std::vector<syntax::TextRange> ranges;
  ranges.reserve(offsets.size());
  std::size_t next = 0;
  for (const lower::ElementRow& row : elements) {
    if (next == offsets.size()) break;
    if (row.document != d || !row.owner || *row.owner >= elements.size() || row.span.offset != offsets[next]) continue;
    const lower::ElementKind owner = elements[*row.owner].kind;
    if (owner != lower::ElementKind::Package && owner != lower::ElementKind::LibraryPackage) continue;
    const auto range = syntax::range_of_bytes(lines, row.span.offset, row.span.len);
    if (!range) return std::nullopt;
    ranges.push_back(*range);
    ++next;
  }
  if (next != offsets.size()) return std::nullopt;
  return ranges;
}

// The findings of the member layer's documents, from the publication just
// built of the same sources (`built`, whose resolution the layer was given):
// every document but the edited one keeps its findings there, and the
// edited one those that lie in a root element the layer holds (the
// frozen ones read none of the live ones, so their findings are the
// same), and its parse findings, wherever they lie. None when a document
// is not found, or a finding of the edited document found by its checks
// lies in no root element of it, or the checks report a missing
// library context (its finding is placed at the document's first import,
// which may lie in a live root element).
std::shared_ptr<const pipeline::GivenFindings> given_findings_of(const publication::SemanticPublication& built,
                                                                 const lower::FrozenLoweredModel& model,
                                                                 const LayerChecks& layer) {
  if (!(layer.given || layer.matches_built) || !layer.root_elements ||
      layer.library_baseline != pipeline::LibraryBaseline::Admitted) {
    return nullptr;
  }
  const lower::FrozenLoweredModel& whole = built.model();
  std::unordered_map<std::string_view, lower::DocumentIdx> by_uri;
  for (lower::DocumentIdx d = 0; d < whole.positions.size(); ++d) by_uri.emplace(whole.positions[d].identity, d);
  const auto& diagnostics = built.diagnostics;
  auto given = std::make_shared<pipeline::GivenFindings>(model.positions.size());
  for (lower::DocumentIdx d = 0; d < model.positions.size(); ++d) {
    const std::string& uri = model.positions[d].identity;
    const auto found = by_uri.find(uri);
    if (found == by_uri.end()) return nullptr;
    const lower::DocumentIdx from = found->second;
    const index::RangeRow run = from < built.diagnostic_ranges.size() ? built.diagnostic_ranges[from] : index::RangeRow{};
    if (run.end < run.start || run.end > diagnostics.size()) return nullptr;
    std::vector<diagnose::SemanticDiagnostic>& own = (*given)[d];
    if (uri != layer.root_elements->uri) {
      own.assign(diagnostics.begin() + run.start, diagnostics.begin() + run.end);
      continue;
    }
    const auto all = root_ranges_of(whole, from);
    const auto kept = root_ranges_of(model, d);
    if (!all || !kept) return nullptr;
    // Cut below the root elements: the live members' findings are not the
    // layer's.
    std::vector<syntax::TextRange> live;
    if (const auto& cut = layer.root_elements->members) {
      const auto ranges = live_member_ranges_of(whole, from, cut->offsets);
      if (!ranges) return nullptr;
      live = std::move(*ranges);
    }
    for (std::uint32_t i = run.start; i < run.end; ++i) {
      const diagnose::SemanticDiagnostic& finding = diagnostics[i];
      const auto in = std::find_if(all->begin(), all->end(),
                                   [&](const auto& root) { return syntax::range_contains(root, finding.range); });
      // Parse findings are the whole text's, those of live root elements
      // and those between root elements (a closing brace too many) too.
      if (in == all->end() || std::find(kept->begin(), kept->end(), *in) == kept->end()) {
        if (!finding.semantic) {
          own.push_back(finding);
        } else if (in == all->end()) {
          return nullptr;
        }
        continue;
      }
      const bool in_live = std::any_of(live.begin(), live.end(), [&](const syntax::TextRange& member) {
        return syntax::range_contains(member, finding.range);
      });
      // Parse findings are the whole text's: the layer's checks report
      // those of its document's parse, the live members' among them.
      if (!in_live || !finding.semantic) own.push_back(finding);
    }
  }
  return given;
}

// `table` as one flat table: every scope's entries as a look-up reads them
// (the own layer's over the base's, what a scope borrows), for the root and
// each of the `n` elements.
index::Indexed<resolve::ScopeMemberTable> flat_scope_table(const resolve::ScopeMemberTable& table, std::size_t n) {
  if (table.base() == nullptr) return table;
  // Most often the base's rows and the own layer's entries merge as they
  // are (no own key is one of the base's).
  if (auto merged = table.flattened_apart()) return std::move(*merged);
  // Where no key of the own layer is one of the base's (the layer's scopes
  // are its own, and it adds no name to a library scope), the two layers'
  // pairs are the entries, and their loans and prefixes read as before:
  // they are joined as they are.
  const resolve::ScopeMemberTable& base = *table.base();
  const bool apart = std::none_of(table.keys().begin(), table.keys().end(), [&](const resolve::ScopeMemberKey& key) {
    return !base.lookup(key.scope_element(), key.name).empty();
  });
  if (apart) return table.flattened();
  std::vector<resolve::ScopeMemberPair> pairs;
  pairs.reserve(table.pair_count() + base.pair_count());
  const auto add = [&](std::optional<resolve::ElementIdx> scope) {
    for (const resolve::ScopeEntry entry : table.entries(scope)) {
      for (const resolve::ElementIdx m : entry.members) {
        pairs.push_back(resolve::ScopeMemberPair{resolve::ScopeMemberKey::of(scope, entry.name), m});
      }
    }
  };
  add(std::nullopt);
  for (std::size_t e = 0; e < n; ++e) add(static_cast<resolve::ElementIdx>(e));
  return resolve::build_scope_member_table(std::move(pairs));
}

// A member layer built on the library stratum reads the library's tables
// in place: its member tables, type tables and member rows are layered
// over the library's, its contextual entries its own already
// (`PublicationBuildRequest::makes_base`). Builds on the layer read it as
// their base, which must be one table each: each of those becomes the
// library's rows and the layer's in one flat table, and the list of what
// represents each element's inherited members the layer's own (the
// builds' updates of inherited members read a base's list as its first
// elements' entries).
index::Indexed<bool> make_layer_a_base(index::PublicationIndex& made) {
  const std::size_t n = made.model.tables.elements.size();
  resolve::ResolutionResults& r = made.resolution.edit();
  for (resolve::ScopeMemberTable* table : {&r.own_members, &r.own_public_members, &r.imported_members,
                                            &r.imported_public_members, &r.inheritance.members}) {
    auto flat = flat_scope_table(*table, n);
    if (!flat.ok()) return flat.error();
    *table = std::move(flat).value();
  }
  (void)r.effective_names.flatten();
  (void)r.inheritance.representatives.edit();

  index::TypeIndex& types = made.type_index.edit();
  const auto flat_table = [](auto& table) {
    std::remove_reference_t<decltype(table)> flat(table.flat());
    flat.freeze();
    table = std::move(flat);
  };
  const auto flat_rows = [](auto& rows) {
    (void)rows.flatten();
    rows.freeze();
  };
  {
    index::ClosureTable flat(types.supertype_closure.flat());
    flat.freeze();
    types.supertype_closure = std::move(flat);
  }
  flat_rows(types.on_cycle);
  flat_rows(types.closed_cycle);
  flat_table(types.typings);
  flat_table(types.direct_supertype_edges);
  flat_table(types.direct_supertypes);
  flat_table(types.subtype_edges);
  flat_table(types.effective_typings);
  flat_table(types.featuring_types);
  flat_rows(types.var_feature_members);
  flat_table(types.type_operands);
  flat_rows(types.owned_end_counts);
  flat_rows(types.end_counts);
  flat_table(types.end_features);
  flat_rows(types.variant_members);

  // The model's tables too, shared by its copies: each move of the layer
  // past a keystroke copies the model, which copies the own rows of a
  // layered table (the document's), and a build on the layer joins onto it.
  lower::for_each_lowered_table([&](const char*, auto member) {
    auto& table = made.model.tables.*member;
    (void)table.flatten();
    table.freeze();
  });

  resolve::VisibleMemberIndex rows;
  rows.slots = index::LayeredRangeTable<std::uint32_t>(made.member_rows->flat());
  rows.slots.freeze();
  made.member_rows = index::SharedTable<resolve::VisibleMemberIndex>(std::move(rows));
  return true;
}

}  // namespace

pipeline::Built<LibraryStratum> build_publication_for_sources(std::vector<pipeline::BuildSource> sources,
                                                              std::shared_ptr<syntax::SyntaxAuthority> authority,
                                                              std::shared_ptr<lower::LoweringStore> store,
                                                              pipeline::SharedCancellationToken cancellation,
                                                              pipeline::PublicationBuildMetrics* metrics,
                                                              StratumNeeds needs) {
  return build_stratum(std::move(sources), std::move(authority), std::move(store), std::move(cancellation), metrics,
                       needs, nullptr);
}

pipeline::Built<LibraryStratum> build_project_layer(std::vector<pipeline::BuildSource> sources,
                                                    std::shared_ptr<syntax::SyntaxAuthority> authority,
                                                    std::shared_ptr<lower::LoweringStore> store,
                                                    pipeline::SharedCancellationToken cancellation,
                                                    pipeline::LibraryBaseline library_baseline) {
  const LayerChecks layer{library_baseline};
  auto built = build_stratum(std::move(sources), std::move(authority), std::move(store), std::move(cancellation),
                             nullptr, StratumNeeds{}, &layer);
  if (!built.ok()) return built;
  LibraryStratum& stratum = built.value();
  stratum.seed.workspace_layer = true;
  // A layer whose own resolution did not converge cannot be a base: the
  // builds on it would walk every document.
  if (!stratum.seed.publication || stratum.seed.publication->incomplete()) {
    return pipeline::PublicationBuildError::failed(pipeline::PipelineStage::LibrarySeed,
                                                   "the project layer's resolution did not converge", {});
  }
  return built;
}

pipeline::Built<LibraryStratum> build_member_layer(std::vector<pipeline::BuildSource> sources, std::string uri,
                                                   std::vector<std::uint32_t> frozen,
                                                   std::vector<std::uint32_t> frozen_blocks, std::uint32_t root_count,
                                                   std::shared_ptr<syntax::SyntaxAuthority> authority,
                                                   std::shared_ptr<lower::LoweringStore> store,
                                                   pipeline::SharedCancellationToken cancellation,
                                                   pipeline::LibraryBaseline library_baseline,
                                                   std::shared_ptr<const publication::SemanticPublication> built_from,
                                                   std::optional<pipeline::PackageMemberCut> cut,
                                                   std::shared_ptr<const LibraryStratum> library) {
  const bool ascending = std::adjacent_find(frozen.begin(), frozen.end(), std::greater_equal<>()) == frozen.end();
  if (frozen.empty() || !ascending || frozen.back() >= root_count ||
      (cut && (cut->live || cut->offsets.empty() || frozen.size() != 1 || frozen_blocks.size() != 1))) {
    return pipeline::PublicationBuildError::failed(pipeline::PipelineStage::LibrarySeed,
                                                   "a member layer's root elements are not some of the document's",
                                                   {uri});
  }
  LayerChecks layer{library_baseline, pipeline::RootElementSelection{uri, std::move(frozen_blocks), std::move(cut)}};
  layer.built = built_from.get();
  layer.library = std::move(library);
  if (built_from) {
    for (const pipeline::BuildSource& source : sources) layer.digests.emplace(source.uri, source.digest);
  }
  pipeline::PublicationBuildMetrics metrics;
  const auto start = std::chrono::steady_clock::now();
  auto built = build_stratum(std::move(sources), std::move(authority), std::move(store), std::move(cancellation),
                             &metrics, StratumNeeds{}, &layer);
  const pipeline::ResolutionSplit& split = metrics.resolution_split;
  common::log_debug("sysml_resolution::library",
                    "member layer built: ms={:.1f} parseMs={:.1f} loweringMs={:.1f} resolveMs={:.1f} (namesMs={:.1f} "
                    "latePassesMs={:.1f} driverOtherMs={:.1f} impliedMs={:.1f} importChecksMs={:.1f} afterLoopMs={:.1f} "
                    "iterations={}) evaluationMs={:.1f} indexingMs={:.1f} checksMs={:.1f} given={} givenMs={:.1f} "
                    "findingsGiven={} onLibrary={} baseMs={:.1f} summaryMs={:.1f} checkRowsMs={:.1f} fillMs={:.1f}",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                    metrics.build_parse.milliseconds(), metrics.lowering.milliseconds(),
                    metrics.resolve.milliseconds(), split.names.milliseconds(), split.late_passes.milliseconds(),
                    split.driver_other.milliseconds(), split.implied_steps.milliseconds(),
                    split.import_checks.milliseconds(), split.after_loop.milliseconds(), split.iterations,
                    metrics.evaluation.milliseconds(), metrics.indexing.milliseconds(), metrics.checks.milliseconds(),
                    layer.given, layer.given_ms, layer.findings_given, layer.library != nullptr, layer.base_ms,
                    layer.summary_ms, layer.check_rows_ms,
                    layer.fill_ms);
  if (!built.ok()) return built;
  LibraryStratum& stratum = built.value();
#ifndef NDEBUG
  // In builds with checks, a layer whose resolution was given, or made on
  // the library's, resolves as the whole build of its rows does.
  if ((layer.given || layer.library) && stratum.seed.publication) {
    const publication::SemanticPublication& made = *stratum.seed.publication;
    auto whole = resolve::build_resolution_results(made.model(), nullptr, {});
    if (!whole.ok() || !whole.value()) {
      throw index::InternalError("build_member_layer: the whole resolution of the layer failed");
    }
    // (A layer made on the library's keeps no closures: its builds make
    // them from its record.)
    if (layer.library) whole.value()->closures.reset();
    if (auto difference = given_resolution_difference(*made.index().resolution, *whole.value())) {
      throw index::InternalError("build_member_layer: the layer's given resolution differs from its whole one in " +
                                 *difference);
    }
  }
#endif
  stratum.seed.workspace_layer = true;
  if (!stratum.seed.publication || stratum.seed.publication->incomplete()) {
    return pipeline::PublicationBuildError::failed(pipeline::PipelineStage::LibrarySeed,
                                                   "the member layer's resolution did not converge", {uri});
  }
  const auto at = std::find_if(stratum.documents.begin(), stratum.documents.end(),
                               [&](const LibraryDocument& document) { return document.uri == uri; });
  if (at == stratum.documents.end()) {
    throw index::InternalError("build_member_layer: the layer lost the edited document");
  }
  const auto document = static_cast<lower::DocumentIdx>(at - stratum.documents.begin());
  stratum.seed.member_document = document;
  // The position tables of the layer's text, made here rather than by their
  // first reader: the first keystroke's move of the layer reads them whole
  // (each later move hands on the ones it moved).
  const auto positions_start = std::chrono::steady_clock::now();
  {
    const index::PublicationIndex& made = stratum.seed.publication->index();
    (void)index::position_tables(made.documents, made.model);
  }
  common::log_debug("sysml_resolution::library", "member layer position tables: ms={:.1f}",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - positions_start).count());
  stratum.member = MemberLayerDocument{std::move(uri), document, at->digest, root_count, std::move(frozen)};
  stratum.member->resolution_given = layer.given;
  stratum.member->on_library = layer.library != nullptr;
  stratum.member->findings_given = layer.findings_given;
  return built;
}

namespace {

pipeline::Built<LibraryStratum> build_stratum(std::vector<pipeline::BuildSource> sources,
                                              std::shared_ptr<syntax::SyntaxAuthority> authority,
                                              std::shared_ptr<lower::LoweringStore> store,
                                              pipeline::SharedCancellationToken cancellation,
                                              pipeline::PublicationBuildMetrics* metrics, StratumNeeds needs,
                                              const LayerChecks* layer) {
  // 1. URI order; a URI twice ends the build before anything is parsed.
  if (auto repeated = pipeline::sort_sources_by_uri(sources)) return std::move(*repeated);

  // 2-3. The identity of the source set.
  LibraryStratum stratum;
  stratum.manifest.reserve(sources.size());
  for (const auto& source : sources) stratum.manifest.push_back(pipeline::manifest_entry_of_source(source));
  auto manifest = pipeline::group_source_manifest_checked(stratum.manifest);
  if (!manifest.ok()) return std::move(manifest).error();

  // 4. The request.
  pipeline::PublicationBuildRequest request;
  request.identity.source_root_identity = sysml_source::workspace_source_identity(manifest.value());
  request.identity.build_tag = std::string(pipeline::kLibraryStratumBuildTag);
  request.identity.library_baseline = pipeline::LibraryBaseline::NoCompatibleBaseline;
  request.parallel = true;
  request.evaluation_disabled = false;
  request.library_baseline = pipeline::LibraryBaseline::NoCompatibleBaseline;
  if (layer != nullptr) {
    request.identity.library_baseline = layer->library_baseline;
    request.library_baseline = layer->library_baseline;
    request.root_elements = layer->root_elements;
    if (layer->library) {
      request.library_stratum = layer->library;
      request.makes_base = true;
    }
    // On the library's stratum the layer's rows past the library's are
    // given (the library's are the stratum's seed); its findings are taken
    // from the publication just built either way.
    if (layer->built != nullptr && layer->library && layer->library->seed.library) {
      request.given_later_resolution = [layer](const lower::FrozenLoweredModel& model) {
        const auto start = std::chrono::steady_clock::now();
        const LibraryStratumSummary& seed = layer->library->seed;
        auto later = seed.candidates.size() <= std::numeric_limits<std::uint32_t>::max()
                         ? given_later_rows_of(*layer->built, model, layer->digests, seed.library->model,
                                               static_cast<std::uint32_t>(seed.candidates.size()))
                         : nullptr;
        layer->given = later != nullptr;
        layer->given_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return later;
      };
    }
    if (layer->built != nullptr && !layer->library) {
      request.given_resolution = [layer](const lower::FrozenLoweredModel& model) {
        const auto start = std::chrono::steady_clock::now();
        auto given = given_resolution_of(*layer->built, model, layer->digests);
        layer->given = given != nullptr;
        layer->given_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return given;
      };
    }
    if (layer->built != nullptr) {
      request.given_findings = [layer](const lower::FrozenLoweredModel& model) {
        if (layer->library) {
          const lower::FrozenLoweredModel* library =
              layer->library->seed.library ? &layer->library->seed.library->model : nullptr;
          // Rows given past the library's hold as the build settled them
          // (checked builds compare the findings given with the checks').
          layer->matches_built =
              layer->given || given_resolution_holds(*layer->built, model, layer->digests, library);
        }
        auto given = given_findings_of(*layer->built, model, *layer);
        layer->findings_given = given != nullptr;
        return given;
      };
    }
  }
  request.retention.keep_syntax_trees = needs.syntax_trees;
  request.retention.make_contextual_readings = needs.contextual_readings;
  stratum.made_for = needs;
  request.syntax_authority = std::move(authority);
  const bool has_store = store != nullptr;
  request.lowering_store = std::move(store);
  request.cancellation = cancellation;

  // 5. The URI set.
  for (const auto& source : sources) stratum.source_uris.insert(source.uri);
  // On the library's stratum, its documents come from there.
  if (request.library_stratum) {
    std::erase_if(sources, [&](const pipeline::BuildSource& source) {
      return string_set_contains(*request.library_stratum, source.uri);
    });
  }
  request.sources = std::move(sources);

  // 6-7. The build, then the parts later builds reuse.
  const bool request_on_library = request.library_stratum != nullptr;
  auto built = pipeline::run_publication_pipeline(std::move(request));
  if (!built.ok()) return std::move(built).error();
  pipeline::PublicationBuildOutput& output = built.value();
  if (metrics != nullptr) *metrics = output.metrics;
  // What the library's build held of its last iteration serves the fill
  // below alone: the stratum does not keep it.
  const std::shared_ptr<const resolve::LibraryStepState> step =
      std::move(output.publication.index().resolution.edit().library_step);
  output.publication.index().resolution.edit().library_step.reset();
  if (request_on_library) {
    const auto base_start = std::chrono::steady_clock::now();
    auto based = make_layer_a_base(output.publication.index());
    if (!based.ok()) {
      return pipeline::storage_failure_for_documents(pipeline::PipelineStage::LibrarySeed, output.documents,
                                                     based.error());
    }
    if (layer != nullptr) {
      layer->base_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - base_start).count();
    }
  }
  const auto ms_since = [](std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
  };
  const auto summary_start = std::chrono::steady_clock::now();
  auto seed = summarize_library_stratum(output.publication, output.documents);
  if (!seed.ok()) return std::move(seed).error();
  stratum.seed = std::move(seed).value();
  stratum.seed.hold_publication(std::make_shared<const publication::SemanticPublication>(std::move(output.publication)));
  // A layer's seed is a layer's before the memo is filled: the builds on it
  // read every document of the layer as the base, and the fill matches the
  // seed to its model as they do (else it matched none, and the first build
  // on each layer made every entry itself).
  if (layer != nullptr) {
    stratum.seed.workspace_layer = true;
    layer->summary_ms = ms_since(summary_start);
  }
  // On the library's stratum, the memo's closures and frontiers extend the
  // stratum's, whose rows lead the layer's.
  if (request_on_library && layer != nullptr && layer->library) {
    stratum.seed.made_on = std::shared_ptr<const resolve::ResolutionSeed>(layer->library, &layer->library->seed);
    // Its end-feature walks extend the stratum's too.
    if (stratum.seed.memo && layer->library->seed.memo) {
      stratum.seed.memo->extend(layer->library->seed.memo, layer->library->seed.element_count);
    }
  }
  // The check stage's tables over the library's elements, made once for
  // every build on the stratum; a library too large for them leaves those
  // builds to walk every row.
  const auto rows_start = std::chrono::steady_clock::now();
  // A layer made on the library's stratum takes the stratum's rows.
  const LibraryStratumSummary* under =
      request_on_library && layer != nullptr && layer->library ? &layer->library->seed : nullptr;
  auto rows = under != nullptr ? check::make_library_check_rows(stratum.seed.publication->index(), under->check_rows,
                                                                under->implied_relationships)
                               : check::make_library_check_rows(stratum.seed.publication->index());
  if (rows.ok()) stratum.seed.check_rows = std::move(rows).value();
  if (layer != nullptr) layer->check_rows_ms = ms_since(rows_start);
  // A stratum made for fewer needs than all serves the one build of a batch
  // command, which makes the pass shares as it comes to them. Made here,
  // by the fill's own build of an empty workspace, their work tables would
  // come on top of what the library's build left scattered over the pool
  // threads' heaps, and the process's peak would grow with the number of
  // cores.
  const auto fill_start = std::chrono::steady_clock::now();
  fill_library_memo(stratum.seed, cancellation.get(), needs.all(), step.get());
  if (layer != nullptr) layer->fill_ms = ms_since(fill_start);
  common::log_debug("sysml_resolution::library", "stratum memo filled: fillMs={:.3f} passShares={}",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fill_start).count(),
                    stratum.seed.pass_shares ? stratum.seed.pass_shares->share_count() : 0);
  // 8. The finished lowering, the publication's model under the
  // publication's ownership, and what it was joined from.
  if (output.lowered_documents.size() == output.documents.size()) {
    LibraryLowering lowering;
    const auto& library = stratum.seed.library;
    lowering.model = std::shared_ptr<const lower::FrozenLoweredModel>(library, &library->model);
    lowering.documents = std::move(output.lowered_documents);
    lowering.unstored = !has_store;
    stratum.lowering = std::make_shared<const LibraryLowering>(std::move(lowering));
  }
  stratum.documents.reserve(output.documents.size());
  for (lower::DocumentRow& row : output.documents) {
    stratum.documents.push_back(LibraryDocument{std::move(row.parse_diagnostics), std::move(row.identity),
                                                std::move(row.parsed_source), row.content_digest, row.dialect,
                                                row.source_domain});
  }
  return stratum;
}

}  // namespace

}  // namespace velmar::sysml_resolution::library
