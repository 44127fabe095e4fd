// Workspace builds on a library stratum that keeps its library frozen read
// the library's resolution rows in place and walk only the workspace. They
// must give exactly what the same build gives when every row is computed
// again (a stratum whose summary carries no library publication): the same
// outcomes, implied relationships, member tables (compared flat), inherited
// members of every element and findings, on real release folders.

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "release_corpus.hpp"
#include "../support/release_examples.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_resolution/library/stratum.hpp"
#include "velmar/sysml_resolution/pipeline/builder.hpp"
#include "velmar/sysml_resolution/pipeline/pipeline.hpp"
#include "velmar/sysml_resolution/publication/publication.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

namespace pipeline = sysml_resolution::pipeline;

// Every (element, name, members) the element inherits, whichever element
// represents it.
std::vector<std::tuple<std::uint32_t, std::uint32_t, std::vector<std::uint32_t>>> inherited_rows(
    const resolve::InheritanceTable& table, std::uint32_t first, std::uint32_t end) {
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::vector<std::uint32_t>>> rows;
  for (std::uint32_t e = first; e < table.representatives.size() && e < end; ++e) {
    const auto representative = table.representatives[e];
    if (!representative) continue;
    for (const resolve::ScopeEntry entry : table.members.entries(*representative)) {
      rows.emplace_back(e, entry.name, std::vector<std::uint32_t>(entry.members.begin(), entry.members.end()));
    }
  }
  return rows;
}

// The per-segment outcomes of the references from `first` on.
std::map<std::uint32_t, std::vector<resolve::ReferenceOutcome>> segments_from(
    const std::map<std::uint32_t, std::vector<resolve::ReferenceOutcome>>& all, std::uint32_t first) {
  return {all.lower_bound(first), all.end()};
}

// `library` is the frozen library's own record: a library reference's
// per-segment outcomes are the ones the library resolved it with (a full
// build looks its segments up again, after the library's own passes, and
// may find others than the library's outcome was settled with).
void expect_same_results(const resolve::ResolutionResults& frozen, const resolve::ResolutionResults& full,
                         const resolve::ResolutionResults& library) {
  EXPECT_EQ(frozen.non_converged, full.non_converged);
  EXPECT_TRUE(frozen.outcomes == full.outcomes) << "outcomes";
  EXPECT_EQ(frozen.candidates, full.candidates);
  EXPECT_TRUE(frozen.implied_relationships == full.implied_relationships) << "implied relationships";
  const auto first = static_cast<std::uint32_t>(library.outcomes.size());
  EXPECT_TRUE(segments_from(frozen.extra_outcomes, first) == segments_from(full.extra_outcomes, first))
      << "segment outcomes";
  EXPECT_TRUE(std::map(frozen.extra_outcomes.begin(), frozen.extra_outcomes.lower_bound(first)) ==
              library.extra_outcomes)
      << "the library's segment outcomes";
  EXPECT_EQ(frozen.alias_rewritten_rows, full.alias_rewritten_rows);
  EXPECT_TRUE(frozen.effective_names == full.effective_names) << "effective names";
  EXPECT_TRUE(frozen.membership == full.membership) << "membership";
  EXPECT_TRUE(frozen.pass_records == full.pass_records) << "pass records";
  EXPECT_TRUE(frozen.own_members.flattened() == full.own_members.flattened()) << "own members";
  EXPECT_TRUE(frozen.own_public_members.flattened() == full.own_public_members.flattened()) << "public members";
  EXPECT_TRUE(frozen.imported_members.flattened() == full.imported_members.flattened()) << "imported members";
  EXPECT_TRUE(frozen.imported_public_members.flattened() == full.imported_public_members.flattened())
      << "publicly imported members";
  // A library element inherits what the library's own record says (a full
  // build leaves out what the library's connector ends lend through their
  // chains, which the library resolved with its own references).
  const auto elements = static_cast<std::uint32_t>(library.inheritance.representatives.size());
  EXPECT_TRUE(inherited_rows(frozen.inheritance, elements, UINT32_MAX) ==
              inherited_rows(full.inheritance, elements, UINT32_MAX))
      << "inherited members";
  EXPECT_TRUE(inherited_rows(frozen.inheritance, 0, elements) == inherited_rows(library.inheritance, 0, elements))
      << "the library's inherited members";
}

std::vector<std::tuple<std::string, std::string, std::string>> findings_of(
    const publication::SemanticPublication& publication) {
  std::vector<std::tuple<std::string, std::string, std::string>> findings;
  for (const auto& finding : publication.diagnostics) {
    findings.emplace_back(finding.document_uri, std::string(diagnose::diagnostic_code_str(finding.code)),
                          finding.message);
  }
  return findings;
}

publication::SemanticPublication build_on(std::shared_ptr<const library::LibraryStratum> stratum,
                                          const std::vector<sysml_source::SourceDocument>& workspace,
                                          const pipeline::SharedPublicationBuilder& builder, bool parallel) {
  pipeline::PublicationBuildRequest request;
  for (const auto& document : workspace) request.sources.push_back(pipeline::new_build_source(document));
  request.library_stratum = std::move(stratum);
  request.syntax_authority = builder->syntax_authority();
  request.lowering_store = builder->lowering_store();
  request.parallel = parallel ? 1 : 0;
  auto built = pipeline::run_publication_pipeline(std::move(request));
  EXPECT_TRUE(built.ok());
  return built.ok() ? std::move(built.value().publication) : publication::SemanticPublication{};
}

TEST(FrozenLibrary, WorkspaceBuildsReadTheLibraryInPlaceAndMatchAFullBuild) {
  const auto release = ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<pipeline::BuildSource> library_sources;
  for (const auto& document : release.library) library_sources.push_back(pipeline::new_build_source(document));
  auto cached = pipeline::build_library_stratum_cached(*builder, library_sources, nullptr);
  ASSERT_TRUE(cached.ok());
  const pipeline::SharedStratum frozen = cached.value();
  ASSERT_NE(frozen->seed.library, nullptr);
  // The same stratum without its library publication: every row is
  // computed again.
  auto copy = std::make_shared<library::LibraryStratum>(*frozen);
  copy->seed.library = nullptr;
  copy->seed.memo = std::make_shared<resolve::LibraryMemo>();
  const std::shared_ptr<const library::LibraryStratum> full = copy;

  // Each folder of the sweep, and a few small workspaces of the shapes that
  // touch the library's rows: a root import, a package named after its
  // definition, types that specialize and redefine library members.
  std::map<std::string, std::vector<sysml_source::SourceDocument>> workspaces;
  for (const std::string_view folder : {std::string_view("kerml/src/examples/Simple Tests"),
                                        std::string_view("sysml/src/examples/Vehicle Example")}) {
    std::string encoded;
    for (const char c : folder) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    for (const auto& document : release.workspace) {
      if (document.uri.as_str().find("/" + encoded + "/") != std::string::npos) {
        workspaces[std::string(folder)].push_back(document);
      }
    }
  }
  const auto small = [](std::string_view name, std::string_view text) {
    return sysml_source::new_source_document(*sysml_source::Url::from_file_path("/tmp/frozen/" + std::string(name)),
                                             text, sysml_source::SourceKind::Workspace);
  };
  workspaces["one file"] = {small("one.sysml", "package P { part def A; part a : A; }\n")};
  workspaces["library members"] = {small("members.sysml", R"(package Q {
    private import ScalarValues::*;
    private import ISQ::*;
    part def Vehicle :> Parts::Part { attribute m : MassValue; attribute :>> mass; }
    part v : Vehicle { :>> m = 3 [SI::kg]; }
    action def A { in x : Real; }
    action a : A { in :>> x; }
    package D { public import E::*; part x : E; }
    package E { part def E; }
  })")};
  workspaces["root import"] = {small("root.sysml", "private import ScalarValues::*;\npart def T { attribute r : Real; }\n")};

  for (const auto& [name, workspace] : workspaces) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(workspace.empty());
    const auto on_frozen = build_on(frozen, workspace, builder, true);
    const auto on_full = build_on(full, workspace, builder, true);
    const resolve::ResolutionResults& library = frozen->seed.library->index.resolution;
    expect_same_results(on_frozen.index.resolution, on_full.index.resolution, library);
    EXPECT_EQ(findings_of(on_frozen), findings_of(on_full));
    // The library's tables under the build are the stratum's own.
    EXPECT_EQ(on_frozen.index.resolution.own_members.base().get(), &library.own_members);
    // One thread gives the same.
    if (workspace.size() == 1) {
      const auto one_thread = build_on(frozen, workspace, builder, false);
      expect_same_results(one_thread.index.resolution, on_frozen.index.resolution, library);
    }
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
