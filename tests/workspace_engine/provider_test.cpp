// The filesystem provider: its root, its library roots, and one document
// per URI.

#include <gtest/gtest.h>

#include <algorithm>

#include "../support/temp_dir.hpp"
#include "engine_test_support.hpp"
#include "velmar/workspace_engine/filesystem_provider.hpp"
#include "velmar/workspace_engine/project_sources.hpp"

namespace velmar::workspace_engine {
namespace {

namespace fs = std::filesystem;
using sysml_source::SourceKind;
using velmar::testing::TempDir;

struct Loaded {
  std::vector<std::pair<std::string, SourceKind>> documents;  // file name, kind
  std::string error;
};

Loaded load_with(FilesystemProvider provider) {
  ProviderState state;
  auto result = provider.load_sources(state);
  Loaded loaded;
  if (!result) {
    loaded.error = result.error().to_string();
    return loaded;
  }
  for (const SourceDocument& document : result->documents) {
    loaded.documents.emplace_back(document.uri.to_file_path()->filename().string(), document.kind);
  }
  return loaded;
}

FilesystemProvider provider_for(const fs::path& target, std::vector<fs::path> library_paths = {},
                                std::vector<fs::path> standard = {}, bool full_scan = true) {
  FilesystemProvider provider = new_workspace_load_request(target, std::nullopt, std::move(library_paths),
                                                           std::move(standard), new_engine_shared_state());
  provider.full_library_scan = full_scan;
  return provider;
}

using Docs = std::vector<std::pair<std::string, SourceKind>>;

TEST(FilesystemProvider, TheRootIsFoundFromTheTargetAndAnEnclosedProject) {
  TempDir tmp;
  tmp.write("ws/velmar.toml", "");
  tmp.write("ws/top.sysml");
  const fs::path deep = tmp.write("ws/a/b/deep.sysml");
  EXPECT_EQ(load_with(provider_for(deep)).documents,
            (Docs{{"deep.sysml", SourceKind::Workspace}, {"top.sysml", SourceKind::Workspace}}));

  // A caller's root with a project between it and the target: the project is the root.
  tmp.write("ws/a/.project.json", "{}");
  FilesystemProvider fixed = provider_for(deep);
  fixed.workspace_root = tmp.path() / "ws";
  EXPECT_EQ(load_with(std::move(fixed)).documents, (Docs{{"deep.sysml", SourceKind::Workspace}}));

  // No marker anywhere: the file's folder.
  const fs::path lone = tmp.write("lone/x.sysml");
  tmp.write("lone/y.sysml");
  EXPECT_EQ(load_with(provider_for(lone)).documents.size(), 2u);
  // A target that does not exist, in a folder that does not either.
  EXPECT_TRUE(load_with(provider_for(tmp.path() / "gone/nothing.sysml")).documents.empty());
}

TEST(FilesystemProvider, LibraryRootsAreUniqueAndTakeTheirKindFromTheStandardPaths) {
  TempDir tmp;
  tmp.write("lib/L.sysml");
  tmp.write("std/S.kerml");
  tmp.write("ws/velmar.toml", "library_paths = [\"../lib/\", \"../std\"]\n");
  const fs::path target = tmp.write("ws/w.sysml");
  const Loaded loaded =
      load_with(provider_for(target, {tmp.path() / "lib", tmp.path() / "std"}, {tmp.path() / "std/"}));
  ASSERT_EQ(loaded.error, "");
  EXPECT_EQ(loaded.documents, (Docs{{"w.sysml", SourceKind::Workspace},
                                    {"L.sysml", SourceKind::Library},
                                    {"S.kerml", SourceKind::StandardLibrary}}));
}

TEST(FilesystemProvider, AnOverlapKeepsOneDocumentOfTheHigherKindInItsFirstPlace) {
  TempDir tmp;
  tmp.write("ws/.project.json", "{}");
  const fs::path a = tmp.write("ws/a.sysml");
  tmp.write("ws/b.sysml");
  const Loaded loaded = load_with(provider_for(a, {tmp.path() / "ws"}));
  EXPECT_EQ(loaded.documents, (Docs{{"a.sysml", SourceKind::Library}, {"b.sysml", SourceKind::Library}}));
}

TEST(FilesystemProvider, MergingRefusesTwoTextsUnderOneUri) {
  const auto doc = [](const std::string& text, SourceKind kind) {
    return sysml_source::new_source_document(*sysml_source::Url::try_parse("file:///w/a.sysml"), text, kind);
  };
  auto same = merge_documents_by_uri({doc("package A;", SourceKind::External), doc("package A;", SourceKind::Workspace),
                                      doc("package A;", SourceKind::Workspace)});
  ASSERT_TRUE(same);
  ASSERT_EQ(same->size(), 1u);
  EXPECT_EQ(same->front().kind, SourceKind::Workspace);
  auto changed =
      merge_documents_by_uri({doc("package A;", SourceKind::Workspace), doc("package B;", SourceKind::Library)});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().to_string(),
            "source identity file:///w/a.sysml changed while overlapping workspace and library roots were loaded");
  // A document that replaced one of a lower kind is still the one a later
  // document of its URI meets: another text is refused (or, given wins,
  // left out), in the first place of the URI.
  const auto other = [](const std::string& text, SourceKind kind) {
    return sysml_source::new_source_document(*sysml_source::Url::try_parse("file:///w/b.sysml"), text, kind);
  };
  auto replaced_then_changed = merge_documents_by_uri(
      {doc("package A;", SourceKind::External), other("package B;", SourceKind::Workspace),
       doc("package A;", SourceKind::Workspace), doc("package C;", SourceKind::Library)});
  EXPECT_FALSE(replaced_then_changed);
  auto given_wins = merge_documents_by_uri(
      {doc("package A;", SourceKind::External), other("package B;", SourceKind::Workspace),
       doc("package A;", SourceKind::Workspace), doc("package C;", SourceKind::Library),
       other("package B;", SourceKind::Library)},
      UriConflict::GivenWins);
  ASSERT_TRUE(given_wins);
  ASSERT_EQ(given_wins->size(), 2u);
  EXPECT_EQ((*given_wins)[0].uri.as_str(), "file:///w/a.sysml");
  EXPECT_EQ((*given_wins)[0].kind, SourceKind::Workspace);
  EXPECT_EQ((*given_wins)[0].text(), "package A;");
  EXPECT_EQ((*given_wins)[1].kind, SourceKind::Library);
}

TEST(FilesystemProvider, WithoutAFullScanAnEmptyWorkspaceReadsNoLibrary) {
  TempDir tmp;
  tmp.write("lib/L.sysml");
  const fs::path empty = tmp.mkdir("empty");
  EXPECT_TRUE(load_with(provider_for(empty, {tmp.path() / "lib"}, {}, false)).documents.empty());
}


// The library documents a workspace text needs, by file name, from a
// listing of `root`.
std::vector<std::string> needed_names(const EngineSharedState& shared,
                                      const std::shared_ptr<const library_catalog::PackageIndex>& index,
                                      const SourceDocument& document) {
  const SourceDocument* documents[] = {&document};
  std::vector<std::string> names;
  for (const SourceDocument& needed : needed_library_documents(shared, index, documents)) {
    names.push_back(needed.uri.to_file_path()->filename().string());
  }
  return names;
}

std::shared_ptr<const library_catalog::PackageIndex> listed(const EngineSharedState& shared, const fs::path& root) {
  auto libraries = list_provider_libraries(shared, {{root, 0, SourceKind::Library}}, false);
  EXPECT_TRUE(libraries.has_value());
  return libraries ? libraries->index : nullptr;
}

// An engine state that remembers library needs and one that selects afresh
// every time, each with its own listing of the library folder `lib`.
struct RememberingAndFresh {
  explicit RememberingAndFresh(const fs::path& lib)
      : index(listed(remembering, lib)), fresh_index(listed(fresh, lib)) {}

  static EngineSharedState without_memo() {
    EngineSharedState state = new_engine_shared_state();
    state.library_needs = nullptr;
    return state;
  }

  const EngineSharedState remembering = new_engine_shared_state();
  const EngineSharedState fresh = without_memo();
  const std::shared_ptr<const library_catalog::PackageIndex> index;
  const std::shared_ptr<const library_catalog::PackageIndex> fresh_index;
};

// Typing in a workspace text: the engine's memo answers what a selection
// made afresh answers at every step, whether the text's names stayed (a
// space typed), changed, or came back, and from each library index its own.
TEST(FilesystemProvider, RememberedLibraryNeedsAnswerAsAFreshSelection) {
  TempDir tmp;
  tmp.write("lib/a.sysml", "package A { part def PA; }\n");
  tmp.write("lib/b.sysml", "package B { part def PB; }\n");
  tmp.write("other/a2.sysml", "package A { part def PA; }\n");
  const RememberingAndFresh states(tmp.path() / "lib");
  const auto& [remembering, fresh, index, fresh_index] = states;
  const auto other = listed(remembering, tmp.path() / "other");
  ASSERT_TRUE(index && other && fresh_index);
  const auto uri = *sysml_source::Url::try_parse("file:///w/m.sysml");
  const std::vector<std::pair<std::string, std::vector<std::string>>> steps = {
      {"package M { private import A::*; part p : PA; }\n", {"a.sysml"}},
      {"package M { private import A::*;  part p : PA; }\n", {"a.sysml"}},
      // Notes typed, one with what the unit-literal scan finds, and taken
      // away: each text between tokens of the one before.
      {"package M { private import A::*;  part p : PA; // 2 [m]\n}\n", {"a.sysml"}},
      {"package M { private import A::*;  part p : PA; /* n */ }\n", {"a.sysml"}},
      {"package M { private import A::*;  part p : PA; /* a 3 [s] note */ }\n", {"a.sysml"}},
      {"package M { private import A::*;  part p : PA; }\n", {"a.sysml"}},
      {"package M { private import B::*;  part p : PB; }\n", {"b.sysml"}},
      {"package M { private import A::*; part p : PA; }\n", {"a.sysml"}},
      {"package M { part p; }\n", {}},
  };
  for (const auto& [text, expected] : steps) {
    SCOPED_TRACE(text);
    const SourceDocument document = sysml_source::new_source_document(uri, text, SourceKind::Workspace);
    EXPECT_EQ(needed_names(fresh, fresh_index, document), expected);
    EXPECT_EQ(needed_names(remembering, index, document), expected);
    EXPECT_EQ(needed_names(remembering, index, document), expected);
    const auto from_other = needed_names(remembering, other, document);
    EXPECT_EQ(from_other, text.find("import A") != std::string::npos ? std::vector<std::string>{"a2.sysml"}
                                                                      : std::vector<std::string>{});
  }
}

// A library file open in an editor: rebound to the listed document (its
// kind, root slot and relative path), and the library documents its new
// references name come in with it; a library document not open pulls
// nothing of its own.
TEST(FilesystemProvider, OpenLibraryFilesAreRootsOfTheLibraryClosure) {
  TempDir tmp;
  tmp.write("lib/a.sysml", "package A { part def PA; }\n");
  tmp.write("lib/b.sysml", "package B { part def PB; }\n");
  tmp.write("lib/c.sysml", "package C { part def PC; }\n");
  const EngineSharedState shared = new_engine_shared_state();
  ProjectLibraries libraries;
  auto provider = list_provider_libraries(shared, {{tmp.path() / "lib", 0, SourceKind::Library}}, false);
  ASSERT_TRUE(provider.has_value());
  libraries.provider = std::move(*provider);
  const SourceDocument* listed_a = nullptr;
  for (const auto& entry : libraries.provider.index->documents) {
    if (entry.document.uri.as_str().ends_with("/a.sysml")) listed_a = &entry.document;
  }
  ASSERT_NE(listed_a, nullptr);
  ASSERT_TRUE(listed_a->library_root_slot && listed_a->library_relative_path);
  const std::string a_uri = listed_a->uri.as_str();

  const SourceDocument workspace = sysml_source::new_source_document(
      *sysml_source::Url::try_parse("file:///w/m.sysml"), "package M { private import A::*; part p : PA; }\n",
      SourceKind::Workspace);
  // The editor's text of a.sysml names B; as the session collects it, it
  // has the library kind but none of the listing's fields.
  const SourceDocument edited = sysml_source::new_source_document(
      listed_a->uri, "package A { part def PA :> B::PB; }\n", SourceKind::Library);
  const auto names = [](const std::vector<SourceDocument>& documents) {
    std::vector<std::string> out;
    for (const SourceDocument& document : documents) out.push_back(document.uri.to_file_path()->filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> open = {a_uri};
  auto assembled = assemble_project_sources(shared, libraries, {workspace, edited}, UriConflict::GivenWins,
                                            RetentionPolicy::keep_all(), open);
  ASSERT_TRUE(assembled.has_value());
  EXPECT_EQ(names(*assembled), (std::vector<std::string>{"a.sysml", "b.sysml", "m.sysml"}));
  const auto a = std::find_if(assembled->begin(), assembled->end(),
                              [&](const SourceDocument& d) { return d.uri.as_str() == a_uri; });
  ASSERT_NE(a, assembled->end());
  EXPECT_EQ(a->text(), edited.text());
  EXPECT_EQ(a->kind, listed_a->kind);
  EXPECT_EQ(a->library_root_slot, listed_a->library_root_slot);
  EXPECT_EQ(a->library_relative_path, listed_a->library_relative_path);

  // Not open, the same text pulls nothing of its own (the workspace's
  // needs alone), as a command's load assembles it.
  auto closed = assemble_project_sources(shared, libraries, {workspace, edited}, UriConflict::GivenWins);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(names(*closed), (std::vector<std::string>{"a.sysml", "m.sysml"}));
}

// Typing in a text of several root elements: a change inside one element
// walks that element again and takes the others' shares, and the memo's
// selection is the fresh one at every step (checked builds compare each
// summary so made with the walk of the whole tree).
TEST(FilesystemProvider, ChangesInsideOneRootElementAnswerAsAFreshSelection) {
  TempDir tmp;
  tmp.write("lib/a.sysml", "package A { part def PA; }\n");
  tmp.write("lib/b.sysml", "package B { part def PB; }\n");
  tmp.write("lib/c.sysml", "package C { part def PC; }\n");
  const RememberingAndFresh states(tmp.path() / "lib");
  const auto& [remembering, fresh, index, fresh_index] = states;
  ASSERT_TRUE(index && fresh_index);
  const auto uri = *sysml_source::Url::try_parse("file:///w/m.sysml");
  using Names = std::vector<std::string>;
  const std::vector<std::pair<std::string, Names>> steps = {
      {"package M { private import A::*; part p : PA; }\npackage N { part q; }\n", {"a.sysml"}},
      // A letter typed into a declared name: no name written changes.
      {"package M { private import A::*; part p : PA; }\npackage N { part qx; }\n", {"a.sysml"}},
      {"package M { private import A::*; part p : PA; }\npackage N { private import B::*; part qx; }\n",
       {"a.sysml", "b.sysml"}},
      {"package M { private import A::*; part px : PA; }\npackage N { private import B::*; part qx; }\n",
       {"a.sysml", "b.sysml"}},
      {"package M { private import C::*; part px : PC; }\npackage N { private import B::*; part qx; }\n",
       {"b.sysml", "c.sysml"}},
      // An element added, then a change across two elements.
      {"package M { private import C::*; part px : PC; }\npackage N { private import B::*; part qx; }\n"
       "package O { part o : A::PA; }\n",
       {"a.sysml", "b.sysml", "c.sysml"}},
      {"package M { private import C::*; part o : A::PA; }\n", {"a.sysml", "c.sysml"}},
      // A note before the first element, one with what the unit-literal
      // scan finds, and a reference written in the first element.
      {"// 1 [m]\npackage M { private import C::*; part o : A::PA; }\n", {"a.sysml", "c.sysml"}},
      {"// 1 [m]\npackage M { private import C::*; part o : B::PB; }\n", {"b.sysml", "c.sysml"}},
      {"package M { private import A::*; part p : PA; }\npackage N { part q; }\n", {"a.sysml"}},
      {"package M { private import A::*; part p : PA; }\npackage N { part q : B::PB; }\n", {"a.sysml", "b.sysml"}},
  };
  for (const auto& [text, expected] : steps) {
    SCOPED_TRACE(text);
    const SourceDocument document = sysml_source::new_source_document(uri, text, SourceKind::Workspace);
    const Names selected = needed_names(fresh, fresh_index, document);
    Names sorted = selected;
    std::sort(sorted.begin(), sorted.end());
    // The baseline and unit catalogues come from the library, which holds none.
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(needed_names(remembering, index, document), selected);
    EXPECT_EQ(needed_names(remembering, index, document), selected);
  }
}

// A letter typed into one element and taken away, then into another, as a
// user types through a text of several elements: each text is answered from
// the ones summarised or read before it, and the selection kept over texts
// that name no package is the fresh one, while a letter that makes a name a
// library package's, or unmakes it, selects again.
TEST(FilesystemProvider, LettersTypedAndTakenAwayAcrossElementsAnswerAsAFreshSelection) {
  TempDir tmp;
  tmp.write("lib/a.sysml", "package A { part def PA; }\n");
  tmp.write("lib/b.sysml", "package B { part def PB; }\n");
  tmp.write("lib/ab.sysml", "package AB { part def PAB; }\n");
  const RememberingAndFresh states(tmp.path() / "lib");
  const auto& [remembering, fresh, index, fresh_index] = states;
  ASSERT_TRUE(index && fresh_index);
  const auto uri = *sysml_source::Url::try_parse("file:///w/m.sysml");
  const std::string base =
      "package M { private import A::*; part p : PA; }\npackage N { part q : Local; }\n"
      "package O { part o : A::PA; }\npackage P { part r : Else::x; }\npackage Q { part s; }\n";
  // Each edit: the text it inserts at the place after the first occurrence of `at`.
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"part q : L", "x"},  {"part r : E", "x"},  {"part o : A", "B"},  {"part s", "x"},
      {"part q : L", "y"},  {"part p : P", "B"},  {"import A", "B"},    {"part r : Else", "::y"},
      {"package Q { ", "part t : B::PB; "},     {"part o : A", "x"},
  };
  using Names = std::vector<std::string>;
  for (const auto& [at, inserted] : edits) {
    const std::size_t place = base.find(at) + at.size();
    const std::string typed = base.substr(0, place) + inserted + base.substr(place);
    for (const std::string& text : {typed, base}) {
      SCOPED_TRACE(text);
      const SourceDocument document = sysml_source::new_source_document(uri, text, SourceKind::Workspace);
      const Names selected = needed_names(fresh, fresh_index, document);
      EXPECT_EQ(needed_names(remembering, index, document), selected);
    }
  }
}

}  // namespace
}  // namespace velmar::workspace_engine
