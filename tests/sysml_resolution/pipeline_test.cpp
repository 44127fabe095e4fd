// The publication pipeline on small builds: order and admission, the parse
// and lowering passes with reuse, cancellation at every checkpoint, the
// failures of each stage with their exact texts, and one thread against
// all cores.

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "pipeline_test_support.hpp"
#include "velmar/sysml_resolution/library/stratum.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"

namespace velmar::sysml_resolution::pipeline {
namespace {

using testing::shared_source;

PublicationBuildRequest request_of(std::vector<BuildSource> sources, std::uint8_t parallel = 1) {
  PublicationBuildRequest request;
  request.sources = std::move(sources);
  request.parallel = parallel;
  request.identity.build_tag = std::string(kWorkspaceBuildTag);
  request.identity.first_flag = 2;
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
      shared_source("file:///w/b.sysml", "part b;"),         shared_source("file:///x/ext.sysml", "part e;", 3),
      shared_source("file:///lib/Z.sysml", "package Z;", 2), shared_source("file:///w/a.sysml", "part a;"),
      shared_source("file:///std/B.sysml", "package B;", 1), shared_source("file:///std/A.kerml", "package A;", 1, 1),
      shared_source("file:///w/a.sysmlx", "part ax;"),       shared_source("file:///w/B.sysml", "part B;"),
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

TEST(Pipeline, RepeatedUrisFailBeforeAnythingIsParsed) {
  testing::CountingAuthority counting;
  auto request = request_of({shared_source("file:///a.sysml", "part a;"), shared_source("file:///a.sysml", "part b;")});
  request.syntax_authority = counting.authority;
  auto built = run_publication_pipeline(std::move(request));
  EXPECT_EQ(error_text(built), "DuplicateSourceIdentity");
  EXPECT_EQ(*counting.parses, 0);

  // A source that repeats a document of the library stratum.
  auto stratum = library::build_publication_for_sources({shared_source("file:///lib/L.sysml", "package L;", 1)},
                                                        nullptr, nullptr, nullptr);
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
  source.dialect = 0;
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
      request_of({shared_source("file:///a.sysml", "part a;"), shared_source("file:///b.sysml", "part b;")}, 0);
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
      request_of({shared_source("file:///a.sysml", "part a;"), shared_source("file:///b.sysml", "part b;")}, 0);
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
  auto ordered = run_publication_pipeline(request_of(sources, 0));
  ASSERT_TRUE(ordered.ok()) << error_text(ordered);
  std::optional<Built<PublicationBuildOutput>> one;
  tbb::task_arena single(1);
  single.execute([&] { one.emplace(run_publication_pipeline(request_of(sources, 1))); });
  auto all = run_publication_pipeline(request_of(sources, 1));
  ASSERT_TRUE(one->ok() && all.ok());
  const auto digest = testing::publication_digest_of(ordered.value().publication);
  EXPECT_EQ(testing::publication_digest_of(one->value().publication), digest);
  EXPECT_EQ(testing::publication_digest_of(all.value().publication), digest);
  EXPECT_EQ(all.value().publication.index.identities.order, ordered.value().publication.index.identities.order);
  EXPECT_FALSE(all.value().publication.diagnostics.empty());  // the parse findings of "part broken"
}

}  // namespace
}  // namespace velmar::sysml_resolution::pipeline
