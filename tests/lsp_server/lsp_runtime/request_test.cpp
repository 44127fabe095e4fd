// The standard requests as an editor sends them to a served workspace:
// the readiness rule (outside every project, right after an edit, after a
// failed build), the empty answers of methods without a feature, the
// merged workspace symbols, and the blocking requests whose feature waits
// on a latch while the test edits the documents.

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "../jsonrpc/transport_support.hpp"
#include "../session/session_test_support.hpp"
#include "served_workspace.hpp"
#include "velmar/lsp_server/features/code_actions.hpp"
#include "velmar/lsp_server/features/syntax_features.hpp"
#include "velmar/lsp_server/lsp_runtime/lsp_server.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/publication/import_plan.hpp"
#include "velmar/sysml_source/url.hpp"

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

TEST(RequestBodies, ReadinessRuleAnswersInItsOrder) {
  Features features;
  ServedWorkspace w(features);
  w.open("a.sysml", "package A { part def X; }\n", 1);
  w.wait_published("a.sysml", 1);
  EXPECT_EQ(w.hover_when_current("a.sysml")["result"], w.uri("a.sysml"));

  // Outside every project: the registry's text.
  json outside = w.call("textDocument/hover", {{"textDocument", {{"uri", "file:///elsewhere/x.sysml"}}},
                                               {"position", {{"line", 0}, {"character", 0}}}});
  EXPECT_EQ(error_of(outside), expected_error(-32602, kOutside));

  // Right after an edit: the hover waits for that revision's publication
  // and answers from it.
  w.hold_builds = true;
  w.change("a.sysml", "package A { part def X; part def Z; }\n", 2);
  const int waiting = w.request("textDocument/hover", w.position("a.sysml"));
  std::this_thread::sleep_for(50ms);
  w.hold_builds = false;
  EXPECT_EQ(w.response(waiting)["result"], w.uri("a.sysml"));
  // A hover whose document changes again while it waits is stale: "Content
  // modified" (the later edit's build still held).
  w.hold_builds = true;
  w.change("a.sysml", "package A { part def X; part def Z2; }\n", 3);
  const int stale = w.request("textDocument/hover", w.position("a.sysml"));
  std::this_thread::sleep_for(50ms);
  w.change("a.sysml", "package A { part def X; part def Z; }\n", 4);
  EXPECT_EQ(error_of(w.response(stale)), expected_error(-32801, "Content modified"));
  w.hold_builds = false;
  w.wait_published("a.sysml", 4);
  EXPECT_EQ(w.hover_when_current("a.sysml")["result"], w.uri("a.sysml"));

  // Methods without a feature answer their empty result.
  const json document = {{"textDocument", {{"uri", w.uri("a.sysml")}}}};
  EXPECT_EQ(w.call("textDocument/definition", w.position("a.sysml"))["result"], json());
  EXPECT_EQ(w.call("textDocument/inlayHint", document)["result"], json::array());
  EXPECT_EQ(w.call("textDocument/signatureHelp", w.position("a.sysml"))["result"], json());
  EXPECT_EQ(w.call("textDocument/linkedEditingRange", w.position("a.sysml"))["result"], json());
  // Symbols of every project, sorted by URI, then position, then name.
  const json symbols = w.call("workspace/symbol", {{"query", ""}})["result"];
  ASSERT_EQ(symbols.size(), 3U);
  EXPECT_EQ(symbols[0]["name"], "c");
  EXPECT_EQ(symbols[1]["name"], "a");
  EXPECT_EQ(symbols[2]["name"], "b");

  // A failed build: revision-checked requests answer -32603 with its text,
  // project lookups answer from the last publication.
  w.fail_builds = true;
  w.change("a.sysml", "package A { part def X; part def W; }\n", 5);
  json failed;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    failed = w.call("textDocument/hover", w.position("a.sysml"));
    if (error_of(failed).value("code", 0) != -32801) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(error_of(failed), expected_error(-32603, kFailed));
  EXPECT_EQ(error_of(w.call("textDocument/references", w.position("a.sysml"))), expected_error(-32603, kFailed));
  EXPECT_EQ(error_of(w.call("workspace/symbol", {{"query", ""}})), expected_error(-32603, kFailed));
  // A document the failed input did not change is answered from the
  // publication in force: one document that fails the build leaves the
  // others their requests.
  EXPECT_EQ(w.call("textDocument/hover", w.position("b.sysml"))["result"], w.uri("b.sysml"));
  const json folding = w.call("textDocument/foldingRange", document);
  EXPECT_FALSE(folding.contains("error")) << folding.dump();
  EXPECT_EQ(folding["result"], json());
}

// The server's own features: an unknown document answers null, positions
// and ranges past the text their empty answers, and the next request still
// answers.
TEST(RequestBodies, EditorFeaturesOnUnknownDocumentsAndPastTheText) {
  Features features;
  ServedWorkspace w(features, true, lsp_server::features::editor_feature_table());
  w.open("a.sysml", "package A {\n  part def X;\n  part x : X;\n}\n", 1);
  w.wait_published("a.sysml", 1);
  const json document = {{"textDocument", {{"uri", w.uri("a.sysml")}}}};
  const json unknown = {{"textDocument", {{"uri", w.uri("none.sysml")}}}};
  for (const char* method : {"textDocument/foldingRange", "textDocument/documentSymbol",
                             "textDocument/semanticTokens/full", "textDocument/formatting"}) {
    EXPECT_EQ(w.call(method, unknown)["result"], json()) << method;
  }
  const auto position = [&](std::uint32_t line, std::uint32_t character) {
    return json{{"textDocument", {{"uri", w.uri("a.sysml")}}}, {"position", {{"line", line}, {"character", character}}}};
  };
  json answer;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    answer = w.call("textDocument/definition", position(2, 11));
    if (!answer.contains("error")) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(answer["result"].is_object()) << answer.dump();
  EXPECT_EQ(answer["result"]["range"]["start"], json({{"line", 1}, {"character", 11}}));
  for (const json& past : {position(2, 400), position(400, 0)}) {
    EXPECT_EQ(w.call("textDocument/definition", past)["result"], json()) << past.dump();
    EXPECT_EQ(w.call("textDocument/prepareRename", past)["result"], json()) << past.dump();
    EXPECT_EQ(w.call("textDocument/documentHighlight", past)["result"], json::array()) << past.dump();
  }
  json range = document;
  range["range"] = {{"start", {{"line", 40}, {"character", 0}}}, {"end", {{"line", 50}, {"character", 3}}}};
  EXPECT_EQ(w.call("textDocument/semanticTokens/range", range)["result"], json({{"data", json::array()}}));
  EXPECT_EQ(w.call("textDocument/definition", position(400, 0))["result"], json());
  // The next request still answers.
  EXPECT_TRUE(w.call("textDocument/foldingRange", document)["result"].is_array());
  EXPECT_EQ(w.call("textDocument/definition", position(2, 11))["result"]["uri"], w.uri("a.sysml"));
}

// A letter typed before the first keyword of a file: the syntax error is
// published with the findings of the model behind it, and the outline and
// the definitions still show that model.
TEST(RequestBodies, AStrayLetterBeforeTheFirstKeywordKeepsTheModel) {
  Features features;
  ServedWorkspace w(features, true, lsp_server::features::editor_feature_table());
  const std::string text =
      "xpackage Garage {\n  part def Vehicle;\n  part car : Vehicle;\n  part bike : Bicycle;\n}\n";
  w.open("a.sysml", text, 1);
  const std::string uri = w.uri("a.sysml");
  const json published = w.wait_for([&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == uri &&
           m["params"].value("version", -1) == 1;
  });
  std::vector<std::pair<std::string, json>> findings;
  for (const json& d : published["params"]["diagnostics"]) findings.emplace_back(d.value("code", ""), d["range"]);
  const auto range = [](int sl, int sc, int el, int ec) {
    return json{{"start", {{"line", sl}, {"character", sc}}}, {"end", {{"line", el}, {"character", ec}}}};
  };
  EXPECT_EQ(findings, (std::vector<std::pair<std::string, json>>{
                          {"unrecognized_declaration_in_scope", range(0, 0, 0, 8)},
                          {"unresolved_type_reference", range(3, 14, 3, 21)}}))
      << published.dump();

  const json document = {{"textDocument", {{"uri", uri}}}};
  json symbols;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    symbols = w.call("textDocument/documentSymbol", document);
    if (!symbols.contains("error")) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(symbols["result"].is_array()) << symbols.dump();
  std::vector<std::string> outline;
  const std::function<void(const json&, const std::string&)> walk = [&](const json& list, const std::string& parent) {
    for (const json& s : list) {
      outline.push_back(parent + s.value("name", ""));
      if (s.contains("children")) walk(s["children"], parent + s.value("name", "") + "::");
    }
  };
  walk(symbols["result"], "");
  // The text after the stray word is a usage without a kind word, which
  // the outline leaves out; what it holds is listed.
  EXPECT_EQ(outline, (std::vector<std::string>{"Vehicle", "car", "bike"})) << symbols.dump();

  const json at_type = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 2}, {"character", 15}}}};
  json definition;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    definition = w.call("textDocument/definition", at_type);
    if (!definition.contains("error")) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(definition["result"].is_object()) << definition.dump();
  EXPECT_EQ(definition["result"]["range"]["start"], json({{"line", 1}, {"character", 11}}));
}

// An open document's list at every version, whether its findings are new,
// the ones of the version before, or the ones of a text typed before (a
// break typed, mended, typed again): each list is the one its text gave
// when it was first made, under its own version and the client's URI.
TEST(RequestBodies, AnOpenDocumentsListsFollowItsTextsAtEveryVersion) {
  Features features;
  ServedWorkspace w(features, true, lsp_server::features::editor_feature_table());
  const std::string broken = "package Garage {\n  part def Vehicle;\n  part bike : Bicycle;\n}\n";
  const std::string mended = "package Garage {\n  part def Vehicle;\n  part bike : Vehicle;\n}\n";
  const std::string other = "package Garage {\n  part def Vehicle;\n  part bike : Tricycle;\n  part x : Y;\n}\n";
  // The same findings as `broken` (a blank typed at its end).
  const std::string broken_blank = broken + " ";
  const std::string uri = w.uri("a.sysml");
  const auto published = [&](int version) {
    const json message = w.wait_for([&](const json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == uri &&
             m["params"].value("version", -1) == version;
    });
    EXPECT_EQ(message["params"].size(), 3u) << message.dump();
    return message["params"]["diagnostics"];
  };
  const std::vector<std::pair<const std::string*, const char*>> steps = {
      {&broken, "broken"}, {&mended, "mended"}, {&broken, "broken"}, {&broken_blank, "broken"},
      {&other, "other"},   {&mended, "mended"}, {&other, "other"},   {&broken, "broken"},
  };
  std::map<std::string, json> first_list;
  int version = 0;
  for (const auto& [text, name] : steps) {
    ++version;
    SCOPED_TRACE(std::string(name) + " at version " + std::to_string(version));
    if (version == 1) {
      w.open("a.sysml", *text, version);
    } else {
      w.change("a.sysml", *text, version);
    }
    const json list = published(version);
    const auto [known, fresh] = first_list.emplace(name, list);
    if (!fresh) {
      EXPECT_EQ(list, known->second);
    }
  }
  ASSERT_EQ(first_list.size(), 3u);
  EXPECT_TRUE(first_list["mended"].empty()) << first_list["mended"].dump();
  EXPECT_EQ(first_list["broken"].size(), 1u) << first_list["broken"].dump();
  EXPECT_EQ(first_list["other"].size(), 2u) << first_list["other"].dump();
}

// A file of eight packages, each with a few parts.
std::string eight_packages() {
  std::string text;
  for (int k = 0; k < 8; ++k) {
    const std::string n = std::to_string(k);
    text += "package P" + n + " {\n    part def Engine" + n + ";\n    part engine" + n + " : Engine" + n +
            ";\n    part wheel" + n + ";\n}\n";
  }
  return text;
}

// Opens `text` as m.sysml in a served workspace with the standard library
// (a member layer stands on its stratum) whose builds are all slowed (so
// that the file's build counts as slow enough for a layer at the cursor
// however fast the machine is), sends `method` with `params` at the
// document when given, lets the background work end, then types a letter
// at byte `place`: whether that first keystroke stood on a member layer.
bool first_keystroke_on_member_layer(const std::string& text, std::size_t place, const char* method,
                                     json params) {
  Features features;
  std::atomic<bool> last_on_member_layer{false};
  ServedWorkspace w(features, true, nullptr, [&](ServerHost& host, const std::filesystem::path&) {
    host.engine = session::testing::test_engine(true, std::make_shared<sysml_resolution::pipeline::StratumCache>());
    host.before_build = [&, held = host.before_build](const sysml_resolution::pipeline::PublicationBuildRequest& request) {
      if (held) held(request);
      last_on_member_layer = request.library_stratum &&
                             sysml_resolution::pipeline::member_layer_document(*request.library_stratum).has_value();
      std::this_thread::sleep_for(150ms);
    };
  });
  const auto settle = [] {
    for (int waited = 0; waited < 6000; ++waited) {
      if (session::running_session_tasks() == 0) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };
  w.open("m.sysml", text, 1);
  w.wait_published("m.sysml", 1);
  EXPECT_TRUE(settle()) << "a background task did not end";
  if (method != nullptr) {
    params["textDocument"] = {{"uri", w.uri("m.sysml")}};
    (void)w.call(method, params);
    EXPECT_TRUE(settle()) << "a background task did not end";
  }
  w.change("m.sysml", text.substr(0, place) + "x" + text.substr(place), 2);
  w.wait_published("m.sysml", 2);
  return last_on_member_layer;
}

// A request at a position says where the editor's cursor is: hover and
// highlights at their position, selection ranges at their first one. The
// layer of the package under it is made in the background, so that the
// first letter typed there stands on it instead of building the whole
// file; so it is for the first package of a document just opened, where
// no request has placed the cursor yet, and a cursor the editor reports
// in a package that layer keeps frozen has its own made.
TEST(RequestBodies, ACursorOrAnOpenHasItsLayerReadyForTheFirstKeystroke) {
  const std::string text = eight_packages();
  // Just after the `w` of `part wheel7;` (the last package) and of `part
  // wheel0;` (the first).
  const auto after_w = [&](std::string_view part) { return text.find(part) + std::string_view("part w").size(); };
  const std::size_t last = after_w("part wheel7;");
  const std::size_t first = after_w("part wheel0;");
  const auto line = static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(last), '\n'));
  const auto column = static_cast<std::uint32_t>(last - (text.rfind('\n', last) + 1));
  const json cursor = {{"line", line}, {"character", column}};
  struct Case {
    const char* what;
    const char* method;
    json params;
    std::size_t place;
  };
  const std::vector<Case> cases = {
      {"hover", "textDocument/hover", {{"position", cursor}}, last},
      {"highlights", "textDocument/documentHighlight", {{"position", cursor}}, last},
      {"selection ranges", "textDocument/selectionRange", {{"positions", json::array({cursor})}}, last},
      {"opened, typed in the first package", nullptr, json::object(), first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(first_keystroke_on_member_layer(text, c.place, c.method, c.params))
        << "the first keystroke was built without its layer";
  }
}

// Hover on a published model: a declared name, a resolved and an
// unresolved type reference, a keyword, and places with no word.
TEST(RequestBodies, HoverExplainsNamesReferencesAndKeywords) {
  Features features;
  ServedWorkspace w(features, true, lsp_server::features::editor_feature_table());
  w.open("a.sysml",
         "package P {\n  part def Car;\n  part c : Car;\n  part d : Missing;\n"
         "  part def Wheel { doc /* Round_thing. */ }\n  attribute m = 1 [kg];\n}\n",
         1);
  w.wait_published("a.sysml", 1);
  const std::string uri = w.uri("a.sysml");
  const auto hover = [&](std::uint32_t line, std::uint32_t character) {
    const json params = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
    json answer;
    for (int attempt = 0; attempt < 2000; ++attempt) {
      answer = w.call("textDocument/hover", params);
      if (!answer.contains("error")) break;
      std::this_thread::sleep_for(10ms);
    }
    return answer["result"];
  };
  const json resolved = hover(2, 12);
  ASSERT_TRUE(resolved.is_object()) << resolved.dump();
  EXPECT_EQ(resolved["contents"]["kind"], "markdown");
  EXPECT_EQ(resolved["contents"]["value"],
            "**Type of** [`P::c`](" + uri + "#L3)\n\n`part def` **[Car](" + uri + "#L2)**\n\n`P::Car`");
  EXPECT_EQ(resolved["range"], json({{"start", {{"line", 2}, {"character", 11}}},
                                     {"end", {{"line", 2}, {"character", 14}}}}));
  EXPECT_EQ(hover(2, 7)["contents"]["value"],
            "`part` **[c](" + uri + "#L3)**: [`P::Car`](" + uri + "#L2)\n\n`P::c`");
  EXPECT_EQ(hover(3, 12)["contents"]["value"],
            "**Unresolved type reference** `Missing`\n\nVelmar could not resolve this name in the current scope "
            "and admitted imports.");
  // Two imported members of one name: the candidates, each a link.
  w.open("b.sysml",
         "package A { part def T; }\npackage B { part def T; }\n"
         "package C { private import A::*; private import B::*; part x : T; }\n",
         1);
  w.wait_published("b.sysml", 1);
  const std::string b = w.uri("b.sysml");
  json ambiguous;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    ambiguous = w.call("textDocument/hover",
                       {{"textDocument", {{"uri", b}}}, {"position", {{"line", 2}, {"character", 64}}}});
    if (!ambiguous.contains("error")) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(ambiguous["result"]["contents"]["value"],
            "**Ambiguous type reference** `T`\n\nCandidates:\n- [`A::T`](" + b + "#L1)\n- [`B::T`](" + b + "#L2)");
  // Documentation is shown escaped.
  EXPECT_EQ(hover(4, 13)["contents"]["value"],
            "`part def` **[Wheel](" + uri + "#L5)**\n\n`P::Wheel`\n\nRound\\_thing\\.");
  // A unit literal without a measurement catalog.
  const json unit = hover(5, 19);
  EXPECT_EQ(unit["contents"]["value"],
            "**Unit literal** `[kg]`\nNo measurement catalog is admitted to this workspace, so unit symbols cannot be "
            "resolved.");
  EXPECT_EQ(unit["range"], json({{"start", {{"line", 5}, {"character", 19}}}, {"end", {{"line", 5}, {"character", 21}}}}));
  const std::string part = hover(2, 3)["contents"]["value"];
  EXPECT_TRUE(part.starts_with("**part**\n\nPart definition or usage.")) << part;
  EXPECT_TRUE(part.ends_with("\n\n*See the SysML v2 language reference for the full syntax.*")) << part;
  EXPECT_EQ(hover(2, 0), json());
  EXPECT_EQ(hover(2, 400), json());
  EXPECT_EQ(hover(400, 0), json());
  const json unknown = {{"textDocument", {{"uri", w.uri("none.sysml")}}}, {"position", {{"line", 0}, {"character", 1}}}};
  EXPECT_EQ(w.call("textDocument/hover", unknown)["result"], json());
  // A member with a role is headed by its role: the subject of a
  // requirement, an entry action.
  w.open("r.sysml", "package R {\n  requirement def Q { subject s; }\n  state def S { entry action e; }\n}\n", 1);
  w.wait_published("r.sysml", 1);
  const std::string r = w.uri("r.sysml");
  const auto hover_at = [&](const std::string& in, std::uint32_t line, std::uint32_t character) {
    json answer;
    for (int attempt = 0; attempt < 2000; ++attempt) {
      answer = w.call("textDocument/hover",
                      {{"textDocument", {{"uri", in}}}, {"position", {{"line", line}, {"character", character}}}});
      if (!answer.contains("error")) break;
      std::this_thread::sleep_for(10ms);
    }
    return answer["result"]["contents"]["value"].get<std::string>();
  };
  const auto hover_in = [&](std::uint32_t line, std::uint32_t character) { return hover_at(r, line, character); };
  EXPECT_TRUE(hover_in(1, 30).starts_with("`subject` **[s](" + r + "#L2)**")) << hover_in(1, 30);
  EXPECT_TRUE(hover_in(2, 30).starts_with("`entry` **[e](" + r + "#L3)**")) << hover_in(2, 30);
  // A type had through a subsetted feature names the feature that declares
  // it; typings not all resolved say so; text the parser recovered over has
  // no semantic result.
  w.open("t.sysml",
         "package T {\n  part def Wheel;\n  part wheel : Wheel;\n  part spare :> wheel;\n"
         "  part odd : Wheel, Missing;\n  part def Q {\n    junk words here;\n  }\n}\n",
         1);
  w.wait_published("t.sysml", 1);
  const std::string t = w.uri("t.sysml");
  const auto hover_t = [&](std::uint32_t line, std::uint32_t character) { return hover_at(t, line, character); };
  EXPECT_EQ(hover_t(3, 8), "`part` **[spare](" + t + "#L4)**\n\n`T::spare`\n\nInherited type [`T::Wheel`](" + t +
                               "#L2) from [`T::wheel`](" + t + "#L3)");
  EXPECT_EQ(hover_t(4, 8),
            "`part` **[odd](" + t + "#L5)**: [`T::Wheel`](" + t + "#L2)\n\n`T::odd`\n\nType resolution: **partial**");
  EXPECT_EQ(hover_t(6, 10), "**Recovered semantic result** `words`\n\nVelmar recovered this occurrence from incomplete "
                            "or invalid syntax; no settled semantic target is available.");
}

// Completion on a published model, as a client that inserts snippets asks
// for it: members by context and tier, each edit replacing exactly the
// typed word; the resolve adds what the item's data carries; an edit not
// yet analysed marks the list incomplete.
TEST(RequestBodies, CompletionOffersMembersByContextAndResolvesTheirTexts) {
  Features features;
  const json snippets = {{"textDocument", {{"completion", {{"completionItem", {{"snippetSupport", true}}}}}}}};
  ServedWorkspace w(features, true, lsp_server::features::editor_feature_table(), {}, snippets);
  const std::string text =
      "package Vehicles {\n  part def RaceCar;\n  part def Engine { attribute power; }\n  part e : Engine;\n"
      "  part x : Ra;\n  attribute v = e.po;\n}\n// e\n";
  w.open("a.sysml", text, 1);
  w.open("b.sysml", "package Beta { part def Y; }\n", 1);
  w.wait_published("a.sysml", 1);
  w.wait_published("b.sysml", 1);
  (void)w.hover_when_current("a.sysml");
  const std::string uri = w.uri("a.sysml");
  const auto complete = [&](std::uint32_t line, std::uint32_t character) {
    return w.call("textDocument/completion",
                  {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}});
  };
  const auto labels = [](const json& list) {
    std::vector<std::string> out;
    for (const json& item : list["items"]) out.push_back(item["label"]);
    return out;
  };
  const auto edit_of = [](std::uint32_t line, std::uint32_t from, std::uint32_t to) {
    return json{{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}};
  };
  // A part's type: the part definition that holds the typed word, first.
  const json typed = complete(4, 13)["result"];
  ASSERT_TRUE(typed.is_object()) << typed.dump();
  EXPECT_FALSE(typed["isIncomplete"]);
  ASSERT_FALSE(typed["items"].empty());
  const json race = typed["items"][0];
  EXPECT_EQ(race["label"], "RaceCar");
  EXPECT_EQ(race["kind"], 7);
  EXPECT_EQ(race["detail"], "part def");
  EXPECT_EQ(race["labelDetails"], json({{"detail", "part def - PartDefinition"}, {"description", "Vehicles"}}));
  EXPECT_EQ(race["textEdit"], json({{"range", edit_of(4, 11, 13)}, {"newText", "RaceCar"}}));
  EXPECT_EQ(race["sortText"], "4999_000000_RaceCar");
  EXPECT_FALSE(race.contains("documentation"));
  // The resolve fills in the detail and documentation of the item's data.
  json bare = race;
  bare.erase("detail");
  const json resolved = w.call("completionItem/resolve", bare)["result"];
  EXPECT_EQ(resolved["detail"], "part def");
  EXPECT_EQ(resolved["documentation"],
            json({{"kind", "markdown"}, {"value", "**RaceCar**\n\nQualified name: `Vehicles::RaceCar`"}}));
  // A member of a feature: the attribute its type declares.
  const json access = complete(5, 20)["result"];
  EXPECT_EQ(labels(access), std::vector<std::string>{"power"});
  EXPECT_EQ(access["items"][0]["textEdit"]["range"], edit_of(5, 18, 20));
  // Outside every element: the root's names, this document's first.
  EXPECT_EQ(labels(complete(7, 4)["result"]), (std::vector<std::string>{"Vehicles", "Beta"}));
  // After white space: nothing typed, so every item inserts at the cursor;
  // snippets first.
  const json spaced = complete(4, 9)["result"];
  ASSERT_FALSE(spaced["items"].empty());
  EXPECT_EQ(spaced["items"][0]["label"], "part def");
  EXPECT_EQ(spaced["items"][0]["insertTextFormat"], 2);
  for (const json& item : spaced["items"]) EXPECT_EQ(item["textEdit"]["range"], edit_of(4, 9, 9)) << item.dump();
  // A character past the line end is the line end; a line past the last, null.
  EXPECT_EQ(complete(4, 400)["result"]["items"][0]["textEdit"]["range"], edit_of(4, 14, 14));
  EXPECT_EQ(complete(400, 0)["result"], json());
  EXPECT_EQ(w.call("textDocument/completion", {{"textDocument", {{"uri", w.uri("none.sysml")}}},
                                               {"position", {{"line", 0}, {"character", 0}}}})["result"],
            json());

  // An edit the publication has not seen: members still come, at the place
  // the cursor had in the analysed text, and the list is incomplete.
  w.hold_builds = true;
  w.change("a.sysml", "\n" + text, 2);
  const json moved = complete(5, 13)["result"];
  EXPECT_TRUE(moved["isIncomplete"]);
  ASSERT_FALSE(moved["items"].empty());
  EXPECT_EQ(moved["items"][0]["label"], "RaceCar");
  EXPECT_EQ(moved["items"][0]["textEdit"]["range"], edit_of(5, 11, 13));
  w.hold_builds = false;
}

// Auto-import completion for a client that resolves additional edits: the
// name typed as a type offers the definition of another package, marked
// " (auto import)", without planning; its resolve plans once and adds the
// import, which checks clean once applied; after one more keystroke, or
// without its text edit, the item is out of date.
TEST(RequestBodies, AutoImportItemsAndTheirResolve) {
  Features features;
  const json lazy = {{"textDocument",
                      {{"completion", {{"completionItem", {{"resolveSupport", {{"properties", {"additionalTextEdits"}}}}}}}}}}};
  ServedWorkspace w(features, true, lsp_server::features::editor_feature_table(), {}, lazy);
  const std::string text = "package Garage {\n  part p : Vehic;\n}\n";
  w.open("a.sysml", text, 1);
  w.open("b.sysml", "package Vehicles {\n  part def Vehicle;\n  part def Wheel;\n}\n", 1);
  w.wait_published("a.sysml", 1);
  w.wait_published("b.sysml", 1);
  (void)w.hover_when_current("a.sysml");
  const std::string uri = w.uri("a.sysml");
  const json at = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 16}}}};
  const auto plans = sysml_resolution::model::import_plans_made();
  const json list = w.call("textDocument/completion", at)["result"];
  EXPECT_EQ(sysml_resolution::model::import_plans_made(), plans);
  ASSERT_TRUE(list.is_object()) << list.dump();
  const json* offered = nullptr;
  for (const json& item : list["items"]) {
    if (item.contains("labelDetails") && item["labelDetails"].value("detail", "") == " (auto import)") {
      ASSERT_EQ(offered, nullptr) << "one auto-import item: " << list.dump();
      offered = &item;
    }
  }
  ASSERT_NE(offered, nullptr) << list.dump();
  const json item = *offered;
  EXPECT_EQ(item["label"], "Vehicle");
  EXPECT_EQ(item["detail"], "part def \u2014 import Vehicles::Vehicle");
  EXPECT_EQ(item["labelDetails"]["description"], "Vehicles::Vehicle");
  EXPECT_EQ(item["sortText"].get<std::string>().substr(0, 5), "6999_");
  EXPECT_EQ(item["textEdit"], json::parse(R"({"range":{"start":{"line":1,"character":11},)"
                                          R"("end":{"line":1,"character":16}},"newText":"Vehicle"})"));
  EXPECT_FALSE(item.contains("additionalTextEdits"));
  const json identity = item["data"]["velmarCompletion"]["import"];
  EXPECT_EQ(identity["uri"], uri);
  EXPECT_EQ(identity["version"], 1);
  EXPECT_TRUE(identity["open_interval"].is_string());
  EXPECT_EQ(identity["model_digest"].get<std::string>().rfind("blake3:", 0), 0U);
  EXPECT_EQ(identity["selection"]["position"], json({{"line", 1}, {"character", 11}}));

  // The resolve: one plan, the import into the package.
  const json resolved = w.call("completionItem/resolve", item);
  ASSERT_TRUE(resolved.contains("result")) << resolved.dump();
  EXPECT_EQ(sysml_resolution::model::import_plans_made(), plans + 1);
  EXPECT_EQ(resolved["result"]["detail"], item["detail"]);
  const json edits = resolved["result"]["additionalTextEdits"];
  EXPECT_EQ(edits, json::parse(R"([{"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":0}},)"
                               R"("newText":"  private import Vehicles::Vehicle;\n"}])"))
      << edits.dump();
  // Without its text edit the item is not the one offered.
  json bare = item;
  bare.erase("textEdit");
  EXPECT_EQ(error_of(w.call("completionItem/resolve", bare)), expected_error(-32801, "Content modified"));

  // Applied, the document checks clean.
  const std::string applied = "package Garage {\n  private import Vehicles::Vehicle;\n  part p : Vehicle;\n}\n";
  w.change("a.sysml", applied, 2);
  const json published = w.wait_for([&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == uri &&
           m["params"].value("version", -1) == 2;
  });
  EXPECT_EQ(published["params"]["diagnostics"], json::array()) << published.dump();
  // One more keystroke after the completion: the item is out of date.
  EXPECT_EQ(error_of(w.call("completionItem/resolve", item)), expected_error(-32801, "Content modified"));

  // An edit the publication has not seen yet: no auto-import item, and the
  // list is incomplete.
  w.hold_builds = true;
  w.change("a.sysml", "package Garage {\n  part p : Whe;\n}\n", 3);
  const json unseen =
      w.call("textDocument/completion",
             {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 1}, {"character", 14}}}})["result"];
  EXPECT_TRUE(unseen["isIncomplete"]);
  for (const json& i : unseen["items"]) EXPECT_FALSE(i.contains("labelDetails") &&
                                                     i["labelDetails"].value("detail", "") == " (auto import)")
      << i.dump();
  w.hold_builds = false;
}

// A model whose resolution takes a while: `names` definitions in one
// package that the other document uses without importing them, and bulk
// packages of definitions, usages and specializations.
std::pair<std::string, std::string> slow_plan_texts(int names, int bulk) {
  std::string used = "package Use {\n";
  std::string defined = "package Lib {\n";
  for (int i = 0; i < names; ++i) {
    used += "  part u" + std::to_string(i) + " : D" + std::to_string(i) + ";\n";
    defined += "  part def D" + std::to_string(i) + ";\n";
  }
  used += "}\n";
  defined += "}\n";
  for (int k = 0; k < bulk; ++k) {
    const std::string n = std::to_string(k);
    defined += "package Bulk" + n + " {\n  part def A" + n + " { part w : B" + n + "; }\n  part def B" + n + " :> A" + n +
               ";\n  part a : A" + n + " { part v :> w; }\n  part b : B" + n + ";\n}\n";
  }
  return {used, defined};
}

// Cancelling a fix-all while its plan re-resolves the model: the plan
// stops at its next check, the request answers -32800 once, long before
// the plan would have ended, and nothing is kept of it: the next request
// plans again, the one after it is answered from the kept fix-all.
TEST(RequestBodies, CancellingAFixAllStopsItsPlan) {
  Features features;
  ServedWorkspace w(features, true, lsp_server::features::editor_feature_table());
  // A plan long enough (a few hundred milliseconds) that a notice waiting
  // for a thread on a loaded machine is still short beside half of one.
  const auto [used, defined] = slow_plan_texts(40, 5000);
  w.open("b.sysml", defined, 1);
  w.open("a.sysml", used, 1);
  w.wait_published("a.sysml", 1);
  (void)w.hover_when_current("a.sysml");
  const json params = {{"textDocument", {{"uri", w.uri("a.sysml")}}},
                       {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
                       {"context", {{"diagnostics", json::array()}, {"only", {"source.fixAll"}}}}};
  namespace features_ns = lsp_server::features;
  const auto plans = sysml_resolution::model::import_plans_made();
  const auto start = std::chrono::steady_clock::now();
  const int id = w.request("textDocument/codeAction", params);
  while (sysml_resolution::model::import_plans_made() == plans) std::this_thread::sleep_for(1ms);
  const auto cancelled_at = std::chrono::steady_clock::now();
  w.notify("$/cancelRequest", {{"id", id}});
  EXPECT_EQ(error_of(w.response(id)), expected_error(-32800, "Request cancelled"));
  const auto answered_at = std::chrono::steady_clock::now();
  const auto planned = features_ns::code_action_counters().fix_all_planned;

  // The whole plan, uncancelled.
  const auto whole_start = std::chrono::steady_clock::now();
  const json actions = w.call("textDocument/codeAction", params);
  const auto whole = std::chrono::steady_clock::now() - whole_start;
  ASSERT_TRUE(actions["result"].is_array()) << actions.dump();
  ASSERT_EQ(actions["result"].size(), 1U) << actions.dump();
  EXPECT_EQ(actions["result"][0]["title"], "Add all unambiguous missing imports (40 references; 0 remaining)");
  EXPECT_EQ(features_ns::code_action_counters().fix_all_planned, planned + 1);
  // The cancelled request answered within half a plan: one run to its end
  // would take a whole one. (A tighter bound fails on a loaded machine,
  // where the notice itself waits for a thread.)
  const auto waited = answered_at - cancelled_at;
  EXPECT_LT(waited * 2, whole) << "cancelled after " << (cancelled_at - start).count() / 1000000 << " ms, answered "
                               << waited.count() / 1000000 << " ms later; a plan takes " << whole.count() / 1000000
                               << " ms";
  // Asked again on the same model: the kept fix-all, no plan.
  const auto hits = features_ns::code_action_counters().fix_all_cache_hits;
  const auto plans_before = sysml_resolution::model::import_plans_made();
  EXPECT_EQ(w.call("textDocument/codeAction", params)["result"], actions["result"]);
  EXPECT_EQ(features_ns::code_action_counters().fix_all_cache_hits, hits + 1);
  EXPECT_EQ(sysml_resolution::model::import_plans_made(), plans_before);
  EXPECT_EQ(w.count([&](const json& m) { return m.contains("id") && m["id"] == id && !m.contains("method"); }), 1U);
}

// The actions of one document: every published finding sent back with the
// fix-all, the workspace folder's URI written as "W".
json actions_of(ServedWorkspace& w, std::string_view name, int version) {
  const std::string uri = w.uri(name);
  const json published = w.wait_for([&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == uri &&
           m["params"].value("version", -1) == version;
  });
  (void)w.hover_when_current(name);
  const json answer =
      w.call("textDocument/codeAction",
             {{"textDocument", {{"uri", uri}}},
              {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
              {"context", {{"diagnostics", published["params"]["diagnostics"]}}}});
  std::string text = answer.dump();
  const std::string root = w.root_uri();
  for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at + 1)) text.replace(at, root.size(), "W");
  return json::parse(text);
}

// Code actions on the pool limited to one thread and on every core give
// the same actions (each server in its own folder, so neither finds the
// other's kept fix-all); a document under a library root gets none.
TEST(RequestBodies, CodeActionsOnOneThreadAsOnAllCoresAndNoneInLibraries) {
  const std::string used =
      "package Use {\n  private import Vehicles::Wheel;\n  part v : Vehicle;\n  part e : Engine;\n"
      "  part x : Spare;\n  part def Car :> Vehicle;\n  package Inner { part w : Engine; }\n}\n";
  const std::string defined =
      "package Vehicles {\n  part def Vehicle;\n  part def Wheel;\n  part def Engine;\n}\n"
      "package Spares { part def Spare; }\npackage Others { part def Spare; }\n";
  const json library = {{"libraryPaths", {"lib"}}};
  const auto adjust = [](ServerHost&, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "lib");
    std::ofstream(folder / "lib" / "l.sysml") << "package L {\n  part x : Vehicle;\n}\n";
  };
  json one_thread;
  {
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    Features features;
    ServedWorkspace w(features, true, lsp_server::features::editor_feature_table(), adjust, json::object(), library);
    w.open("b.sysml", defined, 1);
    w.open("a.sysml", used, 1);
    one_thread = actions_of(w, "a.sysml", 1);
  }
  Features features;
  ServedWorkspace w(features, true, lsp_server::features::editor_feature_table(), adjust, json::object(), library);
  w.open("b.sysml", defined, 1);
  w.open("a.sysml", used, 1);
  const json all_cores = actions_of(w, "a.sysml", 1);
  ASSERT_TRUE(all_cores.contains("result")) << all_cores.dump();
  std::vector<std::string> titles;
  for (const json& action : all_cores["result"]) titles.push_back(action["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"Add all unambiguous missing imports (4 references; 1 remaining)",
                                              "Import `Vehicles::Vehicle`", "Import `Vehicles::Engine`",
                                              "Import `Others::Spare`", "Import `Spares::Spare`",
                                              "Import `Vehicles::Vehicle`", "Import `Vehicles::Engine`"}))
      << all_cores.dump();
  EXPECT_EQ(one_thread, all_cores);

  // The library document, open in the editor with an unresolved name.
  const std::string lib = session::testing::file_url(w.folder() / "lib" / "l.sysml").as_str();
  w.notify("textDocument/didOpen", {{"textDocument", {{"uri", lib}, {"languageId", "sysml"}, {"version", 1},
                                                      {"text", "package L {\n  part x : Vehicle;\n}\n"}}}});
  const auto ask = [&] {
    return w.call("textDocument/codeAction",
             {{"textDocument", {{"uri", lib}}},
              {"range", {{"start", {{"line", 1}, {"character", 11}}}, {"end", {{"line", 1}, {"character", 11}}}}},
              {"context", {{"diagnostics", json::array({{{"range", {{"start", {{"line", 1}, {"character", 11}}},
                                                                    {"end", {{"line", 1}, {"character", 18}}}}},
                                                         {"code", "unresolved_type_reference"},
                                                         {"message", "unresolved"}}})}}}});
  };
  json refused = ask();
  for (int attempt = 0; attempt < 2000 && refused.contains("error") && refused["error"]["code"] == -32801; ++attempt) {
    std::this_thread::sleep_for(10ms);
    refused = ask();
  }
  EXPECT_EQ(refused, json({{"jsonrpc", "2.0"}, {"id", refused["id"]}, {"result", nullptr}})) << refused.dump();
}

// A name that only an alias declares: its import fix and the fix-all import
// the alias, and the applied fix checks clean.
TEST(RequestBodies, ImportFixesOfAnAliasImportTheAlias) {
  Features features;
  ServedWorkspace w(features, true, lsp_server::features::editor_feature_table());
  w.open("b.sysml", "package Vehicles {\n  part def Engine;\n  alias Motor for Engine;\n}\n", 1);
  w.open("a.sysml", "package Use {\n  part m : Motor;\n}\n", 1);
  const json actions = actions_of(w, "a.sysml", 1);
  ASSERT_TRUE(actions["result"].is_array()) << actions.dump();
  ASSERT_EQ(actions["result"].size(), 2U) << actions.dump();
  const json import = json::parse(R"([{"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":0}},)"
                                  R"("newText":"  private import Vehicles::Motor;\n"}])");
  EXPECT_EQ(actions["result"][0]["title"], "Add all unambiguous missing imports (1 reference; 0 remaining)");
  EXPECT_EQ(actions["result"][0]["edit"]["changes"]["Wa.sysml"], import) << actions.dump();
  EXPECT_EQ(actions["result"][1]["title"], "Import `Vehicles::Motor`");
  EXPECT_EQ(actions["result"][1]["edit"]["changes"]["Wa.sysml"], import) << actions.dump();
  w.change("a.sysml", "package Use {\n  private import Vehicles::Motor;\n  part m : Motor;\n}\n", 2);
  const std::string uri = w.uri("a.sysml");
  const json published = w.wait_for([&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == uri &&
           m["params"].value("version", -1) == 2;
  });
  EXPECT_EQ(published["params"]["diagnostics"], json::array()) << published.dump();
}

// A client that cannot insert snippets gets none.
TEST(RequestBodies, CompletionWithoutSnippetSupportOffersNoSnippet) {
  Features features;
  ServedWorkspace w(features, true, lsp_server::features::editor_feature_table());
  w.open("a.sysml", "package A {\n  \n}\n", 1);
  w.wait_published("a.sysml", 1);
  (void)w.hover_when_current("a.sysml");
  const json list = w.call("textDocument/completion", {{"textDocument", {{"uri", w.uri("a.sysml")}}},
                                                       {"position", {{"line", 1}, {"character", 2}}}})["result"];
  ASSERT_EQ(list["items"].size(), 29U) << list.dump();
  for (const json& item : list["items"]) {
    EXPECT_EQ(item["kind"], 14);
    EXPECT_FALSE(item.contains("insertTextFormat"));
  }
}

// A document opened through a symlinked folder is the document the scan
// found under the folder the link names: one entry, its list sent under the
// editor's URI while it is open (and the list the scan's text had under the
// other URI cleared), under the folder's own URI again once it is closed.
TEST(RequestBodies, SymlinkedFolderKeepsOneDocument) {
  Features features;
  ServedWorkspace w(features, true, nullptr, [](ServerHost&, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "sub" / "c.sysml") << "package C { part x : Missing; }\n";
    std::filesystem::create_directory_symlink(folder / "sub", folder / "link");
  });
  const std::string canonical = w.uri("sub/c.sysml");
  const std::string linked = sysml_source::Url::from_file_path(w.folder() / "link" / "c.sysml")->as_str();
  ASSERT_NE(canonical, linked);
  const auto list_of = [&](const std::string& uri, std::size_t after) {
    return w.wait_for([&, seen = std::size_t{0}](const json& m) mutable {
      if (m.value("method", "") != "textDocument/publishDiagnostics" || m["params"].value("uri", "") != uri) return false;
      return ++seen > after;
    });
  };
  const json on_disk = list_of(canonical, 0);
  EXPECT_FALSE(on_disk["params"]["diagnostics"].empty()) << on_disk.dump();
  const auto sent_to = [&](const std::string& uri) {
    return w.count([&](const json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == uri;
    });
  };
  const std::size_t before = sent_to(canonical);
  w.notify("textDocument/didOpen", {{"textDocument",
                                     {{"uri", linked}, {"languageId", "sysml"}, {"version", 1},
                                      {"text", "package C { part def X; part x : X; }\n"}}}});
  const json fixed = w.wait_for([&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"].value("uri", "") == linked &&
           m["params"].value("version", -1) == 1;
  });
  EXPECT_TRUE(fixed["params"]["diagnostics"].empty()) << fixed.dump();
  // The scan's list under the other URI is cleared, and nothing else is
  // sent there while the buffer is open.
  const json cleared = list_of(canonical, before);
  EXPECT_TRUE(cleared["params"]["diagnostics"].empty()) << cleared.dump();
  const json hover = w.call("textDocument/hover", {{"textDocument", {{"uri", linked}}},
                                                   {"position", {{"line", 0}, {"character", 0}}}});
  EXPECT_EQ(hover["result"], linked) << hover.dump();
  std::this_thread::sleep_for(100ms);
  for (std::size_t i = before; i < sent_to(canonical); ++i) {
    EXPECT_TRUE(list_of(canonical, i)["params"]["diagnostics"].empty());
  }
}

TEST(RequestBodies, WorkspaceSymbolsWithASessionBehindOrNone) {
  Features features;
  {
    ServedWorkspace w(features);
    w.open("a.sysml", "package A { part def X; }\n", 1);
    w.wait_published("a.sysml", 1);
    (void)w.hover_when_current("a.sysml");
    // Right after an edit: the symbols wait for its publication.
    w.hold_builds = true;
    w.change("a.sysml", "package A { part def Q; }\n", 2);
    const int waiting = w.request("workspace/symbol", {{"query", "x"}});
    std::this_thread::sleep_for(50ms);
    w.hold_builds = false;
    EXPECT_EQ(w.response(waiting)["result"].size(), 3U);
  }
  ServedWorkspace none(features, false);
  EXPECT_EQ(none.call("workspace/symbol", {{"query", "x"}})["result"], json::array());
  EXPECT_EQ(error_of(none.call("textDocument/hover", none.position("a.sysml"))), expected_error(-32602, kOutside));
}

// The blocking requests, each held in its feature while the test edits.
TEST(RequestBodies, BlockingRequestsRevalidateAfterTheirFeature) {
  Features features;
  ServedWorkspace w(features);
  w.open("a.sysml", "package A { part def X; }\n", 1);
  w.open("b.sysml", "package B { part def Y; }\n", 1);
  w.wait_published("b.sysml", 1);
  (void)w.hover_when_current("a.sysml");
  int version_a = 1;
  int version_b = 1;
  // The edit is applied once a request sent after it is answered.
  const auto edit = [&](std::string_view name, std::string_view text) {
    w.change(name, text, name == "a.sysml" ? ++version_a : ++version_b);
    (void)w.call("textDocument/hover", w.position(name));
  };

  // An edit to the same document during completion.
  features.latch.hold();
  int id = w.request("textDocument/completion", w.position("a.sysml"));
  ASSERT_TRUE(features.latch.wait_entered());
  edit("a.sysml", "package A { part def X; part def X2; }\n");
  features.latch.release();
  EXPECT_EQ(error_of(w.response(id)), expected_error(-32801, "Content modified"));

  // An edit to another document, and no additional edits: the answer stands.
  features.latch.hold();
  id = w.request("textDocument/completion", w.position("a.sysml"));
  ASSERT_TRUE(features.latch.wait_entered());
  edit("b.sysml", "package B { part def Y; part def Y2; }\n");
  features.latch.release();
  EXPECT_EQ(w.response(id)["result"], json::parse(R"([{"label":"x"}])"));

  // With additional edits the model must not have changed either.
  features.completion_edits = true;
  (void)w.hover_when_current("a.sysml");
  features.latch.hold();
  id = w.request("textDocument/completion", w.position("a.sysml"));
  ASSERT_TRUE(features.latch.wait_entered());
  edit("b.sysml", "package B { part def Y; part def Y3; }\n");
  w.wait_published("b.sysml", version_b);
  features.latch.release();
  EXPECT_EQ(error_of(w.response(id)), expected_error(-32801, "Content modified"));
  features.completion_edits = false;

  // A new model digest during code actions.
  (void)w.hover_when_current("a.sysml");
  features.latch.hold();
  id = w.request("textDocument/codeAction",
                 {{"textDocument", {{"uri", w.uri("a.sysml")}}},
                  {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}},
                  {"context", {{"diagnostics", json::array()}}}});
  ASSERT_TRUE(features.latch.wait_entered());
  edit("b.sysml", "package B { part def Y; part def Y4; }\n");
  w.wait_published("b.sysml", version_b);
  (void)w.hover_when_current("b.sysml");
  features.latch.release();
  EXPECT_EQ(error_of(w.response(id)), expected_error(-32801, "Content modified"));

  // Nothing changed: the code actions stand.
  id = w.request("textDocument/codeAction", {{"textDocument", {{"uri", w.uri("a.sysml")}}},
                                             {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                                        {"end", {{"line", 0}, {"character", 0}}}}},
                                             {"context", {{"diagnostics", json::array()}}}});
  EXPECT_EQ(w.response(id)["result"], json::parse(R"([{"title":"fix"}])"));

  // A throwing feature.
  features.latch.throws = true;
  EXPECT_EQ(error_of(w.call("textDocument/completion", w.position("a.sysml"))),
            expected_error(-32603, "Internal error"));
  features.latch.throws = false;

  // A cancel while the feature runs: exactly one answer, -32800.
  features.latch.hold();
  id = w.request("textDocument/completion", w.position("a.sysml"));
  ASSERT_TRUE(features.latch.wait_entered());
  w.notify("$/cancelRequest", {{"id", id}});
  EXPECT_EQ(error_of(w.response(id)), expected_error(-32800, "Request cancelled"));
  features.latch.release();
  (void)w.call("textDocument/hover", w.position("a.sysml"));
  EXPECT_EQ(w.count([&](const json& m) { return m.contains("id") && m["id"] == id && !m.contains("method"); }), 1U);

  // Completion resolve of an ordinary item fills its detail from its data;
  // a malformed import identity is refused.
  json item = {{"label", "x"}, {"data", {{"velmarCompletion", {{"detail", "d"}, {"documentation", "doc"}}}}}};
  json resolved = w.call("completionItem/resolve", item)["result"];
  EXPECT_EQ(resolved["detail"], "d");
  EXPECT_EQ(resolved["documentation"], json({{"kind", "markdown"}, {"value", "doc"}}));
  item["data"]["velmarCompletion"]["import"] = {{"uri", w.uri("a.sysml")}, {"version", 1}, {"open_interval", 7},
                                               {"model_digest", "blake3:00"}, {"selection", json::object()}};
  EXPECT_EQ(error_of(w.call("completionItem/resolve", item)),
            expected_error(-32602, "Invalid completion import identity"));
  // The identity is read as the completion wrote it: every field, of its
  // type, the URI a URL and the selection a whole record. The last rows
  // passed when the fields were only looked at.
  const json selection = {{"target_token", "t"}, {"position", {{"line", 0}, {"character", 0}}}};
  const json identity = {{"uri", w.uri("a.sysml")}, {"version", 1}, {"open_interval", "7"},
                         {"model_digest", "blake3:00"}, {"selection", selection}};
  const auto with = [&](const char* key, json value) {
    json changed = identity;
    changed[key] = std::move(value);
    return changed;
  };
  const auto without = [&](const char* key) {
    json changed = identity;
    changed.erase(key);
    return changed;
  };
  const std::vector<std::pair<const char*, json>> refused = {
      {"a text", "identity"},
      {"null", nullptr},
      {"no model digest", without("model_digest")},
      {"a fractional version", with("version", 1.5)},
      {"a version past i32", with("version", std::int64_t{1} << 31)},
      {"a numeric interval", with("open_interval", 7)},
      {"a selection that is no object", with("selection", "t")},
      {"a URI that is no URL", with("uri", "a.sysml")},
      {"an empty selection", with("selection", json::object())},
      {"a selection without its position", with("selection", json{{"target_token", "t"}})},
  };
  for (const auto& [label, value] : refused) {
    item["data"]["velmarCompletion"]["import"] = value;
    EXPECT_EQ(error_of(w.call("completionItem/resolve", item)),
              expected_error(-32602, "Invalid completion import identity"))
        << label;
  }
  item["data"]["velmarCompletion"]["import"] = identity;
  const json accepted = w.call("completionItem/resolve", item);
  EXPECT_FALSE(accepted.contains("error") &&
               accepted["error"].value("message", "") == "Invalid completion import identity")
      << accepted.dump();
}

}  // namespace
}  // namespace velmar::lsp_server::lsp_runtime
