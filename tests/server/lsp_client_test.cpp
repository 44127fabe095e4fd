// Real editor clients against `velmar lsp`: the Node client library of the
// editor protocol and headless Neovim, both installed by scripts/setup. A
// test skips, saying why, when its client is not installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/temp_dir.hpp"

namespace velmar::test {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

fs::path client_cache() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const fs::path base = xdg != nullptr && *xdg != '\0' ? fs::path(xdg) : fs::path(std::getenv("HOME")) / ".cache";
  return base / "velmar-build" / "lsp-client" / "node_modules";
}

const fs::path clients_dir = fs::path(VELMAR_SOURCE_DIR) / "tests/server/clients";

TEST(LspClients, NodeClientInitializesReadsStatusAndExits) {
  const fs::path modules = client_cache();
  if (!on_path("node")) GTEST_SKIP() << "node is not installed (scripts/setup installs it)";
  if (!fs::exists(modules / "vscode-languageserver-protocol")) {
    GTEST_SKIP() << "vscode-languageserver-protocol is not installed in " << modules << " (scripts/setup installs it)";
  }
  ::velmar::testing::TempDir dir;
  const fs::path output = dir.path() / "node.out";
  const std::string command = "NODE_PATH=" + quoted(modules.string()) + " node " +
                              quoted((clients_dir / "node_client.js").string()) + " " + quoted(VELMAR_BINARY) + " " +
                              quoted(dir.path().string()) + " >" + quoted(output.string()) + " 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << file_text(output);
  EXPECT_EQ(file_text(output), "ok\n");
}

TEST(LspClients, HeadlessNeovimInitializesReadsStatusAndExits) {
  if (!on_path("nvim")) GTEST_SKIP() << "nvim is not installed (scripts/setup installs Debian's neovim)";
  ::velmar::testing::TempDir dir;
  const fs::path result = dir.path() / "nvim.result";
  const fs::path log = dir.path() / "nvim.log";
  const std::string command = "cd " + quoted(dir.path().string()) + " && HOME=" + quoted(dir.path().string()) +
                              " XDG_STATE_HOME=" + quoted((dir.path() / "state").string()) +
                              " XDG_CACHE_HOME=" + quoted((dir.path() / "cache").string()) +
                              " VELMAR_CONFIG_DIR=" + quoted((dir.path() / "config").string()) +
                              " VELMAR_DATA_DIR=" + quoted((dir.path() / "data").string()) +
                              " VELMAR_BIN=" + quoted(VELMAR_BINARY) + " VELMAR_RESULT=" + quoted(result.string()) +
                              " timeout 60 nvim --headless --clean -u NONE -S " +
                              quoted((clients_dir / "nvim_client.lua").string()) + " >" + quoted(log.string()) +
                              " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << file_text(log);
  EXPECT_EQ(file_text(result), "ok") << file_text(log);
}

}  // namespace
}  // namespace velmar::test
