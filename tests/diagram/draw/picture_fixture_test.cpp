// Pictures of the small models in fixtures/pictures.sysml, as a SysML
// engineer reads them: every element once (a member under its owner, never
// also at the top), a name on every node, inherited features as lines of
// their inheritor, disclosure levels that differ, the step after `first`
// connected, a matrix cell that holds nothing left blank, and a clear word
// for a model without views. The documents and their PNGs stay beside the
// test program (diagram-picture-fixtures/).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "../draw_json_road.hpp"
#include "../support/svg_check.hpp"
#include "command_files.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"

namespace velmar::diagram {
namespace {

namespace fs = std::filesystem;
using common::JsonValue;

using testing::quoted;
using testing::read_text;

fs::path fixture() { return fs::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures/pictures/pictures.sysml"; }

fs::path picture_folder() {
  const fs::path folder = fs::current_path() / "diagram-picture-fixtures";
  fs::create_directories(folder);
  return folder;
}

struct DiagramRun {
  int status = -1;
  std::string out;
  std::string err;
};

DiagramRun run_diagram(const fs::path& model, const std::string& arguments) {
  static velmar::testing::TempDir scratch;
  static int count = 0;
  const fs::path out = scratch.path() / ("out" + std::to_string(count) + ".txt");
  const fs::path err = scratch.path() / ("err" + std::to_string(count++) + ".txt");
  const std::string command = quoted(VELMAR_BINARY) + " diagram " + quoted(model) + " " + arguments + " > " +
                              quoted(out) + " 2> " + quoted(err);
  DiagramRun run;
  run.status = std::system(command.c_str());
  run.out = read_text(out);
  run.err = read_text(err);
  return run;
}

JsonValue product_of(const std::string& view) {
  const DiagramRun run = run_diagram(fixture(), "--view " + view + " --format json");
  EXPECT_EQ(run.status, 0) << run.err;
  auto value = common::parse_json_value(run.out);
  EXPECT_TRUE(value.has_value()) << view;
  return value ? std::move(*value) : JsonValue::object();
}

std::string text_of(const JsonValue* value) {
  return value != nullptr && value->kind() == JsonValue::Kind::String ? value->as_string() : std::string();
}

// The product's nodes by name: how many sit at the top (no owner) and how
// many under an owner.
struct Placement {
  int roots = 0;
  int nested = 0;
};
std::map<std::string, Placement> placements(const JsonValue& product) {
  std::map<std::string, Placement> out;
  const JsonValue& nodes = *product.find("projection")->find("nodes");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const JsonValue* owner = nodes.at(i).find("owner");
    Placement& place = out[text_of(nodes.at(i).find("name"))];
    (owner == nullptr || owner->is_null() ? place.roots : place.nested) += 1;
  }
  return out;
}

// The elements of an array, or none.
std::vector<JsonValue> json_array(const JsonValue* value) {
  std::vector<JsonValue> out;
  if (value == nullptr || value->kind() != JsonValue::Kind::Array) return out;
  for (std::size_t i = 0; i < value->size(); ++i) out.push_back(value->at(i));
  return out;
}

std::vector<std::string> node_ids(const std::string& svg) {
  static const std::regex id("data-node-id=\"([^\"]*)\"");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), id); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

// How many times a text holds another.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The labels of the nodes a prepared view draws, with their counts.
std::map<std::string, int> drawn_labels(const JsonValue& product) {
  const PreparationOutcome prepared = prepare_view_from_product(read_product_payload(product));
  EXPECT_EQ(prepared.status, PreparationStatus::Prepared) << prepared.error;
  std::map<std::string, int> out;
  const JsonValue view = prepared_view_json(prepared.view);
  if (const JsonValue* nodes = view.find("nodes")) {
    for (std::size_t i = 0; i < nodes->size(); ++i) ++out[text_of(nodes->at(i).find("label"))];
  }
  return out;
}

TEST(DiagramPictures, EveryMemberIsDrawnOnceUnderItsOwner) {
  const JsonValue product = product_of("Pictures::membersOnce");
  const std::map<std::string, Placement> placed = placements(product);
  // `Pictures::**` exposes the package too: it is the one root, and every
  // member sits once under its owner. What a usage or definition inherits
  // (x's b, c and mass from B, B's b from A) is a line of the inheritor.
  const std::map<std::string, std::pair<int, int>> expected = {
      {"Pictures", {1, 0}}, {"A", {0, 1}}, {"B", {0, 1}}, {"x", {0, 1}}, {"y", {0, 1}}, {"z", {0, 1}}, {"w", {0, 1}}};
  for (const auto& [name, counts] : expected) {
    const auto found = placed.find(name);
    ASSERT_NE(found, placed.end()) << name;
    EXPECT_EQ(found->second.roots, counts.first) << name;
    EXPECT_EQ(found->second.nested, counts.second) << name;
  }
  // No view of itself, no exposure, nothing unnamed.
  EXPECT_EQ(placed.count("membersOnce"), 0u);
  EXPECT_EQ(placed.count(""), 0u);
  const JsonValue& nodes = *product.find("projection")->find("nodes");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_NE(text_of(nodes.at(i).find("metaclass")), "Expose");
  }
  // The unnamed redefinition is known by the name it redefines.
  EXPECT_GE(placed.at("mass").nested, 1);
  // Drawn: each element once, the inherited ones only as lines; the two
  // masses are A's and B's redefinition of it.
  EXPECT_EQ(drawn_labels(product), (std::map<std::string, int>{{"A", 1}, {"B", 1}, {"Pictures", 1}, {"b", 1}, {"c", 1},
                                                                {"mass", 2}, {"oneLevel", 1}, {"w", 1}, {"x", 1},
                                                                {"y", 1}, {"z", 1}}));
}

TEST(DiagramPictures, FeaturesNotExposedAreLinesOfTheirOwner) {
  const JsonValue product = product_of("Pictures::oneLevel");
  // `Pictures::*` exposes the members, not theirs: A, B and x with their
  // features as lines (another view of the package is drawn; this one is
  // not).
  EXPECT_EQ(drawn_labels(product), (std::map<std::string, int>{{"A", 1}, {"B", 1}, {"membersOnce", 1}, {"x", 1}}));
  const DiagramRun svg = run_diagram(fixture(), "--view Pictures::oneLevel --depth all");
  ASSERT_EQ(svg.status, 0) << svg.err;
  for (const char* line : {">b<", ">c<", "Inherited parts", "mass"}) {
    EXPECT_NE(svg.out.find(line), std::string::npos) << line;
  }
}

TEST(DiagramPictures, EachDepthOpensOneMoreLevel) {
  std::vector<fs::path> files;
  std::vector<std::string> documents;
  for (const char* depth : {"0", "1", "2", "3", "all"}) {
    const DiagramRun run = run_diagram(fixture(), std::string("--view Pictures::membersOnce --depth ") + depth);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> ids = node_ids(run.out);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << depth;
    EXPECT_EQ(run.out.find("Unnamed"), std::string::npos) << depth;
    const fs::path file = picture_folder() / (std::string("members-depth-") + depth + ".svg");
    std::ofstream(file, std::ios::binary) << run.out;
    files.push_back(file);
    documents.push_back(run.out);
  }
  // x > y > z > w: depths 0 to 3 each open one more level; all opens w too.
  for (std::size_t i = 1; i < documents.size(); ++i) EXPECT_NE(documents[i], documents[i - 1]) << i;
  EXPECT_EQ(velmar::testing::check_svg_files(files, picture_folder(), false, true), "");
}

TEST(DiagramPictures, TheStepAfterFirstFollowsItsStart) {
  const JsonValue product = product_of("Stepping::steps");
  const JsonValue& nodes = *product.find("projection")->find("nodes");
  const JsonValue& edges = *product.find("projection")->find("edges");
  const auto name_of = [&](const JsonValue* index) {
    if (index == nullptr || index->kind() != JsonValue::Kind::Unsigned || index->as_unsigned() >= nodes.size()) {
      return std::string();
    }
    return text_of(nodes.at(index->as_unsigned()).find("name"));
  };
  std::multiset<std::pair<std::string, std::string>> successions;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (text_of(edges.at(i).find("kind")) != "succession") continue;
    successions.emplace(name_of(edges.at(i).find("source")), name_of(edges.at(i).find("target")));
  }
  EXPECT_EQ(successions.count({"start", "a1"}), 1u);
  EXPECT_EQ(successions.count({"a1", "a2"}), 1u);
  EXPECT_EQ(successions.count({"a2", "done"}), 1u);
  // After a parameter too: `first start; then decide ...` follows start.
  EXPECT_EQ(successions.count({"start", "decideLanding"}), 1u);
  EXPECT_EQ(successions.count({"ready", "decideLanding"}), 0u);
  // The inherited `subactions` redefinition stays with the definition that
  // declares it.
  int subfunctions = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) subfunctions += text_of(nodes.at(i).find("name")) == "subfunctions";
  EXPECT_EQ(subfunctions, 1);
}

// The SVG of a view, kept for a person to look at and handed to the
// checker (rendered, read back by an XML parser of its own).
std::string checked_picture(const std::string& view, const std::string& file, const std::string& options = "") {
  const DiagramRun run = run_diagram(fixture(), "--view " + view + options);
  EXPECT_EQ(run.status, 0) << run.err;
  const fs::path path = picture_folder() / file;
  std::ofstream(path, std::ios::binary) << run.out;
  EXPECT_EQ(velmar::testing::check_svg_files({path}, picture_folder(), false, true), "") << view;
  return run.out;
}

// A view of the release's Vehicle Example (fixtures/vehicle/views.sysml),
// checked as `checked_picture` checks the small models'.
std::string checked_vehicle_picture(const std::string& view, const std::string& file, const std::string& options = "") {
  const fs::path vehicle = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example";
  const DiagramRun run = run_diagram(fs::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures/vehicle/views.sysml",
                                     "--library-path " + quoted(vehicle) + " --view " + view + options);
  EXPECT_EQ(run.status, 0) << run.err;
  const fs::path path = picture_folder() / file;
  std::ofstream(path, std::ios::binary) << run.out;
  EXPECT_EQ(velmar::testing::check_svg_files({path}, picture_folder(), false, true), "") << view;
  return run.out;
}

TEST(DiagramPictures, ADecisionIsNamedBesideItsDiamond) {
  const std::string svg = checked_picture("Stepping::steps", "steps.svg");
  // The diamond is 76 wide; its name starts right of its middle, by its
  // upper right edge, above it.
  static const std::regex name("<text class=\"control-node-name\" x=\"([0-9.]+)\" y=\"([0-9.-]+)\"[^>]*>decideLanding<");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(svg, found, name));
  EXPECT_GT(std::stod(found[1].str()), 38.0);
  EXPECT_LT(std::stod(found[2].str()), 38.0);
}

TEST(DiagramPictures, TheLinesOfADecisionMeetItsDiamond) {
  const std::string svg = checked_picture("Stepping::steps", "steps.svg");
  // The diamond's box, from the group that holds its name.
  static const std::regex node("transform=\"translate\\(([-0-9.]+),([-0-9.]+)\\)\"[^>]*><path class=\"node-background\"[^>]*"
                               "d=\"M([0-9.]+),0 L([0-9.]+),([0-9.]+) [^\"]*\"[^>]*></path><text class=\"control-node-name\""
                               "[^>]*>decideLanding<");
  std::smatch box;
  ASSERT_TRUE(std::regex_search(svg, box, node));
  const double x = std::stod(box[1].str());
  const double y = std::stod(box[2].str());
  const double half_width = std::stod(box[3].str());
  const double half_height = std::stod(box[5].str());
  const double cx = x + half_width;
  const double cy = y + half_height;
  // Every succession that starts inside the diamond's box starts on its
  // outline (|dx|/w + |dy|/h = 1), not on the box below it: both of its
  // outgoing lines.
  static const std::regex path("aflow-succession[^\"]*\"[^>]*d=\"M([-0-9.]+),([-0-9.]+) L");
  int leaving = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
    const double px = std::stod((*it)[1].str());
    const double py = std::stod((*it)[2].str());
    if (px < x || px > x + 2 * half_width || py < y || py > y + 2 * half_height) continue;
    EXPECT_NEAR(std::abs(px - cx) / half_width + std::abs(py - cy) / half_height, 1.0, 0.02) << px << "," << py;
    ++leaving;
  }
  EXPECT_EQ(leaving, 2);
}

TEST(DiagramPictures, ASuccessionIsASolidLineWithItsOpenArrow) {
  const std::string svg = checked_picture("Stepping::steps", "steps.svg");
  static const std::regex succession("<path class=\"activity-flow action-flow-edge aflow-succession[^\"]*\"[^>]*>");
  int count = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), succession); it != std::sregex_iterator(); ++it) {
    const std::string line = it->str();
    EXPECT_NE(line.find("stroke-dasharray: none;"), std::string::npos) << line;
    EXPECT_NE(line.find("marker-end: url(#action-succession-arrow)"), std::string::npos) << line;
    ++count;
  }
  // start -> a1 -> a2 -> done, start -> decideLanding -> touchDown | holdPosition.
  EXPECT_EQ(count, 6);
}

TEST(DiagramPictures, APortDefinitionIsTitledWithoutADirection) {
  const std::string svg = checked_picture("Wiring::ports", "ports.svg");
  EXPECT_NE(svg.find(">PowerPort<"), std::string::npos);
  EXPECT_EQ(svg.find(">out PowerPort<"), std::string::npos);
  EXPECT_EQ(svg.find(">in PowerPort<"), std::string::npos);
  // Its usages keep theirs.
  EXPECT_NE(svg.find(">out supply : PowerPort<"), std::string::npos);
  EXPECT_NE(svg.find(">in power : ~PowerPort<"), std::string::npos);
}

// The product's connectors, by the names of the ports they join.
std::vector<std::pair<std::string, std::string>> connectors_of(const JsonValue& product) {
  const JsonValue& nodes = *product.find("projection")->find("nodes");
  const JsonValue& edges = *product.find("projection")->find("edges");
  std::vector<std::pair<std::string, std::string>> connectors;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (text_of(edges.at(i).find("kind")) != "connector") continue;
    const auto end = [&](const char* key) {
      const JsonValue* at = edges.at(i).find(key);
      return at != nullptr && at->kind() == JsonValue::Kind::Unsigned ? text_of(nodes.at(at->as_unsigned()).find("name"))
                                                                        : std::string();
    };
    connectors.emplace_back(end("source"), end("target"));
  }
  return connectors;
}

TEST(DiagramPictures, AConnectionBetweenNamedEndsJoinsThePorts) {
  const JsonValue product = product_of("Wiring::wiring");
  const JsonValue& nodes = *product.find("projection")->find("nodes");
  std::multiset<std::string> names;
  for (std::size_t i = 0; i < nodes.size(); ++i) names.insert(text_of(nodes.at(i).find("name")));
  // `connect supplier ::> battery.supply to consumer ::> rotors.power`:
  // the end features are no nodes; the connector joins the two ports.
  EXPECT_EQ(names.count("supplier") + names.count("consumer"), 0u);
  EXPECT_EQ(connectors_of(product), (std::vector<std::pair<std::string, std::string>>{{"supply", "power"}}));
  // The legend lists the family the product holds, in the connector's
  // colour.
  const std::string svg = checked_picture("Wiring::wiring", "wiring.svg");
  EXPECT_NE(svg.find("Port families"), std::string::npos);
  EXPECT_EQ(svg.find("No common port type"), std::string::npos);
  EXPECT_NE(svg.find(">PowerPort<"), std::string::npos);
}

// Whether the SVG holds the text, as written or with its quote escaped.
bool holds_text(const std::string& svg, const std::string& text) {
  if (svg.find(">" + text + "<") != std::string::npos) return true;
  for (const char* quote : {"&apos;", "&#39;", "&#x27;"}) {
    std::string escaped;
    for (const char c : text) escaped += c == '\'' ? std::string(quote) : std::string(1, c);
    if (svg.find(escaped) != std::string::npos) return true;
  }
  return false;
}

TEST(DiagramPictures, NamesWithEscapesAreDrawn) {
  const std::map<std::string, Placement> placed = placements(product_of("Escapes::names"));
  for (const char* name : {"a'b", "a b", "Ünïcødé", "back\\slash", "D"}) {
    ASSERT_TRUE(placed.contains(name)) << name;
    EXPECT_EQ(placed.at(name).roots, 1) << name;
  }
  const std::string general = checked_picture("Escapes::names", "escapes.svg");
  // The members of D are its lines, the quoted ones too.
  for (const char* line : {"a'b", "back\\slash", "inner part", "p'1"}) EXPECT_TRUE(holds_text(general, line)) << line;
  // An interconnection view of its own package draws.
  const std::string wiring = checked_picture("Escapes::wiring", "escapes-wiring.svg");
  EXPECT_TRUE(holds_text(wiring, "a'b"));
}

TEST(DiagramPictures, StateDefinitionsOfAPackageAreStates) {
  const JsonValue product = product_of("Machines::machines");
  const JsonValue& vertices = *product.find("projection")->find("scene")->find("vertices");
  std::multiset<std::string> states;
  for (std::size_t i = 0; i < vertices.size(); ++i) states.insert(text_of(vertices.at(i).find("label")));
  // Both definitions, and Engine's states inside it.
  for (const char* state : {"Engine", "Light", "idle", "running"}) EXPECT_EQ(states.count(state), 1u) << state;
  const std::string svg = checked_picture("Machines::machines", "machines.svg");
  // Trigger, guard and the effect as written; the state actions by name.
  EXPECT_NE(svg.find(">Go [true] / send new StartSignal() to controller<"), std::string::npos);
  for (const char* line : {">entry warmUp<", ">do spin<", ">exit coolDown<"}) {
    EXPECT_NE(svg.find(line), std::string::npos) << line;
  }
  // The definitions read as definitions, their states as states.
  EXPECT_EQ(occurrences(svg, ">\xC2\xABstate def\xC2\xBB<"), 2u);
  EXPECT_EQ(occurrences(svg, ">\xC2\xABstate\xC2\xBB<"), 2u);
}

TEST(DiagramPictures, ABrowserKeepsMembersUnderTheirClosedRow) {
  const std::string svg = checked_picture("Machines::browse", "browse.svg");
  // Engine's row is closed: its states are not rows at the top either.
  EXPECT_NE(svg.find("Engine"), std::string::npos);
  for (const char* hidden : {"idle", "warmUp", "coolDown"}) EXPECT_EQ(svg.find(hidden), std::string::npos) << hidden;
  EXPECT_EQ(svg.find("SuccessionAsUsage"), std::string::npos);
  // An import row reads as the import is written.
  EXPECT_NE(svg.find(">import ScalarValues::*<"), std::string::npos);
  EXPECT_EQ(svg.find("Unnamed"), std::string::npos);
}

TEST(DiagramPictures, AMatrixCellThatHoldsNothingIsBlank) {
  auto prepared = common::parse_json_value(
      read_text(fs::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures/view-data/grid-matrix.prepared.json"));
  ASSERT_TRUE(prepared.has_value());
  const auto marks = [](const std::string& svg) {
    std::size_t n = 0;
    for (std::size_t at = svg.find("\xE2\x97\x8F"); at != std::string::npos; at = svg.find("\xE2\x97\x8F", at + 1)) ++n;
    return n;
  };
  const std::size_t before = marks(draw_prepared_view(*prepared, LIGHT_THEME, 0, 0).value());
  JsonValue cell = JsonValue::object();
  cell.set("source", JsonValue::string("C"));
  cell.set("target", JsonValue::string("C"));
  cell.set("present", JsonValue::boolean(false));
  cell.set("labels", JsonValue::array());
  cell.set("kind", JsonValue::string("dependency"));
  JsonValue* meta = prepared->find("meta");
  ASSERT_NE(meta, nullptr);
  JsonValue cells = *meta->find("matrixCells");
  cells.push_back(std::move(cell));
  meta->set("matrixCells", std::move(cells));
  const std::string after = draw_prepared_view(*prepared, LIGHT_THEME, 0, 0).value();
  EXPECT_EQ(marks(after), before);
  EXPECT_EQ(after.find("ependency"), std::string::npos);
}

TEST(DiagramPictures, ACompartmentLineStaysInsideItsBox) {
  // The checker measures every compartment line by the advance widths of
  // the faces a viewer falls back to: each one ends inside its box.
  const std::string svg = checked_picture("Overflow::boxes", "overflow.svg");
  EXPECT_NE(svg.find(">command : CommandPort<"), std::string::npos);
  EXPECT_NE(svg.find(">mode : FlightMode<"), std::string::npos);
  // A line longer than the widest box is cut with an ellipsis, its whole
  // text kept as the line's tooltip.
  static const std::regex cut(">(the mode the controller [^<]*)\xE2\x80\xA6<title>([^<]*)</title>");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(svg, found, cut));
  EXPECT_NE(found[2].str().find("reports a fault"), std::string::npos);
  EXPECT_EQ(found[1].str().find("reports"), std::string::npos);
  EXPECT_NE(svg.find(">«enum def»<"), std::string::npos);
}

TEST(DiagramPictures, APartOfAPackageIsAPart) {
  // A package holds its members by membership, not by reference: x is a
  // part with a solid border, not a dotted «ref part».
  const std::string svg = checked_picture("Pictures::membersOnce", "members-parts.svg");
  static const std::regex x_group("data-element-name=\"x\"><rect [^>]*>");
  std::smatch box;
  ASSERT_TRUE(std::regex_search(svg, box, x_group));
  static const std::regex dashes("stroke-dasharray: ([^;\"]*)");
  std::smatch dash;
  if (std::regex_search(box[0].first, box[0].second, dash, dashes)) {
    EXPECT_EQ(dash[1].str(), "none");
  }
  EXPECT_EQ(svg.find("\xC2\xABref part\xC2\xBB"), std::string::npos);
  EXPECT_NE(svg.find(">\xC2\xABpart\xC2\xBB<"), std::string::npos);
}

TEST(DiagramPictures, StateActionsAreQualifiedOnlyWhereTwoReadTheSame) {
  const std::string svg = checked_picture("Subactions::heater", "subactions.svg");
  for (const char* line : {">entry Left::warm<", ">entry Right::warm<", ">do spin<"}) {
    EXPECT_NE(svg.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(svg.find("Subactions::"), std::string::npos);
}

TEST(DiagramPictures, AViewOfSelfShowsWhatItIsDeclaredIn) {
  // `expose self` in a definition and in a usage: the part's inside, with
  // its connector between the two ports.
  for (const char* view : {"SelfWiring::Car::wiring", "SelfWiring::car::carWiring"}) {
    const JsonValue product = product_of(view);
    EXPECT_EQ(connectors_of(product), (std::vector<std::pair<std::string, std::string>>{{"supply", "power"}})) << view;
    const std::string svg = checked_picture(view, std::string(view).substr(12) + ".svg");
    EXPECT_NE(svg.find("data-edge-id"), std::string::npos) << view;
    EXPECT_EQ(svg.find("No elements"), std::string::npos) << view;
  }
}

TEST(DiagramPictures, AFeatureOfItsOwnIsDrawnBesideItsOwner) {
  // `vehicle::**` makes every feature a node: each is joined to its owner
  // by the membership edge (a filled diamond at the owner for a part, an
  // open one for a reference or an attribute), none is listed again in a
  // compartment, and no node is drawn inside another: a parts tree.
  const PreparationOutcome prepared = prepare_view_from_product(read_product_payload(product_of("Tree::partsTree")));
  ASSERT_EQ(prepared.status, PreparationStatus::Prepared) << prepared.error;
  std::map<std::string, std::string> label_of;
  const JsonValue view = prepared_view_json(prepared.view);
  for (const JsonValue& node : json_array(view.find("nodes"))) {
    label_of[text_of(node.find("id"))] = text_of(node.find("label"));
  }
  std::multiset<std::tuple<std::string, std::string, std::string>> members;
  for (const JsonValue& edge : json_array(view.find("edges"))) {
    const std::string kind = text_of(edge.find("edgeKind"));
    if (kind == "hierarchy" || kind == "noncomposite-membership") ADD_FAILURE() << "a nesting edge";
    if (kind != "composite-member" && kind != "noncomposite-member") continue;
    members.emplace(label_of[text_of(edge.find("source"))], label_of[text_of(edge.find("target"))], kind);
  }
  EXPECT_EQ(members, (std::multiset<std::tuple<std::string, std::string, std::string>>{
                         {"vehicle", "engine", "composite-member"},
                         {"vehicle", "wheels", "composite-member"},
                         {"engine", "cylinder", "composite-member"},
                         {"engine", "crank", "composite-member"},
                         {"vehicle", "driver", "noncomposite-member"},
                         {"vehicle", "mass", "noncomposite-member"}}));
  const std::string svg = checked_picture("Tree::partsTree", "parts-tree.svg", " --depth all");
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = svg.find(text); at != std::string::npos; at = svg.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("marker-start: url(#general-d3-diamond);"), 4u);
  EXPECT_EQ(count("marker-start: url(#general-d3-diamond-open);"), 2u);
  EXPECT_EQ(count("sysml-compartment-item"), 0u);
  // Each node once, and every node group at the top of the node layer.
  for (const char* name : {"vehicle", "engine", "crank", "cylinder", "wheels", "driver", "mass"}) {
    const std::regex group("<g class=\"general-node [^\"]*\"[^>]*data-element-name=\"" + std::string(name) + "\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(svg.begin(), svg.end(), group), std::sregex_iterator()), 1) << name;
  }
  EXPECT_EQ(count("general-container"), 0u);
}

// The connectors of a product by the paths of the ports they join
// ("feed.out1"), each with the name of the connection it draws.
std::multiset<std::tuple<std::string, std::string, std::string>> connector_paths(const JsonValue& product) {
  const JsonValue& nodes = *product.find("projection")->find("nodes");
  const auto path_of = [&](const JsonValue* index) {
    std::string path;
    for (std::size_t steps = 0; index != nullptr && index->kind() == JsonValue::Kind::Unsigned &&
                                index->as_unsigned() < nodes.size() && steps < 3;
         ++steps) {
      const JsonValue& node = nodes.at(index->as_unsigned());
      path = text_of(node.find("name")) + (path.empty() ? "" : "." + path);
      index = node.find("owner");
    }
    return path;
  };
  std::multiset<std::tuple<std::string, std::string, std::string>> out;
  for (const JsonValue& edge : json_array(product.find("projection")->find("edges"))) {
    if (text_of(edge.find("kind")) != "connector") continue;
    const JsonValue* origin = edge.find("origin");
    out.emplace(path_of(edge.find("source")), path_of(edge.find("target")),
                text_of(nodes.at(origin->as_unsigned()).find("name")));
  }
  return out;
}

TEST(DiagramPictures, EveryConnectorFormJoinsItsEnds) {
  const JsonValue product = product_of("Connectors::wiring");
  // Through an alias, with ends declared in the body, of three ends (one
  // connector from the first end to each other), and over feature paths
  // where a shorter path reads the same names (`cpu.mem.bus` and `mem.bus`
  // in board, not cpu's mem).
  using Connector = std::tuple<std::string, std::string, std::string>;
  EXPECT_EQ(connector_paths(product), (std::multiset<Connector>{{"Rack.feed.out1", "Rack.sink.pin", ""},
                                                                 {"Rack.feed.out2", "Rack.hub.a", "cable"},
                                                                 {"Rack.feed.out1", "Rack.hub.b", "bus"},
                                                                 {"Rack.feed.out1", "Rack.hub.c", "bus"},
                                                                 {"cpu.mem.bus", "board.mem.bus", ""}}));
  // The ends declared in cable's body are no nodes.
  const std::map<std::string, Placement> placed = placements(product);
  EXPECT_FALSE(placed.contains("near"));
  EXPECT_FALSE(placed.contains("far"));
  const std::string svg = checked_picture("Connectors::wiring", "connectors.svg", " --depth all");
  static const std::regex connector("<path class=\"ibd-connector [^\"]*\"");
  EXPECT_EQ(std::distance(std::sregex_iterator(svg.begin(), svg.end(), connector), std::sregex_iterator()), 5);
  // The three-ended bus meets at one junction dot: one of its lines runs
  // from out1 through the dot, the other starts at the dot; its name is
  // written once.
  static const std::regex junction("<circle class=\"ibd-junction\"[^>]*cx=\"([-0-9.]+)\" cy=\"([-0-9.]+)\"");
  std::smatch dot;
  ASSERT_TRUE(std::regex_search(svg, dot, junction));
  EXPECT_EQ(std::distance(std::sregex_iterator(svg.begin(), svg.end(), junction), std::sregex_iterator()), 1);
  const std::string at = dot[1].str() + "," + dot[2].str();
  static const std::regex path("<path class=\"ibd-connector [^\"]*\" d=\"M([-0-9.]+,[-0-9.]+)([^\"]*)\"");
  int from_dot = 0;
  int through_dot = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].str() == at) ++from_dot;
    // Through it: a vertical or horizontal run of the path holds the dot.
    std::vector<std::pair<double, double>> points;
    static const std::regex number_pair("([-0-9.]+),([-0-9.]+)");
    const std::string d = (*it)[1].str() + (*it)[2].str();
    for (auto p = std::sregex_iterator(d.begin(), d.end(), number_pair); p != std::sregex_iterator(); ++p) {
      points.emplace_back(std::stod((*p)[1].str()), std::stod((*p)[2].str()));
    }
    const double x = std::stod(dot[1].str());
    const double y = std::stod(dot[2].str());
    for (std::size_t k = 1; k < points.size() && (*it)[1].str() != at; ++k) {
      const auto [ax, ay] = points[k - 1];
      const auto [bx, by] = points[k];
      if ((ax == x && bx == x && std::min(ay, by) < y && y < std::max(ay, by)) ||
          (ay == y && by == y && std::min(ax, bx) < x && x < std::max(ax, bx))) {
        ++through_dot;
        break;
      }
    }
  }
  EXPECT_EQ(from_dot, 1);
  EXPECT_GE(through_dot, 1);
  static const std::regex bus_label("class=\"viz-edge-label[^\"]*\"[^>]*>bus<");
  EXPECT_EQ(std::distance(std::sregex_iterator(svg.begin(), svg.end(), bus_label), std::sregex_iterator()), 1);
}

TEST(DiagramPictures, AnAllocationBetweenNamedEndsJoinsTheirTargets) {
  // `allocate (logical ::> l, physical ::> p)`: the view projects, the
  // allocation is an edge from l to p, and its ends are no nodes.
  const JsonValue product = product_of("Allocating::deploy");
  const JsonValue& nodes = *product.find("projection")->find("nodes");
  std::multiset<std::pair<std::string, std::string>> allocations;
  for (const JsonValue& edge : json_array(product.find("projection")->find("edges"))) {
    if (text_of(edge.find("kind")) != "allocate") continue;
    allocations.emplace(text_of(nodes.at(edge.find("source")->as_unsigned()).find("name")),
                        text_of(nodes.at(edge.find("target")->as_unsigned()).find("name")));
  }
  EXPECT_EQ(allocations, (std::multiset<std::pair<std::string, std::string>>{{"l", "p"}}));
  // The definition's ends are its features; the usage's are not drawn.
  const std::map<std::string, Placement> placed = placements(product);
  EXPECT_EQ(placed.at("logical").nested, 1);
  EXPECT_EQ(placed.at("physical").nested, 1);
  const std::string svg = checked_picture("Allocating::deploy", "allocation.svg");
  EXPECT_NE(svg.find(">«allocate»<"), std::string::npos);
}

TEST(DiagramPictures, APartOfAPackageIsAPartInAnInterconnectionView) {
  // A package holds its parts by membership, never by reference: pump and
  // tank are parts, drawn with the usage's solid border.
  const std::string svg = checked_picture("Plant::plant", "plant.svg");
  for (const char* name : {"pump", "tank"}) {
    const std::regex part("class=\"ibd-part viz-node viz-node--([a-z-]+)\"[^>]*data-element-name=\"" + std::string(name) + "\"");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(svg, found, part)) << name;
    EXPECT_EQ(found[1].str(), "usage") << name;
  }
}

TEST(DiagramPictures, MembersInsideAPackageFrameReadAsATree) {
  // `Pictures::**` draws the package as a frame around its members; the
  // members are laid out as a layered graph of their membership edges, so
  // each member lies a layer beyond its owner (x > y > z > w, B > c, A > b),
  // not packed in a grid.
  const std::string svg = checked_picture("Pictures::membersOnce", "members-frame.svg", " --depth all");
  static const std::regex bounds("data-element-name=\"([^\"]+)\" data-bounds=\"([-0-9.]+),([-0-9.]+),([-0-9.]+),([-0-9.]+)\"");
  struct Box {
    double x, y, w, h;
  };
  std::map<std::string, std::vector<Box>> boxes;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bounds); it != std::sregex_iterator(); ++it) {
    boxes[(*it)[1].str()].push_back({std::stod((*it)[2].str()), std::stod((*it)[3].str()), std::stod((*it)[4].str()),
                                     std::stod((*it)[5].str())});
  }
  const auto box = [&](const std::string& name) {
    EXPECT_EQ(boxes[name].size(), 1u) << name;
    return boxes[name].empty() ? Box{0, 0, 0, 0} : boxes[name].front();
  };
  // The direction the layers run in, from the first edge.
  const bool across = box("y").x >= box("x").x + box("x").w;
  for (const auto& [owner, member] : std::vector<std::pair<std::string, std::string>>{
           {"x", "y"}, {"y", "z"}, {"z", "w"}, {"B", "c"}, {"A", "b"}}) {
    const Box a = box(owner);
    const Box b = box(member);
    if (across) {
      EXPECT_GE(b.x, a.x + a.w) << owner << " > " << member;
    } else {
      EXPECT_GE(b.y, a.y + a.h) << owner << " > " << member;
    }
  }
  // Inside the frame, below its header.
  const Box frame = box("Pictures");
  for (const char* name : {"x", "y", "z", "w", "A", "B", "b", "c"}) {
    const Box b = box(name);
    EXPECT_GE(b.x, frame.x) << name;
    EXPECT_GE(b.y, frame.y + 30) << name;
    EXPECT_LE(b.x + b.w, frame.x + frame.w) << name;
    EXPECT_LE(b.y + b.h, frame.y + frame.h) << name;
  }
}

// The straight pieces of the general-view connectors of an SVG, by kind.
struct Piece {
  double x0, y0, x1, y1;
};
std::multimap<std::string, Piece> connector_pieces(const std::string& svg) {
  static const std::regex path("class=\"general-connector viz-edge viz-edge--([a-z-]+)\" d=\"([^\"]+)\"");
  static const std::regex point("[ML]([-0-9.]+),([-0-9.]+)");
  std::multimap<std::string, Piece> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
    const std::string d = (*it)[2].str();
    std::vector<std::pair<double, double>> points;
    for (auto p = std::sregex_iterator(d.begin(), d.end(), point); p != std::sregex_iterator(); ++p) {
      points.emplace_back(std::stod((*p)[1].str()), std::stod((*p)[2].str()));
    }
    for (std::size_t i = 1; i < points.size(); ++i) {
      out.emplace((*it)[1].str(), Piece{points[i - 1].first, points[i - 1].second, points[i].first, points[i].second});
    }
  }
  return out;
}

TEST(DiagramPictures, ATreesOtherEdgesStandBesideIt) {
  // The trees of a package frame stand in the order of the typings and
  // specialisations between them (x beside B, B beside A; car beside Car,
  // Car's envelope beside Box), so that those lines cross no membership
  // line.
  for (const char* view : {"Pictures::membersOnce", "Shapes::tree"}) {
    const std::string svg = checked_picture(view, std::string(view).substr(0, 5) + "-order.svg", " --depth all");
    const std::multimap<std::string, Piece> pieces = connector_pieces(svg);
    std::size_t others = 0;
    for (const auto& [kind, line] : pieces) {
      if (kind == "composite-member" || kind == "noncomposite-member") continue;
      ++others;
      for (const auto& [member_kind, member] : pieces) {
        if (member_kind != "composite-member" && member_kind != "noncomposite-member") continue;
        const Piece& h = line.y0 == line.y1 ? line : member;
        const Piece& v = line.y0 == line.y1 ? member : line;
        if (h.y0 != h.y1 || v.x0 != v.x1) continue;  // parallel
        const bool crosses = std::fmin(h.x0, h.x1) < v.x0 && v.x0 < std::fmax(h.x0, h.x1) &&
                             std::fmin(v.y0, v.y1) < h.y0 && h.y0 < std::fmax(v.y0, v.y1);
        EXPECT_FALSE(crosses) << view << ": " << kind << " crosses " << member_kind;
      }
    }
    EXPECT_GT(others, 2u) << view;
  }
}

// The keyword lines of an SVG's nodes, by the node's name.
std::multimap<std::string, std::string> keywords_by_name(const std::string& svg) {
  static const std::regex node("data-element-name=\"([^\"]+)\"[^>]*>(?:(?!data-element-name)[\\s\\S])*?"
                               "class=\"sysml-node-stereotype\"[^>]*>([^<]*)<");
  std::multimap<std::string, std::string> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), node); it != std::sregex_iterator(); ++it) {
    out.emplace((*it)[1].str(), (*it)[2].str());
  }
  return out;
}

TEST(DiagramPictures, TheEndsOfAConnectionDefinitionAreEnds) {
  // Not exposed themselves, the ends are the lines of an "ends" compartment
  // of their definition, whatever their kind (`end supplier : Plug;` has
  // none of a compartment's kinds), and no node of their own.
  const JsonValue lines = product_of("Ends::lines");
  EXPECT_EQ(drawn_labels(lines), (std::map<std::string, int>{
                                     {"Cable", 1}, {"Cell", 1}, {"Plug", 1}, {"PowerLink", 1}, {"car", 1},
                                     {"driver", 1}, {"nodes", 1}}));
  const std::string listed = checked_picture("Ends::lines", "ends-lines.svg", " --depth all");
  const std::vector<std::string> ids = node_ids(listed);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  for (const char* line : {">ends<", ">supplier : Plug<", ">consumer : ~Plug<", ">a : Cell<", ">b : Cell<"}) {
    EXPECT_NE(listed.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(listed.find(">parts<"), std::string::npos);
  EXPECT_EQ(listed.find(">ports<"), std::string::npos);
  // The product marks them.
  int marked = 0;
  for (const JsonValue& node : json_array(lines.find("projection")->find("nodes"))) {
    const JsonValue* end = node.find("isEnd");
    const bool is_end = end != nullptr && end->kind() == JsonValue::Kind::Bool && end->as_bool();
    const std::string name = text_of(node.find("name"));
    EXPECT_EQ(is_end, name == "supplier" || name == "consumer" || name == "a" || name == "b") << name;
    marked += is_end;
  }
  EXPECT_EQ(marked, 4);
  // Exposed, each end is a node of its own with the end keyword, joined
  // to its definition by the open diamond of a referential member; a
  // package's `ref part` reads «ref part», its plain part «part».
  const std::string drawn = checked_picture("Ends::nodes", "ends-nodes.svg", " --depth all");
  const std::multimap<std::string, std::string> keywords = keywords_by_name(drawn);
  const std::multimap<std::string, std::string> expected = {
      {"Cable", "«connection def»"}, {"Cell", "«part def»"},
      {"Ends", "«Package»"},        {"Plug", "«port def»"},
      {"PowerLink", "«interface def»"}, {"a", "«end part»"},
      {"b", "«end part»"},          {"car", "«part»"},
      {"consumer", "«end»"},        {"driver", "«ref part»"},
      {"lines", "«view»"},          {"supplier", "«end»"}};
  EXPECT_EQ(keywords, expected);
  std::size_t open = 0;
  for (std::size_t at = drawn.find("marker-start: url(#general-d3-diamond-open);"); at != std::string::npos;
       at = drawn.find("marker-start: url(#general-d3-diamond-open);", at + 1)) {
    ++open;
  }
  EXPECT_EQ(open, 4u);
  EXPECT_EQ(drawn.find("marker-start: url(#general-d3-diamond);"), std::string::npos);
}

TEST(DiagramPictures, APackageTellsItsReferencesFromItsParts) {
  // The membership edge of a package's usage says what it declares: `ref
  // part driver` is non-composite, the plain `part car` and the
  // definitions are composite.
  const JsonValue product = product_of("Ends::nodes");
  const JsonValue& nodes = *product.find("projection")->find("nodes");
  std::map<std::string, std::string> membership;
  for (const JsonValue& edge : json_array(product.find("projection")->find("edges"))) {
    const std::string kind = text_of(edge.find("kind"));
    if (kind != "containment" && kind != "noncomposite-membership") continue;
    if (text_of(nodes.at(edge.find("source")->as_unsigned()).find("name")) != "Ends") continue;
    membership[text_of(nodes.at(edge.find("target")->as_unsigned()).find("name"))] = kind;
  }
  EXPECT_EQ(membership.at("driver"), "noncomposite-membership");
  EXPECT_EQ(membership.at("car"), "containment");
  EXPECT_EQ(membership.at("Cable"), "containment");
  // Drawn: driver with the reference's dotted border, car with a solid one.
  const std::string svg = checked_picture("Ends::nodes", "ends-nodes.svg", " --depth all");
  for (const auto& [name, notation] : std::vector<std::pair<std::string, std::string>>{{"driver", "reference"},
                                                                                       {"car", "usage"}}) {
    const std::regex group("class=\"general-node [^\"]*viz-node--([a-z]+)[^\"]*\"[^>]*data-element-name=\"" + name + "\"");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(svg, found, group)) << name;
    EXPECT_EQ(found[1].str(), notation) << name;
  }
}

TEST(DiagramPictures, AReferenceExposedWithoutItsOwnerIsAReference) {
  // No membership edge says what driver is when its owner is not drawn
  // (`expose Ends::*`, `expose Car::*`): the product marks the usage
  // itself, and it reads «ref part» with the dotted border in general and
  // interconnection views, beside a plain part with a solid one.
  const JsonValue product = product_of("Refs::members");
  std::set<std::string> marked;
  for (const JsonValue& node : json_array(product.find("projection")->find("nodes"))) {
    const JsonValue* reference = node.find("isReference");
    if (reference != nullptr && reference->kind() == JsonValue::Kind::Bool && reference->as_bool()) {
      marked.insert(text_of(node.find("name")));
    }
  }
  EXPECT_EQ(marked, (std::set<std::string>{"driver"}));
  struct Case {
    const char* view;
    const char* file;
    const char* plain;
    const char* group;
  };
  for (const Case& c : {Case{"Ends::lines", "ends-lines.svg", "car", "general-node"},
                        Case{"Refs::members", "refs-members.svg", "seat", "general-node"},
                        Case{"Refs::wiring", "refs-wiring.svg", "seat", "ibd-part"}}) {
    const std::string svg = checked_picture(c.view, c.file, " --depth all");
    for (const auto& [name, notation] :
         std::vector<std::pair<std::string, std::string>>{{"driver", "reference"}, {c.plain, "usage"}}) {
      const std::regex group("class=\"" + std::string(c.group) + " [^\"]*viz-node--([a-z]+)[^\"]*\"[^>]*data-element-name=\"" +
                             name + "\"");
      std::smatch found;
      ASSERT_TRUE(std::regex_search(svg, found, group)) << c.view << " " << name;
      EXPECT_EQ(found[1].str(), notation) << c.view << " " << name;
    }
    EXPECT_EQ(occurrences(svg, "\xC2\xABref part\xC2\xBB"), 1u) << c.view;
  }
}

// The boxes of an SVG's general-view nodes by name.
struct NodeBox {
  std::string name;
  double x, y, w, h;
};
std::vector<NodeBox> node_boxes(const std::string& svg) {
  static const std::regex bounds("<g class=\"general-(?:node|container)[^\"]*\"[^>]*data-element-name=\"([^\"]+)\" "
                                 "data-bounds=\"([-0-9.]+),([-0-9.]+),([-0-9.]+),([-0-9.]+)\"");
  std::vector<NodeBox> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bounds); it != std::sregex_iterator(); ++it) {
    out.push_back({(*it)[1].str(), std::stod((*it)[2].str()), std::stod((*it)[3].str()), std::stod((*it)[4].str()),
                   std::stod((*it)[5].str())});
  }
  return out;
}

// Every node of a view of `P::**` lies inside P's frame.
void expect_inside_frame(const std::string& svg, const std::string& package) {
  const std::vector<NodeBox> boxes = node_boxes(svg);
  const auto frame = std::find_if(boxes.begin(), boxes.end(), [&](const NodeBox& b) { return b.name == package; });
  ASSERT_NE(frame, boxes.end()) << package;
  EXPECT_GT(boxes.size(), 1u);
  for (const NodeBox& b : boxes) {
    EXPECT_GE(b.x, frame->x) << b.name;
    EXPECT_GE(b.y, frame->y) << b.name;
    EXPECT_LE(b.x + b.w, frame->x + frame->w) << b.name;
    EXPECT_LE(b.y + b.h, frame->y + frame->h) << b.name;
  }
}

TEST(DiagramPictures, WhatACompartmentLineOwnsGoesWithTheLine) {
  // car's unnamed item is a line of car's compartment; the feature it owns
  // (`length1 :>> length`) is not drawn either, rather than at the top of
  // the view outside the package frame.
  const std::string svg = checked_picture("Shapes::tree", "shapes.svg", " --depth all");
  EXPECT_EQ(svg.find("length1"), std::string::npos);
  EXPECT_NE(svg.find(">: Box<"), std::string::npos);
  expect_inside_frame(svg, "Shapes");
  // The release's parts tree keeps every node inside its package frame
  // too (APartsTreeIsDrawnAsATreeThatFitsThePage).
}

TEST(DiagramPictures, APartsTreeIsDrawnAsATreeThatFitsThePage) {
  // The release's parts tree at every level: each owner above its
  // members, their rows wrapped so that the picture is not a column
  // (it was 1446x3760 with ~50 grandchildren stacked), every membership
  // line leaving its owner's lower side and reaching its member's upper
  // side, every node inside the package frame.
  const std::string svg = checked_vehicle_picture("VehicleViews::partsTree", "vehicle-parts-tree.svg", " --depth all");
  static const std::regex view_box("viewBox=\"[-0-9.]+ [-0-9.]+ ([0-9.]+) ([0-9.]+)\"");
  std::smatch extent;
  ASSERT_TRUE(std::regex_search(svg, extent, view_box));
  EXPECT_LE(std::stod(extent[2].str()), 1.5 * std::stod(extent[1].str())) << extent[0].str();
  expect_inside_frame(svg, "PartsTree");

  static const std::regex node("<g class=\"general-node[^\"]*\"[^>]*data-node-id=\"([^\"]+)\"[^>]*data-bounds=\"([-0-9.]+),([-0-9.]+),([-0-9.]+),([-0-9.]+)\"");
  std::map<std::string, NodeBox> boxes;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), node); it != std::sregex_iterator(); ++it) {
    boxes[(*it)[1].str()] = {(*it)[1].str(), std::stod((*it)[2].str()), std::stod((*it)[3].str()),
                             std::stod((*it)[4].str()), std::stod((*it)[5].str())};
  }
  static const std::regex line("viz-edge--(?:composite|noncomposite)-member\" d=\"M([-0-9.]+),([-0-9.]+)[^\"]*?L([-0-9.]+),([-0-9.]+)\"[^>]*"
                               "data-source=\"([^\"]+)\" data-target=\"([^\"]+)\"");
  std::size_t lines = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line); it != std::sregex_iterator(); ++it, ++lines) {
    const auto owner = boxes.find((*it)[5].str());
    const auto member = boxes.find((*it)[6].str());
    ASSERT_TRUE(owner != boxes.end() && member != boxes.end()) << (*it)[0].str();
    const NodeBox& o = owner->second;
    const NodeBox& m = member->second;
    EXPECT_GE(m.y, o.y + o.h) << o.name << " > " << m.name;
    EXPECT_NEAR(std::stod((*it)[2].str()), o.y + o.h, 0.5) << o.name << " > " << m.name;
    EXPECT_GE(std::stod((*it)[1].str()), o.x) << o.name << " > " << m.name;
    EXPECT_LE(std::stod((*it)[1].str()), o.x + o.w) << o.name << " > " << m.name;
    EXPECT_NEAR(std::stod((*it)[4].str()), m.y, 0.5) << o.name << " > " << m.name;
  }
  EXPECT_GT(lines, 80u);
}

TEST(DiagramPictures, AnInitialEntryActionIsThePseudoStateNotALine) {
  // The Vehicle Example starts each region with `entry action initial;`
  // and `transition initial then ...;`: the action is the region's initial
  // pseudo-state with its transition, not also an "entry" line of the
  // region; other entry, do and exit actions stay lines.
  const std::string svg = checked_vehicle_picture("VehicleViews::vehicleStates", "vehicle-states.svg");
  EXPECT_EQ(svg.find("initial<"), std::string::npos);
  for (const char* line : {">do senseTemperature<", ">entry performSelfTest<", ">do providePower<", ">exit applyParkingBrake<"}) {
    EXPECT_NE(svg.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(occurrences(svg, "class=\"state-transition-edge\""), 9u);  // seven declared, one from each initial pseudo-state
}

TEST(DiagramPictures, EveryGeometryCardNamesAnElement) {
  // A card per element of the parts tree, each with a name: the unnamed
  // connections, flows, bindings, allocations, satisfactions and metadata
  // of the tree are lines and marks elsewhere and have no card; an element
  // with no name at all reads "Unnamed".
  const std::string svg = checked_vehicle_picture("VehicleViews::partCards", "vehicle-cards.svg");
  static const std::regex card("<g class=\"geometry-object\"[^>]*>(?:<[^t][^>]*>(?:</[^>]+>)?)*<text[^>]*>([^<]*)</text><text[^>]*>([^<]*)</text>");
  std::map<std::string, int> unnamed;
  std::size_t cards = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), card); it != std::sregex_iterator(); ++it, ++cards) {
    EXPECT_FALSE((*it)[1].str().empty()) << (*it)[2].str();
    if ((*it)[1].str() == "Unnamed") ++unnamed[(*it)[2].str()];
  }
  EXPECT_GT(cards, 150u);
  EXPECT_EQ(cards, occurrences(svg, "class=\"geometry-object\""));
  // `item :> envelopingShapes : Box[1]`, `in item = providePower.fuelCmd;`
  // and `assume constraint {...}` have no name of any kind.
  EXPECT_EQ(unnamed, (std::map<std::string, int>{{"ConstraintUsage", 1}, {"ItemUsage", 2}}));
}

TEST(DiagramPictures, AModelWithoutViewsSaysSo) {
  velmar::testing::TempDir folder;
  const fs::path model = folder.path() / "plain.sysml";
  std::ofstream(model) << "package Plain { part def Engine; }\n";
  const DiagramRun text = run_diagram(model, "");
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "");
  EXPECT_NE(text.err.find("no diagram views"), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("expose"), std::string::npos) << text.err;
  EXPECT_EQ(std::count(text.err.begin(), text.err.end(), '\n'), 1);
  const DiagramRun json = run_diagram(model, "--format json");
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "[]\n");
}

}  // namespace
}  // namespace velmar::diagram
