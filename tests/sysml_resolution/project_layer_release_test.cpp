// A build on a project layer (a session's unchanged documents frozen over
// the library) gives every document the findings a build of all documents
// gives. Proof on the release: in each folder, a document is taken as the
// one being edited; the documents that read it are left out of the layer as
// a session leaves them out; the layer is made of the rest; then the edited
// document, as it is and as a keystroke leaves it, is built on the layer and
// compared with the build of every document. A keystroke that gives it a
// root name of the layer's is not put on the layer. Which documents read
// which is shown on a small workspace. The same rules taken between the
// root elements of one document (the layer one level down): the root
// elements outside the readers of a changed one keep their findings when
// the changed one and its readers are taken out of the text, and a
// keystroke inside the changed one moves the publication of what is left.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../support/release_examples.hpp"
#include "lower/store.hpp"
#include "publication_index/publication_index.hpp"
#include "release_corpus.hpp"
#include "velmar/sysml_query/client_diagnostics.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/pipeline/layout_edit.hpp"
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

// The workspace documents not in `reading` (sorted: those that read the
// edited document): the ones a layer under the edit holds.
std::vector<std::string> held_off(const std::vector<SourceDocument>& workspace, const std::vector<std::string>& reading) {
  std::vector<std::string> held;
  for (const SourceDocument& document : workspace) {
    if (!std::binary_search(reading.begin(), reading.end(), document.uri.as_str())) {
      held.push_back(document.uri.as_str());
    }
  }
  return held;
}

// What a build reads of a request's sources, in order.
std::vector<std::string> source_rows(const pipeline::PublicationBuildRequest& request) {
  std::vector<std::string> rows;
  for (const pipeline::BuildSource& source : request.sources) {
    const auto entry = pipeline::manifest_entry_of_source(source);
    rows.push_back(entry.uri + " " + sysml_source::digest_hex(entry.digest) + " " + std::to_string(entry.kind) + " " +
                   std::to_string(entry.language) + " " + std::to_string(entry.content_length) + " " +
                   std::to_string(entry.library_root_slot.value_or(0)) + " " +
                   entry.library_relative_path.value_or(std::string()));
  }
  return rows;
}

// The request placed on `layer` and made again without it is the request
// prepared from the sources: the same sources in the same order, the same
// stratum, identity and requested texts.
void expect_made_again_without_layer(const pipeline::SharedPublicationBuilder& builder,
                                     const std::vector<SourceDocument>& sources, const pipeline::SharedStratum& layer) {
  auto prepared = sysml_query::prepare_publication_build_request(
      builder, sources, pipeline::LibraryBaseline::Admitted, {sources.back().uri.as_str()}, nullptr);
  ASSERT_TRUE(prepared.ok()) << prepared.error().debug_string();
  const pipeline::PublicationBuildRequest whole = prepared.value();
  pipeline::PublicationBuildRequest placed = std::move(prepared).value();
  std::vector<pipeline::BuildSource> taken;
  ASSERT_TRUE(pipeline::place_on_project_layer(placed, layer, &taken));
  EXPECT_EQ(placed.sources.size() + taken.size(), whole.sources.size());
  EXPECT_EQ(placed.library_stratum, layer);
  const pipeline::PublicationBuildRequest again =
      pipeline::request_without_layer(placed, std::move(taken), whole.library_stratum);
  EXPECT_EQ(source_rows(again), source_rows(whole));
  EXPECT_EQ(again.library_stratum, whole.library_stratum);
  EXPECT_EQ(again.identity, whole.identity);
  EXPECT_EQ(again.requested_identities, whole.requested_identities);
  EXPECT_EQ(again.check_scope_entries, whole.check_scope_entries);
  EXPECT_EQ(again.retention, whole.retention);
}

// The tables a build on the layer reads in place from the layer's (and its
// library's) or makes on first use are those of the build of everything:
// the value evaluations and the evaluated values (the layers' rows shared,
// the build's after them), the element flags, each element's first evaluated value, the
// evaluation records of the type tables, the typings' first memberships
// and feature members, the unit sites and their ranges, the unit types
// and measurement references, the identities' ranks and order, the element
// tables by owner and element, and the reference rows and the bindings,
// made by this first reader over both layers. Their rows
// are by element, so they are compared where both builds number the
// elements alike: the documents in the same order (the layer's documents
// lead a build on it, and a build of everything orders them by URI); false
// where they do not.
bool expect_layered_tables_of_the_full_build(const SemanticPublication& built, const SemanticPublication& expected) {
  const index::PublicationIndex& a = built.index();
  const index::PublicationIndex& b = expected.index();
  if (a.model.positions.size() != b.model.positions.size()) return false;
  for (std::size_t d = 0; d < a.model.positions.size(); ++d) {
    if (a.model.positions[d].identity != b.model.positions[d].identity) return false;
  }
  if (!(a.model.tables.elements == b.model.tables.elements)) return false;
  EXPECT_TRUE(a.value_evaluations->values == b.value_evaluations->values) << "value evaluations";
  EXPECT_TRUE(a.value_evaluations->by_element == b.value_evaluations->by_element) << "value evaluations by element";
  EXPECT_EQ(a.evaluated_values.size(), b.evaluated_values.size()) << "evaluated values";
  for (std::size_t i = 0; i < std::min(a.evaluated_values.size(), b.evaluated_values.size()); ++i) {
    EXPECT_EQ(a.evaluated_values[i].element, b.evaluated_values[i].element) << "evaluated value " << i;
    EXPECT_TRUE(a.evaluated_values[i].value == b.evaluated_values[i].value) << "evaluated value " << i;
  }
  EXPECT_TRUE(a.elements->evaluated_value_of == b.elements->evaluated_value_of) << "first evaluated values";
  EXPECT_TRUE(a.type_tables.evaluations == b.type_tables.evaluations) << "evaluation records";
  EXPECT_TRUE(a.type_tables.evaluation_ranges == b.type_tables.evaluation_ranges) << "evaluation ranges";
  EXPECT_TRUE(a.typing_tables->membership_of == b.typing_tables->membership_of) << "first memberships";
  EXPECT_TRUE(a.typing_tables->feature_members == b.typing_tables->feature_members) << "feature members";
  EXPECT_TRUE(a.type_tables.unit_sites == b.type_tables.unit_sites) << "unit sites";
  EXPECT_TRUE(a.type_tables.unit_site_ranges == b.type_tables.unit_site_ranges) << "unit site ranges";
  EXPECT_TRUE(a.type_tables.unit_types == b.type_tables.unit_types) << "unit types";
  EXPECT_TRUE(a.type_tables.measurement_references() == b.type_tables.measurement_references())
      << "measurement references";
  EXPECT_EQ(index::identity_ranks(a.identities.get()), index::identity_ranks(b.identities.get())) << "identity ranks";
  if (a.identities->ordered && b.identities->ordered) {
    EXPECT_EQ(index::identity_order(a.identities.get()), index::identity_order(b.identities.get()))
        << "identity order";
  }
  EXPECT_TRUE(a.elements->annotations_by_owner == b.elements->annotations_by_owner) << "annotations by owner";
  EXPECT_TRUE(a.elements->feature_values_by_element == b.elements->feature_values_by_element) << "feature values";
  EXPECT_TRUE(a.elements->references_by_element == b.elements->references_by_element) << "references by element";
  EXPECT_TRUE(a.elements->children_by_owner == b.elements->children_by_owner) << "children by owner";
  EXPECT_TRUE(*a.element_flags == *b.element_flags) << "element flags";
  EXPECT_TRUE(a.element_flags->base() != nullptr) << "the element flags read the layers' rows in place";
  // The layer's effective names are read where the layer holds them: the
  // build's own rows are those of the elements after the layer's.
  const auto& names = a.resolution->effective_names;
  EXPECT_TRUE(names == b.resolution->effective_names) << "effective names";
  EXPECT_TRUE(names.base() != nullptr) << "the effective names read the layer's rows in place";
  EXPECT_LT(names.own_rows().size(), names.base_size()) << "the effective names copy the layer's rows";
  // So are its membership records: the build makes only the later
  // elements' own.
  const auto& membership = a.resolution->membership;
  EXPECT_TRUE(membership == b.resolution->membership) << "membership records";
  EXPECT_TRUE(membership.base() != nullptr) << "the membership records read the layer's rows in place";
  EXPECT_EQ(membership.own_rows().size(), membership.size() - membership.base_size());
  EXPECT_LT(membership.own_rows().size(), membership.base_size()) << "the membership records copy the layer's rows";
  EXPECT_FALSE(a.reference_row_memo.made());
  EXPECT_TRUE(a.reference_rows() == b.reference_rows()) << "reference rows";
  EXPECT_TRUE(a.reference_row_memo.made());
  EXPECT_FALSE(a.binding_memo.made());
  EXPECT_TRUE(a.bindings() == b.bindings()) << "bindings";
  EXPECT_TRUE(a.binding_memo.made());
  return true;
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
    const std::vector<std::string> held = held_off(workspace, reading);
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
      expect_made_again_without_layer(builder, now, layer.value());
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

// The documents of `workspace` under `folder`. Documents carry the URI of
// their canonical path (the release may be reached through a link, as in a
// fresh clone beside a linked folder); a folder's URI ends in "/".
std::vector<SourceDocument> documents_under(const std::vector<SourceDocument>& workspace, const fs::path& folder) {
  std::string prefix = sysml_source::path_to_file_uri(folder)->as_str();
  if (!prefix.ends_with('/')) prefix += '/';
  std::vector<SourceDocument> under;
  for (const SourceDocument& document : workspace) {
    if (document.uri.as_str().starts_with(prefix)) under.push_back(document);
  }
  return under;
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
    const std::vector<SourceDocument> workspace = documents_under(release.workspace, folder);
    if (workspace.size() < 2) continue;
    layers += sweep_folder(builder, release.library, workspace);
  }
  // One layer in each folder of the quick sweep at least.
  EXPECT_GE(layers, 2U);
}

// The last document of a folder by URI, edited on the layer of the others
// that do not read it: a build on the layer numbers the elements as the
// build of everything does when every document outside the layer sorts
// after the layer's, and then its tables by element are those of that
// build, the rows it shares with the layer's and the library's as well.
TEST(ProjectLayerRelease, TablesSharedWithTheLayerAreThoseOfTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const fs::path root(VELMAR_SYSML_RELEASE_DIR);
  std::size_t compared = 0;
  for (const char* name : {"sysml/src/examples/Vehicle Example", "sysml/src/examples/Interaction Sequencing Examples",
                           "sysml/src/examples/Simple Tests"}) {
    SCOPED_TRACE(name);
    std::vector<SourceDocument> workspace = documents_under(release.workspace, root / name);
    if (workspace.size() < 2) continue;
    std::sort(workspace.begin(), workspace.end(),
              [](const SourceDocument& a, const SourceDocument& b) { return a.uri.as_str() < b.uri.as_str(); });
    std::vector<SourceDocument> sources = release.library;
    sources.insert(sources.end(), workspace.begin(), workspace.end());
    const SemanticPublication all = build_all(builder, sources);
    const std::string uri = workspace.back().uri.as_str();
    const std::vector<std::string> reading = sysml_query::documents_reading(all, std::vector<std::string>{uri});
    const std::vector<std::string> held = held_off(workspace, reading);
    if (held.empty()) continue;
    auto layer = sysml_query::build_project_layer(builder, sources, held, pipeline::LibraryBaseline::Admitted, nullptr);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    const std::string text(workspace.back().text());
    const std::string grown = text + "\npackage LayerProbe { part def Probe { attribute mass = 2 * 3; } part probe : Probe; }\n";
    for (const std::string* version : {&text, &grown}) {
      const std::vector<SourceDocument> now = with_text(sources, uri, *version);
      auto request = on_layer(builder, now, layer.value());
      ASSERT_TRUE(request.has_value()) << "the layer does not serve the edited sources";
      auto built = pipeline::run_publication_build(std::move(*request));
      ASSERT_TRUE(built.ok()) << built.error().debug_string();
      const SemanticPublication expected = build_all(builder, now);
      if (expect_layered_tables_of_the_full_build(built.value(), expected)) ++compared;
    }
  }
  EXPECT_GE(compared, 2U);
}

// A build on the layer finds the layer's documents' lowerings in the store
// its builds share and lowers nothing of theirs again; one whose store holds
// none of them (a fresh store, or one whose passes let them go) is given the
// layer's own, lowers only its own documents, and still gives the findings
// of the build of everything.
TEST(ProjectLayerRelease, ABuildOnTheLayerLowersNoneOfTheLayersDocumentsAgain) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const fs::path root(VELMAR_SYSML_RELEASE_DIR);
  std::vector<SourceDocument> workspace = documents_under(release.workspace, root / "sysml/src/examples/Vehicle Example");
  if (workspace.size() < 2) GTEST_SKIP() << "the folder is not there";
  std::vector<SourceDocument> sources = release.library;
  sources.insert(sources.end(), workspace.begin(), workspace.end());
  const SemanticPublication all = build_all(builder, sources);
  std::size_t built_on_layers = 0;
  for (const SourceDocument& edited : workspace) {
    const std::string uri = edited.uri.as_str();
    SCOPED_TRACE(uri);
    const std::vector<std::string> reading = sysml_query::documents_reading(all, std::vector<std::string>{uri});
    const std::vector<std::string> held = held_off(workspace, reading);
    if (held.empty()) continue;
    auto layer = sysml_query::build_project_layer(builder, sources, held, pipeline::LibraryBaseline::Admitted, nullptr);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    const std::size_t layer_documents = release.library.size() + held.size();
    const std::vector<SourceDocument> now =
        with_text(sources, uri, std::string(edited.text()) + "\npackage LayerProbe { part def Probe; }\n");
    const SemanticPublication expected = build_all(builder, now);
    for (const bool fresh_store : {false, true}) {
      SCOPED_TRACE(fresh_store ? "a fresh store" : "the builds' store");
      auto request = on_layer(builder, now, layer.value());
      ASSERT_TRUE(request.has_value()) << "the layer does not serve the edited sources";
      const std::size_t own = request->sources.size();
      const auto store = fresh_store ? pipeline::new_lowering_store() : request->lowering_store;
      request->lowering_store = store;
      auto built = pipeline::execute_build_request(std::move(*request));
      ASSERT_TRUE(built.ok()) << built.error().debug_string();
      const pipeline::PublicationBuildMetrics& metrics = built.value().metrics;
      EXPECT_EQ(metrics.documents_lowered + metrics.documents_reused, layer_documents + own);
      if (fresh_store) {
        EXPECT_LE(metrics.documents_lowered, own);
        // (A text the release holds under two URIs is stored once.)
        std::set<std::string> texts;
        for (const SourceDocument& source : sources) {
          const bool on_layer_document = sysml_source::is_library_kind(source.kind) ||
                                         std::find(held.begin(), held.end(), source.uri.as_str()) != held.end();
          if (on_layer_document) texts.insert(std::string(source.text()));
        }
        EXPECT_GE(store->size(), texts.size()) << "the store was not given the layer's documents";
      } else {
        // The placement lowered the edited text to read its root names.
        EXPECT_EQ(metrics.documents_lowered, 0U);
      }
      const auto difference = sysml_query::publication_findings_difference(built.value().publication, expected);
      EXPECT_FALSE(difference.has_value()) << *difference;
      ++built_on_layers;
    }
    if (!::velmar::testing::all_release_folders()) break;
  }
  EXPECT_GE(built_on_layers, 2U);
}

// The places inside declared names of `text`: a letter after a letter, in
// a word that follows a declaration word and a blank.
std::vector<std::size_t> name_places(const std::string& text) {
  std::vector<std::size_t> places;
  for (const std::string_view word : {"part ", "attribute ", "port ", "action ", "part def ", "item ", "state "}) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      const std::size_t name = at + word.size();
      if (name + 2 < text.size() && std::isalpha(static_cast<unsigned char>(text[name])) != 0 &&
          std::isalpha(static_cast<unsigned char>(text[name + 1])) != 0 &&
          (at == 0 || std::isalnum(static_cast<unsigned char>(text[at - 1])) == 0)) {
        places.push_back(name + 1);
      }
    }
  }
  return places;
}

// Letters typed into names of an edited document and taken away again, each
// version built on the layer of the documents that do not read it: every
// such build resolves the edited document over the layer in more than one
// outer iteration (the passes after the first driver run imply featurings,
// subsettings and redefinitions of its elements), and gives the findings of
// a build of every document. Builds with checks compare each later driver
// run's set-up and joined lists with the walks over the whole lists.
TEST(ProjectLayerRelease, LettersTypedIntoNamesOnTheLayerGiveTheFullFindings) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const fs::path root(VELMAR_SYSML_RELEASE_DIR);
  std::size_t built_on_layer = 0;
  std::size_t iterated_again = 0;
  for (const std::string relative :
       {"sysml/src/examples/Vehicle Example", "sysml/src/examples/Interaction Sequencing Examples"}) {
    SCOPED_TRACE(relative);
    const std::vector<SourceDocument> workspace = documents_under(release.workspace, root / relative);
    if (workspace.size() < 2) continue;
    std::vector<SourceDocument> sources = release.library;
    sources.insert(sources.end(), workspace.begin(), workspace.end());
    const SemanticPublication all = build_all(builder, sources);
    // The first document with a layer under it and names to type into.
    for (const SourceDocument& edited : workspace) {
      const std::string uri = edited.uri.as_str();
      const std::string text(edited.text());
      const std::vector<std::size_t> places = name_places(text);
      const std::vector<std::string> reading = sysml_query::documents_reading(all, std::vector<std::string>{uri});
      const std::vector<std::string> held = held_off(workspace, reading);
      if (held.empty() || places.empty()) continue;
      SCOPED_TRACE(uri);
      auto layer = sysml_query::build_project_layer(builder, sources, held, pipeline::LibraryBaseline::Admitted, nullptr);
      ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
      std::mt19937 random(26);
      const int keystrokes = ::velmar::testing::all_release_folders() ? 24 : 6;
      std::string current = text;
      std::optional<std::size_t> typed;
      for (int k = 0; k < keystrokes; ++k) {
        SCOPED_TRACE(k);
        if (typed) {
          current.erase(*typed, 1);
          typed.reset();
        } else {
          typed = places[random() % places.size()];
          current.insert(*typed, 1, static_cast<char>('a' + random() % 26));
        }
        const std::vector<SourceDocument> now = with_text(sources, uri, current);
        auto request = on_layer(builder, now, layer.value());
        // A letter can make a root name the layer looked for: built whole.
        if (!request) continue;
        auto built = pipeline::execute_build_request(std::move(*request));
        ASSERT_TRUE(built.ok()) << built.error().debug_string();
        ++built_on_layer;
        if (built.value().metrics.resolution_split.iterations > 1) ++iterated_again;
        const SemanticPublication expected = build_all(builder, now);
        const auto difference = sysml_query::publication_findings_difference(built.value().publication, expected);
        EXPECT_FALSE(difference.has_value()) << *difference;
      }
      break;
    }
  }
  EXPECT_GE(built_on_layer, 6U);
  // The later outer iterations are what the test is about.
  EXPECT_GE(iterated_again, 3U);
}

// The identity of a request, made from nothing: every manifest entry of
// its stratum and its sources hashed.
sysml_source::Digest32 identity_from_nothing(const pipeline::PublicationBuildRequest& request) {
  std::vector<sysml_source::SourceManifestEntry> entries;
  if (request.library_stratum) {
    const auto held = pipeline::stratum_manifest(*request.library_stratum);
    entries.assign(held.begin(), held.end());
  }
  for (const pipeline::BuildSource& source : request.sources) entries.push_back(pipeline::manifest_entry_of_source(source));
  auto manifest = pipeline::group_source_manifest_checked(std::move(entries));
  if (!manifest.ok()) throw std::runtime_error("manifest");
  return sysml_source::workspace_source_identity(manifest.value());
}

// A session's requests one after the other, each source set changed from
// the one before as an editor and the disk change it: a document changed on
// disk, closed, opened again, given another language, the library set
// grown and shrunk again. Whatever the requests before kept, each request's
// identity is the one made from nothing, and two source sets that differ
// never share one.
TEST(ProjectLayerRequest, IdentitiesOfChangingSourceSetsAreTheOnesMadeFromNothing) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.size() < 4 || release.workspace.size() < 3) GTEST_SKIP() << "the release is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::vector<SourceDocument> small_library(release.library.begin(), release.library.begin() + 3);
  std::vector<SourceDocument> grown_library(release.library.begin(), release.library.begin() + 4);
  std::vector<SourceDocument> workspace(release.workspace.begin(), release.workspace.begin() + 3);
  const auto joined = [](const std::vector<SourceDocument>& library, const std::vector<SourceDocument>& documents) {
    std::vector<SourceDocument> all = library;
    all.insert(all.end(), documents.begin(), documents.end());
    return all;
  };
  const std::string changed_uri = workspace[1].uri.as_str();
  std::vector<SourceDocument> on_disk = with_text(workspace, changed_uri, std::string(workspace[1].text()) +
                                                        "\n// changed on disk\n");
  std::vector<SourceDocument> closed = workspace;
  closed.erase(closed.begin() + 1);
  std::vector<SourceDocument> other_language = workspace;
  other_language[1].language = other_language[1].language == sysml_source::SourceLanguage::SysML
                                   ? sysml_source::SourceLanguage::KerML
                                   : sysml_source::SourceLanguage::SysML;
  std::vector<SourceDocument> added = workspace;
  added.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse("file:///0-first.sysml"),
                                                    "package First;\n", sysml_source::SourceKind::Workspace));
  std::vector<SourceDocument> swapped = with_text(workspace, workspace[0].uri.as_str(), std::string(workspace[2].text()));
  swapped = with_text(swapped, workspace[2].uri.as_str(), std::string(workspace[0].text()));
  // Each step, with the source set it gives (steps of one set share it).
  struct Step {
    std::string name;
    int set = 0;
    std::vector<SourceDocument> sources;
  };
  const std::vector<Step> steps = {
      {"as loaded", 0, joined(small_library, workspace)},
      {"changed on disk", 1, joined(small_library, on_disk)},
      {"closed", 2, joined(small_library, closed)},
      {"opened again", 0, joined(small_library, workspace)},
      {"another language", 3, joined(small_library, other_language)},
      {"library grown", 4, joined(grown_library, workspace)},
      {"library as before", 0, joined(small_library, workspace)},
      {"changed on disk again", 1, joined(small_library, on_disk)},
      {"a document added before the others", 5, joined(small_library, added)},
      {"two texts swapped", 6, joined(small_library, swapped)},
      {"as loaded again", 0, joined(small_library, workspace)},
  };
  std::map<int, sysml_source::Digest32> identity_of_set;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    auto request = sysml_query::prepare_publication_build_request(builder, step.sources,
                                                                  pipeline::LibraryBaseline::Admitted, {}, nullptr);
    ASSERT_TRUE(request.ok()) << request.error().debug_string();
    const auto identity = request.value().identity.source_root_identity;
    EXPECT_EQ(identity, identity_from_nothing(request.value()));
    for (const auto& [set, other] : identity_of_set) EXPECT_EQ(set == step.set, other == identity) << set;
    identity_of_set.emplace(step.set, identity);
  }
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

// Unresolved qualified names whose first segment is a root element, built
// on the layer: a root of the layer's documents (whose member is private or
// protected: the finding names it), a root of the library, a root of the
// edited document itself and a root no document declares. The roots of the
// layer's and the library's rows are looked up by name, the edited
// document's walked (builds with checks compare the two ways); the findings
// are those of the build of everything.
TEST(ProjectLayer, QualifiedNamesThroughRootsOfTheLayerTheLibraryAndTheEditedDocument) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const auto document = [](const std::string& name, const std::string& text) {
    return sysml_source::new_source_document(*sysml_source::Url::try_parse("file:///roots/" + name), text,
                                             sysml_source::SourceKind::Workspace);
  };
  std::vector<SourceDocument> sources = release.library;
  sources.push_back(document("held.sysml", "package Held { private part def Secret; protected part def Guarded; }\n"
                                           "package Other { part def Open; }\n"));
  const std::string edited_uri = "file:///roots/edited.sysml";
  const std::string edited =
      "package Edited {\n"
      "  package Inner { private part def Own; }\n"
      "  part a : Held::Secret;\n"
      "  part b : Held::Guarded;\n"
      "  part c : ScalarValues::NoSuchValue;\n"
      "  part d : Nowhere::Thing;\n"
      "}\n"
      "package Reader { part e : Edited::Inner::Own; part f : Other::Open; }\n";
  sources.push_back(document("edited.sysml", edited));
  const std::vector<std::string> held{"file:///roots/held.sysml"};
  auto layer = sysml_query::build_project_layer(builder, sources, held, pipeline::LibraryBaseline::Admitted, nullptr);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  // The edited text as it is, and with a letter typed into a declared name.
  const std::string typed = [&] {
    std::string text = edited;
    text.insert(text.find("Reader") + 6, "X");
    return text;
  }();
  for (const std::string* version : {&edited, &typed}) {
    const std::vector<SourceDocument> now = with_text(sources, edited_uri, *version);
    auto request = on_layer(builder, now, layer.value());
    ASSERT_TRUE(request.has_value()) << "the layer does not serve the edited sources";
    auto built = pipeline::run_publication_build(std::move(*request));
    ASSERT_TRUE(built.ok()) << built.error().debug_string();
    const SemanticPublication expected = build_all(builder, now);
    const auto difference = sysml_query::publication_findings_difference(built.value(), expected);
    EXPECT_FALSE(difference.has_value()) << *difference;
    std::set<std::string> messages;
    for (const auto& finding : built.value().diagnostics) messages.insert(std::string(finding.message.view()));
    for (const char* message : {"'Secret' is private, so a qualified name cannot reach it",
                                "'Guarded' is protected, so a qualified name cannot reach it",
                                "'Own' is private, so a qualified name cannot reach it"}) {
      EXPECT_TRUE(messages.contains(message)) << message;
    }
  }
}

// ---- the root elements of one document ----

// The byte spans of the root element rows of the document `uri`, in row
// order (the ordinals `root_elements_reading` speaks of).
std::vector<sysml_parser::Span> root_spans(const SemanticPublication& publication, const std::string& uri) {
  const auto& model = publication.index().model;
  std::optional<lower::DocumentIdx> document;
  for (lower::DocumentIdx d = 0; d < model.positions.size(); ++d) {
    if (model.positions[d].identity == uri) document = d;
  }
  std::vector<sysml_parser::Span> spans;
  if (!document) return spans;
  for (const lower::ElementRow& row : model.tables.elements) {
    if (row.document == *document && !row.owner) spans.push_back(row.span);
  }
  return spans;
}

// `text` with the bytes of `spans` blanked: each character but a line break
// becomes as many blanks as it has UTF-16 units, so every line and column
// of the text outside them stays where it was.
std::string blanked(const std::string& text, const std::vector<sysml_parser::Span>& spans) {
  std::vector<std::uint8_t> out_of(text.size(), 0);
  for (const sysml_parser::Span& span : spans) {
    for (std::size_t i = span.offset; i < std::min<std::size_t>(text.size(), std::size_t{span.offset} + span.len); ++i)
      out_of[i] = 1;
  }
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (out_of[i] == 0 || c == '\n' || c == '\r') {
      result += text[i];
    } else if ((c & 0xC0) != 0x80) {
      result += c >= 0xF0 ? "  " : " ";
    }
  }
  return result;
}

// The lines (0-based, first and last) of each span.
std::vector<std::pair<std::uint32_t, std::uint32_t>> span_lines(const std::string& text,
                                                                const std::vector<sysml_parser::Span>& spans) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;
  for (const sysml_parser::Span& span : spans) {
    const auto end = std::min<std::size_t>(text.size(), std::size_t{span.offset} + span.len);
    const auto first = static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + span.offset, '\n'));
    const auto last = first + static_cast<std::uint32_t>(std::count(text.begin() + span.offset, text.begin() + end, '\n'));
    lines.emplace_back(first, last);
  }
  return lines;
}

// The findings of `uri` that start on the lines of the kept root elements.
std::vector<sysml_query::ClientDiagnostic> findings_on(const SemanticPublication& publication, const std::string& uri,
                                                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>& lines) {
  std::vector<sysml_query::ClientDiagnostic> out;
  for (sysml_query::ClientDiagnostic& finding : sysml_query::collect_document_diagnostics(publication, uri, false)) {
    const bool kept = std::any_of(lines.begin(), lines.end(), [&](const auto& range) {
      return finding.range.start_line >= range.first && finding.range.start_line <= range.second;
    });
    if (kept) out.push_back(std::move(finding));
  }
  return out;
}

// Within one document: the root elements a change of one root element
// reads, on a small text (its root elements as the documents of
// `DocumentsReadingAChangedOne` above).
TEST(ProjectLayer, RootElementsReadingAChangedOne) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///layer/one.sysml";
  std::vector<SourceDocument> sources = release.library;
  sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri),
                                                      "package A { part def Engine; }\n"
                                                      "package B { private import A::*; part e : Engine; }\n"
                                                      "package C { part def Wheel; }\n"
                                                      "package A { part def Other; }\n"
                                                      "package E { part w : C::Wheel; }\n"
                                                      "package F { part g : G::Thing; }\n"
                                                      "package H { part def Car :> E::w; }\n",
                                                      sysml_source::SourceKind::Workspace));
  const SemanticPublication all = build_all(builder, sources);
  const auto reading = [&](std::uint32_t root) {
    const std::vector<std::uint32_t> changed{root};
    return sysml_query::root_elements_reading(all, uri, changed).value_or(std::vector<std::uint32_t>{99});
  };
  ASSERT_EQ(root_spans(all, uri).size(), 7U);
  EXPECT_EQ(reading(0), (std::vector<std::uint32_t>{0, 1, 3}));
  EXPECT_EQ(reading(1), (std::vector<std::uint32_t>{1}));
  // E reads C, H reads E: both follow a change of C.
  EXPECT_EQ(reading(2), (std::vector<std::uint32_t>{2, 4, 6}));
  EXPECT_EQ(reading(5), (std::vector<std::uint32_t>{5}));
  EXPECT_FALSE(sysml_query::root_elements_reading(all, "file:///layer/none.sysml", std::vector<std::uint32_t>{0}));
}

// The live set widened by neighbours: one after and one before in turn,
// each with its readers, within the bytes allowed; anonymous root elements
// passed over; a live set that already holds one not widened.
TEST(ProjectLayer, RootElementsAroundAChangedOne) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///layer/around.sysml";
  std::vector<SourceDocument> sources = release.library;
  sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri),
                                                      "package P { part def A; }\n"
                                                      "package Q { part q : P::A; }\n"
                                                      "package { part def N; }\n"
                                                      "package R { part def B; }\n"
                                                      "package S { part def C; }\n"
                                                      "package T { part t : S::C; }\n"
                                                      "package U { part def D; }\n",
                                                      sysml_source::SourceKind::Workspace));
  const SemanticPublication all = build_all(builder, sources);
  const std::vector<sysml_parser::Span> spans = root_spans(all, uri);
  ASSERT_EQ(spans.size(), 7U);
  const auto bytes = [&](std::initializer_list<std::uint32_t> roots) {
    std::uint64_t sum = 0;
    for (const std::uint32_t r : roots) sum += spans[r].len;
    return sum;
  };
  // The lengths the cases below count on: T is longer than U and S.
  ASSERT_GT(spans[5].len, spans[6].len);
  ASSERT_EQ(spans[4].len, spans[6].len);
  struct Case {
    const char* what;
    std::uint32_t changed;
    sysml_query::RootWindow window;
    std::vector<std::uint32_t> live;
  };
  const Case cases[] = {
      {"no bytes beyond its own", 3, {0, 1}, {3}},
      {"every named one and its readers", 3, {1U << 20, 1}, {0, 1, 3, 4, 5, 6}},
      {"the next one with its reader, then nothing fits", 3, {bytes({3, 4, 5}), 1}, {3, 4, 5}},
      {"the anonymous one passed over, the one before taken", 1, {bytes({0, 1}), 1}, {0, 1}},
      {"twice its own: T does not fit", 6, {0, 2}, {6}},
      {"three times its own: T, then S does not fit", 6, {0, 3}, {5, 6}},
      {"three times its own, but T adds more than it may", 6, {0, 3, bytes({5}) - 1}, {6}},
      {"three times its own, T adds just what it may", 6, {0, 3, bytes({5})}, {5, 6}},
      {"a share of the bytes is not held to what neighbours may add", 3, {bytes({3, 4, 5}), 1, 0}, {3, 4, 5}},
      {"an anonymous one's own live set", 2, {1U << 20, 1}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto live = sysml_query::root_elements_around(all, uri, c.changed, c.window);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(*live, c.live);
  }
  EXPECT_FALSE(sysml_query::root_elements_around(all, "file:///layer/none.sysml", 0, {1U << 20, 1}));
}

// Over release folders joined into one text, each widened live set is
// closed as the readers close it (so the root elements outside it read none
// of it, the rule the blanked builds below show sound), holds the changed
// one's readers, no anonymous root element beyond those, and stays within
// its bytes.
TEST(MemberLayerRelease, WidenedLiveSetsAreClosedUnderTheirReaders) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  for (const char* folder : {"sysml/src/examples/Vehicle Example", "sysml/src/examples/Interaction Sequencing Examples"}) {
    SCOPED_TRACE(folder);
    const std::string text = release.joined_folder_text(folder);
    if (text.empty()) continue;
    const std::string uri = "file:///layer/joined.sysml";
    std::vector<SourceDocument> sources = release.library;
    sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                                        sysml_source::SourceKind::Workspace));
    const SemanticPublication all = build_all(builder, sources);
    const std::vector<sysml_parser::Span> spans = root_spans(all, uri);
    ASSERT_GE(spans.size(), 4U);
    // Whether each root element row is anonymous, in the same order.
    std::vector<bool> anonymous;
    {
      const auto& model = all.index().model;
      std::optional<lower::DocumentIdx> document;
      for (lower::DocumentIdx d = 0; d < model.positions.size(); ++d) {
        if (model.positions[d].identity == uri) document = d;
      }
      ASSERT_TRUE(document.has_value());
      for (const lower::ElementRow& row : model.tables.elements) {
        if (row.document == *document && !row.owner) anonymous.push_back(row.name_state != lower::NameState::Interned);
      }
    }
    ASSERT_EQ(anonymous.size(), spans.size());
    std::uint64_t total = 0;
    for (const sysml_parser::Span& span : spans) total += span.len;
    std::size_t widened = 0;
    for (std::uint32_t changed = 0; changed < spans.size(); ++changed) {
      SCOPED_TRACE(changed);
      const auto own = sysml_query::root_elements_reading(all, uri, std::vector<std::uint32_t>{changed});
      ASSERT_TRUE(own.has_value());
      for (const sysml_query::RootWindow window : {sysml_query::RootWindow{total / 8, 1}, sysml_query::RootWindow{0, 3}}) {
        const auto live = sysml_query::root_elements_around(all, uri, changed, window);
        ASSERT_TRUE(live.has_value());
        EXPECT_TRUE(std::includes(live->begin(), live->end(), own->begin(), own->end()));
        EXPECT_EQ(sysml_query::root_elements_reading(all, uri, *live), live) << "not closed under its readers";
        std::uint64_t held = 0;
        std::uint64_t held_own = 0;
        bool own_anonymous = false;
        for (const std::uint32_t r : *own) {
          held_own += spans[r].len;
          own_anonymous = own_anonymous || anonymous[r];
        }
        for (const std::uint32_t r : *live) {
          held += spans[r].len;
          if (!std::binary_search(own->begin(), own->end(), r)) {
            EXPECT_FALSE(anonymous[r]) << r;
          }
        }
        if (own_anonymous) {
          EXPECT_EQ(*live, *own);
        }
        if (live->size() > own->size()) {
          ++widened;
          EXPECT_LE(held, std::max(window.bytes, window.times_own * held_own));
        }
      }
    }
    EXPECT_GT(widened, 0U) << "no live set was widened";
  }
}

// Release folders joined into one text: for each root element in turn, the
// root elements that read it are taken out of the text (blanked, so that
// every other line and column stays), and the root elements left keep the
// findings the whole text gives them: what an edit of the changed one can
// reach is what `root_elements_reading` lists.
TEST(MemberLayerRelease, RootElementsOutsideTheReadersOfAChangedOneKeepTheirFindingsAndAreMoved) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::size_t compared = 0;
  for (const char* folder : {"sysml/src/examples/Vehicle Example", "sysml/src/examples/Interaction Sequencing Examples"}) {
    SCOPED_TRACE(folder);
    const std::string text = release.joined_folder_text(folder);
    if (text.empty()) continue;
    const std::string uri = "file:///layer/joined.sysml";
    std::vector<SourceDocument> sources = release.library;
    sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                                        sysml_source::SourceKind::Workspace));
    const SemanticPublication all = build_all(builder, sources);
    const std::vector<sysml_parser::Span> spans = root_spans(all, uri);
    std::set<std::vector<std::uint32_t>> seen;
    for (std::uint32_t changed = 0; changed < spans.size(); ++changed) {
      SCOPED_TRACE(changed);
      const auto reading = sysml_query::root_elements_reading(all, uri, std::vector<std::uint32_t>{changed});
      ASSERT_TRUE(reading.has_value());
      EXPECT_TRUE(std::binary_search(reading->begin(), reading->end(), changed));
      if (reading->size() == spans.size() || !seen.insert(*reading).second) continue;
      if (seen.size() > 4 && !::velmar::testing::all_release_folders()) break;
      std::vector<sysml_parser::Span> out;
      std::vector<sysml_parser::Span> kept;
      for (std::uint32_t r = 0; r < spans.size(); ++r) {
        (std::binary_search(reading->begin(), reading->end(), r) ? out : kept).push_back(spans[r]);
      }
      sources.back() = sources.back().with_text(blanked(text, out));
      const SemanticPublication without = build_all(builder, sources);
      sources.back() = sources.back().with_text(text);
      const auto lines = span_lines(text, kept);
      const auto have = findings_on(without, uri, lines);
      const auto want = findings_on(all, uri, lines);
      EXPECT_EQ(have.size(), want.size());
      for (std::size_t i = 0; i < std::min(have.size(), want.size()); ++i) {
        EXPECT_EQ(have[i], want[i]) << have[i].code << " " << have[i].message << " instead of " << want[i].code << " "
                                    << want[i].message;
        if (have[i] != want[i]) break;
      }
      ++compared;

      // A letter or a line typed inside the changed member is, on the text
      // with the live members blanked, a run of blanks grown by one: the
      // frozen members' publication is moved to it, equal to its build.
      for (const char* typed : {"x", "\n"}) {
        SCOPED_TRACE(typed);
        const sysml_parser::Span changed_span = spans[changed];
        const std::size_t at = std::size_t{changed_span.offset} + changed_span.len / 2;
        std::vector<sysml_parser::Span> out_after;
        for (sysml_parser::Span span : out) {
          if (span.offset > at) ++span.offset;
          else if (std::size_t{span.offset} + span.len > at) ++span.len;
          out_after.push_back(span);
        }
        const std::string after = text.substr(0, at) + typed + text.substr(at);
        sources.back() = sources.back().with_text(blanked(after, out_after));
        auto request = sysml_query::prepare_publication_build_request(builder, sources,
                                                                      pipeline::LibraryBaseline::Admitted, {}, nullptr);
        ASSERT_TRUE(request.ok());
        const auto moved = pipeline::derive_layout_edit_publication(without, request.value());
        EXPECT_TRUE(moved.has_value()) << "the layer's text is not moved";
        if (moved) {
          const SemanticPublication expected = build_all(builder, sources);
          const auto difference = pipeline::derived_publication_difference(*moved, expected);
          EXPECT_FALSE(difference.has_value()) << *difference;
        }
        sources.back() = sources.back().with_text(text);
      }
    }
  }
  EXPECT_GE(compared, 2U);
}

// Letters typed into names of a file of many packages and taken away, at
// random, one keystroke after another, each built as a session builds it
// (under one URI: the parse of the text before restarts at the changed
// root element and the lowering copies the other members' rows) and
// compared with the build of the same text from nothing (under a URI the
// builder has not seen, so nothing is reused): the findings, their ranges
// and related locations, and the completeness are the same.
TEST(MemberLayerRelease, NamesTypedIntoAFileOfManyPackagesBuildAsFromNothing) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string text = release.joined_folder_text("sysml/src/examples/Vehicle Example");
  if (text.empty()) GTEST_SKIP() << "no Vehicle Example";
  // The places inside a declared name: a letter after a letter, in a word
  // that follows a declaration word and a blank.
  std::vector<std::size_t> places;
  for (const std::string_view word : {"part ", "attribute ", "port ", "action ", "part def ", "item "}) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      const std::size_t name = at + word.size();
      if (name + 2 < text.size() && std::isalpha(static_cast<unsigned char>(text[name])) != 0 &&
          std::isalpha(static_cast<unsigned char>(text[name + 1])) != 0 && (at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1])))) {
        places.push_back(name + 1);
      }
    }
  }
  ASSERT_FALSE(places.empty());
  const std::string uri = "file:///layer/names.sysml";
  std::vector<SourceDocument> sources = release.library;
  sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                                      sysml_source::SourceKind::Workspace));
  const SemanticPublication original = build_all(builder, sources);
  const auto comparable = [](const SemanticPublication& publication, const std::string& at) {
    std::vector<std::string> out;
    for (const sysml_query::ClientDiagnostic& finding : sysml_query::collect_document_diagnostics(publication, at, false)) {
      std::string line = finding.source + " " + finding.code + " " + finding.message + " " +
                         std::to_string(finding.range.start_line) + ":" + std::to_string(finding.range.start_character) +
                         "-" + std::to_string(finding.range.end_line) + ":" + std::to_string(finding.range.end_character) +
                         " " + std::to_string(finding.severity);
      for (const auto& related : finding.related) {
        line += " | " + std::string(related.uri.as_str() == at ? "self" : related.uri.as_str()) + " " +
                std::to_string(related.range.start_line) + ":" + std::to_string(related.range.start_character) + " " +
                related.message;
      }
      out.push_back(std::move(line));
    }
    return out;
  };
  const auto original_findings = comparable(original, uri);
  std::size_t changed_findings = 0;
  std::mt19937 random(120);
  const int keystrokes = ::velmar::testing::all_release_folders() ? 40 : 6;
  std::string current = text;
  std::optional<std::size_t> typed;
  for (int k = 0; k < keystrokes; ++k) {
    SCOPED_TRACE(k);
    if (typed) {
      current.erase(*typed, 1);
      typed.reset();
    } else {
      // The places move by the letter typed before and taken away: the
      // text is the original one whenever a letter is typed.
      typed = places[random() % places.size()];
      current.insert(*typed, 1, static_cast<char>('a' + random() % 26));
    }
    sources.back() = sources.back().with_text(current);
    const SemanticPublication edited = build_all(builder, sources);
    const std::string fresh_uri = "file:///layer/names-" + std::to_string(k) + ".sysml";
    std::vector<SourceDocument> fresh = release.library;
    fresh.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(fresh_uri), current,
                                                      sysml_source::SourceKind::Workspace));
    const SemanticPublication expected = build_all(builder, fresh);
    EXPECT_EQ(edited.completeness_flags, expected.completeness_flags);
    const auto findings = comparable(edited, uri);
    EXPECT_EQ(findings, comparable(expected, fresh_uri));
    if (findings != original_findings) ++changed_findings;
  }
  // Some names typed into are read elsewhere: the findings change.
  EXPECT_GE(changed_findings, 1U);
}

}  // namespace
}  // namespace velmar::sysml_resolution
