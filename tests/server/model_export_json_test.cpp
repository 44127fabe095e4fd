// The JSON form of the model export on hand-made records: the objects
// against golden files, the enumerations out of their tables, the value
// forms, the text form, and the streamed document against the whole tree.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "velmar/server/model_export.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::server {
namespace {

namespace fs = std::filesystem;
namespace pm = sysml_resolution::model;
using sysml_resolution::evaluate::EvaluatedValue;

// Ordinals 1 to 99 have identities and qualified names, document 1 a URI,
// name ids 1 to 50 texts; everything else names nothing.
class StubLookups final : public ProjectionLookups {
 public:
  // Ordinals 0 and 100 and up give nullopt. The fixtures lean on both edges: 0 stands for a
  // reference to nothing, 100 and 500 for ordinals without a token.
  std::optional<std::string> identity(std::uint32_t ordinal) const override {
    if (ordinal == 0 || ordinal > 99) return std::nullopt;
    return "id" + std::to_string(ordinal);
  }
  // The range is the same as for identity, so an ordinal outside it loses its token and its
  // qualified name together.
  std::optional<std::string> qualified_name(std::uint32_t ordinal) const override {
    if (ordinal == 0 || ordinal > 99) return std::nullopt;
    return "P::e" + std::to_string(ordinal);
  }
  // at() defaults to document 1, so a location built with any other handle, such as 4 or 2 below,
  // exercises the form without a URI.
  std::optional<std::string> document_uri(std::uint32_t handle) const override {
    if (handle != 1) return std::nullopt;
    return std::string("file:///m.sysml");
  }
  // The limit here is 50, not 99: documentation entries with ids 60 and 77 reach the case of an id
  // without text.
  std::optional<std::string> name_text(std::uint32_t id) const override {
    if (id == 0 || id > 50) return std::nullopt;
    return "text" + std::to_string(id);
  }
};

// The golden file's bytes; with UPDATE_GOLDEN_FILES set, `actual` is
// written there first (to renew the files after a deliberate change).
void expect_golden(const std::string& actual, const std::string& name) {
  const fs::path path = fs::path(VELMAR_SOURCE_DIR) / "tests/server/golden/model_export" / name;
  // A variable that is set but empty counts as unset. In a renewing run the comparison below reads
  // back what was just written, so a pass then says nothing about the output; the changed files
  // have to be read by eye.
  if (const char* write = std::getenv("UPDATE_GOLDEN_FILES"); write != nullptr && *write != '\0') {
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
    // before the file is opened again. Binary mode keeps line ends untranslated, here and in the
    // read.
    std::ofstream(path, std::ios::binary) << actual;
  }
  // A file that cannot be opened reads as an empty string, so an absent golden file shows up as a
  // failed comparison with the full output in the message.
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(actual, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())) << name;
}

EvaluatedValue integer(std::int64_t v) {
  EvaluatedValue value;
  value.kind = EvaluatedValue::Kind::Integer;
  value.integer = v;
  return value;
}
EvaluatedValue real(double v) {
  EvaluatedValue value;
  value.kind = EvaluatedValue::Kind::Real;
  value.real = v;
  return value;
}
// A quantity is an ordinary number with a non-empty unit list; kind and number stay as the caller
// set them. The order of the units matters, since the first one ends up innermost in the JSON.
EvaluatedValue quantity(EvaluatedValue magnitude, std::vector<std::string> units) {
  magnitude.units = std::move(units);
  return magnitude;
}

// Start and end share one line: at(4, 9, 14) gives {1, 4, 9, 4, 14}.
pm::ProjectedLocation at(std::uint32_t line, std::uint32_t from, std::uint32_t to, std::uint32_t document = 1) {
  return {document, line, from, line, to};
}

// Code 0 goes with a real target. The fixtures for other outcomes are written out by hand with a
// non-zero code and target 0, such as {2, 0, {}}.
pm::ProjectedReference resolved(std::uint32_t target) { return {0, target, {}}; }

// An element that fills every key with something other than its default.
pm::ElementProjectionRecord full_element() {
  pm::ElementProjectionRecord r;
  r.ordinal = 7;
  r.source_kind = 2;
  // Looked up by name, so the fixture does not depend on the number behind the metaclass.
  r.metaclass = sysml_source::kind_from_name("PartUsage");
  r.name = "wheel";
  r.short_name = "w";
  r.effective_name = "wheel";
  r.effective_qualified_name = "P::Car::wheel";
  r.owner = 3;
  r.location = at(4, 9, 14);
  r.membership_kind = 1;
  r.role = 1;
  r.role_detail = 1;
  r.visibility = 2;
  r.provenance = 0;
  // 16 is still a known code here, while CodesOutsideTheirTablesAndDefaults uses 17 as one beyond
  // the table.
  r.modifiers = {0, 5, 15, 16};
  // The connector test sets the two flags the other way round, so the two golden files together
  // cover both values of each.
  r.multiplicity = pm::ProjectedMultiplicity{{1, -2}, {0, 0}, true, false};
  r.multiplicity_range = 8;
  r.multiplicity_lower = 9;
  // Ordinal 0 names nothing, in contrast to 8 and 9 just above, so both forms of an element
  // reference are in the golden file.
  r.multiplicity_upper = 0;
  r.exposure_namespace = 1;
  r.exposure_recursive = true;
  r.exposure_filtered = false;
  r.trigger_kind = 1;
  r.direction = 2;
  r.evaluation = {2, 0, quantity(integer(42), {"kg"})};
  pm::ContextualEvaluationEntry entry;
  entry.outcome = 3;
  entry.value = real(1.5);
  entry.element = 7;
  entry.authored_element = 10;
  entry.effective_element = 11;
  r.contextual_evaluations = {entry};
  r.analysis = {10, 0, true, {}};
  // The three entries run through the form codes 0 to 2. The last one has text id 77, above the
  // stub's limit of 50, so a known form meets an unknown text.
  r.documentation = {{0, 1}, {1, 2}, {2, 77}};
  r.typing = {1, {12}, {}};
  r.specialization = {2, {13}, {14, 15}};
  r.subsetting = {3, {}, {}};
  // 16 has an identity and 100 has none, which covers a list where one entry can be named and the
  // next cannot.
  r.redefinition = {4, {}, {16, 100}};
  r.effective_types = {{12, false}, {17, true}};
  r.metadata = {18};
  r.incoming = {{"featureTyping", false, 19}};
  r.outgoing = {{"subsetting", true, 20}};
  r.conjugated = true;
  r.expression.outcome = 1;
  r.expression.typing = 1;
  r.expression.typing_elements = {21};
  // Position 0 has to be set explicitly: an expression left at its defaults writes a null root, as
  // the placeholder check in ExpressionWithEveryNodeKind shows.
  r.expression.root = 0;
  pm::ProjectedExpressionNode literal;
  literal.kind = 3;
  literal.value = integer(4);
  literal.location = at(4, 20, 21);
  r.expression.nodes = {literal};
  pm::MetadataAnnotationEntry annotation;
  annotation.form = 0;
  annotation.definition = resolved(22);
  annotation.location = at(3, 2, 6);
  r.metadata_annotations = {annotation};
  return r;
}

TEST(ModelExportJson, ElementWithEveryKey) {
  const StubLookups lookups;
  // The dump ends at its closing brace; the newline is added so that the golden file ends in one.
  expect_golden(dump_element_object(lookups, full_element()) + "\n", "element_full.json");
}

// Codes outside their tables write null; a record at its defaults writes
// the empty forms and the placeholder expression.
TEST(ModelExportJson, CodesOutsideTheirTablesAndDefaults) {
  const StubLookups lookups;
  pm::ElementProjectionRecord r;
  r.ordinal = 500;  // no identity
  r.source_kind = 9;
  r.metaclass = 255;
  r.location = at(0, 0, 1, 4);
  r.membership_kind = 4;
  // Role 0 is a known role with details 0 to 2 (entry, do, exit), so it is the detail of 3 that
  // falls outside the table here, not the role.
  r.role = 0;
  r.role_detail = 3;
  r.visibility = 3;
  r.provenance = 2;
  r.modifiers = {17};
  r.exposure_namespace = 0;
  r.trigger_kind = 3;
  r.direction = 3;
  r.evaluation = {7, 9, {}};
  // 11 is the highest analysis status with a name in ContextualEvaluationsAndAnalyses, so 12 is
  // the first one past it.
  r.analysis = {12, 0, false, {}};
  // Both halves are out of range: form 3 follows the known 0 to 2, and text id 60 is above 50.
  r.documentation = {{3, 60}};
  r.typing.outcome = 6;
  r.expression.outcome = 3;
  r.expression.typing = 9;
  expect_golden(dump_element_object(lookups, r) + "\n", "element_out_of_table.json");
}

TEST(ModelExportJson, MembershipRoles) {
  const StubLookups lookups;
  struct Case {
    std::uint8_t role;
    std::uint8_t detail;
    std::string text;
  };
  // The detail picks the word within roles 0 and 1: {0, 1} is "do" and {1, 1} is "requirement". 14
  // is still a known role and 15 is already null, which pins the end of the table.
  const Case cases[] = {{0, 0, "\"entry\""},      {0, 1, "\"do\""},          {0, 2, "\"exit\""},
                        {1, 0, "\"assumption\""}, {1, 1, "\"requirement\""}, {2, 0, "\"subject\""},
                        {9, 0, "\"transition-trigger-action\""},             {14, 0, "\"result-expression\""},
                        {255, 0, "null"},         {15, 0, "null"}};
  for (const Case& c : cases) {
    pm::ElementProjectionRecord r;
    r.role = c.role;
    r.role_detail = c.detail;
    const std::string text = dump_element_object(lookups, r);
    // The search text includes the following key, so it fixes the end of the role value, the order
    // of the two keys and their depth of four spaces. It also relies on an untouched record having
    // public visibility.
    EXPECT_NE(text.find("\"role\": " + c.text + ",\n    \"visibility\": \"public\""), std::string::npos)
        << int(c.role) << "/" << int(c.detail) << "\n"
        << text;
  }
}

TEST(ModelExportJson, Values) {
  struct Case {
    EvaluatedValue value;
    std::string json;
  };
  EvaluatedValue text;
  text.kind = EvaluatedValue::Kind::String;
  // The quote must be escaped, and the byte 0xff, which is not valid UTF-8, must come out as the
  // replacement character U+FFFD, the bytes EF BF BD.
  text.text = "a\"b\xff";
  // Only the flag is set. That this value writes true shows that Boolean is the kind of a default
  // EvaluatedValue.
  EvaluatedValue flag;
  flag.boolean = true;
  // The two integer limits would lose digits if they went through a double: the maximum would
  // round up to 9223372036854775808. JSON has no infinity or NaN, so those write null, and inside
  // a quantity only the magnitude turns null while the unit stays. With units {"m", "s"} the
  // object for m becomes the magnitude of the object for s.
  const Case cases[] = {
      {integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {integer(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {real(0.25), "0.25"},
      {real(std::numeric_limits<double>::infinity()), "null"},
      {real(-std::numeric_limits<double>::infinity()), "null"},
      {real(std::nan("")), "null"},
      {flag, "true"},
      {text, "\"a\\\"b\xEF\xBF\xBD\""},
      {quantity(real(std::numeric_limits<double>::infinity()), {"m"}), "{\"magnitude\":null,\"unit\":\"m\"}"},
      {quantity(integer(3), {"m", "s"}), "{\"magnitude\":{\"magnitude\":3,\"unit\":\"m\"},\"unit\":\"s\"}"},
  };
  // Values are expected in compact form without spaces or line breaks, unlike the indented object
  // dumps.
  for (const Case& c : cases) EXPECT_EQ(dump_value(c.value), c.json);
}

TEST(ModelExportJson, ExpressionWithEveryNodeKind) {
  const StubLookups lookups;
  pm::ProjectedExpression e;
  e.outcome = 2;
  e.typing = 3;
  e.typing_elements = {};
  // The column differs for each node, so nodes that were swapped or dropped show in the golden
  // file by their locations.
  const auto node = [](std::uint8_t kind, std::uint32_t column) {
    pm::ProjectedExpressionNode n;
    n.kind = kind;
    n.location = at(1, column, column + 1);
    return n;
  };
  auto invocation = node(0, 0);
  invocation.number = 4;
  invocation.positions = {1, 2};
  auto sequence = node(1, 1);
  sequence.positions = {};
  auto cast = node(2, 2);
  cast.number = 5;
  cast.metaclass = 6;
  auto literal = node(3, 3);
  // An infinite literal checks that the null form of a value also holds inside an expression node.
  literal.value = real(std::numeric_limits<double>::infinity());
  auto reference = node(4, 4);
  reference.authored = "a::b";
  // Two nodes of kind 4 differ in their target: 0 names nothing and leaves only the authored text,
  // while 9 has an identity in the stub.
  reference.target = 0;
  auto resolved_reference = node(4, 5);
  resolved_reference.authored = "c";
  resolved_reference.target = 9;
  auto negation = node(5, 6);
  negation.op = 18;
  negation.positions = {3};
  auto subtraction = node(5, 7);
  subtraction.op = 9;
  subtraction.positions = {3, 4};
  // Operator code 20 lies outside the table, in contrast to 18 and 9 above; kind 7 further down
  // does the same for the node kinds.
  auto unknown_operator = node(5, 8);
  unknown_operator.op = 20;
  auto group = node(6, 9);
  group.positions = {7, 8};
  auto unknown_kind = node(7, 10);
  // The order here gives the nodes their positions, from invocation at 0 to unknown_kind at 10.
  // The positions set above count on it: {3, 4} falls on literal and reference, {7, 8} on
  // subtraction and unknown_operator. A node inserted in the middle shifts them.
  e.nodes = {invocation, sequence, cast, literal, reference, resolved_reference, negation, subtraction,
             unknown_operator, group, unknown_kind};
  expect_golden(dump_expression_object(lookups, e) + "\n", "expression_nodes.json");

  // The placeholder of an element without an expression, and the typings.
  EXPECT_EQ(dump_expression_object(lookups, {}),
            "{\n  \"outcome\": \"not-applicable\",\n  \"result_typing\": {\n    \"status\": \"not-applicable\"\n  },\n"
            "  \"root\": null,\n  \"nodes\": []\n}");
  pm::ProjectedExpression typed;
  typed.outcome = 1;
  typed.typing = 1;
  // Ordinal 0 has no identity. The expected text keeps its entry as an object with two nulls, so
  // the list holds its length and order.
  typed.typing_elements = {3, 0};
  typed.root = 0;
  EXPECT_NE(dump_expression_object(lookups, typed)
                .find("\"types\": [\n      {\n        \"token\": \"id3\",\n        \"qualified_name\": \"P::e3\"\n"
                      "      },\n      {\n        \"token\": null,\n        \"qualified_name\": null\n      }\n    ]"),
            std::string::npos);
}

TEST(ModelExportJson, ContextualEvaluationsAndAnalyses) {
  const StubLookups lookups;
  pm::ContextualEvaluationEntry unbound;
  unbound.outcome = 4;
  // 99 is the last ordinal with an identity, and 0 has neither an identity nor a text, so the
  // second pair covers an input that can only be named in part.
  unbound.unbound_inputs = {{3, 12}, {99, 0}};
  unbound.element = 5;
  unbound.authored_element = 6;
  unbound.effective_element = 0;
  pm::ContextualEvaluationEntry failed;
  failed.outcome = 7;
  failed.reason = 1;
  failed.element = 5;
  pm::ContextualEvaluationEntry unresolved;
  unresolved.outcome = 8;
  unresolved.element = 5;
  pm::ContextualEvaluationEntry ambiguous;
  ambiguous.outcome = 9;
  ambiguous.candidates = {1, 2};
  ambiguous.element = 5;
  pm::ElementProjectionRecord r;
  r.ordinal = 5;
  r.contextual_evaluations = {unbound, failed, unresolved, ambiguous};
  std::string written;
  // Each entry is dumped on its own at depth zero and the results are joined, so one golden file
  // holds all four outcomes.
  for (const auto& entry : r.contextual_evaluations) written += dump_contextual_evaluation(lookups, entry) + "\n";
  expect_golden(written, "contextual_evaluations.json");

  struct Case {
    pm::ProjectedAnalysis analysis;
    std::string json;
  };
  // Statuses 8 to 11 have names of their own, and only 10 writes passed and only 11 writes a
  // value. The codes 0, 5 and 7 all become "unsettled" with a reason. The second number counts for
  // 7 alone: {7, 3} takes its reason from the 3, while {5, 3} stays "cyclic".
  const Case cases[] = {
      {{8, 0, false, {}}, "{\n  \"status\": \"not-applicable\"\n}"},
      {{9, 0, false, {}}, "{\n  \"status\": \"not-run\"\n}"},
      {{10, 0, false, {}}, "{\n  \"status\": \"verdict\",\n  \"passed\": false\n}"},
      {{11, 0, false, real(2.5)}, "{\n  \"status\": \"computed\",\n  \"value\": 2.5\n}"},
      {{0, 0, false, {}}, "{\n  \"status\": \"unsettled\",\n  \"reason\": \"not-applicable\"\n}"},
      {{5, 3, false, {}}, "{\n  \"status\": \"unsettled\",\n  \"reason\": \"cyclic\"\n}"},
      {{7, 3, false, {}}, "{\n  \"status\": \"unsettled\",\n  \"reason\": \"unsupported-unit-operation\"\n}"},
  };
  for (const Case& c : cases) {
    pm::ElementProjectionRecord element_record;
    element_record.analysis = c.analysis;
    const std::string text = dump_element_object(lookups, element_record);
    std::string expected = c.json;
    // As the element holds it, one level in.
    std::string indented;
    // The expected text is written at depth zero, so two spaces go in after each line break: a key
    // indented by two stands at four inside the element.
    for (const char ch : expected) {
      indented.push_back(ch);
      if (ch == '\n') indented += "  ";
    }
    // The following direction key is part of the search, so extra keys at the end of the analysis
    // object would fail the match.
    EXPECT_NE(text.find("\"analysis\": " + indented + ",\n  \"direction\""), std::string::npos) << text;
  }
}

TEST(ModelExportJson, ConnectorsAndMetadataAnnotations) {
  const StubLookups lookups;
  pm::ConnectorProjectionRecord connector;
  connector.ordinal = 30;
  connector.interface = true;
  connector.declared_type = {1, 0, {31, 32}};
  connector.location = at(9, 2, 12);
  pm::ConnectorEndRecord chain;
  chain.declaration = 33;
  chain.multiplicity = pm::ProjectedMultiplicity{{1, 0}, {2, 0}, false, true};
  // Kind 1 is given a root, a terminal and a path, kind 0 a single target. The path mixes two
  // resolved steps with one of code 3, so a chain that breaks partway is covered.
  chain.endpoint.kind = 1;
  chain.endpoint.root = resolved(34);
  chain.endpoint.terminal = {2, 0, {}};
  chain.endpoint.authored = "car.wheel.hub";
  chain.endpoint.path = {resolved(34), resolved(35), {3, 0, {}}};
  pm::ConnectorEndRecord feature;
  feature.endpoint.kind = 0;
  feature.endpoint.target = resolved(36);
  pm::ConnectorEndRecord unconnected;
  unconnected.declaration = 0;
  pm::ConnectorEndRecord empty_chain;
  // A chain with all its other fields at their defaults, which covers an empty path and empty
  // authored text.
  empty_chain.endpoint.kind = 1;
  pm::ConnectorEndRecord unknown;
  unknown.endpoint.kind = 3;
  // The target is filled although kind 3 is unknown, so the golden file shows what an unknown kind
  // does with it.
  unknown.endpoint.target = {4, 0, {}};
  connector.ends = {chain, feature, unconnected, empty_chain, unknown};
  pm::ConnectorProjectionRecord bare;
  bare.ordinal = 37;
  bare.declared_type = {1, 0, {}};
  // The stub has no URI for document 2, so this connector covers a location without one, along
  // with a connector that has no ends.
  bare.location = at(10, 0, 1, 2);
  expect_golden(dump_connector_object(lookups, connector) + "\n" + dump_connector_object(lookups, bare) + "\n",
                "connectors.json");

  pm::MetadataAnnotationEntry annotation;
  annotation.form = 1;
  annotation.definition = resolved(40);
  annotation.about = {resolved(41), {2, 0, {}}};
  annotation.location = at(2, 4, 20);
  pm::MetadataBodyItem inner;
  inner.redefines = {2, 0, {}};
  inner.value.outcome = 1;
  inner.value.root = 0;
  pm::ProjectedExpressionNode literal;
  literal.kind = 3;
  literal.value = integer(3);
  literal.location = at(2, 30, 31);
  inner.value.nodes = {literal};
  pm::MetadataBodyItem outer;
  outer.redefines = resolved(42);
  // The same item twice, one level down, covers both the recursion into nested bodies and the
  // separator between siblings.
  outer.nested = {inner, inner};
  annotation.body = {outer};
  pm::MetadataAnnotationEntry usage;
  usage.form = 2;
  usage.definition = {4, 0, {}};
  pm::ElementProjectionRecord r;
  r.ordinal = 43;
  r.metadata = {44};
  r.metadata_annotations = {annotation, usage};
  const std::string text = dump_element_object(lookups, r);
  // Only the tail of the object is compared, from this key to the closing brace, so the golden
  // file is a fragment and not a JSON document. A key written after this one would land in it as
  // well.
  const std::size_t from = text.find("  \"metadata_annotations\"");
  // This has to stop the test: substr throws when it is given npos.
  ASSERT_NE(from, std::string::npos);
  expect_golden(text.substr(from) + "\n", "metadata_annotations.json");
}

TEST(ModelExportJson, TextForm) {
  // Errors, warnings and infos are the last three numbers, as the expected line "1 error(s), 2
  // warning(s), 4 info" shows; the leading 3 does not appear in it.
  workspace_engine::SummaryCounts counts{3, 1, 2, 4};
  pm::ModelProjectionSummary summary;
  summary.elements_total = 25;
  summary.elements_returned = 10;
  summary.elements_incomplete = 0;
  summary.standard_library_documents = 68;
  summary.library_documents = 2;
  summary.external_documents = 1;
  summary.has_evaluation = true;
  expect_golden(render_model_export_text(counts, summary, 3), "text_complete.txt");
  // 5 is 1 + 4, so the first and third obstacles are listed and the second is left out. The
  // summary is reused: the total of 25 and the library counts still come from above.
  summary.completeness_flags = 5;
  summary.has_evaluation = false;
  summary.elements_returned = 0;
  summary.elements_incomplete = 10;
  EXPECT_EQ(render_model_export_text(counts, summary, 0),
            "summary: 1 error(s), 2 warning(s), 4 info\n"
            "publication: incomplete (parse-recovery,non-converged), evaluation off\n"
            "elements: 0/25, incomplete: 10, connectors: 0 (projection schema v2)\n"
            "admitted libraries: standard 68 / library 2 / external 1\n");
}

TEST(ModelExportJson, ObstaclesInFlagOrder) {
  EXPECT_TRUE(completeness_obstacles(0).empty());
  // The flags are bits from lowest to highest: 7 is 1 + 2 + 4 and gives all three, 6 is 2 + 4 and
  // drops parse-recovery.
  EXPECT_EQ(completeness_obstacles(7),
            (std::vector<std::string_view>{"parse-recovery", "unsupported-syntax", "non-converged"}));
  EXPECT_EQ(completeness_obstacles(6), (std::vector<std::string_view>{"unsupported-syntax", "non-converged"}));
}

// The streamed document equals the whole tree pretty-printed, whatever the
// chunk size, with and without elements and connectors; a failing sink
// ends the export with its error.
TEST(ModelExportJson, StreamedEqualsTheWholeTree) {
  const StubLookups lookups;
  pm::ConnectorProjectionRecord connector;
  connector.ordinal = 30;
  connector.ends = {pm::ConnectorEndRecord{}};
  pm::ElementProjectionRecord odd;
  odd.ordinal = 2;
  // The line break needs an escape and the lone 0xc3 is a UTF-8 sequence cut short, so both
  // writers must treat awkward text alike.
  odd.name = "line\nfeed \xc3";
  struct Case {
    std::vector<pm::ElementProjectionRecord> elements;
    std::vector<pm::ConnectorProjectionRecord> connectors;
    std::uint8_t flags;
    std::optional<std::string> root;
  };
  // The cases vary which lists are empty, since brackets and commas are where a streamed list most
  // easily departs from a whole one. The root in the third case also ends in an invalid byte.
  const Case cases[] = {
      {{}, {}, 0, std::nullopt},
      {{full_element()}, {}, 1, "/w"},
      {{full_element(), odd, full_element()}, {connector, connector}, 7, "/w\xff"},
      {{}, {connector}, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    pm::ModelProjectionAnswer answer;
    answer.elements = c.elements;
    answer.connectors = c.connectors;
    answer.summary.completeness_flags = c.flags;
    // The total is kept 5 above the returned count, so a mix-up of the two would show.
    answer.summary.elements_total = c.elements.size() + 5;
    answer.summary.elements_returned = c.elements.size();
    answer.summary.elements_incomplete = 1;
    answer.summary.source_digest.fill(0xab);
    answer.summary.workspace_documents = 2;
    ModelExportHeader header;
    header.workspace_root = c.root;
    header.summary = {2, 1, 0, 3};
    const std::string tree = render_model_export_tree(lookups, header, answer);
    ASSERT_EQ(tree.back(), '\n');
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20}) {
      std::string streamed;
      std::size_t pieces = 0;
      // The walk hands over the elements first, then fills the connectors, and returns the summary
      // last, so the final counts reach the exporter only after the elements have gone through.
      const auto walk = [&](const std::function<void(pm::ElementProjectionRecord&&)>& sink,
                            std::vector<pm::ConnectorProjectionRecord>& connectors) {
        // The loop copies each record because the sink takes it by rvalue; moving out of
        // c.elements itself would leave nothing sound for the next chunk size.
        for (pm::ElementProjectionRecord record : c.elements) sink(std::move(record));
        connectors = c.connectors;
        return answer.summary;
      };
      const auto sink = [&](std::string_view text) -> common::Result<void, std::string> {
        streamed += text;
        ++pieces;
        return {};
      };
      pm::ModelProjectionSummary envelope = answer.summary;
      // The counts are zeroed in the envelope passed in up front. The output can then equal the
      // tree only if the counts are taken from the summary that the walk returns.
      envelope.elements_total = envelope.elements_returned = envelope.elements_incomplete = 0;
      ASSERT_TRUE(stream_model_export(lookups, header, envelope, walk, sink, chunk));
      EXPECT_EQ(streamed, tree) << "chunk " << chunk;
      // With a chunk size of 1 there must be more pieces than elements, which shows that the text
      // leaves in parts and is not held back to the end.
      if (chunk == 1 && !c.elements.empty()) {
        EXPECT_GT(pieces, c.elements.size());
      }
    }
    const auto walk = [&](const std::function<void(pm::ElementProjectionRecord&&)>& sink,
                          std::vector<pm::ConnectorProjectionRecord>&) {
      // The record sink returns void, so the walk gets no result telling it that writing failed
      // and goes on through its elements; the exporter has to keep the error until it returns.
      for (pm::ElementProjectionRecord record : c.elements) sink(std::move(record));
      return answer.summary;
    };
    // Returning a string makes the Result an error, whereas the accepting sink above returns an
    // empty one for success.
    const auto refusing = [](std::string_view) -> common::Result<void, std::string> { return std::string("full"); };
    const auto failed = stream_model_export(lookups, header, answer.summary, walk, refusing, 1);
    // The result must be known to be a failure before error() is read, hence an assertion that
    // ends the test.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "full");
  }
}

}  // namespace
}  // namespace velmar::server
