// The diagram and generator requests on a served workspace: the view
// catalogues of a project without views, the presentation states an
// editor's diagram panel sees around edits, the layout request, and
// `velmar/generate` with its refusals, its prepared-module cache and its
// cancellation.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <thread>

#include "../../diagram/support/svg_check.hpp"
#include "../../support/temp_dir.hpp"
#include "../session/session_test_support.hpp"
#include "custom/custom_requests.hpp"
#include "custom/generator_service.hpp"
#include "velmar/lsp_server/session/project_registry.hpp"
#include "served_workspace.hpp"
#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"
#include "velmar/generator_runtime/runtime.hpp"

namespace velmar::lsp_server::lsp_runtime {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using served::error_of;
using served::expected_error;
using served::Features;
using served::ServedWorkspace;
namespace gr = generator_runtime;

// Gives 0 for an answer without an error, and also for an error that carries no code.
int answer_code(const json& answer) { return answer.contains("error") ? answer["error"].value("code", 0) : 0; }

// Repeats a request while it answers -32801, LSP's code for content that was modified, which here
// means that no current publication could serve it. Other answers, errors included, go back to the
// caller at once. After 3000 attempts with 10 ms between them, about 30 seconds plus the calls, it
// records a failure and returns the last answer.
json current_answer(ServedWorkspace& w, std::string_view method, const json& params) {
  json answer;
  for (int attempt = 0; attempt < 3000; ++attempt) {
    answer = w.call(method, params);
    if (answer_code(answer) != -32801) return answer;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << method << " never answered from a current publication";
  return answer;
}

// A fixture that cannot be opened gives an empty vector rather than an error, so a wrong name
// shows up later, as a refused module.
std::vector<std::uint8_t> fixture_module(std::string_view name) {
  std::ifstream in(std::string(VELMAR_GENERATOR_FIXTURES) + "/" + std::string(name) + ".wasm", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A module that differs from `bytes` only by a custom section naming `n`.
std::vector<std::uint8_t> module_variant(std::vector<std::uint8_t> bytes, std::uint8_t n) {
  // Custom sections do not change what a WebAssembly module does and may follow any other section,
  // so a variant runs like the original while its digest, the key of the prepared-module cache, is
  // a new one.
  bytes.insert(bytes.end(), {0x00, 0x03, 0x01, 'v', n});
  return bytes;
}

// Standard base64 with padding. Three bytes make one 24-bit group that is cut into four 6-bit
// indexes: "Man" is 0x4D616E, which gives 19, 22, 5 and 46, so "TWFu".
std::string base64_text(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t g = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += alphabet[(g >> s) & 63];
  }
  // One byte is left: its 8 bits fill two characters, the last four bits being zero. "M" gives 19
  // and 16, so "TQ==".
  if (i + 1 == bytes.size()) {
    const std::uint32_t g = bytes[i] << 16;
    out += alphabet[(g >> 18) & 63];
    out += alphabet[(g >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes are left: 16 bits fill three characters, the last two bits being zero. "Ma" gives
    // 19, 22 and 4, so "TWE=".
    const std::uint32_t g = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += alphabet[(g >> 18) & 63];
    out += alphabet[(g >> 12) & 63];
    out += alphabet[(g >> 6) & 63];
    out += '=';
  }
  return out;
}

// The runtime the tests run on: no compilation cache, so nothing is
// written under the user's folders; `made` counts the calls.
GeneratorRuntimeSource counted_runtime(std::shared_ptr<std::atomic<int>> made) {
  // The lambda keeps its own share of the counter, so the server may call it for as long as it
  // likes. It counts before it tries, so a failed attempt is counted as well.
  return [made]() -> common::Result<gr::SharedGeneratorRuntime, std::string> {
    ++*made;
    auto runtime = gr::configure_generator_runtime(false, false, {}, std::chrono::milliseconds(10), std::nullopt);
    if (!runtime) return common::failure(runtime.error().to_string());
    return std::move(runtime).value();
  };
}

// The module travels as base64 inside the JSON, and the model is always a.sysml. What `args` means
// is up to the module: path_echo answers one file for each path it is given.
json generate_params(const ServedWorkspace& w, std::span<const std::uint8_t> module, const json& args) {
  return {{"generatorBase64", base64_text(module)}, {"modelUri", w.uri("a.sysml")}, {"args", args}};
}

// Keeps the order of the answer, so comparing the list also tests the sorting. The answer must
// hold a result: operator[] on a const JSON object does not allow a missing key, so check for
// "result" first.
std::vector<std::string> artifact_paths(const json& answer) {
  std::vector<std::string> paths;
  for (const json& artifact : answer["result"]["artifacts"]) paths.push_back(artifact["path"]);
  return paths;
}

TEST(DiagramRequests, AProjectWithoutViewsListsNoneAndPresentsEmpty) {
  Features features;
  ServedWorkspace w(features);
  w.open("a.sysml", "package A { part def X; }\n", 1);
  // Waiting for version 1 ties the answers below to the text just opened.
  w.wait_published("a.sysml", 1);
  const json model = {{"modelUri", w.uri("a.sysml")}};
  const json views = current_answer(w, "velmar/diagramViews", model);
  ASSERT_TRUE(views.contains("result")) << views.dump();
  EXPECT_EQ(views["result"]["views"], json::array());
  // The digest depends on the model, so its form is tested here and its value is compared with the
  // presentation's further down.
  EXPECT_TRUE(views["result"]["modelDigest"].get<std::string>().starts_with("blake3:")) << views.dump();
  EXPECT_EQ(views["result"]["semanticStatus"]["available"], true) << views.dump();
  const json machines = w.call("velmar/stateTransitionViews", model);
  // Without the standard library there is no StateTransitionView to type a view by.
  EXPECT_EQ(error_of(machines), expected_error(-32602, "immutable semantic publication is incomplete"));

  const std::string unknown = "h:" + std::string(64, '0');
  EXPECT_EQ(error_of(w.call("velmar/diagram", {{"modelUri", w.uri("a.sysml")}, {"handle", unknown}})),
            expected_error(-32602, "unknown or expired element handle `" + unknown + "`"));
  // The same unknown handle as above, yet the answer is about the digest: the expected digest is
  // compared before the handle is looked up.
  EXPECT_EQ(error_of(w.call("velmar/diagram",
                            {{"modelUri", w.uri("a.sysml")}, {"handle", unknown}, {"expectedModelDigest", "blake3:0"}})),
            expected_error(-32602, "the semantic publication changed while selecting a view; choose the view again"));

  const json present = w.call("velmar/diagramPresentation", {{"projectUri", w.root_uri()}});
  // The state version is copied from the answer itself because its value cannot be foretold. The
  // comparison is still strict about the rest: no further member is allowed, and the digest must
  // be the one the view list gave.
  EXPECT_EQ(present["result"], json({{"state", "empty"},
                                     {"semanticStateVersion", present["result"]["semanticStateVersion"]},
                                     {"modelDigest", views["result"]["modelDigest"]}}))
      << present.dump();
  // A well-formed URI outside the workspace is a state the panel can show, so it comes as a
  // result. Text that is no URL, as in the next check, is an error in the parameters.
  EXPECT_EQ(w.call("velmar/diagramPresentation", {{"projectUri", "file:///elsewhere/x"}})["result"],
            json({{"state", "unavailable"}, {"message", std::string(served::kOutside)}}));
  EXPECT_EQ(error_of(w.call("velmar/diagramPresentation", {{"projectUri", "no scheme"}})),
            expected_error(-32602, "invalid project context URI: relative URL without a base"));

  // Right after an edit, before its publication: updating, with the
  // version then published.
  w.hold_builds = true;
  // With builds held back version 2 cannot be published, so the state stays "updating" however
  // slowly the call runs.
  w.change("a.sysml", "package A { part def X; part def Y; }\n", 2);
  const json updating = w.call("velmar/diagramPresentation", {{"projectUri", w.root_uri()}});
  EXPECT_EQ(updating["result"]["state"], "updating") << updating.dump();
  EXPECT_TRUE(updating["result"]["semanticStateVersion"].is_string()) << updating.dump();
  w.hold_builds = false;
  // Version 2 has to be out before builds are made to fail, so that the failure belongs to version
  // 3 alone.
  w.wait_published("a.sysml", 2);
  // A failed analysis of the newest input: failed, with its text.
  w.fail_builds = true;
  w.change("a.sysml", "package A { part def Z; }\n", 3);
  json failed;
  // The failure arrives on its own time, and until then the state is "updating". The first other
  // state ends the loop, so a wrong one is reported at once instead of after 30 seconds of
  // polling.
  for (int attempt = 0; attempt < 3000; ++attempt) {
    failed = w.call("velmar/diagramPresentation", {{"projectUri", w.root_uri()}});
    if (failed["result"]["state"] != "updating") break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(failed["result"]["state"], "failed") << failed.dump();
  EXPECT_NE(failed["result"]["message"].get<std::string>().find("injected build failure"), std::string::npos)
      << failed.dump();
}

// Places an edit between the worker's end and the answer, a moment no timing from outside could
// hit reliably. The hook publishes the edit itself, so the worker's result is already out of date
// when the request comes to answer.
TEST(DiagramRequests, AnEditPublishedWhileTheWorkerRunsSupersedesTheAnswer) {
  Features features;
  std::atomic<bool> edit_once{false};
  // The hook is installed while `w` is still being constructed, so it reaches the workspace
  // through this pointer, set right after. Both variables are declared before `w` and therefore
  // outlive it.
  ServedWorkspace* served = nullptr;
  ServedWorkspace w(features, true, nullptr, [&](ServerHost& host, const std::filesystem::path&) {
    host.after_presentation_worker = [&] {
      // exchange takes the flag down in the same step that reads it, so the edit is made once and
      // the request after it can answer normally.
      if (!edit_once.exchange(false) || served == nullptr) return;
      served->change("a.sysml", "package A { part def Edited; }\n", 7);
      // Returning before the publication would let the request answer from version 1, which would
      // then still be the newest.
      served->wait_published("a.sysml", 7);
    };
  });
  served = &w;
  w.open("a.sysml", "package A { part def X; }\n", 1);
  w.wait_published("a.sysml", 1);
  const json first = current_answer(w, "velmar/diagramViews", {{"modelUri", w.uri("a.sysml")}});
  ASSERT_TRUE(first.contains("result")) << first.dump();
  // Armed only now, so that the requests above run without an edit in their way.
  edit_once = true;
  EXPECT_EQ(w.call("velmar/diagramPresentation", {{"projectUri", w.root_uri()}})["result"],
            json({{"state", "superseded"}}));
  // The next request sees the new state.
  EXPECT_EQ(w.call("velmar/diagramPresentation", {{"projectUri", w.root_uri()}})["result"]["state"], "empty");
}

// A request that finds its project's session already closed (the server
// is shutting it down) answers unavailable with the session's text, not an
// error and not a view of the last publication.
TEST(DiagramRequests, AClosedSessionPresentsUnavailable) {
  // No server here: the request body is called directly on a registry, since a closed session has
  // to stay registered for the request to find it.
  common::Runtime runtime(common::Runtime::Options{.worker_threads = 1});
  const velmar::testing::TempDir temp;
  // The temporary folder may be reached through a symbolic link; the resolved path gives the root
  // and the document the same prefix.
  const std::filesystem::path root = std::filesystem::canonical(temp.path());
  std::ofstream(root / "a.sysml") << "package A { part def X; }\n";
  auto registry = std::make_shared<session::ProjectRegistry>(runtime, session::testing::test_services(false));
  sysml_source::Url root_url = session::testing::file_url(root);
  root_url.ensure_trailing_slash();
  registry->rebuild_project_sessions({root_url}, {}, {});
  const auto owner = registry->project_for_document(session::testing::file_url(root / "a.sysml"));
  ASSERT_TRUE(owner.has_value()) << owner.error();
  // Closes the session behind the registry's back, so the lookup by project still succeeds and
  // meets a closed session.
  ASSERT_TRUE(owner.value().close_blocking().has_value());

  const custom::CustomRequestService service(custom::CustomRequestService::Inputs{.registry = registry});
  const CancellationToken token;
  const std::string params = json({{"projectUri", root_url.as_str()}}).dump();
  const RequestOutcome outcome = service.handle(RequestCall{"velmar/diagramPresentation", params, token});
  // "Unavailable" is a state inside a result, so the outcome must carry no error.
  ASSERT_FALSE(outcome.error.has_value()) << outcome.error->message;
  EXPECT_EQ(json::parse(outcome.result), json({{"state", "unavailable"}, {"message", "The project session is closed."}}));
  // Shutting down the registry has to succeed although its one session is already closed.
  EXPECT_TRUE(registry->shutdown_sessions().has_value());
}

TEST(LayoutRequest, LaysOutAGraphAndEchoesItsMembers) {
  Features features;
  ServedWorkspace w(features, false);
  const json graph = {{"id", "root"},
                      {"children", {{{"id", "a"}, {"width", 40}, {"height", 20}}, {{"id", "b"}, {"width", 40}, {"height", 20}}}},
                      {"edges", {{{"id", "e"}, {"sources", {"a"}}, {"targets", {"b"}}}}}};
  // The digest and the handle name nothing that exists: they are handed back, not looked up. The
  // revision is the largest unsigned 64-bit value, which would change if it passed through a
  // double or a signed integer.
  const json echoed = {{"modelDigest", "no such model"}, {"viewHandle", "h:none"}, {"presentationRevision", 18446744073709551615ULL}};
  json params = echoed;
  params["graph"] = graph;
  // The id is kept because the same answer is read twice: once as plain JSON and once with its
  // member order preserved.
  const int laid_id = w.request("velmar/layout", params);
  const json laid = w.response(laid_id);
  ASSERT_TRUE(laid.contains("result")) << laid.dump();
  // The layout as the request answered it when it wrote the graph as text
  // and read it again, and wrote the engine's answer and read that again:
  // the same bytes.
  {
    auto engine = diagram_layout::layout_dlk_json_graph(common::parse_json_value(graph.dump()).value());
    ASSERT_TRUE(engine);
    // Plain nlohmann JSON sorts members by key and would hide a difference in order, so both sides
    // are compared as ordered JSON.
    EXPECT_EQ(w.ordered_response(laid_id)["result"]["layout"].dump(),
              nlohmann::ordered_json::parse(common::write_json_compact(*engine)).dump());
  }
  EXPECT_EQ(laid["result"]["modelDigest"], echoed["modelDigest"]);
  EXPECT_EQ(laid["result"]["viewHandle"], echoed["viewHandle"]);
  EXPECT_EQ(laid["result"]["presentationRevision"], echoed["presentationRevision"]);
  EXPECT_EQ(laid["result"]["engine"], "native");
  const json& children = laid["result"]["layout"]["children"];
  ASSERT_EQ(children.size(), 2u) << laid.dump();
  // The positions are the engine's business; that they are numbers is enough here.
  EXPECT_TRUE(children[0]["x"].is_number() && children[1]["y"].is_number()) << laid.dump();
  // A graph that is none: the layout's own text.
  params["graph"] = json::array({1});
  // The wording belongs to the layout engine, so the code is fixed and the text must merely not be
  // empty.
  const json refused = w.call("velmar/layout", params);
  EXPECT_EQ(answer_code(refused), -32602) << refused.dump();
  EXPECT_FALSE(refused["error"]["message"].get<std::string>().empty());

  // The legacy engine refuses both requests at once, unreadable parameters first.
  ::setenv("VELMAR_LAYOUT_ENGINE", "legacy", 1);
  // `params` still holds the bad graph from above, so this answer shows that the engine setting is
  // checked before the graph. The variable counts for the whole process: use EXPECT until it is
  // unset, since a failed ASSERT would return and leave the legacy engine on for later tests.
  EXPECT_EQ(error_of(w.call("velmar/layout", params)),
            expected_error(-32602, "VELMAR_LAYOUT_ENGINE=legacy: native layout is disabled on this server"));
  json draw = echoed;
  draw["product"] = json::object();
  EXPECT_EQ(error_of(w.call("velmar/draw", draw)),
            expected_error(-32602,
                           "VELMAR_LAYOUT_ENGINE=legacy: native drawing is disabled on this server; there is no "
                           "client drawing fallback"));
  // `echoed` has no product, and that is reported even though drawing is disabled: the parameters
  // are read before the engine setting is looked at.
  EXPECT_EQ(error_of(w.call("velmar/draw", echoed)), expected_error(-32602, "missing field `product`"));
  ::unsetenv("VELMAR_LAYOUT_ENGINE");
  // A product without nodes draws the empty state; the echoed members come back.
  draw["product"] = {{"schemaVersion", 13}};
  const json drawn = w.call("velmar/draw", draw);
  ASSERT_TRUE(drawn.contains("result")) << drawn.dump();
  EXPECT_EQ(drawn["result"]["modelDigest"], echoed["modelDigest"]);
  EXPECT_EQ(drawn["result"]["viewHandle"], echoed["viewHandle"]);
  EXPECT_EQ(drawn["result"]["presentationRevision"], echoed["presentationRevision"]);
  EXPECT_TRUE(drawn["result"]["svg"].get<std::string>().starts_with("<svg ")) << drawn.dump();
}

// An editor's own graph format (view data, not a diagram product) is
// prepared leniently: whatever velmar prepares of it, `velmar/draw` draws.
// Each view-data fixture is drawn as the editor sends it, and every
// drawing is read back by a viewer.
TEST(DrawRequest, DrawsEveryViewDataFixture) {
  Features features;
  ServedWorkspace w(features, false);
  const velmar::testing::TempDir temp;
  const std::filesystem::path folder = std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures/view-data";
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // A prepared fixture ends in ".json" too, so it has to be left out by its longer ending.
    if (name.ends_with(".json") && !name.ends_with(".prepared.json")) inputs.push_back(entry.path());
  }
  // A directory is listed in no particular order; sorting keeps runs and their messages
  // comparable.
  std::sort(inputs.begin(), inputs.end());
  // Guards against a moved or emptied folder, with which the loop would pass without drawing
  // anything.
  ASSERT_GE(inputs.size(), 13u);
  std::vector<std::filesystem::path> drawings;
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    std::ifstream in(input);
    // The request takes a versioned value; without a selected view and a
    // projection it is view data.
    json view_data = json::parse(in);
    view_data["schemaVersion"] = 13;
    const json params = {{"modelDigest", "d"}, {"viewHandle", "v"}, {"presentationRevision", 1},
                         {"product", std::move(view_data)}};
    const json drawn = w.call("velmar/draw", params);
    if (!drawn.contains("result")) {
      // Records the failure and goes on, so one bad fixture does not hide the others.
      ADD_FAILURE() << drawn.dump();
      continue;
    }
    const std::string svg = drawn["result"]["svg"].get<std::string>();
    EXPECT_TRUE(svg.starts_with("<svg ")) << svg.substr(0, 200);
    drawings.push_back(temp.path() / (input.stem().string() + ".svg"));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the check below opens the drawing.
    std::ofstream(drawings.back()) << svg;
  }
  // Checks the drawings in one call while `temp` still exists; its folder goes away with it at the
  // end of the test.
  EXPECT_EQ(velmar::testing::check_svg_files(drawings), "");
}

TEST(GenerateRequest, RefusesBadModulesBeforeAnyRuntimeIsMade) {
  Features features;
  auto made = std::make_shared<std::atomic<int>>(0);
  ServedWorkspace w(features, true, nullptr,
                    [&](ServerHost& host, const std::filesystem::path&) { host.generator_runtime = counted_runtime(made); });
  const std::string a = w.uri("a.sysml");
  // The workspace has just started, so the request is repeated until the model is current;
  // otherwise -32801 could stand where the refusal is expected.
  const auto refusal = [&](const std::string& encoded) {
    return error_of(current_answer(w, "velmar/generate", {{"generatorBase64", encoded}, {"modelUri", a}}));
  };
  // Decoding is strict. "QQ" lacks its padding, "QQ==QQ==" goes on after it, and "QUJD\n" ends in
  // a line break. "QR==" is subtler: R is 17, whose low four bits are not zero, and those bits
  // belong to no byte.
  for (const std::string bad : {"QQ", "QQ=!", "QQ==QQ==", "QR==", "Q!==", "Q===", "QUJD\n"}) {
    SCOPED_TRACE(bad);
    const json error = refusal(bad);
    EXPECT_EQ(error["code"], -32602);
    // Only the beginning is fixed; the reason after the colon differs from case to case.
    EXPECT_TRUE(error["message"].get<std::string>().starts_with("generator is not valid base64: ")) << error.dump();
  }
  EXPECT_EQ(made->load(), 0);
}

// The size limits, on the bodies themselves: a text of the largest length
// and a module of the largest size pass, one more fails (through the
// server these cost seconds of JSON under the sanitizers).
TEST(GenerateRequest, TheSizeLimitsAreTestedBeforeDecodingAndBeforeTheRuntime) {
  // This length is not a multiple of four either, yet the answer names the limit: length is tested
  // before form.
  EXPECT_EQ(custom::decode_generator_base64(std::string(22369627, 'A')).error(),
            "encoded generator is 22369627 bytes; LSP module limit is 16777216");
  // 16777216 bytes need 5592406 groups of four characters, which makes 22369624. Without padding
  // such a text decodes to 16777218 bytes, two above the module limit, so the length test cannot
  // replace the one on the decoded bytes.
  EXPECT_TRUE(custom::decode_generator_base64(std::string(22369624, 'A')).has_value());
  // The tails cover one and two padding characters. "+/+/" uses the last two letters of the
  // alphabet, 62 and 63, which the URL variant of base64 writes differently.
  for (const auto& [encoded, plain] : std::vector<std::pair<std::string, std::string>>{
           {"TWFuTWE=", "ManMa"}, {"TWFuTQ==", "ManM"}, {"", ""}, {"+/+/", "\xfb\xff\xbf"}}) {
    const auto decoded = custom::decode_generator_base64(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain) << encoded;
  }
  auto made = std::make_shared<std::atomic<int>>(0);
  const custom::GeneratorService service(counted_runtime(made));
  const std::vector<std::uint8_t> large(16777217, 0);
  // One byte above the limit. The null and empty arguments are enough because the size is refused
  // before the runtime source is called.
  EXPECT_EQ(custom::run_generate_request(service, large, nullptr, {}, std::nullopt, nullptr).error(),
            "generator is 16777217 bytes; LSP limit is 16777216");
  EXPECT_EQ(made->load(), 0);
}

TEST(GenerateRequest, ARuntimeThatCannotBeMadeAnswersItsTextEveryTime) {
  Features features;
  auto made = std::make_shared<std::atomic<int>>(0);
  ServedWorkspace w(features, true, nullptr, [&](ServerHost& host, const std::filesystem::path&) {
    host.generator_runtime = [made]() -> common::Result<gr::SharedGeneratorRuntime, std::string> {
      ++*made;
      return common::failure(std::string("no engine here"));
    };
  });
  // A real module, so that decoding and the size limits pass and the request gets as far as asking
  // for the runtime.
  const json params = generate_params(w, fixture_module("path_echo"), json::array());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(error_of(current_answer(w, "velmar/generate", params)),
              expected_error(-32602, "the generator runtime is unavailable: no engine here"));
  }
  // Two requests, one attempt: the failure is kept and answered again, not retried.
  EXPECT_EQ(made->load(), 1);
}

// Starts a workspace with a counted runtime and skips the test where that runtime cannot be made.
// Its probe has a lasting effect that tests rely on: path_echo is already prepared and the counter
// stands at 1 when a test body begins.
class GenerateWithRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    made_ = std::make_shared<std::atomic<int>>(0);
    w_ = std::make_unique<ServedWorkspace>(features_, true, nullptr, [&](ServerHost& host, const std::filesystem::path&) {
      host.generator_runtime = counted_runtime(made_);
    });
    const json probe = current_answer(*w_, "velmar/generate", generate_params(*w_, fixture_module("path_echo"), json::array()));
    // Only a missing runtime skips. Another error falls through to the ASSERT below and fails, so
    // a broken request is not mistaken for an unsupported platform.
    if (answer_code(probe) != 0 && probe["error"]["message"].get<std::string>().starts_with("the generator runtime is unavailable")) {
      GTEST_SKIP() << probe["error"]["message"].get<std::string>();
    }
    ASSERT_TRUE(probe.contains("result")) << probe.dump();
  }

  // `w_` is declared last and so destroyed first, while the features and the counter its server
  // was given still exist.
  Features features_;
  std::shared_ptr<std::atomic<int>> made_;
  std::unique_ptr<ServedWorkspace> w_;
};

TEST_F(GenerateWithRuntime, AnswersTheFilesInPathOrderAndReusesPreparedModules) {
  ServedWorkspace& w = *w_;
  const std::vector<std::uint8_t> echo = fixture_module("path_echo");
  const json first = w.call("velmar/generate", generate_params(w, echo, {"b.txt", "a/c.txt", "a.txt"}));
  ASSERT_TRUE(first.contains("result")) << first.dump();
  // Byte order of the whole path, not folder by folder: '.' comes just before '/', so "a.txt"
  // precedes "a/c.txt".
  EXPECT_EQ(artifact_paths(first), (std::vector<std::string>{"a.txt", "a/c.txt", "b.txt"}));
  // A char becomes a number in nlohmann JSON, so the content is compared as the byte value 120,
  // not as text.
  EXPECT_EQ(first["result"]["artifacts"][0]["content"], json({'x'}));
  EXPECT_EQ(first["result"]["generatorDigest"], gr::sha256_hex(echo));
  EXPECT_EQ(first["result"]["timings"]["preparedReused"], true);  // the probe prepared it
  EXPECT_EQ(made_->load(), 1);
  // With the digest of the answer; with another one the generator never runs.
  json params = generate_params(w, echo, json::array());
  params["expectedModelDigest"] = first["result"]["modelDigest"];
  EXPECT_TRUE(w.call("velmar/generate", params).contains("result"));
  params["expectedModelDigest"] = "blake3:00";
  EXPECT_EQ(error_of(w.call("velmar/generate", params)),
            expected_error(-32602, "the semantic publication changed while selecting a view; choose the view again"));
  // 17 files: the output limit of 16.
  json seventeen = json::array();
  // One file above the limit, with distinct names so that none can replace another.
  for (int i = 0; i < 17; ++i) seventeen.push_back("f" + std::to_string(i));
  const json limited = w.call("velmar/generate", generate_params(w, echo, seventeen));
  EXPECT_EQ(answer_code(limited), -32602) << limited.dump();
  EXPECT_NE(limited["error"]["message"].get<std::string>().find("generator returned 17 files; the limit is 16"),
            std::string::npos)
      << limited.dump();

  // Nine distinct modules: the ninth insertion drops the smallest digest.
  std::map<std::string, int> cache = {{gr::sha256_hex(echo), -1}};
  std::vector<std::vector<std::uint8_t>> modules;
  std::string dropped;
  for (std::uint8_t n = 1; n <= 8; ++n) {
    modules.push_back(module_variant(echo, n));
    const std::string digest = gr::sha256_hex(modules.back());
    // path_echo and seven variants fill the eight places, so this branch runs once, for n = 8. The
    // entry goes before the new digest is added, so the new module is never the one dropped.
    if (cache.size() >= 8) {
      dropped = cache.begin()->first;
      cache.erase(cache.begin());
    }
    cache.emplace(digest, n);
    const json ran = w.call("velmar/generate", generate_params(w, modules.back(), json::array()));
    ASSERT_EQ(ran["result"]["timings"]["preparedReused"], false) << ran.dump();
    ASSERT_EQ(ran["result"]["generatorDigest"], digest);
  }
  ASSERT_FALSE(dropped.empty());
  // Finds the bytes behind a digest, since which module is dropped depends on the hashes and
  // cannot be written down in advance.
  const auto module_of = [&](const std::string& digest) {
    if (digest == gr::sha256_hex(echo)) return echo;
    for (const auto& m : modules) {
      if (gr::sha256_hex(m) == digest) return m;
    }
    return std::vector<std::uint8_t>{};
  };
  // Asked before the dropped module: preparing that one again puts it back into a full cache and
  // pushes out another entry.
  const json kept = w.call("velmar/generate", generate_params(w, module_of(cache.rbegin()->first), json::array()));
  EXPECT_EQ(kept["result"]["timings"]["preparedReused"], true) << kept.dump();
  const json again = w.call("velmar/generate", generate_params(w, module_of(dropped), json::array()));
  EXPECT_EQ(again["result"]["timings"]["preparedReused"], false) << again.dump();
  // Evicting and preparing modules again goes on inside the one runtime.
  EXPECT_EQ(made_->load(), 1);
}

TEST_F(GenerateWithRuntime, ACancelledGenerationAnswersAtOnceAndFreesTheServer) {
  ServedWorkspace& w = *w_;
  // request returns the id without waiting for the answer, which is what leaves time to cancel.
  const int id = w.request("velmar/generate", generate_params(w, fixture_module("loop_generate"), json::array()));
  // Gives the generation time to start looping, so that the cancel meets running code and not a
  // waiting request.
  std::this_thread::sleep_for(300ms);
  // Taken before the cancel is sent, so the measured time includes its delivery.
  const auto sent = std::chrono::steady_clock::now();
  w.notify("$/cancelRequest", {{"id", id}});
  const json cancelled = w.response(id);
  const auto waited = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(error_of(cancelled), expected_error(-32800, "Request cancelled"));
  // The runtime looks at the flag every 10 ms; the sanitizers and a busy
  // machine add to that.
  EXPECT_LT(waited, 500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
  // An ordinary request afterwards shows that the looping generation no longer holds up the
  // server.
  const json hover = w.call("textDocument/hover", w.position("a.sysml"));
  EXPECT_FALSE(hover.contains("error")) << hover.dump();
}

// What a drawing is asked for: the dark palette for "dark" in any case, a
// width or height only when finite and above 0.
TEST(DrawRequest, SchemeAndExtentsAreReadAsTheDrawingNeedsThem) {
  for (const char* dark : {"dark", "DARK", "Dark"}) EXPECT_EQ(diagram::theme_for_scheme(dark).scheme, "dark") << dark;
  // "darker" and " dark" show that the whole text must match: neither a prefix nor surrounding
  // spaces count.
  for (const char* light : {"light", "blue", "", "darker", " dark"}) {
    EXPECT_EQ(diagram::theme_for_scheme(light).scheme, "light") << light;
  }
  const double inf = std::numeric_limits<double>::infinity();
  // The smallest positive double is still above 0 and must be kept, so there is no hidden lower
  // limit.
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Pairs of the extent given and the extent drawn, with 960 as the fallback. NaN needs its own
  // case: it compares false with everything, so a check written as "at or below 0" would let it
  // through.
  for (const auto& [given, drawn] : std::vector<std::pair<std::optional<double>, double>>{
           {std::nullopt, 960.0}, {0.0, 960.0}, {-5.0, 960.0}, {inf, 960.0}, {-inf, 960.0},
           {std::numeric_limits<double>::quiet_NaN(), 960.0}, {1200.5, 1200.5}, {tiny, tiny}}) {
    EXPECT_EQ(custom::drawing_extent(given, 960.0), drawn);
  }
}

// `exit` without `shutdown` while a generator loops: the server ends at once
// (the generation's flag is raised), not after the generator's budget.
TEST(GenerateRequest, ExitEndsARunningGeneration) {
  Features features;
  auto made = std::make_shared<std::atomic<int>>(0);
  // Held by pointer so that the test can end the server in the middle and time it.
  auto w = std::make_unique<ServedWorkspace>(
      features, true, nullptr,
      [&](ServerHost& host, const std::filesystem::path&) { host.generator_runtime = counted_runtime(made); });
  const json probe = current_answer(*w, "velmar/generate", generate_params(*w, fixture_module("path_echo"), json::array()));
  if (answer_code(probe) != 0) GTEST_SKIP() << probe.dump();
  (void)w->request("velmar/generate", generate_params(*w, fixture_module("loop_generate"), json::array()));
  std::this_thread::sleep_for(300ms);
  const auto start = std::chrono::steady_clock::now();
  // Destroying the workspace ends the server while the generation is still looping; the time
  // measured is that of the destructor.
  w.reset();
  // Well below the 30-second budget, so passing means the loop was interrupted and did not run
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The 30-second budget of a generation the editor asked for (ALONE: a
// core stays busy for that long).
TEST_F(GenerateWithRuntime, ALoopingGeneratorEndsAtTheWallClockBudget) {
  const auto start = std::chrono::steady_clock::now();
  const json ended = w_->call("velmar/generate", generate_params(*w_, fixture_module("loop_generate"), json::array()));
  const auto took = std::chrono::steady_clock::now() - start;
  // Running out of budget is a failed request, with a code of its own that differs from the -32800
  // of a cancelled one.
  EXPECT_EQ(answer_code(ended), -32602) << ended.dump();
  EXPECT_NE(ended["error"]["message"].get<std::string>().find("generation exceeded its wall-clock budget"),
            std::string::npos)
      << ended.dump();
  // A second under the budget allows for small differences between clocks, and the upper bound
  // leaves 15 seconds for a loaded machine.
  EXPECT_GE(took, 29s);
  EXPECT_LT(took, 45s);
}

}  // namespace
}  // namespace velmar::lsp_server::lsp_runtime
