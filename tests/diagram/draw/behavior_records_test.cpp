// State-transition and action-flow views of real models laid out from
// their records: the draw input is the one the prepared view's JSON gives
// (written, laid out and read back as a client's input is), at every depth
// the command offers, and its JSON form reads back as the same input.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "command_files.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "../layout_json_road.hpp"
#include "velmar/diagram/layout/layout_prepared_view.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/view/draw_error.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {
namespace {

namespace fs = std::filesystem;
using common::JsonValue;
using testing::quoted;
using testing::read_text;

struct BehaviorProduct {
  const char* view;
  fs::path model;
  fs::path library;  // empty: none
};

std::vector<BehaviorProduct> behavior_products() {
  const fs::path source(VELMAR_SOURCE_DIR);
  const fs::path vehicle = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  const fs::path views = source / "tests/diagram/fixtures/vehicle/views.sysml";
  const fs::path pictures = source / "tests/diagram/fixtures/pictures/pictures.sysml";
  return {
      {"VehicleViews::vehicleStates", views, vehicle},     {"VehicleViews::stateDefinitions", views, vehicle},
      {"VehicleViews::actionTree", views, vehicle},        {"VehicleViews::actionDefinitions", views, vehicle},
      {"Stepping::steps", pictures, {}},                   {"Machines::machines", pictures, {}},
      {"Subactions::heater", pictures, {}},
  };
}

JsonValue product_of(const BehaviorProduct& product, const fs::path& scratch) {
  const fs::path out = scratch / "product.json";
  std::string command = quoted(VELMAR_BINARY) + " diagram " + quoted(product.model);
  if (!product.library.empty()) command += " --library-path " + quoted(product.library);
  command += " --view " + std::string(product.view) + " --format json > " + quoted(out) + " 2> " +
             quoted(scratch / "errors.txt");
  EXPECT_EQ(std::system(command.c_str()), 0) << product.view << ": " << read_text(scratch / "errors.txt");
  auto value = common::parse_json_value(read_text(out));
  EXPECT_TRUE(value.has_value()) << product.view;
  return value ? std::move(*value) : JsonValue::object();
}

// The draw input of the JSON road: the prepared view's JSON laid out and
// its answer read back.
common::Result<DrawInput, DrawError> json_road_draw_input(const JsonValue& prepared) {
  auto laid_out = layout_prepared_view(prepared);
  if (!laid_out) return DrawError::layout(laid_out.error().message());
  return decode_draw_input(std::move(*laid_out));
}

TEST(BehaviorRecords, TheRecordsGiveTheDrawInputTheirJsonGives) {
  velmar::testing::TempDir scratch;
  std::size_t laid_out = 0;
  for (const BehaviorProduct& product : behavior_products()) {
    const JsonValue value = product_of(product, scratch.path());
    for (const std::optional<std::uint64_t> levels : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1),
                                                      std::optional<std::uint64_t>(0)}) {
      PreparationOutcome outcome = prepare_view_from_product(read_product_payload(value));
      ASSERT_EQ(outcome.status, PreparationStatus::Prepared) << product.view << ": " << outcome.error;
      if (levels) apply_nesting_levels(outcome.view, true, *levels);
      const bool states = outcome.view.kind == DiagramViewKind::StateTransitionView;
      ASSERT_TRUE(states || outcome.view.kind == DiagramViewKind::ActionFlowView) << product.view;
      const std::string label = std::string(product.view) + " at " + (levels ? std::to_string(*levels) : "all");

      auto through_json = json_road_draw_input(prepared_view_json(outcome.view));
      auto typed = layout_prepared_view(std::move(outcome.view));
      ASSERT_TRUE(through_json.has_value() && typed.has_value()) << label;
      const auto* expected = std::get_if<BehaviorDrawInput>(&*through_json);
      const auto* got = std::get_if<BehaviorDrawInput>(&*typed);
      ASSERT_TRUE(expected != nullptr && got != nullptr) << label;
      EXPECT_FALSE(got->view.nodes.empty()) << label;
      EXPECT_EQ(got->view, expected->view) << label;
      EXPECT_EQ(got->behavior_layout, expected->behavior_layout) << label;

      auto read_back = decode_draw_input(draw_input_json(*typed));
      ASSERT_TRUE(read_back.has_value()) << label;
      const auto* again = std::get_if<BehaviorDrawInput>(&*read_back);
      ASSERT_NE(again, nullptr) << label;
      EXPECT_EQ(again->view, got->view) << label;
      EXPECT_EQ(again->behavior_layout, got->behavior_layout) << label;
      ++laid_out;
    }
  }
  EXPECT_EQ(laid_out, 3 * behavior_products().size());
}

// An editor's own behaviour graphs (view data) are laid out by the rules
// they were prepared by: what the preparation keeps of a node's attributes,
// whatever its kind, does not stop the drawing. Where the prepared view
// also reads as a client's draw input, both give the same input.
TEST(BehaviorRecords, ViewDataIsLaidOutAsItWasPrepared) {
  const fs::path folder = fs::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures/view-data";
  const auto view_data_of = [&](const std::string& name) {
    auto value = common::parse_json_value(read_text(folder / name));
    EXPECT_TRUE(value.has_value()) << name;
    return value ? std::move(*value) : JsonValue::object();
  };
  const auto laid_out = [](const JsonValue& data) {
    PreparedViewRecord prepared = prepare_view_data(data);
    auto strict = json_road_draw_input(prepared_view_json(prepared));
    return std::pair{std::move(strict), layout_prepared_view(std::move(prepared))};
  };
  for (const char* name : {"state-machine.json", "action-flow.json"}) {
    SCOPED_TRACE(name);
    auto [strict, lenient] = laid_out(view_data_of(name));
    ASSERT_TRUE(strict.has_value() && lenient.has_value());
    const auto* expected = std::get_if<BehaviorDrawInput>(&*strict);
    const auto* got = std::get_if<BehaviorDrawInput>(&*lenient);
    ASSERT_TRUE(expected != nullptr && got != nullptr);
    EXPECT_FALSE(got->view.nodes.empty());
    EXPECT_EQ(got->view, expected->view);
    EXPECT_EQ(got->behavior_layout, expected->behavior_layout);
  }

  // A state graph keeps each node's attributes as the editor gave them
  // (none: null): a client's draw input holding that is refused, the view
  // data is drawn, an object's members read as attributes.
  const JsonValue graph = view_data_of("state-graph.json");
  struct Case {
    const char* attributes;  // of the first node, "" as given
    const char* entry;       // the entry action read
  };
  for (const Case& c : {Case{"", ""}, Case{"null", ""}, Case{"[1, 2]", ""}, Case{"\"warm\"", ""}, Case{"7", ""},
                        Case{R"({"entry": "warmUp"})", "warmUp"}}) {
    SCOPED_TRACE(c.attributes);
    JsonValue data = graph;
    if (*c.attributes != '\0') {
      data.find("graph")->find("nodes")->at(0).set("attributes", common::parse_json_value(c.attributes).value());
    }
    auto [strict, lenient] = laid_out(data);
    if (*c.entry == '\0') {
      ASSERT_FALSE(strict.has_value());
      EXPECT_EQ(strict.error().text().rfind("invalid native draw input: failed to decode action-flow/state-transition "
                                            "draw input: invalid type: ",
                                            0),
                0u)
          << strict.error().text();
    }
    ASSERT_TRUE(lenient.has_value()) << lenient.error().text();
    const auto* got = std::get_if<BehaviorDrawInput>(&*lenient);
    ASSERT_NE(got, nullptr);
    std::vector<std::string> ids;
    for (const BehaviorNode& node : got->view.nodes) ids.push_back(node.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"__synthetic_initial__", "s1", "s2"}));
    EXPECT_EQ(got->view.nodes[1].entry, c.entry);
    std::vector<std::string> edges;
    for (const BehaviorEdge& edge : got->view.edges) edges.push_back(edge.source + ">" + edge.target + ":" + edge.label);
    EXPECT_EQ(edges, (std::vector<std::string>{"__synthetic_initial__>s1:initial", "s1>s2:go", "s2>s1:back"}));
    for (const BehaviorNode& node : got->view.nodes) EXPECT_TRUE(got->behavior_layout.positions.contains(node.id)) << node.id;
  }
}

}  // namespace
}  // namespace velmar::diagram
