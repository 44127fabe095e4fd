// The publication pipeline on small builds: order and admission, the parse
// and lowering passes with reuse, cancellation at every checkpoint, the
// failures of each stage with their exact texts, one thread against all
// cores, and the join on a held library stratum.

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "pipeline_test_support.hpp"
#include "library/stratum_build.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "pipeline/document_failures.hpp"

namespace velmar::sysml_resolution::pipeline {
namespace {

using sysml_source::SourceKind;
using sysml_source::SourceLanguage;
using testing::shared_source;

PublicationBuildRequest request_of(std::vector<BuildSource> sources, bool parallel = true) {
  PublicationBuildRequest request;
  request.sources = std::move(sources);
  request.parallel = parallel;
  request.identity.build_tag = std::string(kWorkspaceBuildTag);
  request.identity.library_baseline = LibraryBaseline::NoCompatibleBaseline;
  return request;
}

std::string error_text(const Built<PublicationBuildOutput>& built) {
  return built.ok() ? std::string("(built)") : built.error().display();
}

TEST(Pipeline, EmptyRequestBuildsAnEmptyPublication) {
  auto built = run_publication_pipeline(request_of({}));
  ASSERT_TRUE(built.ok()) << error_text(built);
  const auto& out = built.value();
  EXPECT_TRUE(out.publication.model().positions.empty());
  EXPECT_TRUE(out.publication.model().tables.elements.empty());
  EXPECT_TRUE(out.publication.diagnostics.empty());
  EXPECT_EQ(out.metrics.documents_lowered + out.metrics.documents_reused + out.metrics.sources_parsed, 0u);
  EXPECT_EQ(out.publication.identity.build_tag, "state-trigger-labels-v74");
}

TEST(Pipeline, DocumentsInKindRankAndUriByteOrder) {
  std::vector<BuildSource> sources = {
      shared_source("file:///w/b.sysml", "part b;"),
      shared_source("file:///x/ext.sysml", "part e;", SourceKind::External),
      shared_source("file:///lib/Z.sysml", "package Z;", SourceKind::Library),
      shared_source("file:///w/a.sysml", "part a;"),
      shared_source("file:///std/B.sysml", "package B;", SourceKind::StandardLibrary),
      shared_source("file:///std/A.kerml", "package A;", SourceKind::StandardLibrary, SourceLanguage::KerML),
      shared_source("file:///w/a.sysmlx", "part ax;"),
      shared_source("file:///w/B.sysml", "part B;"),
  };
  auto built = run_publication_pipeline(request_of(std::move(sources)));
  ASSERT_TRUE(built.ok()) << error_text(built);
  const std::vector<std::string> expected = {"file:///std/A.kerml", "file:///std/B.sysml", "file:///lib/Z.sysml",
                                             "file:///x/ext.sysml", "file:///w/B.sysml",   "file:///w/a.sysml",
                                             "file:///w/a.sysmlx",  "file:///w/b.sysml"};
  EXPECT_EQ(testing::document_uris(built.value().publication), expected);
  EXPECT_EQ(built.value().metrics.sources_parsed, 8u);
  EXPECT_EQ(built.value().metrics.documents_lowered, 8u);
  EXPECT_EQ(built.value().documents.size(), 8u);
}

// The split of the resolution time: the outer iterations the build ran,
// and parts that lie within the resolution stage's own time.
TEST(Pipeline, ResolutionSplitLiesWithinTheResolveTime) {
  auto built = run_publication_pipeline(request_of(
      {shared_source("file:///w/a.sysml", "package P { part def A { part p; } }\n"
                                          "package Q { private import P::*; part a : A { part :>> p; } }\n")}));
  ASSERT_TRUE(built.ok()) << error_text(built);
  const PublicationBuildMetrics& m = built.value().metrics;
  EXPECT_GE(m.resolution_split.iterations, 1u);
  double parts = 0;
  for (const Duration* part : {&m.resolution_split.names, &m.resolution_split.late_passes, &m.resolution_split.driver_other,
                               &m.resolution_split.implied_steps, &m.resolution_split.import_checks, &m.resolution_split.after_loop}) {
    EXPECT_LE(part->milliseconds(), m.resolve.milliseconds());
    parts += part->milliseconds();
  }
  EXPECT_GT(m.resolution_split.names.milliseconds(), 0.0);
  EXPECT_LE(parts, m.resolve.milliseconds());
}

TEST(Pipeline, RepeatedUrisFailBeforeAnythingIsParsed) {
  testing::CountingAuthority counting;
  auto request = request_of({shared_source("file:///a.sysml", "part a;"), shared_source("file:///a.sysml", "part b;")});
  request.syntax_authority = counting.authority;
  auto built = run_publication_pipeline(std::move(request));
  EXPECT_EQ(error_text(built), "DuplicateSourceIdentity");
  EXPECT_EQ(*counting.parses, 0);

  // A source that repeats a document of the library stratum.
  auto stratum = library::build_publication_for_sources(
      {shared_source("file:///lib/L.sysml", "package L;", SourceKind::StandardLibrary)}, nullptr, nullptr, nullptr);
  ASSERT_TRUE(stratum.ok());
  auto on_stratum = request_of({shared_source("file:///lib/L.sysml", "package L2;")});
  on_stratum.library_stratum = std::make_shared<const library::LibraryStratum>(std::move(stratum).value());
  on_stratum.syntax_authority = counting.authority;
  EXPECT_EQ(error_text(run_publication_pipeline(std::move(on_stratum))), "DuplicateSourceIdentity");
  EXPECT_EQ(*counting.parses, 0);
}

TEST(Pipeline, ParsedSourceInAnotherDialectFailsAdmission) {
  BuildSource source;
  source.uri = "file:///k.sysml";
  source.text = syntax::ParsedSource::parse("package K;", sysml_parser::Dialect::KerML);
  source.dialect = SourceLanguage::SysML;
  EXPECT_EQ(error_text(run_publication_pipeline(request_of({std::move(source)}))),
            "SourceAdmission failed for documents [\"file:///k.sysml\"]: parsed source language KerML differs from "
            "admitted language SysML");
}

TEST(Pipeline, TextFormsAndReuseAcrossBuilds) {
  testing::CountingAuthority counting;
  testing::CountingStore lowering;
  const auto parsed = syntax::ParsedSource::parse("part p;", sysml_parser::Dialect::SysML);
  const auto build = [&] {
    BuildSource owned;
    owned.uri = "file:///owned.sysml";
    owned.text = std::string("part o;");
    owned.digest = sysml_source::source_content_identity("part o;").bytes;
    BuildSource carried;
    carried.uri = "file:///carried.sysml";
    carried.text = parsed;
    carried.digest = parsed->digest();
    auto request =
        request_of({shared_source("file:///shared.sysml", "part s;"),
                    shared_source("file:///same-text.sysml", "part s;"), std::move(owned), std::move(carried)},
                   0);
    request.syntax_authority = counting.authority;
    request.lowering_store = lowering.store;
    return run_publication_pipeline(std::move(request));
  };
  auto first = build();
  ASSERT_TRUE(first.ok()) << error_text(first);
  EXPECT_EQ(*counting.parses, 1);  // one shared text, twice
  EXPECT_EQ(first.value().metrics.sources_parsed, 3u);
  EXPECT_EQ(first.value().metrics.documents_lowered, 3u);  // the second "part s;" is taken from the store
  EXPECT_EQ(first.value().metrics.documents_reused, 1u);
  EXPECT_EQ(*lowering.lowered, 3);

  auto second = build();
  ASSERT_TRUE(second.ok()) << error_text(second);
  EXPECT_EQ(*counting.parses, 1);
  EXPECT_EQ(second.value().metrics.sources_parsed, 3u);  // memo hits and the owned text count
  EXPECT_EQ(second.value().metrics.documents_reused, 4u);
  EXPECT_EQ(second.value().metrics.documents_lowered, 0u);
  EXPECT_EQ(*lowering.lowered, 3);
  EXPECT_EQ(testing::publication_digest_of(first.value().publication),
            testing::publication_digest_of(second.value().publication));
}

TEST(Pipeline, CancellationAtEveryCheckpoint) {
  const PipelineStage stages[] = {PipelineStage::SourceAdmission, PipelineStage::Lowering,   PipelineStage::Splicing,
                                  PipelineStage::Resolution,      PipelineStage::Evaluation, PipelineStage::Indexing,
                                  PipelineStage::Diagnostics};
  for (const PipelineStage stage : stages) {
    testing::CountingStore lowering;
    const auto token = new_cancellation_token();
    auto request = request_of({shared_source("file:///a.sysml", "part a;")});
    request.cancellation = new_child_cancellation_token(token);
    request.lowering_store = lowering.store;
    request.on_checkpoint = [&](PipelineStage reached) {
      if (reached == stage) cancel_token(token);
    };
    auto built = run_publication_pipeline(std::move(request));
    EXPECT_EQ(error_text(built), std::string(pipeline_stage_name(stage)) + " cancelled");
    // Only a complete lowering pass lets the store forget documents.
    EXPECT_EQ(lowering.store->size(),
              stage == PipelineStage::SourceAdmission || stage == PipelineStage::Lowering ? 0u : 1u)
        << pipeline_stage_name(stage);
  }

  // A checks run that completed is still discarded when the token was
  // cancelled while it ran: the second Diagnostics checkpoint.
  const auto token = new_cancellation_token();
  int diagnostics_checkpoints = 0;
  auto request = request_of({shared_source("file:///a.sysml", "part a;")});
  request.cancellation = token;
  request.on_checkpoint = [&](PipelineStage reached) {
    if (reached == PipelineStage::Diagnostics && ++diagnostics_checkpoints == 2) cancel_token(token);
  };
  EXPECT_EQ(error_text(run_publication_pipeline(std::move(request))), "Diagnostics cancelled");
}

TEST(Pipeline, CancelledWhileParsingOrLowering) {
  // The parse pass tests the token before each job.
  testing::CountingAuthority counting;
  const auto token = new_cancellation_token();
  *counting.before_parse = [&](std::string_view) { cancel_token(token); };
  auto request =
      request_of({shared_source("file:///a.sysml", "part a;"), shared_source("file:///b.sysml", "part b;")}, false);
  request.syntax_authority = counting.authority;
  request.cancellation = token;
  EXPECT_EQ(error_text(run_publication_pipeline(std::move(request))), "SourceAdmission cancelled");
  EXPECT_EQ(*counting.parses, 1);

  // The lowering step tests it before each document, and a pass that did not
  // reach every document evicts nothing.
  testing::CountingStore lowering;
  {
    auto warm = request_of({shared_source("file:///old.sysml", "part old;")});
    warm.lowering_store = lowering.store;
    ASSERT_TRUE(run_publication_pipeline(std::move(warm)).ok());
  }
  const auto second = new_cancellation_token();
  *lowering.before_lower = [&](const lower::SharedParsedSource&) -> std::optional<lower::LoweringError> {
    cancel_token(second);
    return std::nullopt;
  };
  auto cancelled =
      request_of({shared_source("file:///a.sysml", "part a;"), shared_source("file:///b.sysml", "part b;")}, false);
  cancelled.lowering_store = lowering.store;
  cancelled.cancellation = second;
  EXPECT_EQ(error_text(run_publication_pipeline(std::move(cancelled))), "Lowering cancelled");
  EXPECT_EQ(lowering.store->size(), 2u);  // "part old;" kept, "part a;" stored
}

TEST(Pipeline, LoweringFailureNamesTheLowestFailingDocument) {
  for (const std::uint8_t parallel : {0, 1}) {
    testing::CountingStore lowering;
    *lowering.before_lower = [](const lower::SharedParsedSource& source) -> std::optional<lower::LoweringError> {
      if (source->text().find("fail") != std::string_view::npos) return lower::LoweringError::InvalidMembership;
      return std::nullopt;
    };
    std::vector<BuildSource> sources;
    for (int i = 0; i < 60; ++i) {
      const bool fails = i == 17 || i == 33 || i == 58;
      char uri[64];
      std::snprintf(uri, sizeof uri, "file:///d%02d \"q\"\\.sysml", i);
      sources.push_back(shared_source(uri, std::string(fails ? "part fail" : "part ok") + std::to_string(i) + ";"));
    }
    auto request = request_of(std::move(sources), parallel);
    request.lowering_store = lowering.store;
    EXPECT_EQ(error_text(run_publication_pipeline(std::move(request))),
              "Lowering failed for documents [\"file:///d17 \\\"q\\\"\\\\.sysml\"]: InvalidMembership")
        << int(parallel);
    // The store forgets nothing after a failed pass; what was lowered stays.
    EXPECT_GE(lowering.store->size(), 17u);
  }
}

TEST(Pipeline, SpliceFailureNamesItsDocument) {
  // A stored document whose element and detail tables differ in length.
  auto broken = std::make_shared<lower::LoweringStore>(
      [](const lower::SharedParsedSource& source, std::uint8_t dialect) -> lower::Lowered<lower::LoweredDocument> {
        auto lowered = lower::parse_and_lower_document(source, dialect);
        if (lowered.ok() && source->text().find("broken") != std::string_view::npos) {
          lowered.value().tables.details.pop_back();
        }
        return lowered;
      });
  auto request =
      request_of({shared_source("file:///a.sysml", "part a;"), shared_source("file:///b.sysml", "part broken;")});
  request.lowering_store = broken;
  EXPECT_EQ(error_text(run_publication_pipeline(std::move(request))),
            "Splicing failed for documents [\"file:///b.sysml\"]: InvalidIdentity");
}

TEST(Pipeline, OneThreadAndAllCoresBuildTheSamePublication) {
  std::vector<BuildSource> sources;
  for (int i = 0; i < 40; ++i) {
    sources.push_back(shared_source(
        "file:///w/" + std::to_string(i) + ".sysml",
        "package P" + std::to_string(i) + " { part def A; part a : A; }\n" + (i % 7 == 0 ? "part broken" : "")));
  }
  auto ordered = run_publication_pipeline(request_of(sources, false));
  ASSERT_TRUE(ordered.ok()) << error_text(ordered);
  std::optional<Built<PublicationBuildOutput>> one;
  tbb::task_arena single(1);
  single.execute([&] { one.emplace(run_publication_pipeline(request_of(sources, true))); });
  auto all = run_publication_pipeline(request_of(sources, true));
  ASSERT_TRUE(one->ok() && all.ok());
  const auto digest = testing::publication_digest_of(ordered.value().publication);
  EXPECT_EQ(testing::publication_digest_of(one->value().publication), digest);
  EXPECT_EQ(testing::publication_digest_of(all.value().publication), digest);
  EXPECT_EQ(index::identity_order(all.value().publication.index().identities),
            index::identity_order(ordered.value().publication.index().identities));
  EXPECT_FALSE(all.value().publication.diagnostics.empty());  // the parse findings of "part broken"
}

// A store whose lowering of a text that says "broken" has one detail too
// few, so that joining it fails.
std::shared_ptr<lower::LoweringStore> breaking_store() {
  return std::make_shared<lower::LoweringStore>(
      [](const lower::SharedParsedSource& source, std::uint8_t dialect) -> lower::Lowered<lower::LoweredDocument> {
        auto lowered = lower::parse_and_lower_document(source, dialect);
        if (lowered.ok() && source->text().find("broken") != std::string_view::npos) {
          lowered.value().tables.details.pop_back();
        }
        return lowered;
      });
}

// Ends of an end, then another end of the same owner.
constexpr std::string_view kEndsOutOfOrder =
    "connection def K { end part a { end part x; end part y; } end part b; }";

std::vector<BuildSource> stratum_library() {
  return {shared_source("file:///lib/L.sysml", "package L { part def A; part def C { part c; } }",
                        SourceKind::StandardLibrary),
          shared_source("file:///lib/M.sysml",
                        "package M { part def B :> L::A { attribute x = 1 + 2; } "
                        "connection def LK { end part p; end part q; } }",
                        SourceKind::StandardLibrary)};
}

void expect_same_model(const lower::FrozenLoweredModel& a, const lower::FrozenLoweredModel& b) {
  EXPECT_EQ(lower::testing::digest_of(a), lower::testing::digest_of(b));
  EXPECT_TRUE(a.tables == b.tables);
  EXPECT_TRUE(a.texts == b.texts);
  EXPECT_TRUE(a.paths == b.paths);
  EXPECT_EQ(a.positions, b.positions);
}

TEST(Pipeline, WorkspaceJoinOnAHeldStratum) {
  const auto store = breaking_store();
  auto built = library::build_publication_for_sources(stratum_library(), nullptr, store, nullptr);
  ASSERT_TRUE(built.ok());
  const auto stratum = std::make_shared<const library::LibraryStratum>(std::move(built).value());
  ASSERT_NE(stratum->lowering, nullptr);
  ASSERT_EQ(stratum->lowering->documents.size(), 2u);
  // A copy of the shared state, to compare with after every build.
  const lower::FrozenLoweredModel kept = *stratum->lowering->model;
  ASSERT_FALSE(kept.tables.ownership_links.empty());
  ASSERT_FALSE(kept.tables.expression_checks.empty());

  const auto on_stratum = [&](std::vector<BuildSource> sources, std::shared_ptr<lower::LoweringStore> with = nullptr) {
    auto request = request_of(std::move(sources));
    request.library_stratum = stratum;
    request.lowering_store = with ? std::move(with) : store;
    return request;
  };
  const auto without_stratum = [&](std::vector<BuildSource> sources) {
    std::vector<BuildSource> all = stratum_library();
    all.insert(all.end(), sources.begin(), sources.end());
    auto request = request_of(std::move(all));
    request.lowering_store = store;
    return request;
  };
  const std::vector<BuildSource> workspace = {
      shared_source("file:///w/a.sysml", "part a : L::A { attribute y = 3; }"),
      shared_source("file:///w/b.sysml", "package P { part def D :> M::B; part d : D[2]; connect d to d; }"),
      shared_source("file:///w/e.sysml", std::string(kEndsOutOfOrder))};
  // The end list of the last document is not in owner order as lowered, so
  // the finish has to sort the rows after the library's.
  {
    const auto lowered = lower::parse_and_lower_document(
        syntax::ParsedSource::parse(std::string(kEndsOutOfOrder), sysml_parser::Dialect::SysML), 0);
    ASSERT_TRUE(lowered.ok());
    const auto& links = lowered.value().tables.ownership_links;
    ASSERT_FALSE(std::is_sorted(links.begin(), links.end(),
                                [](const auto& a, const auto& b) { return a.owner < b.owner; }));
  }

  // Only the workspace documents are joined, onto the library's rows, and
  // the model is the one built without the stratum.
  auto with = run_publication_pipeline(on_stratum(workspace));
  ASSERT_TRUE(with.ok()) << error_text(with);
  EXPECT_EQ(with.value().metrics.documents_joined, 3u);
  EXPECT_EQ(with.value().metrics.documents_reused, 2u);
  auto without = run_publication_pipeline(without_stratum(workspace));
  ASSERT_TRUE(without.ok()) << error_text(without);
  EXPECT_EQ(without.value().metrics.documents_joined, 5u);
  expect_same_model(with.value().publication.model(), without.value().publication.model());
  expect_same_model(*stratum->lowering->model, kept);

  // A failed join names the same document as without the stratum (the
  // lowest failing job) and leaves the stratum's state as it was.
  std::vector<BuildSource> broken = workspace;
  broken.push_back(shared_source("file:///w/c.sysml", "part broken;"));
  broken.push_back(shared_source("file:///w/d.sysml", "part broken2;"));
  const std::string failure = "Splicing failed for documents [\"file:///w/c.sysml\"]: InvalidIdentity";
  EXPECT_EQ(error_text(run_publication_pipeline(on_stratum(broken))), failure);
  EXPECT_EQ(error_text(run_publication_pipeline(without_stratum(broken))), failure);
  expect_same_model(*stratum->lowering->model, kept);

  // Cancelled before the join and after it: nothing of the stratum changes.
  for (const PipelineStage stage : {PipelineStage::Splicing, PipelineStage::Resolution}) {
    const auto token = new_cancellation_token();
    auto request = on_stratum(workspace);
    request.cancellation = token;
    request.on_checkpoint = [&](PipelineStage reached) {
      if (reached == stage) cancel_token(token);
    };
    EXPECT_EQ(error_text(run_publication_pipeline(std::move(request))),
              std::string(pipeline_stage_name(stage)) + " cancelled");
    expect_same_model(*stratum->lowering->model, kept);
  }

  // A later build still starts from the same state and builds the same model.
  auto again = run_publication_pipeline(on_stratum(workspace));
  ASSERT_TRUE(again.ok()) << error_text(again);
  EXPECT_EQ(again.value().metrics.documents_joined, 3u);
  expect_same_model(again.value().publication.model(), without.value().publication.model());

  // A store that holds none of the library's documents (a fresh one, or
  // one whose passes let them go) is given the stratum's own: only the
  // workspace documents are joined, to the same model, and the store then
  // holds the library's documents as the stratum joined them.
  const auto fresh_store = std::make_shared<lower::LoweringStore>();
  auto fresh = run_publication_pipeline(on_stratum(workspace, fresh_store));
  ASSERT_TRUE(fresh.ok()) << error_text(fresh);
  EXPECT_EQ(fresh.value().metrics.documents_joined, 3u);
  EXPECT_EQ(fresh.value().metrics.documents_reused, 2u);
  expect_same_model(fresh.value().publication.model(), without.value().publication.model());
  EXPECT_EQ(fresh_store->size(), 5u);
  // Its store lowering a library text again meanwhile changes nothing: the
  // build takes the stratum's own lowering, and joins onto its rows.
  {
    const auto again_store = std::make_shared<lower::LoweringStore>();
    const BuildSource first = stratum_library().front();
    const auto parsed = syntax::ParsedSource::parse(std::string(*std::get<sysml_source::SharedText>(first.text)),
                                                    sysml_parser::Dialect::SysML);
    ASSERT_TRUE(again_store->lower_or_reuse_document(0, first.digest, again_store->next_generation(), parsed).ok());
    auto relowered = run_publication_pipeline(on_stratum(workspace, again_store));
    ASSERT_TRUE(relowered.ok()) << error_text(relowered);
    EXPECT_EQ(relowered.value().metrics.documents_joined, 3u);
    expect_same_model(relowered.value().publication.model(), without.value().publication.model());
  }

  // So does a stratum made by hand, without the library's lowering.
  library::LibraryStratum by_hand = *stratum;
  by_hand.lowering.reset();
  auto request = request_of(workspace);
  request.library_stratum = std::make_shared<const library::LibraryStratum>(std::move(by_hand));
  request.lowering_store = store;
  auto hand = run_publication_pipeline(std::move(request));
  ASSERT_TRUE(hand.ok()) << error_text(hand);
  EXPECT_EQ(hand.value().metrics.documents_joined, 5u);
  expect_same_model(hand.value().publication.model(), without.value().publication.model());
}

TEST(Pipeline, StratumWithoutAStoreKeepsNoLiveLowering) {
  // Without a store nothing keeps the library's lowered documents: a build
  // on the stratum lowers only its own documents and joins them onto the
  // library's rows, with or without a store of its own, to the model built
  // without the stratum.
  auto built = library::build_publication_for_sources(stratum_library(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(built.ok());
  const auto stratum = std::make_shared<const library::LibraryStratum>(std::move(built).value());
  ASSERT_NE(stratum->lowering, nullptr);
  EXPECT_TRUE(stratum->lowering->unstored);
  for (const auto& document : stratum->lowering->documents) EXPECT_EQ(document, nullptr);
  const lower::FrozenLoweredModel kept = *stratum->lowering->model;
  const std::vector<BuildSource> workspace = {
      shared_source("file:///w/a.sysml", "part a : L::A { attribute y = 3; }"),
      shared_source("file:///w/e.sysml", std::string(kEndsOutOfOrder))};
  std::vector<BuildSource> all = stratum_library();
  all.insert(all.end(), workspace.begin(), workspace.end());
  auto without = run_publication_pipeline(request_of(std::move(all)));
  ASSERT_TRUE(without.ok()) << error_text(without);
  for (auto store : {std::shared_ptr<lower::LoweringStore>(), std::make_shared<lower::LoweringStore>()}) {
    auto request = request_of(workspace);
    request.library_stratum = stratum;
    request.lowering_store = store;
    auto on = run_publication_pipeline(std::move(request));
    ASSERT_TRUE(on.ok()) << error_text(on);
    EXPECT_EQ(on.value().metrics.documents_joined, 2u);
    EXPECT_EQ(on.value().metrics.documents_lowered, 2u);
    EXPECT_EQ(on.value().metrics.documents_reused, 2u);
    expect_same_model(on.value().publication.model(), without.value().publication.model());
    EXPECT_EQ(testing::publication_digest_of(on.value().publication),
              testing::publication_digest_of(without.value().publication));
    // The store is handed the workspace's documents only.
    if (store) { EXPECT_EQ(store->size(), workspace.size()); }
  }
  expect_same_model(*stratum->lowering->model, kept);
}

}  // namespace
}  // namespace velmar::sysml_resolution::pipeline
