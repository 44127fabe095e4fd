// The resolution results over the public release: the standard library
// alone converges with every reference resolved; each example folder, built
// on the library's seed as a workspace, converges and resolves (the known
// exceptions listed); the library defaults a user sees in the Vehicle
// Example and the Interaction Sequencing Examples; seeded and unseeded
// builds, one thread and all cores agree, and so do the tables derived
// from the results.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <chrono>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "release_corpus.hpp"
#include "../support/release_examples.hpp"
#include "resolve/pass_shares.hpp"
#include "resolve_test_support.hpp"
#include "publication_index/bindings.hpp"
#include "publication_index/quantity_anchors.hpp"
#include "resolve/type_index.hpp"
#include "stratum/stratum.hpp"
#include "resolve/closures.hpp"
#include "resolve/imports.hpp"
#include "resolve/names_pass.hpp"
#include "resolve/names_run.hpp"
#include "resolve/inherited_members.hpp"
#include "resolve/relation_pairs.hpp"
#include "resolve/resolution_build.hpp"
#include "resolve/rule_supertypes.hpp"
#include "resolve/sorted_merge.hpp"
#include "publication_index/type_tables.hpp"
#include "resolve/typings.hpp"
#include "resolve/visible_members.hpp"
#include "resolve/work_lists.hpp"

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
         model.positions[row.document].identity + ":" + std::to_string(row.span.line) + ")";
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

// The standard library lowered once per program, shared by every build here.
const LoweredPrefix& lowered_library() {
  static const LoweredPrefix library = [] {
    LoweredPrefix prefix;
    prefix.inputs = shared_release().library_inputs();
    prefix.documents = lower_documents(prefix.inputs, all_cores());
    return prefix;
  }();
  return library;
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
    s.model = lower_after_prefix(lowered_library(), {}, all_cores());
    const auto start = std::chrono::steady_clock::now();
    if (!s.model.model.tables.elements.empty()) s.results = build_results(s.model.model);
    s.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    s.seed = summarize(s.model.model, s.results);
    return s;
  }();
  return built;
}

// The tables derived from finished results: quantity anchors (their unit
// sites classified in chunks on the pool, or on this thread), the
// publication type index built from them, the visible members and the
// binding index.
struct DerivedTables {
  index::QuantityAnchors quantities;
  resolve::PublicationTypeIndex type_tables;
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
  auto type_tables = resolve::build_publication_type_index(model, results, types.value(), quantities.value(), {});
  if (!type_tables.ok()) throw std::runtime_error("publication type index failed");
  out.type_tables = std::move(type_tables).value();
  out.quantities = std::move(quantities).value();
  out.members = std::move(members).value();
  out.bindings = std::move(bindings).value();
  return out;
}

// The example folders: each top-level folder of the two example trees,
// with its files (positions in the release corpus).
const std::map<std::string, std::vector<std::size_t>>& example_folders() {
  static const std::map<std::string, std::vector<std::size_t>> folders = [] {
    std::map<std::string, std::vector<std::size_t>> out;
    const ReleaseCorpus& release = shared_release();
    for (const char* root : {"sysml/src/examples/", "kerml/src/examples/"}) {
      for (const std::size_t i : release.files_under(root)) {
        const std::string rest = release.names[i].substr(std::string_view(root).size());
        const auto slash = rest.find('/');
        if (slash == std::string::npos) continue;
        out[std::string(root) + rest.substr(0, slash)].push_back(i);
      }
    }
    return out;
  }();
  return folders;
}

// The folder names as the file system lists them (no parse needed), for
// the parameterised tests: the quick sweep, or every folder when
// VELMAR_ALL_RELEASE_FOLDERS is set.
std::vector<std::string> example_folder_names() {
  std::set<std::string> names;
  const release_fs::path root(VELMAR_SYSML_RELEASE_DIR);
  for (const auto& path : release_files()) {
    const std::string name = release_fs::relative(path, root).generic_string();
    for (const std::string_view tree : {"sysml/src/examples/", "kerml/src/examples/"}) {
      if (!name.starts_with(tree)) continue;
      const auto slash = name.find('/', tree.size());
      if (slash != std::string::npos && velmar::testing::in_release_sweep(name.substr(0, slash))) {
        names.insert(name.substr(0, slash));
      }
    }
  }
  return {names.begin(), names.end()};
}

lower::FinishedModel folder_model(const std::string& folder, unsigned threads) {
  std::vector<BuildInput> inputs;
  const auto found = example_folders().find(folder);
  if (found == example_folders().end()) throw std::runtime_error("no example folder " + folder);
  for (const std::size_t i : found->second) inputs.push_back(shared_release().input(i));
  return lower_after_prefix(lowered_library(), inputs, threads);
}

// One example folder built on the stratum's seed, kept once per program.
struct FolderBuild {
  lower::FinishedModel model;
  resolve::ResolutionResults results;
};

const FolderBuild& folder_build(const std::string& folder) {
  static std::map<std::string, std::unique_ptr<FolderBuild>> built;
  auto& slot = built[folder];
  if (!slot) {
    slot = std::make_unique<FolderBuild>();
    slot->model = folder_model(folder, all_cores());
    slot->results = build_results(slot->model.model, &stratum().seed);
  }
  return *slot;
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

// A library reference that is truly ambiguous under the name-resolution
// rules: ISQ re-exports both ISQAtomicNuclear and ISQElectromagnetism, and
// each defines its own `MagneticDipoleMomentUnit`; SI imports ISQ::* and
// types two units by that name, so the imported phase finds two different
// elements.
bool library_exception(const lower::FrozenLoweredModel& model, std::size_t r,
                       const resolve::ResolutionResults& results) {
  const lower::ReferenceRow& row = model.tables.references[r];
  if (row.kind != ReferenceKind::FeatureTyping || results.outcomes[r].tag != ReferenceOutcomeTag::Ambiguous ||
      !model.positions[row.document].identity.ends_with("Quantities and Units/SI.sysml")) {
    return false;
  }
  const auto path = model.paths.path(row.path);
  return path && path->segments.size() == 1 && model.texts.text(path->segments.front()) == "MagneticDipoleMomentUnit";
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
  // No reference is left pending or unsettled by the loop, member accesses
  // on an indexed base such as `edges#(i).vertices` included. The two
  // typings by `MagneticDipoleMomentUnit` are true ambiguities of the
  // library (see `library_exception`).
  EXPECT_EQ(counts[3] + counts[4], 0u);
  std::size_t unsettled = 0;
  std::size_t exceptions = 0;
  for (std::size_t r = 0; r < s.results.outcomes.size(); ++r) {
    if (s.results.outcomes[r].is_resolved()) continue;
    if (library_exception(s.model.model, r, s.results)) {
      ++exceptions;
      continue;
    }
    ++unsettled;
    std::cout << "  unsettled: " << reference_text(s.model.model, r) << ", tag "
              << static_cast<int>(s.results.outcomes[r].tag) << "\n";
  }
  EXPECT_EQ(exceptions, 2u);
  EXPECT_EQ(unsettled, 0u);
  EXPECT_TRUE(std::is_sorted(s.results.implied_relationships.begin(), s.results.implied_relationships.end()));
  EXPECT_TRUE(std::adjacent_find(s.results.implied_relationships.begin(), s.results.implied_relationships.end()) ==
              s.results.implied_relationships.end());
}

// A driver run over a frozen library splits the list it is handed into the
// library's rows and the later elements' by search, kind by kind, and joins
// the library's rows to what it derived by runs. On the library's own list,
// cut at several element counts, both give what the walks over every row
// give: for later rows of the list itself, for rows repeating earlier ones,
// for rows of a kind the list lacks, and for none.
TEST(ResolutionRelease, TheListSplitByKindAndJoinedByRunsIsTheWalkedOne) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const std::vector<resolve::ImpliedRelationship>& list = s.results.implied_relationships;
  ASSERT_TRUE(std::is_sorted(list.begin(), list.end()));
  const auto n = static_cast<resolve::ElementIdx>(s.model.model.tables.elements.size());
  for (const resolve::ElementIdx first : {resolve::ElementIdx{0}, resolve::ElementIdx{1}, n / 3, n / 2, n - 1, n, n + 10}) {
    SCOPED_TRACE(first);
    std::vector<resolve::ImpliedRelationship> earlier;
    std::vector<resolve::ImpliedRelationship> later;
    for (const resolve::ImpliedRelationship& r : list) (r.source < first ? earlier : later).push_back(r);
    std::vector<resolve::ImpliedRelationship> split_earlier;
    std::vector<resolve::ImpliedRelationship> split_later;
    std::size_t kinds = 0;
    resolve::visit_rows_by_source(list, first, [&](auto below, auto above) {
      ++kinds;
      split_earlier.insert(split_earlier.end(), below.begin(), below.end());
      split_later.insert(split_later.end(), above.begin(), above.end());
    });
    EXPECT_EQ(split_earlier, earlier);
    EXPECT_EQ(split_later, later);
    EXPECT_GT(kinds, 1U);

    // What a run derives: the later rows, a few of them dropped; with rows
    // that repeat earlier ones; with a row of a kind the list lacks.
    std::vector<resolve::ImpliedRelationship> thinned;
    for (std::size_t i = 0; i < later.size(); ++i) {
      if (i % 7 != 3) thinned.push_back(later[i]);
    }
    std::vector<resolve::ImpliedRelationship> repeating = thinned;
    for (std::size_t i = 0; i < earlier.size(); i += std::max<std::size_t>(1, earlier.size() / 5)) {
      repeating.push_back(earlier[i]);
    }
    std::sort(repeating.begin(), repeating.end());
    repeating.erase(std::unique(repeating.begin(), repeating.end()), repeating.end());
    std::vector<resolve::ImpliedRelationship> other_kind = thinned;
    for (const ReferenceKind kind : {ReferenceKind::Specialization, ReferenceKind::Redefinition,
                                     ReferenceKind::Subsetting, ReferenceKind::TypeFeaturing}) {
      const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& r) { return r.kind == kind; });
      if (!listed) other_kind.push_back({kind, first, first});
    }
    std::sort(other_kind.begin(), other_kind.end());
    for (const auto* derived : {&later, &thinned, &repeating, &other_kind}) {
      const std::vector<resolve::ImpliedRelationship> walked = resolve::merge_implied_relationships(earlier, *derived);
      EXPECT_EQ(resolve::join_earlier_rows(list, first, *derived), walked);
    }
    EXPECT_EQ(resolve::join_earlier_rows(list, first, {}), earlier);
  }
}

// The workspace references per example folder that the driver leaves
// unresolved or ambiguous today (beyond the known exceptions); a folder not
// listed has none. The figures may only fall.
const std::map<std::string, std::size_t>& unsettled_allowance() {
  static const std::map<std::string, std::size_t> allowance = {
      // Imports.kerml:35 and :44: `A` is seen through two imports of
      // different classes, a true ambiguity under the lookup rules.
      {"kerml/src/examples/Simple Tests", 2},
  };
  return allowance;
}

// The unit-site classes over the workspace sites of every folder the suite
// built, printed once when it ends.
class ExampleFolder : public ::testing::TestWithParam<std::string> {
 public:
  static std::array<std::size_t, 6>& unit_site_total() {
    static std::array<std::size_t, 6> total{};
    return total;
  }
  static std::size_t& folders_built() {
    static std::size_t count = 0;
    return count;
  }
  static void TearDownTestSuite() {
    if (folders_built() == 0) return;
    std::cout << "unit sites over " << folders_built() << " example folders:";
    for (std::size_t i = 0; i < unit_site_total().size(); ++i) {
      std::cout << " " << index::unit_site_class_name(static_cast<index::UnitSiteClass::Tag>(i)) << " "
                << unit_site_total()[i];
    }
    std::cout << "\n";
  }
};

TEST_P(ExampleFolder, ConvergesAndResolvesOnTheLibrarySeed) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const std::string& folder = GetParam();
  const FolderBuild& build = folder_build(folder);
  const resolve::ResolutionResults& results = build.results;
  ASSERT_TRUE(library::seed_matches_model(s.seed, build.model.model)) << folder;
  EXPECT_FALSE(results.non_converged) << folder;
  const auto counts = tally(results);
  std::cout << folder << ": resolved " << counts[0] << " of " << results.outcomes.size() << ", "
            << results.counts.outer_iterations << " outer iterations\n";
  // The library's own references are the seed's (checked above). Nothing
  // is left pending or unsettled by the loop.
  std::size_t unsettled = 0;
  for (std::size_t r = s.seed.covered_references(); r < results.outcomes.size(); ++r) {
    const auto tag = results.outcomes[r].tag;
    if (results.outcomes[r].is_resolved() || known_exception(build.model.model, r)) continue;
    EXPECT_TRUE(tag == ReferenceOutcomeTag::Unresolved || tag == ReferenceOutcomeTag::Ambiguous)
        << folder << ": " << reference_text(build.model.model, r);
    ++unsettled;
    std::cout << "  unsettled: " << reference_text(build.model.model, r) << ", tag " << static_cast<int>(tag) << "\n";
  }
  const auto allowed = unsettled_allowance().find(folder);
  EXPECT_LE(unsettled, allowed == unsettled_allowance().end() ? 0u : allowed->second) << folder;
  // The tables derived from the results are the same whether the unit
  // sites are classified on the pool or on one thread; every unit site
  // finds the library's units.
  const DerivedTables tables = derived_release_tables(build.model.model, results, true);
  EXPECT_TRUE(tables == derived_release_tables(build.model.model, results, false)) << folder;
  std::array<std::size_t, 6> unit_sites{};
  for (const auto& record : tables.quantities.unit_sites) {
    const auto document = build.model.model.tables.elements[record.site.element].document;
    if (build.model.model.positions[document].source_domain == 0) {
      ++unit_sites.at(static_cast<std::size_t>(record.site_class.tag));
    }
  }
  ++folders_built();
  for (std::size_t i = 0; i < unit_sites.size(); ++i) unit_site_total()[i] += unit_sites[i];
  std::cout << "  unit sites:";
  for (std::size_t i = 0; i < unit_sites.size(); ++i) {
    std::cout << " " << index::unit_site_class_name(static_cast<index::UnitSiteClass::Tag>(i)) << " "
              << unit_sites[i];
  }
  std::cout << "\n";
  EXPECT_EQ(unit_sites[static_cast<std::size_t>(index::UnitSiteClass::Tag::UnitLookupOff)], 0u) << folder;
}

std::string folder_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (const char c : info.param.substr(info.param.find("/examples/") + 10)) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return (info.param.starts_with("kerml/") ? "kerml_" : "sysml_") + name;
}

INSTANTIATE_TEST_SUITE_P(ResolutionRelease, ExampleFolder, ::testing::ValuesIn(example_folder_names()),
                         folder_test_name);

// The implied relationships from `source` to the library element at `path`.
bool implies(const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& results,
             lower::ElementIdx source, ReferenceKind kind, std::string_view path) {
  const auto target = resolve::find_element_by_qualified_name(model, path).unique();
  if (!target) return false;
  return std::binary_search(results.implied_relationships.begin(), results.implied_relationships.end(),
                            resolve::ImpliedRelationship{kind, source, *target});
}

TEST(ResolutionRelease, VehicleExampleGetsItsLibraryDefaults) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const FolderBuild& build = folder_build("sysml/src/examples/Vehicle Example");
  const lower::FrozenLoweredModel& model = build.model.model;
  const resolve::ResolutionResults& results = build.results;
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

// The enveloping shape of `vehicle_b` redefines the library box's `length`
// as `length1`: `length` is no longer a member it inherits, so what the
// recursive import of `VehicleConfiguration_b::**` brings leaves it out and
// `distance :> length` of the analysis finds the quantity, while the
// redefinition still finds the library's feature.
TEST(ResolutionRelease, AFeatureRedefinedUnderAnotherNameIsNotImportedAsInherited) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const FolderBuild& build = folder_build("sysml/src/examples/Vehicle Example");
  const lower::FrozenLoweredModel& model = build.model.model;
  const auto& elements = model.tables.elements;
  const auto named = [&](std::optional<lower::ElementIdx> e, std::string_view name) {
    return e && *e < elements.size() && elements[*e].name_state == lower::NameState::Interned &&
           model.texts.text(elements[*e].name) == name;
  };
  std::size_t subsettings = 0, redefinitions = 0;
  for (std::size_t r = 0; r < model.tables.references.size(); ++r) {
    const lower::ReferenceRow& row = model.tables.references[r];
    if (model.positions[row.document].source_domain != 0) continue;
    const resolve::ReferenceOutcome& outcome = build.results.outcomes[r];
    if (row.kind == ReferenceKind::Subsetting && named(row.element, "distance")) {
      const auto path = model.paths.path(row.path);
      if (!path || path->segments.size() != 1 || model.texts.text(path->segments.front()) != "length") continue;
      ++subsettings;
      ASSERT_TRUE(outcome.is_resolved());
      EXPECT_TRUE(named(elements[outcome.target].owner, "ISQBase"));
    } else if (row.kind == ReferenceKind::Redefinition && named(row.element, "length1")) {
      ++redefinitions;
      ASSERT_TRUE(outcome.is_resolved());
      // `attribute :>> length [1];` of the library's rectangular cuboid.
      EXPECT_TRUE(named(elements[outcome.target].owner, "RectangularCuboid"));
      EXPECT_NE(model.positions[elements[outcome.target].document].source_domain, 0);
    }
  }
  EXPECT_EQ(subsettings, 2u);
  EXPECT_GT(redefinitions, 0u);
}

TEST(ResolutionRelease, ConstructorArgumentsRedefineTheFeaturesOfTheInstantiatedType) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const FolderBuild& build = folder_build("sysml/src/examples/Interaction Sequencing Examples");
  const lower::FinishedModel& model = build.model;
  const resolve::ResolutionResults& results = build.results;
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

// The positional parameter and constructor-argument passes over the
// workspace read what the library's range left (its parameter lists, its
// feature lists and visits) in place. Over folders with parameters and
// constructor expressions, with their final outcomes and with typings and
// redefinitions left unresolved in steps (every third row, every other,
// every one, then all restored), the library's range followed by the
// workspace's gives what the whole model gives, and the parameter pass over
// facts of the model made once gives what it gives making them each time.
TEST(ResolutionRelease, TheRedefinitionPassesSplitAtTheLibraryGiveTheWholeModels) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  using Links = std::vector<resolve::ImpliedRelationship>;
  const auto joined = [](Links a, const Links& b) {
    a.insert(a.end(), b.begin(), b.end());
    resolve::normalize_implied_relationships(a);
    return a;
  };
  std::size_t parameters = 0;
  std::size_t arguments = 0;
  for (const std::string folder : {"sysml/src/examples/Simple Tests",
                                   "sysml/src/examples/Interaction Sequencing Examples",
                                   "sysml/src/examples/Vehicle Example"}) {
    const FolderBuild& build = folder_build(folder);
    const lower::FrozenLoweredModel& model = build.model.model;
    const lower::LoweredTables& t = model.tables;
    const resolve::ResolutionResults& results = build.results;
    const auto [library, workspace] = resolve::split_library_range(
        t, s.seed.element_count, static_cast<std::uint32_t>(s.seed.covered_references()));
    const std::span<const resolve::ConstructorRecord> records = results.pass_records.constructors;
    const auto split = std::find_if(records.begin(), records.end(), [&](const resolve::ConstructorRecord& r) {
      return r.expression >= workspace.elements.begin;
    });
    const std::span<const resolve::ConstructorRecord> library_records(records.begin(), split);
    const std::span<const resolve::ConstructorRecord> workspace_records(split, records.end());
    // What the parameter pass reads of the model, made once for every step
    // as a build makes it once for its iterations.
    const auto library_facts = resolve::parameter_pass_facts(model, &library);
    const auto workspace_facts = resolve::parameter_pass_facts(model, &workspace);
    for (const std::size_t every : {std::size_t{0}, std::size_t{3}, std::size_t{2}, std::size_t{1}, std::size_t{0}}) {
      const std::string step = folder + ", every " + std::to_string(every);
      std::vector<resolve::ReferenceOutcome> outcomes = results.outcomes;
      for (std::size_t r = 0; every != 0 && r < outcomes.size(); r += every) {
        const ReferenceKind kind = t.references[r].kind;
        if (kind == ReferenceKind::FeatureTyping || kind == ReferenceKind::Redefinition) {
          outcomes[r] = resolve::ReferenceOutcome::unresolved();
        }
      }
      const Links& implied = results.implied_relationships;
      auto all = resolve::collect_specialization_pairs(t.references, outcomes, implied);
      auto own = resolve::collect_specialization_pairs(t.references, outcomes, implied, library);
      auto rest = resolve::collect_specialization_pairs(t.references, outcomes, implied, workspace);
      ASSERT_TRUE(all.ok() && own.ok() && rest.ok()) << step;

      resolve::LibraryParameters lists;
      auto whole = resolve::imply_parameter_redefinitions(model, all.value().pairs, all.value().redefinitions);
      auto first = resolve::imply_parameter_redefinitions(model, own.value().pairs, own.value().redefinitions,
                                                          {.range = &library, .capture = &lists});
      auto second = resolve::imply_parameter_redefinitions(model, rest.value().pairs, rest.value().redefinitions,
                                                           {.range = &workspace, .library = &lists});
      ASSERT_TRUE(whole.ok() && first.ok() && second.ok()) << step;
      EXPECT_EQ(joined(first.value(), second.value()), whole.value()) << step;
      resolve::LibraryParameters kept_lists;
      auto kept_first = resolve::imply_parameter_redefinitions(model, own.value().pairs, own.value().redefinitions,
                                                               *library_facts, {.capture = &kept_lists});
      auto kept_second = resolve::imply_parameter_redefinitions(model, rest.value().pairs, rest.value().redefinitions,
                                                                *workspace_facts, {.library = &kept_lists});
      ASSERT_TRUE(kept_first.ok() && kept_second.ok()) << step;
      EXPECT_EQ(kept_lists, lists) << step;
      EXPECT_EQ(kept_first.value(), first.value()) << step << ": the facts made once";
      EXPECT_EQ(kept_second.value(), second.value()) << step << ": the facts made once";
      parameters += second.value().size();

      resolve::LibraryVisitorFeatures features;
      auto whole_arguments = resolve::imply_visitor_redefinitions(model, records, all.value().pairs,
                                                                  all.value().redefinitions);
      auto first_arguments =
          resolve::imply_visitor_redefinitions(model, library_records, own.value().pairs, own.value().redefinitions,
                                               {.range = &library, .capture = &features});
      const resolve::LibraryVisitorFeatures left = features;
      auto second_arguments =
          resolve::imply_visitor_redefinitions(model, workspace_records, rest.value().pairs, rest.value().redefinitions,
                                               {.range = &workspace, .library = &features});
      ASSERT_TRUE(whole_arguments.ok() && first_arguments.ok() && second_arguments.ok()) << step;
      EXPECT_EQ(joined(first_arguments.value(), second_arguments.value()), whole_arguments.value()) << step;
      EXPECT_EQ(features, left) << step << ": the library's lists are read, not changed";
      arguments += second_arguments.value().size();
    }
  }
  // The workspaces' own parameters and constructor arguments do get some.
  EXPECT_GT(parameters, 0u);
  EXPECT_GT(arguments, 0u);
}

TEST(ResolutionRelease, SeededAndUnseededBuildsAgree) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const FolderBuild& folder = folder_build("sysml/src/examples/Interaction Sequencing Examples");
  const lower::FrozenLoweredModel& model = folder.model.model;
  const resolve::ResolutionResults& seeded = folder.results;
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

void expect_same_results(const resolve::ResolutionResults& one, const resolve::ResolutionResults& all,
                         const std::string& what) {
  EXPECT_EQ(one.non_converged, all.non_converged) << what;
  EXPECT_TRUE(resolve::reference_outcomes_equal(one.outcomes, all.outcomes)) << what;
  EXPECT_EQ(one.implied_relationships, all.implied_relationships) << what;
  EXPECT_EQ(one.imported_members, all.imported_members) << what;
  EXPECT_EQ(one.own_members, all.own_members) << what;
  EXPECT_EQ(one.inheritance, all.inheritance) << what;
  EXPECT_EQ(one.pass_records, all.pass_records) << what;
  EXPECT_EQ(one.pass_flags, all.pass_flags) << what;
}

// The seed's memo changes no result: a folder built again on the seed
// (whose memo holds what earlier builds made) and on a copy of the seed
// without a memo gives what its first build gave.
TEST(ResolutionRelease, TheSeedsMemoChangesNoResult) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const FolderBuild& folder = folder_build("sysml/src/examples/Interaction Sequencing Examples");
  const lower::FrozenLoweredModel& model = folder.model.model;
  expect_same_results(build_results(model, &s.seed), folder.results, "again on the seed");
  library::LibraryStratumSummary plain = s.seed;
  plain.memo = nullptr;
  expect_same_results(build_results(model, &plain), folder.results, "without a memo");
  EXPECT_GT(s.seed.memo->byte_size(), sizeof(resolve::LibraryMemo));
}

// The library-default passes of a build on the seed walk the workspace's
// rows and take the library's part from the seed's shares (made by the
// first build that needs each); a copy of the seed without shares makes
// them walk the whole model. The two give the same results, records and
// flags: for folders with state transitions and control nodes, semantic
// metadata of their own and of the library, constructors and named
// arguments, feature chains, indexing and case objectives, on shares made
// by an earlier folder's build and on shares this build made.
TEST(ResolutionRelease, PassesOverTheWorkspaceGiveTheWholeModelsResults) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  library::LibraryStratumSummary whole = s.seed;
  whole.pass_shares = nullptr;
  std::vector<std::string> folders = {"kerml/src/examples/Simple Tests",
                                      "sysml/src/examples/Simple Tests",
                                      "sysml/src/examples/Vehicle Example",
                                      "sysml/src/examples/Metadata Examples",
                                      "sysml/src/examples/Cause and Effect Examples",
                                      "sysml/src/examples/Requirements Examples",
                                      "sysml/src/examples/Analysis Examples",
                                      "sysml/src/examples/Interaction Sequencing Examples"};
  if (velmar::testing::all_release_folders()) folders = example_folder_names();
  const std::string vehicle = "sysml/src/examples/Vehicle Example";
  std::optional<resolve::ResolutionResults> vehicle_whole;
  for (const std::string& folder : folders) {
    const FolderBuild& build = folder_build(folder);
    resolve::ResolutionResults all = build_results(build.model.model, &whole);
    const resolve::ResolutionResults& walked = build.results;
    expect_same_results(walked, all, folder);
    EXPECT_EQ(walked.endpoint_pairs, all.endpoint_pairs) << folder;
    EXPECT_EQ(walked.extra_outcomes, all.extra_outcomes) << folder;
    EXPECT_EQ(walked.alias_rewritten_rows, all.alias_rewritten_rows) << folder;
    EXPECT_EQ(walked.constructor_evaluations_anchor, all.constructor_evaluations_anchor) << folder;
    EXPECT_EQ(walked.counts, all.counts) << folder;
    // On shares made by the builds so far.
    expect_same_results(build_results(build.model.model, &s.seed), all, folder + " again");
    if (folder == vehicle) vehicle_whole = std::move(all);
  }
  ASSERT_NE(s.seed.pass_shares, nullptr);
  EXPECT_GT(s.seed.pass_shares->share_count(), 0u);
  // A fresh copy of the seed's tables with shares of its own: the first
  // build makes them over the library's range and gets the same results.
  library::LibraryStratumSummary fresh = s.seed;
  fresh.pass_shares = std::make_shared<resolve::LibraryPassShares>();
  const FolderBuild& build = folder_build(vehicle);
  if (!vehicle_whole) vehicle_whole = build_results(build.model.model, &whole);
  expect_same_results(build_results(build.model.model, &fresh), *vehicle_whole, "shares made by this build");
}

// The shares a new stratum's fill makes (the typings, parameters and
// redefinitions on the pool while an empty workspace's build makes the
// rest and may make those too) are the ones a build makes for itself:
// folders built on a filled copy of the seed, which read every share the
// fill made, get the whole model's results.
TEST(ResolutionRelease, TheSharesOfTheFillAreTheOnesABuildMakes) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  library::LibraryStratumSummary whole = s.seed;
  whole.pass_shares = nullptr;
  library::LibraryStratumSummary filled = s.seed;
  filled.pass_shares = std::make_shared<resolve::LibraryPassShares>();
  resolve::fill_library_pass_shares(s.model.model, filled, nullptr);
  const std::size_t made = filled.pass_shares->share_count();
  EXPECT_GT(made, 3u);
  for (const std::string folder : {"sysml/src/examples/Vehicle Example", "sysml/src/examples/Simple Tests",
                                   "sysml/src/examples/Interaction Sequencing Examples"}) {
    const FolderBuild& build = folder_build(folder);
    expect_same_results(build_results(build.model.model, &filled), build_results(build.model.model, &whole), folder);
  }

  // The library's own build (of library documents alone) kept what its
  // last iteration's passes held (its specialization closure and the pairs
  // of its references too); a fill that starts from it makes the same
  // shares, key for key: the implied-specialisation share, the parameter
  // share and the redefinition share, which read it, field by field.
  const resolve::LibraryStepState* step = s.results.library_step.get();
  ASSERT_NE(step, nullptr);
  EXPECT_TRUE(step->memo.featuring && step->memo.roles && step->parameter_facts && step->memo.specialization);
  ASSERT_NE(step->reference_pairs, nullptr);
  EXPECT_FALSE(step->reference_pairs->redefinitions.empty());
  library::LibraryStratumSummary stepped = s.seed;
  stepped.pass_shares = std::make_shared<resolve::LibraryPassShares>();
  resolve::fill_library_pass_shares(s.model.model, stepped, nullptr, step);
  EXPECT_EQ(stepped.pass_shares->share_count(), made);
  const auto apply = static_cast<std::uint32_t>(resolve::ShareStep::Apply);
  const auto keys = filled.pass_shares->keys_of(apply);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(stepped.pass_shares->keys_of(apply), keys);
  const auto share_of = [&]<class T>(const library::LibraryStratumSummary& seed, resolve::ShareStep at,
                                     std::span<const resolve::ImpliedRelationship> key) {
    const auto found = seed.pass_shares->find(static_cast<std::uint32_t>(at), key);
    if (found == nullptr) throw std::runtime_error("no share");
    return std::static_pointer_cast<const T>(found);
  };
  const auto a = share_of.operator()<resolve::LibraryApplyShares>(filled, resolve::ShareStep::Apply, keys.front());
  const auto b = share_of.operator()<resolve::LibraryApplyShares>(stepped, resolve::ShareStep::Apply, keys.front());
  EXPECT_EQ(a->end_feature_input, b->end_feature_input);
  EXPECT_TRUE(a->objectives == b->objectives);
  EXPECT_TRUE(a->roles == b->roles);
  EXPECT_EQ(a->additions, b->additions);
  const auto p = share_of.operator()<resolve::LibraryParameterShares>(filled, resolve::ShareStep::Parameters, {});
  const auto q = share_of.operator()<resolve::LibraryParameterShares>(stepped, resolve::ShareStep::Parameters, {});
  EXPECT_FALSE(p->parameters.effective.values.empty());
  EXPECT_TRUE(p->parameters == q->parameters);
  EXPECT_EQ(p->links, q->links);
  EXPECT_EQ(p->additions, q->additions);
  const auto x = share_of.operator()<resolve::LibraryRedefinitionShares>(filled, resolve::ShareStep::Redefinitions, {});
  const auto y = share_of.operator()<resolve::LibraryRedefinitionShares>(stepped, resolve::ShareStep::Redefinitions, {});
  EXPECT_FALSE(x->visitor.redefinitions.empty());
  EXPECT_TRUE(x->results == y->results);
  EXPECT_TRUE(x->visitor == y->visitor);
  EXPECT_EQ(x->any, y->any);
  EXPECT_EQ(x->additions, y->additions);
  // The library's facts take the invocation marks the own build made.
  EXPECT_EQ(step->invocation_marks.size(), s.model.model.tables.elements.size());
  const auto f = share_of.operator()<resolve::LibraryFacts>(filled, resolve::ShareStep::Facts, {});
  const auto g = share_of.operator()<resolve::LibraryFacts>(stepped, resolve::ShareStep::Facts, {});
  EXPECT_TRUE(f->invocation_marks);
  EXPECT_EQ(f->marks, g->marks);
  EXPECT_EQ(f->constructors, g->constructors);
  // A workspace's build keeps nothing of its passes, on the seed or
  // without one.
  const FolderBuild& vehicle = folder_build("sysml/src/examples/Vehicle Example");
  EXPECT_EQ(vehicle.results.library_step, nullptr);
  EXPECT_EQ(build_results(vehicle.model.model).library_step, nullptr);
}

// An outer iteration whose driver gives the outcomes, segments and triples
// of the one before takes the relationships that one implied instead of
// running the passes again. Builds that run the passes of every iteration
// give the same results and counts, and the folders here do take some
// iterations over (an iteration whose imports alone moved, say, when the
// driver runs again after every import check that did not settle).
TEST(ResolutionRelease, AnIterationThatRepeatsItsInputsTakesThePassesOfTheOneBefore) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  std::vector<std::string> folders = {"sysml/src/examples/Vehicle Example", "sysml/src/examples/Simple Tests",
                                      "sysml/src/examples/Analysis Examples",
                                      "sysml/src/examples/Interaction Sequencing Examples",
                                      "kerml/src/examples/Simple Tests"};
  if (velmar::testing::all_release_folders()) folders = example_folder_names();
  std::uint64_t repeated = 0;
  for (const std::string& folder : folders) {
    const FolderBuild& build = folder_build(folder);
    auto every = resolve::build_resolution_results(build.model.model, &s.seed, {},
                                                   {.every_step = true, .run_after_every_import_check = true});
    ASSERT_TRUE(every.ok() && every.value()) << folder;
    const resolve::ResolutionResults& all = *every.value();
    auto after_every_check =
        resolve::build_resolution_results(build.model.model, &s.seed, {}, {.run_after_every_import_check = true});
    ASSERT_TRUE(after_every_check.ok() && after_every_check.value()) << folder;
    const resolve::ResolutionResults& taken = *after_every_check.value();
    expect_same_results(taken, all, folder);
    EXPECT_EQ(taken.endpoint_pairs, all.endpoint_pairs) << folder;
    EXPECT_EQ(taken.extra_outcomes, all.extra_outcomes) << folder;
    EXPECT_EQ(taken.alias_rewritten_rows, all.alias_rewritten_rows) << folder;
    EXPECT_EQ(taken.counts.outer_iterations, all.counts.outer_iterations) << folder;
    EXPECT_EQ(taken.counts.driver_iterations, all.counts.driver_iterations) << folder;
    EXPECT_EQ(all.counts.repeated_steps, 0u) << folder;
    EXPECT_LT(taken.counts.repeated_steps, taken.counts.outer_iterations) << folder;
    repeated += taken.counts.repeated_steps;
  }
  EXPECT_GT(repeated, 0u);
}

// After an import check that did not settle where nothing else moved (the
// run's list and parameters settled), the loop ends on the check's tables
// when no later reference names what they change and no type's public
// imports differ, instead of running the driver over them: the results are
// those of a build that runs it, in one outer iteration fewer each time.
// (Builds of these folders on the library do not end so: the letters typed
// into a file of one package, on the layer of its members, do.)
TEST(ResolutionRelease, ALoopWhoseImportsAloneMovedEndsOnTheImportChecksTables) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  std::vector<std::string> folders = {"sysml/src/examples/Vehicle Example", "sysml/src/examples/Simple Tests",
                                      "sysml/src/examples/Analysis Examples",
                                      "sysml/src/examples/Interaction Sequencing Examples",
                                      "kerml/src/examples/Simple Tests"};
  if (velmar::testing::all_release_folders()) folders = example_folder_names();
  for (const std::string& folder : folders) {
    const FolderBuild& build = folder_build(folder);
    auto plain =
        resolve::build_resolution_results(build.model.model, &s.seed, {}, {.run_after_every_import_check = true});
    ASSERT_TRUE(plain.ok() && plain.value()) << folder;
    const resolve::ResolutionResults& run = *plain.value();
    const resolve::ResolutionResults& taken = build.results;
    EXPECT_EQ(taken.non_converged, run.non_converged) << folder;
    EXPECT_TRUE(resolve::reference_outcomes_equal(taken.outcomes, run.outcomes)) << folder;
    EXPECT_EQ(taken.candidates, run.candidates) << folder;
    EXPECT_EQ(taken.implied_relationships, run.implied_relationships) << folder;
    EXPECT_EQ(taken.imported_members, run.imported_members) << folder;
    EXPECT_EQ(taken.imported_public_members, run.imported_public_members) << folder;
    EXPECT_EQ(taken.own_members, run.own_members) << folder;
    EXPECT_TRUE(resolve::same_later_inherited_entries(
        taken.inheritance, run.inheritance, 0, static_cast<lower::ElementIdx>(build.model.model.tables.elements.size())))
        << folder;
    EXPECT_EQ(taken.pass_records, run.pass_records) << folder;
    EXPECT_EQ(taken.pass_flags, run.pass_flags) << folder;
    EXPECT_EQ(taken.endpoint_pairs, run.endpoint_pairs) << folder;
    EXPECT_EQ(taken.extra_outcomes, run.extra_outcomes) << folder;
    EXPECT_EQ(run.counts.ended_on_checked_imports, 0u) << folder;
    EXPECT_EQ(taken.counts.outer_iterations + taken.counts.ended_on_checked_imports, run.counts.outer_iterations)
        << folder;
  }
}

// The library's own build keeps, between its outer iterations, the
// relationships of the passes whose inputs repeat (the later iterations
// change the outcomes of a few references): a build that runs every pass
// of every iteration gives the same results in as many iterations.
TEST(ResolutionRelease, TheLibrarysBuildKeepsThePassesWhoseInputsRepeat) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  auto every = resolve::build_resolution_results(s.model.model, nullptr, {}, {.every_step = true});
  ASSERT_TRUE(every.ok() && every.value());
  const resolve::ResolutionResults& all = *every.value();
  expect_same_results(s.results, all, "the library");
  EXPECT_EQ(s.results.endpoint_pairs, all.endpoint_pairs);
  EXPECT_EQ(s.results.extra_outcomes, all.extra_outcomes);
  EXPECT_EQ(s.results.counts.outer_iterations, all.counts.outer_iterations);
  EXPECT_EQ(s.results.counts.driver_iterations, all.counts.driver_iterations);
}

// The implied-specialisation passes keep what they gave only while what
// they read repeats. Over the library, with outcomes that change between
// calls (typings and redefinitions left unresolved, then resolved again),
// the passes through the memo give what they give without it, and keep
// only the passes that read none of the changes.
TEST(ResolutionRelease, TheImpliedStepsMemoFollowsOutcomesThatChange) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const lower::FrozenLoweredModel& model = s.model.model;
  const resolve::ImpliedAnchors anchors = resolve::resolve_implied_rule_anchors(model);
  const auto apply = [&](std::span<const resolve::ReferenceOutcome> outcomes, resolve::ImpliedStepMemo* memo) {
    resolve::ImpliedStepInput input;
    input.outcomes = outcomes;
    input.segment_outcomes = &s.results.extra_outcomes;
    input.memo = memo;
    auto made = resolve::apply_implied_specializations(model, input, anchors);
    if (!made.ok()) throw std::runtime_error("implied step failed");
    return std::move(made).value();
  };
  // The first 50 resolved rows of each kind, left unresolved.
  std::vector<resolve::ReferenceOutcome> changed = s.results.outcomes;
  for (const ReferenceKind kind : {ReferenceKind::FeatureTyping, ReferenceKind::Redefinition}) {
    std::size_t left = 0;
    for (std::size_t r = 0; r < changed.size() && left < 50; ++r) {
      if (model.tables.references[r].kind != kind || !changed[r].is_resolved()) continue;
      changed[r] = resolve::ReferenceOutcome::unresolved();
      ++left;
    }
    ASSERT_EQ(left, 50u) << lower::reference_kind_name(kind);
  }
  resolve::ImpliedStepMemo memo;
  const std::vector<resolve::ImpliedRelationship> first = apply(s.results.outcomes, &memo);
  EXPECT_EQ(first, apply(s.results.outcomes, nullptr));
  EXPECT_EQ(memo.reused, 0u);
  // Literals, the end usages' declarations and the port and transition
  // structure read no outcome, the featuring only the library's
  // (unchanged) featured-by references; the specialisation roles read the
  // typings, the rule tables' supertypes only those of elements whose
  // conditions test them (none of the rows above), and what of those the
  // specialization closure passes stands while its direct supertypes do
  // (it follows no typing or redefinition). The cross subsettings read
  // the redefinitions of the end usages with nested declarations alone,
  // none of the rows above.
  const std::vector<resolve::ImpliedRelationship> second = apply(changed, &memo);
  EXPECT_EQ(second, apply(changed, nullptr));
  EXPECT_NE(second, first);
  EXPECT_EQ(memo.reused, 7u);
  EXPECT_EQ(apply(changed, &memo), second);
  EXPECT_EQ(memo.reused, 15u);
  EXPECT_EQ(apply(s.results.outcomes, &memo), first);
  EXPECT_EQ(memo.reused, 22u);
  // A typing that a condition tests is not kept over.
  const resolve::TypingTargets tested =
      resolve::collect_typing_targets(model, s.results.outcomes, resolve::whole_model_range(model.tables));
  std::vector<resolve::ReferenceOutcome> retyped = s.results.outcomes;
  bool found = false;
  for (std::size_t r = 0; r < retyped.size() && !found; ++r) {
    const auto& row = model.tables.references[r];
    if (row.kind != ReferenceKind::FeatureTyping || !retyped[r].is_resolved() || tested.of(row.element).empty()) {
      continue;
    }
    retyped[r] = resolve::ReferenceOutcome::unresolved();
    found = true;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(apply(retyped, &memo), apply(retyped, nullptr));
  EXPECT_EQ(memo.reused, 27u)
      << "the literals, the end usages' declarations, the cross subsettings, the featuring and the structure";
}

// The rule-table pass of an iteration reads what the pass without typings
// kept over the same range and decides only the rows that read typings: it
// gives what the pass over the range gives, over the library and over a
// workspace's range on it, with every typing, with those the conditions
// test left unresolved, and with nothing resolved.
TEST(ResolutionRelease, TheRuleTablesFromTheirBaseGiveWhatTheWholePassGives) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const FolderBuild& build = folder_build("sysml/src/examples/Vehicle Example");
  struct Case {
    std::string label;
    const lower::FrozenLoweredModel* model;
    std::span<const resolve::ReferenceOutcome> outcomes;
    resolve::PassRange range;
    // Whether the typings add rows (the example's conditions hold of none).
    bool typings_add;
  };
  const auto [library, workspace] = resolve::split_library_range(
      build.model.model.tables, s.seed.element_count, static_cast<std::uint32_t>(s.seed.covered_references()));
  (void)library;
  const std::vector<Case> cases = {
      {"the library", &s.model.model, s.results.outcomes, resolve::whole_model_range(s.model.model.tables), true},
      {"the Vehicle Example", &build.model.model, build.results.outcomes, workspace, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const lower::FrozenLoweredModel& model = *c.model;
    const resolve::ImpliedAnchors anchors = resolve::resolve_implied_rule_anchors(model);
    resolve::RuleTableBase base;
    auto untyped = resolve::imply_rule_table_supertypes(model, anchors, nullptr, c.range, &base);
    ASSERT_TRUE(untyped.ok());
    EXPECT_EQ(base.untyped, untyped.value());
    const resolve::TypingTargets all = resolve::collect_typing_targets(model, c.outcomes, c.range);
    // Some elements have rows that read their typings.
    ASSERT_FALSE(all.elements.empty());
    // The typings the conditions test, left unresolved.
    std::vector<resolve::ReferenceOutcome> retyped(c.outcomes.begin(), c.outcomes.end());
    std::size_t left = 0;
    for (std::size_t r = c.range.references.begin; r < c.range.references.end && r < retyped.size(); ++r) {
      const auto& row = model.tables.references[r];
      if (row.kind != ReferenceKind::FeatureTyping || !retyped[r].is_resolved() || all.of(row.element).empty()) {
        continue;
      }
      retyped[r] = resolve::ReferenceOutcome::unresolved();
      ++left;
    }
    EXPECT_GT(left, 0u);
    const std::vector<resolve::ReferenceOutcome> none(c.outcomes.size(), resolve::ReferenceOutcome::unresolved());
    for (const std::span<const resolve::ReferenceOutcome> outcomes :
         {c.outcomes, std::span<const resolve::ReferenceOutcome>(retyped),
          std::span<const resolve::ReferenceOutcome>(none)}) {
      const resolve::TypingTargets targets = resolve::collect_typing_targets(model, outcomes, c.range);
      auto walked = resolve::imply_rule_table_supertypes(model, anchors, &targets, c.range);
      auto read = resolve::imply_rule_table_supertypes(model, anchors, targets, base);
      ASSERT_TRUE(walked.ok() && read.ok());
      EXPECT_EQ(read.value(), walked.value());
      // What the typed rows add, joined to the base's rows, is the same.
      auto added = resolve::imply_typed_rule_supertypes(model, anchors, targets, base);
      ASSERT_TRUE(added.ok());
      EXPECT_TRUE(std::is_sorted(added.value().begin(), added.value().end()));
      std::vector<resolve::ImpliedRelationship> joined;
      std::set_union(base.untyped.begin(), base.untyped.end(), added.value().begin(), added.value().end(),
                     std::back_inserter(joined));
      EXPECT_EQ(joined, walked.value());
    }
    // What the typings add to what the pass without them gives.
    auto typed = resolve::imply_rule_table_supertypes(model, anchors, all, base);
    ASSERT_TRUE(typed.ok());
    EXPECT_EQ(typed.value().size() > untyped.value().size(), c.typings_add);
  }
}

// The result and objective passes walk only the part of the library their
// reads reach (its elements renumbered one after another): over the
// library's final relationships they give what the walk of every element
// gives.
TEST(ResolutionRelease, TheNarrowedRedefinitionWalksGiveTheWholeWalksResults) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const lower::FrozenLoweredModel& model = s.model.model;
  auto pairs = resolve::collect_specialization_pairs(model.tables.references, s.results.outcomes,
                                                     s.results.implied_relationships);
  ASSERT_TRUE(pairs.ok());
  resolve::InheritedWalk kept;
  const auto results = resolve::derive_result_redefinitions(model, pairs.value().pairs, pairs.value().redefinitions);
  const auto whole_results =
      resolve::derive_result_redefinitions(model, pairs.value().pairs, pairs.value().redefinitions, {.capture = &kept});
  ASSERT_TRUE(results.ok() && whole_results.ok());
  EXPECT_EQ(results.value(), whole_results.value());
  const auto objectives =
      resolve::derive_objective_redefinitions(model, pairs.value().pairs, pairs.value().redefinitions);
  const auto whole_objectives = resolve::derive_objective_redefinitions(
      model, pairs.value().pairs, pairs.value().redefinitions, {.capture = &kept});
  ASSERT_TRUE(objectives.ok() && whole_objectives.ok());
  EXPECT_EQ(objectives.value(), whole_objectives.value());

  // The whole walk reads the general sets in place: over the library's
  // results it is the walk over one list per element.
  auto sets = resolve::general_sets_of(model, pairs.value().pairs);
  auto own = resolve::own_result_members(model);
  ASSERT_TRUE(sets.ok() && own.ok());
  std::vector<std::vector<std::uint32_t>> lists;
  for (std::size_t r = 0; r < sets.value().size(); ++r) lists.emplace_back(sets.value()[r].begin(), sets.value()[r].end());
  resolve::DeclaredMembers declared(lists.size());
  std::size_t recorded = 0;
  for (std::size_t e = 0; e < lists.size(); ++e) {
    if (!own.value().result[e]) continue;
    ASSERT_TRUE(declared.record(e, *own.value().result[e]).ok());
    if (own.value().conflict[e] != 0) declared.conflict[e] = 1;
    ++recorded;
  }
  EXPECT_GT(recorded, 100u);
  const auto end = static_cast<std::uint32_t>(lists.size());
  const auto flat = resolve::walk_inherited_members(declared, sets.value().starts(), sets.value().values(),
                                                    pairs.value().redefinitions, 0, end, nullptr);
  const auto listed = resolve::walk_inherited_members(declared, lists, pairs.value().redefinitions, 0, end, nullptr);
  ASSERT_TRUE(flat.ok() && listed.ok());
  EXPECT_EQ(flat.value(), listed.value());
  const auto unique = std::count_if(flat.value().results.begin(), flat.value().results.end(), [](const auto& m) {
    return m.tag == resolve::InheritedMember::Tag::Unique;
  });
  EXPECT_GT(static_cast<std::size_t>(unique), recorded) << "elements inherit the results of their generals";
}

// Over a frozen library the implied step's closure extends the library's
// specialization closure, made from the library's final record, with the
// workspace's references alone: the Vehicle Example's step gives what the
// closure over every reference gives. A base without the library's edges
// lets rules through that the library's specializations already cover.
TEST(ResolutionRelease, TheImpliedStepOverTheLibrarysClosureGivesTheWholeClosuresStep) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const FolderBuild& build = folder_build("sysml/src/examples/Vehicle Example");
  const lower::FrozenLoweredModel& model = build.model.model;
  const resolve::ImpliedAnchors anchors = resolve::resolve_implied_rule_anchors(model);
  const std::uint32_t elements = s.seed.element_count;
  const auto references = static_cast<std::uint32_t>(s.results.outcomes.size());
  ASSERT_GT(model.tables.elements.size(), elements);
  const auto library_closure = [&](std::span<const resolve::ReferenceOutcome> outcomes) {
    resolve::ClosureInputs inputs{lower::LayeredView<lower::ElementRow>(model.tables.elements).first(elements),
                                  lower::LayeredView<lower::ReferenceRow>(model.tables.references).first(references),
                                  outcomes, {}, nullptr};
    return std::make_shared<const resolve::SupertypeClosure>(resolve::specialization_closure(inputs, false).value());
  };
  const auto apply = [&](std::shared_ptr<const resolve::SupertypeClosure> base) {
    resolve::ImpliedStepInput input;
    input.outcomes = build.results.outcomes;
    input.segment_outcomes = &build.results.extra_outcomes;
    input.specialization_base = std::move(base);
    input.library_references = input.specialization_base ? references : 0;
    auto made = resolve::apply_implied_specializations(model, input, anchors);
    if (!made.ok()) throw std::runtime_error("implied step failed");
    return std::move(made).value();
  };
  const std::vector<resolve::ImpliedRelationship> whole = apply(nullptr);
  EXPECT_EQ(apply(library_closure(s.results.outcomes)), whole);
  const std::vector<resolve::ReferenceOutcome> none(references, resolve::ReferenceOutcome::unresolved());
  EXPECT_NE(apply(library_closure(none)), whole);
}

// The typings the passes over the whole model read one element at a time
// are the rows of the table computed whole: over the library's outcomes and
// implied relationships, every element's row.
TEST(ResolutionRelease, TypingRowsOneAtATimeAreTheLibraryTable) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const lower::LoweredTables& t = s.model.model.tables;
  const auto table = resolve::compute_effective_typings(t, s.results.outcomes, s.results.implied_relationships);
  auto rows = resolve::TypingRows::gather(t, s.results.outcomes, s.results.implied_relationships);
  ASSERT_TRUE(table.ok() && rows.ok());
  std::vector<resolve::TypingEntry> row;
  std::size_t inherited = 0;
  for (lower::ElementIdx e = 0; e < t.elements.size(); ++e) {
    rows.value().row(e, row);
    const auto expected = table.value().row(e);
    ASSERT_TRUE(std::equal(row.begin(), row.end(), expected.begin(), expected.end())) << "element " << e;
    inherited += static_cast<std::size_t>(std::count_if(row.begin(), row.end(), [](const auto& x) { return x.inherited; }));
  }
  EXPECT_GT(inherited, t.elements.size() / 4) << "the library's rows inherit along subsettings";
}

// The computed types of an outer iteration are computed again only for the
// rows whose typing edges changed and the rows below them. Over the library,
// with outcomes that change between iterations (typings, subsettings and
// redefinitions left unresolved, rows of a kind the typings do not read,
// implied subsettings dropped, then everything restored), each table through the memo is the table
// computed whole, and only the rows of the changes are computed again.
TEST(ResolutionRelease, TheComputedTypesFollowTheEdgesThatChange) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const lower::LoweredTables& t = s.model.model.tables;
  const std::vector<resolve::ImpliedRelationship>& implied = s.results.implied_relationships;
  const resolve::PassRange whole = resolve::whole_model_range(t);
  const index::RangeTable<resolve::TypingEntry> no_library;
  // The first 50 resolved rows of the kind, left unresolved.
  const auto without = [&](ReferenceKind kind) {
    std::vector<resolve::ReferenceOutcome> changed = s.results.outcomes;
    std::size_t left = 0;
    for (std::size_t r = 0; r < changed.size() && left < 50; ++r) {
      if (t.references[r].kind != kind || !changed[r].is_resolved()) continue;
      changed[r] = resolve::ReferenceOutcome::unresolved();
      ++left;
    }
    EXPECT_EQ(left, 50u) << lower::reference_kind_name(kind);
    return changed;
  };
  std::vector<resolve::ImpliedRelationship> fewer;  // without the first 50 implied subsettings
  std::size_t dropped = 0;
  for (const auto& r : implied) {
    if (r.kind == ReferenceKind::Subsetting && dropped < 50) {
      ++dropped;
    } else {
      fewer.push_back(r);
    }
  }
  ASSERT_EQ(dropped, 50u);
  const struct {
    const char* name;
    std::vector<resolve::ReferenceOutcome> outcomes;
    const std::vector<resolve::ImpliedRelationship>* links;
    bool kept;
  } steps[] = {
      {"the library", s.results.outcomes, &implied, false},
      {"the same again", s.results.outcomes, &implied, true},
      {"specializations left unresolved", without(ReferenceKind::Specialization), &implied, true},
      {"typings left unresolved", without(ReferenceKind::FeatureTyping), &implied, false},
      {"redefinitions left unresolved", without(ReferenceKind::Redefinition), &implied, false},
      {"subsettings left unresolved", without(ReferenceKind::Subsetting), &implied, false},
      {"implied subsettings dropped", s.results.outcomes, &fewer, false},
      {"everything restored", s.results.outcomes, &implied, false},
  };
  resolve::TypingsMemo memo;
  std::size_t kept = 0;
  std::size_t recomputed = 0;
  for (const auto& step : steps) {
    auto expected = resolve::compute_effective_typings(t, step.outcomes, *step.links);
    auto made = resolve::compute_effective_typings_since(t, step.outcomes, *step.links, whole, no_library, memo);
    ASSERT_TRUE(expected.ok() && made.ok()) << step.name;
    EXPECT_EQ(*made.value(), expected.value()) << step.name;
    // The table handed on is the memo's own, not a copy of it.
    EXPECT_EQ(made.value(), &*memo.table) << step.name;
    EXPECT_EQ(memo.tables_kept, kept + (step.kept ? 1 : 0)) << step.name;
    kept = memo.tables_kept;
    if (recomputed > 0 && !step.kept) {
      EXPECT_GT(memo.rows_recomputed, recomputed) << step.name;
      EXPECT_LT(memo.rows_recomputed - recomputed, t.elements.size() / 4) << step.name << ": the changes' rows only";
    }
    recomputed = memo.rows_recomputed;
  }
}

// Everything lowered on one thread: the stratum, then example folders on
// its own seed. Two folders by default; every folder of the sweep when
// VELMAR_ALL_RELEASE_FOLDERS is set.
TEST(ResolutionRelease, OneThreadAndAllCoresGiveTheSameResults) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  LoweredPrefix library;
  library.inputs = shared_release().library_inputs();
  library.documents = lower_documents(library.inputs, 1);
  const lower::FinishedModel single = lower_after_prefix(library, {}, 1);
  const resolve::ResolutionResults one = build_results(single.model);
  expect_same_results(one, s.results, "standard library");
  // And so are the tables derived from them.
  EXPECT_TRUE(derived_release_tables(single.model, one, false) ==
              derived_release_tables(s.model.model, s.results, true));
  const library::LibraryStratumSummary seed = summarize(single.model, one);
  std::vector<std::string> folders = {"sysml/src/examples/Vehicle Example",
                                      "sysml/src/examples/Interaction Sequencing Examples"};
  if (velmar::testing::all_release_folders()) folders = example_folder_names();
  for (const std::string& folder : folders) {
    std::vector<BuildInput> inputs;
    for (const std::size_t i : example_folders().at(folder)) inputs.push_back(shared_release().input(i));
    const lower::FinishedModel model = lower_after_prefix(library, inputs, 1);
    const resolve::ResolutionResults folder_one = build_results(model.model, &seed);
    expect_same_results(folder_one, folder_build(folder).results, folder);
    EXPECT_TRUE(derived_release_tables(model.model, folder_one, false) ==
                derived_release_tables(folder_build(folder).model.model, folder_build(folder).results, true))
        << folder;
  }
}

// The builds the import tests read: the library's stratum, then the
// Vehicle Example and the Simple Tests (Imports.kerml with its imports of
// imports) on it.
struct ImportCase {
  std::string name;
  const lower::FrozenLoweredModel* model;
  const resolve::ResolutionResults* results;
};

std::vector<ImportCase> import_release_cases(const Stratum& s) {
  std::vector<ImportCase> cases = {{"standard library", &s.model.model, &s.results}};
  for (const char* folder : {"sysml/src/examples/Vehicle Example", "kerml/src/examples/Simple Tests"}) {
    const FolderBuild& build = folder_build(folder);
    cases.push_back({folder, &build.model.model, &build.results});
  }
  return cases;
}

// The expansion after a step reads other own tables than the run's imports
// did (features named after what they redefine): the contributions
// gathered over the earlier tables are hints, which an import takes when
// what it walks kept its entries and lends nothing else. Over the library,
// the Vehicle Example and the Simple Tests (with their imports of
// imports), a pass with those hints gives the tables of a pass without
// any, and the full expansion of a converged build is its tables.
TEST(ResolutionRelease, ImportHintsGiveTheFullExpansion) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  for (const ImportCase& c : import_release_cases(s)) {
    SCOPED_TRACE(c.name);
    const lower::LoweredTables& t = c.model->tables;
    const resolve::ResolutionResults& r = *c.results;
    ASSERT_FALSE(r.non_converged);
    // Over the library's base (a folder's build), its own tables lead.
    const std::shared_ptr<const resolve::ScopeMemberTable> base_all = r.own_members.base();
    const std::shared_ptr<const resolve::ScopeMemberTable> base_public = r.own_public_members.base();
    const auto first = static_cast<resolve::ElementIdx>(base_all != nullptr ? s.model.model.tables.elements.size() : 0);
    // The names a run starts from: none taken from a redefined feature.
    std::vector<resolve::EffectiveName> earlier(r.effective_names.begin(), r.effective_names.end());
    std::size_t renamed = 0;
    for (std::size_t e = first; e < earlier.size(); ++e) {
      if (earlier[e].origin != resolve::NameOrigin::Redefinition || earlier[e].name_state != resolve::NameSlot::Named) {
        continue;
      }
      earlier[e] = resolve::EffectiveName{};
      ++renamed;
    }
    ASSERT_GT(renamed, 0u);
    const auto earlier_all = resolve::build_own_member_table(t, earlier, nullptr, {}, first, base_all).value();
    const auto earlier_public =
        resolve::build_own_member_table(t, earlier, &r.membership, {}, first, base_public).value();
    resolve::ScopeTables before = resolve::scope_tables_of(r);
    before.own_all = &earlier_all;
    before.own_public = &earlier_public;
    const resolve::ScopeTables after = resolve::scope_tables_of(r);
    const std::vector<std::uint32_t> listed = resolve::collect_classified_positions(t.references, 0);

    resolve::ImportContributionCache cache;
    cache.prepare(before, false);
    auto earlier_pass = resolve::resolve_names_pass(t, r.membership, listed, r.outcomes, before, {.cache = &cache});
    ASSERT_TRUE(earlier_pass.ok());
    cache.prepare(after, false);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_GT(cache.hint_count(), 0u);
    auto hinted = resolve::resolve_names_pass(t, r.membership, listed, r.outcomes, after, {.cache = &cache});
    ASSERT_TRUE(hinted.ok());
    auto full = resolve::resolve_names_pass(t, r.membership, listed, r.outcomes, after);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(hinted.value(), full.value());
    EXPECT_EQ(hinted.value().origins.importers, full.value().origins.importers);
    ASSERT_EQ(hinted.value().origins.contributions.size(), full.value().origins.contributions.size());
    for (std::size_t i = 0; i < full.value().origins.contributions.size(); ++i) {
      const auto& [element, brings] = full.value().origins.contributions[i];
      EXPECT_EQ(hinted.value().origins.contributions[i].first, element);
      EXPECT_EQ(*hinted.value().origins.contributions[i].second, *brings) << element;
    }
    // The build converged: expanding its imports once more gives its tables.
    EXPECT_TRUE(full.value().all == r.imported_members.flattened());
    EXPECT_TRUE(full.value().public_members == r.imported_public_members.flattened());
  }
}

// The import passes of a run start from no imported members and without
// inherited members; the expansion after it reads the run's inherited
// members. Over the library, the Vehicle Example and the Simple Tests, a
// fixed point so made with one contribution cache gives the converged
// build's tables: the second pass of each keeps what the first gathered
// (its imports of imports read the rows the first pass made, which the
// second pass's tables hold), and the inherited members forget the walks
// of namespaces that inherit, which then bring what they inherit.
TEST(ResolutionRelease, ImportPassesKeepWhatTheyReadUntilItChanges) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  std::size_t forgotten_for_inheritance = 0;
  for (const ImportCase& c : import_release_cases(s)) {
    SCOPED_TRACE(c.name);
    const lower::LoweredTables& t = c.model->tables;
    const resolve::ResolutionResults& r = *c.results;
    ASSERT_FALSE(r.non_converged);
    const std::vector<std::uint32_t> listed = resolve::collect_classified_positions(t.references, 0);
    resolve::ImportContributionCache cache;
    resolve::ImportTables current;
    bool started = false;
    // Passes to a fixed point with `inheritance`; the cache's size after
    // the preparation of each pass but the first goes to `kept`, and the
    // size before it (what the pass before left) to `held`.
    const auto settle = [&](const resolve::InheritanceTable* inheritance, std::vector<std::size_t>& held,
                            std::vector<std::size_t>& kept) {
      for (int k = 0; k < 8; ++k) {
        resolve::ScopeTables tables = resolve::scope_tables_of(r);
        tables.inheritance = inheritance;
        tables.imported_all = &current.all;
        tables.imported_public = &current.public_members;
        tables.import_origins = &current.origins;
        const std::size_t before = cache.size();
        cache.prepare(tables, k != 0);
        if (started) {
          held.push_back(before);
          kept.push_back(cache.size());
        }
        auto pass = resolve::resolve_names_pass(t, r.membership, listed, r.outcomes, tables,
                                                {.cache = &cache, .previous = started ? &current.origins : nullptr,
                                                 .tables_from_previous = started});
        ASSERT_TRUE(pass.ok());
        if (pass.value().unchanged) return;
        started = true;
        current = std::move(pass).value();
      }
      ADD_FAILURE() << "no fixed point";
    };
    std::vector<std::size_t> held;
    std::vector<std::size_t> kept;
    settle(nullptr, held, kept);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), held.front());
    held.clear();
    kept.clear();
    settle(&r.inheritance, held, kept);
    ASSERT_FALSE(kept.empty());
    forgotten_for_inheritance += held.front() - kept.front();
    EXPECT_TRUE(current.all == r.imported_members.flattened());
    EXPECT_TRUE(current.public_members == r.imported_public_members.flattened());
  }
  EXPECT_GT(forgotten_for_inheritance, 0u);
}

// A recursive import brings, per name, the entry of the first
// namespace of its walk that has one: its own members, the inherited ones
// it does not declare (public ones unless "all"), its imported ones. Over
// the library, the Vehicle Example and the Simple Tests (Imports.kerml with
// its imports of imports), every such import of a converged build brings
// what that walk, read entry by entry, gives.
TEST(ResolutionRelease, ARecursiveImportBringsTheFirstEntryOfEveryNameItsWalkMeets) {
  const Stratum& s = stratum();
  if (s.model.model.tables.elements.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  for (const ImportCase& c : import_release_cases(s)) {
    SCOPED_TRACE(c.name);
    const lower::LoweredTables& t = c.model->tables;
    const resolve::ResolutionResults& r = *c.results;
    ASSERT_FALSE(r.non_converged);
    const resolve::ScopeTables tables = resolve::scope_tables_of(r);
    const std::vector<std::uint32_t> listed = resolve::collect_classified_positions(t.references, 0);
    auto pass = resolve::resolve_names_pass(t, r.membership, listed, r.outcomes, tables);
    ASSERT_TRUE(pass.ok());
    const auto& contributions = pass.value().origins.contributions;
    const auto lists_all = resolve::child_namespace_lists(t.elements, r.membership, true);
    const auto lists_public = resolve::child_namespace_lists(t.elements, r.membership, false);
    std::size_t checked = 0;
    std::size_t skipped_names = 0;
    for (const std::uint32_t at : listed) {
      const lower::ReferenceRow& row = t.references[at];
      const bool namespace_form = row.kind == ReferenceKind::NamespaceImport;
      if (!namespace_form && row.kind != ReferenceKind::MembershipImport) continue;
      if (!resolve::import_is_recursive(row)) continue;
      if (at >= r.outcomes.size() || !r.outcomes[at].is_resolved()) continue;
      const bool all = resolve::import_is_all(row);
      const resolve::ElementIdx target = r.outcomes[at].target;
      const resolve::ScopeMemberTable& own = all ? *tables.own_all : *tables.own_public;
      const resolve::ScopeMemberTable& imported = all ? *tables.imported_all : *tables.imported_public;
      const resolve::MemberVisibilityFilter filter{all, &r.membership};
      resolve::ImportContribution expected;
      // `X::**` brings X itself (by its names) before what it holds.
      if (!namespace_form && (all || r.membership[target].is_public())) {
        if (t.elements[target].name_state == lower::NameState::Interned) {
          expected.emplace_back(t.elements[target].name, target);
        }
        if (target < t.details.size() && t.details[target].short_name) {
          expected.emplace_back(*t.details[target].short_name, target);
        }
      }
      std::set<resolve::NameId> seen;
      for (const resolve::ElementIdx ns : resolve::collect_nested_namespaces(all ? lists_all : lists_public, target)) {
        std::set<resolve::NameId> noted;
        const auto add = [&](resolve::NameId name, std::span<const resolve::ElementIdx> members) {
          if (seen.contains(name)) {
            ++skipped_names;
            return;
          }
          for (const resolve::ElementIdx m : members) expected.emplace_back(name, m);
          noted.insert(name);
        };
        for (const resolve::ScopeEntry entry : own.entries(ns)) add(entry.name, entry.members);
        if (const auto representative = tables.inheritance->representative(ns)) {
          std::set<resolve::NameId> declared;
          for (const resolve::ScopeEntry entry : tables.own_all->entries(ns)) declared.insert(entry.name);
          for (const resolve::ScopeEntry entry : tables.inheritance->members.entries(*representative)) {
            if (declared.contains(entry.name)) continue;
            // Less what a renamed redefinition takes out of what `ns` inherits.
            std::vector<resolve::ElementIdx> kept;
            std::vector<resolve::ElementIdx> visible;
            resolve::visible_member_filter(tables.inheritance->unredefined(ns, entry.members, kept), filter, visible);
            if (!visible.empty()) add(entry.name, visible);
          }
        }
        for (const resolve::ScopeEntry entry : imported.entries(ns)) add(entry.name, entry.members);
        seen.insert(noted.begin(), noted.end());
      }
      std::sort(expected.begin(), expected.end());
      expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
      const auto it = std::lower_bound(contributions.begin(), contributions.end(), row.element,
                                       [](const auto& entry, resolve::ElementIdx e) { return entry.first < e; });
      ASSERT_TRUE(it != contributions.end() && it->first == row.element) << row.element;
      EXPECT_EQ(*it->second, expected) << row.element;
      ++checked;
    }
    // The library has no recursive import; in the folders the walks meet
    // names again (inherited library members above all), and the first
    // namespace's entry is the one kept.
    if (c.model == &s.model.model) continue;
    EXPECT_GT(checked, 0u);
    EXPECT_GT(skipped_names, 0u);
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
