// The custom requests as an editor sends them to a served workspace: the
// params rule of every method, extension dispatch, model URI resolution of
// the velmar/ methods, library search provenance, server statistics and
// cache clearing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <variant>

#include "served_workspace.hpp"
#include "velmar/lsp_server/features/workspace_symbols.hpp"

namespace velmar::lsp_server::lsp_runtime {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using served::error_of;
using served::expected_error;
using served::Features;
using served::kFailed;
using served::kOutside;
using served::ServedWorkspace;

// Sends a request whose params are `params` (nothing: no member) and returns its answer.
json raw_call(ServedWorkspace& w, int id, std::string_view method, const std::optional<json>& params) {
  json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (params) message["params"] = *params;
  w.send(message);
  return w.response(id);
}

// An extension that takes `sysml/extra` and also claims a standard and a custom method.
class GreedyExtension final : public custom::RequestExtension {
 public:
  std::vector<std::string> custom_methods() const override {
    return {"sysml/extra", "textDocument/hover", "sysml/serverStats", "sysml/extra"};
  }
  std::optional<custom::ExtensionAnswer> handle_request(std::string_view method, std::string params,
                                                        const custom::ExtensionContext&) const override {
    if (method == "sysml/extra") return custom::ExtensionAnswer::ok(json{{"echo", json::parse(params)}}.dump());
    return custom::ExtensionAnswer::ok("\"taken\"");
  }
};

int error_code(const json& answer) { return answer.contains("error") ? answer["error"].value("code", 0) : 0; }

// Calls until the answer is not "Content modified" (the publication is current).
// The test's features with the real workspace symbols, which keep their
// entries in the session's symbol tables.
std::shared_ptr<const FeatureTable> with_workspace_symbols(Features& features) {
  auto table = std::make_shared<FeatureTable>(*features.table());
  features::add_workspace_symbol_feature(*table);
  return table;
}

json call_when_current(ServedWorkspace& w, std::string_view method, const json& params) {
  json answer;
  for (int attempt = 0; attempt < 3000; ++attempt) {
    answer = w.call(method, params);
    if (error_code(answer) != -32801) return answer;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << method << " never answered from a current publication";
  return answer;
}

TEST(CustomRequests, ParamsRulesAndExtensionsAnswerWithCodeAndMessageOnly) {
  Features features;
  ServedWorkspace w(features, true, nullptr, [](ServerHost& host, const std::filesystem::path&) {
    host.extensions.push_back(std::make_shared<GreedyExtension>());
  });
  const std::string a = w.uri("a.sysml");
  struct Row {
    const char* method;
    std::optional<json> params;
    int code;  // 0: a result
    std::string message;
  };
  const std::vector<Row> rows = {
      {"sysml/serverStats", std::nullopt, 0, ""},
      {"sysml/serverStats", json(nullptr), 0, ""},
      {"sysml/serverStats", json::object(), 0, ""},
      {"sysml/serverStats", json::array(), -32602, "Unexpected params: []"},
      {"sysml/serverStats", json{{"b", 1}, {"a", {true}}}, -32602, R"(Unexpected params: {"a":[true],"b":1})"},
      {"sysml/clearCache", json::object(), 0, ""},
      {"sysml/clearCache", json{{"all", true}}, -32602, R"(Unexpected params: {"all":true})"},
      {"sysml/featureInspector", std::nullopt, -32602, "Missing params field"},
      {"sysml/featureInspector", json(nullptr), -32602, "Missing params field"},
      {"sysml/featureInspector", json::object(), -32602, "missing field `position`"},
      {"sysml/featureInspector", json{{"position", {{"line", 0}, {"character", 0}}}}, -32602,
       "sysml/featureInspector: expected textDocument.uri"},
      {"sysml/featureInspector", json{{"uri", "no scheme"}, {"position", {{"line", 0}, {"character", 0}}}}, -32602,
       "sysml/featureInspector: invalid URI"},
      {"sysml/featureInspector",
       json{{"uri", a}, {"projectUri", "::"}, {"position", {{"line", 0}, {"character", 0}}}}, -32602,
       "sysml/featureInspector: invalid projectUri"},
      {"sysml/librarySearch", std::nullopt, -32602, "Missing params field"},
      {"sysml/librarySearch", json::array(), -32602,
       "invalid length 0, expected struct SysmlLibrarySearchParamsDto with 3 elements"},
      {"sysml/librarySearch", json{{"Query", "part"}}, -32602, "missing field `query`"},
      {"sysml/librarySearch", json{{"query", 3}}, -32602, "invalid type: integer `3`, expected a string"},
      {"sysml/librarySearch", json{{"query", "part"}, {"projectUri", "no scheme"}}, -32602,
       "invalid library-search project URI: relative URL without a base"},
      {"sysml/librarySearch", json{{"query", "part"}, {"projectUri", "file:///elsewhere/x.sysml"}}, -32602,
       std::string(kOutside)},
      {"velmar/diagramViews", std::nullopt, -32602, "Missing params field"},
      {"velmar/diagramViews", json::object(), -32602, "missing field `modelUri`"},
      {"velmar/stateTransitionViews", json::array(), -32602,
       "invalid length 0, expected struct StateTransitionViewsParams with 1 element"},
      {"velmar/diagramViews", json{{"modelUri", a}, {"extra", 1}}, -32602, "unknown field `extra`, expected `modelUri`"},
      {"velmar/diagram", json{{"modelUri", "file:///elsewhere/x.sysml"}, {"handle", "h"}}, -32602, std::string(kOutside)},
      {"velmar/generate", json{{"generatorBase64", ""}, {"modelUri", "words only"}}, -32602,
       "invalid model URI: relative URL without a base"},
      {"velmar/layout", json{{"modelDigest", "d"}, {"viewHandle", "v"}, {"presentationRevision", 1}, {"graph", nullptr}},
       -32602, "DLK graph root must be a JSON object"},
      {"velmar/draw", json{{"modelDigest", "d"}, {"viewHandle", "v"}, {"presentationRevision", 1}, {"product", {}}},
       -32602, "invalid diagram product: expected an object with a numeric `schemaVersion`"},
      {"velmar/draw",
       json{{"modelDigest", "d"}, {"viewHandle", "v"}, {"presentationRevision", 1}, {"product", "garbage"}}, -32602,
       "invalid diagram product: expected an object with a numeric `schemaVersion`"},
      {"velmar/diagramPresentation", json{{"projectUri", w.root_uri()}}, 0, ""},
      {"sysml/extra", std::nullopt, -32602, "Missing params field"},
      {"sysml/nothing", json::object(), -32601, "Method not found"},
  };
  int id = 1000;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + (row.params ? row.params->dump() : "<none>"));
    const json answer = raw_call(w, ++id, row.method, row.params);
    if (row.code == 0) {
      EXPECT_TRUE(answer.contains("result")) << answer.dump();
      EXPECT_FALSE(answer.contains("error")) << answer.dump();
      continue;
    }
    // Exactly `code` and `message`: never `data`.
    EXPECT_EQ(answer["error"], expected_error(row.code, row.message)) << answer.dump();
  }
  // The extension answers its own method with its own copy of the params; the
  // standard and custom methods it also claims keep their bodies.
  EXPECT_EQ(w.call("sysml/extra", {{"b", 2}, {"a", 1}})["result"], json({{"echo", {{"a", 1}, {"b", 2}}}}));
  EXPECT_EQ(w.call("sysml/extra", json::array({1}))["result"], json({{"echo", {1}}}));
  EXPECT_TRUE(raw_call(w, 5000, "sysml/serverStats", std::nullopt)["result"].contains("uptime"));
  EXPECT_NE(w.call("textDocument/hover", w.position("a.sysml"))["result"], "taken");
}

// Each request that reads the current publication, sent right after an
// edit whose build is held: it waits for that build and answers from it,
// never "Content modified".
TEST(CustomRequests, RequestsRightAfterAnEditWaitForItsPublication) {
  Features features;
  ServedWorkspace w(features);
  w.open("a.sysml", "package A { part def X; }\n", 1);
  w.wait_published("a.sysml", 1);
  (void)w.hover_when_current("a.sysml");
  const json model = {{"modelUri", w.uri("a.sysml")}};
  const std::string unknown = "h:" + std::string(64, '0');
  struct Row {
    std::string_view method;
    json params;
  };
  const Row rows[] = {
      {"velmar/diagramViews", model},
      {"velmar/stateTransitionViews", model},
      {"velmar/diagram", {{"modelUri", w.uri("a.sysml")}, {"handle", unknown}}},
      {"sysml/featureInspector", {{"uri", w.uri("a.sysml")}, {"position", {{"line", 0}, {"character", 18}}}}},
      {"workspace/symbol", {{"query", "x"}}},
  };
  int version = 1;
  for (const Row& row : rows) {
    w.hold_builds = true;
    const std::string text = "package A { part def X; part def Y" + std::to_string(version) + "; }\n";
    w.change("a.sysml", text, ++version);
    const int id = w.request(row.method, row.params);
    std::this_thread::sleep_for(50ms);
    w.hold_builds = false;
    const json answer = w.response(id);
    EXPECT_NE(error_code(answer), -32801) << row.method << ": " << answer.dump();
    w.wait_published("a.sysml", version);
  }
}

TEST(CustomRequests, ModelUrisResolveToTheCurrentPublication) {
  Features features;
  ServedWorkspace w(features);
  std::ofstream(w.folder() / "notes.txt") << "not a model\n";
  w.open("a.sysml", "package A { part def X; }\n", 1);
  w.wait_published("a.sysml", 1);
  const json views = {{"modelUri", w.uri("a.sysml")}};
  EXPECT_EQ(call_when_current(w, "velmar/diagramViews", views)["result"]["views"], json::array());
  EXPECT_EQ(error_of(w.call("velmar/stateTransitionViews", {{"modelUri", w.uri("notes.txt")}})),
            expected_error(-32602, "model URI is not part of the current workspace publication"));
  // Between an edit and its publication: the request waits for it.
  w.hold_builds = true;
  w.change("a.sysml", "package A { part def X; part def Y; }\n", 2);
  const int waiting = w.request("velmar/diagramViews", views);
  std::this_thread::sleep_for(50ms);
  w.hold_builds = false;
  EXPECT_EQ(w.response(waiting)["result"]["views"], json::array());
  w.wait_published("a.sysml", 2);
  EXPECT_TRUE(call_when_current(w, "velmar/diagramViews", views).contains("result"));
  // After a failed analysis of the newest input.
  w.fail_builds = true;
  w.change("a.sysml", "package A { part def Z; }\n", 3);
  json failed;
  for (int attempt = 0; attempt < 3000; ++attempt) {
    failed = w.call("velmar/diagramViews", views);
    if (error_code(failed) != -32801) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(error_of(failed), expected_error(-32603, kFailed));
  // Library search takes the one project when no projectUri is given and
  // answers from its fresh state.
  EXPECT_EQ(error_of(w.call("sysml/librarySearch", {{"query", "part"}})), expected_error(-32603, kFailed));
  w.fail_builds = false;
  w.change("a.sysml", "package A { part def Z2; }\n", 4);
  w.wait_published("a.sysml", 4);
  const auto searched = [](const json& answer) {
    return answer.contains("result") && answer["result"]["sources"].is_array() &&
           answer["result"]["symbolTotal"].is_number_unsigned() && answer["result"]["total"].is_number_unsigned();
  };
  const json limited = call_when_current(w, "sysml/librarySearch", {{"query", "part"}, {"limit", 0}});
  EXPECT_TRUE(searched(limited)) << limited.dump();
  const json in_project =
      call_when_current(w, "sysml/librarySearch", {{"query", "part"}, {"projectUri", w.uri("a.sysml")}});
  EXPECT_TRUE(searched(in_project)) << in_project.dump();
}

// The start-up scan says once what discovery passed over; a workspace it
// read whole says nothing of the kind.
TEST(CustomRequests, StartupScanSaysWhichInputsItSkipped) {
  const auto skipped = [](const json& m) {
    return m.value("method", "") == "window/logMessage" &&
           m["params"].value("message", "").starts_with("Startup source discovery skipped inputs");
  };
  const auto ready = [](const json& m) { return m.value("method", "") == "velmar/semanticIndexReady"; };
  {
    Features features;
    ServedWorkspace w(features, true, nullptr, [](ServerHost&, const std::filesystem::path& folder) {
      std::ofstream(folder / "c.sysml", std::ios::binary) << "package C { part def \xff\xfe; }\n";
    });
    const json said = w.wait_for(skipped);
    EXPECT_EQ(said["params"].value("type", 0), 2);
    EXPECT_EQ(said["params"].value("message", ""),
              "Startup source discovery skipped inputs: non_file_roots=0, read_failures=1, uri_failures=0");
    (void)w.wait_for(ready);
    EXPECT_EQ(w.count(skipped), 1U);
  }
  Features features;
  ServedWorkspace w(features);
  (void)w.wait_for(ready);
  EXPECT_EQ(w.count(skipped), 0U);
}

TEST(CustomRequests, StatisticsAndClearingWithoutSessions) {
  Features features;
  ServedWorkspace none(features, false);
  EXPECT_EQ(none.call("sysml/clearCache", json(nullptr))["result"],
            json({{"documents", 0}, {"symbolTables", 0}, {"semanticTokens", 0}}));
  const json stats = none.call("sysml/serverStats", json(nullptr))["result"];
  EXPECT_TRUE(stats["uptime"].is_number_unsigned()) << stats.dump();
  // The process's resident set, in bytes: more than the executable's text
  // alone, less than the machine.
  ASSERT_EQ(stats["memory"].size(), 1u) << stats.dump();
  ASSERT_TRUE(stats["memory"]["rss"].is_number_unsigned()) << stats.dump();
  EXPECT_GT(stats["memory"]["rss"].get<std::uint64_t>(), std::uint64_t{1} << 20) << stats.dump();
  EXPECT_LT(stats["memory"]["rss"].get<std::uint64_t>(), std::uint64_t{1} << 40) << stats.dump();
  EXPECT_EQ(stats["caches"], json({{"documents", 0}, {"symbolTables", 0}, {"semanticTokens", 0}}));
  EXPECT_EQ(stats["analysis"], json({{"state", "current"}, {"activeJobs", 0}, {"pendingJobs", 0}, {"failure", nullptr}}));
  EXPECT_EQ(error_of(none.call("sysml/librarySearch", {{"query", "part"}})),
            expected_error(-32602, "sysml/librarySearch requires project provenance in a multi-project workspace"));
}

TEST(CustomRequests, ClearingKeepsUnsavedEditsAndStatisticsFollowTheSessions) {
  Features features;
  ServedWorkspace w(features, true, with_workspace_symbols(features));
  // The open buffer differs from the file on disk.
  w.open("a.sysml", "package A { part def Unsaved; part u : Missing; }\n", 1);
  w.wait_published("a.sysml", 1);
  (void)call_when_current(w, "velmar/diagramViews", {{"modelUri", w.uri("a.sysml")}});
  // No symbol table before a request that lists symbols; workspace symbols
  // keep one per document they read.
  EXPECT_EQ(w.call("sysml/serverStats", json(nullptr))["result"]["caches"]["symbolTables"], 0);
  const json listed = call_when_current(w, "workspace/symbol", {{"query", "Unsaved"}});
  ASSERT_EQ(listed["result"].size(), 1U) << listed.dump();
  const json before = w.call("sysml/serverStats", json(nullptr))["result"];
  EXPECT_EQ(before["caches"]["documents"], 2) << before.dump();
  EXPECT_EQ(before["analysis"]["state"], "current");
  const std::uint64_t tables = before["caches"]["symbolTables"];
  EXPECT_GE(tables, 2U) << before.dump();
  // Listing again, and a library search, read the tables kept: no more of them.
  (void)call_when_current(w, "workspace/symbol", {{"query", "X"}});
  (void)call_when_current(w, "sysml/librarySearch", {{"query", "part"}});
  EXPECT_EQ(w.call("sysml/serverStats", json(nullptr))["result"]["caches"]["symbolTables"], tables);

  const std::size_t lists_before = w.count([&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == w.uri("a.sysml");
  });
  const json cleared = w.call("sysml/clearCache", json(nullptr));
  EXPECT_EQ(cleared["result"], json({{"documents", 2}, {"symbolTables", tables}, {"semanticTokens", 0}}))
      << cleared.dump();
  EXPECT_EQ(w.call("sysml/serverStats", json(nullptr))["result"]["caches"]["symbolTables"], 0);
  // The rebuild publishes the unsaved text's findings again.
  const json list = w.wait_for([&](const json& m) {
    static std::size_t seen = 0;
    if (m.value("method", "") != "textDocument/publishDiagnostics" || m["params"].value("uri", "") != w.uri("a.sysml")) {
      return false;
    }
    return ++seen > lists_before;
  });
  EXPECT_FALSE(list["params"]["diagnostics"].empty()) << list.dump();
  // A further edit applies to the kept buffer.
  w.change("a.sysml", "package A { part def Saved; }\n", 2);
  w.wait_published("a.sysml", 2);
  const json after = call_when_current(w, "sysml/serverStats", json(nullptr));
  EXPECT_EQ(after["result"]["caches"]["documents"], 2) << after.dump();

  // A failed build: failedRetained with its text.
  w.fail_builds = true;
  w.change("a.sysml", "package A { part def Broken; }\n", 3);
  json failed;
  for (int attempt = 0; attempt < 3000; ++attempt) {
    failed = w.call("sysml/serverStats", json(nullptr))["result"];
    if (failed["analysis"]["state"] == "failedRetained") break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(failed["analysis"]["state"], "failedRetained") << failed.dump();
  ASSERT_TRUE(failed["analysis"]["failure"].is_string()) << failed.dump();
  EXPECT_NE(failed["analysis"]["failure"].get<std::string>().find("injected build failure"), std::string::npos)
      << failed.dump();
  w.fail_builds = false;
}

}  // namespace
}  // namespace velmar::lsp_server::lsp_runtime

namespace velmar::lsp_server::lsp_runtime {
namespace {

// Two projects (the folder and a nested one): library search needs
// provenance, and clearing both takes about as long as the slower one,
// since every session is cleared before the wait for all of them begins.
TEST(CustomRequests, TwoProjectsNeedProvenanceAndClearTogether) {
  Features features;
  std::atomic<int> build_delay_ms{0};
  ServedWorkspace w(features, true, with_workspace_symbols(features), [&](ServerHost& host, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "inner");
    std::ofstream(folder / "inner/.project.json") << R"({"name":"inner","version":"1.0.0","usage":[]})";
    std::ofstream(folder / "inner/i.sysml") << "package I { part def Q; }\n";
    auto previous = host.before_build;
    host.before_build = [previous, &build_delay_ms](const sysml_resolution::pipeline::PublicationBuildRequest& request) {
      if (previous) previous(request);
      std::this_thread::sleep_for(std::chrono::milliseconds(build_delay_ms.load()));
    };
  });
  const std::string inner = w.uri("inner/i.sysml");
  w.open("inner/i.sysml", "package I { part def Q; }\n", 1);
  w.wait_published("inner/i.sysml", 1);
  w.open("a.sysml", "package A { part def X; }\n", 1);
  w.wait_published("a.sysml", 1);
  EXPECT_EQ(error_of(w.call("sysml/librarySearch", {{"query", "part"}})),
            expected_error(-32602, "sysml/librarySearch requires project provenance in a multi-project workspace"));
  // With provenance each project answers from its own state.
  for (const std::string& project : {inner, w.uri("b.sysml")}) {
    const json answer = call_when_current(w, "sysml/librarySearch", {{"query", "part"}, {"projectUri", project}});
    EXPECT_TRUE(answer.contains("result") && answer["result"]["total"].is_number_unsigned()) << answer.dump();
  }
  (void)call_when_current(w, "workspace/symbol", {{"query", ""}});
  const json before = call_when_current(w, "sysml/serverStats", json(nullptr))["result"];
  const std::uint64_t documents = before["caches"]["documents"];
  EXPECT_GE(documents, 3U) << before.dump();
  // Each project keeps the symbol tables of its own documents.
  const std::uint64_t tables = before["caches"]["symbolTables"];
  EXPECT_GE(tables, 3U) << before.dump();

  build_delay_ms = 1000;
  const auto start = std::chrono::steady_clock::now();
  const json cleared = w.call("sysml/clearCache", json(nullptr))["result"];
  const auto elapsed = std::chrono::steady_clock::now() - start;
  build_delay_ms = 0;
  EXPECT_EQ(cleared, json({{"documents", documents}, {"symbolTables", tables}, {"semanticTokens", 0}}));
  // Each rebuild waits a second; one after the other would take two.
  EXPECT_GE(elapsed, 1000ms);
  EXPECT_LT(elapsed, 1900ms);
  const json after = w.call("sysml/serverStats", json(nullptr))["result"];
  EXPECT_EQ(after["analysis"]["state"], "current") << after.dump();
  EXPECT_EQ(after["caches"]["documents"], documents) << after.dump();
}

// The text a build source carries.
std::string_view source_text(const sysml_resolution::pipeline::BuildSource& source) {
  if (const auto* shared = std::get_if<sysml_source::SharedText>(&source.text)) {
    return *shared ? std::string_view(**shared) : std::string_view();
  }
  if (const auto* owned = std::get_if<std::string>(&source.text)) return *owned;
  const auto& parsed = std::get<sysml_resolution::syntax::SharedParsedSource>(source.text);
  return parsed ? std::string_view(parsed->text()) : std::string_view();
}

// Holds the builds that reach it while closed; a test waits until one is
// held, then opens it.
class BuildGate {
 public:
  // Called from a build: waits while the gate is closed.
  void pass() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
  }
  void hold(bool on) {
    const std::lock_guard lock(mutex_);
    held_ = on;
    entered_ = false;
    changed_.notify_all();
  }
  [[nodiscard]] bool wait_entered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 120s, [&] { return entered_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool entered_ = false;
};

// Two sessions (the folder and a nested project) driven into each analysis
// state by what their files say: "CancelMe" in the nested project's file
// cancels its build through the build's own token, "BreakMe" in the
// folder's file makes its build throw, "HoldMe" holds it until released.
// Each step waits for the message the server sends once the session's
// state is in place (the build's performance line, or the hook entered),
// never for a time. A clear whose rebuild is cancelled ends its wait too.
TEST(CustomRequests, StatisticsTakeTheStateOfHighestPrecedence) {
  Features features;
  BuildGate gate;
  ServedWorkspace w(
      features, true, nullptr,
      [&](ServerHost& host, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder / "inner");
        std::ofstream(folder / "inner/.project.json") << R"({"name":"inner","version":"1.0.0","usage":[]})";
        std::ofstream(folder / "inner/i.sysml") << "package I { part def Q; }\n";
        host.before_build = [&](const sysml_resolution::pipeline::PublicationBuildRequest& request) {
          std::string_view outer;
          std::string_view inner;
          for (const auto& source : request.sources) {
            if (source.uri.ends_with("/a.sysml")) outer = source_text(source);
            if (source.uri.ends_with("/inner/i.sysml")) inner = source_text(source);
          }
          if (outer.empty()) {
            // The nested project's session.
            if (inner.find("CancelMe") != std::string_view::npos) {
              (void)sysml_resolution::pipeline::cancel_token(request.cancellation);
            }
            return;
          }
          if (outer.find("BreakMe") != std::string_view::npos) throw std::runtime_error("the build broke");
          if (outer.find("HoldMe") != std::string_view::npos) gate.pass();
        };
      },
      json::object(), {{"performanceLogging", {{"enabled", true}}}});
  const std::string a = w.uri("a.sysml");
  const std::string i = w.uri("inner/i.sysml");
  // The performance line of the build of `uri` at `version` with `outcome`:
  // the publisher writes it once the build's result is in the session's state.
  const auto built = [&](const std::string& uri, int version, std::string_view outcome) {
    SCOPED_TRACE(uri + " " + std::to_string(version) + " " + std::string(outcome));
    (void)w.wait_for([&](const json& m) {
      if (m.value("method", "") != "window/logMessage") return false;
      const std::string text = m["params"].value("message", "");
      if (!text.starts_with("[SysML][perf] ")) return false;
      const json line = json::parse(text.substr(14), nullptr, false);
      return line.value("outcome", "") == outcome && line["editorVersions"].value(uri, -1) == version;
    });
  };
  const auto hold = [&](bool on) { gate.hold(on); };
  const auto wait_entered = [&] { ASSERT_TRUE(gate.wait_entered()); };
  const auto analysis = [&] { return w.call("sysml/serverStats", json(nullptr))["result"]["analysis"]; };
  const auto summary = [](std::string_view state, int active, const json& failure) {
    return json({{"state", state}, {"activeJobs", active}, {"pendingJobs", 0}, {"failure", failure}});
  };

  // Opened as on disk: the lists of the start-up builds.
  w.open("inner/i.sysml", "package I { part def Q; }\n", 1);
  w.wait_published("inner/i.sysml", 1);
  w.open("a.sysml", "package A { part def X; }\n", 1);
  w.wait_published("a.sysml", 1);
  // A list goes out once its build is admitted, a moment before the worker
  // hands over and counts as idle (the outer project's list came from its
  // start-up build, which has no performance line of this version to wait
  // for): the statistics are read again until that hand-over is done.
  json settled = analysis();
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       settled["activeJobs"] != 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::yield();
    settled = analysis();
  }
  EXPECT_EQ(settled, summary("current", 0, nullptr));

  // A cancelled build keeps the nested project's publication: cancelled.
  w.change("inner/i.sysml", "package I { part def CancelMe; }\n", 2);
  built(i, 2, "Cancelled");
  EXPECT_EQ(analysis(), summary("cancelledRetained", 0, nullptr));
  // A clear whose rebuild of the nested project is cancelled again, with
  // nothing further to run: its wait ends all the same.
  const json documents = w.call("sysml/serverStats", json(nullptr))["result"]["caches"]["documents"];
  EXPECT_EQ(w.call("sysml/clearCache", json(nullptr))["result"],
            json({{"documents", documents}, {"symbolTables", 0}, {"semanticTokens", 0}}));
  EXPECT_EQ(analysis()["state"], "cancelledRetained");

  // A build under way elsewhere does not hide the cancelled one.
  hold(true);
  w.change("a.sysml", "package A { part def HoldMe; }\n", 2);
  wait_entered();
  EXPECT_EQ(analysis(), summary("cancelledRetained", 1, nullptr));
  hold(false);
  built(a, 2, "Published");

  // A failed build comes first, with its text.
  w.change("a.sysml", "package A { part def BreakMe; }\n", 3);
  built(a, 3, "Failed");
  EXPECT_EQ(analysis(), summary("failedRetained", 0, "ConstructionWorker: the build broke"));
  // ... also once the cancelled session is current again.
  w.change("inner/i.sysml", "package I { part def Q2; }\n", 3);
  built(i, 3, "Published");
  EXPECT_EQ(analysis(), summary("failedRetained", 0, "ConstructionWorker: the build broke"));

  // A new input of the failed session: updating, with its job, until it publishes.
  hold(true);
  w.change("a.sysml", "package A { part def HoldMe2; }\n", 4);
  wait_entered();
  EXPECT_EQ(analysis(), summary("updating", 1, nullptr));
  hold(false);
  built(a, 4, "Published");
  EXPECT_EQ(analysis(), summary("current", 0, nullptr));
}

// A clear whose rebuild cannot finish waits for it; `shutdown` closes the
// sessions and so ends the wait: the clear answers its counts once, while
// the rebuild is still held.
TEST(CustomRequests, ShutdownEndsTheClearsWait) {
  Features features;
  BuildGate gate;
  ServedWorkspace w(features, true, nullptr, [&](ServerHost& host, const std::filesystem::path&) {
    host.before_build = [&](const sysml_resolution::pipeline::PublicationBuildRequest&) { gate.pass(); };
  });
  w.open("a.sysml", "package A { part def Open; }\n", 1);
  w.wait_published("a.sysml", 1);
  gate.hold(true);
  const int clear = w.request("sysml/clearCache", nullptr);
  ASSERT_TRUE(gate.wait_entered());
  const int shutdown = w.request("shutdown", nullptr);
  EXPECT_EQ(w.response(clear)["result"], json({{"documents", 2}, {"symbolTables", 0}, {"semanticTokens", 0}}));
  EXPECT_EQ(w.response(shutdown)["result"], nullptr);
  gate.hold(false);
  EXPECT_EQ(w.count([&](const json& m) { return m.contains("id") && m["id"] == clear && !m.contains("method"); }), 1U);
}

// The inspector on a release example (and two small files of our own): a
// keyword with its help, a resolved reference, the end of a name, a
// numeral, an element in full, an ambiguous reference, a unit, and a
// document the session does not hold.
TEST(FeatureInspector, ExplainsWhatLiesAtThePosition) {
  Features features;
  const std::filesystem::path camera = std::filesystem::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Camera Example";
  ServedWorkspace w(features, true, nullptr, [&](ServerHost&, const std::filesystem::path& folder) {
    std::filesystem::copy_file(camera / "PictureTaking.sysml", folder / "PictureTaking.sysml");
    std::ofstream(folder / "c.sysml") << "package P1 { part def T; }\npackage P2 { part def T; }\n"
                                         "package C { private import P1::*; private import P2::*; part x : T; }\n";
    std::ofstream(folder / "d.sysml") << "package D {\n  part def Box {\n    doc /* A box. */\n"
                                         "    in attribute mass = 5 [kg];\n    attribute n : Natural[0..*];\n  }\n}\n";
    std::ofstream(folder / "notes.txt") << "not a model\n";
  });
  const std::string pictures = w.uri("PictureTaking.sysml");
  const auto inspect = [&](std::string_view name, std::uint32_t line, std::uint32_t character) {
    const json answer = call_when_current(
        w, "sysml/featureInspector",
        {{"textDocument", {{"uri", w.uri(name)}}}, {"position", {{"line", line}, {"character", character}}}});
    EXPECT_TRUE(answer.contains("result")) << answer.dump();
    return answer["result"];
  };

  // "\tpart def Exposure;": the keyword, with its help.
  const json keyword = inspect("PictureTaking.sysml", 1, 2);
  EXPECT_EQ(keyword["version"], 3);
  EXPECT_EQ(keyword["sourceUri"], pictures);
  EXPECT_EQ(keyword["requestedPosition"], json({{"line", 1}, {"character", 2}}));
  EXPECT_EQ(keyword["semanticStatus"], json({{"available", true}, {"obstacles", json::array()}, {"predates_source", false}}));
  EXPECT_EQ(keyword["selection"], json({{"kind", "keyword"}, {"text", "part"},
                                        {"range", {{"start", {{"line", 1}, {"character", 1}}}, {"end", {{"line", 1}, {"character", 5}}}}}}));
  EXPECT_EQ(keyword["languageHelp"]["keyword"], "part");
  EXPECT_TRUE(keyword["languageHelp"]["description"].get<std::string>().starts_with("Part definition or usage."));
  EXPECT_EQ(keyword["containingElement"]["qualifiedName"], "PictureTaking::Exposure");
  EXPECT_EQ(keyword["containingElement"]["role"], "definition");
  EXPECT_EQ(keyword["containingElement"]["declaration"], "part def Exposure");
  EXPECT_EQ(keyword["containingElement"]["parent"]["type"], "Package");
  EXPECT_EQ(keyword["referenced"], json({{"status", "none"}}));

  // Just after the name's last character: still the element.
  const json name_end = inspect("PictureTaking.sysml", 1, 18);
  EXPECT_EQ(name_end["selection"]["kind"], "element");
  EXPECT_EQ(name_end["selection"]["text"], "Exposure");
  EXPECT_FALSE(name_end.contains("languageHelp"));

  // "out xrsl: Exposure": a resolved reference, the parameter in full.
  const json reference = inspect("PictureTaking.sysml", 3, 32);
  EXPECT_EQ(reference["selection"]["kind"], "reference");
  EXPECT_EQ(reference["referenced"]["status"], "resolved");
  EXPECT_EQ(reference["referenced"]["element"]["qualifiedName"], "PictureTaking::Exposure");
  const json& parameter = reference["containingElement"];
  EXPECT_EQ(parameter["qualifiedName"], "PictureTaking::Focus::xrsl");
  EXPECT_EQ(parameter["direction"], "out");
  EXPECT_EQ(parameter["typing"]["status"], "resolved");
  EXPECT_EQ(parameter["typing"]["targets"][0]["qualifiedName"], "PictureTaking::Exposure");
  EXPECT_FALSE(parameter["typing"].contains("candidates"));
  // Its typing is an outgoing row here and an incoming one at the type
  // (beside the two flows' ends and the other parameter typed by it).
  const auto has_row = [](const json& rows, const std::string& type, const std::string& peer) {
    return std::any_of(rows.begin(), rows.end(), [&](const json& row) {
      return row["type"] == type && row["peer"]["qualifiedName"] == peer && row["provenance"] == "authored";
    });
  };
  EXPECT_TRUE(has_row(parameter["outgoingRelationships"], "typing", "PictureTaking::Exposure"))
      << parameter["outgoingRelationships"].dump();
  const json& exposure = name_end["containingElement"];
  EXPECT_TRUE(has_row(exposure["incomingRelationships"], "typing", "PictureTaking::Focus::xrsl"))
      << exposure["incomingRelationships"].dump();
  EXPECT_TRUE(has_row(exposure["incomingRelationships"], "typing", "PictureTaking::Shoot::xsf"));
  EXPECT_TRUE(exposure["outgoingRelationships"].is_array());
  // The members in the order they are written.
  const auto keys = [](const nlohmann::ordered_json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
  };
  const nlohmann::ordered_json ordered =
      w.ordered_response(w.request("sysml/featureInspector", {{"textDocument", {{"uri", pictures}}},
                                                              {"position", {{"line", 3}, {"character", 32}}}}));
  const nlohmann::ordered_json& written = ordered["result"];
  EXPECT_EQ(keys(written), (std::vector<std::string>{"version", "sourceUri", "requestedPosition", "semanticStatus",
                                                      "selection", "containingElement", "referenced"}));
  EXPECT_EQ(keys(written["selection"]), (std::vector<std::string>{"kind", "text", "range"}));
  EXPECT_EQ(keys(written["referenced"]), (std::vector<std::string>{"status", "element"}));
  EXPECT_EQ(keys(written["containingElement"]),
            (std::vector<std::string>{"id", "name", "qualifiedName", "type", "role", "declaration", "uri", "range",
                                      "parent", "direction", "modifiers", "evaluation", "analysis", "typing",
                                      "effectiveTyping", "specialization", "subsetting", "redefinition",
                                      "inheritedFeatures", "metadata", "incomingRelationships",
                                      "outgoingRelationships"}));
  EXPECT_EQ(keys(written["containingElement"]["parent"]),
            (std::vector<std::string>{"id", "name", "qualifiedName", "type", "uri", "range"}));
  EXPECT_EQ(keys(written["containingElement"]["typing"]), (std::vector<std::string>{"status", "targets"}));

  // "action focus: Focus[1];": the multiplicity's numeral is a value; the
  // action has its multiplicity, typing and inherited parameter.
  const json numeral = inspect("PictureTaking.sysml", 7, 22);
  EXPECT_EQ(numeral["selection"]["kind"], "value");
  EXPECT_EQ(numeral["selection"]["text"], "1");
  const json focus = inspect("PictureTaking.sysml", 7, 10)["containingElement"];
  EXPECT_EQ(focus["multiplicity"], "1");
  EXPECT_EQ(focus["declaration"], "action focus: Focus[1]");
  EXPECT_EQ(focus["inheritedFeatures"][0]["feature"]["qualifiedName"], "PictureTaking::Focus::xrsl");
  EXPECT_EQ(focus["inheritedFeatures"][0]["isDirect"], true);

  // Two imported members of one name.
  const json ambiguous = inspect("c.sysml", 2, 66);
  EXPECT_EQ(ambiguous["selection"]["kind"], "reference") << ambiguous.dump();
  EXPECT_EQ(ambiguous["referenced"]["status"], "ambiguous") << ambiguous.dump();
  EXPECT_EQ(ambiguous["referenced"]["candidates"].size(), 2U) << ambiguous.dump();

  // Documentation, a value with its unit, an open multiplicity.
  const json mass = inspect("d.sysml", 3, 18)["containingElement"];
  EXPECT_EQ(mass["direction"], "in") << mass.dump();
  EXPECT_EQ(mass["declaration"], "in attribute mass = 5 [kg]");
  const json unit = inspect("d.sysml", 3, 28);
  EXPECT_EQ(unit["selection"]["kind"], "unit") << unit.dump();
  EXPECT_EQ(unit["selection"]["text"], "kg");
  EXPECT_EQ(inspect("d.sysml", 1, 12)["containingElement"]["documentation"], "A box.");
  EXPECT_EQ(inspect("d.sysml", 4, 16)["containingElement"]["multiplicity"], "0..*");

  // A file the session does not hold: the empty result.
  EXPECT_EQ(inspect("notes.txt", 0, 0),
            json({{"version", 3}, {"sourceUri", w.uri("notes.txt")}, {"requestedPosition", {{"line", 0}, {"character", 0}}},
                  {"semanticStatus", {{"available", false}, {"obstacles", json::array()}, {"predates_source", false}}},
                  {"selection", {{"kind", "other"}}}, {"referenced", {{"status", "none"}}}}));
}

}  // namespace
}  // namespace velmar::lsp_server::lsp_runtime
