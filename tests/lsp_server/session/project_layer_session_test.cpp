// A session's keystrokes stand on its project layer once the layer is made:
// the builds of the typed document then take the other documents frozen,
// and give the lists a build of everything gives (checked builds compare
// each with the full build and fail on a difference, so a list that differs
// never arrives). A keystroke that declares a root name of the layer's is
// built from the library stratum alone; a change of a layer document too,
// after which a new layer serves again.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../lsp_runtime/served_workspace.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"

namespace velmar::lsp_server::session {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using lsp_runtime::served::Features;
using lsp_runtime::served::ServedWorkspace;

// Counts the builds, and says whether the last one stood on a layer.
struct BuildLog {
  using Hook = std::function<void(const sysml_resolution::pipeline::PublicationBuildRequest&)>;
  std::atomic<int> builds{0};
  std::atomic<int> on_layer{0};
  std::atomic<bool> last_on_layer{false};

  // The server's hook before each build, counting it (then `then`, when given).
  Hook counter(Hook then = {}) {
    return [this, then = std::move(then)](const sysml_resolution::pipeline::PublicationBuildRequest& request) {
      const bool layered =
          request.library_stratum && sysml_resolution::pipeline::is_project_layer(*request.library_stratum);
      ++builds;
      if (layered) ++on_layer;
      last_on_layer = layered;
      if (then) then(request);
    };
  }
};

// `stdlib`: the sessions load the standard library, and the layer holds it.
void type_on_the_layer(bool stdlib) {
  Features features;
  BuildLog log;
  ServedWorkspace w(features, true, nullptr, [&](lsp_runtime::ServerHost& host, const std::filesystem::path& folder) {
    if (stdlib) {
      host.engine = testing::test_engine(true, std::make_shared<sysml_resolution::pipeline::StratumCache>());
    }
    // c.sysml reads a.sysml; d.sysml is the one typed in.
    std::ofstream(folder / "c.sysml") << "package C { private import A::*; part x : X; }\n";
    std::ofstream(folder / "d.sysml") << "package D { part def Z; }\n";
    host.before_build = log.counter(host.before_build);
  });
  const auto list_of = [&](const std::string& name, int version) {
    const std::string uri = w.uri(name);
    return w.wait_for([&](const json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == uri &&
             m["params"].value("version", -1) == version;
    })["params"]["diagnostics"];
  };
  w.open("d.sysml", "package D { part def Z; }\n", 1);
  (void)list_of("d.sysml", 1);

  // Keystrokes until one stands on the layer made after the first build.
  int version = 1;
  const auto type = [&](const std::string& text) {
    w.change("d.sysml", text, ++version);
    return list_of("d.sysml", version);
  };
  for (int attempt = 0; attempt < 200 && log.on_layer == 0; ++attempt) {
    (void)type(attempt % 2 == 0 ? "package D { part def Z; } " : "package D { part def Z; }\n");
    if (log.on_layer == 0) std::this_thread::sleep_for(50ms);
  }
  ASSERT_GT(log.on_layer, 0) << "no keystroke stood on a project layer";

  // On the layer: a name that does not resolve, one that resolves into a
  // layer document, and a broken text.
  json findings = type("package D { part def Z; part y : Missing; }\n");
  EXPECT_TRUE(log.last_on_layer);
  ASSERT_EQ(findings.size(), 1U) << findings.dump();
  EXPECT_EQ(findings[0]["code"], "unresolved_type_reference");
  findings = type("package D { private import B::*; part y : Y; }\n");
  EXPECT_TRUE(log.last_on_layer);
  EXPECT_EQ(findings, json::array()) << findings.dump();
  findings = type("package D { part def Z; part y : ");
  EXPECT_TRUE(log.last_on_layer);
  EXPECT_FALSE(findings.empty());

  // A root name of a layer document: a full build, whose lists are those of
  // the two packages named B.
  findings = type("package D { part def Z; }\npackage B { part def Y2; }\n");
  EXPECT_FALSE(log.last_on_layer);
  EXPECT_FALSE(findings.empty()) << findings.dump();

  // Back to its own names: once the new layer is made, on it again.
  const int before = log.on_layer;
  for (int attempt = 0; attempt < 200 && log.on_layer == before; ++attempt) {
    findings = type(attempt % 2 == 0 ? "package D { part def Z; } " : "package D { part def Z; }\n");
    EXPECT_EQ(findings, json::array()) << findings.dump();
    if (log.on_layer == before) std::this_thread::sleep_for(50ms);
  }
  EXPECT_GT(log.on_layer, before);
}

// How many builds' performance lines say their request was the kept one.
std::size_t kept_build_count(ServedWorkspace& w) {
  return w.count([](const json& m) {
    if (m.value("method", "") != "window/logMessage") return false;
    const std::string text = m["params"].value("message", "");
    return text.rfind("[SysML][perf] ", 0) == 0 && text.find("\"preparedOnKeptLayer\":true") != std::string::npos;
  });
}

// The server logs each build's performance line.
const json kPerformanceLines = json{{"performanceLogging", {{"enabled", true}}}};

// The workspace's set-up: c.sysml reads d.sysml (the one typed in), `more`
// files are written beside them, and `host` (when given) sets the server up.
std::function<void(lsp_runtime::ServerHost&, const std::filesystem::path&)> a_reader_of_d(
    std::vector<std::pair<std::string, std::string>> more = {},
    std::function<void(lsp_runtime::ServerHost&)> host = {}) {
  return [more = std::move(more), host = std::move(host)](lsp_runtime::ServerHost& server,
                                                          const std::filesystem::path& folder) {
    std::ofstream(folder / "c.sysml") << "package C { private import D::*; part y : W; }\n";
    std::ofstream(folder / "d.sysml") << "package D { part def W; }\n";
    for (const auto& [name, text] : more) std::ofstream(folder / name) << text;
    if (host) host(server);
  };
}

// The newest list sent for a document: of any version or closed, or with
// `closed` only a closed one (sent without a version).
json newest_list_of(ServedWorkspace& w, const std::string& name, bool closed) {
  const std::string uri = w.uri(name);
  json last;
  (void)w.count([&](const json& m) {
    if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == uri &&
        (!closed || !m["params"].contains("version"))) {
      last = m["params"]["diagnostics"];
    }
    return false;
  });
  return last;
}

// The lists of the layer's closed documents go out once: keystrokes on the
// layer send none again, and a layer document opened and closed between
// them gets its closed list once more, with its finding.
TEST(ProjectLayerSession, TheLayersClosedDocumentsAreSentOnceAndAgainAfterAnOpenAndClose) {
  Features features;
  BuildLog log;
  const std::string c_text = "package C { part w : Missing; }\n";
  ServedWorkspace w(features, true, nullptr, [&](lsp_runtime::ServerHost& host, const std::filesystem::path& folder) {
    std::ofstream(folder / "c.sysml") << c_text;
    std::ofstream(folder / "d.sysml") << "package D { part def Z; }\n";
    host.before_build = log.counter();
  });
  const std::string c_uri = w.uri("c.sysml");
  const auto is_closed_list_of_c = [c_uri](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == c_uri &&
           !m["params"].contains("version");
  };
  const auto is_publication_change = [](const json& m) { return m.value("method", "") == "velmar/publicationChanged"; };
  // The `n`-th message `wanted` picks (from 1).
  const auto nth = [&](const std::function<bool(const json&)>& wanted, std::size_t n) {
    std::size_t seen = 0;
    return w.wait_for([&](const json& m) { return wanted(m) && ++seen == n; });
  };
  // Each keystroke waits for its workspace send to end, every document passed.
  int version = 1;
  const auto type = [&](const std::string& text) {
    const std::size_t changes = w.count(is_publication_change);
    w.change("d.sysml", text, ++version);
    w.wait_published("d.sysml", version);
    (void)nth(is_publication_change, changes + 1);
  };
  w.open("d.sysml", "package D { part def Z; }\n", 1);
  w.wait_published("d.sysml", 1);
  for (int attempt = 0; attempt < 200 && log.on_layer < 3; ++attempt) {
    type(attempt % 2 == 0 ? "package D { part def Z; } " : "package D { part def Z; }\n");
    if (log.on_layer == 0) std::this_thread::sleep_for(50ms);
  }
  ASSERT_GE(log.on_layer, 3) << "no keystroke stood on a project layer";
  const std::size_t sent = w.count(is_closed_list_of_c);
  ASSERT_GE(sent, 1U);
  for (int k = 0; k < 6; ++k) type(k % 2 == 0 ? "package D { part def Z2; }\n" : "package D { part def Z; }\n");
  EXPECT_TRUE(log.last_on_layer);
  EXPECT_EQ(w.count(is_closed_list_of_c), sent) << "a closed document of the layer was sent again";

  // Opened and closed unchanged: its closed list once more, the finding in it.
  w.open("c.sysml", c_text, 1);
  w.wait_published("c.sysml", 1);
  type("package D { part def Z2; }\n");
  w.notify("textDocument/didClose", {{"textDocument", {{"uri", c_uri}}}});
  const json closed = nth(is_closed_list_of_c, sent + 1);
  ASSERT_EQ(closed["params"]["diagnostics"].size(), 1U) << closed.dump();
  EXPECT_EQ(closed["params"]["diagnostics"][0]["code"], "unresolved_type_reference");
  for (int k = 0; k < 4; ++k) type(k % 2 == 0 ? "package D { part def Z; }\n" : "package D { part def Z2; }\n");
  EXPECT_TRUE(log.last_on_layer);
  EXPECT_EQ(w.count(is_closed_list_of_c), sent + 1);
}

// Keystrokes prepared from the request kept on the layer (only the typed
// document prepared again) give what a build of everything gives: a closed
// document that reads the typed one follows each keystroke, and a document
// added under the root between keystrokes, then removed, is built with the
// others and then without them. Checked builds compare every preparation
// from the kept request with the whole preparation and every build on the
// layer with the full build, and fail on a difference.
TEST(ProjectLayerSession, KeystrokesOnTheKeptRequestFollowTheDocumentsThatReadThemAndTheFilesAddedAndRemoved) {
  Features features;
  BuildLog log;
  // (a and b form the layer.)
  ServedWorkspace w(features, true, nullptr,
                    a_reader_of_d({}, [&](lsp_runtime::ServerHost& host) { host.before_build = log.counter(); }),
                    json::object(), kPerformanceLines);
  const auto kept_builds = [&] { return kept_build_count(w); };
  const auto closed_list_of = [&](const std::string& name) { return newest_list_of(w, name, true); };
  const auto is_publication_change = [](const json& m) { return m.value("method", "") == "velmar/publicationChanged"; };
  int version = 1;
  // A keystroke, its workspace send ended (every document's list out).
  const auto type = [&](const std::string& text) {
    const std::size_t changes = w.count(is_publication_change);
    w.change("d.sysml", text, ++version);
    w.wait_published("d.sysml", version);
    std::size_t seen = 0;
    (void)w.wait_for([&](const json& m) { return is_publication_change(m) && ++seen == changes + 1; });
  };
  // The codes of a list, but the library advice, which the test engine's
  // session gives or not depending on when its library listing came in.
  const auto codes_of = [](const json& list) {
    std::vector<std::string> codes;
    for (const json& finding : list) {
      if (finding.value("code", "") != "missing_library_context") codes.push_back(finding.value("code", ""));
    }
    return codes;
  };
  const std::vector<std::string> none;
  const std::vector<std::string> unresolved{"unresolved_type_reference"};

  w.open("d.sysml", "package D { part def W; }\n", 1);
  w.wait_published("d.sysml", 1);
  for (int attempt = 0; attempt < 200 && kept_builds() < 2; ++attempt) {
    type(attempt % 2 == 0 ? "package D { part def W; } " : "package D { part def W; }\n");
    if (kept_builds() < 2) std::this_thread::sleep_for(50ms);
  }
  ASSERT_GE(kept_builds(), 2U) << "no keystroke was prepared from the kept request";

  // The closed reader follows the name typed away and back.
  std::size_t kept = kept_builds();
  type("package D { part def W2; }\n");
  EXPECT_TRUE(log.last_on_layer);
  EXPECT_EQ(codes_of(closed_list_of("c.sysml")), unresolved);
  type("package D { part def W; }\n");
  EXPECT_EQ(codes_of(closed_list_of("c.sysml")), none);
  // (A build's performance line may come after its lists.)
  for (int wait = 0; wait < 100 && kept_builds() < kept + 2; ++wait) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(kept_builds(), kept + 2) << "the keystrokes were not prepared from the kept request";

  // A file added under the root between keystrokes: read at the next one.
  const std::size_t changes_before_added = w.count(is_publication_change);
  std::ofstream(w.folder() / "f.sysml") << "package F { private import D::*; part z : W3; }\n";
  w.notify("workspace/didChangeWatchedFiles", {{"changes", {{{"uri", w.uri("f.sysml")}, {"type", 1}}}}});
  (void)w.wait_for([&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == w.uri("f.sysml");
  });
  // That build's send ended too, so that the next keystroke's send is the
  // one it waits for.
  std::size_t added_seen = 0;
  (void)w.wait_for([&](const json& m) { return is_publication_change(m) && ++added_seen == changes_before_added + 1; });
  EXPECT_EQ(codes_of(closed_list_of("f.sysml")), unresolved);
  type("package D { part def W; part def W3; }\n");
  EXPECT_EQ(codes_of(closed_list_of("f.sysml")), none);
  EXPECT_EQ(codes_of(closed_list_of("c.sysml")), none);
  // Kept again once a layer of the new documents stands.
  kept = kept_builds();
  for (int attempt = 0; attempt < 200 && kept_builds() < kept + 2; ++attempt) {
    type(attempt % 2 == 0 ? "package D { part def W; part def W3; } " : "package D { part def W; part def W3; }\n");
    if (kept_builds() < kept + 2) std::this_thread::sleep_for(50ms);
  }
  ASSERT_GE(kept_builds(), kept + 2) << "no keystroke was prepared from a request kept with the added file";
  type("package D { part def W; }\n");
  EXPECT_EQ(codes_of(closed_list_of("f.sysml")), unresolved);
  EXPECT_EQ(codes_of(closed_list_of("c.sysml")), none);

  // Removed between keystrokes: its list is cleared, and the keystrokes
  // after it are built without it.
  const auto is_empty_list_of_f = [&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" &&
           m["params"].value("uri", "") == w.uri("f.sysml") && m["params"]["diagnostics"].empty();
  };
  const std::size_t emptied = w.count(is_empty_list_of_f);
  std::filesystem::remove(w.folder() / "f.sysml");
  w.notify("workspace/didChangeWatchedFiles", {{"changes", {{{"uri", w.uri("f.sysml")}, {"type", 3}}}}});
  std::size_t seen = 0;
  (void)w.wait_for([&](const json& m) { return is_empty_list_of_f(m) && ++seen == emptied + 1; });
  type("package D { part def W2; }\n");
  EXPECT_EQ(codes_of(closed_list_of("c.sysml")), unresolved);
  type("package D { part def W; }\n");
  EXPECT_EQ(codes_of(closed_list_of("c.sysml")), none);
}

// Letters typed into references on the kept request, in a session that
// selects the library documents its texts need: a letter that makes a
// reference name nothing a package declares keeps the selection, and the
// keystroke stays on the kept request; one that makes it name a library
// package none of the texts named before brings that package in, as a build
// of everything does. (Checked builds compare each preparation from the
// kept request with the whole preparation.)
TEST(ProjectLayerSession, LettersTypedIntoReferencesKeepTheLibrarySelectionUntilOneNamesALibraryPackage) {
  Features features;
  ServedWorkspace w(
      features, true, nullptr,
      [&](lsp_runtime::ServerHost& host, const std::filesystem::path& folder) {
        host.engine = testing::test_engine(true, std::make_shared<sysml_resolution::pipeline::StratumCache>());
        std::ofstream(folder / "c.sysml") << "package C { part def W; }\n";
      },
      json::object(), json{{"performanceLogging", {{"enabled", true}}}});
  const auto kept_builds = [&] { return kept_build_count(w); };
  const auto text_with = [](const std::string& part_type, const std::string& attribute_type) {
    return "package D { private import C::*; part y : " + part_type + "; attribute a : " + attribute_type + "; }\n";
  };
  int version = 1;
  const auto type = [&](const std::string& text) {
    w.change("d.sysml", text, ++version);
    const std::string uri = w.uri("d.sysml");
    const json list = w.wait_for([&](const json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == uri &&
             m["params"].value("version", -1) == version;
    })["params"]["diagnostics"];
    std::vector<std::string> codes;
    for (const json& finding : list) codes.push_back(finding.value("code", ""));
    return codes;
  };
  const std::string clean = text_with("W", "IS::LengthValue");
  w.open("d.sysml", clean, 1);
  w.wait_published("d.sysml", 1);
  for (int attempt = 0; attempt < 200 && kept_builds() < 2; ++attempt) {
    (void)type(attempt % 2 == 0 ? clean + " " : clean);
    if (kept_builds() < 2) std::this_thread::sleep_for(50ms);
  }
  ASSERT_GE(kept_builds(), 2U) << "no keystroke was prepared from the kept request";

  const std::vector<std::string> one{"unresolved_type_reference"};
  const std::vector<std::string> two{"unresolved_type_reference", "unresolved_type_reference"};
  const std::size_t kept = kept_builds();
  EXPECT_EQ(type(text_with("Wx", "IS::LengthValue")), two);
  EXPECT_EQ(type(clean), one);
  for (int wait = 0; wait < 100 && kept_builds() < kept + 2; ++wait) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(kept_builds(), kept + 2) << "letters that name no package were not prepared from the kept request";
  // `ISQ` is a library package: its documents come in (not on the kept
  // request, whose sources lack them), and the type resolves.
  std::this_thread::sleep_for(100ms);
  const std::size_t before_library_name = kept_builds();
  EXPECT_EQ(type(text_with("W", "ISQ::LengthValue")), std::vector<std::string>{});
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(kept_builds(), before_library_name) << "a letter that names a library package kept the request";
  EXPECT_EQ(type(clean), one);
}

// Two open documents typed in turn: both lie outside the layer (which
// leaves out the documents the editor holds open), so the keystrokes in
// either take the kept request, each reading only the entries its document
// map does not share with the kept one (the document typed, and the other
// whose parse the last admission installed). Every list is what a build of
// everything gives: the closed reader and the other open document follow
// each rename. (Checked builds compare each preparation from the kept
// request, the documents the admission checks among it, with the whole
// preparation.)
TEST(ProjectLayerSession, TwoOpenDocumentsTypedInTurnStayOnTheKeptRequest) {
  Features features;
  ServedWorkspace w(features, true, nullptr,
                    a_reader_of_d({{"e.sysml", "package E { private import D::*; part v : W; }\n"}}), json::object(),
                    kPerformanceLines);
  const auto kept_builds = [&] { return kept_build_count(w); };
  // The newest list of a document, open (any version) or closed.
  const auto codes_of = [&](const std::string& name) {
    std::vector<std::string> codes;
    for (const json& finding : newest_list_of(w, name, false)) {
      if (finding.value("code", "") != "missing_library_context") codes.push_back(finding.value("code", ""));
    }
    return codes;
  };
  const auto is_publication_change = [](const json& m) { return m.value("method", "") == "velmar/publicationChanged"; };
  std::map<std::string, int> versions{{"d.sysml", 1}, {"e.sysml", 1}};
  // A keystroke in `name`, its workspace send ended (every list out).
  const auto type = [&](const std::string& name, const std::string& text) {
    const std::size_t changes = w.count(is_publication_change);
    w.change(name, text, ++versions[name]);
    w.wait_published(name, versions[name]);
    std::size_t seen = 0;
    (void)w.wait_for([&](const json& m) { return is_publication_change(m) && ++seen == changes + 1; });
  };
  const std::string d_clean = "package D { part def W; }\n";
  const std::string e_clean = "package E { private import D::*; part v : W; }\n";
  const std::vector<std::string> none;
  const std::vector<std::string> unresolved{"unresolved_type_reference"};

  w.open("d.sysml", d_clean, 1);
  w.open("e.sysml", e_clean, 1);
  w.wait_published("d.sysml", 1);
  w.wait_published("e.sysml", 1);
  for (int attempt = 0; attempt < 200 && kept_builds() < 2; ++attempt) {
    // (Each document's text differs from its last: a blank typed, then taken away.)
    const std::string blank = attempt % 4 < 2 ? " " : "";
    type(attempt % 2 == 0 ? "d.sysml" : "e.sysml", (attempt % 2 == 0 ? d_clean : e_clean) + blank);
    if (kept_builds() < 2) std::this_thread::sleep_for(50ms);
  }
  ASSERT_GE(kept_builds(), 2U) << "no keystroke was prepared from the kept request";
  // (A build's performance line may come after its lists.)
  std::this_thread::sleep_for(100ms);
  const std::size_t kept = kept_builds();

  type("d.sysml", "package D { part def W2; }\n");
  EXPECT_EQ(codes_of("c.sysml"), unresolved);
  EXPECT_EQ(codes_of("e.sysml"), unresolved);
  type("e.sysml", "package E { private import D::*; part v : W2; }\n");
  EXPECT_EQ(codes_of("e.sysml"), none);
  EXPECT_EQ(codes_of("c.sysml"), unresolved);
  type("d.sysml", d_clean);
  EXPECT_EQ(codes_of("c.sysml"), none);
  EXPECT_EQ(codes_of("e.sysml"), unresolved);
  type("e.sysml", e_clean);
  EXPECT_EQ(codes_of("e.sysml"), none);
  EXPECT_EQ(codes_of("d.sysml"), none);
  for (int wait = 0; wait < 100 && kept_builds() < kept + 4; ++wait) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(kept_builds(), kept + 4) << "the keystrokes in turn were not prepared from the kept request";
}

TEST(ProjectLayerSession, KeystrokesStandOnTheLayerOfTheOtherDocuments) { type_on_the_layer(false); }

TEST(ProjectLayerSession, KeystrokesStandOnALayerThatHoldsTheStandardLibrary) { type_on_the_layer(true); }

}  // namespace
}  // namespace velmar::lsp_server::session
