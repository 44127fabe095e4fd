// `velmar diagram` as a process on a general view of many flat parts typed
// by one definition, under an address-space limit: the view is drawn, or,
// when the limit leaves too little memory, refused with a clear error
// (exit 2) that names it; never ended by the allocator (exit 101).
//
// With VELMAR_CHECK_BINARY naming a binary built without the sanitizers
// (`VELMAR_CHECK_BINARY=build/release/bin/velmar`), the view holds 45,000
// parts (under the 50,000-element limit) and must be drawn within 2 GiB,
// and is refused within 1 GiB. The sanitized binary of this program
// draws 2,000 parts with its mapped memory capped at 2 GiB (the sanitizer
// ends a process past its cap by itself, so the refusal is left to the
// unsanitized binary).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "../support/temp_dir.hpp"
#include "run_process.hpp"

namespace {

namespace fs = std::filesystem;
using velmar::test::ProcessOptions;
using velmar::test::ProcessResult;
using velmar::test::run_velmar;
using velmar::testing::TempDir;

// Named apart: the test programs may compile several test files as one.
namespace large_view {

const std::optional<std::string>& named_binary = velmar::test::named_check_binary;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool unsanitized() { return named_binary.has_value() || !velmar::test::address_sanitizer; }

std::string flat_parts(int parts) {
  std::string text = "package W {\n  part def D;\n";
  for (int k = 0; k < parts; ++k) text += "  part p" + std::to_string(k) + " : D;\n";
  text += "  view v : StandardViewDefinitions::GeneralView { expose W::*; }\n}\n";
  return text;
}

ProcessResult draw(const fs::path& model, const fs::path& svg, std::size_t limit) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(600'000);
  options.address_space_limit = limit;
  options.binary = named_binary;
  return run_velmar({"diagram", model.string(), "--view", "W::v", "-o", svg.string()}, options);
}

TEST(DiagramLargeViews, FlatPartsAreDrawnOrRefusedUnderTheLimit) {
  const int parts = unsanitized() ? 45'000 : 2'000;
  TempDir tmp;
  const fs::path model = tmp.write("ws/W.sysml", flat_parts(parts));
  const fs::path svg = tmp.path() / "v.svg";

  const ProcessResult drawn = draw(model, svg, std::size_t{2} << 30);
  EXPECT_FALSE(drawn.timed_out);
  ASSERT_EQ(drawn.status, 0) << drawn.err.substr(0, 2000);
  ASSERT_TRUE(fs::exists(svg));
  // Every part once, by its name.
  const std::string text = read_text(svg);
  std::size_t named = 0;
  for (std::size_t at = text.find("<g class=\"general-node "); at != std::string::npos;
       at = text.find("<g class=\"general-node ", at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, static_cast<std::size_t>(parts) + 1);  // the parts and D
  EXPECT_NE(text.find("data-element-name=\"p" + std::to_string(parts - 1) + "\""), std::string::npos);

  if (!unsanitized()) return;
  fs::remove(svg);
  const ProcessResult refused = draw(model, svg, std::size_t{1} << 30);
  EXPECT_FALSE(refused.timed_out);
  EXPECT_EQ(refused.status, 2) << refused.err.substr(0, 2000);
  EXPECT_NE(refused.err.find("`W::v` is too large to draw within the memory available"), std::string::npos)
      << refused.err.substr(0, 2000);
  EXPECT_EQ(refused.err.find("panicked"), std::string::npos) << refused.err.substr(0, 2000);
  EXPECT_FALSE(fs::exists(svg));
}

}  // namespace large_view
}  // namespace
