// Interconnection drawings of release models, as a viewer sees them. The
// Flashlight Example's context, the Vehicle Example's vehicle_b at depth 1,
// 2 and all, and a part with ports "fuel in" and "fuel_in" are projected by
// `velmar diagram --format json`, prepared, laid out in rows by the test
// (interconnection_inputs.hpp) and drawn in both themes; the shared checker
// and the interconnection checker read every document. The documents and
// their PNGs stay beside the test program (diagram-draw-fixtures/).
//
// A view of 1,000 parts and 2,000 typed, labelled connectors is drawn on a
// 2 MiB thread.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../../support/stack_thread.hpp"
#include "../../support/temp_dir.hpp"
#include "../draw_json_road.hpp"
#include "../nesting/nesting_test_support.hpp"
#include "../support/svg_check.hpp"
#include "interconnection_inputs.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"

namespace velmar::diagram {
namespace {
namespace ibd_fixtures {

namespace fs = std::filesystem;

// Opens in binary so the bytes come back unchanged, which the exact comparison with the command's
// SVG needs. A file that can't be opened yields an empty string, so a failure message that reads
// errors.txt still prints.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed at the end of the statement. A command
// started afterwards therefore finds the whole file. An existing file is replaced.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Single quotes keep spaces, such as the one in "Flashlight Example", inside one shell word. The
// path itself must hold no single quote, since that would end the word early.
std::string quote(const fs::path& path) { return "'" + path.string() + "'"; }

// A part whose two ports meet in one sanitised id.
constexpr const char* kCollidingPorts = R"(package Collide {
    port def FuelPort {
        out item fuel;
    }
    part system {
        part tank {
            port 'fuel in' : FuelPort;
            port fuel_in : FuelPort;
        }
        part engine {
            port supply : ~FuelPort;
            port feed : ~FuelPort;
        }
        connection toSupply connect tank.'fuel in' to engine.supply;
        connection toFeed connect tank.fuel_in to engine.feed;
    }
}
)";

// The name serves as the folder name and as the key into the prepared and product maps, so it must
// be unique. The expose text is pasted unchanged into the model, so it must already carry the
// quotes its names need.
struct IbdFixture {
  std::string name;
  std::string library;  // below the release's sysml/src, or empty for the model here
  std::string expose;
};

// The list is built once and keeps its order. The suite setup pairs each entry with a status slot
// by index, and the laid-out test takes the front entry as the flashlight, so a new fixture
// belongs after the first.
const std::vector<IbdFixture>& ibd_fixtures() {
  static const std::vector<IbdFixture> fixtures = {
      {"ibd-flashlight", "examples/Flashlight Example", "'Flashlight Example'::context"},
      {"ibd-vehicle", "examples/Vehicle Example",
       "SimpleVehicleModel::VehicleConfigurations::VehicleConfiguration_b::PartsTree::vehicle_b"},
      {"ibd-colliding-ports", "", "Collide::system"},
  };
  return fixtures;
}

// The folder of one fixture: its model files and its projected product.
fs::path fixture_folder(const fs::path& scratch, const IbdFixture& fixture) { return scratch / fixture.name; }

// The command that projects the fixture view.
std::string project_command(const fs::path& scratch, const IbdFixture& fixture, std::string_view format,
                            const fs::path& out) {
  const fs::path folder = fixture_folder(scratch, fixture);
  // The model must already be in the fixture's folder as fixture.sysml. The view name passed
  // further down has to match the package and view that the suite setup writes into that file.
  std::string command = quote(VELMAR_BINARY) + " diagram " + quote(folder / "fixture.sysml");
  if (!fixture.library.empty()) {
    // With an empty library no search path is passed, because the colliding ports package is
    // appended to the model file itself.
    command += " --library-path " + quote(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src" / fixture.library);
  }
  // The product or drawing goes to the given file and the messages go to errors.txt, which keeps
  // diagnostics out of the JSON or SVG. Each run for a fixture overwrites the errors.txt of the
  // run before it.
  command += " --view DrawingFixture::fixture --format " + std::string(format) + " > " + quote(out) + " 2> " +
             quote(folder / "errors.txt");
  return command;
}

// Projects each fixture once for the whole suite, as running the command is the slow part. The
// tests share the results and must not change them: one that needs a different view copies the
// stored value first.
class DrawInterconnectionFixtures : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    scratch_ = new velmar::testing::TempDir();
    prepared_ = new std::map<std::string, common::JsonValue>();
    products_ = new std::map<std::string, common::JsonValue>();
    // Each thread writes its own element of a vector sized beforehand, so no lock is needed. The
    // start value of -1 makes a slot that was never written fail the later check for 0.
    std::vector<int> status(ibd_fixtures().size(), -1);
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < ibd_fixtures().size(); ++i) {
      const IbdFixture& fixture = ibd_fixtures()[i];
      const fs::path folder = fixture_folder(scratch_->path(), fixture);
      fs::create_directories(folder);
      std::string model = "package DrawingFixture {\n    view fixture : StandardViewDefinitions::InterconnectionView {\n"
                          "        expose " + fixture.expose + ";\n    }\n}\n";
      // Here the exposed Collide::system is declared in the same file, after the package that
      // exposes it.
      if (fixture.library.empty()) model += kCollidingPorts;
      // The model has to be written before the thread below starts, since the command reads it
      // straight away.
      write_file(folder / "fixture.sysml", model);
      // The index and folder are captured by value because they change or end with the loop
      // iteration. The status vector is captured by reference and outlives the threads, which are
      // joined below.
      runs.emplace_back([&, i, folder] {
        status[i] = std::system(project_command(scratch_->path(), ibd_fixtures()[i], "json", folder / "product.json").c_str());
      });
    }
    // Joining comes before the first ASSERT. A failed ASSERT returns from the function, and
    // destroying a thread that is still joinable would terminate the program.
    for (std::thread& run : runs) run.join();
    for (std::size_t i = 0; i < ibd_fixtures().size(); ++i) {
      const IbdFixture& fixture = ibd_fixtures()[i];
      const fs::path folder = fixture_folder(scratch_->path(), fixture);
      ASSERT_EQ(status[i], 0) << fixture.name << ": " << read_file(folder / "errors.txt");
      auto value = common::parse_json_value(read_file(folder / "product.json"));
      ASSERT_TRUE(value.has_value()) << fixture.name;
      // The raw product is kept beside the prepared view because the tests start at different
      // stages: the row layout takes the prepared view, the real layout takes the product.
      products_->emplace(fixture.name, *value);
      PreparationOutcome outcome = prepare_view_from_product(read_product_payload(*value));
      ASSERT_EQ(outcome.status, PreparationStatus::Prepared) << fixture.name << ": " << outcome.error;
      prepared_->emplace(fixture.name, prepared_view_json(std::move(outcome.view)));
    }
  }
  // The pointers are still null if setup never reached their allocation, and deleting a null
  // pointer does nothing.
  static void TearDownTestSuite() {
    delete prepared_;
    delete products_;
    delete scratch_;
  }

  // Static because gtest makes a new fixture object for each test, while these values must last
  // from the suite's setup to its teardown.
  static inline velmar::testing::TempDir* scratch_ = nullptr;
  static inline std::map<std::string, common::JsonValue>* prepared_ = nullptr;
  static inline std::map<std::string, common::JsonValue>* products_ = nullptr;
};

// Depends on the working directory of the test program. An existing folder is accepted, so several
// tests can write here. Their file names must differ: "ibd-flashlight-light.svg" comes from one
// test and "ibd-laid-out-flashlight-light.svg" from another.
fs::path kept_documents() {
  const fs::path folder = fs::current_path() / "diagram-draw-fixtures";
  fs::create_directories(folder);
  return folder;
}

// Returns an empty string when the script exits with 0 and prints nothing. Whatever it prints
// becomes the report, so the callers compare with "" and a failure shows the script's own words.
std::string check_interconnection_files(const std::vector<fs::path>& files) {
  // The system folders are put ahead of the inherited PATH, so a python3 found there is chosen
  // first. The rest of the PATH remains as a fallback.
  std::string command = "PATH=/usr/bin:/bin:\"$PATH\" python3 '" +
                        (fs::path(VELMAR_SOURCE_DIR) / "tests/diagram/support/check_interconnection.py").string() + "'";
  for (const fs::path& file : files) command += " '" + file.string() + "'";
  // Error output joins the pipe, so a Python traceback or a shell message about a missing python3
  // also lands in the report.
  command += " 2>&1";
  std::string report;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "could not run " + command;
  std::array<char, 4096> buffer{};
  std::size_t read = 0;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) report.append(buffer.data(), read);
  const int status = ::pclose(pipe);
  // A script that fails without printing would otherwise look like a pass, so its status is turned
  // into text.
  if (status != 0 && report.empty()) report = "check_interconnection.py failed with status " + std::to_string(status);
  return report;
}

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa". The callers pass class prefixes without the closing quote, so elements that
// carry further classes are counted too.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(DrawInterconnectionFixtures, EveryViewPassesTheCheckers) {
  const fs::path folder = kept_documents();
  std::vector<fs::path> files;
  std::vector<std::pair<std::string, common::JsonValue>> views;
  views.emplace_back("ibd-flashlight", prepared_->at("ibd-flashlight"));
  // An empty level count stands for the view as prepared, with no nesting applied.
  for (const auto& [suffix, levels] : std::vector<std::pair<std::string, std::optional<std::uint64_t>>>{
           {"depth-1", 1}, {"depth-2", 2}, {"depth-all", std::nullopt}}) {
    // This is a copy, because the nesting step below edits the view in place and the stored one is
    // shared with the other depths and tests.
    common::JsonValue view = prepared_->at("ibd-vehicle");
    if (levels) nesting_testing::nest_levels_json(view, true, *levels);
    views.emplace_back("ibd-vehicle-" + suffix, std::move(view));
  }
  views.emplace_back("ibd-colliding-ports", prepared_->at("ibd-colliding-ports"));
  std::map<std::string, std::size_t> parts_drawn;
  for (const auto& [name, view] : views) {
    const common::JsonValue input = testing::row_interconnection_input(view);
    for (const Theme* theme : {&LIGHT_THEME, &DARK_THEME}) {
      auto drawn = draw_prepared_view(input, *theme, 0, 0);
      ASSERT_TRUE(drawn.has_value()) << name << ": " << drawn.error().text();
      EXPECT_EQ(drawn->find("viz-empty-state"), std::string::npos) << name;
      EXPECT_NE(drawn->find("class=\"ibd-connector"), std::string::npos) << name;
      // The scheme in the name keeps the two themes of a view from overwriting each other. Five
      // views in two themes give ten files.
      const fs::path file = folder / (name + "-" + std::string(theme->scheme) + ".svg");
      write_file(file, *drawn);
      files.push_back(file);
      // Counted for each view name, so the second theme's count replaces the first.
      parts_drawn[name] = occurrences(*drawn, "class=\"ibd-part viz-node");
    }
  }
  // Deeper levels draw more parts.
  EXPECT_LT(parts_drawn["ibd-vehicle-depth-1"], parts_drawn["ibd-vehicle-depth-2"]);
  // Equality is allowed because a model may have no further parts below its second level, in which
  // case both drawings show the same ones.
  EXPECT_LE(parts_drawn["ibd-vehicle-depth-2"], parts_drawn["ibd-vehicle-depth-all"]);
  // Both checkers run once over the whole list, after the loop has written the files.
  EXPECT_EQ(velmar::testing::check_svg_files(files, folder, false, true), "");
  EXPECT_EQ(check_interconnection_files(files), "");
}

// "fuel in" and "fuel_in" share the sanitised id "fuel_in": the layout ids
// keep them apart, so each port is drawn at its own anchor and each
// connector starts at its own port.
TEST_F(DrawInterconnectionFixtures, CollidingPortNamesKeepTheirOwnAnchors) {
  const common::JsonValue input = testing::row_interconnection_input(prepared_->at("ibd-colliding-ports"));
  auto drawn = draw_prepared_view(input, LIGHT_THEME, 0, 0);
  ASSERT_TRUE(drawn.has_value()) << drawn.error().text();
  // The groups are the port name, its side, x and y. The pattern relies on the order in which the
  // drawing writes its attributes, and the space before x keeps an attribute such as rx from
  // matching. A change to that order leaves the map empty and fails the size check.
  const std::regex icon(R"re(<rect class="port-icon" data-port-name="(fuel in|fuel_in)" data-port-side="(\w+)"[^>]* x="([-0-9.e]+)" y="([-0-9.e]+)")re");
  std::map<std::string, std::string> at;
  for (auto it = std::sregex_iterator(drawn->begin(), drawn->end(), icon); it != std::sregex_iterator(); ++it) {
    at[(*it)[1]] = (*it)[3].str() + "," + (*it)[4].str();
  }
  // The map is keyed by port name, so a size of 2 proves that both names were drawn. It also means
  // the lookups below read stored positions and do not insert empty ones.
  ASSERT_EQ(at.size(), 2u) << *drawn;
  EXPECT_NE(at["fuel in"], at["fuel_in"]);
}

// The same views through the interconnection layout and the draw entry:
// the command line's door (light) and the draw input drawn dark.
TEST_F(DrawInterconnectionFixtures, LaidOutViewsPassTheCheckers) {
  const fs::path folder = kept_documents();
  std::vector<fs::path> files;
  // The name goes into the file name and the product is a key of the shared map, so one product
  // can appear at several depths. Empty levels mean no limit.
  struct Drawn {
    std::string name;
    std::string product;
    std::optional<std::uint64_t> levels;
  };
  const std::vector<Drawn> views = {{"flashlight", "ibd-flashlight", 1},
                                    {"vehicle-depth-1", "ibd-vehicle", 1},
                                    {"vehicle-depth-2", "ibd-vehicle", 2},
                                    {"vehicle-depth-all", "ibd-vehicle", std::nullopt},
                                    {"colliding-ports", "ibd-colliding-ports", 1}};
  for (const Drawn& view : views) {
    const common::JsonValue& product = products_->at(view.product);
    // This road starts from JSON text, as the command does, while the draw input below is built
    // from the parsed value. Comparing their light drawings ties the two roads together.
    auto light = draw_svg_from_json(common::write_json_compact(product), DrawLevelLimit{view.levels});
    ASSERT_TRUE(light.has_value()) << view.name << ": " << light.error().text();
    auto input = build_draw_input(product, nullptr, DrawLevelLimit{view.levels});
    ASSERT_TRUE(input.has_value()) << view.name << ": " << input.error().text();
    auto dark = draw_prepared_view(*input, DARK_THEME, 0, 0);
    ASSERT_TRUE(dark.has_value()) << view.name << ": " << dark.error().text();
    // The command's road hands the drawing only the parts' and connectors'
    // facts; the written draw input holds their attributes, which the
    // drawing reads the facts from: one document.
    EXPECT_EQ(draw_prepared_view(*input, LIGHT_THEME, 0, 0).value(), *light) << view.name;
    // Pointers are paired with the scheme names so that the documents are not copied.
    for (const auto& [scheme, text] : {std::pair<std::string, const std::string*>{"light", &*light}, {"dark", &*dark}}) {
      EXPECT_NE(text->find("class=\"ibd-connector"), std::string::npos) << view.name;
      const fs::path file = folder / ("ibd-laid-out-" + view.name + "-" + scheme + ".svg");
      write_file(file, *text);
      files.push_back(file);
    }
    if (view.name == "colliding-ports") {
      // The side is matched but not captured here, so x is group 2 and y is group 3, unlike in the
      // row layout test above.
      const std::regex icon(R"re(<rect class="port-icon" data-port-name="(fuel in|fuel_in)"[^>]* x="([-0-9.e]+)" y="([-0-9.e]+)")re");
      std::map<std::string, std::string> at;
      for (auto it = std::sregex_iterator(light->begin(), light->end(), icon); it != std::sregex_iterator(); ++it) {
        at[(*it)[1]] = (*it)[2].str() + "," + (*it)[3].str();
      }
      ASSERT_EQ(at.size(), 2u);
      EXPECT_NE(at["fuel in"], at["fuel_in"]);
    }
  }
  EXPECT_EQ(velmar::testing::check_svg_files(files, folder, false, true), "");
  EXPECT_EQ(check_interconnection_files(files), "");
  // The command itself writes the flashlight view.
  const IbdFixture& flashlight = ibd_fixtures().front();
  // Written to the scratch folder and not to the kept documents, because it is only compared with
  // the drawing made in the process.
  const fs::path out = fixture_folder(scratch_->path(), flashlight) / "view.svg";
  ASSERT_EQ(std::system(project_command(scratch_->path(), flashlight, "svg", out).c_str()), 0)
      << read_file(fixture_folder(scratch_->path(), flashlight) / "errors.txt");
  const std::string command_text = read_file(out);
  // The command line names no depth, so equality with a limit of 1 fixes its default.
  // Dereferencing the result relies on the same call having succeeded for the flashlight in the
  // loop above.
  EXPECT_EQ(command_text, *draw_svg_from_json(common::write_json_compact(products_->at("ibd-flashlight")), DrawLevelLimit{1}));
}

TEST_F(DrawInterconnectionFixtures, OutputIsTheSameOnEveryRunAndThread) {
  const common::JsonValue input = build_draw_input(products_->at("ibd-vehicle"), nullptr, DrawLevelLimit{}).value();
  const std::string first = draw_prepared_view(input, DARK_THEME, 0, 0).value();
  // Stops at the first run that differs and prints its number, which avoids twenty copies of a
  // long document in the log.
  for (int run = 0; run < 20; ++run) ASSERT_EQ(draw_prepared_view(input, DARK_THEME, 0, 0).value(), first) << run;
  // All eight slots exist before the threads start and each thread fills only its own. The draw
  // input is shared and only read, so the test also covers drawing one input from several threads
  // at once.
  std::vector<std::string> drawn(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < drawn.size(); ++t) {
    threads.emplace_back([&, t] { drawn[t] = draw_prepared_view(input, DARK_THEME, 0, 0).value(); });
  }
  // The strings may be compared only after each thread has finished writing its slot.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& text : drawn) EXPECT_EQ(text, first);
}

}  // namespace ibd_fixtures
}  // namespace

// 1,000 parts in a grid, each with two ports, and 2,000 typed, labelled
// connectors between neighbours with port families, drawn on a 2 MiB
// thread.
TEST(DrawLarge, ThousandPartsTwoThousandConnectorsOnASmallStack) {
  InterconnectionViewGraph graph;
  graph.title = "Wide";
  graph.meta = common::JsonValue::object();
  common::JsonValue families = common::JsonValue::array();
  // Fourteen is chosen to exceed the twelve legend colours, so the note about repeated colours
  // checked at the end must appear.
  for (int f = 0; f < 14; ++f) families.push_back(common::JsonValue::string("Family " + std::to_string(f)));
  graph.meta.set("portFamilies", std::move(families));
  // Read only after the families are stored, since the facts are taken from the meta data as it
  // stands at this call.
  graph.drawn_meta = read_interconnection_meta(graph.meta);
  InterconnectionLayoutDto layout;
  constexpr int kParts = 1000;
  constexpr int kColumns = 40;
  for (int i = 0; i < kParts; ++i) {
    LaidOutNode node;
    node.id = "p" + std::to_string(i);
    node.label = "part " + std::to_string(i);
    node.kind = "part";
    // Forty columns give 25 rows. Part 41 is in column 1 and row 1, at x 320 and y 260. Boxes of
    // 200 by 140 leave gaps of 120 both ways for the connectors.
    node.x = (i % kColumns) * 320.0;
    node.y = (i / kColumns) * 260.0;
    node.width = 200;
    node.height = 140;
    auto details = common::parse_json_value(R"([{"name":"in","id":")" + node.id + R"(.in","direction":"in"},)"
                                            R"({"name":"out","id":")" + node.id + R"(.out","direction":"out"}])");
    node.attributes.insert_or_assign("portDetails", std::move(*details));
    node.attributes.insert_or_assign("notationRole", common::JsonValue::string("usage"));
    // The facts come from the attributes, so this must follow the two inserts above.
    node.part = read_interconnection_part_facts(node.attributes);
    InterconnectionLayoutNodeDto record;
    record.id = node.id;
    record.x = node.x;
    record.y = node.y;
    // Anchors are relative to the part's corner: x 0 or 200 is its left or right edge and y 70 is
    // half its height. The connector ends computed below use the same offsets and must change with
    // them.
    record.port_anchors.insert_or_assign("in", InterconnectionLayoutPortAnchor{0, 70, "WEST", std::nullopt});
    record.port_anchors.insert_or_assign(
        "out", InterconnectionLayoutPortAnchor{200, 70, "EAST", InterconnectionLayoutPortLabel{170, 56, 18, 10, "out"}});
    record.port_draw_order = InterconnectionLayoutPortDrawOrder{{"in"}, {"out"}};
    layout.nodes.push_back(std::move(record));
    graph.nodes.push_back(std::move(node));
  }
  for (int e = 0; e < 2 * kParts; ++e) {
    const int from = e % kParts;
    // The first thousand connectors go to the next part, with 999 wrapping to 0. The second
    // thousand go one row down in the same column: connector 1000 joins p0 to p40, and connector
    // 1990 wraps from p990 to p30.
    const int to = e < kParts ? (from + 1) % kParts : (from + kColumns) % kParts;
    LaidOutEdge edge;
    edge.id = "c" + std::to_string(e);
    edge.source = "p" + std::to_string(from);
    edge.target = "p" + std::to_string(to);
    edge.label = "link " + std::to_string(e);
    edge.edge_kind = "connection";
    edge.attributes.insert_or_assign("typedProjection", common::JsonValue::boolean(true));
    edge.attributes.insert_or_assign("relationType", common::JsonValue::string("connector"));
    // The remainder keeps the number between 0 and 13, inside the list of families.
    edge.attributes.insert_or_assign("portFamily", common::JsonValue::unsigned_number(static_cast<std::uint64_t>(e % 14)));
    // References into the vector stay valid because no node is added after the loop above.
    const LaidOutNode& a = graph.nodes[from];
    const LaidOutNode& b = graph.nodes[to];
    const Point p{a.x + 200, a.y + 70};
    const Point q{b.x, b.y + 70};
    // The three possible offsets of 40, 50 and 60 stay inside the 120 gap to the right of the part
    // and spread the vertical runs.
    const double mx = p.x + 40 + (e % 3) * 10;
    // Connector 0 runs from (200,70) to (240,70), up to (240,50), across to (300,50), down to
    // (300,70) and into (320,70). The edge's id is copied here, before the edge is moved into the
    // graph.
    layout.edges.push_back({edge.id, {p, {mx, p.y}, {mx, q.y - 20}, {q.x - 20, q.y - 20}, {q.x - 20, q.y}, q}});
    graph.edges.push_back(std::move(edge));
  }
  graph.interconnection_layout = std::move(layout);
  common::JsonValue input = interconnection_view_graph_to_json(graph);
  input.set("view", common::JsonValue::string("interconnection-view"));
  // 2 << 20 is 2,097,152 bytes. The input is built on the test's own thread, so only the drawing
  // has to fit the small stack.
  velmar::testing::run_on_thread_with_stack(2 << 20, [&] {
    auto drawn = draw_prepared_view(input, LIGHT_THEME, 0, 0);
    ASSERT_TRUE(drawn.has_value()) << drawn.error().text();
    EXPECT_EQ(ibd_fixtures::occurrences(*drawn, "class=\"ibd-connector"), 2000u);
    // Only a lower bound, as the number of labels shown depends on where the drawing finds room,
    // whereas the connectors and swatches are counted exactly.
    EXPECT_GT(ibd_fixtures::occurrences(*drawn, "data-label-placement=\"visible\""), 900u);
    EXPECT_EQ(ibd_fixtures::occurrences(*drawn, "class=\"ibd-port-legend-swatch\""), 14u);
    EXPECT_NE(drawn->find("Colours repeat: 14 families share 12 colours."), std::string::npos);
  });
}

}  // namespace velmar::diagram
