// Renaming the definitions of "Vehicle Example" as the editor would: the
// plan's edits applied to copies of the folder leave the check with the same
// finding codes, per file, and the same number of resolved references.
// Definitions whose rename would edit a document the model does not
// represent whole are refused, and nothing else is.
//
// The definitions that rename are renamed together, in one build; with
// VELMAR_ALL_RELEASE_FOLDERS set also one at a time, one build each.
//
// The type hierarchy of the part definitions: A is among the direct
// subtypes of B exactly when B is among the direct supertypes of A (Vehicle
// Example; every example folder with VELMAR_ALL_RELEASE_FOLDERS set).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>

#include "../../support/release_examples.hpp"
#include "../../support/temp_dir.hpp"
#include "../session/session_test_support.hpp"
#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "velmar/sysml_resolution/publication/navigation.hpp"
#include "resolve/segment_targets.hpp"
#include "velmar/sysml_source/metaclass.hpp"
#include "velmar/workspace_engine/validation.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::lsp_server::features {
namespace {

namespace fs = std::filesystem;
namespace pub = sysml_resolution::publication;

// Read before the pinned environment clears every VELMAR_* variable.
const bool every_definition_alone = velmar::testing::all_release_folders();

struct Checked {
  workspace_engine::SharedPublication publication;
  // (file name, code), sorted.
  std::vector<std::pair<std::string, std::string>> codes;
  std::size_t resolved = 0;
};

Checked check(const std::shared_ptr<const workspace_engine::VelmarEngine>& engine, const fs::path& root) {
  workspace_engine::CheckValidationRequest request;
  request.targets = {root};
  request.workspace_root = root;
  auto checked = workspace_engine::validate_workspace_for_check(engine, request);
  EXPECT_TRUE(checked.has_value()) << (checked.has_value() ? "" : checked.error());
  Checked out;
  if (!checked.has_value()) return out;
  out.publication = checked.value().publication;
  for (const auto& document : checked.value().report.documents) {
    const std::string file = document.uri.substr(document.uri.rfind('/') + 1);
    for (const auto& finding : document.diagnostics) out.codes.emplace_back(file, finding.code);
  }
  std::sort(out.codes.begin(), out.codes.end());
  for (const auto& outcome : out.publication->index().resolution->outcomes) out.resolved += outcome.is_resolved() ? 1 : 0;
  return out;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};

// File name -> edits, for the plans to apply.
using Edits = std::map<std::string, std::vector<Edit>>;

// The plan's edits, by file; false when a range does not convert.
bool add_edits(const pub::SemanticPublication& p, const pub::RenamePlan& plan, const std::string& name,
               const std::map<std::string, std::string>& texts, Edits& edits) {
  for (const auto& location : plan.locations) {
    const auto uri = pub::publication_document_uri(p, location.document);
    if (!uri) return false;
    const std::string file = sysml_source::Url::try_parse(std::string(*uri))->to_file_path()->filename().string();
    const auto text = texts.find(file);
    if (text == texts.end()) return false;
    const auto begin =
        language_service::position_to_byte_offset(text->second, location.start_line, location.start_character);
    const auto end = language_service::position_to_byte_offset(text->second, location.end_line, location.end_character);
    if (!begin || !end || *end < *begin) return false;
    edits[file].push_back({*begin, *end, name});
  }
  return true;
}

// Copies of the folder's files with the edits applied (none overlap).
void write_edited(const fs::path& to, const std::map<std::string, std::string>& texts, Edits edits) {
  for (const auto& [file, original] : texts) {
    std::string text = original;
    auto& list = edits[file];
    std::sort(list.begin(), list.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) {
        ASSERT_LE(list[i].end, list[i - 1].begin) << file << ": overlapping edits";
      }
      text.replace(list[i].begin, list[i].end - list[i].begin, list[i].text);
    }
    std::ofstream(to / file, std::ios::binary) << text;
  }
}

std::size_t check_part_definition_hierarchy(const pub::SemanticPublication& p, const std::string& root_uri);

// One engine (and library stratum) for the tests of this file.
const std::shared_ptr<session::SessionServices>& shared_services() {
  static const auto services = session::testing::test_services(true);
  return services;
}

TEST(RenameRelease, RenamedVehicleDefinitionsCheckAlike) {
  const auto& services = shared_services();
  ASSERT_NE(services->engine, nullptr);
  const fs::path source = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  const velmar::testing::TempDir original;
  std::map<std::string, std::string> texts;
  for (const auto& entry : fs::directory_iterator(source)) {
    if (entry.path().extension() != ".sysml") continue;
    texts[entry.path().filename().string()] = read(entry.path());
    fs::copy_file(entry.path(), original.path() / entry.path().filename());
  }
  const fs::path root = fs::canonical(original.path());
  const Checked before = check(services->engine, root);
  ASSERT_TRUE(before.publication);
  const pub::SemanticPublication& p = *before.publication;
  const std::string root_uri = session::testing::file_url(root).as_str();
  // The examples specialize part definitions of their own.
  EXPECT_GT(check_part_definition_hierarchy(p, root_uri), 10U);

  // Every named definition of the folder, at the first character of its name.
  Edits together;
  std::vector<std::pair<std::string, pub::RenamePlan>> renamed;
  std::size_t refused = 0;
  const auto& elements = p.model().tables.elements;
  for (sysml_resolution::lower::ElementIdx e = 0; e < elements.size(); ++e) {
    const std::uint32_t ordinal = pub::ordinal_of_element(p, e);
    const auto metaclass = sysml_resolution::lower::metaclass_kind_of(elements[e].kind);
    if (ordinal == 0 || metaclass >= sysml_source::kMetaclassCount ||
        !sysml_source::kind_name(metaclass).ends_with("Definition")) {
      continue;
    }
    const auto uri = pub::publication_document_uri(p, sysml_resolution::index::document_handle(elements[e].document));
    const auto name = pub::publication_element_name_range(p, ordinal);
    if (!uri || !uri->starts_with(root_uri) || !name) continue;
    const std::string new_name = "Renamed" + std::to_string(ordinal);
    const pub::RenamePlan plan =
        pub::prepare_element_rename(p, *uri, name->start_line, name->start_character, new_name);
    if (plan.code == pub::NavigationCode::Refused) {
      // Only where the model leaves a member of the document out.
      EXPECT_TRUE(uri->ends_with("SimpleVehicleModel.sysml")) << *uri << " " << new_name;
      ++refused;
      continue;
    }
    ASSERT_EQ(plan.code, pub::NavigationCode::Found) << *uri << ":" << name->start_line;
    EXPECT_EQ(plan.ordinal, ordinal);
    ASSERT_TRUE(add_edits(p, plan, new_name, texts, together)) << new_name;
    renamed.emplace_back(new_name, plan);
  }
  // Vehicle Definitions and Vehicle Individuals declare 15.
  EXPECT_GE(renamed.size(), 15U);
  std::cout << "renamed " << renamed.size() << " definitions, " << refused << " refused\n";

  const velmar::testing::TempDir edited;
  write_edited(edited.path(), texts, together);
  const Checked after = check(services->engine, fs::canonical(edited.path()));
  EXPECT_EQ(after.codes, before.codes);
  EXPECT_EQ(after.resolved, before.resolved);

  if (!every_definition_alone) return;
  for (const auto& [new_name, plan] : renamed) {
    SCOPED_TRACE(new_name);
    Edits alone;
    ASSERT_TRUE(add_edits(p, plan, new_name, texts, alone));
    const velmar::testing::TempDir one;
    write_edited(one.path(), texts, alone);
    const Checked checked = check(services->engine, fs::canonical(one.path()));
    EXPECT_EQ(checked.codes, before.codes);
    EXPECT_EQ(checked.resolved, before.resolved);
  }
}

// The part definitions of a folder's publication; how many (A, B) pairs
// with B a direct supertype of A it holds.
std::size_t check_part_definition_hierarchy(const pub::SemanticPublication& p, const std::string& root_uri) {
  const sysml_source::MetaclassKind part_definition = sysml_source::kind_from_name("PartDefinition");
  std::vector<std::uint32_t> definitions;
  const auto& elements = p.model().tables.elements;
  for (sysml_resolution::lower::ElementIdx e = 0; e < elements.size(); ++e) {
    const std::uint32_t ordinal = pub::ordinal_of_element(p, e);
    const auto uri = pub::publication_document_uri(p, sysml_resolution::index::document_handle(elements[e].document));
    if (ordinal == 0 || !uri || !uri->starts_with(root_uri) ||
        sysml_resolution::lower::metaclass_kind_of(elements[e].kind) != part_definition) {
      continue;
    }
    definitions.push_back(ordinal);
  }
  std::map<std::uint32_t, std::vector<std::uint32_t>> supertypes;
  std::map<std::uint32_t, std::vector<std::uint32_t>> subtypes;
  for (const std::uint32_t a : definitions) {
    auto up = pub::publication_direct_supertypes(p, a);
    auto down = pub::publication_direct_subtypes(p, a);
    EXPECT_TRUE(up && down) << a;
    if (!up || !down) return 0;
    supertypes[a] = std::move(*up);
    subtypes[a] = std::move(*down);
  }
  const auto has = [](const std::vector<std::uint32_t>& list, std::uint32_t x) {
    return std::binary_search(list.begin(), list.end(), x);
  };
  std::size_t pairs = 0;
  for (const std::uint32_t a : definitions) {
    for (const std::uint32_t b : definitions) {
      EXPECT_EQ(has(subtypes[b], a), has(supertypes[a], b))
          << *pub::publication_element_declared_name(p, a) << " / " << *pub::publication_element_declared_name(p, b);
      pairs += has(supertypes[a], b) ? 1 : 0;
    }
  }
  return pairs;
}

// The first line where two texts differ, both forms; empty when equal.
std::string first_difference(const std::string& got, const std::string& expected) {
  std::istringstream a(got);
  std::istringstream b(expected);
  std::string la;
  std::string lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) return "";
    if (more_a != more_b || la != lb) return "line " + std::to_string(line) + ": " + la + "\n  expected: " + lb;
  }
}

// The findings of a check whose code the original check did not have at
// that place, as file:line code message (for the failure message).
std::string new_findings(const Checked& after, const std::map<std::string, std::string>& texts) {
  std::string out;
  for (const auto& diagnostic : after.publication->diagnostics) {
    if (diagnostic.code.tag() != sysml_resolution::diagnose::DiagnosticTag::UnresolvedReference &&
        diagnostic.code.tag() != sysml_resolution::diagnose::DiagnosticTag::UnresolvedTypeReference) {
      continue;
    }
    const std::string uri(diagnostic.document_uri.view());
    const std::string file = uri.substr(uri.rfind('/') + 1);
    std::string line;
    for (const auto& [name, text] : texts) {
      if (sysml_source::Url::try_parse("file:///" + file)->to_file_path()->filename().string() != name) continue;
      std::istringstream lines(text);
      for (std::uint32_t i = 0; i <= diagnostic.range.start_line && std::getline(lines, line); ++i) {
      }
    }
    out += std::string(diagnostic.code.text()) + " " + file + ":" + std::to_string(diagnostic.range.start_line + 1) +
           ": " + line + "\n";
  }
  return out;
}

// The files of a folder (model files only), by name.
std::map<std::string, std::string> folder_texts(const fs::path& folder) {
  std::map<std::string, std::string> texts;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto extension = entry.path().extension();
    if (extension == ".sysml" || extension == ".kerml") texts[entry.path().filename().string()] = read(entry.path());
  }
  return texts;
}

// Every element of the folder that some reference of the folder names with
// a qualified name (any of its segments), by ordinal.
std::vector<std::uint32_t> qualified_referenced_elements(const pub::SemanticPublication& p, const std::string& root_uri) {
  namespace lower = sysml_resolution::lower;
  const auto& model = p.model();
  std::set<std::uint32_t> out;
  for (lower::ReferenceIdx r = 0; r < model.tables.references.size(); ++r) {
    const auto path = model.paths.path(model.tables.references[r].path);
    if (!path || path->segments.size() < 2) continue;
    const lower::ElementIdx holder = model.tables.references[r].element;
    const auto uri = pub::publication_document_uri(p, sysml_resolution::index::document_handle(model.tables.elements[holder].document));
    if (!uri || !uri->starts_with(root_uri)) continue;
    for (const auto& target : sysml_resolution::resolve::reference_segment_targets(model, p.index().resolution, r)) {
      if (!target) continue;
      const auto declared = pub::publication_document_uri(
          p, sysml_resolution::index::document_handle(model.tables.elements[*target].document));
      const std::uint32_t ordinal = pub::ordinal_of_element(p, *target);
      if (ordinal != 0 && declared && declared->starts_with(root_uri) && pub::publication_element_name_range(p, ordinal)) {
        out.insert(ordinal);
      }
    }
  }
  return {out.begin(), out.end()};
}

// The release folders of the round trip: with VELMAR_ALL_RELEASE_FOLDERS
// every example folder, else a few whose models qualify many names; and the
// project's own example model.
std::vector<fs::path> round_trip_folders() {
  const fs::path examples = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples";
  std::vector<fs::path> folders;
  if (every_definition_alone) {
    for (const auto& entry : fs::directory_iterator(examples)) {
      if (entry.is_directory()) folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
  } else {
    for (const char* name : {"Vehicle Example", "Simple Tests", "Camera Example"}) folders.push_back(examples / name);
  }
  folders.push_back(fs::path(VELMAR_SOURCE_DIR) / "examples/drone");
  return folders;
}

// For every element referenced with a qualified name somewhere in the
// folder: the rename to a fresh name, applied, leaves the check's findings
// as they were (file and code); the renames back give the files byte for
// byte. All of a folder's elements are renamed together, one build each
// way.
TEST(RenameRelease, QualifiedNamesRenameAndBack) {
  const auto& services = shared_services();
  ASSERT_NE(services->engine, nullptr);
  std::size_t renamed_in_all = 0;
  for (const fs::path& folder : round_trip_folders()) {
    SCOPED_TRACE(folder.string());
    const velmar::testing::TempDir original;
    const std::map<std::string, std::string> texts = folder_texts(folder);
    for (const auto& [file, text] : texts) std::ofstream(original.path() / file, std::ios::binary) << text;
    const fs::path root = fs::canonical(original.path());
    const Checked before = check(services->engine, root);
    ASSERT_TRUE(before.publication);
    const pub::SemanticPublication& p = *before.publication;
    const std::string root_uri = session::testing::file_url(root).as_str();
    // Fresh names, and the names they go back to.
    std::map<std::string, std::string> back;
    Edits forward;
    // A rename takes the features that go by the same name through implied
    // redefinitions with it: an element another plan renamed already is
    // not planned again.
    using Place = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    const auto taken = [](std::set<Place>& edited, const pub::RenamePlan& plan) {
      for (const auto& l : plan.locations) {
        if (edited.contains({l.document, l.start_line, l.start_character})) return true;
      }
      for (const auto& l : plan.locations) edited.insert({l.document, l.start_line, l.start_character});
      return false;
    };
    std::set<Place> edited_forward;
    for (const std::uint32_t ordinal : qualified_referenced_elements(p, root_uri)) {
      const auto element = pub::element_of_ordinal(p, ordinal);
      const auto uri = pub::publication_document_uri(
          p, sysml_resolution::index::document_handle(p.model().tables.elements[*element].document));
      const auto name = pub::publication_element_name_range(p, ordinal);
      const std::string fresh = "Fresh" + std::to_string(ordinal);
      const pub::RenamePlan plan = pub::prepare_element_rename(p, *uri, name->start_line, name->start_character, fresh);
      // Only a name that also stands where the model cannot see it refuses.
      if (plan.code == pub::NavigationCode::Refused) {
        EXPECT_TRUE(plan.unrepresented.has_value()) << fresh;
        continue;
      }
      ASSERT_EQ(plan.code, pub::NavigationCode::Found) << *uri << ":" << name->start_line;
      if (taken(edited_forward, plan)) continue;
      ASSERT_TRUE(add_edits(p, plan, fresh, texts, forward)) << fresh;
      back[fresh] = std::string(*pub::publication_element_declared_name(p, ordinal));
    }
    renamed_in_all += back.size();
    const velmar::testing::TempDir renamed;
    write_edited(renamed.path(), texts, forward);
    const Checked after = check(services->engine, fs::canonical(renamed.path()));
    ASSERT_TRUE(after.publication);
    EXPECT_EQ(after.codes, before.codes) << new_findings(after, folder_texts(renamed.path()));

    // Back again: the fresh names' elements, renamed to their old names.
    const pub::SemanticPublication& q = *after.publication;
    const std::string renamed_uri = session::testing::file_url(fs::canonical(renamed.path())).as_str();
    const std::map<std::string, std::string> renamed_texts = folder_texts(renamed.path());
    Edits backward;
    std::set<Place> edited_backward;
    std::set<std::string> found_names;
    const auto& elements = q.model().tables.elements;
    for (sysml_resolution::lower::ElementIdx e = 0; e < elements.size(); ++e) {
      const std::uint32_t ordinal = pub::ordinal_of_element(q, e);
      const auto declared = ordinal != 0 ? pub::publication_element_declared_name(q, ordinal) : std::nullopt;
      if (!declared || !back.contains(std::string(*declared))) continue;
      const auto uri = pub::publication_document_uri(q, sysml_resolution::index::document_handle(elements[e].document));
      if (!uri || !uri->starts_with(renamed_uri)) continue;
      const auto name = pub::publication_element_name_range(q, ordinal);
      ASSERT_TRUE(name) << *declared;
      const std::string& old_name = back.at(std::string(*declared));
      const pub::RenamePlan plan = pub::prepare_element_rename(q, *uri, name->start_line, name->start_character, old_name);
      ASSERT_EQ(plan.code, pub::NavigationCode::Found) << *declared << " -> " << old_name;
      found_names.insert(std::string(*declared));
      if (taken(edited_backward, plan)) continue;
      ASSERT_TRUE(add_edits(q, plan, old_name, renamed_texts, backward)) << old_name;
    }
    EXPECT_EQ(found_names.size(), back.size());
    const velmar::testing::TempDir restored;
    write_edited(restored.path(), renamed_texts, backward);
    for (const auto& [file, text] : folder_texts(restored.path())) {
      EXPECT_EQ(first_difference(text, texts.at(file)), "") << file;
    }
  }
  std::cout << "renamed " << renamed_in_all << " qualified-referenced elements and back\n";
  EXPECT_GT(renamed_in_all, 50U);
}

TEST(RenameRelease, PartDefinitionHierarchyAgreesBothWaysInEveryExample) {
  if (!every_definition_alone) GTEST_SKIP() << "set VELMAR_ALL_RELEASE_FOLDERS (Vehicle Example runs in the rename test)";
  const auto& services = shared_services();
  ASSERT_NE(services->engine, nullptr);
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples")) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  std::size_t pairs = 0;
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.string());
    const fs::path root = fs::canonical(folder);
    const Checked checked = check(services->engine, root);
    ASSERT_TRUE(checked.publication);
    pairs += check_part_definition_hierarchy(*checked.publication, session::testing::file_url(root).as_str());
  }
  std::cout << pairs << " part definition pairs\n";
}

}  // namespace
}  // namespace velmar::lsp_server::features
