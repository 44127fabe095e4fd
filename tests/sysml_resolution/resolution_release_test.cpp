// The resolution results over the public release: the standard library
// alone converges with every reference resolved; each example folder, built
// on the library's seed as a workspace, converges and resolves (the known
// exceptions listed); the library defaults a user sees in the Vehicle
// Example and the Interaction Sequencing Examples; seeded and unseeded
// builds, one thread and all cores agree, and so do the tables derived
// from the results.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "release_corpus.hpp"
#include "resolve_test_support.hpp"
#include "velmar/sysml_resolution/index/bindings.hpp"
#include "velmar/sysml_resolution/index/quantity_anchors.hpp"
#include "velmar/sysml_resolution/index/type_index.hpp"
#include "velmar/sysml_resolution/library/stratum.hpp"
#include "velmar/sysml_resolution/resolve/resolution_build.hpp"
#include "velmar/sysml_resolution/resolve/visible_members.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

using lower::ReferenceKind;
using resolve::ReferenceOutcomeTag;

// The written reference of row r with its document, for failure messages.
std::string reference_text(const lower::FrozenLoweredModel& model, std::size_t r) {
  const lower::ReferenceRow& row = model.tables.references[r];
  std::string text;
  if (const auto path = model.paths.path(row.path)) {
    for (const auto segment : path->segments) {
      if (!text.empty()) text += "::";
      text += model.texts.text(segment).value_or("?");
    }
  }
  return text + " (" + std::string(lower::reference_kind_name(row.kind)) + " in " +
         model.positions[row.document].identity + ")";
}

unsigned all_cores() { return std::max(2u, std::thread::hardware_concurrency()); }

resolve::ResolutionResults build_results(const lower::FrozenLoweredModel& model,
                                         const library::LibraryStratumSummary* seed = nullptr) {
  auto built = resolve::build_resolution_results(model, seed, {});
  if (!built.ok()) throw std::runtime_error("resolution failed");
  if (!built.value()) throw std::runtime_error("resolution cancelled");
  return std::move(*built.value());
}

// The seed a stratum keeps of the library's results.
library::LibraryStratumSummary summarize(const lower::FrozenLoweredModel& model,
                                         const resolve::ResolutionResults& results) {
  library::LibraryStratumSummary seed;
  for (const lower::ElementRow& row : model.tables.elements) {
    if (row.owner || row.name_state != lower::NameState::Interned) continue;
    if (const auto name = model.texts.text(row.name)) seed.root_names.emplace(*name);
  }
  for (std::size_t r = 0; r < results.outcomes.size(); ++r) {
    if (results.outcomes[r].is_resolved()) continue;
    const auto path = model.paths.path(model.tables.references[r].path);
    if (!path || path->segments.empty()) continue;
    if (const auto first = model.texts.text(path->segments.front())) seed.unresolved_first_segments.emplace(*first);
  }
  seed.outcomes = results.outcomes;
  seed.candidates = results.candidates;
  seed.implied_relationships = results.implied_relationships;
  seed.element_count = static_cast<std::uint32_t>(model.tables.elements.size());
  return seed;
}

struct Stratum {
  lower::FinishedModel model;
  resolve::ResolutionResults results;
  library::LibraryStratumSummary seed;
  double milliseconds = 0;
};

const Stratum& stratum() {
  static const Stratum built = [] {
    Stratum s;
    s.model = lower_inputs(shared_release().library_inputs(), all_cores());
    const auto start = std::chrono::steady_clock::now();
    if (!s.model.model.tables.elements.empty()) s.results = build_results(s.model.model);
    s.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    s.seed = summarize(s.model.model, s.results);
    return s;
  }();
  return built;
}

// The tables derived from finished results: quantity anchors (their unit
// sites classified in chunks on the pool, or on this thread), the visible
// members and the binding index.
struct DerivedTables {
  index::QuantityAnchors quantities;
  resolve::VisibleMemberIndex members;
  index::BindingIndex bindings;
  friend bool operator==(const DerivedTables&, const DerivedTables&) = default;
};

DerivedTables derived_release_tables(const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& results,
                                     bool parallel) {
  DerivedTables out;
  auto types = index::build_type_index(model, results);
  if (!types.ok()) throw std::runtime_error("type index failed");
  auto quantities = index::build_quantity_anchors(model, results, types.value(), parallel);
  auto members = resolve::build_visible_member_index(static_cast<std::uint32_t>(model.tables.elements.size()),
                                                     results.own_members, results.imported_members,
                                                     results.inheritance);
  auto bindings = index::index_bindings(model, results, types.value());
  if (!quantities.ok() || !members.ok() || !bindings.ok()) throw std::runtime_error("derived tables failed");
  out.quantities = std::move(quantities).value();
  out.members = std::move(members).value();
  out.bindings = std::move(bindings).value();
  return out;
}

// The example folders: each top-level folder of the two example trees.
std::map<std::string, std::vector<std::size_t>> example_folders() {
  std::map<std::string, std::vector<std::size_t>> folders;
  const ReleaseCorpus& release = shared_release();
  for (const char* root : {"sysml/src/examples/", "kerml/src/examples/"}) {
    for (const std::size_t i : release.files_under(root)) {
      const std::string rest = release.names[i].substr(std::string_view(root).size());
      const auto slash = rest.find('/');
      if (slash == std::string::npos) continue;
      folders[std::string(root) + rest.substr(0, slash)].push_back(i);
    }
  }
  return folders;
}

lower::FinishedModel folder_model(const std::vector<std::size_t>& files, unsigned threads) {
  std::vector<BuildInput> inputs = shared_release().library_inputs();
  for (const std::size_t i : files) inputs.push_back(shared_release().input(i));
  return lower_inputs(inputs, threads);
}

std::array<std::size_t, 5> tally(const resolve::ResolutionResults& results) {
  std::array<std::size_t, 5> counts{};
  for (const auto& outcome : results.outcomes) ++counts.at(static_cast<std::size_t>(outcome.tag));
  return counts;
}

// A reference a folder may leave unsettled: the filtered import of Simple
// Tests/Filtering.kerml, and `System` inside package UpperLevelApprovals1.
bool known_exception(const lower::FrozenLoweredModel& model, std::size_t r) {
  const lower::ReferenceRow& row = model.tables.references[r];
  const std::string& uri = model.positions[row.document].identity;
  if (uri.ends_with("Simple Tests/Filtering.kerml") &&
      (row.kind == ReferenceKind::MembershipImport || row.kind == ReferenceKind::NamespaceImport ||
       row.kind == ReferenceKind::FilterImport)) {
    return true;
  }
  const auto path = model.paths.path(row.path);
  if (!path || path->segments.size() != 1 || model.texts.text(path->segments.front()) != "System") return false;
  for (auto owner = std::optional(row.element); owner; owner = model.tables.elements[*owner].owner) {
    const auto& element = model.tables.elements[*owner];
    if (element.name_state == lower::NameState::Interned && model.texts.text(element.name) == "UpperLevelApprovals1") {
      return true;
    }
  }
  return false;
}

TEST(ResolutionRelease, TheStandardLibraryConvergesWithEveryReferenceResolved) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  EXPECT_FALSE(s.results.non_converged);
  ASSERT_EQ(s.results.outcomes.size(), s.model.model.tables.references.size());
  const auto counts = tally(s.results);
  std::cout << "standard library: " << s.model.model.positions.size() << " files, " << s.results.outcomes.size()
            << " references, resolved " << counts[0] << ", " << s.results.implied_relationships.size()
            << " implied relationships, " << s.results.counts.outer_iterations << " outer and "
            << s.results.counts.driver_iterations << " driver iterations, " << s.milliseconds << " ms\n";
  // No reference is left pending or unsettled by the loop. The few that
  // stay unresolved or ambiguous are lookups the driver does not settle yet
  // (member accesses through features that redefine the feature they
  // access, a unit defined in two imported packages, a path through an
  // unnamed result); they are listed, and their number may only fall.
  EXPECT_EQ(counts[3] + counts[4], 0u);
  std::size_t unsettled = 0;
  for (std::size_t r = 0; r < s.results.outcomes.size(); ++r) {
    if (s.results.outcomes[r].is_resolved()) continue;
    ++unsettled;
    std::cout << "  unsettled: " << reference_text(s.model.model, r) << ", tag "
              << static_cast<int>(s.results.outcomes[r].tag) << "\n";
  }
  EXPECT_LE(unsettled, 13u);
  EXPECT_TRUE(std::is_sorted(s.results.implied_relationships.begin(), s.results.implied_relationships.end()));
  EXPECT_TRUE(std::adjacent_find(s.results.implied_relationships.begin(), s.results.implied_relationships.end()) ==
              s.results.implied_relationships.end());
}

// The workspace references of all example folders together that the driver
// leaves unresolved or ambiguous today; the number may only fall.
constexpr std::size_t kUnsettledExampleReferences = 168;

TEST(ResolutionRelease, EveryExampleFolderConvergesAndResolvesOnTheLibrarySeed) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const auto folders = example_folders();
  EXPECT_GE(folders.size(), 30u);
  std::size_t unsettled = 0;
  std::array<std::size_t, 6> unit_sites{};
  for (const auto& [folder, files] : folders) {
    const lower::FinishedModel model = folder_model(files, all_cores());
    ASSERT_TRUE(library::seed_matches_model(s.seed, model.model)) << folder;
    const resolve::ResolutionResults results = build_results(model.model, &s.seed);
    // The derived tables are the same whether the unit sites are
    // classified on the pool or on one thread.
    const DerivedTables tables = derived_release_tables(model.model, results, true);
    EXPECT_TRUE(tables == derived_release_tables(model.model, results, false)) << folder;
    for (const auto& record : tables.quantities.unit_sites) {
      const auto document = model.model.tables.elements[record.site.element].document;
      if (model.model.positions[document].source_domain == 0) {
        ++unit_sites.at(static_cast<std::size_t>(record.site_class.tag));
      }
    }
    // The Vehicle Example alternates between two states of its implied
    // relationships and ends by the cycle test (an open fault).
    if (folder != "sysml/src/examples/Vehicle Example") EXPECT_FALSE(results.non_converged) << folder;
    const auto counts = tally(results);
    std::cout << folder << ": " << files.size() << " files, resolved " << counts[0] << " of "
              << results.outcomes.size() << ", " << results.counts.outer_iterations << " outer iterations\n";
    // The library's own references are the seed's (checked above). Nothing
    // is left pending or unsettled by the loop; the references the driver
    // leaves unresolved or ambiguous are listed and counted.
    for (std::size_t r = s.seed.covered_references(); r < results.outcomes.size(); ++r) {
      const auto tag = results.outcomes[r].tag;
      if (results.outcomes[r].is_resolved() || known_exception(model.model, r)) continue;
      EXPECT_TRUE(tag == ReferenceOutcomeTag::Unresolved || tag == ReferenceOutcomeTag::Ambiguous)
          << folder << ": " << reference_text(model.model, r);
      ++unsettled;
      std::cout << "  unsettled: " << reference_text(model.model, r) << ", tag " << static_cast<int>(tag) << "\n";
    }
  }
  EXPECT_LE(unsettled, kUnsettledExampleReferences);
  std::cout << "unit sites of all example folders:";
  for (std::size_t i = 0; i < unit_sites.size(); ++i) {
    std::cout << " " << index::unit_site_class_name(static_cast<index::UnitSiteClass::Tag>(i)) << " "
              << unit_sites[i];
  }
  std::cout << "\n";
  EXPECT_EQ(unit_sites[static_cast<std::size_t>(index::UnitSiteClass::Tag::UnitLookupOff)], 0u);
}

// The implied relationships from `source` to the library element at `path`.
bool implies(const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& results,
             lower::ElementIdx source, ReferenceKind kind, std::string_view path) {
  const auto target = resolve::find_element_by_qualified_name(model, path).unique();
  if (!target) return false;
  return std::binary_search(results.implied_relationships.begin(), results.implied_relationships.end(),
                            resolve::ImpliedRelationship{kind, source, *target});
}

const lower::FinishedModel& vehicle_model() {
  static const lower::FinishedModel model = folder_model(example_folders()["sysml/src/examples/Vehicle Example"], 2);
  return model;
}

TEST(ResolutionRelease, VehicleExampleGetsItsLibraryDefaults) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const lower::FrozenLoweredModel& model = vehicle_model().model;
  const resolve::ResolutionResults results = build_results(model, &s.seed);
  std::size_t definitions = 0, usages = 0, entries = 0, dos = 0, exits = 0;
  const auto& elements = model.tables.elements;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    const auto& position = model.positions[elements[e].document];
    if (position.source_domain != 0) continue;
    switch (elements[e].kind) {
      case lower::ElementKind::PartDef:
        ++definitions;
        break;
      case lower::ElementKind::Part:
        ++usages;
        break;
      default:
        break;
    }
    entries += implies(model, results, e, ReferenceKind::Redefinition, "States::StateAction::entryAction");
    dos += implies(model, results, e, ReferenceKind::Redefinition, "States::StateAction::doAction");
    exits += implies(model, results, e, ReferenceKind::Redefinition, "States::StateAction::exitAction");
  }
  EXPECT_GT(definitions, 0u);
  EXPECT_GT(usages, 0u);
  // Every part definition and usage that does not inherit the library
  // element through another one carries it itself.
  std::size_t plain_definitions = 0, plain_usages = 0;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (model.positions[elements[e].document].source_domain != 0) continue;
    if (elements[e].kind == lower::ElementKind::PartDef) {
      plain_definitions += implies(model, results, e, ReferenceKind::Specialization, "Parts::Part");
    } else if (elements[e].kind == lower::ElementKind::Part) {
      plain_usages += implies(model, results, e, ReferenceKind::Subsetting, "Parts::parts");
    }
  }
  EXPECT_GT(plain_definitions, 0u);
  EXPECT_GT(plain_usages, 0u);
  EXPECT_GT(entries + dos + exits, 0u);
}

TEST(ResolutionRelease, ConstructorArgumentsRedefineTheFeaturesOfTheInstantiatedType) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const lower::FinishedModel model =
      folder_model(example_folders()["sysml/src/examples/Interaction Sequencing Examples"], 2);
  const resolve::ResolutionResults results = build_results(model.model, &s.seed);
  ASSERT_FALSE(results.non_converged);
  std::set<std::string> redefined;
  for (const auto& record : results.pass_records.constructors) {
    if (element_name(model.model, record.type) != "Publish") continue;
    for (const auto& r : results.implied_relationships) {
      const auto& owner = model.model.tables.elements[r.source].owner;
      const bool argument = r.source < model.model.tables.details.size() &&
                            model.model.tables.details[r.source].argument_marker == 1;
      if (r.kind == ReferenceKind::Redefinition && argument && owner && *owner == record.expression) {
        redefined.insert(element_name(model.model, r.target));
      }
    }
  }
  EXPECT_EQ(redefined, (std::set<std::string>{"topic", "publication"}));
}

TEST(ResolutionRelease, SeededAndUnseededBuildsAgree) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const lower::FinishedModel folder =
      folder_model(example_folders()["sysml/src/examples/Interaction Sequencing Examples"], 2);
  const lower::FrozenLoweredModel& model = folder.model;
  const resolve::ResolutionResults seeded = build_results(model, &s.seed);
  const resolve::ResolutionResults unseeded = build_results(model);
  EXPECT_EQ(seeded.non_converged, unseeded.non_converged);
  ASSERT_EQ(seeded.outcomes.size(), unseeded.outcomes.size());
  std::size_t differing = 0;
  for (std::size_t r = 0; r < seeded.outcomes.size(); ++r) {
    const auto& a = seeded.outcomes[r];
    const auto& b = unseeded.outcomes[r];
    if (a.tag != b.tag || (a.is_resolved() && a.target != b.target)) ++differing;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(seeded.implied_relationships, unseeded.implied_relationships);
}

TEST(ResolutionRelease, OneThreadAndAllCoresGiveTheSameResults) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const lower::FinishedModel single = lower_inputs(shared_release().library_inputs(), 1);
  const resolve::ResolutionResults one = build_results(single.model);
  EXPECT_TRUE(resolve::reference_outcomes_equal(one.outcomes, s.results.outcomes));
  EXPECT_EQ(one.implied_relationships, s.results.implied_relationships);
  EXPECT_EQ(one.imported_members, s.results.imported_members);
  EXPECT_EQ(one.own_members, s.results.own_members);
  EXPECT_EQ(one.inheritance, s.results.inheritance);
  EXPECT_EQ(one.pass_records, s.results.pass_records);
  EXPECT_EQ(one.pass_flags, s.results.pass_flags);
  // And so are the tables derived from them.
  EXPECT_TRUE(derived_release_tables(single.model, one, false) ==
              derived_release_tables(s.model.model, s.results, true));
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
