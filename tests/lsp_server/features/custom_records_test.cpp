// The parameter and result records of the custom requests: each reader's
// table of values and failures, the writers' exact bytes, and round trips
// of the types that travel both ways.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/lsp_server/features/records_diagram.hpp"
#include "velmar/lsp_server/features/records_inspector.hpp"

namespace velmar::lsp_server::features {
namespace {

using nlohmann::ordered_json;

// RecordResult is a variant of the record and a RecordError, so get_if gives null exactly when a
// record was read. Turning both outcomes into one string lets a single EXPECT_EQ check success and
// failure alike: a refusal that was expected but did not come shows up as "<read>" against the
// message.
template <class Record>
std::string failure_of(const RecordResult<Record>& result) {
  const auto* error = std::get_if<RecordError>(&result);
  return error == nullptr ? std::string("<read>") : error->message;
}

// Reads `text` with `reader`: "<read>" or the failure's message.
template <class Record>
std::string read_text(RecordResult<Record> (*reader)(const ordered_json&), const char* text) {
  // The parse here throws on malformed text, so each table entry has to be valid JSON. Since the
  // tree is an ordered_json, members reach the reader in the order they were written.
  return failure_of(reader(ordered_json::parse(text)));
}

// Plain pointers to string literals, which own nothing and let a table of cases be constexpr. They
// are compared as strings, because read_text returns a std::string.
struct ReadCase {
  const char* value;
  const char* outcome;  // "<read>" or the message
};

// Record is deduced from the reader's signature, which is why callers pass a bare function pointer
// followed by a braced table. The checks are EXPECT, so one wrong case does not hide those after
// it, and the streamed value tells which input failed.
template <class Record>
void expect_table(RecordResult<Record> (*reader)(const ordered_json&), std::initializer_list<ReadCase> cases) {
  for (const ReadCase& c : cases) EXPECT_EQ(read_text(reader, c.value), c.outcome) << c.value;
}

// Each of these records reads from an object, by field name, or from an array, by field position.
// The tables fix the refusal text for both forms, word for word, so rewording a message or
// changing which fault is reported first breaks them.
TEST(CustomRecords, GeneratorDiagramAndViewListParameters) {
  // The case {"extra": 1} has two faults, an unknown key and a missing modelUri, and the unknown
  // key is the one reported. Neither null nor an empty array counts as a record with nothing set.
  expect_table(&read_state_transition_views_params,
               {
                   {R"({"modelUri": "file:///w/a.sysml"})", "<read>"},
                   {R"({"modelUri": "file:///w/a.sysml", "extra": 1})",
                    "unknown field `extra`, expected `modelUri`"},
                   {R"({"extra": 1})", "unknown field `extra`, expected `modelUri`"},
                   {R"({})", "missing field `modelUri`"},
                   {R"([])", "invalid length 0, expected struct StateTransitionViewsParams with 1 element"},
                   {R"(["a", "b"])", "invalid length 2, expected fewer elements in array"},
                   {R"("file:///w/a.sysml")",
                    "invalid type: string \"file:///w/a.sysml\", expected struct StateTransitionViewsParams"},
                   {R"(null)", "invalid type: null, expected struct StateTransitionViewsParams"},
               });
  // The length in a "too short" message is the position at which a required element was lacking,
  // not the array's size. For ["AA==", "m"], args at index 2 takes its default and the reader goes
  // on to index 3, which has none, hence length 3 for an array of two. Leaving args out is
  // accepted, but an explicit null is not.
  expect_table(&read_generate_params,
               {
                   {R"({"generatorBase64": "AA==", "modelUri": "m"})", "<read>"},
                   {R"({"generatorBase64": "AA==", "modelUri": "m", "args": null})",
                    "invalid type: null, expected a sequence"},
                   {R"({"generatorBase64": "AA==", "modelUri": "m", "args": 3})",
                    "invalid type: integer `3`, expected a sequence"},
                   {R"({"generatorBase64": "AA==", "modelUri": "m", "args": ["a", 1]})",
                    "invalid type: integer `1`, expected a string"},
                   // `args` may be left off the array, `expectedModelDigest` may not.
                   {R"(["AA==", "m"])", "invalid length 3, expected struct GenerateParams with 4 elements"},
                   {R"(["AA==", "m", [], null])", "<read>"},
                   {R"(["AA==", "m", [], null, 1])", "invalid length 5, expected fewer elements in array"},
               });
  // expanded is the trailing element that may be left off: three elements read, while five are one
  // too many for the four fields. Names match by exact case, so modelURI is an unknown field and
  // not a spelling of modelUri. With several fields absent, the first in field order, modelUri, is
  // named.
  expect_table(&read_diagram_params,
               {
                   {R"(["m", "h", null])", "<read>"},
                   {R"(["m", "h", null, [], 1])", "invalid length 5, expected fewer elements in array"},
                   {R"({"expanded": []})", "missing field `modelUri`"},
                   {R"({"modelURI": "m", "handle": "h"})",
                    "unknown field `modelURI`, expected one of `modelUri`, `handle`, `expectedModelDigest`, `expanded`"},
               });
  // A repeated key reads its last value, in the place of its first.
  const auto twice = read_diagram_params(ordered_json::parse(R"({"modelUri": "a", "handle": "h", "modelUri": "b"})"));
  // ASSERT rather than EXPECT, because std::get on the next line throws when the variant holds the
  // error.
  ASSERT_TRUE(std::holds_alternative<DiagramParams>(twice)) << failure_of(twice);
  EXPECT_EQ(std::get<DiagramParams>(twice).model_uri, "b");
  const auto generate = read_generate_params(ordered_json::parse(R"(["AA==", "m", ["x", "y"], "blake3:0"])"));
  ASSERT_TRUE(std::holds_alternative<GenerateParams>(generate));
  // The whole record is compared and the neighbouring strings all differ, so an element read into
  // the wrong position would show.
  EXPECT_EQ(std::get<GenerateParams>(generate), (GenerateParams{"AA==", "m", {"x", "y"}, "blake3:0"}));
}

// The draw request's parameters: each read by the tree reader and by the
// text reader the request uses.
constexpr ReadCase draw_param_cases[] = {
    {R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 1, "product": null, "width": 800})",
     "<read>"},
    {R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 1, "product": null, "width": "800"})",
     "invalid type: string \"800\", expected f64"},
    {R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 1})", "missing field `product`"},
    {R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": -1, "product": 1})",
     "invalid value: integer `-1`, expected a u64"},
    {R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 1.5, "product": 1})",
     "invalid type: floating point `1.5`, expected a u64"},
    {R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 1, "product": 1, "zoom": 2})",
     "unknown field `zoom`, expected one of `modelDigest`, `viewHandle`, `presentationRevision`, "
     "`product`, `width`, `height`, `colorScheme`, `disclosure`"},
    {R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 1, "product": 1, "disclosure": {"zoom": 2, "sectionStates": [["n", "s", false], {"nodeId": "m", "sectionKey": "t", "expanded": true, "z": 0}]}})",
     "<read>"},
    {R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 1, "product": 1, "disclosure": {"sectionStates": [["n", "s", 1]]}})",
     "invalid type: integer `1`, expected a boolean"},
    {R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 1, "product": 1, "disclosure": {"sectionStates": [{"nodeId": "n", "expanded": true}]}})",
     "missing field `sectionKey`"},
    {R"(["d", "v", 1, null])", "<read>"},
    {R"(["d", "v", 1])", "invalid length 3, expected struct DrawParams with 8 elements"},
};

// Covers the presentation, draw, disclosure and layout readers, with emphasis on records nested in
// one another and on the fields that may be absent.
TEST(CustomRecords, PresentationDrawAndLayoutParameters) {
  // A valid selection kept as text, so that it can be spliced both into a known product read by
  // itself and into one nested in the presentation parameters.
  const char* selection = R"({"kind": "general-view", "reference": {"kind": "tooling-element-id", "elementId": "e", "sourceDomain": "workspace"}})";
  const std::string known = std::string(R"({"modelDigest": "d", "selection": )") + selection + R"(, "expanded": []})";
  // In the object form projectUri is enough, but the array form must reach its fifth element even
  // if that is null: four elements are refused with length 4, and the same four plus a null read.
  // A nullable field can therefore be left out by name but not by position.
  expect_table(&read_diagram_presentation_params,
               {
                   {R"({"projectUri": "p"})", "<read>"},
                   {R"(["p", null, null, []])",
                    "invalid length 4, expected struct DiagramPresentationParams with 5 elements"},
                   {R"(["p", null, null, [], null])", "<read>"},
                   {R"(["p", null])", "invalid length 2, expected struct DiagramPresentationParams with 5 elements"},
                   {R"({"projectUri": "p", "knownProduct": {"modelDigest": "d", "selection": null, "expanded": []}})",
                    "invalid type: null, expected struct DiagramSelection"},
               });
  // A failure inside knownProduct comes out as the inner record's message alone, with no path to
  // the outer field. The temporary string behind c_str() lives until the full expression ends, by
  // which time read_text has returned its own string.
  EXPECT_EQ(read_text(&read_diagram_presentation_params,
                      (R"({"projectUri": "p", "knownProduct": {"modelDigest": "d", "selection": )" +
                       std::string(selection) + "}}")
                          .c_str()),
            "missing field `expanded`");
  // The same product with expanded present reads, which shows that the refusal above comes from
  // that one field.
  EXPECT_EQ(read_text(&read_known_diagram_product, known.c_str()), "<read>");
  // The wording after "expected" depends on the number of fields: one field is named alone, two
  // are joined by "or" as here, and longer lists begin with "one of".
  EXPECT_EQ(read_text(&read_diagram_selection,
                      R"({"kind": "grid-view", "reference": {"kind": "tooling-element-id", "elementId": "e", "sourceDomain": "w"}, "x": 1})"),
            "unknown field `x`, expected `kind` or `reference`");

  // The revision is 2^64 - 1, the largest u64, and the product's keys are deliberately not in
  // alphabetical order, so that both lost precision and sorted members would be noticed.
  const auto draw = read_draw_params(ordered_json::parse(
      R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 18446744073709551615, "product": {"b": 1, "a": [2]}})"));
  ASSERT_TRUE(std::holds_alternative<DrawParams>(draw)) << failure_of(draw);
  // A reference into draw, which stays valid because draw is const and lives to the end of the
  // test.
  const DrawParams& d = std::get<DrawParams>(draw);
  // A reader that passed the number through a double would round it up to 2^64, which no u64
  // holds.
  EXPECT_EQ(d.presentation_revision, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(common::write_json_compact(d.product), R"({"b":1,"a":[2]})");  // member order as written
  // Fields left out of the object stay empty optionals and are not filled with defaults at this
  // stage.
  EXPECT_FALSE(d.width || d.height || d.color_scheme || d.disclosure);
  // The test below feeds this same table to the text reader, so a case added to it is checked
  // against both.
  for (const ReadCase& c : draw_param_cases) EXPECT_EQ(read_text(&read_draw_params, c.value), c.outcome) << c.value;
  // Both fields of a disclosure state have defaults, so even an empty array reads. A third element
  // is refused, and there the length is the number of elements given.
  expect_table(&read_disclosure_state, {{R"([])", "<read>"},
                                        {R"([["a"]])", "<read>"},
                                        {R"([[], [], 1])", "invalid length 3, expected fewer elements in array"},
                                        {R"(7)", "invalid type: integer `7`, expected struct DisclosureState"}});
  // The graph is accepted whatever its JSON type, an array or a bare number; this reader does not
  // check its shape.
  expect_table(&read_layout_params, {{R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 1, "graph": [1]})", "<read>"},
                                     {R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 1, "graph": 4})", "<read>"}});
}

// The request reads its params text once and keeps the product as a value:
// every record and every refusal is the tree reader's, the product's
// numbers of the kinds the strict reader gives its compact text.
TEST(CustomRecords, DrawParamsFromTextReadAsFromTheTree) {
  // Holds owned strings because most of the inputs below are put together at run time; the shared
  // table's literals are copied in first.
  std::vector<std::string> texts;
  for (const ReadCase& c : draw_param_cases) texts.emplace_back(c.value);
  // Has no braces, so each text can open the object itself and add its own members after these
  // three.
  const std::string head = R"("modelDigest": "d", "viewHandle": "v", "presentationRevision": 7)";
  // The numbers sit at the borders between kinds: 18446744073709551616 is 2^64, one above the
  // largest u64, and so has to become floating point, 1e20 is floating point as written, and -0.0
  // has a sign that is easily lost.
  for (const char* product :
       {R"({"b": 1, "a": [-2, 1.5, 1e20, 18446744073709551616, -0.0, true, "\u00e9\n"], "c": {}})", R"([])",
        R"("text")", R"(null)"}) {
    // Every product goes in twice, once under its key and once as the element at index 3, since
    // the reader has to pick it out of either form.
    texts.push_back("{" + head + R"(, "product": )" + product + R"(, "width": 8, "colorScheme": "dark"})");
    texts.push_back(std::string(R"(["d", "v", 7, )") + product + R"(, 8, null, "dark", {"expandedNodeIds": ["n"]}])");
  }
  // A repeated key keeps its first place and takes the later value, the
  // product's too; a later refusal is reported the same.
  texts.push_back("{" + head + R"(, "product": 1, "product": {"x": [1]}})");
  // The first width is valid and only its repetition is wrong, so a reader that stopped looking
  // after the first value would accept what the tree reader refuses.
  texts.push_back("{" + head + R"(, "product": {"a": 1}, "width": 1, "width": "w"})");
  texts.push_back("{" + head + R"(, "product": {"a": 1}, "zoom": 2})");
  // Nine elements for eight fields: the surplus is met only after the product has been read, and
  // the refusal must still be the one for the length.
  texts.push_back(R"(["d", "v", 7, {"a": 1}, 8, null, "dark", null, 9])");
  // The product is fine here and the required fields around it are missing, so a product that was
  // read successfully must not hide the missing field.
  texts.push_back(R"({"product": {"a": 1}})");
  texts.push_back(R"([])");
  texts.push_back(R"("d")");
  texts.push_back(R"(null)");
  texts.push_back(R"({"modelDigest": )");  // not JSON: read as null
  for (const std::string& text : texts) {
    // With exceptions turned off, parse returns a discarded value for malformed text. That value
    // is replaced by a null tree, so the tree reader gives its refusal of null, which the text
    // reader must match. The second parse runs only for text already known to be valid.
    const RecordResult<DrawParams> from_tree =
        read_draw_params(ordered_json::parse(text, nullptr, false).is_discarded() ? ordered_json()
                                                                                  : ordered_json::parse(text));
    const RecordResult<DrawParams> from_text = read_draw_params_text(text);
    // Compared for every text, records included: if only one reader succeeds, this line reports
    // it, and the block below, which needs both records, is skipped.
    EXPECT_EQ(failure_of(from_text), failure_of(from_tree)) << text;
    if (std::holds_alternative<DrawParams>(from_tree) && std::holds_alternative<DrawParams>(from_text)) {
      EXPECT_EQ(std::get<DrawParams>(from_text), std::get<DrawParams>(from_tree)) << text;
      // The product the request drew before: the tree's product written
      // compact and read again.
      const ordered_json tree = ordered_json::parse(text);
      // Parsing without the malformed-text guard cannot throw here, because malformed text was
      // read as null and refused, and so never gets into this block. An array holds the product at
      // index 3, the fourth element.
      const auto written = common::parse_json_value((tree.is_object() ? tree.at("product") : tree.at(3)).dump());
      ASSERT_TRUE(written) << text;
      EXPECT_EQ(std::get<DrawParams>(from_text).product, *written) << text;
      // The written text is compared as well as the value, since it shows things an equality of
      // values need not, such as member order or the sign of -0.0.
      EXPECT_EQ(common::write_json_compact(std::get<DrawParams>(from_text).product), common::write_json_compact(*written))
          << text;
    }
  }
  // The checks above only compare two ways of reading with each other. This one fixes the result
  // itself, so both changing together would still be noticed.
  const auto read = read_draw_params_text(
      "{" + head + R"(, "product": {"b": 1, "a": [-2, 1.5, 1e20, 18446744073709551616]}})");
  ASSERT_TRUE(std::holds_alternative<DrawParams>(read)) << failure_of(read);
  // 1e20 is written as 1e+20, and 2^64 gets a trailing .0 that keeps it floating point when read
  // again, where the bare digits would look like an integer too large for a u64.
  EXPECT_EQ(common::write_json_compact(std::get<DrawParams>(read).product),
            R"({"b":1,"a":[-2,1.5,1e+20,18446744073709551616.0]})");
  EXPECT_EQ(std::get<DrawParams>(read).presentation_revision, 7U);
}

// A product nested deeper than any reader takes is held as no product, at
// any depth an editor can send (freeing a value that deep would overflow
// the stack).
TEST(CustomRecords, DrawProductNestedTooDeepIsHeldAsNoProduct) {
  // Ends right after the product's colon; the brackets and the closing brace are added for each
  // depth.
  const std::string head = R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 7, "product": )";
  for (const std::size_t depth : {126u, 127u, 128u, 200000u}) {
    // A depth of 3 gives [[[]]]: empty arrays nested inside one another, with as many closing
    // brackets as opening ones, so the text is valid JSON at every depth and only the nesting
    // differs.
    const std::string text = head + std::string(depth, '[') + std::string(depth, ']') + "}";
    const RecordResult<DrawParams> read = read_draw_params_text(text);
    // Too deep a product is no refusal: the rest of the record still reads, and a null product is
    // the only sign.
    ASSERT_TRUE(std::holds_alternative<DrawParams>(read)) << depth << ": " << failure_of(read);
    const common::JsonValue& product = std::get<DrawParams>(read).product;
    // The limit is inclusive: 126 and 127 levels are kept, 128 is the first to become null.
    EXPECT_EQ(product.is_null(), depth > 127) << depth;
  }
}

// The layout's graph is held as the value its compact text reads to; one
// nested deeper than that reader takes carries the reader's refusal of it.
TEST(CustomRecords, LayoutGraphIsHeldAsItsTextReads) {
  // Uses EXPECT because gtest's ASSERT returns without a value and cannot stand in a lambda that
  // returns one. If the read fails, the failure is recorded and an empty LayoutParams lets the
  // caller go on.
  const auto read_graph = [](const std::string& graph) {
    const auto read = read_layout_params(
        ordered_json::parse(R"({"modelDigest": "d", "viewHandle": "v", "presentationRevision": 1, "graph": )" + graph + "}"));
    EXPECT_TRUE(std::holds_alternative<LayoutParams>(read)) << failure_of(read);
    return std::holds_alternative<LayoutParams>(read) ? std::get<LayoutParams>(read) : LayoutParams{};
  };
  // nested(2) is "[[]]", so the argument is the number of array levels.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // One graph with the awkward number kinds, one that is no container at all, and one at 127
  // levels, the deepest still accepted.
  for (const std::string& graph : {std::string(R"({"id": "r", "n": [-2, 1.5, 1e20, 18446744073709551616, -0.0, true, "\u00e9"], "c": {}})"),
                                  std::string("4"), nested(127)}) {
    const LayoutParams params = read_graph(graph);
    EXPECT_FALSE(params.graph_error) << graph;
    // The reference value takes the long way round: parsed to a tree, dumped compact, then read by
    // the strict reader.
    const auto written = common::parse_json_value(ordered_json::parse(graph).dump());
    ASSERT_TRUE(written) << graph;
    EXPECT_EQ(params.graph, *written) << graph;
    EXPECT_EQ(common::write_json_compact(params.graph), common::write_json_compact(*written)) << graph;
  }
  for (const std::size_t depth : {128u, 5000u}) {
    // The outer array adds a level, so nested(128) makes a graph 129 levels deep.
    const std::string graph = "[1, " + nested(depth) + "]";
    const LayoutParams params = read_graph(graph);
    ASSERT_TRUE(params.graph_error) << depth;
    // The expected message comes from the compact dump and not from the text as sent. The dump
    // drops the space after the comma, so any position in such a message counts in the compact
    // text.
    EXPECT_EQ(*params.graph_error, common::parse_json_value(ordered_json::parse(graph).dump()).error().to_string());
  }
}

// Reads the enumerated and tagged types, then writes and reads them again. The tables cover what
// is refused, the round trips cover the one form in which values are written.
TEST(CustomRecords, ViewKindsRangesAndReferencesReadBackAsWritten) {
  // A kind may be a bare string or an object whose single key is the kind and whose value is null.
  // Spelling is exact, case included, and an empty object is refused because it names no kind.
  expect_table(&read_diagram_view_kind,
               {
                   {R"("general-view")", "<read>"},
                   {R"({"grid-view": null})", "<read>"},
                   {R"("General-View")", "unknown variant `General-View`, expected one of `general-view`, "
                                         "`interconnection-view`, `action-flow-view`, `state-transition-view`, "
                                         "`sequence-view`, `browser-view`, `grid-view`, `geometry-view`"},
                   {R"({})", "invalid value: map, expected map with a single key"},
                   {R"({"grid-view": 1})", "invalid type: integer `1`, expected unit variant"},
                   {R"(3)", "invalid type: integer `3`, expected enum DiagramViewKind"},
               });
  // The tag may stand anywhere in an object but comes first in an array, where lengths do not
  // count it: the five-element source-anchor reports length 4. Members that do not belong to the
  // chosen variant are ignored, unlike in the parameter records above. ordinal is a u32, so
  // 4294967295 reads and 4294967296 does not.
  expect_table(&read_diagram_reference_choice,
               {
                   {R"({"document": "d", "qualifiedName": "P::A", "sourceDomain": "mine", "kind": "qualified-name"})",
                    "<read>"},
                   {R"({"kind": "tooling-element-id", "elementId": "e", "sourceDomain": "w", "document": "x"})",
                    "<read>"},
                   {R"({"kind": "Qualified-Name"})",
                    "unknown variant `Qualified-Name`, expected one of `qualified-name`, `tooling-element-id`, "
                    "`source-anchor`, `relationship`"},
                   {R"({"document": "d"})", "missing field `kind`"},
                   {R"("qualified-name")",
                    "invalid type: string \"qualified-name\", expected internally tagged enum DiagramReferenceChoice"},
                   {R"({"kind": "source-anchor", "document": "d", "metaclass": "PartUsage", "sourceDomain": "w"})",
                    "missing field `range`"},
                   {R"({"kind": "source-anchor", "document": "d", "metaclass": "PartUsage", "sourceDomain": "w", "range": {"startLine": 0, "startCharacter": 0, "endLine": 1}})",
                    "missing field `endCharacter`"},
                   {R"({"kind": "relationship", "document": "d", "sourceQualifiedName": "A", "relationshipKind": "typing", "ordinal": 4294967295, "sourceDomain": "w"})",
                    "<read>"},
                   {R"({"kind": "relationship", "document": "d", "sourceQualifiedName": "A", "relationshipKind": "typing", "ordinal": 4294967296, "sourceDomain": "w"})",
                    "invalid value: integer `4294967296`, expected a u32"},
                   {R"({"kind": "relationship", "document": "d", "sourceQualifiedName": "A", "relationshipKind": "typing", "ordinal": 1.5, "sourceDomain": "w"})",
                    "invalid type: floating point `1.5`, expected a u32"},
                   {R"(["source-anchor", "d", null, "PartUsage", "w"])",
                    "invalid length 4, expected struct variant DiagramReferenceChoice::SourceAnchor with 5 elements"},
                   {R"(["source-anchor", "d", null, "PartUsage", "w", [0, 1, 2, 3]])", "<read>"},
               });

  // read is input in a form a client may send; written is the exact compact text it must come back
  // as.
  struct RoundTrip {
    const char* read;
    const char* written;
  };
  // Writing settles the form: kind comes first, the other fields follow in a fixed order, and
  // foreign members are gone. A range sent as [1, 2, 3, 4] means start line, start character, end
  // line, end character and is written as an object. An ownerQualifiedName that was left out comes
  // back as null.
  const RoundTrip trips[] = {
      {R"({"sourceDomain": "mine", "qualifiedName": "P::A", "document": "d", "kind": "qualified-name"})",
       R"({"kind":"qualified-name","document":"d","qualifiedName":"P::A","sourceDomain":"mine"})"},
      {R"({"kind": "tooling-element-id", "elementId": "e", "sourceDomain": "w", "document": "x", "qualifiedName": "q"})",
       R"({"kind":"tooling-element-id","elementId":"e","sourceDomain":"w"})"},
      {R"({"kind": "source-anchor", "document": "d", "metaclass": "ActionUsage", "sourceDomain": "w", "range": [1, 2, 3, 4]})",
       R"({"kind":"source-anchor","document":"d","ownerQualifiedName":null,"metaclass":"ActionUsage","sourceDomain":"w","range":{"startLine":1,"startCharacter":2,"endLine":3,"endCharacter":4}})"},
      {R"({"kind": "source-anchor", "document": "d", "ownerQualifiedName": null, "metaclass": "M", "sourceDomain": "w", "range": {"endCharacter": 4, "endLine": 3, "startCharacter": 2, "startLine": 1, "x": 0}})",
       R"({"kind":"source-anchor","document":"d","ownerQualifiedName":null,"metaclass":"M","sourceDomain":"w","range":{"startLine":1,"startCharacter":2,"endLine":3,"endCharacter":4}})"},
      {R"({"kind": "relationship", "document": "d", "sourceQualifiedName": "A", "relationshipKind": "specializes", "ordinal": 7, "sourceDomain": "library"})",
       R"({"kind":"relationship","document":"d","sourceQualifiedName":"A","relationshipKind":"specializes","ordinal":7,"sourceDomain":"library"})"},
  };
  for (const RoundTrip& trip : trips) {
    const auto read = read_diagram_reference_choice(ordered_json::parse(trip.read));
    ASSERT_TRUE(std::holds_alternative<DiagramReferenceChoice>(read)) << trip.read << ": " << failure_of(read);
    const ordered_json written = write_diagram_reference_choice(std::get<DiagramReferenceChoice>(read));
    EXPECT_EQ(written.dump(), trip.written);
    // Reads the tree that was just written, so the writer's output must itself be acceptable input
    // and give an equal value.
    const auto again = read_diagram_reference_choice(written);
    ASSERT_TRUE(std::holds_alternative<DiagramReferenceChoice>(again));
    EXPECT_EQ(std::get<DiagramReferenceChoice>(again), std::get<DiagramReferenceChoice>(read));
  }
  // A selection and every view kind go back and forth unchanged.
  for (int kind = 0; kind < 8; ++kind) {
    // The cast relies on the enumerators running from 0 to 7 without gaps. A kind added after the
    // last one is not covered until the loop's bound is raised.
    const DiagramSelection selection{static_cast<DiagramViewKind>(kind), ToolingElementIdReference{"e", "workspace"}};
    const ordered_json written = write_diagram_selection(selection);
    const auto read = read_diagram_selection(written);
    ASSERT_TRUE(std::holds_alternative<DiagramSelection>(read)) << written.dump();
    EXPECT_EQ(std::get<DiagramSelection>(read), selection);
  }
  // The round trip alone would pass if reader and writer shared a wrong spelling, so one selection
  // is also compared with its literal text.
  EXPECT_EQ(write_diagram_selection({DiagramViewKind::StateTransitionView, ToolingElementIdReference{"e", "w"}}).dump(),
            R"({"kind":"state-transition-view","reference":{"kind":"tooling-element-id","elementId":"e","sourceDomain":"w"}})");
}

TEST(CustomRecords, ResultWritersKeepTheirKeysAndNumbersExact) {
  // 2^53 + 1 is the first whole number a double cannot hold. A writer that went through one would
  // print 9007199254740992 and not the 9007199254740993 expected below.
  const std::uint64_t big = (std::uint64_t{1} << 53) + 1;
  EXPECT_EQ(write_draw_result({"d", "v", big, "<svg/>"}).dump(),
            R"({"modelDigest":"d","viewHandle":"v","presentationRevision":9007199254740993,"svg":"<svg/>","engine":"native"})");
  // The layout is embedded as JSON, not as a quoted string. Its members keep their order, and -0.0
  // keeps both its sign and its decimal point.
  EXPECT_EQ(write_layout_result({"d", "v", 1, common::parse_json_value(R"({"z":1,"a":null,"n":[-1,2.5,-0.0]})").value()})
                .dump(),
            R"({"modelDigest":"d","viewHandle":"v","presentationRevision":1,"layout":{"z":1,"a":null,"n":[-1,2.5,-0.0]},)"
            R"("engine":"native"})");
  // The argument is a set of bits: 6 is 2 + 4 and gives UnsupportedSyntax and NonConverged, while
  // 7 adds bit 1, ParseRecovery, which is listed first.
  EXPECT_EQ(write_semantic_result_status(list_enabled_flags3(6)).dump(),
            R"({"available":true,"obstacles":["UnsupportedSyntax","NonConverged"],"predates_source":false})");
  EXPECT_EQ(write_semantic_result_status(list_enabled_flags3(7)).dump(),
            R"({"available":true,"obstacles":["ParseRecovery","UnsupportedSyntax","NonConverged"],"predates_source":false})");
  // 8 sets only a bit that has no name, and it is dropped without any trace in the output.
  EXPECT_EQ(write_semantic_result_status(list_enabled_flags3(8)).dump(),
            R"({"available":true,"obstacles":[],"predates_source":false})");
  // The obstacle list is empty here too, so only available tells this status from one without
  // obstacles.
  EXPECT_EQ(write_semantic_result_status(unavailable_semantic_status()).dump(),
            R"({"available":false,"obstacles":[],"predates_source":false})");

  // Durations: the largest u64 is written, one more is the writer's failure.
  DiagramResult diagram{"d", list_enabled_flags3(0), R"({"a":1})", std::numeric_limits<std::uint64_t>::max()};
  auto written = write_diagram_result(diagram);
  ASSERT_TRUE(std::holds_alternative<ordered_json>(written));
  // productJson is a string containing JSON, hence the escaped quotes; a client has to parse it a
  // second time.
  EXPECT_EQ(std::get<ordered_json>(written).dump(),
            R"({"modelDigest":"d","semanticStatus":{"available":true,"obstacles":[],"predates_source":false},"productJson":"{\"a\":1}","durationUs":18446744073709551615})");
  // The field is wider than 64 bits, so this makes 2^64. In a u64 it would wrap to 0 and be
  // written without complaint.
  diagram.duration_us += 1;
  ASSERT_TRUE(std::holds_alternative<WriteError>(write_diagram_result(diagram)));
  EXPECT_EQ(std::get<WriteError>(write_diagram_result(diagram)).message, "number out of range");

  GenerateResult generate{"d", list_enabled_flags3(0), "sha256:0", {{"a.txt", "abc"}, {"empty", ""}}, {}};
  generate.timings.compilation_cache_hits = big;
  const auto text = write_generate_result(generate);
  ASSERT_TRUE(std::holds_alternative<std::string>(text));
  // Artifact content is written as an array of byte values, "abc" as [97,98,99], and an empty
  // artifact as an empty array. This writer returns finished text, where the diagram's returns a
  // tree.
  EXPECT_EQ(std::get<std::string>(text),
            R"({"modelDigest":"d","semanticStatus":{"available":true,"obstacles":[],"predates_source":false},"generatorDigest":"sha256:0",)"
            R"("artifacts":[{"path":"a.txt","content":[97,98,99]},{"path":"empty","content":[]}],)"
            R"("timings":{"modulePrepareMs":0,"guestExecutionUs":0,"preparedReused":false,"compilationCacheEnabled":false,)"
            R"("compilationCacheHits":9007199254740993,"compilationCacheMisses":0,"compilationCacheError":null}})");
  // The conversion to WideDuration has to come before the addition; adding 1 to the u64 first
  // would wrap to 0 and leave nothing to refuse.
  generate.timings.guest_execution_us = WideDuration{std::numeric_limits<std::uint64_t>::max()} + 1;
  EXPECT_TRUE(std::holds_alternative<WriteError>(write_generate_result(generate)));

  DiagramViewChoice view{"h", DiagramViewKind::GridView, QualifiedNameReference{"d", "P::V", "workspace"}, "V",
                         std::nullopt, {"file:///w/a.sysml", {1, 2, 3, 4}}};
  // The absent namespace is written as null and its key stays, unlike a search item's container,
  // which disappears when empty.
  EXPECT_EQ(write_diagram_view_choice(view).dump(),
            R"({"handle":"h","kind":"grid-view","reference":{"kind":"qualified-name","document":"d","qualifiedName":"P::V","sourceDomain":"workspace"},)"
            R"("name":"V","namespace":null,"source":{"uri":"file:///w/a.sysml","range":{"startLine":1,"startCharacter":2,"endLine":3,"endCharacter":4}}})");
  const auto superseded = write_diagram_presentation_result(PresentationSuperseded{});
  EXPECT_EQ(std::get<ordered_json>(superseded).dump(), R"({"state":"superseded"})");
  // Only the state version and the selection are set, to show that a ready result writes its
  // remaining fields even when they are empty or zero. The version is a string, "12", not a
  // number.
  PresentationReady ready;
  ready.semantic_state_version = "12";
  ready.selection = {DiagramViewKind::GeneralView, ToolingElementIdReference{"e", "w"}};
  const auto ready_json = write_diagram_presentation_result(ready);
  EXPECT_EQ(std::get<ordered_json>(ready_json).dump(),
            R"({"state":"ready","semanticStateVersion":"12","modelDigest":"","views":[],"selectedHandle":"",)"
            R"("selection":{"kind":"general-view","reference":{"kind":"tooling-element-id","elementId":"e","sourceDomain":"w"}},)"
            R"("productJson":"","expanded":[],"durationUs":0})");
  EXPECT_EQ(std::get<ordered_json>(write_diagram_presentation_result(PresentationUnavailable{"closed"})).dump(),
            R"({"state":"unavailable","message":"closed"})");
  // A source in this result carries a uri alone, without the range that a diagram view choice has.
  EXPECT_EQ(write_state_transition_views_result({"d", {{"h", "s", "n", {"m", "M"}, {"file:///a"}}}}).dump(),
            R"({"modelDigest":"d","views":[{"handle":"h","semanticId":"s","name":"n","exposedMachine":{"semanticId":"m","label":"M"},"source":{"uri":"file:///a"}}]})");
}

// Clients can tell a key that is absent from one that is null, so these checks fix which empty
// fields are dropped, which are written as null and which appear as empty lists.
TEST(CustomRecords, InspectorStatisticsAndSearchRecordsLeaveOutWhatTheySkip) {
  SysmlFeatureInspectorResultDto empty;
  empty.source_uri = "file:///w/a.sysml";
  empty.requested_position = {2, 5};
  // With nothing selected, the optional sections have no keys at all, while selection and
  // referenced still appear in their neutral forms, "other" and "none".
  EXPECT_EQ(write_feature_inspector_result(empty).dump(),
            R"({"version":3,"sourceUri":"file:///w/a.sysml","requestedPosition":{"line":2,"character":5},)"
            R"("semanticStatus":{"available":false,"obstacles":[],"predates_source":false},"selection":{"kind":"other"},)"
            R"("referenced":{"status":"none"}})");
  for (const SysmlFeatureInspectorReferenceDto& bare :
       {SysmlFeatureInspectorReferenceDto{ReferenceUnresolved{}}, SysmlFeatureInspectorReferenceDto{ReferenceIncomplete{}},
        SysmlFeatureInspectorReferenceDto{ReferenceUnsupported{}}}) {
    // size() counts an object's members, so 1 means that the status stands alone.
    EXPECT_EQ(write_inspector_reference(bare).size(), 1U);
  }
  // An ambiguous reference keeps its candidates key even when the list is empty, so a reader can
  // rely on it for this status.
  EXPECT_EQ(write_inspector_reference(ReferenceAmbiguous{}).dump(), R"({"status":"ambiguous","candidates":[]})");
  EXPECT_EQ(write_inspector_resolution({}).dump(), R"({"status":"notApplicable","targets":[]})");
  // The value is held as text but written as the JSON it spells: "1.5" becomes a number here, and
  // "null" becomes null in the next check. The unit key appears only when there is a unit.
  EXPECT_EQ(write_inspector_evaluation(EvaluationLiteral{{"1.5", std::nullopt}}).dump(), R"({"state":"literal","value":1.5})");
  EXPECT_EQ(write_inspector_evaluation(EvaluationEvaluated{{"null", "kg"}}).dump(),
            R"({"state":"evaluated","value":null,"unit":"kg"})");
  // A failed verdict must be written out; false is a result here and not an empty field to skip.
  EXPECT_EQ(write_inspector_analysis(AnalysisVerdict{false}).dump(), R"({"state":"verdict","passed":false})");

  SysmlFeatureInspectorElementDto element;
  element.id = "i";
  element.type = "PartUsage";
  element.role = "usage";
  const ordered_json written = write_inspector_element(element);
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // The vector comparison checks order as well as presence, since ordered_json iterates in
  // insertion order. Only id, type and role were set, so the other keys are there even without a
  // value.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "qualifiedName", "type", "role", "declaration", "uri", "range",
                                            "modifiers", "evaluation", "analysis", "typing", "effectiveTyping",
                                            "specialization", "subsetting", "redefinition", "inheritedFeatures",
                                            "metadata", "incomingRelationships", "outgoingRelationships"}));

  SysmlServerStatsDto stats;
  // 2^60 + 3 is far beyond what a double holds exactly; the final 3 would be lost on the way
  // through one.
  stats.uptime = (std::uint64_t{1} << 60) + 3;
  stats.analysis.state = SysmlAnalysisState::FailedRetained;
  EXPECT_EQ(write_server_stats(stats).dump(),
            R"({"uptime":1152921504606846979,"memory":{"rss":0},"caches":{"documents":0,"symbolTables":0,"semanticTokens":0},)"
            R"("analysis":{"state":"failedRetained","activeJobs":0,"pendingJobs":0,"failure":null}})");
  // The container is left empty and the score is negative, to show that the key is skipped and the
  // sign kept. The empty braces give a range of zeros, which is written in full.
  SysmlLibrarySearchItemDto item{"Real", "AttributeDefinition", std::nullopt, "file:///l.sysml", {}, -4, "std", "p"};
  EXPECT_EQ(write_library_search_item(item).dump(),
            R"({"name":"Real","kind":"AttributeDefinition","uri":"file:///l.sysml","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"score":-4,"source":"std","path":"p"})");
  item.container = "ScalarValues";
  // Once set, container takes its place between kind and uri; searching for the three keys
  // together checks the position, not just the presence.
  EXPECT_NE(write_library_search_item(item).dump().find(R"("kind":"AttributeDefinition","container":"ScalarValues","uri")"),
            std::string::npos);
  // A search without hits still writes its list and both totals, so a client need not test for
  // missing keys.
  EXPECT_EQ(write_library_search_result({}).dump(), R"({"sources":[],"symbolTotal":0,"total":0})");
}

}  // namespace
}  // namespace velmar::lsp_server::features
