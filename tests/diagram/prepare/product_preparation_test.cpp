// View preparation of diagram products: recognition and the schema check,
// the generic path with its node, edge, compartment, sequence, grid,
// geometry and browser steps, state-transition, action-flow and
// interconnection views, and the sizes and walks that must stay bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../../support/stack_thread.hpp"
#include "../nesting/nesting_test_support.hpp"
#include "../view/view_test_support.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using view_testing::compact;
using view_testing::parse;

// Builds diagram products as JSON, prepares them and compares the written view with expected
// compact text. Cases name only what they are about: product wraps a projection body in a fixed
// document, source and reference list, and completed_product adds the members the schema asks for.
// outcome_text then reads, prepares and writes in one go, while other tests call single steps on
// records. Some tests make the same edit on the records and on their JSON and require equal bytes.
// Ids such as n:3 and e:7 come from list positions, so reordering a case's nodes or edges changes
// its expected text.
struct Case {
  const char* input;
  const char* expected;
};

// The meta a prepared view is written with (of a copy).
JsonValue written_meta(const PreparedViewRecord& view) {
  // Writing works on a copy because the caller goes on using its view, as meta_after does when it
  // compares and discloses the same record.
  PreparedViewRecord copy = view;
  return prepared_view_meta(copy);
}

// The outcome as one text: "n/a", "failed: <text>" or the compact view.
std::string outcome_text(const JsonValue& input) {
  // Reading and preparing are both covered by this one outcome, so a schema error found while
  // reading also arrives as a failed status with its text.
  const PreparationOutcome outcome = prepare_view_from_product(read_product_payload(input));
  switch (outcome.status) {
    case PreparationStatus::NotApplicable: return "n/a";
    case PreparationStatus::Failed: return "failed: " + outcome.error;
    case PreparationStatus::Prepared: return compact(prepared_view_json(outcome.view));
  }
  // The three cases return, so this is reached only by a status value outside them; the empty text
  // then matches none of the expected ones.
  return {};
}

// ---- Products of schema version 13 around what a case names ----
//
// A case names the members it is about; every member the schema requires
// and the case leaves out takes a plain default: indexes past every list
// (source and reference 99, so a location reads as none), the first
// notation role, provenance and membership of their lists, absent typings,
// triggers, guards and effects, empty lists.

void fill(JsonValue& object, std::initializer_list<std::pair<const char*, const char*>> defaults) {
  // A value of the wrong shape is left as it is, so a case can hand null metadata to the reader
  // and see the reader's own error.
  if (object.kind() != JsonValue::Kind::Object) return;
  for (const auto& [key, value] : defaults) {
    // Only absent members are added. A member given as null is found and stays null. Defaults are
    // JSON text, which is why string defaults carry their own quotes.
    if (object.find(key) == nullptr) object.set(key, parse(value));
  }
}

// Runs fill_one on each element of a list member, with its position for generated ids. An absent
// member, or one that is not an array, is skipped, so transitions given as an object still reach
// the reader and fail there with "expected a sequence".
template <class F>
void fill_each(JsonValue& object, std::string_view key, F&& fill_one) {
  JsonValue* list = object.kind() == JsonValue::Kind::Object ? object.find(key) : nullptr;
  if (list == nullptr || list->kind() != JsonValue::Kind::Array) return;
  for (std::size_t i = 0; i < list->size(); ++i) fill_one(list->at(i), i);
}

// Cuts the last five characters without checking what they are, so "general-view" gives "general".
// For a text shorter than that the unsigned difference wraps, and substr returns the text whole.
std::string scene_kind_of(std::string_view view_kind) {
  return std::string(view_kind.substr(0, view_kind.size() - std::string_view("-view").size()));
}

// Takes the product by value and returns the completed copy. The outer members come first, then
// scene and metadata, then the lists inside them. Without a projection object it stops after the
// outer members, which leaves such inputs as incomplete as the case wants them.
JsonValue completed_product(JsonValue product) {
  fill(product, {{"modelDigest", R"("")"}});
  fill_each(product, "documents", [](JsonValue& document, std::size_t) { fill(document, {{"sourceDomain", R"("workspace")"}}); });
  fill_each(product, "references", [](JsonValue& reference, std::size_t) {
    fill(reference, {{"kind", R"("qualified-name")"}, {"document", "0"}});
  });
  JsonValue* selected = product.find("selectedView");
  // Source 99 lies past the single source of a test product, so the view has no location unless a
  // case names one. Reference 0 is the entry P::V that product puts first.
  if (selected != nullptr) fill(*selected, {{"reference", "0"}, {"source", "99"}});
  JsonValue* completeness = product.find("completeness");
  if (completeness != nullptr) fill(*completeness, {{"status", R"("complete")"}});
  JsonValue* projection = product.find("projection");
  if (projection == nullptr || projection->kind() != JsonValue::Kind::Object) return product;
  const std::string kind = json_member_text(*projection, "kind");
  const std::string scene = scene_kind_of(kind);
  fill(*projection, {{"exposedRoots", "[]"}, {"relationships", "[]"}});
  // The scene and the metadata object must exist before the steps further down, which fill lists
  // inside them and dereference what find returns.
  if (projection->find("scene") == nullptr) projection->set("scene", parse(R"({"kind":")" + scene + R"("})"));
  if (projection->find("metadata") == nullptr) projection->set("metadata", JsonValue::object());
  JsonValue& metadata = *projection->find("metadata");
  // Each view kind has its own metadata lists. A kind outside this list gets none, so an unknown
  // kind reaches the reader with empty metadata and is refused there for its name.
  const std::vector<std::string> metadata_keys =
      kind == "general-view"           ? std::vector<std::string>{"roots"}
      : kind == "interconnection-view" ? std::vector<std::string>{"parts", "ports", "connectors", "portFamilies"}
      : kind == "action-flow-view"     ? std::vector<std::string>{"actions", "controlNodes"}
      : kind == "state-transition-view" ? std::vector<std::string>{"states", "initialNodes", "finalNodes"}
      : kind == "sequence-view"        ? std::vector<std::string>{"participants", "messages"}
      : kind == "browser-view"         ? std::vector<std::string>{"roots", "rows"}
      : kind == "grid-view"            ? std::vector<std::string>{"rows", "columns", "cells"}
      : kind == "geometry-view"        ? std::vector<std::string>{"elements", "primitives"}
                                       : std::vector<std::string>{};
  for (const std::string& key : metadata_keys) {
    // The check for an object keeps metadata given as null untouched; the action-flow test depends
    // on that to see the reader's error for null.
    if (metadata.kind() == JsonValue::Kind::Object && metadata.find(key) == nullptr) metadata.set(key, JsonValue::array());
  }
  if (kind == "grid-view") fill(metadata, {{"layout", R"("element-table")"}});
  fill_each(metadata, "portFamilies", [](JsonValue& family, std::size_t) {
    // The three lists are added first, so the loop after this can fill the entries of "general"
    // and "types" even for a family that names only connectors. A type given as {} ends up with an
    // empty label.
    fill(family, {{"general", "[]"}, {"types", "[]"}, {"connectors", "[]"}});
    for (const char* key : {"general", "types"}) {
      fill_each(family, key, [](JsonValue& type, std::size_t) { fill(type, {{"reference", "99"}, {"label", R"("")"}}); });
    }
  });
  fill_each(metadata, "rows", [](JsonValue& row, std::size_t) {
    fill(row, {{"node", "0"}, {"key", R"("")"}, {"membership", R"("owned")"}, {"members", R"("none")"}});
  });
  fill_each(*projection, "nodes", [](JsonValue& node, std::size_t i) {
    // Typing is added here before the types inside it are visited below; that step dereferences
    // find("typing") and relies on it being present.
    fill(node, {{"reference", "99"}, {"metaclass", R"("Element")"}, {"notationRole", R"("usage")"},
                {"typing", R"({"status":"absent"})"}, {"source", "99"}, {"compartments", "[]"}, {"conjugated", "false"}});
    // The key is built from the position, k0, k1 and so on, so nodes that name no key still have
    // distinct ones.
    if (node.find("presentationKey") == nullptr) node.set("presentationKey", JsonValue::string("k" + std::to_string(i)));
    fill_each(*node.find("typing"), "types", [](JsonValue& type, std::size_t) { fill(type, {{"reference", "99"}}); });
    fill_each(node, "compartments", [](JsonValue& compartment, std::size_t) {
      fill(compartment, {{"kind", R"("parts")"}, {"provenance", R"("direct")"}, {"members", "[]"}});
    });
  });
  fill_each(*projection, "edges", [](JsonValue& edge, std::size_t) {
    // Source and target default to node 0 even when the case has no nodes. Tests that prepare a
    // single edge rely on this: their expected text then says n:0 for both ends.
    fill(edge, {{"reference", "99"}, {"source", "0"}, {"target", "0"}, {"origin", "0"}, {"kind", R"("dependency")"},
                {"provenance", R"("authored")"}});
  });
  fill_each(*projection, "relationships", [](JsonValue& relationship, std::size_t) {
    fill(relationship, {{"reference", "99"}, {"source", "0"}, {"target", R"({"status":"unresolved"})"}, {"provenance", R"("authored")"}});
  });
  JsonValue& scene_value = *projection->find("scene");
  if (scene == "state-transition") fill(scene_value, {{"vertices", "[]"}, {"transitions", "[]"}});
  if (scene == "sequence") fill(scene_value, {{"lifelines", "[]"}, {"messages", "[]"}});
  if (JsonValue* frame = scene_value.find("frame"); frame != nullptr) {
    fill(*frame, {{"id", R"("")"}, {"label", R"("")"}, {"navigation", "99"}});
  }
  fill_each(scene_value, "vertices", [](JsonValue& vertex, std::size_t i) {
    fill(vertex, {{"label", R"("")"}, {"kind", R"("state")"}, {"navigation", "99"}});
    // A vertex without an id is named by its position, so the third vertex of a case becomes v2
    // and its prepared node "state:v2". An id given as empty text is kept empty.
    if (vertex.find("id") == nullptr) vertex.set("id", JsonValue::string("v" + std::to_string(i)));
  });
  fill_each(scene_value, "transitions", [](JsonValue& transition, std::size_t i) {
    fill(transition, {{"source", "0"}, {"target", "0"}, {"trigger", R"({"status":"absent"})"}, {"guard", R"({"status":"absent"})"},
                      {"effect", R"({"status":"absent"})"}, {"provenance", R"("authored")"}, {"navigation", "99"}});
    // Transitions get t0, t1 and so on in the same way. This id appears as semanticSceneId, while
    // the edge's own id is counted separately.
    if (transition.find("id") == nullptr) transition.set("id", JsonValue::string("t" + std::to_string(i)));
    for (const char* key : {"trigger", "guard", "effect"}) {
      JsonValue& part = *transition.find(key);
      // Label and navigation are added only for the statuses accept and supported. An absent or
      // unresolved part keeps exactly the members the case wrote.
      if (json_member_text(part, "status") == "accept" || json_member_text(part, "status") == "supported") {
        fill(part, {{"label", R"("")"}, {"navigation", "99"}});
      }
    }
  });
  fill_each(scene_value, "messages", [](JsonValue& message, std::size_t) {
    // Ends default to unresolved and the order to cyclic, so a message that names nothing has no
    // place in a prepared sequence; a case must resolve both ends and the order to see it.
    fill(message, {{"node", "0"}, {"source", R"({"status":"unresolved"})"}, {"target", R"({"status":"unresolved"})"},
                   {"order", R"({"status":"cyclic"})"}, {"provenance", R"("authored")"}, {"navigation", "99"}});
  });
  return product;
}

// A product of schema version 13 around a projection body, as text.
std::string product(std::string_view kind, std::string_view projection_rest, std::string_view rest = "") {
  const std::string text =
      std::string(R"({"schemaVersion":13,"selectedView":{"kind":")") + std::string(kind) +
      R"(","name":"V","reference":0},"documents":[{"uri":"file:///a.sysml"}],"sources":[{"document":0,"range":[1,2,3,4]}],)" +
      R"("references":[{"qualifiedName":"P::V"},{"qualifiedName":"P::Fuel"}],"completeness":{"reasons":[]},)" + std::string(rest) +
      R"("projection":{"kind":")" + std::string(kind) + "\"" + (projection_rest.empty() ? "" : ",") +
      std::string(projection_rest) + "}}";
  return compact(completed_product(parse(text)));
}

// The same read into its records.
DiagramProduct product_records(std::string_view kind, std::string_view projection_rest) {
  // The body goes through text and back, so these records come from the same reader that product
  // payloads use.
  auto read = read_diagram_product(parse(product(kind, projection_rest)));
  EXPECT_TRUE(read) << read.error().to_string();
  // EXPECT_TRUE lets the test continue, so an empty product is returned on an error. Callers that
  // use at(0) on its lists then throw instead of reading out of bounds.
  return read ? std::move(read).value() : DiagramProduct{};
}

TEST(ProductPreparation, RecognitionAndSchemaCheck) {
  const auto completed = [](const char* text) { return compact(completed_product(parse(text))); };
  const std::string general = product("general-view", R"("nodes":[],"edges":[])");
  std::string mixed = general;
  // The search starts at the projection so that the selected view keeps its kind general-view. The
  // number 21 is the length of the replaced text "kind":"general-view" with its quotes.
  mixed.replace(mixed.find(R"("kind":"general-view")", mixed.find("projection")), 21, R"("kind":"sequence-view")");
  // Scene and metadata are exchanged as well, with replaced lengths of 18 and 12, so the
  // projection is a well-formed sequence and the only conflict left is the one between the two
  // kinds.
  mixed.replace(mixed.find(R"({"kind":"general"})"), 18, R"({"kind":"sequence","lifelines":[],"messages":[]})");
  mixed.replace(mixed.find(R"({"roots":[]})"), 12, R"({"participants":[],"messages":[]})");
  // A payload counts as a product once it has both selectedView and projection, even as null;
  // without both, the answer is "n/a" whatever the version says. Then the version must be the
  // integer 13. The text "13" and the number 13.0 are refused, and the message shows the value as
  // it was written. Only after that do the schema's own errors appear.
  const std::string rows[][2] = {
      {R"({"schemaVersion":12,"selectedView":{},"projection":{}})",
       "failed: unsupported diagram product schema version 12; expected 13"},
      {R"({"selectedView":null,"projection":null})", "failed: unsupported diagram product schema version null; expected 13"},
      {R"({"schemaVersion":"13","selectedView":{},"projection":{}})",
       "failed: unsupported diagram product schema version \"13\"; expected 13"},
      {R"({"schemaVersion":13.0,"selectedView":{},"projection":{}})",
       "failed: unsupported diagram product schema version 13.0; expected 13"},
      {R"({"schemaVersion":12,"nodes":[]})", "n/a"},
      {R"({"schemaVersion":13})", "n/a"},
      {R"({"schemaVersion":13,"projection":{}})", "n/a"},
      {R"([1,2])", "n/a"},
      // A product of schema version 13 is read by the schema's rules.
      {mixed, "failed: invalid diagram product: the selected view is a general-view but its projection a sequence-view"},
      {completed(R"({"schemaVersion":13,"documents":[],"sources":[],"references":[],"completeness":{"reasons":[]},)"
                 R"("selectedView":{"kind":"general-view"},"projection":{"kind":"general-view","nodes":[],"edges":[]}})"),
       "failed: invalid diagram product: missing field `name`"},
      {completed(R"({"schemaVersion":13,"documents":[],"sources":[],"references":[],"completeness":{"reasons":[]},)"
                 R"("selectedView":{"kind":"general-view","name":"V"},"projection":{"kind":"general-view","nodes":[]}})"),
       "failed: invalid diagram product: missing field `edges`"},
      {completed(R"({"schemaVersion":13,"documents":[],"sources":[],"references":[],"completeness":{"reasons":[]},)"
                 R"("selectedView":{"kind":"general-view","name":"V"},"projection":{"kind":"general-view","nodes":[{"id":7}],"edges":[]}})"),
       "failed: invalid diagram product: unknown field `id`, expected one of `presentationKey`, `reference`, `metaclass`, "
       "`notationRole`, `name`, `requiredConstraintText`, `typing`, `owner`, `source`, `compartments`, `multiplicity`, "
       "`direction`, `conjugated`, `stateSubaction`, `successionGuard`, `featureDirection`, `isEnd`, `isReference`"},
      {completed(R"({"schemaVersion":13,"documents":[],"sources":[],"references":[],"completeness":{"reasons":[]},)"
                 R"("selectedView":{"kind":"other-view","name":"V"},"projection":{"kind":"general-view","nodes":[],"edges":[]}})"),
       "failed: invalid diagram product: unknown variant `other-view`, expected one of `general-view`, `interconnection-view`, "
       "`action-flow-view`, `state-transition-view`, `sequence-view`, `browser-view`, `grid-view`, `geometry-view`"},
  };
  for (const auto& [input, expected] : rows) EXPECT_EQ(outcome_text(parse(input)), expected) << input;
}

TEST(ProductPreparation, GenericPathAndMeta) {
  // The exposed roots are written as ids without a check against the nodes: root 3 gives n:3
  // although the view has one node. The node's source 99 is past the list, so its uri is null and
  // its range an empty object.
  const JsonValue input = parse(product("general-view", R"("nodes":[{"name":"a","metaclass":"PartUsage"}],"edges":[],)"
                                                        R"("exposedRoots":[0,3],"metadata":{"roots":[0]})"));
  EXPECT_EQ(outcome_text(input),
            R"({"title":"V","view":"general-view","nodes":[{"id":"n:0","label":"a","kind":"PartUsage","uri":null,"range":{},)"
            R"("attributes":{"notationRole":"usage","semanticReference":null,"owner":null,"typingStatus":"absent","typedByName":null,)"
            R"("requiredConstraint":false,"multiplicity":null,"direction":null,"conjugated":false,"referenceMembership":false,)"
            R"("authoredReference":false,"typedCompartments":[]}}],"edges":[],)"
            R"("meta":{"selectedDiagramReference":{"kind":"qualified-name","document":0,"qualifiedName":"P::V"},"exposedRoots":["n:0","n:3"],)"
            R"("viewMetadata":{"roots":[0]},"projectionLimitations":[]}})");
  // A view reference one past the references gives null.
  std::string text = product("general-view", R"("nodes":[],"edges":[])");
  // The first match is the reference of the selected view, since that member comes before the
  // projection in the text. The replaced piece is 13 characters long.
  text.replace(text.find("\"reference\":0"), 13, "\"reference\":2");
  EXPECT_NE(outcome_text(parse(text)).find(R"("selectedDiagramReference":null)"), std::string::npos);
}

TEST(ProductPreparation, ProductNodes) {
  // The node alone in a general view, prepared as node `index`; node 0 is
  // the target of a noncomposite membership.
  const auto prepared = [](const std::string& node, std::size_t index = 0) {
    // The product holds one node, read at position 0, whatever index is passed. The index only
    // decides the id and whether the node is in the set of noncomposite targets.
    const DiagramProduct p = product_records("general-view", R"("nodes":[)" + node + R"(],"edges":[])");
    const ProductRecordsContext context{p};
    return prepared_node_json(prepare_product_node(p.projection.nodes.at(0), index, context, NodeIndexSet{0}));
  };
  // prepared returns a temporary that lives until the end of this expression, so compact can read
  // through the pointer from find. The pointer must not be stored for later.
  const auto field = [&](const char* node, const char* key) { return compact(*prepared(node).find(key)); };
  const auto attribute = [&](const char* node, const char* key, std::size_t index = 0) {
    return compact(*prepared(node, index).find("attributes")->find(key));
  };
  // The constraint text stands in when the name is absent or null. An empty name is a name and is
  // kept, as the third case shows.
  EXPECT_EQ(field(R"({"requiredConstraintText":"x > 0"})", "label"), R"("x > 0")");
  EXPECT_EQ(field(R"({"name":null,"requiredConstraintText":"c"})", "label"), R"("c")");
  EXPECT_EQ(field(R"({"name":"","requiredConstraintText":"c"})", "label"), R"("")");
  EXPECT_EQ(field(R"({"metaclass":"PartUsage"})", "kind"), R"("PartUsage")");
  // The four numbers of a source are start line, start character, end line and end character, so
  // [1,2,3,4] becomes 1:2 to 3:4.
  EXPECT_EQ(field(R"({"source":0})", "range"), R"({"start":{"line":1,"character":2},"end":{"line":3,"character":4}})");
  EXPECT_EQ(field(R"({"source":0})", "uri"), R"("file:///a.sysml")");
  // An index past the sources is not an error: it gives a null uri and an empty range object, not
  // a null range.
  EXPECT_EQ(field(R"({"source":5})", "uri") + field(R"({"source":5})", "range"), "null{}");
  // Type labels are joined with " & ", and an empty label keeps its place, which gives " & B".
  // Partial typing counts like resolved typing. An empty list and an ambiguous typing both give
  // null rather than empty text.
  const Case typed[] = {
      {R"({"typing":{"status":"resolved","types":[{"label":"A"},{"label":"B"}]}})", R"("A & B")"},
      {R"({"typing":{"status":"resolved","types":[{"label":""},{"label":"B"}]}})", R"(" & B")"},
      {R"({"typing":{"status":"partial","types":[{"label":"A"}]}})", R"("A")"},
      {R"({"typing":{"status":"resolved","types":[]}})", "null"},
      {R"({"typing":{"status":"ambiguous","candidates":[0]}})", "null"},
  };
  for (const Case& row : typed) EXPECT_EQ(attribute(row.input, "typedByName"), row.expected) << row.input;
  // For a port the node's own direction wins over the feature direction; for a part it is the
  // other way round. When the preferred one is null the other is used, so the third row still
  // gives "out".
  const Case directions[] = {
      {R"({"metaclass":"PortUsage","featureDirection":"in","direction":"out"})", R"("out")"},
      {R"({"metaclass":"PartUsage","featureDirection":"in","direction":"out"})", R"("in")"},
      {R"({"metaclass":"PartUsage","featureDirection":null,"direction":"out"})", R"("out")"},
      {R"({})", "null"},
  };
  for (const Case& row : directions) EXPECT_EQ(attribute(row.input, "direction"), row.expected) << row.input;
  EXPECT_EQ(attribute(R"({"reference":2})", "semanticReference"), "null");
  EXPECT_EQ(attribute(R"({"reference":1})", "semanticReference"),
            R"({"kind":"qualified-name","document":0,"qualifiedName":"P::Fuel"})");
  const auto flags = [&](const char* node, std::size_t index) {
    return attribute(node, "referenceMembership", index) + "/" + attribute(node, "authoredReference", index);
  };
  // Membership depends only on the index being in the set, here 0. An authored reference needs
  // more: with the same index, an attribute usage or a part that has a direction is no authored
  // reference.
  EXPECT_EQ(flags(R"({"metaclass":"PartUsage"})", 0), "true/true");
  EXPECT_EQ(flags(R"({"metaclass":"AttributeUsage"})", 0), "true/false");
  EXPECT_EQ(flags(R"({"metaclass":"PartUsage","direction":"in"})", 0), "true/false");
  EXPECT_EQ(flags(R"({"metaclass":"PartUsage"})", 1), "false/false");
  // isEnd is written only for a node that has it. Unlike the other flags it is absent, not false,
  // on an ordinary node, so the attribute helper could not be used for the second check: it would
  // dereference null.
  EXPECT_EQ(attribute(R"({"isEnd":true})", "isEnd"), "true");
  EXPECT_EQ(prepared(R"({})").find("attributes")->find("isEnd"), nullptr);
  // The edge kind is matched in exact case, so the second edge with its capital N does not count,
  // and neither does a composite membership. Targets are collected without a check against the
  // nodes, of which there are none here.
  const DiagramProduct edges = product_records(
      "general-view", R"("nodes":[],"edges":[{"kind":"composite-membership","target":1},{"kind":"Noncomposite-membership","target":2},)"
                      R"({"kind":"noncomposite-membership","target":4}])");
  EXPECT_EQ(noncomposite_targets(edges.projection.edges), NodeIndexSet{4});
}

TEST(ProductPreparation, ProductEdgesAndCompartments) {
  // An empty kind means that the kind is derived from the edge itself; a text passed in replaces
  // it, as the composite-member check below shows.
  const auto prepared = [](const std::string& edge, std::size_t index = 0, std::string kind = {}) {
    const DiagramProduct p = product_records("general-view", R"("nodes":[],"edges":[)" + edge + "]");
    const ProductRecordsContext context{p};
    return compact(prepared_edge_json(prepare_product_edge(p.projection.edges.at(0), index, context, std::move(kind))));
  };
  // The derived kind is in lower case and shortened where a known word occurs: "Satisfy
  // Requirement" gives "satisfy". The two membership kinds stay whole and apart, although one
  // contains the other.
  const Case kinds[] = {
      {R"({"kind":"usage-relationship"})", "usage"},
      {R"({"kind":"noncomposite-membership"})", "noncomposite-membership"},
      {R"({"kind":"composite-membership"})", "composite-membership"}, {R"({"kind":"Typing"})", "typing"},
      {R"({"kind":"Satisfy Requirement"})", "satisfy"},
  };
  for (const Case& row : kinds) {
    EXPECT_EQ(json_member_text(parse(prepared(row.input)), "edgeKind"), row.expected) << row.input;
  }
  EXPECT_EQ(json_member_text(parse(prepared(R"({"kind":"composite-membership"})", 0, "composite-member")), "edgeKind"),
            "composite-member");
  // The id comes from the index passed in, 7, and not from the edge's place in the list. The ends
  // 3, 4 and 5 are written as ids although the product has no nodes.
  EXPECT_EQ(prepared(R"({"source":3,"target":5,"origin":4,"reference":0,"navigation":0,"provenance":"implied"})", 7),
            R"({"id":"e:7","source":"n:3","target":"n:5","label":"","edgeKind":"dependency","attributes":{"typedProjection":true,)"
            R"("originNodeId":"n:4","semanticReference":{"kind":"qualified-name","document":0,"qualifiedName":"P::V"},"provenance":"implied",)"
            R"("sourceNavigation":{"uri":"file:///a.sysml","range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}}}}})");
  // Three cases of navigation have to be told apart: an index with a source gives its location, an
  // index past the sources gives an object with null uri and empty range, and a null navigation
  // gives null instead of an object.
  EXPECT_EQ(prepared(R"({"kind":"dependency","origin":4,"reference":2,"navigation":9})"),
            R"({"id":"e:0","source":"n:0","target":"n:0","label":"","edgeKind":"dependency","attributes":{"typedProjection":true,)"
            R"("originNodeId":"n:4","semanticReference":null,"provenance":"authored","sourceNavigation":{"uri":null,"range":{}}}})");
  EXPECT_EQ(compact(*parse(prepared(R"({"navigation":null})")).find("attributes")->find("sourceNavigation")), "null");

  // Node 0 typed by T with a direction, 1 untyped, 2 an end feature.
  const DiagramProduct p = product_records(
      "general-view", R"("nodes":[{"name":"a","metaclass":"K","direction":"in","typing":{"status":"resolved","types":[{"label":"T"}]}},)"
                      R"({"name":"b","metaclass":"K","multiplicity":"[2]"},{"name":"c","metaclass":"E","isEnd":true}],"edges":[])");
  // The facts are computed once per node and kept in node order, so position i in facts belongs to
  // node i of p. The compartment step is handed both lists and looks members up by that index.
  std::vector<PreparedNodeFacts> facts;
  for (const DiagramNode& node : p.projection.nodes) facts.push_back(prepared_node_facts(node));
  // Only the compartment list is taken from the product built here. Its member numbers refer to
  // the nodes of p, which is why 0, 1 and 2 mean a, b and c although listed has a single node.
  const auto compartments = [&](const char* list) {
    const DiagramProduct listed = product_records("general-view", R"("nodes":[{"compartments":)" + std::string(list) + R"(}],"edges":[])");
    JsonValue written = JsonValue::array();
    for (const PreparedCompartment& compartment :
         prepare_typed_compartments(listed.projection.nodes.at(0).compartments, p.projection.nodes, facts)) {
      written.push_back(prepared_compartment_json(compartment));
    }
    return compact(written);
  };
  // These are the full member records for nodes 0, 1 and 2. Only c carries isEnd, since that
  // member is written for end features alone.
  const std::string a = R"({"id":"n:0","name":"a","kind":"K","direction":"in","conjugated":false,"typeName":"T","multiplicity":null})";
  const std::string b = R"({"id":"n:1","name":"b","kind":"K","direction":null,"conjugated":false,"typeName":null,"multiplicity":"[2]"})";
  const std::string c = R"({"id":"n:2","name":"c","kind":"E","direction":null,"conjugated":false,"typeName":null,"multiplicity":null,"isEnd":true})";
  // The letters A, B and C in the expected texts are replaced with the member records above, which
  // keeps the rows readable. In the third row the repeated member 1 is written twice, while 9,
  // past the three nodes, is left out.
  const Case rows[] = {
      {"[]", "[]"},
      {R"([{"kind":"attributes","provenance":"inherited","members":[0,1]}])",
       R"([{"kind":"attributes","provenance":"inherited","members":[)" "A,B" R"(]}])"},
      {R"([{"members":[1,1,9]}])", R"([{"kind":"parts","provenance":"direct","members":[B,B]}])"},
      // The ends apart, first; a compartment of ends only goes.
      {R"([{"members":[0,2]},{"kind":"ports","provenance":"inherited","members":[2]},{"kind":"items","members":[1]}])",
       R"([{"kind":"ends","provenance":"direct","members":[C]},{"kind":"ends","provenance":"inherited","members":[C]},)"
       R"({"kind":"parts","provenance":"direct","members":[A]},{"kind":"items","provenance":"direct","members":[B]}])"},
  };
  for (const Case& row : rows) {
    std::string expected = row.expected;
    for (const auto& [mark, member] : {std::pair{"A", &a}, std::pair{"B", &b}, std::pair{"C", &c}}) {
      // The search continues behind the inserted record, so text that was just put in is not
      // searched again for the same letter.
      for (std::size_t at = expected.find(mark); at != std::string::npos; at = expected.find(mark, at + member->size())) {
        if (expected.compare(at, 2, std::string(mark) + ",") != 0 && expected.compare(at, 2, std::string(mark) + "]") != 0) continue;
        expected.replace(at, 1, *member);
      }
    }
    EXPECT_EQ(compartments(row.input), expected) << row.input;
  }
}

// Disclosure and nesting levels of a prepared general view work on its
// records as they do on its JSON: the same bytes for every state, with an
// owner chain, an owner cycle, lines of members drawn as nodes, repeated
// section keys and a view of the golden product.
TEST(ProductPreparation, DisclosureOfRecordsAsOfTheirJson) {
  // 0 owns 1 owns 2; 3 and 4 own each other; 0 lists 2 (drawn as a node)
  // and 5 (a node of no owner) in a compartment; 1 lists 2.
  const std::string synthetic = product(
      "general-view",
      R"("nodes":[{"name":"a","compartments":[{"kind":"parts","members":[2,5]}]},)"
      R"({"name":"b","owner":0,"compartments":[{"members":[2]}]},{"name":"c","owner":1},)"
      R"({"name":"d","owner":4},{"name":"e","owner":3},{"name":"f"}],)"
      R"("edges":[{"kind":"dependency","source":0,"target":2},{"kind":"dependency","source":2,"target":5},)"
      R"({"kind":"composite-membership","source":0,"target":1},{"kind":"dependency","source":3,"target":0}])");
  // The second input is a larger product from the source tree, so the comparison does not rest on
  // the hand-made nodes alone.
  std::ifstream golden(std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/diagram/golden/general-view.compact.json");
  const std::string golden_text((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
  const std::vector<JsonValue> products = {parse(synthetic), parse(golden_text)};
  // State 0 stays empty and covers a view with nothing expanded.
  std::vector<DisclosureState> states(5);
  states[1].expanded_node_ids = {"n:0"};
  states[2].expanded_node_ids = {"n:0", "n:1", "n:3"};
  // The section parts of n:0 is named twice, first false and then true. Records and JSON have to
  // settle such a repeat in the same way.
  states[2].section_states = {{"n:0", "parts", false}, {"n:1", "parts", true}, {"n:0", "ports", true},
                              {"n:0", "parts", true}};
  states[3].expanded_node_ids = {"n:1"};
  // n:9 is no node of the synthetic product, whose nodes end at n:5. An entry for an unknown node
  // must have the same effect, or none, on both sides.
  states[3].section_states = {{"n:9", "parts", true}, {"n:5", "attributes", false}};
  states[4].expanded_node_ids = {"n:0", "n:1", "n:2", "n:3", "n:4", "n:5", "n:6", "n:7"};
  for (const JsonValue& input : products) {
    const PreparationOutcome outcome = prepare_view_from_product(read_product_payload(input));
    ASSERT_EQ(outcome.status, PreparationStatus::Prepared) << outcome.error;
    ASSERT_FALSE(outcome.view.view_data);
    for (std::size_t s = 0; s < states.size(); ++s) {
      // Both sides start again from the untouched outcome for every state, because the edits work
      // in place and would otherwise pile up from one state to the next.
      PreparedViewRecord records = outcome.view;
      JsonValue written = prepared_view_json(outcome.view);
      apply_disclosure(records, states[s]);
      nesting_testing::disclose_json(written, states[s]);
      EXPECT_EQ(compact(prepared_view_json(records)), compact(written)) << "state " << s;
      // The general layout reads the record as it reads its JSON.
      const UnplacedGeneralView typed = unplaced_general_view(std::move(records));
      // Both values are moved from here, so this has to follow the byte comparison above. It
      // checks the other direction too: the layout input built from records must equal the one
      // built by reading their JSON.
      const UnplacedGeneralView read = unplaced_general_view(read_view_data(std::move(written)));
      EXPECT_EQ(typed.view, read.view);
      EXPECT_TRUE(typed.graph == read.graph) << "state " << s;
      // Two empty graphs would be equal as well, so the comparison means something only when there
      // are nodes.
      EXPECT_FALSE(typed.graph.nodes.empty());
    }
    // The owner chain of the synthetic product is three nodes long, so the values 0 to 4 run from
    // fully closed to deeper than the chain.
    for (std::uint64_t levels = 0; levels < 5; ++levels) {
      PreparedViewRecord records = outcome.view;
      JsonValue written = prepared_view_json(outcome.view);
      apply_nesting_levels(records, true, levels);
      nesting_testing::nest_levels_json(written, true, levels);
      EXPECT_EQ(compact(prepared_view_json(records)), compact(written)) << "levels " << levels;
    }
  }
}

// Nesting of a prepared interconnection view works on its records as it
// does on its JSON, at every depth and for an editor's expanded parts:
// parts hidden and counted on their nearest visible container, connectors
// of hidden parts met at proxy ports, a closed part's nested ports shown
// as their bus port, a connector wholly inside a closed part dropped, and
// a container cycle.
TEST(ProductPreparation, NestingOfInterconnectionRecordsAsOfTheirJson) {
  // Parts 0 vehicle > 1 engine > 2 cylinder, 7 controller; 0 > 5 wheel;
  // 9 and 10 own each other. Ports: 3 bus on the cylinder with 4 pin in
  // it, 6 hub on the wheel. Node 8, owned by the engine, is the origin of
  // the connection between the cylinder and the controller.
  const std::string text = product(
      "interconnection-view",
      R"("nodes":[{"name":"vehicle"},{"name":"engine","owner":0},{"name":"cylinder","owner":1},)"
      R"({"name":"bus","owner":2,"direction":"inout"},{"name":"pin","owner":3,"conjugated":true},{"name":"wheel","owner":0},)"
      R"({"name":"hub","owner":5},{"name":"controller","owner":1},{"name":"c","owner":1},{"name":"x","owner":10},{"name":"y","owner":9}],)"
      R"("edges":[{"kind":"connection","source":4,"target":6},{"kind":"connection","source":2,"target":7,"origin":8},)"
      R"({"kind":"binding-connector","source":6,"target":3},{"kind":"interface","source":4,"target":7},)"
      R"({"kind":"flow","source":7,"target":5},{"kind":"connection","source":9,"target":10}],)"
      R"("exposedRoots":[0],"metadata":{"parts":[0,1,2,5,7,9,10],"ports":[3,4,6]})");
  // The prepared view is made once and copied for each run below. The check for six edges makes
  // sure that no connector was lost before nesting starts.
  const PreparationOutcome outcome = prepare_view_from_product(read_product_payload(parse(text)));
  ASSERT_EQ(outcome.status, PreparationStatus::Prepared) << outcome.error;
  ASSERT_FALSE(outcome.view.view_data);
  ASSERT_EQ(outcome.view.edges.size(), 6u);
  std::string seen;
  // Applies one nesting step to the records and, through edit_as_view_data, to the JSON, then
  // compares the bytes. The arguments are copies, so runs do not influence each other. The JSON
  // text is also collected in seen for the check at the end.
  const auto same = [&](PreparedViewRecord records, JsonValue written, const auto& nest, const std::string& name) {
    nest(records);
    nesting_testing::edit_as_view_data(written, nest);
    const std::string text = compact(written);
    EXPECT_EQ(compact(prepared_view_json(records)), text) << name;
    seen += text;
  };
  for (std::uint64_t levels = 0; levels < 5; ++levels) {
    same(outcome.view, prepared_view_json(outcome.view),
         [levels](PreparedViewRecord& view) { apply_nesting_levels(view, true, levels); }, "levels " + std::to_string(levels));
  }
  // The sets include cases where a part is expanded but its container is not: n:1 alone lies
  // inside the closed vehicle. The fourth set opens a part of the container cycle formed by 9 and
  // 10.
  const std::vector<std::vector<std::string>> expanded = {
      {}, {"n:1"}, {"n:0", "n:1"}, {"n:0", "n:1", "n:2", "n:5", "n:9"}, {"n:0", "n:5"}};
  for (std::size_t s = 0; s < expanded.size(); ++s) {
    DisclosureState state;
    state.expanded_node_ids = expanded[s];
    same(outcome.view, prepared_view_json(outcome.view), [&state](PreparedViewRecord& view) { apply_disclosure(view, state); },
         "expanded " + std::to_string(s));
  }
  // The cases the comparison is for did occur.
  for (const char* text : {R"("closedParts":)", R"("proxy":true)", R"("proxySource":)", R"("proxyTarget":)",
                           R"("disclosure":"collapsed")", R"("disclosure":"expanded")", R"("closedPartCount":)"}) {
    // Equal bytes alone would also result if neither side did anything. Finding these members in
    // the collected text shows that hidden parts, proxy ports and both disclosure states were
    // really produced.
    EXPECT_NE(seen.find(text), std::string::npos) << text;
  }
}

TEST(ProductPreparation, SequenceRecordAndPayloadNames) {
  // Nodes: 0 driver, 1 car, 2 the message start, 3 unnamed, 4 Fuel, 5 a
  // message with no label; references: 2 Pkg::Sub::Payload, 3 Whole, 4 P::.
  const std::string nodes = R"("nodes":[{"name":"driver","metaclass":"PartUsage","typing":{"status":"resolved","types":[{"label":"Driver"}]}},)"
                            R"({"name":"","metaclass":"PartUsage"},{"name":"start","metaclass":"Message"},{"name":"","metaclass":"M"},)"
                            R"({"name":"Fuel","metaclass":"M"},{"metaclass":"M"}],"edges":[],)";
  // Node 2 has two payload relationships. The first leads to a node with an empty name, the second
  // to Fuel; the order of these two decides what the message "go" shows.
  const std::string relationships =
      R"("relationships":[{"source":2,"kind":"flowPayloadType","target":{"status":"resolved","node":3}},)"
      R"({"source":2,"kind":"flowPayloadType","target":{"status":"resolved","node":4}},)"
      R"({"source":0,"kind":"flowPayloadType","target":{"status":"resolved","reference":2}},)"
      R"({"source":1,"kind":"flowPayloadType","target":{"status":"resolved","reference":3}},)"
      R"({"source":4,"kind":"flowPayloadType","target":{"status":"resolved","reference":4}},)"
      R"({"source":3,"kind":"flowPayloadType","target":{"status":"resolved","node":5}},)"
      R"({"source":5,"kind":"flowPayloadType","target":{"status":"ambiguous","candidates":[4]}}],)";
  std::string text = product("sequence-view", nodes + relationships + R"("scene":{"kind":"sequence","lifelines":[0,1,9],"messages":[)"
      R"({"node":2,"label":"go","source":{"status":"resolved","lifeline":0},"target":{"status":"resolved","lifeline":1},)"
      R"("order":{"status":"resolved","value":2}},)"
      R"({"node":5,"source":{"status":"resolved","lifeline":1},"target":{"status":"resolved","lifeline":0},)"
      R"("order":{"status":"resolved","value":1}},)"
      R"({"node":2,"source":{"status":"resolved","lifeline":0},"target":{"status":"resolved","lifeline":7},"order":{"status":"resolved","value":3}},)"
      R"({"node":2,"source":{"status":"resolved","lifeline":0},"target":{"status":"resolved","lifeline":1},"order":{"status":"cyclic"}}]})");
  // The references are added after completion, at positions 2, 3 and 4, so each one has to carry
  // its kind and document itself. The same is done in other tests that need more than the two
  // fixed references.
  JsonValue input = parse(text);
  JsonValue& references = *input.find("references");
  for (const char* name : {"Pkg::Sub::Payload", "Whole", "P::"}) {
    references.push_back(parse(std::string(R"({"kind":"qualified-name","document":0,"qualifiedName":")") + name + "\"}"));
  }
  const DiagramProduct p = *read_diagram_product(input);
  // A node target gives its name, a reference target the last segment of its qualified name, so
  // Pkg::Sub::Payload gives Payload and Whole stays Whole. Nothing is given for an empty or absent
  // name, for "P::", whose last segment is empty, or for an ambiguous target.
  const std::pair<std::size_t, const char*> payloads[] = {{0, "none"}, {1, "Fuel"}, {2, "Payload"}, {3, "Whole"},
                                                          {4, "none"}, {5, "none"}, {6, "none"}};
  for (const auto& [position, expected] : payloads) {
    EXPECT_EQ(payload_type_name(p.projection.relationships.at(position), p).value_or("none"), expected) << position;
  }
  // The records the drawing reads are those the record's JSON reads as,
  // also with a payload after a message's name (the first relationship
  // gone, "go" carries Fuel).
  for (const bool with_payload : {false, true}) {
    // Each round starts from its own copy, because the list of relationships is rewritten and
    // input is used again after the loop.
    JsonValue given = input;
    if (with_payload) {
      JsonValue& list = *given.find("projection")->find("relationships");
      JsonValue rest = JsonValue::array();
      // Starting at 1 leaves out the relationship to the unnamed node, so the one to Fuel becomes
      // the first for node 2. With both present the label stays "go": the first relationship
      // decides, and a later one is not tried.
      for (std::size_t i = 1; i < list.size(); ++i) rest.push_back(list.at(i));
      list = std::move(rest);
    }
    const PreparationOutcome outcome = prepare_view_from_product(read_product_payload(given));
    ASSERT_EQ(outcome.status, PreparationStatus::Prepared) << outcome.error;
    ASSERT_TRUE(outcome.view.generic_meta);
    const CatalogViewMeta drawn = drawn_catalog_meta(*outcome.view.generic_meta);
    ASSERT_TRUE(drawn.sequence);
    ASSERT_FALSE(drawn.sequence->messages.empty());
    // The front message is "go" although its order is 2 and the other message has order 1, so
    // messages keep the order of the scene and are not sorted here.
    EXPECT_EQ(drawn.sequence->messages.front().label, with_payload ? "go : Fuel" : "go");
    EXPECT_EQ(drawn, read_catalog_meta(written_meta(outcome.view), DiagramViewKind::SequenceView));
  }
  // Lifeline 9 is past the nodes and left out, and the car with its empty name shows its metaclass
  // instead. Of four messages two remain: the third points to a lifeline that does not exist and
  // the fourth has a cyclic order. sourceMessageCount still says 4, so the difference can be seen.
  // Orders are written as floating-point numbers.
  const JsonValue view = parse(outcome_text(input));
  ASSERT_NE(view.find("meta"), nullptr) << compact(view);
  EXPECT_EQ(compact(*view.find("meta")->find("sequenceDiagram")),
            R"({"name":"V","lifelines":[{"id":"n:0","name":"driver","typeName":"Driver"},{"id":"n:1","name":"PartUsage","typeName":null}],)"
            R"("messages":[{"id":"n:2","name":"go","payloadName":null,"source":"n:0","target":"n:1","kind":"Message","order":2.0},)"
            R"({"id":"n:5","name":"","payloadName":null,"source":"n:1","target":"n:0","kind":"M","order":1.0}],)"
            R"("sourceMessageCount":4,"activations":[],"fragments":[]})");
  // Another view kind gets no sequence record.
  const std::string general = outcome_text(parse(product("general-view", R"("nodes":[],"edges":[])")));
  EXPECT_EQ(general.find("sequenceDiagram"), std::string::npos) << general;
}

// A prepared node of the generic path for the metadata steps.
struct MetaNode {
  const char* id;
  const char* label;
  const char* kind;
  std::optional<std::uint64_t> owner;
  // Null leaves the type unset, which the element table writes as a null type.
  const char* type_name = nullptr;
};

// The members a kind's metadata step adds to the written meta, over
// prepared nodes and edges (id, edge kind) and the product's metadata.
std::string meta_after(DiagramViewKind kind, const std::vector<MetaNode>& nodes, const ProjectionMetadata& metadata,
                       const std::vector<std::pair<const char*, const char*>>& edges = {}) {
  PreparedViewRecord view;
  view.kind = kind;
  for (const MetaNode& given : nodes) {
    PreparedNodeRecord node;
    node.id = given.id;
    node.label = given.label;
    node.kind = given.kind;
    // The attributes are a choice between several records, so the general one has to be selected
    // before the owner and the type name can be set.
    GeneralNodeAttributes& attributes = node.attributes.emplace<GeneralNodeAttributes>();
    attributes.owner = given.owner;
    if (given.type_name != nullptr) attributes.typed_by_name = given.type_name;
    view.nodes.push_back(std::move(node));
  }
  for (const auto& [id, edge_kind] : edges) {
    PreparedEdgeRecord edge;
    edge.id = id;
    // An edge without a kind keeps the field unset; the matrix cell made from it then has a null
    // kind.
    if (edge_kind != nullptr) edge.edge_kind = edge_kind;
    view.edges.push_back(std::move(edge));
  }
  apply_view_metadata(view, metadata);
  // The record is dereferenced below, so the helper reports the failure and returns early instead
  // of going on.
  if (!view.generic_meta) {
    ADD_FAILURE() << "no generic meta";
    return {};
  }
  // The records the drawing reads are those the written meta reads as; an
  // editor's disclosure keeps them so.
  const JsonValue meta = written_meta(view);
  EXPECT_EQ(drawn_catalog_meta(*view.generic_meta), read_catalog_meta(meta, kind)) << compact(meta);
  DisclosureState disclosure;
  // Besides a node these ids name an empty text and n:9, which no case here has, so ids that match
  // nothing are covered as well.
  disclosure.expanded_node_ids = {"n:0", "", "n:9"};
  PreparedViewRecord disclosed = view;
  apply_disclosure(disclosed, disclosure);
  // The JSON has to be written before disclosed is moved into catalog_view_input on the next line.
  const JsonValue written = prepared_view_json(disclosed);
  auto input = catalog_view_input(std::move(disclosed));
  EXPECT_TRUE(input.has_value());
  if (input) EXPECT_EQ(input->catalog, read_catalog_meta(*written.find("meta"), kind)) << compact(written);
  // The members before the kind's: the reference, roots, metadata and
  // limitations.
  JsonValue added = JsonValue::object();
  // Starting at 4 depends on the order in which the meta is written: the general members come
  // first and the kind's own follow. A new general member would shift this number.
  for (std::size_t i = 4; i < meta.size(); ++i) added.append_member(std::string(meta.key_at(i)), meta.at(i));
  return compact(added);
}

// Collects the index lists of a grid. A cell is given as source node, target node and edge, so {0,
// 1, 0} is the edge e:0 from n:0 to n:1.
ProjectionMetadata grid_metadata(GridLayoutKind layout, std::vector<std::uint64_t> rows,
                                 std::vector<std::uint64_t> columns = {}, std::vector<GridCell> cells = {}) {
  ProjectionMetadata metadata;
  metadata.layout = layout;
  metadata.grid_rows = std::move(rows);
  metadata.columns = std::move(columns);
  metadata.cells = std::move(cells);
  return metadata;
}

TEST(ProductPreparation, GridAndGeometryMetadata) {
  const std::vector<MetaNode> nodes = {{"n:0", "A", "K", std::nullopt, "T"}, {"n:1", "B", "L", std::nullopt},
                                       {"n:2", "C", "M", std::nullopt}};
  const std::vector<std::pair<const char*, const char*>> edges = {{"e:0", "flow"}, {"e:1", nullptr}};
  // This tail also closes the outer object, so it has to stand last in an expected text. The three
  // columns are fixed and appear even for a table without rows.
  const std::string columns = R"("columns":[{"key":"name","label":"Element","notationStatus":"normative"},)"
                              R"({"key":"kind","label":"Kind","notationStatus":"normative"},)"
                              R"({"key":"type","label":"Type","notationStatus":"normative"}],"provisional":false})";
  // The row list 2, 0, 2 is kept in its order with the repeat. Of the cells, the second names node
  // 3 and the third edge 2, neither of which exists. An element table uses the rows alone: the
  // column and the cell given to it leave no trace in the result.
  const std::pair<ProjectionMetadata, std::string> grids[] = {
      // Rows, columns and cells past the nodes (or a cell past the edges) are left out.
      {grid_metadata(GridLayoutKind::RelationshipMatrix, {2, 0, 2}, {1, 3},
                     {{0, 1, 0}, {3, 1, 0}, {0, 2, 2}, {2, 0, 1}}),
       R"({"relationshipMatrix":true,"matrixRows":[{"id":"n:2","label":"C"},{"id":"n:0","label":"A"},)"
       R"({"id":"n:2","label":"C"}],"matrixColumns":[{"id":"n:1","label":"B"}],"matrixCells":[{"source":"n:0","target":"n:1",)"
       R"("edgeId":"e:0","kind":"flow"},{"source":"n:2","target":"n:0","edgeId":"e:1","kind":null}],"provisional":false})"},
      {grid_metadata(GridLayoutKind::ElementTable, {2, 0, 2}, {1}, {{0, 1, 0}}),
       R"({"cells":[{"id":"n:2","name":"C","kind":"M","type":null},{"id":"n:0","name":"A","kind":"K","type":"T"},)"
       R"({"id":"n:2","name":"C","kind":"M","type":null}],)" + columns},
      {grid_metadata(GridLayoutKind::ElementTable, {3}), R"({"cells":[],)" + columns},
      {grid_metadata(GridLayoutKind::RelationshipMatrix, {}),
       R"({"relationshipMatrix":true,"matrixRows":[],"matrixColumns":[],"matrixCells":[],"provisional":false})"},
  };
  for (const auto& [metadata, expected] : grids) {
    EXPECT_EQ(meta_after(DiagramViewKind::GridView, nodes, metadata, edges), expected);
  }
  // Unnamed relationship usages have no card; other unnamed elements read "Unnamed".
  EXPECT_EQ(meta_after(DiagramViewKind::GeometryView,
                       {{"n:0", "A", "K", std::nullopt}, {"n:1", " ", "ConnectionUsage", std::nullopt}, {"n:2", "", "P", 0}},
                       {}),
            R"({"elements":[{"id":"n:0","label":"A","kind":"K"},{"id":"n:2","label":"Unnamed","kind":"P"}],)"
            R"("geometryMode":"2d","geometryProjection":"orthographic","provisional":true})");
  // The mode members are written without any nodes too, so a reader of this meta finds them in an
  // empty view.
  EXPECT_EQ(meta_after(DiagramViewKind::GeometryView, {}, {}),
            R"({"elements":[],"geometryMode":"2d","geometryProjection":"orthographic","provisional":true})");
  // Other kinds are left alone.
  for (const DiagramViewKind kind : {DiagramViewKind::GeneralView, DiagramViewKind::SequenceView}) {
    // The grid rows passed in here must have no effect, because the view kind and not the filled
    // metadata decides which step runs.
    EXPECT_EQ(meta_after(kind, {}, grid_metadata(GridLayoutKind::ElementTable, {0})), "{}");
  }
}

TEST(ProductPreparation, BrowserRows) {
  // Roots and listed rows are separate inputs: roots say where the tree walk starts, while listed
  // rows add membership, load status and key to rows that exist.
  const auto rows = [](const std::vector<MetaNode>& nodes, std::vector<std::uint64_t> roots,
                       std::vector<BrowserRow> listed = {}) {
    ProjectionMetadata metadata;
    metadata.roots = std::move(roots);
    metadata.rows = std::move(listed);
    return meta_after(DiagramViewKind::BrowserView, nodes, metadata);
  };
  // Writes the expected row of an unnamed element. The qualified name equals the id, which is what
  // a row without a semantic reference shows.
  const auto row = [](const char* id, const char* parent, int depth, bool children) {
    return std::string(R"({"id":")") + id + R"(","label":"Unnamed","kind":"element","parentId":")" + parent +
           R"(","qualifiedName":")" + id + R"(","depth":)" + std::to_string(depth) + R"(,"hasChildren":)" +
           (children ? "true" : "false") + R"(,"uri":null,"range":{}})";
  };
  const std::vector<MetaNode> two = {{"n:0", "Unnamed", "element", std::nullopt}, {"n:1", "Unnamed", "element", 0}};
  const std::string tree = "[" + row("n:0", "", 0, true) + "," + row("n:1", "n:0", 1, false) + "]";
  EXPECT_EQ(rows({}, {}), R"({"rows":[],"hierarchyLayout":false,"provisional":true})");
  // Naming root 0 and naming no root give the same tree, since without roots the walk starts at
  // the rows that have no parent.
  EXPECT_EQ(rows(two, {0}), R"({"rows":)" + tree + R"(,"hierarchyLayout":true,"provisional":false})");
  EXPECT_EQ(rows(two, {}), R"({"rows":)" + tree + R"(,"hierarchyLayout":true,"provisional":false})");
  // A root that is no node leaves nothing to walk. The layout is still hierarchical, because that
  // depends on an owner link among the nodes and not on the rows that come out.
  EXPECT_EQ(rows(two, {9}), R"({"rows":[],"hierarchyLayout":true,"provisional":false})");
  // A row without a name reads "Unnamed".
  EXPECT_EQ(rows({{"n:0", "", "K", std::nullopt}}, {}),
            R"({"rows":[{"id":"n:0","label":"","kind":"K","parentId":"","qualifiedName":"n:0","depth":0,)"
            R"("hasChildren":false,"uri":null,"range":{}}],"hierarchyLayout":false,"provisional":true})");
  // An owner outside the nodes leaves the view flat.
  EXPECT_EQ(rows({{"n:0", "Unnamed", "element", 7}, {"n:1", "Unnamed", "element", std::nullopt}}, {}),
            R"({"rows":[)" + row("n:0", "n:7", 0, false) + "," + row("n:1", "", 0, false) +
                R"(],"hierarchyLayout":false,"provisional":true})");
  // Listed rows: "unloaded" marks children; of a node listed twice the
  // last counts; a node past the rows is not listed.
  const std::string enriched =
      rows({{"n:0", "Unnamed", "element", std::nullopt}, {"n:1", "Unnamed", "element", std::nullopt}}, {},
           {{1, "k1", MembershipKind::Inherited, LoadStatus::Unloaded}, {0, "a", MembershipKind::Owned, LoadStatus::Loaded},
            {0, "b", MembershipKind::Owned, LoadStatus::None}, {7, "c", MembershipKind::Owned, LoadStatus::Unloaded}});
  // Rows come in node order, not in the order listed, so n:0 is first although n:1 was listed
  // before it. The row n:0 has key b and no load status from its second entry. For n:1 the status
  // unloaded sets hasChildren although no node is owned by it.
  EXPECT_EQ(enriched, R"({"rows":[{"id":"n:0","label":"Unnamed","kind":"element","parentId":"","qualifiedName":"n:0",)"
                      R"("depth":0,"hasChildren":false,"uri":null,"range":{},"membership":"owned","members":"none","key":"b"},)"
                      R"({"id":"n:1","label":"Unnamed","kind":"element","parentId":"","qualifiedName":"n:1","depth":0,)"
                      R"("hasChildren":true,"uri":null,"range":{},"membership":"inherited","members":"unloaded","key":"k1"}],)"
                      R"("hierarchyLayout":false,"provisional":true})");

  // The tree walk: pre-order, and a root on a parent cycle ends.
  const auto record = [](std::string id, std::string parent) {
    // Only the id and the parent matter to the tree walk, so the other fields keep their defaults.
    BrowserElementRecord r;
    r.id = std::move(id);
    r.parent_id = std::move(parent);
    return r;
  };
  // b is listed after g but is a child of r, so the result shows that the whole branch of a,
  // including g, comes before the next child.
  const std::vector<BrowserElementRecord> forest = {record("r", ""), record("a", "r"), record("g", "a"), record("b", "r")};
  std::string walked;
  for (const JsonValue& r : order_browser_rows(forest, {})) {
    walked += json_member_text(r, "id") + json_member_text(r, "depth") + json_member_text(r, "hasChildren") + " ";
  }
  EXPECT_EQ(walked, "r0true a1true g2false b1false ");
  // x and y are each other's parent and s is its own. None has an empty parent, so without named
  // roots there would be no start; with x and s named, each element is visited once and the walk
  // ends.
  const std::vector<BrowserElementRecord> cycle = {record("x", "y"), record("y", "x"), record("s", "s")};
  walked.clear();
  for (const JsonValue& r : order_browser_rows(cycle, {"x", "s"})) walked += json_member_text(r, "id") + json_member_text(r, "depth") + " ";
  EXPECT_EQ(walked, "x0 y1 s0 ");
}

// The brackets tell an empty label, "[]", from the absence of a name, "none".
std::string label_text(const std::optional<StateSubactionName>& name) { return name ? "[" + name->label + "]" : "none"; }

TEST(ProductPreparation, StateSubactionLabels) {
  // 0 an action sharing the state's source, 1 the state, 2..9 subactions;
  // references 2 Lib::cool, 3 Lib::bound.
  const DiagramProduct p = [] {
    // The product is built in a lambda that is called at once, so p can be const and the steps for
    // the two extra references stay out of the test body. Sources 4 to 7 do not exist in the list;
    // here the numbers serve only to match a vertex to the state node with the same source.
    JsonValue input = parse(product("state-transition-view", R"("nodes":[
      {"source":4,"metaclass":"Action"},
      {"source":4,"metaclass":"StateUsage"},
      {"owner":1,"stateSubaction":"do","typing":{"status":"resolved","types":[{"label":"7"}]}},
      {"owner":1,"stateSubaction":"do","name":"later"},
      {"owner":1,"stateSubaction":"entry","name":""},
      {"owner":1,"stateSubaction":"exit","typing":{"status":"partial","types":[{"label":"Cool"},{"label":"Other"}]}},
      {"metaclass":"ExhibitStateUsage","source":5},
      {"owner":6,"stateSubaction":"entry"},
      {"owner":6,"stateSubaction":"exit"},
      {"owner":6,"stateSubaction":"do"},
      {"reference":3,"name":"bound"},
      {"reference":3,"name":"second"},
      {"owner":11,"stateSubaction":"do"},
      {"source":6,"metaclass":"StateUsage"},
      {"owner":13,"stateSubaction":"do"},
      {"reference":0}],"edges":[],
      "relationships":[
      {"source":2,"kind":"doActionBinding","target":{"status":"resolved","node":10}},
      {"source":7,"kind":"entryActionBinding","target":{"status":"resolved","reference":3}},
      {"source":8,"kind":"exitActionBinding","target":{"status":"resolved","reference":2}},
      {"source":9,"kind":"doActionBinding","target":{"status":"unresolved"}},
      {"source":9,"kind":"doActionBinding","target":{"status":"resolved","node":10}},
      {"source":14,"kind":"doActionBinding","target":{"status":"resolved","node":15}}])"));
    JsonValue& references = *input.find("references");
    for (const char* name : {"Lib::cool", "Lib::bound"}) {
      references.push_back(parse(std::string(R"({"kind":"qualified-name","document":0,"qualifiedName":")") + name + "\"}"));
    }
    auto read = read_diagram_product(input);
    EXPECT_TRUE(read) << read.error().to_string();
    return read ? std::move(read).value() : DiagramProduct{};
  }();
  // The index is built once from the projection and then asked with a source number and a
  // subaction kind.
  const StateSubactionIndex index = build_state_subaction_index(p.projection);
  // A subaction's own label comes first: node 2 has the type label 7 and also a binding to node
  // 10, and 7 wins. Without its own label the binding decides. Reference 3 is shared by nodes 10
  // and 11, and the first one gives "bound". Source 5 belongs to an ExhibitStateUsage, which
  // counts as a state like StateUsage does.
  const std::tuple<std::uint64_t, const char*, const char*> cases[] = {
      {4, "do", "[7]"},        // the first do subaction's type label, not the later name
      {4, "entry", "[]"},      // an empty name is a label
      {4, "exit", "[Cool]"},   // the first type label
      {4, "other", "none"},
      {5, "entry", "[bound]"}, // a reference's first node's name
      {5, "exit", "[cool]"},   // no node of the reference: its qualified name's last segment
      {5, "do", "none"},       // the first binding is unresolved
      {6, "do", "none"},       // a resolved node without a name gives no label
      {7, "do", "none"},       // no state at that source
  };
  for (const auto& [navigation, kind, expected] : cases) {
    EXPECT_EQ(label_text(state_subaction_name(index, p, navigation, kind)), expected) << navigation << " " << kind;
  }
  // The qualified name travels with the label, because telling apart equal short names later needs
  // it. It is found both with a node for the reference and without one.
  EXPECT_EQ(state_subaction_name(index, p, 5, "exit")->qualified_name, "Lib::cool");
  EXPECT_EQ(state_subaction_name(index, p, 5, "entry")->qualified_name, "Lib::bound");
}

TEST(ProductPreparation, StateTransitionViews) {
  // The parts are joined as trigger, guard in brackets, then a slash and the effect, and an empty
  // part leaves no stray space or slash at the start. The transition's own label is used when the
  // three parts are empty.
  const std::tuple<const char*, const char*, const char*, const char*, const char*> labels[] = {
      {"go", "ready", "run", "", "go [ready] / run"}, {"", "ready", "", "", "[ready]"}, {"", "", "run", "", "/ run"},
      {"go", "", "run", "", "go / run"},              {"", "", "", "t", "t"},           {"", "", "", "", ""},
  };
  for (const auto& [trigger, guard, effect, own, expected] : labels) {
    EXPECT_EQ(compose_transition_label(trigger, guard, effect, own), expected) << trigger << guard << effect << own;
  }
  // Valid indexes run from 0 to one below the count, so 1 of 2 passes and 2 of 2 is refused. The
  // message repeats the name given for the end, so source and target errors can be told apart.
  EXPECT_EQ(*read_vertex_index(1, "source", 2), 1u);
  EXPECT_EQ(read_vertex_index(2, "source", 2).error(), "state-transition source index 2 is out of range (2 vertices)");

  // Node 0 a state (vertex s), 1 a region in it, 2 a state in the region
  // (vertex t), 3 t's entry action, 4 an initial pseudo-state node.
  const std::string projection =
      R"("nodes":[{"source":0,"metaclass":"StateUsage"},{"owner":0,"metaclass":"Region"},{"source":1,"owner":1,"metaclass":"StateUsage"},)"
      R"({"owner":2,"stateSubaction":"entry","name":"logIn"},{"source":2,"owner":0,"metaclass":"Action"}],"edges":[],)"
      R"("scene":{"kind":"state-transition","frame":{"id":"m","label":"M"},"vertices":[{"id":"s","label":"S","kind":"state","navigation":0},)"
      R"({"id":"t","label":"T","kind":"state","navigation":1},{"label":"I","kind":"initial","navigation":2},{"id":"","navigation":7}],)"
      R"("transitions":TRANSITIONS})";
  // Each call replaces the 11 characters of TRANSITIONS in a fresh copy of the projection, so
  // nodes and vertices stay the same and only the transitions vary.
  const auto with = [&](std::string transitions) {
    std::string body = projection;
    body.replace(body.find("TRANSITIONS"), 11, transitions);
    return outcome_text(parse(product("state-transition-view", body)));
  };
  // The second trigger is unresolved, so its label x must not show: the trigger is written empty,
  // and the transition falls back to its own label t.
  const std::string view = with(R"([{"id":"tr","source":0,"target":0,"trigger":{"status":"accept","label":"go"},)"
                                R"("guard":{"status":"supported","label":"ready"},"effect":{"status":"supported","label":"run"}},)"
                                R"({"source":1,"target":2,"trigger":{"status":"unresolved","label":"x"},"label":"t","navigation":0}])");
  // Vertices reach their nodes through the source number. t's node is owned by the region, which
  // has no vertex, so the walk goes on to the region's owner and finds s. The entry action logIn
  // belongs to t's node. A vertex with an empty id is named by its position, state:3, and its
  // source 7 leads to no node, so it has no container. Edge ids count positions, while the scene's
  // ids stay in semanticSceneId; selfLoop is true where both ends are the same vertex.
  EXPECT_EQ(view,
            R"({"title":"V","view":"state-transition-view","nodes":[)"
            R"({"id":"state:s","label":"S","kind":"state","uri":"file:///a.sysml","range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}},)"
            R"("attributes":{"semanticSceneId":"s","containerId":null,"entry":null,"do":null,"exit":null}},)"
            R"({"id":"state:t","label":"T","kind":"state","uri":null,"range":{},"attributes":{"semanticSceneId":"t","containerId":"state:s",)"
            R"("entry":"logIn","do":null,"exit":null}},)"
            R"({"id":"state:v2","label":"I","kind":"initial","uri":null,"range":{},"attributes":{"semanticSceneId":"v2","containerId":"state:s",)"
            R"("entry":null,"do":null,"exit":null}},)"
            R"({"id":"state:3","label":"","kind":"state","uri":null,"range":{},"attributes":{"semanticSceneId":"","containerId":null,)"
            R"("entry":null,"do":null,"exit":null}}],"edges":[)"
            R"({"id":"transition:0","source":"state:s","target":"state:s","label":"go [ready] / run","edgeKind":"transition",)"
            R"("attributes":{"semanticSceneId":"tr","transitionName":null,"relationType":"transition","selfLoop":true,"trigger":"go",)"
            R"("guard":"ready","effect":"run","provenance":"authored","sourceNavigation":{"uri":null,"range":{}}}},)"
            R"({"id":"transition:1","source":"state:t","target":"state:v2","label":"t","edgeKind":"transition",)"
            R"("attributes":{"semanticSceneId":"t1","transitionName":"t","relationType":"transition","selfLoop":false,"trigger":"",)"
            R"("guard":"","effect":"","provenance":"authored","sourceNavigation":{"uri":"file:///a.sysml","range":{"start":{"line":1,"character":2},)"
            R"("end":{"line":3,"character":4}}}}}],"meta":{"sceneKind":"state-transition","frame":{"id":"m","label":"M","navigation":99},"layoutDirection":"auto"}})");
  // Wrong types are refused while the product is read. An index that is a valid number but past
  // the four vertices, as in the next check, fails later and carries the view's own message.
  EXPECT_EQ(with(R"([{"source":"1","target":0}])"), "failed: invalid diagram product: invalid type: string \"1\", expected u64");
  EXPECT_EQ(with(R"([{"source":0,"target":4}])"), "failed: state-transition target index 4 is out of range (4 vertices)");
  EXPECT_EQ(with(R"({})"), "failed: invalid diagram product: invalid type: map, expected a sequence");
}

TEST(ProductPreparation, ActionFlowViews) {
  const std::string nodes =
      R"("nodes":[{"name":"a","metaclass":"ActionUsage"},{"name":"b","metaclass":"ActionUsage","successionGuard":"x > 1"},)"
      R"({"name":"c","metaclass":"ActionUsage"},{"name":"p","owner":0,"direction":"out"},{"name":"q"}],)";
  // The same nodes are used throughout; a call varies the member lists and, where it matters, the
  // edges.
  const auto with = [&](std::string metadata, std::string edges = "[]") {
    return outcome_text(parse(product("action-flow-view", nodes + R"("edges":)" + edges + R"(,"metadata":)" + metadata)));
  };
  // What the schema refuses fails as the product's fault; an index past the
  // nodes as the view's.
  EXPECT_EQ(with("null"), "failed: invalid diagram product: invalid type: null, expected struct ActionFlowMetadata");
  EXPECT_EQ(with(R"({"actions":[1.0],"controlNodes":[]})"),
            "failed: invalid diagram product: invalid type: floating point `1.0`, expected u64");
  EXPECT_EQ(with(R"({"actions":[-1],"controlNodes":[]})"), "failed: invalid diagram product: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(with(R"({"actions":[7],"controlNodes":[]})"), "failed: action-flow member index 7 is out of range");
  // Empty member lists are valid and give an empty view, not an error.
  EXPECT_EQ(with(R"({"actions":[],"controlNodes":[]})"),
            R"({"title":"V","view":"action-flow-view","nodes":[],"edges":[],"meta":{"sceneKind":"action-flow","layoutDirection":"vertical","typedProjection":true}})");
  // Node 2 is in both lists and appears once, and the nodes come in index order although the
  // control nodes were given as 2, 1.
  const std::string members = with(R"({"actions":[0,2],"controlNodes":[2,1]})");
  EXPECT_NE(members.find(R"("nodes":[{"id":"n:0")"), std::string::npos);
  EXPECT_NE(members.find(R"(},{"id":"n:1")"), std::string::npos);
  EXPECT_NE(members.find(R"(},{"id":"n:2")"), std::string::npos);
  // Node 3 is a parameter of action 0 and in neither list, so it gets no box of its own.
  EXPECT_EQ(members.find(R"({"id":"n:3","label":"p")"), std::string::npos);

  // Edges 0 a flow from parameter 3 of action 0, 1 a dependency, 2 a
  // succession to an unlisted node, 3 a guarded succession, 4 "Flow", 5 a
  // flow from an unowned node.
  const std::string flow = with(R"({"actions":[0,1,2],"controlNodes":[]})",
                                R"([{"kind":"flow","source":3,"target":2},{"kind":"dependency","source":0,"target":1},)"
                                R"({"kind":"succession","source":0,"target":4},{"kind":"succession","source":0,"target":1,"origin":1,"reference":2},)"
                                R"({"kind":"Flow","source":0,"target":1},{"kind":"flow","source":4,"target":1}])");
  // The flow starts at parameter 3, so the edge is drawn from its owner n:0 and the parameter is
  // kept in sourceParameter. Edge 3 takes its label from the guard of its origin, node 1. It
  // follows e:0 directly in this text, which shows that edges 1 and 2 are gone while the ids still
  // count the product's positions.
  EXPECT_NE(flow.find(R"("edges":[{"id":"e:0","source":"n:0","target":"n:2","label":"","attributes":{"succession":false,)"
                      R"("streamingFlow":true,"sourceParameter":"n:3","targetParameter":null,"typedProjection":true,"provenance":"authored",)"
                      R"("sourceNavigation":{"uri":null,"range":{}},"semanticReference":null}},)"
                      R"({"id":"e:3","source":"n:0","target":"n:1","label":"[x > 1]","attributes":{"succession":true,)"),
            std::string::npos)
      << flow;
  EXPECT_EQ(flow.find(R"("id":"e:1")"), std::string::npos);
  // "Flow" with a capital is no flow: the edge kind is compared in exact case.
  EXPECT_EQ(flow.find(R"("id":"e:4")"), std::string::npos);
  EXPECT_EQ(flow.find(R"("id":"e:5")"), std::string::npos);
}

TEST(ProductPreparation, ActionFlowNodes) {
  // Members 0 start, 1 send, 2 perform, 3 plain, 5 (owner 7, a non-member
  // owned by 2), 8 (owner 9, owned by 8), 14 done. 4, 6 and 10 are
  // parameters of 1; 11 (a port), 12 (no name) and 13 (a direction that is
  // none) are not.
  JsonValue input = parse(product("action-flow-view", R"("nodes":[
      {"reference":2,"name":"begin","metaclass":"SendActionUsage","owner":2,"source":0},
      {"metaclass":"SendActionUsage","reference":9,"owner":2,"notationRole":"definition"},
      {"metaclass":"PerformUsage","name":"drive"},
      {"metaclass":"ActionUsage"},
      {"owner":1,"direction":"in","name":"a"},
      {"owner":7,"name":"m5","metaclass":"ActionUsage"},
      {"owner":1,"direction":"out","name":"b"},
      {"owner":2},
      {"owner":9,"name":"m8","metaclass":"ActionUsage"},
      {"owner":8},
      {"owner":1,"direction":"inout","name":"c"},
      {"owner":1,"direction":"in","name":"p","metaclass":"PortUsage"},
      {"owner":1,"direction":"in"},
      {"owner":1,"direction":"IN","name":"d"},
      {"reference":3,"metaclass":"ActionUsage"}],"edges":[],"metadata":{"actions":[0,1,2,3,5,8,14],"controlNodes":[]})"));
  // These two become references 2 and 3. Nodes 0 and 14 point at them, and that is what makes them
  // the start and the end of the flow.
  JsonValue& references = *input.find("references");
  for (const char* name : {"Actions::Action::start", "Actions::Action::done"}) {
    references.push_back(parse(std::string(R"({"kind":"qualified-name","document":0,"qualifiedName":")") + name + "\"}"));
  }
  const JsonValue view = parse(outcome_text(input));
  ASSERT_NE(view.find("nodes"), nullptr) << compact(view);
  const std::string start = R"({"kind":"qualified-name","document":0,"qualifiedName":"Actions::Action::start"})";
  const std::string done = R"({"kind":"qualified-name","document":0,"qualifiedName":"Actions::Action::done"})";
  // The start reference overrides name and metaclass: node 0 is called begin and is a send action,
  // yet it is written without a label as "initial". The unnamed node 1 takes the label "send" from
  // its metaclass. Its inout parameter c is listed with the inputs only. The container is the
  // nearest member up the owner chain, so node 5 reaches n:2 through node 7, and node 8 comes back
  // to itself through node 9. The attribute owner keeps the direct owner's number in both cases.
  const std::string rows[] = {
      R"({"id":"n:0","label":"","kind":"initial","uri":"file:///a.sysml",)"
      R"("range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}},)"
      R"("attributes":{"semanticReference":)" + start + R"(,"notationRole":"usage",)"
      R"("owner":2,"containerId":"n:2","inputs":[],"outputs":[]}})",
      R"({"id":"n:1","label":"send","kind":"SendActionUsage","uri":null,"range":{},)"
      R"("attributes":{"semanticReference":null,"notationRole":"definition","owner":2,"containerId":"n:2",)"
      R"("inputs":[{"id":"n:4","name":"a","direction":"in"},{"id":"n:10","name":"c","direction":"inout"}],)"
      R"("outputs":[{"id":"n:6","name":"b","direction":"out"}]}})",
      R"({"id":"n:2","label":"drive","kind":"PerformUsage","uri":null,"range":{},)"
      R"("attributes":{"semanticReference":null,"notationRole":"usage","owner":null,"containerId":null,"inputs":[],"outputs":[]}})",
      R"({"id":"n:3","label":"","kind":"ActionUsage","uri":null,"range":{},)"
      R"("attributes":{"semanticReference":null,"notationRole":"usage","owner":null,"containerId":null,"inputs":[],"outputs":[]}})",
      R"({"id":"n:5","label":"m5","kind":"ActionUsage","uri":null,"range":{},)"
      R"("attributes":{"semanticReference":null,"notationRole":"usage","owner":7,"containerId":"n:2","inputs":[],"outputs":[]}})",
      R"({"id":"n:8","label":"m8","kind":"ActionUsage","uri":null,"range":{},)"
      R"("attributes":{"semanticReference":null,"notationRole":"usage","owner":9,"containerId":"n:8","inputs":[],"outputs":[]}})",
      R"({"id":"n:14","label":"","kind":"final","uri":null,"range":{},)"
      R"("attributes":{"semanticReference":)" + done + R"(,"notationRole":"usage",)"
      R"("owner":null,"containerId":null,"inputs":[],"outputs":[]}})",
  };
  const JsonValue& nodes = *view.find("nodes");
  // The count is asserted first, since the loop uses the same index for both lists.
  ASSERT_EQ(nodes.size(), std::size(rows));
  for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(compact(nodes.at(i)), rows[i]) << i;

  // An owner cycle without a member ends after N steps with null.
  const std::string cycle = product("action-flow-view", R"("nodes":[{"owner":1},{"owner":2},{"owner":1}],"edges":[],)"
                                                        R"("metadata":{"actions":[0],"controlNodes":[]})");
  // Node 0 leads into the loop of nodes 1 and 2, and none of those is a member, so no container is
  // found and the walk has to give up by itself.
  EXPECT_NE(outcome_text(parse(cycle)).find(R"("containerId":null)"), std::string::npos);
  // Here both nodes are members and own each other. The first step already meets a member, so a
  // cycle does no harm and n:1 lies in n:0.
  const std::string back = product("action-flow-view", R"("nodes":[{"owner":1},{"owner":0}],"edges":[],)"
                                                       R"("metadata":{"actions":[0,1],"controlNodes":[]})");
  EXPECT_NE(outcome_text(parse(back)).find(R"({"id":"n:1","label":"","kind":"Element","uri":null,"range":{},"attributes":{)"
                                           R"("semanticReference":null,"notationRole":"usage","owner":0,"containerId":"n:0")"),
            std::string::npos);
}

TEST(ProductPreparation, InterconnectionViews) {
  // 0 part vehicle (exposed), 1 port fuelIn on it, 2 port inner in port 1,
  // 3 part engine in vehicle, 4 port on engine, 5 connection usage, 6 flow
  // usage f1, 7 an item usage owning part 8, 9 a port whose owner is no
  // port (not shown), 10 a package.
  const std::string body =
      R"("nodes":[{"name":"vehicle","metaclass":"PartUsage","notationRole":"usage"},)"
      R"({"name":"fuelIn","metaclass":"PortUsage","owner":0,"direction":"in","typing":{"status":"resolved","types":[{"label":"FuelPort"}]},"source":0},)"
      R"({"name":"inner","metaclass":"PortUsage","owner":1,"conjugated":true},)"
      R"({"name":"engine","metaclass":"PartUsage","owner":0,"notationRole":"usage"},)"
      R"({"name":"fuelOut","metaclass":"PortUsage","owner":3,"featureDirection":"out","reference":1},)"
      R"({"metaclass":"ConnectionUsage","owner":0,"typing":{"status":"resolved","types":[{"label":"Cable"},{"label":"Shield"}]}},)"
      R"({"name":"f1","metaclass":"FlowUsage","owner":0},)"
      R"({"name":"cargo","metaclass":"ItemUsage"},{"name":"box","metaclass":"PartUsage","owner":7},)"
      R"({"name":"loose","metaclass":"PortUsage","owner":10},{"name":"pkg","metaclass":"Package"}],)"
      R"("edges":[{"kind":"connection","source":2,"target":4,"origin":5},{"kind":"flow","source":4,"target":3,"origin":6},)"
      R"({"kind":"binding-connector","source":1,"target":3,"origin":6},{"kind":"satisfy","source":0,"target":3},)"
      R"({"kind":"connection","source":9,"target":3,"origin":5}],)"
      R"("relationships":[{"source":6,"kind":"flowPayloadType","target":{"status":"resolved","reference":1}}],)"
      R"("exposedRoots":[0,0,1,7],"metadata":{"portFamilies":[{"general":[{"label":"Power"},{}],"connectors":[5]},)"
      R"({"general":[{"label":"Fluid"}],"connectors":[6,5]}]})";
  // The body names no lists of parts and ports, so completion adds empty ones, and what is shown
  // follows from the nodes themselves.
  const std::string view = outcome_text(parse(product("interconnection-view", body)));
  const JsonValue prepared = parse(view);
  ASSERT_EQ(prepared.kind(), JsonValue::Kind::Object) << view;
  std::string ids;
  for (const JsonValue& node : json_elements(prepared.find("nodes"))) ids += json_member_text(node, "id") + " ";
  // Parts and items become nodes. Ports are drawn on their part, and connection usages, flow
  // usages and the package get no node.
  EXPECT_EQ(ids, "n:0 n:3 n:7 n:8 ");
  const JsonValue& vehicle = prepared.find("nodes")->at(0);
  // A port inside a port is listed on the part as well, under the path of port names, so inner
  // becomes fuelIn.inner.
  EXPECT_EQ(compact(*vehicle.find("attributes")->find("ports")), R"(["fuelIn","fuelIn.inner"])");
  const JsonValue& inner = vehicle.find("attributes")->find("portDetails")->at(1);
  // parentId names the part that carries the port and busPortId the port that directly encloses
  // it. The semantic id is the port's own name here, because it has no valid reference.
  EXPECT_EQ(compact(inner),
            R"({"id":"n:2","name":"fuelIn.inner","direction":null,"conjugated":true,"semanticId":"inner","multiplicity":"[1]",)"
            R"("portType":null,"portSide":null,"uri":null,"range":null,"attributes":{"parentId":"n:0","scenePortId":"n:2",)"
            R"("sideHint":"","busPortId":"n:1"}})");
  const JsonValue& engine = prepared.find("nodes")->at(1);
  // With a valid reference the semantic id is the qualified name. Its direction, checked next,
  // comes from the feature direction, as this port has no direction of its own.
  EXPECT_EQ(compact(*engine.find("attributes")->find("portDetails")->at(0).find("semanticId")), R"("P::Fuel")");
  EXPECT_EQ(compact(*engine.find("attributes")->find("portDetails")->at(0).find("direction")), R"("out")");
  EXPECT_EQ(json_member_text(*engine.find("attributes"), "containerId"), "n:0");
  // A part in an item owner is named by itself; only ports join its name.
  EXPECT_EQ(json_member_text(prepared.find("nodes")->at(3), "label"), "box");
  // An item usage can contain a part just as a part can, so the box lies in cargo.
  EXPECT_EQ(json_member_text(*prepared.find("nodes")->at(3).find("attributes"), "containerId"), "n:7");
  // One line per edge with id, ends, label, source port, family, connector owner and projection
  // flag, so that a failure shows the edges side by side.
  std::string edges;
  for (const JsonValue& edge : json_elements(prepared.find("edges"))) {
    edges += json_member_text(edge, "id") + "|" + json_member_text(edge, "source") + "|" + json_member_text(edge, "target") + "|" +
             json_member_text(edge, "label") + "|" + json_member_text(*edge.find("attributes"), "sourceId") + "|" +
             json_member_text(*edge.find("attributes"), "portFamily") + json_member_text(*edge.find("attributes"), "portFamilyLabel") +
             "|" + json_member_text(*edge.find("attributes"), "connectorOwner") + "|" +
             json_member_text(*edge.find("attributes"), "typedProjection") + "\n";
  }
  // Ends at ports are moved to the part that carries them, and sourceId keeps the port: node 2 is
  // reached from n:0. An unnamed connection is labelled by its types after a colon, the flow by
  // its name and its payload Fuel, the binding by its kind. Origin 5 is in both port families and
  // gets family 1, so the later one counts. The satisfy edge and the edge from port 9, which lies
  // on no part, are dropped.
  EXPECT_EQ(edges,
            "e:0|n:0|n:3|: Cable & Shield|n:2|1Fluid|n:0|true\n"
            "e:1|n:3|n:3|f1 : Fuel|n:4|1Fluid|n:0|true\n"
            "e:2|n:0|n:3|binding-connector|n:1|1Fluid|n:0|true\n");
  const JsonValue& meta = *prepared.find("meta");
  // The exposed roots 0, 0, 1 and 7 lose the port 1 but keep the repeat, and the first one left is
  // selected. In the first family the second general type has an empty label, which leaves "Power
  // / " with its separator.
  EXPECT_EQ(compact(meta),
            R"({"canonicalScene":true,"schemaVersion":2,"selectedRoot":"n:0","rootCandidates":["n:0","n:0","n:7"],)"
            R"("diagnostics":[],"typedProjection":true,"portFamilies":["Power / ","Fluid"]})");
}

// The part records of an interconnection product's scene. Parts: 0 C, 3
// sensor (in port inner, in port outer, in C), 6 inCycle (in a port cycle
// of 4 and 5), 7 an unnamed part in the item 8, 8 the item cargo, 9 load
// (an "itemusage": no item), 10 the item definition fuel.
TEST(ProductPreparation, InterconnectionPartRecords) {
  const auto scene_parts = [](const std::string& nodes, const std::string& rest) {
    JsonValue input = parse(product("interconnection-view", R"("nodes":)" + nodes + "," + rest));
    // This becomes reference 2, with an empty qualified name; a part that uses it must fall back
    // to its plain name. The reference added next is number 3.
    input.find("references")->push_back(parse(R"({"kind":"qualified-name","document":0,"qualifiedName":""})"));
    input.find("references")->push_back(parse(R"({"kind":"qualified-name","document":0,"qualifiedName":"C::sensor"})"));
    auto read = read_diagram_product(input);
    EXPECT_TRUE(read) << read.error().to_string();
    // On a read error a null value is returned after the failure is reported, so the lambda never
    // dereferences a result that is not there.
    return read ? interconnection_scene_json(collect_interconnection_scene(*read), *read) : JsonValue();
  };
  const JsonValue scene = scene_parts(
      R"([{"name":"C"},{"name":"outer","owner":0},{"name":"inner","owner":1},)"
      R"({"name":"sensor","owner":2,"reference":3,"source":0,"typing":{"status":"resolved","types":[{"label":"Sensor"},{"label":"Part"}]}},)"
      R"({"name":"p4","owner":5},{"name":"p5","owner":4},{"name":"inCycle","owner":4,"notationRole":"definition","reference":2},)"
      R"({"owner":8,"notationRole":"reference-usage"},)"
      R"({"name":"cargo","owner":0,"metaclass":"ItemUsage","direction":"out"},)"
      R"({"name":"load","owner":0,"metaclass":"itemusage"},)"
      R"({"name":"fuel","owner":0,"metaclass":"ItemUsage","direction":"in","notationRole":"definition"}])",
      R"("edges":[{"kind":"noncomposite-membership","target":3},{"kind":"noncomposite-membership","target":8},)"
      R"({"kind":"noncomposite-membership","target":10},{"kind":"other","target":9}],)"
      R"("metadata":{"parts":[0,3,6,7,8,9,10],"ports":[1,2,4,5]})");
  // The sensor's name collects the ports on the way up, outermost first, and its parent is the
  // first owner that is no port. For inCycle the ports own each other, so it has neither prefix
  // nor parent. The unnamed part 7 uses its id for all its names. Membership edges turn the sensor
  // into a reference, but not cargo, which has a direction, and not fuel. Edge kind "other"
  // changes nothing for load.
  const std::string rows[] = {
      R"({"id":"n:0","semanticId":"C","qualifiedName":"C","name":"C","kind":"part",)"
      R"("displayKind":"part","notationRole":"usage","typeName":null,"parentId":null,"uri":null,"range":null})",
      R"({"id":"n:3","semanticId":"C::sensor","qualifiedName":"C::sensor","name":"outer.inner.sensor","kind":"part",)"
      R"("displayKind":"ref part","notationRole":"reference-usage","typeName":"Sensor & Part","parentId":"n:0",)"
      R"("uri":"file:///a.sysml","range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}}})",
      R"({"id":"n:6","semanticId":"inCycle","qualifiedName":"inCycle","name":"inCycle","kind":"def",)"
      R"("displayKind":"part def","notationRole":"definition","typeName":null,"parentId":null,"uri":null,"range":null})",
      R"({"id":"n:7","semanticId":"n:7","qualifiedName":"n:7","name":"n:7","kind":"ref",)"
      R"("displayKind":"ref part","notationRole":"reference-usage","typeName":null,"parentId":"n:8","uri":null,"range":null})",
      R"({"id":"n:8","semanticId":"cargo","qualifiedName":"cargo","name":"cargo","kind":"part",)"
      R"("displayKind":"out item","notationRole":"usage","typeName":null,"parentId":"n:0","uri":null,"range":null})",
      R"({"id":"n:9","semanticId":"load","qualifiedName":"load","name":"load","kind":"part",)"
      R"("displayKind":"part","notationRole":"usage","typeName":null,"parentId":"n:0","uri":null,"range":null})",
      R"({"id":"n:10","semanticId":"fuel","qualifiedName":"fuel","name":"fuel","kind":"def",)"
      R"("displayKind":"in item def","notationRole":"definition","typeName":null,"parentId":"n:0","uri":null,"range":null})",
  };
  const JsonValue& nodes = *scene.find("nodes");
  // Asserted before the loop, because rows is read with the same index as the scene's nodes.
  ASSERT_EQ(nodes.size(), std::size(rows));
  for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(compact(nodes.at(i)), rows[i]) << i;

  // A port chain that ends at a node of neither list names no ports.
  const JsonValue loose = scene_parts(R"([{"name":"x"},{"name":"p","owner":0},{"name":"leaf","owner":1}])",
                                      R"("edges":[],"metadata":{"parts":[2],"ports":[1]})");
  EXPECT_EQ(json_member_text(loose.find("nodes")->at(0), "name"), "leaf");
  // A directed item keeps its own role; an undirected one a membership
  // edge targets becomes a reference.
  const std::string membership = R"("edges":[{"kind":"noncomposite-membership","target":0}],"metadata":{"parts":[0],"ports":[]})";
  const JsonValue item = scene_parts(R"([{"name":"i","metaclass":"ItemUsage","direction":"out","notationRole":"reference-usage"}])",
                                     membership);
  // The direction comes first in the display text, then ref, then the word item.
  EXPECT_EQ(json_member_text(item.find("nodes")->at(0), "displayKind"), "out ref item");
  const JsonValue undirected = scene_parts(R"([{"name":"i","metaclass":"ItemUsage"}])", membership);
  EXPECT_EQ(json_member_text(undirected.find("nodes")->at(0), "displayKind"), "ref item");
}

TEST(ProductPreparation, CanonicalScenes) {
  // The scene mixes types on purpose: a numeric id, a true display kind, a null root, and ports
  // that name their owner as the number 7 and as the text "7".
  const JsonValue scene = parse(R"({"schemaVersion":2,"view":{"name":"","rootIds":["r.b","r",null]},
      "nodes":[{"id":"r.p","name":"p","kind":"Part Def","notationRole":null},{"id":7,"displayKind":true,"notationRole":""}],
      "ports":[{"id":"q","ownerNodeId":7,"sideHint":"west","multiplicity":2},{"id":"z","ownerNodeId":"7","sideHint":"West"}],
      "containers":[{"id":"r","label":"R"},{"id":"r.c"},{"id":"rx"},{"id":"r.p"},{"id":"r"}],
      "edges":[{"id":"a","sourceNodeId":"r","targetNodeId":"r.c"},{"id":"b","sourceNodeId":"r.p","targetNodeId":"rx"}]})");
  const JsonValue view = prepare_interconnection_scene_view(scene, parse("{}"));
  // The scene's view name is empty and the second argument names no view, so the general title is
  // used.
  EXPECT_EQ(json_member_text(view, "title"), "Interconnection View");
  std::string ids;
  for (const JsonValue& node : json_elements(view.find("nodes"))) ids += json_member_text(node, "id") + ",";
  // The empty root sorts first, so no part lies in its scope and every
  // container not already a node is emitted.
  EXPECT_EQ(ids, "r.p,7,r,r.c,rx,");
  // The root list is passed on in its given order with the null in it, while the selected root is
  // the empty text that null reads as. Diagnostics are null because the scene has none.
  EXPECT_EQ(compact(*view.find("meta")), R"({"canonicalScene":true,"schemaVersion":2,"selectedRoot":"","rootCandidates":["r.b","r",null],"diagnostics":null})");
  const JsonValue& part = view.find("nodes")->at(0);
  // A null notation role is worked out from the kind, here "Part Def". An empty role, as on the
  // second node, counts as given and is kept.
  EXPECT_EQ(json_member_text(*part.find("attributes"), "notationRole"), "definition");
  const JsonValue& numbered = view.find("nodes")->at(1);
  EXPECT_EQ(json_member_text(numbered, "kind"), "true");
  // The node's id is written as text elsewhere, but sceneNodeId keeps the number as the scene had
  // it.
  EXPECT_EQ(compact(*numbered.find("attributes")->find("sceneNodeId")), "7");
  EXPECT_EQ(compact(*numbered.find("attributes")->find("notationRole")), R"("")");
  // Both ports arrive on this node, so owners are compared as text: 7 and "7" are the same. The
  // ports have no names, which gives two nulls instead of a shorter list.
  EXPECT_EQ(compact(*numbered.find("attributes")->find("ports")), "[null,null]");
  const JsonValue& west = numbered.find("attributes")->find("portDetails")->at(0);
  // The side hint west is translated to left. The hint "West" of the second port is not
  // recognised, since hints match in exact case, and its side stays null.
  EXPECT_EQ(json_member_text(west, "portSide") + json_member_text(west, "multiplicity"), "left2");
  EXPECT_EQ(compact(*numbered.find("attributes")->find("portDetails")->at(1).find("portSide")), "null");
  EXPECT_EQ(view.find("edges")->size(), 2u);

  // With a root that scopes a part: only r and r.* containers.
  const JsonValue scoped = parse(R"({"view":{"rootIds":["r"]},"nodes":[{"id":"r.p"}],
      "containers":[{"id":"r"},{"id":"r.c"},{"id":"rx"}],"edges":[{"sourceNodeId":"r.p","targetNodeId":"rx"}]})");
  // The title comes from selectedViewName here, as the scene's view has no name.
  const JsonValue scoped_view = prepare_interconnection_scene_view(scoped, parse(R"({"selectedViewName":"S"})"));
  ids.clear();
  for (const JsonValue& node : json_elements(scoped_view.find("nodes"))) ids += json_member_text(node, "id") + ",";
  // rx begins with the same letter but not with "r.", so it lies outside the scope. The edge that
  // ends there goes with it, which the next check shows.
  EXPECT_EQ(ids, "r.p,r,r.c,");
  EXPECT_EQ(scoped_view.find("edges")->size(), 0u);
  EXPECT_EQ(json_member_text(scoped_view, "title"), "S");
}

// A general product of `nodes` nodes, two edges per node, each node owned
// by the one before (a chain as long as the view) and listing in its
// compartment the node after the next (no member of its own, so every
// node stays a node).
std::string generated_product(std::size_t nodes, std::string_view kind = "general-view") {
  std::string body = R"("nodes":[)";
  for (std::size_t i = 0; i < nodes; ++i) {
    if (i > 0) body += ',';
    // The first node gets no owner, so the chain has a root and a browser tree can start there.
    body += R"({"name":"n)" + std::to_string(i) + R"(","metaclass":"PartUsage","source":0)" +
            (i > 0 ? R"(,"owner":)" + std::to_string(i - 1) : std::string()) + R"(,"compartments":[{"members":[)" +
            std::to_string((i + 2) % nodes) + "]}]}";
  }
  body += R"(],"edges":[)";
  for (std::size_t i = 0; i < nodes; ++i) {
    if (i > 0) body += ',';
    // Each round writes two edges, so node i has the edges 2i and 2i + 1, and the last id for
    // 20,000 nodes is e:39999. The remainder keeps targets near the end inside the node range.
    body += R"({"kind":"noncomposite-membership","source":)" + std::to_string(i) + R"(,"target":)" + std::to_string((i + 1) % nodes) +
            R"(},{"kind":"dependency","source":)" + std::to_string(i) + R"(,"target":)" + std::to_string((i + 7) % nodes) + "}";
  }
  body += R"(],"metadata":{)";
  // Only the lists a kind knows are written, because a foreign member is refused by the schema.
  // What else a kind needs is added by completed_product.
  if (kind == "general-view" || kind == "browser-view") body += R"("roots":[0])";
  if (kind == "action-flow-view") {
    body += R"("actions":[)";
    // Every second node becomes an action, so the owner of an action is never one itself and the
    // container search has to step over it.
    for (std::size_t i = 0; i < nodes; i += 2) body += (i ? "," : "") + std::to_string(i);
    body += "]";
  }
  body += "}";
  return product(kind, body);
}

TEST(ProductScale, LargeViewsAndLongChainsOnASmallStack) {
  // The inputs are built and parsed on the test's own thread, so the small stack below is spent on
  // reading, preparing and writing alone.
  const JsonValue large = parse(generated_product(20000));
  const JsonValue browser = parse(generated_product(20000, "browser-view"));
  const JsonValue flow = parse(generated_product(2000, "action-flow-view"));
  std::string general;
  std::string rows;
  std::string actions;
  double seconds = 0;
  // The stack is 2 MiB. A walk that recursed once per owner would need 20,000 frames here, so deep
  // chains have to be followed with loops or an explicit stack.
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] {
    const auto start = std::chrono::steady_clock::now();
    general = outcome_text(large);
    // The clock covers the general view only; the other two run after it has been read.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rows = outcome_text(browser);
    actions = outcome_text(flow);
  });
  // rfind with position 0 tests the start of the text, so a failed outcome stops the test here.
  // The message shows 200 characters, because the full view is very long.
  ASSERT_EQ(general.rfind("{\"title\"", 0), 0u) << general.substr(0, 200);
  EXPECT_NE(general.find(R"({"id":"n:19999","label":"n19999")"), std::string::npos);
  EXPECT_NE(general.find(R"("id":"e:39999")"), std::string::npos);
  // Linear work: a scan of the edges per node would take 800 million steps.
  EXPECT_LT(seconds, 30.0);
  // The browser tree is one chain 20,000 deep, walked with its own stack.
  EXPECT_NE(rows.find(R"("depth":19999)"), std::string::npos);
  EXPECT_NE(actions.find(R"("view":"action-flow-view")"), std::string::npos);

  // A 100,000-long owner chain and an owner cycle end for the state vertex
  // container walk.
  std::string nodes = R"("nodes":[)";
  constexpr std::size_t kChain = 100000;
  for (std::size_t i = 0; i < kChain; ++i) {
    // Node i is owned by node i + 1 and the last one by node 0, so the chain closes into a ring of
    // 100,000 owners. The state added afterwards is owned by node 0 and has the only vertex, so
    // its walk enters the ring and finds no container on it.
    nodes += (i ? "," : "") + std::string(R"({"owner":)") + std::to_string(i + 1 < kChain ? i + 1 : 0) + "}";
  }
  nodes += R"(,{"source":0,"metaclass":"StateUsage","owner":0}],"edges":[],"scene":{"kind":"state-transition","vertices":[)"
           R"({"id":"s","kind":"state","navigation":0}],"transitions":[]})";
  const JsonValue chain = parse(product("state-transition-view", nodes));
  std::string state;
  velmar::testing::run_on_thread_with_stack(2u << 20, [&] { state = outcome_text(chain); });
  // A null container shows that the walk ended without a result, and that it did so on the small
  // stack.
  EXPECT_NE(state.find(R"("containerId":null)"), std::string::npos) << state.substr(0, 300);
}

TEST(ProductScale, SameBytesOverRunsAndThreads) {
  std::vector<JsonValue> inputs;
  // other-view is no known kind, so its text is a failure message; error texts must be repeatable
  // too.
  for (std::string_view kind : {"general-view", "browser-view", "grid-view", "geometry-view", "sequence-view", "action-flow-view",
                                "interconnection-view", "other-view"}) {
    inputs.push_back(parse(generated_product(300, kind)));
  }
  std::vector<std::string> alone;
  for (const JsonValue& input : inputs) alone.push_back(outcome_text(input));
  // Twenty runs over eight inputs take each input at least twice, mixed with the others, so a
  // state left over from one view would show in the next.
  for (int run = 0; run < 20; ++run) EXPECT_EQ(outcome_text(inputs[static_cast<std::size_t>(run) % inputs.size()]), alone[static_cast<std::size_t>(run) % inputs.size()]);
  // The results are sized before the first thread starts. Each thread writes its own element and
  // none makes the vector grow, so no lock is needed.
  std::vector<std::string> together(inputs.size());
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while threads are running. The
  // inputs are shared by reference and only read.
  for (std::size_t i = 0; i < inputs.size(); ++i) threads.emplace_back([&, i] { together[i] = outcome_text(inputs[i]); });
  // Joining comes before the comparison, which otherwise could read texts that are still being
  // written.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(together, alone);
}

}  // namespace
}  // namespace velmar::diagram
