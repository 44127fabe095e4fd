// Building publications for source documents: the library stratum and its
// cache, request identities, admission failures with their exact texts, the
// library seed test, the facade and the client form of findings.

#include "velmar/sysml_query/publication_build.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <numeric>
#include <thread>

#include "pipeline_test_support.hpp"
#include "publication_test_support.hpp"
#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/sysml_query/client_diagnostics.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "library/stratum_build.hpp"
#include "lower/store.hpp"
#include "publication/orderings.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"

namespace velmar::sysml_query {
namespace {

namespace pipeline = sysml_resolution::pipeline;
namespace library = sysml_resolution::library;
using sysml_source::SourceDocument;
using sysml_source::SourceKind;

// Makes one in-memory source for the tests. When a root slot is given, the document also gets a
// relative path, because a slot without a path counts as no library location in the library
// digest.
SourceDocument document(std::string_view uri, std::string_view text, SourceKind kind = SourceKind::Workspace,
                        std::optional<std::uint32_t> slot = std::nullopt) {
  // The URI has to parse: the check is EXPECT, since ASSERT cannot leave a function that returns a
  // value, and the result is dereferenced right after it.
  auto parsed = sysml_source::Url::try_parse(uri);
  EXPECT_TRUE(parsed.has_value()) << uri;
  SourceDocument doc = sysml_source::new_source_document(*parsed, text, kind);
  if (slot) {
    doc.library_root_slot = slot;
    doc.library_relative_path = std::string(uri.substr(uri.rfind('/') + 1));
  }
  return doc;
}

// The baseline of the builds here: none of their libraries is a standard library.
constexpr LibraryBaseline kNoBaseline = LibraryBaseline::NoCompatibleBaseline;

// A fresh builder with its own parse counter, so that a test's counts and cached strata are not
// mixed with another's. `counting` has to stay declared before `builder`: members are initialized
// in declaration order, and the builder's initializer reads the authority.
struct Builder {
  sysml_resolution::testing::CountingAuthority counting;
  SharedPublicationBuilder builder = pipeline::new_publication_builder(counting.authority);
  /// What the builds through it keep.
  RetentionPolicy retention;
};

// A build of `sources` through `b`, keeping what its retention asks.
Outcome<SemanticPublication, PublicationBuildFailure> build_through(const Builder& b,
                                                                    std::span<const SourceDocument> sources) {
  // The empty fourth argument asks for no texts by name. The retention is read at the call, so a
  // test may change it between two builds through the same builder.
  return build_semantic_publication(b.builder, sources, kNoBaseline, {}, b.retention);
}

// Puts an outcome into one line, "Stage: message", which the tests compare as exact text. A build
// that succeeded gives "(built)", so a missing failure shows up as a readable mismatch and error()
// is not called on a success.
std::string failure_text(const Outcome<SemanticPublication, PublicationBuildFailure>& outcome) {
  if (outcome.ok()) return "(built)";
  return std::string(pipeline::publication_build_stage_name(outcome.error().stage)) + ": " + outcome.error().message;
}

// Appends the Vehicle Example's files as workspace documents "file:///w/<name>",
// in name order; returns their URIs.
std::vector<std::string> add_vehicle_example(std::vector<SourceDocument>& sources) {
  namespace fs = std::filesystem;
  // The release folder has to be there: the directory iterator below throws when it cannot open
  // the path, and unlike the release tests this helper does not skip.
  const fs::path folder = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".sysml") files.push_back(entry.path());
  }
  // A directory iterator gives its entries in no specified order, so the paths are sorted to make
  // the returned URIs and the source list the same on each run.
  std::sort(files.begin(), files.end());
  std::vector<std::string> uris;
  for (const fs::path& file : files) {
    // Binary mode keeps the bytes as they are on disk; a newline translation would change the
    // text, its digest and the ranges of findings.
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    uris.push_back("file:///w/" + file.filename().string());
    // `uris.back()` is read after the push, so the document and the returned list name the same
    // URI. The text is copied in whole from the file, and nothing refers to the stream afterwards.
    sources.push_back(document(uris.back(), text));
  }
  return uris;
}

// Expects each of `uris` to have the same findings in both publications;
// returns how many `a` has in all.
std::size_t expect_same_findings(const SemanticPublication& a, const SemanticPublication& b,
                                 const std::vector<std::string>& uris) {
  // The count lets a caller also require that there was something to compare: two builds that both
  // found nothing would agree too.
  std::size_t findings = 0;
  for (const std::string& uri : uris) {
    // The last argument is false so that warnings are compared along with errors; true would leave
    // just the findings of severity 0.
    const auto in_a = collect_document_diagnostics(a, uri, false);
    EXPECT_EQ(in_a, collect_document_diagnostics(b, uri, false)) << uri;
    findings += in_a.size();
  }
  return findings;
}

// The cache key for a library made of `documents`. The digest depends on their order, while a
// build looks its stratum up in URI order, so the documents have to be passed sorted by URI, as
// small_library() gives them, or the lookup misses.
sysml_source::Digest32 library_digest(const std::vector<SourceDocument>& documents) {
  std::vector<pipeline::BuildSource> sources;
  for (const auto& d : documents) sources.push_back(pipeline::new_build_source(d));
  return pipeline::library_sources_digest(sources);
}

// Two library documents in URI order under root slot 0. Parts::Part is what the workspace sources
// in the tests refer to, so it has to stay declared for those references to resolve.
std::vector<SourceDocument> small_library() {
  return {document("file:///lib/Base.kerml", "package Base { classifier Anything; }", SourceKind::StandardLibrary, 0),
          document("file:///lib/Parts.sysml", "package Parts { part def Part; }", SourceKind::StandardLibrary, 0)};
}

// The empty publication is a normal result with a full identity. It is built from no sources at
// all, so its model has no documents and its identity names no texts.
TEST(PublicationBuild, EmptyInitialPublication) {
  Builder b;
  const SemanticPublication empty = build_empty_initial_publication(b.builder);
  EXPECT_TRUE(empty.model().positions.empty());
  // The tag is compared as exact text, so a change of the build tag has to be repeated here.
  EXPECT_EQ(empty.identity.build_tag, "state-trigger-labels-v74");
  EXPECT_EQ(empty.identity.library_baseline, kNoBaseline);
  EXPECT_TRUE(empty.identity.identity_texts.empty());
  // With no sources there is still a root identity: the one computed from a manifest without
  // entries, not an empty value.
  EXPECT_EQ(empty.identity.source_root_identity,
            sysml_source::workspace_source_identity(sysml_source::group_source_manifest({})));
  // A build without library sources leaves no stratum in the cache, not even one under the digest
  // of an empty list.
  EXPECT_EQ(b.builder->cached_stratum(pipeline::library_sources_digest({})), nullptr);

  // A failure handed in takes the other path: it is turned into an InternalError, because a caller
  // of the empty build has no failure to deal with. The cause's stage and message have to survive
  // in the exception's text.
  try {
    (void)require_empty_initial_publication(
        PublicationBuildFailure{pipeline::PublicationBuildStage::ModelConstruction, "Indexing cancelled"});
    FAIL() << "no broken invariant";
  } catch (const sysml_resolution::index::InternalError& error) {
    EXPECT_STREQ(error.what(),
                 "an empty initial semantic publication must be constructible: PublicationBuildFailure { stage: "
                 "ModelConstruction, message: \"Indexing cancelled\" }");
  }
}

// The cases run through one builder in turn, so a refused build must leave nothing behind that
// changes the next answer. The stage in each text tells who noticed: two library sources that
// collide fail while the stratum is built, a collision that involves a workspace source fails
// later, when the request is put together.
TEST(PublicationBuild, AdmissionFailures) {
  Builder b;
  const auto library = small_library();
  // Holds its own copy of the sources, so a case can mix the two library documents with others
  // without changing the list the next case reads.
  const struct Case {
    const char* what;
    std::vector<SourceDocument> sources;
    const char* expected;
  } cases[] = {
      {"two workspace sources with one URI",
       {document("file:///w/a.sysml", "part a;"), document("file:///w/a.sysml", "part b;")},
       "RequestConstruction: DuplicateSourceIdentity"},
      {"a workspace source that repeats a library URI",
       {library[0], library[1], document("file:///lib/Parts.sysml", "part x;")},
       "RequestConstruction: DuplicateSourceIdentity"},
      {"two library sources with one URI",
       {library[0], document("file:///lib/Base.kerml", "package Other;", SourceKind::Library)},
       "LibraryConstruction: DuplicateSourceIdentity"},
      {"a library root slot past the limit",
       {document("file:///lib/far.sysml", "package Far;", SourceKind::Library, 65536)},
       "LibraryConstruction: SourceAdmission failed for documents [\"file:///lib/far.sysml\"]: library root slot "
       "65536 is not below 65536"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_text(build_semantic_publication(b.builder, c.sources, kNoBaseline)), c.expected) << c.what;
  }
  // An empty URI stops admission before any library work.
  Builder fresh;
  // The URI is cleared after construction, since document() expects a text that parses as a URL.
  SourceDocument unnamed = document("file:///w/x.sysml", "part x;");
  unnamed.uri = sysml_source::Url();
  std::vector<SourceDocument> with_unnamed = small_library();
  with_unnamed.push_back(unnamed);
  EXPECT_EQ(failure_text(build_semantic_publication(fresh.builder, with_unnamed, kNoBaseline)),
            "SourceAdmission: source identity must not be empty");
  // Zero parses although the library documents stand first in the list: the admission check goes
  // over the sources before any of them is parsed.
  EXPECT_EQ(*fresh.counting.parses, 0);
  EXPECT_EQ(fresh.builder->cached_stratum(pipeline::library_sources_digest({})), nullptr);
  // The last slot below the limit is admitted.
  const std::vector<SourceDocument> near = {
      document("file:///lib/near.sysml", "package Near;", SourceKind::Library, 65535)};
  EXPECT_TRUE(build_semantic_publication(fresh.builder, near, kNoBaseline).ok());
}

// Follows one builder through a series of libraries. The parse counter runs on over the whole
// test, so each expected count adds to the one before, and the builds have to stay in this order.
TEST(PublicationBuild, StratumFirstThenWorkspaceAndReuse) {
  Builder b;
  std::vector<SourceDocument> sources = {document("file:///w/z.sysml", "part z : Parts::Part;"),
                                         document("file:///ext/e.sysml", "part e;", SourceKind::External)};
  for (const auto& d : small_library()) sources.push_back(d);
  auto first = build_semantic_publication(b.builder, sources, kNoBaseline);
  ASSERT_TRUE(first.ok()) << failure_text(first);
  const std::vector<std::string> order = {"file:///lib/Base.kerml", "file:///lib/Parts.sysml", "file:///ext/e.sysml",
                                          "file:///w/z.sysml"};
  EXPECT_EQ(sysml_resolution::testing::document_uris(first.value()), order);
  // Two library texts, the external one and the workspace one make four parses.
  EXPECT_EQ(*b.counting.parses, 4);
  // Resolution runs and converges: the publication is complete.
  EXPECT_FALSE(first.value().incomplete());

  // Reversed input, same identity; nothing parsed or lowered again.
  std::reverse(sources.begin(), sources.end());
  auto second = build_semantic_publication(b.builder, sources, kNoBaseline);
  ASSERT_TRUE(second.ok());
  // Still four: the authority knows these texts by now, whatever order they come in.
  EXPECT_EQ(*b.counting.parses, 4);
  EXPECT_EQ(first.value().identity, second.value().identity);
  EXPECT_EQ(sysml_resolution::testing::publication_digest_of(first.value()),
            sysml_resolution::testing::publication_digest_of(second.value()));

  // The library baseline goes into the identity and the digest.
  auto other_option = build_semantic_publication(b.builder, sources, LibraryBaseline::Disabled);
  ASSERT_TRUE(other_option.ok());
  EXPECT_EQ(other_option.value().identity.library_baseline, LibraryBaseline::Disabled);
  EXPECT_NE(publication_digest(other_option.value()), publication_digest(first.value()));

  // A change of one library text builds a new stratum under a new digest.
  ASSERT_NE(b.builder->cached_stratum(library_digest(small_library())), nullptr);
  // Just the text of Parts changes. Base is the same text as before and comes from the authority,
  // so the count goes from 4 to 5 and not to 6.
  auto changed = small_library();
  changed[1] = document("file:///lib/Parts.sysml", "package Parts { part def Part; part def Other; }",
                        SourceKind::StandardLibrary, 0);
  auto third = build_semantic_publication(b.builder, changed, kNoBaseline);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(*b.counting.parses, 5);
  EXPECT_NE(third.value().identity.source_root_identity, first.value().identity.source_root_identity);
  EXPECT_NE(b.builder->cached_stratum(library_digest(changed)), nullptr);
  // The stratum before stays for an edit taken back: building on the first
  // set again builds no stratum.
  const auto kept = b.builder->cached_stratum(library_digest(small_library()));
  EXPECT_NE(kept, nullptr);
  auto back = build_semantic_publication(b.builder, sources, kNoBaseline);
  ASSERT_TRUE(back.ok());
  // The same pointer, not merely equal content: the stratum kept from the first build is used
  // again after the edit is taken back.
  EXPECT_EQ(b.builder->current_stratum(), kept);
  EXPECT_EQ(back.value().identity, first.value().identity);
  // A third set lets the oldest go; the two latest stay.
  auto third_set = small_library();
  third_set[1] = document("file:///lib/Parts.sysml", "package Parts { part def Part; part def Third; }",
                          SourceKind::StandardLibrary, 0);
  auto fourth = build_semantic_publication(b.builder, third_set, kNoBaseline);
  ASSERT_TRUE(fourth.ok());
  // Two strata are held, and the one used longest ago goes. The builds ran on the small library,
  // then the changed one, the small one again and now the third, so the changed library is dropped
  // although it was built after the small one.
  EXPECT_EQ(b.builder->cached_stratum(library_digest(changed)), nullptr);
  EXPECT_NE(b.builder->cached_stratum(library_digest(small_library())), nullptr);
  EXPECT_NE(b.builder->cached_stratum(library_digest(third_set)), nullptr);
}

// Leaving out the workspace's lowerings changes what the builder's store holds afterwards and not
// the publication. A second build of the same sources has to give the same digest even though
// those lowerings are gone.
TEST(PublicationBuild, ABatchBuildKeepsNoWorkspaceLowering) {
  std::vector<SourceDocument> sources = {document("file:///w/z.sysml", "part z : Parts::Part;"),
                                         document("file:///w/y.sysml", "part y : Parts::Part;"),
                                         document("file:///ext/e.sysml", "part e;", SourceKind::External)};
  for (const auto& d : small_library()) sources.push_back(d);
  Builder kept;
  Builder batch;
  batch.retention.keep_workspace_lowerings = false;
  auto a = build_through(kept, sources);
  auto b = build_through(batch, sources);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(sysml_resolution::testing::publication_digest_of(a.value()),
            sysml_resolution::testing::publication_digest_of(b.value()));
  // Two library documents, one external and two workspace documents make five lowerings. The batch
  // builder holds the first three.
  EXPECT_EQ(kept.builder->lowering_store()->size(), 5u);
  // The library's and the external document's lowerings stay: builds on the
  // stratum join onto them.
  EXPECT_EQ(batch.builder->lowering_store()->size(), 3u);
  auto again = build_through(batch, sources);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(sysml_resolution::testing::publication_digest_of(again.value()),
            sysml_resolution::testing::publication_digest_of(a.value()));
}

// A build for a command that reads only the findings makes no contextual
// readings of the workspace, and the findings stay the same. No
// build makes its contextual map or evaluations before they are read, not
// even one that drops its expression trees once indexed (a report's).
TEST(PublicationBuild, ABuildForFindingsOnlyMakesNoContextualReadings) {
  // In A, v is 2 * 3 = 6; B redefines w as 5, so the same inherited v reads as 15 there, which
  // gives the full build a contextual reading to make. Missing names nothing, so there is also a
  // finding to compare.
  std::vector<SourceDocument> sources = {
      document("file:///w/t.sysml",
               "package T {\n"
               "  part def A { attribute w = 2; attribute v = w * 3; }\n"
               "  part def B :> A { attribute :>> w = 5; }\n"
               "  part b : B;\n"
               "  part c : Missing;\n"
               "}\n")};
  for (const auto& d : small_library()) sources.push_back(d);
  Builder full;
  Builder findings;
  Builder report;
  // `findings` turns off the contextual readings alone, while `report` also drops expression
  // trees, syntax trees and the unchecked index. A difference in one build and not the other then
  // points to the policy behind it.
  findings.retention.make_contextual_readings = false;
  report.retention.make_contextual_readings = false;
  report.retention.keep_expression_trees = false;
  report.retention.keep_syntax_trees = false;
  report.retention.keep_unchecked_index = false;
  auto a = build_through(full, sources);
  auto b = build_through(findings, sources);
  auto r = build_through(report, sources);
  ASSERT_TRUE(a.ok() && b.ok() && r.ok()) << failure_text(a) << " " << failure_text(b) << " " << failure_text(r);
  // This has to run before the maps are read below, because reading them is what makes them. The
  // full build is among the three: its readings are allowed but still wait for the first read.
  for (const auto* built : {&a, &b, &r}) {
    EXPECT_FALSE(built->value().index().contextual_memo.map_made());
    EXPECT_FALSE(built->value().index().contextual_memo.made());
  }
  // The full build reads the inherited v in B with B's w.
  EXPECT_GT(a.value().index().contextual_map().own_size(), 0u);
  EXPECT_GT(a.value().index().contextual_evaluations().own().size(), 0u);
  // A build that was told to make no readings answers with empty tables and reports no error:
  // their absence is a setting, not a failed evaluation.
  for (const auto* built : {&b, &r}) {
    EXPECT_EQ(built->value().index().contextual_map().size(), 0u);
    EXPECT_EQ(built->value().index().contextual_evaluations().own().size(), 0u);
    EXPECT_FALSE(built->value().index().contextual_memo.error(built->value().index()));
  }
  // Reduces a finding to its code and start position, which is enough to tell which check fired
  // and where, and prints readably when two lists differ.
  const auto codes = [](const SemanticPublication& pub) {
    std::vector<std::string> out;
    for (const auto& d : collect_document_diagnostics(pub, "file:///w/t.sysml", false)) {
      out.push_back(d.code + " " + std::to_string(d.range.start_line) + ":" + std::to_string(d.range.start_character));
    }
    return out;
  };
  // The lists compared next must not be empty, or the comparison would hold for builds that check
  // nothing.
  EXPECT_FALSE(codes(a.value()).empty());
  EXPECT_EQ(codes(a.value()), codes(b.value()));
  EXPECT_EQ(codes(a.value()), codes(r.value()));
  // The slots and their types do not depend on the contextual readings.
  const auto& slots_a = a.value().index().resolved_expressions.expressions;
  const auto& slots_b = b.value().index().resolved_expressions.expressions;
  // The sizes must agree before the loop, since one index is used for both tables.
  ASSERT_EQ(slots_a.size(), slots_b.size());
  for (std::size_t i = 0; i < slots_a.size(); ++i) {
    // A slot may be empty, but then in both builds. The type is compared where both have one; the
    // ASSERT guards the dereference of the second.
    ASSERT_EQ(slots_a[i].has_value(), slots_b[i].has_value()) << i;
    if (slots_a[i]) { EXPECT_EQ(slots_a[i]->type, slots_b[i]->type) << i; }
  }
}

// A build for a command that reads only the findings releases every syntax
// tree once lowered: the findings are those of a build that keeps them, the
// texts and parse findings stay, and a later build through the same builder
// parses the released texts again instead of lowering nothing.
TEST(PublicationBuild, ABuildThatKeepsNoSyntaxTreesFindsTheSame) {
  // The small library comes first, and the helper appends the Vehicle Example to it. `uris` names
  // the workspace documents alone, which makes its size the expected number of lowered documents
  // further down.
  std::vector<SourceDocument> sources = small_library();
  std::vector<std::string> uris = add_vehicle_example(sources);
  ASSERT_FALSE(uris.empty());
  // Folded values, a syntax error and an unresolved name beside them.
  uris.push_back("file:///w/extra.sysml");
  // a folds to 2 * 7 = 14, Missing resolves to nothing, and "part q : }" breaks off where a type
  // should stand. The findings therefore come from both the parser and the checks.
  sources.push_back(document(uris.back(), "package X { attribute a = 2 * (3 + 4); part p : Missing; part q : }"));

  Builder kept;
  Builder batch;
  for (Builder* b : {&kept, &batch}) {
    // Both builders share these two settings, so that keep_syntax_trees, set below for one of
    // them, is the sole difference under test.
    b->retention.keep_workspace_lowerings = false;
    b->retention.make_contextual_readings = false;
  }
  batch.retention.keep_syntax_trees = false;
  auto a = build_through(kept, sources);
  auto b = build_through(batch, sources);
  ASSERT_TRUE(a.ok() && b.ok()) << failure_text(a) << " " << failure_text(b);
  EXPECT_EQ(sysml_resolution::testing::publication_digest_of(a.value()),
            sysml_resolution::testing::publication_digest_of(b.value()));
  EXPECT_GT(expect_same_findings(a.value(), b.value(), uris), 0u);
  ASSERT_EQ(a.value().parsed_documents.size(), b.value().parsed_documents.size());
  // A released document is still present in the list: its roots are empty and it says so, while
  // text and parse findings are the same as in the build that kept the tree. Code that reads
  // `roots` has to ask tree_released() first to tell this from an empty file.
  for (std::size_t d = 0; d < b.value().parsed_documents.size(); ++d) {
    const auto& held = a.value().parsed_documents[d];
    const auto& released = b.value().parsed_documents[d];
    ASSERT_TRUE(held && released) << d;
    EXPECT_FALSE(held->tree_released()) << d;
    EXPECT_TRUE(released->tree_released()) << d;
    EXPECT_TRUE(released->output().roots.empty()) << d;
    EXPECT_EQ(held->text(), released->text()) << d;
    EXPECT_EQ(held->diagnostics(), released->diagnostics()) << d;
  }
  // The strata of builds that read less than all kept no lowering of the
  // library: their builds join onto the library's rows and lower only the
  // workspace's documents.
  EXPECT_EQ(kept.builder->lowering_store()->size(), 0u);
  EXPECT_EQ(batch.builder->lowering_store()->size(), 0u);
  // The variant with metrics is needed here, because equal digests cannot show how much work was
  // done. The sources are the same as before, so lowered documents mean that the earlier lowerings
  // were given up.
  auto again = build_semantic_publication_with_metrics(batch.builder, sources, kNoBaseline, {}, batch.retention);
  ASSERT_TRUE(again.ok());
  // Lowered and joined both equal the number of workspace documents: the library's two documents
  // come in through the stratum and count in neither.
  EXPECT_EQ(again.value().metrics.documents_lowered, uris.size());
  EXPECT_EQ(again.value().metrics.documents_joined, uris.size());
  EXPECT_EQ(sysml_resolution::testing::publication_digest_of(again.value().publication),
            sysml_resolution::testing::publication_digest_of(a.value()));
  for (const std::string& uri : uris) {
    EXPECT_EQ(collect_document_diagnostics(again.value().publication, uri, false),
              collect_document_diagnostics(a.value(), uri, false))
        << uri;
  }
}

// A build that keeps no expression trees drops those of its own retained
// expressions once the index is made: the checks, which read the
// index's records and the evaluated values, find the same (values checked
// against their receivers, Boolean constraints, filter conditions among
// them), and the library stratum's rows keep their trees for the builds on it.
TEST(PublicationBuild, ABuildThatKeepsNoExpressionTreesFindsTheSame) {
  // Compares two builds that differ in keep_expression_trees alone, then looks into the table of
  // retained expressions to see which rows lost their tree.
  std::vector<SourceDocument> sources = small_library();
  // A library value, read by a workspace one.
  sources.push_back(document("file:///lib/Values.sysml", "package Values { attribute limit = 3 * 4; }",
                             SourceKind::StandardLibrary, 0));
  std::vector<std::string> uris = add_vehicle_example(sources);
  ASSERT_FALSE(uris.empty());
  uris.push_back("file:///w/extra.sysml");
  // Covers the kinds of check that read values: a is 14, so "a < 3" is false, and so is "1 > 2";
  // flag and the filter are given numbers where a Boolean is asked for. over reads the library's
  // limit, 3 * 4 = 12, and gives 13, so a workspace value depends on a tree in the stratum.
  sources.push_back(document(uris.back(),
                             "package X {\n"
                             "  attribute a = 2 * (3 + 4);\n"
                             "  attribute flag : ScalarValues::Boolean = 1 + 2;\n"
                             "  constraint def C { 1 > 2 }\n"
                             "  assert constraint k { a < 3 }\n"
                             "  attribute over = Values::limit + 1;\n"
                             "  part p : Missing { attribute z = f(g(1)); }\n"
                             "  package F { filter 1 + 1; }\n"
                             "}\n"));

  Builder kept;
  Builder batch;
  // The syntax trees are dropped in both builds too, so that neither can find an expression again
  // by way of its syntax.
  for (Builder* b : {&kept, &batch}) {
    b->retention.keep_workspace_lowerings = false;
    b->retention.make_contextual_readings = false;
    b->retention.keep_syntax_trees = false;
  }
  batch.retention.keep_expression_trees = false;
  auto a = build_through(kept, sources);
  auto b = build_through(batch, sources);
  ASSERT_TRUE(a.ok() && b.ok()) << failure_text(a) << " " << failure_text(b);
  EXPECT_GT(expect_same_findings(a.value(), b.value(), uris), 0u);
  EXPECT_EQ(a.value().diagnostics, b.value().diagnostics);

  const auto& held = a.value().index().model.tables.retained_expressions;
  const auto& dropped = b.value().index().model.tables.retained_expressions;
  ASSERT_EQ(held.size(), dropped.size());
  // Both parts of the table must have rows, or the split checked below would be tested on one side
  // only. Values::limit gives the library part a row and X gives the workspace part its own.
  ASSERT_FALSE(dropped.own_rows().empty());
  ASSERT_GT(dropped.base_size(), 0u);
  for (std::size_t i = 0; i < dropped.size(); ++i) {
    EXPECT_TRUE(held[i].expression) << i;
    // The stratum's rows come first, at indexes below base_size(), and keep their trees, since
    // other builds read the same rows. With one such row, row 0 has its tree and the rows from 1
    // on have none. The rows themselves stay, so that indexes and elements still match.
    EXPECT_EQ(static_cast<bool>(dropped[i].expression), i < dropped.base_size()) << i;
    EXPECT_EQ(held[i].element, dropped[i].element) << i;
  }
}

// A build read by the findings' report alone makes or keeps none of the
// index tables the checks do not read (positions, identities but the
// ranks, reference rows, edges, bindings) and finds the same; the stratum
// it builds on keeps its own.
TEST(PublicationBuild, ABuildThatKeepsNoUncheckedIndexFindsTheSame) {
  // Compares a build that keeps the unchecked index with one that does not, first by their
  // findings and then table by table, and last looks at the stratum they must not have touched.
  std::vector<SourceDocument> sources = small_library();
  std::vector<std::string> uris = add_vehicle_example(sources);
  ASSERT_FALSE(uris.empty());
  uris.push_back("file:///w/extra.sysml");
  // Each declaration gives some table something to hold or some check something to find: an import
  // and a type that resolve to nothing, two members named b, one of them private, a connection
  // with two ends, an alias and a nested call.
  sources.push_back(document(uris.back(),
                             "package X {\n"
                             "  import Missing::*;\n"
                             "  part def A { attribute a = 2 * (3 + 4); end part e; }\n"
                             "  part def B :> A { private attribute b; attribute b; }\n"
                             "  part p : A { attribute z = f(g(1)); }\n"
                             "  part q : Nowhere;\n"
                             "  connection c connect p to q;\n"
                             "  alias Q for q;\n"
                             "}\n"));

  Builder kept;
  Builder batch;
  // These four settings are off in both builds, which leaves keep_unchecked_index as the one that
  // differs.
  for (Builder* b : {&kept, &batch}) {
    b->retention.keep_workspace_lowerings = false;
    b->retention.make_contextual_readings = false;
    b->retention.keep_syntax_trees = false;
    b->retention.keep_expression_trees = false;
  }
  batch.retention.keep_unchecked_index = false;
  auto a = build_through(kept, sources);
  auto b = build_through(batch, sources);
  ASSERT_TRUE(a.ok() && b.ok()) << failure_text(a) << " " << failure_text(b);
  // The findings come first: whatever the dropped build leaves out, its report has to be the same,
  // down to the stored ranges of each diagnostic.
  EXPECT_GT(expect_same_findings(a.value(), b.value(), uris), 0u);
  EXPECT_EQ(a.value().diagnostics, b.value().diagnostics);
  EXPECT_EQ(a.value().diagnostic_ranges, b.value().diagnostic_ranges);

  const auto& full = a.value().index();
  const auto& dropped = b.value().index();
  // The full index has to have rows in these tables, or the zeros expected of the other one would
  // prove nothing.
  EXPECT_GT(sysml_resolution::index::position_tables(full.documents, full.model).positions.size(), 0u);
  EXPECT_GT(full.identities->ordinal_count(), 0u);
  EXPECT_GT(full.reference_rows().row_count(), 0u);
  // The dropped tables are present but empty, so reading them gives no rows and is no error. A
  // caller that needs positions or reference rows cannot tell from the size alone that they were
  // left out.
  EXPECT_EQ(dropped.documents.positions.size(), 0u);
  EXPECT_EQ(dropped.documents.reference_segments.size(), 0u);
  EXPECT_EQ(dropped.identities->ordinal_count(), 0u);
  EXPECT_EQ(sysml_resolution::index::same_identity_chains(dropped.identities, dropped.model).size(), 0u);
  EXPECT_EQ(dropped.identities->sibling_ordinals.size(), 0u);
  EXPECT_EQ(sysml_resolution::index::identity_lengths(dropped.identities, dropped.model).size(), 0u);
  EXPECT_EQ(sysml_resolution::index::identity_lookup_size(dropped.identities, dropped.model), 0u);
  EXPECT_EQ(dropped.reference_rows().row_count(), 0u);
  EXPECT_EQ(dropped.implied_rows().by_target.row_count(), 0u);
  EXPECT_GT(full.implied_rows().by_target.row_count(), 0u);
  EXPECT_TRUE(dropped.bindings().records.empty());
  // What the checks and the report read stays.
  EXPECT_EQ(sysml_resolution::index::identity_ranks(dropped.identities),
            sysml_resolution::index::identity_ranks(full.identities));
  EXPECT_EQ(dropped.documents.name_ranges, full.documents.name_ranges);
  EXPECT_EQ(dropped.documents.uri_lookup.size(), full.documents.uri_lookup.size());
  // The stratum's own index is whole.
  const auto stratum = batch.builder->current_stratum();
  // The stratum was built during the batch build, but it may serve builds that follow, so the
  // setting must stop at the workspace's index.
  ASSERT_TRUE(stratum && stratum->seed.publication);
  const sysml_resolution::index::PublicationIndex& held = stratum->seed.publication->index();
  EXPECT_GT(sysml_resolution::index::position_tables(held.documents, held.model).positions.size(), 0u);
  EXPECT_GT(stratum->seed.publication->index().identities->ordinal_count(), 0u);
}

// The stratum built for a batch build (no trees kept, no contextual
// readings made) releases the library's trees as each is lowered and makes
// no readings of the library either; a later build through the same builder
// that keeps trees and makes readings is not handed that stratum: every
// document of that build has its tree, the library's readings are there,
// and the findings are the same.
TEST(PublicationBuild, AStratumForABatchBuildServesNoBuildThatReadsMore) {
  std::vector<SourceDocument> sources = small_library();
  // A library value read in a subtype's context.
  sources.push_back(document("file:///lib/Q.sysml",
                             "package Q { part def H { attribute h = 1; attribute g = h + 1; }\n"
                             "  part def K :> H { attribute :>> h = 4; } }",
                             SourceKind::StandardLibrary, 0));
  // B inherits v and redefines w, so v reads as 5 * 3 = 15 in B and 2 * 3 = 6 in A: a contextual
  // reading that belongs to the workspace, beside the library's own. Missing supplies the finding
  // compared at the end.
  sources.push_back(document("file:///w/a.sysml",
                             "package W { part def A { attribute w = 2; attribute v = w * 3; }\n"
                             "  part def B :> A { attribute :>> w = 5; } part b : B; part c : Missing; }"));
  // Both builds go through one builder, and the batch build runs first. With two builders, or the
  // other way round, there would be no lesser stratum in the way for the second build to be
  // handed.
  Builder b;
  b.retention.keep_syntax_trees = false;
  b.retention.make_contextual_readings = false;
  auto batch = build_through(b, sources);
  ASSERT_TRUE(batch.ok()) << failure_text(batch);
  // The library's texts and digest are the same as before; what has changed is what the build
  // reads. The digest alone therefore cannot decide whether a stratum fits.
  b.retention.keep_syntax_trees = true;
  b.retention.make_contextual_readings = true;
  auto editor = build_through(b, sources);
  ASSERT_TRUE(editor.ok()) << failure_text(editor);
  ASSERT_EQ(batch.value().parsed_documents.size(), editor.value().parsed_documents.size());
  // The loop covers the library's documents too, not just the workspace's. They are the ones that
  // would lack their trees if the second build stood on the first stratum.
  for (std::size_t d = 0; d < editor.value().parsed_documents.size(); ++d) {
    ASSERT_TRUE(batch.value().parsed_documents[d] && editor.value().parsed_documents[d]) << d;
    EXPECT_TRUE(batch.value().parsed_documents[d]->tree_released()) << d;
    EXPECT_FALSE(editor.value().parsed_documents[d]->tree_released()) << d;
    EXPECT_FALSE(editor.value().parsed_documents[d]->output().roots.empty()) << d;
  }
  // size() counts the library's readings along with the build's own, so zero means that the batch
  // stratum made none either.
  EXPECT_EQ(batch.value().index().contextual_map().size(), 0u);
  EXPECT_GT(editor.value().index().contextual_map().own_size(), 0u);
  // A total above the own size means that the library adds readings. In K, h is 4, so the
  // inherited g reads as 4 + 1 = 5, where H has 1 + 1 = 2.
  EXPECT_GT(editor.value().index().contextual_map().size(), editor.value().index().contextual_map().own_size());
  const auto findings = collect_document_diagnostics(editor.value(), "file:///w/a.sysml", false);
  EXPECT_FALSE(findings.empty());
  EXPECT_EQ(collect_document_diagnostics(batch.value(), "file:///w/a.sysml", false), findings);
}

// Only a stratum made for every need is handed out with its pass shares
// made. One made for a batch build serves that one build, which makes the
// shares it reads as it comes to them; the findings and outcomes
// are those of a build on a stratum that made them.
TEST(PublicationBuild, ABatchBuildsStratumLeavesItsSharesToIt) {
  // First builds the two kinds of stratum directly, to see their share counts before any build has
  // used them, then runs a whole build on each kind and compares the results.
  std::vector<pipeline::BuildSource> library_sources;
  for (const auto& d : small_library()) library_sources.push_back(pipeline::new_build_source(d));
  auto filled = library::build_publication_for_sources(library_sources, nullptr, nullptr, nullptr);
  // Both needs are false, as for a batch build. The call above leaves them at their default, which
  // fills the shares.
  auto unfilled = library::build_publication_for_sources(library_sources, nullptr, nullptr, nullptr, nullptr,
                                                         library::StratumNeeds{false, false});
  ASSERT_TRUE(filled.ok() && unfilled.ok());
  EXPECT_GT(filled.value().seed.pass_shares->share_count(), 0u);
  EXPECT_EQ(unfilled.value().seed.pass_shares->share_count(), 0u);

  std::vector<SourceDocument> sources = small_library();
  sources.push_back(document("file:///w/a.sysml",
                             "package W { part def A :> Parts::Part { attribute w = 2; }\n"
                             "  part def B :> A { attribute :>> w = 5; } part b : B; part c : Missing; }"));
  // Two builders, so that each build makes its own stratum and the batch build cannot be served by
  // the filled one.
  Builder editor;
  Builder batch;
  batch.retention.keep_syntax_trees = false;
  batch.retention.make_contextual_readings = false;
  auto on_filled = build_through(editor, sources);
  auto on_unfilled = build_through(batch, sources);
  ASSERT_TRUE(on_filled.ok() && on_unfilled.ok()) << failure_text(on_filled) << " " << failure_text(on_unfilled);
  // The count was 0 for a stratum fresh from the same needs, so these shares were made during the
  // build, which stores them in the stratum it stands on.
  EXPECT_GT(batch.builder->current_stratum()->seed.pass_shares->share_count(), 0u);
  // Outcomes and implied relationships are compared directly, because findings could agree by
  // chance while the resolution behind them differs.
  EXPECT_EQ(on_unfilled.value().index().resolution->outcomes, on_filled.value().index().resolution->outcomes);
  EXPECT_EQ(on_unfilled.value().index().resolution->implied_relationships,
            on_filled.value().index().resolution->implied_relationships);
  const auto findings = collect_document_diagnostics(on_filled.value(), "file:///w/a.sysml", false);
  EXPECT_FALSE(findings.empty());
  EXPECT_EQ(collect_document_diagnostics(on_unfilled.value(), "file:///w/a.sysml", false), findings);
}

// A library on its own makes a full publication: its documents come from the stratum, with no
// workspace document to join.
TEST(PublicationBuild, OnlyLibrarySourcesAndOnlyWorkspaceSources) {
  Builder b;
  auto library_only = build_semantic_publication(b.builder, small_library(), kNoBaseline);
  ASSERT_TRUE(library_only.ok());
  EXPECT_EQ(sysml_resolution::testing::document_uris(library_only.value()).size(), 2u);
  // The root identity of a library-only build covers the stratum's entries.
  std::vector<sysml_source::SourceManifestEntry> entries;
  // The entries are made here from the sources, not taken from the build, so the expected identity
  // is computed apart from the one it is compared with.
  for (const auto& d : small_library())
    entries.push_back(pipeline::manifest_entry_of_source(pipeline::new_build_source(d)));
  EXPECT_EQ(library_only.value().identity.source_root_identity,
            sysml_source::workspace_source_identity(sysml_source::group_source_manifest(entries)));
}

// A workspace whose imports keep alternating builds, marked incomplete.
TEST(PublicationBuild, AlternatingImportsMarkThePublicationIncomplete) {
  namespace completeness = sysml_resolution::publication::completeness;
  // The same packages are built with and without the imports, which shows that the flag comes from
  // the imports and not from the nesting of equal names.
  for (const bool alternating : {false, true}) {
    SCOPED_TRACE(alternating ? "alternating imports" : "no imports");
    Builder b;
    std::vector<SourceDocument> sources = small_library();
    // Root has A containing a B, and B containing an A. In S, importing A::* brings in A's B,
    // which changes what B names in the other import, and B::* does the same to A. The two answers
    // keep changing each other, so resolution does not settle.
    sources.push_back(document("file:///w/a.sysml",
                               std::string("package Root { package A { package B { } } package B { package A { } } "
                                           "package S { ") +
                                   (alternating ? "private import A::*; private import B::*; " : "") + "} }"));
    auto built = build_semantic_publication(b.builder, sources, kNoBaseline);
    ASSERT_TRUE(built.ok()) << failure_text(built);
    // Resolution that does not converge is no failure: the build succeeds and the flag tells a
    // reader that the result is incomplete.
    EXPECT_EQ((built.value().completeness_flags & completeness::kIncomplete) != 0, alternating);
  }
}

// Features declared by a subsetting or a redefinition alone: a subsetting
// gives its feature no name, so two of them in one body stay apart, and
// every reference to the inherited feature names it alone.
TEST(PublicationBuild, FeaturesDeclaredByTheirRelationshipsAloneCheckClean) {
  // Uses its own small library, which declares things, dataValues and Occurrence, since
  // small_library() has no bases for these kinds of feature.
  Builder b;
  std::vector<SourceDocument> sources = {
      document("file:///lib/Base.kerml", "package Base { classifier Anything; feature things; feature dataValues; }",
               SourceKind::StandardLibrary, 0),
      document("file:///lib/Occurrences.sysml", "package Occurrences { occurrence def Occurrence; }",
               SourceKind::StandardLibrary, 0)};
  sources.push_back(document("file:///w/t.sysml",
                             "package T {\n"
                             " occurrence def Q { ref x; ref y; }\n"
                             " occurrence def P :> Q { :> x; :> x; :>> y; attribute :>> x; subsets y; }\n"
                             "}\n"));
  auto built = build_semantic_publication(b.builder, sources, kNoBaseline);
  ASSERT_TRUE(built.ok()) << failure_text(built);
  // No finding is expected, so each one is reported with its code and place, which says more than
  // a wrong count would.
  for (const auto& d : collect_document_diagnostics(built.value(), "file:///w/t.sysml", false)) {
    ADD_FAILURE() << d.code << " at " << d.range.start_line << ":" << d.range.start_character << ": " << d.message;
  }
}

// The package index and the build share one authority, so a text parsed to select libraries is not
// parsed again to build them. This works because both go through the builder's syntax_authority();
// a separate parser would add two parses to the count.
TEST(PublicationBuild, LibrarySelectionParsesThroughTheAuthority) {
  Builder b;
  const auto library = small_library();
  const auto index = library_catalog::build_package_index(
      sysml_resolution::syntax::authority_document_parser(b.builder->syntax_authority()), library);
  ASSERT_EQ(index->documents.size(), 2u);
  EXPECT_EQ(*b.counting.parses, 2);
  std::vector<SourceDocument> sources = {document("file:///w/z.sysml", "part z : Parts::Part;")};
  // The index hands back the documents it was made from, and these go into the build as they are,
  // so their texts are the ones the authority already knows.
  for (const auto& entry : index->documents) sources.push_back(entry.document);
  ASSERT_TRUE(build_semantic_publication(b.builder, sources, kNoBaseline).ok());
  EXPECT_EQ(*b.counting.parses, 3);  // the library texts were parsed once, for the selection
}

// Several threads ask for the same library while none is cached. Whoever builds, the callers must
// end up with the one stratum in the cache, so that they share its data and later lookups agree
// with what they hold.
TEST(LibraryStratumCache, ConcurrentMissesCacheOneStratum) {
  Builder b;
  std::vector<pipeline::BuildSource> sources;
  for (const auto& d : small_library()) sources.push_back(pipeline::new_build_source(d));
  constexpr int kCallers = 4;
  // Sized before the threads start, so each thread writes its own element and needs no lock.
  // Growing the vector while they run would move the elements under them.
  std::vector<pipeline::SharedStratum> got(kCallers);
  // Holds the threads back until the four are running, so that their lookups are likely to
  // overlap. Without it the first could finish before the last starts, and the rest would just hit
  // the cache.
  std::latch start(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      start.arrive_and_wait();
      auto stratum = pipeline::build_library_stratum_cached(*b.builder, sources, nullptr);
      // A failed call leaves its element null, which then shows up as a mismatch with the cached
      // pointer after the join.
      if (stratum.ok()) got[i] = stratum.value();
    });
  }
  for (auto& t : callers) t.join();
  const auto cached = b.builder->cached_stratum(pipeline::library_sources_digest(sources));
  ASSERT_NE(cached, nullptr);
  for (const auto& stratum : got) EXPECT_EQ(stratum, cached);
  EXPECT_EQ(*b.counting.parses, 2);  // the authority parsed each text once
}

// Cancels once before the work starts and once in the middle of it. In both cases the call fails
// and the cache is left as it was.
TEST(LibraryStratumCache, CancellationKeepsTheCachedStratum) {
  Builder b;
  std::vector<pipeline::BuildSource> sources;
  for (const auto& d : small_library()) sources.push_back(pipeline::new_build_source(d));
  auto first = pipeline::build_library_stratum_cached(*b.builder, sources, nullptr);
  ASSERT_TRUE(first.ok());

  const auto token = pipeline::new_cancellation_token();
  pipeline::cancel_token(token);
  // The stratum for these sources is in the cache already, yet the call is refused: a cancelled
  // token is honoured even where the answer would cost nothing.
  auto refused = pipeline::build_library_stratum_cached(*b.builder, sources, token);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            (PublicationBuildFailure{pipeline::PublicationBuildStage::Cancelled, "LibrarySeed cancelled"}));

  // Cancelled while the new library builds: the old stratum stays cached.
  std::vector<pipeline::BuildSource> changed = sources;
  // The text has to be a new one, because the hook that cancels runs before a parse, and a text
  // the authority knows would not be parsed again.
  changed[0] = pipeline::new_build_source(
      document("file:///lib/Base.kerml", "package Base { classifier Thing; }", SourceKind::StandardLibrary, 0));
  // The hook below holds this token by reference, so the token has to exist before the hook is set
  // and during the build.
  const auto during = pipeline::new_cancellation_token();
  *b.counting.before_parse = [&](std::string_view) { pipeline::cancel_token(during); };
  auto cancelled = pipeline::build_library_stratum_cached(*b.builder, changed, during);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().stage, pipeline::PublicationBuildStage::Cancelled);
  // The message names the step that noticed the cancellation. The test leaves that step open and
  // fixes just the ending.
  EXPECT_TRUE(cancelled.error().message.ends_with(" cancelled")) << cancelled.error().message;
  EXPECT_EQ(b.builder->cached_stratum(pipeline::library_sources_digest(sources)), first.value());
}

// A request finds its library stratum by the digest of its library
// documents, which is kept for the lists seen last: after each change of
// one field that digest covers, and back again, the request stands on the
// stratum of exactly its documents.
TEST(LibraryStratumCache, ARequestStandsOnTheStratumOfItsLibraryAfterEachChange) {
  // One builder serves the cases in order, so each request meets the digests and strata left by
  // those before it. A digest remembered for the wrong list would show here as a stratum of
  // another library.
  Builder b;
  const std::vector<SourceDocument> base = small_library();
  struct Case {
    const char* name;
    std::function<void(std::vector<SourceDocument>&)> change;
  };
  // The change is applied to a fresh copy of the base list, not to the list of the case before.
  // The cases that change nothing therefore bring the first library back after an edit, which is
  // when a stale entry would be picked up.
  const std::vector<Case> cases = {
      {"the same list", [](auto&) {}},
      {"a text", [](auto& l) { l[1] = l[1].with_text("package Parts { part def Part; part def More; }"); }},
      {"the list before it", [](auto&) {}},
      {"a kind", [](auto& l) { l[0].kind = SourceKind::Library; }},
      {"a root slot", [](auto& l) { l[1].library_root_slot = 1; }},
      {"a relative path", [](auto& l) { l[1].library_relative_path = "sub/Parts.sysml"; }},
      {"a slot without its path", [](auto& l) { l[1].library_relative_path.reset(); }},
      {"a document fewer", [](auto& l) { l.pop_back(); }},
      {"a document more",
       [](auto& l) {
         l.push_back(document("file:///lib/Ports.sysml", "package Ports { port def P; }", SourceKind::StandardLibrary, 0));
       }},
      {"the first list again", [](auto&) {}},
  };
  for (const Case& c : cases) {
    std::vector<SourceDocument> library = base;
    c.change(library);
    std::vector<SourceDocument> sources = library;
    sources.push_back(document("file:///w/z.sysml", "part z : Parts::Part;"));
    auto request = prepare_publication_build_request(b.builder, sources, kNoBaseline, {}, nullptr);
    ASSERT_TRUE(request.ok()) << c.name << ": " << request.error().message;
    ASSERT_NE(request.value().library_stratum, nullptr) << c.name;
    // The expected stratum is found by a digest computed anew from this list, and pointers are
    // compared. This is the check that covers kind, slot and relative path, which the lines
    // compared below do not contain.
    EXPECT_EQ(request.value().library_stratum, b.builder->cached_stratum(library_digest(library))) << c.name;
    std::vector<std::string> held;
    // Looking up by digest could agree with itself and still be wrong, so the stratum's own
    // manifest is compared with the given documents as well, by URI and text digest.
    for (const auto& entry : pipeline::stratum_manifest(*request.value().library_stratum)) {
      held.push_back(entry.uri + " " + sysml_source::digest_hex(entry.digest));
    }
    std::vector<std::string> given;
    for (const auto& d : library) given.push_back(std::string(d.uri.as_str()) + " " + sysml_source::digest_hex(d.digest.bytes));
    // Both lists are sorted, since the question is which documents the stratum holds and not in
    // what order.
    std::sort(held.begin(), held.end());
    std::sort(given.begin(), given.end());
    EXPECT_EQ(held, given) << c.name;
  }
}

// The texts a request names are kept in order and once; those naming a
// document that is no workspace document (a library one of the stratum, an
// external one among the request's own sources) are its identity texts, a
// name that only begins like one is not.
TEST(PublicationBuild, RequestedTextsNamingLibraryDocumentsAreIdentityTexts) {
  Builder b;
  std::vector<SourceDocument> sources = small_library();
  sources.push_back(document("file:///w/z.sysml", "part z : Parts::Part;"));
  sources.push_back(document("file:///ext/e.sysml", "part e;", SourceKind::External));
  // Out of order, with Parts.sysml twice, one text that is the beginning of a library URI, and one
  // that names no document. Sorting and dropping the repeat turns the seven texts into six.
  const std::vector<std::string> asked = {"file:///w/z.sysml",     "file:///lib/Parts.sysml", "file:///lib/Base",
                                          "file:///lib/Base.kerml", "file:///lib/Parts.sysml", "file:///lib/None.sysml",
                                          "file:///ext/e.sysml"};
  auto request = prepare_publication_build_request(b.builder, sources, kNoBaseline, asked, nullptr);
  ASSERT_TRUE(request.ok()) << request.error().message;
  std::vector<std::string> sorted = asked;
  std::sort(sorted.begin(), sorted.end());
  // std::unique removes neighbours that are equal, so the list has to be sorted first for the two
  // Parts.sysml to meet.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  ASSERT_NE(request.value().requested_identities, nullptr);
  EXPECT_EQ(*request.value().requested_identities, sorted);
  EXPECT_EQ(request.value().identity.identity_texts,
            (std::vector<std::string>{"file:///ext/e.sysml", "file:///lib/Base.kerml", "file:///lib/Parts.sysml"}));
  // The same texts already in order give the same request.
  auto again = prepare_publication_build_request(b.builder, sources, kNoBaseline, sorted, nullptr);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().identity, request.value().identity);
}

// Says which fields separate one library from another in the cache. A field that the digest missed
// would let a changed library be served by an old stratum.
TEST(LibraryStratumDigest, CoversOrderKindLanguageAndLocation) {
  const auto a = pipeline::new_build_source(document("file:///l/a.sysml", "package A;", SourceKind::Library, 0));
  const auto c = pipeline::new_build_source(document("file:///l/c.sysml", "package C;", SourceKind::Library, 0));
  const std::vector<pipeline::BuildSource> base = {a, c};
  const auto digest = pipeline::library_sources_digest(base);
  // Each call works on its own copy of `base`, so a digest that differs can be put down to the one
  // change made in it.
  auto with = [&](auto change) {
    std::vector<pipeline::BuildSource> copy = base;
    change(copy);
    return pipeline::library_sources_digest(copy);
  };
  // Order counts, so code that looks a stratum up by this digest has to sort the sources in the
  // way the builder does first.
  EXPECT_NE(with([](auto& s) { std::swap(s[0], s[1]); }), digest);
  EXPECT_NE(with([](auto& s) { s[0].kind = SourceKind::StandardLibrary; }), digest);
  EXPECT_NE(with([](auto& s) { s[0].dialect = sysml_source::SourceLanguage::KerML; }), digest);
  EXPECT_NE(with([](auto& s) { s[0].library_root_slot = 1; }), digest);
  // A slot without a relative path counts as no location at all.
  EXPECT_EQ(with([](auto& s) { s[0].library_relative_path.reset(); }), with([](auto& s) {
              s[0].library_relative_path.reset();
              s[0].library_root_slot = 9;
            }));
  // The same fields as the documents' digest.
  EXPECT_EQ(digest,
            sysml_resolution::index::library_stratum_digest(std::vector<SourceDocument>{*a.document, *c.document}));
}

// Uses the stratum build directly, without the cache, to look at what a stratum records about its
// library: the manifest, the set of URIs and the seed that later builds are matched against.
TEST(LibraryStratum, SlotGroupsAndTheSeed) {
  // Slot 3 with slots 0 to 2 empty; the digest does not depend on the order
  // in which the sources come.
  std::vector<pipeline::BuildSource> sources = {
      pipeline::new_build_source(
          document("file:///l/b.sysml", "package B { part def P; part p : Q; }", SourceKind::Library, 3)),
      pipeline::new_build_source(document("file:///l/a.sysml", "package A;", SourceKind::Library, 3))};
  auto stratum = library::build_publication_for_sources(sources, nullptr, nullptr, nullptr);
  ASSERT_TRUE(stratum.ok());
  std::swap(sources[0], sources[1]);
  auto again = library::build_publication_for_sources(sources, nullptr, nullptr, nullptr);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(stratum.value().manifest.size(), 2u);
  // a.sysml is first although b.sysml was given first: the manifest is in URI order.
  EXPECT_EQ(stratum.value().manifest[0].uri, "file:///l/a.sysml");
  EXPECT_TRUE(library::string_set_contains(stratum.value(), "file:///l/a.sysml"));
  // The lookup compares bytes, so a different letter case in the path is a different URI.
  EXPECT_FALSE(library::string_set_contains(stratum.value(), "file:///L/a.sysml"));
  const auto& seed = stratum.value().seed;
  EXPECT_EQ(seed.root_names, (std::set<std::string, std::less<>>{"A", "B"}));
  // Only references the library leaves unresolved give first segments.
  const auto unsettled = std::count_if(seed.outcomes.begin(), seed.outcomes.end(),
                                       [](const auto& outcome) { return !outcome.is_resolved(); });
  // A bound and not an exact number, because several unresolved references may begin with the same
  // segment, and the set holds it once.
  EXPECT_LE(seed.unresolved_first_segments.size(), static_cast<std::size_t>(unsettled));
  // The packages A and B, the definition P and the part p make four elements.
  EXPECT_GT(seed.element_count, 3u);
  // The one reference, from p to Q, resolves to nothing in this library and is covered all the
  // same: the seed holds an outcome for it either way.
  EXPECT_EQ(seed.covered_references(), 1u);

  // No sources are no failure: the result is a stratum with nothing in it.
  auto none = library::build_publication_for_sources({}, nullptr, nullptr, nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().documents.empty() && none.value().manifest.empty() && none.value().source_uris.empty());
}

// A seed lets a build take over the library's outcomes by position, which is right only if the
// model begins with the same library and the workspace cannot change a name the library looked up.
// The cases break these conditions one at a time.
TEST(LibrarySeed, MatchesOnlyAModelThatExtendsTheLibrary) {
  using sysml_resolution::lower::ElementKind;
  using sysml_resolution::lower::ReferenceKind;
  using sysml_resolution::testing::TinyModel;
  // Document 0 is the library's and document 1 the workspace's. The elements become row 0, Lib,
  // row 1, P, and row 2, Work; the rows the seed counts have to come first.
  TinyModel tiny({{"file:///lib.sysml", 1}, {"file:///w.sysml", 0}});
  const auto lib = tiny.element(std::nullopt, "Lib");
  const auto part = tiny.element(lib, "P", ElementKind::PartDef);
  tiny.reference(part, ReferenceKind::Specialization, lib);
  tiny.element(std::nullopt, "Work", ElementKind::Package, 1);
  // Describes exactly the library part of the model: one reference, two elements, the root Lib,
  // and Missing as a name the library looked for in vain.
  library::LibraryStratumSummary seed;
  seed.outcomes.resize(1);
  seed.element_count = 2;
  seed.root_names = {"Lib"};
  seed.unresolved_first_segments = {"Missing"};
  EXPECT_TRUE(library::seed_matches_model(seed, tiny.freeze()));

  // Each change acts on a model or a seed that matched before it. Asking for 2 references where
  // there is 1, or 9 elements where there are 3, goes past the end; moving row 1 to document 1
  // puts P, the second of the two library elements, into the workspace.
  const struct Case {
    const char* what;
    std::function<void(TinyModel&, library::LibraryStratumSummary&)> change;
  } cases[] = {
      {"more covered references than the model has", [](auto&, auto& s) { s.outcomes.resize(2); }},
      {"more library elements than the model has", [](auto&, auto& s) { s.element_count = 9; }},
      {"a library element in a workspace document", [](auto& m, auto&) { m.row(1).document = 1; }},
      {"a covered reference held in a workspace document",
       [](auto& m, auto& s) {
         // With no library elements claimed, the check on elements cannot refuse the model first,
         // so the refusal has to come from the reference that P holds in document 1.
         s.element_count = 0;
         m.row(1).document = 1;
       }},
      {"a workspace root named like a library root",
       [](auto& m, auto&) { m.element(std::nullopt, "Lib", ElementKind::Package, 1); }},
      {"a workspace root named like an unresolved first segment",
       [](auto& m, auto&) { m.element(std::nullopt, "Missing", ElementKind::Package, 1); }},
      {"a root in a missing document", [](auto& m, auto&) { m.element(std::nullopt, "X", ElementKind::Package, 7); }},
  };
  for (const Case& c : cases) {
    // Model and seed are both copied, so a change does not reach the next case.
    TinyModel copy = tiny;
    library::LibraryStratumSummary s = seed;
    c.change(copy, s);
    EXPECT_FALSE(library::seed_matches_model(s, copy.freeze())) << c.what;
  }
  // The same name inside the library is no conflict.
  TinyModel inside = tiny;
  // The new root is in document 0, where the case above that was refused had document 1. It
  // becomes row 3, beyond the two elements the seed counts, and the model still matches.
  inside.element(std::nullopt, "Lib", ElementKind::Package, 0);
  EXPECT_TRUE(library::seed_matches_model(seed, inside.freeze()));
}

// ---------------------------------------------------------------------------
// The facade

TEST(PublicationFacade, NamesIdentitiesAndBadKeys) {
  // Builds a small workspace with a quoted name, an alias, an unnamed part and a name outside
  // ASCII, and reads it through the facade's functions, which take keys counted from 1.
  Builder b;
  const std::vector<SourceDocument> sources = {
      document("file:///w/a.sysml", "package P { part def 'A b'; alias Al for P; part; }\n"),
      document("file:///w/c.sysml", "package '\xC3\xA9t\xC3\xA9';\npackage 'Q r';\n")};
  auto built = build_semantic_publication(b.builder, sources, kNoBaseline);
  ASSERT_TRUE(built.ok()) << failure_text(built);
  const SemanticPublication& pub = built.value();
  const auto n = static_cast<std::uint32_t>(pub.model().tables.elements.size());
  ASSERT_GT(n, 3u);
  // With n elements the valid keys are 1 to n, so 0 and n + 1 are the nearest bad ones on each
  // side. UINT32_MAX would show a bounds check that adds to the key and wraps around.
  for (const std::uint32_t bad : {0u, n + 1, UINT32_MAX}) {
    EXPECT_FALSE(publication_element_label(pub, bad)) << bad;
    EXPECT_FALSE(publication_element_declared_name(pub, bad)) << bad;
    EXPECT_FALSE(publication_element_qualified_name(pub, bad)) << bad;
    EXPECT_FALSE(publication_element_identity(pub, bad)) << bad;
    EXPECT_FALSE(publication_element_effective_qualified_name(pub, bad)) << bad;
    EXPECT_FALSE(publication_element_built_qualified_name(pub, bad)) << bad;
    EXPECT_FALSE(publication_element_path_segment(pub, bad)) << bad;
    // Name texts have a pool of their own with its own size, so n + 1 might be a good key there.
    // That case is therefore replaced by the first key past the pool.
    EXPECT_FALSE(publication_name_text(pub, bad == n + 1 ? pub.model().texts.size() + 1 : bad)) << bad;
  }
  // Documents are counted from 1 as well: 1 is a.sysml, 0 is no document, and 3 is past the two
  // that were built.
  EXPECT_FALSE(publication_document_uri(pub, 0));
  EXPECT_EQ(publication_document_uri(pub, 1), "file:///w/a.sysml");
  EXPECT_FALSE(publication_document_uri(pub, 3));

  std::map<std::string, std::uint32_t> by_label;
  // Takes each element to its identity and back, so identities have to be unique in the
  // publication: two elements with one identity could not both return their own ordinal.
  for (std::uint32_t ordinal = 1; ordinal <= n; ++ordinal) {
    const auto identity = publication_element_identity(pub, ordinal);
    ASSERT_TRUE(identity);
    EXPECT_EQ(publication_find_element_by_identity(pub, *identity), ordinal);
    if (const auto label = publication_element_label(pub, ordinal)) by_label[std::string(*label)] = ordinal;
  }
  // An unknown identity gives 0, which is not a valid ordinal, so callers can test the result
  // without a second value.
  EXPECT_EQ(publication_find_element_by_identity(pub, "element/v1 no such"), 0u);

  // The label and the qualified name carry the plain name, "A b". The path segment puts it in
  // quotes, because a name with a space needs them to be written in a path.
  const std::uint32_t named = by_label.at("A b");
  EXPECT_EQ(publication_element_qualified_name(pub, named), "P::A b");
  EXPECT_EQ(publication_element_path_segment(pub, named), "'A b'");
  const std::uint32_t root = by_label.at("Q r");
  // The three forms differ for a root too: the built and the effective qualified name keep the
  // quotes, the plain one leaves them out. Texts of one form must not be looked up among those of
  // another.
  EXPECT_EQ(publication_element_built_qualified_name(pub, root), "'Q r'");
  EXPECT_EQ(publication_element_effective_qualified_name(pub, root), "'Q r'");
  EXPECT_EQ(publication_element_qualified_name(pub, root), "Q r");
  // An alias is named under its owner.
  EXPECT_EQ(publication_element_effective_qualified_name(pub, by_label.at("Al")), "P::Al");
  EXPECT_EQ(publication_element_declared_name(pub, by_label.at("\xC3\xA9t\xC3\xA9")), "\xC3\xA9t\xC3\xA9");
  // The unnamed part is labelled by its qualified name.
  const auto unnamed = std::find_if(by_label.begin(), by_label.end(), [&](const auto& entry) {
    return !publication_element_declared_name(pub, entry.second);
  });
  // The unnamed part has to be in the map for the comparison below; it got there because it has a
  // label although it has no declared name.
  ASSERT_NE(unnamed, by_label.end());
  EXPECT_EQ(publication_element_label(pub, unnamed->second), publication_element_qualified_name(pub, unnamed->second));

  // A URI that is not in the publication gives no findings but still the publication's flags, so
  // an empty result can be read together with whether the build was complete.
  const auto slice = publication_document_diagnostics(pub, "file:///w/none.sysml");
  EXPECT_TRUE(slice.diagnostics.empty());
  EXPECT_EQ(slice.completeness_flags, pub.completeness_flags);
  // The digest is taken from the identity alone. Two builds of the same request agree in it by
  // construction, which is why other tests also compare publication_digest_of.
  EXPECT_EQ(publication_digest(pub), sysml_resolution::publication::model_identity_digest(pub.identity));
}

// Changes a finished model by hand to reach a state the build did not produce: a name key that the
// text pool cannot answer. The facade has to treat the name as absent and not read past the pool.
TEST(PublicationFacade, NameCutInsideACharacterIsAbsent) {
  Builder b;
  const std::vector<SourceDocument> sources = {document("file:///w/a.sysml", "package '\xC3\xA9';\n")};
  auto built = build_semantic_publication(b.builder, sources, kNoBaseline);
  ASSERT_TRUE(built.ok());
  // Moved out of the outcome into a variable that is not const, because the row below is edited in
  // place.
  SemanticPublication pub = std::move(built).value();
  ASSERT_EQ(pub.model().tables.elements.size(), 1u);
  // A reference into the model's own table, so a change made through it is seen by the reads
  // through `pub`. The good name is read first, to show that the row was valid before the edit.
  auto& row = pub.index().model.tables.elements.edit(0);
  EXPECT_EQ(publication_element_declared_name(pub, 1), "\xC3\xA9");
  row.name = 57;  // past the pool
  EXPECT_FALSE(publication_element_declared_name(pub, 1));
  EXPECT_EQ(publication_element_label(pub, 1), "");  // a name the pool cannot give adds nothing to the path
}

// Checks two orderings on elements that share a name, both within one document and across two, so
// that the later criteria get to decide.
TEST(PublicationOrders, NamePositionsAndImportCandidates) {
  Builder b;
  const std::vector<SourceDocument> sources = {document("file:///w/b.sysml", "package A;\npart;\n"),
                                               document("file:///w/a.sysml", "package A;\npackage B;\npackage A;\n")};
  auto built = build_semantic_publication(b.builder, sources, kNoBaseline);
  ASSERT_TRUE(built.ok());
  const SemanticPublication& pub = built.value();
  const auto& model = pub.model();
  std::vector<sysml_resolution::lower::ElementIdx> elements(model.tables.elements.size());
  std::iota(elements.begin(), elements.end(), 0);
  // The elements start in reverse, and the sort is stable: a pair that the comparison leaves equal
  // would stay reversed and show up in the result. The expected list thus also tests that these
  // elements have a full order.
  std::reverse(elements.begin(), elements.end());
  std::stable_sort(elements.begin(), elements.end(),
                   [&](auto x, auto y) { return sysml_resolution::model::name_position_less(pub, x, y); });
  std::vector<std::string> seen;
  for (const auto e : elements) {
    const auto& row = model.tables.elements[e];
    // The state is asked first, since row.name is a key to a text just when the name is interned.
    // "-" stands for an element without one.
    const auto name = row.name_state == sysml_resolution::lower::NameState::Interned ? *model.texts.text(row.name)
                                                                                     : std::string_view("-");
    seen.push_back(std::string(name) + "@" + model.positions[row.document].identity.substr(8) + ":" +
                   std::to_string(row.span.line));
  }
  const std::vector<std::string> expected = {"-@w/b.sysml:2", "A@w/a.sysml:1", "A@w/a.sysml:3", "A@w/b.sysml:1",
                                             "B@w/a.sysml:2"};
  EXPECT_EQ(seen, expected);

  // Import candidates: workspace first, then no qualified name first, then
  // by name, then by ordinal.
  const auto ordinal_at = [&](std::string_view uri, std::uint32_t line) {
    for (sysml_resolution::lower::ElementIdx e = 0; e < model.tables.elements.size(); ++e) {
      const auto& row = model.tables.elements[e];
      if (model.positions[row.document].identity == uri && row.span.line == line) {
        return sysml_resolution::publication::ordinal_of_element(pub, e);
      }
    }
    // 0 is no valid ordinal, so a wrong URI or line in the test cannot pass for a real element.
    return 0u;
  };
  using sysml_resolution::model::ImportCandidate;
  // Its second member is 1 where the other three have 0, and this is compared before anything
  // else: first_a has the lowest ordinal of the four and still sorts last.
  const ImportCandidate first_a{ordinal_at("file:///w/a.sysml", 1), 1};
  const ImportCandidate second_a{ordinal_at("file:///w/a.sysml", 3), 0};  // not the first A of its document
  const ImportCandidate other_a{ordinal_at("file:///w/b.sysml", 1), 0};
  const ImportCandidate b_package{ordinal_at("file:///w/a.sysml", 2), 0};
  std::vector<ImportCandidate> candidates = {b_package, first_a, other_a, second_a};
  sysml_resolution::model::sort_import_candidates(pub, candidates);
  // Among the candidates with 0, the two named A come before B, and second_a comes before other_a.
  // first_a follows because of its 1.
  EXPECT_EQ(candidates, (std::vector<ImportCandidate>{second_a, other_a, b_package, first_a}));
  EXPECT_TRUE(sysml_resolution::model::import_candidate_less(pub, second_a, other_a));
  EXPECT_FALSE(sysml_resolution::model::import_candidate_less(pub, first_a, b_package));
  // Has the same second member and the same name as first_a, so nothing but the ordinal is left to
  // order the two.
  const ImportCandidate same_name{other_a.ordinal, 1};
  EXPECT_EQ(sysml_resolution::model::import_candidate_less(pub, first_a, same_name),
            first_a.ordinal < same_name.ordinal);
}

// ---------------------------------------------------------------------------
// Findings for clients

ClientDiagnostic client(std::string source, std::string code, std::uint32_t line, std::uint8_t severity = 0,
                        std::string message = "m") {
  // The range is one character wide at the start of `line`. The defaults give equal severity and
  // message, so two findings made here differ just in what the call spells out.
  ClientDiagnostic d;
  d.source = std::move(source);
  d.code = std::move(code);
  d.message = std::move(message);
  d.range = {line, 0, line, 1};
  d.severity = severity;
  return d;
}

// One document with a syntax error and one without, built together: the flag for parse errors
// belongs to the whole publication, while the findings belong to their document.
TEST(ClientDiagnostics, CollectFromAPublication) {
  Builder b;
  const std::vector<SourceDocument> sources = {document("file:///w/bad.sysml", "part def A {\n  part x\n}\n"),
                                               document("file:///w/good.sysml", "part def G; part g : G;")};
  auto built = build_semantic_publication(b.builder, sources, kNoBaseline);
  ASSERT_TRUE(built.ok());
  const auto& pub = built.value();
  EXPECT_TRUE(pub.completeness_flags & sysml_resolution::publication::completeness::kParseErrors);
  const auto all = collect_document_diagnostics(pub, "file:///w/bad.sysml", false);
  ASSERT_FALSE(all.empty());
  for (const auto& d : all) EXPECT_EQ(d.source, "sysml");
  EXPECT_EQ(all.front().severity, 0);
  EXPECT_GE(all.front().range.start_line, 1u);
  // With true, the call returns as many findings as the full list has with severity 0, so errors
  // are kept and warnings left out.
  EXPECT_EQ(
      collect_document_diagnostics(pub, "file:///w/bad.sysml", true).size(),
      static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& d) { return d.severity == 0; })));
  EXPECT_TRUE(collect_document_diagnostics(pub, "file:///w/good.sysml", false).empty());
  // A document the publication does not know gives an empty list, the same as a document without
  // findings.
  EXPECT_TRUE(collect_document_diagnostics(pub, "file:///w/other.sysml", false).empty());
}

TEST(ClientDiagnostics, DuplicatesAndShadowedUnresolvedNames) {
  // Dropping duplicates and hiding names that a parse error may have caused are separate steps.
  // The first is always done, the second when the flag asks for it.
  auto related = client("semantic", "unresolved_reference", 3);
  related.related.push_back({*sysml_source::Url::try_parse("file:///x"), {}, "Declared here."});
  const std::vector<ClientDiagnostic> input = {
      client("semantic", "unresolved_reference", 3),
      related,                                           // differs only in related: dropped
      client("sysml", "unresolved_reference", 3),        // differs only in source: dropped
      client("semantic", "unresolved_reference", 3, 1),  // another severity: kept
      client("semantic", "ambiguous_reference", 9),
      client("semantic", "unresolved_import_target", 10),
      client("semantic", "duplicate_member_name", 2),
      client("sysml", "missing_semicolon", 12),
      client("sysml", "parse_error", 10),
      client("sysml", "redundant_semicolon", 1, 1),  // a parse warning is no parse error
  };
  const auto kept = dedupe_client_diagnostics(input, false);
  // Two of the ten go: source and related places are not part of what makes a finding a duplicate,
  // while severity is.
  EXPECT_EQ(kept.size(), input.size() - 2);
  const auto suppressed = dedupe_client_diagnostics(input, true);
  std::vector<std::pair<std::string, std::uint32_t>> left;
  for (const auto& d : suppressed) left.emplace_back(d.code, d.range.start_line);
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {{"unresolved_import_target", 10},
                                                                       {"duplicate_member_name", 2},
                                                                       {"missing_semicolon", 12},
                                                                       {"parse_error", 10},
                                                                       {"redundant_semicolon", 1}};
  EXPECT_EQ(left, expected);
  // Without a parse error nothing is suppressed.
  const std::vector<ClientDiagnostic> model_only = {client("semantic", "unresolved_reference", 0)};
  EXPECT_EQ(dedupe_client_diagnostics(model_only, true).size(), 1u);
  EXPECT_EQ(print_diagnostic_severity(0), "Error");
  EXPECT_EQ(print_diagnostic_severity(2), "Information");
  // A number outside the known severities prints as an error, so that an unexpected value is not
  // shown as something milder.
  EXPECT_EQ(print_diagnostic_severity(9), "Error");
}

// Repeats interleaved with other findings: the first of each key stays,
// in the input's order, whatever comes between its repeats; severities
// printed alike ("Error" for 0 and 9) are one key. A long list with one
// repeat per finding keeps its first half in order.
TEST(ClientDiagnostics, RepeatsLeaveTheFirstOfEachKeyInOrder) {
  // The first of its key carries a related place that the repeats do not have, which makes it
  // possible to see below which of them was kept.
  auto first = client("semantic", "unresolved_reference", 4, 1);
  first.related.push_back({*sysml_source::Url::try_parse("file:///w/a.sysml"), {1, 0, 1, 1}, "first"});
  const std::vector<ClientDiagnostic> input = {
      first,
      client("semantic", "ambiguous_reference", 2, 1),
      client("sysml", "unresolved_reference", 4, 1),  // differs only in source: dropped
      client("semantic", "unresolved_reference", 4, 1, "other"),
      client("semantic", "ambiguous_reference", 2, 1),  // dropped
      client("semantic", "duplicate_member_name", 1, 0),
      client("semantic", "duplicate_member_name", 1, 9),  // printed "Error" too: dropped
      client("semantic", "unresolved_reference", 4, 1),  // dropped
  };
  const auto kept = dedupe_client_diagnostics(input, false);
  std::vector<std::pair<std::string, std::string>> left;
  for (const auto& d : kept) left.emplace_back(d.code, d.message);
  const std::vector<std::pair<std::string, std::string>> expected = {{"unresolved_reference", "m"},
                                                                     {"ambiguous_reference", "m"},
                                                                     {"unresolved_reference", "other"},
                                                                     {"duplicate_member_name", "m"}};
  EXPECT_EQ(left, expected);
  ASSERT_FALSE(kept.empty());
  // The finding is kept whole as it first came. The repeats differ from it in source or related
  // places, and nothing of theirs is merged in.
  EXPECT_EQ(kept.front().related, first.related);
  // Severities 0 and 9 print alike and share a key, so this one has to be the 0 that came first.
  EXPECT_EQ(kept[3].severity, 0);

  std::vector<ClientDiagnostic> many;
  for (std::uint32_t i = 0; i < 2'000; ++i) many.push_back(client("semantic", "unresolved_reference", i % 1'000, 1));
  const auto half = dedupe_client_diagnostics(many, false);
  ASSERT_EQ(half.size(), 1'000u);
  for (std::uint32_t i = 0; i < half.size(); ++i) EXPECT_EQ(half[i].range.start_line, i);
}

// The number of findings does not decide alone. Four parse errors without a sign of recovery are
// no cascade, while three findings are one when a recovered member is among them, or when they are
// suppressed cascades. Two errors are too little, and an empty list is no cascade.
TEST(ClientDiagnostics, CascadeLook) {
  const struct Case {
    std::vector<ClientDiagnostic> findings;
    bool expected;
  } cases[] = {
      {{client("sysml", "missing_semicolon", 0), client("sysml", "missing_semicolon", 1)}, false},
      {{client("sysml", "recovery_cascade_suppressed", 0, 1), client("sysml", "recovery_cascade_suppressed", 1, 1),
        client("sysml", "recovery_cascade_suppressed", 2, 1)},
       true},
      {{client("sysml", "missing_semicolon", 0), client("sysml", "parse_error", 1), client("sysml", "parse_error", 2),
        client("sysml", "parse_error", 3)},
       false},
      {{client("sysml", "recovered_member", 0, 1), client("sysml", "parse_error", 1),
        client("sysml", "parse_error", 2)},
       true},
      {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_findings_look_like_cascade(c.findings), c.expected);
}

}  // namespace
}  // namespace velmar::sysml_query
