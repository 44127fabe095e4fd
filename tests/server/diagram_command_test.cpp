// `velmar diagram PATH`: the listing of the fixture views over the Vehicle
// and Geometry Examples (lines and JSON, the same bytes on one CPU as on
// all), the release's own folders (no views), and the choice of a view with
// each of its refusals.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
    "browser-view           BrowserFixture::definitionsBrowser\n"
    "general-view           FilteredFixture::nonSafetyParts\n"
    "general-view           FilteredFixture::safetyParts\n"
    "general-view           GeneralFixture::partsTreeGeneral\n"
    "geometry-view          GeometryFixture::quadcopterGeometry\n"
    "grid-view              GridFixture::definitionsGrid\n"
    "interconnection-view   InterconnectionFixture::vehicleInterconnection\n"
    "sequence-view          SequenceFixture::startVehicleSequence\n"
    "state-transition-view  StateTransitionFixture::vehicleStatesView\n";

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
  ASSERT_EQ(list.size(), 10u);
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
  EXPECT_EQ(chosen.status, 2);
  EXPECT_EQ(chosen.err, "velmar diagram is not available in this build yet\n");
  velmar::testing::TempDir dir;
  const fs::path missing = dir.path() / "missing.sysml";
  const ProcessResult absent = run_velmar({"diagram", missing.string()});
  EXPECT_EQ(absent.status, 2);
  EXPECT_EQ(absent.err, "unresolved_library_environment: Path does not exist: " + missing.string() + "\n");
}

}  // namespace
}  // namespace velmar::server
