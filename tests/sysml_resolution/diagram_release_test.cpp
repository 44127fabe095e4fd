// The diagram query on the release: every example and training folder, as
// its own workspace on the standard library, with views written for it (one
// of each kind per top-level package, a state-transition view per state
// definition and a sequence view per part that holds messages), projects
// every view or fails on its size bound. Each folder is built twice (to find
// what to view, then with the views), so by default only the quick sweep's
// folders and a few training folders are built; VELMAR_ALL_RELEASE_FOLDERS
// builds every folder.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "../support/release_examples.hpp"
#include "diagram_fixture.hpp"
#include "velmar/sysml_query/navigation.hpp"
#include "publication/diagram/vocabulary.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

using namespace sysml_query;
namespace meta = model::diagram::meta;

// A folder matches only by its whole name, number prefix and spaces included, since sweep_folders
// compares these entries with the last path component.
constexpr std::string_view kQuickTraining[] = {"13. Flows", "21. Asynchronous Messaging", "25. Transitions",
                                               "42. Views"};

// Returns the folders in a stable order: the examples sorted by path, then the training folders
// sorted by path, not one merged list. A missing group directory makes directory_iterator throw,
// so the test first checks that the release is there.
std::vector<diagram_fs::path> sweep_folders() {
  const diagram_fs::path release(VELMAR_SYSML_RELEASE_DIR);
  std::vector<diagram_fs::path> out;
  for (const char* group : {"sysml/src/examples", "sysml/src/training"}) {
    std::vector<diagram_fs::path> folders;
    for (const auto& entry : diagram_fs::directory_iterator(release / group)) {
      if (entry.is_directory()) folders.push_back(entry.path());
    }
    // The order of directory_iterator is unspecified, so without the sort the printed report could
    // change between machines.
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
      const std::string name = folder.filename().string();
      const bool quick = velmar::testing::in_release_sweep(folder.generic_string()) ||
                         std::find(std::begin(kQuickTraining), std::end(kQuickTraining), name) !=
                             std::end(kQuickTraining);
      if (velmar::testing::all_release_folders() || quick) out.push_back(folder);
    }
  }
  return out;
}

// What the views of a folder expose: its top-level packages, its state
// definitions and its parts that hold messages, by qualified name.
struct Subjects {
  std::vector<std::string> packages;
  std::vector<std::string> state_definitions;
  // A part appears once here however many messages it holds, because subjects_of removes the
  // repeats.
  std::vector<std::string> message_parts;
};

// Reads the first build of a folder, the one without views, and sorts what it finds into the three
// lists that views_text turns into views.
Subjects subjects_of(const publication::SemanticPublication& p) {
  Subjects out;
  // Ordinals start at 1 and the loop has no bound of its own: the first ordinal without an element
  // ends it.
  for (std::uint32_t o = 1;; ++o) {
    const auto element = element_of_ordinal(p, o);
    if (!element) break;
    const auto uri = publication_document_uri(p, publication_element_document(p, o));
    // Only documents under the root that the test gives to the folder's own files count. Elements
    // of the standard library fall out here, otherwise each of its packages would get views too.
    if (!uri || !uri->starts_with("file:///sweep/")) continue;
    const auto name = publication_element_built_qualified_name(p, o);
    if (!name) continue;
    const auto metaclass = publication_element_metaclass(p, o);
    // A qualified name without a separator is top level: "P" is kept, "P::Q" is not.
    if ((metaclass == meta::kPackage || metaclass == meta::kLibraryPackage) && name->find("::") == std::string::npos) {
      out.packages.push_back(*name);
    } else if (metaclass == 30) {  // StateDefinition
      out.state_definitions.push_back(*name);
    } else if (metaclass == meta::kFlowConnectionUsage) {
      const auto summary = publication_element_summary(p, *element);
      // Owner 0 means there is none. Only the direct owner is looked at, so a message owned by
      // anything but a part usage adds nothing.
      if (summary && summary->owner != 0 && publication_element_metaclass(p, summary->owner) == meta::kPartUsage) {
        if (auto owner = publication_element_built_qualified_name(p, summary->owner)) {
          out.message_parts.push_back(std::move(*owner));
        }
      }
    }
  }
  // std::unique drops only neighbouring repeats, so the sort has to come first.
  std::sort(out.message_parts.begin(), out.message_parts.end());
  out.message_parts.erase(std::unique(out.message_parts.begin(), out.message_parts.end()), out.message_parts.end());
  return out;
}

// Writes one package with one view per line. A state definition P::S, for example, gives "view v9
// : StandardViewDefinitions::StateTransitionView { expose P::S; }" when nine views came before it.
std::string views_text(const Subjects& subjects) {
  std::string text = "package GeneratedViews {\n";
  int n = 0;
  // The counter is shared by the three loops below, which keeps the view names distinct within the
  // package.
  const auto view = [&](std::string_view kind, const std::string& exposed) {
    text += "  view v" + std::to_string(n++) + " : StandardViewDefinitions::" + std::string(kind) + " { expose " +
            exposed + "; }\n";
  };
  for (const std::string& package : subjects.packages) {
    for (const std::string_view kind : model::kDiagramViewKindNames) {
      // These three kinds expose the package with everything below it, as "P::**"; the other kinds
      // expose the package element alone.
      const bool all = kind == "GeneralView" || kind == "GridView" || kind == "GeometryView";
      view(kind, all ? package + "::**" : package);
    }
  }
  for (const std::string& state : subjects.state_definitions) view("StateTransitionView", state);
  for (const std::string& part : subjects.message_parts) view("SequenceView", part);
  return text + "}\n";
}

TEST(DiagramRelease, EveryFolderProjectsOrFailsOnSize) {
  if (standard_library_sources().empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const auto folders = sweep_folders();
  ASSERT_FALSE(folders.empty());
  std::size_t projected = 0;
  std::size_t too_large = 0;
  for (const auto& folder : folders) {
    // The folder's files under a root of their own.
    std::vector<sysml_source::SourceDocument> sources;
    std::vector<diagram_fs::path> files;
    for (const auto& entry : diagram_fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".sysml") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const std::string relative = diagram_fs::relative(file, folder.parent_path()).generic_string();
      std::string uri = "file:///sweep/";
      for (const char c : relative) uri += c == ' ' ? std::string("%20") : std::string(1, c);
      sources.push_back(text_source(uri, read_release_file(file)));
    }
    // A folder without .sysml files is not built, but still counts in the folder total printed at
    // the end.
    if (sources.empty()) continue;
    const auto plain = build_diagram_publication(sources);
    ASSERT_TRUE(plain) << folder;
    const Subjects subjects = subjects_of(*plain);
    // The views go in as one more document directly under the sweep root, where no file of the
    // folder can have the same URI. They name elements found in the first build, hence the second
    // one.
    sources.push_back(text_source("file:///sweep/views.sysml", views_text(subjects)));
    const auto p = build_diagram_publication(sources);
    ASSERT_TRUE(p) << folder;
    const DiagramViewCatalogue catalogue = publication_diagram_views(*p);
    ASSERT_FALSE(catalogue.failure) << folder;
    // Eight is the number of view kinds written per package. Two packages, three state definitions
    // and one message part give 2 * 8 + 3 + 1 = 20 views.
    EXPECT_EQ(catalogue.views.size(),
              subjects.packages.size() * 8 + subjects.state_definitions.size() + subjects.message_parts.size())
        << folder;
    for (const ViewCatalogEntry& entry : catalogue.views) {
      DiagramOccurrenceQuery query;
      query.view = entry.view;
      query.kind = static_cast<std::uint8_t>(entry.kind);
      const auto answer = publication_diagram_occurrences(*p, query);
      if (answer.projection) {
        ++projected;
        continue;
      }
      // An answer without a projection has to carry a failure, and the lines below dereference it.
      ASSERT_TRUE(answer.failure);
      EXPECT_EQ(answer.failure->kind, DiagramQueryFailure::Kind::TooLarge)
          << folder << " " << publication_element_qualified_name(*p, entry.view).value_or("?") << " "
          << static_cast<int>(answer.failure->kind) << " " << answer.failure->message;
      std::cout << "past its bound: " << folder.filename().string() << " "
                << diagram_view_kind_label(entry.kind) << " " << answer.failure->actual << " of "
                << answer.failure->limit << "\n";
      ++too_large;
    }
  }
  std::cout << folders.size() << " folders: " << projected << " views projected, " << too_large
            << " past their bound\n";
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
