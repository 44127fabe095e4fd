// The diagram product format end to end: golden products of every view
// kind written in both forms, read and written again byte for byte, the
// indented form checked against an independent JSON library's layout, the
// member orders checked by an independent reader, and diagram-dump run as
// a user runs it.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "../support/stack_thread.hpp"
#include "../support/temp_dir.hpp"
#include "product_samples.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/write.hpp"

namespace {

using namespace velmar::diagram;
using velmar::diagram::testing::generated_product;
using velmar::diagram::testing::sample_name;
using velmar::diagram::testing::sample_product;

// The golden tests loop over this list, and GoldensCoverTheFormatInWrittenOrder expects eight
// different kinds from it. A new view kind needs an entry here, a sample, its two golden files and
// a new count there.
constexpr DiagramViewKind kAllKinds[] = {
    DiagramViewKind::GeneralView,  DiagramViewKind::InterconnectionView, DiagramViewKind::ActionFlowView,
    DiagramViewKind::StateTransitionView, DiagramViewKind::SequenceView, DiagramViewKind::BrowserView,
    DiagramViewKind::GridView,     DiagramViewKind::GeometryView};

// With VELMAR_UPDATE_GOLDEN set, the goldens are also written here, so an update changes the files
// in the source tree themselves.
std::filesystem::path golden_dir() { return std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/diagram/golden"; }

// A file that cannot be opened gives an empty string and no error, so a caller that depends on the
// file has to check for that. Binary mode keeps newlines as they are for the byte comparisons.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Adds the final newline that the indented goldens and the tool's output end in; the writer gives
// none. A failed write is recorded with EXPECT_TRUE, since the ASSERT macros need a function
// returning void, and yields an empty string.
std::string pretty(const DiagramProduct& product) {
  auto written = write_diagram_product_pretty(written_form(product));
  EXPECT_TRUE(written);
  return written ? *written + "\n" : std::string();
}

// No newline is added: the compact goldens end in their closing brace.
std::string compact(const DiagramProduct& product) {
  auto written = write_diagram_product_compact(written_form(product));
  EXPECT_TRUE(written);
  return written ? *written : std::string();
}

struct DumpRun {
  // No program exits with -1 as seen through WEXITSTATUS, so a run that ended in another way
  // cannot be taken for a 0 or a 2.
  int status = -1;
  std::string out;
  std::string err;
};

// Sends both streams to files in a directory of its own and copies them into strings before dir
// goes out of scope, so the result does not depend on the directory any more. mode is the tool's
// first argument, product or prepare.
DumpRun run_dump(const std::filesystem::path& file, std::string_view mode = "product") {
  velmar::testing::TempDir dir;
  const std::string command = std::string(DIAGRAM_DUMP) + " " + std::string(mode) + " '" + file.string() + "' > '" +
                              (dir.path() / "out").string() + "' 2> '" + (dir.path() / "err").string() + "'";
  const int raw = std::system(command.c_str());
  DumpRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(dir.path() / "out");
  run.err = read_file(dir.path() / "err");
  return run;
}

// `diagram-dump prepare`: every golden product prepares (one compact line);
// another schema version, and JSON nested past the reader's limit, exit 2
// with their texts.
TEST(ProductFormat, PrepareDumpOfProductsAndBadInput) {
  for (const DiagramViewKind kind : kAllKinds) {
    const DumpRun prepared = run_dump(golden_dir() / (std::string(sample_name(kind)) + ".json"), "prepare");
    EXPECT_EQ(prepared.status, 0) << sample_name(kind) << ": " << prepared.err;
    EXPECT_TRUE(prepared.out.starts_with("{\"title\":\"views::")) << prepared.out.substr(0, 80);
    // The first newline is also the last byte, so the output is one line. Empty output would pass
    // this as well, npos being equal to 0 - 1, but the check of the title has already failed then.
    EXPECT_EQ(prepared.out.find('\n'), prepared.out.size() - 1);
  }
  velmar::testing::TempDir dir;
  std::string general = read_file(golden_dir() / "general-view.compact.json");
  // Both texts are 18 bytes long, so nothing else moves. parse_diagram_product still reads version
  // 12, as a row of the product errors table shows; it is prepare that refuses it, with a message
  // of its own.
  general.replace(general.find("\"schemaVersion\":13"), 18, "\"schemaVersion\":12");
  std::ofstream(dir.path() / "v12.json", std::ios::binary) << general;
  // No envelope surrounds these arrays, so the bracket in column n opens level n and the fault
  // lies in column 128.
  std::ofstream(dir.path() / "deep.json", std::ios::binary) << std::string(128, '[') << std::string(128, ']');
  std::ofstream(dir.path() / "other.json", std::ios::binary) << R"({"nodes":[]})";
  // The second line starts with two blanks, so the g of grid, where a value should begin, is in
  // column 3.
  std::ofstream(dir.path() / "bytes.json", std::ios::binary) << "{\"view\":\n  grid}";
  // JSON that is no product is view data, prepared leniently.
  const DumpRun view_data = run_dump(dir.path() / "other.json", "prepare");
  EXPECT_EQ(view_data.status, 0) << view_data.err;
  // The input names no title, view or edges; prepare fills in all three.
  EXPECT_EQ(view_data.out, "{\"title\":\"SysML View\",\"view\":\"general-view\",\"nodes\":[],\"edges\":[]}\n");
  const std::pair<const char*, const char*> bad[] = {
      {"v12.json", "unsupported diagram product schema version 12; expected 13\n"},
      {"deep.json", "recursion limit exceeded at line 1 column 128\n"},
      {"bytes.json", "expected value at line 2 column 3\n"},
  };
  for (const auto& [file, text] : bad) {
    const DumpRun run = run_dump(dir.path() / file, "prepare");
    EXPECT_EQ(run.status, 2) << file;
    EXPECT_EQ(run.err, text) << file;
    EXPECT_EQ(run.out, "") << file;
  }
}

// Set VELMAR_UPDATE_GOLDEN=1 to write the goldens from the samples; review
// the difference before committing it.
TEST(ProductFormat, GoldenProductsRoundTripInBothForms) {
  // Being set is what counts: an empty value or a 0 turns the update on too.
  const bool update = std::getenv("VELMAR_UPDATE_GOLDEN") != nullptr;
  for (const DiagramViewKind kind : kAllKinds) {
    SCOPED_TRACE(sample_name(kind));
    const DiagramProduct sample = sample_product(kind);
    const std::filesystem::path indented_path = golden_dir() / (std::string(sample_name(kind)) + ".json");
    const std::filesystem::path compact_path = golden_dir() / (std::string(sample_name(kind)) + ".compact.json");
    // The checks below still run after an update, on the files just written. The goldens then
    // agree with the writer by construction, so such a run says little about a changed format; the
    // reading back and the independent layout are still tested.
    if (update) {
      std::ofstream(indented_path, std::ios::binary) << pretty(sample);
      std::ofstream(compact_path, std::ios::binary) << compact(sample);
    }
    const std::string indented = read_file(indented_path);
    const std::string compact_text = read_file(compact_path);
    // Stops at a missing or empty file, because size() - 2 below would wrap round to a huge
    // position and substr would throw.
    ASSERT_FALSE(indented.empty());
    EXPECT_EQ(indented.substr(indented.size() - 2), "}\n");
    EXPECT_EQ(compact_text.back(), '}');
    EXPECT_EQ(pretty(sample), indented);
    EXPECT_EQ(compact(sample), compact_text);
    // Each form is read and then written in both, so the output cannot depend on the form that was
    // read.
    for (const std::string* text : {&indented, &compact_text}) {
      auto read = parse_diagram_product(*text);
      ASSERT_TRUE(read) << read.error().to_string();
      EXPECT_EQ(*read, sample);
      EXPECT_EQ(pretty(*read), indented);
      EXPECT_EQ(compact(*read), compact_text);
      // The same text parsed first, as a client's product is, reads alike.
      auto value = read_diagram_product(*velmar::common::parse_json_value(*text));
      ASSERT_TRUE(value) << value.error().to_string();
      EXPECT_EQ(*value, sample);
    }
    // An independent library lays the same text out the same way.
    EXPECT_EQ(nlohmann::ordered_json::parse(compact_text).dump(2) + "\n", indented);
  }
}

// An end feature is marked by "isEnd", a usage drawn as a reference by
// "isReference", each written only where it is one, so a product without
// them reads and writes as before.
TEST(ProductFormat, EndsAndReferencesAreMarkedOnlyWhereTheyAreOnes) {
  // Pointers to members let one loop body set and read either flag.
  const std::pair<const char*, bool DiagramNode::*> marks[] = {{"isEnd", &DiagramNode::is_end},
                                                              {"isReference", &DiagramNode::is_reference}};
  for (const auto& [key, flag] : marks) {
    // A fresh sample for each mark, so the flag set for isEnd is gone when isReference is tested.
    DiagramProduct sample = sample_product(DiagramViewKind::GeneralView);
    ASSERT_FALSE(sample.projection.nodes.empty());
    EXPECT_EQ(pretty(sample).find(key), std::string::npos) << key;
    sample.projection.nodes.front().*flag = true;
    for (const std::string& text : {pretty(sample), compact(sample)}) {
      // A copy and not a reference: the parsed document is a temporary and is gone at the end of
      // this statement.
      const auto node = nlohmann::ordered_json::parse(text)["projection"]["nodes"][0];
      // value() gives false for an absent key, so a mark that was not written fails here like a
      // wrong one.
      EXPECT_EQ(node.value(key, false), true) << key;
      auto read = parse_diagram_product(text);
      ASSERT_TRUE(read) << read.error().to_string();
      EXPECT_EQ(*read, sample) << key;
    }
    // A written false reads as not marked.
    std::string written = compact(sample);
    const std::string marked = "\"" + std::string(key) + "\":true";
    written.replace(written.find(marked), marked.size(), "\"" + std::string(key) + "\":false");
    auto read = parse_diagram_product(written);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_FALSE(read->projection.nodes.front().*flag) << key;
  }
}

// What the goldens must hold, checked by an independent reader.
TEST(ProductFormat, GoldensCoverTheFormatInWrittenOrder) {
  // Each set gathers the different spellings met across the goldens, and the counts at the end
  // tell whether the variants are all there. Repeats change nothing.
  std::set<std::string> codes, typings, triggers, features, endpoints, orders, targets, reference_kinds, views;
  bool owner_null = false, owner_text = false, with_constraint = false, without_constraint = false;
  // requiredConstraintText is taken off before the comparison with this list, while isEnd and
  // isReference are not allowed for, so a golden node carrying either mark fails.
  const std::vector<std::string> node_order = {"reference",    "presentationKey", "metaclass",   "notationRole",
                                               "name",         "typing",          "owner",       "source",
                                               "compartments", "multiplicity",    "direction",   "conjugated",
                                               "stateSubaction", "successionGuard", "featureDirection"};
  const auto keys_of = [](const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
  };
  for (const DiagramViewKind kind : kAllKinds) {
    const auto product = nlohmann::ordered_json::parse(read_file(golden_dir() / (std::string(sample_name(kind)) + ".json")));
    EXPECT_EQ(keys_of(product), (std::vector<std::string>{"schemaVersion", "modelDigest", "documents", "sources",
                                                          "references", "selectedView", "completeness", "projection"}));
    const auto& projection = product["projection"];
    views.insert(projection["kind"]);
    EXPECT_EQ(keys_of(projection), (std::vector<std::string>{"kind", "exposedRoots", "nodes", "relationships", "edges",
                                                             "metadata", "scene"}));
    for (const auto& reference : product["references"]) {
      reference_kinds.insert(reference["kind"]);
      // The conditional picks the flag to set, owner_null or owner_text. Both have to turn up,
      // since an absent owner is written as null and not left out.
      if (reference.contains("ownerQualifiedName")) (reference["ownerQualifiedName"].is_null() ? owner_null : owner_text) = true;
    }
    for (const auto& reason : product["completeness"]["reasons"]) codes.insert(reason["code"]);
    for (const auto& node : projection["nodes"]) {
      std::vector<std::string> keys = keys_of(node);
      // The constraint text comes last where it is present, so it can be dropped from the end and
      // the rest compared with the one list.
      if (keys.back() == "requiredConstraintText") {
        with_constraint = true;
        keys.pop_back();
      } else {
        without_constraint = true;
      }
      EXPECT_EQ(keys, node_order);
      typings.insert(node["typing"]["status"]);
    }
    for (const auto& relationship : projection["relationships"]) {
      EXPECT_EQ(keys_of(relationship), (std::vector<std::string>{"reference", "source", "kind", "target", "provenance",
                                                                 "navigation"}));
      const auto& target = relationship["target"];
      // The status alone does not tell the forms of a target apart, so the second key is added:
      // {"status":"resolved","node":3} becomes resolved/node, while a target with a status and
      // nothing else keeps the bare status.
      targets.insert(target["status"].get<std::string>() + (target.size() > 1 ? "/" + keys_of(target)[1] : ""));
    }
    for (const auto& edge : projection["edges"]) {
      EXPECT_EQ(keys_of(edge), (std::vector<std::string>{"reference", "source", "target", "origin", "kind",
                                                         "provenance", "navigation"}));
    }
    const auto& scene = projection["scene"];
    // A scene without transitions gives an empty list, so no view kind needs a case of its own.
    for (const auto& transition : scene.value("transitions", nlohmann::ordered_json::array())) {
      triggers.insert(transition["trigger"]["status"]);
      // Guard and effect feed one set, so a status counted below may come from either.
      features.insert(transition["guard"]["status"]);
      features.insert(transition["effect"]["status"]);
    }
    for (const auto& message : scene.value("messages", nlohmann::ordered_json::array())) {
      endpoints.insert(message["source"]["status"]);
      endpoints.insert(message["target"]["status"]);
      orders.insert(message["order"]["status"]);
    }
  }
  // The counts are exact: a new variant needs a sample that shows it and a higher number here.
  EXPECT_EQ(views.size(), 8u);
  EXPECT_EQ(codes.size(), 16u);
  EXPECT_EQ(typings.size(), 8u);
  EXPECT_EQ(triggers.size(), 5u);
  EXPECT_EQ(features.size(), 6u);
  EXPECT_EQ(endpoints.size(), 5u);
  EXPECT_EQ(orders.size(), 3u);
  EXPECT_EQ(reference_kinds.size(), 4u);
  // resolved/node, resolved/reference, ambiguous/candidates, unresolved, unsupported.
  EXPECT_EQ(targets.size(), 5u);
  EXPECT_TRUE(owner_null && owner_text && with_constraint && without_constraint);
}

TEST(ProductFormat, IndentedLayout) {
  DiagramProduct product = sample_product(DiagramViewKind::GeometryView);
  // Clears the reasons, to show that an empty list stays on its line as [] in the indented form.
  product.completeness = {};
  const std::string text = pretty(product);
  EXPECT_TRUE(text.starts_with("{\n  \"schemaVersion\": 13,\n  \"modelDigest\": \"blake3:"));
  // A source's members stand at depth three, hence six blanks, and the numbers of its range at
  // eight, one to a line. No comma follows the bracket, as range is the last member.
  EXPECT_NE(text.find("      \"range\": [\n        0,\n        4,\n        0,\n        20\n      ]\n"), std::string::npos);
  EXPECT_NE(text.find("\"reasons\": []\n"), std::string::npos);
  EXPECT_NE(text.find("\"ownerQualifiedName\": null,"), std::string::npos);
  const std::string flat = compact(product);
  EXPECT_EQ(flat.find('\n'), std::string::npos);
  EXPECT_EQ(flat.find("\": "), std::string::npos);
  EXPECT_TRUE(flat.starts_with(R"({"schemaVersion":13,"modelDigest":"blake3:)"));
}

TEST(ProductFormat, WritersRefuseTextsThatAreNotUtf8AndRepeatThemselves) {
  DiagramProduct product = sample_product(DiagramViewKind::GeneralView);
  // The byte FF cannot occur in UTF-8. It follows the four letters of Part, so the error names
  // index 4, counted from the start of this text and not of the output.
  product.projection.nodes[2].metaclass = "Part\xFFUsage";
  auto refused = write_diagram_product_compact(written_form(product));
  ASSERT_FALSE(refused);
  EXPECT_EQ(serialization_error_text(refused.error()),
            "could not serialize diagram product: invalid UTF-8 byte at index 4: 0xFF");
  EXPECT_FALSE(write_diagram_product_pretty(written_form(product)));
  // The envelope is built once and written 21 times, so a difference could only come from the
  // writer and not from written_form.
  const ProductEnvelope large = written_form(generated_product(DiagramViewKind::SequenceView, 300));
  const std::string first = *write_diagram_product_compact(large);
  for (int run = 0; run < 20; ++run) EXPECT_EQ(*write_diagram_product_compact(large), first);
  EXPECT_EQ(schema_violation_text(velmar::common::JsonError{"missing field `kind`", 3, 7}),
            "diagram product violates the schema-13 wire contract: missing field `kind` at line 3 column 7");
  EXPECT_EQ(velmar::common::write_json_compact(projection_object("grid")), R"({"kind":"grid"})");
}

TEST(ProductFormat, DumpToolReturnsEachGoldenAndRefusesBadFiles) {
  for (const DiagramViewKind kind : kAllKinds) {
    const std::filesystem::path indented = golden_dir() / (std::string(sample_name(kind)) + ".json");
    // Whichever form goes in, the tool writes the indented one, so both runs are compared with
    // this file.
    const std::string expected = read_file(indented);
    for (const auto& path : {indented, golden_dir() / (std::string(sample_name(kind)) + ".compact.json")}) {
      const DumpRun run = run_dump(path);
      EXPECT_EQ(run.status, 0) << path << run.err;
      EXPECT_EQ(run.out, expected) << path;
    }
  }
  velmar::testing::TempDir dir;
  const auto bad = dir.path() / "bad.json";
  // Writing an empty text still creates the file, so the tool meets an empty input and not a
  // missing one.
  std::ofstream(bad, std::ios::binary) << "";
  DumpRun run = run_dump(bad);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "EOF while parsing a value at line 1 column 0\n");
  EXPECT_TRUE(run.out.empty());
}

// Several readings at once share nothing and agree.
TEST(ProductFormat, LargeProductReadOnEightThreadsAtOnce) {
  const DiagramProduct product = generated_product(DiagramViewKind::StateTransitionView, 12000);
  const std::string text = compact(product);
  // Checks the generated sample, not the reader: a smaller text would make this a test of
  // something else.
  EXPECT_GT(text.size(), 10u * 1000 * 1000);
  std::vector<bool> equal(8, false);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 8; ++i) {
    threads.emplace_back([&, i]() {
      auto read = parse_diagram_product(text);
      equal[i] = read && *read == product;
    });
  }
  // The threads hold references to text and product, so they have to be joined before these go out
  // of scope.
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < 8; ++i) EXPECT_TRUE(equal[i]) << i;
}

// Deep nesting ends at level 128, without recursion, on a small stack.
TEST(ProductFormat, HundredThousandNestedArraysOnATwoMebibyteThread) {
  // The head ends after "x":, a member the projection does not know. Such members are passed over
  // whatever they hold, so it is the depth that stops the reading and not a wrong type.
  const std::string head = R"({"schemaVersion":13,"modelDigest":"d","documents":[],"sources":[],"references":[],)"
                           R"("selectedView":{"reference":0,"kind":"general-view","name":"v","source":0},)"
                           R"("completeness":{"status":"complete","reasons":[]},"projection":{"kind":"general-view","x":)";
  // The brackets are all closed again, so the text is well formed as JSON and nothing but its
  // depth can cause this message.
  const std::string text = head + std::string(100000, '[') + std::string(100000, ']') + "}}";
  velmar::testing::run_on_thread_with_stack(2 * 1024 * 1024, [&]() {
    auto read = parse_diagram_product(text);
    ASSERT_FALSE(read);
    // The envelope and the projection are levels 1 and 2: the 126th array
    // is level 128.
    EXPECT_EQ(read.error().to_string(),
              "recursion limit exceeded at line 1 column " + std::to_string(head.size() + 126));
  });
}

}  // namespace
