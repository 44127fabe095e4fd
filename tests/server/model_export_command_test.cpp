// `velmar model-export`: the command as a process (goldens of a small
// workspace, refusals, the text form, one CPU against all), and the
// projection of validated publications in process (the three library
// scopes, the counts, the streamed document against the whole tree).

#include <gtest/gtest.h>


#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/release_examples.hpp"
#include "../support/temp_dir.hpp"
#include "run_process.hpp"
#include "velmar/server/check_validation.hpp"
#include "velmar/server/model_export.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "lower/model.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::server {
namespace {

namespace fs = std::filesystem;
namespace pm = sysml_resolution::model;
namespace lower = sysml_resolution::lower;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;
using velmar::testing::TempDir;

// Without the standard library unless "--with-stdlib" is among the
// arguments (nothing here asks for it: the goldens stay independent of the
// library's text).
ProcessResult export_run(std::vector<std::string> arguments, ProcessOptions options = {}) {
  // The subcommand must stand first, and the search for "--with-stdlib" covers only what the
  // caller passed. For {ws, "--max-nodes", "0"} the final order is model-export, --no-stdlib, ws,
  // --max-nodes, 0.
  arguments.insert(arguments.begin(), "model-export");
  if (std::find(arguments.begin(), arguments.end(), "--with-stdlib") == arguments.end()) {
    arguments.insert(arguments.begin() + 1, "--no-stdlib");
  }
  // Replaces whatever timeout the caller set. The other options pass through, which is how
  // RefusalsAndFailedWrites hands over its closed reader.
  options.timeout = std::chrono::milliseconds(240'000);
  return run_velmar(arguments, options);
}

// The output with the workspace folder as "/ws" (the length prefixes of
// the identities that hold its URI adjusted) and every digest as
// "blake3:<digest>".
std::string normalised(std::string text, const std::string& root) {
  // The URI form is replaced before the bare path. The root is a part of the URI, so replacing
  // bare paths first would leave no URI to match, and the length prefixes would keep counting the
  // long folder name.
  const std::string from = "file://" + root;
  const std::string to = "file:///ws";
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t hit = text.find(from, at);
    if (hit == std::string::npos) break;
    // The hit is where the URI begins. A colon right before it may end a decimal length prefix, so
    // the number in front of it has to be found before anything is copied.
    std::size_t digits = hit;
    if (digits > 0 && text[digits - 1] == ':') {
      // Walks back over the digits but never before `at`, because the text up to there is already
      // in the output or was skipped as replaced. The cast is needed since std::isdigit is
      // undefined for negative char values.
      std::size_t start = digits - 1;
      while (start > at && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
      // Without a digit before the colon there is no length to adjust, and the colon is copied
      // below with the ordinary text.
      if (start < digits - 1) {
        const std::size_t length = std::stoul(text.substr(start, digits - 1 - start));
        out += text.substr(at, start - at);
        out += std::to_string(length - from.size() + to.size()) + ":";
        at = digits;
      }
    }
    // After a rewritten prefix `at` already equals `hit`, so the copied part is empty and only the
    // new root is added. Otherwise this copies everything since the last replacement.
    out += text.substr(at, hit - at) + to;
    at = hit + from.size();
  }
  out += text.substr(at);
  // Paths written without the URI scheme are left for this pass. They carry no length adjustment.
  for (std::size_t hit = out.find(root); hit != std::string::npos; hit = out.find(root, hit)) {
    out.replace(hit, root.size(), "/ws");
  }
  // The 64 characters after each prefix are replaced without looking at what they are, and a
  // shorter rest is left alone. The prefix itself stays in the text, so the search has to go on
  // from hit + 1; starting at the hit again would find the same prefix forever.
  const std::string prefix = "blake3:";
  for (std::size_t hit = out.find(prefix); hit != std::string::npos; hit = out.find(prefix, hit + 1)) {
    if (hit + prefix.size() + 64 <= out.size()) out.replace(hit + prefix.size(), 64, "<digest>");
  }
  return out;
}

// Compares byte for byte with a stored file, opened in binary mode so that no line ending is
// translated. A golden that cannot be opened reads as an empty string and so fails against any
// real output. With UPDATE_GOLDEN_FILES set to a non-empty value the file is written first and
// then read back, so such a run records the output and does not test it.
void expect_golden(const std::string& actual, const std::string& name) {
  const fs::path path = fs::path(VELMAR_SOURCE_DIR) / "tests/server/golden/model_export" / name;
  if (const char* write = std::getenv("UPDATE_GOLDEN_FILES"); write != nullptr && *write != '\0') {
    // The stream is a temporary, closed at the end of this statement. That flushes the text before
    // the same path is opened for reading below.
    std::ofstream(path, std::ios::binary) << actual;
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(actual, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())) << name;
}

// The type Missing is declared nowhere, so the model holds an unresolved reference besides its
// valid parts, a multiplicity and a connection. Changing a character here changes the goldens made
// from it.
constexpr std::string_view kSmallModel =
    "package Shop {\n"
    "  doc /* Parts of a shop. */\n"
    "  part def Engine { attribute power; }\n"
    "  part def Car {\n"
    "    part engine : Engine[1];\n"
    "    part wheels[4] ordered;\n"
    "  }\n"
    "  part car : Car;\n"
    "  connection link connect car.engine to car.wheels;\n"
    "  part broken : Missing;\n"
    "}\n";

// All runs read one temporary workspace, so their raw outputs can be compared with each other. The
// JSON goldens need the output normalised first, because the folder differs from one test run to
// the next.
TEST(ModelExportCommand, GoldenExportsOfASmallWorkspace) {
  TempDir tmp;
  tmp.write("ws/shop.sysml", std::string(kSmallModel));
  tmp.write("ws/bad.sysml", "package Bad { part def P }\n");
  const fs::path ws = tmp.path() / "ws";
  const std::string root = ws.string();

  // A syntax error: still exported, exit 0.
  const ProcessResult none = export_run({ws.string(), "--max-nodes", "0"});
  ASSERT_EQ(none.status, 0) << none.err;
  // Errors in the models belong in the document and do not reach standard error. The summary's
  // error count, checked further down, is where they show.
  EXPECT_EQ(none.err, "");
  expect_golden(normalised(none.out, root), "shop_max_nodes_0.json");
  const ProcessResult ten = export_run({ws.string(), "--max-nodes", "10"});
  ASSERT_EQ(ten.status, 0) << ten.err;
  expect_golden(normalised(ten.out, root), "shop_max_nodes_10.json");
  const ProcessResult text = export_run({ws.string(), "--max-nodes", "10", "--format", "text"});
  ASSERT_EQ(text.status, 0) << text.err;
  // The text form is compared without normalising, so it must not contain the workspace folder or
  // a digest that depends on it.
  expect_golden(text.out, "shop_text.txt");

  // The whole export: valid JSON, the counts add up, one CPU writes the
  // same bytes as all of them.
  const ProcessResult all = export_run({ws.string()});
  ASSERT_EQ(all.status, 0) << all.err;
  const auto document = nlohmann::ordered_json::parse(all.out);
  const auto& truncation = document["projection"]["truncation"];
  // Without --max-nodes every element of the total is either returned or counted as incomplete.
  // With a bound the sum is only as large as the bound, which check_scopes tests in process.
  EXPECT_EQ(truncation["elements_returned"].get<std::uint64_t>() + truncation["elements_incomplete"].get<std::uint64_t>(),
            truncation["elements_total"].get<std::uint64_t>());
  EXPECT_EQ(document["projection"]["elements"].size(), truncation["elements_returned"].get<std::size_t>());
  // Keeps the earlier success status meaningful: the export exits with 0 while its own summary
  // reports errors.
  EXPECT_GT(document["summary"]["error_count"].get<int>(), 0);

  // The raw bytes are compared, with no normalising, since both runs use the same folder. An order
  // of elements that depended on how work was spread over threads would show up here.
  const ProcessResult single = velmar::test::on_one_cpu([&] { return export_run({ws.string()}); });
  EXPECT_EQ(single.status, 0);
  EXPECT_EQ(single.out, all.out);
}

// Each case ends with status 2. For the refused formats and the missing path, standard output must
// also stay empty, so that a consumer never takes part of an export for a whole one.
TEST(ModelExportCommand, RefusalsAndFailedWrites) {
  TempDir tmp;
  tmp.write("ws/a.sysml", "package A { part def B; }\n");
  const std::string ws = (tmp.path() / "ws").string();
  // Each pair holds the argument in lower case and the name as the message writes it, since the
  // two differ in their first letter.
  for (const auto& [format, name] : {std::pair{"sarif", "Sarif"}, std::pair{"junit", "Junit"}}) {
    const ProcessResult refused = export_run({ws, "--format", format});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, std::string("model-export supports text and json output, not ") + name + ".\n");
  }
  const std::string missing = (tmp.path() / "missing").string();
  const ProcessResult absent = export_run({missing});
  EXPECT_EQ(absent.status, 2);
  EXPECT_EQ(absent.out, "");
  EXPECT_NE(absent.err.find("Path does not exist: " + missing), std::string::npos) << absent.err;

  // With the reader gone, writing the export fails. The command must still reach its own error
  // handling: exactly one line on standard error, and the status of a refusal rather than that of
  // a finished export.
  ProcessOptions closed;
  closed.stdout_reader_closed = true;
  const ProcessResult unwritten = export_run({ws}, closed);
  EXPECT_EQ(unwritten.status, 2);
  EXPECT_EQ(std::count(unwritten.err.begin(), unwritten.err.end(), '\n'), 1) << unwritten.err;
  EXPECT_NE(unwritten.err.find("cannot write the export to standard output"), std::string::npos) << unwritten.err;
}

// What the in-process tests need from one validation: the shared publication, and the header with
// workspace root and summary that both renderings take. An empty publication means validation
// failed, so callers assert on it before they dereference it.
struct Validated {
  workspace_engine::SharedPublication publication;
  ModelExportHeader header;
};

// Runs the validation in process. Apart from the library paths the Cli keeps its defaults, and the
// standard library then takes part, unlike in export_run: LibraryScopes finds ScalarValues::Real.
// A failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value; the empty result then lets the caller stop.
Validated validate(const fs::path& path, std::vector<fs::path> library_paths = {}) {
  Cli cli;
  cli.library_paths = std::move(library_paths);
  CheckArgs args;
  args.path = path;
  auto validated = run_check_validation(cli, args);
  EXPECT_TRUE(validated) << (validated ? "" : validated.error());
  if (!validated) return {};
  return {validated->publication, {validated->report.workspace_root, validated->report.summary}};
}

// Collects into one string what the streaming writer emits, for comparison with
// render_model_export_tree. The writer gets a walk that produces the elements and a sink that
// takes the text, and it decides when each is called.
std::string streamed(const Validated& v, std::uint64_t bound, pm::LibraryElementScope scope) {
  const PublicationLookups lookups(*v.publication);
  std::string out;
  // Elements are handed on one at a time as rvalues, while connectors gather in the caller's
  // vector.
  const auto walk = [&](const std::function<void(pm::ElementProjectionRecord&&)>& sink,
                        std::vector<pm::ConnectorProjectionRecord>& connectors) {
    return pm::walk_model_projection(*v.publication, bound, scope, sink, connectors);
  };
  const auto sink = [&](std::string_view text) -> common::Result<void, std::string> {
    out += text;
    // The empty braces are the success value, so this sink never reports a failure. A failing
    // write is tested only through the command, with a closed reader.
    return {};
  };
  EXPECT_TRUE(stream_model_export(lookups, v.header, pm::model_projection_envelope(*v.publication), walk, sink));
  return out;
}

// Each scope of one publication: the streamed document equals the whole
// tree, the counts add up and the sources are those the scope admits.
// Answers the documents by scope.
std::vector<nlohmann::json> check_scopes(const Validated& v, std::uint64_t bound = UINT64_MAX) {
  std::vector<nlohmann::json> documents;
  // The order of the scopes is part of the result: callers read index 0 as None, 1 as Referenced
  // and 2 as All.
  for (const pm::LibraryElementScope scope :
       {pm::LibraryElementScope::None, pm::LibraryElementScope::Referenced, pm::LibraryElementScope::All}) {
    const pm::ModelProjectionAnswer answer = pm::publication_model_projection(*v.publication, bound, scope);
    const std::string tree = render_model_export_tree(PublicationLookups(*v.publication), v.header, answer);
    // Compares text and not parsed JSON, so key order, spacing and number format must agree
    // between the two writers as well.
    EXPECT_EQ(streamed(v, bound, scope), tree);
    const auto& s = answer.summary;
    // With a bound of 3 over 10 elements, returned and incomplete add up to 3. With the default of
    // UINT64_MAX the minimum is the total itself.
    EXPECT_EQ(s.elements_returned + s.elements_incomplete, std::min<std::uint64_t>(bound, s.elements_total));
    EXPECT_EQ(answer.elements.size(), s.elements_returned);
    // The chosen elements are asked for without a bound, so their number must match the total even
    // when the answer was cut short.
    EXPECT_EQ(pm::chosen_projection_elements(*v.publication, scope).size(), s.elements_total);
    documents.push_back(nlohmann::json::parse(tree));
    std::set<std::string> sources;
    for (const auto& element : documents.back()["projection"]["elements"]) sources.insert(element["source"]);
    // Equality also demands that at least one element was exported: an empty projection gives an
    // empty set and fails.
    if (scope == pm::LibraryElementScope::None) {
      EXPECT_EQ(sources, std::set<std::string>{"workspace"});
    }
    // Only the All scope is held to this. Referenced may carry standard-library types, which is
    // why the scope stands in the condition.
    EXPECT_FALSE(sources.contains("standard-library") && scope == pm::LibraryElementScope::All);
  }
  return documents;
}

// A workspace part typed by a library part definition brings the
// definition and its members; a usage typed by a standard-library type
// brings that type alone; "all" takes every library element and no
// standard-library one.
TEST(ModelExportProjection, LibraryScopes) {
  TempDir tmp;
  tmp.write("lib/Fleet.sysml",
            "package Fleet {\n  part def Truck {\n    part cab { attribute seats; }\n  }\n  part def Unused;\n}\n");
  tmp.write("ws/use.sysml",
            "package Use {\n  private import Fleet::*;\n  part t : Truck;\n  attribute mass : ScalarValues::Real;\n}\n");
  // The library folder lies beside the workspace and is passed as a library path, so its elements
  // get the source "library" and not "workspace".
  const Validated v = validate(tmp.path() / "ws", {tmp.path() / "lib"});
  ASSERT_TRUE(v.publication);
  const std::vector<nlohmann::json> documents = check_scopes(v);
  // Elements whose qualified name is null are passed over, and the result is a set, so the
  // comparisons below say nothing about order.
  const auto names = [](const nlohmann::json& document, const std::string& source) {
    std::set<std::string> out;
    for (const auto& element : document["projection"]["elements"]) {
      if (element["source"] == source && element["qualified_name"].is_string()) out.insert(element["qualified_name"]);
    }
    return out;
  };
  const std::set<std::string> referenced = names(documents[1], "library");
  EXPECT_TRUE(referenced.contains("Fleet::Truck"));
  EXPECT_TRUE(referenced.contains("Fleet::Truck::cab"));
  EXPECT_TRUE(referenced.contains("Fleet::Truck::cab::seats"));
  // The wildcard import makes Unused visible in the workspace, but nothing there refers to it.
  // Being importable is not enough to enter the Referenced scope.
  EXPECT_FALSE(referenced.contains("Fleet::Unused"));
  // An exact set: the type comes without its package and without the types it specializes.
  EXPECT_EQ(names(documents[1], "standard-library"), std::set<std::string>{"ScalarValues::Real"});
  EXPECT_TRUE(names(documents[2], "library").contains("Fleet::Unused"));
  EXPECT_TRUE(names(documents[2], "standard-library").empty());
  EXPECT_EQ(names(documents[0], "workspace"), names(documents[2], "workspace"));

  // A bound below the scope: that many walked, the total still whole.
  const pm::ModelProjectionAnswer bounded = pm::publication_model_projection(*v.publication, 3, pm::LibraryElementScope::All);
  // All three walked elements are returned, so none of them counted as incomplete.
  EXPECT_EQ(bounded.elements.size(), 3u);
  EXPECT_EQ(bounded.summary.elements_total, documents[2]["projection"]["truncation"]["elements_total"].get<std::uint64_t>());
  EXPECT_EQ(bounded.connectors.size(), documents[2]["projection"]["connectors"].size());
}

// An element's evaluation is its value evaluation record, read through the
// element itself or through the expression that gives its value; only an
// element without any expression is "not-applicable".
TEST(ModelExportProjection, ElementEvaluationsReadTheValueRecords) {
  TempDir tmp;
  tmp.write("ws/values.sysml",
            "package Values {\n"
            "  attribute a = 5;\n"
            "  attribute b = a + 1;\n"
            "  attribute c = 7 / 0;\n"
            "  attribute d = e;\n"
            "  attribute e = d;\n"
            "  attribute f = nowhere + 1;\n"
            "  attribute g = \"wheel\";\n"
            "  attribute h;\n"
            "  part def P;\n"
            "}\n");
  const Validated v = validate(tmp.path() / "ws");
  ASSERT_TRUE(v.publication);
  const std::vector<nlohmann::json> documents = check_scopes(v);
  ASSERT_TRUE(documents[0]["summary"].is_object());
  // Only named elements can be looked up later, but the checks on expressions in the loop run for
  // unnamed ones too.
  std::map<std::string, nlohmann::json> by_name;
  std::size_t expressions = 0;
  for (const auto& element : documents[0]["projection"]["elements"]) {
    if (element["qualified_name"].is_string()) by_name[element["qualified_name"]] = element["evaluation"];
    // This tests one direction: whoever has an expression must have an evaluation. The other
    // direction is covered by h and P in the table below, which have no expression.
    if (element["expression"]["outcome"] != "not-applicable") {
      ++expressions;
      EXPECT_NE(element["evaluation"]["status"], "not-applicable") << element.dump();
      // Every value here is on a line of its own below the package's: a
      // lone literal or name is placed where it is written.
      const auto& root = element["expression"]["nodes"][element["expression"]["root"].get<std::size_t>()];
      EXPECT_EQ(root["location"]["range"]["start"]["line"], element["location"]["range"]["start"]["line"])
          << element.dump();
    }
  }
  // The attributes a to g each have a value, which gives the floor of 7.
  EXPECT_GE(expressions, 7u);
  // The value key is present for every status and holds null where nothing was computed, so a
  // missing key would fail the comparison.
  const auto evaluation = [](const char* status, nlohmann::json value) {
    return nlohmann::json{{"status", status}, {"value", std::move(value)}};
  };
  // Traced from the source: b is 5 + 1 = 6, c divides 7 by 0, d and e name each other, and f uses
  // a name that is declared nowhere. A lone number or string, as in a and g, counts as "literal"
  // and not as "evaluated".
  const std::vector<std::pair<std::string, nlohmann::json>> cases = {
      {"Values::a", evaluation("literal", 5)},
      {"Values::b", evaluation("evaluated", 6)},
      {"Values::c", evaluation("division-by-zero", nullptr)},
      {"Values::d", evaluation("cyclic", nullptr)},
      {"Values::e", evaluation("cyclic", nullptr)},
      {"Values::f", evaluation("unresolved-operand", nullptr)},
      {"Values::g", evaluation("literal", "wheel")},
      {"Values::h", evaluation("not-applicable", nullptr)},
      {"Values::P", evaluation("not-applicable", nullptr)},
  };
  for (const auto& [name, expected] : cases) {
    ASSERT_TRUE(by_name.contains(name)) << name;
    EXPECT_EQ(by_name[name], expected) << name;
  }
}

// Metadata annotations of a validated workspace: a metadata element with
// an about part annotates what it is about (each of them, not the package
// it is written in), one without annotates its owner, a prefix keyword its
// element; each element's annotations stand in location order, each with
// its body of redefined features, nested ones included, and their values.
TEST(ModelExportProjection, MetadataAnnotationsOfAWorkspace) {
  TempDir tmp;
  tmp.write("ws/meta.sysml",
            "package Meta {\n"
            "  attribute def Level;\n"
            "  metadata def Safety {\n"
            "    attribute level : Level;\n"
            "    attribute note;\n"
            "    attribute detail { attribute depth; }\n"
            "  }\n"
            "  metadata def Other;\n"
            "  part def Brake {\n"
            "    @Safety {\n"
            "      :>> level = 2;\n"
            "      :>> detail { :>> depth = 3; }\n"
            "    }\n"
            "  }\n"
            "  #Safety part pedal;\n"
            "  part wheel;\n"
            "  metadata Safety about wheel, Brake {\n"
            "    :>> note = \"checked\";\n"
            "  }\n"
            "  part def Lamp {\n"
            "    metadata Other;\n"
            "    metadata Safety about nowhere;\n"
            "    @Missing;\n"
            "  }\n"
            "}\n");
  const fs::path ws = tmp.path() / "ws";
  const Validated v = validate(ws);
  ASSERT_TRUE(v.publication);
  // The returned documents are not needed. The call is made for its checks, on a validation that
  // includes the standard library.
  check_scopes(v);
  // The golden from the command, without the standard library.
  const ProcessResult run = export_run({ws.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto document = nlohmann::ordered_json::parse(run.out);
  // The ordered variant keeps insertion order, so the golden lists the annotated elements as the
  // document does. A plain json object would sort them by key.
  nlohmann::ordered_json annotated = nlohmann::ordered_json::object();
  for (const auto& element : document["projection"]["elements"]) {
    // Both lists describe the same annotations, so they must have equal lengths on every element,
    // including those where both are empty and which the golden leaves out.
    EXPECT_EQ(element["relationships"]["metadata"].size(), element["metadata_annotations"].size()) << element.dump();
    if (element["metadata_annotations"].empty()) continue;
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["metadata"] = element["relationships"]["metadata"];
    entry["metadata_annotations"] = element["metadata_annotations"];
    // An element without a qualified name is keyed by its token. Tokens can hold the workspace
    // folder, so the result still goes through normalised.
    annotated[element["qualified_name"].is_string() ? element["qualified_name"].get<std::string>()
                                                    : element["token"].get<std::string>()] = std::move(entry);
  }
  expect_golden(normalised(annotated.dump(2) + "\n", ws.string()), "metadata_workspace.json");
}

// Stored contextual evaluations become the export's entries: in context
// order, one element's only, each outcome by how its input was settled;
// an entry naming an element without an ordinal, or with a settled state
// outside the eight, is left out.
TEST(ModelExportProjection, ContextualEvaluationEntriesFromStoredEvaluations) {
  TempDir tmp;
  tmp.write("ws/ctx.sysml",
            "package Ctx {\n"
            "  part def Car {\n"
            "    attribute mass = 1;\n"
            "    attribute total = mass;\n"
            "  }\n"
            "  part car : Car;\n"
            "}\n");
  const Validated v = validate(tmp.path() / "ws");
  ASSERT_TRUE(v.publication);
  const auto& publication = *v.publication;
  const PublicationLookups lookups(publication);
  // Two numberings meet here. The lookups work with ordinals, while stored evaluations name
  // elements by their index in the model's table; row converts a name by way of its ordinal.
  std::map<std::string, std::uint32_t> ordinals;
  for (const auto& record :
       pm::publication_model_projection(publication, UINT64_MAX, pm::LibraryElementScope::None).elements) {
    if (auto name = lookups.qualified_name(record.ordinal)) ordinals[*name] = record.ordinal;
  }
  // An unknown name makes at() throw. A known one without a table row records a failure and falls
  // back to 0, because the lambda has to return something.
  const auto row = [&](const std::string& name) {
    const auto found = sysml_resolution::publication::element_of_ordinal(publication, ordinals.at(name));
    EXPECT_TRUE(found) << name;
    return found.value_or(0);
  };
  const lower::ElementIdx mass = row("Ctx::Car::mass");
  const lower::ElementIdx total = row("Ctx::Car::total");
  const lower::ElementIdx car = row("Ctx::car");
  const lower::ElementIdx car_def = row("Ctx::Car");
  // One past the last index of the element table. No element lies there, so it can have no
  // ordinal.
  const auto unranked = static_cast<lower::ElementIdx>(publication.model().tables.elements.size());
  // The text of an unbound input is stored as the name's number plus one. The expected document
  // shows it read back as "mass".
  const std::uint32_t mass_text = publication.model().tables.elements[mass].name + 1;

  // The key is the context element and a number. For mass the kept entries go in with 1, 0,
  // UINT32_MAX and 3 and must come out as 0, 1, 3 and UINT32_MAX, so the order follows the key and
  // not the insertion.
  pm::StoredContextualEvaluations stored;
  pm::StoredContextualEvaluation evaluated;
  evaluated.input = 0;
  evaluated.status = 3;
  evaluated.value.kind = sysml_resolution::evaluate::EvaluatedValue::Kind::Integer;
  evaluated.value.integer = 1;
  evaluated.unbound_inputs = {{mass_text, mass}};
  evaluated.element = total;
  evaluated.authored_element = total;
  // The effective element differs from the authored one here, so a writer that mixed up the two
  // would be noticed.
  evaluated.effective_element = car;
  stored[{mass, 1}] = evaluated;
  pm::StoredContextualEvaluation conflicting;
  conflicting.input = 5;
  // Two rows for one input come out as "ambiguous", with the candidates in the order given here.
  // The authored and effective elements are left unset and are written as null.
  conflicting.rows = {car, car_def};
  conflicting.element = mass;
  stored[{mass, 0}] = conflicting;
  pm::StoredContextualEvaluation unresolved;
  unresolved.input = 7;
  unresolved.element = mass;
  stored[{mass, UINT32_MAX}] = unresolved;
  // Copied from the unresolved entry, so the element is still mass and the authored and effective
  // elements stay unset. Only the fields assigned below differ.
  pm::StoredContextualEvaluation failed = unresolved;
  failed.input = 1;
  failed.status = 7;
  failed.reason = 0;
  failed.value = evaluated.value;  // not written for a failure
  stored[{mass, 3}] = failed;
  // Left out: an unranked candidate, unbound feature or effective element,
  // a settled state out of the table; another element's entry.
  pm::StoredContextualEvaluation dropped = conflicting;
  // The first candidate is valid and the second is not. The whole entry goes, rather than being
  // written with one candidate and a conflict that no longer looks like one.
  dropped.rows = {car, unranked};
  stored[{mass, 2}] = dropped;
  dropped = evaluated;
  dropped.unbound_inputs = {{mass_text, unranked}};
  stored[{mass, 4}] = dropped;
  dropped = evaluated;
  dropped.effective_element = unranked;
  stored[{mass, 5}] = dropped;
  dropped = evaluated;
  // Of the eight settled states, 0 to 7, this is the first number past the end.
  dropped.status = 8;
  stored[{mass, 6}] = dropped;
  stored[{total, 0}] = unresolved;

  const std::vector<pm::ContextualEvaluationEntry> entries = pm::collect_binding_records(publication, stored, mass);
  // Nine entries are stored: four to keep, four to drop, and one under total.
  ASSERT_EQ(entries.size(), 4u);
  nlohmann::json written = nlohmann::json::array();
  // Each entry is written as text and parsed again, so the comparison covers the writer as well as
  // the collecting.
  for (const auto& entry : entries) written.push_back(nlohmann::json::parse(dump_contextual_evaluation(lookups, entry)));
  const auto token = [&](const std::string& name) { return lookups.identity(ordinals.at(name)).value(); };
  const auto reference = [&](const std::string& name) {
    return nlohmann::json{{"token", token(name)}, {"qualified_name", name}};
  };
  // In nlohmann's braced lists, pairs that start with a string become an object and anything else
  // an array. The extra braces round the single unbound input are what make it an array of one
  // object.
  const nlohmann::json expected = {
      {{"element", token("Ctx::Car::mass")},
       {"authored_element", nullptr},
       {"effective_element", nullptr},
       {"outcome", {{"status", "ambiguous"}, {"candidates", {reference("Ctx::car"), reference("Ctx::Car")}}}}},
      {{"element", token("Ctx::Car::total")},
       {"authored_element", token("Ctx::Car::total")},
       {"effective_element", token("Ctx::car")},
       {"outcome",
        {{"status", "resolved"},
         {"evaluation",
          {{"status", "evaluated"},
           {"value", 1},
           {"unbound_inputs", {{{"authored", "mass"}, {"feature", token("Ctx::Car::mass")}}}}}}}}},
      {{"element", token("Ctx::Car::mass")},
       {"authored_element", nullptr},
       {"effective_element", nullptr},
       {"outcome", {{"status", "resolved"}, {"evaluation", {{"status", "division-by-zero"}, {"value", nullptr}}}}}},
      {{"element", token("Ctx::Car::mass")},
       {"authored_element", nullptr},
       {"effective_element", nullptr},
       {"outcome", {{"status", "unresolved"}}}},
  };
  EXPECT_EQ(written, expected) << written.dump(2);
  // The element car appears above as a candidate and as an effective element, but never as the
  // context in a key, and only the key selects.
  EXPECT_TRUE(pm::collect_binding_records(publication, stored, car).empty());
  ASSERT_EQ(pm::collect_binding_records(publication, stored, total).size(), 1u);
}

// A definition's features read in a usage that redefines one of them: the
// usage lists each feature's value in it, the definition its own with the
// valueless attribute the value was computed without; the constraints'
// analyses follow their values.
TEST(ModelExportProjection, ContextualEvaluationsAndAnalyses) {
  TempDir tmp;
  tmp.write("ws/contexts.sysml",
            "package Ctx {\n"
            "  part def V {\n"
            "    attribute m = d + f;\n"
            "    attribute d = 2;\n"
            "    attribute f;\n"
            "  }\n"
            "  part v : V { attribute :>> f = 3; }\n"
            "  constraint ok { 1 < 2 }\n"
            "  constraint bad { 3 < 2 }\n"
            "  constraint number { 4 }\n"
            "  constraint open { nowhere > 1 }\n"
            "}\n");
  const Validated v = validate(tmp.path() / "ws");
  ASSERT_TRUE(v.publication);
  const std::vector<nlohmann::json> documents = check_scopes(v);
  std::map<std::string, nlohmann::json> by_name;
  std::map<std::string, std::string> name_of_token;
  for (const auto& element : documents[0]["projection"]["elements"]) {
    if (!element["qualified_name"].is_string()) continue;
    by_name[element["qualified_name"].get<std::string>()] = element;
    name_of_token[element["token"]] = element["qualified_name"];
  }
  ASSERT_TRUE(by_name.contains("Ctx::v") && by_name.contains("Ctx::V"));
  // (element, authored element, effective element) -> outcome.
  const auto entries = [&](const std::string& context) {
    // One outcome per element name. The name of the authored element is added to it, so that the
    // checks can read both from a single value.
    std::map<std::string, nlohmann::json> out;
    for (const auto& entry : by_name[context]["contextual_evaluations"]) {
      const std::string element = name_of_token[entry["element"]];
      nlohmann::json outcome = entry["outcome"];
      // The token must be a string: converting a null authored element would throw.
      outcome["authored"] = name_of_token[entry["authored_element"]];
      out[element] = outcome;
    }
    return out;
  };
  const auto in_v = entries("Ctx::v");
  ASSERT_TRUE(in_v.contains("Ctx::V::m")) << by_name["Ctx::v"].dump(2);
  EXPECT_EQ(in_v.at("Ctx::V::m")["status"], "resolved");
  // In v, d keeps its 2 and f is redefined as 3, so m = 2 + 3 = 5. The whole object is compared,
  // so a value computed with everything bound must carry no list of unbound inputs.
  EXPECT_EQ(in_v.at("Ctx::V::m")["evaluation"], (nlohmann::json{{"status", "evaluated"}, {"value", 5}}));
  EXPECT_EQ(in_v.at("Ctx::V::m")["authored"], "Ctx::V::m");
  const auto in_def = entries("Ctx::V");
  ASSERT_TRUE(in_def.contains("Ctx::V::m"));
  const nlohmann::json& own = in_def.at("Ctx::V::m")["evaluation"];
  // In V itself f has no value, so the same sum cannot be computed, and f is the one input
  // reported as missing.
  EXPECT_EQ(own["status"], "non-constant");
  ASSERT_EQ(own["unbound_inputs"].size(), 1u) << own.dump();
  EXPECT_EQ(own["unbound_inputs"][0]["authored"], "f");
  EXPECT_EQ(name_of_token[own["unbound_inputs"][0]["feature"]], "Ctx::V::f");
  EXPECT_EQ(in_def.at("Ctx::V::d")["evaluation"], (nlohmann::json{{"status", "literal"}, {"value", 2}}));

  // A constraint whose value is a boolean gives a verdict, one with another value is "computed",
  // and one without a value is "unsettled" with the evaluation's status as the reason. The part v
  // shows an element that is no constraint.
  const std::vector<std::pair<std::string, nlohmann::json>> analyses = {
      {"Ctx::ok", {{"status", "verdict"}, {"passed", true}}},
      {"Ctx::bad", {{"status", "verdict"}, {"passed", false}}},
      {"Ctx::number", {{"status", "computed"}, {"value", 4}}},
      {"Ctx::open", {{"status", "unsettled"}, {"reason", "unresolved-operand"}}},
      {"Ctx::v", {{"status", "not-applicable"}}},
  };
  for (const auto& [name, expected] : analyses) {
    ASSERT_TRUE(by_name.contains(name)) << name;
    EXPECT_EQ(by_name[name]["analysis"], expected) << name;
  }
}

// A few release folders (all of them with VELMAR_ALL_RELEASE_FOLDERS set),
// each validated once and projected in the three scopes.
// Every typing, specialization, subsetting and redefinition an element's
// resolutions list is an authored outgoing row there and an incoming row
// at its target (where the document holds it); rows are unique and authored
// ones of one kind stand in peer order.
std::size_t expect_relationship_rows(const nlohmann::json& document) {
  // The map points into the caller's document, so it is valid only while that document lives
  // unchanged.
  std::map<std::string, const nlohmann::json*> by_token;
  for (const auto& element : document["projection"]["elements"]) by_token[element["token"].get<std::string>()] = &element;
  // The names on the left are keys of an element's resolutions, those on the right the kinds of
  // row that may stand for them. Only subsetting allows several.
  const std::vector<std::pair<std::string, std::set<std::string>>> groups = {
      {"typing", {"typing"}},
      {"specialization", {"specialization"}},
      {"subsetting", {"subsetting", "referenceSubsetting", "crossSubsetting"}},
      {"redefinition", {"redefinition"}}};
  // Peers are compared by token, since a qualified name may be null.
  const auto has_row = [](const nlohmann::json& rows, const std::set<std::string>& kinds, const nlohmann::json& peer) {
    return std::any_of(rows.begin(), rows.end(), [&](const nlohmann::json& row) {
      return kinds.contains(row["kind"].get<std::string>()) && row["provenance"] == "authored" &&
             row["peer"]["token"] == peer["token"];
    });
  };
  std::size_t checked = 0;
  for (const auto& element : document["projection"]["elements"]) {
    const auto& relationships = element["relationships"];
    for (const auto& [group, kinds] : groups) {
      for (const auto& target : relationships[group]["targets"]) {
        EXPECT_TRUE(has_row(relationships["outgoing"], kinds, target))
            << element["qualified_name"] << " " << group << " " << target.dump();
        // A target may lie outside the exported scope, such as a library type when only the
        // workspace is exported. Then only the outgoing row can be tested, and the target still
        // counts as checked.
        if (const auto at = by_token.find(target["token"].get<std::string>()); at != by_token.end()) {
          EXPECT_TRUE(has_row((*at->second)["relationships"]["incoming"], kinds, element))
              << target.dump() << " from " << element["qualified_name"] << " " << group;
        }
        ++checked;
      }
    }
    for (const char* side : {"incoming", "outgoing"}) {
      // Provenance is part of the key, so the same peer may appear once as authored and once as
      // implied for the same kind.
      std::set<std::tuple<std::string, std::string, std::string>> seen;
      std::string last_kind;
      for (const auto& row : relationships[side]) {
        EXPECT_TRUE(seen.emplace(row["kind"].get<std::string>(), row["provenance"].get<std::string>(),
                                 row["peer"]["token"].get<std::string>()).second)
            << element["qualified_name"] << " " << side << " " << row.dump();
        // Rows are grouped by kind in ascending order. The empty starting value is not greater
        // than any kind, so the first row passes.
        EXPECT_LE(last_kind, row["kind"].get<std::string>()) << element["qualified_name"] << " " << side;
        last_kind = row["kind"].get<std::string>();
      }
    }
  }
  // Counts resolved targets, not rows. Callers compare it with a floor or an exact number, so a
  // document without any targets cannot pass unnoticed.
  return checked;
}

// A small model gives exact peers for both ends of each relationship; the release example then
// runs the general check over a larger one.
TEST(ModelExportProjection, RelationshipRowsAtBothEnds) {
  TempDir tmp;
  tmp.write("ws/p.sysml", "package P { part def A; part def C; part def B :> C, A; part b : B; }\n");
  const Validated small = validate(tmp.path() / "ws");
  ASSERT_TRUE(small.publication);
  const nlohmann::json document = check_scopes(small)[0];
  std::map<std::string, nlohmann::json> by_name;
  for (const auto& element : document["projection"]["elements"]) {
    if (element["qualified_name"].is_string()) by_name[element["qualified_name"].get<std::string>()] = element;
  }
  const auto authored = [](const nlohmann::json& rows, const std::string& kind) {
    std::vector<std::string> peers;
    for (const auto& row : rows) {
      if (row["kind"] == kind && row["provenance"] == "authored") peers.push_back(row["peer"]["qualified_name"].get<std::string>());
    }
    return peers;
  };
  const auto& b = by_name["P::B"]["relationships"];
  // The source writes C before A, but the rows come out with A first: peer order decides, not the
  // order of writing.
  EXPECT_EQ(authored(b["outgoing"], "specialization"), (std::vector<std::string>{"P::A", "P::C"}));
  EXPECT_EQ(authored(b["incoming"], "typing"), std::vector<std::string>{"P::b"});
  EXPECT_EQ(authored(by_name["P::C"]["relationships"]["incoming"], "specialization"), std::vector<std::string>{"P::B"});
  EXPECT_EQ(authored(by_name["P::b"]["relationships"]["outgoing"], "typing"), std::vector<std::string>{"P::B"});
  EXPECT_TRUE(authored(by_name["P::A"]["relationships"]["outgoing"], "specialization").empty());
  // Two specializations of B and one typing of b make 3.
  EXPECT_EQ(expect_relationship_rows(document), 3u);

  // The release's Vehicle Example, its library targets exported too.
  const Validated vehicle = validate(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example");
  ASSERT_TRUE(vehicle.publication);
  const std::vector<nlohmann::json> scopes = check_scopes(vehicle);
  // The Referenced document also holds library targets, so there the incoming side is tested for
  // them too. In the workspace-only document those targets have no element to look at.
  EXPECT_GT(expect_relationship_rows(scopes[0]), 100u);
  EXPECT_GT(expect_relationship_rows(scopes[1]), 100u);
}

// A port typed "~P" is typed by P's conjugated definition too (implied): in
// its typing rows at both ends and in its effective types; a port typed "P"
// and a conjugated typing of a definition without a conjugate get none.
TEST(ModelExportProjection, AConjugatedTypingTypesByTheConjugatedDefinition) {
  TempDir tmp;
  tmp.write("ws/c.sysml",
            "package Q { port def P; part def N; part def H { port a : ~P; port b : P; port c : ~N; } }\n");
  const Validated v = validate(tmp.path() / "ws");
  ASSERT_TRUE(v.publication);
  const nlohmann::json document = check_scopes(v)[0];
  std::map<std::string, nlohmann::json> by_name;
  std::string conjugate;
  for (const auto& element : document["projection"]["elements"]) {
    if (element["qualified_name"].is_string()) by_name[element["qualified_name"].get<std::string>()] = element;
    if (element["kind"] == "ConjugatedPortDefinition") {
      // Only P is a port definition; N and H are part definitions. A second conjugated definition
      // would mean that one was made for something else.
      EXPECT_TRUE(conjugate.empty()) << "one conjugated definition";
      conjugate = element["token"].get<std::string>();
      // A handle of the test's own for the conjugated definition, so that the checks below need
      // not know its qualified name.
      by_name["~"] = element;
    }
  }
  ASSERT_FALSE(conjugate.empty());
  const auto implied_typings = [](const nlohmann::json& rows) {
    std::vector<std::string> peers;
    for (const auto& row : rows) {
      if (row["kind"] == "typing" && row["provenance"] == "implied") peers.push_back(row["peer"]["token"].get<std::string>());
    }
    return peers;
  };
  const auto effective = [](const nlohmann::json& element) {
    std::vector<std::string> types;
    for (const auto& type : element["relationships"]["effective_types"]) types.push_back(type["token"].get<std::string>());
    return types;
  };
  const nlohmann::json& a = by_name["Q::H::a"];
  // Exactly one implied typing, recorded at the port and, in the next check, at the conjugated
  // definition with the port as its peer.
  EXPECT_EQ(implied_typings(a["relationships"]["outgoing"]), std::vector<std::string>{conjugate});
  EXPECT_EQ(implied_typings(by_name["~"]["relationships"]["incoming"]), std::vector<std::string>{a["token"].get<std::string>()});
  const auto a_types = effective(a);
  EXPECT_NE(std::find(a_types.begin(), a_types.end(), conjugate), a_types.end());
  EXPECT_TRUE(implied_typings(by_name["Q::H::b"]["relationships"]["outgoing"]).empty());
  // Here ~N names a part definition, which has no conjugate, so the tilde alone adds no row.
  EXPECT_TRUE(implied_typings(by_name["Q::H::c"]["relationships"]["outgoing"]).empty());
  const auto b_types = effective(by_name["Q::H::b"]);
  EXPECT_EQ(std::find(b_types.begin(), b_types.end(), conjugate), b_types.end());
  EXPECT_GT(expect_relationship_rows(document), 0u);
}

// A member's role is the one written for it or, where nothing is stored,
// the one its kind gives: subjects, actors, stakeholders, framed concerns,
// objectives, assumed and required constraints, parameters, enumeration
// literals next to the entry actions and returns that store theirs.
TEST(ModelExportProjection, MembershipRolesOfEveryKind) {
  TempDir tmp;
  tmp.write("ws/r.sysml",
            "package M {\n"
            "  requirement def R { subject sj; actor ac; stakeholder st; frame concern fc;\n"
            "    require constraint rq { true } assume constraint asm { true } }\n"
            "  case def C { objective ob; }\n"
            "  state def S { entry action en; do action dd; exit action ex; }\n"
            "  enum def E { enum v1; }\n"
            "  action def A { in x; }\n"
            "  calc def K { return rr; }\n"
            "  part def P { part plain; }\n"
            "}\n");
  const Validated v = validate(tmp.path() / "ws");
  ASSERT_TRUE(v.publication);
  const nlohmann::json document = check_scopes(v)[0];
  std::map<std::string, nlohmann::json> roles;
  for (const auto& element : document["projection"]["elements"]) {
    // Keyed by the simple name, so the names in the model above must stay distinct. A repeated one
    // would overwrite the role found earlier.
    if (element["name"].is_string()) roles[element["name"].get<std::string>()] = element["membership"]["role"];
  }
  // A null role is expected for members with no special part in their owner, such as plain in P,
  // or R in the package.
  const std::vector<std::pair<std::string, nlohmann::json>> expected = {
      {"sj", "subject"},   {"ac", "actor"},           {"st", "stakeholder"}, {"fc", "framed-concern"},
      {"rq", "requirement"}, {"asm", "assumption"},   {"ob", "objective"},   {"en", "entry"},
      {"dd", "do"},        {"ex", "exit"},            {"v1", "variant"},     {"x", "parameter"},
      {"rr", "return-parameter"}, {"plain", nullptr}, {"R", nullptr},
  };
  for (const auto& [name, role] : expected) EXPECT_EQ(roles[name], role) << name;
}

// By default only one folder is validated. The final count guards that choice: if the path in the
// filter matched no folder, the loop would check nothing and would otherwise pass.
TEST(ModelExportProjection, ReleaseFolders) {
  std::size_t exported = 0;
  for (const fs::path& folder : velmar::testing::release_example_folders(VELMAR_SYSML_RELEASE_DIR)) {
    const std::string relative = fs::relative(folder, VELMAR_SYSML_RELEASE_DIR).string();
    if (!velmar::testing::all_release_folders() && relative != "sysml/src/examples/Camera Example") continue;
    // Puts the folder's name into every failure recorded in this round, including those raised
    // inside validate and check_scopes.
    SCOPED_TRACE(relative);
    const Validated v = validate(folder);
    ASSERT_TRUE(v.publication);
    const std::vector<nlohmann::json> documents = check_scopes(v);
    EXPECT_FALSE(documents[0]["projection"]["elements"].empty());
    ++exported;
  }
  EXPECT_GE(exported, 1u);
}

}  // namespace
}  // namespace velmar::server
