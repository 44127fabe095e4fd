// `velmar diagram PATH`: the listing of the fixture views over the Vehicle
// and Geometry Examples (lines and JSON, the same bytes on one CPU as on
// all), the release's own folders (no views), and the choice of a view with
// each of its refusals.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../diagram/support/svg_check.hpp"
#include "../support/temp_dir.hpp"
#include "run_process.hpp"

namespace velmar::server {
namespace {

namespace fs = std::filesystem;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;

fs::path examples(std::string_view folder) { return fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples" / folder; }
fs::path fixtures() { return fs::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures"; }

ProcessResult diagram_run(std::vector<std::string> arguments, const fs::path& path = fixtures()) {
  std::vector<std::string> all = {"diagram", path.string(), "--library-path", examples("Vehicle Example").string(),
                                  "--library-path", examples("Geometry Examples").string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(240'000);
  return run_velmar(all, options);
}

constexpr std::string_view kListing =
    "action-flow-view       ActionFlowFixture::providePowerFlow\n"
    "general-view           Allocating::deploy\n"
    "browser-view           BrowserFixture::definitionsBrowser\n"
    "interconnection-view   Connectors::wiring\n"
    "general-view           Ends::lines\n"
    "general-view           Ends::nodes\n"
    "general-view           Escapes::names\n"
    "interconnection-view   Escapes::wiring\n"
    "general-view           FilteredFixture::nonSafetyParts\n"
    "general-view           FilteredFixture::safetyParts\n"
    "general-view           GeneralFixture::partsTreeGeneral\n"
    "geometry-view          GeometryFixture::quadcopterGeometry\n"
    "grid-view              GridFixture::definitionsGrid\n"
    "interconnection-view   InterconnectionFixture::vehicleInterconnection\n"
    "browser-view           Machines::browse\n"
    "state-transition-view  Machines::machines\n"
    "general-view           Overflow::boxes\n"
    "general-view           Pictures::membersOnce\n"
    "general-view           Pictures::oneLevel\n"
    "interconnection-view   Plant::plant\n"
    "general-view           Refs::members\n"
    "interconnection-view   Refs::wiring\n"
    "interconnection-view   SelfWiring::Car::wiring\n"
    "interconnection-view   SelfWiring::car::carWiring\n"
    "sequence-view          SequenceFixture::startVehicleSequence\n"
    "general-view           Shapes::tree\n"
    "state-transition-view  StateTransitionFixture::vehicleStatesView\n"
    "action-flow-view       Stepping::steps\n"
    "state-transition-view  Subactions::heater\n"
    "general-view           Tree::partsTree\n"
    "action-flow-view       VehicleViews::actionDefinitions\n"
    "action-flow-view       VehicleViews::actionTree\n"
    "browser-view           VehicleViews::definitions\n"
    "browser-view           VehicleViews::definitionsAll\n"
    "grid-view              VehicleViews::interfaceTable\n"
    "general-view           VehicleViews::logicalParts\n"
    "geometry-view          VehicleViews::partCards\n"
    "general-view           VehicleViews::partDefinitions\n"
    "general-view           VehicleViews::partsTree\n"
    "grid-view              VehicleViews::portTable\n"
    "sequence-view          VehicleViews::startSequence\n"
    "sequence-view          VehicleViews::startSequenceAll\n"
    "state-transition-view  VehicleViews::stateDefinitions\n"
    "state-transition-view  VehicleViews::vehicleStates\n"
    "interconnection-view   VehicleViews::vehicleWiring\n"
    "interconnection-view   VehicleViews::vehicleWiringAll\n"
    "general-view           Wiring::ports\n"
    "interconnection-view   Wiring::wiring\n";

TEST(DiagramCommand, ListsTheFixtureViews) {
  const ProcessResult lines = diagram_run({});
  ASSERT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out, kListing);
  EXPECT_EQ(lines.err, "");
  const ProcessResult one_cpu = velmar::test::on_one_cpu([] { return diagram_run({}); });
  EXPECT_EQ(one_cpu.out, lines.out);

  const ProcessResult json = diagram_run({"--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_TRUE(json.out.ends_with("]\n"));
  const auto list = nlohmann::ordered_json::parse(json.out);
  ASSERT_EQ(list.size(), 48u);
  const std::string uri = "file://" + fixtures().generic_string() + "/";
  EXPECT_EQ(list[0].dump(), nlohmann::ordered_json({{"qualifiedName", "ActionFlowFixture::providePowerFlow"},
                                                    {"kind", "action-flow-view"},
                                                    {"name", "providePowerFlow"},
                                                    {"document", uri + "action_flow.sysml"}})
                                .dump());
  for (const auto& entry : list) EXPECT_TRUE(entry["document"].get<std::string>().starts_with(uri));
  // Two spaces of indent, as every fixed-layout JSON output.
  EXPECT_EQ(json.out.substr(0, 8), "[\n  {\n  ");
}

TEST(DiagramCommand, ReleaseFoldersHaveNoViews) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(240'000);
  const ProcessResult lines = run_velmar({"diagram", examples("Vehicle Example").string()}, options);
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out, "");
  const fs::path training = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/training/42. Views";
  const ProcessResult json = run_velmar({"diagram", training.string(), "--format", "json"}, options);
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "[]\n");
}

// The refusals' texts are the listing tests'; here one of them, a chosen
// view and a missing path reach the exit status.
TEST(DiagramCommand, ChoosingAView) {
  std::string available;
  for (std::size_t at = 0; at < kListing.size();) {
    const std::size_t end = kListing.find('\n', at);
    if (!available.empty()) available += ", ";
    available += std::string(kListing.substr(at + 23, end - at - 23));
    at = end + 1;
  }
  const ProcessResult nope = diagram_run({"--view", "Nope"});
  EXPECT_EQ(nope.status, 2);
  EXPECT_EQ(nope.out, "");
  EXPECT_EQ(nope.err, "`Nope` is not a diagram view; available views: " + available + "\n");
  const ProcessResult chosen =
      diagram_run({"--view", "GeneralFixture::partsTreeGeneral", "--kind", "general-view", "--document", "general.sysml"});
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_TRUE(chosen.out.starts_with("<svg ")) << chosen.out.substr(0, 200);
  EXPECT_EQ(chosen.err, "");
  velmar::testing::TempDir dir;
  const fs::path missing = dir.path() / "missing.sysml";
  const ProcessResult absent = run_velmar({"diagram", missing.string()});
  EXPECT_EQ(absent.status, 2);
  EXPECT_EQ(absent.err, "unresolved_library_environment: Path does not exist: " + missing.string() + "\n");
}

// A chosen view is projected through the query context: a view whose
// exposed package is missing warns before the command stops, and a view
// past the result limit names the limit.
TEST(DiagramCommand, ProjectingTheChosenView) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(240'000);
  const ProcessResult geometry = run_velmar({"diagram", fixtures().string(), "--library-path",
                                             examples("Vehicle Example").string(), "--view",
                                             "GeometryFixture::quadcopterGeometry"},
                                            options);
  // Without its library the geometry view has no elements: the warning,
  // then the empty state.
  EXPECT_EQ(geometry.status, 0);
  EXPECT_NE(geometry.out.find("viz-empty-state"), std::string::npos);
  EXPECT_EQ(geometry.err,
            "warning[empty_diagram]: `GeometryFixture::quadcopterGeometry` has no exposed roots; check its expose and "
            "filter declarations.\n");
  const ProcessResult browser = diagram_run({"--view", "BrowserFixture::definitionsBrowser", "--depth", "3"});
  EXPECT_EQ(browser.status, 0) << browser.err;
  EXPECT_EQ(browser.err, "");
  EXPECT_NE(browser.out.find("class=\"browser-row\""), std::string::npos);

  // A binary tree of typed parts, 16 levels deep: 2^17 - 1 occurrences in
  // an interconnection view, which opens the parts of definitions.
  velmar::testing::TempDir dir;
  std::string text = "package Tree {\n    part def D16;\n";
  for (int level = 15; level >= 0; --level) {
    const std::string below = "D" + std::to_string(level + 1);
    text += "    part def D" + std::to_string(level) + " { part l : " + below + "; part r : " + below + "; }\n";
  }
  text += "    part root : D0;\n    view tree : StandardViewDefinitions::InterconnectionView { expose root::**; }\n}\n";
  const fs::path model = dir.path() / "tree.sysml";
  {
    std::ofstream out(model);
    out << text;
  }
  const ProcessResult tree = run_velmar({"diagram", model.string(), "--view", "Tree::tree"}, options);
  EXPECT_EQ(tree.status, 2);
  EXPECT_TRUE(tree.err.starts_with("`Tree::tree` could not be projected: query returned ")) << tree.err;
  EXPECT_TRUE(tree.err.ends_with(" elements; the configured limit is 50000\n")) << tree.err;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every fixture view's product: printed by `--format json`, read back and
// written again byte for byte by diagram-dump, with the projection of its
// kind and its incompleteness reasons; the same bytes on one CPU. The views
// of the listing at even and at odd places run as two tests, so that each
// stays short.
void check_fixture_products(std::size_t parity) {
  velmar::testing::TempDir dir;
  std::size_t place = 0;
  for (std::size_t at = 0; at < kListing.size(); ++place) {
    const std::size_t end = kListing.find('\n', at);
    const std::string kind(kListing.substr(at, kListing.find(' ', at) - at));
    const std::string view(kListing.substr(at + 23, end - at - 23));
    at = end + 1;
    if (place % 2 != parity) continue;
    const std::vector<std::string> args = {"--view", view, "--format", "json"};
    const ProcessResult json = diagram_run(args);
    ASSERT_EQ(json.status, 0) << view << ": " << json.err;
    ASSERT_TRUE(json.out.ends_with("}\n")) << view;
    const auto product = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(product["schemaVersion"], 13) << view;
    EXPECT_EQ(product["selectedView"]["kind"], kind) << view;
    EXPECT_EQ(product["projection"]["kind"], kind) << view;
    EXPECT_EQ(product["projection"].begin().key(), "kind") << view;
    for (const char* member : {"exposedRoots", "nodes", "relationships", "edges", "metadata", "scene"}) {
      EXPECT_TRUE(product["projection"].contains(member)) << view << " " << member;
    }
    if (kind != "geometry-view") {
      EXPECT_FALSE(product["projection"]["nodes"].empty()) << view;
      // The Vehicle Example holds syntax the model does not take in (the
      // small picture models hold none).
      bool unsupported = false;
      for (const auto& reason : product["completeness"]["reasons"]) {
        unsupported |= reason["code"] == "unsupported-syntax";
      }
      const bool pictures =
          view.starts_with("Pictures::") || view.starts_with("Stepping::") || view.starts_with("Wiring::") ||
          view.starts_with("Escapes::") || view.starts_with("Machines::") || view.starts_with("Overflow::") ||
          view.starts_with("Subactions::") || view.starts_with("SelfWiring::") || view.starts_with("Tree::") ||
          view.starts_with("Connectors::") || view.starts_with("Allocating::") || view.starts_with("Plant::") ||
          view.starts_with("Ends::") || view.starts_with("Shapes::") || view.starts_with("Refs::");
      EXPECT_EQ(unsupported, !pictures) << view;
    }

    const fs::path file = dir.path() / "product.json";
    std::ofstream(file, std::ios::binary) << json.out;
    ProcessOptions dump;
    dump.binary = DIAGRAM_DUMP;
    const ProcessResult dumped = run_velmar({"product", file.string()}, dump);
    ASSERT_EQ(dumped.status, 0) << view << ": " << dumped.err;
    EXPECT_EQ(dumped.out, json.out) << view;
    // Every product prepares for drawing: one line of compact JSON.
    const ProcessResult prepared = run_velmar({"prepare", file.string()}, dump);
    ASSERT_EQ(prepared.status, 0) << view << ": " << prepared.err << prepared.out;
    ASSERT_TRUE(prepared.out.ends_with("}\n")) << view;
    const auto view_json = nlohmann::ordered_json::parse(prepared.out);
    for (const char* member : {"title", "view", "nodes", "edges", "meta"}) {
      EXPECT_TRUE(view_json.contains(member)) << view << " " << member;
    }
    if (kind == "interconnection-view") {
      EXPECT_EQ(velmar::test::on_one_cpu([&] { return diagram_run(args); }).out, json.out);
    }
  }
}

TEST(DiagramProducts, ViewsAtEvenPlaces) { check_fixture_products(0); }
TEST(DiagramProducts, ViewsAtOddPlaces) { check_fixture_products(1); }

// The size report: its sections and three tallies, also with
// `--format json` (the report, not the product). `--output` replaces the
// file whole and prints nothing; into a folder that does not exist it
// fails and leaves nothing behind.
TEST(DiagramProductOutput, SizeReportAndOutputFile) {
  const std::vector<std::string> view = {"--view", "GeneralFixture::partsTreeGeneral"};
  auto with = [&view](std::vector<std::string> more) {
    more.insert(more.begin(), view.begin(), view.end());
    return more;
  };
  const ProcessResult json = diagram_run(with({"--format", "json"}));
  ASSERT_EQ(json.status, 0) << json.err;
  const ProcessResult stats = diagram_run(with({"--stats"}));
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_EQ(diagram_run(with({"--stats", "--format", "json"})).out, stats.out);
  const auto product = nlohmann::ordered_json::parse(json.out);
  EXPECT_TRUE(stats.out.starts_with("schemaVersion: 13\npretty bytes:  " + std::to_string(json.out.size()) +
                                    "\ncompact bytes: " + std::to_string(product.dump().size()) +
                                    "\n\nsections:\n  projection       "))
      << stats.out;
  for (const char* title : {"\nprojection:\n", "\nrelationships by provenance and kind:\n", "\nnodes by metaclass:\n",
                            "\ndocuments by source domain:\n"}) {
    EXPECT_NE(stats.out.find(title), std::string::npos) << title;
  }
  std::size_t parts = 0;
  for (const auto& node : product["projection"]["nodes"]) parts += node["metaclass"] == "PartUsage";
  char line[64];
  std::snprintf(line, sizeof line, "  %8zu  PartUsage\n", parts);
  EXPECT_NE(stats.out.find(line), std::string::npos) << stats.out;

  velmar::testing::TempDir dir;
  const fs::path target = dir.path() / "product.json";
  std::ofstream(target) << std::string(json.out.size() * 2, 'x');
  ::chmod(target.c_str(), 0640);
  const ProcessResult written = diagram_run(with({"--format", "json", "--output", target.string()}));
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(read_file(target), json.out);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // The listing goes through the same output step.
  const fs::path missing = dir.path() / "absent" / "views.txt";
  const ProcessResult refused = diagram_run({"--output", missing.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "could not write " + missing.string() + ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

// `--output` onto a FIFO writes into it (a reader gets the listing, the
// FIFO stays one); SIGTERM during a write leaves no temporary beside the
// target, and a temporary a killed run left is removed by the next one.
TEST(DiagramProductOutput, AFifoGetsTheOutputAndNoTemporaryIsLeft) {
  velmar::testing::TempDir dir;
  const fs::path fifo = dir.path() / "views.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_file(fifo); });
  const ProcessResult written = diagram_run({"--output", fifo.string()});
  reader.join();
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(received, kListing);
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // A run killed outright left its temporary: the next write of the name removes it.
  const fs::path target = dir.path() / "views.txt";
  const fs::path left = dir.path() / ".views.txt.999999999.0.tmp";
  std::ofstream(left) << "partial";
  ASSERT_EQ(diagram_run({"--output", target.string()}).status, 0);
  EXPECT_EQ(read_file(target), kListing);
  EXPECT_FALSE(fs::exists(left));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"views.fifo", "views.txt"}));
}

// The drawable fixture views end to end, as a user runs them: each drawn
// by `velmar diagram` (general views at depth 1 and "all") passes the
// picture checker, and the same view draws the same bytes again.
// A view whose declaration does not parse (`flow` is a keyword) is not in
// the model: the list gives the others and says on standard error that
// some may be missing; a model without syntax errors gets no such line.
TEST(DiagramCommand, ViewsLeftOutBySyntaxErrorsAreSaidToBeMissing) {
  velmar::testing::TempDir dir;
  const fs::path broken = dir.path() / "broken.sysml";
  const fs::path clean = dir.path() / "clean" / "clean.sysml";
  fs::create_directories(clean.parent_path());
  std::ofstream(broken) << "package P {\n  part def A;\n"
                           "  view flow : StandardViewDefinitions::GeneralView { expose P::*; }\n"
                           "  view ok : StandardViewDefinitions::GeneralView { expose P::*; }\n}\n";
  std::ofstream(clean) << "package Q { part def B; view v : StandardViewDefinitions::GeneralView { expose Q::*; } }\n";
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(240'000);
  const ProcessResult listed = run_velmar({"diagram", broken.string()}, options);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("P::ok"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.err, "warning: 1 file(s) have syntax errors; views declared in them may be missing (`velmar check` "
                        "names the errors).\n");
  const ProcessResult fine = run_velmar({"diagram", clean.string()}, options);
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_NE(fine.out.find("Q::v"), std::string::npos) << fine.out;
  EXPECT_EQ(fine.err, "");
}

// Files that are not UTF-8 text beside a model with views: `diagram` names
// each as `check` does (on standard error), lists the views of the others
// as if the files were not there, and draws them.
TEST(DiagramCommand, UnreadableFilesAreNamedAndTheRestIsDrawn) {
  velmar::testing::TempDir dir;
  const fs::path drone = fs::path(VELMAR_SOURCE_DIR) / "examples/drone";
  const fs::path clean = dir.path() / "clean";
  const fs::path mixed = dir.path() / "mixed";
  for (const fs::path& folder : {clean, mixed}) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(drone)) fs::copy_file(entry.path(), folder / entry.path().filename());
  }
  std::ofstream(mixed / "latin1.sysml", std::ios::binary) << "package Caf\xE9 {\n  part def Tasse;\n}\n";
  std::string binary = "\x7F" "ELF\x02\x01\x01";
  for (int i = 0; i < 512; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  std::ofstream(mixed / "program.sysml", std::ios::binary) << binary;
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(240'000);
  const auto run = [&](const fs::path& folder, std::vector<std::string> more) {
    std::vector<std::string> all = {"diagram", folder.string()};
    all.insert(all.end(), more.begin(), more.end());
    return run_velmar(all, options);
  };
  const ProcessResult expected = run(clean, {});
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_NE(expected.out.find("DroneViews::structure"), std::string::npos) << expected.out;
  const ProcessResult listed = run(mixed, {});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, expected.out);
  const std::string uri = "file://" + mixed.string() + "/";
  const std::vector<std::string> lines = {
      uri + "latin1.sysml:1:12: error [source_decode_failed] This file is not valid UTF-8 text: byte 0xE9 at line 1,"
            " column 12 does not begin a valid UTF-8 character. Save the file as UTF-8.",
      uri + "program.sysml:1:",
      "warning: 2 file(s) could not be read; their views and elements are left out.",
  };
  std::vector<std::string> said;
  std::istringstream err(listed.err);
  for (std::string line; std::getline(err, line);) said.push_back(line);
  ASSERT_EQ(said.size(), lines.size()) << listed.err;
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(said[i].starts_with(lines[i])) << said[i];

  const fs::path out = dir.path() / "structure.svg";
  const ProcessResult drawn = run(mixed, {"--view", "DroneViews::structure", "--format", "svg", "-o", out.string()});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(drawn.err, listed.err);
  const ProcessResult drawn_clean = run(clean, {"--view", "DroneViews::structure", "--format", "svg"});
  ASSERT_EQ(drawn_clean.status, 0) << drawn_clean.err;
  EXPECT_EQ(read_file(out), drawn_clean.out);
  EXPECT_EQ(velmar::testing::check_svg_files({out}, {}, false, true), "");
}

TEST(DiagramDrawing, FixtureViewsDrawAndPassTheChecker) {
  velmar::testing::TempDir dir;
  std::vector<fs::path> files;
  const struct {
    const char* view;
    const char* depth;
  } cases[] = {
      {"GeneralFixture::partsTreeGeneral", "1"},      {"GeneralFixture::partsTreeGeneral", "all"},
      {"FilteredFixture::safetyParts", "all"},        {"StateTransitionFixture::vehicleStatesView", "1"},
      {"ActionFlowFixture::providePowerFlow", "1"},
  };
  for (const auto& c : cases) {
    const fs::path out = dir.path() / (std::string(c.view).replace(std::string(c.view).find("::"), 2, "_") + "-" +
                                       c.depth + ".svg");
    const ProcessResult drawn = diagram_run({"--view", c.view, "--depth", c.depth, "--output", out.string()});
    ASSERT_EQ(drawn.status, 0) << c.view << " " << c.depth << ": " << drawn.err;
    EXPECT_EQ(drawn.err, "") << c.view;
    const std::string svg = read_file(out);
    EXPECT_TRUE(svg.starts_with("<svg ")) << c.view;
    EXPECT_NE(svg.find("data-node-id"), std::string::npos) << c.view << " draws no node";
    // Unconnected nodes are packed towards the page's proportions, not
    // strung out in one row (the parts tree at depth 1 keeps no edge).
    const std::size_t box = svg.find("viewBox=\"");
    ASSERT_NE(box, std::string::npos) << c.view;
    double x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(svg.c_str() + box + 9, "%lf %lf %lf %lf", &x, &y, &width, &height), 4) << c.view;
    EXPECT_LT(width, 4 * height) << c.view << " " << c.depth << ": " << width << " x " << height;
    files.push_back(out);
  }
  const ProcessResult again = diagram_run({"--view", "StateTransitionFixture::vehicleStatesView"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, read_file(files[3]));
  EXPECT_EQ(velmar::testing::check_svg_files(files, {}, false, true), "");
}

// The views their renderers lay out, in one workspace of their own beside
// the fixtures (the fixtures' grid view is a matrix of 1,950 by 810): each
// drawn by `velmar diagram`, twice the same bytes, through the checker.
TEST(DiagramDrawingCatalog, EveryCatalogKindDrawsInOneWorkspace) {
  velmar::testing::TempDir dir;
  const fs::path workspace = dir.path() / "catalog.sysml";
  std::ofstream(workspace) << R"(package CatalogDrawing {
    view vehicleSequence : StandardViewDefinitions::SequenceView {
        expose SimpleVehicleModel::VehicleConfigurations::VehicleConfiguration_b::DiscreteInteractions::Sequence::part0;
    }
    view actionTable : StandardViewDefinitions::GridView {
        expose SimpleVehicleModel::Definitions::ActionDefinitions::*;
    }
    view portMatrix : StandardViewDefinitions::GridView {
        expose SimpleVehicleModel::Definitions::PortDefinitions::*;
    }
    view definitionsBrowser : StandardViewDefinitions::BrowserView {
        expose SimpleVehicleModel::Definitions;
    }
    view quadcopterGeometry : StandardViewDefinitions::GeometryView {
        expose SimpleQuadcopter::*;
    }
}
)";
  const struct {
    const char* view;
    const char* group;
  } cases[] = {{"vehicleSequence", "class=\"sequence-message"},
               {"actionTable", "class=\"grid-row\""},
               {"portMatrix", "class=\"grid-relationship-matrix-cell\""},
               {"definitionsBrowser", "class=\"browser-row\""},
               {"quadcopterGeometry", "class=\"geometry-object\""}};
  // Three runs at a time; the last one draws the matrix again to stdout.
  constexpr std::size_t kCases = std::size(cases);
  std::vector<fs::path> files;
  for (const auto& c : cases) files.push_back(dir.path() / (std::string(c.view) + ".svg"));
  std::vector<ProcessResult> runs(kCases + 1);
  for (std::size_t first = 0; first < runs.size(); first += 3) {
    std::vector<std::thread> threads;
    for (std::size_t i = first; i < std::min(first + 3, runs.size()); ++i) {
      threads.emplace_back([&, i] {
        runs[i] = i < kCases ? diagram_run({"--view", std::string("CatalogDrawing::") + cases[i].view, "--format",
                                            "svg", "--output", files[i].string()},
                                           workspace)
                             : diagram_run({"--view", "CatalogDrawing::portMatrix"}, workspace);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (std::size_t i = 0; i < kCases; ++i) {
    ASSERT_EQ(runs[i].status, 0) << cases[i].view << ": " << runs[i].err;
    EXPECT_EQ(runs[i].err, "") << cases[i].view;
    const std::string svg = read_file(files[i]);
    EXPECT_TRUE(svg.starts_with("<svg ")) << cases[i].view;
    EXPECT_NE(svg.find(cases[i].group), std::string::npos) << cases[i].view;
  }
  ASSERT_EQ(runs[kCases].status, 0) << runs[kCases].err;
  EXPECT_EQ(runs[kCases].out, read_file(files[2]));
  EXPECT_EQ(velmar::testing::check_svg_files(files, {}, false, true), "");
}

}  // namespace
}  // namespace velmar::server
