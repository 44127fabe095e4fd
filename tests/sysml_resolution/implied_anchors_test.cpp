// The library anchors of the implied relationships: the name map and its
// lookups, the anchor state of a build, the metaclass elements and the
// shadowed library roots, over small models and over the real standard
// library (alone, twice, beside a workspace, and as the selection of an
// empty workspace).

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "index_test_support.hpp"
#include "publication_test_support.hpp"
#include "release_corpus.hpp"
#include "velmar/library_catalog/library_selection.hpp"
#include "resolve/paths.hpp"
#include "resolve/implied_anchors.hpp"
#include "resolve/rule_reader.hpp"
#include "resolve/rule_tables.hpp"
#include "velmar/sysml_source/source_document.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

using lower::ElementKind;
using Tag = AnchorLookup::Tag;
using testing::TinyModel;

// Every anchor state entry as (label, lookup), in a fixed order.
std::vector<std::pair<std::string, const AnchorLookup*>> state_entries(const ImpliedAnchors& anchors) {
  // The entries point into the maps of anchors, so the caller must keep that object alive and
  // unchanged while it uses the list.
  std::vector<std::pair<std::string, const AnchorLookup*>> entries;
  for (const auto& [key, lookup] : anchors.rule_anchors) {
    // The variant is part of the label because one rule id can have two entries: the if-action
    // rule appears once with /0 and once with /1.
    entries.emplace_back(std::string(key.rule_id) + "/" + std::to_string(key.variant), &lookup);
  }
  for (const auto& [code, lookup] : anchors.redefinition_anchors) {
    entries.emplace_back("redefinition " + std::to_string(code), &lookup);
  }
  for (const auto& [code, lookup] : anchors.role_anchors) entries.emplace_back("role " + std::to_string(code), &lookup);
  entries.emplace_back("annotatedElement", &anchors.annotated_element_anchor);
  return entries;
}

TEST(ImpliedAnchors, RuleSupertypesCoverEveryRuleAndAlternative) {
  const auto items = implied_rule_supertypes();
  ASSERT_EQ(items.size(), kRuleAnchorCount);
  std::set<RuleAnchorKey> keys;
  // Adding up the variant numbers counts the alternatives, since a primary entry has variant 0 and
  // adds nothing, while an alternative has variant 1.
  std::size_t alternatives = 0;
  for (const RuleSupertype& item : items) {
    // The insert answers false for a pair already in the set, so a rule listed twice with the same
    // variant fails here with its id.
    EXPECT_TRUE(keys.insert({item.rule_id, item.variant}).second) << item.rule_id;
    alternatives += item.variant;
    EXPECT_FALSE(item.supertype.empty());
  }
  EXPECT_EQ(alternatives, 6u);
  EXPECT_EQ(items.front().rule_id, occurrence_definition_multiplicity_rule.rule_id);
  EXPECT_EQ(items.back().supertype, "Transfers::Transfer::payload");
  // A code without a path answers an empty path, which callers can tell from a real anchor without
  // a separate range check.
  EXPECT_TRUE(redefinition_anchor_path(10).empty());
  EXPECT_TRUE(role_anchor_path(8).empty());
  // Redefinition paths are kept as segments, and a segment may be a symbol such as ".". Copying
  // into vectors lets the whole sequences be compared at once.
  EXPECT_EQ(std::vector<std::string_view>(redefinition_anchor_path(1).begin(), redefinition_anchor_path(1).end()),
            (std::vector<std::string_view>{"ControlFunctions", ".", "source", "target"}));
}

TEST(ImpliedAnchors, WithoutAStandardLibraryEverythingIsMissing) {
  // The source declares the same names as the library's Base::things, but in a workspace document,
  // so a lookup that ignored a document's origin would find it.
  auto build = testing::build_fixture("package Base { part things; } part def P;");
  const ImpliedAnchors anchors = resolve_implied_rule_anchors(build.model());
  // The three maps keep their full size even when nothing resolves: a missing anchor is an entry
  // tagged NotFound, not an absent key.
  EXPECT_EQ(anchors.rule_anchors.size(), kRuleAnchorCount);
  EXPECT_EQ(anchors.redefinition_anchors.size(), kRedefinitionAnchorCount);
  EXPECT_EQ(anchors.role_anchors.size(), kRoleAnchorCount);
  for (const auto& [label, lookup] : state_entries(anchors)) EXPECT_EQ(lookup->tag, Tag::NotFound) << label;
  // The metaclass map differs from the anchor maps here: a metaclass without a library element has
  // no key at all.
  EXPECT_TRUE(anchors.library_metaclasses.empty());
  EXPECT_TRUE(anchors.names.built());
  // A workspace "Base::things" is no library anchor.
  EXPECT_EQ(rule_anchor_primary(anchors, "kerml-1.0:8.3.3.3.4:checkFeatureSpecialization")->tag, Tag::NotFound);
}

TEST(ImpliedAnchors, RuleAnchorKeysAndVariants) {
  TinyModel m;
  // An element without an owner is a root, so these three actions resolve as
  // Actions::transitionActions and so on. The other anchors of the build stay unresolved, which
  // the checks below don't depend on.
  const auto actions = m.element(std::nullopt, "Actions");
  const auto transitions = m.element(actions, "transitionActions", ElementKind::Action);
  const auto if_then = m.element(actions, "ifThenActions", ElementKind::Action);
  const auto if_else = m.element(actions, "ifThenElseActions", ElementKind::Action);
  const auto model = m.freeze();
  const ImpliedAnchors anchors = resolve_implied_rule_anchors(model);
  const auto* transition = rule_anchor_primary(anchors, "sysml-2.0:8.3.18.9:checkTransitionUsageSpecialization");
  ASSERT_NE(transition, nullptr);
  EXPECT_EQ(transition->unique(), transitions);
  // This rule has two supertypes: variant 0 leads to ifThenActions and variant 1 to
  // ifThenElseActions. Swapping the variants would still find an element, so both are compared by
  // identity.
  constexpr std::string_view kIf = "sysml-2.0:8.3.17.10:checkIfActionUsageSpecialization";
  EXPECT_EQ(rule_anchor(anchors, kIf, 0)->unique(), if_then);
  EXPECT_EQ(rule_anchor(anchors, kIf, 1)->unique(), if_else);
  // No alternative, no variant 1; an unknown id, no entry.
  EXPECT_EQ(rule_anchor(anchors, "sysml-2.0:8.3.18.9:checkTransitionUsageSpecialization", 1), nullptr);
  EXPECT_NE(rule_anchor(anchors, "sysml-2.0:8.3.18.9:checkTransitionUsageSpecialization", 0), nullptr);
  // The id must match in full. This one is the beginning of a known id, up to the colon before the
  // check's name, and still has no entry.
  EXPECT_EQ(rule_anchor(anchors, "sysml-2.0:8.3.18.9", 0), nullptr);
  // A default-constructed state has no entries, so even a known rule gives null. Code that reads
  // an anchor must therefore handle both null and a NotFound lookup.
  EXPECT_EQ(rule_anchor(ImpliedAnchors{}, kIf, 0), nullptr);
}

TEST(ImpliedAnchors, MetaclassElementsAndShadowedRoots) {
  // The number beside each address is the document's origin: 0 marks the workspace, while 1 and 2
  // are two kinds of library. Elements created without a document argument go into the first
  // document.
  TinyModel m({{"file:///lib/kerml.kerml", 1}, {"file:///lib/extra.kpar", 2}, {"file:///work.sysml", 0}});
  const auto kerml = m.element(std::nullopt, "KerML");
  const auto core = m.element(kerml, "Core");
  const auto type = m.element(core, "Type", ElementKind::KermlMetaclass);
  m.element(core, "Helper", ElementKind::KermlMetaclass);             // no metaclass name
  m.element(core, "Feature", ElementKind::KermlClassifier);           // not a metaclass
  const auto other = m.element(std::nullopt, "Other");
  m.element(other, "Class", ElementKind::KermlMetaclass);             // outside the four packages
  const auto sysml = m.element(std::nullopt, "SysML");
  const auto systems = m.element(sysml, "Systems");
  // A metadata definition counts as a metaclass element just as a KerML metaclass does; PartUsage
  // is in the expected map below.
  const auto part_usage = m.element(systems, "PartUsage", ElementKind::MetadataDef);
  const auto extra = m.element(std::nullopt, "Extra", ElementKind::Package, 1);
  // The workspace copy of SysML::Systems shadows the library root but must add nothing to the
  // metaclass map.
  const auto work_sysml = m.element(std::nullopt, "SysML", ElementKind::Package, 2);
  m.element(work_sysml, "Systems", ElementKind::Package, 2);
  // Two workspace roots share the name Extra, so a search that reported one hit per workspace root
  // would list the library's Extra twice.
  m.element(std::nullopt, "Extra", ElementKind::Package, 2);
  m.element(std::nullopt, "Extra", ElementKind::Package, 2);
  const auto model = m.freeze();
  // The name map is built from the frozen model, and the metaclass search below reads both, so the
  // two must belong together.
  const QualifiedNameIndex names(model);
  const LibraryMetaclasses found = library_metaclass_elements(names, model);
  // Of the five candidates only Type and PartUsage pass all three conditions: a metaclass-like
  // kind, a known metaclass name, and an owner that is one of the four packages.
  const LibraryMetaclassMap expected = {{sysml_source::kind_from_name("Type"), {type}},
                                        {sysml_source::kind_from_name("PartUsage"), {part_usage}}};
  EXPECT_EQ(found.elements, expected);
  EXPECT_EQ(found.annotated_element.tag, Tag::NotFound);
  // Library roots a workspace root also names, each once.
  EXPECT_EQ(shadowed_library_roots(model), (std::vector<lower::ElementIdx>{sysml, extra}));
  (void)other;
}

TEST(ImpliedAnchors, EnabledFlags) {
  const std::vector<std::uint8_t> run = {0, 1, 2};
  // Mask 8 has only bit 3 set, and the run lists flags 0, 1 and 2, so nothing is enabled.
  EXPECT_TRUE(list_enabled_flags4(8, run).empty());
  // Mask 5 is binary 101: flags 0 and 2 are kept and flag 1 is dropped.
  EXPECT_EQ(list_enabled_flags4(5, run), (std::vector<std::uint8_t>{0, 2}));
  // The bit tested is the flag's own value, not its position in the run. Flag 4 is dropped
  // although every bit of the mask is set, because only flags 0 to 3 count; the rest keep the
  // order of the run.
  EXPECT_EQ(list_enabled_flags4(0xff, std::vector<std::uint8_t>{3, 4, 1}), (std::vector<std::uint8_t>{3, 1}));
}

// ---------------------------------------------------------------------------
// The real standard library

// The anchors the library-default passes, the quantity step and the type
// index name beside the rule, redefinition and role anchors.
constexpr std::string_view kPassAnchors[] = {
    "MeasurementReferences::MeasurementUnit",
    "MeasurementReferences::TensorMeasurementReference",
    "Quantities::TensorQuantityValue",
    "Quantities::TensorQuantityValue::mRef",
    "ScalarValues::Boolean",
    "ScalarValues::String",
    "ScalarValues::Integer",
    "ScalarValues::Real",
    "Base::Anything::self",
    "Base::things::that",
    "ControlPerformances::DecisionPerformance::outgoingHBLink",
    "ControlPerformances::MergePerformance::incomingHBLink",
    "Actions::TransitionAction::accepter",
    "Actions::TransitionAction::effect",
    "TransitionPerformances::TransitionPerformance::guard",
    "Metaobjects::SemanticMetadata",
    "Metaobjects::SemanticMetadata::baseType",
    "Performances::constructorEvaluations",
    "Collections::Array",
};

// Every anchor text: the rule supertypes, the redefinition and role paths,
// the annotated element and the pass anchors, each as its segments.
std::vector<std::vector<std::string_view>> every_anchor_path() {
  // Paths that occur in more than one source are kept as they come, so the list can hold
  // duplicates; the checks look at each path separately and don't mind.
  std::vector<std::vector<std::string_view>> paths;
  for (const RuleSupertype& item : implied_rule_supertypes()) paths.push_back(split_qualified_name(item.supertype));
  // The 8-bit counter matches the code type of the path functions. The loop ends only while the
  // count fits in it, so a count above 255 would never be reached.
  for (std::uint8_t code = 0; code < kRedefinitionAnchorCount; ++code) {
    const auto path = redefinition_anchor_path(code);
    paths.emplace_back(path.begin(), path.end());
  }
  for (std::uint8_t code = 0; code < kRoleAnchorCount; ++code) {
    const auto path = role_anchor_path(code);
    paths.emplace_back(path.begin(), path.end());
  }
  paths.push_back(split_qualified_name(kAnnotatedElementAnchor));
  for (const std::string_view text : kPassAnchors) paths.push_back(split_qualified_name(text));
  return paths;
}

std::string joined(const std::vector<std::string_view>& path) {
  std::string text;
  // The separator goes before each segment once some text exists, so {"Base", "things"} gives
  // "Base::things" without a leading "::".
  for (const std::string_view segment : path) text += (text.empty() ? "" : "::") + std::string(segment);
  return text;
}

// Every anchor through the name map, checked against the lookups without
// one; answers the tags found.
std::vector<Tag> anchor_tags(const lower::FrozenLoweredModel& model) {
  // The test expectations run inside this helper, so calling it checks the agreement of the
  // lookups even where the caller looks only at the tags.
  const ImpliedAnchors anchors = resolve_implied_rule_anchors(model);
  std::vector<Tag> tags;
  // The tags of the anchor state come first and those of the paths follow, so an index reported by
  // a caller counts through both groups in that order.
  for (const auto& [label, lookup] : state_entries(anchors)) tags.push_back(lookup->tag);
  for (const auto& path : every_anchor_path()) {
    const AnchorLookup through_map = anchors.names.find_path(model, path);
    // The complete lookups are compared, not just their tags, so a map that found the right number
    // of elements but the wrong ones would fail.
    EXPECT_EQ(through_map, find_library_element_by_path(model, path)) << joined(path);
    // The joined text has to be split again on its way in, which checks that text and segments
    // lead to the same answer, also for the path with a "." segment.
    EXPECT_EQ(find_element_by_qualified_name(anchors.names, model, joined(path)), through_map) << joined(path);
    // The finders that answer a single element must agree with unique(), with the map and without
    // it. This also runs on the doubled library, where every anchor is ambiguous.
    EXPECT_EQ(model::find_unique_element_by_path(anchors.names, model, path), through_map.unique()) << joined(path);
    EXPECT_EQ(model::find_unique_element_by_path(model, path), through_map.unique()) << joined(path);
    tags.push_back(through_map.tag);
  }
  return tags;
}

const lower::FinishedModel& library_model() {
  // The static local parses and lowers the library on first use, and later calls share the result,
  // so tests must treat it as read-only. hardware_concurrency may answer 0, hence the floor of two
  // workers.
  static const lower::FinishedModel model = testing::lower_inputs(testing::shared_release().library_inputs(),
                                                                  std::max(2u, std::thread::hardware_concurrency()));
  return model;
}

TEST(LibraryAnchors, EveryAnchorIsUniqueInTheStandardLibrary) {
  const auto& model = library_model().model;
  // The fixed size stops the test at once when the library has changed or is only partly loaded,
  // before a long list of anchor failures hides the cause.
  ASSERT_EQ(model.positions.size(), 94u);
  const ImpliedAnchors anchors = resolve_implied_rule_anchors(model);
  for (const auto& [label, lookup] : state_entries(anchors)) EXPECT_EQ(lookup->tag, Tag::Found) << label;
  for (const auto& path : every_anchor_path()) {
    EXPECT_EQ(anchors.names.find_path(model, path).tag, Tag::Found) << joined(path);
  }
  // After the direct checks, the same anchors go through the helper, which adds the comparison
  // with the lookups that use no map.
  const auto tags = anchor_tags(model);
  EXPECT_TRUE(std::all_of(tags.begin(), tags.end(), [](Tag t) { return t == Tag::Found; }));
  // Role codes 4 and 7 name one feature.
  EXPECT_EQ(anchors.role_anchors.at(4), anchors.role_anchors.at(7));
}

TEST(LibraryAnchors, TheLibraryLoadedTwiceMakesEveryAnchorAmbiguous) {
  auto inputs = testing::shared_release().library_inputs();
  // The size is taken before the loop because the loop appends to the same vector; testing
  // inputs.size() instead would never end.
  const std::size_t once = inputs.size();
  for (std::size_t i = 0; i < once; ++i) {
    testing::BuildInput copy = inputs[i];
    copy.uri = "file:///copy/" + copy.uri.substr(std::string("file:///").size());
    inputs.push_back(copy);
  }
  const auto twice = testing::lower_inputs(inputs, std::max(2u, std::thread::hardware_concurrency()));
  const auto tags = anchor_tags(twice.model);
  for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(tags[i], Tag::Ambiguous) << i;
  const ImpliedAnchors anchors = resolve_implied_rule_anchors(twice.model);
  // An ambiguous lookup keeps its candidates, here one from each load, rather than dropping them
  // or choosing the first.
  EXPECT_EQ(anchors.rule_anchors.begin()->second.candidates.size(), 2u);
}

TEST(LibraryAnchors, AWorkspaceBaseDoesNotStandInForTheLibrary) {
  auto inputs = testing::shared_release().library_inputs();
  // The workspace document goes last so that library elements keep the indexes they have in the
  // library-only model. The comparisons between the two builds below rely on this.
  inputs.push_back({syntax::ParsedSource::parse("package Base { part things; part def Anything; }",
                                                sysml_parser::Dialect::SysML),
                    "file:///work/base.sysml", 0});
  const auto built = testing::lower_inputs(inputs, 2);
  const ImpliedAnchors with_workspace = resolve_implied_rule_anchors(built.model);
  const ImpliedAnchors library_only = resolve_implied_rule_anchors(library_model().model);
  const auto* things = rule_anchor_primary(with_workspace, "kerml-1.0:8.3.3.3.4:checkFeatureSpecialization");
  ASSERT_NE(things, nullptr);
  EXPECT_EQ(*things, *rule_anchor_primary(library_only, "kerml-1.0:8.3.3.3.4:checkFeatureSpecialization"));
  // This covers all rule anchors by element index, so an anchor that moved to the workspace's Base
  // or picked up a second candidate would show.
  EXPECT_EQ(with_workspace.rule_anchors, library_only.rule_anchors);
  // The workspace root shadows the library's Base.
  const auto shadowed = shadowed_library_roots(built.model);
  // Exactly one root is reported, since Base is the only root package the workspace declares; the
  // size must be checked before reading the first entry.
  ASSERT_EQ(shadowed.size(), 1u);
  EXPECT_EQ(built.model.texts.text(built.model.tables.elements[shadowed[0]].name), "Base");
}

// A build over a frozen library reads the library's name map for its whole
// model (its texts and elements lead the model's): the map answers every
// anchor as the model's own map does while no later element is a
// standard-library one, a workspace root named like a library root
// included; a later standard-library document is more than the map holds.
TEST(LibraryAnchors, TheLibrarysNameMapAnswersAModelThatContinuesIt) {
  const auto& library = library_model().model;
  // This map is built from the library alone and never sees the longer models it is asked about
  // below.
  const QualifiedNameIndex layer(library);
  auto inputs = testing::shared_release().library_inputs();
  const std::size_t library_documents = inputs.size();
  inputs.push_back({syntax::ParsedSource::parse(
                        "package Base { part things; part def Anything; }\npackage Fresh { part def Unheard; }",
                        sysml_parser::Dialect::SysML),
                    "file:///work/base.sysml", 0});
  const auto built = testing::lower_inputs(inputs, 2);
  // Without extra texts and elements the two models would be equal in size and the comparison
  // would prove nothing about a continued model.
  ASSERT_GT(built.model.texts.size(), library.texts.size());
  ASSERT_GT(built.model.tables.elements.size(), library.tables.elements.size());
  // This checks the precondition for sharing the map: each library element has the same index and
  // the same name id in the longer model. If the ids moved, the map would answer with the wrong
  // elements.
  for (lower::ElementIdx e = 0; e < library.tables.elements.size(); ++e) {
    ASSERT_EQ(built.model.tables.elements[e].name, library.tables.elements[e].name) << e;
  }
  const QualifiedNameIndex whole(built.model);
  // The comparison is made in both directions, so a name held by just one of the maps can't slip
  // through.
  EXPECT_TRUE(layer.same_names(whole));
  EXPECT_TRUE(whole.same_names(layer));
  EXPECT_TRUE(layer == whole);
  for (const auto& path : every_anchor_path()) {
    EXPECT_EQ(layer.find_path(built.model, path), whole.find_path(built.model, path)) << joined(path);
  }
  // A name only the workspace writes has an id past the library's texts:
  // no element answers it.
  const auto unheard = built.model.texts.find("Unheard");
  ASSERT_TRUE(unheard.has_value());
  // Text ids are handed out from zero, so an id at or beyond the library's text count lies outside
  // what the map was built for, and the lookup must cope with that.
  EXPECT_GE(*unheard, library.texts.size());
  EXPECT_TRUE(layer.elements_named(*unheard).empty());
  EXPECT_EQ(layer.find(built.model, "Fresh::Unheard").tag, Tag::NotFound);

  // One standard-library document again after the workspace's.
  std::size_t base_document = library_documents;
  // The slash in the suffix keeps out files whose names merely end in Base.kerml. The start value
  // of base_document is one past the last library index, so it also serves as the "not found" mark
  // for the assertion below.
  for (std::size_t i = 0; i < library_documents; ++i) {
    if (inputs[i].uri.ends_with("/Base.kerml")) base_document = i;
  }
  ASSERT_LT(base_document, library_documents);
  testing::BuildInput copy = inputs[base_document];
  copy.uri = "file:///copy/Base.kerml";
  // Appending after the workspace document leaves the library prefix intact, so the copy is the
  // only reason for the maps to differ.
  inputs.push_back(copy);
  const auto again = testing::lower_inputs(inputs, 2);
  const QualifiedNameIndex with_copy(again.model);
  EXPECT_FALSE(layer.same_names(with_copy));
  EXPECT_EQ(with_copy.find(again.model, "Base::Anything").tag, Tag::Ambiguous);
  // The library's map still answers Found because it doesn't know the second Base, while the
  // model's own map reports the ambiguity. Such a model therefore needs a map of its own.
  EXPECT_EQ(layer.find(again.model, "Base::Anything").tag, Tag::Found);
}

TEST(LibraryAnchors, TheSelectionOfAnEmptyWorkspaceHoldsEveryAnchor) {
  const auto& release = testing::shared_release();
  const auto files = release.files_under("sysml.library/");
  std::vector<sysml_source::SourceDocument> documents;
  for (const std::size_t i : files) {
    const std::string extension = release.names[i].ends_with(".kerml") ? ".kerml" : ".sysml";
    const auto uri = sysml_source::Url::try_parse("file:///lib/" + std::to_string(i) + extension);
    ASSERT_TRUE(uri.has_value());
    documents.push_back(sysml_source::new_source_document(*uri, std::string(release.sources[i]->text()),
                                                          sysml_source::SourceKind::StandardLibrary));
  }
  namespace catalog = library_catalog;
  const auto index = catalog::build_package_index(catalog::direct_document_parser(), std::move(documents));
  // The empty braces stand for a workspace without documents, so whatever is selected comes from
  // the selection itself and not from any reference in user code.
  const auto selected = catalog::select_library_documents(*index, {}, catalog::LibrarySelectionOptions{});
  std::vector<testing::BuildInput> inputs;
  for (const auto& document : selected) {
    const std::string path(document.uri.path());
    // stoul stops at the first character that isn't a digit: for /lib/17.kerml the text after the
    // last slash is "17.kerml", which gives 17.
    const std::size_t i = std::stoul(path.substr(path.rfind('/') + 1));
    inputs.push_back(release.input(i));
  }
  std::printf("an empty workspace selects %zu of %zu library documents\n", inputs.size(), files.size());
  // The selection must be a real subset; if it held the whole library, the checks below would only
  // repeat the full-library test.
  ASSERT_LT(inputs.size(), files.size());
  const auto built = testing::lower_inputs(inputs, std::max(2u, std::thread::hardware_concurrency()));
  const ImpliedAnchors anchors = resolve_implied_rule_anchors(built.model);
  for (const auto& [label, lookup] : state_entries(anchors)) EXPECT_EQ(lookup->tag, Tag::Found) << label;
  for (const auto& path : every_anchor_path()) {
    EXPECT_EQ(anchors.names.find_path(built.model, path).tag, Tag::Found) << joined(path);
  }
}

// The selection's baseline holds the root package of every anchor.
TEST(LibraryAnchors, TheSelectionBaselineNamesEveryAnchorRoot) {
  const auto baseline = library_catalog::library_baseline_candidates();
  for (const auto& path : every_anchor_path()) {
    // The guard has to come before front(), which must not be called on an empty path.
    ASSERT_FALSE(path.empty());
    // Only the first segment matters here, for example Base for Base::Anything::self. A new anchor
    // in a package outside the baseline fails here by name.
    EXPECT_NE(std::find(baseline.begin(), baseline.end(), path.front()), baseline.end()) << joined(path);
  }
}

// Each metaclass that the four packages declare has exactly one library
// element, and the map equals a scan of every element.
TEST(LibraryAnchors, EveryDeclaredMetaclassHasOneLibraryElement) {
  const auto& model = library_model().model;
  const ImpliedAnchors anchors = resolve_implied_rule_anchors(model);
  const std::vector<std::vector<std::string_view>> packages = {
      {"KerML", "Root"}, {"KerML", "Core"}, {"KerML", "Kernel"}, {"SysML", "Systems"}};
  // The code of Metaclass itself is the yardstick: the scan accepts every element kind whose
  // metaclass conforms to it, not just one element kind.
  const auto metaclass = sysml_source::kind_from_name("Metaclass");
  LibraryMetaclassMap scanned;
  std::set<sysml_source::MetaclassKind> declared;
  // Walking the elements in index order gives each list of the scan ascending indexes, which
  // matters because the maps are compared including list order.
  for (lower::ElementIdx e = 0; e < model.tables.elements.size(); ++e) {
    const auto& row = model.tables.elements[e];
    const auto code = lower::metaclass_kind_of(row.kind);
    // The range check comes first because a kind may have no metaclass code, and
    // metaclass_conforms is asked only about codes within the table.
    if (code >= sysml_source::kMetaclassCount || !sysml_source::metaclass_conforms(code, metaclass)) continue;
    // The name id is read as a text only when the name was interned; this check must stay ahead of
    // the dereference below.
    if (row.name_state != lower::NameState::Interned) continue;
    const auto named = sysml_source::kind_from_name(*model.texts.text(row.name));
    if (named == sysml_source::kUnknownMetaclass) continue;
    for (const auto& package : packages) {
      // The path is compared with the owner, not the element, so only direct members of a package
      // count. The break ends the search once an element is recorded.
      if (model::qualified_name_matches_path(model, row.owner, package)) {
        scanned[named].push_back(e);
        declared.insert(named);
        break;
      }
    }
  }
  EXPECT_EQ(anchors.library_metaclasses, scanned);
  std::printf("%zu of %u metaclasses have a library element\n", declared.size(),
              unsigned{sysml_source::kMetaclassCount});
  // A lower bound keeps the test from passing on an almost empty map, in which both sides would
  // still be equal.
  EXPECT_GT(declared.size(), 100u);
  for (const auto& [code, elements] : anchors.library_metaclasses) {
    EXPECT_EQ(elements.size(), 1u) << sysml_source::kind_name(code);
  }
}

// A non-feature element whose rule names a library feature would be a
// broken model: no kind reaches that case on the real library.
TEST(LibraryAnchors, NoNonFeatureKindHasARuleNamingAFeature) {
  const auto& model = library_model().model;
  const ImpliedAnchors anchors = resolve_implied_rule_anchors(model);
  // Null and lookups without a unique element count as "not a feature", so the loops can ask for
  // any variant without first checking that it exists.
  const auto is_feature = [&](const AnchorLookup* lookup) {
    return lookup != nullptr && lookup->unique() &&
           lower::is_feature_kind(model.tables.elements[*lookup->unique()].kind);
  };
  for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
    const auto kind = static_cast<ElementKind>(k);
    if (lower::is_feature_kind(kind)) continue;
    // Both values of the event flag are tried because the candidate rows are chosen from the kind
    // and the flag together.
    for (const bool event : {false, true}) {
      for (const RuleCandidateRows& rows : kind_rule_candidates(kind, event)) {
        // A row holds an optional index into the table of implied rules, and may hold conditional
        // rows as well, so the two are checked independently.
        if (rows.implied_row) {
          const auto& rule = implied_specialization_rules()[*rows.implied_row];
          EXPECT_FALSE(is_feature(rule_anchor_primary(anchors, rule.rule_id)))
              << lower::element_kind_name(kind) << " " << rule.rule_id;
        }
        for (const std::uint8_t row : rows.conditional_rows()) {
          const auto& rule = conditional_specialization_rules()[row];
          // Most of the value is in variant 1 where a rule has an alternative; where it has none,
          // rule_anchor gives null and the check passes.
          for (const std::uint8_t variant : {0, 1}) {
            EXPECT_FALSE(is_feature(rule_anchor(anchors, rule.rule_id, variant)))
                << lower::element_kind_name(kind) << " " << rule.rule_id << "/" << int(variant);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::resolve
