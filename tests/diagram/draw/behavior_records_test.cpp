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
#include "velmar/diagram/layout/layout_prepared_view.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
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

TEST(BehaviorRecords, TheRecordsGiveTheDrawInputTheirJsonGives) {
  velmar::testing::TempDir scratch;
  std::size_t laid_out = 0;
  for (const BehaviorProduct& product : behavior_products()) {
    const JsonValue value = product_of(product, scratch.path());
    for (const std::optional<std::uint64_t> levels : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1),
                                                      std::optional<std::uint64_t>(0)}) {
      PreparationOutcome outcome = prepare_view_from_product(value);
      ASSERT_EQ(outcome.status, PreparationStatus::Prepared) << product.view << ": " << outcome.error;
      if (levels) apply_nesting_levels(outcome.view, true, *levels);
      const bool states = outcome.view.kind == DiagramViewKind::StateTransitionView;
      ASSERT_TRUE(states || outcome.view.kind == DiagramViewKind::ActionFlowView) << product.view;
      const std::string label = std::string(product.view) + " at " + (levels ? std::to_string(*levels) : "all");

      auto through_json =
          interim_draw_input(layout_behavior_prepared_view(prepared_view_json(outcome.view), states));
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

}  // namespace
}  // namespace velmar::diagram
