// Drawings of release models, as a viewer sees them. Fixture views over
// the Vehicle Example, Simple Tests' StateTest, the Camera Example, training 24,
// the Interaction Sequencing and Geometry Examples and the project's drone
// example are written here, projected by `velmar
// diagram --format json` and prepared; the tests lay each prepared view
// out on a grid, draw it in both themes and hand every document to the
// shared checker. The documents and their PNGs stay beside the test
// program (diagram-draw-fixtures/) for a person to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../../support/stack_thread.hpp"
#include "../../support/temp_dir.hpp"
#include "../draw_json_road.hpp"
#include "../nesting/nesting_test_support.hpp"
#include "../support/svg_check.hpp"
#include "command_files.hpp"
#include "draw_inputs.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {
namespace {

namespace fs = std::filesystem;

// One row drives one run of the command: library, expose and kind go into the command line and its
// small model, while name labels the scratch folder, the key of the prepared map and the kept
// documents. Names have to be unique, because runs of one batch work at the same time in folders
// named after them, and a second entry with the same key would not replace the first in the map.
struct FixtureView {
  // Compared with the template argument of DrawFixtures; the suites below exist for 0, 1 and 2, so
  // a row with another number would be drawn by none of them.
  int group;             // the suite that draws it
  std::string name;      // file stem of its documents
  std::string library;   // below sysml/src or the checkout
  std::string expose;
  // Pasted behind "StandardViewDefinitions::" in the written model, so it has to be spelled as the
  // library spells it.
  std::string kind;      // the standard view definition
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid for all callers.
const std::vector<FixtureView>& fixture_views() {
  static const std::vector<FixtureView> views = {
      {0, "vehicle-parts", "sysml/src/examples/Vehicle Example",
       "SimpleVehicleModel::VehicleConfigurations::VehicleConfiguration_b::PartsTree::**", "GeneralView"},
      {0, "vehicle-states", "sysml/src/examples/Vehicle Example",
       "SimpleVehicleModel::VehicleConfigurations::VehicleConfiguration_b::PartsTree::vehicle_b::vehicleStates",
       "StateTransitionView"},
      {0, "vehicle-power", "sysml/src/examples/Vehicle Example",
       "SimpleVehicleModel::VehicleConfigurations::VehicleConfiguration_b::ActionTree::providePower", "ActionFlowView"},
      {1, "state-test", "sysml/src/examples/Simple Tests", "StateTest::S", "StateTransitionView"},
      {1, "camera", "sysml/src/examples/Camera Example", "PictureTaking::takePicture", "ActionFlowView"},
      {1, "training-states", "sysml/src/training/24. States", "'State Actions'::vehicleStates", "StateTransitionView"},
      {1, "drone-structure", "examples/drone", "DroneStructure::**", "GeneralView"},
      {1, "drone-flight", "examples/drone", "DroneBehaviour::FlightStates", "StateTransitionView"},
      {1, "drone-deliver", "examples/drone", "DroneBehaviour::Deliver", "ActionFlowView"},
      {2, "server-sequence", "sysml/src/examples/Interaction Sequencing Examples", "ServerSequenceModel::PubSubSequence",
       "SequenceView"},
      {2, "vehicle-grid", "sysml/src/examples/Vehicle Example", "SimpleVehicleModel::Definitions::ActionDefinitions::*",
       "GridView"},
      {2, "vehicle-matrix", "sysml/src/examples/Vehicle Example", "SimpleVehicleModel::Definitions::PortDefinitions::*",
       "GridView"},
      {2, "vehicle-packages", "sysml/src/examples/Vehicle Example", "SimpleVehicleModel::Definitions", "BrowserView"},
      {2, "quadcopter", "sysml/src/examples/Geometry Examples", "SimpleQuadcopter::*", "GeometryView"},
  };
  return views;
}

using testing::quoted;
using testing::read_text;
using testing::write_text;

fs::path library_folder(const FixtureView& view) {
  // The test is on the start of the path: "examples/drone" is taken from the checkout, while
  // "sysml/src/examples/Camera Example" also contains "examples/" but starts otherwise and goes to
  // the release folder.
  if (view.library.starts_with("examples/")) return fs::path(VELMAR_SOURCE_DIR) / view.library;
  return fs::path(VELMAR_SYSML_RELEASE_DIR) / view.library;
}

// The prepared views of one group, projected once for its suite.
template <int Group>
class DrawFixtures : public ::testing::Test {
 public:
  // Copies this group's rows in table order. The set-up and the checks both call it, so a view
  // that is checked is one that was projected.
  static std::vector<FixtureView> views() {
    std::vector<FixtureView> chosen;
    for (const FixtureView& view : fixture_views()) {
      if (view.group == Group) chosen.push_back(view);
    }
    return chosen;
  }
  // GoogleTest calls this once, before the suite's first test. It first runs the command for all
  // views of the group, then parses and prepares the results on the calling thread. A failed
  // ASSERT returns from here at once, leaving the views after it out of the map.
  static void SetUpTestSuite() {
    scratch_ = new velmar::testing::TempDir();
    prepared_ = new std::map<std::string, common::JsonValue>();
    // The projections run three at a time.
    const std::vector<FixtureView> views = DrawFixtures::views();
    // Starting at -1 keeps a run that never reported from passing as success. Each thread writes
    // its own element and the vector keeps its size, so no lock is needed.
    std::vector<int> status(views.size(), -1);
    // With the five views of group 2 the batches are 0 to 2 and then 3 to 4; std::min stops the
    // second batch at the end of the list.
    for (std::size_t first = 0; first < views.size(); first += 3) {
      std::vector<std::thread> runs;
      for (std::size_t i = first; i < std::min(first + 3, views.size()); ++i) {
        // The index is captured by value because the loop changes i while the thread may still be
        // reading it. The captured references are to objects that outlive the join below.
        runs.emplace_back([&, i] { status[i] = project(views[i]); });
      }
      // The whole batch is joined before the vector of threads goes away: destroying a thread that
      // is still joinable ends the program. It also makes the statuses readable without a race.
      for (std::thread& run : runs) run.join();
    }
    for (std::size_t i = 0; i < views.size(); ++i) {
      const FixtureView& view = views[i];
      // On failure the message carries what the command wrote to its error stream, which project
      // redirected into errors.txt.
      ASSERT_EQ(status[i], 0) << view.name << ": " << read_text(scratch_->path() / view.name / "errors.txt");
      auto value = common::parse_json_value(read_text(scratch_->path() / view.name / "product.json"));
      ASSERT_TRUE(value.has_value()) << view.name;
      PreparationOutcome outcome = prepare_view_from_product(read_product_payload(*value));
      ASSERT_EQ(outcome.status, PreparationStatus::Prepared) << view.name << ": " << outcome.error;
      // The view is moved out last, after the status and error of the same outcome have been read.
      prepared_->emplace(view.name, prepared_view_json(std::move(outcome.view)));
    }
  }
  // One folder per view: the command reads every model file beside it.
  static int project(const FixtureView& view) {
    const fs::path folder = scratch_->path() / view.name;
    // The folder has to exist before the model is written and before the shell opens the two
    // redirected files, as neither creates a folder.
    fs::create_directories(folder);
    // For state-test this gives a view typed by StandardViewDefinitions::StateTransitionView that
    // exposes StateTest::S. The expose text goes into the file and not through the shell, so the
    // single quotes in 'State Actions' need no escaping.
    write_text(folder / "fixture.sysml", "package DrawingFixture {\n    view fixture : StandardViewDefinitions::" +
                                             view.kind + " {\n        expose " + view.expose + ";\n    }\n}\n");
    // Quoting keeps a path such as one ending in "Vehicle Example" a single argument. It relies on
    // the paths holding no single quote, which would end the quoted part early.
    const std::string command = quoted(VELMAR_BINARY) + " diagram " + quoted(folder / "fixture.sysml") +
                                " --library-path " + quoted(library_folder(view)) +
                                " --view DrawingFixture::fixture --format json > " + quoted(folder / "product.json") +
                                " 2> " + quoted(folder / "errors.txt");
    // The value's encoding depends on the platform, so the set-up compares it with zero and reads
    // nothing more from it.
    return std::system(command.c_str());
  }
  // The scratch folder is held until the last test has run, because several tests read
  // product.json from it again.
  static void TearDownTestSuite() {
    delete prepared_;
    delete scratch_;
  }


 public:
  // Throws std::out_of_range for a name that is not in the map, such as one from another group.
  static const common::JsonValue& prepared(const std::string& name) { return prepared_->at(name); }

  // The draw input of a prepared view, laid out on the test's grid.
  static common::JsonValue draw_input(const common::JsonValue& prepared) {
    // The kind is read from the prepared view itself, so callers can pass a cut copy as well as a
    // stored one. General views become a graph, action flows and state transitions become a
    // behaviour input, and both get their positions from the grid helpers.
    const PreparedView view = testing::read_prepared(prepared);
    if (view.view == "general-view") return general_view_graph_to_json(testing::grid_general_graph(view));
    // Sequence, grid, browser and geometry views are laid out by their
    // renderers: the prepared view is the draw input.
    if (view.view != "action-flow-view" && view.view != "state-transition-view") return prepared;
    return behavior_draw_input_to_json(testing::grid_behavior_input(view));
  }

  // Each group's instantiation has its own pair of these pointers, so suites don't share folders
  // or views. They are public because the free check templates below reach them from outside the
  // class.
  static inline velmar::testing::TempDir* scratch_ = nullptr;
  static inline std::map<std::string, common::JsonValue>* prepared_ = nullptr;
};

// Taken from the working directory of the test run. Nothing here clears it, so documents from an
// earlier run are overwritten when their names match and otherwise remain.
fs::path kept_folder() {
  const fs::path folder = fs::current_path() / "diagram-draw-fixtures";
  fs::create_directories(folder);
  return folder;
}

// Colour values and the scheme name blanked out.
std::string without_colours(const std::string& document) {
  // Matches lower-case six-digit values: "fill: #1a2b3c;" becomes "fill: #;". A colour written in
  // upper case or with three digits would stay and show up as a difference between the themes.
  static const std::regex colour("#[0-9a-f]{6}");
  static const std::regex scheme("data-color-scheme=\"(light|dark)\"");
  return std::regex_replace(std::regex_replace(document, colour, "#"), scheme, "data-color-scheme=\"\"");
}

// Turns each view into one or two variants, draws each variant in both themes, writes the
// documents and collects their paths for one checker call at the end. A failed ASSERT leaves the
// function, so the checker then doesn't run.
template <int Group>
void check_every_view() {
  const fs::path folder = kept_folder();
  std::vector<fs::path> files;
  for (const FixtureView& fixture : DrawFixtures<Group>::views()) {
    std::vector<std::pair<std::string, common::JsonValue>> variants;
    const common::JsonValue& base = DrawFixtures<Group>::prepared(fixture.name);
    const common::JsonValue* kind = base.find("view");
    ASSERT_NE(kind, nullptr);
    // A view without nodes would let the comparisons below pass without drawing anything of
    // interest.
    ASSERT_NE(base.find("nodes")->size(), 0u) << fixture.name;
    if (kind->as_string() == "general-view") {
      for (const auto& [suffix, levels] : std::vector<std::pair<std::string, std::optional<std::uint64_t>>>{
               {"depth-1", 1}, {"depth-all", std::nullopt}}) {
        // The cut changes the view in place, so each variant works on its own copy and the
        // prepared view shared by the suite stays whole.
        common::JsonValue cut = base;
        if (levels) nesting_testing::nest_levels_json(cut, true, *levels);
        variants.emplace_back(fixture.name + "-" + suffix, std::move(cut));
      }
    } else {
      variants.emplace_back(fixture.name, base);
    }
    for (auto& [name, view] : variants) {
      const common::JsonValue input = DrawFixtures<Group>::draw_input(view);
      std::string light_text;
      // Light has to come first: its text is stored in the first pass and is what the dark
      // document is compared with in the second.
      for (const Theme* theme : {&LIGHT_THEME, &DARK_THEME}) {
        auto drawn = draw_prepared_view(input, *theme, 0, 0);
        ASSERT_TRUE(drawn.has_value()) << name << ": " << drawn.error().text();
        // Catches coordinates that came out of the arithmetic as not-a-number and were printed as
        // text.
        EXPECT_EQ(drawn->find("NaN"), std::string::npos) << name;
        EXPECT_EQ(drawn->find("viz-empty-state"), std::string::npos) << name;
        // Gives names such as vehicle-parts-depth-1-light.svg; the variant and the scheme keep
        // documents of one view from overwriting each other.
        const fs::path file = folder / (name + "-" + std::string(theme->scheme) + ".svg");
        write_text(file, *drawn);
        // The dark document of a very large view differs from its light one
        // only in colours (checked below), so the checker reads the light one.
        if (theme == &LIGHT_THEME || view.find("nodes")->size() <= 500) files.push_back(file);
        if (theme == &LIGHT_THEME) {
          light_text = *drawn;
        } else {
          EXPECT_EQ(without_colours(*drawn), without_colours(light_text)) << name;
          // Without this, a theme that had no effect would pass the comparison above, since two
          // identical documents also agree once blanked.
          EXPECT_NE(*drawn, light_text) << name;
        }
      }
    }
  }
  // The checker answers with a text, and the empty one is the passing result; on failure that text
  // appears in the test output.
  EXPECT_EQ(velmar::testing::check_svg_files(files, folder, false, true), "");
}

using DrawVehicleFixtures = DrawFixtures<0>;
using DrawReleaseFixtures = DrawFixtures<1>;
using DrawCatalogFixtures = DrawFixtures<2>;

// The number has to be the suite's own group. The check reads the static members of DrawFixtures
// for that number, and those are filled by that suite's set-up and are null before it.
TEST_F(DrawVehicleFixtures, EveryViewPassesTheChecker) { check_every_view<0>(); }
TEST_F(DrawReleaseFixtures, EveryViewPassesTheChecker) { check_every_view<1>(); }
TEST_F(DrawCatalogFixtures, EveryViewPassesTheChecker) { check_every_view<2>(); }

// What each catalogue fixture shows: its kind's groups, and the cuts of
// its texts.
TEST_F(DrawCatalogFixtures, EveryKindDrawsItsOwnGroups) {
  // "sequence-message" has no closing quote, so longer class names starting that way count too.
  // The other four have to match the whole attribute value.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"server-sequence", "class=\"sequence-message"}, {"vehicle-grid", "class=\"grid-row\""},
      {"vehicle-matrix", "class=\"grid-relationship-matrix-cell\""}, {"vehicle-packages", "class=\"browser-row\""},
      {"quadcopter", "class=\"geometry-object\""}};
  // The texts each kind cuts, by the pattern of their element, and their
  // limits in UTF-16 units (a browser name may carry a prefix of two).
  const std::vector<std::pair<std::regex, std::size_t>> cuts = {
      {std::regex(R"~(class="grid-relationship-matrix-(?:row|column)"[^>]*>([^<]*)</text>)~"), 28},
      {std::regex(R"~(font-size: 10px; font-weight: 700; fill: #[0-9a-f]{6};">([^<]*)</text>)~"), 16},
      {std::regex(R"~(font-size: 11px; font-weight: 600; fill: #[0-9a-f]{6};">([^<]*)</text>)~"), 50},
      {std::regex(R"~(<text x="[0-9.]+" y="20" style="font-size: 10px; fill: #[0-9a-f]{6};">([^<]*)</text>)~"), 28}};
  // All patterns run over all five drawings, though a text style may occur in one kind alone;
  // where a pattern finds nothing, no limit is tested.
  for (const auto& [name, group] : expected) {
    const std::string drawn = draw_prepared_view(draw_input(prepared(name)), LIGHT_THEME, 0, 0).value();
    EXPECT_NE(drawn.find(group), std::string::npos) << name;
    for (const auto& [pattern, limit] : cuts) {
      // The iterator keeps positions inside drawn, so the document has to stay in a named string
      // for the length of the loop.
      for (auto it = std::sregex_iterator(drawn.begin(), drawn.end(), pattern); it != std::sregex_iterator(); ++it) {
        // Group 1 is the text between the tags. Lengths are in UTF-16 units, so a character
        // outside the basic plane counts as two.
        EXPECT_LE(common::utf16_length((*it)[1].str()), limit) << name << ": " << (*it)[1].str();
      }
    }
  }
}

// The command's and the editor's doors draw a catalogue view from the
// records preparation filled; the JSON draw input (the prepared view's, and
// the one written from the records) is read into the same records: one
// document either way, also after an editor's disclosure (the browser's
// rows closed).
TEST_F(DrawCatalogFixtures, RecordsDrawAsTheirJson) {
  // These are the five views of group 2; a fixture added to that group is covered here once its
  // name is listed.
  for (const char* name : {"server-sequence", "vehicle-grid", "vehicle-matrix", "vehicle-packages", "quadcopter"}) {
    const std::string product_text = read_text(scratch_->path() / name / "product.json");
    auto product = common::parse_json_value(product_text);
    ASSERT_TRUE(product.has_value()) << name;
    const auto records = draw_svg_from_json(product_text, DrawLevelLimit{});
    ASSERT_TRUE(records.has_value()) << name << ": " << records.error().text();
    // The command's door is given no theme or size, so the other side has to use the light theme
    // and 0, 0 for the texts to match.
    EXPECT_EQ(*records, draw_prepared_view(prepared(name), LIGHT_THEME, 0, 0).value()) << name;
    DisclosureState disclosure;
    const common::JsonValue& nodes = *prepared(name).find("nodes");
    // Lists the nodes at 0, 2, 4 and so on as expanded and leaves out the ones between, so the
    // disclosure is a mixture rather than all open or all closed.
    for (std::size_t i = 0; i < nodes.size(); i += 2) {
      disclosure.expanded_node_ids.push_back(json_member_text(nodes.at(i), "id"));
    }
    const auto written = build_draw_input(*product, &disclosure, DrawLevelLimit{});
    ASSERT_TRUE(written.has_value()) << name << ": " << written.error().text();
    // Theme, size and disclosure have to be the same on both routes, or the two documents would
    // differ for a reason that isn't under test.
    const auto editor = draw_svg_from_value(*product, DARK_THEME, 900, 700, disclosure);
    ASSERT_TRUE(editor.has_value()) << name << ": " << editor.error().text();
    EXPECT_EQ(*editor, draw_prepared_view(*written, DARK_THEME, 900, 700).value()) << name;
  }
}

// The draw input an editor reads (written from the layout's records) is
// drawn as the command draws the product, for every view kind and depth.
template <int Group>
void check_written_draw_input_draws_alike() {
  for (const FixtureView& fixture : DrawFixtures<Group>::views()) {
    // Starts from the command's own output and not from the prepared map, so both routes do their
    // preparation themselves.
    const std::string text = read_text(DrawFixtures<Group>::scratch_->path() / fixture.name / "product.json");
    const common::JsonValue product = common::parse_json_value(text).value();
    // One level first, then no value, which stands for all levels. The same limit goes to both
    // routes.
    for (const std::optional<std::uint64_t> levels : {std::optional<std::uint64_t>(1), std::optional<std::uint64_t>()}) {
      auto command = draw_svg_from_json(text, DrawLevelLimit{levels});
      ASSERT_TRUE(command.has_value()) << fixture.name << ": " << command.error().text();
      auto input = build_draw_input(product, nullptr, DrawLevelLimit{levels});
      ASSERT_TRUE(input.has_value()) << fixture.name << ": " << input.error().text();
      auto drawn = draw_prepared_view(*input, LIGHT_THEME, 0, 0);
      ASSERT_TRUE(drawn.has_value()) << fixture.name << ": " << drawn.error().text();
      EXPECT_EQ(*drawn, *command) << fixture.name << " at depth " << (levels ? std::to_string(*levels) : "all");
    }
  }
}

TEST_F(DrawVehicleFixtures, WrittenDrawInputDrawsAsTheCommand) { check_written_draw_input_draws_alike<0>(); }
TEST_F(DrawReleaseFixtures, WrittenDrawInputDrawsAsTheCommand) { check_written_draw_input_draws_alike<1>(); }
TEST_F(DrawCatalogFixtures, WrittenDrawInputDrawsAsTheCommand) { check_written_draw_input_draws_alike<2>(); }

// Draws one input 20 times in a row, then on eight threads at once, and expects the first text
// each time. This would reveal output that depends on state left by an earlier drawing or on data
// shared between threads.
TEST_F(DrawCatalogFixtures, OutputIsTheSameOnEveryRunAndThread) {
  for (const char* name : {"server-sequence", "vehicle-grid", "vehicle-matrix", "vehicle-packages", "quadcopter"}) {
    const common::JsonValue input = draw_input(prepared(name));
    const std::string first = draw_prepared_view(input, DARK_THEME, 0, 0).value();
    // ASSERT stops at the first differing run and prints its number, instead of reporting the same
    // difference up to 20 times.
    for (int run = 0; run < 20; ++run) ASSERT_EQ(draw_prepared_view(input, DARK_THEME, 0, 0).value(), first) << run;
    std::vector<std::string> drawn(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < drawn.size(); ++t) {
      // The threads share the input for reading, and each writes its own slot of a vector that is
      // already full size. Comparing waits until all are joined.
      threads.emplace_back([&, t] { drawn[t] = draw_prepared_view(input, DARK_THEME, 0, 0).value(); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& text : drawn) EXPECT_EQ(text, first) << name;
  }
}

// The same check for two state transition views and one action flow, this time in the light theme.
// The inputs are laid out once beforehand, so just the drawing is repeated.
TEST_F(DrawReleaseFixtures, OutputIsTheSameOnEveryRunAndThread) {
  std::vector<common::JsonValue> inputs;
  for (const char* name : {"drone-flight", "training-states", "camera"}) inputs.push_back(draw_input(prepared(name)));
  for (const common::JsonValue& input : inputs) {
    const std::string first = draw_prepared_view(input, LIGHT_THEME, 0, 0).value();
    for (int run = 0; run < 20; ++run) ASSERT_EQ(draw_prepared_view(input, LIGHT_THEME, 0, 0).value(), first) << run;
    std::vector<std::string> drawn(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < drawn.size(); ++t) {
      threads.emplace_back([&, t] { drawn[t] = draw_prepared_view(input, LIGHT_THEME, 0, 0).value(); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& text : drawn) EXPECT_EQ(text, first);
  }
}

}  // namespace

// Views built here: a general view of a 1,000-deep owner chain, an action
// flow of 2,000 labelled flows, and names a document must escape.
TEST(DrawLarge, DeepAndWideViewsOnASmallStack) {
  common::JsonValue nodes = common::JsonValue::array();
  for (int i = 0; i < 1000; ++i) {
    common::JsonValue node = common::JsonValue::object();
    node.set("id", common::JsonValue::string("n" + std::to_string(i)));
    node.set("label", common::JsonValue::string("part" + std::to_string(i)));
    node.set("kind", common::JsonValue::string("PartUsage"));
    common::JsonValue attributes = common::JsonValue::object();
    // Node n0 is the root without an owner, and each later node names the one before it, so n999
    // lies below 999 owners.
    if (i > 0) attributes.set("owner", common::JsonValue::string("n" + std::to_string(i - 1)));
    attributes.set("notationRole", common::JsonValue::string("usage"));
    node.set("attributes", std::move(attributes));
    nodes.push_back(std::move(node));
  }
  common::JsonValue chain = common::JsonValue::object();
  chain.set("title", common::JsonValue::string("Chain"));
  chain.set("view", common::JsonValue::string("general-view"));
  chain.set("nodes", std::move(nodes));
  chain.set("edges", common::JsonValue::array());
  common::JsonValue flows = common::JsonValue::object();
  {
    common::JsonValue flow_nodes = common::JsonValue::array();
    common::JsonValue flow_edges = common::JsonValue::array();
    for (int i = 0; i <= 2000; ++i) {
      common::JsonValue node = common::JsonValue::object();
      node.set("id", common::JsonValue::string("a" + std::to_string(i)));
      node.set("label", common::JsonValue::string("step " + std::to_string(i)));
      node.set("kind", common::JsonValue::string("action"));
      flow_nodes.push_back(std::move(node));
      // The first step has no predecessor: 2,001 nodes give 2,000 edges, with f1 running from a0
      // to a1 and f2000 from a1999 to a2000.
      if (i == 0) continue;
      common::JsonValue edge = common::JsonValue::object();
      edge.set("id", common::JsonValue::string("f" + std::to_string(i)));
      edge.set("source", common::JsonValue::string("a" + std::to_string(i - 1)));
      edge.set("target", common::JsonValue::string("a" + std::to_string(i)));
      // The label holds a character that has to be escaped, which the last expectation of this
      // test looks for.
      edge.set("label", common::JsonValue::string("x > " + std::to_string(i)));
      flow_edges.push_back(std::move(edge));
    }
    flows.set("title", common::JsonValue::string("Flows"));
    flows.set("view", common::JsonValue::string("action-flow-view"));
    flows.set("nodes", std::move(flow_nodes));
    flows.set("edges", std::move(flow_edges));
  }
  // 2 << 20 is 2,097,152 bytes, or 2 MiB. Reading, layout and drawing all run on that stack, so a
  // step that used much stack for each owner level would overflow it here. The JSON is built
  // beforehand on the test's own thread.
  velmar::testing::run_on_thread_with_stack(2 << 20, [&] {
    for (const bool limited : {true, false}) {
      // A fresh copy for each pass, since cutting the chain itself would leave the second pass
      // without its deep levels.
      common::JsonValue view = chain;
      if (limited) nesting_testing::nest_levels_json(view, true, 1);
      const PreparedView prepared = testing::read_prepared(view);
      auto drawn = draw_prepared_view(general_view_graph_to_json(testing::grid_general_graph(prepared)), LIGHT_THEME, 0, 0);
      ASSERT_TRUE(drawn.has_value());
      EXPECT_NE(drawn->find("data-node-id=\"n0\""), std::string::npos);
      // One comparison for both passes: n999 has to be missing when the chain is cut to one level
      // and present when it is whole, while n0 is drawn either way.
      EXPECT_EQ(drawn->find("data-node-id=\"n999\"") != std::string::npos, !limited);
    }
    auto drawn = draw_prepared_view(behavior_draw_input_to_json(testing::grid_behavior_input(testing::read_prepared(flows))),
                                    LIGHT_THEME, 0, 0);
    ASSERT_TRUE(drawn.has_value());
    // Looks for the last flow's label, in brackets, uncut and with its > escaped, which shows that
    // drawing reached the end of the 2,000 flows.
    EXPECT_NE(drawn->find(">[x &gt; 2000]</text>"), std::string::npos);
  });
}

TEST(DrawLarge, NamesAreEscaped) {
  // The raw strings pass the backslashes on to the JSON parser, which turns \" into a quote and \b
  // into the backspace character U+0008.
  auto view = common::parse_json_value(
      R"({"title":"T&<>\"","view":"general-view","nodes":[)"
      R"({"id":"a","label":"A&B<C>\"D\"","kind":"PartDefinition","attributes":{"notationRole":"definition"}},)"
      R"({"id":"b","label":"bell\b","kind":"PartUsage","attributes":{}}],"edges":[]})");
  ASSERT_TRUE(view.has_value());
  auto drawn = draw_prepared_view(general_view_graph_to_json(testing::grid_general_graph(testing::read_prepared(*view))),
                                  LIGHT_THEME, 0, 0);
  ASSERT_TRUE(drawn.has_value());
  EXPECT_NE(drawn->find("<title>A&amp;B&lt;C&gt;&quot;D&quot;</title>"), std::string::npos);
  // XML 1.0 doesn't allow the backspace character even when escaped, so it is replaced: EF BF BD
  // is the UTF-8 form of U+FFFD.
  EXPECT_NE(drawn->find("data-element-name=\"bell\xEF\xBF\xBD\""), std::string::npos);
  EXPECT_NE(drawn->find("aria-label=\"T&amp;&lt;&gt;&quot;\""), std::string::npos);
  velmar::testing::TempDir dir;
  const fs::path file = dir.path() / "escaped.svg";
  write_text(file, *drawn);
  // The searches above cover single places; the checker then reads the whole document from disk,
  // so the temporary folder has to live until this call returns.
  EXPECT_EQ(velmar::testing::check_svg_files({file}, {}, false, true), "");
}

}  // namespace velmar::diagram
