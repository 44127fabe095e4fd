// The diagram occurrence query: the catalogue, exposure and filters, the
// walk, relationships and edges, port families and scenes, on the fixture
// views over the Vehicle and Geometry Examples and on one small model with
// a view for each rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/stack_thread.hpp"
#include "diagram_dump.hpp"
#include "diagram_fixture.hpp"
#include "publication/diagram/orderings.hpp"
#include "publication/diagram/projection_state.hpp"
#include "publication/diagram/vocabulary.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

using namespace sysml_query;
namespace diagram = model::diagram;

using Publication = std::shared_ptr<const publication::SemanticPublication>;

// An element without a qualified name reads as "#" and its ordinal, so a failed comparison still
// shows which element was meant.
std::string name_of(const publication::SemanticPublication& p, std::uint32_t ordinal) {
  return publication_element_qualified_name(p, ordinal).value_or("#" + std::to_string(ordinal));
}

// Keeps the order of the ordinals, so callers that compare the result with a vector check the
// order too; those that don't care copy it into a set first.
std::vector<std::string> names_of(const publication::SemanticPublication& p, const std::vector<std::uint32_t>& ordinals) {
  std::vector<std::string> out;
  for (const std::uint32_t o : ordinals) out.push_back(name_of(p, o));
  return out;
}

// The projection of the catalogued view with this qualified name (the
// given kind, else its first).
ViewProjection project(const publication::SemanticPublication& p, std::string_view view,
                       std::uint8_t kind = kAnyDiagramViewKind, DiagramExpansionPredicate expanded = {}) {
  // Kept in a local because the entry found next is a pointer into its list of views.
  const DiagramViewCatalogue catalogue = publication_diagram_views(p);
  const ViewCatalogEntry* entry = catalogued_view(p, catalogue, view);
  if (entry == nullptr) {
    // Reports the problem without ending the test and hands back an empty projection, since a
    // fatal assertion cannot be used in a function that returns a value. Checks in the calling
    // test then run on an empty result and may fail as well.
    ADD_FAILURE() << view << " is not catalogued";
    return {};
  }
  DiagramOccurrenceQuery query;
  query.view = entry->view;
  query.kind = kind;
  query.expanded = std::move(expanded);
  auto answer = publication_diagram_occurrences(p, query);
  // An answer holds either a projection or a failure; reading the failure is valid only because
  // the projection is absent here.
  if (!answer.projection) {
    ADD_FAILURE() << view << " fails with " << static_cast<int>(answer.failure->kind);
    return {};
  }
  // The answer is a local that is done with, so its projection is moved out and the node and edge
  // lists are not copied.
  return std::move(*answer.projection);
}

// Looks at the tag alone. The payload, such as which relationship kind stayed unresolved, has to
// be compared by the caller.
bool has_reason(const ViewProjection& v, std::uint8_t tag) {
  return std::any_of(v.incomplete_reasons.begin(), v.incomplete_reasons.end(),
                     [&](const IncompleteReason& r) { return r.tag() == tag; });
}

// The node whose path ends with these elements' qualified names.
const DiagramOccurrence* node_ending(const publication::SemanticPublication& p, const ViewProjection& v,
                                     std::initializer_list<std::string_view> tail) {
  // Takes the first match in node order, and the pointer stays valid only as long as the
  // projection passed in does. Passing more names narrows the search to one parent, as with front
  // and hub against rear and hub.
  for (const DiagramOccurrence& node : v.nodes) {
    const auto& steps = node.occurrence.steps;
    // Needed before the subtraction below: with fewer steps than names the unsigned difference
    // would wrap round to a huge index.
    if (steps.size() < tail.size()) continue;
    bool match = true;
    // Lines the names up with the end of the path: for three steps and two names the comparison
    // starts at index 1.
    std::size_t i = steps.size() - tail.size();
    // After the first difference the && also skips the i++, which does no harm, because match
    // can't become true again for this node.
    for (const std::string_view name : tail) match = match && name_of(p, steps[i++]) == name;
    if (match) return &node;
  }
  return nullptr;
}

// Every non-root node has exactly one membership edge, from its parent.
void expect_membership_edges(const ViewProjection& v) {
  // Counts membership edges by the position of the node they lead to, then holds the count against
  // whether that node has a parent.
  std::map<std::uint32_t, int> memberships;
  for (const ProjectedEdge& e : v.edges) {
    // Membership comes in two shapes, a containment edge or one labelled noncomposite-membership
    // as for reference features, and both count towards the single edge a node may have.
    if (e.kind == edge_kind::kContainment || e.label == "noncomposite-membership") {
      // Fatal because the next lines index the nodes with this position. It leaves only this
      // helper; the test that called it goes on.
      ASSERT_LT(e.node_position, v.nodes.size());
      EXPECT_EQ(v.nodes[e.node_position].parent, std::optional(e.source));
      EXPECT_EQ(v.nodes[e.node_position].occurrence, e.target);
      ++memberships[e.node_position];
    }
  }
  for (std::uint32_t i = 0; i < v.nodes.size(); ++i) {
    // Indexing the map gives 0 for a node that no edge reached, so a child without a membership
    // edge fails with 0 against 1, and a root with one fails with 1 against 0.
    EXPECT_EQ(memberships[i], v.nodes[i].parent ? 1 : 0) << "node " << i;
  }
}

// ---------------------------------------------------------------------------
// Vocabulary and small parts

TEST(DiagramVocabulary, CodesNameTheirMetaclassesAndKinds) {
  namespace meta = diagram::meta;
  // The vocabulary names metaclasses by constant codes. Asking the source model for the name of
  // each code ties the two together: if the numbering moves, the constant here reads as some other
  // metaclass and fails.
  const std::pair<sysml_source::MetaclassKind, std::string_view> metaclasses[] = {
      {meta::kNamespace, "Namespace"}, {meta::kPackage, "Package"}, {meta::kLibraryPackage, "LibraryPackage"},
      {meta::kPartDefinition, "PartDefinition"}, {meta::kPartUsage, "PartUsage"},
      {meta::kAttributeUsage, "AttributeUsage"}, {meta::kItemUsage, "ItemUsage"},
      {meta::kPortDefinition, "PortDefinition"}, {meta::kConjugatedPortDefinition, "ConjugatedPortDefinition"},
      {meta::kPortUsage, "PortUsage"}, {meta::kOccurrenceUsage, "OccurrenceUsage"},
      {meta::kConnectionUsage, "ConnectionUsage"}, {meta::kInterfaceUsage, "InterfaceUsage"},
      {meta::kAllocationUsage, "AllocationUsage"}, {meta::kFlowConnectionUsage, "FlowConnectionUsage"},
      {meta::kSuccessionFlowUsage, "SuccessionFlowUsage"}, {meta::kActionUsage, "ActionUsage"},
      {meta::kStateUsage, "StateUsage"}, {meta::kExhibitStateUsage, "ExhibitStateUsage"},
      {meta::kCalculationUsage, "CalculationUsage"}, {meta::kConstraintUsage, "ConstraintUsage"},
      {meta::kRequirementUsage, "RequirementUsage"}, {meta::kConcernUsage, "ConcernUsage"},
      {meta::kViewDefinition, "ViewDefinition"}, {meta::kViewUsage, "ViewUsage"}, {meta::kDefinition, "Definition"},
      {meta::kUsage, "Usage"}, {meta::kTransitionUsage, "TransitionUsage"},
      {meta::kSuccessionAsUsage, "SuccessionAsUsage"}, {meta::kBindingConnectorAsUsage, "BindingConnectorAsUsage"},
      {meta::kDependency, "Dependency"}, {meta::kMultiplicity, "Multiplicity"}, {meta::kExpression, "Expression"},
      {meta::kBindingConnector, "BindingConnector"}, {meta::kFlowEnd, "FlowEnd"},
  };
  for (const auto& [code, name] : metaclasses) EXPECT_EQ(sysml_source::kind_name(code), name);
  namespace rel = diagram::rel;
  const std::pair<std::uint8_t, std::string_view> kinds[] = {
      {rel::kFeatureTyping, "featureTyping"}, {rel::kSpecialization, "specialization"},
      {rel::kSubsetting, "subsetting"}, {rel::kRedefinition, "redefinition"},
      {rel::kReferenceSubsetting, "referenceSubsetting"}, {rel::kConnectorEnd, "connectorEnd"},
      {rel::kSuccession, "succession"}, {rel::kInitialState, "initialState"},
      {rel::kTransitionSource, "transitionSource"}, {rel::kTransitionTarget, "transitionTarget"},
      {rel::kTransitionTrigger, "transitionTrigger"}, {rel::kTransitionEffect, "transitionEffect"},
      {rel::kAllocateSource, "allocateSource"}, {rel::kAllocateTarget, "allocateTarget"},
      {rel::kBindSource, "bindSource"}, {rel::kBindTarget, "bindTarget"},
      {rel::kMemberAccessOperand, "memberAccessOperand"}, {rel::kThenTarget, "thenTarget"},
      {rel::kFlowSource, "flowSource"}, {rel::kFlowTarget, "flowTarget"},
      {rel::kDependencyClient, "dependencyClient"}, {rel::kDependencySupplier, "dependencySupplier"},
  };
  // Relationship kinds are checked both ways, code to name and name to code, because both
  // conversions are used on their own.
  for (const auto& [code, name] : kinds) {
    EXPECT_EQ(sysml_source::model_relationship_kind_name(code), name);
    EXPECT_EQ(diagram::model_relationship_kind_of(name), code);
  }
  // Reference kind names that are no model relationship kind.
  EXPECT_EQ(diagram::model_relationship_kind_of("metadataAnnotationAbout"), rel::kNone);
  // An empty name gives kNone as well, so a caller has one value to test for a name that is no
  // relationship kind.
  EXPECT_EQ(diagram::model_relationship_kind_of(""), rel::kNone);
  // Runs over all codes below the count, so a view kind added with a label that is missing or
  // already taken by another kind breaks the round trip.
  for (std::uint8_t code = 0; code < kDiagramViewKindCount; ++code) {
    const auto kind = static_cast<DiagramViewKind>(code);
    EXPECT_EQ(diagram_view_kind_of_label(diagram_view_kind_label(kind)), kind);
  }
  EXPECT_EQ(diagram_view_kind_label(DiagramViewKind::StateTransitionView), "state-transition-view");
  EXPECT_EQ(diagram_view_kind_name(DiagramViewKind::GeometryView), "GeometryView");
  // Labels and names are two spellings of the same kind: geometry-view is a label, GeometryView a
  // name. The lookup by label takes only the first sort and answers a name with nothing.
  EXPECT_FALSE(diagram_view_kind_of_label("GeneralView"));
}

TEST(DiagramQueryParts, SegmentsAndReasonOrder) {
  using Segments = std::vector<std::string_view>;
  // Empty segments vanish wherever they stand, a leading "$" is left out, and a single dot does
  // not separate, so "a.b" remains one segment. An empty text has no segments.
  const std::pair<std::string_view, Segments> cases[] = {
      {"A::B::c", {"A", "B", "c"}},  {"$::A::B", {"A", "B"}}, {"A::::B", {"A", "B"}},
      {"A::", {"A"}},                {"", {}},               {"a.b", {"a.b"}},
  };
  for (const auto& [text, segments] : cases) EXPECT_EQ(diagram::qualified_name_segments(text), segments) << text;
  // By tag, then payload; a shorter list first.
  using R = IncompleteReason;
  // Each entry belongs strictly before the next. Lists compare element by element, so {1, 0} still
  // comes before {2} though it is longer; length decides only when one list begins with the whole
  // of the other. Numbers compare as numbers here: 3 before 10.
  const std::vector<IncompleteReason> ordered = {
      {R::ParseRecovery{}},
      {R::UnsupportedSyntax{{1}}},
      {R::UnsupportedSyntax{{1, 0}}},
      {R::UnsupportedSyntax{{2}}},
      {R::ExposureUnresolved{3}},
      {R::ExposureUnresolved{10}},
      {R::RelationshipUnresolved{18}},
      {R::RelationshipAmbiguous{2}},
      {R::SequenceContentOmitted{{DiagramOccurrencePath{{1, 2}, {}}}}},
      {R::SequenceContentOmitted{{DiagramOccurrencePath{{1, 2, 0}, {}}}}},
  };
  // Checking neighbours in both directions shows that the order is strict, which sorting relies
  // on: the earlier one is less, and the later one is not.
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    EXPECT_TRUE(diagram::occurrence_key_order(ordered[i], ordered[i + 1])) << i;
    EXPECT_FALSE(diagram::occurrence_key_order(ordered[i + 1], ordered[i])) << i;
  }
  // Ends without a position come first, in their order; the others by
  // document, line, character.
  std::vector<DiagramLocation> ends = {{2, 1, 0, 1, 4, true}, {0, 0, 0, 0, 0, false}, {1, 5, 2, 5, 3, true},
                                       {0, 3, 0, 3, 1, true}, {1, 5, 1, 5, 9, true}};
  // The function passed in picks the location out of each item; here the items are locations
  // themselves, so it returns its argument.
  diagram::sort_by_optional_position(ends, [](const DiagramLocation& l) -> const DiagramLocation& { return l; });
  EXPECT_EQ(ends, (std::vector<DiagramLocation>{{0, 0, 0, 0, 0, false}, {0, 3, 0, 3, 1, true},
                                                {1, 5, 1, 5, 9, true}, {1, 5, 2, 5, 3, true}, {2, 1, 0, 1, 4, true}}));
}

// ---------------------------------------------------------------------------
// The fixtures

TEST(DiagramFixtures, CatalogueListsTheTenViewsByOrdinal) {
  const Publication p = fixture_publication();
  // The publication is null when the build failed, so each fixture test stops here before reading
  // through it.
  ASSERT_TRUE(p);
  const DiagramViewCatalogue catalogue = publication_diagram_views(*p);
  ASSERT_FALSE(catalogue.failure);
  std::map<std::string, std::string> kinds;
  for (std::size_t i = 0; i < catalogue.views.size(); ++i) {
    const ViewCatalogEntry& entry = catalogue.views[i];
    // Strictly rising ordinals prove the order and also that no view is listed twice. That holds
    // for the fixtures because each of their views has one kind; a view with two would repeat its
    // ordinal.
    if (i > 0) { EXPECT_LT(catalogue.views[i - 1].view, entry.view); }
    // A view with a qualified name is referred to by that name; the other form of reference, by
    // position in the source, is covered with the unnamed view in the rules model.
    const auto* reference = std::get_if<ViewQualifiedNameReference>(&entry.reference);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->qualified_name, name_of(*p, entry.view));
    // Ties the listing to the fixture documents: a view from the example folders, which are loaded
    // as libraries, would fail here.
    EXPECT_TRUE(reference->document.starts_with("file://") && reference->document.find("/fixtures/") != std::string::npos)
        << reference->document;
    EXPECT_TRUE(entry.location.present);
    kinds[reference->qualified_name] = std::string(diagram_view_kind_label(entry.kind));
  }
  // Comparing the whole map also catches a view too many or one too few, not just a wrong kind.
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{
                       {"ActionFlowFixture::providePowerFlow", "action-flow-view"},
                       {"BrowserFixture::definitionsBrowser", "browser-view"},
                       {"FilteredFixture::nonSafetyParts", "general-view"},
                       {"FilteredFixture::safetyParts", "general-view"},
                       {"GeneralFixture::partsTreeGeneral", "general-view"},
                       {"GeometryFixture::quadcopterGeometry", "geometry-view"},
                       {"GridFixture::definitionsGrid", "grid-view"},
                       {"InterconnectionFixture::vehicleInterconnection", "interconnection-view"},
                       {"SequenceFixture::startVehicleSequence", "sequence-view"},
                       {"StateTransitionFixture::vehicleStatesView", "state-transition-view"},
                   }));
}

// Exposes the same parts tree through two opposite filters and checks that what one view shows as
// roots the other does not draw anywhere.
TEST(DiagramFixtures, FilteredExposesDecideWhatTheyAdd) {
  const Publication p = fixture_publication();
  ASSERT_TRUE(p);
  constexpr std::string_view kTree = "SimpleVehicleModel::VehicleConfigurations::VehicleConfiguration_b::PartsTree::";
  const std::set<std::string> safety = {std::string(kTree) + "vehicle_b::bodyAssy::bumper",
                                        std::string(kTree) + "vehicle_b::interior::seatBelt",
                                        std::string(kTree) + "vehicle_b::interior::driverAirBag"};
  const ViewProjection with = project(*p, "FilteredFixture::safetyParts");
  // Turned into a set before comparing, so this test does not depend on the order of the roots.
  const auto with_roots = names_of(*p, with.roots);
  EXPECT_EQ(std::set<std::string>(with_roots.begin(), with_roots.end()), safety);
  // The other parts are drawn under the package, the one root (a part
  // under its drawn owner is not also a root); the parts the filter left
  // out are not drawn under their owners either.
  const ViewProjection without = project(*p, "FilteredFixture::nonSafetyParts");
  // Cuts the last two characters, the trailing "::", off the prefix to get the name of the package
  // itself.
  EXPECT_EQ(names_of(*p, without.roots), (std::vector<std::string>{std::string(kTree.substr(0, kTree.size() - 2))}));
  // Keeps the loop after it from passing on an almost empty view, in which the safety parts would
  // be absent for the wrong reason.
  EXPECT_GT(without.nodes.size(), 10u);
  for (const DiagramOccurrence& node : without.nodes) EXPECT_FALSE(safety.contains(name_of(*p, node.element)));
  // The Vehicle Example holds a package filter the model does not take.
  EXPECT_TRUE(has_reason(with, 1));
  EXPECT_TRUE(has_reason(without, 1));
}

// One fixture view of each kind, checked for the content peculiar to that kind: membership edges,
// connectors, flows, transitions, messages, disclosure or a flat list of nodes.
TEST(DiagramFixtures, EveryKindProjectsItsContent) {
  const Publication p = fixture_publication();
  ASSERT_TRUE(p);
  constexpr std::string_view kB = "SimpleVehicleModel::VehicleConfigurations::VehicleConfiguration_b::";

  const ViewProjection general = project(*p, "GeneralFixture::partsTreeGeneral");
  // More nodes than roots means that the walk went below the exposed elements and did not merely
  // list them.
  EXPECT_GT(general.nodes.size(), general.roots.size());
  expect_membership_edges(general);
  EXPECT_TRUE(has_reason(general, 1));
  for (const ProjectedEdge& e : general.edges) {
    if (e.label == "typing" || e.label == "specializes" || e.label == "redefinition") { EXPECT_FALSE(e.flag); }
  }

  // The one root is the exposed vehicle itself; the port families and connectors are found among
  // the nodes drawn below it.
  const ViewProjection wiring = project(*p, "InterconnectionFixture::vehicleInterconnection");
  EXPECT_EQ(names_of(*p, wiring.roots), (std::vector<std::string>{std::string(kB) + "PartsTree::vehicle_b"}));
  EXPECT_FALSE(wiring.port_families.empty());
  EXPECT_TRUE(std::any_of(wiring.edges.begin(), wiring.edges.end(),
                          [](const ProjectedEdge& e) { return e.kind == edge_kind::kConnector; }));
  expect_membership_edges(wiring);

  const ViewProjection actions = project(*p, "ActionFlowFixture::providePowerFlow");
  // An exact count, unlike the lower bounds elsewhere, so a flow drawn twice is noticed as well as
  // one left out.
  EXPECT_EQ(std::count_if(actions.edges.begin(), actions.edges.end(),
                          [](const ProjectedEdge& e) { return e.kind == edge_kind::kFlow; }),
            3);

  const ViewProjection states = project(*p, "StateTransitionFixture::vehicleStatesView");
  // Fatal since the frame of the scene is compared with the first root two lines on, and front()
  // needs one to be there.
  ASSERT_EQ(states.roots.size(), 1u);
  EXPECT_EQ(states.scene.kind, DiagramViewKind::StateTransitionView);
  EXPECT_EQ(states.scene.frame, states.roots.front());
  EXPECT_GE(states.scene.transitions.size(), 9u);
  std::set<std::string> triggers;
  bool guarded = false;
  for (const StateTransitionEntry& t : states.scene.transitions) {
    // Names are gathered only from triggers of kind 1. The expected names show the forms this
    // covers: a when condition and an at time keep their keyword in front, an accepted payload is
    // just its name.
    if (t.trigger.kind == 1) triggers.insert(t.trigger.name);
    guarded = guarded || (t.guard && t.guard->text.starts_with("ignitionCmd.ignitionOnOff"));
  }
  EXPECT_TRUE(triggers.contains("when senseTemperature.temp > Tmax"));
  EXPECT_TRUE(triggers.contains("at maintenanceTime"));
  EXPECT_TRUE(triggers.contains("IgnitionCmd"));
  EXPECT_TRUE(guarded);

  const ViewProjection sequence = project(*p, "SequenceFixture::startVehicleSequence");
  std::vector<std::string> lifelines;
  // A lifeline is an occurrence path; its last step is the element drawn, and the expected order
  // is driver before vehicle.
  for (const auto& l : sequence.scene.lifelines) lifelines.push_back(name_of(*p, l.steps.back()));
  const std::string part0 = std::string(kB) + "DiscreteInteractions::Sequence::part0";
  EXPECT_EQ(lifelines, (std::vector<std::string>{part0 + "::driver", part0 + "::vehicle"}));
  // The loop below reads entries 0 and 1 directly, so any other number of messages has to stop the
  // test first.
  ASSERT_EQ(sequence.scene.messages.size(), 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const SequenceMessageEntry& m = sequence.scene.messages[i];
    EXPECT_EQ(m.order, 0u);
    // Ranks count from 1 in list order, while order stays 0 for both. The messages on a cycle in
    // the rules model have order 1 instead.
    EXPECT_EQ(m.rank, i + 1);
    EXPECT_EQ(m.source.tag, 0);
    EXPECT_EQ(m.target.tag, 0);
  }
  // The flows of the interaction's actions have no place among the messages.
  EXPECT_TRUE(has_reason(sequence, 15));

  const ViewProjection browser = project(*p, "BrowserFixture::definitionsBrowser");
  // An empty list would let the loop below pass without checking a node.
  ASSERT_FALSE(browser.nodes.empty());
  for (const DiagramOccurrence& node : browser.nodes) {
    ASSERT_TRUE(node.browser);
    // Nothing but the root is open without an expansion.
    if (node.occurrence.steps.size() > 1 && node.browser->disclosure != 0) { EXPECT_EQ(node.browser->disclosure, 2); }
    if (node.occurrence.steps.size() > 2) ADD_FAILURE() << "a closed occurrence has children";
  }

  const ViewProjection grid = project(*p, "GridFixture::definitionsGrid");
  ASSERT_FALSE(grid.nodes.empty());
  // A grid lays its nodes out side by side, so none of them may have a parent, however the exposed
  // elements own one another.
  for (const DiagramOccurrence& node : grid.nodes) EXPECT_FALSE(node.parent);

  const ViewProjection geometry = project(*p, "GeometryFixture::quadcopterGeometry");
  EXPECT_FALSE(geometry.nodes.empty());
  // The geometry view draws nodes but still reports itself incomplete, with reason 12.
  EXPECT_TRUE(has_reason(geometry, 12));
}

// Projects five fixture views on one thread for the expected text, then has eight threads project
// them at once from a fresh copy and compares the dumps.
TEST(DiagramFixtures, SameAnswersOnEightThreads) {
  const Publication built = fixture_publication();
  ASSERT_TRUE(built);
  const std::string_view views[] = {"FilteredFixture::safetyParts", "StateTransitionFixture::vehicleStatesView",
                                    "SequenceFixture::startVehicleSequence", "ActionFlowFixture::providePowerFlow",
                                    "InterconnectionFixture::vehicleInterconnection"};
  std::string expected;
  // Joins the dumps in a fixed order of views; each thread goes through the same list, so its text
  // can be compared as a whole.
  for (const std::string_view view : views) expected += dump_projection(*built, project(*built, view));
  // A copy makes its tables anew: the threads race to make them.
  const auto copy = std::make_shared<const publication::SemanticPublication>(*built);
  // Sized before the first thread starts. Each thread writes only its own element, and the vector
  // does not grow afterwards, so no locking is needed for the results.
  std::vector<std::string> dumps(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < dumps.size(); ++t) {
    // The index is captured by value because the loop goes on changing its own; everything else is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (const std::string_view view : views) dumps[t] += dump_projection(*copy, project(*copy, view));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& dump : dumps) EXPECT_EQ(dump, expected);
}

// ---------------------------------------------------------------------------
// One rule each

constexpr std::string_view kRules = R"(package Rules {
    metadata def Marked;

    part def Wheel { part hub; }
    part def Car {
        part front : Wheel;
        part rear : Wheel;
        ref part driver;
    }
    part car : Car;
    part spare { @Marked; }
    part other;
    allocate car to other;

    // The catalogue.
    view def GeneralView;
    view local : GeneralView { expose car; }
    view def MyGeneral :> StandardViewDefinitions::GeneralView;
    view special : MyGeneral { expose car; }
    view both : StandardViewDefinitions::GeneralView, StandardViewDefinitions::GridView { expose car; }
    view : StandardViewDefinitions::GeneralView { expose car; }

    // Exposure and filters.
    view general : StandardViewDefinitions::GeneralView { expose car; expose other; }
    view missing : StandardViewDefinitions::GeneralView { expose Nowhere::here; }
    view marked : StandardViewDefinitions::GeneralView { expose Rules::*; filter @Marked; }
    view grid : StandardViewDefinitions::GridView { expose car; expose other; }
    view browser : StandardViewDefinitions::BrowserView { expose car; }

    // A structure that leads back to itself.
    part def Node { part next : Node; }
    part chain : Node;
    view around : StandardViewDefinitions::GeneralView { expose chain; }

    // Actions with library start and done.
    action steps {
        first start;
        then action a;
        then action b;
        then done;
    }
    view stepFlow : StandardViewDefinitions::ActionFlowView { expose steps; }
    view flowAsGeneral : StandardViewDefinitions::GeneralView { expose steps; }

    // Ports, connections and their families.
    port def FuelPort;
    port def SpecialFuel :> FuelPort;
    part def Tank { port outlet : FuelPort; }
    part def Engine { port inlet : SpecialFuel; }
    part vehicle {
        part tank : Tank;
        part engine : Engine;
        connect tank.outlet to engine.inlet;
        connect tank.outlet to nothing.there;
    }
    view wiring : StandardViewDefinitions::InterconnectionView { expose vehicle; }

    // Eleven subsettings of one part.
    part s0; part s1; part s2; part s3; part s4; part s5; part s6; part s7; part s8; part s9; part s10;
    part many :> s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10;
    view manyView : StandardViewDefinitions::GeneralView { expose many; }

    // Two messages ordered both ways.
    part exchange {
        part a { event occurrence e1; event occurrence e2; }
        part b { event occurrence f1; event occurrence f2; }
        message m1 from a.e1 to b.f1;
        message m2 from b.f2 to a.e2;
        first m1 then m2;
        first m2 then m1;
    }
    view talk : StandardViewDefinitions::SequenceView { expose exchange; }

    // States.
    attribute def Go;
    state machine {
        entry; then off;
        state off;
        state on;
        transition offToOn first off accept Go then on;
        transition onToOff first on accept when true if false then off;
    }
    view states : StandardViewDefinitions::StateTransitionView { expose machine; }
}
)";

// Built on first use and shared by the tests of the rules model. A failed build is kept as null,
// so each of those tests would stop at its own first assertion.
const Publication& rules_publication() {
  static const Publication p = build_diagram_publication({text_source("file:///w/rules.sysml", kRules)});
  return p;
}

TEST(DiagramRules, CatalogueOffersOnlyTheStandardDefinitions) {
  const Publication& p = rules_publication();
  ASSERT_TRUE(p);
  const DiagramViewCatalogue catalogue = publication_diagram_views(*p);
  ASSERT_FALSE(catalogue.failure);
  // A multimap, because a view with two kinds has two entries under the same name and a plain map
  // would keep only one of them.
  std::multimap<std::string, std::string> kinds;
  for (const ViewCatalogEntry& entry : catalogue.views) {
    kinds.emplace(name_of(*p, entry.view), diagram_view_kind_label(entry.kind));
  }
  // A workspace definition named GeneralView, and one that specializes the
  // library's, make no view of a kind.
  EXPECT_EQ(kinds.count("Rules::local"), 0u);
  EXPECT_EQ(kinds.count("Rules::special"), 0u);
  // A view of two kinds is listed twice, the lower kind first.
  std::vector<std::string> both;
  // Reads the catalogue again rather than the multimap, so the order compared is plainly that of
  // the listing.
  for (const ViewCatalogEntry& entry : catalogue.views) {
    if (name_of(*p, entry.view) == "Rules::both") both.emplace_back(diagram_view_kind_label(entry.kind));
  }
  EXPECT_EQ(both, (std::vector<std::string>{"general-view", "grid-view"}));
  // An unnamed view is named by where it stands, under its owner.
  const auto unnamed = std::find_if(catalogue.views.begin(), catalogue.views.end(), [](const ViewCatalogEntry& e) {
    // Finds the view by the form of its reference, since it has no name to search for.
    return std::holds_alternative<ViewSourceAnchorReference>(e.reference);
  });
  ASSERT_NE(unnamed, catalogue.views.end());
  const auto& anchor = std::get<ViewSourceAnchorReference>(unnamed->reference);
  EXPECT_EQ(anchor.owner_qualified_name, std::optional<std::string>("Rules"));
  EXPECT_EQ(anchor.metaclass, diagram::meta::kViewUsage);
  EXPECT_EQ(anchor.document, "file:///w/rules.sysml");
  EXPECT_TRUE(anchor.range.present);
  // Fifteen entries from fourteen views: both counts twice, the unnamed view once, local and
  // special not at all, and the other twelve named views once each.
  EXPECT_EQ(catalogue.views.size(), 15u);
}

// A query names a view by ordinal and may ask for one of its kinds. Both have to fit; the test
// also follows the identity of a view back to its ordinal and checks how a root key is built.
TEST(DiagramRules, ChoosingAViewByOrdinalAndKind) {
  const Publication& p = rules_publication();
  ASSERT_TRUE(p);
  const DiagramViewCatalogue catalogue = publication_diagram_views(*p);
  const ViewCatalogEntry* both = catalogued_view(*p, catalogue, "Rules::both");
  ASSERT_NE(both, nullptr);
  // Returns the raw answer instead of going through project, because failures are wanted here and
  // project would report them as test failures.
  const auto ask = [&](std::uint32_t view, std::uint8_t kind) {
    DiagramOccurrenceQuery query;
    query.view = view;
    query.kind = kind;
    return publication_diagram_occurrences(*p, query);
  };
  // Looks at the optional before reading the kind, so an answer that succeeded gives false rather
  // than an invalid read.
  const auto unresolved = [](const DiagramOccurrencesAnswer& a) {
    return a.failure && a.failure->kind == DiagramQueryFailure::Kind::Unresolved;
  };
  EXPECT_TRUE(unresolved(ask(0, kAnyDiagramViewKind)));
  // The view exists, but only as a general and a grid view. Asking for a kind it lacks counts as
  // unresolved, just like asking for ordinal 0.
  EXPECT_TRUE(unresolved(ask(both->view, static_cast<std::uint8_t>(DiagramViewKind::BrowserView))));
  const auto car = publication_find_element_by_identity(*p, *publication_element_identity(*p, both->view));
  EXPECT_EQ(car, both->view);
  // Without a chosen kind the lower one wins, in line with the order in which the catalogue lists
  // the two.
  EXPECT_EQ(ask(both->view, kAnyDiagramViewKind).projection->view.kind, DiagramViewKind::GeneralView);
  EXPECT_EQ(ask(both->view, static_cast<std::uint8_t>(DiagramViewKind::GridView)).projection->view.kind,
            DiagramViewKind::GridView);
  // The root occurrence of an element: its ordinal and "length:identity".
  const auto root = publication_diagram_root_occurrence(*p, both->view);
  ASSERT_TRUE(root);
  const std::string identity = *publication_element_identity(*p, both->view);
  EXPECT_EQ(root->steps, std::vector<std::uint32_t>{both->view});
  // The length in front shows where each identity ends: an identity of three characters abc would
  // give "3:abc". Keys of longer paths can then be joined without a separator and still not be
  // mistaken for one another.
  EXPECT_EQ(std::string(root->key.begin(), root->key.end()), std::to_string(identity.size()) + ":" + identity);
  EXPECT_FALSE(publication_diagram_root_occurrence(*p, 0));
  // An ordinal beyond the model gives no occurrence, the same answer as ordinal 0.
  EXPECT_FALSE(publication_diagram_root_occurrence(*p, 0xFFFFFFFFu));
}

TEST(DiagramRules, ExposureAndFilters) {
  const Publication& p = rules_publication();
  ASSERT_TRUE(p);
  // An expose that resolves to nothing: no roots, and its reason.
  const ViewProjection missing = project(*p, "Rules::missing");
  EXPECT_TRUE(missing.roots.empty());
  EXPECT_TRUE(missing.nodes.empty());
  // Exactly one reason, so the unresolved expose is neither reported twice nor joined by another
  // cause.
  ASSERT_EQ(missing.incomplete_reasons.size(), 1u);
  EXPECT_EQ(missing.incomplete_reasons.front().tag(), 3);
  // The view's filter keeps the members that carry the metadata.
  const ViewProjection marked = project(*p, "Rules::marked");
  // The view exposes every member of the package, and only spare carries the Marked metadata, so
  // one root is left.
  EXPECT_EQ(names_of(*p, marked.roots), (std::vector<std::string>{"Rules::spare"}));
  const DiagramViewCatalogue catalogue = publication_diagram_views(*p);
  const ViewCatalogEntry* view = catalogued_view(*p, catalogue, "Rules::marked");
  ASSERT_NE(view, nullptr);
  const std::uint32_t spare = marked.roots.front();
  // Three outcomes of the same filter: 0 for spare, which it keeps, 1 for car, which has no such
  // metadata, and 3 for ordinal 0, which is no element at all.
  EXPECT_EQ(evaluate_view_filter(*p, view->view, spare).outcome, 0);
  EXPECT_EQ(evaluate_view_filter(*p, view->view, project(*p, "Rules::general").roots.front()).outcome, 1);
  EXPECT_EQ(evaluate_view_filter(*p, view->view, 0).outcome, 3);
  const ViewExposureAnswer exposure = view_exposure_roots(*p, view->view);
  ASSERT_TRUE(exposure.exposure);
  // Asking for the exposure alone gives the same roots as the full projection, with the filter
  // already applied.
  EXPECT_EQ(exposure.exposure->roots, marked.roots);
  // An element that exists but is no view is unsupported; ordinal 0, which names nothing, is
  // unresolved. Callers can tell the two apart by the kind of failure.
  EXPECT_EQ(view_exposure_roots(*p, spare).failure->kind, DiagramQueryFailure::Kind::Unsupported);
  EXPECT_EQ(view_exposure_roots(*p, 0).failure->kind, DiagramQueryFailure::Kind::Unresolved);
}

// Follows the walk from the roots downwards in each kind of view: where it stops, how paths become
// keys, which members it opens and what the caller can open in a browser view.
TEST(DiagramRules, TheWalk) {
  const Publication& p = rules_publication();
  ASSERT_TRUE(p);
  // A structure that leads back to itself: the usage shows what its
  // definition gives it as its lines, and is not walked further.
  const ViewProjection around = project(*p, "Rules::around");
  ASSERT_EQ(around.nodes.size(), 2u);
  EXPECT_EQ(around.nodes.back().occurrence.steps.size(), 2u);
  // Keys: the parent's key, then the element's length and identity.
  for (const DiagramOccurrence& node : around.nodes) {
    // Rebuilds the key from the path step by step. As each step only appends, the key of a node
    // begins with the key of its parent.
    std::string key;
    for (const std::uint32_t step : node.occurrence.steps) {
      const std::string identity = *publication_element_identity(*p, step);
      key += std::to_string(identity.size()) + ":" + identity;
    }
    EXPECT_EQ(std::string(node.occurrence.key.begin(), node.occurrence.key.end()), key);
  }
  // A general view shows an allocation between what it shows; a grid view
  // shows its roots unopened, and the same allocation.
  const ViewProjection general = project(*p, "Rules::general");
  EXPECT_EQ(names_of(*p, general.roots), (std::vector<std::string>{"Rules::car", "Rules::other"}));
  // Counts edges by label, so the same check serves the general and the grid view, which lay out
  // their nodes quite differently.
  const auto allocations = [](const ViewProjection& v) {
    return std::count_if(v.edges.begin(), v.edges.end(), [](const ProjectedEdge& e) { return e.label == "allocate"; });
  };
  EXPECT_EQ(allocations(general), 1);
  expect_membership_edges(general);
  const ViewProjection grid = project(*p, "Rules::grid");
  EXPECT_EQ(grid.nodes.size(), 3u);
  for (const DiagramOccurrence& node : grid.nodes) EXPECT_FALSE(node.parent);
  EXPECT_EQ(allocations(grid), 1);
  // A reference feature is a non-composite member in a general view.
  const DiagramOccurrence* driver = node_ending(*p, general, {"Rules::Car::driver"});
  ASSERT_NE(driver, nullptr);
  // The edge is found by its target occurrence, not by name alone, because the same feature could
  // be drawn under several parents.
  EXPECT_TRUE(std::any_of(general.edges.begin(), general.edges.end(), [&](const ProjectedEdge& e) {
    return e.target == driver->occurrence && e.label == "noncomposite-membership";
  }));
  // The library's start and done join an action flow, not a general view.
  const ViewProjection steps = project(*p, "Rules::stepFlow");
  EXPECT_NE(node_ending(*p, steps, {"Actions::Action::done"}), nullptr);
  EXPECT_NE(node_ending(*p, steps, {"Actions::Action::start"}), nullptr);
  // The node alone isn't enough: a succession has to lead to done, which shows that the library's
  // element is wired into the flow.
  EXPECT_TRUE(std::any_of(steps.edges.begin(), steps.edges.end(), [&](const ProjectedEdge& e) {
    return e.kind == edge_kind::kSuccession && name_of(*p, e.target_element) == "Actions::Action::done";
  }));
  const ViewProjection steps_general = project(*p, "Rules::flowAsGeneral");
  EXPECT_EQ(node_ending(*p, steps_general, {"Actions::Action::done"}), nullptr);
  // A browser view opens its roots, and the occurrences the caller names.
  const ViewProjection closed = project(*p, "Rules::browser");
  const DiagramOccurrence* front = node_ending(*p, closed, {"Rules::Car::front"});
  ASSERT_NE(front, nullptr);
  // The first value says the feature is inherited, here from Car, and the second is the
  // disclosure. The values seen in this test are 2 for closed with something inside, 1 for opened,
  // and 0 for nothing to open, as with driver.
  EXPECT_EQ(front->browser, (BrowserNodeState{true, 2}));
  EXPECT_EQ(node_ending(*p, closed, {"Rules::Car::front", "Rules::Wheel::hub"}), nullptr);
  EXPECT_EQ(node_ending(*p, closed, {"Rules::Car::driver"})->browser, (BrowserNodeState{true, 0}));
  // Copied as text so that the predicate can compare it with the keys it is given. The key stands
  // for one path, not for the element as such.
  const std::string front_key(front->occurrence.key.begin(), front->occurrence.key.end());
  const ViewProjection opened = project(*p, "Rules::browser", kAnyDiagramViewKind,
                                        [&](std::string_view key) { return key == front_key; });
  EXPECT_EQ(node_ending(*p, opened, {"Rules::Car::front"})->browser, (BrowserNodeState{true, 1}));
  EXPECT_NE(node_ending(*p, opened, {"Rules::Car::front", "Rules::Wheel::hub"}), nullptr);
  // Both front and rear are typed by Wheel, but only the path of front was named, so the hub under
  // rear stays hidden.
  EXPECT_EQ(node_ending(*p, opened, {"Rules::Car::rear", "Rules::Wheel::hub"}), nullptr);
  // Browser nodes come in source order.
  for (std::size_t i = 1; i < opened.nodes.size(); ++i) {
    // Equal positions are allowed, since two occurrences of the same feature have the same place
    // in the source.
    EXPECT_LE(diagram::ordering_key(opened.nodes[i - 1].location), diagram::ordering_key(opened.nodes[i].location));
  }
}

// Parts that own nothing and have the same types show the features of
// those types, found once for all of them: under each part of a view of
// every part lie the nodes a view of that part alone shows (parts typed
// alike, by a specialisation, by two types either way round, with a member
// of their own, subsetting another part).
TEST(DiagramRules, PartsTypedAlikeShowWhatEachShowsAlone) {
  // Every letter needs a part of that name in the text below; the loops use it to write a view for
  // it and to look up the view again.
  const std::vector<std::string> parts{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  // D gives mass and wheel, E redefines mass and adds colour, and F gives other. So a, b and i
  // share one type, c and e another, f and g differ only in the order of their types, d has a
  // member of its own, and h takes its features through a.
  std::string text =
      "package Alike {\n"
      "  part def D { attribute mass; part wheel; }\n"
      "  part def E :> D { attribute colour; attribute :>> mass; }\n"
      "  part def F { part other; }\n"
      "  part a : D; part b : D; part c : E; part d : D { attribute extra; } part e : E;\n"
      "  part f : D, F; part g : F, D; part h :> a; part i : D;\n"
      "  view all : StandardViewDefinitions::GeneralView { expose Alike::*; }\n";
  for (const std::string& x : parts) {
    text += "  view v" + x + " : StandardViewDefinitions::GeneralView { expose " + x + "; }\n";
  }
  text += "}\n";
  const Publication p = build_diagram_publication({text_source("file:///w/alike.sysml", text)});
  ASSERT_TRUE(p);
  // The paths below the root node of `part`, by qualified names.
  const auto below = [&](const ViewProjection& v, const std::string& part) {
    std::vector<std::vector<std::string>> paths;
    for (const DiagramOccurrence& node : v.nodes) {
      const auto& steps = node.occurrence.steps;
      // Skips the root itself, whose path has one step, and everything under other roots; the view
      // of all members also shows the definitions of the package.
      if (steps.size() < 2 || name_of(*p, steps.front()) != "Alike::" + part) continue;
      paths.push_back(names_of(*p, steps));
    }
    // Sorted because the comparison is about which nodes are there, not about the order in which
    // the two views list them.
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  const ViewProjection all = project(*p, "Alike::all");
  for (const std::string& x : parts) {
    const auto alone = below(project(*p, "Alike::v" + x), x);
    EXPECT_EQ(below(all, x), alone) << x;
    // Without this two empty lists would count as agreement, and a walk that showed nothing under
    // any part would pass.
    EXPECT_FALSE(alone.empty()) << x;
  }
}

// Checks which relationships a view lists and in what order, and which of them become edges, on a
// part with eleven subsettings and on two connections of which one leads nowhere.
TEST(DiagramRules, RelationshipsAndEdges) {
  const Publication& p = rules_publication();
  ASSERT_TRUE(p);
  // Positions sort as text: 10 before 2.
  const ViewProjection many = project(*p, "Rules::manyView");
  std::vector<std::uint32_t> positions;
  for (const ProjectedRelationship& r : many.relationships) {
    // Limited to provenance 0, so that subsettings with another provenance don't mix their
    // positions into the list.
    if (r.kind == diagram::rel::kSubsetting && r.provenance == 0) positions.push_back(r.position);
  }
  // The text "10" sorts between "1" and "2", because its first character is compared first. Eleven
  // subsettings are the fewest that show this, as positions 0 to 9 would come out alike either
  // way.
  EXPECT_EQ(positions, (std::vector<std::uint32_t>{0, 1, 10, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Only authored typings and specializations draw edges.
  for (const ProjectedEdge& e : many.edges) EXPECT_FALSE(e.label == "subsetting" && e.flag);
  // A connection between two ports draws a connector; one with an end that
  // does not resolve draws none and makes the view incomplete, once.
  const ViewProjection wiring = project(*p, "Rules::wiring");
  EXPECT_EQ(std::count_if(wiring.edges.begin(), wiring.edges.end(),
                          [](const ProjectedEdge& e) { return e.kind == edge_kind::kConnector; }),
            1);
  // Compares the whole list, so the unresolved end of the second connection has to appear exactly
  // once and with its relationship kind, and nothing else may make this view incomplete.
  EXPECT_EQ(wiring.incomplete_reasons,
            (std::vector<IncompleteReason>{{IncompleteReason::RelationshipUnresolved{diagram::rel::kConnectorEnd}}}));
  // Relationship lists are sorted by source key, kind name and position text.
  for (const ViewProjection* v : {&many, &wiring}) {
    for (std::size_t i = 1; i < v->relationships.size(); ++i) {
      const auto key = [](const ProjectedRelationship& r) {
        // Builds the sort key as one text from the source key, the kind's name and the position.
        // With equal sources, kinds follow the alphabet of their names, not their codes.
        return std::string(r.source.key.begin(), r.source.key.end()) + "#" +
               std::string(sysml_source::model_relationship_kind_name(r.kind)) + ":" + std::to_string(r.position);
      };
      EXPECT_LE(key(v->relationships[i - 1]), key(v->relationships[i]));
    }
  }
}

TEST(DiagramRules, PortFamiliesAndScenes) {
  const Publication& p = rules_publication();
  ASSERT_TRUE(p);
  const ViewProjection wiring = project(*p, "Rules::wiring");
  // One family for two ports of different types: inlet is typed by SpecialFuel, which specializes
  // the FuelPort of outlet. Both lists of the family name just FuelPort.
  ASSERT_EQ(wiring.port_families.size(), 1u);
  const PortFamily& family = wiring.port_families.front();
  EXPECT_EQ(names_of(*p, family.general), (std::vector<std::string>{"Rules::FuelPort"}));
  EXPECT_EQ(names_of(*p, family.types), (std::vector<std::string>{"Rules::FuelPort"}));
  ASSERT_EQ(family.ports.size(), 2u);
  // The ports are compared by position, so outlet has to come before inlet; the size checked above
  // makes the two indexes valid.
  EXPECT_EQ(name_of(*p, family.ports[0].steps.back()), "Rules::Tank::outlet");
  EXPECT_EQ(name_of(*p, family.ports[1].steps.back()), "Rules::Engine::inlet");
  // Two messages that follow each other: both on a cycle, one witness.
  const ViewProjection talk = project(*p, "Rules::talk");
  // The model orders m1 before m2 and m2 before m1. Both messages are still shown, and the
  // contradiction is reported as a reason.
  ASSERT_EQ(talk.scene.messages.size(), 2u);
  for (const SequenceMessageEntry& m : talk.scene.messages) {
    EXPECT_EQ(m.order, 1u);
    EXPECT_EQ(m.source.tag, 0);
    EXPECT_EQ(m.target.tag, 0);
  }
  ASSERT_EQ(talk.incomplete_reasons.size(), 1u);
  const auto* cycle = std::get_if<IncompleteReason::SequenceOrderingCycle>(&talk.incomplete_reasons.front().value);
  ASSERT_NE(cycle, nullptr);
  // The witness is a closed round of two steps: what follows in the first precedes in the second,
  // and the other way about. The test does not fix which message it begins with.
  ASSERT_EQ(cycle->witness.size(), 2u);
  EXPECT_EQ(cycle->witness[0].direct, 1);
  EXPECT_EQ(cycle->witness[0].following, cycle->witness[1].preceding);
  EXPECT_EQ(cycle->witness[1].following, cycle->witness[0].preceding);
  // A state machine: its initial node, its states and its transitions.
  const ViewProjection states = project(*p, "Rules::states");
  // Looking up a missing state in this map gives kind 0, which differs from the expected 1, so an
  // absent state fails like a wrong one. The initial node is counted in the scene's own list,
  // which these lookups leave alone.
  std::map<std::string, std::uint8_t> vertices;
  for (const StateVertexEntry& v : states.scene.vertices) vertices[name_of(*p, v.element)] = v.kind;
  EXPECT_EQ(vertices["Rules::machine::on"], 1);
  EXPECT_EQ(vertices["Rules::machine::off"], 1);
  EXPECT_EQ(std::count_if(states.scene.vertices.begin(), states.scene.vertices.end(),
                          [](const StateVertexEntry& v) { return v.kind == 0; }),
            1);
  // Holds pointers into the scene's transitions, so it may be used only while the projection is
  // alive.
  std::map<std::string, const StateTransitionEntry*> transitions;
  for (const StateTransitionEntry& t : states.scene.transitions) transitions[name_of(*p, t.transition)] = &t;
  // Checked before indexing: a missing name would yield a null pointer, and the lines below read
  // through it.
  ASSERT_TRUE(transitions.contains("Rules::machine::offToOn"));
  ASSERT_TRUE(transitions.contains("Rules::machine::onToOff"));
  EXPECT_EQ(transitions["Rules::machine::offToOn"]->trigger.name, "Go");
  EXPECT_FALSE(transitions["Rules::machine::offToOn"]->guard);
  // Trigger and guard are kept apart: "accept when true if false" gives the trigger "when true",
  // with its keyword, and the guard "false", without the "if".
  EXPECT_EQ(transitions["Rules::machine::onToOff"]->trigger.name, "when true");
  ASSERT_TRUE(transitions["Rules::machine::onToOff"]->guard);
  EXPECT_EQ(transitions["Rules::machine::onToOff"]->guard->text, "false");
  // The one transition that is no edge between states is the step from the entry to off; the two
  // named transitions are edges.
  EXPECT_EQ(std::count_if(states.scene.transitions.begin(), states.scene.transitions.end(),
                          [](const StateTransitionEntry& t) { return !t.is_edge; }),
            1);
}

// Repeats the dump of the complete rules model twenty times on one thread and then on eight
// threads at once, so that an order left to chance, such as that of a hash table, has many
// occasions to show.
TEST(DiagramRules, SameDumpsOverRunsAndThreads) {
  const Publication& built = rules_publication();
  ASSERT_TRUE(built);
  const auto dump_all = [](const publication::SemanticPublication& p) {
    std::string out;
    for (const ViewCatalogEntry& entry : publication_diagram_views(p).views) {
      DiagramOccurrenceQuery query;
      query.view = entry.view;
      // Passes the kind of the entry along, so the view with two kinds is dumped once as each;
      // without it both rounds would give the general view.
      query.kind = static_cast<std::uint8_t>(entry.kind);
      const auto answer = publication_diagram_occurrences(p, query);
      // A failing view leaves a fixed word in the text, so a view that fails in one run and
      // succeeds in another still makes the dumps differ.
      out += answer.projection ? dump_projection(p, *answer.projection) : "failure\n";
    }
    return out;
  };
  const std::string expected = dump_all(*built);
  for (int run = 0; run < 20; ++run) EXPECT_EQ(dump_all(*built), expected) << run;
  // The copy has not been queried yet, unlike the original, which has answered 21 rounds by now;
  // the threads thus meet a publication in its first use.
  const auto copy = std::make_shared<const publication::SemanticPublication>(*built);
  std::vector<std::string> dumps(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < dumps.size(); ++t) threads.emplace_back([&, t] { dumps[t] = dump_all(*copy); });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& dump : dumps) EXPECT_EQ(dump, expected);
}

// ---------------------------------------------------------------------------
// Bounds

// A part typed by the last of `depth` definitions, each specializing the
// one before and adding one part; and a chain of as many definitions, each
// holding a part typed by the next. (The parser takes ownership 32 levels
// deep at most; types nest without a bound.)
std::string deep_types(int depth) {
  // For depth 3 the first chain is S0, S1 :> S0 and S2 :> S1 with the parts f0, f1 and f2, and
  // wide is typed by S2. The second is C0, C1 and C2, each holding a part c of the next type, and
  // chain is typed by C0.
  std::string text = "package Deep {\n";
  text += "part def S0 { part f0; }\n";
  // Starts at 1, as S0 stands above it: the first definition has nothing to specialize.
  for (int i = 1; i < depth; ++i) {
    text += "part def S" + std::to_string(i) + " :> S" + std::to_string(i - 1) + " { part f" + std::to_string(i) +
            "; }\n";
  }
  text += "part wide : S" + std::to_string(depth - 1) + ";\n";
  for (int i = 0; i < depth; ++i) {
    text += "part def C" + std::to_string(i) + " { part c : C" + std::to_string(i + 1) + "; }\n";
  }
  // Closes the chain with an empty definition, so the type named by the last part c exists and the
  // walk has an end at the full depth.
  text += "part def C" + std::to_string(depth) + ";\npart chain : C0;\n";
  text += "view inherited : StandardViewDefinitions::GeneralView { expose wide; }\n";
  text += "view typed : StandardViewDefinitions::GeneralView { expose chain; }\n";
  text += "view wired : StandardViewDefinitions::InterconnectionView { expose chain; }\n}\n";
  return text;
}

// Asks about very deep and very wide models on a thread with a stack of 2 MiB. Recursion by model
// depth in the query would show up here, and so would a bound that is missing or counts something
// else.
TEST(DiagramBounds, DeepAndWideModelsOnASmallStack) {
  // Both publications are built before the small thread starts, so the limit on the stack applies
  // to the queries and not to parsing or building.
  const Publication deep = build_diagram_publication({text_source("file:///w/deep.sysml", deep_types(2000))});
  ASSERT_TRUE(deep);
  std::string wide = "package Wide {\n";
  for (int i = 0; i < 100000; ++i) wide += "part w" + std::to_string(i) + ";\n";
  // The view lives in a package of its own, so that exposing the members of Wide gives exactly the
  // 100,000 parts and not the view as well.
  wide += "}\npackage Views { view all : StandardViewDefinitions::GeneralView { expose Wide::*; } }\n";
  const Publication broad = build_diagram_publication({text_source("file:///w/wide.sysml", wide)});
  ASSERT_TRUE(broad);
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] {
    // A part under 2,000 levels of specialization has the parts of all.
    const ViewProjection inherited = project(*deep, "Deep::inherited");
    // The part itself and the 2,000 parts f0 to f1999 that it gets from all levels of
    // specialization.
    EXPECT_EQ(inherited.nodes.size(), 2001u);
    expect_membership_edges(inherited);
    // A general view of a chain of 2,000 typed parts shows the first part
    // and its definition's part as a line of it; an interconnection view,
    // which opens the parts of definitions, walks down until its bound on
    // the paths' steps (they grow with the square of the depth).
    EXPECT_EQ(project(*deep, "Deep::typed").nodes.size(), 2u);
    DiagramOccurrenceQuery typed;
    // The entry points into the catalogue passed as an argument, so its view is read within the
    // same expression and only the ordinal is kept.
    typed.view = catalogued_view(*deep, publication_diagram_views(*deep), "Deep::wired")->view;
    const auto chain = publication_diagram_occurrences(*deep, typed);
    ASSERT_TRUE(chain.failure);
    EXPECT_EQ(chain.failure->kind, DiagramQueryFailure::Kind::TooLarge);
    // Walked in full, the chain would have just 2,001 occurrences, but with paths of 1, 2, 3 and
    // so on up to 2,001 steps, 2,003,001 in all. That is why the bound on path steps is met here
    // and not the one on occurrences.
    EXPECT_EQ(chain.failure->measure, DiagramQueryFailure::Measure::PathSteps);
    // With room for them, the 100,000 members of a package are its roots.
    DiagramOccurrenceQuery all;
    all.view = catalogued_view(*broad, publication_diagram_views(*broad), "Views::all")->view;
    // Raises only the bound on occurrences; the other limits keep their defaults.
    all.limits.occurrences = 200'000;
    const auto projected = publication_diagram_occurrences(*broad, all);
    ASSERT_TRUE(projected.projection);
    EXPECT_EQ(projected.projection->roots.size(), 100000u);
    // As many nodes as roots: each part is empty and stands alone, so nothing is added below them.
    EXPECT_EQ(projected.projection->nodes.size(), 100000u);
    // Within the default bound they are too many.
    all.limits = {};
    // The same query with its limits reset fails as a whole and gives no shortened projection.
    const auto bounded = publication_diagram_occurrences(*broad, all);
    ASSERT_TRUE(bounded.failure);
    EXPECT_EQ(bounded.failure->kind, DiagramQueryFailure::Kind::TooLarge);
    // The count reported is one above the limit, not the 100,000 there are: the walk gives up at
    // the first occurrence too many.
    EXPECT_EQ(bounded.failure->actual, 50'001u);
    EXPECT_EQ(bounded.failure->limit, 50'000u);
  });
}

// The parts of a binary tree of definitions 30 levels deep, in an
// interconnection view (which opens the parts of definitions).
TEST(DiagramBounds, BinaryTreeFailsOnSizeInASecond) {
  // Thirty-one definitions describe a tree whose level k holds 2^k parts, the root being level 0.
  // The text stays small while the occurrences double at each level; the first sixteen levels
  // alone come to 65,535, more than the default bound allows.
  std::string text = "package Tree {\n";
  for (int i = 0; i < 30; ++i) {
    text += "part def N" + std::to_string(i) + " { part left : N" + std::to_string(i + 1) + "; part right : N" +
            std::to_string(i + 1) + "; }\n";
  }
  text += "part def N30;\npart root : N0;\nview tree : StandardViewDefinitions::InterconnectionView { expose root; }\n}\n";
  const Publication p = build_diagram_publication({text_source("file:///w/tree.sysml", text)});
  ASSERT_TRUE(p);
  DiagramOccurrenceQuery query;
  query.view = catalogued_view(*p, publication_diagram_views(*p), "Tree::tree")->view;
  // Taken after the build, so only the query is timed, and with a steady clock, which an
  // adjustment of the system time does not move.
  const auto start = std::chrono::steady_clock::now();
  const auto answer = publication_diagram_occurrences(*p, query);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(answer.failure);
  EXPECT_EQ(answer.failure->kind, DiagramQueryFailure::Kind::TooLarge);
  // Broad rather than deep: with paths of at most 31 steps the number of occurrences runs out
  // first, whereas the long chain above failed on its path steps.
  EXPECT_EQ(answer.failure->measure, DiagramQueryFailure::Measure::Occurrences);
  EXPECT_EQ(answer.failure->actual, 50'001u);
  // A walk of every path would take about 2^30 steps; the bound stops at
  // 50,001 occurrences. Ten seconds leaves room for a loaded machine.
  EXPECT_LT(seconds, 10.0);
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
