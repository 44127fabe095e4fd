/*
 * Checks the diagram side of the queries: the catalogue of views, the publication built for one
 * view, the state-transition list, and the debug texts of incomplete reasons and references. The
 * catalogue query issues a handle for each view, and the view query turns such a handle, or the
 * element handle of the same view, into nodes, edges and a scene. Whole records are compared where
 * possible, so a new field is covered as soon as it takes part in equality. The last test renders
 * each view once alone and once among eight threads, and expects the same text.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>

#include "query_fixture.hpp"
#include "velmar/generator_api/diagram_publication.hpp"

namespace {

using namespace velmar::generator_api;
using namespace velmar::generator_api::testing;


// The names are sorted and compared as a whole list, so order, gaps and duplicates all count. A
// view added to the fixtures needs its name here, and the count of 10 in the limit test below
// changes with it.
const std::vector<std::string> fixture_views = {
    "definitionsBrowser", "definitionsGrid",        "nonSafetyParts",    "partsTreeGeneral",      "providePowerFlow",
    "quadcopterGeometry", "safetyParts",            "startVehicleSequence", "vehicleInterconnection", "vehicleStatesView"};

TEST(DiagramCatalog, ListsEveryFixtureViewOnceWithStableHandles) {
  const auto context = fixture_context();
  auto catalog = query_diagram_view_catalog(*context);
  ASSERT_TRUE(catalog) << error_text(catalog);
  std::vector<std::string> names;
  std::set<std::string> handles;
  for (const ViewCatalogEntry& entry : *catalog) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.handle.size(), 66u);
    EXPECT_TRUE(entry.handle.starts_with("h:"));
    handles.insert(entry.handle);
    EXPECT_TRUE(entry.source.uri.find("/fixtures/") != std::string::npos) << entry.source.uri;
    EXPECT_TRUE(std::holds_alternative<QualifiedReference>(entry.reference));
    // The context also remembers the view kind under the catalogue handle; the number of
    // remembered kinds is compared with the catalogue's size below.
    EXPECT_EQ(context->view_kind_of(entry.handle), entry.kind);
  }
  EXPECT_EQ(names, fixture_views);
  // The set drops duplicates, so equal sizes mean that no two views share a handle.
  EXPECT_EQ(handles.size(), catalog->size());
  // The count is taken after the first catalogue query; the second must reuse those handles and
  // kinds and add none.
  const std::size_t registered = context->handle_count();
  EXPECT_EQ(context->view_kind_count(), catalog->size());
  auto again = query_diagram_view_catalog(*context);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *catalog);
  EXPECT_EQ(context->handle_count(), registered);
  EXPECT_EQ(context->view_kind_count(), catalog->size());
}

TEST(DiagramCatalog, CatalogAndElementHandlesGiveTheSamePublication) {
  const auto context = fixture_context();
  auto catalog = query_diagram_view_catalog(*context);
  ASSERT_TRUE(catalog);
  auto views = query_elements_by_metaclass(*context, "ViewUsage");
  ASSERT_TRUE(views);
  std::map<std::string, std::string> element_handles;
  // The map is keyed by the bare name, which relies on each view usage in the fixtures having a
  // name of its own.
  for (const auto& view : *views) element_handles[*view.name] = view.handle;
  for (const ViewCatalogEntry& entry : *catalog) {
    auto by_catalog = query_diagram_view_unexpanded(*context, entry.handle);
    ASSERT_TRUE(by_catalog) << entry.name << ": " << error_text(by_catalog);
    EXPECT_EQ(by_catalog->selected_view, entry) << entry.name;
    EXPECT_EQ(by_catalog->scene.kind, entry.kind);
    EXPECT_EQ(by_catalog->metadata.kind, entry.kind);
    // The feature list is absent, not empty, when nothing is incomplete; when present it has one
    // entry for each reason.
    EXPECT_EQ(by_catalog->unsupported_features.has_value(), !by_catalog->incomplete_reasons.empty());
    if (by_catalog->unsupported_features) {
      EXPECT_EQ(by_catalog->unsupported_features->size(), by_catalog->incomplete_reasons.size());
    }
    for (std::size_t i = 0; i < by_catalog->edges.size(); ++i) {
      // Ordinals follow the position in the edge list from 0, so reordering or filtering edges
      // after numbering them would break this. std::get throws if an edge carries another sort of
      // reference.
      EXPECT_EQ(std::get<RelationshipReference>(by_catalog->edges[i].reference).ordinal, i);
    }
    for (const auto& node : by_catalog->nodes) {
      EXPECT_TRUE(node.presentation_key.starts_with("p:"));
      EXPECT_EQ(node.presentation_key.size(), 66u);
    }
    // The element handle of the view element (for two views: the query is
    // the same one).
    if (entry.name != "partsTreeGeneral" && entry.name != "vehicleStatesView") continue;
    auto by_element = query_diagram_view_unexpanded(*context, element_handles.at(entry.name));
    ASSERT_TRUE(by_element) << error_text(by_element);
    EXPECT_EQ(by_element->selected_view.handle, element_handles.at(entry.name));
    // The publication repeats the handle it was asked with, and that is the one permitted
    // difference. Copying the catalogue handle over lets the whole-record comparison check all the
    // rest.
    by_element->selected_view.handle = entry.handle;
    EXPECT_EQ(*by_element, *by_catalog) << entry.name;
  }
  // An element that is no view.
  auto roots = query_root_elements(*context);
  ASSERT_TRUE(roots);
  // The handle is known to the context, so the answer is unresolved and not unknown handle: the
  // element exists but is not a view.
  EXPECT_EQ(error_text(query_diagram_view_unexpanded(*context, roots->front().handle)),
            "immutable semantic query is unresolved: diagram view");
  // The view query's size bound is the context's limit.
  const auto small = fixture_context(3);
  auto small_catalog = query_diagram_view_catalog(*small);
  EXPECT_EQ(error_text(small_catalog), "query returned 10 elements; the configured limit is 3");
  const auto general = std::find_if(catalog->begin(), catalog->end(), [](const auto& e) { return e.name == "partsTreeGeneral"; });
  // The handle comes from the other context, yet the small one accepts it: both stand on the same
  // fixtures and give equal digests, and the failed catalogue query had already registered its
  // handles. What stops the query is therefore the limit of 3, not an unknown handle.
  auto limited = query_diagram_view_unexpanded(*small, general->handle);
  ASSERT_FALSE(limited);
  EXPECT_TRUE(std::holds_alternative<GeneratorQueryError::ResultLimit>(limited.error().value));
}

TEST(DiagramCatalog, StateTransitionViewsWithTheirMachine) {
  const auto context = fixture_context();
  auto views = query_state_transition_view(*context);
  ASSERT_TRUE(views) << error_text(views);
  // One of the ten fixture views qualifies; the others are left out of this list without an error.
  ASSERT_EQ(views->size(), 1u);
  const StateTransitionViewEntry& entry = views->front();
  EXPECT_EQ(entry.name, "vehicleStatesView");
  EXPECT_EQ(entry.exposed_machine.label, "vehicleStates");
  // This handle is the plain element digest of the semantic id, without the view kind. The same
  // view therefore has a different handle in the catalogue, as the comparison below expects.
  EXPECT_EQ(entry.handle, element_handle_digest(entry.semantic_id));
  EXPECT_TRUE(context->handle_is_known(entry.handle));
  auto catalog = query_diagram_view_catalog(*context);
  ASSERT_TRUE(catalog);
  for (const auto& view : *catalog) {
    if (view.name == "vehicleStatesView") {
      EXPECT_NE(view.handle, entry.handle);
      auto publication = query_diagram_view_unexpanded(*context, view.handle);
      ASSERT_TRUE(publication) << error_text(publication);
      ASSERT_TRUE(publication->scene.frame.has_value());
      // The frame carries the name of the exposed machine, not that of the view.
      EXPECT_EQ(publication->scene.frame->name, "vehicleStates");
      EXPECT_FALSE(publication->scene.vertices.empty());
      for (const auto& transition : publication->scene.transitions) {
        EXPECT_TRUE(transition.id.ends_with("#edge") || transition.id.ends_with("#initial")) << transition.id;
      }
    }
  }

  // The first text exposes the same part twice, and the two exposures count as two roots; the part
  // n is never exposed. Exposing nothing is unsupported, while exposing a name that does not exist
  // is unresolved. In each case the error takes the place of the whole list.
  const std::pair<std::string_view, std::string_view> failing[] = {
      {"package P { part def M; part m : M; part n : M;\n"
       "view v : StandardViewDefinitions::StateTransitionView { expose m; expose m; } }",
       "immutable semantic query is ambiguous: state-transition view exposes multiple roots"},
      {"package P { view v : StandardViewDefinitions::StateTransitionView; }",
       "immutable semantic query is unsupported: state-transition view exposes no state machine"},
      {"package P { view v : StandardViewDefinitions::StateTransitionView { expose nothingHere; } }",
       "immutable semantic query is unresolved: viewExpose"},
  };
  for (const auto& [text, message] : failing) {
    const auto small = context_over(text_publication(text));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(error_text(query_state_transition_view(*small)), message) << text;
  }
}

TEST(DiagramRendering, ReasonTexts) {
  using R = DiagramIncompleteReason;
  // Owner and source domain are left unset, and the expected text shows what that gives: None and
  // Workspace. The range is filled in the order start line, start character, end line, end
  // character.
  SourceAnchorReference anchor;
  anchor.document = "file:///m.sysml";
  anchor.metaclass = Metaclass(MetaclassCode::PartUsage);
  anchor.range = {1, 2, 3, 4};
  RelationshipReference relationship{"d", "A::b", RelationshipKind(RelationshipKindCode::ViewExposure), 2,
                                     SourceDomain::StandardLibrary};
  DiagramOccurrenceIdentity identity{{QualifiedReference{"d", "A", SourceDomain::Library}}};
  // The number in the template argument picks the name of the variant, as the payload alone
  // cannot: Exposure<3> renders as unresolved, <4> as ambiguous and <5> as unsupported. Changing
  // the numbering would change these texts.
  const std::pair<R, std::string_view> cases[] = {
      {R{R::Marker<0>{}}, "ParseRecovery"},
      {R{R::UnsupportedSyntax{}}, "UnsupportedSyntax { diagnostics: [] }"},
      {R{R::Relationship<6>{"featureTyping"}}, "RelationshipUnresolved { relationship_kind: \"featureTyping\" }"},
      {R{R::Exposure<3>{QualifiedReference{"file:///a \"b\".sysml", "P::v", SourceDomain::Workspace}}},
       "ExposureUnresolved { exposure: Qualified { document: \"file:///a \\\"b\\\".sysml\", qualified_name: \"P::v\", "
       "source_domain: Workspace } }"},
      {R{R::Exposure<5>{anchor}},
       "ExposureUnsupported { exposure: SourceAnchor { document: \"file:///m.sysml\", owner_qualified_name: None, "
       "metaclass: PartUsage, source_domain: Workspace, range: SourceRange { start_line: 1, start_character: 2, "
       "end_line: 3, end_character: 4 } } }"},
      {R{R::Exposure<4>{relationship}},
       "ExposureAmbiguous { exposure: Relationship { document: \"d\", source_qualified_name: \"A::b\", "
       "relationship_kind: ViewExposure, ordinal: 2, source_domain: StandardLibrary } }"},
      {R{R::SequenceContentOmitted{{identity}}},
       "SequenceContentOmitted { elements: [DiagramOccurrenceIdentity { semantic_path: [Qualified { document: \"d\", "
       "qualified_name: \"A\", source_domain: Library }] }] }"},
      {R{R::SequenceOrderingCycle{{SequenceCycleStep{identity, identity, {}, DiagramProvenance::Implied}}}},
       "SequenceOrderingCycle { witness: [SequenceCycleStep { source: DiagramOccurrenceIdentity { semantic_path: "
       "[Qualified { document: \"d\", qualified_name: \"A\", source_domain: Library }] }, target: "
       "DiagramOccurrenceIdentity { semantic_path: [Qualified { document: \"d\", qualified_name: \"A\", "
       "source_domain: Library }] }, events: [], provenance: Implied }] }"},
      {R{R::UnsupportedSyntax{{DiagramSyntaxDiagnostic{"c", "m", {"u", {0, 0, 0, 1}}}}}},
       "UnsupportedSyntax { diagnostics: [DiagramSyntaxDiagnostic { code: \"c\", message: \"m\", source: "
       "SourceReference { uri: \"u\", range: SourceRange { start_line: 0, start_character: 0, end_line: 0, "
       "end_character: 1 } } }] }"},
  };
  for (const auto& [reason, text] : cases) EXPECT_EQ(render_incomplete_reason(reason), text);
  // Common control characters get short escapes, while other unprintable ones are decoded from
  // UTF-8 and written as lower-case hex without padding: the bytes cc 81 give 12 * 64 + 1 = 769,
  // which is 301 in hex. The second row passes its length of 4, since a view built from the bare
  // literal would stop at the zero byte.
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"a\nb", "\"a\\nb\""},
      {std::string_view("t\t\r\0", 4), "\"t\\t\\r\\0\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"e\xcc\x81", "\"e\\u{301}\""},          // a combining acute accent
      {"\x7f", "\"\\u{7f}\""},                 // a control character
      {"\xe2\x80\x8b", "\"\\u{200b}\""},       // a format character
      {"caf\xc3\xa9 \xe2\x86\x92", "\"caf\xc3\xa9 \xe2\x86\x92\""},  // printable stays
  };
  for (const auto& [text, rendered] : texts) EXPECT_EQ(render_quoted_text(text), rendered);
  SourceAnchorReference owned = anchor;
  owned.owner_qualified_name = "P";
  // A metaclass outside the known codes is rendered with its name in quotes inside Unrecognized,
  // so it cannot be confused with a known one such as PartUsage.
  owned.metaclass = Metaclass::other("Odd");
  EXPECT_EQ(render_diagram_reference(owned),
            "SourceAnchor { document: \"file:///m.sysml\", owner_qualified_name: Some(\"P\"), metaclass: "
            "Unrecognized(\"Odd\"), source_domain: Workspace, range: SourceRange { start_line: 1, start_character: 2, "
            "end_line: 3, end_character: 4 } }");
}

// The same context answers every view the same way on every thread: eight
// threads share the views of the catalogue, each view once.
TEST(DiagramRendering, PublicationsAreTheSameOnEveryThread) {
  const auto context = fixture_context();
  auto catalog = query_diagram_view_catalog(*context);
  ASSERT_TRUE(catalog);
  // Reduces a publication to one string that can be compared. An error becomes its display text,
  // so a view that fails must fail alike on every thread. Reasons and node keys are included in
  // order; edges only by their number.
  const auto render = [&](const ViewCatalogEntry& entry) {
    auto publication = query_diagram_view_unexpanded(*context, entry.handle);
    if (!publication) return fmt_generator_query_error(publication.error());
    std::string out;
    for (const auto& reason : publication->incomplete_reasons) out += render_incomplete_reason(reason) + "\n";
    for (const auto& node : publication->nodes) out += node.presentation_key + "\n";
    return out + std::to_string(publication->edges.size());
  };
  std::vector<std::string> expected;
  for (const auto& entry : *catalog) expected.push_back(render(entry));
  // Sized before the threads start, so no write can move the storage while another thread uses it.
  std::vector<std::string> results(catalog->size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread takes every eighth view from its own start. With ten views, thread 0 renders 0
      // and 8, thread 1 renders 1 and 9, and the others one each, so no slot is written twice. The
      // start index is captured by value because the loop variable goes on changing.
      for (std::size_t i = t; i < catalog->size(); i += 8) results[i] = render((*catalog)[i]);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(results, expected);
}

}  // namespace
