// Library search: the name scores, the library classes, and searches over
// built sessions: a small workspace with a custom, a domain and a
// standard-like library folder, and the release's standard library.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "../../support/temp_dir.hpp"
#include "../session/session_test_support.hpp"
#include "velmar/lsp_server/features/library_search.hpp"
#include "velmar/lsp_server/session/state.hpp"

namespace velmar::lsp_server::features {
// A named namespace: the test sources may be compiled together.
namespace library_search_test {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(LibrarySearch, NameScores) {
  const std::vector<std::tuple<std::string, std::string, std::optional<std::int64_t>>> rows = {
      {"Engine", "engine", 10000},
      {"EngineBlock", "engine", 7989},
      {"EngineBlock", "eb", 5939},
      {"EngineBlock", "ek", 4173},
      {"PowerTrain", "ptr", 4288},
      {"Ab", "b", 5988},
      {"Wheel", "x", std::nullopt},
      // A non-ASCII capital is not folded: the query's small letter misses it.
      {"\xC3\x84rger", "\xC3\xA4rger", std::nullopt},
      {"x\xC3\xA4y", "\xC3\xA4y", 6000 - 10 - 4},
  };
  for (const auto& [name, query, score] : rows) {
    EXPECT_EQ(library_symbol_match_score(name, query), score) << name << " / " << query;
  }
}

TEST(LibrarySearch, LibraryClasses) {
  const auto url = [](std::string_view text) { return *sysml_source::Url::try_parse(text); };
  const std::vector<sysml_source::Url> standard = {url("file:///opt/sysml/library/")};
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"file:///opt/sysml/library/Kernel/Base.kerml", "standard"},
      {"file:///opt/sysml/library/domain-libraries/Quantities.sysml", "standard"},
      {"file:///C:/Users/me/Domain-Libraries/aero/Wing.sysml", "domain"},
      {"file:///domain-libraries/x.sysml", "domain"},
      {"file:///C:/libs/domain-libraries", "custom"},
      {"file:///C:/libs/my-domain-libraries/x.sysml", "custom"},
      {"file:///opt/sysml/x.sysml", "custom"},
      {"file:///opt/sysml/library2/x.sysml", "custom"},
  };
  for (const auto& [uri, expected] : rows) {
    EXPECT_EQ(classify_domain_library_path(url(uri), standard), expected) << uri;
  }
}

// A session built over `root` (its documents scanned), with the given
// library and standard-library roots.
std::shared_ptr<const session::SessionState> built_session(const std::shared_ptr<session::SessionServices>& services,
                                                           const fs::path& root, std::vector<session::Url> libraries,
                                                           std::vector<session::Url> standard, bool full_library) {
  common::Runtime runtime(common::Runtime::Options{2});
  auto scanned = session::scan_project_sources(*services, root, full_library);
  EXPECT_TRUE(scanned.has_value());
  if (!scanned.has_value()) return nullptr;
  session::SessionHandle handle = session::SessionHandle::start(runtime, session::testing::configured_state(services, root));
  session::testing::feed(handle, std::move(scanned).value());
  (void)session::testing::wait_for_settled_build(handle);
  auto state = std::make_shared<session::SessionState>(*handle.published_state());
  EXPECT_TRUE(handle.close_blocking().has_value());
  state->library_roots = std::move(libraries);
  state->dependency_roots = std::move(standard);
  return state;
}

std::vector<std::string> names_of(const LibrarySearchResult& result) {
  std::vector<std::string> out;
  for (const auto& source : result.sources) {
    for (const auto& package : source.packages) {
      for (const auto& hit : package.symbols) out.push_back(source.source + "/" + package.name + "/" + hit.name);
    }
  }
  return out;
}

TEST(LibrarySearch, MatchesGroupsAndLimitsOverBuiltLibraries) {
  velmar::testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "lib");
  fs::create_directories(root / "std/domain-libraries");
  fs::create_directories(root / "lib/domain-libraries");
  std::ofstream(root / "model.sysml") << "package Model { part engine; }\n";
  std::ofstream(root / "lib/Vehicles.sysml") << "package Vehicles { part def Engine; part def EngineBlock; "
                                                "package vehicles; }\n";
  std::ofstream(root / "lib/Units.sysml") << "part def Wheel; part def engine;\n";
  std::ofstream(root / "lib/domain-libraries/Aero.sysml") << "package Aero { part def Wing; part def Engines; }\n";
  std::ofstream(root / "std/domain-libraries/Base.sysml") << "package Base { part def EngineBase; }\n";
  auto services = session::testing::test_services(false);
  ASSERT_NE(services->engine, nullptr);
  const auto dir_url = [&](const fs::path& path) {
    session::Url url = session::testing::file_url(path);
    url.ensure_trailing_slash();
    return url;
  };
  const auto state = built_session(services, root, {dir_url(root / "lib")}, {dir_url(root / "std")}, false);
  ASSERT_TRUE(state);

  const LibrarySearchResult found = search_library(*state, {"  Engine ", std::nullopt, std::nullopt});
  // Grouped by source, then package; the module that names a package is
  // not listed in it, nor one whose name differs only in ASCII case; the
  // workspace's own engine never matches.
  EXPECT_EQ(names_of(found), (std::vector<std::string>{"custom/Units/engine", "custom/Vehicles/Engine",
                                                       "custom/Vehicles/EngineBlock", "domain/Aero/Engines",
                                                       "standard/Base/EngineBase"}));
  EXPECT_EQ(found.total, 5U);
  EXPECT_EQ(found.symbol_total, 5U);
  const LibrarySearchHit& engine = found.sources[0].packages[1].symbols[0];
  EXPECT_EQ(engine.score, 10000);
  EXPECT_EQ(engine.kind, "class");
  EXPECT_EQ(engine.container, "Vehicles");
  EXPECT_EQ(engine.path, (root / "lib/Vehicles.sysml").string());
  EXPECT_EQ(found.sources[0].packages[1].path, engine.path);
  EXPECT_EQ(search_library(*state, {"engine", std::nullopt, std::nullopt}), found);

  // An empty query lists every library symbol (score 1000), under the limit too.
  const LibrarySearchResult all = search_library(*state, {" ", std::nullopt, std::nullopt});
  EXPECT_EQ(all.total, 11U);
  // The modules that name their packages are not listed (Vehicles also its
  // nested vehicles).
  EXPECT_EQ(all.symbol_total, 7U);
  const LibrarySearchResult one = search_library(*state, {"", 0, std::nullopt});
  EXPECT_EQ(one.total, 11U);
  EXPECT_EQ(names_of(one), std::vector<std::string>{"custom/Units/Wheel"});
  EXPECT_EQ(search_library(*state, {"", 1000, std::nullopt}).symbol_total, all.symbol_total);
  EXPECT_EQ(search_library(*state, {"zzz", std::nullopt, std::nullopt}), LibrarySearchResult{});

  // The answer as sent.
  const json sent = json::parse(library_search_result_json(search_library(*state, {"wing", 5, std::nullopt})));
  EXPECT_EQ(sent["total"], 1);
  EXPECT_EQ(sent["symbolTotal"], 1);
  const json& wing = sent["sources"][0]["packages"][0]["symbols"][0];
  EXPECT_EQ(sent["sources"][0]["source"], "domain");
  EXPECT_EQ(wing["name"], "Wing");
  EXPECT_EQ(wing["container"], "Aero");
  EXPECT_EQ(wing["score"], 10000);
  EXPECT_EQ(wing["uri"], session::testing::file_url(root / "lib/domain-libraries/Aero.sysml").as_str());
  EXPECT_TRUE(wing["range"].contains("start"));
}

}  // namespace library_search_test
}  // namespace velmar::lsp_server::features
