// What the product reader refuses, with its exact message, line and
// column: one table, each row read by parse_diagram_product and again by
// diagram-dump as a user runs it (exit 2, the message on standard error).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/product/read.hpp"

namespace {

using velmar::diagram::parse_diagram_product;

// Reference 0 and source 0 point into lists that Parts leaves empty, and the row named valid still
// expects this to read: the reader checks the form of an index, not whether its list has such an
// entry. Rows can therefore leave references and sources empty.
const std::string kSelected = R"({"reference":0,"kind":"general-view","name":"v","source":0})";
const std::string kComplete = R"({"status":"complete","reasons":[]})";
// One row cuts the last byte off this text, appends a label member and closes the object again, so
// the text has to end in the brace itself with no white space behind it.
const std::string kNode =
    R"({"reference":0,"presentationKey":"n","metaclass":"PartUsage","notationRole":"usage",)"
    R"("typing":{"status":"absent"},"source":0,"compartments":[],"conjugated":false})";

// Each member is a piece of JSON text that product() pastes into the envelope as it stands.
// Nothing is escaped or checked on the way, so a row can hand over broken JSON and the reader is
// the first to see it. A row sets the member it is about and leaves the others at defaults that
// read.
struct Parts {
  // A text and not a number, because the spelling is what several rows test: 13.0, 1.3e1, -0 and
  // 013 would be lost in an integer. The value starts in column 18, after the 17 bytes of
  // {"schemaVersion": and so 13.0 ends in column 21, the column its message names.
  std::string schema = "13";
  std::string documents = "[]";
  std::string sources = "[]";
  std::string references = "[]";
  std::string selected = kSelected;
  std::string completeness = kComplete;
  // Empty stands for the default projection, which product() fills in, so an empty projection text
  // cannot reach the reader this way.
  std::string projection;
};

// Puts kind first and scene last among the fixed members. The default scene stays general whatever
// kind is passed, which is how the row with sequence-view and no scene of its own gets its unknown
// variant general. A caller that passes another kind and wants a product that reads has to pass a
// scene of that kind too.
std::string projection(std::string kind = "general-view", std::string nodes = "[]", std::string relationships = "[]",
                       std::string edges = "[]", std::string metadata = R"({"roots":[]})",
                       std::string scene = R"({"kind":"general"})", std::string extra = "") {
  // extra is pasted between the scene and the closing brace, so it has to bring its own leading
  // comma: ,"label":[1,2] gives "scene":{"kind":"general"},"label":[1,2]} at the end.
  return R"({"kind":")" + kind + R"(","exposedRoots":[],"nodes":)" + nodes + R"(,"relationships":)" + relationships +
         R"(,"edges":)" + edges + R"(,"metadata":)" + metadata + R"(,"scene":)" + scene + extra + "}";
}

// Joins the parts in one fixed order, on one line and with no white space of its own. The expected
// columns rest on this: those of the schema version rows are literal numbers, and the needles of
// expected_text are looked up from the left, so moving or respacing a member changes the column a
// row expects. Parts comes by value because its projection may be filled in here.
std::string product(Parts parts) {
  if (parts.projection.empty()) parts.projection = projection();
  return R"({"schemaVersion":)" + parts.schema + R"(,"modelDigest":"d","documents":)" + parts.documents +
         R"(,"sources":)" + parts.sources + R"(,"references":)" + parts.references + R"(,"selectedView":)" +
         parts.selected + R"(,"completeness":)" + parts.completeness + R"(,"projection":)" + parts.projection + "}";
}

// The projection is the last member of the envelope, so a fault reported once the envelope has
// closed lies at the last byte of the text, and rows built here can give its column as {END}.
std::string with_projection(std::string text) {
  Parts parts;
  parts.projection = std::move(text);
  return product(parts);
}

// The node stands alone in an otherwise empty general-view projection, so a complaint about a node
// can come from nothing else in the text.
std::string with_node(const std::string& node) { return with_projection(projection("general-view", "[" + node + "]")); }

// The reference is the sole element of its list, so the byte after it is the list's closing
// bracket. Needles such as 1]] count on that: the first bracket ends the reference, the second the
// list.
std::string with_reference(const std::string& reference) {
  Parts parts;
  parts.references = "[" + reference + "]";
  return product(parts);
}

// The reason is the sole element, and the list closes right after it. A needle therefore ends in
// ]] for a reason in array form, and in ]]}] for the object whose witness list closes just before
// it.
std::string with_reason(const std::string& reason) {
  Parts parts;
  parts.completeness = R"({"status":"incomplete","reasons":[)" + reason + "]}";
  return product(parts);
}

// Only the target varies. It fails as a whole: whichever part is wrong, the rows expect the one
// message that no variant matched, which names neither the member nor the value. A resolved target
// with node -1 still reads when a usable reference stands beside it.
std::string with_relationship_target(const std::string& target) {
  return with_projection(projection(
      "general-view", "[]", R"([{"reference":0,"source":0,"kind":"typing","target":)" + target +
                                R"(,"provenance":"authored","navigation":null}])"));
}

// {END} is the text's length (a fault placed after the last byte);
// @@x@@ the column just after the first x.
std::string expected_text(std::string expected, const std::string& text) {
  // The length is the column of the last byte only while the text is a single line; a row with a
  // line break has to write its column out.
  const auto end = expected.find("{END}");
  if (end != std::string::npos) expected.replace(end, 5, std::to_string(text.size()));
  // The first pair of marks is replaced and no other, so an expected text can hold one needle.
  const auto after = expected.find("@@");
  if (after != std::string::npos) {
    const auto close = expected.find("@@", after + 2);
    const std::string needle = expected.substr(after + 2, close - after - 2);
    // The search takes the first match from the left, so a needle needs enough context to miss
    // earlier look-alikes: "general" with both its quotes passes over "general-view" in the
    // selected view. A needle has to occur in the text, or the column computed from it means
    // nothing.
    const auto at = text.find(needle);
    // at counts from 0 and columns from 1, so the sum is the column of the needle's last byte. In
    // {"extra":1 the needle "extra" with its quotes is found at 1 and is 7 bytes long, which gives
    // column 8. Sizes are in bytes, so a byte FF in a needle counts as one column.
    expected.replace(after, close - after + 2, std::to_string(at + needle.size()));
  }
  return expected;
}

struct Case {
  // More than a label: ValuesReadAsTheirTextsRead picks out rows by their name, so renaming a row
  // listed there means changing its sets too.
  std::string name;
  // The whole input, byte for byte; it may be empty or hold bytes that are not UTF-8.
  std::string text;
  // May still hold the marks that expected_text resolves, so a message is compared with the result
  // of that function and not with this member.
  std::string expected;  // "" when the text reads
};

// Builds the table afresh on each call, so no test can hand a changed row on to another. The
// lambdas called on the spot let a row change one member of a fresh Parts in the middle of an
// initializer list.
std::vector<Case> cases() {
  // Rows paste text around this one: valid.substr(1) drops the opening brace so that another
  // member can go in front, and a second copy begins in column valid.size() + 1, where the
  // trailing characters are reported.
  const std::string valid = product({});
  // The same list ends the message for an unknown kind in the selected view and in the projection,
  // so a new view kind changes both rows through this text. Its order is part of the message.
  const std::string eight_views =
      "one of `general-view`, `interconnection-view`, `action-flow-view`, `state-transition-view`, `sequence-view`, "
      "`browser-view`, `grid-view`, `geometry-view`";
  // The name counts the objects and arrays open at the deepest point, not the brackets here: the
  // envelope and the projection are two, and 125 arrays bring the count to 127, which still reads.
  const std::string nested127 = std::string(125, '[') + std::string(125, ']');
  // With 126 arrays the last bracket opens level 128 and is refused at once, so its row's needle
  // repeats all 126 opening brackets. Inside a reference, the envelope, the list and the reference
  // make three levels, so there 125 arrays are enough to reach 128.
  const std::string nested128 = std::string(126, '[') + std::string(126, ']');
  Parts p;
  // Where a message points depends on when the fault is found. A document given as null is
  // reported at the last byte of null. A reference's body is judged after it has been read to its
  // end: for ["qualified-name",1] alone in its list the column is that of the list's closing
  // bracket, and with another element following, that of the blank in front of it. An unknown kind
  // is reported at the kind itself, in a reference as in the projection.
  std::vector<Case> out = {
      {"valid", valid, ""},
      {"valid with white space after", valid + " \t\r\n\n", ""},
      {"schema version 12 reads", [] { Parts q; q.schema = "12"; return product(q); }(), ""},
      {"null", "null", "invalid type: null, expected struct DiagramProduct at line 1 column 4"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"white space only", "  \n ", "EOF while parsing a value at line 2 column 1"},
      {"byte-order mark", "\xEF\xBB\xBF" + valid, "expected value at line 1 column 1"},
      {"trailing letter", valid + "\nx", "trailing characters at line 2 column 1"},
      {"second product", valid + valid, "trailing characters at line 1 column " + std::to_string(valid.size() + 1)},
      {"unknown envelope member", "{\"extra\":1," + valid.substr(1),
       "unknown field `extra`, expected one of `schemaVersion`, `modelDigest`, `documents`, `sources`, "
       "`references`, `selectedView`, `completeness`, `projection` at line 1 column 8"},
      {"envelope member in other case", "{\"SchemaVersion\":1," + valid.substr(1),
       "unknown field `SchemaVersion`, expected one of `schemaVersion`, `modelDigest`, `documents`, `sources`, "
       "`references`, `selectedView`, `completeness`, `projection` at line 1 column 16"},
      {"schema version twice", "{\"schemaVersion\":13," + valid.substr(1),
       "duplicate field `schemaVersion` at line 1 column 35"},
      {"projection missing", valid.substr(0, valid.find(",\"projection\"")) + "}",
       "missing field `projection` at line 1 column {END}"},
      {"schema version 13.0", [] { Parts q; q.schema = "13.0"; return product(q); }(),
       "invalid type: floating point `13.0`, expected u32 at line 1 column 21"},
      {"schema version 1.3e1", [] { Parts q; q.schema = "1.3e1"; return product(q); }(),
       "invalid type: floating point `13.0`, expected u32 at line 1 column 22"},
      {"schema version -0", [] { Parts q; q.schema = "-0"; return product(q); }(),
       "invalid type: floating point `-0.0`, expected u32 at line 1 column 19"},
      {"schema version -1", [] { Parts q; q.schema = "-1"; return product(q); }(),
       "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {"schema version past 32 bits", [] { Parts q; q.schema = "4294967296"; return product(q); }(),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {"schema version as text", [] { Parts q; q.schema = "\"13\""; return product(q); }(),
       "invalid type: string \"13\", expected u32 at line 1 column 21"},
      {"schema version 013", [] { Parts q; q.schema = "013"; return product(q); }(),
       "invalid number at line 1 column 19"},
      {"documents as object", [] { Parts q; q.documents = "{}"; return product(q); }(),
       "invalid type: map, expected a sequence at line 1 column @@\"documents\":@@"},
      {"envelope array of seven", "[13,\"d\",[],[],[]," + kSelected + "," + kComplete + "]",
       "invalid length 7, expected struct DiagramProduct with 8 elements at line 1 column {END}"},
      {"empty envelope array", "[]", "invalid length 0, expected struct DiagramProduct with 8 elements at line 1 column 2"},
      {"envelope array of nine", "[13,\"d\",[],[],[]," + kSelected + "," + kComplete + "," + projection() + ",0]",
       "trailing characters at line 1 column @@},0@@"},
      {"selected view of a scene kind",
       [] { Parts q; q.selected = R"({"reference":0,"kind":"general","name":"v","source":0})"; return product(q); }(),
       "unknown variant `general`, expected " + eight_views + " at line 1 column @@\"general\"@@"},
      {"selected view array of three",
       [] { Parts q; q.selected = R"([0,"grid-view","v"])"; return product(q); }(),
       "invalid length 3, expected struct SelectedView with 4 elements at line 1 column @@\"v\"]@@"},
      {"range of three", [] { Parts q; q.sources = R"([{"document":0,"range":[3,4,3]}])"; return product(q); }(),
       "invalid length 3, expected an array of length 4 at line 1 column @@[3,4,3]@@"},
      {"range of five", [] { Parts q; q.sources = R"([{"document":0,"range":[3,4,3,20,1]}])"; return product(q); }(),
       "trailing characters at line 1 column @@[3,4,3,20,1@@"},
      {"range past 32 bits", [] { Parts q; q.sources = R"([[0,[3,4,3,4294967296]]])"; return product(q); }(),
       "invalid value: integer `4294967296`, expected u32 at line 1 column @@4294967296@@"},
      {"document null", [] { Parts q; q.sources = R"([{"document":null,"range":[3,4,3,20]}])"; return product(q); }(),
       "invalid type: null, expected u64 at line 1 column @@null@@"},
      {"source domain as object", [] { Parts q; q.documents = R"([{"uri":"u","sourceDomain":{ "library" : null }}])"; return product(q); }(), ""},
      {"source domain Workspace", [] { Parts q; q.documents = R"([{"uri":"u","sourceDomain":"Workspace"}])"; return product(q); }(),
       "unknown variant `Workspace`, expected one of `workspace`, `standard-library`, `library`, `external` at line 1 "
       "column @@\"Workspace\"@@"},
      {"document with a third member", [] { Parts q; q.documents = R"([{"uri":"u","sourceDomain":"library","x":1}])"; return product(q); }(),
       "unknown field `x`, expected `uri` or `sourceDomain` at line 1 column @@\"x\"@@"},
      {"status object with a second member",
       [] { Parts q; q.completeness = R"({"status":{"complete":null,"x":1},"reasons":[]})"; return product(q); }(),
       "expected value at line 1 column @@{\"complete\":null,@@"},
      {"status empty object", [] { Parts q; q.completeness = R"({"status":{},"reasons":[]})"; return product(q); }(),
       "expected value at line 1 column @@\"status\":{}@@"},
      {"status holding true", [] { Parts q; q.completeness = R"({"status":{"complete":true},"reasons":[]})"; return product(q); }(),
       "invalid type: boolean `true`, expected unit at line 1 column @@true@@"},
      {"status null", [] { Parts q; q.completeness = R"({"status":null,"reasons":[]})"; return product(q); }(),
       "expected value at line 1 column @@\"status\":n@@"},
      {"incomplete without reasons", [] { Parts q; q.completeness = R"({"status":"incomplete"})"; return product(q); }(),
       "missing field `reasons` at line 1 column @@\"incomplete\"}@@"},
      {"status twice", [] { Parts q; q.completeness = R"({"status":"complete","status":"complete","reasons":[]})"; return product(q); }(),
       "duplicate field `status` at line 1 column @@\"complete\",\"status\"@@"},
      // References: faults in a buffered body stand after the list closes.
      {"reference with the tag last", with_reference(R"({"document":1,"qualifiedName":"A::B","kind":"qualified-name"})"), ""},
      {"reference in array form", with_reference(R"(["qualified-name",1,"A::B"])"), ""},
      {"reference without kind", with_reference(R"({"document":1,"qualifiedName":"A"})"),
       "missing field `kind` at line 1 column @@\"A\"}@@"},
      {"reference tagged by a number", with_reference(R"({"kind":0})"),
       "invalid type: integer `0`, expected variant identifier at line 1 column @@{\"kind\":0@@"},
      {"reference as bare tag", with_reference(R"("qualified-name")"),
       "invalid type: string \"qualified-name\", expected internally tagged enum SemanticReference at line 1 column "
       "@@[\"qualified-name\"@@"},
      {"reference tag in other spelling", with_reference(R"({"kind":"qualified_name"})"),
       "unknown variant `qualified_name`, expected one of `qualified-name`, `tooling-element-id`, `source-anchor`, "
       "`relationship` at line 1 column @@\"qualified_name\"@@"},
      {"reference array one short", with_reference(R"(["qualified-name",1])"),
       "invalid length 1, expected struct variant SemanticReference::QualifiedName with 2 elements at line 1 column "
       "@@1]]@@"},
      {"reference array one long", with_reference(R"(["qualified-name",1,"A",2])"),
       "invalid length 3, expected 2 elements in sequence at line 1 column @@2]]@@"},
      {"source anchor without metaclass and domain", with_reference(R"({"kind":"source-anchor","source":0})"),
       "missing field `metaclass` at line 1 column @@\"source\":0}]@@"},
      {"source anchor array with null owner", with_reference(R"(["source-anchor",0,null,"PartUsage","workspace"])"), ""},
      {"ordinal past 32 bits",
       with_reference(R"({"kind":"relationship","source":0,"relationshipKind":"typing","ordinal":4294967296})"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column @@4294967296}]@@"},
      {"skipped member holding any value", with_reference(R"({"kind":"tooling-element-id","note":{"a":[1,{}]},"elementId":"e","sourceDomain":"external"})"), ""},
      {"skipped member that is not JSON", with_reference(R"({"kind":"tooling-element-id","note":[1,]})"),
       "trailing comma at line 1 column @@\"note\":[1,]@@"},
      {"reference body error before more elements", [] { Parts q; q.references = R"([["qualified-name",1], {"kind":"qualified-name"}])"; return product(q); }(),
       "invalid length 1, expected struct variant SemanticReference::QualifiedName with 2 elements at line 1 column "
       "@@1], @@"},
      // Reasons.
      {"bare reason with a member", with_reason(R"({"code":"parse-recovery","x":[1]})"), ""},
      {"bare reason with an element", with_reason(R"(["parse-recovery",1])"),
       "invalid length 1, expected 0 elements in sequence at line 1 column @@1]]@@"},
      {"reason body array empty", with_reason(R"(["exposure-ambiguous"])"),
       "invalid length 0, expected struct variant IncompleteReason::ExposureAmbiguous with 1 element at line 1 column "
       "@@\"exposure-ambiguous\"]]@@"},
      {"reason body array long", with_reason(R"(["exposure-ambiguous",4,5])"),
       "invalid length 2, expected 1 element in sequence at line 1 column @@5]]@@"},
      {"reason without code", with_reason(R"({"exposure":4})"), "missing field `code` at line 1 column @@4}@@"},
      {"cycle step of three", with_reason(R"({"code":"sequence-ordering-cycle","witness":[[1,2,[]]]})"),
       "invalid length 3, expected struct SequenceCycleStep with 4 elements at line 1 column @@]]}]@@"},
      // The projection: faults stand after the envelope closes.
      {"projection with the tag last", with_projection(R"({"exposedRoots":[],"nodes":[],"relationships":[],"edges":[],"metadata":{"roots":[]},"scene":{"kind":"general"},"kind":"general-view"})"), ""},
      {"projection with a member of its own", with_projection(projection("general-view", "[]", "[]", "[]", R"({"roots":[]})", R"({"kind":"general"})", R"(,"label":[1,2])")), ""},
      {"projection tagged by a scene kind", with_projection(projection("general")),
       "unknown variant `general`, expected " + eight_views + " at line 1 column @@\"general\"@@"},
      {"projection tagged by a number", with_projection(R"({"kind":0})"),
       "invalid type: integer `0`, expected variant identifier at line 1 column @@{\"kind\":0@@"},
      {"projection without kind", with_projection("[]"), "missing field `kind` at line 1 column @@\"projection\":[]@@"},
      {"projection without scene", with_projection(R"({"kind":"general-view","exposedRoots":[],"nodes":[],"relationships":[],"edges":[],"metadata":{"roots":[]}})"),
       "missing field `scene` at line 1 column {END}"},
      {"projection with Nodes", with_projection(R"({"kind":"general-view","exposedRoots":[],"Nodes":[],"relationships":[],"edges":[],"metadata":{"roots":[]},"scene":{"kind":"general"}})"),
       "missing field `nodes` at line 1 column {END}"},
      {"projection array short", with_projection(R"(["general-view",[],[]])"),
       "invalid length 2, expected struct variant Projection::General with 6 elements at line 1 column {END}"},
      {"projection array long", with_projection(R"(["general-view",[],[],[],[],{"roots":[]},{"kind":"general"},0])"),
       "invalid length 7, expected 6 elements in sequence at line 1 column {END}"},
      {"projection before other members", "{\"projection\":" + projection("general-view", "7") + " ," + valid.substr(1),
       "invalid type: integer `7`, expected a sequence at line 1 column @@general\"}} @@"},
      {"metadata null", with_projection(projection("general-view", "[]", "[]", "[]", "null")),
       "invalid type: null, expected struct RootsMetadata at line 1 column {END}"},
      {"scene as bare kind", with_projection(projection("general-view", "[]", "[]", "[]", R"({"roots":[]})", R"("general")")),
       "invalid type: string \"general\", expected struct GeneralScene at line 1 column {END}"},
      {"scene of another view kind", with_projection(projection("sequence-view", "[]", "[]", "[]", R"({"participants":[],"messages":[]})")),
       "unknown variant `general`, expected `sequence` at line 1 column {END}"},
      {"exposed roots negative", with_projection(R"({"kind":"general-view","exposedRoots":[-1]})"),
       "invalid value: integer `-1`, expected u64 at line 1 column {END}"},
      {"node with an unknown member", with_node(kNode.substr(0, kNode.size() - 1) + R"(,"label":"x"})"),
       "unknown field `label`, expected one of `presentationKey`, `reference`, `metaclass`, `notationRole`, `name`, "
       "`requiredConstraintText`, `typing`, `owner`, `source`, `compartments`, `multiplicity`, `direction`, "
       "`conjugated`, `stateSubaction`, `successionGuard`, `featureDirection`, `isEnd`, `isReference` at line 1 column {END}"},
      {"node array of five", with_node(R"(["n",0,"PartUsage","usage",null])"),
       "invalid length 6, expected struct DiagramNode with 18 elements at line 1 column {END}"},
      {"node array of fifteen", with_node(R"(["n",0,"PartUsage","usage",null,null,{"status":"absent"},null,0,[],null,null,false,null,null])"),
       "invalid length 15, expected struct DiagramNode with 18 elements at line 1 column {END}"},
      {"node name twice", with_node(R"({"name":null,"name":"a"})"), "duplicate field `name` at line 1 column {END}"},
      {"node source 1.0", with_node(R"({"source":1.0})"), "invalid type: floating point `1.0`, expected u64 at line 1 column {END}"},
      {"typing status 8", with_node(R"({"typing":{"status":8}})"),
       "invalid value: integer `8`, expected variant index 0 <= i < 8 at line 1 column {END}"},
      {"typing resolved without types", with_node(R"({"typing":{"status":"resolved","x":1}})"),
       "missing field `types` at line 1 column {END}"},
      {"compartment provenance implied",
       with_node(R"({"compartments":[{"kind":"parts","provenance":"implied","members":[]}]})"),
       "unknown variant `implied`, expected `direct` or `inherited` at line 1 column {END}"},
      {"compartment kind object with a unit", with_node(R"({"compartments":[{"kind":{"parts":{}},"provenance":"direct","members":[]},["ports",{"inherited":null},[1]]]})"),
       "missing field `presentationKey` at line 1 column {END}"},
      {"target resolved alone", with_relationship_target(R"({"status":"resolved"})"),
       "data did not match any variant of untagged enum RelationshipTarget at line 1 column {END}"},
      {"target resolved by reference", with_relationship_target(R"({"status":"resolved","node":-1,"reference":2})"), ""},
      {"target status holding an empty object", with_relationship_target(R"({"status":{"unresolved":{}}})"),
       "data did not match any variant of untagged enum RelationshipTarget at line 1 column {END}"},
      {"target in array form", with_relationship_target(R"(["resolved",3])"),
       "data did not match any variant of untagged enum RelationshipTarget at line 1 column {END}"},
      {"grid cell of two", with_projection(projection("grid-view", "[]", "[]", "[]", R"({"layout":"element-table","rows":[],"columns":[],"cells":[[1,2]]})", R"({"kind":"grid"})")),
       "invalid length 2, expected struct GridCell with 3 elements at line 1 column {END}"},
      {"sequence order tag 3",
       with_projection(projection("sequence-view", "[]", "[]", "[]", R"({"participants":[],"messages":[]})",
                                  R"({"kind":"sequence","lifelines":[],"messages":[{"node":0,"source":{"status":"ambiguous"},"target":["resolved",3],"order":{"status":3},"provenance":"implied","navigation":0}]})")),
       "invalid value: integer `3`, expected variant index 0 <= i < 3 at line 1 column {END}"},
      {"provenance as a number", with_projection(projection("general-view", "[]", "[]", R"([[0,0,0,0,"flow",1,null]])")),
       "invalid type: integer `1`, expected string or map at line 1 column {END}"},
      {"provenance object of two", with_projection(projection("general-view", "[]", "[]", R"([[0,0,0,0,"flow",{"authored":null,"implied":null},null]])")),
       "invalid value: map, expected map with a single key at line 1 column {END}"},
      {"provenance object holding an empty object", with_projection(projection("general-view", "[]", "[]", R"([[0,0,0,0,"flow",{"authored":{}},null]])")), ""},
      // Nesting: 127 open at once pass, the 128th fails at its bracket.
      {"127 open inside the projection", with_projection(projection("general-view", "[]", "[]", "[]", R"({"roots":[]})", R"({"kind":"general"})", ",\"deep\":" + nested127)), ""},
      {"128 open inside the projection", with_projection(projection("general-view", "[]", "[]", "[]", R"({"roots":[]})", R"({"kind":"general"})", ",\"deep\":" + nested128)),
       "recursion limit exceeded at line 1 column @@\"deep\":" + std::string(126, '[') + "@@"},
      {"128 open inside a reference", with_reference("{\"kind\":\"relationship\",\"x\":" + std::string(125, '[') + std::string(125, ']') + "}"),
       "recursion limit exceeded at line 1 column @@\"x\":" + std::string(125, '[') + "@@"},
      {"bytes that are not UTF-8 in a text", [] { Parts q; q.documents = "[{\"uri\":\"a\xFF\",\"sourceDomain\":\"library\"}]"; return product(q); }(),
       "invalid unicode code point at line 1 column @@\"a\xFF@@"},
      {"bytes that are not UTF-8 outside a text", [] { Parts q; q.documents = "[\xFF]"; return product(q); }(),
       "expected value at line 1 column @@[\xFF@@"},
  };
  (void)p;
  return out;
}

// A text that reads gives an empty string, so one comparison covers both outcomes, and a row that
// reads against expectation shows up as a missing message. EXPECT_EQ lets the loop go on after a
// failure, so one run shows all the rows that differ.
TEST(ProductErrors, ExactMessagesAndPositions) {
  for (const Case& c : cases()) {
    auto read = parse_diagram_product(c.text);
    const std::string got = read ? std::string() : read.error().to_string();
    EXPECT_EQ(got, expected_text(c.expected, c.text)) << c.name;
  }
}

// A product parsed first (as a client's is) reads as its text does: the
// same product, or the same message without its position. A JSON value
// cannot hold what the text reader refuses before the records (a repeated
// member, nesting past the limit, bytes that are no JSON), so those rows
// are read as texts only; where the text reader words a fault of its own
// syntax (an array form too long, a unit variant's object, a tag given by
// its number), the value is refused in the words of buffered values.
TEST(ProductErrors, ValuesReadAsTheirTextsRead) {
  // These rows have to be refused as values too, but their messages are not compared. Matching is
  // by the exact row name, so a row renamed in the table alone falls back to the comparison of
  // messages.
  const std::set<std::string> refused_in_other_words = {
      "envelope array of nine",        "range of five", "status object with a second member", "status empty object",
      "status null",                   "reference tagged by a number", "projection tagged by a number"};
  // This row's text names projection twice, but the text reader stops at the first one with a type
  // error. Its expected message says nothing of a duplicate, so the search for "duplicate field"
  // below would let it through, and it has to be listed by name.
  const std::set<std::string> repeated_member = {"projection before other members"};
  std::size_t read_as_values = 0;
  for (const Case& c : cases()) {
    auto value = velmar::common::parse_json_value(c.text);
    const std::string expected = expected_text(c.expected, c.text);
    // A text that does not parse as JSON has no value to read and is skipped. The two searches in
    // the expected message take out the other repeated members and the nesting rows, whatever the
    // JSON parser makes of them.
    if (!value || repeated_member.contains(c.name) || expected.find("duplicate field") != std::string::npos ||
        expected.find("recursion") != std::string::npos) {
      continue;
    }
    // Counted before the rows refused in other words branch off, so they are part of the total
    // checked at the end.
    ++read_as_values;
    auto read = velmar::diagram::read_diagram_product(*value);
    if (refused_in_other_words.contains(c.name)) {
      EXPECT_FALSE(read) << c.name;
      continue;
    }
    const std::string unplaced = expected.substr(0, expected.find(" at line "));
    EXPECT_EQ(read ? std::string() : read.error().to_string(), unplaced) << c.name;
    if (read) {
      // An empty message shows that the value was accepted, not that it gave the right product, so
      // the two products are compared as well.
      EXPECT_EQ(*read, *parse_diagram_product(c.text)) << c.name;
    }
  }
  // Without this the test would pass with all its rows skipped, for instance if parse_json_value
  // refused everything.
  EXPECT_GT(read_as_values, 40u);
}

// Each row costs a process, run through the shell so that both output streams land in files. The
// tool is held to the same texts as parse_diagram_product, so a changed message is changed in the
// table alone.
TEST(ProductErrors, DumpToolGivesTheSameMessages) {
  velmar::testing::TempDir dir;
  std::size_t index = 0;
  for (const Case& c : cases()) {
    const auto input = dir.path() / ("case" + std::to_string(index++) + ".json");
    // The unnamed stream closes its file at the end of this statement, so the bytes are written
    // out before the tool starts. Binary mode leaves them unchanged, which the columns depend on.
    std::ofstream(input, std::ios::binary) << c.text;
    // The same two files serve all the rows; the shell empties them at each redirection, so no
    // message of an earlier row is left over.
    const std::string out = (dir.path() / "out").string();
    const std::string err = (dir.path() / "err").string();
    // The quotes keep a blank in the temporary path from splitting it into two arguments; the path
    // must hold no single quote itself.
    const std::string command =
        std::string(DIAGRAM_DUMP) + " product '" + input.string() + "' > '" + out + "' 2> '" + err + "'";
    // std::system returns a wait status and not the exit code, so the 2 has to be taken out of it
    // with WEXITSTATUS. A run that did not exit normally becomes -1, which neither branch below
    // accepts.
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(err, std::ios::binary);
    // The extra parentheses around the first argument matter: without them this line would declare
    // a function named message.
    const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (c.expected.empty()) {
      EXPECT_EQ(status, 0) << c.name << ": " << message;
    } else {
      EXPECT_EQ(status, 2) << c.name;
      // The tool ends the message with one newline and puts nothing before it, neither its own
      // name nor that of the file.
      EXPECT_EQ(message, expected_text(c.expected, c.text) + "\n") << c.name;
    }
  }
}

}  // namespace
