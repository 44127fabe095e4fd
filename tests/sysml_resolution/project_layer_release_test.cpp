// A build on a project layer (a session's unchanged documents frozen over
// the library) gives every document the findings a build of all documents
// gives. Proof on the release: in each folder, a document is taken as the
// one being edited; the documents that read it are left out of the layer as
// a session leaves them out; the layer is made of the rest; then the edited
// document, as it is and as a keystroke leaves it, is built on the layer and
// compared with the build of every document. A keystroke that gives it a
// root name of the layer's is not put on the layer. Which documents read
// which is shown on a small workspace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "../support/release_examples.hpp"
#include "release_corpus.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution {
namespace {

namespace fs = std::filesystem;
using publication::SemanticPublication;
using sysml_source::SourceDocument;

SemanticPublication build_all(const pipeline::SharedPublicationBuilder& builder,
                              const std::vector<SourceDocument>& sources) {
  auto built = sysml_query::build_semantic_publication(builder, sources, pipeline::LibraryBaseline::Admitted);
  if (!built.ok()) throw std::runtime_error("build: " + built.error().debug_string());
  return std::move(built).value();
}

std::vector<SourceDocument> with_text(std::vector<SourceDocument> sources, const std::string& uri,
                                      const std::string& text) {
  for (SourceDocument& source : sources) {
    if (source.uri.as_str() == uri) source = source.with_text(text);
  }
  return sources;
}

// The request of `sources` put on `layer`, when the layer serves it.
std::optional<pipeline::PublicationBuildRequest> on_layer(const pipeline::SharedPublicationBuilder& builder,
                                                          const std::vector<SourceDocument>& sources,
                                                          const pipeline::SharedStratum& layer) {
  auto request = sysml_query::prepare_publication_build_request(builder, sources, pipeline::LibraryBaseline::Admitted, {}, nullptr);
  if (!request.ok()) throw std::runtime_error("request: " + request.error().debug_string());
  if (!pipeline::place_on_project_layer(request.value(), layer)) return std::nullopt;
  return std::move(request).value();
}

// Every document of `workspace` taken in turn as the edited one (the first
// one whose layer is not empty in the quick sweep).
std::size_t sweep_folder(const pipeline::SharedPublicationBuilder& builder, const std::vector<SourceDocument>& library,
                         const std::vector<SourceDocument>& workspace) {
  std::vector<SourceDocument> sources = library;
  sources.insert(sources.end(), workspace.begin(), workspace.end());
  const SemanticPublication all = build_all(builder, sources);
  std::size_t layers = 0;
  for (const SourceDocument& edited : workspace) {
    if (layers > 0 && !::velmar::testing::all_release_folders()) break;
    const std::string uri = edited.uri.as_str();
    SCOPED_TRACE(uri);
    const std::vector<std::string> changed{uri};
    const std::vector<std::string> reading = sysml_query::documents_reading(all, changed);
    EXPECT_TRUE(std::binary_search(reading.begin(), reading.end(), uri));
    std::vector<std::string> held;
    for (const SourceDocument& document : workspace) {
      if (!std::binary_search(reading.begin(), reading.end(), document.uri.as_str())) {
        held.push_back(document.uri.as_str());
      }
    }
    if (held.empty()) continue;
    ++layers;
    auto layer = sysml_query::build_project_layer(builder, sources, held, pipeline::LibraryBaseline::Admitted, nullptr);
    EXPECT_TRUE(layer.ok()) << layer.error().debug_string();
    if (!layer.ok()) continue;
    EXPECT_TRUE(pipeline::is_project_layer(*layer.value()));
    EXPECT_EQ(pipeline::project_layer_documents(*layer.value()), held);

    // The edited document as it is, with a character taken out of its
    // middle (a name or a keyword broken), and with a package of its own
    // added at its end.
    const std::string text(edited.text());
    const std::string broken = text.substr(0, text.size() / 2) + text.substr(std::min(text.size(), text.size() / 2 + 1));
    const std::string grown = text + "\npackage LayerProbe { part def Probe; part probe : Probe; }\n";
    for (const std::string* version : {&text, &broken, &grown}) {
      const std::vector<SourceDocument> now = with_text(sources, uri, *version);
      auto request = on_layer(builder, now, layer.value());
      EXPECT_TRUE(request.has_value()) << "the layer does not serve the edited sources";
      if (!request) continue;
      auto built = pipeline::run_publication_build(std::move(*request));
      EXPECT_TRUE(built.ok()) << built.error().debug_string();
      if (!built.ok()) continue;
      const SemanticPublication expected = build_all(builder, now);
      const auto difference = sysml_query::publication_findings_difference(built.value(), expected);
      EXPECT_FALSE(difference.has_value()) << *difference;
    }

    // A root name of one of the layer's documents: the layer does not serve.
    // The first word after "package " in its text names its root package.
    std::string clash;
    for (const SourceDocument& document : workspace) {
      if (document.uri.as_str() != held.front()) continue;
      const std::string held_text(document.text());
      const std::size_t at = held_text.find("package ");
      if (at == std::string::npos) continue;
      std::size_t end = at + 8;
      while (end < held_text.size() &&
             (std::isalnum(static_cast<unsigned char>(held_text[end])) != 0 || held_text[end] == '_')) {
        ++end;
      }
      clash = held_text.substr(at + 8, end - at - 8);
    }
    if (!clash.empty()) {
      const std::vector<SourceDocument> now = with_text(sources, uri, text + "\npackage " + clash + ";\n");
      EXPECT_FALSE(on_layer(builder, now, layer.value()).has_value()) << clash;
    }
  }
  return layers;
}

TEST(ProjectLayerRelease, EditedDocumentsOnTheLayerOfTheOthersGiveTheFullFindings) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const fs::path root(VELMAR_SYSML_RELEASE_DIR);
  std::size_t layers = 0;
  for (const fs::path& folder : ::velmar::testing::release_example_folders(root)) {
    const std::string relative = fs::relative(folder, root).generic_string();
    if (!::velmar::testing::all_release_folders() && relative != "sysml/src/examples/Vehicle Example" &&
        relative != "sysml/src/examples/Interaction Sequencing Examples") {
      continue;
    }
    SCOPED_TRACE(relative);
    std::vector<SourceDocument> workspace;
    // Documents carry the URI of their canonical path (the release may be
    // reached through a link, as in a fresh clone beside a linked folder).
    // A folder's URI ends in "/".
    std::string prefix = sysml_source::path_to_file_uri(folder)->as_str();
    if (!prefix.ends_with('/')) prefix += '/';
    for (const SourceDocument& document : release.workspace) {
      if (document.uri.as_str().starts_with(prefix)) workspace.push_back(document);
    }
    if (workspace.size() < 2) continue;
    layers += sweep_folder(builder, release.library, workspace);
  }
  // One layer in each folder of the quick sweep at least.
  EXPECT_GE(layers, 2U);
}

// Which documents read which: a package and the document importing it, a
// document declaring the same root name, a reference that did not resolve
// to a root name declared elsewhere, and a document that reads nothing.
TEST(ProjectLayer, DocumentsReadingAChangedOne) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const auto document = [](const std::string& name, const std::string& text) {
    return sysml_source::new_source_document(*sysml_source::Url::try_parse("file:///layer/" + name), text,
                                             sysml_source::SourceKind::Workspace);
  };
  std::vector<SourceDocument> sources = release.library;
  sources.push_back(document("a.sysml", "package A { part def Engine; }\n"));
  sources.push_back(document("b.sysml", "package B { private import A::*; part e : Engine; }\n"));
  sources.push_back(document("c.sysml", "package C { part def Wheel; }\n"));
  sources.push_back(document("d.sysml", "package A { part def Other; }\n"));
  sources.push_back(document("e.sysml", "package E { part w : C::Wheel; }\n"));
  sources.push_back(document("f.sysml", "package F { part g : G::Thing; }\n"));
  const SemanticPublication all = build_all(builder, sources);
  const auto reading = [&](const std::string& name) {
    const std::vector<std::string> changed{"file:///layer/" + name};
    std::vector<std::string> names;
    for (const std::string& uri : sysml_query::documents_reading(all, changed)) {
      names.push_back(uri.substr(std::string("file:///layer/").size()));
    }
    return names;
  };
  // A is declared twice (a.sysml, d.sysml); b.sysml imports it.
  EXPECT_EQ(reading("a.sysml"), (std::vector<std::string>{"a.sysml", "b.sysml", "d.sysml"}));
  EXPECT_EQ(reading("b.sysml"), (std::vector<std::string>{"b.sysml"}));
  EXPECT_EQ(reading("c.sysml"), (std::vector<std::string>{"c.sysml", "e.sysml"}));
  EXPECT_EQ(reading("f.sysml"), (std::vector<std::string>{"f.sysml"}));
  // A library document is never listed, nor read.
  EXPECT_EQ(reading("none.sysml"), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmar::sysml_resolution
