// Builds on a library stratum that keeps the library's frozen publication
// take the library's index rows from it and compute only the workspace's.
// Proof by comparison on the release: each workspace is built on the
// stratum as the pipeline holds it (frozen library) and on a copy of the
// stratum whose seed has no library (every row computed), and the two
// publications must agree table by table, diagnostics byte for byte; the
// build on one thread must agree with the build on all cores. The model of
// such a build must hold the library's model as its prefix (tables, text
// and path ids), and resolution must give the library's references and
// library-sourced relationships exactly the library's results: the reuse
// rests on both. The check stage of such a build reads the library's share
// of its tables: it must give what the whole model's tables give, and what a
// build of the library and the workspace together from scratch gives. The
// stratum fills its memo and pass shares when it is made: builds on them as
// the stratum left them must give what builds on an empty memo give.

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../support/release_examples.hpp"
#include "check/context.hpp"
#include "index_compare.hpp"
#include "lower_digest.hpp"
#include "release_corpus.hpp"
#include "resolve/library_base.hpp"
#include "resolve/pass_shares.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "publication_index/contextual.hpp"
#include "publication_index/contextual_types.hpp"
#include "publication_index/expression_typing.hpp"
#include "publication_index/library_base.hpp"
#include "resolve/type_index.hpp"
#include "stratum/stratum.hpp"
#include "resolve/paths.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "resolve/anchor_lookup.hpp"
#include "resolve/imports.hpp"
#include "resolve/library_memo.hpp"
#include "publication_index/type_tables.hpp"
#include "resolve/visible_members.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution {
namespace {

using publication::SemanticPublication;
using sysml_source::SourceDocument;

// The stratum of the release's standard library, built once, and the same
// stratum with a seed that keeps no library publication.
struct Strata {
  pipeline::SharedPublicationBuilder builder;
  pipeline::SharedStratum frozen;
  pipeline::SharedStratum bare;
  std::vector<SourceDocument> library;
  std::vector<SourceDocument> workspace;
  /// The frozen seed's memo and pass shares as the stratum build left them,
  /// before any workspace build added to them.
  std::shared_ptr<const resolve::LibraryMemo> made_memo;
  std::shared_ptr<const resolve::LibraryPassShares> made_pass_shares;
};

const Strata* strata() {
  static const std::unique_ptr<Strata> built = []() -> std::unique_ptr<Strata> {
    auto release = testing::ReleaseSources::load();
    if (release.library.empty()) return nullptr;
    auto out = std::make_unique<Strata>();
    out->builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<pipeline::BuildSource> sources;
    for (const auto& source : release.library) sources.push_back(pipeline::new_build_source(source));
    std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.uri < b.uri; });
    auto stratum = pipeline::build_library_stratum_cached(*out->builder, sources, nullptr);
    if (!stratum.ok()) return nullptr;
    out->frozen = stratum.value();
    out->made_memo = std::make_shared<const resolve::LibraryMemo>(*out->frozen->seed.memo);
    out->made_pass_shares = std::make_shared<const resolve::LibraryPassShares>(*out->frozen->seed.pass_shares);
    auto bare = std::make_shared<library::LibraryStratum>(*out->frozen);
    bare->seed.hold_publication(nullptr);
    out->bare = std::move(bare);
    out->library = std::move(release.library);
    out->workspace = std::move(release.workspace);
    return out;
  }();
  return built.get();
}

// A build of a formed request with the strata's syntax authority and
// lowering store, checking every document.
SemanticPublication run_request(const Strata& strata, pipeline::PublicationBuildRequest formed,
                                bool keep_expression_trees = true) {
  auto request = sysml_query::fill_build_request(std::move(formed), {});
  request.identity.library_baseline = pipeline::LibraryBaseline::Admitted;
  request.library_baseline = pipeline::LibraryBaseline::Admitted;
  request.retention.keep_expression_trees = keep_expression_trees;
  request = std::move(request)
                .with_syntax_authority(strata.builder->syntax_authority())
                .with_lowering_store(strata.builder->lowering_store())
                .with_cancellation(nullptr);
  auto built = pipeline::run_publication_build(std::move(request));
  if (!built.ok()) throw std::runtime_error("build: " + built.error().debug_string());
  return std::move(built).value();
}

// The publication of `workspace` on `stratum`, with option 0 (`velmar
// check`'s).
SemanticPublication build_on(const Strata& strata, const pipeline::SharedStratum& stratum,
                             const std::vector<SourceDocument>& workspace, bool keep_expression_trees = true) {
  std::vector<pipeline::BuildSource> sources;
  for (const auto& document : workspace) sources.push_back(pipeline::new_build_source(document));
  auto formed =
      sysml_query::request_identity_with_library(std::move(sources), true, pipeline::kWorkspaceBuildTag, stratum);
  if (!formed.ok()) throw std::runtime_error("request: " + formed.error().message());
  return run_request(strata, std::move(formed).value(), keep_expression_trees);
}

// The library's model is the prefix of the workspace model: every lowered
// table, the text and path ids, the documents.
void expect_library_prefix(const lower::FrozenLoweredModel& library, const lower::FrozenLoweredModel& model) {
  const auto prefix = [](const auto& a, const auto& b, const char* name) {
    ASSERT_LE(a.size(), b.size()) << name;
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "the library's " << name << " are not the prefix";
  };
  const lower::LoweredTables& a = library.tables;
  const lower::LoweredTables& b = model.tables;
  prefix(a.elements, b.elements, "elements");
  prefix(a.details, b.details, "details");
  prefix(a.memberships, b.memberships, "memberships");
  prefix(a.references, b.references, "references");
  prefix(a.reference_pairs, b.reference_pairs, "reference pairs");
  prefix(a.textual_annotations, b.textual_annotations, "textual annotations");
  prefix(a.feature_values, b.feature_values, "feature values");
  prefix(a.operand_lists, b.operand_lists, "operand lists");
  prefix(a.operand_entries, b.operand_entries, "operand entries");
  prefix(a.body_expressions, b.body_expressions, "body expressions");
  prefix(a.chain_features, b.chain_features, "chain features");
  prefix(a.name_expressions, b.name_expressions, "name expressions");
  prefix(a.annotation_links, b.annotation_links, "annotation links");
  prefix(a.skipped_members, b.skipped_members, "skipped members");
  prefix(a.recovered_member_spans, b.recovered_member_spans, "recovered member spans");
  prefix(a.retained_expressions, b.retained_expressions, "retained expressions");
  prefix(a.quantity_units, b.quantity_units, "quantity units");
  prefix(a.filter_conditions, b.filter_conditions, "filter conditions");
  prefix(a.invocations, b.invocations, "invocations");
  prefix(a.triggers, b.triggers, "triggers");
  prefix(a.expression_checks, b.expression_checks, "expression checks");
  prefix(a.assignments, b.assignments, "assignments");
  prefix(a.ownership_links, b.ownership_links, "ownership links");
  prefix(library.positions, model.positions, "documents");
  ASSERT_LE(library.texts.size(), model.texts.size());
  for (lower::TextId id = 0; id < library.texts.size(); ++id) {
    ASSERT_EQ(library.texts.text(id), model.texts.text(id)) << "text " << id;
  }
  ASSERT_LE(library.paths.size(), model.paths.size());
  for (lower::PathId id = 0; id < library.paths.size(); ++id) {
    const auto x = library.paths.path(id);
    const auto y = model.paths.path(id);
    ASSERT_EQ(x.has_value(), y.has_value()) << "path " << id;
    if (!x) continue;
    EXPECT_EQ(x->flag, y->flag) << "path " << id;
    EXPECT_TRUE(std::equal(x->segments.begin(), x->segments.end(), y->segments.begin(), y->segments.end()))
        << "path " << id;
  }
}

// Resolution gives the library's references and everything keyed by a
// library element exactly what the library's own build gave it.
void expect_library_resolution(const resolve::ResolutionResults& library, const resolve::ResolutionResults& build,
                               std::uint32_t elements) {
  ASSERT_LE(library.outcomes.size(), build.outcomes.size());
  EXPECT_TRUE(std::equal(library.outcomes.begin(), library.outcomes.end(), build.outcomes.begin()))
      << "library outcomes";
  const auto library_sourced = [&](const std::vector<resolve::ImpliedRelationship>& all) {
    std::vector<resolve::ImpliedRelationship> out;
    for (const auto& relation : all) {
      if (relation.source < elements) out.push_back(relation);
    }
    return out;
  };
  EXPECT_TRUE(library_sourced(library.implied_relationships) == library_sourced(build.implied_relationships))
      << "library-sourced implied relationships";
  EXPECT_TRUE(library.implied_relationships == library_sourced(library.implied_relationships));
  const auto keyed = [&](const auto& records, auto key) {
    std::vector<std::decay_t<decltype(records.front())>> out;
    for (const auto& record : records) {
      if (key(record) < elements) out.push_back(record);
    }
    return out;
  };
  const auto& x = library.pass_records;
  const auto& y = build.pass_records;
  const auto expression = [](const auto& r) { return r.expression; };
  const auto transition = [](const auto& r) { return r.transition; };
  EXPECT_TRUE(keyed(x.operands, expression) == keyed(y.operands, expression)) << "operand records";
  EXPECT_TRUE(keyed(x.invocations, expression) == keyed(y.invocations, expression)) << "invocation records";
  EXPECT_TRUE(keyed(x.source_pairs, transition) == keyed(y.source_pairs, transition)) << "source pairs";
  EXPECT_TRUE(keyed(x.payloads, transition) == keyed(y.payloads, transition)) << "payload records";
  EXPECT_TRUE(keyed(x.transition_roles, transition) == keyed(y.transition_roles, transition)) << "transition roles";
  for (lower::ElementIdx scope = 0; scope < elements; scope += 97) {
    const auto entries = [&](const resolve::ScopeMemberTable& table) {
      std::vector<std::pair<lower::TextId, std::vector<lower::ElementIdx>>> out;
      for (const resolve::ScopeEntry entry : table.entries(scope)) {
        out.emplace_back(entry.name, std::vector<lower::ElementIdx>(entry.members.begin(), entry.members.end()));
      }
      return out;
    };
    EXPECT_EQ(entries(library.own_members), entries(build.own_members)) << "own members of " << scope;
    EXPECT_EQ(entries(library.imported_members), entries(build.imported_members)) << "imported members of " << scope;
  }
}

// The member rows of an index are, slot by slot, what the plain gathering
// of its resolution's own, imported and inherited members gives: the index
// builds them from rows shared by scopes of one representative and from the
// library's rows in place, and neither may change a row.
void expect_member_rows_gathered(const index::PublicationIndex& index, const std::string& label) {
  const auto n = static_cast<std::uint32_t>(index.model.tables.elements.size());
  const resolve::ResolutionResults& r = index.resolution;
  auto gathered = resolve::build_visible_member_index(n, r.own_members, r.imported_members, r.inheritance);
  ASSERT_TRUE(gathered.ok()) << label;
  const auto& mine = *index.member_rows;
  const auto& full = gathered.value();
  ASSERT_EQ(mine.row_count(), full.row_count()) << label;
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t slot = 0; slot < mine.row_count(); ++slot) {
    const auto x = mine.row(slot);
    const auto y = full.row(slot);
    if (std::equal(x.begin(), x.end(), y.begin(), y.end())) continue;
    if (differing++ == 0) first = slot;
  }
  EXPECT_EQ(differing, 0u) << label << ": member rows, first differing slot " << first;
}

// The library's slots of a build that reads the library's rows in place
// hold what a build of everything makes for them, member for member: the
// reused rows are the library's own build's, which once left out what the
// typings and redefinitions of its passes after the loop bring (6,103
// slots), so equal rows in one form and not the other would hide that.
void expect_same_library_rows(const index::PublicationIndex& reused, const index::PublicationIndex& full,
                              std::uint32_t elements, const std::string& label) {
  ASSERT_EQ(reused.member_rows->row_count(), full.member_rows->row_count()) << label;
  std::size_t differing = 0;
  std::size_t first = 0;
  // Slot e + 1 is element e's; slot 0, the root's, holds the workspace's
  // packages too.
  for (std::size_t slot = 1; slot <= elements; ++slot) {
    const auto x = reused.member_rows->row(slot);
    const auto y = full.member_rows->row(slot);
    if (std::equal(x.begin(), x.end(), y.begin(), y.end())) continue;
    if (differing++ == 0) first = slot;
  }
  EXPECT_EQ(differing, 0u) << label << ": library member rows against a build of everything, first differing slot "
                           << first;
  EXPECT_EQ(testing::differing_inherited_rows(reused.resolution->inheritance, full.resolution->inheritance, 0, elements),
            0u)
      << label << ": library inherited rows against a build of everything";
}

void expect_same_publication(const SemanticPublication& a, const SemanticPublication& b,
                             const testing::FrozenRows* frozen = nullptr) {
  testing::expect_same_publication_index(a.index(), b.index(), frozen);
  EXPECT_EQ(a.diagnostics, b.diagnostics) << "diagnostics";
  EXPECT_EQ(a.diagnostic_ranges, b.diagnostic_ranges) << "diagnostic ranges";
  EXPECT_EQ(a.completeness_flags, b.completeness_flags) << "completeness";
  EXPECT_EQ(a.parsed_documents.size(), b.parsed_documents.size()) << "parsed documents";
}

// Builds `workspace` three ways and compares: on the frozen library with
// all cores and with one thread, and on the bare seed (everything computed).
// `replayed` (when given) adds the name iterations of the build on the
// frozen library that started from the same iteration of its run before,
// `checked_passes` the first import passes taken from the check before.
void expect_reuse_equals_full_build(const std::vector<SourceDocument>& workspace, const std::string& label,
                                    bool expect_seeded = true, std::uint64_t* replayed = nullptr,
                                    std::uint64_t* checked_passes = nullptr) {
  const Strata& s = *strata();
  const SemanticPublication reused = build_on(s, s.frozen, workspace);
  const SemanticPublication full = build_on(s, s.bare, workspace);
  std::optional<SemanticPublication> one_thread;
  tbb::task_arena one(1);
  one.execute([&] { one_thread.emplace(build_on(s, s.frozen, workspace)); });

  // Whether the analysis read the library's rows: the seed must match the
  // model (no workspace root takes a library root's name).
  const SemanticPublication& library = *s.frozen->seed.publication;
  const bool seeded = library::seed_matches_model(s.frozen->seed, reused.index().model);
  const index::LibraryBase base = index::library_base_of(
      std::shared_ptr<const index::PublicationIndex>(s.frozen->seed.publication, &library.index()), reused.index().model);
  EXPECT_EQ(seeded, expect_seeded) << label;
  if (seeded) {
    ASSERT_TRUE(base) << label << ": the build cannot read the library's rows";
    EXPECT_EQ(base.elements, s.frozen->seed.element_count) << label;
    expect_library_prefix(library.index().model, reused.index().model);
    expect_library_resolution(library.index().resolution, reused.index().resolution, base.elements);
    // Name resolution read the library's member tables in place.
    EXPECT_EQ(reused.index().resolution->own_members.base().get(), &library.index().resolution->own_members) << label;
    EXPECT_EQ(reused.index().resolution->imported_members.base().get(), &library.index().resolution->imported_members)
        << label;
    // The resolved sites: the library's read in place, then the build's
    // own; together those of the build with everything computed.
    const resolve::PublicationTypeIndex& types = reused.index().type_tables;
    ASSERT_EQ(types.library_sites.get(), &library.index().type_tables.resolved_sites) << label;
    std::vector<resolve::ResolvedSiteRecord> sites(types.library_sites->begin(), types.library_sites->end());
    sites.insert(sites.end(), types.resolved_sites.begin(), types.resolved_sites.end());
    ASSERT_EQ(full.index().type_tables.library_sites, nullptr) << label;
    EXPECT_TRUE(lower::LayeredRows<resolve::ResolvedSiteRecord>(std::move(sites)) ==
                full.index().type_tables.resolved_sites)
        << label;
  }
  expect_member_rows_gathered(reused.index(), label + " on the frozen library");
  expect_member_rows_gathered(full.index(), label + " on the bare seed");
  if (seeded) expect_same_library_rows(reused.index(), full.index(), base.elements, label);
  {
    SCOPED_TRACE(label + ": frozen library against every row computed");
    const testing::FrozenRows frozen{&library.index(), s.frozen->seed.element_count,
                                     static_cast<std::uint32_t>(s.frozen->seed.covered_references())};
    expect_same_publication(reused, full, seeded ? &frozen : nullptr);
  }
  {
    SCOPED_TRACE(label + ": one thread against all cores");
    expect_same_publication(*one_thread, reused);
  }
  const std::uint64_t started = reused.index().resolution->times.replayed_name_iterations;
  if (replayed != nullptr) *replayed += started;
  if (checked_passes != nullptr) *checked_passes += reused.index().resolution->times.checked_import_passes;
  std::printf("%s: %zu elements (library %u), %zu findings, %zu contextual entries, %llu name iterations replayed\n",
              label.c_str(), reused.index().model.tables.elements.size(), base.elements, reused.diagnostics.size(),
              reused.index().contextual_map().size(), static_cast<unsigned long long>(started));
}

std::string folder_of(const SourceDocument& document) {
  const auto path = document.uri.to_file_path();
  return path ? path->parent_path().generic_string() : std::string(document.uri.as_str());
}

TEST(LibraryRowsRelease, ExampleFoldersOnTheFrozenLibraryEqualFullBuilds) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_TRUE(s->frozen->seed.publication);
  std::map<std::string, std::vector<SourceDocument>> folders;
  for (const auto& document : s->workspace) {
    const std::string folder = folder_of(document);
    if (velmar::testing::in_release_sweep(folder)) folders[folder].push_back(document);
  }
  ASSERT_FALSE(folders.empty());
  // The later runs of a build over the frozen library start their name
  // iterations from those of the run before where its imports stand (and
  // builds with checks compare each such iteration with one made whole):
  // the builds equal those that compute every row, whose runs start from
  // their own.
  // A run after an import check that found other imports than the run
  // expanded takes that check's pass as its first (builds with checks make
  // the pass again and compare).
  std::uint64_t replayed = 0;
  std::uint64_t checked_passes = 0;
  for (const auto& [folder, documents] : folders) {
    expect_reuse_equals_full_build(documents, folder, true, &replayed, &checked_passes);
  }
  EXPECT_GT(replayed, 0u);
  EXPECT_GT(checked_passes, 0u);
}

TEST(LibraryRowsRelease, LibraryMemberRowsAreTheFullGathering) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_TRUE(s->frozen->seed.publication);
  expect_member_rows_gathered(s->frozen->seed.publication->index(), "library stratum");
}

TEST(LibraryRowsRelease, OneFileOnTheFrozenLibraryEqualsAFullBuild) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  std::vector<SourceDocument> one;
  for (const auto& document : s->workspace) {
    if (document.uri.as_str().ends_with("Simple%20Tests/PartTest.sysml")) one.push_back(document);
  }
  ASSERT_EQ(one.size(), 1u);
  expect_reuse_equals_full_build(one, "PartTest");
}

// A build of everything (on the bare seed) gives the library's elements the
// member rows the library's own build gave them. The two inherit along the
// same relationships: the library's own build brings its table up to the
// typings and redefinitions its passes after the loop add (an invocation of
// `SequenceFunctions::size` inside `SampledFunctions::SampledFunction`, typed
// by `size`, inherits `size`'s `seq` and result), which the build of
// everything sees from its first iteration; and the build of everything has
// the library's connector ends subset what they name (the ends of the
// connectors inside `Occurrences::Occurrence`), though it resolves none of
// the library's references again.
TEST(LibraryRowsRelease, FullBuildGivesTheLibraryItsOwnMemberRows) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  std::vector<SourceDocument> one;
  for (const auto& document : s->workspace) {
    if (document.uri.as_str().ends_with("Simple%20Tests/PartTest.sysml")) one.push_back(document);
  }
  ASSERT_EQ(one.size(), 1u);
  const SemanticPublication full = build_on(*s, s->bare, one);
  const index::PublicationIndex& library = s->frozen->seed.publication->index();
  const std::uint32_t elements = s->frozen->seed.element_count;
  std::size_t differing = 0;
  std::size_t first = 0;
  // Slot 0 is the root (the workspace's packages are among its members).
  for (std::size_t slot = 1; slot <= elements; ++slot) {
    const auto x = full.index().member_rows->row(slot);
    const auto y = library.member_rows->row(slot);
    if (std::equal(x.begin(), x.end(), y.begin(), y.end())) continue;
    if (differing++ == 0) first = slot;
  }
  EXPECT_EQ(differing, 0u) << "library member rows, first differing slot " << first;
}

// The type index of the library's own build: its effective typings are
// those the walk down from every typing gives (the reference the index's
// gathering over components must match on real data).
TEST(LibraryRowsRelease, TypeIndexEffectiveTypingsAreTheWalksOverTheLibrary) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const index::PublicationIndex& library = s->frozen->seed.publication->index();
  const auto n = static_cast<std::uint32_t>(library.model.tables.elements.size());
  const auto walked = index::collect_effective_typings(library.model, library.resolution);
  ASSERT_TRUE(walked.ok());
  const auto expected = index::build_range_table(n, walked.value());
  ASSERT_TRUE(expected.ok());
  EXPECT_TRUE(library.type_index->effective_typings == expected.value());
  EXPECT_GT(library.type_index->effective_typings.value_count(), 10000u);
}

// Its direct edges are the range table of the specialising edges of the
// library's outcomes and implied relationships, every (target, flags)
// kept apart, sorted, without repeats; its subtypes the table of the same
// edges reversed.
TEST(LibraryRowsRelease, TypeIndexDirectEdgesAndSubtypesAreTheTablesOfTheLibrarysEdges) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const index::PublicationIndex& library = s->frozen->seed.publication->index();
  const auto& t = library.model.tables;
  const auto n = static_cast<std::uint32_t>(t.elements.size());
  index::SpecializationLists lists;
  for (std::size_t p = 0; p < t.references.size() && p < library.resolution->outcomes.size(); ++p) {
    const resolve::ReferenceOutcome& outcome = library.resolution->outcomes[p];
    if (!outcome.is_resolved()) continue;
    index::collect_specialization_edges(lists, t.references[p].element, outcome.target, t.references[p].kind, false);
  }
  for (const resolve::ImpliedRelationship& r : library.resolution->implied_relationships) {
    index::collect_specialization_edges(lists, r.source, r.target, r.kind, true);
  }
  const auto expected = index::build_range_table(n, std::move(lists.edges));
  ASSERT_TRUE(expected.ok());
  EXPECT_TRUE(library.type_index->direct_supertype_edges == expected.value());
  EXPECT_GT(library.type_index->direct_supertype_edges.value_count(), 10000u);
  const auto reversed = index::build_range_table(n, std::move(lists.reverse));
  ASSERT_TRUE(reversed.ok());
  EXPECT_TRUE(library.type_index->subtype_edges == reversed.value());
}

SourceDocument workspace_document(std::string_view uri, std::string_view text) {
  return sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                           sysml_source::SourceKind::Workspace);
}

// Every table of a type index, flat, to compare a library's tables before
// and after builds on it.
std::vector<std::vector<std::uint32_t>> type_index_contents(const index::TypeIndex& types) {
  std::vector<std::vector<std::uint32_t>> out;
  const auto table = [&](const auto& rows, auto fields) {
    auto& flat = out.emplace_back();
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
      flat.push_back(static_cast<std::uint32_t>(rows.row(r).size()));
      for (const auto& value : rows.row(r)) fields(flat, value);
    }
  };
  const auto edge = [](auto& flat, const index::TypeEdge& e) { flat.insert(flat.end(), {e.target, e.flags}); };
  const auto entry = [](auto& flat, const index::TypeEntry& e) { flat.insert(flat.end(), {e.type, e.implied}); };
  table(types.supertype_closure, edge);
  table(types.typings, entry);
  table(types.direct_supertype_edges, edge);
  table(types.subtype_edges, edge);
  table(types.effective_typings, [](auto& flat, const index::EffectiveTyping& t) {
    flat.insert(flat.end(), {t.type, t.extra.has_value(), t.extra.value_or(0)});
  });
  table(types.featuring_types, entry);
  table(types.type_operands, [](auto& flat, const index::TypeOperand& o) {
    flat.insert(flat.end(), {o.order_key, static_cast<std::uint32_t>(o.op), o.operand});
  });
  table(types.end_features, [](auto& flat, const index::EndFeatureEntry& e) {
    flat.insert(flat.end(), {e.index, e.first, e.second, e.third});
  });
  const auto marks = [&](const auto& rows) { out.emplace_back(rows.begin(), rows.end()); };
  marks(types.on_cycle);
  marks(types.closed_cycle);
  marks(types.var_feature_members);
  marks(types.owned_end_counts);
  marks(types.end_counts);
  marks(types.variant_members);
  auto& lists = out.emplace_back();
  for (std::size_t e = 0; e < types.direct_supertypes.row_count(); ++e) {
    const auto list = types.direct_supertypes.row(e);
    lists.push_back(static_cast<std::uint32_t>(list.size()));
    lists.insert(lists.end(), list.begin(), list.end());
  }
  return out;
}

// Each table of `build` has the library's table as its base (the very
// rows, not a copy) and stands for one own row per workspace element (a
// range table keeps only the run of them that holds values).
void expect_library_tables_shared(const index::TypeIndex& build, const index::TypeIndex& library,
                                  std::size_t elements) {
  const auto shares = [&](const auto& mine, const auto& theirs, const char* name) {
    ASSERT_NE(theirs.base(), nullptr) << name << ": the library's table is not frozen";
    EXPECT_EQ(mine.base().get(), theirs.base().get()) << name << ": the library's rows are not read in place";
  };
  const auto rows = [&](const auto& mine, const auto& theirs, const char* name) {
    shares(mine, theirs, name);
    EXPECT_EQ(mine.base_row_count(), theirs.row_count()) << name;
    EXPECT_EQ(mine.row_count(), elements) << name;
    EXPECT_LE(mine.own_start() - mine.base_row_count() + mine.own_rows().rows.size(), elements - theirs.row_count())
        << name;
  };
  const auto marks = [&](const auto& mine, const auto& theirs, const char* name) {
    shares(mine, theirs, name);
    EXPECT_EQ(mine.base_size(), theirs.size()) << name;
    EXPECT_EQ(mine.own_rows().size(), elements - theirs.size()) << name;
  };
  rows(build.supertype_closure.heads(), library.supertype_closure.heads(), "supertype closure");
  rows(build.typings, library.typings, "typings");
  rows(build.direct_supertype_edges, library.direct_supertype_edges, "direct supertype edges");
  rows(build.direct_supertypes, library.direct_supertypes, "direct supertypes");
  rows(build.subtype_edges.rows(), library.subtype_edges.rows(), "subtype edges");
  rows(build.effective_typings, library.effective_typings, "effective typings");
  rows(build.featuring_types, library.featuring_types, "featuring types");
  rows(build.type_operands, library.type_operands, "type operands");
  rows(build.end_features, library.end_features, "end features");
  marks(build.on_cycle, library.on_cycle, "on cycle");
  marks(build.closed_cycle, library.closed_cycle, "closed cycle");
  marks(build.var_feature_members, library.var_feature_members, "variable feature members");
  marks(build.owned_end_counts, library.owned_end_counts, "owned end counts");
  marks(build.end_counts, library.end_counts, "end counts");
  marks(build.variant_members, library.variant_members, "variant members");
}

// A build on the frozen library computes only the workspace's rows of the
// type index: it shares every table of the library's index (the same
// rows), leaves them as they were, and answers every query as the index
// computed over the joined model does. A small workspace that adds
// subtypes, typings, featuring types, ends, variants and a cycle to
// library and workspace types, and the Vehicle Example.
TEST(LibraryRowsRelease, LayeredTypeIndexSharesTheLibraryTablesAndAnswersAsAFullIndex) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const index::TypeIndex& library = s->frozen->seed.publication->index().type_index;
  const auto before = type_index_contents(library);
  std::vector<std::pair<std::string, std::vector<SourceDocument>>> workspaces;
  workspaces.emplace_back(
      "small fixture",
      std::vector<SourceDocument>{workspace_document(
          "file:///zz/layered.sysml",
          "package WsLayered {\n"
          "  private import ScalarValues::*;\n"
          "  part def Engine :> Parts::Part { attribute power : Real; }\n"
          "  part def Turbo :> Engine { attribute :>> power = 2.0; }\n"
          "  part def A :> B; part def B :> A;\n"
          "  connection def Link { end part a : Engine; end part b : Turbo; }\n"
          "  connection link : Link;\n"
          "  part def Car { variation part engine : Engine { variant part t : Turbo; } }\n"
          "  part car : Car { part wheels[4] : Parts::Part; }\n"
          "  action def Drive { in item fuel : Real; }\n"
          "  part x : Engine { attribute p :>> power; ref y = car.wheels; }\n"
          "}")});
  std::vector<SourceDocument> vehicle;
  for (const auto& document : s->workspace) {
    if (document.uri.as_str().find("/Vehicle%20Example/") != std::string_view::npos) vehicle.push_back(document);
  }
  ASSERT_FALSE(vehicle.empty());
  workspaces.emplace_back("Vehicle Example", std::move(vehicle));
  for (const auto& [label, documents] : workspaces) {
    SCOPED_TRACE(label);
    const SemanticPublication layered = build_on(*s, s->frozen, documents);
    const SemanticPublication full = build_on(*s, s->bare, documents);
    const index::TypeIndex& types = layered.index().type_index;
    expect_library_tables_shared(types, library, layered.index().model.tables.elements.size());
    // Library types gained workspace subtypes: those rows read the
    // library's row in place, the gained subtypes after it.
    EXPECT_FALSE(types.subtype_edges.gaining_rows().empty());
    for (const std::uint32_t r : types.subtype_edges.gaining_rows()) {
      const index::SubtypeRow row = types.subtype_edges.row(r);
      EXPECT_EQ(row.head().data(), library.subtype_edges.row(r).head().data()) << "row " << r << " was copied";
      EXPECT_EQ(row.head().size(), library.subtype_edges.row(r).size()) << "row " << r;
      EXPECT_FALSE(row.tail().empty()) << "row " << r;
    }
    testing::expect_same_type_index_answers(types, full.index().type_index);
  }
  EXPECT_TRUE(type_index_contents(library) == before) << "a build on the library changed its type index";
}

// Chains of specialisations on the library: the layered index keeps a
// chain declared in order, with members between its links or not (typed by
// the links or not), as rows that share their values (one value per link, not one per pair), and
// answers every query as the full index does
// for chains of every shape next to it: in order, with members between the
// links, with a second edge to an earlier link, fanning out, declared in
// reverse, closing a cycle, of features with typings, subsettings and
// redefinitions, of usages typed by one definition each subsetting the
// next, and of connection definitions with ends.
TEST(LibraryRowsRelease, SpecializationChainsOnTheLibraryAnswerAsAFullIndex) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  constexpr int kLongLinks = 60;
  std::string chain = "package WsChain {\n  private import ScalarValues::*;\n  part def C0;\n";
  for (int i = 1; i < 40; ++i) chain += "  part def C" + std::to_string(i) + " :> C" + std::to_string(i - 1) + ";\n";
  chain += "  part def K0 { attribute k : Real; }\n";
  for (int i = 1; i < 20; ++i) {
    chain += "  part def K" + std::to_string(i) + " :> K" + std::to_string(i - 1) + " { attribute k" + std::to_string(i) +
             " : Integer; part q" + std::to_string(i) + "; }\n";
  }
  chain += "  part def T0;\n";
  for (int i = 1; i < 15; ++i) {
    chain += "  part def T" + std::to_string(i) + " :> T" + std::to_string(i - 1) + " { part u" + std::to_string(i) +
             " : T" + std::to_string(i - 1) + "; }\n";
  }
  chain +=
      "  part def M0 :> C39 { attribute a : Real; }\n"
      "  part def M1 :> M0 { attribute :>> a; part q : C3; }\n"
      "  part def M2 :> M1, C5;\n"
      "  part def M3 :> M2; part def F0 :> M3; part def F1 :> M3; part def F2 :> F1;\n"
      "  part def R0 :> R1; part def R1 :> R2; part def R2 :> R3; part def R3;\n"
      "  part def Y0 :> Y2; part def Y1 :> Y0; part def Y2 :> Y1; part def Y3 :> Y2; part def Y4 :> Y3;\n"
      "  part p0 : C0; part p1 : C1 :> p0; part p2 : C2 :> p1; part p3 :> p2; part p4 :> p3;\n"
      "  part def H { part h0 : C0; part h1 :>> h0; }\n"
      "  part def H1 :> H { part :>> h1; } part def H2 :> H1;\n"
      "  connection def L0 { end part a : C0; end part b : C1; }\n"
      "  connection def L1 :> L0; connection def L2 :> L1 { end part :>> a; end part :>> b; }\n"
      "  connection def L3 :> L2;\n";
  // A chain declared against its order and a cycle long enough to share
  // one row among its members.
  for (int i = 0; i < kLongLinks; ++i) {
    const std::string k = std::to_string(i);
    const std::string next = std::to_string((i + 1) % kLongLinks);
    chain += "  part def Q" + k + (i + 1 < kLongLinks ? " :> Q" + next : std::string()) + ";\n";
    chain += "  part def Z" + k + " :> Z" + next + ";\n";
    // A chain of usages each typed by one definition and subsetting the
    // next: each link reaches the definition through the next link too.
    chain += "  part v" + k + " : UT" + (i + 1 < kLongLinks ? " :> v" + next : std::string()) + ";\n";
  }
  chain += "  part def UT;\n}\n";
  const std::vector<SourceDocument> documents{workspace_document("file:///zz/chain.sysml", chain)};
  const SemanticPublication layered = build_on(*s, s->frozen, documents);
  const SemanticPublication full = build_on(*s, s->bare, documents);
  const index::TypeIndex& types = layered.index().type_index;
  testing::expect_same_type_index_answers(types, full.index().type_index);
  // The links of each chain in order share their values, members between
  // them or not, features typed by a link or not: every link's row starts
  // where the first link's does.
  const auto& closure = types.supertype_closure;
  const auto& model = layered.index().model;
  const auto row_of = [&](const std::string& name) -> index::ClosureRow {
    for (std::size_t e = closure.base_row_count(); e < model.tables.elements.size(); ++e) {
      const lower::ElementRow& row = model.tables.elements[e];
      if (row.name_state == lower::NameState::Interned && model.texts.text(row.name) == name) return closure.row(e);
    }
    ADD_FAILURE() << "no element " << name;
    return {};
  };
  for (const auto& [prefix, links] : {std::pair("C", 40), std::pair("K", 20), std::pair("T", 15)}) {
    const auto head = row_of(std::string(prefix) + "0");
    ASSERT_FALSE(head.empty()) << prefix;
    for (int i = 1; i < links; ++i) {
      const auto row = row_of(prefix + std::to_string(i));
      EXPECT_EQ(row.head().data(), head.head().data()) << prefix << i;
      EXPECT_EQ(row.size(), head.size() + static_cast<std::size_t>(i)) << prefix << i;
    }
  }
  // The links of the chain declared against its order, and the members of
  // the long cycle, share one tail: each row reads the library's entries,
  // then the links after it (every member but itself).
  const std::size_t library_part = row_of("Q" + std::to_string(kLongLinks - 1)).size();
  for (int i = 0; i < kLongLinks; ++i) {
    EXPECT_EQ(row_of("Q" + std::to_string(i)).size(), library_part + static_cast<std::size_t>(kLongLinks - 1 - i)) << i;
    EXPECT_EQ(row_of("Z" + std::to_string(i)).size(), row_of("Z0").size()) << i;
  }
  EXPECT_GE(row_of("Z0").size(), static_cast<std::size_t>(kLongLinks - 1));
  const auto last_usage = row_of("v" + std::to_string(kLongLinks - 1));
  for (int i = 0; i < kLongLinks; ++i) {
    const auto row = row_of("v" + std::to_string(i));
    EXPECT_EQ(row.size(), last_usage.size() + static_cast<std::size_t>(kLongLinks - 1 - i)) << "v" << i;
    EXPECT_EQ(row.head().data(), last_usage.head().data()) << "v" << i;
  }
  EXPECT_TRUE(closure.has_tails());
  std::size_t read = 0;
  for (std::size_t e = closure.base_row_count(); e < closure.row_count(); ++e) read += closure.row(e).size();
  EXPECT_LT(closure.own_value_count() * 2, read);
}

// A chain of part definitions declared against its order, each with a
// part of its own and a redefinition of the next link's, and a cycle with
// a part per link: on the library and built in full, the member rows are
// what a gathering of every scope's entries gives, the chain's rows share
// their values (a few per link, not one per pair), and the cycle's members
// share one row.
TEST(LibraryRowsRelease, RedefinitionChainsAndCyclesEqualAFullBuild) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  constexpr int kLinks = 200;
  std::string text = "package Redefinitions {\n";
  for (int k = 0; k < kLinks; ++k) {
    const std::string next = std::to_string(k + 1);
    text += "  part def C" + std::to_string(k) + (k + 1 < kLinks ? " :> C" + next : std::string()) + " { part p" +
            std::to_string(k) + ";" + (k + 1 < kLinks ? " part :>> p" + next + ";" : std::string()) + " }\n";
    // One member of the cycle imports members of its own: it sees more
    // than the others.
    text += "  part def Z" + std::to_string(k) + " :> Z" + std::to_string((k + 1) % kLinks) + " { part z" +
            std::to_string(k) + ";" + (k == 7 ? " private import ScalarValues::*;" : "") + " }\n";
    // And a chain against its order below a type with parts of its own,
    // whose links declare a name each and redefine none.
    text += "  part def B" + std::to_string(k) + " :> " + (k + 1 < kLinks ? "B" + next : std::string("Top")) +
            " { part b" + std::to_string(k) + "; }\n";
  }
  text += "  part def Top { part t1; part t2; }\n}\n";
  const std::vector<SourceDocument> documents{workspace_document("file:///zz/redefinitions.sysml", text)};
  expect_reuse_equals_full_build(documents, "redefinition chain");
  // Each link's row is a head of its own (the library's members, its own
  // and the next link's) and an end of one run: the heads stay as short
  // as the last link's, which inherits from the library alone.
  for (const bool on_library : {true, false}) {
    SCOPED_TRACE(on_library ? "on the frozen library" : "on the bare seed");
    const SemanticPublication built = build_on(*s, on_library ? s->frozen : s->bare, documents);
    const auto& model = built.index().model;
    std::map<std::string, std::size_t> element_of;
    for (std::size_t e = 0; e < model.tables.elements.size(); ++e) {
      const lower::ElementRow& row = model.tables.elements[e];
      if (row.name_state != lower::NameState::Interned) continue;
      if (const auto name = model.texts.text(row.name)) element_of.emplace(std::string(*name), e);
    }
    const auto& rows = *built.index().member_rows;
    const std::size_t last_head = rows.member_row(element_of.at("C" + std::to_string(kLinks - 1))).head().size();
    // The links that lead a run hold it (a run is copied to a block twice
    // its size when its room runs out, so those are a few, of halving
    // lengths); the others hold a head as short as the last link's.
    std::size_t heads = 0;
    for (int k = 0; k < kLinks; ++k) {
      const auto row = rows.member_row(element_of.at("C" + std::to_string(k)));
      heads += row.head().size();
      // What every later link declares last under each name.
      EXPECT_GE(row.size(), last_head + static_cast<std::size_t>(kLinks - k - 1)) << k;
    }
    // (A build of everything makes the frontiers of the library's types
    // and of these few hundred links a level at a time on the pool, each
    // whole: each link holds a row of its own. A chain with many more
    // levels than types per level is walked one by one, as here.)
    if (on_library) {
      EXPECT_LE(heads, (last_head + 12) * kLinks);
    }
    // The members of the cycle see the whole cycle: all but the one that
    // imports read the first member's row.
    // (The last member's names end the first member's rows: it reads a
    // prefix of them and holds a row of its own.)
    const auto first_row = rows.member_row(element_of.at("Z0"));
    EXPECT_GE(first_row.size(), std::size_t{kLinks});
    for (int k = 1; k + 1 < kLinks; ++k) {
      const auto row = rows.member_row(element_of.at("Z" + std::to_string(k)));
      if (k == 7) {
        EXPECT_GT(row.size(), first_row.size());
      } else {
        EXPECT_EQ(row.head().data(), first_row.head().data()) << k;
      }
    }
    EXPECT_TRUE(rows.member_row(element_of.at("Z" + std::to_string(kLinks - 1))) == first_row);
  }
}

// Workspace elements whose supertypes all lie in the library and are the
// same share one row of the layered index: parts that only subset the
// library's parts, attributes typed by one library type, definitions with
// the same two library supertypes, each next to elements that differ from
// them by a workspace general, a workspace typing or a second library
// supertype. The shared rows answer as the full index's do. (A row that
// another extends in place, as a chain's link, is not shared.)
TEST(LibraryRowsRelease, ElementsWithTheSameLibrarySupertypesShareTheirRows) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  constexpr int kCopies = 30;
  std::string text = "package WsShared {\n  private import ScalarValues::*;\n  part def P;\n  part z;\n";
  for (int i = 0; i < kCopies; ++i) {
    const std::string k = std::to_string(i);
    text += "  part q" + k + ";\n  attribute a" + k + " : Real;\n  part def D" + k + " :> Parts::Part, Items::Item;\n";
    text += "  part w" + k + " :> z;\n  part r" + k + " : P;\n  attribute b" + k + " : Real, Integer;\n";
  }
  text += "}\n";
  const std::vector<SourceDocument> documents{workspace_document("file:///zz/shared.sysml", text)};
  const SemanticPublication layered = build_on(*s, s->frozen, documents);
  const SemanticPublication full = build_on(*s, s->bare, documents);
  const index::TypeIndex& types = layered.index().type_index;
  testing::expect_same_type_index_answers(types, full.index().type_index);
  const auto& model = layered.index().model;
  const auto element_named = [&](const std::string& name) -> std::size_t {
    for (std::size_t e = types.supertype_closure.base_row_count(); e < model.tables.elements.size(); ++e) {
      const lower::ElementRow& row = model.tables.elements[e];
      if (row.name_state == lower::NameState::Interned && model.texts.text(row.name) == name) return e;
    }
    ADD_FAILURE() << "no element " << name;
    return 0;
  };
  const auto shares = [&](const auto& table, const std::string& prefix) {
    // (The closure's rows here have no tails: their heads are the rows.)
    const auto head = table.row(element_named(prefix + "0"));
    ASSERT_FALSE(head.empty()) << prefix;
    for (int i = 1; i < kCopies; ++i) {
      const auto row = table.row(element_named(prefix + std::to_string(i)));
      EXPECT_EQ(row.data(), head.data()) << prefix << i;
      EXPECT_EQ(row.size(), head.size()) << prefix << i;
    }
  };
  for (const char* prefix : {"q", "a", "D", "b"}) {
    SCOPED_TRACE(prefix);
    shares(types.supertype_closure.heads(), prefix);
  }
  // Without typings of their own, the parts share their inherited typings.
  shares(types.effective_typings, "q");
  // The rows that differ are their own.
  EXPECT_NE(types.supertype_closure.heads().row(element_named("q0")).data(),
            types.supertype_closure.heads().row(element_named("w0")).data());
  EXPECT_NE(types.supertype_closure.heads().row(element_named("a0")).data(),
            types.supertype_closure.heads().row(element_named("b0")).data());
}

// Types below library types: what each inherits is its own supertypes'
// members over what the library's types hand down, a member of its own
// supertypes hiding a library member of its name. `Below` inherits
// `Over`'s `h` over `CylindricalPosition3dVector`'s `height`, whose short
// name is `h` (it stays visible as `height`), and `Beside` inherits
// `Over`'s `x`, which hides nothing; `Plain` inherits the library's alone.
// The rows of a build on the frozen library are the plain gathering of its
// resolution and a full build's, whichever types share what they borrow.
TEST(LibraryRowsRelease, RowsOverWhatLibraryTypesHandDownHideByName) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  std::string text =
      "package WsBorrowed {\n  private import ISQSpaceTime::*;\n"
      "  attribute def Over :> CylindricalPosition3dVector { attribute h; attribute x; }\n"
      "  attribute def Plain :> CylindricalPosition3dVector;\n";
  for (int i = 0; i < 3; ++i) {
    const std::string k = std::to_string(i);
    text += "  attribute def Below" + k + " :> Over;\n  attribute def Beside" + k + " :> Over { attribute y" + k +
            "; }\n  attribute def Plain" + k + " :> Plain;\n";
  }
  text += "}\n";
  const std::vector<SourceDocument> documents{workspace_document("file:///zz/borrowed.sysml", text)};
  expect_reuse_equals_full_build(documents, "borrowed rows");
  const SemanticPublication layered = build_on(*s, s->frozen, documents);
  const index::PublicationIndex& index = layered.index();
  const auto& model = index.model;
  const auto& elements = model.tables.elements;
  const auto named = [&](std::optional<lower::ElementIdx> owner, const std::string& name) {
    for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
      const lower::ElementRow& row = elements[e];
      if (row.name_state == lower::NameState::Interned && model.texts.text(row.name) == name &&
          (!owner || row.owner == owner)) {
        return std::optional<lower::ElementIdx>(e);
      }
    }
    return std::optional<lower::ElementIdx>();
  };
  const auto library_type = named(std::nullopt, "CylindricalPosition3dVector");
  const auto over = named(std::nullopt, "Over");
  ASSERT_TRUE(library_type && over);
  const auto height = named(library_type, "height");
  const auto own_h = named(over, "h");
  const auto own_x = named(over, "x");
  ASSERT_TRUE(height && own_h && own_x);
  const auto sees = [&](const std::string& type, lower::ElementIdx member) {
    const auto e = named(std::nullopt, type);
    if (!e) return false;
    const auto row = index.member_rows->member_row(*e);
    return std::find(row.begin(), row.end(), member) != row.end();
  };
  for (int i = 0; i < 3; ++i) {
    const std::string k = std::to_string(i);
    SCOPED_TRACE(k);
    EXPECT_TRUE(sees("Below" + k, *own_h));
    EXPECT_TRUE(sees("Below" + k, *height)) << "a member hidden under its short name alone";
    EXPECT_TRUE(sees("Beside" + k, *own_x));
    EXPECT_TRUE(sees("Beside" + k, *height));
    EXPECT_TRUE(sees("Plain" + k, *height));
    EXPECT_FALSE(sees("Plain" + k, *own_h));
  }
}

// The document index, the expression slots and the unit context of a build
// on the frozen library read the library's tables in place (the same shared bases, no
// copies), hold only the workspace's rows after them, and leave the
// library's tables as they were; the tables equal a full build's (the
// comparisons above).
TEST(LibraryRowsRelease, DocumentsAndExpressionSlotsShareTheLibraryTables) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const index::PublicationIndex& library = s->frozen->seed.publication->index();
  const auto slot_contents = [](const index::ResolvedExpressionIndex& r) {
    std::vector<std::tuple<bool, const void*, std::uint32_t, std::uint8_t>> out;
    for (const auto& slot : r.expressions) {
      if (slot) {
        out.emplace_back(true, slot->nodes.get(), slot->root, static_cast<std::uint8_t>(slot->type.tag));
      } else {
        out.emplace_back(false, nullptr, 0, 0);
      }
    }
    return out;
  };
  const auto documents_digest = [&](const index::DocumentIndex& d) {
    lower::testing::TableDigest digest;
    digest.add_documents(d, library.model);
    return digest.value();
  };
  const std::uint64_t documents_before = documents_digest(library.documents);
  const auto slots_before = slot_contents(library.resolved_expressions);
  const index::PositionTables held = index::position_tables(library.documents, library.model);
  ASSERT_TRUE(held.positions.base());
  ASSERT_TRUE(library.resolved_expressions.expressions.base());
  EXPECT_TRUE(held.positions.own_rows().empty());
  EXPECT_TRUE(library.resolved_expressions.expressions.own_rows().empty());

  std::vector<SourceDocument> vehicle;
  for (const auto& document : s->workspace) {
    if (document.uri.as_str().find("/Vehicle%20Example/") != std::string_view::npos) vehicle.push_back(document);
  }
  ASSERT_FALSE(vehicle.empty());
  const SemanticPublication built = build_on(*s, s->frozen, vehicle);
  ASSERT_TRUE(library::seed_matches_model(s->frozen->seed, built.index().model));
  const index::DocumentIndex& d = built.index().documents;
  const index::DocumentIndex& l = library.documents;
  const index::PositionTables dp = index::position_tables(d, built.index().model);
  EXPECT_EQ(dp.positions.base(), held.positions.base());
  EXPECT_EQ(d.document_elements.base(), l.document_elements.base());
  EXPECT_EQ(d.elements_by_document.base(), l.elements_by_document.base());
  EXPECT_EQ(d.name_ranges.base(), l.name_ranges.base());
  EXPECT_EQ(dp.reference_segments.base(), held.reference_segments.base());
  EXPECT_EQ(dp.segment_ranges.base(), held.segment_ranges.base());
  EXPECT_EQ(dp.positions.own_rows().size(), vehicle.size());
  EXPECT_EQ(d.name_ranges.size(), built.index().model.tables.elements.size());
  EXPECT_EQ(d.name_ranges.base_size(), l.name_ranges.size());
  ASSERT_FALSE(d.name_ranges.own_entries().elements.empty());
  EXPECT_GE(d.name_ranges.own_entries().elements.front(), l.name_ranges.size());
  const auto& slots = built.index().resolved_expressions.expressions;
  EXPECT_EQ(slots.base(), library.resolved_expressions.expressions.base());
  EXPECT_EQ(slots.own_rows().size(), built.index().model.tables.elements.size() - slots.base_size());
  // The library's units are read in place; the build's own unit rows are
  // the workspace's units alone.
  const index::UnitContext& units = built.index().unit_context;
  EXPECT_EQ(units.library.get(), &library.unit_context.get());
  const std::size_t library_elements = library.model.tables.elements.size();
  for (const auto& [unit, supertypes] : units.unit_map) EXPECT_GE(unit, library_elements);
  for (const auto& [name, unit] : units.catalogue) EXPECT_GE(unit, library_elements);
  EXPECT_LT(units.unit_map.size(), library.unit_context->unit_map.size());
  // A workspace document's elements read through the own rows.
  for (lower::DocumentIdx w = static_cast<lower::DocumentIdx>(held.positions.size()); w < dp.positions.size(); ++w) {
    const auto elements = index::document_elements(d, w);
    EXPECT_FALSE(elements.empty()) << "document " << w;
    for (const lower::ElementIdx e : elements) EXPECT_EQ(built.index().model.tables.elements[e].document, w);
  }
  EXPECT_EQ(documents_digest(library.documents), documents_before) << "a build on the library changed its documents";
  EXPECT_TRUE(slot_contents(library.resolved_expressions) == slots_before)
      << "a build on the library changed its expression slots";
}

// A typing context over a built index, as the index's own passes make one.
struct TypingOverIndex {
  explicit TypingOverIndex(const index::PublicationIndex& built)
      : anchors(model::resolve_library_anchors(
            resolve::name_map_or_build(built.resolution->implied_anchors.names, built.model, scratch), built.model)),
        expressions(built.resolved_expressions),
        contextual(built.contextual_map()),
        context{built.model, built.type_index, anchors, built.resolution, built.member_rows, expressions},
        typing(context) {}
  std::optional<resolve::QualifiedNameIndex> scratch;
  model::LibraryAnchors anchors;
  // Copies: a typing context reads the expressions through a mutable
  // reference, and the tests only read them; the entries are typed in
  // place.
  index::ResolvedExpressionIndex expressions;
  index::ContextualMap contextual;
  index::AnalysisContext context;
  index::ExpressionTypingContext typing;
};

// The typing keeps, per typing context, what a reference to an element
// reads in no context (whether the element is self or that, and its most
// specific types), so that the entries of one inherited member typed context
// after context read it once, and the type of each operator application it
// met (by the operator and its operands' types and literals). Every own slot and contextual entry of an
// index, typed again with a context that keeps nothing from any other
// expression, must give the type the build stored (an entry's as read):
// on the library's index and on the Vehicle Example's build on it.
std::size_t typing_mismatches(const index::PublicationIndex& built, std::size_t first_slot) {
  const TypingOverIndex over(built);
  index::ContextualEntryTypes read(built);
  const index::ResolvedExpressionIndex& expressions = over.expressions;
  const index::ExpressionTypingContext& typing = over.typing;
  std::vector<std::optional<index::ExpressionType>> answers(expressions.expressions.size());
  std::size_t mismatches = 0;
  for (std::size_t e = 0; e < expressions.expressions.size(); ++e) {
    const auto& slot = expressions.expressions[e];
    if (!slot) continue;
    answers[e] = slot->type;
    if (e < first_slot || !slot->has_root || !slot->nodes) continue;
    index::ExpressionTypingContext fresh = typing.fork_alone();
    if (index::type_expressions(fresh, *slot->nodes, slot->root, false, static_cast<lower::ElementIdx>(e)) !=
        slot->type) {
      ++mismatches;
    }
  }
  std::size_t entries = 0;
  for (const auto& run : over.contextual.own_runs()) {
    for (const auto& [key, entry] : run) {
      if (entry.outcome != index::ContextualExpression::Outcome::Expression) continue;
      ++entries;
      index::ExpressionTypingContext fresh = typing.fork_alone();
      const auto type = index::type_keyed_expression(fresh, key, entry, answers);
      if (!type || type != read.type_of(key)) ++mismatches;
    }
  }
  EXPECT_GT(entries, 100u);
  return mismatches;
}

// The types of an index's own contextual entries as a build that typed
// every entry stored them: the entries typed in place, in chunks on the
// pool, after the slots.
std::map<index::ContextualMap::Key, index::ExpressionType> eager_entry_types(const index::PublicationIndex& built) {
  TypingOverIndex over(built);
  index::type_contextual_entries(over.typing, over.contextual);
  std::map<index::ContextualMap::Key, index::ExpressionType> out;
  for (const auto& run : over.contextual.own_runs()) {
    for (const auto& [key, entry] : run) {
      if (entry.outcome == index::ContextualExpression::Outcome::Expression) out.emplace(key, entry.expression.type);
    }
  }
  return out;
}

// A build leaves its contextual entries untyped and a reader types them
// when read: every entry's type read so equals the one a build that typed
// them all gives, on the library's index and on the Vehicle Example's build
// on it (whose map reads the library contexts' entries in place, typed as
// the library types them). The build itself stores no entry type.
TEST(LibraryRowsRelease, ContextualEntryTypesReadEqualTypingEveryEntry) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const index::PublicationIndex& library = s->frozen->seed.publication->index();
  std::vector<SourceDocument> vehicle;
  for (const auto& document : s->workspace) {
    if (document.uri.as_str().find("/Vehicle%20Example/") != std::string_view::npos) vehicle.push_back(document);
  }
  ASSERT_FALSE(vehicle.empty());
  const SemanticPublication built = build_on(*s, s->frozen, vehicle);
  ASSERT_TRUE(built.index().contextual_map().base() != nullptr);
  const auto library_eager = eager_entry_types(library);
  const auto own_eager = eager_entry_types(built.index());
  ASSERT_GT(library_eager.size(), 1000u);
  ASSERT_GT(own_eager.size(), 10u);
  const auto compare = [](const index::PublicationIndex& index, const auto& expected_of, const char* what) {
    index::ContextualEntryTypes read(index);
    std::size_t entries = 0;
    std::size_t stored = 0;
    std::size_t mismatches = 0;
    index.contextual_map().for_each([&](const index::ContextualMap::Entry& entry) {
      stored += entry.second.expression.type.tag != index::ExpressionType::Tag::Untyped ? 1 : 0;
      const auto type = read.type_of(entry.first);
      const std::optional<index::ExpressionType> expected = expected_of(entry.first);
      if (entry.second.outcome != index::ContextualExpression::Outcome::Expression) {
        mismatches += type || expected ? 1 : 0;
        return;
      }
      ++entries;
      if (!type || !expected || *type != *expected) ++mismatches;
    });
    EXPECT_EQ(mismatches, 0u) << what;
    EXPECT_EQ(stored, 0u) << what << ": a build typed its entries";
    EXPECT_GT(entries, 10u) << what;
    return entries;
  };
  const auto from = [](const auto& table) {
    return [&table](index::ContextualMap::Key key) -> std::optional<index::ExpressionType> {
      const auto it = table.find(key);
      if (it == table.end()) return std::nullopt;
      return it->second;
    };
  };
  const std::size_t library_entries = compare(library, from(library_eager), "the library's index");
  const auto library_of = from(library_eager);
  const auto own_of = from(own_eager);
  const auto& map = built.index().contextual_map();
  const std::size_t all = compare(
      built.index(), [&](index::ContextualMap::Key key) { return map.in_base(key) ? library_of(key) : own_of(key); },
      "the Vehicle Example");
  EXPECT_GT(all, library_entries / 2);
}

// A build keeps what its contextual map and evaluations read and the first
// reader makes them. A build that drops its expression trees makes them
// before they go, in the build: on the library and on each of a few release
// examples built on it, the map and table the readers make (several threads
// reading a fresh publication at once, each given the one map and table)
// are the build's, entry by entry, the library's entries included.
TEST(LibraryRowsRelease, ContextualEvaluationsReadEqualThoseMadeInTheBuild) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  using Entries = std::vector<std::pair<evaluate::ContextualEvaluationTable::Key, evaluate::ContextualEvaluation>>;
  const auto entries_of = [](const evaluate::ContextualEvaluationTable& table) {
    Entries out;
    table.for_each([&](const auto& key, const auto& value) { out.emplace_back(key, value); });
    return out;
  };
  // The library's table read, against the library evaluated again.
  const auto& library = s->frozen->seed.publication;
  const auto again = evaluate::evaluate_index(library->index(), library->parsed_documents, {});
  ASSERT_TRUE(again.ok());
  const Entries library_entries = entries_of(library->index().contextual_evaluations());
  EXPECT_GT(library_entries.size(), 10000u);
  EXPECT_TRUE(library_entries == entries_of(again.value())) << "the library";
  for (const std::string_view example : {"/Vehicle%20Example/", "/Camera%20Example/", "/Mass%20Roll-up%20Example/"}) {
    SCOPED_TRACE(example);
    std::vector<SourceDocument> workspace;
    for (const auto& document : s->workspace) {
      if (document.uri.as_str().find(example) != std::string_view::npos) workspace.push_back(document);
    }
    ASSERT_FALSE(workspace.empty());
    const SemanticPublication eager = build_on(*s, s->frozen, workspace, false);
    const SemanticPublication lazy = build_on(*s, s->frozen, workspace);
    EXPECT_TRUE(eager.index().contextual_memo.map_made());
    EXPECT_TRUE(eager.index().contextual_memo.made());
    EXPECT_FALSE(lazy.index().contextual_memo.map_made());
    EXPECT_FALSE(lazy.index().contextual_memo.made());
    // Half the readers ask for the map alone, half for the table.
    std::vector<const index::ContextualMap*> maps(4, nullptr);
    std::vector<const evaluate::ContextualEvaluationTable*> read(4, nullptr);
    {
      std::vector<std::thread> readers;
      for (auto& map : maps) readers.emplace_back([&] { map = &lazy.index().contextual_map(); });
      for (auto& table : read) readers.emplace_back([&] { table = &lazy.index().contextual_evaluations(); });
      for (auto& reader : readers) reader.join();
    }
    for (const auto* map : maps) EXPECT_EQ(map, maps.front());
    for (const auto* table : read) EXPECT_EQ(table, read.front());
    {
      SCOPED_TRACE("the map read against the map made in the build");
      testing::expect_same_contextual_entries(*maps.front(), eager.index().contextual_map(), 0, UINT32_MAX, "build");
    }
    // Both read the library's map in place, or both copied its entries.
    EXPECT_EQ(maps.front()->base(), eager.index().contextual_map().base());
    if (maps.front()->base()) { EXPECT_EQ(maps.front()->base().get(), &library->index().contextual_map()); }
    const Entries made = entries_of(eager.index().contextual_evaluations());
    EXPECT_GT(made.size(), library_entries.size() / 2);
    EXPECT_TRUE(entries_of(*read.front()) == made);
    EXPECT_FALSE(lazy.index().contextual_memo.error(lazy.index()));
  }
}

TEST(LibraryRowsRelease, ExpressionTypesEqualTypingEachExpressionAlone) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const index::PublicationIndex& library = s->frozen->seed.publication->index();
  EXPECT_EQ(typing_mismatches(library, 0), 0u) << "the library's index";
  std::vector<SourceDocument> vehicle;
  for (const auto& document : s->workspace) {
    if (document.uri.as_str().find("/Vehicle%20Example/") != std::string_view::npos) vehicle.push_back(document);
  }
  ASSERT_FALSE(vehicle.empty());
  const SemanticPublication built = build_on(*s, s->frozen, vehicle);
  EXPECT_EQ(typing_mismatches(built.index(), library.model.tables.elements.size()), 0u) << "the Vehicle Example";
}

// The contextual pass files each member of a context under the referenced
// elements it is or redefines, keeps per key the most specific members, and
// gives each key with an expression its entry from that list. Recounted here
// per context from the member row and the closure alone, with ordered maps
// and no shared tables: every own entry of an index must name the recount's
// overrider (or its candidates), and every key that two members override
// must have its entry. A re-targeted node list (one copy may serve several
// contexts) must be its slot's list with only targets changed, each to a
// member of the entry's context. On the library's index and on the Vehicle
// Example's build on it.
const index::ResolvedNodes* slot_nodes_of(const index::ResolvedExpressionIndex& expressions, lower::ElementIdx e) {
  return e < expressions.expressions.size() && expressions.expressions[e] ? expressions.expressions[e]->nodes.get()
                                                                          : nullptr;
}

std::size_t overrider_mismatches(const index::PublicationIndex& built) {
  const index::ResolvedExpressionIndex& expressions = built.resolved_expressions;
  const index::TypeIndex& types = built.type_index;
  const auto marked = [](const lower::LayeredRows<std::uint8_t>& marks, lower::ElementIdx e) {
    return e < marks.size() && marks[e] != 0;
  };
  const auto redefines = [&](lower::ElementIdx a, lower::ElementIdx b) {
    return types.closure_has(a, b, index::specialization_flags::kRedefinition);
  };
  std::map<lower::ElementIdx, std::vector<const index::ContextualMap::Entry*>> by_context;
  for (const auto& run : built.contextual_map().own_runs()) {
    for (const auto& entry : run) by_context[entry.first.first].push_back(&entry);
  }
  std::size_t mismatches = 0;
  std::size_t candidates = 0;
  for (const auto& [c, entries] : by_context) {
    std::map<lower::ElementIdx, std::vector<lower::ElementIdx>> lists;
    for (const lower::ElementIdx m : built.member_rows->member_row(c)) {
      if (marked(expressions.referenced, m)) lists[m].push_back(m);
      for (const index::TypeEdge& edge : types.supertype_closure.row(m)) {
        if ((edge.flags & index::specialization_flags::kRedefinition) != 0 &&
            marked(expressions.referenced, edge.target)) {
          lists[edge.target].push_back(m);
        }
      }
    }
    for (auto& [x, list] : lists) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
      std::vector<lower::ElementIdx> kept;
      for (const lower::ElementIdx t : list) {
        if (std::none_of(list.begin(), list.end(), [&](lower::ElementIdx u) { return u != t && redefines(u, t); })) {
          kept.push_back(t);
        }
      }
      list = std::move(kept);
      if (list.size() >= 2 && marked(expressions.has_expression, x) &&
          built.contextual_map().find({c, x}) == nullptr) {
        ++mismatches;
      }
    }
    for (const auto* entry : entries) {
      const lower::ElementIdx x = entry->first.second;
      const auto found = lists.find(x);
      if (found == lists.end() || found->second.empty()) {
        ++mismatches;
        continue;
      }
      const std::vector<lower::ElementIdx>& list = found->second;
      if (list.size() >= 2) {
        ++candidates;
        if (entry->second.outcome != index::ContextualExpression::Outcome::Candidates ||
            entry->second.candidates != list || entry->second.overrider != x) {
          ++mismatches;
        }
      } else if (entry->second.overrider != list.front()) {
        ++mismatches;
      }
      const index::ContextualExpression& e = entry->second;
      if (e.outcome != index::ContextualExpression::Outcome::Expression || !e.expression.nodes) continue;
      // The applied element's own list, else that of its value expression.
      const index::ResolvedNodes* own = slot_nodes_of(expressions, e.applied);
      if (own == nullptr && e.applied < expressions.value_expressions.size() &&
          expressions.value_expressions[e.applied]) {
        own = slot_nodes_of(expressions, *expressions.value_expressions[e.applied]);
      }
      if (own == e.expression.nodes.get()) continue;
      const index::ResolvedNodes& copy = *e.expression.nodes;
      if (own == nullptr || copy.nodes != own->nodes || copy.children != own->children ||
          copy.literals != own->literals || copy.references.size() != own->references.size()) {
        ++mismatches;
        continue;
      }
      const auto row = built.member_rows->member_row(c);
      for (std::size_t r = 0; r < copy.references.size(); ++r) {
        const index::ResolvedReference& moved = copy.references[r];
        const index::ResolvedReference& was = own->references[r];
        if (moved.text != was.text || moved.reference != was.reference) ++mismatches;
        if (moved.target != was.target &&
            (!moved.target || !std::binary_search(row.begin(), row.end(), *moved.target))) {
          ++mismatches;
        }
      }
    }
  }
  EXPECT_GT(by_context.size(), 10u);
  std::printf("%zu contexts, %zu entries with several overriders\n", by_context.size(), candidates);
  return mismatches;
}

TEST(LibraryRowsRelease, ContextualOverridersEqualARecountPerContext) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const index::PublicationIndex& library = s->frozen->seed.publication->index();
  EXPECT_EQ(overrider_mismatches(library), 0u) << "the library's index";
  std::vector<SourceDocument> vehicle;
  for (const auto& document : s->workspace) {
    if (document.uri.as_str().find("/Vehicle%20Example/") != std::string_view::npos) vehicle.push_back(document);
  }
  ASSERT_FALSE(vehicle.empty());
  const SemanticPublication built = build_on(*s, s->frozen, vehicle);
  EXPECT_EQ(overrider_mismatches(built.index()), 0u) << "the Vehicle Example";
}

// The forks of a typing context share the signatures they compute. On the
// library's index, forks on four threads read every operator candidate's
// signature at once, each thread in another order: they must all get one
// shared signature per function, equal to the one a context that shares
// nothing computes.
TEST(LibraryRowsRelease, SharedSignaturesEqualSignaturesComputedAlone) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const TypingOverIndex over(s->frozen->seed.publication->index());
  const index::ExpressionTypingContext& typing = over.typing;
  std::vector<lower::ElementIdx> functions;
  for (const index::OperatorCandidates& entry : typing.operator_table()) {
    functions.insert(functions.end(), entry.candidates.begin(), entry.candidates.end());
  }
  std::sort(functions.begin(), functions.end());
  functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
  ASSERT_GT(functions.size(), 10u);
  constexpr std::size_t kThreads = 4;
  std::vector<std::vector<index::SharedSignature>> seen(kThreads,
                                                        std::vector<index::SharedSignature>(functions.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      index::ExpressionTypingContext fork = typing.fork();
      for (std::size_t k = 0; k < functions.size(); ++k) {
        const std::size_t i = (k + t * functions.size() / kThreads) % functions.size();
        seen[t][i] = fork.function_signature(functions[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::size_t with_signature = 0;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    for (std::size_t t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << functions[i];
    const index::SharedSignature alone = typing.fork_alone().function_signature(functions[i]);
    ASSERT_EQ(static_cast<bool>(alone), static_cast<bool>(seen[0][i])) << functions[i];
    if (alone) {
      EXPECT_EQ(*alone, *seen[0][i]) << functions[i];
      ++with_signature;
    }
  }
  EXPECT_GT(with_signature, 10u);
}

// A build on the library takes the signatures the library's build computed
// for the library's functions whose member rows it kept. Each signature the
// library keeps, and each a build of the Vehicle Example on it keeps (its
// own over the library's), must be the one a context over that build's
// index computes alone; the library must keep those of most operator
// candidates, or no build takes any.
TEST(LibraryRowsRelease, KeptSignaturesEqualSignaturesComputedAlone) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const index::PublicationIndex& library = s->frozen->seed.publication->index();
  const std::shared_ptr<const index::SignatureTable>& kept = library.typing_tables->signatures;
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->base, nullptr);
  std::vector<lower::ElementIdx> candidates;
  for (const index::OperatorCandidates& entry : library.typing_tables->operators) {
    candidates.insert(candidates.end(), entry.candidates.begin(), entry.candidates.end());
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  const auto held = std::count_if(candidates.begin(), candidates.end(),
                                  [&](lower::ElementIdx f) { return kept->find(f) != nullptr; });
  EXPECT_GT(static_cast<std::size_t>(held) * 2, candidates.size()) << held << " of " << candidates.size();

  std::vector<SourceDocument> vehicle;
  for (const SourceDocument& document : s->workspace) {
    if (document.uri.as_str().find("/Vehicle%20Example/") != std::string_view::npos) vehicle.push_back(document);
  }
  ASSERT_FALSE(vehicle.empty());
  const SemanticPublication built = build_on(*s, s->frozen, vehicle);
  const std::shared_ptr<const index::SignatureTable>& own = built.index().typing_tables->signatures;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->base, kept);
  const auto compare = [&](const index::PublicationIndex& over_index, const index::SignatureTable& table,
                           std::string_view what) {
    const TypingOverIndex over(over_index);
    std::size_t compared = 0;
    const auto n = static_cast<lower::ElementIdx>(over_index.model.tables.elements.size());
    for (lower::ElementIdx f = 0; f < n; ++f) {
      const index::SharedSignature* signature = table.find(f);
      if (signature == nullptr) continue;
      ++compared;
      const index::SharedSignature alone = over.typing.fork_alone().function_signature(f);
      ASSERT_EQ(static_cast<bool>(alone), static_cast<bool>(*signature)) << what << " " << f;
      if (alone) {
        EXPECT_EQ(*alone, **signature) << what << " " << f;
      }
    }
    EXPECT_GT(compared, 10u) << what;
  };
  compare(library, *kept, "library");
  compare(built.index(), *own, "Vehicle Example");
}

// Workspaces whose elements reach into rows the library computed across
// elements: each must still give exactly the full build.
TEST(LibraryRowsRelease, WorkspaceElementsThatReachLibraryRows) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  struct Case {
    const char* label;
    const char* uri;
    const char* text;
    bool seeded = true;
  };
  const Case cases[] = {
      // A URI that sorts before every library URI: the ranks of every
      // library element move behind the workspace's.
      {"short URI", "file:///a.sysml",
       "package Garage { part def Wheel; part w : Wheel; }\npackage Other { private import Garage::*; part x : Wheel; }"},
      // A root that takes a library root's name: the seed does not match,
      // so nothing of the library is read, and the build is computed whole.
      {"library root name", "file:///b.sysml", "package Parts { part def Wheel; part w : Wheel; }", false},
      // Units of the workspace: a unit site of the library classified by its
      // written text may now name one, and workspace sites name library
      // units by text and by reference.
      {"workspace units", "file:///units.sysml",
       "package WsUnits {\n"
       "  private import ISQ::*;\n"
       "  private import SI::*;\n"
       "  attribute def Stone :> MassUnit;\n"
       "  attribute kg : MassUnit;\n"
       "  attribute st : Stone;\n"
       "  attribute m1 : MassValue = 3 [kg];\n"
       "  attribute m2 : MassValue = 2 [SI::g];\n"
       "  part def Box { attribute mass : MassValue; attribute length : LengthValue = 2 [m]; }\n"
       "}"},
      // A workspace function that specializes an operator function is a
      // candidate of that operator, also for the library's expressions: one
      // that takes anything and gives another result type than the
      // library's functions makes the library's sums ambiguous.
      {"operator candidates", "file:///ops.sysml",
       "package WsOps {\n"
       "  private import ScalarValues::*;\n"
       "  calc def MyPlus :> DataFunctions::'+' { in x : Base::Anything; in y : Base::Anything; return r : Boolean; }\n"
       "  calc def MyTimes :> DataFunctions::'*' { in x : Base::Anything; in y : Base::Anything; return r : String; }\n"
       "  attribute a : Real = 1.0 + 2.0;\n"
       "  attribute b : Integer = 1 + 2 * 3;\n"
       "}"},
      // Specializations, redefinitions, typings and featuring of library
      // types: reverse rows of library elements gain workspace entries, and
      // the contextual pass reads library members in workspace contexts.
      {"reverse rows", "file:///zz/reverse.sysml",
       "package WsReverse {\n"
       "  private import ScalarValues::*;\n"
       "  part def Engine :> Parts::Part { attribute power : Real = 2.0 * 3.0; }\n"
       "  part def Car { part engine : Engine; attribute speed : Real; attribute limit : Real = speed * 2; }\n"
       "  part car : Car { attribute :>> speed = 10.0; }\n"
       "  connection def Link { end part a : Engine; end part b : Engine; }\n"
       "  action def Drive { in item fuel : Real; }\n"
       "  state def Mode { entry; then off; state off; }\n"
       "}"},
      // Library members reached through imports and redefinitions, and a
      // package named after its definition imported with `::*` (its own
      // import never supplies its target).
      {"library members", "file:///zz/members.sysml",
       "package Q {\n"
       "  private import ScalarValues::*;\n"
       "  private import ISQ::*;\n"
       "  part def Vehicle :> Parts::Part { attribute m : MassValue; attribute :>> mass; }\n"
       "  part v : Vehicle { :>> m = 3 [SI::kg]; }\n"
       "  action def A { in x : Real; }\n"
       "  action a : A { in :>> x; }\n"
       "  package D { public import E::*; part x : E; }\n"
       "  package E { part def E; }\n"
       "}"},
      // An import at the root: its names are known at the root, where the
      // library's roots are.
      {"root import", "file:///zz/root.sysml", "private import ScalarValues::*;\npart def T { attribute r : Real; }\n"},
  };
  for (const Case& c : cases) {
    expect_reuse_equals_full_build({workspace_document(c.uri, c.text)}, c.label, c.seeded);
  }
}

// The library and the workspace as one build from scratch: no stratum, so
// every row of every table, the check stage's among them, is computed.
SemanticPublication build_from_scratch(const Strata& strata, const std::vector<SourceDocument>& workspace) {
  std::vector<pipeline::BuildSource> sources;
  for (const auto& document : strata.library) sources.push_back(pipeline::new_build_source(document));
  for (const auto& document : workspace) sources.push_back(pipeline::new_build_source(document));
  auto formed = sysml_query::request_identity(std::move(sources), true, pipeline::kWorkspaceBuildTag);
  if (!formed.ok()) throw std::runtime_error("request: " + formed.error().message());
  return run_request(strata, std::move(formed).value());
}

// The findings of each workspace document (source domain 0), by URI.
std::map<std::string, std::vector<diagnose::SemanticDiagnostic>> workspace_findings(
    const SemanticPublication& publication) {
  std::map<std::string, std::vector<diagnose::SemanticDiagnostic>> out;
  const auto& positions = publication.index().model.positions;
  for (std::size_t d = 0; d < positions.size() && d < publication.diagnostic_ranges.size(); ++d) {
    if (positions[d].source_domain != 0) continue;
    const index::RangeRow range = publication.diagnostic_ranges[d];
    auto& list = out[positions[d].identity];
    list.assign(publication.diagnostics.begin() + range.start, publication.diagnostics.begin() + range.end);
  }
  return out;
}

// The stage's tables prepared with the library's share answer every
// element, and every list of every checked document, as the tables
// prepared over the whole model do.
void expect_same_stage_tables(const check::StageTables& shared, const check::StageTables& whole,
                              const index::PublicationIndex& publication, const std::string& label) {
  SCOPED_TRACE(label);
  const auto n = static_cast<lower::ElementIdx>(publication.model.tables.elements.size());
  ASSERT_EQ(shared.element_count, n);
  ASSERT_EQ(whole.element_count, n);
  const auto same_span = [](auto a, auto b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); };
  std::size_t mismatches = 0;
  for (lower::ElementIdx e = 0; e <= n && mismatches < 10; ++e) {
    const bool same = same_span(shared.owned_references_of(e), whole.owned_references_of(e)) &&
                      same_span(shared.children_of(e), whole.children_of(e)) &&
                      shared.visibility_of(e) == whole.visibility_of(e) &&
                      shared.written_visibility_of(e) == whole.written_visibility_of(e) &&
                      shared.is_crossed(e) == whole.is_crossed(e) &&
                      shared.is_applied_metadata(e) == whole.is_applied_metadata(e) &&
                      shared.first_annotated_of(e) == whole.first_annotated_of(e) &&
                      shared.chaining_references_of(e) == whole.chaining_references_of(e) &&
                      shared.first_bound_value_of(e) == whole.first_bound_value_of(e) &&
                      shared.has_value(e) == whole.has_value(e) &&
                      shared.is_conjugated(e) == whole.is_conjugated(e) &&
                      shared.chain_check_exempt(e) == whole.chain_check_exempt(e) &&
                      shared.value_link_of(e) == whole.value_link_of(e) &&
                      shared.value_record_of(e) == whole.value_record_of(e);
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << "element " << e << " (library " << shared.rows.first << ") reads other rows";
    }
  }
  EXPECT_EQ(shared.any_conjugated(), whole.any_conjugated());
  EXPECT_EQ(shared.broken_reference, whole.broken_reference);
  EXPECT_EQ(shared.broken_implied, whole.broken_implied);
  EXPECT_EQ(shared.broken_attachment, whole.broken_attachment);
  EXPECT_EQ(shared.broken_annotation, whole.broken_annotation);
  EXPECT_EQ(shared.library_present, whole.library_present);
  EXPECT_EQ(shared.root_packages, whole.root_packages);
  EXPECT_EQ(shared.integer_anchor, whole.integer_anchor);
  EXPECT_EQ(check::measurement_unit_found(publication, shared), check::measurement_unit_found(publication, whole));
  const auto& positions = publication.model.positions;
  for (std::size_t d = 0; d < positions.size(); ++d) {
    if (positions[d].source_domain != 0) continue;
    SCOPED_TRACE(positions[d].identity);
    EXPECT_EQ(shared.elements[d], whole.elements[d]);
    EXPECT_EQ(shared.references[d], whole.references[d]);
    EXPECT_EQ(shared.implied[d], whole.implied[d]);
    EXPECT_EQ(shared.skipped[d], whole.skipped[d]);
    EXPECT_EQ(shared.imports[d], whole.imports[d]);
    EXPECT_EQ(shared.assign_targets[d], whole.assign_targets[d]);
    EXPECT_EQ(shared.recovered[d], whole.recovered[d]);
    EXPECT_EQ(shared.implied_redefinitions[d], whole.implied_redefinitions[d]);
    EXPECT_EQ(shared.textual_representations[d], whole.textual_representations[d]);
    EXPECT_EQ(shared.triggers[d], whole.triggers[d]);
    EXPECT_EQ(shared.invocations[d], whole.invocations[d]);
    EXPECT_EQ(shared.unit_sites[d], whole.unit_sites[d]);
    EXPECT_EQ(shared.filter_conditions[d], whole.filter_conditions[d]);
    EXPECT_EQ(shared.feature_values[d], whole.feature_values[d]);
    ASSERT_EQ(shared.attachments[d].size(), whole.attachments[d].size());
    for (std::size_t i = 0; i < shared.attachments[d].size(); ++i) {
      EXPECT_EQ(shared.attachments[d][i].position, whole.attachments[d][i].position);
      EXPECT_EQ(shared.attachments[d][i].run, whole.attachments[d][i].run);
    }
    if (!shared.triggers[d].empty()) {
      EXPECT_EQ(shared.trigger_anchors.boolean, whole.trigger_anchors.boolean);
      EXPECT_EQ(shared.trigger_anchors.time_instant, whole.trigger_anchors.time_instant);
      EXPECT_EQ(shared.trigger_anchors.duration, whole.trigger_anchors.duration);
    }
  }
}

// The check stage of a build on the stratum reads the library's share of
// its tables and walks only the rows after the library's. On release
// folders: its tables answer as the whole model's do, the stage gives the
// same findings with and without the share, and each workspace document
// gets the findings a from-scratch build of the library and the workspace
// together gives it.
TEST(LibraryRowsRelease, CheckStageOnTheLibraryShareEqualsAFromScratchBuild) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const auto& share = s->frozen->seed.check_rows;
  ASSERT_NE(share, nullptr) << "the stratum keeps no check rows";
  std::map<std::string, std::vector<SourceDocument>> folders;
  for (const auto& document : s->workspace) {
    const std::string folder = folder_of(document);
    if (velmar::testing::in_release_sweep(folder)) folders[folder].push_back(document);
  }
  ASSERT_FALSE(folders.empty());
  std::size_t findings = 0;
  for (const auto& [folder, documents] : folders) {
    const SemanticPublication reused = build_on(*s, s->frozen, documents);
    ASSERT_TRUE(library::seed_matches_model(s->frozen->seed, reused.index().model)) << folder;
    check::CheckStageInput input;
    input.publication = &reused.index();
    auto whole = check::prepare_stage_tables(reused.index(), input);
    input.library_rows = share;
    auto shared = check::prepare_stage_tables(reused.index(), input);
    ASSERT_TRUE(whole.ok() && shared.ok()) << folder;
    ASSERT_NE(shared.value().library_rows, nullptr) << folder << ": the share was not taken";
    EXPECT_EQ(shared.value().rows.first, s->frozen->seed.element_count) << folder;
    EXPECT_EQ(whole.value().rows.first, 0u) << folder;
    expect_same_stage_tables(shared.value(), whole.value(), reused.index(), folder);

    const auto with_share = check::run_check_stage(input);
    input.library_rows = nullptr;
    const auto without = check::run_check_stage(input);
    ASSERT_TRUE(with_share.ok() && without.ok()) << folder;
    EXPECT_EQ(with_share.value().diagnostics, without.value().diagnostics) << folder;
    EXPECT_EQ(with_share.value().ranges, without.value().ranges) << folder;

    findings += with_share.value().diagnostics.size();
  }
  EXPECT_GT(findings, 0u);
  // The folders as one workspace (a build from scratch resolves the whole
  // library again, so it runs once).
  std::vector<SourceDocument> every;
  for (const auto& [folder, documents] : folders) every.insert(every.end(), documents.begin(), documents.end());
  const auto on_stratum = workspace_findings(build_on(*s, s->frozen, every));
  EXPECT_EQ(on_stratum.size(), every.size());
  EXPECT_EQ(on_stratum, workspace_findings(build_from_scratch(*s, every)));
}

// A stratum's documents are found to be its finished lowering's once, for
// every build on it; a copy asks again, so that a copy whose documents were
// changed (a library document under another URI) is not joined onto the
// lowering's rows: its build registers that document under its new URI and
// joins every document, with the workspace findings of a build on the
// stratum itself (a checked build throws if the join took the base).
TEST(LibraryRowsRelease, StratumDocumentsAreMatchedToItsLoweringOncePerCopy) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_TRUE(s->frozen->lowering && s->frozen->lowering->model);
  EXPECT_TRUE(s->frozen->documents_match_lowering());
  auto renamed = std::make_shared<library::LibraryStratum>(*s->frozen);
  ASSERT_FALSE(renamed->documents.empty());
  const std::string old_uri = renamed->documents.back().uri;
  renamed->documents.back().uri = old_uri + "-renamed";
  renamed->source_uris.erase(old_uri);
  renamed->source_uris.insert(old_uri + "-renamed");
  for (auto& entry : renamed->manifest) {
    if (entry.uri == old_uri) entry.uri = old_uri + "-renamed";
  }
  EXPECT_FALSE(renamed->documents_match_lowering());
  auto fewer = std::make_shared<library::LibraryStratum>(*s->frozen);
  fewer->documents.pop_back();
  EXPECT_FALSE(fewer->documents_match_lowering());
  EXPECT_TRUE(s->frozen->documents_match_lowering());
  EXPECT_TRUE(std::make_shared<library::LibraryStratum>(*s->frozen)->documents_match_lowering());

  std::vector<SourceDocument> one;
  for (const auto& document : s->workspace) {
    if (document.uri.as_str().ends_with("Simple%20Tests/PartTest.sysml")) one.push_back(document);
  }
  ASSERT_EQ(one.size(), 1u);
  const SemanticPublication on_renamed = build_on(*s, renamed, one);
  const auto& positions = on_renamed.index().model.positions;
  ASSERT_GE(positions.size(), renamed->documents.size());
  EXPECT_EQ(positions[renamed->documents.size() - 1].identity, old_uri + "-renamed");
  EXPECT_EQ(workspace_findings(on_renamed), workspace_findings(build_on(*s, s->frozen, one)));
}

}  // namespace
}  // namespace velmar::sysml_resolution

namespace velmar::sysml_resolution {
namespace {

// The frozen stratum with a memo and pass shares of its own.
pipeline::SharedStratum stratum_with(const Strata& strata, std::shared_ptr<resolve::LibraryMemo> memo,
                                     std::shared_ptr<resolve::LibraryPassShares> shares) {
  auto copy = std::make_shared<library::LibraryStratum>(*strata.frozen);
  copy->seed.memo = std::move(memo);
  copy->seed.pass_shares = std::move(shares);
  return copy;
}

// What the stratum build put in its memo and pass shares is what the first
// workspace build on an empty memo makes for itself: builds on the two give
// the same publications, on one small file and on folders whose passes read
// many of the library's shares (semantic metadata, transitions and control
// nodes, constructors, feature chains, case objectives). And the stratum
// made every share such a build asks for: the small file's build, which
// implies nothing new of the library, adds none.
TEST(LibraryRowsRelease, MemoFilledWithTheStratumGivesWhatALazilyFilledMemoGives) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_TRUE(s->made_memo && s->made_pass_shares);
  EXPECT_GT(s->made_pass_shares->share_count(), 0u);
  std::map<std::string, std::vector<SourceDocument>> workspaces;
  for (const auto& document : s->workspace) {
    if (document.uri.as_str().ends_with("Simple%20Tests/PartTest.sysml")) workspaces["PartTest"].push_back(document);
    const std::string folder = folder_of(document);
    for (const char* name : {"/Vehicle Example", "/Metadata Examples", "/Analysis Examples",
                             "/Interaction Sequencing Examples", "/Cause and Effect Examples"}) {
      if (folder.ends_with(name)) workspaces[folder].push_back(document);
    }
  }
  ASSERT_GE(workspaces.size(), 6u);
  for (const auto& [label, documents] : workspaces) {
    SCOPED_TRACE(label);
    auto made_shares = std::make_shared<resolve::LibraryPassShares>(*s->made_pass_shares);
    const pipeline::SharedStratum made =
        stratum_with(*s, std::make_shared<resolve::LibraryMemo>(*s->made_memo), made_shares);
    const pipeline::SharedStratum lazy =
        stratum_with(*s, std::make_shared<resolve::LibraryMemo>(), std::make_shared<resolve::LibraryPassShares>());
    const SemanticPublication on_made = build_on(*s, made, documents);
    const SemanticPublication on_lazy = build_on(*s, lazy, documents);
    ASSERT_TRUE(library::seed_matches_model(s->frozen->seed, on_made.index().model));
    expect_same_publication(on_made, on_lazy);
    if (label == "PartTest") { EXPECT_EQ(made_shares->share_count(), s->made_pass_shares->share_count()); }
  }
}

// The shares the stratum takes from what the library's own build holds
// (the effective typings of its type index, the passes after its
// iterations) are the ones a workspace build makes for itself from the
// seed: after a build on an empty memo, both hold the same rows, entry for
// entry.
TEST(LibraryRowsRelease, SharesTakenFromTheLibraryBuildAreTheSharesABuildMakes) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_TRUE(s->made_pass_shares);
  std::vector<SourceDocument> one;
  for (const auto& document : s->workspace) {
    if (document.uri.as_str().ends_with("Simple%20Tests/PartTest.sysml")) one.push_back(document);
  }
  ASSERT_EQ(one.size(), 1u);
  auto lazy_shares = std::make_shared<resolve::LibraryPassShares>();
  const pipeline::SharedStratum lazy = stratum_with(*s, std::make_shared<resolve::LibraryMemo>(), lazy_shares);
  (void)build_on(*s, lazy, one);
  const auto pair_of = [&](resolve::ShareStep step) {
    const auto key = static_cast<std::uint32_t>(step);
    return std::pair(s->made_pass_shares->find(key, {}), lazy_shares->find(key, {}));
  };

  const auto [made_typings, lazy_typings] = pair_of(resolve::ShareStep::Typings);
  ASSERT_NE(made_typings, nullptr);
  ASSERT_NE(lazy_typings, nullptr);
  const auto& a = *std::static_pointer_cast<const resolve::LibraryTypingShares>(made_typings);
  const auto& b = *std::static_pointer_cast<const resolve::LibraryTypingShares>(lazy_typings);
  EXPECT_EQ(a.entries.rows.size(), s->frozen->seed.element_count);
  EXPECT_GT(a.entries.values.size(), 10000u);
  EXPECT_TRUE(a.entries == b.entries);
  EXPECT_TRUE(a.types == b.types);
  const library::LibraryStratumSummary& seed = s->frozen->seed;
  const auto walked =
      resolve::compute_effective_typings(seed.publication->model().tables, seed.outcomes, seed.implied_relationships);
  ASSERT_TRUE(walked.ok());
  EXPECT_TRUE(a.entries == walked.value());
  // Inherited typings name the feature that declares them: the library has
  // both kinds.
  EXPECT_TRUE(std::any_of(a.entries.values.begin(), a.entries.values.end(),
                          [](const resolve::TypingEntry& entry) { return entry.inherited; }));
  EXPECT_TRUE(std::any_of(a.entries.values.begin(), a.entries.values.end(),
                          [](const resolve::TypingEntry& entry) { return !entry.inherited; }));

  const auto [made_payloads, lazy_payloads] = pair_of(resolve::ShareStep::Payloads);
  ASSERT_NE(made_payloads, nullptr);
  ASSERT_NE(lazy_payloads, nullptr);
  const auto& p = *std::static_pointer_cast<const resolve::LibraryPayloadShares>(made_payloads);
  const auto& q = *std::static_pointer_cast<const resolve::LibraryPayloadShares>(lazy_payloads);
  // Both builds keep the pass their facts ran: it is the pass over the
  // library's range on its own.
  const lower::FrozenLoweredModel& model = seed.publication->model();
  const resolve::PassRange range =
      resolve::split_library_range(model.tables, seed.element_count,
                                   static_cast<std::uint32_t>(seed.covered_references()))
          .first;
  const auto pass = resolve::imply_transition_payload_subsetting(model, &range);
  ASSERT_TRUE(pass.ok());
  EXPECT_FALSE(p.records.empty());
  EXPECT_EQ(p.records, pass.value().records);
  EXPECT_EQ(p.incomplete, pass.value().incomplete);
  EXPECT_EQ(p.records, q.records);
  EXPECT_EQ(p.incomplete, q.incomplete);
  EXPECT_EQ(p.additions, q.additions);
  // The library's own build implied its payload links already.
  EXPECT_TRUE(p.additions.empty());

  // The shares of the passes after the iterations, which the library's own
  // build kept of its passes over the whole model: each as the build on the
  // empty memo made it over the library's range.
  const auto same = [&]<class T>(resolve::ShareStep step, auto equal) {
    const auto [made, lazy_made] = pair_of(step);
    ASSERT_NE(made, nullptr) << static_cast<int>(step);
    ASSERT_NE(lazy_made, nullptr) << static_cast<int>(step);
    EXPECT_TRUE(equal(*std::static_pointer_cast<const T>(made), *std::static_pointer_cast<const T>(lazy_made)))
        << static_cast<int>(step);
  };
  same.operator()<resolve::LibrarySuccessionShares>(resolve::ShareStep::Successions, [](const auto& x, const auto& y) {
    return !x.pairs.empty() && x.pairs == y.pairs && x.mismatch == y.mismatch;
  });
  same.operator()<resolve::LibraryRoleShares>(resolve::ShareStep::Roles, [](const auto& x, const auto& y) {
    return x.has_roles && x.has_roles == y.has_roles && x.candidates == y.candidates && x.records == y.records &&
           x.incomplete == y.incomplete && x.additions == y.additions;
  });
  same.operator()<resolve::LibraryConstructorShares>(resolve::ShareStep::Constructors, [](const auto& x, const auto& y) {
    return x.records == y.records && x.incomplete == y.incomplete && x.anchor_missing == y.anchor_missing &&
           x.additions == y.additions;
  });
  same.operator()<resolve::LibraryChainShares>(resolve::ShareStep::Chains, [](const auto& x, const auto& y) {
    return !x.records.empty() && x.records == y.records && x.incomplete == y.incomplete && x.additions == y.additions;
  });
  same.operator()<resolve::LibraryOperandShares>(resolve::ShareStep::Operands, [](const auto& x, const auto& y) {
    return !x.records.empty() && x.records == y.records && x.incomplete == y.incomplete && x.additions == y.additions;
  });
  same.operator()<resolve::LibraryControlShares>(resolve::ShareStep::ControlLinks, [](const auto& x, const auto& y) {
    return x.records == y.records && x.attachments == y.attachments &&
           x.decision_anchor_missing == y.decision_anchor_missing && x.merge_anchor_missing == y.merge_anchor_missing &&
           x.additions == y.additions;
  });
  // The library's own build implied no connector featuring over its final
  // record: it kept that as the step's share, which is the one the build
  // on the empty memo made over the library's range and type index.
  const auto& drafted = seed.publication->index().resolution->library_shares;
  ASSERT_NE(drafted, nullptr);
  EXPECT_NE(drafted->find(static_cast<std::uint32_t>(resolve::ShareStep::ConnectorFeaturing), {}), nullptr);
  same.operator()<resolve::LibraryAdditionShares>(resolve::ShareStep::ConnectorFeaturing,
                                                  [](const auto& x, const auto& y) { return x.additions == y.additions; });

  // The shares the stratum made from what the library's own build held of
  // its last iteration (the step's memo, the rule tables' base, the
  // parameter pass's facts): the implied-specialisation share under every
  // key the build asked for, and the parameter and redefinition shares.
  const auto apply_step = static_cast<std::uint32_t>(resolve::ShareStep::Apply);
  const auto lazy_keys = lazy_shares->keys_of(apply_step);
  ASSERT_FALSE(lazy_keys.empty());
  for (const auto& key : lazy_keys) {
    const auto made = s->made_pass_shares->find(apply_step, key);
    const auto lazy_made = lazy_shares->find(apply_step, key);
    ASSERT_NE(made, nullptr) << key.size();
    ASSERT_NE(lazy_made, nullptr);
    const auto& x = *std::static_pointer_cast<const resolve::LibraryApplyShares>(made);
    const auto& y = *std::static_pointer_cast<const resolve::LibraryApplyShares>(lazy_made);
    EXPECT_FALSE(x.end_feature_input.empty());
    EXPECT_EQ(x.end_feature_input, y.end_feature_input);
    EXPECT_TRUE(x.objectives == y.objectives);
    EXPECT_TRUE(x.roles == y.roles);
    EXPECT_EQ(x.additions, y.additions);
    ASSERT_EQ(x.end_feature_base == nullptr, y.end_feature_base == nullptr);
    if (x.end_feature_base) {
      EXPECT_EQ(x.end_feature_base->first, y.end_feature_base->first);
      EXPECT_EQ(x.end_feature_base->edges, y.end_feature_base->edges);
      // Both lists of every element.
      EXPECT_TRUE(x.end_feature_base->lists == y.end_feature_base->lists);
    }
  }
  same.operator()<resolve::LibraryParameterShares>(resolve::ShareStep::Parameters, [](const auto& x, const auto& y) {
    return !x.parameters.effective.values.empty() && x.parameters == y.parameters && x.links == y.links &&
           x.additions == y.additions;
  });
  same.operator()<resolve::LibraryRedefinitionShares>(resolve::ShareStep::Redefinitions, [](const auto& x,
                                                                                            const auto& y) {
    return x.parameters && y.parameters && x.parameters->parameters == y.parameters->parameters &&
           x.results == y.results && x.visitor == y.visitor && x.any == y.any && x.additions == y.additions;
  });
}

// Whether the share of `step` under `key` is the same in both: the fields
// of each step's share, as the passes over the workspace read them.
bool same_share(const resolve::LibraryPassShares& a, const resolve::LibraryPassShares& b, resolve::ShareStep step,
                std::span<const resolve::ImpliedRelationship> key) {
  using resolve::ShareStep;
  const auto x = a.find(static_cast<std::uint32_t>(step), key);
  const auto y = b.find(static_cast<std::uint32_t>(step), key);
  if (x == nullptr || y == nullptr) return x == y;
  const auto both = [&]<class T>(auto equal) {
    return equal(*std::static_pointer_cast<const T>(x), *std::static_pointer_cast<const T>(y));
  };
  const auto additions = [](const auto& p, const auto& q) { return p.additions == q.additions; };
  const auto records = [](const auto& p, const auto& q) {
    return p.records == q.records && p.incomplete == q.incomplete && p.additions == q.additions;
  };
  const auto parameters = [](const resolve::LibraryParameterShares& p, const resolve::LibraryParameterShares& q) {
    return p.parameters == q.parameters && p.links == q.links && p.additions == q.additions;
  };
  switch (step) {
    case ShareStep::Facts:
      return both.operator()<resolve::LibraryFacts>([](const auto& p, const auto& q) {
        return p.payloads == q.payloads && p.transition_successions == q.transition_successions &&
               p.successions == q.successions && p.segment_forms == q.segment_forms &&
               p.constructors == q.constructors && p.invocation_marks == q.invocation_marks &&
               p.classified == q.classified && p.classified_count == q.classified_count &&
               p.payload_additions == q.payload_additions && p.marks == q.marks && p.results == q.results &&
               p.anchors == q.anchors;
      });
    case ShareStep::Apply:
      return both.operator()<resolve::LibraryApplyShares>([](const auto& p, const auto& q) {
        if ((p.end_feature_base == nullptr) != (q.end_feature_base == nullptr)) return false;
        if (p.end_feature_base &&
            (p.end_feature_base->first != q.end_feature_base->first ||
             p.end_feature_base->edges != q.end_feature_base->edges ||
             !(p.end_feature_base->lists == q.end_feature_base->lists))) {
          return false;
        }
        return p.end_feature_input == q.end_feature_input && p.objectives == q.objectives && p.roles == q.roles &&
               p.additions == q.additions;
      });
    case ShareStep::Graph:
      return both.operator()<resolve::LibraryGraphShares>([](const auto& p, const auto& q) { return p.graph == q.graph; });
    case ShareStep::Typings:
      return both.operator()<resolve::LibraryTypingShares>(
          [](const auto& p, const auto& q) { return p.entries == q.entries && p.types == q.types; });
    case ShareStep::IndexResults:
    case ShareStep::Typed:
    case ShareStep::ConnectorFeaturing:
      return both.operator()<resolve::LibraryAdditionShares>(additions);
    case ShareStep::Operands:
      return both.operator()<resolve::LibraryOperandShares>(records);
    case ShareStep::Metadata:
      return both.operator()<resolve::LibraryMetadataShares>(
          [](const auto& p, const auto& q) { return p.metadata == q.metadata && p.additions == q.additions; });
    case ShareStep::Invocations:
      return both.operator()<resolve::LibraryInvocationShares>([&](const auto& p, const auto& q) {
        return p.callees == q.callees && p.links == q.links && records(p, q);
      });
    case ShareStep::Parameters:
      return both.operator()<resolve::LibraryParameterShares>(parameters);
    case ShareStep::Payloads:
      return both.operator()<resolve::LibraryPayloadShares>(records);
    case ShareStep::Successions:
      return both.operator()<resolve::LibrarySuccessionShares>(
          [](const auto& p, const auto& q) { return p.pairs == q.pairs && p.mismatch == q.mismatch; });
    case ShareStep::Roles:
      return both.operator()<resolve::LibraryRoleShares>([&](const auto& p, const auto& q) {
        return p.has_roles == q.has_roles && p.candidates == q.candidates && records(p, q);
      });
    case ShareStep::Constructors:
      return both.operator()<resolve::LibraryConstructorShares>(
          [&](const auto& p, const auto& q) { return p.anchor_missing == q.anchor_missing && records(p, q); });
    case ShareStep::Chains:
      return both.operator()<resolve::LibraryChainShares>(records);
    case ShareStep::Redefinitions:
      return both.operator()<resolve::LibraryRedefinitionShares>([&](const auto& p, const auto& q) {
        return p.parameters && q.parameters && parameters(*p.parameters, *q.parameters) && p.results == q.results &&
               p.visitor == q.visitor && p.any == q.any && p.additions == q.additions;
      });
    case ShareStep::ControlLinks:
      return both.operator()<resolve::LibraryControlShares>([](const auto& p, const auto& q) {
        return p.records == q.records && p.attachments == q.attachments &&
               p.decision_anchor_missing == q.decision_anchor_missing &&
               p.merge_anchor_missing == q.merge_anchor_missing && p.additions == q.additions;
      });
  }
  return false;
}

// The stratum makes its shares from where the library's own build ended
// (its final record and what its last iteration held), without running the
// driver again: they are the shares the fill's whole build of the library
// on its own seed makes, step for step, key for key and field for field,
// started from the same shares the library's build drafted.
TEST(LibraryRowsRelease, SharesMadeFromTheLibraryBuildsEndAreThoseOfTheWholeBuild) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_TRUE(s->made_pass_shares && s->made_memo);
  library::LibraryStratumSummary whole = s->frozen->seed;
  const auto& drafted = whole.library->resolution->library_shares;
  ASSERT_NE(drafted, nullptr);
  whole.pass_shares = std::make_shared<resolve::LibraryPassShares>(*drafted);
  whole.memo = std::make_shared<resolve::LibraryMemo>(*s->made_memo);
  resolve::fill_library_pass_shares(whole.library->model, whole, nullptr);
  const resolve::LibraryPassShares& made = *s->made_pass_shares;
  EXPECT_EQ(made.share_count(), whole.pass_shares->share_count());
  std::size_t compared = 0;
  for (auto step = resolve::ShareStep::Facts; step <= resolve::ShareStep::ConnectorFeaturing;
       step = static_cast<resolve::ShareStep>(static_cast<std::uint32_t>(step) + 1)) {
    auto keys = made.keys_of(static_cast<std::uint32_t>(step));
    auto whole_keys = whole.pass_shares->keys_of(static_cast<std::uint32_t>(step));
    std::sort(keys.begin(), keys.end());
    std::sort(whole_keys.begin(), whole_keys.end());
    EXPECT_EQ(keys, whole_keys) << static_cast<int>(step);
    for (const auto& key : keys) {
      EXPECT_TRUE(same_share(made, *whole.pass_shares, step, key)) << static_cast<int>(step) << " " << key.size();
      ++compared;
    }
  }
  // Every step the library's passes reach has a share (the library has
  // metadata, invocations, chains, transitions and control nodes).
  EXPECT_GE(compared, 17u);
  // The memo holds what the driver keeps there of the library (the
  // relationships its references to aliases imply), as after the whole
  // build: no build on the stratum makes it again.
  resolve::LibraryMemo memo(*s->made_memo);
  bool made_again = false;
  (void)memo.frozen_relationships(0, [&] {
    made_again = true;
    return std::vector<resolve::ImpliedRelationship>();
  });
  EXPECT_FALSE(made_again);
}

// The specialization closure the stratum's memo holds, which the stratum
// takes over from the last iteration of the library's own build, is the
// closure made from the library's final record: held already, and equal to
// the one a memo without it makes.
TEST(LibraryRowsRelease, TheStratumsSpecializationClosureIsThatOfTheLibraryRecord) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_TRUE(s->made_memo);
  const library::LibraryStratumSummary& seed = s->frozen->seed;
  const lower::FrozenLoweredModel& model = seed.publication->model();
  library::LibraryStratumSummary held = seed;
  held.memo = std::make_shared<resolve::LibraryMemo>(*s->made_memo);
  library::LibraryStratumSummary bare = seed;
  bare.memo = std::make_shared<resolve::LibraryMemo>();
  bool made_here = false;
  const auto kept = held.memo->frozen_closure(static_cast<std::uint8_t>(resolve::FrozenClosure::Specialization), [&] {
    made_here = true;
    return resolve::Indexed<resolve::SupertypeClosure>(resolve::SupertypeClosure());
  });
  ASSERT_TRUE(kept.ok());
  EXPECT_FALSE(made_here);
  const auto base = resolve::library_base_of(&bare, model);
  ASSERT_TRUE(base);
  const auto made = base->closure(resolve::FrozenClosure::Specialization);
  ASSERT_TRUE(made.ok());
  ASSERT_NE(kept.value(), nullptr);
  EXPECT_NE(made.value().get(), kept.value().get());
  EXPECT_TRUE(*made.value() == *kept.value());
  EXPECT_GT(kept.value()->own_bytes(), 0u);
}

// The child-namespace lists the stratum's memo holds are those of the
// library's final record: every library element's owned namespaces, and the
// public ones.
TEST(LibraryRowsRelease, ChildNamespacesOfTheMemoAreThoseOfTheLibraryRecord) {
  const Strata* s = strata();
  if (s == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_TRUE(s->made_memo);
  const library::LibraryStratumSummary& seed = s->frozen->seed;
  const lower::FrozenLoweredModel& model = seed.publication->model();
  resolve::LibraryMemo memo(*s->made_memo);
  // The children listed of every namespace, then of the public ones: the
  // public lists are the others filtered, which leaves some out.
  std::array<std::size_t, 2> listed{};
  for (const bool all : {true, false}) {
    SCOPED_TRACE(all);
    bool made_here = false;
    const auto kept = memo.frozen_lists(all ? 0 : 1, [&] {
      made_here = true;
      return resolve::LibraryMemo::ElementLists{};
    });
    EXPECT_FALSE(made_here);
    ASSERT_NE(kept, nullptr);
    const auto lists = resolve::child_namespace_lists(lower::LayeredView<lower::ElementRow>(model.tables.elements),
                                                      seed.publication->index().resolution->membership, all);
    ASSERT_EQ(kept->size(), seed.element_count);
    ASSERT_EQ(lists.size(), seed.element_count);
    for (std::size_t e = 0; e < lists.size(); ++e) {
      const auto run = kept->of(e);
      ASSERT_TRUE(std::equal(run.begin(), run.end(), lists[e].begin(), lists[e].end())) << "element " << e;
    }
    EXPECT_TRUE(std::any_of(lists.begin(), lists.end(), [](const auto& list) { return !list.empty(); }));
    listed[all ? 0 : 1] = kept->children.size();
  }
  EXPECT_LT(listed[1], listed[0]);
}

}  // namespace
}  // namespace velmar::sysml_resolution
