// A workspace build on a library stratum only reads it: the standard library
// of the release is built into a stratum by a publication builder (the way
// `velmar check` builds it), then workspace builds of several kinds run on
// that builder (a release folder, one small file, files with parse and
// name errors, a workspace that declares a library root name, builds on two
// threads at once, builds cancelled at each stage) and the digest of
// everything the stratum holds is the same after each of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lower_tables.hpp"
#include "release_corpus.hpp"
#include "stratum_digest.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "stratum/stratum.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_query {
namespace stratum_unchanged_test {

namespace fs = std::filesystem;
namespace pipeline = sysml_resolution::pipeline;
namespace testing_support = sysml_resolution::testing;
using sysml_source::SourceDocument;
using sysml_source::SourceKind;

SourceDocument workspace_document(std::string_view uri, std::string_view text) {
  auto parsed = sysml_source::Url::try_parse(uri);
  EXPECT_TRUE(parsed.has_value()) << uri;
  return sysml_source::new_source_document(*parsed, text, SourceKind::Workspace);
}

std::vector<SourceDocument> folder_documents(const fs::path& folder) {
  std::vector<fs::path> files;
  if (fs::is_directory(folder)) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".sysml") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<SourceDocument> documents;
  for (const auto& file : files) {
    auto read = sysml_source::read_source_document(file, SourceKind::Workspace);
    EXPECT_TRUE(read.has_value()) << file;
    if (read) documents.push_back(std::move(read).value());
  }
  return documents;
}

// The release's standard library held by a builder, as a command holds it
// before its workspace build.
struct HeldStratum {
  std::vector<SourceDocument> library;
  SharedPublicationBuilder builder;
  pipeline::SharedStratum stratum;
  sysml_source::Digest32 library_digest{};
};

const HeldStratum& held_stratum() {
  static const HeldStratum held = [] {
    HeldStratum h;
    h.library = testing_support::ReleaseSources::load().library;
    if (h.library.empty()) return h;
    h.builder = pipeline::new_publication_builder(sysml_resolution::syntax::new_shared_syntax_authority());
    std::vector<BuildSource> sources;
    for (const auto& document : h.library) sources.push_back(pipeline::new_build_source(document));
    std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.uri < b.uri; });
    h.library_digest = pipeline::library_sources_digest(sources);
    auto built = pipeline::build_library_stratum_cached(*h.builder, sources, nullptr);
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().debug_string());
    if (built.ok()) h.stratum = std::move(built).value();
    return h;
  }();
  return held;
}

// The library followed by `workspace`, as a command hands its sources over.
std::vector<SourceDocument> with_library(const HeldStratum& held, const std::vector<SourceDocument>& workspace) {
  std::vector<SourceDocument> all = held.library;
  all.insert(all.end(), workspace.begin(), workspace.end());
  return all;
}

std::vector<std::string> uris_of(const std::vector<SourceDocument>& documents) {
  std::vector<std::string> uris;
  for (const auto& document : documents) uris.push_back(document.uri.as_str());
  return uris;
}

// A build of `workspace` on the held builder as `velmar check` runs it
// (option 0: the standard library is available; the workspace URIs are the
// requested identities). Checks that it was built on the held stratum: the
// library's documents come first and its elements keep their positions.
// Counts the build's error findings into `errors` when given.
void build_on_stratum(const HeldStratum& held, const std::vector<SourceDocument>& workspace,
                      std::size_t* errors = nullptr) {
  auto built = build_semantic_publication(held.builder, with_library(held, workspace), LibraryBaseline::Admitted,
                                          uris_of(workspace));
  ASSERT_TRUE(built.ok()) << built.error().debug_string();
  const auto& model = built.value().model();
  const auto& library = held.stratum->seed.publication->model();
  ASSERT_GE(model.positions.size(), held.stratum->documents.size());
  for (std::size_t d = 0; d < held.stratum->documents.size(); ++d) {
    ASSERT_EQ(model.positions[d].identity, held.stratum->documents[d].uri) << d;
  }
  ASSERT_GE(model.tables.elements.size(), held.stratum->seed.element_count);
  ASSERT_EQ(library.tables.elements.size(), held.stratum->seed.element_count);
  // The build reads the library's lowered rows and pools in place.
  EXPECT_EQ(testing_support::shares_library_rows(model, library), std::nullopt);
  for (std::uint32_t e = 0; e < held.stratum->seed.element_count; ++e) {
    const auto& row = model.tables.elements[e];
    const auto& original = library.tables.elements[e];
    ASSERT_TRUE(row.kind == original.kind && row.owner == original.owner && row.document == original.document &&
                row.span.offset == original.span.offset && row.name_state == original.name_state &&
                model.texts.text(row.name) == library.texts.text(original.name))
        << "library element " << e << " moved in the workspace build";
  }
  if (errors != nullptr) {
    *errors = static_cast<std::size_t>(std::count_if(built.value().diagnostics.begin(),
                                                     built.value().diagnostics.end(),
                                                     [](const auto& finding) { return finding.severity == 0; }));
  }
}

// A build of `workspace` on the held stratum whose token is cancelled when
// the build reaches `stage`.
void cancelled_build(const HeldStratum& held, const std::vector<SourceDocument>& workspace,
                     pipeline::PipelineStage stage) {
  std::vector<BuildSource> sources;
  for (const auto& document : workspace) sources.push_back(pipeline::new_build_source(document));
  auto formed = request_identity_with_library(std::move(sources), true, pipeline::kWorkspaceBuildTag, held.stratum);
  ASSERT_TRUE(formed.ok());
  PublicationBuildRequest request = fill_build_request(std::move(formed).value(), uris_of(workspace));
  request.identity.library_baseline = pipeline::LibraryBaseline::Admitted;
  request.library_baseline = pipeline::LibraryBaseline::Admitted;
  auto token = std::make_shared<const sysml_resolution::index::CancellationToken>();
  request = std::move(request)
                .with_syntax_authority(held.builder->syntax_authority())
                .with_lowering_store(held.builder->lowering_store())
                .with_cancellation(token);
  request.on_checkpoint = [token, stage](pipeline::PipelineStage reached) {
    if (reached == stage) token->cancel();
  };
  const auto built = pipeline::run_publication_build(std::move(request));
  ASSERT_FALSE(built.ok()) << "not cancelled at " << pipeline::pipeline_stage_name(stage);
  EXPECT_EQ(built.error().stage, pipeline::PublicationBuildStage::Cancelled) << built.error().debug_string();
}

const std::vector<SourceDocument>& vehicle_example() {
  static const auto documents =
      folder_documents(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example");
  return documents;
}

struct WorkspaceCase {
  std::string name;
  std::function<void(const HeldStratum&)> run;
};

std::vector<WorkspaceCase> workspace_cases() {
  const auto one_file = [] {
    return std::vector<SourceDocument>{
        workspace_document("file:///ws/P.sysml", "package P { part def A; part a : A; }")};
  };
  const auto with_errors = [] {
    return std::vector<SourceDocument>{
        workspace_document("file:///ws/Q.sysml",
                           "package Q {\n  part x : Missing;\n  part y : ScalarValues::NoSuchType;\n"
                           "  import NoSuchPackage::*;\n  part def D :> ISQ::mass;\n  part def }\n"),
        workspace_document("file:///ws/R.sysml", "package R { part def D; part def D; part z : Q::D")};
  };
  std::vector<WorkspaceCase> cases;
  cases.push_back({"Vehicle Example", [](const HeldStratum& h) { build_on_stratum(h, vehicle_example()); }});
  cases.push_back({"one file", [=](const HeldStratum& h) { build_on_stratum(h, one_file()); }});
  cases.push_back({"parse and name errors", [=](const HeldStratum& h) {
                     std::size_t errors = 0;
                     build_on_stratum(h, with_errors(), &errors);
                     EXPECT_GE(errors, 4u);
                   }});
  // Library features redefined and library types specialized from the
  // workspace: the library's inherited members are read from the other side.
  cases.push_back({"library types specialized", [](const HeldStratum& h) {
                     build_on_stratum(
                         h, {workspace_document(
                                "file:///ws/S.sysml",
                                "package S {\n  private import ISQ::*;\n  private import SI::*;\n"
                                "  part def V :> Parts::Part { attribute m :> mass = 3 [kg]; }\n"
                                "  part v : V { attribute redefines m = 4 [kg]; }\n"
                                "  action def Go :> Actions::Action { in x : ScalarValues::Real; }\n"
                                "  state def St { entry; then s1; state s1; }\n}\n")});
                   }});
  // A root package named like a library root: the build cannot reuse the
  // seed and analyses the library again on its own.
  cases.push_back({"library root name declared", [](const HeldStratum& h) {
                     build_on_stratum(h, {workspace_document("file:///ws/SV.sysml",
                                                             "package ScalarValues { attribute def Extra; }")});
                   }});
  cases.push_back({"two builds at once", [=](const HeldStratum& h) {
                     std::thread other([&] { build_on_stratum(h, with_errors()); });
                     build_on_stratum(h, one_file());
                     other.join();
                   }});
  // Cancelled before anything is resolved, after resolution, and after the
  // publication index.
  for (const auto stage : {pipeline::PipelineStage::Lowering, pipeline::PipelineStage::Resolution,
                           pipeline::PipelineStage::Evaluation, pipeline::PipelineStage::Diagnostics}) {
    cases.push_back({"cancelled at " + std::string(pipeline::pipeline_stage_name(stage)),
                     [=](const HeldStratum& h) { cancelled_build(h, one_file(), stage); }});
  }
  return cases;
}

TEST(StratumUnchanged, WorkspaceBuildsLeaveEveryLibraryTable) {
  const HeldStratum& held = held_stratum();
  if (held.library.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_NE(held.stratum, nullptr);
  ASSERT_NE(held.stratum->seed.publication, nullptr);
  ASSERT_FALSE(vehicle_example().empty());
  const testing_support::StratumDigest before = testing_support::stratum_digest(*held.stratum);
  for (const WorkspaceCase& c : workspace_cases()) {
    SCOPED_TRACE(c.name);
    c.run(held);
    EXPECT_EQ(held.builder->cached_stratum(held.library_digest), held.stratum);
    EXPECT_EQ(testing_support::stratum_digest(*held.stratum), before);
  }
}

// The digest sees a change in each part it covers, and only there (a copy
// of the library's publication changed in one place at a time).
TEST(StratumUnchanged, DigestNamesTheChangedPart) {
  const HeldStratum& held = held_stratum();
  if (held.library.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  ASSERT_NE(held.stratum, nullptr);
  using Publication = sysml_resolution::publication::SemanticPublication;
  struct Change {
    std::string part;
    std::function<void(Publication&, sysml_resolution::library::LibraryStratumSummary&)> apply;
  };
  const auto first_resolved = [](const std::vector<sysml_resolution::resolve::ReferenceOutcome>& outcomes) {
    return static_cast<std::size_t>(std::find_if(outcomes.begin(), outcomes.end(),
                                                 [](const auto& o) { return o.is_resolved(); }) -
                                    outcomes.begin());
  };
  const std::vector<Change> changes = {
      {"seed.outcomes", [&](Publication&, auto& seed) { ++seed.outcomes[first_resolved(seed.outcomes)].target; }},
      {"seed.implied_relationships", [](Publication&, auto& seed) { seed.implied_relationships.pop_back(); }},
      {"seed.names", [](Publication&, auto& seed) { seed.root_names.insert("NotALibraryRoot"); }},
      {"library.model.tables",
       [](Publication& p, auto&) {
         auto& elements = p.index().model.tables.elements;
         ++elements.edit(elements.size() - 1).span.offset;
       }},
      {"library.resolution.outcomes",
       [&](Publication& p, auto&) {
         auto& outcomes = p.index().resolution.edit().outcomes;
         ++outcomes[first_resolved(outcomes)].target;
       }},
      {"library.resolution.inheritance",
       [](Publication& p, auto&) {
         auto& representatives = p.index().resolution.edit().inheritance.representatives;
         const auto held_one = std::find_if(representatives.begin(), representatives.end(),
                                            [](const auto& r) { return r.has_value(); });
         ASSERT_NE(held_one, representatives.end());
         held_one->reset();
       }},
      {"library.type_index", [](Publication& p, auto&) { p.index().type_index.edit().anything.reset(); }},
      {"library.resolution.names",
       [](Publication& p, auto&) { auto& membership = p.index().resolution.edit().membership;
         membership.edit(membership.size() - 1).visibility ^= 1; }},
      {"library.diagnostics",
       [](Publication& p, auto&) {
         p.diagnostics.push_back({});
       }},
  };
  const auto reference = testing_support::summary_digest(held.stratum->seed);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.part);
    auto library = std::make_shared<Publication>(*held.stratum->seed.publication);
    sysml_resolution::library::LibraryStratumSummary seed = held.stratum->seed;
    change.apply(*library, seed);
    seed.hold_publication(library);
    auto changed = testing_support::summary_digest(seed);
    ASSERT_EQ(changed.size(), reference.size());
    for (const auto& [part, value] : reference) {
      if (part == change.part) {
        EXPECT_NE(changed[part], value);
      } else {
        EXPECT_EQ(changed[part], value) << part;
      }
    }
  }
}

}  // namespace stratum_unchanged_test
}  // namespace velmar::sysml_query
